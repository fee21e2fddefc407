// Fuzz target over the three readers of text executables. The first byte picks the reader and the target
// type; the rest is written to temporary files: the ".gxs" file, the TPU list file beside a ".asc" name,
// or the AUSY word file and, after the first zero byte, its companion. The reader probes the file and,
// when it takes it, loads it into a fresh target record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/AusyDfiFileParser.h"
#include "engine/debuginfo/GenericExeParser.h"
#include "engine/debuginfo/Tpu_Masm_Parser.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

// The TPU, the eTPU types (with and without the size check) and one type that every reader refuses.
constexpr int32_t kTargetTypes[] = {target_type::TPU_SIM, target_type::ETPU_SIM, target_type::ETPU_DBG,
                                    target_type::ETPU_TB, target_type::SIM33816, target_type::SIM32};

const std::string& Base() {
    static const std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        return folder + "/text_fuzz_" + std::to_string(device());
    }();
    return base;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

template <class Reader> void Parse(fake_load::Fake_Load_Target& target, const std::string& path) {
    Reader reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0)
        reader.ParseFile(path.c_str(), 1, rows);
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
    fake_load::Fake_Load_Target target;
    target.type = kTargetTypes[(data[0] / 3) % (sizeof kTargetTypes / sizeof kTargetTypes[0])];
    target.hasMemoryConfig = (data[0] & 0x80) == 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    const std::string& base = Base();
    switch (data[0] % 3) {
    case 0:
        if (WriteFile(base + ".gxs", body, length))
            Parse<GenericExeParser>(target, base + ".gxs");
        win::DeleteFile((base + ".gxs").c_str());
        break;
    case 1:
        if (WriteFile(base + ".lst", body, length))
            Parse<Tpu_Masm_Parser>(target, base + ".asc");
        win::DeleteFile((base + ".lst").c_str());
        break;
    default: {
        size_t split = 0;
        while (split < length && body[split] != 0)
            ++split;
        if (WriteFile(base + ".dfi", body, split) &&
            WriteFile(base + ".asm", body + split, split < length ? length - split - 1 : 0))
            Parse<AusyDfiFileParser>(target, base + ".dfi");
        win::DeleteFile((base + ".dfi").c_str());
        win::DeleteFile((base + ".asm").c_str());
        break;
    }
    }
    return 0;
}
