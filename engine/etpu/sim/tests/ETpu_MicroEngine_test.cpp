#include "ETpuSimFixture.h"

#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/SymbolTableManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace etpu_sim_test;

const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});
const uint32_t kNop = 0xFFFFFFFF;
uint32_t Goto(uint32_t target, bool flush) {
    return Assemble(EFMT_E4,
                    {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, flush ? EIV_FLS_FLUSH : EIV_FLS_NO_FLUSH},
                    static_cast<int32_t>(target));
}
uint32_t Call(uint32_t target, bool flush) {
    return Assemble(EFMT_E4,
                    {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, flush ? EIV_FLS_FLUSH : EIV_FLS_NO_FLUSH},
                    static_cast<int32_t>(target));
}
uint32_t Flow(int32_t rd, bool flush, bool end = false) {
    return Assemble(EFMT_D3, {rd, flush ? EIV_FLS_FLUSH : EIV_FLS_NO_FLUSH, end ? EIV_END_END : EIV_END_NIL});
}
uint32_t Channel(std::initializer_list<int32_t> values) {
    return Assemble(EFMT_D3, values);
}
constexpr int32_t kSetFlag0 = EIV_FLC_FIRST + 1;
constexpr int32_t kSetFlag1 = EIV_FLC_FIRST + 3;

class MicroEngine : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        target = &Engine();
    }
    ETpu_Sim_Target& t() { return *target; }
    // The code addresses of the step records of one thread run from the given entry.
    std::vector<uint32_t> RunThread(uint32_t entry, int32_t channel = 3) {
        t().Trace().Clear();
        t().QueueThread(channel, entry);
        StepThread(t());
        std::vector<uint32_t> pcs;
        for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
            if (t().Trace().At(i).kind == ETpu_Trace_Seam::STEP) {
                pcs.push_back(t().Trace().At(i).wordA);
            }
        }
        return pcs;
    }
    bool Flag0(int32_t channel) { return (t().Channels().flag0 >> channel) & 1u; }
    bool Flag1(int32_t channel) { return (t().Channels().flag1 >> channel) & 1u; }
    uint16_t Attributes(uint32_t address) {
        uint16_t word = 0;
        t().GetMemMap().GetWordFlags(address, word);
        return word;
    }

    ETpu_Sim_Target* target = nullptr;
};

TEST_F(MicroEngine, AThreadTakesItsSlotsPlusThreeSteps) {
    Load(t(), 0x100, {kEnd});
    t().QueueThread(2, 0x100);
    t().QueueThread(2, 0x100);
    int32_t stop = 0;
    std::vector<int32_t> results;
    for (int32_t i = 0; i < 9; ++i) {
        results.push_back(t().Step(stop));
        if (i == 0) {
            EXPECT_EQ(t().vtt_GetPC(), 0x100) << "the entry step shows the address being entered";
        }
    }
    // select, enter, the end slot, close; the next thread starts at once.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 0, 1, 1, 1, 0, 1, 1}));
    std::vector<Time96> times;
    for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
        if (t().Trace().At(i).kind == ETpu_Trace_Seam::STEP) {
            times.push_back(t().Trace().At(i).time);
        }
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], (Time96{0, 0, 40000000, 0}));
    EXPECT_EQ(times[1], (Time96{0, 0, 120000000, 0})) << "4 steps of 20 ns apart";
    EXPECT_EQ(t().Engine().lastThreadSteps, 1);
    EXPECT_EQ(t().Engine().state, ME_IDLE);
}

TEST_F(MicroEngine, GotoWithAndWithoutFlush) {
    Load(t(), 0x100, {Goto(0x200, true), Channel({kSetFlag0})});
    Load(t(), 0x200, {kEnd});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x200})) << "no record for the flushed slot";
    EXPECT_FALSE(Flag0(3));
    EXPECT_EQ(t().Engine().lastThreadSteps, 3) << "the flushed slot counts as a step";

    Load(t(), 0x100, {Goto(0x200, false)});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x104, 0x200}));
    EXPECT_TRUE(Flag0(3)) << "the delay slot executes";
    EXPECT_EQ(t().CodeEntry(0x100).word, Goto(0x200, false)) << "the rewritten word was cracked again";
}

TEST_F(MicroEngine, ABranchInADelaySlotRunsOneSlotAtTheFirstTarget) {
    Load(t(), 0x100, {Goto(0x200, false), Goto(0x300, false)});
    Load(t(), 0x200, {Channel({kSetFlag1}), kEnd});
    Load(t(), 0x300, {kEnd});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x104, 0x200, 0x300}));
    EXPECT_TRUE(Flag1(3));
}

