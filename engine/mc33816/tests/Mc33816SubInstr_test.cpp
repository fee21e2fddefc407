/*
 * Unit tests that drive single sub-instructions of a simulated MC33816 microcore and check what
 * each one leaves behind. A test seeds registers and the op1, op2 and result latches, sets an
 * opcode, runs one operation by id, and then compares registers, core state and the text printed
 * on the screen. The fixture builds the chip anew for every test, so state carries over only
 * within a test, where the order of runs often matters. Warnings depend on alert settings, which
 * the tests switch on through guard objects before the operation that should print. Register
 * access is tested by adding a register code to a base id, and the last tests call the
 * wait-condition evaluators directly.
 */
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <initializer_list>

namespace mc33816_test {
namespace {

// Bit positions inside `ar`, used as shift counts. Bits 11 and 12 are left out because they hold
// the ALU mode, which the `stal` test reads as a two-bit field.
enum : int32_t { OD = 0, SO = 1, SU = 2, UO = 3, UU = 4, RS = 5, RZ = 6, ML = 7, MO = 8, MM = 9, MN = 10 };
enum : int32_t { C = 13, CS = 14 };

// Fixture for the whole suite. Its helpers work on C1 unless a test passes another core to the
// longer form of Run.
class SubInstr : public Mc33816Chip {
protected:
    void SetUp() override {
        // The base set-up comes first, then the chip is built, and only then can a core be looked
        // up by name.
        Mc33816Chip::SetUp();
        BuildChip();
        c1 = &Core("C1");
    }
    // One operation with the current opcode set; the screen output of it.
    std::string Run(Mc33816SimTarget& core, int32_t id, uint16_t opcode = 0, int32_t destination = -1,
                    int32_t dataAddress = -1, bool indexed = false) {
        // The operation takes its fields from the current opcode, so this has to precede
        // RunSubInstr. The defaults of -1 stand for no jump destination and no data address.
        core.SetCurrentOpcode(opcode, destination, dataAddress, indexed);
        return CaptureScreen([&] { core.RunSubInstr(id); });
    }
    std::string Run(int32_t id, uint16_t opcode = 0) { return Run(*c1, id, opcode); }
    bool Ar(int32_t bit) { return ((c1->R().ar >> bit) & 1u) != 0; }
    // Data RAM is reached through the SPI helpers and not through a load, so a check of `load` or
    // `store` does not rest on the operation under test.
    uint16_t Data(uint32_t address) { return SpiRead(*c1, address, Mc33816SimTarget::DATA_SPACE); }
    void SetData(uint32_t address, uint16_t value) {
        SpiWrite(*c1, address, value, Mc33816SimTarget::DATA_SPACE);
    }

    // Borrowed from the fixture's chip and set again in SetUp; the tests do not free it.
    Mc33816SimTarget* c1 = nullptr;
};

// One row of an ALU table: the mode, two operands, the expected result and the seven flags
// expected in `ar`. The flag order here must match the column comment in the tables, since rows
// are filled by position.
struct AluCase {
    int32_t mode;
    uint16_t a, b, result;
    bool so, su, uo, uu, c, rs, rz;
};

// Runs one row on the given core. The operands go straight into the op1 and op2 latches, so no
// register read is involved, and the mode is set directly instead of through `stal`.
void ExpectAlu(Mc33816SimTarget& core, int32_t id, const AluCase& k) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " a 0x" << std::hex << k.a << " b 0x" << k.b);
    core.R().aluMode = k.mode;
    // Flags from an earlier operation must not leak into this one.
    core.R().ar = static_cast<uint16_t>(core.R().ar | 0x207E);
    // The mask 0x207E above covers bits 1 to 6 and bit 13, which are exactly the seven flags
    // compared below. An operation that only ever set flags would therefore fail on any row
    // expecting a 0.
    core.L().op1 = k.a;
    core.L().op2 = k.b;
    core.SetCurrentOpcode(0);
    core.RunSubInstr(id);
    // Taken once after the run, so all seven checks look at the same value of `ar`.
    const uint16_t ar = core.R().ar;
    auto bit = [&](int32_t n) { return ((ar >> n) & 1u) != 0; };
    EXPECT_EQ(core.L().result, k.result);
    EXPECT_EQ(bit(SO), k.so);
    EXPECT_EQ(bit(SU), k.su);
    EXPECT_EQ(bit(UO), k.uo);
    EXPECT_EQ(bit(UU), k.uu);
    EXPECT_EQ(bit(C), k.c);
    EXPECT_EQ(bit(RS), k.rs);
    EXPECT_EQ(bit(RZ), k.rz);
}

