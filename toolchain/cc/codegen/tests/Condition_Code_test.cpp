// Comparisons, logical operators, conditional expressions and tests on trees built by hand: the
// instructions each writes, the condition it leaves (kind and sense), its labels, and the one operand
// it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/Function_Code.h"
#include "toolchain/cc/codegen/tests/Condition_Test_Support.h"

namespace {

using namespace codegen;
using namespace codegen_test;
using Log = std::vector<std::string>;

// The item for adding 0 to a and throwing the sum away: only the sampled flags matter. Rows that
// compare a with 0 share it and differ in the condition they read afterwards, so x < 0 signed is
// kind 2 sense 1 and 0 <= x is kind 2 sense 0.
constexpr const char* kMove = "op alu    ??? = a+0x0, SampleFlags;;";
// The mirror of kMove: 0 minus a, for the comparisons with 0 that need the difference the other
// way round. For x > 0 signed with a holding 3 it gives -3, which is below zero, and that is what
// kind 4 sense 0 reads as true.
constexpr const char* kZeroMinus = "op alu    ??? = ((u24) 0)-a, SampleFlags;;";

// Builds small trees by hand, generates one node of each and then reads what was left: Items,
// Labels and Targets for the text written, operands for the results, busy for registers still
// claimed, flags for what the flags describe, and console for messages. The node above the
// generated one matters as much as the node itself, because it decides whether a condition may
// stay a condition or must become a value.
class Conditions : public ::testing::Test, public Condition_Trees {
protected:
    // The comparison under a sequence point, which keeps its condition.
    void Compare(int32_t kind, const Leaf& l, const Leaf& r) {
        // One test builds many trees with the same fixture, so the leaves of the tree before are
        // dropped first.
        leaves.clear();
        // The root owns the whole tree and has to live until Generate returns. It is only context
        // here: the comparison below it is what gets generated.
        std::unique_ptr<IntermediateNode> root(
            Op(IN_SEQUENCE_POINT, RT_S24, {Op(kind, RT_S24, {Use(l), Use(r)})}));
        Generate(root->FirstChild());
    }
    // back() on an empty vector is undefined, so a test asserts that operands holds one entry
    // before it calls this.
    const CodeGenOperand& Result() const { return operands.back(); }
    // Every temporary of the order taken, so that a request for one fails.
    static void TakeAllTemporaries(IntermediateNodeCodeGenAction& g) {
        // Claims the registers through the allocator itself, in the form of a callback that
        // Generate can be given. Later requests for a temporary then find none free.
        for (int32_t i = 0; i < order::TEMPORARY.count; ++i)
            g.Registers().Claim(order::TEMPORARY.ids[i]);
    }
    // Compares whole items, not parts of them: a load without its ", SampleFlags" does not match
    // one that has it.
    static bool Has(const Log& log, const std::string& what) {
        return std::find(log.begin(), log.end(), what) != log.end();
    }
};

// A condition is a kind plus the sense in which it counts as true. x == 5 and x != 5 write the
// same exclusive-or and both leave kind 1, the zero flag; only the sense, 1 or 0, tells them
// apart. Kind 22 is the decided condition, which never holds: sense 1 makes the comparison false,
// as in 5 < 3, and sense 0 makes it true, as in 3 < 5.
TEST_F(Conditions, ComparisonsGiveTheirInstructionsKindAndSense) {
    // The operands stand in source order, left then right, so that rows with the constant on the
    // left check the exchange. The items must match completely and in order; an empty list means
    // that the comparison writes nothing.
    struct Row {
        const char* name;
        int32_t kind;
        Leaf l, r;
        Log items;
        int32_t condition, sense;
    };
    // Signedness matters only to the ordered comparisons: it picks the kind, and against 0 it may
    // also pick the instruction or remove it.
    const int32_t S = RT_S24, U = RT_U24;
    // Signed pairs use two kinds, 4 for the strict tests and 5 for the others, and turn the
    // subtraction to suit. For x = 3 and y = 5, x < y takes 3-5 = -2 and x > y takes 5-3 = 2, both
    // read as "below zero". Equality with -5 adds 5, since x+5 is zero just when x is -5, while an
    // ordered test needs the true difference and loads 0xFFFFFB, which is 0x1000000-5. The last
    // row shows the 32-bit decision: cut to 24 bits, 0x1000000 would equal 0.
    const Row rows[] = {
        // Equality against a one-byte constant: one exclusive-or, on either side.
        {"x == 5",
         IN_EQUALS_TEST,
         InRegister(reg::A),
         Constant(5),
         {"op alu    ??? = a ^ 0x5, SampleFlags;;"},
         1,
         1},
        {"5 == x",
         IN_EQUALS_TEST,
         Constant(5),
         InRegister(reg::A),
         {"op alu    ??? = a ^ 0x5, SampleFlags;;"},
         1,
         1},
        {"x != 5",
         IN_NOT_EQUALS_TEST,
         InRegister(reg::A),
         Constant(5),
         {"op alu    ??? = a ^ 0x5, SampleFlags;;"},
         1,
         0},
        {"x == 0x050000",
         IN_EQUALS_TEST,
         InRegister(reg::A),
         Constant(0x050000),
         {"op alu    ??? = a ^ 0x50000, SampleFlags;;"},
         1,
         1},
        {"x == 0x800000",
         IN_EQUALS_TEST,
         InRegister(reg::A),
         Constant(0x800000),
         {"op alu    ??? = a ^ 0x800000, SampleFlags;;"},
         1,
         1},
        {"x == 5, x out of the short A-source field's reach",
         IN_EQUALS_TEST,
         InRegister(reg::C),
         Constant(5),
         {"op alu    sr = cReg+0x0;;", "op alu    ??? = sr ^ 0x5, SampleFlags;;"},
         1,
         1},
        {"an 8-bit x that is no variable: the result into p_31_24",
         IN_EQUALS_TEST,
         InRegister(reg::C, RT_U8),
         Constant(0x12, RT_U8),
         {"op alu    sr = cReg+0x0;;", "op alu    p_31_24 = sr ^ 0x12, SampleFlags;;"},
         1,
         1},
        // Bits in more than one byte: a subtraction of a register loaded with the constant.
        {"x == 0x123456",
         IN_EQUALS_TEST,
         InRegister(reg::A),
         Constant(0x123456),
         {"op alu    sr = ((u24) 0)+0x123456;;", "op alu    ??? = a-sr, SampleFlags;;"},
         1,
         1},
        // A negative constant: negated and added.
        {"x == -5",
         IN_EQUALS_TEST,
         InRegister(reg::A),
         Constant(-5),
         {"op alu    sr = ((u24) 0)+0x5;;", "op alu    ??? = a+sr, SampleFlags;;"},
         1,
         1},
        {"x != -5",
         IN_NOT_EQUALS_TEST,
         InRegister(reg::A),
         Constant(-5),
         {"op alu    sr = ((u24) 0)+0x5;;", "op alu    ??? = a+sr, SampleFlags;;"},
         1,
         0},
        {"x < -5 signed: an ordered comparison loads it",
         IN_LESS_THAN_TEST,
         InRegister(reg::A),
         Constant(-5),
         {"op alu    sr = ((u24) 0)+0xFFFFFB;;", "op alu    ??? = a-sr, SampleFlags;;"},
         4,
         0},
        // Registers: the B operand into a B-bus source when it is not one.
        {"x == y, neither a B-bus source",
         IN_EQUALS_TEST,
         InRegister(reg::C),
         InRegister(reg::D),
         {"op alu    sr = d+0x0;;", "op alu    ??? = cReg-sr, SampleFlags;;"},
         1,
         1},
        {"x < y signed",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, S),
         InRegister(reg::DIOB, S),
         {"op alu    ??? = a-diob, SampleFlags;;"},
         4,
         0},
        {"x <= y signed",
         IN_LESS_THAN_EQUALS_TEST,
         InRegister(reg::A, S),
         InRegister(reg::DIOB, S),
         {"op alu    ??? = diob-a, SampleFlags;;"},
         5,
         1},
        {"x > y signed",
         IN_GREATER_THAN_TEST,
         InRegister(reg::A, S),
         InRegister(reg::DIOB, S),
         {"op alu    ??? = diob-a, SampleFlags;;"},
         4,
         0},
        {"x >= y signed",
         IN_GREATER_THAN_EQUALS_TEST,
         InRegister(reg::A, S),
         InRegister(reg::DIOB, S),
         {"op alu    ??? = a-diob, SampleFlags;;"},
         5,
         1},
        {"x < y unsigned, y a B-bus source: exchanged, the carry",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, U),
         InRegister(reg::DIOB, U),
         {"op alu    ??? = a-diob, SampleFlags;;"},
         3,
         1},
        {"x < y unsigned, y no B-bus source",
         IN_LESS_THAN_TEST,
         InRegister(reg::C, U),
         InRegister(reg::D, U),
         {"op alu    sr = cReg+0x0;;", "op alu    ??? = d-sr, SampleFlags;;"},
         7,
         1},
        {"x <= y unsigned",
         IN_LESS_THAN_EQUALS_TEST,
         InRegister(reg::A, U),
         InRegister(reg::DIOB, U),
         {"op alu    ??? = a-diob, SampleFlags;;"},
         6,
         0},
        {"x >= y unsigned",
         IN_GREATER_THAN_EQUALS_TEST,
         InRegister(reg::A, U),
         InRegister(reg::DIOB, U),
         {"op alu    ??? = diob-a, SampleFlags;;"},
         6,
         0},
        {"8-bit x < y: the difference into p_31_24",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, RT_U8),
         InRegister(reg::DIOB, RT_U8),
         {"op alu    p_31_24 = a-diob, SampleFlags;;"},
         3,
         1},
        // 0 on either side, all six kinds, signed.
        {"x == 0",
         IN_EQUALS_TEST,
         InRegister(reg::A, S),
         Constant(0, S),
         {"op alu    ??? = a ^ 0x0, SampleFlags;;"},
         1,
         1},
        {"0 != x",
         IN_NOT_EQUALS_TEST,
         Constant(0, S),
         InRegister(reg::A, S),
         {"op alu    ??? = a ^ 0x0, SampleFlags;;"},
         1,
         0},
        {"x < 0 signed: the sign of a move",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, S),
         Constant(0, S),
         {kMove},
         2,
         1},
        {"0 < x signed", IN_LESS_THAN_TEST, Constant(0, S), InRegister(reg::A, S), {kZeroMinus}, 4, 0},
        {"x <= 0 signed",
         IN_LESS_THAN_EQUALS_TEST,
         InRegister(reg::A, S),
         Constant(0, S),
         {kZeroMinus},
         5,
         1},
        {"0 <= x signed", IN_LESS_THAN_EQUALS_TEST, Constant(0, S), InRegister(reg::A, S), {kMove}, 2, 0},
        {"x > 0 signed", IN_GREATER_THAN_TEST, InRegister(reg::A, S), Constant(0, S), {kZeroMinus}, 4, 0},
        {"0 > x signed", IN_GREATER_THAN_TEST, Constant(0, S), InRegister(reg::A, S), {kMove}, 2, 1},
        {"x >= 0 signed", IN_GREATER_THAN_EQUALS_TEST, InRegister(reg::A, S), Constant(0, S), {kMove}, 2, 0},
        {"0 >= x signed",
         IN_GREATER_THAN_EQUALS_TEST,
         Constant(0, S),
         InRegister(reg::A, S),
         {kZeroMinus},
         5,
         1},
        {"16-bit x < 0: the move into p_15_0",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, RT_S16),
         Constant(0, RT_S16),
         {"op alu    p_15_0 = a+0x0, SampleFlags;;"},
         2,
         1},
        // Unsigned.
        {"x < 0 unsigned: never, nothing written",
         IN_LESS_THAN_TEST,
         InRegister(reg::A, U),
         Constant(0, U),
         {},
         22,
         1},
        {"0 < x unsigned: x is not zero",
         IN_LESS_THAN_TEST,
         Constant(0, U),
         InRegister(reg::A, U),
         {kMove},
         1,
         0},
        {"x <= 0 unsigned", IN_LESS_THAN_EQUALS_TEST, InRegister(reg::A, U), Constant(0, U), {kMove}, 6, 0},
        {"0 <= x unsigned",
         IN_LESS_THAN_EQUALS_TEST,
         Constant(0, U),
         InRegister(reg::A, U),
         {kZeroMinus},
         6,
         0},
        {"x > 0 unsigned", IN_GREATER_THAN_TEST, InRegister(reg::A, U), Constant(0, U), {kMove}, 1, 0},
        {"0 > x unsigned: never", IN_GREATER_THAN_TEST, Constant(0, U), InRegister(reg::A, U), {}, 22, 1},
        {"x >= 0 unsigned",
         IN_GREATER_THAN_EQUALS_TEST,
         InRegister(reg::A, U),
         Constant(0, U),
         {kZeroMinus},
         6,
         0},
        {"0 >= x unsigned",
         IN_GREATER_THAN_EQUALS_TEST,
         Constant(0, U),
         InRegister(reg::A, U),
         {kMove},
         6,
         0},
        // Two constants: decided in 32 bits, nothing written.
        {"3 < 5", IN_LESS_THAN_TEST, Constant(3), Constant(5), {}, 22, 0},
        {"5 < 3", IN_LESS_THAN_TEST, Constant(5), Constant(3), {}, 22, 1},
        {"-1 < 0", IN_LESS_THAN_TEST, Constant(-1), Constant(0), {}, 22, 0},
        {"0x1000000 == 0", IN_EQUALS_TEST, Constant(0x1000000, RT_S32), Constant(0, RT_S32), {}, 22, 1},
    };
    // Every row goes through the same checks after its own text: one operand, a condition, no
    // register left claimed and no message. A row that leaks a register therefore fails even when
    // its instructions are right.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Compare(row.kind, row.l, row.r);
        EXPECT_EQ(Items(), row.items);
        // An assertion rather than an expectation, because Result() below needs the entry to
        // exist.
        ASSERT_EQ(operands.size(), 1u) << "one result in place of both operands";
        EXPECT_TRUE(Result().isCondition);
        EXPECT_EQ(Result().conditionCode, row.condition);
        EXPECT_EQ(Result().conditionSense, row.sense);
        EXPECT_EQ(busy, std::vector<int32_t>{}) << "the operands' registers given back";
        EXPECT_EQ(flags[3], 0) << "the flags describe no value after a comparison";
        EXPECT_EQ(console, "");
    }
}

