// ZELT_cc against GCC's front end on generated plain-C units of about 1 MB and 8 MB: typedefs,
// structs, thousands of globals and functions with nested statements and long expressions, which
// both accept. Both programs run as child processes (ZELT_cc -verb=0, gcc -fsyntax-only -std=c99);
// the counters give their times, the ratio ZELT_cc / gcc and both programs' peak memory (the function
// bodies stay to the end for the code generator).
//
// The scanner's classification of one identifier at file level, as the file's types grow: through
// the front end's name index, and through a walk of every type list for comparison.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/Bench_Process.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

// 128 ints of 3 bytes and 64 tables of 4 take 640 of the 1024 bytes of global data memory.
constexpr int32_t DEFINED_INTS = 128;
constexpr int32_t DEFINED_TABLES = 64;

// While the code generator has no code for functions a unit with functions fails with this one message
// and exit code 1, after the whole front end and the generator's visit ran.
constexpr const char* NO_CODE_TEXT = ": code generation not supported yet";
constexpr int32_t NO_CODE_EXIT = 1;

struct Unit {
    std::string dir;
    std::string source;
    size_t bytes = 0;
    bool checked = false;
    bool clean = false;
    int32_t exitCode = 0;
    std::string complaint;

    ~Unit() {
        if (dir.empty())
            return;
        for (const char* name : {"unit.c", "unit.eao", "check.txt"})
            win::DeleteFile((dir + name).c_str());
        win::RemoveDirectory(dir.c_str());
    }
};

std::string Function(int32_t n, std::mt19937& random) {
    const std::string id = std::to_string(n);
    std::string g = "g";
    g += std::to_string(random() % static_cast<uint32_t>(n + 1));
    // r is assigned, not initialized, and each local struct's name tells its type: until functions
    // have blocks of their own, locals are file-level names, where a second initialized definition or
    // a second type of one name is an error.
    const std::string local = "local" + std::to_string(n % 50);
    // No return statement: the function's result goes to a global, so no step the front end still
    // lacks decides whether the function ends in a return.
    std::string s = "void f" + id + "(int x, int y)\n{\n    int i;\n    int r;\n    r = " + g + ";\n";
    s += "    struct s";
    s += std::to_string(n % 50);
    s += " " + local + ";\n";
    s += "    for (i = 0; i < x; i++) {\n        if (i & 1) {\n";
    s += "            r += i * y - (x << 2) / (y + 1) + (r % 7) * (i - 3) + ((x ^ y) & 0xFF) - (r >> 1);\n";
    s += "        } else {\n            while (r > 100)\n                r -= y + 1;\n        }\n    }\n";
    s += "    " + local + ".a = r;\n    " + local + ".c[x & 3] = " + local + ".a + " + g + ";\n";
    s +=
        "    switch (x) {\n    case 1:\n        r++;\n        break;\n    case 2:\n        r = r ? r : -r;\n";
    s += "        break;\n    default:\n        r--;\n    }\n";
    s += "    do {\n        r = (r * 3 + 1) / 2;\n    } while (r > 1000 && r != x);\n";
    s += "    " + g + " = r + " + local +
         ".c[0] + (x > y ? x - y : y - x) + (x && y || !x) + ~y + (int) sizeof " + local + ";\n}\n";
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
        s += "struct s" + id + " { int a; unsigned b : 12; int c[4]; struct s" + id + " *next; };\n";
    }
    for (int32_t n = 0; s.size() < target; ++n) {
        const std::string id = std::to_string(n);
        // Global data memory holds 1 KB: the first globals are defined, the others declared.
        const uint32_t value = random() % 1000;
        if (n < DEFINED_INTS)
            s += "int g" + id + " = " + std::to_string(value) + ";\n";
        else
            s += "extern int g" + id + ";\n";
        if (n < DEFINED_TABLES)
            s += "static const unsigned char table" + id + "[4] = { 1, 2, 3, " + std::to_string(n % 256) +
                 " };\n";
        else
            s += "extern const unsigned char table" + id + "[4];\n";
        s += "extern void f" + id + "(int x, int y);\n";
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
    // The one error allowed is the missing code generator's, after the front end reported nothing.
    const size_t error = text.find("CC ERROR");
    const size_t end = error == std::string::npos ? error : text.find('\n', error);
    const std::string errorLine =
        error == std::string::npos ? std::string() : text.substr(error, end - error);
    const bool onlyNoCode = errorLine.size() > std::strlen(NO_CODE_TEXT) &&
                            errorLine.compare(errorLine.size() - std::strlen(NO_CODE_TEXT), std::string::npos,
                                              NO_CODE_TEXT) == 0 &&
                            text.find("CC ERROR", error + 1) == std::string::npos;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    u.clean =
        text.find("CC WARNING") == std::string::npos &&
        ((code == 0 && text.find("CC ERROR") == std::string::npos) || (code == NO_CODE_EXIT && onlyNoCode));
    u.exitCode = code;
    if (!u.clean)
        u.complaint = text.substr(0, 400);
    return u.clean;
}