TEST_F(MicroEngine, CallAndReturn) {
    Load(t(), 0x100, {Call(0x200, true), kEnd});
    Load(t(), 0x200, {Flow(EIV_RD_RETURN, true)});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x200, 0x104}));
    EXPECT_EQ(t().Regs().rar, 0x104u);

    Load(t(), 0x100, {Call(0x200, false), kNop, kEnd});
    Load(t(), 0x200, {Flow(EIV_RD_RETURN, false), kNop});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x104, 0x200, 0x204, 0x108}));
    EXPECT_EQ(t().Regs().rar, 0x108u);
    EXPECT_EQ(t().vtt_GetReturnAddress(), 0x108);
}

TEST_F(MicroEngine, AReturnWithoutACallWarns) {
    Load(t(), 0x100, {Flow(EIV_RD_RETURN, true)});
    t().vtt_Reset();
    t().Regs().rar = 0x300;
    Load(t(), 0x300, {kEnd});
    std::vector<uint32_t> pcs;
    const std::string text = CaptureScreen([&] { pcs = RunThread(0x100); });
    EXPECT_NE(
        text.find(
            "A return from call has been encountered, but no call has yet taken place in this time slot."),
        std::string::npos);
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0x100, 0x300}));
}

TEST_F(MicroEngine, DispatchJumpsByTheTopByteOfP) {
    Load(t(), 0x100, {Flow(EIV_RD_DISPATCH_JUMP, true), kNop, kNop, kEnd});
    t().Regs().p = 0x02000000;
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x10C}));
    Load(t(), 0x100, {Flow(EIV_RD_DISPATCH_CALL, true), kEnd, kNop, Flow(EIV_RD_RETURN, true)});
    EXPECT_EQ(RunThread(0x100), (std::vector<uint32_t>{0x100, 0x10C, 0x104}));
}

TEST_F(MicroEngine, ACallInADelaySlotReturnsAsItsOperationSays) {
    // A flushed call in the delay slot of a goto: the jump-call form returns past the goto's target, the
    // dispatch-call form to the target itself.
    Load(t(), 0x100, {Goto(0x200, false), Call(0x300, true)});
    Load(t(), 0x200, {kEnd});
    Load(t(), 0x300, {kEnd});
    RunThread(0x100);
    EXPECT_EQ(t().Regs().rar, 0x204u);
    t().Regs().p = 0;
    Load(t(), 0x100, {Goto(0x200, false), Flow(EIV_RD_DISPATCH_CALL, true)});
    RunThread(0x100);
    EXPECT_EQ(t().Regs().rar, 0x200u);
    Load(t(), 0x100, {Goto(0x200, false), Flow(EIV_RD_DISPATCH_CALL, false)});
    RunThread(0x100);
    EXPECT_EQ(t().Regs().rar, 0x204u);
}

TEST_F(MicroEngine, ExecutionAndBranchDirectionsAreMarked) {
    // Branch when p bit 24 is set; it is clear.
    const uint32_t notTaken = Assemble(EFMT_E4, {319, EIV_BCF_TRUE, EIV_JC_GOTO, EIV_FLS_FLUSH}, 0x300);
    t().Regs().p = 0;
    Load(t(), 0x100, {notTaken, Goto(0x200, true)});
    Load(t(), 0x200, {kEnd});
    RunThread(0x100);
    EXPECT_TRUE(Attributes(0x100) & mem_attr::EXECUTED);
    EXPECT_TRUE(Attributes(0x100) & mem_attr::NOT_TAKEN);
    EXPECT_FALSE(Attributes(0x100) & mem_attr::TAKEN);
    EXPECT_TRUE(Attributes(0x104) & mem_attr::TAKEN);
    EXPECT_FALSE(Attributes(0x108) & mem_attr::EXECUTED) << "the flushed slot executes nothing";
    EXPECT_TRUE(Attributes(0x100) & mem_attr::ENTRY_TAKEN);
}

