// The tree queries over trees the real front end builds from small sources.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using namespace codegen;
using Check = std::function<void(IntermediateNodeCodeGenAction&, IntermediateNode*)>;

// Each function node is handed to the check by its name, and generates nothing.
class Function_Probe : public Node_Code {
public:
    // Only a reference to the map is kept, so the map must outlive the probe, and checks added
    // after construction are still found as long as they are there before the compile runs.
    explicit Function_Probe(std::map<std::string, Check>& checks) : m_checks(checks) {}
    // A node without a symbol or a name is looked up as "", so it falls through to other when no
    // check has that key. The lookup uses find, not operator[], so an unnamed function never
    // inserts an empty check that would throw when called. Only functions with a check of their
    // own enter seen; those handed to other do not.
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        const std::string name = node->symbol && node->symbol->m_name ? node->symbol->m_name : "";
        if (auto it = m_checks.find(name); it != m_checks.end()) {
            it->second(g, node);
            seen.push_back(name);
        } else if (other) {
            other(g, node);
        }
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
    std::vector<std::string> seen;
    // Every function no check names.
    Check other;

private:
    std::map<std::string, Check>& m_checks;
};

// The first node of the kind below the node, in pre-order (the node itself included); the n-th with n.
IntermediateNode* Find(IntermediateNode* node, int32_t kind, int32_t n = 0) {
    // An explicit stack replaces recursion. The start node must not be null, since its kind is
    // read at once.
    std::vector<IntermediateNode*> pending{node};
    while (!pending.empty()) {
        IntermediateNode* at = pending.back();
        pending.pop_back();
        // The count drops only on a node of the right kind, because && skips n-- otherwise. With n
        // = 1 the first match lowers n to 0 and is passed over, and the second match is returned.
        if (at->kind == kind && n-- == 0)
            return at;
        std::vector<IntermediateNode*> children;
        for (IntermediateNode* c = at->FirstChild(); c; c = c->Next())
            children.push_back(c);
        // Children go onto the stack last to first, so the first child is popped next and its
        // whole subtree is searched before its siblings. For h + (g + h) this meets the outer sum
        // before the inner one, which tests rely on when they ask for the n-th node.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
    // Reached when the subtree holds n or fewer nodes of the kind. Checks therefore assert on the
    // result before they dereference it.
    return nullptr;
}

// A test fills checks, calls Compile, then looks at what the checks left behind. The checks run
// inside Compile, while the tree is being handed over, so they copy their findings into locals of
// the test. An ASSERT_ within a check leaves only that lambda, not the test, which is why many
// expectations are repeated or made after Compile.
class Tree_Queries : public Cc_Folder_Test {
protected:
    // Compiles the source; every function named in checks is handed over.
    void Compile(const std::string& source) {
        // The source is written out unchanged, so line numbers in the compiler's messages count
        // from the first character of the string given here.
        Write("unit.c", source);
        helper = std::make_unique<ParseHelper>();
        // The generator is built on the helper, so the helper must exist first. The members are
        // declared in the same order, which makes the generator the first of the two to be
        // destroyed.
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        // Read here and nowhere else, so a test must set extraRows before it calls Compile. The
        // row has to be in place before the driver runs, since that is when the source naming the
        // intrinsic is compiled.
        if (extraRows)
            generator->AddLibraryRow("__read_mer", 34, 0);
        // The setup replaces the code for function nodes with the probe. The visitor gets a plain
        // pointer to a member of the fixture, so the fixture keeps ownership.
        generator->SetVisitorSetup(
            [this](IntermediateNodeCodeGenAction& v) { v.SetKindCode(IN_FUNCTION, &probe); });
        // The argument array holds bare c_str() pointers, so both strings must be named locals
        // that live until Main returns; a temporary would leave a dangling pointer. The first
        // entry takes the place of the program name.
        const std::string path = m_dir + "unit.c";
        const std::string out = "-out=" + m_dir + "unit.eao";
        std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
        exitCode = Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
    }

    // Keyed by the function's name in the compiled source. It must stay declared before probe,
    // whose initializer binds to it.
    std::map<std::string, Check> checks;
    Function_Probe probe{checks};
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
    // Starts at a value that is not success, so a test asserting 0 cannot pass unless Main really
    // ran and returned 0.
    int32_t exitCode = -1;
    bool extraRows = false;
};

constexpr const char* kGlobals = R"(
int24 g, h;
int24 arr[4];
int24 *ptr;
struct S { int24 a; int24 b; };
struct S s;
struct S *sp;
_eTPU_fragment Finish(void);
int24 Helper(int24 x) { return x + 1; }
)";

