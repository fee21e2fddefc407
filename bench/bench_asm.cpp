// ZELT_asm against GCC's as: a generated eTPU source of 16,000 lines in the own syntax (RAM
// accesses, channel and flow operations, semaphores, labels) and an x86 source of as many lines;
// then 16,000 lines of ALU expressions.
// Both programs run as child processes; the counters give their times and the ratio ZELT_asm / as. Each
// run must leave a complete object: one opcode block per instruction line and the closing section.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/Bench_Process.h"
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

namespace {

// The code space holds 16,384 instructions (byte addresses up to 65,535); a larger source makes no object.
constexpr int32_t kLines = 16000;

// Owns the scratch folder of both benchmarks. The only instance is a static in Prepare, so the
// files stay for the whole run and go at program exit. The folder name ends with a slash, which
// lets file names be appended directly. A new output file has to be added to the list in the
// destructor.
struct Workspace {
    std::string dir;
    std::string etpu;
    std::string x86;

    ~Workspace() {
        if (dir.empty())
            return;
        for (const char* name :
             {"code.sta", "code.eao", "code.s", "code.o", "alu.sta", "alu.eao", "alu.s", "alu.o"})
            win::DeleteFile((dir + name).c_str());
        win::RemoveDirectory(dir.c_str());
    }
};

// Formats a value the way both operand kinds below need it: 397 gives 0x18D. The longest result,
// 0x and eight digits with the final zero, takes 11 of the 16 bytes.
std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

// Builds the folder and the first pair of sources on the first call and returns the same object
// afterwards; a dir that is not empty marks the work as done. Both benchmarks call it, so either
// can run alone or first.
Workspace& Prepare() {
    static Workspace w;
    if (!w.dir.empty())
        return w;
    std::random_device device;
    const char* tmp = std::getenv("TMPDIR");
    w.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_asm_" + std::to_string(device()) + "/";
    win::CreateDirectory(w.dir.c_str());
    // The fixed seed gives the same operands in every run, so times stay comparable; only the
    // folder name above is truly random.
    std::mt19937 random(38);
    std::string etpu;
    std::string x86 = "\t.text\n";
    for (int32_t line = 0; line < kLines; ++line) {
        const uint32_t r = random();
        const std::string n = std::to_string(line);
        // Ten lines form a block that opens with a label. 16,000 lines therefore hold 1,600 labels
        // and 14,400 instructions, the number BM_Assemble expects in the object. A change to the
        // mix of cases has to change that number too.
        switch (line % 10) {
        case 0:
            etpu += "L" + n + ":\n";
            x86 += "L" + n + ":\n";
            break;
        case 1:
            // The address is one byte past a multiple of four, from 0x1 to 0x18D (99 * 4 + 1),
            // while the 32-bit access of the next case uses multiples of four up to 0x31C.
            etpu +=
                "ram p_23_0 = *((channel int24 *) " + Hex((r % 100) * 4 + 1) + "); chan set ChannelFlag0;;\n";
            x86 += "\tmovl " + std::to_string(r % 400) + "(%ebp), %eax\n";
            break;
        case 2:
            etpu += "ram *((global int32 *) " + Hex((r % 200) * 4) +
                    ") = p_31_0; chan set SvcdChan ChannelIntr;;\n";
            x86 += "\tmovl %eax, " + std::to_string(r % 800) + "(%esi)\n";
            break;
        case 3:
            etpu += "chan CurrentOutputPin = high, matchA = ertA, set MatchEnableLatchA, clear "
                    "MatchRecognitionLatchB;;\n";
            x86 += "\taddl $" + std::to_string(r % 1000) + ", %ecx\n";
            break;
        case 4:
            etpu += "ram p_23_0 = *((int24 *) diob); seq if z==true then goto L" + std::to_string(line - 4) +
                    ", flush;;\n";
            x86 += "\tjz L" + std::to_string(line - 4) + "\n";
            break;
        case 5:
            etpu +=
                "ram lock semaphore " + std::to_string(r % 4) + "; chan DisableMatchTransitionServicing;;\n";
            x86 += "\tlock xaddl %eax, (%edx)\n";
            break;
        case 6:
            etpu += "chan detectA = rising input pin edge, detectB = falling input pin edge;;\n";
            x86 += "\tandl $0xFF00, %edx\n";
            break;
        case 7:
            etpu += "ram p_31_0 = (int32) 0; chan clear ChannelFlag1;;\n";
            x86 += "\txorl %eax, %eax\n";
            break;
        case 8:
            etpu += "seq call ProgramCounter + p_31_24, flush;;\n";
            x86 += "\tcall *%ebx\n";
            break;
        default:
            etpu += "seq end;;\n";
            x86 += "\tret\n";
            break;
        }
    }
    w.etpu = w.dir + "code.sta";
    w.x86 = w.dir + "code.s";
    WriteText(w.etpu, etpu);
    WriteText(w.x86, x86);
    return w;
}

// The size of the object, or 0 (with the run marked failed) when it is not complete.
double CheckObject(benchmark::State& state, const std::string& path, int32_t instructions) {
    FILE* f = win::OpenFile(path.c_str(), "rb");
    std::string text;
    // A file that cannot be opened leaves the text empty, so the count below stays at 0 and the
    // run is marked failed like one with a partial object.
    if (f) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    int32_t blocks = 0;
    for (size_t at = text.find(".opstart "); at != std::string::npos; at = text.find(".opstart ", at + 1))
        ++blocks;
    // The count finds missing or extra instructions; the heading finds an object that was cut off
    // after its last opcode block.
    if (blocks != instructions || text.find("//===========================  Entries") == std::string::npos) {
        state.SkipWithError("the object is not complete");
        return 0;
    }
    return static_cast<double>(text.size());
}

void BM_Assemble(benchmark::State& state) {
    Workspace& w = Prepare();
    const std::string bin = BenchBinFolder();
    const std::string zelt = "\"" + bin + "ZELT_asm\" -verb=0 -syntax=orv -target=etpu2 \"" + w.etpu + "\"";
    const std::string gnu = "as --32 \"" + w.x86 + "\" -o \"" + w.dir + "code.o\"";
    Pair_Times t;
    // On false there are no usable means, and the ratio below would divide by zero, so nothing is
    // reported.
    if (!TimeAgainst(state, zelt, gnu, "an assembler failed", t))
        return;
    state.counters["lines"] = kLines;
    // The object is read after the timed loop, so the check adds nothing to the times. Label lines
    // produce no opcode block: 16,000 - 1,600 = 14,400.
    state.counters["object_bytes"] = CheckObject(state, w.dir + "code.eao", kLines - kLines / 10);
    state.counters["ZELT_asm_s"] = t.ours;
    state.counters["as_s"] = t.theirs;
    state.counters["ratio"] = t.ours / t.theirs;
    std::printf("ZELT_asm %.3f s, as %.3f s, ratio ZELT_asm/as = %.2f\n", t.ours, t.theirs,
                t.ours / t.theirs);
}

// The time shown for the benchmark is the sum of both programs, as TimeAgainst reports it; the
// separate times are in the counters. With one iteration each mean is a single run.
BENCHMARK(BM_Assemble)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ALU expressions: every line goes through the operand reduction.
// The files live in the folder of the first source, which removes them.
struct Alu_Workspace {
    std::string etpu;
    std::string x86;
};

Alu_Workspace& PrepareAlu() {
    static Alu_Workspace w;
    if (!w.etpu.empty())
        return w;
    const Workspace& dir = Prepare();
    // Eight shapes taken in turn, so each appears 2,000 times in 16,000 lines.
    static const char* const kLinesOf[] = {
        "alu a = p + 0x%X, SampleFlags;;\n", "alu p = diob + a + 1;;\n",
        "alu sr = ((u8) p) + 0x%X - 4;;\n", // an 8-bit immediate
        "alu mac = diob * ((s16) sr);;\n",   "alu if cFlag then diob = diob | (1<<sr);;\n",
        "alu a = diob << (2^^(sr+1));;\n",   "alu a = (p + sr) >> 1, DiscardFlags;;\n",
        "alu a = p - a - cFlag;;\n",
    };
    std::mt19937 random(39);
    std::string etpu, x86 = "\t.text\n";
    char line[128];
    for (int32_t i = 0; i < kLines; ++i) {
        // The number runs from 4 to 259, so the third shape, which subtracts 4 again, ends up with
        // 0 to 255 and fits its 8 bits. Shapes without a placeholder ignore the argument, but the
        // draw is still made, which keeps the random sequence independent of the shape.
        std::snprintf(line, sizeof line, kLinesOf[i % std::size(kLinesOf)],
                      static_cast<unsigned>(random() % 0x100 + 4));
        etpu += line;
        // The reference source has one plain addition per line, so the ratio compares the cost per
        // line and not equal work.
        x86 += "\taddl $" + std::to_string(random() % 1000) + ", %ecx\n";
    }
    w.etpu = dir.dir + "alu.sta";
    w.x86 = dir.dir + "alu.s";
    WriteText(w.etpu, etpu);
    WriteText(w.x86, x86);
    return w;
}

// Works like BM_Assemble on the second pair of sources. These have no labels, so the object must
// hold one opcode block for each of the 16,000 lines.
void BM_AssembleAlu(benchmark::State& state) {
    Alu_Workspace& w = PrepareAlu();
    const std::string bin = BenchBinFolder();
    const std::string zelt = "\"" + bin + "ZELT_asm\" -verb=0 -syntax=orv -target=etpu2 \"" + w.etpu + "\"";
    const std::string gnu = "as --32 \"" + w.x86 + "\" -o \"" + Prepare().dir + "alu.o\"";
    Pair_Times t;
    if (!TimeAgainst(state, zelt, gnu, "an assembler failed", t))
        return;
    state.counters["lines"] = kLines;
    state.counters["object_bytes"] = CheckObject(state, Prepare().dir + "alu.eao", kLines);
    state.counters["ZELT_asm_s"] = t.ours;
    state.counters["as_s"] = t.theirs;
    state.counters["ratio"] = t.ours / t.theirs;
    std::printf("ALU lines: ZELT_asm %.3f s, as %.3f s, ratio ZELT_asm/as = %.2f\n", t.ours, t.theirs,
                t.ours / t.theirs);
}

BENCHMARK(BM_AssembleAlu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
