// Fuzz target over a run's set-up: each input is a build script (VREX_FUZZ_PROJECT 0), run to create
// the targets and lay out their memory, or a project file (1), whose MCU section is restored (its
// build script run, its settings applied); then every target is reset, as a run starts. Inputs that
// could reach a file outside the fuzzer's own folder and the programs' folder (a separator, a drive,
// an include) are passed over.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Project_Section.h"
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

struct World {
    World() {
        QuietEngineInFolder(Folder(), VREX_BIN_DIR "/Vrex_CL");
        WireEngine(manager, Script_Program::VREX_CL);
    }
    static const std::string& Folder() { return FuzzFolder("setup_fuzz_"); }
    Top_Obj_Mgr manager;
};

// The MCU section, as a run restores it; sections of other owners are passed over.
void Restore(Top_Obj_Mgr& manager, Project_Script& reader) {
    int32_t depth = 0;
    while (reader.NextCommand() == 0) {
        const int32_t id = reader.GetCommandId();
        if (id == CMD_START_OBJECT_SETTINGS && depth == 0 && reader.GetIntArg(0) == project_file::MCU) {
            manager.LoadSettings(reader);
            return;
        }
        depth += id == CMD_START_OBJECT_SETTINGS ? 1 : id == CMD_END_OBJECT_SETTINGS ? -1 : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find_first_of("/\\:") != std::string_view::npos || text.find("include") != std::string_view::npos)
        return 0;
    static World* world = new World;
    const std::string& folder = World::Folder();
    const std::string input = folder + (VREX_FUZZ_PROJECT ? "/fuzz.TelvoProject" : "/fuzz.VrexBuild");
    if (!WriteFuzzFile(input, text))
        return 0;
    if (VREX_FUZZ_PROJECT) {
        TheSettings().SetProjectFileName(input.c_str());
        File_Name project;
        File_Name report;
        project.set(input.c_str());
        report.set((folder + "/fuzz_project.report").c_str());
        Project_Script reader;
        if (reader.OpenForRead(project, report) == 0)
            Restore(world->manager, reader);
    } else {
        TheSettings().SetProjectFileName((folder + "/fuzz.TelvoProject").c_str());
        world->manager.RunBuildScriptFile(input.c_str());
    }
    world->manager.ResetAll();
    win::DeleteFile(input.c_str());
    return 0;
}
