// Statements on trees built by hand, with stand-ins for the code of expressions and the other parts:
// the object read back as one sequence of lines, labels, jumps, blocks and the stand-ins' calls.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Statement_Test_Support.h"

namespace {

using codegen_test::Sequence;
using Seq = std::vector<std::string>;

// Hangs the children under the node in list order, which is the order FirstChild and Next give
// them back. The node comes from a plain new, and nothing here frees it; the tests put the root of
// each finished tree into held.
IntermediateNode* Make(int32_t kind, int32_t line, std::vector<IntermediateNode*> children = {}) {
    auto* node = new IntermediateNode(kind);
    node->line = line;
    for (IntermediateNode* c : children)
        node->AddChild(c);
    return node;
}

// A sequence point over an expression of the kind.
IntermediateNode* Expr(int32_t line, int32_t kind = IN_ASSIGNMENT) {
    // Wrapper and expression share the line. A walk reports the pair as one item, "call expression
    // <kind> L<line>", because SetUp puts the recorder on IN_SEQUENCE_POINT. A test that must set
    // a value or raw type on the expression itself reaches it with FirstChild().
    return Make(IN_SEQUENCE_POINT, line, {Make(kind, line)});
}

// Takes its line from the content, so the content must not be null. The source file is not carried
// over: a test that expects a file name in a message or a "file" item sets sourceFile itself.
IntermediateNode* Stmt(IntermediateNode* content) {
    return Make(IN_STATEMENT, content->line, {content});
}

IntermediateNode* ExprStmt(int32_t line, int32_t kind = IN_ASSIGNMENT) {
    return Stmt(Expr(line, kind));
}

// Spells out a label in full for the function "f" that SetUp names: L("END_IFELSE_0") gives
// "_f_OV613E_END_IFELSE_0_".
std::string L(const std::string& label) {
    return "_f_OV613E_" + label + "_";
}

// Fixture that installs the statement code under test on the visitor and puts a recorder in place
// of the expression code. A test builds a tree with Make, Stmt and Block, hands it to Run, and
// compares the returned sequence and the visitor's state with what it expects.
class Statement_Test : public codegen_test::Visitor_Test {
protected:
    void SetUp() override {
        Visitor_Test::SetUp();
        function.m_name = "f";
        // Labels written during a walk carry this symbol's name, so it has to be in place before a
        // tree is walked.
        visitor->functionSymbol = &function;
        code.Install(*visitor);
        // Comes after Install, so that no code registered there for sequence points can take the
        // recorder's place.
        visitor->SetKindCode(IN_SEQUENCE_POINT, &expressions);
    }
    void TearDown() override {
        // The name is a string literal, not storage of the symbol's own, so it is taken away
        // before the symbol is destroyed.
        function.m_name = nullptr;
        Visitor_Test::TearDown();
    }
    // A block with a scope of its own, named as the front end names them.
    IntermediateNode* Block(int32_t line, std::vector<IntermediateNode*> children) {
        // Scopes are numbered in the order the blocks are built, not by nesting. An inner block
        // passed as an argument is built first, so it becomes SCOPEBLOCK_0 and the block around it
        // SCOPEBLOCK_1.
        IntermediateNode* node = Make(IN_COMPOUND_STATEMENT, line, std::move(children));
        scopes.push_back(std::make_unique<ScopeBlock>());
        const std::string name = L("SCOPEBLOCK_" + std::to_string(scopes.size() - 1));
        // One byte more than the name for the closing zero, which snprintf writes within the same
        // size.
        scopes.back()->m_labelText = std::make_unique<char[]>(name.size() + 1);
        std::snprintf(scopes.back()->m_labelText.get(), name.size() + 1, "%s", name.c_str());
        node->SetScope(scopes.back().get());
        return node;
    }
    // Takes over the tree, so a tree may be passed once only. The result covers the whole object
    // file, not just what this walk added: a test that runs several trees either empties the file
    // in between or looks at the last item.
    Seq Run(IntermediateNode* tree) {
        held.emplace_back(tree);
        visitor->Walk(tree);
        return Sequence(Object());
    }

