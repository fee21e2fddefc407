#pragma once
// The opcode block that both object producers write for a fitted opcode: its disassembly as comment
// lines, ".opstart" with the word, one ".oplabel" per field that refers to a label, and ".opend".

#include <cstdint>
#include <string>

#include "toolchain/asm/eao/Eao_Shared_Text.h"

class ETpuOpcode;

// The class that owns labels of no named class.
inline constexpr const char EAO_GLOBAL_CLASS[] = "OV6B2D_NAMELESS_CLASS";

// Appends the block (without a final line end) to out. 1 when the opcode cannot be assembled or a label
// reference cannot be written as names of the format; then nothing is appended.
int32_t WriteOpcodeBlock(const ETpuOpcode& opcode, std::string& out);
// The same block as a text of its own; the blocks of opcodes that refer to no label are shared by all the
// opcodes of one word. 1, with the block left as it was, where the other form appends nothing.
int32_t WriteOpcodeBlock(const ETpuOpcode& opcode, Eao_Shared_Text& block);
