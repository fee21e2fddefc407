// Test vectors: loading a generated file of a million state items through the preprocessor, loading
// files of tens of thousands of state commands, and the per-step call over 100 million steps with a
// state change every few steps. The allocations counted while playing must stay 0.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

struct Vector_Bench {
    Vector_Bench() {
        folder = std::filesystem::temp_directory_path() / ("vrex_bench_vectors_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe").parent_path();
        TheSettings().SetProgramPath((program / "Vrex_CL").string().c_str());
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A") != 0) {
            std::fprintf(stderr, "no target for the vectors\n");
            std::abort();
        }
        vector = std::make_unique<Tpu_Vector>(manager, 0, 3);
    }
    ~Vector_Bench() { std::filesystem::remove_all(folder); }

    // items state items in a wave over two nodes, ten to a line.
    std::string Generate(int32_t items, const char* frequency, bool loop) {
        const std::string path = (folder / "Bench.vec").string();
        std::ofstream out(path);
        out << "node A ch0.in\nnode B ch1.in\ngroup G A B\nstate lo 00\nstate hi 11\nstate mid 10\n"
            << "frequency " << frequency << "\nwave G" << (loop ? " (" : "");
        for (int32_t k = 0; k < items; ++k) {
            out << (k % 10 == 0 ? "\n  " : " ")
                << (k % 3 == 0   ? "hi"
                    : k % 3 == 1 ? "lo"
                                 : "mid")
                << ' ' << 1 + k % 2;
        }
        out << (loop ? " ) *" : "") << "\nend\n";
        return path;
    }
    int32_t Load(const std::string& path) { return vector->re_parse(pins, &scope, path.c_str()); }

    std::filesystem::path folder;
    Top_Obj_Mgr manager;
    std::unique_ptr<Tpu_Vector> vector;
    Tpu_Sim_Scope_Data scope{manager, 0, nullptr, 50};
    uint32_t pins[4] = {};
};

void BM_VectorLoad(benchmark::State& state) {
    Vector_Bench bench;
    const std::string path = bench.Generate(static_cast<int32_t>(state.range(0)), "1", false);
    for (auto _ : state) {
        if (bench.Load(path) != 0) {
            state.SkipWithError("the generated vector file did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorLoad)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// n state commands of distinct names, every tenth one redefining an earlier state in another case:
// each command looks its name up and inserts it in order.
void BM_VectorStates(benchmark::State& state) {
    Vector_Bench bench;
    const int64_t n = state.range(0);
    const std::string path = (bench.folder / "States.vec").string();
    {
        std::ofstream out(path);
        out << "node A ch0.in\nnode B ch1.in\ngroup G A B\n";
        for (int64_t k = 0; k < n; ++k) {
            if (k % 10 == 9)
                out << "state S" << k / 2 << " 10\n";
            else
                out << "state s" << k << " 01\n";
        }
        out << "frequency 1\nwave G s0 1 s1 1\nend\n";
    }
    for (auto _ : state) {
        if (bench.Load(path) != 0) {
            state.SkipWithError("the generated vector file did not load");
            break;
        }
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorStates)
    ->RangeMultiplier(4)
    ->Range(2500, 40000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_VectorStep(benchmark::State& state) {
    Vector_Bench bench;
    // 20 ns steps at 12.5 MHz: 4 steps a period, items of 1 and 2 periods, a loop without end.
    if (bench.Load(bench.Generate(1000, "12.5", true)) != 0) {
        state.SkipWithError("the vector file did not load");
        return;
    }
    const int64_t steps = state.range(0);
    uint64_t allocations = 0;
    uint64_t changes = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load();
        uint32_t last = bench.pins[3];
        for (int64_t n = 0; n < steps; ++n) {
            bench.vector->step(bench.pins);
            changes += bench.pins[3] != last;
            last = bench.pins[3];
        }
        benchmark::DoNotOptimize(bench.pins);
        allocations += g_allocations.load() - before;
    }
    state.SetItemsProcessed(state.iterations() * steps);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_VectorStep)->Arg(100000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
