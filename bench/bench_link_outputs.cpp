// The linker's defines header and init-data files over a generated link: global variables, classes of
// frame variables, enum types and exported macros, all scaled together. The time per item should stay
// flat as the link grows: each section walks its lists a fixed number of times and the
// de-duplications go through an index.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/Link_Defines.h"
#include "toolchain/link/Link_Init_Data.h"
#include "toolchain/link/Link_Process.h"

namespace {

// Returns a new[] array with the terminating zero; the receiver must take over its release, as the
// name and owner fields below do.
char* Copy(const std::string& text) {
    char* c = new char[text.size() + 1];
    std::memcpy(c, text.c_str(), text.size() + 1);
    return c;
}

// At scale 1: 4,000 global variables, 300 classes of 40 frame variables, 2,000 enum types and 1,000
// exported macros; scale s has s times each.
void Build(Link_Process& p, int64_t scale) {
    SymbolTable* table = p.linker.symbols.GetGlobalTable();
    // Adds a type to the global table and returns it for further setup. The ownership flag is set
    // only with a name, because only then is there an allocated copy to own.
    auto type = [&](uint32_t kind, int32_t size, const std::string& name = "") {
        SymbolType* t = new SymbolType(kind);
        t->m_size = size;
        if (!name.empty()) {
            t->m_name = Copy(name);
            t->m_ownsName = 1;
        }
        table->AddType(t);
        return t;
    };
    SymbolType* i8 = type(KIND_SINT8, 1);
    SymbolType* i24 = type(KIND_SINT24, 3);
    SymbolType* i32 = type(KIND_SINT32, 4);
    SymbolType* sizes[3] = {i8, i24, i32};
    // An owner makes the symbol a frame variable of that class; a null owner makes it a global.
    // Each symbol gets its own copy of the owner's name, held by m_ownerName.
    auto variable = [&](const std::string& name, int32_t address, SymbolType* t, const char* owner) {
        Symbol* s = new Symbol(Copy(name), 1);
        s->m_location = address;
        s->m_type = t;
        if (owner != nullptr) {
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(Copy(owner));
        } else {
            s->m_isDataVariable = 1;
        }
        table->AddSymbol(s);
    };
    const int64_t globals = 4000 * scale;
    // Addresses advance by one byte whatever the size, so variables overlap. The wrap at 0x3FF0
    // (16,368) is not reached at scale 4, which ends at 15,999.
    for (int64_t g = 0; g < globals; ++g)
        variable("g" + std::to_string(g), static_cast<int32_t>(g % 0x3FF0), sizes[g % 3], nullptr);
    // Each class has 40 variables in four-byte slots: _C5_OV613E_v7_ lies at offset 28 with size
    // 3. The class name is declared once, after its variables.
    for (int64_t c = 0; c < 300 * scale; ++c) {
        const std::string cls = "C" + std::to_string(c);
        for (int32_t v = 0; v < 40; ++v)
            variable("_" + cls + "_OV613E_v" + std::to_string(v) + "_", v * 4, sizes[v % 3], cls.c_str());
        p.linker.declaredClassNames.add_back(cls.c_str(), 0);
    }
    // Each enum has a single literal linked as its next member, and both are also in the table.
    // E250 holds L250 with the value 50.
    for (int64_t e = 0; e < 2000 * scale; ++e) {
        SymbolType* en = type(KIND_ENUM, 1, "E" + std::to_string(e));
        SymbolType* lit = type(KIND_LITERAL, 0, "L" + std::to_string(e));
        lit->m_literalValue = static_cast<int32_t>(e % 100);
        en->m_nextMember = lit;
    }
    // Only 900 names exist, so later macros repeat earlier ones with other values: M5 is added as
    // 5 and again as 905. This gives the de-duplication work to do.
    for (int64_t m = 0; m < 1000 * scale; ++m)
        p.linker.AddAutodefMacro("M" + std::to_string(m % 900), std::to_string(m));
}

void BM_DefinesAndInitData(benchmark::State& state) {
    Link_Process p;
    p.linker.SetConsole([](std::string_view) {});
    Build(p, state.range(0));
    char folder[] = "/tmp/bench_link_outputs_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string defines = std::string(folder) + "/b_defines.h";
    const std::string idata = std::string(folder) + "/b_idata.c";
    for (auto _ : state) {
        // The start value is reset for each iteration so that every pass begins from the same
        // state.
        int32_t start = 0;
        if (WriteInitDataFiles(p, idata.c_str(), start, false, true) != 0 ||
            WriteDefinesHeader(p, defines.c_str(), {}) != 0) {
            state.SkipWithError("a writer failed");
            // Leaving the loop rather than the function lets the clean-up below still run.
            break;
        }
    }
    // These factors must follow the amounts in Build: 19,000 items at scale 1 and 76,000 at scale
    // 4. Classes and enum literals are not counted separately.
    const int64_t items = state.range(0) * (4000 + 300 * 40 + 2000 + 1000);
    state.counters["items"] = static_cast<double>(items);
    state.counters["ns_per_item"] =
        benchmark::Counter(static_cast<double>(items) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::remove(defines.c_str());
    std::remove(idata.c_str());
    // The writer is given only the .c path, but the header beside it must go too, or rmdir would
    // find the folder not empty.
    std::remove((std::string(folder) + "/b_idata.h").c_str());
    rmdir(folder);
}
BENCHMARK(BM_DefinesAndInitData)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
