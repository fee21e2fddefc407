/*
 * Runs the same eTPU programs twice, once with single stepping set and once in bursts, and
 * requires both runs to leave identical results. RunOnce builds the simulation, loads and queues
 * threads, drives the manager until the chosen ending, and Collect copies what the engines hold;
 * ExpectSame then compares the two outcomes. Pin_Log and Stopping_Bkpnts hook into the engine and
 * the manager to record pin words and breaks, and are unhooked before they go out of scope. Later
 * tests count the microcycles that one tick takes, using Tick_Probe to call an engine's tick from
 * inside the run loop. Reference stepping is switched off explicitly wherever a burst is what the
 * test needs.
 */
#include "ETpuSimFixture.h"

#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// A breakpoint manager that stops the run at the first break.
class Stopping_Bkpnts : public Obj_Mgr_Bkpnt_Link {
public:
    explicit Stopping_Bkpnts(Top_Obj_Mgr& manager) : m_manager(manager) {}
    void AddStepOutBkpnt(int32_t, int32_t) override {}
    // Records the break before stopping the run, so the test can later check both the target and
    // the address. StopAll gives the run its stop reason, which is how RunOnce's loop comes to end
    // with STOP_ASM_BKPNT.
    int32_t HandleBreak(int32_t target, int32_t address) override {
        breaks.emplace_back(target, address);
        m_manager.StopAll(STOP_ASM_BKPNT);
        return 0;
    }
    void RemoveTempBkpnts(int32_t) override {}
    void RemoveOnReset() override {}
    void Rebuild() override {}
    void SaveSettings(Project_Section_Writer&) override {}
    int32_t RestoreSettings(Project_Section_Reader&) override { return 0; }
    std::vector<std::pair<int32_t, int32_t>> breaks;

private:
    Top_Obj_Mgr& m_manager;
};

struct Pin_Log : Tpu_Sim_Scope_Data {
    explicit Pin_Log(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        entries.push_back({time, pins[0], pins[1], pins[2], pins[3]});
    }
    // Every word is kept, so every change is asked for.
    void RecordedBits(uint32_t (&bits)[4]) const override {
        bits[0] = bits[1] = bits[2] = bits[3] = 0xFFFFFFFF;
    }
    struct Entry {
        Time96 time;
        uint32_t w0, w1, w2, w3;
        // The defaulted comparison covers the time and the four words, so two logs are equal when
        // the same pin words were reported at the same moments and in the same order. The vector
        // comparisons in the tests rest on it.
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries;
};

// Everything a run leaves on one engine that the user can see.
struct Engine_Outcome {
    std::vector<TraceRecord> trace;
    std::vector<Pin_Log::Entry> pins;
    // The position in this vector is the only label a value has; Collect fills it in one fixed
    // order, so both runs line up. A failure prints the two lists, and the index leads back to the
    // register.
    std::vector<uint32_t> registers;
    std::vector<uint8_t> pram;
    Time96 time;
};

struct Outcome {
    std::vector<Engine_Outcome> engines;
    int32_t stopCode = -1;
    // Starts at a value distinct from stopCode's start, and is handed to Run by reference. If no
    // call writes it, both outcomes keep -9 and still compare equal.
    int32_t stoppedTarget = -9;
    std::vector<std::pair<int32_t, int32_t>> breaks;
    // Counts the calls of Run and bounds the loop at 50. ExpectSame leaves it out of the
    // comparison.
    int32_t runs = 0;
};

// The sizes are asserted before anything is indexed, since a shorter second list would otherwise
// be read past its end. An ASSERT leaves just this function, so the caller carries on with its
// next case. The remaining checks use EXPECT, which lets one failing run report registers, memory
// and time together.
void ExpectSame(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.engines.size(), b.engines.size());
    for (size_t e = 0; e < a.engines.size(); ++e) {
        SCOPED_TRACE(e == 0 ? "engine A" : "engine B");
        const Engine_Outcome& x = a.engines[e];
        const Engine_Outcome& y = b.engines[e];
        ASSERT_EQ(x.trace.size(), y.trace.size());
        for (size_t i = 0; i < x.trace.size(); ++i) {
            const TraceRecord& p = x.trace[i];
            const TraceRecord& q = y.trace[i];
            // Compared field by field and asserted, so the first differing record ends the
            // comparison and its index is printed. Once two traces diverge, later differences
            // would mostly repeat the first.
            ASSERT_TRUE(p.kind == q.kind && p.time == q.time && p.wordA == q.wordA && p.wordB == q.wordB &&
                        p.wordC == q.wordC && p.wordD == q.wordD && p.byteE == q.byteE)
                << "trace record " << i;
        }
        EXPECT_TRUE(x.pins == y.pins);
        EXPECT_EQ(x.registers, y.registers);
        EXPECT_EQ(x.pram, y.pram);
        EXPECT_EQ(x.time, y.time);
    }
    EXPECT_EQ(a.stopCode, b.stopCode);
    EXPECT_EQ(a.stoppedTarget, b.stoppedTarget);
    EXPECT_EQ(a.breaks, b.breaks);
}

