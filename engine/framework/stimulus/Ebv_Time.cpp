/*
 * Converts between a 96-bit count of femtoseconds and its text in microseconds. Formatting splits
 * off groups of nine digits by repeated division; parsing builds the count digit by digit and
 * scales it to nine decimals, so plain decimals never pass through floating point. Only text that
 * the plain digits do not use up goes through a long double.
 */
#include "engine/framework/stimulus/Ebv_Time.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kBillion = 1000000000;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// t := t * 10 + digit; 1 when the result leaves 96 bits.
int32_t AppendDigit(Time96& t, uint32_t digit) {
    Time96::MulU32(t, 10);
    if (t.saturated) {
        return 1;
    }
    t = Time96::Add(t, Time96{0, 0, digit, 0});
    return t.saturated ? 1 : 0;
}

} // namespace

const char* FormatEbvTime(char* buffer, size_t size, const Time96& time) {
    Time96 rest = time;
    rest.saturated = 0;
    // Each division leaves the quotient in rest and returns the remainder: 1234567890123 fs gives
    // decimals 567890123 and then lowPart 1234, printed as 000000001234.567890123.
    const uint32_t decimals = Time96::DivU32(rest, kBillion);
    const uint32_t lowPart = Time96::DivU32(rest, kBillion);
    const uint32_t midPart = Time96::DivU32(rest, kBillion);
    // Below 2^96 fs what is left fits a 32-bit word.
    const uint32_t highPart = rest.low;
    if (highPart != 0) {
        std::snprintf(buffer, size, "%" PRIu32 "%09" PRIu32 "%09" PRIu32 ".%09" PRIu32, highPart, midPart,
                      lowPart, decimals);
    } else {
        const uint64_t whole = static_cast<uint64_t>(midPart) * kBillion + lowPart;
        std::snprintf(buffer, size, "%012" PRIu64 ".%09" PRIu32, whole, decimals);
    }
    return buffer;
}

int32_t ParseEbvTime(const char* text, Time96& time) {
    const char* p = text;
    while (IsBlank(*p)) {
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    Time96 fs;
    int32_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (AppendDigit(fs, static_cast<uint32_t>(*p - '0')) != 0) {
            return 1;
        }
        ++p;
        ++digits;
    }
    int32_t decimals = 0;
    bool roundUp = false;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (decimals < 9) {
                // Decimals are appended to the same integer as the whole digits; the scaling after
                // the loop accounts for the point.
                if (AppendDigit(fs, static_cast<uint32_t>(*p - '0')) != 0) {
                    return 1;
                }
            } else if (decimals == 9) {
                // The tenth decimal alone decides the rounding; later ones are only skipped.
                roundUp = *p >= '5';
            }
            ++p;
            ++decimals;
            ++digits;
        }
    }
    if (digits == 0) {
        return 1;
    }
    const char* end = p;
    while (IsBlank(*end)) {
        ++end;
    }
    if (*end != '\0') {
        // Exponent forms the plain digits cannot hold; an exact result is not needed for them.
        char* stop = nullptr;
        const long double x = std::strtold(text, &stop);
        while (stop && IsBlank(*stop)) {
            ++stop;
        }
        // Written as a negated comparison so that NaN is refused along with negative numbers.
        if (!stop || *stop != '\0' || !(x >= 0.0L) || std::isinf(x)) {
            return 1;
        }
        time = Time96::FromReal(x * 1.0e9L + 0.5L);
        return time.saturated ? 1 : 0;
    }
    // For "1.5" the count is 15 with one decimal, and eight multiplications by ten make it
    // 1500000000 fs.
    for (int32_t k = decimals < 9 ? decimals : 9; k < 9; ++k) {
        Time96::MulU32(fs, 10);
    }
    if (roundUp) {
        fs = Time96::Add(fs, Time96{0, 0, 1, 0});
    }
    if (fs.saturated) {
        return 1;
    }
    time = fs;
    return 0;
}
