// The instruction builders as rows: what each sets, in the order it sets it (a field taken before the
// call stops the builder exactly there), the texts of the builders that fail, and the opcode blocks they
// emit, read back with the object-file reader and cracked.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Opcode_Block.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/fitting/ETpuPram.h"

namespace {

using namespace codegen;

// Compared whole with error1, so a change of wording in the builders shows up here. It is the text
// expected whenever the field a builder wants already holds another value.
constexpr const char* kSpecified =
    "The requested field value goes in a sub-instruction field that has already been "
    "specified.";

// The immediate slot fails with this shorter text instead: it is expected where the value being
// set is EIV_BBS_IMM, and for no other value.
constexpr const char* kAlreadySet = "The sub-instruction field has already been set";

using Build = std::function<int32_t(ETpuOpcode&, Builder_Texts, bool)>;

// A field whose number is checked directly with RawValue, such as an address or an immediate,
// where no named value stands for the content.
struct Raw_Field {
    int32_t field;
    uint32_t value;
};

// One successful build and what it must leave behind. The members after values have defaults, so a
// row stops at the last one it needs, and initialisation is by position: a row that sets replaces
// must also spell out width and fits.
struct Row {
    const char* name;
    // Called many times per row, on a fresh opcode each time, with the last argument true to
    // accumulate and false to emit. The rows outlive Rows(), so a symbol a lambda needs is made
    // inside the lambda, not captured from outside.
    Build build;
    // The order matters: for a conflict at index k, the entries before k must be present and those
    // after k absent. Each entry must also occupy a field of its own, since the size of the list
    // is compared with the number of fields present.
    std::vector<int32_t> values; // in setting order
    // An entry for EIF_BBS adds no field to the expected count, because EIV_BBS_IMM in values
    // already accounts for it. An entry for any other field counts as one more.
    std::vector<Raw_Field> raws = {};
    int32_t width = 0; // the recorded operation width, 0 for a builder of no ALU operation
    // False leaves out the emitting half of the test for this row; the accumulating half still
    // runs.
    bool fits = true;
    // A value that the builder puts in place of another of its field instead of refusing.
    int32_t replaces = 0;
};

// One register has a separate field value for each role: RegisterToFieldValueA gives the
// destination, RegisterToFieldValueB the A-bus source and RegisterToBBusSourceValue the B-bus
// source. They are not interchangeable, even when the register is the same.
const int32_t A = RegisterToFieldValueA(reg::A);
const int32_t SR_DEST = RegisterToFieldValueA(reg::SR);
const int32_t P_7_0_DEST = RegisterToFieldValueA(reg::P_7_0);
const int32_t A_SRC = RegisterToFieldValueB(reg::A);
const int32_t SR_SRC = RegisterToFieldValueB(reg::SR);
const int32_t P_SRC = RegisterToFieldValueB(reg::P);
const int32_t DIOB_SRC = RegisterToFieldValueB(reg::DIOB);
const int32_t P_7_0_SRC = RegisterToFieldValueB(reg::P_7_0);
const int32_t P_15_0_SRC = RegisterToFieldValueB(reg::P_15_0);
const int32_t B_DIOB = RegisterToBBusSourceValue(reg::DIOB);
const int32_t B_P = RegisterToBBusSourceValue(reg::P);
const int32_t B_SR = RegisterToBBusSourceValue(reg::SR);

std::vector<Row> Rows() {
    return {
        {"register ALU operation, inverted, flags sampled",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The first flag asks for the inverted B operand, the second for sampling the flags.
             // Each adds one field after the four operands, inversion first.
             return BuildAluRegister(op, A, EIV_ALU_ADD, P_SRC, B_DIOB, true, true, t, acc);
         },
         {A, EIV_ALU_ADD, P_SRC, B_DIOB, EIV_BINV_INVERTED, EIV_CCS_SAVE},
         {},
         24},
        {"register ALU operation, plain",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // With both flags false the inversion and sampling fields stay absent rather than
             // being set to a neutral value; the field count of four proves it.
             return BuildAluRegister(op, A, EIV_ALU_XOR, P_SRC, B_DIOB, false, false, t, acc);
         },
         {A, EIV_ALU_XOR, P_SRC, B_DIOB},
         {},
         24},
        {"register ALU operation with a given flag sampling",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildAluRegisterFlags(op, A, EIV_ALU_AND, A_SRC, B_SR, false, EIV_CCSV_SAVE16, t, acc);
         },
         {A, EIV_ALU_AND, A_SRC, B_SR, EIV_CCSV_SAVE16},
         {},
         24},
        {"register ALU operation discarding the flags (CCS)",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // Discarding is expressed by setting nothing: EIV_CCS_DISCARD is passed in but
             // missing from the expected values. The inversion is still set.
             return BuildAluRegisterFlags(op, A, EIV_ALU_AND, A_SRC, B_SR, true, EIV_CCS_DISCARD, t, acc);
         },
         {A, EIV_ALU_AND, A_SRC, B_SR, EIV_BINV_INVERTED},
         {},
         24},
        {"register ALU operation discarding the flags (CCSV)",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildAluRegisterFlags(op, A, EIV_ALU_OR, A_SRC, B_SR, false, EIV_CCSV_DISCARD, t, acc);
         },
         {A, EIV_ALU_OR, A_SRC, B_SR},
         {},
         24},
        {"MDU operation into mac",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The caller names no destination. The builder takes the destination field itself
             // with EIV_ABD_MAC, and does so first, so an instruction that already has a
             // destination refuses the operation before anything is written.
             return BuildMdu(op, EIV_ALU_MUL_U24, A_SRC, B_SR, t, acc);
         },
         {EIV_ABD_MAC, EIV_ALU_MUL_U24, A_SRC, B_SR},
         {},
         24},
        {"absolute value",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // There is no parameter for the flags: this builder samples them every time.
             return BuildAbsoluteValue(op, SR_DEST, A_SRC, t, acc);
         },
         {SR_DEST, EIV_ALU_ABS_VAL, A_SRC, EIV_CCS_SAVE},
         {},
         24},
        {"subtraction with flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // Subtraction is an addition of the inverted operand with a carry-in of 1. For 5 - 3
             // in 24 bits: the inverse of 3 is 0xFFFFFC, plus 5 plus 1 is 0x1000002, and the low
             // 24 bits are 2. Both operands are set before the operation, unlike in the register
             // ALU builder.
             return BuildSubtract(op, A, DIOB_SRC, B_P, true, t, acc);
         },
         {A, DIOB_SRC, B_P, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1, EIV_CCS_SAVE},
         {},
         24},
        {"subtraction without flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildSubtract(op, A, DIOB_SRC, B_P, false, t, acc);
         },
         {A, DIOB_SRC, B_P, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1},
         {},
         24},
        {"inverted add without carry",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // No B-bus source is passed and none is set, and the carry-in is set to 0 explicitly.
             // That gives six fields where the subtraction with flags has seven.
             return BuildAddInvertedNoCarry(op, A, SR_SRC, t, acc);
         },
         {A, SR_SRC, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_0, EIV_CCS_SAVE},
         {},
         24},
        {"8-bit immediate on p_7_0 below 256 samples 8-bit flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The 8-bit flag sampling is chosen because 200 fits in 8 bits, the operation is on
             // p_7_0 and there is no symbol. EIV_BBS_IMM marks the slot as an immediate and comes
             // last; the number itself is read back raw.
             return BuildAluImmediate(op, P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, true, 200, nullptr, t, acc);
         },
         {P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, EIV_CCSV_SAVE8, EIV_BBS_IMM},
         {{EIF_BBS, 200}},
         8},
        {"immediate on p_7_0 of 300 samples the plain flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // 300 is above 255, so the sampling falls back to EIV_CCS_SAVE, although the
             // registers and the recorded width of 8 are the same as for 200.
             return BuildAluImmediate(op, P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, true, 300, nullptr, t, acc);
         },
         {P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, EIV_CCS_SAVE, EIV_BBS_IMM},
         {{EIF_BBS, 300}},
         8},
        {"a symbolic immediate on p_7_0 samples the plain flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             const Symbol_Operand symbol{"Pwm", "period", 4};
             // The number is again 200, which without a symbol gives EIV_CCSV_SAVE8. The presence
             // of the symbol alone turns the choice to the plain flags.
             return BuildAluImmediate(op, P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, true, 200, &symbol, t, acc);
         },
         {P_7_0_DEST, EIV_ALU_ADD, P_7_0_SRC, EIV_CCS_SAVE, EIV_BBS_IMM},
         {{EIF_BBS, 200}},
         8},
        {"16-bit immediate without flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The destination is the whole of a, yet the recorded width is 16: in these rows the
             // width goes with the A-bus source, here p_15_0.
             return BuildAluImmediate(op, A, EIV_ALU_ADD, P_15_0_SRC, false, 0x34, nullptr, t, acc);
         },
         {A, EIV_ALU_ADD, P_15_0_SRC, EIV_BBS_IMM},
         {{EIF_BBS, 0x34}},
         16},
        {"immediate with a given flag sampling",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The sampling is taken as given. The immediate 0xFF would fit in 8 bits, but no
             // narrower sampling is put in place of EIV_CCSV_SAVE16.
             return BuildAluImmediateFlags(op, A, EIV_ALU_AND, A_SRC, EIV_CCSV_SAVE16, 0xFF, t, acc);
         },
         {A, EIV_ALU_AND, A_SRC, EIV_CCSV_SAVE16, EIV_BBS_IMM},
         {{EIF_BBS, 0xFF}},
         24},
        {"immediate discarding the flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildAluImmediateFlags(op, A, EIV_ALU_AND, A_SRC, EIV_CCSV_DISCARD, 0xFF, t, acc);
         },
         {A, EIV_ALU_AND, A_SRC, EIV_BBS_IMM},
         {{EIF_BBS, 0xFF}},
         24},
        {"24-bit RAM read at a constant address",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The address field holds a word number, not a byte address: 9 / 4 gives 2. The
             // remaining 1 is the position a 24-bit access needs inside its word; the constant
             // address 4 is refused below.
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 9, nullptr, t,
                                   acc);
         },
         {EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24},
         {{EIF_AID_7_0, 2}}},
        {"32-bit RAM write of a symbol",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             const Symbol_Operand symbol{"Pwm", "period", 4};
             // The field gets 8 / 4 = 2, from the address argument and not from the symbol's
             // offset 4, which would give 1. This row names EIV_RSIZ_INT32 as replaced, so a size
             // already present is not expected to make the build fail.
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32, EIF_AID_6_0, 8, &symbol, t,
                                   acc);
         },
         {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32},
         {{EIF_AID_6_0, 2}},
         0,
         true,
         EIV_RSIZ_INT32},
        {"8-bit write of zero",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The zero source is set before the size, so a conflict on the size must leave
             // EIV_ZRO_ZERO in place. The address 12 becomes word 3.
             return BuildRamAccessZero(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT8, EIF_AID_6_0, 12, nullptr, t,
                                       acc);
         },
         {EIV_PD_P, EIV_RW_WRITE, EIV_ZRO_ZERO, EIV_RSIZ_INT8},
         {{EIF_AID_6_0, 3}}},
        {"four fields",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildFourFields(op, EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_LSR_CLEAR, EIV_END_END, t, acc);
         },
         {EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_LSR_CLEAR, EIV_END_END}},
        {"four fields with 0 instead of the RAM",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // Here EIV_ZRO_ZERO is added by the builder after the four values of the caller. No
             // address is passed and fits is false, so the combination is checked as accumulated
             // fields and not emitted.
             return BuildFourFieldsRamZero(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24, EIV_MRLA_CLEAR, t,
                                           acc);
         },
         {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24, EIV_MRLA_CLEAR, EIV_ZRO_ZERO},
         {},
         0,
         false},
        {"conditional branch",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The false asks for EIV_FLS_NO_FLUSH, which is set explicitly. The target is not
             // known yet, so the address field is present with 0 and counts as a fifth field; the
             // label reference is checked with the emitted blocks.
             return BuildBranch(op, EIV_BCC_Z, EIV_BCF_TRUE, EIV_JC_GOTO, false, "_f_OV613E_done_", t, acc);
         },
         {EIV_BCC_Z, EIV_BCF_TRUE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH},
         {{EIF_BAF_13_0, 0}}},
        {"dispatch jump",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) { return BuildDispatchJump(op, t, acc); },
         {EIV_RD_DISPATCH_JUMP, EIV_FLS_FLUSH}},
        {"semaphore lock with its lock flag",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) { return BuildSingleField(op, EIV_SMPR_2, t, acc); },
         {EIV_SMPR_2, EIV_FL_LOCK}},
        {"NOP alone",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // A NOP brings no companion field, whereas the semaphore value above also sets
             // EIV_FL_LOCK through the same builder.
             return BuildSingleField(op, EIV_NOP_FORCE, t, acc);
         },
         {EIV_NOP_FORCE}},
        {"semaphore free alone",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) { return BuildSingleField(op, EIV_FL_FREE, t, acc); },
         {EIV_FL_FREE}},
        {"signed extension",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The extension is an addition with the immediate 0 plus a sign field. The recorded
             // width is that of the narrow source, 16 here, not of the destination.
             return BuildMoveExtend(op, A, P_15_0_SRC, EIV_BBS_IMM, true, t, acc);
         },
         {A, EIV_ALU_ADD, P_15_0_SRC, EIV_BBS_IMM, EIV_SEXT_SIGNED},
         {{EIF_BBS, 0}},
         16},
        {"unsigned extension",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildMoveExtend(op, SR_DEST, P_7_0_SRC, B_DIOB, false, t, acc);
         },
         {SR_DEST, EIV_ALU_ADD, P_7_0_SRC, B_DIOB, EIV_SEXT_UNSIGNED},
         {},
         8},
        {"move of chan onto itself",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             bool emitted = false;
             // BuildMove returns 0 both when it builds and when it skips, so the result is turned
             // into 9 if emitted stayed false. A skipped move then cannot pass as a build, while a
             // real error code goes through unchanged. A move of chan onto itself must not be
             // skipped.
             const int32_t r = BuildMove(op, reg::CHAN, reg::CHAN, t, acc, emitted);
             return r == 0 && !emitted ? 9 : r;
         },
         {EIV_ABD_CHAN, EIV_ALU_ADD, EIV_ABS_CHAN, EIV_BBS_IMM},
         {{EIF_BBS, 0}},
         8},
        {"move of sr into a",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             bool emitted = false;
             // A plain move is the source plus the immediate 0, with no flag sampling.
             const int32_t r = BuildMove(op, reg::A, reg::SR, t, acc, emitted);
             return r == 0 && !emitted ? 9 : r;
         },
         {A, EIV_ALU_ADD, SR_SRC, EIV_BBS_IMM},
         {{EIF_BBS, 0}},
         24},
    };
}

