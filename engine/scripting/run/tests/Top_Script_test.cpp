/*
 * Tests a target's script from load to last command: parsing and reports, one command per tick,
 * time scheduling, restarts, breakpoints, code tags and deferred commands. The fixture sets up a
 * manager with one target, writes script text to a temporary folder and loads it. A test then
 * either gives single ticks by hand and looks at their results, or resets and lets the run loop
 * work in bursts. Executed commands collect in one list with their times, which most checks
 * compare. Loading does not put a script in the tick cue, so a reset has to come before a run.
 */
#include "Run_Fixture.h"
#include "common/Target_Type.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace script_run;

// File-wide because the screen handler is a plain function and has no other place to store to. A
// test that installs the handler clears the list first.
std::vector<std::string> g_shown;

// Joins the three parts with bars and takes a null text or caption as empty, so a message of kind
// 3 without caption is recorded as "3||text".
int32_t RecordShown(const char* text, const char* caption, int32_t kind) {
    g_shown.push_back(std::to_string(kind) + "|" + (caption ? caption : "") + "|" + (text ? text : ""));
    return 0;
}

// Google Test allows one stdout capture at a time, so the body must not call Capture itself.
std::string Capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Gives each test a manager with target "A" in slot 0, a breakpoint recorder and a temporary
// folder. The member order matters: the targets write to the done list, so it is declared before
// the manager and outlives it.
class ScriptRun : public testing::Test {
protected:
    void SetUp() override {
        // The old values are stored before the lines below overwrite them; TearDown writes them
        // back, so one test's settings do not reach the next.
        settings.push_back({IDE_USE_GNU_CPP, TheSettings().is(IDE_USE_GNU_CPP)});
        settings.push_back({SCRIPT_REREAD_ON_RESET, TheSettings().is(SCRIPT_REREAD_ON_RESET)});
        settings.push_back({ALERT_ON_BAD_AT_TIME_SCRIPT, TheSettings().is(ALERT_ON_BAD_AT_TIME_SCRIPT)});
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
        TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 1);
        TheSettings().SetIs(ALERT_ON_BAD_AT_TIME_SCRIPT, 1);
        // Program() is virtual and is called here rather than in a constructor, where a derived
        // fixture's override would not take effect yet.
        UseRunTargets(manager, done, Program());
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A"), 0);
        Target().idle = [this] { return ScriptsIdle(manager); };
        manager.SetBkpntLink(&bkpnts);
    }
    void TearDown() override {
        // The breakpoint recorder is declared after the manager and so is destroyed before it.
        // Unlinking first keeps the manager from holding a pointer to a dead object.
        manager.SetBkpntLink(nullptr);
        for (const auto& [id, value] : settings) {
            TheSettings().SetIs(id, value);
        }
    }
    // Derived fixtures override this to run the same setup as another program, which changes the
    // commands that are deferred.
    virtual Script_Program Program() const { return Script_Program::VREX; }

    // The cast is to a reference, so a target of another type throws instead of giving null.
    Run_Target& Target(int32_t slot = 0) { return dynamic_cast<Run_Target&>(*manager.GetTarget(slot)); }
    Top_Script& Script(int32_t slot = 0) { return dynamic_cast<Top_Script&>(Target(slot).GetScript()); }
    // Writes the text to the temporary folder, keeps the full path for later checks and returns
    // the load's result: 0 for success, 1 for a failed load. Loading under the same name again
    // replaces the file.
    int32_t Load(const std::string& text, const std::string& name = "main.VrexScript", int32_t slot = 0) {
        path = folder.Write(name, text);
        return Target(slot).LoadPrimaryScript(path.c_str(), "");
    }
    // One tick of the script as the run loop gives it: out of the cue, and back in when it keeps on.
    void Tick(int32_t slot = 0) {
        Top_Script& s = Script(slot);
        if (s.IsInTickCue()) {
            manager.RemoveFromTickCue(&s);
        }
        // The results are cleared first, so that what a test reads afterwards comes from this tick
        // and not from an earlier one.
        stop = STOP_RUNNING;
        keep = 0;
        cost = 0;
        s.vtp_Tick(stop, keep, cost);
        if (keep) {
            manager.AddToTickCue(&s);
        }
    }
    // Reset, then bursts of the run loop until it stops or no script has a command left; a pending
    // request is serviced between bursts, as the driving program does.
    void ResetAndRun(int32_t runType = RUN_GO, int32_t count = 0) {
        manager.ResetAll();
        Run(runType, count);
    }
    // Starts without a reset, so a script goes on where it stood. The ASSERT leaves just this
    // function: on a failed start the test itself continues.
    void Run(int32_t runType = RUN_GO, int32_t count = 0) {
        ASSERT_EQ(manager.StartRun(runType, 0, count, 0), 0);
        // Adds up over several runs; a test that checks the count in a loop has to set it back to
        // 0.
        serviced += RunBursts(manager);
    }
    // Leaves out the times, for tests where order alone counts. An empty argument adds no trailing
    // blank: "A dump_file", but "A write one".
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const Done_Command& c : done) {
            out.push_back(c.target + " " + c.command + (c.argument.empty() ? "" : " " + c.argument));
        }
        return out;
    }

    std::vector<std::pair<uint32_t, int32_t>> settings;
    std::vector<Done_Command> done;
    Top_Obj_Mgr manager;
    Script_Bkpnts bkpnts;
    Temp_Folder folder;
    std::string path;
    int32_t stop = STOP_RUNNING;
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t serviced = 0;
};

