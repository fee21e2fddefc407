/*
 * Checks the on/off settings flags, the project and program paths, the product tables and the
 * consistency checks that guard those tables. TheSettings() and TheScreen() hand out objects
 * shared by the tests, so a value set in one test is still there in the next; the default values
 * and the empty paths are therefore expected before anything has changed them. Reported errors are
 * observed through the sink's counter and captured stdout. Fatal errors end the process, so they
 * are provoked in the child process that EXPECT_EXIT starts, and the parent's objects stay as they
 * were.
 */
#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/products/Products_Info.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>
#include <vector>

// Current values are compared with the same expected numbers as the defaults, so this holds only
// while no earlier code in the process has changed one of the sampled flags.
TEST(SettingsFlags, DefaultsAndRange) {
    Settings& s = TheSettings();
    struct Case {
        uint32_t id;
        int32_t value;
    };
    // A sample across the table, defaults as the flag table gives them.
    const std::vector<Case> defaults = {
        {OS_IS_NT_FAMILY, 1},           {CONTINUOUS_VERIFY_ON, 0},       {ALERT_ON_BEHAVIOR_FAILURE, 1},
        {RE_WRITE_CODE_ON_RESET, 0},    {ALERT_ON_BAD_U32_SCRIPT, 0},    {ALERT_ON_ZERO_DIVIDE, 1},
        {TPU_RAM_RESET_ON_RESET, 1},    {TPU_RAM_RANDOM_ON_RESET, 0},    {ETPU_ALERT_ON_MAC_BAD_ACCESS, 0},
        {ETPU_REGS_RANDOM_ON_RESET, 1}, {ELF_FILE_LOAD_GLOBAL_DATA, 0},  {IDE_USE_GNU_CPP, 1},
        {MEM_WIN_STEP_MULTIPLE_HEX, 0}, {MEM_WIN_TOOTH_MULTIPLE_HEX, 0},
    };
    for (const Case& c : defaults) {
        EXPECT_EQ(s.is(c.id), c.value) << c.id;
        EXPECT_EQ(s.IsDefault(c.id), c.value) << c.id;
    }
    // The valid ids are the 143 numbers between the two rejected ones below: 11378 - 11234 - 1 =
    // 143. Adding a flag moves the upper edge as well as this count.
    EXPECT_EQ(kSettingsIsCount, 143u);

    // Ids just outside the table are reported, not fatal: reads answer 0 and the write is refused.
    // Two is() calls, one SetIs() and one IsDefault() give the four counted errors.
    int32_t before = TheScreen().m_internalErrors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.is(11234), 0);
    EXPECT_EQ(s.is(11378), 0);
    s.SetIs(11378, 1);
    EXPECT_EQ(s.IsDefault(11234), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheScreen().m_internalErrors, before + 4);
    EXPECT_NE(out.find("Bad setting ide encountered, Settings::is()"), std::string::npos);

    // Setting a flag changes the current value but not its default. The 1 is put back at the end
    // because later tests use the same settings object.
    s.SetIs(ALERT_ON_ZERO_DIVIDE, 0);
    EXPECT_EQ(s.is(ALERT_ON_ZERO_DIVIDE), 0);
    EXPECT_EQ(s.IsDefault(ALERT_ON_ZERO_DIVIDE), 1);
    s.SetIs(ALERT_ON_ZERO_DIVIDE, 1);
}

// A flag's row is found by subtracting kSettingsIsFirst from its id, so the order of the rows is
// part of the contract.
TEST(SettingsFlags, TableNamesAndSavedMarks) {
    // The one flag with no project-file name, and saved / not-saved marks at the edges of the groups.
    EXPECT_STREQ(g_settings_is_table[0].name, "");
    EXPECT_EQ(g_settings_is_table[0].notSaved, 1u);
    EXPECT_STREQ(g_settings_is_table[ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT - kSettingsIsFirst].name,
                 "ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT");
    EXPECT_EQ(g_settings_is_table[ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT - kSettingsIsFirst].notSaved, 0u);
    EXPECT_EQ(g_settings_is_table[ETPU_ALERT_ON_ALUOP_ALUOPI_ILLEGAL - kSettingsIsFirst].notSaved, 1u);
    EXPECT_STREQ(g_settings_is_table[kSettingsIsCount - 1].name, "MEM_WIN_TOOTH_MULTIPLE_HEX");
}

