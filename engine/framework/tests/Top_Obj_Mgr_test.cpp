/*
 * Drives a Top_Obj_Mgr with fake targets, breakpoints, settings and partners, and checks what
 * runs, in which order, and why it stops. A loop test adds partners to the tick cue, calls
 * StartRun to set the run type and leave the stopped state, then calls Run for one burst. Partners
 * record their ticks in a shared seen vector, while the fakes append their calls to a shared log,
 * so a whole sequence can be compared at once. The later tests cover run commands, conditional
 * breakpoints, saving and loading the project section, and the manager's own state.
 */
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Framework_Fakes.h"
#include "Script_Double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fakes::Fake_Bkpnts;
using fakes::Fake_Complex;
using fakes::Fake_Settings;
using fakes::Fake_Targets;
using fakes::Log;
using fakes::Periodic_Partner;
namespace pf = project_file;

// The low word counts thousandths of a picosecond: a run of 30 ps from time zero ends at
// At(30000).
constexpr Time96 At(uint32_t low) {
    return Time96{0, 0, low, 0};
}

// Run to time for the given number of picoseconds from now.
void SetDeltaPicoseconds(Top_Obj_Mgr& manager, int32_t ps) {
    TimeDigits delta;
    // The eighth of the nine digit groups holds the picoseconds. StartRun turns this delta into a
    // stop time, so it has to be set before the run starts.
    delta.Set({0, 0, 0, 0, 0, 0, 0, ps, 0});
    manager.GetTime().SetGotoDeltaDigits(delta);
}

// Joins the names in the order the ticks ran, so that an interleaving can be checked as one string
// such as "coococ".
std::string Names(const std::vector<Periodic_Partner::Seen>& seen) {
    std::string names;
    for (const auto& s : seen) {
        names += s.name;
    }
    return names;
}

int64_t CountOf(const Log& log, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // Callers pass a trailing space, as in "stop ", to match the whole first word.
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Holds one manager and the two records that fakes and partners write to. Partners and fakes are
// mostly locals of a test body, so they are destroyed before the manager they refer to.
class RunLoop : public testing::Test {
protected:
    void Burst() { manager.Run(pending, stopped); }

    Log log;
    std::vector<Periodic_Partner::Seen> seen;
    Top_Obj_Mgr manager;
    // Starts out true so that a test expecting false proves that Run wrote it. In the same way,
    // stopped starts at 0, which differs from NO_TARGET.
    bool pending = true;
    int32_t stopped = 0;
};

// ---- Interleaving ---------------------------------------------------------------------------------

TEST_F(RunLoop, PartnersInterleaveOverSimulatedTime) {
    Periodic_Partner a(manager, seen, "a", 3000, PRIORITY_DEFAULT);
    Periodic_Partner b(manager, seen, "b", 5000, PRIORITY_TARGET);
    // The arguments after the priority are the target number and the time of the first event, so c
    // runs at 1500, 9000, 16500 and 24000 while a and b both start at 0.
    Periodic_Partner c(manager, seen, "c", 7500, PRIORITY_SCRIPT, 0, 1500);
    for (Top_Partner* p :
         {static_cast<Top_Partner*>(&a), static_cast<Top_Partner*>(&b), static_cast<Top_Partner*>(&c)}) {
        manager.AddToTickCue(p);
    }
    SetDeltaPicoseconds(manager, 30);
    ASSERT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
    EXPECT_FALSE(pending);

    // Every event before 30 ps, by time and then by priority.
    struct Event {
        uint32_t time;
        int32_t priority;
        std::string name;
    };
    std::vector<Event> expected;
    // The bound is exclusive because an event due exactly at the stop time doesn't run. Partner a
    // gives 10 events (0 to 27000), b gives 6 and c gives 4, so 20 are expected.
    for (uint32_t t = 0; t < 30000; t += 3000) {
        expected.push_back({t, PRIORITY_DEFAULT, "a"});
    }
    for (uint32_t t = 0; t < 30000; t += 5000) {
        expected.push_back({t, PRIORITY_TARGET, "b"});
    }
    for (uint32_t t = 1500; t < 30000; t += 7500) {
        expected.push_back({t, PRIORITY_SCRIPT, "c"});
    }
    // The priority decides only where times meet: a and b at 0 and 15000, a and c at 9000 and
    // 24000. The smaller priority value runs first.
    std::stable_sort(expected.begin(), expected.end(), [](const Event& x, const Event& y) {
        return x.time != y.time ? x.time < y.time : x.priority < y.priority;
    });
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].eventTime, At(expected[i].time));
        // The manager's clock stands at the time of the event being run.
        EXPECT_EQ(seen[i].managerTime, seen[i].eventTime);
    }
    // Both a and b are next due at 30000. The clock has moved there although neither event was
    // run.
    EXPECT_EQ(manager.GetTime().GetCurrentTime(), At(30000));
}

