/*
 * Hands out registers by walking an order list and taking the first one whose busy flag is clear.
 * Reserved and disabled registers are kept out of that walk by their busy flags alone: Reset sets
 * them for reservations and TakeDisabledRegisters for disabled ones, so the latter has to run
 * again after a Reset. Claims and frees of a part of p act on the flag of p as a whole. The marks
 * of used registers survive Reset and are cleared separately.
 */
#include "toolchain/cc/codegen/Code_Register_Allocator.h"

#include <cstdio>

namespace codegen {

void Register_Variable_Order::Clear() {
    for (int32_t& slot : m_slots)
        slot = -1;
}

// The search stops short of the thirteenth slot, which stays -1 as the end mark: after twelve ids
// the next call returns -1 and changes nothing.
int32_t Register_Variable_Order::Append(int32_t id) {
    for (int32_t slot = 0; slot < SLOTS - 1; ++slot)
        if (m_slots[slot] == -1) {
            m_slots[slot] = id;
            return slot;
        }
    return -1;
}

Code_Register_Allocator::Code_Register_Allocator(const uint8_t* disabledRegisters)
    : m_disabled(disabledRegisters) {
    Reset();
}

bool Code_Register_Allocator::Disabled(int32_t id) const {
    return m_disabled && id >= 0 && id < reg::MARKED && m_disabled[id] != 0;
}

bool Code_Register_Allocator::IsAllocatable(int32_t id) const {
    return IsAllocatableRegister(id);
}

bool Code_Register_Allocator::Reserve(int32_t id) {
    if (!IsAllocatableRegister(id) || m_inUse[id] != 0 || m_reserved[id] != 0 || Disabled(id))
        return false;
    // Only the reservation is noted here; the busy flag follows at the next Reset.
    m_reserved[id] = 1;
    return true;
}

void Code_Register_Allocator::Reset() {
    for (int32_t id = reg::DIOB; id <= reg::MACL; ++id)
        m_inUse[id] = 0;
    for (int32_t id = reg::ERTA; id <= reg::RAR; ++id)
        m_inUse[id] = 1;
    // Reserved registers come last, since the first loop has just freed ids 0 to 8.
    for (int32_t id = 0; id < reg::TRACKED; ++id)
        if (m_reserved[id])
            m_inUse[id] = 1;
}

void Code_Register_Allocator::Take(int32_t id) {
    if (id < 0 || id >= reg::MARKED)
        return;
    m_everUsed[id] = 1;
    if (Tracked(id)) {
        m_inUse[id] = 1;
    } else if (IsPartOfP(id)) {
        // A part of p has no busy flag of its own, so using one makes the whole of p busy.
        m_inUse[reg::P] = 1;
        m_everUsed[reg::P] = 1;
    }
}

int32_t Code_Register_Allocator::Claim(int32_t id) {
    const int32_t flagOf = IsPartOfP(id) ? reg::P : id;
    // The flag is read before Take sets it, so the caller learns whether the register was already
    // held.
    const int32_t previous = Tracked(flagOf) ? m_inUse[flagOf] : 0;
    Take(id);
    return previous;
}

void Code_Register_Allocator::Free(int32_t id) {
    if (IsPartOfP(id))
        id = reg::P;
    if (Tracked(id))
        m_inUse[id] = 0;
}

void Code_Register_Allocator::Dump(std::string& out) const {
    char piece[32];
    for (int32_t id = 0; id < reg::TRACKED; ++id) {
        std::snprintf(piece, sizeof piece, "%s=%d, ", RegisterName(id), static_cast<int>(m_inUse[id]));
        out += piece;
    }
}

void Code_Register_Allocator::ClearUsedMarks() {
    for (uint8_t& mark : m_everUsed)
        mark = 0;
}

int32_t Code_Register_Allocator::AllocateFromOrder(const Register_Order& order, Filter filter) {
    for (int32_t i = 0; i < order.count; ++i) {
        const int32_t id = order.ids[i];
        if (!Tracked(id) || m_inUse[id] != 0)
            continue;
        switch (filter) {
        case COMPACT_SOURCE:
            if (!IsCompactABusSource(id))
                continue;
            break;
        case COMPACT_DEST:
            if (!IsCompactABusDest(id))
                continue;
            break;
        case COMPACT_BOTH:
            if (!IsCompactABusSource(id) || !IsCompactABusDest(id))
                continue;
            break;
        case NOT_B_BUS:
            if (IsBBusSource(id))
                continue;
            break;
        case ANY:
            break;
        }
        Take(id);
        return id;
    }
    return -1;
}

int32_t Code_Register_Allocator::AllocateRegisterVariable() {
    for (int32_t slot = 0; slot < Register_Variable_Order::SLOTS; ++slot) {
        const int32_t id = m_variableOrder.At(slot);
        if (id == -1)
            return -1;
        // What the prologue put there may be untracked; such an id has no flag to find it busy by.
        if (Tracked(id) && m_inUse[id] != 0)
            continue;
        Take(id);
        return id;
    }
    return -1;
}

void Code_Register_Allocator::TakeDisabledRegisters() {
    for (int32_t id = 0; id < reg::MARKED; ++id)
        if (Disabled(id))
            Take(id);
}

} // namespace codegen