class Bursts : public ETpuSim {
protected:
    // How a run comes to its end. TIME runs to a time 7 microseconds on, BUDGET makes a single
    // call of Run and finds the run still going, WAIT steps threads, BREAKPOINT meets a breakpoint
    // opcode, and STEPS steps assembly instructions. WAIT, BREAKPOINT and STEPS are aimed at
    // engine B when there is a pair.
    enum Ending { TIME, BUDGET, WAIT, BREAKPOINT, STEPS };

    // Copies everything by value, because the next RunOnce builds the simulation again and the
    // first outcome must outlive that. The trace is read through Held and At, so it holds what the
    // trace buffer still has at the end of the run.
    static Engine_Outcome Collect(ETpu_Sim_Target& t, const Pin_Log& log) {
        Engine_Outcome out;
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
                         static_cast<uint32_t>(t.Engine().countdown),
                         r.opcode};
        // Reads the first 0xC00 bytes, 3072, of the data space. The fault bytes are needed by the
        // call but not looked at.
        out.pram.resize(0xC00);
        std::vector<uint8_t> faults(0xC00);
        t.GetMemMap().vmm_ReadImage(0, 0xC00, Top_ETpu_Target::DATA_SPACE, out.pram.data(), faults.data());
        out.time = t.GetTime();
        return out;
    }

    // One engine, or a bound pair whose engine B runs the thread that waits and the one that breaks.
    Outcome RunOnce(bool singleStepped, Ending ending, bool pair) {
        Outcome out;
        // EXPECT is used because the function returns a value, and an ASSERT compiles only in a
        // function returning void. The engines are looked up after the build, since they belong to
        // it.
        EXPECT_EQ(Build(DataFile(pair ? "ETpuPair.VrexBuild" : "ETpu1.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& a = Engine("A");
        ETpu_Sim_Target* b = pair ? &Engine("B") : nullptr;
        // The engine on which the waiting, breaking or stepping thread runs: B in a pair,
        // otherwise A. In a pair this makes the stop come from the engine that is not the first.
        ETpu_Sim_Target& last = b ? *b : a;
        Stopping_Bkpnts bkpnts(manager);
        // The manager keeps a pointer to a local object, as the engines do with the logs below.
        // These links are cleared before the function returns, and an early return added in
        // between would leave them dangling.
        manager.SetBkpntLink(&bkpnts);
        Pin_Log logs[2]{Pin_Log(manager), Pin_Log(manager)};
        a.SetScopeSeam(&logs[0]);
        a.SetSingleStepped(singleStepped);
        // One run in bursts is the fast path under test, in either run of the suite.
        manager.SetReferenceStepping(false);
        if (b) {
            b->SetScopeSeam(&logs[1]);
            b->SetSingleStepped(singleStepped);
        }
        const uint32_t pinHigh = Assemble(EFMT_D3, {EIV_FLC_FIRST + 1, EIV_PSC_FIRST + 2});
        const uint32_t branch =
            Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH}, 0x200);
        const uint32_t flag1 = Assemble(EFMT_D3, {EIV_FLC_FIRST + 3});
        const uint32_t pinLowEnd = Assemble(EFMT_D3, {EIV_FLC_FIRST, EIV_PSC_FIRST + 4, EIV_END_END});
        const uint32_t interruptEnd = Assemble(EFMT_D3, {EIV_CIRC_FIRST + 4, EIV_END_END});
        // Engine B's code is engine A's, so loading through A serves both.
        Load(a, 0x100, {pinHigh, branch, flag1, 0xFFFFFFFF});
        Load(a, 0x200, {0xFFFFFFFF, 0xFFFFFFFF, pinLowEnd});
        Load(a, 0x300, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, interruptEnd});
        // The second word sits at 0x404, the address the break is expected to report. For the
        // other endings it is an ordinary filler word, so the thread has the same length in every
        // case.
        Load(a, 0x400,
             {0xFFFFFFFF, ending == BREAKPOINT ? ETpu_Sim_Target::BREAKPOINT_OPCODE : 0xFFFFFFFF,
              Assemble(EFMT_C1, {EIV_END_END})});
        for (int32_t channel : {0, 5, 17, 31}) {
            a.QueueThread(channel, 0x100);
        }
        a.QueueThread(9, 0x300);
        if (b) {
            b->QueueThread(3, 0x300);
            b->QueueThread(8, 0x100);
            b->QueueThread(20, 0x100);
        }
        last.QueueThread(12, 0x400);
        // Repeating keeps the queued threads coming round, so an engine does not run out of work
        // before the run's ending is reached.
        a.RepeatQueuedThreads(true);
        if (b) {
            b->RepeatQueuedThreads(true);
        }
        switch (ending) {
        case TIME: {
            TimeDigits delta;
            delta.group[5] = 7; // microseconds
            // The delta is set before it is selected, and both come before StartRun, which then
            // runs towards that time.
            manager.GetTime().SetGotoDeltaDigits(delta);
            manager.GetTime().SelectGotoDelta();
            manager.StartRun(RUN_TO_TIME, a.GetTargetIndex(), 0, 0);
            break;
        }
        case WAIT:
            manager.StartRun(RUN_STEP_THREAD, last.GetTargetIndex(), 23, 0);
            break;
        case STEPS:
            manager.StartRun(RUN_STEP_ASM, last.GetTargetIndex(), 37, 0);
            break;
        default:
            // BUDGET and BREAKPOINT share the open-ended run. The first is left after one call of
            // Run, the second is stopped by Stopping_Bkpnts.
            manager.StartRun(RUN_GO, a.GetTargetIndex(), 0, 0);
            break;
        }
        bool pending = false;
        // A call of Run returns when its budget is spent, even though the run is not finished, so
        // the loop calls it again until a stop reason appears. BUDGET leaves after the first pass.
        // The limit of 50 turns a run that would not stop into a failed check instead of a hang.
        do {
            manager.Run(pending, out.stoppedTarget);
            ++out.runs;
        } while (ending != BUDGET && manager.GetStopReason() == STOP_RUNNING && out.runs < 50);
        // Read before StopAll, which would replace STOP_RUNNING with STOP_USER and spoil the value
        // the BUDGET case expects.
        out.stopCode = manager.GetStopReason();
        if (ending == BUDGET) {
            manager.StopAll(STOP_USER);
        }
        out.engines.push_back(Collect(a, logs[0]));
        if (b) {
            out.engines.push_back(Collect(*b, logs[1]));
        }
        out.breaks = bkpnts.breaks;
        if (ending == BREAKPOINT) {
            // Exactly one break is expected, at 0x400 + 4 = 0x404. A second entry would mean that
            // the engine went on running after the stop.
            EXPECT_EQ(bkpnts.breaks,
                      (std::vector<std::pair<int32_t, int32_t>>{{last.GetTargetIndex(), 0x404}}));
        }
        a.SetScopeSeam(nullptr);
        if (b) {
            b->SetScopeSeam(nullptr);
        }
        manager.SetBkpntLink(nullptr);
        return out;
    }
};

