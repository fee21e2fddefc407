// Verification of a run against a master behaviour file: continuously and over the whole run.

#include "Behavior_Fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace behavior_fixture;
using fakes::CaptureScreen;

// OUT01 (node 33) rises at 1 us and falls at 3 us; every other node stays 0.
const char* const kMaster = "0,00000000 0 00000000 00000000\n"
                            "0,000003E8 0 00000002 00000000\n"
                            "0,00000BB8 0 00000000 00000000\n";

// Compares short pin histories with a small master file. A Loaded() bench is reset and then reads
// that master. Tests either hand its steps straight to the behaviour's verify, or play them into
// the logic-analyzer data and let the behaviour check them on the way (continuous) or afterwards
// with VerifyAll. Results show up in three places that must agree: the return values, the text on
// the screen and the failure counter of the shared screen object, which is why many tests compare
// the counter with its value before the call.
class Verify : public Behavior_Test {
protected:
    // The base set-up has to come first: it adds target 0, which target() looks up for the clock
    // period on the next line.
    void SetUp() override {
        Behavior_Test::SetUp();
        // The master's times are hexadecimal clock counts, so this period fixes when its
        // transitions are due: 0x3E8 is 1000 clocks, or 1 us, and 0xBB8 is 3000 clocks, or 3 us.
        // Another period would move every expected time in the tests below.
        ASSERT_EQ(target().vtt_SetClockPeriod(1e6), 0) << "one clock is one nanosecond";
        WriteFile(folder.File("master.bv"), kMaster);
    }
    // Returning the bench by value is sound because it owns both halves through unique_ptr: a move
    // leaves the two objects where they are, so the pointers they hold to one another stay good.
    // Play later resets just the logic-analyzer half, so the master read here remains loaded. The
    // read is checked with EXPECT, as a gtest ASSERT cannot be used in a function that returns a
    // value.
    Bench Loaded() {
        Bench bench = MakeBench();
        bench.Reset(Pins{});
        EXPECT_EQ(bench.behavior->ReadBvFile(folder.File("master.bv").c_str()), 0);
        return bench;
    }
    // Each step verified directly, as continuous verification does at every logged change.
    static std::string VerifySteps(Tpu_Sim_Behavior& b, const std::vector<Step>& run, int32_t& failing) {
        failing = 0;
        return CaptureScreen([&] {
            for (const Step& s : run) {
                // The return value tells whether this step failed, not how many pins did: in the
                // initial-time case below one call reports 65 pins and adds 1 here.
                failing += b.verify(s.time, s.pins.w);
            }
        });
    }
};

