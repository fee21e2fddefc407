// Cracking throughput of the eTPU instruction model: the simulator decodes every code word through it.

#include "engine/etpu/ETpuOpcode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint32_t> Words() {
    // The fixed seed gives the simulating and the disassembling benchmark the same words, so their
    // rates can be compared.
    std::mt19937 rng(2024);
    std::vector<uint32_t> words(4096);
    for (uint32_t& w : words) {
        w = static_cast<uint32_t>(rng());
    }
    return words;
}

void CrackWords(benchmark::State& state, bool simulate) {
    const std::vector<uint32_t> words = Words();
    ETpuOpcode op;
    size_t i = 0;
    for (auto _ : state) {
        op.CrackOpcode(words[i], simulate);
        benchmark::DoNotOptimize(op.FuncList().data());
        // The mask wraps 4095 back to 0 without a division; it works only while the number of
        // words is a power of two.
        i = (i + 1) & (words.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ETpuCrackSimulate(benchmark::State& state) {
    CrackWords(state, true);
}
void BM_ETpuCrackDisassemble(benchmark::State& state) {
    CrackWords(state, false);
}

// Cracks one constant word each time, so unlike the random words it shows the cost of a single
// unchanging path.
void BM_ETpuCrackNop(benchmark::State& state) {
    ETpuOpcode op;
    for (auto _ : state) {
        op.CrackOpcode(0x4FFFFFFFu, true);
        benchmark::DoNotOptimize(op.FuncList().data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ETpuCrackSimulate);
BENCHMARK(BM_ETpuCrackDisassemble);
BENCHMARK(BM_ETpuCrackNop);
