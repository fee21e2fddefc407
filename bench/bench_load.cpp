// The code load's hot spots: a large S-record file probed and loaded, a large ELF file with DWARF 2 read
// by the ELF reader and loaded through a target's code load with its sources, and a large source
// file's rows built from its line records and searched by address.

#include <benchmark/benchmark.h>

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/Srecord_File.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/tests/Elf_Builder.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Times loading code files and looking up source lines. Each benchmark first writes its input into
// the temporary directory, outside the timed loop, then repeats the load or search on it. The two
// reader benchmarks feed a stub target that adds up code lengths and keeps the symbol tables but
// stores no code, so the parser dominates their time. The code load benchmark runs the same
// generated ELF layout through a real target built from a script. The last two share one source
// file and one line table, created on first use.
class Counting_Target : public Code_Load_Target {
public:
    int32_t GetTargetType() override { return type; }
    SymbolTableManager& GetSymbolTables() override { return symbols; }
    // Only the length is used; the data pointer is ignored, so nothing is copied or kept.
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
    // What GetTargetType reports. The ELF benchmark changes it before it creates its reader.
    int32_t type = 5;
};

// Only makes a path and creates nothing. The process id keeps two runs at the same time from
// sharing files.
std::string TempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
}

// About 1 MB of S3 records of 32 data bytes each.
const std::string& SrecordFile() {
    // The static initializer writes the file on the first call and later calls return the same
    // path. The benchmark asks for it before its loop, so the writing is not timed.
    static const std::string path = [] {
        const std::string p = TempFile("bench_load_s3_");
        std::FILE* f = std::fopen(p.c_str(), "w");
        for (uint32_t address = 0; address < 0x5000 * 32; address += 32) {
            // The checksum starts with the count byte, 37 (0x25): 4 address bytes, 32 data bytes
            // and the checksum itself. The address bytes are added here and the data bytes as they
            // are printed.
            unsigned sum =
                37 + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
            std::fprintf(f, "S325%08X", address);
            for (int i = 0; i < 32; ++i) {
                const unsigned b = (address + static_cast<unsigned>(i)) & 0xFF;
                sum += b;
                std::fprintf(f, "%02X", b);
            }
            // The checksum is the ones' complement of the sum's low byte. At address 0 the sum is
            // 37 + 496 = 533 = 0x215, so the record ends in EA.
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
        // Pass 0 must succeed before pass 1 runs, since || stops at the first nonzero result.
        if (reader.ParseFile(path.c_str(), 0, rows) != 0 || reader.ParseFile(path.c_str(), 1, rows) != 0) {
            state.SkipWithError("the file did not load");
        }
        bytes += target.bytes;
    }
    // Counts the file's size once per iteration, for both passes together.
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) * state.iterations());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SrecordProbeAndLoad)->Unit(benchmark::kMillisecond);

// ---- ELF with DWARF 2 ------------------------------------------------------------------------------

// 100 units with `functions` functions in all; each function has a parameter and every second one a
// local (2.5 symbols a function) and ten line rows; one segment of 32 bytes a function.
struct Elf_Sample {
    std::vector<uint8_t> file;
    int64_t symbols = 0;
    int64_t rows = 0;
};

// BuildElfSample divides the function count by this and drops the remainder, so benchmark
// arguments should be multiples of 100.
constexpr int kUnits = 100;
constexpr uint32_t kCodeBase = 0x10000;

