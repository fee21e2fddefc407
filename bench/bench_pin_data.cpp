// The logic-analyzer data: LogPins once per step with the pin state unchanged (the compare alone) and
// changing at every step (the compare and the copy into the ring), with the allocations counted while
// logging (they must stay 0), and the master behaviour file (.BV) of 1,000,000 transitions written.

#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/framework/Tpu_Sim_Scope_Data.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

struct Scope_Bench {
    Scope_Bench() {
        const uint32_t zero[4] = {};
        scope.Reset(zero);
    }
    Top_Obj_Mgr manager;
    Tpu_Sim_Scope_Data scope{manager, 0, nullptr, 50};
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
        bench.scope.LogPins(time, pins);
        benchmark::DoNotOptimize(bench.scope.GetWritePosition());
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

void BM_WriteBehaviorFile(benchmark::State& state) {
    Scope_Bench bench;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vrex_bench_pins_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Master.BV").string();
    // The construction entry and 999,999 more: exactly one lap, nothing lost.
    uint32_t pins[4] = {};
    Time96 time;
    for (int32_t k = 1; k < Tpu_Sim_Pin_Data::DEFAULT_CAPACITY; ++k) {
        time.low += 20000000;
        pins[2] = static_cast<uint32_t>(k);
        bench.scope.LogPins(time, pins);
    }
    for (auto _ : state) {
        if (bench.scope.WritePinDataDump(path.c_str(), false) != 0) {
            state.SkipWithError("the behaviour file was not written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Tpu_Sim_Pin_Data::DEFAULT_CAPACITY);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteBehaviorFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
