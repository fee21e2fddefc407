// Assignments, the conditional and comma operators, casts and sizeof: the trees of full expressions
// and the messages of refused ones, in tables; the completed-type stack around type names.

#include <gtest/gtest.h>

#include "toolchain/cc/frontend/tests/Cc_Expression_Trees.h"

using namespace cc_trees;

namespace {

const char* kDeclarations =
    "int24 x, y; unsigned int24 u; int16 i; unsigned int8 c; int8 x8; fract16 f; int32 a32, b32;\n"
    "_Bool flag; char *cp; unsigned char *ucp; int24 *p, *q; const int24 k = 1; int24 arr[3];\n"
    "struct S { int24 m; int8 n, o; } s, t; _eTPU_state_switch_enum St { S_A, S_B } st;\n"
    "_eTPU_state_switch_enum Ot { O_A } ot; int24 (*fp)(int24); int24 g(int24 v); int8 h(int8 v);\n"
    "struct B { int8 f : 3; } bf;";

// Binds the shared declarations to a table, so a case holds just the body, the expected tree, the
// expected messages and, in one cast case, a function that changes the helper's settings.
void RunCases(const std::vector<Tree_Case>& cases) {
    RunTreeTable(kDeclarations, cases);
}

// Storing a logical result in a _Bool gives a conditional whose two arms store 1 and 0, with no
// conversion from S24 to _Bool. The form of the right side decides this, not its being an integer:
// x8 is an ordinary value and keeps a single assignment with a conversion and a warning.
TEST(Cc_Assignment, BoolTargetsOfLogicalValuesBecomeAChoiceOfOneAndZero) {
    // The top of the expected dump, down to the sequence point around the condition. The condition
    // itself follows at three blanks, one for each level above it.
    const std::string choice = "expression_sequence_point [_Bool]\n"
                               " conditional-expression (?:) [_Bool]\n"
                               "  expression_sequence_point [S24]\n";
    // Both arms stand at two blanks, as siblings after the condition: the children of the
    // conditional are the test, the arm for true and the arm for false, in that order.
    const std::string arms = "  assignment [_Bool]\n"
                             "   symbol [_Bool] : VAL = flag\n"
                             "   const [_Bool] : VAL = 1\n"
                             "  assignment [_Bool]\n"
                             "   symbol [_Bool] : VAL = flag\n"
                             "   const [_Bool] : VAL = 0\n";
    // The && puts each operand under a sequence point of its own, because C finishes the left one
    // before it starts the right one. The ! needs none.
    RunCases({
        {"flag = x && y;",
         choice +
             "   logical_and_op (&&) [S24]\n"
             "    expression_sequence_point [S24]\n"
             "     symbol [S24] : VAL = x\n"
             "    expression_sequence_point [S24]\n"
             "     symbol [S24] : VAL = y\n" +
             arms,
         {}},
        {"flag = !x;", choice + "   unary-logical-not (!) [S24]\n    symbol [S24] : VAL = x\n" + arms, {}},
        // x == 0 is rewritten into !x first.
        {"flag = x == 0;",
         choice + "   unary-logical-not (!) [S24]\n    symbol [S24] : VAL = x\n" + arms,
         {}},
        // Not a logical value: a plain assignment converting to _Bool.
        {"flag = x8;",
         "expression_sequence_point [_Bool]\n"
         " assignment [_Bool]\n"
         "  symbol [_Bool] : VAL = flag\n"
         "  type_conversion [_Bool]\n"
         "   symbol [S8] : VAL = x8\n",
         {"W401@7 type mismatch; signed char expression result being converted to _Bool for assignment"}},
    });
}

// The operators are reduced by the value of the constant: 8 is 2^3, so *= 8 becomes a shift by 3;
// 4 is 2^2, so /= 4 becomes a shift right by 2; and %= 16 becomes an and with 16 - 1 = 15. The
// division and the remainder use the unsigned u, where shift and mask give C's result; for a
// negative signed value they would not, since C rounds the quotient toward zero.
TEST(Cc_Assignment, CompoundAssignmentsShareTheBinaryRewritesAndKeepTheWideningLast) {
    // When the operation is wider than its target, a third child without children of its own
    // records the width of the operation; it is not an operand. In i += x the sum is made in S24
    // and stored in S16. In x8 -= 300 the constant does not fit 8 bits, so the work is done in
    // S16. c |= 1 fits as it is and has two children, while c <<= 2 has a U24 count and gets the
    // conversion. For p += 2 the constant is already in bytes: elements lie 4 apart, so 2 * 4 = 8.
    RunCases({
        {"x *= 8;",
         "expression_sequence_point [S24]\n"
         " assign_shift_left (<<=) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 3\n",
         {}},
        {"u /= 4;",
         "expression_sequence_point [U24]\n"
         " assign_shift_right (>>=) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  const [U24] : VAL = 2\n",
         {}},
        {"u %= 16;",
         "expression_sequence_point [U24]\n"
         " assign_bitwise_and (&=) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  const [U24] : VAL = 15\n",
         {}},
        // 5 = 2^2 + 1, but a compound multiplication stays one.
        {"x *= 5;",
         "expression_sequence_point [S24]\n"
         " assign_mul (*=) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 5\n",
         {}},
        // The target widened for the operation: its conversion goes last and childless.
        {"i += x;",
         "expression_sequence_point [S16]\n"
         " assign_add (+=) [S16]\n"
         "  symbol [S16] : VAL = i\n"
         "  symbol [S24] : VAL = x\n"
         "  type_conversion [S24]\n",
         {}},
        {"x8 -= 300;",
         "expression_sequence_point [S8]\n"
         " assign_sub (-=) [S8]\n"
         "  symbol [S8] : VAL = x8\n"
         "  const [S16] : VAL = 300\n"
         "  type_conversion [S16]\n",
         {}},
        {"x ^= y;",
         "expression_sequence_point [S24]\n"
         " assign_bitwise_xor (^=) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  symbol [S24] : VAL = y\n",
         {}},
        {"c |= 1; c <<= 2; u >>= 1;",
         "expression_sequence_point [U8]\n"
         " assign_bitwise_or (|=) [U8]\n"
         "  symbol [U8] : VAL = c\n"
         "  const [U8] : VAL = 1\n"
         "expression_sequence_point [U8]\n"
         " assign_shift_left (<<=) [U8]\n"
         "  symbol [U8] : VAL = c\n"
         "  const [U24] : VAL = 2\n"
         "  type_conversion [U24]\n"
         "expression_sequence_point [U24]\n"
         " assign_shift_right (>>=) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  const [U24] : VAL = 1\n",
         {}},
        // A pointer target is scaled by its element's stride.
        {"p += 2;",
         "expression_sequence_point [pointer]\n"
         " assign_add (+=) [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  const [S24] : VAL = 8\n",
         {}},
        {"a32 += 1;", "INVALID [_Bool]\n", {"E406@7 specified operation on 32-bit types is not supported"}},
        {"x += b32;", "INVALID [_Bool]\n", {"E406@7 specified operation on 32-bit types is not supported"}},
        {"s += 1;", "INVALID [_Bool]\n", {"E431@7 operand types for this operation are not valid"}},
        {"x += p;", "INVALID [_Bool]\n", {"E431@7 operand types for this operation are not valid"}},
        {"i *= f;",
         "INVALID [_Bool]\n",
         {"E442@7 A _Fract-integer multiply has been detected that may be invalid; if this is not an error "
          "than "
          "an explicit cast must be used.  One of the muliX() library functions may need to be used to make "
          "the "
          "expression (multiplication) compliant and to achieve the desired result."}},
        // Refused by the binary operation itself: reported once.
        {"x %= 2.5;",
         "INVALID [_Bool]\n",
         {"E431@7 operands for operation '%' must be of integer type, they are 'signed int24' and "
          "'UNKNOWN'"}},
    });
}

// The pair of types decides. A pointer takes the constant 0 but not 1, and another pointer only
// when both point to the same type: q fits p, cp does not. Array and function names are taken as
// addresses without a conversion node. In x = y = 2 the inner assignment is the value of the outer
// one, as = groups from the right.
TEST(Cc_Assignment, SimpleAssignmentsByTheTypesOfBothSides) {
    RunCases({
        {"x = y = 2;",
         "expression_sequence_point [S24]\n"
         " assignment [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  assignment [S24]\n"
         "   symbol [S24] : VAL = y\n"
         "   const [S24] : VAL = 2\n",
         {}},
        {"p = 0;",
         "expression_sequence_point [pointer]\n"
         " assignment [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  const [S24] : VAL = 0\n",
         {}},
        {"p = q;",
         "expression_sequence_point [pointer]\n"
         " assignment [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  symbol [pointer] : VAL = q\n",
         {}},
        // An array gives its first element's address.
        {"p = arr;",
         "expression_sequence_point [pointer]\n"
         " assignment [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  symbol [array] : VAL = arr\n",
         {}},
        {"s = t;",
         "expression_sequence_point [struct/union]\n"
         " assignment [struct/union]\n"
         "  symbol [struct/union] : VAL = s\n"
         "  symbol [struct/union] : VAL = t\n",
         {}},
        {"fp = g;",
         "expression_sequence_point [pointer]\n"
         " assignment [pointer]\n"
         "  symbol [pointer] : VAL = fp\n"
         "  symbol [function ptr] : VAL = g\n",
         {}},
        {"fp = h;", "INVALID [_Bool]\n", {"E450@7 function type mismatch in assignment"}},
        {"p = 1;", "INVALID [_Bool]\n", {"E450@7 type mismatch in assignment"}},
        {"x = s;", "INVALID [_Bool]\n", {"E450@7 type mismatch in assignment"}},
        {"p = cp;", "INVALID [_Bool]\n", {"E450@7 type mismatch in assignment"}},
        {"k = 5;", "INVALID [_Bool]\n", {"E407@7 cannot assign to type with const qualifier"}},
        {"5 = x;", "INVALID [_Bool]\n", {"E441@7 lefthand side must be an lvalue"}},
        {"arr = p;", "INVALID [_Bool]\n", {"E441@7 lefthand side must be an lvalue"}},
        // An undeclared operand was reported where it failed.
        {"x = nope;", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'nope' being used"}},
        // The pending _Fract-integer multiply is reported at its own line by the assignment that mixes them
        // next, and the assignment goes on.
        {"f * i;\nx = y;\nf = i;",
         "expression_sequence_point [SFRACT16]\n"
         " mul_op (*) [SFRACT16]\n"
         "  type_conversion [S24]\n"
         "   symbol [S16] : VAL = i\n"
         "  type_conversion [SFRACT24]\n"
         "   symbol [SFRACT16] : VAL = f\n"
         "expression_sequence_point [S24]\n"
         " assignment [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  symbol [S24] : VAL = y\n"
         "expression_sequence_point [SFRACT16]\n"
         " assignment [SFRACT16]\n"
         "  symbol [SFRACT16] : VAL = f\n"
         "  type_conversion [SFRACT16]\n"
         "   symbol [S16] : VAL = i\n",
         {"E442@7 A _Fract-integer multiply has been detected that may be invalid; if this is not an error "
          "than "
          "an explicit cast must be used.  One of the muliX() library functions may need to be used to make "
          "the "
          "expression (multiplication) compliant and to achieve the desired result."}},
    });
}

// Each refusal has wording of its own: an enumerator of another state enum, a plain integer, a
// variable of another state enum, and arithmetic. The order of the checks therefore shows in the
// messages, and a change of that order can give a wrong text for an assignment that is still
// refused.
TEST(Cc_Assignment, StateSwitchVariablesTakeOnlyTheirOwnEnumerators) {
    // S_B stays a link to its enumerator in the tree and is dumped by name, where an ordinary
    // constant would show its number.
    RunCases({
        {"st = S_B;",
         "expression_sequence_point [U8]\n"
         " assignment [U8]\n"
         "  symbol [U8] : VAL = st\n"
         "  symbol_type_link_const [U8] : VAL = S_B\n",
         {}},
        {"st = O_A;",
         "INVALID [_Bool]\n",
         {"E450@7 only a valid enumerator may be assigned to a variable of type _eTPU_state_switch_enum"}},
        {"st = 3;",
         "INVALID [_Bool]\n",
         {"E450@7 only an expression of _eTPU_state_switch_enum type may be assigned to a variable of type "
          "_eTPU_state_switch_enum"}},
        {"st = ot;",
         "INVALID [_Bool]\n",
         {"E450@7 assignment of non-matching _eTPU_state_switch_enum found"}},
        {"st += 1;",
         "INVALID [_Bool]\n",
         {"E431@7 variable of type _eTPU_state_switch_enum cannot be assigned via an arithmetic expression, "
          "but "
          "only via a valid state (enumerator)"}},
    });
}

// The literal is replaced by a symbol node for a new global array. The nodes are read directly
// here, since the length, the bytes and the written directive have to be checked along with the
// shape of the tree.
TEST(Cc_Assignment, AStringLiteralThroughACharPointerBecomesAGlobalStringObject) {
    // Plain and unsigned char pointers both accept the literal. Each body is compiled on its own,
    // so the count of strings starts again and both rounds expect the name ending in 0.
    for (const char* body : {"cp = \"abc\";", "ucp = \"abc\";"}) {
        SCOPED_TRACE(body);
        const Expression_Run run = CompileBody(kDeclarations, body);
        EXPECT_TRUE(run.compiled.messages.empty()) << run.compiled.console;
        // An ASSERT ends the test on failure, which keeps the indexing below from reading an
        // element that is not there.
        ASSERT_EQ(run.expressions.size(), 1u);
        const IntermediateNode* assignment = run.expressions[0]->FirstChild();
        ASSERT_EQ(assignment->kind, IN_ASSIGNMENT);
        EXPECT_EQ(assignment->rawType, RT_POINTER);
        // The first child of an assignment is its target and the second its value.
        const IntermediateNode* value = assignment->FirstChild()->Next();
        ASSERT_EQ(value->kind, IN_SYMBOL);
        // The symbol stands in for a literal's address, so it must not count as something that can
        // be assigned to.
        EXPECT_EQ(value->isLvalue, 0);
        ASSERT_NE(value->symbol, nullptr);
        EXPECT_STREQ(value->symbol->m_name, "OV_GLOBAL_STRING_0");
        const SymbolType* array = value->symbol->m_type;
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->m_kind, KIND_ARRAY);
        // Three letters and the terminating zero.
        EXPECT_EQ(array->m_length, 4);
        EXPECT_EQ(value->type, array);
        ASSERT_NE(value->symbol->m_initialValues, nullptr);
        // The last round, b = 3, compares with the literal's own terminating zero, so the stored
        // array must contain it as well.
        for (uint32_t b = 0; b < 4; ++b)
            EXPECT_EQ(value->symbol->m_initialValues->GetValueByte(b, 4), "abc"[b]) << b;
        // Making the symbol is not enough: it must also be in the helper's set of written
        // directives.
        EXPECT_TRUE(run.compiled.helper->DirectivesWritten().count(value->symbol));
    }
    // Not through a pointer to char: no object.
    const Expression_Run refused = CompileBody(kDeclarations, "p = \"abc\";");
    // p points to int24, so the literal gets the ordinary mismatch message.
    EXPECT_EQ(Joined(refused.compiled.messages), "E450@7 type mismatch in assignment\n");
    // The count is still 0, so the types must be compared before a string object is made and
    // numbered.
    EXPECT_EQ(refused.compiled.helper->declaring.storage.stringCounter, 0);
}

// Nodes the compiler makes itself have no source text of their own, so they must take their line,
// file and text from the assignment. The table cases compare only trees and messages and would
// miss a node left without them.
TEST(Cc_Assignment, TheAssignmentsNodesAreStampedAndAttached) {
    // The two leading blanks matter: the text is expected back as the whole source line, blanks
    // included. The second statement stands on a line of its own so that a line number carried
    // over from the first would show.
    const Expression_Run run = CompileBody(kDeclarations, "  flag = !x;\nx = 1;");
    ASSERT_EQ(run.expressions.size(), 2u);
    const IntermediateNode* choice = run.expressions[0]->FirstChild();
    ASSERT_EQ(choice->kind, IN_CONDITIONAL);
    // The arms carry the target's text and the assignment's line.
    for (const IntermediateNode* arm = choice->FirstChild()->Next(); arm; arm = arm->Next()) {
        EXPECT_EQ(arm->line, 7);
        EXPECT_STREQ(arm->SourceText(), "  flag = !x;");
        ASSERT_NE(arm->sourceFile, nullptr);
        EXPECT_EQ(arm->sourceFile->name, "t.c");
        // The second child is the made-up constant 1 or 0, which must carry the assignment's line
        // too.
        EXPECT_EQ(arm->FirstChild()->Next()->line, 7);
    }
    // A second symbol node for the second arm.
    EXPECT_NE(choice->FirstChild()->Next()->FirstChild(), choice->FirstChild()->Next()->Next()->FirstChild());
    const IntermediateNode* plain = run.expressions[1]->FirstChild();
    EXPECT_EQ(plain->line, 8);
    // In C the result of an assignment is a value and not an object, so the node must not be
    // marked as an lvalue although its target is one.
    EXPECT_EQ(plain->isLvalue, 0);
}

// A constant condition leaves only the chosen operand and no conditional node: 1 takes the second
// operand and 0 the third. 0.5 counts as true, so it has to be compared with zero as it is; cut to
// an integer first, it would be 0 and choose the 2. With a condition known only at run time,
// differing integer results are brought to one type: in x ? i : c the U8 is converted to S16.
TEST(Cc_Conditional_Comma, ConstantConditionsChooseAndOperandsBalance) {
    // A pointer goes with a constant 0 on either side, and the 0 stays an S24 constant without a
    // conversion. A struct may be a result when the other one is a struct of the same type, but it
    // cannot be the condition, which must be scalar. An undeclared operand lists just its own
    // error, with no complaint about types after it.
    RunCases({
        {"c ? 1 : 2;",
         "expression_sequence_point [S8]\n"
         " conditional-expression (?:) [S8]\n"
         "  expression_sequence_point [U8]\n"
         "   symbol [U8] : VAL = c\n"
         "  const [S8] : VAL = 1\n"
         "  const [S8] : VAL = 2\n",
         {}},
        {"1 ? x : 2;", "expression_sequence_point [S24]\n symbol [S24] : VAL = x\n", {}},
        {"0 ? x : 2;", "expression_sequence_point [S24]\n const [S24] : VAL = 2\n", {}},
        {"0.5 ? 7 : 2;", "expression_sequence_point [S8]\n const [S8] : VAL = 7\n", {}},
        {"x ? i : c;",
         "expression_sequence_point [S16]\n"
         " conditional-expression (?:) [S16]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  symbol [S16] : VAL = i\n"
         "  type_conversion [S16]\n"
         "   symbol [U8] : VAL = c\n",
         {}},
        {"p ? q : 0;",
         "expression_sequence_point [pointer]\n"
         " conditional-expression (?:) [pointer]\n"
         "  expression_sequence_point [pointer]\n"
         "   symbol [pointer] : VAL = p\n"
         "  symbol [pointer] : VAL = q\n"
         "  const [S24] : VAL = 0\n",
         {}},
        {"x ? 0 : q;",
         "expression_sequence_point [pointer]\n"
         " conditional-expression (?:) [pointer]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 0\n"
         "  symbol [pointer] : VAL = q\n",
         {}},
        {"x ? s : t;",
         "expression_sequence_point [struct/union]\n"
         " conditional-expression (?:) [struct/union]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  symbol [struct/union] : VAL = s\n"
         "  symbol [struct/union] : VAL = t\n",
         {}},
        {"x ? p : q;",
         "INVALID [_Bool]\n",
         {"E485@7 last 2 operands of the conditional expression are not of compatible type"}},
        {"x ? s : 1;",
         "INVALID [_Bool]\n",
         {"E485@7 last 2 operands of the conditional expression are not of compatible type"}},
        {"s ? 1 : 2;",
         "INVALID [_Bool]\n",
         {"E485@7 first operand of conditional expression must be of scalar type"}},
        {"x ? nope : 2;", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'nope' being used"}},
        // The comma's value is its right operand's; the left one is a sequence point of its own.
        {"x, p;",
         "expression_sequence_point [pointer]\n"
         " comm_op (,) [pointer]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  symbol [pointer] : VAL = p\n",
         {}},
        {"nope, x;", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'nope' being used"}},
    });
    // The dump says only [pointer] for the comma, so a second look at the nodes checks which
    // pointer type it is.
    const Expression_Run run = CompileBody(kDeclarations, "x, p;");
    ASSERT_EQ(run.expressions.size(), 1u);
    const IntermediateNode* comma = run.expressions[0]->FirstChild();
    ASSERT_EQ(comma->kind, IN_COMMA_OP);
    // Both must share the same type object, not merely two types of one kind.
    EXPECT_EQ(comma->type, comma->FirstChild()->Next()->type);
    // Two null types would pass the comparison above, so null is ruled out separately.
    EXPECT_NE(comma->type, nullptr);
}

// A constant address is checked against the alignment of the type pointed to. 0x101 leaves
// remainder 1 when divided by 4, which suits int24 but not int16; 0x102 leaves 2, which suits
// int16 but not int24. The struct passes at remainder 0 and fails at 1. These are warnings, so the
// conversion stays in the tree with the address unchanged. 0 passes as the null pointer. -4 is not
// at byte 1 either, yet only the warning about the sign is expected.
TEST(Cc_Cast, CastsConvertAndCheckAddressesAgainstTheirTypesAlignment) {
    const std::string misaligned =
        "W430@7 specified address does not have the proper alignment for specified pointer type";
    // The dump prints addresses in decimal, so 0x102 is expected as 258.
    auto pointerTo = [](int32_t address) {
        return "expression_sequence_point [pointer]\n type_conversion [pointer]\n  const [S24] : VAL = " +
               std::to_string(address) + "\n";
    };
    // Constants are folded by dropping the high bits: 200 - 256 = -56, 40000 - 65536 = -25536, and
    // 16777215 - 2^24 = -1. No conversion node is left for them, nor for a cast to the type the
    // operand already has. (int24)x therefore dumps as the bare symbol, and &(int24)x checks that
    // it has still stopped being an lvalue. Two of the errors, for the constant table and the
    // address space, come with a complete tree, while the state enum's error makes the expression
    // INVALID.
    RunCases({
        // 24-bit data sits at byte 1 of its word, 16-bit at bytes 0 and 2, 8-bit anywhere.
        {"(int24 *)0x102;", pointerTo(0x102), {misaligned}},
        {"(int24 *)0x101;", pointerTo(0x101), {}},
        {"(int24 *)-4;", pointerTo(-4), {"W430@7 address should not be negative"}},
        {"(int16 *)0x102;", pointerTo(0x102), {}},
        {"(int16 *)0x101;", pointerTo(0x101), {misaligned}},
        {"(int8 *)0x103;", pointerTo(0x103), {}},
        {"(struct S *)0x104;", pointerTo(0x104), {}},
        {"(struct S *)0x105;", pointerTo(0x105), {misaligned}},
        {"(void *)0x103;", pointerTo(0x103), {}},
        {"(int24 *)0;", pointerTo(0), {}},
        // Constants wrap to the width of the type.
        {"(signed char)200;", "expression_sequence_point [S8]\n const [S8] : VAL = -56\n", {}},
        {"(unsigned char)-1;", "expression_sequence_point [U8]\n const [U8] : VAL = 255\n", {}},
        {"(short)40000;", "expression_sequence_point [S16]\n const [S16] : VAL = -25536\n", {}},
        {"(unsigned int24)-1;", "expression_sequence_point [U24]\n const [U24] : VAL = 16777215\n", {}},
        {"(int24)16777215;", "expression_sequence_point [S24]\n const [S24] : VAL = -1\n", {}},
        {"(int24)c;",
         "expression_sequence_point [S24]\n type_conversion [S24]\n  symbol [U8] : VAL = c\n",
         {}},
        {"(int24)p;",
         "expression_sequence_point [S24]\n type_conversion [S24]\n  symbol [pointer] : VAL = p\n",
         {}},
        {"(void)x;",
         "expression_sequence_point [void]\n type_conversion [void]\n  symbol [S24] : VAL = x\n",
         {}},
        {"(int24)x;", "expression_sequence_point [S24]\n symbol [S24] : VAL = x\n", {}},
        // The cast's value is no object.
        {"&(int24)x;", "INVALID [_Bool]\n", {"E427@7 address operator can only be applied to an lvalue"}},
        {"(int24)s;", "INVALID [_Bool]\n", {"E415@7 can't apply a cast to a struct/union object"}},
        {"(struct S)x;", "INVALID [_Bool]\n", {"E415@7 can't convert to specified type"}},
        {"(int24[3])x;", "INVALID [_Bool]\n", {"E415@7 can't convert to specified type"}},
        {"(_eTPU_state_switch_enum St)x;",
         "INVALID [_Bool]\n",
         {"E975@7 cannot typecast to _eTPU_state_switch_enum type"}},
        // Reported, and the cast goes on.
        {"(_eTPU_constant_table)x;",
         "expression_sequence_point [S24]\n symbol [S24] : VAL = x\n",
         {"E992@7 cannot typecast to _eTPU_constant_table type"}},
        {"(_ENGINE int24 *)p;",
         "expression_sequence_point [pointer]\n type_conversion [pointer]\n  symbol [pointer] : VAL = p\n",
         {"E310@7 address space qualifier not allowed in a typecast"},
         [](ParseHelper& h) { h.settings.targetCode = 4; }},
        {"(int24)nope;", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'nope' being used"}},
    });
    // The pointer conversion carries the cast's type.
    const Expression_Run run = CompileBody(kDeclarations, "(int16 *)p;");
    // The dump prints [pointer] for p and for the cast alike, so the type pointed to has to be
    // read from the node.
    ASSERT_EQ(run.expressions.size(), 1u);
    const IntermediateNode* conversion = run.expressions[0]->FirstChild();
    ASSERT_NE(conversion->type, nullptr);
    EXPECT_EQ(conversion->type->m_kind, KIND_POINTER);
    // The 16-bit type of the cast, not the 24-bit one p was declared with.
    EXPECT_EQ(conversion->type->m_baseType->m_kind, KIND_SINT16);
}

// The result is a U24 constant counted in bytes. A single int24 takes 3, but array elements lie 4
// apart: int24[4] gives 4 * 4 = 16 and the three elements of arr give 12. In struct S the byte n
// sits before the 24-bit m and o after it, which makes the 5 bytes that are rounded up to 8; a
// struct of one int8 stays at 1.
TEST(Cc_Sizeof, SizesOfTypesAndOfExpressions) {
    // The accepted cases share one tree and differ only in the number.
    auto size = [](int32_t n) {
        return "expression_sequence_point [U24]\n const [U24] : VAL = " + std::to_string(n) + "\n";
    };
    // Expected, for example, for void and for struct U, which is named but has no body.
    const std::string incomplete = "E416@7 invalid sizeof operation (is type complete?)";
    // The operand is not evaluated, so x8++ leaves no increment in the tree. c + 1 stays 8 bits
    // wide and gives 1, while i * 2 is computed in 24 bits and gives 3. A name that is not known
    // as a type is read as an expression, which is why unknown_t is reported as an undeclared
    // variable.
    RunCases({
        {"sizeof(x);", size(3), {}},
        // 5 bytes round up to two words.
        {"sizeof(s);", size(8), {}},
        {"sizeof(struct S);", size(8), {}},
        {"sizeof(struct { int8 a; });", size(1), {}},
        {"sizeof(int24);", size(3), {}},
        {"sizeof(int24[4]);", size(16), {}},
        {"sizeof(arr);", size(12), {}},
        {"sizeof(p);", size(3), {}},
        {"sizeof(*p);", size(3), {}},
        {"sizeof(flag);", size(1), {}},
        {"sizeof(st);", size(1), {}},
        // Without a declared type, by the raw type of the value.
        {"sizeof(c + 1);", size(1), {}},
        {"sizeof(i * 2);", size(3), {}},
        {"sizeof(x8++);", size(1), {}},
        {"sizeof \"ab\";", "INVALID [_Bool]\n", {incomplete}},
        {"sizeof(struct U);", "INVALID [_Bool]\n", {incomplete}},
        {"sizeof(void);", "INVALID [_Bool]\n", {incomplete}},
        {"sizeof(nope);", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'nope' being used"}},
        {"sizeof(unknown_t);", "INVALID [_Bool]\n", {"E401@7 undeclared variable 'unknown_t' being used"}},
    });
}

// A type name of a cast or sizeof takes from the completed-type stack only the body it made itself:
// the enum or struct of the declaration around it keeps its type.
TEST(Cc_Type_Names, TheCompletedTypesOfTheEnclosingDeclarationStay) {
    // Each source puts a cast or sizeof inside an enum body or an array bound. If that inner type
    // name took the enclosing type off the stack, or left its own there, e or q would come out
    // with the wrong type.
    const struct {
        const char* source;
        const char* symbol;
        uint32_t kind;
        // Bytes of the whole object. An enum takes 1 byte while its values are small and 3 once O
        // is 300. (int8)300 wraps to 300 - 256 = 44, so the O after it is 45 and 1 byte is enough.
        // The array elements are 1 byte each, so the size equals the bound: 3 for an int24, 8 for
        // a struct of two of them, and 2.
        int32_t size;
    } cases[] = {
        {"enum { N = sizeof(int24) } e;", "e", KIND_ENUM, 1},
        {"enum { N = sizeof(enum { M = 2 }), O = 300 } e;", "e", KIND_ENUM, 3},
        {"enum { N = (int8)300, O } e;", "e", KIND_ENUM, 1},
        {"enum { N = sizeof(struct T { int24 a; }), O = 300 } e;", "e", KIND_ENUM, 3},
        {"struct R { int8 a; } q[sizeof(int24)];", "q", KIND_ARRAY, 3},
        {"struct { int8 a; } q[sizeof(struct { int24 b; int24 c; })];", "q", KIND_ARRAY, 8},
        {"struct { int8 a; } q[(int8)2];", "q", KIND_ARRAY, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // These are whole sources without the shared declarations, so q can be declared anew.
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_TRUE(run.messages.empty()) << run.console;
        Symbol* symbol = run.Global(c.symbol);
        // A missing symbol ends the whole test, including the cases after this one, because the
        // next lines read through the pointer.
        ASSERT_NE(symbol, nullptr);
        ASSERT_NE(symbol->m_type, nullptr);
        EXPECT_EQ(symbol->m_type->m_kind, c.kind);
        EXPECT_EQ(symbol->m_type->m_size, c.size);
    }
    // The enumerators after a nested body belong to the enclosing one and go on counting there.
    const Cc_Compiled nested = CompileText("enum Outer { N = sizeof(enum Inner { M = 2, L }), O } e;");
    EXPECT_TRUE(nested.messages.empty()) << nested.console;
    const SymbolType* outer = nested.Type("Outer");
    ASSERT_NE(outer, nullptr);
    std::string names;
    // The enumerators hang on their enum as a chain of members, so an M or L that went to the
    // wrong enum would appear in this text.
    for (const SymbolType* e = outer->m_nextMember; e; e = e->m_nextMember)
        names += std::string(e->m_name) + "=" + std::to_string(e->m_literalValue) + " ";
    // The inner enum takes 1 byte, so N is 1, and O goes on from N to 2. Had the count gone on
    // from the inner L, which is 3, O would be 4.
    EXPECT_EQ(names, "N=1 O=2 ");
    ASSERT_NE(nested.Global("e"), nullptr);
    // The variable must have the type object of Outer itself, which also rules out Inner.
    EXPECT_EQ(nested.Global("e")->m_type, outer);
}

// The targets of the postfix operations: members, bit-fields and array elements.
TEST(Cc_Assignment, MembersAndArrayElementsAsTargets) {
    // The 8-bit n fills byte 0, in front of the 24-bit m at offset 1. An index is already in bytes
    // in the tree: element 1 of arr is 1 * 4 = 4. The reductions hold for these targets as well,
    // so arr[1] *= 4 becomes a shift by 2. In s = t, s.m = 1 the comma binds weaker than = and
    // joins two complete assignments, the left one under its own sequence point. The cast of &s.m
    // gets no alignment message, as its operand is not a constant address.
    RunCases({
        {"s.m = x;",
         "expression_sequence_point [S24]\n"
         " assignment [S24]\n"
         "  member_ref_dot_op (.) [S24] : MEMBER = ? at offset 1\n"
         "   symbol [struct/union] : VAL = s\n"
         "  symbol [S24] : VAL = x\n",
         {}},
        {"s.n += 2;",
         "expression_sequence_point [S8]\n"
         " assign_add (+=) [S8]\n"
         "  member_ref_dot_op (.) [S8] : MEMBER = ? at offset 0\n"
         "   symbol [struct/union] : VAL = s\n"
         "  const [S8] : VAL = 2\n",
         {}},
        {"arr[1] = y;",
         "expression_sequence_point [S24]\n"
         " assignment [S24]\n"
         "  array_ref_op ([]) [S24]\n"
         "   symbol [array] : VAL = arr\n"
         "   const [S24] : VAL = 4\n"
         "  symbol [S24] : VAL = y\n",
         {}},
        {"arr[1] *= 4;",
         "expression_sequence_point [S24]\n"
         " assign_shift_left (<<=) [S24]\n"
         "  array_ref_op ([]) [S24]\n"
         "   symbol [array] : VAL = arr\n"
         "   const [S24] : VAL = 4\n"
         "  const [S24] : VAL = 2\n",
         {}},
        {"s = t, s.m = 1;",
         "expression_sequence_point [S24]\n"
         " comm_op (,) [S24]\n"
         "  expression_sequence_point [struct/union]\n"
         "   assignment [struct/union]\n"
         "    symbol [struct/union] : VAL = s\n"
         "    symbol [struct/union] : VAL = t\n"
         "  assignment [S24]\n"
         "   member_ref_dot_op (.) [S24] : MEMBER = ? at offset 1\n"
         "    symbol [struct/union] : VAL = s\n"
         "   const [S24] : VAL = 1\n",
         {}},
        {"sizeof(s.n);", "expression_sequence_point [U24]\n const [U24] : VAL = 1\n", {}},
        {"sizeof(bf.f);", "INVALID [_Bool]\n", {"E416@7 invalid to apply sizeof to a bitfield"}},
        {"(int24 *)&s.m;",
         "expression_sequence_point [pointer]\n"
         " type_conversion [pointer]\n"
         "  unary-address (&) [pointer]\n"
         "   member_ref_dot_op (.) [S24] : MEMBER = ? at offset 1\n"
         "    symbol [struct/union] : VAL = s\n",
         {}},
        // A refused member is reported once; the assignment adds nothing.
        {"s.nope = 1;", "INVALID [_Bool]\n", {"E471@7 a member of name 'nope' not found in struct/union"}},
    });
}

} // namespace
