// The node table, the node-name lists and their lookups, and the 128-node state.

#include "engine/framework/tests/Vector_Fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace vector_test;

TEST(Node_Table, RowsKindsAndDriveClasses) {
    // The table is static and can be read without a vector. Its rows are numbered by position and
    // hold all three kinds together, so the counts per kind also fix its size: 38 + 32 + 96 = 166
    // rows.
    const Vector_Node_Row* table = Tpu_Vector::NodeTable();
    std::map<int32_t, int32_t> perKind;
    std::map<std::pair<int32_t, int32_t>, int32_t> driven;
    for (int32_t k = 0; k < Tpu_Vector::NODE_TABLE_ROWS; ++k) {
        const Vector_Node_Row& row = table[k];
        EXPECT_EQ(row.row, k);
        EXPECT_EQ(std::string(row.defaultName), std::string("_") + row.channelName);
        ++perKind[row.kind];
        // Counting by kind and drive class together catches a row whose class is wrong even when
        // the totals per kind still match.
        ++driven[{row.kind, row.driveClass}];
    }
    EXPECT_EQ(perKind, (std::map<int32_t, int32_t>{{1, 38}, {2, 32}, {3, 96}}));
    EXPECT_EQ(driven[std::make_pair(2, 2)], 17); // ch0..ch15 and tcr2
    EXPECT_EQ(driven[std::make_pair(3, 2)], 65); // the channel inputs and outputs, tcrclk
    EXPECT_EQ(driven[std::make_pair(1, 2)], 9);  // START1..6, FLAG0..2

    struct Probe {
        const char* name;
        int32_t kind, node, drive;
    };
    // A node number means something only together with its kind: node 111 is tcr2 in kind 2 but
    // TdlB in kind 3, and node 127 is ch15 or MrleB.
    const Probe probes[] = {
        {"ch15", 2, 127, 2},    {"tcr2", 2, 111, 2},        {"ThreadsGroupH", 2, 103, 1},
        {"ch31.in", 3, 31, 2},  {"ch0.out", 3, 32, 2},      {"tcrclk", 3, 64, 2},
        {"TprIph", 3, 107, 1},  {"ThreadsIdle", 3, 113, 1}, {"MrleB", 3, 127, 1},
        {"TdlB", 3, 111, 1},    {"Tdl", 2, 4, 1},           {"START_EVENT", 1, 26, 1},
        {"DCDCMode", 1, 24, 1}, {"FLAG2", 1, 40, 2},        {"CNTR4.Terminal", 1, 44, 1},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        const Vector_Node_Row* row = Tpu_Vector::FindRow(p.node, p.kind);
        // The row must exist before its fields are read, so a null pointer ends the test here.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->channelName, p.name);
        EXPECT_EQ(row->driveClass, p.drive);
    }
}

