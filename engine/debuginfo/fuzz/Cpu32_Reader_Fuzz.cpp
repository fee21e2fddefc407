// Fuzz target over a CPU32 executable reader, COFF or (built with VREX_FUZZ_IEEE) IEEE-695: the first
// byte of an input picks the target type, the rest is written to a temporary file that the reader probes
// and, when it takes it, loads into a fresh target record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Target_Type.h"
#include "engine/debuginfo/CoffFileParser.h"
#include "engine/debuginfo/IeeeFileParser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

constexpr int32_t kTargetTypes[] = {target_type::SIM32, target_type::BDM32, target_type::ETPU_SIM,
                                    target_type::TB32};

#ifdef VREX_FUZZ_IEEE
using Reader = IeeeFileParser;
constexpr const char* kFileName = "/ieee_fuzz_";
constexpr const char* kSuffix = ".695";
#else
using Reader = CoffFileParser;
constexpr const char* kFileName = "/coff_fuzz_";
constexpr const char* kSuffix = ".cof";
#endif

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        return base + kFileName + std::to_string(device()) + kSuffix;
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
    Reader reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0)
        reader.ParseFile(path.c_str(), 1, rows);
    win::DeleteFile(path.c_str());
    return 0;
}
