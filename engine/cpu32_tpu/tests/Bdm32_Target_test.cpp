/*
 * Runs a Bdm32_Target against a simulated board: tests set up memory, cables and faults through
 * the Dx driver calls, act through the target, then compare what the target reports with what the
 * board holds. The target buffers registers, so much of the checking is about when that buffer is
 * stale (board newer) or dirty (buffer newer) and when the two are brought together. Driver state
 * is shared by the tests and outlives a target, so it is restored around them. Later tests cover
 * port choice, rendered windows and a script command.
 */
#include "engine/cpu32_tpu/Bdm32_Target.h"

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/tests/Bdm_Test_Driver.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Hardware_Partner.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bdm_test::Dx;
using fakes::CaptureScreen;

// The port a target made by the fixture ends up on. The helpers below talk to this port directly,
// so they see the same board as the target does.
constexpr int32_t kPort = 0;

// Order matters in SetUp: the driver is configured and restored first, then the reset vectors go
// into board memory, and the factories are filled last, so that a target made by a test finds an
// answering board with valid vectors. TearDown undoes cable, PLD and fault changes, which would
// otherwise reach the next test.
class Bdm32_Board : public testing::Test {
protected:
    void SetUp() override {
        bdm_test::ConfigureDriver(true);
        bdm_test::RestoreAll();
        // Reset vectors: stack 0x8000, code 0x1000.
        Poke(0, {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x10, 0x00});
        fakes::UseScriptDoubles(manager);
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        RegisterBdm32Target(manager.GetTargetFactory());
    }
    void TearDown() override { bdm_test::RestoreAll(); }
    // Creation is left to the tests rather than to SetUp, because some need to change the driver
    // before a target exists. The target goes into slot 0, and the manager keeps it; the reference
    // is good as long as that slot is not cleared.
    Bdm32_Target& Make() {
        EXPECT_EQ(manager.add_target(target_kind::BDM32, 0, "MyBdm32"), 0);
        return dynamic_cast<Bdm32_Target&>(*manager.GetTarget(0));
    }
    // Writes straight into board memory, byte by byte, without passing through the target. The
    // target is not told of the change, so a test that reads such bytes through a cache in use has
    // to flush it first.
    static void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t k = 0; k < bytes.size(); ++k) {
            Dx(kPort, dx_test::WRITE_MEMORY, address + k, bytes[k]);
        }
    }
    // Reads the register on the board itself, not the target's buffered copy. Comparing this with
    // the target's own getters is how the tests see whether a write-back has happened.
    static uint32_t Reg(int32_t id) { return static_cast<uint32_t>(Dx(kPort, dx_test::READ_REGISTER, id)); }
    // Goes the way a window edit does: a settings request whose second argument is 1 for a write,
    // where reads pass 0. The value kind has to be set so that the 32-bit member is the one used.
    // For a CPU register this changes the buffer and leaves it dirty; the board follows at the
    // next step or refresh.
    static void Set(Bdm32_Target& t, int32_t id, uint32_t value) {
        Setting_Access_Data request(id, 1);
        request.valueKind = uad_kind::V32;
        request.value32 = value;
        t.vtt_SettingxAccess(request);
    }

    // Destroyed after TearDown, so targets still in its slots outlive the driver's restoring.
    Top_Obj_Mgr manager;
};

// With the cables of all ports taken away the factory must refuse and report it. The refused
// attempt may not use up anything: once the driver is restored, Make() still gets slot 0 and port
// 0.
TEST_F(Bdm32_Board, IsMadeOnlyWithAnAnsweringBoard) {
    for (int32_t port = 0; port < bdm_port::COUNT; ++port) {
        Dx(port, dx_test::CABLE, 0, 0);
    }
    int32_t slot = 0;
    const std::string shown =
        CaptureScreen([&] { slot = manager.add_target(target_kind::BDM32, 0, "MyBdm32"); });
    EXPECT_EQ(slot, NO_TARGET);
    EXPECT_NE(shown.find("Unable to establish a BDM connection to the hardware."), std::string::npos)
        << shown;
    bdm_test::RestoreAll();
    Bdm32_Target& t = Make();
    EXPECT_TRUE(t.HasHardware());
    EXPECT_EQ(t.GetPriority(), Bdm32_Target::TICK_PRIORITY);
    // The owner is the slot number of the target, here 0, which is why a free port needs a
    // separate value.
    EXPECT_EQ(bdm_port_row(kPort).owner, 0);
    EXPECT_EQ(Dx(kPort, dx_test::BACKGROUND), 1);
    // Clearing the slots has to give the port back, or no later target could claim it. The
    // reference t is not used after this.
    manager.ClearTargetSlots();
    EXPECT_EQ(bdm_port_row(kPort).owner, bdm_port::FREE);
}