TEST_F(RunLoop, EqualTimeAndPriorityRunsTheNewestFirst) {
    Periodic_Partner x(manager, seen, "x", 1000);
    Periodic_Partner y(manager, seen, "y", 1000);
    manager.AddToTickCue(&x);
    manager.AddToTickCue(&y);
    SetDeltaPicoseconds(manager, 3);
    ASSERT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
    Burst();
    // Whoever went back into the cue last runs first at the next time.
    EXPECT_EQ(Names(seen), "yxxyyx");
}

// ---- Steps of one tick ----------------------------------------------------------------------------

TEST_F(RunLoop, StepsOfATickInOrder) {
    Fake_Targets targets(log, {0});
    Fake_Complex complex(log);
    manager.SetTargetLink(&targets);
    manager.SetComplexLink(&complex);
    complex.Add({0});
    Periodic_Partner a(manager, seen, "a", 10, PRIORITY_DEFAULT, 0, 0);
    // The tick and the breakpoint evaluation write to the same log as the fakes, so that their
    // relative order shows up in one comparison.
    a.onTick = [&](int32_t&) { log.push_back("tick"); };
    complex.onEvaluate = [&] {
        log.push_back(fakes::Format("complex inCue=%d time=%u", a.IsInTickCue() ? 1 : 0,
                                    manager.GetTime().GetCurrentTime().low));
    };
    manager.AddToTickCue(&a);
    ASSERT_EQ(manager.StartRun(RUN_STEP_ANYTHING, 0, 1, 0), 0);
    // Drops what StartRun logged while arming the target, leaving only the calls of the burst.
    log.clear();
    Burst();
    // The tick, then the conditional breakpoints (partner still out of the cue, time not yet moved),
    // then step anything stops, and the end of the burst stops every target once more.
    EXPECT_EQ(log, (Log{"tick", "complex inCue=0 time=0", "read 0", "stop 0", "stop 0"}));
    // Re-inserted before the time moved on to the head of the cue.
    EXPECT_TRUE(a.IsInTickCue());
    EXPECT_EQ(manager.GetTime().GetCurrentTime(), At(10));
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    EXPECT_EQ(seen.size(), 1u);
    // The stop came after the tick's own check, so no target is reported.
    EXPECT_EQ(stopped, NO_TARGET);
}

TEST_F(RunLoop, RunToATimeAlreadyReachedStopsAfterOneTick) {
    Periodic_Partner a(manager, seen, "a", 10);
    manager.AddToTickCue(&a);
    // A delta of zero makes the stop time equal to the current time. The time is checked after a
    // tick and not before it, so the partner still runs once.
    SetDeltaPicoseconds(manager, 0);
    ASSERT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RunLoop, APartnerThatLeavesTheCueLeavesTheClockAtTheNextHead) {
    Periodic_Partner once(manager, seen, "o", 10, PRIORITY_DEFAULT, 0, 0);
    Periodic_Partner later(manager, seen, "l", 10, PRIORITY_DEFAULT, 0, 500);
    // With keepGoing false the partner isn't put back after its tick. It would otherwise be due
    // again at 10 and run many times before the other partner's first event at 500.
    once.keepGoing = false;
    later.onTick = [](int32_t& stop) { stop = STOP_STOPPED; };
    manager.AddToTickCue(&once);
    manager.AddToTickCue(&later);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(Names(seen), "ol");
    EXPECT_FALSE(once.IsInTickCue());
    EXPECT_EQ(seen[1].managerTime, At(500));
}

// ---- Budget ---------------------------------------------------------------------------------------

