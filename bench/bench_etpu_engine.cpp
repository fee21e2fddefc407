// Simulated eTPU microcycles per second with all 32 channels busy and the trace off: the engine's step
// alone, and through the object manager's run loop one microcycle a tick and in bursts. Then a fixed mix
// of channel functions on the time bases (busy, mostly idle, and on a bound pair), with the trace off and
// on, as microcycles per second and as the ratio to real time.

#include "common/Text.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/ETpu_Scheduler.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/etpu/sim/digest/ETpu_Mix.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kScript = etpu_mix::kMixScript;

// The raw field values of a format at their placements, every other field at its nil value.
uint32_t Word(int32_t format, std::initializer_list<std::pair<int32_t, uint32_t>> fields) {
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t word = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        if (p.shift >= 32) {
            continue;
        }
        uint32_t raw = TheETpuTables().FieldMask(p.field);
        for (const auto& [field, value] : fields) {
            if (field == p.field) {
                raw = value;
            }
        }
        word |= raw << p.shift;
    }
    return word;
}

struct Engine_Bench {
    Engine_Bench() {
        folder = std::filesystem::temp_directory_path() / ("vrex_bench_etpu_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string script = (folder / "Bench.VrexBuild").string();
        std::ofstream(script) << kScript;
        TheSettings().SetIs(ETPU_ALERT_ON_RACE_CONDITION, 0);
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.RunBuildScriptFile(script.c_str()) != 0) {
            std::fprintf(stderr, "the benchmark's build script failed\n");
            std::abort();
        }
        target = dynamic_cast<ETpu_Sim_Target*>(manager.GetTarget(manager.FindTargetByName("A")));
        target->GetTrace().SetOption(0xFFFFFFFF, false);
        // Each thread: set flag 0, branch with a delay slot that sets flag 1, clear flag 0 and end.
        // FLC at its placements in format D3 (bits 18..16); every other field nil.
        const uint32_t setFlag0 = Word(EFMT_D3, {{EIF_FLC, 1}, {EIF_END, 1}, {EIF_RSIZ, 0}});
        const uint32_t setFlag1 = Word(EFMT_D3, {{EIF_FLC, 3}, {EIF_END, 1}, {EIF_RSIZ, 0}});
        const uint32_t endClear = Word(EFMT_D3, {{EIF_FLC, 0}, {EIF_END, 0}, {EIF_RSIZ, 0}});
        const uint32_t branch = Word(EFMT_E4, {{EIF_BCC_5_5, 1},
                                               {EIF_BCC_4_0, 31},
                                               {EIF_BCF, 0},
                                               {EIF_JC, 0},
                                               {EIF_FLS, 1},
                                               {EIF_BAF_13_0, 0x200 >> 2}});
        Load(0x100, {setFlag0, branch, setFlag1});
        Load(0x200, {endClear});
        for (int32_t channel = 0; channel < 32; ++channel) {
            target->QueueThread(channel, 0x100);
        }
        target->RepeatQueuedThreads(true);
    }
    ~Engine_Bench() { std::filesystem::remove_all(folder); }

    void Load(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            uint8_t faults[4] = {};
            target->GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::PROGRAM_SPACE, address, faults);
            address += 4;
        }
    }
    // Microcycles so far, from the engine's time.
    int64_t Microcycles() const {
        return static_cast<int64_t>(Time96::ToReal(target->GetTime()) / (2.0L * target->GetClockPeriod()));
    }

    std::filesystem::path folder;
    Top_Obj_Mgr manager;
    ETpu_Sim_Target* target = nullptr;
};

