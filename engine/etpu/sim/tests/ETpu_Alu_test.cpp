// The arithmetic unit, the sr shift, the flags, the multiply/divide unit and the A-bus destinations, each
// as instructions built with the instruction model and run in a thread.

#include "ETpuArithFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Encodings of the register-to-register format: A from a, B from p, the result to sr.
constexpr int32_t kAFromA = 202;
// P is the second operand of the two-operand cases, so a case sets r.p before its word runs.
constexpr int32_t kBFromP = EIV_T4BBS_P_P;
// With no B register the operand counts as zero, so an add becomes a plain move of A. The
// size-override and destination cases rely on this.
constexpr int32_t kBNone = EIV_T4BBS_NIL_NIL;
// 110 means sr under the standard destination. Together with EIV_ABDE_ALTERNATE the same number
// selects the link register, which is how Link uses it.
constexpr int32_t kToSr = 110;
// An arithmetic operation stores its flags when this value is present. Without it 0xFFFFFF + 1
// still gives 0, but a preset mask of 0x3 stays 0x3.
constexpr int32_t kSampled = EIV_CCSV_DEFAULT;

// Flags as a mask: Z 8, C 4, N 2, V 1.
uint8_t FlagMask(const ETpuRegisterImage& r) {
    // This layout is what flagsBefore and flagsAfter use: 0xC is Z and C, 0x3 is N and V. SetFlags
    // unpacks the same layout, so the two must change together.
    return static_cast<uint8_t>((r.z << 3) | (r.c << 2) | (r.n << 1) | r.v);
}
void SetFlags(ETpuRegisterImage& r, uint8_t mask) {
    r.z = (mask >> 3) & 1;
    r.c = (mask >> 2) & 1;
    r.n = (mask >> 1) & 1;
    r.v = mask & 1;
}

class Alu : public ETpuArith {};

// One instruction with its machine state before and after. The flags start from a chosen mask so
// that a row can show both a flag being set and a flag being left alone.
struct AluCase {
    const char* name;
    std::vector<int32_t> values; // the ALUOP encoding and its companions, beyond A from a and R to sr
    uint32_t a, p;
    uint8_t flagsBefore;
    uint32_t sr;
    uint8_t flagsAfter;
    int32_t alu; // the operation the word cracks to
};