TEST(RunLoopBudget, EachTickCostsItsUnitsAndAtLeastOne) {
    struct Case {
        int32_t cost;
        int64_t ticks;
    };
    const Case cases[] = {
        {50, 200000},   {1000, 10000}, {98039, 103},   {200000, 50},
        {INT32_MAX, 1}, {0, 10000000}, {-7, 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        std::vector<Periodic_Partner::Seen> seen;
        Top_Obj_Mgr manager;
        Periodic_Partner p(manager, seen, "p", 1);
        p.cost = c.cost;
        // Up to ten million ticks run in one case, so the record is emptied on each tick to keep
        // it from growing.
        p.onTick = [&](int32_t&) { seen.clear(); };
        manager.AddToTickCue(&p);
        ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        bool pending = true;
        int32_t stopped = 0;
        manager.Run(pending, stopped);
        EXPECT_EQ(p.ticks, c.ticks);
        // Using up the budget isn't a stop: the run stays in the running state, and so Run can be
        // called again below without another StartRun.
        EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
        EXPECT_FALSE(pending);
        EXPECT_EQ(stopped, NO_TARGET);
        // The next burst goes on where this one ended.
        p.cost = 100000;
        manager.Run(pending, stopped);
        // Each burst starts with a full budget, and an overrun isn't carried over: 10,000,000 /
        // 100000 gives 100 more ticks, even after the case where a single tick cost INT32_MAX.
        EXPECT_EQ(p.ticks, c.ticks + 100);
    }
}

// ---- Stops ----------------------------------------------------------------------------------------

TEST_F(RunLoop, AStopCodeWrittenByATickEndsTheBurstAndNamesItsTarget) {
    Fake_Targets targets(log, {0, 5});
    Fake_Bkpnts bkpnts(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    // The core belongs to target 5 and the other partner to target 0, so the number reported in
    // stopped shows whose tick wrote the stop code.
    Periodic_Partner core(manager, seen, "c", 200, PRIORITY_TARGET, 5);
    Periodic_Partner other(manager, seen, "o", 150, PRIORITY_DEFAULT, 0);
    // A simulated core executing where no code was loaded.
    core.onTick = [&](int32_t& stop) {
        if (core.ticks == 3) {
            stop = STOP_NO_CODE;
        }
    };
    manager.AddToTickCue(&core);
    manager.AddToTickCue(&other);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    log.clear();
    Burst();
    EXPECT_EQ(manager.GetStopReason(), STOP_NO_CODE);
    EXPECT_EQ(stopped, 5);
    EXPECT_EQ(Names(seen), "coococ"); // c0 o0 o150 c200 o300 c400 (stops)
    // Targets are stopped from the last in the list to the first, and the temporary breakpoints of
    // each are removed right after it stops.
    EXPECT_EQ(log, (Log{"stop 5", "remove temp 5", "stop 0", "remove temp 0"}));
    // The clock moves on to the next event even after a stop: the other partner last ran at 300
    // and is due at 450, before the core's 600.
    EXPECT_EQ(manager.GetTime().GetCurrentTime(), At(450));
}

TEST_F(RunLoop, AnArmedWaitStopsAfterItsCount) {
    Periodic_Partner p(manager, seen, "p", 7, PRIORITY_DEFAULT, 9);
    // Each tick releases one count of the wait. With a count of 3 the first two ticks go on and
    // the third one stops the run.
    p.onTick = [&](int32_t&) { p.ReleaseWait(RUN_STEP_ASM); };
    manager.AddToTickCue(&p);
    ASSERT_EQ(manager.StartRun(RUN_STEP_ASM, 9, 3, 0), 0);
    // This test sets no target link through which StartRun could arm a target, so it arms the
    // partner itself, with the same run type and count.
    p.set_to_running(RUN_STEP_ASM, 3, 0);
    Burst();
    EXPECT_EQ(p.ticks, 3);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    EXPECT_EQ(stopped, 9);
}

// A script double that ticks like a periodic partner.
class Periodic_Script : public fakes::Script_Double {
public:
    Periodic_Script(Top_Obj_Mgr& manager, std::vector<Periodic_Partner::Seen>& seen)
        : fakes::Script_Double(manager, Script_Request{0, 33, 5, "s", "", -1}), seen(seen) {
        // The cue orders by time and then by priority, so both are set here, before a test adds
        // the script to it.
        SetPriority(PRIORITY_SCRIPT);
        SetNextEventTime(Time96{});
    }
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t&) override {
        // Records the event time before it is advanced below, next to the manager's clock at that
        // moment.
        seen.push_back({"s", GetNextEventTime(), GetManager().GetTime().GetCurrentTime()});
        ++ticks;
        if (onTick) {
            onTick(stopReason);
        }
        SetNextEventTime(Time96::Add(GetNextEventTime(), Time96{0, 0, 100, 0}));
        // Asks for the script to be put back in the cue, where the time set just above decides its
        // next place.
        keep = 1;
    }
    // A reference to the caller's vector, so script and partner ticks land in one sequence. The
    // vector has to outlive the script.
    std::vector<Periodic_Partner::Seen>& seen;
    int32_t ticks = 0;
    std::function<void(int32_t&)> onTick;
};

TEST_F(RunLoop, APendingScriptRequestEndsTheBurst) {
    Periodic_Script script(manager, seen);
    Periodic_Partner target(manager, seen, "t", 100, PRIORITY_TARGET);
    fakes::Script_Double other(manager, Script_Request{0, 33, 5, "o", "", -1});
    script.onTick = [&](int32_t&) {
        if (script.ticks == 2) {
            // The request is made from inside the script's second tick, at time 100. That tick
            // completes, but the target's event due at 100 has to wait.
            EXPECT_EQ(manager.addPendingScript(&script), 0);
        }
    };
    manager.AddToTickCue(&script);
    manager.AddToTickCue(&target);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    // pending tells the caller that a script request, and not a stop or a spent budget, ended the
    // burst. The run is still in the running state.
    EXPECT_TRUE(pending);
    EXPECT_EQ(Names(seen), "sts");
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    EXPECT_EQ(manager.GetTime().GetCurrentTime(), At(100));

    // While the request waits, a burst runs nothing.
    Burst();
    EXPECT_TRUE(pending);
    EXPECT_EQ(seen.size(), 3u);
    Script_Partner* waiting = nullptr;
    // GetPendingScript returns 0 when a request is waiting, and 1 with a null pointer when there
    // is none.
    EXPECT_EQ(manager.GetPendingScript(waiting), 0);
    EXPECT_EQ(waiting, &script);

    int32_t internal = TheScreen().m_internalErrors;
    // There is room for one request. A second one is refused with 1 and counted as an internal
    // error, and the first stays in place, as the check below shows.
    std::string out = fakes::CaptureScreen([&] { EXPECT_EQ(manager.addPendingScript(&other), 1); });
    EXPECT_NE(out.find("Invalid reentrance, Top_Obj_Mgr::addPendingScript()"), std::string::npos);
    EXPECT_EQ(TheScreen().m_internalErrors - internal, 1);
    EXPECT_EQ(manager.GetPendingScript(waiting), 0);
    EXPECT_EQ(waiting, &script);

    // Bursts run nothing until the request is cleared. After that the loop picks up where it was:
    // t at 100, then s at 200, which stops it.
    manager.ClearPendingScript();
    EXPECT_EQ(manager.GetPendingScript(waiting), 1);
    EXPECT_EQ(waiting, nullptr);
    script.onTick = [](int32_t& stop) { stop = STOP_SCRIPT_BKPNT; };
    Burst();
    EXPECT_FALSE(pending);
    EXPECT_EQ(Names(seen), "ststs");
    EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_BKPNT);
}

