/*
 * Builds at compile time a table of 96 field descriptors, six for each of 16 timers, and pairs it
 * with a text template that has one '%' placeholder pair per descriptor. The window gets both
 * through vtp_GetWindowFormat and matches them by position, so a change to the columns or their
 * order must be made in MakeTimerFields and in kTemplate together. The tables are static and
 * shared by every instance of the view.
 */
#include "engine/framework/views/Timers_Partner.h"

#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"

namespace {

// Each timer's row: state, start, stop, this and last tick count, last time; the timer number travels as
// the request's address word.
constexpr int32_t kColumns = 6;
constexpr int32_t kTimers = Timers_Partner::FIELD_COUNT / kColumns;
// 96 / 6 gives 16 timers. Integer division would silently drop a remainder, so this stops a field
// count that isn't a whole number of rows.
static_assert(kTimers * kColumns == Timers_Partner::FIELD_COUNT);

constexpr Universal_Access_Data TimerField(uint32_t type, int32_t setting, uint32_t kind, int32_t timer,
                                           uint8_t readOnly) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = kind;
    d.argument = static_cast<uint32_t>(timer);
    d.readOnly = readOnly;
    return d;
}

constexpr Universal_Access_Data StateField(int32_t timer) {
    // In the order of the timer states (off, armed, started, complete, stopped).
    Universal_Access_Data d =
        TimerField(uad_type::STRING4, setting_id::TIMER_STATE, uad_kind::BITS4, timer, 0);
    // These texts are padded to eight characters, the width of the %000000% placeholder in the
    // state column. The sixth, blank text has no key, which is why texts and keys are filled by
    // separate loops.
    const char* const texts[] = {"Off     ", "Armed   ", "Started ", "Complete", "Stopped ", "        "};
    const char keys[] = {'O', 'A', 'S', 'C', 'P'};
    for (size_t i = 0; i < std::size(texts); ++i) {
        d.texts[i] = texts[i];
    }
    for (size_t i = 0; i < std::size(keys); ++i) {
        d.keys[i] = keys[i];
    }
    return d;
}

// Fields lie row by row, so timer 2's start address is at 2 * 6 + 1 = 13. State, start and stop
// can be written; the two tick counts and the elapsed time are read-only.
constexpr std::array<Universal_Access_Data, Timers_Partner::FIELD_COUNT> MakeTimerFields() {
    std::array<Universal_Access_Data, Timers_Partner::FIELD_COUNT> fields{};
    for (int32_t timer = 0; timer < kTimers; ++timer) {
        Universal_Access_Data* row = &fields[static_cast<size_t>(timer * kColumns)];
        row[0] = StateField(timer);
        row[1] = TimerField(uad_type::U32, setting_id::TIMER_START, uad_kind::V32, timer, 0);
        row[2] = TimerField(uad_type::U32, setting_id::TIMER_STOP, uad_kind::V32, timer, 0);
        row[3] = TimerField(uad_type::U32, setting_id::TIMER_TICKS, uad_kind::V32, timer, 1);
        row[4] = TimerField(uad_type::U32, setting_id::TIMER_LAST_TICKS, uad_kind::V32, timer, 1);
        // Microseconds without the unit: the column heading names it.
        row[5] = TimerField(uad_type::TIME_TEXT, setting_id::TIMER_ELAPSED, uad_kind::NONE, timer, 1);
    }
    return fields;
}

constexpr std::array<Universal_Access_Data, Timers_Partner::FIELD_COUNT> kFields = MakeTimerFields();
// Points into kFields, which therefore has to be defined first and have static storage.
constexpr std::array<Universal_Access_Data*, Timers_Partner::FIELD_COUNT> kFieldPointers =
    MakeFieldPointers(kFields);

} // namespace

const char* const Timers_Partner::kTemplate =
    "               Start     Stop      This      Last      Last Time\r\n"
    "ID   State    Address   Address    Ticks     Ticks    micro-seconds\r\n"
    "0   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "1   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "2   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "3   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "4   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "5   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "6   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "7   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "8   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "9   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "A   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "B   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "C   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "D   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "E   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"
    "F   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n";

// Lends out pointers to the static tables, so the caller has nothing to free. The selection
// argument is ignored, since the view has a single format.
int32_t Timers_Partner::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                            const char*& text, int32_t& flags, uint32_t) {
    fields = kFieldPointers.data();
    count = FIELD_COUNT;
    text = kTemplate;
    flags = 0;
    return 0;
}