TEST_F(MicroEngine, ARaceOfThreadsWithoutAnIdleStepIsReported) {
    Load(t(), 0x100, {kEnd});
    int32_t threads = 0;
    int32_t stop = 0;
    const std::string text = CaptureScreen([&] {
        while (threads < 73) {
            if (t().QueuedThreads() == 0) {
                t().QueueThread(threads == 72 ? 9 : 4, 0x100);
                ++threads;
            }
            t().Step(stop);
        }
        for (int32_t i = 0; i < 8; ++i) {
            t().Step(stop);
        }
    });
    size_t reports = 0;
    for (size_t at = text.find("An eTPU race condition"); at != std::string::npos;
         at = text.find("An eTPU race condition", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 3u) << "threads 71, 72 and 73";
    EXPECT_NE(
        text.find(
            "70 threads occured in a row without an idle cycle.\n70 of these threads occured on channel "
            "number 4"),
        std::string::npos)
        << text;
}

TEST_F(MicroEngine, ETpu2OnlyOperationsRaiseTheGlobalExceptionOnETpu1) {
    t().Channels().tdlA.Write(1u << 3);
    Load(t(), 0x100, {Assemble(EFMT_D7, {EIV_TDL_FIRST}), kEnd});
    const std::string text = CaptureScreen([&] { RunThread(0x100); });
    EXPECT_EQ(t().IllegalInstruction(), 1);
    EXPECT_NE(text.find("But is a Negate-TDL_A in eTPU2 and beyond."), std::string::npos) << text;
    EXPECT_NE(text.find("    - This causes a global exception"), std::string::npos);
    EXPECT_EQ(t().Channels().tdlA.Get(), 1u << 3) << "nothing else happens";

    ASSERT_EQ(Build(DataFile("ETpu2.VrexBuild")), 0) << screen;
    target = &Engine();
    t().Channels().tdlA.Write(1u << 3);
    Load(t(), 0x100, {Assemble(EFMT_D7, {EIV_TDL_FIRST}), kEnd});
    EXPECT_EQ(CaptureScreen([&] { RunThread(0x100); }), "");
    EXPECT_EQ(t().IllegalInstruction(), 0);
    EXPECT_EQ(t().Channels().tdlA.Get(), 0u);
}

struct Pin_Log : Tpu_Sim_Scope_Data {
    explicit Pin_Log(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        entries.push_back({time, pins[2]});
    }
    std::vector<std::pair<Time96, uint32_t>> entries;
};

TEST_F(MicroEngine, ChannelAndFlagOperationsActOnTheirChannel) {
    Pin_Log log(t().GetManager());
    t().SetScopeSeam(&log);
    t().Regs().ertA = 0x01234567;
    t().Channels().mrlA.Write(1u << 6);
    Load(t(), 0x100,
         {Channel({kSetFlag0, EIV_CIRC_FIRST + 4}),
          Assemble(EFMT_C1, {EIV_PSC_FIRST + 2, 381, EIV_ERWA_WRITE, 416}),
          Assemble(EFMT_C1, {381, EIV_END_END})});
    RunThread(0x100, 6);
    EXPECT_TRUE(Flag0(6));
    EXPECT_EQ(t().SimChannels().cisr, 1u << 6);
    EXPECT_TRUE(t().OutputPin(6));
    EXPECT_EQ(t().ReadMatchA(6), 0x234567u) << "a match value keeps 24 bits";
    EXPECT_EQ(t().Channels().mrleA.Get(), 1u << 6);
    EXPECT_EQ(t().GetMatchModeA(6), 5u);
    EXPECT_EQ(t().Channels().timeBaseA[6], &t().Regs().tcr2);
    EXPECT_EQ(t().Channels().mrlA.Get(), 0u);
    int32_t clears = 0;
    int32_t pins = 0;
    int32_t arms = 0;
    for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
        const ETpu_Trace_Record& r = t().Trace().At(i);
        clears += r.kind == ETpu_Trace_Seam::EVENT_CLEAR && r.wordC == 4 && r.wordB == 6;
        pins += r.kind == ETpu_Trace_Seam::PIN && r.wordB == 6 && r.wordC == 1 && r.wordD == 1;
        arms += r.kind == ETpu_Trace_Seam::EVENT_ARM && r.wordC == 4;
    }
    EXPECT_EQ(clears, 1) << "clearing a clear latch writes no record";
    EXPECT_EQ(pins, 1);
    EXPECT_EQ(arms, 1);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().second, 1u << 6);
    // A second interrupt request on the channel sets its overflow bit.
    Load(t(), 0x100, {Channel({EIV_CIRC_FIRST + 4, EIV_END_END})});
    RunThread(0x100, 6);
    EXPECT_EQ(t().SimChannels().ciosr, 1u << 6);
    t().SetScopeSeam(nullptr);
}

TEST_F(MicroEngine, APendingMultiplyLandsAcrossAThreadEntry) {
    t().Engine().mduCountdown = 3;
    t().Engine().holdMach = 0x1234567;
    t().Engine().holdMv = 1;
    t().Regs().mbsy = 1;
    Load(t(), 0x100, {kNop, kNop, kEnd});
    RunThread(0x100);
    EXPECT_EQ(t().Regs().mbsy, 0);
    EXPECT_EQ(t().Regs().mach, 0x234567u);
    EXPECT_EQ(t().Regs().mv, 1);
    EXPECT_FALSE(t().vtt_IsMduBusy());
}

