/*
 * Builds simulated eTPU engines from build scripts and checks their reset state, memory sizing,
 * registers, engine pairing, stepping, matches, interrupts and owned objects. The tests first run
 * a script through the fixture's Build, then fetch the engine by reference and drive it through
 * its ports, Step and vtt_Reset. Where a test needs a different memory layout or part, it reads a
 * stock script, edits the text and writes it out under a new name before building. Messages are
 * checked through the fixture's screen text, through CaptureScreen, or through the last message
 * code held in TheScreen().m_currentCode, which outlives a single build.
 */
#include "ETpuSimFixture.h"

#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/views/ContextFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Changes the first match and leaves later ones alone. A missing pattern is recorded as a
// non-fatal failure and the text comes back unedited, so the calling test still runs on, but is
// already marked as failed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Stream buffer iterators keep spaces and line ends, which lets callers match patterns that
// contain a newline. A file that cannot be opened gives an empty string, and a following Replace
// then reports its pattern as not found.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ETpuTarget : public ETpuSim {};

TEST_F(ETpuTarget, AnEngineBuiltByItsScriptResetsToItsDocumentedState) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    EXPECT_EQ(screen, "") << "the construction-time register write reaches no map and says nothing";
    ETpu_Sim_Target& a = Engine();
    EXPECT_EQ(a.GetFamily(), 3);
    EXPECT_TRUE(a.IsMasterEngine());
    EXPECT_FALSE(a.IsETpu2());
    // Code ends at 16 KB, parameter RAM at 3 KB; both are what the part has, so no size warning.
    EXPECT_EQ(a.GetScmSize(), 7u);
    // Data blocks are 512 bytes: RAM ending at 0x0BFF is 0xC00 = 3072 bytes, which gives 6. The
    // code size above is the number of 2 KB blocks less one, so 16 KB is 8 blocks and reads 7.
    EXPECT_EQ(a.GetDataBlocks(), 6);
    // These two codes are the ones the end-probe test below expects for a code size and a data
    // size that do not fit.
    EXPECT_NE(TheScreen().m_currentCode, 0x7C3BB4E4u);
    EXPECT_NE(TheScreen().m_currentCode, 0x39D6B194u);
    // The host registers as the reset wrote them.
    EXPECT_EQ(a.McrPort().Read32(), 0x00070000u);
    EXPECT_EQ(a.EcrPort().Read32(), 0u) << "the reset's bit 27 is no field of the register";
    EXPECT_EQ(a.TbcrPort().Read32(), 0x20000000u);
    EXPECT_EQ(a.RedcrPort().Read32(), 0x00000200u) << "engine A's own server ids";
    for (int32_t n : {0, 17, 31}) {
        EXPECT_EQ(a.ChannelConfigPort(n).Read32(), 0u);
        EXPECT_EQ(a.ChannelHsrPort(n).Read32(), 0u);
        EXPECT_EQ(a.SimChannels().udcm[static_cast<size_t>(n)], 0xFF39604Bu);
    }
    EXPECT_EQ(a.ChannelConfigPort(5).GetBase(), 0x450u);
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(a.Semaphore(n).locked, 0);
        EXPECT_EQ(a.Semaphore(n).owner, -5);
    }
    // The pin word as logged after reset is also in the Nodes memory.
    EXPECT_EQ(a.Pins()[0], 0x00020000u);
    EXPECT_EQ(a.Pins()[1], 0x00000027u);
    Mem_Access_Data pins;
    pins.Set(0, Top_ETpu_Target::NODES_SPACE, MEM_READ_128);
    a.GetMemMap().vmm_MemAccess(pins);
    EXPECT_EQ(pins.data128[0], 0x00020000u);
    EXPECT_EQ(pins.data128[1], 0x00000027u);
    // With no thread run since the reset, the program counter, step count and end address all read
    // -1, which cannot be mistaken for address 0.
    EXPECT_EQ(a.vtt_GetPC(), -1);
    EXPECT_EQ(a.Engine().threadSteps, -1);
    EXPECT_EQ(a.Engine().endAddress, -1);
    EXPECT_EQ(a.GetTime(), Time96{});
    EXPECT_EQ(a.Regs().tcr1, 0u) << "TCR zero on reset is on by default";
}

