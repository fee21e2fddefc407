// Discrete nodes on a running engine: a state node follows the code address of the threads and samples
// nothing between them, an expression node samples parameter RAM at every step, and a reset starts the
// histories again.

#include "ETpuArithFixture.h"

#include "common/Text.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace etpu_sim_test;

// This one-word thread end sits alone at 0x200 in the state test, so the range named "Finish"
// covers a single instruction.
const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});
const uint32_t kSetFlag0 = Assemble(EFMT_D3, {EIV_FLC_FIRST + 1});
// The condition is constant false and the branch is taken on false, so it is unconditional. With
// no flush the word after it still executes before the target, which is why the state test puts
// kSetFlag0 there and lets "Start" span both words.
uint32_t Goto(uint32_t target) {
    return Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH},
                    static_cast<int32_t>(target));
}

// Copies only the values, in sample order, so a test can compare a whole history at once. Times
// are dropped and have to be checked separately through SampleAt.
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
        // A failed build leaves target null, but the fatal assertion in SetUp keeps the test body
        // from running, so the tests use the pointer unchecked.
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        target = &Engine();
    }
    // The stop flag is handed to Step but never looked at, so exactly n steps are made whatever
    // the engine reports.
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
    // Both ends of a range are inclusive: 0x100 to 0x107 is two 4-byte instructions, 0x200 to
    // 0x203 is one. The order of the AddRange calls gives the states their sample values, 0 for
    // "Start" and 1 for "Finish".
    table->AddRange("Start", 0x100, 0x107);
    table->AddRange("Finish", 0x200, 0x203);
    DiscreteNodeMgr& nodes = *t.vtt_GetDiscreteNodeMgr();
    // Binding comes after the ranges are in the table. One table gives one node however many
    // ranges it has, and the node's name is the file name without its folder and extension.
    nodes.BindStateTables(t);
    ASSERT_EQ(nodes.GetNodeCount(), 1);
    const DiscreteNode& node = *nodes.NodeAt(0);
    EXPECT_STREQ(node.name(), "Pwm");
    EXPECT_FALSE(nodes.HasExpressionNodes()) << "so idle stretches may still be skipped";

    Steps(50);
    EXPECT_EQ(node.Count(), 0) << "no thread, no state";
    // Each thread executes two words in "Start" and one in "Finish" but adds only the samples 0
    // and 1, because a sample marks a change of state and not an instruction. The 30 idle steps
    // after each thread add nothing, so two threads give four samples.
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

    // The reset empties the history but keeps the node, its binding and the loaded code: the same
    // reference is used afterwards, and the next thread again yields 0 and 1.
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
    // The test deletes neither the type nor the symbol it allocates, and release() gives up the
    // name's buffer to the symbol.
    auto* symbol = new Symbol(Text::DupString("period").release(), 1);
    symbol->m_type = word;
    symbol->m_location = 0x40;
    symbol->m_isAbsolute = 1;
    globals.AddSymbol(symbol);
    DiscreteNodeMgr& nodes = *t.vtt_GetDiscreteNodeMgr();
    DiscreteNode& node = *nodes.AddNode(nullptr, "period", nullptr, "period", nullptr, -1, 0);
    // Parameter RAM is big-endian, so the top byte goes first: 0x01000001 is stored as 01 00 00
    // 01. The assertion inside the lambda leaves only the lambda, not the test.
    const auto write = [&](uint32_t value) {
        uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        uint8_t faults[4] = {};
        ASSERT_EQ(t.GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, 0x40, faults), 0);
    };
    write(0x01000001);
    Steps(10);
    // The binding is checked after the first steps and not straight after AddNode.
    ASSERT_TRUE(node.IsBound());
    EXPECT_TRUE(node.ReadsDirectly());
    // 0x01000001 is 16777217, which a float rounds to 16777216, the exact value of 0x01000000. The
    // two samples therefore look equal, and a change test on the float would lose the second.
    // 0xFFFFFFFF rounds up to 4294967296. Ten steps on an unchanged word still give one sample.
    write(0x01000000);
    Steps(10);
    write(0xFFFFFFFF);
    Steps(10);
    EXPECT_EQ(Values(node), (std::vector<float>{16777216.0f, 16777216.0f, 4294967296.0f}))
        << "a change that the float does not show is sampled";
    EXPECT_EQ(node.displayKind(), DISPLAY_INTEGER);
}

