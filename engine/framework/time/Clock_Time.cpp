/*
 * Stores a time and converts it to and from clock ticks through the period. The time is the stored
 * value and the count is worked out on each call, so a new period changes the count but not the
 * time.
 */
#include "engine/framework/time/Clock_Time.h"

#include "common/Screen.h"

#include <cmath>

Clock_Time::Clock_Time(uint32_t timeHigh, uint32_t timeMiddle, uint32_t timeLow)
    : Time96{timeHigh, timeMiddle, timeLow, 0} {}

Clock_Time Clock_Time::FromCount(uint32_t countHigh, uint32_t countLow) {
    Clock_Time t;
    t.SetCount(countHigh, countLow);
    return t;
}

// Rounds down: 25,000,000 at a period of 10,000,000 gives 2 ticks.
uint64_t Clock_Time::Count() const {
    Time96 count = *this;
    Time96::DivU32(count, period);
    // The count is 64 bits: the quotient's high word is dropped.
    return (static_cast<uint64_t>(count.middle) << 32) | count.low;
}

void Clock_Time::SetCount64(uint64_t count) {
    SetCount(static_cast<uint32_t>(count >> 32), static_cast<uint32_t>(count));
}

void Clock_Time::SetCount(uint32_t countHigh, uint32_t countLow) {
    Time96 t{0, countHigh, countLow, 0};
    Time96::MulU32(t, period);
    static_cast<Time96&>(*this) = t;
}

uint32_t Clock_Time::GetCountLow() const {
    return static_cast<uint32_t>(Count());
}

uint32_t Clock_Time::GetCountHigh() const {
    return static_cast<uint32_t>(Count() >> 32);
}

// Carries over ticks, not time, so with different periods the two times differ.
void Clock_Time::AssignCount(const Clock_Time& other) {
    SetCount64(other.Count());
}

void Clock_Time::CopyFrom(const Clock_Time& other) {
    // The period has to come first, because the count is multiplied by it.
    period = other.period;
    AssignCount(other);
}

void Clock_Time::Clear() {
    SetCount(0, 0);
}

void Clock_Time::SetTime(uint32_t timeHigh, uint32_t timeMiddle, uint32_t timeLow) {
    high = timeHigh;
    middle = timeMiddle;
    low = timeLow;
    saturated = 0;
}

void Clock_Time::AddCount(uint32_t n) {
    // A started tick is lost here, even when n is 0.
    SetCount64(Count() + n);
}

void Clock_Time::SetCountReal(double x) {
    // Written as a negation so that NaN is caught too; it becomes 0.
    if (!(x >= 0 && x <= MAX_COUNT_REAL)) {
        TheScreen().Error("A number of ticks exceeding the maximum encountered", "");
        x = x > MAX_COUNT_REAL ? MAX_COUNT_REAL : 0;
    }
    // Splits the number at 2^32 into two words.
    double countHigh = std::trunc(x / 4294967296.0);
    double countLow = std::trunc(x - countHigh * 4294967296.0);
    SetCount(static_cast<uint32_t>(countHigh), static_cast<uint32_t>(countLow));
}

double Clock_Time::GetCountReal() const {
    return static_cast<double>(Count());
}

int32_t Clock_Time::SetPeriod(double x) {
    // A refused value, NaN included, leaves the old period in place.
    if (!(x >= MIN_PERIOD && x <= MAX_PERIOD)) {
        return 1;
    }
    period = static_cast<uint32_t>(std::trunc(x));
    return 0;
}
