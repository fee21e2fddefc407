/*
 * Builds, at compile time, the rows and text templates from which the register window draws seven
 * views of an eTPU engine. A small builder fills one row at a time, and the rows stand in the
 * order of the %...% places in their template, so the two must change together. A row reaches its
 * value through a setting id or as a bit field of a host register, whose offset is engine A's. The
 * results leave through the View_Table records and pointer arrays in etpu_view; views that need
 * another engine's or a channel's rows alter copies.
 */
#include "engine/etpu/sim/ETpu_View_Tables.h"

#include "common/Setting_Id.h"

#include <array>
#include <cstddef>

namespace {

namespace s = setting_id;
namespace t = uad_type;
namespace k = uad_kind;

// A row of a table, made in place: type, setting and value kind first, the rest by name.
struct F {
    // The row under construction. What the chain of calls does not set keeps the default that
    // Universal_Access_Data gives it, so a plain row needs no more than the three constructor
    // arguments.
    Universal_Access_Data d;
    constexpr F(uint32_t type, int32_t setting, uint32_t kind) {
        d.type = type;
        d.settingId = setting;
        d.valueKind = kind;
    }
    // Like the other setters, this changes the object and returns it, so calls chain on a
    // temporary. The returned reference must not be kept: the row has to be copied out within the
    // same full expression, as the initialisers and return statements here do.
    constexpr F& At(uint32_t shift) {
        d.bitShift = shift;
        return *this;
    }
    // For a MEMORY_32 row this is a register offset; in the channel view's copies it is the
    // channel number.
    constexpr F& Arg(uint32_t argument) {
        d.argument = argument;
        return *this;
    }
    // Tells which instance of a setting is meant: the address space of a host register, a
    // semaphore, a step in the channel history, or the channel once the channel view has stamped
    // its copies.
    constexpr F& Index(uint32_t index) {
        d.index = index;
        return *this;
    }
    constexpr F& ReadOnly() {
        d.readOnly = 1;
        return *this;
    }
    // Set on the first and last microengine rows alone; the other rows keep the defaults.
    constexpr F& Steps(int32_t back, int32_t forward) {
        d.backStep = back;
        d.forwardStep = forward;
        return *this;
    }
    // The keyed texts, then (after the keys run out) the text that only sets the width.
    template <size_t N> constexpr F& Texts(const char* keys, const char* const (&texts)[N]) {
        // Leaves room for one text per key and the width text. The longest list here is kPdcm,
        // with sixteen values and a blank.
        static_assert(N <= Universal_Access_Data::MAX_TEXTS + 1);
        // Copies the pointers and not the characters. The array passed in may therefore be a local
        // one, as long as its entries point to string literals or into kSpaces.
        for (size_t i = 0; i < N; ++i) {
            d.texts[i] = texts[i];
        }
        // The key at position i belongs to the text at position i: with "cs" and kClrSet, c goes
        // with "clr" and s with "SET". The keys end one short of the texts, which leaves the last
        // text without a key.
        for (size_t i = 0; keys[i] != '\0' && i < Universal_Access_Data::MAX_TEXTS; ++i) {
            d.keys[i] = keys[i];
        }
        return *this;
    }
    // Lets a finished chain stand wherever a plain row is expected, both in the array initialisers
    // and in the rows[i++] assignments.
    constexpr operator Universal_Access_Data() const { return d; }
};

// Goes into the index of a host-register row, while the offset goes into its argument.
constexpr uint32_t CONTROL_SPACE = 3;

// Engine A's host-interface register offsets in Control space.
constexpr uint32_t MCR = 0;
// From here to CDTRER, each register has its engine B offset in kMoves of ETpu_View_Partners.cpp.
// An offset added here without an entry there would leave engine B's window showing engine A's
// register. MCR is shared, and the channel registers are moved by range.
constexpr uint32_t ECR = 20;
constexpr uint32_t TBCR = 32;
constexpr uint32_t REDCR = 44;
constexpr uint32_t CISR = 512;
constexpr uint32_t CDTRSR = 528;
constexpr uint32_t CIOSR = 544;
constexpr uint32_t CDTROSR = 560;
constexpr uint32_t CIER = 576;
constexpr uint32_t CDTRER = 592;
constexpr uint32_t CHANNEL_BASE = 1024;
constexpr uint32_t ChannelConfig(int32_t n) {
    // Sixteen bytes a channel: channel 3 has its configuration at 1024 + 48 = 1072, its control
    // word at 1076 and its HSR word at 1080. Channel 31 reaches 1528, inside the range that the
    // move to engine B shifts by 1024.
    return CHANNEL_BASE + 16u * static_cast<uint32_t>(n);
}
constexpr uint32_t ChannelControl(int32_t n) {
    return ChannelConfig(n) + 4;
}
constexpr uint32_t ChannelHsr(int32_t n) {
    return ChannelConfig(n) + 8;
}

// A bit field of the host-interface register word at the offset.
constexpr F Reg(uint32_t type, uint32_t offset, uint32_t shift = 0) {
    // The MEMORY_32 setting is what MoveRowToEngineB goes by when it looks for offsets to move.
    // The shift counts from the least significant bit, so a field at bits 31..29 has shift 29.
    return F(type, s::MEMORY_32, k::V32).Index(CONTROL_SPACE).Arg(offset).At(shift);
}

// Blanks of any width up to 64, for the width-only text of a keyed field that names none.
constexpr const char kSpaces[] = "                                                                ";
constexpr const char* Blank(size_t width) {
    // Points into the blanks so that exactly width of them remain before the terminator: Blank(30)
    // starts 34 characters in. A width above 64 would wrap the subtraction, which a constant
    // expression rejects.
    return kSpaces + (sizeof kSpaces - 1 - width);
}

// In these lists the position is the value: entry 0 is the text for 0, entry 1 the text for 1. The
// last entry belongs to no value and only sets the width.
constexpr const char* const kClrSet[] = {"clr", "SET", " - "};
constexpr const char* const kZeroOne[] = {"0", "1", " "};
constexpr const char* const kPriority[] = {" -", "lo", "Me", "HI", "  "};
constexpr const char* const kHsrr[] = {"0", "1", "2", "3", "4", "5", "6", "7", " "};
constexpr const char* const kLowHigh[] = {"Low ", "HIGH", "    "};
constexpr const char* const kTimeBase[] = {"TCR1", "TCR2", " -  "};
// The same words in two orders. This one is for bits that disable when set, such as
// ETPU_PRIORITY_PASSING_DISABLE, and the next one for bits that enable when set; mixing them up
// would turn the window's statement around.
constexpr const char* const kEnableDisable[] = {" ENABLE", "Disable", "       "};
constexpr const char* const kDisableEnable[] = {"Disable", " ENABLE", "       "};

// ---- Templates ----------------------------------------------------------------------------------
// One template line a source line, as the window shows it.
// clang-format off
constexpr const char* kAuTemplate =
    "tcr: %0000% %0000%\n"
    "ert: %0000% %0000%\n"
    "p:    %% %0000%\n"
    "diob:    %0000%\n"
    "sr:      %0000%\n"
    "a,b: %0000% %0000%\n"
    "c,d: %0000% %0000%\n"
    "rar:      %00%\n"
    "link:      %%\n"
    "chan:      %%\n"
    "Bus: %0000% %0000%\n"
    "Result:  %0000%\n"
    "MAC: %0000%,%0000%\n"
    " BRANCH PLA FLAGS\n"
    "Z    %0%,  MZ   %0%\n"
    "C    %0%,  MC   %0%\n"
    "N    %0%,  MN   %0%\n"
    "V    %0%,  MV   %0%\n"
    "LSR  %0%,  MBsy %0%\n"
    "MRLA %0%,  MRLB %0%\n"
    "TDLA %0%,  TDLB %0%\n"
    "FM1  %0%,  FM0  %0%\n"
    "oPin %0%,  iPin %0%\n"
    "PSS  %0%,  PRSS %0%\n"
    "P %0% %0% %0% %0%  %0% %0% %0% %0%"
    ;
// Eight places, filled by kHiddenRows: shift and size, then three pairs of an opcode and the text
// of its fields.
constexpr const char* kHiddenTemplate =
    "Ccs Shift: %%\n"
    "Op Size:   %%\n"
    "Last Instr %000000% Fields: \n"
    "    %%\n"
    "Next Instr %000000% Fields: \n"
    "    %%\n"
    "Test Instr %000000% Fields:\n"
    "    %%\n"
    ;
// Takes the 67 rows of MakeChanRows, line by line and from left to right, with column A before
// column B. A line added or moved here needs the same change there. From MCAP to TCAP each line
// takes two rows, the digit and its meaning.
constexpr const char* kChanTemplate =
    "           A              B\r\n"
    "Match:   %0000%,%0000%  %0000%,%0000%\r\n"
    "          %00%           %00%\r\n"
    "           %%             %%\r\n"
    "Capture: %0000%,%0000%  %0000%,%0000%\r\n"
    "          %00%           %00%\r\n"
    "mrle:     %0%            %0%\r\n"
    "mrl:      %0%            %0%\r\n"
    "tdl:      %0%            %0%\r\n"
    "%000000% Match and transition servicing\n"
    "%000000% Continuous Capture (eTPU2-Only)\n"
    "lsr:     %%\r\n"
    "During thread, %% matches\r\n"
    "Input Pin:  %% %%\r\n"
    "Output Pin: %%\r\n"
    "Output Buffer: %%\n"
    "IPAC A: %%\n"
    "IPAC B: %%\n"
    "OPAC A: %%\n"
    "OPAC B: %%\n"
    "Flags: 0=%0%,  1=%0%\n"
    "Channel Frame Addr: %00%\n"
    "%%\n"
    "Longest Thread: %% steps, %%, %% rams, Addr %%\n"
    "-------------------------------------------------\n"
    "PDCM: %%\n"
    "MSR=%%:   Match Service Requests: %%\n"
    "MCAP=%%:  Cross Action Unit 'Capture on Match' %%\n"
    "M1ET=%%:  %%\n"
    "M1EM2=%%: %%\n"
    "M1BM2=%%: %%\n"
    "M2BM1=%%: %%\n"
    "M2BT=%%:  %%\n"
    "T1BM1=%%: %%\n"
    "T2BM1=%%: %%\n"
    "TBM2=%%:  %%\n"
    "T1ET2=%%: %%\n"
    "TSR=%%:   %%\n"
    "TCAP=%%:  %%"
    ;
// The columns run from channel 1F down to 0, which is why the rows of a line are made with n
// falling from 31. Six lines of 32 fields and the time slot text make 193.
constexpr const char* kSchedTemplate =
    "      1F 1E 1D 1C 1B 1A 19 18  17 16 15 14 13 12 11 10    F  E  D  C  B  A  9  8   7  6  5  4  3  2  1  0\r\n"
    "Prty: %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%   %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%\r\n"
    "Srl:   %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Sgl:   %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "HSRR:  %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "LSR:   %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "M/TSR: %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Time Slot Assignments: %% ..."
    ;
// Twelve lines of channels, of which FM has two places per channel, one for each bit: 13 times 32
// gives the 416 rows of MakeHostRows.
constexpr const char* kHostTemplate =
    "        1F 1E 1D 1C 1B 1A 19 18  17 16 15 14 13 12 11 10    F  E  D  C  B  A  9  8   7  6  5  4  3  2  1  0\r\n"
    "CFSR:   %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%   %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%\r\n"
    "CPR:    %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%   %% %% %% %% %% %% %% %%  %% %% %% %% %% %% %% %%\r\n"
    "HSRR:    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "FM:     %%%% %%%% %%%% %%%% %%%% %%%% %%%% %%%%  %%%% %%%% %%%% %%%% %%%% %%%% %%%% %%%%   %%%% %%%% %%%% %%%% %%%% %%%% %%%% %%%%  %%%% %%%% %%%% %%%% %%%% %%%% %%%% %%%%\r\n"
    "Entry:   %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "Dir:     %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CISR:    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CIER:    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CIOR:    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CDTRSR:  %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CDTRER:  %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    "CDTROSR: %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%    %%  %%  %%  %%  %%  %%  %%  %%   %%  %%  %%  %%  %%  %%  %%  %%\r\n"
    ;
// Takes the 51 rows of MakeConfigRows. A single line can draw on different sources: the entry
// table line shows a base address from a setting and, in brackets, the ETB field of the host
// register ECR.
constexpr const char* kConfigTemplate =
    "General\n"
    "   CPU Frequency:  %%\n"
    "   CPU Clock:      %%\n"
    "   Latest thread is %% steps %% rams (%% clocks)\n"
    "   %%\n"
    "   Entry Table Base Addr: %00% [ETB=%%]\n"
    "   TCRCLK Input Pin:  %%\n"
    "   Active Channel T[0]..T[-4]: %%,  %%,  %%,  %%\n"
    "   PC Address: %%,  Rtn: %%\n"
    "   Engine Relative Base Address: %00% (eTPU2 Only)\n"
    "   Scheduler Priority Passing %% (eTPU2 Only)\n"
    "   ETPU Phase:    %%\n"
    "Interrupts\n"
    "   Microcode Global Exception: %%\n"
    "   Illegal Instruction:        %%\n"
    "Verification:\n"
    "   Continuous Behavior = %%\n"
    "   Behavior Failures: %%\n"
    "   Script Failures:   %%\n"
    "Versions:\n"
    "   Simulator: %%.%%, Build %%\n"
    "   Model: %%,  Memory: %% CODE, %% DATA.\n"
    "   Code: %%,  Built for %%\n"
    "   Entry Point On Pin Direction (ETPD) %%\n"
    "   Out-Of-Range Opcode (SCMOFFDATAR) %%\n"
    "Files:\n"
    "   Application    %%\n"
    "   Project:       %%\n"
    "   Vrex Build:    %%\n"
    "   Source Code:   %%\n"
    "   Script:          %%\n"
    "   Script Report:   %%\n"
    "   Script Startup:  %%\n"
    "   Test Vector:     %%\n"
    "   Build:           %%\n"
    "   Master Behavior: %%\n"
    "Semaphores:\n"
    "   Semaphore 0 %% %%\n"
    "   Semaphore 1 %% %%\n"
    "   Semaphore 2 %% %%\n"
    "   Semaphore 3 %% %%\n"
    ;
// Takes the 55 rows of MakeTimersRows. Where a line ends in brackets, as with [TCR2P=%%], the
// explanation and the raw field are two separate rows, in that order.
constexpr const char* kTimersTemplate =
    "--------------- Module Configuration Register (MCR) -----\n"
    "MCR   %000000% | GTBE     0..0  |  Time bases in both engines are %% \r\n"
    "--------------- Time Base Configuration (TBCR)-----------\n"
    "TBCR  %000000% | TCR2CTL 31..29 |  TCR2 Clock source is %%\r\n"
    "               |                |  %%\n"
    "               | TCRF    28..27 |  External TCRCLK signal is filtered by %%\r\n"
    "               | AM      26..25 |  %%\r\n"
    "               | TCR2P   21..16 |  TCR2 prescaler divides by %% [TCR2P=%%]\r\n"
    "               | TCR1CTL 15..14 |  TCR1 prescaler clock source is %%\r\n"
    "               | TCR1CS  13..13 |  TCR1 clock source is %%\r\n"
    "               | TCR1P    7..0  |  TCR1 prescaler divides by %% [TCR1P=%%]\r\n"
    "               |                |  TCR1 Period: %%\n"
    "--------------- STAC Bus Configuration (REDCR)-----------\n"
    "REDCR %000000% | REN1    31..31 |  %%\r\n"
    "               | RSC1    30..30 |  %%\r\n"
    "               | SRV_ID1 27..24 |  %% [SRV_ID1=%%]\r\n"
    "               | SRV1    19..16 |  %% [SRV1=%%]\r\n"
    "               | REN2    15..15 |  %%\r\n"
    "               | RSC2    14..14 |  %%\r\n"
    "               | SRV_ID2 11..8  |  %% [SRV_ID2=%%]\r\n"
    "               | SRV2     3..0  |  %% [SRV2=%%]\r\n"
    "--------------- Tooth Program Register (TPR) ------------\n"
    "TPR       %00% | LAST    15..15 |  %%\r\n"
    "               | MISSCNT 14..13 |  %%\r\n"
    "               | IPH     12..12 |  %%\r\n"
    "               | HOLD    11..11 |  %%\r\n"
    "               | TICKS    9..0  |  %% + 1 = (%% dec) angle ticks in each tooth tick\r\n"
    "--------------- Tick Rate Register (TRR) ----------------\n"
    "TRR     %0000% | INT     23..9  |  %00% Integer part of TCR1 clocks in one angle tick\n"
    "               | FRAC     8..0  |  %00%  Fractional part of TCR1 clocks in one angle tick\n"
    "               |                |  The next angle increment is in %% (dec) TCR1 ticks\n"
    "               |                |  Each angle increment takes %00% TCR1 increments or %0%\n"
    "               |                |  Each PLL tooth takes %000%, %000% /revolution\n"
    "               |                |  which correspnds to %00% RPM\n"
    "--------------- Timer Counter 2 (TCR2) ------------------\n"
    "TCR2    %0000% | Cycles         |  %%  Current Cycles (Tooth Count Resets)\n"
    "               | Tooth Ticks    |  %% / %% Current tooth tick counts\n"
    "               | Angle Ticks    |  %% / %% Current angle tick counts\r\n"
    "               | Angle          |  %% / %%  Current Angle\n"
    "--------------- Analyses --------------------------------\n"
    "Mode:  %%\n"
    "       %%\n"
    "TCRCLK Physical Tooth Detection Window:\n"
    "       %%\n"
    "TCRCLK Last Tooth\n"
    "       %%\n"
    ;
// clang-format on

// ---- Microengine registers and flags ------------------------------------------------------------

constexpr F Flag(int32_t setting) {
    // A one-bit setting that reads "clr" for 0 and "SET" for 1, with c and s as its keys.
    return F(t::STRING1, setting, k::BIT1).Texts("cs", kClrSet);
}
constexpr F PBit(uint32_t bit) {
    // The bit number counts within the whole 32-bit P word, so PBit(31) to PBit(24) spell out its
    // top byte from the left.
    return F(t::STRING1, s::ETPU_P_31_0, k::V32).At(bit).Texts("01", kZeroOne);
}

// Rows 0 to 19 are registers and buses, 20 to 39 flags, and 40 to 47 the bits of P's top byte.
// That byte is thus shown twice, once as a number and once bit by bit. Windows get these rows
// without a copy, for either engine, which works because none of them holds a host-register
// offset.
constexpr std::array<Universal_Access_Data, 48> kAuRows = {{
    F(t::U24, s::ETPU_TCR1, k::V24).Steps(-28, 1),
    F(t::U24, s::ETPU_TCR2, k::V24),
    F(t::U24, s::ETPU_ERTA, k::V24),
    F(t::U24, s::ETPU_ERTB, k::V24),
    F(t::U8, s::ETPU_P_31_0, k::V32).At(24),
    F(t::U24, s::ETPU_P_31_0, k::V32),
    F(t::U24, s::ETPU_DIOB, k::V24),
    F(t::U24, s::ETPU_SR, k::V24),
    F(t::U24, s::ETPU_A, k::V24),
    F(t::U24, s::ETPU_B, k::V24),
    F(t::U24, s::ETPU_C, k::V24),
    F(t::U24, s::ETPU_D, k::V24),
    F(t::U16, s::ETPU_RAR, k::V16),
    F(t::U8, s::ETPU_LINK, k::V8),
    F(t::U5, s::ETPU_CHAN, k::BITS5),
    F(t::U24, s::ETPU_A_BUS, k::V24).ReadOnly(),
    F(t::U24, s::ETPU_B_BUS, k::V24).ReadOnly(),
    F(t::U24, s::ETPU_RESULT_BUS, k::V24).ReadOnly(),
    F(t::U24, s::ETPU_MACH, k::V24),
    F(t::U24, s::ETPU_MACL, k::V24),
    Flag(s::ETPU_Z),
    Flag(s::ETPU_MZ),
    Flag(s::ETPU_C_FLAG),
    Flag(s::ETPU_MC),
    Flag(s::ETPU_N),
    Flag(s::ETPU_MN),
    Flag(s::ETPU_V),
    Flag(s::ETPU_MV),
    Flag(s::ETPU_SAMPLED_LSR),
    Flag(s::ETPU_MBSY),
    Flag(s::ETPU_SAMPLED_MRL_A),
    Flag(s::ETPU_SAMPLED_MRL_B),
    Flag(s::ETPU_SAMPLED_TDL_A),
    Flag(s::ETPU_SAMPLED_TDL_B),
    Flag(s::ETPU_FM1),
    Flag(s::ETPU_FM0),
    Flag(s::ETPU_CHAN_OUTPUT_PIN),
    Flag(s::ETPU_CHAN_INPUT_PIN),
    Flag(s::ETPU_PSS),
    Flag(s::ETPU_PRSS),
    PBit(31),
    PBit(30),
    PBit(29),
    PBit(28),
    PBit(27),
    PBit(26),
    PBit(25),
    PBit(24).Steps(1, -29),
}};

constexpr std::array<Universal_Access_Data, 48> MakeTargetAuRows() {
    std::array<Universal_Access_Data, 48> rows = kAuRows;
    // Index 47 is the last row, PBit(24), whose forward step is -29 in kAuRows. The index and both
    // array sizes must follow when rows are added or removed.
    rows[47].forwardStep = -28;
    return rows;
}
// Must stay as long as kAuRows, because GetTargetFormat reports kAu.count for this table too.
constexpr std::array<Universal_Access_Data, 48> kTargetAuRows = MakeTargetAuRows();

// ---- Pipeline -----------------------------------------------------------------------------------

constexpr std::array<Universal_Access_Data, 8> kHiddenRows = {{
    F(t::INT, s::ETPU_CCS_SHIFT, k::V32),
    F(t::INT, s::ETPU_OP_SIZE, k::V32),
    F(t::U32, s::ETPU_LAST_OPCODE, k::V32),
    F(t::TARGET_TEXT, s::ETPU_LAST_OPCODE_FIELDS, k::NONE),
    F(t::U32, s::ETPU_PC_OPCODE, k::V32),
    F(t::TARGET_TEXT, s::ETPU_PC_OPCODE_FIELDS, k::NONE),
    F(t::U32, s::TEST_INSTRUCTION, k::V32),
    F(t::TARGET_TEXT, s::ETPU_TEST_INSTRUCTION_FIELDS, k::NONE),
}};

// ---- Channel hardware of one channel ------------------------------------------------------------

constexpr const char* const kIpac[] = {
    "Do not detect transitions     ", "Detect rising edge only       ", "Detect falling edge only      ",
    "Detect both edges             ", "Detect input signal 0 on Match", "Detect input signal 1 on Match",
    "reserved                      ", "Disabled                      ", Blank(30)};
// The position is the three-bit action code, so the order is fixed: code 3 reads "Match toggles
// output signal". The texts are padded to the 34 characters of the closing blank.
constexpr const char* const kOpac[] = {"Do not change output signal       ",
                                       "Match sets output signal high     ",
                                       "Match sets output signal low      ",
                                       "Match toggles output signal       ",
                                       "Transition sets output signal low ",
                                       "Transition sets output signal high",
                                       "Transition toggles output signal  ",
                                       "Nil                               ",
                                       Blank(34)};
// Sixteen texts for a four-bit value. The keys 0 to F used with this list count the same
// positions, so A, or 10, is the user-defined mode.
constexpr const char* const kPdcm[] = {"Either Match, Blocking, Single Transition    ",
                                       "Either Match, Blocking, Double Transition    ",
                                       "Either Match, Non-Blocking, Single Transition",
                                       "Either Match, Non-Blocking, Double Transition",
                                       "MatchB Request, Single Transition            ",
                                       "MatchB Request, Double Transition            ",
                                       "Both Match, Single Transition                ",
                                       "Both Match, Double Transition                ",
                                       "Ordered Mode with MatchB, Single Transition  ",
                                       "Ordered Mode with MatchB, Double Transition  ",
                                       "User-Defined (UDCM, eTPU-2 only)             ",
                                       "Reserved                                     ",
                                       "Single Match, Single Transition              ",
                                       "Single Match, Double Transition              ",
                                       "Single Match Enhanced Mode, Single Transition",
                                       "Nil                                          ",
                                       Blank(45)};
// MSR is drawn twice from one setting, as a digit from this list and then as words from kMsrText:
// a value of 2 shows "2" and "on second match".
constexpr const char* const kMsrValue[] = {"0", "1", "2", "3", " "};
constexpr const char* const kMsrText[] = {"none           ", "on Match B only", "on second match",
                                          "on both matches", Blank(15)};

// A mode bit shown twice: its digit, then what it means.
struct Mode_Texts {
    // The text for 0, with the text for 1 after it. Both are padded to one length, because
    // ModeText measures this one alone to size the blank.
    const char* off;
    const char* on;
};
// Indexed by the distance from ETPU_MODE_MCAP, so the order must match both the run of setting ids
// and the template lines from MCAP to TCAP. Entry 10, for instance, is the TSR line and goes with
// setting ETPU_MODE_MCAP + 10.
constexpr Mode_Texts kModes[] = {
    {"disabled", "ENABLED "},
    {"TDL-A and TDL-B NOT enabled by MRL-A      ", "TDL's initially disabled, enabled by MRL-A"},
    {"MRL-B not enabled by MRL-A                ", "MRL-B initially disabled, enabled by MRL-A"},
    {"MRL-A being set does NOT block MRL-B                ",
     "Setting of MRL-A --> Clears MRLE-B & Cancels Match B"},
    {"MRL-B being set does NOT block MRL-A                ",
     "Setting of MRL-B --> Clears MRLE-A & Cancels Match A"},
    {"MRL-B does not block transitions ", "MRL-B blocks transition detection"},
    {"TDL-A does not block Match A", "TDL-A blocks Match A        "},
    {"TDL-B does not block Match A", "TDL-B blocks Match A        "},
    {"TDL-A Blocks MRL-B", "TDL-B Blocks MRL-B"},
    {"Independent TdlA/TdlB", "TdlA Set Enables TdlB"},
    {"Service Request on 1'st Transition", "Service Request on 2'nd Transition"},
    {"Cross Action unit capture on 1'st TDL", "No Cross-Action unit TDL capture     "},
};
// Counts characters in a way that works in a constant expression, where std::strlen is not
// guaranteed to.
constexpr size_t Length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}
constexpr F ModeText(int32_t mode) {
    // The mode must be 0 to 11. All calls are evaluated at compile time, so an index past the end
    // of kModes does not build.
    const Mode_Texts& m = kModes[mode];
    const char* const texts[] = {m.off, m.on, Blank(Length(m.off))};
    return F(t::STRING1, s::ETPU_MODE_MCAP + mode, k::BIT1).Texts("01", texts);
}
constexpr F ModeDigit(int32_t mode) {
    // Reads the same setting as ModeText for the same mode, so the digit and the words after it
    // show one value.
    return F(t::STRING1, s::ETPU_MODE_MCAP + mode, k::BIT1).Texts("01", kZeroOne);
}