TEST_F(Tree_Queries, SubtreeQueriesOfWholeFunctions) {
    struct Row {
        const char* name;
        const char* body;
        // CallsFunction, CallsThreadOrFragment, ...WithArguments, ContainsCall, UsesMdu, UsesIndirection,
        // ContainsAssignment
        std::vector<bool> want;
    };
    // Rows come in near pairs that differ in one answer. Finish() is a call but, being a fragment,
    // not a function call. s.a and arr[3] have an address known at compile time and need no
    // indirection, while sp->a and ptr[3] go through a pointer's value and arr[h] through a
    // computed index.
    const std::vector<Row> rows = {
        {"CallsHelper", "g = Helper(g);", {true, false, false, true, false, false, true}},
        {"OnlyIntrinsics", "__match_disable();", {false, false, false, true, false, false, false}},
        {"Fragment", "Finish();", {false, true, false, true, false, false, false}},
        {"Quotient", "g = g / h;", {false, false, false, false, true, false, true}},
        {"Deref", "g = *ptr;", {false, false, false, false, false, true, true}},
        {"Arrow", "g = sp->a;", {false, false, false, false, false, true, true}},
        {"Member", "g = s.a;", {false, false, false, false, false, false, true}},
        {"ConstIndex", "g = arr[3];", {false, false, false, false, false, false, true}},
        {"PointerConstIndex", "g = ptr[3];", {false, false, false, false, false, true, true}},
        {"VariableIndex", "g = arr[h];", {false, false, false, false, false, true, true}},
        {"Test", "if (g == h) ;", {false, false, false, false, false, false, false}},
    };
    std::string source = kGlobals;
    std::map<std::string, std::vector<bool>> got;
    for (const Row& row : rows) {
        source += std::string("void ") + row.name + "(void) { " + row.body + " }\n";
        // The check outlives this loop iteration, so it owns a copy of the name; got is captured
        // by reference and lives until the end of the test.
        checks[row.name] = [&got, name = std::string(row.name)](IntermediateNodeCodeGenAction&,
                                                                IntermediateNode* f) {
            // The order must match the columns of want, because the two vectors are compared as a
            // whole.
            got[name] = {CallsFunction(f),
                         CallsThreadOrFragment(f),
                         CallsThreadOrFragmentWithArguments(f),
                         ContainsCall(f),
                         UsesMdu(f),
                         UsesIndirection(f),
                         ContainsAssignment(f)};
        };
    }
    Compile(source);
    ASSERT_EQ(exitCode, 0) << console;
    // If a check never ran, got[row.name] creates an empty vector, which differs from the seven
    // wanted values, so a function that was not handed over fails its row.
    for (const Row& row : rows)
        EXPECT_EQ(got[row.name], row.want) << row.name;
    // Null stands for an empty subtree and answers false. References takes null for both the node
    // and the symbol.
    EXPECT_FALSE(CallsFunction(nullptr));
    EXPECT_FALSE(References(nullptr, nullptr));
}

