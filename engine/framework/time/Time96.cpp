/*
 * Does the arithmetic on 96-bit femtosecond counts word by word with 64-bit intermediates, and
 * converts them to and from reals, microseconds and groups of three decimal digits. No operation
 * reports an error by return code or exception: a sum or product that does not fit becomes the
 * saturation value and a negative difference becomes 0, with the flag set in both cases. Real
 * results come back through FromReal, which MulReal uses after ToReal. The digit groups are built
 * and taken apart with MulU32, AddProduct and DivU32, whose returned remainder is the next group.
 */
#include "engine/framework/time/Time96.h"

#include <cmath>

namespace {

constexpr long double kTwo32 = 4294967296.0L;
constexpr long double kTwo64 = 18446744073709551616.0L;
// Just above 2^95: the largest real that still gives a high word that fits.
constexpr long double kRealLimit = 3.96140812571322e28L;
// The same limit as kRealLimit divided by 10^9, since one microsecond is 10^9 fs.
constexpr double kMicrosecondLimit = 3.96140812571322e19;

constexpr Time96 Underflow() {
    return Time96{0, 0, 0, 1};
}

} // namespace

Time96 Time96::Add(const Time96& a, const Time96& b) {
    // Saturation has to be tested by value, because it is not the largest number: adding to its
    // high word 0x7FFFFFFF would not carry out and would give an ordinary looking time.
    if (a.IsSaturation() || b.IsSaturation()) {
        return Saturation();
    }
    uint64_t low = static_cast<uint64_t>(a.low) + b.low;
    uint64_t middle = static_cast<uint64_t>(a.middle) + b.middle + (low >> 32);
    uint64_t high = static_cast<uint64_t>(a.high) + b.high + (middle >> 32);
    if (high >> 32) {
        return Saturation();
    }
    return Time96{static_cast<uint32_t>(high), static_cast<uint32_t>(middle), static_cast<uint32_t>(low),
                  static_cast<uint8_t>((a.saturated | b.saturated) != 0 ? 1 : 0)};
}

Time96 Time96::Sub(const Time96& a, const Time96& b) {
    Time96 result = a;
    result.saturated = 0;
    SubAssign(result, b);
    return result;
}

void Time96::SubAssign(Time96& t, const Time96& b) {
    // Comparing first means the word subtraction below never ends with a borrow out of the high
    // word.
    if (t < b) {
        t = Underflow();
        return;
    }
    uint64_t low = static_cast<uint64_t>(t.low) - b.low;
    // A difference below zero wraps to just under 2^64, so its top bit is the borrow: 0 - 1 gives
    // all ones and a borrow of 1.
    uint64_t borrow = (low >> 63);
    uint64_t middle = static_cast<uint64_t>(t.middle) - b.middle - borrow;
    borrow = (middle >> 63);
    t.high = t.high - b.high - static_cast<uint32_t>(borrow);
    t.middle = static_cast<uint32_t>(middle);
    t.low = static_cast<uint32_t>(low);
}

void Time96::MulU32(Time96& t, uint32_t k) {
    uint64_t low = static_cast<uint64_t>(t.low) * k;
    uint64_t middle = static_cast<uint64_t>(t.middle) * k + (low >> 32);
    uint64_t high = static_cast<uint64_t>(t.high) * k + (middle >> 32);
    if (high >> 32) {
        t = Saturation();
        return;
    }
    t.high = static_cast<uint32_t>(high);
    t.middle = static_cast<uint32_t>(middle);
    t.low = static_cast<uint32_t>(low);
}

uint32_t Time96::DivU32(Time96& t, uint32_t k) {
    if (k == 0) {
        t = Saturation();
        return 0;
    }
    uint64_t upper = t.Upper64();
    uint64_t upperQuotient = upper / k;
    // The remainder of the upper division is below k, so rest / k fits in 32 bits. For 2^32 fs and
    // k = 1000 the upper quotient is 0, rest is 4294967296, low becomes 4294967 and 296 is
    // returned.
    uint64_t rest = ((upper % k) << 32) | t.low;
    t.high = static_cast<uint32_t>(upperQuotient >> 32);
    t.middle = static_cast<uint32_t>(upperQuotient);
    t.low = static_cast<uint32_t>(rest / k);
    return static_cast<uint32_t>(rest % k);
}

