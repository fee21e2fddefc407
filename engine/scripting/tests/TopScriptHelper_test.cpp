// The instruction list as the executors use it: the cursor, reading arguments by position and form,
// the location text of messages, the command dump, and the range check of integer arguments.

#include "engine/scripting/TopScriptHelper.h"

#include "common/Screen.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script_test;

namespace {

// A parser that has read main.txt: print on line 2, an include on line 3 whose second line holds
// write_reg16, and exit on line 4.
class Parsed : public testing::Test {
protected:
    // Karvo has to be registered before parsing, or the prefix in the included file would name an
    // unknown target. A failed assertion here keeps the test body from running on a half-filled
    // list.
    void SetUp() override {
        m_main = m_folder.Write("main.txt", "// first\nprint(\"a\");\n#include \"inc.txt\"\nexit();\n");
        m_inc = m_folder.Write("inc.txt", "\nKarvo.write_reg16(0x1234, REG_PC);\n");
        m_parser.AddTargetName("Karvo", script_kind::TPU_SIM, 3);
        ASSERT_EQ(Parse(m_parser, m_main).result, 0);
    }

    // Declared before the parser, so the folder is destroyed after it.
    TempFolder m_folder;
    std::string m_main;
    std::string m_inc;
    // The last argument, 7, is the target index given to commands without a prefix; commands
    // prefixed with Karvo get 3.
    ScriptHelperParser m_parser{script_kind::ETPU_SIM, 0, nullptr, 0, 7};
};

} // namespace

// Follows the cursor over the three instructions: print, write_reg16 from the include, and exit.
// Lines are counted from 0 here, so print on the second line of the file is reported as 1.
TEST_F(Parsed, WalkingTheList) {
    EXPECT_EQ(m_parser.GetCommandId(), CMD_NONE);
    EXPECT_STREQ(m_parser.GetCommandName(), "INVALD SCRIPT COMMAND");
    EXPECT_EQ(m_parser.GetTargetIndex(), -5);
    EXPECT_EQ(m_parser.GetLine(), -3);
    EXPECT_STREQ(m_parser.GetFileName(), "<unknown>");
    EXPECT_FALSE(m_parser.HasMoreFor(7));

    int32_t line = 0;
    EXPECT_EQ(m_parser.NextInstruction(line), 0);
    EXPECT_EQ(line, 1);
    EXPECT_STREQ(m_parser.GetCommandName(), "print");
    EXPECT_EQ(m_parser.GetTargetIndex(), 7);
    EXPECT_TRUE(m_parser.HasMoreFor(7));
    EXPECT_EQ(m_parser.Backup(), m_parser.GetFirstInstruction()); // the first stays
    EXPECT_STREQ(m_parser.GetCommandName(), "print");

    EXPECT_EQ(m_parser.NextInstruction(line), 0);
    EXPECT_EQ(line, 2);
    EXPECT_STREQ(m_parser.GetCommandName(), "write_reg16");
    // The prefix decides the index, so this is 3 and not the default 7. For included code the top
    // line stays that of the include, 2, while GetSourceLine() and GetFileName() refer to the
    // included file.
    EXPECT_EQ(m_parser.GetTargetIndex(), 3);
    EXPECT_EQ(m_parser.GetSourceLine(), 1);
    EXPECT_EQ(std::string(m_parser.GetFileName()), m_inc);

    EXPECT_EQ(m_parser.NextInstruction(line), 0);
    EXPECT_EQ(line, 3);
    EXPECT_STREQ(m_parser.GetCommandName(), "exit");
    // On the last instruction, which has index 7, the answer is false for 7 but true for 3. The
    // result thus depends on the index asked for and not only on the position.
    EXPECT_FALSE(m_parser.HasMoreFor(7));
    EXPECT_TRUE(m_parser.HasMoreFor(3));
    Script_Instruction* last = m_parser.GetCurrentInstruction();
    // At the end the result is 1 and the cursor does not move, yet the line is still filled in
    // with that of the last instruction.
    EXPECT_EQ(m_parser.NextInstruction(line), 1); // already at the last: stays
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(m_parser.IsCurrentInstruction(last));
    EXPECT_EQ(m_parser.Backup(), last); // the last stays as well
    EXPECT_TRUE(m_parser.IsCurrentInstruction(last));

    // Rewind() puts the cursor on the first instruction and not before it, so a single Advance()
    // reaches the second.
    m_parser.Rewind();
    m_parser.Advance();
    EXPECT_STREQ(m_parser.GetCommandName(), "write_reg16");
    // Backup() returns the instruction it started from, not the one it moves to: the result is
    // write_reg16, and afterwards the cursor is on print.
    EXPECT_EQ(m_parser.Backup()->GetId(), CMD_WRITE_REG16);
    EXPECT_STREQ(m_parser.GetCommandName(), "print");

    // The line is both input and output. A line with an instruction is kept, 0 moves on to 1 where
    // print is, and 4 lies beyond exit on 3, so nothing is found and the result is 1.
    int32_t at = 2;
    EXPECT_EQ(m_parser.FindLineAtOrAfter(at), 0);
    EXPECT_EQ(at, 2);
    at = 0;
    EXPECT_EQ(m_parser.FindLineAtOrAfter(at), 0);
    EXPECT_EQ(at, 1);
    at = 4;
    EXPECT_EQ(m_parser.FindLineAtOrAfter(at), 1);
}