TEST_F(SubInstr, AdditionInTheFourModes) {
    // Modes 0 and 2 wrap, mode 1 clamps to the signed range and mode 3 to the unsigned one. 0x7000
    // + 0x2000 would be 0x9000, so mode 1 gives 0x7FFF with SO, while 0xFFFF + 1 in mode 3 stays
    // 0xFFFF with UO and C. Modes 0 and 2 also differ in flags: 1 + 0xFFFF is 0 in both, but only
    // mode 2 expects UO and C. SU and UU stay 0 in every addition row; a sum below the signed
    // range is reported by SO.
    const AluCase cases[] = {
        // mode, a, b, result, SO, SU, UO, UU, C, RS, RZ
        {0, 0x8000, 0x8000, 0x0000, 1, 0, 1, 0, 1, 0, 1}, {0, 0x0001, 0xFFFF, 0x0000, 0, 0, 0, 0, 0, 0, 1},
        {0, 0x7FFF, 0x0001, 0x8000, 1, 0, 0, 0, 0, 1, 0}, {0, 0xFFFF, 0xFFFF, 0xFFFE, 0, 0, 1, 0, 1, 1, 0},
        {1, 0x7000, 0x2000, 0x7FFF, 1, 0, 0, 0, 0, 0, 0}, {1, 0x8000, 0xFFFF, 0x8000, 1, 0, 1, 0, 1, 1, 0},
        {1, 0x7FFE, 0x0001, 0x7FFF, 0, 0, 0, 0, 0, 0, 0}, {1, 0x8001, 0xFFFF, 0x8000, 0, 0, 1, 0, 1, 1, 0},
        {2, 0x0001, 0xFFFF, 0x0000, 0, 0, 1, 0, 1, 0, 1}, {2, 0x7FFF, 0x0001, 0x8000, 1, 0, 0, 0, 0, 1, 0},
        {2, 0x8000, 0x8000, 0x0000, 1, 0, 1, 0, 1, 0, 1}, {3, 0xFFFF, 0x0001, 0xFFFF, 0, 0, 1, 0, 1, 1, 0},
        {3, 0xFFFE, 0x0001, 0xFFFF, 0, 0, 0, 0, 0, 1, 0}, {3, 0x0000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const AluCase& k : cases) {
        ExpectAlu(*c1, SI_ADD, k);
    }
}

TEST_F(SubInstr, SubtractionInTheFourModes) {
    // SO and UO stay 0 in every row here; SU and UU report the range errors. In mode 1, 0x7FFF
    // minus 0xFFFF is 32767 + 1, which is clamped back to 0x7FFF with SU set. In mode 3, 5 - 7
    // stops at 0 and sets UU, C and also RZ, because the flags describe the clamped result.
    const AluCase cases[] = {
        // mode, a, b, result, SO, SU, UO, UU, C, RS, RZ
        {0, 0x0007, 0x0005, 0x0002, 0, 0, 0, 0, 0, 0, 0}, {0, 0x8000, 0x0001, 0x7FFF, 0, 1, 0, 1, 1, 0, 0},
        {0, 0x0005, 0x0007, 0xFFFE, 0, 0, 0, 1, 1, 1, 0}, {1, 0x8000, 0x0001, 0x8000, 0, 1, 0, 1, 1, 1, 0},
        {1, 0x7FFF, 0xFFFF, 0x7FFF, 0, 1, 0, 0, 0, 0, 0}, {1, 0x8001, 0x0001, 0x8000, 0, 0, 0, 1, 1, 1, 0},
        {2, 0x0005, 0x0007, 0xFFFE, 0, 0, 0, 1, 1, 1, 0}, {2, 0x8000, 0x0001, 0x7FFF, 0, 1, 0, 0, 0, 0, 0},
        {2, 0x0007, 0x0007, 0x0000, 0, 0, 0, 0, 0, 0, 1}, {3, 0x0005, 0x0007, 0x0000, 0, 0, 0, 1, 1, 0, 1},
        {3, 0x0007, 0x0005, 0x0002, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const AluCase& k : cases) {
        ExpectAlu(*c1, SI_SUB, k);
    }
}

TEST_F(SubInstr, LogicUsesIrAndSetsOnlyMnAndMm) {
    // MN is expected when the result is 0x0000 and MM when it is 0xFFFF; 0x0FFF sets neither. The
    // second operand comes from `ir`, except for SI_NOT, whose result depends on op1 alone.
    struct Case {
        int32_t id;
        uint16_t op1, ir, result;
        bool mn, mm;
    };
    const Case cases[] = {
        {SI_AND, 0xF0F0, 0x0F0F, 0x0000, 1, 0}, {SI_AND, 0xFFFF, 0xFFFF, 0xFFFF, 0, 1},
        {SI_OR, 0xF0F0, 0x0F0F, 0xFFFF, 0, 1},  {SI_OR, 0x0000, 0x0000, 0x0000, 1, 0},
        {SI_XOR, 0x1234, 0x1234, 0x0000, 1, 0}, {SI_XOR, 0x00FF, 0x0F00, 0x0FFF, 0, 0},
        {SI_NOT, 0x0000, 0x5555, 0xFFFF, 0, 1}, {SI_NOT, 0xFFFF, 0x5555, 0x0000, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        c1->R().ir = k.ir;
        c1->L().op1 = k.op1;
        c1->L().op2 = 0x1111; // what the opcode fields read: ignored
        // Bits 0 and 12 are set as a background that the operation has to preserve. MN and MM
        // start clear, so a 1 found in them later comes from this run.
        c1->R().ar = 0x1001;
        // The same `and` opcode serves all four operations, because the id and not the opcode
        // decides which one runs.
        Run(k.id, Op("and", {1, 1}));
        EXPECT_EQ(c1->L().result, k.result);
        EXPECT_EQ(Ar(MN), k.mn);
        EXPECT_EQ(Ar(MM), k.mm);
        // With MN and MM masked out, `ar` must equal the background exactly, so a touched ALU flag
        // or mode bit fails here.
        EXPECT_EQ(c1->R().ar & ~((1u << MN) | (1u << MM)), 0x1001u);
    }
}

TEST_F(SubInstr, Conversions) {
    // SI_TOC2 applies the sign kept in CS: with CS set, 5 becomes 0xFFFB, and with CS clear 0x8005
    // only loses its top bit. SI_TOINT goes the other way, turning 0xFFFB into 5 and recording the
    // sign in CS.
    struct Case {
        int32_t id;
        uint16_t opcode, op1;
        bool csBefore;
        uint16_t result;
        bool csAfter;
    };
    // The second field selects how CS is updated. With 1, CS becomes the sign of the operand; with
    // 0, a negative operand toggles CS and a positive one leaves it. So 0xFFFB with CS already set
    // ends with CS clear, as when two negative signs cancel.
    const uint16_t tointSet = Op("toint", {0, 1});
    const uint16_t tointToggle = Op("toint", {0, 0});
    const Case cases[] = {
        {SI_TOC2, 0, 0x0005, true, 0xFFFB, true},
        {SI_TOC2, 0, 0x8005, false, 0x0005, false},
        {SI_TOINT, tointSet, 0xFFFB, false, 0x0005, true},
        {SI_TOINT, tointSet, 0x0005, true, 0x0005, false},
        {SI_TOINT, tointToggle, 0xFFFB, true, 0x0005, false},
        {SI_TOINT, tointToggle, 0x0005, true, 0x0005, true},
        {SI_SWAP, 0, 0x12AB, false, 0xAB12, false},
        {SI_SHL8, 0, 0x12AB, false, 0xAB00, false},
        {SI_SHR8, 0, 0x12AB, false, 0x0012, false},
        {SI_CP, 0, 0x12AB, false, 0x12AB, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.id << " 0x" << std::hex << k.op1);
        // CS is forced both ways for each row, since the previous row may have changed it and the
        // toggling form depends on its old value.
        c1->R().ar = static_cast<uint16_t>(k.csBefore ? c1->R().ar | (1u << CS) : c1->R().ar & ~(1u << CS));
        c1->L().op1 = k.op1;
        Run(k.id, k.opcode);
        EXPECT_EQ(c1->L().result, k.result);
        EXPECT_EQ(Ar(CS), k.csAfter);
    }
}

TEST_F(SubInstr, IrByteLoadsWithAndWithoutReset) {
    // The reset field decides what happens to the byte that is not loaded. Loading 0xAB into the
    // high byte of 0x1234 gives 0xAB34 without reset and 0xAB00 with it.
    struct Case {
        const char* mnemonic;
        uint32_t byte, reset;
        uint16_t ir, result;
    };
    const Case cases[] = {
        {"ldirh", 0xAB, 0, 0x1234, 0xAB34},
        {"ldirh", 0xAB, 1, 0x1234, 0xAB00},
        {"ldirl", 0xCD, 0, 0x1234, 0x12CD},
        {"ldirl", 0xCD, 1, 0x1234, 0x00CD},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mnemonic << " reset " << k.reset);
        c1->R().ir = k.ir;
        // Character 4 is the only one that differs between the two mnemonics, so it picks the
        // matching operation id.
        Run(k.mnemonic[4] == 'h' ? SI_LDIRH : SI_LDIRL, Op(k.mnemonic, {k.byte, k.reset}));
        EXPECT_EQ(c1->R().ir, k.result);
        EXPECT_EQ(c1->L().result, k.result);
    }
}

TEST_F(SubInstr, StalSetsTheModeAndItsArBits) {
    // Mode 2 comes after 3 on purpose of the check: bit 11 then has to be cleared. An operation
    // that merely ORed the mode into `ar` would pass for 0, 1 and 3 and fail on the last step.
    for (uint32_t mode : {0u, 1u, 3u, 2u}) {
        Run(SI_STAL, Op("stal", {mode}));
        EXPECT_EQ(c1->R().aluMode, static_cast<int32_t>(mode));
        EXPECT_EQ((c1->R().ar >> 11) & 3u, mode);
    }
}

// A suite of its own, because googletest runs suites whose names end in DeathTest ahead of the
// others.
class SubInstrDeathTest : public SubInstr {};

TEST_F(SubInstrDeathTest, ABadAluModeIsFatal) {
    // In this style googletest starts the test binary again for each death check and runs the test
    // from its beginning in the child, so the set-up above the check is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The valid modes are 0 to 3. The fatal exit happens in the child process, so this value is
    // still in place for the second check.
    c1->R().aluMode = 4;
    EXPECT_EXIT(
        {
            PrepareToDie();
            c1->RunSubInstr(SI_ADD);
        },
        testing::ExitedWithCode(1), FatalPattern("Bad ALU Mode encountered, Add"));
    EXPECT_EXIT(
        {
            PrepareToDie();
            c1->RunSubInstr(SI_SUB);
        },
        testing::ExitedWithCode(1), FatalPattern("Bad ALU Mode encountered, Subtract"));
}

// ---- Reads and writes by register code ----

TEST_F(SubInstr, ArReadsRefreshMlAndMoAndArWritesAreRefused) {
    // Register code 8 is `ar`. A read derives ML and MO from the current `ml` and `mh`: 1 and 0
    // give ML set and MO clear, 0 and 2 give the reverse.
    Setting_Guard alert(MC33816_ALERT_ON_AR_REGISTER_WR, 1);
    c1->R().ml = 1;
    c1->R().mh = 0;
    Run(SI_READ_OP1 + 8);
    EXPECT_TRUE((c1->L().op1 >> ML) & 1u);
    EXPECT_FALSE((c1->L().op1 >> MO) & 1u);
    c1->R().ml = 0;
    c1->R().mh = 2;
    Run(SI_READ_OP1 + 8);
    EXPECT_FALSE((c1->L().op1 >> ML) & 1u);
    EXPECT_TRUE((c1->L().op1 >> MO) & 1u);

    // Taken after the reads, so that their refresh of the two bits is not mistaken for a change
    // made by the write.
    const uint16_t before = c1->R().ar;
    c1->L().result = 0x0000;
    const std::string shown = Run(SI_WRITE_RESULT + 8);
    EXPECT_EQ(c1->R().ar, before);
    EXPECT_NE(shown.find("The 'Condition Register' (ar) cannot be written."), std::string::npos) << shown;
    // With the alert off the same write must print nothing at all.
    Setting_Guard off(MC33816_ALERT_ON_AR_REGISTER_WR, 0);
    EXPECT_EQ(Run(SI_WRITE_RESULT + 8), "");
}

TEST_F(SubInstr, PlainRegistersReadAndWriteThroughTheirStorage) {
    // Every code with storage: a write then a read through op1 and, for r0 to ml, op2.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 20, 23, 29}) {
        // The codes in this list have one plain storage word each. Codes with side effects or a
        // narrower width are tested separately below.
        SCOPED_TRACE(code);
        // An ASSERT and not an EXPECT, because the pointer is dereferenced a few lines down.
        ASSERT_NE(c1->GetRegisterPtr(code), nullptr);
        // Adding the code gives each register its own value, so a value left in a latch by the
        // previous pass cannot satisfy the check.
        c1->L().result = static_cast<uint16_t>(0x1100 + code);
        Run(SI_WRITE_RESULT + code);
        EXPECT_EQ(*c1->GetRegisterPtr(code), 0x1100 + code);
        Run(SI_READ_OP1 + code);
        EXPECT_EQ(c1->L().op1, 0x1100 + code);
        if (code < 8) {
            Run(SI_READ_OP2 + code);
            EXPECT_EQ(c1->L().op2, 0x1100 + code);
        }
    }
    // These codes have no single word to point at: their reads or writes combine, mask or redirect
    // state. Callers of GetRegisterPtr have to expect null for them.
    for (int32_t code : {8, 21, 22, 24, 25, 26, 27, 28, 30, 31}) {
        EXPECT_EQ(c1->GetRegisterPtr(code), nullptr) << code;
    }
    // The immediate is taken from the opcode itself, so the opcode has to be set before the read
    // runs.
    c1->SetCurrentOpcode(Op("addi", {0, 0xB, 0}));
    c1->RunSubInstr(SI_READ_IMMEDIATE_OP2);
    EXPECT_EQ(c1->L().op2, 0xB);
}

TEST_F(SubInstr, CodeRegistersKeepTenBitsAndWarnPastThem) {
    Setting_Guard alert(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS, 1);
    struct Case {
        int32_t code;
        const char* name;
    };
    for (const Case& k : {Case{9, "'AUX'"}, Case{10, "'JR1'"}, Case{11, "'JR2'"}}) {
        SCOPED_TRACE(k.name);
        // 0x3FF is the largest ten-bit value and is stored silently. 0x400 is one past it: the
        // mask leaves 0 and the warning appears, so the write still happens, only cut.
        c1->L().result = 0x3FF;
        EXPECT_EQ(Run(SI_WRITE_RESULT + k.code), "");
        EXPECT_EQ(*c1->GetRegisterPtr(k.code), 0x3FF);
        c1->L().result = 0x0400;
        const std::string shown = Run(SI_WRITE_RESULT + k.code);
        EXPECT_EQ(*c1->GetRegisterPtr(k.code), 0);
        EXPECT_NE(shown.find(std::string("write an invalid value to the  ") + k.name), std::string::npos)
            << shown;
    }
    // Only `aux` counts as written by a result write; the jump registers need their loads.
    EXPECT_TRUE(c1->AuxWritten());
    EXPECT_FALSE(c1->JumpRegisterWritten(0));
    EXPECT_FALSE(c1->JumpRegisterWritten(1));
    // The load gives a byte address while the register counts words, so 0x7FE is stored as 0x3FF.
    // It marks only `jr2` as written; `jr1` must stay unmarked.
    Run(*c1, SI_LDJR2, 0, 0x7FE);
    EXPECT_EQ(c1->R().jr2, 0x3FF);
    EXPECT_TRUE(c1->JumpRegisterWritten(1));
    EXPECT_FALSE(c1->JumpRegisterWritten(0));
}

// Codes 16 to 19 write the terminal counts and 12 to 15 the counters. Writing a terminal count
// also sets its written mark, which the terminal-count evaluator relies on to decide whether to
// warn.
TEST_F(SubInstr, TerminalCountWritesMarkTheirCount) {
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(c1->R().eocWritten[static_cast<size_t>(n)], 0);
        c1->L().result = static_cast<uint16_t>(100 + n);
        Run(SI_WRITE_RESULT + 16 + n);
        EXPECT_EQ(c1->R().eoc[static_cast<size_t>(n)], 100 + n);
        EXPECT_EQ(c1->R().eocWritten[static_cast<size_t>(n)], 1);
        c1->L().result = 7;
        Run(SI_WRITE_RESULT + 12 + n);
        EXPECT_EQ(c1->R().cnt[static_cast<size_t>(n)], 7);
    }
}

