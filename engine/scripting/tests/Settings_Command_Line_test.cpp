// The engine command line: defines, the build define, script files, quiet mode, help, the default
// window layouts, the choice of the project with the registry's last project, and the arguments
// that nobody took. The paths that end the process, and those that depend on the program's own
// folder, run a small program entry copied into a folder of the test's own.

#include "common/ChildProcess.h"
#include "common/File_Name.h"
#include "common/Product_Version.h"
#include "common/Registry_Access.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "engine/scripting/tests/Script_Test_Support.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace script_test;

namespace {

// Tests what Settings makes of command-line arguments, along two paths. The CommandLine tests call
// ProcessCommandLine in the test's own process: Record replaces the sink's handler, stores what it
// receives in the Messages list, and With searches that list by text. The CommandLineProcess tests
// start a copied probe program instead, because some arguments end the process and some results
// depend on the folder the program sits in; they judge by exit code, output and the NAME=value
// rows it prints. Both fixtures point VREX_REGISTRY_DIR at a temporary folder before a Settings
// object or probe exists, so a remembered project can pass between runs of one test but not
// between tests.
struct Message {
    std::string caption;
    std::string text;
    uint32_t code;
};

// The list outlives each test, because the handler is a plain function with no object to write to.
// SetUp empties it, and tests that process several command lines clear it between them so that
// counts stay per run.
std::vector<Message>& Messages() {
    static std::vector<Message> messages;
    return messages;
}

// The message code is not among the handler's arguments, so it is read from the sink while the
// message is being delivered. Null text or caption is stored as an empty string, which keeps the
// searches in With valid.
int32_t Record(const char* text, const char* caption, int32_t) {
    Messages().push_back({caption ? caption : "", text ? text : "", TheScreen().m_currentCode});
    return 0;
}

// The version text is part of the key under which the last project is stored, so tests that plant
// or read that value must ask for it in the same form.
std::string Version() {
    char version[64];
    EXPECT_EQ(GetVersionStr(version, sizeof version, false), 0);
    return version;
}

std::string LastProjectInRegistry() {
    char buffer[1024];
    if (Registry_Access::GetUserValue("Vrex", Version().c_str(), "LastOpenProject", buffer, sizeof buffer) !=
        0) {
        return "<none>";
    }
    return buffer;
}

// A fresh registry, the messages in hand, and the sink and working folder as they were afterwards.
class CommandLine : public testing::Test {
protected:
    // The registry folder is set before a test creates its Settings, and the old handler is
    // fetched before Record takes its place; the other way round, TearDown would put Record back.
    void SetUp() override {
        setenv("VREX_REGISTRY_DIR", m_folder.Path("registry").c_str(), 1);
        m_cwd = std::filesystem::current_path();
        Messages().clear();
        TheScreen().SetForm(Screen_Form::Library);
        m_handler = TheScreen().GetHandler();
        TheScreen().SetHandler(&Record);
        TheScreen().m_currentCode = 0;
    }
    // Runs before m_folder is destroyed, so the process has left the temporary folder by the time
    // it is deleted. The sink is shared by the whole process, so its handler, form, report mode
    // and code must all be put back for later tests.
    void TearDown() override {
        TheScreen().SetHandler(m_handler);
        TheScreen().SetForm(Screen_Form::Console);
        TheScreen().SetReportMode(0);
        TheScreen().m_currentCode = 0;
        std::filesystem::current_path(m_cwd);
        unsetenv("VREX_REGISTRY_DIR");
    }

    // The first entry stands for the program name, so the count is one more than the arguments
    // given. The array holds borrowed pointers into arguments and has no closing null, which makes
    // the count its sole bound.
    void Run(Settings& settings, const std::vector<std::string>& arguments) {
        std::vector<const char*> argv = {"Vrex"};
        for (const std::string& a : arguments) {
            argv.push_back(a.c_str());
        }
        settings.ProcessCommandLine(static_cast<int32_t>(argv.size()), argv.data());
    }

    // The messages whose text holds part.
    static std::vector<Message> With(const std::string& part) {
        // Matches are copied in order of arrival, so a result stays usable after Messages is
        // cleared. The comparison respects case.
        std::vector<Message> found;
        for (const Message& m : Messages()) {
            if (m.text.find(part) != std::string::npos) {
                found.push_back(m);
            }
        }
        return found;
    }

