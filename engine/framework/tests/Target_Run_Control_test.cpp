/*
 * Drives run control on a simulated target: source and assembly steps, runs to a time, step
 * counting, run timers and run-to-angle goals. Line_Target replaces the lookup of source lines and
 * of the angle with plain data, so a test decides what each address means. RunControl installs it
 * as target 0, and RunFrom sets the program counter and the list of addresses to visit, starts the
 * run through the manager and returns the stop reason. The tests then compare the number of steps
 * with the point in the address list where the run should have ended.
 */
#include "common/Target_Type.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/Vrex_Time.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

using fakes::CaptureScreen;
using test_target::Test_Target;

// Source position of one address, with the entry of its function and the first and last address of
// the scope. The scope end is inclusive: 0x2F is still in the function that starts at 0x10.
struct Line_Info {
    int32_t slot;
    int32_t line;
    int32_t entry;
    int32_t scopeStart;
    int32_t scopeEnd;
};

// A target whose code maps to source lines through a table, and which may know its angle.
class Line_Target : public Test_Target {
public:
    Line_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Test_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "lines") {}

    // Only addresses that are keys of the table are mapped. 0x12 has no line although it lies
    // within function A. On a miss the result is 1 and slot and line keep their values.
    int32_t AddressToSource(int32_t address, int32_t& slot, int32_t& line) override {
        auto it = lines.find(address);
        if (it == lines.end()) {
            return 1;
        }
        slot = it->second.slot;
        line = it->second.line;
        return 0;
    }
    // The same lookup as AddressToSource, with the function's entry and scope added. A miss is
    // what makes a step over fall back to a step into.
    int32_t AddressToSourceLine(int32_t address, int32_t& slot, int32_t& line, int32_t& entry, int32_t& start,
                                int32_t& end) override {
        auto it = lines.find(address);
        if (it == lines.end()) {
            return 1;
        }
        slot = it->second.slot;
        line = it->second.line;
        entry = it->second.entry;
        start = it->second.scopeStart;
        end = it->second.scopeEnd;
        return 0;
    }
    // Returns 1 and leaves both outputs alone while hasAngle is false, so one target can play both
    // a target with an angle and one without. With an angle a cycle has 36 teeth, numbered 0 to
    // 35.
    int32_t vtt_GetAngle(Target_Angle& angle, int32_t& teeth) override {
        if (!hasAngle) {
            return 1;
        }
        angle = current;
        teeth = 36;
        return 0;
    }

    std::map<int32_t, Line_Info> lines;
    bool hasAngle = false;
    // Cycle 2, tooth 30 and 50 hundredths. The expected goals in RunToAngleTargets are worked out
    // from these numbers.
    Target_Angle current{2, 30, 50, 0};
};

class RunControl : public testing::Test {
protected:
    // The creator must be in place before add_target, which makes the target through the factory.
    // Otherwise target 0 would not be a Line_Target and the cast in t() would throw std::bad_cast.
    void SetUp() override {
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_ETPU_SIM,
            [](Top_Obj_Mgr& m, const Target_Request& r) { return std::make_unique<Line_Target>(m, r.slot); });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        t().SetClockFrequency(100.0); // 10 ns a step
        // Function A spans 0x10..0x2F, function B 0x100..0x1FF.
        t().lines = {
            {0x10, {0, 1, 0x10, 0x10, 0x2F}},
            {0x14, {0, 1, 0x10, 0x10, 0x2F}},
            {0x18, {0, 2, 0x10, 0x10, 0x2F}},
            {0x104, {0, 9, 0x100, 0x100, 0x1FF}},
        };
        manager.ResetAll();
    }
    Line_Target& t() { return dynamic_cast<Line_Target&>(*manager.GetTarget(0)); }
    // The program counter is set before StartRun because a source step remembers where it began.
    // steps goes back to zero, so afterwards it holds the steps of this run alone, while the
    // target's own step count carries on from earlier runs. The program is taken by value, which
    // leaves the caller's table intact.
    int32_t RunFrom(int32_t runType, int32_t pc, std::vector<int32_t> program, int32_t count = 1) {
        t().pc = pc;
        t().program = std::move(program);
        t().steps = 0;
        EXPECT_EQ(manager.StartRun(runType, 0, count, 0), 0);
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        return manager.GetStopReason();
    }
    Top_Obj_Mgr manager;
};

