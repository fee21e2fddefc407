// Enhanced behaviour files (.EBV): recording the chosen pins of a run and playing a file back as the
// master of verification.

#include "engine/framework/stimulus/Ebv_Time.h"

#include "Behavior_Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace behavior_fixture;
using fakes::CaptureScreen;

// Record and PlayBack take the same kind of run, so one bench can write a file and another can be
// checked against it. Both read run.front(), so a run needs at least one step.
class Ebv : public Behavior_Test {
protected:
    // Records the run into an .EBV of the given pins, as the script commands do: created at time 0, the
    // state there logged forced, closed at the end.
    void Record(Bench& bench, const std::vector<Step>& run, const std::vector<const char*>& pins,
                const std::string& path) {
        bench.Reset(run.front().pins);
        ASSERT_EQ(bench.scope->CreateEbvFile(path.c_str()), 0);
        // Pins have to be chosen between creating the file and the first logged step. Once lines
        // have been written, AddEbvPin refuses further pins.
        for (const char* pin : pins) {
            ASSERT_EQ(bench.scope->AddEbvPin(pin), 0) << pin;
        }
        // The reset was already given these pins, so this step is no change of state; it is logged
        // forced to give the file its line at time 0.
        bench.Log(run.front().time, run.front().pins, true);
        for (size_t k = 1; k < run.size(); ++k) {
            bench.Log(run[k].time, run[k].pins);
        }
        ASSERT_EQ(bench.scope->CloseEbvFile(), 0);
    }
    // Plays the file back against the run with continuous verification: what the sink said.
    std::string PlayBack(Bench& bench, const std::vector<Step>& run, const std::string& path) {
        return CaptureScreen([&] {
            bench.Reset(run.front().pins);
            // A fatal failure here leaves only the lambda. CaptureScreen still returns what was
            // said, and the calling test goes on with that text.
            ASSERT_EQ(bench.behavior->RunEbvFile(path.c_str()), 0);
            // The guard lives to the end of the lambda, so verification is on for every logged
            // step but not yet while the reset and the loading take place.
            Setting_Guard verify(CONTINUOUS_VERIFY_ON, 1);
            bench.Log(run.front().time, run.front().pins, true);
            for (size_t k = 1; k < run.size(); ++k) {
                bench.Log(run[k].time, run[k].pins);
            }
        });
    }
};

TEST_F(Ebv, TheHeaderNamesTheChosenPinsAndEachLineTheirStates) {
    // Node 34 has no name in this test, so its column gets the made-up header _pin_34_.
    target().nameless = {34};
    Bench bench = MakeBench();
    const std::string path = folder.File("out.ebv");
    bench.Reset(Pins{});
    ASSERT_EQ(bench.scope->CreateEbvFile(path.c_str()), 0);
    EXPECT_TRUE(bench.scope->IsEbvRecording());
    // The pins are added as 33, 34, 0, but the columns come out in node order: IN00, OUT01,
    // _pin_34_. The order of these calls does not show in the file.
    ASSERT_EQ(bench.scope->AddEbvPin("OUT01"), 0);
    ASSERT_EQ(bench.scope->AddEbvPinNumber(34), 0);
    ASSERT_EQ(bench.scope->AddEbvPin("IN00"), 0);
    bench.Log(Us(0), Pins{}, true);
    bench.Log(Us(1), Pins{33});
    // One microsecond is 10^9 fs, so nine decimals keep the single femtosecond in 1.500000001.
    bench.Log(Fs(1500000001), Pins{33, 0});
    bench.Log(Us(2), Pins{33, 0, 5}); // a pin outside the chosen ones: no line
    bench.Log(Us(3), Pins{0});        // three transitions at one time: one line, the last state
    bench.Log(Us(3), Pins{0, 34});
    bench.Log(Us(3), Pins{34});
    ASSERT_EQ(bench.scope->CloseEbvFile(), 0);
    EXPECT_FALSE(bench.scope->IsEbvRecording());
    EXPECT_EQ(ReadFile(path), "TIME (US), IN00, OUT01, _pin_34_, \n"
                              "000000000000.000000000, 0, 0, 0, \n"
                              "000000000001.000000000, 0, 1, 0, \n"
                              "000000000001.500000001, 1, 1, 0, \n"
                              "000000000003.000000000, 0, 0, 1, \n");
}

