/*
 * Exercises what a simulated target does through its base class: defaults, refused operations,
 * clock, channel groups, file requests, resets, runs and run timers. A fixture gives each of its
 * tests a new manager with one test target at index 0, and scripts and breakpoints are replaced by
 * fakes that record what reaches them. Control mostly enters through the manager: a reset puts the
 * target into the tick cue, StartRun arms the waits, and Run steps the targets in time order until
 * one of them stops the run. The run tests keep that order, with the clock set before the reset.
 * Output to the screen is captured, so a silent refusal can be told from a reported one.
 */
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Target.h"

#include "common/Screen.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using fakes::CaptureScreen;
using test_target::As;
using test_target::Temp_Folder;
using test_target::Test_Target;
using test_target::UseTestTargets;

// Builds a new manager for each test, so clocks, files and timers set in one test do not reach the
// next. The settings object is reached through a global call and is not renewed here.
class TargetBase : public testing::Test {
protected:
    void SetUp() override {
        // Comes before add_target so that the target is created as a Test_Target, which As later
        // relies on.
        UseTestTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    }
    Test_Target& target() { return As(manager, 0); }
    // Sets just the slot id and the first path; a request that needs a second path adds it
    // afterwards.
    FileIoData Request(int32_t id, const std::string& path) {
        FileIoData request;
        request.fileId = id;
        request.path.set(path.c_str());
        return request;
    }
    Top_Obj_Mgr manager;
    Temp_Folder folder;
};

TEST_F(TargetBase, StartsWithTheDefaultsOfItsType) {
    Test_Target& t = target();
    EXPECT_EQ(t.GetPriority(), PRIORITY_TARGET);
    EXPECT_FALSE(t.IsInTickCue()) << "a target enters the cue at its first reset";
    // Periods are in femtoseconds: 59,601,859 fs is about 59.6 ns, or 16.778 MHz.
    EXPECT_EQ(t.GetClockPeriod(), 59601859u);
    EXPECT_STREQ(t.GetFileType(), "Unknown");
    EXPECT_EQ(t.GetFamily(), 3);
    EXPECT_EQ(t.GetScript().GetPartnerId(), 33);
    EXPECT_EQ(fakes::DoubleOf(t.GetScript()).name, "Sim");
    EXPECT_EQ(t.GetTrace().GetPartnerId(), 41);
    EXPECT_NE(t.GetTimersPartner(), nullptr);
    EXPECT_NE(t.GetThreadsPartner(), nullptr);
    EXPECT_EQ(t.GetStackFrame(), nullptr) << "the eTPU has no call-stack view";
    EXPECT_EQ(t.GetByteOrder(), 0);
    EXPECT_EQ(t.GetTranslator().TransUShort(0x1234), 0x3412) << "target data is byte-swapped";
    EXPECT_EQ(t.GetChannelGroup(0), 0xFFFFFFFFu);
    // Entry 0 holds all channels and entry n the single channel n - 1. The list ends at entry 11,
    // so index 99 reads that one and gives bit 10.
    EXPECT_EQ(t.GetChannelGroup(3), 1u << 2);
    EXPECT_EQ(t.GetChannelGroup(99), 1u << 10) << "the index is clamped";
    EXPECT_EQ(t.GetInterruptDestination(), NO_TARGET);
    // The target and the manager must share one memory map object, hence the comparison of
    // addresses.
    EXPECT_EQ(&t.GetMemMap(), manager.GetMemMap(0));
    EXPECT_EQ(t.GetMemMap().GetTargetLink(), &t);
    EXPECT_EQ(t.GetMemMap().GetTargetLink()->GetTargetName(0), std::string("Sim"));
}