TEST_F(RunControl, SourceStepsEndOnANewLineOrBackAtTheStart) {
    struct Case {
        const char* what;
        int32_t runType;
        std::vector<int32_t> program;
        int64_t steps;
    };
    const Case cases[] = {
        {"into: same line, then a new line", RUN_STEP_INTO, {0x14, 0x18, 0x14}, 2},
        {"into: unmapped code does not end the step", RUN_STEP_INTO, {0x14, 0x80, 0x84, 0x18}, 4},
        {"into: a loop back to the start address", RUN_STEP_INTO, {0x14, 0x10}, 2},
        {"over: a new line of the same function", RUN_STEP_OVER, {0x14, 0x18}, 2},
        {"over: back at the start address", RUN_STEP_OVER, {0x14, 0x10}, 2},
        {"over: another function, not at its entry", RUN_STEP_OVER, {0x14, 0x104}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunFrom(c.runType, 0x10, c.program), STOP_SOURCE_STEP);
        EXPECT_EQ(t().steps, c.steps);
    }
}

TEST_F(RunControl, AStepOverWithoutASourceScopeBecomesAStepInto) {
    t().pc = 0x80; // maps to no line
    ASSERT_EQ(manager.StartRun(RUN_STEP_OVER, 0, 1, 0), 0);
    EXPECT_EQ(t().GetActiveWaitKind(), RUN_STEP_INTO);
    // The first run was only started, never run, so it has to be stopped before another one
    // begins.
    manager.StopAll(STOP_USER);
    t().pc = 0x10;
    ASSERT_EQ(manager.StartRun(RUN_STEP_OVER, 0, 1, 0), 0);
    EXPECT_EQ(t().GetActiveWaitKind(), RUN_STEP_OVER);
    manager.StopAll(STOP_USER);
}

TEST_F(RunControl, OutsideTheStepLine) {
    t().pc = 0x10;
    ASSERT_EQ(manager.StartRun(RUN_STEP_INTO, 0, 1, 0), 0);
    EXPECT_TRUE(t().IsOutsideStepLine(0x10)) << "the step start address itself";
    EXPECT_FALSE(t().IsOutsideStepLine(0x14));
    EXPECT_TRUE(t().IsOutsideStepLine(0x18));
    EXPECT_TRUE(t().IsOutsideStepLine(0x80)) << "no line";
    EXPECT_FALSE(t().IsOutsideStepLine(-1));
    manager.StopAll(STOP_USER);
}

TEST_F(RunControl, AssemblyStepsTimeAndStepCounts) {
    // The count of 7 asks for seven instructions. The program has a single address, so the run
    // ends by the count and not by the place reached.
    EXPECT_EQ(RunFrom(RUN_STEP_ASM, 0x10, {0x14}, 7), STOP_STOPPED);
    EXPECT_EQ(t().steps, 7);
    int32_t count = 0;
    EXPECT_EQ(t().GetStepCount(count), 0);
    EXPECT_EQ(count, 7);
    Setting_Access_Data data(setting_id::STEP_COUNT, 0);
    EXPECT_EQ(t().vtt_SettingxAccess(data), 0);
    EXPECT_EQ(data.valid, 1);
    EXPECT_EQ(data.value32, 7u);

    // Run for 100 ns: ten steps of 10 ns.
    TimeDigits delta;
    delta.Set({0, 0, 0, 0, 0, 0, 100, 0, 0});
    manager.GetTime().SetGotoDeltaDigits(delta);
    Time96 before = t().GetTime();
    EXPECT_EQ(RunFrom(RUN_TO_TIME, 0x10, {0x14}), STOP_TIME_REACHED);
    // Eleven steps are allowed as well as ten, so the test does not fix whether one more step runs
    // once the goal time is reached.
    EXPECT_GE(t().steps, 10);
    EXPECT_LE(t().steps, 11);
    // 100 ns appears as 100000000 in the third field of Time96, so one unit there is a
    // femtosecond.
    EXPECT_GE(t().GetTime(), Time96::Add(before, Time96{0, 0, 100000000, 0}));

    // A step that executes nothing is not counted.
    t().stepResult = 1;
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t().vtp_Tick(stop, keep, cost);
    int32_t after = 0;
    t().GetStepCount(after);
    // count still holds the 7 of the assembly steps. If the timed run took 10 steps, steps is 11
    // after the extra tick, and the target's count must be 7 + 11 - 1 = 17.
    EXPECT_EQ(after, count + static_cast<int32_t>(t().steps) - 1);
}

} // namespace