// Step() returns 0 for an instruction that ran and 2 for a background instruction it declined to
// run. In the second case the PC stays on the instruction and no time is charged.
TEST_F(Bdm32_Board, StepsCostTwoClocksAndABackgroundInstructionStopsUntouched) {
    Bdm32_Target& t = Make();
    // MOVEQ #7,D2 then BGND.
    Poke(0x1000, {0x74, 0x07, 0x4A, 0xFA});
    Set(t, cpu32_reg::REG_PC, 0x1000);
    const Time96 start = t.GetTime();
    int32_t stop = 0;
    EXPECT_EQ(t.Step(stop), 0);
    // AddProduct adds into its first argument, so this is start + 2 * period, the charge for one
    // step whatever the instruction.
    Time96 expected = start;
    Time96::AddProduct(expected, 2, t.GetClockPeriod());
    EXPECT_TRUE(t.GetTime() == expected);
    EXPECT_EQ(t.vtt_GetPC(), 0x1002);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 2), 7u);
    // The driver's own step count is noted here; finding it unchanged afterwards shows that no
    // step command went out at all, not merely that the PC was put back.
    const int64_t steps = Dx(kPort, dx_test::STEPS);
    EXPECT_EQ(t.Step(stop), 2);
    EXPECT_EQ(Dx(kPort, dx_test::STEPS), steps);
    EXPECT_EQ(Reg(cpu32_reg::REG_PC), 0x1002u);
    EXPECT_TRUE(t.GetTime() == expected);
}

// D0 is 41 in the buffer alone until the step. The board's ADDQ can arrive at 42 only if the
// buffer was written out first. The step then makes the buffer stale, and a refresh reads it in
// again.
TEST_F(Bdm32_Board, RegisterWritesAreWrittenBackBeforeTheNextStep) {
    Bdm32_Target& t = Make();
    Poke(0x1000, {0x52, 0x80}); // ADDQ.L #1,D0
    Set(t, cpu32_reg::REG_PC, 0x1000);
    Set(t, cpu32_reg::REG_D0, 41);
    EXPECT_TRUE(t.IsDirty());
    int32_t stop = 0;
    EXPECT_EQ(t.Step(stop), 0);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0), 42u);
    // The check of D0 above read the board directly, so it did not refresh the buffer; stale is
    // still the right state here.
    EXPECT_TRUE(t.IsStale());
    EXPECT_EQ(t.vtt_RefreshRegisters(), 0);
    EXPECT_FALSE(t.IsStale());
    EXPECT_EQ(t.GetDataRegister(0), 42u);
}

// A transfer that fails halfway must not clear the flag that asked for it. Otherwise old values
// would pass for current ones after a failed read, or an edit would be lost after a failed write.
// Both directions are tried, each followed by a refresh that succeeds and finishes the work.
TEST_F(Bdm32_Board, ABrokenRegisterTransferKeepsTheFlags) {
    Bdm32_Target& t = Make();
    Set(t, cpu32_reg::REG_D0 + 3, 5);
    // Sends D3 = 5 to the board now, so that the value expected after the recovery is really
    // there.
    t.vtt_RefreshRegisters();
    int32_t stop = 0;
    Poke(0x1000, {0x4E, 0x71}); // NOP
    Set(t, cpu32_reg::REG_PC, 0x1000);
    t.Step(stop);
    // Without a stale buffer the refresh would have no registers to read, and the injected fault
    // would never be met.
    ASSERT_TRUE(t.IsStale());
    // Every attempt at D3 fails: the read is refused, the buffered registers stay stale.
    Dx(kPort, dx_test::FAIL_AFTER_WORD, 5, bdm_frame::READ_D + 3);
    int32_t result = 0;
    CaptureScreen([&] { result = t.vtt_RefreshRegisters(); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(t.IsStale());
    // The injected failures were used up by the refresh before, so the same call now goes through
    // without any reset in between.
    EXPECT_EQ(t.vtt_RefreshRegisters(), 0);
    EXPECT_EQ(t.GetDataRegister(3), 5u);
    // A failed write-back stays dirty.
    Set(t, cpu32_reg::REG_D0 + 4, 9);
    // The same fault on the write frame of D4: the refresh gives up while sending the edit, so 9
    // has to stay in the buffer for the next attempt.
    Dx(kPort, dx_test::FAIL_AFTER_WORD, 5, bdm_frame::WRITE_D + 4);
    CaptureScreen([&] { result = t.vtt_RefreshRegisters(); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(t.IsDirty());
    EXPECT_EQ(t.vtt_RefreshRegisters(), 0);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 4), 9u);
}

// After a background instruction the board's PC stands behind the two-byte opcode: BGND at 0x1002
// leaves 0x1004. The poll that notices the stop takes the PC back to 0x1002 in the buffer and
// marks it dirty; the board gets the corrected value at the next refresh.
TEST_F(Bdm32_Board, GoAndPollingWriteTheCorrectedPcBack) {
    Bdm32_Target& t = Make();
    // MOVEQ #1,D1; BGND at 0x1002.
    Poke(0x1000, {0x72, 0x01, 0x4A, 0xFA});
    Set(t, cpu32_reg::REG_PC, 0x1000);
    t.vtt_Go();
    // With false the target answers from its own state; with true it polls the board. So this
    // still says running, although the two instructions are soon done.
    EXPECT_TRUE(t.vtt_IsFreeRunning(false));
    // While the board runs there is no PC to report, and -1 stands for that.
    EXPECT_EQ(t.vtt_GetPC(), -1);
    // Memory is not reachable while the board runs: the request is refused as a fault.
    Mem_Access_Data request;
    request.Set(0x1000, 5, MEM_READ_16);
    const std::string shown = CaptureScreen([&] { t.GetMemMap().vmm_MemAccess(request); });
    EXPECT_TRUE(request.Faulted());
    EXPECT_NE(shown.find("Memory access attempt while target is free-running"), std::string::npos);
    bool running = true;
    // The limit of 20 polls lets the test fail instead of hanging if the stop is never noticed.
    for (int32_t n = 0; n < 20 && running; ++n) {
        running = t.vtt_IsFreeRunning(true);
    }
    EXPECT_FALSE(running);
    EXPECT_EQ(t.vtt_GetPC(), 0x1002);
    EXPECT_TRUE(t.IsDirty());
    // The board still holds the uncorrected PC here, which is why the buffer has to be dirty.
    EXPECT_EQ(Reg(cpu32_reg::REG_PC), 0x1004u);
    EXPECT_EQ(t.vtt_RefreshRegisters(), 0);
    EXPECT_EQ(Reg(cpu32_reg::REG_PC), 0x1002u);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 1), 1u);
    // A loop runs until stopped.
    Poke(0x1100, {0x60, 0xFE});
    Set(t, cpu32_reg::REG_PC, 0x1100);
    // 0x60FE is a branch to itself, so nothing but vtt_Stop() can end this run, and the poll
    // before it must find the board running.
    t.vtt_Go();
    EXPECT_TRUE(t.vtt_IsFreeRunning(true));
    t.vtt_Stop();
    EXPECT_FALSE(t.vtt_IsFreeRunning(true));
    EXPECT_EQ(Dx(kPort, dx_test::BACKGROUND), 1);
}

