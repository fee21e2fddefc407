#pragma once
// The example's code image as an ELF file with the debug information a test builds for it.

#include "dll/tests/Dll_Test_Support.h"

#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Elf_Builder.h"

#include <functional>
#include <map>
#include <vector>

namespace dll_test {

// The threads of the example's image: the toggle's start and match, the counter's start and edge.
constexpr uint32_t kToggleStart = 0x800;
constexpr uint32_t kToggleMatch = 0x810;
constexpr uint32_t kCounterStart = 0x820;
constexpr uint32_t kCounterEdge = 0x830;
constexpr uint32_t kImageEnd = 0x840;

// The bytes of an S-record file by address.
inline std::map<uint32_t, uint8_t> SrecordBytes(const fs::path& path) {
    std::map<uint32_t, uint8_t> bytes;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const char kind = line.size() > 1 ? line[1] : '0';
        if (line.empty() || line[0] != 'S' || kind < '1' || kind > '3') {
            continue;
        }
        const size_t addressDigits = 2u * static_cast<size_t>(kind - '0' + 1);
        const auto count = static_cast<size_t>(std::stoul(line.substr(2, 2), nullptr, 16));
        const auto address = static_cast<uint32_t>(std::stoul(line.substr(4, addressDigits), nullptr, 16));
        for (size_t n = 0; n + addressDigits / 2 + 1 < count; ++n) {
            bytes[address + static_cast<uint32_t>(n)] =
                static_cast<uint8_t>(std::stoul(line.substr(4 + addressDigits + 2 * n, 2), nullptr, 16));
        }
    }
    return bytes;
}

// The compile unit of a source file, its lines at offset 0 of the line section.
inline dwarf_build::Die ExampleUnit(const fs::path& sourcePath) {
    using namespace dwarf_build;
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "ZELT cc 1.0")
        .Name(sourcePath.string())
        .Str(AT_COMP_DIR, sourcePath.parent_path().string())
        .Data4(AT_STMT_LIST, 0);
    return unit;
}

// The example's image up to the end address, with the sections; edit may change the code first.
inline void WriteExampleElf(const fs::path& elfPath, uint32_t imageEnd, const dwarf_build::Sections& sections,
                            const std::function<void(std::vector<uint8_t>&)>& edit = {}) {
    const std::map<uint32_t, uint8_t> image = SrecordBytes(VREX_EXAMPLE_IMAGE);
    std::vector<uint8_t> code(imageEnd, 0);
    for (const auto& [address, byte] : image) {
        if (address < imageEnd) {
            code[address] = byte;
        }
    }
    if (edit) {
        edit(code);
    }
    elf_build::Elf elf;
    elf.Add(elf_build::Segment{1, 0, code});
    elf.AddDwarf2(sections);
    elf_build::WriteFile(elfPath.string(), elf.Build());
}

} // namespace dll_test
