// Fuzz target over the line-record readers: every input is written to a file that the S-record and the
// Intel hex reader each probe and load into a fresh target record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "common/Screen.h"
#include "engine/debuginfo/Intel_Hex_Parser.h"
#include "engine/debuginfo/Srecord_File.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "platform/win/Files.h"

namespace {

const std::string& Folder() {
    // Never destroyed, so that the handler that removes the folder at exit can still read it: a
    // libFuzzer run has no driver to remove it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        auto* dir = new std::string(base + "/record_fuzz_" + std::to_string(device()) + "/");
        win::CreateDirectory(dir->c_str());
        return dir;
    }();
    static const bool removed = (std::atexit([] { win::RemoveDirectory(Folder().c_str()); }), true);
    (void)removed;
    return *folder;
}

template <class Reader> void Parse(const std::string& path) {
    fake_load::Fake_Load_Target target;
    Reader reader(target);
    int32_t rows = 0;
    if (reader.ParseFile(path.c_str(), 0, rows) == 0 || (rows & 1)) {
        reader.ParseFile(path.c_str(), 1, rows);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    // The readers' warnings go to a handler that drops them: quiet alone holds only while a log is
    // written, and a console form printed every one.
    static const bool quiet = [] {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler([](const char*, const char*, int32_t) -> int32_t { return 0; });
        return true;
    }();
    (void)quiet;
    const std::string path = Folder() + "input.rec";
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Parse<Srecord_File>(path);
    Parse<Intel_Hex_Parser>(path);
    win::DeleteFile(path.c_str());
    return 0;
}

// For the plain driver: the folder to remove at the end.
std::string RecordFuzzFolder() {
    return Folder();
}
