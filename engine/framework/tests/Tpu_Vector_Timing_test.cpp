// Playing waves over vector periods: steps per period, the remainder that keeps the timing exact, the
// longest interval, the nesting of loops and the idle-skipping calls.

#include "engine/framework/stimulus/Tpu_Wave.h"
#include "engine/framework/tests/Vector_Fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace vector_test;

namespace {

const std::string kOneNode = "node A ch0.in\ngroup G A\nstate l 0\nstate h 1\n";

} // namespace

TEST_F(Vectors, StepsPerPeriodComeFromTheClockAndTheFrequency) {
    ASSERT_EQ(Load(kOneNode + "frequency 2.5\nwave G h 1 l 1 end\n"), 0) << shown;
    EXPECT_DOUBLE_EQ(vector->GetStepsPerPeriod(), 20.0);
    target().vtt_SetClockPeriod(5000000.0);
    vector->RecalcTiming();
    EXPECT_DOUBLE_EQ(vector->GetStepsPerPeriod(), 40.0);
    EXPECT_EQ(vector->StepsToNextChange(), 41u);
    // The console sink prints to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(2, 1);
            vector->RecalcTiming(0u);
        },
        testing::ExitedWithCode(1),
        "An abnormally small CPU clock period was detected which could cause a divide by zero error.");
}

TEST_F(Vectors, ARemainderKeepsAPeriodTheStepDoesNotDivideExactOverAMillionPeriods) {
    // 1/3 MHz with 20 ns steps: 150 steps a period; 3 MHz: 16.67.
    ASSERT_EQ(Load(kOneNode + "frequency 3\nwave G ( h 1 l 1 ) * end\n"), 0) << shown;
    const double perPeriod = vector->GetStepsPerPeriod();
    ASSERT_NEAR(perPeriod, 50.0 / 3.0, 1e-9);
    // The first changes one step at a time: change k falls on the step after k periods have passed
    // (where k periods are a whole number of steps, rounding may take that step itself).
    int64_t steps = 0;
    for (int32_t k = 1; k <= 12; ++k) {
        steps += StepsToChange(100);
        EXPECT_EQ(steps, static_cast<int64_t>(std::floor(k * perPeriod + 1.0 - 1e-9))) << k;
        EXPECT_EQ(Node(pins, 0), k % 2 == 0);
    }
    // Then a million periods in jumps: the error never grows past one step.
    for (int32_t k = 13; k <= 1000000; ++k) {
        const uint64_t next = vector->StepsToNextChange();
        ASSERT_GE(next, 16u);
        ASSERT_LE(next, 17u);
        vector->StepMany(next, pins);
        steps += static_cast<int64_t>(next);
        ASSERT_EQ(Node(pins, 0), k % 2 == 0) << k;
        ASSERT_LE(std::fabs(static_cast<double>(steps) - (k * perPeriod + 1.0)), 1.0 + 1e-6) << k;
    }
}

TEST_F(Vectors, TheLongestIntervalFitsAndOneStepMoreIsRefused) {
    // Steps of one microsecond (a 0.5 us clock) and 3 steps a period: 1,431,655,765 periods are
    // 4,294,967,295 steps, a countdown of 4,294,967,296.
    ASSERT_EQ(target().vtt_SetClockPeriod(500000000.0), 0);
    const std::string frequency = "frequency 0.3333333333333333\n";
    ASSERT_EQ(Load(kOneNode + frequency + "wave G h 1431655765 l 1 end\n"), 0) << shown;
    ASSERT_EQ(vector->GetStepsPerPeriod(), 3.0);
    EXPECT_EQ(vector->StepsToNextChange(), 4294967296u);
    vector->StepMany(4294967295u, pins);
    EXPECT_TRUE(Node(pins, 0));
    vector->step(pins);
    EXPECT_FALSE(Node(pins, 0));

    ASSERT_EQ(Load(kOneNode + frequency + "wave G h 1431655766 l 1 end\n"), 1);
    EXPECT_NE(shown.find("The test vector frequency must be setup such that a state change occurs more than "
                         "once per 4,294,967,295 CPU clock periods."),
              std::string::npos)
        << shown;
    EXPECT_TRUE(vector->IsDiscarded());
    EXPECT_TRUE(Node(pins, 0)); // the pins keep their last states
    EXPECT_EQ(vector->StepsToNextChange(), Tpu_Vector::NO_CHANGE);
    vector->StepMany(10000000, pins);
    EXPECT_TRUE(Node(pins, 0));
}

