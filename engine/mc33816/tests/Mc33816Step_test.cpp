/*
 * Runs the simulated cores one clock at a time and checks what each step returns and what it does
 * to the program counter, registers, signals, time and screen text. The usual path is to enable
 * the channel, write opcodes into its code memory, take the start step, then step and compare. A
 * step returns 0 when an instruction ran, 1 for an idle clock, 2 on the breakpoint opcode and 3
 * for a refused clock or a failed fetch. Screen text collects in one string, so tests clear it
 * before they look for a message. A manager reset undoes the register setup, so it has to be made
 * again afterwards.
 */
#include "common/CCRC32.h"
#include "engine/framework/run/Code_Reader_Factory.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cstring>
#include <initializer_list>

namespace mc33816_test {
namespace {

// One step lasts this times the core's divider, and register 0x1C0 holds the divider less one: a
// value of 3 gives 4 × 10000 = 40000 fs.
constexpr uint32_t kPeriod = 10000; // fs

// The chip with its four cores on a known clock, and helpers to enable, load and step them. Tests
// set registers directly where a program to do so would only add clocks.
class Steps : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        // Code loads that use this reader take their words from image, not from the named file, so
        // a test fills image before it calls vtt_LoadCode.
        manager.GetCodeReaderFactory().SetCreator(READER_SRECORD, [this](Code_Load_Target& target) {
            return std::make_unique<Words_Reader>(target, image);
        });
        BuildChip();
        c1 = &Core("C1");
        c2 = &Core("C2");
        for (const char* name : {"C1", "C2", "C3", "C4"}) {
            Core(name).vtt_SetClockPeriod(kPeriod);
        }
    }
    // Channel 1 core 0 runs from word 0 at divider 2, the signature proven.
    void Enable(bool dual = false) {
        Mc33816RegisterFile& regs = c1->Regs();
        // A value of 1 is divider 2, the least a single core accepts; 3 is divider 4, the least
        // for dual core.
        regs.Shared(0x1C0) = dual ? 3 : 1;
        ChanRegs& chan = c1->Chan();
        // With no signature pending the core need not wait for a checksum. Tests of that unit set
        // the flag again after calling this.
        chan.signaturePending = 0;
        chan.preFlashEnable = 1;
        chan.dualUcEnable = dual ? 1 : 0;
        // Entry points are word addresses, while Pc() and Code use bytes: 0x40 here is byte
        // address 0x80.
        chan.core[0].entryPoint = 0;
        chan.core[1].entryPoint = 0x40;
    }
    // Writes the opcodes one after another through the memory map from byte address at, two bytes
    // apart. A faulted write ends this helper only, not the calling test.
    void Code(std::initializer_list<uint16_t> words, uint32_t at = 0) {
        for (uint16_t w : words) {
            Mem_Access_Data request;
            request.Set(at, Mc33816SimTarget::PROGRAM_SPACE, MEM_WRITE_16);
            request.data16 = w;
            c1->GetMemMap().vmm_MemAccess(request);
            ASSERT_FALSE(request.Faulted());
            at += 2;
        }
    }
    // Adds the screen text of the step to what is already in screen. The result starts at -1,
    // which is none of the values the tests expect.
    int32_t Step(Mc33816SimTarget& core) {
        int32_t reason = 0;
        int32_t result = -1;
        screen += CaptureScreen([&] { result = core.Step(reason); });
        return result;
    }
    // Steps until the core has started (the start step itself runs no instruction).
    void Start(Mc33816SimTarget& core) {
        // The start step counts as idle, hence 1. The first opcode runs in the step after this
        // one.
        ASSERT_EQ(Step(core), 1);
        ASSERT_TRUE(core.IsStarted());
    }
    // Joins two 32-bit words of the time. The low word alone wraps after 2^32 fs, about 4.29 µs;
    // the cast comes before the shift so that the upper part is kept.
    uint64_t Femtoseconds(Mc33816SimTarget& core) {
        return core.GetTime().low | uint64_t{core.GetTime().middle} << 32;
    }
    bool Shown(const char* part) const { return screen.find(part) != std::string::npos; }

    Mc33816SimTarget* c1 = nullptr;
    Mc33816SimTarget* c2 = nullptr;
    Image image;
};

