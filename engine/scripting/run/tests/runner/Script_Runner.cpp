// The tests' own unattended run, until the console program exists: builds the targets of a build
// script, loads a script file into the first target, streams the messages to a log file in test-suite
// mode and runs the loop. The script's exit command ends the process with the run's verdict.
//
//   vrex_script_runner <build script> <script file> <log file> <test name> [<startup script>]
//
// A startup script runs on the target once its script file is loaded.
// Exit codes of its own: 2 when the run could not be set up, 3 when the script ended without exit.

#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"

#include <cstdio>

namespace {

constexpr int32_t kSetupFailed = 2;
constexpr int32_t kNoExit = 3;
// A script that never reaches exit (a hex-image target's time stands still) ends the run after these.
constexpr int32_t kMaxBursts = 20;

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: vrex_script_runner <build script> <script file> <log file> <test name> "
                             "[<startup script>]\n");
        return kSetupFailed;
    }
    Screen& screen = TheScreen();
    screen.SetForm(Screen_Form::Console);
    TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    if (screen.SetTestName(argv[4]) != 0 || screen.SetLogFile(argv[3]) != 0) {
        return kSetupFailed;
    }
    screen.SetReportMode(1);

    Top_Obj_Mgr manager;
    InstallScriptRun(manager, Script_Program::VREX_CL);
    if (manager.RunBuildScriptFile(argv[1]) != 0) {
        return kSetupFailed;
    }
    int32_t target = NO_TARGET;
    Top_Obj_Mgr::InitTargetLoop(target);
    if (manager.NextTarget(target) != 0) {
        return kSetupFailed;
    }
    FileIoData request;
    request.fileId = SCRIPT_NAME;
    if (request.path.set(argv[2]) != 0 || manager.GetTarget(target)->DoFileIo(request, false) != 0) {
        return kSetupFailed;
    }
    if (argc == 6) {
        FileIoData startup;
        startup.fileId = SCRIPT_STARTUP;
        if (startup.path.set(argv[5]) != 0 || manager.GetTarget(target)->DoFileIo(startup, false) != 0) {
            return kSetupFailed;
        }
    }
    manager.ResetAll();
    if (manager.StartRun(RUN_GO, target, 0, 0) != 0) {
        return kSetupFailed;
    }
    for (int32_t burst = 0; burst < kMaxBursts && manager.GetStopReason() == STOP_RUNNING; ++burst) {
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        if (pending) {
            ServicePendingScript(manager);
        }
    }
    return kNoExit;
}
