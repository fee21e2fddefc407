/*
 * Runs a simulated CPU32 one step at a time and checks what a step leaves behind: registers, stack
 * frames, elapsed time and printed text. A test prepares registers, vectors and memory, places
 * opcode words at CODE with Program, then calls Step or StepShown; the latter also hands back the
 * text shown. Return values matter: 0 for a step that ran an instruction or entered its exception,
 * 1 for an interrupt taken, 2 for a stopped processor. The table-driven cases reuse one processor,
 * so they reset it and set up again whatever the previous pass may have changed.
 */
#include "engine/cpu32_tpu/tests/Sim_Cpu32_Fixture.h"
#include "engine/framework/trace/Top_Trace.h"

#include <gtest/gtest.h>

namespace {

using cpu32_sim_test::BUS_ERROR_AT;
using cpu32_sim_test::CODE;
using cpu32_sim_test::Sim_Cpu32_Fixture;
using cpu32_sim_test::STACK;

// GoogleTest builds a new object for each test, so memory, registers and block attributes do not
// leak from one test to the next. Passes of a loop inside one test do share them.
class Cpu32Step : public testing::Test, public Sim_Cpu32_Fixture {};

// Reset loads the supervisor stack pointer from the long word at 0 and the PC from the one at 4.
// Of the status register it forces the upper byte to 0x27 (supervisor, mask 7) and leaves the
// flags, so 0x0004 becomes 0x2704. Data registers survive, which is why the later loops set theirs
// again after a reset.
TEST_F(Cpu32Step, ResetReadsTheStackPointerAndThePcAndKeepsTheDataRegisters) {
    SetD(3, 0x33);
    PokeLong(0, 0x7000);
    PokeLong(4, 0x2468);
    SetSR(0x0004);
    cpu().vtt_Reset();
    EXPECT_EQ(A(7), 0x7000u);
    EXPECT_EQ(PC(), 0x2468u);
    EXPECT_EQ(SR() & 0xFF00u, 0x2700u);
    EXPECT_EQ(SR() & 0x1Fu, 0x04u);
    EXPECT_EQ(D(3), 0x33u);
    EXPECT_TRUE(cpu().vtt_IsTimeZero());
    Program({0x4E71});
    Step();
    EXPECT_FALSE(cpu().vtt_IsTimeZero());
}

// BGND makes Step answer 2 with the PC still on the opcode and the clock unmoved. Tracing of steps
// is switched on first, so the stop is exercised with that option active.
TEST_F(Cpu32Step, BgndStopsWithoutTimeOrTrace) {
    cpu().GetTrace().SetKindOption(TRACE_STEP, true);
    Program({0x4AFA});
    const Time96 before = cpu().GetTime();
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(PC(), CODE);
    EXPECT_EQ(CyclesSince(before), 0u);
    EXPECT_FALSE(cpu().GetTime() > before);
}

// A NOP is charged the larger of its own minimum and its bus time: with 0 waits the minimum of 2
// cycles counts, with 6 the bus time of 6 does.
TEST_F(Cpu32Step, AnInstructionCostsItsMinimumOrItsBusCycles) {
    struct Case {
        uint32_t waits;
        uint64_t cycles;
    };
    // From reset, and from times where the charge carries into the middle and the high word.
    const Time96 starts[] = {Time96{}, Time96{0, 7, 0xFFFFFFF9u}, Time96{3, 0xFFFFFFFFu, 0xFFFFFFF0u}};
    for (const Case c : {Case{0, 2}, Case{6, 6}}) {
        for (const Time96& start : starts) {
            SCOPED_TRACE(testing::Message()
                         << c.waits << " waits from " << start.high << ':' << start.middle);
            cpu().vtt_Reset();
            map().SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_TIMING, c.waits, c.waits);
            Program({0x4E71});
            // The first start has a low word of zero and keeps the time that reset left; the other
            // two are set explicitly.
            if (start.low != 0) {
                cpu().SetTime(start);
            }
            const Time96 before = cpu().GetTime();
            EXPECT_EQ(Step(), 0);
            EXPECT_EQ(CyclesSince(before), c.cycles);
            // The whole 96-bit time is compared, not just the cycle count, so a carry lost between
            // the words shows up here.
            Time96 expected = before;
            Time96::AddProduct(expected, static_cast<uint32_t>(c.cycles), cpu().GetClockPeriod());
            EXPECT_TRUE(cpu().GetTime() == expected);
            EXPECT_EQ(PC(), CODE + 2);
        }
    }
}

