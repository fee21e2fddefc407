/*
 * Runs the windowed program from start to finish: it puts the screen into windowed form, starts
 * the window system, checks the video mode and the DEP policy, lets the settings read the command
 * line, and then titles the application and runs its message loop. The window system has to be up
 * before the checks, because both report through message boxes. A small video mode only brings a
 * warning; of the two checks, only the DEP one can end the process, with exit code 1.
 */
#include "gui/Vrex_Start.h"

#include "common/Check_Screen.h"
#include "common/OrvCmdLine.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/products/Products_Info.h"
#include "gui/Vrex_Application.h"
#include "platform/owl/Application.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"
#include "platform/win/System_Info.h"

#include <cstdio>

namespace {

constexpr const char* kVideoWarning = "Orvanta Inc. suggests you improve the\r\nvideo mode before you run "
                                      "this Simulator/Debugger.\r\n\r\n%s\r\n\r\n"
                                      "A video mode of 800 by 600 is considered\r\nto be the minimum but a "
                                      "video mode of\r\n1024 by 768 or better "
                                      "is suggested.";
constexpr const char* kDepAlwaysOn =
    "The DEP (Data Execution Prevention) Policy is set to AlwaysOn; this\nwill prevent the Simulator from "
    "running.  Please disable this setting before\nrunning.  Click OK to exit.\n";
constexpr const char* kDepNotDisabled = "Failed to disable DEP on this process, Simulator may fail to run";
constexpr int32_t kDepAlwaysOnPolicy = 1;
constexpr int32_t kDepOptOutPolicy = 3;
constexpr int32_t kSmallestModeRow = 1;

void CheckDep() {
    const win::Dep_Service& dep = win::GetDepService();
    if (!dep.libraryLoads) {
        return;
    }
    // A missing getSystemPolicy gives -1, which matches neither policy below, so nothing is shown
    // and start-up goes on.
    const int32_t policy = dep.getSystemPolicy ? dep.getSystemPolicy() : -1;
    if (policy == kDepAlwaysOnPolicy) {
        win::MessageBox(nullptr, kDepAlwaysOn, "Alert", win::MB_OK | win::MB_ICONWARNING);
        win::ExitProcessNow(1);
    }
    // The setter is called only under policy 3 and only when it was found. A return of 0 counts as
    // failure and brings a warning, after which start-up continues.
    if (policy == kDepOptOutPolicy && dep.setProcessPolicy && dep.setProcessPolicy(0) == 0) {
        win::MessageBox(nullptr, kDepNotDisabled, "Alert", win::MB_OK | win::MB_ICONWARNING);
    }
}

} // namespace

int OwlMain(int argc, char* argv[]) {
    TheScreen().SetForm(Screen_Form::Windowed);
    // The window system sees only the program's name: every option is the program's own.
    int systemArgc = 1;
    char* systemArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Vrex"), nullptr};
    owl::Start_Window_System windowSystem(systemArgc, systemArgv);
    owl::Start_Window_System::InstallServices();

    [[maybe_unused]] const Products_Info products;
    Check_Screen screen;
    OrvCmdLine commandLine(argc, argv);
    char warning[1024];
    std::snprintf(warning, sizeof warning, kVideoWarning, screen.GetMessage());
    if (!screen.IsBiggerThan(kSmallestModeRow)) {
        win::MessageBox(nullptr, warning, "Video Alert", win::MB_OK | win::MB_ICONWARNING);
    }
    CheckDep();
    TheSettings().ProcessCommandLine(argc, argv);
    const char* title = TheScreen().MakeAppWindowName();
    {
        // The inner block destroys the application while the window system is still alive.
        Vrex_Application application(title);
        application.Run();
    }
    return 1;
}
