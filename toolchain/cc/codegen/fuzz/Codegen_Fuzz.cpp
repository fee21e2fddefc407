// Fuzz target over the whole compiler: the source through the preprocessor, the front end and the code
// generator, in process, with a fresh context per input; the only outcome allowed is messages.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Files.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

struct Scanner_Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Throw(const char* text) {
    throw Scanner_Fault(text);
}

// One folder for the whole run, beside the system's temporary files, removed at exit. Never destroyed:
// the removal at exit still reads it.
const std::string& Folder() {
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device device;
        auto* dir = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/codegen_fuzz_" +
                                    std::to_string(device()) + "/");
        win::CreateDirectory(dir->c_str());
        std::atexit([] { win::RemoveDirectory(Folder().c_str()); });
        return dir;
    }();
    return *folder;
}

void Compile(const std::string& source, const char* target) {
    ParseHelper helper;
    helper.SetConsole([](std::string_view) {});
    Cc_Code_Generator generator(helper);
    helper.SetCodeGenerator(&generator);
    const std::string out = "-out=" + Folder() + "fuzz.eao";
    std::vector<const char*> argv = {"ZELT_cc", source.c_str(), out.c_str(), target, "-verb=9"};
    try {
        Cc_Driver::Main(helper, static_cast<int32_t>(argv.size()), argv.data());
    } catch (const Scanner_Fault&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    cc::BisonHelper::SetFatalHandler(Throw);
    const std::string source = Folder() + "fuzz.c";
    FILE* f = win::OpenFile(source.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Compile(source, "-target=eTPU1");
    Compile(source, "-target=eTPU2");
    for (const char* name :
         {"fuzz.c", "fuzz.eao", "fuzz_ITree.txt", "fuzz_SymTab.txt", "fuzz_SyntaxTree.txt"})
        win::DeleteFile((Folder() + name).c_str());
    // A block the assembler refused keeps its temporary files.
    std::vector<std::string> kept;
    std::string name;
    if (win::FindHandle h = win::FindFirstFile((Folder() + "__fuzz_inline_*").c_str(), name)) {
        do
            kept.push_back(name);
        while (win::FindNextFile(h, name));
        win::FindClose(h);
    }
    for (const std::string& k : kept)
        win::DeleteFile((Folder() + k).c_str());
    return 0;
}
