/*
 * Checks the register table's lookups between ids, rows, names and formats, and the two structure
 * types built from it. Each builder adds a structure, its members and a global symbol of that type
 * to the given symbol table. A member's offset is a register row obtained through the load target,
 * not a distance in bytes.
 */
#include "engine/debuginfo/Register_Table.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"

#include "Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using fake_load::Fake_Load_Target;

TEST(RegisterTable, LookupsByIdAndRow) {
    struct Case {
        int32_t id;
        int32_t row;
    };
    // Row 79 follows the last register row, 78, and is the answer for an id that is not in the
    // table, including 0 and negative ids.
    for (const Case& c : {Case{436, 40}, Case{443, 69}, Case{441, 71}, Case{465, 37}, Case{175, 0},
                          Case{560, 78}, Case{0, 79}, Case{12345, 79}, Case{-1, 79}}) {
        EXPECT_EQ(GetRegisterRowFromId(c.id), c.row) << c.id;
    }
    EXPECT_STREQ(GetRegisterNameFromRow(40), "CHAN");
    EXPECT_STREQ(GetRegisterNameFromRow(37), "C");
    EXPECT_STREQ(GetRegisterNameFromRow(71), "C") << "two rows share the name";
    EXPECT_STREQ(GetRegisterNameFromRow(30), "sr");
    // Row 79 and rows out of range answer alike: no name, id 0 and format 6.
    EXPECT_EQ(GetRegisterNameFromRow(-1), nullptr);
    EXPECT_EQ(GetRegisterNameFromRow(79), nullptr);
    EXPECT_EQ(GetRegisterNameFromRow(80), nullptr);
    EXPECT_EQ(GetRegisterIdFromRow(79), 0);
    EXPECT_EQ(GetRegisterIdFromRow(80), 0);
    EXPECT_EQ(GetRegisterIdFromRow(64), 565);
    EXPECT_EQ(GetRegisterFormatFromRow(80), 6);
    EXPECT_EQ(GetRegisterFormatFromRow(-3), 6);
    EXPECT_EQ(GetRegisterFormatFromRow(40), 11);
    EXPECT_EQ(GetRegisterFormatFromRow(50), 12);
    EXPECT_EQ(GetRegisterFormatFromRow(79), 6);
    // Every register row maps back to itself through its id, except the second "C"-like duplicates none.
    for (int32_t row = 0; row < 79; ++row) {
        // This holds only while no two of these rows share an id. Names may repeat, as C does at
        // rows 37 and 71.
        EXPECT_EQ(GetRegisterRowFromId(GetRegisterIdFromRow(row)), row) << row;
    }
}

// Lists the table's types in link order, with a question mark for one without a name so that the
// positions still match.
std::vector<std::string> TypeNames(const SymbolTable& table) {
    std::vector<std::string> names;
    for (const SymbolType* t = table.m_types; t; t = t->m_nextType) {
        names.emplace_back(t->m_name ? t->m_name : "?");
    }
    return names;
}

TEST(RegisterTable, TheConditionCodeStructureListsItsMembersInTableOrder) {
    Fake_Load_Target target;
    SymbolTable table(nullptr);
    const char* name = "CC";
    SymbolType* cc = MakeRegisterCcType(target, table, name);
    ASSERT_NE(cc, nullptr);
    // The structure comes first and its members follow. The uint32 base types are not in the
    // table's own list; they are reached through the members.
    const std::vector<std::string> expected = {"register_cc", "V",  "N",  "C",  "Z",    "MV",
                                               "MN",          "MC", "MZ", "MB", "SMLCK"};
    EXPECT_EQ(TypeNames(table), expected);
    EXPECT_EQ(cc->m_kind, KIND_STRUCT);
    EXPECT_EQ(cc->m_builtIn, 1);
    EXPECT_EQ(cc->m_internal, 1);
    std::vector<std::string> chain;
    for (const SymbolType* m = cc->m_nextMember; m; m = m->m_nextMember) {
        chain.emplace_back(m->m_name);
        EXPECT_EQ(m->m_kind, KIND_MEMBER);
        EXPECT_EQ(m->m_builtIn, 1);
        ASSERT_NE(m->m_baseType, nullptr);
        EXPECT_EQ(m->m_baseType->m_kind, KIND_UINT32);
        EXPECT_EQ(m->m_baseType->m_size, 4);
        EXPECT_STREQ(m->m_baseType->m_name, "uint32");
    }
    EXPECT_EQ(chain, std::vector<std::string>(expected.begin() + 1, expected.end()));
    const SymbolType* c = cc->FindMember("C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_offset, 71) << "the row of id 441, not of the other C";

    Symbol* symbol = table.FindGlobal("CC");
    ASSERT_NE(symbol, nullptr);
    // This compares pointers, not text. The symbol does not own the name, so the caller's string
    // has to live as long as the symbol does.
    EXPECT_EQ(symbol->m_name, name) << "the symbol refers to the caller's name";
    EXPECT_EQ(symbol->m_ownsName, 0);
    // Row 40 is the register named CHAN.
    EXPECT_EQ(symbol->m_location, 40);
    EXPECT_EQ(symbol->m_isRegister, 1);
    EXPECT_EQ(symbol->m_hidden, 1);
    EXPECT_EQ(symbol->m_type, cc);
    std::ostringstream dump;
    table.Dump(dump, 1);
    // The symbol is hidden, so the dump leaves it out. The search is case sensitive, so
    // register_cc would not match it.
    EXPECT_EQ(dump.str().find("CC"), std::string::npos) << dump.str();
}

TEST(RegisterTable, TheChannelStructureTakesItsOffsetsThroughTheTarget) {
    // A target that numbers its rows differently: the offsets follow it.
    struct Shifted : Fake_Load_Target {
        // The shift of 100 tells a row asked of the target from one taken straight from the table:
        // the symbol's row 40 becomes 140 and the first member's row 41 becomes 141.
        int32_t RegisterIndexOf(int32_t id) const override { return GetRegisterRowFromId(id) + 100; }
    } target;
    SymbolTable table(nullptr);
    SymbolType* chan = MakeChanStructType(target, table, "ORVchannel");
    EXPECT_STREQ(chan->m_name, "chan_struct");
    EXPECT_EQ(chan->CountMembers(), 24);
    EXPECT_STREQ(chan->m_nextMember->m_name, "IPACA");
    EXPECT_EQ(chan->m_nextMember->m_offset, 141);
    EXPECT_EQ(chan->FindMember("CAPTUREB")->m_offset, 168);
    EXPECT_EQ(table.FindGlobal("ORVchannel")->m_location, 140);
    // Two structures in one table each own their member type.
    SymbolType* second = MakeChanStructType(target, table, "other");
    EXPECT_NE(second->m_nextMember->m_baseType, chan->m_nextMember->m_baseType);
}

} // namespace
