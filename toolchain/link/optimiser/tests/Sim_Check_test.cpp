// Programs linked with and without optimisation and run by the console simulator: pins, parameter RAM,
// thread lengths and the trace's steps held against the unoptimised link and the link's own figures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using sim_check::Sim_Case;
using sim_check::Sim_Result;

Sim_Case Straight() {
    Sim_Case c;
    c.name = "straight";
    c.source = "straight.sta";
    c.setup = "straight.cmd";
    c.pins = {0};
    c.runUs = 32;
    c.ramFirst = 0x100;
    c.ramLast = 0x10F;
    return c;
}

std::string Faults(const Sim_Result& r) {
    std::string text;
    for (const std::string& f : r.faults)
        text += f + "\n";
    return text;
}

TEST(Sim_Check, StraightThreadsMeasureWhatTheLinkComputed) {
    const Sim_Result r = sim_check::Check(Straight(), {sim_check::Optimised()});
    EXPECT_TRUE(r.faults.empty()) << Faults(r);
    ASSERT_EQ(r.runs.size(), 2u);
    for (const sim_check::Variant_Run& run : r.runs) {
        SCOPED_TRACE(run.variant);
        const sim_check::Thread_Length* match = run.Find("Straight::Match");
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(match->foundSteps, match->steps);
        EXPECT_EQ(match->foundRams, match->rams);
        EXPECT_GT(run.checkedPairs, 0);
    }
}

} // namespace

// One instruction changed in the variant's source: the check names the difference.
TEST(Sim_Check, AChangedInstructionFailsTheCheckNamingTheDifference) {
    struct Row {
        const char* what;
        const char* from;
        const char* to;
        const char* fault;
    };
    const Row rows[] = {
        {"a result", "alu p = p + 1;;", "alu p = p + 2;;",
         "default: parameter RAM differs from -opt-'s at line 1"},
        {"a step more", "    nop;;\n    ram mixed", "    nop;;\n    nop;;\n    ram mixed",
         "default: thread Straight::Match computes 16 steps 5 RAM accesses, longer than 15 steps 5 under "
         "-opt-"},
        {"a pin", "alu ertA = ertA + p;;", "alu ertA = tcr1 + p;;",
         "default: the run failed: Pin \"P0\" failed at time"},
        {"a figure too small", "using Straight\n{\n",
         "using Straight\n{\n#pragma force_wctl Straight::Match 9 steps 5 rams\n",
         "default: thread Straight::Match measured 15 steps 5 RAM accesses, computed 9 steps 5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim_check::Variant changed = sim_check::Optimised();
        changed.edit = [&row](const std::string& source) {
            std::string s = source;
            const size_t at = s.find(row.from);
            return at == std::string::npos ? s : s.replace(at, std::string(row.from).size(), row.to);
        };
        const Sim_Result r = sim_check::Check(Straight(), {changed});
        const std::string faults = Faults(r);
        EXPECT_NE(faults.find(row.fault), std::string::npos) << faults;
    }
}