// The same correction as with direct polling, but driven by the scheduler's tick: one tick sends
// the go, later ones poll and handle the break. The raw PC would be 0x1006, while the break is
// looked up and shown at 0x1004.
TEST_F(Bdm32_Board, TheHardwareTickGoesPollsAndStopsWithTheCorrectedPc) {
    Bdm32_Target& t = Make();
    // MOVEQ #3,D3; MOVEQ #4,D4; BGND at 0x1004.
    Poke(0x1000, {0x76, 0x03, 0x78, 0x04, 0x4A, 0xFA});
    Set(t, cpu32_reg::REG_PC, 0x1000);
    t.set_to_running(RUN_GO, 0, 0);
    int32_t stop = 0;
    uint8_t keep = 0;
    int32_t cost = 0;
    t.vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(t.vtt_IsFreeRunning(false)) << "the first tick sends the go";
    const std::string shown = CaptureScreen([&] {
        // Asks with false so that the polling is left to vtp_Tick(), the path under test.
        for (int32_t n = 0; n < 20 && t.vtt_IsFreeRunning(false); ++n) {
            t.vtp_Tick(stop, keep, cost);
        }
    });
    EXPECT_FALSE(t.vtt_IsFreeRunning(false));
    // The break is handled at the background instruction's own address (no breakpoint was set there).
    EXPECT_NE(shown.find("No breakpoints at the breaking address [0x1004] are found."), std::string::npos)
        << shown;
    EXPECT_EQ(t.vtt_GetPC(), 0x1004);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 4), 4u);
    EXPECT_TRUE(t.IsDirty());
    // The corrected PC reaches the board before the next step.
    Poke(0x1004, {0x4E, 0x71}); // NOP where the BGND was
    // Had the corrected PC not been written back, the board would start at 0x1006 and skip the
    // NOP. Starting at 0x1004, the two-byte NOP ends at 0x1006.
    EXPECT_EQ(t.Step(stop), 0);
    EXPECT_EQ(Reg(cpu32_reg::REG_PC), 0x1006u);
}

