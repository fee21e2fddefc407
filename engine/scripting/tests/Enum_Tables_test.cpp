/*
 * Exercises the script enumeration tables through the functions that search them: names to values,
 * values to names, sub-type names whatever the script kind, and the check for duplicates. Most
 * tests read the built-in rows; where those cannot show a rule, a test passes its own small table,
 * or a copy of the built-in one with rows appended. A failed name lookup returns 1 and leaves the
 * output alone, so tests preload a marker value to see that. Internal errors add up in the one
 * screen object shared by the tests, so they are compared with a count read beforehand, not with
 * zero.
 */
#include "common/Screen.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A name can exist for this kind and not for a script kind: TOP_MEMORY gives 6 here and result 1
// for ETPU_SIM.
constexpr int32_t kProject = script_kind::PROJECT_FILE;

// Gives a test its own vector of rows, so that appending rows or changing a duplicates flag leaves
// g_enumRows as it was for the other tests.
std::vector<Enum_Row> CopyOfTable() {
    return std::vector<Enum_Row>(g_enumRows, g_enumRows + kEnumRowCount);
}

} // namespace

// Pins the order of the rows as well as their contents, because lookups walk the table in order. A
// type may own several rows for different kinds, as ENUM_REG16 does with 3, 4, 9 and 1 entries, so
// a row is identified here by its index and not by its type.
TEST(EnumTables, RowsTypesAndSizes) {
    struct Row {
        uint32_t type;
        size_t entries;
        // Nonzero where the row may repeat a name or a value. Only the address space row has it
        // set.
        uint8_t duplicates;
    };
    // The position in this list is the row index. Counting from 0, ENUM_CODE_TAG_MODE is row 1 and
    // ENUM_ADDRESS_SPACE is row 30, the two rows whose kinds are checked at the end of the test. A
    // row inserted in the table shifts both indexes.
    const std::vector<Row> expected = {
        {ENUM_SECTION, 12, 0},       {ENUM_CODE_TAG_MODE, 3, 0},  {ENUM_SRC_BKPNT_B, 3, 0},
        {ENUM_SRC_BKPNT, 4, 0},      {ENUM_TIME_UNIT, 3, 0},      {ENUM_CONDITION, 11, 0},
        {ENUM_COMPARE, 7, 0},        {ENUM_STRING_KEY, 28, 0},    {ENUM_U32_KEY, 201, 0},
        {ENUM_U96_KEY, 6, 0},        {ENUM_WINDOW_KIND, 146, 0},  {ENUM_REG16, 3, 0},
        {ENUM_REG32, 1, 0},          {ENUM_REG24, 14, 0},         {ENUM_REG16, 4, 0},
        {ENUM_REG8, 5, 0},           {ENUM_REG5, 1, 0},           {ENUM_REG1, 8, 0},
        {ENUM_REG16, 9, 0},          {ENUM_REG32, 22, 0},         {ENUM_REG16, 1, 0},
        {ENUM_REG8, 1, 0},           {ENUM_REG32, 66, 0},         {ENUM_DUMP_FORMAT, 5, 0},
        {ENUM_DUMP_OPTION, 15, 0},   {ENUM_FILE_COMPARE, 5, 0},   {ENUM_TRACE_KIND, 19, 0},
        {ENUM_TRACE_FORMAT, 2, 0},   {ENUM_TARGET_TYPE, 12, 0},   {ENUM_TARGET_SUB_TYPE, 50, 0},
        {ENUM_ADDRESS_SPACE, 24, 1}, {ENUM_ACCESS_KIND, 11, 0},   {ENUM_SCOPE, 2, 0},
        {ENUM_FAILURE_KIND, 5, 0},   {ENUM_TOLERANCE, 1, 0},      {ENUM_MC33816_PIN, 27, 0},
        {ENUM_MC33816_NODE, 13, 0},  {ENUM_MC33816_FAULT, 10, 0}, {ENUM_INJECTOR, 8, 0},
    };
    // Both size checks must stop the test when they fail, since the loop below indexes g_enumRows
    // by the length of the expected list and would read past a shorter table.
    ASSERT_EQ(g_enumRowCount, 39u);
    ASSERT_EQ(expected.size(), static_cast<size_t>(g_enumRowCount));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Enum_Row& row = g_enumRows[i];
        EXPECT_EQ(row.type, expected[i].type) << "row " << i;
        EXPECT_EQ(row.entries.size(), expected[i].entries) << "row " << i;
        EXPECT_EQ(row.duplicatesAllowed, expected[i].duplicates) << "row " << i;
        EXPECT_LE(row.entries.size(), static_cast<size_t>(kEnumMaxEntries));
        // Types 0, 2, 8 and 36 have no row.
        EXPECT_NE(row.type, kEnumTypeBase);
        // Without a row for ENUM_REG4, a lookup of that type can match nothing. Two of the tests
        // below depend on this.
        EXPECT_NE(row.type, ENUM_REG4);
        EXPECT_NE(row.type, kEnumTypeBase + 8);
        EXPECT_NE(row.type, kEnumTypeBase + 36);
    }
    // Kinds 3 to 11 are the target-script kinds without the test beds.
    EXPECT_TRUE(EnumRowHasKind(g_enumRows[1], script_kind::SIM33816));
    EXPECT_TRUE(EnumRowHasKind(g_enumRows[1], script_kind::DBG_PPC));
    EXPECT_FALSE(EnumRowHasKind(g_enumRows[1], script_kind::TEST_BED));
    EXPECT_FALSE(EnumRowHasKind(g_enumRows[1], script_kind::PROJECT_FILE));
    // Address spaces are known to build scripts but not to project files, which is why ALL_SPACES
    // fails for kProject in the next test.
    EXPECT_TRUE(EnumRowHasKind(g_enumRows[30], script_kind::BUILD_SCRIPT));
    EXPECT_FALSE(EnumRowHasKind(g_enumRows[30], script_kind::PROJECT_FILE));
}

