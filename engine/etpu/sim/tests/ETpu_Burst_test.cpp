#include "ETpuSimFixture.h"

#include "engine/framework/Obj_Mgr_Bkpnt_Link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace etpu_sim_test;

// A breakpoint manager that stops the run at the first break.
class Stopping_Bkpnts : public Obj_Mgr_Bkpnt_Link {
public:
    explicit Stopping_Bkpnts(Top_Obj_Mgr& manager) : m_manager(manager) {}
    void AddStepOutBkpnt(int32_t, int32_t) override {}
    int32_t HandleBreak(int32_t, int32_t address) override {
        breaks.push_back(address);
        m_manager.StopAll(STOP_ASM_BKPNT);
        return 0;
    }
    void RemoveTempBkpnts(int32_t) override {}
    void RemoveOnReset() override {}
    void Rebuild() override {}
    void SaveSettings(Project_Section_Writer&) override {}
    int32_t RestoreSettings(Project_Section_Reader&) override { return 0; }
    std::vector<int32_t> breaks;

private:
    Top_Obj_Mgr& m_manager;
};

struct Pin_Log : Tpu_Sim_Scope_Data {
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        entries.push_back({time, pins[0], pins[1], pins[2], pins[3]});
    }
    struct Entry {
        Time96 time;
        uint32_t w0, w1, w2, w3;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries;
};

// Everything a run leaves that the user can see.
struct Outcome {
    std::vector<TraceRecord> trace;
    std::vector<Pin_Log::Entry> pins;
    std::vector<uint32_t> registers;
    std::vector<uint8_t> pram;
    Time96 time;
    int32_t stopCode = -1;
    int32_t stoppedTarget = -9;
    int32_t runs = 0;
};

void ExpectSame(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.trace.size(), b.trace.size());
    for (size_t i = 0; i < a.trace.size(); ++i) {
        const TraceRecord& x = a.trace[i];
        const TraceRecord& y = b.trace[i];
        ASSERT_TRUE(x.kind == y.kind && x.time == y.time && x.wordA == y.wordA && x.wordB == y.wordB &&
                    x.wordC == y.wordC && x.wordD == y.wordD && x.byteE == y.byteE)
            << "trace record " << i;
    }
    EXPECT_TRUE(a.pins == b.pins);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.pram, b.pram);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.stopCode, b.stopCode);
    EXPECT_EQ(a.stoppedTarget, b.stoppedTarget);
}

class Bursts : public ETpuSim {
protected:
    enum Ending { TIME, BUDGET, WAIT, BREAKPOINT };

