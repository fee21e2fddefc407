// The window formats of a core and its view partners: the register window, the configuration view,
// the I/O pins and the two analog models. Each field reads and writes one named setting of the core.

#include "common/Setting_Id.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/mc33816/Mc33816Models.h"
#include "engine/mc33816/Mc33816SimTarget.h"

#include <array>
#include <cstddef>

namespace {

namespace t = uad_type;
namespace k = uad_kind;

// One field: the shown type, the setting and how its value travels; fields are editable unless marked.
struct Field {
    // The record being built. The calls below change it in place, and the conversion operator
    // copies it out, so a finished row does not refer back to its Field.
    Universal_Access_Data d;
    // `editable` is stored the other way round, as readOnly 0 or 1. The bit shift, the choice
    // texts and the argument are not set here; rows that need them add them afterwards.
    constexpr Field(uint32_t type, int32_t setting, uint32_t kind, bool editable = true) {
        d.type = type;
        d.settingId = setting;
        d.valueKind = kind;
        d.readOnly = editable ? 0 : 1;
    }
    // Returns the same field so that calls can be chained on a temporary. Keep the result by
    // value, as Signal does: a reference to the temporary would dangle once the statement ends.
    constexpr Field& Bit(uint32_t shift) {
        d.bitShift = shift;
        return *this;
    }
    // Taking the array by reference keeps its length N in the type, so the tables of two, three
    // and four texts all go through this one method.
    template <size_t N> constexpr Field& Choices(const char* keys, const char* const (&texts)[N]) {
        SetChoiceTexts(d, keys, texts);
        return *this;
    }
    // Being implicit, it lets `rows[i++] = Hex16(id)` and the braces of kInjectorRows take a Field
    // directly.
    constexpr operator Universal_Access_Data() const { return d; }
};

// Leaves out the constructor's last argument, so each row made this way is editable. Hex8 does the
// same.
constexpr Field Hex16(int32_t setting) {
    return Field(t::U16, setting, k::V16);
}
constexpr Field Hex8(int32_t setting) {
    return Field(t::U8, setting, k::V8);
}
// Reverses the constructor's default: a text row is read-only unless the caller passes true, which
// only the FILE_TYPE row does.
constexpr Field Shown(int32_t setting, bool editable = false) {
    return Field(t::TARGET_TEXT, setting, k::NONE, editable);
}
constexpr Field Pin(int32_t setting) {
    return Field(t::U1, setting, k::BIT1, false);
}
// A bit of the 128-bit chip-signal vector.
template <size_t N> constexpr Field Signal(uint32_t signal, const char* keys, const char* const (&texts)[N]) {
    // All signals share setting 75, and the shift alone picks one out: Signal(24, ...) shows bit
    // 24 of the vector.
    Field field = Field(t::STRING1, 75, k::V128, false).Bit(signal).Choices(keys, texts);
    // The signal goes with the request too: the comparator outputs have no value in the other mode.
    field.d.argument = signal;
    return field;
}

// Setting number of `ar`. The core window uses it once for the raw word and again for each decoded
// flag, so those rows are views of a single value.
constexpr int32_t AR = 34;
// These three tables are used with two keys each but hold a third text, a dash or blanks. Within a
// table all texts have the same length, so a changed value leaves the line as long as before.
constexpr const char* const kNoYes[] = {"No ", "Yes", " - "};
constexpr const char* const kClrSet[] = {"clr", "SET", " - "};
constexpr const char* const kLowHigh[] = {"Low ", "HIGH", "    "};
// A bit of `ar`, shown as a question or as a flag.
template <size_t N> constexpr Field ArBit(uint32_t bit, const char* keys, const char* const (&texts)[N]) {
    // The decoded bits are read-only. To change a flag in the window, edit the raw `ar` row, which
    // is made with Hex16.
    return Field(t::STRING1, AR, k::V16, false).Bit(bit).Choices(keys, texts);
}
constexpr Field Question(uint32_t bit) {
    return ArBit(bit, "ny", kNoYes);
}
constexpr Field Flag(uint32_t bit) {
    return ArBit(bit, "cs", kClrSet);
}

// Each %% is the place of one row of MakeCoreRows, in the same order, 58 of both. The build does
// not compare the two: a place added here needs its row at the same position there, or later
// values end up beside the wrong labels. The rxtx line, for example, takes four rows, the 12th to
// the 15th.
constexpr const char* kCoreTemplate = "r0:    %%\n"
                                      "r1:    %%\n"
                                      "r2:    %%\n"
                                      "r3:    %%\n"
                                      "r4:    %%\n"
                                      "ir:    %%\n"
                                      "mh:    %%\n"
                                      "ml:    %%\n"
                                      "flag:  %%\n"
                                      "cr:    %% (Control)\n"
                                      "sr:    %% (Status)\n"
                                      "rxtx:  %% %% %% %% (Inter-Core Com)\n"
                                      "===== Counters =======================\n"
                                      "cnt1/eoc1:  %%, %%\n"
                                      "cnt2/eoc2:  %%, %%\n"
                                      "cnt3/eoc3:  %%, %%\n"
                                      "cnt4/eoc4:  %%, %%\n"
                                      "===== Digital to Analog Cvtrs (DACs)==\n"
                                      "dacSssc:   %%\n"
                                      "dacOssc:   %%\n"
                                      "dacSsoc:   %%\n"
                                      "dacOsoc:   %%\n"
                                      "dac4h4n:   %%\n"
                                      "===== SPI Loopback ===================\n"
                                      "spi_add:   %% (SPI Address)\n"
                                      "spi_data:  %% (SPI Data)\n"
                                      "===== Code Addresses =================\n"
                                      "aux:   '%%' (%%) (Subroutine)\n"
                                      "irq:   '%%' (%%) (Interrupt)\n"
                                      "jr1:   '%%' (%%) (General Purpose 1)\n"
                                      "jr2:   '%%' (%%) (General Purpose 2)\n"
                                      "===== Flags ==========================\n"
                                      "ar:       %%\n"
                                      "===== Conversion (toint, toc2) =======\n"
                                      "conv   ar.CS:    Sign:  %%\n"
                                      "===== BITWISE (xor, or, and, not) ====\n"
                                      "all0   ar.MN:    All zeros?  %%\n"
                                      "all1   ar.MM:    All ones?   %%\n"
                                      "===== Addition/Subtraction ===========\n"
                                      "ar.A1/A0: ALU mode (stal): %%\n"
                                      "carry  ar.C:     Carry:           %%\n"
                                      "zero   ar.RZ:    Zero?            %%\n"
                                      "sgn    ar.RS:    Negative?        %%\n"
                                      "unu    ar.UU:    Unsigned underflow? %%\n"
                                      "ovu    ar.UO:    Unsigned overflow?  %%\n"
                                      "uns    ar.SU:    Signed underflow?   %%\n"
                                      "ovs    ar.SO:    Signed overflow?    %%\n"
                                      "===== Multiply/Shift =================\n"
                                      "csh    ar.SB:    Shift out bit:  %%\n"
                                      "mover  ar.MO:    Overflow?       %%\n"
                                      "mloss  ar.ML:    Precision loss? %%\n"
                                      "opd    ar.OD:    Operation %%\n"
                                      "DAC mode:   %% \n"
                                      "XM Address: %%  (Use %% Register)\n"
                                      "Core: %%\n";

// Has 23 places for the 23 rows of MakeConfigRows. The Simulator line takes three of them and the
// Memory line four: code size, used size, used share and data size.
constexpr const char* kConfigTemplate = "General\n"
                                        "   CPU Frequency:  %%\n"
                                        "   Latest thread is %% steps\n"
                                        "   Program Counter %%\n"
                                        "Verification:\n"
                                        "   Continuous Behavior = %%\n"
                                        "   Behavior Failures: %%\n"
                                        "   Script Failures:   %%\n"
                                        "Versions:\n"
                                        "   Simulator: %%.%%, Build %%\n"
                                        "   Memory: %% CODE (%% used %%), %% DATA.\n"
                                        "   Code: %%\n"
                                        "Files:\n"
                                        "   Application    %%\n"
                                        "   Project:       %%\n"
                                        "   Vrex Build:    %%\n"
                                        "   Source Code:   %%\n"
                                        "   Script:          %%\n"
                                        "   Script Report:   %%\n"
                                        "   Test Vector:     %%\n"
                                        "   Build:           %%\n"
                                        "   Master Behavior: %%\n";

// Has 48 places, matching MakeIoPinRows. Section and column headings are plain text and take no
// row. A sense line takes three rows, hs1 to hs5 and ls1 to ls6 take two each, and ls7 takes one.
constexpr const char* kIoPinsTemplate = "----- CURRENT SENSE ---\n"
                                        "Sense1: %%, %%, %%\n"
                                        "Sense2: %%, %%, %%\n"
                                        "Sense3: %%, %%, %%\n"
                                        "Sense4: %%, %%, %%\n"
                                        "----- HIGH SIDE -------\n"
                                        "     G    S   B\n"
                                        "hs1: %%  %%\n"
                                        "hs2: %%  %%\n"
                                        "hs3: %%  %%\n"
                                        "hs4: %%  %%\n"
                                        "hs5: %%  %%\n"
                                        "----- LOW SIDE --------\n"
                                        "     G    D\n"
                                        "ls1: %%  %%\n"
                                        "ls2: %%  %%\n"
                                        "ls3: %%  %%\n"
                                        "ls4: %%  %%\n"
                                        "ls5: %%  %%\n"
                                        "ls6: %%  %%\n"
                                        "ls7: %%\n"
                                        "----- Digital ---------\n"
                                        "DRVEN:   %%\n"
                                        "IRQB:    %%\n"
                                        "start1:  %%\n"
                                        "start2:  %%\n"
                                        "start3:  %%\n"
                                        "start4:  %%\n"
                                        "start5:  %%\n"
                                        "start6:  %%\n"
                                        "flag1:   %%\n"
                                        "flag2:   %%\n"
                                        "flag3:   %%\n"
                                        "----- MISC ------------\n"
                                        "Battery: %%\n"
                                        "Boost:   %%\n";

// Has 22 places, matching MakeConverterRows. Text values and chip signals alternate in the DAC
// part, so swapping two lines here without swapping their rows would put a level beside a voltage
// label.
constexpr const char* kConverterTemplate = "------------------------------\n"
                                           "Battery:       %%\n"
                                           "Load Current:  %%\n"
                                           "------------------------------\n"
                                           "Control:     %%\n"
                                           "g_ls7:       %%\n"
                                           "------------------------------\n"
                                           "VBoost:      %%\n"
                                           "I-Inductor:  %%\n"
                                           "I-RSense:    %%\n"
                                           "I-Cap:       %%\n"
                                           "V-Anode:     %%\n"
                                           "V-RSense:    %%\n"
                                           "------------------------------\n"
                                           "Op Amp Gain: %%  Volts/Volt\n"
                                           "Op Amp:      %%\n"
                                           "4h DAC:      %%\n"
                                           "4h_fbk:      %%\n"
                                           "4l DAC:      %%\n"
                                           "4l_fbk:      %%\n"
                                           "Divide:      %%\n"
                                           "Boost DAC    %%\n"
                                           "boost_fbk    %%\n"
                                           "------------------------------\n"
                                           "Inductor:        %%\n"
                                           "Capacitor:       %%\n"
                                           "Sense Resistor:  %%\n"
                                           "------------------------------\n";

constexpr const char* const kSign[] = {"Negative", "Positive"};
// Four texts for a field of two bits, padded to one length. The same padding is kept in the tables
// below.
constexpr const char* const kAluMode[] = {
    "2's complement NO overflow saturation  ", "2's complement WITH overflow saturation",
    "Unsigned, NO overflow saturation       ", "Unsigned, WITH overflow saturation     "};
constexpr const char* const kOperation[] = {"in progress", "complete   "};
constexpr const char* const kDacMode[] = {
    "    no access mode / boost access mode   ", "   dac access mode / dac 4h access mode  ",
    "offset access mode / dac 4n access mode  ", "  full access mode / dac 4h4n access mode"};
constexpr const char* const kAddressBase[] = {"ADDR_BASE", "    IR   "};

// Fills the rows in template order through a running index. kCoreRows is computed at compile time,
// so writing past the 58th row stops the build. A missing row does not: it leaves an empty row at
// the end and shifts the values before it. Change the array size, the rows and the template
// together.
constexpr std::array<Universal_Access_Data, 58> MakeCoreRows() {
    std::array<Universal_Access_Data, 58> rows{};
    size_t i = 0;
    for (int32_t id = 26; id <= 33; ++id) { // r0 to r4, ir, mh, ml
        rows[i++] = Hex16(id);
    }
    // Listed one by one because the settings form two separate runs, 46 to 48 and 57 to 60.
    for (int32_t id : {46, 47, 48, 57, 58, 59, 60}) { // flag, cr, sr, the four rxtx words
        rows[i++] = Hex16(id);
    }
    // Interleaves two runs of settings, as counter and end value share a line: n = 0 gives 38 and
    // 42, n = 3 gives 41 and 45.
    for (int32_t n = 0; n < 4; ++n) { // cntN, eocN
        rows[i++] = Hex16(38 + n);
        rows[i++] = Hex16(42 + n);
    }
    for (int32_t id = 50; id <= 54; ++id) { // the four DAC codes and dac4h4n
        rows[i++] = Hex8(id);
    }
    // The template shows the SPI address before the data, so setting 55 goes in ahead of 49.
    rows[i++] = Hex16(55);
    rows[i++] = Hex16(49);
    // aux, irq, jr1, jr2: the label text, then the word address.
    constexpr int32_t kCodeRegisters[4][2] = {{61, 35}, {62, 56}, {63, 36}, {64, 37}};
    // The pairs are listed because the address settings do not follow the order of the labels: irq
    // uses 56, between 35 for aux and 36 for jr1. The label is read-only, while the address can be
    // edited.
    for (const auto& code : kCodeRegisters) {
        rows[i++] = Shown(code[0]);
        rows[i++] = Hex16(code[1]);
    }
    // The raw word. The 15 rows after it decode its 16 bits, each bit shown once, from the sign in
    // bit 14 to the operation state in bit 0.
    rows[i++] = Hex16(AR);
    rows[i++] = ArBit(14, "np", kSign);
    rows[i++] = Question(10);
    rows[i++] = Question(9);
    // Covers bits 11 and 12, hence the four texts. With `ar` = 0x1000 the field is 0x1000 >> 11 =
    // 2. No other decoded row uses these two bits.
    rows[i++] = Field(t::STRING2, AR, k::V16, false).Bit(11).Choices("1234", kAluMode);
    rows[i++] = Flag(13);
    // The order is that of the template lines, from zero at bit 6 down to ovs at bit 1. Reordering
    // the list would swap the answers between labels.
    for (uint32_t bit : {6u, 5u, 4u, 3u, 2u, 1u}) { // zero, sgn, unu, ovu, uns, ovs
        rows[i++] = Question(bit);
    }
    for (uint32_t bit : {15u, 8u, 7u}) { // csh, mover, mloss
        rows[i++] = Flag(bit);
    }
    rows[i++] = ArBit(0, "ic", kOperation);
    // Not a part of `ar`: the two bits are setting 74 itself, so there is no shift, and unlike the
    // decoded rows above this one can be edited.
    rows[i++] = Field(t::STRING2, 74, k::BITS2).Choices("ndof", kDacMode);
    rows[i++] = Hex16(66);
    // Fills the place in parentheses on the XM Address line, after the address from setting 66.
    rows[i++] = Field(t::STRING1, 65, k::BIT1).Choices("ai", kAddressBase);
    rows[i++] = Shown(setting_id::TARGET_NAME);
    return rows;
}
// Needs static storage, because kCorePointers holds the addresses of these rows. All core windows
// share this one table.
constexpr std::array<Universal_Access_Data, 58> kCoreRows = MakeCoreRows();
// The pointers are not const although the rows are constant objects, so whoever receives them must
// only read through them.
constexpr std::array<Universal_Access_Data*, 58> kCorePointers = MakeFieldPointers(kCoreRows);

constexpr const char* const kOnOff[] = {"Off", "On ", " - "};

// Same scheme as MakeCoreRows: a running index in template order. The result serves only as the
// pattern that the Mc33816Config constructor copies.
constexpr std::array<Universal_Access_Data, 23> MakeConfigRows() {
    namespace s = setting_id;
    std::array<Universal_Access_Data, 23> rows{};
    size_t i = 0;
    rows[i++] = Shown(s::CLOCK_FREQUENCY);
    rows[i++] = Field(t::INT, s::ETPU_THREAD_STEPS, k::V32, false);
    rows[i++] = Hex16(25);
    rows[i++] = Field(t::STRING1, s::CONTINUOUS_VERIFY, k::BIT1).Choices("fn", kOnOff);
    // Both failure counts can be edited, whereas the version rows that follow are read-only.
    rows[i++] = Field(t::U32, s::BEHAVIOR_FAILURES, k::V32);
    rows[i++] = Field(t::U32, s::SCRIPT_FAILURES, k::V32);
    rows[i++] = Field(t::INT, s::SIMULATOR_VERSION_MAJOR, k::V32, false);
    rows[i++] = Field(t::INT, s::SIMULATOR_VERSION_MINOR, k::V32, false);
    // The build is a single character, so it travels as 8 bits where the two version numbers use
    // 32.
    rows[i++] = Field(t::CHARACTER, s::SIMULATOR_BUILD, k::V8, false);
    for (int32_t id = 629; id <= 632; ++id) { // code size, used, its share, data size
        rows[i++] = Shown(id);
    }
    // Passes true to make this text row editable.
    rows[i++] = Shown(s::FILE_TYPE, true);
    // The order must stay that of the Files section, from Application to Master Behavior. The
    // names have no numeric kind and are editable.
    for (int32_t id : {s::PROGRAM_PATH, s::PROJECT_FILE, s::VREX_BUILD_NAME, s::CODE_NAME, s::SCRIPT_NAME,
                       s::SCRIPT_REPORT_NAME, s::VECTOR_NAME, s::BUILD_NAME, s::MASTER_BEHAVIOR_NAME}) {
        rows[i++] = Field(t::FILE_NAME, id, k::NONE);
    }
    return rows;
}

// The window only displays: Shown without its second argument and Pin both give read-only rows,
// and nothing else is used here.
constexpr std::array<Universal_Access_Data, 48> MakeIoPinRows() {
    std::array<Universal_Access_Data, 48> rows{};
    size_t i = 0;
    // Voltage and current settings alternate, while the resistances are a run of their own: n = 0
    // gives 152, 153 and 79, and n = 3 gives 158, 159 and 82. Setting 82 is also the sense
    // resistor of the converter window.
    for (int32_t n = 0; n < 4; ++n) { // sense voltage, current, resistance
        rows[i++] = Shown(152 + 2 * n);
        rows[i++] = Shown(153 + 2 * n);
        rows[i++] = Shown(79 + n);
    }
    // Gates are settings 115 to 119 and sources 120 to 124, paired by line.
    for (int32_t n = 0; n < 5; ++n) { // high-side gate, source voltage
        rows[i++] = Pin(115 + n);
        rows[i++] = Shown(120 + n);
    }
    // Stops at ls6: n = 5 gives gate 130 and drain 137. Setting 131 lies between the two runs
    // because it is the gate of ls7, added after the loop.
    for (int32_t n = 0; n < 6; ++n) { // low-side gate, drain voltage
        rows[i++] = Pin(125 + n);
        rows[i++] = Shown(132 + n);
    }
    rows[i++] = Pin(131);                     // ls7 has no drain of its own
    for (int32_t id = 141; id <= 151; ++id) { // DRVEN, IRQB, start1 to start6, flag1 to flag3
        rows[i++] = Pin(id);
    }
    // Battery and boost voltage. The converter window shows the same two settings, and the
    // injector window shows the battery one.
    rows[i++] = Shown(76);
    rows[i++] = Shown(78);
    return rows;
}
constexpr std::array<Universal_Access_Data, 48> kIoPinRows = MakeIoPinRows();
constexpr std::array<Universal_Access_Data*, 48> kIoPinPointers = MakeFieldPointers(kIoPinRows);

constexpr const char* const kControl[] = {"synch, DCDC is controlled by the core                      ",
                                          "ASYNCH, DCDC in auto current control mode between 4L and 4h"};
constexpr const char* const kGain[] = {"5.8 ", "8.7 ", "12.6", "19.3"};

// Mixes text rows with single bits of the chip-signal vector. The index again follows the
// template, and the 22 rows must match its places.
constexpr std::array<Universal_Access_Data, 22> MakeConverterRows() {
    std::array<Universal_Access_Data, 22> rows{};
    size_t i = 0;
    rows[i++] = Shown(76);
    rows[i++] = Shown(104);
    rows[i++] = Signal(24, "sa", kControl);
    rows[i++] = Signal(11, "lh", kLowHigh);
    // Not in rising order: 109, the sense resistor current, stands between 105 and 106 because the
    // template lists the three currents before the two voltages.
    for (int32_t id : {78, 105, 109, 106, 107, 108}) { // VBoost, the three currents, anode, sense voltage
        rows[i++] = Shown(id);
    }
    // The only editable row of this window. Two bits select one of the four gains, and each gain
    // has its own key.
    rows[i++] = Field(t::STRING2, 67, k::BITS2).Choices("5816", kGain);
    rows[i++] = Shown(110);
    // From here each DAC value is followed by its feedback bit: 111 with signal 15, 112 with
    // signal 16 and 114 with signal 25. Setting 113, the Divide line, comes between them and has
    // no signal.
    rows[i++] = Shown(111);
    rows[i++] = Signal(15, "lh", kLowHigh);
    rows[i++] = Shown(112);
    rows[i++] = Signal(16, "lh", kLowHigh);
    rows[i++] = Shown(113);
    rows[i++] = Shown(114);
    rows[i++] = Signal(25, "lh", kLowHigh);
    for (int32_t id : {103, 77, 82}) { // inductor, capacitor, sense resistor
        rows[i++] = Shown(id);
    }
    return rows;
}
constexpr std::array<Universal_Access_Data, 22> kConverterRows = MakeConverterRows();
constexpr std::array<Universal_Access_Data*, 22> kConverterPointers = MakeFieldPointers(kConverterRows);

// A window of one row needs no filling function, but it keeps the same split into rows, pointers
// and template, so Answer serves it too.
constexpr std::array<Universal_Access_Data, 1> kInjectorRows = {Shown(76)};
constexpr std::array<Universal_Access_Data*, 1> kInjectorPointers = MakeFieldPointers(kInjectorRows);
constexpr const char* kInjectorTemplate = "Battery:       %%\n";

// Gives out pointers to the caller's table and format and copies neither, so both must live as
// long as the fields are in use. The count is the array length N, so it cannot differ from the
// table, though it says nothing about the places in the text.
template <size_t N>
int32_t Answer(const std::array<Universal_Access_Data*, N>& table, const char* format,
               Universal_Access_Data* const*& fields, int32_t& count, const char*& text, int32_t& option) {
    fields = table.data();
    count = static_cast<int32_t>(N);
    text = format;
    option = 0;
    return 0;
}

} // namespace

