/*
 * Runs flow instructions one at a time on a built chip and checks what each leaves behind. A test
 * sets registers, pins and the PC by hand, calls Run, then reads back the PC, the code word's
 * flags, the wait table, the pins or the screen text. Run leaves out the 2 that a full step adds
 * to the PC, so jump targets are expected 2 bytes short. Alert settings decide whether some
 * conditions are reported, and for shortcuts also whether values are clamped, so tests fix them
 * with guards. State carries over between the instructions of one test.
 */
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cstring>
#include <functional>
#include <initializer_list>

namespace mc33816_test {
namespace {

class Flow : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        c1 = &Core("C1");
    }
    // Runs one instruction body without the step around it. The opcode has to be set first, as
    // RunSubInstr takes only the id. `destination` carries a ready value, the target of a relative
    // jump or the number ldjr1 loads. An empty result means nothing was reported.
    std::string Run(Mc33816SimTarget& core, int32_t id, uint16_t opcode, int32_t destination = -1) {
        core.SetCurrentOpcode(opcode, destination);
        return CaptureScreen([&] { core.RunSubInstr(id); });
    }
    uint16_t Flags(Mc33816SimTarget& core, uint32_t address) {
        uint16_t word = 0;
        EXPECT_EQ(core.GetMemMap().GetWordFlags(address, word), 0);
        return word;
    }
    Mc33816SimTarget* c1 = nullptr;
};

TEST_F(Flow, ConditionalJumpsMarkTheirWordAndJumpOnlyWhenTheConditionHolds) {
    const uint32_t tc1 = Condition("tc1");
    struct Case {
        const char* what;
        int32_t id;
        uint16_t opcode;
        std::function<void(Mc33816SimTarget&)> setup;
        bool taken;
        bool far;
    };
    auto none = [](Mc33816SimTarget&) {};
    auto ml = [](uint16_t value) { return [value](Mc33816SimTarget& c) { c.R().ml = value; }; };
    auto cr = [](Mc33816SimTarget& c) { c.Core().cr = 0x0004; };
    // Pins 32 and 34 are start1 and start3. Mask 0x5 asks for just those two and jumps; 0x3 asks
    // for start1 and start2 and does not.
    auto startPins = [](Mc33816SimTarget& c) {
        c.SetPin(32);
        c.SetPin(34);
    };
    // No start pin is driven here; only the latched copy holds start2. Mask 0x2 jumps and 0x1 does
    // not, so the latch decides rather than the pins.
    auto latched = [](Mc33816SimTarget& c) {
        c.Core().startLatchSelect = 1;
        c.LatchedStartPins() = 0x2;
    };
    // The end of count is 5. Counts 5 and 6 reach it, 4 and 0 do not, so the condition means at or
    // past, not just equal.
    auto count = [](uint16_t value) {
        return [value](Mc33816SimTarget& c) {
            c.R().eoc[0] = 5;
            c.R().eocWritten[0] = 1;
            c.R().cnt[0] = value;
        };
    };
    const Case cases[] = {
        // ML is refreshed from `ml` before the test, whatever `ar` held.
        {"jarf ML set", SI_JARF, Op("jarf", {0, 7}), ml(1), true, true},
        {"jarf ML clear", SI_JARF, Op("jarf", {0, 7}), ml(0), false, true},
        {"jarr ML set", SI_JARR, Op("jarr", {7, 2}), ml(3), true, false},
        {"jarr ML clear", SI_JARR, Op("jarr", {7, 2}), ml(0), false, false},
        {"jcrf high bit", SI_JCRF, Op("jcrf", {0, 2, 1}), cr, true, true},
        {"jcrf low bit", SI_JCRF, Op("jcrf", {0, 2, 0}), cr, false, true},
        {"jcrr high bit", SI_JCRR, Op("jcrr", {2, 2, 1}), cr, true, false},
        {"jcrr low bit", SI_JCRR, Op("jcrr", {2, 2, 0}), cr, false, false},
        {"joslf start1 and 3", SI_JOSLF, Op("joslf", {0, 0x5}), startPins, true, true},
        {"joslf start1 and 2", SI_JOSLF, Op("joslf", {0, 0x3}), startPins, false, true},
        {"joslr mask 0", SI_JOSLR, Op("joslr", {2, 0}), none, true, false},
        {"joslr start1 low", SI_JOSLR, Op("joslr", {2, 0x1}), none, false, false},
        {"joslr latched start2", SI_JOSLR, Op("joslr", {2, 0x2}), latched, true, false},
        {"joslr latched start1", SI_JOSLR, Op("joslr", {2, 0x1}), latched, false, false},
        {"jocf tc1 reached", SI_JOCF, Op("jocf", {0, tc1}), count(5), true, true},
        {"jocf tc1 not reached", SI_JOCF, Op("jocf", {0, tc1}), count(4), false, true},
        {"jocr tc1 reached", SI_JOCR, Op("jocr", {2, tc1}), count(6), true, false},
        {"jocr tc1 not reached", SI_JOCR, Op("jocr", {2, tc1}), count(0), false, false},
        {"joidf core 0", SI_JOIDF, Op("joidf", {0, 0}), none, true, true},
        {"joidf core 1", SI_JOIDF, Op("joidf", {0, 1}), none, false, true},
        {"joidr core 0", SI_JOIDR, Op("joidr", {2, 0}), none, true, false},
        {"joidr core 1", SI_JOIDR, Op("joidr", {2, 1}), none, false, false},
    };
    // Each case gets its own word, since a mark left by one jump could otherwise satisfy the check
    // of the next.
    uint32_t pc = 0x20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        manager.ResetAll();
        Run(*c1, SI_LDJR1, 0, 0xA0);
        k.setup(*c1);
        c1->Pc() = static_cast<int32_t>(pc);
        const std::string shown = Run(*c1, k.id, k.opcode, static_cast<int32_t>(pc + 4));
        EXPECT_EQ(shown, "");
        const uint16_t word = Flags(*c1, pc);
        EXPECT_EQ((word & mem_attr::TAKEN) != 0, k.taken);
        EXPECT_EQ((word & mem_attr::NOT_TAKEN) != 0, !k.taken);
        // The step adds 2 after the instruction, so a jump leaves the PC 2 short of its target.
        // The first jarr case, at 0x24, has destination 0x28 and must leave 0x26; a jump not taken
        // leaves the PC alone.
        const int32_t expected = !k.taken ? static_cast<int32_t>(pc)
                                 : k.far  ? 0xA0 - 2
                                          : static_cast<int32_t>(pc + 2);
        EXPECT_EQ(c1->Pc(), expected);
        pc += 2;
    }
}