TEST_F(Verify, EachFailureIsReportedAndCounted) {
    // The count is both the expected rise of the failure counter and the number of times the text
    // must appear; a count of 0 goes with an empty text that is not searched for.
    struct Case {
        const char* name;
        std::function<void(Tpu_Sim_Behavior&)> setup;
        std::vector<Step> run;
        std::string text;
        int32_t count;
    };
    const auto none = [](Tpu_Sim_Behavior&) {};
    // Expected times come from the master: OUT01 rises at 1 us and falls at 3 us, so a rise at 1.4
    // us is 0.400 us late and one at 0.6 us is 0.400 us early. In the offset case the rise is due
    // at 1.0 + 0.4 = 1.4 us, so a rise at 1 us is early although it matches the master, and the
    // message still names the master's own 1.000 us. The last case counts 65 because nodes 0 to 64
    // are verified.
    const std::vector<Case> cases = {
        {"on time", none, {{Us(0), {}}, {Us(1), {33}}, {Us(3), {}}}, "", 0},
        {"late",
         none,
         {{Us(0), {}}, {Us(1.4), {33}}, {Us(3), {}}},
         "Pin \"OUT01\" failed at time 1.000 us; its transition to 1 occurred 0.400 us too late (offset of "
         "0.000 us)",
         1},
        {"soon",
         none,
         {{Us(0), {}}, {Us(0.6), {33}}, {Us(3), {}}},
         "Pin \"OUT01\" failed at time 1.000 us; its transition to 1 occurred 0.400 us too soon (offset of "
         "0.000 us)",
         1},
        {"an offset moves the expected time",
         [](Tpu_Sim_Behavior& b) { b.SetEbvGlobalTolerance(0, 0.4, 0.0); },
         {{Us(0), {}}, {Us(1), {33}}},
         "Pin \"OUT01\" failed at time 1.000 us; its transition to 1 occurred 0.400 us too soon (offset of "
         "0.400 us)",
         1},
        {"a transition that never comes, near the master's end",
         none,
         {{Us(0), {}}, {Us(1), {33}}, {Us(3), {33}}, {Us(3.5), {33}}},
         "Pin \"OUT01\" failed at time 3.000 us; it was expected to transition to 0",
         1},
        {"a transition beyond the master",
         none,
         {{Us(0), {}}, {Us(1), {33}}, {Us(3), {}}, {Us(4), {33}}},
         "Out of verification buffer pin data and the current pin state 1 for pin \"OUT01\" does not match "
         "the last "
         "verification buffer entry.  Did behavior verification not end at the same time as the behavior "
         "verification saved master buffer?",
         1},
        {"the initial value",
         none,
         {{Us(0), {33}}},
         "Initial Pin Condition Failure on pin OUT01, expected 0.",
         1},
        {"the initial time, once per verified pin",
         none,
         {{Us(0.5), {}}},
         "Initial Pin Condition Failure at time 0.500 us on pin ",
         65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case keeps the tolerance set by one case and the progress made
        // through the master from reaching the next.
        Bench bench = Loaded();
        c.setup(*bench.behavior);
        // The counter belongs to the shared screen object and runs on from case to case, so only
        // the difference says something about this case.
        const int32_t before = Failures();
        int32_t failing = 0;
        const std::string said = VerifySteps(*bench.behavior, c.run, failing);
        EXPECT_EQ(Failures() - before, c.count) << said;
        EXPECT_EQ(failing, c.count == 0 ? 0 : 1) << said;
        if (c.count > 0) {
            EXPECT_EQ(Count(said, c.text), c.count) << said;
        }
    }
}

TEST_F(Verify, ContinuousVerificationRaisesTheErrorNodeAtTheFailingTransition) {
    Bench bench = Loaded();
    testing::internal::CaptureStdout();
    // The rise of node 33 is 0.4 us late, and node 1 has no transition in the master, so its rise
    // at 2 us fails too. At 3 us node 33 falls on time and node 1 does not change, so that entry
    // holds no new failure and the error node drops back to 0.
    bench.Play({{Us(0), {}}, {Us(1.4), {33}}, {Us(2), {33, 1}}, {Us(3), {1}}}, true);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(said, "occurred 0.400 us too late"), 1) << said;
    EXPECT_EQ(Count(said, "for pin \"IN01\""), 1) << said;
    // The reset entry, the forced one at 0, then the three transitions.
    EXPECT_EQ(bench.NodeTrace(Tpu_Sim_Behavior::EBV_ERROR_NODE), (std::vector<int32_t>{0, 0, 1, 1, 0}));
}

TEST_F(Verify, ARunGoingOnPastAShortMasterReportsTheFirstFailuresThenACount) {
    Bench bench = Loaded();
    std::vector<Step> run = {{Us(0), {}}, {Us(1), {33}}, {Us(3), {}}};
    // The master ends at 3 us, so these 250 steps from 4 us to 253 us lie past it. Even k raises
    // OUT01 and odd k lowers it again, which gives 125 rises and 125 falls.
    for (int32_t k = 0; k < 250; ++k) {
        run.push_back({Us(4 + k), (k & 1) == 0 ? Pins{33} : Pins{}});
    }
    const int32_t before = Failures();
    testing::internal::CaptureStdout();
    bench.Play(run, true);
    std::string said = testing::internal::GetCapturedStdout();
    // Reports are cut off at 100 for each of the two kinds separately, while the failure counter
    // goes on to 125 + 125 = 250.
    EXPECT_EQ(Count(said, "Out of verification buffer pin data"), 100);
    EXPECT_EQ(Count(said, "too late"), 100);
    EXPECT_EQ(Failures() - before, 250) << "each failure counts, reported or not";

    // Resetting the behaviour is what prints the suppressed remainder, 125 - 100 = 25 for each
    // kind. It also clears it, so the second reset below has nothing to say.
    said = CaptureScreen([&] { bench.behavior->Reset(); });
    // Each rise finds no master entry left; each fall matches the last one, long after it was due.
    EXPECT_EQ(Count(said, "... and 25 more transitions beyond the master's data"), 1) << said;
    EXPECT_EQ(Count(said, "... and 25 more late transitions"), 1) << said;
    EXPECT_EQ(Count(said, "... and"), 2) << said;
    EXPECT_EQ(Failures() - before, 250) << "the count line is not a failure of its own";

    said = CaptureScreen([&] { bench.behavior->Reset(); });
    EXPECT_EQ(said.find("more"), std::string::npos) << "the count is given once: " << said;
}

