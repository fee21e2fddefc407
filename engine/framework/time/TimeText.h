#pragma once
// The text forms of simulated time: decimal with a unit (microseconds, nanoseconds, picoseconds, the
// digits grouped in threes), clock frequency, and hexadecimal clock counts.

#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Four fields of 100 characters; the formatters fill the second to fourth.
struct TimeText {
    static constexpr size_t FIELD_SIZE = 100;
    char field[4][FIELD_SIZE] = {};
};

enum Time_Unit : int32_t {
    TIME_UNIT_US = 0,
    TIME_UNIT_NS = 1,
    TIME_UNIT_PS = 2,
};

// {unit (= row), position of the decimal point within the 27-digit femtosecond string}.
struct Base_Time_Row {
    int32_t unit;
    int32_t point;
};
inline constexpr Base_Time_Row g_baseTimeTable[] = {
    {TIME_UNIT_US, 18},
    {TIME_UNIT_NS, 21},
    {TIME_UNIT_PS, 24},
};

// A row whose unit differs from its row number is a fatal internal error.
void CheckBaseTimeTable(std::span<const Base_Time_Row> table);

// The decimal time into the record's second field. An invalid unit is taken as microseconds; decimals
// are limited to 0..6 and minimum integer digits to 1..12. unitName, when given, receives "uS", "nS"
// or "pS".
const char* FormatTime(TimeText& text, const Time96& time, int32_t unit, int32_t minIntegerDigits,
                       int32_t decimals, bool omitUnit, bool omitSeparators, const char** unitName);

// The frequency of a clock of that period, as "166.667 MHz"; "[Out Of Range]" outside 1e6..4e9 fs.
const char* FormatFrequency(char* buffer, size_t size, double periodFs);

// The clock count in hexadecimal: high and low words ("%lX%08lX") into the third field; the short form
// drops the high part when it is 0; the comma form ("%lX,%08lX") goes into the fourth field.
const char* FormatClocksHex(TimeText& text, const Clock_Time& time);
const char* FormatClocksHexShort(TimeText& text, const Clock_Time& time);
const char* FormatClocksHexComma(TimeText& text, const Clock_Time& time);
