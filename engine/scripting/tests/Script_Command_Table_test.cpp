// The command table: its shape, the kinds of every id, the rows that share a name, and the start-up
// checks of the tables.

#include "engine/scripting/Script_Command_Table.h"

#include "common/Screen.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Collects the kinds that may use a row. A 0 ends the list early, and a row that fills all its
// slots ends with the array. The result is a set, so the order of kinds in the table does not
// matter.
std::set<int32_t> KindsOf(const Script_Command_Row& row) {
    std::set<int32_t> kinds;
    for (int32_t kind : row.kinds) {
        if (kind == 0) {
            break;
        }
        kinds.insert(kind);
    }
    return kinds;
}

const std::set<int32_t> kTargets = {3, 4, 5, 6, 7, 8, 9, 10, 11};

// The id groups of the table and the kinds that allow them.
struct Group {
    // Both ends are inclusive, so a group for a single id has first equal to last.
    int32_t first;
    int32_t last;
    std::set<int32_t> kinds;
};

// The groups follow each other without a gap from 1 to 294; id 0 is checked apart. An empty set
// marks ids that no kind may use, such as 3 and 4. A new command needs its id added here as well
// as in the table.
const std::vector<Group> kGroups = {
    {1, 2, kTargets},    {3, 4, {}},         {5, 41, kTargets},   {42, 42, {4}},       {43, 43, {8, 10}},
    {44, 44, kTargets},  {45, 45, {12}},     {46, 61, kTargets},  {62, 62, {4, 5, 7}}, {63, 64, {4}},
    {65, 70, {5}},       {71, 74, kTargets}, {75, 75, {4, 5, 7}}, {76, 76, {5, 6}},    {77, 77, {4, 5, 7}},
    {78, 78, {5, 6}},    {79, 81, kTargets}, {82, 82, {5, 6}},    {83, 85, kTargets},  {86, 86, {4, 5, 7}},
    {87, 102, kTargets}, {103, 116, {3}},    {117, 157, {4}},     {158, 161, {5, 6}},  {162, 163, {4, 5, 6}},
    {164, 254, {5, 6}},  {255, 263, {5}},    {264, 282, {1}},     {283, 293, {2}},     {294, 294, {10}},
};

// Called only inside the death test statements, which run in a child process, so the streams of
// the test program itself stay as they are.
void RedirectOutputToErrors() {
    // The console sink prints to standard output; death tests read standard error.
    dup2(2, 1);
    // With standard input closed, a read from it fails at once instead of waiting for a key.
    close(0);
}

} // namespace

TEST(ScriptCommandTable, RowsAndKinds) {
    // A wrong count stops the test here, as the loops below index the table up to 294.
    ASSERT_EQ(g_scriptCommandCount, 295);
    for (int32_t id = 0; id < g_scriptCommandCount; ++id) {
        // Each id must equal its position, because the table is indexed by id directly.
        EXPECT_EQ(g_scriptCommandTable[id].id, id);
    }
    int32_t covered = 0;
    for (const Group& group : kGroups) {
        for (int32_t id = group.first; id <= group.last; ++id) {
            EXPECT_EQ(KindsOf(g_scriptCommandTable[id]), group.kinds) << "id " << id;
            // A row has a name exactly when at least one kind allows it, so a named row that
            // nobody can call fails here, and so does a callable row without a name.
            EXPECT_EQ(g_scriptCommandTable[id].name[0] != 0, !group.kinds.empty()) << "id " << id;
            ++covered;
        }
    }
    // 294 is the number of ids from 1 to 294. A group left out of the list would otherwise go
    // unnoticed, as its ids would simply not be checked.
    EXPECT_EQ(covered, 294);
    EXPECT_STREQ(g_scriptCommandTable[0].name, "");
    EXPECT_TRUE(KindsOf(g_scriptCommandTable[0]).empty());

    // At most 39 arguments: the last type slot always ends the list.
    std::set<std::string> names;
    for (const Script_Command_Row& row : g_scriptCommandTable) {
        EXPECT_EQ(row.args[kCommandArgSlots - 1], 0u) << row.name;
        // Repeated names collapse in the set, which leaves 279 different ones out of 295 rows.
        names.insert(row.name);
    }
    // 295 rows: the empty name of rows 0, 3 and 4, and 14 names with a second row for other kinds.
    EXPECT_EQ(names.size(), 295u - 2u - 14u);
}

