// The lock-step test bed between two eTPU targets of the tests' own, whose thread state, MAC state and
// registers each test sets: the compare rules, the recording of the log and its replay.

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/etpu/sim/ETpuModelTarget.h"
#include "engine/etpu/sim/TestBedETpu.h"
#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;

// An engine that runs no code. The tests set its thread and MAC state through the public fields
// and its registers through Regs(), and the test bed reads them through the normal target
// interface.
class Fake_ETpu : public Top_ETpu_Target {
public:
    Fake_ETpu(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_ETpu_Target(manager, slot, 148, subType,
                          std::make_unique<Placeholder_Mem_Map>(manager, slot, 39), nullptr, nullptr) {}
    int32_t Step(int32_t&) override {
        // Moves on by two clock periods, the same distance the test bed covers in a step. The
        // registers stay as the test left them.
        SetTime(Time96::Add(GetTime(), Time96{0, 0, 2 * GetClockPeriod(), 0}));
        return 0;
    }
    void vtt_Reset() override {
        // The base class resets first and the image is copied last, so the image decides what the
        // registers hold after a reset.
        Top_ETpu_Target::vtt_Reset();
        m_regs = resetImage;
    }
    bool vtt_IsMduBusy() override { return busy; }
    bool vtt_IsInThread(bool& first) override {
        // The flag is filled in even when the engine is idle; only the return value says whether a
        // thread runs.
        first = firstStep;
        return inThread;
    }
    int32_t GetNthChan(int32_t) override { return 0; }
    // A source line without a source file for every PC when sourceLine is set; none otherwise.
    int32_t AddressToSource(int32_t, int32_t& sourceSlot, int32_t& line) override {
        sourceSlot = -1;
        line = sourceLine;
        return sourceLine >= 0 ? 0 : 1;
    }
    void vtt_WriteTpr(uint32_t) override {}
    uint32_t vtt_ReadTpr() override { return 0; }

    // The registers after the next reset. Changing it has no effect on the current registers.
    ETpuRegisterImage resetImage;
    bool inThread = false;
    bool firstStep = false;
    bool busy = false;
    int32_t sourceLine = -1;
};

// Holds the manager with its targets and a temporary folder for the log. The three pointers are
// borrowed from the manager, and ref stays null in replay, where the log takes the reference's
// place.
class Test_Bed : public testing::Test {
protected:
    void SetUp() override {
        // The screen is shared by the whole process, so a code left by an earlier test would
        // otherwise be taken for one of this test's.
        TheScreen().m_currentCode = 0;
        fakes::UseScriptDoubles(manager);
        RegisterETpuModelTargets(manager.GetTargetFactory());
        Target_Factory& factory = manager.GetTargetFactory();
        // Done after the registration, so that the fakes take the place of the engines just
        // registered. The test bed itself keeps its real creator.
        for (Target_Class kind : {TARGET_CLASS_ETPU_SIM, TARGET_CLASS_ETPU_MODEL}) {
            factory.SetCreator(kind, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Fake_ETpu>(m, r.slot, r.subType);
            });
        }
        executable = folder.File("program.elf");
        std::ofstream(executable) << "x";
        // The test bed is never given this path. It gets only the executable's name, in Make, and
        // finds the log beside it under the same base name.
        logPath = folder.File("program.LockStepLog");
    }
    void TearDown() override { TheScreen().m_currentCode = 0; }

