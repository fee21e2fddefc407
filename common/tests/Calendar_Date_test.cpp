/*
 * Checks a date type that treats each month as 28 days when it brings values into range. Set and
 * Add carry surplus days into months and surplus months into years, and Parse reports bad input
 * while still storing the carried result. Tests that depend on the present time use a fixture that
 * fixes both the clock and the time zone, then puts them back.
 */
#include "common/Calendar_Date.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/win/Clock.h"

namespace {

// Returns a std::string, so the text is copied before the local date goes away.
std::string Ymd(int32_t y, int32_t m, int32_t d) {
    Calendar_Date date;
    date.Set(y, m, d);
    return date.FormatYmd();
}

// Local time is UTC and the clock stands still for the test's length.
class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // Remembered apart from the value, so that TearDown can tell an unset TZ from an empty
        // one.
        m_hadTz = tz != nullptr;
        if (tz)
            m_tz = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        win::SetClockSource({});
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes up a changed TZ here, so the call has to follow the restoring.
        tzset();
    }
    static void SetNow(int64_t ms) {
        // Captured by value, since the source is called long after SetNow has returned.
        win::SetClockSource([ms] { return ms; });
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

// 2007-03-15 10:15:59.900 UTC
constexpr int64_t MARCH_15_2007 = 1173953759900;

TEST(CalendarDate, SetNormalisesWithTwentyEightDayMonths) {
    struct Case {
        int32_t y, m, d;
        const char* text;
    };
    // Days are carried in steps of 28: January 31 is 3 days over and becomes February 3. Day -28
    // of January needs two steps, first to day 0 of month 0, then to day 28 of month -1, which is
    // November of the year before.
    const Case cases[] = {
        {2010, 1, 31, "2010.02.03 (YMD)"},  {2010, 12, 29, "2011.01.01 (YMD)"},
        {2010, 3, 0, "2010.02.28 (YMD)"},   {2010, 1, 28, "2010.01.28 (YMD)"},
        {2010, 1, 1, "2010.01.01 (YMD)"},   {2010, 0, 1, "2009.12.01 (YMD)"},
        {2010, 25, 1, "2012.01.01 (YMD)"},  {2010, 1, -28, "2009.11.28 (YMD)"},
        {2010, 1, 57, "2010.03.01 (YMD)"},  {2010, -11, 1, "2009.01.01 (YMD)"},
        {2010, -12, 1, "2008.12.01 (YMD)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ymd(c.y, c.m, c.d), c.text) << c.y << "." << c.m << "." << c.d;
}

TEST(CalendarDate, FieldsAddAndFormats) {
    Calendar_Date date;
    date.Set(2007, 3, 5);
    EXPECT_EQ(date.Year(), 2007);
    // Counted from 1900, so 2007 gives 107.
    EXPECT_EQ(date.YearSince1900(), 107);
    EXPECT_EQ(date.Month(), 3);
    EXPECT_EQ(date.Day(), 5);
    EXPECT_STREQ(date.FormatHash(), "#3/5/2007#");
    EXPECT_STREQ(date.FormatYmd(), "2007.03.05 (YMD)");
    // Day 35 becomes day 7 of the next month, and month 0 + 1 is January.
    date.Add(1, -3, 30); // 2008, month 0, day 35
    EXPECT_STREQ(date.FormatYmd(), "2008.01.07 (YMD)");
    // Day 0 becomes day 28 of month 0, which is December of the year before.
    date.Add(0, 0, -7);
    EXPECT_STREQ(date.FormatYmd(), "2007.12.28 (YMD)");
}

TEST(CalendarDate, ComparisonsFollowThePackedDate) {
    Calendar_Date early, late, same;
    // The later date has the smaller month and day, so the comparisons only come out right if the
    // year weighs most.
    early.Set(2009, 12, 28);
    late.Set(2010, 1, 1);
    same.Copy(early);
    EXPECT_TRUE(late.IsAfter(early));
    EXPECT_FALSE(early.IsAfter(late));
    EXPECT_FALSE(same.IsAfter(early));
    EXPECT_TRUE(same.IsOnOrAfter(early));
    EXPECT_TRUE(same.IsOnOrBefore(early));
    EXPECT_TRUE(early.IsOnOrBefore(late));
    EXPECT_FALSE(late.IsOnOrBefore(early));
    EXPECT_FALSE(same.Differs(early));
    EXPECT_TRUE(late.Differs(early));
}

TEST(CalendarDate, Parse) {
    struct Case {
        const char* text;
        int32_t result;
        const char* date;
    };
    // Years 1985 to 2099 are accepted, as the cases on both sides of each limit show. A result of
    // 1 does not mean the date is untouched: "Jan 32, 2000" is reported as bad and still stored as
    // February 4.
    const Case cases[] = {
        {"Mar 15, 2007", 0, "2007.03.15 (YMD)"},
        {"  march 15, 2007", 0, "2007.03.15 (YMD)"},
        {"DEC 1,1985", 0, "1985.12.01 (YMD)"},
        {"Jan 1, 2099", 0, "2099.01.01 (YMD)"},
        {"Mar 15 2007", 1, "0000.03.15 (YMD)"},  // no comma: year 0
        {"Xyz 15, 2007", 1, "2008.01.15 (YMD)"}, // month 13, set all the same
        {"Jan 0, 2000", 1, "1999.12.28 (YMD)"},
        {"Jan 32, 2000", 1, "2000.02.04 (YMD)"},
        {"Jan 1, 1984", 1, "1984.01.01 (YMD)"},
        {"Jan 1, 2100", 1, "2100.01.01 (YMD)"},
        {"", 1, nullptr},
        {nullptr, 1, nullptr},
    };
    for (const Case& c : cases) {
        Calendar_Date date;
        EXPECT_EQ(date.Parse(c.text), c.result) << (c.text ? c.text : "(null)");
        if (c.date) {
            EXPECT_STREQ(date.FormatYmd(), c.date) << c.text;
        }
    }
}

TEST(CalendarDate, MonthAnchors) {
    Calendar_Date from, date;
    from.Set(2010, 12, 5);
    // December gives month 13, which has to carry into January of the next year.
    date.FirstOfNextMonth(from);
    EXPECT_STREQ(date.FormatYmd(), "2011.01.01 (YMD)");
    date.TwentyFirstOfMonth(from);
    EXPECT_STREQ(date.FormatYmd(), "2010.12.21 (YMD)");
}

TEST_F(FixedClock, TodayIsTheLocalDate) {
    SetNow(MARCH_15_2007);
    // Built after SetNow, because a new date starts out as today.
    Calendar_Date date;
    EXPECT_STREQ(date.FormatYmd(), "2007.03.15 (YMD)");
    // Moved away from today, so that SetToday has something to change.
    date.Set(2000, 1, 1);
    date.SetToday();
    EXPECT_STREQ(date.FormatYmd(), "2007.03.15 (YMD)");
}

TEST_F(FixedClock, LocalTimestamp) {
    SetNow(MARCH_15_2007);
    char buffer[64];
    EXPECT_EQ(Calendar_Date::LocalTimestamp(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "2007-03-15, 10:15:59.900");
    SetNow(MARCH_15_2007 - 10 * 3600 * 1000 + 5 - 900); // 00:15:59.005
    // The hour has no leading zero, so this text has 23 characters and needs 24 bytes with its
    // terminator. It fits in 25, while 23 bytes fail and leave an empty string.
    EXPECT_EQ(Calendar_Date::LocalTimestamp(buffer, 25), 0);
    EXPECT_STREQ(buffer, "2007-03-15, 0:15:59.005");
    EXPECT_EQ(Calendar_Date::LocalTimestamp(buffer, 23), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Calendar_Date::LocalTimestamp(buffer, 0), 1);
}

} // namespace