// The thread is found by its raw type through other, so the test does not depend on the name under
// which a class's thread is stored.
TEST_F(Tree_Queries, AThreadThatCallsOnlyIntrinsicsCallsNoFunction) {
    int32_t threads = 0;
    probe.other = [&](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        // Helper arrives here as well, since no check names it, and must be passed over.
        if (f->rawType != RT_ETPU_THREAD)
            return;
        ++threads;
        EXPECT_FALSE(CallsFunction(f));
        EXPECT_TRUE(ContainsCall(f));
        EXPECT_TRUE(UsesErtA(f)) << "the matches intrinsic";
    };
    extraRows = true;
    Compile(std::string(kGlobals) +
            "_eTPU_class Pulse\n{\npublic:\n    _eTPU_thread Start(_eTPU_matches_disabled);\n"
            "    _eTPU_entry_table table;\n};\n"
            "_eTPU_thread Pulse::Start(_eTPU_matches_disabled)\n{\n    __match_disable();\n"
            "    __read_mer();\n}\n");
    // The expectations sit in the callback, so without this count the test would pass even if no
    // thread had been handed over. Exactly one also rules out a second visit.
    EXPECT_EQ(threads, 1) << console;
}

TEST_F(Tree_Queries, MduAskedOfTheStatementNodeAloneIsFalse) {
    // Each flag starts at the opposite of the value expected below, so a check that does not run,
    // or stops early at its assertion, fails the test.
    bool whole = false, alone = true, quotientAlone = false;
    checks["Quotient"] = [&](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        IntermediateNode* statement = Find(f, IN_STATEMENT);
        ASSERT_NE(statement, nullptr);
        whole = UsesMdu(statement);
        // With true as second argument the query looks at the given node and not below it. The
        // statement over g = g / h is no division itself and answers false, while the division
        // node asked the same way answers true.
        alone = UsesMdu(statement, true);
        quotientAlone = UsesMdu(Find(f, IN_DIV_OP), true);
    };
    Compile(std::string(kGlobals) + "void Quotient(void) { g = g / h; }\n");
    ASSERT_EQ(exitCode, 0) << console;
    EXPECT_TRUE(whole);
    EXPECT_FALSE(alone);
    EXPECT_TRUE(quotientAlone);
}

// In each pair the first value answers for ERTA and the second for ERTB.
TEST_F(Tree_Queries, EventRegistersByRegisterVariableIntrinsicAndChannelField) {
    // erta, ertb, chan (both), another register, the matches intrinsic (both), the two channel fields.
    std::map<std::string, std::pair<bool, bool>> got;
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"InErta", "register _ERTA int24 x; x = 1;"},
        {"InErtb", "register _ERTB int24 x; x = 1;"},
        {"InChan", "register _CHAN int8 x; x = 1;"},
        {"InA", "register _A int24 x; x = 1;"},
        {"Matches", "__read_mer();"},
        {"FieldA", "channel.ERWA = 0;"},
        {"FieldB", "channel.ERWB = 0;"},
        {"OtherField", "channel.MRLA = 0;"},
    };
    std::string source = kGlobals;
    for (const auto& [name, body] : bodies) {
        source += "void " + name + "(void) { " + body + " }\n";
        // The name is captured by an initializer because a structured binding cannot be captured
        // directly before C++20; this also gives the check its own copy.
        checks[name] = [&got, name = name](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
            got[name] = {UsesErtA(f), UsesErtB(f)};
        };
    }
    // The front end's table does not hold the intrinsic's row.
    extraRows = true;
    // The channel variable has to be declared ahead of the bodies that use its fields. It pushes
    // the shared globals down by one line, which is harmless here because no message line is
    // compared.
    Compile("chan_struct channel;\n" + source);
    ASSERT_EQ(exitCode, 0) << console;
    using P = std::pair<bool, bool>;
    EXPECT_EQ(got["InErta"], P(true, false));
    EXPECT_EQ(got["InErtb"], P(false, true));
    EXPECT_EQ(got["InChan"], P(true, true));
    EXPECT_EQ(got["InA"], P(false, false));
    EXPECT_EQ(got["Matches"], P(true, true));
    EXPECT_EQ(got["FieldA"], P(true, false));
    EXPECT_EQ(got["FieldB"], P(false, true));
    EXPECT_EQ(got["OtherField"], P(false, false));
}

