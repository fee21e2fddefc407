/*
 * Exercises the run-to-time digits, the stop time made from them, the display format and the saved
 * section of Vrex_Time. Times are exact femtosecond counts in Time96, so results are compared
 * without tolerance. Saving goes to a writer that records each call as a text line, and loading
 * takes commands from a scripted reader. The round-trip test joins the two by turning recorded
 * lines back into commands.
 */
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/time/Vrex_Time.h"

#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakes::Command;
using fakes::Script_Reader;
namespace pf = project_file;

// A millisecond is 10^12 fs, too large for one 32-bit factor, so it is multiplied in as 10^9 and
// then 10^3. Ms(10) is 10^13.
Time96 Ms(uint32_t milliseconds) {
    Time96 t{0, 0, milliseconds, 0};
    Time96::MulU32(t, 1000000000);
    Time96::MulU32(t, 1000);
    return t;
}

// Groups come lowest first, and group k counts units of 1000^k fs, so group 4 is milliseconds.
// Groups left out stay 0; no more than TimeDigits::GROUPS values may be given.
TimeDigits Digits(std::initializer_list<int32_t> groups) {
    TimeDigits d;
    int32_t k = 0;
    for (int32_t g : groups) {
        d.group[k++] = g;
    }
    return d;
}

TEST(Vrex_Time, StartsWithTenMillisecondsDeltaAndMicrosecondDisplay) {
    Vrex_Time time;
    // A saturated stop time means that no time limit is set.
    EXPECT_TRUE(time.GetStopTime().IsSaturation());
    EXPECT_EQ(time.GetCurrentTime(), Time96{});
    EXPECT_FALSE(time.IsGotoAbsolute());
    TimeDigits absolute;
    TimeDigits delta;
    time.GetGotoDigits(absolute, delta);
    Time96 t;
    ASSERT_EQ(delta.ToTime(t), 0);
    EXPECT_EQ(t, Ms(10));
    ASSERT_EQ(absolute.ToTime(t), 0);
    EXPECT_EQ(t, Ms(10));
    int32_t unit = -1, digits = -1, decimals = -1;
    time.GetDisplaySettings(unit, digits, decimals);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(digits, 1);
    EXPECT_EQ(decimals, 3);
}

