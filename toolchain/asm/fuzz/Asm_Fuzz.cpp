// Fuzz target over the assembler's scanner, grammar and object writer: any text is read in both
// syntaxes, each input with a fresh scanner, parser and message state, and what parsed without an
// error is written as an object. Reaching a fatal message is a fault.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/File_Name.h"
#include "toolchain/asm/Asm_Object_Writer.h"
#include "toolchain/asm/Asm_Parse_Context.h"

namespace {

[[noreturn]] void FatalIsAFault(const char*) {
    std::abort();
}

// One object file name per process, removed at exit.
const std::string& ObjectPath() {
    static const std::string* path = [] {
        auto* p = new std::string((std::filesystem::temp_directory_path() /
                                   ("asm_fuzz_" + std::to_string(::getpid()) + ".eao"))
                                      .string());
        std::atexit([] { std::remove(ObjectPath().c_str()); });
        return p;
    }();
    return *path;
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
        if (helper.errors == 0 && !helper.failure && !helper.stopRun) {
            File_Name object;
            File_Name source;
            object.set(ObjectPath().c_str());
            source.set("fuzz.sta");
            int32_t opcodes = 0;
            // A write that fails says why.
            if (WriteEaoFile(helper, object, source, opcodes, (size & 1) != 0) != 0 && helper.errors == 0)
                std::abort();
        }
    }
    return 0;
}