// Another value of the field of value: one that cannot share the field with it.
int32_t ConflictingValue(int32_t value) {
    const ETpuTables& tables = TheETpuTables();
    const int32_t field = tables.FieldOfValue(value);
    // The immediate slot is answered directly with a register source for the same field, without
    // the search below.
    if (value == EIV_BBS_IMM)
        return EIV_BBS_P;
    // Starts at 1 because 0 is kept as the answer for nothing found.
    for (int32_t v = 1; v < kETpuValueCount; ++v) {
        const char* text = tables.ValueText(v);
        // The candidate must really clash: the same field, another value, and not a pair the
        // tables allow to be set twice. EIV_BBS_IMM is left out, as are values with no text or a
        // reserved one.
        if (v != value && v != EIV_BBS_IMM && tables.FieldOfValue(v) == field && text &&
            std::string(text).find("RESERVED") == std::string::npos && !ETpuTables::MayBeSetTwice(v, value))
            return v;
    }
    // The caller asserts that the result is not 0, so a field without a usable second value stops
    // the test instead of skipping the conflict check.
    return 0;
}

int32_t PresentFieldCount(const ETpuOpcode& op) {
    int32_t count = 0;
    // Field numbers are counted from 1; 0 is not looked at.
    for (int32_t f = 1; f < kETpuFieldCount; ++f)
        count += op.HasField(f) ? 1 : 0;
    return count;
}

