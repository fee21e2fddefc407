// The eTPU engine's own logic-analyzer data: thread marks as threads start and end, the channel details
// under extra state logging, the forced log of the behaviour commands, the reset, the duplex channel's
// node names and the logic-analyzer lines of the target's project section.

#include "engine/etpu/sim/tests/ETpuSimFixture.h"

#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/scripting/Project_Section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;
namespace pf = project_file;

const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});
const uint32_t kNop = 0xFFFFFFFF;

bool NodeOf(const uint32_t (&w)[4], int32_t node) {
    return ((w[3 - node / 32] >> (node % 32)) & 1u) != 0;
}

class LogicAnalyzer : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        target = &Engine();
        scope = target->vtt_GetScopeData();
        ASSERT_NE(scope, nullptr);
    }
    ETpu_Sim_Target& t() { return *target; }
    // The states held, oldest first.
    std::vector<std::array<uint32_t, 4>> Held() {
        std::vector<std::array<uint32_t, 4>> states;
        int32_t index = 0;
        if (scope->GetOldestIndex(index) != 0) {
            return states;
        }
        do {
            uint32_t w[4];
            scope->GetPins(index, w);
            states.push_back({w[0], w[1], w[2], w[3]});
        } while (scope->NextIndex(index) == 0);
        return states;
    }
    int32_t HeldCount() {
        uint64_t first = 0;
        return scope->GetStart(first);
    }

    ETpu_Sim_Target* target = nullptr;
    Tpu_Sim_Scope_Data* scope = nullptr;
};

TEST_F(LogicAnalyzer, AThreadMarksItsGroupsWhileItRuns) {
    ASSERT_EQ(scope->SetThreadGroup(1u << 9, 0), 0);
    ASSERT_EQ(scope->SetThreadGroup((1u << 9) | 1u, 2), 0);
    ASSERT_EQ(scope->SetThreadGroup(0, 7), 0);
    scope->SetLogThreads(true);
    Load(t(), 0x100, {kNop, kNop, kEnd});
    t().QueueThread(9, 0x100);
    StepThread(t());
    int32_t stop = 0;
    t().Step(stop);
    const auto states = Held();
    auto marked = [](const std::array<uint32_t, 4>& s) {
        const uint32_t w[4] = {s[0], s[1], s[2], s[3]};
        return NodeOf(w, 114) && NodeOf(w, 116) && !NodeOf(w, 115) && !NodeOf(w, 113);
    };
    const auto during = std::find_if(states.begin(), states.end(), marked);
    ASSERT_NE(during, states.end()) << "no entry with nodes 114 and 116 set";
    const auto after = std::find_if(during, states.end(), [](const std::array<uint32_t, 4>& s) {
        const uint32_t w[4] = {s[0], s[1], s[2], s[3]};
        return !NodeOf(w, 114) && !NodeOf(w, 116) && NodeOf(w, 113);
    });
    EXPECT_NE(after, states.end()) << "the end of the thread clears the groups and marks the engine idle";
}

TEST_F(LogicAnalyzer, ChannelDetailsAreLoggedUnderExtraStateLogging) {
    int32_t stop = 0;
    t().Step(stop);
    const int32_t before = HeldCount();
    t().Channels().mrlA.Write(1u << 6);
    t().Step(stop);
    EXPECT_EQ(HeldCount(), before) << "without extra state logging a latch alone is not logged";
    scope->SetExtraStateLogging(true);
    t().Channels().mrlA.Write(1u << 20);
    t().Step(stop);
    ASSERT_EQ(HeldCount(), before + 1);
    int32_t newest = 0;
    ASSERT_EQ(scope->GetLastIndex(newest), 0);
    // MRL A is bit 3 of the channel's byte: channel 6 in data A, channel 20 in data B.
    EXPECT_EQ(scope->GetNodeData(newest, 6), 0);
    EXPECT_EQ(scope->GetNodeData(newest, 20), 0x08);
    t().Step(stop);
    EXPECT_EQ(HeldCount(), before + 1) << "unchanged details log nothing";
}

TEST_F(LogicAnalyzer, TheBehaviourUpdateLogsForced) {
    int32_t stop = 0;
    t().Step(stop);
    const int32_t before = HeldCount();
    t().vtt_UpdateBehaviorData();
    t().vtt_UpdateBehaviorData();
    EXPECT_EQ(HeldCount(), before + 2);
    int32_t newest = 0;
    ASSERT_EQ(scope->GetLastIndex(newest), 0);
    EXPECT_EQ(scope->GetTime(newest), t().GetTime());
}

TEST_F(LogicAnalyzer, AResetKeepsTheResizedRing) {
    ASSERT_EQ(scope->ResizePinBuffer(1000), 0);
    const Pin_Transition* ring = &scope->GetEntry(0);
    t().vtt_Reset();
    EXPECT_EQ(scope->GetCapacity(), 1000);
    EXPECT_EQ(&scope->GetEntry(0), ring);
    EXPECT_EQ(HeldCount(), 1);
    EXPECT_TRUE(scope->IsValid());
    EXPECT_EQ(scope->GetBehavior(), t().vtt_GetBehavior());
}

