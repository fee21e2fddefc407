// The CPU32 test bed as the windowed program wires it: a build script of a simulator "Sim32", a board
// "MyBdm32" behind the stand-in cable driver and the bed, running a cross-compiled program in lock step.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Bdm32_Target.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/cpu32_tpu/Test_Bed32.h"
#include "engine/cpu32_tpu/tests/Bdm_Test_Driver.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/wiring/Engine_Wiring.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using bdm_test::Dx;
using fakes::CaptureScreen;

constexpr int32_t kPort = 0;
constexpr uint32_t kBgndWord = 0x4AFA;

std::string Program() {
    return std::string(VREX_CPU32_LOCKSTEP_ELF);
}

class Cpu32TestBed : public testing::Test {
protected:
    void SetUp() override {
        bdm_test::ConfigureDriver(true);
        bdm_test::RestoreAll();
        Test_Bed32::ForgetFirstLoad();
        WireEngine(manager, Script_Program::VREX);
        char pattern[] = "/tmp/vrex_bed32_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        manager.RemoveAllTargets();
        bdm_test::RestoreAll();
        std::filesystem::remove_all(folder);
    }
    // The build script's targets; the lines after the simulator's may replace the board or the bed.
    int32_t Build(const std::string& board = "instantiate_target_ex1(BDM32, MC68332, \"MyBdm32\");\n",
                  const std::string& bed = "instantiate_target_ex1(TB32, MC68332, \"Bed\");\n") {
        const std::string path = folder + "/Bed32.VrexBuild";
        std::ofstream(path)
            << "instantiate_target_ex1(SIM32, MC68332, \"Sim32\");\n"
               "add_mem_block(\"Sim32\", 0x00000000, 0x0007FFFF, \"Ram\", ALL_SPACES);\n"
               "add_non_mem_block(\"Sim32\", 0x00080000, 0xFFFFFFFF, \"Above\", ALL_SPACES);\n"
            << board << bed;
        int32_t result = 1;
        shown = CaptureScreen([&] { result = manager.RunBuildScriptFile(path.c_str()); });
        return result;
    }
    void Bind() {
        sim = dynamic_cast<Sim_Cpu32*>(manager.GetTarget(0));
        board = dynamic_cast<Bdm32_Target*>(manager.GetTarget(1));
        bed = dynamic_cast<Test_Bed32*>(manager.GetTarget(2));
        ASSERT_NE(sim, nullptr);
        ASSERT_NE(board, nullptr);
        ASSERT_NE(bed, nullptr) << shown;
        // Lock step needs the board stepped one instruction a tick, not running free.
        board->vtt_SetHwGoMode(0);
    }
    void LoadAndReset() {
        // The first load of a program start is the project's own: the bed passes on the second.
        ASSERT_EQ(bed->vtt_LoadCode(Program().c_str()), 0);
        ASSERT_EQ(bed->vtt_LoadCode(Program().c_str()), 0);
        ResetAlike();
    }
    // The board keeps its registers over a reset; written through the bed, both sides start alike.
    void ResetAlike() {
        manager.ResetAll();
        for (int32_t n = 0; n < 8; ++n) {
            Write(*bed, cpu32_reg::REG_D0 + n, 0);
        }
        for (int32_t n = 0; n < 7; ++n) {
            Write(*bed, cpu32_reg::REG_A0 + n, 0);
        }
    }
    // Runs until something stops the run; the stop reason.
    int32_t RunToStop() {
        EXPECT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        for (int32_t burst = 0; burst < 100000 && manager.GetStopReason() == STOP_RUNNING; ++burst) {
            bool pending = false;
            int32_t stopped = NO_TARGET;
            shown += CaptureScreen([&] { manager.Run(pending, stopped); });
        }
        return manager.GetStopReason();
    }
    static uint32_t Read(Top_Target& target, int32_t id) {
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        target.vtt_SettingxAccess(request);
        return request.value32;
    }
    static void Write(Top_Target& target, int32_t id, uint32_t value) {
        Setting_Access_Data request(id, 1);
        request.valueKind = uad_kind::V32;
        request.value32 = value;
        target.vtt_SettingxAccess(request);
    }
    std::string Deltas() {
        char text[8192];
        EXPECT_EQ(bed->GetDeltas().vtp_RenderText(text, sizeof text), 0);
        return text;
    }

    Top_Obj_Mgr manager;
    std::string folder;
    std::string shown;
    Sim_Cpu32* sim = nullptr;
    Bdm32_Target* board = nullptr;
    Test_Bed32* bed = nullptr;
};

