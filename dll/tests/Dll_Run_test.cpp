// Run control, time and files through the library in the test process, on the example whose script
// has no exit: the host decides where each run ends.

#include "dll/tests/Dll_Test_Support.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Target.h"

#include <thread>

namespace {

using namespace dll_test;

constexpr uint64_t kMicrosecond = 1000000000ull;

class DllRun : public testing::Test {
protected:
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        Record() = Handler_Record{};
    }
    void Open() {
        WriteFile(example / "noexit.cmd", ScriptWithoutExit());
        ASSERT_EQ(OpenExample(example, "noexit.cmd"), 0) << Record().All();
        Record().messages.clear();
    }
    int RunState() {
        File_Buffer code;
        File_Buffer scriptFile;
        char names[4][VREX_DLL_TEXT_SIZE] = {};
        int codeLine = 0;
        int mixedLine = 0;
        int scriptLine = 0;
        int state = -9;
        get_active_info("eTPU", code, &codeLine, &mixedLine, 0, scriptFile, &scriptLine, names[0], names[1],
                        names[2], names[3], &state);
        return state;
    }
    Example_Folder example;
};

TEST_F(DllRun, AFreshLibraryIsStoppedAtTimeZeroWithTheDefaultDisplay) {
    EXPECT_EQ(run_objects_for_awhile(), 1);
    int unit = -1;
    int digits = -1;
    int decimals = -1;
    EXPECT_EQ(get_time_display_settings(&unit, &digits, &decimals), 0);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(digits, 1);
    EXPECT_EQ(decimals, 3);
    int w[4] = {-1, -1, -1, -1};
    EXPECT_EQ(get_current_time(&w[0], &w[1], &w[2]), 0);
    EXPECT_EQ(w[0] | w[1] | w[2], 0);
    EXPECT_EQ(get_context_time(&w[0], &w[1], &w[2], &w[3]), 0);
    EXPECT_EQ(w[3], 0);
    // Every slot is empty: each answers from the one shared empty target, whatever the number's high bits.
    for (int target : {0, 5, 127, 128, -1, -5}) {
        int femtoseconds = -1;
        EXPECT_EQ(get_femtoseconds_per_clock(target, &femtoseconds), 0);
        EXPECT_EQ(femtoseconds, static_cast<int>(Top_Target::DEFAULT_CLOCK_PERIOD)) << target;
    }
    int active = 0;
    EXPECT_EQ(get_set_active_target(&active, 1), 0);
    EXPECT_EQ(active, -5);
    EXPECT_EQ(delete_all_breakpoints(), 1);
    EXPECT_TRUE(Record().messages.empty()) << Record().All();
}

// Started with nothing in the tick cue, the run ends at the first burst with one warning.
TEST_F(DllRun, ARunWithNothingToExecuteEndsAtItsFirstBurst) {
    ASSERT_EQ(Command(10), 0);
    EXPECT_EQ(run_objects_for_awhile(), 1);
    EXPECT_EQ(run_objects_for_awhile(), 1);
    int warnings = 0;
    for (const Message& m : Record().messages) {
        warnings +=
            Has(m.text, "Nothing to execute because there are no targets in the execution cue") ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1) << Record().All();
}

TEST_F(DllRun, TargetsAreFoundByNumberAndMadeActive) {
    Open();
    char name[VREX_DLL_TEXT_SIZE] = "";
    EXPECT_EQ(get_target(0, name), 1);
    EXPECT_STREQ(name, "eTPU");
    for (int target : {1, 127, 128, -1, -5}) {
        char untouched[VREX_DLL_TEXT_SIZE] = "untouched";
        EXPECT_EQ(get_target(target, untouched), 0) << target;
        EXPECT_STREQ(untouched, "untouched") << target;
    }
    int femtoseconds = -1;
    EXPECT_EQ(get_femtoseconds_per_clock(128, &femtoseconds), 0);
    int own = -1;
    EXPECT_EQ(get_femtoseconds_per_clock(0, &own), 0);
    EXPECT_EQ(femtoseconds, own) << "128 is slot 0";

    int active = 0;
    EXPECT_EQ(get_set_active_target(&active, 1), 0);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(get_set_active_target(&active, 0x100), 0) << "only the low byte asks";
    EXPECT_EQ(active, 0);
    // A number outside the slots, or an empty slot, activates nothing; the empty slot says so.
    struct Case {
        int target;
        bool diagnostic;
    };
    for (const Case& c : {Case{-5, false}, Case{-1, false}, Case{128, false}, Case{1, true}}) {
        Record().messages.clear();
        int target = c.target;
        EXPECT_EQ(get_set_active_target(&target, 0), 1) << c.target;
        EXPECT_EQ(Record().Any("Invalid target index passed to activate target"), c.diagnostic) << c.target;
        int now = -9;
        get_set_active_target(&now, 1);
        EXPECT_EQ(now, 0);
    }
    int zero = 0;
    EXPECT_EQ(get_set_active_target(&zero, 0), 0);
}