// Reads the settings behind the hardware window, then tries writes outside the limits, a bypass
// request the board cannot meet, and a foreign board. The single step at the start gives the step
// counter its expected 1.
TEST_F(Bdm32_Board, BoardSettingsAsTheHardwareWindowReadsThem) {
    Bdm32_Target& t = Make();
    int32_t stop = 0;
    Poke(0x1000, {0x4E, 0x71});
    Set(t, cpu32_reg::REG_PC, 0x1000);
    t.Step(stop);
    // Returns the value and hands back validity separately, since a setting that does not apply
    // still leaves something in value32.
    auto read = [&](int32_t id, bool& valid) {
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        t.vtt_SettingxAccess(request);
        valid = request.valid != 0;
        return request.value32;
    };
    struct Row {
        int32_t id;
        int64_t value; // -1: any
    };
    namespace s = setting_id;
    // The revision, jumper and bypass bits come with a configuration read: the first rows read it.
    const Row rows[] = {
        {s::BDM_PLD_BIT, 0},
        {s::BDM_BUS_SIZE, 0},
        {s::BDM_CLOCK, 16777216},
        {s::BDM_WAIT_STATES, 0},
        {395, 1},  // steps
        {396, -1}, // frames
        {s::BDM_PORT_ERRORS, 0},
        {s::BDM_OWN_BOARD, 1},
        {s::BDM_REVISION_MAJOR, 2},
        {s::BDM_REVISION_MINOR, 1},
        {s::BDM_BUILD_LETTER, 'A'},
        {s::BDM_BYPASS_AVAILABLE, 1},
        {s::BDM_JUMPER0, 1},
        {s::BDM_JUMPER1, 1},
    };
    for (const Row& row : rows) {
        bool valid = false;
        const uint32_t value = read(row.id, valid);
        EXPECT_TRUE(valid) << row.id;
        // Rows with -1 are counts that depend on how much traffic there was, so they need only be
        // above zero.
        if (row.value >= 0) {
            EXPECT_EQ(value, static_cast<uint32_t>(row.value)) << row.id;
        } else {
            EXPECT_GT(value, 0u) << row.id;
        }
    }
    Setting_Access_Data name(s::BDM_PORT_NAME, 0);
    t.vtt_SettingxAccess(name);
    EXPECT_STREQ(name.text, "Parallel Port 1");
    // A clock beyond the limits is stored as the default; wait states are kept to 12.
    std::string shown = CaptureScreen([&] { Set(t, s::BDM_CLOCK, 30000); });
    EXPECT_NE(shown.find("An attempt was made to set the clock frequency beyond the maximum allowed."),
              std::string::npos);
    bool valid = false;
    // Reading back shows that the refused 30000 did not stay in the configuration.
    EXPECT_EQ(read(s::BDM_CLOCK, valid), 16777216u);
    Set(t, s::BDM_WAIT_STATES, 99);
    EXPECT_EQ(read(s::BDM_WAIT_STATES, valid), 12u);
    // Bypass cannot be enabled on a board version without it; the flag keeps its value.
    Dx(kPort, dx_test::PLD, 1, 0x8081);
    Set(t, s::BDM_PLD_BIT, 0); // reads the configuration again, which sees the new bits
    // This flag lives in the global settings, not in the target, so its value is kept and put back
    // for other tests. It is forced to 0 first so that a request wrongly granted would show as 1.
    const int32_t before = TheSettings().is(BDM_BYPASS_READ_ENABLED);
    TheSettings().SetIs(BDM_BYPASS_READ_ENABLED, 0);
    shown = CaptureScreen([&] { Set(t, s::BDM_BYPASS_READ, 1); });
    EXPECT_NE(shown.find("Unable to enable bypass mode because bypass mode is not available on this hardware "
                         "version"),
              std::string::npos);
    EXPECT_EQ(TheSettings().is(BDM_BYPASS_READ_ENABLED), 0);
    TheSettings().SetIs(BDM_BYPASS_READ_ENABLED, before);
    // On a foreign board the revision is not valid.
    Dx(kPort, dx_test::PLD, 0, 0);
    // The target learns that the board is foreign through the reset; changing the driver's bits
    // alone does not tell it.
    CaptureScreen([&] { t.vtt_Reset(); });
    read(s::BDM_REVISION_MAJOR, valid);
    EXPECT_FALSE(valid);
}