// An interrupt is taken when its level is strictly above the mask: 5 passes mask 4 but not mask 5,
// and level 7 is held off by mask 7 as well. When it is taken, the step does the exception entry
// and not the NOP, so the stacked PC is still CODE.
TEST_F(Cpu32Step, InterruptsAreTakenAboveTheMask) {
    struct Case {
        uint32_t mask;
        int32_t level;
        bool taken;
    };
    const Case cases[] = {{4, 5, true}, {5, 5, false}, {7, 7, false}, {0, 1, true}};
    for (const Case& c : cases) {
        // Mask and level become two decimal digits: mask 4 with level 5 is reported as 45.
        SCOPED_TRACE(c.mask * 10 + static_cast<uint32_t>(c.level));
        cpu().vtt_Reset();
        // Takes out the entry that an earlier pass added under the same two ids, so that one pass
        // cannot see the interrupt of another.
        cpu().GetIntrList().RemoveIntr(1, 1);
        ASSERT_EQ(cpu().GetIntrList().AddIntr(1, 1, 0x40, c.level, 1, Time96{}), 0);
        PokeLong(0x40 * 4, 0x2400);
        // Supervisor bit, mask and all five flags: mask 4 gives 0x241F, and the frame must hold
        // exactly this old value although the live mask has moved on to the interrupt level.
        SetSR(0x2000 | (c.mask << 8) | 0x1F);
        Program({0x4E71});
        const uint32_t sp = A(7);
        if (c.taken) {
            EXPECT_EQ(Step(), 1);
            EXPECT_EQ(PC(), 0x2400u);
            EXPECT_EQ(A(7), sp - 8);
            EXPECT_EQ(Peek(A(7), 2), 0x2000u | (c.mask << 8) | 0x1F);
            EXPECT_EQ(Peek(A(7) + 2, 4), CODE);
            // The format nibble is 0, so the word is just the vector offset, 0x40 * 4 = 0x100.
            EXPECT_EQ(Peek(A(7) + 6, 2), 0x40u * 4);
            EXPECT_EQ((SR() >> 8) & 7, static_cast<uint32_t>(c.level));
        } else {
            EXPECT_EQ(Step(), 0);
            EXPECT_EQ(PC(), CODE + 2);
            EXPECT_EQ(A(7), sp);
        }
    }
}

// The frame of a faulted instruction, from the stack pointer up.
struct Frame_C {
    // The fields are all widened to 32 bits, but on the stack sr, formatVector, count and status
    // are words and the rest long words: 4 * 2 + 4 * 4 = 24 bytes, the distance the tests expect
    // between STACK and A7.
    uint32_t sr, returnPc, formatVector, faultAddress, dataBuffer, instructionPc, count, status;
};

// Reads relative to the current A7, so it has to be called straight after the faulting step,
// before anything else moves the stack. The initialisers follow the member order of Frame_C;
// reordering one side without the other would silently swap fields.
Frame_C ReadFrameC(Sim_Cpu32_Fixture& f) {
    const uint32_t sp = f.A(7);
    return {f.Peek(sp, 2),      f.Peek(sp + 2, 4),  f.Peek(sp + 6, 2),  f.Peek(sp + 8, 4),
            f.Peek(sp + 12, 4), f.Peek(sp + 16, 4), f.Peek(sp + 20, 2), f.Peek(sp + 22, 2)};
}

