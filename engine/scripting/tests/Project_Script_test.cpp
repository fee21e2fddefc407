// The project file: every writer's line, escaping and the cut of long texts, reading back with and
// without a version line, the settings section, a whole project written, read and written again,
// the save that never leaves a half-written project, and startup scripts.

#include "engine/scripting/Project_Script.h"

#include "common/File_Name.h"
#include "common/Product_Version.h"
#include "common/Screen.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Script_Command_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/TopScriptHelper.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace script_test;

namespace {

// Builds a File_Name through set(), so the tests can pass plain strings. An empty string is passed
// on as it is, which FilesThatCannotBeWritten uses.
File_Name Name(const std::string& path) {
    File_Name name;
    name.set(path.c_str());
    return name;
}

// What one writer operation leaves in a file opened without the version line.
std::string WrittenBy(const std::function<void(Project_Script&)>& write) {
    // The folder is new for each call, so the text returned holds nothing but what this one write
    // left behind.
    TempFolder folder;
    const std::string path = folder.Path("lines.prj");
    Project_Script project;
    // EXPECT is used here because the ASSERT macros return from the enclosing function without a
    // value, which does not compile in one that returns a string.
    EXPECT_EQ(project.OpenForWrite(Name(path), false), 0);
    write(project);
    // Close must come before ReadFile: what is written reaches the path at Close, and until then a
    // reader finds the old file or none.
    EXPECT_EQ(project.Close(), 0);
    return ReadFile(path);
}

// Opens path for reading with the report beside it; stdout (the parse's warnings) is swallowed.
int32_t OpenQuietly(Project_Script& project, const std::string& path) {
    // GoogleTest allows one stdout capture at a time, so this helper must not be called between a
    // test's own CaptureStdout and GetCapturedStdout.
    testing::internal::CaptureStdout();
    // The empty File_Name asks for the default report name, so lines.prj would get lines.Report in
    // the same folder.
    const int32_t result = project.OpenForRead(Name(path), File_Name());
    testing::internal::GetCapturedStdout();
    return result;
}

// The command ids of the rest of an open project.
std::vector<int32_t> RemainingIds(Project_Script& project) {
    std::vector<int32_t> ids;
    // NextCommand returns 0 while there is a command to stand on and 1 past the last one. The loop
    // therefore uses up the reader, and a second call on the same open project gives an empty
    // list.
    while (project.NextCommand() == 0) {
        ids.push_back(project.GetCommandId());
    }
    return ids;
}

// Writes the current command again through the writer, as a restoring object would.
void Echo(Project_Script& in, Project_Script& out) {
    // Arguments that are names from the enum tables are read with GetIntArg, the plain numbers
    // through these two helpers. The cast in i brings negative numbers back: -1 is held as
    // 0xFFFFFFFF when read unsigned, and as int32_t it is -1 again, so the writer prints the same
    // text as before.
    auto u = [&](int32_t n) { return in.GetUnsignedArg(n); };
    auto i = [&](int32_t n) { return static_cast<int32_t>(in.GetUnsignedArg(n)); };
    switch (in.GetCommandId()) {
    case CMD_START_OBJECT_SETTINGS:
        out.StartSection(in.GetIntArg(0), u(1));
        break;
    case CMD_END_OBJECT_SETTINGS:
        out.EndSection(in.GetIntArg(0), u(1));
        break;
    case CMD_SET_U32:
        out.WriteU32(in.GetIntArg(0), i(1), u(2));
        break;
    case CMD_SET_STRING:
        out.WriteString(in.GetIntArg(0), i(1), in.GetStringArg(2));
        break;
    case CMD_SET_U96:
        out.WriteU96(in.GetIntArg(0), i(1), u(2), u(3), u(4));
        break;
    case CMD_SET_TIME_DISPLAY:
        out.WriteTimeDisplay(in.GetIntArg(0), i(1), i(2), i(3));
        break;
    case CMD_SET_BKPNT_CONDITIONAL:
        out.WriteBkpntConditional(in.GetIntArg(0), in.GetIntArg(1), i(2), i(3), i(4), u(5), u(6), i(7), i(8),
                                  i(9), i(10));
        break;
    case CMD_SET_SRC_BKPNT:
        out.WriteSrcBkpnt(in.GetIntArg(0), in.GetStringArg(1), in.GetStringArg(2), i(3), i(4), i(5));
        break;
    case CMD_SET_SRC_BKPNT_B:
        out.WriteSrcBkpntB(in.GetIntArg(0), in.GetStringArg(1), in.GetStringArg(2), in.GetStringArg(3), i(4),
                           i(5), i(6));
        break;
    default:
        // A command without a case here fails the test instead of silently dropping out of the
        // copy. The version line would end here too, but NextCommand does not hand it out.
        ADD_FAILURE() << "unexpected command " << in.GetCommandId();
    }
}

// Every flag and the project build define as they were, whatever a test changes.
class Settings_Kept : public testing::Test {
protected:
    // Reads every flag from kSettingsIsFirst to kSettingsIsLast in id order, so the flag with a
    // given id sits at m_flags[id - kSettingsIsFirst]. The build define is not remembered but
    // cleared, here and in TearDown, so a test starts without one and leaves none to the next.
    void SetUp() override {
        for (uint32_t id = kSettingsIsFirst; id <= kSettingsIsLast; ++id) {
            m_flags.push_back(TheSettings().is(id));
        }
        TheSettings().ClearBuildDefine();
    }
    void TearDown() override {
        // Must walk the same id range as SetUp, since the index into m_flags is counted from the
        // first id.
        for (uint32_t id = kSettingsIsFirst; id <= kSettingsIsLast; ++id) {
            TheSettings().SetIs(id, m_flags[id - kSettingsIsFirst]);
        }
        TheSettings().ClearBuildDefine();
    }

    TempFolder m_folder;
    std::vector<int32_t> m_flags;
};

} // namespace

// ---- Writer ---------------------------------------------------------------------------------------

