#pragma once
// The compilation's one register allocator: which tracked registers hold live values, which are
// reserved for good by file-level named-register variables, and which were ever handed out. Every
// request takes the first free register of an order fixed per purpose; -1 when all are busy. Nothing
// here reports: the callers name the shortage.

#include <cstdint>
#include <string>

#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Table.h"

namespace codegen {

// A function's register-variable order: up to 12 ids ended by -1, in 13 slots.
class Register_Variable_Order {
public:
    static constexpr int32_t SLOTS = 13;

    Register_Variable_Order() { Clear(); }
    void Clear();
    // The slot written; -1 when the twelve are used, so that the list stays ended.
    int32_t Append(int32_t id);
    int32_t At(int32_t slot) const { return slot >= 0 && slot < SLOTS ? m_slots[slot] : -1; }

private:
    int32_t m_slots[SLOTS];
};

class Code_Register_Allocator : public Code_Registers {
public:
    // The flags of disabled registers (26, by register id) are read when a reservation or the taking of
    // the disabled registers asks; null disables none.
    explicit Code_Register_Allocator(const uint8_t* disabledRegisters = nullptr);

    // The front end's seam: a disabled register cannot be reserved either.
    bool Reserve(int32_t id) override;
    bool IsAllocatable(int32_t id) const override;

    // A function's start: 0 to 8 free, erta, ertb and rar busy, then every reserved register busy.
    void Reset();
    int32_t Claim(int32_t id) override;
    // A part of p frees p.
    void Free(int32_t id) override;
    void Dump(std::string& out) const override;
    void ClearUsedMarks();

    // Which registers of the order an allocation may take.
    enum Filter : int32_t { ANY, COMPACT_SOURCE, COMPACT_DEST, COMPACT_BOTH, NOT_B_BUS };
    int32_t AllocateFromOrder(const Register_Order& order, Filter filter = ANY);
    int32_t Allocate(const Register_Order& order, int32_t filter) override {
        return AllocateFromOrder(order, static_cast<Filter>(filter));
    }
    int32_t AllocateLoad() { return AllocateFromOrder(order::LOAD); }
    int32_t AllocateStore() { return AllocateFromOrder(order::STORE); }
    int32_t AllocateIndex() { return AllocateFromOrder(order::INDEX); }
    int32_t AllocateImmediate() { return AllocateFromOrder(order::IMMEDIATE); }
    int32_t AllocateBBusSource() { return AllocateFromOrder(order::B_BUS_SOURCE); }
    int32_t AllocateTemp() { return AllocateFromOrder(order::TEMPORARY); }
    int32_t AllocateTempCompactSource() { return AllocateFromOrder(order::TEMPORARY, COMPACT_SOURCE); }
    int32_t AllocateTempCompactDest() { return AllocateFromOrder(order::TEMPORARY, COMPACT_DEST); }
    int32_t AllocateTempCompactBoth() { return AllocateFromOrder(order::TEMPORARY, COMPACT_BOTH); }
    int32_t AllocateTempNotBBus() { return AllocateFromOrder(order::TEMPORARY, NOT_B_BUS); }

    // The function's register-variable order, which its prologue rebuilds.
    Register_Variable_Order& RegisterVariableOrder() { return m_variableOrder; }
    int32_t AppendRegisterVariableOrder(int32_t id) { return m_variableOrder.Append(id); }
    int32_t AllocateRegisterVariable() override;
    // The prologue's taking of every register that -regDis= names.
    void TakeDisabledRegisters();

    bool InUse(int32_t id) const override { return Tracked(id) && m_inUse[id] != 0; }
    bool Reserved(int32_t id) const { return Tracked(id) && m_reserved[id] != 0; }
    bool EverUsed(int32_t id) const { return id >= 0 && id < reg::MARKED && m_everUsed[id] != 0; }

private:
    static bool Tracked(int32_t id) { return id >= 0 && id < reg::TRACKED; }
    bool Disabled(int32_t id) const;
    void Take(int32_t id);

    const uint8_t* m_disabled;
    int32_t m_inUse[reg::TRACKED] = {};
    int32_t m_reserved[reg::TRACKED] = {};
    uint8_t m_everUsed[reg::MARKED] = {};
    Register_Variable_Order m_variableOrder;
};

} // namespace codegen