// Moves the end of a memory block in the script and checks what size the engine finds. The build
// still returns 0 in each case, because a size that does not fit is a warning and not a build
// failure.
TEST_F(ETpuTarget, TheEndProbeFindsTheMemorySizesAndWarnsWhereTheyDoNotFit) {
    const std::string base = ReadText(DataFile("ETpu1.VrexBuild"));
    struct Case {
        const char* name;
        std::string script;
        uint32_t scm;
        int32_t blocks;
        uint32_t code;
        const char* text;
    };
    // Each variant needs two edits: the end of the memory block, and the start of the faulting
    // block behind it. Moving one alone would leave a gap or an overlap, here between 0x1FFFF and
    // 0x20000.
    const std::string noFault = Replace(
        Replace(base, "add_mem_block(\"A\", 0x0000, 0x3FFF, \"Code\", ETPU_CODE_SPACE);",
                "add_mem_block(\"A\", 0x0000, 0x1FFFF, \"Code\", ETPU_CODE_SPACE);"),
        "add_non_mem_block(\"A\", 0x4000, 0xFFFFFFFF", "add_non_mem_block(\"A\", 0x20000, 0xFFFFFFFF");
    const std::string smallCode = Replace(Replace(base, "0x3FFF, \"Code\"", "0x2FFF, \"Code\""),
                                          "0x4000, 0xFFFFFFFF", "0x3000, 0xFFFFFFFF");
    const std::string bigData =
        Replace(Replace(base, "0x0BFF, \"Pram\"", "0x0FFF, \"Pram\""), "0x0C00, 0xFFFFFFFF, \"UnusedPram\"",
                "0x1000, 0xFFFFFFFF, \"UnusedPram\"");
    // Code ending at 0x2FFF is 12 KB, six 2 KB blocks, so the size reads 5. Data ending at 0x0FFF
    // is 4096 bytes, so 8 blocks of 512. Code that runs on to 0x1FFFF shows no fault to the probe,
    // and the size is then 31, which stands for 32 blocks or 64 KB.
    const Case cases[] = {
        {"NeverFaults.VrexBuild", noFault, 31, 6, 0x7C3BB4E4,
         "The number of 2K CODE blocks could not be determined."},
        {"SmallCode.VrexBuild", smallCode, 5, 6, 0x7C3BB4E4, "The amount of SCM (CODE) memory"},
        {"BigData.VrexBuild", bigData, 7, 8, 0x39D6B194,
         "The problem is that the amount of DATA memory specified in the Vrex Build\nScript File does not "
         "match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same code, so without this the second could pass on the
        // code left by the first.
        TheScreen().m_currentCode = 0;
        ASSERT_EQ(Build(WriteScript(c.name, c.script)), 0) << screen;
        EXPECT_EQ(Engine().GetScmSize(), c.scm);
        EXPECT_EQ(Engine().GetDataBlocks(), c.blocks);
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_NE(screen.find(c.text), std::string::npos) << screen;
    }
}

TEST_F(ETpuTarget, AControlSpaceThatIsNotInternalIsReported) {
    const std::string script =
        Replace(ReadText(DataFile("ETpu1.VrexBuild")),
                "set_block_to_internal(\"A\", \"Host\", ETPU_CTRL_SPACE, RW_ALL);\n", "");
    // The wrong mapping does not fail the build; it shows up as text on the screen.
    ASSERT_EQ(Build(WriteScript("Blank.VrexBuild", script)), 0) << screen;
    EXPECT_NE(
        screen.find("The Vrex Build file has not been built correctly\nThe control space MUST be mapped to "
                    "uses \"Internal Accesses\"."),
        std::string::npos)
        << screen;
}

TEST_F(ETpuTarget, TheOffRangeDataRegisterIsTheFillWordOfTheUnusedCode) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    ASSERT_TRUE(a.HasOffDataRegister());
    a.OffDataPort().Write32(0x12345678);
    uint32_t fill = 0;
    // The third argument is a mask of address spaces. Bit 6 stands for space 6, which the engine
    // names "Program Space".
    a.GetMemMap().vmm_GetSimMap()->GetBlockOffData("UnusedCode", 1u << 6, fill);
    EXPECT_EQ(fill, 0x12345678u);
    EXPECT_EQ(a.OffDataPort().Read32(), 0x12345678u);

    // A part without the register ignores the write and reads zero.
    const std::string script = Replace(ReadText(DataFile("ETpu1.VrexBuild")), "MPC5554_B_1", "MCF5232_0_1");
    ASSERT_EQ(Build(WriteScript("Mcf.VrexBuild", script)), 0) << screen;
    // The engine is fetched again because the reference a belongs to the earlier build.
    ETpu_Sim_Target& mcf = Engine();
    EXPECT_FALSE(mcf.HasOffDataRegister());
    std::string text = CaptureScreen([&] { mcf.OffDataPort().Write32(0x12345678); });
    EXPECT_EQ(TheScreen().m_currentCode, 0x476D6D57u);
    EXPECT_NE(text.find("An invalid attempt has been made to write the ETPUSCMOFFDATAR register."),
              std::string::npos);
    EXPECT_EQ(mcf.OffDataPort().Read32(), 0u);
}