    Symbol function;
    codegen_test::Recording_Services services;
    // Built from services, which therefore has to stay declared above it, as members are
    // initialized in the order of their declaration.
    codegen::Statement_Code code{services};
    codegen_test::Recording_Expressions expressions;
    // Roots of the walked trees, kept to the end of the test because the visitor and the checks
    // may still use their nodes after the walk.
    std::vector<std::unique_ptr<IntermediateNode>> held;
    std::vector<std::unique_ptr<ScopeBlock>> scopes;
};

// The eight clause layouts of a for loop: which clauses it has, in child order, before its body.
struct For_Layout {
    // Goes into the loop node's rawType. The number of children cannot tell the layouts apart: 2,
    // 3 and 5 each have two clauses and a body, and only the code says which two.
    int32_t code;
    bool init, test, iteration;
};

TEST_F(Statement_Test, EachForLayoutTakesItsClausesFromTheirChildrenAndDropsTheirOperands) {
    const For_Layout layouts[] = {{1, true, true, true},   {2, true, true, false},  {3, true, false, true},
                                  {4, true, false, false}, {5, false, true, true},  {6, false, true, false},
                                  {7, false, false, true}, {8, false, false, false}};
    // Counts on across the layouts because they share one visitor, whose loop numbers go on
    // rising: layout 3 is the third loop and gets labels such as __ForLoop_2.
    int32_t loop = 0;
    for (const For_Layout& layout : layouts) {
        SCOPED_TRACE(layout.code);
        std::vector<IntermediateNode*> children;
        // Each clause has its own line and kind, 11 to 13, so a clause taken from the wrong child
        // shows up in the sequence.
        if (layout.init)
            children.push_back(Expr(11));
        if (layout.test)
            children.push_back(Expr(12, IN_LESS_THAN_TEST));
        if (layout.iteration)
            children.push_back(Expr(13, IN_POST_INCREMENT));
        // The body is a single continue, which shows that its jump goes to the label just before
        // the iteration clause, not back to the loop's start.
        children.push_back(Stmt(Make(IN_CONTINUE_STATEMENT, 30)));
        IntermediateNode* node = Make(IN_FOR_LOOP_STATEMENT, 11, children);
        node->rawType = static_cast<int16_t>(layout.code);
        // Empties the object so that Run returns this layout's output alone. Both steps are
        // needed: ftruncate leaves the file position where it was, and writing on from there would
        // put a gap of zero bytes before the new text.
        std::rewind(object);
        ASSERT_EQ(ftruncate(fileno(object), 0), 0);
        visitor->lastLine = -1;
        const Seq got = Run(node);

        const std::string n = std::to_string(loop++);
        Seq want;
        if (layout.init)
            want = {"call InvalidateFlags", "call expression 67 L11"};
        want.push_back("label " + L("__ForLoop_" + n));
        // A false test leaves through __BreakLoc_. Without a test there is no branch at all, and
        // __LoopStart_ directly follows __ForLoop_.
        if (layout.test)
            for (const std::string& s :
                 {std::string("call InvalidateFlags"), std::string("call expression 61 L12"),
                  "call BranchOnCondition L12 " + L("__BreakLoc_" + n) + " false"})
                want.push_back(s);
        for (const std::string& s : {"label " + L("__LoopStart_" + n), std::string("line 30"),
                                     "jump " + L("__ContinueLoc_" + n), "label " + L("__ContinueLoc_" + n)})
            want.push_back(s);
        // The iteration clause lies between __ContinueLoc_ and the jump back, so a continue still
        // runs it before the next test.
        if (layout.iteration)
            for (const char* s : {"call InvalidateFlags", "call expression 45 L13"})
                want.push_back(s);
        want.push_back("jump " + L("__ForLoop_" + n));
        want.push_back("label " + L("__BreakLoc_" + n));
        EXPECT_EQ(got, want);
        EXPECT_EQ(visitor->operandCount, 0) << "no clause leaves its operand behind";
        EXPECT_EQ(visitor->inLoop, 0);
        // The outermost loop puts back the break label it found, here the empty one; a leftover
        // would give a later break a target outside its own loop.
        EXPECT_STREQ(visitor->breakLabel, "");
    }
    EXPECT_EQ(console, "");
}

// An if without else branches straight to its END_IFELSE_ label when false and needs no jump after
// its then part. With an else, the branch goes to ELSE_IFELSE_ and the then part ends in a jump
// over the else part. Both forms draw on one counter, so the second if gets number 1.
TEST_F(Statement_Test, IfAndIfElseBranchWhenFalseAndNumberTheirLabelsInOrder) {
    // if (c) x; then if (c) x; else y;
    IntermediateNode* first = Stmt(
        Make(IN_IF_STATEMENT, 20, {Expr(20, IN_EQUALS_TEST), Make(IN_THEN_STATEMENT, 21, {ExprStmt(21)})}));
    IntermediateNode* second =
        Stmt(Make(IN_IF_ELSE_STATEMENT, 22,
                  {Expr(22, IN_NOT_EQUALS_TEST), Make(IN_THEN_STATEMENT, 23, {ExprStmt(23)}),
                   Make(IN_ELSE_STATEMENT, 24, {ExprStmt(24)})}));
    const Seq got = Run(Block(19, {first, second}));
    const Seq want = {"bb " + L("SCOPEBLOCK_0"),
                      "line 20",
                      "call expression 59 L20",
                      "call BranchOnCondition L20 " + L("END_IFELSE_0") + " false",
                      "label " + L("THEN_IF_ELSE_0"),
                      "line 21",
                      "call expression 67 L21",
                      "label " + L("END_IFELSE_0"),
                      "line 22",
                      "call expression 60 L22",
                      "call BranchOnCondition L22 " + L("ELSE_IFELSE_1") + " false",
                      "label " + L("THEN_IF_ELSE_1"),
                      "line 23",
                      "call expression 67 L23",
                      "jump " + L("END_IFELSE_1"),
                      "label " + L("ELSE_IFELSE_1"),
                      "line 24",
                      "call expression 67 L24",
                      "label " + L("END_IFELSE_1"),
                      "eb " + L("SCOPEBLOCK_0") + " stack 0 scratchpad 0"};
    EXPECT_EQ(got, want);
    // Each if must take off what it put on these stacks, or a following statement would work with
    // the labels of an if that has ended.
    EXPECT_TRUE(visitor->ifStack.empty());
    EXPECT_TRUE(visitor->trueTargets.empty());
}

// Continue lands in different places: a while loop has __ContinueLoc_ at its head, before the
// test, while the do loop has it after the body, where the test stands. Numbers follow the walk,
// so the outer do loop gets 0 although the inner loop's nodes are built first.
TEST_F(Statement_Test, NestedLoopsJumpToTheirOwnBreakAndContinueAndTheDoWhileTestBranchesBackWhenTrue) {
    // do { while (t) { break; } continue; } while (u);
    IntermediateNode* inner = Stmt(
        Make(IN_WHILE_LOOP_STATEMENT, 41, {Expr(41, IN_LESS_THAN_TEST), Stmt(Make(IN_BREAK_STATEMENT, 42))}));
    IntermediateNode* body = Block(40, {inner, Stmt(Make(IN_CONTINUE_STATEMENT, 43))});
    IntermediateNode* loop = Make(IN_DO_WHILE_LOOP_STATEMENT, 40, {Expr(44, IN_GREATER_THAN_TEST), body});
    const Seq got = Run(Stmt(loop));
    const Seq want = {"line 40",
                      "label " + L("__DoWhileLoop_0"),
                      "bb " + L("SCOPEBLOCK_0"),
                      "line 41",
                      "label " + L("__WhileLoop_1"),
                      "label " + L("__ContinueLoc_1"),
                      "call expression 61 L41",
                      "call BranchOnCondition L41 " + L("__BreakLoc_1") + " false",
                      "label " + L("__LoopStart_1"),
                      "line 42",
                      "jump " + L("__BreakLoc_1"),
                      "jump " + L("__WhileLoop_1"),
                      "label " + L("__BreakLoc_1"),
                      "line 43",
                      "jump " + L("__ContinueLoc_0"),
                      "eb " + L("SCOPEBLOCK_0") + " stack 0 scratchpad 0",
                      "label " + L("__ContinueLoc_0"),
                      "line 44",
                      "call expression 63 L44",
                      "call BranchOnCondition L44 " + L("__DoWhileLoop_0") + " true",
                      "label " + L("__BreakLoc_0")};
    EXPECT_EQ(got, want);
    EXPECT_EQ(visitor->inLoop, 0);
}

TEST_F(Statement_Test, BreakAndContinueOutsideTheirStatementsAreErrorsWithoutCode) {
    Cc_File_Ref file{"unit.c"};
    IntermediateNode* brk = Make(IN_BREAK_STATEMENT, 50);
    IntermediateNode* cont = Make(IN_CONTINUE_STATEMENT, 51);
    // The file goes on the two nodes themselves, as they stand in the block without a statement
    // around them and the errors name file and line.
    brk->sourceFile = cont->sourceFile = &file;
    // In a switch outside any loop, break is allowed and continue is not.
    Run(Block(49, {brk, cont}));
    EXPECT_NE(console.find("[221] file \"unit.c\" line 50: break statement without an enclosing switch or "
                           "iteration statement"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("[222] file \"unit.c\" line 51: continue statement without an enclosing iteration "
                           "statement"),
              std::string::npos)
        << console;
    // rfind with position 0 looks at the start of the string alone, so this asks whether an item
    // begins with "jump". The tests below use the same form for other prefixes.
    for (const std::string& item : Sequence(Object()))
        EXPECT_EQ(item.rfind("jump", 0), std::string::npos) << item;

    console.clear();
    // Stands in for an enclosing switch, which the tree does not have: the flag makes the break
    // legal, and breakLabel gives it its target.
    visitor->inSwitch = 1;
    std::snprintf(visitor->breakLabel, sizeof visitor->breakLabel, "%s", L("__BreakLoc_7").c_str());
    Run(Make(IN_BREAK_STATEMENT, 52));
    EXPECT_EQ(console, "");
    // The object still holds the first run's output, so the check looks at the last item alone.
    EXPECT_EQ(Sequence(Object()).back(), "jump " + L("__BreakLoc_7"));
}

// Where a return puts its value, and how it leaves.
struct Return_Case {
    const char* name;
    bool thread;
    // In the cases below, -2 goes with no value, -1 with a value moved to a register, and 8 is the
    // offset at which the value is copied to memory.
    int32_t returnLocation;
    int32_t expressionKind; // -1: no value
    // Expected calls after the expression's own and before the leaving: they bring the value to
    // where the caller finds it.
    Seq calls;
    // "end" expects the thread to be ended; any other text expects a jump to the FUNC_END label.
    const char* leave;
};

// The value must be in place before control leaves, so each sequence runs expression, placing,
// leaving. A constant or a condition first needs a call that turns it into a register value; a sum
// is moved as it is.
TEST_F(Statement_Test, AReturnPlacesItsValueAndEndsTheThreadOrJumpsToTheFunctionsEnd) {
    const Return_Case cases[] = {
        {"thread, nothing returned", true, -2, -1, {}, "end"},
        {"function, nothing returned", false, -2, -1, {}, "jump"},
        {"value in p moved to a", false, -1, IN_ADD_OP, {"call MoveRegister 2 1 add 0"}, "jump"},
        {"a constant loaded first",
         false,
         -1,
         IN_CONST,
         {"call LoadConstantToRegister 9", "call MoveRegister 2 1 add 0"},
         "jump"},
        {"a condition made a value",
         false,
         -1,
         IN_LESS_THAN_TEST,
         {"call ConditionToValue L60", "call MoveRegister 2 1 add 0"},
         "jump"},
        {"in memory, stack frame",
         false,
         8,
         IN_ADD_OP,
         {"call CopyMemory class 4 offset 8 from L60"},
         "jump"},
    };
    for (const Return_Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::rewind(object);
        ASSERT_EQ(ftruncate(fileno(object), 0), 0);
        visitor->isThread = c.thread;
        visitor->returnLocation = c.returnLocation;
        // The return is judged by the operand its expression leaves, so each case starts without
        // one from the case before.
        visitor->operandCount = 0;
        IntermediateNode* ret = Make(IN_RETURN_STATEMENT, 60);
        if (c.expressionKind >= 0) {
            IntermediateNode* e = Expr(60, c.expressionKind);
            // Set for all kinds, but it shows in the constant's case alone, as the 9 of
            // LoadConstantToRegister.
            e->FirstChild()->value = 9;
            ret->AddChild(e);
        }
        held.emplace_back(ret);
        visitor->Walk(ret);
        Seq want = c.expressionKind >= 0 ? Seq{"call expression " + std::to_string(c.expressionKind) + " L60"}
                                         : Seq{};
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        // Made a std::string first, since == on two char pointers would compare addresses instead
        // of text.
        want.push_back(std::string(c.leave) == "end" ? "end" : "jump " + L("FUNC_END"));
        EXPECT_EQ(Sequence(Object()), want);
    }
    EXPECT_EQ(console, "");
}

// Warnings of statements: which content after a no-return call is stranded, and which expressions do
// nothing.
TEST_F(Statement_Test, StrandedCodeAndExpressionsWithoutEffectAreWarnedAtTheStatement) {
    struct Case {
        const char* name;
        // A function and not a node, so that each case builds its tree when its turn comes and
        // held can take it over at once.
        std::function<IntermediateNode*()> content;
        bool thread;
        bool stranded;
    };
    // The raw type on the return node is what separates the cases: with RT_VOID or
    // RT_ETPU_FRAGMENT it passes without a warning, with RT_U24 it is stranded in a function but
    // not in a thread.
    auto returnOf = [](int16_t raw) {
        IntermediateNode* r = Make(IN_RETURN_STATEMENT, 70, {Expr(70, IN_ADD_OP)});
        r->rawType = raw;
        return r;
    };
    const Case cases[] = {
        {"an assignment", [] { return Expr(70); }, false, true},
        {"a break", [] { return Make(IN_BREAK_STATEMENT, 70); }, false, false},
        {"a case", [] { return Make(IN_CASE_STATEMENT, 70); }, false, false},
        {"a default", [] { return Make(IN_DEFAULT_STATEMENT, 70); }, false, false},
        {"a return in a thread", [&] { return returnOf(RT_U24); }, true, false},
        {"a void return", [&] { return returnOf(RT_VOID); }, false, false},
        {"a fragment's return", [&] { return returnOf(RT_ETPU_FRAGMENT); }, false, false},
        {"a value return in a function", [&] { return returnOf(RT_U24); }, false, true},
    };
    Cc_File_Ref file{"unit.c"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        visitor->isThread = c.thread;
        visitor->inSwitch = 1;
        // Sets by hand the mark that a no-return call leaves, so that the statement's content
        // alone decides about the warning.
        visitor->afterNoReturnCall = 1;
        IntermediateNode* s = Stmt(c.content());
        s->sourceFile = &file;
        held.emplace_back(s);
        // Case and default have no code here: only the statement's own work is asked.
        visitor->GenerateNode(s);
        EXPECT_EQ(console.find("[523] file \"unit.c\" line 70: code may be stranded") != std::string::npos,
                  c.stranded)
            << console;
        // The mark is used up by the next statement even when that statement gets no warning, so
        // it cannot reach one further on.
        EXPECT_EQ(visitor->afterNoReturnCall, 0);
    }

    // A fragment call sets the mark; the next statement is stranded, the one after it not.
    console.clear();
    visitor->isThread = 0;
    IntermediateNode* call = Expr(80, IN_FUNCTION_CALL);
    // The raw type belongs on the call inside the sequence point, not on the wrapper; that is
    // where the statement has to find that the call does not return.
    call->FirstChild()->rawType = RT_ETPU_FRAGMENT;
    IntermediateNode* body = Block(79, {Stmt(call), ExprStmt(81), ExprStmt(82)});
    for (IntermediateNode* s = body->FirstChild(); s; s = s->Next())
        s->sourceFile = &file;
    Run(body);
    EXPECT_NE(console.find("line 81: code may be stranded"), std::string::npos) << console;
    EXPECT_EQ(console.find("line 82: code may be stranded"), std::string::npos) << console;

    // Expressions by kind, and the ending the warning must have. The newline after "does nothing"
    // in the sum's case makes sure that the hint about '=' is kept for comparisons. A product
    // counts as having an effect here, unlike a sum.
    struct Effect {
        const char* name;
        int32_t kind;
        const char* text; // null: no warning
    };
    const Effect effects[] = {
        {"a comparison", IN_EQUALS_TEST, "does nothing (use '=' instead of '=='?)"},
        {"a sum", IN_ADD_OP, "does nothing\n"},
        {"a call", IN_FUNCTION_CALL, nullptr},
        {"an increment", IN_PRE_INCREMENT, nullptr},
        {"a compound assignment", IN_ASSIGN_BITWISE_OR, nullptr},
        {"a product", IN_MUL_OP, nullptr},
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.name);
        console.clear();
        IntermediateNode* s = ExprStmt(90, e.kind);
        s->sourceFile = &file;
        held.emplace_back(s);
        visitor->Walk(s);
        const size_t at =
            console.find("[550] file \"unit.c\" line 90: it appears the expression statement has no "
                         "side-effects and ");
        if (!e.text) {
            EXPECT_EQ(at, std::string::npos) << console;
            continue;
        }
        // Stops the test here if the message is missing, since the search below starts from its
        // position.
        ASSERT_NE(at, std::string::npos) << console;
        EXPECT_NE(console.find(e.text, at), std::string::npos) << console;
    }
}

TEST_F(Statement_Test, ALineIsWrittenOnlyWhenFileOrLineChangesAndAnotherFilesLineComesWithItsFile) {
    Cc_File_Ref unit{"unit.c"};
    Cc_File_Ref header{"inc.h"};
    std::vector<IntermediateNode*> statements;
    const std::pair<Cc_File_Ref*, int32_t> positions[] = {
        {&unit, 5}, {&unit, 5}, {&header, 5}, {&header, 6}, {&unit, 6}};
    for (auto [file, line] : positions) {
        IntermediateNode* s = ExprStmt(line);
        s->sourceFile = file;
        statements.push_back(s);
    }
    IntermediateNode* block = Block(4, statements);
    const Seq got = Run(block);
    const Seq want = {"bb " + L("SCOPEBLOCK_0"),
                      "file unit.c",
                      "line 5",
                      "call expression 67 L5",
                      "call expression 67 L5",
                      "file inc.h",
                      "line 5",
                      "call expression 67 L5",
                      "line 6",
                      "call expression 67 L6",
                      "file unit.c",
                      "line 6",
                      "call expression 67 L6",
                      "eb " + L("SCOPEBLOCK_0") + " stack 0 scratchpad 0"};
    EXPECT_EQ(got, want);

    // At verbosity 9 the line carries its source text.
    std::rewind(object);
    ASSERT_EQ(ftruncate(fileno(object), 0), 0);
    helper.messages.verbosity = 9;
    IntermediateNode* s = ExprStmt(7);
    // The text is set on the statement, the node whose line is written, and not on the expression
    // inside it.
    s->SetSourceText("x = 1;");
    held.emplace_back(s);
    visitor->Walk(s);
    // Searches the raw object text, since the comment after the line directive is the point here.
    // The newlines at both ends make sure the directive fills a line of its own.
    EXPECT_NE(Object().find("\n.line 7;\t\t//cs[LINE 7 : x = 1;]\n"), std::string::npos) << Object();
}

// Goto and label both use the label text of their node as it stands, so the two must carry the
// same full text. A thread's entry label whose block begins with a user label also writes a
// userThreadLabel record, which ties the entry's label to the user's name.
TEST_F(Statement_Test, GotoJumpsToItsLabelAndAThreadsEntryLabelNamesTheUserLabelItBeginsWith) {
    IntermediateNode* user = Make(IN_LABEL_STATEMENT, 101, {ExprStmt(102)});
    Symbol userLabel;
    userLabel.m_name = "Start";
    user->symbol = &userLabel;
    IntermediateNode* entry = Make(IN_LABEL_STATEMENT, 100, {Block(100, {Stmt(user)})});
    entry->rawType = RT_ETPU_THREAD;
    entry->SetLabelText("f_ThreadEntry_0");
    IntermediateNode* jump = Make(IN_GOTO_STATEMENT, 103);
    jump->SetLabelText("_f_OV613E_again_");
    IntermediateNode* plain = Make(IN_LABEL_STATEMENT, 104);
    plain->SetLabelText("_f_OV613E_again_");
    // The entry's block is built before the block around it, so the inner one is SCOPEBLOCK_0 and
    // the outer one SCOPEBLOCK_1.
    const Seq got = Run(Block(99, {Stmt(plain), Stmt(entry), Stmt(jump)}));
    const Seq want = {"bb " + L("SCOPEBLOCK_1"),
                      "line 104",
                      "label _f_OV613E_again_",
                      "line 100",
                      "label f_ThreadEntry_0",
                      "userThreadLabel f_ThreadEntry_0 Start",
                      "bb " + L("SCOPEBLOCK_0"),
                      "line 101",
                      "line 102",
                      "call expression 67 L102",
                      "eb " + L("SCOPEBLOCK_0") + " stack 0 scratchpad 0",
                      "line 103",
                      "jump _f_OV613E_again_",
                      "eb " + L("SCOPEBLOCK_1") + " stack 0 scratchpad 0"};
    // The user label's own record comes from the symbol writer, which needs a typed symbol.
    Seq filtered;
    for (const std::string& item : got)
        if (item.rfind("def ", 0) != 0)
            filtered.push_back(item);
    EXPECT_EQ(filtered, want);
    // The name is a literal, as with the function's name, and is taken away before the local
    // symbol ends.
    userLabel.m_name = nullptr;
}

TEST_F(Statement_Test, AThreadEntryWithAStackFrameLoadsTheStackBaseIntoBOnlyWhenTheBaseExists) {
    ScopeBlock global;
    visitor->globalScope = &global;
    // The order matters: the first pass adds __STACKBASE to the global scope, where it stays. The
    // second pass therefore hides the whole scope instead of removing the symbol.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "with __STACKBASE" : "without");
        std::rewind(object);
        ASSERT_EQ(ftruncate(fileno(object), 0), 0);
        if (exists && !global.FindStatic("__STACKBASE")) {
            auto* base = new Symbol();
            base->SetName("__STACKBASE", 0);
            global.AddStatic(base);
        }
        // Set anew for each pass, as the entry code clears it when it finds no stack base.
        visitor->needsStackFrame = 1;
        visitor->lastLine = -1;
        // The first pass leaves B in use on purpose, so it is freed here to let the second pass
        // show that B is not taken.
        registers.Free(codegen::reg::B);
        IntermediateNode* entry = Make(IN_LABEL_STATEMENT, 110, {ExprStmt(111)});
        entry->rawType = RT_ETPU_THREAD;
        entry->SetLabelText("f_ThreadEntry_1");
        ScopeBlock* saved = visitor->globalScope;
        if (!exists)
            visitor->globalScope = nullptr;
        const Seq got = Run(entry);
        visitor->globalScope = saved;
        Seq want = {"label f_ThreadEntry_1"};
        if (exists)
            for (const char* call : {"call RequestLoadRegister", "call AccessVariable __STACKBASE 0 24 read",
                                     "call MoveRegister 3 0 add 0"})
                want.push_back(call);
        want.push_back("line 111");
        want.push_back("call expression 67 L111");
        EXPECT_EQ(got, want);
        // With the base loaded, the frame stays wanted and B stays reserved to address it. Without
        // the base both are dropped, so later code does not rely on a B that was never loaded.
        EXPECT_EQ(visitor->needsStackFrame, exists ? 1 : 0);
        EXPECT_EQ(registers.InUse(codegen::reg::B), exists);
        EXPECT_FALSE(registers.InUse(codegen::reg::DIOB)) << "the load register is given back";
    }
}