TEST_F(SubInstr, CrWritesOnlyItsHighByteAndOnlyWhenShared) {
    Setting_Guard alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, 1);
    // With sharing on, 0xABCD replaces only the high byte, so 0x1234 becomes 0xAB34. With sharing
    // off the write is dropped and the warning is printed. `sr`, by contrast, takes all sixteen
    // bits.
    c1->Core().cr = 0x1234;
    c1->Core().crShared = 1;
    c1->L().result = 0xABCD;
    EXPECT_EQ(Run(SI_WRITE_RESULT + 21), "");
    EXPECT_EQ(c1->Core().cr, 0xAB34);
    c1->Core().crShared = 0;
    c1->L().result = 0x5566;
    const std::string shown = Run(SI_WRITE_RESULT + 21);
    EXPECT_EQ(c1->Core().cr, 0xAB34);
    EXPECT_NE(shown.find("An ALU instruction is writing the control register"), std::string::npos) << shown;
    c1->Core().sr = 0x0F0F;
    Run(SI_READ_OP1 + 21);
    EXPECT_EQ(c1->L().op1, 0xAB34);
    Run(SI_READ_OP1 + 22);
    EXPECT_EQ(c1->L().op1, 0x0F0F);
    c1->L().result = 0x8001;
    Run(SI_WRITE_RESULT + 22);
    EXPECT_EQ(c1->Core().sr, 0x8001);
}