TEST_F(ETpuTarget, ABoundPairKeepsTheModuleStateInEngineA) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    EXPECT_EQ(a.EngineB(), &b);
    EXPECT_EQ(b.EngineA(), &a);
    EXPECT_FALSE(b.IsMasterEngine());
    EXPECT_EQ(b.ChannelConfigPort(5).GetBase(), 0x850u);
    // Engine B's registers reach engine A's module word and its own engine words.
    EXPECT_EQ(b.McrPort().Read32(), 0x00070000u);
    EXPECT_EQ(b.RedcrPort().Read32(), 0x01000300u);
    EXPECT_EQ(a.GetScmSize(), 7u) << "engine B's code is docked into engine A's";
    b.GlobalException() = 1;
    b.IllegalInstruction() = 1;
    a.GlobalException() = 1;
    // The four bits are MGE for A (0x08) and B (0x04), then ILF for A (0x02) and B (0x01). Three
    // flags were set, 0x08 + 0x04 + 0x01 = 0x0D; engine A's ILF was not, so its bit stays 0.
    EXPECT_EQ(a.McrPort().Read32() & 0x0F000000u, 0x0D000000u);
    // GEC, written through engine B, clears both engines' MGE and ILF at the next step.
    b.McrPort().Write32(0x80000000u);
    int32_t stop = 0;
    b.Step(stop);
    EXPECT_EQ(a.McrPort().Read32() & 0x0F000000u, 0u);
    EXPECT_EQ(b.GlobalException(), 0);
    EXPECT_EQ(b.IllegalInstruction(), 0);
}

// Tries each refused binding in turn. A refusal returns 1 and must leave the engine without a
// partner, which the last line checks after all the attempts.
TEST_F(ETpuTarget, BindingNeedsTheETpuFamilyAndASimulatorEngine) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    ETpu_Sim_Target lone(manager, 5, 16);
    // The second argument is the family, and these engines are family 3. Here b is a real engine
    // B, so the 2 is what gets it refused.
    EXPECT_EQ(lone.vtt_BindSlave(&b, 2), 1);
    EXPECT_EQ(lone.EngineB(), nullptr);
    EXPECT_EQ(b.vtt_BindSlave(&a, 3), 1) << "engine B cannot be the master";
    EXPECT_EQ(lone.vtt_BindToMaster(&a, 3), 1) << "engine A cannot be bound to a master";
    // A target of the same family that is not a simulator engine is refused.
    test_target::Test_Target model(manager, 6, target_kind::ETPU_SIM, target_sub_type::ETPU_ONE_ZEVEVI_MODEL,
                                   "model");
    EXPECT_EQ(lone.vtt_BindSlave(&model, 3), 1);
    EXPECT_EQ(lone.Partner(), nullptr);
}

