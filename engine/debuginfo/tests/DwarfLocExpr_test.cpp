/*
 * Feeds location expressions to DwarfLocExpr and checks what comes back. The first two tests run
 * its address, frame and member modes over the same bytes, because one expression can be valid in
 * one mode and fail in another. The last two follow a lone register operation through
 * SingleRegister and MapRegister to a row of the register table, where the target type decides
 * which row a DWARF number means.
 */
#include "common/Target_Type.h"
#include "engine/debuginfo/DwarfLocExpr.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using dwarf_build::Expr;
using namespace dwarf_build;

constexpr int32_t kEtpu = target_type::ETPU_SIM;
constexpr int32_t kCpu32 = target_type::SIM32;
constexpr int32_t kFail = INT32_MIN; // no value: the mode fails

// One expression with the expected outcome of each mode on one target. The two flags come from
// FrameMode alone and are compared even when it fails: breg31 on the eTPU has no frame value but
// still sets channelFrame.
struct Case {
    const char* what;
    int32_t targetType;
    std::vector<uint8_t> expr;
    int32_t address; // result of each mode, kFail when it fails
    int32_t frame;
    int32_t member;
    bool channelFrame;
    bool engineRelative;
};

// Pushes the constant 1 n times, to probe the depth of the evaluation stack. Address mode must
// take 20 pushes and refuse 21; member mode refuses 20 already, in keeping with its starting value
// taking up one entry.
std::vector<uint8_t> Pushes(int n) {
    Expr e;
    for (int i = 0; i < n; ++i)
        e.Lit(1);
    return e;
}

