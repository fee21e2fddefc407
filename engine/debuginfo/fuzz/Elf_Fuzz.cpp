// Fuzz target over the ELF reader: the first byte of an input picks the target type, the rest is written
// to a temporary file that the reader probes and, when it takes it, loads into a fresh target record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Screen.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

// eTPU, CPU32 and other types, so that every row of the machine table is reached.
constexpr int32_t kTargetTypes[] = {3, 4, 12, 6, 8, 10, 5, 2};

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        return base + "/elf_fuzz_" + std::to_string(device()) + ".elf";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536 + 1)
        return 0;
    // The readers' warnings go to a handler that drops them: quiet alone holds only while a log is
    // written, and a console form printed every one.
    static const bool quiet = [] {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler([](const char*, const char*, int32_t) -> int32_t { return 0; });
        return true;
    }();
    (void)quiet;
    const std::string& path = Path();
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    fake_load::Fake_Load_Target target;
    target.type = kTargetTypes[data[0] % (sizeof kTargetTypes / sizeof kTargetTypes[0])];
    ElfFileParser reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0 && reader.ParseFile(path.c_str(), 1, rows) != 0 &&
        target.warning.empty())
        __builtin_trap(); // a file the probe took that does not load says why
    win::DeleteFile(path.c_str());
    return 0;
}
