/*
 * Runs Settings::CheckTables on copies of the program's tables, first intact and then with rows
 * altered, swapped, added or dropped. Table_Copies holds the copies, so a test can damage one
 * table without touching the global ones. Most faults end the process with code 1, so those checks
 * run in a child process whose exit code and error output are matched. A help row out of place is
 * only counted, and is therefore checked in the test process itself.
 */
#include "common/Screen.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Broken copies of the tables, each checked with the other tables intact.
struct Table_Copies {
    std::vector<Window_Kind_Row> kinds{g_windowLookupTable, g_windowLookupTable + kWindowKindCount};
    std::vector<Win_Layout_Record> layouts{g_windowLayoutTable, g_windowLayoutTable + kWindowKindCount};
    std::vector<Enum_Row> enums{g_enumRows, g_enumRows + kEnumRowCount};
    std::vector<Target_Settings_Row> types{g_tgtSettingsTable, g_tgtSettingsTable + kTargetTypeCount};
    std::vector<Sub_Target_Row> subs{g_subTgtTable, g_subTgtTable + kSubTargetCount};
    std::vector<Vrex_Help_Row> help{VrexHelpTable, VrexHelpTable + kHelpTableSize};

    // Leaves isTable at its default, so a test of the flag table has to fill that in itself.
    Settings_Tables Tables() const {
        Settings_Tables t;
        t.windowKinds = kinds;
        t.windowLayouts = layouts;
        t.enums = enums;
        t.targetTypes = types;
        t.subTargets = subs;
        t.help = help;
        return t;
    }
};

// Death tests match only what the child writes to stderr, so stdout is redirected there before the
// check runs. Standard input is closed so that a read from it cannot wait for a key. Exit code 0
// means that CheckTables returned.
void CheckInChild(const Table_Copies& copies) {
    dup2(2, 1);
    close(0);
    Settings::CheckTables(copies.Tables());
    std::exit(0);
}

// The window names of the project file, cut after count entries.
std::vector<Enum_Row> WithWindowNames(const Table_Copies& copies, size_t count) {
    std::vector<Enum_Row> enums = copies.enums;
    for (Enum_Row& row : enums) {
        if (row.type == ENUM_WINDOW_KIND) {
            // Only the view is shortened, the entries stay where they are; count must not exceed
            // their number.
            row.entries = row.entries.first(count);
        }
    }
    return enums;
}

} // namespace

TEST(SettingsTableCheck, IntactTablesPass) {
    int32_t before = TheScreen().m_internalErrors;
    Table_Copies copies;
    Settings::CheckTables(copies.Tables());
    Settings::CheckTables(Settings_Tables{});
    EXPECT_EQ(TheScreen().m_internalErrors, before);
    EXPECT_EXIT(CheckInChild(copies), testing::ExitedWithCode(0), "");
}

TEST(SettingsTableCheck, WindowLookupTable) {
    Table_Copies moved;
    // Each row must hold its own index as kind, so row 40 claiming 41 is reported as index 40.
    moved.kinds[40].kind = 41;
    EXPECT_EXIT(
        CheckInChild(moved), testing::ExitedWithCode(1),
        "Bad saved_id found in Window Lookup Table\\.(.|\n)*Table entry index 40\r\nType Configuration\r\n");
    Table_Copies shorter;
    shorter.kinds.pop_back();
    EXPECT_EXIT(CheckInChild(shorter), testing::ExitedWithCode(1),
                "Bad saved_id found in Window Lookup Table\\.(.|\n)*Table entry index 158");
    Table_Copies longer;
    longer.kinds.push_back(longer.kinds.back());
    // The extra row carries the kind that matches its position, so it is refused for being one too
    // many and not for a wrong number.
    longer.kinds.back().kind = kWindowKindCount;
    EXPECT_EXIT(CheckInChild(longer), testing::ExitedWithCode(1),
                "Bad saved_id found in Window Lookup Table\\.");
}

TEST(SettingsTableCheck, WindowLayoutTable) {
    Table_Copies moved;
    moved.layouts[5].words[WL_KIND] = 6;
    EXPECT_EXIT(CheckInChild(moved), testing::ExitedWithCode(1),
                "Bad saved_id found in Window Layout table(.|\n)*Table entry index 5\r\nType Memory\r\n");
    Table_Copies shorter;
    // Rows 0 to 149 remain, so the first one missing is 150.
    shorter.layouts.resize(150);
    EXPECT_EXIT(CheckInChild(shorter), testing::ExitedWithCode(1),
                "Bad saved_id found in Window Layout table(.|\n)*Table entry index 150");
}

