// TPU microcycles per second, trace off: the simulator's Step alone and the same through the object
// manager's run loop, with no channel requesting service and with all sixteen channels running threads
// in turn (each thread negates its own link request and links the next channel). Each rate is also given
// as a ratio to the real part at a 16.777216 MHz clock: two clocks a microcycle, 8.39 M microcycles a
// second.

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr double kRealMicrocycles = 16777216.0 / 2;

// Format 5 with every field at its "none" value but those given: A source, A destination, immediate and
// the link-request negation (0 negates).
uint32_t Immediate(uint32_t aSrc, uint32_t aDst, uint32_t imm, uint32_t lslNeg) {
    return (7u << 29) | (aSrc << 25) | (aDst << 21) | (3u << 19) | (1u << 18) | (1u << 17) |
           ((imm & 0xFF) << 9) | (lslNeg << 8) | (3u << 6) | (7u << 3) | (1u << 2) | 3u;
}
constexpr uint32_t kEnd = 0xFFFFFFFEu;

struct Tpu_Bench_Target {
    explicit Tpu_Bench_Target(bool busy) {
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        ok = manager.add_target(target_kind::TPU_SIM, 0, "Tpu") == 0;
        if (!ok) {
            return;
        }
        Mem_Map_Sim& map = tpu().GetTpuMem();
        map.AddMemBlockWithStorage(0, 0x1FF, "Data", 1u << 5);
        map.AddMemBlockWithStorage(0, 0x1FFF, "Code", 1u << 6);
        map.AddMemBlockWithStorage(0, 0xF, "Pins", 1u << 7);
        tpu().GetTrace().SetOption(0xFFFFFFFFu, false);
        tpu().vtt_Reset();
        if (!busy) {
            return;
        }
        // The thread: negate the own link request, link the next channel (CHAN_REG + 16), end.
        const uint32_t program[] = {Immediate(15, 15, 0, 0), Immediate(3, 8, 16, 1), kEnd};
        for (uint32_t i = 0; i < 3; ++i) {
            tpu().GetTpuMem().PutCodeWord(4 * i, program[i]);
        }
        // Every entry of function 0 starts it.
        for (uint32_t entry = 0; entry < 16; ++entry) {
            const uint32_t address = 0x600 + 2 * entry;
            Write(address, 0, 6);
            tpu().GetMemMap().SetWordFlags(address, false, false, true);
        }
        // Every channel function 0 at the high priority; channel 0 starts the ring by a host request.
        tpu().CfsrPort().Write16(0);
        for (int32_t n = 0; n < 16; ++n) {
            tpu().CprPort().WriteField2(2 * n, 3);
        }
        tpu().HsrrPort().WriteField2(0, 1);
    }
    Tpu_Sim_Target& tpu() { return static_cast<Tpu_Sim_Target&>(*manager.GetTarget(0)); }
    void Write(uint32_t address, uint16_t value, int32_t space) {
        Mem_Access_Data r;
        r.Set(address, space, MEM_WRITE_16);
        r.data16 = value;
        tpu().GetMemMap().vmm_MemAccess(r);
    }

    Top_Obj_Mgr manager;
    bool ok = false;
};

// The microcycles the TPU's time has advanced by: two clocks each.
double Microcycles(Tpu_Sim_Target& tpu) {
    return static_cast<double>(Time96::ToReal(tpu.GetTime())) / (2.0 * tpu.GetClockPeriod());
}

// Rates over the process's CPU time; "x real" is the rate over the real part's.
void Report(benchmark::State& state, double microcycles, double threads) {
    state.SetItemsProcessed(static_cast<int64_t>(microcycles));
    state.counters["mcycles/s"] = benchmark::Counter(microcycles, benchmark::Counter::kIsRate);
    state.counters["x real"] =
        benchmark::Counter(microcycles / kRealMicrocycles, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

// The threads the statistics counted, over every channel and function.
double Threads(Tpu_Sim_Target& tpu) {
    double n = 0;
    for (const Time96& count : tpu.Stats().count) {
        n += static_cast<double>(Time96::ToReal(count));
    }
    return n;
}

void BM_TpuStep(benchmark::State& state) {
    Tpu_Bench_Target t(state.range(0) != 0);
    if (!t.ok) {
        state.SkipWithError("no TPU");
        return;
    }
    Tpu_Sim_Target& tpu = t.tpu();
    int32_t stop = 0;
    const double first = Microcycles(tpu);
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000000; ++i) {
            tpu.Step(stop);
        }
    }
    Report(state, Microcycles(tpu) - first, Threads(tpu));
}
BENCHMARK(BM_TpuStep)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TpuRun(benchmark::State& state) {
    Tpu_Bench_Target t(state.range(0) != 0);
    if (!t.ok) {
        state.SkipWithError("no TPU");
        return;
    }
    t.manager.StartRun(RUN_GO, 0, 0, 0);
    const double first = Microcycles(t.tpu());
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        t.manager.Run(pending, stopped);
    }
    Report(state, Microcycles(t.tpu()) - first, Threads(t.tpu()));
}
BENCHMARK(BM_TpuRun)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