// The type and the script kind together select the rows to search, so one name can stand for
// different numbers. REG_PC as ENUM_REG16 is 0x1A4 for TPU_SIM and 0x19 for SIM33816.
TEST(EnumTables, NameToValueByKind) {
    struct Case {
        uint32_t type;
        int32_t kind;
        const char* name;
        int32_t result;
        uint32_t value;
    };
    // Where the result is 1 the value column is not used. BDM_INTERFACE_PLD_REG and
    // MC33816_SOURCE_ID are found with value 0, so a caller has to test the result and cannot take
    // 0 for "not found".
    const std::vector<Case> cases = {
        // One name, four registers, and none in an eTPU script.
        {ENUM_REG16, script_kind::TPU_SIM, "REG_PC", 0, 0x1A4},
        {ENUM_REG16, script_kind::SIM33816, "REG_PC", 0, 0x19},
        {ENUM_REG32, script_kind::SIM32, "REG_PC", 0, 0xA9},
        {ENUM_REG32, script_kind::BDM32, "REG_PC", 0, 0xA9},
        {ENUM_REG32, script_kind::SIM_PPC, "REG_PC", 0, 0xC3},
        {ENUM_REG32, script_kind::DBG_PPC, "REG_PC", 0, 0xC3},
        {ENUM_REG16, script_kind::ETPU_SIM, "REG_PC", 1, 0},
        {ENUM_REG32, script_kind::ETPU_SIM, "REG_PC", 1, 0},
        // Letter case matters.
        {ENUM_REG16, script_kind::TPU_SIM, "reg_pc", 1, 0},
        {ENUM_SECTION, kProject, "top_memory", 1, 0},
        {ENUM_REG24, script_kind::ETPU_SIM, "REG_TCR1", 0, 0x1A0},
        {ENUM_REG24, script_kind::ETPU_DBG, "REG_MACL", 0, 0x1EE},
        {ENUM_REG1, script_kind::ETPU_SIM, "REG_MV", 0, 0x1F2},
        {ENUM_REG1, script_kind::TPU_SIM, "REG_Z", 1, 0},
        {ENUM_REG32, script_kind::SIM_PPC, "REG_GPRA", 0, 0xEA},
        {ENUM_REG32, script_kind::SIM_PPC, "REG_GPR10", 0, 0xF0},
        {ENUM_REG32, script_kind::DBG_PPC, "REG_FPR1F", 0, 0x11F},
        {ENUM_REG32, script_kind::SIM_PPC, "REG_GPR09", 1, 0},
        {ENUM_SECTION, kProject, "TOP_MEMORY", 0, 6},
        {ENUM_SECTION, script_kind::ETPU_SIM, "TOP_MEMORY", 1, 0},
        {ENUM_U32_KEY, kProject, "ALERT_ON_ZERO_DIVIDE", 0, 11272},
        {ENUM_U32_KEY, kProject, "MEM_WIN_TOOTH_MULTIPLE_HEX", 0, 11377},
        {ENUM_U32_KEY, kProject, "XPNT_0", 0, 763},
        {ENUM_U32_KEY, kProject, "BDM_INTERFACE_PLD_REG", 0, 0},
        {ENUM_U32_KEY, kProject, "OS_IS_NT_FAMILY", 1, 0},
        {ENUM_STRING_KEY, kProject, "VREX_BUILD_NAME", 0, 674},
        {ENUM_STRING_KEY, kProject, "REG_VREX_BUILD_DEFINE", 0, 677},
        {ENUM_WINDOW_KIND, kProject, "MC33816_SOURCE_ID", 0, 0},
        {ENUM_WINDOW_KIND, kProject, "ETPU_SIM_SOURCE_ID", 0, 0x20},
        {ENUM_WINDOW_KIND, kProject, "TB_PPC_DELTA_ID", 0, 0x91},
        {ENUM_TARGET_TYPE, script_kind::BUILD_SCRIPT, "ETPU_TB", 0, 0x9D},
        {ENUM_TARGET_TYPE, script_kind::ETPU_SIM, "ETPU_TB", 1, 0},
        {ENUM_TARGET_SUB_TYPE, script_kind::BUILD_SCRIPT, "ETPU_TWO_ZEVEVI_MODEL", 0, 0x31},
        {ENUM_ADDRESS_SPACE, script_kind::BUILD_SCRIPT, "ETPU_CODE_SPACE", 0, 0x40},
        {ENUM_ADDRESS_SPACE, script_kind::SIM32, "ALL_SPACES", 0, 0xFF},
        {ENUM_ADDRESS_SPACE, kProject, "ALL_SPACES", 1, 0},
        {ENUM_TRACE_KIND, script_kind::ETPU_SIM, "ALL", 0, 0xFFFFFFFF},
        {ENUM_TRACE_KIND, script_kind::TEST_BED, "STEP", 1, 0},
        {ENUM_TIME_UNIT, kProject, "PS", 0, 2},
        {ENUM_MC33816_FAULT, script_kind::SIM33816, "DIAGNOSTICS_FAULT___TEMP__", 0, 6},
        {ENUM_MC33816_PIN, script_kind::TPU_SIM, "DRVEN", 1, 0},
        {ENUM_DUMP_OPTION, script_kind::ETPU_SIM, "FILE_APPEND", 0, 0x4000},
        {ENUM_REG16, script_kind::TPU_SIM, "", 1, 0},
        {ENUM_REG16, script_kind::TPU_SIM, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        // No case expects 0x5A5A as its value, so the marker tells a written output from an
        // untouched one. REG_Z for TPU_SIM must return 1 and leave 0x5A5A in place.
        uint32_t value = 0x5A5A;
        int32_t result = LookupEnumValue(c.type, c.kind, c.name, value);
        std::string label = std::string(c.name ? c.name : "(null)") + " kind " + std::to_string(c.kind);
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(value, c.result == 0 ? c.value : 0x5A5Au) << label;
    }
}

// The names do exist under other register types, REG_CHAN under ENUM_REG5 and REG_Z under
// ENUM_REG1 for ETPU_SIM. The lookup must still return 1, which shows that it does not fall back
// to a row of another type.
TEST(EnumTables, WriteReg4AcceptsNoNameInAnyKind) {
    for (int32_t kind = 1; kind <= 12; ++kind) {
        for (const char* name : {"REG_PC", "REG_A", "REG_CHAN", "REG_Z"}) {
            uint32_t value = 0;
            EXPECT_EQ(LookupEnumValue(ENUM_REG4, kind, name, value), 1) << name << " kind " << kind;
        }
    }
}

// Going from name to value and back need not return the same name. ETPU_CODE_SPACE gives 0x40, and
// 0x40 gives MC33816_CODE_SPACE, because the first entry with the value wins. Reordering such
// entries would change the text returned.
TEST(EnumTables, ValueToName) {
    struct Case {
        uint32_t type;
        uint32_t value;
        int32_t kind;
        const char* name;
    };
    const std::vector<Case> cases = {
        // Entries sharing a value give the first name.
        {ENUM_ADDRESS_SPACE, 0x40, script_kind::ETPU_SIM, "MC33816_CODE_SPACE"},
        {ENUM_ADDRESS_SPACE, 0x20, script_kind::BUILD_SCRIPT, "MC33816_DATA_SPACE"},
        {ENUM_REG16, 0x1A0, script_kind::TPU_SIM, "REG_TCR1"},
        {ENUM_REG16, 0x19, script_kind::SIM33816, "REG_PC"},
        {ENUM_SECTION, 0xB, kProject, "COMPLEX_BKPNTS"},
        {ENUM_SECTION, 5, kProject, "MEM_TOOL_DLG"},
        {ENUM_TIME_UNIT, 1, script_kind::SIM32, "NS"},
        {ENUM_CONDITION, 0xA, kProject, "TCRCLK_PIN"},
        {ENUM_COMPARE, 6, kProject, "LESS"},
        {ENUM_SRC_BKPNT, 5, kProject, "BKPNT_SCRIPT"},
        {ENUM_SRC_BKPNT_B, 0xA, kProject, "BKPNT_SCRIPT"},
        {ENUM_U32_KEY, 11236, kProject, "CONTINUOUS_VERIFY_ON"},
        {ENUM_WINDOW_KIND, 0x91, kProject, "TB_PPC_DELTA_ID"},
        {ENUM_TRACE_KIND, 0xC000, script_kind::ETPU_SIM, "TPU_TCR_COUNTER"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LookupEnumStr(c.type, c.value, c.kind), c.name) << c.name;
    }
}

// FindEnumStr answers a failed search with null, while LookupEnumStr turns the same failure into
// an empty string, a message and one more internal error. A caller that expects misses therefore
// needs FindEnumStr.
TEST(EnumTables, UnknownTypeOrValueIsAnInternalError) {
    struct Case {
        uint32_t type;
        uint32_t value;
        int32_t kind;
    };
    const std::vector<Case> cases = {
        {ENUM_SECTION, 12, kProject},             // value not in the row
        {ENUM_SECTION, 1, script_kind::ETPU_SIM}, // row does not apply in the kind
        {ENUM_REG4, 0, script_kind::ETPU_SIM},    // type without a row
        {kEnumTypeBase + 99, 0, kProject},
        {ENUM_WINDOW_KIND, 146, kProject}, // the targets have no window name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindEnumStr(c.type, c.value, c.kind), nullptr);
        // Read again for each case, since each LookupEnumStr call below adds one to the shared
        // count.
        int32_t before = TheScreen().m_internalErrors;
        // The message goes to standard output. The capture has to be ended before the next case
        // begins one, as GoogleTest allows a single capture of a stream at a time.
        testing::internal::CaptureStdout();
        EXPECT_STREQ(LookupEnumStr(c.type, c.value, c.kind), "");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
        EXPECT_NE(out.find("Bad type/val encountered, ScriptHelperParser::LookupEnumStr()"),
                  std::string::npos);
    }
}

TEST(EnumTables, LookupsFollowTableOrderAcrossRowsOfOneType) {
    // Two rows of one type for one kind: a name is searched in both, a value only in the first.
    constexpr Enum_Entry first[] = {{"ALPHA", 1}, {"", 0}, {"HIDDEN", 7}};
    // Kind 5 is served by both rows and kind 4 by this one alone. ALPHA is 1 in the first row and
    // 3 here, so the value found tells which row answered.
    constexpr Enum_Entry second[] = {{"BETA", 2}, {"ALPHA", 3}};
    const std::vector<Enum_Row> table = {
        {ENUM_SCOPE, {5}, first, 0},
        {ENUM_SCOPE, {4, 5}, second, 0},
    };
    uint32_t value = 0;
    EXPECT_EQ(LookupEnumValue(ENUM_SCOPE, 5, "ALPHA", value, table), 0);
    EXPECT_EQ(value, 1u);
    // BETA is missing from the first row for kind 5, so the name search has to go on to the second
    // and finds 2.
    EXPECT_EQ(LookupEnumValue(ENUM_SCOPE, 5, "BETA", value, table), 0);
    EXPECT_EQ(value, 2u);
    // Kind 4 skips the first row altogether, so ALPHA is now 3 instead of 1.
    EXPECT_EQ(LookupEnumValue(ENUM_SCOPE, 4, "ALPHA", value, table), 0);
    EXPECT_EQ(value, 3u);
    // An entry without a name ends its row.
    EXPECT_EQ(LookupEnumValue(ENUM_SCOPE, 5, "HIDDEN", value, table), 1);
    EXPECT_STREQ(FindEnumStr(ENUM_SCOPE, 1, 5, table), "ALPHA");
    // Value 2 belongs to BETA in the second row, yet kind 5 gets null: the value search ends with
    // the first row that fits the type and kind. The next line finds BETA because for kind 4 that
    // row is the second one.
    EXPECT_EQ(FindEnumStr(ENUM_SCOPE, 2, 5, table), nullptr);
    EXPECT_STREQ(FindEnumStr(ENUM_SCOPE, 2, 4, table), "BETA");
}

// Unlike LookupEnumValue, this lookup ignores letter case, so mpc5554_b_1 and MPC5554_B_1 both
// give 0x10. An unknown, empty or null name returns 1 without counting as an internal error.
TEST(EnumTables, LookupBuildEnum) {
    struct Case {
        const char* name;
        int32_t result;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {"mpc5554_b_1", 0, 0x10}, {"MPC5554_B_1", 0, 0x10},
        {"Mcf5271_0_1", 0, 0xF},  {"DEFAULT_TARGET_SUB_ID", 0, 0},
        {"ETPU_SIM", 1, 0}, // a target type, not a sub-type
        {"MPC5554", 1, 0},        {"", 1, 0},
        {nullptr, 1, 0},
    };
    int32_t before = TheScreen().m_internalErrors;
    for (const Case& c : cases) {
        uint32_t value = 0x77;
        EXPECT_EQ(LookupBuildEnum(c.name, value), c.result) << (c.name ? c.name : "(null)");
        EXPECT_EQ(value, c.result == 0 ? c.value : 0x77u);
    }
    EXPECT_EQ(TheScreen().m_internalErrors, before);

    // Every row of the type is searched whatever its kinds; two matches are an internal error.
    constexpr Enum_Entry extra[] = {{"MPC5554_b_1", 0x99}, {"ONLY_HERE", 0x42}};
    // The added row applies to ETPU_SIM only, and ONLY_HERE is still found. Its other entry
    // matches a built-in name when case is ignored but carries 0x99 instead of 0x10, which makes
    // that name ambiguous.
    std::vector<Enum_Row> table = CopyOfTable();
    table.push_back({ENUM_TARGET_SUB_TYPE, {script_kind::ETPU_SIM}, extra, 0});
    uint32_t value = 0x77;
    EXPECT_EQ(LookupBuildEnum("only_here", value, table), 0);
    EXPECT_EQ(value, 0x42u);
    // The marker is set again because the lookup before wrote 0x42. After the ambiguous lookup it
    // must still be 0x77, so neither 0x10 nor 0x99 was stored.
    value = 0x77;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LookupBuildEnum("mpc5554_b_1", value, table), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 0x77u);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(out.find("LookupBuildEnum(); found multiple matches"), std::string::npos);
}

