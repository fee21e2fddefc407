// The digest harness on a simulator built with a fault planted in its fast path (the count of TCR1 at
// certain values, in a lone busy engine's quiet microcycles): it must see the difference and place it at
// the microcycle of the planted change, where the states first part.

#include "engine/etpu/sim/digest/ETpu_Digest.h"
#include "engine/etpu/sim/digest/ETpu_Digest_Corpora.h"

#include <gtest/gtest.h>

namespace {

TEST(PlantedFault, IsFoundAndNamedAtItsMicrocycle) {
    const Digest_Project_Maker make = MixProject(1, false, false, 0);
    const Digest_Outcome outcome = CompareSteppings(make, {10000, 30000});
    ASSERT_FALSE(outcome.same);
    ASSERT_GT(outcome.firstDifference, 0u);
    // The state just before agrees, and the one named differs in TCR1 first.
    auto state = [&](bool reference, uint64_t microcycle) {
        std::unique_ptr<Digest_Project> project = make(reference);
        RunToMicrocycle(*project, microcycle);
        return ObserveProject(*project);
    };
    const uint64_t at = outcome.firstDifference;
    EXPECT_EQ(state(true, at - 1).Digest(), state(false, at - 1).Digest());
    const Observed_State reference = state(true, at);
    EXPECT_NE(reference.Digest(), state(false, at).Digest());
    EXPECT_NE(outcome.report.find("microcycle " + std::to_string(at)), std::string::npos) << outcome.report;
    EXPECT_NE(outcome.report.find("register[0]"), std::string::npos) << outcome.report;
    // The planted change's own microcycle: the one whose count brought TCR1 to the value it fires at.
    std::unique_ptr<Digest_Project> project = make(true);
    RunToMicrocycle(*project, at);
    EXPECT_EQ(project->Engines().front()->Regs().tcr1 & 0xFFFu, 0x234u) << outcome.report;
}

} // namespace
