// Declaring declarators as symbols and typedefs: redeclarations, sizes, storage classes, named
// registers, eTPU functions and extern byte positions.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

namespace {

// One compile to check: a whole source text and the messages it must give, in the fixture's form
// of severity letter, id, "@" and source line. An empty list demands a compile without any
// message, so accepted sources are tested as strictly as rejected ones.
struct Message_Case {
    const char* source;
    std::vector<std::string> messages;
};

// Walks the half-open range and compiles each source with its own helper, so nothing declared by
// one case can reach the next. What setup captures by reference is still shared between cases,
// which is why a setup that hands out state has to reset it itself.
void ExpectMessages(const Message_Case* begin, const Message_Case* end,
                    const std::function<void(ParseHelper&)>& setup = {}) {
    for (const Message_Case* c = begin; c != end; ++c) {
        const Cc_Compiled run = CompileText(c->source, setup);
        // Joining gives one message per line and compares the whole text, so a missing, extra or
        // reordered message fails. The raw console is printed too, because MessagesOf drops lines
        // that don't match its pattern.
        EXPECT_EQ(Joined(run.messages), Joined(c->messages)) << c->source << "\n" << run.console;
    }
}

TEST(Cc_Declare_Symbol, RedeclarationsAtFileLevel) {
    // The cases separate type from linkage. Plain and extern declarations of one type merge in
    // either order, while a static object clashes with any second declaration, even though both
    // types print as '<int24>' (plain int is 24 bits wide here). Static prototypes may repeat. An
    // initializer on just one of two definitions is accepted, whichever comes first.
    const Message_Case cases[] = {
        {"extern int a;\nint a;", {}},
        {"int a;\nint a;", {}},
        {"int a;\nextern int a;", {}},
        {"extern int a;\nextern int a;", {}},
        {"extern int a;\nextern int16 a;",
         {"E300@2 conflicting definitions of 'a' found, previous type '<int24>', now '<int16>'"}},
        {"int8 b;\nextern unsigned int8 b;",
         {"E300@2 conflicting definitions of 'b' found, previous type '<int8>', now '<unsigned int8>'"}},
        {"int a;\nstatic int a;",
         {"E300@2 conflicting definitions of 'a' found, previous type '<int24>', now '<int24>'"}},
        {"static int a;\nint a;",
         {"E300@2 conflicting definitions of 'a' found, previous type '<int24>', now '<int24>'"}},
        {"static int a;\nstatic int a;",
         {"E300@2 conflicting definitions of 'a' found, previous type '<int24>', now '<int24>'"}},
        {"static void f(void);\nstatic void f(void);", {}},
        {"void f(void);\nint16 f(void);",
         {"E300@2 conflicting definitions of 'f' found, previous type 'function with parameter(s) of type "
          "<void> "
          "and return type <void>', now 'function with parameter(s) of type <void> and return type "
          "<int16>'"}},
        // A second initialized definition would carry two initial values.
        {"int24 a = 1;\nint24 a = 2;",
         {"E300@2 conflicting definitions of 'a' found, previous type '<int24>', now '<int24>'"}},
        {"int24 a;\nint24 a = 2;", {}},
        {"int24 a = 1;\nint24 a;", {}},
        {"struct S { int a; };\ntypedef struct S S;", {}},
        {"typedef int T;\nint T2;\nT T3;", {}},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

// A redeclaration that adds nothing must give its base type back: a generated unit can repeat a
// declaration millions of times.
TEST(Cc_Declare_Symbol, RedundantRedeclarationsKeepNoTypes) {
    // One line to repeat after "int v;", and whether repeating it is expected to leave more types
    // behind.
    struct Repeat_Case {
        const char* line;
        bool grows;
    };
    const Repeat_Case cases[] = {
        {"int v;\n", false},    {"int v, v;\n", false}, {"signed int v;\n", false},
        {"int v, *p;\n", true}, {"int v = 1;\n", true}, {"extern int v;\n", true},
    };
    for (const Repeat_Case& c : cases) {
        // Returns how many types the declarations still own after "int v;" and the given number of
        // copies. The checks inside guard the other side of giving types back: the one symbol must
        // keep a usable type named int24, so a release that took the type still in use would show
        // up here.
        auto owned = [&](int copies) {
            std::string source = "int v;\n";
            for (int i = 0; i < copies; ++i)
                source += c.line;
            const Cc_Compiled run = CompileText(source);
            EXPECT_EQ(run.Globals("v"), 1) << c.line;
            const Symbol* v = run.Global("v");
            EXPECT_TRUE(v && v->m_type && v->m_type->m_name && std::strcmp(v->m_type->m_name, "int24") == 0)
                << c.line;
            return run.helper->declarations.OwnedTypes();
        };
        // Both counts contain the same fixed share from built-ins and the first declaration, so
        // comparing them isolates the cost per copy. If 198 further copies add nothing the counts
        // are equal; a single type kept per copy makes the second larger.
        const size_t few = owned(2);
        const size_t many = owned(200);
        if (c.grows)
            EXPECT_GT(many, few) << c.line;
        else
            EXPECT_EQ(many, few) << c.line;
    }
}

TEST(Cc_Declare_Symbol, ExternThenDefinitionIsOneSymbol) {
    // Starts at -1, a value the test does not accept, so the check below also fails if the hook
    // never ran.
    int32_t declarationOnlyAfterExtern = -1;
    // The flag has to be read between the two declarations: the definition clears it on the same
    // symbol, and after the run the extern state can no longer be seen.
    const Cc_Compiled run = CompileText("extern int a;\nint a;", {}, [&](ParseHelper& helper, int32_t n) {
        if (n == 1)
            declarationOnlyAfterExtern = helper.Symbols().FindGlobalByName("a")->m_declarationOnly;
    });
    EXPECT_EQ(declarationOnlyAfterExtern, 1);
    ASSERT_EQ(run.Globals("a"), 1) << run.console;
    const Symbol* a = run.Global("a");
    EXPECT_EQ(a->m_declarationOnly, 0);
    // An extern int on its own carries byte position 1 in this field (see ExternBytePositions);
    // once defined, the symbol goes back to -1, meaning no address yet.
    EXPECT_EQ(a->m_location, -1);
    EXPECT_EQ(a->m_storageClass, 0);
    // Set although the source never says static: the flag stands for static storage, which a
    // file-level object has. A plain block local has 0.
    EXPECT_EQ(a->m_isStatic, 1);

    // An extern after the definition declares nothing more; two definitions stay one symbol.
    for (const char* source : {"int a;\nextern int a;", "int a;\nint a;"}) {
        const Cc_Compiled again = CompileText(source);
        EXPECT_EQ(again.Globals("a"), 1) << source;
        ASSERT_NE(again.Global("a"), nullptr) << source;
        EXPECT_EQ(again.Global("a")->m_declarationOnly, 0) << source;
        EXPECT_TRUE(again.messages.empty()) << again.console;
    }
}

TEST(Cc_Declare_Symbol, SecondInitializedDefinitionKeepsTheFirst) {
    // The second line is reported as a conflict, and this test checks what remains: one symbol,
    // one initializer and one queued request that points at that symbol. A second request would
    // initialize the same object twice.
    const Cc_Compiled run = CompileText("int24 a = 1;\nint24 a = 2;");
    ASSERT_EQ(run.Globals("a"), 1);
    EXPECT_EQ(run.Global("a")->m_initializerCount, 1);
    const auto& requests = run.helper->declarations.initializerRequests;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].symbol, run.Global("a"));
}

TEST(Cc_Declare_Symbol, PrototypeAfterDefinitionKeepsTheDefinition) {
    // The first declaration stands for the definition: the definition step leaves the function
    // defined at its address.
    const Cc_Compiled run =
        CompileText("void f(void);\nvoid f(void);\nvoid g(void);", {}, [](ParseHelper& helper, int32_t n) {
            // Acts after the first prototype alone, so the second one meets a function that
            // already looks defined.
            if (n != 1)
                return;
            Symbol* f = helper.Symbols().FindGlobalByName("f");
            f->m_declarationOnly = 0;
            // Any value other than -1 would serve; -1 is what a mere prototype holds, as g shows
            // below. Had the second prototype reset the symbol, f would end up like g.
            f->m_location = 0x40;
        });
    EXPECT_TRUE(run.messages.empty()) << run.console;
    ASSERT_EQ(run.Globals("f"), 1);
    EXPECT_EQ(run.Global("f")->m_declarationOnly, 0);
    EXPECT_EQ(run.Global("f")->m_location, 0x40);
    ASSERT_NE(run.Global("g"), nullptr);
    EXPECT_EQ(run.Global("g")->m_declarationOnly, 1);
    EXPECT_EQ(run.Global("g")->m_location, -1);
}

TEST(Cc_Declare_Symbol, SizesAndStorageClasses) {
    // An object needs a known size when it is defined, so void and an incomplete struct fail,
    // while extern passes because it reserves no storage. An array without a bound is accepted at
    // file level. The constant table type is refused in a typedef but allowed for a global.
    const Message_Case cases[] = {
        {"void v;", {"E301@1 unknown storage size for 'v'"}},
        {"struct Q;\nstruct Q q;", {"E301@2 unknown storage size for 'q'"}},
        {"struct Q;\nextern struct Q q;", {}},
        {"int a[];", {}},
        {"typedef _eTPU_constant_table CT[2];",
         {"E992@1 _eTPU_constant_table type can be declared global or static only"}},
        {"_eTPU_constant_table ct[2];", {}},
        {"register _A void f(void);", {"E333@1 invalid storage class for function declaration"}},
    };
    ExpectMessages(std::begin(cases), std::end(cases));

    const Cc_Compiled run = CompileText("struct Q;\nextern struct Q q;");
    ASSERT_NE(run.Global("q"), nullptr);
    EXPECT_EQ(run.Global("q")->m_declarationOnly, 1);
    // A size of -1 marks the type as still incomplete; the extern declaration keeps it that way.
    EXPECT_EQ(run.Global("q")->m_type->m_size, -1);
}

// Answers for named registers: A and B (2, 3) are allocatable, each once.
class Test_Registers : public RegisterAllocator {
public:
    // The allocatable test comes first, so other register numbers never enter the set.
    // insert(r).second is false for a number already present: the first Reserve(2) succeeds and
    // the next one returns false.
    bool Reserve(int32_t r) override { return IsAllocatable(r) && reserved.insert(r).second; }
    bool IsAllocatable(int32_t r) const override { return r == 2 || r == 3; }
    std::set<int32_t> reserved;
};

TEST(Cc_Declare_Symbol, NamedRegisters) {
    Test_Registers registers;
    const auto setup = [&registers](ParseHelper& helper) {
        // One allocator serves several compiles. Without the reset, the _A taken by the first case
        // would make later cases report it as declared multiple times.
        registers.reserved.clear();
        // The helper keeps a pointer to the local allocator, so the allocator is declared before
        // any compile result and outlives it.
        helper.declaring.registers = &registers;
    };
    // _A holds an int but not the wider int32, and an array is refused even when its two bytes
    // would fit. Two direct declarations in _A collide, whereas two objects that get _A through a
    // typedef do not. Adding static to such a typedef gives two messages, in this order.
    const Message_Case cases[] = {
        {"register _A int a;", {}},
        {"register _A int32 x;", {"E314@1 the symbol 'x' does not fit in the named register '_A'"}},
        {"register _A int8 x[2];", {"E315@1 the array symbol 'x' cannot be placed in a named register '_A'"}},
        {"register _A int a;\nregister _A int16 b;",
         {"E316@2 the named register '_A' cannot be declared multiple times (it is 'allocatable')"}},
        // Not allocatable: any number of them.
        {"register _P int a;\nregister _P int b;", {}},
        {"typedef register _A int RA;\nRA r1;\nRA r2;", {}},
        {"typedef register _A int RA;\nRA static r;",
         {"E310@2 storage class specified more than once",
          "E333@2 storage class clashes with underlying named register storage class"}},
        {"register _ENGINEBASE int e;", {"E916@1 the engine base register is not available on this target"}},
    };
    ExpectMessages(std::begin(cases), std::end(cases), setup);
    // The same source passes with target code 4, so the refusal above depends on the target
    // setting and not on the keyword.
    EXPECT_TRUE(CompileText("register _ENGINEBASE int e;", [](ParseHelper& h) {
                    h.settings.targetCode = 4;
                }).messages.empty());

    const Cc_Compiled run = CompileText("register _A int a;\nregister _CHANBASE int24 cb;", setup);
    EXPECT_TRUE(run.messages.empty()) << run.console;
    const Symbol* a = run.Global("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_isRegister, 1);
    EXPECT_EQ(a->m_location, 2);
    EXPECT_EQ(a->m_storageClass, 3);
    // Just _A's number 2 is reserved. _CHANBASE sits at 27, which this allocator does not count as
    // allocatable, so it leaves no entry.
    EXPECT_EQ(registers.reserved, std::set<int32_t>{2});
    const Symbol* cb = run.Global("cb");
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->m_location, 27);
    ASSERT_NE(cb->m_ownerName, nullptr);
    // The owner name is a fixed prefix followed by the variable's own name.
    EXPECT_STREQ(cb->m_ownerName.get(), "_OV_ChanBaseVar_cb");
    // The source does not write const; declaring the variable in _CHANBASE adds it.
    EXPECT_EQ(cb->m_type->IsConst(), 1);
    // The const goes on a copy: the next declaration of that type is not const.
    const Cc_Compiled two = CompileText("typedef int24 W;\nregister _CHANBASE W cb;\nW w;", setup);
    EXPECT_TRUE(two.messages.empty()) << two.console;
    ASSERT_NE(two.Global("w"), nullptr);
    EXPECT_EQ(two.Global("cb")->m_type->IsConst(), 1);
    EXPECT_EQ(two.Global("w")->m_type->IsConst(), 0);
}

TEST(Cc_Declare_Symbol, ExternBytePositions) {
    // The expected position is where the value starts in a four-byte word. A 24-bit value fills
    // the last three bytes, 4 - 3 = 1, and a 16-bit one the last two, 4 - 2 = 2. An 8-bit value
    // does not follow this and sits at 0. Arrays go by their innermost element, so int16 x[4]
    // gives 2, and a pointer counts as 24 bits whatever it points to.
    struct Case {
        const char* declaration;
        int32_t position;
    } cases[] = {
        {"extern int16 x;", 2},      {"extern int24 x;", 1},   {"extern int8 x;", 0},
        {"extern int32 x;", 0},      {"extern int x;", 1},     {"extern int16 x[4];", 2},
        {"extern char x[2][3];", 0}, {"extern fract16 x;", 2}, {"extern int8 *x;", 1},
    };
    for (const Case& c : cases) {
        const Cc_Compiled run = CompileText(c.declaration);
        ASSERT_NE(run.Global("x"), nullptr) << c.declaration << run.console;
        // While the symbol is only declared, m_location carries this byte position instead of an
        // address.
        EXPECT_EQ(run.Global("x")->m_location, c.position) << c.declaration;
        EXPECT_EQ(run.Global("x")->m_declarationOnly, 1) << c.declaration;
    }
}

TEST(Cc_Declare_Symbol, EtpuFunctionReturnsThread) {
    // Announces F by name before the parse, so its very first declaration is already treated as an
    // eTPU function. G is not in the set and keeps its plain void return.
    const auto announce = [](ParseHelper& helper) { helper.declaring.etpuFunctionNames.insert("F"); };
    const Cc_Compiled run = CompileText("int F(void);\nvoid G(void);", announce);
    EXPECT_EQ(Joined(run.messages), "W920@1 eTPU function return type must be void\n");
    ASSERT_NE(run.Global("F"), nullptr);
    // For a function type the base type is the return type. The declared int is replaced by the
    // thread type, not just warned about.
    const SymbolType* result = run.Global("F")->m_type->m_baseType;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->m_kind, KIND_ETPU_THREAD);
    EXPECT_STREQ(result->m_name, "_eTPU_thread");
    EXPECT_EQ(result->m_size, 0);
    EXPECT_EQ(run.Global("G")->m_type->m_baseType->m_kind, KIND_VOID);
    EXPECT_TRUE(CompileText("void F(void);", announce).messages.empty());
}

