#pragma once
// The signed 48-bit value of the eTPU multiply-accumulate unit's accumulator.

#include <cstdint>

struct Int48 {
    int16_t high = 0; // bits 47..32
    uint32_t low = 0; // bits 31..0

    // Truncates toward zero. The low end saturates at -2^47; above +2^47 only the low 48 bits are kept,
    // as the accumulator wraps there.
    void FromReal(double x);
    void Add(const Int48& a, const Int48& b);
    // Each part as an unsigned 24-bit value: upper = bits 47..24, lower = bits 23..0.
    void Split24(uint32_t& upper, uint32_t& lower) const;
};
