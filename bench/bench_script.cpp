// Script execution: the steps per second of a stepping target alone and beside a script that sleeps far
// ahead (the two should be equal, with no heap allocation per tick), and zero-time script commands per
// second.

#include "Bench_Alloc_Count.h"

#include "common/Target_Type.h"
#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/TopScriptHelper.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/scripting/run/Top_Script.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Times two ways of driving scripts against a target whose own work is next to nothing, so that
// the measured cost is the framework's. Bench_Setup wires a manager to one Bench_Target and keeps
// a plain pointer to it, through which the benchmarks load a Script_File and read the step and
// command counters. One benchmark starts a run and calls the manager's Run in each iteration; the
// other restarts the script and ticks it directly until it is done. Both read g_allocations just
// before and after the measured calls, which keeps the allocations of set-up out of the ratios.
class Bench_Target final : public Top_Target {
public:
    Bench_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, 39), nullptr, nullptr) {}
    int32_t Step(int32_t&) override {
        ++steps;
        SetTime(Time96::Add(GetTime(), Time96{0, 0, 1000000, 0}));
        return 0;
    }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
    int32_t DoScriptCommand(TopScriptHelper&, int32_t) override {
        ++commands;
        return 0;
    }
    int64_t steps = 0;
    int64_t commands = 0;
};

// A script file in the temporary folder, removed with the object.
struct Script_File {
    explicit Script_File(const std::string& text) {
        // The process id keeps two running processes apart, but the objects of one process share
        // the name: only one Script_File may be alive at a time, or the first to go removes the
        // other's file.
        path = (std::filesystem::temp_directory_path() /
                ("vrex_bench_script_" + std::to_string(::getpid()) + ".VrexScript"))
                   .string();
        // The stream is a temporary, so the text is flushed and the file closed by the end of this
        // statement, before a script can be loaded from it.
        std::ofstream(path) << text;
    }
    ~Script_File() {
        // The error_code overloads keep the destructor from throwing, and a file that was never
        // written is no failure.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::path report(path);
        std::filesystem::remove(report.replace_extension("Report"), ignored);
    }
    std::string path;
};

struct Bench_Setup {
    Bench_Setup() {
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
        InstallScriptRun(manager, Script_Program::VREX_CL);
        // The creator must be in place before add_target, which makes the target through it. It
        // captures this, so a Bench_Setup must stay where it was built.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM,
                                              [this](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  auto made = std::make_unique<Bench_Target>(m, r.slot);
                                                  // The pointer is taken before ownership leaves with
                                                  // made; it only observes the target.
                                                  target = made.get();
                                                  return made;
                                              });
        manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Bench");
    }
    Top_Obj_Mgr manager;
    Bench_Target* target = nullptr;
};

// range(0): 0 the target alone, 1 beside a script that sleeps far beyond the run.
void BM_TargetBesideSleepingScript(benchmark::State& state) {
    Bench_Setup setup;
    Script_File file("at_time(1e12);\nwrite(\"never\");\n");
    // With argument 0 the test stops at its first half: the file is written but not loaded.
    if (state.range(0) == 1 && setup.target->LoadPrimaryScript(file.path.c_str(), "") != 0) {
        state.SkipWithError("the script did not load");
        return;
    }
    setup.manager.ResetAll();
    setup.manager.StartRun(RUN_GO, 0, 0, 0);
    int64_t allocations = 0;
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        setup.manager.Run(pending, stopped);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    const int64_t steps = setup.target->steps;
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    // Both totals cover the whole benchmark, so 500 allocations over 1000 steps give 0.5. With no
    // steps the divisor is 1, not 0.
    state.counters["allocs/step"] = static_cast<double>(allocations) / static_cast<double>(steps ? steps : 1);
    state.counters["script commands"] = static_cast<double>(setup.target->commands);
}

BENCHMARK(BM_TargetBesideSleepingScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Zero-time commands, one a tick, from a script of 1000 commands restarted at its end.
void BM_ZeroTimeCommands(benchmark::State& state) {
    Bench_Setup setup;
    std::string text;
    for (int32_t n = 0; n < 1000; ++n) {
        text += "write(\"command\");\n";
    }
    Script_File file(text);
    if (setup.target->LoadPrimaryScript(file.path.c_str(), "") != 0) {
        state.SkipWithError("the script did not load");
        return;
    }
    // A cast to a reference throws std::bad_cast if the script is of another type, where a pointer
    // cast would give null.
    auto& script = dynamic_cast<Top_Script&>(setup.target->GetScript());
    int64_t allocations = 0;
    for (auto _ : state) {
        // The restart lies inside the timed loop but ahead of the first counter reading, so its
        // time counts and its allocations do not.
        script.vts_Restart(false, true);
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        int32_t stop = 0;
        uint8_t keep = 1;
        int32_t cost = 0;
        // keep is the loop's only way out: vtp_Tick has to clear it when the script has nothing
        // more to run.
        while (keep) {
            script.vtp_Tick(stop, keep, cost);
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    const int64_t commands = setup.target->commands;
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
    state.counters["allocs/command"] =
        static_cast<double>(allocations) / static_cast<double>(commands ? commands : 1);
}

BENCHMARK(BM_ZeroTimeCommands)->Unit(benchmark::kMicrosecond);

} // namespace
