// Statements compiled in-process: the trees of function bodies (without lines and source texts) and
// the messages of statements the dialect refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/Cc_Statements.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Expression_Trees.h"

namespace {

// The trees of the file's functions, each without its function line.
std::string Bodies(const Cc_Compiled& run) {
    std::string out;
    for (IntermediateNode* node : run.helper->FileScopeQueue()) {
        // The queue may hold null entries, and nodes of other kinds are passed over, so only
        // functions add to the result.
        if (!node || node->kind != IN_FUNCTION)
            continue;
        const std::string tree = cc_trees::Compact(cc_trees::Dump(node));
        // Drops the text up to and including the first newline. Should a tree have no newline,
        // npos + 1 wraps to 0 and the whole tree is kept.
        out += tree.substr(tree.find('\n') + 1);
    }
    return out;
}

struct Statement_Case {
    const char* source;
    std::string tree;
    // Indented by one space for each level. The function line is left out, so the outermost
    // compound statement starts with one space.
    std::vector<std::string> messages = {};
};

// Compiles each source and compares both its trees and its messages. A case that lists no messages
// demands that the compiler gave none.
void RunStatementTable(const std::vector<Statement_Case>& cases) {
    for (const Statement_Case& c : cases) {
        // The checks below do not stop the loop, so a failure needs the source text to tell which
        // case it belongs to.
        SCOPED_TRACE(c.source);
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(run.result, 0) << run.console;
        EXPECT_EQ(Bodies(run), c.tree);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        // Statements must take back the expressions and loops they recorded while parsing;
        // anything left over here would have been forgotten by one of them.
        EXPECT_EQ(run.helper->declarations.expressions.Count(), 0u);
        EXPECT_EQ(run.helper->statements.loops.Count(), 0u);
    }
}

// The type printed behind for_loop_statement is not a type of the loop: its raw type holds the
// form number checked in the next test, and the dump prints the type of that number. A loop with
// all three clauses has form 1 and prints U8, an empty head has form 8 and prints S32, and the
// loop with a declaration and a test has form 6 and prints S24.
TEST(Statements, SelectionAndIterationShapes) {
    // An else with an empty block still makes an if_else_statement. In a do-while loop the test
    // comes before the body in the tree, although the source has it last. A for loop gets a
    // compound statement around it even without a declaration, and an empty body leaves a
    // statement node without children.
    RunStatementTable({
        {"int24 x, a;\nvoid f(void)\n{\n    if (x) a = 1;\n}\n", " compound_statement [_Bool]\n"
                                                                 "  statement [_Bool]\n"
                                                                 "   if_statement [_Bool]\n"
                                                                 "    expression_sequence_point [S24]\n"
                                                                 "     symbol [S24] : VAL = x\n"
                                                                 "    then_statement [_Bool]\n"
                                                                 "     statement [_Bool]\n"
                                                                 "      expression_sequence_point [S24]\n"
                                                                 "       assignment [S24]\n"
                                                                 "        symbol [S24] : VAL = a\n"
                                                                 "        const [S24] : VAL = 1\n"},
        {"int24 x, a;\nvoid f(void)\n{\n    if (x) a = 1; else {}\n}\n",
         " compound_statement [_Bool]\n"
         "  statement [_Bool]\n"
         "   if_else_statement [_Bool]\n"
         "    expression_sequence_point [S24]\n"
         "     symbol [S24] : VAL = x\n"
         "    then_statement [_Bool]\n"
         "     statement [_Bool]\n"
         "      expression_sequence_point [S24]\n"
         "       assignment [S24]\n"
         "        symbol [S24] : VAL = a\n"
         "        const [S24] : VAL = 1\n"
         "    else_statement [_Bool]\n"
         "     statement [_Bool]\n"
         "      compound_statement [_Bool]\n"},
        {"void f(void)\n{\n    for (;;) {}\n}\n", " compound_statement [_Bool]\n"
                                                  "  statement [_Bool]\n"
                                                  "   compound_statement [_Bool]\n"
                                                  "    for_loop_statement [S32]\n"
                                                  "     statement [_Bool]\n"
                                                  "      statement [_Bool]\n"
                                                  "       statement [_Bool]\n"
                                                  "        compound_statement [_Bool]\n"},
        {"int24 i;\nvoid f(void)\n{\n    for (i = 0; i < 3; i++) ;\n}\n",
         " compound_statement [_Bool]\n"
         "  statement [_Bool]\n"
         "   compound_statement [_Bool]\n"
         "    for_loop_statement [U8]\n"
         "     expression_sequence_point [S24]\n"
         "      assignment [S24]\n"
         "       symbol [S24] : VAL = i\n"
         "       const [S24] : VAL = 0\n"
         "     expression_sequence_point [S24]\n"
         "      less-than_test (<) [S24]\n"
         "       symbol [S24] : VAL = i\n"
         "       const [S24] : VAL = 3\n"
         "     expression_sequence_point [S24]\n"
         "      post-increment (++) [S24]\n"
         "       symbol [S24] : VAL = i\n"
         "     statement [_Bool]\n"
         "      statement [_Bool]\n"
         "       statement [_Bool]\n"},
        // The declaration's assignment stands in front of the loop, inside the loop's own compound.
        {"int24 n;\nvoid f(void)\n{\n    for (int24 i = 0; i < n; ) n--;\n}\n",
         " compound_statement [_Bool]\n"
         "  statement [_Bool]\n"
         "   compound_statement [_Bool]\n"
         "    statement [_Bool]\n"
         "     expression_sequence_point [S24]\n"
         "      assignment [S24]\n"
         "       symbol_with_offset [S24] : SYM = i, OFFSET = 0\n"
         "       const [S24] : VAL = 0\n"
         "    for_loop_statement [S24]\n"
         "     expression_sequence_point [S24]\n"
         "      less-than_test (<) [S24]\n"
         "       symbol [S24] : VAL = i\n"
         "       symbol [S24] : VAL = n\n"
         "     statement [_Bool]\n"
         "      statement [_Bool]\n"
         "       statement [_Bool]\n"
         "        expression_sequence_point [S24]\n"
         "         post-decrement (--) [S24]\n"
         "          symbol [S24] : VAL = n\n"},
        {"int24 n;\nvoid f(void)\n{\n    while (n) n--;\n    do n++; while (n < 4);\n}\n",
         " compound_statement [_Bool]\n"
         "  statement [_Bool]\n"
         "   while_loop_statement [_Bool]\n"
         "    expression_sequence_point [S24]\n"
         "     symbol [S24] : VAL = n\n"
         "    statement [_Bool]\n"
         "     expression_sequence_point [S24]\n"
         "      post-decrement (--) [S24]\n"
         "       symbol [S24] : VAL = n\n"
         "  statement [_Bool]\n"
         "   do_while_loop_statement [_Bool]\n"
         "    expression_sequence_point [S24]\n"
         "     less-than_test (<) [S24]\n"
         "      symbol [S24] : VAL = n\n"
         "      const [S24] : VAL = 4\n"
         "    statement [_Bool]\n"
         "     expression_sequence_point [S24]\n"
         "      post-increment (++) [S24]\n"
         "       symbol [S24] : VAL = n\n"},
    });
}

TEST(Statements, ForFormsCountTheirClauses) {
    struct Case {
        const char* head;
        // Starts at 1 and grows by 4 without a first clause, by 2 without a test and by 1 without
        // a step: "; ; i++" gives 1 + 4 + 2 = 7. A declaration counts as no first clause, because
        // its assignment is placed in front of the loop, so "int24 j = 0; j < 3; j++" has form 5
        // rather than 1.
        int32_t form;
        // 1 when the head declares a variable. This tells "int24 j = 0; ;" from ";;", which both
        // have form 8.
        int32_t declaration;
    };
    const Case cases[] = {
        {"i = 0; i < 3; i++", 1, 0},
        {"i = 0; i < 3;", 2, 0},
        {"i = 0; ; i++", 3, 0},
        {"i = 0; ;", 4, 0},
        {"; i < 3; i++", 5, 0},
        {"; i < 3;", 6, 0},
        {"; ; i++", 7, 0},
        {";;", 8, 0},
        {"int24 j = 0; j < 3; j++", 5, 1},
        {"int24 j = 0; j < 3;", 6, 1},
        {"int24 j = 0; ; j++", 7, 1},
        {"int24 j = 0; ;", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        IntermediateNode* loop = nullptr;
        // The variable i is declared for every case, while the cases with j declare it in the
        // head. The body is an empty block, so the loop found below is the only one.
        const Cc_Compiled run =
            CompileText(std::string("int24 i;\nvoid f(void)\n{\n    for (") + c.head + ") {}\n}\n");
        EXPECT_TRUE(run.messages.empty()) << run.console;
        // The work list starts with all file-level nodes and is used as a stack, so the tree is
        // searched without recursion.
        std::vector<IntermediateNode*> work(run.helper->FileScopeQueue().begin(),
                                            run.helper->FileScopeQueue().end());
        // Ends at the first loop found or when no node is left, in which case loop stays null.
        while (!work.empty() && !loop) {
            IntermediateNode* n = work.back();
            work.pop_back();
            if (!n)
                continue;
            if (n->kind == IN_FOR_LOOP_STATEMENT)
                loop = n;
            for (IntermediateNode* child = n->FirstChild(); child; child = child->Next())
                work.push_back(child);
        }
        // The checks below read through the pointer, so a missing loop has to end the test here.
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->rawType, c.form);
        EXPECT_EQ(loop->value, c.declaration);
        // Only direct children are counted. The clauses are sequence points there, while the body
        // is a statement node and adds nothing.
        int32_t clauses = 0;
        for (IntermediateNode* child = loop->FirstChild(); child; child = child->Next())
            clauses += child->kind == IN_SEQUENCE_POINT ? 1 : 0;
        // For "; i < 3; i++", form 5, the test and the step give two clauses; for form 8 there are
        // none. The count must agree with the function that derives it from the form alone.
        EXPECT_EQ(clauses, cc::ForClauseCount(c.form));
    }
}

TEST(Statements, RefusedStatementsAndTheirMessages) {
    const std::string decls = "struct S { int24 m; } s;\nint24 x, *p;\nint8 *q;\nfract16 fr;\nint8 small;\n"
                              "_eTPU_state_switch_enum st { STATE_A, STATE_B };\n";
    struct Case {
        std::string function;
        // Each message is written as E for an error or W for a warning, its number, the line after
        // '@', and the text.
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"void f(void)\n{\n    if (s) x = 1;\n}\n", {"E400@10 no valid if () expression found"}},
        {"void f(void)\n{\n    while (s) x = 1;\n}\n", {"E245@9 the while() expression is not valid"}},
        {"void f(void)\n{\n    for (; s; ) x = 1;\n}\n",
         {"E240@9 the for loop test expression is not of a valid type (arithmetic or pointer)"}},
        {"void f(void)\n{\n    switch (fr) { default: break; }\n}\n",
         {"E400@9 no valid switch () expression found"}},
        {"void f(void)\n{\n    _eTPU_state_switch (small) { default: break; }\n}\n",
         {"E400@9 invalid _eTPU_state_switch() expression; _eTPU_state_switch() expression must have an "
          "_eTPU_state_switch_enum type"}},
        {"void f(void)\n{\n    switch (x) { case 3: break; case STATE_A: break; }\n}\n", {}},
        {"void f(void)\n{\n    switch (x) { case x: break; }\n}\n",
         {"E232@9 only integer constant expressions allowed in case statements"}},
        {"int24 f(void)\n{\n    return;\n}\n",
         {"E270@9 expected return value; no return expression found",
          "W522@10 control leaving non-void function reached without return"}},
        {"void f(void)\n{\n    return;\n}\n", {}},
        {"_eTPU_thread f(_eTPU_matches_disabled)\n{\n    return;\n}\n", {}},
        {"int8 f(void)\n{\n    return 5;\n}\n", {}},
        {"int24 *f(void)\n{\n    return q;\n}\n",
         {"E271@9 the returned type does not match the defined return type",
          "W522@10 control leaving non-void function reached without return"}},
        {"int24 *f(void)\n{\n    return 0;\n}\n", {}},
        {"int24 *f(void)\n{\n    return 1;\n}\n",
         {"E271@9 the returned type does not match the defined return type",
          "W522@10 control leaving non-void function reached without return"}},
        {"struct S f(void)\n{\n    return s;\n}\n", {}},
        {"void f(void)\n{\nL1:\n    x = 1;\nL1:\n    x = 2;\n}\n",
         {"E260@11 another label of the name 'L1' is in this function"}},
        {"void f(void)\n{\n    int24 L1;\nL1:\n    L1 = 2;\n    goto L1;\n}\n", {}},
    };
    // The compile result and the trees are not compared here, since most of these sources are
    // meant to be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const Cc_Compiled run = CompileText(decls + c.function);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        // Must hold after a refused statement as well: the error paths have to release their
        // expressions just like the normal ones.
        EXPECT_EQ(run.helper->declarations.expressions.Count(), 0u);
    }
}