void BM_ETpuStep(benchmark::State& state) {
    Engine_Bench bench;
    int32_t stop = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(bench.target->Step(stop));
        }
        steps += 1000;
    }
    state.SetItemsProcessed(steps);
    state.counters["microcycles/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ETpuStep);

void BM_ETpuRunLoop(benchmark::State& state) {
    Engine_Bench bench;
    bench.target->SetSingleStepped(state.range(0) == 0);
    bench.manager.StartRun(RUN_GO, bench.target->GetTargetIndex(), 0, 0);
    const int64_t before = bench.Microcycles();
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        bench.manager.Run(pending, stopped);
    }
    const int64_t cycles = bench.Microcycles() - before;
    state.SetItemsProcessed(cycles);
    state.counters["microcycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "one microcycle a tick" : "bursts");
}
BENCHMARK(BM_ETpuRunLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same threads chosen by the scheduler instead of the queue: every channel linked and never cleared,
// the three priorities in turn, each entry of function 0 leading to the thread, with the preload.
void BM_ETpuScheduledStep(benchmark::State& state) {
    Engine_Bench bench;
    ETpu_Sim_Target& t = *bench.target;
    t.vtt_Reset();
    t.Channels().serviceDisable = 0;
    for (uint32_t entry = 0; entry < 32; ++entry) {
        uint8_t bytes[2] = {0x00, 0x100 >> 2};
        uint8_t faults[2] = {};
        t.GetMemMap().vmm_WriteImage(bytes, 2, Top_ETpu_Target::PROGRAM_SPACE, 2 * entry, faults);
        t.GetMemMap().SetWordFlags(2 * entry, false, false, true);
    }
    for (int32_t channel = 0; channel < 32; ++channel) {
        t.ChannelConfigPort(channel).Write32((static_cast<uint32_t>(channel % 3 + 1) << 28) | 0x40);
    }
    t.SimChannels().lsr.Write(0xFFFFFFFF);
    int32_t stop = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(t.Step(stop));
        }
        steps += 1000;
    }
    state.SetItemsProcessed(steps);
    state.counters["thread steps"] = static_cast<double>(t.Engine().lastThreadSteps);
}
BENCHMARK(BM_ETpuScheduledStep);