// Peak resident memory of one run of a shell command line, in megabytes; negative when it did not run.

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
    Pair_Times t;
    if (!TimeAgainst(state, zelt, gcc, "a compiler failed", t, u.exitCode))
        return;
    const double megabytes = static_cast<double>(u.bytes) / (1 << 20);
    state.counters["MB"] = megabytes;
    state.counters["ZELT_cc_s"] = t.ours;
    state.counters["gcc_s"] = t.theirs;
    state.counters["ratio"] = t.ours / t.theirs;
    const double oursPeak = PeakMegabytes(zelt);
    const double theirsPeak = PeakMegabytes(gcc);
    state.counters["ZELT_cc_peak_MB"] = oursPeak;
    state.counters["gcc_peak_MB"] = theirsPeak;
    std::printf("%.1f MB: ZELT_cc %.3f s, gcc -fsyntax-only %.3f s, ratio ZELT_cc/gcc = %.2f; peak memory "
                "ZELT_cc %.0f MB, gcc %.0f MB\n",
                megabytes, t.ours, t.theirs, t.ours / t.theirs, oursPeak, theirsPeak);
}

BENCHMARK(BM_Compile)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A unit of about 1 MB that the code generator and GCC both compile: plain int and unsigned functions
// whose statements repeat subexpressions over globals and parameters, in straight code, loops and
// branches. Compiled by ZELT_cc with its common-subexpression temporaries, without them (-optDis=0x20)
// and by gcc -O0 -c, each as a child process; the times are the children's CPU time (user and system,
// with their own children), as the machine may be shared.
std::string CseFunction(int32_t k) {
    const std::string id = std::to_string(k);
    std::string s = "int f" + id + "(int a, int b, int c, int d)\n{\n    int x;\n    int y;\n    int i;\n";
    s += "    unsigned int u;\n    x = ga + gb + c;\n    y = ga + gb + d;\n";
    s += "    u = (unsigned int)(a + b) + " + std::to_string(k % 97 + 3) + "u;\n";
    s += "    x = x + (gc ^ gd) - " + std::to_string(k % 7) + ";\n";
    s += "    y = y - (gc ^ gd) + " + std::to_string(k % 11) + ";\n";
    s += "    i = (ga & gc) + x;\n    x = (ga & gc) - i;\n";
    s += "    for (i = 0; i < c; i++) {\n        if ((a + b) > i)\n            x = x + (a + b) - (c - d);\n";
    s += "        else\n            y = y - (a + b) + (c - d);\n    }\n";
    const std::string bump = "(b + c + " + std::to_string(k % 13) + ")";
    s += "    while (x > " + std::to_string(k % 500 + 100) + ") {\n        x = x - " + bump + ";\n";
    s += "        total = total + " + bump + ";\n    }\n";
    s += "    u = u ^ (mask & (unsigned int)(x + y));\n";
    s += "    y = (x << 2) + (y >> 1) + (x << 2) - (a ^ b) + (a ^ b);\n";
    s += "    total = total + (ga - gb) + (int)(u & 0xFFu) + (ga - gb);\n";
    s += "    return x + y + (a * b + c);\n}\n";
    return s;
}

