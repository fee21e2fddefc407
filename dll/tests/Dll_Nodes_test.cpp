// The logic-analyzer node queries through the library, after a run of the example: the toggle's
// transitions, records by time and by index, whole records, a ring that wrapped, the vector node names,
// the channel names, the log groups and the thread groups.

#include "dll/tests/Dll_Test_Support.h"

#include "dll/Dll_Engine.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include <algorithm>
#include <cstdint>

namespace {

using namespace dll_test;

constexpr uint64_t kMicrosecond = 1000000000ull; // femtoseconds

// The times of the example fit the two lower words.
uint64_t Femtoseconds(int high, int middle, int low) {
    // Words arrive as signed ints, so each is cast to uint32_t before widening. 28 microseconds is
    // middle 6 and low 2230196224, which as an int is negative; widened directly, its sign bits
    // would overwrite the middle word. A nonzero high word gives UINT64_MAX, which equals no time
    // expected here.
    return high != 0 ? UINT64_MAX
                     : (static_cast<uint64_t>(static_cast<uint32_t>(middle)) << 32) | static_cast<uint32_t>(low);
}

// One query result that also serves as a cursor: ByIndex passes the index and value of one record
// back in to find the next. Tests preset the fields to -7 to show that a refused query leaves them
// alone.
struct Record_At {
    int index = -1;
    int value = -1;
    int data = -1;
    uint64_t time = 0;
};

class DllNodes : public testing::Test {
protected:
    // Every test starts from the same state: the example opened, run to 28 microseconds and
    // stopped, with the toggle's node number looked up. The handler is installed before the
    // example opens so that messages from a failed opening can be printed. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        WriteFile(example / "noexit.cmd", ScriptWithoutExit());
        ASSERT_EQ(OpenExample(example, "noexit.cmd"), 0) << Record().All();
        ASSERT_EQ(RunToTime(17, 0, 0, 28), 0);
        RunUntilStopped();
        ASSERT_EQ(get_node_num_from_name(0, "Toggle", &toggle), 0);
    }
    // Mode 0 finds the last record at or before the time, mode 1 the first one after it. The time
    // goes in as a middle and a low word with a zero above them.
    static int ByTime(uint64_t time, int mode, int node, Record_At& at, int wantData = 0) {
        int w0 = -1;
        int w1 = -1;
        int w2 = -1;
        const int result = get_node_by_time(0, 0, 0, static_cast<int>(time >> 32), static_cast<int>(time), mode,
                                            node, wantData, &at.index, &at.value, &at.data, &w0, &w1, &w2);
        // This is assigned even when the query fails. Words left at -1 then become UINT64_MAX, so
        // a preset time does not survive and tests of refused calls check the index instead.
        at.time = Femtoseconds(0, w1, w2);
        return result;
    }
    // Direction 1 looks for the node's next change, 0 for the previous one, and 2 returns the
    // cursor itself.
    static int ByIndex(int direction, const Record_At& from, int node, Record_At& to, int source = 0) {
        int w0 = -1;
        int w1 = -1;
        int w2 = -1;
        const int result = get_node_by_index(0, source, direction, from.index, node, 0, from.value, 0, &to.index,
                                             &to.value, &to.data, &w0, &w1, &w2);
        to.time = Femtoseconds(0, w1, w2);
        return result;
    }
    // The node's changes from the record at time 0 on.
    std::vector<std::pair<uint64_t, int>> Walk(int node) {
        std::vector<std::pair<uint64_t, int>> changes;
        Record_At at;
        if (ByTime(0, 0, node, at) != 0) {
            return changes;
        }
        // The starting level counts as the first entry although nothing changed there, so the list
        // can match a file that begins with the initial value.
        changes.emplace_back(at.time, at.value);
        // Each change found becomes the cursor for the next search; the loop ends when no later
        // change exists and the call answers nonzero.
        for (Record_At next; ByIndex(1, at, node, next) == 0; at = next) {
            changes.emplace_back(next.time, next.value);
        }
        return changes;
    }

    Example_Folder example;
    int toggle = -1;
};