// The divider is ck_per + 1: with dual core on, 2 means divider 3 and is refused, while 3 means
// divider 4 and passes. The accepted cases return 1, not 0, because nothing has enabled the core.
TEST_F(Steps, ARefusedClockWarnsReturnsThreeAndStillTakesItsTime) {
    Setting_Guard alert(MC33816_ALERT_ON_CLOCK_FAULT, 1);
    struct Case {
        uint16_t ckPer;
        uint8_t dual;
        int32_t result;
    };
    // Single core needs a divider of 2 or more, dual core 4 or more; 0 is the reset value.
    const Case cases[] = {{0, 0, 3}, {1, 0, 1}, {0, 1, 3}, {2, 1, 3}, {3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ck_per " << c.ckPer << " dual " << int{c.dual});
        manager.ResetAll();
        c1->Regs().Shared(0x1C0) = c.ckPer;
        c1->Chan().dualUcEnable = c.dual;
        screen.clear();
        const uint64_t before = Femtoseconds(*c1);
        EXPECT_EQ(Step(*c1), c.result);
        EXPECT_EQ(Shown("Invalid core clock configuration."), c.result == 3) << screen;
        // The next event is one divider period on in every case, so the run leaves this instant.
        EXPECT_EQ(Femtoseconds(*c1) - before, (c.ckPer + 1u) * kPeriod);
        // A refused clock must not use up the first step, which is still to come once the divider
        // is right.
        if (c.result == 3) {
            EXPECT_TRUE(c1->IsFirstStep());
        }
    }
}

// Each case takes two steps: the first may name the idle core and its reason, the second must stay
// quiet even though the core is still idle.
TEST_F(Steps, TheFirstStepNamesACoreThatIsNotEnabledOnce) {
    Setting_Guard a(MC33816_ALERT_ON_EXE_NOT_ENABLED, 1);
    Setting_Guard b(MC33816_ALERT_ON_SECOND_CORE_DISABLED, 1);
    struct Case {
        const char* core;
        uint8_t preFlash;
        uint8_t dual;
        const char* text; // nullptr: no warning
    };
    const Case cases[] = {
        {"C1", 0, 0, "'Channel 1 Core 0' is idle (not executing code) because it has not been enabled."},
        {"C2", 1, 0, "'Channel 1 Core 1' is idle (not executing code) because dual-core execution"},
        {"C2", 1, 1, nullptr},
        {"C1", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        manager.ResetAll();
        Mc33816SimTarget& core = Core(c.core);
        // Divider 4 suits single and dual core alike, so no case can fall into the refused-clock
        // path.
        core.Regs().Shared(0x1C0) = 3;
        core.Chan().signaturePending = 0;
        core.Chan().preFlashEnable = c.preFlash;
        core.Chan().dualUcEnable = c.dual;
        screen.clear();
        Step(core);
        EXPECT_EQ(screen.find("is idle (not executing code)") != std::string::npos, c.text != nullptr)
            << screen;
        if (c.text) {
            EXPECT_TRUE(Shown(c.text)) << screen;
        }
        screen.clear();
        Step(core);
        EXPECT_FALSE(Shown("is idle (not executing code)")) << screen;
    }
}

// Four ways the check can go: a width below the minimum of 3, a match, a mismatch, and a mismatch
// with the check disabled. Only the second and the fourth let the core run.
TEST_F(Steps, TheSignatureUnitHoldsTheCoreUntilTheChecksumIsProven) {
    Setting_Guard a(MC33816_ALERT_ON_CODE_WIDTH_TOO_SMALL, 1);
    Setting_Guard b(MC33816_ALERT_ON_CHECKSUM_FAILURE, 1);
    // Gives vtt_LoadCode a file to name. The code itself is the six words put into image below.
    std::ofstream(folder.File("inj.elf")) << "words";
    for (int32_t n = 0; n < 6; ++n) {
        image.words.push_back(Op("addi", {0, 1, 0}));
    }
    // Taken over the same six words that codeWidth covers, then split into the two 16-bit halves
    // that the checksum registers hold.
    const uint32_t crc = CCRC32::CrcOfWords(image.words.data(), 6);
    struct Case {
        const char* what;
        uint16_t width;
        uint16_t high, low;
        uint8_t disable;
        bool runs;
        const char* text;
    };
    const uint16_t h = static_cast<uint16_t>(crc >> 16);
    const uint16_t l = static_cast<uint16_t>(crc);
    // Each wrong checksum differs in a single bit, once in the low half and once in the high half,
    // so both halves have to take part in the comparison.
    const Case cases[] = {
        {"width 2", 2, h, l, 0, false, "The minimum value of the 'Code_width' register is 3."},
        {"match", 6, h, l, 0, true, nullptr},
        {"mismatch", 6, h, static_cast<uint16_t>(l ^ 1), 0, false, "A checksum FAILURE (mismatch)"},
        {"mismatch, disabled", 6, static_cast<uint16_t>(h ^ 0x8000), l, 1, true, "A checksum FAILURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.ResetAll();
        ASSERT_EQ(CaptureScreen([&] { c1->vtt_LoadCode(folder.File("inj.elf").c_str()); }).find("Error"),
                  std::string::npos);
        Enable();
        ChanRegs& chan = c1->Chan();
        // Enable cleared this flag; it must be set after that call or the unit would have nothing
        // to prove.
        chan.signaturePending = 1;
        chan.codeWidth = c.width;
        chan.checksumH = c.high;
        chan.checksumL = c.low;
        chan.checksumDisable = c.disable;
        screen.clear();
        // Four steps are enough for the good cases to finish the check, start the core and run at
        // least one instruction.
        for (int32_t k = 0; k < 4; ++k) {
            Step(*c1);
        }
        EXPECT_EQ(chan.signaturePending != 0, !c.runs);
        EXPECT_EQ(chan.signatureComplete != 0, c.runs);
        EXPECT_EQ(c1->InstructionCounter() > 0, c.runs);
        if (c.text) {
            EXPECT_TRUE(Shown(c.text)) << screen;
        } else {
            EXPECT_EQ(screen, "");
        }
        // A mismatch also takes away the channel's enable and records the failure. The message
        // must show the sum calculated from the code, l, and not the altered value that was put in
        // the register.
        if (std::strcmp(c.what, "mismatch") == 0) {
            EXPECT_EQ(chan.preFlashEnable, 0);
            EXPECT_EQ(chan.checksumFailure, 1);
            char expected[64];
            std::snprintf(expected, sizeof expected, "  0x%04X  (Checksum-LOW, calculated from code)", l);
            EXPECT_TRUE(Shown(expected)) << screen;
        }
    }
}

// Word 0x3FF is byte 0x7FE, the last word of the code space. The jump by one word leaves pc at
// 0x800; only the next fetch warns and wraps to address 0.
TEST_F(Steps, ThePcWrapsPastTheEndOfCodeAndTheBreakpointOpcodeRepeats) {
    Setting_Guard alert(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS, 1);
    Enable();
    c1->Chan().core[0].entryPoint = 0x3FF;
    Code({Op("jmpr", {1})}, 0x7FE);
    Code({0x1400});
    Start(*c1);
    EXPECT_EQ(c1->Pc(), 0x7FE);
    EXPECT_EQ(Step(*c1), 0);
    EXPECT_EQ(c1->Pc(), 0x800);
    screen.clear();
    // The wrapped fetch is the breakpoint opcode: every step stops on it and leaves pc there.
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Step(*c1), 2);
        EXPECT_EQ(c1->Pc(), 0);
    }
    EXPECT_TRUE(Shown("The program counter is at address 0X800")) << screen;
}

// No opcode was written, so the fetch at 0 finds an unloaded word. The step still returns 0; the
// stop shows in the manager's stop reason, which is why a run is started first.
TEST_F(Steps, UnloadedCodeStopsTheRunWithCodeEight) {
    Enable();
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    Start(*c1);
    EXPECT_EQ(Step(*c1), 0);
    EXPECT_EQ(manager.GetStopReason(), 8);
    EXPECT_TRUE(Shown("You are executing an opcode at address 0x000")) << screen;
}

TEST_F(Steps, AWaitOnARowAlreadyTrueJumpsAfterOneIdleClock) {
    Enable();
    const uint32_t tc1 = Condition("tc1");
    // cwer row 1 to +4 words on tc1; wait on row 1.
    Code({Op("cwer", {4, tc1, 0}), Op("wait", {1})});
    c1->R().eocWritten[0] = 1;
    Start(*c1);
    EXPECT_EQ(Step(*c1), 0); // cwer
    // Rows are numbered from 0 here, so this is row 1 of the code. The cwer stands at word 0, so
    // +4 words is byte address 8.
    EXPECT_EQ(c1->WaitTable().RowDestination(0), 8);
    EXPECT_EQ(Step(*c1), 0); // wait, and the row fires in the same clock
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 1u);
    EXPECT_TRUE(c1->WaitJumpPending());
    EXPECT_EQ(c1->Pc(), 8);
    EXPECT_EQ(Step(*c1), 1); // the idle clock that leaves the waiting state
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 0u);
    EXPECT_EQ(c1->Pc(), 8);
    // Read after the idle clock, so the one instruction that follows is the whole difference. It
    // is the word at 8, and pc moves on by two bytes to 10.
    const int32_t executed = c1->InstructionCounter();
    Step(*c1);
    EXPECT_EQ(c1->Pc(), 10);
    EXPECT_EQ(c1->InstructionCounter(), executed + 1);
}

