#pragma once
// What code generation asks of a node's kind, of where a node stands, or of a subtree: the queries
// only read the tree, except the register-need numbering, which sets the reverse-order flags.

#include <cstdint>
#include <vector>

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class Symbol;

namespace codegen {

// The arithmetic, shift, comma, increment, decrement, unary and plain assignment kinds; division is not
// among them.
bool IsOperatorKind(int32_t kind);
// The six comparisons.
bool IsTestKind(int32_t kind);

// Over the node and everything below it, unless said otherwise; a null node gives false.
// A call of an ordinary C function: neither an intrinsic nor a thread or fragment.
bool CallsFunction(const IntermediateNode* node);
bool CallsThreadOrFragment(const IntermediateNode* node);
bool CallsThreadOrFragmentWithArguments(const IntermediateNode* node);
bool ContainsCall(const IntermediateNode* node);
// An element read of an _eTPU_constant_table array named directly.
bool ReadsConstantTable(const IntermediateNode* node);
// An increment, a decrement or an assignment of any kind.
bool ContainsAssignment(const IntermediateNode* node);
// Multiply, divide, modulo, their assignments, and the multiply, MAC, divide and fractional multiply
// intrinsics; with thisNodeOnly the node alone is tested.
bool UsesMdu(const IntermediateNode* node, bool thisNodeOnly = false);
// A register variable in erta (ertb) or chan, the intrinsic that fills both, or the channel field that
// writes the register.
bool UsesErtA(const IntermediateNode* node);
bool UsesErtB(const IntermediateNode* node);
bool UsesCoherentAccess(const IntermediateNode* node);
bool HasInlineAssembly(const IntermediateNode* node);
// A dereference, an arrow, or an index that is not a constant into an array named directly.
bool UsesIndirection(const IntermediateNode* node);
// A symbol node, with or without offset, of the symbol.
bool References(const IntermediateNode* node, const Symbol* symbol);

// Where one node stands.
bool IsLvaluePosition(int32_t kind, bool notFirstChild);
bool IsIfCondition(const IntermediateNode* node);
bool IsLogicalOperand(const IntermediateNode* node);
bool IsConditionalCondition(const IntermediateNode* node);
bool IsConditionChild(const IntermediateNode* node);

// The registers the subtree needs; on the way the reverse-order flag is set on every assignment and on
// every node whose first child with the largest need is not its first child.
int32_t ComputeRegisterNeed(IntermediateNode* node);

// The cases of one switch body, nested switches left out: their values and enumerator nodes (or null)
// appended, 223 for a value seen before, 220 for a second default.
void CheckSwitchCases(IntermediateNodeCodeGenAction& g, IntermediateNode* body, std::vector<int32_t>& values,
                      std::vector<IntermediateNode*>& caseNodes, bool& defaultSeen);

} // namespace codegen