TEST_F(TargetBase, TheBaseOperationsAnswerUnsupported) {
    Test_Target& t = target();
    // The calls in this block must refuse through their return value alone. An empty vector path
    // belongs here, while a real path is reported on the screen further down.
    std::string quiet = CaptureScreen([&] {
        EXPECT_EQ(t.vtt_LoadVectorFile(""), 1);
        EXPECT_EQ(t.vtt_GetReturnAddress(), -4);
        EXPECT_EQ(t.vtt_GetFramePointer(), -4);
        EXPECT_EQ(t.vtt_GetFunctionNumber(), -5);
        EXPECT_EQ(t.vtt_GetThreadStatCount(0), -3);
        Top_ETpu_Target* etpu = nullptr;
        EXPECT_EQ(t.vtt_GetETpuTarget(etpu), 1);
        EXPECT_EQ(etpu, nullptr);
        EXPECT_EQ(t.vtt_BindSlave(&t, 3), 1);
        EXPECT_EQ(t.vtt_GetVector(), nullptr);
        EXPECT_EQ(t.vtt_GetDiscreteNodeMgr(), nullptr);
        EXPECT_STREQ(t.vtt_GetEngineName(), "");
        // Both start as true, so the check fails unless the base operation writes them. The count
        // of 7 below serves the same purpose.
        bool call = true;
        bool branch = true;
        t.vtt_ClassifyOpcode(0, call, branch);
        EXPECT_FALSE(call || branch);
        int32_t holds = 7;
        EXPECT_EQ(t.vtt_ReadComplexBkpntData(ConditionData{}, holds), 1);
        EXPECT_EQ(holds, 0);
        EXPECT_EQ(t.vtt_SetHwGoMode(0), 0);
        // Mode 1 is refused, and the refusal must leave the stored mode at 0.
        EXPECT_EQ(t.vtt_SetHwGoMode(1), 1);
        EXPECT_EQ(t.GetHwGoMode(), 0);
    });
    EXPECT_EQ(quiet, "");
    // The call is kept as a function so that it runs inside the capture, with its own check of the
    // return value.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { EXPECT_EQ(t.vtt_LoadVectorFile("/x.vec"), 1); },
         "This target does not support test vector files"},
        {[&] { EXPECT_EQ(t.vtt_ReadBehaviorFile("/x.bv"), 1); },
         "This target does not support master behavior files"},
        {[&] { EXPECT_EQ(t.vtt_SaveBehaviorFile("/x.bv"), 1); },
         "does not support the saving of behavior files"},
        {[&] { EXPECT_EQ(t.vtt_VerifyAllBehavior(), 1); }, "Behavior Verification against a master file"},
        {[&] { EXPECT_EQ(t.vtt_RunEBehaviorFile("/x.ebv"), 1); },
         "does not support Enhanced Behavior Verification"},
        {[&] { EXPECT_FALSE(t.vtt_IsEBehaviorRunning()); },
         "This target does not support behavior verification"},
        {[&] { EXPECT_TRUE(t.vtt_IsTimeZero()); }, "does not support time zero check; contact Orvanta"},
        {[&] { EXPECT_EQ(t.vtt_ReadInternalImage(0, 4, 0, nullptr, nullptr), 1); },
         "set to be an \"internal\""},
    };
    for (const Case& c : cases) {
        std::string out = CaptureScreen(c.call);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(TargetBase, ClockPeriodAndFrequency) {
    Test_Target& t = target();
    std::string out = CaptureScreen([&] {
        // Zero is no usable period, and 4.5e9 is more than the 4,294,967,295 that 32 unsigned bits
        // can hold. Both are refused, and the earlier period stays in force.
        EXPECT_EQ(t.vtt_SetClockPeriod(0), 1);
        EXPECT_EQ(t.vtt_SetClockPeriod(4.5e9), 1);
    });
    EXPECT_NE(out.find("Clock frequency limit exceeded"), std::string::npos);
    EXPECT_EQ(t.GetClockPeriod(), 59601859u);
    out = CaptureScreen([&] { EXPECT_EQ(t.SetClockFrequency(0), 1); });
    EXPECT_EQ(out, "") << "a zero frequency is refused without a warning";
    // The frequency is in MHz: 100 MHz is 10 ns a step, stored as 10,000,000 fs.
    EXPECT_EQ(t.SetClockFrequency(100.0), 0);
    EXPECT_EQ(t.GetClockPeriod(), 10000000u);
    EXPECT_STREQ(t.GetClockFrequencyText(), "100.000 MHz");
    EXPECT_EQ(t.vtt_SetClockPeriod(12345.9), 0);
    EXPECT_EQ(t.GetClockPeriod(), 12345u) << "the period is truncated";
}

TEST_F(TargetBase, ChannelGroupsKeepTheMostRecentFirstWithoutDuplicates) {
    Test_Target& t = target();
    // The new group goes to the front and the rest move back one place, so the single channels now
    // start at entry 2 and the last one, bit 10, falls off the end of the twelve entries.
    t.PushChannelGroup(0x30);
    t.PushChannelGroup(1u << 4); // already the sixth group
    EXPECT_EQ(t.GetChannelGroup(0), 1u << 4);
    EXPECT_EQ(t.GetChannelGroup(1), 0x30u);
    EXPECT_EQ(t.GetChannelGroup(2), 0xFFFFFFFFu);
    // After the second push the order is 0x10, 0x30, all channels, then bits 0 to 3 at entries 3
    // to 6. Bit 4 is gone from its old place, so bit 5 follows at entry 7.
    EXPECT_EQ(t.GetChannelGroup(6), 1u << 3);
    EXPECT_EQ(t.GetChannelGroup(7), 1u << 5) << "the duplicate further back was dropped";
    EXPECT_EQ(t.GetChannelGroup(11), 1u << 9);
    char text[64];
    // Each set bit becomes a pin number: 0x30 has bits 4 and 5 set.
    t.FormatChannelList(0x30, "Pins", text, sizeof text);
    EXPECT_STREQ(text, "Pins:  PIN04, PIN05");
    t.FormatChannelList(0xFFFFFFFF, nullptr, text, sizeof text);
    EXPECT_STREQ(text, " _ALL_CHANNELS_ ");
    t.FormatChannelList(0, "X", text, sizeof text);
    EXPECT_STREQ(text, "X:   _NO_CHANNELS_ ");
    // Two names with their separator take 12 characters. A third would need 19, more than the 15
    // that fit beside the terminator, so it is left out whole.
    char small[16];
    t.FormatChannelList(0x7, nullptr, small, sizeof small);
    EXPECT_STREQ(small, "PIN00, PIN01") << "names are added only while they fit";
}

TEST_F(TargetBase, FileNamesBySlot) {
    Test_Target& t = target();
    File_Name name;
    bool set = false;
    // 643 and 661 name no file slot, so reading and writing them are both refused with 1.
    EXPECT_EQ(t.GetFileName(643, name, set, false), 1);
    EXPECT_EQ(t.GetFileName(661, name, set, false), 1);
    EXPECT_EQ(t.SetFileName(661, "/x"), 1);
    // Reading an empty slot is not free of effects: it clears the stored flag. Storing a path
    // afterwards does not raise the flag again, which is why it stays false until SetAllFileFlags.
    ASSERT_EQ(t.GetFileName(VECTOR_NAME, name, set, false), 0);
    EXPECT_FALSE(set) << "an empty path reports the flag cleared, whatever it was";
    EXPECT_EQ(t.SetFileName(VECTOR_NAME, "/a/b.vec"), 0);
    ASSERT_EQ(t.GetFileName(VECTOR_NAME, name, set, false), 0);
    EXPECT_STREQ(name.path(), "/a/b.vec");
    EXPECT_FALSE(set) << "the slot's flag was cleared when it was read empty";
    t.SetAllFileFlags(true);
    t.GetFileName(VECTOR_NAME, name, set, false);
    EXPECT_TRUE(set);
}

TEST_F(TargetBase, RestoringPerformsNoWritingRequestAndStoresThePaths) {
    Test_Target& t = target();
    for (int32_t id :
         {BUILD_NAME, BEHAVIOR_SAVE_NAME, COVERAGE_NAME, TRACE_NAME, SYM_TABLE_NAME, CODE_REPORT_NAME}) {
        SCOPED_TRACE(id);
        std::string path = folder.File("out" + std::to_string(id));
        // The true argument marks a restore: the path and its flag are stored, but the file the
        // request would normally write must not appear.
        std::string out = CaptureScreen([&] { EXPECT_EQ(t.DoFileIo(Request(id, path), true), 0); });
        EXPECT_EQ(out, "");
        EXPECT_FALSE(std::filesystem::exists(path));
        File_Name stored;
        bool set = false;
        t.GetFileName(id, stored, set, false);
        EXPECT_EQ(stored.path(), path);
        EXPECT_TRUE(set);
    }
    // This slot is refused with a message whether or not it is a restore, and no path may be left
    // behind in it.
    for (bool restore : {true, false}) {
        std::string out =
            CaptureScreen([&] { EXPECT_EQ(t.DoFileIo(Request(MASTER_BEHAVIOR_NAME, "/m.bv"), restore), 1); });
        EXPECT_NE(out.find("Automatic loading of master behavior verification files"), std::string::npos);
        File_Name stored;
        bool set = true;
        t.GetFileName(MASTER_BEHAVIOR_NAME, stored, set, false);
        EXPECT_TRUE(stored.is_empty());
    }
    EXPECT_EQ(t.DoFileIo(Request(DIS_ASM_NAME, "/d.sta"), false), 0);
    EXPECT_EQ(t.DoFileIo(Request(700, "/x"), false), 1);
}

TEST_F(TargetBase, ABuildBatchFromTheProjectRunsWithItsPathQuoted) {
    // A path with blanks, a quote and shell characters must reach the shell as one word.
    std::string dir = folder.File("my builds; $(echo x) 'q'");
    std::filesystem::create_directories(dir);
    std::string batch = dir + "/build it.bat";
    {
        std::ofstream out(batch);
        // The batch finds its own folder from $0, so the marker lands beside it just when the
        // shell received the whole path as one word.
        out << "echo ran > \"$(dirname \"$0\")/marker\"\n";
    }
    // The execute permission is needed because the batch is started by its path.
    std::filesystem::permissions(batch, std::filesystem::perms::owner_all);
    Test_Target& t = target();
    EXPECT_EQ(t.DoFileIo(Request(BUILD_NAME, batch), false), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/marker"));
    EXPECT_FALSE(std::filesystem::exists(folder.File("x")));
    EXPECT_EQ(t.DoFileIo(Request(BUILD_NAME, folder.File("missing.bat")), false), 1);
}

TEST_F(TargetBase, APrimaryScriptIsLoadedWithItsReportFile) {
    std::string script = folder.File("main.cmd");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the load request.
    std::ofstream(script) << "// nothing\n";
    FileIoData request = Request(SCRIPT_NAME, script);
    // For a script, the second path carries the report file, and the load must hand both paths to
    // the script partner.
    request.secondPath.set(folder.File("main.report").c_str());
    EXPECT_EQ(target().DoFileIo(request, false), 0);
    EXPECT_EQ(fakes::DoubleOf(target().GetScript()).path, script);
    EXPECT_EQ(fakes::DoubleOf(target().GetScript()).reportFile, folder.File("main.report"));
    std::string out =
        CaptureScreen([&] { EXPECT_EQ(target().DoFileIo(Request(CODE_NAME, "/no.elf"), false), 1); });
    EXPECT_NE(out.find("Unable to load the following file\n"), std::string::npos);
}

TEST(TargetBaseDeathTest, AFailedScriptLoadUnderAutoRunWithALogEndsTheProcessWithMinusOne) {
    Temp_Folder folder;
    // Everything is set up inside the child, so auto-run and the log file do not carry over to
    // other tests. An exit code of -1 is seen as 255 because the system keeps its low eight bits.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Top_Obj_Mgr manager;
            UseTestTargets(manager);
            manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim");
            TheSettings().SetAutoRun(1);
            TheScreen().SetLogFile(folder.File("run.log").c_str());
            FileIoData request;
            request.fileId = SCRIPT_NAME;
            request.path.set("/no/such/script.cmd");
            manager.GetTarget(0)->DoFileIo(request, false);
        },
        testing::ExitedWithCode(255), "Unable to load script file with auto-run set and logging to file");
}

