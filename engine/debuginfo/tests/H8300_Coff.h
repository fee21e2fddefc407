#pragma once
// The H8/300 tool chain writes standard COFF with two differences from the CPU32's: its magic, and line
// number entries of 8 bytes (a 32-bit line). A converted copy takes the CPU32 magic and has each section's
// entries repacked to 6 bytes in place; nothing else of the file moves.

#include <cstdint>
#include <vector>

namespace h8300_coff {

inline uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v = (v << 8) | b[at + size_t(k)];
    return v;
}

inline void Set(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        b[at + size_t(k)] = uint8_t(v >> (8 * (bytes - 1 - k)));
}

// Empty when the file is not an H8/300 COFF file that fits its own header.
inline std::vector<uint8_t> AsCpu32(std::vector<uint8_t> b, uint32_t stamp) {
    if (b.size() < 20 || b[0] != 0x83)
        return {};
    const uint32_t sections = Get(b, 2, 2);
    const uint32_t optional = Get(b, 16, 2);
    for (uint32_t k = 0; k < sections; ++k) {
        const size_t h = 20 + optional + 40 * size_t(k);
        if (h + 40 > b.size())
            return {};
        const uint32_t at = Get(b, h + 28, 4);
        const uint32_t count = Get(b, h + 34, 2);
        if (count != 0 && uint64_t(at) + 8ull * count > b.size())
            return {};
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t word = Get(b, at + 8 * size_t(e), 4);
            const uint32_t line = Get(b, at + 8 * size_t(e) + 4, 4);
            Set(b, at + 6 * size_t(e), word, 4);
            Set(b, at + 6 * size_t(e) + 4, line, 2);
        }
    }
    b[0] = 0x01;
    b[1] = 0x50;
    Set(b, 4, stamp, 4);
    return b;
}

} // namespace h8300_coff