TEST_F(Ebv, TheDefaultPinsAreNodesZeroToSixtyFour) {
    Bench bench = MakeBench();
    const std::string path = folder.File("all.ebv");
    bench.Reset(Pins{});
    ASSERT_EQ(bench.scope->CreateEbvFile(path.c_str()), 0);
    bench.Log(Us(0), Pins{64, 2}, true);
    ASSERT_EQ(bench.scope->CloseEbvFile(), 0);
    std::string header = "TIME (US), ";
    std::string line = "000000000000.000000000, ";
    // No pin was added, so all 65 columns are expected. Nodes 0 to 31 are IN00 to IN31, nodes 32
    // to 63 are OUT00 to OUT31 through n % 32, and node 64 is TCRCLK.
    for (int32_t n = 0; n <= 64; ++n) {
        header += n == 64 ? "TCRCLK, " : fakes::Format(n < 32 ? "IN%02d, " : "OUT%02d, ", n % 32);
        line += n == 64 || n == 2 ? "1, " : "0, ";
    }
    EXPECT_EQ(ReadFile(path), header + "\n" + line + "\n");
}

TEST_F(Ebv, LinesGoOutAtEveryWrapOfTheTransitionsAndAtClose) {
    Bench bench = MakeBench();
    const std::string path = folder.File("wrap.ebv");
    bench.Reset(Pins{});
    ASSERT_EQ(bench.scope->ResizePinBuffer(100), 0);
    ASSERT_EQ(bench.scope->CreateEbvFile(path.c_str()), 0);
    ASSERT_EQ(bench.scope->AddEbvPin("OUT01"), 0);
    bench.Log(Us(0), Pins{}, true);
    std::string expected = "TIME (US), OUT01, \n000000000000.000000000, 0, \n";
    // With the forced state at time 0 this makes 251 transitions in a ring of 100. Lines must
    // therefore reach the file before their entries are overwritten; writing only at close would
    // lose the older ones.
    for (int32_t k = 1; k <= 250; ++k) {
        bench.Log(Us(k), (k & 1) != 0 ? Pins{33} : Pins{});
        expected += fakes::Format("%012d.000000000, %d, \n", k, k & 1);
    }
    // Shows that the ring really did wrap, without which the comparison below would say nothing
    // about lines written along the way.
    EXPECT_TRUE(bench.scope->IsWrapped());
    ASSERT_EQ(bench.scope->CloseEbvFile(), 0);
    EXPECT_EQ(ReadFile(path), expected) << "the ring holds 100 transitions; none of the 251 is lost";
}

TEST_F(Ebv, AResetWritesTheLinesStillDueBeforeItEndsTheRecording) {
    Bench bench = MakeBench();
    const std::string path = folder.File("reset.ebv");
    bench.Reset(Pins{});
    ASSERT_EQ(bench.scope->CreateEbvFile(path.c_str()), 0);
    ASSERT_EQ(bench.scope->AddEbvPin("OUT01"), 0);
    bench.Log(Us(0), Pins{}, true);
    bench.Log(Us(1), Pins{33});
    // CloseEbvFile is not called here. The line at 1 us is still due at this point, and the reset
    // itself has to write it and close the recording.
    bench.Reset(Pins{});
    EXPECT_FALSE(bench.scope->IsEbvRecording());
    EXPECT_EQ(ReadFile(path),
              "TIME (US), OUT01, \n000000000000.000000000, 0, \n000000000001.000000000, 1, \n");
    // Word 2 holds nodes 32 to 63. While OUT01 was the only chosen pin just one of its bits was
    // wanted; all of them set means the choice did not outlive the recording.
    EXPECT_EQ(bench.scope->GetEbvPinMask()[2], 0xFFFFFFFFu)
        << "the next recording starts from the default pins";
}