    // Walks the list through its position cursor until next returns nonzero, copying each text, so
    // the result compares directly with an expected vector, order included.
    static std::vector<std::string> Lines(const String_List& list) {
        std::vector<std::string> out;
        int32_t position = 0;
        const char* text = nullptr;
        list.first(position);
        while (list.next(position, text) == 0) {
            out.emplace_back(text);
        }
        return out;
    }

    // Each test gets a new fixture object and with it a new folder, which also holds that test's
    // registry.
    TempFolder m_folder;
    std::filesystem::path m_cwd;
    ScreenHandler m_handler = nullptr;
};

} // namespace

// ---- In the test's own process --------------------------------------------------------------------

TEST_F(CommandLine, ScriptDefines) {
    Settings settings;
    // Covers each form once: a bare name gets the value 1, "=" supplies a value, and a "qv" prefix
    // in either case puts it in quotes, so "-dQVq=x y" gives q "x y". The two long names sit on
    // both sides of the limit: 1000 characters are accepted and 1001 refused.
    Run(settings, {"-dDEBUG", "-dLEVEL=3", "-dqvNAME=abc", "-dvNAME=4", "-dVERSION=2", "-DUpper", "-dQVq=x y",
                   "-d", "-dA=", "-d" + std::string(1000, 'L'), "-d" + std::string(1001, 'X')});
    const std::vector<std::string> expected = {
        "#define DEBUG 1",      "#define LEVEL 3",
        "#define NAME \"abc\"", "#define NAME 4",
        "#define ERSION 2", // a value form beginning with v loses the letter
        "#define Upper 1",      "#define q \"x y\"",
        "#define A ",           "#define " + std::string(1000, 'L') + " 1",
    };
    // The whole list is compared, so order counts, and the second NAME must be added after the
    // first instead of replacing it.
    EXPECT_EQ(Lines(settings.GetScriptDefines()), expected);
    // "-d" alone and the one over 1000 characters.
    EXPECT_EQ(With("Command line define is too long").size(), 2u);
    EXPECT_EQ(With("Command line define is too long")[0].caption, "Notice");
}

TEST_F(CommandLine, BuildDefineAndScriptFiles) {
    Settings settings;
    // Stored ahead of the command line, so the check below can show that "-bdFIRST" displaces it
    // instead of joining it in the list.
    settings.StoreBuildDefine("PROJECT", 1);
    // The order sets up each conflict: Plain.Script names no target after Motor has named one,
    // "motor" repeats Motor in another case, and Later.Script comes after Plain.Script. The second
    // "-bd" is refused with a message that names it.
    Run(settings, {"-bdFIRST", "-bdSECOND", "-sMotor@@motor.Script", "-sPlain.Script",
                   "-smotor@@other.Script", "-sIgnition@@-", "-sLater.Script"});

    EXPECT_EQ(Lines(settings.GetBuildDefineList()), std::vector<std::string>{"FIRST"})
        << "the command line's define is the active one";
    const auto second = With("Only a single commmand line build script is supported in Vrex");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].text.find("SECOND"), std::string::npos);

    const auto both = With("Loading of both single-target and multiple-target script commands files");
    // One message is expected although two files without a target are mixed with targeted ones.
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].code, 0x7456F32Eu);
    const auto twice = With("An attempt was made to load two script command files into the same target");
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].code, 0xF6D9EBA5u);

    // The first file named for a target is kept; the last single file replaces the earlier one.
    File_Name out;
    // Taking a file also removes it. One take for each target and one for the single file
    // therefore leave nothing, which the last check of this test relies on. Target names match
    // without case, as "MOTOR" finds "-sMotor@@".
    ASSERT_EQ(settings.TakeTargetScriptFile("MOTOR", out), 0);
    EXPECT_NE(std::string(out.path()).find("motor.Script"), std::string::npos);
    ASSERT_EQ(settings.TakeTargetScriptFile("Ignition", out), 0);
    // Compared whole, because a lone "-" has to come back exactly as given, with no folder put in
    // front of it.
    EXPECT_STREQ(out.path(), "-");
    ASSERT_EQ(settings.TakeScriptFile(out), 0);
    EXPECT_NE(std::string(out.path()).find("Later.Script"), std::string::npos);
    EXPECT_FALSE(settings.HasCommandLineScripts());
}