// Arming timer 3 has to turn off the started timer 5, leave the completed timer 6 readable, and
// program both chip selects and the board's own address registers. A reset repeats the programming
// for timer 3 and drops the completed result.
TEST_F(Bdm32_Board, TimersOnChipSelectsOneAndTwo) {
    Bdm32_Target& t = Make();
    EXPECT_TRUE(t.vtt_SupportsTimers());
    // Joins two board bytes with the high byte first, the CPU's order.
    auto word = [](uint32_t address) {
        return static_cast<uint32_t>(Dx(kPort, dx_test::READ_MEMORY, address) << 8 |
                                     Dx(kPort, dx_test::READ_MEMORY, address + 1));
    };
    Run_Timer started;
    started.index = 5;
    started.state = TIMER_STARTED;
    // The qualified name bypasses virtual dispatch, so the base version merely puts the state in
    // place, without the board version's handling. The same is done for timer 6 below.
    t.Top_Target::vtt_SetTimer(started);
    Run_Timer complete;
    complete.index = 6;
    complete.state = TIMER_COMPLETE;
    t.Top_Target::vtt_SetTimer(complete);
    Run_Timer timer;
    timer.index = 3;
    timer.state = TIMER_STARTED;
    timer.startAddress = 0x4000;
    timer.stopAddress = 0x9800;
    EXPECT_EQ(t.vtt_SetTimer(timer), 0);
    EXPECT_EQ(t.GetTimerIndex(), 3);
    EXPECT_EQ(t.PeekTimer(3).state, TIMER_ARMED);
    EXPECT_EQ(t.PeekTimer(5).state, TIMER_OFF);
    EXPECT_EQ(t.PeekTimer(6).state, TIMER_COMPLETE);
    // The base address counts in 2 KB blocks, placed above three low bits: 0x4000 >> 11 = 8, times
    // 8 gives 0x0040. For the stop address, 0x9800 >> 11 = 19, times 8 gives 0x0098.
    EXPECT_EQ(word(0xFFFA50), (0x4000u >> 11) * 8);
    EXPECT_EQ(word(0xFFFA52), 0x7B70u);
    EXPECT_EQ(word(0xFFFA54), (0x9800u >> 11) * 8);
    EXPECT_EQ(word(0xFFFA56), 0x7B70u);
    EXPECT_EQ(Dx(kPort, dx_test::PLD_REGISTER, 0), 0x4000);
    EXPECT_EQ(Dx(kPort, dx_test::PLD_REGISTER, 1), 0x9800);
    Run_Timer read;
    // Timer 3 is armed but the board has not run since, and the call answers 1.
    EXPECT_EQ(t.vtt_GetTimer(read), 1);
    // A reset programs the timer last enabled again.
    Dx(kPort, dx_test::WRITE_MEMORY, 0xFFFA51, 0);
    t.vtt_Reset();
    EXPECT_EQ(word(0xFFFA50), (0x4000u >> 11) * 8);
    EXPECT_EQ(t.PeekTimer(3).state, TIMER_ARMED);
    EXPECT_EQ(t.PeekTimer(6).state, TIMER_OFF);
    // An index of 36 ends the process. The death test matches stderr alone, so the child first
    // sends its stdout there with dup2; the parent carries on unharmed.
    timer.index = 36;
    EXPECT_DEATH(
        {
            dup2(2, 1);
            t.vtt_SetTimer(timer);
        },
        "Invalid timer encountered, SetTimer\\(\\)");
    // A foreign board has no timers.
    Dx(kPort, dx_test::PLD, 0, 0);
    CaptureScreen([&] { t.vtt_Reset(); });
    timer.index = 3;
    EXPECT_EQ(t.vtt_SetTimer(timer), 1);
}

// A saved entry reads as setting, instance, value. Loading applies the same limits as a direct
// write, skips entries for another instance, and stops at the end command, so settings of the next
// object stay unread.
TEST_F(Bdm32_Board, TheBoardConfigurationIsSavedAndReloadedWithItsLimits) {
    Bdm32_Target& t = Make();
    Set(t, setting_id::BDM_WAIT_STATES, 5);
    Set(t, setting_id::BDM_BUS_SIZE, 1);
    fakes::Recording_Writer writer;
    t.vtt_SaveSettings(writer);
    EXPECT_EQ(writer.lines, (fakes::Log{"start 9 0", "u32 0 0 0", "u32 1 0 1", "u32 2 0 5",
                                        "u32 3 0 16777216", "end 9 0"}));
    // Wait states 99 come back as 12; an entry of another instance is skipped.
    fakes::Script_Reader reader({
        {CMD_SET_U32, {0, 0, 1}, ""},
        {CMD_SET_U32, {1, 0, 0}, ""},
        {CMD_SET_U32, {2, 0, 99}, ""},
        {CMD_SET_U32, {3, 1, 30000}, ""},
        {CMD_END_OBJECT_SETTINGS, {project_file::BDM_INTERFACE, 0}, ""},
        {CMD_SET_U32, {2, 0, 1}, ""},
    });
    t.vtt_LoadSettings(reader);
    // The entry after the end command would have set the wait states to 1; it must still be in the
    // reader.
    EXPECT_EQ(reader.Remaining(), 1u);
    const Bdm_Board_Config stored = t.GetHardware()->StoredConfiguration();
    EXPECT_EQ(stored.waitStates, 12u);
    EXPECT_EQ(stored.pldBit, 1);
    EXPECT_EQ(stored.busSize, 0);
    EXPECT_EQ(stored.clockHz, 16777216u);
    // The limited value must have reached the board's register too, not just the stored
    // configuration.
    EXPECT_EQ(Dx(kPort, dx_test::PLD_REGISTER, 3), 12);
    fakes::Recording_Writer again;
    t.vtt_SaveSettings(again);
    // Checked with ASSERT because the next line indexes the list. Entry 3 is the wait states: the
    // start line, PLD bit and bus size come before it.
    ASSERT_EQ(again.lines.size(), 6u);
    EXPECT_EQ(again.lines[3], "u32 2 0 12");
    // A foreign board saves nothing.
    Dx(kPort, dx_test::PLD, 0, 0);
    CaptureScreen([&] { t.vtt_Reset(); });
    fakes::Recording_Writer none;
    t.vtt_SaveSettings(none);
    EXPECT_TRUE(none.lines.empty());
}