TEST_F(ETpuTarget, AnIdleStepTakesTwoClocksAndABreakpointOpcodeStopsWithoutTime) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    int32_t stop = 0;
    EXPECT_EQ(a.Step(stop), 1);
    // Two clocks add 20000000, so one clock is 10000000 of these time units.
    EXPECT_EQ(a.GetTime(), (Time96{0, 0, 20000000, 0}));
    Load(a, 0x100, {ETpu_Sim_Target::BREAKPOINT_OPCODE});
    a.QueueThread(3, 0x100);
    // Two steps bring the queued thread to the opcode at 0x100. The time is sampled after them, so
    // their clocks do not count against the check below.
    a.Step(stop);
    a.Step(stop);
    const Time96 before = a.GetTime();
    for (int32_t i = 0; i < 3; ++i) {
        // A step that stops on the breakpoint opcode returns 2, where the idle step returned 1.
        // Repeating it shows that the engine stays on the opcode and does not move past it.
        EXPECT_EQ(a.Step(stop), 2);
    }
    EXPECT_EQ(a.GetTime(), before);
    EXPECT_EQ(a.vtt_GetPC(), 0x100);
}

TEST_F(ETpuTarget, AFetchFromTheFaultingCodeBlockWarns) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    // The script's code block ends at 0x3FFF, so 0x4000 is the first address of the faulting
    // block.
    a.QueueThread(1, 0x4000);
    int32_t stop = 0;
    const std::string text = CaptureScreen([&] {
        for (int32_t i = 0; i < 3; ++i) {
            a.Step(stop);
        }
    });
    EXPECT_NE(text.find("An invalid CODE location has been accessed."), std::string::npos) << text;
    Setting_Guard quiet(ETPU_ALERT_ON_INVALID_OPCODE_FETCH, 0);
    // Resetting and queuing the same thread again repeats the run above with the alert setting as
    // the intended difference.
    a.vtt_Reset();
    a.QueueThread(1, 0x4000);
    const std::string quietText = CaptureScreen([&] {
        for (int32_t i = 0; i < 3; ++i) {
            a.Step(stop);
        }
    });
    EXPECT_EQ(quietText.find("An invalid CODE location"), std::string::npos);
}

TEST_F(ETpuTarget, RandomResetValuesUseTheFullWidth) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    Setting_Guard random(ETPU_REGS_RANDOM_ON_RESET, 1);
    // Zero on reset takes precedence over random on reset, so it must be off here. The end of the
    // test turns it back on while random is still set, and the registers come out as 0.
    Setting_Guard zero(ETPU_REGS_ZERO_ON_RESET, 0);
    uint32_t seen24 = 0;
    uint32_t seenP = 0;
    uint32_t first = 0;
    bool differs = false;
    // The values of 16 resets are ORed together, so a bit that can never be set stays visible as a
    // 0. One reset would not do, since a random bit is often 0.
    for (int32_t i = 0; i < 16; ++i) {
        a.vtt_Reset();
        seen24 |= a.Regs().a | a.Regs().diob | a.Regs().sr;
        seenP |= a.Regs().p;
        differs = differs || (i > 0 && a.Regs().a != first);
        // The first pass stores the value the later passes compare with; the i > 0 test above
        // keeps that pass from comparing with the initial 0.
        first = i == 0 ? a.Regs().a : first;
        EXPECT_EQ(a.Regs().a >> 24, 0u);
    }
    EXPECT_TRUE(differs) << "two resets give different values";
    EXPECT_EQ(seen24, 0xFFFFFFu) << "bit 15 included";
    // P is 32 bits wide, and these are the top bits of its two 16-bit halves.
    EXPECT_EQ(seenP & 0x80008000u, 0x80008000u);
    Setting_Guard zeros(ETPU_REGS_ZERO_ON_RESET, 1);
    a.vtt_Reset();
    EXPECT_EQ(a.Regs().p | a.Regs().a | a.Regs().macl, 0u);
}

TEST_F(ETpuTarget, TheParameterRamFillCoversTheRamFound) {
    const std::string script =
        Replace(Replace(ReadText(DataFile("ETpu1.VrexBuild")), "0x0BFF, \"Pram\"", "0x5FFF, \"Pram\""),
                "0x0C00, 0xFFFFFFFF, \"UnusedPram\"", "0x6000, 0xFFFFFFFF, \"UnusedPram\"");
    ASSERT_EQ(Build(WriteScript("BigRam.VrexBuild", script)), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    // RAM up to 0x5FFF is 24576 bytes, which is 48 blocks of 512.
    EXPECT_EQ(a.GetDataBlocks(), 48);
    uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t faults[4] = {};
    // The word is made non-zero first, so the zeros read later must come from the reset's fill.
    // The 9s in the read buffer serve the same end: a read that delivers nothing cannot pass for
    // cleared memory.
    a.GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, 0x5FFC, faults);
    CaptureScreen([&] { a.vtt_Reset(); });
    uint8_t back[4] = {9, 9, 9, 9};
    a.GetMemMap().vmm_ReadImage(0x5FFC, 4, Top_ETpu_Target::DATA_SPACE, back, faults);
    EXPECT_EQ(back[0] | back[1] | back[2] | back[3], 0) << "the last word of 24 KB is cleared";
}

