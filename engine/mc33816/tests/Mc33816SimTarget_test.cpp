/*
 * Drives simulated SIM33816 cores from creation through reset, settings access, single steps and
 * whole runs, and compares what they hold with fixed values or with a second run. A build script
 * creates the cores and binds them; bound cores then share one register file and one set of
 * models, while their waiting, start-event and terminal-count signals stay their own. Slot 4 of
 * the register file's core list names the core that does the chip update. Each test builds its
 * targets before it touches them. The tests of whole runs build the same chip twice, once for
 * reference stepping and once for sliced stepping, and require equal results.
 */
#include "common/Target_Type.h"
#include "common/Units.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/framework/views/Symbol_Evaluator.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/mc33816/isa/Spd816Tables.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <fstream>
#include <set>
#include <sstream>

namespace mc33816_test {
namespace {

// Adds to the chip fixture a way to build targets from script text composed in the test, for cores
// that are unbound, bound in an unusual order or given a bad sub-type.
class Mc33816Target : public Mc33816Chip {
protected:
    // A build script of the test's own, run and reset.
    int32_t BuildText(const std::string& text) {
        const std::string path = folder.File("Own.VrexBuild");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the build script is read back below.
        std::ofstream(path) << text;
        int32_t result = -1;
        // The output is kept in the fixture's screen member: failed builds print it, and the
        // sub-ID test counts the warnings in it. The targets are reset only if the script ran with
        // result 0.
        screen = CaptureScreen([&] {
            result = manager.RunBuildScriptFile(path.c_str());
            if (result == 0) {
                manager.ResetAll();
            }
        });
        return result;
    }
    // This is script text, not a C++ expression: the names are pasted into the commands and added
    // up by the script reader.
    static constexpr const char* kAllSpaces =
        "MC33816_UNUSED_SPACE + MC33816_SPI_SPACE + MC33816_DATA_SPACE + "
        "MC33816_CODE_SPACE + MC33816_PINS_SPACE";
    // Gives each core a single block over the whole address range of the five spaces, with
    // accesses set to bus fault. Such cores have no code or data memory, so they suit tests of
    // identity and binding but not of execution. A number serves both as index into kSubTypes, so
    // it must be 0 to 7, and as part of the name: 3 creates CHAN_2_CORE_0 as "C3".
    static std::string Cores(std::initializer_list<int32_t> subIds) {
        std::string text;
        for (int32_t n : subIds) {
            // Sub-type 7 has the name of a CPU32 part.
            static const char* const kSubTypes[8] = {
                "", "CHAN_1_CORE_0", "CHAN_1_CORE_1", "CHAN_2_CORE_0", "CHAN_2_CORE_1", "", "", "MC68336"};
            text += std::string("instantiate_target_ex1(SIM33816, ") + kSubTypes[n] + ", \"C" +
                    std::to_string(n) + "\");\n";
            text += "add_non_mem_block(\"C" + std::to_string(n) + "\", 0, 0xFFFFFFFF, \"All\", " +
                    kAllSpaces + ");\n";
            text += "set_block_to_bus_fault(\"C" + std::to_string(n) + "\", \"All\", " + kAllSpaces +
                    ", RW_ALL);\n";
        }
        return text;
    }
    // Addresses are in bytes with two to a word, so 0x7FE is the last word of a 2K code memory.
    uint16_t Program(Mc33816SimTarget& core, uint32_t address) {
        return SpiRead(core, address, Mc33816SimTarget::PROGRAM_SPACE);
    }
    // The access data is taken by value, so what a Read returned can be altered and passed in
    // directly; the direction is changed in the copy alone.
    void Write(Mc33816SimTarget& core, Setting_Access_Data d) {
        d.direction = 1;
        core.vtt_SettingxAccess(d);
    }
};

TEST_F(Mc33816Target, SubIdsNameTheirCoresAndABadOneWarnsOnceAndActsAsCore0) {
    // No binding commands follow, so these five cores stay separate chips, which the check of
    // SharedRegs further down depends on.
    ASSERT_EQ(BuildText(Cores({1, 2, 3, 4, 7})), 0) << screen;
    struct Case {
        const char* name;
        bool channel1, core0;
        const char* coreName;
        int32_t subId;
    };
    // The last row is the bad sub-type: it ends up with the channel, core, name and sub-ID of C1.
    const Case cases[] = {{"C1", true, true, "Channel 1 Core 0", 1},
                          {"C2", true, false, "Channel 1 Core 1", 2},
                          {"C3", false, true, "Channel 2 Core 0", 3},
                          {"C4", false, false, "Channel 2 Core 1", 4},
                          {"C7", true, true, "Channel 1 Core 0", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mc33816SimTarget& core = Core(c.name);
        EXPECT_EQ(core.IsChannel1(), c.channel1);
        EXPECT_EQ(core.IsCore0(), c.core0);
        EXPECT_STREQ(core.GetCoreName(), c.coreName);
        EXPECT_EQ(core.GetSubType(), c.subId);
        // Addresses are compared, not contents: Chan() and Core() must refer to the entries in the
        // register file itself, with index 0 for channel 1 and for core 0.
        EXPECT_EQ(&core.Chan(), &core.Regs().chan[c.channel1 ? 0 : 1]);
        EXPECT_EQ(&core.Core(), &core.Chan().core[c.core0 ? 0 : 1]);
    }
    // Counts the occurrences of the warning in the build output, moving on one character after
    // each hit. Five cores were created and just C7 has a bad sub-type, so one is expected.
    size_t count = 0;
    for (size_t at = screen.find("Invalid Target Sub ID Passed to Mc33816SimTarget()");
         at != std::string::npos;
         at = screen.find("Invalid Target Sub ID Passed to Mc33816SimTarget()", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << screen;
    // The register partner id puts the core in the MC33816 family: its tick cost and breakpoint opcode.
    Mc33816SimTarget& c1 = Core("C1");
    EXPECT_EQ(c1.GetFamily(), target_type::SIM33816);
    EXPECT_EQ(c1.GetTickCost(), 200);
    EXPECT_EQ(TheSettings().GetBkpntOpcode(c1.GetFamily()), kSpd816BreakpointOpcode);
    // Unbound, each core is a chip of its own.
    EXPECT_NE(Core("C1").SharedRegs(), Core("C2").SharedRegs());
    // At equal times the cores run in sub-ID order.
    EXPECT_EQ(Core("C2").GetPriority(), Core("C1").GetPriority() + 1);
    // Three apart for C4 and one for C2 fits a priority that rises by one with each sub-ID.
    EXPECT_EQ(Core("C4").GetPriority(), Core("C1").GetPriority() + 3);
}

TEST_F(Mc33816Target, BindingOrdersAndTheUpdater) {
    struct Case {
        const char* name;
        std::string binds;
        const char* updater;
    };
    // The master need not be C1, nor the slaves come in order. In each row the updater is the core
    // with the highest sub-ID among those bound together; in the third row C4 is a chip of its
    // own, so C3 updates the chip of C2 and C3.
    const Case cases[] = {
        {"1, 2, 3, 4",
         "set_master_slave(\"C1\", \"C2\");\nset_master_slave(\"C1\", \"C3\");\n"
         "set_master_slave(\"C1\", \"C4\");\n",
         "C4"},
        {"4 then 1", "set_master_slave(\"C2\", \"C4\");\nset_master_slave(\"C2\", \"C1\");\n", "C4"},
        {"3 alone", "set_master_slave(\"C2\", \"C3\");\n", "C3"},
        {"none", "", "C4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BuildText(Cores({1, 2, 3, 4}) + c.binds), 0) << screen;
        Mc33816SimTarget& updater = Core(c.updater);
        // Slots 0 to 3 are for the cores by sub-ID minus 1, and slot 4 repeats the one that does
        // the chip update.
        EXPECT_EQ(updater.Regs().cores[4], &updater);
        // Every bound core refers to its master's register file and models, and is in its core slot.
        for (const char* name : {"C1", "C2", "C3", "C4"}) {
            Mc33816SimTarget& core = Core(name);
            EXPECT_EQ(core.Regs().cores[static_cast<size_t>(core.GetSubType() - 1)], &core) << name;
        }
    }
    // The whole chip: one file, one set of models.
    BuildChip();
    for (const char* name : {"C2", "C3", "C4"}) {
        EXPECT_EQ(Core(name).SharedRegs(), Core("C1").SharedRegs()) << name;
        EXPECT_EQ(&Core(name).Models(), &Core("C1").Models()) << name;
        // The entry for register 0x107 must point at the same storage from each core, so that a
        // write through one is seen by the others. That includes C3 and C4, which are on channel 2
        // while the field lies in chan[0].
        EXPECT_EQ(Core(name).InternalEntry(0x107).field, &Core("C1").Regs().chan[0].codeWidth) << name;
    }
    EXPECT_EQ(Core("C1").Regs().cores[4], &Core("C4"));
}

TEST_F(Mc33816Target, CoreViewsByCore) {
    BuildChip();
    // sssc, ossc, ssoc, osoc by sub-ID; cores numbered channel 1 core 0 .. channel 2 core 1.
    const int32_t views[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    const char* names[4] = {"C1", "C2", "C3", "C4"};
    // The table equals n XOR v: bit 0 of the view switches to the other core of a channel, bit 1
    // to the other channel. For C2 (n = 1) view 2 gives 1 XOR 2 = 3, channel 2 core 1. The sense
    // channels follow the same numbering.
    for (int32_t n = 0; n < 4; ++n) {
        Mc33816SimTarget& core = Core(names[n]);
        for (int32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(&core.CoreView(v), &core.Regs().Core(views[n][v])) << names[n] << " view " << v;
            EXPECT_EQ(&core.BlockView(v), &core.Regs().sense[static_cast<size_t>(views[n][v])]);
        }
    }
}

TEST_F(Mc33816Target, DestroyedCoresLeaveTheChipsReferences) {
    BuildChip();
    // Holding a reference of its own lets the test look into the register file after the cores are
    // gone; without it there would be nothing left to inspect.
    const std::shared_ptr<Mc33816RegisterFile> file = Core("C1").SharedRegs();
    manager.RemoveAllTargets();
    // The five slots are raw pointers, so a destroyed core has to clear its own slot, and the
    // updater's slot as well, or the file would point at freed memory.
    for (Mc33816SimTarget* core : file->cores) {
        EXPECT_EQ(core, nullptr);
    }
    EXPECT_EQ(file.use_count(), 1) << "the last reference outlives the cores";
}

TEST_F(Mc33816Target, ResetFillsCodeOnceAndTheDataRamUnderItsSettings) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816SimTarget& c3 = Core("C3");
    // Samples the first and last word of channel 1's code and one from the middle of channel 2's,
    // as each channel has code of its own.
    EXPECT_EQ(Program(c1, 0), kSpd816UnloadedOpcode);
    EXPECT_EQ(Program(c1, 0x7FE), kSpd816UnloadedOpcode);
    EXPECT_EQ(Program(c3, 0x400), kSpd816UnloadedOpcode);
    // Stands for code loaded by a user: the reset that follows must not put the unloaded opcode
    // back over it.
    SpiWrite(c1, 0x010, 0x2800, Mc33816SimTarget::PROGRAM_SPACE);
    manager.ResetAll();
    EXPECT_EQ(Program(c1, 0x010), 0x2800) << "a second reset leaves program space alone";

    // A pattern that is neither zero nor likely to come out of a reset, over the 128 bytes (64
    // words) of data RAM.
    const auto fillData = [&] {
        for (uint32_t a = 0; a < 128; a += 2) {
            SpiWrite(c1, a, 0xA5A5, Mc33816SimTarget::DATA_SPACE);
        }
    };
    const auto dataWords = [&] {
        std::vector<uint16_t> words;
        for (uint32_t a = 0; a < 128; a += 2) {
            words.push_back(SpiRead(c1, a, Mc33816SimTarget::DATA_SPACE));
        }
        return words;
    };
    // Both settings start at 0 so that the first check sees a reset with neither; each block below
    // then turns one of them on.
    Setting_Guard noZero(TPU_RAM_RESET_ON_RESET, 0);
    Setting_Guard noRandom(TPU_RAM_RANDOM_ON_RESET, 0);
    fillData();
    manager.ResetAll();
    EXPECT_EQ(dataWords(), std::vector<uint16_t>(64, 0xA5A5)) << "kept without either setting";
    {
        Setting_Guard zero(TPU_RAM_RESET_ON_RESET, 1);
        manager.ResetAll();
        EXPECT_EQ(dataWords(), std::vector<uint16_t>(64, 0));
    }
    {
        Setting_Guard random(TPU_RAM_RANDOM_ON_RESET, 1);
        fillData();
        manager.ResetAll();
        const std::vector<uint16_t> words = dataWords();
        // With 64 random words a few may repeat, so more than 32 different values is enough. That
        // the pattern has gone from the whole RAM shows that each word was written.
        EXPECT_GT(std::set<uint16_t>(words.begin(), words.end()).size(), 32u);
        EXPECT_EQ(std::count(words.begin(), words.end(), 0xA5A5), 0);
    }
}

TEST_F(Mc33816Target, ResetStateOfEachCore) {
    BuildChip();
    struct Case {
        const char* name;
        int32_t shortcuts[3];
        int32_t ownCurrent;
    };
    // The three shortcut outputs and the own-current signal differ from core to core and follow no
    // common step, so they are listed one by one.
    const Case cases[] = {
        {"C1", {0, 5, 9}, 12}, {"C2", {1, 6, 10}, 13}, {"C3", {1, 7, 11}, 14}, {"C4", {3, 8, 4}, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mc33816SimTarget& core = Core(c.name);
        // Dirty it, then reset it.
        core.R().ar = 0;
        // Each value written here differs from the one a reset gives, so a field the reset leaves
        // out would fail below.
        core.R().flag = 0;
        core.SetPin(Mc33816SimTarget::SIGNAL_WAITING);
        core.ClearPin(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + 2);
        core.ClearPin(Mc33816SimTarget::SIGNAL_IRQB);
        core.SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC);
        core.SetPin(25);
        // Resets this core alone and not the whole chip, so its own reset must also restore the
        // shared signals that were changed, such as IRQB.
        core.vtt_Reset();
        for (int32_t n = 0; n < 3; ++n) {
            EXPECT_EQ(core.GetShortcutOutput(n), c.shortcuts[n]);
        }
        EXPECT_EQ(core.GetOwnCurrentSignal(), c.ownCurrent);
        // A program counter of -1 means the core has not started; the setting that shows the
        // counter is refused in that state.
        EXPECT_EQ(core.vtt_GetPC(), -1);
        EXPECT_EQ(core.R().ar, 0x1001);
        EXPECT_EQ(core.R().aluMode, 2);
        EXPECT_EQ(core.R().flag, 0xFDF8);
        EXPECT_EQ(core.R().spiAdd, 0x1FF);
        EXPECT_EQ(core.GetAddressBase(), -4);
        EXPECT_EQ(core.GetDacMode(), 1);
        EXPECT_TRUE(core.IsFirstStep());
        EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 0u);
        EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_START_EVENT), 0u);
        // One of the four terminal-count signals was cleared above; after the reset they must be
        // back at 1 together.
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + k), 1u);
        }
        EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_DRVEN), 1u);
        EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 1u);
        EXPECT_EQ(core.GetPinState(Mc33816SimTarget::SIGNAL_DCDC_ASYNC), 0u);
        EXPECT_EQ(core.GetPinState(25), 0u);
        // The anode starts 0.7 above the boost voltage, whose reset value is 70.1.
        EXPECT_DOUBLE_EQ(core.Models().converter.anodeVoltage, 70.1 + 0.7);
        EXPECT_TRUE(core.vtt_IsTimeZero());
    }
}