// Covers five endings for one engine and for a pair, ten cases of two runs each. The stop code is
// checked against the table on the single-stepped run; ExpectSame then carries it over to the
// burst run.
TEST_F(Bursts, GiveWhatOneMicrocycleATickGives) {
    struct Case {
        const char* name;
        Ending ending;
        int32_t stopCode;
    };
    for (bool pair : {false, true}) {
        for (const Case& c :
             {Case{"time", TIME, STOP_TIME_REACHED}, Case{"budget", BUDGET, STOP_RUNNING},
              Case{"wait", WAIT, STOP_THREAD_END}, Case{"breakpoint", BREAKPOINT, STOP_ASM_BKPNT},
              Case{"assembly steps", STEPS, STOP_STOPPED}}) {
            SCOPED_TRACE(std::string(c.name) + (pair ? ", bound pair" : ", one engine"));
            const Outcome single = RunOnce(true, c.ending, pair);
            const Outcome burst = RunOnce(false, c.ending, pair);
            EXPECT_EQ(single.stopCode, c.stopCode);
            for (const Engine_Outcome& engine : single.engines) {
                // Two empty outcomes would compare equal, so these lower bounds make sure the run
                // really did something before the comparison counts.
                EXPECT_GT(engine.trace.size(), 20u);
                EXPECT_GT(engine.pins.size(), 4u);
            }
            if (c.ending == WAIT || c.ending == BREAKPOINT) {
                // The index is looked up in the burst run's build while the value comes from the
                // single-stepped run, so this relies on both builds giving the engine the same
                // index.
                EXPECT_EQ(single.stoppedTarget, Engine(pair ? "B" : "A").GetTargetIndex());
            }
            ExpectSame(single, burst);
        }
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
    // Out of the cue, the engine can be ticked by hand without the run loop around it. It has to
    // go back afterwards, or the following Run would have no engine to tick.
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

// The engines keep their pin word through the microcycles of a tick. A write into the pin memory between
// ticks reaches the next microcycle, and the engines of a pair that share one pin memory read each other's
// pins at once, in bursts as one microcycle a tick does.
TEST_F(Bursts, SeeThePinMemoryOthersWrite) {
    struct Case {
        const char* name;
        bool pair;
        bool shared;
    };
    std::string pairScript;
    {
        std::ifstream in(DataFile("ETpuPair.VrexBuild"));
        pairScript.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string ownNodes = "add_mem_block(\"B\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);";
    const size_t at = pairScript.find(ownNodes);
    // The replacement below depends on this exact script line. Without the check, a changed script
    // would make replace throw on the npos position instead of giving a readable failure.
    ASSERT_NE(at, std::string::npos);
    // The shared variant declares engine B's Nodes block without memory and docks it to engine
    // A's, so both engines read and write the same pin words.
    const std::string sharedScript = WriteScript(
        "Shared.VrexBuild",
        pairScript.replace(at, ownNodes.size(),
                           "add_non_mem_block(\"B\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);\n"
                           "set_block_to_dock(\"B\", \"Nodes\", ETPU_NODE_SPACE, \"A\", 0);"));
    constexpr uint32_t kInput = 1u << 9;
    for (const Case& c : {Case{"one engine", false, false}, Case{"bound pair", true, false},
                          Case{"bound pair sharing one pin memory", true, true}}) {
        SCOPED_TRACE(c.name);
        // Index 0 collects the single-stepped logs and index 1 the burst logs, one entry per
        // engine in the order A, B.
        std::vector<std::vector<Pin_Log::Entry>> logs[2];
        for (bool singleStepped : {true, false}) {
            ASSERT_EQ(
                Build(c.shared ? sharedScript : DataFile(c.pair ? "ETpuPair.VrexBuild" : "ETpu1.VrexBuild")),
                0)
                << screen;
            std::vector<ETpu_Sim_Target*> engines = {&Engine("A")};
            if (c.pair) {
                engines.push_back(&Engine("B"));
            }
            Pin_Log pinLogs[2]{Pin_Log(manager), Pin_Log(manager)};
            // Threads of different lengths that change no pin: the bursts run long, and the thread marks
            // of one engine change while the other keeps its pin word.
            const uint32_t end = Assemble(EFMT_C1, {EIV_END_END});
            // Both programs are loaded through engine A, and engine B starts at 0x200 in the same
            // code. The lengths are three and six words, so the engines' thread ends fall at
            // different times.
            Load(*engines[0], 0x100, {0xFFFFFFFF, 0xFFFFFFFF, end});
            Load(*engines[0], 0x200, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, end});
            for (size_t k = 0; k < engines.size(); ++k) {
                engines[k]->SetScopeSeam(&pinLogs[k]);
                engines[k]->SetSingleStepped(singleStepped);
                engines[k]->GetManager().SetReferenceStepping(false);
                engines[k]->QueueThread(k == 0 ? 5 : 20, k == 0 ? 0x100 : 0x200);
                engines[k]->RepeatQueuedThreads(true);
            }
            // The first part runs with the pin memory untouched, so the engines already hold a pin
            // word when the second part changes it.
            for (int32_t part = 0; part < 2; ++part) {
                if (part == 1) {
                    // Channel 9's input, as a partner writes it while the engines wait in the cue.
                    for (ETpu_Sim_Target* e : engines) {
                        // Reads the word, sets one bit and writes it back, so the other inputs
                        // keep their levels. The mask 1 << 9 is 0x200; the image is big-endian, so
                        // bits 15 to 8 lie in bytes[2], and 0x200 >> 8 sets bit 1 there. When the
                        // memory is shared, the second engine's pass sets the same bit again,
                        // which changes nothing.
                        uint8_t bytes[4] = {};
                        uint8_t faults[4] = {};
                        e->GetMemMap().vmm_ReadImage(12, 4, Top_ETpu_Target::NODES_SPACE, bytes, faults);
                        bytes[2] |= static_cast<uint8_t>(kInput >> 8);
                        e->GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::NODES_SPACE, 12, faults);
                    }
                }
                TimeDigits delta;
                delta.group[5] = 3; // microseconds
                manager.GetTime().SetGotoDeltaDigits(delta);
                manager.GetTime().SelectGotoDelta();
                manager.StartRun(RUN_TO_TIME, engines[0]->GetTargetIndex(), 0, 0);
                bool pending = false;
                int32_t stopped = 0;
                for (int32_t runs = 0; runs < 50 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
                    manager.Run(pending, stopped);
                }
                EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
            }
            for (size_t k = 0; k < engines.size(); ++k) {
                // Word 3 of the engine's pins is the word at offset 12 that was written above. An
                // engine still using the word it held before the write would show the bit clear.
                EXPECT_NE(engines[k]->Pins()[3] & kInput, 0u) << "engine " << k;
                EXPECT_GT(pinLogs[k].entries.size(), 20u);
                logs[singleStepped ? 0 : 1].push_back(pinLogs[k].entries);
                engines[k]->SetScopeSeam(nullptr);
            }
        }
        EXPECT_TRUE(logs[0] == logs[1]);
    }
}

} // namespace

