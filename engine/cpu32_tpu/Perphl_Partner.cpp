// The peripheral windows of the CPU32 targets: the module views of each sub-type, the TPU parameter
// RAM and the background-debug instrumentation counts.

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Child.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"

#include <cstring>

namespace {

namespace r = cpu32_reg;
namespace t = uad_type;

// Counts characters at compile time, so that Texts can compare lengths and Bits can line up
// mnemonics while the views are built as constants.
constexpr size_t Length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

// A stock of blanks from which Texts takes a tail: a pointer placed n characters before the
// closing zero is a string of exactly n spaces.
constexpr const char kSpaces[] = "                                                                ";

// A field of a module register or derived value at its offset inside the module.
constexpr Universal_Access_Data Field(uint32_t type, int32_t setting, uint32_t offset, uint32_t shift = 0) {
    // The argument starts as an offset inside the module. Perphl_Partner's constructor later adds
    // the module's own offset in the upper 16 bits, so one constant table serves sub-types that
    // place the same module elsewhere. SPCR0 at 0x18 in a module at 0x200 ends up as 0x02000018.
    // The offset given here must therefore stay below 0x10000.
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = uad_kind::V32;
    d.argument = offset;
    d.bitShift = shift;
    return d;
}

constexpr Universal_Access_Data Word(uint32_t offset) {
    return Field(t::U16, r::PERIPHERAL_16, offset);
}
// For registers a byte wide, some of them at odd offsets such as RSR at 0x07, where a word access
// would be misaligned.
constexpr Universal_Access_Data Byte(uint32_t offset) {
    return Field(t::U8, r::PERIPHERAL_8, offset);
}
// A field that cannot be edited, mainly for values computed from the register at the offset. The
// id selects the value, and the bit, kept in the shift, tells apart rows that use the same id and
// offset, as the PWM speed bits 3 and 2 do.
constexpr Universal_Access_Data Derived(uint32_t type, int32_t id, uint32_t offset, uint32_t bit = 0) {
    Universal_Access_Data d = Field(type, id, offset, bit);
    d.readOnly = 1;
    return d;
}
constexpr Universal_Access_Data Time(int32_t id, uint32_t offset, uint32_t bit = 0) {
    return Derived(t::TIME_TEXT, id, offset, bit);
}

// A bit group of a register shown as one of its texts, which must all be of one length.
template <size_t N>
constexpr Universal_Access_Data Texts(int32_t width, uint32_t offset, uint32_t shift,
                                      const char* const (&texts)[N]) {
    // The number of texts fixes the width of the bit group: 2, 4, 8 or 16 texts stand for one to
    // four bits. A code without a meaning still needs a text, which is why kTransferBits has its
    // question marks.
    static_assert(N == 2 || N == 4 || N == 8 || N == 16);
    constexpr uint32_t type = N == 2 ? t::STRING1 : N == 4 ? t::STRING2 : N == 8 ? t::STRING3 : t::STRING4;
    // The width parameter is handed on as the setting id. It is PERIPHERAL_16 or PERIPHERAL_8 for
    // plain register access and another id, such as 330, in the QSM port view.
    Universal_Access_Data d = Field(type, width, offset, shift);
    const size_t length = Length(texts[0]);
    for (size_t i = 0; i < N; ++i) {
        // A throw reached while a constant is being built stops the build, so texts of unequal
        // length cannot get into a view. Equal length keeps whatever follows the field in its
        // column whichever text is shown.
        if (Length(texts[i]) != length || length >= sizeof kSpaces) {
            throw "the texts of a field differ in length";
        }
        d.texts[i] = texts[i];
        // The key paired with a text is its bit value as a hex digit: text 9 has key 9 and text 10
        // has key A.
        d.keys[i] = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
    }
    // One more entry follows the texts, made of blanks of the same length. With 16 texts it lands
    // at index 16, so the texts array needs room for 17.
    d.texts[N] = kSpaces + (sizeof kSpaces - 1 - length);
    return d;
}
template <size_t N>
constexpr Universal_Access_Data WordTexts(uint32_t offset, uint32_t shift, const char* const (&texts)[N]) {
    return Texts(r::PERIPHERAL_16, offset, shift, texts);
}
template <size_t N>
constexpr Universal_Access_Data ByteTexts(uint32_t offset, uint32_t shift, const char* const (&texts)[N]) {
    return Texts(r::PERIPHERAL_8, offset, shift, texts);
}

// For three-bit groups that are plain numbers, such as interrupt levels; index and text must
// agree.
constexpr const char* const kDigits8[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
// The leading space makes both texts eight characters long, as Texts demands, and the other lists
// below are padded for the same reason. The order is fixed by the hardware bit: the first text is
// for a clear bit.
constexpr const char* const kEnabled[] = {"disabled", " ENABLED"};
constexpr const char* const kNoYes[] = {"no ", "YES"};

// ---- TPU emulation RAM ----

constexpr uint32_t TRAMMCR = 0x00;
constexpr uint32_t TRAMBAR = 0x04;
constexpr const char* const kTramStop[] = {"enabled", "stopped"};
constexpr const char* const kTramAccess[] = {"unrestricted", "supervisor  "};
constexpr const char* const kTramDisabled[] = {"enabled ", "disabled"};

// A pair of percent signs marks the place of a field, and zeros between them widen it: %00% takes
// four columns, as a 16-bit word in hex does. The nth place belongs to the nth entry of the field
// array, so a place inserted here needs its field at the same position there. Cpu32ViewFormat
// compares the two counts but cannot see a wrong order.
constexpr const char* kTpuRamLayout = "TRAMMCR %00%  | STOP   F..F | TPURAM Module is %%\r\n"
                                      "              | RASP   8..8 | TPURAM array is accessible at the %% "
                                      "priviledge level\r\n"
                                      "TRAMBAR %00%  | ADDR   F..3 | TPURAM array base address is %0000%\r\n"
                                      "              | RAMDS  0..0 | TPURAM array is %%\r\n";
constexpr int32_t TPU_RAM_FIELDS = 6;
constexpr std::array<Universal_Access_Data, TPU_RAM_FIELDS> kTpuRam = {
    Word(TRAMMCR),
    WordTexts(TRAMMCR, 15, kTramStop),
    WordTexts(TRAMMCR, 8, kTramAccess),
    Word(TRAMBAR),
    Derived(t::U24, 326, TRAMBAR),
    WordTexts(TRAMBAR, 0, kTramDisabled),
};

// ---- SIM - Main ----

constexpr uint32_t SIMCR = 0x00;
constexpr uint32_t SYNCR = 0x04;
constexpr uint32_t RSR = 0x07;
constexpr uint32_t SYPCR = 0x21;
constexpr uint32_t PICR = 0x22;
constexpr uint32_t PITR = 0x24;

constexpr const char* const kClockOut[] = {"driven  ", "tristate"};
// Shared by the freeze bits of the SIM, QSM, QADC and GPT views, so a new wording shows in all
// four.
constexpr const char* const kFreeze[] = {"run    ", "STOPPED"};
constexpr const char* const kShow[] = {"off                           ", "on, external arbitration off  ",
                                       "on, external arbitration on   ", "on, arbitration, internal halt"};
constexpr const char* const kSupervisor[] = {"unrestricted", "supervisor  "};
constexpr const char* const kMap[] = {"$7FF000", "$FFF000"};
constexpr const char* const kTimes4[] = {"1", "4"};
constexpr const char* const kTimes2[] = {"1", "2"};
constexpr const char* const kEclk[] = {" 8", "16"};
constexpr const char* const kLimp[] = {"Normal operation       ", "LIMP MODE (no crystal) "};
constexpr const char* const kLock[] = {"not locked", "LOCKED    "};
constexpr const char* const kLossOfClock[] = {"runs limp mode", "RESETS the MCU"};
constexpr const char* const kStopClock[] = {"crystal", "VCO    "};
constexpr const char* const kStopClockOut[] = {"low    ", "driven "};
constexpr const char* const kWatchdogPrescale[] = {"1  ", "512"};
// The powers of two hold for a prescaler of 1. With SWP set they grow by 512, so 2**9 becomes
// 2**18. The time field beside this text gives the result in microseconds.
constexpr const char* const kWatchdogTiming[] = {"2**9  (x 512 if SWP)", "2**11 (x 512 if SWP)",
                                                 "2**13 (x 512 if SWP)", "2**15 (x 512 if SWP)"};
constexpr const char* const kHaltMonitor[] = {"disabled", " ENABLED"};
constexpr const char* const kBusMonitor[] = {"internal only        ", "internal AND external"};
constexpr const char* const kBusTiming[] = {"64", "32", "16", " 8"};
constexpr const char* const kPitPrescale[] = {"1  ", "512"};

// Written by hand, so the compiler does not tie its places to kSimMain. Their number, 45, is
// checked when the views are first asked for; the order has to be kept by whoever edits either of
// them. The Y row takes three fields in turn: the modulus, the clock's MHz part and the Hz to add
// to it.
constexpr const char* kSimMainLayout =
    "SIMCR   %00%  | EXOFF  F..F | The CLKOUT pin is %%\r\n"
    "              | FRZSW  E..E | Watchdog and periodic timer %% when FREEZE is asserted\r\n"
    "              | FRZBM  D..D | The bus monitor is %% when FREEZE is asserted\r\n"
    "              | SLVEN  B..B | Slave mode (external master) is %%\r\n"
    "              | SHEN   9..8 | Show cycles are %%\r\n"
    "              | SUPV   7..7 | SIM registers are accessible at the %% priviledge level\r\n"
    "              | MM     6..6 | The module registers start at %%\r\n"
    "              | IARB   3..0 | The interrupt arbitration number is %%\r\n"
    "SYNCR   %00%  | W      F..F | The VCO frequency is multiplied by %%\r\n"
    "              | X      E..E | The system clock prescaler multiplies by %%\r\n"
    "              | Y      D..8 | The counter modulus is %%, the system clock %% MHz + %% Hz\r\n"
    "              | EDIV   7..7 | ECLK is the system clock divided by %%\r\n"
    "              | SLIMP  4..4 | %%\r\n"
    "              | SLOCK  3..3 | The synthesizer is %%\r\n"
    "              | RSTEN  2..2 | A loss of the reference %%\r\n"
    "              | STSIM  1..1 | In low-power stop the SIM runs from the %%\r\n"
    "              | STEXT  0..0 | In low-power stop the CLKOUT pin is %%\r\n"
    "RSR     %0%    | EXT    7..7 | External reset:         %%\r\n"
    "              | POW    6..6 | Power-up reset:         %%\r\n"
    "              | SW     5..5 | Software watchdog reset: %%\r\n"
    "              | HLT    4..4 | Halt monitor reset:     %%\r\n"
    "              | LOC    2..2 | Loss of clock reset:    %%\r\n"
    "              | SYS    1..1 | System (RESET) reset:   %%\r\n"
    "              | TST    0..0 | Test submodule reset:   %%\r\n"
    "SYPCR   %0%    | SWE    7..7 | The software watchdog is %%\r\n"
    "              | SWP    6..6 | The watchdog prescaler divides by %%\r\n"
    "              | SWT    5..4 | The watchdog timing is %%: timeout %% us\r\n"
    "              | HME    3..3 | The halt monitor is %%\r\n"
    "              | BME    2..2 | The bus monitor watches %% cycles\r\n"
    "              | BMT    1..0 | The bus monitor timeout is %% system clocks\r\n"
    "PICR    %00%  | PIRQL  A..8 | The periodic interrupt request level is %%\r\n"
    "              | PIV    7..0 | The periodic interrupt vector is %%\r\n"
    "PITR    %00%  | PTP    8..8 | The periodic timer prescaler divides by %%\r\n"
    "              | PITM   7..0 | The periodic timer modulus is %%: period %% us\r\n"
    "All calculations rest on a crystal frequency of %%\r\n";
constexpr int32_t SIM_MAIN_FIELDS = 45;
// One entry per place in kSimMainLayout, in reading order. A group of several bits gets the shift
// of its lowest bit, and the number of texts supplies its width: kShow has four texts, so shift 8
// covers bits 9 and 8. IARB needs no shift because it sits in bits 3 to 0.
constexpr std::array<Universal_Access_Data, SIM_MAIN_FIELDS> kSimMain = {
    Word(SIMCR),
    WordTexts(SIMCR, 15, kClockOut),
    WordTexts(SIMCR, 14, kFreeze),
    WordTexts(SIMCR, 13, kFreeze),
    WordTexts(SIMCR, 11, kEnabled),
    WordTexts(SIMCR, 8, kShow),
    WordTexts(SIMCR, 7, kSupervisor),
    WordTexts(SIMCR, 6, kMap),
    Field(t::U4, r::PERIPHERAL_16, SIMCR),
    Word(SYNCR),
    WordTexts(SYNCR, 15, kTimes4),
    WordTexts(SYNCR, 14, kTimes2),
    Field(t::U6, r::PERIPHERAL_16, SYNCR, 8),
    Derived(t::INT, 312, SYNCR),
    Derived(t::INT, 313, SYNCR),
    WordTexts(SYNCR, 7, kEclk),
    WordTexts(SYNCR, 4, kLimp),
    WordTexts(SYNCR, 3, kLock),
    WordTexts(SYNCR, 2, kLossOfClock),
    WordTexts(SYNCR, 1, kStopClock),
    WordTexts(SYNCR, 0, kStopClockOut),
    Byte(RSR),
    ByteTexts(RSR, 7, kNoYes),
    ByteTexts(RSR, 6, kNoYes),
    ByteTexts(RSR, 5, kNoYes),
    ByteTexts(RSR, 4, kNoYes),
    ByteTexts(RSR, 2, kNoYes),
    ByteTexts(RSR, 1, kNoYes),
    ByteTexts(RSR, 0, kNoYes),
    Byte(SYPCR),
    ByteTexts(SYPCR, 7, kEnabled),
    ByteTexts(SYPCR, 6, kWatchdogPrescale),
    ByteTexts(SYPCR, 4, kWatchdogTiming),
    Time(315, SYPCR),
    ByteTexts(SYPCR, 3, kHaltMonitor),
    ByteTexts(SYPCR, 2, kBusMonitor),
    ByteTexts(SYPCR, 0, kBusTiming),
    Word(PICR),
    WordTexts(PICR, 8, kDigits8),
    Field(t::U8, r::PERIPHERAL_16, PICR),
    Word(PITR),
    WordTexts(PITR, 8, kPitPrescale),
    Field(t::U8, r::PERIPHERAL_16, PITR),
    Time(316, PITR),
    Derived(t::TARGET_TEXT, setting_id::REFERENCE_CLOCK, 0),
};

// ---- Views built line by line ----

// A view's template and fields made together, so that every placeholder has its field; a count that
// differs from the view table's stops the build.
template <size_t N, size_t CHARS> struct View_Builder {
    // Fields and text grow side by side. Both arrays start zeroed, so the text ends in a zero
    // without one being written, as long as Append keeps the last byte free. count and length say
    // how much of them is used, and column is the place on the current line, from which the
    // padding is worked out.
    std::array<Universal_Access_Data, N> fields{};
    std::array<char, CHARS> text{};
    size_t count = 0;
    size_t length = 0;
    size_t column = 0;

    // Adds literal text. Places are found by pairing percent signs, so a stray one would pair with
    // the opening sign of the next place and put the fields behind it out of step.
    constexpr View_Builder& Put(const char* s) {
        for (size_t i = 0; s[i] != '\0'; ++i) {
            if (s[i] == '%') {
                throw "a percent sign in a template's text would open a field";
            }
            Append(s[i]);
        }
        return *this;
    }
    constexpr void Append(char c) {
        // Every character of a template passes through here. One byte is kept for the closing
        // zero, so with CHARS at 1000 at most 999 characters go in. A line feed resets the column;
        // the carriage return before it is counted like a letter, which does not matter because
        // the line is over.
        if (length + 1 >= CHARS) {
            throw "a view's template is longer than its room";
        }
        text[length++] = c;
        column = c == '\n' ? 0 : column + 1;
    }
    // Fills up to a column counted from 0. When the line has already reached it nothing is added,
    // so a long text pushes the rest to the right instead of being cut.
    constexpr View_Builder& Pad(size_t to) {
        while (column < to) {
            Put(" ");
        }
        return *this;
    }
    // A field; its placeholder takes the width it is shown with.
    constexpr View_Builder& F(const Universal_Access_Data& d, size_t width = 2) {
        // Field and place are added in one step, which keeps the two orders equal. The width
        // includes both percent signs: 2 gives %%, 4 gives %00% and 8 gives %000000%. A width
        // below 2 still gives %%.
        if (count >= N) {
            throw "a view has more fields than its table says";
        }
        fields[count++] = d;
        Append('%');
        for (size_t i = 2; i < width; ++i) {
            Append('0');
        }
        Append('%');
        return *this;
    }
    constexpr View_Builder& EndLine() { return Put("\r\n"); }
    // "NAME    value  " up to the bit fields' column.
    constexpr View_Builder& Register(const char* name, const Universal_Access_Data& value, size_t width) {
        // A short name is filled to column 8, and one of eight or more characters gets a single
        // space instead. GPTMCR with a width of 4 ends at column 12 and is padded to 14.
        // TMSK1/TMSK2 ends at 11, its value runs from 12 to 16, and the bit part starts at 18.
        Put(name);
        Put(column >= 8 ? " " : "").Pad(8).F(value, width);
        return Pad(column + 2 > 14 ? column + 2 : 14);
    }
    // "| MNEM   H..L | text" on the register's line, or below it.
    constexpr View_Builder& Bits(const char* mnemonic, uint32_t high, uint32_t low) {
        // A fresh line is moved in to column 14, under the bit part of a register with a short
        // name. Straight after Register the column is not 0, so the first group stays on the
        // register's own line.
        if (column == 0) {
            Pad(14);
        }
        constexpr const char* kHex = "0123456789ABCDEF";
        // The high bit comes first, with one hex digit for each end: bits 14 to 8 print as E..8.
        const char range[] = {kHex[high & 15], '.', '.', kHex[low & 15], ' ', '|', ' ', '\0'};
        // The column is read after the bar and the mnemonic have been written, an order that C++17
        // guarantees for chained calls. The mnemonic's length cancels out, so for names of up to
        // seven characters the range starts nine columns after the bar: STOP begun at column 14
        // has its range at 23.
        return Put("| ").Put(mnemonic).Pad(column + 7 - Length(mnemonic)).Put(range);
    }
    // F stops a view with too many fields; this stops one with too few, which would leave empty
    // entries at the end of the array. The reference is to a local of the calling lambda, but the
    // lambda returns a value, so the view is copied out before the local ends.
    constexpr const View_Builder& Done() const {
        if (count != N) {
            throw "a view has fewer fields than its table says";
        }
        return *this;
    }
};

// Four characters each; the columns of the TPU host view count on that width.
constexpr const char* const kPriority[] = {" off", " low", " mid", "HIGH"};
constexpr const char* const kOffOn[] = {"off", " ON"};
constexpr const char* const kStopped[] = {"enabled", "STOPPED"};
constexpr const char* const kPins[] = {"input ", "OUTPUT"};
constexpr const char* const kAssignments[] = {"discrete", "QSPI/SCI"};

// ---- TPU - Main and Host I/F ----

constexpr uint32_t TPUMCR = 0x00;
constexpr uint32_t TICR = 0x08;
constexpr uint32_t CIER = 0x0A;
constexpr uint32_t CFSR0 = 0x0C;
constexpr uint32_t HSQR0 = 0x14;
constexpr uint32_t HSRR0 = 0x18;
constexpr uint32_t CPR0 = 0x1C;
constexpr uint32_t CISR = 0x20;

constexpr const char* const kTcr1Prescale[] = {"1", "2", "4", "8"};
constexpr const char* const kTpuEmulation[] = {"normal mode   ", "EMULATION MODE"};
constexpr const char* const kTcr2Gate[] = {"external clock", "gated clock   "};
constexpr const char* const kStopFlag[] = {"operating", "STOPPED  "};
constexpr const char* const kPrescalerClock[] = {"32", " 4"};

constexpr int32_t TPU_MAIN_FIELDS = 17;
// The lambda runs during the build and leaves a constant that holds both fields and template. The
// views below follow the same pattern: Register opens a register's line, Bits starts a bit group,
// Put and F add words and fields, EndLine closes the line, and Done checks the total.
constexpr auto kTpuMainView = [] {
    View_Builder<TPU_MAIN_FIELDS, 2000> v;
    v.Register("TPUMCR", Word(TPUMCR), 4).Bits("STOP", 15, 15).Put("The TPU is ").F(WordTexts(TPUMCR, 15, kStopped)).EndLine();
    v.Bits("TCR1P", 14, 13).Put("TCR1 prescaler divides by ").F(WordTexts(TPUMCR, 13, kTcr1Prescale));
    v.Put(": TCR1 period ").F(Time(335, TPUMCR)).Put(" us").EndLine();
    // The TCR2 prescaler is shown as its two raw bits, unlike TCR1's, which is shown as a divisor.
    // The period behind it is a read-only value derived from the same register.
    v.Bits("TCR2P", 12, 11).Put("TCR2 prescaler ").F(Field(t::BITS2, r::PERIPHERAL_16, TPUMCR, 11));
    v.Put(": gated TCR2 period ").F(Time(336, TPUMCR)).Put(" us").EndLine();
    v.Bits("EMU", 10, 10).Put("The TPU runs in ").F(WordTexts(TPUMCR, 10, kTpuEmulation)).EndLine();
    v.Bits("T2CG", 9, 9).Put("The TCR2 pin is an ").F(WordTexts(TPUMCR, 9, kTcr2Gate)).Put(": ");
    v.F(Derived(t::TARGET_TEXT, 337, TPUMCR)).EndLine();
    v.Bits("STF", 8, 8).Put("The TPU is ").F(WordTexts(TPUMCR, 8, kStopFlag)).EndLine();
    v.Bits("SUPV", 7, 7).Put("TPU registers are accessible at the ").F(WordTexts(TPUMCR, 7, kSupervisor));
    v.Put(" priviledge level").EndLine();
    v.Bits("PSCK", 6, 6).Put("The TCR1 prescaler input is the system clock divided by ");
    v.F(WordTexts(TPUMCR, 6, kPrescalerClock)).EndLine();
    v.Bits("IARB", 3, 0).Put("The interrupt arbitration number is ").F(Field(t::U4, r::PERIPHERAL_16, TPUMCR)).EndLine();
    v.Register("TICR", Word(TICR), 4).Bits("CIRL", 10, 8).Put("Channel interrupts request level ");
    v.F(WordTexts(TICR, 8, kDigits8)).EndLine();
    // The same four bits appear twice, as the high digit of the first and of the last of sixteen
    // vectors: a value of 4 reads $40 to $4F. An edit to either place changes the one bit group
    // behind both.
    v.Bits("CIBV", 7, 4).Put("Channel interrupt vectors are $").F(Field(t::U4, r::PERIPHERAL_16, TICR, 4), 3);
    v.Put("0 to $").F(Field(t::U4, r::PERIPHERAL_16, TICR, 4), 3).Put("F").EndLine();
    return v.Done();
}();

// Columns F down to 0, each row ending with its register words.
constexpr int32_t TPU_HOST_FIELDS = 108;
// One column per channel and one row per register group. The 108 fields are 16 channel fields in
// each of six rows plus the 12 raw words at the row ends: four for CFSR, two each for CPR, HSRR
// and HSQR, and one each for CISR and CIER.
constexpr auto kTpuHostView = [] {
    View_Builder<TPU_HOST_FIELDS, 2000> v;
    v.Put("Channel").Pad(7);
    for (const char* c : {"F", "E", "D", "C", "B", "A", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}) {
        v.Put("  ").Put(c).Put("  ");
    }
    v.EndLine();
    // Lays out one register group. bits is what a channel takes and words is how many 16-bit
    // registers the group has; the two are equal in the calls below because 16 channels share
    // 16-bit words. Calls with other pairs would give offsets outside the group.
    auto row = [&v](const char* name, uint32_t first, uint32_t bits, uint32_t words) {
        v.Put(name).Pad(7);
        const uint32_t perWord = 16 / bits;
        for (int32_t c = 15; c >= 0; --c) {
            const uint32_t channel = static_cast<uint32_t>(c);
            // The first word holds the highest channels, so the word index falls as the channel
            // number rises. For CFSR, with four bits a channel, channel 15 is in the first word at
            // shift 12. Channel 5 is in the third: 0x0C + 2 * (4 - 1 - 1) is 0x10, and its shift
            // is 4 * 1.
            const uint32_t offset = first + 2 * (words - 1 - channel / perWord);
            const uint32_t shift = bits * (channel % perWord);
            // A column in the heading is five characters wide, so the blanks around a field depend
            // on its size: one beside a four-character priority, three around two bits and four
            // around a single digit.
            if (first == CPR0) {
                v.Put(" ").F(WordTexts(offset, shift, kPriority)).Put("");
            } else if (bits == 2) {
                v.Put("  ").F(Field(t::BITS2, r::PERIPHERAL_16, offset, shift)).Put(" ");
            } else {
                v.Put("  ").F(Field(bits == 4 ? t::U4 : t::U1, r::PERIPHERAL_16, offset, shift)).Put("  ");
            }
        }
        v.Put("  ");
        // The raw words follow in address order, which puts the highest channels on the left here
        // too.
        for (uint32_t w = 0; w < words; ++w) {
            v.Put(" ").F(Word(first + 2 * w), 4);
        }
        v.EndLine();
    };
    row("CFSR", CFSR0, 4, 4);
    row("CPR", CPR0, 2, 2);
    row("HSRR", HSRR0, 2, 2);
    row("HSQR", HSQR0, 2, 2);
    row("CISR", CISR, 1, 1);
    row("CIER", CIER, 1, 1);
    return v.Done();
}();

// ---- QSM - Main, Port and SCI ----

constexpr uint32_t QSMMCR = 0x00;
constexpr uint32_t QILR = 0x04;
constexpr uint32_t SCCR0 = 0x08;
constexpr uint32_t SCCR1 = 0x0A;
constexpr uint32_t SCSR = 0x0C;
constexpr uint32_t SCDR = 0x0E;
constexpr uint32_t PORTQS = 0x15;
constexpr uint32_t PQSPAR = 0x16;
constexpr uint32_t DDRQS = 0x17;

constexpr int32_t QSM_MAIN_FIELDS = 9;
constexpr auto kQsmMainView = [] {
    View_Builder<QSM_MAIN_FIELDS, 1000> v;
    v.Register("QSMMCR", Word(QSMMCR), 4).Bits("STOP", 15, 15).Put("The QSM is ").F(WordTexts(QSMMCR, 15, kStopped)).EndLine();
    v.Bits("FRZ1", 14, 14).Put("On FREEZE the QSPI ").F(WordTexts(QSMMCR, 14, kFreeze)).EndLine();
    v.Bits("SUPV", 7, 7).Put("QSM registers are accessible at the ").F(WordTexts(QSMMCR, 7, kSupervisor));
    v.Put(" priviledge level").EndLine();
    v.Bits("IARB", 3, 0).Put("The interrupt arbitration number is ").F(Field(t::U4, r::PERIPHERAL_16, QSMMCR)).EndLine();
    // One word covers two byte registers: the two request levels lie in the high byte and the
    // vector in the low byte.
    v.Register("QILR/VR", Word(QILR), 4).Bits("ILQSPI", 13, 11).Put("QSPI interrupt request level ");
    v.F(WordTexts(QILR, 11, kDigits8)).EndLine();
    v.Bits("ILSCI", 10, 8).Put("SCI interrupt request level ").F(WordTexts(QILR, 8, kDigits8)).EndLine();
    v.Bits("INTV", 7, 0).Put("Interrupt vector (SCI even, QSPI odd) ").F(Field(t::U8, r::PERIPHERAL_16, QILR), 3).EndLine();
    return v.Done();
}();

constexpr int32_t QSM_PORT_FIELDS = 27;
// The 27 fields are the three registers in the first line and three fields for each of the eight
// pins, one bit taken from each register.
constexpr auto kQsmPortView = [] {
    View_Builder<QSM_PORT_FIELDS, 2000> v;
    v.Put("PQSPAR ").F(Byte(PQSPAR), 3).Put("   DDRQS ").F(Byte(DDRQS), 3).Put("   PORTQS ").F(Byte(PORTQS), 3).EndLine();
    v.Put("PIN       BIT  ASSIGNMENT  DIRECTION  DATA").EndLine();
    constexpr const char* kNames[8] = {"TXD", "PCS3", "PCS2", "PCS1", "PCS0/SS", "SCK", "MOSI", "MISO"};
    for (uint32_t i = 0; i < 8; ++i) {
        // The names are listed from bit 7 down, so TXD is bit 7 and MISO is bit 0 in the three
        // registers alike.
        const uint32_t bit = 7 - i;
        constexpr const char* kBits = "01234567";
        const char digit[] = {kBits[bit], '\0'};
        v.Put(kNames[i]).Pad(11).Put(digit).Put("   ");
        // Assignment, direction and data use setting ids of their own, while the whole registers
        // in the first line use the plain byte access. Both ways refer to the same offsets.
        Universal_Access_Data assignment = Texts(330, PQSPAR, bit, kAssignments);
        Universal_Access_Data direction = Texts(331, DDRQS, bit, kPins);
        assignment.bitShift = bit;
        direction.bitShift = bit;
        v.F(assignment).Put("    ").F(direction).Put("     ").F(Field(t::U1, 332, PORTQS, bit)).EndLine();
    }
    return v.Done();
}();

constexpr const char* const kSciLoop[] = {"normal    ", "LOOP BACK "};
constexpr const char* const kOpenDrain[] = {"push-pull ", "open drain"};
constexpr const char* const kIdleType[] = {"short", "long "};
constexpr const char* const kParity[] = {"even", "odd "};
constexpr const char* const kFrame[] = {"8 bits", "9 bits"};
constexpr const char* const kWake[] = {"idle line  ", "address bit"};
constexpr const char* const kSet[] = {"clear", " SET "};
constexpr const char* const kResume[] = {"first entry  ", "paused entry "};
constexpr const char* const kWrapTo[] = {"entry 0    ", "NEWQP entry"};

constexpr int32_t QSM_SCI_FIELDS = 32;
constexpr auto kQsmSciView = [] {
    View_Builder<QSM_SCI_FIELDS, 3000> v;
    // The divisor is read-only here; it is changed through the raw word in front of it. The bit
    // time is a text derived from the same register.
    v.Register("SCCR0", Word(SCCR0), 4).Bits("SCBR", 12, 0).Put("Baud rate divisor ").F(Derived(t::INT, r::PERIPHERAL_16, SCCR0));
    v.Put(": bit time ").F(Derived(t::TARGET_TEXT, 327, SCCR0)).EndLine();
    v.Register("SCCR1", Word(SCCR1), 4).Bits("LOOPS", 14, 14).Put("Receiver input is ").F(WordTexts(SCCR1, 14, kSciLoop)).EndLine();
    v.Bits("WOMS", 13, 13).Put("TXD output is ").F(WordTexts(SCCR1, 13, kOpenDrain)).EndLine();
    v.Bits("ILT", 12, 12).Put("Idle-line detect is ").F(WordTexts(SCCR1, 12, kIdleType)).EndLine();
    v.Bits("PT", 11, 11).Put("Parity is ").F(WordTexts(SCCR1, 11, kParity)).EndLine();
    v.Bits("PE", 10, 10).Put("Parity checking is ").F(WordTexts(SCCR1, 10, kEnabled)).EndLine();
    v.Bits("M", 9, 9).Put("Frames carry ").F(WordTexts(SCCR1, 9, kFrame)).EndLine();
    v.Bits("WAKE", 8, 8).Put("Wake-up by ").F(WordTexts(SCCR1, 8, kWake)).EndLine();
    v.Bits("TIE", 7, 7).Put("Transmit interrupt ").F(WordTexts(SCCR1, 7, kEnabled)).EndLine();
    v.Bits("TCIE", 6, 6).Put("Transmit complete interrupt ").F(WordTexts(SCCR1, 6, kEnabled)).EndLine();
    v.Bits("RIE", 5, 5).Put("Receiver interrupt ").F(WordTexts(SCCR1, 5, kEnabled)).EndLine();
    v.Bits("ILIE", 4, 4).Put("Idle-line interrupt ").F(WordTexts(SCCR1, 4, kEnabled)).EndLine();
    v.Bits("TE", 3, 3).Put("Transmitter ").F(WordTexts(SCCR1, 3, kEnabled)).EndLine();
    v.Bits("RE", 2, 2).Put("Receiver ").F(WordTexts(SCCR1, 2, kEnabled)).EndLine();
    v.Bits("RWU", 1, 1).Put("Receiver wake-up ").F(WordTexts(SCCR1, 1, kOffOn)).EndLine();
    v.Bits("SBK", 0, 0).Put("Send break ").F(WordTexts(SCCR1, 0, kOffOn)).EndLine();
    // The labels of the status flags are filled with blanks by hand so that the flags stand in one
    // column; a reworded label must keep its length.
    v.Register("SCSR", Word(SCSR), 4).Bits("TDRE", 8, 8).Put("Transmit data register empty ").F(WordTexts(SCSR, 8, kSet)).EndLine();
    v.Bits("TC", 7, 7).Put("Transmit complete            ").F(WordTexts(SCSR, 7, kSet)).EndLine();
    v.Bits("RDRF", 6, 6).Put("Receive data register full   ").F(WordTexts(SCSR, 6, kSet)).EndLine();
    v.Bits("RAF", 5, 5).Put("Receiver active              ").F(WordTexts(SCSR, 5, kSet)).EndLine();
    v.Bits("IDLE", 4, 4).Put("Idle line detected           ").F(WordTexts(SCSR, 4, kSet)).EndLine();
    v.Bits("OR", 3, 3).Put("Overrun error                ").F(WordTexts(SCSR, 3, kSet)).EndLine();
    v.Bits("NF", 2, 2).Put("Noise error                  ").F(WordTexts(SCSR, 2, kSet)).EndLine();
    v.Bits("FE", 1, 1).Put("Framing error                ").F(WordTexts(SCSR, 1, kSet)).EndLine();
    v.Bits("PF", 0, 0).Put("Parity error                 ").F(WordTexts(SCSR, 0, kSet)).EndLine();
    // The data register is shown as last written: reading it would take the received character.
    v.Register("SCDR", Field(t::U16, 328, SCDR), 4).Bits("R8/T8", 8, 8).F(Field(t::U1, 328, SCDR, 8));
    v.Put(" (ninth bit)").EndLine();
    // The whole word, the ninth bit and the data byte share one setting id, so the three agree.
    // Giving one of them the plain peripheral id would make drawing the window read the device.
    v.Bits("R/T", 7, 0).Put("Data as last written ").F(Field(t::U8, 328, SCDR)).EndLine();
    return v.Done();
}();

// ---- Standby RAM ----

constexpr int32_t STANDBY_RAM_FIELDS = 7;
constexpr const char* const kRamLock[] = {"writable ", "LOCKED   "};
constexpr const char* const kRamSpace[] = {"unrestricted data & program", "unrestricted program only  ",
                                           "supervisor data & program  ", "supervisor program only    "};
constexpr auto kStandbyRamView = [] {
    View_Builder<STANDBY_RAM_FIELDS, 1000> v;
    v.Register("RAMMCR", Word(0x00), 4).Bits("STOP", 15, 15).Put("The standby RAM is ").F(WordTexts(0x00, 15, kStopped)).EndLine();
    v.Bits("RLCK", 11, 11).Put("The base address registers are ").F(WordTexts(0x00, 11, kRamLock)).EndLine();
    v.Bits("RASP", 9, 8).Put("The array is in the ").F(WordTexts(0x00, 8, kRamSpace)).Put(" space").EndLine();
    v.Register("RAMBAH", Word(0x04), 4).EndLine();
    // The start address is one 32-bit value at 0x04 that spans RAMBAH and RAMBAL and is shown as
    // 24 bits: $00FF and $E000 give $FFE000.
    v.Register("RAMBAL", Word(0x06), 4).Put("| The array starts at ").F(Field(t::U24, r::PERIPHERAL_32, 0x04), 8).EndLine();
    return v.Done();
}();

// ---- QADC - Main, Channels and Ports ----

constexpr uint32_t QADCMCR = 0x00;
constexpr uint32_t QADCINT = 0x04;
constexpr uint32_t PORTQ = 0x06;
constexpr uint32_t DDRQ = 0x08;
constexpr uint32_t QACR0 = 0x0A;
constexpr uint32_t QACR1 = 0x0C;
constexpr uint32_t QACR2 = 0x0E;
constexpr uint32_t QASR = 0x10;
// The command words and the three result areas are tables of 16-bit entries with a common index.
// The results of a conversion appear three times, in three alignments. The 40 entries shown take
// 80 bytes, so the commands end at 0x7F, well before the first result table.
constexpr uint32_t CCW = 0x30;
constexpr uint32_t RJURR = 0xB0;
constexpr uint32_t LJSRR = 0x130;
constexpr uint32_t LJURR = 0x1B0;

constexpr const char* const kMux[] = {"not multiplexed          ", "externally multiplexed   "};

constexpr int32_t QADC_MAIN_FIELDS = 37;
// Register lines and bit groups in the order of their offsets. Inside a register the groups may
// come in another order than their bits, as RESUME before MQ2 does, because a field travels with
// its own place.
constexpr auto kQadcMainView = [] {
    View_Builder<QADC_MAIN_FIELDS, 3000> v;
    v.Register("QADCMCR", Word(QADCMCR), 4).Bits("STOP", 15, 15).Put("The QADC is ").F(WordTexts(QADCMCR, 15, kStopped)).EndLine();
    v.Bits("FRZ", 14, 14).Put("On FREEZE conversions ").F(WordTexts(QADCMCR, 14, kFreeze)).EndLine();
    v.Bits("SUPV", 7, 7).Put("QADC registers are accessible at the ").F(WordTexts(QADCMCR, 7, kSupervisor));
    v.Put(" priviledge level").EndLine();
    v.Bits("IARB", 3, 0).Put("The interrupt arbitration number is ").F(Field(t::U4, r::PERIPHERAL_16, QADCMCR)).EndLine();
    v.Register("QADCINT", Word(QADCINT), 4).Bits("IRLQ1", 14, 12).Put("Queue 1 interrupt request level ");
    v.F(WordTexts(QADCINT, 12, kDigits8)).EndLine();
    v.Bits("IRLQ2", 10, 8).Put("Queue 2 interrupt request level ").F(WordTexts(QADCINT, 8, kDigits8)).EndLine();
    v.Bits("IVB", 7, 2).Put("Interrupt vector base ").F(Field(t::U6, r::PERIPHERAL_16, QADCINT, 2)).EndLine();
    v.Register("QACR0", Word(QACR0), 4).Bits("MUX", 15, 15).Put("The inputs are ").F(WordTexts(QACR0, 15, kMux)).EndLine();
    // The register holds one less than the number of clocks, which is why the text adds 1: a value
    // of 7 reads 7 + 1 and means 8 clocks. The low time below works the same way.
    v.Bits("PSH", 8, 4).Put("QCLK high time: ").F(Field(t::U5, r::PERIPHERAL_16, QACR0, 4)).Put(" + 1 clocks, ");
    v.F(Time(338, QACR0)).Put(" ns").EndLine();
    v.Bits("PSA", 3, 3).Put("Prescaler add a clock: ").F(WordTexts(QACR0, 3, kNoYes)).EndLine();
    v.Bits("PSL", 2, 0).Put("QCLK low time: ").F(WordTexts(QACR0, 0, kDigits8)).Put(" + 1 clocks, ");
    v.F(Time(339, QACR0)).Put(" ns").EndLine();
    v.Register("QACR1", Word(QACR1), 4).Bits("CIE1", 15, 15).Put("Queue 1 completion interrupt ");
    v.F(WordTexts(QACR1, 15, kEnabled)).EndLine();
    v.Bits("PIE1", 14, 14).Put("Queue 1 pause interrupt ").F(WordTexts(QACR1, 14, kEnabled)).EndLine();
    v.Bits("MQ1", 12, 8).Put("Queue 1 mode ").F(Field(t::U5, r::PERIPHERAL_16, QACR1, 8)).EndLine();
    v.Register("QACR2", Word(QACR2), 4).Bits("CIE2", 15, 15).Put("Queue 2 completion interrupt ");
    v.F(WordTexts(QACR2, 15, kEnabled)).EndLine();
    v.Bits("PIE2", 14, 14).Put("Queue 2 pause interrupt ").F(WordTexts(QACR2, 14, kEnabled)).EndLine();
    v.Bits("RESUME", 7, 7).Put("Queue 2 resumes at the ").F(WordTexts(QACR2, 7, kResume)).EndLine();
    v.Bits("MQ2", 12, 8).Put("Queue 2 mode ").F(Field(t::U5, r::PERIPHERAL_16, QACR2, 8)).EndLine();
    // This line and the next explain the queue 2 mode above them, as a text and as an interval.
    // They have no bit range of their own and are therefore indented with Pad.
    v.Pad(28).F(Derived(t::TARGET_TEXT, 340, QACR2)).EndLine();
    v.Pad(28).Put("Interval: ").F(Time(342, QACR2)).Put(" us").EndLine();
    v.Bits("BQ2", 5, 0).Put("Queue 2 begins at entry ").F(Field(t::U6, r::PERIPHERAL_16, QACR2)).EndLine();
    v.Register("QASR", Word(QASR), 4).Bits("CF1", 15, 15).Put("Queue 1 complete ").F(WordTexts(QASR, 15, kSet)).EndLine();
    v.Bits("PF1", 14, 14).Put("Queue 1 paused   ").F(WordTexts(QASR, 14, kSet)).EndLine();
    v.Bits("CF2", 13, 13).Put("Queue 2 complete ").F(WordTexts(QASR, 13, kSet)).EndLine();
    v.Bits("PF2", 12, 12).Put("Queue 2 paused   ").F(WordTexts(QASR, 12, kSet)).EndLine();
    v.Bits("TOR1", 11, 11).Put("Queue 1 trigger overrun ").F(WordTexts(QASR, 11, kSet)).EndLine();
    v.Bits("TOR2", 10, 10).Put("Queue 2 trigger overrun ").F(WordTexts(QASR, 10, kSet)).EndLine();
    v.Bits("QS", 9, 6).Put("Queue status ").F(Field(t::U4, r::PERIPHERAL_16, QASR, 6)).EndLine();
    v.Bits("CWP", 5, 0).Put("The command word pointer is at entry ").F(Field(t::U6, r::PERIPHERAL_16, QASR)).EndLine();
    return v.Done();
}();

constexpr const char* const kSampleTimes[] = {" 2", " 4", " 8", "16"};

constexpr int32_t QADC_CHANNELS_FIELDS = 400;
constexpr auto kQadcChannelsView = [] {
    View_Builder<QADC_CHANNELS_FIELDS, 8000> v;
    v.Put("                                                            Results").EndLine();
    v.Put("CCW  Word P BYP IST (QCLKs, ns)       CHAN                            Right Sign. Left").EndLine();
    // Ten fields a row and 40 rows make the 400. The label is the entry number in hex, so the last
    // row, n = 39, is 27.
    for (uint32_t n = 0; n < 40; ++n) {
        constexpr const char* kHex = "0123456789ABCDEF";
        const char label[] = {kHex[n >> 4], kHex[n & 15], '\0'};
        // An entry's command and results lie at the same index in their tables: for entry 5 the
        // command is at 0x3A and the results are at 0xBA, 0x13A and 0x1BA.
        const uint32_t at = CCW + 2 * n;
        v.Put(label).Pad(4).F(Word(at), 4).Put(" ").F(Field(t::U1, r::PERIPHERAL_16, at, 9)).Put("  ");
        v.F(Field(t::U1, r::PERIPHERAL_16, at, 8)).Put("  ").F(WordTexts(at, 6, kSampleTimes)).Put(" ");
        // The time and the channel text are derived from this entry's command word, so they take
        // its offset; the channel number between them stays editable.
        v.F(Time(343, at)).Put(" ns ").F(Field(t::U6, r::PERIPHERAL_16, at)).Put(" ");
        v.F(Derived(t::TARGET_TEXT, 344, at)).Put(" ").F(Word(RJURR + 2 * n), 4).Put("  ");
        v.F(Word(LJSRR + 2 * n), 4).Put("  ").F(Word(LJURR + 2 * n), 4).EndLine();
    }
    return v.Done();
}();

constexpr int32_t QADC_PORTS_FIELDS = 38;
constexpr auto kQadcPortsView = [] {
    View_Builder<QADC_PORTS_FIELDS, 3000> v;
    v.Put("DDRQ ").F(Word(DDRQ), 4).Put("   PORTQ ").F(Word(PORTQ), 4).EndLine();
    v.Put("BIT  DIRECTION  DATA  PIN").EndLine();
    for (uint32_t n = 0; n < 12; ++n) {
        // The twelve rows cover bits 15 down to 4. With the two words in the first line, three
        // fields a row make 38.
        const uint32_t bit = 15 - n;
        constexpr const char* kHex = "0123456789ABCDEF";
        const char label[] = {kHex[bit], '\0'};
        v.Put(" ").Put(label).Pad(5).F(WordTexts(DDRQ, bit, kPins)).Put("     ");
        // The pin text has the same id and offset in the twelve rows, so the bit is passed along
        // as the shift to say which pin is meant.
        v.F(Field(t::U1, r::PERIPHERAL_16, PORTQ, bit)).Put("     ").F(Derived(t::TARGET_TEXT, 345, DDRQ, bit)).EndLine();
    }
    return v.Done();
}();

// ---- Static RAM submodule ----

constexpr int32_t STATIC_RAM_FIELDS = 32;
constexpr auto kStaticRamView = [] {
    View_Builder<STATIC_RAM_FIELDS, 1000> v;
    for (uint32_t line = 0; line < 4; ++line) {
        // The headings are fixed text, while the words follow the module offset in the view table.
        // If that offset changes, the headings must change with it.
        constexpr const char* kHeads[4] = {"FFF500", "FFF510", "FFF520", "FFF530"};
        v.Put(kHeads[line]).Put(" ");
        for (uint32_t w = 0; w < 8; ++w) {
            v.Put(" ").F(Word(16 * line + 2 * w), 4);
        }
        v.EndLine();
    }
    return v.Done();
}();

// ---- GPT - Main, Pulse Accumulate and PWM ----

constexpr uint32_t GPTMCR = 0x00;
constexpr uint32_t GPTICR = 0x04;
// Several GPT words are pairs of byte registers, with the first one in the high byte. Here the
// directions are bits 15 to 8 and the port data bits 7 to 0, and the views label such a word with
// both names.
constexpr uint32_t DDRGP = 0x06;
constexpr uint32_t OC1M = 0x08;
constexpr uint32_t TCNT = 0x0A;
constexpr uint32_t PACTL = 0x0C;
constexpr uint32_t TMSK = 0x20;
constexpr uint32_t TFLG = 0x22;
constexpr uint32_t CFORC = 0x24;
constexpr uint32_t PWMA = 0x26;
constexpr uint32_t PRESCL = 0x2C;

constexpr const char* const kPrescalerOut[] = {"not driven", "driven    "};
constexpr const char* const kPaMode[] = {"event counting       ", "gated time accumulate"};
constexpr const char* const kPaEdge[] = {"falling", "rising "};
constexpr const char* const kIc4Oc5[] = {"output compare 5", "input capture 4 "};
constexpr const char* const kPaClock[] = {"system clock / 512", "TCNT clock        ", "TOF               ",
                                          "external PCLK     "};
constexpr const char* const kPwmSpeed[] = {"fast", "slow"};
constexpr const char* const kPwmCounts[] = {"  256", "32768"};
constexpr const char* const kPinUse[] = {"PWM output  ", "forced level"};
constexpr const char* const kLevel[] = {"low ", "HIGH"};
constexpr const char* const kForce[] = {"no   ", "FORCE"};

constexpr int32_t GPT_MAIN_FIELDS = 38;
// Gives the whole module in one window. The pulse accumulator and PWM registers appear here mostly
// as raw words, since the two views after this one break them down.
constexpr auto kGptMainView = [] {
    View_Builder<GPT_MAIN_FIELDS, 4000> v;
    v.Register("GPTMCR", Word(GPTMCR), 4).Bits("STOP", 15, 15).Put("The GPT is ").F(WordTexts(GPTMCR, 15, kStopped)).EndLine();
    v.Bits("FRZ1", 14, 14).Put("On FREEZE the timers ").F(WordTexts(GPTMCR, 14, kFreeze)).EndLine();
    v.Bits("FRZ0", 13, 13).Put("On FREEZE the pulse accumulator ").F(WordTexts(GPTMCR, 13, kFreeze)).EndLine();
    v.Bits("STOPP", 12, 12).Put("The prescaler is ").F(WordTexts(GPTMCR, 12, kStopped)).EndLine();
    v.Bits("INCP", 11, 11).Put("Prescaler single step: ").F(WordTexts(GPTMCR, 11, kNoYes)).EndLine();
    v.Bits("SUPV", 7, 7).Put("GPT registers are accessible at the ").F(WordTexts(GPTMCR, 7, kSupervisor));
    v.Put(" priviledge level").EndLine();
    v.Bits("IARB", 3, 0).Put("The interrupt arbitration number is ").F(Field(t::U4, r::PERIPHERAL_16, GPTMCR)).EndLine();
    v.Register("GPTICR", Word(GPTICR), 4).Bits("IPA", 15, 12).Put("Priority adjust ").F(Field(t::U4, r::PERIPHERAL_16, GPTICR, 12)).EndLine();
    v.Bits("IPL", 10, 8).Put("Interrupt request level ").F(WordTexts(GPTICR, 8, kDigits8)).EndLine();
    v.Bits("IVBA", 7, 4).Put("Interrupt vector base ").F(Field(t::U4, r::PERIPHERAL_16, GPTICR, 4), 3).Put("0").EndLine();
    // The two bytes are taken out of the word by shifts of 8 and 0: $F00A reads as directions F0
    // and data 0A.
    v.Register("DDGRP/PORTGP", Word(DDRGP), 4).Put("| Directions ").F(Field(t::U8, r::PERIPHERAL_16, DDRGP, 8), 3);
    v.Put("  Data ").F(Field(t::U8, r::PERIPHERAL_16, DDRGP), 3).EndLine();
    v.Register("OC1M/OC1D", Word(OC1M), 4).Put("| Mask ").F(Field(t::U8, r::PERIPHERAL_16, OC1M, 8), 3);
    v.Put("  Data ").F(Field(t::U8, r::PERIPHERAL_16, OC1M), 3).EndLine();
    v.Register("TCNT", Word(TCNT), 4).EndLine();
    v.Register("PACTL/PACNT", Word(PACTL), 4).EndLine();
    v.Register("TMSK1/TMSK2", Word(TMSK), 4).Bits("I4/O5I", 15, 15).Put("IC4/OC5 interrupt ").F(WordTexts(TMSK, 15, kEnabled)).EndLine();
    v.Bits("OCI", 14, 11).Put("Output compare interrupts ").F(Field(t::U4, r::PERIPHERAL_16, TMSK, 11)).EndLine();
    v.Bits("ICI", 10, 8).Put("Input capture interrupts ").F(WordTexts(TMSK, 8, kDigits8)).EndLine();
    v.Bits("TOI", 7, 7).Put("Timer overflow interrupt ").F(WordTexts(TMSK, 7, kEnabled)).EndLine();
    v.Bits("PAOVI", 5, 5).Put("Pulse accumulator overflow interrupt ").F(WordTexts(TMSK, 5, kEnabled)).EndLine();
    v.Bits("PAII", 4, 4).Put("Pulse accumulator input interrupt ").F(WordTexts(TMSK, 4, kEnabled)).EndLine();
    v.Bits("CPROUT", 3, 3).Put("The prescaler output pin is ").F(WordTexts(TMSK, 3, kPrescalerOut)).EndLine();
    // The prescaler code is shown as a digit, and the three derived fields after it give its
    // divisor, the clock's period and a text, each resting on this same register.
    v.Bits("CPR", 2, 0).F(WordTexts(TMSK, 0, kDigits8)).Put(": TCNT clock is the system clock / ");
    v.F(Derived(t::INT, 359, TMSK)).Put(", ");
    v.F(Time(358, TMSK)).Put(" ns ").F(Derived(t::TARGET_TEXT, 360, TMSK)).EndLine();
    v.Register("TFLG1/TFLG2", Word(TFLG), 4).EndLine();
    v.Register("CFORC/PWMC", Word(CFORC), 4).Put("| PWM clock: system clock / ").F(Derived(t::INT, 362, CFORC)).Put(", ");
    v.F(Time(361, CFORC)).Put(" ns ").F(Derived(t::TARGET_TEXT, 363, CFORC)).EndLine();
    v.Register("PRESCL", Word(PRESCL), 4).EndLine();
    return v.Done();
}();

constexpr int32_t GPT_PA_FIELDS = 17;
constexpr auto kGptPaView = [] {
    View_Builder<GPT_PA_FIELDS, 3000> v;
    v.Register("PACTL/PACNT", Word(PACTL), 4).Bits("PAIS", 15, 15).Put("The PAI pin is ").F(WordTexts(PACTL, 15, kLevel)).EndLine();
    v.Bits("PAEN", 14, 14).Put("The pulse accumulator is ").F(WordTexts(PACTL, 14, kEnabled)).EndLine();
    v.Bits("PAMOD", 13, 13).Put("Mode: ").F(WordTexts(PACTL, 13, kPaMode)).EndLine();
    v.Bits("PEDGE", 12, 12).Put("Counts on the ").F(WordTexts(PACTL, 12, kPaEdge)).Put(" edge").EndLine();
    v.Bits("PCLKS", 11, 11).Put("The PCLK pin is ").F(WordTexts(PACTL, 11, kLevel)).EndLine();
    v.Bits("I4/O5", 10, 10).Put("The IC4/OC5 channel is ").F(WordTexts(PACTL, 10, kIc4Oc5)).EndLine();
    v.Bits("PACLK", 9, 8).Put("Gated clock: ").F(WordTexts(PACTL, 8, kPaClock)).Put(", ");
    // The divisor rests on TMSK although the line is about PACTL, because the prescaler bits are
    // in TMSK. It uses the same id as in the main view, so the two windows show one value.
    v.F(Time(367, PACTL)).Put(", TCNT / ").F(Derived(t::INT, 359, TMSK)).EndLine();
    v.Bits("PACNT", 7, 0).Put("Count ").F(Field(t::U8, r::PERIPHERAL_16, PACTL), 3).EndLine();
    v.Register("TMSK1/TMSK2", Word(TMSK), 4).Bits("PAOVI", 5, 5).Put("Overflow interrupt ").F(WordTexts(TMSK, 5, kEnabled)).EndLine();
    v.Bits("PAII", 4, 4).Put("Input interrupt ").F(WordTexts(TMSK, 4, kEnabled)).EndLine();
    // The flags sit at the same bits as their enables in TMSK: 5 for overflow and 4 for the input
    // edge.
    v.Register("TFLG1/TFLG2", Word(TFLG), 4).Bits("PAOVF", 5, 5).Put("Overflow ").F(WordTexts(TFLG, 5, kSet)).EndLine();
    v.Bits("PAIF", 4, 4).Put("Input edge ").F(WordTexts(TFLG, 4, kSet)).EndLine();
    return v.Done();
}();

constexpr int32_t GPT_PWM_FIELDS = 20;
// Two rows of eight fields, one for each channel, then four fields for the clock they share and
// the raw register.
constexpr auto kGptPwmView = [] {
    View_Builder<GPT_PWM_FIELDS, 3000> v;
    v.Put("       Force  Level  Pin use       Speed  Period (counts, ns)    Width").EndLine();
    for (uint32_t channel = 0; channel < 2; ++channel) {
        // PWM-A takes the higher bit of each pair, with force 9, level 1 and speed 3; PWM-B takes
        // 8, 0 and 2. The widths are neighbouring bytes, at PWMA and the byte after it.
        const uint32_t force = 9 - channel;
        const uint32_t level = 1 - channel;
        const uint32_t speed = 3 - channel;
        v.Put(channel == 0 ? "PWM-A  " : "PWM-B  ").F(WordTexts(CFORC, force, kForce)).Put("  ");
        // The force bit is shown twice, as an action and as its effect on the pin, and so is the
        // speed bit, as a name and as a period in counts. A change in either place changes the one
        // bit behind both.
        v.F(WordTexts(CFORC, level, kLevel)).Put("   ").F(WordTexts(CFORC, force, kPinUse)).Put("  ");
        v.F(WordTexts(CFORC, speed, kPwmSpeed)).Put("   ").F(WordTexts(CFORC, speed, kPwmCounts)).Put(" ");
        v.F(Time(364, CFORC, speed)).Put(" ns  ").F(Byte(PWMA + channel), 3).Put(" = ");
        v.F(Derived(t::INT, 368, PWMA + channel)).Put(" percent").EndLine();
    }
    v.Put("PPR=").F(WordTexts(CFORC, 4, kDigits8)).Put("; PWM CNT input is ").F(Time(361, CFORC)).Put(" ns or Fsys/");
    v.F(Derived(t::INT, 362, CFORC)).EndLine();
    v.Put("CFORC/PWMC ").F(Word(CFORC), 4).EndLine();
    return v.Done();
}();

// ---- QSM - QSPI ----

constexpr uint32_t SPCR0 = 0x18;
constexpr uint32_t SPCR1 = 0x1A;
constexpr uint32_t SPCR2 = 0x1C;
constexpr uint32_t SPCR3 = 0x1E;
constexpr uint32_t SPSR = 0x1F;
constexpr uint32_t QSPI_RR = 0x100;
constexpr uint32_t QSPI_TR = 0x120;
constexpr uint32_t QSPI_CR = 0x140;

constexpr const char* const kMaster[] = {"slave ", "MASTER"};
// A four-bit group needs sixteen texts. Code 0 stands for 16 bits, 8 to 15 stand for themselves,
// and 1 to 7 show question marks, two characters wide like the numbers.
constexpr const char* const kTransferBits[] = {"16", "??", "??", "??", "??", "??", "??", "??",
                                               " 8", " 9", "10", "11", "12", "13", "14", "15"};
constexpr const char* const kClockIdle[] = {"low ", "high"};
constexpr const char* const kClockPhase[] = {"captured on the leading edge ", "changed on the leading edge  "};

constexpr int32_t QSPI_FIELDS = 206;
// The 206 fields are 30 for the control and status registers, 48 for the three queue tables and
// 128 for the single bits of the 16 command bytes.
constexpr auto kQspiView = [] {
    View_Builder<QSPI_FIELDS, 8000> v;
    v.Register("SPCR0", Word(SPCR0), 4).Bits("MSTR", 15, 15).Put("The QSPI is ").F(WordTexts(SPCR0, 15, kMaster)).EndLine();
    v.Bits("WOMQ", 14, 14).Put("Outputs are ").F(WordTexts(SPCR0, 14, kOpenDrain)).EndLine();
    // The code is shown raw and then decoded from the same bits, so a raw 0 stands beside 16 bits
    // per transfer.
    v.Bits("BITS", 13, 10).F(Field(t::U4, r::PERIPHERAL_16, SPCR0, 10), 3).Put(": ").F(WordTexts(SPCR0, 10, kTransferBits));
    v.Put(" bits per transfer").EndLine();
    v.Bits("CPOL", 9, 9).Put("SCK is inactive ").F(WordTexts(SPCR0, 9, kClockIdle)).EndLine();
    v.Bits("CPHA", 8, 8).Put("Data are ").F(WordTexts(SPCR0, 8, kClockPhase)).EndLine();
    v.Bits("SPBR", 7, 0).Put("Baud rate ").F(Field(t::U8, r::PERIPHERAL_16, SPCR0), 3).Put(": SCK period ");
    v.F(Derived(t::TARGET_TEXT, 329, SPCR0)).EndLine();
    v.Register("SPCR1", Word(SPCR1), 4).Bits("SPE", 15, 15).Put("The QSPI is ").F(WordTexts(SPCR1, 15, kEnabled)).EndLine();
    v.Bits("DSCKL", 14, 8).Put("PCS to SCK delay ").F(Field(t::U7, r::PERIPHERAL_16, SPCR1, 8), 3).Put(": ");
    v.F(Time(333, SPCR1)).Put(" us").EndLine();
    v.Bits("DTL", 7, 0).Put("Delay after transfer ").F(Field(t::U8, r::PERIPHERAL_16, SPCR1), 3).Put(": ");
    v.F(Time(334, SPCR1)).Put(" us").EndLine();
    v.Register("SPCR2", Word(SPCR2), 4).Bits("SPIFIE", 15, 15).Put("Finished interrupt ").F(WordTexts(SPCR2, 15, kEnabled)).EndLine();
    v.Bits("WREN", 14, 14).Put("Wrap-around ").F(WordTexts(SPCR2, 14, kEnabled)).EndLine();
    v.Bits("WRTO", 13, 13).Put("Wraps to ").F(WordTexts(SPCR2, 13, kWrapTo)).EndLine();
    v.Bits("ENDQP", 11, 8).Put("The queue ends at entry ").F(Field(t::U4, r::PERIPHERAL_16, SPCR2, 8)).EndLine();
    v.Bits("NEWQP", 3, 0).Put("The queue begins at entry ").F(Field(t::U4, r::PERIPHERAL_16, SPCR2)).EndLine();
    // This register and the next are bytes, hence ByteTexts and a width of 2. Register pads the
    // shorter value, so the bit part still starts at column 14.
    v.Register("SPCR3", Byte(SPCR3), 2).Bits("LOOPQ", 2, 2).Put("Feedback path ").F(ByteTexts(SPCR3, 2, kEnabled)).EndLine();
    v.Bits("HMIE", 1, 1).Put("HALTA and MODF interrupt ").F(ByteTexts(SPCR3, 1, kEnabled)).EndLine();
    v.Bits("HALT", 0, 0).Put("Halt request ").F(ByteTexts(SPCR3, 0, kOffOn)).EndLine();
    v.Register("SPSR", Byte(SPSR), 2).Bits("SPIF", 7, 7).Put("Queue finished ").F(ByteTexts(SPSR, 7, kSet)).EndLine();
    v.Bits("MODF", 6, 6).Put("Mode fault     ").F(ByteTexts(SPSR, 6, kSet)).EndLine();
    v.Bits("HALTA", 5, 5).Put("Halted         ").F(ByteTexts(SPSR, 5, kSet)).EndLine();
    v.Bits("CPTQP", 3, 0).Put("Last completed entry ").F(Field(t::U4, r::PERIPHERAL_8, SPSR)).EndLine();
    v.Put("QSPI RAM    0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F").EndLine();
    v.Put("RR       ");
    // Receive and transmit entries are words, two bytes apart, while command entries are single
    // bytes. In the three rows an entry takes five characters, which keeps it under its heading.
    for (uint32_t n = 0; n < 16; ++n) {
        v.F(Word(QSPI_RR + 2 * n), 4).Put(" ");
    }
    v.EndLine().Put("TR       ");
    for (uint32_t n = 0; n < 16; ++n) {
        v.F(Word(QSPI_TR + 2 * n), 4).Put(" ");
    }
    v.EndLine().Put("CR       ");
    for (uint32_t n = 0; n < 16; ++n) {
        v.Put("  ").F(Byte(QSPI_CR + n), 2).Put(" ");
    }
    v.EndLine();
    constexpr const char* kCommandBits[8] = {"CONT", "BITSE", "DT", "DSCK", "PCS3", "PCS2", "PCS1", "PCS0"};
    // The command bytes are turned on their side: a row is one bit across the 16 entries and a
    // column is one entry. CONT in row 0 is bit 7 and PCS0 in row 7 is bit 0.
    for (uint32_t row = 0; row < 8; ++row) {
        v.Put(kCommandBits[row]).Pad(9);
        for (uint32_t n = 0; n < 16; ++n) {
            v.Put("   ").F(Field(t::U1, r::PERIPHERAL_8, QSPI_CR + n, 7 - row), 1).Put(" ");
        }
        v.EndLine();
    }
    return v.Done();
}();

// ---- TPU parameter RAM ----

constexpr char kParRamLine[] = "0  %00% %00%  %00% %00%   %00% %00%  %00% %00%";
constexpr size_t PAR_RAM_LINE = sizeof kParRamLine - 1;
// Copies the pattern once for each channel at build time. The size is 16 lines with two characters
// of line end, less the end of the last line, plus the closing zero, which is there because the
// array starts zeroed. Eight places in 16 lines make 128, one for each field of Cpu32_Tpu_Par_Ram.
constexpr auto kParRamLayout = [] {
    std::array<char, 16 * (PAR_RAM_LINE + 2) - 2 + 1> text{};
    size_t at = 0;
    for (size_t channel = 0; channel < 16; ++channel) {
        for (size_t i = 0; i < PAR_RAM_LINE; ++i) {
            text[at++] = kParRamLine[i];
        }
        // By now the position is just past the copied line, so stepping back one line length finds
        // its first character. After the line end had been added the same step would miss it by
        // two.
        text[at - PAR_RAM_LINE] = "0123456789ABCDEF"[channel];
        if (channel != 15) {
            text[at++] = '\r';
            text[at++] = '\n';
        }
    }
    return text;
}();

// ---- BDM instrumentation ----

constexpr const char* kInstrumentLayout = "                  Reads     Writes\r\n"
                                          "All Registers:   %000000%  %000000%\r\n"
                                          "Program Counter: %000000%  %000000%\r\n"
                                          "MemAccess8:      %000000%  %000000%\r\n"
                                          "MemAccess16:     %000000%  %000000%\r\n"
                                          "MemAccess32:     %000000%  %000000%\r\n"
                                          "Image Calls:     %000000%  %000000%\r\n"
                                          "Image Bytes:     %000000%  %000000%\r\n"
                                          "Bypass Calls:    %000000%  %000000%\r\n"
                                          "Bypass Bytes:    %000000%  %000000%\r\n"
                                          "Hardware:        %000000%  %000000%\r\n"
                                          "Timers:          %000000%  %000000%\r\n"
                                          "Peripheral Hit:  %000000%\r\n"
                                          "Peripheral Miss: %000000%\r\n"
                                          "Reset:           %000000%\r\n"
                                          "Step:            %000000%\r\n"
                                          "Port I/O's:   %%\r\n";
// The fields take consecutive setting ids in the template's reading order, reads before writes:
// the first two ids are the counts for all registers, the next two those for the program counter.
// A count put in the middle moves the ids behind it. FIELD_COUNT has to match the template's 27
// places, of which the last shows a plain integer.
constexpr auto kInstrumentFields = [] {
    std::array<Universal_Access_Data, Cpu32_Instrmnt::FIELD_COUNT> fields{};
    for (int32_t i = 0; i < Cpu32_Instrmnt::FIELD_COUNT; ++i) {
        const bool last = i == Cpu32_Instrmnt::FIELD_COUNT - 1;
        fields[static_cast<size_t>(i)] = Derived(last ? t::INT : t::U24, r::INSTRUMENT_FIRST + i, 0);
    }
    return fields;
}();
// No module offset goes into these fields, so one constant set can serve different targets. The
// peripheral views have to copy and adjust theirs.
constexpr auto kInstrumentPointers = MakeFieldPointers(kInstrumentFields);

// A place has an opening and a closing percent sign, so half the signs is the number of places;
// the zeros between them do not count.
size_t CountFields(const char* layout) {
    size_t percents = 0;
    for (const char* p = layout; *p; ++p) {
        percents += *p == '%' ? 1 : 0;
    }
    return percents / 2;
}

} // namespace

// A row gives the sub-type, the module's offset in it, the partner id and the title. The first row
// of an id may add fields, template and count, which the rows below it take over in
// Cpu32ViewFormat. Rows of one id must therefore stay together, with the full one first. An id
// without a full row, such as SIM - Ports, has a title but no contents.
constexpr std::array<Cpu32_View_Row, CPU32_VIEW_COUNT> g_cpu32ViewTable = {{
    {6, 0x000, 100, "SIM - Main", kSimMain.data(), kSimMainLayout, SIM_MAIN_FIELDS},
    {5, 0x100, 100, "SIM - Main"},
    {7, 0xA00, 100, "SIM - Main"},
    {8, 0x600, 100, "SIM - Main"},
    {9, 0xA00, 100, "SIM - Main"},
    {6, 0x000, 101, "SIM - Ports"},
    {5, 0x100, 101, "SIM - Ports"},
    {7, 0xA00, 101, "SIM - Ports"},
    {8, 0x600, 101, "SIM - Ports"},
    {9, 0xA00, 101, "SIM - Ports"},
    {6, 0x000, 102, "SIM - Chip Selects"},
    {5, 0x100, 102, "SIM - Chip Selects"},
    {7, 0xA00, 102, "SIM - Chip Selects"},
    {8, 0x600, 102, "SIM - Chip Selects"},
    {9, 0xA00, 102, "SIM - Chip Selects"},
    {9, 0x820, 113, "Masked ROM"},
    {7, 0xB40, 112, "Standby RAM", kStandbyRamView.fields.data(), kStandbyRamView.text.data(), STANDBY_RAM_FIELDS},
    {9, 0xB40, 112, "Standby RAM"},
    {6, 0x200, 103, "QSM - Main", kQsmMainView.fields.data(), kQsmMainView.text.data(), QSM_MAIN_FIELDS},
    {5, 0x300, 103, "QSM - Main"},
    {7, 0xC00, 103, "QSM - Main"},
    {8, 0x800, 103, "QSM - Main"},
    {9, 0xC00, 103, "QSM - Main"},
    {6, 0x200, 104, "QSM - Port", kQsmPortView.fields.data(), kQsmPortView.text.data(), QSM_PORT_FIELDS},
    {5, 0x300, 104, "QSM - Port"},
    {7, 0xC00, 104, "QSM - Port"},
    {8, 0x800, 104, "QSM - Port"},
    {9, 0xC00, 104, "QSM - Port"},
    {6, 0x200, 105, "QSM - QSPI", kQspiView.fields.data(), kQspiView.text.data(), QSPI_FIELDS},
    {5, 0x300, 105, "QSM - QSPI"},
    {7, 0xC00, 105, "QSM - QSPI"},
    {8, 0x800, 105, "QSM - QSPI"},
    {9, 0xC00, 105, "QSM - QSPI"},
    {6, 0x200, 106, "QSM - SCI", kQsmSciView.fields.data(), kQsmSciView.text.data(), QSM_SCI_FIELDS},
    {5, 0x300, 106, "QSM - SCI"},
    {7, 0xC00, 106, "QSM - SCI"},
    {8, 0x800, 106, "QSM - SCI"},
    {9, 0xC00, 106, "QSM - SCI"},
    {7, 0x200, 114, "QADC - Main", kQadcMainView.fields.data(), kQadcMainView.text.data(), QADC_MAIN_FIELDS},
    {9, 0x200, 114, "QADC - Main"},
    {7, 0x200, 116, "QADC - Channels", kQadcChannelsView.fields.data(), kQadcChannelsView.text.data(), QADC_CHANNELS_FIELDS},
    {9, 0x200, 116, "QADC - Channels"},
    {7, 0x200, 115, "QADC - Ports", kQadcPortsView.fields.data(), kQadcPortsView.text.data(), QADC_PORTS_FIELDS},
    {9, 0x200, 115, "QADC - Ports"},
    {6, 0x400, 108, "TPU - Main", kTpuMainView.fields.data(), kTpuMainView.text.data(), TPU_MAIN_FIELDS},
    {7, 0xE00, 108, "TPU - Main"},
    {9, 0xE00, 108, "TPU - Main"},
    {6, 0x400, 109, "TPU - Host I/F", kTpuHostView.fields.data(), kTpuHostView.text.data(), TPU_HOST_FIELDS},
    {7, 0xE00, 109, "TPU - Host I/F"},
    {9, 0xE00, 109, "TPU - Host I/F"},
    {6, 0x100, 107, "TPU Emulation RAM (TPURAM)", kTpuRam.data(), kTpuRamLayout, TPU_RAM_FIELDS},
    {7, 0xB00, 107, "TPU Emulation RAM (TPURAM)"},
    {9, 0xB00, 107, "TPU Emulation RAM (TPURAM)"},
    {7, 0x400, 117, "CTM4 - Bus I/F and Clocks"},
    {9, 0x400, 117, "CTM4 - Bus I/F and Clocks"},
    {7, 0x400, 118, "CTM4 - Free-Running Counters (FCSM)"},
    {9, 0x400, 118, "CTM4 - Free-Running Counters (FCSM)"},
    {7, 0x400, 119, "CTM4 - Modulus Counters (MCSM)"},
    {9, 0x400, 119, "CTM4 - Modulus Counters (MCSM)"},
    {7, 0x400, 120, "CTM4 - Double Actions (DASM)"},
    {9, 0x400, 120, "CTM4 - Double Actions (DASM)"},
    {7, 0x400, 121, "CTM4 - Pulse Width Modulators (PWM)"},
    {9, 0x400, 121, "CTM4 - Pulse Width Modulators (PWM)"},
    {8, 0x000, 122, "CTM6 - Bus I/F and Clocks"},
    {8, 0x000, 123, "CTM6 - Free-Running Counters (FCSM)"},
    {8, 0x000, 124, "CTM6 - Modulus Counters (MCSM)"},
    {8, 0x000, 126, "CTM6 - Double Actions Modes (DASM)"},
    {8, 0x000, 127, "CTM6 - Double Actions Bits  (DASM)"},
    {8, 0x000, 125, "CTM6 - Single Actions (SASM)"},
    {8, 0x080, 128, "Real Time Clock (RTC)"},
    {8, 0x088, 129, "Parallel Port I/O (PIOSM)"},
    {8, 0x100, 130, "Static RAM Submodule", kStaticRamView.fields.data(), kStaticRamView.text.data(), STATIC_RAM_FIELDS},
    {9, 0x000, 131, "TouCAN - Main"},
    {9, 0x000, 132, "TouCAN - Buffers"},
    {5, 0x000, 133, "GPT - Main", kGptMainView.fields.data(), kGptMainView.text.data(), GPT_MAIN_FIELDS},
    {5, 0x000, 134, "GPT IC - Input Captures"},
    {5, 0x000, 135, "GPT OC - Output Compares"},
    {5, 0x000, 136, "GPT PA - Pulse Accumulate", kGptPaView.fields.data(), kGptPaView.text.data(), GPT_PA_FIELDS},
    {5, 0x000, 137, "GPT PWM - Pulse Width Modulation", kGptPwmView.fields.data(), kGptPwmView.text.data(), GPT_PWM_FIELDS},
}};


// Gives a row of the table with its fields filled in. The completed copy is made once, on the
// first call, and lasts until the program ends, so the reference stays valid. The row must lie
// between 0 and CPU32_VIEW_COUNT - 1.
const Cpu32_View_Row& Cpu32ViewFormat(int32_t row) {
    static const std::array<Cpu32_View_Row, CPU32_VIEW_COUNT> resolved = [] {
        std::array<Cpu32_View_Row, CPU32_VIEW_COUNT> rows = g_cpu32ViewTable;
        for (size_t i = 0; i < rows.size(); ++i) {
            Cpu32_View_Row& r = rows[i];
            // Looking one row up is enough, since that row has already been completed: the
            // contents of SIM - Main pass from its first row through the four below it. The id
            // test stops them at the next view.
            if (!r.fields && i > 0 && rows[i - 1].partnerId == r.partnerId) {
                r.fields = rows[i - 1].fields;
                r.layout = rows[i - 1].layout;
                r.fieldCount = rows[i - 1].fieldCount;
            }
            // This matters most for the templates written by hand, which the builder does not
            // check. A wrong count would put values beside the wrong labels, so it is raised as a
            // fatal error with the view's title. Rows without fields are passed over.
            if (r.fields && CountFields(r.layout) != static_cast<size_t>(r.fieldCount)) {
                TheScreen().FatalInternalError("A peripheral view's template does not match its fields", r.title);
            }
        }
        return rows;
    }();
    return resolved[static_cast<size_t>(row)];
}

// Sets up one module's window for one target. The fields are copied from the shared constant table
// because the module offset goes into them, while the layout is kept as a pointer and must outlive
// this object. With null fields both lists stay empty, and vtp_GetWindowFormat then reports that
// there is no format.
Perphl_Partner::Perphl_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId,
                               int32_t moduleOffset, int32_t fieldCount, const Universal_Access_Data* fields,
                               const char* layout, const char* title)
    : Top_Partner(manager, targetIndex, partnerId, Top_Cpu32::CACHE_KIND_PERIPHERAL),
      m_moduleOffset(moduleOffset), m_title(title), m_layout(layout) {
    if (fields) {
        m_fields.assign(fields, fields + fieldCount);
    }
    for (Universal_Access_Data& field : m_fields) {
        // The module offset goes above the register's 16 bits: QILR at 0x04 in a module at 0x200
        // becomes 0x02000004.
        field.argument += static_cast<uint32_t>(moduleOffset) << 16;
        // The pointers lead into m_fields and are taken after it has its final size. Adding to it
        // later could move its elements and leave them dangling.
        m_pointers.push_back(&field);
    }
}