// ---- Loading ----------------------------------------------------------------------------------------

TEST_F(ScriptRun, ALoadParsesWritesTheReportBesideAndRecordsTheLoad) {
    g_shown.clear();
    TheScreen().SetHandler(RecordShown);
    // A time other than 0, so that a load which scheduled the script at the current time would be
    // noticed below.
    manager.GetTime().SetCurrentTime(Fs(77));
    EXPECT_EQ(Load("write(\"one\");\nwrite(\"two\");\n"), 0);
    TheScreen().SetHandler(nullptr);
    Top_Script& s = Script();
    EXPECT_FALSE(s.IsDone());
    EXPECT_FALSE(s.IsInTickCue()) << "loading does not enter the cue";
    EXPECT_EQ(s.GetNextEventTime(), Time96::Saturation()) << "nor does it set the time";
    EXPECT_EQ(s.GetPriority(), PRIORITY_SCRIPT);
    EXPECT_TRUE(std::filesystem::exists(folder.File("main.Report")));
    File_Name name;
    ASSERT_EQ(s.vtp_GetFileName(name, false), 0);
    EXPECT_EQ(std::string(name.path()), path);
    bool isSet = false;
    ASSERT_EQ(Target().GetFileName(SCRIPT_REPORT_NAME, name, isSet, false), 0);
    EXPECT_EQ(std::string(name.path()), folder.File("main.Report"));
    EXPECT_TRUE(s.vtp_HasText());
    EXPECT_EQ(s.vtp_GetLineCount(Partner_View{}), 2);
    EXPECT_EQ(s.vtp_GetCurrentLine(Partner_View{}), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], "3||SCRIPT  \"" + path + "\" Script file successfully loaded");
}

TEST_F(ScriptRun, TheTargetNameIsPredefinedAsOne) {
    // A plain main script: the CPU32 type has no interrupt scripts.
    ASSERT_EQ(manager.add_target(target_kind::SIM32, target_sub_type::DEFAULT, "B"), 1);
    // The name is used as an argument, so the recorded "1" proves its value as well as that it is
    // defined. Had it been undefined, the write in the other branch would be recorded instead.
    ASSERT_EQ(Load("#ifdef _ORVANTA_B_\nset_clk_period(_ORVANTA_B_);\n#else\nwrite(\"undefined\");\n#endif\n",
                   "main.VrexScript", 1),
              0);
    Tick(1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"B set_clk_period 1"}));
}