TEST(Cc_Declare_Symbol, TypedefsAndBools) {
    Cc_Compiled run = CompileText("typedef int16 T;\nstruct T { int a; };\n_Bool b1;\n_Bool b2;");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    const SymbolType* t = nullptr;
    // The struct and the typedef share the name T, and the newest record comes first, so taking
    // the first match would give the struct. The kind picks the typedef.
    for (SymbolType* type : run.Types("T"))
        if (type->m_kind == KIND_TYPEDEF)
            t = type;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_size, 2);
    EXPECT_EQ(t->m_baseType->m_kind, KIND_SINT16);
    // Each _Bool object has a type of its own for its bit number.
    ASSERT_NE(run.Global("b1"), nullptr);
    ASSERT_NE(run.Global("b2"), nullptr);
    EXPECT_NE(run.Global("b1")->m_type, run.Global("b2")->m_type);
    EXPECT_EQ(run.Global("b1")->m_type->m_size, 1);

    // A typedef of a name in use: the scanner reads a second "typedef ... T" as a type name, so the
    // step is called as the declaring steps call it.
    ParseHelper& helper = *run.helper;
    const Cc_File_Ref file{"t.c"};
    // The line numbers 7 and 8 are made up for these nodes; they come back as "@7" and "@8" in the
    // messages, which shows that errors are placed at the name's node.
    ParseNode name(ParsePosition{&file, 7}, "T", PN_IDENTIFIER);
    SymbolType* type = helper.declarations.NewType(KIND_SINT8, 1);
    EXPECT_EQ(cc::DeclareSymbol(helper, nullptr, &name, type, true, 0, false, false, false), nullptr);
    ParseNode object(ParsePosition{&file, 8}, "b1", PN_IDENTIFIER);
    type = helper.declarations.NewType(KIND_SINT8, 1);
    EXPECT_EQ(cc::DeclareSymbol(helper, nullptr, &object, type, true, 0, false, false, false), nullptr);
    // run.messages was filled before these direct calls, so the console is split again. The
    // compile itself printed nothing, which leaves just the two new errors.
    EXPECT_EQ(Joined(MessagesOf(run.console)), "E300@7 symbol name 'T' already in use in this scope\n"
                                               "E300@8 symbol name 'b1' already in use in this scope\n");
}

