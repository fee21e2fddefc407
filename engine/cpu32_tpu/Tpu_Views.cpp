/*
 * Describes the TPU simulator's display views as data: each format function hands back an array of
 * field pointers, its count and a text template. The template's placeholders and the fields are
 * matched by position alone, so a row and its placeholder have to be added, moved or removed
 * together. The tables are compile-time constants, except that parameter RAM is refilled at each
 * request and a channel's table is copied from a constant one at first use. A view holds one
 * format function and forwards each request to it with the selection, which only the channel
 * format reads. The channel view's title goes through the same index rule as its table, so the two
 * name the same channel.
 */
#include "engine/cpu32_tpu/Tpu_Views.h"

#include "common/Setting_Id.h"
#include "engine/cpu32_tpu/Top_Tpu_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Vector.h"

#include <array>
#include <cstddef>
#include <cstdio>

// Runs the format function given at construction and copies its result into the caller's
// references. The local struct ends with the call, so the arrays and text it points to must be
// static, as they are for each format function here.
int32_t Tpu_View::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                      const char*& text, int32_t& flags, uint32_t selection) {
    const Tpu_View_Format f = m_format(selection);
    fields = f.fields;
    count = f.count;
    text = f.text;
    flags = f.flags;
    return 0;
}

namespace {

namespace t = uad_type;
namespace k = uad_kind;

// The value kind is fixed at V16, so this suits fields cut from a 16-bit register. The shift is
// the field's lowest bit and the type gives the width: U4 with shift 12 covers bits 15 to 12.
constexpr Universal_Access_Data Field(uint32_t type, int32_t setting, uint32_t shift) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = k::V16;
    d.bitShift = shift;
    return d;
}

// clang-format off
constexpr const char* kHostTemplate =
    "       F  E  D  C  B  A  9  8  7  6  5  4  3  2  1  0\r\n"
    "CFSR:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%,%%,%%,%%\r\n"
    "CPR:  %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "HSRR: %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "HSQR: %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "CISR:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%\r\n"
    "CIER:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%\r\n";
// clang-format on

constexpr size_t HOST_FIELDS = 108;

// Emits the rows in the template's reading order, each line's single fields first and its whole
// registers after them. The count is 4 * 4 + 4 = 20 for CFSR, 3 * (16 + 2) = 54 for the register
// pairs and 2 * 17 = 34 for CISR and CIER, together 108.
constexpr std::array<Universal_Access_Data, HOST_FIELDS> MakeHostRows() {
    std::array<Universal_Access_Data, HOST_FIELDS> rows{};
    size_t i = 0;
    for (int32_t reg = 0; reg < 4; ++reg) {
        // The shift is unsigned, so a test for shift >= 0 would never end the loop; it leaves
        // after the row for shift 0 instead. The pair loop below does the same.
        for (uint32_t shift = 12;; shift -= 4) {
            rows[i++] = Field(t::U4, tpu_setting::CFSR0 + reg, shift);
            if (shift == 0) {
                break;
            }
        }
    }
    // Adding the loop counter to CFSR0 needs the four CFSR setting ids to be consecutive.
    for (int32_t reg = 0; reg < 4; ++reg) {
        rows[i++] = Field(t::U16, tpu_setting::CFSR0 + reg, 0);
    }
    // Each pair is two registers with consecutive setting ids and eight 2-bit fields in each. The
    // shifts run from 14 down to 0, which puts the highest channel at the left, under the F of the
    // heading.
    for (int32_t first : {tpu_setting::CPR0, tpu_setting::HSRR0, tpu_setting::HSQR0}) {
        for (int32_t reg = 0; reg < 2; ++reg) {
            for (uint32_t shift = 14;; shift -= 2) {
                rows[i++] = Field(t::BITS2, first + reg, shift);
                if (shift == 0) {
                    break;
                }
            }
        }
        rows[i++] = Field(t::U16, first, 0);
        rows[i++] = Field(t::U16, first + 1, 0);
    }
    for (int32_t reg : {tpu_setting::CISR, tpu_setting::CIER}) {
        // The decrement happens in the test, so the body sees bits 15 down to 0 and the unsigned
        // counter is never used after it wraps.
        for (uint32_t bit = 16; bit-- > 0;) {
            rows[i++] = Field(t::U1, reg, bit);
        }
        rows[i++] = Field(t::U16, reg, 0);
    }
    return rows;
}

