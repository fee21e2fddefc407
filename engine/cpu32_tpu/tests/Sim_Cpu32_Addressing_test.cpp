/*
 * Runs single instructions on the simulated CPU32 and checks which registers and memory locations
 * they read and change. In the main table a case goes through reset, its own set-up, placing the
 * words, one step and its check, in that order. Separate tests cover accesses that fault, a
 * control register that does not exist, and the text made for an operand. Expected addresses are
 * built from CODE, STACK and Handler, which the fixture provides.
 */
#include "engine/cpu32_tpu/tests/Sim_Cpu32_Fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cpu32_sim_test::CODE;
using cpu32_sim_test::Sim_Cpu32_Fixture;

class Cpu32Addressing : public testing::Test, public Sim_Cpu32_Fixture {};

// One instruction over set registers and memory, then what the registers and memory hold.
struct Addressing_Case {
    const char* name;
    std::vector<uint16_t> words;
    // Runs after the reset and before the instruction is placed and stepped.
    std::function<void(Sim_Cpu32_Fixture&)> setUp;
    std::function<void(Sim_Cpu32_Fixture&)> check;
    // Text that must appear on the screen during the step. When it is null the step must show
    // nothing at all.
    const char* warning = nullptr;
};

TEST_F(Cpu32Addressing, EachModeReadsAndWritesWhereTheProcessorDoes) {
    using F = Sim_Cpu32_Fixture;
    // The lambdas capture nothing and receive the fixture as an argument, so a case depends on
    // nothing but its own entries.
    const std::vector<Addressing_Case> cases = {
        {"byte push lowers A7 by a word",
         {0x1F00}, // move.b d0,-(a7)
         [](F& f) {
             f.SetD(0, 0x12345678);
             f.SetA(7, 0x6000);
         },
         [](F& f) {
             // A7 moves by two even for a byte, which keeps the stack word-aligned: 0x6000 becomes
             // 0x5FFE. The byte goes to the even address, the high half of that word.
             EXPECT_EQ(f.A(7), 0x5FFEu);
             EXPECT_EQ(f.Peek(0x5FFE, 1), 0x78u);
         }},
        {"byte pop raises A7 by a word",
         {0x101F}, // move.b (a7)+,d0
         [](F& f) {
             f.SetA(7, 0x6000);
             // The second byte differs so that reading the wrong half of the word would show.
             f.Poke(0x6000, {0xAB, 0xCD});
         },
         [](F& f) {
             EXPECT_EQ(f.A(7), 0x6002u);
             EXPECT_EQ(f.D(0) & 0xFF, 0xABu);
         }},
        {"byte predecrement of A0 moves it by one",
         {0x1100}, // move.b d0,-(a0)
         [](F& f) {
             f.SetD(0, 0x55);
             f.SetA(0, 0x3000);
         },
         [](F& f) {
             EXPECT_EQ(f.A(0), 0x2FFFu);
             EXPECT_EQ(f.Peek(0x2FFF, 1), 0x55u);
         }},
        {"long postincrement destination writes at the old address",
         {0x20C0}, // move.l d0,(a0)+
         [](F& f) {
             f.SetD(0, 0xCAFEF00D);
             f.SetA(0, 0x3000);
         },
         [](F& f) {
             EXPECT_EQ(f.A(0), 0x3004u);
             EXPECT_EQ(f.Peek(0x3000, 4), 0xCAFEF00Du);
         }},
        {"displacement",
         {0x3028, 0xFFFE}, // move.w (-2,a0),d0
         [](F& f) {
             // The displacement 0xFFFE is -2, so the word comes from 0x3002 - 2 = 0x3000.
             f.SetA(0, 0x3002);
             f.PokeWords(0x3000, {0x4321});
         },
         [](F& f) { EXPECT_EQ(f.D(0) & 0xFFFF, 0x4321u); }},
        {"brief index word scaled by 4 is sign-extended",
         {0x2030, 0x1404}, // move.l (4,a0,d1.w*4),d0
         [](F& f) {
             f.SetA(0, 0x3000);
             // The index word 0xFFFF is -1, and scaled by 4 it is -4: 0x3000 + 4 - 4 = 0x3000. The
             // other value at 0x3004 would be loaded if the index were left out.
             f.SetD(1, 0x0000FFFF);
             f.PokeLong(0x3000, 0x11223344);
             f.PokeLong(0x3004, 0x55667788);
         },
         [](F& f) { EXPECT_EQ(f.D(0), 0x11223344u); }},
        {"brief long index of an address register",
         {0x2030, 0x9A08}, // move.l (8,a0,a1.l*2),d0
         [](F& f) {
             f.SetA(0, 0x3000);
             f.SetA(1, 0x10);
             // 0x3000 + 8 + 0x10 * 2 = 0x3028.
             f.PokeLong(0x3028, 0x0BADCAFE);
         },
         [](F& f) { EXPECT_EQ(f.D(0), 0x0BADCAFEu); }},
        {"full format with base displacement size 00 uses no displacement",
         {0x2030, 0x1100}, // move.l (a0,d1.w) full format, bd size 00
         [](F& f) {
             f.SetA(0, 0x3000);
             f.SetD(1, 8);
             // Base plus index alone, 0x3000 + 8. The step also has to show the warning given at
             // the end of this case.
             f.PokeLong(0x3008, 0x600DF00D);
         },
         [](F& f) { EXPECT_EQ(f.D(0), 0x600DF00Du); },
         "Invalid \"Base Displacement Size\" encountered"},
        {"full format with a long base displacement and a suppressed base",
         {0x2030, 0x11B0, 0x0000, 0x3010}, // move.l (0x3010,za0,d1.w)
         [](F& f) {
             // This base would spoil the address if it were added. With it suppressed the sum is
             // 0x3010 + 4 = 0x3014.
             f.SetA(0, 0x9999);
             f.SetD(1, 4);
             f.PokeLong(0x3014, 0xFEEDBEEF);
         },
         [](F& f) {
             EXPECT_EQ(f.D(0), 0xFEEDBEEFu);
             // Opcode, extension word and a two-word displacement make 8 bytes.
             EXPECT_EQ(f.PC(), CODE + 8);
         }},
        {"program-counter displacement",
         {0x303A, 0x0006}, // move.w (8,pc),d0 -> CODE + 2 + 6
         [](F& f) { f.PokeWords(CODE + 8, {0x7E57}); },
         [](F& f) { EXPECT_EQ(f.D(0) & 0xFFFF, 0x7E57u); }},
        {"program-counter index",
         {0x303B, 0x1004}, // move.w (6,pc,d1.w),d0 -> CODE + 2 + 4 + 2
         [](F& f) {
             // The displacement counts from the extension word at CODE + 2, so the operand is at
             // CODE + 2 + 4 + 2 = CODE + 8.
             f.SetD(1, 2);
             f.PokeWords(CODE + 8, {0xA5A5});
         },
         [](F& f) { EXPECT_EQ(f.D(0) & 0xFFFF, 0xA5A5u); }},
        {"absolute short is sign-extended",
         {0x3038, 0x7000}, // move.w $7000.w,d0
         [](F& f) { f.PokeWords(0x7000, {0x0102}); },
         [](F& f) { EXPECT_EQ(f.D(0) & 0xFFFF, 0x0102u); }},
        {"absolute long",
         {0x2039, 0x0000, 0x7004}, // move.l $7004.l,d0
         [](F& f) { f.PokeLong(0x7004, 0x89ABCDEF); },
         [](F& f) {
             EXPECT_EQ(f.D(0), 0x89ABCDEFu);
             EXPECT_EQ(f.PC(), CODE + 6);
         }},
        {"byte immediate is the low half of its word",
         {0x103C, 0x125A}, // move.b #0x5a,d0
         [](F& f) { f.SetD(0, 0xFFFFFFFF); },
         [](F& f) {
             // The upper 24 bits of D0 stay as they were, and the 0x12 in the high half of the
             // immediate word is ignored. The whole word is still consumed, so the PC moves by 4.
             EXPECT_EQ(f.D(0), 0xFFFFFF5Au);
             EXPECT_EQ(f.PC(), CODE + 4);
         }},
        {"long immediate",
         {0x203C, 0x1234, 0x5678}, // move.l #0x12345678,d0
         [](F&) {},
         [](F& f) {
             EXPECT_EQ(f.D(0), 0x12345678u);
             EXPECT_EQ(f.PC(), CODE + 6);
         }},
        {"word to an address register is sign-extended",
         {0x3040}, // movea.w d0,a0
         [](F& f) { f.SetD(0, 0x8000); },
         [](F& f) { EXPECT_EQ(f.A(0), 0xFFFF8000u); }},
        {"MOVEM loads in register order with A7 raised",
         {0x4CDF, 0x0101}, // movem.l (a7)+,d0/a0
         [](F& f) {
             f.SetA(7, 0x6000);
             f.PokeLong(0x6000, 0x11111111);
             f.PokeLong(0x6004, 0x22222222);
         },
         [](F& f) {
             // Mask 0x0101 selects D0 with bit 0 and A0 with bit 8, and the lower register comes
             // from the lower address.
             EXPECT_EQ(f.D(0), 0x11111111u);
             EXPECT_EQ(f.A(0), 0x22222222u);
             EXPECT_EQ(f.A(7), 0x6008u);
         }},
        {"MOVEM of words sign-extends them",
         {0x4C90, 0x0006}, // movem.w (a0),d1-d2
         [](F& f) {
             f.SetA(0, 0x3000);
             f.PokeWords(0x3000, {0x8001, 0x7FFF});
         },
         [](F& f) {
             // MOVEM.W fills the whole data register, unlike MOVE.W, which leaves the upper half
             // alone. A0 is a plain address here and must not move.
             EXPECT_EQ(f.D(1), 0xFFFF8001u);
             EXPECT_EQ(f.D(2), 0x00007FFFu);
             EXPECT_EQ(f.A(0), 0x3000u);
         }},
        {"MOVEM stores predecrement in reverse",
         {0x48E7, 0xC000}, // movem.l d0-d1,-(a7)
         [](F& f) {
             f.SetA(7, 0x6000);
             f.SetD(0, 0xD0D0D0D0);
             f.SetD(1, 0xD1D1D1D1);
         },
         [](F& f) {
             // With predecrement the mask is reversed, so 0xC000 selects D0 and D1. D1 is stored
             // first, at 0x5FFC, and D0 below it, which leaves memory in register order.
             EXPECT_EQ(f.Peek(0x5FFC, 4), 0xD1D1D1D1u);
             EXPECT_EQ(f.Peek(0x5FF8, 4), 0xD0D0D0D0u);
             EXPECT_EQ(f.A(7), 0x5FF8u);
         }},
        {"MOVEM stores the predecremented register as lowered once",
         {0x48E0, 0x0080}, // movem.l a0,-(a0)
         [](F& f) { f.SetA(0, 0x3008); },
         [](F& f) {
             // The stored value is A0 after the decrement, 0x3008 - 4 = 0x3004, and not its
             // starting value.
             EXPECT_EQ(f.Peek(0x3004, 4), 0x3004u);
             EXPECT_EQ(f.A(0), 0x3004u);
         }},
        {"MOVEM stores to a control address in register order",
         {0x4890, 0x0300}, // movem.w a0-a1,(a0)
         [](F& f) {
             f.SetA(0, 0x3000);
             f.SetA(1, 0x1234ABCD);
         },
         [](F& f) {
             // Just the low halves are stored: 0x3000 from A0, then 0xABCD from A1's 0x1234ABCD.
             EXPECT_EQ(f.Peek(0x3000, 2), 0x3000u);
             EXPECT_EQ(f.Peek(0x3002, 2), 0xABCDu);
         }},
        {"MOVEC reads the vector base",
         {0x4E7A, 0x0801}, // movec vbr,d0
         [](F& f) { f.Set(cpu32_reg::REG_VBR, 0x4400); },
         [](F& f) { EXPECT_EQ(f.D(0), 0x4400u); }},
        {"MOVEC writes the source function code",
         {0x4E7B, 0x9000}, // movec a1,sfc
         [](F& f) { f.SetA(1, 5); },
         [](F& f) { EXPECT_EQ(f.Get(cpu32_reg::REG_SFC), 5u); }},
        {"full format with memory indirection computes the address without it",
         {0x2030, 0x0161, 0x0010}, // move.l ([0x10,a0]),d0 read as (0x10,a0)
         [](F& f) {
             f.SetA(0, 0x3000);
             // The long at 0x3010 is taken as the operand itself. With the indirection carried out
             // it would be the address of the operand.
             f.PokeLong(0x3010, 0x1DEA1DEA);
         },
         [](F& f) {
             EXPECT_EQ(f.D(0), 0x1DEA1DEAu);
             EXPECT_EQ(f.PC(), CODE + 6);
         },
         "This addressing mode not supported by this simulator"},
        {"MOVEP word reads every other byte",
         {0x0308, 0x0002}, // movep.w (2,a0),d1
         [](F& f) {
             f.SetA(0, 0x3000);
             f.SetD(1, 0xFFFF0000);
             // The bytes at 0x3002 and 0x3004 form 0x1234. The 0xEE bytes between them must be
             // skipped, and the upper half of D1 must survive.
             f.Poke(0x3002, {0x12, 0xEE, 0x34, 0xEE});
         },
         [](F& f) { EXPECT_EQ(f.D(1), 0xFFFF1234u); }},
        {"MOVEP long writes every other byte",
         {0x03C8, 0x0000}, // movep.l d1,(0,a0)
         [](F& f) {
             f.SetA(0, 0x3000);
             f.SetD(1, 0xA1B2C3D4);
             // The 0x55 bytes lie between the four that are written and must still be there
             // afterwards.
             f.Poke(0x3000, {0, 0x55, 0, 0x55, 0, 0x55, 0, 0x55});
         },
         [](F& f) {
             EXPECT_EQ(f.Peek(0x3000, 4), 0xA155B255u);
             EXPECT_EQ(f.Peek(0x3004, 4), 0xC355D455u);
         }},
        {"MOVE to USP",
         {0x4E61}, // move a1,usp
         [](F& f) { f.SetA(1, 0x5550); },
         [](F& f) {
             EXPECT_EQ(f.Get(cpu32_reg::REG_USP), 0x5550u);
             // In supervisor state A7 is the supervisor's stack pointer, so writing USP leaves it
             // alone.
             EXPECT_EQ(f.A(7), cpu32_sim_test::STACK);
         }},
        {"MOVE from USP",
         {0x4E6A}, // move usp,a2
         [](F& f) { f.Set(cpu32_reg::REG_USP, 0x4440); },
         [](F& f) { EXPECT_EQ(f.A(2), 0x4440u); }},
        {"MOVE to CCR replaces only the low byte",
         {0x44C0}, // move d0,ccr
         [](F& f) { f.SetD(0, 0xFFE3); },
         [](F& f) { EXPECT_EQ(f.SR(), 0x2703u); }},
        {"MOVE from SR in supervisor state",
         {0x40C0}, // move sr,d0
         [](F& f) {
             // A word move to a data register keeps its upper half, so 0xAAAA must remain above
             // the status value.
             f.SetD(0, 0xAAAA0000);
             f.SetSR(0x2315);
         },
         [](F& f) { EXPECT_EQ(f.D(0), 0xAAAA2315u); }},
        {"quick 11..9 of 0 adds 8",
         {0x5081}, // addq.l #8,d1
         [](F& f) { f.SetD(1, 1); },
         [](F& f) { EXPECT_EQ(f.D(1), 9u); }},
        {"bit immediate takes the extension word",
         {0x0801, 0x0004}, // btst #4,d1
         [](F& f) {
             f.SetD(1, 0x10);
             // Z is set beforehand. Bit 4 of 0x10 is 1, so the test has to clear Z, and the check
             // cannot pass on a flag that was never touched.
             f.SetSR(0x2704);
         },
         [](F& f) { EXPECT_EQ(f.SR() & 4u, 0u); }},
        {"BKPT only warns",
         {0x484D}, // bkpt #5
         [](F&) {},
         [](F& f) { EXPECT_EQ(f.PC(), CODE + 2); },
         "A breakpoint instruction has been encountered"},
    };
    for (const Addressing_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the reset state. The reset has to precede setUp, or it could undo
        // what the case sets.
        cpu().vtt_Reset();
        c.setUp(*this);
        Program(c.words);
        std::string shown;
        EXPECT_EQ(StepShown(shown), 0);
        if (c.warning) {
            EXPECT_NE(shown.find(c.warning), std::string::npos) << shown;
        } else {
            // A case that names no warning also proves that its addressing mode runs without a
            // message.
            EXPECT_EQ(shown, "");
        }
        c.check(*this);
    }
}

