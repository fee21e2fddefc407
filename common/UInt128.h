#pragma once
// An unsigned 128-bit value as four 32-bit words, most significant first.

#include <cstdint>

struct UInt128 {
    uint32_t word[4] = {0, 0, 0, 0};

    // A negative count shifts the other way; 128 or more clears the value.
    void ShiftLeft(int32_t n);
    void ShiftRight(int32_t n);
    static UInt128 ShiftedLeft(const UInt128& source, int32_t n);
    static UInt128 ShiftedRight(const UInt128& source, int32_t n);
};