// The waiting, start-event and terminal-count signals are each core's own: one core's wait or count
// never changes what another core sees.
TEST_F(Mc33816Target, EachCoreKeepsItsOwnWaitingStartAndTerminalCountSignals) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816SimTarget& c2 = Core("C2");
    Mc33816SimTarget& c4 = Core("C4");
    c1.SetPin(Mc33816SimTarget::SIGNAL_WAITING);
    c2.SetPin(Mc33816SimTarget::SIGNAL_START_EVENT);
    c4.ClearPin(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + 3);
    // The control for the test: signal 3 belongs to the chip, so the other cores must see it
    // although C1 set it.
    c1.SetPin(3); // a shared gate output
    struct Seen {
        Mc33816SimTarget* core;
        uint32_t waiting, start, tc4, gate;
    };
    // Each private change shows up in one row alone: waiting in C1, start in C2 and the cleared
    // terminal count in C4. The gate column is 1 throughout.
    const Seen seen[] = {{&c1, 1, 0, 1, 1}, {&c2, 0, 1, 1, 1}, {&Core("C3"), 0, 0, 1, 1}, {&c4, 0, 0, 0, 1}};
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.core->GetCoreName());
        EXPECT_EQ(s.core->GetPinState(Mc33816SimTarget::SIGNAL_WAITING), s.waiting);
        EXPECT_EQ(s.core->GetPinState(Mc33816SimTarget::SIGNAL_START_EVENT), s.start);
        EXPECT_EQ(s.core->GetPinState(Mc33816SimTarget::SIGNAL_TERMINAL_COUNT + 3), s.tc4);
        EXPECT_EQ(s.core->GetPinState(3), s.gate);
        // The words the core answers carry its own values.
        const Setting_Access_Data d = Read(*s.core, 75);
        EXPECT_EQ((d.value128[3] >> 19) & 1u, s.waiting);
        EXPECT_EQ((d.value128[3] >> 26) & 1u, s.start);
        // The four words run from the top down: value128[3] has signals 0 to 31 and value128[2]
        // has 32 to 63, so signal 44 is bit 12 of the latter. Waiting is signal 19 and start is
        // 26.
        EXPECT_EQ((d.value128[2] >> (44 - 32)) & 1u, s.tc4);
        EXPECT_EQ((d.value128[3] >> 3) & 1u, s.gate);
        // So do the pin words read through the core.
        EXPECT_EQ((Reg(*s.core, 0x7F9) >> 3) & 1u, s.waiting);
        // The pin words hold 16 signals each: signal 44 is bit 44 - 32 = 12 of 0x7FA, and signal
        // 19 is bit 19 - 16 = 3 of 0x7F9.
        EXPECT_EQ((Reg(*s.core, 0x7FA) >> 12) & 1u, s.tc4);
    }
    // A core's write of the words reaches its own bits and the shared ones.
    Setting_Access_Data words = Read(c2, 75);
    words.value128[3] |= 1u << 19;
    words.value128[3] &= ~(1u << 3);
    // A single write carries both kinds of change: it sets C2's own waiting bit and clears the
    // shared gate, which C1 then sees as 0 while C4's waiting signal stays as it was.
    Write(c2, words);
    EXPECT_EQ(c2.GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 1u);
    EXPECT_EQ(c1.GetPinState(3), 0u);
    EXPECT_EQ(c4.GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 0u);
    // The same independence the other way round: C1 leaves its wait while C2, which has the signal
    // set too, keeps it.
    c1.ClearPin(Mc33816SimTarget::SIGNAL_WAITING);
    EXPECT_EQ(c2.GetPinState(Mc33816SimTarget::SIGNAL_WAITING), 1u);
}

