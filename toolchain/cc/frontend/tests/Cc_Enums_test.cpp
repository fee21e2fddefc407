// Enumerations: values and sizes, the state-switch flavour and its limits, enumerator names against
// the names of their scope, references by tag, anonymous names and a second body of one tag.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "toolchain/cc/frontend/Cc_Enums.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

namespace {

// Compiles short C texts in memory and checks what becomes of their enums: types, sizes,
// enumerator values and the exact messages. Most tests go through Compile, which sets up the
// helper, attaches the scanner to it for the length of the parse and reads the messages from the
// collected console text at the end. The returned run keeps helper and scanner, so the types a
// test inspects stay alive with it. The block test uses CompileText with a hook to look into a
// scope during the parse, and one test calls the enum steps directly, without a parser.
Cc_Compiled Compile(const std::string& source) {
    Cc_Compiled run;
    run.helper = std::make_unique<ParseHelper>();
    std::string* console = &run.console;
    run.helper->SetConsole([console](std::string_view t) { console->append(t); });
    DeclareBuiltinSymbols(*run.helper);
    run.helper->FindOrAddTable("t.c");
    // The scanner keeps working on the helper it is given here, so the helper must exist first.
    // Both sit behind unique_ptr, so their addresses stay the same when the run is handed to the
    // caller.
    run.scanner = std::make_unique<cc::BisonHelper>(*run.helper);
    run.helper->SetPositionSource(run.scanner.get());
    EXPECT_TRUE(run.scanner->PushText(source, "t.c"));
    // The expression steps fold a unary minus over a constant into a negative constant.
    cc::Cc_Front_Semantics semantics;
    cc::Cc_Parser parser(*run.helper, *run.scanner, semantics);
    run.result = parser.Run();
    run.scanner->CloseAll();
    // Detached once the parse is over, so that later use of the returned helper does not ask a
    // closed scanner for a position.
    run.helper->SetPositionSource(nullptr);
    // Split up after CloseAll, so that anything printed while the scanner closes counts as a
    // message too.
    run.messages = MessagesOf(run.console);
    return run;
}

// An enum's enumerators as "name=value", in list order, with "*" for the state-switch flag.
std::string Enumerators(const SymbolType* e) {
    std::string out;
    // The enum's own m_nextMember starts the list and each enumerator links on through the same
    // field. A null enum gives the same empty string as an enum without enumerators, so callers
    // that care test for null first. A member that is not a KIND_LITERAL gets a leading "?", which
    // makes the comparison with a row's text fail.
    for (const SymbolType* m = e ? e->m_nextMember : nullptr; m; m = m->m_nextMember)
        out += std::string(out.empty() ? "" : " ") + (m->m_kind == KIND_LITERAL ? "" : "?") + m->m_name +
               "=" + std::to_string(m->m_literalValue) + (m->m_isStateSwitch ? "*" : "");
    return out;
}

std::string Counted(const char* keyword, int32_t count) {
    std::string source = std::string(keyword) + " S {";
    for (int32_t i = 0; i < count; ++i)
        source += (i ? ", E" : " E") + std::to_string(i);
    return source + " };";
}

struct Enum_Case {
    std::string source;
    const char* tag;
    int32_t size; // -2: no such enum in the file
    // Null leaves the list unchecked, as for the 256-state rows; an empty string demands that the
    // enum has no enumerators.
    const char* enumerators;
    // In the order they are printed, each as code, "@", source line and text. An empty list
    // demands a silent compile.
    std::vector<std::string> messages;
};

// A plain enum takes one byte when all its values fit either -128..127 or 0..255, otherwise three:
// -1 and 200 each fit a byte, but no single byte type holds both. Three is also the size for
// 2147483647, after which the count wraps to -2147483648. A state-switch enum is one byte in each
// row here, even with the refused value 300.
TEST(Cc_Enums, ValuesSizesAndMessages) {
    // A refused enumerator does not use up a value: in "A, T, B" with T taken, B gets 1. A refused
    // initializer differs by case: a state switch keeps 300 and goes on with 301, while a
    // non-constant one leaves 0 and the next enumerator continues from the one before it, 4 to 5.
    const Enum_Case cases[] = {
        {"enum E { A, B = 10, C };", "E", 1, "A=0 B=10 C=11", {}},
        {"enum E { A = -5, B, C = -130 };", "E", 3, "A=-5 B=-4 C=-130", {}},
        {"enum E { A = -128, B = 127 };", "E", 1, "A=-128 B=127", {}},
        {"enum E { A = -129, B };", "E", 3, "A=-129 B=-128", {}},
        {"enum E { A, B = 255 };", "E", 1, "A=0 B=255", {}},
        {"enum E { A = 256 };", "E", 3, "A=256", {}},
        {"enum E { A = -1, B = 200 };", "E", 3, "A=-1 B=200", {}},
        {"enum E { A = 2147483647, B };", "E", 3, "A=2147483647 B=-2147483648", {}},
        {"enum E { A = 'x' };", "E", 1, "A=120", {}},
        {"enum E { A, B, };", "E", 1, "A=0 B=1", {}},
        // Not a constant: the enumerator stays without a value and the count goes on from before it.
        {"int v;\nenum E { A = 4, B = v, C };",
         "E",
         1,
         "A=4 B=0 C=5",
         {"E1@2 only integer constant expressions supported at this time"}},
        {"_eTPU_state_switch_enum S { A, B, C };", "S", 1, "A=0* B=1* C=2*", {}},
        {"_eTPU_state_switch_enum S {\nA,\nB = 300,\nC };",
         "S",
         1,
         "A=0* B=300* C=301*",
         {"E973@3 _eTPU_state_switch_enum enumerators may not be initialized"}},
        {Counted("_eTPU_state_switch_enum", 256), "S", 1, nullptr, {}},
        {Counted("_eTPU_state_switch_enum", 257),
         "S",
         1,
         nullptr,
         {"E974@1 an _eTPU_state_switch_enum is limited to 256 enumerators; 257 have been detected"}},
        // The names of the scope: a typedef or an object collides, a tag does not.
        {"typedef int T;\nenum E { A, T, B };",
         "E",
         1,
         "A=0 B=1",
         {"E322@2 the enumerator name 'T' is already used in this scope by another symbol"}},
        {"int v;\nenum E { v };",
         "E",
         1,
         "",
         {"E322@2 the enumerator name 'v' is already used in this scope by another symbol"}},
        {"enum F { A };\nenum E { A };",
         "E",
         1,
         "",
         {"E322@2 the enumerator name 'A' is already used in this scope by another symbol"}},
        {"struct T { int a; };\nenum E { T };", "E", 1, "T=0", {}},
        // A second body for one tag, or a tag of another kind: nothing is declared.
        {"enum E { A };\nenum E { B };",
         "E",
         1,
         "A=0",
         {"E359@2 the enum tag name 'E' is already used by another tag"}},
        {"struct E { int a; };\nenum E { B };",
         "E",
         -2,
         nullptr,
         {"E359@2 the enum tag name 'E' is already used by another tag"}},
    };
    for (const Enum_Case& c : cases) {
        Cc_Compiled run = Compile(c.source);
        // Cut to 80 characters because the generated bodies with 256 and 257 enumerators would
        // flood the failure output.
        SCOPED_TRACE(c.source.substr(0, 80));
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        SymbolType* e = nullptr;
        // A tag name can belong to a type of another kind, as in the row where a struct took E
        // first, so the kind decides and not the name alone.
        for (SymbolType* t : run.Types(c.tag))
            if (t->m_kind == KIND_ENUM)
                e = t;
        // Here the absence of the enum is the expected result, and the checks below would
        // dereference null.
        if (c.size == -2) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        // A failure here leaves the whole test, so the rows after it are not run.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_size, c.size);
        if (c.enumerators) {
            EXPECT_EQ(Enumerators(e), c.enumerators);
        }
        // Every enumerator is an ordinary type of the file, and the enum's directives were written.
        for (const SymbolType* m = e->m_nextMember; m; m = m->m_nextMember)
            EXPECT_EQ(run.Type(m->m_name), m);
        const auto& written = run.helper->declaring.typeDirectivesWritten;
        EXPECT_NE(std::find(written.begin(), written.end(), e), written.end());
        // The body must be closed after errors as well, since openEnum is the state that the enum
        // steps share between them.
        EXPECT_EQ(run.helper->declaring.openEnum, nullptr);
    }
}

// The table passes null for the enumerators of its 256-state row. This test covers that limit by
// its last state: counting from E0=0, E255 must hold 255, with the flag set and no message.
TEST(Cc_Enums, StateSwitchCountsToTheLastOfItsStates) {
    Cc_Compiled run = Compile(Counted("_eTPU_state_switch_enum", 256));
    const SymbolType* last = run.Type("E255");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_literalValue, 255);
    EXPECT_TRUE(last->m_isStateSwitch);
    EXPECT_TRUE(run.messages.empty()) << run.console;
}

