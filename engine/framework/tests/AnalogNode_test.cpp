// Analog nodes through a description table of the tests' own: the corners a waveform keeps, the pending
// point, interpolation, points at the time of the newest point, the ring, and the node queries with aliases.

#include "engine/framework/stimulus/AnalogNodeMgr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCurrent = 7;
constexpr uint32_t kBoost = 9;

// Two rows share kCurrent on purpose: a lookup by id reaches only the first, while the queries by
// position and by name must still find the second.
const AnalogNodeDesc kTable[] = {
    {"I_Inj1", "A", kCurrent, 0.0f, 20.0f},
    {"V_Boost", "V", kBoost, 0.0f, 80.0f},
    {"I_Inj2", "A", kCurrent, 0.0f, 10.0f}, // a second row with the first one's id
};

Time96 Us(double us) {
    return Time96::FromMicroseconds(us);
}

// A stored point with its time in microseconds, so that expected histories can be written as plain
// literals.
struct Stored {
    double us;
    float value;
    friend bool operator==(const Stored&, const Stored&) = default;
};

// Lists the history from oldest to newest, whatever the ring's state. Once the ring has wrapped,
// top() is the slot to be overwritten next and so holds the oldest point; before that the oldest
// is in slot 0.
std::vector<Stored> StoredPoints(const AnalogNodeData& node) {
    std::vector<Stored> out;
    int32_t index = node.wrapped() ? node.top() : 0;
    for (int32_t n = 0; n < node.StoredCount(); ++n) {
        const AnalogSample& s = node.SampleAt(index);
        // Stored compares exactly, so the time is rounded to a thousandth of a microsecond to
        // remove conversion noise; the value is left as stored.
        out.push_back({std::round(Time96::ToMicroseconds(s.time) * 1000.0) / 1000.0, s.value});
        index = (index + 1) % node.capacity();
    }
    return out;
}

// Mode 2, the default, interpolates between neighbours; modes 0 and 1 pick the point before or
// after. A failed query is reported with its time, and the test goes on.
float At(const AnalogNodeData& node, double us, int32_t mode = 2) {
    AnalogPoint point;
    EXPECT_EQ(node.GetValueAtTime(Us(us), mode, point), 0) << us;
    return point.value;
}

// The manager must be declared before current, which refers to a node inside it. The reset is
// needed because a node has no history, not even the (0, 0) seed, until its first one.
class AnalogNodes : public testing::Test {
protected:
    AnalogNodeMgr manager{kTable, 3, 1000};
    AnalogNodeData& current = *manager.FindNode(kCurrent);
    void SetUp() override { manager.ResetAll(); }
};

// Samples on one line leave only (0, 0) and (1, 1) stored, the two points that fix the slope; each
// later sample just replaces the pending point.
TEST_F(AnalogNodes, AStraightRunKeepsItsFirstTwoPointsAndOnePendingPoint) {
    ASSERT_STREQ(current.name(), "I_Inj1") << "the first node with the id";
    EXPECT_EQ(StoredPoints(current), (std::vector<Stored>{{0, 0}})) << "a reset seeds (0, 0)";
    for (int32_t us = 1; us <= 100; ++us) {
        manager.AddSample(kCurrent, Us(us), float(us));
    }
    EXPECT_EQ(StoredPoints(current), (std::vector<Stored>{{0, 0}, {1, 1}}));
    ASSERT_EQ(current.pending(), 1);
    EXPECT_EQ(current.pendingValue(), 100.0f);
    AnalogPoint last;
    ASSERT_EQ(manager.GetLastSample(kCurrent, last), 0);
    EXPECT_EQ(last.value, 100.0f) << "the pending point is the newest";
    EXPECT_FLOAT_EQ(At(current, 50.5), 50.5f) << "interpolated up to the pending point";

    // The turn stores the pending point as a corner; the way down starts a new run.
    for (int32_t us = 101; us <= 150; ++us) {
        manager.AddSample(kCurrent, Us(us), float(200 - us));
    }
    // The sample at 101 us breaks the slope, so the pending (100, 100) is stored and the breaking
    // sample after it. Those two fix the new slope, and 50 at 150 us is pending again.
    EXPECT_EQ(StoredPoints(current), (std::vector<Stored>{{0, 0}, {1, 1}, {100, 100}, {101, 99}}));
    EXPECT_EQ(current.pendingValue(), 50.0f);
    EXPECT_EQ(At(current, 100), 100.0f);
    // Interpolated between the stored (101, 99) and the pending (150, 50): 99 - 24 = 75.
    EXPECT_FLOAT_EQ(At(current, 125), 75.0f);
    EXPECT_EQ(At(current, 100.2, 0), 100.0f) << "mode 0: the stored point at or before";
    EXPECT_EQ(At(current, 100.2, 1), 99.0f) << "mode 1: the stored point at or after";
    AnalogPoint point;
    EXPECT_EQ(current.GetValueAtTime(Us(150.5), 2, point), 1) << "nothing after the pending point";
    // The time is that of the pending point, so the 1 comes from the unknown mode 3 and not from
    // the time.
    EXPECT_EQ(current.GetValueAtTime(Us(150), 3, point), 1);

    // A constant signal: the seed, its first point, then only the pending point moves.
    AnalogNodeData& boost = *manager.FindNode(kBoost);
    for (int32_t us = 1; us <= 20; ++us) {
        boost.AddSample(Us(us), 0.0f);
    }
    EXPECT_EQ(StoredPoints(boost), (std::vector<Stored>{{0, 0}, {1, 0}}));
    EXPECT_EQ(boost.pending(), 1);
}