TEST_F(SubInstr, DacWritesSettleTheirBoundChannel) {
    for (int32_t view = 0; view < 4; ++view) {
        SCOPED_TRACE(view);
        SenseChannel& channel = c1->BlockView(view);
        // 0x1FF is wider than the DAC's eight bits and must be cut to 0xFF. The write also starts
        // a settle count of 16 and updates the threshold, where code 255 corresponds to 5.0.
        c1->L().result = static_cast<uint16_t>(0x1FF);
        Run(SI_WRITE_RESULT + 24 + view);
        EXPECT_EQ(channel.dacCode, 0xFF);
        EXPECT_EQ(channel.dacSettle, 16);
        EXPECT_DOUBLE_EQ(channel.threshold, 5.0);
        Run(SI_READ_OP1 + 24 + view);
        EXPECT_EQ(c1->L().op1, 0xFF);
    }
    // Code 28 is also cut to eight bits, 0x1A5 becoming 0xA5, but it is kept in the core's own
    // registers and not in a sense channel.
    c1->L().result = 0x1A5;
    Run(SI_WRITE_RESULT + 28);
    EXPECT_EQ(c1->R().dac4h4n, 0xA5);
    Run(SI_READ_OP1 + 28);
    EXPECT_EQ(c1->L().op1, 0xA5);
}

TEST_F(SubInstr, IrqReadsTheServiceStateAndWritesTheReturnAddress) {
    c1->Core().serviceActive = 1;
    c1->Core().activeKind = 0xB; // only three bits count
    c1->Core().returnAddress = 0x1234;
    Run(SI_READ_OP1 + 30);
    // The word is composed on reading: the active flag in bit 13, the kind in bits 10 to 12 and
    // the low ten bits of the return address. Here 0xB is cut to 3 and 0x1234 to 0x234, which
    // gives 0x2E34.
    EXPECT_EQ(c1->L().op1, (1u << 13) | (3u << 10) | 0x234u);
    c1->L().result = 0x0155;
    Run(SI_WRITE_RESULT + 30);
    EXPECT_EQ(c1->Core().returnAddress, 0x0155);
}

TEST_F(SubInstr, RxtxReadsTheSelectedCoreOfTheChip) {
    Mc33816SimTarget* cores[4] = {c1, &Core("C2"), &Core("C3"), &Core("C4")};
    for (int32_t n = 0; n < 4; ++n) {
        // A different value in each core shows which one a read came from.
        cores[n]->Core().rxtx = static_cast<uint16_t>(0xA0 + n);
    }
    // From C4 (channel 2 core 1): own, other core of channel 2, core 1 of channel 1, core 0 of channel 1.
    const uint16_t fromC4[4] = {0xA3, 0xA2, 0xA1, 0xA0};
    for (uint32_t select = 0; select < 4; ++select) {
        // The selection made by `stcrt` is kept by the core and applies to the read that follows
        // it.
        Run(*cores[3], SI_STCRT, Op("stcrt", {select}));
        Run(*cores[3], SI_READ_OP1 + 31);
        EXPECT_EQ(cores[3]->L().op1, fromC4[select]) << select;
    }
    // The selection still points at C1 here, yet the write must land in C4's own register. Only
    // reads follow the selection.
    cores[3]->L().result = 0x77;
    Run(*cores[3], SI_WRITE_RESULT + 31);
    EXPECT_EQ(cores[3]->Core().rxtx, 0x77);
    EXPECT_EQ(cores[0]->Core().rxtx, 0xA0);
}

TEST_F(SubInstr, MhAndMlWarnWhileAMultiClockOperationRuns) {
    Setting_Guard alert(MC33816_ALERT_MH_ML_ACCESS_WHILE_STILL_BUSY, 1);
    c1->R().mh = 0x11;
    c1->R().ml = 0x22;
    // Nothing is running yet, so the read is silent. Once the multiply has started, OD is clear
    // and the same registers warn, but the reads still deliver the old values 0x11 and 0x22.
    EXPECT_EQ(Run(SI_READ_OP1 + 6), "");
    c1->L().op1 = 3;
    c1->L().op2 = 4;
    Run(SI_MUL);
    EXPECT_FALSE(Ar(OD));
    const std::string mh = Run(SI_READ_OP2 + 6);
    EXPECT_EQ(c1->L().op2, 0x11);
    EXPECT_NE(mh.find("The 'mh' register is being accessed"), std::string::npos) << mh;
    const std::string ml = Run(SI_READ_OP1 + 7);
    EXPECT_EQ(c1->L().op1, 0x22);
    EXPECT_NE(ml.find("The 'ml' register is being accessed"), std::string::npos) << ml;
}

// ---- Multi-clock starts ----

TEST_F(SubInstr, ShiftCountsPastFifteenAreCut) {
    Setting_Guard alert(MC33816_ALERT_SHIFT_VALUE_OUT_OF_RANGE, 1);
    c1->R().r[2] = 0x0F0F;
    // The count arrives in op2, and only its low four bits are used: 17 becomes 1. The operand
    // step has to run with the shift, since it loads the accumulator and notes which register
    // receives the result.
    c1->L().op2 = 17;
    Run(SI_START_SHIFT_OPERAND, Op("shl", {2, 0}));
    std::string shown = Run(SI_SHL, Op("shl", {2, 0}));
    EXPECT_NE(shown.find("a shift count of 17 bit positions"), std::string::npos) << shown;
    EXPECT_NE(shown.find("the actual shift will be 1 bits"), std::string::npos) << shown;
    EXPECT_EQ(c1->Multi().kind, 3);
    EXPECT_EQ(c1->Multi().count, 1);
    EXPECT_EQ(c1->Multi().destination, &c1->R().r[2]);
    EXPECT_EQ(c1->Multi().accumulator, 0x0F0Fu);
    EXPECT_FALSE(Ar(OD));

    // Clearing the multi-clock state lets the next start be accepted. OD is set by hand so that
    // the last check can show that a shift by zero leaves it set.
    c1->Multi() = Mc33816SimTarget::MultiClock();
    c1->R().ar |= 1u;
    // 16 is cut to 0, so two warnings are expected: one for the range and one for the zero count.
    // Nothing starts, and the kind stays 0.
    c1->L().op2 = 16;
    shown = Run(SI_SHRS);
    EXPECT_NE(shown.find("a shift count of 16 bit positions"), std::string::npos) << shown;
    EXPECT_NE(shown.find("the actual shift will be 0 bits"), std::string::npos) << shown;
    EXPECT_NE(shown.find("a shift count of zero bit positions"), std::string::npos) << shown;
    EXPECT_EQ(c1->Multi().kind, 0);
    EXPECT_TRUE(Ar(OD));
}

