// The engine's command line, the default window layouts beside the program, and the registry's
// last open project.

#include "common/Check_Screen.h"
#include "common/File_Name.h"
#include "common/OrvCmdLine.h"
#include "common/Product_Version.h"
#include "common/Registry_Access.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/products/Products_Info.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "platform/win/Process.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Turns the program's arguments into settings and then chooses the project to open.
// ProcessCommandLine queries an OrvCmdLine for one option after another, stores scripts and
// defines in the settings object, stacks the default window layouts and tries the project
// candidates in turn until one exists. The chosen project goes to SaveLastProject, which makes it
// current and, outside auto run, writes the registry value that LoadLastProject reads at a later
// start. The program's own path has to be stored before the default settings file is looked up,
// because that name is built from it.
constexpr const char* kLastProjectValue = "LastOpenProject";
constexpr const char* kDefaultSettingsName = "Default.Settings";
constexpr uint32_t kHelpCode = 0xBE51A159;
constexpr uint32_t kBothScriptKindsCode = 0x7456F32E;
constexpr uint32_t kTwoScriptsOneTargetCode = 0xF6D9EBA5;
constexpr int32_t kExitFailure = -1;
// The longest "-d" text taken; a longer one is refused whole, since a cut define has another value.
constexpr size_t kMaxDefineText = 1000;
// A longer name in front of "@@" is cut to this length, whereas a define that is too long is
// refused.
constexpr size_t kMaxTargetName = 1022;

// One element is one printed line. Adjacent literals without a comma join into a single element,
// so a comma lost between two options would merge them in the help.
constexpr const char* kHelpLines[] = {
    "-h          Prints a list of all the command line options",
    "-p<ProjectFile>          Loads the specified project file",
    "-s<ScriptFile>          Loads the specified script file (single target)",
    "-s<Target>@@<ScriptFile>          Loads a script file into a specific target",
    "-s<Target>@@-            Prevents project-specified script file from being loaded into a specific "
    "target",
    "-d<DefinedText>          Supports a #define DefinedText to be passed to the script commands file",
    "-d<DefinedText>=<Val>          Supports a  #define DefinedText ConstantVal  to be passed to the script "
    "commands file",
    "-bd<DefinedText>          Supports a #define DefinedText to be passed to the Vrex Build file",
    "-lf5<LogResultsFile>          Logs dialog messages to file (for regression tests)",
    "-lfmTestSuite          Puts logging in test suite mode, and causes verification expected/found messages "
    "to "
    "be logged",
    "-tn<TestName>               Name of the test",
    "-ws1             Warning Suppress: \"Unable to find source\"",
    "-q          Quiet, no dialog boxes at all",
    "-AutoRun          Startup running automatically",
};

constexpr const char* kQuietRefused =
    "On the command line you have selected to run quiet\nsuch that messages are not displayed in dialog "
    "boxes,\n"
    "but instead are streamed to a log file.\n\nBut in order to select this option,\n"
    "all of the following must be selected:\n\n";
constexpr const char* kQuietNeedsAutoRun = "     - Auto run must be enabled (-AutoRun)\n";
constexpr const char* kQuietNeedsLog = "     - Messages must be being streamed to a file\n";
constexpr const char* kQuietClosing =
    "\nOne or more of the above was not selected,\nso messages will be enabled.";

constexpr const char* kDefaultSettingsMissing =
    "The default settings file listed below could not be opened. This file is used to establish the default "
    "settings for things such as window sizes. The default settings will be loaded  from data stored in the "
    "executable instead. To fix this minor problem, save a project file with settings you like and overwrite "
    "the file found below.\n";

std::string HelpText() {
    std::string text = "\nCOMMAND LINE OPTIONS\n\n";
    for (const char* line : kHelpLines) {
        text += line;
        text += '\n';
    }
    return text;
}

// The cast is needed because std::tolower is undefined for negative char values. The second
// argument has to be lower case already, or nothing matches.
bool IsLetter(char c, char lower) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
}