TEST_F(DllRun, RunsToTimesStopThereAndTheirEdgeCasesAreRefused) {
    Open();
    ASSERT_EQ(Command(12), 0);
    ASSERT_EQ(RunToTime(17, 0, 0, 10), 0);
    EXPECT_EQ(run_objects_for_awhile() == 0 || Now() == 10 * kMicrosecond, true);
    RunUntilStopped();
    EXPECT_EQ(Now(), 10 * kMicrosecond);
    EXPECT_EQ(RunState(), 2);

    ASSERT_EQ(RunToTime(16, 0, 0, 25, 500), 0);
    RunUntilStopped();
    EXPECT_EQ(Now(), 25 * kMicrosecond + 500000000ull);

    // Now, or a group no time holds, runs nowhere.
    struct Case {
        const char* what;
        int command;
        int groups[5];
        const char* warning;
    };
    const Case cases[] = {
        {"absolute now", 16, {0, 0, 0, 25, 500}, "Unable to goto 'absolute' time"},
        {"absolute earlier", 16, {0, 0, 0, 1, 0}, "Unable to goto 'absolute' time"},
        {"a group of 1000", 17, {0, 0, 0, 1000, 0}, "each of its groups must lie in 0 to 999"},
        {"a negative group", 17, {0, -1, 0, 0, 0}, "each of its groups must lie in 0 to 999"},
        {"absolute with a bad group", 16, {1000, 0, 0, 0, 0}, "each of its groups must lie in 0 to 999"},
    };
    for (const Case& c : cases) {
        Record().messages.clear();
        EXPECT_EQ(step_run(c.command, 0, "", "", "", 0, 0, c.groups[0], c.groups[1], c.groups[2], c.groups[3],
                           c.groups[4], 0, 0, 0),
                  1)
            << c.what;
        EXPECT_TRUE(Record().Any(c.warning)) << c.what << "\n" << Record().All();
        EXPECT_EQ(run_objects_for_awhile(), 1) << c.what << ": nothing may run";
        EXPECT_EQ(Now(), 25 * kMicrosecond + 500000000ull) << c.what;
    }
}

TEST_F(DllRun, ARunningTargetRefusesAnotherStartUntilHalted) {
    Open();
    ASSERT_EQ(Command(11), 0);
    EXPECT_EQ(Command(10), 1);
    EXPECT_TRUE(Record().Any("The target is now running.  Stop the target before executing this command."))
        << Record().All();
    EXPECT_EQ(run_objects_for_awhile(), 0);
    EXPECT_EQ(Command(13), 0);
    EXPECT_EQ(RunState(), 2);
    const uint64_t halted = Now();
    EXPECT_EQ(run_objects_for_awhile(), 1);
    EXPECT_EQ(Now(), halted);
    // Reset keeps the run state and takes the time back to zero.
    EXPECT_EQ(Command(14), 0);
    EXPECT_EQ(Now(), 0u);
    EXPECT_EQ(run_objects_for_awhile(), 1);
}

// A command no run type stands for is refused before any target is set going.
TEST_F(DllRun, AnUnknownCommandStartsNothing) {
    Open();
    ASSERT_EQ(Command(12), 0);
    for (int command : {20, 21, 99, -1}) {
        Record().messages.clear();
        EXPECT_EQ(Command(command), 1) << command;
        EXPECT_TRUE(Record().Any("Bad run command, Top_Target::set_to_running")) << Record().All();
        EXPECT_EQ(run_objects_for_awhile(), 1) << command;
        EXPECT_EQ(Now(), 0u) << command;
    }
}