TEST_F(Statement_Test, AHundredAndOneNestedIfsKeepTheirOwnLabels) {
    constexpr int32_t depth = 101;
    IntermediateNode* inner = ExprStmt(500);
    for (int32_t i = depth - 1; i >= 0; --i)
        inner = Stmt(Make(IN_IF_STATEMENT, 200 + i,
                          {Expr(200 + i, IN_LESS_THAN_TEST), Make(IN_THEN_STATEMENT, 200 + i, {inner})}));
    const Seq got = Run(inner);
    // Each if's end label follows the end of the if inside it: innermost first.
    Seq ends;
    // The branches name the same END_IFELSE_ labels, so the item must also begin with "label" to
    // count as the place where an if ends.
    for (const std::string& item : got)
        if (item.find("END_IFELSE_") != std::string::npos && item.rfind("label", 0) == 0)
            ends.push_back(item);
    ASSERT_EQ(ends.size(), static_cast<size_t>(depth));
    // Numbers are given on the way in and end labels written on the way out: ends[0] is
    // END_IFELSE_100 and ends[100] is END_IFELSE_0.
    for (int32_t i = 0; i < depth; ++i)
        EXPECT_EQ(ends[i], "label " + L("END_IFELSE_" + std::to_string(depth - 1 - i)));
    EXPECT_NE(
        std::find(got.begin(), got.end(), "call BranchOnCondition L300 " + L("END_IFELSE_100") + " false"),
        got.end());
    EXPECT_TRUE(visitor->ifStack.empty());
    EXPECT_TRUE(visitor->falseTargets.empty());
}