    // The simulator, the reference (unless replaying) and the test bed.
    void Make(bool replay) {
        // The order fixes the slots: simulator 0, reference 1 and test bed 2, or test bed 1 in
        // replay. The simulator must come before the test bed, which is refused without one.
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::ETPU1_SIM_A, "Sim"), 0);
        if (!replay) {
            ASSERT_EQ(
                manager.add_target(target_kind::ETPU_SIM, target_sub_type::ETPU_ONE_ZEVEVI_MODEL, "Zevevi"),
                1);
        }
        const int32_t slot = manager.add_target(target_kind::ETPU_TB, 0, replay ? "TestBedLog" : "TestBed");
        ASSERT_EQ(slot, replay ? 1 : 2);
        sim = &dynamic_cast<Fake_ETpu&>(*manager.GetTarget(0));
        ref = replay ? nullptr : &dynamic_cast<Fake_ETpu&>(*manager.GetTarget(1));
        bed = &dynamic_cast<TestBedETpu&>(*manager.GetTarget(slot));
        sim->SetFileName(setting_id::CODE_NAME, executable.c_str());
    }
    // Every target reset as the manager does it, from the highest slot down.
    void ResetAll() {
        // The test bed resets while the engines still hold their old registers, so it cannot take
        // over the reference's reset values here. That happens at the first compare.
        bed->vtt_Reset();
        if (ref) {
            ref->vtt_Reset();
        }
        sim->vtt_Reset();
    }
    // One compare at the test bed's time, and its step on; the failures it reported.
    int32_t Tick(std::string* out = nullptr) {
        // The screen's counter runs on across calls, so the difference gives the failures of this
        // step alone. Only the test bed is stepped; the engines' times and registers stay as the
        // test set them.
        const int32_t before = TheScreen().m_behaviorFailures;
        int32_t stop = 0;
        const std::string text = CaptureScreen([&] { bed->Step(stop); });
        if (out) {
            *out = text;
        }
        return TheScreen().m_behaviorFailures - before;
    }
    std::string ReadLog() {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    std::string executable;
    std::string logPath;
    Fake_ETpu* sim = nullptr;
    Fake_ETpu* ref = nullptr;
    TestBedETpu* bed = nullptr;
};

TEST_F(Test_Bed, ComparesOnlyInAThreadAndReportsOncePerTime) {
    Make(false);
    ResetAll();
    // The first compare copies the reference's registers into the simulator. A value set before it
    // would be lost, so the difference is made afterwards.
    Tick();
    sim->Regs().a = 5;
    EXPECT_EQ(Tick(), 0) << "the simulator is idle";
    sim->inThread = true;
    std::string out;
    EXPECT_EQ(Tick(&out), 1);
    EXPECT_NE(out.find("!!!! CONFORMANCE MISMATCH !!!!"), std::string::npos) << out;
    // SIM is the simulator's value and BDM the reference's. A 24-bit register is printed with six
    // digits.
    EXPECT_NE(out.find("REASON:  a Mismatch,\n   SIM=0x000005\n   BDM=0x000000\n"), std::string::npos) << out;
    EXPECT_EQ(TheScreen().m_currentCode, 0xAACAAC7Cu);
    // vtt_Stop at the same time as the last mismatch says nothing more.
    bed->SetTime(Time96::Sub(bed->GetTime(), Time96{0, 0, 2 * bed->GetClockPeriod(), 0}));
    // A step compares first and then moves the time on, so both clocks go back to the moment
    // already reported. Without this, vtt_Stop would compare at a new time and could report again.
    sim->SetTime(bed->GetTime());
    const int32_t before = TheScreen().m_behaviorFailures;
    CaptureScreen([&] { bed->vtt_Stop(); });
    EXPECT_EQ(TheScreen().m_behaviorFailures, before);
}