TEST_F(ScriptRun, LoadsThatFailLeaveTheScriptDoneAndOutOfTheCue) {
    struct Case {
        const char* what;
        const char* name;
        const char* text;
        // An empty message is found in every output, so for the parse error just the return value
        // and the state afterwards are checked.
        const char* message;
    };
    const Case cases[] = {
        {"no commands", "empty.VrexScript", "// only a comment\n",
         "No script instructions found in script file.\n"},
        {"a parse error", "bad.VrexScript", "write(\"a\");\nno_such_command(1);\n", ""},
        {"the report's own extension", "self.Report", "write(\"a\");\n", "extension \"Report\""},
        {"the report's own extension in capitals", "self.REPORT", "write(\"a\");\n", "extension \"Report\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = Capture([&] { EXPECT_EQ(Load(c.text, c.name), 1); });
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(Script().IsDone());
        // The fixture has rereading on, so the reset and the tick show that a restart does not
        // bring the failed file back to life.
        manager.ResetAll();
        Tick();
        EXPECT_EQ(keep, 0);
        EXPECT_TRUE(done.empty()) << "nothing of the file runs after a restart";
    }
    // The report takes the script's name with the extension "Report", so for this script it would
    // overwrite its own source. The first line still being there shows that the load was refused
    // before anything was written.
    std::ifstream kept(folder.File("self.Report"));
    std::string first;
    std::getline(kept, first);
    EXPECT_EQ(first, "write(\"a\");") << "a script named like its report is left as it was";
}

// ---- The tick ---------------------------------------------------------------------------------------

TEST_F(ScriptRun, EachTickRunsOneCommandAtCostHundredBeforeTheTargetsStepAtThatTime) {
    ASSERT_EQ(Load("write(\"1\");\nwrite(\"2\");\nwrite(\"3\");\n"), 0);
    manager.ResetAll();
    EXPECT_TRUE(Script().IsInTickCue());
    for (int32_t n = 1; n <= 3; ++n) {
        Tick();
        EXPECT_EQ(cost, 100);
        EXPECT_EQ(done.size(), static_cast<size_t>(n));
        // For three commands keep is 1, 1, 0: the tick that runs the last command already reports
        // the end, without an extra empty tick.
        EXPECT_EQ(keep, n < 3 ? 1 : 0) << "the script leaves the cue after its last command";
    }
    EXPECT_TRUE(Script().IsDone());
    EXPECT_EQ(Script().vtp_GetCurrentLine(Partner_View{}), SCRIPT_NO_LINE);

    // In the run loop every zero-time command comes before the target's first step.
    done.clear();
    ResetAndRun();
    ASSERT_EQ(done.size(), 3u);
    for (const Done_Command& c : done) {
        EXPECT_EQ(c.time, Time96{});
    }
    EXPECT_GE(Target().steps, 0);
}

TEST_F(ScriptRun, AtTimeAndWaitTimeScheduleTheNextCommand) {
    struct Case {
        const char* what;
        Time96 now;
        const char* command;
        Time96 next;
        // The expected saturated member of the next event time.
        uint8_t flagged;
        bool warned;
        bool refused = false;
    };
    // The words run from high to low, with the flag last. The value is 2^64 - 1 fs; a wait of
    // 0.000001 us adds 1000 fs and gives 2^64 + 999, which is {1, 0, 999, 0}.
    const Time96 carry{0, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    // Script times are in microseconds and Time96 counts femtoseconds, so 2.5 becomes 2500000000.
    // A time in the past or out of range leaves the script at the current time, with a warning or
    // a refusal.
    const Case cases[] = {
        {"absolute", Fs(5), "at_time(2.5)", Fs(2500000000), 0, false},
        {"to the femtosecond", Time96{}, "at_time(1.000000001)", Fs(1000000001), 0, false},
        {"relative", Fs(1000000000), "wait_time(0.000000001)", Fs(1000000001), 0, false},
        {"relative, carried into the high word", carry, "wait_time(0.000001)", Time96{1, 0, 999, 0}, 0,
         false},
        {"negative at time 0", Time96{}, "at_time(-1.5)", Time96{}, 1, false},
        {"negative later: now, not earlier", Fs(500), "at_time(-1.5)", Fs(500), 0, true},
        {"earlier than now: now, not earlier", Fs(3000000000), "at_time(1)", Fs(3000000000), 0, true},
        {"zero after time 0", Fs(1), "at_time(0)", Fs(1), 0, true},
        // A wait that could never end is refused: an unattended run would go on for ever.
        {"beyond 96 bits", Time96{}, "at_time(1e30)", Time96{}, 0, false, true},
        {"beyond 96 bits, later", Fs(700), "wait_time(1e30)", Fs(700), 0, false, true},
        {"infinite", Fs(700), "wait_time(1e999999)", Fs(700), 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(std::string(c.command) + ";\nwrite(\"after\");\n"), 0);
        manager.GetTime().SetCurrentTime(c.now);
        // The script is restarted by itself after the clock is set, so that the tick computes from
        // the time of this row.
        Script().vts_Restart(false, true);
        std::string out = Capture([&] { Tick(); });
        // This holds for refused times too: the script is not ended by them and goes on to its
        // next command.
        EXPECT_EQ(keep, 1);
        EXPECT_EQ(Script().GetNextEventTime(), c.next);
        // Checked apart from the time, since the row "negative at time 0" expects the flag to be 1
        // while the flag in its expected time is 0.
        EXPECT_EQ(Script().GetNextEventTime().saturated, c.flagged);
        EXPECT_EQ(out.find("scheduled time prior to the current time") != std::string::npos, c.warned) << out;
        EXPECT_EQ(out.find("infinite or beyond the range of simulated time") != std::string::npos, c.refused)
            << out;
    }
    // The warning can be turned off; the time stays the current one.
    TheSettings().SetIs(ALERT_ON_BAD_AT_TIME_SCRIPT, 0);
    manager.GetTime().SetCurrentTime(Fs(900));
    Script().vts_Restart(false, true);
    ASSERT_EQ(Load("at_time(0);\nwrite(\"x\");\n"), 0);
    std::string out = Capture([&] { Tick(); });
    EXPECT_EQ(out.find("prior to the current time"), std::string::npos);
    EXPECT_EQ(Script().GetNextEventTime(), Fs(900));
}

TEST_F(ScriptRun, AWaitAsTheLastCommandEndsTheScriptAtOnce) {
    ASSERT_EQ(Load("write(\"a\");\nwait_time(100);\n"), 0);
    manager.ResetAll();
    Tick();
    // The second tick runs the wait. No command follows it, so there is nothing to wait for and
    // the 100 us are not spent.
    Tick();
    EXPECT_EQ(keep, 0);
    EXPECT_TRUE(Script().IsDone());
}

// An unattended run stops in the tick that ran the last command; elsewhere the end of a script stops
// nothing.
TEST_F(ScriptRun, TheLastCommandStopsTheRunOnlyWhenTheRunEndsWithItsScripts) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends);
        manager.SetEndWhenScriptsEnd(ends);
        ASSERT_EQ(Load("write(\"a\");\nwait_time(5);\nwrite(\"b\");\n"), 0);
        manager.ResetAll();
        ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        std::vector<int32_t> stops;
        // Three ticks for three commands. They are given by hand, so the wait of 5 us does not
        // hold up the last one, and stop can be read after each.
        for (int32_t n = 0; n < 3; ++n) {
            Tick();
            stops.push_back(stop);
        }
        EXPECT_TRUE(Script().IsDone());
        EXPECT_EQ(stops,
                  (std::vector<int32_t>{STOP_RUNNING, STOP_RUNNING, ends ? STOP_STOPPED : STOP_RUNNING}));
        EXPECT_EQ(manager.ScriptsEndedTheRun(), ends);
        // Ends the run in the round where the script did not, so that the next round or test
        // starts from a stopped manager.
        manager.StopAll(STOP_STOPPED);
    }
}

