/*
 * Keeps named address ranges in a singly linked list and answers lookups by address, name or
 * position. Ranges are appended at the tail, so a range's position in the list is its state index
 * and stays the same as more are added. Lookups walk from the head, and the first match wins where
 * ranges overlap or share a name. Names handed out still belong to the table and end with it.
 */
#include "engine/debuginfo/StateMachineDebugTable.h"

#include <cstring>

#include "common/Text.h"

StateMachineDebugTable::~StateMachineDebugTable() {
    while (m_ranges != nullptr) {
        StateDebugInfo* next = m_ranges->m_next;
        delete m_ranges;
        m_ranges = next;
    }
}

void StateMachineDebugTable::SetName(const char* text) {
    m_name = Text::DupString(text);
}

void StateMachineDebugTable::AddRange(const char* name, uint32_t first, uint32_t last) {
    StateDebugInfo* range = new StateDebugInfo;
    range->m_name = Text::DupString(name);
    range->m_first = first;
    range->m_last = last;
    if (m_lastRange != nullptr)
        m_lastRange->m_next = range;
    else
        m_ranges = range;
    m_lastRange = range;
}

bool StateMachineDebugTable::FindRangeByAddress(uint32_t a, const char*& name, uint32_t& first,
                                                uint32_t& last) const {
    for (const StateDebugInfo* r = m_ranges; r != nullptr; r = r->m_next) {
        // Both ends belong to the range, so one with first equal to last still covers a single
        // address. On a miss the outputs keep the caller's values.
        if (r->m_first <= a && a <= r->m_last) {
            name = r->m_name.get();
            first = r->m_first;
            last = r->m_last;
            return true;
        }
    }
    return false;
}

bool StateMachineDebugTable::FindRangeByName(const char* name, uint32_t& first, uint32_t& last) const {
    if (name == nullptr)
        return false;
    for (const StateDebugInfo* r = m_ranges; r != nullptr; r = r->m_next) {
        // Ranges without a name are passed over, since strcmp needs two real strings.
        if (r->m_name && std::strcmp(r->m_name.get(), name) == 0) {
            first = r->m_first;
            last = r->m_last;
            return true;
        }
    }
    return false;
}

// The index counts from 0 and fits GetStateName and GetStateRange: an address found first in the
// third range gives 2.
bool StateMachineDebugTable::FindStateIndex(uint32_t a, int32_t& index) const {
    int32_t i = 0;
    for (const StateDebugInfo* r = m_ranges; r != nullptr; r = r->m_next, ++i) {
        if (r->m_first <= a && a <= r->m_last) {
            index = i;
            return true;
        }
    }
    return false;
}

int32_t StateMachineDebugTable::GetStateName(int32_t index, const char*& name) const {
    // A negative index starts the walk at null and so ends in the same branch as one past the last
    // range.
    const StateDebugInfo* r = index >= 0 ? m_ranges : nullptr;
    for (int32_t i = 0; r != nullptr && i < index; ++i)
        r = r->m_next;
    if (r == nullptr) {
        name = nullptr;
        return 0;
    }
    name = r->m_name.get();
    return 1;
}

int32_t StateMachineDebugTable::GetStateCount() const {
    int32_t n = 0;
    for (const StateDebugInfo* r = m_ranges; r != nullptr; r = r->m_next)
        ++n;
    return n;
}

bool StateMachineDebugTable::GetStateRange(int32_t index, uint32_t& first, uint32_t& last) const {
    const StateDebugInfo* r = index >= 0 ? m_ranges : nullptr;
    for (int32_t i = 0; r != nullptr && i < index; ++i)
        r = r->m_next;
    if (r == nullptr)
        return false;
    first = r->m_first;
    last = r->m_last;
    return true;
}
