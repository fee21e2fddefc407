/*
 * Checks CPU32 instructions one at a time against results written out by hand: registers, memory,
 * condition codes and the PC that follows. Most tests walk a table whose rows give the opcode
 * words, the state before and the state after. Each row resets the simulator, sets registers and
 * flags, places the words with Program and steps once, so rows do not depend on one another. Flags
 * are compared under a mask where an instruction defines only some of them. Exceptions are
 * recognised by the PC reaching the vector's own handler address and by the frame left on the
 * stack.
 */
#include "engine/cpu32_tpu/tests/Sim_Cpu32_Fixture.h"

#include <gtest/gtest.h>

namespace {

using cpu32_sim_test::CODE;
using cpu32_sim_test::Sim_Cpu32_Fixture;
using cpu32_sim_test::STACK;

class Cpu32Semantics : public testing::Test, public Sim_Cpu32_Fixture {};

// Condition code bits.
constexpr uint32_t C = 1, V = 2, Z = 4, N = 8, X = 16, ALL = 0x1F;

// One register instruction: D0 and D1 and the flags before, D0, D1 and the flags (under a mask) after.
struct Register_Case {
    const char* name;
    // Exactly one instruction with its extension words, since the expected PC is computed from
    // their number.
    std::vector<uint16_t> words;
    uint32_t d0, d1, ccr;
    // A flag outside ccrMask is not checked. An overflowing divide, for instance, defines V and C
    // but not N and Z, so its mask is V | C.
    uint32_t d0After, d1After, ccrAfter, ccrMask;
    // Text that must appear on the screen; null means that the output is not checked.
    const char* warning = nullptr;
};

TEST_F(Cpu32Semantics, RegisterInstructionsGiveTheProcessorsResultsAndFlags) {
    // Some rows worked out. divs.w: -7 / 2 is -3 with remainder -1, stored as remainder:quotient,
    // 0xFFFF:0xFFFD. addx.w: 0xFFFF + 0 + X wraps to 0, and a zero result leaves Z as it was, so a
    // multiword sum tests as zero only if all its parts are. lsr.w by 16 shifts the top bit out
    // last, so C is 1; by 17 a zero follows it and C is 0. roxr.w rotates 17 bits, the word and X,
    // so 17 places bring both back. cmp.l here computes D1 - D0.
    const Register_Case cases[] = {
        // Arithmetic.
        {"add.b overflow", {0xD001}, 0x7F, 0x01, 0, 0x80, 0x01, N | V, ALL},
        {"add.l carry", {0xD081}, 0xFFFFFFFF, 0x02, 0, 0x01, 0x02, X | C, ALL},
        {"addx.w zero keeps Z", {0xD141}, 0xFFFF, 0x0000, X | Z, 0x0000, 0, X | Z | C, ALL},
        {"addx.w nonzero clears Z", {0xD141}, 0x0001, 0x0001, Z, 0x0002, 1, 0, ALL},
        {"sub.l borrow", {0x9081}, 0, 1, 0, 0xFFFFFFFF, 1, X | N | C, ALL},
        {"subx.b with X", {0x9101}, 0x10, 0x0F, X | Z, 0x00, 0x0F, Z, ALL},
        {"cmp.l keeps X and D1", {0xB280}, 5, 3, X, 5, 3, X | N | C, ALL},
        {"neg.b of the most negative", {0x4400}, 0x80, 0, 0, 0x80, 0, X | N | V | C, ALL},
        {"negx.w of zero with X", {0x4040}, 0, 0, X | Z, 0xFFFF, 0, X | N | C, ALL},
        {"muls.w", {0xC1C1}, 0xFFFF, 3, V | C, 0xFFFFFFFD, 3, N, N | Z | V | C},
        {"mulu.w", {0xC0C1}, 0xFFFF, 0xFFFF, 0, 0xFFFE0001, 0xFFFF, N, N | Z | V | C},
        {"mulu.l 32-bit overflow", {0x4C01, 0x0000}, 0x10000, 0x10000, 0, 0, 0x10000, Z | V, N | Z | V | C},
        {"muls.l 64-bit", {0x4C01, 0x0C01}, 0xFFFFFFFF, 2, 0, 0xFFFFFFFE, 0xFFFFFFFF, N, N | Z | V | C},
        {"mulu.l with Dh = Dl keeps the low half",
         {0x4C01, 0x0400},
         0x12345678,
         0x10,
         0,
         0x23456780,
         0x10,
         0,
         N | Z | V | C,
         "Long multiply with dh==dl"},
        {"divs.w with remainder", {0x81C1}, 0xFFFFFFF9, 2, 0, 0xFFFFFFFD, 2, N, N | Z | V | C},
        {"divu.w quotient too large", {0x80C1}, 0x00100000, 1, 0, 0x00100000, 1, V, V | C},
        {"divs.l of the most negative by -1",
         {0x4C41, 0x0800},
         0x80000000,
         0xFFFFFFFF,
         0,
         0x80000000,
         0xFFFFFFFF,
         V,
         V | C},
        {"divu.l with remainder to D1", {0x4C41, 0x0001}, 100, 7, Z, 14, 2, 0, N | Z | V | C},
        // Logic.
        {"and.w", {0xC041}, 0xFFFF8F0F, 0x0000F0FF, V | C | X, 0xFFFF800F, 0xF0FF, X | N, ALL},
        {"or.b", {0x8001}, 0x00, 0x00, N, 0x00, 0, Z, ALL},
        {"eor.l", {0xB380}, 0xFFFFFFFF, 0x0F0F0F0F, 0, 0xF0F0F0F0, 0x0F0F0F0F, N, ALL},
        {"not.b", {0x4600}, 0x12345600, 0, 0, 0x123456FF, 0, N, ALL},
        {"clr.w", {0x4240}, 0x1234FFFF, 0, N | V | C, 0x12340000, 0, Z, ALL},
        {"andi to ccr", {0x023C, 0x0004}, 0, 0, ALL, 0, 0, Z, ALL},
        {"eori to ccr", {0x0A3C, 0x0011}, 0, 0, X | N, 0, 0, N | C, ALL},
        {"ori to sr", {0x007C, 0x0001}, 0, 0, Z, 0, 0, Z | C, ALL},
        // Moves and register forms.
        {"move.l zero", {0x2001}, 5, 0, N | V | C | X, 0, 0, X | Z, ALL},
        {"moveq sign-extends", {0x70FF}, 0, 0, 0, 0xFFFFFFFF, 0, N, ALL},
        {"swap", {0x4840}, 0x12348765, 0, V | C, 0x87651234, 0, N, ALL},
        {"ext.w", {0x4880}, 0x123400F0, 0, 0, 0x1234FFF0, 0, N, ALL},
        {"ext.l", {0x48C0}, 0x00007FFF, 0, N, 0x00007FFF, 0, 0, ALL},
        {"extb.l", {0x49C0}, 0x00000080, 0, 0, 0xFFFFFF80, 0, N, ALL},
        {"exg", {0xC141}, 1, 2, 0, 2, 1, 0, ALL},
        {"seq when Z", {0x57C0}, 0x12345600, 0, Z, 0x123456FF, 0, Z, ALL},
        {"sne when Z", {0x56C0}, 0x123456AA, 0, Z, 0x12345600, 0, Z, ALL},
        // Shifts by register counts shift by the whole count.
        {"lsl.l by 0", {0xE3A8}, 0x12345678, 0, X | C, 0x12345678, 0, X, ALL},
        {"lsl.l by 40", {0xE3A8}, 0x12345678, 40, 0, 0, 40, Z, ALL},
        {"lsl.l by 32 takes bit 0", {0xE3A8}, 0x00000001, 32, 0, 0, 32, X | Z | C, ALL},
        {"asl.b by 40", {0xE320}, 0x81, 40, 0, 0, 40, Z | V, ALL},
        {"asr.l by 40", {0xE2A0}, 0x80000000, 40, 0, 0xFFFFFFFF, 40, X | N | C, ALL},
        {"lsr.w by 17", {0xE268}, 0x12348000, 17, 0, 0x12340000, 17, Z, ALL},
        {"lsr.w by 16 takes the top bit", {0xE268}, 0x00008000, 16, 0, 0, 16, X | Z | C, ALL},
        {"lsr.l by 33", {0xE2A8}, 0xFFFFFFFF, 33, 0, 0, 33, Z, ALL},
        {"asl.w #1 changes the sign", {0xE340}, 0x4000, 0, 0, 0x8000, 0, N | V, ALL},
        {"asl.l #2 keeps the sign", {0xE580}, 0xE0000000, 0, 0, 0x80000000, 0, X | N | C, ALL},
        {"asr.b #3", {0xE600}, 0x88, 0, 0, 0xF1, 0, N, ALL},
        {"rol.w #4", {0xE958}, 0x1234, 0, X, 0x2341, 0, X | C, ALL},
        {"ror.l #1", {0xE298}, 0x00000001, 0, 0, 0x80000000, 0, N | C, ALL},
        {"ror.b by 0 clears C", {0xE238}, 0x81, 0, X | C, 0x81, 0, X | N, ALL},
        {"roxl.b #1 through X", {0xE310}, 0x80, 0, X, 0x01, 0, X | C, ALL},
        {"roxr.w by 17 leaves the operand", {0xE270}, 0x1234, 17, X, 0x1234, 17, X | C, ALL},
        // Bit operations on a register take the bit number mod 32.
        {"btst", {0x0300}, 0x00000008, 35, Z, 0x00000008, 35, 0, Z},
        {"bchg", {0x0340}, 0x00000008, 35, 0, 0x00000000, 35, 0, Z},
        {"bset", {0x03C0}, 0x00000000, 31, 0, 0x80000000, 31, Z, Z},
        {"bclr", {0x0380}, 0xFFFFFFFF, 0, 0, 0xFFFFFFFE, 0, 0, Z},
        // Decimal.
        {"abcd with carry", {0xC101}, 0x45, 0x67, Z, 0x12, 0x67, X | C, X | Z | C},
        {"sbcd", {0x8101}, 0x10, 0x01, Z, 0x09, 0x01, 0, X | Z | C},
        {"nbcd of zero keeps Z", {0x4800}, 0x00, 0, Z, 0x00, 0, Z, X | Z | C},
        {"nbcd", {0x4800}, 0x01, 0, 0, 0x99, 0, X | N | C, X | N | Z | C},
        // Compare and check.
        {"chk.w in bounds", {0x4181}, 2, 3, 0, 2, 3, N, N},
        {"tst.w", {0x4A40}, 0x8000, 0, V | C, 0x8000, 0, N, ALL},
    };
    for (const Register_Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        SetD(0, c.d0);
        SetD(1, c.d1);
        // 0x2700 is supervisor state with interrupt mask 7; the row adds its flags. Starting flags
        // matter for instructions that keep X or only ever clear Z.
        SetSR(0x2700 | c.ccr);
        Program(c.words);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        // Shows that the extension words were consumed and no exception was taken: a two-word
        // instruction ends at 0x1004.
        EXPECT_EQ(PC(), CODE + 2 * c.words.size());
        EXPECT_EQ(D(0), c.d0After);
        EXPECT_EQ(D(1), c.d1After);
        EXPECT_EQ(SR() & c.ccrMask, c.ccrAfter & c.ccrMask);
        if (c.warning) {
            EXPECT_NE(shown.find(c.warning), std::string::npos) << shown;
        }
    }
}

TEST_F(Cpu32Semantics, AddqToAnAddressRegisterTakesTheWholeRegisterAndKeepsTheFlags) {
    // The low word is 0xFFFF, so a 16-bit addition would lose the carry and give 0x00010000.
    SetA(0, 0x0001FFFF);
    SetSR(0x2700 | ALL);
    Program({0x5248}); // addq.w #1,a0
    Step();
    EXPECT_EQ(A(0), 0x00020000u);
    // All five flags were set beforehand; an addition to a data register would have rewritten
    // them.
    EXPECT_EQ(SR() & ALL, ALL);
}

TEST_F(Cpu32Semantics, CmpiToMemoryWritesTheSameValueBack) {
    SetA(0, 0x3000);
    PokeWords(0x3000, {0x0001});
    Program({0x0C50, 0x0001}); // cmpi.w #1,(a0)
    Step();
    EXPECT_EQ(Peek(0x3000, 2), 1u);
    // 1 - 1 is zero without a borrow, so of these three flags only Z may remain.
    EXPECT_EQ(SR() & (Z | N | C), Z);
}

TEST_F(Cpu32Semantics, DbfDecrementsTheLowWordAndFallsThroughAtMinusOne) {
    struct Case {
        uint32_t d0, d0After, pc;
    };
    // dbf d0,* : the displacement -2 points back at the DBF itself.
    for (const Case c : {Case{0x12340000, 0x1234FFFF, CODE + 4}, Case{0x00000002, 0x00000001, CODE}}) {
        cpu().vtt_Reset();
        SetD(0, c.d0);
        Program({0x51C8, 0xFFFE});
        Step();
        EXPECT_EQ(D(0), c.d0After);
        EXPECT_EQ(PC(), c.pc);
    }
}

TEST_F(Cpu32Semantics, BranchesFollowTheirConditions) {
    struct Case {
        uint16_t opcode;
        uint32_t ccr;
        bool taken;
    };
    // The low opcode byte is the displacement, 8 in all rows. The signed conditions compare N with
    // V: 0x6C (greater or equal) is taken with both set, 0x6D (less) with N alone.
    const Case cases[] = {
        {0x6008, 0, true},  {0x6708, Z, true},     {0x6708, 0, false}, {0x6208, 0, true},
        {0x6208, C, false}, {0x6C08, N | V, true}, {0x6D08, N, true},  {0x6E08, Z, false},
        {0x6F08, N, true},  {0x6A08, N, false},    {0x6B08, N, true},  {0x6808, V, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        cpu().vtt_Reset();
        SetSR(0x2700 | c.ccr);
        Program({c.opcode});
        Step();
        // The displacement is relative to the word after the opcode, so a taken branch reaches
        // 0x100A and one not taken 0x1002.
        EXPECT_EQ(PC(), c.taken ? CODE + 2 + 8 : CODE + 2);
    }
}

TEST_F(Cpu32Semantics, CallsFramesAndReturnsBalanceTheStack) {
    // bsr.w sub ; nop ... sub: link a6,#-8 ; unlk a6 ; rtd #4
    Program({0x6100, 0x000E, 0x4E71});
    // BSR's displacement 0x0E counts from CODE + 2, which puts the subroutine at CODE + 0x10.
    PokeWords(CODE + 0x10, {0x4E56, 0xFFF8, 0x4E5E, 0x4E74, 0x0004});
    SetA(6, 0xA6A6A6A6);
    Step();
    EXPECT_EQ(PC(), CODE + 0x10);
    EXPECT_EQ(A(7), STACK - 4);
    EXPECT_EQ(Peek(STACK - 4, 4), CODE + 4);
    Step();
    EXPECT_EQ(A(6), STACK - 8);
    // LINK pushed A6 at STACK - 8, copied that address to A6, then reserved 8 bytes: STACK - 16.
    EXPECT_EQ(A(7), STACK - 16);
    EXPECT_EQ(Peek(STACK - 8, 4), 0xA6A6A6A6u);
    Step();
    EXPECT_EQ(A(6), 0xA6A6A6A6u);
    // UNLK reloads the stack pointer from A6 and pops the old A6, leaving the return address on
    // top.
    EXPECT_EQ(A(7), STACK - 4);
    Step();
    EXPECT_EQ(PC(), CODE + 4);
    // RTD pops the return address and 4 argument bytes. The test pushed no arguments, so the
    // pointer ends 4 above where it began.
    EXPECT_EQ(A(7), STACK + 4);
}

TEST_F(Cpu32Semantics, JsrAndRtrRestoreTheFlags) {
    // jsr (a0) ; at a0: move.w #0x1f,-(a7) is set up by the test, then rtr
    SetA(0, 0x1800);
    Program({0x4E90});
    PokeWords(0x1800, {0x4E77});
    Step();
    EXPECT_EQ(PC(), 0x1800u);
    EXPECT_EQ(Peek(STACK - 4, 4), CODE + 2);
    // RTR pops a flags word and then the return address, so a word is placed below the address
    // that JSR pushed. Popping 2 + 4 bytes brings A7 back to STACK.
    SetA(7, STACK - 6);
    PokeWords(STACK - 6, {0x0015});
    Step();
    EXPECT_EQ(PC(), CODE + 2);
    EXPECT_EQ(SR() & ALL, 0x15u);
    EXPECT_EQ(A(7), STACK);
}

TEST_F(Cpu32Semantics, StopInSupervisorStateOnlyWarns) {
    SetSR(0x2004);
    Program({0x4E72, 0x2700});
    std::string shown;
    EXPECT_EQ(StepShown(shown), 0);
    EXPECT_NE(shown.find("The STOP instruction is not supported"), std::string::npos);
    // The immediate 0x2700 was not loaded into SR, yet the PC moves past both words.
    EXPECT_EQ(SR(), 0x2004u);
    EXPECT_EQ(PC(), CODE + 4);
}

TEST_F(Cpu32Semantics, MoveToAndFromTheStatusRegister) {
    SetSR(0x2700);
    // S is set here, so this writes the supervisor's stack pointer; the user's is set by its own
    // id.
    SetA(7, 0x7000);
    Set(cpu32_reg::REG_USP, 0x6000);
    Program({0x46FC, 0x0013}); // move #0x13,sr: to user state
    Step();
    EXPECT_EQ(SR(), 0x0013u);
    // Clearing S switches A7 to the user stack pointer.
    EXPECT_EQ(A(7), 0x6000u);
    Program({0x40C0}); // move sr,d0 in user state: privilege violation
    Step();
    EXPECT_EQ(PC(), Handler(8));
    EXPECT_TRUE(cpu().IsSupervisor());
    // The exception went back to the supervisor stack, where the word on top is the SR saved
    // before S was set.
    EXPECT_EQ(Peek(A(7), 2), 0x0013u);
}

TEST_F(Cpu32Semantics, TableLookupsInterpolateByForm) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        std::vector<uint16_t> table; // at 0x3000 (A0)
        uint32_t d0, d1, d2;
        uint32_t d0After, ccrAfter;
        const char* warning = nullptr;
    };
    // The low word of D0 holds the table index in its upper byte and the fraction, in 256ths, in
    // its lower one. Entries 0x10 and 0x20 at fraction 0x80 give 0x10 + 0x10 x 128 / 256 = 0x18.
    // The unrounded form keeps eight fraction bits, so the same lookup gives 0x1800. For tbls.w,
    // -256 + 512 x 64 / 256 = -128 = 0xFF80. In tblun.l overflow, 0x01000000 x 256 no longer fits
    // 32 bits, which leaves 0 with V and Z. Long entries take two words of the table.
    const Case cases[] = {
        {"tblu.b midway", {0xF810, 0x0100}, {0x1020}, 0x00000080, 0, 0, 0x00000018, 0},
        {"tblun.b keeps the fraction", {0xF810, 0x0500}, {0x1020}, 0x00000080, 0, 0, 0x00001800, 0},
        {"tblu.b falling rounds", {0xF810, 0x0100}, {0x2010}, 0x00000001, 0, 0, 0x00000020, 0},
        {"tblu.b by index", {0xF810, 0x0100}, {0x0010, 0x2000}, 0xAB000180, 0, 0, 0xAB000118, 0},
        {"tbls.w", {0xF810, 0x0940}, {0xFF00, 0x0100}, 0x00000040, 0, 0, 0x0000FF80, N},
        {"tblsn.w", {0xF810, 0x0D40}, {0xFF00, 0x0100}, 0x00000040, 0, 0, 0xFFFF8000, N},
        {"tblu.l", {0xF810, 0x0180}, {0x0000, 0x0100, 0x0000, 0x0300}, 0x00000080, 0, 0, 0x00000200, 0},
        {"tblu.l rounds the half up", {0xF810, 0x0180}, {0, 0, 0, 0x01FF}, 0x00000080, 0, 0, 0x00000100, 0},
        {"tblun.l", {0xF810, 0x0580}, {0x0000, 0x0100, 0x0000, 0x0300}, 0x00000080, 0, 0, 0x00020000, 0},
        {"tblun.l overflow", {0xF810, 0x0580}, {0x0100, 0, 0x0100, 0}, 0x00000080, 0, 0, 0, V | Z},
        {"tbls.l through zero", {0xF810, 0x0980}, {0xFFFF, 0xFF00, 0x0000, 0x0100}, 0x80, 0, 0, 0, Z},
        {"tblu.b of registers", {0xF801, 0x0002}, {}, 0x00000080, 0x10, 0x20, 0x00000018, 0},
        {"bad size",
         {0xF810, 0x01C0},
         {0x1020},
         0x00000080,
         0,
         0,
         0x00000080,
         V | C,
         "Bad size, Sim_Cpu32::Instr_TBL()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        PokeWords(0x3000, c.table);
        SetA(0, 0x3000);
        SetD(0, c.d0);
        SetD(1, c.d1);
        SetD(2, c.d2);
        // V and C start set, so a row expecting 0 shows that the lookup cleared them, and the
        // bad-size row that it left them alone.
        SetSR(0x2700 | V | C);
        Program(c.words);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        EXPECT_EQ(PC(), CODE + 4);
        EXPECT_EQ(D(0), c.d0After);
        EXPECT_EQ(SR() & (N | Z | V | C), c.ccrAfter);
        if (c.warning) {
            EXPECT_NE(shown.find(c.warning), std::string::npos) << shown;
        }
    }
}

TEST_F(Cpu32Semantics, BoundsChecksCompareUnsignedAndTrapOnlyForChk2) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        std::vector<uint16_t> bounds; // at 0x3000 (A0)
        uint32_t d0, a1;
        uint32_t ccrAfter; // under Z and C
        bool trap;
        const char* warning = nullptr;
    };
    // The lower bound comes first in memory. Equality with either bound sets Z, a value outside
    // sets C. The last two rows hold the same number, 0x11800: as a data register word it is
    // 0x1800 and inside 0x1000 to 0x2000, while an address register is compared with all 32 bits
    // and lies above.
    const Case cases[] = {
        {"cmp2.b on the upper bound", {0x00D0, 0x0000}, {0x1020}, 0x20, 0, Z, false},
        {"cmp2.b above", {0x00D0, 0x0000}, {0x1020}, 0x21, 0, C, false},
        {"cmp2.b takes the low byte", {0x00D0, 0x0000}, {0x1020}, 0xFF15, 0, 0, false},
        {"cmp2.b ill-formed", {0x00D0, 0x0000}, {0x2010}, 0x05, 0, 0, false, "Ill-formed CHK2 or CMP2"},
        {"chk2.b below traps", {0x00D0, 0x0800}, {0x1020}, 0x05, 0, C, true, "A CHK2 instruction exception"},
        {"chk2.b on the lower bound", {0x00D0, 0x0800}, {0x1020}, 0x10, 0, Z, false},
        {"chk2.w of a data register takes its word",
         {0x02D0, 0x1800},
         {0x1000, 0x2000},
         0x11800,
         0,
         0,
         false},
        {"chk2.w of an address register takes all of it",
         {0x02D0, 0x9800},
         {0x1000, 0x2000},
         0,
         0x11800,
         C,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        PokeWords(0x3000, c.bounds);
        SetA(0, 0x3000);
        SetD(0, c.d0);
        // D1 gets the same value, since one row names D1 in its extension word and the others D0
        // or A1.
        SetD(1, c.d0);
        SetA(1, c.a1);
        Program(c.words);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        EXPECT_EQ(SR() & (Z | C), c.ccrAfter);
        if (c.trap) {
            EXPECT_EQ(PC(), Handler(6));
            // The frame holds SR at +0, the return address at +2 and the format/vector word at +6.
            // Vector 6 has offset 0x18, so that word is 0x2018.
            EXPECT_EQ(Peek(A(7) + 6, 2), 0x2000u + 6 * 4) << "format 2";
            EXPECT_EQ(Peek(A(7) + 2, 4), CODE + 4) << "returns to the next instruction";
        } else {
            EXPECT_EQ(PC(), CODE + 4);
            EXPECT_EQ(A(7), STACK);
        }
        if (c.warning) {
            EXPECT_NE(shown.find(c.warning), std::string::npos) << shown;
        }
    }
}