// The getter must suit the form in which the argument was parsed. The cursor picks the
// instruction, so each group of reads follows its own NextInstruction().
TEST_F(Parsed, ArgumentsByForm) {
    int32_t line = 0;
    m_parser.NextInstruction(line);
    EXPECT_STREQ(m_parser.GetStringArg(0), "a");
    m_parser.NextInstruction(line);
    EXPECT_EQ(m_parser.GetUnsignedArg(0), 0x1234u);
    EXPECT_EQ(m_parser.GetIntArg(0), 0x1234u);
    EXPECT_EQ(m_parser.GetIntArg(1), 0x1A4u); // an enumeration value is read as an integer

    // Each of the next four reads is a mismatch that gives an empty or zero value and reports one
    // internal error, hence the count of 4. The script goes on after such a read.
    const int32_t internal = TheScreen().m_internalErrors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_parser.GetUnsignedArg(1), 0u); // but not as an unsigned one
    EXPECT_STREQ(m_parser.GetStringArg(0), "");
    EXPECT_EQ(m_parser.GetFloatArg(0), 0.0L);
    EXPECT_EQ(m_parser.GetIntArg(2), 0u); // beyond the declared arguments
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheScreen().m_internalErrors, internal + 4);
    EXPECT_NE(shown.find("Bad request, Script_Instruction::GetArg()"), std::string::npos) << shown;
}

TEST_F(Parsed, LocationTexts) {
    int32_t line = 0;
    m_parser.NextInstruction(line);
    EXPECT_EQ(std::string(m_parser.FormatLocation("Karvo", "it failed")),
              "\nTARGET: Karvo\nFILE:   " + m_main + "\nLINE:   2\nSCRIPT: print(...)\nISSUE: it failed\n");
    EXPECT_EQ(std::string(m_parser.FormatLocation("Karvo", "")),
              "\nTARGET: Karvo\nFILE:   " + m_main + "\nLINE:   2\nSCRIPT: print(...)\n");
    // In the long form the issue follows the script text directly, without the ISSUE label of the
    // short form. A null issue leaves that part out.
    m_parser.NextInstruction(line);
    EXPECT_EQ(std::string(m_parser.FormatLocation("Karvo", "it failed")),
              "\nTARGET:   Karvo\nTOP FILE: " + m_main + "\nTOP LINE: 3\nSRC FILE: " + m_inc +
                  "\nSRC LINE: 2\nSCRIPT: write_reg16(...)it failed\n\n");
    EXPECT_EQ(std::string(m_parser.FormatLocation("Karvo", nullptr)),
              "\nTARGET:   Karvo\nTOP FILE: " + m_main + "\nTOP LINE: 3\nSRC FILE: " + m_inc +
                  "\nSRC LINE: 2\nSCRIPT: write_reg16(...)\n");

    // A text longer than the buffer is cut at its end.
    const std::string name(3000, 'n');
    const std::string cut = m_parser.FormatLocation(name.c_str(), "");
    // One character less than the buffer, because the terminating zero needs the last place.
    EXPECT_EQ(cut.size(), TopScriptHelper::kLocationSize - 1);
    EXPECT_EQ(cut.substr(0, 12), "\nTARGET:   n");
}