// One 32-bit host register read through Control space, as scripts and windows make them.
void BM_ETpuHostRegisterRead(benchmark::State& state) {
    Engine_Bench bench;
    Mem_Access_Data request;
    uint32_t offset = 0;
    for (auto _ : state) {
        request.Set(0x400 + (offset++ & 0x1F0), Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32);
        bench.target->GetMemMap().vmm_MemAccess(request);
        benchmark::DoNotOptimize(request.data32);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ETpuHostRegisterRead);

using namespace etpu_mix;

// 10 M microcycles of the mix through the run loop in bursts. Arguments: period scale (or the few busy
// channels), bound pair, trace.
void BM_ETpuMix(benchmark::State& state) {
    constexpr int64_t kMicrocycles = 10'000'000;
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const bool pair = state.range(1) != 0;
    const bool traced = state.range(2) != 0;
    int64_t simulated = 0;
    double seconds = 0;
    std::string fault;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Mix_Bench>(scale, pair, traced);
        Vrex_Time& time = bench->manager.GetTime();
        TimeDigits delta;
        // 10 M microcycles of 20 ns: 200 ms.
        delta.group[4] = 200;
        time.SetGotoDeltaDigits(delta);
        time.SelectGotoDelta();
        bench->manager.StartRun(RUN_TO_TIME, bench->engines[0]->GetTargetIndex(), 0, 0);
        state.ResumeTiming();
        // Processor time: the machine may be busy with other work.
        const std::clock_t start = std::clock();
        bool pending = false;
        int32_t stopped = 0;
        int32_t runs = 0;
        do {
            bench->manager.Run(pending, stopped);
        } while (bench->manager.GetStopReason() == STOP_RUNNING && ++runs < 1'000'000);
        seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        state.PauseTiming();
        const int64_t cycles = bench->Microcycles();
        simulated += cycles;
        if (cycles < kMicrocycles) {
            fault = "the run stopped after " + std::to_string(cycles) + " microcycles";
        } else if (fault.empty()) {
            fault = bench->CheckToggles(cycles);
        }
        bench.reset();
        state.ResumeTiming();
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    const double rate = static_cast<double>(simulated) / seconds;
    state.counters["microcycles/s"] = rate;
    // 10 ns clock: 50 M microcycles a second of real time.
    state.counters["x real time"] = rate / 50e6;
    state.SetLabel(std::string(scale == 1               ? "busy"
                               : scale == kFewBusyScale ? "few busy channels"
                                                        : "mostly idle") +
                   (pair ? ", bound pair" : ", one engine") + (traced ? ", trace on" : ", trace off"));
}
BENCHMARK(BM_ETpuMix)
    ->Args({1, 0, 0})
    ->Args({kFewBusyScale, 0, 0})
    ->Args({1, 0, 1})
    ->Args({100, 0, 0})
    ->Args({100, 0, 1})
    ->Args({1, 1, 0})
    ->Args({100, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

struct Mix_Run {
    int64_t microcycles = 0;
    double seconds = 0;
    std::string fault;
};

// 10 M microcycles of the busy or mostly idle mix on one engine, trace off, with nodes of a kind (0 none).
Mix_Run RunMixWithNodes(uint32_t scale, int32_t nodeKind) {
    auto bench = std::make_unique<Mix_Bench>(scale, false, false);
    if (nodeKind != 0) {
        AddNodes(*bench, nodeKind);
    }
    Vrex_Time& time = bench->manager.GetTime();
    TimeDigits delta;
    delta.group[4] = 200;
    time.SetGotoDeltaDigits(delta);
    time.SelectGotoDelta();
    bench->manager.StartRun(RUN_TO_TIME, bench->engines[0]->GetTargetIndex(), 0, 0);
    // The thread's processor time: the two runs compared share a loaded machine with other work.
    const std::clock_t start = std::clock();
    bool pending = false;
    int32_t stopped = 0;
    int32_t runs = 0;
    do {
        bench->manager.Run(pending, stopped);
    } while (bench->manager.GetStopReason() == STOP_RUNNING && ++runs < 1'000'000);
    Mix_Run run;
    run.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    run.microcycles = bench->Microcycles();
    run.fault = bench->CheckToggles(run.microcycles);
    DiscreteNodeMgr& nodes = *bench->engines[0]->vtt_GetDiscreteNodeMgr();
    for (int32_t i = 0; i < nodes.GetNodeCount() && run.fault.empty(); ++i) {
        const DiscreteNode& node = *nodes.NodeAt(i);
        // The captures and every function's threads change; the periods stay.
        const bool changes = nodeKind == 1 || i < 4;
        if (changes ? node.Count() < 2 : node.Count() != 1) {
            run.fault =
                std::string("node ") + node.name() + " holds " + std::to_string(node.Count()) + " samples";
        }
    }
    return run;
}

// The mix without nodes and then with them, in turn, five times; the best run of each counts, as the
// machine may be busy with other work. The speed with nodes as a share of the speed without, and the
// cost of the nodes per microcycle. Arguments: period scale, node kind (1 a state node per function, 2
// eight expression nodes).
void BM_ETpuMixNodes(benchmark::State& state) {
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const int32_t kind = static_cast<int32_t>(state.range(1));
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        for (int32_t round = 0; round < 5; ++round) {
            const Mix_Run a = RunMixWithNodes(scale, 0);
            const Mix_Run b = RunMixWithNodes(scale, kind);
            for (const Mix_Run* r : {&a, &b}) {
                if (!r->fault.empty()) {
                    state.SkipWithError(r->fault.c_str());
                    return;
                }
            }
            without = std::max(without, static_cast<double>(a.microcycles) / a.seconds);
            with = std::max(with, static_cast<double>(b.microcycles) / b.seconds);
        }
    }
    state.counters["microcycles/s without nodes"] = without;
    state.counters["microcycles/s with nodes"] = with;
    state.counters["speed kept %"] = 100.0 * with / without;
    state.counters["ns per microcycle for the nodes"] = 1e9 * (1.0 / with - 1.0 / without);
    state.SetLabel(std::string(scale == 1 ? "busy" : "mostly idle") +
                   (kind == 1 ? ", a state node per function" : ", 8 expression nodes"));
}
BENCHMARK(BM_ETpuMixNodes)
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({1, 2})
    ->Args({100, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One run of the mix with nodes and no run without, short enough to count its instructions under
// callgrind. Arguments as above.
void BM_ETpuMixNodesOnce(benchmark::State& state) {
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const int32_t kind = static_cast<int32_t>(state.range(1));
    Mix_Run run;
    for (auto _ : state) {
        run = RunMixWithNodes(scale, kind);
    }
    if (!run.fault.empty()) {
        state.SkipWithError(run.fault.c_str());
        return;
    }
    state.counters["microcycles/s"] = static_cast<double>(run.microcycles) / run.seconds;
    state.SetLabel(std::string(scale == 1 ? "busy" : "mostly idle") +
                   (kind == 1 ? ", a state node per function" : ", 8 expression nodes"));
}
BENCHMARK(BM_ETpuMixNodesOnce)->Args({1, 2})->Args({100, 2})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