void BM_CompileCse(benchmark::State& state) {
    std::random_device device;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_cc_cse_" + std::to_string(device()) + "/";
    win::CreateDirectory(dir.c_str());
    std::string s = "int total;\nunsigned int mask;\nint ga;\nint gb;\nint gc;\nint gd;\n";
    for (int32_t k = 0; s.size() < (size_t{1} << 20); ++k)
        s += CseFunction(k);
    const std::string source = dir + "cse.c";
    const std::vector<std::string> outputs = {dir + "cse.eao", dir + "plain.eao", dir + "cse.o"};
    if (!WriteText(source, s)) {
        state.SkipWithError("the source could not be written");
        return;
    }
    const std::string zelt = BenchBinFolder() + "ZELT_cc";
    const std::vector<std::string> withCse = {zelt, "-verb=0", source, "-out=" + outputs[0]};
    const std::vector<std::string> withoutCse = {zelt, "-verb=0", "-optDis=0x20", source,
                                                 "-out=" + outputs[1]};
    const std::vector<std::string> gcc = {"gcc", "-O0", "-c", source, "-o", outputs[2]};
    double with = 0;
    double without = 0;
    double reference = 0;
    for (auto _ : state) {
        const double w = ChildCpuSeconds(withCse);
        const double wo = ChildCpuSeconds(withoutCse);
        const double g = ChildCpuSeconds(gcc);
        if (w < 0 || wo < 0 || g < 0) {
            state.SkipWithError("a compiler failed");
            break;
        }
        with += w;
        without += wo;
        reference += g;
        state.SetIterationTime(w + wo + g);
    }
    for (const std::string& f : outputs)
        win::DeleteFile(f.c_str());
    win::DeleteFile(source.c_str());
    win::RemoveDirectory(dir.c_str());
    if (state.iterations() == 0 || reference <= 0 || without <= 0)
        return;
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(s.size()) / (1 << 20);
    state.counters["cc_cse_cpu_s"] = with / n;
    state.counters["cc_no_cse_cpu_s"] = without / n;
    state.counters["gcc_O0_cpu_s"] = reference / n;
    state.counters["cc_over_gcc"] = with / reference;
    state.counters["cse_over_no_cse"] = with / without;
}

BENCHMARK(BM_CompileCse)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Inputs of one shape grown large, each compiled once per iteration: n structs whose members point
// back at their own struct, one struct of n members (all but the first thousand bytes refused as too
// large), and n redeclarations of one global. Wall time and the compiler's peak memory.
enum Shape { SELF_POINTING = 0, MEMBERS = 1, REDECLARED = 2 };

std::string ShapeSource(int64_t shape, int64_t n) {
    std::string s;
    if (shape == SELF_POINTING) {
        for (int64_t k = 0; k < n; ++k) {
            const std::string id = std::to_string(k);
            s += "struct node" + id + " { struct node" + id + " *a, *b, *c; };\nstruct node" + id + " x" +
                 id + ";\n";
        }
    } else if (shape == MEMBERS) {
        s += "struct S {\n";
        for (int64_t k = 0; k < n; ++k)
            s += "int8 m" + std::to_string(k) + ";\n";
        s += "};\nstruct S s;\n";
    } else {
        for (int64_t k = 0; k < n; ++k)
            s += "int v;\n";
    }
    return s;
}

