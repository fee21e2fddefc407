#pragma once
// The parameter-RAM operand of an opcode, as the assembler and the compiler set it: the access size and
// a symbolic address, whose byte address must suit the size.

#include "engine/etpu/ETpuOpcode.h"

#include <cstdint>
#include <string_view>

namespace etpu_fit {

inline constexpr const char PRAM_ALIGN_24[] = "A 24-bit access address modulo 4 must be 1 (1, 5, 9, ...)";
inline constexpr const char PRAM_ALIGN_32[] = "A 32-bit access must be double even (0, 4, 8, ...)";
inline constexpr const char PRAM_ALIGN_8[] = "An 8-bit access must be double even (0, 4, 8, ...)";

// Null when an access of the size (an RSIZ value) at the byte address is aligned, else the text saying
// what it must be. A size other than the three is a fatal internal error.
const char* PramAlignmentText(int32_t size, int32_t byteAddress);

// Sets the size (unless the opcode has it) and the symbolic address: the field (one of the AID fields)
// receives address / 4 and a reference to the symbol at offset base. The alignment of base plus the low
// address bits is checked for the size; 1 with the text when a rule fails.
int32_t SetPram(ETpuOpcode& op, const char*& text, int32_t base, int32_t size, int32_t field, int32_t address,
                std::string_view cls, std::string_view name, int32_t byteOffset);

} // namespace etpu_fit