// Covers single accesses, block reads, the cache's handling of on-chip registers, the clearing of
// counters, and the refusal of block transfers during a run.
TEST_F(Bdm32_Board, TheMemoryMapAndTheInstrumentation) {
    Bdm32_Target& t = Make();
    Poke(0x2000, {0x12, 0x34, 0x56, 0x78});
    Top_Mem_Map& map = t.GetMemMap();
    Mem_Access_Data request;
    request.Set(0x2000, 5, MEM_READ_32);
    EXPECT_EQ(map.vmm_MemAccess(request), 0);
    EXPECT_EQ(request.data32, 0x12345678u);
    uint8_t bytes[4] = {};
    uint8_t faults[4] = {};
    // An odd address and an odd length: three bytes from 0x2001 are 34, 56, 78.
    EXPECT_EQ(map.vmm_ReadImage(0x2001, 3, 5, bytes, faults), 0);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[2], 0x78);
    // While the cache is in use the on-chip registers are not read.
    Dx(kPort, dx_test::WRITE_MEMORY, 0xFFFA00, 0x77);
    map.vmm_FlushCache();
    // A marker, so that the 0 expected next must have been written by the call and is not just an
    // untouched buffer.
    bytes[0] = 0xEE;
    EXPECT_EQ(map.vmm_ReadImage(0xFFFA00, 2, 5, bytes, faults), 0);
    EXPECT_EQ(bytes[0], 0);
    map.vmm_FreeCache();
    EXPECT_EQ(map.vmm_ReadImage(0xFFFA00, 2, 5, bytes, faults), 0);
    EXPECT_EQ(bytes[0], 0x77);
    // Counters are cleared, the error count is not.
    Bdm32_Hardware& hw = *t.GetHardware();
    // The 32-bit read above must have been counted, or the later check for zero would prove
    // nothing.
    EXPECT_GT(hw.GetCounter(bdm_count::READS_32), 0u);
    // Provokes a failed access so that there is an error count to be kept through the reset.
    CaptureScreen([&] { hw.ReadWord(0x300000, 5); });
    const uint32_t errors = hw.GetErrorCount();
    EXPECT_GT(errors, 0u);
    EXPECT_EQ(t.vtt_ResetInstrumentation(), 0);
    EXPECT_EQ(hw.GetCounter(bdm_count::READS_32), 0u);
    EXPECT_EQ(hw.GetCounter(bdm_count::FRAMES), 0u);
    EXPECT_EQ(hw.GetErrorCount(), errors);
    // While free-running the images are refused.
    Poke(0x1100, {0x60, 0xFE});
    Set(t, cpu32_reg::REG_PC, 0x1100);
    t.vtt_Go();
    EXPECT_EQ(map.vmm_ReadImage(0x2000, 2, 5, bytes, faults), 1);
    EXPECT_EQ(map.vmm_WriteImage(bytes, 2, 5, 0x2000, faults), 1);
    t.vtt_Stop();
}

// A mode of 5 is out of range: it leaves the mode at 1 and prints a warning. Mode 0 is valid and
// must be taken silently.
TEST_F(Bdm32_Board, GoModeIsClampedWithAWarning) {
    Bdm32_Target& t = Make();
    EXPECT_EQ(t.GetHwGoMode(), 1);
    std::string shown = CaptureScreen([&] { t.vtt_SetHwGoMode(5); });
    EXPECT_EQ(t.GetHwGoMode(), 1);
    EXPECT_NE(shown.find("Bad HW_GO_MODE,  Bdm32_Target::vtt_SetHwGoMode()"), std::string::npos);
    shown = CaptureScreen([&] { t.vtt_SetHwGoMode(0); });
    EXPECT_EQ(t.GetHwGoMode(), 0);
    EXPECT_TRUE(shown.empty()) << shown;
}