TEST_F(Flow, CoreJumpsTestTheCoreOfTheChannel) {
    Mc33816SimTarget& c2 = Core("C2");
    // Operand 1 jumps on C2 where it did not on C1, so the channel's core decides. The PC is set
    // back before the second run because the first moved it to 0x34 - 2.
    c2.Pc() = 0x30;
    Run(c2, SI_JOIDR, Op("joidr", {2, 1}), 0x34);
    EXPECT_EQ(c2.Pc(), 0x32);
    c2.Pc() = 0x30;
    Run(c2, SI_JOIDR, Op("joidr", {2, 0}), 0x34);
    EXPECT_EQ(c2.Pc(), 0x30);
}

TEST_F(Flow, UnconditionalJumpsLeaveNoBranchMarks) {
    Setting_Guard alert(MC33816_ALERT_ON_UN_INIT_JUMP_REG, 1);
    c1->Pc() = 0x20;
    // Jump register 2 has not been loaded: the alert reports it, yet the jump still happens with
    // the value 0, giving 0 - 2.
    const std::string shown = Run(*c1, SI_JMPF, Op("jmpf", {1}));
    EXPECT_NE(shown.find("using the following un-initialized jump register"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Jump Register 2 (JR2)"), std::string::npos) << shown;
    EXPECT_EQ(c1->Pc(), -2); // the step's increment lands on 0x000
    EXPECT_EQ(Flags(*c1, 0x20) & (mem_attr::TAKEN | mem_attr::NOT_TAKEN), 0);
    {
        // Silences the report only; the jump is the same. The outer guard's 1 returns at the
        // closing brace, so the jump through register 1 further down is quiet because that
        // register was loaded.
        Setting_Guard quiet(MC33816_ALERT_ON_UN_INIT_JUMP_REG, 0);
        c1->Pc() = 0x20;
        EXPECT_EQ(Run(*c1, SI_JMPF, Op("jmpf", {1})), "");
        EXPECT_EQ(c1->Pc(), -2);
    }
    Run(*c1, SI_LDJR1, 0, 0x1F0);
    c1->Pc() = 0x22;
    EXPECT_EQ(Run(*c1, SI_JMPF, Op("jmpf", {0})), "");
    EXPECT_EQ(c1->Pc(), 0x1EE);
    c1->Pc() = 0x24;
    Run(*c1, SI_JMPR, Op("jmpr", {0x1F}), 0x22);
    EXPECT_EQ(c1->Pc(), 0x20);
    EXPECT_EQ(Flags(*c1, 0x24) & (mem_attr::TAKEN | mem_attr::NOT_TAKEN), 0);
}

TEST_F(Flow, CallsStoreTheirOwnWordAddressForTheReturn) {
    Setting_Guard alert(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS, 1);
    c1->Pc() = 0x100;
    EXPECT_EQ(Run(*c1, SI_JTSR, Op("jtsr", {0x04}), 0x108), "");
    // The return address is kept in words: 0x100 / 2 = 0x080. It names the call itself, so rfs
    // goes back to 0x100 and the step's increment moves on to 0x102.
    EXPECT_EQ(c1->R().aux, 0x080);
    EXPECT_TRUE(c1->AuxWritten());
    EXPECT_EQ(c1->Pc(), 0x106);
    EXPECT_EQ(Run(*c1, SI_RFS, Op("rfs", {})), "");
    EXPECT_EQ(c1->Pc() + 2, 0x102); // the step moves past the call

    Run(*c1, SI_LDJR2, 0, 0x300);
    c1->Pc() = 0x2A;
    Run(*c1, SI_JTSF, Op("jtsf", {1}));
    EXPECT_EQ(c1->R().aux, 0x15);
    EXPECT_EQ(c1->Pc(), 0x2FE);

    // 0x804 / 2 = 0x402 is too large for the register: the alert fires and bit 0x400 is dropped,
    // leaving 0x002.
    c1->Pc() = 0x804;
    const std::string shown = Run(*c1, SI_JTSR, Op("jtsr", {0x01}), 0x806);
    EXPECT_NE(shown.find("An attempt to write an invalid value to the  'AUX'  register"), std::string::npos)
        << shown;
    EXPECT_EQ(c1->R().aux, 0x002);
}

TEST_F(Flow, CreatingWaitRows) {
    Setting_Guard alert(MC33816_ALERT_ON_BAD_CREATE_WAIT_TABLE_ROW, 1);
    const uint32_t tc1 = Condition("tc1");
    Mc33816WaitTable& table = c1->WaitTable();
    struct Case {
        const char* what;
        int32_t id;
        uint16_t opcode;
        int32_t row, destination;
    };
    // Run gets no destination, so cwer works it out from opcode and PC: at 0x040 field 0x1F gives
    // 0x03E and 0x0F gives 0x040 + 2 * 15 = 0x05E. cwef stores the jump register's value as it
    // stands, without the 2 a jump takes off.
    const Case cases[] = {
        {"cwer back", SI_CWER, Op("cwer", {0x1F, tc1, 0}), 0, 0x03E},
        {"cwer forward", SI_CWER, Op("cwer", {0x0F, tc1, 4}), 4, 0x05E},
        {"cwef jr1", SI_CWEF, Op("cwef", {0, tc1, 1}), 1, 0x0A0},
        {"cwef jr2", SI_CWEF, Op("cwef", {1, tc1 + 1, 2}), 2, 0x120},
    };
    Run(*c1, SI_LDJR1, 0, 0xA0);
    Run(*c1, SI_LDJR2, 0, 0x120);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c1->Pc() = 0x040;
        EXPECT_EQ(Run(*c1, k.id, k.opcode), "");
        const Mc33816WaitTable::Row& row = table.At(k.row);
        EXPECT_EQ(row.created, 1);
        EXPECT_EQ(row.destination, k.destination);
        EXPECT_EQ(row.condition, static_cast<int32_t>(k.opcode & 0x3F));
        EXPECT_EQ(row.evaluator, static_cast<int32_t>(EVAL_TERMINAL_COUNT));
        EXPECT_EQ(row.parameter, g_spd816ConditionTable[k.opcode & 0x3F].parameter);
    }
    EXPECT_EQ(c1->Pc(), 0x040);
    // Row indexes end at 4, so 5 and 7 must be refused. The whole table is compared with a copy
    // taken before, and condition tc1 + 2 was given to no row above, so a stray write would show.
    for (uint32_t bad : {5u, 7u}) {
        Mc33816WaitTable::Row before[Mc33816WaitTable::ROWS];
        for (int32_t n = 0; n < Mc33816WaitTable::ROWS; ++n) {
            before[n] = table.At(n);
        }
        const std::string shown = Run(*c1, SI_CWEF, Op("cwef", {0, tc1 + 2, bad}));
        EXPECT_NE(shown.find("An invalid wait table row has been encountered."), std::string::npos) << shown;
        for (int32_t n = 0; n < Mc33816WaitTable::ROWS; ++n) {
            EXPECT_EQ(table.At(n).created, before[n].created);
            EXPECT_EQ(table.At(n).destination, before[n].destination);
            EXPECT_EQ(table.At(n).condition, before[n].condition);
        }
    }
}

TEST_F(Flow, WaitEnablesItsRowsAndHoldsThePc) {
    Setting_Guard alert(MC33816_ALERT_ON_UN_INIT_WAIT_TABLE_ROW, 1);
    Mc33816WaitTable& table = c1->WaitTable();
    c1->Pc() = 0x40;
    c1->InstructionCounter() = 17;
    // Mask 0 selects no rows, so the core waits with none enabled. The PC goes to 0x40 - 2, and
    // the step's increment brings it back to the wait.
    EXPECT_EQ(Run(*c1, SI_WAIT, Op("wait", {0})), "");
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 1u);
    EXPECT_EQ(c1->Pc(), 0x3E);
    EXPECT_EQ(c1->SavedInstructionCounter(), 17);
    EXPECT_EQ(c1->InstructionCounter(), -1);
    for (int32_t n = 0; n < Mc33816WaitTable::ROWS; ++n) {
        EXPECT_EQ(table.At(n).enabled, 0);
    }

    c1->Pc() = 0x40;
    Run(*c1, SI_CWER, Op("cwer", {0x01, Condition("tc1"), 0}));
    // Mask 0x03 selects rows 0 and 1, which the messages call 1 and 2. Row 0 was just created; the
    // other is reported but enabled all the same.
    const std::string shown = Run(*c1, SI_WAIT, Op("wait", {0x03}));
    EXPECT_EQ(shown.find("Wait Table row 1."), std::string::npos) << shown;
    EXPECT_NE(shown.find("waiting on Wait Table row 2.\nbut row 2 has not been initialized"),
              std::string::npos)
        << shown;
    EXPECT_EQ(table.At(0).enabled, 1);
    EXPECT_EQ(table.At(1).enabled, 1);
    EXPECT_EQ(table.At(2).enabled, 0);
}