TEST_F(Verify, AReproducedRunPassesAtToleranceZeroAndOneFemtosecondOffFails) {
    ASSERT_EQ(target().vtt_SetClockPeriod(59601859), 0);
    // The period is read back, not assumed to be the number just set, so that the step times are
    // whole multiples of what the target really uses. A dump in whole clocks can then hold them
    // without rounding.
    const uint64_t p = target().GetClockPeriod();
    const std::vector<Step> run = {
        {Fs(0), {1}}, {Fs(7 * p), {1, 33}}, {Fs(20 * p), {1, 33, 64}}, {Fs(21 * p), {}}, {Fs(90 * p), {40}}};
    Bench recorded = MakeBench();
    recorded.Play(run, false);
    ASSERT_EQ(recorded.scope->WritePinDataDump(folder.File("run.bv").c_str(), false), 0);

    for (int64_t shift : {0, 1, -1}) {
        SCOPED_TRACE(shift);
        std::vector<Step> again = run;
        // The shift is added in unsigned arithmetic, where adding -1 wraps round and gives 20 * p
        // - 1 as wanted. Of the steps, just the one raising TCRCLK (node 64) moves, so one failure
        // is expected.
        again[2].time = Fs(20 * p + shift);
        Bench bench = MakeBench();
        // Nothing is verified while this run is played, so the master can be read afterwards;
        // VerifyAll then works from the stored entries.
        bench.Play(again, false);
        ASSERT_EQ(bench.behavior->ReadBvFile(folder.File("run.bv").c_str()), 0);
        const int32_t before = Failures();
        int32_t failures = 0;
        // The start value of -1 is neither of the expected results, so a call that did not set it
        // could not pass.
        int32_t result = -1;
        const std::string said = CaptureScreen([&] { result = bench.behavior->VerifyAll(failures); });
        EXPECT_EQ(result, shift == 0 ? 0 : 1) << said;
        EXPECT_EQ(failures, shift == 0 ? 0 : 1);
        EXPECT_EQ(Failures() - before, shift == 0 ? 0 : 1) << said;
        if (shift != 0) {
            // One femtosecond prints as 0.000 us at three decimals. The words "late" and "soon"
            // are therefore the sole sign in the text of which way the time was off; the
            // comparison itself is finer than the message.
            EXPECT_NE(said.find(shift > 0 ? "occurred 0.000 us too late" : "occurred 0.000 us too soon"),
                      std::string::npos)
                << said;
        }
    }
}

TEST_F(Verify, ALateTransitionWithinTheToleranceGoesToTheTimeDifferenceFile) {
    // Node 5 loses its name here to show what the file's header uses in its place, "_pin_5_".
    target().nameless = {5};
    Bench bench = Loaded();
    bench.Play({{Us(0), {}}, {Us(1.4), {33}}, {Us(3), {}}}, false);
    // The rise at 1.4 us is 0.4 us after its due time, inside this tolerance of 0.5 us. It passes
    // but still leaves a difference to write down.
    ASSERT_EQ(bench.behavior->SetEbvGlobalTolerance(0, 0.0, 0.5), 0);
    const std::string path = folder.File("diff.txt");
    // The file has to be open before VerifyAll, which writes its lines, and closed before it is
    // read back below, so that buffered text has reached the disk.
    ASSERT_EQ(bench.behavior->CreateEbvDiffFile(path.c_str()), 0);
    int32_t failures = 0;
    const std::string said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->VerifyAll(failures), 0); });
    EXPECT_EQ(failures, 0) << said;
    ASSERT_EQ(bench.behavior->CloseEbvDiffFile(), 0);

    std::string header = "TIME (US), ";
    std::string late = "000000000001.400, ";
    std::string fall = "000000000003.000, ";
    // The header has a column for each of the 65 verified nodes. A difference is the actual time
    // less the expected one, so the line for 1.4 us has 0.400 under node 33 and 0.000 elsewhere.
    // The start at time 0 changes no pin and gets no line.
    for (int32_t n = 0; n <= 64; ++n) {
        header += n == 5    ? "_pin_5_, "
                  : n == 64 ? "TCRCLK, "
                            : fakes::Format(n < 32 ? "IN%02d, " : "OUT%02d, ", n % 32);
        late += n == 33 ? "0.400, " : "0.000, ";
        fall += "0.000, ";
    }
    EXPECT_EQ(ReadFile(path), header + "\n" + late + "\n" + fall + "\n")
        << "one line per call in which a verified pin changed";
}