// Each row is built three ways: accumulated into an empty instruction, accumulated once per value
// with that value's field already taken, and emitted over an instruction that held something else.
TEST(Instruction_Builders, EachSetsItsFieldsInOrderAndNothingElse) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Builder_Buffers buffers;
        ETpuOpcode op;
        op.Reset();
        // An assertion leaves the whole test function, so a row that cannot be built also ends the
        // check of the rows after it.
        ASSERT_EQ(row.build(op, buffers.Texts(), true), 0) << buffers.error1;
        EXPECT_TRUE(buffers.error1.empty());
        EXPECT_EQ(op.State(), 0) << "accumulating, nothing is fitted";
        EXPECT_TRUE(buffers.text.empty());
        for (int32_t value : row.values)
            EXPECT_TRUE(op.HasValue(value)) << value;
        for (const Raw_Field& raw : row.raws)
            EXPECT_EQ(op.RawValue(raw.field), raw.value) << raw.field;
        // Counts the raw fields that no entry of values stands for. The conditional branch has
        // four values and EIF_BAF_13_0, which makes 5; the first p_7_0 immediate has five values
        // and only EIF_BBS, which also makes 5.
        int32_t extra = 0;
        for (const Raw_Field& raw : row.raws)
            if (raw.field != EIF_BBS)
                ++extra;
        // This is what catches a field set beyond the expected ones; the checks above only find
        // missing or wrong ones.
        EXPECT_EQ(PresentFieldCount(op), static_cast<int32_t>(row.values.size()) + extra);
        if (row.width != 0) {
            EXPECT_EQ(op.OperationWidth(), row.width);
        }

        // A field already taken stops the builder there: what comes before it is set, nothing after.
        for (size_t k = 0; k < row.values.size(); ++k) {
            // For this value the builder overwrites the earlier one, so the failure expected below
            // would not come.
            if (row.values[k] == row.replaces)
                continue;
            SCOPED_TRACE("taken before the call: value " + std::to_string(row.values[k]));
            const int32_t other = ConflictingValue(row.values[k]);
            ASSERT_NE(other, 0);
            // A fresh instruction for each k, so that the only field present before the call is
            // the one in conflict.
            ETpuOpcode taken;
            taken.Reset();
            const char* message = nullptr;
            ASSERT_EQ(taken.SetFieldValue(other, message), 0) << message;
            Builder_Buffers failed;
            EXPECT_EQ(row.build(taken, failed.Texts(), true), 1);
            // The immediate slot says it is set; any other field that another value holds it.
            EXPECT_EQ(failed.error1, row.values[k] == EIV_BBS_IMM ? kAlreadySet : kSpecified);
            // Traced for the plain ALU row with k = 2: the A-bus source is taken, so the
            // destination and EIV_ALU_XOR must be present and B_DIOB absent. A failed accumulating
            // call does not roll back what it had already set.
            for (size_t before = 0; before < k; ++before)
                EXPECT_TRUE(taken.HasValue(row.values[before])) << row.values[before];
            for (size_t after = k + 1; after < row.values.size(); ++after)
                EXPECT_FALSE(taken.HasValue(row.values[after])) << row.values[after];
        }

        // Outside accumulate mode the builder clears the instruction first and emits it.
        if (!row.fits)
            continue;
        ETpuOpcode used;
        const char* message = nullptr;
        // A value that no row sets, so finding it after the build would mean the instruction was
        // not cleared first.
        ASSERT_EQ(used.SetFieldValue(EIV_CIRC_GLOBAL_EXCEPTION, message), 0);
        Builder_Buffers emitted;
        ASSERT_EQ(row.build(used, emitted.Texts(), false), 0) << emitted.error1 << " " << emitted.error2;
        EXPECT_EQ(used.State(), 1);
        EXPECT_FALSE(used.HasValue(EIV_CIRC_GLOBAL_EXCEPTION));
        EXPECT_NE(emitted.text.find("\n.opstart 0x"), std::string::npos) << emitted.text;
        // The closing directive is seven characters long and must be the very end of the text,
        // with no newline after it.
        EXPECT_EQ(emitted.text.substr(emitted.text.size() - 7), ".opend;") << emitted.text;
    }
}

