// The optimiser's atom chain at link time: a generated program of labelled blocks that branch to each
// other, appended atom by atom as the object reader does, then located and fixed up. The time per
// opcode should stay flat as the chain grows: the fixup finds each label through one index.

#include <benchmark/benchmark.h>

#include <string>

#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// nop, and a flushed goto whose destination is a label.
constexpr uint32_t kNop = 0x4fffffff;
constexpr uint32_t kGoto = 0xf7d00007;
constexpr int32_t kBlock = 8; // opcodes per labelled block

void Build(Optimizer& o, int64_t opcodes) {
    o.AddTagAtomLinkTime("bench.eao", AT_NEW_UNIT);
    const int64_t blocks = opcodes / kBlock;
    for (int64_t b = 0; b < blocks; ++b) {
        o.AddLabelAtomLinkTime(0, ("L" + std::to_string(b)).c_str(), "bench.sta", static_cast<int32_t>(b));
        for (int32_t i = 0; i + 1 < kBlock; ++i)
            o.AddOpcodeAtomLinkTime(kNop, "Scope", "bench.sta", static_cast<int32_t>(b), false);
        o.AddOpcodeAtomLinkTime(kGoto, "Scope", "bench.sta", static_cast<int32_t>(b), false);
        const char* message = nullptr;
        // Far branches: each block jumps to a block about half the program away.
        const std::string to = "L" + std::to_string((b * 7 + blocks / 2) % blocks);
        etpu_fit::SetFieldLabelByName("BAF_13_0_", *o.Last()->opcode, "", to.c_str(), 0, message);
        o.AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
    }
    o.AddTagAtomLinkTime(nullptr, AT_END_UNIT);
}

void BM_ChainBuildLocateFixup(benchmark::State& state) {
    ETpuLinker linker;
    linker.SetConsole([](std::string_view) {});
    const Analyses_Settings settings;
    const int64_t opcodes = state.range(0);
    for (auto _ : state) {
        Optimizer o(linker, settings);
        Build(o, opcodes);
        int32_t count = 0;
        o.Locate(0, 0, 0x40, 0x10000, count);
        benchmark::DoNotOptimize(o.Fixup());
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(opcodes);
    state.counters["per_opcode"] =
        benchmark::Counter(static_cast<double>(opcodes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["atom_bytes"] = static_cast<double>(sizeof(Atom));
    state.counters["record_bytes"] = static_cast<double>(Atom::kRecordBytes);
    state.counters["atom_with_opcode_bytes"] = static_cast<double>(sizeof(Atom) + sizeof(ETpuOpcode));
}
BENCHMARK(BM_ChainBuildLocateFixup)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(15000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