TEST_F(Mc33816Target, SignalsPastTheVectorAreIgnored) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // The full vector is saved because a number out of range that wrapped around would change some
    // other signal; checking signal 128 alone would not show that.
    const Setting_Access_Data before = Read(c1, 75);
    c1.SetPin(128);
    c1.SetPinState(1, 500);
    c1.SetPin(-1);
    EXPECT_EQ(c1.GetPinState(128), 0u);
    const Setting_Access_Data after = Read(c1, 75);
    for (int32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(after.value128[w], before.value128[w]);
    }
    // The highest valid number, one below the first that was ignored. It is the top bit of
    // value128[0], the highest of the four words.
    c1.SetPin(127);
    EXPECT_EQ(c1.GetPinState(127), 1u);
    EXPECT_EQ(Read(c1, 75).value128[0] >> 31, 1u);
}

// One write of a setting and the answer expected when it is read back. The value is put in each
// width at once, so the setting picks its own field, and read differs from value where fewer bits
// are kept.
struct Setting_Row {
    int32_t id;
    uint32_t value; // written as byte, 16-bit and 32-bit at once
    uint32_t flags; // the bit fields written
    uint32_t read;  // what the read gives, from the field the id uses
    char field;     // '8', 'w' 16-bit, 'b' bit 0, '2' bits 2..1
};