// The "#define" line of one "-d" text. In the value forms a leading v (or qv, quoted) marks the
// form and is dropped: "-dvNAME=4" and "-dVERSION=2" both define from the second letter on.
std::string DefineLine(const std::string& v) {
    // The first equals sign splits the text, so a value may contain more of them: "A=B=C" becomes
    // "#define A B=C".
    const size_t equals = v.find('=');
    if (equals == std::string::npos) {
        // Without a value no prefix is dropped: "vNAME" becomes "#define vNAME 1".
        return "#define " + v + " 1";
    }
    const std::string value = v.substr(equals + 1);
    if (v.size() >= 2 && IsLetter(v[0], 'v')) {
        // The length leaves out the dropped letter: in "vNAME=4" the sign is at index 5, so 4
        // characters from index 1 give NAME. The first character is a v here, so equals is at
        // least 1 and the subtraction cannot wrap.
        return "#define " + v.substr(1, equals - 1) + " " + value;
    }
    if (v.size() >= 3 && IsLetter(v[0], 'q') && IsLetter(v[1], 'v')) {
        // Two letters are dropped and the value is quoted: "qvNAME=abc" becomes #define NAME
        // "abc".
        return "#define " + v.substr(2, equals - 2) + " \"" + value + "\"";
    }
    return "#define " + v.substr(0, equals) + " " + value;
}

bool Exists(const File_Name& path) {
    return path.is_set() && path.exists();
}

// The path with the screen's resolution text, then as it stands; false when neither exists.
bool FindWithResolution(const File_Name& path, File_Name& found) {
    // The suffix is appended to a copy, so that the plain path is still there for the second try.
    // The output is left untouched when neither file exists.
    File_Name sized;
    sized.copy(path);
    Check_Screen().AppendCurrentModeSuffix(sized);
    if (Exists(sized)) {
        found.copy(sized);
        return true;
    }
    if (Exists(path)) {
        found.copy(path);
        return true;
    }
    return false;
}

} // namespace

