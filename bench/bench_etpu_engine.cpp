// Simulated eTPU microcycles per second with all 32 channels busy and the trace off: the engine's step
// alone, and through the object manager's run loop one microcycle a tick and in bursts.

#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/Run_Codes.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kScript =
    "instantiate_target_ex1(ETPU_SIM, MPC5554_B_1, \"A\");\n"
    "add_mem_block(\"A\", 0x0000, 0x3FFF, \"Code\", ETPU_CODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0x4000, 0xFFFFFFFF, \"UnusedCode\", ETPU_CODE_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedCode\", ETPU_CODE_SPACE, RW_ALL);\n"
    "add_mem_block(\"A\", 0x0000, 0x0BFF, \"Pram\", ETPU_DATA_SPACE);\n"
    "add_non_mem_block(\"A\", 0x0C00, 0xFFFFFFFF, \"UnusedPram\", ETPU_DATA_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedPram\", ETPU_DATA_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"A\", 0x0000, 0x0BFF, \"Host\", ETPU_CTRL_SPACE);\n"
    "set_block_to_internal(\"A\", \"Host\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"A\", 0x0C00, 0xFFFFFFFF, \"UnusedHost\", ETPU_CTRL_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedHost\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_mem_block(\"A\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0x0100, 0xFFFFFFFF, \"UnusedNodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0, 0xFFFFFFFF, \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE);\n";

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

} // namespace
