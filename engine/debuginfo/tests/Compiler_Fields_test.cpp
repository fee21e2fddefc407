// What the compiler adds to the symbol model: its fields, alias attachment, initial-value lists
// and the type-list link of a scope block.

#include <gtest/gtest.h>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

namespace {

// Each field gets a value other than zero or null before the copy, so a field that the copy
// constructor left out would show.
TEST(CompilerFields, TypeCopyCarriesThemAndQualifiersCountOnlyWhenAsked) {
    Symbol member("m", 0);
    SymbolType original(KIND_UINT16);
    original.m_memberSymbol = &member;
    original.m_isNamedRegister = 1;
    original.m_access = 1;
    original.m_declarationLine = 12;
    original.m_wordOffset = 2;
    original.m_structStart = 8;
    original.m_isStateSwitch = 1;
    original.m_isChannelField = 1;
    original.SetConst(true);
    const SymbolType copy(original);
    EXPECT_EQ(copy.m_memberSymbol, &member);
    EXPECT_EQ(copy.m_isNamedRegister, 1);
    EXPECT_EQ(copy.m_access, 1);
    EXPECT_EQ(copy.m_declarationLine, 12);
    EXPECT_EQ(copy.m_wordOffset, 2);
    EXPECT_EQ(copy.m_structStart, 8);
    EXPECT_EQ(copy.m_isStateSwitch, 1);
    EXPECT_EQ(copy.m_isChannelField, 1);
    EXPECT_TRUE(copy.IsConst());

    SymbolType plain(KIND_UINT16);
    SymbolType qualified(KIND_UINT16);
    qualified.SetVolatile(true);
    // The third argument decides whether qualifiers count: a plain and a volatile type of one kind
    // are the same without it and differ with it.
    EXPECT_TRUE(SymbolType::IsSameType(&plain, &qualified, false, 1, false));
    EXPECT_FALSE(SymbolType::IsSameType(&plain, &qualified, true, 1, false));
}

TEST(CompilerFields, AliasMembersFillThreeSlotsAndLinkEveryOne) {
    Symbol alias("frame", 0);
    Symbol members[4] = {Symbol("a", 0), Symbol("b", 0), Symbol("c", 0), Symbol("d", 0)};
    // Four members meet three slots: the fourth is not stored in the alias, yet its parent link is
    // set like the others.
    for (Symbol& m : members)
        Symbol::AttachAliasMember(&alias, &m);
    EXPECT_EQ(alias.m_aliasChildCount, 3);
    EXPECT_EQ(alias.GetAliasChild(2), &members[2]);
    for (const Symbol& m : members)
        EXPECT_EQ(m.m_aliasParent, &alias);
    // Attaching to a null alias changes nothing, so the member keeps its earlier parent.
    Symbol::AttachAliasMember(nullptr, &members[0]);
    EXPECT_EQ(members[0].m_aliasParent, &alias);
}

TEST(CompilerFields, InitialValuesMostSignificantByteFirstAndFreedWithTheSymbol) {
    const SymbolValue word(static_cast<int32_t>(0x00123456));
    struct Case {
        int32_t n;
        int32_t count;
        uint8_t byte;
    };
    // With a count of 3, byte 0 of 0x00123456 is 0x12; with 4 it is the leading 0x00. An index
    // below 0 or not below the count gives 0.
    for (const Case c : {Case{0, 3, 0x12}, Case{1, 3, 0x34}, Case{2, 3, 0x56}, Case{0, 4, 0x00},
                         Case{3, 4, 0x56}, Case{3, 3, 0x00}, Case{-1, 3, 0x00}})
        EXPECT_EQ(word.GetValueByte(c.n, c.count), c.byte) << c.n << "/" << c.count;
    const SymbolValue negative(-2);
    EXPECT_EQ(negative.GetValueByte(0, 2), 0xFF);
    EXPECT_EQ(negative.GetValueByte(1, 2), 0xFE);
    SymbolValue block;
    const uint8_t bytes[] = {1, 2, 3};
    // A value set from bytes is read by index alone: byte 2 is returned even though the count
    // passed is 1.
    block.SetBytes(bytes, 3);
    EXPECT_EQ(block.GetValueByte(0, 1), 1);
    EXPECT_EQ(block.GetValueByte(2, 1), 3);

    // A long list goes with its symbol, without recursion (LeakSanitizer checks the rest).
    Symbol* s = new Symbol("table", 0);
    // Values are put in front one by one; freeing so long a list by recursion could exhaust the
    // stack.
    for (int32_t i = 0; i < 100000; ++i) {
        SymbolValue* v = new SymbolValue(i);
        v->m_next = s->m_initialValues;
        s->m_initialValues = v;
        ++s->m_initializerCount;
    }
    delete s;
}

TEST(CompilerFields, AddTypeStartsTheTypeAfreshAndTheForMarkStartsClear) {
    ScopeBlock donor;
    SymbolType* a = new SymbolType(KIND_UINT8);
    SymbolType* b = new SymbolType(KIND_UINT16);
    donor.AddType(a);
    donor.AddType(b);
    ScopeBlock block;
    EXPECT_EQ(block.m_forMark, 0u);
    // Moved from the donor's list: the old link must not drag b along.
    donor.m_types = b;
    block.AddType(a);
    EXPECT_EQ(block.m_types, a);
    EXPECT_EQ(a->m_nextType, nullptr);
    // The block lets go of the type before it is deleted, so its destructor does not meet a
    // dangling pointer.
    block.m_types = nullptr;
    delete a;
}

} // namespace
