// Fuzz target over the linker's object reading: any input is read as an object file into a fresh
// linker, through the record handler, into the atom chain, the entry tables and the symbol tables.
// A fatal end that the input may cause (a target the link does not take, a corrupted directive)
// unwinds back here through the linker's fatal hook; any other end of the process is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/Files.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/optimiser/Atom.h"

namespace {

struct Fatal_End {};

[[noreturn]] void Unwind(int32_t, const char*) {
    throw Fatal_End{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    static const bool once = [] {
        SetLinkFatalHook(Unwind);
        return true;
    }();
    (void)once;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto process = std::make_unique<Link_Process>();
    ETpuLinker& linker = process->linker;
    linker.SetConsole([](std::string_view) {});
    File_Name object;
    object.set("fuzz/in.eao");
    linker.currentObjectFile.copy(object);
    process->optimizer.AddTagAtomLinkTime(object.path(), AT_NEW_UNIT);
    process->records.BeginObject(object);
    try {
        const int32_t errors = linker.errorCount;
        const int32_t result = Eao_Reader::Read(text, process->records);
        // A stop is always reported.
        if (result != 0 && linker.errorCount == errors)
            std::abort();
    } catch (const Fatal_End&) {
    }
    // The chain stays whole in both directions.
    const Atom* last = nullptr;
    for (const Atom* a = process->optimizer.First(); a; a = a->next) {
        if (a->prev != last)
            std::abort();
        last = a;
    }
    if (last != process->optimizer.Last())
        std::abort();
    return 0;
}