TEST_F(Ebv, PlayedBackAgainstTheSameRunTheDifferenceNodeStaysZero) {
    // A clock period that is no whole number of picoseconds: the file must keep every femtosecond.
    ASSERT_EQ(target().vtt_SetClockPeriod(59601859), 0);
    const uint64_t p = target().GetClockPeriod();
    const std::vector<Step> run = {{Fs(0), {}},          {Fs(3 * p), {33}}, {Fs(5 * p), {33, 0}},
                                   {Fs(9 * p), {0, 34}}, {Fs(12 * p), {}},  {Fs(40 * p), {34}}};
    const std::string path = folder.File("run.ebv");
    {
        // Recording and playback use separate benches, so the file is all that passes from one run
        // to the other.
        Bench recorder = MakeBench();
        Record(recorder, run, {"OUT01", "OUT02"}, path);
    }
    Bench same = MakeBench();
    const std::string said = PlayBack(same, run, path);
    EXPECT_EQ(Failures(), 0) << said;
    const std::vector<int32_t> diff = same.NodeTrace(Tpu_Sim_Behavior::EBV_DIFF_NODE);
    EXPECT_EQ(diff, std::vector<int32_t>(diff.size(), 0));
    // The error node must be zero too, and its trace must have as many entries as that of the
    // difference node.
    EXPECT_EQ(same.NodeTrace(Tpu_Sim_Behavior::EBV_ERROR_NODE), std::vector<int32_t>(diff.size(), 0));

    std::vector<Step> moved = run;
    moved[1].time = Fs(4 * p); // OUT01 rises one clock late
    Bench late = MakeBench();
    const std::string failed = PlayBack(late, moved, path);
    // The message gives the time from the file, not that of the late edge. Three clocks of
    // 59601859 fs are 178805577 fs, printed as 0.179 us, and the edge at four clocks is one period
    // late, printed as 0.060 us.
    EXPECT_NE(
        failed.find("Pin \"OUT01\" failed at time 0.179 us; its transition to 1 occurred 0.060 us too late"),
        std::string::npos)
        << failed;
    // The traces differ only from clock 3, where the file rises, to clock 4, where the run
    // follows. So a 1 must occur somewhere and the last value must be 0 again.
    const std::vector<int32_t> lateDiff = late.NodeTrace(Tpu_Sim_Behavior::EBV_DIFF_NODE);
    EXPECT_NE(std::find(lateDiff.begin(), lateDiff.end(), 1), lateDiff.end())
        << "the pins differ from the file for one clock";
    EXPECT_EQ(lateDiff.back(), 0);
}

TEST_F(Ebv, CatchUpAndCheckNowFollowTheFile) {
    WriteFile(folder.File("p.ebv"), "TIME (US), OUT01, \n1.0, 1, \n2.0, 0, \n");
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    ASSERT_EQ(bench.behavior->RunEbvFile(folder.File("p.ebv").c_str()), 0);
    EXPECT_TRUE(bench.behavior->IsEbvRunning());

    Pins state;
    Time96 at;
    // EbvCatchUp returns 0 when it has taken an entry due by the given time and 1 when none is
    // due. It writes into the pins passed in: bit 81 tells whether they differ from the file.
    EXPECT_EQ(bench.behavior->EbvCatchUp(state.w, Us(0.5), at), 1) << "nothing due yet";
    EXPECT_EQ(bench.behavior->EbvCatchUp(state.w, Us(1.5), at), 0);
    EXPECT_EQ(at, Us(1));
    EXPECT_TRUE(state[81]) << "the file has OUT01 at 1 from 1 us, the run does not";
    // The same time asked again finds nothing, because the entry at 1 us was used up by the call
    // before.
    EXPECT_EQ(bench.behavior->EbvCatchUp(state.w, Us(1.5), at), 1);

    Pins now{33};
    // EbvCheckNow compares with the entry already in force and does not use one up: after two such
    // calls the next catch-up still gets the entry at 2 us.
    bench.behavior->EbvCheckNow(now.w, Us(1.5));
    EXPECT_FALSE(now[81]) << "the entry in force at 1.5 us is the one at 1 us";
    Pins wrong;
    bench.behavior->EbvCheckNow(wrong.w, Us(1.5));
    EXPECT_TRUE(wrong[81]);

    Pins risen{33};
    // Asked for 9 us, the call hands back 2 us, the time of the entry itself. The pins still have
    // OUT01 high while the file has it low, so they differ.
    EXPECT_EQ(bench.behavior->EbvCatchUp(risen.w, Us(9), at), 0);
    EXPECT_EQ(at, Us(2));
    EXPECT_TRUE(risen[81]) << "the file falls at 2 us";
    // With the last entry taken the cursor is -1, the master counts as complete, and later
    // catch-ups return 1.
    EXPECT_EQ(bench.behavior->GetEbvCursor(), -1) << "the file is used up";
    EXPECT_TRUE(bench.behavior->IsMasterComplete());
    EXPECT_EQ(bench.behavior->EbvCatchUp(risen.w, Us(10), at), 1);
}

