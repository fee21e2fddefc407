#include "engine/etpu/sim/ETpuOrderedMatches.h"

#include "common/Screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The first index in [low, high) whose record's value is above the value (Above) or at or above it; the
// records there are sorted. Halving a power of two without branches on the values: the records of a
// busy list are in no order a branch predictor learns.
template <bool Above>
[[gnu::always_inline]] inline int32_t Bound(ETpuMatchRecord* const* records, int32_t low, int32_t high,
                                            uint32_t value) {
    auto before = [value](const ETpuMatchRecord* r) { return Above ? r->value <= value : r->value < value; };
    ETpuMatchRecord* const* base = records + low;
    uint32_t count = static_cast<uint32_t>(high - low);
    if (count == 0) {
        return low;
    }
    // A first step that leaves a power of two to halve.
    uint32_t step = std::bit_floor(count);
    if (step != count && before(base[step])) {
        base += count - step;
    }
    for (step >>= 1; step != 0; step >>= 1) {
        base = before(base[step]) ? base + step : base;
    }
    return static_cast<int32_t>(base - records) + (before(*base) ? 1 : 0);
}

constexpr int32_t kNearSteps = 3;

// Bound<true> over [low, high), looked for a few records either side of a guess first: the answer is the
// one index whose records either side show it in a sorted range.
inline int32_t BoundNear(ETpuMatchRecord* const* records, int32_t low, int32_t high, uint32_t value,
                         int32_t guess) {
    if (guess >= low && guess <= high) {
        int32_t at = guess;
        if (at < high && records[at]->value <= value) {
            // Above: each record passed is at or below the value.
            const int32_t stop = std::min(high, at + kNearSteps + 1);
            for (++at; at < stop; ++at) {
                if (records[at]->value > value) {
                    return at;
                }
            }
            if (at == high) {
                return at;
            }
        } else if (at > low && records[at - 1]->value > value) {
            const int32_t stop = std::max(low, at - kNearSteps - 1);
            for (--at; at > stop; --at) {
                if (records[at - 1]->value <= value) {
                    return at;
                }
            }
            if (at == low) {
                return at;
            }
        } else {
            return at;
        }
    }
    return Bound<true>(records, low, high, value);
}

} // namespace

