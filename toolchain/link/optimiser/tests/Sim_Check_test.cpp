// Programs linked with and without optimisation and run by the console simulator: pins, parameter RAM,
// thread lengths and the trace's steps held against the unoptimised link and the link's own figures.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using sim_check::Sim_Case;
using sim_check::Sim_Result;

std::string Faults(const Sim_Result& r) {
    std::string text;
    for (const std::string& f : r.faults)
        text += f + "\n";
    return text;
}

// Every thread of these programs runs its longest path within the run (loops to their counts, both
// sides of each branch, every dispatch target), so the simulator's longest activation is the link's
// figure: none measured longer, and none shorter either. The threads without a branch are listed: the
// simulator counts their steps exactly as the analysis does (the amount between the two is 0), and
// their RAM accesses agree.
TEST(Sim_Check, EveryThreadRunsToTheLengthTheLinkComputed) {
    const std::map<std::string, std::vector<std::string>> branchFree = {
        {"straight", {"Straight::Start", "Straight::Match"}},
        {"loops", {"Single::Start", "Sequence::Start", "Nested::Start"}},
        {"calls", {"Calls::Start", "Calls::Match"}},
        {"mdu", {"MulU24::Start", "DivU24::Start", "AfterJoin::Start"}},
        {"flow", {"NoFlush::Start", "Dispatch::Start"}},
    };
    const std::vector<Sim_Case> programs = sim_check::Programs();
    ASSERT_EQ(programs.size(), branchFree.size());
    for (const Sim_Case& c : programs) {
        SCOPED_TRACE(c.name);
        const Sim_Result r =
            sim_check::Check(c, {sim_check::Optimised(), sim_check::OnlyPass(0xF100, "Flush")});
        EXPECT_TRUE(r.faults.empty()) << Faults(r);
        ASSERT_EQ(r.runs.size(), 3u);
        std::set<int32_t> amounts;
        for (const sim_check::Variant_Run& run : r.runs) {
            SCOPED_TRACE(run.variant);
            EXPECT_GT(run.checkedPairs, 0);
            EXPECT_EQ(run.threads.size(), 2 * c.pins.size());
            for (const sim_check::Thread_Length& t : run.threads) {
                EXPECT_EQ(t.foundSteps, t.steps) << t.name;
                EXPECT_EQ(t.foundRams, t.rams) << t.name;
            }
            for (const std::string& name : branchFree.at(c.name)) {
                const sim_check::Thread_Length* t = run.Find(name);
                ASSERT_NE(t, nullptr) << name;
                amounts.insert(t->foundSteps - t->steps);
                EXPECT_EQ(t->foundRams, t->rams) << name;
            }
        }
        EXPECT_EQ(amounts, std::set<int32_t>{0});
    }
}

