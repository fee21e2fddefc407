/*
 * Checks the routines that spread a value over sixteen fields of three characters, as bits, bit
 * pairs, letters or hex digits. The highest part of the value comes first, and the text ends
 * without the last field's trailing blank, so 16 * 3 - 1 = 47 characters remain.
 */
#include "common/Bit_Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Sixteen fields of three characters, without the last trailing blank.
std::string Fields(const std::string& joined) {
    EXPECT_EQ(joined.size(), 48u);
    return joined.substr(0, 47);
}

TEST(BitText, Bits) {
    char buffer[BitTextSize()];
    // Filled with a visible character, so that a missing terminator or an unwritten place shows in
    // the comparison.
    std::memset(buffer, '#', sizeof buffer);
    FormatBits16(buffer, 0x8001);
    EXPECT_EQ(std::string(buffer),
              Fields(" 1 " + std::string(" 0 ") + " 0  0  0  0  0  0  0  0  0  0  0  0  0 " + " 1 "));
    FormatBits16(buffer, 0xA5F0);
    EXPECT_EQ(std::string(buffer), Fields(" 1  0  1  0  0  1  0  1  1  1  1  1  0  0  0  0 "));
}

TEST(BitText, BitPairs) {
    char buffer[BitTextSize()];
    FormatBitPairs16(buffer, 0xE4000001);
    EXPECT_EQ(std::string(buffer), Fields("11 10 01 00 00 00 00 00 00 00 00 00 00 00 00 01 "));
    // The pairs 0 to 3 become O, L, M and H; the closing byte 0x1B is 00 01 10 11 and reads O L M
    // H.
    FormatBitPairLetters16(buffer, 0xE400001B);
    EXPECT_EQ(std::string(buffer), Fields(" H  M  L  O  O  O  O  O  O  O  O  O  O  L  M  H "));
}

TEST(BitText, Hex64) {
    char buffer[BitTextSize()];
    FormatHex64(buffer, 0x0123ABCD, 0xEF456789);
    EXPECT_EQ(std::string(buffer), Fields(" 0  1  2  3  A  B  C  D  E  F  4  5  6  7  8  9 "));
    EXPECT_EQ(std::strlen(buffer), 47u);
}

} // namespace
