// A MAC busy wait after a call, run by the console simulator: the called function starts the MDU and
// returns, and the calling thread waits on it. The wait's steps belong to the caller's thread, so the
// link's figure must hold them all.

#include <gtest/gtest.h>

#include <string>

#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

// A multiply that is the callee's last opcode before its return, and a divide with one more opcode
// after it: the countdown runs on through the return, and what is left of it is waited for after the
// call. Both threads run their longest path, so the simulator's longest activation is the figure.
TEST(Sim_Check_Call, AWaitAfterACallRunsNoLongerThanTheLinkComputed) {
    const sim_check::Sim_Case c = sim_check::ChannelProgram("callmdu", "callmdu.sta", 2);
    const sim_check::Sim_Result r =
        sim_check::Check(c, {sim_check::Optimised(), sim_check::OnlyPass(0xF100, "Flush")});
    std::string faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_TRUE(r.faults.empty()) << faults;
    ASSERT_EQ(r.runs.size(), 3u);
    for (const sim_check::Variant_Run& run : r.runs) {
        SCOPED_TRACE(run.variant);
        EXPECT_GT(run.checkedPairs, 0);
        for (const char* name : {"CallMul::Match", "CallDiv::Match"}) {
            const sim_check::Thread_Length* t = run.Find(name);
            ASSERT_NE(t, nullptr) << name;
            EXPECT_TRUE(t->ran) << name;
            EXPECT_LE(t->foundSteps, t->steps) << name;
            EXPECT_LE(t->foundRams, t->rams) << name;
        }
        // The divide is still running at the return, so the caller's wait repeats: its thread is longer
        // than the multiply's by more than its one opcode more.
        const sim_check::Thread_Length* mul = run.Find("CallMul::Match");
        const sim_check::Thread_Length* div = run.Find("CallDiv::Match");
        EXPECT_GT(div->foundSteps - mul->foundSteps, 1);
    }
}

} // namespace
