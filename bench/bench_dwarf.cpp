// The DWARF 2 reader over a large file in the eTPU conventions: 40 units of 50 functions each, with their
// types, variables, scopes, entry tables and line programs, parsed into fresh symbol tables.

#include <benchmark/benchmark.h>

#include <string>

#include "common/Screen.h"
#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Dwarf_Samples.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

namespace {

void BM_Dwarf2Parse(benchmark::State& state) {
    TheScreen().SetQuiet(true);
    const dwarf_build::Sections s = dwarf_build::EtpuSample(40, 50);
    for (auto _ : state) {
        fake_load::Fake_Load_Target target;
        target.type = 3;
        const uint8_t entries[0x800] = {};
        target.AddCodeBlock(entries, sizeof entries, LOAD_SPACE_PROGRAM, 0x800, LOAD_KIND_ENTRIES);
        Dwarf2Parser parser(target, target.symbols);
        parser.SetAbbrevSection(s.abbrev.data(), static_cast<uint32_t>(s.abbrev.size()));
        parser.SetInfoSection(s.info.data(), static_cast<uint32_t>(s.info.size()));
        parser.SetLineSection(s.line.data(), static_cast<uint32_t>(s.line.size()));
        if (parser.Parse() != 1)
            state.SkipWithError(target.warning.c_str());
        benchmark::DoNotOptimize(target.symbols.CountTables());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.info.size() + s.line.size()));
}
BENCHMARK(BM_Dwarf2Parse)->Unit(benchmark::kMillisecond);

// N chained const types, each with a pointer to it: every pointer's reference enters the chain at its
// own link, so a load that walks the chain per reference grows as N squared.
void BM_Dwarf2QualifierChain(benchmark::State& state) {
    using namespace dwarf_build;
    TheScreen().SetQuiet(true);
    const int n = static_cast<int>(state.range(0));
    Die unit(TAG_COMPILE_UNIT);
    unit.Name("chain.c");
    unit.Child(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5));
    for (int i = 0; i < n; ++i) {
        const std::string link = "q" + std::to_string(i);
        unit.Child(Die(TAG_CONST_TYPE).Label(link).Type(i + 1 < n ? "q" + std::to_string(i + 1) : "int"));
        unit.Child(Die(TAG_POINTER).Label("p" + link).Type(link));
        unit.Child(Die(TAG_VARIABLE)
                       .Name("v" + link)
                       .Block(AT_LOCATION, Expr().Addr(uint32_t(4 * i)))
                       .Type("p" + link));
    }
    const Sections s = Builder().Build(unit);
    for (auto _ : state) {
        fake_load::Fake_Load_Target target;
        target.type = 3;
        Dwarf2Parser parser(target, target.symbols);
        parser.SetAbbrevSection(s.abbrev.data(), static_cast<uint32_t>(s.abbrev.size()));
        parser.SetInfoSection(s.info.data(), static_cast<uint32_t>(s.info.size()));
        if (parser.Parse() != 1)
            state.SkipWithError(target.warning.c_str());
        benchmark::DoNotOptimize(target.symbols.CountTables());
    }
    state.SetComplexityN(n);
    state.counters["info_bytes"] = static_cast<double>(s.info.size());
}
BENCHMARK(BM_Dwarf2QualifierChain)
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