// Runs each row as a one-word thread and compares sr, the flags and the untouched source. The word
// is first checked to decode to the intended operation, so a wrong encoding is reported as such
// and not as a wrong result.
TEST_F(Alu, EveryOperationWithItsResultAndFlags) {
    // Subtraction is an add with B inverted and a carry in of one: 5 - 7 runs as 5 + 0xFFFFF8 + 1
    // = 0xFFFFFE. C then means borrow, so it is 1 here and 0 for 7 - 5. The 8-bit and 16-bit flag
    // rows still write the full 24-bit sum: 0xFF + 1 stores 0x100 while Z and C describe the low
    // byte. For the shifts, 0x912345 << 4 drops the 9, whose lowest bit is the last one out, so C
    // is 1.
    const AluCase cases[] = {
        {"Add 0xFFFFFF and 1", {177, kBFromP, kSampled}, 0xFFFFFF, 1, 0x0, 0, 0xC, EIV_ALU_ADD},
        {"Add into the sign bit", {177, kBFromP, kSampled}, 0x7FFFFF, 1, 0x0, 0x800000, 0x3, EIV_ALU_ADD},
        {"Add with carry in", {177, kBFromP, kSampled, EIV_CIN_1}, 1, 2, 0xF, 4, 0x0, EIV_ALU_ADD},
        {"Add without sampling keeps the flags", {177, kBFromP}, 0xFFFFFF, 1, 0x3, 0, 0x3, EIV_ALU_ADD},
        {"Subtract with a borrow",
         {177, kBFromP, kSampled, EIV_CIN_1, EIV_BINV_INVERTED},
         5,
         7,
         0x0,
         0xFFFFFE,
         0x6,
         EIV_ALU_ADD},
        {"Subtract without a borrow",
         {177, kBFromP, kSampled, EIV_CIN_1, EIV_BINV_INVERTED},
         7,
         5,
         0xF,
         2,
         0x0,
         EIV_ALU_ADD},
        {"Add 8-bit flags", {177, kBFromP, EIV_CCSV_SAVE8}, 0x0000FF, 1, 0x0, 0x100, 0xC, EIV_ALU_ADD},
        {"Add 16-bit flags", {177, kBFromP, EIV_CCSV_SAVE16}, 0x00FFFF, 1, 0x0, 0x10000, 0xC, EIV_ALU_ADD},
        {"Add.Carry adds C", {181, kBFromP, kSampled}, 1, 2, 0x4, 4, 0x0, EIV_ALU_ADD_CARRY},
        {"Add.Carry inverted subtracts the borrow",
         {181, kBFromP, kSampled, EIV_BINV_INVERTED},
         5,
         3,
         0x4,
         1,
         0x0,
         EIV_ALU_ADD_CARRY},
        {"Add.Carry inverted borrows",
         {181, kBFromP, kSampled, EIV_BINV_INVERTED},
         3,
         3,
         0x4,
         0xFFFFFF,
         0x6,
         EIV_ALU_ADD_CARRY},
        // Logical operations set Z and N only; C and V keep their values.
        {"OR", {173, kBFromP, kSampled}, 0xF0F0F0, 0x0F0F00, 0x5, 0xFFFFF0, 0x7, EIV_ALU_OR},
        {"XOR", {174, kBFromP, kSampled}, 0xFF00FF, 0xFF00FF, 0x0, 0, 0x8, EIV_ALU_XOR},
        {"AND", {175, kBFromP, kSampled}, 0x123456, 0x00FF00, 0x9, 0x3400, 0x1, EIV_ALU_AND},
        // Shifts: B & 3 picks 2, 4, 8 or 16 places; C is the last bit out (bit n for the rotate).
        {"<< 4", {182, kBFromP, kSampled}, 0x912345, 1, 0x1, 0x123450, 0x5, EIV_ALU_SHL},
        {">> 2", {183, kBFromP, kSampled}, 0x000007, 0, 0x0, 0x000001, 0x4, EIV_ALU_SHR},
        {">>R 8", {184, kBFromP, kSampled}, 0x1235AB, 2, 0x0, 0xAB1235, 0x6, EIV_ALU_ROR},
        {">> 16 without sampling", {183, kBFromP}, 0xFF0000, 3, 0x0, 0x0000FF, 0x0, EIV_ALU_SHR},
        {"|Val| of -5", {176, kBNone, kSampled}, 0xFFFFFB, 0, 0x0, 5, 0x4, EIV_ALU_ABS_VAL},
        {"|Val| of the most negative",
         {176, kBNone, kSampled},
         0x800000,
         0,
         0x0,
         0x800000,
         0x7,
         EIV_ALU_ABS_VAL},
        {"BitSet 23", {186, kBFromP, kSampled}, 0, 23, 0x0, 0x800000, 0x2, EIV_ALU_BITSET},
        {"BitSet beyond 24 bits", {186, kBFromP, kSampled}, 0x10, 31, 0x0, 0x10, 0x0, EIV_ALU_BITSET},
        {"BitClr 4", {187, kBFromP, kSampled}, 0x10, 4, 0x0, 0, 0x8, EIV_ALU_BITCLR},
        {"Bit<>CFlag exchanges", {185, kBFromP}, 0x000010, 4, 0x0, 0, 0x4, EIV_ALU_BIT_CFLAG},
        {"Bit<>CFlag beyond bit 23", {185, kBFromP}, 0x000010, 24, 0x4, 0x10, 0x4, EIV_ALU_BIT_CFLAG},
        {"+,<<1 overflows", {178, kBFromP, kSampled}, 0x400000, 0x400000, 0x0, 0, 0xD, EIV_ALU_ADD_SHL1},
        {"+,<<1 of negatives",
         {178, kBFromP, kSampled},
         0xFFFFFF,
         0xFFFFFF,
         0x0,
         0xFFFFFC,
         0x6,
         EIV_ALU_ADD_SHL1},
        {"+,>>1", {179, kBFromP, kSampled}, 3, 4, 0x0, 3, 0x4, EIV_ALU_ADD_SHR1},
        {"+,>>1 keeps the carry out",
         {179, kBFromP, kSampled},
         0xFFFFFF,
         1,
         0x0,
         0x800000,
         0x2,
         EIV_ALU_ADD_SHR1},
        {"+,>>R1", {180, kBFromP, kSampled}, 3, 4, 0x0, 0x800003, 0x2, EIV_ALU_ADD_ROR1},
        // The A-bus size override takes the low byte or half of A, sign-extended when asked.
        {"8-bit A, signed",
         {177, kBNone, EIV_ASCE_SIZE8, EIV_SEXT_SIGNED},
         0x123480,
         0,
         0x0,
         0xFFFF80,
         0x0,
         EIV_ALU_ADD},
        {"8-bit A, unsigned", {177, kBNone, EIV_ASCE_SIZE8}, 0x123480, 0, 0x0, 0x80, 0x0, EIV_ALU_ADD},
        {"16-bit A, signed",
         {177, kBNone, EIV_ASCE_SIZE16, EIV_SEXT_SIGNED},
         0x12F000,
         0,
         0x0,
         0xFFF000,
         0x0,
         EIV_ALU_ADD},
        {"16-bit A, unsigned", {177, kBNone, EIV_ASCE_SIZE16}, 0x12F000, 0, 0x0, 0xF000, 0x0, EIV_ALU_ADD},
    };
    for (const AluCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is const, so its values are copied before the operands common to the table are
        // appended.
        std::vector<int32_t> values = c.values;
        values.push_back(kAFromA);
        values.push_back(kToSr);
        const uint32_t word = Instruction(EFMT_B6, values);
        ASSERT_TRUE(Cracks(word, {c.alu, EIV_ABS_A, EIV_ABD_SR}));
        ETpuRegisterImage& r = t().Regs();
        r.a = c.a;
        r.p = c.p;
        // No row expects this pattern, so an operation that fails to write sr cannot pass by
        // accident.
        r.sr = 0x5A5A5A;
        SetFlags(r, c.flagsBefore);
        EXPECT_EQ(Run({word}), "");
        EXPECT_EQ(r.sr, c.sr) << std::hex << r.sr;
        EXPECT_EQ(FlagMask(r), c.flagsAfter) << "ZCNV";
        EXPECT_EQ(r.a, c.a) << "the source is left alone";
    }
}

} // namespace