TEST_F(AnalogNodes, ATriangleWaveKeepsItsPeaksAndValleysAndInterpolatesBetweenThem) {
    // Period 20 us between 0 and 10, sampled every 0.5 us for three periods.
    const auto wave = [](double us) {
        // Half-microsecond steps are exact in binary, so the wave's values can be compared with ==
        // below.
        const double phase = std::fmod(us, 20.0);
        return float(phase <= 10.0 ? phase : 20.0 - phase);
    };
    for (int32_t n = 1; n <= 120; ++n) {
        current.AddSample(Us(n * 0.5), wave(n * 0.5));
    }
    const std::vector<Stored> stored = StoredPoints(current);
    for (double corner : {10.0, 20.0, 30.0, 40.0, 50.0}) {
        bool found = false;
        for (const Stored& s : stored) {
            found = found || (s.us == corner && s.value == wave(corner));
        }
        EXPECT_TRUE(found) << "the corner at " << corner << " us";
    }
    for (const Stored& s : stored) {
        EXPECT_EQ(s.value, wave(s.us)) << "every stored point lies on the wave";
    }
    // The seed and the first sample make 2, and each of the five turns from 10 to 50 us adds the
    // corner and the sample after it: 2 + 5 * 2 = 12. The last fall, to 60 us, is still pending.
    EXPECT_LE(stored.size(), 12u) << "the corners and the point after each, not every sample";
    EXPECT_FLOAT_EQ(At(current, 15.0), 5.0f) << "halfway between the peak at 10 us and the valley at 20 us";
    EXPECT_FLOAT_EQ(At(current, 45.0), 5.0f);
    EXPECT_FLOAT_EQ(At(current, 57.5), 2.5f) << "on the way down to the pending point";
    float maximum = 0;
    float minimum = 0;
    // No stored point lies between 12.5 and 17.5 us, as the neighbours are at 10.5 and 20, so both
    // results come from the interpolated ends alone.
    ASSERT_EQ(current.MinMaxRange(Us(12.5), Us(17.5), maximum, minimum), 0);
    EXPECT_FLOAT_EQ(maximum, 7.5f) << "the ends are interpolated";
    EXPECT_FLOAT_EQ(minimum, 2.5f);
    // This range takes in the peak at 10 us and the valley at 20 us, which exceed its two ends,
    // both 5.
    ASSERT_EQ(current.MinMaxRange(Us(5), Us(25), maximum, minimum), 0);
    EXPECT_EQ(maximum, 10.0f);
    EXPECT_EQ(minimum, 0.0f);
    ASSERT_EQ(current.MinMaxRange(Us(55), Us(90), maximum, minimum), 0)
        << "an end past the pending point: the newest stored point ends the range";
    EXPECT_EQ(maximum, wave(55.0));
    current.MinMaxAll(maximum, minimum);
    EXPECT_EQ(maximum, 10.0f);
    EXPECT_EQ(minimum, 0.0f);
}