constexpr std::array<Universal_Access_Data, HOST_FIELDS> kHostRows = MakeHostRows();
// Too many rows would index past the array and fail to compile as a constant expression. Too few
// would leave the last row at its defaults, which is what this check catches.
static_assert(kHostRows[HOST_FIELDS - 1].settingId == tpu_setting::CIER &&
                  kHostRows[HOST_FIELDS - 1].type == t::U16,
              "the host view's rows fill its 108 fields");
// The pointer type is not const because the view interface asks for that, but the rows are
// constants: nothing may write to a field through these pointers.
constexpr std::array<Universal_Access_Data*, HOST_FIELDS> kHostPointers = MakeFieldPointers(kHostRows);

// clang-format off
constexpr const char* kRamTemplate =
    "0  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "1  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "2  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "3  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "4  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "5  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "6  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "7  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "8  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "9  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "A  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "B  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "C  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "D  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "E  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "F  %00% %00%  %00% %00%   %00% %00%  %00% %00%";
// clang-format on

constexpr int32_t RAM_FIELDS = 128;

} // namespace

namespace tpu_view {

Tpu_View_Format HostRegisters(uint32_t) {
    return {kHostPointers.data(), static_cast<int32_t>(HOST_FIELDS), kHostTemplate, 1};
}

// Gives 16 lines of 8 fields, a channel to a line, with index = channel * 8 + parameter. Channel
// A, parameter 2 is field 10 * 8 + 2 = 82. Because the table is shared and refilled, a change made
// to a field through the pointers lasts only until the next request.
Tpu_View_Format ParameterRam(uint32_t) {
    // One table for the whole program, refilled from its template at each request.
    static std::array<Universal_Access_Data, RAM_FIELDS> table;
    // Built once: the table is static, so its elements keep their addresses while their contents
    // are refilled.
    static const std::array<Universal_Access_Data*, RAM_FIELDS> pointers = [] {
        std::array<Universal_Access_Data*, RAM_FIELDS> p{};
        for (size_t n = 0; n < p.size(); ++n) {
            p[n] = &table[n];
        }
        return p;
    }();
    const Universal_Access_Data field = Field(t::U16, tpu_setting::PARAMETER_RAM, 0);
    for (int32_t n = 0; n < RAM_FIELDS; ++n) {
        Universal_Access_Data& d = table[static_cast<size_t>(n)];
        // The whole row is assigned, not just the index, so that nothing left in it from earlier
        // use survives.
        d = field;
        d.index = static_cast<uint32_t>(n);
    }
    // Joins the two ends of the table. Both steps are -127: taken backward from field 0 that gives
    // 0 + 127 = 127, and taken forward from field 127 it gives 127 - 127 = 0. This has to follow
    // the loop, which overwrites both rows.
    table[0].backStep = -(RAM_FIELDS - 1);
    table[RAM_FIELDS - 1].forwardStep = -(RAM_FIELDS - 1);
    return {pointers.data(), RAM_FIELDS, kRamTemplate, 0};
}

} // namespace tpu_view

// ---- The microengine's views -------------------------------------------------------------------------