TEST_F(ETpuTarget, TheEngineAnswersItsAddressSpacesAndDispatchWalk) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    const char* name = "x";
    bool usable = false;
    EXPECT_EQ(a.vtt_GetAddressSpaceName(6, name, usable), 0);
    EXPECT_STREQ(name, "Program Space");
    EXPECT_TRUE(usable);
    EXPECT_EQ(a.vtt_GetAddressSpaceName(1, name, usable), 0);
    EXPECT_STREQ(name, "Unused");
    EXPECT_FALSE(usable);
    name = "kept";
    // Space 8 is refused with 1, and the caller's name must stay as it was.
    EXPECT_EQ(a.vtt_GetAddressSpaceName(8, name, usable), 1);
    EXPECT_STREQ(name, "kept");
    Top_ETpu_Target* self = nullptr;
    EXPECT_EQ(a.vtt_GetETpuTarget(self), 0);
    EXPECT_EQ(self, &a);

    // A dispatch opcode followed by a table of three branches and an end.
    const uint32_t branch =
        Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_FLUSH}, 0x200);
    // The dispatch opcode lies at 0x100, the branches at 0x104, 0x108 and 0x10C, and the end
    // opcode at 0x110.
    Load(a, 0x100,
         {Assemble(EFMT_D3, {EIV_RD_DISPATCH_JUMP, EIV_FLS_FLUSH}), branch, branch, branch,
          Assemble(EFMT_C1, {EIV_END_END})});
    int32_t index = -1;
    uint32_t entry = 0;
    std::vector<uint32_t> entries;
    // An index of -1 starts the walk, and each call that returns 0 delivers the next entry. The
    // walk stops at 0x110, where the opcode is no longer a branch. The index carries the position,
    // so it has to be set back to -1 before another walk.
    while (a.vtt_CheckDispatchAddress(index, 0x100, entry) == 0) {
        entries.push_back(entry);
    }
    EXPECT_EQ(entries, (std::vector<uint32_t>{0x104, 0x108, 0x10C}));
    index = -1;
    // 0x102 is not a multiple of 8, so the check refuses it and prints a message.
    const std::string text =
        CaptureScreen([&] { EXPECT_EQ(a.vtt_CheckDispatchAddress(index, 0x102, entry), 1); });
    EXPECT_NE(text.find("A dispatch opcode has been encountered on a non\nQWORD boundary."),
              std::string::npos);
}

TEST_F(ETpuTarget, ChannelParametersAndTimeHelpersFollowTheRegisters) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    a.ChannelConfigPort(3).Write32(0x7FF);
    // The parameter base field counts units of 8 bytes: 0x7FF * 8 = 0x3FF8.
    EXPECT_EQ(a.GetChanParamBase(3), 0x3FF8u);
    a.ChannelConfigPort(4).Write32(0x10);
    a.WriteChanParam24(4, 1, 0xABCDEF);
    a.WriteChanParam8(4, 1, 0x5A);
    // Both writes went to parameter 1 and share one 32-bit word: the 8-bit value is the top byte
    // and the 24-bit value the rest, and neither write disturbs the other.
    EXPECT_EQ(a.ReadChanParam32(4, 1), 0x5AABCDEFu);
    EXPECT_EQ(a.ReadChanParam8(4, 33), 0x5Au) << "the word index is taken modulo 32";
    a.Regs().trr = 256;
    // 16777472 is 2^24 + 256, the value in trr added to 2^24.
    EXPECT_EQ(a.GetTickRate(), 16777472u);
    EXPECT_EQ(a.GetTcr1TickTime(), (Time96{0, 0, 1, 0})) << "not available unless TCR1CTL is 2";
    a.TbcrPort().Write32((2u << 14) | 3u);
    // TCR1CTL of 2 counts at half the system clock, and a prescaler field of 3 divides by 4. One
    // tick is thus 2 * 4 = 8 clocks of 10000000, or 80000000.
    EXPECT_EQ(a.GetTcr1TickTime(), (Time96{0, 0, 80000000, 0}));
}