void Time96::AddProduct(Time96& t, uint32_t a, uint32_t b) {
    uint64_t product = static_cast<uint64_t>(a) * b;
    t = Add(t, Time96{0, static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product), 0});
}

long double Time96::ToReal(const Time96& t) {
    return (static_cast<long double>(t.high) * kTwo32 + t.middle) * kTwo32 + t.low;
}

Time96 Time96::FromReal(long double x) {
    if (std::isnan(x)) {
        return Saturation();
    }
    if (x < 0) {
        return Underflow();
    }
    // Up to this limit the high word is at most 2^31, so the conversions to uint32_t below stay in
    // range.
    if (x > kRealLimit) {
        return Saturation();
    }
    Time96 t;
    long double high = std::trunc(x / kTwo64);
    x -= high * kTwo64;
    long double middle = std::trunc(x / kTwo32);
    x -= middle * kTwo32;
    t.high = static_cast<uint32_t>(high);
    t.middle = static_cast<uint32_t>(middle);
    t.low = static_cast<uint32_t>(std::trunc(x));
    return t;
}

Time96 Time96::MulReal(const Time96& t, long double x) {
    // The absolute value makes a negative factor act by its magnitude, so it does not end as
    // underflow.
    return FromReal(std::fabs(x * ToReal(t)));
}

double Time96::Ratio(const Time96& a, const Time96& b) {
    long double ra = ToReal(a);
    long double rb = ToReal(b);
    // For whole femtosecond counts this means b is at least 1, which also rules out a division by
    // zero.
    if (rb > 0.5L && ra <= rb) {
        return static_cast<double>(ra / rb);
    }
    return 0.5;
}

Time96 Time96::FromMicroseconds(double x) {
    if (std::isnan(x) || x > kMicrosecondLimit) {
        return Saturation();
    }
    if (x < 0) {
        return Underflow();
    }
    // Rounding of the real steps may leave a remainder a hair below 0 or a word one above its range;
    // both are carried in integers rather than converted out of range.
    uint64_t high = static_cast<uint64_t>(std::trunc(x * 5.4210108624275215e-11));
    x -= static_cast<double>(high) * 18446744073.709553;
    if (x < 0) {
        x = 0;
    }
    // 2^32 fs are 4.294967296 microseconds. For x = 5 the high word is 0, middle is 1, and the
    // rest of 0.705032704 microseconds gives low = 705032704.
    uint64_t middle = static_cast<uint64_t>(std::trunc(x * 0.2328306436538696));
    double rest = (x - static_cast<double>(middle) * 4.294967296) * 1e9 + 0.5;
    uint64_t low = rest < 0 ? 0 : static_cast<uint64_t>(std::trunc(rest));
    middle += low >> 32;
    high += middle >> 32;
    return Time96{static_cast<uint32_t>(high), static_cast<uint32_t>(middle), static_cast<uint32_t>(low), 0};
}

double Time96::ToMicroseconds(const Time96& t) {
    return t.low * 1e-9 + t.middle * 4.294967296 + t.high * 18446744073.709553;
}

void TimeDigits::Clear() {
    for (int32_t& g : group) {
        g = 0;
    }
}

void TimeDigits::Set(const int32_t (&values)[GROUPS]) {
    for (int32_t k = 0; k < GROUPS; ++k) {
        group[k] = values[k];
    }
}

void TimeDigits::SetGroups(const int32_t (&values)[GROUPS]) {
    Set(values);
}

int32_t TimeDigits::ToTime(Time96& out) const {
    for (int32_t g : group) {
        if (g < 0 || g > 999) {
            return 1;
        }
    }
    // At most 10^27 - 1 fs, well inside 96 bits, so neither step can saturate.
    Time96 t;
    // Most significant group first, each step multiplying by 1000 and adding. A 10 in group 4
    // followed by four zero groups ends as 10^13 fs, which is 10 ms.
    for (int32_t g : group) {
        Time96::MulU32(t, 1000);
        Time96::AddProduct(t, static_cast<uint32_t>(g), 1);
    }
    out = t;
    return 0;
}

int32_t TimeDigits::FromTime(const Time96& time) {
    Time96 rest = time;
    rest.saturated = 0;
    for (int32_t k = GROUPS - 1; k >= 0; --k) {
        group[k] = static_cast<int32_t>(Time96::DivU32(rest, 1000));
    }
    // What is left after nine divisions by 1000 is the part at and above 10^27 fs.
    return rest == Time96{} ? 0 : 1;
}
