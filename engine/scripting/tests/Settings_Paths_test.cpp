/*
 * Checks how a Settings object converts file names between relative and full form, hands out the
 * scripts and defines given on the command line, and looks up help topics. The path calls rewrite
 * the File_Name passed to them and report 0 for success or 1 for failure, so the tests look at
 * both the result and the text left behind. Relative names are resolved against the folder of the
 * project file or of the program file, which has to be set first. Script files are consumed by
 * taking them, while defines can be read repeatedly. Error, warning and quiet state sits in
 * TheScreen(), outside the Settings object.
 */
#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A project on this machine whose file names were written on another one.
constexpr const char* kProject = "/home/ann/work/engine/Engine.TelvoProject";
// Lies in a different tree from the project, so a call that resolved against the wrong base would
// give a visibly different path. The base is the folder /opt/vrex/bin/, not the file itself.
constexpr const char* kProgram = "/opt/vrex/bin/Vrex_CL";

// Copies the text into a std::string so that EXPECT_EQ compares characters, also against the const
// char* fields of the tables.
std::string Path(const File_Name& f) {
    return f.path();
}

// One conversion: the text put in, the expected return code and the text expected afterwards. In
// the rows with result 1, out equals in, because a failed call must leave the path alone.
struct Path_Case {
    const char* in;
    int32_t result;
    const char* out;
};

} // namespace

TEST(SettingsPathServices, ProjectFullPath) {
    Settings s;
    s.SetProjectFileName(kProject);
    const std::vector<Path_Case> cases = {
        {"scripts\\pwm_test.cmd", 0, "/home/ann/work/engine/scripts\\pwm_test.cmd"},
        {"..\\common\\Cpu.gxs", 0, "/home/ann/work/common\\Cpu.gxs"},
        {"..\\..\\Shared\\vectors\\crank.vec", 0, "/home/ann/Shared\\vectors\\crank.vec"},
        {".\\Engine.cmd", 0, "/home/ann/work/engine/Engine.cmd"},
        {"Engine.gxs", 0, "/home/ann/work/engine/Engine.gxs"},
        // Absolute paths stay as written, whichever machine wrote them.
        {"C:\\Projects\\Engine\\Engine.gxs", 0, "C:\\Projects\\Engine\\Engine.gxs"},
        {"/usr/share/vrex/Engine.gxs", 0, "/usr/share/vrex/Engine.gxs"},
        // More steps up than the project folder has: left as it is.
        {"..\\..\\..\\..\\..\\x.gxs", 0, "..\\..\\..\\..\\..\\x.gxs"},
    };
    for (const Path_Case& c : cases) {
        File_Name path;
        path.set(c.in);
        EXPECT_EQ(s.MakeFullPath(path), c.result) << c.in;
        EXPECT_EQ(Path(path), c.out) << c.in;
        // The first call has already rewritten path, so the input is set again before
        // ResolveProjectFile is held to the same result.
        path.set(c.in);
        EXPECT_EQ(s.ResolveProjectFile(path), c.result) << c.in;
        EXPECT_EQ(Path(path), c.out) << c.in;
    }
}

