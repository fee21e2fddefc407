#pragma once
// Hexadecimal fields of the record formats: fixed-width runs of digits, first digit most significant.

#include <cstddef>
#include <cstdint>

namespace record_hex {

inline int32_t Digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// True with the value of the digits line[at .. at + digits), all of which must lie inside the line.
inline bool Field(const char* line, size_t length, size_t at, size_t digits, uint32_t& value) {
    if (at + digits > length) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int32_t d = Digit(line[at + i]);
        if (d < 0) {
            return false;
        }
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

inline bool Bytes(const char* line, size_t length, size_t at, int32_t count, uint8_t* data) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!Field(line, length, at + 2 * static_cast<size_t>(i), 2, value)) {
            return false;
        }
        data[i] = static_cast<uint8_t>(value);
    }
    return true;
}

} // namespace record_hex