// A point at the time of the newest point, stored or pending, gives that point its value; nothing
// divides by the zero time between them, and the history keeps one point per time.
TEST_F(AnalogNodes, APointAtTheNewestPointsTimeReplacesItsValue) {
    // The first sample lands on the seed's own time and overwrites its 0, the second overwrites
    // the 3.
    current.AddSample(Us(0), 3.0f);
    current.AddSample(Us(0), 4.0f);
    EXPECT_EQ(StoredPoints(current), (std::vector<Stored>{{0, 4}})) << "two samples at time 0 after reset";

    AnalogNodeData& boost = *manager.FindNode(kBoost);
    boost.AddSample(Us(1), 1.0f);
    boost.AddSample(Us(2), 0.0f); // a turn: stored, no pending point
    ASSERT_EQ(boost.pending(), 0);
    // With nothing pending, the newest point is the stored (2, 0), so it is the one that becomes
    // 9.
    boost.AddSample(Us(2), 9.0f);
    EXPECT_EQ(StoredPoints(boost), (std::vector<Stored>{{0, 0}, {1, 1}, {2, 9}}));
    boost.AddSample(Us(3), 9.0f);
    // The sample at 3 us was stored, because it broke the rise from 1 to 9. Only now do two stored
    // points of 9 precede a third, which makes this one pending.
    boost.AddSample(Us(4), 9.0f);
    ASSERT_EQ(boost.pending(), 1);
    boost.AddSample(Us(4), 5.0f);
    EXPECT_EQ(boost.pendingValue(), 5.0f);
    EXPECT_EQ(boost.pendingTime(), Us(4));
    boost.AddSample(Us(5), 1.0f);
    for (const Stored& s : StoredPoints(boost)) {
        EXPECT_TRUE(std::isfinite(s.value));
    }
    // The fall to 1 stored the pending point with its replaced value, so halfway between (4, 5)
    // and (5, 1) is 3.
    EXPECT_FLOAT_EQ(At(boost, 4.5), 3.0f);
    const std::vector<Stored> before = StoredPoints(boost);
    boost.AddSample(Us(4.5), 7.0f);
    EXPECT_EQ(StoredPoints(boost), before) << "a point older than the newest one is dropped";
}

// The tolerance of 1e-8 per femtosecond alone lost a bend in a ramp that keeps rising: an injector
// current rising 1 A/us and then 0.2 A/us read 6 A instead of 10 A at the bend. A bend that changes
// the slope beyond the values' float resolution is a corner too; a straight ramp of rounded floats
// still keeps its few points.
TEST_F(AnalogNodes, ABendThatKeepsItsDirectionIsACornerButFloatRoundingIsNot) {
    // The first sample past the bend is 10.02 at 10.1 us, a slope of about 0.992 from the start
    // against 1 before: 0.8 % off, which must count as a corner although both slopes rise.
    for (int32_t n = 1; n <= 200; ++n) {
        const double us = n * 0.1;
        current.AddSample(Us(us), float(us <= 10.0 ? us : 10.0 + (us - 10.0) * 0.2));
    }
    EXPECT_NEAR(At(current, 10.0), 10.0f, 1e-4) << "the bend";
    EXPECT_NEAR(At(current, 15.0), 11.0f, 1e-4);
    // Four points are enough: the seed, the first sample, the bend and the sample after it. The
    // limit leaves room for a few more.
    EXPECT_LE(current.StoredCount(), 6);

    AnalogNodeData& boost = *manager.FindNode(kBoost);
    std::vector<float> ramp{0.0f};
    float v = 40.0f;
    for (int32_t n = 1; n <= 5000; ++n) {
        // Floats near 40 lie about 3.8e-6 apart, so each sum is rounded to a whole number of such
        // steps. The rounded values are kept in ramp, where entry n belongs to n * 0.02 us, and 50
        // us is entry 2500.
        v += 1e-5f; // a slow ramp, a few float steps at a time
        ramp.push_back(v);
        boost.AddSample(Us(n * 0.02), v);
    }
    EXPECT_LE(boost.StoredCount(), 20) << "rounding of the values makes no corners";
    EXPECT_NEAR(At(boost, 50.0), ramp[2500], 1e-5);
}