TEST_F(Steps, MultiplyTakesThirtyTwoClocksWithMhAClockBehindMl) {
    Enable();
    // r0 := 0x1234, r1 := 0x00FF through ir, then mul r0 r1.
    Code({Op("ldirl", {0x34, 1}), Op("ldirh", {0x12, 0}), Op("cp", {5, 0}), Op("ldirl", {0xFF, 1}),
          Op("cp", {5, 1}), Op("mul", {0, 1})});
    Start(*c1);
    for (int32_t k = 0; k < 5; ++k) {
        ASSERT_EQ(Step(*c1), 0);
    }
    ASSERT_EQ(c1->R().r[0], 0x1234);
    ASSERT_EQ(c1->R().r[1], 0x00FF);
    uint16_t lastMl = c1->R().ml;
    uint16_t lastMh = c1->R().mh;
    // Clock 1 is the step that issues the mul. Bit 0 of ar is the done flag and may rise on clock
    // 32 only, not sooner.
    for (int32_t clock = 1; clock <= 32; ++clock) {
        SCOPED_TRACE(clock);
        Step(*c1);
        EXPECT_EQ((c1->R().ar & 1u) != 0, clock == 32);
        // ml moves on the odd clocks of the operation, mh on the even ones.
        if (clock % 2 == 0) {
            EXPECT_EQ(c1->R().ml, lastMl);
        } else {
            EXPECT_EQ(c1->R().mh, lastMh);
        }
        lastMl = c1->R().ml;
        lastMh = c1->R().mh;
    }
    // 0x1234 × 0x00FF is 0x1221CC, so ml ends as 0x21CC and mh as 0x0012. The product needs both
    // registers.
    const uint32_t product = 0x1234u * 0x00FFu;
    EXPECT_EQ(c1->R().ml, product & 0xFFFF);
    EXPECT_EQ(c1->R().mh, product >> 16);
}