namespace {

using namespace etpu_sim_test;

// 114 under the standard destination is the low half of p, so each use must also pass
// EIV_ABDE_ALTERNATE.
constexpr int32_t kToD = 114;    // with the alternate destination
constexpr int32_t kAFromD = 197; // d, with the standard source

// Puts the instruction first and the given number of NOPs after it, which keeps the thread running
// while a multiply or divide counts down.
std::vector<uint32_t> WithNops(uint32_t word, size_t nops) {
    std::vector<uint32_t> words(nops + 1, kNopWord);
    words[0] = word;
    return words;
}
bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The masks isolate the flag under test: 0x4 sets C alone and 0xB sets the other three. A
// condition that looked at the wrong flag would therefore give the wrong answer in at least one
// row.
struct ConditionCase {
    int32_t asce;
    uint8_t flagsBefore;
    bool executes;
};

// Four instructions are run under each condition, each with its own starting state, and must
// either take full effect or change nothing that is checked.
TEST_F(Alu, TheExecuteConditionGatesResultsFlagsShiftAndMdu) {
    const ConditionCase cases[] = {
        {EIV_ASCE_IF_C1, 0x4, true},  {EIV_ASCE_IF_C1, 0xB, false}, {EIV_ASCE_IF_C0, 0xB, true},
        {EIV_ASCE_IF_C0, 0x4, false}, {EIV_ASCE_IF_Z1, 0x8, true},  {EIV_ASCE_IF_Z1, 0x7, false},
        {EIV_ASCE_IF_Z0, 0x7, true},  {EIV_ASCE_IF_Z0, 0x8, false}, {EIV_ASCE_IF_N1, 0x2, true},
        {EIV_ASCE_IF_N1, 0xD, false},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ASCE " << c.asce << " flags " << int{c.flagsBefore});
        // sr = a + p sampling flags, shifting sr; then a divide; then Bit<>CFlag.
        const uint32_t add = Instruction(EFMT_B6, {177, kAFromA, kBFromP, kToSr, kSampled, c.asce});
        // The sum goes to d and sr shifts right by one in the same word, so one instruction shows
        // both effects being gated: d becomes 0 and sr goes from 0x10 to 0x8.
        const uint32_t shift =
            Instruction(EFMT_B6, {177, kAFromA, kBFromP, EIV_ABDE_ALTERNATE, kToD, EIV_SRC_SHIFT, c.asce});
        const uint32_t divide = Instruction(EFMT_B6, {170, kAFromA, kBFromP, c.asce});
        // With no B operand the bit number is 0, so the exchange swaps C with bit 0 of A and
        // writes the changed value to d.
        const uint32_t exchange =
            Instruction(EFMT_B6, {185, kAFromA, kBNone, EIV_ABDE_ALTERNATE, kToD, c.asce});
        ASSERT_TRUE(Cracks(add, {c.asce, EIV_ALU_ADD, EIV_ABD_SR}));
        ETpuRegisterImage& r = t().Regs();
        // Each pass runs its words at the same address, so marks from the previous pass must be
        // removed before the ones at 0x100 are read.
        t().GetMemMap().ClearCoverage();
        r.a = 0xFFFFFF;
        r.p = 1;
        r.sr = 0x10;
        r.d = 0x33;
        SetFlags(r, c.flagsBefore);
        Run({add});
        EXPECT_EQ(r.sr, c.executes ? 0u : 0x10u);
        // 0xFFFFFF + 1 wraps to 0 with a carry, which gives Z and C. When the condition fails the
        // mask must come back exactly as it was set.
        EXPECT_EQ(FlagMask(r), c.executes ? 0xC : c.flagsBefore);
        uint16_t marks = 0;
        t().GetMemMap().GetWordFlags(0x100, marks);
        // The two marks are set the opposite way to what their names suggest for this case:
        // NOT_TAKEN appears when the condition holds, TAKEN when it fails.
        EXPECT_EQ((marks & mem_attr::NOT_TAKEN) != 0, c.executes) << "a condition that holds marks kind 2";
        EXPECT_EQ((marks & mem_attr::TAKEN) != 0, !c.executes);

        // The add sampled its own flags, so the mask is restored; otherwise the next condition
        // would be judged on 0xC. The later steps restore it for the same reason.
        SetFlags(r, c.flagsBefore);
        r.sr = 0x10;
        Run({shift});
        EXPECT_EQ(r.sr, c.executes ? 0x8u : 0x10u);
        EXPECT_EQ(r.d, c.executes ? 0u : 0x33u);

        SetFlags(r, c.flagsBefore);
        r.mach = r.macl = 0x123;
        Run({divide});
        // Run returns with the divide still counting, so MacBusy is 1 and mach shows the interim
        // 0x555555. If the condition fails, the unit never starts and the preset 0x123 remains.
        EXPECT_EQ(r.mbsy, c.executes ? 1 : 0);
        EXPECT_EQ(r.mach, c.executes ? 0x555555u : 0x123u);

        SetFlags(r, c.flagsBefore);
        // A is 1, so d ends up as the old C in bit 0 and C becomes 1. With flags 0x4 that gives d
        // = 1; with 0xB it gives d = 0.
        r.a = 1;
        r.d = 0x33;
        Run({exchange});
        EXPECT_EQ(r.d, c.executes ? (c.flagsBefore >> 2) & 1u : 0x33u) << "bit 0 takes C";
        EXPECT_EQ(r.c, c.executes ? 1 : (c.flagsBefore >> 2) & 1) << "C takes bit 0 of A only when executing";
        // Lets the divide run out before the next pass. Left counting, it would make a pass whose
        // condition fails see a busy unit and interim values.
        for (int32_t i = 0; i < 14; ++i) {
            Run({kNopWord});
        }
    }
}

// Pairs an add that goes to d with a right shift of sr, so a bit shifted out of the sum can be
// followed into the top of sr and the pair behaves as one longer shift.
TEST_F(Alu, TheShiftStashCarriesTheSumsLowBitIntoSr) {
    struct Case {
        int32_t alu;
        uint32_t a, p, srBefore, sr, d;
    };
    const Case cases[] = {
        {179, 3, 4, 0x000002, 0x800001, 3}, // 7 >> 1: bit 0 shifted out enters sr bit 23
        {179, 2, 4, 0x000002, 0x000001, 3}, // 6 >> 1: nothing
        {177, 3, 4, 0x000002, 0x000001, 7}, // an add shifts sr with a zero fill, whatever the stash holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alu);
        const uint32_t word =
            Instruction(EFMT_B6, {c.alu, kAFromA, kBFromP, EIV_ABDE_ALTERNATE, kToD, EIV_SRC_SHIFT});
        ASSERT_TRUE(Cracks(word, {c.alu == 179 ? EIV_ALU_ADD_SHR1 : EIV_ALU_ADD, EIV_SRC_SHIFT, EIV_ABD_D}));
        ETpuRegisterImage& r = t().Regs();
        r.a = c.a;
        r.p = c.p;
        r.sr = c.srBefore;
        // A stale 1 is planted to catch wrong use of the stash. In the second row the even sum 6
        // must replace it with 0, and in the third a plain add must ignore it; either mistake
        // would give 0x800001 in sr.
        t().ShiftStash() = 1;
        Run({word});
        EXPECT_EQ(r.sr, c.sr) << std::hex << r.sr;
        EXPECT_EQ(r.d, c.d);
    }
}

// mach and macl form one 48-bit result, 24 bits each. The starting pair matters to the MAC rows,
// which add to it, while a divide returns the remainder in mach and the quotient in macl.
struct MduCase {
    const char* name;
    std::vector<int32_t> values; // ALUOP encoding and companions; A from a, B from p
    uint32_t a, p, mach0, macl0;
    uint32_t mach, macl;
    uint8_t flags; // MZ 8, MC 4, MN 2, MV 1
    int32_t alu;
};
uint8_t MduFlags(const ETpuRegisterImage& r) {
    // Same bit order as FlagMask, but for the separate flags of the multiply/divide unit.
    return static_cast<uint8_t>((r.mz << 3) | (r.mc << 2) | (r.mn << 1) | r.mv);
}

TEST_F(Alu, EveryMultiplyDivideAndMacWithItsResultAndFlags) {
    // Fractional forms divide by the operand size: 0x123456 * 0x0100 / 0x10000 leaves 0x001234 in
    // mach and the fraction 0x560000 in macl. Carry in adds one to B, so 100 / (6 + 1) gives 14
    // remainder 2, and with B inverted as well 3 * 4 becomes 3 * -4 = -12. Narrow forms use the
    // low part of B, which is why 0x10000 is a zero divisor for DivU16 and fills both halves with
    // ones.
    const MduCase cases[] = {
        {"*U8 takes the low byte of B", {158}, 0x123456, 0x1FF, 0, 0, 0x12, 0x2221AA, 0x0, EIV_ALU_MUL_U8},
        {"*U16", {162}, 0xFFFFFF, 0x12FFFF, 0, 0, 0xFFFE, 0xFF0001, 0x0, EIV_ALU_MUL_U16},
        {"*U24", {166}, 0xFFFFFF, 0xFFFFFF, 0, 0, 0xFFFFFE, 0x000001, 0x2, EIV_ALU_MUL_U24},
        {"*U24 of zero", {166}, 0, 0x123, 7, 7, 0, 0, 0x8, EIV_ALU_MUL_U24},
        {"*S8", {157}, 0xFFFFFE, 0x03, 0, 0, 0xFFFFFF, 0xFFFFFA, 0x2, EIV_ALU_MUL_S8},
        {"*S8 sign-extends the byte", {157}, 2, 0x180, 0, 0, 0xFFFFFF, 0xFFFF00, 0x2, EIV_ALU_MUL_S8},
        {"*S16", {161}, 0x100, 0x8000, 0, 0, 0xFFFFFF, 0x800000, 0x2, EIV_ALU_MUL_S16},
        {"*S24", {165}, 0x800000, 0x800000, 0, 0, 0x400000, 0, 0x0, EIV_ALU_MUL_S24},
        {"*S24 with carry in",
         {165, EIV_CIN_1, EIV_BINV_INVERTED},
         3,
         4,
         0,
         0,
         0xFFFFFF,
         0xFFFFF4,
         0x2,
         EIV_ALU_MUL_S24},
        {"Frac*S8", {159}, 0xFFFF00, 0x40, 0, 0, 0xFFFFC0, 0, 0x2, EIV_ALU_FRAC_MUL_S8},
        {"Frac*U8", {160}, 0x400000, 0x80, 0, 0, 0x200000, 0, 0x0, EIV_ALU_FRAC_MUL_U8},
        {"Frac*U8 low part", {160}, 3, 5, 0, 0, 0, 0x0F0000, 0x0, EIV_ALU_FRAC_MUL_U8},
        {"Frac*S16", {163}, 0xC00000, 0x4000, 0, 0, 0xF00000, 0, 0x2, EIV_ALU_FRAC_MUL_S16},
        {"Frac*U16", {164}, 0x123456, 0x0100, 0, 0, 0x001234, 0x560000, 0x0, EIV_ALU_FRAC_MUL_U16},
        {"MAC.S24", {167}, 2, 3, 0, 0x10, 0, 0x16, 0x0, EIV_ALU_MAC_S24},
        {"MAC.S24 negative", {167}, 0xFFFFFF, 1, 0, 0, 0xFFFFFF, 0xFFFFFF, 0x2, EIV_ALU_MAC_S24},
        {"MAC.S24 overflows", {167}, 1, 1, 0x7FFFFF, 0xFFFFFF, 0x800000, 0, 0x3, EIV_ALU_MAC_S24},
        {"MAC.U24 carries out", {168}, 1, 1, 0xFFFFFF, 0xFFFFFF, 0, 0, 0xC, EIV_ALU_MAC_U24},
        {"MAC.U24", {168}, 0x10, 0x10, 0x000001, 0xFFFF00, 0x000002, 0, 0x0, EIV_ALU_MAC_U24},
        {"DivU8 divides by the low byte", {169}, 100, 0x107, 0, 0, 2, 14, 0x0, EIV_ALU_DIVU8},
        {"DivU8 with carry in", {169, EIV_CIN_1}, 100, 6, 0, 0, 2, 14, 0x0, EIV_ALU_DIVU8},
        {"DivU16", {170}, 0x123456, 0x10100, 0, 0, 0x56, 0x1234, 0x0, EIV_ALU_DIVU16},
        {"DivU24", {171}, 0xFFFFFF, 0x10, 0, 0, 0xF, 0xFFFFF, 0x0, EIV_ALU_DIVU24},
        {"DivU24 quotient zero", {171}, 3, 0x10, 0, 0, 3, 0, 0x8, EIV_ALU_DIVU24},
        {"DivU16 by zero", {170}, 0x123456, 0x10000, 0, 0, 0xFFFFFF, 0xFFFFFF, 0x3, EIV_ALU_DIVU16},
    };
    // Turns the zero-divide message on, since the loop checks for its text as well as for its
    // absence.
    Setting_Guard zeroDivide(ALERT_ON_ZERO_DIVIDE, 1);
    for (const MduCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> values = c.values;
        values.push_back(kAFromA);
        values.push_back(kBFromP);
        // The destination field holds the pattern of ReturnAddr, which "mac" shares.
        values.push_back(EIV_ABDE_ALTERNATE);
        // 115 with the alternate destination would normally write the return address. The word
        // must decode to EIV_ABD_MAC instead, and rar is preset to 0x44 to prove that nothing
        // reaches it.
        values.push_back(115);
        const uint32_t word = Instruction(EFMT_B6, values);
        ASSERT_TRUE(Cracks(word, {c.alu, EIV_ABS_A, EIV_BBS_P, EIV_ABD_MAC}));
        ETpuRegisterImage& r = t().Regs();
        ETpuEngineState& me = t().Engine();
        r.a = c.a;
        r.p = c.p;
        r.mach = c.mach0;
        r.macl = c.macl0;
        // All four flags start at 1, so a row that expects 0x0 passes only if the operation really
        // clears them.
        r.mz = r.mc = r.mn = r.mv = 1;
        me.holdMz = me.holdMc = me.holdMn = me.holdMv = 0;
        r.rar = 0x44;
        // The NOPs outlast the longest count, 13 for a divide, so the results have landed by the
        // time they are compared.
        const std::string text = Run(WithNops(word, 14));
        EXPECT_EQ(r.mach, c.mach) << std::hex << r.mach;
        EXPECT_EQ(r.macl, c.macl) << std::hex << r.macl;
        EXPECT_EQ(MduFlags(r), c.flags) << "MZ MC MN MV";
        EXPECT_EQ(r.mbsy, 0);
        EXPECT_EQ(r.rar, 0x44u) << "an MDU operation's destination is for display only";
        // Both conditions are needed: several signed multiplies also leave 0xFFFFFF in mach, and
        // the ordinary DivU16 row must stay silent.
        EXPECT_EQ(Contains(text, "A divide by zero has occured."),
                  c.mach == 0xFFFFFF && c.alu == EIV_ALU_DIVU16);
    }
}

// Steps a thread of the words on channel 3 up to the end of the given slot (0 the first).
void StepToSlot(ETpu_Sim_Target& engine, int32_t slot) {
    int32_t stop = 0;
    // Slot 0 takes three steps, so two of them pass before the step that executes the first word.
    // The count holds for a thread that has just been queued and not yet stepped.
    for (int32_t i = 0; i < slot + 3; ++i) {
        engine.Step(stop);
    }
}

// Samples the unit slot by slot and pins three moments: when MacBusy drops, when the unit stops
// being busy, and when the result becomes visible.
TEST_F(Alu, MultiplyDivideUnitsAreBusyForTheirLengthAndShowEarlyValues) {
    struct Case {
        int32_t aluop, busy;
        uint32_t earlyMach, earlyMacl; // while counting
        uint32_t macl;                 // once landed
    };
    // The operands are 0x20 and 3, so a multiply lands 0x60, the fractional one 0x600000 and the
    // divide 10. Multiplies leave mach and macl at their starting values while counting; the
    // divide shows 0x555555 and 0xAAAAAA instead.
    const Case cases[] = {{158, 2, 0x777777, 0, 0x60},      {160, 2, 0x777777, 0, 0x600000},
                          {161, 3, 0x777777, 0, 0x60},      {162, 3, 0x777777, 0, 0x60},
                          {166, 4, 0x777777, 0, 0x60},      {167, 4, 0x777777, 0, 0x60},
                          {170, 13, 0x555555, 0xAAAAAA, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aluop);
        // The thread must still be running at slot 13, the last one sampled for the divide, so
        // fifteen NOPs separate the instruction from the end word.
        std::vector<uint32_t> words = WithNops(Instruction(EFMT_B6, {c.aluop, kAFromA, kBFromP}), 15);
        words.push_back(kEndWord);
        Load(t(), 0x100, words);
        ETpuRegisterImage& r = t().Regs();
        r.a = 0x20;
        r.p = 0x3;
        r.mach = 0x777777;
        r.macl = 0;
        // The thread is queued by hand rather than through Run because the registers have to be
        // read between its slots.
        t().QueueThread(3, 0x100);
        int32_t stop = 0;
        StepToSlot(t(), 0);
        // StepToSlot has already finished slot 0, so the first pass samples without stepping.
        for (int32_t slot = 0; slot <= c.busy; ++slot) {
            if (slot > 0) {
                t().Step(stop);
            }
            SCOPED_TRACE(slot);
            // For a length of 4, MacBusy is 1 in slots 0 and 1, the unit is still busy in slot 2,
            // and the result is visible at the end of slot 3. A length of 2 never shows MacBusy at
            // these sample points.
            EXPECT_EQ(r.mbsy, slot <= c.busy - 3 ? 1 : 0)
                << "MacBusy clears one slot before the results land";
            EXPECT_EQ(t().vtt_IsMduBusy(), slot <= c.busy - 2);
            if (slot < c.busy - 1) {
                EXPECT_EQ(r.mach, c.earlyMach);
                EXPECT_EQ(r.macl, c.earlyMacl);
            } else {
                EXPECT_EQ(r.macl, c.macl) << "landed";
            }
        }
        // Finishes the thread before the next case loads its words at the same address.
        StepThread(t());
    }
}

TEST_F(Alu, ReadingMachOrMaclWhileCountingLoadsTheFixedValues) {
    Setting_Guard early(ETPU_ALERT_ON_EARLY_MACH_ACCESS, 1);
    const uint32_t divide = Instruction(EFMT_B6, {170, kAFromA, kBFromP});
    // The alternate source reaches mach as 200 and macl as 201; 109 with the alternate destination
    // is cReg. Separate destinations keep the two values readable after one run.
    const uint32_t readMach =
        Instruction(EFMT_B6, {177, EIV_ABSE_ALTERNATE, 200, kBNone, EIV_ABDE_ALTERNATE, 109});
    const uint32_t readMacl = Instruction(EFMT_B6, {177, EIV_ABSE_ALTERNATE, 201, kBNone, kToSr});
    ASSERT_TRUE(Cracks(readMach, {EIV_ABS_MACH, EIV_ABD_CREG}));
    ASSERT_TRUE(Cracks(readMacl, {EIV_ABS_MACL, EIV_ABD_SR}));
    ETpuRegisterImage& r = t().Regs();
    r.a = 100;
    r.p = 7;
    // The same sequence with a second read of mach after the divide has landed. The final read
    // overwrites what the early one left in cReg.
    std::vector<uint32_t> words = {divide, readMach, readMacl};
    for (int32_t i = 0; i < 12; ++i) {
        words.push_back(kNopWord);
    }
    words.push_back(readMach);
    const std::string text = Run({divide, readMach, readMacl});
    // An instruction that reads mach too early gets this constant, not the 0x555555 that the
    // register itself shows while the divide counts.
    EXPECT_EQ(r.cReg, 0xC0F10Au);
    EXPECT_EQ(r.sr, 0x72BB12u);
    EXPECT_TRUE(Contains(text, "For you programming pleasure, a 0xC0F10A will be loaded.")) << text;
    EXPECT_TRUE(Contains(text, "For you programming pleasure, a 0x72BB12 will be loaded."));
    Run(words);
    // 100 divided by 7 leaves 2.
    EXPECT_EQ(r.cReg, 2u) << "once landed, mach holds the remainder";
}

// Fixes how close two MACs may stand and still accumulate. Each adds 2 * 3 = 6 to a starting
// 0x100.
TEST_F(Alu, ASecondMacAccumulatesOntoAResultThatLandsInItsSlot) {
    const uint32_t mac = Instruction(EFMT_B6, {167, kAFromA, kBFromP});
    ETpuRegisterImage& r = t().Regs();
    // The words are taken by value so that NOPs can be appended, and the registers are reset on
    // each call to keep the two sequences independent. Six NOPs outlast the length of the last
    // MAC.
    auto run = [&](std::vector<uint32_t> words) {
        r.mach = 0;
        r.macl = 0x100;
        r.a = 2;
        r.p = 3;
        for (int32_t i = 0; i < 6; ++i) {
            words.push_back(kNopWord);
        }
        Run(words);
        return r.macl;
    };
    // The first MAC is in slot 0 and lands in slot 3, where the second starts, so the second
    // begins from 0x106 and ends at 0x10C.
    EXPECT_EQ(run({mac, kNopWord, kNopWord, mac}), 0x100u + 6 + 6) << "the first lands in the second's slot";
    // Here the second starts in slot 1 and still sees 0x100, so one of the two products is missing
    // from the total.
    EXPECT_EQ(run({mac, mac}), 0x100u + 6) << "a MAC while the first still counts starts from the registers";
}

// The field value alone does not name a register: 112 is ertB with the standard destination and b
// with the alternate one. The read function fetches whichever register the row is about.
struct DestinationCase {
    int32_t t2abd;
    bool alternate;
    int32_t abd;
    uint32_t (*read)(ETpu_Sim_Target&);
    uint32_t expected;
};

TEST_F(Alu, EveryDestinationReceivesTheResult) {
    using E = ETpu_Sim_Target;
    // The source is 0xABCDEF and p starts as 0x11223344. A full write to p keeps its top byte, a
    // byte destination takes 0xEF and a half takes 0xCDEF. The return address takes the low 14
    // bits as a word number, 0x0DEF * 4 = 0x37BC, and chan keeps just the low bits of 0xEF, which
    // gives 15.
    const DestinationCase cases[] = {
        {116, false, EIV_ABD_P, [](E& e) { return e.Regs().p; }, 0x11ABCDEF},
        {113, false, EIV_ABD_DIOB, [](E& e) { return e.Regs().diob; }, 0xABCDEF},
        {110, false, EIV_ABD_SR, [](E& e) { return e.Regs().sr; }, 0xABCDEF},
        {109, false, EIV_ABD_A, [](E& e) { return e.Regs().a; }, 0xABCDEF},
        {111, false, EIV_ABD_ERTA, [](E& e) { return e.Regs().ertA; }, 0xABCDEF},
        {112, false, EIV_ABD_ERTB, [](E& e) { return e.Regs().ertB; }, 0xABCDEF},
        {117, false, EIV_ABD_TCR1, [](E& e) { return e.Regs().tcr1; }, 0xABCDEF},
        {118, false, EIV_ABD_TCR2, [](E& e) { return e.Regs().tcr2; }, 0xABCDEF},
        {119, false, EIV_ABD_P_31_24, [](E& e) { return e.Regs().p; }, 0xEF223344},
        {120, false, EIV_ABD_P_23_16, [](E& e) { return e.Regs().p; }, 0x11EF3344},
        {121, false, EIV_ABD_P_15_8, [](E& e) { return e.Regs().p; }, 0x1122EF44},
        {122, false, EIV_ABD_P_7_0, [](E& e) { return e.Regs().p; }, 0x112233EF},
        {115, false, EIV_ABD_P_31_16, [](E& e) { return e.Regs().p; }, 0xCDEF3344},
        {114, false, EIV_ABD_P_15_0, [](E& e) { return e.Regs().p; }, 0x1122CDEF},
        {123, false, EIV_ABD_TICKRATE, [](E& e) { return e.Regs().trr; }, 0xABCDEF},
        {112, true, EIV_ABD_B, [](E& e) { return e.Regs().b; }, 0xABCDEF},
        {109, true, EIV_ABD_CREG, [](E& e) { return e.Regs().cReg; }, 0xABCDEF},
        {116, true, EIV_ABD_MACH, [](E& e) { return e.Regs().mach; }, 0xABCDEF},
        {117, true, EIV_ABD_MACL, [](E& e) { return e.Regs().macl; }, 0xABCDEF},
        {115, true, EIV_ABD_RETURNADDR, [](E& e) { return e.Regs().rar; }, 0x37BC},
        {113, true, EIV_ABD_CHAN, [](E& e) { return e.Regs().chan; }, 15},
    };
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.abd);
        const uint32_t word = Instruction(
            EFMT_B6, {177, kAFromD, kBNone, c.t2abd, c.alternate ? EIV_ABDE_ALTERNATE : EIV_ABDE_STANDARD});
        ASSERT_TRUE(Cracks(word, {EIV_ALU_ADD, EIV_ABS_D, c.abd}));
        ETpuRegisterImage& r = t().Regs();
        r.d = 0xABCDEF;
        r.p = 0x11223344;
        r.a = r.sr = r.diob = r.ertA = r.ertB = r.tcr1 = r.tcr2 = r.trr = r.b = r.cReg = r.mach = r.macl = 0;
        r.rar = 0;
        Load(t(), 0x100, {word, kEndWord});
        t().QueueThread(3, 0x100);
        // The register is read right after the instruction's own slot, before the end word has
        // run.
        StepToSlot(t(), 0);
        EXPECT_EQ(c.read(t()), c.expected) << std::hex << c.read(t());
        StepThread(t());
    }
}