// The options are handled in the order of the code, not in the order typed, since later steps
// depend on earlier ones. A failed option sets helpWanted instead of stopping at once, and the
// help block further down acts on it.
void Settings::ProcessCommandLine(int32_t count, const char* const* arguments) {
    // The store needs the program's own name at least.
    static const char* const kNoArguments[] = {""};
    if (count < 1 || !arguments) {
        count = 1;
        arguments = kNoArguments;
    }
    OrvCmdLine line(count, arguments);
    Screen& screen = TheScreen();
    bool helpWanted = false;
    const char* value = nullptr;

    char text[File_Name::BUFFER_SIZE];
    // ReadDefaultSettingsFile combines this path with its file name, so it must be stored before
    // that call. On failure the path set earlier stays.
    if (line.program_path(text, sizeof text) == 0) {
        m_programFile->set(text);
    }
    // Stays empty when there is no first argument. It is used further down as a possible project,
    // both with -AutoResize and for a file opened through the OS.
    std::string firstArgument;
    if (line.get_arg(1, text, sizeof text) == 0) {
        firstArgument = text;
    }

    if (line.find("-tn", value) == 0 && screen.SetTestName(value) != 0) {
        helpWanted = true;
    }
    if (line.find("-ws1", value) == 0) {
        SetIs(ALERT_ON_MISSING_SOURCE, 0);
    }
    if (line.find("-lf5", value) == 0 && SetLogFile(value) != 0) {
        helpWanted = true;
    }
    if (line.find("-lfmTestSuite", value) == 0) {
        screen.SetReportMode(1);
    }
    if (line.find("-AutoRun", value) == 0) {
        m_autoRun = 1;
    }
    // Quiet needs auto run and an open log, so -lf5 and -AutoRun must be handled above. At this
    // point helpWanted stands only for a failed -tn or -lf5, because the help options themselves
    // are looked up later.
    if (line.find("-q", value) == 0 && !helpWanted) {
        if (m_autoRun && screen.IsLogging()) {
            SetQuiet(1);
        } else {
            // Both requirements are listed, whichever of them is missing.
            const std::string refused =
                std::string(kQuietRefused) + kQuietNeedsAutoRun + kQuietNeedsLog + kQuietClosing;
            screen.Error(refused.c_str(), "");
        }
    }
    const bool autoResize = line.find("-AutoResize", value) == 0;

    // Kept apart from value, which the next lookup may overwrite. It stays empty when the help was
    // caused by a failed option, and then the comparison below ends the process.
    const char* helpValue = "";
    for (const char* form : {"-h", "-?", "?"}) {
        if (line.find(form, value) == 0) {
            helpWanted = true;
            helpValue = value;
        }
    }
    if (helpWanted) {
        screen.m_currentCode = kHelpCode;
        screen.Notice(HelpText().c_str(), "");
        // With "JustATest" the help is shown and the start goes on as usual.
        if (Text::CompareNoCase(helpValue, "JustATest") != 0) {
            win::ExitProcess(kExitFailure);
        }
    }

    int32_t position = 0;
    // The position is shared by all the repeated searches, so each of them has to reset it first.
    line.start_search(position);
    while (line.find_next("-d", value, position) == 0) {
        const std::string v = value;
        // A refused text costs only this one define; the loop goes on with the next "-d".
        if (v.empty() || v.size() > kMaxDefineText) {
            screen.Notice("Command line define is too long", "");
            continue;
        }
        AddDefine(DefineLine(v).c_str());
    }

    line.start_search(position);
    // The first "-bd" wins, and each further one is reported and ignored.
    bool buildDefineTaken = false;
    while (line.find_next("-bd", value, position) == 0) {
        if (buildDefineTaken) {
            screen.Warning("Only a single commmand line build script is supported in Vrex", value);
            continue;
        }
        // The 0 marks the define as coming from the command line; RestoreSettings passes 1 for the
        // one in the project file.
        StoreBuildDefine(value, 0);
        buildDefineTaken = true;
    }

    line.start_search(position);
    bool singleScript = false;
    bool targetScript = false;
    bool targetTwice = false;
    while (line.find_next("-s", value, position) == 0) {
        // The first "@@" separates target and file: "-sCPU@@run.txt" gives the target "CPU" and
        // the file "run.txt". Without it the whole text is a script for a single target.
        const char* at = std::strstr(value, "@@");
        if (!at) {
            SetScriptFile(value);
            singleScript = true;
            continue;
        }
        targetScript = true;
        const size_t length = static_cast<size_t>(at - value);
        const std::string target(value, length < kMaxTargetName ? length : kMaxTargetName);
        // A non-zero result means that the target already has a file. The flag is only collected
        // here, so that several repeats lead to one warning after the loop.
        if (AddTargetScriptFile(target.c_str(), at + 2) != 0) {
            targetTwice = true;
        }
    }
    // This only warns; scripts of both kinds stay stored.
    if (singleScript && targetScript) {
        screen.m_currentCode = kBothScriptKindsCode;
        screen.Warning(
            "Loading of both single-target and multiple-target script commands files was specified "
            "using command line paramters",
            "");
    }
    if (targetTwice) {
        screen.m_currentCode = kTwoScriptsOneTargetCode;
        screen.Warning(
            "An attempt was made to load two script command files into the same target using command "
            "line parameters",
            "");
    }

    // The built-in layouts go first, so that those read from the file lie above them and are found
    // first by a search from the top.
    PushDefaultLayouts();
    ReadDefaultSettingsFile();

    File_Name project;
    bool found = false;
    // Remembered apart from found: a "-p" whose file is missing still keeps the first argument
    // from being tried as a project.
    const bool projectOption = line.find("-p", value) == 0;
    if (projectOption) {
        File_Name given;
        given.set(value);
        given.resolve_from_cwd(given);
        if (Exists(given)) {
            project.copy(given);
            found = true;
        } else {
            screen.Warning(
                "Unable to load the following project file that was passed on the command line using "
                "the -p option.\n",
                given.path());
            // Without auto run the search goes on with the last project. With auto run but no log
            // file the process continues, yet no other project is tried.
            if (m_autoRun && screen.IsLogging()) {
                screen.Error(
                    "Unable to load the project file specied on the command line\nwith auto-run set and "
                    "logging to file, closing Vrex",
                    given.path());
                win::ExitProcess(kExitFailure);
            }
        }
    }

    // An unattended run names its project: running some other one could pass a test it never ran.
    const bool onlyGivenProject = projectOption && m_autoRun;
    // Set by "LoadTheDemoBaby", which leads past the registry straight to the example project.
    bool skipLastProject = false;
    // Three arguments are the program, the project and -AutoResize itself. This form prefers a
    // project file named for the screen's resolution.
    if (!found && !onlyGivenProject && autoResize && count >= 3) {
        File_Name first;
        first.set(firstArgument.c_str());
        if (FindWithResolution(first, project)) {
            found = true;
            // Marked by hand because no option lookup claimed it; otherwise the check at the end
            // would list the project as unrecognized.
            line.mark_used(1);
        }
    }
    if (!found && !onlyGivenProject && count >= 2 && !projectOption) {
        if (line.find("LoadTheDemoBaby", value) == 0) {
            skipLastProject = true;
        } else {
            File_Name first;
            first.set(firstArgument.c_str());
            first.full_path(first);
            char name[File_Name::BUFFER_SIZE];
            // A first argument with this file name is not taken as a project and gives no warning
            // here; the search goes on with the last project.
            const bool dataFile =
                first.get_name_ext(name, sizeof name) == 0 && Text::CompareNoCase(name, "rsi_data.txt") == 0;
            if (!dataFile) {
                if (Exists(first)) {
                    project.copy(first);
                    found = true;
                    line.mark_used(1);
                } else {
                    screen.Warning("Unable to load the following project file that was passed on the command "
                                   "line using the OS's 'open'.\n",
                                   first.path());
                }
            }
        }
    }
    // Also reached after a missing "-p" file or first argument, provided that the run is not
    // limited to its given project.
    if (!found && !onlyGivenProject && !skipLastProject) {
        File_Name last;
        if (LoadLastProject(last) == 0) {
            // LoadLastProject does not look at the disk, so a project moved or deleted since is
            // caught here.
            if (Exists(last)) {
                project.copy(last);
                found = true;
            } else {
                screen.Warning(
                    "Unable to load the following project file that was the last open project in the  "
                    "current working directory.\n",
                    last.path());
            }
        }
    }
    // The last resort is the example of the running product, resolved against the program's
    // location and again tried with the resolution first.
    if (!found && !onlyGivenProject) {
        File_Name example;
        example.set(TheProductsInfo().GetExampleProject(m_product));
        MakeProgramFullPath(example);
        if (FindWithResolution(example, project)) {
            found = true;
        } else {
            screen.Warning("Unable to load the example program.", example.path());
        }
    }
    if (found) {
        // The example project passes through here too, so outside auto run it becomes the
        // remembered project.
        SaveLastProject(project);
    } else {
        screen.Warning("Unable to load any project at all.", "");
    }

    // This has to come last: an argument counts as unknown only after every lookup above had its
    // chance to claim it.
    std::string unknown;
    line.start_search(position);
    while (line.next_unused(text, sizeof text, position) == 0) {
        unknown += text;
        unknown += '\t';
    }
    if (!unknown.empty()) {
        screen.Warning("The following parameters were passed on the command line\nbut are not recognized as "
                       "valid command line parameters\n\n",
                       unknown.c_str());
    }
}