TEST_F(Cpu32Addressing, AFaultedAccessUndoesTheRegisterChangeAndRaisesTheFault) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        int32_t reg;
        uint32_t start;
        uint32_t vector;
    };
    // The first two reach the odd address 0x3001, the second after 0x3003 - 2, and raise vector 3.
    // The third reaches 0x40004 - 4 = 0x40000, where a bus error raises vector 2. The MOVEM reads
    // its first long at 0x3FFFC and faults on the second at 0x40000, so an increment has to be
    // taken back after a partial transfer.
    const Case cases[] = {
        {"postincrement word at an odd address", {0x3018}, 0, 0x3001, 3},            // move.w (a0)+,d0
        {"predecrement word to an odd address", {0x3020}, 0, 0x3003, 3},             // move.w -(a0),d0
        {"predecrement long into a bus error", {0x2020}, 0, 0x40004, 2},             // move.l -(a0),d0
        {"postincrement MOVEM that faults midway", {0x4CD8, 0x0003}, 0, 0x3FFFC, 2}, // movem.l (a0)+,d0-d1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().vtt_Reset();
        SetA(c.reg, c.start);
        Program(c.words);
        // A step that ends in an exception still returns 0, and the PC is already at the handler
        // when it returns.
        EXPECT_EQ(Step(), 0);
        EXPECT_EQ(A(c.reg), c.start);
        EXPECT_EQ(PC(), Handler(c.vector));
    }
}

