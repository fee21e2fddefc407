/*
 * Pins the rows of the optimisation table, the lookup from code to id and the rules for switching
 * rows on and off. The tests reach rows by id, mostly on a fresh table, since each object holds
 * its own flags. Ids out of range are tried in death tests, because the check ends the process.
 */
#include "toolchain/link/optimiser/table/Optimization_Table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(OptimizationTable, EighteenRowsAllEnabledAtStart) {
    struct Expected {
        int32_t code;
        const char* name;
        int32_t kind;
    };
    // Written out a second time rather than read from the header, so a changed code, name or kind
    // shows up here. The position in the array is the expected id: 0x3445 stands at index 2.
    const Expected rows[] = {
        {0x8CDD, "Preload", 2},
        {0xDC12, "Dispatch Double Jump", 1},
        {0x3445, "Goto ShortCut", 1},
        {0x8469, "Stranded", 1},
        {0x2858, "RAR Chunk", 2},
        {0x1C1C, "Useless Write", 2},
        {0xF4D4, "Redundant Load", 2},
        {0xA5B3, "Reg-Reg Upstream", 2},
        {0x1221, "Reg-Reg Downstream", 2},
        {0x8250, "Immediate", 2},
        {0xABC0, "Fork", 1},
        {0xABC1, "Join", 1},
        {0x148A, "Pattern Set 1", 1},
        {0x148B, "Pattern Set 2", 1},
        {0x1944, "Reg Tracking", 2},
        {0xF100, "Flush", 1},
        {0xABBA, "Stranger Join", 2},
        {0x661A, "Coherency Fixup", 1},
    };
    // Stops the build when the table grows or shrinks without this list, which the loop below
    // indexes by row id.
    static_assert(std::size(rows) == kOptimizationCount);
    const Optimization_Table table;
    for (int32_t i = 0; i < kOptimizationCount; ++i) {
        const Optimization_Row& row = table.Row(i);
        EXPECT_EQ(row.id, i);
        EXPECT_EQ(row.optCode, rows[i].code) << i;
        EXPECT_STREQ(row.optName, rows[i].name) << i;
        EXPECT_EQ(row.optKind, rows[i].kind) << i;
        EXPECT_EQ(row.elimCount, 0) << i;
        EXPECT_TRUE(table.IsEnabled(i)) << i;
        int32_t id = -1;
        EXPECT_EQ(Optimization_Table::LookupOptimizationId(rows[i].code, id), 0) << i;
        EXPECT_EQ(id, i);
    }
}

TEST(OptimizationTable, KnownCodes) {
    struct Case {
        int32_t code;
        bool known;
    };
    // 0x18CDD has the low 16 bits of the known 0x8CDD, so a lookup that dropped the upper bits
    // would wrongly accept it.
    const Case cases[] = {
        {0x8CDD, true},
        {0x661A, true},
        {0xABBA, true},
        {0x148B, true},
        // Row indices and near misses are not codes.
        {0, false},
        {17, false},
        {0x148C, false},
        {0xABBB, false},
        {-1, false},
        {0x18CDD, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Optimization_Table::IsKnownOptimizationCode(c.code), c.known) << std::hex << c.code;
        // 99 is no row's id; finding it unchanged shows that a failed lookup leaves the output
        // alone.
        int32_t id = 99;
        EXPECT_EQ(Optimization_Table::LookupOptimizationId(c.code, id), c.known ? 0 : 1)
            << std::hex << c.code;
        if (!c.known) {
            EXPECT_EQ(id, 99);
        }
    }
}

TEST(OptimizationTable, DisableClearsOneRowOfOneCopy) {
    Optimization_Table table;
    const Optimization_Table other;
    int32_t id = -1;
    // 0xF4D4 is row 6, the one row the loop expects to be off.
    ASSERT_EQ(Optimization_Table::LookupOptimizationId(0xF4D4, id), 0);
    table.DisableOptimization(id);
    for (int32_t i = 0; i < kOptimizationCount; ++i) {
        EXPECT_EQ(table.IsEnabled(i), i != 6) << i;
        EXPECT_TRUE(other.IsEnabled(i)) << i;
    }
    table.DisableOptimization(17);
    table.DisableOptimization(0);
    EXPECT_FALSE(table.IsEnabled(0));
    EXPECT_FALSE(table.IsEnabled(17));
}

TEST(OptimizationTable, EnableSetsOneRowAndTheShortCutItsStrandedCode) {
    struct Case {
        int32_t enabled;
        std::vector<int32_t> on; // every other row stays off
    };
    const Case cases[] = {
        {2, {2, 3}}, // "Goto ShortCut" brings "Stranded"
        {3, {3}},    // but not the other way round
        {0, {0}},    {17, {17}}, {6, {6}},
    };
    for (const Case& c : cases) {
        Optimization_Table table;
        // A new table has every row on, so all are switched off first; otherwise the rows that
        // EnableOptimization sets could not be told apart.
        for (int32_t i = 0; i < kOptimizationCount; ++i)
            table.DisableOptimization(i);
        table.EnableOptimization(c.enabled);
        for (int32_t i = 0; i < kOptimizationCount; ++i) {
            const bool expected = std::find(c.on.begin(), c.on.end(), i) != c.on.end();
            EXPECT_EQ(table.IsEnabled(i), expected) << "enabled " << c.enabled << ", row " << i;
        }
    }
}

TEST(OptimizationTableDeathTest, BadIdIsFatal) {
    // -1 and 18 lie just outside the range; 0x8CDD is a valid code passed where an id belongs.
    for (int32_t id : {-1, 18, 0x8CDD}) {
        // A death test matches its text against stderr only, so the child sends stdout there too.
        // With stdin closed, a read from it fails instead of waiting for input.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                close(0);
                Optimization_Table table;
                table.DisableOptimization(id);
            },
            testing::ExitedWithCode(1), "Bad optimization ID")
            << id;
    }
    for (int32_t id : {-1, 18}) {
        EXPECT_EXIT(
            {
                dup2(2, 1);
                close(0);
                Optimization_Table table;
                table.EnableOptimization(id);
            },
            testing::ExitedWithCode(1), "Bad optimization ID")
            << id;
    }
    // IsEnabled has no check of its own; it relies on the one in Row.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            const Optimization_Table table;
            table.IsEnabled(18);
        },
        testing::ExitedWithCode(1), "Bad optimization ID");
}

} // namespace
