// Idle skipping with a main script beside the engines: the script's pin writes between the ticks leave
// what they leave when every microcycle is stepped.

#include "engine/etpu/sim/tests/ETpuIdleSkipFixture.h"
#include "engine/scripting/run/Script_Run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// With the scripts of the driving program, for a main script that runs beside the engines.
class IdleSkipWithScript : public IdleSkip {
protected:
    void SetUp() override {
        for (uint32_t id : {IDE_USE_GNU_CPP, SCRIPT_REREAD_ON_RESET}) {
            m_saved.emplace_back(id, TheSettings().is(id));
            TheSettings().SetIs(id, 0);
        }
        InstallScriptRun(manager, Script_Program::VREX_CL);
        IdleSkip::SetUp();
    }
    void TearDown() override {
        IdleSkip::TearDown();
        for (const auto& [id, value] : m_saved) {
            TheSettings().SetIs(id, value);
        }
    }
    void ServicePending() override { ServicePendingScript(manager); }
    std::vector<std::pair<uint32_t, int32_t>> m_saved;
};

// A pin change that asks for no service ends a burst, and the engine comes back idle in the next tick:
// it skips before that tick's first step, with the enable masks its latch left to be derived. A script
// writes pins between the ticks, which the next step reads first.
TEST_F(IdleSkipWithScript, ATickThatBeginsIdleSkipsAsItsStepsWould) {
    constexpr uint32_t kAll = 0xFFFFFFFF;
    constexpr uint32_t kOff = 0;
    // Times that fall inside microcycles and on their starts, some while every engine is idle; an input,
    // an output of a channel no function drives, and TCRCLK, which no time base follows here.
    constexpr const char* kScript = "at_time(41.37);\nwrite_chan_input_pin(11, 1);\n"
                                    "at_time(73.0);\nwrite_chan_output_pin(13, 1);\n"
                                    "at_time(150.01);\nwrite_tcrclk_pin(1);\n"
                                    "at_time(211.5);\nwrite_chan_input_pin(11, 0);\n"
                                    "write_chan_output_pin(13, 0);\n"
                                    "at_time(250.003);\nwrite_tcrclk_pin(0);\n";
    const Mix mixes[] = {
        {"pulses, trace off", false, false, false, kOff, true, kScript},
        {"pulses, every kind traced", false, false, false, kAll, true, kScript},
        {"pulses on a bound pair, trace off", true, false, false, kOff, true, kScript},
        {"pulses on a bound pair, every kind traced", true, false, false, kAll, true, kScript},
        {"pulses on a bound pair with STAC", true, true, false, kAll, true, nullptr},
    };
    Setting_Guard race(ETPU_ALERT_ON_RACE_CONDITION, 0);
    for (const Mix& m : mixes) {
        SCOPED_TRACE(m.name);
        const std::vector<Engine_State> single = RunMix(m, true);
        const std::vector<Engine_State> bursts = RunMix(m, false);
        ExpectSame(single, bursts);
        for (size_t e = 0; e < single.size(); ++e) {
            EXPECT_GT(single[e].pins.size(), 6u);
            if (m.stac) {
                EXPECT_EQ(bursts[e].skipped, 0u);
            } else {
                EXPECT_GT(bursts[e].skipped, 10000u) << bursts[e].skipped;
            }
        }
        if (m.script) {
            // The script's writes reached engine A's pins.
            uint32_t seen[3] = {};
            for (const Pin_History::Entry& p : single[0].pins) {
                seen[0] |= (p.w3 >> 11) & 1u;
                seen[1] |= (p.w2 >> 13) & 1u;
                seen[2] |= p.w1 & 1u;
            }
            EXPECT_EQ(seen[0] + seen[1] + seen[2], 3u);
        }
    }
}

} // namespace
