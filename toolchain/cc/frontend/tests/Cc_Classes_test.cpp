// eTPU classes: member and instance symbols, the channel frame with its aliases, access, the
// refusals and their bodies, the class selection, and the directives written at completion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Classes.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

SymbolType* ClassOf(const Cc_Compiled& run, const char* name) {
    for (SymbolType* t : run.Types(name))
        if (t->m_kind == KIND_ETPU_CLASS)
            return t;
    return nullptr;
}

// A symbol as "name@address" with c (channel-relative), p (private), s (static), d (declaration
// only) and the owner after a colon.
std::string Describe(const Symbol* s) {
    if (!s)
        return "<none>";
    std::string out = std::string(s->m_name ? s->m_name : "?") + "@" + std::to_string(s->m_location);
    std::string flags;
    flags += s->m_isChannelRelative ? "c" : "";
    flags += s->m_isPrivate ? "p" : "";
    flags += s->m_isStatic ? "s" : "";
    flags += s->m_declarationOnly ? "d" : "";
    if (!flags.empty())
        out += "/" + flags;
    if (s->m_ownerName)
        out += ":" + std::string(s->m_ownerName.get());
    return out;
}

// The member list: "name=symbol" per member, in list order.
std::string Members(const SymbolType* cls) {
    std::string out;
    for (const SymbolType* m = cls ? cls->m_nextMember : nullptr; m; m = m->m_nextMember)
        out += std::string(out.empty() ? "" : " ") + (m->m_name ? m->m_name : "?") + "=" +
               Describe(m->m_memberSymbol);
    return out;
}

struct Class_Case {
    std::string source;
    const char* cls; // null: no class of that name may exist
    int32_t size;
    const char* members;
    std::vector<std::string> messages;
};

TEST(Cc_Classes, MembersSymbolsFrameAndMessages) {
    const Class_Case cases[] = {
        // The 3-byte member takes its slot first, the byte the word start, "__STACKBASE" the next slot.
        {"_eTPU_class C { int24 a; int8 b; };",
         "C",
         8,
         "a=_C_OV613E_a_@1/c:C b=_C_OV613E_b_@0/c:C __STACKBASE=_C_OV613E___STACKBASE_@5/c:C",
         {}},
        // A byte off a word start is reached through an alias, which leads the member list.
        {"_eTPU_class C { int8 a; int8 b; };",
         "C",
         8,
         "_OV_CHAN_ALIAS_0=_OV_CHAN_ALIAS_0@1/c:C a=_C_OV613E_a_@0/c:C b=_C_OV613E_b_@0/c:C "
         "__STACKBASE=_C_OV613E___STACKBASE_@5/c:C",
         {}},
        // The 3-byte members first, then the bytes, which find word starts of their own.
        {"_eTPU_class C { int8 a;\nprivate: int8 b; int24 c;\npublic: int24 d; };",
         "C",
         12,
         "a=_C_OV613E_a_@0/c:C b=_C_OV613E_b_@4/cp:C c=_C_OV613E_c_@1/cp:C d=_C_OV613E_d_@5/c:C "
         "__STACKBASE=_C_OV613E___STACKBASE_@9/c:C",
         {}},
        // Threads and methods are declared only; their symbols are in no list of the file.
        {"_eTPU_class C { int24 a; _eTPU_thread T(_eTPU_matches_enabled); int24 M(int8 x); };",
         "C",
         8,
         "a=_C_OV613E_a_@1/c:C T=_C_OV613E_T_@-1/sd M=_C_OV613E_M_@-1/sd "
         "__STACKBASE=_C_OV613E___STACKBASE_@5/c:C",
         {}},
        // A tag of the name does not conflict.
        {"struct C { int a; };\n_eTPU_class C { int24 a; };",
         "C",
         8,
         "a=_C_OV613E_a_@1/c:C __STACKBASE=_C_OV613E___STACKBASE_@5/c:C",
         {}},
        // Refused classes: their bodies are dropped, and public: inside them is no further fault.
        {"int C;\n_eTPU_class C {\npublic: int8 a; };\nstruct S { int8 x; };",
         nullptr,
         0,
         nullptr,
         {"E984@2 type name 'C' already in use"}},
        {"typedef int C;\n_eTPU_class C { private: int8 a; };",
         nullptr,
         0,
         nullptr,
         {"E984@2 type name 'C' already in use"}},
        {"enum E { C };\n_eTPU_class C { int8 a; };",
         nullptr,
         0,
         nullptr,
         {"E984@2 type name 'C' already in use"}},
        {"_eTPU_class { public: int8 a; };", nullptr, 0, nullptr, {"E983@1 no _eTPU_class identifier found"}},
        {"struct S {\npublic: int a; };",
         nullptr,
         0,
         nullptr,
         {"E991@2 public/private keywords can only be used in _eTPU_class declarations"}},
        {"_eTPU_class C { struct S {\nprivate: int a; } s; };",
         "C",
         -1,
         nullptr,
         {"E991@2 public/private keywords can only be used in _eTPU_class declarations"}},
        {"struct S { _eTPU_class C { int8 a; } c; int8 b; };",
         nullptr,
         0,
         nullptr,
         // The refused class gives its member no type.
         {"E982@1 _eTPU_class types can only be declared in the global scope",
          "E311@1 unknown or unsupported type"}},
        {"_eTPU_class C { int8 big[510]; int24 a; };",
         "C",
         -1,
         nullptr,
         {"E905@1 cannot allocate space for '_C_OV613E_a_'; out of channel memory",
          "E905@1 cannot allocate space for '_C_OV613E___STACKBASE_'; out of channel memory"}},
    };
    for (const Class_Case& c : cases) {
        Cc_Compiled run = CompileText(c.source);
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        const Cc_Declare_State& state = run.helper->declaring;
        EXPECT_EQ(state.memberStack.Count(), 0u);
        EXPECT_EQ(state.openBodies.Count(), 0u);
        EXPECT_FALSE(state.insideClassBody);
        if (!c.cls) {
            EXPECT_EQ(ClassOf(run, "C"), nullptr);
            EXPECT_EQ(run.Global("C_inst"), nullptr);
            continue;
        }
        const SymbolType* cls = ClassOf(run, c.cls);
        ASSERT_NE(cls, nullptr);
        if (c.size >= 0) {
            EXPECT_EQ(cls->m_size, c.size);
        }
        if (c.members) {
            EXPECT_EQ(Members(cls), c.members);
        }
        // The instance, and the data members among the file's globals.
        const Symbol* instance = run.Global((std::string(c.cls) + "_inst").c_str());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(Describe(instance), std::string(c.cls) + "_inst@0/c");
        EXPECT_EQ(instance->m_type, cls);
        for (const SymbolType* m = cls->m_nextMember; m; m = m->m_nextMember) {
            if (m->m_memberSymbol && m->m_memberSymbol->m_isChannelRelative &&
                std::string(m->m_name).rfind("_OV_CHAN_ALIAS_", 0) != 0) {
                EXPECT_EQ(run.Global(m->m_memberSymbol->m_name), m->m_memberSymbol) << m->m_name;
            }
        }
    }
}

