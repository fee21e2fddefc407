// Fuzz target over the compiler's scanner and parser on preprocessed text, line markers included.
// Every input gets a fresh context, scanner and parser; the only outcome allowed is messages.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Semantic_Steps.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Names.h"

namespace {

struct Scanner_Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The generated scanner's fatal faults end the input, not the process.
[[noreturn]] void Throw(const char* text) {
    throw Scanner_Fault(text);
}

class Deferring : public cc::Cc_Pragma_Handler {
public:
    int32_t HandlePragma(const char* line, bool) override {
        return std::string_view(line).find("atomic") != std::string_view::npos ? 1 : 0;
    }
};

// The same text through the front end's own steps (declarations, functions, expressions) and its
// pragmas.
void RunSemantics(const uint8_t* data, size_t size) {
    ParseHelper helper;
    helper.SetConsole([](std::string_view) {});
    DeclareBuiltinSymbols(helper);
    helper.FindOrAddTable("fuzz.c");
    // The compiler's own pragmas, so that every pragma line reaches their code.
    const std::unique_ptr<cc::Cc_Pragma_Handler> pragmas = cc::MakePragmaHandler(helper);
    cc::Cc_Front_Semantics semantics;
    try {
        cc::BisonHelper scanner(helper);
        scanner.SetPragmaHandler(pragmas.get());
        helper.SetPositionSource(&scanner);
        if (scanner.PushText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.c")) {
            cc::Cc_Parser parser(helper, scanner, semantics);
            // As a compilation that dumps nothing, but after every declaration: the address checker
            // then catches a step that reads a node given back. Function bodies go as they do there.
            parser.DropFinishedDeclarations(1);
            helper.declaring.function.dropBodies = true;
            parser.Run();
            cc::CloseAllParameterLevels(helper);
            scanner.CloseAll();
        }
        helper.SetPositionSource(nullptr);
    } catch (const Scanner_Fault&) {
        helper.SetPositionSource(nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    cc::BisonHelper::SetFatalHandler(Throw);
    ParseHelper helper;
    helper.SetConsole([](std::string_view) {});
    Cc_Test_Names names;
    names.AddType("T");
    names.AddEnumerator("E");
    names.AddClass("Pwm");
    names.EnterInto(helper);
    Deferring pragmas;
    cc::Cc_Semantics semantics;
    try {
        cc::BisonHelper scanner(helper);
        scanner.SetPragmaHandler(&pragmas);
        if (!scanner.PushText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.c"))
            return 0;
        cc::Cc_Parser parser(helper, scanner, semantics);
        const int result = parser.Run();
        scanner.CloseAll();
        if (result == 0) {
            if (BaseNode* root = helper.NodeStack(PN_translation_unit).Top()) {
                FILE* sink = std::fopen("/dev/null", "w");
                if (sink) {
                    ParseNodePrintAction print;
                    print.SetFile(sink);
                    VisitTree(root, print);
                }
            }
        }
    } catch (const Scanner_Fault&) {
    }
    RunSemantics(data, size);
    return 0;
}