namespace {

// A field under construction: the type, setting and value kind, then what else it needs by name.
struct Row {
    // The setters return the row itself so that calls can be chained on a temporary. The
    // conversion at the end copies the finished data out before that temporary is gone.
    Universal_Access_Data d;
    constexpr Row(uint32_t type, int32_t setting, uint32_t kind = k::V16) {
        d.type = type;
        d.settingId = setting;
        d.valueKind = kind;
    }
    constexpr Row& Shift(uint32_t bit) {
        d.bitShift = bit;
        return *this;
    }
    constexpr Row& Index(uint32_t i) {
        d.index = i;
        return *this;
    }
    // Addresses a 16-bit register directly instead of through a setting of its own: the index
    // carries the address space and the argument the offset. It therefore cannot be combined with
    // Index(), since the later of the two calls would win.
    constexpr Row& Register(uint32_t offset) {
        d.index = tpu_reg::DATA_SPACE;
        d.argument = offset;
        return *this;
    }
    constexpr Row& Fixed() {
        d.readOnly = 1;
        return *this;
    }
    // The keyed texts, then the one that only sets the width.
    template <size_t N> constexpr Row& Choices(const char* keys, const char* const (&texts)[N]) {
        // The bound is inclusive because there is one more text than there are keys: the texts
        // array needs MAX_TEXTS + 1 places. Anything beyond the limit is dropped without an error.
        for (size_t i = 0; i < N && i <= Universal_Access_Data::MAX_TEXTS; ++i) {
            d.texts[i] = texts[i];
        }
        // keys[i] belongs to texts[i]. With "cs" and the clr/SET texts, value 0 has key c and text
        // clr, value 1 has key s and text SET, and the third text has no key.
        for (size_t i = 0; keys[i] != '\0' && i < Universal_Access_Data::MAX_TEXTS; ++i) {
            d.keys[i] = keys[i];
        }
        return *this;
    }
    constexpr operator Universal_Access_Data() const { return d; }
};

namespace s = setting_id;

// In each of these sets all the texts have the same length, padded with blanks, so a change of
// value does not move what follows on the line. A new text should keep its set's length, and the
// order must follow the field's values.
constexpr const char* const kClrSet[] = {"clr", "SET", " - "};
constexpr const char* const kWideClrSet[] = {"   clr", "SET   ", "  -   "};
constexpr const char* const kMatchEnable[] = {"Disable", " ENABLE", "       "};
constexpr const char* const kTimeBase[] = {"TCR1", "TCR2", " -  "};
constexpr const char* const kDirection[] = {" Input", "Output", "      "};
constexpr const char* const kLowHigh[] = {"Low ", "HIGH", "    "};
// Indexed by a 3-bit value: 0 to 3 are the input edge detections and 4 to 7 the output actions on
// a match. Value 6, for example, has key l and the text for driving low.
constexpr const char* const kPinAction[] = {"Detection Off  ", "Detect Pos Edge", "Detect Neg Edge",
                                            "Detect Any Edge", "Idle on match  ", "High on Match  ",
                                            "Low  on Match  ", "Toggle on Match", "               "};
constexpr const char* const kMatchOn[] = {">= (GTE)", "Equal   ", "   -    "};
// The first dash is the text of value 0; the last one has no key and only sets the width.
constexpr const char* const kPriority[] = {"-", "L", "M", "H", "-"};
constexpr const char* const kPrescale[] = {"0", "1", "2", "3", " "};
// The divisor for the same 2-bit value that the set above shows as it stands: value n gives 2 to
// the power n, so 3 reads as 8.
constexpr const char* const kDivides[] = {"1", "2", "4", "8", " "};
constexpr const char* const kOffOn[] = {"Off", "On ", " - "};

constexpr Row Flag(int32_t setting) {
    return Row(t::STRING1, setting, k::BIT1).Choices("cs", kClrSet);
}

// Same keys and value kind as Flag, with texts padded to six characters for the channel view's
// column.
constexpr Row ChannelBit(int32_t setting) {
    return Row(t::STRING1, setting, k::BIT1).Choices("cs", kWideClrSet);
}

constexpr const char* kAuTemplate = "tcr1:    %00%\n"
                                    "tcr2:    %00%\n"
                                    "a:       %00%\n"
                                    "diob:    %00%\n"
                                    "sr:      %00%\n"
                                    "ert:     %00%\n"
                                    "p: %% %% %00%\n"
                                    "dec:       %%\n"
                                    "link:      %%\n"
                                    "chan:      %%\n"
                                    "A Bus:   %00%\n"
                                    "B Bus:   %00%\n"
                                    "Result:  %00%\n"
                                    " BRANCH PLA FLAGS\n"
                                    "Z   %0%,  Flag2 %0%\n"
                                    "C   %0%,  Flag1 %0%\n"
                                    "N   %0%,  Flag0 %0%\n"
                                    "V   %0%,  HSQ1  %0%\n"
                                    "MRL %0%,  HSQ0  %0%\n"
                                    "TDL %0%,  PSL   %0%\n"
                                    "LSL %0%,  PIN   %0%";

// The lower half of the template has two flags on a line, so the rows alternate between the left
// column, 440 to 446, and the right one, 447 to 453. Likewise the p line shows the two byte fields
// 432 and 433 before the whole word 431. The buses and the result are read-only.
constexpr std::array<Universal_Access_Data, 29> kAuRows = {{
    Row(t::U16, 416),
    Row(t::U16, 417),
    Row(t::U16, 427),
    Row(t::U16, 428),
    Row(t::U16, 429),
    Row(t::U16, 430),
    Row(t::U8, 432, k::V8),
    Row(t::U8, 433, k::V8),
    Row(t::U16, 431),
    Row(t::U4, 434),
    Row(t::U4, 435),
    Row(t::U4, 436),
    Row(t::U16, 437).Fixed(),
    Row(t::U16, 438).Fixed(),
    Row(t::U16, 439).Fixed(),
    Flag(440),
    Flag(447),
    Flag(441),
    Flag(448),
    Flag(442),
    Flag(449),
    Flag(443),
    Flag(450),
    Flag(444),
    Flag(451),
    Flag(445),
    Flag(452),
    Flag(446),
    Flag(453),
}};
constexpr auto kAuPointers = MakeFieldPointers(kAuRows);

constexpr const char* kChanTemplate = "Match Reg:   %00%\r\n"
                                      "Capture Reg: %04%\r\n"
                                      "HSQ0:  %%\r\n"
                                      "HSQ1:  %%\r\n"
                                      "Flag0: %%\r\n"
                                      "Flag1: %%\r\n"
                                      "Flag2: %%\r\n"
                                      "mrle:  %%\r\n"
                                      "mrl:   %%\r\n"
                                      "tdl:   %%\r\n"
                                      "sri:   %%\r\n"
                                      "lsl:   %%\r\n"
                                      "Match: %%\r\n"
                                      "Capture %%\r\n"
                                      "Match   %%\r\n"
                                      "Direction: %%\r\n"
                                      "Pin State: %%\r\n"
                                      "%%\r\n"
                                      "Match on %%\r\n"
                                      "Threads:\n"
                                      " %%\n"
                                      " %%\n"
                                      " %%\n"
                                      " longest %% steps\n"
                                      " %%\n"
                                      " addr %%";

constexpr size_t CHAN_FIELDS = 25;
// A pattern for the per-channel tables, not used directly: Channel() copies each row and puts the
// channel into its argument. A row made with Register() would lose its offset there, so it cannot
// be used in this table. The setting ids skip 597 and cannot be worked out from a row's position.
constexpr std::array<Universal_Access_Data, CHAN_FIELDS> kChanRows = {{
    Row(t::U16, 586),
    Row(t::U16, 587),
    ChannelBit(588),
    ChannelBit(589),
    ChannelBit(590),
    ChannelBit(591),
    ChannelBit(592),
    ChannelBit(593),
    ChannelBit(594),
    ChannelBit(595),
    ChannelBit(596),
    ChannelBit(598),
    Row(t::STRING1, 599, k::BIT1).Choices("de", kMatchEnable),
    Row(t::STRING1, 600, k::BIT1).Choices("12", kTimeBase),
    Row(t::STRING1, 601, k::BIT1).Choices("12", kTimeBase),
    Row(t::STRING1, 602, k::BIT1).Choices("io", kDirection),
    Row(t::STRING1, 603, k::BIT1).Choices("lh", kLowHigh),
    Row(t::STRING3, 604, k::BITS3).Choices("opnaihlt", kPinAction),
    Row(t::STRING1, 605, k::BIT1).Choices("ge", kMatchOn),
    Row(t::TARGET_TEXT, 569, k::NONE).Index(0).Fixed(),
    Row(t::TARGET_TEXT, 569, k::NONE).Index(1).Fixed(),
    Row(t::TARGET_TEXT, 569, k::NONE).Index(2).Fixed(),
    Row(t::INT, 571, k::V32).Fixed(),
    Row(t::TIME_TEXT, 574, k::NONE).Fixed(),
    Row(t::CONTEXT_ADDRESS, 573, k::V32),
}};

// clang-format off
constexpr const char* kSchedulerTemplate =
    "       F  E  D  C  B  A  9  8  7  6  5  4  3  2  1  0\r\n"
    "Prty:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Srl:   %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Sgl:   %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "HSRR: %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%\r\n"
    "LSR:   %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "M/TSR: %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Time Slot Assignments: %%";
// clang-format on

constexpr size_t SCHEDULER_FIELDS = 97;

// Six lines of 16 fields and the time slot text give 6 * 16 + 1 = 97 rows, in the order of the
// template's lines. The priorities and host requests take two bits a channel, the other lines one
// bit.
constexpr std::array<Universal_Access_Data, SCHEDULER_FIELDS> MakeSchedulerRows() {
    std::array<Universal_Access_Data, SCHEDULER_FIELDS> rows{};
    size_t i = 0;
    // Channels 15 to 8 in the first register of a pair, 7 to 0 in the second.
    auto pairs = [&](int32_t first, auto make) {
        // Example: channel 5 lies in the second register at shift 10, the third row of that half,
        // so it becomes field 8 + 2 = 10 of the line, under the heading's 5.
        for (int32_t reg = 0; reg < 2; ++reg) {
            for (int32_t shift = 14; shift >= 0; shift -= 2) {
                rows[i++] = make(first + reg, static_cast<uint32_t>(shift));
            }
        }
    };
    // The counter is signed here, so the loop can end by going below 0. A named row is used
    // because read-only is set only on request: of the four lines made this way, the LSR line
    // alone can be edited.
    auto bits = [&](int32_t setting, bool fixed) {
        for (int32_t bit = 15; bit >= 0; --bit) {
            Row row(t::U1, setting);
            row.Shift(static_cast<uint32_t>(bit));
            if (fixed) {
                row.Fixed();
            }
            rows[i++] = row;
        }
    };
    pairs(tpu_setting::CPR0, [](int32_t setting, uint32_t shift) {
        return Row(t::STRING2, setting).Shift(shift).Choices("olmh", kPriority);
    });
    bits(s::ETPU_SRL, true);
    bits(s::ETPU_SGL, true);
    pairs(tpu_setting::HSRR0,
          [](int32_t setting, uint32_t shift) { return Row(t::BITS2, setting).Shift(shift); });
    bits(s::ETPU_LSR_MASK, false);
    bits(s::ETPU_PENDING_REQUESTS, true);
    rows[i++] = Row(t::TARGET_TEXT, s::ETPU_TIME_SLOTS, k::NONE).Fixed();
    return rows;
}

constexpr std::array<Universal_Access_Data, SCHEDULER_FIELDS> kSchedulerRows = MakeSchedulerRows();
// The time slot text comes last and has a setting id of its own, so finding it in the last place
// shows that the lines before it produced exactly 96 rows.
static_assert(kSchedulerRows[SCHEDULER_FIELDS - 1].settingId == s::ETPU_TIME_SLOTS,
              "the scheduler view fills its 97 fields");
constexpr auto kSchedulerPointers = MakeFieldPointers(kSchedulerRows);

constexpr const char* kSequencerTemplate = "Time: %%\r\n"
                                           "CPU Clock:  %%\r\n"
                                           "TCR1: %00%,  TCR2: %00%\r\n"
                                           "TCR2 Input Pin:  %%\r\n"
                                           "Active Channel T[0]..T[-4]:\r\n"
                                           " %%,  %%,  %%,  %%\r\n"
                                           "Address: %%,  Rtn: %%\r\n"
                                           "           Prefetch: %%\r\n"
                                           "Prefetch Opcode: %000000%\r\n"
                                           "Dec %%\n"
                                           "Banks: Code %%,  Entry %%";

// Settings 416 and 417 are the same two time base fields that the arithmetic unit's view shows,
// and they can be edited from either. The four rows of setting 419 differ only in their index,
// which picks the position in the channel history.
constexpr std::array<Universal_Access_Data, 16> kSequencerRows = {{
    Row(t::TARGET_TEXT, s::CURRENT_TIME, k::NONE).Fixed(),
    Row(t::TARGET_TEXT, s::TICKS, k::NONE).Fixed(),
    Row(t::U16, 416),
    Row(t::U16, 417),
    Row(t::STRING1, 418, k::BIT1).Choices("lh", kLowHigh),
    Row(t::U4, 419).Index(0).Fixed(),
    Row(t::U4, 419).Index(1).Fixed(),
    Row(t::U4, 419).Index(2).Fixed(),
    Row(t::U4, 419).Index(3).Fixed(),
    Row(t::U16, 420).Fixed(),
    Row(t::U16, 421).Fixed(),
    Row(t::U16, 422).Fixed(),
    Row(t::U32, 423, k::V32).Fixed(),
    Row(t::TARGET_TEXT, 424, k::NONE).Fixed(),
    Row(t::U4, 425),
    Row(t::U4, 426),
}};
constexpr auto kSequencerPointers = MakeFieldPointers(kSequencerRows);

constexpr const char* kConfigTemplate = "Clocks, Counters, Threads\r\n"
                                        "   CPU Frequency:  %%\r\n"
                                        "   CPU Clock:      %%\n"
                                        "   Latest thread is %% steps (%% clocks)\n"
                                        "   %%\n"
                                        "   Prescalers:  TCR1=%% (divides by %%), TCR2 %% (divides by %%)\r\n"
                                        "   PSCK %%,  DIV2 %%,  EPSCKE %%,  EPSCK %%\r\n"
                                        "   T2CG %%,  T2CSL %%,  TCR2PSCK2 %%\r\n"
                                        "Interrupts\n"
                                        "   Priority         %%\n"
                                        "   Vector Number    %%0 + Channel\n"
                                        "   Arbitration ID:  %%\n"
                                        "Verification:\r\n"
                                        "   Continuous Behavior = %%\r\n"
                                        "   Behavior Failures: %%\r\n"
                                        "   Script Failures:   %%\r\n"
                                        "Versions:\r\n"
                                        "   Device:        %%, %% Instructions\r\n"
                                        "   RUZ Odizuvazi: %%.%%, Build %%\r\n"
                                        "   TPU Assembler: %%\r\n"
                                        "Files:\r\n"
                                        "   Project:       %%\r\n"
                                        "   Vrex Build:    %%\r\n"
                                        "   Source Code:   %%\r\n"
                                        "   Script:          %%\r\n"
                                        "   Script Report:   %%\r\n"
                                        "   Script Startup:  %%\r\n"
                                        "   Test Vector:     %%\r\n"
                                        "   Build:           %%\r\n"
                                        "   Master Behavior: %%\r\n"
                                        "ISR Files\r\n"
                                        "   Isr 0:  %%\r\n"
                                        "   Isr 1:  %%\r\n"
                                        "   Isr 2:  %%\r\n"
                                        "   Isr 3:  %%\r\n"
                                        "   Isr 4:  %%\r\n"
                                        "   Isr 5:  %%\r\n"
                                        "   Isr 6:  %%\r\n"
                                        "   Isr 7:  %%\r\n"
                                        "   Isr 8:  %%\r\n"
                                        "   Isr 9:  %%\r\n"
                                        "   Isr A:  %%\r\n"
                                        "   Isr B:  %%\r\n"
                                        "   Isr C:  %%\r\n"
                                        "   Isr D:  %%\r\n"
                                        "   Isr E:  %%\r\n"
                                        "   Isr F:  %%";

constexpr size_t CONFIG_FIELDS = 53;

// Adds the rows in the template's reading order. The loops count for 2 * 2 prescaler fields, 9
// file names and 16 ISR names; with the 24 single rows that makes 53.
constexpr std::array<Universal_Access_Data, CONFIG_FIELDS> MakeConfigRows() {
    std::array<Universal_Access_Data, CONFIG_FIELDS> rows{};
    size_t i = 0;
    // Takes the chained temporary by reference, which is valid until the call ends, and stores a
    // converted copy.
    auto add = [&](const Row& row) { rows[i++] = row; };
    add(Row(t::TARGET_TEXT, s::CLOCK_FREQUENCY, k::NONE).Fixed());
    add(Row(t::TARGET_TEXT, s::TICKS, k::NONE).Fixed());
    add(Row(t::INT, 566, k::V32).Fixed());
    add(Row(t::INT, 567, k::V32).Fixed());
    add(Row(t::TARGET_TEXT, 570, k::NONE).Index(static_cast<uint32_t>(-1)).Fixed());
    // Each prescaler is shown twice from the same two bits of TPUMCR, 14 and 13 for TCR1 and 12
    // and 11 for TCR2: first the raw value, then the divisor. A field of 2 reads as "2 (divides by
    // 4)". Both rows can be edited and write the same bits.
    for (uint32_t shift : {13u, 11u}) {
        add(Row(t::STRING2, s::MEMORY_16).Register(tpu_reg::TPUMCR).Shift(shift).Choices("0123", kPrescale));
        add(Row(t::STRING2, s::MEMORY_16).Register(tpu_reg::TPUMCR).Shift(shift).Choices("1248", kDivides));
    }
    add(Row(t::U1, 607));
    add(Row(t::U1, 608));
    add(Row(t::U1, 609));
    add(Row(t::U8, 610));
    add(Row(t::U1, 611));
    add(Row(t::U1, 612));
    add(Row(t::U1, 613));
    add(Row(t::U4, s::MEMORY_16).Register(tpu_reg::TICR).Shift(8));
    // Bits 7 to 4 of TICR are the upper digit of the vector number. The template puts a 0 right
    // after the field, so a value of 4 reads as 40 + Channel.
    add(Row(t::U4, s::MEMORY_16).Register(tpu_reg::TICR).Shift(4));
    // Without a shift the field is the register's lowest four bits.
    add(Row(t::U4, s::MEMORY_16).Register(tpu_reg::TPUMCR));
    // The keys are f and n because Off and On share their first letter and a key must tell the two
    // values apart.
    add(Row(t::STRING1, s::CONTINUOUS_VERIFY, k::BIT1).Choices("fn", kOffOn));
    add(Row(t::U32, s::BEHAVIOR_FAILURES, k::V32));
    add(Row(t::U32, s::SCRIPT_FAILURES, k::V32));
    add(Row(t::TARGET_TEXT, tpu_setting::TYPE_NAME, k::NONE).Fixed());
    add(Row(t::INT, tpu_setting::MICROINSTRUCTIONS, k::V32).Fixed());
    add(Row(t::INT, s::SIMULATOR_VERSION_MAJOR, k::V32).Fixed());
    add(Row(t::INT, s::SIMULATOR_VERSION_MINOR, k::V32).Fixed());
    add(Row(t::CHARACTER, s::SIMULATOR_BUILD, k::V8).Fixed());
    add(Row(t::TARGET_TEXT, s::FILE_TYPE, k::NONE));
    // The list must stay in the order of the template's Files lines. These names can be edited,
    // while the sixteen ISR names that follow are read-only.
    for (int32_t setting :
         {s::PROJECT_FILE, s::VREX_BUILD_NAME, s::CODE_NAME, s::SCRIPT_NAME, s::SCRIPT_REPORT_NAME,
          s::SCRIPT_STARTUP, s::VECTOR_NAME, s::BUILD_NAME, s::MASTER_BEHAVIOR_NAME}) {
        add(Row(t::FILE_NAME, setting, k::NONE));
    }
    for (uint32_t n = 0; n < 16; ++n) {
        add(Row(t::FILE_NAME, tpu_setting::ISR_FILE_NAME, k::NONE).Index(n).Fixed());
    }
    return rows;
}

constexpr std::array<Universal_Access_Data, CONFIG_FIELDS> kConfigRows = MakeConfigRows();
// The last sixteen rows share one setting id, so the index is tested too: only the row for channel
// 15 may come last.
static_assert(kConfigRows[CONFIG_FIELDS - 1].settingId == tpu_setting::ISR_FILE_NAME &&
                  kConfigRows[CONFIG_FIELDS - 1].index == 15,
              "the configuration view fills its 53 fields");
constexpr auto kConfigPointers = MakeFieldPointers(kConfigRows);

// One table for each of channels 0 to 15 and one, index 16, for the active channel.
constexpr int32_t CHAN_TABLES = 17;

} // namespace