// The scanner keeps 255 characters of a name, so only the steps themselves meet names this long.
TEST(Cc_Classes, ANameOfTwoPartsTooLongForTheManglingIsEmpty) {
    const std::string cls(1000, 'k');
    for (const size_t length : {13u, 14u}) {
        ParseHelper helper;
        helper.SetConsole([](std::string_view) {});
        helper.FindOrAddTable("t.c");
        cc::BeginClass(helper,
                       helper.Nodes().New<ParseNode>(ParsePosition{nullptr, 1}, cls.c_str(), PN_IDENTIFIER));
        SymbolType* int24 = helper.declarations.NewType(KIND_SINT24, 3);
        SymbolType* member = helper.declarations.NewType(KIND_MEMBER, 0);
        const std::string name(length, 'm');
        member->m_name = name.c_str();
        member->m_baseType = int24;
        helper.declaring.memberStack.Push(member);
        cc::CloseClassBody(helper, nullptr);
        EXPECT_EQ(helper.messages.errors, 0u);
        ASSERT_NE(member->m_memberSymbol, nullptr);
        EXPECT_EQ(std::string(member->m_memberSymbol->m_name),
                  length == 13 ? "_" + cls + "_OV613E_" + name + "_" : "");
        EXPECT_EQ(member->m_memberSymbol->m_location, 1);
        member->m_name = nullptr;
    }
}

TEST(Cc_Classes, TheClassNameBeforeTheScopeSelectsTheClass) {
    Cc_Compiled run = CompileText(
        "_eTPU_class C { int24 a; _eTPU_thread T(_eTPU_matches_enabled); };\nstruct S { int a; };");
    SymbolType* cls = ClassOf(run, "C");
    ASSERT_NE(cls, nullptr);
    ParseHelper& helper = *run.helper;
    ParseNode* c = helper.Nodes().New<ParseNode>(ParsePosition{nullptr, 3}, "C", PN_IDENTIFIER);
    ParseNode* s = helper.Nodes().New<ParseNode>(ParsePosition{nullptr, 3}, "S", PN_IDENTIFIER);
    EXPECT_EQ(cc::SelectClassScope(helper, c), cls);
    EXPECT_EQ(helper.lookup.selectedClass, cls);
    EXPECT_EQ(cc::FindClassMemberSymbol(cls, "T"), FindClassMemberFunction(cls, "T"));
    EXPECT_EQ(Describe(cc::FindClassMemberSymbol(cls, "a")), "_C_OV613E_a_@1/c:C");
    EXPECT_EQ(cc::FindClassMemberSymbol(cls, "x"), nullptr);
    EXPECT_EQ(cc::SelectClassScope(helper, s), nullptr);
    EXPECT_EQ(helper.lookup.selectedClass, nullptr);
    EXPECT_EQ(helper.messages.errors, 1u);
    cc::SelectClassScope(helper, c);
    cc::DropClassSelection(helper);
    EXPECT_EQ(helper.lookup.selectedClass, nullptr);
    // A caller that lists the thread's symbol takes it over once.
    Symbol* thread = cc::FindClassMemberSymbol(cls, "T");
    EXPECT_TRUE(cc::ReleaseClassSymbol(helper, thread));
    EXPECT_FALSE(cc::ReleaseClassSymbol(helper, thread));
    helper.CurrentTable()->AddSymbol(thread);
}

