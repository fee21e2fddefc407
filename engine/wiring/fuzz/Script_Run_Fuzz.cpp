// Fuzz target over script execution: each input is an eTPU script, parsed and then run command by
// command on a real simulated eTPU built from a build script, as a run's script partner would run it.
// Inputs that could reach a file outside the fuzzer's own folder (a separator, a drive, an include) are
// passed over; the commands that end the process only reach a hook here.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings.h"
#include "engine/wiring/Engine_Wiring.h"
#include "engine/wiring/fuzz/Fuzz_Folder.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& Folder() {
    return FuzzFolder("script_run_fuzz_");
}

struct World {
    World() {
        QuietEngineInFolder(Folder(), VREX_BIN_DIR "/Vrex_CL");
        TheSettings().SetProjectFileName((Folder() + "/fuzz.old").c_str());
        WireEngine(manager, Script_Program::VREX_CL);
        if (manager.RunBuildScriptFile(VREX_FUZZ_BUILD_SCRIPT) != 0)
            std::abort();
        target = manager.GetTarget(manager.FindTargetByName("A"));
        if (!target)
            std::abort();
    }
    Top_Obj_Mgr manager;
    Top_Target* target = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find_first_of("/\\:") != std::string_view::npos ||
        text.find("include") != std::string_view::npos)
        return 0;
    static World* world = new World;
    const std::string script = Folder() + "/fuzz.VrexScript";
    if (!WriteFuzzFile(script, text))
        return 0;
    ScriptHelperParser parser(5, 0, nullptr, 0, world->target->GetTargetIndex());
    File_Name scriptName;
    File_Name reportName;
    scriptName.set(script.c_str());
    reportName.set((Folder() + "/fuzz.Report").c_str());
    if (parser.ParseFile(scriptName, reportName) == 0) {
        int32_t line = 0;
        for (int32_t n = 0; n < 2000 && parser.NextInstruction(line) == 0; ++n)
            world->target->DoScriptCommand(parser, parser.GetCommandId());
    }
    win::DeleteFile(script.c_str());
    win::DeleteFile((Folder() + "/fuzz.Report").c_str());
    return 0;
}