TEST_F(RunLoop, AnEmptyCueWarnsAndEndsTheBurstStillRunning) {
    Fake_Targets targets(log, {0});
    manager.SetTargetLink(&targets);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    log.clear();
    int32_t warnings = TheScreen().m_warnings;
    std::string out = fakes::CaptureScreen([&] { Burst(); });
    EXPECT_NE(out.find("Nothing to execute because there are no targets in the execution cue"),
              std::string::npos);
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    EXPECT_FALSE(pending);
    EXPECT_EQ(stopped, NO_TARGET);
    // The targets aren't stopped, because the run is still in the running state when the burst
    // ends.
    EXPECT_TRUE(log.empty());
}

TEST(RunLoopDeathTest, EnteringTheLoopWhileStoppedIsFatal) {
    Top_Obj_Mgr manager;
    bool pending = false;
    int32_t stopped = 0;
    // Run ends the whole process, so it is called in a child. gtest matches the message against
    // stderr, which is why stdout is redirected there, and with stdin closed the child can't wait
    // for input. The parent's manager isn't touched and is used again below.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.Run(pending, stopped);
        },
        testing::ExitedWithCode(1), "Reentrance failure, an unlocked simulator access attempt was detected.");
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    // A run that was started and then stopped is refused just like one that was never started.
    manager.StopAll(STOP_USER);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.Run(pending, stopped);
        },
        testing::ExitedWithCode(1), "Reentrance failure");
}

// ---- Run commands ---------------------------------------------------------------------------------

