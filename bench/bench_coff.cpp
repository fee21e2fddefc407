// The COFF reader over a large H8/300 program (3,000 generated functions, about 45,000 entries, built
// with -mh and converted to CPU32 COFF) on a target that only counts what it is given, against the tool
// chain's own objdump -g over the same file in the same run; and the IEEE-695 reader over modules of
// growing size, which must stay linear.

#include <benchmark/benchmark.h>

#include "bench/Bench_Process.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/CoffFileParser.h"
#include "engine/debuginfo/IeeeFileParser.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/tests/H8300_Coff.h"
#include "engine/debuginfo/tests/Ieee_Builder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A target that keeps the symbol tables and counts the rest.
class Counting_Target : public Code_Load_Target {
public:
    int32_t GetTargetType() override { return target_type::SIM32; }
    SymbolTableManager& GetSymbolTables() override { return m_symbols; }
    void AddCodeBlock(const uint8_t*, int32_t length, int32_t, uint32_t, int32_t) override {
        ++blocks;
        bytes += length;
    }
    int32_t SetWordFlags(uint32_t, bool, bool, bool) override { return 0; }
    int32_t SetEntryTable(uint32_t, int32_t, bool) override { return 0; }
    int32_t GetCodeBlockKind(uint32_t) const override { return 0; }
    void SetFileType(const char*) override {}
    const char* GetFileType() const override { return ""; }
    void SetLoadWarning(const char*) override {}
    void ClearLoadWarning() override {}
    int32_t SetCompilerTarget(int32_t) override { return 0; }
    void SetCodeSignature(uint32_t) override {}

    int64_t blocks = 0;
    int64_t bytes = 0;

private:
    SymbolTableManager m_symbols;
};

std::string TempFile(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return static_cast<bool>(out);
}

const std::string& CoffFile() {
    static const std::string path = [] {
        std::ifstream in(VREX_BENCH_COFF_FILE, std::ios::binary);
        const std::vector<uint8_t> converted = h8300_coff::AsCpu32(
            std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), 0);
        const std::string out = TempFile("bench_coff.cof");
        return !converted.empty() && Write(out, converted) ? out : std::string();
    }();
    return path;
}

void BM_CoffLoad(benchmark::State& state) {
    const std::string& path = CoffFile();
    if (path.empty()) {
        state.SkipWithError("no converted COFF file");
        return;
    }
    for (auto _ : state) {
        Counting_Target target;
        CoffFileParser reader(target);
        int32_t rows = 0;
        if (reader.ParseFile(path.c_str(), 1, rows) != 0) {
            state.SkipWithError("the load failed");
            return;
        }
        benchmark::DoNotOptimize(target.GetSymbolTables().CountTables());
    }
}
BENCHMARK(BM_CoffLoad)->Unit(benchmark::kMillisecond);

// The peer: the tool chain reads the same file's debug information and prints it.
void BM_ObjdumpDebug(benchmark::State& state) {
    const std::string command =
        std::string(VREX_H8300_OBJDUMP) + " -g " + VREX_BENCH_COFF_FILE + " > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (win::RunCommandShell(command.c_str(), nullptr) != 0) {
            state.SkipWithError("objdump failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ObjdumpDebug)->UseManualTime()->Unit(benchmark::kMillisecond);

// A module of n functions, each with a parameter, a local and a line, under one source file.
std::vector<uint8_t> Module(int64_t n) {
    ieee_build::Module m;
    m.Begin().Bb(3, "mod");
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t name = uint32_t(2 * k + 1);
        m.Nn(name, "p" + std::to_string(k)).Nn(name + 1, "l" + std::to_string(k));
        m.Function("f" + std::to_string(k), 16, uint32_t(0x1000 + 8 * k));
        m.Atn(name, 16, 1, {8}).Atn(name + 1, 16, 1, {0xFFFFFFFC}).Be(uint32_t(0x1008 + 8 * k));
    }
    m.Be().Source("big.c");
    for (int64_t k = 0; k < n; ++k)
        m.LineAt(uint32_t(k + 1), uint32_t(0x1000 + 8 * k));
    return m.Be().End().bytes;
}

void BM_IeeeLoad(benchmark::State& state) {
    const std::string path = TempFile("bench_ieee.695");
    if (!Write(path, Module(state.range(0)))) {
        state.SkipWithError("cannot write the module");
        return;
    }
    for (auto _ : state) {
        Counting_Target target;
        IeeeFileParser reader(target);
        int32_t rows = 0;
        if (reader.ParseFile(path.c_str(), 1, rows) != 0) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IeeeLoad)->RangeMultiplier(2)->Range(750, 6000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
