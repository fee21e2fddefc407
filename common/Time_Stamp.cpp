/*
 * Measures short waits by keeping one wall-clock reading and subtracting it from a fresh one.
 * Taking a stamp or asking for the elapsed time restarts the measurement, while the expiry test
 * leaves the stamp alone and so can be polled against one fixed start.
 */
#include "common/Time_Stamp.h"

Time_Stamp::Time_Stamp() : m_time{} {}

int32_t Time_Stamp::now() {
    m_time = win::GetLocalTime();
    m_taken = 1;
    return 0;
}

uint32_t Time_Stamp::Since(const win::SystemTime& stamp, const win::SystemTime& now) {
    // Within one minute, or across exactly one minute boundary: the callers' waits are far shorter.
    bool sameMinute = now.year == stamp.year && now.month == stamp.month && now.day == stamp.day &&
                      now.hour == stamp.hour && now.minute == stamp.minute;
    int64_t base = sameMinute ? 0 : 60000;
    // From 59.900 s to 0.100 s of the next minute: 60000 - 59000 - 800 = 200 ms, returned as
    // 200000.
    int64_t milliseconds = base + (static_cast<int64_t>(now.second) - stamp.second) * 1000 +
                           (static_cast<int64_t>(now.milliseconds) - stamp.milliseconds);
    return static_cast<uint32_t>(milliseconds * 1000);
}

int32_t Time_Stamp::elapsed(uint32_t& microseconds) {
    win::SystemTime current = win::GetLocalTime();
    int32_t result = m_taken ? 0 : 1;
    microseconds = m_taken ? Since(m_time, current) : 0;
    m_time = current;
    m_taken = 1;
    return result;
}

bool Time_Stamp::expired(uint32_t limit) const {
    if (!m_taken)
        return true;
    return Since(m_time, win::GetLocalTime()) > limit;
}