// The table check demands consecutive ids: raising the id in row 70 by one breaks the run and must
// end the process with code 1. EXPECT_EXIT matches only stderr, so dup2(2, 1) sends the child's
// stdout there too.
TEST(SettingsFlags, BrokenTableIsFatal) {
    std::vector<Settings_Is_Row> broken(g_settings_is_table, g_settings_is_table + kSettingsIsCount);
    Settings::CheckIsTable(broken); // the good copy passes
    broken[70].id += 1;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Settings::CheckIsTable(broken);
        },
        testing::ExitedWithCode(1), "There is an error in the g_settings_is_table");
    // With only the last row dropped, the remaining ids are still in order, so this failure has to
    // come from the check of the row count.
    std::vector<Settings_Is_Row> shorter(g_settings_is_table, g_settings_is_table + kSettingsIsCount - 1);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Settings::CheckIsTable(shorter);
        },
        testing::ExitedWithCode(1), "There is an error in the g_settings_is_table");
}

// The result code tells whether a project is set: 1 with an empty name, 0 once there is one.
// Setting an empty name clears the project again, which also removes it from the window title.
TEST(SettingsPaths, ProjectAndProgram) {
    Settings& s = TheSettings();
    File_Name out;
    EXPECT_EQ(s.GetProjectFileName(out), 1);
    EXPECT_TRUE(out.is_empty());
    s.SetProjectFileName("/work/p/Engine.TelvoProject");
    EXPECT_EQ(s.GetProjectFileName(out), 0);
    EXPECT_STREQ(out.path(), "/work/p/Engine.TelvoProject");
    // The sink's window title reads the project and the product through the settings.
    EXPECT_STREQ(TheScreen().MakeAppWindowName(), "Orvanta Inc., Vrex,  Engine.TelvoProject");
    s.SetProjectFileName("");
    EXPECT_STREQ(TheScreen().MakeAppWindowName(), "Orvanta Inc., Vrex");

    s.GetProgramPath(out);
    EXPECT_TRUE(out.is_empty());
    s.SetProgramPath("/opt/vrex/bin/Vrex_CL");
    s.GetProgramPath(out);
    EXPECT_STREQ(out.path(), "/opt/vrex/bin/Vrex_CL");
}

// The sink is given no flag here; it must look up ALERT_ON_SCRIPT_FAILURE itself at the time of
// the call. With 0 the failure prints nothing, with 1 its text appears.
TEST(SettingsLink, SinkReadsAlertFlagsThroughTheSettings) {
    Settings& s = TheSettings();
    s.SetIs(ALERT_ON_SCRIPT_FAILURE, 0);
    testing::internal::CaptureStdout();
    TheScreen().ScriptVerifyFailure("hidden", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    s.SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
    testing::internal::CaptureStdout();
    TheScreen().ScriptVerifyFailure("shown", "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("shown"), std::string::npos);
}

TEST(ProductsInfo, RowZeroAndLookups) {
    const Products_Info& p = TheProductsInfo();
    EXPECT_STREQ(p.GetDisplayName(0), "Vrex");
    EXPECT_STREQ(p.GetProjectSuffix(0), "TelvoProject");
    EXPECT_STREQ(p.GetProjectDescription(0), "eRUZ Odizuvazi Project File");
    EXPECT_STREQ(p.GetExampleProject(0), "DemosZelt\\FreescaleSet2_EngineDemo\\EngineDemo.TelvoProject");
    // The -1 makes sure that the 0 seen afterwards was written by the lookup. The suffix is
    // matched without regard to case, and an empty or unknown suffix gives 1.
    int32_t id = -1;
    EXPECT_EQ(p.FindByProjectSuffix("telvoproject", id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(p.FindByProjectSuffix("", id), 1);
    EXPECT_EQ(p.FindByProjectSuffix("prj", id), 1);
    EXPECT_EQ(p.OnBuildScriptDone(), 0);

    // Iteration starts one before the first row: StartIteration() replaces the 99 by -1, and the
    // first NextEntry() moves to 0. Each row's id must equal its position, and a nonzero result
    // ends the loop.
    int32_t position = 99;
    int32_t rows = 0;
    p.StartIteration(position);
    EXPECT_EQ(position, -1);
    while (p.NextEntry(position) == 0) {
        EXPECT_EQ(p.GetEntry(position).id, position);
        ++rows;
    }
    EXPECT_EQ(rows, kProductCount);
    // An id outside the table ends the process instead of giving a default row. The parentheses
    // are escaped because the expected text is a regular expression.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            p.GetEntry(18);
        },
        testing::ExitedWithCode(1), "Bad type passed to Products_Info::GetEntry\\(\\)");
}

// Works on copies, so the global tables stay intact. Swapping rows 3 and 4 keeps every id present
// but puts two of them at the wrong position.
TEST(ProductsInfo, BrokenTablesAreFatal) {
    std::vector<Product_Row> rows(g_productTable, g_productTable + kProductCount);
    std::vector<Product_Status_Row> statuses(g_productStatusTable,
                                             g_productStatusTable + kProductStatusCount);
    Products_Info::CheckTables(rows, statuses);
    std::swap(rows[3], rows[4]);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Products_Info::CheckTables(rows, statuses);
        },
        testing::ExitedWithCode(1), "Bad product table");
    // The product rows are put right first, so that the status table holds the only fault: its
    // entry at position 2 now claims index 3.
    std::swap(rows[3], rows[4]);
    statuses[2].index = 3;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Products_Info::CheckTables(rows, statuses);
        },
        testing::ExitedWithCode(1), "Bad product status entry");
}

