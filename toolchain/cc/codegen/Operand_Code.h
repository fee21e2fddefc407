#pragma once
// Turning an operand's description into code: its value into a register, its address into a register
// (also for the C address operator), and a value into the destination of an assignment. Each picks, by
// the operand's memory class, an access of the memory parts or a register move.

#include <cstdint>

#include "toolchain/cc/codegen/CodeGenOperand.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class Symbol;

namespace codegen {

// Where a variable of the symbol lives: 1 global, 2 engine-relative, 3 channel frame, 4 stack frame, 6 a
// register variable.
int32_t MemoryClassOf(const Symbol* symbol);
// The part of p that holds a datum of the size at the position (the register's width minus the offset);
// -1 for none.
int32_t PartOfP(int32_t position, int32_t size);
// The datum's size in bytes: its type's, else its raw type's.
int32_t DatumSize(const CodeGenOperand& operand);

// The condition flag goes to the condition's conversion; while it is clear, the carry assigned to a single
// bit is exchanged into the bit.
void AssignValue(IntermediateNodeCodeGenAction& g, CodeGenOperand& destination, CodeGenOperand& source,
                 IntermediateNode* node, bool conditionFlag);
// Afterwards the value is in reg: inRegister set, inMemory clear, offset 0.
void LoadOperand(IntermediateNodeCodeGenAction& g, CodeGenOperand& operand, IntermediateNode* node);
// Leaves a pointer in a register: memory class 5, inMemory set; with keep, a channel-base operand becomes
// channel-frame memory instead.
void FinalizeAddress(IntermediateNodeCodeGenAction& g, CodeGenOperand& operand, IntermediateNode* node,
                     bool keep);
// The storage unit of a bit field or single bit, read when load is set.
void LoadStorageUnit(IntermediateNodeCodeGenAction& g, CodeGenOperand& operand, IntermediateNode* node,
                     bool load);
// The address operator on the top operand.
void TakeAddress(IntermediateNodeCodeGenAction& g, IntermediateNode* node, bool registerVariableAllowed);

} // namespace codegen