TEST(SettingsPathServices, ProjectRelativePath) {
    Settings s;
    s.SetProjectFileName(kProject);
    const std::vector<Path_Case> cases = {
        {"/home/ann/work/engine/scripts/pwm_test.cmd", 0, "scripts/pwm_test.cmd"},
        {"/home/ann/work/common/Cpu.gxs", 0, "..\\common/Cpu.gxs"},
        {"/home/ann/work/engine/Engine.gxs", 0, "Engine.gxs"},
        // Nothing in common: the path stays absolute.
        {"C:\\Projects\\Engine\\Engine.gxs", 0, "C:\\Projects\\Engine\\Engine.gxs"},
        // A path that is relative already cannot be made relative; that is a failure, not a success.
        {"scripts\\pwm_test.cmd", 1, "scripts\\pwm_test.cmd"},
        {"..\\common\\Cpu.gxs", 1, "..\\common\\Cpu.gxs"},
    };
    for (const Path_Case& c : cases) {
        File_Name path;
        path.set(c.in);
        EXPECT_EQ(s.MakeRelativePath(path), c.result) << c.in;
        EXPECT_EQ(Path(path), c.out) << c.in;
    }
    // What was made relative resolves back to the same file.
    File_Name path;
    path.set("/home/ann/work/common/Cpu.gxs");
    // An ASSERT, because resolving back proves nothing if the path was not made relative first.
    ASSERT_EQ(s.MakeRelativePath(path), 0);
    s.MakeFullPath(path);
    EXPECT_TRUE(File_Name::same_path(path.path(), "/home/ann/work/common/Cpu.gxs")) << path.path();

    // No project open: nothing to be relative to.
    Settings none;
    path.set("/home/ann/work/engine/Engine.gxs");
    // Without a project the two directions differ: making a path relative fails with 1, while
    // making it full succeeds with 0. The text stays as it was in both cases.
    EXPECT_EQ(none.MakeRelativePath(path), 1);
    EXPECT_EQ(Path(path), "/home/ann/work/engine/Engine.gxs");
    path.set("Engine.gxs");
    EXPECT_EQ(none.MakeFullPath(path), 0);
    EXPECT_EQ(Path(path), "Engine.gxs");
}

TEST(SettingsPathServices, ProgramRelativeTwins) {
    Settings s;
    s.SetProjectFileName(kProject);
    // The project name is set as well, to show that the program calls ignore it.
    s.SetProgramPath(kProgram);
    File_Name path;
    path.set("..\\share\\Sim.VrexBuild");
    EXPECT_EQ(s.MakeProgramFullPath(path), 0);
    EXPECT_EQ(Path(path), "/opt/vrex/share\\Sim.VrexBuild");
    path.set("Sim.VrexBuild");
    EXPECT_EQ(s.MakeProgramFullPath(path), 0);
    EXPECT_EQ(Path(path), "/opt/vrex/bin/Sim.VrexBuild");

    path.set("/opt/vrex/bin/Sim.VrexBuild");
    EXPECT_EQ(s.MakeProgramRelativePath(path), 0);
    EXPECT_EQ(Path(path), "Sim.VrexBuild");
    path.set("/home/ann/work/engine/Sim.VrexBuild");
    EXPECT_EQ(s.MakeProgramRelativePath(path), 0);
    EXPECT_EQ(Path(path), "..\\..\\..\\home/ann/work/engine/Sim.VrexBuild");
    path.set("Sim.VrexBuild");
    EXPECT_EQ(s.MakeProgramRelativePath(path), 1);

    // The build script name kept in the project is stored relative to the program and read back.
    File_Name script;
    // Nothing is stored yet, so the call fails and the name handed in is empty afterwards.
    EXPECT_EQ(s.GetBuildScriptName(script), 1);
    EXPECT_TRUE(script.is_empty());
    path.set("/opt/vrex/bin/Sim.VrexBuild");
    s.SetBuildScriptName(path);
    // The reader gets the full path again, so callers do not have to resolve the stored form
    // themselves.
    EXPECT_EQ(s.GetBuildScriptName(script), 0);
    EXPECT_EQ(Path(script), "/opt/vrex/bin/Sim.VrexBuild");
}

TEST(SettingsPathServices, ProjectSuffix) {
    Settings s;
    s.SetProjectFileName(kProject);
    // Given without a dot, and after the project name. It replaces TelvoProject, so
    // Engine.TelvoProject is reported as Engine.prj.
    s.SetProjectSuffix("prj");
    File_Name project;
    EXPECT_EQ(s.GetProjectFileName(project), 0);
    EXPECT_EQ(Path(project), "/home/ann/work/engine/Engine.prj");
}

