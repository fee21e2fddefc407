// The tests' own unattended run on an eTPU target, until the console program exists: builds the targets
// of a build script, loads a test-vector file and a script file into the first target, streams the
// messages to a log file in test-suite mode and runs the loop; after the reset the program file's words
// are written.
// The script's exit command ends the process with the run's verdict.
//
//   vrex_etpu_script_runner <build script> <program> <vector file> <script file> <log file> <test name>
//
// Exit codes of its own: 2 when the run could not be set up, 3 when the script ended without exit.

#include "../Program_File.h"

#include "common/Screen.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kSetupFailed = 2;
constexpr int32_t kNoExit = 3;
constexpr int32_t kMaxBursts = 100000;

int32_t Request(Top_Target& target, int32_t fileId, const char* path) {
    FileIoData request;
    request.fileId = fileId;
    return request.path.set(path) != 0 ? 1 : target.DoFileIo(request, false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: vrex_etpu_script_runner <build script> <program> <vector file> "
                             "<script file> <log file> <test name>\n");
        return kSetupFailed;
    }
    Screen& screen = TheScreen();
    screen.SetForm(Screen_Form::Console);
    Settings& settings = TheSettings();
    settings.SetIs(IDE_USE_GNU_CPP, 0);
    // The vector file's preprocessor sits beside the programs.
    settings.SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
    if (screen.SetTestName(argv[6]) != 0 || screen.SetLogFile(argv[5]) != 0) {
        return kSetupFailed;
    }
    screen.SetReportMode(1);

    Top_Obj_Mgr manager;
    InstallScriptRun(manager, Script_Program::VREX_CL);
    RegisterETpuSimTarget(manager.GetTargetFactory());
    if (manager.RunBuildScriptFile(argv[1]) != 0) {
        return kSetupFailed;
    }
    int32_t slot = NO_TARGET;
    Top_Obj_Mgr::InitTargetLoop(slot);
    if (manager.NextTarget(slot) != 0) {
        return kSetupFailed;
    }
    Top_Target& target = *manager.GetTarget(slot);
    if (Request(target, VECTOR_NAME, argv[3]) != 0 || Request(target, SCRIPT_NAME, argv[4]) != 0) {
        return kSetupFailed;
    }
    manager.ResetAll();
    if (WriteProgramFile(target, argv[2]) != 0 || manager.StartRun(RUN_GO, slot, 0, 0) != 0) {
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
