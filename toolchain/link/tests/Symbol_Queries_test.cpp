// The symbol queries as tables of their edge cases, the alias symbols, the type utilities, the memory
// sizes (with more variables than any fixed list would hold) and the host-interface keywords.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/Global_Data_Context.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

// Fills the linker's global symbol table by hand with types, variables, functions and scopes, then
// checks what the address, name, size and alias queries answer. The fixture's helpers do the
// filling: a type comes first, because a variable points to it, and the variable's flags decide
// whether it counts as global, engine or channel-frame data. Lookups either return the symbol or
// null, or return a status, 0 for success, and hand the symbol back through a reference. The
// Symbol_Types tests need no linker: they chain types on the stack and pass them straight to the
// type utilities.
class Queries_Test : public link_test::Link_Process_Test {
protected:
    // The size is in bytes and is set apart from the kind. The new type goes to the global table,
    // and no test deletes it.
    SymbolType* Type(uint32_t kind, int32_t size) {
        SymbolType* t = new SymbolType(kind);
        t->m_size = size;
        Table()->AddType(t);
        return t;
    }
    SymbolTable* Table() { return process->linker.symbols.GetGlobalTable(); }
    // A defined data variable of the global table.
    Symbol* Variable(const char* name, int32_t address, SymbolType* type, const char* owner = nullptr,
                     bool engine = false) {
        // The symbol is given a heap copy of the name, because callers pass text from temporary
        // strings that is gone once the call's statement ends. Copying n + 1 bytes takes the
        // terminating zero along.
        const size_t n = std::strlen(name);
        char* copy = new char[n + 1];
        std::memcpy(copy, name, n + 1);
        Symbol* s = new Symbol(copy, 1);
        s->m_location = address;
        s->m_type = type;
        // An owner makes the variable a member of that class's channel frame, and the engine
        // argument is then ignored. Without one it is a data variable, and engine chooses between
        // the two data areas.
        if (owner) {
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(new char[std::strlen(owner) + 1]);
            std::strcpy(s->m_ownerName.get(), owner);
        } else {
            s->m_isDataVariable = 1;
            s->m_isEngineRelative = engine ? 1 : 0;
        }
        Table()->AddSymbol(s);
        return s;
    }
};

