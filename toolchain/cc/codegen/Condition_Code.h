#pragma once
// Conditions: a C condition stays a branch condition with a sense as long as nothing needs its value.
// Here are the test of a value against zero, the branch on an operand of either form, the turn of a
// condition into 0 or 1, the flag-validity record, and the code of the comparisons, the logical not,
// and, or and the conditional expression.

#include <cstdint>

#include "toolchain/cc/codegen/CodeGenOperand.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;

namespace codegen {

class Node_Code;

// The condition kinds of a condition operand; 4 to 7 branch with their polarity inverted.
namespace condition {
inline constexpr int32_t ZERO = 1;
inline constexpr int32_t NEGATIVE = 2;
inline constexpr int32_t CARRY = 3;
inline constexpr int32_t LESS_THAN = 4;
inline constexpr int32_t LESS_THAN_INVERTED = 5;
inline constexpr int32_t LOWER_OR_EQUAL = 6;
inline constexpr int32_t LOWER_OR_EQUAL_INVERTED = 7;
inline constexpr int32_t BRANCH = 8;
// With sense 0 always true, with sense 1 always false.
inline constexpr int32_t CONSTANT = 22;
} // namespace condition

// The flag-validity record: all four entries cleared or set.
void InvalidateFlags(IntermediateNodeCodeGenAction& g);
void ValidateFlags(IntermediateNodeCodeGenAction& g);

// Makes the flags describe the operand's value (a testable channel field becomes its condition and
// nothing is written). False after its message.
bool TestAgainstZero(IntermediateNodeCodeGenAction& g, CodeGenOperand& operand, IntermediateNode* node);

// The branch to the label, taken when the operand is true (whenTrue) or false.
void BranchOnCondition(IntermediateNodeCodeGenAction& g, IntermediateNode* node, CodeGenOperand& operand,
                       const char* label, bool whenTrue);

// The operand becomes a register of raw type S24 holding 0 or 1 (a constant is folded to 0 or 1).
// keepCarry refuses the one-instruction carry form.
void ConditionToValue(IntermediateNodeCodeGenAction& g, IntermediateNode* node, CodeGenOperand& operand,
                      bool keepCarry = false);

// The code of kinds 53 to 55 and 59 to 65; null for another kind. Shared by every visitor: it keeps no
// state of its own.
Node_Code* ConditionKindCode(int32_t kind);

} // namespace codegen
