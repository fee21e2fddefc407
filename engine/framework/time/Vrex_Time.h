#pragma once
// The object manager's time holder: the current simulation time, the stop time of a run to time with
// the digits the user entered for it, and how times are shown.

#include "engine/framework/time/Time96.h"
#include "engine/framework/time/TimeText.h"
#include "engine/scripting/Project_Section.h"

#include <cstdint>

class Vrex_Time {
public:
    static constexpr int32_t GOTO_DELTA_OPTION = 1;
    static constexpr int32_t GOTO_ABSOLUTE_OPTION = 2;

    Vrex_Time();
    virtual ~Vrex_Time() = default;

    // The TIME section of the project file.
    virtual void SaveSettings(Project_Section_Writer& writer);
    // 0 at the section's end; 1 when the input ends first.
    virtual int32_t LoadSettings(Project_Section_Reader& reader);

    // A run to time (13) computes the stop time from the goto digits; every other run type never stops.
    void SetStopTime(int32_t runType);
    const Time96& GetStopTime() const { return m_stopTime; }

    const Time96& GetCurrentTime() const { return m_currentTime; }
    // Word by word: the time was just stored that way, and the wider moves of a whole copy would stall
    // on those stores at every step of a burst.
    void SetCurrentTime(const Time96& time) {
        m_currentTime.high = time.high;
        m_currentTime.middle = time.middle;
        m_currentTime.low = time.low;
        m_currentTime.saturated = time.saturated;
    }
    // For a run of steps that each change only the low word of the time.
    void SetCurrentTimeLow(uint32_t low) { m_currentTime.low = low; }
    void ClearCurrentTime() { m_currentTime = Time96{}; }

    void GetDisplaySettings(int32_t& unit, int32_t& minIntegerDigits, int32_t& decimals) const;
    void SetDisplaySettings(int32_t unit, int32_t minIntegerDigits, int32_t decimals);
    const char* FormatCurrentTime();
    const char* FormatWithDisplay(const Time96& time, TimeText& text) const;

    void SetGotoDeltaDigits(const TimeDigits& digits) { m_deltaDigits = digits; }
    void SetGotoAbsDigits(const TimeDigits& digits) { m_absDigits = digits; }
    void GetGotoDigits(TimeDigits& absolute, TimeDigits& delta) const;
    bool IsGotoAbsolute() const { return m_gotoOption == GOTO_ABSOLUTE_OPTION; }
    void SelectGotoDelta() { m_gotoOption = GOTO_DELTA_OPTION; }
    void SelectGotoAbsolute() { m_gotoOption = GOTO_ABSOLUTE_OPTION; }
    int32_t GetGotoOption() const { return m_gotoOption; }
    void SetGotoAbsTime(const Time96& time);

    // The unit's script name: "US", "NS" or "PS"; empty for an unknown unit.
    static const char* GetUnitName(int32_t unit);

private:
    TimeText m_text;
    Time96 m_stopTime;
    Time96 m_currentTime;
    TimeDigits m_deltaDigits;
    TimeDigits m_absDigits;
    int32_t m_gotoOption = GOTO_DELTA_OPTION;
    int32_t m_minIntegerDigits = 1;
    int32_t m_decimals = 3;
    int32_t m_unit = TIME_UNIT_US;
};
