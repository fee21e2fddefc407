/*
 * Checks two byte-order translators through their shared interface: BaseTrans hands a value back
 * as it is, and SwapTrans reverses its bytes. The helpers copy values to and from byte arrays, so
 * the 32-bit and double expectations are written in memory order and don't depend on the host's
 * own order.
 */
#include "engine/debuginfo/BaseTrans.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

// The size check makes a wrong array length a build error, and memcpy keeps the exact bit pattern
// without a numeric conversion or an aliasing cast.
template <typename T, size_t N> T FromBytes(const std::array<uint8_t, N>& bytes) {
    static_assert(sizeof(T) == N);
    T value;
    std::memcpy(&value, bytes.data(), N);
    return value;
}

template <typename T> std::array<uint8_t, sizeof(T)> ToBytes(T value) {
    std::array<uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(SwapTrans, ReversesTheBytesOfEachWidth) {
    std::unique_ptr<BaseTrans> trans = std::make_unique<SwapTrans>();
    EXPECT_EQ(trans->TransShort(0x1234), 0x3412);
    EXPECT_EQ(trans->TransUShort(0xABCD), 0xCDAB);
    EXPECT_EQ(trans->TransChar(static_cast<int8_t>(0x80)), static_cast<int8_t>(0x80));
    EXPECT_EQ(trans->TransUChar(0xFE), 0xFE);
    uint32_t in = FromBytes<uint32_t>(std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(ToBytes(trans->TransUInt(in)), (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(ToBytes(trans->TransULong(in)), (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    // The bytes 80 00 00 01 come back as 01 00 00 80, so the sign bit ends up in the low byte.
    // Likewise -2 is FF FF FF FE and turns into FE FF FF FF.
    EXPECT_EQ(trans->TransInt(static_cast<int32_t>(0x80000001u)), 0x01000080);
    EXPECT_EQ(trans->TransLong(-2), static_cast<int32_t>(0xFEFFFFFFu));
}

TEST(SwapTrans, FloatsAndDoublesTravelAsBitPatterns) {
    SwapTrans trans;
    // 3F 80 00 00 is 1.0f written high byte first, so on a little-endian host it becomes 1.0f only
    // after the swap.
    float stored = FromBytes<float>(std::array<uint8_t, 4>{0x3F, 0x80, 0x00, 0x00});
    EXPECT_EQ(trans.TransFloat(stored), 1.0f);
    double value = FromBytes<double>(std::array<uint8_t, 8>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7});
    EXPECT_EQ(ToBytes(trans.TransDouble(value)),
              (std::array<uint8_t, 8>{0xB7, 0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0xB0}));
    // A pattern that is a signalling NaN in one order must come back unchanged, not quietened.
    float nan = FromBytes<float>(std::array<uint8_t, 4>{0x01, 0x00, 0x80, 0x7F});
    // Compared as bytes, because a NaN is unequal to itself and EXPECT_EQ on the floats would
    // fail.
    EXPECT_EQ(ToBytes(trans.TransFloat(trans.TransFloat(nan))), ToBytes(nan));
}

TEST(BaseTrans, EveryOperationReturnsItsArgumentAndSwapIsItsOwnInverse) {
    BaseTrans plain;
    SwapTrans swap;
    const int16_t s = -12345;
    const uint32_t u = 0xDEADBEEF;
    const double d = -3.0625e-7;
    EXPECT_EQ(plain.TransShort(s), s);
    EXPECT_EQ(plain.TransUInt(u), u);
    EXPECT_EQ(plain.TransLong(-7), -7);
    EXPECT_EQ(plain.TransFloat(2.5f), 2.5f);
    EXPECT_EQ(plain.TransDouble(d), d);
    EXPECT_EQ(swap.TransShort(swap.TransShort(s)), s);
    EXPECT_EQ(swap.TransUShort(swap.TransUShort(0x0102)), 0x0102);
    EXPECT_EQ(swap.TransInt(swap.TransInt(-99999)), -99999);
    EXPECT_EQ(swap.TransUInt(swap.TransUInt(u)), u);
    EXPECT_EQ(swap.TransULong(swap.TransULong(u)), u);
    EXPECT_EQ(swap.TransFloat(swap.TransFloat(-1.75f)), -1.75f);
    EXPECT_EQ(swap.TransDouble(swap.TransDouble(d)), d);
}

} // namespace
