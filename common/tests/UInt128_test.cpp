/*
 * Checks UInt128 shifts against the compiler's native 128-bit integer. Of splits a native value
 * into four words, the shift under test runs on them, and Value joins them again for comparison.
 * Both helpers rely on word[0] being the most significant.
 */
#include "common/UInt128.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using u128 = unsigned __int128;

u128 Value(const UInt128& v) {
    u128 r = 0;
    for (uint32_t w : v.word)
        r = (r << 32) | w;
    return r;
}

UInt128 Of(u128 value) {
    UInt128 v;
    // Fills from word[3], the low 32 bits, up to word[0], so 1 becomes {0, 0, 0, 1}.
    for (int i = 3; i >= 0; --i) {
        v.word[i] = static_cast<uint32_t>(value);
        value >>= 32;
    }
    return v;
}

TEST(UInt128, ShiftsMatchNative128BitShifts) {
    const u128 patterns[] = {
        (static_cast<u128>(0x8000000180000001ull) << 64) | 0x8000000180000001ull,
        (static_cast<u128>(0x0123456789ABCDEFull) << 64) | 0xFEDCBA9876543210ull,
        ~static_cast<u128>(0),
        1,
    };
    for (u128 pattern : patterns) {
        for (int32_t n = 0; n <= 130; ++n) {
            // A native shift by 128 or more is undefined in C++, so zero is supplied for those
            // counts.
            u128 left = n >= 128 ? 0 : pattern << n;
            u128 right = n >= 128 ? 0 : pattern >> n;
            UInt128 v = Of(pattern);
            v.ShiftLeft(n);
            EXPECT_TRUE(Value(v) == left) << n;
            v = Of(pattern);
            v.ShiftRight(n);
            EXPECT_TRUE(Value(v) == right) << n;
            // A negative count shifts the other way.
            EXPECT_TRUE(Value(UInt128::ShiftedLeft(Of(pattern), -n)) == right) << n;
            EXPECT_TRUE(Value(UInt128::ShiftedRight(Of(pattern), -n)) == left) << n;
        }
    }
}

TEST(UInt128, ExtremeCountsClear) {
    const UInt128 all = Of(~static_cast<u128>(0));
    // INT32_MIN has no positive int32_t counterpart, so plain negation of the count would
    // overflow.
    for (int32_t n : {128, INT32_MAX, -128, INT32_MIN}) {
        EXPECT_TRUE(Value(UInt128::ShiftedLeft(all, n)) == 0) << n;
        EXPECT_TRUE(Value(UInt128::ShiftedRight(all, n)) == 0) << n;
    }
    UInt128 v = Of(0x1234);
    v.ShiftLeft(128);
    EXPECT_TRUE(Value(v) == 0);
}

} // namespace