TEST_F(Vectors, ChannelNamesLookupsAndValidNodes) {
    ASSERT_EQ(Load("node Out3 ch3.out\nnode In4 ch4.in\nnode Out4 ch4.out\n"), 0) << shown;
    const char* name = nullptr;
    // 9 is neither of the two answers, so a call that fails to set the flag is noticed.
    uint8_t renamed = 9;
    ASSERT_EQ(vector->GetChanNodeName(3, name, renamed, false), 0);
    EXPECT_STREQ(name, "_ch3.in");
    EXPECT_EQ(renamed, 0);
    // The renamed output pin stands in for an input that kept its default name...
    ASSERT_EQ(vector->GetChanNodeName(3, name, renamed, true), 0);
    EXPECT_STREQ(name, "Out3");
    EXPECT_EQ(renamed, 1);
    // ...but not for a renamed input.
    ASSERT_EQ(vector->GetChanNodeName(4, name, renamed, true), 0);
    EXPECT_STREQ(name, "In4");
    EXPECT_EQ(vector->GetChanNodeName(200, name, renamed, false), 1);

    int32_t node = -1;
    // This lookup is exact about case and returns a status, with the number in its second
    // argument. Outputs follow the 32 inputs, so ch3.out is node 32 + 3 = 35. node_by_name ignores
    // case and returns the number itself.
    EXPECT_EQ(vector->LookupNodeNumber("Out3", node), 0);
    EXPECT_EQ(node, 35);
    EXPECT_EQ(vector->LookupNodeNumber("out3", node), 1);
    EXPECT_EQ(vector->node_by_name("out3"), 35);
    EXPECT_EQ(vector->node_by_name("nothing"), Tpu_Vector::NO_NODE);

    EXPECT_TRUE(vector->IsValidNode(64));
    EXPECT_FALSE(vector->IsValidNode(97));
    // The counter is compared with its earlier value because it may not start at 0. Node 70 has no
    // table row, which counts as one internal error besides the answer false.
    const int32_t before = TheScreen().m_internalErrors;
    const std::string printed = fakes::CaptureScreen([&] { EXPECT_FALSE(vector->IsValidNode(70)); });
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(printed.find("Node num without table entry found, Tpu_Vector::IsValidNode()"),
              std::string::npos);

    // Removal ignores case, so "IN4" takes away In4 and the second call finds nothing. An unknown
    // name gives -1 for nodes, states and groups alike.
    EXPECT_EQ(vector->RemoveNodeName("IN4"), 0);
    EXPECT_EQ(vector->RemoveNodeName("In4"), -1);
    EXPECT_EQ(vector->RemoveState("none"), -1);
    EXPECT_EQ(vector->RemoveGroup("none"), -1);
}

TEST_F(Vectors, TheTpuTableMapsChannelsAboveTheTcr2Node) {
    kind = 2;
    // The kind is handed over at construction, so the vector has to be built again. In this table
    // a channel has a single node, which is why its default name has no .in or .out.
    vector = std::make_unique<Tpu_Vector>(manager, 0, kind);
    const char* name = nullptr;
    uint8_t renamed = 0;
    ASSERT_EQ(vector->GetChanNodeName(15, name, renamed, true), 0);
    EXPECT_STREQ(name, "_ch15");
    // Node 127 is an ordinary member now; an unknown name is refused rather than left out.
    ASSERT_EQ(Load("group G _ch15 _tcr2 _ch0\n"), 0) << shown;
    const int32_t* nodes = vector->GetGroupNodes("G");
    ASSERT_EQ(vector->GetGroupNodeCount("G"), 3);
    // Channel n is node 112 + n here, so ch15 is 127 and ch0 is 112. The members keep the order of
    // the command and aren't sorted by number.
    EXPECT_EQ(nodes[0], 127);
    EXPECT_EQ(nodes[1], 111);
    EXPECT_EQ(nodes[2], 112);
    EXPECT_EQ(Load("group G _ch0 unknown\n"), 1);
    EXPECT_NE(shown.find("A bad group command has been encountered."), std::string::npos);
    // The group from the earlier successful load is gone too, so a failed load doesn't bring back
    // the old contents.
    EXPECT_EQ(vector->GetGroupNodes("G"), nullptr);
}

