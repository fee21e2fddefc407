// The converters: Migrator's line rules in place, and both programs run as their users run them, on
// files in a temporary folder with standard input closed.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "engine/scripting/Window_Layout_Table.h"
#include "platform/win/Spawn.h"
#include "utilities/converters/FakeScript.h"
#include "utilities/converters/Migrator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Put before the commands the tests run, so that a program which hangs is ended after 120 seconds
// and fails its exit code check instead of stalling the test run.
constexpr const char* kGuard = "timeout 120 ";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Binary mode keeps line ends as they are on disk, which the CRLF cases depend on. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a program is started on it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Run_Result {
    // A start value outside the range of process exit codes, so a result that was not filled in
    // cannot pass for a real one.
    int32_t exitCode = -1000;
    std::string out;
};

// Gives a test its own temporary folder and runs the programs with that folder as working
// directory. This is why the cases can use bare file names and expect the same bare names in the
// messages.
class ConvertersTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vrex_converters_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not report a failed removal by throwing, so cleanup
        // cannot fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Runs a program through the shell and returns its exit code with its output. The arguments
    // are quoted one by one, so blanks and backslashes in them reach the program unchanged.
    Run_Result Run(const char* program, const std::vector<std::string>& arguments) {
        std::string command = std::string(kGuard) + win::ShellQuote(program);
        for (const std::string& a : arguments)
            command += " " + win::ShellQuote(a.c_str());
        const fs::path out = folder / "stdout.txt";
        // "<&-" closes standard input, so the programs find no terminal there and do not wait for
        // a key. "2>&1" must follow the output redirection to send the error stream into the same
        // file.
        command += " <&- >" + win::ShellQuote(out.c_str()) + " 2>&1";
        Run_Result run;
        run.exitCode = win::RunCommandShell(command.c_str(), folder.c_str());
        run.out = ReadFile(out);
        // The capture file lies in the folder under test, so it is removed before the test looks
        // at the files there.
        fs::remove(out);
        return run;
    }
    // Works on a copy, so that converted files land in the temporary folder and not beside the
    // test data. A failed copy throws and thereby fails the test.
    fs::path CopyData(const char* name) {
        fs::copy_file(fs::path(VREX_TEST_DATA_DIR) / name, folder / name);
        return folder / name;
    }
    fs::path folder;
};

// ---- Migrator's line rules -------------------------------------------------------------------------

