// Fuzz target over the two eTPU image readers: every input is written to a ".mem" file that the COD
// reader and the BSTC reader each probe and, when they take it, load into a fresh eTPU target record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/CodFileParser.h"
#include "engine/debuginfo/ZeveviETpuAsmParser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        return base + "/image_fuzz_" + std::to_string(device()) + ".mem";
    }();
    return path;
}

template <class Reader> void Parse(const std::string& path) {
    fake_load::Fake_Load_Target target;
    target.type = target_type::ETPU_SIM;
    Reader reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0)
        reader.ParseFile(path.c_str(), 1, rows);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    // The readers' messages go to a handler that drops them.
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
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Parse<CodFileParser>(path);
    Parse<ZeveviETpuAsmParser>(path);
    win::DeleteFile(path.c_str());
    return 0;
}
