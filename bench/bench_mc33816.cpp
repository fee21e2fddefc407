// MC33816 microcore clocks per second: one core by its step and through the object manager's run loop,
// one clock a tick; then the whole chip (four bound cores, the DC-DC converter and an injector on)
// through the run loop, as chip clocks per second (one clock of each core), as the ratio to real time
// and with the heap allocations made inside the loop (there should be none).
//
// Real time: a 24 MHz system clock, each core at SysClk/4, the fastest clock dual-core mode allows.

#include "bench/Bench_Alloc_Count.h"
#include "common/Screen.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

constexpr double kSystemClockHz = 24e6;
constexpr uint32_t kDivider = 4;

uint16_t Op(const char* mnemonic, std::initializer_list<uint32_t> fields) {
    const int32_t word = Spd816Encode(mnemonic, fields);
    if (word < 0) {
        std::fprintf(stderr, "the benchmark's code does not encode: %s\n", mnemonic);
        std::abort();
    }
    return static_cast<uint16_t>(word);
}

struct Chip_Bench {
    explicit Chip_Bench(const char* script) {
        RegisterMc33816SimTarget(manager.GetTargetFactory());
        if (manager.RunBuildScriptFile(script) != 0) {
            std::fprintf(stderr, "the benchmark's build script failed: %s\n", script);
            std::abort();
        }
        manager.ResetAll();
        for (const char* name : {"C1", "C2", "C3", "C4"}) {
            const int32_t slot = manager.FindTargetByName(name);
            if (slot != NO_TARGET) {
                cores[count++] = dynamic_cast<Mc33816SimTarget*>(manager.GetTarget(slot));
            }
        }
        Mc33816RegisterFile& regs = cores[0]->Regs();
        regs.Shared(0x1C0) = kDivider - 1;
        for (ChanRegs& chan : regs.chan) {
            chan.signaturePending = 0;
            chan.preFlashEnable = 1;
            chan.dualUcEnable = 1;
            chan.core[0].entryPoint = 0;
            chan.core[1].entryPoint = 0x40;
        }
        // A loop of ALU work, a data RAM store and load and a jump back; core 1 of a channel runs its
        // own copy at word 0x40.
        for (int32_t n = 0; n < count; n += 2) {
            for (uint32_t base : {0u, 0x80u}) {
                Code(*cores[n], base,
                     {Op("addi", {0, 1, 0}), Op("store", {0, 4, 0}), Op("load", {5, 1, 0}),
                      Op("add", {0, 1, 2}), Op("jmpr", {0x1C})});
            }
        }
        for (int32_t n = 0; n < count; ++n) {
            cores[n]->vtt_SetClockPeriod(1e15 / kSystemClockHz);
            cores[n]->GetTrace().SetOption(0xFFFFFFFF, false);
        }
    }
    void Code(Mc33816SimTarget& core, uint32_t at, std::initializer_list<uint16_t> words) {
        for (uint16_t word : words) {
            Mem_Access_Data request;
            request.Set(at, Mc33816SimTarget::PROGRAM_SPACE, MEM_WRITE_16);
            request.data16 = word;
            core.GetMemMap().vmm_MemAccess(request);
            at += 2;
        }
    }
    void ChipModelsOn() {
        Mc33816Models& models = cores[0]->Models();
        models.converter.enabled = 1;
        InjectorModel& injector = *models.injectors[0];
        injector.enabled = 1;
        injector.boostHighSide = 0;
        injector.batteryHighSide = 1;
        injector.lowSide = 5;
    }
    // Clocks of the first core so far, from its time.
    int64_t Clocks() const {
        return static_cast<int64_t>(Time96::ToReal(cores[0]->GetTime()) /
                                    (static_cast<long double>(kDivider) * cores[0]->GetClockPeriod()));
    }
    double SimulatedSeconds() const {
        return static_cast<double>(Time96::ToReal(cores[0]->GetTime()) * 1e-15L);
    }

    Top_Obj_Mgr manager;
    Mc33816SimTarget* cores[4] = {};
    int32_t count = 0;
};

// Channel 1 core 0 of the whole chip: a core that does not run the chip update.
void BM_Mc33816Step(benchmark::State& state) {
    Chip_Bench bench(VREX_MC33816_CHIP_SCRIPT);
    Mc33816SimTarget& core = *bench.cores[0];
    int32_t stop = 0;
    int64_t clocks = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(core.Step(stop));
        }
        clocks += 1000;
    }
    if (core.InstructionCounter() < clocks / 2) {
        state.SkipWithError("the core did not run its loop");
    }
    state.SetItemsProcessed(clocks);
    state.counters["core clocks/s"] =
        benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mc33816Step);

// Through the run loop: one core alone, which is its chip's updater (0), or the whole chip with its
// models (1).
void BM_Mc33816RunLoop(benchmark::State& state) {
    const bool chip = state.range(0) != 0;
    Chip_Bench bench(chip ? VREX_MC33816_CHIP_SCRIPT : VREX_MC33816_CORE_SCRIPT);
    if (chip) {
        bench.ChipModelsOn();
    }
    bench.manager.StartRun(RUN_GO, bench.cores[0]->GetTargetIndex(), 0, 0);
    const int64_t clocksBefore = bench.Clocks();
    const double simulatedBefore = bench.SimulatedSeconds();
    int64_t allocations = 0;
    double seconds = 0;
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        bench.manager.Run(pending, stopped);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    if (bench.manager.GetStopReason() != STOP_RUNNING) {
        state.SkipWithError("the run stopped");
        return;
    }
    const int64_t clocks = bench.Clocks() - clocksBefore;
    for (int32_t n = 0; n < bench.count; ++n) {
        if (bench.cores[n]->InstructionCounter() < clocks / 2) {
            state.SkipWithError("a core did not run its loop");
            return;
        }
    }
    state.SetItemsProcessed(clocks);
    state.counters[chip ? "chip clocks/s" : "core clocks/s"] =
        benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
    state.counters["x real time"] = (bench.SimulatedSeconds() - simulatedBefore) / seconds;
    state.counters["allocs in loop"] = static_cast<double>(allocations);
    state.SetLabel(chip ? "four bound cores, converter and injector" : "one core");
}
BENCHMARK(BM_Mc33816RunLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
