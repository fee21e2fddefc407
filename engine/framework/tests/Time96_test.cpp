/*
 * Checks 96-bit femtosecond times from the bottom up: word arithmetic and saturation, conversion
 * to and from real numbers and groups of decimal digits, clock counts at a given period, and the
 * texts made from them. Most tests walk a table of inputs and expected results. Times are largely
 * compared through ExpectSame, because the equality operator of Time96 does not look at the
 * saturation flag. Later tests build their inputs with operations covered earlier, so when several
 * fail, the arithmetic tests are the ones to read first.
 */
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/time/TimeText.h"

#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kMax = 0xFFFFFFFF;
// Stands for "never": the words 0x7FFFFFFF, 0x77, 0x77 together with the flag. It is not the
// largest bit pattern, so both the words and the flag matter when recognising it.
constexpr Time96 kSat = Time96::Saturation();

constexpr Time96 T(uint32_t high, uint32_t middle, uint32_t low, uint8_t flag = 0) {
    return Time96{high, middle, low, flag};
}

// Compares field by field, since a flagged and an unflagged time with the same words are equal
// under ==. Using EXPECT_EQ on whole times would let a lost or stray flag pass.
void ExpectSame(const Time96& actual, const Time96& expected) {
    EXPECT_EQ(actual.high, expected.high);
    EXPECT_EQ(actual.middle, expected.middle);
    EXPECT_EQ(actual.low, expected.low);
    EXPECT_EQ(actual.saturated, expected.saturated);
}

// ---- Arithmetic -----------------------------------------------------------------------------------

struct Binary_Case {
    // The left operand; the SubAssign test copies it and changes the copy in place.
    Time96 a;
    Time96 b;
    Time96 expected;
};