TEST_F(DllNodes, TheTogglesTransitionsAreTheTimesOfItsBehaviourFile) {
    std::vector<std::pair<uint64_t, int>> expected;
    std::istringstream ebv(ReadFile(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.ebv"));
    std::string line;
    // The first line is a heading without numbers, which std::stod could not parse.
    std::getline(ebv, line);
    while (std::getline(ebv, line)) {
        const size_t comma = line.find(',');
        const double microseconds = std::stod(line.substr(0, comma));
        // Rounding to whole nanoseconds before the integer scaling removes floating-point error:
        // 10.04 becomes 10040.5, truncates to 10040 and gives exactly 10040000000 femtoseconds.
        // Without it the exact comparison with the recorded times could miss by a few units.
        expected.emplace_back(static_cast<uint64_t>(microseconds * 1000.0 + 0.5) * 1000000ull,
                              std::stoi(line.substr(comma + 1)));
    }
    EXPECT_EQ(Walk(toggle), expected);

    // Back from the newest change, the last record of the run.
    Record_At change;
    ASSERT_EQ(ByTime(28 * kMicrosecond, 0, toggle, change), 0);
    EXPECT_EQ(change.time, expected.back().first);
    Record_At earlier;
    // Stepping back must give the last row but one, so the behaviour file needs at least two rows.
    ASSERT_EQ(ByIndex(0, change, toggle, earlier), 0);
    EXPECT_EQ(earlier.time, expected[expected.size() - 2].first);
    EXPECT_EQ(earlier.value, expected[expected.size() - 2].second);
    Record_At none{-7, -7, -7, 7};
    EXPECT_EQ(ByIndex(1, change, toggle, none), 1) << "no change after the newest";
    EXPECT_EQ(none.index, -7);
    Record_At same;
    EXPECT_EQ(ByIndex(2, change, toggle, same), 0) << "another direction keeps the cursor";
    EXPECT_EQ(same.index, change.index);
    EXPECT_EQ(same.value, change.value);
}

TEST_F(DllNodes, RecordsByTimeAndByIndexFromBothEnds) {
    const uint64_t edge = 10040 * 1000000ull; // a record of the toggle exactly at the time
    Record_At at;
    ASSERT_EQ(ByTime(edge, 0, toggle, at), 0);
    EXPECT_EQ(at.time, edge);
    EXPECT_EQ(at.value, 0);
    Record_At after;
    ASSERT_EQ(ByTime(edge, 1, toggle, after), 0);
    EXPECT_GT(after.time, edge) << "mode 1: the first record after the time";
    // Mode 1 moves by a single record whether or not the toggle changed in it, unlike ByIndex,
    // which goes from change to change.
    EXPECT_EQ(after.index, (at.index + 1));
    Record_At before;
    // One femtosecond before the edge the falling record is not yet reached, so the earlier record
    // with the toggle still high is found.
    ASSERT_EQ(ByTime(edge - 1, 0, toggle, before), 0);
    EXPECT_LT(before.time, edge);
    EXPECT_EQ(before.value, 1);
    Record_At beyond{-7, -7, -7, 7};
    EXPECT_EQ(ByTime(40 * kMicrosecond, 1, toggle, beyond), 1) << "nothing after the newest record";
    EXPECT_EQ(beyond.index, -7);
    Record_At other;
    EXPECT_EQ(ByTime(edge, 2, toggle, other), 1) << "another mode fills as mode 0 and fails";
    EXPECT_EQ(other.index, at.index);
    Record_At data;
    EXPECT_EQ(ByTime(edge, 0, toggle, data, 1), 0);
    EXPECT_GE(data.data, 0);
    EXPECT_LE(data.data, 255);

    int oldest = -1;
    int newest = -1;
    int w0 = 0;
    int w1 = 0;
    int w2 = 0;
    // The third argument picks the end to count from, 1 for the oldest record and 0 for the
    // newest, and the fourth is the distance from that end. The ring has not wrapped yet, so the
    // oldest record sits at index 0.
    ASSERT_EQ(get_index_time(0, 0, 1, 0, &oldest, &w0, &w1, &w2), 0);
    EXPECT_EQ(oldest, 0);
    EXPECT_EQ(Femtoseconds(w0, w1, w2), 0u);
    ASSERT_EQ(get_index_time(0, 0, 0, 0, &newest, &w0, &w1, &w2), 0);
    EXPECT_GT(newest, at.index);
    int again = -1;
    ASSERT_EQ(get_index_time(0, 0, 1, newest, &again, &w0, &w1, &w2), 0);
    EXPECT_EQ(again, newest) << "counted from the oldest";
    // Indices 0 to newest make newest + 1 records, so newest is the largest distance that works
    // from either end.
    EXPECT_EQ(get_index_time(0, 0, 1, newest + 1, &again, &w0, &w1, &w2), 1) << "fewer records";
    EXPECT_EQ(get_index_time(0, 0, 0, newest + 1, &again, &w0, &w1, &w2), 1);
    EXPECT_EQ(get_index_time(0, 0, 2, 0, &again, &w0, &w1, &w2), 1);

    // The whole record, time least significant first.
    int next = -1;
    int t[3];
    int pins[4];
    int extra[8];
    ASSERT_EQ(get_node_datastamp(0, at.index, &next, &t[0], &t[1], &t[2], &pins[0], &pins[1], &pins[2], &pins[3],
                                 &extra[0], &extra[1], &extra[2], &extra[3], &extra[4], &extra[5], &extra[6],
                                 &extra[7]),
              0);
    EXPECT_EQ(next, at.index + 1);
    // get_index_time returns the high word first, but this call returns the low word first, hence
    // the reversed order.
    EXPECT_EQ(Femtoseconds(t[2], t[1], t[0]), edge);
    // The pin words come most significant first, 32 nodes to a word: node 40 would be bit 8 of
    // pins[2].
    EXPECT_EQ((static_cast<uint32_t>(pins[3 - toggle / 32]) >> (toggle % 32)) & 1u, 0u) << "the toggle low";
    EXPECT_EQ(get_node_datastamp(0, newest + 1, &next, &t[0], &t[1], &t[2], &pins[0], &pins[1], &pins[2],
                                 &pins[3], &extra[0], &extra[1], &extra[2], &extra[3], &extra[4], &extra[5],
                                 &extra[6], &extra[7]),
              1)
        << "the write position";
}

TEST_F(DllNodes, AWrappedRingStartsAtItsWritePosition) {
    Tpu_Sim_Scope_Data& scope = *dll::Manager().GetTarget(0)->vtt_GetScopeData();
    // With room for only four records, the further run to 60 microseconds has to overwrite old
    // ones. The assertion on IsWrapped makes sure the rest of the test really sees a wrapped ring.
    ASSERT_EQ(scope.ResizePinBuffer(4), 0);
    ASSERT_EQ(RunToTime(17, 0, 0, 60), 0);
    RunUntilStopped();
    ASSERT_TRUE(scope.IsWrapped());
    int oldest = -1;
    int newest = -1;
    int w0 = 0;
    int w1 = 0;
    int w2 = 0;
    ASSERT_EQ(get_index_time(0, 0, 1, 0, &oldest, &w0, &w1, &w2), 0);
    // Once wrapped, the slot to be written next holds the oldest record.
    EXPECT_EQ(oldest, static_cast<int>(scope.GetWritePosition()));
    const uint64_t oldestTime = Femtoseconds(w0, w1, w2);
    ASSERT_EQ(get_index_time(0, 0, 0, 0, &newest, &w0, &w1, &w2), 0);
    // The newest record lies just before the write position, modulo four: with the oldest in slot
    // 2 the newest is in slot 1.
    EXPECT_EQ(newest, (oldest + 3) % 4);
    EXPECT_GT(Femtoseconds(w0, w1, w2), oldestTime);
    int again = -1;
    EXPECT_EQ(get_index_time(0, 0, 1, 3, &again, &w0, &w1, &w2), 0);
    EXPECT_EQ(again, newest);
    EXPECT_EQ(get_index_time(0, 0, 1, 4, &again, &w0, &w1, &w2), 1);

    int next = -1;
    int t[3];
    int p[4];
    int e[8];
    auto stamp = [&](int index) {
        return get_node_datastamp(0, index, &next, &t[0], &t[1], &t[2], &p[0], &p[1], &p[2], &p[3], &e[0], &e[1],
                                  &e[2], &e[3], &e[4], &e[5], &e[6], &e[7]);
    };
    // The slot at the write position is refused here even though get_index_time reports it as the
    // oldest record, so the expected answer for slot 3 depends on where the run ended.
    EXPECT_EQ(stamp(3), oldest == 3 ? 1 : 0);
    if (oldest != 3) {
        EXPECT_EQ(next, 0) << "the last slot is followed by slot 0";
    }
    for (int index : {4, -1, 1000000}) {
        EXPECT_EQ(stamp(index), 1) << index;
    }
    Record_At from{4, 0, 0, 0};
    Record_At to;
    EXPECT_EQ(ByIndex(1, from, toggle, to), 1) << "a record index outside the ring";
}

TEST_F(DllNodes, NamesGroupsAndMasks) {
    char name[VREX_DLL_TEXT_SIZE] = "";
    int number = -1;
    int flag = -1;
    std::vector<std::string> names;
    ASSERT_EQ(get_first_node_data(0, name, &number, &flag), 0);
    names.emplace_back(name);
    char next[VREX_DLL_TEXT_SIZE] = "";
    // The previous name is the cursor, so the result goes to a separate buffer while the name
    // passed in stays in the list.
    while (get_next_node_data(0, names.back().c_str(), next, &number, &flag) == 0) {
        names.emplace_back(next);
        if (names.back() == "Toggle") {
            EXPECT_EQ(number, toggle);
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Toggle"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Edges"), names.end());
    int unknown = -1;
    EXPECT_EQ(get_node_num_from_name(0, "no such node", &unknown), 0);
    // An unknown name still answers 0; only the number 127 tells the caller that nothing was
    // found.
    EXPECT_EQ(unknown, 127);

    for (int c : {0, 1, 31}) {
        char channel[VREX_DLL_TEXT_SIZE] = "";
        char own[VREX_DLL_TEXT_SIZE] = "";
        EXPECT_EQ(get_chan_name(0, c, channel), 0);
        EXPECT_EQ(dll::Manager().GetTarget(0)->vtt_GetPinName(c, own, sizeof own), 0);
        EXPECT_STREQ(channel, own);
        EXPECT_STRNE(channel, "");
    }

    for (int group = 0; group <= 4; ++group) {
        char text[VREX_DLL_TEXT_SIZE] = "old";
        EXPECT_EQ(get_node_group_info(0, group, text), 0);
        EXPECT_STRNE(text, "");
        // Disabling comes first, so each group is left enabled, and reading back after each switch
        // shows that both directions take effect.
        for (int enable : {0, 1}) {
            EXPECT_EQ(enable_disable_log_group(0, group, enable), 0);
            int enabled = -1;
            EXPECT_EQ(get_node_log_enable(0, group, &enabled), 0);
            EXPECT_EQ(enabled, enable) << group;
        }
    }
    EXPECT_EQ(enable_disable_log_group(0, 5, 1), 0) << "an unknown group is ignored";
    int enabled = -7;
    // Setting an unknown group succeeds silently, but reading it fails and leaves the output as it
    // was.
    EXPECT_EQ(get_node_log_enable(0, 5, &enabled), 1);
    EXPECT_EQ(enabled, -7);
    char text[VREX_DLL_TEXT_SIZE] = "old";
    EXPECT_EQ(get_node_group_info(0, 5, text), 1);
    EXPECT_STREQ(text, "") << "emptied first";

    // Each group gets a different mask, 0x80008 for group 3 for example, and all are written
    // before any is read, so groups sharing storage would show up.
    for (int group = 0; group < 8; ++group) {
        EXPECT_EQ(set_thread_group_mask(0, group, 0x10001 << group), 0);
    }
    for (int group = 0; group < 8; ++group) {
        int mask = 0;
        EXPECT_EQ(get_thread_group_mask(0, group, &mask), 0);
        EXPECT_EQ(mask, 0x10001 << group);
    }
    int mask = -7;
    EXPECT_EQ(set_thread_group_mask(0, 8, 1), 1);
    EXPECT_EQ(get_thread_group_mask(0, 8, &mask), 1);
    EXPECT_EQ(set_thread_group_mask(0, -1, 1), 1);
    EXPECT_EQ(mask, -7);

    int available = -1;
    EXPECT_EQ(get_node_behavior_available(0, toggle, &available), 0);
    EXPECT_EQ(available, 1) << "the behaviour file verifies the toggle";
    EXPECT_EQ(get_node_behavior_available(0, 128, &available), 1);
    // Unlike the refused calls above, this one overwrites its output, turning the earlier 1 into
    // 0.
    EXPECT_EQ(available, 0);
}

TEST_F(DllNodes, NodesSourcesAndTargetsOutOfRangeAreRefused) {
    Record_At at{-7, -7, -7, 7};
    for (int node : {-1, 128, 1000}) {
        EXPECT_EQ(ByTime(10 * kMicrosecond, 0, node, at), 1) << node;
        EXPECT_EQ(ByIndex(1, Record_At{0, 0, 0, 0}, node, at), 1) << node;
    }
    // Checked after the loop, so it covers the refused queries by time and by index for every bad
    // node.
    EXPECT_EQ(at.index, -7);
    int index = 0;
    int w = 0;
    for (int source : {-1, 2}) {
        EXPECT_EQ(get_index_time(0, source, 1, 0, &index, &w, &w, &w), 1);
        EXPECT_EQ(ByIndex(1, Record_At{0, 0, 0, 0}, toggle, at, source), 1);
    }
    EXPECT_EQ(get_index_time(0, 0, 1, -1, &index, &w, &w, &w), 1);
    EXPECT_EQ(get_index_time(0, 0, 1, 0, nullptr, &w, &w, &w), 1);
    int number = 0;
    EXPECT_EQ(get_node_num_from_name(5, "Toggle", &number), 1) << "an empty slot";
    // Target numbers are reduced to their low seven bits, so 128 means slot 0 and succeeds,
    // whereas node number 128 is refused above.
    EXPECT_EQ(get_node_num_from_name(128, "Toggle", &number), 0) << "the low seven bits";
    EXPECT_EQ(get_node_num_from_name(0, nullptr, &number), 1);
    EXPECT_EQ(get_node_num_from_name(0, "Toggle", nullptr), 1);
    int mask = 0;
    EXPECT_EQ(get_thread_group_mask(5, 0, &mask), 1);
    EXPECT_EQ(enable_disable_log_group(5, 0, 1), 1);
}

} // namespace
