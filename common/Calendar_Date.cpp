/*
 * Builds, shifts, parses and prints dates held in one packed integer. Every change of date ends in
 * Set, which carries surplus days into months and months into years, so callers may pass values
 * out of range, even negative ones. Both Format methods write to the same member buffer, so a
 * returned text lasts only until the next one is made.
 */
#include "common/Calendar_Date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Text.h"
#include "platform/win/Clock.h"

namespace {

constexpr int32_t DAYS_PER_MONTH = 28;
constexpr int32_t MONTHS_PER_YEAR = 12;

// Floor division, so that a negative count borrows from the field above.
void Carry(int64_t& low, int64_t& high, int32_t unit) {
    int64_t q = low / unit;
    int64_t r = low % unit;
    // C++ division rounds toward zero: -1 in units of 28 gives quotient 0 and remainder -1,
    // corrected here to -1 and 27.
    if (r < 0) {
        r += unit;
        --q;
    }
    low = r;
    high += q;
}

constexpr const char* MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

Calendar_Date::Calendar_Date() {
    m_text[0] = 0;
    SetToday();
}

void Calendar_Date::SetToday() {
    win::SystemTime now = win::GetLocalTime();
    Set(now.year, now.month, now.day);
}

void Calendar_Date::Set(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    int64_t m = static_cast<int64_t>(month) - 1;
    int64_t d = static_cast<int64_t>(day) - 1;
    // Days go first because they can push the month past the year's end. For 2010, 12, 31 the
    // zero-based day 30 becomes 2 and month 11 becomes 12, which then carries to month 0 of 2011:
    // 2011.01.03.
    Carry(d, m, DAYS_PER_MONTH);
    Carry(m, y, MONTHS_PER_YEAR);
    // Wraps like the 32-bit packing always did for years beyond +-32767, without overflowing.
    uint32_t packed = static_cast<uint32_t>(y) * 65536u + static_cast<uint32_t>(m + 1) * 256u +
                      static_cast<uint32_t>(d + 1);
    m_date = static_cast<int32_t>(packed);
}

void Calendar_Date::Add(int32_t years, int32_t months, int32_t days) {
    Set(Year() + years, Month() + months, Day() + days);
}

const char* Calendar_Date::FormatYmd() {
    std::snprintf(m_text, sizeof m_text, "%04d.%02d.%02d (YMD)", Year(), Month(), Day());
    return m_text;
}

const char* Calendar_Date::FormatHash() {
    std::snprintf(m_text, sizeof m_text, "#%d/%d/%04d#", Month(), Day(), Year());
    return m_text;
}

int32_t Calendar_Date::Parse(const char* text) {
    if (!text)
        text = "";
    const char* p = Text::SkipWhite(text);
    // 13 marks an unknown month; it fails the check below, and Set turns it into January of the
    // next year.
    int32_t month = 13;
    for (int32_t i = 0; i < MONTHS_PER_YEAR; ++i) {
        if (Text::CompareNNoCase(p, MONTH_NAMES[i], 3) == 0) {
            month = i + 1;
            break;
        }
    }
    int32_t day = std::atoi(Text::SkipToken(p));
    const char* comma = std::strchr(p, ',');
    int32_t year = comma ? std::atoi(comma + 1) : 0;
    // Days 29 to 31 count as valid although Set moves them on: "Mar 30, 2007" is stored as
    // 2007.04.02.
    bool valid = month <= MONTHS_PER_YEAR && day >= 1 && day <= 31 && year >= 1985 && year <= 2099;
    Set(year, month, day);
    return valid ? 0 : 1;
}

void Calendar_Date::FirstOfNextMonth(const Calendar_Date& other) {
    // In December this passes month 13, which Set carries into January.
    Set(other.Year(), other.Month() + 1, 1);
}

void Calendar_Date::TwentyFirstOfMonth(const Calendar_Date& other) {
    Set(other.Year(), other.Month(), 21);
}

int32_t Calendar_Date::LocalTimestamp(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 1;
    win::SystemTime now = win::GetLocalTime();
    int length = std::snprintf(buffer, size, "%04d-%02d-%02d, %d:%02d:%02d.%03d", now.year, now.month,
                               now.day, now.hour, now.minute, now.second, now.milliseconds);
    // snprintf returns the length the full text needs, so a value of size or more means it was
    // cut.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        buffer[0] = 0;
        return 1;
    }
    return 0;
}