TEST(ClassifyProjectLine, KindsEditsAndState) {
    // One input line with all that the call may change. Traced for "{17, 1": entry 17 of the
    // window table is the script window, so number becomes 15, and the brace and two digits turn
    // into three blanks. For "{27, 0" the flag drops to 0, number keeps its 99 and the setting
    // becomes VECTOR_NAME.
    struct Case {
        const char* line;
        int32_t kind;
        // The line after the call. It has the same length as the input, because characters are
        // overwritten and not removed.
        const char* edited;
        // Still 99 where the line carries no number for the state. A channel line without digits
        // gives 0 instead, the result of parsing empty text.
        int32_t number;
        const char* fileName;
        int32_t windowFlag;
        int32_t settingId;
    };
    // State before each line: number 99, file name "old", window flag 1, no setting id.
    const Case cases[] = {
        {"   /*IDs&States: */{17, 1, 0, 0, 0,", PROJECT_LINE_OBJECT, "   /*IDs&States: */   , 1, 0, 0, 0,",
         15, "old", 1, kNoSettingId},
        {"   /*IDs&States: */{0, 1,", PROJECT_LINE_OBJECT, "   /*IDs&States: */  , 1,", 15, "old", 1,
         kNoSettingId},
        {"   /*IDs&States: */{16 ,1", PROJECT_LINE_OBJECT, "   /*IDs&States: */    ,1", 14, "old", 1,
         kNoSettingId},
        {"   /*ids&STATES: */{18, 1", PROJECT_LINE_OBJECT, "   /*ids&STATES: */   , 1", 22, "old", 1,
         kNoSettingId},
        {"   /*IDs&States: */{19,", PROJECT_LINE_OBJECT, "   /*IDs&States: */   ,", 31, "old", 1,
         kNoSettingId},
        {"   /*IDs&States: */{26", PROJECT_LINE_OBJECT, "   /*IDs&States: */   ", 21, "old", 1, kNoSettingId},
        {"   /*IDs&States: */{27, 0", PROJECT_LINE_OBJECT, "   /*IDs&States: */   , 0", 99, "old", 0,
         VECTOR_NAME},
        {"   /*IDs&States: */{28, 0", PROJECT_LINE_OBJECT, "   /*IDs&States: */   , 0", 99, "old", 0,
         CODE_NAME},
        {"   /*IDs&States: */{30, 0", PROJECT_LINE_OBJECT, "   /*IDs&States: */   , 0", 99, "old", 0,
         BUILD_NAME},
        {"   /*IDs&States: */{31, 0", PROJECT_LINE_OTHER, "   /*IDs&States: */   , 0", 99, "old", 0,
         kNoSettingId},
        {"   /*IDs&States: */{-2, 0", PROJECT_LINE_OTHER, "   /*IDs&States: */   , 0", 99, "old", 0,
         kNoSettingId},
        // Nothing after the brace: no number, the state stays.
        {"   /*IDs&States: */{", PROJECT_LINE_OBJECT, "   /*IDs&States: */ ", 99, "old", 1, kNoSettingId},
        {"   /*Misc:       */  0,0,{1}", PROJECT_LINE_MISC, "   /*Misc:       */  0,0,{1}", 99, "old", 1,
         kNoSettingId},
        {"   /*Size&Scroll:*/  1,1", PROJECT_LINE_SIZE, "   /*Size&Scroll:*/  1,1", 99, "old", 1,
         kNoSettingId},
        {"   /*Colors:     */  0,0,255},}", PROJECT_LINE_COLORS, "   /*Colors:     */  0,0,255 ,}", 99, "old",
         1, kNoSettingId},
        {"   /*FileName:     .C:\\Work\\a.c.*/", PROJECT_LINE_FILE_NAME,
         "   /*FileName:     .C:\\Work\\a.c.*/", 99, "C:\\Work\\a.c", 1, kNoSettingId},
        // A name with blanks runs to its closing dot.
        {"   /*FileName:     .C:\\My Work\\a b.c.    */", PROJECT_LINE_FILE_NAME,
         "   /*FileName:     .C:\\My Work\\a b.c.    */", 99, "C:\\My Work\\a b.c", 1, kNoSettingId},
        {"   /*filename:     .x.", PROJECT_LINE_FILE_NAME, "   /*filename:     .x.", 99, "x", 1,
         kNoSettingId},
        {"   /*FileName:     .. */", PROJECT_LINE_FILE_NAME, "   /*FileName:     .. */", 99, "", 1,
         kNoSettingId},
        {"   /*ScopeChannelName 3 .Crank Sensor.*/", PROJECT_LINE_CHANNEL_NAME,
         "   /*ScopeChannelName 3 .Crank Sensor.*/", 3, "Crank Sensor", 1, kNoSettingId},
        {"   /*ScopeChannelName", PROJECT_LINE_CHANNEL_NAME, "   /*ScopeChannelName", 0, "", 1, kNoSettingId},
        {"   /*Workshop x2a:*/  1, 0", PROJECT_LINE_OTHER, "   /*Workshop x2a:*/  1, 0", 99, "old", 1,
         kNoSettingId},
        {"", PROJECT_LINE_OTHER, "", 99, "old", 1, kNoSettingId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        // The state is set afresh for each case, so the cases do not depend on their order. In the
        // program it lasts from line to line.
        int32_t number = 99;
        std::string fileName = "old";
        int32_t windowFlag = 1;
        int32_t settingId = kNoSettingId;
        EXPECT_EQ(ClassifyProjectLine(line, number, fileName, windowFlag, settingId), c.kind);
        EXPECT_EQ(line, c.edited);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_EQ(windowFlag, c.windowFlag);
        EXPECT_EQ(settingId, c.settingId);
    }
}

TEST(ClassifyProjectLine, ALongLineStaysWhole) {
    // Far more than the 517 that bounds escaped text: classification returns the name uncut, and
    // the shortening happens later, when the setting is written.
    std::string name(3000, 'n');
    std::string line = "   /*FileName:     ." + name + ".*/";
    int32_t number = 0;
    std::string fileName;
    int32_t windowFlag = 0;
    int32_t settingId = kNoSettingId;
    EXPECT_EQ(ClassifyProjectLine(line, number, fileName, windowFlag, settingId), PROJECT_LINE_FILE_NAME);
    EXPECT_EQ(fileName, name);
}

TEST(EscapeText, EscapesAndEndsPastItsLimit) {
    // The limit is checked before a character is taken. With plain letters the loop still runs at
    // length 517 and stops at 518; with backslashes it runs at 516 and the next pair also brings
    // it to 518.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"C:\\Work\\a.c", "C:\\\\Work\\\\a.c"},
        {"tab\tline\ncr\r\"q\"", "tab\\tline\\ncr\\r\\\"q\\\""},
        {"", ""},
        {std::string(600, 'a'), std::string(518, 'a')},
        // An escape is never split: 259 backslashes give 518 characters.
        {std::string(300, '\\'), std::string(518, '\\')},
    };
    // The message shows just the first 20 characters, enough to tell the cases apart without
    // printing 600.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeText(c.text.c_str()), c.escaped) << c.text.substr(0, 20);
    EXPECT_EQ(EscapeText(nullptr), "");
}

