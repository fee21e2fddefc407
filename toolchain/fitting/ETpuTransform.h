#pragma once
// Rewrites of opcodes that are already fitted, for the linker and its optimiser: another destination or
// source register, a jump turned into an end or a return, a flush added or dropped, two opcodes merged or
// one split into its sub-instructions, and copies to try changes on. Every rewrite leaves the opcode
// unfitted so that the caller fits it again. Results are 0 (done, or possible in test-only mode) and 1
// (not possible, nothing changed), unless said otherwise; what only a broken table can cause ends the
// program.

#include "engine/etpu/ETpuOpcode.h"

#include <cstdint>

namespace etpu_fit {

// Register ids of the register table; ETpuTables maps them to their bus values and widths.
enum ETpuRegisterId : int32_t {
    ERG_P = 15,
    ERG_DIOB = 16,
    ERG_SR = 17,
    ERG_A = 18,
    ERG_B = 19,
    ERG_CREG = 20,
    ERG_D = 21,
    ERG_MACH = 22,
    ERG_MACL = 23,
    ERG_ERTA = 24,
    ERG_ERTB = 25,
    ERG_TCR1 = 26,
    ERG_TCR2 = 27,
    ERG_TICKRATE = 28,
    ERG_TOOTHPROGRAM = 29,
    ERG_LINK = 30,
    ERG_CHAN = 31,
    ERG_RETURNADDR = 32,
    ERG_CHANBASE = 33,
    ERG_ENGINEBASE = 34,
    ERG_P_31_16 = 35,
    ERG_P_15_0 = 36,
    ERG_P_31_24 = 37,
    ERG_P_23_16 = 38,
    ERG_P_15_8 = 39,
    ERG_P_7_0 = 40,
    ERG_NONE = 48,
};

// The register that an ABS or BBS value reads, ERG_NONE for an immediate or a constant zero.
int32_t SourceRegister(int32_t busValue);

int32_t ChangeDst(ETpuOpcode& opcode, int32_t registerId, bool testOnly);
int32_t ChangeSrc(ETpuOpcode& opcode, int32_t oldRegister, int32_t newRegister, bool testOnly);
// The operations that can answer 1 can also be asked first: in test-only mode they give the same answer
// and change nothing.

// 1 when CCS or CCSV is set; else the setter's result.
int32_t SetFlagSampleIfFree(ETpuOpcode& opcode, int32_t value, bool testOnly = false);
// 1 when ASCE is set; else the setter's result.
int32_t SetAsceIfFree(ETpuOpcode& opcode, int32_t value, bool testOnly = false);
// diob = b + immediate: the immediate becomes 4 smaller.
int32_t DecrementSaveState(ETpuOpcode& opcode);
int32_t ConvertGotoToEndOrReturn(ETpuOpcode& opcode, bool toEnd);
// The opcode's branch label takes the other's label texts; 1 when either branch holds no label.
int32_t CopyGotoTarget(ETpuOpcode& opcode, const ETpuOpcode& other, bool testOnly = false);
int32_t ConvertToYesFlush(ETpuOpcode& opcode);
int32_t ConvertToNoFlush(ETpuOpcode& opcode);
// The first opcode's fields go into the second; an 8- and a 24-bit access of one word become one 32-bit
// access. 1 when a field is set in both.
int32_t CombineCracked(const ETpuOpcode& first, ETpuOpcode& second, bool testOnly = false);
// Moves one sub-instruction into the new opcode; 1 when the opcode holds at most one.
int32_t SplitOffSubInstr(ETpuOpcode& opcode, ETpuOpcode& newOpcode, bool testOnly = false);
// A copy in cracked form of the opcode's fitted word, with its branch label; 1 when it cannot be fitted.
int32_t GetCopy(const ETpuOpcode& opcode, ETpuOpcode& copy);
// The copy of a word, with the branch label when labelName is not null, and the self-check of the
// word's fit in every format.
void DiagGetCopy(const char* labelName, ETpuOpcode& copy, uint32_t word, const char* labelScope);
// The "Format - Cracked" slot of a fresh copy, and the post-crack analysis again.
int32_t Refit(ETpuOpcode& opcode);

} // namespace etpu_fit
