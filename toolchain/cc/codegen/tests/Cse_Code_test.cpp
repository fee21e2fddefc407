// Common-subexpression temporaries: scores of hand-built candidates, and the marks the search leaves on
// the statements of real C functions parsed in process.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Cse_Code.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

TEST(CseScore, RegisterOperandsAloneAreNeverWorthATemporary) {
    Symbol r1("r1", 0), r2("r2", 0), m("m", 0);
    r1.m_isRegister = r2.m_isRegister = 1;
    auto leaf = [](Symbol* s) {
        auto* n = new IntermediateNode(IN_SYMBOL);
        n->symbol = s;
        return n;
    };
    auto constant = [](int32_t v) {
        auto* n = new IntermediateNode(IN_CONST);
        n->value = v;
        return n;
    };
    uint8_t on[256] = {};
    on[0x21] = on[0x22] = on[0x23] = 1;
    struct Case {
        const char* name;
        std::vector<IntermediateNode*> operands;
        bool candidate;
        double score;
    };
    const Case cases[] = {
        {"two registers", {leaf(&r1), leaf(&r2)}, false, 0},
        {"two registers and memory", {leaf(&r1), leaf(&r2), leaf(&m)}, true, 2},
        {"memory and memory", {leaf(&m), leaf(&m)}, true, 2},
        {"memory and the constant 1", {leaf(&m), constant(1)}, false, 1},
        {"memory and a constant", {leaf(&m), constant(5)}, true, 1.75},
    };
    for (const Case& c : cases) {
        IntermediateNode add(IN_ADD_OP);
        for (IntermediateNode* o : c.operands)
            add.AddChild(o);
        codegen::Cse_Candidate found;
        EXPECT_EQ(codegen::ScoreCseCandidate(on, &add, false, found), c.candidate) << c.name;
        EXPECT_DOUBLE_EQ(found.score, c.score) << c.name;
        EXPECT_TRUE(found.isExpr) << c.name;
        uint8_t off[256] = {};
        EXPECT_FALSE(codegen::ScoreCseCandidate(off, &add, false, found)) << c.name;
    }
}

// Runs the search on every statement of each function's body (in place of generating it) and lists the
// marks it left.
class Cse_Marks : public Cc_Folder_Test {
protected:
    class Function_Search : public codegen::Node_Code {
    public:
        explicit Function_Search(Cse_Marks& test) : m_test(test) {}
        bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
            m_test.generator->Allocator().Reset();
            g.nonVolatileTemporaryLive = 0;
            for (IntermediateNode* body = node->FirstChild(); body; body = body->Next())
                if (body->kind == IN_COMPOUND_STATEMENT)
                    for (IntermediateNode* s = body->FirstChild(); s; s = s->Next())
                        if (s->kind == IN_STATEMENT)
                            m_test.cse->CacheCommonSubexpression(g, s);
            Describe(node);
            return false;
        }
        bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }

    private:
        static std::string Name(const Symbol* s) { return s && s->m_name ? s->m_name + 12 : "?"; }
        void Describe(const IntermediateNode* n) {
            const Cc_Code_Fields& code = std::as_const(*n).Code();
            std::string marks;
            if (code.cacheStore)
                marks += " store" + Name(code.cacheStore);
            if (code.cacheUse)
                marks += " use" + Name(code.cacheUse);
            for (int32_t i = 0; i < code.releaseAfterCount; ++i)
                marks += " releaseAfter" + Name(code.releaseAfter[i]);
            for (int32_t i = 0; i < code.releaseOnEntryCount; ++i)
                marks += " releaseBefore" + Name(code.releaseOnEntry[i]);
            if (!marks.empty())
                m_test.marks.push_back("line " + std::to_string(n->line) + " " +
                                       IntermediateNode::KindName(n->kind) + marks);
            for (const IntermediateNode* c = n->FirstChild(); c; c = c->Next())
                Describe(c);
        }
        Cse_Marks& m_test;
    };

    std::vector<std::string> Marks(const std::string& body, std::vector<std::string> options = {}) {
        Write("unit.c", "int a, b, c, d, x, y, z, n, i;\nint arr[4];\nint *p, *q;\n"
                        "void f(void)\n{\n" +
                            body + "}\n");
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        cse = std::make_unique<codegen::Cse_Code>();
        console.clear();
        marks.clear();
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        generator->SetVisitorSetup(
            [this](IntermediateNodeCodeGenAction& v) { v.SetKindCode(IN_FUNCTION, &search); });
        const std::string path = m_dir + "unit.c";
        const std::string out = "-out=" + m_dir + "unit.eao";
        std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
        for (const std::string& o : options)
            argv.push_back(o.c_str());
        Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
        return marks;
    }

    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::unique_ptr<codegen::Cse_Code> cse;
    Function_Search search{*this};
    std::string console;
    std::vector<std::string> marks;
};

