/*
 * Supplies calendar time, a millisecond tick and a fine counter. GetSystemTime and GetLocalTime
 * each take one millisecond reading, split it into whole seconds and a remainder, and differ only
 * in the C library conversion. The tick has a replaceable source of its own, while the performance
 * counter and Sleep follow real time whatever sources are set.
 */
#include "platform/win/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

namespace win {
namespace {

// A static inside the function is built on first use, so a source can be set even during static
// initialisation elsewhere.
ClockSource& Source() {
    static ClockSource source;
    return source;
}

int64_t NowMs() {
    if (Source()) {
        return Source()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SystemTime FromTm(const std::tm& t, int64_t ms) {
    SystemTime s{};
    s.year = static_cast<uint16_t>(t.tm_year + 1900);
    s.month = static_cast<uint16_t>(t.tm_mon + 1);
    s.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    s.day = static_cast<uint16_t>(t.tm_mday);
    s.hour = static_cast<uint16_t>(t.tm_hour);
    s.minute = static_cast<uint16_t>(t.tm_min);
    s.second = static_cast<uint16_t>(t.tm_sec);
    s.milliseconds = static_cast<uint16_t>(((ms % 1000) + 1000) % 1000);
    return s;
}

// Rounds down, not toward zero, so that times before 1970 stay consistent: -1 ms gives second -1,
// and FromTm makes the remainder 999.
std::time_t Seconds(int64_t ms) {
    return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

TickSource& Ticks() {
    static TickSource source;
    return source;
}

} // namespace

void SetTickSource(TickSource source) {
    Ticks() = std::move(source);
}

void SetClockSource(ClockSource source) {
    Source() = std::move(source);
}

SystemTime GetSystemTime() {
    int64_t ms = NowMs();
    std::time_t s = Seconds(ms);
    std::tm t{};
    gmtime_r(&s, &t);
    return FromTm(t, ms);
}

SystemTime GetLocalTime() {
    int64_t ms = NowMs();
    std::time_t s = Seconds(ms);
    std::tm t{};
    localtime_r(&s, &t);
    return FromTm(t, ms);
}

uint32_t GetTickCount() {
    if (Ticks()) {
        return Ticks()();
    }
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t QueryPerformanceCounter() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Must match the nanoseconds that QueryPerformanceCounter counts.
int64_t QueryPerformanceFrequency() {
    return 1000000000;
}

void Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace win