struct Reference_Case {
    const char* source;
    // Tested for null and nothing else; the lookup below uses the name "e" in each row.
    const char* symbol; // declared with the enum of tag E, or null when it must not be declared
    std::vector<std::string> messages;
};

// A tag reference must name an enum that is already complete and of the same flavour. Each refusal
// gives two messages, the general E354 first and then the cause: E353 for a tag that names no
// enum, E972 for the wrong flavour. No object is declared after either.
TEST(Cc_Enums, ReferencesByTag) {
    const Reference_Case cases[] = {
        {"enum E { A };\nenum E e;", "e", {}},
        {"_eTPU_state_switch_enum E { A };\n_eTPU_state_switch_enum E e;", "e", {}},
        // A forward reference: no incomplete enum is ever made.
        {"enum E e;\nenum E { A };",
         nullptr,
         {"E354@1 incomplete enum type detected, or enum tag declaration (not allowed)",
          "E353@1 enum of name 'E' is unknown in this scope"}},
        {"enum E;",
         nullptr,
         {"E354@1 incomplete enum type detected, or enum tag declaration (not allowed)",
          "E353@1 enum of name 'E' is unknown in this scope"}},
        {"enum E { A };\n_eTPU_state_switch_enum E e;",
         nullptr,
         {"E354@2 incomplete enum type detected, or enum tag declaration (not allowed)",
          "E972@2 enum of name 'E' cannot be referenced as an _eTPU_state_switch_enum"}},
        {"_eTPU_state_switch_enum E { A };\nenum E e;",
         nullptr,
         {"E354@2 incomplete enum type detected, or enum tag declaration (not allowed)",
          "E972@2 _eTPU_state_switch_enum of name 'E' cannot be referenced as an enum"}},
        {"struct E { int a; };\nenum E e;",
         nullptr,
         {"E354@2 incomplete enum type detected, or enum tag declaration (not allowed)",
          "E353@2 enum of name 'E' is unknown in this scope"}},
    };
    for (const Reference_Case& c : cases) {
        Cc_Compiled run = Compile(c.source);
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        Symbol* e = run.Global("e");
        if (!c.symbol) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->m_type, nullptr);
        EXPECT_EQ(e->m_type->m_kind, KIND_ENUM);
        EXPECT_STREQ(e->m_type->m_name, "E");
    }
}