TEST_F(Test_Bed, SkipsPOnAThreadsFirstStepAndMacRegistersUntilAMacOperation) {
    Make(false);
    ResetAll();
    Tick();
    sim->inThread = true;
    sim->firstStep = true;
    sim->Regs().p = 7;
    sim->Regs().mach = 3;
    EXPECT_EQ(Tick(), 0) << "P on the first step, MACH before any MAC operation";
    sim->firstStep = false;
    std::string out;
    // Only P is reported, although MACH differs too: no MAC operation has run yet, so its
    // registers are still left out.
    EXPECT_EQ(Tick(&out), 1);
    EXPECT_NE(out.find("p Mismatch,\n   SIM=0x00000007\n   BDM=0x00000000\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("mach Mismatch"), std::string::npos) << out;
    sim->Regs().p = 0;
    sim->busy = true;
    // The busy flag is set on both sides, so that the flag itself causes no mismatch while MACH is
    // being skipped.
    ref->Regs().mbsy = 1;
    sim->Regs().mbsy = 1;
    EXPECT_EQ(Tick(), 0) << "MACH while the MAC unit is busy";
    sim->busy = false;
    sim->Regs().mbsy = 0;
    ref->Regs().mbsy = 0;
    // The unit has been busy and is now idle, so MACH counts from here on: 3 against 0 is the one
    // failure.
    EXPECT_EQ(Tick(&out), 1);
    EXPECT_NE(out.find("mach Mismatch,\n   SIM=0x000003\n   BDM=0x000000\n"), std::string::npos) << out;
}

TEST_F(Test_Bed, SimulatorStartsEqualToTheReferenceOnceBothHaveReset) {
    Make(false);
    ref->resetImage.a = 0x123456;
    ref->resetImage.z = 1;
    ref->resetImage.p = 0xCAFE;
    sim->resetImage.a = 0x999999;
    ResetAll();
    // With the simulator in a thread the first compare really takes place. It passes only if the
    // reference's values are copied before they are compared, since the reset images differ.
    sim->inThread = true;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(sim->Regs().a, 0x123456u);
    EXPECT_EQ(sim->Regs().z, 1);
    EXPECT_EQ(sim->Regs().p, 0xCAFEu);
}

TEST_F(Test_Bed, EveryNewLogStartsWithAllTwentyRegisters) {
    Make(false);
    // The second run shows that a reset starts the log afresh. An appended log would have more
    // than 25 lines, and one that remembered the old values would leave registers out.
    for (int32_t run = 0; run < 2; ++run) {
        ResetAll();
        // Set after the reset, which would overwrite it with the reset image.
        ref->Regs().b = 0x42;
        Tick();
        ref->Regs().b = 0x43;
        Tick();
        Tick();
        ref->Regs().z = 1;
        Tick();
        const std::string log = ReadLog();
        std::istringstream lines(log);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) {
            all.push_back(line);
        }
        // One time line and 20 registers make 21. The changes of b and of the Z flag add a time
        // line and a value each, which gives 25. The step between them changes nothing and writes
        // nothing, so the times jump from 1 to 3 us.
        ASSERT_EQ(all.size(), 25u) << "run " << run << ":\n" << log;
        EXPECT_EQ(all[0], "time=0 0 0");
        EXPECT_EQ(all[1], " p=0x00000000");
        EXPECT_EQ(all[5], " b=0x000042");
        EXPECT_EQ(all[8], " returnAddr=0x00000000");
        EXPECT_EQ(all[10], " zFlag=0");
        EXPECT_EQ(all[20], " macl=0x000000");
        EXPECT_EQ(all[21], "time=0 0 1000000000");
        EXPECT_EQ(all[22], " b=0x000043");
        EXPECT_EQ(all[23], "time=0 0 3000000000");
        EXPECT_EQ(all[24], " zFlag=1");
    }
}

TEST_F(Test_Bed, ReplaysALogAndGivesTheLineAndBothTimes) {
    std::ofstream(logPath) << "time=0 0 1000000000\n a=0x000011\n zFlag=1\n returnAddr=0x00000000\n"
                              "time=0 0 3000000000\n a=0x000012\n";
    // The log is complete on disk by now, because the temporary stream closes at the end of its
    // statement.
    Make(true);
    ResetAll();
    // The simulator takes the replay's reset image at the first compare, values no engine holds.
    EXPECT_EQ(Tick(), 0);
    // The image is all ones, cut to the register's width: 24 bits for a and 32 for p.
    EXPECT_EQ(sim->Regs().a, 0xFFFFFFu);
    EXPECT_EQ(sim->Regs().p, 0xFFFFFFFFu);
    sim->inThread = true;
    sim->Regs().a = 0x11;
    sim->Regs().z = 1;
    EXPECT_EQ(Tick(), 0) << "the log's values from 1 us on";
    EXPECT_EQ(Tick(), 0);
    // The test bed has made three steps and stands at 3 us. The simulator gets a different time,
    // so that the message must show the two separately.
    sim->SetTime(Time96{0, 0, 4000000000u, 0});
    std::string out;
    EXPECT_EQ(Tick(&out), 1) << "the log says 0x12 from 3 us on";
    EXPECT_NE(out.find("a Mismatch,\n   SIM=0x000011\n   BDM=0x000012\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nLog File Line: 6"), std::string::npos) << out;
    EXPECT_NE(out.find("\nAt LOG Time: 3.000"), std::string::npos) << out;
    EXPECT_NE(out.find("\nAt SIM Time: 4.000"), std::string::npos) << out;
}

TEST_F(Test_Bed, FutureFirstTimeLeavesTheResetImage) {
    std::ofstream(logPath) << "time=0 1 0\n a=0x000011\n";
    Make(true);
    ResetAll();
    Tick();
    Tick();
    // The two compares are at 0 and 1 us, before the log's first time, so its value must not be
    // applied early.
    EXPECT_EQ(bed->Regs().a, 0xFFFFFFu);
    EXPECT_EQ(bed->Regs().p, 0xFFFFFFFFu);
}

TEST_F(Test_Bed, UnrecognizedLinesAreSkippedAndAMissingLogIsReportedOnce) {
    std::ofstream(logPath) << "time=0 0 0\n a=0x000011\nnonsense\n b=0x000022\n";
    Make(true);
    ResetAll();
    std::string out;
    const int32_t errors = TheScreen().m_errors;
    Tick(&out);
    EXPECT_EQ(TheScreen().m_errors, errors + 1);
    EXPECT_NE(out.find("Unrecognized line found in Lock Step Log file:"), std::string::npos) << out;
    EXPECT_NE(out.find("nonsense"), std::string::npos) << out;
    // Both values are checked because they lie on either side of the bad line: it is reported once
    // and reading goes on in the same time block.
    EXPECT_EQ(bed->Regs().a, 0x11u);
    EXPECT_EQ(bed->Regs().b, 0x22u);

    std::remove(logPath.c_str());
    ResetAll();
    std::string all;
    // Each of the five compares finds no file, but only the first may say so.
    for (int32_t n = 0; n < 5; ++n) {
        Tick(&out);
        all += out;
    }
    size_t count = 0;
    for (size_t at = all.find("Unable to open the Lock-Step log file"); at != std::string::npos;
         at = all.find("Unable to open the Lock-Step log file", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << all;
    // Retried quietly: a log that appears is read at the next compare.
    std::ofstream(logPath) << " a=0x000033\n";
    // A value with no time line before it applies at once.
    Tick();
    EXPECT_EQ(bed->Regs().a, 0x33u);
    ResetAll();
    // Removed after the reset and still reported missing, so the file is opened at the first
    // compare and not during the reset.
    std::remove(logPath.c_str());
    Tick(&out);
    EXPECT_NE(out.find("Unable to open the Lock-Step log file"), std::string::npos)
        << "said again after a reset";
}

TEST_F(Test_Bed, WritesUserNotesOnlyInReportModeOneWhileTheSimulatorIsInAThread) {
    std::ofstream(logPath) << "time=0 0 0\n a=0x000011\ntime=0 0 1000000000\n b=0x000022\n"
                              "time=0 0 2000000000\n c=0x000033\ntime=0 0 3000000000\n d=0x000044\n";
    const std::string runLog = folder.File("run.log");
    ASSERT_EQ(TheScreen().SetLogFile(runLog.c_str()), 0);
    auto notes = [&] {
        std::ifstream in(runLog);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    Make(true);
    // Lets the source lookup succeed for any PC, which by default fails in the fake.
    sim->sourceLine = 7;
    ResetAll();
    Tick(); // time 0, the simulator idle: no note
    sim->inThread = true;
    Tick(); // time 1 us, report mode 0: no note
    // From here both conditions for a note hold, until the simulator goes idle again. Each log
    // block sets a different register, so the text shows which step wrote a note: only c, from 2
    // us.
    TheScreen().SetReportMode(1);
    Tick(); // time 2 us: notes
    sim->inThread = false;
    Tick(); // time 3 us, idle again: no note
    // The screen outlives the test, so its mode is put back and its log is moved away from the
    // temporary folder before the notes are read.
    TheScreen().SetReportMode(0);
    TheScreen().SetLogFile("/dev/null");
    const std::string text = notes();
    EXPECT_EQ(text.find("Expect a = "), std::string::npos) << text;
    EXPECT_EQ(text.find("Expect b = "), std::string::npos) << text;
    EXPECT_NE(text.find("Expect c = 0x33"), std::string::npos) << text;
    EXPECT_EQ(text.find("Expect d = "), std::string::npos) << text;
    size_t count = 0;
    for (size_t at = text.find("cross-check done"); at != std::string::npos;
         at = text.find("cross-check done", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << text;
}

TEST_F(Test_Bed, IsRefusedWithoutASimulator) {
    // The target is of the simulator's kind and differs from the one in Make only by its name. The
    // test bed therefore looks for the name "Sim", and the refusal must leave the manager without
    // a test bed.
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::ETPU1_SIM_A, "Other"), 0);
    int32_t slot = 0;
    const std::string out =
        CaptureScreen([&] { slot = manager.add_target(target_kind::ETPU_TB, 0, "TestBedLog"); });
    EXPECT_EQ(slot, NO_TARGET);
    EXPECT_NE(out.find("Test bed create failure"), std::string::npos) << out;
    EXPECT_FALSE(manager.HasTestBed());
}

} // namespace