TEST(Vrex_Time, RunToTimeStopTimeFromDeltaOrAbsoluteDigits) {
    struct Case {
        bool absoluteOption;
        TimeDigits absolute;
        TimeDigits delta;
        uint32_t currentMs;
        Time96 expected;
    };
    const TimeDigits ms20 = Digits({0, 0, 0, 0, 20});
    const TimeDigits ms5 = Digits({0, 0, 0, 0, 5});
    // A group holds three decimal digits, so 1000 does not fit and the conversion fails.
    const TimeDigits bad = Digits({0, 0, 0, 0, 1000});
    // At 7 ms a delta of 5 gives 12, while the absolute choice gives 20. At exactly 20 ms the
    // absolute time no longer counts as ahead, so the delta applies and gives 25.
    const Case cases[] = {
        {false, ms20, ms5, 7, Ms(12)},
        {true, ms20, ms5, 7, Ms(20)},
        // An absolute time that is not in the future runs for the delta instead.
        {true, ms20, ms5, 20, Ms(25)},
        {true, ms20, ms5, 30, Ms(35)},
        // Digits that do not convert count as 0.
        {true, bad, ms5, 7, Ms(12)},
        {false, ms20, bad, 7, Ms(7)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Adds the case index to a failure message, since the cases have no names.
        SCOPED_TRACE(i);
        Vrex_Time time;
        time.SetGotoAbsDigits(cases[i].absolute);
        time.SetGotoDeltaDigits(cases[i].delta);
        if (cases[i].absoluteOption) {
            time.SelectGotoAbsolute();
        }
        // The current time has to be set first, because the stop time is worked out from it at the
        // moment of the call.
        time.SetCurrentTime(Ms(cases[i].currentMs));
        time.SetStopTime(RUN_TO_TIME);
        EXPECT_EQ(time.GetStopTime(), cases[i].expected);
        // A plain run has to drop the limit that the previous call left behind.
        time.SetStopTime(RUN_GO);
        EXPECT_TRUE(time.GetStopTime().IsSaturation());
    }
}

TEST(Vrex_Time, DisplaySettingsAreClampedAndUsedForTheCurrentTime) {
    struct Case {
        int32_t unit, digits, decimals;
        int32_t outUnit, outDigits, outDecimals;
    };
    // The limits are 0 to 2 for the unit, 1 to 12 for the digits and 0 to 6 for the decimals. Each
    // value is clamped on its own, so {3, 13, 7} becomes {2, 12, 6}.
    const Case cases[] = {
        {1, 4, 2, 1, 4, 2},
        {-1, 0, -1, 0, 1, 0},
        {3, 13, 7, 2, 12, 6},
        {2, 12, 6, 2, 12, 6},
    };
    for (const Case& c : cases) {
        Vrex_Time time;
        time.SetDisplaySettings(c.unit, c.digits, c.decimals);
        int32_t unit, digits, decimals;
        time.GetDisplaySettings(unit, digits, decimals);
        EXPECT_EQ(unit, c.outUnit);
        EXPECT_EQ(digits, c.outDigits);
        EXPECT_EQ(decimals, c.outDecimals);
    }
    Vrex_Time time;
    // 1,234,567,891 fs are 1.234567891 us, which the default three decimals round to 1.235.
    time.SetCurrentTime(Time96{0, 0, 1234567891, 0});
    EXPECT_STREQ(time.FormatCurrentTime(), "1.235 uS");
    time.SetDisplaySettings(TIME_UNIT_NS, 1, 1);
    TimeText text;
    EXPECT_STREQ(time.FormatWithDisplay(Time96{0, 0, 1500000, 0}, text), "1.5 nS");
    // Clearing resets the time but keeps the display settings, so zero is shown in nanoseconds
    // with one decimal.
    time.ClearCurrentTime();
    EXPECT_STREQ(time.FormatCurrentTime(), "0.0 nS");
}

TEST(Vrex_Time, AbsoluteTimeBeyondTheDigitsWarns) {
    Vrex_Time time;
    time.SetGotoAbsTime(Ms(3));
    TimeDigits absolute, delta;
    time.GetGotoDigits(absolute, delta);
    EXPECT_EQ(absolute.group[4], 3);

    // The warning count belongs to the shared screen and may already be above zero, so only its
    // increase is checked.
    int32_t warnings = TheScreen().m_warnings;
    // Nine groups of three digits stay below 10^27, less than a 96-bit count can reach, so the
    // saturated time cannot be written as digits.
    std::string out = fakes::CaptureScreen([&] { time.SetGotoAbsTime(Time96::Saturation()); });
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_NE(out.find("Unable to write the absolute time"), std::string::npos);
}

TEST(Vrex_Time, UnitNames) {
    EXPECT_STREQ(Vrex_Time::GetUnitName(0), "US");
    EXPECT_STREQ(Vrex_Time::GetUnitName(1), "NS");
    EXPECT_STREQ(Vrex_Time::GetUnitName(2), "PS");
    // A unit outside the table yields an empty string, not a null pointer.
    EXPECT_STREQ(Vrex_Time::GetUnitName(3), "");
}

TEST(Vrex_Time, SavesItsSectionInOrder) {
    Vrex_Time time;
    time.SetDisplaySettings(TIME_UNIT_PS, 2, 4);
    time.SelectGotoAbsolute();
    time.SetGotoDeltaDigits(Digits({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    time.SetGotoAbsDigits(Digits({11, 12, 13, 14, 15, 16, 17, 18, 19}));
    fakes::Recording_Writer writer;
    time.SaveSettings(writer);
    // The display settings and the option come first, then the groups from highest to lowest, with
    // delta (700) before absolute (701) in each pair. The middle number is the group's decimal
    // position, three times its index: delta group 8 holds 9 and is saved as "u32 700 24 9".
    const fakes::Log expected = {
        "start 8 0",     "time 2 2 4 0", "u32 702 0 2",   "u32 700 24 9", "u32 701 24 19", "u32 700 21 8",
        "u32 701 21 18", "u32 700 18 7", "u32 701 18 17", "u32 700 15 6", "u32 701 15 16", "u32 700 12 5",
        "u32 701 12 15", "u32 700 9 4",  "u32 701 9 14",  "u32 700 6 3",  "u32 701 6 13",  "u32 700 3 2",
        "u32 701 3 12",  "u32 700 0 1",  "u32 701 0 11",  "end 8 0",
    };
    // Compares whole lists, so a change of order fails as well as a change of value.
    EXPECT_EQ(writer.lines, expected);
}

TEST(Vrex_Time, LoadsItsSectionSkippingWhatItDoesNotKnow) {
    // A position counts only if it is a multiple of 3 from 0 to 24; position 12 is group 4. The
    // unknown option 3 leaves the earlier choice of absolute in force.
    Script_Reader reader({
        {CMD_SET_U32, {pf::GOTO_OPTION, 0, 2}, ""},
        {CMD_SET_U32, {pf::GOTO_DELTA, 24, 7}, ""},
        {CMD_SET_U32, {pf::GOTO_ABS, 0, 5}, ""},
        {CMD_SET_U32, {pf::GOTO_ABS, 12, 1234}, ""}, // values are not range-checked
        {CMD_SET_U32, {pf::GOTO_DELTA, 25, 9}, ""},  // not a group position
        {CMD_SET_U32, {pf::GOTO_DELTA, 27, 9}, ""},
        {CMD_SET_U32, {pf::GOTO_DELTA, -3, 9}, ""},
        {CMD_SET_U32, {pf::GOTO_OPTION, 0, 3}, ""},
        {CMD_SET_TIME_DISPLAY, {1, 4, 5, 0}, ""},
        {CMD_SET_TIME_DISPLAY, {2, 1, 1, 1}, ""}, // flag set: not applied
        {CMD_SET_STRING, {pf::SEARCH_LIST, 0}, "x"},
        {CMD_END_OBJECT_SETTINGS, {pf::MCU, 0}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::TIME, 0}, ""},
        {CMD_SET_U32, {pf::GOTO_OPTION, 0, 1}, ""}, // beyond the section
    });
    Vrex_Time time;
    EXPECT_EQ(time.LoadSettings(reader), 0);
    // Loading passes over the end of another object's section and stops at the end of its own, so
    // the command after that is still unread.
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_TRUE(time.IsGotoAbsolute());
    TimeDigits absolute, delta;
    time.GetGotoDigits(absolute, delta);
    // Group 4 keeps its default of 10 because no accepted command names it; only group 8 is
    // replaced, through position 24.
    const int32_t expectedDelta[] = {0, 0, 0, 0, 10, 0, 0, 0, 7};
    const int32_t expectedAbs[] = {5, 0, 0, 0, 1234, 0, 0, 0, 0};
    for (int32_t k = 0; k < TimeDigits::GROUPS; ++k) {
        EXPECT_EQ(delta.group[k], expectedDelta[k]) << k;
        EXPECT_EQ(absolute.group[k], expectedAbs[k]) << k;
    }
    int32_t unit, digits, decimals;
    time.GetDisplaySettings(unit, digits, decimals);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(digits, 4);
    EXPECT_EQ(decimals, 5);
}

TEST(Vrex_Time, InputThatEndsEarlyKeepsTheOldDigits) {
    Script_Reader reader({
        {CMD_SET_U32, {pf::GOTO_OPTION, 0, 2}, ""},
        {CMD_SET_U32, {pf::GOTO_DELTA, 24, 7}, ""},
        {CMD_SET_TIME_DISPLAY, {2, 3, 1, 0}, ""},
    });
    Vrex_Time time;
    // Without the end command the load reports 1. Digits are taken over only at the end of the
    // section, so the 7 for group 8 is lost and the default 10 ms remains.
    EXPECT_EQ(time.LoadSettings(reader), 1);
    TimeDigits absolute, delta;
    time.GetGotoDigits(absolute, delta);
    EXPECT_EQ(delta.group[8], 0);
    EXPECT_EQ(delta.group[4], 10);
    // What was applied at once stays applied.
    EXPECT_TRUE(time.IsGotoAbsolute());
    int32_t unit, digits, decimals;
    time.GetDisplaySettings(unit, digits, decimals);
    EXPECT_EQ(unit, 2);
}

TEST(Vrex_Time, SaveThenLoadRestoresEverySetting) {
    Vrex_Time saved;
    saved.SetDisplaySettings(TIME_UNIT_NS, 5, 2);
    saved.SelectGotoAbsolute();
    saved.SetGotoDeltaDigits(Digits({0, 0, 0, 1, 2, 3, 4, 5, 6}));
    saved.SetGotoAbsDigits(Digits({9, 8, 7, 6, 5, 4, 3, 2, 1}));
    fakes::Recording_Writer writer;
    saved.SaveSettings(writer);

    // Turn the written lines back into parsed commands.
    std::vector<Command> commands;
    // Each line is a word followed by two to four numbers; numbers that are absent stay 0.
    for (const std::string& line : writer.lines) {
        char word[16];
        int64_t a = 0, b = 0, c = 0, d = 0;
        int n = std::sscanf(line.c_str(), "%15s %ld %ld %ld %ld", word, &a, &b, &c, &d);
        ASSERT_GE(n, 3);
        std::string w = word;
        // The loader is given what follows the start of the section, as in the tests above, so the
        // start line makes no command.
        if (w == "start") {
            continue;
        }
        // With start skipped, the words left are end, u32 and time, so the last branch stands for
        // time.
        int32_t id = w == "end" ? CMD_END_OBJECT_SETTINGS : w == "u32" ? CMD_SET_U32 : CMD_SET_TIME_DISPLAY;
        commands.push_back({id, {a, b, c, d}, ""});
    }
    Script_Reader reader(commands);
    Vrex_Time loaded;
    ASSERT_EQ(loaded.LoadSettings(reader), 0);
    // Saving the loaded object again compares every saved setting at once, without a getter for
    // each.
    fakes::Recording_Writer again;
    loaded.SaveSettings(again);
    EXPECT_EQ(again.lines, writer.lines);
}

} // namespace
