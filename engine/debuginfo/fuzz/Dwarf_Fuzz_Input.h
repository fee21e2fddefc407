#pragma once
// The form of one input of the DWARF fuzz target: a byte that picks the target type (bit 0: an eTPU
// type, else a CPU32 one) and the reader (bit 1: DWARF 1.1, else DWARF 2), the lengths of the abbreviation and information sections (two bytes each,
// most significant first, cut to what is there), then those sections and, in the rest, the line section.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dwarf_fuzz {

struct Input {
    int32_t targetType;
    // DWARF 1.1 sections (bit 1 of the first byte): ".debug" in info, ".line" in line, abbrev unused.
    bool dwarf1 = false;
    std::vector<uint8_t> abbrev;
    std::vector<uint8_t> info;
    std::vector<uint8_t> line;
};

inline Input Decode(const uint8_t* data, size_t size) {
    Input in{6, false, {}, {}, {}};
    if (size < 5)
        return in;
    in.targetType = (data[0] & 1) ? 3 : 6;
    in.dwarf1 = (data[0] & 2) != 0;
    size_t abbrev = (size_t(data[1]) << 8) | data[2];
    size_t info = (size_t(data[3]) << 8) | data[4];
    const uint8_t* p = data + 5;
    const uint8_t* end = data + size;
    abbrev = abbrev < size_t(end - p) ? abbrev : size_t(end - p);
    in.abbrev.assign(p, p + abbrev);
    p += abbrev;
    info = info < size_t(end - p) ? info : size_t(end - p);
    in.info.assign(p, p + info);
    p += info;
    in.line.assign(p, end);
    return in;
}

inline std::vector<uint8_t> Encode(bool etpu, const std::vector<uint8_t>& abbrev,
                                   const std::vector<uint8_t>& info, const std::vector<uint8_t>& line) {
    std::vector<uint8_t> out = {uint8_t(etpu ? 1 : 0), uint8_t(abbrev.size() >> 8), uint8_t(abbrev.size()),
                                uint8_t(info.size() >> 8), uint8_t(info.size())};
    out.insert(out.end(), abbrev.begin(), abbrev.end());
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), line.begin(), line.end());
    return out;
}

// DWARF 1.1 sections.
inline std::vector<uint8_t> EncodeDwarf1(bool etpu, const std::vector<uint8_t>& debug,
                                         const std::vector<uint8_t>& line) {
    std::vector<uint8_t> out = Encode(etpu, {}, debug, line);
    out[0] |= 2;
    return out;
}

// Runs the DWARF 1.1 reader over an input of that kind.
void RunDwarf1(const Input& in);

} // namespace dwarf_fuzz