// A condition used as a number is 0 or 1, so a comparison with a constant can be worked out for
// both values. True only for 1 keeps the condition, true only for 0 flips its sense, and the same
// answer for both gives the decided kind 22.
TEST_F(Conditions, AConditionAgainstAConstantFoldsOnItsTruthWithoutAnInstruction) {
    // constantLeft says on which side the constant stands. It changes the outcome of the ordered
    // kinds: the condition < 0 is never true, but 0 < the condition is the condition itself.
    struct Row {
        int32_t kind;
        int32_t constant;
        bool constantLeft;
        int32_t condition, sense; // of the result; the leaf is kind 1 sense 1
    };
    // Worked through with t as the truth: t < 1 holds only for t = 0, so the sense becomes 0. 1 >
    // t is the same test from the other side. t == 2 holds for neither value and gives 22 with
    // sense 1, and -1 <= t holds for both and gives 22 with sense 0.
    const Row rows[] = {
        {IN_EQUALS_TEST, 1, false, 1, 1},
        {IN_NOT_EQUALS_TEST, 0, false, 1, 1},
        {IN_EQUALS_TEST, 0, false, 1, 0},
        {IN_NOT_EQUALS_TEST, 1, false, 1, 0},
        {IN_EQUALS_TEST, 2, false, 22, 1},
        {IN_NOT_EQUALS_TEST, 2, false, 22, 0},
        {IN_LESS_THAN_TEST, 0, false, 22, 1},
        {IN_LESS_THAN_TEST, 1, false, 1, 0},
        {IN_GREATER_THAN_EQUALS_TEST, 1, false, 1, 1},
        {IN_EQUALS_TEST, 0, true, 1, 0},
        {IN_NOT_EQUALS_TEST, 2, true, 22, 0},
        {IN_GREATER_THAN_TEST, 1, true, 1, 0},
        {IN_LESS_THAN_TEST, 0, true, 1, 1},
        {IN_LESS_THAN_EQUALS_TEST, -1, true, 22, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.constant) +
                     (row.constantLeft ? " left" : ""));
        // The leaf is already a condition, as if its flags had been set earlier, so an item in the
        // listing could only come from the folding.
        const Leaf c = Condition(condition::ZERO, 1);
        if (row.constantLeft)
            Compare(row.kind, Constant(row.constant), c);
        else
            Compare(row.kind, c, Constant(row.constant));
        // The flags that the leaf relies on must stay as they are: an instruction here could
        // replace them, and the folded condition would then read the wrong ones.
        EXPECT_EQ(Items(), Log{});
        ASSERT_EQ(operands.size(), 1u);
        EXPECT_EQ(Result().conditionCode, row.condition);
        EXPECT_EQ(Result().conditionSense, row.sense);
    }
}