// Hands out pointers into this object, so they are good only while it lives. A view without fields
// returns 1 and leaves the outputs untouched, so the result must be tested before they are used.
int32_t Perphl_Partner::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                            const char*& text, int32_t& flags, uint32_t) {
    if (m_fields.empty()) {
        return 1;
    }
    fields = m_pointers.data();
    count = static_cast<int32_t>(m_pointers.size());
    text = m_layout;
    flags = 0;
    return 0;
}

Cpu32_Tpu_Par_Ram::Cpu32_Tpu_Par_Ram(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t subType,
                                     uint32_t windowSize)
    : Top_Partner(manager, targetIndex, PARTNER_KIND, Top_Cpu32::CACHE_KIND_PERIPHERAL), m_subType(subType) {
    // Where the TPU starts in the peripheral window: 0x400 on the MC68332 and 0xE00 otherwise, the
    // same offsets as in the view table's TPU rows.
    const uint32_t module = subType == target_sub_type::MC68332 ? 1024 : 3584;
    // The parameter RAM begins 256 bytes into the module and is 256 bytes long, so the window must
    // reach 512 bytes past the module's start: 1536 on the MC68332 and 4096 otherwise.
    if (windowSize < module + 512) {
        TheScreen().Unrecoverable("PRAM exceeds cache size", "");
    }
    for (uint32_t n = 0; n < FIELD_COUNT; ++n) {
        // The words run on from channel to channel, eight for each, as the template's lines do. On
        // the MC68332 the field n = 9, the second word of channel 1, gets 0x04000112.
        m_fields[n] = Field(t::U16, r::PERIPHERAL_16, (module << 16) + 0x100 + 2 * n);
        m_pointers[n] = &m_fields[n];
    }
    // The caret wraps between the first and the last word.
    m_fields.front().backStep = -(FIELD_COUNT - 1);
    // A step counts in its own direction, so both are negative. With 128 fields, going back from
    // field 0 by -127 lands on 127, and going forward from 127 by -127 lands on 0.
    m_fields.back().forwardStep = -(FIELD_COUNT - 1);
}

// The template is the same for the sub-types, but the fields belong to this object, because their
// module offset depends on the sub-type.
int32_t Cpu32_Tpu_Par_Ram::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                               const char*& text, int32_t& flags, uint32_t) {
    return Cpu32WindowFormat(m_pointers, kParRamLayout.data(), fields, count, text, flags);
}

// Fields and template are both constants here, so the format does not depend on the object's
// state.
int32_t Cpu32_Instrmnt::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                            const char*& text, int32_t& flags, uint32_t) {
    return Cpu32WindowFormat(kInstrumentPointers, kInstrumentLayout, fields, count, text, flags);
}
