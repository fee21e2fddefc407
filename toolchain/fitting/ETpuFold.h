#pragma once
// Immediate folding: when the optimiser knows that a register holds a constant (or a code label's
// address) at an instruction, the instruction can use the constant as an immediate instead of reading the
// register, with the same result, the carry-in folded into the constant and the flags still sampled at the
// operation's width.

#include "engine/etpu/ETpuOpcode.h"

#include <cstdint>

namespace etpu_fit {

// The immediate's label takes this placeholder until the linker resolves it.
inline constexpr uint32_t kLabelImmediatePlaceholder = 0x3FFF;

// Rewrites the opcode to use the 24-bit constant that register registerId holds (the label's address when
// label is not null; its offset is the label's extra value). 0 when rewritten (in test-only mode: when it
// would be), 1 when not possible; nothing changes unless the result is 0 outside test-only mode.
int32_t ConvertToImmediate(const ETpuSymbolRef* label, bool testOnly, uint32_t constant, int32_t registerId,
                           ETpuOpcode& opcode);

} // namespace etpu_fit