// The folding of the test above, but with a real comparison below instead of a ready condition.
// The inner subtraction is written once, and the outer comparison adds no instruction.
TEST_F(Conditions, AComparedComparisonWritesOnlyItsOwnInstructions) {
    // (a == b) == 0, != 2, == 2.
    struct Row {
        int32_t kind, constant;
        int32_t condition, sense;
    };
    // With t as the truth of a == b: t == 0 flips the sense to 0, t != 2 is true for both values
    // and gives 22 with sense 0, and t == 2 is true for neither and gives 22 with sense 1. The
    // subtraction is written even in the two decided cases.
    for (const Row& row :
         {Row{IN_EQUALS_TEST, 0, 1, 0}, Row{IN_NOT_EQUALS_TEST, 2, 22, 0}, Row{IN_EQUALS_TEST, 2, 22, 1}}) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.constant));
        leaves.clear();
        // Built here and not through Compare, which takes leaves only, while this left operand is
        // a comparison of its own.
        std::unique_ptr<IntermediateNode> root(
            Op(IN_SEQUENCE_POINT, RT_S24,
               {Op(row.kind, RT_S24,
                   {Op(IN_EQUALS_TEST, RT_S24, {Use(InRegister(reg::A)), Use(InRegister(reg::DIOB))}),
                    Use(Constant(row.constant))})}));
        Generate(root->FirstChild());
        EXPECT_EQ(Items(), Log{"op alu    ??? = a-diob, SampleFlags;;"});
        ASSERT_EQ(operands.size(), 1u);
        EXPECT_EQ(Result().conditionCode, row.condition);
        EXPECT_EQ(Result().conditionSense, row.sense);
    }
}

