// Discrete nodes on a running engine: a state node follows the code address of the threads and samples
// nothing between them, an expression node samples parameter RAM at every step, and a reset starts the
// histories again.

#include "ETpuSimFixture.h"

#include "common/Text.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace etpu_sim_test;

const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});
const uint32_t kSetFlag0 = Assemble(EFMT_D3, {EIV_FLC_FIRST + 1});
uint32_t Goto(uint32_t target) {
    return Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH},
                    static_cast<int32_t>(target));
}

std::vector<float> Values(const DiscreteNode& node) {
    std::vector<float> out;
    for (int32_t i = 0; i < node.Count(); ++i) {
        out.push_back(node.SampleAt(i).value);
    }
    return out;
}

class ETpuNodes : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        target = &Engine();
    }
    void Steps(int32_t n) {
        int32_t stop = 0;
        for (int32_t i = 0; i < n; ++i) {
            target->Step(stop);
        }
    }
    ETpu_Sim_Target* target = nullptr;
};

TEST_F(ETpuNodes, AStateNodeFollowsTheThreadsAndSamplesNothingBetweenThem) {
    ETpu_Sim_Target& t = *target;
    Load(t, 0x100, {Goto(0x200), kSetFlag0});
    Load(t, 0x200, {kEnd});
    StateMachineDebugTable* table = t.GetSymbolTables().GetStateMachineTable("C:\\etpu\\Pwm.c");
    table->AddRange("Start", 0x100, 0x107);
    table->AddRange("Finish", 0x200, 0x203);
    DiscreteNodeMgr& nodes = *t.vtt_GetDiscreteNodeMgr();
    nodes.BindStateTables(t);
    ASSERT_EQ(nodes.GetNodeCount(), 1);
    const DiscreteNode& node = *nodes.NodeAt(0);
    EXPECT_STREQ(node.name(), "Pwm");
    EXPECT_FALSE(nodes.HasExpressionNodes()) << "so idle stretches may still be skipped";

    Steps(50);
    EXPECT_EQ(node.Count(), 0) << "no thread, no state";
    for (int32_t thread = 0; thread < 2; ++thread) {
        t.QueueThread(3, 0x100);
        StepThread(t);
        Steps(30);
    }
    EXPECT_EQ(Values(node), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_STREQ(node.GetSampleLabel(0), "Start");
    EXPECT_STREQ(node.GetSampleLabel(1), "Finish");
    EXPECT_LT(node.SampleAt(0).time, node.SampleAt(1).time);
    EXPECT_LT(node.SampleAt(1).time, node.SampleAt(2).time);

    t.vtt_Reset();
    EXPECT_EQ(node.Count(), 0) << "a reset clears the history";
    t.QueueThread(3, 0x100);
    StepThread(t);
    EXPECT_EQ(Values(node), (std::vector<float>{0, 1}));
    EXPECT_EQ(node.nodeIndex(), 0);
}

TEST_F(ETpuNodes, AnExpressionNodeSamplesParameterRamAtEveryStep) {
    ETpu_Sim_Target& t = *target;
    auto* word = new SymbolType(KIND_UINT32);
    word->m_size = 4;
    SymbolTable& globals = *t.GetSymbolTables().GetGlobalTable();
    globals.AddType(word);
    auto* symbol = new Symbol(Text::DupString("period").release(), 1);
    symbol->m_type = word;
    symbol->m_location = 0x40;
    symbol->m_isAbsolute = 1;
    globals.AddSymbol(symbol);
    DiscreteNodeMgr& nodes = *t.vtt_GetDiscreteNodeMgr();
    DiscreteNode& node = *nodes.AddNode(nullptr, "period", nullptr, "period", nullptr, -1, 0);
    const auto write = [&](uint32_t value) {
        uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        uint8_t faults[4] = {};
        ASSERT_EQ(t.GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, 0x40, faults), 0);
    };
    write(0x01000001);
    Steps(10);
    ASSERT_TRUE(node.IsBound());
    EXPECT_TRUE(node.ReadsDirectly());
    write(0x01000000);
    Steps(10);
    write(0xFFFFFFFF);
    Steps(10);
    EXPECT_EQ(Values(node), (std::vector<float>{16777216.0f, 16777216.0f, 4294967296.0f}))
        << "a change that the float does not show is sampled";
    EXPECT_EQ(node.displayKind(), DISPLAY_INTEGER);
}

} // namespace