// Marks the counters as imported one at a time, so the test also shows that protecting one leaves
// the other writable.
TEST_F(Alu, ATimeBaseImportedFromTheStacBusIgnoresMicrocodeWrites) {
    Setting_Guard tcr1(ETPU_ALERT_ON_WRITING_READ_ONLY_TCR1, 1);
    Setting_Guard tcr2(ETPU_ALERT_ON_WRITING_READ_ONLY_TCR2, 1);
    ETpuRegisterImage& r = t().Regs();
    r.d = 0x123;
    t().TcrImported(0) = 1;
    // Both start at 5, which differs from the 0x123 being written, so a refused write can be told
    // from one that went through.
    r.tcr1 = r.tcr2 = 5;
    std::string text = Run({Instruction(EFMT_B6, {177, kAFromD, kBNone, 117})});
    EXPECT_EQ(TheScreen().m_currentCode, 0x88888888u);
    EXPECT_TRUE(
        Contains(text, "The TCR1 counter has been written by the microcode when it is\nbeing imported"));
    text = Run({Instruction(EFMT_B6, {177, kAFromD, kBNone, 118})});
    EXPECT_EQ(r.tcr2, 0x123u) << "only the imported counter refuses";
    EXPECT_EQ(r.tcr1, 5u);
    t().TcrImported(1) = 1;
    text = Run({Instruction(EFMT_B6, {177, kAFromD, kBNone, 118})});
    EXPECT_EQ(TheScreen().m_currentCode, 0x88888889u);
    EXPECT_TRUE(Contains(text, "TCR2 is read-only in this mode"));
    t().TcrImported(0) = t().TcrImported(1) = 0;
}

