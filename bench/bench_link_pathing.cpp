// The optimiser's analyses of a generated program: threads with calls, loops and skipped code, each
// with a C function of its own. Timed: the preparation and pathing of the chain, then the worst-case
// thread lengths. The time per opcode should stay flat as the program grows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

constexpr uint32_t kNop = 0x4fffffff;
constexpr uint32_t kCall = 0xffd00007;   // seq call F, flush
constexpr uint32_t kIfGoto = 0xf0d80007; // seq if z==true then goto F, flush
constexpr uint32_t kReturn = 0xffdfcef9; // seq return, flush
constexpr uint32_t kEnd = 0x0fffffff;
constexpr int64_t kOpcodesPerUnit = 15;

void Op(Optimizer& o, uint32_t word, const std::string& label = std::string()) {
    o.AddOpcodeAtomLinkTime(word, "Scope", "bench.sta", 1, false);
    if (!label.empty()) {
        const char* message = nullptr;
        etpu_fit::SetFieldLabelByName("BAF_13_0_", *o.Last()->opcode, "", label.c_str(), 0, message);
    }
}

void Label(Optimizer& o, const std::string& name) {
    o.AddLabelAtomLinkTime(0, name.c_str(), "bench.sta", 1);
}

// Per unit: a C function of 4 opcodes and a thread of 11 that calls it, loops 3 times and skips code.
void Build(Optimizer& o, int64_t opcodes) {
    o.AddTagAtomLinkTime("bench.eao", AT_NEW_UNIT);
    const int64_t units = opcodes / kOpcodesPerUnit;
    for (int64_t u = 0; u < units; ++u) {
        const std::string n = std::to_string(u);
        o.AddTagAtomLinkTime(("F" + n).c_str(), AT_FUNCTION_START);
        Label(o, "F" + n);
        Op(o, kNop);
        Op(o, kNop);
        Op(o, kNop);
        Op(o, kReturn);
        o.AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);

        const std::string thread = "_C_OV613E_T" + n + "_";
        o.AddTagAtomLinkTime(thread.c_str(), AT_FUNCTION_START);
        Label(o, thread);
        Op(o, kNop);
        Op(o, kCall, "F" + n);
        o.AddLoopIterationsLinkTime("bench.sta", 3, 1);
        Label(o, "L" + n);
        Op(o, kNop);
        Op(o, kNop);
        Op(o, kIfGoto, "L" + n);
        Op(o, kIfGoto, "S" + n);
        Op(o, kNop);
        Op(o, kNop);
        Label(o, "S" + n);
        Op(o, kNop);
        Op(o, kNop);
        Op(o, kEnd);
        o.AddTagAtomLinkTime(nullptr, AT_FUNCTION_END);
        o.AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
    }
    o.AddTagAtomLinkTime(nullptr, AT_END_UNIT);
    for (int64_t u = 0; u < units; ++u)
        o.AddPreloadAtom(("_C_OV613E_T" + std::to_string(u) + "_").c_str(), "C", 2, false);
}

void BM_PathingAndThreadLengths(benchmark::State& state) {
    ETpuLinker linker;
    linker.SetConsole([](std::string_view) {});
    const Analyses_Settings settings;
    const int64_t opcodes = state.range(0);
    int64_t threads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Optimizer>(linker, settings);
        Build(*o, opcodes);
        state.ResumeTiming();
        if (o->PrepareForAnalysis() != 0)
            state.SkipWithError("the generated program does not path");
        o->AnalyzeWctl();
        threads = 0;
        Wctl_Entry e;
        for (int32_t i = -1; o->DiscoverThreadLength(i, e) == 0;)
            threads += e.kind == 3 && e.status == 0 ? 1 : 0;
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(opcodes);
    state.counters["per_opcode"] =
        benchmark::Counter(static_cast<double>(opcodes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["analysed_starts"] = static_cast<double>(threads);
}
BENCHMARK(BM_PathingAndThreadLengths)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