constexpr F ChanFlag(int32_t setting) {
    return Flag(setting);
}

// These rows do not say which channel they show; ETpu_Chan::ChannelTable stamps the channel into
// its copies. The array starts as 67 default rows that i fills in turn. One row too many breaks
// the constant evaluation, but one too few leaves a default row at the end without any error, so
// the size must be kept in step by hand. The same goes for the other Make functions.
constexpr std::array<Universal_Access_Data, 67> MakeChanRows() {
    std::array<Universal_Access_Data, 67> rows{};
    size_t i = 0;
    // Entry 0 is the greater-or-equal compare, with key g, and entry 1 the equal-only compare,
    // with key e.
    const char* const compare[] = {">=", "==", "  "};
    const char* const lsr[] = {"   clr", "SET   ", "  -   "};
    const char* const buffer[] = {"Disabled", " ENABLED", "   -    "};
    rows[i++] = F(t::U24, s::ETPU_MATCH_A, k::V24);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_MATCH_A_TEXT, k::NONE);
    rows[i++] = F(t::U24, s::ETPU_MATCH_B, k::V24);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_MATCH_B_TEXT, k::NONE);
    // The bit is 0 for TCR1 and 1 for TCR2, although the keys are the digits 1 and 2.
    rows[i++] = F(t::STRING1, s::ETPU_MATCH_TIME_BASE_A, k::BIT1).Texts("12", kTimeBase);
    rows[i++] = F(t::STRING1, s::ETPU_MATCH_TIME_BASE_B, k::BIT1).Texts("12", kTimeBase);
    rows[i++] = F(t::STRING1, s::ETPU_MATCH_EQUAL_A, k::BIT1).Texts("ge", compare);
    rows[i++] = F(t::STRING1, s::ETPU_MATCH_EQUAL_B, k::BIT1).Texts("ge", compare);
    rows[i++] = F(t::U24, s::ETPU_CAPTURE_A, k::V24);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_CAPTURE_A_TEXT, k::NONE);
    rows[i++] = F(t::U24, s::ETPU_CAPTURE_B, k::V24);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_CAPTURE_B_TEXT, k::NONE);
    rows[i++] = F(t::STRING1, s::ETPU_CAPTURE_TIME_BASE_A, k::BIT1).Texts("12", kTimeBase);
    rows[i++] = F(t::STRING1, s::ETPU_CAPTURE_TIME_BASE_B, k::BIT1).Texts("12", kTimeBase);
    // A and B alternate because the template puts them side by side on the mrle, mrl and tdl
    // lines.
    for (int32_t id :
         {s::ETPU_MRLE_A, s::ETPU_MRLE_B, s::ETPU_MRL_A, s::ETPU_MRL_B, s::ETPU_TDL_A, s::ETPU_TDL_B}) {
        rows[i++] = ChanFlag(id);
    }
    // This bit works as a disable: 0 shows ENABLE and 1 shows Disable, the other way round from
    // the continuous capture row that follows.
    rows[i++] = F(t::STRING1, s::ETPU_MTD, k::BIT1).Texts("ed", kEnableDisable);
    rows[i++] = F(t::STRING1, s::ETPU_CONTINUOUS_CAPTURE, k::BIT1).Texts("de", kDisableEnable);
    rows[i++] = F(t::STRING1, s::ETPU_LSR, k::BIT1).Texts("cs", lsr);
    rows[i++] = F(t::STRING1, s::ETPU_ME, k::BIT1).Texts("de", kDisableEnable);
    rows[i++] = F(t::STRING1, s::ETPU_INPUT_PIN, k::BIT1).Texts("lh", kLowHigh);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_TCRCLK_USE_TEXT, k::NONE).ReadOnly();
    rows[i++] = F(t::STRING1, s::ETPU_OUTPUT_PIN, k::BIT1).Texts("lh", kLowHigh);
    rows[i++] = F(t::STRING1, s::ETPU_OUTPUT_BUFFER_ENABLE, k::BIT1).Texts("de", buffer);
    rows[i++] = F(t::STRING3, s::ETPU_IPAC_A, k::BITS3).Texts("01234567", kIpac);
    rows[i++] = F(t::STRING3, s::ETPU_IPAC_B, k::BITS3).Texts("01234567", kIpac);
    rows[i++] = F(t::STRING3, s::ETPU_OPAC_A, k::BITS3).Texts("01234567", kOpac);
    rows[i++] = F(t::STRING3, s::ETPU_OPAC_B, k::BITS3).Texts("01234567", kOpac);
    rows[i++] = ChanFlag(s::ETPU_FLAG0);
    rows[i++] = ChanFlag(s::ETPU_FLAG1);
    rows[i++] = F(t::U16, s::ETPU_CHAN_BASE, k::V16);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_CHANNEL_UTILIZATION_TEXT, k::NONE).ReadOnly();
    rows[i++] = F(t::INT, s::ETPU_LONGEST_STEPS, k::V32);
    // The target answers the longest thread's duration as a time.
    rows[i++] = F(t::TIME_TEXT, s::ETPU_LONGEST_TIME, k::NONE);
    rows[i++] = F(t::INT, s::ETPU_LONGEST_RAMS, k::V32).ReadOnly();
    rows[i++] = F(t::CONTEXT_ADDRESS, s::ETPU_LONGEST_ADDRESS, k::V32);
    rows[i++] = F(t::STRING4, s::ETPU_PDCM, k::BITS4).Texts("0123456789ABCDEF", kPdcm);
    rows[i++] = F(t::STRING2, s::ETPU_MSR, k::BITS2).Texts("0123", kMsrValue);
    rows[i++] = F(t::STRING2, s::ETPU_MSR, k::BITS2).Texts("0123", kMsrText);
    // 43 rows are in place by now; twelve pairs of digit and text bring them to 67.
    for (int32_t mode = 0; mode < 12; ++mode) {
        rows[i++] = ModeDigit(mode);
        rows[i++] = ModeText(mode);
    }
    return rows;
}
constexpr std::array<Universal_Access_Data, 67> kChanRows = MakeChanRows();

