/*
 * Decodes one line of Intel hex text at a time into data bytes and a load address. Checks run from
 * the whole line inwards: checksum, then the colon and header fields, then the layout of the
 * record's type. Base records leave their result in m_base, which later data records add to their
 * offset, so lines must arrive in file order and ResetParser must run between files. A return of 0
 * with a zero count means the record was accepted but carries nothing to load.
 */
#include "engine/debuginfo/Intel_Hex_Parser.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Record_Hex.h"

namespace rh = record_hex;

int32_t Intel_Hex_Parser::Fail(const char* text, uint32_t code) {
    if (GetMode() == LOAD) {
        TheScreen().m_currentCode = code;
    }
    SetMessage(text);
    return 1;
}

int32_t Intel_Hex_Parser::ParseLine(const char* line, size_t length, uint8_t* data, uint32_t& address,
                                    int32_t& count) {
    // Cleared before any check, so failures and non-data records both leave a zero count.
    count = 0;
    if (Text::HexPairSum(length > 1 ? line + 1 : "") != 0) {
        return Fail("Bad checksum.", 0xCCFC5210);
    }
    uint32_t byteCount = 0;
    uint32_t offset = 0;
    uint32_t type = 0;
    if (length < 9 || line[0] != ':' || !rh::Field(line, length, 1, 2, byteCount) ||
        !rh::Field(line, length, 3, 4, offset) || !rh::Field(line, length, 7, 2, type)) {
        return Fail("Unable to find type and length feilds.", 0xFD2C09CC);
    }
    if (type > 5) {
        return Fail("Bad or unsupported Intel Hex type encountered", 0xD82C84DB);
    }
    uint32_t value = 0;
    uint32_t checksum = 0;
    switch (type) {
    case 0: {
        // The record's length as if it ended in one line-end character, whatever the file's line ends.
        const int32_t span = static_cast<int32_t>(length) + 1 - 11;
        // A negative span must not reach the division: -1 / 2 truncates to 0 and would match a
        // byte count of zero. With 17 characters, span is 7 and bytes is 3.
        const int32_t bytes = span < 0 ? -1 : span / 2;
        if (bytes != static_cast<int32_t>(byteCount) || bytes > MAX_DATA_BYTES ||
            !rh::Bytes(line, length, 9, bytes, data)) {
            return Fail("Bad record length encountered in Intel Hex file", 0x30690ADD);
        }
        address = offset + m_base;
        count = bytes;
        return 0;
    }
    case 1:
        return 0;
    case 2:
        if (!rh::Field(line, length, 9, 4, value) || !rh::Field(line, length, 13, 2, checksum)) {
            return Fail("Bad Intel-Hex Extended Segment Address record found", 0xBFC14F0E);
        }
        // Replaces the base set by either kind of base record; 0x1000 gives 0x10000.
        m_base = value * 16;
        return 0;
    case 3:
        if (!rh::Field(line, length, 9, 8, value) || !rh::Field(line, length, 17, 2, checksum)) {
            return Fail("Bad Intel-Hex Start Extended Segment Address found", 0x04BE46F2);
        }
        return 0;
    case 4:
        if (!rh::Field(line, length, 9, 4, value) || !rh::Field(line, length, 13, 2, checksum)) {
            return Fail("Bad Intel Hex Extended Linear Address record found", 0xF3912A00);
        }
        // The value becomes the upper half of the address: 0x0800 gives 0x08000000.
        m_base = value << 16;
        return 0;
    default:
        if (!rh::Field(line, length, 9, 8, value) || !rh::Field(line, length, 17, 2, checksum)) {
            return Fail("Bad Intel-Hex Start Extended Linear Address found", 0x7023CF82);
        }
        return 0;
    }
}
