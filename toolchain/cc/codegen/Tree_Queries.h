#pragma once
// What code generation asks of a node's kind or of a subtree: the queries only read the tree.

#include <cstdint>

class IntermediateNode;

namespace codegen {

// The arithmetic, shift, comma, increment, decrement, unary and plain assignment kinds; division is not
// among them.
bool IsOperatorKind(int32_t kind);
// The six comparisons.
bool IsTestKind(int32_t kind);

// Over the node and everything below it, unless said otherwise.
bool ContainsCall(const IntermediateNode* node);
// An increment, a decrement or an assignment of any kind.
bool ContainsAssignment(const IntermediateNode* node);
// Multiply, divide, modulo, their assignments, and the multiply, MAC, divide and fractional multiply
// intrinsics; with thisNodeOnly the node alone is tested.
bool UsesMdu(const IntermediateNode* node, bool thisNodeOnly = false);

} // namespace codegen
