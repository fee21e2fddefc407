#include "cli/Cl_Run_Driver.h"

#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/wiring/Project_Opening.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kNotAutoRun = "Command Line version must be auto-run (-AutoRun)";
constexpr const char* kNoTargets = "No targets were created";
constexpr const char* kNothingToExecute =
    "Nothing to execute because there are no targets in the execution cue";
constexpr const char* kScriptsEnded =
    "The run ended because no script has a command left and no interrupt script is loaded,\n"
    "but no script ran the command exit";

} // namespace

int32_t RunProjectFromCommandLine(Top_Obj_Mgr& manager) {
    Screen& screen = TheScreen();
    Settings& settings = TheSettings();
    if (!settings.IsAutoRun()) {
        screen.Error(kNotAutoRun, "");
        return 1;
    }
    if (ReadSettingsProject(manager) != 0) {
        return 1;
    }
    manager.ResetAll();
    const int32_t active = manager.GetActiveTarget();
    if (active == NO_TARGET) {
        screen.Warning(kNoTargets, "");
    }
    // Nothing but the engines would be left to run: the run ends with the last script command.
    manager.SetEndWhenScriptsEnd(true);
    if (manager.StartRun(RUN_GO, active, 0, 0) != 0) {
        return 1;
    }
    while (manager.GetStopReason() == STOP_RUNNING) {
        if (!manager.TickCueHead()) {
            screen.Error(kNothingToExecute, "");
            break;
        }
        // Scripts that never had a command to end with.
        if (!manager.ScriptsCanGoOn()) {
            screen.Error(kScriptsEnded, "");
            break;
        }
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        if (pending) {
            ServicePendingScript(manager);
        }
    }
    if (manager.ScriptsEndedTheRun()) {
        screen.Error(kScriptsEnded, "");
    }
    // An open recording would otherwise stay a temporary file and its lines would be lost.
    int32_t it = NO_TARGET;
    Top_Obj_Mgr::InitTargetLoop(it);
    while (manager.NextTarget(it) == 0) {
        manager.GetTarget(it)->CloseFilesForExit();
    }
    return 1;
}