// A build that must return 1, with the exact text expected in error1.
struct Failure {
    const char* name;
    Build build;
    const char* text;
};

// The refusals here come from bad operands, not from fields already taken, so they must happen
// before the first field is written and be the same in both modes.
TEST(Instruction_Builders, FailingBuildsGiveTheirTextsAndEmitNothing) {
    // The lambdas that use these symbols capture them by reference, which holds because the table
    // is used up inside this function.
    const Symbol_Operand atFour{nullptr, "x", 4};
    const Symbol_Operand atTwo{"Pwm", "flags", 2};
    const Failure failures[] = {
        {"a 24-bit access to a symbol at offset 4",
         [&](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 4, &atFour, t,
                                   acc);
         },
         etpu_fit::PRAM_ALIGN_24},
        {"an 8-bit access to a symbol at offset 2",
         [&](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The address argument 0 is a multiple of 4, so it is the symbol's offset of 2 that
             // makes this fail.
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT8, EIF_AID_6_0, 0, &atTwo, t, acc);
         },
         etpu_fit::PRAM_ALIGN_8},
        {"a 24-bit access at the constant address 4",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // 4 is the start of a word. The 24-bit accesses that succeed in this file use 9, 13
             // and 17, each one byte past a multiple of 4.
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 4, nullptr, t,
                                   acc);
         },
         etpu_fit::PRAM_ALIGN_24},
        {"a 32-bit access at the constant address 6",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32, EIF_AID_7_0, 6, nullptr, t,
                                   acc);
         },
         etpu_fit::PRAM_ALIGN_32},
        {"an 8-bit zero at the constant address 5",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // 5 is one byte past a word start, the position a 24-bit access takes, and is refused
             // for 8 bits; 12 is accepted above.
             return BuildRamAccessZero(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT8, EIF_AID_6_0, 5, nullptr, t,
                                       acc);
         },
         etpu_fit::PRAM_ALIGN_8},
        {"an ALU operation into no register",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The result of the register lookup is passed on unchecked, so it is the builder that
             // has to recognise an id without a field value.
             return BuildAluRegister(op, RegisterToFieldValueA(-1), EIV_ALU_ADD, A_SRC, B_P, false, false, t,
                                     acc);
         },
         "No register for the operand"},
        {"an immediate from no register",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildAluImmediate(op, A, EIV_ALU_ADD, RegisterToFieldValueB(-1), false, 1, nullptr, t,
                                      acc);
         },
         "No register for the operand"},
        {"a subtraction of no B-bus register",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The id is a register, but the lookup gives no B-bus source for it, and that must be
             // refused like an id of -1.
             return BuildSubtract(op, A, A_SRC, RegisterToBBusSourceValue(reg::B), false, t, acc);
         },
         "No register for the operand"},
        {"a move from no register",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             bool emitted = true;
             // Starting from true shows that BuildMove clears emitted on failure. If it stayed
             // true, the sum would be 1 + 8 = 9 and miss the expected 1.
             return BuildMove(op, reg::A, -1, t, acc, emitted) + (emitted ? 8 : 0);
         },
         "No register for the operand"},
        {"a move into no register",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             bool emitted = true;
             // Both ids are equal, so this also checks the order inside BuildMove: the test for a
             // missing register must win over the skipping of a move onto itself, which would
             // return 0.
             return BuildMove(op, -1, -1, t, acc, emitted) + (emitted ? 8 : 0);
         },
         "No register for the operand"},
        {"a move from link, which is no A-bus source",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             bool emitted = true;
             return BuildMove(op, reg::A, reg::LINK, t, acc, emitted) + (emitted ? 8 : 0);
         },
         "No register for the operand"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        for (bool accumulate : {true, false}) {
            ETpuOpcode op;
            Builder_Buffers buffers;
            // Text from an earlier instruction must survive, so a failing builder may neither
            // append to the buffer nor clear it.
            buffers.text = "earlier";
            EXPECT_EQ(f.build(op, buffers.Texts(), accumulate), 1);
            EXPECT_EQ(buffers.error1, f.text);
            EXPECT_TRUE(buffers.error2.empty());
            EXPECT_EQ(buffers.text, "earlier") << "nothing emitted";
            EXPECT_NE(op.State(), 1);
            // The destination is the first field of the ALU builders, so its absence shows that
            // the operands were checked before anything was written.
            EXPECT_FALSE(op.HasField(EIF_ABD)) << "no destination written";
        }
    }
}