// The return PC tells the two kinds of fault apart. A failed operand read leaves it at CODE, while
// a failed write has it past all words of the instruction, CODE + 2 or CODE + 4. The separate
// instruction PC is CODE in both.
TEST_F(Cpu32Step, FaultsPushAFormatCFrameWithTheRightPcs) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t a0;
        uint32_t vector;
        uint32_t returnPc;
        uint32_t faultAddress;
        // The status register of the frame: a write-back fault comes after the operation set the flags.
        uint32_t sr;
    };
    // The starting status 0x2015 has X, Z and C set. Moving a zero clears C, sets Z and leaves X,
    // so the write rows expect 0x2014, while the read rows still show 0x2015 because no flag was
    // computed yet.
    const Case cases[] = {
        // A fault while reading an operand restarts the instruction.
        {"odd source", {0x3010}, 0x3001, 3, CODE, 0x3001, 0x2015},                   // move.w (a0),d0
        {"bus error source", {0x2010}, BUS_ERROR_AT, 2, CODE, BUS_ERROR_AT, 0x2015}, // move.l (a0),d0
        // A fault while writing back returns past the instruction.
        {"bus error write", {0x2080}, BUS_ERROR_AT + 8, 2, CODE + 2, BUS_ERROR_AT + 8, 0x2014}, // move.l
                                                                                                // d0,(a0)
        {"odd write", {0x3140, 0x0001}, 0x3000, 3, CODE + 4, 0x3001, 0x2014}, // move.w d0,(1,a0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        SetA(0, c.a0);
        SetD(0, 0);
        Program(c.words);
        SetSR(0x2015);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        EXPECT_EQ(PC(), Handler(c.vector));
        EXPECT_EQ(A(7), STACK - 24);
        const Frame_C frame = ReadFrameC(*this);
        EXPECT_EQ(frame.sr, c.sr);
        EXPECT_EQ(frame.returnPc, c.returnPc);
        // Format 0xC sits in the top nibble above the vector offset: vector 3 gives 0xC00C, vector
        // 2 gives 0xC008.
        EXPECT_EQ(frame.formatVector, 0xC000u | (c.vector * 4));
        EXPECT_EQ(frame.faultAddress, c.faultAddress);
        EXPECT_EQ(frame.dataBuffer, 0x2039u);
        EXPECT_EQ(frame.instructionPc, CODE);
        EXPECT_EQ(frame.count, 0u);
        EXPECT_EQ(frame.status, 0x0465u);
    }
}