    Outcome RunOnce(bool singleStepped, Ending ending) {
        Outcome out;
        EXPECT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& t = Engine();
        Stopping_Bkpnts bkpnts(manager);
        manager.SetBkpntLink(&bkpnts);
        Pin_Log log;
        t.SetScopeSeam(&log);
        t.SetSingleStepped(singleStepped);
        const uint32_t pinHigh = Assemble(EFMT_D3, {EIV_FLC_FIRST + 1, EIV_PSC_FIRST + 2});
        const uint32_t branch =
            Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH}, 0x200);
        const uint32_t flag1 = Assemble(EFMT_D3, {EIV_FLC_FIRST + 3});
        const uint32_t pinLowEnd = Assemble(EFMT_D3, {EIV_FLC_FIRST, EIV_PSC_FIRST + 4, EIV_END_END});
        const uint32_t interruptEnd = Assemble(EFMT_D3, {EIV_CIRC_FIRST + 4, EIV_END_END});
        Load(t, 0x100, {pinHigh, branch, flag1, 0xFFFFFFFF});
        Load(t, 0x200, {0xFFFFFFFF, 0xFFFFFFFF, pinLowEnd});
        Load(t, 0x300, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, interruptEnd});
        Load(t, 0x400,
             {0xFFFFFFFF, ending == BREAKPOINT ? ETpu_Sim_Target::BREAKPOINT_OPCODE : 0xFFFFFFFF,
              Assemble(EFMT_C1, {EIV_END_END})});
        for (int32_t channel : {0, 5, 17, 31}) {
            t.QueueThread(channel, 0x100);
        }
        t.QueueThread(9, 0x300);
        t.QueueThread(12, 0x400);
        t.RepeatQueuedThreads(true);
        switch (ending) {
        case TIME: {
            TimeDigits delta;
            delta.group[5] = 7; // microseconds
            manager.GetTime().SetGotoDeltaDigits(delta);
            manager.GetTime().SelectGotoDelta();
            manager.StartRun(RUN_TO_TIME, t.GetTargetIndex(), 0, 0);
            break;
        }
        case WAIT:
            manager.StartRun(RUN_STEP_THREAD, t.GetTargetIndex(), 23, 0);
            break;
        default:
            manager.StartRun(RUN_GO, t.GetTargetIndex(), 0, 0);
            break;
        }
        bool pending = false;
        do {
            manager.Run(pending, out.stoppedTarget);
            ++out.runs;
        } while (ending != BUDGET && manager.GetStopReason() == STOP_RUNNING && out.runs < 50);
        out.stopCode = manager.GetStopReason();
        if (ending == BUDGET) {
            manager.StopAll(STOP_USER);
        }
        for (uint32_t i = 0; i < t.Trace().Held(); ++i) {
            out.trace.push_back(t.Trace().At(i));
        }
        out.pins = log.entries;
        const ETpuRegisterImage& r = t.Regs();
        out.registers = {r.p,
                         r.a,
                         r.chan,
                         r.pc,
                         r.rar,
                         t.Channels().flag0,
                         t.Channels().flag1,
                         t.SimChannels().cisr,
                         t.SimChannels().ciosr,
                         static_cast<uint32_t>(t.Engine().state),
                         static_cast<uint32_t>(t.Engine().threadSteps),
                         r.opcode};
        out.pram.resize(0xC00);
        std::vector<uint8_t> faults(0xC00);
        t.GetMemMap().vmm_ReadImage(0, 0xC00, Top_ETpu_Target::DATA_SPACE, out.pram.data(), faults.data());
        out.time = t.GetTime();
        if (ending == BREAKPOINT) {
            EXPECT_EQ(bkpnts.breaks, (std::vector<int32_t>{0x404}));
        }
        t.SetScopeSeam(nullptr);
        manager.SetBkpntLink(nullptr);
        return out;
    }
};

TEST_F(Bursts, GiveWhatOneMicrocycleATickGives) {
    struct Case {
        const char* name;
        Ending ending;
        int32_t stopCode;
    };
    for (const Case& c :
         {Case{"time", TIME, STOP_TIME_REACHED}, Case{"budget", BUDGET, STOP_RUNNING},
          Case{"wait", WAIT, STOP_THREAD_END}, Case{"breakpoint", BREAKPOINT, STOP_ASM_BKPNT}}) {
        SCOPED_TRACE(c.name);
        const Outcome single = RunOnce(true, c.ending);
        const Outcome burst = RunOnce(false, c.ending);
        EXPECT_EQ(single.stopCode, c.stopCode);
        EXPECT_GT(single.trace.size(), 20u);
        EXPECT_GT(single.pins.size(), 4u);
        ExpectSame(single, burst);
    }
}

TEST_F(Bursts, ABurstRunsManyMicrocyclesInOneTick) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    Load(t, 0x100, {0xFFFFFFFF, 0xFFFFFFFF, Assemble(EFMT_C1, {EIV_END_END})});
    t.QueueThread(3, 0x100);
    t.RepeatQueuedThreads(true);
    manager.StartRun(RUN_GO, t.GetTargetIndex(), 0, 0);
    int32_t stop = STOP_RUNNING;
    uint8_t keep = 0;
    int32_t cost = 0;
    manager.RemoveFromTickCue(&t);
    t.vtp_Tick(stop, keep, cost);
    EXPECT_EQ(cost, 50) << "outside the run loop's tick no burst is allowed";
    manager.AddToTickCue(&t);
    bool pending = false;
    int32_t stopped = 0;
    manager.Run(pending, stopped);
    // The one microcycle outside the loop, and the whole budget in microcycles of 20 ns: the loop takes
    // the first tick's unit cost off before it and runs ticks while the budget has not gone below zero.
    EXPECT_EQ(Time96::ToReal(t.GetTime()) / 20000000.0L,
              static_cast<long double>(1 + (Top_Obj_Mgr::RUN_BUDGET - 1) / 50 + 1));
    manager.StopAll(STOP_USER);
}

} // namespace
