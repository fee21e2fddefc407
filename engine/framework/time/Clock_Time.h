#pragma once
// A time tied to a clock period: the time is what the rest of the system sees, the count of clock
// periods is what a clocked device counts. The count is the time divided by the period (64 bits used).

#include "engine/framework/time/Time96.h"

#include <cstdint>

struct Clock_Time : public Time96 {
    static constexpr uint32_t DEFAULT_PERIOD = 59601859; // fs
    static constexpr double MIN_PERIOD = 1000000.0;
    static constexpr double MAX_PERIOD = 4000000000.0;
    static constexpr double MAX_COUNT_REAL = 1.2e18;

    uint32_t period = DEFAULT_PERIOD;

    Clock_Time() = default;
    // The words directly, default period, flag cleared.
    Clock_Time(uint32_t timeHigh, uint32_t timeMiddle, uint32_t timeLow);
    // Default period and the time count x period.
    static Clock_Time FromCount(uint32_t countHigh, uint32_t countLow);

    // Flag cleared; the time becomes count x period (saturating).
    void SetCount(uint32_t countHigh, uint32_t countLow);
    uint32_t GetCountLow() const;
    uint32_t GetCountHigh() const;
    // Takes the other's clock count (at its period) and sets it at this period.
    void AssignCount(const Clock_Time& other);
    void CopyFrom(const Clock_Time& other);
    void Clear();
    void SetTime(uint32_t timeHigh, uint32_t timeMiddle, uint32_t timeLow);
    void AddCount(uint32_t n);
    // Clamped to 0..1.2e18, reporting an error when it had to be.
    void SetCountReal(double x);
    double GetCountReal() const;
    // 0 and the new period (truncated) inside 1e6..4e9 fs; 1 and the old period otherwise.
    int32_t SetPeriod(double x);

private:
    uint64_t Count() const;
    void SetCount64(uint64_t count);
};