// Bit 15 of ar keeps the last bit shifted out and bit 0 tells that the shift is done. Example:
// 0x4001 shifted left twice is 0x10004, so the register holds 0x0004 and the 1 that left last is
// kept.
TEST_F(Steps, ShiftsMoveOneBitAClockAndKeepTheBitShiftedOut) {
    Enable();
    struct Case {
        const char* mnemonic;
        uint16_t value;
        uint32_t count;
        uint16_t result;
        bool sb;
    };
    // For 0x8002, shrsi repeats the sign bit and gives 0xC001, with a 0 shifted out; shri fills
    // with 0, so 0x8003 becomes 0x4001.
    const Case cases[] = {
        {"shli", 0xC001, 1, 0x8002, true},  {"shli", 0x4001, 2, 0x0004, true},
        {"shri", 0x8003, 1, 0x4001, true},  {"shrsi", 0x8002, 1, 0xC001, false},
        {"shlsi", 0xC001, 1, 0x8002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mnemonic << " " << c.count);
        manager.ResetAll();
        Enable();
        Code({Op(c.mnemonic, {2, c.count})});
        Start(*c1);
        // Set after the start step, which runs no opcode, so the value is in place when the shift
        // is issued.
        c1->R().r[2] = c.value;
        for (uint32_t k = 0; k < c.count; ++k) {
            Step(*c1);
        }
        EXPECT_EQ(c1->R().r[2], c.result);
        EXPECT_EQ((c1->R().ar & 0x8000u) != 0, c.sb);
        EXPECT_EQ(c1->R().ar & 1u, 1u);
    }
}

// The shift by 3 is still under way when addi writes the same register. From 1, the first clock
// gives 2 and the second 4; that 4 must remain, not the sum from addi.
TEST_F(Steps, AnAluWriteOfTheShiftersRegisterWarnsAndTheShifterWins) {
    Setting_Guard alert(MC33816_ALERT_ON_ALU_WRITE_OF_SHIFTER_DST, 1);
    Enable();
    Code({Op("shli", {2, 3}), Op("addi", {0, 1, 2})});
    Start(*c1);
    c1->R().r[2] = 1;
    Step(*c1);
    screen.clear();
    Step(*c1);
    EXPECT_TRUE(Shown("The same register that is the destination of an ALU operation\nis ALSO being writen"))
        << screen;
    EXPECT_EQ(c1->R().r[2], 4);
}

TEST_F(Steps, CountersCountToTheirEndValuesAndThePrescaledOnesSlower) {
    Enable();
    // A jump to itself keeps the core busy without touching the counters.
    Code({Op("jmpr", {0})});
    c1->Core().prescaler = {3, 1}; // counter 3 every third clock, counter 4 every clock
    Start(*c1);
    c1->R().eoc = {4, 0, 2, 3};
    // The clock that reaches an end value still counts; the next one raises the terminal count.
    for (int32_t clock = 1; clock <= 7; ++clock) {
        // Seven clocks cover the slowest one: counter 3 needs at most six for its two counts at
        // one in three, and one more for its terminal count. The others reach their ends sooner
        // and must then stand still.
        Step(*c1);
    }
    EXPECT_EQ(c1->R().cnt[0], 4);
    EXPECT_EQ(c1->R().cnt[1], 0);
    EXPECT_EQ(c1->R().cnt[2], 2);
    EXPECT_EQ(c1->R().cnt[3], 3);
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + n), 1u) << n;
    }
    // A second, shorter run looks inside the prescaler: after two clocks counter 3 has not moved,
    // while counter 2, whose end value is 0, already shows its terminal count.
    manager.ResetAll();
    Enable();
    Start(*c1);
    c1->Core().prescaler = {3, 1};
    c1->R().eoc = {4, 0, 2, 3};
    Step(*c1);
    Step(*c1);
    EXPECT_EQ(c1->R().cnt[2], 0);
    EXPECT_EQ(c1->PrescaleCount(0), 2u);
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + 2), 0u);
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + 1), 1u);
}