TEST(ProjectWriter, LineOfEachOperation) {
    // One operation with the exact text it must leave; what only labels a failure, since all the
    // cases share one loop.
    struct Case {
        const char* what;
        std::function<void(Project_Script&)> write;
        std::string line;
    };
    // The lines pin the format down to the white space. A section start has an empty line before
    // it and a section end has one after it. Indexes are decimal and may be negative, values are
    // hex without leading zeros: index 2 and value 0xBEEF give "2,0xbeef". The conditional
    // breakpoint line differs in using upper case digits, so 0x1a2b becomes 0x1A2B. A null text is
    // written as an empty string, not left out.
    const std::vector<Case> cases = {
        {"start", [](Project_Script& p) { p.StartSection(project_file::TOP_TARGET, 3); },
         "\nstart_object_settings(TOP_TARGET,0x3);\n"},
        {"end", [](Project_Script& p) { p.EndSection(project_file::MEM_TOOL_DLG, 0x1f); },
         "end_object_settings(MEM_TOOL_DLG,0x1f);\n\n"},
        {"u32", [](Project_Script& p) { p.WriteU32(project_file::ACTIVE_TARGET, 2, 0xBEEFu); },
         "    set_u32(ACTIVE_TARGET,2,0xbeef);\n"},
        {"u32 negative index", [](Project_Script& p) { p.WriteU32(project_file::GOTO_ABS, -1, 0xFFFFFFFFu); },
         "    set_u32(GOTO_ABS,-1,0xffffffff);\n"},
        {"string",
         [](Project_Script& p) { p.WriteString(project_file::SEARCH_LIST, 1, "C:\\src\\say \"hi\"\tnow"); },
         "    set_string(SEARCH_LIST,1,\"C:\\\\src\\\\say \\\"hi\\\"\\tnow\");\n"},
        {"string null", [](Project_Script& p) { p.WriteString(project_file::VREX_BUILD_NAME, 0, nullptr); },
         "    set_string(VREX_BUILD_NAME,0,\"\");\n"},
        {"u96", [](Project_Script& p) { p.WriteU96(0x2E5, 4, 1, 0xABCDEF01u, 0); },
         "    set_u96(SCOPE_LFT_TIME,4,0x1,0xabcdef01,0x0);\n"},
        {"src bkpnt", [](Project_Script& p) { p.WriteSrcBkpnt(3, "a\\f.c", "x = \"1\";", 4, -1, 17); },
         "\tset_src_bkpnt(BKPNT_ASM,\"a\\\\f.c\",\n\t              \"x = \\\"1\\\";\",\n\t              "
         "4,-1,17);\n"},
        {"src bkpnt b", [](Project_Script& p) { p.WriteSrcBkpntB(10, "Karvo", "s.Script", "go\n", 0, 1, 2); },
         "\tset_src_bkpnt_b(BKPNT_SCRIPT,\"Karvo\",\"s.Script\",\n\t              \"go\\n\",\n\t"
         "              0,1,2);\n"},
        {"src bkpnt b null text",
         [](Project_Script& p) { p.WriteSrcBkpntB(4, "Tpu", "m.c", nullptr, 9, 8, 7); },
         "\tset_src_bkpnt_b(BKPNT_SRC,\"Tpu\",\"m.c\",\n\t              \"\",\n\t              9,8,7);\n"},
        {"time display", [](Project_Script& p) { p.WriteTimeDisplay(1, 3, 4, 0); },
         "\tset_time_display(NS,3,4,0);\n"},
        {"conditional",
         [](Project_Script& p) { p.WriteBkpntConditional(2, 2, 1, 2, 3, 0xffu, 0x1a2bu, -4, 0, 0, 0); },
         "\tset_bkpnt_conditional(ACTIVE_CHAN,GREATER_EQUAL,  1,2,3,  0xFF,0x1A2B,-4,  0,0,0 );\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrittenBy(c.write), c.line) << c.what;
    }
}

// The expected line is built from the same product lookup that describes the running program, so
// the test holds across version changes. The minor number is padded to two digits, so 7 appears as
// 07, and the build is a character shown as its code, so 'B' would appear as 0x42.
TEST(ProjectWriter, VersionLineIsTheProgramsVersion) {
    int32_t major = 0;
    int32_t minor = 0;
    char build = 0;
    // Without a version for the running product there is nothing to compare with, so the test
    // stops here.
    ASSERT_TRUE(LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build));
    char expected[64];
    std::snprintf(expected, sizeof expected, "project_file_version(%d, %02d, 0x%x);\n", major, minor,
                  static_cast<unsigned>(build));

    TempFolder folder;
    const std::string path = folder.Path("v.prj");
    Project_Script project;
    ASSERT_EQ(project.OpenForWrite(Name(path), true), 0);
    ASSERT_EQ(project.Close(), 0);
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(ProjectWriter, NothingWrittenWithoutAStream) {
    // Never opened, and closed: the writers must neither crash nor reach the closed file.
    auto writeAll = [](Project_Script& p) {
        // Calls every line writer once. None of them reports a result, so the checks are that the
        // calls return and that the file below stays as it was.
        p.StartSection(project_file::MCU, 0);
        p.EndSection(project_file::MCU, 0);
        p.WriteString(project_file::SEARCH_LIST, 0, "x");
        p.WriteU32(project_file::ACTIVE_TARGET, 0, 1);
        p.WriteU96(0x2E5, 0, 1, 2, 3);
        p.WriteSrcBkpnt(2, "f", "t", 1, 2, 3);
        p.WriteSrcBkpntB(4, "T", "f", "t", 1, 2, 3);
        p.WriteTimeDisplay(0, 1, 2, 3);
        p.WriteBkpntConditional(1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    Project_Script never;
    writeAll(never);
    // Closing a project that was not opened counts as success, not as an error.
    EXPECT_EQ(never.Close(), 0);

    TempFolder folder;
    const std::string path = folder.Path("closed.prj");
    Project_Script closed;
    ASSERT_EQ(closed.OpenForWrite(Name(path), false), 0);
    // One real line goes in before Close, so that the final comparison can tell an untouched file
    // from one that was added to or emptied.
    closed.WriteU32(project_file::ACTIVE_TARGET, 0, 7);
    ASSERT_EQ(closed.Close(), 0);
    writeAll(closed);
    EXPECT_EQ(ReadFile(path), "    set_u32(ACTIVE_TARGET,0,0x7);\n");
}

TEST(ProjectWriter, NamesFromTheTables) {
    Project_Script project;
    EXPECT_STREQ(project.EnumText(ENUM_SECTION, project_file::TOP_MEMORY), "TOP_MEMORY");
    // The two breakpoint commands have separate tables: the same value 4 is BKPNT_ADDR for
    // set_src_bkpnt and BKPNT_SRC for set_src_bkpnt_b. Passing the wrong table gives a valid but
    // different name, without an error.
    EXPECT_STREQ(project.EnumText(ENUM_SRC_BKPNT, 4), "BKPNT_ADDR");
    EXPECT_STREQ(project.EnumText(ENUM_SRC_BKPNT_B, 4), "BKPNT_SRC");
    EXPECT_STREQ(Project_Script::CommandText(CMD_SET_U96), "set_u96");

    // An unknown name is an internal error, and the line is written with an empty name.
    const int32_t before = TheScreen().m_internalErrors;
    // The capture spans both failing lookups. WrittenBy may run inside it because it does not
    // capture stdout itself.
    testing::internal::CaptureStdout();
    EXPECT_STREQ(project.EnumText(ENUM_SECTION, 12), "");
    const std::string line = WrittenBy([](Project_Script& p) { p.WriteU32(11235, 0, 1); });
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, "    set_u32(,0,0x1);\n");
    // The counter runs on across the tests of the process, so only the difference counts: one
    // error for the direct lookup of 12 and one for the key 11235 inside WriteU32.
    EXPECT_EQ(TheScreen().m_internalErrors, before + 2);
    EXPECT_NE(shown.find("Bad type/val encountered, ScriptHelperParser::LookupEnumStr()"), std::string::npos);
}

TEST(ProjectWriter, EscapedTextsReadBackUnchanged) {
    // Covers each escape alone and the risky mixes. In "ends in \" the last backslash would
    // swallow the closing quote if it were not doubled, and the empty text must still come back as
    // an argument.
    const std::vector<std::string> texts = {
        "plain", "say \"hi\"", "C:\\dir\\file.c", "\\\"", "tab\tline\ncr\r", "ends in \\", "",
    };
    TempFolder folder;
    const std::string path = folder.Path("esc.prj");
    {
        Project_Script project;
        ASSERT_EQ(project.OpenForWrite(Name(path), false), 0);
        for (size_t n = 0; n < texts.size(); ++n) {
            project.WriteString(project_file::SEARCH_LIST, static_cast<int32_t>(n), texts[n].c_str());
        }
        ASSERT_EQ(project.Close(), 0);
    }
    const std::string written = ReadFile(path);
    // Looks at the raw file as well, because a round trip alone does not show which escapes the
    // file really holds.
    EXPECT_NE(written.find("\"say \\\"hi\\\"\""), std::string::npos);
    EXPECT_NE(written.find("\"C:\\\\dir\\\\file.c\""), std::string::npos);

    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    for (size_t n = 0; n < texts.size(); ++n) {
        ASSERT_EQ(project.NextCommand(), 0);
        ASSERT_EQ(project.GetCommandId(), CMD_SET_STRING);
        // The index was written as the position in texts, so this also shows that the commands
        // come back in order with none lost or doubled.
        EXPECT_EQ(project.GetUnsignedArg(1), n);
        EXPECT_EQ(std::string(project.GetStringArg(2)), texts[n]) << n;
    }
    // One more step past the last text must report the end of the project.
    EXPECT_EQ(project.NextCommand(), 1);
}

// The limit is 518 characters counted after escaping, so a quote or a backslash costs two. The cut
// may fall between characters but not inside an escape pair, as half a pair would leave a lone
// backslash in front of the closing quote.
TEST(ProjectWriter, LongTextsAreCutBeforeAnEscape) {
    // Fillers that end two, one and zero characters before the limit, so the next character
    // decides each case.
    const std::string a516(516, 'a');
    const std::string a517(517, 'a');
    const std::string a518(518, 'a');
    struct Case {
        std::string text;
        std::string readBack;
    };
    // Each text is followed by what must remain of it. After 517 letters an escaped quote would
    // end at 519, so it is dropped and 517 letters stay. After 516 letters an escaped backslash
    // ends at exactly 518 and is kept. In the last case 300 quotes would need 600 characters, and
    // 518 / 2 = 259 of them fit.
    const std::vector<Case> cases = {
        {a518, a518},                                   // exactly the limit
        {std::string(600, 'a'), a518},                  // plain text cut at the limit
        {a517 + "\"tail", a517},                        // the escape would pass the limit: cut before it
        {a517 + "\\tail", a517},                        // the same for a backslash
        {a516 + "\\tail", a516 + "\\"},                 // an escape that just fits is kept whole
        {a516 + "bc\"", a516 + "bc"},                   // the limit reached, the escape dropped
        {std::string(300, '"'), std::string(259, '"')}, // escapes only: 259 pairs fit in 518
    };
    TempFolder folder;
    const std::string path = folder.Path("long.prj");
    {
        Project_Script project;
        ASSERT_EQ(project.OpenForWrite(Name(path), false), 0);
        for (const Case& c : cases) {
            project.WriteString(project_file::SEARCH_LIST, 0, c.text.c_str());
            // The same text goes in as both the file and the text argument, to show that the limit
            // applies to each string argument and not just to those of set_string.
            project.WriteSrcBkpntB(4, "T", c.text.c_str(), c.text.c_str(), 0, 0, 0);
        }
        ASSERT_EQ(project.Close(), 0);
    }
    Project_Script project;
    // With a lone backslash before a closing quote the file would not parse.
    ASSERT_EQ(OpenQuietly(project, path), 0);
    for (size_t n = 0; n < cases.size(); ++n) {
        // The reader takes the commands in pairs, in the order in which the loop above wrote them
        // for each case.
        ASSERT_EQ(project.NextCommand(), 0);
        ASSERT_EQ(project.GetCommandId(), CMD_SET_STRING);
        EXPECT_EQ(std::string(project.GetStringArg(2)), cases[n].readBack) << n;
        ASSERT_EQ(project.NextCommand(), 0);
        ASSERT_EQ(project.GetCommandId(), CMD_SET_SRC_BKPNT_B);
        EXPECT_EQ(std::string(project.GetStringArg(2)), cases[n].readBack) << n;
        EXPECT_EQ(std::string(project.GetStringArg(3)), cases[n].readBack) << n;
    }
}

// ---- Reader ---------------------------------------------------------------------------------------

TEST(ProjectReader, MissingFileParsesNothing) {
    TempFolder folder;
    const std::string good = folder.Write("good.prj", "start_object_settings(MCU,0x0);\n");
    Project_Script project;
    // The first open must succeed, so that there really are commands which the failed open has to
    // drop.
    ASSERT_EQ(OpenQuietly(project, good), 0);

    // A second open of a missing file must not leave the first project's commands behind.
    EXPECT_EQ(OpenQuietly(project, folder.Path("missing.prj")), 1);
    EXPECT_EQ(project.NextCommand(), 1);
    // After a failed open there is no current command, which the id shows as CMD_NONE rather than
    // the last id seen.
    EXPECT_EQ(project.GetCommandId(), CMD_NONE);
    int32_t major, minor, build;
    EXPECT_EQ(project.GetFileVersion(major, minor, build), 1);
    // The open fails before a report is created, so a mistyped project name leaves no stray file.
    EXPECT_FALSE(folder.Exists("missing.Report"));
}

TEST(ProjectReader, ReportNameDefaultsToTheProjectsWithReport) {
    TempFolder folder;
    const std::string path = folder.Write("proj.prj", "start_object_settings(MCU,0x0);\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    // The default name swaps the extension instead of adding to it: proj.prj gives proj.Report.
    EXPECT_TRUE(folder.Exists("proj.Report"));

    // Captures by hand because OpenQuietly passes an empty report name, and this open needs a
    // given one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(project.OpenForRead(Name(path), Name(folder.Path("given.txt"))), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(folder.Exists("given.txt"));
    EXPECT_NE(ReadFile(folder.Path("given.txt")).find("start_object_settings"), std::string::npos);
}

TEST(ProjectReader, VersionLineIsReadAndNotHandedOut) {
    TempFolder folder;
    // Uses CR LF line ends and a minor number with a leading zero, so the reader has to cope with
    // both: 07 must come back as 7 and 0x42 as hex.
    const std::string path = folder.Write("v.prj", "project_file_version(4, 07, 0x42);\r\n"
                                                   "start_object_settings(MCU,0x0);\r\n"
                                                   "end_object_settings(MCU,0x0);\r\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    int32_t major = 0, minor = 0, build = 0;
    EXPECT_EQ(project.GetFileVersion(major, minor, build), 0);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(build, 0x42);
    // The version is available through GetFileVersion alone; a restoring loop built on NextCommand
    // starts directly with the first section.
    EXPECT_EQ(RemainingIds(project),
              (std::vector<int32_t>{CMD_START_OBJECT_SETTINGS, CMD_END_OBJECT_SETTINGS}));
}

TEST(ProjectReader, WithoutVersionLineTheFirstCommandIsStillSeen) {
    TempFolder folder;
    const std::string path = folder.Write("old.prj", "    set_u32(ACTIVE_TARGET,0,0x2);\n"
                                                     "start_object_settings(MCU,0x0);\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    // Starts from 9 to show that GetFileVersion sets the number to 0 when there is no version
    // line, rather than leaving the caller's value.
    int32_t major = 9, minor = 9, build = 9;
    EXPECT_EQ(project.GetFileVersion(major, minor, build), 1);
    EXPECT_EQ(major, 0);
    // Comes after GetFileVersion on purpose: looking for the version must not use up a first
    // command that turns out to be something else.
    ASSERT_EQ(project.NextCommand(), 0);
    EXPECT_EQ(project.GetCommandId(), CMD_SET_U32);
    EXPECT_EQ(project.GetIntArg(0), project_file::ACTIVE_TARGET);
    EXPECT_EQ(project.GetUnsignedArg(2), 2u);
    EXPECT_EQ(RemainingIds(project), (std::vector<int32_t>{CMD_START_OBJECT_SETTINGS}));

    // A project of one command that is not the version line.
    const std::string one = folder.Write("one.prj", "end_object_settings(IDE,0x0);\n");
    ASSERT_EQ(OpenQuietly(project, one), 0);
    EXPECT_EQ(RemainingIds(project), (std::vector<int32_t>{CMD_END_OBJECT_SETTINGS}));
}

TEST(ProjectReader, SyntaxErrorsKeepTheParsedCommands) {
    TempFolder folder;
    // Only the third line is wrong, by a key that is in no table. Valid lines stand on both sides
    // of it, to show that the parse goes on after an error.
    const std::string path = folder.Write("bad.prj", "project_file_version(4, 82, 0x42);\n"
                                                     "start_object_settings(MCU,0x0);\n"
                                                     "set_u32(NOT_A_KEY,0,0x1);\n"
                                                     "set_u32(ACTIVE_TARGET,0,0x1);\n"
                                                     "end_object_settings(MCU,0x0);\n");
    Project_Script project;
    // A return of 1 does not mean that nothing was read. Here the three good commands remain
    // available, unlike after a missing file, where the return is also 1 but there are none.
    EXPECT_EQ(OpenQuietly(project, path), 1);
    EXPECT_EQ(RemainingIds(project),
              (std::vector<int32_t>{CMD_START_OBJECT_SETTINGS, CMD_SET_U32, CMD_END_OBJECT_SETTINGS}));
    // The report names the rejected key, which is how a user finds the line that was dropped.
    EXPECT_NE(ReadFile(folder.Path("bad.Report")).find("NOT_A_KEY"), std::string::npos);
}

TEST(ProjectReader, FloatAndBackup) {
    TempFolder folder;
    // The three commands have the same id, so the index argument 0, 1 or 2 tells which one the
    // reader stands on.
    const std::string path = folder.Write("b.prj", "set_u32(ACTIVE_TARGET,0,0x1);\n"
                                                   "set_u32(ACTIVE_TARGET,1,0x2);\n"
                                                   "set_u32(ACTIVE_TARGET,2,0x3);\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    ASSERT_EQ(project.NextCommand(), 0);
    ASSERT_EQ(project.NextCommand(), 0);
    EXPECT_EQ(project.GetUnsignedArg(1), 1u);
    // Goes back by exactly one command and makes it the current one: from index 1 to index 0. The
    // next NextCommand then returns index 1 again, not index 2.
    project.Backup();
    EXPECT_EQ(project.GetUnsignedArg(1), 0u);
    ASSERT_EQ(project.NextCommand(), 0);
    EXPECT_EQ(project.GetUnsignedArg(1), 1u);
}

// ---- Settings section -----------------------------------------------------------------------------

TEST_F(Settings_Kept, SaveWritesTheSavedFlagsInIdOrderAndTheBuildDefine) {
    // One flag away from its default, so that the current value and not the default is written.
    TheSettings().SetIs(ALERT_ON_ZERO_DIVIDE, 1 - TheSettings().IsDefault(ALERT_ON_ZERO_DIVIDE));
    // The quotes in the define force it through the same escaping as other texts.
    TheSettings().StoreBuildDefine("BOARD=\"rev b\"", 1);

    std::string expected = "\nstart_object_settings(SETTINGS,0x0);\n";
    std::string flagLines;
    int32_t saved = 0;
    // Builds the flag lines from the table itself, in table order and without the rows marked as
    // not saved. The decimal text after "0x" is right because a flag is 0 or 1.
    for (const Settings_Is_Row& row : g_settings_is_table) {
        if (row.notSaved == 0) {
            ++saved;
            flagLines += "    set_u32(" + std::string(row.name) + ",0,0x" +
                         std::to_string(TheSettings().is(row.id)) + ");\n";
        }
    }
    // The loop follows the table whatever it says, so this fixed count is what notices a row being
    // added or changing its notSaved mark. Such a change to the table needs this number updated.
    EXPECT_EQ(saved, 130); // the flag table's 143 less its 13 not-saved rows
    expected += flagLines;
    expected += "    set_string(REG_VREX_BUILD_DEFINE,0,\"BOARD=\\\"rev b\\\"\");\n";
    expected += "end_object_settings(SETTINGS,0x0);\n\n";

    const int32_t internalErrors = TheScreen().m_internalErrors;
    EXPECT_EQ(WrittenBy([](Project_Script& p) { EXPECT_EQ(TheSettings().SaveSettings(p), 0); }), expected);
    // An unknown key would be written with an empty name and counted as an internal error, so an
    // unchanged count confirms that each saved flag has its name in the section table.
    EXPECT_EQ(TheScreen().m_internalErrors, internalErrors);

    // Without a define its line is left out altogether, not written as an empty string. The flags
    // have not changed, so flagLines can be used again.
    TheSettings().ClearBuildDefine();
    EXPECT_EQ(WrittenBy([](Project_Script& p) { TheSettings().SaveSettings(p); }),
              "\nstart_object_settings(SETTINGS,0x0);\n" + flagLines +
                  "end_object_settings(SETTINGS,0x0);\n\n");
}

TEST_F(Settings_Kept, RestoreReadsItsSectionOnly) {
    Settings& s = TheSettings();
    // The first three flags start as the opposite of what the file sets, so a restore that did
    // nothing would show. The fourth is off while the file turns it on after the section's end, so
    // it must stay off.
    s.SetIs(ALERT_ON_ZERO_DIVIDE, 0);
    s.SetIs(RE_WRITE_CODE_ON_RESET, 1);
    s.SetIs(CONTINUOUS_VERIFY_ON, 0);
    s.SetIs(ALERT_ON_BAD_U16_SCRIPT, 0);
    // The SETTINGS section is mixed with lines that must have no effect: the keys ACTIVE_TARGET
    // and SEARCH_LIST, which are not settings, and an end of TIME, which must not end this
    // section. Reading stops at the end that names SETTINGS.
    const std::string path = m_folder.Write("s.prj", "project_file_version(4, 82, 0x42);\n"
                                                     "start_object_settings(MCU,0x0);\n"
                                                     "start_object_settings(SETTINGS,0x0);\n"
                                                     "    set_u32(ALERT_ON_ZERO_DIVIDE,0,0x2);\n"
                                                     "    set_u32(RE_WRITE_CODE_ON_RESET,0,0x0);\n"
                                                     "    set_u32(ACTIVE_TARGET,0,0x1);\n"
                                                     "    set_string(REG_VREX_BUILD_DEFINE,0,\"ONE\");\n"
                                                     "    set_string(SEARCH_LIST,0,\"not a define\");\n"
                                                     "    set_string(REG_VREX_BUILD_DEFINE,0,\"TWO\");\n"
                                                     "    set_u32(CONTINUOUS_VERIFY_ON,0,0x1);\n"
                                                     "end_object_settings(TIME,0x0);\n"
                                                     "end_object_settings(SETTINGS,0x0);\n"
                                                     "    set_u32(ALERT_ON_BAD_U16_SCRIPT,0,0x1);\n"
                                                     "end_object_settings(MCU,0x0);\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    // RestoreSettings expects the reader to stand on the section's start command already, so the
    // caller has to step onto it first.
    ASSERT_EQ(project.NextCommand(), 0); // MCU
    ASSERT_EQ(project.NextCommand(), 0); // SETTINGS

    const int32_t warnings = TheScreen().m_warnings;
    const int32_t internalErrors = TheScreen().m_internalErrors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.RestoreSettings(project), 0);
    const std::string shown = testing::internal::GetCapturedStdout();

    EXPECT_EQ(s.is(ALERT_ON_ZERO_DIVIDE), 1); // 2 is on
    EXPECT_EQ(s.is(RE_WRITE_CODE_ON_RESET), 0);
    EXPECT_EQ(s.is(CONTINUOUS_VERIFY_ON), 1);
    EXPECT_EQ(s.is(ALERT_ON_BAD_U16_SCRIPT), 0); // after the section's end
    // The foreign keys are passed over quietly: they count neither as internal errors nor, with
    // the next check, as warnings.
    EXPECT_EQ(TheScreen().m_internalErrors, internalErrors);
    // The single warning comes from CONTINUOUS_VERIFY_ON being restored as on.
    EXPECT_EQ(TheScreen().m_warnings, warnings + 1);
    const std::string warning = "CONTINUOUS_VERIFY_ON  >>  Used for pin transition verification";
    ASSERT_NE(shown.find(warning), std::string::npos);
    // Searches again from one character past the first hit, so the message must have been shown
    // exactly once.
    EXPECT_EQ(shown.find(warning, shown.find(warning) + 1), std::string::npos);
    EXPECT_NE(shown.find("Orvanta apologizes for this inconvenience"), std::string::npos);

    // The reader stands on the section's end: the next command is the one after it.
    ASSERT_EQ(project.NextCommand(), 0);
    EXPECT_EQ(project.GetCommandId(), CMD_SET_U32);
    // Flag ids and section keys come from one table, so the first argument of set_u32 can be
    // compared directly with a flag's id.
    EXPECT_EQ(project.GetIntArg(0), static_cast<int32_t>(ALERT_ON_BAD_U16_SCRIPT));

    // Both defines are kept; the first is the one used, with a warning.
    char define[64] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.GetBuildDefine(define, sizeof define), 0);
    const std::string multiple = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(define, "ONE");
    EXPECT_NE(multiple.find("Multiple build defines"), std::string::npos);
    // Counted from before the restore: one warning for the flag and one for the second define.
    EXPECT_EQ(TheScreen().m_warnings, warnings + 2);

    // No further SETTINGS end: the file ends first.
    EXPECT_EQ(s.RestoreSettings(project), 1);
}

TEST_F(Settings_Kept, RestoreWithoutTheValueWarnsNothing) {
    // The flag is on beforehand and the file turns it off. The warning must follow the value read
    // from the file, not the one that was set before.
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 1);
    const std::string path = m_folder.Write("c.prj", "start_object_settings(SETTINGS,0x0);\n"
                                                     "set_u32(CONTINUOUS_VERIFY_ON,0,0x0);\n"
                                                     "end_object_settings(SETTINGS,0x0);\n");
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path), 0);
    ASSERT_EQ(project.NextCommand(), 0);
    const int32_t warnings = TheScreen().m_warnings;
    EXPECT_EQ(TheSettings().RestoreSettings(project), 0);
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 0);
    EXPECT_EQ(TheScreen().m_warnings, warnings);
}

// ---- A whole project ------------------------------------------------------------------------------

TEST_F(Settings_Kept, ProjectWrittenReadAndWrittenAgainIsTheSame) {
    TheSettings().StoreBuildDefine("REV=2", 1);
    const std::string first = m_folder.Path("first.prj");
    {
        Project_Script p;
        ASSERT_EQ(p.OpenForWrite(Name(first), true), 0);
        // Uses every command that Echo knows, with sections nested in each other and even in one
        // of the same name. The values are chosen to be awkward: a word with its top bit set, a
        // negative number, a text ending in a backslash and a null text.
        p.StartSection(project_file::MCU, 0);
        TheSettings().SaveSettings(p);
        p.StartSection(project_file::TIME, 0);
        p.WriteTimeDisplay(2, 1, 6, 0);
        p.WriteU32(project_file::GOTO_OPTION, 0, 1);
        p.EndSection(project_file::TIME, 0);
        p.StartSection(project_file::COMPLEX_BKPNTS, 0);
        p.StartSection(project_file::COMPLEX_BKPNTS, 0);
        p.WriteBkpntConditional(6, 5, 0, 1, 2, 0x80000001u, 0xFFFCu, -1, 0, 0, 0);
        p.EndSection(project_file::COMPLEX_BKPNTS, 0);
        p.EndSection(project_file::COMPLEX_BKPNTS, 0);
        p.WriteString(project_file::SEARCH_LIST, 0, "..\\src \"main\"");
        p.WriteString(project_file::SEARCH_LIST, 1, "C:\\lib\\");
        p.StartSection(project_file::TOP_TARGET, 1);
        p.WriteString(0x284, 0, "start.Script");
        p.WriteU96(0x2E6, 0, 0, 0x12345678u, 0x9ABCDEF0u);
        p.StartSection(project_file::TOP_MEMORY, 0);
        p.WriteU32(project_file::ADDRESS, 3, 0xC3FC0000u);
        p.EndSection(project_file::TOP_MEMORY, 0);
        // The number given here is 0 although the section was started with 1. The two lines are
        // written independently, and both must come through the round trip as they stand.
        p.EndSection(project_file::TOP_TARGET, 0);
        p.WriteU32(project_file::ACTIVE_TARGET, 0, 1);
        p.StartSection(project_file::BKPNT_MGR, 0);
        p.WriteSrcBkpnt(5, "isr.Script", "wait_time(1);", 0, 3, 12);
        p.WriteSrcBkpntB(4, "Karvo", "pwm.c", "x = \"\\\";", 2, 0, 88);
        // The null text is written as an empty string and read back as one, so the second writing
        // gives the same line.
        p.WriteSrcBkpntB(5, "Karvo", "pwm.c", nullptr, 1, 0, 89);
        p.EndSection(project_file::BKPNT_MGR, 0);
        p.EndSection(project_file::MCU, 0);
        ASSERT_EQ(p.Close(), 0);
    }

    const std::string second = m_folder.Path("second.prj");
    Project_Script in;
    ASSERT_EQ(OpenQuietly(in, first), 0);
    int32_t major, minor, build;
    EXPECT_EQ(in.GetFileVersion(major, minor, build), 0);
    Project_Script out;
    // The second file gets its version line from its own open, since the loop below is not given
    // the first file's line.
    ASSERT_EQ(out.OpenForWrite(Name(second), true), 0);
    int32_t commands = 0;
    while (in.NextCommand() == 0) {
        EXPECT_NE(in.GetCommandId(), CMD_PROJECT_FILE_VERSION);
        Echo(in, out);
        ++commands;
    }
    ASSERT_EQ(out.Close(), 0);
    // The saved flags alone make 130 commands, so the loop must have gone on beyond the settings
    // section.
    EXPECT_GT(commands, 130);
    // Compares the whole text, so a change of spacing, digit case or escaping on the second pass
    // would fail as well as a changed value.
    EXPECT_EQ(ReadFile(second), ReadFile(first));
}

// ---- The save that replaces the old project -------------------------------------------------------

TEST(ProjectSave, OldProjectSurvivesAnAbandonedSave) {
    TempFolder folder;
    // The old content need not be a valid project: it is not parsed here, only compared byte for
    // byte.
    const std::string path = folder.Write("keep.prj", "old project\n");
    {
        Project_Script p;
        ASSERT_EQ(p.OpenForWrite(Name(path), true), 0);
        p.StartSection(project_file::MCU, 0);
        // Destroyed without Close, as when a save is cut short.
    }
    EXPECT_EQ(ReadFile(path), "old project\n");
    // Counts the entries of the folder. Just the project itself may remain, so the abandoned save
    // must have removed its temporary file too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Folder()),
                            std::filesystem::directory_iterator()),
              1);

    // A second open drops the first, unfinished write the same way.
    Project_Script p;
    ASSERT_EQ(p.OpenForWrite(Name(path), false), 0);
    p.WriteU32(project_file::ACTIVE_TARGET, 0, 1);
    ASSERT_EQ(p.OpenForWrite(Name(path), false), 0);
    p.WriteU32(project_file::ACTIVE_TARGET, 0, 2);
    // Even with lines pending, the old project stays readable at its path until Close.
    EXPECT_EQ(ReadFile(path), "old project\n");
    ASSERT_EQ(p.Close(), 0);
    // The value 0x1 from the first open is gone, which shows that the second open started afresh
    // instead of continuing.
    EXPECT_EQ(ReadFile(path), "    set_u32(ACTIVE_TARGET,0,0x2);\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Folder()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ProjectSave, FailedWriteLeavesTheOldProject) {
    TempFolder folder;
    const std::string path = folder.Write("full.prj", "old project\n");
    // Short enough not to be cut at 518 characters. Twenty of these make over 10000 bytes, far
    // past the limit of 2048 set below, even if the writes are buffered for a while.
    const std::string long_text(500, 'x');

    // The file-size limit makes the writes fail as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that is the case to be tested.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t closed = -1;
    {
        Project_Script p;
        // The result is kept and checked after the writes instead of asserted, because an ASSERT
        // would leave the test with the small limit and the ignored signal still in force.
        const int32_t opened = p.OpenForWrite(Name(path), true);
        for (int32_t n = 0; opened == 0 && n < 20; ++n) {
            p.WriteString(project_file::SEARCH_LIST, n, long_text.c_str());
        }
        // The line writers report nothing, so Close is where a failed write becomes known: it
        // returns 1 and must leave the old project in place.
        closed = p.Close();
        EXPECT_EQ(opened, 0);
    }
    // Limit and handler belong to the whole process, so they are put back before the checks; later
    // tests and any output going to a file would otherwise run into them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ReadFile(path), "old project\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Folder()),
                            std::filesystem::directory_iterator()),
              1);
}

