/*
 * Checks the ring that records simulated pin states over time, and the logic-analyzer layer on top
 * that decides which changes are worth an entry. The ring tests record known states and look them
 * up by sequence number, by slot and by time, also after wraps and resizes. The dump tests compare
 * the text files written from a ring. The scope tests build one object per window kind and check
 * its masks, log groups and thread marks. A state is four 32-bit words, 128 nodes, with node 0 in
 * the lowest bit of the last word.
 */
#include "engine/framework/stimulus/Tpu_Sim_Pin_Data.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

// A microsecond is 1000000000 fs. The product is added to a default-made Time96, which has to be
// zero.
Time96 Us(uint32_t microseconds) {
    Time96 t;
    Time96::AddProduct(t, microseconds, 1000000000u);
    return t;
}

// A state with only the given nodes set.
struct Nodes {
    uint32_t w[4] = {};
    Nodes(std::initializer_list<int32_t> set) {
        for (int32_t n : set) {
            // Node 80 is 80 / 32 = 2 words from the end, so word 1, bit 16. Node numbers have to
            // lie in 0 to 127, or the index leaves the array.
            w[3 - n / 32] |= 1u << (n % 32);
        }
    }
};

bool NodeOf(const uint32_t (&w)[4], int32_t node) {
    return ((w[3 - node / 32] >> (node % 32)) & 1u) != 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty ring of the given capacity.
struct Ring : Tpu_Sim_Pin_Data {
    explicit Ring(int32_t capacity) {
        // The reset comes first because a resize keeps the entries it finds. The one made at
        // construction would otherwise be carried over and take sequence number 0.
        ResetBuffer(Nodes{}.w, false);
        EXPECT_EQ(ResizePinBuffer(capacity), 0);
    }
    // Entry k at time 10 (k + 1) us, with the node states given.
    void Fill(const std::vector<uint32_t>& node3, const std::vector<uint8_t>& data = {}) {
        // `data`, when given, needs a byte for each entry of `node3`. The times start at 10 us
        // again on every call, so a second Fill goes back in time.
        for (size_t k = 0; k < node3.size(); ++k) {
            uint32_t dataA[4] = {};
            // Channel 3's data byte is byte 3 of data A: bits 24..31 of W3.
            dataA[3] = data.empty() ? 0 : uint32_t{data[k]} << 24;
            Record(Us(10 * static_cast<uint32_t>(k + 1)), (node3[k] ? Nodes{3} : Nodes{}).w, dataA, nullptr);
        }
    }
};

TEST(PinRing, ConstructionHoldsOneEntryAtTimeZero) {
    Tpu_Sim_Pin_Data ring;
    EXPECT_EQ(ring.GetCapacity(), 1000000);
    // Starts at 9 so that the 0 expected below is seen to have been written by GetStart.
    uint64_t first = 9;
    ASSERT_EQ(ring.GetStart(first), 1);
    EXPECT_EQ(first, 0u);
    uint32_t state[4];
    ring.GetPins(0, state);
    EXPECT_EQ(state[0], 0x2FB9FA7Fu);
    EXPECT_EQ(state[3], 0xB4B83360u);
    EXPECT_EQ(ring.GetTime(0), Time96{});
}

TEST(PinRing, SequenceNumbersRunOnAcrossWraps) {
    Ring ring(4);
    for (uint32_t k = 0; k < 5; ++k) {
        ring.Record(Us(k + 1), Nodes{static_cast<int32_t>(k)}.w, nullptr, nullptr);
    }
    uint64_t first = 0;
    // GetStart returns how many entries are held and sets `first` to the oldest number. Five
    // records in four slots leave numbers 1 to 4.
    EXPECT_EQ(ring.GetStart(first), 4);
    EXPECT_EQ(first, 1u);
    uint32_t state[4];
    double us = 0;
    EXPECT_EQ(ring.GetEvent(0, state, us), 1) << "overwritten";
    EXPECT_EQ(ring.GetEvent(5, state, us), 1) << "not yet written";
    ASSERT_EQ(ring.GetEvent(1, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 2.0);
    EXPECT_TRUE(NodeOf(state, 1));
    // GetEvent takes the sequence number, not the slot: number 4 sits in slot 0, over the lost
    // number 0.
    ASSERT_EQ(ring.GetEvent(4, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 5.0);
    Time96 oldest;
    ring.GetFirstEvent(oldest);
    EXPECT_EQ(oldest, Us(2));
    // A second lap goes on counting.
    for (uint32_t k = 5; k < 11; ++k) {
        ring.Record(Us(k + 1), Nodes{}.w, nullptr, nullptr);
    }
    // Eleven records have been made, so 7 to 10 are left.
    EXPECT_EQ(ring.GetStart(first), 4);
    EXPECT_EQ(first, 7u);
    ASSERT_EQ(ring.GetEvent(10, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 11.0);
    EXPECT_EQ(ring.GetEvent(6, state, us), 1);
}

TEST(PinRing, IndexWalksStopAtTheEnds) {
    Ring ring(4);
    int32_t index = 0;
    EXPECT_EQ(ring.GetOldestIndex(index), 1);
    EXPECT_EQ(ring.GetLastIndex(index), 1);
    // Six entries in four slots: the next write goes to 6 - 4 = 2, which therefore also holds the
    // oldest entry.
    ring.Fill({0, 0, 0, 0, 0, 0}); // wrapped, write position 2
    ASSERT_EQ(ring.GetOldestIndex(index), 0);
    EXPECT_EQ(index, 2);
    // This 1 is the refusal to go before the oldest entry, not a slot number. The index is left at
    // 2, where the walk below starts.
    EXPECT_EQ(ring.PrevIndex(index), 1);
    std::vector<int32_t> walked{index};
    while (ring.NextIndex(index) == 0) {
        walked.push_back(index);
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{2, 3, 0, 1}));
    int32_t last = 0;
    ASSERT_EQ(ring.GetLastIndex(last), 0);
    EXPECT_EQ(last, 1);
}

TEST(PinRing, NodeByTimeInBothModes) {
    struct Case {
        uint32_t us;
        int32_t mode;
        int32_t result;
        int32_t index;
    };
    // Entries at 10, 20, 30, 40 us.
    const Case cases[] = {
        {5, 0, 1, 0},  {5, 1, 0, 0},  {25, 0, 0, 1}, {25, 1, 0, 2},
        {30, 0, 0, 2}, {30, 1, 0, 2}, {45, 0, 0, 3}, {45, 1, 1, 3},
    };
    Ring ring(8);
    // Mode 0 looks for the last entry at or before the time, mode 1 for the first at or after it.
    // 25 us thus gives slot 1 (20 us) or slot 2 (30 us), and exactly 30 us gives slot 2 in both.
    // With no such entry the result is 1 and the cursor is at the nearest end, as slot 3 for 45 us
    // in mode 1.
    ring.Fill({0, 1, 1, 0});
    for (const Case& c : cases) {
        Pin_Node_Cursor cursor;
        cursor.node = 3;
        EXPECT_EQ(ring.GetNodeByTime(Us(c.us), c.mode, cursor, false), c.result)
            << c.us << " mode " << c.mode;
        EXPECT_EQ(cursor.index, c.index) << c.us << " mode " << c.mode;
        EXPECT_EQ(cursor.value, c.index == 1 || c.index == 2 ? 1 : 0);
    }
    // Wrapped: entries at 30..60 us in array slots 2, 3, 0, 1; the older part is searched first.
    Ring wrapped(4);
    wrapped.Fill({0, 0, 1, 0, 1, 1});
    Pin_Node_Cursor cursor;
    cursor.node = 3;
    // 45 us falls between slot 3 (40 us) and slot 0 (50 us), so the search has to pass from the
    // end of the array to its start. A plain binary search over the slots would fail, since their
    // times run 50, 60, 30, 40.
    ASSERT_EQ(wrapped.GetNodeByTime(Us(45), 0, cursor, false), 0);
    EXPECT_EQ(cursor.index, 3);
    EXPECT_EQ(cursor.time, Us(40));
    ASSERT_EQ(wrapped.GetNodeByTime(Us(45), 1, cursor, false), 0);
    EXPECT_EQ(cursor.index, 0);
    EXPECT_EQ(cursor.time, Us(50));
    // The entry at 20 us would have answered this, but it was overwritten, and the oldest left is
    // at 30 us.
    EXPECT_EQ(wrapped.GetNodeByTime(Us(25), 0, cursor, false), 1);
    Tpu_Sim_Pin_Data empty;
    empty.ResetBuffer(Nodes{}.w, false);
    EXPECT_EQ(empty.GetNodeByTime(Us(1), 0, cursor, false), 1);
}

TEST(PinRing, NextAndPreviousNodeChanges) {
    Ring ring(8);
    // Index:      0  1  2  3  4  5
    ring.Fill({0, 1, 1, 0, 0, 1}, {7, 7, 9, 9, 9, 9});
    Pin_Node_Cursor cursor;
    cursor.node = 3;
    ASSERT_EQ(ring.GetFirstNodeState(cursor, false), 0);
    std::vector<int32_t> forward;
    // The first entry is the starting point and not a change. Slot 2 differs from slot 1 in the
    // data byte alone, and slot 4 repeats slot 3, so neither counts here.
    while (ring.GetNextNodeChange(cursor, false) == 0) {
        forward.push_back(cursor.index);
    }
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(cursor.index, 5) << "the newest entry leaves the cursor where it was";
    std::vector<int32_t> back;
    while (ring.GetPrevNodeChange(cursor, false) == 0) {
        back.push_back(cursor.index);
    }
    // From 5 the run of 0 before it started at 3, then the run of 1 at 1; before 1 the oldest is reached.
    EXPECT_EQ(back, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(cursor.index, 1);
    // With data the data byte's change at index 2 counts too.
    ASSERT_EQ(ring.GetFirstNodeState(cursor, true), 0);
    EXPECT_EQ(cursor.data, 7);
    forward.clear();
    while (ring.GetNextNodeChange(cursor, true) == 0) {
        forward.push_back(cursor.index);
    }
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 3, 5}));
    EXPECT_EQ(cursor.data, 9);
}

TEST(PinRing, NodeDataBytesFollowTheChannel) {
    Tpu_Sim_Pin_Data ring;
    ring.ResetBuffer(Nodes{}.w, false);
    // Data A byte k = bits 8k..8k+7 with W3 least significant: byte 0 is channel 0, byte 5 channel 5.
    const uint32_t dataA[4] = {0xF0000000, 0, 0x0000AB00, 0x000000C1};
    const uint32_t dataB[4] = {0, 0, 0, 0x000000D7};
    ring.Record(Us(1), Nodes{}.w, dataA, dataB);
    const struct {
        int32_t node;
        uint8_t data;
    } cases[] = {{0, 0xC1}, {5, 0xAB}, {15, 0xF0}, {16, 0xD7}, {32, 0xC1}, {37, 0xAB}, {64, 0xC1}, {65, 0}};
    // The cases fit a channel of node modulo 32: node 37 is channel 5, whose byte is bits 8 to 15
    // of dataA[2], 0xAB. From channel 16 on the bytes come from data B, so node 16 reads its byte
    // 0, 0xD7.
    for (const auto& c : cases) {
        EXPECT_EQ(ring.GetNodeData(0, c.node), c.data) << "node " << c.node;
    }
}

TEST(PinRing, ResizeKeepsTheNewestAndTheNumbers) {
    Ring ring(8);
    ring.Fill({0, 1, 0, 1, 0, 1}); // sequence numbers 0..5
    // Of six entries the newest four stay, numbers 2 to 5. Number 2 was recorded third, at 30 us,
    // and still answers to that number.
    ASSERT_EQ(ring.ResizePinBuffer(4), 0);
    uint64_t first = 0;
    EXPECT_EQ(ring.GetStart(first), 4);
    EXPECT_EQ(first, 2u);
    uint32_t state[4];
    double us = 0;
    ASSERT_EQ(ring.GetEvent(2, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 30.0);
    ASSERT_EQ(ring.GetEvent(5, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 60.0);
    EXPECT_EQ(ring.GetEvent(1, state, us), 1);
    // Growing brings nothing back and renumbers nothing; the next record simply becomes number 6.
    ASSERT_EQ(ring.ResizePinBuffer(16), 0);
    EXPECT_EQ(ring.GetStart(first), 4);
    EXPECT_EQ(first, 2u);
    ring.Record(Us(70), Nodes{}.w, nullptr, nullptr);
    ASSERT_EQ(ring.GetEvent(6, state, us), 0);
    EXPECT_DOUBLE_EQ(us, 70.0);
    // A size of 0 is refused, and the ring keeps its 16 slots.
    EXPECT_EQ(ring.ResizePinBuffer(0), 1);
    EXPECT_EQ(ring.GetCapacity(), 16);
}

TEST(PinRing, ResetReusesTheRingItHas) {
    Ring ring(100);
    ring.Fill({1, 0, 1});
    // The address of slot 0 shows whether the reset allocated again. It must not, and it must not
    // go back to the 1000000 slots of a new ring either.
    const Pin_Transition* before = &ring.GetEntry(0);
    // With true the state given becomes the first entry, at time zero with number 0. With false
    // the ring stays empty.
    ring.ResetBuffer(Nodes{5}.w, true);
    EXPECT_EQ(&ring.GetEntry(0), before);
    EXPECT_EQ(ring.GetCapacity(), 100) << "the resized ring stays";
    uint64_t first = 9;
    EXPECT_EQ(ring.GetStart(first), 1);
    EXPECT_EQ(first, 0u);
    uint32_t state[4];
    ring.GetPins(0, state);
    EXPECT_TRUE(NodeOf(state, 5));
    EXPECT_EQ(ring.GetTime(0), Time96{});
}

class PinDump : public testing::Test {
protected:
    Temp_Folder folder;
};

TEST_F(PinDump, LinesInTheFormatsOfEachKind) {
    Tpu_Sim_Pin_Data ring;
    ring.ResetBuffer(Nodes{}.w, false);
    ring.Record(Time96{}, Nodes{}.w, nullptr, nullptr);
    ring.Record(Us(1), Nodes{64, 32 + 31, 32, 0, 1, 2, 3}.w, nullptr, nullptr);
    // 2^32 periods of 10 ns and one more.
    Time96 late{0, 0, 0, 0};
    // 2^32 doesn't fit a 32-bit factor, so half as many periods of double length are used: 2^31 *
    // 20000000 fs. One more period of 10000000 fs makes the low half of the printed count 1.
    Time96::AddProduct(late, 0x80000000u, 20000000u);
    late = Time96::Add(late, Time96{0, 0, 10000000u, 0});
    ring.Record(late, Nodes{127, 112, 111}.w, nullptr, nullptr);
    const std::string etpu = folder.File("etpu.BV");
    // Time is printed in hex periods, high word first: 1 us / 10 ns = 100 = 0x64. In this format
    // node 64 comes next, then nodes 63 to 32 and 31 to 0, so nodes 111, 112 and 127 don't show.
    ASSERT_EQ(ring.WritePinDump(etpu.c_str(), 3, 10000000.0, false), 0);
    EXPECT_EQ(ReadFile(etpu), "0,00000000 0 00000000 00000000\n"
                              "0,00000064 1 80000001 0000000F\n"
                              "1,00000001 0 00000000 00000000\n");
    const std::string tpu = folder.File("tpu.BV");
    // This format prints one word: nodes 112 to 127 as bits 0 to 15 and node 111 as bit 16. Nodes
    // 112, 127 and 111 together give 0x00018001.
    ASSERT_EQ(ring.WritePinDump(tpu.c_str(), 2, 10000000.0, false), 0);
    EXPECT_EQ(ReadFile(tpu), "0,00000000 00000000\n"
                             "0,00000064 00000000\n"
                             "1,00000001 00018001\n");
    // A period outside 1e6..4e9 fs counts in the default period (59601859 fs): 1 us is 16 periods.
    ASSERT_EQ(ring.WritePinDump(tpu.c_str(), 2, 5.0, false), 0);
    // A line is 20 characters with its newline, so this is the time field of the second line. 1 us
    // / 59.601859 ns is 16.78, cut to 16 = 0x10.
    EXPECT_EQ(ReadFile(tpu).substr(20, 11), "0,00000010 ");
}

TEST_F(PinDump, AWrappedRingIsWrittenOnlyWhenNothingWasLost) {
    Ring ring(4);
    // The write position is 0 again, but no entry has been overwritten. The writer must not take a
    // full ring for a ring with losses, hence no message.
    ring.Fill({0, 1, 0, 1}); // exactly one lap: write position 0
    const std::string path = folder.File("lap.BV");
    EXPECT_EQ(CaptureScreen([&] { EXPECT_EQ(ring.WritePinDump(path.c_str(), 3, 10000000.0, false), 0); }),
              "");
    ring.Fill({0});
    // The lap written above has to go, or the check for a missing file would find the old one.
    std::remove(path.c_str());
    std::string shown =
        CaptureScreen([&] { EXPECT_EQ(ring.WritePinDump(path.c_str(), 3, 10000000.0, false), 1); });
    EXPECT_NE(
        shown.find("Pin transition data buffer has wrapped and is therefore missing pin transition data."),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("The data file has NOT been written."), std::string::npos) << shown;
    EXPECT_FALSE(std::ifstream(path).good());
    // Forced, the file is written and the warning says so.
    shown = CaptureScreen([&] { EXPECT_EQ(ring.WritePinDump(path.c_str(), 3, 10000000.0, true), 0); });
    EXPECT_EQ(shown.find("NOT been written"), std::string::npos) << shown;
    EXPECT_NE(shown.find("missing pin transition data"), std::string::npos) << shown;
    // Compares the length alone: four entries in lines of equal width.
    EXPECT_EQ(ReadFile(path).size(), 4 * std::string("0,000003E8 0 00000000 00000000\n").size());
}

TEST_F(PinDump, OpenAndWriteFailuresAreReported) {
    Tpu_Sim_Pin_Data ring;
    std::string shown =
        CaptureScreen([&] { EXPECT_EQ(ring.WritePinDump(folder.path.c_str(), 3, 1e7, false), 1); });
    EXPECT_NE(shown.find("Unable to open the pin transition data dump file for writing, "), std::string::npos)
        << shown;
    // /dev/full opens normally but refuses the data with "no space left". The writer must
    // therefore check the result of writing, and not just that of opening.
    shown = CaptureScreen([&] { EXPECT_EQ(ring.WritePinDump("/dev/full", 3, 1e7, false), 1); });
    EXPECT_NE(shown.find("Unable to write the pin transition data dump file,"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/dev/full"), std::string::npos) << shown;
}

TEST(PinLogGroups, TableChecks) {
    EXPECT_EQ(CheckPinLogGroups(g_pinLogGroups, PIN_LOG_GROUPS), 0);
    Pin_Log_Group bad[2] = {g_pinLogGroups[0], g_pinLogGroups[1]};
    // Row 1 now claims to be group 0. A group number that isn't the row's own is result 1; a wrong
    // node list below is result 2.
    bad[1].group = 0;
    EXPECT_EQ(CheckPinLogGroups(bad, 2), 1);
    bad[1] = g_pinLogGroups[1];
    bad[1].etpuCount = 12;
    EXPECT_EQ(CheckPinLogGroups(bad, 2), 2);
    bad[1] = g_pinLogGroups[1];
    // Nodes end at 127, so 128 is the first number outside a state. The row was restored before,
    // so this is its one error.
    bad[1].etpu[0] = 128;
    EXPECT_EQ(CheckPinLogGroups(bad, 2), 2);
}

// Logic-analyzer data of the three kinds (window kinds 50 eTPU, 31 TPU, 10 MC33816) and of a window
// kind whose target has no logic analyzer.
class ScopeData : public testing::Test {
protected:
    // The object is tied to the fixture's manager, which outlives it because locals of the test
    // body go before the fixture.
    std::unique_ptr<Tpu_Sim_Scope_Data> Make(int32_t partnerKind) {
        return std::make_unique<Tpu_Sim_Scope_Data>(manager, 0, nullptr, partnerKind);
    }
    Top_Obj_Mgr manager;
};

TEST_F(ScopeData, MasksPerKind) {
    struct Case {
        int32_t partnerKind;
        uint32_t enable[4];
        uint32_t constant[4];
    };
    // Nodes 80 and 81 (word 1, bits 16 and 17) are enabled for every kind.
    const Case cases[] = {
        {50, {0x00020000, 0x00030027, 0xFFFFFFFF, 0xFFFFFFFF}, {0x00020000, 0x00000027, 0, 0}},
        {31, {0xFFFF0000, 0x00030000, 0, 0}, {0, 0, 0, 0}},
        {10, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0, 0, 0, 0}},
        {66, {0, 0x00030000, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto scope = Make(c.partnerKind);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(scope->GetEnableMask()[k], c.enable[k]) << "kind " << c.partnerKind << " word " << k;
            EXPECT_EQ(scope->GetConstantMask()[k], c.constant[k])
                << "kind " << c.partnerKind << " word " << k;
        }
        uint32_t mask = 0;
        // Without any setup, thread group n holds just channel n: group 3 gives 1 << 3 = 8.
        EXPECT_EQ(scope->GetThreadGroup(3, mask), 0);
        EXPECT_EQ(mask, 8u);
    }
    auto etpu = Make(50);
    EXPECT_TRUE(etpu->IsNodeLogged(0));
    EXPECT_TRUE(etpu->IsNodeLogged(63));
    EXPECT_FALSE(etpu->IsNodeLogged(64)) << "held at 1";
    EXPECT_FALSE(etpu->IsNodeLogged(97));
    EXPECT_TRUE(etpu->IsNodeLogged(80));
    const std::string shown = CaptureScreen([&] { Make(66)->Reset(Nodes{}.w); });
    EXPECT_NE(shown.find("Missing Tpu_Sim_Scope_Data:: reset stuff for a target"), std::string::npos)
        << shown;
}

TEST_F(ScopeData, LogsOnlyChangesOfTheLoggedState) {
    auto scope = Make(50);
    // The reset makes entry 0. Of the five calls that follow, those at 1, 3 and 4 us add an entry,
    // which gives four in all.
    scope->Reset(Nodes{}.w);
    const uint32_t* none = nullptr;
    scope->LogPins(Us(1), Nodes{3}.w, nullptr, false, none, none);
    scope->LogPins(Us(2), Nodes{3, 97}.w, nullptr, false, none, none); // node 97 is not logged
    scope->LogPins(Us(3), Nodes{3, 97}.w, nullptr, true, none, none);  // forced
    const uint32_t dataA[4] = {0, 0, 0, 1};
    const uint32_t dataB[4] = {};
    scope->LogPins(Us(4), Nodes{3}.w, nullptr, false, dataA, dataB); // new channel data
    // Same pins and same data as the call before, so nothing is recorded.
    scope->LogPins(Us(5), Nodes{3}.w, nullptr, false, dataA, dataB);
    uint64_t first = 0;
    ASSERT_EQ(scope->GetStart(first), 4);
    EXPECT_EQ(scope->GetTime(1), Us(1));
    EXPECT_EQ(scope->GetTime(2), Us(3));
    EXPECT_EQ(scope->GetTime(3), Us(4));
    uint32_t state[4];
    scope->GetPins(2, state);
    // Node 3 as given, plus the five nodes that are held at 1. Node 97 was high in the call but is
    // masked out, even in a forced entry.
    const Nodes expected{3, 113, 64, 65, 66, 69};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(state[k], expected.w[k]) << k;
        EXPECT_EQ(scope->GetLastState()[k], expected.w[k]) << k;
    }
    EXPECT_EQ(scope->GetNodeData(3, 0), 1);
}

// A step may leave out its call for a change outside the recorded bits: a change is recorded exactly
// when it touches one, for each kind and with log groups on.
TEST_F(ScopeData, RecordedBitsAreTheBitsWhoseChangeIsRecorded) {
    struct Case {
        const char* name;
        int32_t partnerKind;
        uint32_t groups;
    };
    const Case cases[] = {
        {"eTPU", 50, 0},
        {"eTPU, counters and threads", 50, (1u << 1) | (1u << 3)},
        {"eTPU, every group", 50, 0x1F},
        {"TPU", 31, 0},
        {"MC33816", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scope = Make(c.partnerKind);
        for (int32_t group = 0; group < 5; ++group) {
            if ((c.groups >> group) & 1u) {
                scope->EnableDisableLog(true, group);
            }
        }
        uint32_t bits[4] = {};
        int32_t recorded = 0;
        for (int32_t node = 0; node < 128; ++node) {
            scope->Reset(Nodes{}.w);
            // The last state in its recorded form.
            scope->LogPins(Us(1), Nodes{}.w);
            scope->RecordedBits(bits);
            // The write position moves exactly when an entry is added. The ring is far larger than
            // the few entries made after a reset, so it can't come back to the same value.
            const uint32_t before = scope->GetWritePosition();
            scope->LogPins(Us(2), Nodes{node}.w);
            const bool logged = scope->GetWritePosition() != before;
            EXPECT_EQ(logged, NodeOf(bits, node)) << "node " << node;
            recorded += logged ? 1 : 0;
        }
        // Without this, a kind that records nothing and reports no bits would pass.
        EXPECT_GT(recorded, 0);
    }
    // A reset records the pins masked as every later entry: an unlogged node high at the reset starts
    // at 0, and its fall shows no change that never happened.
    auto scope = Make(50);
    ASSERT_FALSE(scope->IsNodeLogged(97));
    scope->Reset(Nodes{97, 3}.w);
    uint32_t bits[4] = {};
    scope->RecordedBits(bits);
    EXPECT_FALSE(NodeOf(bits, 97));
    EXPECT_TRUE(NodeOf(bits, 3));
    int32_t first = 0;
    ASSERT_EQ(scope->GetOldestIndex(first), 0);
    EXPECT_EQ(scope->GetEntry(first).NodeBit(97), 0u);
    EXPECT_EQ(scope->GetEntry(first).NodeBit(3), 1u);
    const uint32_t before = scope->GetWritePosition();
    scope->LogPins(Us(1), Nodes{3}.w);
    // Node 97 has fallen but was not recorded as high, so nothing changed. Node 3 was, and its
    // fall makes an entry.
    EXPECT_EQ(scope->GetWritePosition(), before);
    scope->LogPins(Us(2), Nodes{}.w);
    EXPECT_NE(scope->GetWritePosition(), before);
}

TEST_F(ScopeData, LogGroupsPerKind) {
    auto etpu = Make(50);
    etpu->Reset(Nodes{}.w);
    EXPECT_FALSE(etpu->GetLogCounters());
    etpu->SetLogCounters(true);
    EXPECT_TRUE(etpu->GetLogCounters());
    // Turning a group on enables all its member nodes, here 97 and 98 for the counters.
    EXPECT_TRUE(etpu->IsNodeLogged(97));
    EXPECT_TRUE(etpu->IsNodeLogged(98));
    etpu->SetLogChanNodes(true);
    for (int32_t node : {110, 111, 122, 123, 124, 125, 126, 127}) {
        EXPECT_TRUE(etpu->IsNodeLogged(node)) << node;
    }
    // Node 121 lies in the gap between 111 and 122 and must stay off: the group is a list of
    // nodes, not a range.
    EXPECT_FALSE(etpu->IsNodeLogged(121));
    EXPECT_TRUE(etpu->GetLogTcrclk() == false && etpu->GetLogAngleMode() == false &&
                etpu->GetLogThreads() == false);
    // Node 64 was held at 1 until now. Its group has to take it out of the constant mask as well,
    // or it would still not count as logged.
    etpu->SetLogTcrclk(true);
    EXPECT_TRUE(etpu->IsNodeLogged(64));

    std::vector<int32_t> members;
    int32_t counter = 0;
    int32_t node = 0;
    // The counter holds the place in the walk, so it has to be set before the first
    // NextGroupMember, which gives a member and 0 until the list ends.
    etpu->FirstGroupMember(counter);
    while (etpu->NextGroupMember(2, counter, node) == 0) {
        members.push_back(node);
    }
    EXPECT_EQ(members, (std::vector<int32_t>{99, 100, 101, 102, 103, 104, 105, 106, 107}));

    const struct {
        int32_t partnerKind;
        int32_t node;
        int32_t result;
        int32_t group;
        const char* name;
    } cases[] = {
        {50, 64, 0, 0, "External TCRCLK Pin"},
        {50, 98, 0, 1, "TCR1 and TCR2 counter least signficant bits"},
        {50, 110, 0, 4, "Channel Nodes group"},
        {50, 5, 1, 5, "Invalid Group of pins"},
        {31, 111, 0, 0, "External TCRCLK Pin"},
        {31, 100, 0, 3, "Thread Indicator groups"},
        {31, 64, 1, 5, "Invalid Group of pins"},
        {10, 64, 1, 5, "Invalid Group of pins"},
    };
    for (const auto& c : cases) {
        auto scope = Make(c.partnerKind);
        const char* name = nullptr;
        int32_t group = -1;
        // The answer depends on the window kind: group 0 is node 64 for kind 50 but node 111 for
        // kind 31. A node in no group gives 1, with group 5, one past the last, and a name that
        // can still be shown.
        EXPECT_EQ(scope->GetGroupInfo(c.node, name, group), c.result) << c.partnerKind << " " << c.node;
        EXPECT_EQ(group, c.group) << c.partnerKind << " " << c.node;
        EXPECT_STREQ(name, c.name);
    }
    auto tpu = Make(31);
    tpu->Reset(Nodes{}.w);
    EXPECT_FALSE(tpu->GetLogChanNodes());
    tpu->SetLogChanNodes(true);
    for (int32_t n = 0; n <= 4; ++n) {
        EXPECT_TRUE(tpu->IsNodeLogged(n)) << n;
    }
    auto mc = Make(10);
    EXPECT_FALSE(mc->IsLogEnabled(0)) << "a group without members";
    counter = 0;
    EXPECT_EQ(mc->NextGroupMember(0, counter, node), 1);

    auto other = Make(66);
    // Kind 66 has no group table to look in. The calls must still return, with a message on the
    // screen instead of a crash.
    const std::string shown = CaptureScreen([&] {
        const char* name = nullptr;
        int32_t group = 0;
        other->GetGroupInfo(1, name, group);
        other->EnableDisableLog(true, 1);
        other->IsLogEnabled(1);
    });
    for (const char* text : {"Unsupported Target Type Encountered, ScopeData::GetGroupInfo()",
                             "Unsupported Target Type Encountered, ScopeData::EnableDisableLog()",
                             "Unsupported Target Type Encountered, ScopeData::IsLogEnabled()"}) {
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
}

TEST_F(ScopeData, ADisabledNodeKeepsItsNewestValue) {
    for (uint32_t newest : {0u, 1u}) {
        auto scope = Make(50);
        scope->Reset(Nodes{}.w);
        // Node 6 is raised in the other case so that an entry is made there too, with node 5 low
        // in it.
        scope->LogPins(Us(1), newest ? Nodes{5}.w : Nodes{6}.w, nullptr, false, nullptr, nullptr);
        scope->EnableDisableNode(5, false);
        EXPECT_FALSE(scope->IsNodeLogged(5));
        scope->LogPins(Us(2), newest ? Nodes{}.w : Nodes{5}.w, nullptr, false, nullptr, nullptr);
        // Node 7 forces a new entry after the disabled node 5 has moved. That entry must show node
        // 5 as it was when it was switched off, so that its trace stays flat and doesn't follow
        // the pin.
        scope->LogPins(Us(3), newest ? Nodes{7}.w : Nodes{5, 7}.w, nullptr, false, nullptr, nullptr);
        int32_t index = 0;
        ASSERT_EQ(scope->GetLastIndex(index), 0);
        uint32_t state[4];
        scope->GetPins(index, state);
        EXPECT_EQ(NodeOf(state, 5), newest == 1) << newest;
        EXPECT_TRUE(NodeOf(state, 7));
        scope->EnableDisableNode(5, true);
        EXPECT_TRUE(scope->IsNodeLogged(5));
    }
}

TEST_F(ScopeData, ThreadMarksFollowTheThreadGroups) {
    auto etpu = Make(50);
    // The mask lists the channels of a group. Channel 7 is now in groups 0 and 2, and still in
    // group 7 by default. Groups run from 0 to 7, so 8 and -1 are refused.
    ASSERT_EQ(etpu->SetThreadGroup(1u << 7, 0), 0);
    ASSERT_EQ(etpu->SetThreadGroup((1u << 7) | (1u << 2), 2), 0);
    EXPECT_EQ(etpu->SetThreadGroup(1, 8), 1);
    uint32_t mask = 0;
    EXPECT_EQ(etpu->GetThreadGroup(-1, mask), 1);
    Nodes pins{112, 113, 115};
    // Group g is node 114 + g, so groups 0, 2 and 7 raise 114, 116 and 121. A start also clears
    // 112 and 113, and 115 stays as it was, since channel 7 isn't in group 1.
    etpu->MarkThread(7, pins.w, true);
    EXPECT_EQ(pins.w[0], (Nodes{114, 115, 116, 121}.w[0])) << "channel 7 is also group 7's";
    pins = Nodes{112, 113, 115};
    ASSERT_EQ(etpu->SetThreadGroup(1u << 7, 7), 0);
    // Setting a mask replaces the old one. Channel 9 takes over groups 0 and 2, and group 7 no
    // longer shows up in the result.
    ASSERT_EQ(etpu->SetThreadGroup(1u << 9, 0), 0);
    ASSERT_EQ(etpu->SetThreadGroup((1u << 9) | (1u << 2), 2), 0);
    etpu->MarkThread(9, pins.w, true);
    EXPECT_EQ(pins.w[0], (Nodes{114, 115, 116}.w[0]));
    // The end of the thread lowers 114 and 116 and raises 113, but not 112. Node 115 belongs to
    // another group and is left alone.
    etpu->MarkThread(9, pins.w, false);
    EXPECT_EQ(pins.w[0], (Nodes{113, 115}.w[0]));
    // The TPU's thread indicators start at node 96, and it has no idle nodes.
    auto tpu = Make(31);
    Nodes tpuPins{};
    // Channel 1 is in group 1 by default, so the node is 96 + 1 = 97.
    tpu->MarkThread(1, tpuPins.w, true);
    EXPECT_EQ(tpuPins.w[0], (Nodes{97}.w[0]));
}

TEST_F(ScopeData, ResetStartsFromTheStateAndKeepsTheRing) {
    auto scope = Make(50);
    ASSERT_EQ(scope->ResizePinBuffer(100), 0);
    scope->LogPins(Us(1), Nodes{1}.w, nullptr, false, nullptr, nullptr);
    scope->Reset(Nodes{2}.w);
    EXPECT_EQ(scope->GetCapacity(), 100);
    uint64_t first = 0;
    EXPECT_EQ(scope->GetStart(first), 1);
    EXPECT_TRUE(scope->IsValid());
    // The last state has to follow the reset as well, because the next LogPins is compared with
    // it. If node 1 were left in it, a change that never took place would be recorded.
    EXPECT_TRUE(NodeOf(scope->GetLastState(), 2));
    EXPECT_FALSE(NodeOf(scope->GetLastState(), 1));
}

} // namespace
