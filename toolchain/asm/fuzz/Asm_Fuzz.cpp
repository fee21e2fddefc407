// Fuzz target over the assembler's scanner and grammar: any text is read in both syntaxes, each
// input with a fresh scanner, parser and message state. Reaching a fatal message is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toolchain/asm/Asm_Parse_Context.h"

namespace {

[[noreturn]] void FatalIsAFault(const char*) {
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    static const bool once = [] {
        Asm_Scanner::SetFatalHandler(FatalIsAFault);
        return true;
    }();
    (void)once;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int32_t syntax : {ASM_SYNTAX_ORV, ASM_SYNTAX_FS}) {
        BisonHelper helper;
        helper.syntax = syntax;
        helper.SetConsole([](std::string_view) {});
        Asm_Scanner scanner(helper);
        helper.SetPositionSource(&scanner);
        scanner.PushText(text, "fuzz.sta");
        Asm_Parse_Context context(helper, scanner);
        const int32_t result = context.Parse();
        // A parse that stopped has said why (a failed test expectation prints its own report).
        if (result != 0 && helper.errors == 0 && !helper.stopRun)
            std::abort();
        if (context.Pc() != 4 * context.Tags().size())
            std::abort();
        // The checks after the parse walk what any text left behind.
        context.CheckAfterParse();
    }
    return 0;
}