// Both edges of the start pin are set to request the interrupt. The rising edge enters the
// routine; the falling edge comes while it is still being served, so it is refused with a warning
// and the one pending request stays.
TEST_F(Steps, StartEdgesRaiseSoftwareInterruptsAndASecondOneIsRefused) {
    Setting_Guard alert(MC33816_ALERT_ON_SECOND_START_INTR_BEFORE_FIRST_DONE, 1);
    Enable();
    Code({Op("jmpr", {0})});
    Code({Op("jmpr", {0})}, 0x20);
    CoreRegs& core = c1->Core();
    core.startSensitivity = 1;
    core.startBeginInterrupt = 1;
    core.startEndInterrupt = 1;
    // A word address: the routine is the jump to itself at byte 0x20, which never returns and so
    // keeps the service active.
    core.swInterruptAddress = 0x10;
    core.swInterruptWritten = 1;
    Start(*c1);
    c1->SetPin(32);
    Step(*c1);
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_START_EVENT), 1u);
    EXPECT_EQ(c1->StartLatch(), 1);
    EXPECT_EQ(c1->LatchedStartPins(), 1);
    EXPECT_EQ(c1->PendingSoftware(), 1);
    EXPECT_EQ(core.serviceActive, 1);
    EXPECT_EQ(core.activeKind, 0u);
    // The edge is seen and the routine entered within one step. The return address is that of the
    // jump at 0, which was running.
    EXPECT_EQ(c1->Pc(), 0x20);
    EXPECT_EQ(core.returnAddress, 0);
    screen.clear();
    c1->ClearPin(32);
    Step(*c1);
    EXPECT_TRUE(Shown("A rising start edge has been detected")) << screen;
    EXPECT_EQ(TheScreen().m_currentCode, 0x131FA674u);
    EXPECT_EQ(c1->PendingSoftware(), 1);
}

// First a request made before the core has started, then one that arrives during a wait. Neither
// may be lost, and neither may start the core or end the wait.
TEST_F(Steps, InterruptsWaitForTheCoreToStartAndEnterWhileItWaits) {
    Enable();
    c1->Chan().preFlashEnable = 0;
    c1->Core().diagAddress = 0x20;
    c1->Core().diagWritten = 1;
    // The second argument raises the diagnostic interrupt, whose word address 0x20 is byte 0x40.
    c1->RaiseChipInterrupts(false, true);
    for (int32_t k = 0; k < 3; ++k) {
        Step(*c1);
    }
    // Not started: the request stays pending and no routine is entered.
    EXPECT_EQ(c1->Pc(), -1);
    EXPECT_EQ(c1->Core().serviceActive, 0);
    EXPECT_EQ(c1->PendingDiagnostic(), 1);

    const uint32_t tc1 = Condition("tc1");
    Code({Op("cwer", {4, tc1, 0}), Op("wait", {1})});
    c1->Chan().preFlashEnable = 1;
    Step(*c1); // starts, then enters the routine at once
    EXPECT_EQ(c1->Core().serviceActive, 1);
    EXPECT_EQ(c1->Core().activeKind, 2u);
    EXPECT_EQ(c1->Pc(), 0x40);
    EXPECT_EQ(c1->Core().returnAddress, 0);

    // Entered while waiting: pc moves, the wait holds until the row fires.
    manager.ResetAll();
    Enable();
    c1->Core().diagAddress = 0x20;
    c1->Core().diagWritten = 1;
    // An end value of 10 leaves tc1 false when the wait is reached, so the core is really waiting
    // when the interrupt comes.
    c1->R().eoc[0] = 10;
    c1->R().eocWritten[0] = 1;
    Start(*c1);
    Step(*c1);
    Step(*c1);
    ASSERT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 1u);
    c1->RaiseChipInterrupts(false, true);
    Step(*c1);
    EXPECT_EQ(c1->Pc(), 0x40);
    const int32_t executed = c1->InstructionCounter();
    // The limit of 12 keeps a row that never fires from hanging the test; the assertion after the
    // loop reports that case. Until it fires, each clock is idle and no instruction of the routine
    // is counted.
    for (int32_t k = 0; k < 12 && !c1->WaitJumpPending(); ++k) {
        const int32_t result = Step(*c1);
        ASSERT_EQ(c1->InstructionCounter(), executed);
        ASSERT_EQ(result, c1->WaitJumpPending() ? 0 : 1);
    }
    ASSERT_TRUE(c1->WaitJumpPending());
    // The row's jump replaces the routine's address in pc, yet the service stays active because no
    // return was executed.
    EXPECT_EQ(c1->Pc(), 8);
    EXPECT_EQ(c1->Core().serviceActive, 1);
}

