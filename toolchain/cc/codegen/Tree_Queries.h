#pragma once
// What code generation asks of a node's kind or of a subtree: the queries only read the tree.

#include <cstdint>

namespace codegen {

// The arithmetic, shift, comma, increment, decrement, unary and plain assignment kinds; division is not
// among them.
bool IsOperatorKind(int32_t kind);
// The six comparisons.
bool IsTestKind(int32_t kind);

} // namespace codegen
