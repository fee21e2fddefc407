/*
 * Works the match lists through hand-picked counts: a test writes match values, moves a counter
 * and reads the hit masks. A match puts two records in its time base's sorted list, one that sets
 * the channel's hit bit and one that clears it. SetMatch compares with the current count at once;
 * after that the bits follow the counters only when AdvanceAll walks the lists. The last tests
 * cover the stored select bytes and the fatal checks on damaged lists.
 */
#include "engine/etpu/sim/ETpuOrderedMatches.h"

#include "engine/etpu/tests/ETpuTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr bool kUnitA = true;
constexpr bool kUnitB = false;

// The lists keep reading the two counters declared ahead of them, so assigning tcr1 or tcr2 is
// enough to move time, but nothing is applied until the next advance.
struct Matches {
    uint32_t tcr1 = 0;
    uint32_t tcr2 = 0;
    ETpuOrderedMatches m{tcr1, tcr2};

    bool HitA(int32_t channel) const { return (m.HitMaskA() >> channel) & 1u; }
    bool HitB(int32_t channel) const { return (m.HitMaskB() >> channel) & 1u; }
    // Jumps straight to the count; the walk applies, in order, the records lying between, so a set
    // and its clear can both pass in one call.
    void Tcr1(uint32_t t) {
        tcr1 = t;
        m.AdvanceAll();
    }
};

TEST(OrderedMatches, AnEqualMatchHitsForOneCount) {
    Matches x;
    x.Tcr1(0x0000F0);
    // The set record lies at 0x100 and the clear at 0x101, so the bit lasts for a single count.
    x.m.SetMatch(2, 0x000100, false, true, kUnitA);
    EXPECT_FALSE(x.HitA(2));
    x.Tcr1(0x0000FF);
    EXPECT_FALSE(x.HitA(2));
    x.Tcr1(0x000100);
    EXPECT_TRUE(x.HitA(2));
    EXPECT_FALSE(x.HitB(2)) << "unit A drives its own mask";
    x.Tcr1(0x000101);
    EXPECT_FALSE(x.HitA(2));
}

TEST(OrderedMatches, GreaterOrEqualIsHalfTheCounterRange) {
    struct Case {
        uint32_t now;
        bool matchedAtOnce;
    };
    // (t - value) with bit 23 clear means t is at or within half the range after the value.
    for (const Case& c : {Case{0x7FFFFF, true}, Case{0x000010, true}, Case{0x80000F, true},
                          Case{0x800011, false}, Case{0x00000F, false}}) {
        // For the value 0x10, 0x80000F gives a difference of 0x7FFFFF and matches, 0x800011 gives
        // 0x800001 and does not, and 0x00000F wraps to 0xFFFFFF and does not.
        SCOPED_TRACE(c.now);
        Matches x;
        x.tcr1 = c.now;
        x.m.SetMatch(7, 0x000010, true, true, kUnitB);
        EXPECT_EQ(x.HitB(7), c.matchedAtOnce);
    }
    // Entered too late, the unit waits for the wrap and then the value.
    Matches x;
    x.tcr1 = 0x900000;
    x.m.SetMatch(7, 0x000010, true, true, kUnitB);
    // This first walk passes the set at 0x000010 and then the clear at 0x800010, so the clear has
    // the last word.
    x.Tcr1(0xFFFFFF);
    EXPECT_FALSE(x.HitB(7));
    x.Tcr1(0x000005);
    EXPECT_FALSE(x.HitB(7));
    x.Tcr1(0x000010);
    EXPECT_TRUE(x.HitB(7));
    x.Tcr1(0x7FFFFF);
    EXPECT_TRUE(x.HitB(7));
    x.Tcr1(0x800010);
    EXPECT_FALSE(x.HitB(7)) << "cleared half the range later";
}