void Settings::ReadDefaultSettingsFile() {
    File_Name plain;
    plain.combine(*m_programFile, kDefaultSettingsName);
    File_Name sized;
    sized.copy(plain);
    Check_Screen().AppendCurrentModeSuffix(sized);

    // Set before each attempt, so that afterwards the member names the file that was read, or the
    // plain one when neither could be.
    m_defaultSettingsFile->copy(sized);
    if (ReadWindowSettingsFile(sized, WIN_STATE_DEFAULTS) == 0) {
        return;
    }
    // Most installations carry only the plain file: its absence alone is worth a warning.
    m_defaultSettingsFile->copy(plain);
    // When the suffix left the name unchanged, the plain file has already been tried and a second
    // read is skipped.
    if (!File_Name::same_path(sized.path(), plain.path()) &&
        ReadWindowSettingsFile(plain, WIN_STATE_DEFAULTS) == 0) {
        return;
    }
    TheScreen().Warning(kDefaultSettingsMissing, plain.path());
}

void Settings::SaveLastProject(const File_Name& path) {
    File_Name full;
    full.copy(path);
    // An unset path is stored as it stands, which leaves no project set.
    if (full.is_set()) {
        full.full_path(full);
    }
    m_projectFile->copy(full);
    // The project is current by now; an unattended run only leaves the user's remembered project
    // alone.
    if (m_autoRun || !full.is_set()) {
        return;
    }
    char version[64];
    // Product name and version select where the value is stored. LoadLastProject must build the
    // same pair, or it would not find what is written here.
    if (GetVersionStr(version, sizeof version, false) != 0) {
        return;
    }
    // Remembering the last project is a convenience; a registry that cannot be written costs nothing more.
    Registry_Access::SetUserValue(TheProductsInfo().GetDisplayName(m_product), version, kLastProjectValue,
                                  full.path());
}

// The output is cleared first, so a failure never leaves an older path in it. An empty stored
// value counts as a failure.
int32_t Settings::LoadLastProject(File_Name& out) const {
    out.clear();
    char version[64];
    char path[File_Name::BUFFER_SIZE];
    if (GetVersionStr(version, sizeof version, false) != 0 ||
        Registry_Access::GetUserValue(TheProductsInfo().GetDisplayName(m_product), version, kLastProjectValue,
                                      path, sizeof path) != 0 ||
        !path[0]) {
        return 1;
    }
    out.set(path);
    return 0;
}
