/*
 * Checks the wait table that each MC33816 core holds: the text of a row, the refusal of bad row
 * numbers, what a reset clears, and the window that shows all five rows. Rows are filled by
 * CreateWaitEntry and then enabled through At, while the texts come from GetRowText directly or
 * from a rendered Reg_Win_Data. The death tests at the end run a fatal call in a child process and
 * check its exit code and message.
 */
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/mc33816/isa/Spd816Tables.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <sstream>

namespace mc33816_test {
namespace {

class WaitTable : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
    }
    std::vector<std::string> Render(Mc33816WaitTable& table) {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t option = -1;
        EXPECT_EQ(table.vtp_GetWindowFormat(fields, count, text, option, 0), 0);
        EXPECT_EQ(count, 5);
        EXPECT_EQ(option, 0);
        Reg_Win_Data window(manager, table.GetTargetIndex(), fields, count, text, 0);
        std::vector<std::string> lines;
        std::istringstream in(window.vrwd_Render());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

struct Row_Case {
    const char* name;
    int32_t destination; // -1: the row is not created
    int32_t condition;
    const char* label;
    // enabled matters only while waiting is true, when it chooses between ON and off. A created
    // row that is not waiting shows " - " for either value, as the two running cases with 0x01A
    // show.
    bool waiting, enabled;
    const char* text;
};

TEST_F(WaitTable, RowTexts) {
    // The destination fills a column of 15 characters and a space, so 0x01A is followed by 11
    // spaces. The 27-character label is not cut; it pushes the event text to the right.
    const Row_Case cases[] = {
        {"not created", -1, 0, "", false, false, " *       *            (not initialized)"},
        {"address while running", 0x01A, 33, "", false, true, " -    0x01A           Terminal Count 2"},
        {"label while running", 0x01A, 33, "loop", false, false, " -    loop            Terminal Count 2"},
        {"enabled while waiting", 0x100, 37, "", true, true, "ON    0x100           start"},
        {"disabled while waiting", 0x100, 62, "", true, false, "off   0x100           Own Current High"},
        {"unsupported condition", 0x3FE, 40, "", true, true, "ON    0x3FE           ???"},
        {"a long label", 0x002, 48, "a_label_longer_than_fifteen", false, true,
         " -    a_label_longer_than_fifteen Boost Voltage High"},
    };
    Mc33816WaitTable& table = Core("C1").WaitTable();
    for (const Row_Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.Reset();
        if (c.destination >= 0) {
            const Spd816Condition& condition = TheSpd816Tables().FindWaitRow(c.condition);
            ASSERT_EQ(table.CreateWaitEntry(c.destination, 2, c.condition, condition.evaluator,
                                            condition.parameter),
                      0);
            table.At(2).enabled = c.enabled ? 1 : 0;
        }
        EXPECT_STREQ(table.GetRowText(2, c.label, c.waiting), c.text);
        EXPECT_EQ(table.RowDestination(2), c.destination);
    }
}

TEST_F(WaitTable, ABadRowChangesNothingAndResetKeepsTheDestination) {
    Mc33816WaitTable& table = Core("C1").WaitTable();
    ASSERT_EQ(table.CreateWaitEntry(0x040, 4, 34, EVAL_TERMINAL_COUNT, 2), 0);
    // 5 and -1 lie just outside the valid rows 0 to 4. Each attempt must return 1 and add exactly
    // one internal error.
    for (int32_t row : {5, -1}) {
        const int32_t before = TheScreen().m_internalErrors;
        int32_t result = 0;
        const std::string out = CaptureScreen([&] { result = table.CreateWaitEntry(0x080, row, 1, 0, 1); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
        EXPECT_NE(out.find("Bad index, Mc33816WaitTable::CreateWaitEntry()"), std::string::npos) << out;
    }
    // Row 4 still holds 0x040 and not the 0x080 of the refused calls; the other rows were never
    // created and report -1.
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_EQ(table.RowDestination(row), row == 4 ? 0x040 : -1);
    }
    EXPECT_EQ(table.At(4).condition, 34);
    EXPECT_EQ(table.At(4).evaluator, EVAL_TERMINAL_COUNT);
    EXPECT_EQ(table.At(4).parameter, 2);
    table.At(4).enabled = 1;
    // Goes through the core and not the table, so this also proves that a core reset reaches its
    // wait table.
    Core("C1").vtt_Reset();
    const Mc33816WaitTable::Row& row = table.At(4);
    EXPECT_EQ(row.created, 0);
    EXPECT_EQ(row.enabled, 0);
    EXPECT_EQ(row.condition, 0);
    EXPECT_EQ(row.evaluator, -1);
    EXPECT_EQ(row.parameter, -1);
    EXPECT_EQ(row.destination, 0x040) << "the destination stays";
    // RowDestination answers -1 for a row that is not created, although the row itself still
    // stores 0x040.
    EXPECT_EQ(table.RowDestination(4), -1);
}

TEST_F(WaitTable, TheWindowShowsEachCoresRowsWithLabelsAndItsOwnWaiting) {
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816SimTarget& c2 = Core("C2");
    AddLabel(c1, "on_start", 0x020);
    // Row 0 is shown as Row 1. Its destination 0x020 has a label and shows as on_start, while
    // 0x01A has none and stays a number.
    c1.WaitTable().CreateWaitEntry(0x020, 0, 37, EVAL_START, 1);
    c1.WaitTable().CreateWaitEntry(0x01A, 3, 32, EVAL_TERMINAL_COUNT, 0);
    c1.WaitTable().At(0).enabled = 1;
    c2.WaitTable().CreateWaitEntry(0x030, 1, 63, EVAL_OWN_CURRENT, 0);
    c2.WaitTable().At(1).enabled = 1;
    c1.SetPin(Mc33816SimTarget::SIGNAL_WAITING);
    const std::vector<std::string> one = {
        "       STATE  DESTINATION     EVENT",
        "Row 1:  ON    on_start        start",
        "Row 2:   *       *            (not initialized)",
        "Row 3:   *       *            (not initialized)",
        "Row 4:  off   0x01A           Terminal Count 1",
        "Row 5:   *       *            (not initialized)",
    };
    EXPECT_EQ(Render(c1.WaitTable()), one);
    // The other core is not waiting: its rows show " - ".
    const std::vector<std::string> two = {
        "       STATE  DESTINATION     EVENT",
        "Row 1:   *       *            (not initialized)",
        "Row 2:   -    0x030           Own Current Low",
        "Row 3:   *       *            (not initialized)",
        "Row 4:   *       *            (not initialized)",
        "Row 5:   *       *            (not initialized)",
    };
    EXPECT_EQ(Render(c2.WaitTable()), two);
}

TEST(WaitTableDeathTest, ARowTextPastTheTableIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With five rows, index 5 is the first past the end. The threadsafe style runs the test
    // program again for the child, so the manager and table are created only there.
    EXPECT_EXIT(
        {
            PrepareToDie();
            Top_Obj_Mgr manager;
            Mc33816WaitTable table(manager, 0);
            table.GetRowText(5, "", false);
        },
        testing::ExitedWithCode(1), FatalPattern("Bad index, Mc33816WaitTable::GetRowText()"));
}

// A class of its own gives the test a suite name ending in DeathTest, which GoogleTest runs before
// the other suites.
class TargetDeathTest : public Mc33816Chip {};

TEST_F(TargetDeathTest, BindingInAnotherModeIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BuildChip();
    for (int32_t mode : {3, 0}) {
        EXPECT_EXIT(
            {
                PrepareToDie();
                Core("C2").vtt_BindToMaster(&Core("C1"), mode);
            },
            testing::ExitedWithCode(1), FatalPattern("And MC33816 can only be slave to another MC33816"));
    }
}

} // namespace
} // namespace mc33816_test