TEST_F(SubInstr, ShiftKindsByOperation) {
    // Register and immediate forms of a shift share one kind. Kinds 1 and 2 are the 32-bit shifts.
    const std::pair<int32_t, int32_t> kinds[] = {{SI_SH32L, 1}, {SI_SH32R, 2}, {SI_SHL, 3}, {SI_SHLI, 3},
                                                 {SI_SHLS, 4},  {SI_SHLSI, 4}, {SI_SHR, 5}, {SI_SHRI, 5},
                                                 {SI_SHRS, 6},  {SI_SHRSI, 6}};
    c1->R().mh = 0x1234;
    c1->R().ml = 0x5678;
    for (auto [id, kind] : kinds) {
        // Without this the second pass would be refused as a start on a busy unit.
        c1->Multi() = Mc33816SimTarget::MultiClock();
        c1->L().op2 = 3;
        Run(id);
        EXPECT_EQ(c1->Multi().kind, kind) << id;
        EXPECT_EQ(c1->Multi().count, 3) << id;
        // The 32-bit shifts load their own accumulator, with `mh` as the upper half and `ml` as
        // the lower. The other kinds get theirs from the separate operand step, which is not run
        // here.
        if (kind <= 2) {
            EXPECT_EQ(c1->Multi().accumulator, 0x12345678u) << id;
        }
    }
}

TEST_F(SubInstr, ASecondStartIsRefusedAndChangesNothing) {
    Setting_Guard alert(MC33816_ALERT_ON_NEW_OP_WHILE_STILL_BUSY, 1);
    // The multiply starts with `mh` and `ml` as its accumulator: 2 in the upper half gives
    // 0x20000.
    c1->R().mh = 0x0002;
    c1->L().op1 = 5;
    c1->L().op2 = 6;
    Run(SI_MUL);
    EXPECT_EQ(c1->Multi().kind, 7);
    EXPECT_EQ(c1->Multi().count, 32);
    EXPECT_EQ(c1->Multi().accumulator, 0x20000u);
    // A copy, not a reference, so the refused starts cannot change what they are compared with.
    const Mc33816SimTarget::MultiClock running = c1->Multi();
    c1->R().r[1] = 0x4444;
    c1->L().op1 = 9;
    c1->L().op2 = 4;
    const std::string shift = Run(SI_START_SHIFT_OPERAND, Op("shl", {1, 0})) + Run(SI_SHL);
    EXPECT_NE(shift.find("The new SHIFT operation is being ignored!"), std::string::npos) << shift;
    const std::string mul = Run(SI_MUL) + Run(SI_SH32L);
    EXPECT_NE(mul.find("The new MULTIPLY operation is being ignored!"), std::string::npos) << mul;
    EXPECT_EQ(c1->Multi().kind, running.kind);
    EXPECT_EQ(c1->Multi().count, running.count);
    EXPECT_EQ(c1->Multi().accumulator, running.accumulator);
    EXPECT_EQ(c1->Multi().destination, running.destination);
    // The latches hold 9 and 4 by now. Finding 5 and 6 shows that the multiply keeps its own
    // copies from the start.
    EXPECT_EQ(c1->Multi().operand1, 5);
    EXPECT_EQ(c1->Multi().operand2, 6);
}

// ---- Data RAM ----

TEST_F(SubInstr, DataRamDirectAndIndexed) {
    Setting_Guard base(MC33816_ALERT_ON_UN_INIT_BASE_ADDR_REG, 1);
    Setting_Guard bounds(MC33816_ALERT_ON_OUT_OF_BOUNDS_RAM_ACCESS, 1);
    for (uint32_t a = 0; a < 0x80; a += 2) {
        // Each word holds 0x5000 plus its own address, so a loaded value tells directly which
        // address was used.
        SetData(a, static_cast<uint16_t>(0x5000 + a));
    }
    // Direct.
    EXPECT_EQ(Run(*c1, SI_LOAD, 0, -1, 0x10), "");
    EXPECT_EQ(c1->L().result, 0x5010);
    c1->L().op1 = 0xBEEF;
    Run(*c1, SI_STORE, 0, -1, 0x12);
    EXPECT_EQ(Data(0x12), 0xBEEF);
    // Through `ir`, counted in words.
    Run(SI_SLAB, Op("slab", {1}));
    // The index counts words and the address counts bytes: 0x10 + 2 x 3 = 0x16, hence 0x5016
    // below.
    c1->R().ir = 3;
    EXPECT_EQ(Run(*c1, SI_LOAD, 0, -1, 0x10, true), "");
    EXPECT_EQ(c1->L().result, 0x5016);
    // Through a base never written: the warning, then the access as given.
    Run(SI_SLAB, Op("slab", {0}));
    EXPECT_EQ(c1->GetIndexSelect(), 0);
    const std::string unset = Run(*c1, SI_LOAD, 0, -1, 0x10, true);
    EXPECT_NE(unset.find("Using initalialized addressing but indexed addressing has not been initialized"),
              std::string::npos)
        << unset;
    // The warning does not stop the access; whatever the base register holds is still added.
    EXPECT_EQ(c1->L().result, 0x5000 + 0x10 + c1->GetAddressBase());
    // With the base set.
    Run(*c1, SI_STAB, 0, -1, 0x20);
    // `stab` sets the base to 0x20 and marks it as written, which ends the warning. The offset
    // 0x04 then reaches 0x24.
    EXPECT_TRUE(c1->AddressBaseWritten());
    EXPECT_EQ(Run(*c1, SI_LOAD, 0, -1, 0x04, true), "");
    EXPECT_EQ(c1->L().result, 0x5024);
}