TEST(WriteStringSetting, WritesTheRecordAndCutsACommentEnd) {
    // The second and third texts differ by the blank before the comment's close. Only the form
    // with the blank is cut; the other is written whole.
    const struct {
        const char* text;
        const char* record;
    } cases[] = {
        {"C:\\a.c", "   set_string(CODE_NAME,0,\"C:\\\\a.c\");\n"},
        {"name. */", "   set_string(CODE_NAME,0,\"name\");\n"},
        {"name.*/", "   set_string(CODE_NAME,0,\"name.*/\");\n"},
    };
    for (const auto& c : cases) {
        // Zeroed, so that the text ends in a null character for the string comparison, and larger
        // than the longest record.
        char buffer[256] = {};
        FILE* out = fmemopen(buffer, sizeof buffer, "w");
        ASSERT_NE(out, nullptr);
        WriteStringSetting(c.text, out, "CODE_NAME");
        // The stream buffers what is written, so it has to be closed before the array can be
        // compared.
        std::fclose(out);
        EXPECT_STREQ(buffer, c.record);
    }
}

TEST(FakeScript, NamesInTheProjectKindAndWarnsOfAnUnknownValue) {
    const FakeScript script;
    EXPECT_STREQ(script.EnumName(ENUM_STRING_KEY, CODE_NAME), "CODE_NAME");
    // Written as a number because the converter's window type enumeration is private to its source
    // file. This ties its value 31 to the name that the script tables hold.
    EXPECT_STREQ(script.EnumName(ENUM_WINDOW_KIND, 31), "TPU_SIM_LOGIC_ID");
    // Two ways to miss: a value that a known table does not hold, and a table number behind the
    // last one.
    for (const auto& unknown :
         {std::pair<uint32_t, uint32_t>{ENUM_WINDOW_KIND, 0xFFFF}, {kEnumTypeLast + 1, 0}}) {
        testing::internal::CaptureStdout();
        // Called between the start and end of the capture, so the captured text is this call's
        // warning alone. An unknown name must come back as an empty string, which the converter
        // can still print.
        const std::string name = script.EnumName(unknown.first, unknown.second);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Warning\nBad type/val encountered, ScriptHelperParser::LookupEnumStr()\n");
        EXPECT_EQ(name, "");
    }
}

// ---- Migrator, the program ----------------------------------------------------------------------------

constexpr const char* kUsage = "\nUsage:\n\nMigrator <ProjectFile.RudUdedudu>\n\nWhere "
                               "<ProjectFile.RudUdedudu> is the name of the Orvanta "
                               "version 2.X\n      project file to be converted to version 3.0.\n\n";

