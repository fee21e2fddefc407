/*
 * Declares three adapters that plug one memory-access object into the code generator's access,
 * statement and expression service interfaces. Memory_Access declares its own loads, stores,
 * addresses, copies and register operations, and passes what it does not build to the services it
 * was constructed with. Memory_Statement_Services holds a reference to a Memory_Access and sends
 * frame slots and structure copies to it, while flags, branches and conditions go to a fallback of
 * its own. Memory_Expression_Services works without a Memory_Access. The fallbacks and the
 * Memory_Access are held by reference, so they must be built first and outlive the adapters using
 * them.
 */
#pragma once
// Loads and stores of C data by size and packing (global, engine-relative, channel-frame, stack-frame data
// and data reached through pointers), frame slots, variable addresses and structure copies, over the
// emitters of Memory_Emitters. Fields, bit fields, single bits and conditions go to the services given.

#include <cstdint>
#include <unordered_map>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Statement_Code.h"

namespace codegen {

// Besides the fallback reference it keeps state between calls: a table of symbol numbers, a label
// counter and four symbols of its own. Calls that must agree on a symbol's number therefore have
// to reach the same object.
class Memory_Access : public Access_Services {
public:
    explicit Memory_Access(Access_Services& rest = UnbuiltAccessServices());
    // A copy would get its own number table and label counter, and the two would then advance
    // separately, so one number could be given out twice for different things.
    Memory_Access(const Memory_Access&) = delete;
    Memory_Access& operator=(const Memory_Access&) = delete;

    // Nothing is returned, so a caller learns where the value went only from what the call leaves
    // in operand, node or g.
    void LoadFromMemory(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node, int32_t offset,
                        bool member, bool element, bool indexFirst) override;
    // Here zeroWrite stands before member and element, but in StoreFrameVariable and
    // StoreThroughPointer it comes last. All three are bool, so the compiler accepts a wrong order
    // silently; offset and size can be swapped just as quietly.
    void StoreToMemory(G& g, CodeGenOperand& destination, CodeGenOperand& value, IntermediateNode* node,
                       int32_t offset, int32_t size, bool zeroWrite, bool member, bool element) override;
    void LoadFrameVariable(G& g, int32_t size, CodeGenOperand& operand, IntermediateNode* node,
                           int32_t offset, bool member, bool element) override;
    void StoreFrameVariable(G& g, int32_t size, CodeGenOperand& destination, CodeGenOperand& value,
                            IntermediateNode* node, int32_t offset, bool member, bool element,
                            bool zeroWrite) override;
    void LoadThroughPointer(G& g, CodeGenOperand& pointer, IntermediateNode* node, int32_t size,
                            int32_t byteOffset, bool member, bool element) override;
    void StoreThroughPointer(G& g, CodeGenOperand& pointer, CodeGenOperand& value, IntermediateNode* node,
                             int32_t size, int32_t byteOffset, bool member, bool element,
                             bool zeroWrite) override;
    void ChannelAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override;
    void EngineAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override;
    void FrameAddress(G& g, int32_t reg, Symbol* symbol, IntermediateNode* node, int32_t offset) override;
    // Source comes before destination, the reverse of the store methods, and both have the same
    // type, so swapped arguments still compile.
    void CopyMemory(G& g, IntermediateNode* node, CodeGenOperand& source,
                    CodeGenOperand& destination) override;
    int32_t AllocateFrameSlot(G& g, Symbol* symbol) override;

    int32_t LoadConstant(G& g, IntermediateNode* node, int32_t destination, int32_t value, int32_t addend,
                         Symbol* symbol, bool sampleFlags) override;
    int32_t MoveRegister(G& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                         int32_t immediate, int32_t addend, Symbol* symbol, bool sampleFlags) override;
    int32_t AluRegisterRegister(G& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                                int32_t bSource, int32_t operation, bool invertB, bool sampleFlags) override;
    int32_t AccessVariable(G& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister,
                           Symbol* variable, int32_t byteAddress, int32_t addend, bool read,
                           bool isVolatile) override;

    // The field, bit and condition overrides from here on pass their arguments and any result
    // through unchanged and touch no state of this object.
    bool AssignField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                     IntermediateNode* node) override {
        return m_rest.AssignField(g, destination, source, node);
    }
    void WriteBitField(G& g, CodeGenOperand& destination, CodeGenOperand& source,
                       IntermediateNode* node) override {
        m_rest.WriteBitField(g, destination, source, node);
    }
    void WriteSingleBit(G& g, CodeGenOperand& destination, CodeGenOperand& source, IntermediateNode* node,
                        bool condition) override {
        m_rest.WriteSingleBit(g, destination, source, node, condition);
    }
    void ReadBitField(G& g, CodeGenOperand& operand, IntermediateNode* node) override {
        m_rest.ReadBitField(g, operand, node);
    }
    bool ReadSingleBit(G& g, CodeGenOperand& operand, IntermediateNode* node, bool keep) override {
        return m_rest.ReadSingleBit(g, operand, node, keep);
    }
    void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& condition) override {
        m_rest.ConditionToValue(g, node, condition);
    }

    // The compilation's number of a symbol in frame region names.
    int32_t SymbolNumber(const Symbol* symbol);