// From the third declaration on, the declarations stand in a block of an eTPU function body, as
// the function-definition steps would open it.
void OpenEtpuFunctionBlock(ParseHelper& helper, int32_t n) {
    // The count goes by completed declarations, not declarators: "void F(void), g(void);" is the
    // first and "int h;" the second. The block therefore opens before the third, and F already
    // exists for the lookup below.
    if (n != 2)
        return;
    Symbol* function = helper.Symbols().FindGlobalByName("F");
    auto* block = new ScopeBlock(function);
    helper.CurrentTable()->AddScope(block);
    // From here on new names go into the block. Nothing closes it again, so the test can still
    // reach it through currentScope after the parse.
    helper.lookup.currentScope = block;
    helper.declaring.currentFunction = function;
    helper.declaring.etpuFunction = true;
    helper.declaring.threadFunction = true;
}

TEST(Cc_Declare_Symbol, DeclarationsInsideAnEtpuFunctionBody) {
    // The second h hides the global and only warns; the last h meets the one in its own block and
    // is an error. The repeated g hides an outer function without a warning.
    const Cc_Compiled run = CompileText(
        "void F(void), g(void);\nint h;\nint h;\nstatic int8 s;\n"
        "const int c = 1;\nextern int e;\nvoid g(void);\nint h;",
        [](ParseHelper& helper) { helper.declaring.privateStaticFrame = true; }, OpenEtpuFunctionBlock);
    EXPECT_EQ(
        Joined(run.messages),
        "W310@3 another identifier with the name 'h' and matching name space has been found in an outer "
        "scope, and is thus now hidden\n"
        "E300@8 a symbol with name 'h' is already declared in this scope\n")
        << run.console;
    const ScopeBlock* block = run.helper->lookup.currentScope;
    ASSERT_NE(block, nullptr);
    const Symbol* h = block->FindLocal("h");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, run.Global("h"));
    EXPECT_EQ(h->m_isStatic, 0);
    // A static of an eTPU function body lives in the function's channel frame.
    const Symbol* st = block->FindStatic("s");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->m_isChannelRelative, 1);
    // Written static, yet not flagged as static storage: channel-relative placement takes its
    // place.
    EXPECT_EQ(st->m_isStatic, 0);
    EXPECT_EQ(st->m_isPrivate, 1);
    ASSERT_NE(st->m_ownerName, nullptr);
    EXPECT_STREQ(st->m_ownerName.get(), "F");
    // Exactly one entry, so neither the locals nor the extern e were added to the channel frame.
    ASSERT_EQ(run.helper->declaring.channelFrame.size(), 1u);
    EXPECT_EQ(run.helper->declaring.channelFrame[0], st);
    // A const scalar of a block is a code constant; an extern there is static storage.
    const Symbol* c = block->FindLocal("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_isCodeConstant, 1);
    const Symbol* e = block->FindStatic("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_isStatic, 1);
    EXPECT_EQ(e->m_declarationOnly, 1);
    // A prototype in a block reuses no outer name's warning and goes into the block's locals.
    EXPECT_NE(block->FindLocal("g"), nullptr);
    // At file level a const object is no code constant unless static.
    const Cc_Compiled file = CompileText("const int k = 1;\nstatic const int l = 2;");
    ASSERT_NE(file.Global("k"), nullptr);
    EXPECT_EQ(file.Global("k")->m_isCodeConstant, 0);
    EXPECT_EQ(file.Global("l")->m_isCodeConstant, 1);
}

TEST(Cc_Declare_Symbol, PrototypeBeforeTheEtpuFunctionPragma) {
    // Declared before the function was announced, then again after it: the return types differ
    // only by the thread type, which warns and merges.
    const Cc_Compiled run =
        CompileText("void F(void);\nvoid F(void);\nint16 F(void);", {}, [](ParseHelper& helper, int32_t n) {
            if (n == 1)
                helper.declaring.etpuFunctionNames.insert("F");
        });
    EXPECT_EQ(
        Joined(run.messages),
        "W937@2 conflicting definitions of 'F' found - any eTPU-C function prototypes should come after "
        "the #pragma ETPU_function\n"
        "W920@3 eTPU function return type must be void\n")
        << run.console;
    ASSERT_EQ(run.Globals("F"), 1);
    EXPECT_EQ(run.Global("F")->m_type->m_baseType->m_kind, KIND_ETPU_THREAD);
}

} // namespace