// The declarations' own tag lookup passed enums over, so that "struct X" never met an enum tag X.
TEST(Cc_Enums, AStructReferenceTakesTheEnumTagItMeetsFirst) {
    // The struct keyword does not filter by kind here: the reference binds to the enum X without a
    // message.
    Cc_Compiled run = Compile("enum X { A };\nstruct X s;");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    Symbol* s = run.Global("s");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_type, nullptr);
    EXPECT_EQ(s->m_type->m_kind, KIND_ENUM);
    const std::vector<SymbolType*> tags = run.Types("X");
    // Exactly one type of that name shows that the reference did not create an incomplete struct X
    // next to the enum.
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags.front(), s->m_type);
}

TEST(Cc_Enums, AnonymousEnumsContinueTheNumberingOfAnonymousBodies) {
    // Structs, unions and enums draw from one counter in source order, so the struct takes 0, the
    // first enum 1, the union 2 and the second enum 3. The enumerators have different names
    // because both land in the file scope, where a second A would be refused.
    Cc_Compiled run = Compile("struct { int a; } s;\nenum { A } e;\nunion { int b; } u;\nenum { B } f;");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    ASSERT_NE(run.Global("e"), nullptr);
    ASSERT_NE(run.Global("f"), nullptr);
    EXPECT_STREQ(run.Global("e")->m_type->m_name, "_OV_ANONYMOUS_ENUM_1");
    EXPECT_STREQ(run.Global("f")->m_type->m_name, "_OV_ANONYMOUS_ENUM_3");
    EXPECT_STREQ(run.Global("u")->m_type->m_name, "OV_ANONYMOUS_UNION_2");
    EXPECT_EQ(Enumerators(run.Global("f")->m_type), "B=0");
}