namespace {

using namespace etpu_sim_test;

// Takes an engine's tick into its own, inside the run loop where bursts are allowed, and keeps what the
// tick reported.
class Tick_Probe : public Top_Partner {
public:
    Tick_Probe(Top_Obj_Mgr& manager, ETpu_Sim_Target& engine)
        : Top_Partner(manager, -1, 0, 0), m_engine(engine) {
        SetPriority(0);
    }
    // Takes the engine out of the cue first, so the loop does not tick it separately, then passes
    // its own arguments on, which charges the engine's cost to the probe. The two public fields
    // are overwritten at each tick, so they describe the latest one.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override {
        GetManager().RemoveFromTickCue(&m_engine);
        m_engine.vtp_Tick(stopReason, keep, cost);
        reportedCost = cost;
        lastTicked = GetManager().GetSlice().lastTicked;
    }
    int32_t reportedCost = 0;
    const Top_Partner* lastTicked = nullptr;

private:
    ETpu_Sim_Target& m_engine;
};

// Reference stepping, the path the faster ones must agree with: a tick is one microcycle however much
// budget the loop has left, where a burst takes the whole budget in one tick; the run gets as far.
TEST_F(Bursts, ReferenceSteppingRunsOneMicrocycleATick) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    Load(t, 0x100, {0xFFFFFFFF, 0xFFFFFFFF, Assemble(EFMT_C1, {EIV_END_END})});
    t.QueueThread(3, 0x100);
    t.RepeatQueuedThreads(true);
    const int32_t budgetMicrocycles = 1 + (Top_Obj_Mgr::RUN_BUDGET - 1) / 50;
    // Both passes use the same build and the engine's clock goes on from one to the next, so
    // progress is measured as a difference from the time before the run.
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference stepping" : "bursts");
        manager.SetReferenceStepping(reference);
        manager.StartRun(RUN_GO, t.GetTargetIndex(), 0, 0);
        const long double before = Time96::ToReal(t.GetTime()) / 20000000.0L;
        Tick_Probe probe(manager, t);
        // Makes the probe due at the engine's present time, so that it ticks at the start of the
        // run with the budget still whole.
        probe.SetNextEventTime(t.GetTime());
        manager.AddToTickCue(&probe);
        bool pending = false;
        int32_t stopped = 0;
        manager.Run(pending, stopped);
        EXPECT_EQ(probe.reportedCost / 50, reference ? 1 : budgetMicrocycles);
        EXPECT_EQ(Time96::ToReal(t.GetTime()) / 20000000.0L - before,
                  static_cast<long double>(budgetMicrocycles));
        manager.StopAll(STOP_USER);
        // The probe lives for one pass of the loop and must leave the cue before it is destroyed.
        // The engine is put back only if it is missing, since the probe took it out.
        manager.RemoveFromTickCue(&probe);
        if (!t.IsInTickCue()) {
            manager.AddToTickCue(&t);
        }
    }
}

