#pragma once
// Channel fields, bit fields and single bits: a channel-field write is one instruction field chosen from
// the front end's descriptor table of the target; a bit-field write masks, shifts and merges the value into
// its storage unit, a read shifts and masks it out (sign-extended for a signed field); a single bit is set,
// cleared or exchanged with the carry, and read into the carry or a bit of p. The rest of the access
// services comes from the services given.

#include <cstdint>

#include "toolchain/cc/codegen/Access_Services.h"

namespace codegen {

class Shift_Code;

// The position of a bit field's lowest bit above bit 0 of its storage unit as held in a register; -1 for
// a type that is no placed bit field.
int32_t BitFieldShift(const SymbolType* type);

class Field_Access : public Access_Services {
public:
    explicit Field_Access(Shift_Code& shifts, Access_Services& rest = UnbuiltAccessServices())
        : m_shifts(shifts), m_rest(rest) {}
    Field_Access(const Field_Access&) = delete;
    Field_Access& operator=(const Field_Access&) = delete;

    bool AssignField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                     IntermediateNode* node) override;
    void WriteBitField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                       IntermediateNode* node) override;
    void WriteSingleBit(G& g, CodeGenOperand& destination, CodeGenOperand& source, IntermediateNode* node,
                        bool condition) override;
    void ReadBitField(G& g, CodeGenOperand& operand, IntermediateNode* node) override;
    bool ReadSingleBit(G& g, CodeGenOperand& operand, IntermediateNode* node, bool keep) override;

    void LoadFromMemory(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node, int32_t offset,
                        bool member, bool element, bool indexFirst) override {
        m_rest.LoadFromMemory(g, size, operand, node, offset, member, element, indexFirst);
    }
    void StoreToMemory(G& g, CodeGenOperand& destination, CodeGenOperand& value, IntermediateNode* node,
                       int32_t offset, int32_t size, bool zeroWrite, bool member, bool element) override {
        m_rest.StoreToMemory(g, destination, value, node, offset, size, zeroWrite, member, element);
    }
    void LoadFrameVariable(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node,
                           int32_t offset, bool member, bool element) override {
        m_rest.LoadFrameVariable(g, size, operand, node, offset, member, element);
    }
    void StoreFrameVariable(G& g, int32_t size, CodeGenOperand& destination, CodeGenOperand& value,
                            IntermediateNode* node, int32_t offset, bool member, bool element,
                            bool zeroWrite) override {
        m_rest.StoreFrameVariable(g, size, destination, value, node, offset, member, element, zeroWrite);
    }
    void LoadThroughPointer(G& g, CodeGenOperand& pointer, IntermediateNode* node, int32_t size,
                            int32_t byteOffset, bool member, bool element) override {
        m_rest.LoadThroughPointer(g, pointer, node, size, byteOffset, member, element);
    }
    void StoreThroughPointer(G& g, CodeGenOperand& pointer, CodeGenOperand& value, IntermediateNode* node,
                             int32_t size, int32_t byteOffset, bool member, bool element,
                             bool zeroWrite) override {
        m_rest.StoreThroughPointer(g, pointer, value, node, size, byteOffset, member, element, zeroWrite);
    }
    void ChannelAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override {
        m_rest.ChannelAddress(g, reg, symbol, node, offset);
    }
    void EngineAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override {
        m_rest.EngineAddress(g, reg, symbol, node, offset);
    }
    void FrameAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override {
        m_rest.FrameAddress(g, reg, symbol, node, offset);
    }
    void CopyMemory(G& g, IntermediateNode* node, CodeGenOperand& source,
                    CodeGenOperand& destination) override {
        m_rest.CopyMemory(g, node, source, destination);
    }
    int32_t AllocateFrameSlot(G& g, Symbol* symbol) override { return m_rest.AllocateFrameSlot(g, symbol); }
    int32_t LoadConstant(G& g, IntermediateNode* node, int32_t destination, int32_t value, int32_t addend,
                         Symbol* symbol, bool sampleFlags) override {
        return m_rest.LoadConstant(g, node, destination, value, addend, symbol, sampleFlags);
    }
    int32_t MoveRegister(G& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                         int32_t immediate, int32_t addend, Symbol* symbol, bool sampleFlags) override {
        return m_rest.MoveRegister(g, node, destination, source, operation, immediate, addend, symbol,
                                   sampleFlags);
    }
    int32_t AluRegisterRegister(G& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                                int32_t bSource, int32_t operation, bool invertB, bool sampleFlags) override {
        return m_rest.AluRegisterRegister(g, node, destination, aSource, bSource, operation, invertB,
                                          sampleFlags);
    }
    int32_t AccessVariable(G& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister,
                           Symbol* variable, int32_t byteAddress, int32_t addend, bool read,
                           bool isVolatile) override {
        return m_rest.AccessVariable(g, node, sizeCode, dataRegister, variable, byteAddress, addend, read,
                                     isVolatile);
    }
    void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& condition) override {
        m_rest.ConditionToValue(g, node, condition);
    }

private:
    // The unit of a bit field or single bit into a register; false (after a message or a skip) when the
    // destination's kind of memory has no such path.
    bool LoadUnit(G& g, CodeGenOperand& destination, IntermediateNode* node, CodeGenOperand& unit);
    void StoreUnit(G& g, CodeGenOperand& destination, CodeGenOperand& unit, IntermediateNode* node);
    void WriteBit(G& g, CodeGenOperand& destination, CodeGenOperand& source, IntermediateNode* node,
                  int32_t position, bool carryHoldsValue);

    Shift_Code& m_shifts;
    Access_Services& m_rest;
};

} // namespace codegen
