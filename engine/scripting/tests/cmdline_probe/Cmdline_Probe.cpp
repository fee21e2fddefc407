// A program entry for the command-line tests: runs the engine command line as a program does and
// prints what it left in the settings, so that tests can run it from a folder of their choosing and
// see the paths that end the process.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"

#include <cstdio>

int main(int argc, char** argv) {
    Settings& settings = TheSettings();
    settings.ProcessCommandLine(argc, argv);

    File_Name project;
    settings.GetProjectFileName(project);
    File_Name defaults;
    settings.GetDefaultSettingsFile(defaults);
    int defaultEntries = 0;
    for (const Win_Setting_Data* e = settings.TopWindowSetting(); e; e = e->Next()) {
        defaultEntries += e->State() == WIN_STATE_DEFAULTS ? 1 : 0;
    }
    const Screen& screen = TheScreen();
    std::printf("PROJECT=%s\nDEFAULTS=%s\nDEFAULT_ENTRIES=%d\nQUIET=%d\nWARNINGS=%d\nERRORS=%d\n",
                project.path(), defaults.path(), defaultEntries, screen.IsQuiet() ? 1 : 0,
                static_cast<int>(screen.m_warnings), static_cast<int>(screen.m_errors));
    return 0;
}