// The seed and six samples make seven corners for four slots, so the points at 0, 1 and 2 us are
// overwritten and the oldest left is the one at 3 us.
TEST(AnalogRing, AFullRingWrapsAndItsSearchesAndCursorsFollowIt) {
    AnalogNodeMgr manager(kTable, 3, 4);
    manager.ResetAll();
    AnalogNodeData& node = *manager.FindNode(kCurrent);
    // Every point a corner: 0, 5, 0, 5, ...
    for (int32_t us = 1; us <= 6; ++us) {
        node.AddSample(Us(us), us % 2 ? 5.0f : 0.0f);
    }
    ASSERT_TRUE(node.wrapped());
    EXPECT_EQ(StoredPoints(node), (std::vector<Stored>{{3, 5}, {4, 0}, {5, 5}, {6, 0}}));
    EXPECT_EQ(At(node, 1.0), 5.0f) << "a time before the oldest point gives its value";
    EXPECT_FLOAT_EQ(At(node, 4.5), 2.5f);
    AnalogCursor cursor;
    cursor.nodeId = kCurrent;
    // In a wrapped ring top() is the oldest point. GetNextSample moves before it reads, so the
    // value at the start is put into the list by hand.
    cursor.index = node.top();
    std::vector<float> forward{node.SampleAt(cursor.index).value};
    while (manager.GetNextSample(cursor) == 0) {
        forward.push_back(cursor.value);
    }
    EXPECT_EQ(forward, (std::vector<float>{5, 0, 5, 0}));
    int32_t steps = 0;
    // The failed step forward left the cursor on the newest point, so three steps back reach the
    // oldest, and the failing fourth leaves it there.
    while (manager.GetPrevSample(cursor) == 0) {
        ++steps;
    }
    EXPECT_EQ(steps, 3) << "back to the oldest point";
    EXPECT_EQ(cursor.time, Us(3));
    float maximum = 0;
    float minimum = 0;
    EXPECT_EQ(manager.MinMaxAll(kCurrent, maximum, minimum), 0);
    EXPECT_EQ(maximum, 5.0f);
    EXPECT_EQ(minimum, 0.0f);

    // An unknown id answers 1 and adds nothing.
    AnalogPoint point;
    manager.AddSample(99, Us(1), 1.0f);
    manager.AddAlias(99, "x");
    EXPECT_EQ(manager.GetValueAtTime(99, Us(1), 2, point), 1);
    EXPECT_EQ(manager.GetLastSample(99, point), 1);
    EXPECT_EQ(manager.MinMaxRange(99, Us(0), Us(1), maximum, minimum), 1);
    EXPECT_EQ(manager.MinMaxAll(99, maximum, minimum), 1);
    cursor.nodeId = 99;
    EXPECT_EQ(manager.GetNextSample(cursor), 1);

    // Built without a manager and never reset, so it lacks even the seed point and its queries
    // must answer 1.
    AnalogNodeData fresh(kTable[1], 8);
    EXPECT_EQ(fresh.GetLastSample(point), 1) << "no history before the first reset";
    EXPECT_EQ(fresh.GetValueAtTime(Us(0), 2, point), 1);
}

// Positions run through the table in order, each node's own name followed by its aliases in the
// order added. Two aliases on the second of three nodes give five positions and push I_Inj2 from 2
// to 4.
TEST(AnalogNodeInfoQueries, EachNodeAnswersUnderItsNameAndThenUnderEachAlias) {
    AnalogNodeMgr manager(kTable, 3, 16);
    manager.AddAlias(kBoost, "Vbst");
    manager.AddAlias(kBoost, "HV");
    // The unit belongs to the node, so the change must show in its alias rows as well.
    manager.FindNode(kBoost)->SetUnit("mV");
    struct Row {
        const char* name;
        const char* unit;
        uint32_t id;
        float scaleMax;
        uint8_t isAlias;
    };
    const Row rows[] = {{"I_Inj1", "A", kCurrent, 20.0f, 0},
                        {"V_Boost", "mV", kBoost, 80.0f, 0},
                        {"Vbst", "mV", kBoost, 80.0f, 1},
                        {"HV", "mV", kBoost, 80.0f, 1},
                        {"I_Inj2", "A", kCurrent, 10.0f, 0}};
    for (int32_t position = 0; position < 5; ++position) {
        SCOPED_TRACE(position);
        const Row& row = rows[position];
        AnalogNodeInfo info;
        ASSERT_EQ(manager.GetNodeInfo(position, info), 0);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.unit, row.unit);
        EXPECT_EQ(info.nodeId, row.id);
        EXPECT_EQ(info.isAlias, row.isAlias);
        float top;
        // The scale fields carry a float's bits in an integer; memcpy reads them back without
        // converting the number.
        std::memcpy(&top, &info.scaleMax, sizeof top);
        EXPECT_EQ(top, row.scaleMax);
        EXPECT_EQ(info.scaleMin, 0u) << "the bits of 0.0";

        // The lookup by name must land on the same row, including I_Inj2, which its shared id
        // cannot reach, and must tell an alias from the node's own name.
        AnalogNodeInfo byName;
        ASSERT_EQ(manager.GetNodeInfoByName(row.name, byName), 0);
        EXPECT_STREQ(byName.name, row.name);
        EXPECT_EQ(byName.isAlias, row.isAlias);
        EXPECT_EQ(byName.scaleMax, info.scaleMax);
    }
    AnalogNodeInfo info;
    // Position 5 is one past the last row; it and a negative position are both refused.
    EXPECT_EQ(manager.GetNodeInfo(5, info), 1);
    EXPECT_EQ(manager.GetNodeInfo(-1, info), 1);
    EXPECT_EQ(manager.GetNodeInfoByName("hv", info), 1) << "names compare case-sensitively";
    EXPECT_EQ(manager.GetNodeInfoByName(nullptr, info), 1);
    EXPECT_STREQ(manager.FindNode(kBoost)->GetAlias(1), "HV");
    EXPECT_EQ(manager.FindNode(kBoost)->GetAlias(2), nullptr);
}

} // namespace