// ---- Scheduler and host interface of all channels -----------------------------------------------

constexpr F Priority(int32_t n) {
    // Two bits at shift 28 of the channel's configuration word; 0 to 3 read as "-", "lo", "Me" and
    // "HI", with d, l, m and h as keys. The scheduler and host views both use this row, so a
    // change here shows in both.
    return Reg(t::STRING2, ChannelConfig(n), 28).Texts("dlmh", kPriority);
}
constexpr F Hsrr(int32_t n) {
    // The low three bits of the channel's HSR word, shown as the digits 0 to 7. Shared by the
    // scheduler and host views as well.
    return Reg(t::STRING3, ChannelHsr(n)).Texts("01234567", kHsrr);
}

// The 64 priority and HSRR rows are host-register fields, and these are what engine B's copy
// moves. The other 129 rows read settings and are left as they are.
constexpr std::array<Universal_Access_Data, 193> MakeSchedulerRows() {
    std::array<Universal_Access_Data, 193> rows{};
    size_t i = 0;
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = Priority(n);
    }
    for (int32_t n = 31; n >= 0; --n) {
        // One 32-bit word holds a bit for each channel, so the setting stays the same along the
        // line and the shift picks the channel. Channel 31 comes first, under column 1F.
        rows[i++] = F(t::U1, s::ETPU_SRL, k::V32).At(static_cast<uint32_t>(n)).ReadOnly();
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = F(t::U1, s::ETPU_SGL, k::V32).At(static_cast<uint32_t>(n)).ReadOnly();
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = Hsrr(n);
    }
    for (int32_t n = 31; n >= 0; --n) {
        // Not marked read-only, unlike the Srl, Sgl and M/TSR lines around it.
        rows[i++] = F(t::U1, s::ETPU_LSR_MASK, k::V32).At(static_cast<uint32_t>(n));
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = F(t::U1, s::ETPU_PENDING_REQUESTS, k::V32).At(static_cast<uint32_t>(n)).ReadOnly();
    }
    // The one field that belongs to no channel; it fills the Time Slot Assignments line that
    // closes the template.
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_TIME_SLOTS, k::V16).ReadOnly();
    return rows;
}
constexpr std::array<Universal_Access_Data, 193> kSchedulerRows = MakeSchedulerRows();

