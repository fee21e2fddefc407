// ZELT_cpp against GCC's cpp on one large generated source (over 10 MB with its headers): many
// macros, function-like invocations, conditionals, comments and guarded includes. Both programs
// run as child processes; the counters give their times and the ratio ZELT_cpp / cpp.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/Bench_Process.h"
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

namespace {

// The main source draws header numbers below kHeaders and macro numbers below kMacrosPerHeader, so
// each name it uses is defined: 40 * 60 = 2,400 sets of four macros.
constexpr int32_t kHeaders = 40;
constexpr int32_t kMacrosPerHeader = 60;

// Owns the generated files. An empty dir means nothing was prepared, and the destructor then
// deletes nothing; dir ends in a slash, so file names are appended directly.
struct Workspace {
    std::string dir;
    std::string source;
    size_t bytes = 0;

    ~Workspace() {
        if (dir.empty())
            return;
        for (int32_t h = 0; h < kHeaders; ++h)
            win::DeleteFile((dir + "h" + std::to_string(h) + ".h").c_str());
        // A directory must be empty to be removed, so an output added to the benchmark needs its
        // name here too.
        for (const char* name : {"main.c", "zelt.i", "gcc.i"})
            win::DeleteFile((dir + name).c_str());
        win::RemoveDirectory(dir.c_str());
    }
};

std::string Header(int32_t h) {
    std::string s =
        "#ifndef HEADER_" + std::to_string(h) + "_H\n#define HEADER_" + std::to_string(h) + "_H\n";
    s += "/* Header " + std::to_string(h) + ": constants and accessors */\n";
    for (int32_t m = 0; m < kMacrosPerHeader; ++m) {
        const std::string n = std::to_string(h) + "_" + std::to_string(m);
        // The decimal digits of 1000 + m are read as hex: m = 59 in header 2 gives (0x1059 + 2),
        // which is 4187.
        s += "#define CONST_" + n + " (0x" + std::to_string(1000 + m) + " + " + std::to_string(h) + ")\n";
        s += "#define GET_" + n + "(base, idx) ((base)[(idx) + CONST_" + n + "])  // accessor\n";
        s += "#define CAT_" + n + "(a, b) a ## b ## _" + std::to_string(m) + "\n";
        s += "#define STR_" + n + "(x) #x\n";
    }
    // Each header includes the next inside its own guard, so h0.h nests through all 40 and the
    // last one ends the chain.
    if (h + 1 < kHeaders)
        s += "#include \"h" + std::to_string(h + 1) + ".h\"\n";
    s += "#endif\n";
    return s;
}

// Builds the files on the first call and returns the same workspace afterwards; being static, it
// is cleaned up at program exit.
Workspace& Prepare() {
    static Workspace w;
    if (!w.dir.empty())
        return w;
    std::random_device device;
    const char* tmp = std::getenv("TMPDIR");
    w.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_cpp_" + std::to_string(device()) + "/";
    win::CreateDirectory(w.dir.c_str());
    for (int32_t h = 0; h < kHeaders; ++h) {
        const std::string text = Header(h);
        w.bytes += text.size();
        WriteText(w.dir + "h" + std::to_string(h) + ".h", text);
    }
    // A fixed seed keeps the generated text the same from run to run, so times stay comparable.
    std::mt19937 random(7);
    std::string s;
    s.reserve(11u << 20);
    // h0.h already brings in every header, so h7.h, h14.h and the rest up to h35.h exercise only
    // the skipping of a guarded file.
    for (int32_t h = 0; h < kHeaders; h += 7)
        s += "#include \"h" + std::to_string(h) + ".h\"\n";
    int32_t line = 0;
    // Stops at the first whole piece past 10.5 MiB, so no conditional is left open and the 11 MiB
    // reserve suffices.
    while (s.size() < (10u << 20) + (512u << 10)) {
        const std::string n =
            std::to_string(random() % kHeaders) + "_" + std::to_string(random() % kMacrosPerHeader);
        // The increment comes before the case body runs, so the first piece takes case 0 but
        // declares v1.
        switch (line++ % 8) {
        case 0:
            s += "int v" + std::to_string(line) + " = CONST_" + n + " * 3; /* a constant */\n";
            break;
        case 1:
            s += "    total += GET_" + n + "(table, i + " + std::to_string(line % 97) + ");\n";
            break;
        case 2:
            // Pastes three tokens: with line at 3 and macro number 5, the declared name is
            // name3_5.
            s += "long CAT_" + n + "(name, " + std::to_string(line) + ") = 0;  // pasted name\n";
            break;
        case 3:
            // The argument holds a string literal, so the # operator has to escape its quotes.
            s += "const char* s" + std::to_string(line) + " = STR_" + n + "(text with \"quotes\");\n";
            break;
        case 4:
            // Always takes the first branch: the smallest constant is 0x1000 = 4096, and h0.h has
            // already led to HEADER_1_H.
            s += "#if CONST_" + n + " > 1010 && defined(HEADER_1_H)\nint big" + std::to_string(line) +
                 ";\n#else\nint small;\n#endif\n";
            break;
        case 5:
            s += "x = y + z * (w - 1) / 2; if (x > 10) { call(x, y, \"literal text\", 'c'); }\n";
            break;
        case 6:
            s += "/* a comment that spans\n   two lines */ int after" + std::to_string(line) + ";\n";
            break;
        default:
            // The index is itself a macro, expanded as an argument before GET puts it in its body.
            s += "#ifdef HEADER_3_H\nfloat f" + std::to_string(line) + " = 1.5e3 + GET_" + n +
                 "(arr, CONST_" + n + ");\n#endif\n";
            break;
        }
    }
    w.bytes += s.size();
    w.source = w.dir + "main.c";
    WriteText(w.source, s);
    return w;
}

void BM_Preprocess(benchmark::State& state) {
    Workspace& w = Prepare();
    const std::string bin = BenchBinFolder();
    const std::string zelt =
        "\"" + bin + "ZELT_cpp\" -verb=0 \"" + w.source + "\" \"-out=" + w.dir + "zelt.i\"";
    const std::string gcc = "cpp \"" + w.source + "\" -o \"" + w.dir + "gcc.i\"";
    Pair_Times t;
    if (!TimeAgainst(state, zelt, gcc, "a preprocessor failed", t))
        return;
    state.counters["MB"] = static_cast<double>(w.bytes) / (1 << 20);
    state.counters["ZELT_cpp_s"] = t.ours;
    state.counters["gcc_cpp_s"] = t.theirs;
    state.counters["ratio"] = t.ours / t.theirs;
    std::printf("ZELT_cpp %.3f s, gcc cpp %.3f s, ratio ZELT_cpp/cpp = %.2f\n", t.ours, t.theirs,
                t.ours / t.theirs);
}

// The fixed count keeps the library from adding iterations to reach a minimum time.
BENCHMARK(BM_Preprocess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
