// The DWARF 2 reader over a large file in the eTPU conventions: 40 units of 50 functions each, with their
// types, variables, scopes, entry tables and line programs, parsed into fresh symbol tables.

#include <benchmark/benchmark.h>

#include "common/Screen.h"
#include "engine/debuginfo/Dwarf2Parser.h"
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

} // namespace
