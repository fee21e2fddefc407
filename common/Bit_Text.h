#pragma once
// Register field texts for the windows: 16 fields of three characters each, most significant first,
// the last field's trailing blank replaced by the terminator.

#include <cstdint>

constexpr int32_t BitTextSize() {
    return 48;
}

// " 0 " or " 1 " for each of the 16 bits.
void FormatBits16(char* buffer, uint16_t value);
// "00 " to "11 " for each of the 16 two-bit fields.
void FormatBitPairs16(char* buffer, uint32_t value);
// " O ", " L ", " M ", " H " for the two-bit fields 0 to 3.
void FormatBitPairLetters16(char* buffer, uint32_t value);
// " X " for each of the 16 hexadecimal digits (upper case).
void FormatHex64(char* buffer, uint32_t high, uint32_t low);