TEST_F(Cpu32Addressing, AnUnknownControlRegisterIsAnIllegalInstruction) {
    Program({0x4E7A, 0x0002}); // movec #2,d0
    // A known value shows that the rejected MOVEC wrote nothing to its destination.
    SetD(0, 0x77);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(PC(), Handler(4));
    EXPECT_EQ(D(0), 0x77u);
    // A format-0 frame whose return PC is the MOVEC's own.
    EXPECT_EQ(Peek(A(7) + 2, 4), CODE);
    // The frame's last word holds the format in its top four bits and the vector offset below.
    // With format 0 it is just the offset, 4 * 4 = 16.
    EXPECT_EQ(Peek(A(7) + 6, 2), 4u * 4);
}

TEST_F(Cpu32Addressing, OperandTextsShowSizeValueAndAddress) {
    struct Case {
        int32_t size;
        uint32_t value;
        // Takes precedence over the value and the address: the second case has both and shows "[No
        // I/O]" alone.
        uint8_t addressOnly;
        uint8_t addressValid;
        const char* text;
    };
    // A size of 0 means no operand and gives "-". Shorter values are padded to the width of eight
    // digits, so "Addr:" starts in the same column for a word as for a long.
    const Case cases[] = {
        {0, 0, 0, 0, "-"},
        {cpu32_size::U32, 0x1234, 1, 1, "[No I/O]"},
        {cpu32_size::U32, 0xDEADBEEF, 0, 0, "32-Bit  DEADBEEF"},
        {cpu32_size::U16, 0xBEEF, 0, 1, "16-Bit  BEEF      Addr: 00003000"},
        {cpu32_size::U8, 0xEF, 0, 0, "8-Bit   EF      "},
    };
    for (const Case& c : cases) {
        Cpu32Operand op;
        op.size = c.size;
        op.SetValue(c.value);
        op.addressOnly = c.addressOnly;
        op.addressValid = c.addressValid;
        // Every case gets the same address, so whether it appears in the text depends on the two
        // flags and the size.
        op.address = 0x3000;
        Sim_Cpu32::RenderOperand(op);
        EXPECT_STREQ(op.text, c.text);
    }
}

} // namespace
