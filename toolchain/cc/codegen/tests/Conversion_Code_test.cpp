// Conversions on trees built by hand: for each target and source the instructions written, the operand
// left (raw type, register, condition) and the messages; every cell of the fraction-shift table; the
// push-down into sums; a void conversion giving its register back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Conversion_Code.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/tests/Condition_Test_Support.h"

namespace {

using namespace codegen;
using namespace codegen_test;
using Log = std::vector<std::string>;

// Leaf forms beyond the condition tests': a variable (with its symbol) or a register variable.
constexpr int32_t AS_VARIABLE = 1;
// Tested with &, so the two constants must stay separate bits. Conversion_Leaf looks at them only
// on leaves of the REGISTER form.
constexpr int32_t AS_REGISTER_VARIABLE = 2;

// Lets Leaf_Code put the leaf's operand on the stack, then marks that operand as a variable or
// register variable. The conversions under test choose their instructions by these marks.
class Conversion_Leaf : public Node_Code {
public:
    Conversion_Leaf(const std::vector<Leaf>& leaves, Symbol& variable)
        : m_code(leaves), m_leaves(leaves), m_variable(variable) {}
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        // Must come first: g.Top() below is the operand this call leaves.
        m_code.Generate(g, node);
        // The node's value is the index of its leaf; at() throws on an index outside the vector
        // instead of reading past it.
        const Leaf& leaf = m_leaves.at(static_cast<size_t>(node->value));
        CodeGenOperand& o = g.Top();
        if (leaf.form == Leaf::REGISTER && (leaf.aux & AS_VARIABLE))
            o.symbol = &m_variable;
        if (leaf.form == Leaf::REGISTER && (leaf.aux & AS_REGISTER_VARIABLE)) {
            // A register variable carries the symbol and the flag. The flag makes a conversion
            // copy the value before extending it, so that the variable's own register keeps its
            // contents.
            o.symbol = &m_variable;
            o.isRegisterVariable = 1;
            o.memoryClass = 6;
        }
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }

private:
    Leaf_Code m_code;
    // A reference, so the fixture can clear and refill its leaves between conversions and this
    // class sees the current ones.
    const std::vector<Leaf>& m_leaves;
    Symbol& m_variable;
};

// The symbol alone tells the conversion that the value was loaded with clean upper bits: a U8
// variable widens to U16 with no instruction, where a plain U8 value needs an extension.
Leaf Variable(int32_t reg, int32_t raw) {
    Leaf l = InRegister(reg, raw);
    l.aux = AS_VARIABLE;
    return l;
}

// Unlike a Variable leaf, a U8 in this form is still extended: the copy into a loses the symbol
// that vouched for its upper bits.
Leaf RegisterVariable(int32_t reg, int32_t raw) {
    Leaf l = InRegister(reg, raw);
    l.aux = AS_REGISTER_VARIABLE;
    return l;
}

// Convert builds and generates one small tree; the tests then compare the instructions, the
// operands left, the busy registers and the messages. A test that converts more than once clears
// leaves in between.
class Conversions : public ::testing::Test, public Condition_Trees {
protected:
    // The conversion of the leaf (or of the node given) to the target, under a sequence point that keeps
    // what it gets.
    void Convert(int32_t target, IntermediateNode* converted) {
        // The tree is owned here and goes away on return, so checks made afterwards must use the
        // recorded results and not the nodes.
        std::unique_ptr<IntermediateNode> root(
            Op(IN_SEQUENCE_POINT, RT_S24, {Op(IN_TYPE_CONVERSION, target, {converted})}));
        // Generation starts at the conversion; the sequence point serves only as its parent.
        Generate(root->FirstChild(), "", "", [this](IntermediateNodeCodeGenAction& g) {
            // Replaces the plain leaf code, without which the variable marks would never reach the
            // operand.
            g.SetKindCode(IN_SYMBOL, &leafCode);
            g.SetKindCode(IN_TYPE_CONVERSION, expressions.CodeFor(IN_TYPE_CONVERSION));
            g.SetKindCode(IN_LESS_THAN_TEST, ConditionKindCode(IN_LESS_THAN_TEST));
            g.SetKindCode(IN_BITWISE_AND_OP, expressions.CodeFor(IN_BITWISE_AND_OP));
            g.SetKindCode(IN_MUL_OP, expressions.CodeFor(IN_MUL_OP));
        });
    }

    Symbol variable{"v", 0};
    Conversion_Leaf leafCode{leaves, variable};
    // Members are constructed in the order they are declared, and from here on the later objects
    // take earlier ones as constructor arguments. Keep the order when adding one.
    Shift_Code shifts;
    Conversion_Code conversions{shifts};
    Shift_Expression_Services shiftServices{shifts};
    Conversion_Expression_Services services{conversions, shiftServices};
    Expression_Code expressions{services};
};

