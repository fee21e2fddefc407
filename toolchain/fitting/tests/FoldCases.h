/*
 * A constant table of instruction texts that pins down when a known register value may be folded
 * into an instruction and when the fold must be refused. A row's register, constant and width are
 * the inputs and its after text is the expected outcome; rows share no state. They are grouped by
 * operation, from zero on the A bus through addition, bit exchange and bitwise operations to
 * division and multiplication, and end with forms that are refused outright. Many neighbours
 * differ in one respect, such as flag sampling, the bus of the register or a constant just past a
 * limit, and so mark where a fold stops.
 */
#pragma once
// The folding cases that both the fitting tests and the run in the simulator use: an instruction, the
// register that holds a constant there, and the instruction with the constant folded in (or null when the
// fold is refused). The instruction's operation width is the width of its result.

#include "toolchain/fitting/ETpuTransform.h"

#include <cstdint>

namespace fit_test {

// An aggregate filled by position, so a new member belongs at the end with a default, or the
// existing rows shift. Pointers to string literals and plain numbers let the whole table be
// constexpr.
struct FoldCase {
    const char* name;
    // The register may stand on the A bus, on the B bus or on both. With p on both buses and p =
    // 5, the sum with carry in is 5 + 5 + 1, so the folded form adds #11 to zero.
    int32_t reg;
    // Negative values are written in two's complement at the operand's size: -128 is 0xFF80 for
    // *S16 and -2 is 0xFFFFFE for *S24. Both fit a signed byte, so they fold to *S8 with #0x80 and
    // #0xFE.
    uint32_t constant;
    // Uses the notation that Set in FitTestSupport.h reads. Set splits an item at its first equals
    // sign, so "CIN=Carry in = 1" names the field CIN and the value "Carry in = 1".
    const char* before;
    // Test for null before building a std::string from this, since constructing one from a null
    // pointer is undefined. The text can differ from the before text in more than the constant:
    // operands may change buses, DivU24 may become DivU8, and CCS may become CCSV.
    const char* after; // null: refused
    // Given in bits, with 0 for a width that is not known. It decides what part of the constant
    // matters: an 8-bit xor with 0x1234 folds to #0x34. It also bears on flags, as adding 0x12
    // while sampling flags folds at width 24 but is refused at width 0.
    int32_t width = 24;
    // The row that clears this adds #3 with a carry in to a register holding 7. Its folded form,
    // zero plus #11, needs no carry. Width has to be written out in such a row because it comes
    // first.
    bool encodable = true; // false: no format holds the instruction as it stands, only its folded form
};

using etpu_fit::ERG_A;
using etpu_fit::ERG_CHAN;
using etpu_fit::ERG_P;
using etpu_fit::ERG_P_15_0;
using etpu_fit::ERG_P_7_0;

// Shared by rows for either operand. Folding p leaves a on the A bus, while folding a moves p
// there, which addition allows because its operands commute.
inline constexpr const char* kAddAP = "ABD=sr; ALU=Add; ABS=a; BBS=p";
// The carry is absorbed into the immediate, so 0x1234 becomes #0x1235 and CIN disappears. With
// 0xFFFFFF the sum would be 0x1000000, which needs a 25th bit, and the fold is refused.
inline constexpr const char* kAddAPCarry = "ABD=sr; ALU=Add; ABS=a; BBS=p; CIN=Carry in = 1";
// Computes a - p as a + ~p + 1. For p = 1 that adds 0xFFFFFE + 1 = 0xFFFFFF, and for p = 0 it adds
// 0xFFFFFF + 1, which wraps to 0; both fold to a plain immediate. For p = 2 the immediate would be
// 0xFFFFFE, and the row expects a refusal.
inline constexpr const char* kSubAP =
    "ABD=sr; ALU=Add; ABS=a; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1";

// Rows that sample flags are stricter, because an equal result is not enough. 0x900000 + 0x900000
// wraps to 0x200000 and folds without flags, but adding 0x200000 to zero makes no carry, so the
// row with flags is refused. A byte plus 0x12 is at most 0x111 and folds with 16-bit flags, while
// a byte plus 0xFFF0 can pass 16 bits and does not. Bitwise constants must concern a single byte:
// or takes 0x1200 but not 0x123, and the and masks clear one byte, as 0xFF00FF does. Division
// folds a divisor of 10 but not 256, nor a constant dividend.
inline constexpr FoldCase kFoldCases[] = {
    // Zero on the A bus.
    {"p holds 0", ERG_P, 0, "ABD=sr; ALU=Add; ABS=p; BBS=#5", "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#5"},
    {"p holds 0 with flags", ERG_P, 0, "ABD=sr; ALU=Add; ABS=p; BBS=#5; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#5; CCS=SampleFlags"},
    {"chan holds 0", ERG_CHAN, 0, "ABD=sr; ALU=Add; ABS=chan; BBS=#5",
     "ABD=sr; ALU=Add; ABS=((U8) 0); BBS=#5"},
    {"a 16-bit register holds 0", ERG_P_15_0, 0, "ABD=sr; ALU=Add; ABS=p_15_0; BBS=#5",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#5"},
    // Subtraction.
    {"a - 1", ERG_P, 1, kSubAP, "ABD=sr; ALU=Add; ABS=a; BBS=#0xFFFFFF"},
    {"a - 0", ERG_P, 0, kSubAP, "ABD=sr; ALU=Add; ABS=a; BBS=#0"},
    {"a - 2", ERG_P, 2, kSubAP, nullptr},
    {"a - 1 without the carry", ERG_P, 1, "ABD=sr; ALU=Add; ABS=a; BBS=p; BINV=B-Bus is inverted", nullptr},
    {"a - p with p on both buses", ERG_P, 1,
     "ABD=sr; ALU=Add; ABS=p; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1", nullptr},
    {"a - 1 with flags", ERG_P, 1,
     "ABD=sr; ALU=Add; ABS=a; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1; "
     "CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=a; BBS=#0xFFFFFF; CCS=SampleFlags"},
    {"16-bit operands of a 24-bit subtraction", ERG_A, 1,
     "ABD=sr; ALU=Add; ABS=p_15_0; BBS=a; BINV=B-Bus is inverted; CIN=Carry in = 1; CCS=SampleFlags",
     nullptr},
    {"16-bit subtraction of 0 from a byte", ERG_A, 0,
     "ABD=p_15_0; ALU=Add; ABS=p_7_0; BBS=a; BINV=B-Bus is inverted; CIN=Carry in = 1; CCS=SampleFlags",
     "ABD=p_15_0; ALU=Add; ABS=p_7_0; BBS=#0; CCSV=SampleFlags16", 16},
    // The register on the A bus.
    {"B register to the A bus", ERG_A, 0x1234, kAddAP, "ABD=sr; ALU=Add; ABS=p; BBS=#0x1234"},
    {"B register to the A bus with flags", ERG_A, 0x1234, "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=p; BBS=#0x1234; CCS=SampleFlags"},
    {"the carry folds", ERG_A, 0x1234, kAddAPCarry, "ABD=sr; ALU=Add; ABS=p; BBS=#0x1235"},
    {"-1 is the inverted 0", ERG_A, 0xFFFFFF, kAddAP,
     "ABD=sr; ALU=Add; ABS=p; BBS=#0; BINV=B-Bus is inverted"},
    {"the sign bit", ERG_A, 0x800000, kAddAP, "ABD=sr; ALU=Add; ABS=p; BBS=#0x800000"},
    {"-1 with flags", ERG_A, 0xFFFFFF, "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags", nullptr},
    {"the sign bit with flags", ERG_A, 0x800000, "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=p; BBS=#0x800000; CCS=SampleFlags"},
    {"17 bits do not fit", ERG_A, 0x10000, kAddAP, nullptr},
    {"7 + 3 + carry", ERG_A, 7, "ABD=sr; ALU=Add; ABS=a; BBS=#3; CIN=Carry in = 1",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#11", 24, false},
    {"7 + 3 with flags", ERG_A, 7, "ABD=sr; ALU=Add; ABS=a; BBS=#3; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#10; CCS=SampleFlags"},
    {"a 24-bit sum to a basic register", ERG_A, 0x120000, "ABD=p; ALU=Add; ABS=a; BBS=#0x34",
     "ABD=p; ALU=Add; ABS=((u24) 0); BBS=#0x120034"},
    {"a 24-bit sum to d", ERG_A, 0x120000, "ABD=d; ALU=Add; ABS=a; BBS=#0x34", nullptr},
    {"0x800000 to d", ERG_A, 0x7FFFFF, "ABD=d; ALU=Add; ABS=a; BBS=#1",
     "ABD=d; ALU=Add; ABS=((u24) 0); BBS=#0x800000"},
    {"a 24-bit sum with flags", ERG_A, 0x120000, "ABD=p; ALU=Add; ABS=a; BBS=#0x34; CCS=SampleFlags",
     nullptr},
    {"a sum that carries out, with flags", ERG_A, 0xFFFFFF, "ABD=p; ALU=Add; ABS=a; BBS=#3; CCS=SampleFlags",
     nullptr},
    {"a 16-bit operation", ERG_A, 7, "ABD=p_15_0; ALU=Add; ABS=a; BBS=#3; CCS=SampleFlags", nullptr, 16},
    {"flags of one byte", ERG_A, 7, "ABD=sr; ALU=Add; ABS=a; BBS=#3; CCSV=SampleFlags8", nullptr},
    {"both operands", ERG_P, 5, "ABD=sr; ALU=Add; ABS=p; BBS=p; CIN=Carry in = 1",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#11"},
    {"both operands with flags", ERG_P, 5, "ABD=sr; ALU=Add; ABS=p; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#10; CCS=SampleFlags"},
    {"both operands into the sign bit with flags", ERG_P, 0x400000,
     "ABD=sr; ALU=Add; ABS=p; BBS=p; CCS=SampleFlags", nullptr},
    {"both operands beyond 24 bits", ERG_P, 0x900000, "ABD=sr; ALU=Add; ABS=p; BBS=p",
     "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#0x200000"},
    {"both operands beyond 24 bits with flags", ERG_P, 0x900000,
     "ABD=sr; ALU=Add; ABS=p; BBS=p; CCS=SampleFlags", nullptr},
    // The register on the B bus.
    {"B bus", ERG_P, 0x1234, kAddAP, "ABD=sr; ALU=Add; ABS=a; BBS=#0x1234"},
    {"B bus with the carry", ERG_P, 0x1234, kAddAPCarry, "ABD=sr; ALU=Add; ABS=a; BBS=#0x1235"},
    {"B bus with the carry and flags", ERG_P, 0x1234,
     "ABD=sr; ALU=Add; ABS=a; BBS=p; CIN=Carry in = 1; "
     "CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=a; BBS=#0x1235; CCS=SampleFlags"},
    {"the sign bit on the B bus with flags", ERG_P, 0x800000,
     "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=a; BBS=#0x800000; CCS=SampleFlags"},
    {"0xFFFFFF", ERG_P, 0xFFFFFF, kAddAP, "ABD=sr; ALU=Add; ABS=a; BBS=#0; BINV=B-Bus is inverted"},
    {"0xFFFFFF and the carry", ERG_P, 0xFFFFFF, kAddAPCarry, nullptr},
    {"17 bits on the B bus", ERG_P, 0x10000, kAddAP, nullptr},
    {"16-bit operands at width 24", ERG_A, 0x12, "ABD=sr; ALU=Add; ABS=p_15_0; BBS=a; CCS=SampleFlags",
     nullptr},
    {"a byte at width 16", ERG_A, 0x12, "ABD=p_15_0; ALU=Add; ABS=p_7_0; BBS=a; CCS=SampleFlags",
     "ABD=p_15_0; ALU=Add; ABS=p_7_0; BBS=#0x12; CCSV=SampleFlags16", 16},
    {"a byte at width 24", ERG_A, 0x12, "ABD=sr; ALU=Add; ABS=p_7_0; BBS=a; CCS=SampleFlags",
     "ABD=sr; ALU=Add; ABS=p_7_0; BBS=#0x12; CCSV=SampleFlags16"},
    {"a byte at width 24 beyond 16 bits", ERG_A, 0xFFF0, "ABD=sr; ALU=Add; ABS=p_7_0; BBS=a; CCS=SampleFlags",
     nullptr},
    {"a byte at width 16 beyond 16 bits", ERG_A, 0xFFF0,
     "ABD=p_15_0; ALU=Add; ABS=p_7_0; BBS=a; CCS=SampleFlags", nullptr, 16},
    {"0xFFFFFF with flags", ERG_P, 0xFFFFFF, "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags", nullptr},
    {"width unknown", ERG_P, 0x12, "ABD=sr; ALU=Add; ABS=a; BBS=p; CCS=SampleFlags", nullptr, 0},
    // Bit exchange.
    {"bit 5", ERG_P, 5, "ABD=sr; ALU=Bit<>CFlag; ABS=a; BBS=p", "ABD=sr; ALU=Bit<>CFlag; ABS=a; BBS=#5"},
    {"bit 24", ERG_P, 24, "ABD=sr; ALU=Bit<>CFlag; ABS=a; BBS=p", nullptr},
    {"bit number on the A bus", ERG_A, 5, "ABD=sr; ALU=Bit<>CFlag; ABS=a; BBS=p", nullptr},
    // Bitwise.
    {"or with a byte", ERG_P, 0x1200, "ABD=sr; ALU=|; ABS=a; BBS=p", "ABD=sr; ALU=|; ABS=a; BBS=#0x1200"},
    {"or with the A register", ERG_A, 0x12, "ABD=sr; ALU=|; ABS=a; BBS=p", "ABD=sr; ALU=|; ABS=p; BBS=#0x12"},
    {"and with a clearing mask", ERG_P, 0xFF00FF, "ABD=sr; ALU=&; ABS=a; BBS=p",
     "ABD=sr; ALU=&; ABS=a; BBS=#0xFF00FF"},
    {"or with a byte, flags of a 16-bit A bus", ERG_A, 0x80,
     "ABD=sr; ALU=|; ABS=p_15_0; BBS=a; CCS=SampleFlags", nullptr},
    {"or with the sign byte, flags", ERG_P, 0x800000, "ABD=sr; ALU=|; ABS=a; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=|; ABS=a; BBS=#0x800000; CCS=SampleFlags"},
    {"and with a clearing mask, flags", ERG_P, 0xFFFF00, "ABD=sr; ALU=&; ABS=a; BBS=p; CCS=SampleFlags",
     "ABD=sr; ALU=&; ABS=a; BBS=#0xFFFF00; CCS=SampleFlags"},
    {"or with two bytes", ERG_P, 0x123, "ABD=sr; ALU=|; ABS=a; BBS=p", nullptr},
    {"8-bit xor takes the low byte", ERG_P, 0x1234, "ABD=p_7_0; ALU=^; ABS=a; BBS=p",
     "ABD=p_7_0; ALU=^; ABS=a; BBS=#0x34", 8},
    {"an alternate A source", ERG_P, 0x12, "ABD=sr; ALU=|; ABS=b; BBS=p", nullptr},
    // Division and multiplication.
    {"divide by 10", ERG_P, 10, "ABD=mac; ALU=DivU24; ABS=a; BBS=p", "ABD=mac; ALU=DivU8; ABS=a; BBS=#10"},
    {"divide by 256", ERG_P, 256, "ABD=mac; ALU=DivU24; ABS=a; BBS=p", nullptr},
    {"divide the constant", ERG_A, 10, "ABD=mac; ALU=DivU24; ABS=a; BBS=p", nullptr},
    {"*U16 by 200", ERG_P, 200, "ABD=mac; ALU=*U16; ABS=a; BBS=p", "ABD=mac; ALU=*U8; ABS=a; BBS=#200"},
    {"*U24 of 200 on the A bus", ERG_A, 200, "ABD=mac; ALU=*U24; ABS=a; BBS=p",
     "ABD=mac; ALU=*U8; ABS=p; BBS=#200"},
    {"*U16 of 200 on the A bus", ERG_A, 200, "ABD=mac; ALU=*U16; ABS=a; BBS=p", nullptr},
    {"*U8 of 200 on the A bus", ERG_A, 200, "ABD=mac; ALU=*U8; ABS=a; BBS=p", nullptr},
    {"*U16 by 0", ERG_P, 0, "ABD=mac; ALU=*U16; ABS=a; BBS=p", nullptr},
    {"*S16 by 200", ERG_P, 200, "ABD=mac; ALU=*S16; ABS=a; BBS=p", nullptr},
    {"*S8 by 200", ERG_P, 200, "ABD=mac; ALU=*S8; ABS=a; BBS=p", "ABD=mac; ALU=*S8; ABS=a; BBS=#200"},
    {"*S16 by -128", ERG_P, 0xFF80, "ABD=mac; ALU=*S16; ABS=a; BBS=p", "ABD=mac; ALU=*S8; ABS=a; BBS=#0x80"},
    {"*S24 by -2", ERG_P, 0xFFFFFE, "ABD=mac; ALU=*S24; ABS=a; BBS=p", "ABD=mac; ALU=*S8; ABS=a; BBS=#0xFE"},
    {"*S24 of 100 on the A bus", ERG_A, 100, "ABD=mac; ALU=*S24; ABS=a; BBS=p",
     "ABD=mac; ALU=*S8; ABS=p; BBS=#100"},
    {"*S16 of 100 on the A bus", ERG_A, 100, "ABD=mac; ALU=*S16; ABS=a; BBS=p", nullptr},
    {"*S8 by 1", ERG_P, 1, "ABD=mac; ALU=*S8; ABS=a; BBS=p", nullptr},
    // Never.
    {"conditional execution", ERG_P, 1, "ABD=sr; ALU=Add; ABS=a; BBS=p; ASCE=Execute only if Z==1", nullptr},
    {"sign extension", ERG_P, 1, "ABD=sr; ALU=Add; ABS=a; BBS=p; SEXT=Signed A-Bus Extension", nullptr},
    {"a shift", ERG_P, 1, "ABD=sr; ALU=<<; ABS=a; BBS=p", nullptr},
};

} // namespace fit_test
