// The entry-table messages of a foreign compiler's debug information, as the eTPU targets and the
// linker read them.

#include "engine/debuginfo/Entry_Table_Text.h"

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One message with the state it must leave on a fresh target. The type character decides where the
// words are looked for: with 'e' the address is the third word and the table kind the fourth, with
// '@' both stand one word later.
struct Row {
    char type;
    const char* text;
    // The recorded table (base, function, standard), or function -1 for none.
    uint32_t base;
    // The function follows from the address: tables start at multiples of 0x800 and give each
    // function 0x40 bytes. For 1C40 the base is 0x1800 and 0x440 / 0x40 is 17; for 0FC0 the base
    // is 0x0800 and 0x7C0 / 0x40 is 31.
    int32_t function;
    bool standard;
    uint32_t signature;
};

TEST(EntryTableText, EachFormOfMessageHasItsEffect) {
    const Row rows[] = {
        {'e', "entry x 1C40 standard", 0x1800, 17, true, 0},
        {'e', "ENTRY\tfoo  18C0   Alternate_type", 0x1800, 3, false, 0},
        {'e', "entry_type x 0840 standard", 0x0800, 1, true, 0},
        {'e', "entry x 1C40", 0, -1, false, 0},
        {'e', "entry x zz standard", 0, -1, false, 0},
        {'e', "entry x 1C40 other", 0, -1, false, 0},
        {'@', "entry x 1C40 standard", 0, -1, false, 0},
        {'@', "entry_type a b 0FC0 alternate", 0x0800, 31, false, 0},
        {'@', "entry_type a b zz alternate", 0, -1, false, 0},
        {'@', "entry_type a b 0FC0", 0, -1, false, 0},
        {'e', "Dispatch x 1C40 standard", 0, -1, false, 0},
        {'e', "MISC signature x 2BADF00D", 0, -1, false, 0x2BADF00D},
        {'e', "misc SIGNATUREs x 1234", 0, -1, false, 0x1234},
        {'@', "MISC signature x 1234", 0, -1, false, 0},
        {'e', "MISC other x 1234", 0, -1, false, 0},
        {'e', "", 0, -1, false, 0},
    };
    // Each row gets its own target, so a table or signature left by one message cannot satisfy the
    // next row.
    for (const Row& row : rows) {
        fake_load::Fake_Load_Target target;
        ApplyEntryTableText(target, row.type, row.text);
        if (row.function < 0) {
            EXPECT_TRUE(target.entryTables.empty()) << row.type << " " << row.text;
        } else {
            // The count is asserted because the lines below index the first element.
            ASSERT_EQ(target.entryTables.size(), 1u) << row.type << " " << row.text;
            EXPECT_EQ(target.entryTables[0].base, row.base) << row.text;
            EXPECT_EQ(target.entryTables[0].function, row.function) << row.text;
            EXPECT_EQ(target.entryTables[0].isStandard, row.standard) << row.text;
        }
        EXPECT_EQ(target.signature, row.signature) << row.type << " " << row.text;
    }
    // A null text must be accepted and leave no table behind.
    fake_load::Fake_Load_Target target;
    ApplyEntryTableText(target, 'e', nullptr);
    EXPECT_TRUE(target.entryTables.empty());
}

// The mask bit 17 is what ties the symbol to the message, since 1C40 is entry 17 of the table at
// 0x1800. The last message is for 1C00, which is entry 16, so a flag that turned back to 1 would
// show that the function number was ignored.
TEST(EntryTableText, TheFunctionSymbolTakesTheStandardFlag) {
    fake_load::Fake_Load_Target target;
    auto* function = new Symbol("PWM", 0);
    function->m_functionMask = 1u << 17;
    target.symbols.GetGlobalTable()->AddFunctionScope(function);
    ApplyEntryTableText(target, 'e', "entry x 1C40 standard");
    EXPECT_EQ(function->m_isStandardEntry, 1);
    ApplyEntryTableText(target, '@', "entry_type x y 1C40 alternate");
    EXPECT_EQ(function->m_isStandardEntry, 0);
    ApplyEntryTableText(target, 'e', "entry x 1C00 standard");
    EXPECT_EQ(function->m_isStandardEntry, 0) << "another function's entry";
}

} // namespace
