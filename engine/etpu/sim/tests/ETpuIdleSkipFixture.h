#pragma once
// Runs of one engine or a bound pair, once stepping every microcycle and once in bursts that skip idle
// time, and what each run leaves: trace ring, pin history, registers and pin memory.

#include "engine/etpu/sim/tests/ETpuProgramFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace etpu_sim_test {

// The pin history as the logic analyzer keeps it while the counter bits (nodes 97 and 98) are not logged.
struct Pin_History : Tpu_Sim_Scope_Data {
    explicit Pin_History(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        const Entry e{time, pins[0] & ~0x6u, pins[1], pins[2], pins[3]};
        if (entries.empty() || !(e.w0 == entries.back().w0 && e.w1 == entries.back().w1 &&
                                 e.w2 == entries.back().w2 && e.w3 == entries.back().w3)) {
            entries.push_back(e);
        }
    }
    void RecordedBits(uint32_t (&bits)[4]) const override {
        bits[0] = ~0x6u;
        bits[1] = bits[2] = bits[3] = 0xFFFFFFFF;
    }
    struct Entry {
        Time96 time;
        uint32_t w0, w1, w2, w3;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries;
};

struct Engine_State {
    std::vector<TraceRecord> trace;
    std::vector<Pin_History::Entry> pins;
    std::vector<uint32_t> state;
    Time96 time;
    uint64_t skipped = 0;
};

struct Mix {
    const char* name;
    bool pair;
    bool stac;
    bool busy;
    uint32_t traceKinds;
    // Service on both matches only: the first match changes a pin, ends the burst and leaves its latch
    // to the next step.
    bool pulses = false;
    // Engine A's main script, which writes pins between the engines' ticks.
    const char* script = nullptr;
    // The time-base configuration; and whether the vectors drive the TCRCLK pin too.
    uint32_t tbcr = TbcrOf(4, 0, 2, 0);
    bool tcrclkWave = false;
};

class IdleSkip : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        TheSettings().GetProgramPath(m_savedProgram);
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
    }
    void TearDown() override {
        TheSettings().SetProgramPath(m_savedProgram.path());
        ETpuSim::TearDown();
    }

    static Engine_State Collect(ETpu_Sim_Target& e, const Pin_History& history) {
        Engine_State out;
        for (uint32_t i = 0; i < e.Trace().Held(); ++i) {
            out.trace.push_back(e.Trace().At(i));
        }
        out.pins = history.entries;
        const ETpuRegisterImage& r = e.Regs();
        const ETpuTimeBases& b = e.TimeBases();
        ETpuOrderedMatches& m = e.Matches();
        out.state = {r.tcr1,
                     r.tcr2,
                     r.pc,
                     r.ertA,
                     r.ertB,
                     static_cast<uint32_t>(b.tcr1Countdown),
                     static_cast<uint32_t>(b.tcr2Countdown),
                     b.lastTracedTcr2,
                     static_cast<uint32_t>(e.Engine().state),
                     e.Channels().mrlA.Get(),
                     e.Channels().mrlB.Get(),
                     m.HitMaskA(),
                     m.HitMaskB(),
                     static_cast<uint32_t>(m.Tcr1List().lastValue),
                     static_cast<uint32_t>(m.Tcr1List().position),
                     static_cast<uint32_t>(m.Tcr2List().lastValue),
                     static_cast<uint32_t>(m.Tcr2List().position),
                     static_cast<uint32_t>(e.VectorStepsToNextChange()),
                     e.Pins()[0],
                     e.Pins()[1],
                     e.Pins()[2],
                     e.Pins()[3]};
        // The pin memory, as the next step and the other partners read it.
        for (uint32_t offset = 0; offset < 16; offset += 4) {
            Mem_Access_Data request;
            request.Set(offset, Top_ETpu_Target::NODES_SPACE, MEM_READ_32);
            e.GetMemMap().vmm_MemAccess(request);
            out.state.push_back(request.data32);
        }
        out.time = e.GetTime();
        out.skipped = b.skipped;
        return out;
    }

    void Prepare(ETpu_Sim_Target& e, const Mix& m, bool engineB) {
        e.GetTrace().SetOption(0xFFFFFFFF, false);
        e.GetTrace().SetOption(m.traceKinds, true);
        LoadPwmFunction(e);
        e.TbcrPort().Write32(m.tbcr);
        const uint32_t scale = m.busy ? 1 : 100;
        // Different periods, TCR1 and TCR2, mixed priorities.
        const int32_t mode = m.pulses ? 451 : 447;
        StartPwm(e, engineB ? 4 : 1, 0, 100, 37 * scale, 9 * scale, 3, mode);
        StartPwm(e, engineB ? 5 : 2, 0, 130, 53 * scale, 20 * scale, 1, mode);
        StartPwm(e, engineB ? 6 : 3, 3, 40, 11 * scale, 3 * scale, 2, mode);
    }

    std::vector<Engine_State> RunMix(const Mix& m, bool singleStepped) {
        EXPECT_EQ(Build(SimDataFile(m.pair ? "ETpuPair.VrexBuild" : "ETpu1.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& a = Engine("A");
        if (m.script) {
            EXPECT_EQ(a.LoadPrimaryScript(WriteScript("Main.VrexScript", m.script).c_str(), ""), 0);
            // The reset starts the script.
            screen = CaptureScreen([&] { manager.ResetAll(); });
        }
        ETpu_Sim_Target* b = m.pair ? &Engine("B") : nullptr;
        Pin_History histories[2]{Pin_History(a.GetManager()), Pin_History(a.GetManager())};
        std::vector<ETpu_Sim_Target*> engines = {&a};
        if (b) {
            engines.push_back(b);
        }
        // Channel 9's input follows a wave of the vectors: pin changes, and a bound on every skip.
        const std::string vectors = WriteScript(
            "Idle.vec",
            std::string("node In9 ch9.in\nnode Clk tcrclk\ngroup G In9\ngroup C Clk\nstate low 0\n"
                        "state high 1\nfrequency 1\nwave G low 30 high 20 low 45 high 5 low 1 end\n") +
                (m.tcrclkWave ? "wave C low 70 high 90 low 25 high 8 low 1 end\n" : ""));
        int32_t loaded = 1;
        screen = CaptureScreen([&] { loaded = a.vtt_LoadVectorFile(vectors.c_str()); });
        EXPECT_EQ(loaded, 0) << screen;
        for (size_t k = 0; k < engines.size(); ++k) {
            Prepare(*engines[k], m, k == 1);
            engines[k]->SetScopeSeam(&histories[k]);
            engines[k]->SetSingleStepped(singleStepped);
            // One run in bursts is the fast path under test, in either run of the suite.
            engines[k]->GetManager().SetReferenceStepping(false);
        }
        if (b && m.stac) {
            a.RedcrPort().Write32(3u << 30);
            b->RedcrPort().Write32(1u << 31);
        }
        a.McrPort().Write32(1);
        for (ETpu_Sim_Target* e : engines) {
            e->Trace().Clear();
        }
        TimeDigits delta;
        delta.group[5] = 300; // microseconds
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        manager.StartRun(RUN_TO_TIME, a.GetTargetIndex(), 0, 0);
        bool pending = false;
        int32_t stopped = 0;
        for (int32_t runs = 0; runs < 400 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
            manager.Run(pending, stopped);
            if (pending) {
                ServicePending();
            }
        }
        EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
        std::vector<Engine_State> out;
        for (size_t k = 0; k < engines.size(); ++k) {
            out.push_back(Collect(*engines[k], histories[k]));
            engines[k]->SetScopeSeam(nullptr);
        }
        return out;
    }

    // A command a script left to the driving program, which only a fixture with scripts can have.
    virtual void ServicePending() { ADD_FAILURE() << "a script command is pending, but no script runs"; }

    File_Name m_savedProgram;
};

inline void ExpectSame(const std::vector<Engine_State>& x, const std::vector<Engine_State>& y) {
    ASSERT_EQ(x.size(), y.size());
    for (size_t e = 0; e < x.size(); ++e) {
        SCOPED_TRACE(e == 0 ? "engine A" : "engine B");
        ASSERT_EQ(x[e].trace.size(), y[e].trace.size());
        for (size_t i = 0; i < x[e].trace.size(); ++i) {
            const TraceRecord& p = x[e].trace[i];
            const TraceRecord& q = y[e].trace[i];
            ASSERT_TRUE(p.kind == q.kind && p.time == q.time && p.wordA == q.wordA && p.wordB == q.wordB &&
                        p.wordC == q.wordC && p.wordD == q.wordD && p.byteE == q.byteE)
                << "trace record " << i << " of kind " << p.kind << " and " << q.kind;
        }
        EXPECT_TRUE(x[e].pins == y[e].pins) << x[e].pins.size() << " and " << y[e].pins.size() << " changes";
        EXPECT_EQ(x[e].state, y[e].state);
        EXPECT_EQ(x[e].time, y[e].time);
    }
}

} // namespace etpu_sim_test
