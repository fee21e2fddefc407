// The digest harness on a simulator built with a fault planted in the quiet bursts' path for a lone new
// match A (channel 3's match captures nothing there): it must see the difference, place it at the
// microcycle of that match and name the capture.

#include "engine/etpu/sim/digest/ETpu_Digest.h"
#include "engine/etpu/sim/digest/ETpu_Digest_Corpora.h"

#include <gtest/gtest.h>

namespace {

TEST(PlantedMatchEventFault, IsFoundAndNamedAtItsMicrocycle) {
    const Digest_Project_Maker make = MixProject(1, false, false, 0);
    const Digest_Outcome outcome = CompareSteppings(make, {10000, 30000});
    ASSERT_FALSE(outcome.same);
    ASSERT_GT(outcome.firstDifference, 0u);
    auto state = [&](bool reference, uint64_t microcycle) {
        std::unique_ptr<Digest_Project> project = make(reference);
        RunToMicrocycle(*project, microcycle);
        return ObserveProject(*project);
    };
    const uint64_t at = outcome.firstDifference;
    EXPECT_EQ(state(true, at - 1).Digest(), state(false, at - 1).Digest());
    EXPECT_NE(state(true, at).Digest(), state(false, at).Digest());
    EXPECT_NE(outcome.report.find("microcycle " + std::to_string(at)), std::string::npos) << outcome.report;
    EXPECT_NE(outcome.report.find("capture A[3]"), std::string::npos) << outcome.report;
}

} // namespace
