/*
 * Turns one line of S-record text into an address and data bytes. The checksum is tested first,
 * then the type digit fixes the address width, and the byte count gives the data length and where
 * the checksum field must stand. Failures set a message and return 1, while 0 with a zero count
 * means there is nothing to load.
 */
#include "engine/debuginfo/Srecord_File.h"

#include "common/Text.h"
#include "engine/debuginfo/Record_Hex.h"

namespace rh = record_hex;

int32_t Srecord_File::ParseLine(const char* line, size_t length, uint8_t* data, uint32_t& address,
                                int32_t& count) {
    count = 0;
    const uint8_t sum = Text::HexPairSum(length > 2 ? line + 2 : "");
    // The checksum is the ones' complement of the sum of the bytes before it, so adding it in
    // gives 0xFF; a total of 0x00 is accepted as well.
    if (sum != 0xFF && sum != 0x00) {
        SetMessage("Bad checksum.");
        return 1;
    }
    uint32_t type = 0;
    uint32_t byteCount = 0;
    if (length < 4 || line[0] != 'S' || !rh::Field(line, length, 1, 1, type) ||
        !rh::Field(line, length, 2, 2, byteCount)) {
        SetMessage("Unable to find type and length feilds.");
        return 1;
    }
    int32_t addressLength = 0;
    switch (type) {
    case 0:
    case 5:
    case 9:
        return 0;
    case 1:
        addressLength = 2;
        break;
    case 2:
    case 8:
        addressLength = 3;
        break;
    case 3:
    case 7:
        addressLength = 4;
        break;
    default:
        SetMessage("Unknown Record Type.");
        return 1;
    }
    const size_t digits = 2 * static_cast<size_t>(addressLength);
    if (!rh::Field(line, length, 4, digits, address)) {
        SetMessage("Unable to find address field");
        return 1;
    }
    // A byte count too small to hold the address and the checksum describes no record.
    const int32_t dataLength = static_cast<int32_t>(byteCount) - addressLength - 1;
    if (dataLength < 0) {
        SetMessage("Problem encountered with SRecord size.");
        return 1;
    }
    if (dataLength >= static_cast<int32_t>(MAX_RECORD_BYTES)) {
        SetMessage("Maximum record size exceeded.");
        return 1;
    }
    // An S1 record with byte count 0x13 has 19 - 2 - 1 = 16 data bytes, so its checksum starts at
    // 4 + 4 + 32 = 40.
    const size_t checksumAt = 4 + digits + 2 * static_cast<size_t>(dataLength);
    uint32_t checksum = 0;
    if (!rh::Bytes(line, length, 4 + digits, dataLength, data) ||
        !rh::Field(line, length, checksumAt, 2, checksum) ||
        (checksumAt + 2 < length && rh::Digit(line[checksumAt + 2]) >= 0)) {
        SetMessage("Problem encountered with SRecord size.");
        return 1;
    }
    count = dataLength;
    return 0;
}