// All 416 rows are host-register fields with offsets that differ between the engines, so moving
// the table to engine B changes each of them.
constexpr std::array<Universal_Access_Data, 416> MakeHostRows() {
    std::array<Universal_Access_Data, 416> rows{};
    size_t i = 0;
    const char* const entry[] = {"S", "A", " "};
    const char* const direction[] = {"i", "O", " "};
    for (int32_t n = 31; n >= 0; --n) {
        // Five bits from bit 16 up of the channel's configuration word.
        rows[i++] = Reg(t::U5, ChannelConfig(n), 16);
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = Priority(n);
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = Hsrr(n);
    }
    for (int32_t n = 31; n >= 0; --n) {
        // Bit 1 goes to the left of bit 0, so a field value of 2 reads as "10" under the channel's
        // column.
        rows[i++] = Reg(t::STRING1, ChannelControl(n), 1).Texts("01", kZeroOne);
        rows[i++] = Reg(t::STRING1, ChannelControl(n), 0).Texts("01", kZeroOne);
    }
    for (int32_t n = 31; n >= 0; --n) {
        // Bit 24 of the configuration word reads "S" for 0 and "A" for 1; bit 25, on the next line
        // of the window, reads "i" for 0 and "O" for 1.
        rows[i++] = Reg(t::STRING1, ChannelConfig(n), 24).Texts("sa", entry);
    }
    for (int32_t n = 31; n >= 0; --n) {
        rows[i++] = Reg(t::STRING1, ChannelConfig(n), 25).Texts("io", direction);
    }
    // Here one register serves all channels and the channel picks the bit, whereas in the rows
    // above the channel picks the word. Channel 5 on the CIER line is bit 5 at offset 576, or at
    // 580 for engine B. The offsets follow the template's lines from CISR to CDTROSR and not the
    // order of their addresses.
    for (uint32_t offset : {CISR, CIER, CIOSR, CDTRSR, CDTRER, CDTROSR}) {
        for (int32_t n = 31; n >= 0; --n) {
            rows[i++] = Reg(t::STRING1, offset, static_cast<uint32_t>(n)).Texts("01", kZeroOne);
        }
    }
    return rows;
}
constexpr std::array<Universal_Access_Data, 416> kHostRows = MakeHostRows();

