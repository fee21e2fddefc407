// ZELT_link on generated objects that fill the code memory: 15 000 opcodes in 40 objects, each with its
// globals (read by the opcodes at their addresses), code labels and branches to labels of other objects;
// against m68k-linux-gnu-ld linking 40 objects of 60 KB of code in all, with as many symbols and
// relocations. Both run as child processes; the counters give their times, the ratio ZELT_link / ld and
// ZELT_link's peak resident memory. The same objects linked by the default options (every
// optimisation, the analyses file and the report) add their time, their ratios to ld and to the plain
// link, and their peak.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/Bench_Process.h"
#include "platform/win/Files.h"

namespace {

constexpr int32_t kObjects = 40;
constexpr int32_t kOpcodesPerObject = 375;
constexpr int32_t kLabelEvery = 25;
constexpr int32_t kGlobalsPerObject = 5;

constexpr const char* kNop = "0x4fffffff";
constexpr const char* kGoto = "0xf7d00007";
constexpr const char* kGlobalRead = "0xcfeff002"; // ram p31_0 = *((global int32 *) 8)

std::string Label(int32_t object, int32_t k) {
    return "L_" + std::to_string(object) + "_" + std::to_string(k);
}

std::string EaoObject(int32_t o) {
    std::string t = ".file \"o" + std::to_string(o) +
                    ".sta\";\n.producer ZELT_asm;\n.version 2, 22, B;\n"
                    ".target ETPU1;\n.line 1;\n";
    for (int32_t g = 0; g < kGlobalsPerObject; ++g)
        t += ".def g_" + std::to_string(o) + "_" + std::to_string(g) + "; .val " + std::to_string(4 * g) +
             "; .scl 2; .type 5; .endef;\n";
    const int32_t labels = kOpcodesPerObject / kLabelEvery;
    for (int32_t i = 0; i < kOpcodesPerObject; ++i) {
        t += ".line " + std::to_string(i + 2) + ";\n";
        if (i % kLabelEvery == 0)
            t += ".def " + Label(o, i / kLabelEvery) + "; .scl 6; .endef;\n";
        if (i % kLabelEvery == kLabelEvery - 1) {
            // A branch into another object, about half the program away.
            const int32_t to = (o + kObjects / 2 + i) % kObjects;
            t += std::string(".opstart ") + kGoto + "; .oplabel BAF_13_0_,OV6B2D_NAMELESS_CLASS," +
                 Label(to, (i / kLabelEvery + 3) % labels) + ",0; .opend;\n";
        } else if (i % 5 == 2) {
            t += std::string(".opstart ") + kGlobalRead + "; .opend;\n";
        } else {
            t += std::string(".opstart ") + kNop + "; .opend;\n";
        }
    }
    return t;
}

// The same shape for the 68k: 1.5 KB of code per object, a label every 25 instructions, absolute
// calls into other objects and reads of the globals, each a relocation.
std::string M68kObject(int32_t o) {
    std::string t = "\t.data\n";
    for (int32_t g = 0; g < kGlobalsPerObject; ++g)
        t += "\t.globl g_" + std::to_string(o) + "_" + std::to_string(g) + "\ng_" + std::to_string(o) + "_" +
             std::to_string(g) + ":\t.long 0\n";
    t += "\t.text\n";
    const int32_t labels = kOpcodesPerObject / kLabelEvery;
    for (int32_t i = 0; i < kOpcodesPerObject; ++i) {
        if (i % kLabelEvery == 0)
            t += "\t.globl " + Label(o, i / kLabelEvery) + "\n" + Label(o, i / kLabelEvery) + ":\n";
        if (i % kLabelEvery == kLabelEvery - 1) {
            const int32_t to = (o + kObjects / 2 + i) % kObjects;
            t += "\tjsr " + Label(to, (i / kLabelEvery + 3) % labels) + "\n";
        } else if (i % 5 == 2) {
            t += "\tmove.l g_" + std::to_string(o) + "_0,%d0\n";
        } else {
            t += "\tnop\n\tnop\n";
        }
    }
    return t;
}

struct Objects {
    std::string dir;
    std::string eao;  // the object names for ZELT_link
    std::string m68k; // and for ld
    bool ready = false;
};

Objects& Prepare() {
    static Objects o = [] {
        Objects out;
        const char* tmp = std::getenv("TMPDIR");
        out.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_link_" +
                  std::to_string(std::random_device()()) + "/";
        win::CreateDirectory(out.dir.c_str());
        for (int32_t i = 0; i < kObjects; ++i) {
            const std::string base = out.dir + "o" + std::to_string(i);
            if (!WriteText(base + ".eao", EaoObject(i)) || !WriteText(base + ".s", M68kObject(i)) ||
                RunProcess("m68k-linux-gnu-as -o \"" + base + ".o\" \"" + base + ".s\"") < 0)
                return out;
            out.eao += " \"" + base + ".eao\"";
            out.m68k += " \"" + base + ".o\"";
        }
        out.ready = true;
        return out;
    }();
    return o;
}

void BM_Link(benchmark::State& state) {
    Objects& o = Prepare();
    if (!o.ready) {
        state.SkipWithError("the objects could not be made");
        return;
    }
    const std::string zelt = "\"" + BenchBinFolder() + "ZELT_link\" -verb=0 -CodeSize=0x10000 -elf- ";
    const std::string plain = zelt + "-opt- -ana- -out=\"" + o.dir + "z\"" + o.eao;
    const std::string full = zelt + "-out=\"" + o.dir + "d\"" + o.eao;
    const std::string ld = "m68k-linux-gnu-ld -e L_0_0 -o \"" + o.dir + "m.elf\"" + o.m68k;
    Pair_Times t;
    if (!TimeAgainst(state, plain, ld, "a linker failed", t))
        return;
    const double full_s = RunProcess(full);
    if (full_s < 0) {
        state.SkipWithError("the default link failed");
        return;
    }
    const double peak = PeakMegabytes(plain);
    const double fullPeak = PeakMegabytes(full);
    state.counters["ZELT_link_s"] = t.ours;
    state.counters["ld_s"] = t.theirs;
    state.counters["ratio"] = t.ours / t.theirs;
    state.counters["peak_MB"] = peak;
    state.counters["default_s"] = full_s;
    state.counters["default_ratio"] = full_s / t.ours;
    state.counters["default_peak_MB"] = fullPeak;
    std::printf("ZELT_link %.3f s, ld %.3f s, ratio ZELT_link/ld = %.2f, ZELT_link peak %.1f MB\n", t.ours,
                t.theirs, t.ours / t.theirs, peak);
    std::printf("default link %.3f s, ratio default/ld = %.2f, default/plain = %.2f, peak %.1f MB\n", full_s,
                full_s / t.theirs, full_s / t.ours, fullPeak);
}
BENCHMARK(BM_Link)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