// There is one set of flags, so two comparisons cannot both keep their result in it. The inner one
// is turned into 0 or 1 in a register before the outer one samples the flags again.
TEST_F(Conditions, AComparisonComparedWithAComputedValueIsAValueBeforeItsFlagsChange) {
    // (a == b) == (c + 1): the sum's flags would replace those of a == b.
    leaves.clear();
    std::unique_ptr<IntermediateNode> root(
        Op(IN_SEQUENCE_POINT, RT_S24,
           {Op(IN_EQUALS_TEST, RT_S24,
               {Op(IN_EQUALS_TEST, RT_S24, {Use(InRegister(reg::A)), Use(InRegister(reg::DIOB))}),
                Use(InRegister(reg::C))})}));
    Generate(root->FirstChild());
    const Log items = Items();
    // Item 0 is the inner subtraction, items 1 to 3 load 0, branch and load 1, and item 4 is the
    // label that ends the value. The outer comparison needs at least one item more, hence six.
    ASSERT_GE(items.size(), 6u);
    EXPECT_EQ(items[0], "op alu    ??? = a-diob, SampleFlags;;");
    EXPECT_EQ(items[4], "label _f_OV613E_SET_BOOL_DONE_0_") << "the inner value made at once";
    ASSERT_EQ(operands.size(), 1u);
    // The outer comparison stands under the sequence point and may stay a condition; only the
    // inner one had to become a value.
    EXPECT_EQ(Result().conditionCode, condition::ZERO);
}

// The assignment above the comparison asks for a value. With x = 5, a ^ 5 is 0, z is true, the
// branch is not taken and the register ends as 1. With x = 7 the result is 2, z is false, and the
// branch skips the second load and leaves 0.
TEST_F(Conditions, AComparisonAValueNeedsIsZeroOrOneInATemporary) {
    leaves.clear();
    std::unique_ptr<IntermediateNode> root(
        Op(IN_ASSIGNMENT, RT_S24, {Op(IN_EQUALS_TEST, RT_S24, {Use(InRegister(reg::A)), Use(Constant(5))})}));
    Generate(root->FirstChild());
    ASSERT_EQ(operands.size(), 1u);
    EXPECT_FALSE(Result().isCondition);
    EXPECT_EQ(Result().rawType, RT_S24);
    // The allocator picks the register, so its name is taken from the result instead of being
    // written into the expected text.
    const std::string r = RegisterName(Result().reg);
    // The load of 0 stands between the exclusive-or and the branch, and it must not sample the
    // flags: z would then describe the 0 and not the comparison.
    EXPECT_EQ(Items(), (Log{"op alu    ??? = a ^ 0x5, SampleFlags;;", "op alu    " + r + " = ((u24) 0)+0x0;;",
                            "op seq   if z==false then goto addr_0x0, flush;;",
                            "op alu    " + r + " = ((u24) 0)+0x1;;", "label _f_OV613E_SET_BOOL_DONE_0_"}));
    // A branch prints addr_0x0 whatever label it goes to, so the destination has to be checked
    // separately through Targets().
    EXPECT_EQ(Targets(), Log{"_f_OV613E_SET_BOOL_DONE_0_"});
    // The register stays claimed because it now holds the result; releasing it here would let the
    // next request overwrite the value.
    EXPECT_EQ(busy, std::vector<int32_t>{Result().reg});
}

// The first not tests x and leaves "zero" with sense 1, so !x is true for x = 0. The second finds
// a condition already there and only turns the sense to 0, without another instruction.
TEST_F(Conditions, NotOfAnEightBitValueTestsItAndNotNotKeepsTheCondition) {
    for (const int32_t depth : {1, 2}) {
        SCOPED_TRACE(depth);
        leaves.clear();
        IntermediateNode* x = Use(InRegister(reg::A, RT_U8));
        IntermediateNode* top = Op(IN_LOGICAL_NOT, RT_S24, {x});
        // The inner not becomes the child of a second one, and top now names the outer one, so the
        // Generate call below covers both.
        if (depth == 2)
            top = Op(IN_LOGICAL_NOT, RT_S24, {top});
        std::unique_ptr<IntermediateNode> root(Op(IN_SEQUENCE_POINT, RT_S24, {top}));
        Generate(top);
        EXPECT_EQ(Items(), Log{"op alu    p_31_24 = a+0x0, SampleFlags;;"});
        ASSERT_EQ(operands.size(), 1u);
        EXPECT_EQ(Result().conditionCode, condition::ZERO);
        EXPECT_EQ(Result().conditionSense, depth == 1 ? 1 : 0);
        EXPECT_EQ(busy, std::vector<int32_t>{}) << "x's register and p given back";
    }
}