TEST_F(Bursts, ABoundPairTakesTurnsInOneTick) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    Load(a, 0x100, {0xFFFFFFFF, 0xFFFFFFFF, Assemble(EFMT_C1, {EIV_END_END})});
    // The pair's turns within one tick are the fast path's.
    manager.SetReferenceStepping(false);
    a.QueueThread(3, 0x100);
    b.QueueThread(4, 0x100);
    a.RepeatQueuedThreads(true);
    b.RepeatQueuedThreads(true);
    // Switches the race-condition alert off for the rest of the test, as the two engines run the
    // same code side by side.
    Setting_Guard quiet(ETPU_ALERT_ON_RACE_CONDITION, 0);
    manager.StartRun(RUN_GO, a.GetTargetIndex(), 0, 0);
    bool pending = false;
    int32_t stopped = 0;
    // The first threads change the pin word, which ends bursts; after them the pins stay as they are.
    manager.Run(pending, stopped);
    const long double period = 20000000.0L;
    const long double beforeA = Time96::ToReal(a.GetTime()) / period;
    const long double beforeB = Time96::ToReal(b.GetTime()) / period;
    // The later comparison of steps per engine means something only if both clocks start level.
    ASSERT_EQ(beforeA, beforeB);
    Tick_Probe probe(manager, a);
    probe.SetNextEventTime(a.GetTime());
    manager.AddToTickCue(&probe);
    manager.Run(pending, stopped);
    // The probe's one tick took the whole budget: both engines, one microcycle each in turn.
    const int32_t microcycles = probe.reportedCost / 50;
    EXPECT_EQ(microcycles, 1 + (Top_Obj_Mgr::RUN_BUDGET - 1) / 50);
    const long double stepsA = Time96::ToReal(a.GetTime()) / period - beforeA;
    const long double stepsB = Time96::ToReal(b.GetTime()) / period - beforeB;
    EXPECT_EQ(stepsA + stepsB, static_cast<long double>(microcycles));
    EXPECT_LE(stepsA - stepsB, 1.0L);
    EXPECT_GE(stepsA - stepsB, -1.0L);
    // A stepped first, so the tick ends on the engine whose turn it was.
    EXPECT_EQ(probe.lastTicked, microcycles % 4 == 1 || microcycles % 4 == 0 ? &a : &b) << microcycles;
    // The probe removed engine A from the cue, yet after the tick both engines must be waiting in
    // it again, or the run could not go on.
    EXPECT_TRUE(a.IsInTickCue());
    EXPECT_TRUE(b.IsInTickCue());
    manager.StopAll(STOP_USER);
}

} // namespace