TEST_F(Conversions, EachTargetAndSourceGiveTheirInstructionsAndOperand) {
    // The items are the complete log, so a superfluous instruction fails a row as much as a
    // missing one. An empty messages string means that no message may appear.
    struct Row {
        const char* name;
        int32_t target;
        Leaf source;
        Log items;
        int32_t raw;
        int32_t reg; // -1: a condition
        std::string messages;
    };
    const int32_t A = reg::A, C = reg::C;
    // clang-format off
    const Row rows[] = {
        {"(S16) of an S8 value: sign extension of 8 bits", RT_S16, InRegister(A, RT_S8),
         {"op alu    a = ((s8) a)+0x0;;"}, RT_S16, A, ""},
        {"(U16) of an S8 value: sign extension too", RT_U16, InRegister(A, RT_S8),
         {"op alu    a = ((s8) a)+0x0;;"}, RT_U16, A, ""},
        {"(U16) of a U8 value: zero extension", RT_U16, InRegister(A, RT_U8), {"op alu    a = ((u8) a)+0x0;;"},
         RT_U16, A, ""},
        {"(U16) of a U8 variable: loaded clean, nothing", RT_U16, Variable(A, RT_U8), {}, RT_U16, A, ""},
        {"(S24) of an S16 value: sign extension of 16 bits", RT_S24, InRegister(A, RT_S16),
         {"op alu    a = ((s16) a)+0x0;;"}, RT_S24, A, ""},
        {"(U24) of a U16 value: zero extension of 16 bits", RT_U24, InRegister(A, RT_U16),
         {"op alu    a = ((u16) a)+0x0;;"}, RT_U24, A, ""},
        {"(U24) of a UFRACT8 value: zero extension of 8 bits", RT_U24, InRegister(A, RT_UFRACT8),
         {"op alu    a = ((u8) a)+0x0;;"}, RT_U24, A, ""},
        {"(U8) of an S24 value: the raw type alone", RT_U8, InRegister(A, RT_S24), {}, RT_U8, A, ""},
        {"(S24) of a U24 value: the same size", RT_S24, InRegister(A, RT_U24), {}, RT_S24, A, ""},
        {"(S16) of an S8 register variable: copied, then extended in the copy", RT_S16,
         RegisterVariable(C, RT_S8), {"op alu    a = cReg+0x0;;", "op alu    a = ((s8) a)+0x0;;"}, RT_S16, A, ""},
        {"(U16) of a U8 register variable: copied, its symbol gone, so extended", RT_U16,
         RegisterVariable(C, RT_U8), {"op alu    a = cReg+0x0;;", "op alu    a = ((u8) a)+0x0;;"}, RT_U16, A, ""},
        {"(_Bool) of a 24-bit value: a move into nil with the flags sampled", RT_BOOL, InRegister(A, RT_S24),
         {"op alu    ??? = a+0x0, SampleFlags;;"}, RT_BOOL, -1, ""},
        {"(_Bool) of an 8-bit value: tested at its width", RT_BOOL, InRegister(A, RT_U8),
         {"op alu    p_31_24 = a+0x0, SampleFlags;;"}, RT_BOOL, -1, ""},
        {"(_Bool) of a 32-bit value: refused, as a test of it is", RT_BOOL, InRegister(reg::P, RT_S32), {},
         RT_BOOL, -1, "406"},
        {"(S24) of a condition: its value", RT_S24, Condition(condition::ZERO, 1),
         {"op alu    a = ((u24) 0)+0x0;;", "op seq   if z==false then goto addr_0x0, flush;;",
          "op alu    a = ((u24) 0)+0x1;;", "label _f_OV613E_SET_BOOL_DONE_0_"},
         RT_S24, A, ""},
        {"(S32) of an S24 value: widened in p with its sign", RT_S32, InRegister(A, RT_S24),
         {"op alu    p = a+0x0;;", "op alu    p_31_24 = ((u24) 0)+0x0;;", "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if n==false then goto addr_0x0, flush;;", "op alu    p_31_24 = ((u24) 0)+0xFF;;",
          "label _f_OV613E___TC_32BIT_0_"},
         RT_S32, reg::P, ""},
        {"(U32) of a U24 value: widened in p with zero", RT_U32, InRegister(A, RT_U24),
         {"op alu    p = a+0x0;;", "op alu    p_31_24 = ((u24) 0)+0x0;;"}, RT_U32, reg::P, ""},
        {"(UFRACT16) of an SFRACT8: a shift left by 9", RT_UFRACT16, InRegister(A, RT_SFRACT8),
         {"op alu    a = a << 8;;", "op alu    a = (a+0x0) << 1;;"}, RT_UFRACT16, A, ""},
        {"(SFRACT16) of a UFRACT24: a shift right by 9", RT_SFRACT16, InRegister(A, RT_UFRACT24),
         {"op alu    a = a >> 8;;", "op alu    a = (a+0x0) >> 1;;"}, RT_SFRACT16, A, ""},
        {"(SFRACT32) of an S24: error 2, the raw type still changes", RT_SFRACT32, InRegister(A, RT_S24), {},
         RT_SFRACT32, A, "2"},
        {"(UFRACT32) of an S32: nothing", RT_UFRACT32, InRegister(reg::P, RT_S32), {}, RT_UFRACT32, reg::P, ""},
        {"(UFRACT16) of a U16: no fraction shift from an integer", RT_UFRACT16, InRegister(A, RT_U16), {},
         RT_UFRACT16, A, ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        leaves.clear();
        // The rows share one console; without this the 406 of the 32-bit test would be counted
        // again in the rows after it.
        console.clear();
        Convert(row.target, Use(row.source));
        EXPECT_EQ(Items(), row.items) << testing::PrintToString(Items());
        // A failure here ends the whole test, since the checks below need the operand; the rows
        // that follow are then not run.
        ASSERT_EQ(operands.size(), 1u);
        const CodeGenOperand& x = operands.back();
        EXPECT_EQ(x.rawType, row.raw);
        if (row.reg < 0) {
            EXPECT_TRUE(x.isCondition);
        } else {
            EXPECT_FALSE(x.isCondition);
            EXPECT_EQ(x.reg, row.reg);
            // Also holds for the rows that start from a register variable: the result is the copy
            // in a, no longer the variable in c.
            EXPECT_FALSE(x.isRegisterVariable);
        }
        // Compares printed text: no message prints as {}, one as { "406" }. A row can therefore
        // expect at most one message.
        EXPECT_EQ(testing::PrintToString(MessageIds(console)),
                  row.messages.empty() ? "{}" : "{ \"" + row.messages + "\" }")
            << console;
    }
}

TEST_F(Conversions, ATruthValueIsTheConditionThatTheValueIsNotZero) {
    Convert(RT_BOOL, Use(InRegister(reg::A, RT_S24)));
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_EQ(operands[0].conditionCode, condition::ZERO);
    // ZERO with sense 0 holds when the z flag is clear, that is for a nonzero value. The table's
    // row with sense 1 shows the opposite: there a becomes 1 when z is set.
    EXPECT_EQ(operands[0].conditionSense, 0);
    // The truth value lives in the flags alone, so no register belongs to it.
    EXPECT_EQ(operands[0].reg, -1);
    EXPECT_TRUE(busy.empty()) << "the tested register is given back";

    // A comparison is already 0 or 1: the conversion adds no test of its own.
    leaves.clear();
    Convert(RT_BOOL, Op(IN_LESS_THAN_TEST, RT_S24, {Use(InRegister(reg::A)), Use(InRegister(reg::DIOB))}));
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_EQ(operands[0].rawType, RT_BOOL);
    // The single SampleFlags is the comparison's own. After it a is set to 0, and the jump skips
    // the load of 1 when LessThan is false.
    EXPECT_EQ(Items(), (Log{"op alu    ??? = a-diob, SampleFlags;;", "op alu    a = ((u24) 0)+0x0;;",
                            "op seq   if LessThan==false then goto addr_0x0, flush;;",
                            "op alu    a = ((u24) 0)+0x1;;", "label _f_OV613E_SET_BOOL_DONE_0_"}));

    // Masked below its sign bit, a byte widens with no instruction.
    leaves.clear();
    Convert(RT_S24,
            Op(IN_BITWISE_AND_OP, RT_U8, {Use(InRegister(reg::A, RT_U8)), Use(Constant(0x7F, RT_U8))}));
    // The mask clears bit 7 and everything above it: 0xFF becomes 0x7F, which reads the same at 8
    // and at 24 bits.
    EXPECT_EQ(Items(), (Log{"op alu    a = a & 0x7F, SampleFlags;;"}));
    leaves.clear();
    // With two registers bit 7 can survive: 0x80 & 0x80 is 0x80, which as an S8 has to become
    // 0xFFFF80 in 24 bits.
    Convert(RT_S24, Op(IN_BITWISE_AND_OP, RT_S8,
                       {Use(InRegister(reg::A, RT_S8)), Use(InRegister(reg::DIOB, RT_S8))}));
    EXPECT_EQ(Items(), (Log{"op alu    a = a & diob, SampleFlags;;", "op alu    a = ((s8) a)+0x0;;"}))
        << "a mask of unknown bits may leave the sign";
}

TEST_F(Conversions, AVoidConversionDropsItsOperandAndItsRegister) {
    // No sequence point is put above this conversion, as it leaves no operand to keep.
    std::unique_ptr<IntermediateNode> root(
        Op(IN_TYPE_CONVERSION, RT_VOID, {Use(InRegister(reg::A, RT_S24))}));
    Generate(root.get(), "", "", [this](IntermediateNodeCodeGenAction& g) {
        g.SetKindCode(IN_TYPE_CONVERSION, expressions.CodeFor(IN_TYPE_CONVERSION));
    });
    EXPECT_TRUE(operands.empty());
    EXPECT_TRUE(busy.empty());
    EXPECT_TRUE(Items().empty());

    // A void expression under it leaves nothing to drop: the operand below stays.
    leaves.clear();
    // The child produces no operand, as a call of a void function would. A conversion that dropped
    // the top of the stack regardless would then take an operand belonging to someone else.
    std::unique_ptr<IntermediateNode> call(Op(IN_TYPE_CONVERSION, RT_VOID, {Node(IN_CONST)}));
    Generate(call.get(), "", "", [this](IntermediateNodeCodeGenAction& g) {
        g.SetKindCode(IN_TYPE_CONVERSION, expressions.CodeFor(IN_TYPE_CONVERSION));
        g.SetKindCode(IN_CONST, &keep);
        // Pushed before the tree is generated, so it is the top of the stack when the conversion
        // finishes.
        CodeGenOperand& below = g.Push(nullptr);
        below.reg = reg::C;
        below.inRegister = 1;
        // Claimed so that a wrong release shows: busy would come back empty instead of holding c.
        g.Registers().Claim(reg::C);
    });
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_EQ(operands[0].reg, reg::C);
    EXPECT_EQ(busy, (std::vector<int32_t>{reg::C}));
}

// Calls ChooseConversion directly, without a tree, so a wrong cell is reported by its row and
// column rather than through instructions.
TEST(Conversion_Table, EveryFractionShiftOfTheTable) {
    // The order here indexes both the rows and the columns of shifts. A cell is the target's
    // fraction bits less the source's, where an unsigned type of n bits has n and a signed one n -
    // 1: SFRACT8 to UFRACT16 is 16 - 7 = 9 to the left, UFRACT24 to SFRACT16 is 15 - 24 = -9, to
    // the right.
    const int32_t fracts[] = {RT_UFRACT8, RT_SFRACT8, RT_UFRACT16, RT_SFRACT16, RT_UFRACT24, RT_SFRACT24};
    // Target by row, source by column; positive to the left.
    const int32_t shifts[6][6] = {
        {0, 1, -8, -7, -16, -15}, {-1, 0, -9, -8, -17, -16}, {8, 9, 0, 1, -8, -7},
        {7, 8, -1, 0, -9, -8},    {16, 17, 8, 9, 0, 1},      {15, 16, 7, 8, -1, 0},
    };
    for (int32_t t = 0; t < 6; ++t)
        for (int32_t s = 0; s < 6; ++s) {
            // 99 occurs nowhere in the table, so the cells with 0 prove that amount is written
            // even when no step is needed.
            int32_t amount = 99;
            const Conversion_Step step = ChooseConversion(fracts[t], fracts[s], false, amount);
            EXPECT_EQ(step, shifts[t][s] == 0 ? Conversion_Step::NONE : Conversion_Step::FRACTION)
                << t << " " << s;
            EXPECT_EQ(amount, shifts[t][s]) << t << " " << s;
        }
    int32_t amount = 0;
    // An integer has no binary point to align, so a conversion to a 16-bit fraction shifts
    // nothing, whatever the size of the source.
    for (const int32_t source : {RT_U8, RT_S16, RT_U24, RT_S32})
        EXPECT_EQ(ChooseConversion(RT_SFRACT16, source, false, amount), Conversion_Step::NONE) << source;
    // A narrower source for a 32-bit fraction gets a step of its own; the S24 to SFRACT32 pair is
    // the one that reports error 2 in the instruction table above.
    for (const int32_t source : {RT_S24, RT_UFRACT24, RT_U16})
        EXPECT_EQ(ChooseConversion(RT_SFRACT32, source, false, amount), Conversion_Step::FRACTION_32BIT);
    // Between 32-bit types the bits stay as they are, integer or fraction, and only the raw type
    // changes.
    for (const int32_t source : {RT_U32, RT_S32, RT_UFRACT32, RT_SFRACT32})
        EXPECT_EQ(ChooseConversion(RT_UFRACT32, source, false, amount), Conversion_Step::NONE);
}

} // namespace
