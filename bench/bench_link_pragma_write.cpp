// The expansion of #pragma write texts: a code image listed as 32-bit words, and texts of identifiers
// each looked up among the program's enum literals. The time per byte and per identifier should stay
// flat as the image and the text grow, and as the literals grow: the output grows in place and the
// literals are found through an index built once.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Pragma_Write.h"
#include "toolchain/link/Link_Process.h"

namespace {

char* Copy(const std::string& text) {
    char* c = new char[text.size() + 1];
    std::memcpy(c, text.c_str(), text.size() + 1);
    return c;
}

void BM_Code32(benchmark::State& state) {
    Link_Process p;
    p.linker.SetConsole([](std::string_view) {});
    const auto size = static_cast<uint32_t>(state.range(0) * 1024);
    p.linker.imageCopy.data = std::make_unique<uint8_t[]>(size);
    for (uint32_t i = 0; i < size; ++i)
        p.linker.imageCopy.data[i] = static_cast<uint8_t>(i * 37);
    p.linker.imageCopy.size = size;
    Host_Macro_Expander expander(p, nullptr);
    std::string out;
    for (auto _ : state) {
        out.clear();
        expander.Expand(7, "uint32_t image[] = {::ETPUcode32};", out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(size) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Code32)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// range(0) identifiers, every fourth an enum literal, against range(1) literals in enums of eight.
void BM_EnumIdentifiers(benchmark::State& state) {
    Link_Process p;
    p.linker.SetConsole([](std::string_view) {});
    SymbolTable* table = p.linker.symbols.GetGlobalTable();
    const int64_t literals = state.range(1);
    for (int64_t e = 0; e * 8 < literals; ++e) {
        SymbolType* en = new SymbolType(KIND_ENUM);
        en->m_size = 1;
        en->m_name = Copy("E" + std::to_string(e));
        en->m_ownsName = 1;
        table->AddType(en);
        SymbolType** last = &en->m_nextMember;
        for (int64_t k = 0; k < 8 && e * 8 + k < literals; ++k) {
            SymbolType* lit = new SymbolType(KIND_LITERAL);
            lit->m_name = Copy("LITERAL_" + std::to_string(e * 8 + k));
            lit->m_ownsName = 1;
            lit->m_literalValue = static_cast<int32_t>(k);
            table->AddType(lit);
            *last = lit;
            last = &lit->m_nextMember;
        }
    }
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text +=
            (i % 4 == 0 ? "LITERAL_" + std::to_string(i % literals) : "word_" + std::to_string(i)) + " + ";
    Host_Macro_Expander expander(p, nullptr);
    std::string out;
    expander.Expand(7, "warm the index", out);
    for (auto _ : state) {
        out.clear();
        expander.Expand(7, text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_identifier"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnumIdentifiers)
    ->Args({2500, 4000})
    ->Args({5000, 4000})
    ->Args({10000, 4000})
    ->Args({10000, 1000})
    ->Args({10000, 2000})
    ->Unit(benchmark::kMicrosecond);

} // namespace