TEST_F(TargetBase, ResetRearmsTimersAndPutsTheTargetIntoTheCue) {
    Test_Target& t = target();
    Run_Timer timer;
    // Timer n is put into state n, so the state doubles as the index. The expected list below
    // depends on these five states having the values 0 to 4 in this order.
    for (int32_t state : {TIMER_OFF, TIMER_ARMED, TIMER_STARTED, TIMER_COMPLETE, TIMER_STOPPED}) {
        timer.index = state;
        timer.state = state;
        ASSERT_EQ(t.vtt_SetTimer(timer), 0);
    }
    // Turned off first so that the check after the reset shows that a reset turns it back on.
    TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 0);
    // A pending time left from before must be dropped by the reset, as the target's time is
    // expected to be zero afterwards.
    t.SetPendingTime(Time96{0, 0, 99, 0});
    manager.ResetAll();
    EXPECT_EQ(TheSettings().is(ALERT_ON_CODE_LOAD_FAILURE), 1);
    const int32_t after[] = {TIMER_OFF, TIMER_ARMED, TIMER_ARMED, TIMER_ARMED, TIMER_ARMED};
    for (int32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(t.PeekTimer(n).state, after[n]) << n;
    }
    EXPECT_TRUE(t.IsInTickCue());
    EXPECT_EQ(t.GetTime(), Time96{});
    // A reset restarts the main script into the cue, reading its file again when the settings say so.
    EXPECT_EQ(fakes::DoubleOf(t.GetScript()).restarts, (std::vector<std::pair<bool, bool>>{{true, false}}));
    int32_t count = -1;
    EXPECT_EQ(t.GetStepCount(count), 0);
    EXPECT_EQ(count, 0);
    manager.ResetAll();
    EXPECT_TRUE(t.IsInTickCue()) << "a second reset does not add it twice";

    // A target without timers answers both calls with 1. That is an ordinary refusal, unlike an
    // index out of range, which ends the process.
    t.timers = false;
    EXPECT_EQ(t.vtt_SetTimer(timer), 1);
    EXPECT_EQ(t.vtt_GetTimer(timer), 1);
}