TEST(Cc_Enums, AnEmptyListFitsOneByte) {
    // The grammar wants one enumerator at least; the steps do not.
    ParseHelper helper;
    // The two errors provoked at the end would otherwise reach the test's output; they are counted
    // through helper.messages.
    helper.SetConsole([](std::string_view) {});
    helper.FindOrAddTable("t.c");
    ParseNode* start = helper.Nodes().New<ParseNode>(ParsePosition{nullptr, 1}, PN_begin_enumerator_list);
    start->AddChild(helper.Nodes().New<ParseNode>(ParsePosition{nullptr, 1}, "E", PN_IDENTIFIER));
    cc::BeginEnum(helper, start, false);
    SymbolType* e = helper.declaring.openEnum;
    ASSERT_NE(e, nullptr);
    // The size stays -1 while the body is open; CompleteEnum sets the real one.
    EXPECT_EQ(e->m_size, -1);
    // The enum to finish comes from openEnum, so a null node is enough here.
    cc::CompleteEnum(helper, nullptr);
    EXPECT_EQ(e->m_size, 1);
    EXPECT_EQ(helper.declaring.openEnum, nullptr);
    // Bad nodes are reported and declare nothing.
    cc::DeclareEnumerator(helper, start);
    cc::BeginEnum(helper, nullptr, false);
    // One error for each of the two bad calls, which also shows that beginning and completing the
    // empty enum reported nothing.
    EXPECT_EQ(helper.messages.errors, 2u);
    EXPECT_EQ(helper.declaring.openEnum, nullptr);
}

} // namespace

namespace {

struct Block_Case {
    const char* source;
    const char* enumerators; // of the enum E in the block, as the hook saw it
    std::vector<std::string> messages;
};

// A name of an outer scope is hidden with warning W310 and the enumerator is declared. A name of
// the same block is refused with E322 and skipped without using up a value, so in "v, w" with v
// taken, w becomes 0.
TEST(Cc_Enums, InsideAFunctionTheBlockHoldsTheEnumAndOuterNamesAreHidden) {
    const Block_Case cases[] = {
        {"typedef int T;\nvoid f(void)\n{\nenum E { T, U };\n}",
         "T=0 U=1",
         {"W310@4 another identifier with the name 'T' and matching name space has been found in an outer "
          "scope, "
          "and is thus now hidden"}},
        {"int g;\nvoid f(void)\n{\nenum E { g };\n}",
         "g=0",
         {"W310@4 another identifier with the name 'g' and matching name space has been found in an outer "
          "scope, "
          "and is thus now hidden"}},
        {"enum E { A };\nvoid f(void)\n{\nenum E { B };\n}",
         "B=0",
         {"W310@4 another identifier with the name 'E' and matching name space has been found in an outer "
          "scope, "
          "and is thus now hidden"}},
        {"void f(void)\n{\nint v;\nenum E { v, w };\n}",
         "w=0",
         {"E322@4 the enumerator name 'v' is already used in this scope by another symbol"}},
        {"void f(void)\n{\nenum E { A };\n{\nenum E { B };\n}\n}",
         "A=0",
         {"W310@5 another identifier with the name 'E' and matching name space has been found in an outer "
          "scope, "
          "and is thus now hidden"}},
    };
    for (const Block_Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string seen;
        // Filled together with seen, so it holds one pointer at most. Pointers are kept because
        // the directive check compares identity, not names.
        std::vector<const SymbolType*> inBlocks;
        Cc_Compiled run = CompileText(c.source, {}, [&](ParseHelper& helper, int32_t) {
            ScopeBlock* scope = helper.lookup.currentScope;
            // A null current scope gives an empty walk. The first enum with a non-empty list is
            // kept and later ones are ignored, which is why the nested row expects the outer "A=0"
            // and not the inner B.
            for (SymbolType* t = scope ? scope->m_types : nullptr; t; t = t->m_nextType)
                if (t->m_kind == KIND_ENUM && seen.empty()) {
                    seen = Enumerators(t);
                    inBlocks.push_back(t);
                }
        });
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        EXPECT_EQ(seen, c.enumerators);
        // Only file-level enums have their directives written.
        const auto& written = run.helper->declaring.typeDirectivesWritten;
        for (const SymbolType* t : inBlocks)
            EXPECT_EQ(std::find(written.begin(), written.end(), t), written.end());
    }
}

} // namespace
