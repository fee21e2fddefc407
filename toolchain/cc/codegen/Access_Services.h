#pragma once
// What register requests and operand code ask of memory access and frames, of the register and memory
// emitters, of channel fields, bit fields and single bits, and of conditions. Until those parts exist,
// the compiler uses UnbuiltAccessServices(): each call notes what is missing and skips the rest of the
// function.

#include <cstdint>

#include "toolchain/cc/codegen/CodeGenOperand.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class Symbol;

namespace codegen {

class Access_Services {
public:
    using G = IntermediateNodeCodeGenAction;
    virtual ~Access_Services() = default;

    // Memory access by size and packing; a size of -1 takes the type's. Loads set the operand's reg.
    virtual void LoadFromMemory(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node,
                                int32_t offset, bool member, bool element, bool indexFirst) = 0;
    virtual void StoreToMemory(G& g, CodeGenOperand& destination, CodeGenOperand& value,
                               IntermediateNode* node, int32_t offset, int32_t size, bool zeroWrite,
                               bool member, bool element) = 0;
    virtual void LoadFrameVariable(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node,
                                   int32_t offset, bool member, bool element) = 0;
    virtual void StoreFrameVariable(G& g, int32_t size, CodeGenOperand& destination, CodeGenOperand& value,
                                    IntermediateNode* node, int32_t offset, bool member, bool element,
                                    bool zeroWrite) = 0;
    // byteOffset is the datum's position in its word, -1 when it is known only at run time.
    virtual void LoadThroughPointer(G& g, CodeGenOperand& pointer, IntermediateNode* node, int32_t size,
                                    int32_t byteOffset, bool member, bool element) = 0;
    virtual void StoreThroughPointer(G& g, CodeGenOperand& pointer, CodeGenOperand& value,
                                     IntermediateNode* node, int32_t size, int32_t byteOffset, bool member,
                                     bool element, bool zeroWrite) = 0;
    virtual void ChannelAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node,
                                int32_t offset) = 0;
    virtual void EngineAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) = 0;
    virtual void FrameAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) = 0;
    virtual void CopyMemory(G& g, IntermediateNode* node, CodeGenOperand& source,
                            CodeGenOperand& destination) = 0;
    // The datum's offset; -1 for a symbol without a type.
    virtual int32_t AllocateFrameSlot(G& g, Symbol* symbol) = 0;

    // Register and memory emitters; 0 on success.
    virtual int32_t LoadConstant(G& g, IntermediateNode* node, int32_t destination, int32_t value,
                                 int32_t addend, Symbol* symbol, bool sampleFlags) = 0;
    virtual int32_t MoveRegister(G& g, IntermediateNode* node, int32_t destination, int32_t source,
                                 int32_t operation, int32_t immediate, int32_t addend, Symbol* symbol,
                                 bool sampleFlags) = 0;
    virtual int32_t AluRegisterRegister(G& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                                        int32_t bSource, int32_t operation, bool invertB,
                                        bool sampleFlags) = 0;
    // sizeCode 1 to 4 for 8 to 32 bits.
    virtual int32_t AccessVariable(G& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister,
                                   Symbol* variable, int32_t byteAddress, int32_t addend, bool read,
                                   bool isVolatile) = 0;

    // Channel fields, bit fields and single bits. AssignField handles a channel-field or condition-code
    // destination and says whether it did.
    virtual bool AssignField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                             IntermediateNode* node) = 0;
    virtual void WriteBitField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                               IntermediateNode* node) = 0;
    virtual void WriteSingleBit(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                                IntermediateNode* node, bool condition) = 0;
    virtual void ReadBitField(G& g, CodeGenOperand& operand, IntermediateNode* node) = 0;
    // True when it turned the operand into a condition.
    virtual bool ReadSingleBit(G& g, CodeGenOperand& operand, IntermediateNode* node, bool keep) = 0;

    // Conditions.
    virtual void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& condition) = 0;
};

Access_Services& UnbuiltAccessServices();

// The ALU operation codes the emitters take.
namespace alu {
inline constexpr int32_t ADD = 3;
inline constexpr int32_t SUBTRACT = 4;
inline constexpr int32_t AND = 5;
inline constexpr int32_t XOR = 6;
inline constexpr int32_t OR = 7;
inline constexpr int32_t ADD_CARRY = 14;
} // namespace alu

} // namespace codegen