TEST_F(ScriptRun, ARestartRereadsTheFileOnlyWhenTheSettingIsOn) {
    ASSERT_EQ(Load("write(\"old\");\n"), 0);
    folder.Write("main.VrexScript", "write(\"new\");\n");
    struct Case {
        int32_t reread;
        const char* expected;
    };
    // The file already holds "new" in all three rounds. Round one keeps the loaded "old", round
    // two rereads, and round three shows that the reread text stays when the setting is off again.
    for (const Case& c : {Case{0, "A write old"}, Case{1, "A write new"}, Case{0, "A write new"}}) {
        SCOPED_TRACE(c.reread);
        TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, c.reread);
        done.clear();
        ResetAndRun();
        EXPECT_EQ(Commands(), (std::vector<std::string>{c.expected}));
    }
    // A restart that keeps the file never rereads it.
    folder.Write("main.VrexScript", "write(\"newer\");\n");
    TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 1);
    Script().vts_Restart(true, true);
    done.clear();
    // A single tick and not ResetAndRun, because a reset with the setting on would read "newer".
    Tick();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A write new"}));
}

TEST_F(ScriptRun, ARestartEndsAWaitForACodeTag) {
    ASSERT_EQ(Load("at_code_tag(\"tag\");\nwrite(\"after\");\n"), 0);
    manager.ResetAll();
    Tick();
    EXPECT_TRUE(Script().IsWaitingForEvent());
    EXPECT_EQ(keep, 0) << "the script waits out of the cue";
    // With rereading off, the reset works on the script as loaded, so the end of the wait comes
    // from the restart itself and not from a fresh parse.
    TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 0);
    manager.ResetAll();
    EXPECT_FALSE(Script().IsWaitingForEvent());
    EXPECT_TRUE(Script().IsInTickCue());
    done.clear();
    Tick();
    Tick();
    // The restart begins at the first command, so at_code_tag runs a second time. The next tick is
    // given by hand although the script waits again, and it runs the command after the tag.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A at_code_tag tag", "A write after"}));
}