// The constant 5 takes the type S8 of the function's int8 result, and no separate conversion node
// appears in the tree. The label's name in the tree contains both the function's name and its own.
TEST(Statements, ReturnConvertsToTheDeclaredTypeAndLabelsAreMangled) {
    const Cc_Compiled run = CompileText("int8 f(void)\n{\nagain:\n    goto again;\n    return 5;\n}\n");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    EXPECT_EQ(Bodies(run), " compound_statement [_Bool]\n"
                           "  statement [_Bool]\n"
                           "   label_statement [void] : LABEL = _f_OV613E_again_\n"
                           "   statement [_Bool]\n"
                           "    goto_statement [_Bool]\n"
                           "  statement [_Bool]\n"
                           "   return_statement [S8]\n"
                           "    expression_sequence_point [S8]\n"
                           "     const [S8] : VAL = 5\n");
    // The function is the only declaration of this source, so it is the last entry of the queue.
    IntermediateNode* function = run.helper->FileScopeQueue().back();
    // Goes down from the function to its compound statement, then to the first statement, then to
    // the label statement within it.
    const IntermediateNode* label = function->FirstChild()->FirstChild()->FirstChild();
    // The goto is wrapped in a statement that follows the label as its sibling, as the dump above
    // shows.
    const IntermediateNode* jump = label->Next()->FirstChild();
    EXPECT_STREQ(label->LabelText(), "_f_OV613E_again_");
    EXPECT_STREQ(jump->LabelText(), "_f_OV613E_again_");
    ASSERT_NE(function->Scope(), nullptr);
    // The label is registered in the function's own scope, and only under its mangled name is it
    // looked up here.
    const Symbol* symbol = function->Scope()->FindLabel("_f_OV613E_again_");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->m_type->m_kind, uint32_t(KIND_LABEL));
    // The tree node must refer to the very symbol in the scope, not to a second one of the same
    // name.
    EXPECT_EQ(label->symbol, symbol);
}