TEST_F(Statement_Test, AHundredAndOneNestedLoopsAndBlocksBreakToTheirOwnEndsAndBalanceTheirScopes) {
    // while (t0) { while (t1) { ... { x; } ... break; } break; }
    constexpr int32_t depth = 101;
    IntermediateNode* inner = ExprStmt(900);
    for (int32_t i = depth - 1; i >= 0; --i) {
        // Each body holds the next loop and then a break, so a break is walked right after an
        // inner loop has ended. It finds its own target only if that inner loop has put the outer
        // break label back.
        IntermediateNode* body = Block(300 + i, {inner, Stmt(Make(IN_BREAK_STATEMENT, 300 + i))});
        inner = Stmt(Make(IN_WHILE_LOOP_STATEMENT, 300 + i, {Expr(300 + i, IN_LESS_THAN_TEST), body}));
    }
    const Seq got = Run(inner);
    // Loops are numbered outermost first and end innermost first, each break leaving its own loop.
    Seq breakLabels;
    int32_t open = 0;
    int32_t deepest = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        const std::string& item = got[k];
        if (item.rfind("bb ", 0) == 0) {
            // Counts the block before comparing, so deepest is the largest number of blocks open
            // at once. With one block for each loop it must reach 101.
            deepest = std::max(deepest, ++open);
        } else if (item.rfind("eb ", 0) == 0) {
            ASSERT_GE(--open, 0) << "an eb without its bb at " << k;
        } else if (item.rfind("label ", 0) == 0 && item.find("__BreakLoc_") != std::string::npos) {
            breakLabels.push_back(item);
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(deepest, depth);
    ASSERT_EQ(breakLabels.size(), static_cast<size_t>(depth));
    for (int32_t i = 0; i < depth; ++i) {
        // The innermost loop ends first: i = 0 stands for __BreakLoc_100 and i = 100 for
        // __BreakLoc_0.
        const std::string label = L("__BreakLoc_" + std::to_string(depth - 1 - i));
        EXPECT_EQ(breakLabels[i], "label " + label);
        // The loop's own break comes after the loop inside it has ended.
        const auto jump = std::find(got.begin(), got.end(), "jump " + label);
        ASSERT_NE(jump, got.end()) << label;
        // The innermost loop has no loop inside it to compare with. For i = 1, the label
        // __BreakLoc_100 must come before the jump to __BreakLoc_99.
        if (i > 0) {
            const auto innerEnd = std::find(got.begin(), got.end(), breakLabels[i - 1]);
            EXPECT_LT(innerEnd, jump) << label;
        }
    }
    EXPECT_EQ(visitor->inLoop, 0);
    EXPECT_TRUE(visitor->trueTargets.empty());
    EXPECT_TRUE(visitor->falseTargets.empty());
}

} // namespace

