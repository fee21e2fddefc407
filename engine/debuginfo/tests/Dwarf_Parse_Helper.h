#pragma once
// Runs the DWARF 2 reader over sections held by the tests, on a target record of their own.

#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dwarf_build {

inline const uint8_t* DataOrNull(const std::vector<uint8_t>& v) {
    return v.empty() ? nullptr : v.data();
}

// 1 for success, 0 for failure (the reason is the target's warning).
inline int32_t ParseSections(fake_load::Fake_Load_Target& target, const Sections& s,
                             const std::string& path = "") {
    Dwarf2Parser parser(target, target.symbols);
    parser.SetAbbrevSection(DataOrNull(s.abbrev), static_cast<uint32_t>(s.abbrev.size()));
    if (!s.strings.empty())
        parser.SetStringSection(s.strings.data(), static_cast<uint32_t>(s.strings.size()));
    parser.SetInfoSection(DataOrNull(s.info), static_cast<uint32_t>(s.info.size()));
    parser.SetLineSection(DataOrNull(s.line), static_cast<uint32_t>(s.line.size()));
    parser.SetExecutablePath(path.c_str());
    return parser.Parse();
}

} // namespace dwarf_build