// Ties the enumeration rows to the settings table, which is kept separately: a flag added or
// renumbered in one and not in the other fails here.
TEST(EnumTables, SetKeysAndWindowNamesMatchTheirTables) {
    // The project's 32-bit keys hold every named flag under its own id.
    for (uint32_t i = 0; i < kSettingsIsCount; ++i) {
        const Settings_Is_Row& flag = g_settings_is_table[i];
        // A flag without a name must not be reachable from a project file, so its id may not
        // appear among the keys at all.
        if (!*flag.name) {
            EXPECT_EQ(FindEnumStr(ENUM_U32_KEY, flag.id, kProject), nullptr);
            continue;
        }
        uint32_t value = 0;
        EXPECT_EQ(LookupEnumValue(ENUM_U32_KEY, kProject, flag.name, value), 0) << flag.name;
        EXPECT_EQ(value, flag.id) << flag.name;
        // The reverse search returns the first entry with the id, so this also fails if an earlier
        // key shares a flag's id.
        EXPECT_STREQ(FindEnumStr(ENUM_U32_KEY, flag.id, kProject), flag.name);
    }
    // The window kinds run from 0 to 145 without a gap. The bound equals the size of the
    // ENUM_WINDOW_KIND row and has to grow with it.
    for (uint32_t kind = 0; kind < 146; ++kind) {
        EXPECT_NE(FindEnumStr(ENUM_WINDOW_KIND, kind, kProject), nullptr) << kind;
    }
}