TEST_F(ScriptRun, WaitingForEventTwiceIsAnInternalError) {
    Top_Script& s = Script();
    // The script starts out not waiting, so the first and third calls change the state and the
    // second and fourth repeat it. A repeat counts as an internal error but leaves the state as
    // asked.
    for (bool flag : {true, true, false, false}) {
        const int32_t before = TheScreen().m_internalErrors;
        const bool was = s.IsWaitingForEvent();
        std::string out = Capture([&] { s.DeQueueUntilEvent(flag); });
        EXPECT_EQ(TheScreen().m_internalErrors - before, was == flag ? 1 : 0);
        EXPECT_EQ(out.find("Top_Script::DeQueueUntilEvent") != std::string::npos, was == flag);
        EXPECT_EQ(s.IsWaitingForEvent(), flag);
    }
}

// ---- Script breakpoints and running to a line --------------------------------------------------------

TEST_F(ScriptRun, AScriptBreakpointStopsBeforeItsCommandButNeverBeforeTheFirst) {
    ASSERT_EQ(Load("write(\"0\");\n\nwrite(\"2\");\nwrite(\"3\");\n"), 0);
    Top_Script& s = Script();
    EXPECT_EQ(s.ToggleBkpnt(Partner_View{}, 0), 2);
    EXPECT_EQ(s.ToggleBkpnt(Partner_View{}, 1), 2) << "the blank line's breakpoint goes to the next command";
    // The mark is 2 for a command with a breakpoint and 6 for a command without one.
    EXPECT_EQ(s.vtp_GetBkpntMark(Partner_View{}, 2), 2);
    EXPECT_EQ(s.vtp_GetBkpntMark(Partner_View{}, 3), 6);
    std::string out = Capture([&] { EXPECT_EQ(s.ToggleBkpnt(Partner_View{}, 4), 1); });
    EXPECT_NE(out.find("Unable to set a script breakpoint on this line"), std::string::npos);

    ResetAndRun();
    EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_BKPNT);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A write 0"})) << "stopped before line 2";
    // Going on from the breakpoint runs its command instead of stopping there again.
    Run();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A write 0", "A write 2", "A write 3"}));
    EXPECT_EQ(s.ToggleBkpnt(Partner_View{}, 2), 2);
    EXPECT_EQ(s.vtp_GetBkpntMark(Partner_View{}, 2), 6) << "toggled off";
}

TEST_F(ScriptRun, AScriptStepCountsCommandsAndGotoLineStopsAtTheLine) {
    ASSERT_EQ(Load("write(\"0\");\nwrite(\"1\");\nwrite(\"2\");\nwrite(\"3\");\nwrite(\"4\");\n"), 0);
    manager.ResetAll();
    Run(RUN_STEP_SCRIPT, 2);
    EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_STEP);
    EXPECT_EQ(done.size(), 2u);

    EXPECT_EQ(Script().GotoLine(Partner_View{}, 4), 0);
    EXPECT_EQ(Script().GetActiveWaitKind(), RUN_TO_SCRIPT_LINE);
    EXPECT_EQ(Script().GetGotoLine(), 4);
    // GotoLine has already started the run, so the bursts follow without StartRun.
    RunBursts(manager);
    EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_STEP);
    EXPECT_EQ(done.size(), 4u) << "stopped before the command on line 4";
    EXPECT_EQ(Script().GetGotoLine(), SCRIPT_NO_LINE);

    // A run command applied to the target clears a goto line that was not reached.
    EXPECT_EQ(Script().GotoLine(Partner_View{}, 9), 0);
    manager.StopAll(STOP_USER);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    EXPECT_EQ(Script().GetGotoLine(), SCRIPT_NO_LINE);
    manager.StopAll(STOP_USER);
}

