// The arithmetic and parameter-RAM sub-operations: microcycles per second of threads that read, add,
// multiply-accumulate and write parameter RAM, and one parameter-RAM read through the engine's window
// against the same read as a memory-map request.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>

namespace {

// The single-engine layout that the simulator's tests build, read from the source tree.
const std::filesystem::path kScript = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                      "engine/etpu/sim/tests/data/ETpu1.VrexBuild";

// A word of a format from every one of its fields, given as values and raw constants.
uint32_t Assembled(int32_t format, std::initializer_list<int32_t> values,
                   std::initializer_list<std::pair<int32_t, uint32_t>> raws) {
    ETpuOpcode op;
    const char* message = nullptr;
    for (int32_t value : values) {
        op.SetFieldValue(value, message);
    }
    for (const auto& [field, raw] : raws) {
        op.SetFieldConst(field, raw, message);
    }
    uint32_t word = 0;
    if (op.AssembleRawFields(format, word) != 0) {
        std::fprintf(stderr, "the benchmark's program does not assemble\n");
        std::abort();
    }
    return word;
}

// a = a + 1 with a 24-bit read of parameter word n into p (format B2); end when asked.
uint32_t AddAndAccess(int32_t rw, uint32_t n, bool end) {
    return Assembled(EFMT_B2,
                     {end ? EIV_END_END : EIV_END_NIL, 192 /* Add */, EIV_CIN_1, EIV_BINV_NOT_INVERTED,
                      EIV_T4BBS_NIL_NIL, rw, 202 /* a */, 109 /* a */, EIV_SRC_NIL, EIV_PD_P, EIV_RSV_NIL,
                      EIV_CCS_SAVE, EIV_ZRO_PRAM},
                     {{EIF_AID_6_0, n}});
}
// MACH:MACL += a * p (format B6).
uint32_t MultiplyAccumulate() {
    return Assembled(EFMT_B6,
                     {EIV_CCSV_DISCARD, EIV_CIN_0, EIV_BINV_NOT_INVERTED, 213 /* p */, EIV_RSV_NIL,
                      202 /* a */, 124 /* nil */, EIV_SRC_NIL, EIV_SEXT_UNSIGNED, EIV_ASCE_NIL,
                      EIV_ABSE_STANDARD, EIV_ABDE_STANDARD, 167 /* MAC.S24 */},
                     {});
}

struct Subops_Bench {
    Subops_Bench() {
        TheSettings().SetIs(ETPU_ALERT_ON_RACE_CONDITION, 0);
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.RunBuildScriptFile(kScript.string().c_str()) != 0) {
            std::fprintf(stderr, "the benchmark's build script %s failed\n", kScript.string().c_str());
            std::abort();
        }
        target = dynamic_cast<ETpu_Sim_Target*>(manager.GetTarget(manager.FindTargetByName("A")));
        target->GetTrace().SetOption(0xFFFFFFFF, false);
        const uint32_t words[] = {AddAndAccess(EIV_RW_READ, 0, false), MultiplyAccumulate(),
                                  AddAndAccess(EIV_RW_WRITE, 1, true)};
        uint8_t bytes[sizeof words] = {};
        uint8_t faults[sizeof words] = {};
        for (size_t i = 0; i < std::size(words); ++i) {
            big_endian::Store32(bytes + 4 * i, words[i]);
        }
        target->GetMemMap().vmm_WriteImage(bytes, sizeof bytes, Top_ETpu_Target::PROGRAM_SPACE, 0x100,
                                           faults);
        for (int32_t channel = 0; channel < 32; ++channel) {
            target->ChannelConfigPort(channel).Write32(static_cast<uint32_t>(channel) * 2);
            target->QueueThread(channel, 0x100);
        }
        target->RepeatQueuedThreads(true);
    }
    Top_Obj_Mgr manager;
    ETpu_Sim_Target* target = nullptr;
};

void BM_ETpuArithmeticAndRamThreads(benchmark::State& state) {
    Subops_Bench bench;
    int32_t stop = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.target->Step(stop));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["microcycles/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ETpuArithmeticAndRamThreads);

void BM_PramReadThroughWindow(benchmark::State& state) {
    Subops_Bench bench;
    uint32_t address = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.target->ReadPram(address, MEM_READ_24, "benchmark"));
        address = (address + 4) & 0x3FF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PramReadThroughWindow);

void BM_PramReadAsMemoryRequest(benchmark::State& state) {
    Subops_Bench bench;
    uint32_t address = 1;
    for (auto _ : state) {
        Mem_Access_Data request;
        request.Set(address, Top_ETpu_Target::DATA_SPACE, MEM_READ_24);
        bench.target->GetMemMap().vmm_MemAccess(request);
        benchmark::DoNotOptimize(request.data24);
        address = (address + 4) & 0x3FF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PramReadAsMemoryRequest);

} // namespace
