/*
 * Checks the LEB128 writers and readers in both directions against tables of known encodings, then
 * at two edges: data that ends in the middle of a number, and numbers with more than 32 bits. Each
 * call moves the position it is given, so the tests compare the position or the written range as
 * well as the value.
 */
#include "engine/debuginfo/Leb128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct UnsignedCase {
    uint32_t value;
    std::vector<uint8_t> bytes;
};

struct SignedCase {
    int32_t value;
    std::vector<uint8_t> bytes;
};

TEST(Leb128, UnsignedValuesWriteTheFewestBytesAndReadBack) {
    // Seven value bits go in each byte, lowest first, with bit 7 set on all but the last. 12857 is
    // 100 * 128 + 57, so it gives 0x39 | 0x80 = 0xB9 and then 0x64.
    const UnsignedCase cases[] = {
        {0, {0x00}},
        {2, {0x02}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {129, {0x81, 0x01}},
        {12857, {0xB9, 0x64}},
        {624485, {0xE5, 0x8E, 0x26}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const UnsignedCase& c : cases) {
        uint8_t buffer[8] = {};
        uint8_t* out = buffer;
        EXPECT_EQ(WriteULEB128(out, c.value), static_cast<int32_t>(c.bytes.size())) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(buffer, out), c.bytes) << c.value;
        const uint8_t* in = c.bytes.data();
        // Starts at 1, a value no case uses, so a reader that stores nothing fails on 0 too.
        uint32_t read = 1;
        EXPECT_TRUE(ReadULEB128(in, c.bytes.data() + c.bytes.size(), read));
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(in, c.bytes.data() + c.bytes.size()) << "the position passes the last byte";
    }
}

TEST(Leb128, SignedValuesWriteTheFewestBytesAndReadBack) {
    // Bit 6 of the last byte is the sign. 63 fits in one byte, but 64 alone would be 0x40, which
    // reads as -64, so a 0x00 byte follows it.
    const SignedCase cases[] = {
        {0, {0x00}},
        {2, {0x02}},
        {-2, {0x7E}},
        {63, {0x3F}},
        {64, {0xC0, 0x00}},
        {-64, {0x40}},
        {-65, {0xBF, 0x7F}},
        {127, {0xFF, 0x00}},
        {-128, {0x80, 0x7F}},
        {-123456, {0xC0, 0xBB, 0x78}},
        {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x78}},
        {INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    };
    for (const SignedCase& c : cases) {
        uint8_t buffer[8] = {};
        uint8_t* out = buffer;
        EXPECT_EQ(WriteSLEB128(out, c.value), static_cast<int32_t>(c.bytes.size())) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(buffer, out), c.bytes) << c.value;
        const uint8_t* in = c.bytes.data();
        int32_t read = 1;
        EXPECT_TRUE(ReadSLEB128(in, c.bytes.data() + c.bytes.size(), read));
        EXPECT_EQ(read, c.value);
    }
}

TEST(Leb128, ReadingStopsAtTheEndOfTheData) {
    // The 0x42 that would end the number lies just past the limit of bytes + 2, so a reader that
    // overruns the limit would succeed here.
    const uint8_t bytes[] = {0x80, 0x80, 0x42};
    const uint8_t* in = bytes;
    uint32_t value = 0;
    EXPECT_FALSE(ReadULEB128(in, bytes + 2, value)) << "the last byte has bit 7 set";
    EXPECT_EQ(in, bytes + 2);
    in = bytes;
    int32_t signedValue = 0;
    EXPECT_FALSE(ReadSLEB128(in, bytes + 2, signedValue));
    in = bytes;
    EXPECT_FALSE(ReadULEB128(in, bytes, value)) << "no byte at all";
    EXPECT_EQ(in, bytes);
}

TEST(Leb128, BitsPastThirtyTwoAreDropped) {
    // 40 value bits: the top ones fall away, and the sign of a long negative value is kept.
    const uint8_t unsignedBytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const uint8_t* in = unsignedBytes;
    uint32_t value = 0;
    EXPECT_TRUE(ReadULEB128(in, unsignedBytes + sizeof unsignedBytes, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(in, unsignedBytes + sizeof unsignedBytes);

    // The value 1 padded with zero groups, the last of them starting at bit 49.
    const uint8_t eightBytes[] = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    in = eightBytes;
    EXPECT_TRUE(ReadULEB128(in, eightBytes + sizeof eightBytes, value));
    EXPECT_EQ(value, 1u);

    const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    in = negative;
    int32_t signedValue = 0;
    EXPECT_TRUE(ReadSLEB128(in, negative + sizeof negative, signedValue));
    EXPECT_EQ(signedValue, -1);
}

} // namespace
