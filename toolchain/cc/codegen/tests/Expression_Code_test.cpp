// Expression code on trees built by hand: constant folding of every binary kind, and the operand stack
// after an operator whose operands fold or fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Expression_Test_Support.h"

namespace {

using namespace codegen;

// Checks expression code at two levels. The first tests call the folding and operation-code
// functions directly on plain integers. The later ones use a fixture that installs the expression
// code on a visitor, push operands by hand, complete or generate a single node, and then inspect
// the operand stack, the console text and the object text. Those tests share the visitor and its
// registers, so table-driven ones tear the fixture down and set it up again before each row.
TEST(Expression_Folding, EveryBinaryKindWrapsInThirtyTwoBits) {
    struct Row {
        int32_t kind;
        int32_t l, r;
        int32_t want;
    };
    // Arithmetic keeps the low 32 bits, so INT32_MAX + 1 gives INT32_MIN. Quotients truncate
    // toward zero and a remainder takes the sign of the left operand: -7 / 2 is -3 with -1 left
    // over. Shift counts use their low five bits, so 1 << 33 is 1 << 1 = 2, and right shifts keep
    // the sign. Shift-left-plus adds the left operand to its own shifted value: (5 << 2) + 5 = 25,
    // and with count 32, 1 + 1 = 2.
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
        // No row wants 12345, so a fold that returns true without storing a result still fails the
        // comparison.
        int32_t got = 12345;
        ASSERT_TRUE(FoldBinary(row.kind, row.l, row.r, got));
        EXPECT_EQ(got, row.want);
    }
}

// A zero divisor has no quotient, and INT32_MIN / -1 would be 2147483648, one more than int32_t
// holds. The remainder is refused for the same operand pairs. Refusal must also leave the output
// variable as it was, which the 12345 seed shows.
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
    // One step inside the limit the division is valid again: -2147483647 / -1 is exactly
    // INT32_MAX, so a divisor of -1 is not refused as such.
    EXPECT_TRUE(FoldBinary(IN_DIV_OP, INT32_MIN + 1, -1, got));
    EXPECT_EQ(got, INT32_MAX);
}

// A compound assignment shares the code of its plain operator, for instance 3 for both + and +=.
// Shift-left-plus shares 8 with the ordinary left shift, so the code alone cannot tell those two
// apart. Kinds that carry no operation, such as plain assignment and comma, give -1.
TEST(Expression_Folding, OperationCodesOfTheBinaryAndCompoundKinds) {
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {IN_ADD_OP, 3},
        {IN_SUB_OP, 4},
        {IN_MUL_OP, 0},
        {IN_DIV_OP, 1},
        {IN_MOD_OP, 2},
        {IN_BITWISE_AND_OP, 5},
        {IN_BITWISE_XOR_OP, 6},
        {IN_BITWISE_OR_OP, 7},
        {IN_SHIFT_LEFT_OP, 8},
        {IN_SHIFT_LEFT_PLUS_OP, 8},
        {IN_SHIFT_RIGHT_OP, 9},
        {IN_ASSIGN_ADD, 3},
        {IN_ASSIGN_SUB, 4},
        {IN_ASSIGN_MUL, 0},
        {IN_ASSIGN_DIV, 1},
        {IN_ASSIGN_MOD, 2},
        {IN_ASSIGN_SHIFT_LEFT, 8},
        {IN_ASSIGN_SHIFT_RIGHT, 9},
        {IN_ASSIGN_BITWISE_AND, 5},
        {IN_ASSIGN_BITWISE_OR, 7},
        {IN_ASSIGN_BITWISE_XOR, 6},
        {IN_ASSIGNMENT, -1},
        {IN_COMMA_OP, -1},
    };
    for (const auto& [kind, code] : rows)
        EXPECT_EQ(OperationCode(kind), code) << kind;
}

// Binary operators over two constants on a visitor: the folded value, or one cleared operand after the
// error, and nothing written either way.
class Expression_Fold_Visit : public codegen_test::Visitor_Test {
protected:
    // The base set-up has to come first, since the two calls after it work on the visitor.
    void SetUp() override {
        Visitor_Test::SetUp();
        visitor->SetAccessServices(&access);
        code.Install(*visitor);
    }
    // Pushes an operand with no node behind it, as if a 24-bit signed constant had already been
    // generated.
    CodeGenOperand& Constant(int32_t value) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.isConstant = 1;
        o.constant = value;
        o.rawType = RT_S24;
        return o;
    }
    codegen_test::Recording_Access access;
    codegen_test::Recording_Expression_Services services;
    // Constructed from services, so it must stay declared after it: members are initialised in
    // declaration order.
    Expression_Code code{services};
};