TEST_F(Tree_Queries, ConditionPositionsOfAnIfOverALogicalAnd) {
    checks["Logic"] = [](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        IntermediateNode* ifNode = Find(f, IN_IF_STATEMENT);
        ASSERT_NE(ifNode, nullptr);
        // The condition's root is not the && itself but a sequence point wrapped around it.
        // IsIfCondition holds for this wrapper, and IsConditionChild holds for both the wrapper
        // and the && beneath it.
        IntermediateNode* condition = ifNode->FirstChild();
        ASSERT_EQ(condition->kind, IN_SEQUENCE_POINT);
        EXPECT_TRUE(IsIfCondition(condition));
        EXPECT_TRUE(IsConditionChild(condition));
        IntermediateNode* logicalAnd = Find(ifNode, IN_LOGICAL_AND);
        ASSERT_NE(logicalAnd, nullptr);
        EXPECT_TRUE(IsConditionChild(logicalAnd)) << "below the if's sequence point";
        int32_t operands = 0;
        // Each operand of the && has a sequence point of its own. IsLogicalOperand is true for the
        // node under that wrapper, whose grandparent is the &&, and false for the wrapper. The
        // wrapper still counts as a condition child, though not as the if's condition.
        for (IntermediateNode* c = logicalAnd->FirstChild(); c; c = c->Next(), ++operands) {
            ASSERT_EQ(c->kind, IN_SEQUENCE_POINT);
            EXPECT_TRUE(IsLogicalOperand(c->FirstChild()));
            EXPECT_TRUE(IsConditionChild(c));
            EXPECT_FALSE(IsIfCondition(c));
            EXPECT_FALSE(IsLogicalOperand(c)) << "its parent is the and itself";
        }
        // Guards the loop above, which would check nothing if the && had no children.
        EXPECT_EQ(operands, 2);
        // The then-part's assignment is no condition.
        IntermediateNode* assignment = Find(ifNode, IN_ASSIGNMENT);
        ASSERT_NE(assignment, nullptr);
        EXPECT_FALSE(IsConditionChild(assignment));
        EXPECT_FALSE(IsConditionChild(assignment->FirstChild()));
    };
    checks["Choose"] = [](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        IntermediateNode* conditional = Find(f, IN_CONDITIONAL);
        ASSERT_NE(conditional, nullptr);
        IntermediateNode* first = conditional->FirstChild();
        EXPECT_TRUE(IsConditionalCondition(first) || IsConditionChild(first));
        EXPECT_TRUE(IsConditionChild(first));
        // The second child is the value chosen when the test holds, here !h. It is evaluated for
        // its result, not as the condition, even though it is a logical expression.
        EXPECT_FALSE(IsConditionChild(first->Next()));
        IntermediateNode* negation = Find(f, IN_LOGICAL_NOT);
        ASSERT_NE(negation, nullptr);
        EXPECT_TRUE(IsLogicalOperand(negation->FirstChild()));
    };
    checks["Loops"] = [](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        // for (g = 0; g < 3; g++): its test is its second child; for (; g < 3;): its first.
        IntermediateNode* full = Find(f, IN_FOR_LOOP_STATEMENT, 0);
        // A part left out of the for header leaves no child behind, so the test's position varies:
        // second with an initialisation, first without one. A fixed child index would pick the
        // wrong node in one of these two loops.
        IntermediateNode* testOnly = Find(f, IN_FOR_LOOP_STATEMENT, 1);
        ASSERT_NE(full, nullptr);
        ASSERT_NE(testOnly, nullptr);
        EXPECT_FALSE(IsConditionChild(full->FirstChild()));
        EXPECT_TRUE(IsConditionChild(full->FirstChild()->Next()));
        EXPECT_TRUE(IsConditionChild(testOnly->FirstChild()));
        IntermediateNode* loop = Find(f, IN_WHILE_LOOP_STATEMENT);
        ASSERT_NE(loop, nullptr);
        EXPECT_TRUE(IsConditionChild(loop->FirstChild()));
        // The second child of the while is its body.
        EXPECT_FALSE(IsConditionChild(loop->FirstChild()->Next()));
    };
    Compile(std::string(kGlobals) +
            "void Logic(void) { if (g && h) g = 1; }\n"
            "void Choose(void) { g = (g == h) ? !h : 2; }\n"
            "void Loops(void) { for (g = 0; g < 3; g++) h = 1; for (; g < 3;) h = 2; while (g) h = 3; }\n");
    ASSERT_EQ(exitCode, 0) << console;
    // The order is that of the definitions in the source. Helper is missing because it has no
    // check, and a function missing from the list would mean its expectations never ran.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"Logic", "Choose", "Loops"}));
}

