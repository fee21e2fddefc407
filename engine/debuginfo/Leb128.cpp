/*
 * Converts 32-bit integers to and from LEB128, seven bits per byte with the lowest group first and
 * the top bit marking that more follow. Both readers share one loop, and the signed one then
 * extends the sign. Readers stop at the given end, while writers take no limit, so the caller must
 * provide room for up to five bytes.
 */
#include "engine/debuginfo/Leb128.h"

namespace {

// Reads the groups of one value; bits at shift 32 and above are dropped.
bool ReadGroups(const uint8_t*& position, const uint8_t* end, uint32_t& value, uint32_t& shift,
                uint8_t& last) {
    value = 0;
    shift = 0;
    while (position < end) {
        last = *position++;
        // Shifting a 32-bit value by 32 or more is undefined, so longer encodings are consumed
        // without being stored.
        if (shift < 32) {
            value |= static_cast<uint32_t>(last & 0x7F) << shift;
        }
        shift += 7;
        if ((last & 0x80) == 0) {
            return true;
        }
    }
    // The input ran out mid-value; position is now at end and value holds a partial result.
    return false;
}

} // namespace

bool ReadULEB128(const uint8_t*& position, const uint8_t* end, uint32_t& value) {
    uint32_t shift = 0;
    uint8_t last = 0;
    return ReadGroups(position, end, value, shift, last);
}

bool ReadSLEB128(const uint8_t*& position, const uint8_t* end, int32_t& value) {
    uint32_t bits = 0;
    uint32_t shift = 0;
    uint8_t last = 0;
    const bool ok = ReadGroups(position, end, bits, shift, last);
    // Bit 6 of the last group is the sign: 0x7F leaves shift at 7 and becomes -1. After five
    // groups bit 31 is already filled.
    if (ok && shift < 32 && (last & 0x40) != 0) {
        bits |= ~0u << shift;
    }
    value = static_cast<int32_t>(bits);
    return ok;
}

int32_t WriteULEB128(uint8_t*& position, uint32_t value) {
    int32_t count = 0;
    // Zero still needs one byte, hence the test at the bottom.
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) {
            byte |= 0x80;
        }
        *position++ = byte;
        ++count;
    } while (value != 0);
    return count;
}

int32_t WriteSLEB128(uint8_t*& position, int32_t value) {
    int32_t count = 0;
    for (;;) {
        const uint8_t byte = value & 0x7F;
        value >>= 7; // arithmetic: the sign stays
        // Stops only when bit 6 agrees with the sign: 64 needs C0 00, but -64 fits in 40.
        const bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
        *position++ = done ? byte : static_cast<uint8_t>(byte | 0x80);
        ++count;
        if (done) {
            return count;
        }
    }
}