// C4 is the core that the register file names as updater, at index 4 of cores. Its step alone
// carries chip-wide state to the pins, so changes are seen only after Step(updater).
TEST_F(Steps, TheUpdaterDrivesIrqbAndDrivenDisablesTheDrivers) {
    Enable();
    Mc33816SimTarget& updater = Core("C4");
    ASSERT_EQ(updater.Regs().cores[4], &updater);
    updater.Regs().Shared(0x1C0) = 1;
    updater.Chan().signaturePending = 0;
    updater.Regs().keep[KEEP_CHIP_FAULT_IRQ] = 0;
    updater.Regs().driverStatus = 0x20;
    Step(updater);
    EXPECT_EQ(updater.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 1u);
    // A core other than the updater leaves IRQB alone.
    updater.Regs().keep[KEEP_CHIP_FAULT_IRQ] = 1;
    Step(*c1);
    EXPECT_EQ(updater.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 1u);
    Step(updater);
    EXPECT_EQ(updater.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 0u);

    // DRVEN low with its disable enabled: driver status bit 5 goes, enabled cores get the interrupt.
    updater.Regs().driverConfig = static_cast<uint16_t>(updater.Regs().driverConfig | 1u << 9);
    // Only c2 asks for this interrupt; c1 has not, so its pending flag must stay 0 although both
    // see the same event.
    c2->Core().driverDisabledEnable = 1;
    updater.ClearPin(Mc33816SimTarget::SIGNAL_DRVEN);
    Step(updater);
    EXPECT_EQ(updater.Regs().driverStatus & 0x20u, 0u);
    EXPECT_EQ(c2->PendingDriverDisabled(), 1);
    EXPECT_EQ(c1->PendingDriverDisabled(), 0);
}

TEST_F(Steps, TheAnalogTimeStepIsTheWholeProductPastFourMicroseconds) {
    // 64 × 100 ns is 6.4 µs, more than 2^32 fs: a 32-bit product would give about 2.1 µs.
    Mc33816SimTarget& updater = Core("C4");
    updater.vtt_SetClockPeriod(100000000);
    updater.Regs().Shared(0x1C0) = 63;
    updater.Models().converter.enabled = 1;
    updater.SetPin(11);
    // A second converter model is stepped by hand with the same inputs. This happens before the
    // updater's step, because that step changes the boost voltage that both must start from.
    DcDcConverter expected(manager, 0);
    expected.enabled = 1;
    double boost = updater.Regs().boostVoltage;
    expected.Step(true, 6.4e-6, updater.Regs().batteryVoltage, boost, updater.Regs().boostCapacitance);
    Step(updater);
    // Guards the comparison below, which would also hold if both currents had stayed at zero.
    EXPECT_GT(expected.inductorCurrent, 0.0);
    EXPECT_DOUBLE_EQ(updater.Models().converter.inductorCurrent, expected.inductorCurrent);
    EXPECT_DOUBLE_EQ(updater.Regs().boostVoltage, boost);
}

TEST_F(Steps, ChangedSignalsAreLoggedAndStepsTraced) {
    Enable();
    // Jump operands are in words from the jump itself, as five-bit two's complement: 2 leads from
    // byte 0 to byte 4, and 0x1E is -2, back to 0. The two jumps make an endless loop.
    Code({Op("jmpr", {2}), 0, Op("jmpr", {0x1E})});
    Top_Trace& trace = c1->GetTrace();
    trace.SetKindOption(TRACE_STEP, true);
    Start(*c1);
    Step(*c1);
    Step(*c1);
    Step(*c1);
    trace.SetKindOption(TRACE_STEP, false);
    // Each new pc gives a record; the start's own pc is the previous one of the first step.
    int32_t records = 0;
    uint32_t addresses[8] = {};
    for (uint32_t n = 0; n < 64 && records < 8; ++n) {
        const TraceRecord& r = trace.GetSlot(n);
        if (r.kind == TRACE_STEP) {
            addresses[records++] = r.wordA;
        }
    }
    ASSERT_EQ(records, 3);
    EXPECT_EQ(addresses[0], 4u);
    EXPECT_EQ(addresses[1], 0u);
    EXPECT_EQ(addresses[2], 4u);
}