TEST(TargetBaseDeathTest, ATimerOutsideItsRangeIsFatal) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Top_Obj_Mgr manager;
            UseTestTargets(manager);
            manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim");
            Run_Timer timer;
            timer.index = 36;
            manager.GetTarget(0)->vtt_SetTimer(timer);
        },
        testing::ExitedWithCode(1), "Invalid timer encountered, vtt_SetTimer\\(\\)");
}

// Adds the removal of opcodes to the log of the fake, so that its place among the other breakpoint
// calls can be checked in one list.
class Recording_Bkpnts : public fakes::Fake_Bkpnts {
public:
    using Fake_Bkpnts::Fake_Bkpnts;
    void RemoveBkpntOpcodes(int32_t target) override {
        log.push_back("remove opcodes " + std::to_string(target));
    }
};

TEST_F(TargetBase, RunCommandsStepTheTargetsThroughTheRunLoop) {
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Other"), 1);
    fakes::Log log;
    Recording_Bkpnts bkpnts(log);
    manager.SetBkpntLink(&bkpnts);
    Test_Target& t = target();
    Test_Target& other = As(manager, 1);
    t.SetClockFrequency(100.0); // 10 ns a step
    other.SetClockFrequency(50.0);
    manager.ResetAll();
    // Makes the target itself stop the run after thirty steps. At 10 ns each that is 300 ns, in
    // which the other target fits fifteen steps of 20 ns.
    t.stopAfter = 30;
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    // Starting a go arms the wait on both targets, although just one of them will cause the stop.
    EXPECT_EQ(t.GetActiveWaitKind(), RUN_GO);
    EXPECT_EQ(other.GetActiveWaitKind(), RUN_GO);
    bool pending = false;
    int32_t stopped = NO_TARGET;
    manager.Run(pending, stopped);
    EXPECT_EQ(manager.GetStopReason(), STOP_USER);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(t.steps, 30);
    EXPECT_EQ(other.steps, 15) << "at half the clock the other target steps half as often";
    int32_t count = 0;
    t.GetStepCount(count);
    EXPECT_EQ(count, 30);
    // Target 1 is handled before target 0, both when the opcodes go in and when they come out.
    EXPECT_EQ(log, (fakes::Log{"remove on reset", "rebuild", "insert 1", "insert 0", "remove opcodes 1",
                               "remove temp 1", "remove opcodes 0", "remove temp 0"}))
        << "a run puts every target's breakpoint opcodes in, and a stop takes them out";
    // The fake is a local object and goes away before the manager of the fixture, so the link to
    // it must be cut here.
    manager.SetBkpntLink(nullptr);

    // One assembly step ends after a single step of the target asked.
    t.stopAfter = 0;
    // The step counter carries on from the run before, so the single step is measured as a
    // difference.
    int64_t before = t.steps;
    ASSERT_EQ(manager.StartRun(RUN_STEP_ASM, 0, 1, 0), 0);
    manager.Run(pending, stopped);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    EXPECT_EQ(t.steps, before + 1);
}

