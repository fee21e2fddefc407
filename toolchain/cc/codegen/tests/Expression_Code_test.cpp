// Expression code on trees built by hand: constant folding of every binary kind, and the operand stack
// after an operator whose operands fold or fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/tests/Expression_Test_Support.h"

namespace {

using namespace codegen;

TEST(Expression_Folding, EveryBinaryKindWrapsInThirtyTwoBits) {
    struct Row {
        int32_t kind;
        int32_t l, r;
        int32_t want;
    };
    const std::vector<Row> rows = {
        {IN_ADD_OP, 3, 4, 7},
        {IN_ADD_OP, INT32_MAX, 1, INT32_MIN},
        {IN_SUB_OP, INT32_MIN, 1, INT32_MAX},
        {IN_SUB_OP, 5, 7, -2},
        {IN_MUL_OP, 0x10000, 0x10000, 0},
        {IN_MUL_OP, -3, 7, -21},
        {IN_MUL_OP, 0x40000000, 4, 0},
        {IN_DIV_OP, -7, 2, -3},
        {IN_DIV_OP, INT32_MIN, 1, INT32_MIN},
        {IN_MOD_OP, -7, 2, -1},
        {IN_MOD_OP, 7, -2, 1},
        {IN_BITWISE_AND_OP, 0xF0F0, 0xFF00, 0xF000},
        {IN_BITWISE_XOR_OP, 0xFF, -1, ~0xFF},
        {IN_BITWISE_OR_OP, 0x800000, 1, 0x800001},
        {IN_SHIFT_LEFT_OP, 1, 33, 2},
        {IN_SHIFT_LEFT_OP, 1, 31, INT32_MIN},
        {IN_SHIFT_LEFT_OP, 3, 32, 3},
        {IN_SHIFT_RIGHT_OP, -16, 2, -4},
        {IN_SHIFT_RIGHT_OP, -1, 31, -1},
        {IN_SHIFT_RIGHT_OP, 0x40000000, 30, 1},
        {IN_SHIFT_RIGHT_OP, 0x100, 36, 0x10},
        {IN_SHIFT_LEFT_PLUS_OP, 5, 2, 25},
        {IN_SHIFT_LEFT_PLUS_OP, 1, 32, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + ": " + std::to_string(row.l) + ", " + std::to_string(row.r));
        int32_t got = 12345;
        ASSERT_TRUE(FoldBinary(row.kind, row.l, row.r, got));
        EXPECT_EQ(got, row.want);
    }
}

TEST(Expression_Folding, UndefinedQuotientsAreRefused) {
    struct Row {
        int32_t kind;
        int32_t l, r;
    };
    for (const Row& row : std::vector<Row>{{IN_DIV_OP, 5, 0},
                                           {IN_MOD_OP, 5, 0},
                                           {IN_DIV_OP, INT32_MIN, -1},
                                           {IN_MOD_OP, INT32_MIN, -1},
                                           {IN_DIV_OP, 0, 0}}) {
        SCOPED_TRACE(std::to_string(row.kind) + ": " + std::to_string(row.l) + ", " + std::to_string(row.r));
        int32_t got = 12345;
        EXPECT_FALSE(FoldBinary(row.kind, row.l, row.r, got));
        EXPECT_EQ(got, 12345);
    }
    int32_t got = 0;
    EXPECT_TRUE(FoldBinary(IN_DIV_OP, INT32_MIN + 1, -1, got));
    EXPECT_EQ(got, INT32_MAX);
}

TEST(Expression_Folding, OperationCodesOfTheBinaryAndCompoundKinds) {
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {IN_ADD_OP, 3},         {IN_SUB_OP, 4},         {IN_MUL_OP, 0},           {IN_DIV_OP, 1},
        {IN_MOD_OP, 2},         {IN_BITWISE_AND_OP, 5}, {IN_BITWISE_XOR_OP, 6},   {IN_BITWISE_OR_OP, 7},
        {IN_SHIFT_LEFT_OP, 8},  {IN_SHIFT_LEFT_PLUS_OP, 8}, {IN_SHIFT_RIGHT_OP, 9}, {IN_ASSIGN_ADD, 3},
        {IN_ASSIGN_SUB, 4},     {IN_ASSIGN_MUL, 0},     {IN_ASSIGN_DIV, 1},       {IN_ASSIGN_MOD, 2},
        {IN_ASSIGN_SHIFT_LEFT, 8}, {IN_ASSIGN_SHIFT_RIGHT, 9}, {IN_ASSIGN_BITWISE_AND, 5},
        {IN_ASSIGN_BITWISE_OR, 7}, {IN_ASSIGN_BITWISE_XOR, 6}, {IN_ASSIGNMENT, -1}, {IN_COMMA_OP, -1},
    };
    for (const auto& [kind, code] : rows)
        EXPECT_EQ(OperationCode(kind), code) << kind;
}

// Binary operators over two constants on a visitor: the folded value, or one cleared operand after the
// error, and nothing written either way.
class Expression_Fold_Visit : public codegen_test::Visitor_Test {
protected:
    void SetUp() override {
        Visitor_Test::SetUp();
        visitor->SetAccessServices(&access);
        code.Install(*visitor);
    }
    CodeGenOperand& Constant(int32_t value) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.isConstant = 1;
        o.constant = value;
        o.rawType = RT_S24;
        return o;
    }
    codegen_test::Recording_Access access;
    codegen_test::Recording_Expression_Services services;
    Expression_Code code{services};
};

TEST_F(Expression_Fold_Visit, TwoConstantsFoldWithoutCodeAndAZeroDivisorLeavesOneClearedOperand) {
    struct Row {
        int32_t kind;
        int32_t l, r;
        bool folds;
        int32_t want;
    };
    for (const Row& row : std::vector<Row>{{IN_ADD_OP, 3, 4, true, 7},
                                           {IN_SHIFT_LEFT_OP, 1, 33, true, 2},
                                           {IN_DIV_OP, 9, 0, false, 0},
                                           {IN_MOD_OP, INT32_MIN, -1, false, 0}}) {
        SCOPED_TRACE(row.kind);
        TearDown();
        console.clear();
        SetUp();
        // A neighbour below the operands must stay as it is.
        CodeGenOperand& below = visitor->Push(nullptr);
        below.constant = 99;
        Constant(row.l);
        Constant(row.r);
        IntermediateNode node(row.kind, RT_S24);
        node.line = 3;
        visitor->CompleteNode(&node);
        ASSERT_EQ(visitor->operandCount, 2);
        EXPECT_EQ(visitor->Top(1).constant, 99);
        const CodeGenOperand& result = visitor->Top();
        EXPECT_EQ(result.node, &node);
        EXPECT_EQ(result.reg, -1);
        if (row.folds) {
            EXPECT_TRUE(result.isConstant);
            EXPECT_EQ(result.constant, row.want);
            EXPECT_EQ(console, "");
        } else {
            EXPECT_FALSE(result.isConstant);
            EXPECT_NE(console.find("[430]"), std::string::npos) << console;
        }
        EXPECT_EQ(codegen_test::Trace(Object()), std::vector<std::string>{});
    }
}

} // namespace