TEST(ScriptCommandTable, ArgumentTypes) {
    // Enum arguments are coded as this base plus the number of the enum, so e + 11 stands for enum
    // 11.
    const uint32_t e = kEnumTypeBase;
    struct Row {
        int32_t id;
        const char* name;
        std::vector<uint32_t> args;
    };
    // A sample of rows, among them names that occur twice with different ranges: write_chan_func
    // takes ARG_U4 values as id 118 and ARG_U5 values as id 182. Mixing up such a pair would let
    // the wrong values through.
    const std::vector<Row> rows = {
        {2, "verify_error_id", {ARG_U32}},
        {7, "modify_mem_u24", {e + 11, ARG_U32, ARG_U24, ARG_U24}},
        {13, "write_reg1", {ARG_U1, e + 1}},
        {26, "verify_reg32", {e + 7, ARG_U32}},
        {49, "at_code_tag_ex", {ARG_STRING, ARG_FLOAT, e + 23}},
        {52, "exit", {}},
        {56, "verify_version", {ARG_U32, ARG_U32, ARG_U32, ARG_STRING}},
        {60, "dump_file", {ARG_U32, ARG_U32, e + 11, ARG_STRING, e + 13, e + 14}},
        {72, "start_trace_stream", {ARG_STRING, e + 16, e + 17, e + 26, ARG_U32, ARG_U32}},
        {111, "place_injector", {e + 34, e + 32, e + 32, e + 32, e + 32, ARG_FLOAT}},
        {118, "write_chan_func", {ARG_U4, ARG_U4}},
        {134, "place_buffer", {ARG_U0_16, ARG_U0_16}},
        {147, "write_tcr1_prescaler", {ARG_U2}},
        {170, "write_tcr1_prescaler", {ARG_U16}},
        {172, "write_tcr2_prescaler", {ARG_U8}},
        {182, "write_chan_func", {ARG_U5, ARG_U5}},
        {184, "write_chan_hsrr", {ARG_U5, ARG_U3}},
        {215, "write_chan_bits8", {ARG_U5, ARG_U9, ARG_U3, ARG_U3, ARG_U8}},
        {253, "verify_ouput_buffer_disabled", {ARG_U5}},
        {263, "remove_gate", {ARG_U32}},
        {265, "instantiate_target_ex1", {e + 9, e + 10, ARG_STRING}},
        {278, "set_block_dock_space", {ARG_STRING, ARG_STRING, e + 11, e + 12, e + 11}},
        {282, "check", {ARG_STRING, ARG_STRING}},
        {288, "set_src_bkpnt_b", {e + 25, ARG_STRING, ARG_STRING, ARG_STRING, ARG_U32, ARG_U32, ARG_U32}},
        {294, "calibrate_bdm_link", {}},
    };
    for (const Row& row : rows) {
        const Script_Command_Row& table = g_scriptCommandTable[row.id];
        EXPECT_STREQ(table.name, row.name);
        EXPECT_EQ(std::vector<uint32_t>(table.args, table.args + CountCommandArgs(table)), row.args)
            << row.name;
    }
    // The longest list checked here, one enum and 34 integers, tested by a loop instead of being
    // written out.
    const Script_Command_Row& openWindow = g_scriptCommandTable[286];
    EXPECT_STREQ(openWindow.name, "open_window");
    ASSERT_EQ(CountCommandArgs(openWindow), 35);
    EXPECT_EQ(openWindow.args[0], e + 21);
    for (int32_t i = 1; i < 35; ++i) {
        EXPECT_EQ(openWindow.args[i], ARG_U32);
    }
    EXPECT_EQ(CountCommandArgs(g_scriptCommandTable[293]), 11);
}