TEST_F(Expression_Fold_Visit, TwoConstantsFoldWithoutCodeAndAZeroDivisorLeavesOneClearedOperand) {
    struct Row {
        int32_t kind;
        int32_t l, r;
        bool folds;
        // Read only when folds is true; the 0 in the refused rows is a filler.
        int32_t want;
    };
    for (const Row& row : std::vector<Row>{{IN_ADD_OP, 3, 4, true, 7},
                                           {IN_SHIFT_LEFT_OP, 1, 33, true, 2},
                                           {IN_DIV_OP, 9, 0, false, 0},
                                           {IN_MOD_OP, INT32_MIN, -1, false, 0}}) {
        SCOPED_TRACE(row.kind);
        // The framework has already run SetUp once and will run TearDown after the body, so
        // tearing down first keeps the pairs balanced. Operands and object text of the previous
        // row are gone before this one starts.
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
        // Only completion is run. The node has no children, and its two operands are the constants
        // pushed just above.
        visitor->CompleteNode(&node);
        // Three operands went in; the two constants become one, whether the fold succeeds or is
        // refused, and the neighbour remains beneath it.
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

// A 32-bit leaf may stand under an assignment, an address, a call or a conversion that keeps 32 bits;
// anywhere else it is 406 at the leaf, and the leaf's operand is pushed all the same.
TEST_F(Expression_Fold_Visit, ThirtyTwoBitLeavesOnlyWhereTheRuleAllows) {
    struct Row {
        int32_t parentKind;
        int32_t parentRaw;
        bool refused;
    };
    // The parent's kind decides, and its raw type matters just for conversions: one to U32 keeps
    // the width and is allowed, one to S24 is refused. An addition is refused even though its own
    // type is S32.
    const std::vector<Row> rows = {
        {IN_ADD_OP, RT_S32, true},
        {IN_SEQUENCE_POINT, RT_S32, true},
        {IN_TYPE_CONVERSION, RT_S24, true},
        {IN_ASSIGNMENT, RT_S32, false},
        {IN_UNARY_ADDRESS, RT_POINTER, false},
        {IN_FUNCTION_CALL, RT_VOID, false},
        {IN_TYPE_CONVERSION, RT_U32, false},
    };
    Symbol wide("w", 0);
    wide.m_isAbsolute = 1;
    wide.m_location = 0x10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.parentKind) + " " + std::to_string(row.parentRaw));
        TearDown();
        console.clear();
        SetUp();
        auto* leaf = new IntermediateNode(IN_SYMBOL, RT_S32);
        leaf->symbol = &wide;
        leaf->line = 7;
        std::unique_ptr<IntermediateNode> parent(new IntermediateNode(row.parentKind, row.parentRaw));
        // The leaf is linked before it is generated because the rule looks at its parent; the
        // parent itself is never generated here.
        parent->AddChild(leaf);
        visitor->GenerateNode(leaf);
        EXPECT_EQ(visitor->operandCount, 1);
        // Comparing the two booleans catches a missing 406 as well as an unwanted one.
        EXPECT_EQ(console.find("[406]") != std::string::npos, row.refused) << console;
    }
    wide.m_name = nullptr;
}