// The unnamed last argument is ignored, so the same format comes back whatever is asked for. The
// same holds for the other four classes below.
int32_t Mc33816SimTarget::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                              const char*& text, int32_t& option, uint32_t) {
    return Answer(kCorePointers, kCoreTemplate, fields, count, text, option);
}

// Unlike the other windows, each configuration view has rows of its own, and m_pointers leads into
// the m_rows of this very object. The object must therefore stay where it was built: a memberwise
// copy would still point at the rows of the first one.
Mc33816Config::Mc33816Config(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {
    // One constant pattern for all objects. The loop copies each row before taking its address, so
    // no pointer leads into the pattern itself.
    static constexpr std::array<Universal_Access_Data, 23> kRows = MakeConfigRows();
    for (size_t i = 0; i < kRows.size(); ++i) {
        m_rows[i] = kRows[i];
        m_pointers[i] = &m_rows[i];
    }
}

int32_t Mc33816Config::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                           const char*& text, int32_t& option, uint32_t) {
    // Passes a member table, so the field list is valid only while this object exists.
    return Answer(m_pointers, kConfigTemplate, fields, count, text, option);
}

int32_t MC33816IoPins::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                           const char*& text, int32_t& option, uint32_t) {
    // The table has static storage, so the answer does not depend on the object's lifetime. The
    // converter and the injector work the same way.
    return Answer(kIoPinPointers, kIoPinsTemplate, fields, count, text, option);
}

int32_t DcDcConverter::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                           const char*& text, int32_t& option, uint32_t) {
    return Answer(kConverterPointers, kConverterTemplate, fields, count, text, option);
}

int32_t InjectorModel::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                           const char*& text, int32_t& option, uint32_t) {
    return Answer(kInjectorPointers, kInjectorTemplate, fields, count, text, option);
}