TEST_F(Verify, AnOffsetIsTakenOnceInTheTimeDifference) {
    Bench bench = Loaded();
    bench.Play({{Us(0), {}}, {Us(1.5), {33}}, {Us(3.45), {}}}, false);
    // With an offset of 0.4 us the transitions are due at 1.4 and 3.4 us, so 1.5 and 3.45 us
    // differ by 0.100 and 0.050 us, both within the tolerance of 0.2 us. Taking the offset twice,
    // or not at all, would give other numbers. The file has the single column OUT01 because a pin
    // tolerance narrows verification to that pin.
    ASSERT_EQ(bench.behavior->SetEbvPinToleranceByNumber(33, 0, 0.4, 0.2), 0);
    ASSERT_EQ(bench.behavior->CreateEbvDiffFile(folder.File("diff.txt").c_str()), 0);
    int32_t failures = 0;
    EXPECT_EQ(bench.behavior->VerifyAll(failures), 0);
    bench.behavior->CloseEbvDiffFile();
    EXPECT_EQ(ReadFile(folder.File("diff.txt")), "TIME (US), OUT01, \n"
                                                 "000000000001.500, 0.100, \n"
                                                 "000000000003.450, 0.050, \n");
}

TEST_F(Verify, APinToleranceLimitsVerificationToThePinsGivenOne) {
    // Two things go wrong in this run when no pin is singled out: OUT01 (node 33) rises 0.4 us
    // late, and OUT02 (node 34) rises although the master has no transition for it.
    const std::vector<Step> run = {{Us(0), {}}, {Us(1.4), {33}}, {Us(2), {33, 34}}, {Us(3), {34}}};
    {
        Bench all = Loaded();
        int32_t failing = 0;
        const std::string said = VerifySteps(*all.behavior, run, failing);
        EXPECT_NE(said.find("Pin \"OUT01\""), std::string::npos) << said;
        EXPECT_NE(said.find("for pin \"OUT02\""), std::string::npos) << said;
    }
    Bench bench = Loaded();
    ASSERT_EQ(bench.behavior->SetEbvPinTolerance("OUT01", 0, 0.0, 0.5), 0);
    // Node n is bit n % 32 of word 3 - n / 32. Node 33 is thus bit 1 of word 2, the value 2, and
    // adding node 34 (bit 2) below makes it 6.
    EXPECT_EQ(bench.behavior->VerifiableMask(), (std::array<uint32_t, 4>{0, 0, 2, 0}));
    const int32_t before = Failures();
    int32_t failing = 0;
    const std::string said = VerifySteps(*bench.behavior, run, failing);
    EXPECT_EQ(Failures(), before) << said;
    EXPECT_EQ(failing, 0);

    ASSERT_EQ(bench.behavior->SetEbvPinTolerance("OUT02", 0, 0.0, 0.0), 0);
    EXPECT_EQ(bench.behavior->VerifiableMask(), (std::array<uint32_t, 4>{0, 0, 6, 0}))
        << "added, not replaced";
}

TEST_F(Verify, PinToleranceErrors) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    struct Case {
        std::function<int32_t(Tpu_Sim_Behavior&)> call;
        std::string text;
    };
    // Pin numbers run from 0 to 64, so 65 and -1 lie just outside. OUT01 is a good name, but no
    // master has been read on this bench, so there is no file for the pin to be part of.
    const std::vector<Case> cases = {
        {[](Tpu_Sim_Behavior& b) { return b.SetEbvPinTolerance("NOPE", 0, 0, 0); },
         "Unknown pin/node name specified:  NOPE"},
        {[](Tpu_Sim_Behavior& b) { return b.SetEbvPinToleranceByNumber(65, 0, 0, 0); },
         "Invalid pin number specified:  65"},
        {[](Tpu_Sim_Behavior& b) { return b.SetEbvPinToleranceByNumber(-1, 0, 0, 0); },
         "Invalid pin number specified:  -1"},
        {[](Tpu_Sim_Behavior& b) { return b.SetEbvPinTolerance("OUT01", 0, 0, 0); },
         "The pin \"OUT01\" (33) is not part of the specified EBV file and cannot be verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t errors = Errors();
        const std::string said = CaptureScreen([&] { EXPECT_EQ(c.call(*bench.behavior), 1); });
        EXPECT_NE(said.find(c.text), std::string::npos) << said;
        EXPECT_EQ(Errors(), errors + 1);
    }
    // Nodes 0 to 31 fill word 3, nodes 32 to 63 fill word 2, and node 64 is bit 0 of word 1.
    EXPECT_EQ(bench.behavior->VerifiableMask(), (std::array<uint32_t, 4>{0, 1, 0xFFFFFFFF, 0xFFFFFFFF}))
        << "a refused tolerance leaves every pin verified";
}

