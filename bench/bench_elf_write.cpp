// The ELF and DWARF 2 writers on a model as large as a full 64 KB eTPU program (16,384 line rows, 2,000
// symbols, 500 types, 300 scopes in 20 units) and on fractions of it, against the cross assembler
// assembling the compiler's -gdwarf-2 output of a C program of as many lines, functions and variables.

#include <benchmark/benchmark.h>

#include "bench/Bench_Process.h"
#include "common/Screen.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/ElfFileWriter.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Fake_Save_Target.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kUnits = 20;
constexpr int32_t kRows = 16384;
constexpr int32_t kSymbols = 2000;
constexpr int32_t kTypes = 500;
constexpr int32_t kScopes = 300;

// A model of size parts/8 of the full program.
void BuildModel(fake_save::Fake_Save_Target& t, int32_t parts) {
    // Multiplying before dividing keeps the fraction: one part gives 2048 rows, 250 symbols, 62
    // types and 37 scopes, each rounded down.
    const int32_t rows = kRows * parts / 8;
    const int32_t symbols = kSymbols * parts / 8;
    const int32_t types = kTypes * parts / 8;
    const int32_t scopes = kScopes * parts / 8;
    t.type = 3;
    // The code block is 64 KB at every size, so this share of the writing does not shrink with
    // parts.
    t.blocks.push_back({std::vector<uint8_t>(0x10000, 0xA5), 0, LOAD_KIND_OPCODES});
    std::vector<SymbolTable*> files;
    static std::vector<std::string> names;
    names.clear();
    for (int32_t u = 0; u < kUnits; ++u)
        files.push_back(t.symbols.AddTable(("src/unit" + std::to_string(u) + ".c").c_str()));
    // All names are made before the first c_str() is taken, as a later push_back could move the
    // strings. The full counts are used at every size, so symbols start at index 0, types at 2000
    // and scopes at 2500.
    for (int32_t n = 0; n < kSymbols + kTypes + kScopes; ++n)
        names.push_back("name" + std::to_string(n));
    std::vector<SymbolType*> made;
    SymbolType* base = new SymbolType(KIND_SINT24);
    base->m_size = 3;
    base->m_name = "int";
    t.symbols.GetGlobalTable()->AddType(base);
    for (int32_t k = 0; k < types; ++k) {
        SymbolTable* file = files[k % kUnits];
        auto* record = new SymbolType(KIND_STRUCT);
        record->m_size = 8;
        record->m_name = names[kSymbols + k].c_str();
        // Two members at offsets 0 and 4 fill the record's 8 bytes; each goes into the unit's
        // table as well as into the record.
        for (int32_t m = 0; m < 2; ++m) {
            auto* member = new SymbolType(KIND_MEMBER);
            member->m_name = m == 0 ? "a" : "b";
            member->m_offset = 4 * m;
            member->m_baseType = base;
            file->AddType(member);
            record->AddMember(member);
        }
        file->AddType(record);
        made.push_back(record);
    }
    for (int32_t k = 0; k < symbols; ++k) {
        auto* s = new Symbol(names[k].c_str(), 0);
        s->m_location = 0x100 + 4 * k;
        s->m_isAbsolute = 1;
        // Types are reused in turn, and the test for empty avoids a remainder by zero. With 500
        // types a symbol's type lies in its own unit; with 62, symbol 62 in unit 2 takes type 0
        // from unit 0.
        s->m_type = made.empty() ? base : made[k % made.size()];
        files[k % kUnits]->AddSymbol(s);
    }
    // Rounded down: the full model has 54 rows a scope, 16,200 in all, and its last scope ends at
    // address 64,800, inside the code block.
    const int32_t perScope = scopes ? rows / scopes : 0;
    for (int32_t k = 0; k < scopes; ++k) {
        SymbolTable* file = files[k % kUnits];
        auto* f = new Symbol(names[kSymbols + kTypes + k].c_str(), 0);
        // Each scope begins where the one before it ends, four bytes a row. Neighbouring scopes
        // belong to different units, so a unit's code is scattered: unit 0 holds scopes 0, 20, 40
        // and so on.
        const uint32_t entry = static_cast<uint32_t>(k * perScope * 4);
        f->m_location = static_cast<int32_t>(entry);
        ScopeBlock* b = file->AddFunctionScope(f);
        b->SetEntryAddr(entry);
        b->SetEndAddr(entry + static_cast<uint32_t>(perScope * 4));
        auto* local = new Symbol("local", 0);
        local->m_location = -3;
        local->m_type = base;
        b->AddLocal(local);
        for (int32_t r = 0; r < perScope; ++r)
            file->AddLine(static_cast<uint32_t>(10 + r), entry + static_cast<uint32_t>(4 * r), -1, false);
    }
}

void BM_ElfWrite(benchmark::State& state) {
    TheScreen().SetQuiet(true);
    fake_save::Fake_Save_Target t;
    // The model is built once, outside the timing; each iteration makes a new writer and writes to
    // the same path.
    BuildModel(t, static_cast<int32_t>(state.range(0)));
    const std::string path = "/tmp/vrex_bench_elf_write." + std::to_string(::getpid()) + ".elf";
    for (auto _ : state) {
        ElfFileWriterMgr writer(t, std::make_unique<Dwarf2FileWriter>(t, &t.symbols));
        if (writer.Write(path.c_str()) != 0)
            state.SkipWithError("the file was not written");
    }
    std::remove(path.c_str());
    state.SetComplexityN(state.range(0));
    state.counters["line_rows"] = kRows * static_cast<double>(state.range(0)) / 8;
}
// The argument is in eighths, 8 being the full program, so the fitted linear cost is per eighth.
BENCHMARK(BM_ElfWrite)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The peer: the cross assembler on the compiler's output for the same counts, in one file.
void BM_CrossAssembler(benchmark::State& state) {
    const std::string object = "/tmp/vrex_bench_elf_as." + std::to_string(::getpid()) + ".o";
    const std::string command = std::string(VREX_M68K_AS) + " -o " + object + " " + VREX_BENCH_ELF_ASM;
    for (auto _ : state) {
        // A negative time means that the command failed, so it must not be recorded as an
        // iteration's time.
        const double seconds = RunProcess(command);
        if (seconds < 0) {
            state.SkipWithError("the assembler failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(object.c_str());
}
// Manual time makes the benchmark report the seconds RunProcess returned instead of its own clock
// around the loop body.
BENCHMARK(BM_CrossAssembler)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