TEST(Cc_Classes, CompletionWritesTheClassThenEachMemberAtItsLine) {
    FILE* object = std::tmpfile();
    ASSERT_NE(object, nullptr);
    Cc_Compiled run = CompileText("_eTPU_class C\n{\nint24 a;\nint8 b;\n};\n",
                                  [object](ParseHelper& h) { h.SetObjectFile(object); });
    EXPECT_TRUE(run.messages.empty()) << run.console;
    std::rewind(object);
    std::string text;
    for (int ch; (ch = std::fgetc(object)) != EOF;)
        text += static_cast<char>(ch);
    EXPECT_EQ(text, ".line 5;\n.def C; .scl 201; .type 0x80000006; .size 8; .endef;\n"
                    ".line 3;\n.def _C_OV613E_a_; .val 0x1; .scl 3; .etpuclass C; .type 0x4; .endef;\n"
                    ".line 4;\n.def _C_OV613E_b_; .val 0x0; .scl 3; .etpuclass C; .type 0x2; .endef;\n"
                    ".line 5;\n.def _C_OV613E___STACKBASE_; .val 0x5; .scl 3; .etpuclass C; .type 0x4; "
                    ".endef;\n\n");
    const SymbolType* cls = ClassOf(run, "C");
    ASSERT_NE(cls, nullptr);
    const auto& types = run.helper->declaring.typeDirectivesWritten;
    EXPECT_NE(std::find(types.begin(), types.end(), cls), types.end());
    for (const SymbolType* m = cls->m_nextMember; m; m = m->m_nextMember)
        EXPECT_EQ(run.helper->DirectivesWritten().count(m->m_memberSymbol), 1u) << m->m_name;
}

TEST(Cc_Classes, AClassInsideAFunctionIsRefusedAndItsBodyDropped) {
    Cc_Compiled run = CompileText("void f(void)\n{\n_eTPU_class C {\npublic: int8 a; };\nint8 b;\n}");
    EXPECT_EQ(Joined(run.messages), "E982@3 _eTPU_class types can only be declared in the global scope\n")
        << run.console;
    EXPECT_EQ(run.helper->declaring.memberStack.Count(), 0u);
    EXPECT_EQ(run.Global("C_inst"), nullptr);
}

// The definition's block takes a function symbol that no list holds; the class's own list holds
// its threads' and methods' symbols, so they are freed once.
TEST(Cc_Classes, AThreadDefinedAsClassMemberIsTheClassMembersSymbol) {
    Cc_Compiled run = CompileText("_eTPU_class C { int24 a; _eTPU_thread T(_eTPU_matches_enabled); };\n"
                                  "_eTPU_thread C::T(_eTPU_matches_enabled)\n{\nint8 x;\n}\nint8 q;");
    for (const std::string& m : run.messages)
        EXPECT_EQ(m.rfind("E", 0) == 0 && m.find("code generation") == std::string::npos, false) << m;
    SymbolType* cls = ClassOf(run, "C");
    ASSERT_NE(cls, nullptr);
    Symbol* thread = cc::FindClassMemberSymbol(cls, "T");
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->m_name, "_C_OV613E_T_");
    EXPECT_EQ(run.helper->lookup.selectedClass, nullptr);
    EXPECT_NE(run.Global("q"), nullptr);
}

// Through ZELT_cc: the pipeline places the file's variables, but a class member is a channel
// variable even when its frame had no room for it, and never goes to global memory.
class Cc_Class_Pipeline : public Cc_Folder_Test {};

TEST_F(Cc_Class_Pipeline, AMemberWithoutRoomInItsFrameStaysOutOfGlobalMemory) {
    Write("full.c", "_eTPU_class C\n{\n    int8 big[510];\n    int24 a;\n};\nint8 g;\n");
    const Cc_Run run = Run({"-verb=9", "full.c"});
    std::vector<std::string> placed;
    for (const std::string& l : run.lines)
        if (l.find("CC ERROR") != std::string::npos || l.find("allocat") != std::string::npos)
            placed.push_back(l);
    EXPECT_EQ(
        Joined(placed),
        Joined(
            {"   CC ERROR [905] file \"full.c\" line 5: cannot allocate space for '_C_OV613E_a_'; out of "
             "channel memory",
             "   CC ERROR [905] file \"full.c\" line 5: cannot allocate space for '_C_OV613E___STACKBASE_'; "
             "out of channel memory",
             "global var 'g' allocated at 0x0", "\tGlobal memory allocation = 1 bytes"}))
        << run.console;
    // 905 does not fit the 8 bits of an exit code.
    EXPECT_EQ(run.code, 255);
}

} // namespace
