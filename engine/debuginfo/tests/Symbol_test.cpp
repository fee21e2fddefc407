/*
 * Tests the Symbol record: its starting field values, who owns its name, the links between alias
 * parents and children, its size, its dump text and the disposal of long lists. Names and links
 * are plain pointers, so several tests destroy or replace one side and then look at what the other
 * still holds. Symbols and types are mostly set up by writing their public fields directly, and
 * Print turns those fields into the expected lines.
 */
#include "engine/debuginfo/Symbol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

namespace {

// Allocates with new[] for names handed over with the ownership flag 1. String literals must be
// passed with 0, since they can't be freed.
char* Owned(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

std::string Printed(const Symbol& s, int32_t indent) {
    std::ostringstream os;
    s.Print(os, indent);
    return os.str();
}

TEST(SymbolConstruction, EveryConstructorStartsFromTheInitialValues) {
    Symbol plain;
    EXPECT_EQ(plain.m_name, nullptr);
    EXPECT_EQ(plain.m_location, -1);
    EXPECT_EQ(plain.m_pendingType, 0xFFFFFFFFu);
    EXPECT_EQ(plain.m_pendingRef2, 0xFFFFFFFFu);
    EXPECT_EQ(plain.m_reservedFlag1, 1);
    EXPECT_EQ(plain.m_reservedFlag3, 1);
    EXPECT_EQ(plain.m_reserved3, 0xFFFFFFFFu);
    EXPECT_EQ(plain.m_functionMask, 0u);
    EXPECT_EQ(plain.m_isConstant, 0);
    EXPECT_EQ(plain.GetAliasChild(0), nullptr);

    Symbol located(0x40);
    EXPECT_EQ(located.m_location, 0x40);
    Symbol withRef(8, 77u);
    EXPECT_EQ(withRef.m_pendingRef2, 77u);
    EXPECT_EQ(withRef.m_pendingType, 0xFFFFFFFFu);
    // The second argument lands in m_pendingRef2 and the third in m_pendingType. Both are plain
    // numbers, so swapping them would still compile.
    Symbol withBoth(8, 77u, 99u);
    EXPECT_EQ(withBoth.m_location, 8);
    EXPECT_EQ(withBoth.m_pendingRef2, 77u);
    EXPECT_EQ(withBoth.m_pendingType, 99u);

    Symbol named(Owned("x"), 1);
    EXPECT_STREQ(named.m_name, "x");
    EXPECT_EQ(named.m_ownsName, 1);
    Symbol literalName("__VREX_VERSION__", 0, new SymbolValue("1.00"));
    EXPECT_EQ(literalName.m_ownsName, 0);
    EXPECT_EQ(literalName.m_isConstant, 1);
    ASSERT_NE(literalName.m_constantValue, nullptr);
    EXPECT_EQ(literalName.m_constantValue->m_kind, KIND_STRING);
}

// Replacing an owned name doesn't free it, so pointers taken earlier stay readable while the
// symbol lives. This holds even when the new name is a literal the symbol doesn't own.
TEST(SymbolConstruction, SetNameKeepsTheFormerNameAliveUntilTheSymbolGoes) {
    Symbol s(Owned("old"), 1);
    const char* former = s.m_name;
    s.SetName("new", 0);
    EXPECT_STREQ(s.m_name, "new");
    EXPECT_EQ(s.m_ownsName, 0);
    EXPECT_STREQ(former, "old");
    s.SetName(Owned("newer"), 1);
    s.SetName(Owned("newest"), 1);
    EXPECT_STREQ(s.m_name, "newest");
    s.m_ownerName.reset(Owned("func"));
}

// The fourth child gets its parent pointer although the parent has no room to list it. Code that
// walks the children therefore can't assume it reaches each symbol naming that parent.
TEST(SymbolAliases, AtMostThreeChildrenAndTheParentIsRecordedAnyway) {
    Symbol parent;
    Symbol children[4];
    for (Symbol& c : children)
        c.SetAliasParent(&parent);
    EXPECT_EQ(parent.m_aliasChildCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parent.GetAliasChild(i), &children[i]);
    EXPECT_EQ(parent.GetAliasChild(3), nullptr);
    EXPECT_EQ(parent.GetAliasChild(-1), nullptr);
    EXPECT_EQ(children[3].m_aliasParent, &parent);
    EXPECT_FALSE(parent.AddAliasChild(&children[3]));

    // Passing null clears the child's side only; the parent still lists it. Moving a child to
    // another parent does remove it from the old list.
    children[0].SetAliasParent(nullptr);
    EXPECT_EQ(children[0].m_aliasParent, nullptr);
    EXPECT_EQ(parent.GetAliasChild(0), &children[0]);
}

// When a listed child goes, later ones move down: second shifts from slot 1 to slot 0 and the
// count drops to 1, leaving no gap for GetAliasChild.
TEST(SymbolAliases, ASymbolThatGoesLeavesBothSides) {
    Symbol parent;
    auto first = std::make_unique<Symbol>();
    Symbol second;
    first->SetAliasParent(&parent);
    second.SetAliasParent(&parent);
    first.reset();
    EXPECT_EQ(parent.m_aliasChildCount, 1);
    EXPECT_EQ(parent.GetAliasChild(0), &second);
    EXPECT_EQ(parent.GetAliasChild(1), nullptr);

    // A parent that goes first leaves no dangling parent behind.
    auto early = std::make_unique<Symbol>();
    Symbol child;
    child.SetAliasParent(early.get());
    early.reset();
    EXPECT_EQ(child.m_aliasParent, nullptr);

    // A child moved to another parent is listed by that one only.
    Symbol other;
    second.SetAliasParent(&other);
    EXPECT_EQ(parent.m_aliasChildCount, 0);
    EXPECT_EQ(other.GetAliasChild(0), &second);
}

TEST(SymbolSize, TypeSizeOrMinusOne) {
    Symbol s;
    EXPECT_EQ(s.GetSize(), -1);
    SymbolType t(KIND_UINT24);
    t.m_size = 3;
    s.m_type = &t;
    EXPECT_EQ(s.GetSize(), 3);
}

TEST(SymbolPrint, DumpLines) {
    SymbolType u8(KIND_UINT8);
    u8.m_name = "uint8";
    u8.m_size = 1;

    // Absolute and register are both set, and the label shows ABS while regVar still prints 1. The
    // location prints in decimal, 0x120 as 288, and the mask in hex without a prefix. The type
    // line is indented two further than the symbol.
    Symbol absolute("count", 0);
    absolute.m_location = 0x120;
    absolute.m_isAbsolute = 1;
    absolute.m_isRegister = 1;
    absolute.m_functionMask = 0x8000001A;
    absolute.m_type = &u8;
    EXPECT_EQ(Printed(absolute, 2), "  count : addr, val, or off = 288 : (ABS) regVar = 1 TPUChanRel = 0 "
                                    "TPUFuncMask = 8000001a ETPUEngRel = 0\n"
                                    "    <uint8> - size = 1\n");

    Symbol reg("r", 0);
    reg.m_location = 5;
    reg.m_isRegister = 1;
    EXPECT_EQ(Printed(reg, 0),
              "r : addr, val, or off = 5 : (REG) regVar = 1 TPUChanRel = 0 TPUFuncMask = 0 ETPUEngRel = 0\n");

    Symbol decl("d", 0);
    decl.m_declarationOnly = 1;
    decl.m_isEngineRelative = 1;
    EXPECT_EQ(Printed(decl, 0), "d : addr, val, or off = -1 : (DECL ONLY) regVar = 0 TPUChanRel = 0 "
                                "TPUFuncMask = 0 ETPUEngRel = 1\n");

    Symbol offset("o", 0);
    offset.m_location = -8;
    offset.m_isChannelRelative = 1;
    EXPECT_EQ(Printed(offset, 1), " o : addr, val, or off = -8 : (OFFSET) regVar = 0 TPUChanRel = 1 "
                                  "TPUFuncMask = 0 ETPUEngRel = 0\n");

    // A constant takes a short form showing its value; the location 99 doesn't appear.
    Symbol constant("k", 0, new SymbolValue(KIND_UINT32, 42));
    constant.m_location = 99;
    EXPECT_EQ(Printed(constant, 1), " k : constant with value = 42\n");
}

// Print suppresses a name that has the marker anywhere inside it, but IsTrash is stricter:
// x__SYM_TRASH_1 prints nothing and still isn't trash.
TEST(SymbolPrint, HiddenAndDiscardedSymbolsPrintNothing) {
    Symbol hidden("h", 0);
    hidden.m_hidden = 1;
    Symbol trash("__SYM_TRASH", 0);
    Symbol prefixed("x__SYM_TRASH_1", 0);
    EXPECT_EQ(Printed(hidden, 0), "");
    EXPECT_EQ(Printed(trash, 0), "");
    EXPECT_EQ(Printed(prefixed, 0), "");
    EXPECT_TRUE(trash.IsTrash());
    EXPECT_FALSE(prefixed.IsTrash());
}

// Deleting each node from its predecessor's destructor would cost one stack frame per symbol, and
// 150000 of them could exhaust the stack. DeleteSymbolList has to walk m_next in a loop instead.
TEST(SymbolLists, LongListsAreFreedWithoutRecursion) {
    Symbol* head = nullptr;
    for (int i = 0; i < 150000; ++i) {
        Symbol* s = new Symbol(i);
        s->m_next = head;
        head = s;
    }
    DeleteSymbolList(head);
}

} // namespace