// ---- Configuration and status summary -----------------------------------------------------------

constexpr const char* const kClock[] = {"-", "L", "M", "H", "-"};
constexpr const char* const kOnOff[] = {"Off", "On ", " - "};
constexpr const char* const kSupported[] = {"Not Supported", "  Supported  ", Blank(13)};
constexpr const char* const kSemaphore[] = {" Free ", "Locked", Blank(6)};

// Three of these rows are host-register fields, the ETB field and the two interrupt flags, and
// they alone change for engine B. The others name settings.
constexpr std::array<Universal_Access_Data, 51> MakeConfigRows() {
    std::array<Universal_Access_Data, 51> rows{};
    size_t i = 0;
    rows[i++] = F(t::TARGET_TEXT, s::CLOCK_FREQUENCY, k::NONE);
    rows[i++] = F(t::STRING32, s::TICKS, k::V32).Texts("olmh", kClock);
    rows[i++] = F(t::INT, s::ETPU_THREAD_STEPS, k::V32);
    rows[i++] = F(t::INT, s::ETPU_THREAD_RAMS, k::V32);
    rows[i++] = F(t::INT, s::ETPU_THREAD_CLOCKS, k::V32);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_UTILIZATION_TEXT, k::NONE);
    rows[i++] = F(t::U16, s::ETPU_ENTRY_TABLE_BASE, k::V16);
    // The low five bits of ECR, shown as ETB beside the base address from the row before. Engine
    // B's copy reads offset 24 in place of 20.
    rows[i++] = Reg(t::U5, ECR);
    rows[i++] = F(t::STRING1, s::ETPU_TCRCLK, k::BIT1).Texts("lh", kLowHigh);
    // The index is the step back in the channel history, 0 to 3, and fills the four places after
    // "Active Channel" from left to right.
    for (uint32_t step = 0; step < 4; ++step) {
        rows[i++] = F(t::U4, s::ETPU_CHANNEL_HISTORY, k::BITS4).Index(step);
    }
    rows[i++] = F(t::U16, s::ETPU_PC, k::V32);
    rows[i++] = F(t::U16, s::ETPU_RAR, k::V16);
    rows[i++] = F(t::U16, s::ETPU_ENGINE_BASE, k::V16);
    rows[i++] = F(t::STRING1, s::ETPU_PRIORITY_PASSING_DISABLE, k::BIT1).Texts("ed", kEnableDisable);
    rows[i++] = F(t::TARGET_TEXT, s::ETPU_PHASE_TEXT, k::NONE);
    // These are engine A's flags. MoveRowToEngineB recognises them by the shifts 27 and 25 and
    // lowers each by one, so the numbers here must stay equal to its two MCR constants.
    rows[i++] = Reg(t::STRING1, MCR, 27).Texts("cs", kClrSet);
    rows[i++] = Reg(t::STRING1, MCR, 25).Texts("cs", kClrSet);
    rows[i++] = F(t::STRING1, s::CONTINUOUS_VERIFY, k::BIT1).Texts("fn", kOnOff);
    rows[i++] = F(t::U32, s::BEHAVIOR_FAILURES, k::V32);
    rows[i++] = F(t::U32, s::SCRIPT_FAILURES, k::V32);
    rows[i++] = F(t::INT, s::SIMULATOR_VERSION_MAJOR, k::V32);
    rows[i++] = F(t::INT, s::SIMULATOR_VERSION_MINOR, k::V32);
    rows[i++] = F(t::CHARACTER, s::SIMULATOR_BUILD, k::V8);
    // In the order of the places for Model, CODE, DATA, Code and Built for, which spread over two
    // template lines.
    for (int32_t id : {s::ETPU_MODEL_TEXT, s::CODE_MEMORY_SIZE_TEXT, s::DATA_MEMORY_SIZE_TEXT, s::FILE_TYPE,
                       s::COMPILER_TARGET}) {
        rows[i++] = F(t::TARGET_TEXT, id, k::NONE);
    }
    rows[i++] = F(t::STRING1, s::ETPU_OUTPUT_PIN_VECTORING, k::BIT1).Texts("ns", kSupported);
    rows[i++] = F(t::STRING1, s::ETPU_OFF_DATA_REGISTER, k::BIT1).Texts("ns", kSupported);
    // One name for each line under "Files:", from Application to Master Behavior. Position alone
    // ties a name to its label, so the two lists must be reordered together.
    for (int32_t id :
         {s::PROGRAM_PATH, s::PROJECT_FILE, s::VREX_BUILD_NAME, s::CODE_NAME, s::SCRIPT_NAME,
          s::SCRIPT_REPORT_NAME, s::SCRIPT_STARTUP, s::VECTOR_NAME, s::BUILD_NAME, s::MASTER_BEHAVIOR_NAME}) {
        rows[i++] = F(t::FILE_NAME, id, k::NONE);
    }
    // The state and the owner text carry the same index, so that both places on a line speak of
    // one semaphore.
    for (uint32_t semaphore = 0; semaphore < 4; ++semaphore) {
        rows[i++] = F(t::STRING1, s::ETPU_SEMAPHORE, k::BIT1).Index(semaphore).Texts("lf", kSemaphore);
        rows[i++] = F(t::TARGET_TEXT, s::ETPU_SEMAPHORE_OWNER_TEXT, k::NONE).Index(semaphore);
    }
    return rows;
}
constexpr std::array<Universal_Access_Data, 51> kConfigRows = MakeConfigRows();