TEST(Time96, AddCarriesWordByWordAndSaturates) {
    // The fourth row carries twice: the low words sum to 2^32 and leave 0, the middle words with
    // that carry sum to 2^32 + 1 and leave 1, and the high word becomes 5 + 6 + 1 = 12.
    const Binary_Case cases[] = {
        {T(0, 0, kMax), T(0, 0, 1), T(0, 1, 0)},
        {T(0, kMax, kMax), T(0, 0, 1), T(1, 0, 0)},
        {T(0, kMax, 0), T(0, 1, 0), T(1, 0, 0)},
        {T(5, 0x80000000, 0x80000000), T(6, 0x80000000, 0x80000000), T(12, 1, 0)},
        {T(0, 0, 0), T(kMax, kMax, kMax), T(kMax, kMax, kMax)},
        // A carry out of the high word.
        {T(kMax, kMax, kMax), T(0, 0, 1), kSat},
        {T(0x80000000, 0, 0), T(0x80000000, 0, 0), kSat},
        {T(1, 2, 3), T(kMax, kMax, kMax), kSat},
        // The saturation value words without the flag are an ordinary number.
        {T(0x7FFFFFFF, 0x77, 0x77), T(0, 0, 1), T(0x7FFFFFFF, 0x77, 0x78)},
        // Never plus anything stays never, whichever side it is on.
        {kSat, T(0, 0, 1), kSat},
        {T(0, 0, 1), kSat, kSat},
        {kSat, kSat, kSat},
        // The flag of either operand survives.
        {T(0, 0, 0, 1), T(0, 0, 5), T(0, 0, 5, 1)},
        {T(0, 0, 5), T(0, 0, 0, 1), T(0, 0, 5, 1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // All rows share the same assertions, so the row index is attached to a failure message to
        // show which one broke.
        SCOPED_TRACE(i);
        ExpectSame(Time96::Add(cases[i].a, cases[i].b), cases[i].expected);
    }
}

TEST(Time96, SubBorrowsAndUnderflowsToFlaggedZero) {
    // In the third row, 5 - 6 borrows and leaves kMax, 0 - 1 - 1 borrows again and leaves kMax -
    // 1, and the high word drops from 1 to 0. A result below zero becomes zero with the flag set,
    // which sets it apart from the plain zero of equal operands.
    const Binary_Case cases[] = {
        {T(0, 1, 0), T(0, 0, 1), T(0, 0, kMax)},
        {T(1, 0, 0), T(0, 0, 1), T(0, kMax, kMax)},
        {T(1, 0, 5), T(0, 1, 6), T(0, kMax - 1, kMax)},
        {T(3, 4, 5, 1), T(1, 1, 1), T(2, 3, 4)}, // the flag is cleared
        {T(3, 4, 5), T(3, 4, 5), T(0, 0, 0)},
        {T(0, 0, 0), T(0, 0, 1), T(0, 0, 0, 1)},
        {T(0, kMax, kMax), T(1, 0, 0), T(0, 0, 0, 1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(Time96::Sub(cases[i].a, cases[i].b), cases[i].expected);
    }
}

TEST(Time96, SubAssignKeepsTheFlagUnlessItUnderflows) {
    // Unlike Sub, which drops the flag of its left operand, the in-place form keeps it, as the
    // first row shows. Underflow still ends in flagged zero: 3 - 4 gives T(0, 0, 0, 1).
    const Binary_Case cases[] = {
        {T(1, 0, 0, 1), T(0, 0, 1), T(0, kMax, kMax, 1)},
        {T(1, 0, 0), T(0, 0, 1), T(0, kMax, kMax)},
        {T(0, 0, 3, 0), T(0, 0, 4), T(0, 0, 0, 1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Time96 t = cases[i].a;
        Time96::SubAssign(t, cases[i].b);
        ExpectSame(t, cases[i].expected);
    }
}

TEST(Time96, MulU32CarriesPartialProductsAndSaturatesBeyond96Bits) {
    struct Case {
        Time96 t;
        uint32_t k;
        Time96 expected;
    };
    // In the second row kMax x kMax is 0xFFFFFFFE00000001, so the low word is 1 and 0xFFFFFFFE
    // carries. The middle product plus that carry is 0xFFFFFFFEFFFFFFFF, leaving kMax there and
    // kMax - 1 in the high word. A flag on the input survives an ordinary product.
    const Case cases[] = {
        {T(0, 0, kMax), 2, T(0, 1, kMax - 1)},
        {T(0, kMax, kMax), kMax, T(kMax - 1, kMax, 1)},
        {T(0, 0, 1000, 1), 1000, T(0, 0, 1000000, 1)},
        {T(1, 0, 0), 0, T(0, 0, 0)},
        {T(0x80000000, 0, 0), 2, kSat},
        {T(kMax, kMax, kMax), kMax, kSat},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Time96 t = cases[i].t;
        Time96::MulU32(t, cases[i].k);
        ExpectSame(t, cases[i].expected);
    }
}

TEST(Time96, DivU32IsExactLongDivisionAndSaturatesOnZero) {
    struct Case {
        Time96 t;
        uint32_t k;
        Time96 expected;
        uint32_t remainder;
    };
    // The division runs from the high word down, each remainder joining the next word. For the
    // largest value over 10, 0xFFFFFFFF leaves 0x19999999 remainder 5, then 5 x 2^32 + 0xFFFFFFFF
    // leaves 0x99999999 remainder 5, and the low word repeats that. A zero divisor gives
    // saturation and remainder 0.
    const Case cases[] = {
        {T(0, 1, 0), 2, T(0, 0, 0x80000000), 0},
        {T(1, 0, 0), 2, T(0, 0x80000000, 0), 0},
        {T(kMax, kMax, kMax), kMax, T(1, 1, 1), 0},
        {T(0, 0, 1000001), 1000, T(0, 0, 1000), 1},
        {T(7, 3, 5, 1), 1, T(7, 3, 5, 1), 0},
        // 2^96 - 1 = 3 x 5 x 17 x 257 x 641 x 65537 x 6700417 x ...: divide by 10 leaves 5.
        {T(kMax, kMax, kMax), 10, T(0x19999999, 0x99999999, 0x99999999), 5},
        {T(0, 0, 5), 0, kSat, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Time96 t = cases[i].t;
        // The quotient replaces t while the remainder is returned, so this call has to come before
        // t is compared.
        EXPECT_EQ(Time96::DivU32(t, cases[i].k), cases[i].remainder);
        ExpectSame(t, cases[i].expected);
    }
}

TEST(Time96, AddProductUsesTheExact64BitProduct) {
    Time96 t = T(0, 0, 1);
    Time96::AddProduct(t, kMax, kMax); // 0xFFFFFFFE00000001 + 1
    ExpectSame(t, T(0, kMax - 1, 2));
    Time96 big = T(kMax, kMax - 1, 0);
    Time96::AddProduct(big, 0x10000, 0x10000); // 2^32 more: carries out of the high word
    ExpectSame(big, T(kMax, kMax, 0));
    // The product is exactly 2^32, one unit of the middle word. Both upper words are already full,
    // so this unit has nowhere to carry and the sum saturates.
    Time96::AddProduct(big, 0x10000, 0x10000);
    ExpectSame(big, kSat);
}

TEST(Time96, OrderingComparesWordsHighFirstAndIgnoresTheFlag) {
    EXPECT_GT(T(1, 0, 0), T(0, kMax, kMax));
    EXPECT_GT(T(0, 1, 0), T(0, 0, kMax));
    EXPECT_LT(T(0, 0, 1), T(0, 0, 2));
    EXPECT_EQ(T(1, 2, 3, 0), T(1, 2, 3, 1));
    EXPECT_NE(T(1, 2, 3), T(1, 2, 4));
    // Never sorts after every real time but before a time above it.
    EXPECT_LT(T(0x7FFFFFFF, 0x77, 0x76), kSat);
    // Code that sorts times cannot treat kSat as a maximum: an unflagged time with larger words
    // still sorts after it.
    EXPECT_LT(kSat, T(0x7FFFFFFF, 0x77, 0x78));
    EXPECT_LT(kSat, T(0x80000000, 0, 0));
}

// ---- Real numbers ---------------------------------------------------------------------------------

TEST(Time96, RealConversionsAreExactUpTo2To64AndSaturateOutside) {
    // 2^64 - 1 needs 64 mantissa bits. A double would round it to 2^64, so the exact comparison
    // relies on a long double at least that wide.
    EXPECT_EQ(Time96::ToReal(T(0, kMax, kMax)), 18446744073709551615.0L);
    ExpectSame(Time96::FromReal(18446744073709551615.0L), T(0, kMax, kMax));
    ExpectSame(Time96::FromReal(1.9L), T(0, 0, 1));
    ExpectSame(Time96::FromReal(39614081257132168796771975168.0L), T(0x80000000, 0, 0)); // 2^95
    // A negative value is not truncated to plain zero, even when its whole part is zero; the flag
    // records that it was below the range.
    ExpectSame(Time96::FromReal(-0.5L), T(0, 0, 0, 1));
    // 4e28 would still fit in 96 bits, whose limit is about 7.9e28, yet it saturates. The
    // real-number range therefore ends lower than that of the word arithmetic, at a point between
    // 2^95 and 4e28.
    ExpectSame(Time96::FromReal(4e28L), kSat);
    ExpectSame(Time96::FromReal(std::numeric_limits<long double>::infinity()), kSat);
    // NaN compares false with everything, so a range check written as a simple "too large" test
    // would let it through.
    ExpectSame(Time96::FromReal(std::numeric_limits<long double>::quiet_NaN()), kSat);

    // The sign of the factor is ignored: 1000 x -2.5 gives 2500, not a flagged zero.
    ExpectSame(Time96::MulReal(T(0, 0, 1000), -2.5L), T(0, 0, 2500));
    EXPECT_DOUBLE_EQ(Time96::Ratio(T(0, 0, 1), T(0, 0, 4)), 0.25);
    // Ratio answers 0.5 when it cannot give a fraction of b, so a zero b causes no division by
    // zero.
    EXPECT_DOUBLE_EQ(Time96::Ratio(T(0, 0, 5), T(0, 0, 4)), 0.5); // a beyond b
    EXPECT_DOUBLE_EQ(Time96::Ratio(T(0, 0, 0), T(0, 0, 0)), 0.5); // b not above 0.5
}

TEST(Time96, FromMicrosecondsSplitsTheWordsAndSaturatesOutOfRange) {
    struct Case {
        double microseconds;
        Time96 expected;
    };
    // One microsecond is 10^9 fs, so 10000.0 becomes 10^13 = 0x918 x 2^32 + 0x4E72A000. The
    // nextafter row sits just under 2^32 fs; a low word rounded up without a carry would wrap to
    // zero and lose the whole time.
    const Case cases[] = {
        {0.0, T(0, 0, 0)},
        {1.0, T(0, 0, 1000000000)},
        {1234.5, T(0, 0x11F, 0x6DEF1900)},  // 1,234,500,000,000 fs
        {10000.0, T(0, 0x918, 0x4E72A000)}, // 10 ms
        // Rounding that lands the low word on 2^32 carries into the middle word.
        {std::nextafter(4.294967296, 0.0), T(0, 1, 0)},
        {-1.0, T(0, 0, 0, 1)},
        {-1e300, T(0, 0, 0, 1)},
        {4e19, kSat},
        {1e300, kSat},
        {std::numeric_limits<double>::quiet_NaN(), kSat},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(Time96::FromMicroseconds(cases[i].microseconds), cases[i].expected);
    }
    // Across the high word the conversion is as exact as the real arithmetic allows.
    Time96 far = Time96::FromMicroseconds(2e10); // 2e19 fs: high 1, middle 0x158E4609
    EXPECT_EQ(far.high, 1u);
    EXPECT_EQ(far.middle, 0x158E4609u);
    // The low word is not compared, as rounding in the real arithmetic may change it. The
    // tolerance of 1e-4 microseconds allows 100,000 fs.
    EXPECT_NEAR(Time96::ToMicroseconds(far), 2e10, 1e-4);
    EXPECT_DOUBLE_EQ(Time96::ToMicroseconds(T(0, 0, 1000000000)), 1.0);
}

// ---- Digit groups ---------------------------------------------------------------------------------

TEST(TimeDigits, ToTimeSumsTheGroupsAndRefusesGroupsOutOfRange) {
    TimeDigits digits;
    // Groups run from the most significant to the least, three decimal digits each, with index 8
    // counting femtoseconds. Index 4 thus counts units of 10^12 fs, and 10 there is 10^13 fs.
    digits.Set({0, 0, 0, 0, 10, 0, 0, 0, 0});
    // Starts with nonzero words and a set flag, to prove that ToTime replaces the old value
    // instead of adding to it.
    Time96 t = T(9, 9, 9, 1);
    ASSERT_EQ(digits.ToTime(t), 0);
    ExpectSame(t, T(0, 0x918, 0x4E72A000));

    // A group holds 0 to 999. These are the nearest values outside; the call must return 1 and
    // leave its output unchanged.
    for (int32_t bad : {1000, -1}) {
        TimeDigits wrong;
        wrong.group[3] = bad;
        Time96 untouched = T(1, 2, 3);
        EXPECT_EQ(wrong.ToTime(untouched), 1);
        ExpectSame(untouched, T(1, 2, 3));
    }
}

TEST(TimeDigits, FromTimeFillsGroupsAndReportsTimesOf10To27AndMore) {
    TimeDigits digits;
    EXPECT_EQ(digits.FromTime(T(0, 0, 1234567891)), 0);
    const int32_t expected[] = {0, 0, 0, 0, 0, 1, 234, 567, 891};
    for (int32_t k = 0; k < TimeDigits::GROUPS; ++k) {
        EXPECT_EQ(digits.group[k], expected[k]) << k;
    }

    TimeDigits nines;
    nines.SetGroups({999, 999, 999, 999, 999, 999, 999, 999, 999});
    Time96 largest;
    ASSERT_EQ(nines.ToTime(largest), 0);
    EXPECT_EQ(digits.FromTime(largest), 0);
    EXPECT_EQ(digits.group[0], 999);
    EXPECT_EQ(digits.group[8], 999);

    // Nine groups hold 27 digits, so 10^27 - 1 is the largest time that fits. One more femtosecond
    // must return 1 and zero the groups, rather than leave the nines from the previous call.
    Time96 tenTo27 = Time96::Add(largest, T(0, 0, 1));
    EXPECT_EQ(digits.FromTime(tenTo27), 1);
    for (int32_t g : digits.group) {
        EXPECT_EQ(g, 0);
    }
    digits.Clear();
    EXPECT_EQ(digits.group[5], 0);
}

// ---- Clock counts ---------------------------------------------------------------------------------

TEST(Clock_Time, CountsAtItsPeriod) {
    Clock_Time defaults;
    EXPECT_EQ(defaults.period, 59601859u);
    EXPECT_EQ(defaults, Time96{});

    Clock_Time fromCount = Clock_Time::FromCount(0, 500);
    Time96 expected = T(0, 0, 500);
    // The expected time is built without Clock_Time. 500 x 59601859 is 29,800,929,500, which
    // exceeds 32 bits and so also exercises the carry into the middle word.
    Time96::MulU32(expected, 59601859);
    EXPECT_EQ(fromCount, expected);
    EXPECT_EQ(fromCount.GetCountLow(), 500u);
    EXPECT_EQ(fromCount.GetCountHigh(), 0u);

    Clock_Time t;
    ASSERT_EQ(t.SetPeriod(1e6), 0);
    // Set by hand so that the comparison after SetCount shows that the flag is cleared.
    t.saturated = 1;
    t.SetCount(1, 5);
    ExpectSame(t, T(0, 1000000, 5000000)); // (2^32 + 5) x 10^6
    EXPECT_EQ(t.GetCountHigh(), 1u);
    EXPECT_EQ(t.GetCountLow(), 5u);
    EXPECT_DOUBLE_EQ(t.GetCountReal(), 4294967301.0);

    t.SetCount(0, kMax);
    // kMax + 2 is 2^32 + 1, so the count must carry into its high part and leave 1 in each half.
    t.AddCount(2);
    EXPECT_EQ(t.GetCountHigh(), 1u);
    EXPECT_EQ(t.GetCountLow(), 1u);

    // A time between two clock edges counts the edges passed.
    t.SetTime(0, 0, 2999999);
    // 2,999,999 / 1,000,000 is cut to 2, not rounded to 3.
    EXPECT_EQ(t.GetCountLow(), 2u);
    EXPECT_EQ(t.period, 1000000u);
    t.Clear();
    EXPECT_EQ(t, Time96{});

    Clock_Time slow;
    ASSERT_EQ(slow.SetPeriod(2e6), 0);
    slow.SetCount(0, 7);
    // AssignCount takes the count of 7 but keeps the period of t, giving 7 x 10^6 fs. CopyFrom
    // takes the period as well, so the time becomes 7 x 2 x 10^6 fs.
    t.AssignCount(slow);
    ExpectSame(t, T(0, 0, 7000000));
    t.CopyFrom(slow);
    EXPECT_EQ(t.period, 2000000u);
    ExpectSame(t, T(0, 0, 14000000));

    Clock_Time words(1, 2, 3);
    ExpectSame(words, T(1, 2, 3));
    EXPECT_EQ(words.period, Clock_Time::DEFAULT_PERIOD);
}

TEST(Clock_Time, SetPeriodAcceptsOneMillionToFourThousandMillionFemtoseconds) {
    struct Case {
        double period;
        int32_t result;
        uint32_t after;
    };
    // Both limits are accepted and a fraction is cut off, so 2500000.7 is stored as 2500000. A
    // refused period returns 1 and leaves the default in place.
    const Case cases[] = {
        {1e6, 0, 1000000},
        {4e9, 0, 4000000000u},
        {2500000.7, 0, 2500000},
        {999999.0, 1, 59601859},
        {4000000001.0, 1, 59601859},
        {-1.0, 1, 59601859},
        {std::numeric_limits<double>::quiet_NaN(), 1, 59601859},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Clock_Time t;
        EXPECT_EQ(t.SetPeriod(cases[i].period), cases[i].result);
        EXPECT_EQ(t.period, cases[i].after);
    }
}

TEST(Clock_Time, SetCountRealClampsAndReports) {
    struct Case {
        double count;
        uint32_t high;
        uint32_t low;
        bool reported;
    };
    // 5e9 splits into 1 x 2^32 + 705,032,704. Counts are capped at 1.2e18: that value itself
    // passes silently, while 2e18 is cut to it and reported. Negative and NaN counts become zero
    // and are reported too.
    const Case cases[] = {
        {1.5e9, 0, 1500000000, false},
        {5e9, 1, 705032704, false},
        {1.2e18, 0x10A741A4, 0x62780000, false},
        {2e18, 0x10A741A4, 0x62780000, true},
        {-1.0, 0, 0, true},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Clock_Time t;
        ASSERT_EQ(t.SetPeriod(1e6), 0);
        // The screen's error counter is shared and may already be above zero, so the test compares
        // the change and not the total.
        int32_t errors = TheScreen().m_errors;
        std::string out = fakes::CaptureScreen([&] { t.SetCountReal(cases[i].count); });
        EXPECT_EQ(t.GetCountHigh(), cases[i].high);
        EXPECT_EQ(t.GetCountLow(), cases[i].low);
        EXPECT_EQ(TheScreen().m_errors - errors, cases[i].reported ? 1 : 0);
        EXPECT_EQ(out.find("A number of ticks exceeding the maximum encountered") != std::string::npos,
                  cases[i].reported);
    }
}

// ---- Texts ----------------------------------------------------------------------------------------

TEST(FormatTime, UnitsDigitsDecimalsRoundingAndSeparators) {
    struct Case {
        Time96 time;
        int32_t unit;
        int32_t digits;
        int32_t decimals;
        bool omitUnit;
        bool omitSeparators;
        const char* expected;
    };
    // In microseconds this reads 1.234567891, so three decimals round to 1.235 and six to
    // 1.234568.
    const Time96 t1234567891 = T(0, 0, 1234567891);
    const Time96 t1234us = Time96::FromMicroseconds(1234.5);
    // The digits setting is a minimum for the whole part, padded with zeros and held to 1 through
    // 12: 4 gives "0,000" and 20 gives twelve zeros. Decimals are held to 0 through 6. A half
    // rounds up, so 999,999,500 fs at six decimals, 0.9999995 uS, becomes 1.000,000. Saturation
    // has no text of its own and prints as its number.
    const Case cases[] = {
        {t1234567891, TIME_UNIT_US, 1, 3, false, false, "1.235 uS"},
        {t1234567891, TIME_UNIT_US, 1, 6, false, false, "1.234,568 uS"},
        {t1234us, TIME_UNIT_US, 1, 3, false, false, "1,234.500 uS"},
        {t1234us, TIME_UNIT_US, 1, 3, false, true, "1234.500 uS"},
        {T(0, 0, 0), TIME_UNIT_US, 3, 0, false, false, "000 uS"},
        {T(0, 0, 0), TIME_UNIT_US, 4, 0, false, false, "0,000 uS"},
        {T(0, 0, 0), TIME_UNIT_US, 1, 3, true, false, "0.000"},
        {t1234567891, TIME_UNIT_NS, 1, 3, false, false, "1,234.568 nS"},
        {t1234567891, TIME_UNIT_PS, 1, 3, false, false, "1,234,567.891 pS"},
        // Picoseconds have only three fraction digits to show.
        {t1234567891, TIME_UNIT_PS, 1, 6, false, false, "1,234,567.891 pS"},
        {t1234567891, TIME_UNIT_NS, 1, 0, false, false, "1,235 nS"},
        // Rounding carries through every nine, into a new group.
        {T(0, 0, 999999500), TIME_UNIT_US, 1, 6, false, false, "1.000,000 uS"},
        {T(0, 0, 999999500), TIME_UNIT_US, 1, 3, false, false, "1.000 uS"},
        {Time96::FromMicroseconds(999.9996), TIME_UNIT_US, 1, 3, false, false, "1,000.000 uS"},
        // Out-of-range settings are clamped; an unknown unit is microseconds.
        {t1234567891, 7, 1, 3, false, false, "1.235 uS"},
        {t1234567891, -1, 1, 3, false, false, "1.235 uS"},
        {t1234567891, TIME_UNIT_US, 1, 9, false, false, "1.234,568 uS"},
        {t1234567891, TIME_UNIT_US, 1, -2, false, false, "1 uS"},
        {T(0, 0, 0), TIME_UNIT_US, 0, 0, false, false, "0 uS"},
        {T(0, 0, 0), TIME_UNIT_US, 20, 0, false, false, "000,000,000,000 uS"},
        // Times of 10^27 fs and more print whole.
        {T(0x33B2E3C, 0x9FD0803C, 0xE8000000), TIME_UNIT_US, 1, 3, false, false,
         "1,000,000,000,000,000,000.000 uS"},
        {kSat, TIME_UNIT_US, 1, 3, false, false, "39,614,081,238,685,425,234.164 uS"},
        {T(kMax, kMax, kMax), TIME_UNIT_US, 1, 3, false, false, "79,228,162,514,264,337,593.544 uS"},
        {T(kMax, kMax, kMax), TIME_UNIT_PS, 1, 0, true, true, "79228162514264337593543950"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        TimeText text;
        const char* out =
            FormatTime(text, c.time, c.unit, c.digits, c.decimals, c.omitUnit, c.omitSeparators, nullptr);
        EXPECT_STREQ(out, c.expected);
        // The result points into the caller's TimeText, so it is valid no longer than that object,
        // and another FormatTime call on the same object overwrites it.
        EXPECT_EQ(out, text.field[1]);
    }
}

TEST(FormatTime, GivesTheUnitName) {
    TimeText text;
    const char* name = nullptr;
    // The unit name is delivered even when the text omits it; the pointer may also be null, as in
    // the test above.
    FormatTime(text, T(0, 0, 1), TIME_UNIT_NS, 1, 3, true, false, &name);
    EXPECT_STREQ(name, "nS");
    FormatTime(text, T(0, 0, 1), 9, 1, 3, true, false, &name);
    EXPECT_STREQ(name, "uS");
}

TEST(FormatFrequency, AcceptedPeriodRangeInEngineeringUnits) {
    struct Case {
        double period;
        const char* expected;
    };
    // The frequency is 10^15 / period in hertz, shown with six significant digits in the largest
    // unit that keeps it at 1 or more: 2e6 fs is 500.000 MHz, not 0.5 GHz. The accepted periods
    // match those of Clock_Time::SetPeriod.
    const Case cases[] = {
        {1e6, "1.00000 GHz"},       {2e6, "500.000 MHz"},
        {6e6, "166.667 MHz"},       {1e7, "100.000 MHz"},
        {2e7, "50.0000 MHz"},       {59601859, "16.7780 MHz"},
        {2e8, "5.00000 MHz"},       {1e9, "1.00000 MHz"},
        {2e9, "500.000 KHz"},       {4e9, "250.000 KHz"},
        {999999, "[Out Of Range]"}, {4000000001.0, "[Out Of Range]"},
        {0, "[Out Of Range]"},      {std::numeric_limits<double>::quiet_NaN(), "[Out Of Range]"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_STREQ(FormatFrequency(buffer, sizeof buffer, c.period), c.expected) << c.period;
    }
}

TEST(FormatClocks, HexadecimalCountsWithAndWithoutHighPart) {
    TimeText text;
    Clock_Time small = Clock_Time::FromCount(0, 500);
    // 500 is 0x1F4. The full form writes the high part and then eight digits for the low part,
    // while the short form drops leading zeros.
    EXPECT_STREQ(FormatClocksHex(text, small), "0000001F4");
    EXPECT_STREQ(FormatClocksHexShort(text, small), "1F4");
    EXPECT_STREQ(FormatClocksHexComma(text, small), "0,000001F4");
    // The short and comma forms use separate fields, so one TimeText can hold both at once; here
    // the short text outlives the later call.
    EXPECT_STREQ(text.field[2], "1F4");
    EXPECT_STREQ(text.field[3], "0,000001F4");

    Clock_Time big = Clock_Time::FromCount(0xAB, 2);
    EXPECT_STREQ(FormatClocksHex(text, big), "AB00000002");
    // With a nonzero high part the short form must keep the zeros of the low part, or the value
    // would change.
    EXPECT_STREQ(FormatClocksHexShort(text, big), "AB00000002");
    EXPECT_STREQ(FormatClocksHexComma(text, big), "AB,00000002");
}

TEST(BaseTimeTableDeathTest, RowOutOfOrderIsFatal) {
    // The real table has to pass: a fatal exit here would end the whole test program, as this call
    // runs outside the death test.
    CheckBaseTimeTable(g_baseTimeTable);
    // The first members go from 0 to 2, so the second row breaks the expected sequence.
    const Base_Time_Row bad[] = {{0, 18}, {2, 21}};
    // The statement runs in a child process, so its changes to the standard streams do not reach
    // the other tests. Standard output is redirected to standard error because EXPECT_EXIT matches
    // its pattern there, and standard input is closed so that a read fails instead of waiting.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            CheckBaseTimeTable(bad);
        },
        testing::ExitedWithCode(1), "Out of order base time entry Entry in base time table");
}

} // namespace