TEST_F(Mc33816Target, RegisterSettingsWrittenAndReadBack) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    const Setting_Row rows[] = {
        {26, 0x1234, 0, 0x1234, 'w'}, {30, 0xBEEF, 0, 0xBEEF, 'w'}, {31, 0x0042, 0, 0x0042, 'w'},
        {33, 0x8001, 0, 0x8001, 'w'}, {35, 0xFFFF, 0, 0x3FF, 'w'},  {36, 0x1400, 0, 0x000, 'w'},
        {37, 0x0155, 0, 0x155, 'w'},  {38, 0x7777, 0, 0x7777, 'w'}, {45, 0x0101, 0, 0x0101, 'w'},
        {46, 0x00F0, 0, 0x00F0, 'w'}, {47, 0x8080, 0, 0x8080, 'w'}, {48, 0x0001, 0, 0x0001, 'w'},
        {49, 0x4321, 0, 0x4321, 'w'}, {51, 0x1FF, 0, 0xFF, '8'},    {54, 0xAB, 0, 0xAB, '8'},
        {55, 0x0100, 0, 0x0100, 'w'}, {56, 0x3FFF, 0, 0x3FFF, 'w'}, {56, 0xC123, 0, 0x0123, 'w'},
        {58, 0x5A5A, 0, 0x5A5A, 'w'}, {65, 0, 1, 1, 'b'},           {67, 0, 2 << 1, 2, '2'},
        {74, 0, 3 << 1, 3, '2'},      {102, 0, 1, 1, 'b'},          {117, 0, 1, 1, 'b'},
        {131, 0, 1, 1, 'b'},          {140, 0, 1, 1, 'b'},
    };
    // The rows run in order on one core without a reset between them, so for a setting listed
    // twice, such as 56, the later row is what the checks after the loop see. Examples of dropped
    // bits: 35 keeps ten, so 0xFFFF reads 0x3FF; 51 takes the byte, so 0x1FF reads 0xFF; 56 loses
    // the top two, so 0xC123 reads 0x0123.
    for (const Setting_Row& r : rows) {
        SCOPED_TRACE(r.id);
        Setting_Access_Data w(r.id, 1);
        w.value8 = static_cast<uint8_t>(r.value);
        w.value16 = static_cast<uint16_t>(r.value);
        w.value32 = r.value;
        // Bit fields are written through flagBits at their own position: 2 << 1 puts the value 2
        // in bits 2 and 1, where Bits2() finds it.
        w.flagBits = static_cast<uint16_t>(r.flags);
        c1.vtt_SettingxAccess(w);
        EXPECT_EQ(w.valid, 1);
        const Setting_Access_Data d = Read(c1, r.id);
        EXPECT_EQ(d.valid, 1);
        const uint32_t got = r.field == '8'   ? d.value8
                             : r.field == 'w' ? d.value16
                             : r.field == 'b' ? d.Bit1()
                                              : d.Bits2();
        EXPECT_EQ(got, r.read);
    }
    // Where they land.
    EXPECT_EQ(c1.R().r[4], 0xBEEF);
    // The read-back above would also pass if a setting merely returned what it was given; these
    // checks look at the registers, channels and signals themselves.
    EXPECT_EQ(c1.R().ir, 0x0042);
    EXPECT_EQ(c1.R().eocWritten[3], 1);
    EXPECT_EQ(c1.R().eocWritten[0], 0);
    EXPECT_EQ(c1.Regs().Core(1).rxtx, 0x5A5A);
    EXPECT_EQ(c1.Core().activeKind, 0u);
    // This is what remains of 0xC123, the second of the two writes to setting 56.
    EXPECT_EQ(c1.Core().returnAddress, 0x123);
    EXPECT_EQ(c1.BlockView(1).dacCode, 0xFF);
    EXPECT_DOUBLE_EQ(c1.BlockView(1).threshold, 5.0);
    EXPECT_DOUBLE_EQ(c1.Regs().sense[3].gain, 12.6);
    EXPECT_EQ(c1.Regs().sense[3].gainSettle, 11);
    EXPECT_EQ(c1.GetPinState(Mc33816SimTarget::SIGNAL_DCDC_ASYNC), 1u);
    EXPECT_EQ(c1.GetPinState(2), 1u);
    EXPECT_EQ(c1.GetPinState(11), 1u);
    EXPECT_EQ(c1.GetPinState(25), 1u);
}

TEST_F(Mc33816Target, TheArWordFollowsMlAndMh) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    struct Case {
        uint16_t ml, mh, written, read;
    };
    // Two bits of the word are not stored as written but replaced: bit 7 is 1 when ml is non-zero
    // and bit 8 when mh is. With ml 0 and mh 5, 0xFFFF loses bit 7 and becomes 0xFF7F; with both
    // at 1, 0x1001 gains both and becomes 0x1181.
    const Case cases[] = {
        {0, 5, 0xFFFF, 0xFF7F}, {3, 0, 0x0000, 0x0080}, {1, 1, 0x1001, 0x1181}, {0, 0, 0x0180, 0}};
    for (const Case& c : cases) {
        c1.R().ml = c.ml;
        c1.R().mh = c.mh;
        Setting_Access_Data w(34, 1);
        w.value16 = c.written;
        c1.vtt_SettingxAccess(w);
        EXPECT_EQ(c1.R().ar, c.read);
        // The raw word goes straight into the register, past the setting, so the correction has to
        // come from the read this time.
        c1.R().ar = c.written;
        EXPECT_EQ(Read(c1, 34).value16, c.read) << "the read sets them too";
    }
}

// One read of a setting that depends on the core's state. The function prepare brings the core
// into that state after a reset, index and address are handed to the read, and handled is whether
// the answer must be marked valid.
struct Refusal {
    const char* name;
    std::function<void(Mc33816SimTarget&)> prepare;
    int32_t id;
    int32_t index;
    uint32_t address;
    bool handled;
};

// Many rows come in pairs that differ in one condition, to show that the condition decides and not
// the id. With SIGNAL_DCDC_ASYNC set, setting 112 answers and 114 does not; without it the reverse
// holds. Setting 75 likewise answers for address 25 under core control and for 16 under async
// control.
TEST_F(Mc33816Target, SettingsThatAreNotHandled) {
    const Refusal cases[] = {
        {"pc before the start", [](Mc33816SimTarget&) {}, 25, 0, 0, false},
        {"pc once started", [](Mc33816SimTarget& c) { c.Pc() = 0x10; }, 25, 0, 0, true},
        {"signals by 25 under async control",
         [](Mc33816SimTarget& c) { c.SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC); }, 75, 0, 25, false},
        {"signals by 25 under core control", [](Mc33816SimTarget&) {}, 75, 0, 25, true},
        {"signals by 15 under core control", [](Mc33816SimTarget&) {}, 75, 0, 15, false},
        {"signals by 16 under core control", [](Mc33816SimTarget&) {}, 75, 0, 16, false},
        {"signals by 16 under async control",
         [](Mc33816SimTarget& c) { c.SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC); }, 75, 0, 16, true},
        {"111 under core control", [](Mc33816SimTarget&) {}, 111, 0, 0, false},
        {"112 under core control", [](Mc33816SimTarget&) {}, 112, 0, 0, false},
        {"112 under async control",
         [](Mc33816SimTarget& c) { c.SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC); }, 112, 0, 0, true},
        {"114 under async control",
         [](Mc33816SimTarget& c) { c.SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC); }, 114, 0, 0, false},
        {"114 under core control", [](Mc33816SimTarget&) {}, 114, 0, 0, true},
        {"unconnected injector input", [](Mc33816SimTarget&) {}, 87, 2, 0, false},
        {"unconnected injector state", [](Mc33816SimTarget&) {}, 88, 2, 0, false},
        {"unconnected sense input", [](Mc33816SimTarget&) {}, 93, 2, 0, false},
        {"connected injector input",
         [](Mc33816SimTarget& c) { c.Models().injectors[7]->batteryHighSide = 5; }, 87, 12, 0, true},
        {"instructions below 1", [](Mc33816SimTarget&) {}, 566, 0, 0, false},
        {"instructions saved at the wait", [](Mc33816SimTarget& c) { c.SavedInstructionCounter() = 3; }, 566,
         0, 0, true},
        {"an id of nobody's", [](Mc33816SimTarget&) {}, 99999, 0, 0, false},
    };
    BuildChip();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A reset before each row removes what the last one prepared, above all the async signal,
        // which would otherwise decide the rows after it.
        manager.ResetAll();
        Mc33816SimTarget& c1 = Core("C1");
        c.prepare(c1);
        const Setting_Access_Data d = Read(c1, c.id, c.index, c.address);
        EXPECT_EQ(d.valid, c.handled ? 1 : 0);
    }
    // What the handled ones answer.
    Mc33816SimTarget& c1 = Core("C1");
    c1.Pc() = 0x10;
    EXPECT_EQ(Read(c1, 25).value16, 0x10);
    // The instruction count is refused below 1, so a fresh core gives no answer; a count of 7 is
    // given as it is.
    c1.InstructionCounter() = 7;
    EXPECT_EQ(Read(c1, 566).value32, 7u);
    c1.Models().injectors[7]->batteryHighSide = 5;
    EXPECT_STREQ(Read(c1, 87, 12).text, "ls1");
    // Sense pin 14 leads to channel 2, the channel shown by setting 157. Its current is set to 2.0
    // so that its text differs from the one of setting 155 and a wrong channel can't pass.
    c1.Models().injectors[7]->sensePin = 14;
    c1.Regs().sense[2].current = 2.0;
    const std::string current = Read(c1, 157).text;
    EXPECT_EQ(Read(c1, 94, 7).text, current) << "the sense channel of the injector's fourth input";
    EXPECT_NE(std::string(Read(c1, 155).text), current);
    // A sense input on a node that is no sense pin.
    c1.Models().injectors[7]->sensePin = 5;
    // The error count is not set to zero in this fixture, so the test compares the difference.
    const int32_t before = TheScreen().m_internalErrors;
    int32_t result = 0;
    // The access is made directly and not through Read, because the returned code is needed as
    // well as the message on the screen.
    const std::string out = CaptureScreen([&] {
        Setting_Access_Data d(93, 0);
        d.index = 7;
        result = c1.vtt_SettingxAccess(d);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(out.find("Bad pin value found, inductor resistance stuff"), std::string::npos) << out;
}

TEST_F(Mc33816Target, TextSettings) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // The registers hold word numbers while labels are at byte addresses, so a lookup doubles
    // them: aux 0x10 finds 0x020, the return address 0x3FF finds 0x7FE and jr1 0x11 finds 0x022.
    // For jr2, 0x12 gives 0x024, which has no label, so the text is empty.
    AddLabel(c1, "entry", 0x020);
    AddLabel(c1, "handler", 0x7FE);
    AddLabel(c1, "other", 0x022);
    c1.R().aux = 0x10;
    c1.Core().returnAddress = 0x3FF;
    c1.R().jr1 = 0x11;
    c1.R().jr2 = 0x12;
    EXPECT_STREQ(Read(c1, 61).text, "entry");
    EXPECT_STREQ(Read(c1, 62).text, "handler") << "whatever interrupt is active";
    EXPECT_STREQ(Read(c1, 63).text, "other");
    EXPECT_STREQ(Read(c1, 64).text, "");
    EXPECT_STREQ(Read(c1, 165).text, "73/93 (78.5 Percent)");
    EXPECT_STREQ(Read(c1, 166).text, "46/93 (49.5 Percent)");
    EXPECT_EQ(Read(c1, 167).value32, 94u);
    EXPECT_STREQ(Read(c1, 629).text, "2.0K");
    EXPECT_STREQ(Read(c1, 632).text, "0.12K");
    // The analog texts are the unit texts of the register file's values.
    char expected[64];
    GetUnitsBuf(12.1, expected, sizeof expected, UNIT_V, true);
    EXPECT_STREQ(Read(c1, 76).text, expected);
    // This setting shows the boost voltage divided by 32, here 70.1 / 32, or about 2.19 V.
    GetUnitsBuf(70.1 / 32, expected, sizeof expected, UNIT_V, true);
    EXPECT_STREQ(Read(c1, 113).text, expected);
    GetUnitsBuf(0.082, expected, sizeof expected, UNIT_OHM, true);
    EXPECT_STREQ(Read(c1, 82).text, expected);
    c1.Regs().lowSideDrain[5] = 3.5;
    GetUnitsBuf(3.5, expected, sizeof expected, UNIT_V, true);
    EXPECT_STREQ(Read(c1, 137).text, expected);
}