TEST_F(Tree_Queries, LvaluePositionsByKindAndChild) {
    struct Row {
        int32_t kind;
        bool first, later;
    };
    // The flag passed to the query says whether a later child is meant. Increment, decrement and
    // address-of have a single operand, so the flag makes no difference. A compound assignment
    // behaves like a plain one: its left side is an lvalue, its right side is not. Indirection
    // reads its operand to get an address, so that operand is no lvalue position.
    for (const Row& r : {Row{IN_PRE_INCREMENT, true, true}, Row{IN_POST_DECREMENT, true, true},
                         Row{IN_UNARY_ADDRESS, true, true}, Row{IN_ASSIGNMENT, true, false},
                         Row{IN_ASSIGN_BITWISE_XOR, true, false}, Row{IN_ADD_OP, false, false},
                         Row{IN_UNARY_INDIRECTION, false, false}}) {
        EXPECT_EQ(IsLvaluePosition(r.kind, false), r.first) << r.kind;
        EXPECT_EQ(IsLvaluePosition(r.kind, true), r.later) << r.kind;
    }
}

TEST_F(Tree_Queries, ReferencesFindsTheSymbolInEveryKindThatNamesIt) {
    // Only absent is expected to be false, so it alone starts as true; an unrun check then fails
    // all four expectations.
    bool global = false, absent = true, member = false, element = false;
    checks["Uses"] = [&](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        // The statements are, in source order, g = 1, s.b = 2 and arr[2] = 3.
        IntermediateNode* first = Find(f, IN_STATEMENT, 0);
        IntermediateNode* second = Find(f, IN_STATEMENT, 1);
        IntermediateNode* third = Find(f, IN_STATEMENT, 2);
        ASSERT_TRUE(first && second && third);
        const IntermediateNode* gNode = Find(first, IN_SYMBOL);
        ASSERT_NE(gNode, nullptr);
        global = References(first, gNode->symbol);
        // The second statement names only s, so a search for g has to come back empty.
        absent = References(second, gNode->symbol);
        // s.b and arr[2] come as symbols with offsets.
        const IntermediateNode* sNode = nullptr;
        // The kinds are tried from the most likely to the plain symbol and the first hit is kept,
        // so the test does not fix which kind the front end picks for a member. The array element
        // below is found the same way.
        for (int32_t kind : {IN_SYMBOL_WITH_OFFSET, IN_SYMBOL_WITH_OFFSET_STRUCT_REF, IN_SYMBOL})
            if (!sNode)
                sNode = Find(second, kind);
        ASSERT_NE(sNode, nullptr);
        member = References(second, sNode->symbol);
        const IntermediateNode* aNode = nullptr;
        for (int32_t kind : {IN_SYMBOL_WITH_OFFSET_ARRAY_REF, IN_SYMBOL_WITH_OFFSET, IN_SYMBOL})
            if (!aNode)
                aNode = Find(third, kind);
        ASSERT_NE(aNode, nullptr);
        element = References(third, aNode->symbol);
    };
    Compile(std::string(kGlobals) + "void Uses(void) { g = 1; s.b = 2; arr[2] = 3; }\n");
    ASSERT_EQ(exitCode, 0) << console;
    EXPECT_TRUE(global);
    EXPECT_FALSE(absent);
    EXPECT_TRUE(member);
    EXPECT_TRUE(element);
}

