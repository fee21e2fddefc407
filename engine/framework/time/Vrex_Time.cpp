/*
 * Holds the current time, the stop time and the display settings, and moves the user's settings to
 * and from the project file. The stop time is computed only when SetStopTime is called, from the
 * goto digits, the goto option and the current time at that moment, so later changes to them have
 * no effect until the next call. The display settings are clamped when set and feed each text made
 * through FormatWithDisplay.
 */
#include "engine/framework/time/Vrex_Time.h"

#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"

namespace {

constexpr int32_t kTenMilliseconds[TimeDigits::GROUPS] = {0, 0, 0, 0, 10, 0, 0, 0, 0};
// Position of the last of the nine groups in the project file, where groups are keyed by digit
// position: position n belongs to group n / 3.
constexpr int32_t kLastGroupPosition = 24;

} // namespace

Vrex_Time::Vrex_Time() {
    // A static local, so the table is checked once, when the first object is built, and before it
    // is used for formatting here.
    static const bool tableChecked = (CheckBaseTimeTable(g_baseTimeTable), true);
    (void)tableChecked;
    m_deltaDigits.Set(kTenMilliseconds);
    m_absDigits.Set(kTenMilliseconds);
    SetStopTime(RUN_GO);
    SetDisplaySettings(TIME_UNIT_US, 1, 3);
}

void Vrex_Time::SetStopTime(int32_t runType) {
    if (runType != RUN_TO_TIME) {
        m_stopTime = Time96::Saturation();
        return;
    }
    Time96 absolute;
    Time96 delta;
    // Digits with a group outside 0..999 count as a time of 0, so they cannot set an absolute stop
    // time, and as a delta they stop at the current time.
    if (m_absDigits.ToTime(absolute) != 0) {
        absolute = Time96{};
    }
    if (m_deltaDigits.ToTime(delta) != 0) {
        delta = Time96{};
    }
    // An absolute time that is not after the current time falls back to the delta. At 20 ms, with
    // an absolute time of 10 ms and a delta of 10 ms, the stop time is 30 ms.
    if (m_gotoOption == GOTO_ABSOLUTE_OPTION && absolute > m_currentTime) {
        m_stopTime = absolute;
    } else {
        m_stopTime = Time96::Add(m_currentTime, delta);
    }
}

void Vrex_Time::GetDisplaySettings(int32_t& unit, int32_t& minIntegerDigits, int32_t& decimals) const {
    unit = m_unit;
    minIntegerDigits = m_minIntegerDigits;
    decimals = m_decimals;
}

void Vrex_Time::SetDisplaySettings(int32_t unit, int32_t minIntegerDigits, int32_t decimals) {
    m_unit = unit < 0 ? 0 : unit > 2 ? 2 : unit;
    m_minIntegerDigits = minIntegerDigits <= 0 ? 1 : minIntegerDigits > 12 ? 12 : minIntegerDigits;
    m_decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
}

const char* Vrex_Time::FormatCurrentTime() {
    // The text lives in m_text, so the next call overwrites it.
    return FormatWithDisplay(m_currentTime, m_text);
}

const char* Vrex_Time::FormatWithDisplay(const Time96& time, TimeText& text) const {
    return FormatTime(text, time, m_unit, m_minIntegerDigits, m_decimals, false, false, nullptr);
}

void Vrex_Time::GetGotoDigits(TimeDigits& absolute, TimeDigits& delta) const {
    absolute = m_absDigits;
    delta = m_deltaDigits;
}

void Vrex_Time::SetGotoAbsTime(const Time96& time) {
    // On failure the digits have already been replaced by the lowest 27 digits of the time.
    if (m_absDigits.FromTime(time) != 0) {
        TheScreen().Warning("Unable to write the absolute time", "");
    }
}

const char* Vrex_Time::GetUnitName(int32_t unit) {
    static constexpr const char* kNames[] = {"US", "NS", "PS"};
    if (unit < TIME_UNIT_US || unit > TIME_UNIT_PS) {
        return "";
    }
    return kNames[unit];
}

void Vrex_Time::SaveSettings(Project_Section_Writer& writer) {
    writer.StartSection(project_file::TIME, 0);
    writer.WriteTimeDisplay(m_unit, m_minIntegerDigits, m_decimals, 0);
    writer.WriteU32(project_file::GOTO_OPTION, 0, static_cast<uint32_t>(m_gotoOption));
    for (int32_t n = kLastGroupPosition; n >= 0; n -= 3) {
        writer.WriteU32(project_file::GOTO_DELTA, n, static_cast<uint32_t>(m_deltaDigits.group[n / 3]));
        writer.WriteU32(project_file::GOTO_ABS, n, static_cast<uint32_t>(m_absDigits.group[n / 3]));
    }
    writer.EndSection(project_file::TIME, 0);
}

int32_t Vrex_Time::LoadSettings(Project_Section_Reader& reader) {
    // The digits are collected in copies and stored only at the section's end, so input that ends
    // early leaves the old ones in place. The goto option and the display settings take effect as
    // soon as they are read.
    TimeDigits delta = m_deltaDigits;
    TimeDigits absolute = m_absDigits;
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case CMD_SET_U32: {
            int32_t key = reader.GetIntArg(0);
            int32_t n = reader.GetIntArg(1);
            uint32_t value = reader.GetUnsignedArg(2);
            if (key == project_file::GOTO_OPTION) {
                if (value == GOTO_DELTA_OPTION || value == GOTO_ABSOLUTE_OPTION) {
                    m_gotoOption = static_cast<int32_t>(value);
                }
            } else if ((key == project_file::GOTO_DELTA || key == project_file::GOTO_ABS) && n >= 0 &&
                       n <= kLastGroupPosition && n % 3 == 0) {
                TimeDigits& digits = key == project_file::GOTO_DELTA ? delta : absolute;
                // The value is not checked here; ToTime refuses groups outside 0..999 when the
                // stop time is computed.
                digits.group[n / 3] = static_cast<int32_t>(value);
            }
            break;
        }
        case CMD_SET_TIME_DISPLAY:
            // SaveSettings writes 0 as the fourth value; a display command with another number
            // there is skipped.
            if (reader.GetIntArg(3) == 0) {
                SetDisplaySettings(reader.GetIntArg(0), reader.GetIntArg(1), reader.GetIntArg(2));
            }
            break;
        case CMD_END_OBJECT_SETTINGS:
            // The end of a different section does not finish the loading.
            if (reader.GetIntArg(0) == project_file::TIME) {
                m_deltaDigits = delta;
                m_absDigits = absolute;
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return 1;
}