// Sets m_stepCount directly, so a test can start next to the limit instead of running two thousand
// million steps. It stands outside the unnamed namespaces, which gives it a name that a friend
// declaration elsewhere can refer to.
struct Top_Target_Step_Count_Access {
    static void Set(Top_Target& target, uint32_t count) { target.m_stepCount = count; }
};

namespace {

// Counting past the signed range marks the count invalid, and it stays invalid.
TEST_F(RunControl, StepCountPastTheSignedRangeIsInvalid) {
    // One below the limit: the first tick brings the count to INT32_MAX, the last valid value, and
    // the second tick takes it past.
    Top_Target_Step_Count_Access::Set(t(), static_cast<uint32_t>(INT32_MAX) - 1);
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t().vtp_Tick(stop, keep, cost);
    int32_t count = 0;
    EXPECT_EQ(t().GetStepCount(count), 0);
    EXPECT_EQ(count, INT32_MAX);
    Setting_Access_Data data(setting_id::STEP_COUNT, 0);
    EXPECT_EQ(t().vtt_SettingxAccess(data), 0);
    EXPECT_EQ(data.valid, 1);
    EXPECT_EQ(data.value32, static_cast<uint32_t>(INT32_MAX));

    t().vtp_Tick(stop, keep, cost);
    EXPECT_EQ(t().GetStepCount(count), 1);
    Setting_Access_Data past(setting_id::STEP_COUNT, 0);
    // The access itself still returns 0 for an invalid count. Only the valid flag tells the reader
    // not to use the value.
    EXPECT_EQ(t().vtt_SettingxAccess(past), 0);
    EXPECT_EQ(past.valid, 0);

    // Counting on, even round to small numbers again, does not make it valid.
    Top_Target_Step_Count_Access::Set(t(), UINT32_MAX);
    // This tick wraps the unsigned counter from UINT32_MAX to 0. The call below must still return
    // 1, so the invalid state can't be worked out from the number alone.
    t().vtp_Tick(stop, keep, cost);
    EXPECT_EQ(t().GetStepCount(count), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(RunControl, RunTimersThroughTheirAccessIds) {
    // One helper for both directions: 1 writes and 0 reads. The timer number travels in
    // data.address, and fill puts in the value to write before the access is made. The data is
    // returned so that a read can be checked at the call.
    auto access = [&](int32_t id, int32_t direction, uint32_t timer, auto fill) {
        Setting_Access_Data data(id, direction);
        data.address = timer;
        fill(data);
        EXPECT_EQ(t().vtt_SettingxAccess(data), 0);
        return data;
    };
    auto none = [](Setting_Access_Data&) {};
    access(setting_id::TIMER_START, 1, 3, [](Setting_Access_Data& d) { d.value32 = 0x20; });
    access(setting_id::TIMER_STOP, 1, 3, [](Setting_Access_Data& d) { d.value32 = 0x10; });
    access(setting_id::TIMER_STATE, 1, 3, [](Setting_Access_Data& d) { d.SetBits4(TIMER_ARMED); });
    EXPECT_EQ(access(setting_id::TIMER_START, 0, 3, none).value32, 0x20u);
    EXPECT_EQ(access(setting_id::TIMER_LAST_TICKS, 0, 3, none).valid, 0) << "not complete yet";

    // The timer starts at 0x20, reached on step 2, and stops at 0x10, reached on step 5. That
    // makes 5 - 2 = 3 ticks, and at 10 ns each 30 ns, or 30000000 femtoseconds.
    EXPECT_EQ(RunFrom(RUN_STEP_ASM, 0x10, {0x14, 0x20, 0x30, 0x40, 0x10}, 5), STOP_STOPPED);
    EXPECT_EQ(access(setting_id::TIMER_STATE, 0, 3, none).Bits4(), static_cast<uint32_t>(TIMER_COMPLETE));
    Setting_Access_Data ticks = access(setting_id::TIMER_LAST_TICKS, 0, 3, none);
    EXPECT_EQ(ticks.valid, 1);
    EXPECT_EQ(ticks.value32, 3u);
    EXPECT_EQ(access(setting_id::TIMER_TICKS, 0, 3, none).value32, 3u);
    EXPECT_EQ(access(setting_id::TIMER_ELAPSED, 0, 3, none).time, (Time96{0, 0, 30000000, 0}));

    t().timers = false;
    EXPECT_EQ(access(setting_id::TIMER_START, 0, 3, none).valid, 0) << "a target without timers";
    EXPECT_EQ(access(setting_id::TIMER_ELAPSED, 0, 3, none).valid, 0);
}

TEST_F(RunControl, RunToAngleTargets) {
    Target_Angle goal;
    // Without an angle (as the base answers) the delta counts from tooth 0.
    ASSERT_EQ(t().vtt_SetGotoAngle(RUN_TO_ANGLE_DELTA, Target_Angle{0, 10, 0, 0}), 0);
    t().GetGotoAngleTarget(goal);
    EXPECT_EQ(goal.tooth, 10);
    EXPECT_EQ(goal.hundredths, 0);

    t().hasAngle = true; // at cycle 2, tooth 30.50 of 36
    struct Case {
        const char* what;
        int32_t kind;
        Target_Angle given;
        Target_Angle expected;
    };
    // The current angle is cycle 2, tooth 30.50. Adding 5.60 teeth gives 110 hundredths, so 10
    // remain and one tooth is carried; 30 + 5 + 1 = 36 teeth is a full cycle, which gives cycle 3,
    // tooth 0.10. For the absolute cases tooth 31 is still ahead in cycle 2, while tooth 20 has
    // passed and moves to cycle 3.
    const Case cases[] = {
        {"delta with both carries", RUN_TO_ANGLE_DELTA, {0, 5, 60, 0}, {3, 0, 10, 0}},
        {"a delta of one cycle is a whole cycle ahead", RUN_TO_ANGLE_DELTA, {1, 0, 0, 0}, {3, 30, 50, 0}},
        {"absolute, later in this cycle", RUN_TO_ANGLE_ABS, {0, 31, 0, 0}, {2, 31, 0, 0}},
        {"absolute, earlier in the cycle: the next cycle", RUN_TO_ANGLE_ABS, {0, 20, 0, 0}, {3, 20, 0, 0}},
        {"absolute, after the current angle", RUN_TO_ANGLE_ABS, {5, 1, 1, 0}, {5, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(t().vtt_SetGotoAngle(c.kind, c.given), 0);
        t().GetGotoAngleTarget(goal);
        EXPECT_EQ(goal.cycle, c.expected.cycle);
        EXPECT_EQ(goal.tooth, c.expected.tooth);
        EXPECT_EQ(goal.hundredths, c.expected.hundredths);
        Target_Angle stored;
        int32_t last = 0;
        ASSERT_EQ(t().vtt_GetGotoAngle(c.kind, stored, last), 0);
        EXPECT_EQ(last, c.kind);
    }
    // An absolute angle that was not after the current one is not kept.
    ASSERT_EQ(t().vtt_SetGotoAngle(RUN_TO_ANGLE_ABS, Target_Angle{0, 1, 0, 0}), 0);
    Target_Angle stored;
    int32_t last = 0;
    t().vtt_GetGotoAngle(RUN_TO_ANGLE_ABS, stored, last);
    // Cycle 5, tooth 1 is what the last case of the table stored, so that case has to stay last
    // for these two checks to hold.
    EXPECT_EQ(stored.cycle, 5);
    EXPECT_EQ(stored.tooth, 1);

    // 7 is neither the delta nor the absolute command. It is refused with result 1 and a printed
    // message.
    std::string printed = CaptureScreen([&] { EXPECT_EQ(t().vtt_SetGotoAngle(7, Target_Angle{}), 1); });
    EXPECT_NE(printed.find("Bad run command, ETpu_Sim_Target::vtt_SetGotoAngle()"), std::string::npos);
}

} // namespace