TEST(SettingsPathServices, SettingxAccess) {
    Settings s;
    s.SetProjectFileName(kProject);
    s.SetProgramPath(kProgram);
    File_Name build;
    build.set("/opt/vrex/bin/Sim.VrexBuild");
    s.SetBuildScriptName(build);
    s.SetDefaultSettingsFile("/opt/vrex/bin/Default1024x768.Settings");
    struct Case {
        int32_t id;
        int32_t direction;
        int32_t result;
        const char* path; // what the request's path holds afterwards
    };
    // Direction 0 reads and fills in the path; direction 1 is accepted for a known id but leaves
    // the path alone. The ids 671 and 676 sit just outside the known range 672 to 675 and are
    // refused in either direction tried.
    const std::vector<Case> cases = {
        {672, 0, 0, kProject},
        {673, 0, 0, kProgram},
        {674, 0, 0, "/opt/vrex/bin/Sim.VrexBuild"},
        {675, 0, 0, "/opt/vrex/bin/Default1024x768.Settings"},
        {672, 1, 0, "untouched"},
        {675, 1, 0, "untouched"},
        {671, 0, 1, "untouched"},
        {676, 0, 1, "untouched"},
        {676, 1, 1, "untouched"},
        {1, 0, 1, "untouched"},
        {9, 1, 1, "untouched"},
        {-1, 0, 1, "untouched"},
    };
    for (const Case& c : cases) {
        File_Name path;
        path.set("untouched");
        uint8_t valid = 0;
        EXPECT_EQ(s.SettingxAccess(c.id, c.direction, valid, path), c.result) << c.id;
        // The flag is set for refused ids too, so only the return value tells whether an id is
        // known.
        EXPECT_EQ(valid, 1) << c.id;
        EXPECT_EQ(Path(path), c.path) << c.id;
    }
    // A write changes nothing.
    File_Name path;
    path.set("/elsewhere/Other.TelvoProject");
    uint8_t valid = 0;
    s.SettingxAccess(672, 1, valid, path);
    File_Name project;
    s.GetProjectFileName(project);
    EXPECT_EQ(Path(project), kProject);
}

TEST(SettingsCommandLine, SingleScriptFile) {
    Settings s;
    s.SetProjectFileName(kProject);
    File_Name out;
    // Old text is put in so that the empty name after the failed take shows that the call clears
    // it.
    out.set("stale");
    EXPECT_FALSE(s.HasCommandLineScripts());
    EXPECT_EQ(s.TakeScriptFile(out), 1);
    EXPECT_TRUE(out.is_empty());

    s.SetScriptFile("first.cmd");
    s.SetScriptFile("tests\\second.cmd"); // a later one replaces an earlier one
    EXPECT_TRUE(s.HasCommandLineScripts());
    EXPECT_EQ(s.TakeScriptFile(out), 0);
    EXPECT_EQ(Path(out), "/home/ann/work/engine/tests\\second.cmd");
    // Taking the file uses it up, so a second take fails until another SetScriptFile.
    EXPECT_FALSE(s.HasCommandLineScripts());
    EXPECT_EQ(s.TakeScriptFile(out), 1);

    // The no-script marker is handed out as it stands, not as a file "-" in the project folder.
    s.SetScriptFile("-");
    EXPECT_EQ(s.TakeScriptFile(out), 0);
    EXPECT_EQ(Path(out), "-");

    // At most 1022 characters are kept.
    std::string longName(1500, 'a');
    // With no project there is no folder to put in front, so the result can be compared with
    // exactly 1022 characters; the other 478 of the 1500 are dropped.
    Settings noProject;
    noProject.SetScriptFile(longName.c_str());
    EXPECT_EQ(noProject.TakeScriptFile(out), 0);
    EXPECT_EQ(Path(out), std::string(1022, 'a'));
}

