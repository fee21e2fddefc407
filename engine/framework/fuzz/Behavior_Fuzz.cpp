// Fuzz target over the behaviour readers: the first byte picks a behaviour file (.BV, read at once) or
// an enhanced one (.EBV, played back in blocks); the rest is the file. A master that loads is then
// checked against a run of pin changes made from the input, with continuous checking on and off, so
// that what the reader accepted drives the verification, its failure limit and the difference file.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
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

namespace {

const std::string& Folder() {
    // Never destroyed, so that the handler that removes the folder at exit can still read it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        auto* dir = new std::string(base + "/behavior_fuzz_" + std::to_string(device()));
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

// Pins named as the test target names them, found again by those names, as an enhanced file's
// header names its columns.
class Named_Pin_Target : public test_target::Test_Target {
public:
    using Test_Target::Test_Target;
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t /*fold*/) override {
        unsigned node = 0;
        char rest = 0;
        if (std::sscanf(name, "PIN%2u%c", &node, &rest) != 1 || node >= 96)
            return 1;
        number = static_cast<int32_t>(node);
        return 0;
    }
};

struct World {
    World() {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler(QuietHandler);
        test_target::UseTestTargets(manager);
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Named_Pin_Target>(m, r.slot, target_kind::ETPU_SIM, r.subType, "sim");
            });
        if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim") != 0)
            std::abort();
        manager.GetTarget(0)->vtt_SetClockPeriod(10000000.0);
    }
    Top_Obj_Mgr manager;
};

Time96 Femtoseconds(uint64_t fs) {
    return Time96{0, static_cast<uint32_t>(fs >> 32), static_cast<uint32_t>(fs), 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384)
        return 0;
    static World* world = new World;
    const bool enhanced = (data[0] & 1) != 0;
    const bool continuous = (data[0] & 2) != 0;
    const std::string path = Folder() + (enhanced ? "/fuzz.ebv" : "/fuzz.bv");
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !written)
        return 0;

    Top_Target& target = *world->manager.GetTarget(0);
    auto scope = std::make_unique<Tpu_Sim_Scope_Data>(world->manager, 0, &target, 50);
    auto behavior = std::make_unique<Tpu_Sim_Behavior>(target, scope.get());
    scope->SetBehavior(behavior.get());
    scope->LogAllNodes();
    behavior->Reset();
    uint32_t pins[4] = {};
    scope->Reset(pins);
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, continuous ? 1 : 0);
    const int32_t loaded = enhanced ? behavior->RunEbvFile(path.c_str()) : behavior->ReadBvFile(path.c_str());
    if (loaded == 0) {
        // Pin changes at times and on nodes taken from the input, about a microsecond apart.
        uint64_t now = 0;
        uint32_t seed = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            seed = (seed ^ data[i]) * 16777619u;
        std::mt19937 random(seed);
        for (int32_t k = 0; k < 2000; ++k) {
            now += 1 + random() % 2000000000u;
            const uint32_t node = random() % 96;
            pins[3 - (node >> 5)] ^= 1u << (node & 31);
            scope->LogPins(Femtoseconds(now), pins, behavior.get(), false, nullptr, nullptr);
        }
        int32_t failures = 0;
        behavior->VerifyAll(failures);
        behavior->StopEbvFile();
    }
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
    behavior.reset();
    scope.reset();
    win::DeleteFile(path.c_str());
    return 0;
}

std::string BehaviorFuzzFolder() {
    return Folder();
}