TEST_F(CommandLine, QuietNeedsAutoRunAndALog) {
    // The first round lacks both conditions and the second lacks only the log, so auto-run by
    // itself must not be enough to silence messages.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-q"}, std::vector<std::string>{"-q", "-AutoRun"}}) {
        // SetUp runs once for both rounds, so without this the second would also count the first
        // one's refusal.
        Messages().clear();
        Settings settings;
        Run(settings, arguments);
        const auto refused = With("On the command line you have selected to run quiet");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].caption, "Error");
        EXPECT_NE(refused[0].text.find(
                      "     - Auto run must be enabled (-AutoRun)\n"
                      "     - Messages must be being streamed to a file\n"
                      "\nOne or more of the above was not selected,\nso messages will be enabled."),
                  std::string::npos);
        EXPECT_FALSE(TheScreen().IsQuiet());
    }
}

TEST_F(CommandLine, HelpForATestGoesOn) {
    Settings settings;
    // The other options stand behind the help request on purpose: their effects, checked further
    // down, show that processing did not stop at it.
    Run(settings, {"-hJustATest", "-ws1", "-lfmTestSuite", "-tnSmoke"});
    const auto help = With("COMMAND LINE OPTIONS");
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].caption, "Notice");
    EXPECT_EQ(help[0].code, 0xBE51A159u);
    EXPECT_NE(help[0].text.find(
                  "\nCOMMAND LINE OPTIONS\n\n-h          Prints a list of all the command line options\n"
                  "-p<ProjectFile>          Loads the specified project file\n"),
              std::string::npos);
    EXPECT_NE(help[0].text.find("-ws1             Warning Suppress: \"Unable to find source\"\n"
                                "-q          Quiet, no dialog boxes at all\n"
                                "-AutoRun          Startup running automatically\n"),
              std::string::npos);

    // Processing went on past the help.
    EXPECT_EQ(settings.is(ALERT_ON_MISSING_SOURCE), 0);
    // "-ws1" turns the alert off, yet the setting must still count as being at its default.
    EXPECT_EQ(settings.IsDefault(ALERT_ON_MISSING_SOURCE), 1);
    // The mode set here lives in the shared sink, which is why TearDown returns it to 0.
    EXPECT_EQ(TheScreen().GetReportMode(), 1u);
    char name[32];
    TheScreen().GetTestName(name, sizeof name);
    EXPECT_STREQ(name, "Smoke");
    EXPECT_TRUE(settings.TopWindowSetting() != nullptr);
}

TEST_F(CommandLine, WindowLayoutsAtStart) {
    // The program here is the test, installed beside the build's "Default.Settings" but with no file
    // for the console's fixed 1280 by 1024 screen: the plain file is read and nothing is said.
    Settings settings;
    Run(settings, {});
    // Counts the entries by state along the linked list. A state that does not occur reads as 0,
    // because indexing the map creates a zero entry. The built-in count must be exact, while the
    // number from the file depends on its contents.
    std::map<int32_t, int32_t> states;
    for (const Win_Setting_Data* e = settings.TopWindowSetting(); e; e = e->Next()) {
        ++states[e->State()];
    }
    EXPECT_EQ(states[WIN_STATE_BUILT_IN], kWindowKindCount);
    EXPECT_GT(states[WIN_STATE_DEFAULTS], 0);
    EXPECT_TRUE(With("The default settings file listed below could not be opened").empty());
    File_Name defaults;
    settings.GetDefaultSettingsFile(defaults);
    File_Name installed;
    installed.set(VREX_BIN_DIR "/Default.Settings");
    // Compared as paths and not as text, so two spellings of one file count as equal.
    EXPECT_TRUE(File_Name::same_path(defaults.path(), installed.path())) << defaults.path();
}