TEST_F(Alu, ToothProgramWritesCheckTheAngleRules) {
    Setting_Guard all(ETPU_ALERT_ON_LAST_IPH_AND_HOLD_TOGETHER, 1);
    Setting_Guard next(ETPU_ALERT_ON_IPH_THEN_TICKS, 1);
    Setting_Guard last(ETPU_ALERT_ON_IPH_THEN_LAST, 1);
    Setting_Guard ticks(ETPU_ALERT_ON_IPH_AND_TICKS, 1);
    // 111 is ertA with the standard destination and the tooth program register with the alternate
    // one.
    auto tpr = [](uint32_t value) { return LoadConstant(value, 111, true); };
    ASSERT_TRUE(Cracks(tpr(0x1000), {EIV_ABD_TOOTHPROGRAM, EIV_ABS_U24_0}));
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* warning; // null: none
        uint32_t code;
        uint32_t tpr;
    };
    // In these values 0x8000 is LAST, 0x1000 is IPH, 0x0800 is HOLD and the low bits are TICKS, so
    // 0x9800 raises all three flags at once. The rules look at IPH rising and at the very next
    // instruction, which is why one NOP in between silences the TICKS warning. The register takes
    // the written value even when a warning is given.
    const Case cases[] = {
        {"LAST, IPH and HOLD together",
         {tpr(0x9800)},
         "have all been asserted on the same instruction",
         0x66DDEEE6,
         0x9800},
        {"TICKS right after IPH",
         {tpr(0x1000), tpr(0x1005)},
         "on the very next instruction TPR.TICKS",
         0x2F4F03F9,
         0x1005},
        {"LAST right after IPH",
         {tpr(0x1000), tpr(0x9000)},
         "on the very next instruction TPR.LAST",
         0xD598DC49,
         0x9000},
        {"TICKS before IPH",
         {tpr(0x0005), kNopWord, tpr(0x1005)},
         "TPR.TICKS has been changed before or on",
         0,
         0x1005},
        {"TICKS a slot after IPH", {tpr(0x1000), kNopWord, tpr(0x1005)}, nullptr, 0, 0x1005},
        {"IPH held, not raised", {tpr(0x1000), tpr(0x1000)}, nullptr, 0, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row leaves IPH set. Without this reset the first write of the next row
        // would not count as raising it.
        t().vtt_WriteTpr(0);
        // Rows without a code expect 0 here, including one that does print a message, so the code
        // of the row before must not linger.
        TheScreen().m_currentCode = 0;
        const std::string text = Run(c.words);
        if (c.warning) {
            EXPECT_TRUE(Contains(text, c.warning)) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_EQ(t().vtt_ReadTpr(), c.tpr);
    }
}

uint32_t Link(uint32_t value) {
    return LoadConstant(value, 110, true);
}

TEST_F(Alu, TheLinkPicksItsEngineFromBits7And6) {
    UseBuild("ETpuPair.VrexBuild");
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    ASSERT_TRUE(Cracks(Link(0x45), {EIV_ABD_LINK}));
    struct Case {
        bool fromB;
        uint32_t value;
        bool toB;
    };
    // Bits 7 and 6 select 0 for the sender's own engine, 1 for A, 2 for B and 3 for the opposite
    // one. From B, 0x85 therefore stays on B while 0xC5 goes to A. The low bits give channel 5 in
    // each row.
    const Case cases[] = {{false, 0x05, false}, {false, 0x45, false}, {false, 0x85, true},
                          {false, 0xC5, true},  {true, 0x05, true},   {true, 0x45, false},
                          {true, 0x85, true},   {true, 0xC5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fromB ? "B" : "A") << " links 0x" << std::hex << c.value);
        ETpu_Sim_Target& from = c.fromB ? b : a;
        ETpu_Sim_Target& to = c.toB ? b : a;
        // Both engines are cleared so that a request found afterwards belongs to this link, and
        // the other engine can be checked for having received none.
        a.SimChannels().lsr.Write(0);
        b.SimChannels().lsr.Write(0);
        to.Trace().Clear();
        EXPECT_EQ(Run({Link(c.value)}, 3, &from), "");
        EXPECT_EQ(from.Regs().link, c.value);
        EXPECT_EQ(to.SimChannels().lsr.Get(), 1u << 5);
        EXPECT_EQ((c.toB ? a : b).SimChannels().lsr.Get(), 0u);
        int32_t sets = 0;
        // The receiving engine's trace must hold exactly one record of channel 5 being set, so
        // neither a missing nor a doubled event passes.
        for (uint32_t i = 0; i < to.Trace().Held(); ++i) {
            const ETpu_Trace_Record& r = to.Trace().At(i);
            sets += r.kind == ETpu_Trace_Seam::EVENT_SET && r.wordB == 5 && r.wordC == 1;
        }
        EXPECT_EQ(sets, 1);
    }
}

