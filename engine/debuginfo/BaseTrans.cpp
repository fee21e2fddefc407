/*
 * Reverses the bytes of 16-, 32- and 64-bit values with the compiler's byte-swap builtins, so
 * 0x1234 becomes 0x3412.
 */
#include "engine/debuginfo/BaseTrans.h"

#include <bit>

int16_t SwapTrans::TransShort(int16_t value) const {
    return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
}

uint16_t SwapTrans::TransUShort(uint16_t value) const {
    return __builtin_bswap16(value);
}

int32_t SwapTrans::TransInt(int32_t value) const {
    return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}

uint32_t SwapTrans::TransUInt(uint32_t value) const {
    return __builtin_bswap32(value);
}

int32_t SwapTrans::TransLong(int32_t value) const {
    return TransInt(value);
}

uint32_t SwapTrans::TransULong(uint32_t value) const {
    return __builtin_bswap32(value);
}

float SwapTrans::TransFloat(float value) const {
    // The swap works on the integer pattern. The swapped float may be a meaningless number or a
    // NaN until its bytes reach their destination.
    return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}

double SwapTrans::TransDouble(double value) const {
    return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
}