private:
    // The result that Locate fills in. The address and the addend are kept apart, and a fresh
    // datum has no symbol until one is set.
    struct Direct_Datum {
        Symbol* symbol = nullptr;
        int32_t address = 0;
        int32_t addend = 0;
        int32_t size = 0;
        bool isVolatile = false;
    };
    bool Locate(G& g, IntermediateNode* node, const CodeGenOperand& operand, int32_t offset, int32_t size,
                const char* invalid, Direct_Datum& datum);
    // Size, setup and symbol are taken by non-const reference, so the call can change them; a
    // caller should go on with the size left after the call, not the one it passed in.
    bool FrameDatum(G& g, IntermediateNode* node, const CodeGenOperand& operand, int32_t& size,
                    Index_Setup& setup, Symbol*& symbol);
    // Declared only by name here, which is enough because the methods below take it by reference;
    // its layout can change without touching this header.
    struct Copy_End;
    // Both ends are const, so the position within the copy is carried by the at and count
    // arguments and the caller advances it from piece to piece.
    bool CopyPiece(G& g, IntermediateNode* node, const Copy_End& from, const Copy_End& to, int32_t at,
                   int32_t count);
    // Serves either end of a copy: the read flag picks the direction, so one method covers both
    // the load and the store.
    bool WordAccess(G& g, IntermediateNode* node, const Copy_End& end, int32_t byteAddress, int32_t sizeCode,
                    bool read);
    // A symbol of the memory class at address 0, for data named by an offset alone.
    Symbol* Anchor(int32_t memoryClass);

    Access_Services& m_rest;
    // Keyed by the address of the symbol, not its contents: two equal symbols are separate
    // entries, and a symbol must stay in place while its number matters.
    std::unordered_map<const Symbol*, int32_t> m_numbers;
    // Counts per object from 0, so a second Memory_Access starts the same sequence again.
    int32_t m_storeLabels = 0;
    // This symbol and the three after it are held by value, so a pointer to one of them is good
    // only while this object lives.
    Symbol m_global;
    Symbol m_engine;
    Symbol m_channel;
    Symbol m_frame;
};

// The statement services over the memory access: frames, copies, moves and variable access from it, tests
// and conditions from the services given.
class Memory_Statement_Services : public Statement_Services {
public:
    // Neither argument is owned. The rest given here is separate from the one inside the
    // Memory_Access, so a condition met in a statement goes to this one even if the access object
    // was given another.
    Memory_Statement_Services(Memory_Access& access, Statement_Services& rest = UnbuiltStatementServices())
        : m_access(access), m_rest(rest) {}
    void InvalidateFlags(IntermediateNodeCodeGenAction& g) override { m_rest.InvalidateFlags(g); }
    void BranchOnCondition(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                           CodeGenOperand& condition, const char* label, bool whenTrue) override {
        m_rest.BranchOnCondition(g, node, condition, label, whenTrue);
    }
    void ConditionToValue(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                          CodeGenOperand& condition) override {
        m_rest.ConditionToValue(g, node, condition);
    }
    int32_t AllocateFrameSlot(IntermediateNodeCodeGenAction& g, Symbol* symbol) override {
        return m_access.AllocateFrameSlot(g, symbol);
    }
    // The statement interface names the destination first and Memory_Access the source first, so
    // the two are swapped in the call. Passing them straight through would compile and copy the
    // wrong way.
    void CopyMemory(IntermediateNodeCodeGenAction& g, IntermediateNode* node, CodeGenOperand& destination,
                    CodeGenOperand& source) override {
        m_access.CopyMemory(g, node, source, destination);
    }
    // Takes no operation, immediate, symbol or flag sampling, unlike the method of the same name
    // in Memory_Access; code that needs those must call that one.
    void MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t to, int32_t from,
                      int32_t add) override;
    // The flag has the opposite sense to the one in Memory_Access::AccessVariable: write being
    // true here corresponds to read being false there.
    void AccessVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, Symbol* variable,
                        int32_t registerNumber, int32_t bits, bool write) override;

private:
    Memory_Access& m_access;
    Statement_Services& m_rest;
};

// The stack-base variable: a member of the current eTPU class, else a static of the scopes; null for none.
Symbol* FindStackBase(const IntermediateNodeCodeGenAction& g);

// The expression services with the link-time constant operation and calls built; the rest from the services
// given.
class Memory_Expression_Services : public Forwarding_Expression_Services {
public:
    explicit Memory_Expression_Services(Expression_Services& rest = UnbuiltExpressionServices())
        : Forwarding_Expression_Services(rest) {}
    // The constant arrives as text rather than as a number, because its value is not known until
    // linking and cannot be folded or range-checked here.
    int32_t AluLinkConstant(G& g, IntermediateNode* node, int32_t destination, int32_t source,
                            int32_t operation, const char* constant, const char* className,
                            bool sampleFlags) override;
    // Hands the call back to the generator itself, so the services given as rest never receive it.
    void GenerateCall(G& g, IntermediateNode* call) override { g.GenerateCall(call); }
};

} // namespace codegen