TEST_F(Alu, ALinkWithoutTheOtherEngineDoesNothing) {
    // These are the selections for engine B and for the opposite engine, neither of which exists
    // here. The link is dropped without a message.
    for (uint32_t value : {0x85u, 0xC5u}) {
        t().SimChannels().lsr.Write(0);
        EXPECT_EQ(Run({Link(value)}), "");
        EXPECT_EQ(t().SimChannels().lsr.Get(), 0u) << value;
    }
    Run({Link(0x45)});
    EXPECT_EQ(t().SimChannels().lsr.Get(), 1u << 5) << "a single engine is its own engine A";
}

TEST_F(Alu, ASecondLinkWarnsAndALinkToTheOwnChannelSurvivesItsClear) {
    Setting_Guard twice(TPU_ALERT_ON_LSR_SET_WHEN_SET, 1);
    t().SimChannels().lsr.Write(0);
    // The first link sets the request of channel 7 and the second finds it still set, which
    // triggers the warning; the bit simply stays set.
    std::string text = Run({Link(0x07), Link(0x07)});
    EXPECT_TRUE(Contains(text, "When the channel's LSR bit is already set.")) << text;
    EXPECT_EQ(t().SimChannels().lsr.Get(), 1u << 7);
    // The thread of channel 3 links to itself, then clears its link request: the new request stays.
    const uint32_t clearLsr = Assemble(EFMT_C1, {443});
    t().SimChannels().lsr.Write(0);
    text = Run({Link(0x03), clearLsr});
    EXPECT_EQ(t().SimChannels().lsr.Get(), 1u << 3);
    // Starts with the request already pending and no link in the thread, to show that the clear
    // does work when nothing new has arrived.
    t().SimChannels().lsr.Write(1u << 3);
    Run({clearLsr});
    EXPECT_EQ(t().SimChannels().lsr.Get(), 0u) << "without the self-link the clear acts";
}