// ---- Code tags --------------------------------------------------------------------------------------

TEST_F(ScriptRun, ACodeTagTimeoutFailsOnlyForFailOnTimeout) {
    struct Case {
        const char* mode;
        bool fails;
    };
    // No tag is ever reached here, so every round ends by timeout and FAIL_ON_TAG has nothing to
    // fail on.
    for (const Case& c :
         {Case{"ALWAYS_PASS", false}, Case{"FAIL_ON_TIMEOUT", true}, Case{"FAIL_ON_TAG", false}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Load(std::string("at_code_tag_ex(\"tag\", 0.01, ") + c.mode + ");\nwrite(\"after\");\n"),
                  0);
        done.clear();
        bkpnts.codeTagRemovals.clear();
        // The counter is not set back between rounds, so the test compares the difference.
        const int32_t failures = TheScreen().m_scriptFailures;
        TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 0);
        std::string out = Capture([&] { ResetAndRun(); });
        EXPECT_EQ(TheScreen().m_scriptFailures - failures, c.fails ? 1 : 0);
        EXPECT_EQ(out.find("the timeout occurred prior to the\ncode that contains the tag is traversed.") !=
                      std::string::npos,
                  c.fails)
            << out;
        // The timeout takes the tag's breakpoint away, and does so exactly once in each mode.
        EXPECT_EQ(bkpnts.codeTagRemovals, (std::vector<int32_t>{0}));
        ASSERT_EQ(done.size(), 2u);
        // 0.01 us is 10000000 fs.
        EXPECT_EQ(done[1].time, Fs(10000000)) << "the command after the timeout runs at the timeout";
        EXPECT_EQ(Script().GetCodeTagTimeoutMode(), 0);
    }
}

TEST_F(ScriptRun, AtCodeTagExAsTheLastCommandStillTimesOut) {
    ASSERT_EQ(Load("at_code_tag_ex(\"tag\", 0.01, FAIL_ON_TIMEOUT);\n"), 0);
    const int32_t failures = TheScreen().m_scriptFailures;
    manager.ResetAll();
    Tick();
    // Unlike a plain wait at the end, which finishes the script at once, this one must stay in the
    // cue: its timeout can still turn into a failure.
    EXPECT_EQ(keep, 1) << "the script stays in the cue for its timeout";
    EXPECT_FALSE(Script().IsDone());
    EXPECT_FALSE(Script().HasPendingInstructions(0)) << "but it has no command left for exit";
    std::string out = Capture([&] { Run(); });
    EXPECT_EQ(TheScreen().m_scriptFailures - failures, 1);
    EXPECT_TRUE(Script().IsDone());

    // The tag reached first: the breakpoint manager clears the wait and the script ends quietly.
    manager.ResetAll();
    Tick();
    Script().ClearCodeTagWait();
    Tick();
    EXPECT_EQ(keep, 0);
    EXPECT_TRUE(Script().IsDone());
    // The count is still the one failure of the first half, so the cleared wait added none.
    EXPECT_EQ(TheScreen().m_scriptFailures - failures, 1);
}

// ---- Deferred commands ------------------------------------------------------------------------------

TEST_F(ScriptRun, ADeferredCommandEndsTheBurstAndIsCarriedOutBetweenBursts) {
    // The relative name in load_executable is resolved against the project file's folder, which is
    // why the loaded path below lies in the temporary folder.
    TheSettings().SetProjectFileName(folder.File("Run.VrexProject").c_str());
    ASSERT_EQ(Load("write(\"1\");\nload_executable(\"code.elf\");\nwrite(\"2\");\nwrite(\"3\");\n"), 0);
    manager.ResetAll();
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    bool pending = false;
    int32_t stopped = 0;
    // A single burst rather than RunBursts, which would service the request itself and hide the
    // state in between.
    manager.Run(pending, stopped);
    EXPECT_TRUE(pending);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A write 1"})) << "the burst ended with the request";
    Script_Partner* waiting = nullptr;
    ASSERT_EQ(manager.GetPendingScript(waiting), 0);
    EXPECT_EQ(waiting, &Script());
    EXPECT_EQ(ServicePendingScript(manager), 0);
    EXPECT_FALSE(manager.HasPendingScript());
    EXPECT_EQ(Target().loaded, (std::vector<std::string>{folder.File("code.elf")}));
    manager.StopAll(STOP_USER);
    // Starts again without a reset, so the script continues with "2"; a repeated "1" or a skipped
    // "2" would show in the list.
    Run();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A write 1", "A write 2", "A write 3"}));
}