TEST_F(Ebv, ColumnsFollowTheHeaderNamesAndBothTimeFormsRead) {
    WriteFile(
        folder.File("order.ebv"),
        "TIME (US),  OUT02 , OUT01, IN03\n000000000001.500000, 1, 0, 1\n000000000002.000000001, 0, 1, 1, \n");
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    ASSERT_EQ(bench.behavior->RunEbvFile(folder.File("order.ebv").c_str()), 0);
    // Only the pins named in the header are compared: OUT01 and OUT02 are bits 1 and 2 of word 2,
    // together 6, and IN03 is bit 3 of word 3, which is 8.
    EXPECT_EQ(bench.behavior->CheckedMask(), (std::array<uint32_t, 4>{0, 0, 6, 8}));
    uint32_t s[4];
    bench.behavior->GetPins(0, s);
    EXPECT_EQ(bench.behavior->GetTime(0), Us(1.5));
    EXPECT_EQ((std::array<uint32_t, 4>{s[0], s[1], s[2], s[3]}), (std::array<uint32_t, 4>{0, 0, 4, 8}))
        << "OUT02 (node 34) from the first column";
    // The values 0, 1, 1 belong to OUT02, OUT01 and IN03, so word 2 is 2 and word 3 is 8. This
    // line ends in a comma and the one before does not; both forms are read.
    bench.behavior->GetPins(1, s);
    EXPECT_EQ(bench.behavior->GetTime(1), Fs(2000000001));
    EXPECT_EQ((std::array<uint32_t, 4>{s[0], s[1], s[2], s[3]}), (std::array<uint32_t, 4>{0, 0, 2, 8}));
}

TEST_F(Ebv, HeaderErrorsLeaveNothingRunning) {
    struct Case {
        const char* name;
        const char* text;
        std::string said;
    };
    const std::string path = folder.File("h.ebv");
    // The first header field must match exactly: "TIME(US)" without the space is refused. One
    // unknown name is enough to refuse the file, even after a known one.
    const std::vector<Case> cases = {
        {"empty file", "", "Malformed Behavior Verification (.EBV) data file,  " + path},
        {"another first field", "TIME(US), OUT01, \n1.0, 1, \n",
         "Malformed Behavior Verification (.EBV) data file,  " + path},
        {"unknown pin", "TIME (US), OUT01, SPARK, \n",
         "Unknown pin/node name found in Behavior Verification (.EBV) file:  SPARK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.text);
        Bench bench = MakeBench();
        bench.Reset(Pins{});
        const int32_t errors = Errors();
        const std::string said =
            CaptureScreen([&] { EXPECT_EQ(bench.behavior->RunEbvFile(path.c_str()), 1); });
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(Errors(), errors + 1);
        // A bad header leaves no master at all, whereas a bad data line keeps the entries read
        // before it.
        EXPECT_FALSE(bench.behavior->IsActive());
    }
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    const std::string said =
        CaptureScreen([&] { EXPECT_EQ(bench.behavior->RunEbvFile(folder.File("none.ebv").c_str()), 1); });
    EXPECT_NE(said.find("Unable to open Behavior Verification (.EBV) data file,  " + folder.File("none.ebv")),
              std::string::npos)
        << said;
}

TEST_F(Ebv, ABadDataLineStopsTheReadingAndKeepsWhatCameBefore) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"one value more than the header has pins", "3.0, 1, 0, 1, \n"},
        {"a value missing", "3.0, 1, \n"},
        {"a value that is no number", "3.0, 1, high, \n"},
        {"a time that is no number", "soon, 1, 0, \n"},
        {"no time", ", 1, 0, \n"},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        // The bad line is the third and a good one at 4.0 follows. Expecting two entries shows
        // that reading stops there instead of skipping the line and going on.
        WriteFile(folder.File("d.ebv"), std::string("TIME (US), OUT01, OUT02, \n1.0, 1, 0, \n2.0, 0, 0, \n") +
                                            line + "4.0, 1, 1, \n");
        Bench bench = MakeBench();
        bench.Reset(Pins{});
        const int32_t errors = Errors();
        const std::string said =
            CaptureScreen([&] { EXPECT_EQ(bench.behavior->RunEbvFile(folder.File("d.ebv").c_str()), 0); });
        EXPECT_NE(said.find("Error in Behavior Verification (.EBV) data file encountered"), std::string::npos)
            << said;
        EXPECT_EQ(Errors(), errors + 1);
        uint64_t first = 0;
        EXPECT_EQ(bench.behavior->GetStart(first), 2) << "the two lines before it";
        EXPECT_TRUE(bench.behavior->IsEbvRunning());
        // Asking for ten more lines gives none, so reading does not resume at the good line behind
        // the bad one.
        EXPECT_EQ(bench.behavior->EbvReadLines(10), 0) << "nothing more is read";
        EXPECT_EQ(bench.behavior->GetStart(first), 2);
    }
}