// Without a temporary for the result, the operator reports 510 and leaves its result in no register; the
// enumerator also writes the line for the output.
TEST_F(Expression_Fold_Visit, NoTemporaryForAResultLeavesOneOperandInNoRegister) {
    // Claiming the whole temporary order up front makes the next request for a result register
    // fail.
    for (int32_t i = 0; i < order::TEMPORARY.count; ++i)
        registers.Claim(order::TEMPORARY.ids[i]);
    for (const int32_t r : {reg::A, reg::B}) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.reg = r;
        // As register variables, a and b are not temporaries that the addition could take over for
        // its result.
        o.isRegisterVariable = 1;
        o.rawType = RT_S24;
    }
    IntermediateNode add(IN_ADD_OP, RT_S24);
    visitor->CompleteNode(&add);
    ASSERT_EQ(visitor->operandCount, 1);
    EXPECT_EQ(visitor->Top().reg, -1);
    EXPECT_NE(console.find("[510]"), std::string::npos);
    EXPECT_NE(
        console.find("out of temporary registers; try reducing register allocation with -optDis=0x0010"),
        std::string::npos);

    // The addition's operand stays on the stack and the temporaries stay claimed, so the
    // enumerator meets the same shortage and brings the count to 2. Its operand is still a
    // constant with the literal value 1, despite the error.
    console.clear();
    SymbolType phase(KIND_ENUM);
    SymbolType run(KIND_LITERAL);
    run.m_literalValue = 1;
    IntermediateNode link(IN_SYMBOL_TYPE_LINK_CONST, RT_U8);
    link.type = &phase;
    link.SetEnumerator(&run);
    visitor->GenerateNode(&link);
    ASSERT_EQ(visitor->operandCount, 2);
    EXPECT_TRUE(visitor->Top().isConstant);
    EXPECT_EQ(visitor->Top().constant, 1);
    EXPECT_NE(
        console.find("no temporary registers left; try reducing register allocation with -optDis=0x0010"),
        std::string::npos);
    EXPECT_NE(Object().find("ERROR: no temporary registers left\n"), std::string::npos);
}

// The member's offset is added into an address register of its own (into chan even when it is 0); through a
// register variable, or with no register, it stays pending with the byte position it gives.
TEST_F(Expression_Fold_Visit, MemberOffsetsPendingOrAddedIntoTheAddressRegister) {
    struct Row {
        const char* name;
        int32_t reg;
        bool variable;
        int32_t memberOffset;
        std::vector<std::string> trace;
        int32_t offset;
        int32_t bytePosition;
    };
    // Operation 3 in the traces is the code for addition. Once the offset has been added, the
    // pending offset is back to 0, but the byte position still reflects the member: offset 5 gives
    // 1 (5 modulo 4) whether it was added into b or left pending on diob.
    const std::vector<Row> rows = {
        {"chan, offset 0", reg::CHAN, false, 0, {"call MoveRegister chan chan op 3 0"}, 0, 0},
        {"own register, offset 0", reg::B, false, 0, {}, 0, 0},
        {"own register, offset 5", reg::B, false, 5, {"call MoveRegister b b op 3 5"}, 0, 1},
        {"register variable, offset 5", reg::DIOB, true, 5, {}, 5, 1},
    };
    SymbolType structure(KIND_STRUCT);
    structure.m_size = 8;
    SymbolType member(KIND_SINT24);
    member.m_size = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        console.clear();
        SetUp();
        // Stands for the already generated structure operand. The base node below is never
        // generated and only supplies the structure type.
        CodeGenOperand& x = visitor->Push(nullptr);
        x.reg = row.reg;
        x.memoryClass = 5;
        x.inMemory = 1;
        x.isRegisterVariable = row.variable ? 1 : 0;
        x.rawType = RT_STRUCT_UNION;
        // An address register of the operand's own must be marked busy, as it would be after the
        // address was formed; the register variable's is left unclaimed here.
        if (!row.variable)
            registers.Claim(row.reg);
        auto* base = new IntermediateNode(IN_SYMBOL, RT_STRUCT_UNION);
        base->type = &structure;
        auto* dot = new IntermediateNode(IN_MEMBER_REF_DOT, RT_S24);
        dot->type = &member;
        // The member reference carries its byte offset in the node's value.
        dot->value = row.memberOffset;
        dot->AddChild(base);
        // Under an address nothing is read.
        std::unique_ptr<IntermediateNode> address(new IntermediateNode(IN_UNARY_ADDRESS, RT_POINTER));
        address->AddChild(dot);
        visitor->CompleteNode(dot);
        ASSERT_EQ(visitor->operandCount, 1);
        EXPECT_EQ(codegen_test::Trace(Object()), row.trace);
        EXPECT_EQ(visitor->Top().offset, row.offset);
        EXPECT_EQ(visitor->Top().bytePosition, row.bytePosition);
        EXPECT_EQ(visitor->Top().isStructMember, 1);
    }
}

} // namespace