namespace {

// Blocks: the registers of their variables ranked across nested blocks, frame slots shared by
// siblings, the scope records balanced and the offset back at its entry value.
class Block_Test : public Statement_Test {
protected:
    // Makes a variable with just what the ranking looks at: how often it is used and whether it
    // may live in a register. Its def record and frame slot follow the order in which variables
    // are added to the scope.
    Symbol* Local(ScopeBlock& scope, const char* name, int32_t uses, bool candidate) {
        auto* s = new Symbol();
        s->SetName(name, 0);
        s->m_type = &type;
        s->m_useCount = uses;
        s->m_mayBeRegister = candidate;
        s->m_storageClass = 1;
        scope.AddLocal(s);
        return s;
    }
    // Without a parent this names the fixture's own outer scope instead of making one, so a test
    // can have a single root scope. A child is linked both ways, down through AddChild and up
    // through m_parent.
    ScopeBlock* Scope(ScopeBlock* parent, const char* name) {
        ScopeBlock* scope = parent ? new ScopeBlock() : &outer;
        scope->m_labelText = std::make_unique<char[]>(std::strlen(name) + 1);
        std::snprintf(scope->m_labelText.get(), std::strlen(name) + 1, "%s", name);
        if (parent) {
            parent->AddChild(scope);
            scope->m_parent = parent;
        }
        return scope;
    }
    // Unlike Block, takes a scope the test has made itself, whose name and variables it therefore
    // controls.
    IntermediateNode* BlockOf(ScopeBlock* scope, int32_t line, std::vector<IntermediateNode*> children) {
        IntermediateNode* node = Make(IN_COMPOUND_STATEMENT, line, std::move(children));
        node->SetScope(scope);
        return node;
    }
    // The sequence with each symbol record reduced to its name.
    Seq Names(const Seq& got) {
        // Cuts a record such as "def a scl ..." to "def a" and passes other items through. A def
        // item without " scl " stays whole, as substr then runs to the end.
        Seq out;
        for (const std::string& item : got)
            out.push_back(item.rfind("def ", 0) == 0 ? item.substr(0, item.find(" scl ")) : item);
        return out;
    }