TEST_F(Mc33816Target, TheEvaluatorsDataBasesOnARealCore) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // The variable sits at absolute location 4 and is two bytes wide, so the mode alone decides
    // which word is read: 4 without a base, 0x14 with the address base 0x10, and 0x24 with ir at
    // 0x20.
    SymbolTable* global = c1.GetSymbolTables().GetGlobalTable();
    auto* half = new SymbolType(KIND_UINT16);
    half->m_size = 2;
    global->AddType(half);
    auto* v = new Symbol("v", 0);
    v->m_type = half;
    v->m_location = 4;
    v->m_isAbsolute = 1;
    global->AddSymbol(v);
    // The address base 0x10 (mode 2) and ir 0x20 (mode 3), while the select says ir.
    Setting_Access_Data base(66, 1);
    base.value16 = 0x10;
    c1.vtt_SettingxAccess(base);
    c1.R().ir = 0x20;
    Setting_Access_Data select(65, 1);
    select.SetBit1(1);
    c1.vtt_SettingxAccess(select);
    // A different value in each of the three places tells from the result which base was used.
    SpiWrite(c1, 0x04, 11, Mc33816SimTarget::DATA_SPACE);
    SpiWrite(c1, 0x14, 22, Mc33816SimTarget::DATA_SPACE);
    SpiWrite(c1, 0x24, 33, Mc33816SimTarget::DATA_SPACE);
    const auto run = [&](int32_t mode) {
        char buffer[128] = {};
        SymbolValue value;
        Evaluate(value, "v", nullptr, -1, mode, nullptr, buffer, sizeof buffer, 0, nullptr, nullptr, c1,
                 manager, nullptr, nullptr, 0, nullptr, nullptr, 0);
        return std::string(buffer);
    };
    // The evaluator's text has the decimal value, a tab and the hexadecimal value.
    EXPECT_EQ(run(0), "11\t0xb");
    EXPECT_EQ(run(2), "22\t0x16") << "the address base, whatever the select";
    // Evaluating through the address base works although the select says ir, and the select must
    // read the same afterwards, since looking at a variable may not change what the simulated core
    // does next.
    EXPECT_EQ(c1.GetIndexSelect(), 1) << "the select is put back";
    EXPECT_EQ(run(3), "33\t0x21");
}

TEST_F(Mc33816Target, SpacesAndClassification) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    const char* names[8] = {"Unused", "Unused",     "Unused",        "Unused",
                            "SPI",    "Data Space", "Program Space", "Pins Space"};
    // The numbers of unused spaces are still valid: they return 0 and a name, and just the usable
    // flag is false. A number past the last space, 8, returns 1.
    for (int32_t s = 0; s < 8; ++s) {
        const char* name = nullptr;
        bool usable = false;
        ASSERT_EQ(c1.vtt_GetAddressSpaceName(s, name, usable), 0);
        EXPECT_STREQ(name, names[s]);
        EXPECT_EQ(usable, s >= 4);
    }
    const char* name = nullptr;
    bool usable = false;
    EXPECT_EQ(c1.vtt_GetAddressSpaceName(8, name, usable), 1);
    // jocr is a branch, add is not, an unloaded word is nothing.
    struct Word {
        uint16_t opcode;
        bool branch;
    };
    const Word words[] = {{0x0000, true}, {0x2800, false}, {0x3500, true}, {0x2F00, false}, {0x1401, false}};
    for (const Word& w : words) {
        SpiWrite(c1, 0x20, w.opcode, Mc33816SimTarget::PROGRAM_SPACE);
        bool call = true;
        // Both flags start as the opposite of the expected answer, so a classification that left
        // them untouched would fail.
        bool branch = !w.branch;
        c1.vtt_ClassifyOpcode(0x20, call, branch);
        EXPECT_FALSE(call);
        EXPECT_EQ(branch, w.branch) << std::hex << w.opcode;
    }
    uint32_t last = 0;
    uint32_t previous = 0;
    // The core has executed nothing yet, so both addresses are 0xFFFFFFFF.
    EXPECT_EQ(c1.vtt_GetLastAddresses(last, previous), 0);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(previous, 0xFFFFFFFFu);
}