TEST_F(CommandLine, ProjectChainAndTheRegistry) {
    // The blocks below depend on their order, since they share one registry: the first stores
    // first.TelvoProject, the second must leave it there, and the third expects to get it back.
    // The files can be empty because just their names are checked.
    const std::string first = m_folder.Write("first.TelvoProject", "");
    const std::string second = m_folder.Write("second.TelvoProject", "");

    {
        // "-p" is found without case; the project becomes the registry's last project.
        Settings settings;
        Run(settings, {"-P" + first});
        File_Name project;
        ASSERT_EQ(settings.GetProjectFileName(project), 0);
        EXPECT_STREQ(project.path(), first.c_str());
        EXPECT_EQ(LastProjectInRegistry(), first);
        EXPECT_TRUE(With("Unable to load any project at all.").empty());
    }
    {
        // Under auto-run the project is opened but not remembered.
        Messages().clear();
        Settings settings;
        Run(settings, {"-p" + second, "-AutoRun"});
        File_Name project;
        settings.GetProjectFileName(project);
        EXPECT_STREQ(project.path(), second.c_str());
        // Still the project of the first block, which the next block then loads.
        EXPECT_EQ(LastProjectInRegistry(), first);
    }
    {
        // Nothing on the command line: the last project.
        Messages().clear();
        Settings settings;
        Run(settings, {});
        File_Name project;
        settings.GetProjectFileName(project);
        EXPECT_STREQ(project.path(), first.c_str());
        File_Name last;
        EXPECT_EQ(settings.LoadLastProject(last), 0);
        EXPECT_STREQ(last.path(), first.c_str());
    }
    {
        // A project handed over as the operating system's "open" does, relative to the working folder.
        Messages().clear();
        // The argument is a bare file name, so it resolves only from this folder. The full path is
        // expected back, and TearDown restores the old working folder.
        std::filesystem::current_path(m_folder.Folder());
        Settings settings;
        Run(settings, {"second.TelvoProject"});
        File_Name project;
        settings.GetProjectFileName(project);
        EXPECT_STREQ(project.path(), second.c_str());
        EXPECT_TRUE(With("The following parameters were passed").empty()) << "the argument was taken";
    }
    {
        // A relative "-p" resolves against the working folder too.
        Messages().clear();
        Settings settings;
        Run(settings, {"-pfirst.TelvoProject"});
        File_Name project;
        settings.GetProjectFileName(project);
        EXPECT_STREQ(project.path(), first.c_str());
    }
}

TEST_F(CommandLine, ProjectsThatCannotBeFound) {
    // No project file is written here, so names taken relative to the working folder find nothing.
    std::filesystem::current_path(m_folder.Folder());
    const std::string gone = m_folder.Path("gone.TelvoProject");
    // The path is planted directly and its file is never created, so the last-project step has
    // something to try and must fail on it.
    ASSERT_EQ(Registry_Access::SetUserValue("Vrex", Version().c_str(), "LastOpenProject", gone.c_str()), 0);
    {
        // Only "-AutoRun": it is tried as the project of an "open", then the last project is tried.
        Settings settings;
        Run(settings, {"-AutoRun"});
        // Each step of the search leaves its own message: the "open" argument, the last project,
        // the example, then the final notice that nothing was loaded. A count of 1 for each shows
        // that every step was tried once.
        EXPECT_EQ(
            With("Unable to load the following project file that was passed on the command line using the "
                 "OS's 'open'.\n")
                .size(),
            1u);
        // The two spaces before "current" belong to the message and must match exactly.
        const auto last =
            With("Unable to load the following project file that was the last open project in the  "
                 "current working directory.\n");
        ASSERT_EQ(last.size(), 1u);
        EXPECT_NE(last[0].text.find(gone), std::string::npos);
        EXPECT_EQ(With("Unable to load the example program.").size(), 1u);
        EXPECT_EQ(With("Unable to load any project at all.").size(), 1u);
        File_Name project;
        // 1 means that no project was chosen; a run that finds one returns 0.
        EXPECT_EQ(settings.GetProjectFileName(project), 1);
    }
    {
        // The demo request skips the last project; an "rsi_data.txt" is no project and no warning.
        Messages().clear();
        Settings settings;
        // The demo request is absent from the checks for "open" and last-project messages because
        // both steps are passed over, leaving the example to fail. The data file name is
        // recognized in any case but still ends up in the list of unknown parameters.
        Run(settings, {"rsi_data.TXT", "loadthedemobaby"});
        EXPECT_TRUE(With("OS's 'open'").empty());
        EXPECT_TRUE(With("last open project").empty());
        EXPECT_EQ(With("Unable to load the example program.").size(), 1u);
        const auto unknown = With("The following parameters were passed on the command line\nbut are not "
                                  "recognized as valid command line parameters\n\n");
        ASSERT_EQ(unknown.size(), 1u);
        EXPECT_NE(unknown[0].text.find("rsi_data.TXT\t"), std::string::npos);
    }
}

