/*
 * Shifts a two-word 64-bit value by joining it into one native integer, shifting that and
 * splitting it again, so bits cross the word boundary with no extra handling.
 */
#include "common/UInt64.h"

namespace {

uint64_t Value(const UInt64& v) {
    return (static_cast<uint64_t>(v.word[0]) << 32) | v.word[1];
}

void Store(UInt64& v, uint64_t value) {
    v.Set(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

// n is the left shift; negative shifts right. int64_t keeps the negation of INT32_MIN defined.
void Shift(UInt64& v, int64_t n) {
    uint64_t value = Value(v);
    // Shifting a 64-bit integer by 64 or more is undefined, so those counts are answered with zero
    // here.
    if (n >= 64 || n <= -64)
        value = 0;
    else if (n >= 0)
        value <<= n;
    else
        value >>= -n;
    Store(v, value);
}

} // namespace

void UInt64::ShiftLeft(int32_t n) {
    Shift(*this, n);
}

void UInt64::ShiftRight(int32_t n) {
    Shift(*this, -static_cast<int64_t>(n));
}

UInt64 UInt64::ShiftedLeft(const UInt64& source, int32_t n) {
    UInt64 result = source;
    result.ShiftLeft(n);
    return result;
}

UInt64 UInt64::ShiftedRight(const UInt64& source, int32_t n) {
    UInt64 result = source;
    result.ShiftRight(n);
    return result;
}