TEST_F(Vectors, DuplexNamesAndTheSortedLists) {
    ASSERT_EQ(Load("node Out2 ch2.out\nnode zeta ch5.in\nnode Alpha ch6.in\n"), 0) << shown;
    // A name that sorts after "_" stays behind its node's default name...
    uint8_t renamed = 9;
    // Names are sorted by character code, where capitals come before "_" and small letters after
    // it. The first match for a node wins, so zeta loses to _ch5.in while Alpha beats _ch6.in.
    EXPECT_STREQ(vector->GetNodeNameByNumber(5, renamed), "_ch5.in");
    EXPECT_EQ(renamed, 0);
    EXPECT_STREQ(vector->GetNodeNameByNumber(6, renamed), "Alpha");
    EXPECT_EQ(renamed, 1);
    // ...so it does not block a second name, while one in front does.
    EXPECT_EQ(Load("node zeta ch5.in\nnode yeta ch5.in\n"), 0) << shown;
    EXPECT_EQ(Load("node Alpha ch6.in\nnode Beta ch6.in\n"), 1);

    std::vector<std::string> names;
    // This walks the names left by the failed load above: Alpha was added before the error and
    // stays, Beta was refused.
    for (const char* n = vector->GetFirstNodeName(); n; n = vector->GetNextNodeName(n)) {
        names.push_back(n);
    }
    EXPECT_EQ(names.size(), 97u); // the 96 default names and Alpha
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "Alpha");

    ASSERT_EQ(Load("node Out2 ch2.out\n"), 0);
    // The new name joins the channel's name and the node's own suffix. Channel 2 has a renamed
    // output, which gives Out2.Hsr; channel 7 has no rename and falls back to _ch7.in. The old
    // default name _Hsr is replaced, not kept beside it.
    EXPECT_EQ(vector->AddDuplexName(2, 122), 0);
    EXPECT_STREQ(vector->GetNodeNameByNumber(122, renamed), "Out2.Hsr");
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(vector->node_by_name("_Hsr"), Tpu_Vector::NO_NODE);
    EXPECT_EQ(vector->AddDuplexName(7, 123), 0);
    EXPECT_STREQ(vector->GetNodeNameByNumber(123, renamed), "_ch7.in.Lsr");
    // Node 70 has no table row and channel 300 doesn't exist; both are refused with 1.
    EXPECT_EQ(vector->AddDuplexName(2, 70), 1);
    EXPECT_EQ(vector->AddDuplexName(300, 122), 1);
}

TEST_F(Vectors, StatesAreHeldWholeAcrossTheFourWords) {
    // The group takes nodes 0 to 64 in order, so a member's position equals its node number. With
    // 65 members the state needs a third 32-bit word.
    std::string group = "group Wide";
    std::string bits;
    for (int32_t n = 0; n < 32; ++n) {
        group += " _ch" + std::to_string(n) + ".in";
    }
    for (int32_t n = 0; n < 32; ++n) {
        group += " _ch" + std::to_string(n) + ".out";
    }
    group += " _tcrclk";
    // The first character drives the first member: node 0 high, every third node after it too.
    for (int32_t member = 0; member < 65; ++member) {
        bits += member % 3 == 0 ? '1' : '0';
    }
    ASSERT_EQ(Load(group + "\nstate s " + bits + "\nwave Wide s 1 end\n"), 0) << shown;
    for (int32_t member = 0; member < 65; ++member) {
        EXPECT_EQ(Node(pins, member), member % 3 == 0) << member;
    }
    EXPECT_EQ(pins[1], 0u); // node 64 is member 64, 64 % 3 != 0
    EXPECT_EQ(pins[0], 0u);
    uint32_t low = 0; // bit i of the value stands for member 64 - i
    for (int32_t i = 0; i < 32; ++i) {
        // GetStateValue gives only the low 32 bits, those of the last 32 characters. Bit 0 is
        // member 64 and stays 0; bit 1 is member 63, a multiple of 3, and is 1.
        low |= static_cast<uint32_t>((64 - i) % 3 == 0) << i;
    }
    EXPECT_EQ(vector->GetStateValue("s"), low);
    uint32_t andMask[4], orMask[4];
    // A 0 in the AND mask marks a node that belongs to the group. Node 64 is bit 0 of word 1,
    // hence 0xFFFFFFFE, and word 0 has no members and keeps all its bits.
    ASSERT_EQ(vector->BuildStateMasks("Wide", "s", andMask, orMask), 0);
    EXPECT_EQ(andMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(andMask[1], 0xFFFFFFFEu);
    EXPECT_EQ(andMask[2], 0u);
    EXPECT_EQ(andMask[3], 0u);
    EXPECT_EQ(Load(group + "\nstate s 101\nwave Wide s 1 end\n"), 1);
    // A state may have as many bits as there are nodes: 129 characters are refused, while the 128
    // left by substr(1) load.
    const std::string tooLong(129, '1');
    EXPECT_EQ(Load("state s " + tooLong + "\n"), 1);
    EXPECT_EQ(Load("state s " + tooLong.substr(1) + "\n"), 0);
}
