// Expressions: the trees the operations build for each full expression, the rewrites and folding, the
// messages of refused operands, INVALID results and what consumes them, string literals and the
// derivation limit of a type.
//
// Until statements take their full expressions, a stand-in of the statement step takes each one off
// the stack and prints it with the intermediate-tree dump.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Expression_Trees.h"

using namespace cc;

namespace {

// The dump, its compact form, the statement stand-in and a run's results are the shared ones.
using cc_trees::Compact;
using cc_trees::Dump;
using cc_trees::Expression_Run;
using cc_trees::Statement_Stand_In;

const char* kDeclarations = "int24 x, y; unsigned int24 u; int16 i; unsigned int8 c; fract16 f;\n"
                            "_Bool b, b2; int8 *p8, *q8; int24 *p, *q; int32 a32, b32;\n"
                            "struct S { int24 m; } s; const int24 k = 1;\n";

// declarations, then body inside a function; options adjust the settings first.
Expression_Run CompileBody(const std::string& declarations, const std::string& body,
                           const std::function<void(ParseHelper&)>& options = {}) {
    Expression_Run run;
    // A reference into run, so filling c fills the result that is returned.
    Cc_Compiled& c = run.compiled;
    c.helper = std::make_unique<ParseHelper>();
    std::string* console = &c.console;
    c.helper->SetConsole([console](std::string_view t) { console->append(t); });
    DeclareBuiltinSymbols(*c.helper);
    c.helper->FindOrAddTable("t.c");
    // Run before any text is pushed, so a changed setting already holds for the declarations and
    // not just for the body. Rows without options pass an empty function, which would throw if it
    // were called.
    if (options)
        options(*c.helper);
    c.scanner = std::make_unique<BisonHelper>(*c.helper);
    c.helper->SetPositionSource(c.scanner.get());
    EXPECT_TRUE(c.scanner->PushText(declarations + "void fn(void)\n{\n" + body + "\n}\n", "t.c"));
    // Takes the place of plain Cc_Front_Semantics: it lets the normal step run first and then
    // collects the finished expression. It must live until the parser is done with it.
    Statement_Stand_In semantics;
    Cc_Parser parser(*c.helper, *c.scanner, semantics);
    c.result = parser.Run();
    c.scanner->CloseAll();
    c.helper->SetPositionSource(nullptr);
    c.messages = MessagesOf(c.console);
    run.expressions = semantics.expressions;
    run.dumps = semantics.dumps;
    return run;
}

// Row option for the pointer table. With it, int8 array elements lie 4 bytes apart instead of 1,
// so p8 + i needs a shift by 2 where it otherwise needs no scaling.
void FastAccess(ParseHelper& helper) {
    helper.settings.packArray = CC_FASTACCESS;
}

// Unlike the shared row type of the same name, this one has the options before the tree, so its
// rows cannot be moved to the shared table runner unchanged.
struct Tree_Case {
    const char* body;
    std::function<void(ParseHelper&)> options;
    std::string tree;
    std::vector<std::string> messages;
};

// Compiles each row from scratch, so declarations and errors of one row cannot affect the next.
// The tree text joins the compact dumps of all expressions in the order they were taken, without
// source lines and texts; the message check covers the lines instead.
void RunTable(const std::vector<Tree_Case>& cases) {
    for (const Tree_Case& t : cases) {
        SCOPED_TRACE(t.body);
        const Expression_Run run = CompileBody(kDeclarations, t.body, t.options);
        EXPECT_EQ(run.Trees(), t.tree);
        EXPECT_EQ(Joined(run.compiled.messages), Joined(t.messages)) << run.compiled.console;
    }
}

// Multiplying by 2^N becomes a shift, and by 2^N + 1 a shift with one addition: x * 5 is (x << 2)
// + x. Division and modulus by a power of two are rewritten for the unsigned operand, u / 16 to u
// >> 4 and u % 8 to u & 7. A signed division cannot become a plain shift, because it truncates
// towards zero: -1 / 16 is 0, but -1 >> 4 is -1.
TEST(Cc_Expressions, MultiplicationDivisionAndModulusByConstantsAreRewritten) {
    // In the last row the unsigned operand decides the type, so x is converted to U24 before the
    // multiplication, and the warning tells the user about it.
    RunTable({
        {"x * 8;",
         {},
         "expression_sequence_point [S24]\n"
         " shift-left_op (<<) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 3\n",
         {}},
        // The constant moves to the right.
        {"8 * x;",
         {},
         "expression_sequence_point [S24]\n"
         " shift-left_op (<<) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 3\n",
         {}},
        {"x * 5;",
         {},
         "expression_sequence_point [S24]\n"
         " shift-left_plus_op ((x<<N)+x) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 2\n",
         {}},
        {"x * 3;",
         {},
         "expression_sequence_point [S24]\n"
         " shift-left_plus_op ((x<<N)+x) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 1\n",
         {}},
        // 6 is no power of two, 9 is 2^3 + 1 and 3 is not among the allowed shifts.
        {"x * 6;",
         {},
         "expression_sequence_point [S24]\n"
         " mul_op (*) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 6\n",
         {}},
        {"x * 9;",
         {},
         "expression_sequence_point [S24]\n"
         " mul_op (*) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 9\n",
         {}},
        {"u / 16;",
         {},
         "expression_sequence_point [U24]\n"
         " shift-right_op (>>) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  const [U24] : VAL = 4\n",
         {}},
        // Signed: the division stays.
        {"x / 16;",
         {},
         "expression_sequence_point [S24]\n"
         " div_op (/) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 16\n",
         {}},
        {"u % 8;",
         {},
         "expression_sequence_point [U24]\n"
         " bitwise-and_op (&) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  const [U24] : VAL = 7\n",
         {}},
        {"u * x;",
         {},
         "expression_sequence_point [U24]\n"
         " mul_op (*) [U24]\n"
         "  symbol [U24] : VAL = u\n"
         "  type_conversion [U24]\n"
         "   symbol [S24] : VAL = x\n",
         {"W402@6 due to arithmetic conversions, unsigned multiplication is performed even though one "
          "operand is "
          "signed"}},
    });
}

// Comparisons whose outcome follows from the truth of one operand lose their constant: x == 0
// becomes !x and x != 0 becomes !!x. The single-bit test (x & 4) == 4 can be treated like x & 4 !=
// 0 because the masked value is either 0 or 4; a mask with several bits would not allow that.
TEST(Cc_Expressions, TestsAgainstZeroOneAndSingleBitsAreRewritten) {
    // For a _Bool, which holds 0 or 1, b == 1 is b itself and keeps the type _Bool, while b != 1
    // becomes !b with the type S24 of a logical not.
    RunTable({
        {"x == 0;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  symbol [S24] : VAL = x\n",
         {}},
        {"x != 0;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  unary-logical-not (!) [S24]\n"
         "   symbol [S24] : VAL = x\n",
         {}},
        {"(x & 4) == 4;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  unary-logical-not (!) [S24]\n"
         "   bitwise-and_op (&) [S24]\n"
         "    symbol [S24] : VAL = x\n"
         "    const [S24] : VAL = 4\n",
         {}},
        {"b == 1;", {}, "expression_sequence_point [_Bool]\n symbol [_Bool] : VAL = b\n", {}},
        {"b != 1;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  symbol [_Bool] : VAL = b\n",
         {}},
        // Neither zero nor one: an ordinary test.
        {"x == 2;",
         {},
         "expression_sequence_point [S24]\n"
         " equals_test (==) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 2\n",
         {}},
    });
}

// A literal gets the narrowest type whose bit width holds it, so 200 is S8 and 40000 is S16. The
// minus is applied after typing, which is why -129 is still S8. Values are kept in 32 bits:
// 0x10000 * 0x10000 is 2^32 and leaves 0, and 0x7fffffff + 1 wraps to -2147483648.
TEST(Cc_Expressions, ConstantsAreTypedByValueAndFoldInWrapping32BitArithmetic) {
    // Division and modulus by a constant zero fold to 0 without a message. Shift counts are taken
    // modulo 32, so 1 << 33 is 1 << 1 = 2. With 1 || x and 0 && x the constant decides, and no
    // node for x remains in the tree.
    RunTable({
        {"3 + 4;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 7\n", {}},
        {"200;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 200\n", {}},
        {"40000;", {}, "expression_sequence_point [S16]\n const [S16] : VAL = 40000\n", {}},
        {"16777216;", {}, "expression_sequence_point [S32]\n const [S32] : VAL = 16777216\n", {}},
        {"-129;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = -129\n", {}},
        {"7 / 0;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 0\n", {}},
        {"7 % 0;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 0\n", {}},
        // A value that outgrew its narrow operands takes its literal's type, so it keeps its value when
        // balanced against a wider operand.
        {"200 * 200;", {}, "expression_sequence_point [S16]\n const [S16] : VAL = 40000\n", {}},
        {"(200 * 200) == 40000;", {}, "expression_sequence_point [S16]\n const [S16] : VAL = 1\n", {}},
        {"(200 * 200) > 39999;", {}, "expression_sequence_point [S16]\n const [S16] : VAL = 1\n", {}},
        {"(65535 + 1) == 65536;", {}, "expression_sequence_point [S24]\n const [S24] : VAL = 1\n", {}},
        {"(100 + 100) == 200;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 1\n", {}},
        {"1 << 33;", {}, "expression_sequence_point [S24]\n const [S24] : VAL = 2\n", {}},
        {"-7 / 2;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = -3\n", {}},
        {"-7 % 2;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = -1\n", {}},
        {"-16 >> 2;", {}, "expression_sequence_point [S24]\n const [S24] : VAL = -4\n", {}},
        {"0x80000000 / -1;", {}, "expression_sequence_point [S32]\n const [S32] : VAL = -2147483648\n", {}},
        {"0x80000000 % -1;", {}, "expression_sequence_point [S32]\n const [S32] : VAL = 0\n", {}},
        {"0x7fffffff + 1;", {}, "expression_sequence_point [S32]\n const [S32] : VAL = -2147483648\n", {}},
        {"0x10000 * 0x10000;", {}, "expression_sequence_point [S24]\n const [S24] : VAL = 0\n", {}},
        {"-0x80000000;", {}, "expression_sequence_point [S32]\n const [S32] : VAL = -2147483648\n", {}},
        {"~0;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = -1\n", {}},
        {"!5;", {}, "expression_sequence_point [S24]\n const [S24] : VAL = 0\n", {}},
        {"3 < 4 && 2 >= 5;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 0\n", {}},
        {"1 || x;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 1\n", {}},
        {"0 && x;", {}, "expression_sequence_point [S8]\n const [S8] : VAL = 0\n", {}},
        // A non-zero floating constant does not decide; the other operand gets a sequence point.
        {"2.5 && x;",
         {},
         "expression_sequence_point [S24]\n"
         " logical_and_op (&&) [S24]\n"
         "  const [F64] : VAL = 2.500000 (real)\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n",
         {}},
        // The constant adapts to the 24-bit operand.
        {"x + 100000;",
         {},
         "expression_sequence_point [S24]\n"
         " add_op (+) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  const [S24] : VAL = 100000\n",
         {}},
    });
}

// An index is widened to S24 and then multiplied by the stride, here as a shift: int24 elements
// are 4 bytes apart, so i is shifted left by 2 and the constant 3 folds to 12. A difference of
// pointers goes the other way: the bytes are subtracted first and the result is shifted right by
// 2.
TEST(Cc_Expressions, PointerArithmeticScalesByTheStrideOfEitherPacking) {
    // With stride 1 the scaling step is left out altogether. The p8 rows therefore appear twice
    // with the same body, and just the packing option makes the difference between their trees.
    RunTable({
        {"p - q;",
         {},
         "expression_sequence_point [S24]\n"
         " shift-right_op (>>) [S24]\n"
         "  sub_op (-) [S24]\n"
         "   symbol [pointer] : VAL = p\n"
         "   symbol [pointer] : VAL = q\n"
         "  const [S24] : VAL = 2\n",
         {}},
        {"p + i;",
         {},
         "expression_sequence_point [pointer]\n"
         " add_op (+) [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  shift-left_op (<<) [S24]\n"
         "   type_conversion [S24]\n"
         "    symbol [S16] : VAL = i\n"
         "   const [S24] : VAL = 2\n",
         {}},
        {"p + 3;",
         {},
         "expression_sequence_point [pointer]\n"
         " add_op (+) [pointer]\n"
         "  symbol [pointer] : VAL = p\n"
         "  const [S24] : VAL = 12\n",
         {}},
        // Int8 elements: stride 1 packed tightly, 4 with FASTACCESS arrays.
        {"p8 + i;",
         {},
         "expression_sequence_point [pointer]\n"
         " add_op (+) [pointer]\n"
         "  symbol [pointer] : VAL = p8\n"
         "  type_conversion [S24]\n"
         "   symbol [S16] : VAL = i\n",
         {}},
        {"p8 + i;",
         FastAccess,
         "expression_sequence_point [pointer]\n"
         " add_op (+) [pointer]\n"
         "  symbol [pointer] : VAL = p8\n"
         "  shift-left_op (<<) [S24]\n"
         "   type_conversion [S24]\n"
         "    symbol [S16] : VAL = i\n"
         "   const [S24] : VAL = 2\n",
         {}},
        {"p8 - q8;",
         {},
         "expression_sequence_point [S24]\n"
         " sub_op (-) [S24]\n"
         "  symbol [pointer] : VAL = p8\n"
         "  symbol [pointer] : VAL = q8\n",
         {}},
        {"p8 - q8;",
         FastAccess,
         "expression_sequence_point [S24]\n"
         " shift-right_op (>>) [S24]\n"
         "  sub_op (-) [S24]\n"
         "   symbol [pointer] : VAL = p8\n"
         "   symbol [pointer] : VAL = q8\n"
         "  const [S24] : VAL = 2\n",
         {}},
        {"p == 0;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  symbol [pointer] : VAL = p\n",
         {}},
    });
}

// Accepted operations come wrapped in a sequence point. Refused ones give a bare INVALID node and
// exactly one message. Unary plus leaves no node of its own, and ~c widens the 8-bit operand to
// S24 before it is complemented, so the upper bits of the result are set.
TEST(Cc_Expressions, UnaryOperations) {
    // Which address message appears depends on the operand: a register variable, a constant and a
    // computed value each have a text of their own under E427. For ++ the const qualifier, the
    // missing lvalue and the unsuitable type have separate codes.
    RunTable({
        {"~c;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-bitwise-complement (~) [S24]\n"
         "  type_conversion [S24]\n"
         "   symbol [U8] : VAL = c\n",
         {}},
        {"!x;",
         {},
         "expression_sequence_point [S24]\n unary-logical-not (!) [S24]\n  symbol [S24] : VAL = x\n",
         {}},
        {"-x;",
         {},
         "expression_sequence_point [S24]\n unary-minus (-) [S24]\n  symbol [S24] : VAL = x\n",
         {}},
        {"+x;", {}, "expression_sequence_point [S24]\n symbol [S24] : VAL = x\n", {}},
        {"x++;",
         {},
         "expression_sequence_point [S24]\n post-increment (++) [S24]\n  symbol [S24] : VAL = x\n",
         {}},
        {"*p;",
         {},
         "expression_sequence_point [S24]\n unary-indirection (*) [S24]\n  symbol [pointer] : VAL = p\n",
         {}},
        {"&x;",
         {},
         "expression_sequence_point [pointer]\n unary-address (&) [pointer]\n  symbol [S24] : VAL = x\n",
         {}},
        {"register int24 r; &r;",
         {},
         "INVALID [_Bool]\n",
         {"E427@6 address operator cannot be applied to a variable assigned the 'register' storage class"}},
        {"&5;", {}, "INVALID [_Bool]\n", {"E427@6 address operator cannot be applied to a constant"}},
        {"&-x;", {}, "INVALID [_Bool]\n", {"E427@6 address operator can only be applied to an lvalue"}},
        {"++k;",
         {},
         "INVALID [_Bool]\n",
         {"E407@6 ++/-- operator cannot be applied to type with const qualifier"}},
        {"++5;", {}, "INVALID [_Bool]\n", {"E410@6 ++/-- must be done on an lvalue"}},
        {"++s;", {}, "INVALID [_Bool]\n", {"E411@6 ++/-- operator cannot be applied to this type"}},
        {"*x;",
         {},
         "INVALID [_Bool]\n",
         {"E422@6 indirection operator must be applied to pointer/array type"}},
        {"-s;", {}, "INVALID [_Bool]\n", {"E421@6 can't apply unary minus to this type of expression"}},
        {"+s;", {}, "INVALID [_Bool]\n", {"E424@6 can't apply unary plus to this type of expression"}},
        {"!s;", {}, "INVALID [_Bool]\n", {"E423@6 can't apply logical not to this type of expression"}},
        {"~2.5;",
         {},
         "INVALID [_Bool]\n",
         {"E426@6 the complement operator ~ can only be applied to integer types; operand is of type "
          "'UNKNOWN'"}},
        {"-a32;", {}, "INVALID [_Bool]\n", {"E406@6 unary operations on 32-bit int type is not supported"}},
        {"-f;", {}, "INVALID [_Bool]\n", {"E1@6 unary operations on _Fract types not supported yet"}},
    });
}

// Each row ends in a single INVALID node and one message. The 1 in s + 1 is named 'signed char'
// because literals are typed by their value, so the texts change if the typing of constants
// changes. Subtracting pointers needs matching element types: int24 * and int8 * have no common
// stride to divide by.
TEST(Cc_Expressions, RefusedBinaryOperands) {
    RunTable({
        {"a32 + b32;", {}, "INVALID [_Bool]\n", {"E406@6 binary operation on 32-bit types is not supported"}},
        {"s + 1;",
         {},
         "INVALID [_Bool]\n",
         {"E430@6 can't perform + on these type of operands - 'struct S' and 'signed char'"}},
        {"x % 2.5;",
         {},
         "INVALID [_Bool]\n",
         {"E431@6 operands for operation '%' must be of integer type, they are 'signed int24' and "
          "'UNKNOWN'"}},
        {"p - p8;",
         {},
         "INVALID [_Bool]\n",
         {"E450@6 pointer type mismatch, 'int24 *' and 'int8 *' not compatible"}},
        {"f / f;", {}, "INVALID [_Bool]\n", {"E1@6 division/modulus of _Fract types not supported yet"}},
        {"s && x;", {}, "INVALID [_Bool]\n", {"E430@6 can't perform && on the specified type of operands"}},
    });
}

// Registers the wrapper function of CompileBody as an eTPU function. The name must stay equal to
// the "fn" in the source built there, or the rows using this option would compile an ordinary
// function.
void EtpuFunction(ParseHelper& helper) {
    helper.declaring.etpuFunctionNames.insert("fn");
}

// An eTPU function without entry conditions leaves every entry of its table undefined.
std::vector<std::string> UndefinedEntries(int line) {
    std::vector<std::string> messages;
    for (int i = 0; i < 32; ++i)
        messages.push_back("E942@" + std::to_string(line) + " Entry vector " + std::to_string(i) + " not defined");
    return messages;
}

// The sequence points around the operands of && and || depend on where the expression stands. In
// an ordinary function and in an inner block each non-constant operand gets one; directly in the
// outermost block of an eTPU function none is added, and the same text is also reported with E950.
TEST(Cc_Expressions, LogicalOperationsIdentifiersAndBoolResults) {
    // An ordinary enumerator folds like any constant, so RED * 2 + 1 with RED = 5 is 11. A
    // state-switch enumerator stays a symbolic U8 constant that carries its name, TWO, and no
    // number appears in the tree.
    RunTable({
        // Operands that are no constants get sequence points of their own.
        {"x && y;",
         {},
         "expression_sequence_point [S24]\n"
         " logical_and_op (&&) [S24]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = y\n",
         {}},
        // A constant that does not decide stays as it is.
        {"0 || x;",
         {},
         "expression_sequence_point [S24]\n"
         " logical_or_op (||) [S24]\n"
         "  const [S8] : VAL = 0\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n",
         {}},
        // The outermost block of an eTPU function holds entry conditions: kept whole. As a statement
        // of its own there it is refused.
        {"x && y;",
         EtpuFunction,
         "expression_sequence_point [S24]\n"
         " logical_and_op (&&) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  symbol [S24] : VAL = y\n",
         {"E950@6 only the entry condition if/else blocks allowed in this scope"}},
        {"{ x && y; }",
         EtpuFunction,
         "expression_sequence_point [S24]\n"
         " logical_and_op (&&) [S24]\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "  expression_sequence_point [S24]\n"
         "   symbol [S24] : VAL = y\n",
         UndefinedEntries(7)},
        // Two _Bool operands balance to U24; the result becomes _Bool again, a comparison's does not.
        {"b & b2;",
         {},
         "expression_sequence_point [_Bool]\n"
         " type_conversion [_Bool]\n"
         "  bitwise-and_op (&) [U24]\n"
         "   type_conversion [U24]\n"
         "    symbol [_Bool] : VAL = b\n"
         "   type_conversion [U24]\n"
         "    symbol [_Bool] : VAL = b2\n",
         {}},
        {"b < b2;",
         {},
         "expression_sequence_point [S24]\n"
         " less-than_test (<) [S24]\n"
         "  type_conversion [U24]\n"
         "   symbol [_Bool] : VAL = b\n"
         "  type_conversion [U24]\n"
         "   symbol [_Bool] : VAL = b2\n",
         {}},
        {"enum { RED = 5 }; RED * 2 + 1;",
         {},
         "expression_sequence_point [S8]\n const [S8] : VAL = 11\n",
         {}},
        {"_eTPU_state_switch_enum St { ONE, TWO }; TWO;",
         {},
         "expression_sequence_point [U8]\n symbol_type_link_const [U8] : VAL = TWO\n",
         {}},
        {"_Bool *bp; *bp;",
         {},
         "expression_sequence_point [_Bool]\n"
         " unary-indirection (*) [_Bool]\n"
         "  symbol [pointer] : VAL = bp\n",
         {"W970@6 _Bool data processed through a _Bool pointer assumes that the _Bool data is packed in bit "
          "0 and "
          "the remaining bits of the 8-bit unit are unused"}},
        {"p < q;",
         {},
         "expression_sequence_point [S24]\n"
         " less-than_test (<) [S24]\n"
         "  symbol [pointer] : VAL = p\n"
         "  symbol [pointer] : VAL = q\n",
         {}},
        {"p != 0;",
         {},
         "expression_sequence_point [S24]\n"
         " unary-logical-not (!) [S24]\n"
         "  unary-logical-not (!) [S24]\n"
         "   symbol [pointer] : VAL = p\n",
         {}},
    });
}

// Mixing fract and integer operands in a multiplication is not reported on the spot. The report
// waits for a later mixing operation, yet names the line of the multiplication, so the position
// has to be remembered along with the finding.
TEST(Cc_Expressions, AFractIntegerMultiplyIsReportedByTheNextMixingOperationAtItsLine) {
    const Expression_Run run = CompileBody(kDeclarations, "f * i;\nx + 1;\n\nf + i;\nf + i;");
    // Once, at the multiplication's line (4), by the operation on line 7.
    EXPECT_EQ(
        Joined(run.compiled.messages),
        Joined(
            {"E442@6 A _Fract-integer multiply has been detected that may be invalid; if this is not an "
             "error than an explicit cast must be used.  One of the muliX() library functions may need to be "
             "used to make the expression (multiplication) compliant and to achieve the desired result."}))
        << run.compiled.console;
    // Four statements give four expressions; the empty line adds none. The first still has its
    // multiplication, so the report does not turn the node INVALID.
    ASSERT_EQ(run.expressions.size(), 4u);
    EXPECT_EQ(run.expressions[0]->FirstChild()->kind, IN_MUL_OP);
}

// Checks what the compact dumps leave out: the source line, the source text and the file on each
// node, and the lvalue mark that the address and increment operators depend on.
TEST(Cc_Expressions, OperationNodesAreStampedAndMarked) {
    const Expression_Run run = CompileBody(kDeclarations, "  p + i;\n*p;\nx * 8;");
    ASSERT_EQ(run.expressions.size(), 3u);
    const IntermediateNode* add = run.expressions[0]->FirstChild();
    ASSERT_EQ(add->kind, IN_ADD_OP);
    EXPECT_EQ(add->line, 6);
    EXPECT_STREQ(add->SourceText(), "  p + i;");
    ASSERT_NE(add->sourceFile, nullptr);
    EXPECT_EQ(add->sourceFile->name, "t.c");
    // The sequence point put around the expression carries the stamp as well, not just the
    // operation inside it.
    EXPECT_STREQ(run.expressions[0]->SourceText(), "  p + i;");
    const IntermediateNode* pointer = add->FirstChild();
    EXPECT_EQ(pointer->kind, IN_SYMBOL);
    // A variable can be assigned to and the sum built from it cannot, although both have pointer
    // type.
    EXPECT_EQ(pointer->isLvalue, 1);
    EXPECT_EQ(add->isLvalue, 0);
    // The scale's shift count carries no stamp.
    const IntermediateNode* count = pointer->Next()->FirstChild()->Next();
    ASSERT_EQ(count->kind, IN_CONST);
    EXPECT_EQ(count->line, 0);
    EXPECT_EQ(count->SourceText(), nullptr);
    const IntermediateNode* star = run.expressions[1]->FirstChild();
    EXPECT_EQ(star->kind, IN_UNARY_INDIRECTION);
    // Dereferencing gives an lvalue again, whatever its operand was, so *p can stand on the left
    // of an assignment.
    EXPECT_EQ(star->isLvalue, 1);
    EXPECT_EQ(star->line, 7);
    // The rewritten x * 8 keeps the line of its statement although the multiplication itself is
    // gone from the tree.
    EXPECT_EQ(run.expressions[2]->line, 8);
}

// A failing operation leaves an INVALID node, so the enclosing construct takes its own operands and
// nothing more is reported.
TEST(Cc_Expressions, AFailureLeavesAnInvalidNodeThatSilencesItsConsumers) {
    // In the second row two names are undeclared and each use is reported once, while the four
    // operators around them stay silent. The trees follow the order of taking, not of the source:
    // in the if row the branch's INVALID comes before the condition.
    RunTable({
        {"y + u2;", {}, "INVALID [_Bool]\n", {"E401@6 undeclared variable 'u2' being used"}},
        {"-(y + u2) * 3 + ~(x + u2);",
         {},
         "INVALID [_Bool]\n",
         {"E401@6 undeclared variable 'u2' being used", "E401@6 undeclared variable 'u2' being used"}},
        // The assignment is not built yet; its result is INVALID too, and the condition stays the if's own.
        {"if (x) y = y + u2;",
         {},
         "INVALID [_Bool]\n"
         "expression_sequence_point [S24]\n"
         " symbol [S24] : VAL = x\n",
         {"E401@6 undeclared variable 'u2' being used"}},
    });
    // File-level places that need a constant or a value: an array size, an enumerator and an
    // initializer. Each must report the cause alone. For the enumerator this means no extra
    // complaint that the value is no integer constant.
    const struct {
        const char* source;
        std::vector<std::string> messages;
    } consumers[] = {
        {"int a[u2];", {"E401@1 undeclared variable 'u2' being used"}},
        {"struct S { int m; } s; int a[s + 1];",
         {"E430@1 can't perform + on these type of operands - 'struct S' and 'signed char'"}},
        {"enum E { A = u2, B };", {"E401@1 undeclared variable 'u2' being used"}},
        {"int g = u2;", {"E401@1 undeclared variable 'u2' being used"}},
    };
    for (const auto& c : consumers) {
        SCOPED_TRACE(c.source);
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        // No initializer may be left waiting, which matters for "int g = u2;", where the failed
        // expression would otherwise be applied to g later.
        EXPECT_TRUE(run.helper->declarations.initializerRequests.empty());
    }
}

// Takes the length from the node and not from a terminating zero, because a literal such as "a\0b"
// has a zero byte in the middle and would be cut to one character.
std::string Bytes(const IntermediateNode* node) {
    return std::string(node->LabelText(), static_cast<size_t>(node->StringLength()));
}

// Decoding each piece before joining keeps an escape from reaching into the next piece: "\x4" "1"
// is the two bytes 0x04 and '1', whereas joining first would read \x41, a single 'A'. An octal
// escape ends after three digits, so \0123 is a newline followed by '3'.
TEST(Cc_Expressions, StringLiteralsAreDecodedBeforeTheirPiecesAreJoined) {
    // Expected strings with a zero byte need the explicit length, or std::string would stop at the
    // zero. Values that are too large are reported and cut to their low 8 bits: 0777 is 511 and
    // leaves 0xff. An unknown escape such as \q is reported and leaves the letter.
    const struct {
        const char* body;
        std::string bytes;
        std::vector<std::string> messages;
    } cases[] = {
        {R"("a\n";)", std::string("a\n"), {}},
        {R"("\x4" "1";)",
         std::string("\x04"
                     "1",
                     2),
         {}},
        {R"("a\0b";)", std::string("a\0b", 3), {}},
        {R"("\101\0123" "\t";)", std::string("A\n3\t", 4), {}},
        {R"("\x1ff";)", std::string("\xff", 1), {"E201@6 hex escape value 0x1ff out of range"}},
        {R"("a\q" "\777";)",
         std::string("aq\xff", 3),
         {"E201@6 invalid simple escape '\\q' encountered", "E201@6 octal escape value 0777 out of range"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Expression_Run run = CompileBody(kDeclarations, c.body);
        EXPECT_EQ(Joined(run.compiled.messages), Joined(c.messages)) << run.compiled.console;
        ASSERT_EQ(run.expressions.size(), 1u);
        // The literal hangs below the sequence point that wraps each full expression.
        const IntermediateNode* constant = run.expressions[0]->FirstChild();
        ASSERT_EQ(constant->kind, IN_CONST);
        EXPECT_EQ(constant->rawType, RT_CONST_CHAR_PTR);
        EXPECT_EQ(Bytes(constant), c.bytes);
        // A copy keeps every byte.
        const IntermediateNode copy(*constant);
        EXPECT_EQ(Bytes(&copy), c.bytes);
    }
}

// The limit counts pointers, arrays and functions together. One star and thirteen dimensions make
// fourteen levels and are accepted; one star and fourteen dimensions make fifteen and are refused,
// just like fifteen stars.
TEST(Cc_Expressions, ATypeWithMoreDerivationsThanTheTypeWordHoldsIsRefused) {
    // Yields n times "[1]", so dims(2) is "[1][1]".
    auto dims = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "[1]";
        return out;
    };
    // Fourteen levels: pointers alone, and a pointer under thirteen array levels.
    const Cc_Compiled fine = CompileText("int " + std::string(14, '*') + "p14;\nint *a14" + dims(13) + ";\n");
    EXPECT_TRUE(fine.messages.empty()) << fine.console;
    EXPECT_NE(fine.Global("p14"), nullptr);
    EXPECT_NE(fine.Global("a14"), nullptr);
    const Cc_Compiled refused =
        CompileText("int x;\nint " + std::string(15, '*') + "p15;\nint *a15" + dims(14) + ";\nint y;\n");
    const std::string text =
        "type has more than 14 pointer, array and function levels; the type word holds no more";
    // One report per declarator at its own line, so the first refusal does not hide the second.
    EXPECT_EQ(Joined(refused.messages), Joined({"E1@2 " + text, "E1@3 " + text})) << refused.console;
    // A refused declarator declares nothing, not even a symbol with a shortened type.
    EXPECT_EQ(refused.Global("p15"), nullptr);
    EXPECT_EQ(refused.Global("a15"), nullptr);
    // The declaration after the refused ones still goes through, so the parser has recovered.
    EXPECT_NE(refused.Global("y"), nullptr);
}

// FoldConstants writes the result into its left operand and returns whether it knows the
// operation. Testing it directly allows operands that are awkward to write in source text, such as
// INT32_MIN or a negative shift count.
TEST(Cc_Expressions, FoldingTable) {
    IntermediateNode l(IN_CONST, RT_S32);
    IntermediateNode r(IN_CONST, RT_S32);
    // Results are the low 32 bits: 0x10001 * 0x10001 is 0x100020001 and leaves 0x20001. The count
    // -1 acts as 31, so 3 << -1 keeps just the top bit, and -8 >> 33 is -8 >> 1 = -4 with the sign
    // preserved. INT32_MIN / -1 needs a rule of its own, since the true quotient does not fit and
    // the plain C++ division is undefined.
    const struct {
        int32_t op;
        int32_t left;
        int32_t right;
        int32_t result;
    } cases[] = {
        {IN_ADD_OP, INT32_MAX, 1, INT32_MIN},
        {IN_SUB_OP, INT32_MIN, 1, INT32_MAX},
        {IN_MUL_OP, INT32_MIN, -1, INT32_MIN},
        {IN_MUL_OP, 0x10001, 0x10001, 0x20001},
        {IN_DIV_OP, INT32_MIN, -1, INT32_MIN},
        {IN_DIV_OP, 7, 0, 0},
        {IN_DIV_OP, -7, 2, -3},
        {IN_MOD_OP, INT32_MIN, -1, 0},
        {IN_MOD_OP, 7, 0, 0},
        {IN_MOD_OP, -7, 3, -1},
        {IN_SHIFT_LEFT_OP, 1, 33, 2},
        {IN_SHIFT_LEFT_OP, 1, 31, INT32_MIN},
        {IN_SHIFT_LEFT_OP, 3, -1, INT32_MIN},
        {IN_SHIFT_RIGHT_OP, INT32_MIN, 31, -1},
        {IN_SHIFT_RIGHT_OP, -8, 33, -4},
        {IN_BITWISE_XOR_OP, 0x0F0F, 0x00FF, 0x0FF0},
        {IN_LESS_THAN_TEST, -1, 0, 1},
        {IN_GREATER_THAN_EQUALS_TEST, INT32_MIN, INT32_MAX, 0},
        {IN_LOGICAL_OR, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.left) + " " + std::to_string(c.right));
        // Both operands are set again for each row because the previous fold has overwritten the
        // left one.
        l.value = c.left;
        r.value = c.right;
        ASSERT_TRUE(FoldConstants(c.op, &l, &r));
        EXPECT_EQ(l.value, c.result);
    }
    // An operation that cannot be folded is answered with false, so callers have to check the
    // result before they use the left operand as a constant.
    EXPECT_FALSE(FoldConstants(IN_ASSIGNMENT, &l, &r));
    // Floating remainders: truncated inside the 32-bit range, 0 outside it.
    IntermediateNode fl(IN_CONST, RT_F64);
    // Both operands are truncated to integers before the remainder is taken: 7.9 % 2.5 is 7 % 2 =
    // 1, not 0.4. A divisor of 0.5 truncates to 0 and falls under the zero-divisor rule, which
    // gives 0.
    IntermediateNode fr(IN_CONST, RT_F64);
    // The braced list needs one element type for all its tuples, so each row must be written as
    // double, double, int; a plain 2 in place of 2.0 would not compile.
    for (const auto& [a, b, result] :
         {std::tuple{7.9, 2.5, 1}, std::tuple{-7.5, 2.0, -1}, std::tuple{1e300, 3.0, 0},
          std::tuple{5.0, -1e20, 0}, std::tuple{5.0, 0.5, 0}}) {
        fl.realValue = a;
        fr.realValue = b;
        ASSERT_TRUE(FoldConstants(IN_MOD_OP, &fl, &fr));
        EXPECT_EQ(fl.value, result) << a << " % " << b;
        // The result is stored in the integer field and in the floating field, and both must
        // agree, whichever of them is read next.
        EXPECT_EQ(fl.realValue, result) << a << " % " << b;
    }
}

} // namespace
