#pragma once
// COFF executables laid out byte by byte: standard COFF (most significant byte first) with its type
// words and auxiliary entries, and Introl ICOFF (least significant byte first) with its linked entries.
// Sections hold raw data and line numbers; names of more than eight characters go to the string table.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace coff_build {

struct Section {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    int32_t flags = 0x20;
    std::vector<std::pair<uint32_t, uint16_t>> lines; // (address or symbol index, line)
    bool noData = false;                              // data offset 0 though there are bytes
};

struct Coff {
    bool introl = false;
    uint8_t magic[2] = {0x01, 0x50};
    uint32_t stamp = 0;
    uint16_t flags = 0x0002;
    uint16_t optionalSize = 0;
    std::vector<std::vector<uint8_t>> entries;
    std::string strings; // after the four length bytes
    std::vector<Section> sections;
    bool noStringTable = false;
    size_t lastEntry = 0; // the entry that auxiliary entries follow

    Coff() = default;
    explicit Coff(bool icoff) : introl(icoff) {
        if (icoff) {
            magic[0] = 0x81;
            magic[1] = 0x01;
        }
    }

    void Put(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) const {
        for (int k = 0; k < bytes; ++k) {
            const int shift = introl ? 8 * k : 8 * (bytes - 1 - k);
            out[at + size_t(k)] = uint8_t(v >> shift);
        }
    }
    // The string-table offset of a new string.
    uint32_t String(const std::string& text) {
        const uint32_t at = uint32_t(4 + strings.size());
        strings += text;
        strings += '\0';
        return at;
    }

    // A standard entry; returns its index.
    uint32_t Entry(const std::string& name, uint32_t value, int16_t section, uint16_t type, uint8_t cls) {
        std::vector<uint8_t> e(18, 0);
        if (name.size() <= 8) {
            std::memcpy(e.data(), name.data(), name.size());
        } else {
            Put(e, 4, String(name), 4);
        }
        Put(e, 8, value, 4);
        Put(e, 12, uint16_t(section), 2);
        Put(e, 14, type, 2);
        e[16] = cls;
        entries.push_back(e);
        lastEntry = entries.size() - 1;
        return uint32_t(lastEntry);
    }
    // An auxiliary entry after the last entry: its tag index, the 16-bit fields at 4 and 6, the dimensions.
    uint32_t Aux(uint32_t tag, uint16_t at4, uint16_t size, std::vector<uint16_t> dims = {}) {
        std::vector<uint8_t> a(18, 0);
        Put(a, 0, tag, 4);
        Put(a, 4, at4, 2);
        Put(a, 6, size, 2);
        for (size_t k = 0; k < dims.size() && 8 + 2 * k + 2 <= 18; ++k) {
            Put(a, 8 + 2 * k, dims[k], 2);
        }
        return Raw(a);
    }
    // An auxiliary entry with the 32-bit word at 4 (a function's size).
    uint32_t AuxWord(uint32_t tag, uint32_t word) {
        std::vector<uint8_t> a(18, 0);
        Put(a, 0, tag, 4);
        Put(a, 4, word, 4);
        return Raw(a);
    }
    uint32_t AuxFile(const std::string& name) {
        std::vector<uint8_t> a(18, 0);
        if (name.size() <= 14) {
            std::memcpy(a.data(), name.data(), name.size());
        } else {
            Put(a, 4, String(name), 4);
        }
        return Raw(a);
    }
    uint32_t Raw(const std::vector<uint8_t>& a) {
        entries[lastEntry][17] = uint8_t(entries[lastEntry][17] + 1);
        entries.push_back(a);
        return uint32_t(entries.size() - 1);
    }
    // A file entry with its name.
    uint32_t File(const std::string& name) {
        const uint32_t at = Entry(".file", 0, -2, 0, 103);
        AuxFile(name);
        return at;
    }

    // An ICOFF entry; returns its index. Name "" is no name.
    uint32_t Introl(const std::string& name, uint32_t value, uint32_t typeRef, uint32_t link, uint8_t cls,
                    uint8_t attribute = 0) {
        std::vector<uint8_t> e(18, 0);
        Put(e, 0, name.empty() ? 0 : String(name), 4);
        Put(e, 4, value, 4);
        Put(e, 8, typeRef, 4);
        Put(e, 12, link, 4);
        e[16] = cls;
        e[17] = attribute;
        entries.push_back(e);
        return uint32_t(entries.size() - 1);
    }

    uint32_t SymbolTableOffset() const {
        size_t at = 20 + optionalSize + 40 * sections.size();
        for (const Section& s : sections) {
            at += s.data.size() + 6 * s.lines.size();
        }
        return uint32_t(at);
    }

    std::vector<uint8_t> Build() const {
        const size_t headers = 20 + optionalSize + 40 * sections.size();
        std::vector<uint8_t> out(headers, 0);
        out[0] = magic[0];
        out[1] = magic[1];
        Put(out, 2, uint32_t(sections.size()), 2);
        Put(out, 4, stamp, 4);
        Put(out, 12, uint32_t(entries.size()), 4);
        Put(out, 16, optionalSize, 2);
        Put(out, 18, flags, 2);
        for (size_t k = 0; k < sections.size(); ++k) {
            const Section& s = sections[k];
            const size_t h = 20 + optionalSize + 40 * k;
            Put(out, h + 8, s.address, 4);
            Put(out, h + 12, s.address, 4);
            Put(out, h + 16, uint32_t(s.data.size()), 4);
            if (!s.data.empty() && !s.noData) {
                Put(out, h + 20, uint32_t(out.size()), 4);
            }
            out.insert(out.end(), s.data.begin(), s.data.end());
            if (!s.lines.empty()) {
                Put(out, h + 28, uint32_t(out.size()), 4);
            }
            Put(out, h + 34, uint32_t(s.lines.size()), 2);
            Put(out, h + 36, uint32_t(s.flags), 4);
            for (const auto& [word, line] : s.lines) {
                std::vector<uint8_t> l(6, 0);
                Put(l, 0, word, 4);
                Put(l, 4, line, 2);
                out.insert(out.end(), l.begin(), l.end());
            }
        }
        Put(out, 8, uint32_t(out.size()), 4);
        for (const std::vector<uint8_t>& e : entries) {
            out.insert(out.end(), e.begin(), e.end());
        }
        if (!noStringTable) {
            std::vector<uint8_t> length(4, 0);
            Put(length, 0, uint32_t(4 + strings.size()), 4);
            out.insert(out.end(), length.begin(), length.end());
            out.insert(out.end(), strings.begin(), strings.end());
        }
        return out;
    }
};

} // namespace coff_build
