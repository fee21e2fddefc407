#pragma once
// Registers asked for with a purpose. When the wanted register is busy, a live operand of the operand
// stack is moved out of it into a temporary; only when that fails is the shortage reported, as a
// message and as an "ERROR: " line in the object. With no temporary left in a scratchpad memory model, a
// register variable the statement does not touch is parked in scratchpad memory until the statement's
// end. Every request returns a register id or -1.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolchain/cc/codegen/CodeGenOperand.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class ScopeBlock;
class Symbol;
class SymbolType;

namespace codegen {

// The parking symbols and their one type, for the whole compilation: their names stay unique in the
// object file.
class Parking_Store {
public:
    Parking_Store();
    ~Parking_Store();
    Parking_Store(const Parking_Store&) = delete;
    Parking_Store& operator=(const Parking_Store&) = delete;

    // A new 24-bit local named by the format with the counter.
    Symbol* NewSymbol(const char* format);
    // The scratchpad frames and save slots of the prologue and the calls, kept as long as their names are.
    Symbol* NewVariable(const char* name, SymbolType* type);
    // A type of the kind and size; a name is copied.
    SymbolType* NewType(uint32_t kind, const char* name, int32_t size);
    SymbolType* U24() { return m_u24.get(); }
    // The slot that kept diob while a register other than diob was parked in the given symbol.
    void SetDiobSlot(const Symbol* parked, Symbol* diobSlot) { m_diobSlots[parked] = diobSlot; }
    Symbol* DiobSlot(const Symbol* parked) const;

    int32_t counter = 0;

private:
    std::unique_ptr<SymbolType> m_u24;
    std::vector<std::unique_ptr<Symbol>> m_symbols;
    std::vector<std::unique_ptr<SymbolType>> m_types;
    std::unordered_map<const Symbol*, Symbol*> m_diobSlots;
};

// An operand that may be moved into another register.
bool IsRelocatable(const CodeGenOperand& operand);
bool Is32BitRawType(int32_t rawType);

int32_t RequestLoadRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                            bool preferIndex = false, bool wantP = false, bool wantDiob = false);
int32_t RequestStoreRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t valueRegister,
                             bool wantP = false, bool wantDiob = false);
int32_t RequestImmediateRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
int32_t FreeRegisterA(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
int32_t RequestBBusSourceRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
int32_t MoveToBBusSource(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t valueRegister);
int32_t RequestIndexRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
void ReleaseIndexRegister(IntermediateNodeCodeGenAction& g);
int32_t RequestRegisterP(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
void FreeMacRegisters(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
int32_t RequestSpecificRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                                int32_t registerNumber);
// -1 when neither the temporary order nor parking gives one; the caller reports 510.
int32_t RequestTempRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
void LoadConstantToRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                            CodeGenOperand& operand);

// The parked register back from its symbol at the end of its statement; a value left in that register
// is moved out first.
void ReloadParkedRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, Symbol* parked,
                          int32_t registerNumber);

// The innermost parameter or local of the scope or its parents bound to the register; null for none.
Symbol* FindRegisterVariableInScope(ScopeBlock* scope, int32_t registerNumber);

// The message of a shortage and its "ERROR: " line.
void ReportShortage(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t id, const char* message,
                    const char* line);

inline constexpr const char* NO_TEMPORARY_LEFT =
    "no temporary registers left; try reducing register allocation with -optDis=0x0010";

} // namespace codegen
