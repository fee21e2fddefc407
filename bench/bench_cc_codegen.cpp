// The compiler's instruction path: a mix of instructions (register moves, immediates that sample the
// flags, symbolic RAM accesses, branches to labels) built, fitted and written as opcode blocks by the
// code generator's builders, against the bare fit of the same instructions in the same run. The
// counters give the ratio (goal: at most 2) and the heap allocations per instruction of the builder path.

#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/fitting/ETpuFit.h"

#include "bench/Bench_Alloc_Count.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace codegen;

constexpr int32_t kKinds = 8;

// Instruction i of the mix, built through the builders; accumulate leaves it unfitted.
int32_t BuildOne(int32_t i, ETpuOpcode& op, Builder_Texts texts, bool accumulate) {
    static const Symbol_Operand kGlobal{nullptr, "engine_count", 0};
    static const Symbol_Operand kMember{"Pwm", "period", 4};
    static const char* const kLabels[] = {"_Pwm_OV613E_Loop_", "_Pwm_OV613E_Done_", "_Pwm_OV613E_Idle_"};
    const uint32_t k = static_cast<uint32_t>(i);
    bool emitted = false;
    switch (i % kKinds) {
    case 0:
        return BuildMove(op, reg::A, reg::SR, texts, accumulate, emitted);
    case 1:
        return BuildMove(op, reg::DIOB, reg::P, texts, accumulate, emitted);
    case 2:
        return BuildAluImmediate(op, RegisterToFieldValueA(reg::A), EIV_ALU_ADD,
                                 RegisterToFieldValueB(reg::A), true, k & 0xFFu, nullptr, texts, accumulate);
    case 3:
        return BuildAluImmediateFlags(op, RegisterToFieldValueA(reg::P_7_0), EIV_ALU_AND,
                                      RegisterToFieldValueB(reg::P_7_0), EIV_CCSV_SAVE8, k & 0x7Fu, texts,
                                      accumulate);
    case 4:
        return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 1 + 4 * (k & 63),
                              &kGlobal, texts, accumulate);
    case 5:
        return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32, EIF_AID_6_0, 4 * (k & 31), &kMember,
                              texts, accumulate);
    case 6:
        return BuildBranch(op, EIV_BCC_Z, EIV_BCF_TRUE, EIV_JC_GOTO, false, kLabels[k % 3], texts,
                           accumulate);
    default:
        return BuildBranch(op, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, true, kLabels[k % 3], texts,
                           accumulate);
    }
}

constexpr int32_t kMix = 4096;

void BM_BuildFitAndBlockAgainstFit(benchmark::State& state) {
    // The same instructions, built once and kept unfitted for the bare fit.
    std::vector<ETpuOpcode> built(kMix);
    Builder_Buffers buffers;
    for (int32_t i = 0; i < kMix; ++i)
        if (BuildOne(i, built[i], buffers.Texts(), true) != 0) {
            state.SkipWithError(buffers.error1.c_str());
            return;
        }
    ETpuOpcode scratch;
    ETpuOpcode instruction;
    std::string object;
    object.reserve(1 << 20);
    double ours = 0;
    double fitOnly = 0;
    double copyOnly = 0;
    double buildFit = 0;
    int64_t allocations = 0;
    int64_t instructions = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The builders: clear, set, fit and write the opcode block; the caller's "\t%s\n".
        object.clear();
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        auto start = Clock::now();
        for (int32_t i = 0; i < kMix; ++i) {
            if (BuildOne(i, instruction, buffers.Texts(), false) != 0) {
                state.SkipWithError(buffers.error1.c_str());
                return;
            }
            object += '\t';
            object += buffers.text;
            object += '\n';
        }
        auto stop = Clock::now();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        instructions += kMix;
        const double seconds = std::chrono::duration<double>(stop - start).count();
        ours += seconds;
        state.SetIterationTime(seconds);

        // The bare fit of each instruction, from a copy of its unfitted form.
        start = Clock::now();
        for (int32_t i = 0; i < kMix; ++i) {
            scratch = built[i];
            int32_t id = 0;
            const char* text = "";
            const char* arg = "";
            uint32_t word = 0;
            benchmark::DoNotOptimize(etpu_fit::Fit(scratch, id, text, word, arg));
        }
        stop = Clock::now();
        fitOnly += std::chrono::duration<double>(stop - start).count();

        // The builders' fields and the fit, without the opcode block.
        start = Clock::now();
        for (int32_t i = 0; i < kMix; ++i) {
            instruction.Reset();
            BuildOne(i, instruction, buffers.Texts(), true);
            int32_t id = 0;
            const char* text = "";
            const char* arg = "";
            uint32_t word = 0;
            benchmark::DoNotOptimize(etpu_fit::Fit(instruction, id, text, word, arg));
        }
        stop = Clock::now();
        buildFit += std::chrono::duration<double>(stop - start).count();

        // The copies alone, which the bare fit needs and the builders do not.
        start = Clock::now();
        for (int32_t i = 0; i < kMix; ++i) {
            scratch = built[i];
            benchmark::DoNotOptimize(scratch.State());
        }
        stop = Clock::now();
        copyOnly += std::chrono::duration<double>(stop - start).count();
        benchmark::DoNotOptimize(object.data());
    }
    const double perInstruction = 1e9 / static_cast<double>(instructions);
    state.counters["instructions"] = kMix;
    state.counters["builders_ns"] = ours * perInstruction;
    state.counters["fit_ns"] = fitOnly * perInstruction;
    state.counters["copy_ns"] = copyOnly * perInstruction;
    state.counters["build_fit_ns"] = buildFit * perInstruction;
    state.counters["ratio"] = ours / fitOnly;
    // The bare fit without the copy that feeds it.
    state.counters["ratio_fit_less_copy"] = ours / (fitOnly - copyOnly);
    state.counters["allocs_per_instruction"] =
        static_cast<double>(allocations) / static_cast<double>(instructions);
    state.counters["object_bytes"] = static_cast<double>(object.size());
}

} // namespace

BENCHMARK(BM_BuildFitAndBlockAgainstFit)->UseManualTime()->Unit(benchmark::kMicrosecond);
