/*
 * Turns times, clock periods and clock counts into text. FormatTime works on a string of decimal
 * digits instead of a real number: it splits the time into groups of three digits, rounds in the
 * string and then copies it out with point and commas. The time and hexadecimal formatters return
 * pointers into the caller's TimeText, so a text lasts until the next call that fills the same
 * field; FormatClocksHex and FormatClocksHexShort share one.
 */
#include "engine/framework/time/TimeText.h"

#include "common/Screen.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDigitsOfTable = 27;
constexpr const char* kUnitNames[] = {"uS", "nS", "pS"};

void CopyText(char* buffer, size_t size, const char* text) {
    if (size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%s", text);
}

} // namespace

void CheckBaseTimeTable(std::span<const Base_Time_Row> table) {
    for (size_t row = 0; row < table.size(); ++row) {
        // FormatTime indexes the table directly by unit, so a row out of place would move the
        // decimal point.
        if (table[row].unit != static_cast<int32_t>(row)) {
            TheScreen().FatalInternalError("Out of order base time entry", "Entry in base time table");
        }
    }
}

const char* FormatTime(TimeText& text, const Time96& time, int32_t unit, int32_t minIntegerDigits,
                       int32_t decimals, bool omitUnit, bool omitSeparators, const char** unitName) {
    if (unit < TIME_UNIT_US || unit > TIME_UNIT_PS) {
        unit = TIME_UNIT_US;
    }
    decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
    minIntegerDigits = minIntegerDigits < 1 ? 1 : minIntegerDigits > 12 ? 12 : minIntegerDigits;

    // The 27 digits of the nine groups, preceded by whatever lies at and above 10^27 fs so that such
    // times print whole (below 2^96 that is fewer than 80 thousand-million-million seconds).
    uint32_t groups[TimeDigits::GROUPS];
    Time96 rest = time;
    for (int32_t k = TimeDigits::GROUPS - 1; k >= 0; --k) {
        groups[k] = Time96::DivU32(rest, 1000);
    }
    // Holds at most 29 digits, plus one more when rounding carries out at the front.
    char digits[48];
    int32_t length = 0;
    if (rest.low != 0) {
        length = std::snprintf(digits, sizeof digits, "%" PRIu32, rest.low);
    }
    for (uint32_t g : groups) {
        length +=
            std::snprintf(digits + length, sizeof digits - static_cast<size_t>(length), "%03" PRIu32, g);
    }

    // Digits above the usual 27 push the point to the right by as many places.
    int32_t point = g_baseTimeTable[unit].point + (length - kDigitsOfTable);
    int32_t cut = point + decimals < length ? point + decimals : length;
    // Rounds half up on the first digit dropped. For 1234567890 fs in microseconds with 3
    // decimals, point is 18 and cut is 21; the digit there is 5, so 1.234 becomes 1.235.
    if (cut < length && digits[cut] >= '5') {
        int32_t i = cut - 1;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            // Every kept digit was a 9 and is now 0, so a leading 1 is inserted and both positions
            // move with it.
            std::memmove(digits + 1, digits, static_cast<size_t>(cut));
            digits[0] = '1';
            ++cut;
            ++point;
        }
    }

    char* out = text.field[1];
    size_t n = 0;
    // From this position on zeros are printed too. With one integer digit it is the place just
    // before the point, so a zero time shows as 0.000 and not as an empty integer part.
    int32_t forcedFrom = point - minIntegerDigits;
    bool started = false;
    for (int32_t i = 0; i < cut; ++i) {
        if (!started) {
            if (digits[i] == '0' && i < forcedFrom) {
                continue;
            }
            started = true;
        } else if (i == point) {
            out[n++] = '.';
        } else if ((i - point) % 3 == 0 && !omitSeparators) {
            // Positions are counted from the point in both directions, so decimals are grouped as
            // well: six of them print as 1.234,568.
            out[n++] = ',';
        }
        out[n++] = digits[i];
    }
    out[n] = '\0';
    if (!omitUnit) {
        std::snprintf(out + n, TimeText::FIELD_SIZE - n, " %s", kUnitNames[unit]);
    }
    if (unitName) {
        *unitName = kUnitNames[unit];
    }
    return out;
}

const char* FormatFrequency(char* buffer, size_t size, double periodFs) {
    // Written as a negated range test so that NaN is rejected too.
    if (!(periodFs >= Clock_Time::MIN_PERIOD && periodFs <= Clock_Time::MAX_PERIOD)) {
        CopyText(buffer, size, "[Out Of Range]");
        return buffer;
    }
    char mantissa[64];
    // 10^9 divided by a period in femtoseconds is the frequency in MHz, so exponent 0 stands for
    // MHz below.
    std::snprintf(mantissa, sizeof mantissa, "%5.5Le", 1e9L / static_cast<long double>(periodFs));
    char* letter = std::strchr(mantissa, 'e');
    if (!letter) {
        CopyText(buffer, size, "[Undefined]");
        return buffer;
    }
    int32_t exponent = static_cast<int32_t>(std::strtol(letter + 1, nullptr, 10));
    *letter = '\0';
    if (exponent < -13 || exponent > 3) {
        CopyText(buffer, size, "[Out Of Range]");
        return buffer;
    }
    // Moves the point right until the exponent is a multiple of 3. A period of 6000000 fs gives
    // 1.66667e+02, then 16.6667 and 166.667 with exponent 0. An exponent of -1 goes down to -3:
    // 0.25 MHz prints as 250.000 KHz.
    while (exponent % 3 != 0) {
        char* dot = std::strchr(mantissa, '.');
        if (dot && dot[1] != '\0') {
            dot[0] = dot[1];
            dot[1] = '.';
        }
        --exponent;
    }
    const char* unit = exponent == 3    ? "GHz"
                       : exponent == 0  ? "MHz"
                       : exponent == -3 ? "KHz"
                       : exponent == -6 ? "Hz"
                                        : "";
    if (size > 0) {
        std::snprintf(buffer, size, "%s %s", mantissa, unit);
    }
    return buffer;
}

const char* FormatClocksHex(TimeText& text, const Clock_Time& time) {
    // The low word is padded to eight digits so that both words read as one number: high 1 and low
    // 2 give 100000002.
    std::snprintf(text.field[2], TimeText::FIELD_SIZE, "%" PRIX32 "%08" PRIX32, time.GetCountHigh(),
                  time.GetCountLow());
    return text.field[2];
}

const char* FormatClocksHexShort(TimeText& text, const Clock_Time& time) {
    if (time.GetCountHigh() != 0) {
        return FormatClocksHex(text, time);
    }
    std::snprintf(text.field[2], TimeText::FIELD_SIZE, "%" PRIX32, time.GetCountLow());
    return text.field[2];
}

const char* FormatClocksHexComma(TimeText& text, const Clock_Time& time) {
    std::snprintf(text.field[3], TimeText::FIELD_SIZE, "%" PRIX32 ",%08" PRIX32, time.GetCountHigh(),
                  time.GetCountLow());
    return text.field[3];
}
