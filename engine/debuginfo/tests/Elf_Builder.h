#pragma once
// Builds 32-bit ELF executables byte by byte in either byte order, for the tests of the ELF reader, its
// fuzz seeds and its benchmark: the file header with the system's own word at offset 52, loadable
// segments and named sections. Debug sections are always the big-endian bytes of the DWARF builder.
//
// Layout: header, program headers, segment bytes, section bytes, the section-name table, section headers.
// The layout of the last build is kept so that a test can damage a field where it lies.

#include "engine/debuginfo/tests/Dwarf_Builder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace elf_build {

struct Segment {
    uint32_t type = 1;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    // The file size when not set.
    uint32_t memorySize = 0;
    bool hasMemorySize = false;
    uint32_t flags = 0x5; // readable, executable

    Segment& Memory(uint32_t size) {
        memorySize = size;
        hasMemorySize = true;
        return *this;
    }
};

struct Section {
    std::string name;
    uint32_t type = 1;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
};

struct Layout {
    uint32_t programHeaders = 0;
    uint32_t sectionHeaders = 0;
    std::vector<uint32_t> segmentData;
    std::vector<uint32_t> sectionData; // by section index (0 is the null section)
    uint16_t nameIndex = 0;
};

class Elf {
public:
    bool littleEndian = false;
    uint8_t fileClass = 1;
    uint16_t type = 2;
    uint16_t machine = 0xAE00;
    uint32_t version = 1;
    uint32_t flags = 0;
    uint16_t headerSize = 56;
    uint32_t extension = 0;
    uint16_t programHeaderSize = 32;
    uint16_t sectionHeaderSize = 40;
    // Without one, no section has a name (the header's index is 0).
    bool withNameTable = true;
    std::vector<Segment> segments;
    std::vector<Section> sections;

    Elf& Add(Segment s) {
        segments.push_back(std::move(s));
        return *this;
    }
    Elf& Add(Section s) {
        sections.push_back(std::move(s));
        return *this;
    }
    Elf& AddSection(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t sectionType = 1,
                    uint32_t sectionFlags = 0) {
        return Add(Section{name, sectionType, sectionFlags, bytes});
    }
    // The three sections the DWARF 2 reader takes.
    Elf& AddDwarf2(const dwarf_build::Sections& s) {
        AddSection(".debug_info", s.info);
        AddSection(".debug_abbrev", s.abbrev);
        if (!s.line.empty())
            AddSection(".debug_line", s.line);
        return *this;
    }

    std::vector<uint8_t> Build() {
        m_out.clear();
        layout = Layout{};
        const uint32_t phCount = static_cast<uint32_t>(segments.size());
        const uint32_t shCount = sections.empty() && !withNameTable
                                     ? 0
                                     : static_cast<uint32_t>(sections.size()) + 1 + (withNameTable ? 1 : 0);
        m_out.resize(56, 0);
        layout.programHeaders = static_cast<uint32_t>(m_out.size());
        m_out.resize(m_out.size() + size_t(phCount) * programHeaderSize, 0);
        for (const Segment& s : segments) {
            layout.segmentData.push_back(static_cast<uint32_t>(m_out.size()));
            m_out.insert(m_out.end(), s.bytes.begin(), s.bytes.end());
        }
        std::string names(1, '\0');
        std::vector<uint32_t> nameOffsets;
        layout.sectionData.push_back(0);
        for (const Section& s : sections) {
            nameOffsets.push_back(static_cast<uint32_t>(names.size()));
            names += s.name;
            names += '\0';
            layout.sectionData.push_back(static_cast<uint32_t>(m_out.size()));
            m_out.insert(m_out.end(), s.bytes.begin(), s.bytes.end());
        }
        uint32_t namesAt = 0;
        uint32_t namesName = 0;
        if (withNameTable) {
            namesName = static_cast<uint32_t>(names.size());
            names += ".shstrtab";
            names += '\0';
            namesAt = static_cast<uint32_t>(m_out.size());
            layout.sectionData.push_back(namesAt);
            m_out.insert(m_out.end(), names.begin(), names.end());
            layout.nameIndex = static_cast<uint16_t>(shCount - 1);
        }
        while (m_out.size() % 4)
            m_out.push_back(0);
        layout.sectionHeaders = static_cast<uint32_t>(m_out.size());
        m_out.resize(m_out.size() + size_t(shCount) * sectionHeaderSize, 0);

        m_out[0] = 0x7F;
        m_out[1] = 'E';
        m_out[2] = 'L';
        m_out[3] = 'F';
        m_out[4] = fileClass;
        m_out[5] = littleEndian ? 1 : 2;
        m_out[6] = 1;
        Put16(16, type);
        Put16(18, machine);
        Put32(20, version);
        Put32(24, segments.empty() ? 0 : segments[0].address);
        Put32(28, phCount ? layout.programHeaders : 0);
        Put32(32, shCount ? layout.sectionHeaders : 0);
        Put32(36, flags);
        Put16(40, headerSize);
        Put16(42, programHeaderSize);
        Put16(44, static_cast<uint16_t>(phCount));
        Put16(46, sectionHeaderSize);
        Put16(48, static_cast<uint16_t>(shCount));
        Put16(50, layout.nameIndex);
        Put32(52, extension);
        for (uint32_t i = 0; i < phCount; ++i) {
            const Segment& s = segments[i];
            const uint32_t at = layout.programHeaders + i * programHeaderSize;
            const uint32_t size = static_cast<uint32_t>(s.bytes.size());
            Put32(at, s.type);
            Put32(at + 4, layout.segmentData[i]);
            Put32(at + 8, s.address);
            Put32(at + 12, s.address);
            Put32(at + 16, size);
            Put32(at + 20, s.hasMemorySize ? s.memorySize : size);
            Put32(at + 24, s.flags);
            Put32(at + 28, 4);
        }
        for (uint32_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            PutSectionHeader(i + 1, withNameTable ? nameOffsets[i] : 0, s.type, s.flags,
                             layout.sectionData[i + 1], static_cast<uint32_t>(s.bytes.size()));
        }
        if (withNameTable)
            PutSectionHeader(shCount - 1, namesName, 3, 0, namesAt, static_cast<uint32_t>(names.size()));
        return m_out;
    }

    // Writes a field of the last build in the file's byte order.
    void Put16(uint32_t at, uint32_t v) { PutN(at, v, 2); }
    void Put32(uint32_t at, uint32_t v) { PutN(at, v, 4); }
    // Where the fields of program header i and section header i lie.
    uint32_t ProgramHeader(uint32_t i) const { return layout.programHeaders + i * programHeaderSize; }
    uint32_t SectionHeader(uint32_t i) const { return layout.sectionHeaders + i * sectionHeaderSize; }
    const std::vector<uint8_t>& Bytes() const { return m_out; }

    Layout layout;

private:
    void PutN(uint32_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            const int shift = littleEndian ? 8 * i : 8 * (n - 1 - i);
            m_out[at + i] = static_cast<uint8_t>(v >> shift);
        }
    }
    void PutSectionHeader(uint32_t i, uint32_t name, uint32_t sectionType, uint32_t sectionFlags,
                          uint32_t offset, uint32_t size) {
        const uint32_t at = SectionHeader(i);
        Put32(at, name);
        Put32(at + 4, sectionType);
        Put32(at + 8, sectionFlags);
        Put32(at + 16, offset);
        Put32(at + 20, size);
    }

    std::vector<uint8_t> m_out;
};

// Writes bytes to a file; false when it cannot be written.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace elf_build