TEST_F(Verify, VerifyAllStartsFromTheBeginningAfterContinuousVerification) {
    Bench bench = Loaded();
    const std::string said = CaptureScreen([&] {
        bench.Play({{Us(0), {}}, {Us(1), {33}}, {Us(3), {}}}, true);
    });
    EXPECT_EQ(Failures(), 0) << said;
    EXPECT_NE(bench.behavior->GetNodeCursor(33), 0) << "continuous verification moved the cursor";
    int32_t failures = 0;
    // The pass over the whole run has to go back to the start of the master by itself: the cursor
    // of node 33 was left further on, where its rise at 1 us would no longer meet the entry it
    // belongs to.
    const std::string again = CaptureScreen([&] { EXPECT_EQ(bench.behavior->VerifyAll(failures), 0); });
    EXPECT_EQ(failures, 0) << again;
    EXPECT_EQ(Failures(), 0) << again;
}

TEST_F(Verify, VerifyAllFailsTransitionsStillDueWhenTheRunEndsEarly) {
    Bench bench = Loaded();
    bench.Play({{Us(0), {}}, {Us(1), {33}}}, false);
    // Starting from 2 shows that VerifyAll adds its failures to the variable and does not
    // overwrite it, so a caller can sum several runs: 2 + 1 = 3.
    int32_t failures = 2;
    const std::string said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->VerifyAll(failures), 1); });
    EXPECT_EQ(failures, 3);
    EXPECT_NE(said.find("Pin \"OUT01\" failed at time 3.000 us; it was expected to transition to 0"),
              std::string::npos)
        << said;

    Bench longer = Loaded();
    // The step at 3.5 us changes no pin and comes after the master's last transition, so nothing
    // is left due and nothing is unexpected.
    longer.Play({{Us(0), {}}, {Us(1), {33}}, {Us(3), {}}, {Us(3.5), {}}}, false);
    failures = 0;
    EXPECT_EQ(longer.behavior->VerifyAll(failures), 0) << "a run that goes on past the master's end passes";
}

TEST_F(Verify, VerifyAllNeedsAMasterAndTheWholeRun) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    int32_t failures = 0;
    std::string said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->VerifyAll(failures), 1); });
    EXPECT_NE(said.find("No master Behavior Verification file (.BV) has been (succesfully?) loaded"),
              std::string::npos)
        << said;

    Bench wrapped = Loaded();
    ASSERT_EQ(wrapped.scope->ResizePinBuffer(100), 0);
    for (int32_t k = 1; k <= 100; ++k) {
        // The braces hold a node number, not a level: odd k raises node 1 and even k raises node
        // 0. Each step therefore differs from the one before, and a hundred such changes after the
        // reset overrun a buffer of 100, so the start of the run is lost.
        wrapped.Log(Us(k), Pins{k & 1});
    }
    said = CaptureScreen([&] { EXPECT_EQ(wrapped.behavior->VerifyAll(failures), 1); });
    EXPECT_NE(
        said.find("The current number of pin transitions has exceeded the limit supported by the behavior "
                  "verification test"),
        std::string::npos)
        << said;
    EXPECT_EQ(failures, 0) << "refusals are not counted as failed transitions";
}

TEST_F(Verify, TheTimeDifferenceFileOpensOnceAndClosesOnce) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    const std::string path = folder.File("d.txt");
    ASSERT_EQ(bench.behavior->CreateEbvDiffFile(path.c_str()), 0);
    std::string said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->CreateEbvDiffFile(path.c_str()), 1); });
    EXPECT_NE(said.find("An EBV file for writing has already been created."), std::string::npos) << said;
    EXPECT_EQ(bench.behavior->CloseEbvDiffFile(), 0);
    said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->CloseEbvDiffFile(), 1); });
    EXPECT_NE(said.find("Requesting to close and EBV Time Difference File when none is open"),
              std::string::npos);
    // The subfolder does not exist, so the open fails. The create that succeeds a few lines
    // further down shows that a failed open does not leave the behaviour believing a file is open.
    const std::string bad = folder.File("missing/d.txt");
    said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->CreateEbvDiffFile(bad.c_str()), 1); });
    EXPECT_NE(said.find("Unable to open the pin transition time difference file for writing,  " + bad),
              std::string::npos)
        << said;

    ASSERT_EQ(bench.behavior->CreateEbvDiffFile(path.c_str()), 0);
    bench.behavior->Reset();
    said = CaptureScreen([&] { EXPECT_EQ(bench.behavior->CloseEbvDiffFile(), 1); });
    EXPECT_NE(said.find("when none is open"), std::string::npos) << "a reset closes it";
}