TEST(OrderedMatches, EqualValuesKeepTheirInsertionOrder) {
    Matches x;
    x.Tcr1(0x10);
    // The list becomes 5 set, 5 clear, 9 set, 3 set, 9 clear, 3 clear; channel 9 goes in before 3
    // so that ordering ties by channel number would fail.
    x.m.SetMatch(9, 0x40, false, true, kUnitA);
    x.m.SetMatch(3, 0x40, false, true, kUnitA);
    x.m.SetMatch(5, 0x20, false, true, kUnitA);
    const ETpuMatchList& list = x.m.Tcr1List();
    ASSERT_EQ(list.size, 6);
    std::vector<int32_t> sets;
    for (int32_t i = 0; i < list.size; ++i) {
        if (list.records[i]->set) {
            sets.push_back(list.records[i]->channel);
        }
    }
    EXPECT_EQ(sets, (std::vector<int32_t>{5, 9, 3}));
    EXPECT_EQ(list.records[list.size], nullptr);
    x.Tcr1(0x40);
    EXPECT_TRUE(x.HitA(9) && x.HitA(3));
    EXPECT_FALSE(x.HitA(5)) << "its equal match ended at 0x21";
}

TEST(OrderedMatches, AWrapAppliesWhatIsLeftOfTheTurn) {
    Matches x;
    x.Tcr1(0xFFFFF0);
    x.m.SetMatch(1, 0xFFFFF8, false, true, kUnitA);
    x.m.SetMatch(2, 0x000004, false, true, kUnitA);
    // Channel 2's records at 4 and 5 sort to the front and are passed here, which leaves the walk
    // waiting at channel 1's set.
    x.Tcr1(0xFFFFF2);
    EXPECT_FALSE(x.HitA(1));
    // The time base jumps past channel 1's match and wraps: the set and the clear of channel 1 are both
    // applied before the list restarts, so it ends unmatched.
    x.Tcr1(0x000001);
    EXPECT_FALSE(x.HitA(1));
    EXPECT_FALSE(x.HitA(2));
    x.Tcr1(0x000004);
    EXPECT_TRUE(x.HitA(2));
}

TEST(OrderedMatches, AUnitMovesToTheTcr2List) {
    Matches x;
    x.m.SetMatch(4, 0x300, false, true, kUnitA);
    EXPECT_EQ(x.m.Tcr1List().size, 2);
    // The mask bit only selects the time base; the two records change lists when Resort runs,
    // keeping the value 0x300.
    x.m.Tcr2Mask(kUnitA) |= 1u << 4;
    x.m.Resort(kUnitA, 4);
    EXPECT_EQ(x.m.Tcr1List().size, 0);
    EXPECT_EQ(x.m.Tcr2List().size, 2);
    x.Tcr1(0x300);
    EXPECT_FALSE(x.HitA(4));
    x.tcr2 = 0x300;
    x.m.AdvanceAll();
    EXPECT_TRUE(x.HitA(4));
}

TEST(OrderedMatches, SelectBytesAreStoredInverted) {
    Matches x;
    x.m.WrTBS(kUnitA, 6, 0b101);
    EXPECT_EQ(x.m.RdTBS(kUnitA, 6), 0b101u);
    EXPECT_EQ(x.m.SetRecord(kUnitA, 6).select[2], 0) << "equal";
    // This call takes the stored form, unlike WrTBS: a 1 written to bit 2 reads back as 0, turning
    // 0b101 into 0b001.
    x.m.WrTBSBool(kUnitA, 6, 2, 1);
    EXPECT_EQ(x.m.RdTBS(kUnitA, 6), 0b001u);
    EXPECT_EQ(x.m.RdTBS(kUnitB, 6), 0u);
}

TEST(OrderedMatchesDeath, BrokenListsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            etpu_test::PrepareToDie();
            Matches x;
            x.m.WrTBSBool(kUnitA, 0, 3, 1);
        },
        etpu_test::FatalPattern("Bad bit num, ETpuOrderedMatches::WrTBSBool()"));
    // Swapping puts the clear at 6 ahead of the set at 5.
    EXPECT_DEATH(
        {
            etpu_test::PrepareToDie();
            Matches x;
            x.m.SetMatch(0, 5, false, true, kUnitA);
            ETpuMatchList& list = x.m.Tcr1List();
            std::swap(list.records[0], list.records[1]);
            x.m.CheckLists();
        },
        etpu_test::FatalPattern("List out of order"));
    // The shortened list is still sorted and null-terminated, so only the lost clear record is
    // left to detect.
    EXPECT_DEATH(
        {
            etpu_test::PrepareToDie();
            Matches x;
            x.m.SetMatch(0, 5, false, true, kUnitA);
            ETpuMatchList& list = x.m.Tcr1List();
            list.records[1] = nullptr;
            list.size = 1;
            x.m.CheckLists();
        },
        etpu_test::FatalPattern("Overflow/underflow problem"));
}

} // namespace
