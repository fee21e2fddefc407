#pragma once
// The words of an ALU expression turned into postfix operand tokens.

#include "toolchain/asm/Asm_Alu_Reduce.h"
#include "toolchain/asm/Asm_Parse_Context.h"

// True when the words form one expression; `stop` is the word it could not take.
bool AsmAluPostfix(const Asm_Parse_Context::Token* begin, const Asm_Parse_Context::Token* end,
                   Asm_Alu_Operands& out, const Asm_Parse_Context::Token*& stop);