namespace tpu_view {

Tpu_View_Format ArithmeticUnit(uint32_t) {
    return {kAuPointers.data(), static_cast<int32_t>(kAuRows.size()), kAuTemplate, 0};
}

// Turns a view's flags into a table index from 0 to 16. Bit 5 asks for the active channel whatever
// the lower bits hold, so 0x25 gives 16. Otherwise the low five bits count, with values above 16
// brought down to 16: 0x05 gives 5 and 0x1C gives 16. The result is therefore always a valid index
// into the 17 tables.
int32_t ChannelIndex(uint32_t flags) {
    if (flags & 0x20u) {
        return 16;
    }
    const int32_t index = static_cast<int32_t>(flags & 31u);
    return index > 16 ? 16 : index;
}

// The channel travels in each field's argument, because the index already tells the three thread
// texts apart. Unlike the parameter RAM table, a channel's table is not refilled, so a change made
// to one of its fields stays for the rest of the run.
Tpu_View_Format Channel(uint32_t flags) {
    // Built at first use and kept for the program: every view of a channel shares its table.
    static std::array<Universal_Access_Data, CHAN_FIELDS> tables[CHAN_TABLES];
    static std::array<Universal_Access_Data*, CHAN_FIELDS> pointers[CHAN_TABLES];
    // Static storage starts out all false, so each table is filled on the first request for its
    // own index and the others stay untouched.
    static bool built[CHAN_TABLES] = {};
    const int32_t index = ChannelIndex(flags);
    if (!built[index]) {
        for (size_t n = 0; n < CHAN_FIELDS; ++n) {
            tables[index][n] = kChanRows[n];
            tables[index][n].argument = static_cast<uint32_t>(index);
            pointers[index][n] = &tables[index][n];
        }
        built[index] = true;
    }
    return {pointers[index].data(), static_cast<int32_t>(CHAN_FIELDS), kChanTemplate, 0};
}

Tpu_View_Format Scheduler(uint32_t) {
    return {kSchedulerPointers.data(), static_cast<int32_t>(SCHEDULER_FIELDS), kSchedulerTemplate, 1};
}

Tpu_View_Format Sequencer(uint32_t) {
    return {kSequencerPointers.data(), static_cast<int32_t>(kSequencerRows.size()), kSequencerTemplate, 0};
}

Tpu_View_Format Configuration(uint32_t) {
    return {kConfigPointers.data(), static_cast<int32_t>(CONFIG_FIELDS), kConfigTemplate, 0};
}

} // namespace tpu_view

