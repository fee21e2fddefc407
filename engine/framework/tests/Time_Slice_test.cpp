// The run loop's time slice: how many steps the partner it popped may take in its tick, and a target
// that takes its slice in one tick ends where one step a tick (reference stepping) would, with the same
// step count and the same order against the other partners.

#include "common/Target_Type.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/trace/Top_Trace.h"

#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_target::Test_Target;

constexpr uint64_t kPeriod = 1000;

// A partner at a fixed time asking the manager what it grants: its only tick.
class Asker : public Top_Partner {
public:
    Asker(Top_Obj_Mgr& manager, int32_t used) : Top_Partner(manager, -1, 0, 0), m_used(used) {}
    void vtp_Tick(int32_t& /*stopReason*/, uint8_t& keep, int32_t& cost) override {
        granted = GetManager().GrantedSteps(*this, GetNextEventTime(), kPeriod, 10, m_used);
        GetManager().StopAll(STOP_USER);
        keep = 0;
        cost = 1;
    }
    uint64_t granted = 0;

private:
    int32_t m_used;
};

// A partner that stays put: it only bounds the slice.
class Mark : public Top_Partner {
public:
    explicit Mark(Top_Obj_Mgr& manager) : Top_Partner(manager, -1, 0, 0) {}
    void vtp_Tick(int32_t& /*stopReason*/, uint8_t& keep, int32_t& cost) override {
        keep = 0;
        cost = 1;
    }
};

Time96 At(uint64_t fs) {
    return Time96{0, static_cast<uint32_t>(fs >> 32), static_cast<uint32_t>(fs), 0};
}

TEST(TimeSlice, GrantsTheStepsBeforeTheHeadTheStopTimeAndTheBudget) {
    struct Case {
        const char* name;
        int64_t head;         // fs after the asker's time; -1 none
        int32_t headPriority; // the asker's is 5
        int64_t stop;         // fs after it for a run to time; -1 a free run
        int32_t used;         // of the budget, at 10 a step
        uint64_t granted;
    };
    const uint64_t budgetSteps = (Top_Obj_Mgr::RUN_BUDGET - 1) / 10 + 1;
    const Case cases[] = {
        {"the budget alone", -1, 5, -1, 0, budgetSteps},
        {"the budget less what was used", -1, 5, -1, 100, budgetSteps - 10},
        {"the head between steps", 10 * kPeriod + 1, 5, -1, 0, 11},
        {"the head at a step, a priority number as high", 10 * kPeriod, 5, -1, 0, 11},
        {"the head at a step, a priority number lower", 10 * kPeriod, 4, -1, 0, 10},
        {"the stop time at a step", -1, 5, 7 * kPeriod, 0, 7},
        {"the stop time between steps", -1, 5, 7 * kPeriod + 1, 0, 8},
        {"the nearer of head and stop time", 10 * kPeriod, 5, 3 * kPeriod, 0, 3},
    };
    const uint64_t start = 50 * kPeriod;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Top_Obj_Mgr manager;
        Asker asker(manager, c.used);
        asker.SetPriority(5);
        asker.SetNextEventTime(At(start));
        Mark mark(manager);
        manager.AddToTickCue(&asker);
        if (c.head >= 0) {
            mark.SetPriority(c.headPriority);
            mark.SetNextEventTime(At(start + static_cast<uint64_t>(c.head)));
            manager.AddToTickCue(&mark);
        }
        int32_t runType = RUN_GO;
        if (c.stop >= 0) {
            manager.GetTime().SetGotoAbsTime(At(start + static_cast<uint64_t>(c.stop)));
            manager.GetTime().SelectGotoAbsolute();
            runType = RUN_TO_TIME;
        }
        ASSERT_EQ(manager.StartRun(runType, NO_TARGET, 0, 0), 0);
        // The asker pops first: the other partner is later in every case.
        bool pending = false;
        int32_t stopped = 0;
        manager.Run(pending, stopped);
        EXPECT_EQ(asker.granted, c.granted);
        manager.RemoveFromTickCue(&mark);
    }
}

// A target that knows its step's length, and counts its ticks.
class Sliced_Target : public Test_Target {
public:
    Sliced_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Test_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "sliced") {}
    uint64_t vtt_StepPeriod() const override { return GetClockPeriod(); }
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override {
        ++ticks;
        Test_Target::vtp_Tick(stopReason, keep, cost);
    }
    int64_t ticks = 0;
};

// A partner every few of the target's steps that notes how far the target has got.
class Metronome : public Top_Partner {
public:
    Metronome(Top_Obj_Mgr& manager, Test_Target& target, uint64_t every)
        : Top_Partner(manager, -1, 0, 0), m_target(target), m_every(every) {}
    void vtp_Tick(int32_t& /*stopReason*/, uint8_t& keep, int32_t& cost) override {
        int32_t steps = 0;
        m_target.GetStepCount(steps);
        seen.push_back(std::to_string(GetNextEventTime().low) + ":" + std::to_string(steps));
        SetNextEventTime(Time96::Add(GetNextEventTime(), At(m_every)));
        keep = 1;
        cost = 1;
    }
    std::vector<std::string> seen;

private:
    Test_Target& m_target;
    uint64_t m_every;
};

struct Sliced_Run {
    std::vector<std::string> seen;
    int32_t steps = 0;
    Time96 time;
    int64_t ticks = 0;
};

Sliced_Run RunSliced(bool reference, int32_t metronomePriority) {
    Top_Obj_Mgr manager;
    manager.SetReferenceStepping(reference);
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Sliced_Target>(m, r.slot);
    });
    EXPECT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    manager.ResetAll();
    auto& target = dynamic_cast<Sliced_Target&>(*manager.GetTarget(0));
    // A trace divider is recorded at every tick: with the trace on, a tick is one step.
    target.GetTrace().SetOption(0xFFFFFFFF, false);
    const uint64_t period = target.GetClockPeriod();
    Metronome metronome(manager, target, 7 * period);
    metronome.SetPriority(metronomePriority);
    metronome.SetNextEventTime(At(3 * period));
    manager.AddToTickCue(&metronome);
    manager.GetTime().SetGotoAbsTime(At(5000 * period));
    manager.GetTime().SelectGotoAbsolute();
    EXPECT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
    for (int32_t runs = 0; manager.GetStopReason() == STOP_RUNNING && runs < 100000; ++runs) {
        bool pending = false;
        int32_t stopped = 0;
        manager.Run(pending, stopped);
    }
    Sliced_Run run;
    run.seen = metronome.seen;
    target.GetStepCount(run.steps);
    run.time = target.GetTime();
    run.ticks = target.ticks;
    manager.RemoveFromTickCue(&metronome);
    return run;
}

TEST(TimeSlice, ATargetTakesItsSliceInOneTickAndEndsWhereStepsATickWould) {
    for (int32_t priority : {0, 100}) {
        SCOPED_TRACE("the other partner's priority number " + std::to_string(priority));
        const Sliced_Run reference = RunSliced(true, priority);
        const Sliced_Run sliced = RunSliced(false, priority);
        EXPECT_EQ(sliced.seen, reference.seen);
        EXPECT_EQ(sliced.steps, reference.steps);
        EXPECT_TRUE(sliced.time == reference.time);
        EXPECT_EQ(reference.ticks, reference.steps);
        // Between the other partner's ticks the target runs in one.
        EXPECT_LT(sliced.ticks, reference.ticks / 5);
        EXPECT_GT(reference.steps, 4000);
    }
}

} // namespace
