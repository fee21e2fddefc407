#pragma once
// The pass log: one line per pass, with the seconds since the start and, once the next pass begins or
// the log is closed, the milliseconds this pass took.

#include <chrono>
#include <cstdint>
#include <cstdio>

class PassTimer {
public:
    PassTimer() = default;
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;
    // Closes an open line; a stream of the caller's stays open.
    ~PassTimer();

    // Takes the start time; the log goes to standard output.
    void Start();
    // Closes an open line, then opens one for this pass.
    void LogPassTime(const char* name, const char* detail);
    // Closes an open line with the milliseconds since it was opened.
    void LogElapsed();
    // A line of its own, after closing an open one.
    void LogLine(const char* text);

    void SetStream(FILE* stream) { m_log = stream; }
    bool IsLineOpen() const { return m_open; }

    // The time since the last mark in microseconds (0), milliseconds (1) or seconds (other), with its
    // unit text; the mark moves to now.
    double Elapsed(int32_t unit, const char*& unitText);

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point m_start = Clock::now();
    Clock::time_point m_mark = m_start;
    FILE* m_log = stdout;
    bool m_open = false;
};