// r is the frequency divided by the crystal, in whole numbers. Where the fields hit it exactly, r
// = 4 * (Y + 1) * 2^(2W + X): Y 31, W 1, X 0 gives 4 * 32 * 4 = 512. Otherwise the result stays
// below: 62, 1, 1 gives 2016 for r = 2044.
TEST(Bdm32_Clock, SynthesizerFieldsForAFrequencyAndCrystal) {
    struct Case {
        uint32_t frequency, crystal, y, w, x;
        bool fits;
    };
    const Case cases[] = {
        {16777216, 32768, 31, 1, 0, true},  // r = 512
        {8388608, 32768, 31, 0, 1, true},   // r = 256: Y = 63 is too large, X = 1
        {1048576, 32768, 7, 0, 0, true},    // r = 32
        {65536, 32768, 0, 0, 0, true},      // r = 2: Y would wrap below 0
        {40000, 32768, 0, 0, 0, true},      // r = 1
        {67000000, 32768, 62, 1, 1, true},  // r = 2044: the widest setting
        {67000000, 16384, 63, 1, 1, false}, // r = 4089: beyond it, Y kept to six bits
    };
    for (const Case& c : cases) {
        // Starting values that no row expects, so an output left unset fails the comparison.
        uint32_t y = 99, w = 9, x = 9;
        EXPECT_EQ(Bdm32_Target::SynthesizerFields(c.frequency, c.crystal, y, w, x), c.fits) << c.frequency;
        EXPECT_EQ(y, c.y) << c.frequency;
        EXPECT_EQ(w, c.w) << c.frequency;
        EXPECT_EQ(x, c.x) << c.frequency;
    }
}

// Periods are in femtoseconds: 10,000,000 is 100 MHz, above the limit, while 10^15 / 16,777,216 is
// 59,604,644.775, stored as the whole number 59604644.
TEST_F(Bdm32_Board, ClockBeyondTheLimitsTakesTheDefault) {
    Bdm32_Target& t = Make();
    const std::string shown = CaptureScreen([&] { t.vtt_SetClockPeriod(10000000.0); });
    EXPECT_NE(shown.find("An attempt was made to set the clock frequency beyond the maximum allowed."),
              std::string::npos);
    EXPECT_EQ(t.GetClockPeriod(), 59604644u);
    // 16,777,216 Hz from the 32,768 Hz crystal: Y 31, W 1, X 0 in the synthesizer, its low byte kept.
    ASSERT_EQ(t.GetReferenceClock(), 32768u);
    Dx(kPort, dx_test::WRITE_MEMORY, 0xFFFA05, 0x5A);
    t.vtt_SetClockPeriod(59604644.775390625);
    // 0x9F is W = 1 in bit 7, X = 0 in bit 6 and Y = 31 in the low six bits: 0x80 + 0x1F.
    EXPECT_EQ(Dx(kPort, dx_test::READ_MEMORY, 0xFFFA04), 0x9F);
    EXPECT_EQ(Dx(kPort, dx_test::READ_MEMORY, 0xFFFA05), 0x5A);
}

} // namespace