// The save's temporary file is its own: a user's file or a link of the old fixed name is left alone,
// and two saves at once do not share one file.
TEST(ProjectSave, TemporaryFileIsItsOwn) {
    TempFolder folder;
    const std::string path = folder.Write("p.prj", "old project\n");
    folder.Write("p.prj.tmp", "the user's notes\n");
    const std::string victim = folder.Write("victim.txt", "elsewhere\n");
    const std::string linked = folder.Write("q.prj", "old q\n");
    // If the save wrote to q.prj.tmp it would follow the link and overwrite victim.txt, so the
    // victim's content reveals any use of that name.
    std::filesystem::create_symlink(victim, linked + ".tmp");

    Project_Script first;
    Project_Script second;
    Project_Script third;
    // The first two saves go to the same project and are open at the same time, so a shared
    // temporary file would mix or lose their lines.
    ASSERT_EQ(first.OpenForWrite(Name(path), false), 0);
    ASSERT_EQ(second.OpenForWrite(Name(path), false), 0);
    ASSERT_EQ(third.OpenForWrite(Name(linked), false), 0);
    first.WriteU32(project_file::ACTIVE_TARGET, 0, 1);
    second.WriteU32(project_file::ACTIVE_TARGET, 0, 2);
    third.WriteU32(project_file::ACTIVE_TARGET, 0, 3);
    // Closed in the opposite order of opening. Each Close replaces the project as a whole, so the
    // one closed last wins: the path ends up with 0x1 from first, not 0x2 from second.
    ASSERT_EQ(second.Close(), 0);
    ASSERT_EQ(first.Close(), 0);
    ASSERT_EQ(third.Close(), 0);

    EXPECT_EQ(ReadFile(path), "    set_u32(ACTIVE_TARGET,0,0x1);\n");
    EXPECT_EQ(ReadFile(linked), "    set_u32(ACTIVE_TARGET,0,0x3);\n");
    EXPECT_EQ(ReadFile(folder.Path("p.prj.tmp")), "the user's notes\n");
    EXPECT_EQ(ReadFile(victim), "elsewhere\n");
    EXPECT_TRUE(std::filesystem::is_symlink(linked + ".tmp"));
    // The five entries are the two projects, the user's p.prj.tmp, victim.txt and the link, so the
    // three saves have left nothing of their own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Folder()),
                            std::filesystem::directory_iterator()),
              5);
}