TEST_F(ConvertersTest, MigratorFatalTexts) {
    // A directory that already bears the destination's name makes opening it for writing fail,
    // while the source beside it opens normally.
    fs::create_directories(folder / "Blocked.TelvoProject");
    WriteFile(folder / "Blocked.RudUdedudu", "x\n");
    // This file has the new suffix already, so replacing the suffix gives the same path and the
    // program must refuse it.
    WriteFile(folder / "Done.TelvoProject", "x\n");
    // The usage flag tells whether the usage text comes before the error. It does for a missing
    // argument and for files that cannot be opened, but not for a refused name. The lower-case
    // name is refused by the path comparison, before an attempt to open it.
    const struct {
        std::vector<std::string> arguments;
        bool usage;
        std::string fatal;
    } cases[] = {
        {{}, true, "FATAL ERROR:\nNo file name passed on the command line.\n\n"},
        {{"Done.TelvoProject"},
         false,
         "FATAL ERROR:\nThe project file to be converted\nmust be a version 2.X project file with "
         "a\n\".RudUdedudu\" "
         "file name suffix\n\n"},
        {{"done.telvoproject", "-AutoRun"}, false, "must be a version 2.X project file"},
        {{"Missing.RudUdedudu"},
         true,
         "FATAL ERROR:\nUnable to open the following source file:\nMissing.RudUdedudu\n"},
        {{"Blocked.RudUdedudu"},
         true,
         "FATAL ERROR:\nUnable to open the following destination file:\nBlocked.TelvoProject\n"},
    };
    for (const auto& c : cases) {
        const Run_Result run = Run(VREX_MIGRATOR_PROGRAM, c.arguments);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.out, c.fatal));
        // Comparing the two truth values checks both directions: the usage text must be there when
        // expected and absent when not.
        EXPECT_EQ(Has(run.out, kUsage), c.usage);
        EXPECT_EQ(Has(run.out, "Version 1.0"), c.usage);
        // A failure returns at once, without the prompt that ends a successful run.
        EXPECT_FALSE(Has(run.out, "Hit any key"));
    }
    // The refused file must keep its content, which opening it as destination would have erased.
    EXPECT_EQ(ReadFile(folder / "Done.TelvoProject"), "x\n");
}

TEST_F(ConvertersTest, MigratorWaitsUnlessAutoRunComesAnywhereAfterThePath) {
    const fs::path old = folder / "p.RudUdedudu";
    // The smallest project that yields a setting: object 28 selects CODE_NAME and the next line
    // supplies the name.
    WriteFile(old, "   /*IDs&States: */{28, 0,\n   /*FileName:     .a.elf.*/\n");
    // The switch may stand at any place behind the path and in any letter case, but must match as
    // a whole, so "-AutoRunX" does not count.
    const struct {
        std::vector<std::string> arguments;
        bool waits;
    } cases[] = {
        {{"p.RudUdedudu"}, true},
        {{"p.RudUdedudu", "-AutoRun"}, false},
        {{"p.RudUdedudu", "p.RudUdedudu", "-autorun"}, false},
        {{"./p.RudUdedudu", "-x", "-AUTORUN", "y"}, false},
        {{"p.RudUdedudu", "-AutoRunX"}, true},
    };
    for (const auto& c : cases) {
        const Run_Result run = Run(VREX_MIGRATOR_PROGRAM, c.arguments);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(Has(run.out, "Version 2.1"));
        // The expected path is the same for the argument that starts with "./", so that part must
        // be gone from the printed names.
        EXPECT_TRUE(Has(run.out,
                        "\nSUCCESS!\n   Project file converted from version 2.X to version 3.0\n\nFROM\n   "
                        "p.RudUdedudu\nTO\n   p.TelvoProject\n"));
        // The prompt is printed even though standard input is closed. Only the reading of the key
        // depends on a terminal.
        EXPECT_EQ(Has(run.out, "Hit any key to continue\n"), c.waits);
        EXPECT_TRUE(Has(ReadFile(folder / "p.TelvoProject"), "   set_string(CODE_NAME,0,\"a.elf\");\n"));
    }
}