// A TPU logs its channel pins (nodes 112-127) and not the TCR2 pin (111), which its reset word holds
// high: a run saved and verified against itself passes, and a pin that moves fails.
class Tpu_Verify : public testing::Test {
protected:
    // Uses the plain test target under the TPU kind, again with a period of 1e6 fs, so one clock
    // is 1 ns.
    void SetUp() override {
        fakes::UseScriptDoubles(manager);
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_TPU_SIM,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<test_target::Test_Target>(
                                                      m, r.slot, target_kind::TPU_SIM, r.subType, "tpu");
                                              });
        ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, 0, "Tpu"), 0);
        ASSERT_EQ(manager.GetTarget(0)->vtt_SetClockPeriod(1e6), 0);
        TheScreen().m_behaviorFailures = 0;
    }
    void TearDown() override { TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0); }
    // With a partner kind other than 50 the bench does not switch on logging of all nodes, so the
    // target kind's own choice of logged nodes applies.
    Bench MakeBench() { return Bench(manager, *manager.GetTarget(0), 31); }

    Top_Obj_Mgr manager;
    test_target::Temp_Folder folder;
};

TEST_F(Tpu_Verify, ARunSavedAndVerifiedAgainstItselfPassesAndAMovedPinFails) {
    // Channel 0 (node 112) rises at 1 us and falls at 2 us, channel 2 (114) rises at 3 us.
    const std::vector<Step> run = {
        {Us(0), {111}}, {Us(1), {111, 112}}, {Us(2), {111}}, {Us(3), {111, 114}}, {Us(4), {111, 114}}};
    Bench recorded = MakeBench();
    recorded.Play(run, false);
    // Node 111 is high in all five steps but recorded as 0. There are four entries because the
    // step at 4 us repeats the pins of the one at 3 us.
    EXPECT_EQ(recorded.NodeTrace(111), (std::vector<int32_t>{0, 0, 0, 0})) << "the reset entry is masked too";
    EXPECT_EQ(recorded.NodeTrace(112), (std::vector<int32_t>{0, 1, 0, 0}));
    ASSERT_EQ(recorded.scope->WritePinDataDump(folder.File("run.bv").c_str(), false), 0);

    struct Case {
        const char* name;
        int32_t node;
        bool fails;
    };
    for (const Case& c : {Case{"same run", 114, false}, Case{"channel 3 in place of 2", 115, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<Step> again = run;
        // The pin stays high to the end of the run, so both last steps have to change. With node
        // 115 the run has a rise the master does not know, and the rise of node 114 that the
        // master expects is missing.
        again[3].pins = Pins{111, c.node};
        again[4].pins = Pins{111, c.node};
        for (bool continuous : {true, false}) {
            SCOPED_TRACE(continuous ? "continuous" : "over the whole run");
            TheScreen().m_behaviorFailures = 0;
            Bench bench = MakeBench();
            // Node 111 is high at the start while the saved run holds 0 for it. If the pin were
            // compared in spite of not being logged, an initial pin failure would be reported,
            // which is checked for below.
            bench.Reset(Pins{111});
            ASSERT_EQ(bench.behavior->ReadBvFile(folder.File("run.bv").c_str()), 0);
            int32_t failures = 0;
            int32_t result = -1;
            const std::string said = CaptureScreen([&] {
                bench.Play(again, continuous);
                if (!continuous) {
                    result = bench.behavior->VerifyAll(failures);
                }
            });
            EXPECT_EQ(said.find("Initial Pin Condition"), std::string::npos) << said;
            // VerifyAll is not called in the continuous pass, so there the failure counter is the
            // one result that can be checked.
            EXPECT_EQ(TheScreen().m_behaviorFailures != 0, c.fails) << said;
            if (!continuous) {
                EXPECT_EQ(result, c.fails ? 1 : 0) << said;
            }
        }
    }
}

} // namespace
