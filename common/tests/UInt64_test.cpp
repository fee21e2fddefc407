/*
 * Checks how UInt64 stores its two 32-bit words and shifts across them. Of builds a value through
 * Set and Value joins the words with word[0] on top. One table of counts drives both the in-place
 * shifts and the copying ones, which must agree.
 */
#include "common/UInt64.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

UInt64 Of(uint32_t high, uint32_t low) {
    UInt64 v;
    v.Set(high, low);
    return v;
}

uint64_t Value(const UInt64& v) {
    return (static_cast<uint64_t>(v.word[0]) << 32) | v.word[1];
}

TEST(UInt64, SetKeepsMostSignificantFirst) {
    UInt64 v = Of(0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(v.word[0], 0x12345678u);
    EXPECT_EQ(v.word[1], 0x9ABCDEF0u);
}

TEST(UInt64, ShiftsAtTheWordAndRangeEdges) {
    // Set bits at both ends of each word expose a lost carry: left by 1 drops bit 63 and moves bit
    // 31 into the high word, which becomes 0x00000003.
    const UInt64 source = Of(0x80000001, 0x80000001);
    struct Case {
        int32_t n;
        uint64_t left;
        uint64_t right;
    };
    const Case cases[] = {
        {0, 0x8000000180000001ull, 0x8000000180000001ull},
        {1, 0x0000000300000002ull, 0x40000000C0000000ull},
        {31, 0xC000000080000000ull, 0x0000000100000003ull},
        {32, 0x8000000100000000ull, 0x0000000080000001ull},
        {33, 0x0000000200000000ull, 0x0000000040000000ull},
        {63, 0x8000000000000000ull, 0x0000000000000001ull},
        {64, 0, 0},
        {65, 0, 0},
        {INT32_MAX, 0, 0},
        {-1, 0x40000000C0000000ull, 0x0000000300000002ull},
        {-64, 0, 0},
        {INT32_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        // The member shifts change their object, so each starts from a fresh copy of source.
        UInt64 left = source;
        left.ShiftLeft(c.n);
        EXPECT_EQ(Value(left), c.left) << c.n;
        UInt64 right = source;
        right.ShiftRight(c.n);
        EXPECT_EQ(Value(right), c.right) << c.n;
        EXPECT_EQ(Value(UInt64::ShiftedLeft(source, c.n)), c.left) << c.n;
        EXPECT_EQ(Value(UInt64::ShiftedRight(source, c.n)), c.right) << c.n;
    }
    EXPECT_EQ(Value(source), 0x8000000180000001ull); // the copies left the source alone
}

} // namespace
