// The code load's hot spots: a large S-record file probed and loaded, and a large source file's rows
// built from its line records and searched by address.

#include <benchmark/benchmark.h>

#include "common/Screen.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Srecord_File.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/SourceCodeFile.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/framework/Top_Target.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class Counting_Target : public Code_Load_Target {
public:
    int32_t GetTargetType() override { return 5; }
    SymbolTableManager& GetSymbolTables() override { return symbols; }
    void AddCodeBlock(const uint8_t*, int32_t length, int32_t, uint32_t, int32_t) override {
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

    SymbolTableManager symbols;
    int64_t bytes = 0;
};

std::string TempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
}

// About 1 MB of S3 records of 32 data bytes each.
const std::string& SrecordFile() {
    static const std::string path = [] {
        const std::string p = TempFile("bench_load_s3_");
        std::FILE* f = std::fopen(p.c_str(), "w");
        for (uint32_t address = 0; address < 0x5000 * 32; address += 32) {
            unsigned sum =
                37 + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
            std::fprintf(f, "S325%08X", address);
            for (int i = 0; i < 32; ++i) {
                const unsigned b = (address + static_cast<unsigned>(i)) & 0xFF;
                sum += b;
                std::fprintf(f, "%02X", b);
            }
            std::fprintf(f, "%02X\n", 0xFF - (sum & 0xFF));
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_SrecordProbeAndLoad(benchmark::State& state) {
    const std::string& path = SrecordFile();
    int64_t bytes = 0;
    for (auto _ : state) {
        Counting_Target target;
        Srecord_File reader(target);
        int32_t rows = 0;
        if (reader.ParseFile(path.c_str(), 0, rows) != 0 || reader.ParseFile(path.c_str(), 1, rows) != 0) {
            state.SkipWithError("the file did not load");
        }
        bytes += target.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) * state.iterations());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SrecordProbeAndLoad)->Unit(benchmark::kMillisecond);

struct Source_Setup {
    Source_Setup() {
        TheScreen().SetQuiet(true);
        manager.add_target(150, 0, "Hex");
        path = TempFile("bench_load_source_") + ".c";
        std::ofstream out(path);
        for (int n = 0; n < 20000; ++n) {
            out << "    counter += " << n << ";\n";
        }
        out.close();
        // Five records per line, 100,000 in all.
        for (uint32_t line = 1; line <= 20000; ++line) {
            for (uint32_t k = 0; k < 5; ++k) {
                table.AddLine(line, (line * 5 + k) * 2, 0, false);
            }
        }
    }
    ~Source_Setup() { std::filesystem::remove(path); }
    SourceCodeFile* Open() {
        manager.DeleteSourceFiles(0);
        manager.AddSourceFile(path.c_str(), 0, &table, 100);
        int32_t it = -1;
        manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it);
        return manager.GetSource(it);
    }
    Top_Obj_Mgr manager;
    SymbolTable table{nullptr};
    std::string path;
};

Source_Setup& Setup() {
    static Source_Setup setup;
    return setup;
}

void BM_SourceRowsOf20000Lines(benchmark::State& state) {
    Source_Setup& setup = Setup();
    size_t rows = 0;
    for (auto _ : state) {
        rows = setup.Open()->GetRows().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SourceRowsOf20000Lines)->Unit(benchmark::kMillisecond);

void BM_FindLineOfAddress(benchmark::State& state) {
    SourceCodeFile* file = Setup().Open();
    uint32_t address = 10;
    int32_t found = 0;
    for (auto _ : state) {
        int32_t line, sourceRow, row;
        found += file->FindLineOfAddress(address, line, sourceRow, row) == 0;
        address = address >= 200000 ? 10 : address + 2;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindLineOfAddress);

} // namespace