// A function body alone; CompileEtpuFunction puts the function around it.
struct Statement_Case_Messages {
    const char* body;
    std::vector<std::string> messages;
};

// eTPU functions named by the ETPU_function pragma: the outermost block holds only entry-condition
// blocks, each a thread labelled after the function.
Cc_Compiled CompileEtpuFunction(const std::string& body) {
    return CompileText("int24 x;\nvoid Pwm(void)\n{\n" + body + "\n}\n",
                       [](ParseHelper& h) { h.declaring.etpuFunctionNames.insert("Pwm"); });
}

TEST(Statements, AnEntryConditionChainRecordsItsThreadsLastBranchFirst) {
    const Cc_Compiled run = CompileEtpuFunction("    if (hsr == 1) { x = 1; }\n"
                                                "    else if (m1 == 1) { x = 2; }\n"
                                                "    else { x = 3; }");
    // Only errors 950 to 959 matter here; other messages are let through.
    for (const std::string& m : run.messages)
        EXPECT_EQ(m.find("E95"), std::string::npos) << m;
    const std::vector<cc::Cc_Thread_Entry>& threads = run.helper->entryTables.threads;
    // The entries are read by index next, so a wrong count has to end the test first.
    ASSERT_EQ(threads.size(), 3u) << run.console;
    EXPECT_EQ(threads[0].label, "Pwm_ThreadEntry_0");
    EXPECT_EQ(threads[0].condition, nullptr);
    EXPECT_EQ(threads[0].line, 6);
    EXPECT_EQ(threads[1].label, "Pwm_ThreadEntry_1");
    ASSERT_NE(threads[1].condition, nullptr);
    EXPECT_EQ(threads[1].line, 5);
    EXPECT_EQ(threads[2].label, "Pwm_ThreadEntry_2");
    ASSERT_NE(threads[2].condition, nullptr);
    EXPECT_EQ(threads[2].line, 4);
    // A's thread holds B's, which holds C's in the statement that replaced its else branch.
    std::string tree;
    // The source has a single function, so the one tree kept is that of Pwm.
    for (IntermediateNode* node : run.helper->FileScopeQueue())
        if (node && node->kind == IN_FUNCTION)
            tree = cc_trees::Compact(cc_trees::Dump(node));
    // The dump writes a node before its children, so an outer thread's label comes earlier in the
    // text than those nested in it. The outermost thread has the highest number, and the labels
    // are expected in the order 2, 1, 0.
    const size_t a = tree.find("label_statement [eTPU thread] : LABEL = Pwm_ThreadEntry_2");
    const size_t b = tree.find("label_statement [eTPU thread] : LABEL = Pwm_ThreadEntry_1");
    const size_t c = tree.find("label_statement [eTPU thread] : LABEL = Pwm_ThreadEntry_0");
    ASSERT_NE(a, std::string::npos) << tree;
    EXPECT_LT(a, b) << tree;
    EXPECT_LT(b, c) << tree;
}