TEST_F(MicroEngine, TheChannelHistoryFollowsChan) {
    Load(t(), 0x100, {kNop, kEnd});
    RunThread(0x100, 11);
    EXPECT_EQ(t().GetNthChan(0), 11);
    EXPECT_EQ(t().GetNthChan(1), 11);
    EXPECT_EQ(t().GetNthChan(4), 11);
    std::string text = CaptureScreen([&] { EXPECT_EQ(t().GetNthChan(7), 11); });
    EXPECT_NE(text.find("An out of bounds time step was passed"), std::string::npos);
}

TEST_F(MicroEngine, ThreadsAreCountedByChannelAndEntry) {
    Load(t(), 0x100, {kNop, kNop, kEnd});
    Load(t(), 0x200, {kNop, Goto(0x100, true), kNop});
    const ETpuThreadCounters& c = t().ThreadCounters();
    // A thread entered at an entry offset (entry number x 2); the queue seam itself enters without one.
    auto run = [&](uint32_t entry, int32_t channel, int32_t entryOffset) {
        t().QueueThread(channel, entry);
        int32_t stop = 0;
        t().Step(stop);
        t().Engine().entryOffset = entryOffset;
        StepThread(t());
    };
    run(0x100, 3, 6);
    const Time96 firstStart = c.longestStart[3 * 32 + 3];
    run(0x100, 3, 6);
    run(0x200, 3, 6);
    run(0x100, 4, -1);
    const size_t i = 3 * 32 + 3;
    EXPECT_EQ(c.count[i], (Time96{0, 0, 3, 0}));
    // 3 + 3 + (nop, goto, flushed slot, then the three at 0x100).
    EXPECT_EQ(c.totalSteps[i], (Time96{0, 0, 12, 0}));
    EXPECT_EQ(c.longestSteps[i], 6);
    EXPECT_EQ(c.longestRam[i], 0);
    EXPECT_EQ(c.longestAddress[i], 0x200u);
    EXPECT_LT(firstStart, c.longestStart[i]);
    int32_t counted = 0;
    for (size_t n = 0; n < ETpuThreadCounters::ENTRIES; ++n) {
        counted += c.count[n] == Time96{} ? 0 : 1;
    }
    EXPECT_EQ(counted, 1) << "a thread without an entry is counted nowhere";

    // Of two longest threads of equal length the later one stays.
    run(0x100, 5, 0);
    const Time96 earlier = c.longestStart[5 * 32];
    run(0x100, 5, 0);
    EXPECT_LT(earlier, c.longestStart[5 * 32]);
    EXPECT_EQ(c.longestSteps[5 * 32], 3);

    t().vtt_Reset();
    EXPECT_EQ(c.count[i], Time96{});
    EXPECT_EQ(c.longestSteps[i], ETpuThreadCounters::NO_LONGEST);
    EXPECT_EQ(c.longestRam[i], ETpuThreadCounters::NO_RAM);
    EXPECT_EQ(c.longestAddress[i], 0xFFFFFFFFu);
}

TEST_F(MicroEngine, TheFirstInstructionOfAStateMovesThePcHistory) {
    StateMachineDebugTable* states = t().GetSymbolTables().GetStateMachineTable("PWM");
    states->AddRange("HIGH", 0x104, 0x108);
    states->AddRange("LOW", 0x200, 0x200);
    Load(t(), 0x100, {kNop, kNop, Goto(0x200, true), kNop});
    Load(t(), 0x200, {kEnd});
    uint32_t older = 0;
    uint32_t newer = 0;
    ASSERT_EQ(t().vtt_GetLastAddresses(older, newer), 0);
    EXPECT_EQ(older, 0xFFFFFFFFu);
    EXPECT_EQ(newer, 0xFFFFFFFFu);
    RunThread(0x100);
    EXPECT_TRUE(t().CodeEntry(0x104).firstOfState);
    EXPECT_TRUE(t().CodeEntry(0x108).lastOfState);
    EXPECT_FALSE(t().CodeEntry(0x108).firstOfState);
    t().vtt_GetLastAddresses(older, newer);
    // After 0x104 the next address was 0x108; after the end at 0x200, 0x204.
    EXPECT_EQ(older, 0x108u);
    EXPECT_EQ(newer, 0x204u);
    t().vtt_Reset();
    t().vtt_GetLastAddresses(older, newer);
    EXPECT_EQ(newer, 0xFFFFFFFFu);
}

} // namespace