TEST(EnumTables, DuplicateCheck) {
    CheckEnumTables(); // the table passes, though TPU_CODE_SPACE and ETPU_CODE_SPACE share 0x40

    constexpr Enum_Entry sameValue[] = {{"ONE", 1}, {"TWO", 2}, {"UNO", 1}};
    // ONE and one count as the same name in the duplicate check, although LookupEnumValue tells
    // letter case apart.
    constexpr Enum_Entry sameName[] = {{"ONE", 1}, {"TWO", 2}, {"one", 3}};
    std::vector<Enum_Row> table = CopyOfTable();
    table.push_back({ENUM_SCOPE, {5}, sameValue, 1});
    table.push_back({ENUM_SCOPE, {5}, sameName, 1});
    // A failed check ends the process, so returning from the call is itself the passing result.
    CheckEnumTables(table); // allowed where the row says so

    // The last row is now sameName. The sameValue row before it keeps its permission, so only the
    // repeated name can trigger the exit.
    table.back().duplicatesAllowed = 0;
    // The statement runs in a child process, so its changes to the streams do not reach the test
    // program. EXPECT_EXIT matches the text on standard error, hence standard output is redirected
    // there first. With standard input closed, a read in the child fails instead of waiting.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            CheckEnumTables(table);
        },
        testing::ExitedWithCode(1), "Duplicated enumerated script type value");
    // Removes the repeated names, leaving sameValue last, so that the second exit can come only
    // from ONE and UNO sharing 1.
    table.pop_back();
    table.back().duplicatesAllowed = 0;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            CheckEnumTables(table);
        },
        testing::ExitedWithCode(1), "Duplicated enumerated script type value");
}