TEST_F(RunLoop, StartRunArmsEveryTargetAndRefusesWhileRunning) {
    Fake_Targets targets(log, {0, 2, 5});
    Fake_Bkpnts bkpnts(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);

    // Step out without a frame to return to.
    int32_t warnings = TheScreen().m_warnings;
    // The refusal comes before anything is changed: it returns 1, the manager stays stopped and no
    // target has been armed.
    std::string out = fakes::CaptureScreen([&] { EXPECT_EQ(manager.StartRun(RUN_STEP_OUT, 2, 3, 7), 1); });
    EXPECT_NE(
        out.find("Unable to step-out for one of the following reasons:\n  - The required stack frame is not "
                 "valid\n  - This target does not support step-out\n"),
        std::string::npos);
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    EXPECT_TRUE(log.empty());

    targets.returnAddress = 0x1234;
    EXPECT_EQ(manager.StartRun(RUN_STEP_OUT, 2, 3, 7), 0);
    // The breakpoint at the return address is set first, then the targets are armed from last to
    // first. Only target 2, named in the command, gets run type 2. The others get 14, with the
    // same two trailing arguments.
    EXPECT_EQ(log, (Log{"step out bkpnt 2 0x1234", "set_to_running 5 14 3 7", "set_to_running 2 2 3 7",
                        "set_to_running 0 14 3 7"}));
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    EXPECT_EQ(manager.GetRunType(), RUN_STEP_OUT);
    // A run without a time limit gets a saturated stop time, so the time check can't end it.
    EXPECT_TRUE(manager.GetTime().GetStopTime().IsSaturation());

    // While running: a go warns, a repeated step over is dropped silently.
    log.clear();
    warnings = TheScreen().m_warnings;
    out = fakes::CaptureScreen([&] { EXPECT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 1); });
    EXPECT_NE(out.find("The target is now running.  Stop the target before executing this command."),
              std::string::npos);
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    // The silent refusal depends on the wait that is already active: a step over during a step
    // over still returns 1 but prints nothing. With another kind of wait, as set further down, the
    // warning is back.
    targets.activeWaitKind = RUN_STEP_OVER;
    warnings = TheScreen().m_warnings;
    out = fakes::CaptureScreen([&] { EXPECT_EQ(manager.StartRun(RUN_STEP_OVER, 0, 0, 0), 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(TheScreen().m_warnings, warnings);
    targets.activeWaitKind = RUN_STEP_ASM;
    fakes::CaptureScreen([&] { EXPECT_EQ(manager.StartRun(RUN_STEP_OVER, 0, 0, 0), 1); });
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_TRUE(log.empty());

    // A run to time computes its stop time from now.
    manager.StopAll(STOP_STOPPED);
    manager.GetTime().SetCurrentTime(At(1000));
    SetDeltaPicoseconds(manager, 2);
    EXPECT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
    // The stop time is the current 1000 plus 2 ps, which is 2000, giving 3000.
    EXPECT_EQ(manager.GetTime().GetStopTime(), At(3000));
}

TEST_F(RunLoop, StopAllStopsEveryTargetAndDropsItsTemporaryBreakpoints) {
    Fake_Targets targets(log, {1, 3});
    Fake_Bkpnts bkpnts(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    manager.StopAll(STOP_ASM_BKPNT);
    EXPECT_EQ(manager.GetStopReason(), STOP_ASM_BKPNT);
    EXPECT_EQ(log, (Log{"stop 3", "remove temp 3", "stop 1", "remove temp 1"}));
}

TEST_F(RunLoop, IsRunningTestsWarnsOrStops) {
    Fake_Targets targets(log, {0});
    manager.SetTargetLink(&targets);
    int32_t warnings = TheScreen().m_warnings;
    // In the stopped state no mode prints a warning or changes anything.
    for (int32_t mode : {0, 1, 2}) {
        EXPECT_FALSE(manager.IsRunning(mode));
    }
    EXPECT_EQ(TheScreen().m_warnings, warnings);

    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    EXPECT_TRUE(manager.IsRunning(0));
    EXPECT_EQ(TheScreen().m_warnings, warnings);
    // Mode 2 warns and lets the run go on, whereas mode 1 below warns and also stops it with
    // STOP_USER. Mode 0 only answers.
    std::string out = fakes::CaptureScreen([&] { EXPECT_TRUE(manager.IsRunning(2)); });
    EXPECT_NE(out.find("The target is now running."), std::string::npos);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    log.clear();
    out = fakes::CaptureScreen([&] { EXPECT_TRUE(manager.IsRunning(1)); });
    EXPECT_NE(out.find("The target is now running."), std::string::npos);
    EXPECT_NE(out.find("The simulator has been stopped."), std::string::npos);
    EXPECT_EQ(manager.GetStopReason(), STOP_USER);
    EXPECT_EQ(log, (Log{"stop 0"}));
    // One warning comes from mode 2 and two from mode 1, for the running message and the stopped
    // message.
    EXPECT_EQ(TheScreen().m_warnings - warnings, 3);
}

TEST_F(RunLoop, ResetEmptiesTheCueAndResetsEverything) {
    Fake_Targets targets(log, {0, 5});
    Fake_Bkpnts bkpnts(log);
    Fake_Complex complex(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    manager.SetComplexLink(&complex);
    Periodic_Partner a(manager, seen, "a", 10);
    Periodic_Partner b(manager, seen, "b", 10);
    manager.AddToTickCue(&a);
    manager.AddToTickCue(&b);
    // The last field marks the time as saturated. It is checked separately after the reset, which
    // has to clear it along with the time.
    manager.GetTime().SetCurrentTime(Time96{1, 2, 3, 1});
    manager.ResetAll();
    EXPECT_EQ(manager.TickCueHead(), nullptr);
    EXPECT_FALSE(a.IsInTickCue());
    EXPECT_FALSE(b.IsInTickCue());
    EXPECT_EQ(manager.GetTime().GetCurrentTime(), Time96{});
    EXPECT_EQ(manager.GetTime().GetCurrentTime().saturated, 0);
    // All targets are reset before the first one gets its startup call. The complex breakpoints
    // and the breakpoint manager follow once the targets are done.
    EXPECT_EQ(log, (Log{"reset 5", "reset 0", "startup 5", "startup 0", "reset leg states", "remove on reset",
                        "rebuild"}));
}

TEST_F(RunLoop, ScriptsAndVectorClocksOfEveryTarget) {
    Fake_Targets targets(log, {0, 4});
    manager.SetTargetLink(&targets);
    EXPECT_FALSE(manager.AnyScriptRunning(12));
    targets.runningScript = 0;
    EXPECT_TRUE(manager.AnyScriptRunning(12));
    manager.UpdateVectorClocks();
    // The first four entries belong to the two AnyScriptRunning calls. Each asks target 4 and then
    // target 0, and passes the number 12 through.
    EXPECT_EQ(log, (Log{"script 4 12", "script 0 12", "script 4 12", "script 0 12", "vector clock 4",
                        "vector clock 0"}));
}

// ---- Conditional breakpoints ----------------------------------------------------------------------

class ComplexRun : public RunLoop {
protected:
    void SetUp() override {
        manager.SetTargetLink(&targets);
        manager.SetComplexLink(&complex);
        partner.onTick = [this](int32_t&) {
            // ticks is already 1 during the first tick, so pattern[0] belongs to tick 1. Past the
            // end of the pattern the first condition is false.
            size_t i = static_cast<size_t>(partner.ticks - 1);
            targets.truths[0] = i < pattern.size() && pattern[i];
            targets.truths[1] = true;
        };
        manager.AddToTickCue(&partner);
    }

    // The base class is constructed first, so log, seen and manager already exist when these
    // members bind to them.
    Fake_Targets targets{log, {0, 3}};
    Fake_Complex complex{log};
    Periodic_Partner partner{manager, seen, "p", 1, PRIORITY_DEFAULT, 3};
    std::vector<bool> pattern;
};

TEST_F(ComplexRun, CountsRisingEdgesAndFiresAtTheNthHit) {
    // The breakpoint needs both conditions and three hits. Condition 1 is true on each tick, so
    // the pattern alone makes the edges.
    complex.Add({0, 1}, 3);
    pattern = {true, true, true, false, true, true, false, true, true};
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(partner.ticks, 8); // edges at ticks 1, 5 and 8
    EXPECT_EQ(complex.edges, 3);
    EXPECT_EQ(manager.GetStopReason(), STOP_COMPLEX_BKPNT);
    // The target of the partner that ticked last is reported, here 3.
    EXPECT_EQ(stopped, 3);
    // Firing sets the hit count back to zero, so a later run counts its hits from the start.
    EXPECT_EQ(complex.bkpnts[0].hitCounts[0], 0u);
    EXPECT_EQ(CountOf(log, "stop "), 4); // StopAll(18) and the end of the burst, two targets each
}

TEST_F(ComplexRun, ConditionsThatStayTrueFireOnce) {
    complex.Add({0});
    pattern.assign(1000, true);
    // At this cost a burst holds 100 ticks, so the second run ends by itself: 1 tick from the
    // first run plus 100 gives 101.
    partner.cost = 100000;
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(manager.GetStopReason(), STOP_COMPLEX_BKPNT);
    EXPECT_EQ(partner.ticks, 1);
    // Starting again doesn't forget that the conditions were already true. Without a change from
    // false to true there is no new edge, and the breakpoint can't stop the run a second time.
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING); // the budget ran out instead
    EXPECT_EQ(partner.ticks, 101);
    EXPECT_EQ(complex.edges, 1);
}

TEST_F(ComplexRun, UnsupportedConditionsWarnAndCountAsFalse) {
    complex.Add({0, 1});
    complex.bkpnts[0].conditions[0].type = 2;
    // Bit 0x80 isn't part of the target number: the read goes to target 3, as the log shows.
    complex.bkpnts[0].conditions[0].target = 0x83;
    pattern.assign(10, true);
    partner.onTick = [&](int32_t& stop) {
        targets.truths[1] = true;
        // Writing 0 lets the run go on, so the first tick is followed by an evaluation and the
        // second one ends the burst.
        stop = partner.ticks == 2 ? STOP_STOPPED : 0;
    };
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    log.clear();
    std::string out = fakes::CaptureScreen([&] { Burst(); });
    EXPECT_NE(out.find("The following Complex Breakpoint Conditional\nis not supported by this target:\n\t "
                       "condition 0 of 0"),
              std::string::npos);
    // The second condition is never asked: the walk stops at the first false one.
    EXPECT_EQ(CountOf(log, "read "), 1);
    EXPECT_EQ(log.front(), "read 3");
    EXPECT_EQ(complex.edges, 0);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
}

TEST_F(ComplexRun, DisabledAndUnreadableBreakpointsAreSkipped) {
    complex.Add({1});
    complex.Add({1});
    complex.Add({1});
    complex.bkpnts[0].enabled = 0;
    // The breakpoint at position 1 can't be read. That prints a message, but the walk goes on to
    // the one at position 2, which fires on the first tick.
    complex.failingPosition = 1;
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    std::string out = fakes::CaptureScreen([&] { Burst(); });
    EXPECT_NE(out.find("Unable to get complex breakpoint leg state leg state"), std::string::npos);
    EXPECT_EQ(manager.GetStopReason(), STOP_COMPLEX_BKPNT);
    EXPECT_EQ(partner.ticks, 1);
    EXPECT_EQ(complex.edges, 1);
    // The disabled breakpoint keeps its old leg state although its condition was true. Only the
    // one that was evaluated has changed.
    EXPECT_EQ(complex.bkpnts[0].legState, 0);
    EXPECT_EQ(complex.bkpnts[2].legState, 1);
}

TEST_F(ComplexRun, NoEnabledBreakpointLeavesTheLoopUnarmed) {
    complex.Add({0});
    complex.bkpnts[0].enabled = 0;
    bool evaluated = false;
    // When no breakpoint is enabled the evaluation is left out altogether, so the callback never
    // runs.
    complex.onEvaluate = [&] { evaluated = true; };
    partner.onTick = [](int32_t& stop) { stop = STOP_STOPPED; };
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Burst();
    EXPECT_FALSE(evaluated);
}

// ---- Project section ------------------------------------------------------------------------------

TEST_F(RunLoop, SavesTheMcuSectionInOrder) {
    Fake_Targets targets(log, {0, 2});
    Fake_Bkpnts bkpnts(log);
    Fake_Complex complex(log);
    Fake_Settings settings(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    manager.SetComplexLink(&complex);
    manager.SetSettingsLink(&settings);
    settings.buildScript = "proj/build.VrexBuild";
    targets.activeTarget = 2;
    manager.AddToSearchList("src");
    manager.AddToSearchList("inc");

    fakes::Recording_Writer timeOnly;
    // The time section is recorded separately and spliced into the expected lines, so this test
    // doesn't depend on how times are written.
    manager.GetTime().SaveSettings(timeOnly);
    Log expected = {"start 3 0", "start 1 0", "end 1 0"};
    expected.insert(expected.end(), timeOnly.lines.begin(), timeOnly.lines.end());
    // The search list keeps its order through the index in each line, the build script is saved as
    // a relative name, and the targets are written from last to first. The active target comes
    // after the target sections.
    for (const char* line : {"start 11 0", "end 11 0", "string 678 0 src", "string 678 1 inc",
                             "string 674 0 rel/proj/build.VrexBuild", "start 4 2", "end 4 2", "start 4 0",
                             "end 4 0", "u32 679 0 2", "start 7 0", "end 7 0", "end 3 0"}) {
        expected.push_back(line);
    }
    fakes::Recording_Writer writer;
    manager.SaveSettings(writer);
    EXPECT_EQ(writer.lines, expected);

    // Without a build script or targets the section holds the time, no active target and the empty
    // section of the manager's own breakpoint manager.
    Top_Obj_Mgr bare;
    fakes::Recording_Writer bareWriter;
    bare.SaveSettings(bareWriter);
    Log bareExpected = {"start 3 0"};
    bareExpected.insert(bareExpected.end(), timeOnly.lines.begin(), timeOnly.lines.end());
    // 4294967291 is -5 written as an unsigned 32-bit number, the value saved when no target is
    // active.
    bareExpected.push_back("u32 679 0 4294967291");
    bareExpected.push_back("start 7 0");
    bareExpected.push_back("end 7 0");
    bareExpected.push_back("end 3 0");
    EXPECT_EQ(bareWriter.lines, bareExpected);
}

TEST_F(RunLoop, LoadsTheMcuSectionHandingInnerSectionsOn) {
    Fake_Targets targets(log, {0, 2});
    Fake_Bkpnts bkpnts(log);
    Fake_Complex complex(log);
    Fake_Settings settings(log);
    manager.SetTargetLink(&targets);
    manager.SetBkpntLink(&bkpnts);
    manager.SetComplexLink(&complex);
    manager.SetSettingsLink(&settings);
    manager.AddToSearchList("old");
    // Start commands for known sections are handed to their owners, and 0x82 reaches target 2.
    // Section 99 has no owner and is passed over, and an end command for another section doesn't
    // finish the load. The last command lies after the end of the MCU section and must stay
    // unread.
    fakes::Script_Reader reader({
        {CMD_START_OBJECT_SETTINGS, {pf::SETTINGS, 0}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::TIME, 0}, ""},
        {CMD_SET_U32, {pf::GOTO_OPTION, 0, 2}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::TIME, 0}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::TOP_TARGET, 0x82}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::BKPNT_MGR, 0}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::COMPLEX_BKPNTS, 0}, ""},
        {CMD_START_OBJECT_SETTINGS, {99, 0}, ""},
        {CMD_SET_STRING, {pf::SEARCH_LIST, 0}, "a"},
        {CMD_SET_STRING, {pf::SEARCH_LIST, 1}, "b"},
        {CMD_SET_STRING, {pf::VREX_BUILD_NAME, 0}, "b.VrexBuild"},
        {CMD_SET_U32, {pf::ACTIVE_TARGET, 0, NO_TARGET}, ""},
        {CMD_SET_U32, {pf::ACTIVE_TARGET, 0, 2}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::TIME, 0}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::MCU, 0}, ""},
        {CMD_SET_U32, {pf::ACTIVE_TARGET, 0, 0}, ""},
    });
    EXPECT_EQ(manager.LoadSettings(reader), 0);
    EXPECT_EQ(reader.Remaining(), 1u);
    // The old complex breakpoints are deleted before anything is loaded. The script name is turned
    // into a full path before the build, and the NO_TARGET entry activates nothing.
    EXPECT_EQ(log, (Log{"delete complex", "restore settings", "load target 2", "restore bkpnts",
                        "restore complex", "build /full/b.VrexBuild", "activate 2"}));
    // The loaded list replaces the old one: "old" is gone.
    EXPECT_EQ(manager.GetSearchList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(manager.GetTime().IsGotoAbsolute());

    fakes::Script_Reader truncated({{CMD_SET_STRING, {pf::SEARCH_LIST, 0}, "c"}});
    // Input that runs out before the end of the MCU section returns 1, but what was read up to
    // then stays applied.
    EXPECT_EQ(manager.LoadSettings(truncated), 1);
    EXPECT_EQ(manager.GetSearchList(), (std::vector<std::string>{"c"}));
}

