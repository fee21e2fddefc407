// ZELT_cc against GCC's front end on generated plain-C units of about 1 MB and 8 MB: typedefs,
// structs, thousands of globals and functions with nested statements and long expressions, which
// both accept. Both programs run as child processes (ZELT_cc -verb=0, gcc -fsyntax-only -std=c99);
// the counters give their times and the ratio ZELT_cc / gcc.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "bench/Bench_Process.h"
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

namespace {

struct Unit {
    std::string dir;
    std::string source;
    size_t bytes = 0;
    bool checked = false;
    bool clean = false;
    std::string complaint;

    ~Unit() {
        if (dir.empty())
            return;
        for (const char* name : {"unit.c", "unit.eao", "check.txt"})
            win::DeleteFile((dir + name).c_str());
        win::RemoveDirectory(dir.c_str());
    }
};

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

std::string Function(int32_t n, std::mt19937& random) {
    const std::string id = std::to_string(n);
    std::string g = "g";
    g += std::to_string(random() % static_cast<uint32_t>(n + 1));
    std::string s = "int f" + id + "(int x, int y)\n{\n    int i;\n    int r = " + g + ";\n";
    s += "    struct s";
    s += std::to_string(n % 50);
    s += " local;\n";
    s += "    for (i = 0; i < x; i++) {\n        if (i & 1) {\n";
    s += "            r += i * y - (x << 2) / (y + 1) + (r % 7) * (i - 3) + ((x ^ y) & 0xFF) - (r >> 1);\n";
    s += "        } else {\n            while (r > 100)\n                r -= y + 1;\n        }\n    }\n";
    s += "    local.a = r;\n    local.c[x & 3] = local.a + " + g + ";\n";
    s +=
        "    switch (x) {\n    case 1:\n        r++;\n        break;\n    case 2:\n        r = r ? r : -r;\n";
    s += "        break;\n    default:\n        r--;\n    }\n";
    s += "    do {\n        r = (r * 3 + 1) / 2;\n    } while (r > 1000 && r != x);\n";
    s += "    return r + local.c[0] + (x > y ? x - y : y - x) + (x && y || !x) + ~y + (int) sizeof "
         "local;\n}\n";
    return s;
}

Unit& Prepare(int32_t megabytes) {
    static std::map<int32_t, Unit> units;
    Unit& u = units[megabytes];
    if (!u.dir.empty())
        return u;
    std::random_device device;
    const char* tmp = std::getenv("TMPDIR");
    u.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_cc_" + std::to_string(device()) + "/";
    win::CreateDirectory(u.dir.c_str());
    std::mt19937 random(11);
    std::string s;
    const size_t target = static_cast<size_t>(megabytes) << 20;
    s.reserve(target + (64u << 10));
    for (int32_t t = 0; t < 50; ++t) {
        const std::string id = std::to_string(t);
        s += "typedef unsigned int u" + id + "_t;\n";
        s += "struct s" + id + " { int a; unsigned b : 4; int c[4]; struct s" + id + " *next; };\n";
    }
    for (int32_t n = 0; s.size() < target; ++n) {
        const std::string id = std::to_string(n);
        s += "int g" + id + " = " + std::to_string(random() % 1000) + ";\n";
        s +=
            "static const unsigned char table" + id + "[4] = { 1, 2, 3, " + std::to_string(n % 256) + " };\n";
        s += "extern int f" + id + "(int x, int y);\n";
        s += Function(n, random);
    }
    u.bytes = s.size();
    u.source = u.dir + "unit.c";
    WriteText(u.source, s);
    return u;
}

// Once per unit, with messages on: the front end must report nothing of its own.
bool CheckOnce(Unit& u, const std::string& zelt) {
    if (u.checked)
        return u.clean;
    u.checked = true;
    const std::string command =
        zelt + " \"" + u.source + "\" \"-out=" + u.dir + "unit.eao\" > \"" + u.dir + "check.txt\" 2>&1";
    const int status = std::system(command.c_str());
    std::string text;
    if (FILE* f = win::OpenFile((u.dir + "check.txt").c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    u.clean = status == 0 && text.find("CC ERROR") == std::string::npos &&
              text.find("CC WARNING") == std::string::npos;
    if (!u.clean)
        u.complaint = text.substr(0, 400);
    return u.clean;
}

void BM_Compile(benchmark::State& state) {
    Unit& u = Prepare(static_cast<int32_t>(state.range(0)));
    const std::string bin = BenchBinFolder();
    const std::string program = "\"" + bin + "ZELT_cc\"";
    if (!CheckOnce(u, program)) {
        state.SkipWithError(("ZELT_cc reported messages: " + u.complaint).c_str());
        return;
    }
    const std::string zelt = program + " -verb=0 \"" + u.source + "\" \"-out=" + u.dir + "unit.eao\"";
    const std::string gcc = "gcc -fsyntax-only -std=c99 \"" + u.source + "\"";
    double zeltTotal = 0;
    double gccTotal = 0;
    for (auto _ : state) {
        const double z = RunProcess(zelt);
        const double g = RunProcess(gcc);
        if (z < 0 || g < 0) {
            state.SkipWithError("a compiler failed");
            break;
        }
        zeltTotal += z;
        gccTotal += g;
        state.SetIterationTime(z + g);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && gccTotal > 0) {
        state.counters["MB"] = static_cast<double>(u.bytes) / (1 << 20);
        state.counters["ZELT_cc_s"] = zeltTotal / n;
        state.counters["gcc_s"] = gccTotal / n;
        state.counters["ratio"] = zeltTotal / gccTotal;
        std::printf("%.1f MB: ZELT_cc %.3f s, gcc -fsyntax-only %.3f s, ratio ZELT_cc/gcc = %.2f\n",
                    static_cast<double>(u.bytes) / (1 << 20), zeltTotal / n, gccTotal / n,
                    zeltTotal / gccTotal);
    }
}

BENCHMARK(BM_Compile)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