// Each trap leaves ones on one internal bus, and the member pointer says which bus to inspect for
// that row.
struct TrapCase {
    const char* name;
    uint32_t word;
    int32_t value; // what the word cracks to
    uint32_t code;
    const char* text;
    uint32_t ETpuRegisterImage::*bus; // left all ones
};

TEST_F(Alu, ReservedEncodingsRaiseTheGlobalExceptionWithTheirCodes) {
    Setting_Guard reserved(ETPU_ALERT_ON_RESERVED_FIELD, 1);
    // Each word is valid apart from one reserved choice. The ALUOPI word sets its fields directly
    // because the reserved combination is spread over three of them.
    const TrapCase cases[] = {
        {"ALUOP", Instruction(EFMT_B6, {172, kAFromA, kBFromP, kToSr}), EIV_ALU_RESERVED_ALUOP, 0xFA9089D3,
         "Execution of a Reserved ALUOP value has occurred.", &ETpuRegisterImage::aBus},
        {"ALUOPI",
         Instruction(EFMT_A3, {kAFromA, kToSr},
                     {{EIF_ALUOPI_4_4, 0},
                      {EIF_ALUOPI_3_2, 1},
                      {EIF_ALUOPI_1_0, 1},
                      {EIF_IMM_7_2, 0},
                      {EIF_IMM_1_0, 0}}),
         EIV_ALU_RESERVED_ALUOPI, 0x34C4CFE9, "Execution of a Reserved ALUOPI value has occurred.",
         &ETpuRegisterImage::aBus},
        {"T4BBS", Instruction(EFMT_B6, {177, kAFromA, EIV_T4BBS_ABDE_ABSE, kToSr}), EIV_BBS_RESERVED,
         0xE3EA8E69, "    - A T4BBS value of 4, 5, or 6 with ABSE and ABDE present.",
         &ETpuRegisterImage::bBus},
        {"T2ABD", Instruction(EFMT_B6, {177, kAFromA, kBFromP, EIV_ABDE_ALTERNATE, 118}), EIV_ABD_RESERVED,
         0x228508D5, "    - A T2ABD value of 9, 10, 11, 12, 13, 14 or 15.", &ETpuRegisterImage::bBus},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Cracks(c.word, {c.value}));
        // Reset for each row, so that the 1 checked below comes from this word and not from an
        // earlier trap.
        t().IllegalInstruction() = 0;
        TheScreen().m_currentCode = 0;
        t().Regs().a = 1;
        t().Regs().p = 2;
        t().Regs().sr = 0;
        const std::string text = Run({c.word});
        EXPECT_EQ(t().IllegalInstruction(), 1);
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_TRUE(Contains(text, c.text)) << text;
        EXPECT_TRUE(Contains(text, "    - This causes a global exception"));
        // A and P hold 1 and 2, so all ones cannot be a leftover operand.
        EXPECT_EQ(t().Regs().*c.bus, 0xFFFFFFu);
    }
    // Repeats the first trap with the alert off: the message goes away but the exception is still
    // raised.
    Setting_Guard quiet(ETPU_ALERT_ON_RESERVED_FIELD, 0);
    t().IllegalInstruction() = 0;
    EXPECT_EQ(Run({cases[0].word}), "") << "the alert only silences the warning";
    EXPECT_EQ(t().IllegalInstruction(), 1);
}

