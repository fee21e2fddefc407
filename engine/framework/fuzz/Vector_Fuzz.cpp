// Fuzz target over the test-vector reader: every input is a vector file, read through the
// preprocessor into a vector object on a test target, then stepped, so that what it parsed drives the
// pins. Inputs that name "include" are passed over: the preprocessor would read any file they name.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace {

const std::string& Folder() {
    // Never destroyed, so that the handler that removes the folder at exit can still read it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        auto* dir = new std::string(base + "/vector_fuzz_" + std::to_string(device()));
        win::CreateDirectory(dir->c_str());
        return dir;
    }();
    static const bool removed = (std::atexit([] { win::RemoveDirectory(Folder().c_str()); }), true);
    (void)removed;
    return *folder;
}

int32_t QuietHandler(const char*, const char*, int32_t) {
    return 0;
}

// One manager and target for the whole run; each input gets a vector object of its own.
struct World {
    World() {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler(QuietHandler);
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
        TheSettings().SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, 1);
        test_target::UseTestTargets(manager);
        if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim") != 0)
            std::abort();
        manager.GetTarget(0)->vtt_SetClockPeriod(10000000.0);
    }
    Top_Obj_Mgr manager;
    Tpu_Sim_Scope_Data scope{manager, 0, nullptr, 50};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("include") != std::string_view::npos)
        return 0;
    static World* world = new World;
    const std::string path = Folder() + "/fuzz.vec";
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        return 0;

    uint32_t pins[4] = {};
    Tpu_Vector vector(world->manager, 0, 3);
    if (vector.re_parse(pins, &world->scope, path.c_str()) == 0) {
        // What was read: the lists walked as the windows walk them, the waves played for a while.
        for (const char* n = vector.GetFirstStateName(); n; n = vector.GetNextStateName(n))
            vector.GetStateValue(n);
        for (const char* n = vector.GetFirstGroupName(); n; n = vector.GetNextGroupName(n))
            vector.GetGroupNodeCount(n);
        for (int32_t k = 0; k < 4096; ++k)
            vector.step(pins);
        vector.StepMany(1u << 20, pins);
    }
    win::DeleteFile(path.c_str());
    return 0;
}

// For the plain driver: the folder to remove at the end.
std::string VectorFuzzFolder() {
    return Folder();
}