    // Shared by all the variables, which point to it, so it is declared before outer and outlives
    // the scope that holds them. The tests set its size.
    SymbolType type{KIND_UINT24};
    ScopeBlock outer;
};

TEST_F(Block_Test, VariablesRankAcrossNestedBlocksAndSiblingsShareFrameSpaceAndRegisters) {
    type.m_size = 3;
    // Leaves just two registers to compete for, so that the third variable in the ranking has to
    // go to the frame.
    registers.RegisterVariableOrder().Clear();
    registers.AppendRegisterVariableOrder(codegen::reg::C);
    registers.AppendRegisterVariableOrder(codegen::reg::D);
    ScopeBlock* s0 = Scope(nullptr, "S0");
    ScopeBlock* s1 = Scope(s0, "S1");
    ScopeBlock* s2 = Scope(s0, "S2");
    Symbol* a = Local(*s0, "a", 5, true);
    Symbol* b = Local(*s0, "b", 1, true);
    // A candidate without uses gets neither register nor slot nor def record, just the warning
    // checked at the end.
    Local(*s0, "u", 0, true);
    Symbol* c = Local(*s1, "c", 3, true);
    Symbol* e = Local(*s1, "e", 1, false);
    Symbol* h = Local(*s1, "h", 1, false);
    Symbol* d = Local(*s2, "d", 2, true);
    Symbol* g2 = Local(*s2, "g", 1, false);
    Cc_File_Ref file{"unit.c"};
    IntermediateNode* root =
        BlockOf(s0, 60, {Stmt(BlockOf(s1, 61, {ExprStmt(62)})), Stmt(BlockOf(s2, 63, {ExprStmt(64)}))});
    // The root is the one node with a source file, so its end alone writes file and line before
    // the eb record. The same file and line appear in the warning about u.
    root->sourceFile = &file;
    const Seq got = Names(Run(root));
    const Seq want = {"bb S0",
                      "def a",
                      "call AllocateFrameSlot b 0",
                      "def b",
                      "line 61",
                      "bb S1",
                      "def c",
                      "call AllocateFrameSlot e 4",
                      "def e",
                      "call AllocateFrameSlot h 8",
                      "def h",
                      "line 62",
                      "call expression 67 L62",
                      "eb S1 stack 12 scratchpad 0",
                      "line 63",
                      "bb S2",
                      "def d",
                      "call AllocateFrameSlot g 4",
                      "def g",
                      "line 64",
                      "call expression 67 L64",
                      "eb S2 stack 12 scratchpad 0",
                      "file unit.c",
                      "line 60",
                      "eb S0 stack 12 scratchpad 0"};
    EXPECT_EQ(got, want);
    // a ranks first of all four; c, second, takes the other register only inside its block, and so
    // leaves b to the frame; d in its sibling block gets the register c gave back.
    EXPECT_EQ(a->m_location, codegen::reg::C);
    EXPECT_EQ(c->m_location, codegen::reg::D);
    // In S0 with S2 the ranking is a with 5 uses, d with 2, b with 1. S1 has ended by then, so D
    // is free for d.
    EXPECT_EQ(d->m_location, codegen::reg::D);
    EXPECT_FALSE(b->m_isRegister);
    // The location is a register or a frame offset, depending on m_isRegister; here 0 is the first
    // slot of the frame.
    EXPECT_EQ(b->m_location, 0);
    EXPECT_EQ(e->m_location, 4);
    EXPECT_EQ(h->m_location, 8);
    // S1's end put the offset back to 4, just after b, so g starts where e did.
    EXPECT_EQ(g2->m_location, 4) << "sibling blocks share frame space";
    EXPECT_EQ(visitor->frameOffset, 0);
    // The maximum does not go back with the offset: h at 8 takes a slot of 4, which makes 12. That
    // is why S2's eb record also says 12, although S2 itself reaches 8.
    EXPECT_EQ(visitor->frameMax, 12);
    EXPECT_TRUE(visitor->registerSaves.empty());
    EXPECT_TRUE(visitor->frameSaves.empty());
    EXPECT_FALSE(registers.InUse(codegen::reg::C));
    EXPECT_FALSE(registers.InUse(codegen::reg::D));
    EXPECT_NE(console.find("[350] file \"unit.c\" line 60: variable 'u' not used"), std::string::npos)
        << console;
}

TEST_F(Block_Test, TheFrameOffsetReturnsToItsEntryValueAndLeavingAnAtomicScopeEarlyIsAnError) {
    type.m_size = 3;
    ScopeBlock* s0 = Scope(nullptr, "S0");
    Local(*s0, "x", 1, false);
    // Starts as if inside an enclosing block that already uses 20 bytes. The 3 bytes of x take a
    // full slot of 4, so the offset goes to 24 and must come back to 20, not to 0.
    visitor->frameOffset = 20;
    visitor->frameMax = 20;
    IntermediateNode* block = BlockOf(s0, 70, {});
    held.emplace_back(block);
    struct Case {
        // Value of atomicAccumulate when the block is entered and when it is left. Only 0 then 1
        // is an error: the atomic region was begun inside the block and is still open at its end.
        // One that was already open on entry may stay open.
        uint8_t atEntry, atExit;
        bool error;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {0, 1, true}, {1, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.atEntry) + " " + std::to_string(k.atExit));
        console.clear();
        visitor->atomicBlockDepth = 0;
        visitor->atomicAccumulate = k.atEntry;
        // Entry and exit are called one by one instead of through Walk, so that the atomic state
        // can be changed between them as a statement in the block would do.
        visitor->GenerateNode(block);
        EXPECT_EQ(visitor->frameOffset, 24);
        visitor->atomicAccumulate = k.atExit;
        visitor->CompleteNode(block);
        EXPECT_EQ(visitor->frameOffset, 20);
        EXPECT_EQ(visitor->frameMax, 24);
        EXPECT_EQ(console.find("[541]") != std::string::npos, k.error) << console;
        if (k.error) {
            EXPECT_NE(console.find("Leaving scope of _AtomicBegin() and no _AtomicEnd() has been found"),
                      std::string::npos);
        }
    }
    visitor->atomicAccumulate = 0;
}

} // namespace