// ---- Time bases, STAC bus and angle clock -------------------------------------------------------

constexpr const char* const kTcr2Control[] = {"system clock/8 gated by external TCRCLK signal",
                                              "rising external TCRCLK Signal                 ",
                                              "falling external TCRCLK Signal                ",
                                              "rising and falling external TCRCLK Signal     ",
                                              "system clock/8 not gated                      ",
                                              "internal timebase source                      ",
                                              "TCR2==6, reserved                             ",
                                              "Frozen (except as red-line client)            ",
                                              Blank(46)};
// In the TCRF value, bit 0 chooses the channel's filter clock over system clock/2 and bit 1
// chooses integration over 2-sample mode. Value 2 is therefore integration on system clock/2.
constexpr const char* const kFilter[] = {
    "system clock/2, 2-sample mode           ", "channel's filter clock, 2-sample mode   ",
    "system clock/2, integration mode        ", "channel's filter clock, integration mode", Blank(40)};
// Value 0 turns the angle mode off; 1 to 3 turn it on and differ in the input that feeds it.
constexpr const char* const kAngleMode[] = {"ETPU ANGLE mode (EAC) is DISABLED              ",
                                            "ETPU ANGLE mode (EAC) is ENABLED - Input=TCRCLK",
                                            "ETPU ANGLE mode (EAC) is ENABLED - Input=CH1   ",
                                            "ETPU ANGLE mode (EAC) is ENABLED - Input=CH2   ", Blank(47)};