TEST_F(RunLoop, AFailedBuildScriptStopsTheLoad) {
    Fake_Targets targets(log, {});
    manager.SetTargetLink(&targets);
    targets.buildResult = 1;
    fakes::Script_Reader reader({
        {CMD_SET_STRING, {pf::VREX_BUILD_NAME, 0}, "x.VrexBuild"},
        {CMD_SET_U32, {pf::ACTIVE_TARGET, 0, 1}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::MCU, 0}, ""},
    });
    int32_t warnings = TheScreen().m_warnings;
    std::string out = fakes::CaptureScreen([&] { EXPECT_EQ(manager.LoadSettings(reader), 1); });
    EXPECT_NE(out.find("Unable to run build script x.VrexBuild"), std::string::npos);
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    // The load ends at the failing script, so the active target and the end command stay unread
    // and no target is activated.
    EXPECT_EQ(reader.Remaining(), 2u);
    EXPECT_EQ(log, (Log{"build x.VrexBuild"}));
}

// ---- The manager itself ---------------------------------------------------------------------------

TEST(ObjMgr, RegistersWithTheMessageSinkForItsLifetime) {
    {
        Top_Obj_Mgr first;
        EXPECT_EQ(TheScreen().GetObjMgr(), &first);
        {
            Top_Obj_Mgr second;
            EXPECT_EQ(TheScreen().GetObjMgr(), &second);
        }
        // The newest manager takes over the registration, and its destructor clears it. The first
        // manager is still alive here but doesn't get the registration back.
        EXPECT_EQ(TheScreen().GetObjMgr(), nullptr);
    }
    EXPECT_EQ(TheScreen().GetObjMgr(), nullptr);
    Top_Obj_Mgr manager;
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    EXPECT_EQ(manager.TickCueHead(), nullptr);
    EXPECT_EQ(manager.CountPartners(), 0);
    Script_Partner* pendingScript = nullptr;
    EXPECT_EQ(manager.GetPendingScript(pendingScript), 1);
    EXPECT_EQ(pendingScript, nullptr);
}

TEST(ObjMgr, ContextTimeAndScriptsChangedFlag) {
    Top_Obj_Mgr manager;
    manager.SetContextTime(At(77), true);
    Time96 t;
    bool active = false;
    manager.GetContextTime(t, active);
    EXPECT_EQ(t, At(77));
    EXPECT_TRUE(active);
    EXPECT_FALSE(manager.TakeScriptsChanged());
    manager.SetScriptsChanged();
    // Taking the flag also clears it, so one change is reported once.
    EXPECT_TRUE(manager.TakeScriptsChanged());
    EXPECT_FALSE(manager.TakeScriptsChanged());
}

TEST(ObjMgr, TickCueDumpThatCannotBeWrittenWarns) {
    File_Name folder;
    folder.set("c:\\Temp\\dbgTickQue");
    // The warning can appear only where the dump folder doesn't exist, so the test is skipped on a
    // machine that has it.
    if (folder.exists_dir()) {
        GTEST_SKIP() << "the diagnostic folder exists on this machine";
    }
    Top_Obj_Mgr manager;
    std::string out = fakes::CaptureScreen([&] { manager.DumpTickCue("run"); });
    EXPECT_NE(out.find("Unable to print diagnostic tick que"), std::string::npos);
}

} // namespace