TEST(Instruction_Builders, AccumulatedOperationsConflictAndMovesOntoTheSameRegisterAreSkipped) {
    ETpuOpcode op;
    op.Reset();
    Builder_Buffers b;
    ASSERT_EQ(BuildAluRegister(op, A, EIV_ALU_ADD, P_SRC, B_DIOB, false, false, b.Texts(), true), 0);
    // A second operation in the same instruction stops at its destination, because that field
    // already holds A. The first operation must stay complete, as the next checks show.
    EXPECT_EQ(BuildAluImmediate(op, SR_DEST, EIV_ALU_OR, A_SRC, false, 3, nullptr, b.Texts(), true), 1);
    EXPECT_EQ(b.error1, kSpecified);
    EXPECT_TRUE(op.HasValue(A)) << "the first operation stays";
    EXPECT_TRUE(op.HasValue(B_DIOB));
    // The same value asked again.
    ETpuOpcode nop;
    nop.Reset();
    ASSERT_EQ(BuildSingleField(nop, EIV_NOP_FORCE, b.Texts(), true), 0);
    // Repeating the same value is refused too; it does not count as already done.
    EXPECT_EQ(BuildSingleField(nop, EIV_NOP_FORCE, b.Texts(), true), 1);
    EXPECT_FALSE(b.error1.empty());

    // A move of a onto a writes nothing, outside accumulate mode too.
    for (int32_t id : {reg::A, reg::DIOB, reg::P_7_0}) {
        ETpuOpcode move;
        move.Reset();
        Builder_Buffers m;
        // Starts as true so that the skip has to set it to false. The caller needs this flag to
        // tell a skipped move from a built one, since both return 0.
        bool emitted = true;
        EXPECT_EQ(BuildMove(move, id, id, m.Texts(), false, emitted), 0) << id;
        EXPECT_FALSE(emitted) << id;
        EXPECT_TRUE(m.text.empty());
        // No field at all may be set, as a skipped move must not take up room in the instruction.
        EXPECT_EQ(PresentFieldCount(move), 0);
    }
    ETpuOpcode chan;
    Builder_Buffers c;
    bool emitted = false;
    // The exception to the skip: with chan as source and destination the move is built and
    // emitted.
    EXPECT_EQ(BuildMove(chan, reg::CHAN, reg::CHAN, c.Texts(), false, emitted), 0) << c.error1;
    EXPECT_TRUE(emitted);
    EXPECT_NE(c.text.find(".opstart"), std::string::npos);
}