TEST(DwarfLocExpr, ModesAndMarks) {
    // Member mode acts as if a 0 lay on the stack at the start: the empty expression gives 0, and
    // lit5 plus gives 0 + 5 = 5 where address mode has too few entries. For minus the top is taken
    // from the entry below, 5 - 3 = 2. The byte 0xFE must be -2 as const1s and 254 as const1u.
    const Case cases[] = {
        {"lit5 lit3 minus", kCpu32, Expr().Lit(5).Lit(3).Op(OP_MINUS), 2, kFail, 2, false, false},
        {"plus on one entry", kCpu32, Expr().Lit(5).Op(OP_PLUS), kFail, kFail, 5, false, false},
        {"plus", kEtpu, Expr().Lit(5).Lit(7).Op(OP_PLUS), 12, kFail, 12, false, false},
        {"20 pushes", kCpu32, Pushes(20), 1, kFail, kFail, false, false},
        {"21 pushes", kCpu32, Pushes(21), kFail, kFail, kFail, false, false},
        {"plus_uconst alone", kCpu32, Expr().PlusUconst(8), kFail, kFail, 8, false, false},
        {"fbreg -8", kCpu32, Expr().Fbreg(-8), kFail, -8, kFail, false, false},
        {"addr", kEtpu, Expr().Addr(0x1000), 0x1000, kFail, 0x1000, false, false},
        {"breg31 on eTPU", kEtpu, Expr().Breg(31, 4), 4, kFail, 4, true, false},
        {"breg31 on CPU32", kCpu32, Expr().Breg(31, 4), kFail, 4, kFail, false, false},
        {"breg30 on eTPU", kEtpu, Expr().Breg(30, 8), 8, kFail, 8, false, true},
        {"breg14 on CPU32", kCpu32, Expr().Breg(14, -4), kFail, -4, kFail, false, false},
        {"breg14 on eTPU", kEtpu, Expr().Breg(14, -4), -4, kFail, -4, false, false},
        {"reg17 alone", kEtpu, Expr().Reg(17), kFail, kFail, kFail, false, false},
        {"reg17 plus_uconst", kEtpu, Expr().Reg(17).PlusUconst(4), kFail, 4, kFail, true, false},
        {"reg31 plus_uconst", kEtpu, Expr().Reg(31).PlusUconst(6), kFail, 6, kFail, true, false},
        {"reg16 plus_uconst", kEtpu, Expr().Reg(16).PlusUconst(4), kFail, kFail, kFail, false, false},
        {"reg17 on CPU32", kCpu32, Expr().Reg(17).PlusUconst(4), kFail, kFail, kFail, false, false},
        {"regx", kEtpu, Expr().Regx(9), kFail, kFail, kFail, false, false},
        {"const1s", kCpu32, Expr().Op(OP_CONST1S).U8(0xFE), -2, kFail, -2, false, false},
        {"const1u", kCpu32, Expr().Op(OP_CONST1U).U8(0xFE), 0xFE, kFail, 0xFE, false, false},
        {"const2s", kCpu32, Expr().Op(OP_CONST2S).U16(0xFFF0), -16, kFail, -16, false, false},
        {"const2u", kCpu32, Expr().Op(OP_CONST2U).U16(0xFFF0), 0xFFF0, kFail, 0xFFF0, false, false},
        {"const4u", kCpu32, Expr().Op(OP_CONST4U).U32(0x12345678), 0x12345678, kFail, 0x12345678, false,
         false},
        {"const4s", kCpu32, Expr().Op(OP_CONST4S).U32(0xFFFFFFFF), -1, kFail, -1, false, false},
        {"constu", kCpu32, Expr().Op(OP_CONSTU).ULEB(300), 300, kFail, 300, false, false},
        {"consts", kCpu32, Expr().Op(OP_CONSTS).SLEB(-300), -300, kFail, -300, false, false},
        {"piece and nop", kCpu32, Expr().Addr(0x40).Op(OP_PIECE).ULEB(4).Op(OP_NOP), 0x40, kFail, 0x40, false,
         false},
        {"unknown operation", kCpu32, Expr().Addr(0x40).Op(OP_DEREF), kFail, kFail, kFail, false, false},
        {"empty", kCpu32, {}, kFail, kFail, 0, false, false},
        {"cut operand", kCpu32, {OP_ADDR, 0x00, 0x10}, kFail, kFail, kFail, false, false},
        {"cut LEB", kCpu32, {OP_FBREG, 0x80}, kFail, kFail, kFail, false, false},
    };
    for (const Case& c : cases) {
        const DwarfLocExpr e(c.targetType, c.expr.data(), static_cast<uint32_t>(c.expr.size()));
        int32_t value = kFail;
        EXPECT_EQ(e.AddressMode(value), c.address != kFail) << c.what;
        if (c.address != kFail) {
            EXPECT_EQ(value, c.address) << c.what;
        }
        // Reset before the next mode, so that a value left by the previous one cannot satisfy the
        // comparison.
        value = kFail;
        bool channelFrame = false;
        bool engineRelative = false;
        EXPECT_EQ(e.FrameMode(value, channelFrame, engineRelative), c.frame != kFail) << c.what;
        if (c.frame != kFail) {
            EXPECT_EQ(value, c.frame) << c.what;
        }
        EXPECT_EQ(channelFrame, c.channelFrame) << c.what;
        EXPECT_EQ(engineRelative, c.engineRelative) << c.what;
        value = kFail;
        EXPECT_EQ(e.MemberMode(value), c.member != kFail) << c.what;
        if (c.member != kFail) {
            EXPECT_EQ(value, c.member) << c.what;
        }
    }
}

// Neither of these modes accepts fbreg, so both calls must fail, and 77 is a value that the
// expression could not produce by itself.
TEST(DwarfLocExpr, AFailedModeLeavesItsOutputAlone) {
    const std::vector<uint8_t> expr = Expr().Fbreg(-8);
    const DwarfLocExpr e(kCpu32, expr.data(), static_cast<uint32_t>(expr.size()));
    int32_t value = 77;
    EXPECT_FALSE(e.AddressMode(value));
    EXPECT_FALSE(e.MemberMode(value));
    EXPECT_EQ(value, 77);
}