// The wait count given to set_to_running is 2. The first kind counts state entries and stops with
// 13, the second counts state exits and stops with 14.
TEST_F(Steps, AStateExitAndAStateEntryCountTheirWaits) {
    Enable();
    Code({Op("jmpr", {2}), 0, Op("jmpr", {0x1E})});
    c1->OpcodeEntry(0).SetStateBoundaries(true, false);
    c1->OpcodeEntry(2).SetStateBoundaries(false, true);
    struct Case {
        int32_t kind;
        int32_t steps;
        int32_t stop;
    };
    // The start enters the state at 0 and the third clock again; the exit word 4 runs in the third
    // and the fifth.
    const Case cases[] = {{RUN_STEP_THREAD, 3, 13}, {RUN_STEP_CHANNEL_THREAD, 5, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        manager.ResetAll();
        Enable();
        // Boundaries are indexed by word, so entry 2 is the opcode at byte 4. They are set again
        // for each case, after the reset.
        c1->OpcodeEntry(0).SetStateBoundaries(true, false);
        c1->OpcodeEntry(2).SetStateBoundaries(false, true);
        ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        c1->set_to_running(c.kind, 2, 0);
        // The start step is one of these steps: word 0 runs second, the jump back third.
        for (int32_t k = 0; k < c.steps; ++k) {
            Step(*c1);
        }
        EXPECT_EQ(manager.GetStopReason(), c.stop);
        uint32_t last = 0;
        uint32_t previous = 0;
        c1->vtt_GetLastAddresses(last, previous);
        EXPECT_EQ(last, 0u);
    }
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

// Built from a script whose code RAM is shorter than usual, so an entry point can lie beyond it.
// The core tries again at every step: pc stays at 0x100 and the error comes back each time.
TEST_F(Mc33816Chip, AFaultedFetchWarnsReturnsThreeAndStillTakesItsTime) {
    int32_t built = -1;
    screen = CaptureScreen([&] {
        built = manager.RunBuildScriptFile(DataFile("Mc33816ShortCode.VrexBuild").c_str());
        manager.ResetAll();
    });
    ASSERT_EQ(built, 0) << screen;
    Mc33816SimTarget& c1 = Core("C1");
    c1.vtt_SetClockPeriod(kPeriod);
    c1.Regs().Shared(0x1C0) = 4;
    c1.Chan().signaturePending = 0;
    c1.Chan().preFlashEnable = 1;
    c1.Chan().core[0].entryPoint = 0x80; // byte address 0x100, past the code RAM
    int32_t reason = 0;
    // The first step only starts the core; the fetch under test begins with the next one. Screen
    // is replaced here, not added to, so each round must show its own warning.
    screen = CaptureScreen([&] { c1.Step(reason); });
    for (int32_t k = 0; k < 2; ++k) {
        const uint32_t before = c1.GetTime().low;
        int32_t result = -1;
        screen = CaptureScreen([&] { result = c1.Step(reason); });
        EXPECT_EQ(result, 3);
        EXPECT_NE(
            screen.find("Bad access when fetching instruction.\nThis is a result of a problem in the Build "
                        "Batch file."),
            std::string::npos)
            << screen;
        // 0x1C0 holds 4, which is divider 5: a failed fetch costs the full 50000 fs.
        EXPECT_EQ(c1.GetTime().low - before, 5 * kPeriod);
        EXPECT_EQ(c1.Pc(), 0x100);
    }
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

// Each core loops on its own counter and wait row, and each pair shares one word of data RAM.
// Wrong row ownership would upset the loop counts, and a wrong order within a clock would upset
// the loaded values.
TEST_F(Steps, FourBoundCoresRunAtEqualTimesInSubIdOrderEachOnItsOwnRows) {
    Enable(true);
    Mc33816RegisterFile& regs = c1->Regs();
    // The second channel takes over the whole enabled setup of the first, after which the entry
    // points are placed for all four cores.
    regs.chan[1] = regs.chan[0];
    regs.chan[1].core[0].entryPoint = 0;
    regs.chan[1].core[1].entryPoint = 0x20;
    regs.chan[0].core[1].entryPoint = 0x20;
    struct Program {
        const char* core;
        uint32_t base;
        uint32_t end;     // counter 1's end value
        bool stores;      // stores its end value in word 0x10; else loads that word into r1
        uint32_t counted; // the register of its loop count
        uint16_t loops;   // loop counts in the 100 clocks before 4 ns: E + 4 clocks a loop from clock 4
        uint16_t loaded;
    };
    // C1 has end value 5, so a loop takes 9 clocks: it counts at clocks 4, 13, 22 and so on up to
    // 94, which is 11 times. C2 with 9 takes 13 clocks a loop and gets to 8.
    const Program programs[] = {{"C1", 0x00, 5, true, 0, 11, 0},
                                {"C2", 0x20, 9, false, 2, 8, 5},
                                {"C3", 0x00, 6, true, 0, 10, 0},
                                {"C4", 0x20, 7, false, 2, 9, 6}};
    const uint32_t tc1 = Condition("tc1");
    for (const Program& p : programs) {
        Mc33816SimTarget& core = Core(p.core);
        auto put = [&](uint32_t word, uint16_t op) {
            // Written through the core's own memory map, so C1 and C3 can both start at word 0:
            // each channel has its own code memory.
            Mem_Access_Data request;
            request.Set(2 * (p.base + word), Mc33816SimTarget::PROGRAM_SPACE, MEM_WRITE_16);
            request.data16 = op;
            core.GetMemMap().vmm_MemAccess(request);
            ASSERT_FALSE(request.Faulted());
        };
        put(0, Op("ldirl", {p.end, 1}));
        put(1, Op("cp", {5, 16}));
        put(2, p.stores ? Op("store", {5, 0x10, 0}) : Op("load", {0x10, 1, 0}));
        put(3, Op("addi", {p.counted, 1, p.counted}));
        put(4, Op("ldirl", {0, 1}));
        put(5, Op("cp", {5, 12}));
        // 0x1D is -3 in five bits: from word 6 the row leads back to word 3, the addi that counts
        // the loop.
        put(6, Op("cwer", {0x1D, tc1, 0}));
        put(7, Op("wait", {1}));
        if (p.stores) {
            Mem_Access_Data request;
            request.Set(0x20, Mc33816SimTarget::DATA_SPACE, MEM_WRITE_16);
            core.GetMemMap().vmm_MemAccess(request);
        }
    }
    TimeDigits delta;
    // The 4 in this place is 4 ns, or 100 clocks of 4 × 10000 fs.
    delta.Set({0, 0, 0, 0, 0, 0, 4, 0, 0});
    manager.GetTime().SetGotoDeltaDigits(delta);
    manager.GetTime().SelectGotoDelta();
    ASSERT_EQ(manager.StartRun(RUN_TO_TIME, c1->GetTargetIndex(), 0, 0), 0);
    bool pending = true;
    int32_t stopped = 0;
    screen += CaptureScreen([&] {
        // The bound ends the test even if the run never reaches its time; the stop reason checked
        // next tells the two apart.
        for (int32_t k = 0; k < 1000 && manager.GetStopReason() == STOP_RUNNING; ++k) {
            manager.Run(pending, stopped);
        }
    });
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED) << screen;
    for (const Program& p : programs) {
        SCOPED_TRACE(p.core);
        Mc33816SimTarget& core = Core(p.core);
        EXPECT_EQ(core.GetTime().low, 100 * 4 * kPeriod);
        EXPECT_EQ(core.R().r[p.counted], p.loops);
        // The core of the lower sub-ID stored in the same clock, before this one loaded.
        if (!p.stores) {
            EXPECT_EQ(core.R().r[1], p.loaded);
        }
    }
}

TEST_F(Steps, AReturnFromSubroutineCountsAStepOut) {
    Enable();
    // The call at word 0 goes to the return at word 2, which leads back to word 1, byte address 2.
    Code({Op("jtsr", {2}), Op("jmpr", {0}), Op("rfs", {})});
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    // The partner's own wait: the target's would make a step out without source lines a step into.
    c1->Top_Partner::set_to_running(RUN_STEP_OUT, 1, 0);
    Start(*c1);
    Step(*c1);
    // The call alone must not end a step out; the return in the next step does.
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    Step(*c1);
    EXPECT_EQ(manager.GetStopReason(), 2);
    EXPECT_EQ(c1->Pc(), 2);
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

TEST_F(Steps, TheSignalsAreLoggedOnlyWhenTheyChange) {
    Enable();
    // The third word jumps to itself, so the later steps have nothing new to log.
    Code({Op("dfsct", {0, 5, 1}), Op("stos", {2, 0, 0}), Op("jmpr", {0})});
    Tpu_Sim_Scope_Data& scope = *c1->vtt_GetScopeData();
    Start(*c1);
    // Taken after the start step, so that anything logged by the start itself stays out of the
    // count.
    const uint32_t before = scope.GetWritePosition();
    Step(*c1); // dfsct: no signal changes
    EXPECT_EQ(scope.GetWritePosition(), before);
    Step(*c1); // stos: hs1 on
    EXPECT_EQ(scope.GetWritePosition(), before + 1);
    Step(*c1);
    Step(*c1);
    EXPECT_EQ(scope.GetWritePosition(), before + 1);
    EXPECT_EQ(c1->GetPinState(0), 1u);
}

} // namespace
} // namespace mc33816_test
