/*
 * Writes the pass log in two halves. LogPassTime prints a pass's name and the seconds since Start
 * without ending the line, and the next logging call or the destructor completes it with the
 * milliseconds in between. m_open says that a line still waits for its second half, and m_mark is
 * the instant from which that half is measured.
 */
#include "toolchain/link/PassTimer.h"

#include <string>

PassTimer::~PassTimer() {
    LogElapsed();
    if (m_log)
        std::fflush(m_log);
}

void PassTimer::Start() {
    m_start = Clock::now();
    m_mark = m_start;
    m_log = stdout;
    m_open = false;
}

double PassTimer::Elapsed(int32_t unit, const char*& unitText) {
    const Clock::time_point now = Clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - m_mark).count();
    m_mark = now;
    if (unit == 0) {
        unitText = "us";
        return us;
    }
    if (unit == 1) {
        unitText = "ms";
        return us / 1000.0;
    }
    unitText = "sec";
    return us / 1000000.0;
}

void PassTimer::LogPassTime(const char* name, const char* detail) {
    LogElapsed();
    if (!m_log)
        return;
    const std::string joined = std::string(name ? name : "") + (detail ? detail : "");
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::fprintf(m_log, "        ---->    %-40s", joined.c_str());
    std::fprintf(m_log, "%7.3f %s", seconds, "sec");
    // Set after the printing, so that writing the line is not counted in the time of the pass.
    m_mark = Clock::now();
    m_open = true;
}

void PassTimer::LogElapsed() {
    if (!m_open)
        return;
    const char* unit = "";
    const double ms = Elapsed(1, unit);
    if (m_log)
        std::fprintf(m_log, " %8.3f %s\n", ms, unit);
    m_open = false;
}

void PassTimer::LogLine(const char* text) {
    LogElapsed();
    if (m_log)
        std::fprintf(m_log, "%s\n", text);
}
