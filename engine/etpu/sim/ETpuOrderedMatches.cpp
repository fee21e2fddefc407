#include "engine/etpu/sim/ETpuOrderedMatches.h"

#include "common/Screen.h"

ETpuOrderedMatches::ETpuOrderedMatches(const uint32_t& tcr1, const uint32_t& tcr2)
    : m_tcr1List(std::make_unique<ETpuMatchList>()), m_tcr2List(std::make_unique<ETpuMatchList>()) {
    m_tcr1List->timeBase = &tcr1;
    m_tcr2List->timeBase = &tcr2;
    for (int32_t i = 0; i < 128; ++i) {
        m_records[i].channel = i & 31;
        m_records[i].set = (i & 32) == 0 ? 1 : 0;
        m_records[i].hitMask = i < 64 ? &m_hitA : &m_hitB;
    }
}

void ETpuOrderedMatches::WrTBS(bool unitA, int32_t channel, uint32_t select) {
    for (ETpuMatchRecord* record : {&Set(unitA, channel), &Clear(unitA, channel)}) {
        for (int32_t k = 0; k < 3; ++k) {
            record->select[k] = ((select >> k) & 1u) != 0 ? 0 : 1;
        }
    }
}

void ETpuOrderedMatches::WrTBSBool(bool unitA, int32_t channel, int32_t bit, uint8_t value) {
    if (bit < 0 || bit > 2) {
        TheScreen().FatalInternalError("Bad bit num, ETpuOrderedMatches::WrTBSBool()", "");
    }
    Set(unitA, channel).select[bit] = value;
    Clear(unitA, channel).select[bit] = value;
}

uint32_t ETpuOrderedMatches::RdTBS(bool unitA, int32_t channel) const {
    const ETpuMatchRecord& record = SetRecord(unitA, channel);
    uint32_t select = 0;
    for (int32_t k = 0; k < 3; ++k) {
        if (record.select[k] == 0) {
            select |= 1u << k;
        }
    }
    return select;
}

void ETpuOrderedMatches::SetMatch(int32_t channel, uint32_t value, bool greaterOrEqual, bool onTcr1,
                                  bool unitA) {
    ETpuMatchRecord& set = Set(unitA, channel);
    ETpuMatchRecord& clear = Clear(unitA, channel);
    for (ETpuMatchList* list : {m_tcr1List.get(), m_tcr2List.get()}) {
        Remove(*list, &set);
        Remove(*list, &clear);
    }
    value &= 0xFFFFFF;
    ETpuMatchList& list = onTcr1 ? *m_tcr1List : *m_tcr2List;
    set.value = value;
    set.select[2] = greaterOrEqual ? 1 : 0;
    Insert(list, &set);
    clear.value = (value + (greaterOrEqual ? 0x800000u : 1u)) & 0xFFFFFF;
    clear.select[2] = set.select[2];
    Insert(list, &clear);
    const uint32_t t = *list.timeBase & 0xFFFFFF;
    const bool matched = greaterOrEqual ? ((t - value) & 0x800000u) == 0 : t == value;
    Apply(matched ? set : clear);
    CheckList(*m_tcr1List);
    CheckList(*m_tcr2List);
}

void ETpuOrderedMatches::Resort(bool unitA, int32_t channel) {
    const ETpuMatchRecord& set = Set(unitA, channel);
    const bool onTcr2 = ((Tcr2Mask(unitA) >> (channel & 31)) & 1u) != 0;
    SetMatch(channel, set.value, set.select[2] != 0, !onTcr2, unitA);
}

void ETpuOrderedMatches::Insert(ETpuMatchList& list, ETpuMatchRecord* record) {
    if (++list.size > ETpuMatchList::CAPACITY) {
        TheScreen().FatalInternalError("Error, ordered matches matchList size exceeded", "");
    }
    int32_t at = 0;
    while (list.records[at] && list.records[at]->value <= record->value) {
        ++at;
    }
    for (int32_t i = list.size - 1; i > at; --i) {
        list.records[i] = list.records[i - 1];
    }
    list.records[at] = record;
}

void ETpuOrderedMatches::Remove(ETpuMatchList& list, const ETpuMatchRecord* record) {
    for (int32_t i = 0; i < list.size; ++i) {
        if (list.records[i] != record) {
            continue;
        }
        for (int32_t j = i; j + 1 < list.size; ++j) {
            list.records[j] = list.records[j + 1];
        }
        --list.size;
        list.records[list.size] = nullptr;
        if (list.position > 0) {
            --list.position;
        }
        return;
    }
}

void ETpuOrderedMatches::Walk(ETpuMatchList& list, int32_t t) {
    if (t < list.lastValue) {
        for (int32_t i = list.position; i < list.size; ++i) {
            Apply(*list.records[i]);
        }
        list.position = 0;
    }
    while (static_cast<int32_t>(list.records[list.position]->value) <= t) {
        Apply(*list.records[list.position]);
        if (++list.position >= list.size) {
            list.position = list.size - 1;
            break;
        }
    }
    list.lastValue = t;
}

void ETpuOrderedMatches::CheckLists() const {
    CheckList(*m_tcr1List);
    CheckList(*m_tcr2List);
}

void ETpuOrderedMatches::CheckList(const ETpuMatchList& list) {
    int32_t perChannel[32] = {};
    for (int32_t i = 0; i < list.size; ++i) {
        ++perChannel[list.records[i]->channel & 31];
        if (i > 0 && list.records[i]->value < list.records[i - 1]->value) {
            TheScreen().FatalInternalError("List out of order", "");
        }
    }
    for (int32_t count : perChannel) {
        if (count != 0 && count != 2 && count != 4) {
            TheScreen().FatalInternalError("Overflow/underflow problem", "");
        }
    }
}
