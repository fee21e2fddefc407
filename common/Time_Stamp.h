#pragma once
// Short elapsed wall-clock times (waits on hardware, well under a minute), to the millisecond.

#include <cstdint>

#include "platform/win/Clock.h"

class Time_Stamp {
public:
    Time_Stamp();

    int32_t now();
    // Microseconds since the stamp, which then moves to the current time; 1 (and 0 microseconds)
    // when no stamp had been taken.
    int32_t elapsed(uint32_t& microseconds);
    // True when more than limit microseconds have passed; an untaken stamp has always expired.
    bool expired(uint32_t limit) const;

private:
    static uint32_t Since(const win::SystemTime& stamp, const win::SystemTime& now);

    win::SystemTime m_time;
    uint8_t m_taken = 0;
};
