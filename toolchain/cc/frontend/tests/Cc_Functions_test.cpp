// Function definitions, parameters and blocks: the definition's symbol and checks, the block tree
// with its parameters, locals and statics, the function node, the return checks, eTPU functions
// with their channel frames and threads, and the function state after a failed definition.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

using namespace cc;

namespace {

// Follows m_next and joins the names with commas in list order, so parameters a then b give "a,b".
// An empty list gives "", and a symbol without a name shows as "?", which keeps its place in the
// expected text visible.
std::string Names(Symbol* list) {
    std::string out;
    for (Symbol* s = list; s; s = s->m_next)
        out += std::string(out.empty() ? "" : ",") + (s->m_name ? s->m_name : "?");
    return out;
}

// "name(p:a,b l:x s:z){child}{child}", children in order.
std::string DescribeBlock(const ScopeBlock* b) {
    // A null block becomes plain text, so a test that got no block fails with a readable
    // comparison. The recursion below stops before a null child, so this answer comes from the
    // outermost call alone.
    if (!b)
        return "<none>";
    // The label may be null, and building a std::string from a null pointer is undefined, hence
    // the empty fallback.
    std::string out = b->m_labelText ? b->m_labelText.get() : "";
    // The three groups are written even when empty, so a block that declares nothing reads "(p: l:
    // s:)" after its label, and a symbol filed under the wrong group changes the text.
    for (const std::string& part :
         {std::string("(p:"), Names(b->m_parameters), std::string(" l:"), Names(b->m_locals),
          std::string(" s:"), Names(b->m_statics), std::string(")")})
        out.append(part);
    // Children are written depth first, each inside its own braces, which tells nesting from
    // sequence: C inside B gives "{B{C}}", while C after B gives "{B}{C}".
    for (const ScopeBlock* c = b->m_firstChild; c; c = c->m_nextSibling) {
        out.push_back('{');
        out.append(DescribeBlock(c));
        out.push_back('}');
    }
    return out;
}

// Returns the head of the file's block list, or null when the run has no file or no function
// block. Tests that use it arrange for the function they check to be the first one with a block.
ScopeBlock* FirstFunctionBlock(const Cc_Compiled& run) {
    return run.File() ? run.File()->m_functionBlocks : nullptr;
}

// One source with its complete expected output: severity and number, "@", the source line, then
// the text. An empty list demands a compile without messages.
struct Message_Case {
    const char* source;
    std::vector<std::string> messages;
};

// Runs one-line and two-line definitions through the whole front end and compares everything
// reported, so a case also fails on an extra message.
TEST(Cc_Functions, DefinitionMessages) {
    const Message_Case cases[] = {
        {"void f(void) {}", {}},
        {"f() {}",
         {"W340@1 function defined with no return type, using K&R default of \"int\"",
          "W522@1 control leaving non-void function reached without return"}},
        // No statement returns yet, so every non-void function warns.
        {"int f(void)\n{\n}\n", {"W522@3 control leaving non-void function reached without return"}},
        {"int32 f(void) {\n}",
         {"W522@2 control leaving non-void function reached without return",
          "W521@2 returning data types of size 4 bytes or larger is inefficient"}},
        {"_eTPU_fragment g(void) {}", {}},
        {"_eTPU_thread t(_eTPU_matches_enabled) {}", {}},
        {"_eTPU_thread t(_eTPU_matches_disabled, _eTPU_preload_high) {}", {}},
        // The orders of a thread's parameters.
        {"_eTPU_thread t(_eTPU_preload_low, _eTPU_matches_enabled) {}",
         {"E981@1 eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type "
          "parameter, or _eTPU_matches_disabled/_eTPU_matches_enabled and "
          "_eTPU_preload_low/_eTPU_preload_high "
          "parameters"}},
        {"_eTPU_thread t(const _eTPU_matches_enabled) {}",
         {"E981@1 eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type "
          "parameter, or _eTPU_matches_disabled/_eTPU_matches_enabled and "
          "_eTPU_preload_low/_eTPU_preload_high "
          "parameters"}},
        {"_eTPU_thread t(void) {}",
         {"E981@1 eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type "
          "parameter, or _eTPU_matches_disabled/_eTPU_matches_enabled and "
          "_eTPU_preload_low/_eTPU_preload_high "
          "parameters"}},
        {"void f(int a, int a) {}", {"E300@1 parameter of name 'a' already declared"}},
        {"extern void f(void) {}", {"E331@1 invalid storage class for return value"}},
        {"void f(const int a);\nvoid f(int a) {}",
         {"E332@2 previous declaration of function f does not match this definition"}},
        {"void f(void) {}\nvoid f(void) {}",
         {"E300@2 found another symbol with name 'f' in the global scope",
          "E250@2 function scoping is wrong"}},
        {"int x;\nint x(void) {}",
         {"E300@2 conflicting definitions of 'x' found, previous type '<int24>', now 'function with "
          "parameter(s) of type <void> and return type <int24>'",
          "E330@2 bad function declarator", "E250@2 function scoping is wrong"}},
        // The block rules of declarations inside a function.
        {"int g;\nvoid f(void) { int g; }",
         {"W310@2 another identifier with the name 'g' and matching name space has been found in an outer "
          "scope, and is thus now hidden"}},
        {"struct s;\nvoid f(void) {\n struct s v;\n}", {"E301@3 unknown storage size for 'v'"}},
    };
    // Each row is compiled on its own, so "f" or "x" in one row cannot clash with the same name in
    // another. The joined text makes the order of messages count too: the clash of x must give
    // 300, 330 and 250 in that sequence.
    for (const Message_Case& c : cases) {
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << c.source << "\n" << run.console;
    }
}

// Compiles one function with nested and sibling blocks between two globals, then checks the same
// definition from three sides: the scope blocks, the symbol, and the queued node with its tree.
TEST(Cc_Functions, BlockTreeAndFunctionNode) {
    const Cc_Compiled run = CompileText("int g;\n"
                                        "void f(int a, int b[4])\n"
                                        "{\n"
                                        "    int x;\n"
                                        "    {\n"
                                        "        int y;\n"
                                        "        { static int z; }\n"
                                        "    }\n"
                                        "    { int w; }\n"
                                        "}\n"
                                        "int h;\n");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    ScopeBlock* block = FirstFunctionBlock(run);
    // The numbers in the labels follow the order in which blocks open: the body is 0, the block of
    // y is 1, the one inside it 2, and the block of w, opened after both have closed, 3.
    // Parameters share block 0 with the body's outermost local x, and the static z goes to the s
    // group instead of l.
    EXPECT_EQ(DescribeBlock(block), "_f_OV613E_SCOPEBLOCK_0_(p:a,b l:x s:)"
                                    "{_f_OV613E_SCOPEBLOCK_1_(p: l:y s:){_f_OV613E_SCOPEBLOCK_2_(p: l: s:z)}}"
                                    "{_f_OV613E_SCOPEBLOCK_3_(p: l:w s:)}");
    ASSERT_NE(block, nullptr);
    Symbol* f = run.Global("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(block->m_functionSymbol, f);
    EXPECT_EQ(f->m_location, 0);
    EXPECT_EQ(f->m_declarationOnly, 0);
    // The flag is 1 although the source has no static keyword on f.
    EXPECT_EQ(f->m_isStatic, 1);
    // An array parameter is a 3-byte pointer.
    Symbol* b = block->FindParameter("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_type->m_kind, KIND_POINTER);
    EXPECT_EQ(b->m_type->m_size, 3);
    // Nothing of the body reaches file level.
    EXPECT_EQ(run.Global("x"), nullptr);
    EXPECT_EQ(run.Global("z"), nullptr);
    // h comes after the body, so finding it at file level shows that the closing brace brought the
    // scope back out. The two null checks below confirm that neither a block nor a function is
    // still current.
    ASSERT_NE(run.Global("h"), nullptr);
    EXPECT_EQ(run.helper->lookup.currentScope, nullptr);
    EXPECT_EQ(run.helper->declaring.currentFunction, nullptr);

    // The function node: kind, value type, symbol, block and body.
    const auto& queue = run.helper->FileScopeQueue();
    // The variables g and h queue nothing; the single entry is the function.
    ASSERT_EQ(queue.size(), 1u);
    IntermediateNode* node = queue[0];
    EXPECT_EQ(node->kind, IN_FUNCTION);
    EXPECT_EQ(node->rawType, RT_VOID);
    EXPECT_EQ(node->symbol, f);
    EXPECT_EQ(node->Scope(), block);
    EXPECT_EQ(node->ETpuClass(), nullptr);
    EXPECT_EQ(node->line, 2);
    EXPECT_STREQ(node->SourceText(), "void f(int a, int b[4])");
    ASSERT_NE(node->FirstChild(), nullptr);
    // Node and body share the one outermost block. The body keeps the line of its opening brace,
    // 3, separately, because its ordinary line in the dump below is that of the closing brace, 10.
    EXPECT_EQ(node->FirstChild()->Scope(), block);
    EXPECT_EQ(node->FirstChild()->OpeningLine(), 3);
    // A statement that wraps a block has the line where the block opens, while the compound
    // statement under it has the line where it closes: 5 and 8 for the block of y. The
    // declarations of x, y, z and w have no initializers and leave no nodes of their own.
    EXPECT_EQ(DumpTree(node),
              "function (raw type 23 [void], line 2) : \"void f(int a, int b[4])\"\n"
              " compound_statement (raw type 0 [_Bool], line 10) : \"}\"\n"
              "  statement (raw type 0 [_Bool], line 5) : \"    }\"\n"
              "   compound_statement (raw type 0 [_Bool], line 8) : \"    }\"\n"
              "    statement (raw type 0 [_Bool], line 7) : \"        { static int z; }\"\n"
              "     compound_statement (raw type 0 [_Bool], line 7) : \"        { static int z; "
              "}\"\n"
              "  statement (raw type 0 [_Bool], line 9) : \"    { int w; }\"\n"
              "   compound_statement (raw type 0 [_Bool], line 9) : \"    { int w; }\"\n");
}

// The callback runs once per declaration and records the depth at that moment. The six entries
// belong to a, b, c, d, e and g; the definition of f adds none. The fall from 3 to 1 at e shows
// that both inner blocks were closed.
TEST(Cc_Functions, ScopeDepthFollowsTheBlocks) {
    std::vector<int32_t> depths;
    const Cc_Compiled run =
        CompileText("int a;\nvoid f(void) { int b; { int c; { int d; } } int e; }\nint g;", {},
                    [&](ParseHelper& helper, int32_t) { depths.push_back(ScopeDepth(helper)); });
    EXPECT_TRUE(run.messages.empty()) << run.console;
    EXPECT_EQ(depths, (std::vector<int32_t>{0, 1, 2, 3, 1, 0}));
}

// Checks that the function node's raw type is derived from the declared return type. Plain int
// maps to the 24-bit value, and an enum whose sole enumerator is 0 maps to the signed 8-bit one.
TEST(Cc_Functions, ReturnValueTypes) {
    struct Case {
        const char* type;
        int32_t value;
    };
    const Case cases[] = {
        {"void", RT_VOID},
        {"_Bool", RT_BOOL},
        {"int8", RT_S8},
        {"unsigned int8", RT_U8},
        {"int16", RT_S16},
        {"unsigned int16", RT_U16},
        {"int", RT_S24},
        {"unsigned int24", RT_U24},
        {"int32", RT_S32},
        {"unsigned int32", RT_U32},
        {"fract8", RT_SFRACT8},
        {"unsigned fract8", RT_UFRACT8},
        {"fract16", RT_SFRACT16},
        {"unsigned fract16", RT_UFRACT16},
        {"fract24", RT_SFRACT24},
        {"unsigned fract24", RT_UFRACT24},
        {"int *", RT_POINTER},
        {"struct s { int a; }", RT_STRUCT_UNION},
        {"_eTPU_fragment", RT_ETPU_FRAGMENT},
        {"enum e { A }", RT_S8},
    };
    for (const Case& c : cases) {
        const std::string source = std::string(c.type) + " f(void) {}";
        const Cc_Compiled run = CompileText(source);
        const auto& queue = run.helper->FileScopeQueue();
        ASSERT_EQ(queue.size(), 1u) << source << run.console;
        EXPECT_EQ(queue[0]->rawType, c.value) << source;
        // The empty bodies make warnings such as 522 normal here. rfind with position 0 matches at
        // the start alone, so it is a prefix test: W521 and W522 pass, and any message outside the
        // W52 group fails the row.
        for (const std::string& m : run.messages)
            EXPECT_EQ(m.rfind("W52", 0), 0u) << source << ": " << m;
    }
    // fract32 stands outside the table because its return type is reported as error 1. The check
    // searches for that text instead of comparing the whole output, so accompanying messages do
    // not matter.
    const Cc_Compiled fract32 = CompileText("fract32 f(void) {}");
    EXPECT_NE(Joined(fract32.messages).find("E1@1 the return type of this function call not supported yet"),
              std::string::npos)
        << fract32.console;
}

// Hand-built statement trees.
TEST(Cc_Functions, AllPathsReturn) {
    // The cases below hold raw pointers to nodes made here, so the arena must live until the last
    // check.
    NodeArena arena;
    // Children are attached in the order given, which matters because the last statement of a
    // block decides the answer.
    auto node = [&](int32_t kind, std::vector<IntermediateNode*> children = {}) {
        IntermediateNode* n = arena.New<IntermediateNode>(kind);
        for (IntermediateNode* c : children)
            n->AddChild(c);
        return n;
    };
    auto ret = [&] { return node(IN_RETURN_STATEMENT); };
    // Wraps a node in a statement, the shape the parser gives a nested block in the dump of
    // BlockTreeAndFunctionNode.
    auto stmt = [&](IntermediateNode* c) { return node(IN_STATEMENT, {c}); };
    struct Case {
        const char* what;
        IntermediateNode* tree;
        bool result;
    };
    // An if counts only when it has both branches and both return. A loop or switch gives false
    // even with a return inside. A goto gives false as well, although ReturnWarningByLastStatement
    // expects no warning after one, so the two tests must not be made to agree on it. The first
    // row requires a null tree to be accepted.
    const Case cases[] = {
        {"nothing", nullptr, false},
        {"return", stmt(ret()), true},
        {"block ending in return", node(IN_COMPOUND_STATEMENT, {stmt(node(IN_NO_OP)), stmt(ret())}), true},
        {"empty block", node(IN_COMPOUND_STATEMENT), false},
        {"if-else, both return",
         stmt(node(IN_IF_ELSE_STATEMENT, {node(IN_CONST), node(IN_THEN_STATEMENT, {stmt(ret())}),
                                          node(IN_ELSE_STATEMENT, {stmt(ret())})})),
         true},
        {"if-else, one returns",
         stmt(node(IN_IF_ELSE_STATEMENT, {node(IN_CONST), node(IN_THEN_STATEMENT, {stmt(ret())}),
                                          node(IN_ELSE_STATEMENT, {stmt(node(IN_NO_OP))})})),
         false},
        {"if without else",
         stmt(node(IN_IF_STATEMENT, {node(IN_CONST), node(IN_THEN_STATEMENT, {stmt(ret())})})), false},
        {"loop", stmt(node(IN_WHILE_LOOP_STATEMENT, {node(IN_CONST), stmt(ret())})), false},
        {"switch", stmt(node(IN_SWITCH_STATEMENT, {node(IN_CONST), stmt(ret())})), false},
        {"goto", stmt(node(IN_GOTO_STATEMENT)), false},
        {"label then return", node(IN_STATEMENT, {node(IN_LABEL_STATEMENT), ret()}), true},
        {"nested blocks",
         node(IN_COMPOUND_STATEMENT,
              {stmt(node(IN_COMPOUND_STATEMENT, {stmt(node(IN_NO_OP)), stmt(ret())}))}),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllPathsReturn(c.tree), c.result) << c.what;
}

// The body's last statement decides warning 522; statements are pushed by hand after the body's
// declaration, as the statement steps will.
TEST(Cc_Functions, ReturnWarningByLastStatement) {
    struct Case {
        const char* what;
        // A factory instead of a finished node: the node has to come from the arena of the run's
        // own helper, which does not exist until CompileText is under way.
        std::function<IntermediateNode*(NodeArena&)> last;
        bool warns;
    };
    auto wrap = [](NodeArena& a, IntermediateNode* c) {
        IntermediateNode* s = a.New<IntermediateNode>(IN_STATEMENT);
        s->AddChild(c);
        return s;
    };
    const Case cases[] = {
        {"return", [&](NodeArena& a) { return wrap(a, a.New<IntermediateNode>(IN_RETURN_STATEMENT)); },
         false},
        {"goto", [&](NodeArena& a) { return wrap(a, a.New<IntermediateNode>(IN_GOTO_STATEMENT)); }, false},
        {"if-else returning in both",
         [&](NodeArena& a) {
             // Builds the condition first and then the two branches, the same child order as the
             // if-else trees in AllPathsReturn.
             IntermediateNode* ifElse = a.New<IntermediateNode>(IN_IF_ELSE_STATEMENT);
             ifElse->AddChild(a.New<IntermediateNode>(IN_CONST));
             for (int32_t kind : {IN_THEN_STATEMENT, IN_ELSE_STATEMENT}) {
                 IntermediateNode* branch = a.New<IntermediateNode>(kind);
                 branch->AddChild(wrap(a, a.New<IntermediateNode>(IN_RETURN_STATEMENT)));
                 ifElse->AddChild(branch);
             }
             return wrap(a, ifElse);
         },
         false},
        {"loop",
         [&](NodeArena& a) {
             // The loop's body returns, yet a warning is expected, matching the false that
             // AllPathsReturn gives for loops.
             IntermediateNode* loop = a.New<IntermediateNode>(IN_WHILE_LOOP_STATEMENT);
             loop->AddChild(wrap(a, a.New<IntermediateNode>(IN_RETURN_STATEMENT)));
             return wrap(a, loop);
         },
         true},
    };
    for (const Case& c : cases) {
        const Cc_Compiled run =
            CompileText("int f(void)\n{\n    int x;\n}\n", {}, [&](ParseHelper& helper, int32_t n) {
                if (n == 1)
                    helper.declaring.function.statements.Push(c.last(helper.Nodes()));
            });
        EXPECT_EQ(Joined(run.messages),
                  c.warns ? "W522@4 control leaving non-void function reached without return\n" : "")
            << c.what;
    }
}

// After error 2 the closes of the lists beyond the twenty levels leave the real levels alone.
TEST(Cc_Functions, NestedParameterLists) {
    // Builds a prototype with the given number of parameter lists, one inside the next, followed
    // by declarations that reveal any damage to the state.
    auto nested = [](int lists) {
        // f's list is the first; each parameter p<i> opens one more.
        std::string inner = "int x";
        // Works from the inside out, so the highest number ends up deepest: for 3 lists the result
        // is "int (*p1)(int (*p2)(int x))", which with f's own list makes three.
        for (int i = lists - 1; i >= 1; --i)
            inner = "int (*p" + std::to_string(i) + ")(" + inner + ")";
        // The parameter b follows the deep nesting, so it is lost or misplaced if the closes
        // beyond the limit take f's own level with them.
        return "void f(int a, " + inner + ", int b);\nint after;\nvoid g(int c) { int d; }\n";
    };
    // 20 is the deepest nesting accepted, 21 the first to be reported, and 23 shows that several
    // excess levels are counted back down.
    for (int lists : {20, 21, 23}) {
        const Cc_Compiled run = CompileText(nested(lists));
        const std::string expected =
            lists > 20 ? std::string("E2@1 function declaration depth has exceeded 20\n") : std::string();
        // One report per list beyond the twentieth.
        std::string all;
        // Adds one copy per excess list: none for 20, one for 21, and three for 23, where i runs
        // over 20, 21 and 22.
        for (int i = 20; i < lists; ++i)
            all += expected;
        EXPECT_EQ(Joined(run.messages), all) << lists << "\n" << run.console;
        Symbol* f = run.Global("f");
        ASSERT_NE(f, nullptr) << lists;
        int32_t params = 0;
        // The chain starts at the function type itself and holds f's own parameters: a, p1 and b.
        // Parameters of the nested lists do not count towards the three.
        for (SymbolType* p = f->m_type->m_nextParameter; p; p = p->m_nextParameter)
            ++params;
        EXPECT_EQ(params, 3) << lists;
        // At level -1 no parameter list is open. The overflow count must be back at 0 too, or the
        // closes of later lists would be taken for those of excess ones.
        EXPECT_EQ(run.helper->lookup.parameterLevel, -1) << lists;
        EXPECT_EQ(run.helper->lookup.parameterOverflow, 0) << lists;
        ASSERT_NE(run.Global("after"), nullptr) << lists;
        // f is only a prototype and has no block, so the first block is that of g, with its own
        // parameter and local in their usual groups.
        EXPECT_EQ(DescribeBlock(FirstFunctionBlock(run)), "_g_OV613E_SCOPEBLOCK_0_(p:c l:d s:)") << lists;
    }
}

// Every path out of a definition clears the function state, so later declarations land where
// they belong.
TEST(Cc_Functions, EndOfAFailedDefinitionClearsTheFunctionState) {
    // Sets up by hand the state of a definition broken off midway, then ends it. The first pass
    // stops inside a nested block and expects error 250, the second stops in the outermost block
    // and expects 251; the cleanup must be the same for both.
    for (bool nested : {true, false}) {
        Cc_Compiled run = CompileText("int before;");
        ParseHelper& helper = *run.helper;
        auto* outer = new ScopeBlock();
        helper.declaring.function.blocks.emplace_back(outer);
        auto* inner = new ScopeBlock();
        outer->AddChild(inner);
        inner->m_parent = outer;
        helper.lookup.currentScope = nested ? inner : outer;
        // Any non-null symbol serves here, since the check is that the pointer is cleared; the
        // variable "before" is simply at hand.
        helper.declaring.currentFunction = run.Global("before");
        helper.declaring.etpuFunction = true;
        helper.declaring.threadFunction = true;
        // The class lives on this loop's stack, so a selectedClass left pointing at it would
        // dangle once the pass ends.
        SymbolType cls(KIND_ETPU_CLASS);
        helper.lookup.selectedClass = &cls;
        // One leftover on each stack gives the zero counts checked below something to prove.
        helper.declaring.function.statements.Push(helper.Nodes().New<IntermediateNode>(IN_STATEMENT));
        helper.declarations.expressions.Push(helper.Nodes().New<IntermediateNode>(IN_CONST));
        std::string console;
        // The console is replaced after the compile, so the text searched below comes from ending
        // the definition and not from the source.
        helper.SetConsole([&](std::string_view t) { console.append(t); });
        EndFunctionDefinition(helper, nullptr);
        EXPECT_NE(console.find(nested ? "CC ERROR [250]" : "CC ERROR [251]"), std::string::npos) << console;
        EXPECT_EQ(helper.lookup.currentScope, nullptr);
        EXPECT_EQ(helper.declaring.currentFunction, nullptr);
        EXPECT_FALSE(helper.declaring.etpuFunction);
        EXPECT_FALSE(helper.declaring.threadFunction);
        EXPECT_EQ(helper.lookup.selectedClass, nullptr);
        EXPECT_EQ(helper.declaring.function.statements.Count(), 0u);
        EXPECT_EQ(helper.declarations.expressions.Count(), 0u);
        // The dead block is not the file's.
        EXPECT_EQ(run.File()->m_functionBlocks, nullptr);
    }
}

// A failed head leaves the next definition and the statics after it their own places.
TEST(Cc_Functions, AfterAFailedHeadTheNextFunctionIsItsOwn) {
    // Naming F in this set makes the front end treat it as an eTPU function, which shows in the
    // __STACKBASE entry among its statics.
    const auto announce = [](ParseHelper& helper) { helper.declaring.etpuFunctionNames.insert("F"); };
    // The head of x fails because x is already a variable, but its body with the local a is still
    // read. Nothing of it may turn up in F, whose definition follows directly.
    const Cc_Compiled run =
        CompileText("int x;\nint x(void) { int a; }\nvoid F(void) { static int s; }\nint y;", announce);
    ASSERT_NE(run.Global("y"), nullptr) << run.console;
    // y follows an eTPU function at file level; a nonzero flag would mean that function state had
    // leaked into it.
    EXPECT_EQ(run.Global("y")->m_isChannelRelative, 0);
    // The first block belongs to F and its label carries number 0, so the failed definition of x
    // left no block in the file and used up no number.
    ScopeBlock* block = FirstFunctionBlock(run);
    EXPECT_EQ(DescribeBlock(block), "_F_OV613E_SCOPEBLOCK_0_(p: l: s:__STACKBASE,s)") << run.console;
}

} // namespace