TEST_F(SubInstr, DataRamAddressesPastTheEndAreCut) {
    Setting_Guard bounds(MC33816_ALERT_ON_OUT_OF_BOUNDS_RAM_ACCESS, 1);
    SetData(0x02, 0x1111);
    SetData(0x10, 0x2222);
    struct Case {
        int32_t address;
        uint16_t expected;
        const char* text;
    };
    // An address past 0x7F wraps and an odd one drops to its word: 0x82 reads 0x02 and 0x11 reads
    // 0x10. The message shows the address as it was before the cut.
    const Case cases[] = {{0x82, 0x1111, "at address 0x82"}, {0x11, 0x2222, "at address 0x11"}};
    for (const Case& k : cases) {
        // Cleared first, so that the code compared below must have been raised by this access.
        TheScreen().m_currentCode = 0;
        const std::string shown = Run(*c1, SI_LOAD, 0, -1, k.address);
        EXPECT_EQ(c1->L().result, k.expected) << k.text;
        EXPECT_EQ(TheScreen().m_currentCode, 0x8ECA43A2u);
        EXPECT_NE(shown.find(k.text), std::string::npos) << shown;
        EXPECT_NE(shown.find("A truncated address of 0x"), std::string::npos) << shown;
    }
    // Through `ir`: 0x70 + 2 x 0x10 is past the end.
    Run(SI_SLAB, Op("slab", {1}));
    c1->R().ir = 0x10;
    c1->L().op1 = 0x3333;
    const std::string shown = Run(*c1, SI_STORE, 0, -1, 0x70, true);
    EXPECT_NE(shown.find("at address 0x90"), std::string::npos) << shown;
    // 0x90 is cut to 0x10, so the store lands on the word seeded with 0x2222 above and replaces
    // it.
    EXPECT_EQ(Data(0x10), 0x3333);
}

TEST_F(SubInstr, LdcdLoadsATerminalCountAndMayClearItsCounter) {
    SetData(0x08, 0x0123);
    for (uint32_t n = 0; n < 4; ++n) {
        for (uint32_t reset : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << n << " reset " << reset);
            // A non-zero start value makes a cleared counter visible, and the three counters not
            // addressed show that the reset reaches only the one named.
            c1->R().cnt = {9, 9, 9, 9};
            c1->R().eocWritten = {};
            Run(*c1, SI_LDCD, Op("ldcd", {reset, 0, 0, 0, 4, n}), -1, 0x08);
            EXPECT_EQ(c1->R().eoc[n], 0x0123);
            EXPECT_EQ(c1->R().eocWritten[n], 1);
            EXPECT_EQ(c1->R().cnt[n], reset ? 0 : 9);
            for (uint32_t other = 0; other < 4; ++other) {
                if (other != n) {
                    EXPECT_EQ(c1->R().cnt[other], 9);
                    EXPECT_EQ(c1->R().eocWritten[other], 0);
                }
            }
        }
    }
}

// ---- Register bits, interrupts and jumps ----

TEST_F(SubInstr, FlagStatusAndControlBits) {
    Setting_Guard alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, 1);
    c1->R().flag = 0;
    Run(SI_STF, Op("stf", {1, 9}));
    EXPECT_EQ(c1->R().flag, 1u << 9);
    Run(SI_STF, Op("stf", {0, 9}));
    EXPECT_EQ(c1->R().flag, 0);
    Run(SI_STSRB, Op("stsrb", {1, 15}));
    EXPECT_EQ(c1->Core().sr, 0x8000);
    c1->Core().crShared = 1;
    c1->Core().cr = 0;
    // The bit number counts within the high byte of `cr`, so bit 7 sets 0x8000. This agrees with a
    // result write, which also reaches only the high byte.
    EXPECT_EQ(Run(SI_STCRB, Op("stcrb", {1, 7})), "");
    EXPECT_EQ(c1->Core().cr, 0x8000);
    c1->Core().crShared = 0;
    const std::string shown = Run(SI_STCRB, Op("stcrb", {0, 7}));
    EXPECT_EQ(c1->Core().cr, 0x8000);
    EXPECT_NE(shown.find("The 'Set Control Register Bit' instruction ('stcrb')"), std::string::npos) << shown;
}

TEST_F(SubInstr, RstregByGroup) {
    Setting_Guard alert(MC33816_ALERT_ON_WR_CTRL_BITS_WHEN_RD_ONLY, 1);
    struct Case {
        uint32_t group;
        uint8_t shared;
        uint16_t sr, cr;
        const char* shown;
    };
    // Group 0 clears `sr` and the high byte of `cr`, so 0x1234 becomes 0x0034, but leaves `cr`
    // alone when it is not shared. Group 1 with sharing keeps `sr` and clears the low byte of
    // `cr`. Groups 2, 3, 4, 6 and 7 change nothing and only print.
    const Case cases[] = {
        {0, 1, 0x0000, 0x0034, ""},
        {0, 0, 0x0000, 0x1234, "A 'Registers Reset' (rstreg)"},
        {1, 1, 0x5678, 0x1200, ""},
        {1, 0, 0x5678, 0x0000, "A 'Registers Reset' (rstreg)"},
        {5, 1, 0x0000, 0x0000, ""},
        {5, 0, 0x0000, 0x0000, "A 'Registers Reset' (rstreg)"},
        {2, 1, 0x5678, 0x1234, "Unsupported 'rstreg' TgtBit value"},
        {3, 1, 0x5678, 0x1234, "Unsupported 'rstreg' TgtBit value"},
        {4, 0, 0x5678, 0x1234, "Unsupported 'rstreg' TgtBit value"},
        {6, 1, 0x5678, 0x1234, "Unspported 'rstreg' TgtBit value"},
        {7, 0, 0x5678, 0x1234, "Unspported 'rstreg' TgtBit value"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "group " << k.group << " shared " << int(k.shared));
        c1->Core().sr = 0x5678;
        c1->Core().cr = 0x1234;
        c1->Core().crShared = k.shared;
        const std::string shown = Run(SI_RSTREG, Op("rstreg", {k.group}));
        EXPECT_EQ(c1->Core().sr, k.sr);
        EXPECT_EQ(c1->Core().cr, k.cr);
        // An empty text means that nothing may be printed. It needs its own branch, because
        // searching for an empty string succeeds in any output.
        if (*k.shown) {
            EXPECT_NE(shown.find(k.shown), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, "");
        }
    }
}

TEST_F(SubInstr, StartLatchAndMcuRequest) {
    // `rstsl` has to clear both the latch and the pins recorded with it.
    c1->StartLatch() = 1;
    c1->LatchedStartPins() = 0x2A;
    Run(SI_RSTSL, Op("rstsl", {}));
    EXPECT_EQ(c1->StartLatch(), 0);
    EXPECT_EQ(c1->LatchedStartPins(), 0);
    // The field is inverted: 0 raises the request to the MCU and 1 withdraws it.
    Run(SI_STIRQ, Op("stirq", {0}));
    EXPECT_EQ(c1->Core().mcuRequest, 1);
    Run(SI_STIRQ, Op("stirq", {1}));
    EXPECT_EQ(c1->Core().mcuRequest, 0);
}

TEST_F(SubInstr, ReqiRequestsOneSoftwareInterruptAtATime) {
    Setting_Guard alert(MC33816_ALERT_ON_REQI_ON_INTR_ACTIVE, 1);
    for (uint32_t n = 0; n < 4; ++n) {
        // An earlier request is still pending from the previous pass and would refuse this one.
        // Software requests 0 to 3 are stored as 3 to 6, and 0 means none.
        manager.ResetAll();
        EXPECT_EQ(Run(SI_REQI, Op("reqi", {n})), "");
        EXPECT_EQ(c1->PendingSoftware(), static_cast<int32_t>(3 + n));
    }
    TheScreen().m_currentCode = 0;
    std::string shown = Run(SI_REQI, Op("reqi", {0}));
    // The request from the last pass, number 3, must survive the refused one.
    EXPECT_EQ(c1->PendingSoftware(), 6);
    EXPECT_EQ(TheScreen().m_currentCode, 0xA3FFF723u);
    EXPECT_NE(shown.find("This second 'reqi' instruction is being ignored."), std::string::npos) << shown;
    // An active software service refuses it too.
    manager.ResetAll();
    c1->ActiveIsr() = 3;
    shown = Run(SI_REQI, Op("reqi", {1}));
    EXPECT_EQ(c1->PendingSoftware(), 0);
    EXPECT_NE(shown.find("'reqi'"), std::string::npos) << shown;
}