// Nothing has been completed in these cases, so the return PC and the instruction PC both equal
// the starting PC. The frame goes to the supervisor stack even when the fault arose in user state,
// and its status word keeps the state from before the switch.
TEST_F(Cpu32Step, FaultsOfTheFetchAndOfTheOperationRestartTheInstruction) {
    struct Case {
        const char* name;
        uint32_t pc;
        uint32_t usp;
        uint32_t sr;
        uint32_t vector;
        uint32_t faultAddress;
    };
    const Case cases[] = {
        {"opcode at an odd address", CODE + 1, 0x7000, 0x2000, 3, CODE + 1},
        {"opcode in the bus-error block", BUS_ERROR_AT, 0x7000, 0x2000, 2, BUS_ERROR_AT},
        // RTS in user state pops from the user stack, which lies in the bus-error block.
        {"pop of the operation", CODE, BUS_ERROR_AT + 0x10, 0x0000, 2, BUS_ERROR_AT + 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        PokeWords(CODE, {0x4E75}); // rts
        Set(cpu32_reg::REG_USP, c.usp);
        // The PC is set directly because two rows start away from CODE, where the RTS was placed.
        Set(cpu32_reg::REG_PC, c.pc);
        SetSR(c.sr);
        EXPECT_EQ(Step(), 0);
        EXPECT_EQ(PC(), Handler(c.vector));
        EXPECT_EQ(A(7), STACK - 24);
        EXPECT_TRUE(cpu().IsSupervisor());
        const Frame_C frame = ReadFrameC(*this);
        EXPECT_EQ(frame.sr, c.sr);
        EXPECT_EQ(frame.returnPc, c.pc);
        EXPECT_EQ(frame.formatVector, 0xC000u | (c.vector * 4));
        EXPECT_EQ(frame.faultAddress, c.faultAddress);
        EXPECT_EQ(frame.instructionPc, c.pc);
        EXPECT_EQ(frame.status, 0x0465u);
        // The failed pop must not have advanced the user stack pointer, or the restarted RTS would
        // pop from the wrong place.
        EXPECT_EQ(Get(cpu32_reg::REG_USP), c.usp);
    }
}

// The block's attribute is limited to the user data space by its bit mask. The refused read ends
// in vector 8 with a short 8-byte frame instead of the 24-byte fault frame, and D0 keeps its old
// value.
TEST_F(Cpu32Step, SupervisorMemoryReadInUserStateIsAPrivilegeViolation) {
    map().AddMemBlockWithStorage(0x50000, 0x50FFF, "Supervisor", 0xFF);
    map().SetBlockAttr("Supervisor", 1u << USER_DATA_SPACE, MEM_ALL_KINDS, BLOCK_ATTR_PRIV_VIOLATION);
    Set(cpu32_reg::REG_USP, 0x7000);
    SetA(0, 0x50000);
    SetD(0, 0x1234);
    Program({0x2010}); // move.l (a0),d0
    SetSR(0x0000);
    std::string shown;
    EXPECT_EQ(StepShown(shown), 0);
    EXPECT_NE(shown.find("Priviledged (SUPERVISOR) memory has been accessed"), std::string::npos) << shown;
    EXPECT_EQ(PC(), Handler(8));
    EXPECT_EQ(A(7), STACK - 8);
    EXPECT_EQ(Peek(A(7), 2), 0x0000u);
    EXPECT_EQ(Peek(A(7) + 2, 4), CODE);
    EXPECT_EQ(Peek(A(7) + 6, 2), 8u * 4);
    EXPECT_EQ(D(0), 0x1234u);
}

// ILLEGAL, undecodable, A-line, F-line and privileged opcodes stack their own address; the traps,
// CHK and the division stack the address after the instruction. Format 2 frames are 12 bytes
// because they add the instruction's address at offset 8, which the return PC no longer gives.
TEST_F(Cpu32Step, ExceptionsOfInstructionsPushTheirFramesAndReturnPcs) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t sr;
        uint32_t vector;
        uint32_t format;
        uint32_t returnPc;
    };
    const Case cases[] = {
        {"ILLEGAL", {0x4AFC}, 0x2000, 4, 0, CODE},
        {"undecodable", {0x4AFB}, 0x2000, 4, 0, CODE},
        {"A line", {0xA123}, 0x2000, 10, 0, CODE},
        {"F line", {0xFFFF}, 0x2000, 11, 0, CODE},
        {"TRAP #3", {0x4E43}, 0x2000, 35, 0, CODE + 2},
        {"TRAPV with V", {0x4E76}, 0x2002, 7, 0x2000, CODE + 2},
        {"TRAPEQ.W with Z", {0x57FA, 0x1234}, 0x2004, 7, 0x2000, CODE + 4},
        {"CHK.W out of bounds", {0x4181}, 0x2000, 6, 0x2000, CODE + 2},     // chk.w d1,d0 (d0 = 5, d1 = 3)
        {"DIVU.W by zero", {0x80C2}, 0x2000, 5, 0x2000, CODE + 2},          // divu.w d2,d0
        {"privileged in user state", {0x46FC, 0x2700}, 0x0000, 8, 0, CODE}, // move #0x2700,sr
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        Set(cpu32_reg::REG_USP, 0x7000);
        SetD(0, 5);
        SetD(1, 3);
        SetD(2, 0);
        Program(c.words);
        SetSR(c.sr);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        EXPECT_EQ(PC(), Handler(c.vector));
        const uint32_t size = c.format == 0x2000 ? 12u : 8u;
        EXPECT_EQ(A(7), STACK - size);
        EXPECT_EQ(Peek(A(7), 2), c.sr);
        EXPECT_EQ(Peek(A(7) + 2, 4), c.returnPc);
        // For CHK this is 0x2000 | 6 * 4 = 0x2018; TRAP #3 uses vector 32 + 3 = 35 and gives
        // 0x008C.
        EXPECT_EQ(Peek(A(7) + 6, 2), c.format | (c.vector * 4));
        if (c.format == 0x2000) {
            EXPECT_EQ(Peek(A(7) + 8, 4), CODE);
        }
        EXPECT_TRUE(cpu().IsSupervisor());
        EXPECT_EQ(D(0), 5u);
    }
}

// The handler address is read at VBR + 35 * 4 = 0x1000 + 0x8C = 0x108C, so a lookup that ignored
// the vector base would miss the 0x3300 stored there.
TEST_F(Cpu32Step, TrapReadsItsVectorThroughTheVectorBaseAndCostsAtLeast38Cycles) {
    Set(cpu32_reg::REG_VBR, 0x1000);
    PokeLong(0x108C, 0x3300);
    Program({0x4E43}, 0x2000);
    const Time96 before = cpu().GetTime();
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(PC(), 0x3300u);
    EXPECT_EQ(CyclesSince(before), 38u);
}