// A file id is used directly as a project string key, so the constants in File_Id.h and the
// entries of the ENUM_STRING_KEY row must hold the same numbers. Changing an id on one side alone
// fails here.
TEST(EnumTables, FileIdsAreTheProjectStringKeys) {
    struct Key {
        const char* name;
        int32_t id;
    };
    const std::vector<Key> keys = {
        {"SCRIPT_STARTUP", SCRIPT_STARTUP},
        {"CODE_NAME", CODE_NAME},
        {"SCRIPT_NAME", SCRIPT_NAME},
        {"SCRIPT_REPORT_NAME", SCRIPT_REPORT_NAME},
        {"VECTOR_NAME", VECTOR_NAME},
        {"BUILD_NAME", BUILD_NAME},
        {"BEHAVIOR_SAVE_NAME", BEHAVIOR_SAVE_NAME},
        {"MASTER_BEHAVIOR_NAME", MASTER_BEHAVIOR_NAME},
        {"COVERAGE_NAME", COVERAGE_NAME},
        {"TRACE_NAME", TRACE_NAME},
        {"SYM_TABLE_NAME", SYM_TABLE_NAME},
        {"CODE_REPORT_NAME", CODE_REPORT_NAME},
        {"DIS_ASM_NAME", DIS_ASM_NAME},
        {"SRECORD_NAME", SRECORD_NAME},
        {"IHEX_NAME", IHEX_NAME},
        {"IMAGE_NAME", IMAGE_NAME},
        {"CSTRUCT_NAME", CSTRUCT_NAME},
        {"VREX_BUILD_NAME", VREX_BUILD_NAME},
        {"REG_VREX_BUILD_DEFINE", REG_VREX_BUILD_DEFINE},
        {"SEARCH_LIST", SEARCH_LIST},
    };
    for (const Key& key : keys) {
        uint32_t value = 0;
        EXPECT_EQ(LookupEnumValue(ENUM_STRING_KEY, kProject, key.name, value), 0) << key.name;
        EXPECT_EQ(value, static_cast<uint32_t>(key.id)) << key.name;
    }
    // The dump file kinds are the same ids.
    uint32_t value = 0;
    // Stops at a failed lookup, which would leave the old value for the comparison below.
    ASSERT_EQ(LookupEnumValue(ENUM_DUMP_FORMAT, script_kind::ETPU_SIM, "C_STRUCT", value), 0);
    EXPECT_EQ(value, static_cast<uint32_t>(CSTRUCT_NAME));
    ASSERT_EQ(LookupEnumValue(ENUM_DUMP_FORMAT, script_kind::ETPU_SIM, "DIS_ASM", value), 0);
    EXPECT_EQ(value, static_cast<uint32_t>(DIS_ASM_NAME));
}
