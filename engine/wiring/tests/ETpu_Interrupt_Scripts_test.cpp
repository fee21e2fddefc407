// Interrupt scripts of the script library serving a real engine's channel interrupt.

#include "engine/etpu/sim/tests/ETpuQueriesFixture.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/run/Script_Run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// A script file is bound to channel 3 by a main script, a host request starts the thread that
// raises the interrupt, and a short timed run alternates engine bursts with script service. Each
// scenario keeps one order: load the scripts, reset, prepare the engine, write the host registers,
// then run. The pin of channel 7 serves as evidence that the script ran, and the thread counter
// tells how often the thread did.
constexpr uint32_t kCier = 576;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Interrupts : public Queries {
protected:
    // The old values are saved before they are overwritten, and the script creators are installed
    // before the base set-up, so whatever that builds already finds them.
    void SetUp() override {
        for (uint32_t id : {IDE_USE_GNU_CPP, SCRIPT_REREAD_ON_RESET}) {
            saved.push_back({id, TheSettings().is(id)});
            TheSettings().SetIs(id, 0);
        }
        InstallScriptRun(manager, Script_Program::VREX_CL);
        Queries::SetUp();
    }
    void TearDown() override {
        for (const auto& [id, value] : saved) {
            TheSettings().SetIs(id, value);
        }
        Queries::TearDown();
    }
    // The temporary stream closes at the end of its statement, so the file is complete before a
    // script loads it. The returned path can be put into another script's text.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        std::ofstream(path) << text;
        return path;
    }
    std::string RunFor(int32_t microseconds) {
        TimeDigits delta;
        delta.group[5] = microseconds;
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        return CaptureScreen([&] {
            EXPECT_EQ(manager.StartRun(RUN_TO_TIME, t->GetTargetIndex(), 0, 0), 0);
            bool pending = false;
            int32_t stopped = 0;
            // The limit of 200 bursts keeps a run that never stops from hanging the test; its stop
            // reason then stays STOP_RUNNING.
            for (int32_t runs = 0; runs < 200 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
                manager.Run(pending, stopped);
                // Run reports script work that it leaves to its caller. It is served here, between
                // two bursts.
                if (pending) {
                    ServicePendingScript(manager);
                }
            }
        });
    }

    std::vector<std::pair<uint32_t, int32_t>> saved;
};

TEST_F(Interrupts, AThreadsChannelInterruptRunsItsScriptWhichClearsIt) {
    EXPECT_EQ(t->CountIsrScripts(), 65);
    const std::string isr = Write("chan3.VrexScript", "write_chan_input_pin(7, 1);\nclear_this_intr();\n");
    ASSERT_EQ(
        t->LoadPrimaryScript(Write("main.VrexScript", "load_chan_isr(\"" + isr + "\", 3);\n").c_str(), ""),
        0);
    manager.ResetAll();
    Prepare();
    HostWrite(*t, kCier, 1u << 3);
    Hsr(3, 2); // entry 4: the interrupt thread
    const std::string text = RunFor(5);
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED) << text;
    EXPECT_FALSE(Has(text, "ISR has completed without")) << text;
    EXPECT_EQ(t->SimChannels().cisr & (1u << 3), 0u) << "cleared by the script";
    EXPECT_EQ(PinWord(3) & (1u << 7), 1u << 7) << "the script ran";
    // Counters are indexed by channel times 32 plus entry: 3 * 32 + 4 is 100, the interrupt thread
    // of channel 3.
    EXPECT_EQ(t->ThreadCounters().count[3 * 32 + 4].low, 1u);

    // The run goes on: another thread raises the interrupt again, and the script serves it again.
    Run({{CMD_WRITE_CHAN_INPUT_PIN, {7, 0}}});
    Hsr(3, 2);
    const std::string again = RunFor(5);
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED) << again;
    // There is no reset between the two runs, so the count goes on from 1 to 2.
    EXPECT_EQ(t->ThreadCounters().count[3 * 32 + 4].low, 2u);
    EXPECT_EQ(t->SimChannels().cisr & (1u << 3), 0u);
    EXPECT_EQ(PinWord(3) & (1u << 7), 1u << 7);
    // Without a clear the interrupt stays pending and the script says so.
    const std::string keeps = Write("keep.VrexScript", "write_chan_input_pin(7, 0);\n");
    ASSERT_EQ(
        t->LoadPrimaryScript(Write("main2.VrexScript", "load_chan_isr(\"" + keeps + "\", 3);\n").c_str(), ""),
        0);
    manager.ResetAll();
    Prepare();
    HostWrite(*t, kCier, 1u << 3);
    Hsr(3, 2);
    const std::string pendingText = RunFor(5);
    EXPECT_TRUE(Has(pendingText, "A CHANNEL ISR has completed without")) << pendingText;
    EXPECT_NE(t->SimChannels().cisr & (1u << 3), 0u);
}

} // namespace