TEST_F(Mc33816Target, TheStepAdvancesOneDividerPeriod) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    const uint32_t period = c1.GetClockPeriod();
    struct Case {
        uint16_t ckPer;
        uint64_t periods;
    };
    // A setting of n divides the clock by n + 1: 0 gives one period a step, 3 gives four and 63
    // gives 64.
    for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{63, 64}}) {
        SetReg(c1, 0x1C0, c.ckPer);
        const Time96 before = c1.GetTime();
        int32_t stop = 0;
        // ck_per 0 is a refused clock; the core is not enabled otherwise. Either way time moves on.
        EXPECT_EQ(c1.Step(stop), c.ckPer == 0 ? 3 : 1);
        Time96 expected = before;
        // The product is added in the 96-bit time type itself, so the comparison covers the full
        // time and not just its low word.
        Time96::AddProduct(expected, static_cast<uint32_t>(c.periods), period);
        EXPECT_EQ(c1.GetTime(), expected);
        EXPECT_EQ(c1.vtt_StepPeriod(), c.periods * period);
        EXPECT_FALSE(c1.vtt_IsTimeZero());
    }
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

TEST_F(Mc33816Target, TheModelsAndSenseChannelsAsBuiltAndAsReset) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816Models& models = c1.Models();
    EXPECT_EQ(models.converter.GetPartnerId(), 13);
    EXPECT_EQ(c1.WaitTable().GetPartnerId(), 11);
    DcDcConverter& converter = models.converter;
    EXPECT_EQ(converter.enabled, 0);
    EXPECT_DOUBLE_EQ(converter.loadCurrent, 0.022);
    EXPECT_DOUBLE_EQ(converter.inductance, 5e-05);
    EXPECT_DOUBLE_EQ(converter.maximumBoost, 80.0);
    for (const auto& injector : models.injectors) {
        EXPECT_EQ(injector->GetPartnerId(), 12);
        EXPECT_EQ(injector->enabled, 0);
        // An input that has not been placed holds 127, which is also the highest valid signal
        // number.
        EXPECT_EQ(injector->boostHighSide, 127);
        EXPECT_EQ(injector->batteryHighSide, 127);
        EXPECT_EQ(injector->lowSide, 127);
        EXPECT_EQ(injector->sensePin, 127);
        EXPECT_EQ(injector->senseChannel, 0);
        EXPECT_DOUBLE_EQ(injector->inductance, 5e-05);
    }
    // The state a run leaves is reset.
    Mc33816RegisterFile& f = c1.Regs();
    // Dirties the converter, an injector, a sense channel and two voltages as a run or a script
    // would, to see what the reset puts back.
    converter.enabled = 1;
    converter.inductorCurrent = 0.5;
    models.injectors[2]->enabled = 1;
    models.injectors[2]->current = 3.0;
    models.injectors[2]->lowSide = 5;
    f.sense[1].SetDac(255);
    f.sense[1].SetGain(2);
    f.batteryVoltage = 14.0;
    f.highSideSource[4] = 40.0;
    manager.ResetAll();
    EXPECT_DOUBLE_EQ(converter.inductorCurrent, 0.0);
    EXPECT_DOUBLE_EQ(models.injectors[2]->current, 0.0);
    // Four channels are checked though one was changed, so a reset that mixed up the index would
    // also be noticed. After it, no change of the DAC code or the gain is left settling: dacSettle
    // is -1 and gainSettle 0.
    for (const SenseChannel& s : f.sense) {
        EXPECT_DOUBLE_EQ(s.resistance, 0.082);
        EXPECT_DOUBLE_EQ(s.gain, 5.8);
        EXPECT_EQ(s.dacCode, 0);
        EXPECT_EQ(s.dacSettle, -1);
        EXPECT_EQ(s.gainSettle, 0);
    }
    EXPECT_DOUBLE_EQ(f.batteryVoltage, 12.1);
    EXPECT_DOUBLE_EQ(f.boostVoltage, 70.1);
    EXPECT_DOUBLE_EQ(f.boostCapacitance, 4.7e-05);
    EXPECT_DOUBLE_EQ(f.highSideSource[4], 0.0);
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

