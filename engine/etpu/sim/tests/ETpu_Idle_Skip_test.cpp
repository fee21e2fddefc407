// Idle skipping must leave what stepping every microcycle leaves: the same trace ring, pin history and
// final state, for busy and mostly idle programs, one engine and a bound pair, with and without STAC, and
// with TCR2 following the TCRCLK pin.

#include "ETpuIdleSkipFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace etpu_sim_test;

TEST_F(IdleSkip, SkippingChangesNothing) {
    constexpr uint32_t kAll = 0xFFFFFFFF;
    constexpr uint32_t kOff = 0;
    const Mix mixes[] = {
        {"mostly idle, trace off", false, false, false, kOff},
        {"mostly idle, every kind traced", false, false, false, kAll},
        {"busy, trace off", false, false, true, kOff},
        {"busy, every kind traced", false, false, true, kAll},
        {"bound pair, mostly idle", true, false, false, kAll},
        {"bound pair, mostly idle, trace off", true, false, false, kOff},
        {"bound pair with STAC, mostly idle", true, true, false, kAll},
        {"bound pair, busy", true, false, true, kOff},
        // TCR2 on the TCRCLK pin, which the vectors drive: skipped only while the pin holds its level.
        {"mostly idle, TCR2 gated by TCRCLK", false, false, false, kAll, false, nullptr, TbcrOf(0, 0, 2, 0),
         true},
        {"bound pair, TCR2 on rising TCRCLK edges", true, false, false, kOff, false, nullptr,
         TbcrOf(1, 0, 2, 0), true},
    };
    Setting_Guard race(ETPU_ALERT_ON_RACE_CONDITION, 0);
    for (const Mix& m : mixes) {
        SCOPED_TRACE(m.name);
        const std::vector<Engine_State> single = RunMix(m, true);
        const std::vector<Engine_State> bursts = RunMix(m, false);
        ExpectSame(single, bursts);
        for (size_t e = 0; e < single.size(); ++e) {
            EXPECT_EQ(single[e].skipped, 0u);
            // The outputs toggled: the run did its work.
            EXPECT_GT(single[e].pins.size(), m.busy ? 100u : 6u);
            if (!m.busy && !m.stac) {
                // Most of a mostly idle run is skipped.
                EXPECT_GT(bursts[e].skipped, 10000u) << bursts[e].skipped;
            }
            if (m.stac) {
                EXPECT_EQ(bursts[e].skipped, 0u) << "a STAC client steps every microcycle, and so its pair";
            }
        }
    }
}

} // namespace
