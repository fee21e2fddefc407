/*
 * Turns register values into fixed-width text by writing 16 three-character fields, highest bits
 * first, and then the terminator. The caller's buffer must hold BitTextSize() characters; a null
 * buffer is ignored.
 */
#include "common/Bit_Text.h"

namespace {

void Field(char* buffer, int32_t index, char a, char b, char c) {
    buffer[3 * index] = a;
    buffer[3 * index + 1] = b;
    buffer[3 * index + 2] = c;
}

void Terminate(char* buffer) {
    // The last field covers offsets 45 to 47, so the terminator takes its trailing blank and must
    // be written after the fields.
    buffer[BitTextSize() - 1] = 0;
}

} // namespace

void FormatBits16(char* buffer, uint16_t value) {
    if (!buffer)
        return;
    for (int32_t i = 0; i < 16; ++i)
        Field(buffer, i, ' ', ((value >> (15 - i)) & 1) ? '1' : '0', ' ');
    Terminate(buffer);
}

void FormatBitPairs16(char* buffer, uint32_t value) {
    if (!buffer)
        return;
    for (int32_t i = 0; i < 16; ++i) {
        // Field 0 takes bits 31 and 30, field 15 bits 1 and 0.
        uint32_t pair = (value >> (30 - 2 * i)) & 3u;
        Field(buffer, i, (pair & 2) ? '1' : '0', (pair & 1) ? '1' : '0', ' ');
    }
    Terminate(buffer);
}

void FormatBitPairLetters16(char* buffer, uint32_t value) {
    if (!buffer)
        return;
    constexpr char LETTERS[] = "OLMH";
    for (int32_t i = 0; i < 16; ++i)
        Field(buffer, i, ' ', LETTERS[(value >> (30 - 2 * i)) & 3u], ' ');
    Terminate(buffer);
}

void FormatHex64(char* buffer, uint32_t high, uint32_t low) {
    if (!buffer)
        return;
    constexpr char DIGITS[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < 16; ++i) {
        // Digits 0 to 7 come from high, 8 to 15 from low.
        uint32_t word = i < 8 ? high : low;
        Field(buffer, i, ' ', DIGITS[(word >> (28 - 4 * (i % 8))) & 0xFu], ' ');
    }
    Terminate(buffer);
}