TEST_F(TargetBase, RunTimersMeasureBetweenTheirAddressesOutsideAGo) {
    Test_Target& t = target();
    t.SetClockFrequency(100.0);
    // One address for each step. Timer 4 starts at step 2 (0x20) and stops at step 5 (0x10), which
    // is 3 ticks; the 0x10 at step 1 does not count because the timer has not started yet.
    t.program = {0x10, 0x20, 0x30, 0x40, 0x10, 0x50};
    manager.ResetAll();
    Run_Timer timer;
    timer.index = 4;
    timer.state = TIMER_ARMED;
    timer.startAddress = 0x20;
    timer.stopAddress = 0x10;
    ASSERT_EQ(t.vtt_SetTimer(timer), 0);
    Run_Timer same;
    same.index = 5;
    same.state = TIMER_ARMED;
    // With equal addresses, step 1 starts the timer and must not stop it as well. Step 5 is the
    // second pass, 4 ticks later.
    same.startAddress = 0x10;
    same.stopAddress = 0x10;
    ASSERT_EQ(t.vtt_SetTimer(same), 0);
    ASSERT_EQ(manager.StartRun(RUN_STEP_ASM, 0, 6, 0), 0);
    bool pending = false;
    int32_t stopped = NO_TARGET;
    manager.Run(pending, stopped);
    ASSERT_EQ(t.steps, 6);
    // The index is the input that selects the timer; the state and the ticks are read back into
    // the same object.
    Run_Timer got;
    got.index = 4;
    ASSERT_EQ(t.vtt_GetTimer(got), 0);
    EXPECT_EQ(got.state, TIMER_COMPLETE);
    EXPECT_EQ(got.lastTicks, 3) << "from the step at 0x20 to the step at 0x10";
    got.index = 5;
    t.vtt_GetTimer(got);
    EXPECT_EQ(got.state, TIMER_COMPLETE) << "start and stop at one address complete on the second pass";
    EXPECT_EQ(got.lastTicks, 4);

    // Under a go the timers neither start nor stop.
    Run_Timer armed;
    armed.index = 6;
    armed.state = TIMER_ARMED;
    armed.startAddress = 0x20;
    armed.stopAddress = 0x30;
    t.vtt_SetTimer(armed);
    // The limit is compared with the running total of steps, so six more steps are asked for by
    // adding to it.
    t.stopAfter = t.steps + 6;
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    manager.Run(pending, stopped);
    got.index = 6;
    t.vtt_GetTimer(got);
    EXPECT_EQ(got.state, TIMER_ARMED);
}

