// Fuzz target over the IEEE-695 reader: the first byte of an input picks the target type, the rest is
// written to a temporary file that the reader probes and, when it takes it, loads into a fresh target.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/debuginfo/IeeeFileParser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

constexpr int32_t kTargetTypes[] = {6, 8, 3, 10};

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        return base + "/ieee_fuzz_" + std::to_string(device()) + ".695";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536 + 1)
        return 0;
    const std::string& path = Path();
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    fake_load::Fake_Load_Target target;
    target.type = kTargetTypes[data[0] % (sizeof kTargetTypes / sizeof kTargetTypes[0])];
    IeeeFileParser reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0)
        reader.ParseFile(path.c_str(), 1, rows);
    win::DeleteFile(path.c_str());
    return 0;
}
