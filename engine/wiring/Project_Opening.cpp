/*
 * Opens the project named in the settings and restores the object manager from its MCU section.
 * The path is made absolute and stored back, the file is parsed with a report beside it, a
 * doubtful version brings a warning only, and the sections before the MCU one are skipped. The
 * caller's function then gets the same reader for what follows. A result of 1 means that the
 * project was not restored, and the steps after the failing one do not run.
 */
#include "engine/wiring/Project_Opening.h"

#include "common/File_Name.h"
#include "common/Product_Version.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/products/Products_Info.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProjectParseFailed =
    "The project file could not be read without errors, so it is not run.\nIts parse report is the "
    "following file:\n";
constexpr const char* kProjectMissing = "Unable to load the following project file\n";
constexpr const char* kNoProjectSection =
    "The project file holds no MCU section, so there is nothing to restore:\n";
// Takes six strings in this order: path, product name, product name, running version, version
// sentence, product name. Both snprintf calls below must pass them alike.
constexpr const char* kVersionProblem =
    "\nProblems were encountered reading the following PROJECT file:\n\n      %s\n\nThe probable cause is "
    "that an older version of\nthe %s is opening a newer PROJECT file version.\n\nNote that you are "
    "running %s %s.\n\n%s\n\nUsually things will still work ok.  When you close\nthis %s (thereby saving "
    "a current version of\nthe project file) and re-open it, this problem\nwill generally be resolved.\n";

// "<project name>_project.report" beside the project.
File_Name ReportName(const File_Name& project) {
    File_Name named;
    named.append_name(project, "_project");
    File_Name report;
    report.replace_ext(named, "report");
    return report;
}

// A project older programs wrote without a version line, or one newer than this program.
void WarnOfVersionProblem(const Project_Script& reader, const File_Name& project) {
    // Returns silently only if the version is known and compare_version does not object to it. In
    // the other cases it warns, and the caller carries on.
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    const bool known = reader.GetFileVersion(major, minor, build) == 0;
    const int32_t product = TheSettings().GetRunningProduct();
    if (known && !compare_version(product, major, minor, static_cast<char>(build))) {
        return;
    }
    std::string versionLine = "The project file version could not be determined.";
    char fileVersion[64] = {};
    // The number is quoted only when all three parts are above 0; otherwise the sentence above
    // stands.
    if (known && major > 0 && minor > 0 && build > 0 &&
        MakeVersionStr(major, minor, static_cast<char>(build), fileVersion, sizeof fileVersion, true) == 0) {
        versionLine = std::string("The project file is ") + fileVersion + ".";
    }
    char running[64] = {};
    GetVersionStr(running, sizeof running, true);
    const char* name = TheProductsInfo().GetDisplayName(product);
    const char* path = project.path() ? project.path() : "";
    // This first call writes nothing and only measures. A length of 500 gives a buffer of 501, and
    // the final resize drops the terminator again. A negative result leaves one byte, and so an
    // empty text.
    const int size =
        std::snprintf(nullptr, 0, kVersionProblem, path, name, name, running, versionLine.c_str(), name);
    std::string text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    std::snprintf(text.data(), text.size(), kVersionProblem, path, name, name, running, versionLine.c_str(),
                  name);
    text.resize(text.size() - 1);
    TheScreen().Warning(text.c_str(), "");
}

// Skips a section the console runner has no owner for, nested sections included.
void SkipSection(Project_Script& reader) {
    // Starts at 1 because the caller has already read the start of the section. A nested start
    // raises it to 2, and its end brings it back to 1. The end of the commands also stops the
    // loop.
    int32_t depth = 1;
    while (depth > 0 && reader.NextCommand() == 0) {
        const int32_t id = reader.GetCommandId();
        if (id == CMD_START_OBJECT_SETTINGS) {
            ++depth;
        } else if (id == CMD_END_OBJECT_SETTINGS) {
            --depth;
        }
    }
}

// 0 when the MCU section was restored whole.
int32_t Restore(Top_Obj_Mgr& manager, Project_Script& reader, const File_Name& project) {
    // Unwanted sections are skipped whole, so a start nested inside one is not taken for the MCU
    // section. The first MCU section found decides the result.
    while (reader.NextCommand() == 0) {
        if (reader.GetCommandId() != CMD_START_OBJECT_SETTINGS) {
            continue;
        }
        if (reader.GetIntArg(0) == project_file::MCU) {
            return manager.LoadSettings(reader);
        }
        SkipSection(reader);
    }
    TheScreen().Error(kNoProjectSection, project.path());
    return 1;
}

} // namespace

int32_t ReadSettingsProject(Top_Obj_Mgr& manager) {
    // The empty function tests as false, so nothing is called after the restore.
    return ReadSettingsProject(manager, {});
}

int32_t ReadSettingsProject(Top_Obj_Mgr& manager, const std::function<void(Project_Section_Reader&)>& rest) {
    Screen& screen = TheScreen();
    Settings& settings = TheSettings();
    File_Name project;
    settings.GetProjectFileName(project);
    // The project brings its own build defines.
    settings.ClearBuildDefine();
    if (project.is_empty()) {
        // The command line has already said why there is no project.
        return 1;
    }
    // Made absolute first, so that the settings and the report name both rest on the full path.
    project.full_path(project);
    settings.SetProjectFileName(project.path());
    const File_Name report = ReportName(project);

    if (!project.exists()) {
        screen.Error(kProjectMissing, project.path());
        return 1;
    }
    Project_Script reader;
    if (reader.OpenForRead(project, report) != 0) {
        // A project cut short by an error would run what parsed and could pass a test it never ran.
        screen.Error(kProjectParseFailed, report.path());
        return 1;
    }
    WarnOfVersionProblem(reader, project);
    if (Restore(manager, reader, project) != 0) {
        return 1;
    }
    // Reached only after a complete restore, so the caller's function can rely on the manager
    // being loaded.
    if (rest) {
        rest(reader);
    }
    return 0;
}