void BM_CompileShape(benchmark::State& state) {
    const int64_t shape = state.range(0);
    const int64_t n = state.range(1);
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/vrex_bench_cc_shape_" + std::to_string(getpid()) + "/";
    win::CreateDirectory(dir.c_str());
    const std::string source = dir + "shape.c";
    const std::string object = dir + "shape.eao";
    const std::string zelt = BenchBinFolder() + "ZELT_cc";
    if (!WriteText(source, ShapeSource(shape, n))) {
        state.SkipWithError("the source could not be written");
        return;
    }
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const std::string out = "-out=" + object;
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            execl(zelt.c_str(), zelt.c_str(), "-verb=0", source.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) == 127) {
            state.SkipWithError("ZELT_cc did not run");
            break;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        seconds += wall;
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.SetComplexityN(n);
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024;
    state.counters["source_MB"] = static_cast<double>(ShapeSource(shape, n).size()) / (1 << 20);
    for (const std::string& f : {source, object})
        win::DeleteFile(f.c_str());
    win::RemoveDirectory(dir.c_str());
}
BENCHMARK(BM_CompileShape)
    ->ArgsProduct({{SELF_POINTING}, {1000, 4000}})
    ->ArgsProduct({{MEMBERS}, {12500, 50000}})
    ->ArgsProduct({{REDECLARED}, {250000, 1000000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A file of n types (typedefs, tags, enumerators in turn) beside the built-ins, and names to classify:
// hits of each kind and names no type has.
struct Name_World {
    ParseHelper helper;
    std::vector<std::string> names;
    std::vector<std::string> queries;

    explicit Name_World(int32_t n) {
        helper.settings.targetCode = 4;
        DeclareBuiltinSymbols(helper);
        SymbolTable* file = helper.FindOrAddTable("unit.c");
        names.reserve(static_cast<size_t>(n));
        const uint32_t kinds[] = {KIND_TYPEDEF, KIND_STRUCT, KIND_LITERAL};
        for (int32_t i = 0; i < n; ++i) {
            names.push_back("name" + std::to_string(i));
            auto* t = new SymbolType(kinds[i % 3]);
            t->m_name = names.back().c_str();
            file->AddType(t);
        }
        std::mt19937 random(7);
        for (int32_t i = 0; i < 64; ++i)
            queries.push_back(i % 2 ? names[random() % names.size()] : "miss" + std::to_string(i));
        queries.push_back("chan_struct");
    }
};

bool Named(const SymbolType* t, const char* name) {
    return t->m_name && std::strcmp(t->m_name, name) == 0;
}

// What the scanner asks, answered by walking every list.
int32_t WalkClassify(ParseHelper& helper, const char* name) {
    SymbolTableManager& tables = helper.Symbols();
    std::vector<SymbolTable*> lists = {tables.GetGlobalTable()};
    int32_t index = 0;
    SymbolTable* table = nullptr;
    tables.InitTableIndex(index);
    while (tables.NextTableByIndex(index, table) == 0)
        lists.push_back(table);
    for (SymbolTable* list : lists)
        for (const SymbolType* t = list->m_types; t; t = t->m_nextType)
            if (Named(t, name) && t->m_kind != KIND_STRUCT && t->m_kind != KIND_UNION &&
                t->m_kind != KIND_ENUM && t->m_kind != KIND_ETPU_CLASS && t->m_kind != KIND_BITFIELD &&
                t->m_kind != KIND_MEMBER)
                return t->m_kind == KIND_LITERAL ? 1 : 2;
    for (SymbolTable* list : lists)
        for (const SymbolType* t = list->m_types; t; t = t->m_nextType)
            if (Named(t, name) && t->m_kind == KIND_ETPU_CLASS)
                return 3;
    return 1;
}

int32_t IndexClassify(ParseHelper& helper, const char* name) {
    if (const SymbolType* t = LookupIdentifier(name, helper, CC_NS_TYPE_NAMES))
        return t->m_kind == KIND_LITERAL ? 1 : 2;
    const SymbolType* tag = LookupIdentifier(name, helper, CC_NS_TAGS);
    return tag && tag->m_kind == KIND_ETPU_CLASS ? 3 : 1;
}

template <int32_t (*Classify)(ParseHelper&, const char*)>
void BM_ClassifyIdentifier(benchmark::State& state) {
    Name_World world(static_cast<int32_t>(state.range(0)));
    int32_t sum = 0;
    // The two ways must agree before one is timed.
    for (const std::string& q : world.queries)
        if (IndexClassify(world.helper, q.c_str()) != WalkClassify(world.helper, q.c_str())) {
            state.SkipWithError(("the index and the walk disagree on " + q).c_str());
            return;
        }
    size_t i = 0;
    for (auto _ : state) {
        sum += Classify(world.helper, world.queries[i].c_str());
        i = i + 1 == world.queries.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["types"] = static_cast<double>(state.range(0));
}

BENCHMARK_TEMPLATE(BM_ClassifyIdentifier, IndexClassify)->RangeMultiplier(8)->Range(16, 16384);
BENCHMARK_TEMPLATE(BM_ClassifyIdentifier, WalkClassify)->RangeMultiplier(8)->Range(16, 16384);

} // namespace
