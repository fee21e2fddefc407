// The linker's map file and listings over a generated link: at full scale 16,000 opcodes in 1,000
// functions over a source of 30,000 lines, in 50 units with their labels, globals and channel-frame
// items. The time per opcode should stay flat from a quarter of that to the whole: the map looks its
// tags up through one index and the listing groups the line map once. The cross tool chain's
// `objdump -S` on a C program of as many lines and instructions runs in the same run for comparison.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Spawn.h"
#include "toolchain/link/Link_Listing.h"
#include "toolchain/link/Link_Map_File.h"
#include "toolchain/link/Link_Process.h"

namespace {

// Each opcode takes four bytes, so a function covers 64 bytes and the full 1,000 functions fill a
// 64,000-byte image. The constructor puts a label 32 bytes into each function and maps lines up to
// the tenth of its source, so a function needs more than 8 opcodes and at least 10 lines.
constexpr int64_t kFullFunctions = 1000;
constexpr int32_t kOpcodesPerFunction = 16;
constexpr int32_t kLinesPerFunction = 30;
constexpr int32_t kFunctionsPerUnit = 20;

// A prefix and a number; built by appending, which the compiler's overlap check does not misread.
std::string Named(const char* prefix, int64_t n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// The copy includes the terminating zero, so "fn0" takes four bytes. The helper keeps no pointer
// to the array; releasing it is up to whoever receives it.
char* Text(const std::string& text) {
    char* c = new char[text.size() + 1];
    std::memcpy(c, text.c_str(), text.size() + 1);
    return c;
}

// Words of every instruction kind: arithmetic, memory, channel, flow and nop.
constexpr uint32_t kWords[] = {0x00030469, 0x9FEFFB06, 0x9FFFFB06, 0x00034429, 0x1FFFFB9F, 0xFFFFBEF9,
                               0xF0D04127, 0x00095431, 0x4FFFFFFF, 0x00000430, 0xFFDFCEF9, 0x0FFFFFFF};

// A complete link result built by hand: the constructor fills the symbol tables, atom chain,
// image, line map and source file so that their addresses agree, and the destructor removes the
// files. The table pointer comes from p.linker.symbols, so it must not be used after p is gone.
struct Generated_Link {
    Link_Process p;
    std::vector<uint8_t> image;
    SymbolTable* table = nullptr;
    std::string folder;
    Listing_Labels labels;
    int64_t opcodes = 0;

    explicit Generated_Link(int64_t functions) {
        p.linker.SetConsole([](std::string_view) {});
        char pattern[] = "/tmp/bench_link_map_XXXXXX";
        // mkdtemp replaces the X's in place, which is why pattern is a writable array. If it
        // fails, the files go straight into /tmp.
        folder = ::mkdtemp(pattern) ? std::string(pattern) + "/" : "/tmp/";
        const std::string source = folder + "many.c";
        std::string text;
        table = p.linker.symbols.AddTable(source.c_str());
        SymbolTable* globals = p.linker.symbols.GetGlobalTable();
        SymbolType* i24 = new SymbolType(KIND_SINT24);
        i24->m_size = 3;
        globals->AddType(i24);
        Optimizer& chain = p.optimizer;
        // Nothing here locates the chain, so each address is set by hand. Last() is the atom just
        // appended, so nothing may be added between the two statements.
        auto tag = [&](const std::string& name, int32_t type, int32_t address) {
            chain.AddTagAtomLinkTime(name.c_str(), type);
            chain.Last()->codeAddr = address;
        };
        opcodes = functions * kOpcodesPerFunction;
        image.assign(static_cast<size_t>(opcodes) * 4, 0);
        int32_t unit = -1;
        for (int64_t f = 0; f < functions; ++f) {
            const int32_t base = static_cast<int32_t>(f * kOpcodesPerFunction * 4);
            const uint32_t firstLine = static_cast<uint32_t>(f * kLinesPerFunction + 1);
            const std::string name = Named("fn", f);
            // Every twentieth function opens a unit. The previous one is closed first and at the
            // same address, so units meet without a gap; the starting value of -1 means there is
            // nothing to close yet.
            if (f % kFunctionsPerUnit == 0) {
                if (unit >= 0)
                    tag(Named("u", unit), AT_END_UNIT, base);
                unit = p.linker.AddTranslationUnit((Named("u", f / kFunctionsPerUnit)).c_str());
                tag(Named("u", unit), AT_NEW_UNIT, base);
                const std::string unitText = std::to_string(unit);
                const std::string className = "C" + unitText;
                for (int32_t v = 0; v < 10; ++v) {
                    const std::string member = std::to_string(v);
                    Symbol* g = new Symbol(Text("g" + unitText + "_" + member), 1);
                    g->m_type = i24;
                    // Ten globals in four-byte slots take 40 bytes per unit, wrapped below 0x3F0
                    // (1008). Unit number 25 with v = 2 gives 1008, which wraps to 0, so later
                    // units reuse addresses.
                    g->m_location = (unit * 40 + 4 * v) % 0x3F0;
                    g->m_isDataVariable = 1;
                    globals->AddSymbol(g);
                    p.linker.AddUnitData(unit, g->m_name, g);
                    // The class name is embedded in the member name, as in _C3_OV613E_m2_. Offsets
                    // start again at 0 for each class and run to 36.
                    Symbol* m = new Symbol(Text("_" + className + "_OV613E_m" + member + "_"), 1);
                    m->m_type = i24;
                    m->m_location = 4 * v;
                    m->m_isChannelRelative = 1;
                    globals->AddSymbol(m);
                    p.linker.AddUnitChanFrameData(unit, className.c_str(), m);
                }
            }
            const std::string label = "_" + name + "_OV613E_loop_";
            p.linker.AddUnitFunctionName(unit, name.c_str());
            p.linker.AddUnitLabelName(unit, label.c_str());
            tag(name, AT_FUNCTION_START, base);
            chain.AddLabelAtomLinkTime(AT_CODE_LABEL, label.c_str(), source.c_str(), 1);
            // The label falls on the ninth of the sixteen opcodes, in the middle of the function.
            chain.Last()->codeAddr = base + 32;
            tag(name, AT_FUNCTION_END, base + kOpcodesPerFunction * 4);

            // The function's symbol joins the table before a scope is made from it. Scope ends are
            // inclusive while the end tag is exclusive: function 1 has a scope of 64 to 127 and an
            // end tag at 128, where function 2 begins.
            Symbol* fs = new Symbol(Text(name), 1);
            table->AddSymbol(fs);
            ScopeBlock* scope = table->AddFunctionScope(fs);
            scope->SetEntryAddr(static_cast<uint32_t>(base));
            scope->SetStartAddr(static_cast<uint32_t>(base));
            scope->SetEndAddr(static_cast<uint32_t>(base + kOpcodesPerFunction * 4 - 1));
            scope->SetExitAddr(static_cast<uint32_t>(base + kOpcodesPerFunction * 4 - 1));
            // Two opcodes for each of eight lines.
            for (int32_t i = 0; i < kOpcodesPerFunction; ++i) {
                const uint32_t a = static_cast<uint32_t>(base + 4 * i);
                if (i % 2 == 0)
                    table->AddLine(firstLine + 2 + static_cast<uint32_t>(i / 2), a, -1, false);
                // The starting word moves on by one with each function, so neighbours differ:
                // function 5, opcode 9 takes entry 14 % 12 = 2.
                const uint32_t w = kWords[(f + i) % (sizeof kWords / sizeof kWords[0])];
                // The most significant byte goes first: 0x00030469 is stored as 00 03 04 69.
                for (int b = 0; b < 4; ++b)
                    image[a + static_cast<uint32_t>(b)] = static_cast<uint8_t>(w >> (24 - 8 * b));
            }
            // Two opening lines and 28 statements make exactly kLinesPerFunction lines, which
            // keeps the text in step with firstLine.
            text += "int " + name + "(int a, int b)\n{\n";
            for (int32_t l = 2; l < kLinesPerFunction; ++l)
                text +=
                    "    total = total + a * " + std::to_string(l) + ";\t/* a statement of the function */\n";
        }
        // The loop closes a unit only when the next one opens, so the last is closed here at the
        // end of the image. At least one function is needed for a unit to be open.
        tag(Named("u", unit), AT_END_UNIT, static_cast<int32_t>(opcodes * 4));
        if (FILE* out = std::fopen(source.c_str(), "w")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        // The labels are built last, once every atom is in the chain with its address.
        labels.Build(chain);
    }
    ~Generated_Link() {
        // The folder can be removed only when empty, so these names must match the files the
        // benchmarks write. Removal results are ignored, since a given benchmark does not write
        // all three.
        for (const char* name : {"many.c", "many.lst", "t.map"})
            std::remove((folder + name).c_str());
        ::rmdir(folder.c_str());
    }
};

// The link is generated before the loop and so is not timed. Items are opcodes, so 250 functions
// count as 4,000 per iteration.
void BM_MapFile(benchmark::State& state) {
    Generated_Link link(state.range(0));
    const std::string map = link.folder + "t.map";
    for (auto _ : state)
        if (WriteMapFile(link.p.linker, link.p.optimizer, map.c_str(),
                         static_cast<uint32_t>(link.image.size())) != 0)
            state.SkipWithError("map not written");
    state.SetItemsProcessed(state.iterations() * link.opcodes);
}
BENCHMARK(BM_MapFile)
    ->Arg(kFullFunctions / 4)
    ->Arg(kFullFunctions / 2)
    ->Arg(kFullFunctions)
    ->Unit(benchmark::kMillisecond);

void BM_Listing(benchmark::State& state) {
    Generated_Link link(state.range(0));
    const std::string listing = link.folder + "many.lst";
    // The second argument picks the listing form; the two flags passed to the writer are always
    // opposites.
    const bool assemblable = state.range(1) != 0;
    const Listing_Image image{link.image.data(), static_cast<uint32_t>(link.image.size())};
    for (auto _ : state)
        WriteListingFiles(link.p.linker, listing.c_str(), *link.table, image, !assemblable, assemblable,
                          link.labels);
    state.SetItemsProcessed(state.iterations() * link.opcodes);
}
BENCHMARK(BM_Listing)
    ->Args({kFullFunctions / 4, 0})
    ->Args({kFullFunctions / 2, 0})
    ->Args({kFullFunctions, 0})
    ->Args({kFullFunctions, 1})
    ->Unit(benchmark::kMillisecond);

// The map and the listing of the whole link, against objdump -S of the cross-compiled program.
void BM_MapAndListingAgainstObjdump(benchmark::State& state) {
    Generated_Link link(kFullFunctions);
    const std::string map = link.folder + "t.map";
    const std::string listing = link.folder + "many.lst";
    const Listing_Image image{link.image.data(), static_cast<uint32_t>(link.image.size())};
    // The output is discarded, so objdump still formats everything but writes no file, whereas our
    // side writes real ones.
    const std::string objdump =
        std::string(VREX_M68K_OBJDUMP) + " -S " + VREX_BENCH_MAP_PEER + " > /dev/null";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Three time stamps split the iteration: the middle one ends our part and starts
        // objdump's, whose share includes launching the command.
        const auto start = std::chrono::steady_clock::now();
        WriteMapFile(link.p.linker, link.p.optimizer, map.c_str(), static_cast<uint32_t>(link.image.size()));
        WriteListingFiles(link.p.linker, listing.c_str(), *link.table, image, true, false, link.labels);
        const auto middle = std::chrono::steady_clock::now();
        if (win::RunCommandShell(objdump.c_str()) != 0) {
            state.SkipWithError("objdump failed");
            return;
        }
        const auto end = std::chrono::steady_clock::now();
        const double o = std::chrono::duration<double>(middle - start).count();
        const double t = std::chrono::duration<double>(end - middle).count();
        ours += o;
        theirs += t;
        // The reported time is the sum of both parts, as UseManualTime requires it to be set here;
        // the counters below separate them.
        state.SetIterationTime(o + t);
    }
    const double n = static_cast<double>(state.iterations());
    // Sums in seconds become mean milliseconds: 0.2 s over 10 iterations gives 20. A ratio below 1
    // means the map and listing together took less time than objdump.
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["objdump_ms"] = 1000 * theirs / n;
    state.counters["ours_per_objdump"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_MapAndListingAgainstObjdump)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
