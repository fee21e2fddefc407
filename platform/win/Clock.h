#pragma once
// Wall-clock and interval time. Local and UTC time come from one clock source that tests can replace,
// so that minute and day boundaries can be exercised without waiting for them.

#include <cstdint>
#include <functional>

namespace win {

struct SystemTime {
    uint16_t year;
    uint16_t month;     // 1..12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;       // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Milliseconds since the Unix epoch, UTC.
using ClockSource = std::function<int64_t()>;

// Replaces the wall clock; an empty function restores the system clock.
void SetClockSource(ClockSource source);

SystemTime GetSystemTime(); // UTC
SystemTime GetLocalTime();

// Milliseconds since an arbitrary start, wrapping at 2^32; the idle driver's tests set where it stands.
using TickSource = std::function<uint32_t()>;
// Replaces the tick counter; an empty function restores the system's.
void SetTickSource(TickSource source);
uint32_t GetTickCount();
// High-resolution counter and its ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
void Sleep(uint32_t milliseconds);

} // namespace win