TEST_F(Vectors, WaveListsPlayTheirLoopsAndHoldTheirLastStates) {
    const std::string head = "node A ch0.in\nnode B ch1.in\ngroup G A B\nstate a 10\nstate b 01\nstate c 11\n"
                             "state z 00\nfrequency 50\n"; // one step a period
    struct Case {
        const char* list;
        const char* played; // the state after each step, then '.' for a held state
    };
    // The first state lasts one step more: a change falls on the step after its period has ended.
    const Case cases[] = {
        {"a 3 b 1", "aaaab..."},
        {"a 1 ( b 1 c 2 ) 2 z 1", "aabccbccz.."},
        {"( a 1 b 1 ) *", "aabababa"},
        {"z 1 ( a 1 b 1 ) *", "zzababab"},
        {"a *", "aaaaaaaa"},
        {"a 1 b 0 c 1", "aac....."},
        {"( ( a 1 ) 2 b 1 ) 2", "aaabaab."},
        {"a 2 ( b 1 ( c 1 ) 2 ) * z 1", "aaabccbccbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_EQ(Load(head + "wave G " + c.list + " end\n"), 0) << shown;
        std::string played;
        char last = '?';
        for (const char* p = c.played; *p; ++p) {
            const bool x = Node(pins, 0);
            const bool y = Node(pins, 1);
            const char now = x && y ? 'c' : x ? 'a' : y ? 'b' : 'z';
            played += *p == '.' && now == last ? '.' : now;
            last = now;
            vector->step(pins);
        }
        EXPECT_EQ(played, c.played);
    }
}

TEST_F(Vectors, NoFileNeverChangesThePinsAndAResetDropsTheWaves) {
    uint32_t before[4] = {1, 2, 3, 4};
    std::memcpy(pins, before, sizeof pins);
    vector->StepMany(1000, pins);
    for (int32_t n = 0; n < 1000; ++n) {
        vector->step(pins);
    }
    EXPECT_EQ(std::memcmp(before, pins, sizeof pins), 0);

    const std::string path = Write("reset.vec", kOneNode + "wave G h 2 l 1 end\n");
    ASSERT_EQ(LoadFile(path), 0) << shown;
    vector->StepMany(101, pins);
    EXPECT_FALSE(Node(pins, 0));
    // A reset reloads the file the target names and starts it again, in the tick cue.
    shown = fakes::CaptureScreen([&] { vector->Reset(pins, &scope); });
    EXPECT_TRUE(Node(pins, 0));
    EXPECT_TRUE(vector->IsInTickCue());
    EXPECT_EQ(vector->StepsToNextChange(), 101u);
    int32_t stop = 0;
    uint8_t keep = 1;
    int32_t cost = 0;
    vector->vtp_Tick(stop, keep, cost);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(cost, 100);
    // A file that no longer loads, or none, and the reset restarts the scope data alone.
    int32_t resets = scope.resets;
    Write("reset.vec", "bogus\n");
    shown = fakes::CaptureScreen([&] { vector->Reset(pins, &scope); });
    EXPECT_EQ(scope.resets, resets + 1);
    EXPECT_TRUE(vector->IsDiscarded());
    EXPECT_FALSE(vector->IsInTickCue());
    std::filesystem::remove(path);
    resets = scope.resets;
    vector->Reset(pins, &scope);
    EXPECT_EQ(scope.resets, resets + 1);
    EXPECT_EQ(vector->GetFirstWave(), nullptr);
}