TEST_F(Alu, MultiplyDivideWarningsOfTheCracker) {
    Setting_Guard sample(ETPU_ALERT_ON_MAC_SAMPLE_FLAGS, 1);
    Setting_Guard combo(ETPU_ALERT_ON_MAC_BAD_BINV_CIN_COMBO, 1);
    Setting_Guard ignored(ETPU_ALERT_ON_CIN_IGNORED, 1);
    t().Regs().a = 2;
    t().Regs().p = 3;
    // 2 * 3 is not zero, so sampling would clear Z. Finding it still 1 shows that the request was
    // ignored.
    t().Regs().z = 1;
    std::string text = Run({Instruction(EFMT_B6, {166, kAFromA, kBFromP, kSampled})});
    EXPECT_TRUE(Contains(text, "are being sampled using the CCS or CCSV field.")) << text;
    EXPECT_EQ(t().Regs().z, 1) << "an MDU operation samples no arithmetic flags";
    t().IllegalInstruction() = 0;
    // Inverting B without a carry in is treated as an illegal instruction for a multiply; the
    // multiply table above passes the two together.
    text = Run({Instruction(EFMT_B6, {166, kAFromA, kBFromP, EIV_BINV_INVERTED})});
    EXPECT_EQ(t().IllegalInstruction(), 1);
    EXPECT_NE(text, "");
    text = Run({Instruction(EFMT_B6, {173, kAFromA, kBFromP, kToSr, EIV_CIN_1})});
    EXPECT_TRUE(Contains(text, "the intended '+1' will be ignored.")) << text;
    // 2 | 3 is 3; an applied carry would have made it 4.
    EXPECT_EQ(t().Regs().sr, 3u);
}

TEST_F(Alu, AbsoluteValueOfARegisterWarnsThatBIsIgnored) {
    Setting_Guard ignored(ETPU_ALERT_ON_B_BUS_IGNORED, 1);
    t().Regs().a = 0xFFFFFF;
    t().Regs().p = 100;
    // B is named on purpose here, whereas the absolute-value rows of the main table use kBNone.
    // The result is 1, the magnitude of 0xFFFFFF, and the 100 in p plays no part.
    const std::string text = Run({Instruction(EFMT_B6, {176, kAFromA, kBFromP, kToSr})});
    EXPECT_TRUE(Contains(text, "The absolute value operation uses only the A-Bus.")) << text;
    EXPECT_EQ(t().Regs().sr, 1u);
}

} // namespace
