// The timer and hardware windows rendered and edited over a target that answers their ids.

#include "engine/framework/run/Hardware_Partner.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/views/Timers_Partner.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Top_Access_Data.h"

#include "Field_Target.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using field_target::Field_Target;

// Returns row number row, counted from 0, without its line end: row 1 of "a\r\nb\r\n" is "b". A
// row past the end gives an empty string, and a last row with no line end is returned whole.
std::string Line(const std::string& text, int32_t row) {
    size_t start = 0;
    for (int32_t i = 0; i < row; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) {
            return "";
        }
        ++start;
    }
    const size_t end = text.find("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each test builds a window over a partner's fields, drives it with keys, and then checks both the
// rendered text and the target's own state.
class FieldWindows : public testing::Test {
protected:
    // Asks the partner for its format and builds a window for slot 0 from it. The locals start
    // null, 0 or -1, so a partner that leaves count or fields unset fails the checks.
    std::unique_ptr<Reg_Win_Data> Window(Top_Partner& partner, int32_t expectedCount) {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t flags = -1;
        EXPECT_EQ(partner.vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
        EXPECT_EQ(count, expectedCount);
        EXPECT_NE(fields, nullptr);
        return std::make_unique<Reg_Win_Data>(manager, 0, fields, count, text, 0);
    }
    // Fetches a new copy from the target on each call, so it shows what was really stored and not
    // what the window displays.
    Run_Timer Timer(int32_t index) {
        Run_Timer timer;
        timer.index = index;
        EXPECT_EQ(target.vtt_GetTimer(timer), 0);
        return timer;
    }
    // Sends one command per character. The cast keeps characters above 127 from turning into
    // negative commands.
    void Type(Reg_Win_Data& window, const char* keys) {
        for (const char* k = keys; *k; ++k) {
            window.vrwd_DoCommand(static_cast<unsigned char>(*k));
        }
    }

    // Declared before target, whose initialiser adds the Field_Target to this manager; members are
    // initialised in declaration order.
    Top_Obj_Mgr manager;
    Field_Target& target = field_target::AddFieldTarget(manager);
};

TEST_F(FieldWindows, TimersShowEachTimersRow) {
    // Only timers 3 and 15 are set. The others keep their defaults, seen below as start 00001000
    // and stop 00002000.
    Run_Timer done;
    done.index = 3;
    done.state = TIMER_COMPLETE;
    done.startAddress = 0x2468;
    done.stopAddress = 0x1357A;
    done.lastTicks = 300;
    done.elapsed = Time96::FromMicroseconds(12.5);
    ASSERT_EQ(target.vtt_SetTimer(done), 0);
    Run_Timer armed;
    armed.index = 15;
    armed.state = TIMER_ARMED;
    ASSERT_EQ(target.vtt_SetTimer(armed), 0);

    Timers_Partner& partner = *target.GetTimersPartner();
    auto window = Window(partner, Timers_Partner::FIELD_COUNT);
    const std::string text = window->vrwd_Render();
    EXPECT_EQ(Line(text, 0), "               Start     Stop      This      Last      Last Time");
    EXPECT_EQ(Line(text, 2), "0   Off       00001000  00002000  FFFFFFFF     -       0.000")
        << "the last count is blank until the timer completes";
    // 300 ticks appear as hex 12C, and the 12.5 microseconds as 12.500.
    EXPECT_EQ(Line(text, 5), "3   Complete  00002468  0001357A  0000012C  0000012C   12.500");
    EXPECT_EQ(Line(text, 17), "F   Armed     00001000  00002000  FFFFFFFF     -       0.000");

    // The fields of a row ask for their own timer.
    for (int32_t i = 0; i < Timers_Partner::FIELD_COUNT; ++i) {
        // A row has six fields, so field 20 asks for timer 20 / 6 = 3 and sits on row 5.
        EXPECT_EQ(window->GetField(i).argument, static_cast<uint32_t>(i / 6)) << i;
        EXPECT_EQ(window->GetField(i).GetRow(), 2 + i / 6) << i;
    }
}

TEST_F(FieldWindows, TimerStatesAndAddressesAreEdited) {
    Timers_Partner& partner = *target.GetTimersPartner();
    auto window = Window(partner, Timers_Partner::FIELD_COUNT);
    window->vrwd_Render();

    // Field numbers run on from row to row: timer 1 owns fields 6 to 11, with its state first.
    window->SetSelection(6, 0); // timer 1's state
    Type(*window, "A");
    EXPECT_EQ(Timer(1).state, TIMER_ARMED);
    // Compares the first 12 characters only, up to the start address, so the later columns do not
    // matter here.
    EXPECT_EQ(Line(window->GetText(), 3).substr(0, 12), "1   Armed   ");

    window->SetSelection(7, 0); // timer 1's start address
    // Eight hex digits fill the field, and the value is stored without an Enter. Lower case is
    // accepted and shown as upper case.
    Type(*window, "abcd1234");
    EXPECT_EQ(Timer(1).startAddress, 0xABCD1234u);
    // The neighbouring field and the neighbouring timer must keep their defaults, 8192 and 4096,
    // or the edit went to the wrong place.
    EXPECT_EQ(Timer(1).stopAddress, 8192u);
    EXPECT_EQ(Timer(0).startAddress, 4096u) << "only that timer";
    EXPECT_NE(Line(window->GetText(), 3).find("ABCD1234"), std::string::npos);

    window->SetSelection(9, 0); // tick counts are the target's
    Type(*window, "5");
    // The key must have no effect, so the count keeps its initial -1.
    EXPECT_EQ(Timer(1).lastTicks, -1);
}

// Replaces the whole cell map. Field_Target answers a cell in its 32-bit, 8-bit and bit 0 views at
// once, so one number serves whichever view a field reads: 'B' as a letter, 1 as a switch.
void HardwareCells(Field_Target& target) {
    target.cells = {
        {setting_id::BDM_PORT_NAME, 0},      {setting_id::BDM_PORT_ERRORS, 3},
        {setting_id::HW_GO_MODE, 1},         {setting_id::BDM_OWN_BOARD, 1},
        {setting_id::BDM_REVISION_MAJOR, 2}, {setting_id::BDM_REVISION_MINOR, 7},
        {setting_id::BDM_BUILD_LETTER, 'B'}, {setting_id::BDM_BYPASS_AVAILABLE, 1},
        {setting_id::BDM_BYPASS_READ, 0},    {setting_id::BDM_BYPASS_WRITE, 1},
        {setting_id::BDM_JUMPER0, 1},        {setting_id::BDM_JUMPER1, 0},
        {setting_id::BDM_PLD_BIT, 1},        {setting_id::BDM_BUS_SIZE, 1},
        {setting_id::BDM_WAIT_STATES, 5},    {setting_id::BDM_CLOCK, 0x1000000},
        {setting_id::BDM_SEND_DELAY, 0x20},
    };
    // The port name is the one cell here that also has a text.
    target.texts[setting_id::BDM_PORT_NAME] = "Parallel Port 1";
}

TEST_F(FieldWindows, HardwareShowsTheBoardSettingsInTemplateOrder) {
    HardwareCells(target);
    Hardware_Partner partner(manager, 0, 98);
    auto window = Window(partner, Hardware_Partner::FIELD_COUNT);
    // The whole text is compared, including trailing blanks and line ends, so a field that moves
    // or changes width fails. The cells are shown decoded: a bus size of 1 reads as 16 Bit, and a
    // delay of 0x20 as 00000020.
    EXPECT_EQ(std::string(window->vrwd_Render()), "Using Parallel Port 1\r\n"
                                                  "BDM Port Errors: 3\r\n"
                                                  "Go Mode is On \r\n"
                                                  "Is Orvanta Hardware?     Yes\r\n"
                                                  "Hardware Revison  2.7 Build B\r\n"
                                                  "Bypass Mode is Available    \r\n"
                                                  "Bypass Mode Read is Disabled\r\n"
                                                  "Bypass Mode Write is Enabled \r\n"
                                                  "Jumper0 is In \r\n"
                                                  "Jumper1 is Out\r\n"
                                                  "PLD Register Bit:         1\r\n"
                                                  "Data Bus Size:            16 Bit\r\n"
                                                  "Data Bus Wait States      5\r\n"
                                                  "Clock Cycles Per Second (Hex) 01000000\r\n"
                                                  "Bdm Send Delay:  00000020\r\n");

    // A foreign board: the board's own values are not available.
    for (int32_t id : {setting_id::BDM_REVISION_MAJOR, setting_id::BDM_REVISION_MINOR,
                       setting_id::BDM_BUILD_LETTER, setting_id::BDM_BYPASS_AVAILABLE}) {
        // Presence in the map is what counts, not the 1. The target then answers with valid = 0
        // but still returns 0, and the window shows dashes instead of a value.
        target.unavailable[id] = 1;
    }
    // The same window is rendered again, so the dashes must replace the values it showed before.
    const std::string text = window->vrwd_Render();
    EXPECT_EQ(Line(text, 4), "Hardware Revison  -.- Build -");
    EXPECT_EQ(Line(text, 5), "Bypass Mode is       -      ");
}

TEST_F(FieldWindows, HardwareSettingsAreWrittenByKey) {
    HardwareCells(target);
    Hardware_Partner partner(manager, 0, 98);
    auto window = Window(partner, Hardware_Partner::FIELD_COUNT);
    window->vrwd_Render();
    // One edit: the field to select, the keys to type, and the cell value expected afterwards. For
    // the read-only fields, after is the value HardwareCells put there.
    struct Case {
        int32_t field;
        const char* keys;
        int32_t id;
        uint32_t after;
    };
    // The keys are in the field's own terms, not the cell's: "8" picks the 8-bit bus, stored as 0,
    // and "c" is a hex digit, stored as 12.
    const Case cases[] = {
        {2, "0", setting_id::HW_GO_MODE, 0},
        {8, "E", setting_id::BDM_BYPASS_READ, 1},
        {13, "8", setting_id::BDM_BUS_SIZE, 0},
        {12, "0", setting_id::BDM_PLD_BIT, 0},
        {14, "c", setting_id::BDM_WAIT_STATES, 12},
        {16, "00000100\r", setting_id::BDM_SEND_DELAY, 0x100}, // the last field: Enter commits
        {3, "N", setting_id::BDM_OWN_BOARD, 1},                // read only
        {1, "9", setting_id::BDM_PORT_ERRORS, 3},
    };
    for (const Case& c : cases) {
        // Selecting with position 0 starts the typing at the field's first character, wherever the
        // previous case left off.
        window->SetSelection(c.field, 0);
        Type(*window, c.keys);
        // The cases share one target, so a stray write can also spoil a later case; the field
        // number tells which one failed.
        EXPECT_EQ(target.cells[c.id], c.after) << "field " << c.field;
    }
    // Rendered after all the edits, to see that the stored values also come back as text, such as
    // 12 wait states as C.
    const std::string text = window->vrwd_Render();
    EXPECT_EQ(Line(text, 2), "Go Mode is Off");
    EXPECT_EQ(Line(text, 6), "Bypass Mode Read is Enabled ");
    EXPECT_EQ(Line(text, 12), "Data Bus Wait States      C");
}

} // namespace
