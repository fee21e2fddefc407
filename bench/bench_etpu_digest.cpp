// The digest harness's long sweep: thousands of random programs and the benchmark mixes, each run with
// reference stepping and the fast way; any difference fails the benchmark with the first microcycle that
// differs and both states there. The time per seed is a measure of the harness itself.

#include "engine/etpu/sim/digest/ETpu_Digest.h"
#include "engine/etpu/sim/digest/ETpu_Digest_Corpora.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Arguments: the first seed and the number of seeds.
void BM_DigestRandomSweep(benchmark::State& state) {
    const uint32_t first = static_cast<uint32_t>(state.range(0));
    const uint32_t seeds = static_cast<uint32_t>(state.range(1));
    const std::vector<uint64_t> checkpoints = {5000, 15000, 30000, 36000};
    std::string fault;
    for (auto _ : state) {
        for (uint32_t seed = first; seed < first + seeds && fault.empty(); ++seed) {
            const Digest_Outcome outcome = CompareSteppings(RandomProject(seed), checkpoints);
            if (!outcome.same) {
                fault = DescribeRandomProject(seed) + "\n" + outcome.report;
            }
        }
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    state.counters["seeds"] = seeds;
    state.counters["seeds/s"] = benchmark::Counter(seeds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DigestRandomSweep)->Args({0, 5000})->Unit(benchmark::kSecond)->Iterations(1);

// Arguments: period scale (0 the few busy channels), bound pair, trace, node kind, logged logic-analyzer
// groups; a million microcycles in ten checkpoints.
void BM_DigestMix(benchmark::State& state) {
    std::vector<uint64_t> checkpoints;
    for (uint64_t k = 1; k <= 10; ++k) {
        checkpoints.push_back(k * 100000);
    }
    std::string fault;
    for (auto _ : state) {
        const Digest_Outcome outcome =
            CompareSteppings(MixProject(static_cast<uint32_t>(state.range(0)), state.range(1) != 0,
                                        state.range(2) != 0, static_cast<int32_t>(state.range(3)),
                                        static_cast<uint32_t>(state.range(4))),
                             checkpoints);
        if (!outcome.same) {
            fault = outcome.report;
        }
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
    }
}
BENCHMARK(BM_DigestMix)
    ->Args({1, 0, 0, 0, 0})
    ->Args({1, 0, 1, 0, 0})
    ->Args({100, 0, 0, 0, 0})
    ->Args({0, 0, 0, 0, 0})
    ->Args({100, 0, 1, 0, 0})
    ->Args({1, 1, 0, 0, 0})
    ->Args({100, 1, 0, 0, 0})
    ->Args({1, 0, 0, 1, 0})
    ->Args({100, 0, 0, 2, 0})
    ->Args({1, 0, 0, 2, 0})
    ->Args({1, 0, 0, 0, 0x02})
    ->Args({1, 0, 0, 0, 0x1D})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
