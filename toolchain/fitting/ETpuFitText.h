#pragma once
// Text of fitted instructions for the linker's listings and analysis reports: an instruction's disassembly
// with the program's own label names, the name of a code address, and the formats an instruction would
// also fit.

#include "engine/etpu/ETpuOpcode.h"

#include <cstddef>
#include <cstdint>

namespace etpu_fit {

// The field print of the fit trace holds at most this many characters.
inline constexpr size_t kFieldPrintSize = 1024;
void FieldPrint(const ETpuOpcode& opcode, char* buffer, size_t size);

} // namespace etpu_fit
