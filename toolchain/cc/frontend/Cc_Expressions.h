#pragma once
// Expressions: identifiers, constants, string literals, unary, binary and logical operations and full
// expressions into intermediate trees on the expression stack, checked against the dialect's rules,
// folded where both operands are constants and rewritten into cheaper forms where one is.
//
// A failing operation leaves an INVALID node where its result would stand, so the enclosing construct
// still takes its own operands; every consumer that meets one builds nothing and reports nothing more.
// Constructs whose own operations are not built yet leave an INVALID node marked as unbuilt: it keeps
// the stack aligned and silences the expression operations, while a consumer that needs a value
// reports as it would for a missing one.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class IntermediateNode;
class ParseHelper;
class ParseNode;
class SymbolType;

namespace cc {

// The 32-bit type word of a debug record has room for this many derivations above its base code.
inline constexpr int32_t MAX_TYPE_DERIVATIONS = 14;

// INVALID nodes: value 0 after a reported failure, 1 where the construct is not built yet.
inline constexpr int32_t INVALID_FAILED = 0;
inline constexpr int32_t INVALID_UNBUILT = 1;

struct Cc_Expression_State {
    // A _Fract operand multiplied by an integer one, reported by the next operation that mixes them.
    bool pendingFractMultiply = false;
    int32_t pendingFractLine = 0;
    // Decoded bytes of string literals joined from pieces, by the parse node that holds them.
    std::unordered_map<const ParseNode*, std::string> joinedStrings;
    // The declarator being converted failed with a message of its own (a failed bound, too many
    // derivations): its declaration reports nothing more.
    bool declaratorReported = false;
};

// The operations the grammar's steps call. Each works on the expression stack and attaches its
// result (and its type) to the parse node.
void BuildIdentifierReference(ParseHelper& helper, ParseNode* node);
void BuildFloatingConstant(ParseHelper& helper, ParseNode* node);
void BuildStringConstant(ParseHelper& helper, ParseNode* node);
// kind: 44 to 53.
void BuildUnaryOperation(ParseHelper& helper, ParseNode* node, int32_t kind);
// kind: the operation's node kind; compound: a compound assignment builds its operation.
void BuildBinaryOperation(ParseHelper& helper, ParseNode* node, int32_t kind, bool compound);
void BuildLogicalAnd(ParseHelper& helper, ParseNode* node);
void BuildLogicalOr(ParseHelper& helper, ParseNode* node);
// Wraps the node's expression into an expression_sequence_point node on the stack.
void CompleteFullExpression(ParseHelper& helper, ParseNode* node);

// Folds two constants of operation op into left, in wrapping 32-bit arithmetic; false for an operation
// that does not fold (left is then unchanged).
bool FoldConstants(int32_t op, IntermediateNode* left, const IntermediateNode* right);

// INVALID nodes.
bool IsInvalidExpression(const IntermediateNode* node);
bool IsFailedExpression(const IntermediateNode* node);
// Pushes an INVALID node (INVALID_FAILED or INVALID_UNBUILT) and attaches it to the parse node.
IntermediateNode* PushInvalid(ParseHelper& helper, ParseNode* node, int32_t reason);
// A construct whose operation is not built yet: its operands' results leave the stack and an unbuilt
// INVALID node takes their place.
void StandInForUnbuilt(ParseHelper& helper, ParseNode* node);

// String literals: the bytes of one quoted literal, escapes decoded as in character constants (201 for
// a value out of range); the joining of a further piece to a string_constant node.
std::string DecodeStringLiteral(ParseHelper& helper, std::string_view quoted);
void JoinStringLiteral(ParseHelper& helper, ParseNode* node, const char* next);

// Pointer, array and function levels above the type's base (a typedef ends the walk).
int32_t DerivationCount(const SymbolType* type);
// false after reporting error 1 for a type with more derivations than the type word holds.
bool CheckDerivationDepth(ParseHelper& helper, const SymbolType* type, int32_t line);

// For the postfix operations: an operation node stamped with the line being read and the parse node's
// position; a constant without stamp (counts and scale factors); the result pushed and attached.
IntermediateNode* NewOperationNode(ParseHelper& helper, const ParseNode* at, int32_t kind, int32_t rawType);
IntermediateNode* NewCountConstant(ParseHelper& helper, int32_t rawType, int32_t value);
void PushExpressionResult(ParseHelper& helper, ParseNode* node, IntermediateNode* result);

// Postfix operations (Cc_Postfix_Expressions.cpp): function calls, member references (. and ->) and
// array references.
void BuildFunctionCall(ParseHelper& helper, ParseNode* node);
void BuildMemberReference(ParseHelper& helper, ParseNode* node);
void BuildArrayReference(ParseHelper& helper, ParseNode* node);

// Assignments, the conditional and comma operators, casts and sizeof (Cc_Assignment_Expressions.cpp).
void BuildAssignment(ParseHelper& helper, ParseNode* node);
void BuildConditional(ParseHelper& helper, ParseNode* node);
void BuildComma(ParseHelper& helper, ParseNode* node);
void BuildCast(ParseHelper& helper, ParseNode* node);
void BuildSizeofExpression(ParseHelper& helper, ParseNode* node);
void BuildSizeofType(ParseHelper& helper, ParseNode* node);

// For the assignments: a type const-qualified itself or through its typedefs; the
// assignment of an initializer (initialization set) may store into a const target and always stores
// with '='.
bool IsConstQualifiedType(const SymbolType* type);
void BuildAssignment(ParseHelper& helper, ParseNode* node, bool initialization);

// Runs the expression steps of the grammar; false for any other step.
bool ExpressionStep(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail);

} // namespace cc
