/*
 * Checks the 48-bit integer, which has a signed 16-bit high part over an unsigned 32-bit low part
 * and is worth high * 2^32 + low. Make builds operands from raw bit patterns, and the tests
 * compare the resulting words after converting from double, adding, and splitting into two 24-bit
 * words.
 */
#include "common/Int48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Int48 Make(uint16_t high, uint32_t low) {
    Int48 v;
    v.high = static_cast<int16_t>(high);
    v.low = low;
    return v;
}

TEST(Int48, FromRealTruncatesAndClampsBelow) {
    struct Case {
        double x;
        uint16_t high;
        uint32_t low;
    };
    // Truncation is toward zero, so -2.5 becomes -2, which is 0xFFFF and 0xFFFFFFFE. In the 2^60
    // row that top bit falls outside the 48 kept, 2^40 + 2^33 leaves 0x0102 in the high part, and
    // 256 stays in the low part.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.5, 0, 0},
        {2.9, 0, 2},
        {-2.5, 0xFFFF, 0xFFFFFFFE},
        {4294967296.0, 1, 0},
        {-4294967296.0, 0xFFFF, 0},
        {140737488355327.0, 0x7FFF, 0xFFFFFFFF},
        // The low end: everything at or below the threshold saturates at -2^47.
        {-140737488355327.5, 0x8000, 0x00000001},
        {-140737488355327.90625, 0x8000, 0},
        {-140737488355328.0, 0x8000, 0},
        {-1e30, 0x8000, 0},
        {-std::numeric_limits<double>::infinity(), 0x8000, 0},
        // The high end is not limited: the low 48 bits remain.
        {140737488355328.0, 0x8000, 0},
        {281474976710656.0 + 5.0, 0, 5},
        {std::ldexp(1, 60) + std::ldexp(1, 40) + std::ldexp(1, 33) + 256, 0x0102, 0x100},
        {std::ldexp(1, 70) + std::ldexp(1, 45), 0x2000, 0},
        {1e30, 0, 0},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        Int48 v;
        v.FromReal(c.x);
        // The high part is signed; without the cast, -1 would be compared with 65535 and fail.
        EXPECT_EQ(static_cast<uint16_t>(v.high), c.high) << c.x;
        EXPECT_EQ(v.low, c.low) << c.x;
    }
}

TEST(Int48, AddCarriesIntoTheHighPart) {
    struct Case {
        Int48 a, b;
        uint16_t high;
        uint32_t low;
    };
    const Case cases[] = {
        {Make(0, 0xFFFFFFFF), Make(0, 1), 1, 0},
        {Make(0, 0x80000000), Make(0, 0x80000000), 1, 0},
        {Make(0, 0xFFFFFFFF), Make(0, 0xFFFFFFFF), 1, 0xFFFFFFFE},
        {Make(0xFFFF, 0xFFFFFFFF), Make(0, 1), 0, 0},      // -1 + 1
        {Make(0x7FFF, 0xFFFFFFFF), Make(0, 1), 0x8000, 0}, // wraps at 2^47
        {Make(0x8000, 0), Make(0xFFFF, 0xFFFFFFFF), 0x7FFF, 0xFFFFFFFF},
        {Make(0x1234, 5), Make(0x1111, 6), 0x2345, 11},
    };
    for (const Case& c : cases) {
        Int48 sum;
        sum.Add(c.a, c.b);
        EXPECT_EQ(static_cast<uint16_t>(sum.high), c.high);
        EXPECT_EQ(sum.low, c.low);
    }
    // Doubling 0xFFFFFFFF gives 0x1FFFFFFFE. The carry comes out right only if Add does not
    // overwrite an operand it still needs.
    Int48 a = Make(0, 0xFFFFFFFF);
    a.Add(a, a); // the result may be an operand
    EXPECT_EQ(a.high, 1);
    EXPECT_EQ(a.low, 0xFFFFFFFEu);
}

TEST(Int48, Split24) {
    uint32_t upper = 0, lower = 0;
    // The cut falls inside the low part: its top byte 0x56 joins 0x1234 to make the upper word.
    Make(0x1234, 0x56789ABC).Split24(upper, lower);
    EXPECT_EQ(upper, 0x123456u);
    EXPECT_EQ(lower, 0x789ABCu);
    Make(0xFFFF, 0xFFFFFFFF).Split24(upper, lower);
    EXPECT_EQ(upper, 0xFFFFFFu);
    EXPECT_EQ(lower, 0xFFFFFFu);
    Make(0x8000, 0x00800000).Split24(upper, lower);
    EXPECT_EQ(upper, 0x800000u);
    EXPECT_EQ(lower, 0x800000u);
}

} // namespace