TEST_F(Tree_Queries, RegisterNeedSetsTheReverseOrderWhereTheHeavierChildComesLater) {
    int32_t need = -1;
    bool outer = false, inner = true, assignment = false, statement = true;
    checks["Sum"] = [&](IntermediateNodeCodeGenAction&, IntermediateNode* f) {
        IntermediateNode* sequence = Find(f, IN_SEQUENCE_POINT);
        IntermediateNode* assign = Find(f, IN_ASSIGNMENT);
        IntermediateNode* outerSum = Find(f, IN_ADD_OP, 0);
        IntermediateNode* innerSum = Find(f, IN_ADD_OP, 1);
        ASSERT_TRUE(sequence && assign && outerSum && innerSum);
        // Pins down which sum is which: the pre-order search gives the outer one as number 0 and
        // the inner one as number 1.
        ASSERT_EQ(innerSum->GetParent(), outerSum);
        // The call returns the need and, as a side effect, marks the order on the nodes below. In
        // h + (g + h) the right operand of the outer sum needs 1 against 0 for h, so the order is
        // reversed there; in the assignment the right side needs 2 against 0 for g, so it is
        // reversed too.
        need = ComputeRegisterNeed(assign);
        outer = outerSum->IsReverseOrder();
        inner = innerSum->IsReverseOrder();
        assignment = assign->IsReverseOrder();
        // The first call started at the assignment and so left the sequence point above it out; it
        // needs a call of its own before its mark can be read.
        ComputeRegisterNeed(sequence);
        statement = sequence->IsReverseOrder();
    };
    Compile(std::string(kGlobals) + "void Sum(void) { g = h + (g + h); }\n");
    ASSERT_EQ(exitCode, 0) << console;
    // g (0), the inner sum (1), the outer sum (2): the assignment needs 3.
    EXPECT_EQ(need, 3);
    EXPECT_TRUE(outer);
    EXPECT_FALSE(inner) << "equal needs keep the first child";
    EXPECT_TRUE(assignment);
    EXPECT_FALSE(statement) << "its one child is its first";
    // An absent subtree needs no register.
    EXPECT_EQ(ComputeRegisterNeed(nullptr), 0);
}

TEST_F(Tree_Queries, SwitchCasesReportDuplicatesOncePerSwitchAndASecondDefault) {
    std::vector<int32_t> values;
    std::vector<IntermediateNode*> enumerators;
    bool defaultSeen = false;
    std::vector<int32_t> nestedValues;
    checks["Cases"] = [&](IntermediateNodeCodeGenAction& g, IntermediateNode* f) {
        IntermediateNode* outer = Find(f, IN_SWITCH_STATEMENT);
        ASSERT_NE(outer, nullptr);
        // The body is the switch's last child; the nested switch's cases stay out.
        IntermediateNode* body = outer->FirstChild();
        while (body->Next())
            body = body->Next();
        // The lists are appended to in source order and a duplicate still gets its entry, hence 1,
        // 2, 1 for the outer switch.
        CheckSwitchCases(g, body, values, enumerators, defaultSeen);
        // The search starts at the body because Find considers its start node too; from the outer
        // switch it would return that switch again.
        IntermediateNode* inner = Find(body, IN_SWITCH_STATEMENT);
        ASSERT_NE(inner, nullptr);
        IntermediateNode* innerBody = inner->FirstChild();
        while (innerBody->Next())
            innerBody = innerBody->Next();
        bool innerDefault = false;
        std::vector<IntermediateNode*> innerEnumerators;
        // The inner switch gets fresh outputs. Its cases 1 and 2 repeat values of the outer
        // switch, but duplicates count within one switch only, so this call reports nothing and
        // its default flag is separate.
        CheckSwitchCases(g, innerBody, nestedValues, innerEnumerators, innerDefault);
    };
    Compile(std::string(kGlobals) +
            "void Cases(void) {\n switch (g) {\n case 1: h = 1; break;\n"
            " case 2: switch (h) { case 1: g = 0; break; case 2: g = 1; break; } break;\n"
            " case 1: h = 2; break;\n default: break;\n default: break;\n }\n}\n");
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 1}));
    // One entry per case, kept in step with values. The labels are plain numbers, so each entry is
    // null.
    EXPECT_EQ(enumerators, (std::vector<IntermediateNode*>{nullptr, nullptr, nullptr}));
    EXPECT_TRUE(defaultSeen);
    EXPECT_EQ(nestedValues, (std::vector<int32_t>{1, 2}));
    size_t count223 = 0;
    // Restarting one character past each hit counts all occurrences. One is expected: the repeated
    // case 1 of the outer switch.
    for (size_t at = console.find("[223]"); at != std::string::npos; at = console.find("[223]", at + 1))
        ++count223;
    EXPECT_EQ(count223, 1u) << console;
    EXPECT_NE(console.find("line 14: case with value '1' found multiple times"), std::string::npos)
        << console;
    EXPECT_NE(console.find("[220]"), std::string::npos) << console;
    EXPECT_NE(console.find("line 16: multiple default statements found in switch"), std::string::npos)
        << console;
}

} // namespace