TEST_F(Flow, ShortcutDefinitionClampsOnlyWhileItsAlertIsSet) {
    struct Case {
        const char* what;
        int32_t alert;
        uint32_t s0, s1, s2;
        int32_t e0, e1, e2;
        std::vector<std::string> texts;
    };
    // Outputs end at 11. With the alert set, 13 and 14 both clamp to 11, so shortcuts 0 and 2
    // become equal and that is reported too, after the range messages. Equal shortcuts are
    // reported but kept. With the alert clear, 13 and 15 go in unchanged and silently.
    const Case cases[] = {
        {"distinct", 1, 0, 5, 11, 0, 5, 11, {}},
        {"alert clear keeps 13", 0, 13, 15, 15, 13, 15, 15, {}},
        {"clamped",
         1,
         13,
         2,
         14,
         11,
         2,
         11,
         {"Invalid Shortcut0 value encountered.", "Invalid shortCut2 value encountered.",
          "Shortcut 0 has been set to the same as shortcut 2."}},
        {"all equal",
         1,
         3,
         3,
         3,
         3,
         3,
         3,
         {"Shortcut 0 has been set to the same as shortcut 1.",
          "Shortcut 0 has been set to the same as shortcut 2.",
          "Shortcut 1 has been set to the same as shortcut 2."}},
        {"shortcut 1 invalid", 1, 1, 12, 4, 1, 11, 4, {"Invalid shortCut1 value encountered."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Setting_Guard alert(MC33816_ALERT_ON_BAD_SHORTCUT, k.alert);
        const std::string shown = Run(*c1, SI_DFSCT, Op("dfsct", {k.s0, k.s1, k.s2}));
        EXPECT_EQ(c1->GetShortcutOutput(0), k.e0);
        EXPECT_EQ(c1->GetShortcutOutput(1), k.e1);
        EXPECT_EQ(c1->GetShortcutOutput(2), k.e2);
        size_t at = 0;
        for (const std::string& text : k.texts) {
            const size_t found = shown.find(text, at);
            EXPECT_NE(found, std::string::npos) << text << "\n" << shown;
            at = found == std::string::npos ? at : found;
        }
        if (k.texts.empty()) {
            EXPECT_EQ(shown, "");
        }
    }
}

TEST_F(Flow, OutputsSwitchThroughTheShortcuts) {
    Run(*c1, SI_DFSCT, Op("dfsct", {0, 5, 11}));
    c1->ClearPin(0);
    c1->SetPin(5);
    c1->ClearPin(11);
    struct Case {
        uint32_t a0, a1, a2;
        uint32_t hs1, ls1, ls7;
    };
    // Codes are 0 keep, 1 off, 2 on, 3 toggle. Each row starts from the pins the row before left,
    // so the order counts: the third toggles 1 to 0 and 0 to 1, then switches the last off.
    const Case cases[] = {
        {2, 1, 3, 1, 0, 1}, // on, off, toggle
        {0, 0, 0, 1, 0, 1}, // keep
        {3, 3, 1, 0, 1, 0},
        {1, 2, 2, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a0 << k.a1 << k.a2);
        EXPECT_EQ(Run(*c1, SI_STOS, Op("stos", {k.a0, k.a1, k.a2})), "");
        EXPECT_EQ(c1->GetPinState(0), k.hs1);
        EXPECT_EQ(c1->GetPinState(5), k.ls1);
        EXPECT_EQ(c1->GetPinState(11), k.ls7);
    }
}

TEST_F(Flow, AnUnclampedShortcutLaterRefusesToSwitch) {
    Setting_Guard alert(MC33816_ALERT_ON_BAD_SHORTCUT, 0);
    Run(*c1, SI_DFSCT, Op("dfsct", {13, 1, 2}));
    EXPECT_EQ(c1->GetShortcutOutput(0), 13);
    uint32_t before[4] = {};
    c1->ReadSignalWords(before);
    // Only the invalid shortcut 0 is asked to switch; the others keep, so any change in the signal
    // words would come from it. The refusal is reported although the alert is off.
    const std::string shown = Run(*c1, SI_STOS, Op("stos", {2, 0, 0}));
    EXPECT_NE(shown.find("Invalid shortcut DoShortCut();"), std::string::npos) << shown;
    uint32_t after[4] = {};
    c1->ReadSignalWords(after);
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(after[n], before[n]) << n;
    }
}

TEST_F(Flow, GainDcdcModeAndDacMode) {
    struct GainCase {
        uint32_t gain, block;
        double expected;
    };
    const GainCase gains[] = {{0, 0, 5.8}, {3, 1, 19.3}, {2, 2, 12.6}, {1, 3, 8.7}};
    for (const GainCase& k : gains) {
        SCOPED_TRACE(testing::Message() << "block " << k.block);
        Run(*c1, SI_STGN, Op("stgn", {k.gain, k.block}));
        EXPECT_EQ(c1->BlockView(static_cast<int32_t>(k.block)).gainCode, static_cast<int32_t>(k.gain));
        EXPECT_DOUBLE_EQ(c1->BlockView(static_cast<int32_t>(k.block)).gain, k.expected);
    }
    // Raised by hand, so that the synch case can be seen to drive it low; asynch must leave it
    // high.
    c1->SetPin(11);
    Run(*c1, SI_STDCCTL, Op("stdcctl", {1}));
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_DCDC_ASYNC), 1u);
    EXPECT_EQ(c1->GetPinState(11), 1u);
    Run(*c1, SI_STDCCTL, Op("stdcctl", {0}));
    EXPECT_EQ(c1->GetPinState(Mc33816SimTarget::SIGNAL_DCDC_ASYNC), 0u);
    EXPECT_EQ(c1->GetPinState(11), 0u);
    for (uint32_t mode : {0u, 3u, 2u}) {
        Run(*c1, SI_STDM, Op("stdm", {mode}));
        EXPECT_EQ(c1->GetDacMode(), static_cast<int32_t>(mode));
    }
}

} // namespace
} // namespace mc33816_test