TEST(SettingsCommandLine, TargetScriptFiles) {
    Settings s;
    s.SetProjectFileName(kProject);
    // Target names match without regard to case, both when a file is added and when it is taken:
    // KARVO collides with Karvo, and karvo finds it.
    EXPECT_EQ(s.AddTargetScriptFile("Karvo", "karvo.cmd"), 0);
    EXPECT_EQ(s.AddTargetScriptFile("KARVO", "other.cmd"), 1); // the first file for a target wins
    EXPECT_EQ(s.AddTargetScriptFile("Crank", "-"), 0);
    EXPECT_EQ(s.AddTargetScriptFile("Cam", "..\\cam\\cam.cmd"), 0);
    EXPECT_TRUE(s.HasCommandLineScripts());

    File_Name out;
    // An unknown target and a null target both give 1, and the stored entries stay available for
    // the takes that follow.
    EXPECT_EQ(s.TakeTargetScriptFile("Nobody", out), 1);
    EXPECT_TRUE(out.is_empty());
    EXPECT_EQ(s.TakeTargetScriptFile(nullptr, out), 1);
    EXPECT_EQ(s.TakeTargetScriptFile("karvo", out), 0);
    EXPECT_EQ(Path(out), "/home/ann/work/engine/karvo.cmd");
    EXPECT_EQ(s.TakeTargetScriptFile("Karvo", out), 1); // taken once
    EXPECT_EQ(s.TakeTargetScriptFile("Crank", out), 0);
    EXPECT_EQ(Path(out), "-");
    EXPECT_EQ(s.TakeTargetScriptFile("Cam", out), 0);
    EXPECT_EQ(Path(out), "/home/ann/work/cam\\cam.cmd");
    // The three accepted entries are gone, and the refused other.cmd has left nothing behind.
    EXPECT_FALSE(s.HasCommandLineScripts());

    s.AddTargetScriptFile("Karvo", "karvo.cmd");
    s.SetScriptFile("single.cmd");
    // One call drops both kinds, the target files and the single script.
    s.ClearCommandLineScripts();
    EXPECT_FALSE(s.HasCommandLineScripts());
    EXPECT_EQ(s.TakeTargetScriptFile("Karvo", out), 1);
    EXPECT_EQ(s.TakeScriptFile(out), 1);
}

TEST(SettingsCommandLine, DefinesAutoRunLogAndQuiet) {
    Settings s;
    s.AddDefine("#define DEBUG 1");
    s.AddDefine("#define LEVEL 3");
    std::vector<std::string> lines;
    int32_t position = 0;
    const char* text = nullptr;
    // first() sets the position up and next() returns 0 for as long as it delivers an entry, so
    // the loop ends at the first nonzero result. The defines come out in the order they were
    // added.
    s.GetScriptDefines().first(position);
    while (s.GetScriptDefines().next(position, text) == 0) {
        lines.push_back(text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"#define DEBUG 1", "#define LEVEL 3"}));

    EXPECT_FALSE(s.IsAutoRun());
    s.SetAutoRun(1);
    EXPECT_TRUE(s.IsAutoRun());
    s.SetAutoRun(0);
    EXPECT_FALSE(s.IsAutoRun());

    s.SetQuiet(1);
    EXPECT_TRUE(TheScreen().IsQuiet());
    // Quiet mode belongs to the shared screen and would outlive s, so it is switched off again for
    // the tests that follow.
    s.SetQuiet(0);
    EXPECT_FALSE(TheScreen().IsQuiet());

    // The counter may already hold errors from earlier tests, so the check is for an increase of
    // one and not for a fixed number.
    int32_t errors = TheScreen().m_errors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.SetLogFile(""), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheScreen().m_errors, errors + 1);
    EXPECT_NE(out.find("but the name of the file is missing"), std::string::npos);
}

namespace {

// Walks a list from its start and copies each text, so a whole list can be compared in one
// expectation, order included.
std::vector<std::string> Entries(const String_List& list) {
    std::vector<std::string> out;
    int32_t position = 0;
    const char* text = nullptr;
    list.first(position);
    while (list.next(position, text) == 0) {
        out.push_back(text);
    }
    return out;
}

} // namespace