TEST(SettingsFlags, OptionDialogLabels) {
    std::map<Settings_Option_Dialog, int32_t> perDialog;
    for (const Settings_Is_Row& row : g_settings_is_table) {
        ++perDialog[row.dialog];
        // A flag is on a dialog exactly when it has a check-box text.
        EXPECT_EQ(row.dialog == OPTION_DIALOG_NONE, row.label[0] == '\0') << row.id;
    }
    // The five counts add up to the whole table: 65 + 9 + 9 + 3 + 57 = 143. A new flag, or one
    // moved to another dialog, needs these numbers changed.
    EXPECT_EQ(perDialog[OPTION_DIALOG_MESSAGES], 65);
    EXPECT_EQ(perDialog[OPTION_DIALOG_RESET], 9);
    EXPECT_EQ(perDialog[OPTION_DIALOG_IDE], 9);
    EXPECT_EQ(perDialog[OPTION_DIALOG_ETPU_DEBUGGER], 3);
    EXPECT_EQ(perDialog[OPTION_DIALOG_NONE], 57);

    struct Case {
        uint32_t id;
        Settings_Option_Dialog dialog;
        const char* label;
    };
    const std::vector<Case> cases = {
        {SCRIPT_REREAD_ON_RESET, OPTION_DIALOG_RESET, "&Reread Primary Script Commands File"},
        {TPU_ALERT_ON_BANK_ROLLOVER, OPTION_DIALOG_MESSAGES, "Address rollover within a bank"},
        {ELF_FILE_LOAD_GLOBAL_DATA, OPTION_DIALOG_RESET, "&Initialize Global Variables"},
        {IDE_USE_GNU_CPP, OPTION_DIALOG_IDE,
         "Use the 'ZELT_CPP.EXE' preprocessor, cpp.exe, for script command files"},
        {ALERT_ON_ILLEGAL_INSTR, OPTION_DIALOG_MESSAGES, "\"Legal\" illegal instruction"},
        {DEFAULT_TRACE_PARSEABLE, OPTION_DIALOG_IDE,
         "Default style trace file is \"Parseable\" (rather than a viewable)"},
        {ETPU_DBG_CACHE_CTRL, OPTION_DIALOG_ETPU_DEBUGGER,
         "Cache reads from CONTROL memory (TPUMCR, etc...)"},
        {ETPU_ALERT_ON_MAC_BAD_ACCESS, OPTION_DIALOG_NONE, ""},
    };
    for (const Case& c : cases) {
        const Settings_Is_Row& row = g_settings_is_table[c.id - kSettingsIsFirst];
        EXPECT_EQ(row.dialog, c.dialog) << c.id;
        EXPECT_STREQ(row.label, c.label) << c.id;
    }
}