// Every host command from a stopped run: what it answers and where the run stands once it stopped or
// was halted after a few bursts.
TEST_F(DllRun, EachHostCommandStartsItsRunOrIsRefused) {
    Open();
    struct Case {
        int command;
        int result;
        bool timeToZero;
        int state; // the run state once stopped, -1 when not checked
    };
    const Case cases[] = {
        {0, 0, false, -1}, {1, 0, false, -1}, {2, 1, false, 2},  {3, 0, false, -1},  {4, 0, false, -1},
        {5, 0, false, 2},  {6, 0, false, -1}, {7, 0, false, 3},  {8, 0, false, -1},  {9, 0, false, -1},
        {10, 0, false, 2}, {11, 0, true, 2},  {12, 0, true, 2},  {13, 0, false, 2},  {14, 0, true, 2},
        {15, 1, false, 2}, {16, 1, false, 2}, {17, 0, false, 2}, {18, 0, false, -1}, {19, 0, false, -1},
    };
    ASSERT_EQ(Command(12), 0);
    ASSERT_EQ(RunToTime(17, 0, 0, 2), 0);
    RunUntilStopped();
    for (const Case& c : cases) {
        const uint64_t before = Now();
        EXPECT_EQ(Command(c.command, 1), c.result) << c.command;
        if (c.timeToZero) {
            EXPECT_LT(Now(), before) << c.command;
        }
        // One burst: a step that waits for what this example never does is halted.
        if (run_objects_for_awhile() == 0) {
            Command(13);
        }
        EXPECT_EQ(run_objects_for_awhile(), 1) << c.command << " is still running";
        if (c.state >= 0) {
            EXPECT_EQ(RunState(), c.state) << c.command;
        }
        if (c.timeToZero) {
            // Past the reset again, for the commands that follow.
            ASSERT_EQ(RunToTime(17, 0, 0, 2), 0);
            RunUntilStopped();
        }
    }
}

// A message while a run is in progress offers the halt; Cancel halts the run there.
TEST_F(DllRun, CancellingAMessageDuringARunHaltsIt) {
    std::string script = ScriptWithoutExit();
    script.insert(script.find("at_time(7.5);"), "at_time(3);\nverify_chan_data24(1, 1, 99);\n");
    WriteFile(example / "failing.cmd", script);
    ASSERT_EQ(OpenExample(example, "failing.cmd"), 0) << Record().All();
    Record().messages.clear();
    Record().cancelOn = "user-defined verification test";
    ASSERT_EQ(Command(11), 0);
    // Bounded: without the halt the run would go on past the script's end.
    if (RunUntilStopped(50) == 50) {
        Command(13);
    }
    const Message* failure = Record().Find("The following user-defined verification test has failed");
    ASSERT_NE(failure, nullptr) << Record().All();
    EXPECT_EQ(failure->kind, 1);
    EXPECT_TRUE(Has(failure->text, "Hit  \"Cancel\"  to halt the simulation.")) << failure->text;
    EXPECT_EQ(Now(), 3 * kMicrosecond);
    EXPECT_EQ(RunState(), 2);
    EXPECT_EQ(run_objects_for_awhile(), 1);
}

// The handler runs inside an export: a call back into the library, or one from another thread while
// that export runs, does nothing and answers 1; replacing the handler stays allowed.
struct Reentry {
    int burst = -9;
    int time = -9;
    int threadTime = -9;
    int message = -9;
    ScreenHandler replaced = nullptr;
};
Reentry g_reentry;

void CallBack(const Message& m) {
    if (!Has(m.text, "user-defined verification test")) {
        return;
    }
    g_reentry.burst = run_objects_for_awhile();
    int w[3] = {};
    g_reentry.time = get_current_time(&w[0], &w[1], &w[2]);
    std::thread other([] {
        int v[3] = {};
        g_reentry.threadTime = get_current_time(&v[0], &v[1], &v[2]);
    });
    other.join();
    g_reentry.message = set_cmd_line_option(4, "0", nullptr);
    g_reentry.replaced = set_screen_handler(RecordingHandler);
}

TEST_F(DllRun, CallsFromTheHandlerOrAnotherThreadDuringAnExportDoNothing) {
    std::string script = ScriptWithoutExit();
    script.insert(script.find("at_time(7.5);"), "at_time(3);\nverify_chan_data24(1, 1, 99);\n");
    WriteFile(example / "failing.cmd", script);
    ASSERT_EQ(OpenExample(example, "failing.cmd"), 0) << Record().All();
    Record().hook = CallBack;
    ASSERT_EQ(Command(12), 0);
    ASSERT_EQ(RunToTime(17, 0, 0, 5), 0);
    RunUntilStopped();
    Record().hook = nullptr;
    EXPECT_EQ(g_reentry.burst, 1);
    EXPECT_EQ(g_reentry.time, 1);
    EXPECT_EQ(g_reentry.threadTime, 1);
    EXPECT_EQ(g_reentry.message, 1);
    EXPECT_EQ(g_reentry.replaced, &RecordingHandler);
    // The run went on to its own end.
    EXPECT_EQ(Now(), 5 * kMicrosecond);
    int w[3] = {};
    EXPECT_EQ(get_current_time(&w[0], &w[1], &w[2]), 0) << "the library is free again";
}

} // namespace