// The four cores tick through the run loop one divider period a step; a slice of many steps a tick ends
// where a step a tick would.
TEST_F(Mc33816Target, TheRunLoopTakesEveryCoreToTheStopTimeByItsDivider) {
    struct Outcome {
        std::vector<Time96> times;
        int32_t stop = 0;
    };
    // Each run starts from nothing: the old targets are removed, the stepping mode is set while
    // none exist, and the chip is built anew, so the second run inherits nothing from the first.
    const auto run = [&](bool reference, uint16_t ckPer) {
        manager.RemoveAllTargets();
        manager.SetReferenceStepping(reference);
        BuildChip();
        SetReg(Core("C1"), 0x1C0, ckPer);
        const uint64_t goal = 1000ull * Core("C1").GetClockPeriod();
        // The fields of Time96 run from high to low, so the 64-bit goal is split into the middle
        // and low words, with high left at 0.
        manager.GetTime().SetGotoAbsTime(
            Time96{0, static_cast<uint32_t>(goal >> 32), static_cast<uint32_t>(goal), 0});
        manager.GetTime().SelectGotoAbsolute();
        EXPECT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
        // One call of Run may return before the goal, so it is repeated while the reason is still
        // STOP_RUNNING. The limit keeps a run that makes no progress from hanging the test; the
        // check of the stop reason then fails instead.
        for (int32_t bursts = 0; manager.GetStopReason() == STOP_RUNNING && bursts < 100000; ++bursts) {
            bool pending = false;
            int32_t stopped = 0;
            manager.Run(pending, stopped);
        }
        Outcome outcome;
        outcome.stop = manager.GetStopReason();
        for (const char* name : {"C1", "C2", "C3", "C4"}) {
            outcome.times.push_back(Core(name).GetTime());
        }
        return outcome;
    };
    for (uint16_t ckPer : {0, 3, 6}) {
        SCOPED_TRACE(ckPer);
        const Outcome reference = run(true, ckPer);
        const Outcome sliced = run(false, ckPer);
        EXPECT_EQ(reference.stop, STOP_TIME_REACHED);
        EXPECT_EQ(sliced.stop, STOP_TIME_REACHED);
        // Every core stops at the first multiple of its divider period at or past the goal.
        const uint64_t period = Core("C1").GetClockPeriod();
        const uint64_t divider = ckPer + 1u;
        // Rounds 1000 periods up to a multiple of the divider. For a setting of 6 the divider is
        // 7: 1006 / 7 is 143, and 143 * 7 gives 1001 periods. For 3 the divider is 4, which goes
        // into 1000 exactly.
        const uint64_t end = (1000 + divider - 1) / divider * divider * period;
        for (size_t n = 0; n < 4; ++n) {
            EXPECT_TRUE(reference.times[n] == sliced.times[n]) << n;
            EXPECT_EQ(reference.times[n].low, static_cast<uint32_t>(end)) << n;
            EXPECT_EQ(reference.times[n].middle, static_cast<uint32_t>(end >> 32)) << n;
        }
    }
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

// The run loop takes the cores of a chip in one entry while the cue gives them one after another; a lone
// core of another chip on a clock of its own (due with channel 1 core 0 at the same time and priority
// every third chip clock) takes its turns in between. Stepped one core a tick instead, with analog nodes
// that store every flat sample's time rather than follow the chip update's clock, every stop leaves the
// same state: times, registers, signals, data RAM, the step trace, the analog histories.
TEST_F(Mc33816Target, OneEntryAChipClockLeavesWhatOneCoreATickLeaves) {
    std::string script;
    {
        // The chip's build script is taken in as text so that the commands for the lone core can
        // be appended and both run as one script.
        std::ifstream in(DataFile("Mc33816Chip.VrexBuild"));
        std::stringstream text;
        text << in.rdbuf();
        script = text.str();
    }
    // The lone core: its own code and data RAM, its registers and pins; everything else a bus fault.
    std::string lone = "instantiate_target_ex1(SIM33816, CHAN_1_CORE_0, \"C5\");\n"
                       "add_mem_block(\"C5\", 0x000, 0x7FF, \"Code\", MC33816_CODE_SPACE);\n"
                       "add_mem_block(\"C5\", 0x00, 0x7F, \"Data\", MC33816_DATA_SPACE);\n"
                       "add_non_mem_block(\"C5\", 0x800, 0xFFFFFFFF, \"NoCode\", MC33816_CODE_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"NoCode\", MC33816_CODE_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x80, 0xFFFFFFFF, \"NoData\", MC33816_DATA_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"NoData\", MC33816_DATA_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x000, 0x0FF, \"NoDram\", MC33816_SPI_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"NoDram\", MC33816_SPI_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x100, 0xFFF, \"Registers\", MC33816_SPI_SPACE);\n"
                       "set_block_to_internal(\"C5\", \"Registers\", MC33816_SPI_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x1000, 0xFFFFFFFF, \"NoSpi\", MC33816_SPI_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"NoSpi\", MC33816_SPI_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x00, 0x0F, \"Pins\", MC33816_PINS_SPACE);\n"
                       "set_block_to_internal(\"C5\", \"Pins\", MC33816_PINS_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0x10, 0xFFFFFFFF, \"NoPins\", MC33816_PINS_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"NoPins\", MC33816_PINS_SPACE, RW_ALL);\n"
                       "add_non_mem_block(\"C5\", 0, 0xFFFFFFFF, \"Unused\", MC33816_UNUSED_SPACE);\n"
                       "set_block_to_bus_fault(\"C5\", \"Unused\", MC33816_UNUSED_SPACE, RW_ALL);\n";
    // 0: every core on the chip's clock; 1: channel 1 core 1 on a slower one of its own, so that the cores
    // of the chip fall due in another order than their sub-IDs; 2: no lone core, so that the chip's cores
    // take whole run-loop budgets by themselves.
    int32_t variant = 0;
    // The lists say which cores to ask for what: names are the cores compared, masters those whose
    // register file is configured, codes one core for each code and data RAM, and updaters those
    // whose analog nodes are compared. C5 is in each of them when it exists, being a whole chip of
    // its own.
    std::vector<const char*> names, masters, codes, updaters;
    // Writes consecutive words; the address is in bytes and so moves on by two.
    const auto code = [&](Mc33816SimTarget& core, uint32_t at, std::initializer_list<uint16_t> words) {
        for (uint16_t word : words) {
            SpiWrite(core, at, word, Mc33816SimTarget::PROGRAM_SPACE);
            at += 2;
        }
    };
    // An ASSERT in here ends just the lambda, which therefore has to return nothing.
    const auto build = [&](bool reference) {
        manager.RemoveAllTargets();
        manager.SetReferenceStepping(reference);
        const bool withLone = variant != 2;
        names = {"C1", "C2", "C3", "C4"};
        masters = {"C1"};
        codes = {"C1", "C3"};
        updaters = {"C4"};
        if (withLone) {
            for (auto* list : {&names, &masters, &codes, &updaters}) {
                list->push_back("C5");
            }
        }
        ASSERT_EQ(BuildText(withLone ? script + lone : script), 0) << screen;
        for (const char* name : masters) {
            Mc33816RegisterFile& regs = Core(name).Regs();
            // Four system clocks a core clock on the chip, six on the lone core.
            regs.Shared(0x1C0) = name[1] == '1' ? 3 : 5;
            for (ChanRegs& chan : regs.chan) {
                // Makes the code runnable without a loaded image: no signature check is pending
                // and the channel is enabled. The second core of a channel is enabled on the chip
                // alone, as C5 has no partner.
                chan.signaturePending = 0;
                chan.preFlashEnable = 1;
                chan.dualUcEnable = name[1] == '1' ? 1 : 0;
                chan.core[0].entryPoint = 0;
                // Entry points count words, so 0x40 is the byte address 0x80 where the second loop
                // is written below.
                chan.core[1].entryPoint = 0x40;
            }
        }
        // Loops of different lengths on each core, through the ALU and the data RAM; each core of a
        // channel adds in the word the other stores, so what it holds depends on the order they run in.
        for (const char* name : codes) {
            Mc33816SimTarget& core = Core(name);
            // The jump distance is a five-bit signed number: 0x1C is 28 - 32 = -4, which leads
            // from word 4 back to word 0. The second loop has six words and so jumps by 0x1B,
            // which is -5. This loop stores at 4 and loads from 6, the other stores at 6 and loads
            // from 4, which ties the two together.
            code(core, 0,
                 {Op("addi", {0, 1, 0}), Op("store", {0, 4, 0}), Op("load", {6, 1, 0}), Op("add", {0, 1, 0}),
                  Op("jmpr", {0x1C})});
            code(core, 0x80,
                 {Op("addi", {1, 3, 1}), Op("add", {2, 1, 3}), Op("store", {3, 6, 0}), Op("load", {4, 2, 0}),
                  Op("addi", {2, 1, 2}), Op("jmpr", {0x1B})});
        }
        Mc33816Models& models = Core("C1").Models();
        // The converter and an injector are switched on so that the analog nodes have changing
        // voltages and currents to record, not just flat lines.
        models.converter.enabled = 1;
        InjectorModel& injector = *models.injectors[0];
        injector.enabled = 1;
        injector.boostHighSide = 0;
        injector.batteryHighSide = 1;
        injector.lowSide = 5;
        if (withLone) {
            Core("C5").Models().converter.enabled = 1;
        }
        if (variant == 1) {
            // Half as slow again plus an odd 7, so the due times of C2 keep shifting against those
            // of the other cores.
            Core("C2").vtt_SetClockPeriod(Core("C2").GetClockPeriod() * 3 / 2 + 7);
        }
        if (reference) {
            for (const char* name : names) {
                AnalogNodeMgr& nodes = *Core(name).vtt_GetAnalogNodeMgr();
                AnalogNodeInfo info;
                // The nodes are visited by position until GetNodeInfo returns non-zero, which
                // marks the end of the list.
                for (int32_t position = 0; nodes.GetNodeInfo(position, info) == 0; ++position) {
                    nodes.FindNode(info.nodeId)->FollowClock(nullptr);
                }
            }
        }
    };
    // The four parts of a time go into the text, so two equal texts mean exactly equal times.
    const auto time = [](const Time96& t) {
        std::ostringstream out;
        out << t.high << ':' << t.middle << ':' << t.low << ':' << int32_t{t.saturated};
        return out.str();
    };
    // The state is turned into lines of text, one for each core, data RAM and analog node, so a
    // mismatch prints both sides and shows where the runs part.
    const auto snapshot = [&] {
        std::vector<std::string> parts;
        for (const char* name : names) {
            Mc33816SimTarget& core = Core(name);
            std::ostringstream out;
            out << name << " time " << time(core.GetTime()) << " pc " << core.Pc() << " executed "
                << core.InstructionCounter() << " ar " << core.R().ar;
            for (uint16_t r : core.R().r) {
                out << ' ' << r;
            }
            uint32_t words[4];
            core.ReadSignalWords(words);
            for (uint32_t w : words) {
                out << " s" << w;
            }
            // The whole step trace by a digest, its newest records in full.
            const Top_Trace& trace = core.GetTrace();
            uint64_t digest = 14695981039346656037ull;
            const int32_t top = trace.GetTop();
            out << " trace " << top;
            for (int32_t n = 0; n < top; ++n) {
                const TraceRecord& record = trace.GetSlot(static_cast<uint32_t>(n));
                for (uint32_t word : {record.kind, record.time.high, record.time.middle, record.time.low,
                                      record.wordA, record.wordB}) {
                    // Each word is mixed in by an XOR and a multiplication that wraps at 64 bits,
                    // so the digest depends on the order of the records as well as on their
                    // contents.
                    digest = (digest ^ word) * 1099511628211ull;
                }
                // Prints the last 16 records: with a top of 100 these are 84 to 99. They help to
                // find the place when the digests differ.
                if (n + 16 >= top) {
                    out << ' ' << record.kind << '@' << time(record.time) << '/' << record.wordA;
                }
            }
            out << " digest " << digest;
            parts.push_back(out.str());
        }
        for (const char* name : codes) {
            std::ostringstream out;
            out << name << " data";
            for (uint32_t at = 0; at < 0x80; at += 2) {
                out << ' ' << SpiRead(Core(name), at, Mc33816SimTarget::DATA_SPACE);
            }
            parts.push_back(out.str());
        }
        for (const char* name : updaters) {
            const AnalogNodeMgr& nodes = *Core(name).vtt_GetAnalogNodeMgr();
            AnalogNodeInfo info;
            for (int32_t position = 0; nodes.GetNodeInfo(position, info) == 0; ++position) {
                if (info.isAlias) {
                    continue;
                }
                const AnalogNodeData& node = *nodes.FindNode(info.nodeId);
                std::ostringstream out;
                // Hexadecimal floating point gives the values exactly, so a difference in the last
                // bit is not lost to rounding. The sample still pending is included because it is
                // not yet among the stored ones.
                out << std::hexfloat << name << ' ' << info.name << " stored " << node.StoredCount()
                    << " pending " << int32_t{node.pending()} << ' ' << time(node.pendingTime()) << ' '
                    << node.pendingValue();
                for (int32_t n = 0; n < node.StoredCount(); ++n) {
                    out << ' ' << time(node.SampleAt(n).time) << '=' << node.SampleAt(n).value;
                }
                parts.push_back(out.str());
            }
        }
        return parts;
    };
    const auto run = [&](bool reference) {
        build(reference);
        std::vector<std::vector<std::string>> stops;
        // Goals between clocks of both clocks, and one of many run-loop budgets.
        const uint64_t period = Core("C1").GetClockPeriod();
        // The goals are absolute times and the targets are not rebuilt between them, so each
        // stretch goes on from the last stop. The first lies one unit after a clock and the third
        // half a period after one.
        for (uint64_t goal : {101 * period + 1, 250 * period, 997 * period + period / 2, 240000 * period}) {
            manager.GetTime().SetGotoAbsTime(
                Time96{0, static_cast<uint32_t>(goal >> 32), static_cast<uint32_t>(goal), 0});
            manager.GetTime().SelectGotoAbsolute();
            EXPECT_EQ(manager.StartRun(RUN_TO_TIME, 0, 0, 0), 0);
            int32_t bursts = 0;
            while (manager.GetStopReason() == STOP_RUNNING && bursts < 1000) {
                bool pending = false;
                int32_t stopped = 0;
                manager.Run(pending, stopped);
                ++bursts;
            }
            EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
            stops.push_back(snapshot());
            // The number of calls is part of the comparison too: both ways of stepping must return
            // from Run equally often.
            stops.back().push_back("bursts " + std::to_string(bursts));
            // New thresholds end the flat runs of the threshold nodes, which then start flat again.
            const uint32_t level = static_cast<uint32_t>(stops.size());
            for (SenseChannel& sense : Core("C1").Regs().sense) {
                // The address difference is the channel's index, so the channels get different
                // codes at each stop: 0x20 to 0x23 after the first and 0x40 to 0x43 after the
                // second.
                sense.SetDac(0x20 * level + static_cast<uint32_t>(&sense - Core("C1").Regs().sense.data()));
            }
            for (const char* name : updaters) {
                Core(name).R().dac4h4n = static_cast<uint8_t>(0x11 * level);
            }
        }
        return stops;
    };
    // The loop counts in the outer variable itself because build holds it by reference and reads
    // it to decide on the lone core and on the clock of C2.
    for (variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        const auto reference = run(true);
        const auto sliced = run(false);
        // The sizes are required to match before the elements are compared, so that no index runs
        // past the shorter list.
        ASSERT_EQ(reference.size(), sliced.size());
        for (size_t stop = 0; stop < reference.size(); ++stop) {
            SCOPED_TRACE(stop);
            ASSERT_EQ(reference[stop].size(), sliced[stop].size());
            for (size_t k = 0; k < reference[stop].size(); ++k) {
                EXPECT_EQ(reference[stop][k], sliced[stop][k]);
            }
        }
        // The cores ran their loops and the lone core's clock.
        EXPECT_GT(Core("C4").InstructionCounter(), 50000);
        if (variant != 2) {
            // Guards against two runs that agree because nothing happened. The last goal is 240000
            // periods; at six to a core clock that makes 40000 turns for C5, and at four 60000 for
            // C4, so the limits ask for an instruction on nearly every turn.
            EXPECT_GT(Core("C5").InstructionCounter(), 35000);
        }
    }
}

TEST_F(Mc33816Target, TheCurrentStateAndTheStateMarksOfTheCodeWords) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    StateMachineDebugTable* table = c1.GetSymbolTables().GetStateMachineTable("injection");
    ASSERT_NE(table, nullptr);
    // Both ends of a range belong to the state and are byte addresses of words, so "hold" with
    // equal ends is a state of a single word.
    table->AddRange("boost_phase", 0x010, 0x01E);
    table->AddRange("hold", 0x020, 0x020);
    struct Case {
        int32_t pc;
        size_t size;
        int32_t result;
        const char* text;
    };
    // The first two rows have no state to show, as the core has not started or is outside both
    // ranges; the result is then 1. In the row with size 6, "boost_phase" is cut to five
    // characters and the terminating zero.
    const Case cases[] = {{-1, 64, 1, ""},
                          {0x008, 64, 1, ""},
                          {0x010, 64, 0, "boost_phase"},
                          {0x01E, 64, 0, "boost_phase"},
                          {0x014, 6, 0, "boost"},
                          {0x020, 64, 0, "hold"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        c1.Pc() = c.pc;
        // The buffer starts with text in it, so the rows without a state show that it is emptied
        // and not just left alone.
        char buffer[64] = "untouched";
        EXPECT_EQ(c1.vtt_GetCurrentChannelText(buffer, c.size), c.result);
        EXPECT_STREQ(buffer, c.text);
    }
    // A reset marks the first and last word of each state range in the opcode cache.
    c1.vtt_Reset();
    struct Mark {
        int32_t word;
        uint8_t entry, exit;
    };
    // The opcode cache is indexed by word, hence the division by 2: 0x01E is word 15. The single
    // word of "hold" is entry and exit at once, 0x014 lies inside a range and has neither mark,
    // and 0x100 is in no range at all.
    for (const Mark& m : {Mark{0x010 / 2, 1, 0}, Mark{0x01E / 2, 0, 1}, Mark{0x014 / 2, 0, 0},
                          Mark{0x020 / 2, 1, 1}, Mark{0x100, 0, 0}}) {
        const Mc33816Opcode& entry = c1.OpcodeEntry(m.word);
        // The information is marked present on words outside the ranges as well, so the flag says
        // that the cache was filled, not that the word belongs to a state.
        EXPECT_EQ(entry.stateInfoPresent, 1) << m.word;
        EXPECT_EQ(entry.stateEntry, m.entry) << m.word;
        EXPECT_EQ(entry.stateExit, m.exit) << m.word;
        EXPECT_EQ(entry.state, 2) << m.word;
    }
}

} // namespace
} // namespace mc33816_test