// One instruction changed in the variant's source: the check names the difference. A forced figure
// below the real length stands for a link that computes too little.
TEST(Sim_Check, AChangedInstructionFailsTheCheckNamingTheDifference) {
    struct Row {
        const char* what;
        const char* from;
        const char* to;
        const char* fault;
    };
    const Row rows[] = {
        {"a result", "alu p = p + 1;;", "alu p = p + 2;;",
         "straight default: parameter RAM differs from -opt-'s at line 1: 00000100: 00 00 00 FA  00 00 00 "
         "06"},
        {"a step more", "    nop;;\n    ram mixed", "    nop;;\n    nop;;\n    ram mixed",
         "straight default: thread Straight::Match computes 16 steps 5 RAM accesses, longer than 15 steps 5 "
         "under -opt-"},
        {"a pin", "alu ertA = ertA + p;;", "alu ertA = tcr1 + p;;",
         "straight default: the run failed: Pin \"P0\" failed at time 10.040 us; its transition to 0 "
         "occurred "
         "0.040 us too late"},
        {"a figure too small", "using Straight\n{\n",
         "using Straight\n{\n#pragma force_wctl Straight::Match 9 steps 5 rams\n",
         "straight default: thread Straight::Match measured 15 steps 5 RAM accesses, computed 9 steps 5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim_check::Variant changed = sim_check::Optimised();
        // Only the flush optimisation: the passes that remove loads and moves shorten this program by
        // themselves, which would hide the added step.
        changed.linkOptions = {"-OptEn=F100"};
        changed.edit = [&row](const std::string& source) {
            std::string s = source;
            const size_t at = s.find(row.from);
            return at == std::string::npos ? s : s.replace(at, std::string(row.from).size(), row.to);
        };
        const Sim_Result r =
            sim_check::Check(sim_check::ChannelProgram("straight", "straight.sta", 1), {changed});
        const std::string faults = Faults(r);
        EXPECT_NE(faults.find(row.fault), std::string::npos) << faults;
        // Nothing but the change and what follows from it.
        for (const std::string& f : r.faults)
            EXPECT_EQ(f.find("straight -opt-"), std::string::npos) << f;
    }
}

// The cell of a thread's row in the analyses file as written: column 1 the steps, 2 the RAM accesses.
std::string ReplaceCell(const std::string& page, const std::string& thread, int32_t column,
                        const std::string& value) {
    size_t at = page.find(" " + thread + " <!--");
    for (int32_t c = 0; c < column && at != std::string::npos; ++c)
        at = page.find("<td", at + 1);
    if (at == std::string::npos)
        return page;
    const size_t open = page.find('>', at) + 1;
    return std::string(page).replace(open, page.find("</td>", open) - open, value);
}

// The figures the check runs on are the analyses file's, held against the dumping linker's: a file that
// disagrees fails the check, naming the thread and both figures, and a figure taken from it is what the
// simulator is held to.
TEST(Sim_Check, AnAnalysesFileThatDisagreesWithTheLinkFailsTheCheck) {
    struct Row {
        const char* what;
        std::vector<std::string> linkOptions;
        std::function<std::string(const std::string&)> edit;
        std::vector<std::string> faults; // each a fault of the variant, "straight file" before it
    };
    const Row rows[] = {
        {"fewer steps",
         {},
         [](const std::string& page) { return ReplaceCell(page, "Straight::Match", 1, "14"); },
         {"thread Straight::Match: the analyses file gives 14 steps 5 RAM accesses, the dumping linker 15 "
          "steps 5",
          "thread Straight::Match measured 15 steps 5 RAM accesses, computed 14 steps 5"}},
        {"more RAM accesses",
         {},
         [](const std::string& page) { return ReplaceCell(page, "Straight::Start", 2, "9"); },
         {"thread Straight::Start: the analyses file gives 3 steps 9 RAM accesses, the dumping linker 3 "
          "steps 0",
          "thread Straight::Start computes 3 steps 9 RAM accesses, longer than 3 steps 0 under -opt-"}},
        {"no number",
         {},
         [](const std::string& page) { return ReplaceCell(page, "Straight::Match", 1, "cna"); },
         {"thread Straight::Match: the analyses file gives cna steps 5 RAM accesses, the dumping linker 15 "
          "steps 5",
          "thread Straight::Match has no figures"}},
        {"another name",
         {},
         [](const std::string& page) {
             std::string p = page;
             const size_t at = p.find(" Straight::Match <!--");
             return at == std::string::npos ? p : p.replace(at + 11, 5, "Other");
         },
         {"thread Straight::Match is not in the analyses file",
          "the analyses file lists thread Straight::Other, which the dump does not"}},
        {"no file",
         {"-ana-"},
         {},
         {"the analyses file straight_ana.html holds no thread lengths",
          "thread Straight::Match is not in the analyses file"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim_check::Variant changed = sim_check::Optimised();
        changed.name = "file";
        changed.linkOptions = {"-OptEn=F100"};
        changed.linkOptions.insert(changed.linkOptions.end(), row.linkOptions.begin(), row.linkOptions.end());
        changed.editAnalyses = row.edit;
        const Sim_Result r =
            sim_check::Check(sim_check::ChannelProgram("straight", "straight.sta", 1), {changed});
        const std::string faults = Faults(r);
        for (const std::string& fault : row.faults)
            EXPECT_NE(faults.find("straight file: " + fault), std::string::npos) << fault << "\n" << faults;
        for (const std::string& f : r.faults)
            EXPECT_EQ(f.find("straight -opt-"), std::string::npos) << f;
    }
}

// The trace's steps are checked within a thread only: from a thread's end to the next one's first step
// is no step of any path.
TEST(Sim_Check, TwoStepsOfAThreadMustBeAPlacedStep) {
    const std::string trace = "{tst,TiuS(0.000),cks(0x0),addr(0x800),chan(0x3),srl(0x1),};\n"
                              "{step,TiuS(0.040),cks(0x4),addr(0x800),thread(0x0),};\n"
                              "{step,TiuS(0.060),cks(0x6),addr(0x804),thread(0x0),};\n"
                              "{step,TiuS(0.080),cks(0x8),addr(0x80C),thread(0x0),};\n"
                              "{end,TiuS(0.100),cks(0xA),addr(0x80C),chan(0x3),};\n"
                              "{tst,TiuS(0.200),cks(0x14),addr(0x900),chan(0x1),srl(0x1),};\n"
                              "{step,TiuS(0.240),cks(0x18),addr(0x900),thread(0x0),};\n"
                              "{end,TiuS(0.260),cks(0x1A),addr(0x900),chan(0x1),};\n";
    struct Row {
        sim_check::Placed_Steps steps;
        std::vector<std::string> faults;
    };
    const Row rows[] = {
        {{{0x800, 0x804}, {0x804, 0x80C}}, {}},
        {{{0x800, 0x804}, {0x804, 0x808}},
         {"t: at 0.080 us a thread of channel 3 stepped from 0x804 to 0x80C, no path of the placed chain"}},
        {{},
         {"t: at 0.060 us a thread of channel 3 stepped from 0x800 to 0x804, no path of the placed chain",
          "t: at 0.080 us a thread of channel 3 stepped from 0x804 to 0x80C, no path of the placed chain"}},
    };
    for (const Row& row : rows) {
        const sim_check::Trace_Check c = sim_check::CheckTrace(trace, row.steps, "t");
        EXPECT_EQ(c.faults, row.faults);
        EXPECT_EQ(c.steps, 4);
        EXPECT_EQ(c.pairs, 2);
    }
    EXPECT_EQ(
        sim_check::CheckTrace("{step,TiuS(0.040),cks(0x4),addr(0x800),thread(0x0),};\n", {}, "t").faults,
        std::vector<std::string>{"t: the trace stream holds no two steps of a thread"});
}

} // namespace
