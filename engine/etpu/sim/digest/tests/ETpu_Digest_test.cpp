// The fast way of running the simulator against reference stepping, on the benchmark mixes and on random
// programs: every checkpoint's digest the same, and where one is not, the first microcycle that differs.

#include "engine/etpu/sim/digest/ETpu_Digest.h"
#include "engine/etpu/sim/digest/ETpu_Digest_Corpora.h"
#include "engine/etpu/sim/digest/ETpu_Mix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The digest names what differs, and a value that moved to another index differs too.
TEST(ObservedState, DifferencesNameTheValueAndTheDigestSeesEveryChange) {
    Observed_State base;
    base.Add("register", 0, 5);
    base.Add("register", 1, 7);
    struct Case {
        const char* name;
        const char* what;
        uint32_t index;
        uint64_t value;
        const char* named;
    };
    const Case cases[] = {
        {"another value", "register", 1, 8, "register[1]: 7  /  register[1]: 8"},
        {"another index", "register", 2, 7, "register[1]: 7  /  register[2]: 7"},
        {"another name", "pins", 1, 7, "register[1]: 7  /  pins[1]: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observed_State other;
        other.Add("register", 0, 5);
        other.Add(c.what, c.index, c.value);
        EXPECT_NE(base.Digest(), other.Digest());
        EXPECT_NE(base.Differences(other, 10).find(c.named), std::string::npos)
            << base.Differences(other, 10);
    }
    Observed_State same;
    same.Add("register", 0, 5);
    same.Add("register", 1, 7);
    EXPECT_EQ(base.Digest(), same.Digest());
    EXPECT_EQ(base.Differences(same, 10), "");
    Observed_State longer = same;
    longer.Add("register", 2, 0);
    EXPECT_NE(base.Digest(), longer.Digest());
    EXPECT_NE(base.Differences(longer, 10).find("2 values  /  3 values"), std::string::npos);
}

// Both ways of a mix reach the same state at each checkpoint, and the state moves between them.
TEST(Digest, TheBenchmarkMixesAgreeWithReferenceStepping) {
    struct Case {
        const char* name;
        uint32_t scale;
        bool pair;
        bool traced;
        int32_t nodes;
        std::vector<uint64_t> checkpoints;
        uint32_t loggedGroups = 0;
    };
    const std::vector<uint64_t> busy = {3000, 12000, 40000};
    const std::vector<uint64_t> idle = {20000, 90000, 250000};
    const std::vector<uint64_t> shortBusy = {3000, 9000};
    const std::vector<uint64_t> shortIdle = {20000, 60000};
    const Case cases[] = {
        {"busy, one engine, trace off", 1, false, false, 0, busy},
        {"busy, one engine, trace on", 1, false, true, 0, busy},
        {"mostly idle, one engine, trace off", 100, false, false, 0, idle},
        {"mostly idle, one engine, trace on", 100, false, true, 0, idle},
        {"few busy channels, one engine, trace off", etpu_mix::kFewBusyScale, false, false, 0, idle},
        {"busy, bound pair", 1, true, false, 0, busy},
        {"mostly idle, bound pair", 100, true, false, 0, idle},
        {"busy, a state node per function", 1, false, false, 1, busy},
        {"mostly idle, 8 expression nodes", 100, false, false, 2, idle},
        {"busy, 8 expression nodes", 1, false, false, 2, busy},
        // The pin word's indicator bits change at most steps but are logged only in these groups.
        {"busy, counters logged", 1, false, false, 0, shortBusy, 1u << 1},
        {"busy, TCRCLK, angle mode, threads and channel nodes logged", 1, false, false, 0, shortBusy, 0x1Du},
        {"mostly idle, threads logged, 8 expression nodes", 100, false, false, 2, shortIdle, 1u << 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Digest_Outcome outcome =
            CompareSteppings(MixProject(c.scale, c.pair, c.traced, c.nodes, c.loggedGroups), c.checkpoints);
        EXPECT_TRUE(outcome.same) << outcome.report;
        ASSERT_EQ(outcome.digests.size(), c.checkpoints.size());
        for (size_t k = 1; k < outcome.digests.size(); ++k) {
            EXPECT_NE(outcome.digests[k], outcome.digests[k - 1]) << "checkpoint " << k;
        }
    }
}

// Quiet bursts run with every trace kind on but the pins, the memory reads, the time bases and the
// dividers: the records their own paths write (match events, captures, thread ends) agree with reference
// stepping.
TEST(Digest, QuietBurstsWithTheTraceKindsTheyAllowAgree) {
    for (const uint32_t scale : {1u, etpu_mix::kFewBusyScale}) {
        SCOPED_TRACE(scale);
        const Digest_Project_Maker mix = MixProject(scale, false, true, 0);
        const Digest_Project_Maker make = [mix](bool reference) {
            std::unique_ptr<Digest_Project> project = mix(reference);
            for (ETpu_Sim_Target* e : project->Engines()) {
                e->GetTrace().SetOption((1u << TRACE_PIN) | (1u << TRACE_MEM_READ) | (1u << TRACE_TCR1) |
                                            (1u << TRACE_TCR2) | (1u << Top_Trace::KIND_DIVIDER),
                                        false);
            }
            return project;
        };
        const std::vector<uint64_t> checkpoints = {3000, 12000, 40000};
        const Digest_Outcome outcome = CompareSteppings(make, checkpoints);
        EXPECT_TRUE(outcome.same) << outcome.report;
        ASSERT_EQ(outcome.digests.size(), checkpoints.size());
        EXPECT_NE(outcome.digests[1], outcome.digests[2]);
        std::unique_ptr<Digest_Project> project = make(false);
        RunToMicrocycle(*project, 12000);
        EXPECT_NE(project->Engines().front()->GetTrace().GetSlot(0).kind, TRACE_EMPTY)
            << "nothing was traced";
    }
}

// Until the logic-analyzer data has had the pins once after a reset, a change of any bit is recorded:
// an idle engine's counts too, whatever the reset left in the pin memory.
TEST(Digest, AnIdleEngineAgreesFromItsReset) {
    for (uint32_t pinWord0 : {0u, 0x00020000u, 0x00020006u, 0x00030002u}) {
        SCOPED_TRACE(pinWord0);
        const Digest_Outcome outcome = CompareSteppings(IdleFromResetProject(pinWord0), {40, 3000});
        EXPECT_TRUE(outcome.same) << outcome.report;
    }
}

// The CI's sample of seeds; the benchmark's sweep takes thousands.
TEST(Digest, RandomProgramsAgreeWithReferenceStepping) {
    const std::vector<uint64_t> checkpoints = {5000, 15000, 30000, 36000};
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const Digest_Outcome outcome = CompareSteppings(RandomProject(seed), checkpoints);
        EXPECT_TRUE(outcome.same) << DescribeRandomProject(seed) << "\n" << outcome.report;
    }
}

// A random program is not idle code: its threads run, through entries of the random tables.
TEST(Digest, RandomProgramsRunThreads) {
    for (uint32_t seed : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(DescribeRandomProject(seed));
        std::unique_ptr<Digest_Project> project = RandomProject(seed)(true);
        RunToMicrocycle(*project, 20000);
        const ETpuThreadCounters& counters = project->Engines().front()->ThreadCounters();
        uint64_t threads = 0;
        for (int32_t i = 0; i < ETpuThreadCounters::ENTRIES; ++i) {
            threads += counters.count[static_cast<size_t>(i)].low;
        }
        EXPECT_GT(threads, 0u);
    }
}

} // namespace