TEST(ProjectSave, FilesThatCannotBeWritten) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Path("adir"));
    // Three ways to fail: a folder that does not exist, a path that is itself a folder, and an
    // empty name.
    const std::vector<std::string> paths = {folder.Path("no/such/folder/p.prj"), folder.Path("adir"), ""};
    for (const std::string& path : paths) {
        Project_Script p;
        EXPECT_EQ(p.OpenForWrite(Name(path), true), 1) << path;
        // After a failed open the object behaves as if it had not been opened: a write does
        // nothing and Close returns 0. A caller must therefore check OpenForWrite, as Close will
        // not report this failure.
        EXPECT_FALSE(p.IsOpenForWrite());
        p.WriteU32(project_file::ACTIVE_TARGET, 0, 1);
        EXPECT_EQ(p.Close(), 0);
    }
    // The failed save must not have replaced the folder with a file.
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("adir")));
}

// ---- Startup scripts ------------------------------------------------------------------------------

namespace {

// Records each command handed over: its name and its first text argument, if any.
class Recording_Target final : public Script_Command_Target {
public:
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override {
        std::string text = parser.GetCommandName();
        // The id can be had in two ways, as the parameter and from the parser. A mismatch is added
        // to the recorded text, so the comparison of the command lists fails with the reason
        // visible.
        if (commandId != parser.GetCommandId()) {
            text += " (id mismatch)";
        }
        // The command id is the index into the command table. The row is consulted first because
        // the first argument may be read as text only where the table says it is a string.
        const Script_Command_Row& row = g_scriptCommandTable[commandId];
        if (row.args[0] == ARG_STRING) {
            text += std::string(" ") + parser.GetStringArg(0);
        }
        commands.push_back(text);
        return 0;
    }
    std::vector<std::string> commands;
};

class Startup : public testing::Test {
protected:
    // Each test runs with IDE_USE_GNU_CPP off, whatever its current value, and TearDown puts that
    // value back. TheSettings is shared by the whole process, so the change would otherwise reach
    // other tests.
    void SetUp() override {
        m_savedCpp = TheSettings().is(IDE_USE_GNU_CPP);
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    }
    void TearDown() override { TheSettings().SetIs(IDE_USE_GNU_CPP, m_savedCpp); }

