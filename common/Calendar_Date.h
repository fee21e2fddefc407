#pragma once
// A small date value for the About box and for date arithmetic by whole years, months and days.
//
// The arithmetic counts every month as 28 days (Set(2010, 1, 31) is 2010.02.03). Stored dates and the
// version texts derived from them rely on that, so it stays.

#include <cstddef>
#include <cstdint>

class Calendar_Date {
public:
    Calendar_Date();

    void SetToday();
    void Set(int32_t year, int32_t month, int32_t day);
    void Add(int32_t years, int32_t months, int32_t days);

    int32_t Year() const { return m_date >> 16; }
    int32_t YearSince1900() const { return Year() - 1900; }
    int32_t Month() const { return (m_date >> 8) & 0xFF; }
    int32_t Day() const { return m_date & 0xFF; }

    void Copy(const Calendar_Date& other) { m_date = other.m_date; }
    bool Differs(const Calendar_Date& other) const { return m_date != other.m_date; }
    bool IsOnOrAfter(const Calendar_Date& other) const { return m_date >= other.m_date; }
    bool IsAfter(const Calendar_Date& other) const { return m_date > other.m_date; }
    bool IsOnOrBefore(const Calendar_Date& other) const { return m_date <= other.m_date; }

    const char* FormatYmd();
    const char* FormatHash();

    // "Mar 15, 2007". 0 when the date was valid, 1 otherwise; the date is set either way.
    int32_t Parse(const char* text);
    void FirstOfNextMonth(const Calendar_Date& other);
    void TwentyFirstOfMonth(const Calendar_Date& other);

    // The local time as the message log writes it; 1 (buffer emptied) when it does not fit.
    static int32_t LocalTimestamp(char* buffer, size_t size);

private:
    char m_text[100];
    // year * 65536 + month * 256 + day, so that ordering the packed values orders the dates.
    int32_t m_date = 0;
};