namespace {

// The configured port wins if it answers; otherwise a single answering port is taken, and the
// dialog is asked just when several are left. The port is passed by reference, as the wish going
// in and the choice coming out.
TEST(Bdm32_Port_Choice, ConfiguredPortElseTheOnlyUsableElseTheDialog) {
    bdm_test::ConfigureDriver(true);
    bdm_test::RestoreAll();
    int32_t asked = 0;
    // Stands in for the user: the first call accepts port 2 by returning 1, later calls return 2
    // for cancel. The counter also shows when the dialog was not needed.
    auto dialog = [&](int32_t& port) {
        ++asked;
        port = 2;
        return asked == 1 ? 1 : 2;
    };
    int32_t port = 1;
    EXPECT_EQ(select_bdm_port(port, dialog), 0);
    EXPECT_EQ(port, 1);
    // The configured port has no cable and two others answer: the dialog chooses, or cancels.
    Dx(1, dx_test::CABLE, 0, 0);
    EXPECT_EQ(select_bdm_port(port, dialog), 0);
    EXPECT_EQ(port, 2);
    port = 1;
    // A cancelled dialog makes the whole selection return 1, although the dialog had already put 2
    // into the port.
    EXPECT_EQ(select_bdm_port(port, dialog), 1);
    EXPECT_EQ(asked, 2);
    // Only one answers: that one, without asking.
    Dx(0, dx_test::CABLE, 0, 0);
    port = 1;
    EXPECT_EQ(select_bdm_port(port, dialog), 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(asked, 2);
    // This is a plain TEST without the fixture's TearDown, so the cables have to be put back by
    // hand.
    bdm_test::RestoreAll();
}

} // namespace

namespace {

// Renders a partner the way a window would: asks it for its format with flags 0, then lets
// Reg_Win_Data read the fields of the partner's target. Since the fields are read at rendering, a
// new call is needed to see a changed setting.
std::string BoardWindow(Top_Obj_Mgr& manager, Top_Partner& partner) {
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t flags = 0;
    EXPECT_EQ(partner.vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
    Reg_Win_Data window(manager, partner.GetTargetIndex(), fields, count, text, 0);
    return window.vrwd_Render();
}

// Cuts from the first place where head occurs, not necessarily a line start, up to the line end. A
// missing head gives an empty string. Without a following line end the length becomes huge and
// substr stops at the end of the text.
std::string BoardLine(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    return at == std::string::npos ? "" : text.substr(at, text.find("\r\n", at) - at);
}

} // namespace

// Checks the partners the target creates for itself, then renders three of their windows and
// compares lines with known state.
TEST_F(Bdm32_Board, TheBoardsWindowsShowItsCableBoardFilesAndCounts) {
    Bdm32_Target& t = Make();
    ASSERT_NE(t.GetHardwareView(), nullptr);
    ASSERT_NE(t.GetConfig(), nullptr);
    ASSERT_NE(t.GetBoardDump(), nullptr);
    EXPECT_EQ(t.GetHardwareView()->GetPartnerId(), Bdm32_Target::HARDWARE_PARTNER_KIND);
    EXPECT_EQ(t.GetConfig()->GetPartnerId(), Bdm32_Config::PARTNER_KIND);
    EXPECT_EQ(t.GetBoardDump()->GetPartnerId(), Bdm32_Target::DUMP_PARTNER_KIND);

    t.SetFileName(setting_id::CODE_NAME, "/tmp/board_program.elf");
    const std::string config = BoardWindow(manager, *t.GetConfig());
    EXPECT_TRUE(config.starts_with("Files:\r\n   Project:      ")) << config;
    EXPECT_NE(config.find("   Source Code:  /tmp/board_program.elf\r\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Verification:\r\n   Script Failures:  "), std::string::npos) << config;

    // Each step is one of the cable's step commands in the instrumentation window.
    Poke(0x1000, {0x4E, 0x71, 0x4E, 0x71});
    Set(t, cpu32_reg::REG_PC, 0x1000);
    // Clears the counts left from creating the target, so that the two steps below show as exactly
    // 000002.
    EXPECT_EQ(t.vtt_ResetInstrumentation(), 0);
    int32_t stop = 0;
    t.Step(stop);
    t.Step(stop);
    const std::string counts = BoardWindow(manager, *t.GetInstrumentation());
    EXPECT_EQ(BoardLine(counts, "Step:"), "Step:            000002") << counts;

    const std::string hardware = BoardWindow(manager, *t.GetHardwareView());
    EXPECT_TRUE(hardware.starts_with("Using Parallel Port 1\r\n")) << hardware;
    EXPECT_EQ(BoardLine(hardware, "Go Mode"), "Go Mode is On ");
    EXPECT_EQ(BoardLine(hardware, "Is Orvanta"), "Is Orvanta Hardware?     Yes");
    EXPECT_EQ(BoardLine(hardware, "Data Bus Size"), "Data Bus Size:            8 Bit ");
    // The clock is shown in hexadecimal: 01000000 is the default 16,777,216 Hz.
    EXPECT_EQ(BoardLine(hardware, "Clock Cycles"), "Clock Cycles Per Second (Hex) 01000000");
    // A bit field of the window is written in its flag bits.
    Setting_Access_Data wide(setting_id::BDM_BUS_SIZE, 1);
    // A one-bit field carries its value in the request's flag bits rather than in value32, so it
    // needs its own kind and setter. Bit 1 turns the 8-bit bus shown above into 16 bits.
    wide.valueKind = uad_kind::BIT1;
    wide.SetBit1(1);
    t.vtt_SettingxAccess(wide);
    EXPECT_EQ(BoardLine(BoardWindow(manager, *t.GetHardwareView()), "Data Bus Size"),
              "Data Bus Size:            16 Bit");
}

// Records a calibrate command without arguments in a parser, then has the target carry it out as a
// script would. The proof is the send delay, which must rise to meet the slower link.
TEST_F(Bdm32_Board, AScriptsCalibrateCommandCalibratesTheLink) {
    Bdm32_Target& t = Make();
    auto sendDelay = [&] {
        Setting_Access_Data delay(setting_id::BDM_SEND_DELAY, 0);
        delay.valueKind = uad_kind::V32;
        t.vtt_SettingxAccess(delay);
        return delay.value32;
    };
    // If the delay were 40 or more already, the final check would pass without any calibration.
    ASSERT_LT(sendDelay(), 40u);
    // A slower shortest delay: the calibration must find a longer send delay than the one in use.
    Dx(kPort, dx_test::MIN_DELAY, 40);
    ScriptHelperParser parser(TheSettings().GetScriptKind(Bdm32_Target::TYPE_CODE), 0, "board.VrexScript", 1,
                              0);
    ASSERT_EQ(parser.OpenFunction(CMD_CALIBRATE_BDM_LINK, 0), 0);
    ASSERT_EQ(parser.EndFunction(), 0);
    // The parser stands behind the command just recorded; reading has to start from the beginning.
    parser.Rewind();
    // Starts as 1, so the 0 expected below can come only from the command.
    int32_t result = 1;
    const std::string shown =
        CaptureScreen([&] { result = t.DoScriptCommand(parser, CMD_CALIBRATE_BDM_LINK); });
    EXPECT_EQ(result, 0) << shown;
    EXPECT_GE(sendDelay(), 40u) << shown;
}
