// CPU32 instructions per second on a cross-compiled loop kernel (CRC-32 and a sort), trace off: the
// simulator's Step alone, the same through the object manager's run loop, and the same ELF under
// qemu-user's 68020 model, reported as a ratio (qemu translates to host code; the ratio is no goal).

#include "Bench_Process.h"

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kDone = 0x30000;
constexpr uint32_t kRounds = 0x30004;
// Zeroed RAM: the kernel reads an argument count of 0 there.
constexpr uint32_t kStack = 0x3F000;

struct Loop_Target {
    Loop_Target() {
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        ok = manager.add_target(target_kind::SIM32, 0, "Cpu") == 0;
        if (!ok) {
            return;
        }
        Mem_Map_Sim& map = *cpu().GetMemMap().vmm_GetSimMap();
        map.AddMemBlockWithStorage(0, 0x3FFFF, "Ram", 0xFF);
        map.SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_ADDRESS_FAULT);
        ok = cpu().load_code(VREX_CPU32_LOOP_ELF) == 0;
        elfRounds = PeekLong(kRounds);
        PokeLong(0, kStack);
        PokeLong(4, Entry());
        // Endless rounds here; qemu runs the rounds the ELF gives.
        PokeLong(kRounds, 0xFFFFFFFF);
        cpu().GetTrace().SetOption(0xFFFFFFFFu, false);
        cpu().vtt_Reset();
    }
    Sim_Cpu32& cpu() { return static_cast<Sim_Cpu32&>(*manager.GetTarget(0)); }
    void PokeLong(uint32_t address, uint32_t value) {
        uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[4] = {};
        cpu().GetMemMap().vmm_WriteImage(bytes, 4, 5, address, faults);
    }
    uint32_t PeekLong(uint32_t address) {
        uint8_t bytes[4] = {};
        uint8_t faults[4] = {};
        cpu().GetMemMap().vmm_ReadImage(address, 4, 5, bytes, faults);
        return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    }
    // The ELF header's entry address.
    static uint32_t Entry() {
        FILE* f = std::fopen(VREX_CPU32_LOOP_ELF, "rb");
        uint8_t h[28] = {};
        if (f) {
            if (std::fread(h, 1, sizeof h, f) != sizeof h) {
                h[24] = h[25] = h[26] = h[27] = 0;
            }
            std::fclose(f);
        }
        return (uint32_t{h[24]} << 24) | (uint32_t{h[25]} << 16) | (uint32_t{h[26]} << 8) | h[27];
    }

    Top_Obj_Mgr manager;
    bool ok = false;
    uint32_t elfRounds = 0;
};

// Instructions per round and per second of Step, measured in the simulator.
double g_instructionsPerRound = 0;
double g_stepRate = 0;

void BM_Cpu32Step(benchmark::State& state) {
    Loop_Target t;
    if (!t.ok) {
        state.SkipWithError("the kernel did not load");
        return;
    }
    Sim_Cpu32& cpu = t.cpu();
    int32_t stop = 0;
    // Past the table set-up, into the rounds.
    while (t.PeekLong(kDone) < 2) {
        cpu.Step(stop);
    }
    const uint32_t firstRound = t.PeekLong(kDone);
    int64_t steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000000; ++i) {
            cpu.Step(stop);
        }
        steps += 1000000;
    }
    const uint32_t rounds = t.PeekLong(kDone) - firstRound;
    if (rounds > 0) {
        g_instructionsPerRound = static_cast<double>(steps) / rounds;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0) {
        g_stepRate = static_cast<double>(steps) / seconds;
    }
    state.SetItemsProcessed(steps);
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["instr/round"] = g_instructionsPerRound;
    state.counters["alive"] = cpu.IsHalted() ? 0 : 1;
}
BENCHMARK(BM_Cpu32Step)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Cpu32Run(benchmark::State& state) {
    Loop_Target t;
    if (!t.ok) {
        state.SkipWithError("the kernel did not load");
        return;
    }
    t.manager.StartRun(RUN_GO, 0, 0, 0);
    int32_t before = 0;
    t.cpu().GetStepCount(before);
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        t.manager.Run(pending, stopped);
    }
    int32_t after = 0;
    const bool counted = t.cpu().GetStepCount(after) == 0;
    const double steps = counted ? static_cast<double>(after - before) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(steps));
    state.counters["instr/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cpu32Run)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The whole ELF under qemu: its rounds times the simulator's instructions per round, over the wall time;
// the start-up is a run of the same ELF that does no rounds.
void BM_Cpu32Qemu(benchmark::State& state) {
    Loop_Target t;
    if (!t.ok || g_instructionsPerRound <= 0) {
        state.SkipWithError("the simulator's run comes first");
        return;
    }
    const std::string command = std::string(VREX_QEMU_M68K) + " -cpu m68020 " + VREX_CPU32_LOOP_ELF;
    double full = 0;
    double startUp = 0;
    for (auto _ : state) {
        const double f = RunProcess(command);
        const double s = RunProcess(command + " x");
        if (f < 0 || s < 0) {
            state.SkipWithError("qemu-m68k failed");
            return;
        }
        full += f;
        startUp += s;
    }
    const double instructions = static_cast<double>(t.elfRounds) * g_instructionsPerRound;
    const double qemuRate = instructions * static_cast<double>(state.iterations()) / full;
    state.counters["qemu instr/s"] = qemuRate;
    state.counters["start-up %"] = 100.0 * startUp / full;
    state.counters["qemu/Step"] = g_stepRate > 0 ? qemuRate / g_stepRate : 0;
}
BENCHMARK(BM_Cpu32Qemu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
