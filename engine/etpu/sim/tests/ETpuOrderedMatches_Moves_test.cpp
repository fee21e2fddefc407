// A new match value on the same list moves each record once instead of removing and inserting both;
// the lists, their walk positions and the hit bits must come out as the plain removal and insertion
// give them. The reference below is that plain form, run side by side on random match writes.

#include "engine/etpu/sim/ETpuOrderedMatches.h"

#include "common/MersenneTwister.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A record by identity: unit A or B, set or clear, channel.
struct Ref_Record {
    bool unitA;
    bool set;
    int32_t channel;
    uint32_t value;
    bool operator==(const Ref_Record& o) const {
        return unitA == o.unitA && set == o.set && channel == o.channel && value == o.value;
    }
};

struct Ref_List {
    std::vector<int32_t> ids; // indexes into Ref_Matches::records
    int32_t position = 0;
    int32_t lastValue = -1;
};

// Removal by a scan from the front, insertion after every equal or lower value, one position back per
// removal, and the walk: the plain form of the ordered lists.
struct Ref_Matches {
    Ref_Record records[128];
    Ref_List lists[2];
    uint32_t hit[2] = {};
    const uint32_t* timeBase[2];

    Ref_Matches(const uint32_t& tcr1, const uint32_t& tcr2) : timeBase{&tcr1, &tcr2} {
        for (int32_t i = 0; i < 128; ++i) {
            records[i] = {i < 64, (i & 32) == 0, i & 31, 0};
        }
    }
    static int32_t Id(bool unitA, bool set, int32_t channel) {
        return (unitA ? 0 : 64) + (set ? 0 : 32) + channel;
    }
    void Apply(int32_t id) {
        const Ref_Record& r = records[id];
        uint32_t& mask = hit[r.unitA ? 0 : 1];
        mask = r.set ? mask | (1u << r.channel) : mask & ~(1u << r.channel);
    }
    void Remove(Ref_List& list, int32_t id) {
        for (size_t i = 0; i < list.ids.size(); ++i) {
            if (list.ids[i] == id) {
                list.ids.erase(list.ids.begin() + static_cast<std::ptrdiff_t>(i));
                if (list.position > 0) {
                    --list.position;
                }
                return;
            }
        }
    }
    void Insert(Ref_List& list, int32_t id) {
        size_t at = 0;
        while (at < list.ids.size() && records[list.ids[at]].value <= records[id].value) {
            ++at;
        }
        list.ids.insert(list.ids.begin() + static_cast<std::ptrdiff_t>(at), id);
    }
    void SetMatch(int32_t channel, uint32_t value, bool greaterOrEqual, bool onTcr1, bool unitA) {
        const int32_t set = Id(unitA, true, channel);
        const int32_t clear = Id(unitA, false, channel);
        for (Ref_List& list : lists) {
            Remove(list, set);
            Remove(list, clear);
        }
        value &= 0xFFFFFF;
        Ref_List& list = lists[onTcr1 ? 0 : 1];
        records[set].value = value;
        Insert(list, set);
        records[clear].value = (value + (greaterOrEqual ? 0x800000u : 1u)) & 0xFFFFFF;
        Insert(list, clear);
        const uint32_t t = *timeBase[onTcr1 ? 0 : 1] & 0xFFFFFF;
        const bool matched = greaterOrEqual ? ((t - value) & 0x800000u) == 0 : t == value;
        Apply(matched ? set : clear);
    }
    void Advance(int32_t which) {
        Ref_List& list = lists[which];
        if (list.position >= static_cast<int32_t>(list.ids.size())) {
            return;
        }
        const int32_t t = static_cast<int32_t>(*timeBase[which] & 0xFFFFFF);
        if (t >= list.lastValue && static_cast<int32_t>(records[list.ids[list.position]].value) > t) {
            list.lastValue = t;
            return;
        }
        if (t < list.lastValue) {
            for (size_t i = static_cast<size_t>(list.position); i < list.ids.size(); ++i) {
                Apply(list.ids[i]);
            }
            list.position = 0;
        }
        const int32_t size = static_cast<int32_t>(list.ids.size());
        while (static_cast<int32_t>(records[list.ids[list.position]].value) <= t) {
            Apply(list.ids[list.position]);
            if (++list.position >= size) {
                list.position = size - 1;
                break;
            }
        }
        list.lastValue = t;
    }
};

struct Side_By_Side {
    uint32_t tcr1 = 0;
    uint32_t tcr2 = 0;
    ETpuOrderedMatches m{tcr1, tcr2};
    Ref_Matches ref{tcr1, tcr2};

    void Compare(const ETpuMatchList& list, const Ref_List& expected) {
        ASSERT_EQ(list.size, static_cast<int32_t>(expected.ids.size()));
        ASSERT_EQ(list.position, expected.position);
        ASSERT_EQ(list.lastValue, expected.lastValue);
        for (int32_t i = 0; i < list.size; ++i) {
            const ETpuMatchRecord& r = *list.records[i];
            const bool unitA = r.hitMask == m.SetRecord(true, 0).hitMask;
            const Ref_Record seen{unitA, r.set != 0, r.channel, r.value};
            ASSERT_EQ(seen, ref.records[expected.ids[static_cast<size_t>(i)]]) << "at " << i;
        }
        ASSERT_EQ(list.records[list.size], nullptr);
    }
    void CompareAll() {
        Compare(m.Tcr1List(), ref.lists[0]);
        Compare(m.Tcr2List(), ref.lists[1]);
        ASSERT_EQ(m.HitMaskA(), ref.hit[0]);
        ASSERT_EQ(m.HitMaskB(), ref.hit[1]);
    }
};