constexpr const char* const kTcr1Control[] = {"external TCRCLK pin     ", "internal timebase clock ",
                                              "system clock/2          ", "Frozen                  ",
                                              Blank(24)};
constexpr const char* const kTcr1Source[] = {"system clock/2", "system clock/1", Blank(14)};
// Used for both SRV_ID1 and SRV_ID2. Bit 0 gives the engine and bit 1 the time base, so 2 stands
// for eTPU_A TCR2.
constexpr const char* const kServerId[] = {"eTPU_A TCR1 Server ID", "eTPU_B TCR1 Server ID",
                                           "eTPU_A TCR2 Server ID", "eTPU_B TCR2 Server ID", Blank(21)};
constexpr const char* const kRen1[] = {"TCR1 client/server operation DISABLED",
                                       "TCR1 client/server operation ENABLED ", Blank(37)};
constexpr const char* const kRsc1[] = {"TCR1 resource assignment is CLIENT",
                                       "TCR1 resource assignment is SERVER", Blank(34)};
// Numbered like kServerId, so equal values of SRV1 and a server ID name the same engine and time
// base. kSrv2 keeps to this as well.
constexpr const char* const kSrv1[] = {
    "TCR1 resource server is eTPU_A TCR1", "TCR1 resource server is eTPU_B TCR1",
    "TCR1 resource server is eTPU_A TCR2", "TCR1 resource server is eTPU_B TCR2", Blank(35)};
constexpr const char* const kRen2[] = {"TCR2 client/server operation DISABLED",
                                       "TCR2 client/server operation ENABLED ", Blank(37)};
constexpr const char* const kRsc2[] = {"TCR2 resource assignment is CLIENT",
                                       "TCR2 resource assignment is SERVER", Blank(34)};
constexpr const char* const kSrv2[] = {
    "TCR2 resource server is eTPU_A TCR1", "TCR2 resource server is eTPU_B TCR1",
    "TCR2 resource server is eTPU_A TCR2", "TCR2 resource server is eTPU_B TCR2", Blank(35)};
constexpr const char* const kLast[] = {"Not the last tooth                                   ",
                                       "Is last tooth - reset TCR2 Tooth Counter on the tooth", Blank(53)};
constexpr const char* const kMissing[] = {"0 missing teeth", "1 missing tooth", "2 missing teeth",
                                          "3 missing teeth", Blank(15)};
constexpr const char* const kInsert[] = {"No operation               ", "Insert dummy physical tooth",
                                         Blank(27)};
constexpr const char* const kHold[] = {"Normal operation                                     ",
                                       "Force EAC to halt until detection of a physical tooth", Blank(53)};
constexpr const char* const kGlobalEnable[] = {"DISABLED", "ENABLED ", Blank(8)};

// For places whose words come from the target; the kind NONE means that the row describes no
// numeric value.
constexpr F Text(int32_t setting) {
    return F(t::TARGET_TEXT, setting, k::NONE);
}
constexpr F Tpr(uint32_t type, uint32_t shift) {
    // TPR is reached through a setting and not through a register offset, so these rows come
    // through the move to engine B unchanged.
    return F(type, s::ETPU_TPR, k::V16).At(shift);
}