TEST_F(TargetBase, APendingTimeInThePastLeavesTheTimeAlone) {
    Test_Target& t = target();
    t.SetClockFrequency(100.0);
    manager.ResetAll();
    // 1,000,000,000 fs is 1 us, far ahead of the one step of 10 ns, so the tick jumps to that time
    // exactly.
    t.SetPendingTime(Time96{0, 0, 1000000000, 0});
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t.vtp_Tick(stop, keep, cost);
    // A target asks to stay in the cue, where a plain partner's tick clears this value.
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(cost, 50);
    EXPECT_EQ(t.GetTime(), (Time96{0, 0, 1000000000, 0}));
    // 5 fs is already past, so it must not turn the clock back. The tick adds its normal period:
    // 1,000,000,000 + 10,000,000.
    t.SetPendingTime(Time96{0, 0, 5, 0});
    t.vtp_Tick(stop, keep, cost);
    EXPECT_EQ(t.GetTime(), (Time96{0, 0, 1010000000, 0}));
}

TEST_F(TargetBase, CompilerTargetAndLoadWarning) {
    Test_Target& t = target();
    EXPECT_EQ(t.SetCompilerTarget(2), 0);
    EXPECT_STREQ(t.GetCompilerTargetText(), "eTPU-2");
    // A refused value does not keep the earlier choice: the stored target falls back to 0 and the
    // text to question marks.
    EXPECT_EQ(t.SetCompilerTarget(3), 1);
    EXPECT_STREQ(t.GetCompilerTargetText(), "???");
    EXPECT_EQ(t.GetCompilerTarget(), 0);
    t.SetLoadWarning("careful");
    EXPECT_STREQ(t.GetLoadWarning(), "careful");
    t.ClearLoadWarning();
    EXPECT_EQ(t.GetLoadWarning(), nullptr);
    // Longer than the target keeps: of the 400 characters, 258 remain.
    std::string longType(400, 'x');
    t.SetFileType(longType.c_str());
    EXPECT_EQ(std::string(t.GetFileType()).size(), 258u);
}

TEST_F(TargetBase, BackdoorScriptingNeedsItsRuntime) {
    Test_Target& t = target();
    EXPECT_FALSE(t.IsBackdoorScripting());
    EXPECT_EQ(t.EnableBackdoorScripting(0x100, 0), 0);
    EXPECT_TRUE(t.IsBackdoorScripting());
    // Backdoor scripting was enabled on target 0, while the header is asked of target 1, where it
    // was not, and that must end the process. The second target is added in the child, so it does
    // not exist here afterwards.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            As(manager, 0);
            manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5233_0_1, "Plain");
            manager.GetTarget(1)->DoOneBackdoorScriptHeader(0);
        },
        testing::ExitedWithCode(1), "TopTarget::DoOneBackdoorScriptHeader\\(\\)");
}

} // namespace
