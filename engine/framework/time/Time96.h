#pragma once
// Simulated time: an unsigned count of femtoseconds in 96 bits, most significant word first, and a flag
// that marks a value produced by over- or underflow. Every partner's next-event time, the object
// manager's clock and every timed record carry it.
//
// Arithmetic never fails: overflow gives the saturation value (a time that never comes), underflow 0,
// both with the flag set. Ordering and equality look at the three words only.

#include <compare>
#include <cstdint>

struct Time96 {
    uint32_t high = 0;   // weight 2^64 fs
    uint32_t middle = 0; // weight 2^32 fs
    uint32_t low = 0;    // weight 1 fs
    uint8_t saturated = 0;

    // "Never": not the largest 96-bit number, and ordered as an ordinary one.
    static constexpr Time96 Saturation() { return Time96{0x7FFFFFFF, 0x77, 0x77, 1}; }
    constexpr bool IsSaturation() const {
        return saturated != 0 && high == 0x7FFFFFFF && middle == 0x77 && low == 0x77;
    }
    constexpr uint64_t Upper64() const { return (static_cast<uint64_t>(high) << 32) | middle; }

    // a + b. A carry out of the high word, or an operand that is the saturation value, saturates;
    // otherwise the sum keeps the flag of either operand.
    static Time96 Add(const Time96& a, const Time96& b);
    // a - b with the flag cleared; below zero gives 0 with the flag set.
    static Time96 Sub(const Time96& a, const Time96& b);
    // t -= b; below zero gives 0 with the flag set, otherwise t's flag stays.
    static void SubAssign(Time96& t, const Time96& b);
    // t *= k; a product beyond 96 bits saturates.
    static void MulU32(Time96& t, uint32_t k);
    // t /= k (rounded down), returning the remainder; k = 0 saturates.
    static uint32_t DivU32(Time96& t, uint32_t k);
    // t += a * b with the exact 64-bit product.
    static void AddProduct(Time96& t, uint32_t a, uint32_t b);

    static long double ToReal(const Time96& t);
    // Below 0 gives 0 with the flag set; above about 3.96e28 (and NaN) saturates.
    static Time96 FromReal(long double x);
    static Time96 MulReal(const Time96& t, long double x);
    // a / b when b is above 0.5 and a does not exceed b; otherwise 0.5.
    static double Ratio(const Time96& a, const Time96& b);
    // x microseconds; below 0 gives 0 with the flag set, beyond the 96-bit range (and NaN) saturates.
    static Time96 FromMicroseconds(double x);
    static double ToMicroseconds(const Time96& t);

    friend constexpr bool operator==(const Time96& a, const Time96& b) {
        return a.high == b.high && a.middle == b.middle && a.low == b.low;
    }
    friend constexpr std::strong_ordering operator<=>(const Time96& a, const Time96& b) {
        if (a.Upper64() != b.Upper64()) {
            return a.Upper64() <=> b.Upper64();
        }
        return a.low <=> b.low;
    }
};

// A time as nine groups of three decimal digits, group 0 most significant: group 8 femtoseconds,
// 7 picoseconds, 6 nanoseconds, 5 microseconds, 4 milliseconds, 3 seconds, 2..0 thousands, millions and
// thousand millions of seconds. The run-to-time command and the project file edit time this way.
struct TimeDigits {
    static constexpr int32_t GROUPS = 9;
    int32_t group[GROUPS] = {};

    void Clear();
    void Set(const int32_t (&values)[GROUPS]);
    void SetGroups(const int32_t (&values)[GROUPS]);
    // 0 and the time; 1 when a group lies outside 0..999 (out untouched).
    int32_t ToTime(Time96& out) const;
    // 0; 1 when the time is 10^27 fs or more (the groups then hold its lowest 27 digits).
    int32_t FromTime(const Time96& time);
};