TEST_F(CommandLine, UnknownArguments) {
    const std::string project = m_folder.Write("p.TelvoProject", "");
    Settings settings;
    // Known and unknown arguments are interleaved, so the list has to skip the taken ones and keep
    // the rest in order. As "-p" already names an existing project, "extra" stays unknown, unlike
    // the lone project name in ProjectChainAndTheRegistry.
    Run(settings, {"-zz", "-p" + project, "-AutoRun", "extra", "-dX", "/what"});
    const auto unknown = With("The following parameters were passed on the command line\nbut are not "
                              "recognized as valid command line parameters\n\n");
    ASSERT_EQ(unknown.size(), 1u);
    // Each unknown argument is followed by a tab, the last one included.
    EXPECT_NE(unknown[0].text.find("\n\n -zz\textra\t/what\t"), std::string::npos) << unknown[0].text;
}

// ---- In a process of its own ----------------------------------------------------------------------

namespace {

// The exit code starts at -1, so a run whose code was not fetched differs from both 0 and 255, the
// codes the tests expect. The values hold the probe's NAME=value rows; a repeated name keeps its
// last value.
struct Probe_Result {
    int32_t exitCode = -1;
    std::string output;
    std::map<std::string, std::string> values;
};

// A program folder of the test's own, holding the probe program.
class ProgramFolder {
public:
    // Tests place settings and example projects under bin, next to the copied probe, without
    // touching the build's folder. The working folder is a separate one, so a file found beside
    // the program cannot be confused with one found relative to the working folder.
    ProgramFolder() : m_program(m_folder.Path("bin/cmdline_probe")) {
        std::filesystem::create_directories(m_folder.Path("bin"));
        std::filesystem::copy_file(VREX_BIN_DIR "/cmdline_probe/cmdline_probe", m_program);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(m_folder.Path("work"));
    }

    const TempFolder& Folder() const { return m_folder; }
    // An empty name gives the folder itself, which DefaultSettingsFiles uses to list its contents.
    std::string Bin(const std::string& name) const { return m_folder.Path("bin/" + name); }

    // Starts the probe in the work folder, collects its output until it ends, then splits the
    // output into rows and picks out the values.
    Probe_Result Run(const std::vector<std::string>& arguments) const {
        std::string line = "\"" + m_program + "\"";
        // Quotes keep an argument with spaces in one piece. Quotes inside an argument are not
        // escaped, so callers must not pass any.
        for (const std::string& a : arguments) {
            line += " \"" + a + "\"";
        }
        ChildProcess child;
        child.setCommandLine(line.c_str());
        child.setWorkingDirectory(m_folder.Path("work").c_str());
        Probe_Result result;
        EXPECT_EQ(child.runPiped(false), 0);
        char buffer[4096];
        for (;;) {
            // The state is read before the output is drained. Once the process is seen to have
            // ended, the drain that follows still collects what it wrote last; asking afterwards
            // could lose output written between the two calls.
            const int32_t ended = child.checkProcess(0);
            for (size_t got; (got = child.getOutput(buffer, sizeof buffer)) > 0;) {
                result.output.append(buffer, got);
            }
            if (ended) {
                break;
            }
            win::Sleep(10);
        }
        child.getExitCode(result.exitCode);
        size_t start = 0;
        while (start < result.output.size()) {
            size_t end = result.output.find('\n', start);
            // A last row without a line break runs to the end of the text; start then moves past
            // the size and ends the loop.
            if (end == std::string::npos) {
                end = result.output.size();
            }
            const std::string row = result.output.substr(start, end - start);
            const size_t equals = row.find('=');
            // Rows containing a space are left out, so message text with "=" in it is not taken
            // for a value. "QUIET=1" gives QUIET the value 1, and "PROJECT=" gives an entry with
            // empty text, which differs from no entry at all. A value with a space in it would not
            // be recorded either.
            if (equals != std::string::npos && row.find(' ') == std::string::npos) {
                result.values[row.substr(0, equals)] = row.substr(equals + 1);
            }
            start = end + 1;
        }
        return result;
    }

private:
    // Must stay declared before m_program, whose initial value is built from this folder's path.
    TempFolder m_folder;
    std::string m_program;
};

// The search resumes one character after each match, so overlapping matches count too.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

constexpr const char* kDefaultsMissing = "The default settings file listed below could not be opened.";
// One complete window record. DefaultSettingsFiles writes it twice into the plain file and once
// into the sized one, so the number of entries tells which file was read.
constexpr const char* kWindowRecord = "start_object_settings(WINDOW_LAYOUT,0x0);\n"
                                      "open_window(ETPU_SIM_WATCH_ID, 1,0,0,0, 0,0,0,0,0,0,0,0, 1,2,3,4, 0,0,"
                                      " 0,0,0, 0,0,0, 0,0,0, 1, 0,0,0,0,0,0);\n"
                                      "end_object_settings(WINDOW_LAYOUT,0x0);\n";

class CommandLineProcess : public testing::Test {
protected:
    // Set in the test's own environment, so the probe it starts and the test's direct
    // Registry_Access calls work on the same registry.
    void SetUp() override { setenv("VREX_REGISTRY_DIR", m_program.Folder().Path("registry").c_str(), 1); }
    void TearDown() override { unsetenv("VREX_REGISTRY_DIR"); }

