// What inline assembly costs a compilation: ZELT_cc on a unit of 200 one-line blocks, less ZELT_cc on
// the same unit without them, against 200 runs of ZELT_asm -inline on a source of one block (the work
// the compiler hands to the assembler, without the compiler). The counter added_over_asm is that ratio
// in wall time, added_over_asm_cpu in the CPU time of the programs and their children (the steadier
// figure on a shared machine); the compiler's own share (writing the sources, splicing) should keep it
// at 1.2 or below.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/Bench_Process.h"
#include "platform/win/Files.h"

namespace {

constexpr int32_t BLOCKS = 200;

std::string Unit(bool withBlocks) {
    std::string text = "int24 g;\nint24 arr[4];\n";
    for (int32_t i = 0; i < BLOCKS; ++i) {
        text += "void f" + std::to_string(i) + "(void)\n{\n    g = " + std::to_string(i) + ";\n";
        if (withBlocks)
            text += "#asm\n    ram p = arr[1];;\n#endasm\n";
        text += "}\n";
    }
    return text;
}

void BM_InlineBlocks(benchmark::State& state) {
    std::random_device device;
    const std::string dir = "/tmp/bench_cc_inline_" + std::to_string(device()) + "/";
    win::CreateDirectory(dir.c_str());
    const std::string bin = BenchBinFolder();
    WriteText(dir + "blocks.c", Unit(true));
    WriteText(dir + "plain.c", Unit(false));
    WriteText(dir + "one.sta", "int24\t\tg;\nint24\t\tarr;\n#pragma inline_asm_start\n"
                               "#pragma optimization_disable_start\n\n    ram p = arr+4;;\n\n"
                               "#pragma optimization_disable_end\n#pragma inline_asm_end\n");
    // The command line as the process layer splits it: double quotes around each path.
    auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    const std::string cc = quoted(bin + "ZELT_cc") + " -verb=0 -asmSyntax=ORV ";
    const std::string blocks = cc + quoted(dir + "blocks.c") + " " + quoted("-out=" + dir + "blocks.eao");
    const std::string plain = cc + quoted(dir + "plain.c") + " " + quoted("-out=" + dir + "plain.eao");
    const std::string assemble = quoted(bin + "ZELT_asm") +
                                 " -target=eTPU1 -verb=0 -mangle- -inline -syntax=orv " +
                                 quoted(dir + "one.sta") + " " + quoted("-out=" + dir + "one.eao");
    const std::vector<std::string> blocksArgs = {bin + "ZELT_cc", "-verb=0", "-asmSyntax=ORV",
                                                 dir + "blocks.c", "-out=" + dir + "blocks.eao"};
    const std::vector<std::string> plainArgs = {bin + "ZELT_cc", "-verb=0", "-asmSyntax=ORV", dir + "plain.c",
                                                "-out=" + dir + "plain.eao"};
    const std::vector<std::string> assembleArgs = {
        bin + "ZELT_asm", "-target=eTPU1", "-verb=0",       "-mangle-",
        "-inline",        "-syntax=orv",   dir + "one.sta", "-out=" + dir + "one.eao"};
    double withCpu = 0;
    double withoutCpu = 0;
    double asmCpu = 0;
    double withTotal = 0;
    double withoutTotal = 0;
    double asmTotal = 0;
    bool failed = false;
    for (auto _ : state) {
        const double with = RunProcess(blocks);
        const double without = RunProcess(plain);
        double runs = 0;
        for (int32_t i = 0; i < BLOCKS && runs >= 0; ++i) {
            const double one = RunProcess(assemble);
            runs = one < 0 ? -1 : runs + one;
        }
        if (with < 0 || without < 0 || runs < 0) {
            failed = true;
            state.SkipWithError("a program failed");
            break;
        }
        const double withC = ChildCpuSeconds(blocksArgs);
        const double withoutC = ChildCpuSeconds(plainArgs);
        double runsC = 0;
        for (int32_t i = 0; i < BLOCKS && runsC >= 0; ++i) {
            const double one = ChildCpuSeconds(assembleArgs);
            runsC = one < 0 ? -1 : runsC + one;
        }
        if (withC < 0 || withoutC < 0 || runsC < 0) {
            failed = true;
            state.SkipWithError("a program failed");
            break;
        }
        withCpu += withC;
        withoutCpu += withoutC;
        asmCpu += runsC;
        withTotal += with;
        withoutTotal += without;
        asmTotal += runs;
        state.SetIterationTime(with + without + runs);
    }
    for (const char* name : {"blocks.c", "blocks.eao", "plain.c", "plain.eao", "one.sta", "one.eao"})
        win::DeleteFile((dir + name).c_str());
    win::RemoveDirectory(dir.c_str());
    if (failed || state.iterations() == 0 || asmTotal <= 0 || asmCpu <= 0)
        return;
    const double n = static_cast<double>(state.iterations());
    state.counters["cc_with_blocks_s"] = withTotal / n;
    state.counters["cc_without_blocks_s"] = withoutTotal / n;
    state.counters["asm_200_runs_s"] = asmTotal / n;
    state.counters["added_over_asm"] = (withTotal - withoutTotal) / asmTotal;
    state.counters["cc_with_blocks_cpu_s"] = withCpu / n;
    state.counters["cc_without_blocks_cpu_s"] = withoutCpu / n;
    state.counters["asm_200_runs_cpu_s"] = asmCpu / n;
    state.counters["added_over_asm_cpu"] = (withCpu - withoutCpu) / asmCpu;
}

BENCHMARK(BM_InlineBlocks)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