// For engine B the TBCR rows move from offset 32 to 64 and the REDCR rows from 44 to 76. The two
// MCR rows stay, because both engines share that word and its bit 0.
constexpr std::array<Universal_Access_Data, 55> MakeTimersRows() {
    std::array<Universal_Access_Data, 55> rows{};
    size_t i = 0;
    rows[i++] = Reg(t::U32, MCR);
    rows[i++] = Reg(t::STRING1, MCR, 0).Texts("de", kGlobalEnable);
    rows[i++] = Reg(t::U32, TBCR);
    rows[i++] = Reg(t::STRING3, TBCR, 29).Texts("01234567", kTcr2Control);
    rows[i++] = Text(s::ETPU_TOOTH_EDGE_TEXT);
    rows[i++] = Reg(t::STRING2, TBCR, 27).Texts("0123", kFilter);
    rows[i++] = Reg(t::STRING2, TBCR, 25).Texts("0123", kAngleMode);
    // The divisor comes from the target as text, and the raw TCR2P field follows for the brackets.
    // The TCR1 prescaler line further down is built the same way.
    rows[i++] = Text(s::ETPU_TCR2_DIVISOR_TEXT);
    rows[i++] = Reg(t::U8, TBCR, 16);
    rows[i++] = Reg(t::STRING2, TBCR, 14).Texts("0123", kTcr1Control);
    rows[i++] = Reg(t::STRING1, TBCR, 13).Texts("01", kTcr1Source);
    rows[i++] = Text(s::ETPU_TCR1_DIVISOR_TEXT);
    rows[i++] = Reg(t::U8, TBCR, 0);
    rows[i++] = Text(s::ETPU_TCR1_SOURCE_TEXT);
    rows[i++] = Reg(t::U32, REDCR);
    rows[i++] = Reg(t::STRING1, REDCR, 31).Texts("01", kRen1);
    rows[i++] = Reg(t::STRING1, REDCR, 30).Texts("01", kRsc1);
    // Text and number are two rows at one shift. The text list covers the values 0 to 3, while the
    // U4 row after it gives the field as a number. The SRV1, SRV_ID2 and SRV2 lines repeat this
    // pair.
    rows[i++] = Reg(t::STRING2, REDCR, 24).Texts("0123", kServerId);
    rows[i++] = Reg(t::U4, REDCR, 24);
    rows[i++] = Reg(t::STRING2, REDCR, 16).Texts("0123", kSrv1);
    rows[i++] = Reg(t::U4, REDCR, 16);
    rows[i++] = Reg(t::STRING1, REDCR, 15).Texts("01", kRen2);
    rows[i++] = Reg(t::STRING1, REDCR, 14).Texts("01", kRsc2);
    rows[i++] = Reg(t::STRING2, REDCR, 8).Texts("0123", kServerId);
    rows[i++] = Reg(t::U4, REDCR, 8);
    rows[i++] = Reg(t::STRING2, REDCR, 0).Texts("0123", kSrv2);
    rows[i++] = Reg(t::U4, REDCR, 0);
    // The whole register comes first, then its fields from bit 15 down to TICKS in the low ten
    // bits.
    rows[i++] = Tpr(t::U16, 0);
    rows[i++] = Tpr(t::STRING1, 15).Texts("ni", kLast);
    rows[i++] = Tpr(t::STRING2, 13).Texts("0123", kMissing);
    rows[i++] = Tpr(t::STRING1, 12).Texts("ni", kInsert);
    rows[i++] = Tpr(t::STRING1, 11).Texts("nf", kHold);
    rows[i++] = Tpr(t::U10, 0);
    // The register field holds one less than the number of ticks, and the template writes the sum
    // out: a field of 99 is followed by 100 here.
    rows[i++] = F(t::INT, s::ETPU_TICKS_PER_TOOTH, k::V32);
    rows[i++] = F(t::U24, s::ETPU_TRR, k::V24);
    // TRR has nine fraction bits below its integer part. A value of 768 is 1 * 512 + 256, so this
    // row shows 1 and the next one 256, which together mean 1.5 TCR1 clocks per angle tick.
    rows[i++] = F(t::U16, s::ETPU_TRR_INTEGER, k::V16);
    // Takes the low nine bits straight from the whole TRR setting, with no shift, while the
    // integer part above has a setting of its own.
    rows[i++] = F(t::U9, s::ETPU_TRR, k::V24);
    rows[i++] = F(t::INT, s::ETPU_ANGLE_COUNTDOWN, k::V32);
    // Clocks and time per angle tick share one line, tooth and revolution time the next, and the
    // RPM text ends the group.
    for (int32_t id : {s::ETPU_CLOCKS_PER_ANGLE_TICK_TEXT, s::ETPU_ANGLE_TICK_TIME_TEXT,
                       s::ETPU_TOOTH_TIME_TEXT, s::ETPU_REVOLUTION_TIME_TEXT, s::ETPU_RPM_TEXT}) {
        rows[i++] = Text(id);
    }
    rows[i++] = F(t::U24, s::ETPU_TCR2, k::V24);
    // After the cycle count come two pairs of current count and total, for teeth and for angle
    // ticks. The ticks per tooth thus appear a second time, here as the total after the slash.
    for (int32_t id : {s::ETPU_ENGINE_CYCLES, s::ETPU_TOOTH_COUNT, s::ETPU_TEETH_PER_CYCLE,
                       s::ETPU_ANGLE_TICKS, s::ETPU_TICKS_PER_TOOTH}) {
        rows[i++] = F(t::INT, id, k::V32);
    }
    // The angle and the degrees per cycle share a line; the two PLL texts fill the Mode lines, and
    // the detection window and last tooth texts end the window.
    for (int32_t id : {s::ETPU_ANGLE_TEXT, s::ETPU_DEGREES_PER_CYCLE_TEXT, s::ETPU_ANGLE_PLL_TEXT,
                       s::ETPU_ANGLE_PLL_TEXT_2, s::ETPU_DETECTION_WINDOW_TEXT, s::ETPU_TOOTH_TEXT}) {
        rows[i++] = Text(id);
    }
    return rows;
}
constexpr std::array<Universal_Access_Data, 55> kTimersRows = MakeTimersRows();

// Pointer arrays for the tables that windows use without a copy. The rows behind them are
// constexpr objects, so nothing may write through these pointers; a view that has to change rows
// builds an ETpu_Field_Table instead.
constexpr auto kAuPointers = MakeFieldPointers(kAuRows);
constexpr auto kTargetAuPointers = MakeFieldPointers(kTargetAuRows);
constexpr auto kHiddenPointers = MakeFieldPointers(kHiddenRows);

} // namespace

namespace etpu_view {

// Rows and count come from the same array, so they cannot disagree. This table and the timers,
// host and scheduler ones hold engine A's offsets and are the source of the copy that each such
// view makes at construction.
const View_Table kConfig = {kConfigRows.data(), static_cast<int32_t>(kConfigRows.size()), kConfigTemplate};
const View_Table kTimers = {kTimersRows.data(), static_cast<int32_t>(kTimersRows.size()), kTimersTemplate};
const View_Table kHost = {kHostRows.data(), static_cast<int32_t>(kHostRows.size()), kHostTemplate};
const View_Table kScheduler = {kSchedulerRows.data(), static_cast<int32_t>(kSchedulerRows.size()),
                               kSchedTemplate};
// The views take the count and text from here but the rows from AuPointers or TargetAuPointers, so
// the length must fit both. Likewise, kHidden goes with HiddenPointers.
const View_Table kAu = {kAuRows.data(), static_cast<int32_t>(kAuRows.size()), kAuTemplate};
const View_Table kHidden = {kHiddenRows.data(), static_cast<int32_t>(kHiddenRows.size()), kHiddenTemplate};
// The source of the 33 copies in ETpu_Chan::ChannelTable; its own rows name no channel.
const View_Table kChan = {kChanRows.data(), static_cast<int32_t>(kChanRows.size()), kChanTemplate};

// The array holds kAu.count pointers and has static storage, so the caller has nothing to release.
Universal_Access_Data* const* AuPointers() {
    return kAuPointers.data();
}
// Same length and order as AuPointers, over the copy with the other forward step in its last row.
Universal_Access_Data* const* TargetAuPointers() {
    return kTargetAuPointers.data();
}
// Goes with kHidden.count and kHidden.text, and serves both engines.
Universal_Access_Data* const* HiddenPointers() {
    return kHiddenPointers.data();
}

} // namespace etpu_view
