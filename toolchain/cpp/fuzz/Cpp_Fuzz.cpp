// Fuzz target over the cleaning pass, the directive scanner and the #if expression evaluator.
// Every input runs a fresh CppHelper, so nothing carries over from one input to the next.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "platform/win/Files.h"
#include "toolchain/cpp/CppHelper.h"
#include "toolchain/cpp/Cpp_Cleaner.h"
#include "toolchain/cpp/Cpp_Reporter.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        std::string dir = base + "/cpp_fuzz_" + std::to_string(device());
        win::CreateDirectory(dir.c_str());
        return dir + "/";
    }();
    return folder;
}

bool WriteFile(const std::string& path, std::string_view text) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int32_t RunOnce(const std::string& source, const char* mode, const char* define) {
    CppHelper helper;
    helper.SetConsole([](std::string_view) {});
    const std::string out = "-out=" + Folder() + "out.i";
    const char* argv[] = {"ZELT_cpp", "-verb=0", source.c_str(), out.c_str(), mode, define};
    const int32_t argc = 4 + (mode ? 1 : 0) + (mode && define ? 1 : 0);
    return helper.Main(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536)
        return 0;
    const uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The cleaning pass alone, in each mode.
    Cpp_Reporter quiet;
    quiet.SetConsole([](std::string_view) {});
    std::string cleaned;
    const bool cleanedOk = Cpp_Cleaner::Clean(text, selector % 3, "fuzz.c", quiet, cleaned);
    // Cleaning over the text itself must give what cleaning into a buffer apart gives.
    std::string inPlace(text);
    if (Cpp_Cleaner::CleanInPlace(inPlace, selector % 3, "fuzz.c", quiet) != cleanedOk || inPlace != cleaned)
        std::abort();

    // The whole program; the input may include itself through "self.h".
    const std::string source = Folder() + "fuzz.c";
    const std::string self = Folder() + "self.h";
    std::string input;
    if (selector & 4) {
        // The input as the condition of #if and #elif.
        input = "#if ";
        input.append(text.substr(0, text.find('\n')));
        input += "\nyes\n#elif ";
        input.append(text.substr(0, text.find('\n')));
        input += "\nno\n#endif\n";
    } else {
        input.assign(text);
    }
    if (!WriteFile(source, input) || !WriteFile(self, input))
        return 0;
    const char* mode = (selector & 3) == 1 ? "-mode=ETPUC" : (selector & 3) == 2 ? "-mode=AUSY" : nullptr;
    const char* define = (selector & 8) ? "-d=X=1" : nullptr;
    RunOnce(source, mode ? mode : "-d=F(a)=a", mode ? define : nullptr);
    win::DeleteFile(source.c_str());
    win::DeleteFile(self.c_str());
    win::DeleteFile((Folder() + "out.i").c_str());
    return 0;
}

// For the plain driver: the folder to remove at the end.
std::string CppFuzzFolder() {
    return Folder();
}