// Gives the first row with this name, or -1. The comparison goes through std::string because == on
// two char pointers would compare addresses.
int32_t RowOf(const char* name) {
    for (int32_t row = 0; row < REGISTER_TERMINATOR; ++row)
        if (std::string(GetRegisterNameFromRow(row)) == name)
            return row;
    return -1;
}

TEST(DwarfLocExpr, SingleRegisterAndItsMapping) {
    fake_load::Fake_Load_Target target;
    struct RegisterCase {
        std::vector<uint8_t> expr;
        int32_t targetType;
        bool single;
        const char* name; // null: the table's empty last row
    };
    // Opcodes 0x50 to 0x6F carry the register number themselves: 0x53 is register 3, DIOB on the
    // eTPU and D3 on a CPU32. The rejected rows show that the register must be the whole
    // expression: 0x63 followed by a nop fails, as does regx with its operand missing or cut.
    const RegisterCase cases[] = {
        {{0x53}, kEtpu, true, "DIOB"},
        {{0x53}, kCpu32, true, "D3"},
        {{0x53}, target_type::TPU_SIM, true, nullptr},
        {{0x58}, target_type::BDM32, true, "A0"},
        {{0x5F}, target_type::TB32, true, "A7"},
        {{0x60}, kCpu32, true, nullptr},
        {Expr().Regx(9), kEtpu, true, "B"},
        {Expr().Regx(9), kCpu32, true, "A1"},
        {{0x61}, kEtpu, true, "CHAN"},
        {{0x6F}, target_type::ETPU_TB, true, "CHAN_BASE"},
        {{0x69}, target_type::ETPU_DBG, true, nullptr}, // DWARF register 25
        {{0x63, 0x96}, kEtpu, false, nullptr},
        {{0x90}, kEtpu, false, nullptr},
        {{0x90, 0x80}, kEtpu, false, nullptr},
        {Expr().Addr(0), kEtpu, false, nullptr},
    };
    for (const RegisterCase& c : cases) {
        const DwarfLocExpr e(c.targetType, c.expr.data(), static_cast<uint32_t>(c.expr.size()));
        int32_t reg = -1;
        // An ASSERT, since the mapping below depends on reg. Each row needs at least one byte for
        // expr[0], and the int cast prints it as a number, not a character.
        ASSERT_EQ(e.SingleRegister(reg), c.single) << int(c.expr[0]);
        if (!c.single)
            continue;
        const int32_t row = DwarfLocExpr::MapRegister(target, c.targetType, reg);
        EXPECT_EQ(row, c.name ? RowOf(c.name) : REGISTER_TERMINATOR)
            << int(c.expr[0]) << " on " << c.targetType;
    }
}

TEST(DwarfLocExpr, EveryEtpuRegisterMapsToItsRow) {
    fake_load::Fake_Load_Target target;
    // Indexed by DWARF register number; the nulls are numbers 25 to 30, which must map to
    // REGISTER_TERMINATOR.
    const char* names[32] = {"P23_0", "A",     "sr",    "DIOB",  "ERTA",   "ERTB",   "TCR1",  "TCR2",
                             "TRR",   "B",     "D",     "MACH",  "MACL",   "TPR",    "RAR",   "C",
                             "LINK",  "CHAN",  "P7_0",  "P15_8", "P23_16", "P31_24", "P15_0", "P31_16",
                             "P",     nullptr, nullptr, nullptr, nullptr,  nullptr,  nullptr, "CHAN_BASE"};
    for (int32_t n = 0; n < 32; ++n)
        EXPECT_EQ(DwarfLocExpr::MapRegister(target, kEtpu, n),
                  names[n] ? RowOf(names[n]) : REGISTER_TERMINATOR)
            << n;
    // Numbers just past the range and below zero must give the terminator row too.
    EXPECT_EQ(DwarfLocExpr::MapRegister(target, kEtpu, 32), REGISTER_TERMINATOR);
    EXPECT_EQ(DwarfLocExpr::MapRegister(target, kCpu32, -1), REGISTER_TERMINATOR);
}

} // namespace