// The opcode blocks as the reader sees them: the words and every label reference.
class Block_Reader : public Eao_Handler {
public:
    // Each opstart adds one word and one empty label list, so words and labels have the same
    // length and index i means the same block in both. Label directives that follow go to the
    // latest block; one before any block is ignored.
    void OnDirective(const Eao_Directive& d) override {
        if (d.form == EAO_OPSTART) {
            words.push_back(static_cast<uint32_t>(d.arguments[0].number));
            labels.emplace_back();
        } else if (d.form == EAO_OPLABEL && !labels.empty()) {
            // Joins the arguments with commas, numbers in decimal and the rest as text, giving for
            // instance "BAF_13_0_,StandardTest,Pwm_Init,0".
            std::string label;
            for (const Eao_Value& a : d.arguments)
                label +=
                    (label.empty() ? "" : ",") + (a.kind == EAO_NUMBER ? std::to_string(a.number) : a.text);
            labels.back().push_back(label);
        }
    }
    // Keeps each stop as text, with an empty detail when the pointer is null, so the test can
    // require that there were none.
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + " " + (detail ? detail : ""));
    }
    std::vector<uint32_t> words;
    std::vector<std::vector<std::string>> labels;
    std::vector<std::string> stops;
};

// A value as the cracker gives it back: CCS "SampleFlags" may come back as CCSV's.
bool HasCracked(const ETpuOpcode& op, int32_t value) {
    if (op.HasValue(value))
        return true;
    // Only this one value has a second accepted form. All others must come back exactly as they
    // were set.
    return value == EIV_CCS_SAVE && op.HasValue(EIV_CCSV_DEFAULT);
}