// A node at a fixed address is read again only after a write to its block: every path that writes
// parameter RAM must show in its samples exactly when a node read at every step shows it, the one on the
// channel's frame here.
class ETpuNodesOnWrite : public ETpuArith {
protected:
    void SetUp() override {
        ETpuArith::SetUp();
        // With channel 3 based at 0x100, offset 0 of its frame is the same word as the absolute
        // symbol at 0x100, so both nodes watch one location by different routes.
        SetParamBase(t(), 3, 0x100);
        SetPram32(0x100, 0x11111111);
        auto* word = new SymbolType(KIND_UINT32);
        word->m_size = 4;
        SymbolTable& globals = *t().GetSymbolTables().GetGlobalTable();
        globals.AddType(word);
        auto* fixed = new Symbol(Text::DupString("fixed").release(), 1);
        fixed->m_type = word;
        fixed->m_location = 0x100;
        fixed->m_isAbsolute = 1;
        globals.AddSymbol(fixed);
        auto* framed = new Symbol(Text::DupString("framed").release(), 1);
        framed->m_type = word;
        framed->m_location = 0;
        framed->m_isChannelRelative = 1;
        globals.AddSymbol(framed);
        DiscreteNodeMgr& nodes = *t().vtt_GetDiscreteNodeMgr();
        onWrite = nodes.AddNode(nullptr, "fixed", nullptr, "fixed", nullptr, -1, 0);
        // The 3 selects the channel whose frame resolves the symbol; the absolute symbol above
        // needs none and passes -1.
        everyStep = nodes.AddNode(nullptr, "framed", nullptr, "framed", nullptr, 3, 0);
    }
    void Steps(int32_t n) {
        int32_t stop = 0;
        for (int32_t i = 0; i < n; ++i) {
            t().Step(stop);
        }
    }
    // Every data width is filled with the value cut to size, so the kind alone decides which one
    // the memory map takes.
    void Request(uint32_t address, uint32_t kind, uint32_t value) {
        Mem_Access_Data request;
        request.Set(address, Top_ETpu_Target::DATA_SPACE, kind);
        request.data32 = value;
        request.data24 = value;
        request.data16 = static_cast<uint16_t>(value);
        request.data8 = static_cast<uint8_t>(value);
        ASSERT_EQ(t().GetMemMap().vmm_MemAccess(request), 0);
    }
    DiscreteNode* onWrite = nullptr;
    DiscreteNode* everyStep = nullptr;
};

TEST_F(ETpuNodesOnWrite, EveryWriteOfTheBlockIsSampledAtTheStepThatFollowsIt) {
    const uint32_t write32 =
        Instruction(EFMT_D2, {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, EIV_ZRO_PRAM}, {{EIF_AID_6_0, 0}});
    const uint32_t write8 =
        Instruction(EFMT_D2, {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT8, EIV_ZRO_PRAM}, {{EIF_AID_6_0, 0}});
    // The cases build on each other and must stay in order. From 0x33333333, the 24-bit write at
    // 0x101 gives 0x33444444, the 16-bit one at 0x102 gives 0x33445555 and the byte at 0x103 gives
    // 0x33445566. The engine's 8-bit write replaces only the top byte, turning 0x77777777 into
    // 0x88777777.
    const struct {
        const char* name;
        std::function<void()> write;
        uint32_t after;
    } cases[] = {
        {"an image write", [&] { SetPram32(0x100, 0x22222222); }, 0x22222222},
        {"a 32-bit request", [&] { Request(0x100, MEM_WRITE_32, 0x33333333); }, 0x33333333},
        {"a 24-bit request", [&] { Request(0x101, MEM_WRITE_24, 0x444444); }, 0x33444444},
        {"a 16-bit request", [&] { Request(0x102, MEM_WRITE_16, 0x5555); }, 0x33445555},
        {"an 8-bit request", [&] { Request(0x103, MEM_WRITE_8, 0x66); }, 0x33445566},
        {"a write elsewhere in the block", [&] { Request(0x200, MEM_WRITE_32, 0x12345678); }, 0x33445566},
        {"the engine's 32-bit write",
         [&] {
             t().Regs().p = 0x77777777;
             Run({write32});
         },
         0x77777777},
        {"the engine's 8-bit write",
         [&] {
             t().Regs().p = 0x88000000;
             Run({write8});
         },
         0x88777777},
    };
    // Lets both nodes take the preset word as their first sample before any case writes.
    Steps(5);
    ASSERT_TRUE(onWrite->ReadsDirectly());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        Steps(3);
        DiscreteSample last;
        ASSERT_EQ(onWrite->GetLastSample(last), 0);
        // The expected word takes the same trip through float as the sample, since most of these
        // words do not fit its 24-bit precision: 0x33333333 becomes 0x33333340.
        EXPECT_EQ(static_cast<uint32_t>(last.value), static_cast<uint32_t>(static_cast<float>(c.after)));
        // The whole histories are compared after each case, times included, so a sample that comes
        // a step late, is missing or is extra fails under the name of the case that caused it.
        ASSERT_EQ(onWrite->Count(), everyStep->Count());
        for (int32_t k = 0; k < onWrite->Count(); ++k) {
            EXPECT_EQ(onWrite->SampleAt(k).time, everyStep->SampleAt(k).time) << "sample " << k;
            EXPECT_EQ(onWrite->SampleAt(k).value, everyStep->SampleAt(k).value) << "sample " << k;
        }
    }
    // Of the eight cases, the write to 0x200 touches the block but leaves the watched word alone,
    // so it must add no sample.
    EXPECT_EQ(onWrite->Count(), 8) << "the first value and seven changes";
}

} // namespace