// RTE removes 8 bytes plus what the format adds: 8, 12 and 24 bytes for formats 0, 2 and 0xC. The
// restored status 0x0013 has the supervisor bit clear, so A7 then shows the user pointer and the
// unwound one is read through GetSsp. An unknown format raises vector 14 with the RTE's own
// address stacked.
TEST_F(Cpu32Step, RteUnwindsEachFormatAndRefusesOthers) {
    struct Case {
        uint32_t format;
        uint32_t extra;
        bool valid;
    };
    const Case cases[] = {{0x0000, 0, true}, {0x2000, 4, true}, {0xC000, 16, true}, {0x4000, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        cpu().vtt_Reset();
        Set(cpu32_reg::REG_USP, 0x6800);
        const uint32_t sp = 0x7000;
        SetA(7, sp);
        PokeWords(sp, {0x0013});
        PokeLong(sp + 2, 0x2222);
        PokeWords(sp + 6, {static_cast<uint16_t>(c.format | 0x0C)});
        Program({0x4E73});
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        if (c.valid) {
            EXPECT_EQ(PC(), 0x2222u);
            EXPECT_FALSE(cpu().IsSupervisor());
            EXPECT_EQ(A(7), 0x6800u);
            EXPECT_EQ(cpu().GetSsp(), sp + 8 + c.extra);
            EXPECT_EQ(SR(), 0x0013u);
        } else {
            EXPECT_EQ(PC(), Handler(14));
            EXPECT_NE(shown.find("exception stack framing error"), std::string::npos);
            EXPECT_EQ(Peek(A(7) + 2, 4), CODE);
        }
    }
}

// ILLEGAL needs a frame, and pushing it on the odd stack pointer 0x7001 faults again. The step
// that meets this still answers 0; the following one answers 2 and the PC stays put. A reset that
// loads an even pointer lets the processor run again.
TEST_F(Cpu32Step, AnOddStackPointerIsADoubleBusFaultThatHaltsUntilReset) {
    PokeLong(0, 0x7001);
    cpu().vtt_Reset();
    Program({0x4AFC});
    std::string shown;
    EXPECT_EQ(StepShown(shown), 0);
    EXPECT_NE(shown.find("A double-bus-fault has occured."), std::string::npos);
    EXPECT_NE(shown.find("caused by an \"Address Fault\""), std::string::npos);
    EXPECT_EQ(PC(), CODE);
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(PC(), CODE);
    PokeLong(0, STACK);
    cpu().vtt_Reset();
    Program({0x4E71});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(PC(), CODE + 2);
}

TEST_F(Cpu32Step, TheBusViewShowsTheLastStepsOperandsAndCycles) {
    map().SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_TIMING, 3, 3);
    SetA(0, 0x3000);
    PokeWords(0x3000, {0xBEEF});
    Program({0x3210}); // move.w (a0),d1
    Step();
    // The result is copied into a string before the request goes out of scope, and a null text
    // becomes "(none)" because std::string cannot be built from a null pointer.
    auto text = [this](int32_t id) {
        Setting_Access_Data request(id, 0);
        cpu().vtt_SettingxAccess(request);
        return std::string(request.text ? request.text : "(none)");
    };
    auto number = [this](int32_t id) {
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        cpu().vtt_SettingxAccess(request);
        return request.value32;
    };
    // The source lies in memory, so its line carries an address; the destination is D1 and its
    // line has blanks there.
    EXPECT_EQ(text(10), "16-Bit  BEEF      Addr: 00003000");
    EXPECT_EQ(text(12), "16-Bit  BEEF    ");
    EXPECT_EQ(text(13), g_cpu32InstructionTable[cpu32_instr::MOVE].description);
    EXPECT_EQ(text(16), g_cpu32OperandClassTable[cpu32_class::AX_INDIRECT].description);
    EXPECT_EQ(text(17), g_cpu32OperandClassTable[cpu32_class::REG_DX].description);
    EXPECT_EQ(number(20), 3u);
    EXPECT_EQ(number(21), 3u);
    EXPECT_EQ(number(22), 0u);
    EXPECT_EQ(number(24), 0u);
}

} // namespace
