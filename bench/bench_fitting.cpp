// Fitting throughput: the compiler, assembler and linker fit every instruction they make or change, and
// the optimiser fits the copies it tries.

#include "toolchain/fitting/ETpuFit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Reserved encodings crack into values that no instruction is written with.
bool HoldsReservedValue(const ETpuOpcode& op) {
    for (int32_t f = 1; f <= EIF_NOP; ++f) {
        const ETpuValueEntry* entry = op.HasField(f) ? TheETpuTables().ValueEntry(op.Slot(f).value) : nullptr;
        if (entry != nullptr &&
            (entry->op == EOP_TRAP || (entry->text != nullptr && std::strstr(entry->text, "RESERVED")))) {
            return true;
        }
    }
    return false;
}

// Cracked opcodes of canonical words, the same number from every format that random words reach.
std::vector<ETpuOpcode> Opcodes() {
    etpu_fit::SetETpuVersion(2);
    std::mt19937 rng(2026);
    std::vector<ETpuOpcode> opcodes;
    std::vector<int32_t> perFormat(kETpuFormatCount, 0);
    for (int32_t n = 0; n < 2000000 && opcodes.size() < 27 * 64; ++n) {
        uint32_t word = static_cast<uint32_t>(rng());
        int32_t format = TheETpuTables().FormatOfOpcode(word);
        if (format == kETpuNoFormat || perFormat[format] == 64) {
            continue;
        }
        ETpuOpcode op;
        op.CrackOpcode(word, false);
        if (HoldsReservedValue(op) || etpu_fit::FitDefault(op) != 0) {
            continue;
        }
        uint32_t canonical = 0;
        op.GetCrackedWord(canonical);
        ETpuOpcode cracked;
        cracked.CrackOpcode(canonical, false);
        ETpuOpcode check(cracked);
        if (etpu_fit::FitDefault(check) != 0) {
            continue;
        }
        ++perFormat[format];
        opcodes.push_back(std::move(cracked));
    }
    return opcodes;
}

void BM_FitCrackedOpcode(benchmark::State& state) {
    const std::vector<ETpuOpcode> opcodes = Opcodes();
    size_t i = 0;
    for (auto _ : state) {
        ETpuOpcode op(opcodes[i]);
        benchmark::DoNotOptimize(etpu_fit::FitDefault(op));
        i = i + 1 == opcodes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["opcodes"] = static_cast<double>(opcodes.size());
}

void BM_FitCopyOnly(benchmark::State& state) {
    const std::vector<ETpuOpcode> opcodes = Opcodes();
    size_t i = 0;
    for (auto _ : state) {
        ETpuOpcode op(opcodes[i]);
        benchmark::DoNotOptimize(op.State());
        i = i + 1 == opcodes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FitCrackedOpcode);
BENCHMARK(BM_FitCopyOnly);