namespace {

// Register-bound symbols also stand in the symbol kinds with an offset, which hand-built trees show.
TEST(Tree_Queries_Kinds, EverySymbolKindReferencesItsSymbolAndItsEventRegister) {
    Symbol inErta("timer", 0);
    inErta.m_isRegister = 1;
    inErta.m_location = 9;
    Symbol other("other", 0);
    for (int32_t kind : {IN_SYMBOL, IN_SYMBOL_WITH_OFFSET, IN_SYMBOL_WITH_OFFSET_ARRAY_REF,
                         IN_SYMBOL_WITH_OFFSET_STRUCT_REF}) {
        SCOPED_TRACE(kind);
        IntermediateNode leaf(kind);
        leaf.symbol = &inErta;
        IntermediateNode sum(IN_ADD_OP);
        sum.AddChild(&leaf);
        EXPECT_TRUE(References(&sum, &inErta));
        EXPECT_FALSE(References(&sum, &other));
        EXPECT_TRUE(UsesErtA(&sum));
        EXPECT_FALSE(UsesErtB(&sum));
        // Both nodes live on the stack, and sum, declared later, is destroyed first. Detaching the
        // leaf means no parent is destroyed while it still holds a node it does not own.
        sum.RemoveChild(0);
    }
    // The same register symbol hangs on a node of another kind: the queries go by the kind first
    // and ignore a symbol pointer that a constant happens to carry.
    IntermediateNode constant(IN_CONST);
    constant.symbol = &inErta;
    EXPECT_FALSE(References(&constant, &inErta)) << "a constant is no reference";
    EXPECT_FALSE(UsesErtA(&constant));
    inErta.m_name = nullptr;
    other.m_name = nullptr;
}

} // namespace