TEST(Statements, WhatTheEntryConditionBlocksDoNotAdmit) {
    const Statement_Case_Messages cases[] = {
        {"    if (hsr == 1) { x = 1; } else { x = 2; }\n    if (hsr == 2) { x = 3; } else { x = 4; }",
         {"E951@5 invalid if-else entry condition construct encountered"}},
        {"    if (hsr == 1) { x = 1; }\n    if (hsr == 2) { x = 3; }",
         {"E951@6 invalid if-else entry condition construct encountered"}},
        {"    if (hsr == 1) { x = 1; }\n    if (hsr == 2) { x = 3; } else { x = 4; }",
         {"E951@5 invalid if-else entry condition construct encountered"}},
        {"    x = 1;", {"E950@4 only the entry condition if/else blocks allowed in this scope"}},
        {"    int24 v = 1;",
         {"E950@4 only the entry condition if/else blocks & static initializers allowed in this scope, no "
          "constructs that generate code"}},
    };
    for (const Statement_Case_Messages& c : cases) {
        SCOPED_TRACE(c.body);
        const Cc_Compiled run = CompileEtpuFunction(c.body);
        std::vector<std::string> entryMessages;
        // Keeps the messages that begin with E95, so that other errors or warnings caused by these
        // bodies do not disturb the comparison.
        for (const std::string& m : run.messages)
            if (m.rfind("E95", 0) == 0)
                entryMessages.push_back(m);
        EXPECT_EQ(Joined(entryMessages), Joined(c.messages)) << run.console;
    }
}

TEST(Statements, ALabelOfTheSameNameOutsideTheFunctionIsHiddenWithAWarning) {
    // A label the file already holds under the mangled name, as code placed at file scope leaves one.
    const Cc_Compiled run =
        CompileText("int24 x;\nvoid f(void)\n{\nL1:\n    x = 1;\n}\n", [](ParseHelper& h) {
            // The planted symbol needs the label kind, the same that a label of a function
            // carries, because the warning is about names in a matching name space.
            auto* type = new SymbolType(KIND_LABEL);
            type->m_size = 3;
            auto* outer = new Symbol(nullptr, 0);
            // Static, so that the characters outlive the callback and are still there when the
            // source is compiled.
            static const char kName[] = "_f_OV613E_L1_";
            outer->m_name = kName;
            outer->m_type = type;
            // Type and symbol both go into the table of the file, not into a scope of f, which
            // makes this label the outer one.
            h.FindOrAddTable("t.c")->AddType(type);
            h.FindOrAddTable("t.c")->AddSymbol(outer);
        });
    EXPECT_EQ(Joined(run.messages),
              "W310@4 another identifier with the name '_f_OV613E_L1_' and matching name "
              "space has been found in an outer scope, and is thus now hidden\n")
        << run.console;
}

} // namespace