TEST(ScriptCommandTable, LookupByNameAndKind) {
    struct Case {
        int32_t kind;
        const char* name;
        int32_t id; // -1: not a command of the kind
    };
    // One name can lead to different rows: place_buffer is 134 for kind 4 and 255 for kind 5, and
    // is no command for kind 6. Letter case is ignored. The empty name is never found, although
    // rows 0, 3 and 4 carry it.
    const std::vector<Case> cases = {
        {4, "write_chan_func", 118},
        {5, "write_chan_func", 182},
        {6, "WRITE_CHAN_FUNC", 182},
        {3, "write_chan_func", -1},
        {4, "write_tcr2_prescaler", 148},
        {5, "write_tcr2_prescaler", 172},
        {4, "place_buffer", 134},
        {5, "place_buffer", 255},
        {6, "place_buffer", -1},
        {5, "set_cpu_frequency", -1},
        {4, "set_cpu_frequency", 42},
        {12, "synch_clocks", 45},
        {12, "print", -1},
        {1, "check", 282},
        {2, "check", -1},
        {2, "open_window", 286},
        {10, "calibrate_bdm_link", 294},
        {8, "calibrate_bdm_link", -1},
        {5, "", -1},
    };
    for (const Case& c : cases) {
        ScriptHelperParser parser(c.kind, 0, nullptr, 0, 0);
        int32_t id = -1;
        // LookupCommand returns 0 when it finds the name and 1 when it does not; the id itself
        // comes back through the second argument and is compared only after a success.
        const int32_t found = parser.LookupCommand(c.name, id);
        EXPECT_EQ(found, c.id < 0 ? 1 : 0) << c.kind << " " << c.name;
        if (c.id >= 0) {
            EXPECT_EQ(id, c.id) << c.kind << " " << c.name;
        }
    }
    EXPECT_STREQ(ScriptHelperParser::LookupScriptCommandStr(53), "print");
    EXPECT_STREQ(ScriptHelperParser::LookupScriptCommandStr(0), "");
    ScriptHelperParser etpu(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    // The reverse direction, from a value to its name. This lookup goes through a parser object,
    // whereas the command names above need only the class.
    EXPECT_STREQ(etpu.LookupEnumStr(ENUM_ADDRESS_SPACE, 0x40), "MC33816_CODE_SPACE");
    EXPECT_STREQ(etpu.LookupEnumStr(ENUM_REG24, 0x1AB), "REG_A");
}

TEST(ScriptCommandTableDeathTest, BrokenTablesStopTheProgram) {
    // In this style the child process runs the test program again from the start of this test
    // instead of going on from a fork, so the setup before each statement is executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<Script_Command_Row> commands(g_scriptCommandTable,
                                             g_scriptCommandTable + kScriptCommandCount);
    // Row 100 now claims id 101, which breaks the rule that an id equals its position. The change
    // is made on a copy, so the real table stays intact.
    commands[100].id = 101;
    EXPECT_EXIT(
        {
            RedirectOutputToErrors();
            ScriptHelperParser::CheckTables(commands);
        },
        testing::ExitedWithCode(1), "Bad table ScriptHelperParser::CheckTables");

    // All remaining rows are in order, so only the missing last row can cause this exit.
    std::vector<Script_Command_Row> shortTable(g_scriptCommandTable,
                                               g_scriptCommandTable + kScriptCommandCount - 1);
    EXPECT_EXIT(
        {
            RedirectOutputToErrors();
            ScriptHelperParser::CheckTables(shortTable);
        },
        testing::ExitedWithCode(1), "Bad table ScriptHelperParser::CheckTables");

    std::vector<Enum_Row> enums(g_enumRows, g_enumRows + kEnumRowCount);
    // The names differ and only the value 1 repeats. The command table passed along is the real
    // one, so the check gets as far as the enums.
    const Enum_Entry twice[] = {{"ONE", 1}, {"OTHER", 1}};
    enums[1].entries = twice;
    EXPECT_EXIT(
        {
            RedirectOutputToErrors();
            ScriptHelperParser::CheckTables(g_scriptCommandTable, enums);
        },
        testing::ExitedWithCode(1), "Duplicated enumerated script type value");

    // 295 is the first id past the end of the table. The parentheses in the expected text are
    // escaped because it is matched as a regular expression.
    EXPECT_EXIT(
        {
            RedirectOutputToErrors();
            ScriptHelperParser::LookupScriptCommandStr(295);
        },
        testing::ExitedWithCode(1), "bad script command, ScriptHelperParser::LookupScriptCommandStr\\(\\)");

    // The tables as built pass.
    ScriptHelperParser::CheckTables();
}