    ProgramFolder m_program;
};

} // namespace

TEST_F(CommandLineProcess, HelpEndsTheProgram) {
    struct Case {
        std::vector<std::string> arguments;
        int32_t exitCode;
    };
    const std::vector<Case> cases = {
        {{"-h"}, 255},
        {{"-?"}, 255},
        {{"?"}, 255},
        {{"-tn"}, 255}, // a test option that fails asks for the help
        {{"-hJustATest"}, 0},
        {{"-hjustatest"}, 0},
        {{"-hJustATest", "-?"}, 255}, // the option found last decides
    };
    for (const Case& c : cases) {
        const Probe_Result result = m_program.Run(c.arguments);
        SCOPED_TRACE(c.arguments[0]);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.output.find("COMMAND LINE OPTIONS"), std::string::npos);
        // The probe prints its PROJECT row only when command-line processing returns, so the row's
        // absence confirms that the help ended the program there.
        EXPECT_EQ(result.values.count("PROJECT"), c.exitCode == 0 ? 1u : 0u);
    }
}

TEST_F(CommandLineProcess, UnattendedRunWithoutItsProject) {
    // A last project and the example both exist; neither may stand in for the missing "-p" project.
    const std::string last = m_program.Folder().Write("last.TelvoProject", "");
    m_program.Folder().Write("bin/DemosZelt/FreescaleSet2_EngineDemo/EngineDemo.TelvoProject", "");
    char version[64];
    GetVersionStr(version, sizeof version, false);
    // Planted so that falling back to the last project would succeed if it were tried.
    ASSERT_EQ(Registry_Access::SetUserValue("Vrex", version, "LastOpenProject", last.c_str()), 0);

    const std::string log = m_program.Folder().Path("run.log");
    // With auto-run and a log file, a missing project must end the program: the exit code is 255,
    // no PROJECT row appears, and the reasons are looked for in the log.
    const Probe_Result logged = m_program.Run({"-AutoRun", "-lf5" + log, "-pmissing.TelvoProject"});
    EXPECT_EQ(logged.exitCode, 255);
    EXPECT_EQ(logged.values.count("PROJECT"), 0u);
    const std::string logText = ReadFile(log);
    EXPECT_NE(
        logText.find("Unable to load the following project file that was passed on the command line using "
                     "the -p option.\n"),
        std::string::npos);
    EXPECT_NE(
        logText.find("Unable to load the project file specied on the command line\nwith auto-run set and "
                     "logging to file, closing Vrex"),
        std::string::npos);

    // Without the log the program carries on and ends with 0, having no project. The PROJECT row
    // is present but empty, and the example is not even mentioned.
    const Probe_Result unlogged = m_program.Run({"-AutoRun", "-pmissing.TelvoProject"});
    EXPECT_EQ(unlogged.exitCode, 0);
    EXPECT_EQ(unlogged.values.at("PROJECT"), "");
    EXPECT_NE(unlogged.output.find("Unable to load any project at all."), std::string::npos);
    EXPECT_EQ(unlogged.output.find("EngineDemo"), std::string::npos);
}