TEST_F(Queries_Test, QueriesByAddress) {
    SymbolType* i8 = Type(KIND_SINT8, 1);
    SymbolType* i24 = Type(KIND_SINT24, 3);
    SymbolType* i32 = Type(KIND_SINT32, 4);
    Symbol* word = Variable("_C_OV613E_w_", 4, i32, "C");
    Symbol* low = Variable("_C_OV613E_l_", 9, i24, "C");
    Symbol* g = Variable("g", 0x10, i24);
    Symbol* declared = Variable("d", 0x20, i24);
    declared->m_declarationOnly = 1;
    // Shares address 0x10 with g, so only the engine flag and the size can tell the two apart in
    // the queries below.
    Symbol* e = Variable("e", 0x10, i8, nullptr, true);
    // An alias member's own address is relative to the symbol it is attached to, as an object gives it.
    Symbol* alias = Variable("ga", 0x3, i8);
    Symbol::AttachAliasMember(g, alias);
    const ETpuLinker& l = process->linker;
    // A 32-bit member is found at its address and at the 24-bit part one byte on.
    EXPECT_EQ(l.FindChanFrameSymbol("C", 4), word);
    EXPECT_EQ(l.FindChanFrameSymbol("C", 5), word);
    EXPECT_EQ(l.FindChanFrameSymbol("C", 9), low);
    EXPECT_EQ(l.FindChanFrameSymbol("D", 4), nullptr);
    Symbol* out = nullptr;
    EXPECT_EQ(FindScopeSymbolAtAddress(l, "C", 9, 3, out), 0);
    EXPECT_EQ(out, low);
    // The symbol at 9 has 3 bytes, so asking for 4 there fails although the address is right.
    EXPECT_EQ(FindScopeSymbolAtAddress(l, "C", 9, 4, out), 1);
    struct Case {
        int32_t address, size;
        bool engine;
        const Symbol* expected;
    };
    // Address, size and area must all agree: at 0x10 a 3-byte request finds g, a 1-byte one finds
    // nothing among the globals and finds e in the engine area.
    const Case cases[] = {
        {0x10, 3, false, g},    {0x10, 1, false, nullptr},
        {0x10, 1, true, e},     {0x20, 3, false, nullptr}, // a declaration has no address
        {0, 3, false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.FindGlobalOrEngineSymbol(c.address, c.size, c.engine), c.expected) << c.address;
    // The alias is found at g's 0x10 plus its own 0x3.
    EXPECT_EQ(l.FindGlobalSymbol(0x13, false), alias);
    EXPECT_EQ(l.FindGlobalSymbol(0x10, true), e);
    // Starts at 1 so that the 0 expected below shows that the query wrote it.
    int32_t indexed = 1;
    EXPECT_EQ(FindGlobalVariableAt(l, 0x10, 3, out, indexed), 0);
    EXPECT_EQ(out, g);
    EXPECT_EQ(indexed, 0);
    // The engine variable at 0x10 has one byte, so a request for three fails.
    EXPECT_EQ(FindEngineVariableAt(l, 0x10, 3, out, indexed), 1);
    // The effective address adds the enclosing symbol's and is 0 for a declaration.
    EXPECT_EQ(SymbolAddress(declared), 0);
    // Attaching already made the alias count as 0x13. Setting the enclosing symbol as well adds
    // g's 0x10 once more, which gives the 0x23 expected next.
    alias->m_enclosing = g;
    EXPECT_EQ(SymbolAddress(alias), 0x23);
}

TEST_F(Queries_Test, AddressQueriesAndSizesOverManyVariables) {
    // More variables than the lists of fixed size once held: every one is found and counted.
    SymbolType* i8 = Type(KIND_UINT8, 1);
    SymbolType* i32 = Type(KIND_SINT32, 4);
    // The remainder keeps the addresses in 0 to 0x3FB, so many variables share an address but none
    // reaches 0x3FC, which is left for the one added last.
    for (int32_t i = 0; i < 6000; ++i)
        Variable(("v" + std::to_string(i)).c_str(), i % 0x3FC, i8);
    Symbol* last = Variable("last", 0x3FC, i32);
    EXPECT_EQ(process->linker.FindGlobalOrEngineSymbol(0x3FC, 4, false), last);
    // The size is the end of the highest variable, 0x3FC + 4 = 0x400, and not the sum of the
    // sizes, since variables overlap here.
    EXPECT_EQ(GetGlobalDataSize(process->linker), 0x400);
    EXPECT_EQ(GetEngineDataSize(process->linker), 0);
    // The frame size is known only for a declared class; for any other name, such as the one asked
    // for below, the query gives -1.
    process->linker.declaredClassNames.add("C", nullptr, String_List::ADD_FRONT);
    for (int32_t i = 0; i < 150; ++i)
        Variable(("_C_OV613E_m" + std::to_string(i) + "_").c_str(), i, i8, "C");
    // The one-byte members lie at 0 to 149, so they end at 150, which is rounded up to the next
    // multiple of 8.
    EXPECT_EQ(GetChanFrameSize(process->linker, "C"), 152);
    EXPECT_EQ(GetChanFrameSize(process->linker, "Undeclared"), -1);
    // Declarations, unallocated, label-typed and scratchpad variables take no memory.
    Variable("scratch", 0x500, i32)->m_isScratchpad = 1;
    // This one and the scratchpad variable lie beyond 0x400, so counting either would change the
    // size checked next.
    Variable("gone", 0x600, i32)->m_notAllocated = 1;
    EXPECT_EQ(GetGlobalDataSize(process->linker), 0x400);
}

TEST_F(Queries_Test, EveryQueryLooksPastTheListsOfFixedSizeThatOnceHeldItsSymbols) {
    // 5000 entries once held the address queries' collections, 1000 variables the data sizes: each
    // collection below fills those with one-byte variables at 0, and what is asked for comes after them.
    SymbolType* i8 = Type(KIND_UINT8, 1);
    SymbolType* i32 = Type(KIND_SINT32, 4);
    process->linker.declaredClassNames.add("C", nullptr, String_List::ADD_FRONT);
    // Each round adds one variable to each of the three areas, so every area has its own 5000
    // entries ahead of the symbol looked for.
    for (int32_t i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        Variable(("g" + n).c_str(), 0, i8);
        Variable(("e" + n).c_str(), 0, i8, nullptr, true);
        Variable(("_C_OV613E_m" + n + "_").c_str(), 0, i8, "C");
    }
    Symbol* g = Variable("g", 0x3FC, i32);
    Symbol* held = Variable("held", 0x100, i32);
    Symbol* alias = Variable("alias", 2, i8);
    Symbol::AttachAliasMember(held, alias);
    Symbol* e = Variable("e", 0x1FC, i32, nullptr, true);
    Symbol* m = Variable("_C_OV613E_m_", 0x1F0, i32, "C");
    const ETpuLinker& l = process->linker;
    EXPECT_EQ(l.FindGlobalOrEngineSymbol(0x3FC, 4, false), g);
    EXPECT_EQ(l.FindGlobalOrEngineSymbol(0x1FC, 4, true), e);
    EXPECT_EQ(l.FindGlobalSymbol(0x3FC, false), g);
    // 0x102 is the 0x100 of the symbol it is attached to plus the alias's own 2.
    EXPECT_EQ(l.FindGlobalSymbol(0x102, false), alias);
    EXPECT_EQ(l.FindGlobalSymbol(0x1FC, true), e);
    EXPECT_EQ(l.FindChanFrameSymbol("C", 0x1F0), m);
    EXPECT_EQ(l.FindChanFrameSymbol("C", 0x1F1), m);
    Symbol* out = nullptr;
    EXPECT_EQ(FindScopeSymbolAtAddress(l, "C", 0x1F0, 4, out), 0);
    EXPECT_EQ(out, m);
    int32_t indexed = 0;
    EXPECT_EQ(FindGlobalVariableAt(l, 0x3FC, 4, out, indexed), 0);
    EXPECT_EQ(out, g);
    EXPECT_EQ(FindEngineVariableAt(l, 0x1FC, 4, out, indexed), 0);
    EXPECT_EQ(out, e);
    // The last variable of each area ends it; the frame is rounded up to 8.
    EXPECT_EQ(GetGlobalDataSize(l), 0x400);
    EXPECT_EQ(GetEngineDataSize(l), 0x200);
    // The last member ends at 0x1F0 + 4 = 0x1F4, and the next multiple of 8 is 0x1F8.
    EXPECT_EQ(GetChanFrameSize(l, "C"), 0x1F8);
}

TEST_F(Queries_Test, FunctionListsPastTenThousand) {
    // 10000 threads once filled the thread list, and the stack-usage query looked at no more C functions.
    SymbolType* thread = Type(KIND_FUNCTION, 0);
    thread->m_baseType = Type(KIND_ETPU_THREAD, 0);
    thread->m_baseType->m_name = "_eTPU_thread";
    SymbolType* cFunction = Type(KIND_FUNCTION, 0);
    cFunction->m_baseType = Type(KIND_SINT24, 3);
    const auto function = [&](const std::string& name, SymbolType* type, int32_t usage) {
        char* copy = new char[name.size() + 1];
        std::memcpy(copy, name.c_str(), name.size() + 1);
        Symbol* f = new Symbol(copy, 1);
        f->m_type = type;
        Table()->AddSymbol(f);
        // The stack usage is kept on the function's scope and not on its symbol, so a function
        // needs both before its usage can be asked for.
        Table()->AddFunctionScope(f)->m_stackUsage = usage;
        return f;
    };
    // The bound is inclusive, which gives 10001 functions of each sort. C function number i uses
    // i, so the usage returned also shows which function was found.
    for (int32_t i = 0; i <= 10000; ++i) {
        function("t" + std::to_string(i), thread, 1);
        function("c" + std::to_string(i), cFunction, i);
    }
    const std::vector<Symbol*> threads = CollectThreads(process->linker);
    // An assertion that ends the test, because back() on an empty vector is undefined.
    ASSERT_EQ(threads.size(), 10001u);
    EXPECT_STREQ(threads.back()->m_name, "t10000");
    EXPECT_EQ(CountCFunctions(process->linker), 10001);
    EXPECT_STREQ(CollectCFunctions(process->linker).back()->m_name, "c10000");
    int32_t usage = -1;
    EXPECT_EQ(GetFunctionStackUsage(process->linker, "c10000", usage), 0);
    EXPECT_EQ(usage, 10000);
    // A thread of the name comes before a C function of it, wherever the C function is.
    function("c10000", thread, 7);
    EXPECT_EQ(GetFunctionStackUsage(process->linker, "c10000", usage), 0);
    EXPECT_EQ(usage, 7);
}

TEST_F(Queries_Test, QueriesByNameAndScope) {
    SymbolType* i24 = Type(KIND_SINT24, 3);
    Variable("g", 0, i24);
    Variable("_C_OV613E_m_", 0, i24, "C");
    Symbol* f = new Symbol("f", 0);
    SymbolType* fn = Type(KIND_FUNCTION, 0);
    fn->m_baseType = Type(KIND_ETPU_THREAD, 0);
    f->m_type = fn;
    Table()->AddSymbol(f);
    ScopeBlock* outer = Table()->AddFunctionScope(f);
    outer->m_labelText.reset(new char[2]{'f', 0});
    // A nested block inside the function's scope. It holds nothing itself, so whatever is found
    // from it must come from the outer scope or the global table.
    ScopeBlock* inner = new ScopeBlock();
    inner->m_labelText.reset(new char[2]{'b', 0});
    outer->AddChild(inner);
    inner->m_parent = outer;
    Symbol* local = new Symbol("loc", 0);
    outer->AddLocal(local);
    SymbolType* en = new SymbolType(KIND_LITERAL);
    en->m_name = "Red";
    en->m_literalValue = 3;
    outer->AddType(en);
    const ETpuLinker& l = process->linker;
    // The local belongs to the outer scope, so the search starts at the named block and works
    // outwards; the global two lines down is reached the same way.
    EXPECT_EQ(FindMemberSymbol(l, "b", "loc", nullptr), local);
    EXPECT_EQ(FindMemberSymbol(l, "b", "_C_OV613E_m_", "C")->m_ownerName.get(), std::string("C"));
    EXPECT_EQ(FindMemberSymbol(l, "b", "g", nullptr), l.symbols.FindGlobalByName("g"));
    // An unknown scope finds nothing, not even a global of that name.
    EXPECT_EQ(FindMemberSymbol(l, "nowhere", "g", nullptr), nullptr);
    EXPECT_EQ(FindSymbolTypeInScopes(l, "Red", inner, false), en);
    // With true the search stays in the given scope, and the literal, which is held by the outer
    // one, is not found.
    EXPECT_EQ(FindSymbolTypeInScopes(l, "Red", inner, true), nullptr);
    EXPECT_EQ(FindFunctionScope(l, "f"), outer);
    EXPECT_EQ(FindScopeOfSymbol(l, local), outer);
    EXPECT_TRUE(l.IsGlobalThreadName("f"));
    EXPECT_FALSE(l.IsGlobalNonThreadSymbol("f"));
    EXPECT_FALSE(l.IsGlobalFragmentName("f"));
    EXPECT_EQ(CollectThreads(l).size(), 1u);
    EXPECT_EQ(CountCFunctions(l), 0);
    EXPECT_EQ(FindClassMemberByName(l, "", "C"), nullptr);
}

TEST_F(Queries_Test, AliasSymbols) {
    struct Case {
        int32_t result;
        const char* name;
        int32_t address, size;
        const char* owner;
    };
    // The first row is accepted and leaves the alias that the lookup below finds. Among the
    // refused rows are a negative address, sizes 0 and 5, and a missing owner.
    const Case cases[] = {
        {0, "_CHAV_C_0x5_24_", 5, 3, "C"},
        {1, "", 5, 3, "C"},
        {1, "a", -1, 3, "C"},
        {1, "a", 5, 0, "C"},
        {1, "a", 5, 5, "C"},
        {1, "a", 5, 3, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddChanAliasSymbol(process->linker, c.name, c.address, c.owner, c.size), c.result)
            << c.name;
    const Symbol* a = process->linker.FindChanFrameSymbol("C", 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_type->m_kind, KIND_SINT24);
    // The name is built from a prefix, the class, the address in hexadecimal and the size in bits,
    // whereas the symbol itself is added with a size in bytes.
    EXPECT_EQ(ChanAliasName("C", 0x1D, 8), "_CHAV_C_0x1D_8_");
    EXPECT_EQ(GlobalAliasName(0x1D, 32, false), "_GLAV_0x1D_32_");
    EXPECT_EQ(GlobalAliasName(0x1D, 16, true), "_ERAV_0x1D_16_");
    // Takes bits first and then the address: 16 bits at 6, which the query below asks for as 2
    // bytes.
    MakeEngineAlias(process->linker, 16, 6);
    const Symbol* e = process->linker.FindGlobalOrEngineSymbol(6, 2, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_type->m_kind, KIND_SINT16);
}

TEST(Symbol_Types, BitFieldPositionsForEverySizeAndPacking) {
    struct Case {
        int32_t bit, size, packing, unit, offset;
    };
    // In every row unit * 8 + offset gives the bit back: bit 30 with packing 2 is unit 3, offset
    // 6, and 24 + 6 = 30. Size and packing only choose the byte at which the unit starts. Sizes 0
    // and 7 show what happens to a size that is no integer's.
    const Case cases[] = {
        {13, 1, 0, 1, 5}, {13, 2, 0, 0, 13}, {21, 2, 0, 2, 5}, {13, 2, 1, 1, 5},  {29, 2, 1, 3, 5},
        {12, 3, 0, 1, 4}, {30, 3, 2, 3, 6},  {20, 3, 3, 2, 4}, {20, 3, 1, 0, 20}, {40, 3, 0, 5, 0},
        {5, 3, 1, 0, 5},  {40, 4, 0, 4, 8},  {9, 0, 0, 1, 1},  {17, 7, 3, 2, 1},
    };
    for (const Case& c : cases) {
        // The kind stays the same in all rows while the size changes, so the expected positions
        // depend on m_size alone.
        SymbolType base(KIND_SINT32);
        base.m_size = c.size;
        SymbolType member(KIND_BITFIELD);
        member.m_baseType = &base;
        member.m_offset = c.bit;
        SymbolType structure(KIND_STRUCT);
        structure.m_wordOffset = c.packing;
        // No row expects -100, so an output that is left unwritten fails.
        int32_t unit = -100, offset = -100;
        BitFieldPosition(&member, &structure, unit, offset);
        EXPECT_EQ(unit, c.unit) << c.bit << " " << c.size << " " << c.packing;
        EXPECT_EQ(offset, c.offset) << c.bit << " " << c.size << " " << c.packing;
    }
    for (const auto& [bits, bytes] :
         std::vector<std::pair<int32_t, int32_t>>{{8, 1}, {16, 2}, {24, 3}, {32, 4}, {12, -1}})
        EXPECT_EQ(BitSizeToBytes(bits), bytes);
}

TEST(Symbol_Types, CTypeNames) {
    struct Case {
        uint32_t kind;
        int32_t size;
        const char* plain;
        const char* scalar;
    };
    // The scalar column names a type that can hold the value: a 3-byte pointer becomes uint24 and
    // a bit uint8. An enum is named by its size in both columns, and 5 bytes, which fits no
    // integer, falls back to "enum".
    const Case cases[] = {
        {KIND_VOID, 0, "void", "void"},
        {KIND_BIT, 1, "bool", "uint8"},
        {KIND_SCHAR, 1, "sint8", "sint8"},
        {KIND_UINT16, 2, "uint16", "uint16"},
        {KIND_UFRACT24, 3, "ufract24", "ufract24"},
        {KIND_SACCUM8_15, 4, "saccum8_15", "saccum8_15"},
        {KIND_POINTER, 3, "pointer", "uint24"},
        {KIND_ENUM, 2, "sint16", "sint16"},
        {KIND_ENUM, 5, "enum", "enum"},
        {KIND_FUNCTION, 0, "function", "function"},
        {KIND_LABEL, 0, "label", "label"},
        {KIND_BOOL_BIT_ARRAY, 3, "bit_array", "uint24"},
        {KIND_SET, 0, "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        SymbolType t(c.kind);
        t.m_size = c.size;
        EXPECT_EQ(GetCTypeName(&t, false), c.plain) << c.kind;
        EXPECT_EQ(GetCTypeName(&t, true), c.scalar) << c.kind;
    }
    EXPECT_EQ(GetCTypeName(nullptr, true), "void");
    // A structure is named by the member at its lowest position, a bit field by its unit.
    SymbolType u24(KIND_UINT24), s8(KIND_SINT8), array(KIND_ARRAY), def(KIND_TYPEDEF), st(KIND_STRUCT);
    u24.m_size = 3;
    s8.m_size = 1;
    SymbolType late(KIND_MEMBER), field(KIND_BITFIELD);
    late.m_baseType = &s8;
    // Byte 3 lies behind the bit field's unit at byte 1. This member is still added first, so the
    // name must come from the position and not from the order in the list.
    late.m_offset = 3;
    field.m_baseType = &u24;
    field.m_offset = 4; // packing 0 puts a 3-byte unit at byte 1
    st.AddMember(&late);
    st.AddMember(&field);
    array.m_baseType = &st;
    def.m_baseType = &array;
    EXPECT_EQ(GetCTypeName(&def, true), "uint24");
    // Without the scalar flag only the typedef is followed, and the array is named as such.
    EXPECT_EQ(GetCTypeName(&def, false), "array");
    // The members were declared after the structure and so are destroyed before it. Cutting the
    // list here keeps the structure from pointing at them when its own turn comes.
    st.m_nextMember = nullptr;
}

TEST(Symbol_Types, HostMacroKeywords) {
    // The longer keyword wins over globalinit, which is 17, and the bracket after it ends the
    // word.
    EXPECT_EQ(LookupHostMacroKeyword("globalinit32(x)"), 18);
    // A letter, or an underscore as in entry_x below, continues the word, so a keyword that is
    // only a prefix does not count.
    EXPECT_EQ(LookupHostMacroKeyword("globalinitx"), 0);
    EXPECT_EQ(LookupHostMacroKeyword("globalinit "), 17);
    EXPECT_EQ(LookupHostMacroKeyword("entry"), 33);
    EXPECT_EQ(LookupHostMacroKeyword("entry_x"), 0);
    EXPECT_EQ(LookupHostMacroKeyword(""), 0);
    EXPECT_STREQ(HostMacroKeywordName(41), "engine");
    EXPECT_STREQ(HostMacroKeywordName(1), "autodefinename");
    // The ids have gaps, which is why the loop below skips those without a name.
    EXPECT_EQ(HostMacroKeywordName(37), nullptr);
    // Every keyword finds its own id.
    for (int32_t id = 1; id <= 41; ++id)
        if (const char* k = HostMacroKeywordName(id)) {
            EXPECT_EQ(LookupHostMacroKeyword(k), id) << k;
        }
}

TEST(Symbol_Types, TypeWalks) {
    SymbolType i8(KIND_SINT8), inner(KIND_ARRAY), outer(KIND_ARRAY), def(KIND_TYPEDEF),
        bits(KIND_BOOL_BIT_ARRAY);
    inner.m_baseType = &i8;
    inner.m_length = 3;
    outer.m_baseType = &inner;
    outer.m_length = 4;
    def.m_baseType = &outer;
    // The typedef is followed and the lengths of the nested arrays are multiplied: 4 * 3 = 12. A
    // type that is no array counts as 1.
    EXPECT_EQ(ArrayElementCount(&def), 12);
    EXPECT_EQ(ArrayElementCount(&i8), 1);
    EXPECT_EQ(ElementBaseType(&def), &i8);
    EXPECT_EQ(ElementBaseType(&bits), &bits);
    // Only the typedef is looked through here, so the answer is the array's kind and not that of
    // its elements.
    EXPECT_EQ(TypeKind(&def), KIND_ARRAY);
    EXPECT_EQ(TypeKind(nullptr), KIND_VOID);
    // Aggregates reached through members and typedefs, each once.
    SymbolType a(KIND_STRUCT), b(KIND_ENUM), m(KIND_MEMBER), ta(KIND_TYPEDEF);
    m.m_baseType = &b;
    a.AddMember(&m);
    ta.m_baseType = &a;
    Symbol s1("s1", 0), s2("s2", 0), s3("s3", 0);
    s1.m_type = &ta;
    s2.m_type = &a;
    s3.m_type = &b;
    const std::vector<Symbol*> symbols = {&s1, &s2, &s3};
    // Counted per symbol, without merging repeats: s1 and s2 each reach the structure and the enum
    // behind its member, s3 reaches the enum, so 2 + 2 + 1 = 5.
    EXPECT_EQ(CountAggregateTypes(symbols, {}), 5);
    // A true flag leaves its symbol out, so only s2 counts, with its 2.
    EXPECT_EQ(CountAggregateTypes(symbols, {true, false, true}), 2);
    const std::vector<Aggregate_Use> uses = CollectAggregateTypes(symbols, {}, 10);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].type, &a);
    // The structure is first reached from s1 through the typedef, which is recorded with it; s2
    // reaches it directly and adds no second entry.
    EXPECT_EQ(uses[0].typedefUsed, &ta);
    EXPECT_EQ(uses[1].type, &b);
    EXPECT_EQ(uses[1].typedefUsed, nullptr);
    // The member is destroyed before the structure that lists it, so the list is cut first.
    a.m_nextMember = nullptr;
}

} // namespace
