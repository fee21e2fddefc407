// Fuzz target over the assembler's scanner, grammar and object writer: any text is read in both
// syntaxes, each input with a fresh scanner, parser and message state, and what parsed without an
// error is written as an object. Every 32nd input also goes through the whole program with options its
// last byte picks. Reaching a fatal message is a fault.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/File_Name.h"
#include "platform/win/Files.h"
#include "toolchain/asm/Asm_Driver.h"
#include "toolchain/asm/Asm_Object_Writer.h"
#include "toolchain/asm/Asm_Parse_Context.h"

namespace {

[[noreturn]] void FatalIsAFault(const char*) {
    std::abort();
}

// One object file name per process, removed at exit.
const std::string& ObjectPath() {
    static const std::string* path = [] {
        auto* p = new std::string(
            (std::filesystem::temp_directory_path() / ("asm_fuzz_" + std::to_string(::getpid()) + ".eao"))
                .string());
        std::atexit([] { std::remove(ObjectPath().c_str()); });
        return p;
    }();
    return *path;
}

// One source file per process for the program's run, removed at exit.
const std::string& SourcePath() {
    static const std::string* path = [] {
        auto* p = new std::string(
            (std::filesystem::temp_directory_path() / ("asm_fuzz_" + std::to_string(::getpid()) + ".sta"))
                .string());
        std::atexit([] { std::remove(SourcePath().c_str()); });
        return p;
    }();
    return *path;
}

// Options the program takes on the way to the parse, picked by the bits of a byte. Nothing here starts
// a help viewer or leaves the run early.
constexpr const char* kOptions[] = {"-syntax=fs", "-target=eTPU2", "-verb=0",  "-strict",
                                    "-warnError", "-mangle-",      "-NoDebug", "-msgStyle=gnu"};

// The whole program on the text: command line, preprocessor child, parse, object and exit decision.
// It starts ZELT_cpp, so only a few inputs take it.
void RunProgram(std::string_view text, uint8_t pick) {
    FILE* f = win::OpenFile(SourcePath().c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const std::string out = "-out=" + ObjectPath();
    std::vector<const char*> argv = {"ZELT_asm", SourcePath().c_str(), out.c_str()};
    for (size_t bit = 0; bit < std::size(kOptions); ++bit)
        if (pick & (1u << bit))
            argv.push_back(kOptions[bit]);
    Asm_Driver driver;
    driver.Helper().SetConsole([](std::string_view) {});
    const int32_t code = driver.Main(static_cast<int32_t>(argv.size()), argv.data());
    if (code < 0 || code > 255)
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
    if (size % 32 == 0 && size > 0)
        RunProgram(text, data[size - 1]);
    return 0;
}