TEST_F(ScriptRun, TheDeferredCommandItselfIsServicedWhereverItStands) {
    TheSettings().SetProjectFileName(folder.File("Run.VrexProject").c_str());
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> commands;
    };
    // Both rows put the deferred command next to the end of the script, where going one command
    // too far or too short would lose or repeat something. The command itself shows up in the
    // target's loaded list, not among the recorded commands.
    const Case cases[] = {
        {"followed by one last command", "load_executable(\"a.elf\");\nwrite(\"last\");\n", {"A write last"}},
        {"as the last command", "write(\"first\");\nload_executable(\"a.elf\");\n", {"A write first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(c.text), 0);
        done.clear();
        Target().loaded.clear();
        ResetAndRun();
        EXPECT_EQ(serviced, 1);
        // Set back by hand, since the count adds up over the rounds.
        serviced = 0;
        EXPECT_EQ(Target().loaded, (std::vector<std::string>{folder.File("a.elf")}));
        EXPECT_EQ(Commands(), c.commands) << "nothing runs twice";
        EXPECT_TRUE(Script().IsDone());
    }
}

class ConsoleScriptRun : public ScriptRun {
    Script_Program Program() const override { return Script_Program::VREX_CL; }
};

TEST_F(ConsoleScriptRun, TheConsoleDefersOnlyLoadExecutable) {
    EXPECT_TRUE(manager.GetScriptFactory().IsDeferred(CMD_LOAD_EXECUTABLE));
    EXPECT_FALSE(manager.GetScriptFactory().IsDeferred(CMD_DUMP_FILE));
    EXPECT_FALSE(manager.GetScriptFactory().IsDeferred(CMD_SAVE_TRACE_BUFFER));
    ASSERT_EQ(Load("dump_file(0, 4, ETPU_DATA_SPACE, \"d.txt\", IMAGE, DUMP_FILE_DEFAULT);\n"
                   "write(\"after\");\n"),
              0);
    // One tick is enough: dump_file is carried out inside it and recorded, with no request left
    // for later.
    Tick();
    EXPECT_FALSE(manager.HasPendingScript());
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], "A dump_file");
}

class LibraryScriptRun : public ScriptRun {
    Script_Program Program() const override { return Script_Program::VREX_DLL; }
};

TEST_F(LibraryScriptRun, TheLibraryDefersNothing) {
    for (int32_t id : {CMD_LOAD_EXECUTABLE, CMD_DUMP_FILE, CMD_SAVE_TRACE_BUFFER}) {
        EXPECT_FALSE(manager.GetScriptFactory().IsDeferred(id)) << id;
    }
    ASSERT_EQ(Load("load_executable(\"x.elf\");\n"), 0);
    // No reset is needed before a tick given by hand, since it does not depend on the cue. The
    // file name arrives as written in the script, because the command runs as an ordinary one.
    Tick();
    EXPECT_FALSE(manager.HasPendingScript());
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A load_executable x.elf"}));
}

TEST(ScriptFactory, WithoutCreatorsATargetHasNoScript) {
    // Declared before the manager, because the creator below holds a reference to it and the
    // targets must not outlive it.
    std::vector<Done_Command> done;
    Top_Obj_Mgr manager;
    // Only a target creator is registered, in place of the full setup of the fixture, so the
    // manager has nothing to make a script with.
    manager.GetTargetFactory().SetCreator(
        TARGET_CLASS_ETPU_SIM, [&done](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Run_Target>(m, r.slot, target_kind::ETPU_SIM, 0x27, kPeriodA, done);
        });
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A"), 0);
    EXPECT_FALSE(manager.GetTarget(0)->HasScript());
    // Without a script the load returns 1, the same result as for a file that fails to load.
    EXPECT_EQ(manager.GetTarget(0)->LoadPrimaryScript("/no/such.VrexScript", ""), 1);
    // The reset has to cope with a target that has no script to restart.
    manager.ResetAll();
}

} // namespace