// The dump lists just the commands that the parser's script kind knows, one per line and sorted by
// name.
TEST(TopScriptHelper, DumpCommandsOfTheKind) {
    TempFolder folder;
    ScriptHelperParser testBed(script_kind::TEST_BED, 0, nullptr, 0, 0);
    EXPECT_EQ(testBed.DumpCommands(folder.Path("bed.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(folder.Path("bed.txt")), "synch_clocks();\n");

    ScriptHelperParser project(script_kind::PROJECT_FILE, 0, nullptr, 0, 0);
    EXPECT_EQ(project.DumpCommands(folder.Path("project.txt").c_str()), 0);
    EXPECT_EQ(
        ReadFile(folder.Path("project.txt")),
        "end_object_settings();\nopen_window();\nproject_file_version();\nset_bkpnt_conditional();\n"
        "set_src_bkpnt();\nset_src_bkpnt_b();\nset_string();\nset_time_display();\nset_u32();\nset_u96();\n"
        "start_object_settings();\n");

    // The list for this kind is long, so it is sampled: two commands that must be there and one
    // that must not.
    ScriptHelperParser tpu(script_kind::TPU_SIM, 0, nullptr, 0, 0);
    EXPECT_EQ(tpu.DumpCommands(folder.Path("tpu.txt").c_str()), 0);
    const std::string dump = ReadFile(folder.Path("tpu.txt"));
    EXPECT_NE(dump.find("write_chan_func();\n"), std::string::npos);
    EXPECT_NE(dump.find("set_cpu_frequency();\n"), std::string::npos);
    EXPECT_EQ(dump.find("write_chan_base_addr();\n"), std::string::npos);
    EXPECT_EQ(dump.find("();\n"), std::string("add_ebehavior_pin").size()); // sorted: this one first

    // A file that cannot be created, here because its folder does not exist, gives 1.
    EXPECT_EQ(tpu.DumpCommands(folder.Path("missing/tpu.txt").c_str()), 1);
}

// An integer that does not fit its type is cut to the type's low bits: 4 as ARG_U2 becomes 0, and
// 0x1F as ARG_U4 becomes 0xF. ARG_U0_16 is limited to its maximum instead, so 17 becomes 16. The
// 8, 16 and 24 bit types also accept sign-extended negative numbers: 0xFFFFFF80 is -128 and stays
// as it is for ARG_U8, while 0xFFFF7F00 is too low and is cut to 0.
TEST(TopScriptHelper, RangeCheckOfIntegerTypes) {
    struct Case {
        uint32_t type;
        uint32_t value;
        uint32_t result;
        int32_t clipped;
    };
    const std::vector<Case> cases = {
        {ARG_U1, 1, 1, 0},
        {ARG_U1, 2, 0, 1},
        {ARG_U2, 4, 0, 1},
        {ARG_U3, 7, 7, 0},
        {ARG_U4, 0x1F, 0xF, 1},
        {ARG_U0_16, 16, 16, 0},
        {ARG_U0_16, 17, 16, 1},
        {ARG_U5, 0xFFFFFFFF, 0x1F, 1},
        {ARG_U7, 0x80, 0, 1},
        {ARG_U8, 0x1FF, 0xFF, 1},
        {ARG_U8, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {ARG_U8, 0xFFFFFF80, 0xFFFFFF80, 0},
        {ARG_U8, 0xFFFF7F00, 0, 1},
        {ARG_U9, 0x1FF, 0x1FF, 0},
        {ARG_U16, 0x10000, 0, 1},
        {ARG_U16, 0xFFFF8000, 0xFFFF8000, 0},
        {ARG_U24, 0x1000000, 0, 1},
        {ARG_U24, 0xFF800000, 0xFF800000, 0},
        {ARG_U32, 0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    // Ten of the cases are clipped, and each is expected to add one warning; values that fit add
    // none.
    const int32_t warnings = TheScreen().m_warnings;
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        // The check overwrites its argument, so it gets a copy and the case keeps the original for
        // the failure text.
        uint32_t value = c.value;
        EXPECT_EQ(ScriptHelperParser::WarnAndClipIfConstantOutOfRange(nullptr, c.type, value, true, 0),
                  c.clipped)
            << c.type << " " << c.value;
        EXPECT_EQ(value, c.result) << c.type << " " << c.value;
    }
    std::string shown = testing::internal::GetCapturedStdout();
    // The direct form is a warning of the sink.
    EXPECT_EQ(TheScreen().m_warnings, warnings + 10);
    EXPECT_NE(shown.find("Constant out of range:  value 0x1ff\n"), std::string::npos) << shown;

    const int32_t internal = TheScreen().m_internalErrors;
    testing::internal::CaptureStdout();
    // A type that is not an integer has no range. That is a mistake of the caller and not of the
    // script, so it counts as an internal error, and the value is set to 0.
    uint32_t value = 5;
    EXPECT_EQ(ScriptHelperParser::WarnAndClipIfConstantOutOfRange(nullptr, ARG_STRING, value, true, 0), 1);
    shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TheScreen().m_internalErrors, internal + 1);
    EXPECT_NE(shown.find("ScriptHelperParser::WarnAndClipIfConstantOutOfRange()"), std::string::npos);
}

// Target names are matched without regard to case, which is why KARVO counts as present and the
// index stays 2 instead of becoming 9.
TEST(TopScriptHelper, TargetNames) {
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    parser.AddTargetName("Karvo", script_kind::TPU_SIM, 2);
    parser.AddTargetName("KARVO", script_kind::SIM32, 9); // present already: nothing changes
    int32_t index = -1;
    // A successful lookup also makes the target current, so the commands that follow are searched
    // in its script kind.
    EXPECT_EQ(parser.LookupTargetName("karvo", index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(parser.IsTargetGiven());
    int32_t id = 0;
    EXPECT_EQ(parser.LookupCommand("set_cpu_frequency", id), 0); // in the prefixed target's kind
    EXPECT_EQ(id, CMD_SET_CPU_FREQUENCY);
    // Drops the prefixed target. The same command is then searched in the parser's own kind,
    // ETPU_SIM, which does not have it.
    parser.ResetCommand();
    EXPECT_EQ(parser.LookupCommand("set_cpu_frequency", id), 1);
    EXPECT_EQ(parser.LookupTargetName("Other", index), 1);
    EXPECT_STREQ(parser.GetOpenCommandName(), "Unknown script function");
}
