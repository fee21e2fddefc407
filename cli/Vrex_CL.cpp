// The engine as a console program for unattended runs: options, project, build, reset, go, loop. The
// verdict reaches the calling batch file through the exit code that the script command exit sets.

#include "cli/Cl_Run_Driver.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"
#include "engine/wiring/Engine_Wiring.h"
#include "platform/win/Clock.h"
#include "platform/win/Process.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The one object manager of the process, never destroyed: exit ends the process from inside the run
// loop, where a destructor would run over the loop's live frames.
Top_Obj_Mgr& TheObjMgr() {
    static Top_Obj_Mgr* manager = new Top_Obj_Mgr;
    return *manager;
}

// Every partner one step a tick, nothing run ahead or skipped: the slow path a fast run must agree
// with, byte for byte. The runner's own option, so the settings never see it.
constexpr const char* kReferenceSteppingOption = "-ReferenceStepping";

} // namespace

int main(int argc, char** argv) {
    win::GuardStandardOutput("Vrex_CL", 1);
    // A run stopped by a signal must not leave its temporary files beside the project.
    win::RemoveFilesOnInterrupt();
    TheScreen().SetForm(Screen_Form::Console);
    std::printf("Running 'Vrex' (command line version)\n");
    std::fflush(stdout);
    std::vector<const char*> arguments;
    bool referenceStepping = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], kReferenceSteppingOption) == 0) {
            referenceStepping = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    Settings& settings = TheSettings();
    settings.ProcessCommandLine(static_cast<int32_t>(arguments.size()), arguments.data());
    Top_Obj_Mgr& manager = TheObjMgr();
    manager.SetReferenceStepping(referenceStepping);
    WireEngine(manager, Script_Program::VREX_CL);
    const int32_t result = RunProjectFromCommandLine(manager);
    std::fflush(nullptr);
    win::Sleep(250);
    return win::StandardOutputResult(result);
}