TEST_F(ConvertersTest, MigratorOutputOfOldLines) {
    // Old lines and the whole converted file.
    const std::string head = "start_object_settings(MCU,0x0);\n"
                             "   set_string(VREX_BUILD_NAME,0,\"BuildScripts\\\\zzz_1Karvo.VrexBuild\");\n"
                             "start_object_settings(TOP_TARGET,0x0);\n";
    // Written between the two passes whatever the old file holds, so it appears in the expected
    // output of cases without windows too.
    const std::string middle = "end_object_settings(TOP_TARGET,0x0);\n\nend_object_settings(MCU,0x0);\n\n"
                               "start_object_settings(IDE,0x0);\nset_u32(ACTIVE_WORKSHOP,0,0x0);\n"
                               "end_object_settings(IDE,0x0);\n\n";
    // The line added after a window's colors line. It supplies the last arguments of open_window
    // and closes the call.
    const std::string workshop = "   /*Workshop x2a:*/  1, 0,13528576,0, 5,14073488,0 );//,},\n";
    // The case with two windows covers several rules at once: CRLF ends vanish, the second window
    // closes the first one's section, the empty channel name is left out, and the unknown object
    // 31 ends the window, so the misc line after it is dropped. In the last case 1500 letters are
    // read whole but written as 518.
    const struct {
        const char* name;
        std::string old;
        std::string converted;
    } cases[] = {
        {"script window", "   /*IDs&States: */{17, 1, 0,\n   /*Colors:     */  0,255},\n",
         head + middle +
             "start_object_settings(WINDOW_LAYOUT,0x0);\n   open_window(TPU_SIM_SCRIPT_ID\n"
             "   /*IDs&States: */   , 1, 0,\n   /*Colors:     */  0,255 ,\n" +
             workshop + "end_object_settings(WINDOW_LAYOUT,0x0);\n\n"},
        {"code file", "   /*IDs&States: */{28, 0,\n   /*FileName:     .C:\\Work\\e.elf.*/\n",
         head + "   set_string(CODE_NAME,0,\"C:\\\\Work\\\\e.elf\");\n" + middle},
        {"file name before any file object", "   /*FileName:     .C:\\x.c.*/\n", head + middle},
        {"two windows, the second one's file and channel name",
         "   /*IDs&States: */{16, 1,\r\n   /*IDs&States: */{19, 1,\r\n   /*FileName:     .s.c.*/\r\n"
         "   /*ScopeChannelName 4 .Cam.*/\r\n   /*ScopeChannelName 5 ..*/\r\n   /*IDs&States: */{31, 1,\r\n"
         "   /*Misc:       */ dropped\r\n",
         head + middle +
             "start_object_settings(WINDOW_LAYOUT,0x0);\n   open_window(TPU_SIM_SOURCE_ID\n"
             "   /*IDs&States: */   , 1,\nend_object_settings(WINDOW_LAYOUT,0x0);\n\n"
             "start_object_settings(WINDOW_LAYOUT,0x0);\n   open_window(TPU_SIM_LOGIC_ID\n"
             "   /*IDs&States: */   , 1,\n   set_string(WINDOW_FILE_NAME,0,\"s.c\");\n"
             "   set_string(WINDOW_STRING0_NAME,0,\"Cam\");\nend_object_settings(WINDOW_LAYOUT,0x0);\n\n"},
        {"a long line whole",
         "   /*IDs&States: */{29, 0,\n   /*FileName:     ." + std::string(1500, 'L') + ".*/\n",
         head + "   set_string(SCRIPT_NAME,0,\"" + std::string(518, 'L') + "\");\n" + middle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file names serve for all cases, so this also relies on the converter replacing
        // the earlier output and not adding to it.
        WriteFile(folder / "t.RudUdedudu", c.old);
        const Run_Result run = Run(VREX_MIGRATOR_PROGRAM, {"t.RudUdedudu", "-AutoRun"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        // Compares the whole file, so extra, missing or reordered records fail as well as wrong
        // ones.
        EXPECT_EQ(ReadFile(folder / "t.TelvoProject"), c.converted);
    }
}

// The settings of the parsed project: the string value of each set_string, by setting id.
std::map<uint32_t, std::string> StringSettings(Project_Script& project) {
    std::map<uint32_t, std::string> settings;
    // Reads the project to its end, so the caller needs a newly opened one to read it again.
    // Argument 0 of set_string is the setting and argument 2 the text; if a setting is repeated,
    // the last text stays in the map.
    while (project.NextCommand() == 0)
        if (project.GetCommandId() == CMD_SET_STRING)
            settings[static_cast<uint32_t>(project.GetIntArg(0))] = project.GetStringArg(2);
    return settings;
}

TEST_F(ConvertersTest, MigratorResultOpensInTheProjectReader) {
    CopyData("Engine.RudUdedudu");
    const Run_Result run = Run(VREX_MIGRATOR_PROGRAM, {"Engine.RudUdedudu", "-AutoRun"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // An unknown setting or window name prints a warning during conversion, so its absence shows
    // that the names were found.
    EXPECT_FALSE(Has(run.out, "Warning")) << run.out;
    File_Name converted;
    ASSERT_EQ(converted.set((folder / "Engine.TelvoProject").c_str()), 0);
    File_Name report;
    ASSERT_EQ(report.set((folder / "Engine.Report").c_str()), 0);

    // The counters belong to a screen object shared with other code in the process. They are
    // compared with these start values at the end, not with zero.
    const int32_t warnings = TheScreen().m_warnings;
    const int32_t errors = TheScreen().m_errors;
    {
        // Limited to its own block, so this reader is gone before the same file is opened a second
        // time below.
        Project_Script project;
        ASSERT_EQ(project.OpenForRead(converted, report), 0) << ReadFile(folder / "Engine.TelvoProject");
        const std::map<uint32_t, std::string> settings = StringSettings(project);
        const std::map<uint32_t, std::string> expected = {
            {CODE_NAME, "C:\\Work\\Engine Demo\\engine.elf"},
            {VECTOR_NAME, "vectors\\engine.vec"},
            {SCRIPT_NAME, "engine.Command"},
            {BUILD_NAME, "engine.VrexBuild"},
            {VREX_BUILD_NAME, "BuildScripts\\zzz_1Karvo.VrexBuild"},
            {window_keys::WINDOW_FILE_NAME, "engine.Command"},
            {window_keys::WINDOW_STRING0_NAME, "Crank Sensor"},
        };
        // Comparing whole maps also catches a setting that should not be there.
        EXPECT_EQ(settings, expected);
    }
    // Opened anew because collecting the strings used up the commands of the first reader.
    Project_Script project;
    ASSERT_EQ(project.OpenForRead(converted, report), 0);
    Settings settings;
    settings.ReadProjectWindows(project);
    // The project's windows come off the stack last first.
    const struct {
        // The numbers are the converter's window types: 31 for the logic window, 15 for the script
        // window and 14 for the source window.
        int32_t type;
        const char* file;
    } windows[] = {{31, ""}, {15, "engine.Command"}, {14, "C:\\Work\\Engine Demo\\engine.c"}};
    for (const auto& w : windows) {
        Win_Setting_Data out(g_windowLayoutTable[0]);
        ASSERT_EQ(settings.PopProjectWindow(out), 0);
        EXPECT_EQ(out.Kind(), w.type);
        EXPECT_STREQ(out.file.path(), w.file);
    }
    Win_Setting_Data none(g_windowLayoutTable[0]);
    // A result of 1 means that nothing is left, so the project held exactly the three windows
    // above.
    EXPECT_EQ(settings.PopProjectWindow(none), 1);
    EXPECT_EQ(TheScreen().m_warnings, warnings);
    EXPECT_EQ(TheScreen().m_errors, errors);
}

// ---- Cemit -----------------------------------------------------------------------------------------

constexpr const char* kCemitUsageEnd =
    "and the results are written to file \"C_FILE.C\".\n\nHit any key to exit ...";

TEST_F(ConvertersTest, CemitColumnsOfTheCommentClose) {
    // The comment's close goes behind column 65 or behind the line, whichever is further. "a();//
    // c" has 8 characters, so 57 blanks follow. A line of 64 characters gets one blank, and one of
    // 65 or more gets none.
    const struct {
        const char* name;
        std::string script;
        // The part between the function's opening line and its closing brace, which are the same
        // for all cases.
        std::string body;
    } cases[] = {
        {"short statement", "a();// c\n", "a();/* c" + std::string(65 - 8, ' ') + "*/\n"},
        {"no comment", "a();\n\n", "a();\n\n"},
        {"two comments, only the first converted", "x //one //two\n",
         "x /*one //two" + std::string(65 - 13, ' ') + "*/\n"},
        {"line end at 64", std::string(62, 'x') + "//\n", std::string(62, 'x') + "/* */\n"},
        {"line end at 65", std::string(63, 'x') + "//\n", std::string(63, 'x') + "/*" + "*/\n"},
        {"long line, close in place of its line end", std::string(100, 'y') + "//z\n",
         std::string(100, 'y') + "/*z*/\n"},
        {"long line stays one line", "//" + std::string(3000, 'q') + "\n",
         "/*" + std::string(3000, 'q') + "*/\n"},
        {"CRLF gives LF", "a();// c\r\nb();\r\n", "a();/* c" + std::string(65 - 8, ' ') + "*/\nb();\n"},
        {"last line without its end", "a();\n//", "a();\n/*" + std::string(63, ' ') + "*/\n"},
        {"empty script", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder / "s.Command", c.script);
        const Run_Result run = Run(VREX_CEMIT_PROGRAM, {"s.Command", "out.c", "RunScript"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        // A successful run prints nothing.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(folder / "out.c"),
                  "#include \"sim_lib.h\"\nvoid RunScript(void) { \n" + c.body + "}\n");
    }
}

TEST_F(ConvertersTest, CemitRefusalsAndUsage) {
    WriteFile(folder / "s.Command", "a(); // c\n");
    // A second name for the script itself. Opening it for writing would empty the script before it
    // was read, so the program has to see through the link.
    fs::create_symlink(folder / "s.Command", folder / "link.c");
    // A directory in the output's place, so that opening it for writing fails although it is not
    // the script.
    fs::create_directories(folder / "dir.c");
    // The last two cases lack arguments. They get the usage text and exit code 0, so they are not
    // counted as failures.
    const struct {
        std::vector<std::string> arguments;
        int32_t exitCode;
        std::string out;
    } cases[] = {
        {{"missing.Command", "out.c", "F"}, 1, "Unable to open the input file \"missing.Command\"."},
        {{"s.Command", "s.Command", "F"}, 1, "Unable to open the output file \"s.Command\"."},
        {{"s.Command", "./S.command", "F"}, 1, "Unable to open the output file \"./S.command\"."},
        {{"s.Command", "link.c", "F"}, 1, "Unable to open the output file \"link.c\"."},
        {{"s.Command", "dir.c", "F"}, 1, "Unable to open the output file \"dir.c\"."},
        {{"s.Command", "out.c"}, 0, ""},
        {{}, 0, ""},
    };
    for (const auto& c : cases) {
        const Run_Result run = Run(VREX_CEMIT_PROGRAM, c.arguments);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 1) {
            // Failure messages are compared whole, which also shows that no usage text comes with
            // them.
            EXPECT_EQ(run.out, c.out);
        } else {
            EXPECT_TRUE(Has(run.out, "Version 2.1"));
            EXPECT_TRUE(
                Has(run.out, "\n\nThis utility converts a Script Command File to a \"C\" compatabile file."));
            // Checks that the output ends with the prompt, so nothing is printed after it when
            // there is no terminal to read a key from.
            EXPECT_EQ(run.out.substr(run.out.size() - std::string(kCemitUsageEnd).size()), kCemitUsageEnd);
        }
        // In all cases, refused or not, the script must be left as it was.
        EXPECT_EQ(ReadFile(folder / "s.Command"), "a(); // c\n");
        // Two cases name this output. One fails on its missing input and the other lacks the
        // function name, and both must stop before creating the file.
        EXPECT_FALSE(fs::exists(folder / "out.c"));
    }
}

TEST_F(ConvertersTest, CemitOutputCompilesAgainstTheLibraryHeader) {
    CopyData("Drive.Command");
    // The generated file includes the header by its bare name in quotes, so a copy has to lie
    // beside it.
    CopyData("sim_lib.h");
    const Run_Result run = Run(VREX_CEMIT_PROGRAM, {"Drive.Command", "Drive.c", "DriveChannel5"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Only checks the code, without producing an object file. Warnings count as errors, so a
    // comment left open or a malformed command fails the test.
    const std::string command = std::string(kGuard) + win::ShellQuote(VREX_C_COMPILER) +
                                " -Wall -Werror -fsyntax-only Drive.c >compile.txt 2>&1";
    // On failure the compiler's messages are printed together with the generated source they refer
    // to, since the folder is deleted afterwards.
    EXPECT_EQ(win::RunCommandShell(command.c_str(), folder.c_str()), 0)
        << ReadFile(folder / "compile.txt") << ReadFile(folder / "Drive.c");
}

} // namespace