// The same operator under two parents. As a value it ends with a 0 or a 1 in a register; under an
// if it only jumps to the labels it is given and loads nothing.
TEST_F(Conditions, AndAndOrAsValuesAndAsConditions) {
    // labels are those defined, in order, and targets those that the branches name, in order. A
    // label may be defined without being a target, as LOGICAL_AND_OP1_TRUE is.
    struct Row {
        const char* name;
        int32_t kind;
        bool condition;
        Log labels;
        Log targets;
    };
    // For a && b as a value, a zero operand jumps to FALSE, where 0 is loaded; if neither is zero,
    // 1 is loaded and a jump to DONE passes over the load of 0. Under an if, the two false
    // branches go straight to END and the final jump to THEN. a || b is the mirror image: a true
    // operand decides, so its branches go to TRUE or THEN.
    const Row rows[] = {
        {"a && b as a value",
         IN_LOGICAL_AND,
         false,
         {"_f_OV613E_LOGICAL_AND_OP1_TRUE_0_", "_f_OV613E_LOGICAL_AND_OP2_TRUE_0_",
          "_f_OV613E_LOGICAL_AND_FALSE_0_", "_f_OV613E_LOGICAL_AND_DONE_0_"},
         {"_f_OV613E_LOGICAL_AND_FALSE_0_", "_f_OV613E_LOGICAL_AND_FALSE_0_",
          "_f_OV613E_LOGICAL_AND_DONE_0_"}},
        {"a && b as an if's condition",
         IN_LOGICAL_AND,
         true,
         {"_f_OV613E_LOGICAL_AND_OP1_TRUE_0_"},
         {"_f_OV613E_END_", "_f_OV613E_END_", "_f_OV613E_THEN_"}},
        {"a || b as a value",
         IN_LOGICAL_OR,
         false,
         {"_f_OV613E_LOGICAL_OR_OP1_FALSE_0_", "_f_OV613E_LOGICAL_OR_OP2_FALSE_0_",
          "_f_OV613E_LOGICAL_OR_TRUE_0_", "_f_OV613E_LOGICAL_OR_DONE_0_"},
         {"_f_OV613E_LOGICAL_OR_TRUE_0_", "_f_OV613E_LOGICAL_OR_TRUE_0_", "_f_OV613E_LOGICAL_OR_DONE_0_"}},
        {"a || b as an if's condition",
         IN_LOGICAL_OR,
         true,
         {"_f_OV613E_LOGICAL_OR_OP1_FALSE_0_"},
         {"_f_OV613E_THEN_", "_f_OV613E_THEN_", "_f_OV613E_END_"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        leaves.clear();
        IntermediateNode* logical = Op(row.kind, RT_S24,
                                       {Op(IN_SEQUENCE_POINT, RT_S24, {Use(InRegister(reg::A))}),
                                        Op(IN_SEQUENCE_POINT, RT_S24, {Use(InRegister(reg::DIOB))})});
        // The if needs a sequence point between itself and the operator, since that is how its
        // condition hangs in the tree. The assignment takes the operator directly and so asks for
        // a value.
        std::unique_ptr<IntermediateNode> root(
            row.condition ? Op(IN_IF_STATEMENT, RT_VOID, {Op(IN_SEQUENCE_POINT, RT_S24, {logical})})
                          : Op(IN_ASSIGNMENT, RT_S24, {logical}));
        // Both labels are passed for every row, but the value rows expect none of them among their
        // targets: only a condition under an if may jump there.
        Generate(logical, "_f_OV613E_THEN_", "_f_OV613E_END_");
        EXPECT_EQ(Labels(), row.labels);
        EXPECT_EQ(Targets(), row.targets);
        ASSERT_EQ(operands.size(), 1u);
        const CodeGenOperand& o = Result();
        EXPECT_EQ(o.rawType, RT_S24);
        if (row.condition) {
            // branched records that the jumps are already written. The operand still counts as a
            // condition but holds no register.
            EXPECT_TRUE(o.isCondition && o.branched);
            EXPECT_EQ(busy, std::vector<int32_t>{});
        } else {
            EXPECT_FALSE(o.isCondition);
            EXPECT_EQ(busy, std::vector<int32_t>{o.reg}) << "only the result's register";
            // Both loads of the result sample the flags, so a test of it needs no instruction.
            const std::string r = RegisterName(o.reg);
            const Log items = Items();
            EXPECT_TRUE(Has(items, "op alu    " + r + " = ((u24) 0)+0x1, SampleFlags;;")) << r;
            EXPECT_TRUE(Has(items, "op alu    " + r + " = ((u24) 0)+0x0, SampleFlags;;")) << r;
            // The opposite of a plain comparison, which leaves 0 here: both paths end in a load
            // that samples the flags, so at DONE they describe the result whichever path was
            // taken.
            EXPECT_EQ(flags[3], 1);
        }
        EXPECT_EQ(console, "");
    }
}

// When the left constant settles the answer, the right operand must leave no trace, because a call
// in it would have effects that the language forbids here.
TEST_F(Conditions, ADecidingConstantLeftOperandNeverGeneratesTheRight) {
    struct Row {
        const char* name;
        int32_t kind, constant;
        bool condition;
        Log items;
    };
    // R stands for the register, which is not known until the row has been generated. The two if
    // rows have no R: they hold one unconditional jump and no load.
    const Row rows[] = {
        {"0 && f()", IN_LOGICAL_AND, 0, false, {"op alu    R = ((u24) 0)+0x0, SampleFlags;;"}},
        {"1 || f()", IN_LOGICAL_OR, 1, false, {"op alu    R = ((u24) 0)+0x1, SampleFlags;;"}},
        {"if (0 && f())", IN_LOGICAL_AND, 0, true, {"op seq   goto addr_0x0, flush;;"}},
        {"if (1 || f())", IN_LOGICAL_OR, 1, true, {"op seq   goto addr_0x0, flush;;"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        leaves.clear();
        // The right operand is a call because its label call_1 would show in the listing if it
        // were generated.
        IntermediateNode* logical =
            Op(row.kind, RT_S24, {Use(Constant(row.constant)), Op(IN_SEQUENCE_POINT, RT_S24, {Call(1)})});
        std::unique_ptr<IntermediateNode> root(
            row.condition ? Op(IN_IF_STATEMENT, RT_VOID, {Op(IN_SEQUENCE_POINT, RT_S24, {logical})})
                          : Op(IN_ASSIGNMENT, RT_S24, {logical}));
        Generate(logical, "_f_OV613E_THEN_", "_f_OV613E_END_");
        ASSERT_EQ(operands.size(), 1u);
        Log items = row.items;
        // Only the value rows contain " R ". For the others find() would return npos and replace()
        // would throw.
        if (!row.condition)
            items[0].replace(items[0].find(" R "), 3, " " + std::string(RegisterName(Result().reg)) + " ");
        EXPECT_EQ(Items(), items) << "no call_1";
        if (row.condition) {
            // 0 && f() is false and leaves for END; 1 || f() is true and leaves for THEN. The
            // jump's own text is the same in both, so only its target tells them apart.
            EXPECT_EQ(Targets(), Log{row.kind == IN_LOGICAL_AND ? "_f_OV613E_END_" : "_f_OV613E_THEN_"});
        }
    }
    // A constant that decides nothing generates nothing: the right operand decides.
    leaves.clear();
    // The counter-case: 1 && f() depends on f(), so the call has to appear.
    IntermediateNode* logical =
        Op(IN_LOGICAL_AND, RT_S24, {Use(Constant(1)), Op(IN_SEQUENCE_POINT, RT_S24, {Call(1)})});
    std::unique_ptr<IntermediateNode> root(Op(IN_ASSIGNMENT, RT_S24, {logical}));
    Generate(logical);
    EXPECT_TRUE(Has(Labels(), "call_1"));
}

// Two paths meet at DONE, and the code after it knows one operand only. Both values must therefore
// end up in the same register, whatever register or constant they came from.
TEST_F(Conditions, AConditionalExpressionPutsBothValuesInOneRegister) {
    struct Row {
        const char* name;
        int32_t raw;
        Leaf whenTrue, whenFalse;
    };
    // The rows cover two constants, two registers that both differ from the condition's, and a
    // 32-bit type, whose result is expected in p.
    const Row rows[] = {
        {"c ? 1 : 2", RT_S24, Constant(1), Constant(2)},
        {"c ? x : y", RT_S24, InRegister(reg::C), InRegister(reg::D)},
        {"a 32-bit result", RT_S32, Constant(0x12345678, RT_S32), Constant(-2, RT_S32)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        leaves.clear();
        IntermediateNode* choice = Op(IN_CONDITIONAL, row.raw,
                                      {Op(IN_SEQUENCE_POINT, RT_S24, {Use(InRegister(reg::A))}),
                                       Use(row.whenTrue), Use(row.whenFalse)});
        std::unique_ptr<IntermediateNode> root(Op(IN_ASSIGNMENT, row.raw, {choice}));
        Generate(choice);
        EXPECT_EQ(Labels(), (Log{"_f_OV613E_COND_EXPR_TRUE_0_", "_f_OV613E_COND_EXPR_FALSE_0_",
                                 "_f_OV613E_COND_EXPR_DONE_0_"}));
        ASSERT_EQ(operands.size(), 1u);
        const CodeGenOperand& o = Result();
        EXPECT_EQ(o.rawType, row.raw);
        if (row.raw == RT_S32) {
            EXPECT_EQ(o.reg, reg::P);
        }
        EXPECT_EQ(busy, std::vector<int32_t>{o.reg});
        EXPECT_EQ(flags[3], 0) << "the flags describe the condition, not the result";
        // Each path ends with its value written into the result register.
        const Log items = Items();
        const std::string r = RegisterName(o.reg);
        // Counts the writes whose destination is the result register. Two is the least possible,
        // one on each path; more are accepted, since a path may need several steps to form its
        // value.
        int32_t writes = 0;
        for (const std::string& item : items)
            if (item.rfind("op alu    " + r + " = ", 0) == 0)
                ++writes;
        EXPECT_GE(writes, 2) << r;
    }
    // A constant condition: only the chosen value, and nothing written.
    for (const int32_t c : {0, 1}) {
        // With a constant condition there is nothing to branch on: c = 1 yields call_1 alone and c
        // = 0 yields call_2 alone, without any of the three COND_EXPR labels. As no word is
        // written, the value stays in a, where the chosen call left it.
        leaves.clear();
        IntermediateNode* choice = Op(IN_CONDITIONAL, RT_S24, {Use(Constant(c)), Call(1), Call(2)});
        std::unique_ptr<IntermediateNode> root(Op(IN_ASSIGNMENT, RT_S24, {choice}));
        Generate(choice);
        EXPECT_EQ(Labels(), Log{c ? "call_1" : "call_2"});
        EXPECT_EQ(WordCount(), 0u);
        ASSERT_EQ(operands.size(), 1u);
        EXPECT_EQ(Result().reg, reg::A);
    }
}

// Running out of registers must give one message and still leave the operands balanced, so that
// the parent node finds the single result it expects.
TEST_F(Conditions, WithoutATemporaryTheLogicalOperatorsLeaveOneOperand) {
    for (const int32_t kind : {IN_LOGICAL_AND, IN_LOGICAL_OR, IN_CONDITIONAL}) {
        SCOPED_TRACE(kind);
        leaves.clear();
        console.clear();
        // Both tests are ready conditions and hold no register, so the failing request can only be
        // the one for the result.
        IntermediateNode* a = Op(IN_SEQUENCE_POINT, RT_S24, {Use(Condition(condition::ZERO, 1))});
        IntermediateNode* b = Op(IN_SEQUENCE_POINT, RT_S24, {Use(Condition(condition::NEGATIVE, 1))});
        IntermediateNode* node = kind == IN_CONDITIONAL
                                     ? Op(kind, RT_S24, {a, Use(InRegister(reg::C)), Use(InRegister(reg::D))})
                                     : Op(kind, RT_S24, {a, b});
        // The conditional expression takes a and two register leaves, which leaves b outside the
        // tree. The root would not free it.
        if (kind == IN_CONDITIONAL)
            delete b;
        std::unique_ptr<IntermediateNode> root(Op(IN_ASSIGNMENT, RT_S24, {node}));
        // The callback claims the temporaries inside the generation, where the allocator exists,
        // and before the node asks for one.
        Generate(node, "", "", TakeAllTemporaries);
        EXPECT_EQ(MessageIds(console), Log{"510"});
        EXPECT_EQ(operands.size(), 1u) << "one result, without a register";
        // Every label a branch names is defined.
        const Log labels = Labels();
        // An early exit after the error could leave a branch that goes to a label nobody defines,
        // so each target is looked up among the labels.
        for (const std::string& target : Targets())
            EXPECT_TRUE(Has(labels, target)) << target;
    }
}

// The error path of a comparison: a message and no instruction, but still one operand in place of
// the two.
TEST_F(Conditions, AnUntestableChannelFieldInAComparisonIs914AndLeavesOneOperand) {
    helper.settings.targetCode = 1;
    const ChannelFieldRow* pin = nullptr;
    int32_t pinRow = 0;
    // Looks the field up by name among the first 40 rows, so the test does not depend on its
    // position. Missing rows are passed over, and the search stops at the first match; pinRow
    // keeps its index because Field takes the index and not the row.
    for (int32_t i = 0; i < 40 && !pin; ++i)
        if (const ChannelFieldRow* row = GetChannelFieldRow(1, i); row && std::string(row->name) == "PIN")
            pin = row, pinRow = i;
    ASSERT_NE(pin, nullptr);
    Compare(IN_EQUALS_TEST, Field(pinRow), Constant(1));
    EXPECT_EQ(MessageIds(console), Log{"914"});
    EXPECT_NE(console.find("channel field 'PIN' cannot be tested"), std::string::npos) << console;
    EXPECT_EQ(WordCount(), 0u);
    ASSERT_EQ(operands.size(), 1u);
    // An operand marked as a condition would make the parent branch on flags that no instruction
    // has set.
    EXPECT_FALSE(Result().isCondition);
}

// ---------------------------------------------------------------------------------------------------------
// Tests, branches and values of conditions, driven directly.

class Tests : public Conditions {
protected:
    // Gives body a working generator without any tree of interest: the no-op node writes nothing,
    // so everything in the listing afterwards comes from body. Each call starts a new listing,
    // which lets the tests call it in a loop.
    void Run(const std::function<void(IntermediateNodeCodeGenAction&)>& body) {
        leaves.clear();
        std::unique_ptr<IntermediateNode> root(Op(IN_NO_OP, RT_VOID, {}));
        Generate(root.get(), "", "", body);
    }
    // Describes a value in a register but does not claim the register. A test that watches busy
    // has to make the claim itself.
    static CodeGenOperand Value(int32_t reg, int32_t raw) {
        CodeGenOperand o;
        o.reg = reg;
        o.inRegister = 1;
        o.rawType = raw;
        return o;
    }
};

// Two branches on one value, with opposite senses. The first call samples the flags and jumps when
// z is false, that is when x is not zero; the second finds the flags still describing x and writes
// only its jump.
TEST_F(Tests, AnEightBitValueIsTestedOnceThenItsFlagsServe) {
    Run([](IntermediateNodeCodeGenAction& g) {
        // Claimed as a variable's register would be, so that busy shows whether the test of x
        // wrongly gives it back.
        g.Registers().Claim(reg::A);
        CodeGenOperand x = Value(reg::A, RT_U8);
        x.isRegisterVariable = 1;
        BranchOnCondition(g, nullptr, x, "_f_OV613E_L1_", true);
        BranchOnCondition(g, nullptr, x, "_f_OV613E_L2_", false);
    });
    EXPECT_EQ(Items(), (Log{"op alu    p_31_24 = a+0x0, SampleFlags;;",
                            "op seq   if z==false then goto addr_0x0, flush;;",
                            "op seq   if z==true then goto addr_0x0, flush;;"}));
    EXPECT_EQ(Targets(), (Log{"_f_OV613E_L1_", "_f_OV613E_L2_"}));
    EXPECT_EQ(busy, std::vector<int32_t>{reg::A}) << "p given back, the variable kept";
}

// The refusal covers the jump as well as the test: after the message not one word is written, so
// no branch is left that would read unrelated flags.
TEST_F(Tests, ATestOfAThirtyTwoBitValueIs406AndWritesNothing) {
    Run([](IntermediateNodeCodeGenAction& g) {
        CodeGenOperand x = Value(reg::P, RT_S32);
        BranchOnCondition(g, nullptr, x, "_f_OV613E_L_", true);
    });
    EXPECT_EQ(MessageIds(console), Log{"406"});
    EXPECT_NE(console.find("test of 32-bit types is not supported"), std::string::npos);
    EXPECT_EQ(WordCount(), 0u);
}

// The truth of a constant is known at once, so the branch is either unconditional or absent, and
// the flags are not involved.
TEST_F(Tests, AConstantBranchesOnlyWhenItsTruthIsTheSense) {
    struct Row {
        int32_t constant;
        bool whenTrue;
        size_t words;
    };
    // Any value other than 0 is true, so -7 asked for true jumps just as 1 does, and 0 jumps only
    // when asked for false.
    for (const Row& row :
         {Row{1, true, 1}, Row{1, false, 0}, Row{0, false, 1}, Row{0, true, 0}, Row{-7, true, 1}}) {
        SCOPED_TRACE(std::to_string(row.constant) + (row.whenTrue ? " true" : " false"));
        Run([&](IntermediateNodeCodeGenAction& g) {
            CodeGenOperand c;
            c.isConstant = 1;
            c.constant = row.constant;
            BranchOnCondition(g, nullptr, c, "_f_OV613E_L_", row.whenTrue);
        });
        EXPECT_EQ(Items(), row.words ? Log{"op seq   goto addr_0x0, flush;;"} : Log{});
    }
}

// With sense 1 the wanted value is the carry itself, and one instruction brings cFlag into bit 0
// of a zero. With sense 0 the wanted value is its opposite, which takes the load, branch and load
// form.
TEST_F(Tests, TheCarryBecomesAValueInOneInstructionOnlyWhileItsSetMeansTrue) {
    struct Row {
        const char* name;
        int32_t kind, sense, aux;
        size_t words;
    };
    // The carry can be given as its own kind or as a branch condition with EIV_BCC_CFLAG in
    // conditionAux; both must lead to the same code. words counts instructions, so the label that
    // ends the long form is not included in the 3.
    const Row rows[] = {
        {"carry, sense 1", condition::CARRY, 1, 0, 1},
        {"cFlag branch condition, sense 1", condition::BRANCH, 1, EIV_BCC_CFLAG, 1},
        {"carry, sense 0: true while the carry is clear", condition::CARRY, 0, 0, 3},
        {"cFlag branch condition, sense 0", condition::BRANCH, 0, EIV_BCC_CFLAG, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stays -1 if no register was given, and the assertion after Run stops the row before
        // RegisterName sees it.
        int32_t r = -1;
        Run([&](IntermediateNodeCodeGenAction& g) {
            CodeGenOperand c;
            c.isCondition = 1;
            c.conditionCode = row.kind;
            c.conditionSense = static_cast<uint8_t>(row.sense);
            c.conditionAux = row.aux;
            ConditionToValue(g, nullptr, c);
            // ConditionToValue rewrites the operand in place, so the register is read from c after
            // the call.
            r = c.reg;
        });
        ASSERT_GE(r, 0);
        const std::string name = RegisterName(r);
        if (row.words == 1)
            EXPECT_EQ(Items(), Log{"op alu    " + name + " = ((u24) 0).bit(0x0) <<>> cFlag;;"});
        else
            EXPECT_EQ(Items(),
                      (Log{"op alu    " + name + " = ((u24) 0)+0x0;;",
                           "op seq   if cFlag==true then goto addr_0x0, flush;;",
                           "op alu    " + name + " = ((u24) 0)+0x1;;", "label _f_OV613E_SET_BOOL_DONE_0_"}));
    }
}

// A latch field is not a number in a register, so it is first read as a condition and then made 0
// or 1. With the latch clear the branch is taken and the 0 stays; with it set, the 1 is loaded.
TEST_F(Tests, AMatchLatchFieldBecomesAValueThroughItsCondition) {
    helper.settings.targetCode = 1;
    int32_t r = -1;
    Run([&](IntermediateNodeCodeGenAction& g) {
        CodeGenOperand field;
        field.isChannelField = 1;
        field.channelField = GetChannelFieldRow(1, 7);
        // A failed assertion leaves only the lambda and not the test. r then remains -1, and the
        // check after Run ends the test.
        ASSERT_STREQ(static_cast<const ChannelFieldRow*>(field.channelField)->name, "MRLA");
        ConditionToValue(g, nullptr, field);
        r = field.reg;
        EXPECT_EQ(field.rawType, RT_S24);
    });
    ASSERT_GE(r, 0);
    const std::string name = RegisterName(r);
    EXPECT_EQ(Items(), (Log{"op alu    " + name + " = ((u24) 0)+0x0;;",
                            "op seq   if SampledMatchRecognitionLatchA==false then goto addr_0x0, flush;;",
                            "op alu    " + name + " = ((u24) 0)+0x1;;", "label _f_OV613E_SET_BOOL_DONE_0_"}));
    EXPECT_EQ(Targets(), Log{"_f_OV613E_SET_BOOL_DONE_0_"});
}

// Indexes 2 and 7 are inside the table and give rows of their own. -1 and 8 lie just beyond its
// two ends and 100 far outside, and each gives the fallback row instead of reading past the table.
TEST_F(Tests, LatchedTestsOutsideTheTableGiveTheFirstRow) {
    EXPECT_STREQ(LatchedTestInfo(2).text, "[mrla == 1]");
    EXPECT_EQ(LatchedTestInfo(7).kind, 16);
    for (const int32_t index : {-1, 8, 100}) {
        EXPECT_STREQ(LatchedTestInfo(index).text, "[tdla == 1]") << index;
        EXPECT_EQ(LatchedTestInfo(index).kind, 9) << index;
    }
}

} // namespace