TEST_F(Cpu32TestBed, AProgramRunsToItsEndInLockStepWithNoDifference) {
    ASSERT_EQ(Build(), 0) << shown;
    Bind();
    EXPECT_EQ(bed->GetSubType(), target_sub_type::MC68332);
    // Neither side saw the first load.
    ASSERT_EQ(bed->vtt_LoadCode(Program().c_str()), 0);
    EXPECT_EQ(Dx(kPort, dx_test::READ_MEMORY, 5), 0);
    File_Name loaded;
    sim->GetExecutableFileName(loaded);
    EXPECT_FALSE(loaded.is_set());
    ASSERT_EQ(bed->vtt_LoadCode(Program().c_str()), 0);
    sim->GetExecutableFileName(loaded);
    EXPECT_TRUE(loaded.is_set());
    EXPECT_EQ(Dx(kPort, dx_test::READ_MEMORY, 5), 1) << "the reset vector reached the board";
    ResetAlike();

    const int32_t failuresBefore = TheScreen().m_behaviorFailures;
    const int64_t stepsBefore = Dx(kPort, dx_test::STEPS);
    RunToStop();
    EXPECT_EQ(TheScreen().m_behaviorFailures, failuresBefore) << shown;
    EXPECT_EQ(shown.find("BDM doesnt equal SIM"), std::string::npos) << shown;
    EXPECT_GT(Dx(kPort, dx_test::STEPS) - stepsBefore, 1000) << "the program ran on the board";
    // Both stand on the BGND word with the same registers.
    const uint32_t pc = static_cast<uint32_t>(sim->vtt_GetPC());
    uint8_t word[2] = {};
    uint8_t faults[2] = {};
    ASSERT_EQ(sim->GetMemMap().vmm_ReadImage(pc, 2, 5, word, faults), 0);
    EXPECT_EQ(static_cast<uint32_t>(word[0] << 8 | word[1]), kBgndWord);
    EXPECT_EQ(static_cast<uint32_t>(board->vtt_GetPC()), pc);
    EXPECT_TRUE(Top_Cpu32::CompareRegisters(*sim, *board));
    EXPECT_EQ(bed->GetPriority(), PRIORITY_TEST_BED);
    EXPECT_TRUE(board->GetTime() == sim->GetTime());

    // With equal registers only what is not a letter or digit is left of the board's window. The
    // function codes are not compared, and the cable's memory accesses leave them at 5 on the board.
    for (int32_t id : {cpu32_reg::REG_SFC, cpu32_reg::REG_DFC}) {
        Write(*sim, id, Read(*board, id));
    }
    const std::string deltas = Deltas();
    ASSERT_FALSE(deltas.empty());
    EXPECT_NE(deltas.find('='), std::string::npos) << deltas;
    for (char c : deltas) {
        EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(c))) << deltas;
    }
    char config[512];
    EXPECT_EQ(bed->GetConfig().vtp_RenderText(config, sizeof config), 0);
    EXPECT_NE(std::string(config).find("Sim File: "), std::string::npos);
    EXPECT_NE(std::string(config).find("cpu32_lockstep.elf\r\nBDM File: "), std::string::npos) << config;
}

TEST_F(Cpu32TestBed, ARegisterTheBoardChangesStopsTheRunAtThatStep) {
    ASSERT_EQ(Build(), 0) << shown;
    Bind();
    LoadAndReset();
    constexpr int64_t kStep = 137;
    const int64_t stepsBefore = Dx(kPort, dx_test::STEPS);
    Dx(kPort, dx_test::CHANGE_AFTER, kStep, (int64_t{cpu32_reg::REG_D0 + 3} << 32) | 0x0BADF00D);
    const int32_t failuresBefore = TheScreen().m_behaviorFailures;
    EXPECT_EQ(RunToStop(), STOP_STOPPED);
    EXPECT_EQ(TheScreen().m_behaviorFailures, failuresBefore + 1) << shown;
    EXPECT_NE(shown.find("BDM doesnt equal SIM"), std::string::npos) << shown;
    EXPECT_EQ(Dx(kPort, dx_test::STEPS) - stepsBefore, kStep);
    EXPECT_EQ(board->GetDataRegister(3), 0x0BADF00Du);
    EXPECT_NE(sim->GetDataRegister(3), 0x0BADF00Du);
    // The bed stopped in its own tick: all three are due at the simulator's next event.
    EXPECT_TRUE(board->GetTime() == sim->GetTime());
    EXPECT_TRUE(bed->GetTime() == sim->GetTime());

    // Only D3's differing digits are left of the board's window.
    const std::string deltas = Deltas();
    size_t digits = 0;
    for (char c : deltas) {
        digits += std::isalnum(static_cast<unsigned char>(c)) ? 1 : 0;
    }
    EXPECT_GE(digits, 1u) << deltas;
    EXPECT_LE(digits, 8u) << deltas;
    EXPECT_NE(deltas.find("BADF"), std::string::npos) << deltas;

    // The run can go on; the same difference stops it again at the next step.
    EXPECT_EQ(RunToStop(), STOP_STOPPED);
    EXPECT_EQ(TheScreen().m_behaviorFailures, failuresBefore + 2);
}

TEST_F(Cpu32TestBed, RegisterWritesReachTheBoardFirstAndReadsEndWithTheSimulator) {
    ASSERT_EQ(Build(), 0) << shown;
    Bind();
    LoadAndReset();
    Write(*bed, cpu32_reg::REG_D0 + 5, 0x12345678);
    EXPECT_EQ(board->GetDataRegister(5), 0x12345678u);
    EXPECT_EQ(sim->GetDataRegister(5), 0x12345678u);
    Write(*sim, cpu32_reg::REG_D0 + 5, 0x55);
    EXPECT_EQ(Read(*bed, cpu32_reg::REG_D0 + 5), 0x55u) << "the simulator is asked last";
}

TEST_F(Cpu32TestBed, IsRefusedUnlessItComparesASimulatorWithABoard) {
    // The second target is a simulator too: the bed would compare two simulators.
    EXPECT_NE(Build("instantiate_target_ex1(SIM32, MC68332, \"MyBdm32\");\n"), 0) << shown;
    EXPECT_EQ(dynamic_cast<Test_Bed32*>(manager.GetTarget(2)), nullptr);
    EXPECT_NE(shown.find("Test bed create failure"), std::string::npos) << shown;
    EXPECT_FALSE(manager.HasTestBed());
}

} // namespace
