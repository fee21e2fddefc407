#pragma once
// Byte rotations of the CPU32 simulation: the low 8 bits of value, rotated by n modulo 8.

#include <cstdint>

constexpr uint8_t RotateLeft8(uint32_t value, int32_t n) {
    uint32_t byte = value & 0xFFu;
    uint32_t k = static_cast<uint32_t>(((n % 8) + 8) % 8);
    return static_cast<uint8_t>(((byte << k) | (byte >> ((8 - k) % 8))) & 0xFFu);
}

constexpr uint8_t RotateRight8(uint32_t value, int32_t n) {
    return RotateLeft8(value, static_cast<int32_t>(8 - (((n % 8) + 8) % 8)));
}