TEST(OrderedMatchMoves, RandomMatchWritesLeaveTheListsAsRemovalAndInsertionWould) {
    // Few channels and a narrow value range give many equal values; some writes switch list or mode.
    for (const uint32_t range : {8u, 64u, 0x1000000u}) {
        SCOPED_TRACE(range);
        MersenneTwister random(0x51AB0000u + range);
        Side_By_Side x;
        for (int32_t step = 0; step < 20000; ++step) {
            const uint32_t r = random.mt_next();
            if ((r & 3u) == 0) {
                const int32_t channel = static_cast<int32_t>((r >> 2) % 12);
                const uint32_t value = x.tcr1 + random.mt_next() % range;
                const bool greaterOrEqual = ((r >> 8) & 15u) == 0;
                const bool onTcr1 = ((r >> 12) & 15u) != 0;
                const bool unitA = ((r >> 16) & 1u) != 0;
                x.m.SetMatch(channel, value, greaterOrEqual, onTcr1, unitA);
                x.ref.SetMatch(channel, value, greaterOrEqual, onTcr1, unitA);
            } else {
                // Mostly one count a step, now and then a jump or a wrap.
                const uint32_t jump = ((r >> 2) & 31u) == 0 ? random.mt_next() % range : 1;
                x.tcr1 = (x.tcr1 + jump) & 0xFFFFFF;
                x.tcr2 = (x.tcr2 + ((r >> 8) & 1u)) & 0xFFFFFF;
                x.m.AdvanceAll();
                x.ref.Advance(0);
                x.ref.Advance(1);
            }
            SCOPED_TRACE(step);
            ASSERT_NO_FATAL_FAILURE(x.CompareAll());
        }
        x.m.CheckLists();
    }
}

TEST(OrderedMatchMoves, PeriodicReArmsLeaveTheListsAsRemovalAndInsertionWould) {
    // Every unit re-armed at its match by a period of its own, as running functions do: a unit then moves
    // about as far as the last time, and the clears of greater-or-equal units lie in the order of their
    // sets, half the list away. The starts put the clears' wrap, and then the time base's, into the run.
    // Thirty channels leave the lists below their capacity.
    constexpr int32_t kChannels = 30;
    struct Case {
        uint32_t start;
        int32_t equalUnits; // the units of the first channels compare for equal, the rest greater-or-equal
        int32_t tcr2Units;  // the units of the last channels are on TCR2
    };
    for (const Case& k : {Case{0, 0, 0}, Case{0x7FF000, 0, 0}, Case{0xFFF000, 0, 0},
                          Case{0xFFF000, kChannels, 0}, Case{0x7FF000, 3, 4}}) {
        SCOPED_TRACE(k.start);
        SCOPED_TRACE(k.equalUnits);
        Side_By_Side x;
        x.tcr1 = x.tcr2 = k.start;
        uint32_t next[2][32] = {};
        auto arm = [&](int32_t unit, int32_t channel, uint32_t value) {
            const bool greaterOrEqual = channel >= k.equalUnits;
            const bool onTcr1 = channel < kChannels - k.tcr2Units;
            next[unit][channel] = value & 0xFFFFFF;
            x.m.SetMatch(channel, value, greaterOrEqual, onTcr1, unit == 0);
            x.ref.SetMatch(channel, value, greaterOrEqual, onTcr1, unit == 0);
        };
        auto period = [](int32_t unit, int32_t channel) {
            return 40u + 7u * static_cast<uint32_t>(channel) + 3u * static_cast<uint32_t>(unit);
        };
        for (int32_t unit = 0; unit < 2; ++unit) {
            for (int32_t channel = 0; channel < kChannels; ++channel) {
                arm(unit, channel, k.start + period(unit, channel));
            }
        }
        for (int32_t step = 0; step < 12000; ++step) {
            x.tcr1 = (x.tcr1 + 1) & 0xFFFFFF;
            x.tcr2 = (x.tcr2 + 1) & 0xFFFFFF;
            x.m.AdvanceAll();
            x.ref.Advance(0);
            x.ref.Advance(1);
            for (int32_t unit = 0; unit < 2; ++unit) {
                for (int32_t channel = 0; channel < kChannels; ++channel) {
                    const uint32_t t = channel < kChannels - k.tcr2Units ? x.tcr1 : x.tcr2;
                    if (next[unit][channel] == t) {
                        arm(unit, channel, t + period(unit, channel));
                    }
                }
            }
            SCOPED_TRACE(step);
            ASSERT_NO_FATAL_FAILURE(x.CompareAll());
        }
        x.m.CheckLists();
    }
}

} // namespace
