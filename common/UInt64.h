#pragma once
// An unsigned 64-bit value as two 32-bit words, most significant first, the order in which memory
// data and window fields carry it.

#include <cstdint>

struct UInt64 {
    uint32_t word[2] = {0, 0};

    void Set(uint32_t high, uint32_t low) {
        word[0] = high;
        word[1] = low;
    }
    // A negative count shifts the other way; 64 or more clears the value.
    void ShiftLeft(int32_t n);
    void ShiftRight(int32_t n);
    static UInt64 ShiftedLeft(const UInt64& source, int32_t n);
    static UInt64 ShiftedRight(const UInt64& source, int32_t n);
};
