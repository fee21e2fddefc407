/*
 * Converts a double to a 48-bit two's-complement value held as a 16-bit and a 32-bit part, adds
 * such values modulo 2^48 and splits them into 24-bit halves.
 */
#include "common/Int48.h"

#include <cmath>

namespace {

constexpr double TWO_47 = 140737488355328.0;
constexpr double TWO_48 = 281474976710656.0;
constexpr double LOWEST = -140737488355327.90625;

} // namespace

void Int48::FromReal(double x) {
    if (std::isnan(x)) {
        high = 0;
        low = 0;
        return;
    }
    if (x <= LOWEST) {
        high = static_cast<int16_t>(0x8000);
        low = 0;
        return;
    }
    double whole = std::trunc(x);
    // Only the low 48 bits survive; reduce first so that huge values convert without overflow.
    if (whole >= TWO_47)
        whole = std::fmod(whole, TWO_48);
    // The magnitude is below 2^48 here, so the cast is defined; 2^47 gives high 0x8000, which
    // reads as -2^47.
    int64_t value = static_cast<int64_t>(whole);
    uint64_t bits = static_cast<uint64_t>(value);
    high = static_cast<int16_t>(static_cast<uint16_t>(bits >> 32));
    low = static_cast<uint32_t>(bits);
}

void Int48::Add(const Int48& a, const Int48& b) {
    uint32_t sum = a.low + b.low;
    // A wrapped sum is smaller than either operand: 0xFFFFFFFF + 1 gives 0, carry 1.
    uint16_t carry = sum < a.low ? 1 : 0;
    high = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint16_t>(a.high) + static_cast<uint16_t>(b.high) + carry));
    low = sum;
}

void Int48::Split24(uint32_t& upper, uint32_t& lower) const {
    upper = (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 8) | (low >> 24);
    lower = low & 0x00FFFFFFu;
}