// A round trip: every row is emitted, the texts are joined into one object, the reader takes it
// apart again, and each word is cracked and compared with its row.
TEST(Instruction_Builders, EmittedBlocksReadBackWithTheirLabelsAndCrackToTheFieldsSet) {
    struct Emitted {
        const char* name;
        Build build;
        // Need not be complete, unlike in Row: the cracked instruction is checked for these values
        // but not for extra fields.
        std::vector<int32_t> values;
        // An empty list is a check as well: the block must then carry no label reference at all.
        std::vector<std::string> labels;
    };
    // A symbol without a class name; the reference is expected to carry OV6B2D_NAMELESS_CLASS in
    // that place.
    const Symbol_Operand global{nullptr, "count", 0};
    const Symbol_Operand member{"Pwm", "period", 4};
    const Emitted rows[] = {
        {"a branch to a label",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildBranch(op, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, true, "_f_OV613E_loop_", t,
                                acc);
         },
         {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_FLUSH},
         {"BAF_13_0_,StandardTest,_f_OV613E_loop_,0"}},
        {"a call of a function",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildBranch(op, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, false, "Pwm_Init", t, acc);
         },
         {EIV_JC_CALL, EIV_FLS_NO_FLUSH},
         {"BAF_13_0_,StandardTest,Pwm_Init,0"}},
        {"a read of a global variable",
         [&](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The label carries the symbol's offset 0, not the address 17 that is passed along.
             return BuildRamAccess(op, EIV_PD_DIOB, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 17, &global, t,
                                   acc);
         },
         {EIV_PD_DIOB, EIV_RW_READ, EIV_RSIZ_INT24},
         {"AID_7_0_,OV6B2D_NAMELESS_CLASS,count,0"}},
        {"a write of a channel variable",
         [&](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32, EIF_AID_6_0, 8, &member, t,
                                   acc);
         },
         {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT32},
         {"AID_6_0_,Pwm,period,4"}},
        {"an immediate of a symbol's address",
         [&](ETpuOpcode& op, Builder_Texts t, bool acc) {
             // The reference names the field as BBS, without the trailing underscore that the
             // address and branch fields have. It carries the offset 4 and not the number 1023.
             return BuildAluImmediate(op, A, EIV_ALU_ADD, EIV_ABS_U24_0, false, 1023, &member, t, acc);
         },
         {A, EIV_ALU_ADD},
         {"BBS,Pwm,period,4"}},
        {"a subtraction sampling the flags",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildSubtract(op, SR_DEST, A_SRC, B_DIOB, true, t, acc);
         },
         {SR_DEST, A_SRC, B_DIOB, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1, EIV_CCS_SAVE},
         {}},
        {"a constant 24-bit write",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) {
             return BuildRamAccess(op, EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24, EIF_AID_6_0, 13, nullptr, t,
                                   acc);
         },
         {EIV_PD_P, EIV_RW_WRITE, EIV_RSIZ_INT24},
         {}},
        {"a semaphore lock",
         [](ETpuOpcode& op, Builder_Texts t, bool acc) { return BuildSingleField(op, EIV_SMPR_1, t, acc); },
         {EIV_SMPR_1, EIV_FL_LOCK},
         {}},
    };
    std::string object;
    // One instruction serves all rows without a reset between them. This works because the
    // builders are called with accumulate false and clear it first.
    ETpuOpcode op;
    for (const Emitted& row : rows) {
        Builder_Buffers b;
        ASSERT_EQ(row.build(op, b.Texts(), false), 0) << row.name << ": " << b.error1 << " " << b.error2;
        object += "\t" + b.text + "\n";
    }
    Block_Reader reader;
    ASSERT_EQ(Eao_Reader::Read(object, reader), 0) << object;
    EXPECT_TRUE(reader.stops.empty());
    // Must be an assertion: the loop below indexes words and labels by row number.
    ASSERT_EQ(reader.words.size(), std::size(rows)) << object;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(reader.labels[i], rows[i].labels) << object;
        ETpuOpcode cracked;
        cracked.CrackOpcode(reader.words[i], false);
        for (int32_t value : rows[i].values)
            EXPECT_TRUE(HasCracked(cracked, value)) << value << " in 0x" << std::hex << reader.words[i];
    }
    // The constant write's address: word 3 of the channel frame.
    ETpuOpcode write;
    // Index 6 is the constant 24-bit write, the seventh row, so this number has to move if a row
    // is inserted before it. Its address 13 is 3 * 4 + 1, hence 3 in the field.
    write.CrackOpcode(reader.words[6], false);
    EXPECT_EQ(write.RawValue(EIF_AID_6_0), 3u);
}

} // namespace