TEST_F(SubInstr, IretReturnsAndClearsWhatItServed) {
    Setting_Guard alert(MC33816_ALERT_ON_IRET_ON_NO_INTR_ACTIVE, 1);
    // With no service active, `iret` must leave the pc as it is and only warn.
    c1->Pc() = 0x40;
    TheScreen().m_currentCode = 0;
    const std::string none = Run(SI_IRET, Op("iret", {0, 0}));
    EXPECT_EQ(c1->Pc(), 0x40);
    EXPECT_EQ(TheScreen().m_currentCode, 0xC69088E4u);
    EXPECT_NE(none.find("A 'iret' instruction has been executed."), std::string::npos) << none;

    struct Case {
        int32_t active;
        uint32_t restart, all;
        int32_t pc;
        uint8_t diagnostic, driver;
        int32_t software;
    };
    // Each service clears its own pending request: 1 the diagnostic, 2 the driver-disabled and 3
    // the software one, while the `all` field clears the three together. The pc ends one word
    // before the target, so word 0x100 gives 0x1FE, and a restart from entry point 0x30 gives
    // 0x5E.
    const Case cases[] = {
        {1, 0, 0, 0x100 * 2 - 2, 0, 1, 5}, {2, 0, 0, 0x100 * 2 - 2, 1, 0, 5},
        {3, 0, 0, 0x100 * 2 - 2, 1, 1, 0}, {3, 1, 0, 0x30 * 2 - 2, 1, 1, 0},
        {1, 0, 1, 0x100 * 2 - 2, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "service " << k.active << " restart " << k.restart << " all " << k.all);
        c1->Core().serviceActive = 1;
        c1->Core().activeKind = 5;
        c1->Core().returnAddress = 0x100;
        c1->Core().entryPoint = 0x30;
        c1->PendingDiagnostic() = 1;
        c1->PendingDriverDisabled() = 1;
        Run(SI_REQI, Op("reqi", {2}));
        // Set only after the `reqi` above, which an active software service would refuse. That
        // request is stored as 3 + 2 = 5, the value seen in the rows that keep it.
        c1->ActiveIsr() = k.active;
        EXPECT_EQ(Run(SI_IRET, Op("iret", {k.restart, k.all})), "");
        EXPECT_EQ(c1->Pc(), k.pc);
        EXPECT_EQ(c1->ActiveIsr(), 0);
        EXPECT_EQ(c1->Core().serviceActive, 0);
        EXPECT_EQ(c1->Core().activeKind, 0u);
        EXPECT_EQ(c1->PendingDiagnostic(), k.diagnostic);
        EXPECT_EQ(c1->PendingDriverDisabled(), k.driver);
        EXPECT_EQ(c1->PendingSoftware(), k.software);
        // Some rows leave the software request pending, and the next pass could not place its own
        // without this reset.
        manager.ResetAll();
    }
}

TEST_F(SubInstr, StatusBitJumpsMarkTheirWordAndJump) {
    Setting_Guard alert(MC33816_ALERT_ON_UN_INIT_JUMP_REG, 1);
    Top_Mem_Map& map = c1->GetMemMap();
    struct Case {
        int32_t id;
        uint32_t level;
        bool taken;
    };
    // sr bit 3 is set: a test for level 1 holds, for level 0 it does not.
    const Case cases[] = {{SI_JSRR, 1, true}, {SI_JSRR, 0, false}, {SI_JSRF, 1, true}, {SI_JSRF, 0, false}};
    // Each case runs at its own word, because the taken and not-taken marks are kept in the memory
    // map and would mix if the address were reused.
    uint32_t pc = 0x20;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.id << " level " << k.level);
        c1->Core().sr = 0x0008;
        c1->Pc() = static_cast<int32_t>(pc);
        const uint16_t opcode =
            k.id == SI_JSRR ? Op("jsrr", {0x02, 3, k.level}) : Op("jsrf", {1, 3, k.level});
        // The direct jump goes to the destination passed here, pc + 4, and leaves the pc one word
        // before it, at pc + 2. `jsrf` ignores that destination and goes through a jump register.
        const std::string shown = Run(*c1, k.id, opcode, static_cast<int32_t>(pc + 4));
        uint16_t word = 0;
        ASSERT_EQ(map.GetWordFlags(pc, word), 0);
        EXPECT_EQ((word & mem_attr::TAKEN) != 0, k.taken);
        EXPECT_EQ((word & mem_attr::NOT_TAKEN) != 0, !k.taken);
        // A jump not taken leaves the pc alone and does not look at the jump register, so even an
        // unloaded one gives no warning.
        if (!k.taken) {
            EXPECT_EQ(c1->Pc(), static_cast<int32_t>(pc));
            EXPECT_EQ(shown, "");
        } else if (k.id == SI_JSRR) {
            EXPECT_EQ(c1->Pc(), static_cast<int32_t>(pc + 2));
        } else {
            // Through `jr2`, never loaded: the warning and the jump to 0.
            EXPECT_EQ(c1->Pc(), -2);
            EXPECT_NE(shown.find("Jump Register 2 (JR2)"), std::string::npos) << shown;
        }
        pc += 2;
    }
    // Once `jr2` has been loaded the same jump is silent, and the byte address 0x100 comes back
    // less one word.
    Run(*c1, SI_LDJR2, 0, 0x100);
    c1->Pc() = 0x40;
    EXPECT_EQ(Run(SI_JSRF, Op("jsrf", {1, 3, 1})), "");
    EXPECT_EQ(c1->Pc(), 0x100 - 2);
}

TEST_F(SubInstr, RfsReturnsThroughAuxAndCountsAStepOut) {
    Setting_Guard alert(MC33816_ALERT_ON_UN_INIT_SUBROUTINE_RTN_REG, 1);
    // The partner's own arming: the target's turns a step out with no source scope into a step in.
    c1->Top_Partner::set_to_running(2, 2, 0);
    // Read after the arming above, so the difference measured below comes from `rfs` alone.
    const int32_t before = c1->GetWaitCounter(2);
    const std::string unset = Run(SI_RFS, Op("rfs", {}));
    EXPECT_NE(unset.find("A Return from Subroutine instruction ('rfs') has been encountered."),
              std::string::npos)
        << unset;
    // `aux` has not been written, so the return goes to 0 after the warning.
    EXPECT_EQ(c1->Pc(), 0);
    EXPECT_EQ(c1->GetWaitCounter(2), before - 1);
    // Code 9 is `aux`. Writing it sets its written mark, which silences the warning, and word 0x80
    // becomes byte address 0x100. Unlike the jumps, no word is taken off here.
    c1->L().result = 0x80;
    Run(SI_WRITE_RESULT + 9);
    EXPECT_EQ(Run(SI_RFS, Op("rfs", {})), "");
    EXPECT_EQ(c1->Pc(), 0x100);
}