TEST_F(ETpuTarget, EntryLinesOfAForeignExecutableSetTheEntryTable) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    a.vtt_GetEntryTableText(0, 'e', "entry x 1C40 standard");
    // The address in the line is hexadecimal, and the table base is that address rounded down to 2
    // KB: 0x1C40 gives 0x1800. The remainder 0x440 is 17 * 0x40, so with 64 bytes of entries per
    // function the line describes function 17. Function 16 had no line and stays at -1.
    EXPECT_EQ(a.GetMemMap().GetEntryTableBase(), 0x1800u);
    EXPECT_EQ(a.GetMemMap().GetEntryTableType(17), 0) << "standard";
    EXPECT_EQ(a.GetMemMap().GetEntryTableType(16), -1);
    a.vtt_GetEntryTableText(0, 'e', "MISC signature x 2BADF00D");
    EXPECT_EQ(a.GetCodeSignature(), 0x2BADF00Du);
}

TEST_F(ETpuTarget, TheFactoryCreatesTheSimulatorForTheETpuType) {
    ASSERT_EQ(Build(DataFile("ETpu2.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    EXPECT_TRUE(a.IsETpu2());
    // By the same count as before, 6 means seven 2 KB blocks, or 14 KB.
    EXPECT_EQ(a.GetScmSize(), 6u);
    EXPECT_EQ(manager.GetTargetFamily(manager.FindTargetByName("A")), 3);
}

// A primary script whose interrupt scripts are ready by mask; a started one is no longer ready.
class Ready_Scripts : public fakes::Script_Double {
public:
    Ready_Scripts(Top_Obj_Mgr& manager, int32_t slot) : fakes::Script_Double(manager, Request(slot)) {}
    // Static, because the constructor calls it to build the base class argument, before this
    // object's own members exist.
    static Script_Request Request(int32_t slot) {
        Script_Request request;
        request.targetIndex = slot;
        request.partnerId = 33;
        request.scriptKind = 5;
        request.name = "A";
        return request;
    }
    uint32_t GetReadyIsrMask(int32_t word) const override { return ready[static_cast<size_t>(word) % 3]; }
    // Clearing the ready bit is what keeps a still pending interrupt from starting its script
    // again at the next step. Number 39, for example, is bit 7 of word 1.
    int32_t ActivateOneIsr(int32_t number) override {
        started.push_back(number);
        ready[static_cast<size_t>(number / 32)] &= ~(1u << (number % 32));
        return 0;
    }
    // Word 0 holds the channel interrupts 0 to 31, word 1 the data transfer requests as 32 to 63,
    // and word 2 the global exception as number 64.
    uint32_t ready[3] = {};
    std::vector<int32_t> started;
};

TEST_F(ETpuTarget, ReadyInterruptScriptsStartForPendingEnabledInterrupts) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    auto owned = std::make_unique<Ready_Scripts>(manager, t.GetTargetIndex());
    // Taken before the move, so the test can still reach the scripts once the target owns them.
    Ready_Scripts& scripts = *owned;
    t.AdoptPrimaryScript(std::move(owned));
    scripts.ready[0] = (1u << 9) | (1u << 20);
    scripts.ready[1] = 0xFFFFFFFF;
    scripts.ready[2] = 1;
    ETpuSimChannels& c = t.SimChannels();
    // A script starts if its interrupt is pending, enabled and ready at once. Among the channel
    // interrupts, 9 alone meets all three. Data transfer request 7 is pending and enabled, and
    // starts as 32 + 7 = 39; request 8 is enabled but not pending.
    c.cisr = (1u << 9) | (1u << 12) | (1u << 20);
    c.cier = (1u << 9) | (1u << 12);
    c.cdtrsr = 1u << 7;
    c.cdtrer = (1u << 7) | (1u << 8);
    int32_t stop = 0;
    t.Step(stop);
    // Channel 12 has no ready script and channel 20 is not enabled; the global exception is not set.
    EXPECT_EQ(scripts.started, (std::vector<int32_t>{9, 39}));
    t.GlobalException() = 1;
    t.Step(stop);
    // 9 and 39 are not started a second time, since starting them took away their ready bits.
    EXPECT_EQ(scripts.started, (std::vector<int32_t>{9, 39, 64}));
    // A pending clear goes first: a cleared request starts nothing.
    scripts.ready[0] = 1u << 9;
    // Interrupt 9 is still pending and enabled from above and its script is ready again, so
    // without this clear the step would start it.
    c.clearCisr = 1u << 9;
    t.Step(stop);
    EXPECT_EQ(scripts.started.size(), 3u);
    EXPECT_EQ(c.cisr, (1u << 12) | (1u << 20));
}

TEST_F(ETpuTarget, MatchValuesKeepTheirLow24Bits) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    // Reset arms every match at 0; move them half the range away so only the two below can hit.
    for (int32_t n = 0; n < 32; ++n) {
        // 0x800000 is half of the 24-bit range of 2^24.
        t.WriteMatchA(0x800000, n);
        t.WriteMatchB(0x800000, n);
    }
    t.WriteMatchA(0x1000010, 4);
    t.WriteMatchB(0xFF000020, 6);
    // 0x1000010 loses its top byte and becomes 0x10. The same value must appear in the register
    // read, the channel state and the match record, or the comparison would work on something
    // other than what is read back.
    EXPECT_EQ(t.ReadMatchA(4), 0x10u);
    EXPECT_EQ(t.Channels().matchA[4], 0x10u);
    EXPECT_EQ(t.Matches().SetRecord(true, 4).value, 0x10u);
    EXPECT_EQ(t.ReadMatchB(6), 0x20u);
    EXPECT_EQ(t.Channels().matchB[6], 0x20u);
    // The counter is set by hand and the matches advanced directly, so no step has to run the
    // clock up to the value.
    t.Regs().tcr1 = 0x10;
    t.Matches().AdvanceAll();
    EXPECT_EQ(t.Matches().HitMaskA(), 1u << 4) << "a value above 24 bits still matches";
    t.Regs().tcr1 = 0x20;
    t.Matches().AdvanceAll();
    EXPECT_EQ(t.Matches().HitMaskB(), 1u << 6);
}

TEST_F(ETpuTarget, TheEngineOwnsItsChannelFrameBehaviourAndNodes) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    ContextFrame& frame = t.GetContextFrame();
    EXPECT_EQ(frame.GetPartnerId(), 37);
    EXPECT_TRUE(frame.IsRegistered());
    Partner_View view;
    view.flags = 5;
    EXPECT_STREQ(frame.vtp_GetTitle(view), " Channel Frame:    _ch5.in @ 5");
    // The low five bits of the flags pick the channel. Bit 0x20 selects the serviced channel
    // instead: 0x25 also carries a 5, yet the title shows channel 0 and 32.
    view.flags = 0x25;
    EXPECT_STREQ(frame.vtp_GetTitle(view), " Channel Frame:    _ch0.out @ 32")
        << "the channel being serviced";

    ASSERT_NE(t.vtt_GetBehavior(), nullptr);
    ASSERT_NE(t.vtt_GetDiscreteNodeMgr(), nullptr);
    EXPECT_TRUE(t.vtt_GetDiscreteNodeMgr()->IsEmpty());
    // Switched on first, so that the 0 checked after the reset is the work of the reset.
    Setting_Guard verify(CONTINUOUS_VERIFY_ON, 1);
    t.vtt_Reset();
    const Tpu_Sim_Behavior& behaviour = *t.vtt_GetBehavior();
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 0) << "a reset switches continuous verification off";
    EXPECT_FALSE(behaviour.IsActive());
    // The mask words run from the highest nodes to the lowest: the last holds nodes 0 to 31, the
    // one before it 32 to 63, and bit 0 of the second word is node 64.
    EXPECT_TRUE(behaviour.IsFirstCheck());
    EXPECT_EQ(behaviour.VerifiableMask(), (std::array<uint32_t, 4>{0, 1, 0xFFFFFFFF, 0xFFFFFFFF}))
        << "nodes 0..64";
    EXPECT_EQ(behaviour.CheckedMask(), (std::array<uint32_t, 4>{}));
    EXPECT_EQ(behaviour.PreviousState(),
              (std::array<uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}

} // namespace