// Binds the view to the channel format; which channel it shows is decided at each request by the
// selection.
Tpu_Chan_View::Tpu_Chan_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind)
    : Tpu_View(manager, slot, kind, tpu_view::Channel) {}

// Returns a pointer into the view's own buffer, so the text holds only until the next call on the
// same view.
const char* Tpu_Chan_View::vtp_GetTitle(const Partner_View& view) {
    const int32_t index = tpu_view::ChannelIndex(view.flags);
    char name[128] = {};
    if (index == 16) {
        std::snprintf(name, sizeof name, "Ch X [Active]");
    } else {
        // Every pin has its vector's default name; only a name the user gave titles the view.
        Top_Target* target = GetManager().GetTarget(GetTargetIndex());
        Tpu_Vector* vector = target ? target->vtt_GetVector() : nullptr;
        const char* found = nullptr;
        uint8_t renamed = 0;
        // The order of the tests matters: the outputs are looked at only after the call has
        // returned 0, and the pointer is tested before its first character is read. An empty name,
        // a default name, or no target or vector all fall back to the channel number.
        if (vector && vector->GetChanNodeName(index, found, renamed, false) == 0 && renamed && found &&
            *found) {
            // The name goes in as an argument and not as the format, so a percent sign in it is
            // printed as it stands. Names longer than 127 characters are cut.
            std::snprintf(name, sizeof name, "%s", found);
        } else {
            std::snprintf(name, sizeof name, "%d", index);
        }
    }
    std::snprintf(m_title, sizeof m_title, "%s @ %d", name, index);
    return m_title;
}