TEST_F(Cpu32Semantics, MovesReachesTheSpaceOfSfcOrDfcAndThenTheUsualOnes) {
    // A user-data block of its own over the addresses of the supervisor's RAM.
    const uint32_t at = 0x3000;
    // The mask has one bit per address space: 0x02 is space 1 alone, where the fixture's blocks
    // use 0xFF for all. An access in another space does not find this block, so reaching it proves
    // which space was used.
    map().AddMemBlockWithStorage(0x50000, 0x50FFF, "User", 0x02);
    PokeLong(at, 0x55555555);
    std::vector<uint8_t> user = {0x11, 0x22, 0x33, 0x44};
    std::vector<uint8_t> faults(4, 0);
    ASSERT_EQ(cpu().GetMemMap().vmm_WriteImage(user.data(), 4, 1, 0x50000, faults.data()), 0);
    // SFC selects the space for MOVES reads and DFC the one for writes; 1 is user data.
    Set(cpu32_reg::REG_SFC, 1);
    Set(cpu32_reg::REG_DFC, 1);
    SetA(0, 0x50000);
    SetD(1, 0xCAFEF00D);
    // moves.l (a0),d0 ; moves.l d1,4(a0) ; move.l (a1),d2
    Program({0x0E90, 0x0000, 0x0EA8, 0x1800, 0x0004, 0x2411});
    SetA(1, at);
    Step();
    EXPECT_EQ(D(0), 0x11223344u);
    Step();
    std::vector<uint8_t> back(4, 0);
    // Read back through space 1, because Peek always asks in space 5.
    cpu().GetMemMap().vmm_ReadImage(0x50004, 4, 1, back.data(), faults.data());
    EXPECT_EQ(back, (std::vector<uint8_t>{0xCA, 0xFE, 0xF0, 0x0D}));
    Step();
    EXPECT_EQ(D(2), 0x55555555u) << "the next move reads supervisor data again";

    // Set before S is cleared, so that user state begins with a valid stack pointer.
    Set(cpu32_reg::REG_USP, 0x6000);
    SetSR(0x0000);
    Program({0x0E90, 0x0000});
    Step();
    EXPECT_EQ(PC(), Handler(8)) << "privileged";
}

TEST_F(Cpu32Semantics, MemoryShiftsMoveTheWordOnceByTheirKind) {
    struct Case {
        const char* name;
        uint16_t opcode;
        uint16_t word, wordAfter;
        uint32_t ccrAfter;
    };
    // Memory shifts move one bit and write all five flags, so no flags are set beforehand. 0x5678
    // doubles to 0xACF0, and V records the change of sign; 0xFF81 shifted right drops a 1 into X
    // and C.
    const Case cases[] = {
        {"asl.w (a0) changes the sign", 0xE1D0, 0x5678, 0xACF0, N | V},
        {"asr.w (a0)", 0xE0D0, 0xFF80, 0xFFC0, N},
        {"lsr.w (a0)", 0xE2D0, 0xFF81, 0x7FC0, X | C},
        {"lsl.w (a0)", 0xE3D0, 0x8000, 0x0000, X | Z | C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        PokeWords(0x3000, {c.word});
        SetA(0, 0x3000);
        Program({c.opcode});
        Step();
        EXPECT_EQ(Peek(0x3000, 2), c.wordAfter);
        EXPECT_EQ(SR() & ALL, c.ccrAfter);
    }
}

} // namespace