ETpuOrderedMatches::ETpuOrderedMatches(const uint32_t& tcr1, const uint32_t& tcr2) {
    m_tcr1List.timeBase = &tcr1;
    m_tcr2List.timeBase = &tcr2;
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

inline int32_t ETpuOrderedMatches::IndexOf(const ETpuMatchList& list, const ETpuMatchRecord* record,
                                           bool nearWalk) {
    // A unit is mostly re-armed soon after its match, so its set record lies just behind the walk.
    for (int32_t i = std::min(list.position, list.size - 1), k = 0; nearWalk && i >= 0 && k < 8; --i, ++k) {
        if (list.records[i] == record) {
            return i;
        }
    }
    for (int32_t i = Bound<false>(list.records, 0, list.size, record->value);
         i < list.size && list.records[i]->value == record->value; ++i) {
        if (list.records[i] == record) {
            return i;
        }
    }
    // Not where its value sorts it: look everywhere.
    for (int32_t i = 0; i < list.size; ++i) {
        if (list.records[i] == record) {
            return i;
        }
    }
    return -1;
}

[[gnu::always_inline]] inline int32_t ETpuOrderedMatches::MoveFrom(ETpuMatchList& list,
                                                                   ETpuMatchRecord* record, int32_t i,
                                                                   uint32_t value, int32_t guess) {
    // Where Insert would put it once it is out: after every other record of an equal or lower value.
    // The list is sorted, so only the side the value moves to is searched.
    ETpuMatchRecord** const records = list.records;
    int32_t at = 0;
    if (record->value <= value) {
        at = BoundNear(records, i + 1, list.size, value, guess + 1) - 1;
        std::memmove(&records[i], &records[i + 1], static_cast<size_t>(at - i) * sizeof records[0]);
    } else {
        at = BoundNear(records, 0, i, value, guess);
        std::memmove(&records[at + 1], &records[at], static_cast<size_t>(i - at) * sizeof records[0]);
    }
    records[at] = record;
    record->value = value;
    record->lastMove = at - i;
    // As its removal would.
    if (list.position > 0) {
        --list.position;
    }
    return at;
}

inline void ETpuOrderedMatches::ApplyAfterSet(const ETpuMatchList& list, const ETpuMatchRecord& set,
                                              const ETpuMatchRecord& clear, uint32_t value,
                                              bool greaterOrEqual) {
    const uint32_t t = *list.timeBase & 0xFFFFFF;
    const bool matched = greaterOrEqual ? ((t - value) & 0x800000u) == 0 : t == value;
    Apply(matched ? set : clear);
#ifndef NDEBUG
    // Insert and Remove keep the lists whole; the full walk is for the checked builds.
    CheckList(m_tcr1List);
    CheckList(m_tcr2List);
#endif
}

void ETpuOrderedMatches::SetMatch(int32_t channel, uint32_t value, bool greaterOrEqual, bool onTcr1,
                                  bool unitA) {
    ETpuMatchRecord& set = Set(unitA, channel);
    ETpuMatchRecord& clear = Clear(unitA, channel);
    value &= 0xFFFFFF;
    ETpuMatchList& list = onTcr1 ? m_tcr1List : m_tcr2List;
    const uint32_t clearValue = (value + (greaterOrEqual ? 0x800000u : 1u)) & 0xFFFFFF;
    // A new value on the same list: each record moves once, which leaves the list as removing both and
    // inserting both would.
    if (set.list == &list && clear.list == &list) {
        const int32_t s = IndexOf(list, &set);
        if (s >= 0) {
            // Found before the set record moves, then shifted as that move shifts it. The clear record
            // is mostly not near the walk: half the range ahead, or behind other records. Where every
            // unit of the list has the same clear offset, the clears lie in the order of their sets, half
            // the list away (ahead, or behind once they wrap), and move as far as their sets. A unit
            // re-armed by the same period mostly moves about as far as the last time.
            ETpuMatchRecord* const* const records = list.records;
            const int32_t half = list.size / 2;
            auto holds = [&](int32_t i) { return i >= 0 && i < list.size && records[i] == &clear; };
            int32_t c = holds(s + 1)      ? s + 1
                        : holds(s + half) ? s + half
                        : holds(s - half) ? s - half
                                          : IndexOf(list, &clear, false);
            const int32_t at = MoveFrom(list, &set, s, value, s + set.lastMove);
            if (c > s && c <= at) {
                --c;
            } else if (c >= at && c < s) {
                ++c;
            }
            if (c >= 0) {
                MoveFrom(list, &clear, c, clearValue, c + (at - s));
                KeepNext(list);
                set.select[2] = greaterOrEqual ? 1 : 0;
                clear.select[2] = set.select[2];
                ApplyAfterSet(list, set, clear, value, greaterOrEqual);
                return;
            }
        }
    }
    for (ETpuMatchList* list : {&m_tcr1List, &m_tcr2List}) {
        if (set.list == list) {
            Remove(*list, &set);
        }
        if (clear.list == list) {
            Remove(*list, &clear);
        }
    }
    set.value = value;
    set.select[2] = greaterOrEqual ? 1 : 0;
    Insert(list, &set);
    clear.value = clearValue;
    clear.select[2] = set.select[2];
    Insert(list, &clear);
    ApplyAfterSet(list, set, clear, value, greaterOrEqual);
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
    // After every record of an equal or lower value: the list is sorted, so a binary search finds it.
    const int32_t at = Bound<true>(list.records, 0, list.size - 1, record->value);
    std::memmove(&list.records[at + 1], &list.records[at],
                 static_cast<size_t>(list.size - 1 - at) * sizeof list.records[0]);
    list.records[at] = record;
    record->list = &list;
    KeepNext(list);
}

void ETpuOrderedMatches::Remove(ETpuMatchList& list, ETpuMatchRecord* record) {
    const int32_t i = IndexOf(list, record);
    if (i < 0) {
        return;
    }
    std::memmove(&list.records[i], &list.records[i + 1],
                 static_cast<size_t>(list.size - 1 - i) * sizeof list.records[0]);
    --list.size;
    list.records[list.size] = nullptr;
    record->list = nullptr;
    if (list.position > 0) {
        --list.position;
    }
    KeepNext(list);
}

void ETpuOrderedMatches::Walk(ETpuMatchList& list, int32_t t) {
    if (t < list.lastValue) {
        for (int32_t i = list.position; i < list.size; ++i) {
            Apply(*list.records[i]);
        }
        list.position = 0;
    }
    const ETpuMatchRecord* next = list.records[list.position];
    while (static_cast<int32_t>(next->value) <= t) {
        Apply(*next);
        if (++list.position >= list.size) {
            list.position = list.size - 1;
            next = list.records[list.position];
            break;
        }
        next = list.records[list.position];
    }
    list.lastValue = t;
    list.nextValue = static_cast<int32_t>(next->value);
}

void ETpuOrderedMatches::CheckLists() const {
    CheckList(m_tcr1List);
    CheckList(m_tcr2List);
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