TEST_F(SubInstr, UnknownAndUnloadedOpcodes) {
    Setting_Guard alert(MC33816_ALERT_ON_INVALID_OPCODE, 1);
    std::string shown = Run(SI_UNKNOWN_OPCODE);
    EXPECT_NE(shown.find("An invalid or unsupported MC33816 instruction has been executed."),
              std::string::npos)
        << shown;
    {
        Setting_Guard off(MC33816_ALERT_ON_INVALID_OPCODE, 0);
        EXPECT_EQ(Run(SI_UNKNOWN_OPCODE), "");
        // The unloaded-code warning has no alert of its own.
        c1->Pc() = 0x1A;
        shown = Run(SI_UNLOADED_CODE, kSpd816UnloadedOpcode);
    }
    EXPECT_NE(shown.find("You are executing an opcode at address 0x01A"), std::string::npos) << shown;
    // The unloaded-code operation also stops the run, which is why the next test leaves it out.
    EXPECT_EQ(manager.GetStopReason(), 8);
}

TEST_F(SubInstr, EveryOperationIdIsBound) {
    // The range depends on the order of the ids. It ends before the register writes, which have
    // their own tests. State from one operation carries into the next, and other warnings may
    // appear, so only the placeholder text is looked for.
    for (int32_t id = SI_READ_IMMEDIATE_OP2; id < SI_WRITE_RESULT; ++id) {
        if (id == SI_UNLOADED_CODE) {
            continue; // stops the run
        }
        const std::string shown = Run(id);
        EXPECT_EQ(shown.find("This sub-instruction is not built yet"), std::string::npos) << id;
    }
}

// ---- Condition evaluators ----

TEST_F(SubInstr, TerminalCountStartAndBoostEvaluators) {
    Setting_Guard timer(MC33816_ALERT_ON_UN_INIT_TIMER, 1);
    Setting_Guard start(MC33816_ALERT_ON_DISABLED_START_PINS, 1);
    bool result = false;
    c1->R().cnt[2] = 5;
    // Set directly and not through a register write, so the count is not marked as written and the
    // evaluator warns. The condition still holds, because a counter equal to its terminal count
    // has reached it.
    c1->R().eoc[2] = 5;
    std::string shown = CaptureScreen([&] { result = c1->Evaluate(EVAL_TERMINAL_COUNT, 2); });
    EXPECT_TRUE(result);
    EXPECT_NE(shown.find("Waiting for a 'Timer 2' terminal event"), std::string::npos) << shown;
    // Code 18 is the terminal count of timer 2. The write raises it to 6 and marks it, so 5 no
    // longer reaches it and the warning is gone.
    c1->L().result = 6;
    Run(SI_WRITE_RESULT + 18);
    shown = CaptureScreen([&] { result = c1->Evaluate(EVAL_TERMINAL_COUNT, 2); });
    EXPECT_FALSE(result);
    EXPECT_EQ(shown, "");
    // Compared as signed, 0xFFFF would be -1 and below 6; the condition must hold.
    c1->R().cnt[2] = 0xFFFF; // unsigned
    EXPECT_TRUE(c1->Evaluate(EVAL_TERMINAL_COUNT, 2));

    // With no start pin enabled the evaluator warns but still reports the level of the signal. The
    // warning does not alter the result.
    c1->Core().startSensitivity = 0;
    c1->SetPin(Mc33816SimTarget::SIGNAL_START_EVENT);
    shown = CaptureScreen([&] { result = c1->Evaluate(EVAL_START, 1); });
    EXPECT_TRUE(result);
    EXPECT_NE(shown.find("but none of the six Start Pins have been configured"), std::string::npos) << shown;
    c1->Core().startSensitivity = 1;
    shown = CaptureScreen([&] { result = c1->Evaluate(EVAL_START, 0); });
    EXPECT_FALSE(result);
    EXPECT_EQ(shown, "");

    for (uint32_t level : {0u, 1u}) {
        // The condition must follow the pin both ways: it holds for the level just set and fails
        // for the opposite one.
        c1->SetPinState(level, 25);
        EXPECT_TRUE(c1->Evaluate(EVAL_BOOST_VOLTAGE, static_cast<int32_t>(level)));
        EXPECT_FALSE(c1->Evaluate(EVAL_BOOST_VOLTAGE, static_cast<int32_t>(1 - level)));
    }
    // An unsupported condition is reported as met, along with a warning.
    shown = CaptureScreen([&] { result = c1->Evaluate(EVAL_UNSUPPORTED, 0); });
    EXPECT_TRUE(result);
    EXPECT_NE(shown.find("This wait condition is not yet supported"), std::string::npos) << shown;
}

TEST_F(SubInstr, OwnCurrentWarnsOnceForEachUnsettledChange) {
    // All three alerts are on throughout, so an empty output below means that none of them fired.
    Setting_Guard unwritten(MC33816_ALERT_ON_WAITING_FOR_UNWRITTEN_DAC, 1);
    Setting_Guard unsettled(MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_DAC, 1);
    Setting_Guard opamp(MC33816_ALERT_ON_WAITING_FOR_UNSETTLED_OPAMP, 1);
    const char* const kUnwritten = "has not been written.";
    const char* const kUnsettled = "without enough time for the DAC output to settle.";
    const char* const kOpamp = "without enough time for the op-amp to settle.";
    const char* const names[4] = {"C1", "C2", "C3", "C4"};
    for (int32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(names[n]);
        Mc33816SimTarget& core = Core(names[n]);
        SenseChannel& channel = core.Regs().sense[static_cast<size_t>(n)];
        // Starts from a fresh channel, whose DAC counts as not written.
        channel = SenseChannel();
        // Evaluates the condition once and returns the text it printed. It also checks on every
        // call that the result is the plain pin state, so no warning changes the outcome.
        auto wait = [&] {
            bool result = false;
            const std::string shown = CaptureScreen([&] { result = core.Evaluate(EVAL_OWN_CURRENT, 1); });
            EXPECT_EQ(result, core.GetPinState(core.GetOwnCurrentSignal()) == 1);
            return shown;
        };
        if (n < 3) {
            // Every warning is expected once and then not again until the next change. A DAC write
            // brings a new one for settling, and a gain change further down brings the one for the
            // op-amp.
            EXPECT_NE(wait().find(kUnwritten), std::string::npos);
            EXPECT_EQ(wait(), "");
            channel.SetDac(10);
            EXPECT_NE(wait().find(kUnsettled), std::string::npos);
            EXPECT_EQ(wait(), "");
        } else {
            // sense4's threshold is `dac4h4n`: no DAC settle, only the gain.
            EXPECT_EQ(wait(), "");
            channel.SetDac(10);
            EXPECT_EQ(wait(), "");
        }
        channel.SetGain(1);
        EXPECT_NE(wait().find(kOpamp), std::string::npos);
        EXPECT_EQ(wait(), "");
    }
}

} // namespace
} // namespace mc33816_test