TEST_F(Ebv, WriterErrors) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    const std::string path = folder.File("w.ebv");
    struct Case {
        std::function<int32_t()> call;
        std::string said;
        bool error;
    };
    // The cases share one bench and must run in this order. The first needs a bench without a
    // recording, the third opens the file that the later ones work on, and the last writes lines,
    // after which no pin can be added. Where error is false, the failure counter rises in place of
    // the error counter.
    const std::vector<Case> cases = {
        {[&] { return bench.scope->CloseEbvFile(); },
         "Unable to save the Enhanced Behavior Verification file (EBV) because it was never created with "
         "\"create_ebehavior_file()\".",
         false},
        {[&] { return bench.scope->CreateEbvFile(folder.File("no/w.ebv").c_str()); },
         "Unable to open the EBV file for writing,  " + folder.File("no/w.ebv"), true},
        {[&] {
             // The first creation has to succeed for the second to be refused. Should it fail, the
             // 0 returned here does not match the expected 1 and the case is reported.
             return bench.scope->CreateEbvFile(path.c_str()) == 0 ? bench.scope->CreateEbvFile(path.c_str())
                                                                  : 0;
         },
         "An EBV file for writing has already been created.", true},
        {[&] { return bench.scope->AddEbvPin("SPARK"); }, "Unknown pin/node name specified:  SPARK", true},
        {[&] { return bench.scope->AddEbvPinNumber(65); }, "Invalid pin number specified:  65", true},
        {[&] {
             bench.Log(Us(0), Pins{}, true);
             bench.scope->WriteEbvLines(1, 1);
             return bench.scope->AddEbvPin("OUT01");
         },
         "Pins for output to the EBV file must be added before simulation begins stepping.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const int32_t errors = Errors();
        const int32_t failures = Failures();
        const std::string said = CaptureScreen([&] { EXPECT_EQ(c.call(), 1); });
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(Errors() - errors, c.error ? 1 : 0);
        EXPECT_EQ(Failures() - failures, c.error ? 0 : 1);
    }
    EXPECT_EQ(bench.scope->CreateEbvFile(nullptr), 1) << "no name";
    // The recording opened in the third case is still running, so none of the refused calls ended
    // it and closing succeeds.
    EXPECT_EQ(bench.scope->CloseEbvFile(), 0);
}

TEST(EbvTime, NineDecimalsWrittenAndEitherFormRead) {
    char text[64];
    EXPECT_STREQ(FormatEbvTime(text, sizeof text, Fs(0)), "000000000000.000000000");
    EXPECT_STREQ(FormatEbvTime(text, sizeof text, Fs(1500000001)), "000000000001.500000001");
    // The parts are the high, middle and low 32 bits: 18 * 2^64 + 52 * 2^32 + 86 =
    // 332041393550110228566 fs, with the point set nine digits from the right.
    EXPECT_STREQ(FormatEbvTime(text, sizeof text, Time96{0x12, 0x34, 0x56, 0}), "332041393550.110228566");
    // Nineteen digits stand before the point here, so the twelve of the usual form are a least
    // width and cut nothing off.
    EXPECT_STREQ(FormatEbvTime(text, sizeof text, Time96{0x10000000, 0x34, 0x56, 0}),
                 "4951760157141521322.934796374")
        << "beyond 10^18 microseconds";
    struct Case {
        const char* text;
        int32_t result;
        Time96 time;
    };
    // Digits below a femtosecond are rounded: 0.0000000015 us is 1.5 fs and reads as 2. Blanks
    // around the number and an exponent are accepted; an empty text, a minus sign, trailing
    // characters, a lone point and a value too large for 96 bits are refused.
    const std::vector<Case> cases = {
        {"000000000001.500000001", 0, Fs(1500000001)},
        {" 1.5 ", 0, Fs(1500000000)},
        {"2", 0, Fs(2000000000)},
        {".000000001", 0, Fs(1)},
        {"0.0000000015", 0, Fs(2)},
        {"1e-3", 0, Fs(1000000)},
        {"4951760157141521322.934796374", 0, Time96{0x10000000, 0x34, 0x56, 0}},
        {"", 1, {}},
        {"-1.0", 1, {}},
        {"1.0x", 1, {}},
        {".", 1, {}},
        {"99999999999999999999999999999999", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to a time that no case expects, so a successful parse must have written the
        // result. After a refusal the value is not looked at.
        Time96 t{7, 7, 7, 0};
        EXPECT_EQ(ParseEbvTime(c.text, t), c.result);
        if (c.result == 0) {
            EXPECT_EQ(t, c.time);
        }
    }
}

} // namespace
