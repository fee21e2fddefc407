#pragma once
// The pending matches of one engine. Comparing 64 match registers with the time bases in every step
// costs too much, so each time base keeps its match events sorted by value and each step only walks
// past the events the time base has reached, setting and clearing one hit bit per channel and unit.
// Every unit has a "set" event at its match value and a "clear" event one count later (equal) or half
// the 24-bit range later (greater-or-equal).

#include <cstdint>

struct ETpuMatchList;

struct ETpuMatchRecord {
    int32_t channel = 0;
    uint32_t value = 0; // 24 bits used
    uint8_t set = 0;
    // NOT of each bit of the unit's 3-bit time-base select: byte 2 is 1 for greater-or-equal.
    uint8_t select[3] = {1, 1, 1};
    uint32_t* hitMask = nullptr;
    // The list holding the record, so a new match value leaves the other list alone.
    ETpuMatchList* list = nullptr;
    // How far the last new value moved the record in its list: where the next is looked for first.
    int32_t lastMove = 0;
};

struct ETpuMatchList {
    static constexpr int32_t CAPACITY = 128;

    // What nextValue holds for an empty list: below every time-base value.
    static constexpr int32_t NONE_NEXT = -2;

    int32_t position = 0;
    int32_t size = 0;
    int32_t lastValue = -1;
    // The value of the record at the position, kept with every change of the two, so that a step
    // compares without going through the record.
    int32_t nextValue = NONE_NEXT;
    ETpuMatchRecord* records[CAPACITY] = {};
    const uint32_t* timeBase = nullptr;
};

class ETpuOrderedMatches {
public:
    ETpuOrderedMatches(const uint32_t& tcr1, const uint32_t& tcr2);
    ETpuOrderedMatches(const ETpuOrderedMatches&) = delete;
    ETpuOrderedMatches& operator=(const ETpuOrderedMatches&) = delete;

    void WrTBS(bool unitA, int32_t channel, uint32_t select);
    void WrTBSBool(bool unitA, int32_t channel, int32_t bit, uint8_t value);
    uint32_t RdTBS(bool unitA, int32_t channel) const;
    void SetMatch(int32_t channel, uint32_t value, bool greaterOrEqual, bool onTcr1, bool unitA);
    void Resort(bool unitA, int32_t channel);
    [[gnu::always_inline]] void Advance(ETpuMatchList& list) { Advance(list, *list.timeBase); }
    // The same with the time base's value given.
    [[gnu::always_inline]] void Advance(ETpuMatchList& list, uint32_t timeBase) {
        // Most steps the time base has not reached the next event: nothing to walk past.
        const int32_t t = static_cast<int32_t>(timeBase & 0xFFFFFF);
        if (t >= list.lastValue && list.nextValue > t) {
            list.lastValue = t;
            return;
        }
        if (list.size != 0) {
            Walk(list, t);
        }
    }
    // Both lists, TCR1 first, as every channel-hardware update does.
    [[gnu::always_inline]] void AdvanceAll() {
        Advance(m_tcr1List);
        Advance(m_tcr2List);
    }
    // With the values of the two time bases the lists were made with.
    [[gnu::always_inline]] void AdvanceAll(uint32_t tcr1, uint32_t tcr2) {
        Advance(m_tcr1List, tcr1);
        Advance(m_tcr2List, tcr2);
    }

    uint32_t& Tcr2Mask(bool unitA) { return unitA ? m_tcr2MaskA : m_tcr2MaskB; }
    uint32_t HitMaskA() const { return m_hitA; }
    uint32_t HitMaskB() const { return m_hitB; }
    const ETpuMatchRecord& SetRecord(bool unitA, int32_t channel) const {
        return m_records[(unitA ? 0 : 64) + (channel & 31)];
    }
    ETpuMatchList& Tcr1List() { return m_tcr1List; }
    ETpuMatchList& Tcr2List() { return m_tcr2List; }
    // Checks both lists; a broken list is a fatal internal error.
    void CheckLists() const;

private:
    ETpuMatchRecord& Set(bool unitA, int32_t channel) { return m_records[(unitA ? 0 : 64) + (channel & 31)]; }
    ETpuMatchRecord& Clear(bool unitA, int32_t channel) {
        return m_records[(unitA ? 32 : 96) + (channel & 31)];
    }
    static void Walk(ETpuMatchList& list, int32_t t);
    static void Insert(ETpuMatchList& list, ETpuMatchRecord* record);
    static void Remove(ETpuMatchList& list, ETpuMatchRecord* record);
    // The record at index i taken out of its list and put in again at a new value; where it went. A
    // guess of where it goes spares the search when it is right or nearly.
    static int32_t MoveFrom(ETpuMatchList& list, ETpuMatchRecord* record, int32_t i, uint32_t value,
                            int32_t guess);
    // The hit bit a new match value gives at once; the lists checked in checked builds.
    void ApplyAfterSet(const ETpuMatchList& list, const ETpuMatchRecord& set, const ETpuMatchRecord& clear,
                       uint32_t value, bool greaterOrEqual);
    // Where the record is in its sorted list, or -1; nearWalk looks just behind the walk first.
    static int32_t IndexOf(const ETpuMatchList& list, const ETpuMatchRecord* record, bool nearWalk = true);
    static void Apply(const ETpuMatchRecord& record) {
        const uint32_t bit = 1u << (record.channel & 31);
        *record.hitMask = record.set ? *record.hitMask | bit : *record.hitMask & ~bit;
    }
    static void CheckList(const ETpuMatchList& list);
    static void KeepNext(ETpuMatchList& list) {
        list.nextValue = list.size != 0 ? static_cast<int32_t>(list.records[list.position]->value)
                                        : ETpuMatchList::NONE_NEXT;
    }

    uint32_t m_tcr2MaskA = 0;
    uint32_t m_tcr2MaskB = 0;
    ETpuMatchRecord m_records[128];
    ETpuMatchList m_tcr1List;
    ETpuMatchList m_tcr2List;
    uint32_t m_hitA = 0;
    uint32_t m_hitB = 0;
};