TEST_F(LogicAnalyzer, TheDuplexChannelNamesTheChannelNodes) {
    Tpu_Vector& vector = *t().vtt_GetVector();
    const char* channelName = nullptr;
    uint8_t renamed = 0;
    ASSERT_EQ(vector.GetChanNodeName(3, channelName, renamed, true), 0);
    const std::string prefix = channelName;
    EXPECT_EQ(CaptureScreen([&] { EXPECT_EQ(t().AddDuplexName(1u << 3), 0); }), "");
    EXPECT_EQ(t().GetDuplexChannel(), 3);
    for (int32_t node : {122, 123, 124, 125, 126, 127, 110, 111}) {
        const std::string name = prefix + "." + Tpu_Vector::FindRow(node, 3)->channelName;
        int32_t found = -1;
        EXPECT_EQ(vector.LookupNodeNumber(name.c_str(), found), 0) << name;
        EXPECT_EQ(found, node) << name;
    }
    EXPECT_EQ(t().AddDuplexName(0x6), 1) << "two channels";
}

TEST_F(LogicAnalyzer, TheProjectSectionKeepsTheLogChoices) {
    scope->SetLogCounters(true);
    scope->SetLogChanNodes(true);
    ASSERT_EQ(scope->SetThreadGroup(0xF0, 5), 0);
    fakes::Recording_Writer writer;
    t().SaveSettings(writer);
    const auto& lines = writer.lines;
    auto has = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    for (const char* line : {"u32 635 0 0", "u32 636 0 1", "u32 637 0 0", "u32 638 0 0", "u32 639 0 1",
                             "u32 640 0 1", "u32 640 5 240", "u32 640 7 128"}) {
        EXPECT_TRUE(has(line)) << line;
    }
    const auto groups = std::find_if(
        lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("u32 641 0 ", 0) == 0; });
    ASSERT_NE(groups, lines.end());
    EXPECT_LT(std::find(lines.begin(), lines.end(), "u32 640 7 128"), groups) << "before the channel groups";
    EXPECT_LT(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("u32 699 0 ", 0) == 0; }),
              std::find(lines.begin(), lines.end(), "u32 635 0 0"))
        << "after the last angle command";

    t().vtt_Reset();
    scope->SetLogCounters(false);
    scope->SetLogChanNodes(false);
    fakes::Script_Reader reader({
        {CMD_SET_U32, {0x27B, 0, 1}, ""},      // TCRCLK
        {CMD_SET_U32, {0x27C, 0, 2}, ""},      // not 0 or 1: ignored
        {CMD_SET_U32, {0x27D, 0, 1}, ""},      // angle mode
        {CMD_SET_U32, {0x27F, 0, 7}, ""},      // channel nodes: any non-zero value
        {CMD_SET_U32, {0x280, 3, 0x1234}, ""}, // thread group 3
        {CMD_SET_U32, {0x280, 8, 0x5678}, ""}, // no such group
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
    });
    EXPECT_EQ(t().LoadSettings(reader), 0);
    EXPECT_TRUE(scope->GetLogTcrclk());
    EXPECT_FALSE(scope->GetLogCounters());
    EXPECT_TRUE(scope->GetLogAngleMode());
    EXPECT_TRUE(scope->GetLogChanNodes());
    uint32_t mask = 0;
    ASSERT_EQ(scope->GetThreadGroup(3, mask), 0);
    EXPECT_EQ(mask, 0x1234u);
}

// A .BV master is checked only at logged changes, so idle steps may still be skipped; a running .EBV file
// under continuous verification wants every step.
TEST_F(LogicAnalyzer, OnlyARunningEbvFileStopsIdleSkipping) {
    int32_t stop = 0;
    t().Step(stop);
    t().Step(stop);
    ASSERT_GT(t().IdleStepsAhead(1000), 0u) << "an idle engine";
    Setting_Guard continuous(CONTINUOUS_VERIFY_ON, 1);
    const std::string master = WriteScript("master.BV", "0,00000000 0 00000000 00000000\n");
    ASSERT_EQ(t().Behavior().ReadBvFile(master.c_str()), 0);
    EXPECT_FALSE(scope->NeedsEveryStep());
    EXPECT_GT(t().IdleStepsAhead(1000), 0u);

    t().Behavior().Reset();
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 1);
    char name[64] = {};
    ASSERT_EQ(t().vtt_GetPinName(0, name, sizeof name), 0);
    const std::string ebv =
        WriteScript("master.EBV", std::string("TIME (US), ") + name + ",\n" + "000000000000.000000000, 0,\n" +
                                      "000000000001.000000000, 1,\n");
    ASSERT_EQ(t().Behavior().RunEbvFile(ebv.c_str()), 0);
    EXPECT_TRUE(scope->NeedsEveryStep());
    EXPECT_EQ(t().IdleStepsAhead(1000), 0u);
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
    EXPECT_FALSE(scope->NeedsEveryStep());
    EXPECT_GT(t().IdleStepsAhead(1000), 0u);
}

} // namespace