Elf_Sample BuildElfSample(int functions, const std::string& sourceDir) {
    using namespace dwarf_build;
    Elf_Sample sample;
    const int perUnit = functions / kUnits;
    std::vector<Unit> units;
    std::vector<uint8_t> lines;
    // Runs on across the units, so the code is one gapless range. With 25 functions a unit, the
    // second unit starts at 0x10000 + 25 * 0x20 = 0x10320.
    uint32_t address = kCodeBase;
    for (int u = 0; u < kUnits; ++u) {
        // Labels and function names carry the unit's number, so each unit's type references lead
        // to its own "int".
        const std::string p = "u" + std::to_string(u) + "_";
        const std::string file = "unit_" + std::to_string(u) + ".c";
        Die unit(TAG_COMPILE_UNIT);
        // The statement list is the offset of this unit's line program in the joined line section,
        // so it must be read from lines.size() before the program is appended below.
        unit.Str(AT_PRODUCER, "ZELT cc 1.0")
            .Name(file)
            .Str(AT_COMP_DIR, sourceDir)
            .Data4(AT_STMT_LIST, static_cast<uint32_t>(lines.size()));
        unit.Child(
            Die(TAG_BASE_TYPE).Label(p + "int").Name("int").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
        LineProgram program;
        program.files = {file};
        program.SetAddress(address);
        for (int f = 0; f < perUnit; ++f) {
            Die fn(TAG_SUBPROGRAM);
            // The high address is the first one past the function, which is also the next
            // function's low address.
            fn.Name(p + "f" + std::to_string(f))
                .Flag(AT_EXTERNAL)
                .Data1(AT_DECL_FILE, 1)
                .Addr(AT_LOW_PC, address)
                .Addr(AT_HIGH_PC, address + 0x20)
                .Type(p + "int");
            fn.Child(Die(TAG_FORMAL_PARAMETER).Name("x").Type(p + "int").Location(Expr().Fbreg(8)));
            sample.symbols += 2;
            // Odd-numbered functions get the local. With 25 functions a unit that is 12 locals, so
            // 62 symbols a unit.
            if (f & 1) {
                fn.Child(Die(TAG_VARIABLE).Name("y").Type(p + "int").Location(Expr().Fbreg(-4)));
                ++sample.symbols;
            }
            unit.Child(std::move(fn));
            // Rows on lines 9f+1 .. 9f+10, two bytes apart.
            program.Copy();
            // A special opcode is opcode base + (line step - line base) + line range * address
            // step. With base 10, line base -5 and range 14, a step of one line and two bytes
            // gives 44. Nine of these after the copy make ten rows.
            for (int r = 0; r < 9; ++r)
                program.Op(10 + (1 + 5) + 14 * 2);
            // The nine steps covered 18 bytes; the other 14 bring the program to the next
            // function's start. The line stays, so this function's last row and the next one's
            // first share a line number.
            program.AdvancePc(0x20 - 18);
            sample.rows += 10;
            address += 0x20;
        }
        // The address is already past the last function here, so the sequence ends exactly at the
        // end of the unit's code.
        program.EndSequence();
        const std::vector<uint8_t> bytes = program.Build();
        lines.insert(lines.end(), bytes.begin(), bytes.end());
        units.push_back({std::move(unit)});
    }
    Sections s = Builder().Build(units);
    // The joined programs become the line section; the units' statement list offsets point into
    // this buffer.
    s.line = std::move(lines);
    elf_build::Elf e;
    e.machine = 20;
    e.Add(elf_build::Segment{1, kCodeBase, std::vector<uint8_t>(address - kCodeBase, 0x4E)});
    e.AddDwarf2(s);
    sample.file = e.Build();
    return sample;
}

// A folder of its own: the readers look for files beside the executable.
std::string TempFolder(const char* name) {
    const std::string dir = TempFile(name);
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_ElfReaderDwarf2(benchmark::State& state) {
    TheScreen().SetQuiet(true);
    const int functions = static_cast<int>(state.range(0));
    const std::string dir = TempFolder("bench_load_elf_");
    const Elf_Sample sample = BuildElfSample(functions, dir);
    const std::string path = dir + "/code.elf";
    elf_build::WriteFile(path, sample.file);
    int64_t lines = 0;
    int64_t scopes = 0;
    for (auto _ : state) {
        // A new target for each pass, so the symbol tables start empty every time.
        Counting_Target target;
        target.type = 3;
        ElfFileParser reader(target);
        int32_t rows = 0;
        if (reader.ParseFile(path.c_str(), 0, rows) != 0 || reader.ParseFile(path.c_str(), 1, rows) != 0) {
            state.SkipWithError("the ELF file did not load");
            break;
        }
        // Reset each pass so that the counter shows one load, not a sum. The counting is inside
        // the timed loop because the tables go away with the target.
        lines = 0;
        for (SymbolTable* t = target.symbols.FirstTable(); t; t = target.symbols.NextTable())
            lines += t->CountLines();
        scopes = target.symbols.CountFunctionScopes();
    }
    std::filesystem::remove_all(dir);
    // Gives the linear fit requested at registration its problem size.
    state.SetComplexityN(functions);
    state.counters["functions"] = static_cast<double>(scopes);
    state.counters["symbols"] = static_cast<double>(sample.symbols);
    state.counters["line_rows"] = static_cast<double>(lines);
    state.counters["file_bytes"] = static_cast<double>(sample.file.size());
}
BENCHMARK(BM_ElfReaderDwarf2)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same file through a target's code load, which opens the hundred sources as well.
void BM_ElfCodeLoadWithSources(benchmark::State& state) {
    TheScreen().SetQuiet(true);
    TheSettings().SetAutoRun(1);
    const std::string dir = TempFolder("bench_load_sources_");
    const int functions = static_cast<int>(state.range(0));
    for (int u = 0; u < kUnits; ++u) {
        // The name and folder match the unit's name and compilation directory in the debug
        // information. The stream closes at the end of each turn.
        std::ofstream out(dir + "/unit_" + std::to_string(u) + ".c");
        for (int n = 0; n < functions / kUnits * 9 + 10; ++n)
            out << "    counter += " << n << ";\n";
    }
    const Elf_Sample sample = BuildElfSample(functions, dir);
    const std::string path = dir + "/code.elf";
    elf_build::WriteFile(path, sample.file);
    const std::string script = dir + "/hex.VrexBuild";
    // The temporary stream is closed at the end of this statement, before the script is run. The
    // Ram block holds even the largest sample, whose 20,000 functions end at 0xAC400.
    std::ofstream(script) << "instantiate_target(SIM12, \"Hex\");\n"
                             "add_mem_block(\"Hex\", 0x00000000, 0x000FFFFF, \"Ram\", ALL_SPACES);\n"
                             "add_non_mem_block(\"Hex\", 0x00100000, 0xFFFFFFFF, \"Above\", ALL_SPACES);\n";
    Top_Obj_Mgr manager;
    if (manager.RunBuildScriptFile(script.c_str()) != 0) {
        state.SkipWithError("the build script failed");
    }
    int64_t sources = 0;
    for (auto _ : state) {
        // The same target is loaded again on each pass, so later passes load over an earlier load.
        if (manager.GetTarget(0)->load_code(path.c_str()) != 0) {
            state.SkipWithError("the code load failed");
            break;
        }
        sources = 0;
        // The search starts from -1 and NextPartner moves the index on, returning 0 while it finds
        // another source.
        int32_t it = -1;
        while (manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it) == 0)
            ++sources;
    }
    manager.DeleteAllSourcesAndIsrScripts();
    std::filesystem::remove_all(dir);
    // The settings are shared by the whole program, so later benchmarks would otherwise run with
    // this one still on.
    TheSettings().SetAutoRun(0);
    state.SetComplexityN(functions);
    state.counters["sources"] = static_cast<double>(sources);
}
BENCHMARK(BM_ElfCodeLoadWithSources)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// ---- Source rows ------------------------------------------------------------------------------------

struct Source_Setup {
    Source_Setup() {
        TheScreen().SetQuiet(true);
        manager.add_target(target_kind::SIM12, target_sub_type::DEFAULT, "Hex");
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
    // Replaces the target's source file with a newly added one and returns it. The manager owns
    // the result, so do not use a pointer from an earlier call.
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
    // Built on first use and shared by both benchmarks below; its destructor removes the file at
    // program exit.
    static Source_Setup setup;
    return setup;
}

void BM_SourceRowsOf20000Lines(benchmark::State& state) {
    Source_Setup& setup = Setup();
    size_t rows = 0;
    for (auto _ : state) {
        // Each pass times dropping the old source file, adding it again and getting its rows.
        rows = setup.Open()->GetRows().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SourceRowsOf20000Lines)->Unit(benchmark::kMillisecond);

void BM_FindLineOfAddress(benchmark::State& state) {
    // Opened once before the loop, so the loop times only the searches.
    SourceCodeFile* file = Setup().Open();
    uint32_t address = 10;
    int32_t found = 0;
    for (auto _ : state) {
        int32_t line, sourceRow, row;
        // Adds 1 for each search that returns 0, as the comparison is done before the addition.
        found += file->FindLineOfAddress(address, line, sourceRow, row) == 0;
        // Walks the record addresses from 10 to 200000 and starts over, so each search asks for an
        // address that has a record.
        address = address >= 200000 ? 10 : address + 2;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindLineOfAddress);

} // namespace
