// The optimiser's resource analyses over generated, split and pathed chains: the read and write marks of
// every atom, then the unused, busy and volatile marks. The time per atom should stay flat as the chain
// grows; each block forks forward to the block after the next one, and every fourth block ends.

#include <benchmark/benchmark.h>

#include <string>

#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

constexpr uint32_t kBody[] = {
    0x1f130fef, // alu a = b + p
    0xbfeffb82, // ram p = *((channel int24 *) 9)
    0x00093411, // alu b = a
    0xcffff885, // ram *((channel int32 *) 20) = p31_0
    0x1f335ee7, // alu d = b + a, SampleFlags
};
constexpr uint32_t kCondGoto = 0xf0d80007; // seq if z==true then goto ..., flush
constexpr uint32_t kNop = 0x4fffffff;
constexpr uint32_t kEnd = 0x0fffffff;
constexpr int64_t kBlock = 8; // opcodes per block

int64_t Build(Optimizer& o, int64_t opcodes) {
    o.AddTagAtomLinkTime("bench.eao", AT_NEW_UNIT);
    const int64_t blocks = opcodes / kBlock;
    for (int64_t b = 0; b < blocks; ++b) {
        const int32_t line = static_cast<int32_t>(b);
        o.AddLabelAtomLinkTime(0, ("L" + std::to_string(b)).c_str(), "bench.sta", line);
        for (uint32_t word : kBody)
            o.AddOpcodeAtomLinkTime(word, "Scope", "bench.sta", line, false);
        o.AddOpcodeAtomLinkTime(kCondGoto, "Scope", "bench.sta", line, false);
        const char* message = nullptr;
        const std::string to = "L" + std::to_string(b + 2 < blocks ? b + 2 : blocks - 1);
        etpu_fit::SetFieldLabelByName("BAF_13_0_", *o.Last()->opcode, "", to.c_str(), 0, message);
        o.AddOpcodeAtomLinkTime(kNop, "Scope", "bench.sta", line, false);
        o.AddOpcodeAtomLinkTime(b % 4 == 3 || b + 1 == blocks ? kEnd : kNop, "Scope", "bench.sta", line,
                                false);
    }
    o.AddTagAtomLinkTime(nullptr, AT_END_UNIT);
    o.PrepareForAnalysis();
    int64_t atoms = 0;
    for (const Atom* a = o.First(); a; a = a->next)
        ++atoms;
    return atoms;
}

void Counters(benchmark::State& state, int64_t atoms) {
    state.SetComplexityN(atoms);
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["per_atom"] =
        benchmark::Counter(static_cast<double>(atoms),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["record_bytes_per_atom"] = static_cast<double>(Atom::kRecordBytes);
}

void BM_ResourceRdWrs(benchmark::State& state) {
    ETpuLinker linker;
    linker.SetConsole([](std::string_view) {});
    const Analyses_Settings settings;
    Optimizer o(linker, settings);
    const int64_t atoms = Build(o, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(o.RebuildResourceStates());
    Counters(state, atoms);
}
BENCHMARK(BM_ResourceRdWrs)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_Resources(benchmark::State& state) {
    ETpuLinker linker;
    linker.SetConsole([](std::string_view) {});
    const Analyses_Settings settings;
    Optimizer o(linker, settings);
    const int64_t atoms = Build(o, state.range(0));
    o.RebuildResourceStates();
    for (auto _ : state)
        benchmark::DoNotOptimize(o.BuildResources());
    Counters(state, atoms);
    state.counters["saved_state_peak_bytes"] = static_cast<double>(o.resourceStatePeakBytes);
    state.counters["saved_state_bytes_per_atom"] =
        static_cast<double>(o.resourceStatePeakBytes) / static_cast<double>(atoms);
}
BENCHMARK(BM_Resources)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
