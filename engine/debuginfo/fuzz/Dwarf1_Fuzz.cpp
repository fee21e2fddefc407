// The DWARF 1.1 half of the DWARF fuzz target: ".debug" and ".line", each in a buffer of exactly its
// size, parsed for a fresh target record.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/debuginfo/Dwarf1Parser.h"
#include "engine/debuginfo/fuzz/Dwarf_Fuzz_Input.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

namespace dwarf_fuzz {

void RunDwarf1(const Input& in) {
    std::unique_ptr<uint8_t[]> debug(new uint8_t[in.info.empty() ? 1 : in.info.size()]);
    std::copy(in.info.begin(), in.info.end(), debug.get());
    std::unique_ptr<uint8_t[]> line(new uint8_t[in.line.empty() ? 1 : in.line.size()]);
    std::copy(in.line.begin(), in.line.end(), line.get());
    fake_load::Fake_Load_Target target;
    target.type = in.targetType;
    Dwarf1Parser parser(target, target.symbols);
    parser.SetInfoSection(debug.get(), static_cast<uint32_t>(in.info.size()));
    parser.SetLineSection(line.get(), static_cast<uint32_t>(in.line.size()));
    if (parser.Parse() == 0 && target.warning.empty())
        __builtin_trap(); // a failure always says why
}

} // namespace dwarf_fuzz