TEST(SettingsTableCheck, WindowsUpToRow138NeedAProjectName) {
    // Names for kinds 0..138 are enough; the later windows are never recorded by a project.
    Table_Copies enough;
    std::vector<Enum_Row> enums = WithWindowNames(enough, 139);
    enough.enums = enums;
    EXPECT_EXIT(CheckInChild(enough), testing::ExitedWithCode(0), "");

    Table_Copies cut;
    // Covers kinds 0 to 99, which makes 100 the first window without a name.
    enums = WithWindowNames(cut, 100);
    cut.enums = enums;
    EXPECT_EXIT(CheckInChild(cut), testing::ExitedWithCode(1),
                "Window Type not supported by a project script command(.|\n)*Table entry index 100");

    // An entry without a name ends the row, so the windows behind it have no name either.
    Table_Copies unnamed;
    std::vector<Enum_Entry> entries;
    for (const Enum_Row& row : unnamed.enums) {
        if (row.type == ENUM_WINDOW_KIND) {
            entries.assign(row.entries.begin(), row.entries.end());
        }
    }
    // Changes a local copy of the entries, since the copied Enum_Row still refers to the original
    // ones. The vector has to live until the check has run.
    entries[137].name = "";
    for (Enum_Row& row : unnamed.enums) {
        if (row.type == ENUM_WINDOW_KIND) {
            row.entries = entries;
        }
    }
    EXPECT_EXIT(
        CheckInChild(unnamed), testing::ExitedWithCode(1),
        "Window Type not supported by a project script command(.|\n)*Table entry index 137\r\nType GPT PWM");
}

TEST(SettingsTableCheck, TargetTypeAndSubTargetTables) {
    Table_Copies swapped;
    // The table keeps its size and all its rows; the order alone is wrong.
    std::swap(swapped.types[3], swapped.types[4]);
    EXPECT_EXIT(CheckInChild(swapped), testing::ExitedWithCode(1), "Bad entry in table g_tgtSettingsTable");
    Table_Copies shorter;
    shorter.types.pop_back();
    EXPECT_EXIT(CheckInChild(shorter), testing::ExitedWithCode(1), "Bad entry in table g_tgtSettingsTable");

    Table_Copies defaultRow;
    // Rows 7 and 12 are default rows, so a changed subTarget or type is caught there, while row 13
    // further down may hold any subTarget.
    defaultRow.subs[7].subTarget = 5;
    EXPECT_EXIT(CheckInChild(defaultRow), testing::ExitedWithCode(1), "Bad entry in table g_subTgtTable");
    Table_Copies wrongType;
    wrongType.subs[12].type = 11;
    EXPECT_EXIT(CheckInChild(wrongType), testing::ExitedWithCode(1), "Bad entry in table g_subTgtTable");
    Table_Copies fewer;
    fewer.subs.pop_back();
    EXPECT_EXIT(CheckInChild(fewer), testing::ExitedWithCode(1), "Bad entry in table g_subTgtTable");
    // Only the default rows are checked.
    Table_Copies derivative;
    derivative.subs[13].subTarget = 99;
    EXPECT_EXIT(CheckInChild(derivative), testing::ExitedWithCode(0), "");
}

TEST(SettingsTableCheck, HelpTable) {
    // A row out of place is reported once and the check goes on.
    Table_Copies gaps;
    // Two rows are wrong, at 10 and 90, but the error count must rise by one only.
    gaps.help[10].index = 11;
    gaps.help[90].index = 0;
    int32_t before = TheScreen().m_internalErrors;
    testing::internal::CaptureStdout();
    Settings::CheckTables(gaps.Tables());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(out.find("The VrexHelpTable is missing an entry"), std::string::npos);

    Table_Copies shorter;
    shorter.help.pop_back();
    EXPECT_EXIT(CheckInChild(shorter), testing::ExitedWithCode(1),
                "Unrecoverable Error(.|\n)*The VrexHelpTable it not the right size");
}

TEST(SettingsTableCheck, FlagTableFirst) {
    Table_Copies copies;
    std::vector<Settings_Is_Row> flags(g_settings_is_table, g_settings_is_table + kSettingsIsCount);
    flags[0].id = 0;
    // With two tables broken, the message that appears shows which one is checked first.
    copies.kinds[0].kind = 7; // also broken, but the flags come first
    // Repeats the redirection of CheckInChild, which has no way to pass a flag table. No exit(0)
    // follows, so a check that returned would fail the test.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Settings_Tables tables = copies.Tables();
            tables.isTable = flags;
            Settings::CheckTables(tables);
        },
        testing::ExitedWithCode(1), "There is an error in the g_settings_is_table");
}