using Seq = std::vector<std::string>;

TEST_F(Cse_Marks, ARepeatedProductIsComputedOnceAndReadLater) {
    // lines 6 and 7
    const Seq got = Marks("    x = a * b + c;\n    y = a * b + d;\n");
    EXPECT_EQ(got, (Seq{"line 6 mul_op (*) store0000", "line 7 mul_op (*) use0000 releaseAfter0000"}))
        << console;
    EXPECT_EQ(cse->Temporaries(), 1);
}

TEST_F(Cse_Marks, WhatCouldChangeTheValueEndsTheReuse) {
    struct Case {
        const char* name;
        const char* body;
        Seq want;
    };
    const Case cases[] = {
        {"an assignment to an operand", "    x = a * b + c;\n    a = 1;\n    y = a * b + d;\n", {}},
        {"a label", "    x = a * b + c;\nagain:\n    y = a * b + d;\n", {}},
        {"a store through a pointer", "    x = *p + a;\n    *q = 1;\n    y = *p + a;\n", {}},
        {"a store to an element", "    x = a * b + c;\n    arr[i] = 1;\n    y = a * b + d;\n", {}},
        // the store comes after two uses: they share the temporary, released at the second
        {"after two occurrences",
         "    x = a * b;\n    y = a * b;\n    arr[i] = 1;\n    z = a * b;\n",
         {"line 6 mul_op (*) store0000", "line 7 mul_op (*) use0000 releaseAfter0000"}},
        // one occurrence found: four statements are searched, not five
        {"beyond the statement bound",
         "    x = a * b + c;\n    z = 1;\n    z = 2;\n    z = 3;\n    y = a * b + d;\n",
         {}},
        {"within the statement bound",
         "    x = a * b + c;\n    z = 1;\n    z = 2;\n    y = a * b + d;\n",
         {"line 6 mul_op (*) store0000", "line 9 mul_op (*) use0000 releaseAfter0000"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Marks(c.body), c.want) << c.name << "\n" << console;
}

TEST_F(Cse_Marks, ALoopIsOneStepOfTheWalk) {
    // Nothing in the loop changes a or b: read inside, released after the whole loop, so that no later
    // iteration finds the register given away.
    Seq got = Marks(
        "    x = a * b + c;\n    while (n)\n    {\n        y = a * b + d;\n        n = n - 1;\n    }\n");
    EXPECT_EQ(got, (Seq{"line 6 mul_op (*) store0000", "line 7 while_loop_statement releaseAfter0000",
                        "line 9 mul_op (*) use0000"}))
        << console;
    // The same with a loop counter of the function's own.
    got = Marks("    int n2 = n;\n    x = a + b + c;\n    while (n2)\n    {\n        y = a + b + d;\n"
                "        n2 = n2 - 1;\n    }\n");
    EXPECT_EQ(got, (Seq{"line 7 add_op (+) store0000", "line 8 while_loop_statement releaseAfter0000",
                        "line 10 add_op (+) use0000"}))
        << console;
    // A store to b after the use in the body: a second iteration would read a stale value.
    got = Marks("    x = a * b + c;\n    while (n)\n    {\n        y = a * b + d;\n        b = y;\n    }\n");
    EXPECT_EQ(got, Seq{}) << console;
}

TEST_F(Cse_Marks, BranchesReadTheTemporaryAndReleaseItAfterTheIf) {
    const Seq got =
        Marks("    x = a * b + c;\n    if (n)\n        y = a * b;\n    else\n        z = a * b;\n");
    EXPECT_EQ(got, (Seq{"line 6 mul_op (*) store0000", "line 7 if_else_statement releaseAfter0000",
                        "line 8 mul_op (*) use0000", "line 10 mul_op (*) use0000"}))
        << console;
    // A branch that changes an operand: nothing is shared across the if.
    EXPECT_EQ(Marks("    x = a * b + c;\n    if (n)\n        a = 1;\n    y = a * b;\n"), Seq{}) << console;
}

TEST_F(Cse_Marks, EachKindHasItsOwnSwitch) {
    struct Case {
        const char* body;
        const char* disable;
        const char* first; // the first mark when enabled
    };
    const Case cases[] = {
        {"    x = a * b + c;\n    y = a * b + d;\n", "-optDis=0x21", "line 6 mul_op (*) store0000"},
        {"    x = arr[i];\n    y = arr[i];\n", "-optDis=0x22", "line 6 array_ref_op ([]) store0000"},
        // a store to y might reach what p points at: the two reads share one statement
        {"    x = *p + *p;\n", "-optDis=0x23", "line 6 unary-indirection (*) store0000"},
    };
    for (const Case& c : cases) {
        const Seq on = Marks(c.body);
        ASSERT_FALSE(on.empty()) << c.body << console;
        EXPECT_EQ(on.front(), c.first) << c.body;
        EXPECT_EQ(Marks(c.body, {c.disable}), Seq{}) << c.body;
    }
}

TEST_F(Cse_Marks, OptionsTurnTheKindsOff) {
    const char* body = "    x = a * b + c;\n    y = a * b + d;\n";
    EXPECT_EQ(Marks(body, {"-optDis=0x20"}), Seq{});
    EXPECT_EQ(Marks(body, {"-optDis=0x21"}), Seq{});
    EXPECT_EQ(Marks(body, {"-verb=9"}).size(), 2u);
    EXPECT_NE(console.find("dup_cnt = 2, isExpr=1,isAddr=0,isLoad=0, score = 2.000000"), std::string::npos)
        << console;
}

} // namespace

namespace {

// A temporary whose register came from the temporary order blocks the next probe only while it lives:
// once its statement releases it, every later function gets its own temporary again.
class Cse_Unit : public Cc_Folder_Test {
protected:
    // The "dup_cnt" lines of a compile at verbosity 9.
    size_t Candidates(const std::string& unit) {
        Write("unit.c", unit);
        ParseHelper helper;
        Cc_Code_Generator generator(helper);
        console.clear();
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        helper.SetCodeGenerator(&generator);
        const std::string path = m_dir + "unit.c";
        const std::string out = "-out=" + m_dir + "unit.eao";
        const char* argv[] = {"ZELT_cc", path.c_str(), out.c_str(), "-verb=9"};
        EXPECT_EQ(Cc_Driver::Main(helper, 4, argv), 0) << console;
        size_t found = 0;
        for (size_t at = console.find("dup_cnt = "); at != std::string::npos;
             at = console.find("dup_cnt = ", at + 1))
            ++found;
        return found;
    }
    std::string console;
};

TEST_F(Cse_Unit, EachFunctionGetsItsTemporaryAfterAnEarlierOneWasReleased) {
    std::string unit = "int ga; int gb; int gc;\n";
    for (int i = 0; i < 3; ++i)
        unit += "int f" + std::to_string(i) +
                "(int c, int d) { int x; int y; x = ga + gb + c; y = ga + gb + d; return x + y; }\n";
    EXPECT_EQ(Candidates(unit), 3u) << console;
}

// With the register-variable order taken by the parameters the temporary is probed into mach, which the
// multiply-divide unit writes: nothing under such an operation is cached, and one after it ends the reuse.
TEST_F(Cse_Unit, AMachTemporaryStaysClearOfTheMultiplyDivideUnit) {
    const struct {
        const char* body;
        size_t candidates;
    } rows[] = {
        {"x = (ga + gb) + c; y = (ga + gb) + d;", 1},
        {"x = (ga + gb) * c; y = (ga + gb) * d;", 0},
        {"x = ga + gb + c; y = ga + gb + d + c;", 1},
        {"x = ga + gb + c; y = c * d; x = ga + gb + d;", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Candidates(std::string("int ga; int gb;\nint f(int c, int d) { int x; int y; ") + row.body +
                             " return x + y; }\n"),
                  row.candidates)
            << row.body << "\n"
            << console;
}

} // namespace