TEST(SettingsBuildDefine, ProjectAndCommandLine) {
    Settings s;
    char buffer[64] = "untouched";
    EXPECT_EQ(s.GetBuildDefine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(Entries(s.GetBuildDefineList()).empty());

    // The second argument names the source: 1 for the project, 0 for the command line. A text with
    // a space in it stays one entry.
    EXPECT_EQ(s.StoreBuildDefine("ETPU2 VARIANT_B", 1), 0);
    EXPECT_EQ(Entries(s.GetBuildDefineList()), std::vector<std::string>{"ETPU2 VARIANT_B"});
    EXPECT_EQ(s.GetBuildDefine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ETPU2 VARIANT_B");
    // Room for five characters and the terminator, so "ETPU2 VARIANT_B" is cut to "ETPU2". The cut
    // is not reported; the call still returns 0.
    char small[6];
    EXPECT_EQ(s.GetBuildDefine(small, sizeof small), 0);
    EXPECT_STREQ(small, "ETPU2");

    // A second project entry warns and the first one is kept.
    s.StoreBuildDefine("OTHER", 1);
    int32_t warnings = TheScreen().m_warnings;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.GetBuildDefine(buffer, sizeof buffer), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buffer, "ETPU2 VARIANT_B");
    EXPECT_EQ(TheScreen().m_warnings, warnings + 1);
    EXPECT_NE(out.find("Multiple build defines in Vrex!!!"), std::string::npos);

    EXPECT_EQ(s.ClearBuildDefine(), 0);
    EXPECT_EQ(s.GetBuildDefine(buffer, sizeof buffer), 1);

    // A -bd wins over the project's build define, whatever the project says later.
    EXPECT_EQ(s.StoreBuildDefine("FROM_COMMAND_LINE", 0), 0);
    s.StoreBuildDefine("FROM_PROJECT", 1);
    EXPECT_EQ(Entries(s.GetBuildDefineList()), std::vector<std::string>{"FROM_COMMAND_LINE"});
    // Clears the project's entries only: the command line's define is still listed afterwards.
    s.ClearBuildDefine();
    s.StoreBuildDefine("FROM_PROJECT_AGAIN", 1);
    EXPECT_EQ(Entries(s.GetBuildDefineList()), std::vector<std::string>{"FROM_COMMAND_LINE"});
    // The project's own define stays readable.
    EXPECT_EQ(s.GetBuildDefine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "FROM_PROJECT_AGAIN");
    // An empty text clears the command line's list.
    s.StoreBuildDefine("", 0);
    // The list does not fall back to FROM_PROJECT_AGAIN, although the project's define was
    // readable just before.
    EXPECT_TRUE(Entries(s.GetBuildDefineList()).empty());
}

TEST(SettingsHelp, Topics) {
    Settings s;
    struct Case {
        int32_t index;
        int32_t result;
        const char* file;
        const char* topic;
    };
    // Samples around the places where the help file or the kind of topic changes, plus both ends.
    // Valid indexes run from 0 to 119; outside them the result is 1, but file and topic are still
    // set to usable strings.
    const std::vector<Case> cases = {
        {0, 0, "vrex.chm", "HELP_WIN_SOURCE"},
        {39, 0, "vrex.chm", "HELP_WIN_SIM_PORTS"},
        {72, 0, "vrex.chm", "HELP_WIN_INVALID"},
        {73, 0, "vrex.chm", "HELP_MENU_FILE"},
        {80, 0, "vrex.chm", "HELP_MENU_WINDOW"},
        {85, 0, "vrex.chm", "HELP_DLG_FILES"},
        {90, 0, "vrex.chm", "HELP_DLG_VREX_BUILD_OPTIONS"},
        {105, 0, "vrex.chm", "HELP_DLG_LOGO"},
        {107, 0, "vrex.chm", "HELP_DLG_BDM_PORT"},
        {108, 0, "vrex.chm", "Enter_Integer_Dialog_Box"},
        {114, 0, "vrex.chm", "HELP_SCRIPT_GROUPS"},
        {115, 0, "toolkit_user_manual.chm", ""},
        {119, 0, "assembler_ref_manual_fs.chm", ""},
        {120, 1, "vrex.chm", ""},
        {-1, 1, "vrex.chm", ""},
    };
    for (const Case& c : cases) {
        // Both start as null, which EXPECT_STREQ does not accept as equal to an empty text, so a
        // topic that was not set would be noticed.
        const char* file = nullptr;
        const char* topic = nullptr;
        EXPECT_EQ(s.GetHelpFile(c.index, file, topic), c.result) << c.index;
        EXPECT_STREQ(file, c.file) << c.index;
        EXPECT_STREQ(topic, c.topic) << c.index;
    }
}