namespace {

TEST(Tree_Queries_Kinds, CallsByTheirCalleeAndTheRarerKinds) {
    struct Row {
        const char* name;
        int32_t kind;
        int32_t rawType;
        bool withArgument;
        // CallsFunction, CallsThreadOrFragment, ...WithArguments, UsesCoherentAccess, HasInlineAssembly,
        // UsesMdu
        std::vector<bool> want;
    };
    // For a call node the raw type tells the callee apart: a C return type, a thread or fragment,
    // or the number of an intrinsic. The unflagged intrinsics 33, 46 and 116 show that an
    // intrinsic alone sets none of these answers, and 46 that the coherent accesses end at 45. The
    // thread has no argument and the fragment has one, which alone moves the third column.
    const Row rows[] = {
        {"a C function", IN_FUNCTION_CALL, RT_S24, false, {true, false, false, false, false, false}},
        {"a void C function", IN_FUNCTION_CALL, RT_VOID, false, {true, false, false, false, false, false}},
        {"a thread", IN_FUNCTION_CALL, RT_ETPU_THREAD, false, {false, true, false, false, false, false}},
        {"a fragment with an argument",
         IN_FUNCTION_CALL,
         RT_ETPU_FRAGMENT,
         true,
         {false, true, true, false, false, false}},
        {"intrinsic 33", IN_FUNCTION_CALL, 33, false, {false, false, false, false, false, false}},
        {"coherent read 42", IN_FUNCTION_CALL, 42, false, {false, false, false, true, false, false}},
        {"coherent write 45", IN_FUNCTION_CALL, 45, false, {false, false, false, true, false, false}},
        {"intrinsic 46", IN_FUNCTION_CALL, 46, false, {false, false, false, false, false, false}},
        {"a MAC intrinsic 100", IN_FUNCTION_CALL, 100, false, {false, false, false, false, false, true}},
        {"a fractional multiply 65", IN_FUNCTION_CALL, 65, false, {false, false, false, false, false, true}},
        {"intrinsic 116", IN_FUNCTION_CALL, 116, false, {false, false, false, false, false, false}},
        {"an assembly group", IN_INLINE_ASM_GROUP, 0, false, {false, false, false, false, true, false}},
        {"an assembly line", IN_INLINE_ASM_LINE, 0, false, {false, false, false, false, true, false}},
        {"a modulo assignment", IN_ASSIGN_MOD, 0, false, {false, false, false, false, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IntermediateNode argument(IN_CONST);
        IntermediateNode node(row.kind);
        node.rawType = static_cast<int16_t>(row.rawType);
        if (row.withArgument)
            node.AddChild(&argument);
        // The queries are asked of the parent, so they have to descend to find the node. Argument,
        // node and statement are declared from the inside out, so parents are destroyed before
        // their children.
        IntermediateNode statement(IN_STATEMENT);
        statement.AddChild(&node);
        EXPECT_EQ(
            (std::vector<bool>{CallsFunction(&statement), CallsThreadOrFragment(&statement),
                               CallsThreadOrFragmentWithArguments(&statement), UsesCoherentAccess(&statement),
                               HasInlineAssembly(&statement), UsesMdu(&statement)}),
            row.want);
        // The links are undone from the top down, before the stack nodes go out of scope.
        statement.RemoveChild(0);
        if (row.withArgument)
            node.RemoveChild(0);
    }
}

TEST(Tree_Queries_Kinds, AConstantTableIsReadWhenItsArrayIsIndexedDirectly) {
    SymbolType table(KIND_CONSTANT_TABLE), plain(KIND_SINT24);
    SymbolType tables(KIND_ARRAY), plains(KIND_ARRAY);
    tables.m_baseType = &table;
    plains.m_baseType = &plain;
    // A typedef standing for the array of constant tables: the query has to look through it to the
    // array and then to the element type, so alias is expected to answer like constants.
    SymbolType named(KIND_TYPEDEF);
    named.m_baseType = &tables;
    Symbol constants("k", 0), values("v", 0), alias("n", 0);
    constants.m_type = &tables;
    values.m_type = &plains;
    alias.m_type = &named;
    // values differs from constants only in its element type, so being an indexed array is not
    // enough for a yes.
    for (auto [symbol, want] :
         {std::pair{&constants, true}, std::pair{&values, false}, std::pair{&alias, true}}) {
        IntermediateNode base(IN_SYMBOL), index(IN_CONST), reference(IN_ARRAY_REF);
        base.symbol = symbol;
        // The order matters: the array is the first child and its index the second.
        reference.AddChild(&base);
        reference.AddChild(&index);
        EXPECT_EQ(ReadsConstantTable(&reference), want) << symbol->m_name;
        // The later child goes first, so that position 0 still names the array in the next call.
        reference.RemoveChild(1);
        reference.RemoveChild(0);
    }
}

} // namespace