TEST_F(CommandLineProcess, QuietWithAutoRunAndALog) {
    const std::string log = m_program.Folder().Path("quiet.log");
    // The accepted counterpart of QuietNeedsAutoRunAndALog: with auto-run and a log file both
    // given, "-q" takes effect.
    const Probe_Result result = m_program.Run({"-AutoRun", "-lf5" + log, "-q"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.values.at("QUIET"), "1");
    // The messages reach the log only.
    EXPECT_EQ(result.output.find("Unable to load any project at all."), std::string::npos);
    EXPECT_NE(ReadFile(log).find("Unable to load any project at all."), std::string::npos);
}

TEST_F(CommandLineProcess, ExampleProjectBesideTheProgram) {
    const std::string plain =
        m_program.Folder().Write("bin/DemosZelt/FreescaleSet2_EngineDemo/EngineDemo.TelvoProject", "");
    const std::string sized = m_program.Folder().Write(
        "bin/DemosZelt/FreescaleSet2_EngineDemo/EngineDemo1280x1024.TelvoProject", "");
    Probe_Result result = m_program.Run({});
    EXPECT_EQ(result.values.at("PROJECT"), sized) << "the one for the screen's resolution first";
    char version[64];
    GetVersionStr(version, sizeof version, false);
    char stored[1024];
    // Read here in the test's process, which shows that the probe really stored the project and
    // did not just report it.
    ASSERT_EQ(Registry_Access::GetUserValue("Vrex", version, "LastOpenProject", stored, sizeof stored), 0);
    EXPECT_EQ(std::string(stored), sized);

    // Once it is remembered, the last project comes before the example.
    std::filesystem::remove(sized);
    result = m_program.Run({});
    EXPECT_NE(result.output.find("that was the last open project"), std::string::npos);
    EXPECT_EQ(result.values.at("PROJECT"), plain);
}

TEST_F(CommandLineProcess, DefaultSettingsFiles) {
    // Neither file: one warning, naming the plain file.
    Probe_Result result = m_program.Run({"-AutoRun"});
    EXPECT_EQ(Occurrences(result.output, kDefaultsMissing), 1u) << result.output;
    EXPECT_NE(result.output.find(m_program.Bin("Default.Settings")), std::string::npos);
    // The plain name is reported even though that file does not exist, so the entry count of 0 is
    // what shows that nothing was read.
    EXPECT_EQ(result.values.at("DEFAULTS"), m_program.Bin("Default.Settings"));
    EXPECT_EQ(result.values.at("DEFAULT_ENTRIES"), "0");

    // Only the plain file: read, and no warning.
    m_program.Folder().Write("bin/Default.Settings", std::string(kWindowRecord) + kWindowRecord);
    result = m_program.Run({"-AutoRun"});
    EXPECT_EQ(Occurrences(result.output, kDefaultsMissing), 0u);
    EXPECT_EQ(result.values.at("DEFAULTS"), m_program.Bin("Default.Settings"));
    EXPECT_EQ(result.values.at("DEFAULT_ENTRIES"), "2");

    // The file for the screen's resolution wins.
    m_program.Folder().Write("bin/Default1280x1024.Settings", kWindowRecord);
    result = m_program.Run({"-AutoRun"});
    EXPECT_EQ(Occurrences(result.output, kDefaultsMissing), 0u);
    EXPECT_EQ(result.values.at("DEFAULTS"), m_program.Bin("Default1280x1024.Settings"));
    // One entry and not three: the sized file is read instead of the plain one, not in addition to
    // it.
    EXPECT_EQ(result.values.at("DEFAULT_ENTRIES"), "1");
    // The program's folder holds nothing but what the test put there: the parse report went elsewhere.
    size_t files = 0;
    // Counts whatever lies directly in bin, folders included, so anything the runs left there
    // would raise the total above 3.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_program.Bin(""))) {
        ++files;
    }
    EXPECT_EQ(files, 3u) << "the program and the two settings files";
}
