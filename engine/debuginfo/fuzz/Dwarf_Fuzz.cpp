// Fuzz target over the DWARF 2 reader: each input is carved into the three sections, each copied into a
// buffer of exactly its size, and parsed for a fresh target record.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/Screen.h"
#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/fuzz/Dwarf_Fuzz_Input.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

namespace {

std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536 + 5)
        return 0;
    // The readers' warnings go to a handler that drops them: quiet alone holds only while a log is
    // written, and a console form printed every one.
    static const bool quiet = [] {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler([](const char*, const char*, int32_t) -> int32_t { return 0; });
        return true;
    }();
    (void)quiet;
    const dwarf_fuzz::Input in = dwarf_fuzz::Decode(data, size);
    if (in.dwarf1) {
        dwarf_fuzz::RunDwarf1(in);
        return 0;
    }
    const auto abbrev = Exact(in.abbrev);
    const auto info = Exact(in.info);
    const auto line = Exact(in.line);
    fake_load::Fake_Load_Target target;
    target.type = in.targetType;
    // A block of entries, so that rows reach the entry list too.
    const uint8_t entries[64] = {};
    target.AddCodeBlock(entries, sizeof entries, LOAD_SPACE_PROGRAM, 0x800, LOAD_KIND_ENTRIES);
    Dwarf2Parser parser(target, target.symbols);
    parser.SetAbbrevSection(abbrev.get(), static_cast<uint32_t>(in.abbrev.size()));
    parser.SetInfoSection(info.get(), static_cast<uint32_t>(in.info.size()));
    parser.SetLineSection(line.get(), static_cast<uint32_t>(in.line.size()));
    if (parser.Parse() == 0 && target.warning.empty())
        __builtin_trap(); // a failure always says why
    return 0;
}