    // Runs one script against m_target and returns the result, with everything printed meanwhile
    // in shown. The previous content of shown is replaced, but the commands in m_target add up
    // over several runs in one test.
    int32_t Run(const std::string& path, std::string& shown) {
        testing::internal::CaptureStdout();
        const int32_t result =
            Project_Script::RunStartupScript(m_target, "Karvo", script_kind::ETPU_SIM, Name(path));
        shown = testing::internal::GetCapturedStdout();
        return result;
    }

    TempFolder m_folder;
    Recording_Target m_target;
    int32_t m_savedCpp = 0;
};

} // namespace

TEST_F(Startup, CommandsRunInOrderAndTimedOnesAreSkipped) {
    // Commands that run and commands that are refused alternate, so the recorded list shows both
    // that the order is kept and that a refused command does not stop the script.
    const std::string path = m_folder.Write("boot.Script", "print(\"one\");\n"
                                                           "wait_time(10.0);\n"
                                                           "write_val(\"x\", \"2\");\n"
                                                           "load_executable(\"a.elf\");\n"
                                                           "print(\"two\");\n");
    const int32_t warnings = TheScreen().m_warnings;
    std::string shown;
    EXPECT_EQ(Run(path, shown), 0);
    // The recorder notes just the first text argument, so write_val appears with "x" and without
    // its value "2".
    EXPECT_EQ(m_target.commands, (std::vector<std::string>{"print one", "write_val x", "print two"}));
    // One warning for wait_time and one for load_executable. Neither affects the result, which is
    // still 0.
    EXPECT_EQ(TheScreen().m_warnings, warnings + 2);

    const std::string waitText = "The following command is not supported within a startup script:\n"
                                 "   wait_time(...)\n";
    const size_t wait = shown.find(waitText);
    // Asserted because the search below starts at wait + 1; with npos that sum wraps to 0 and the
    // check would say nothing about a repeat.
    ASSERT_NE(wait, std::string::npos) << shown;
    EXPECT_EQ(shown.find(waitText, wait + 1), std::string::npos);
    EXPECT_NE(shown.find("TARGET: Karvo\nFILE:   " + path + "\nLINE:   2\nSCRIPT: wait_time(...)"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("   load_executable(...)\n"), std::string::npos);
    EXPECT_TRUE(m_folder.Exists("boot.Report"));
}

TEST_F(Startup, ParseFailureRunsNothing) {
    // The first line is valid and still must not run: a startup script is parsed as a whole before
    // its first command is handed over. This is stricter than opening a project, where the
    // commands that parsed can still be read.
    const std::string bad = m_folder.Write("bad.Script", "print(\"one\");\nno_such_command();\n");
    std::string shown;
    EXPECT_EQ(Run(bad, shown), 1);
    EXPECT_EQ(Run(m_folder.Path("missing.Script"), shown), 1);
    // Both runs share m_target, so the empty list covers the script with the error and the missing
    // one.
    EXPECT_TRUE(m_target.commands.empty());
}
