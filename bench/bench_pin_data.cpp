// The logic-analyzer data: LogPins once per step with the pin state unchanged (the compare alone) and
// changing at every step (the compare and the copy into the ring), with the allocations counted while
// logging (they must stay 0), and the master behaviour file (.BV) of 1,000,000 transitions written and
// read back as the master of the behaviour verification.

#include "common/Target_Type.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

namespace {
std::atomic<uint64_t> g_allocations{0};
} // namespace

// The replacements pair malloc with free; the compiler cannot see that they replace each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The logic-analyzer data and behaviour verification of a simulated eTPU engine.
struct Scope_Bench {
    Scope_Bench() {
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A") != 0) {
            std::fprintf(stderr, "no eTPU target\n");
            std::abort();
        }
        target = dynamic_cast<ETpu_Sim_Target*>(manager.GetTarget(0));
        const uint32_t zero[4] = {};
        scope().Reset(zero);
    }
    Tpu_Sim_Scope_Data& scope() { return *target->vtt_GetScopeData(); }
    Top_Obj_Mgr manager;
    ETpu_Sim_Target* target = nullptr;
};

void LogSteps(benchmark::State& state, bool changing) {
    Scope_Bench bench;
    uint32_t pins[4] = {0, 0, 0x5, 0x3};
    Time96 time;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        time.low += 20000;
        if (changing) {
            pins[3] ^= 1u;
        }
        bench.scope().LogPins(time, pins);
        benchmark::DoNotOptimize(bench.scope().GetWritePosition());
    }
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
    state.SetItemsProcessed(state.iterations());
}

void BM_LogPinsUnchanged(benchmark::State& state) {
    LogSteps(state, false);
}
BENCHMARK(BM_LogPinsUnchanged);

void BM_LogPinsChanging(benchmark::State& state) {
    LogSteps(state, true);
}
BENCHMARK(BM_LogPinsChanging);

// A ring of exactly one lap (the reset entry and 999,999 more) and its file.
struct Dump_Bench : Scope_Bench {
    Dump_Bench() {
        folder = std::filesystem::temp_directory_path() / ("vrex_bench_pins_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "Master.BV").string();
        uint32_t pins[4] = {};
        Time96 time;
        for (int32_t k = 1; k < Tpu_Sim_Pin_Data::DEFAULT_CAPACITY; ++k) {
            time.low += 20000000;
            pins[2] = static_cast<uint32_t>(k);
            scope().LogPins(time, pins);
        }
    }
    ~Dump_Bench() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::string path;
};

void BM_WriteBehaviorFile(benchmark::State& state) {
    Dump_Bench bench;
    for (auto _ : state) {
        if (bench.scope().WritePinDataDump(bench.path.c_str(), false) != 0) {
            state.SkipWithError("the behaviour file was not written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Tpu_Sim_Pin_Data::DEFAULT_CAPACITY);
}
BENCHMARK(BM_WriteBehaviorFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadBehaviorFile(benchmark::State& state) {
    Dump_Bench bench;
    if (bench.scope().WritePinDataDump(bench.path.c_str(), false) != 0) {
        state.SkipWithError("the behaviour file was not written");
        return;
    }
    Tpu_Sim_Behavior& behavior = bench.target->Behavior();
    for (auto _ : state) {
        behavior.Reset();
        if (behavior.ReadBvFile(bench.path.c_str()) != 0) {
            state.SkipWithError("the behaviour file was not read");
            break;
        }
    }
    uint64_t first = 0;
    state.counters["transitions"] = behavior.GetStart(first);
    state.SetItemsProcessed(state.iterations() * Tpu_Sim_Pin_Data::DEFAULT_CAPACITY);
}
BENCHMARK(BM_ReadBehaviorFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
