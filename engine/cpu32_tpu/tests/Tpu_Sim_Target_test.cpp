// The TPU simulator without its microengine: host registers, memory and its configuration, parameter
// RAM, reset, the interrupts it posts to a CPU32 simulator, the time bases and the channel hardware.

#include "common/MersenneTwister.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/cpu32_tpu/Tpu_Views.h"
#include "engine/cpu32_tpu/tests/Tpu_Test_Fixture.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Joins googletest's fixture with the helpers of Tpu_Fixture. Googletest builds a new TpuSim
// object for each TEST_F, so a test sets up what it needs itself: through host writes, settings,
// or the simulator's own fields. It then runs the simulator with Steps or with a direct update
// call, and compares registers, channel state or the text collected by Shown with literal values.
class TpuSim : public testing::Test, public Tpu_Fixture {};

// Follows one value along several routes: written through a setting, it must be found at the
// register's host address, in the setting read back, in the port object and at last in the text of
// the register window.
TEST_F(TpuSim, HostRegistersThroughSettingsAndPorts) {
    Setting(399, 1, 0x1234);
    EXPECT_EQ(Read16(0x0C), 0x1234u);
    EXPECT_EQ(Setting(399).value16, 0x1234u);
    // Channels 15 to 12 are CFSR0's nibbles from the top.
    for (int32_t ch = 15; ch >= 12; --ch) {
        EXPECT_EQ(tpu().CfsrPort().GetNibble(ch), static_cast<uint32_t>(16 - ch)) << ch;
    }
    const struct {
        int32_t id;
        uint32_t address;
    } registers[] = {{400, 0x0E}, {401, 0x10}, {402, 0x12}, {403, 0x1C}, {404, 0x1E}, {405, 0x18},
                     {406, 0x1A}, {407, 0x14}, {408, 0x16}, {409, 0x20}, {410, 0x0A}};
    for (const auto& r : registers) {
        SCOPED_TRACE(r.id);
        // Adding the id gives each register its own pattern, so two ids mapped to the same address
        // or swapped would show: 403 gives 0xA693 and 404 gives 0xA694, and the 32-bit read below
        // is then 0xA693A694.
        Setting(r.id, 1, static_cast<uint16_t>(0xA500 + r.id));
        EXPECT_EQ(Read16(r.address), 0xA500u + static_cast<uint32_t>(r.id));
        EXPECT_EQ(Setting(r.id).value16, 0xA500u + static_cast<uint32_t>(r.id));
    }
    // A pair read as 32 bits holds the lower offset in its upper half.
    EXPECT_EQ(tpu().CprPort().Read32(), ((0xA500u + 403) << 16) | (0xA500u + 404));

    // The host-register window's CFSR row.
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t flags = 0;
    ASSERT_EQ(tpu().GetHostView().vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
    EXPECT_EQ(count, 108);
    EXPECT_EQ(flags, 1);
    Reg_Win_Data window(manager, 0, fields, count, text, 0);
    const std::string shown = window.vrwd_Render();
    // Setting 399 is not in the table above, so CFSR0 still holds 0x1234 and the row starts with
    // channels 15 to 12 as 1 2 3 4. The 18 characters are the five of the label, four fields of
    // three and one space. If the label were missing, find would give npos and substr would throw.
    EXPECT_EQ(shown.substr(shown.find("CFSR:"), 18), "CFSR:  1  2  3  4 ") << shown;
}

// The name and the usable flag are outputs. They start from marker values so that the test can
// tell a call that wrote them from one that left them alone.
TEST_F(TpuSim, AddressSpacesAndTypeNames) {
    const char* name = "keep";
    bool usable = true;
    for (int32_t space = 0; space < 8; ++space) {
        EXPECT_EQ(tpu().vtt_GetAddressSpaceName(space, name, usable), 0);
        EXPECT_EQ(usable, space >= 5) << space;
    }
    // The name here is the one the last pass of the loop left, that of space 7.
    EXPECT_STREQ(name, "Pins");
    tpu().vtt_GetAddressSpaceName(5, name, usable);
    EXPECT_STREQ(name, "Data Space");
    tpu().vtt_GetAddressSpaceName(6, name, usable);
    EXPECT_STREQ(name, "Program Space");
    name = "keep";
    usable = true;
    // Space 9 is out of range: the call returns 1 and must leave both outputs as they were, hence
    // the markers set again just before.
    EXPECT_EQ(tpu().vtt_GetAddressSpaceName(9, name, usable), 1);
    EXPECT_STREQ(name, "keep");
    EXPECT_TRUE(usable);
    for (int32_t bytes : {2048, 4096, 8192}) {
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(2, bytes), 0);
        EXPECT_STREQ(Setting(614).text, "TPU 2") << bytes;
    }
    EXPECT_STREQ(Top_Tpu_Target::TypeName(4), " ? ");
}

// The steps build on each other: each block starts from the configuration and memory the one
// before it left. Sizes are given to vtt_SetMemoryConfig in bytes, but GetCodeSize counts 4-byte
// words, so 4096 bytes read back as 1024.
TEST_F(TpuSim, MemoryConfigurationsAndTheInitialMemory) {
    EXPECT_EQ(tpu().vtt_SetMemoryConfig(2, 4096), 0);
    int32_t type = 0;
    int32_t bytes = 0;
    ASSERT_EQ(tpu().vtt_GetMemoryConfig(type, bytes), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(tpu().GetTpuMem().GetCodeSize(), 1024);
    // A refused pair of type and size returns 1, names both values in its message and leaves the
    // former configuration in force, which the read-back below confirms.
    std::string shown = Shown([&] { EXPECT_EQ(tpu().vtt_SetMemoryConfig(1, 4096), 1); });
    EXPECT_NE(shown.find("unrecognized TPU type and/or memory size"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TPU type 1, Memory Size 4096 (bytes)"), std::string::npos) << shown;
    tpu().vtt_GetMemoryConfig(type, bytes);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(bytes, 4096);

    {
        uint8_t code[4] = {0x12, 0x34, 0x56, 0x78};
        uint8_t codeFaults[4] = {};
        // Puts a word that is not the no-operation word at 0x1000 in space 6, the program space,
        // so that the sweep after vmm_InitMemory proves that the memory was really filled and did
        // not just happen to hold that value.
        tpu().GetMemMap().vmm_WriteImage(code, 4, 6, 0x1000, codeFaults);
        ASSERT_NE(Code(0x1000), 0xFFFFFFFFu);
    }
    ASSERT_EQ(tpu().GetTpuMem().vmm_InitMemory(), 0);
    EXPECT_EQ(tpu().GetTpuType(), 1);
    EXPECT_EQ(tpu().GetTpuMem().GetCodeSize(), 2048);
    // Every one of the 2048 words is the no-operation word, the one written before too.
    int32_t others = 0;
    // Addresses are in bytes: 2048 words of 4 bytes end at 0x2000. Counting the mismatches gives
    // one result for the sweep in place of up to 2048 failure messages.
    for (uint32_t address = 0; address < 0x2000u; address += 4) {
        others += Code(address) != 0xFFFFFFFFu ? 1 : 0;
    }
    EXPECT_EQ(others, 0);
    // Code banks keep two bits; above 3 warns.
    shown = Shown([&] { tpu().GetTpuMem().SetCodeBank(5); });
    EXPECT_NE(shown.find("unsupported and probably illegal code bank"), std::string::npos);
    EXPECT_EQ(tpu().GetTpuMem().GetCodeBank(), 1);
    tpu().GetTpuMem().ResetMap();
    EXPECT_EQ(tpu().GetTpuMem().GetCodeBank(), 0);
    // Unlike the bank, a size that is not accepted changes nothing: the call returns 1 and the
    // 2048 words stay.
    EXPECT_EQ(tpu().GetTpuMem().SetCodeSize(1000), 1);
    EXPECT_EQ(tpu().GetTpuMem().GetCodeSize(), 2048);

    // A fetch beyond the code size is word 0; an address without source warns.
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(1, 1024), 0);
    uint8_t word[4] = {0x12, 0x34, 0x56, 0x78};
    uint8_t faults[4] = {};
    tpu().GetMemMap().vmm_WriteImage(word, 4, 6, 0, faults);
    uint32_t fetched = 0;
    // 1024 bytes are 256 words, so 0x3FC is the last valid address and 0x400 the first beyond it.
    // The marker at word 0 shows where the out-of-range fetch really read, and the fetch from
    // 0x3FC must be silent.
    shown = Shown([&] { fetched = tpu().FetchMicrocode(0x400, false); });
    EXPECT_EQ(fetched, 0x12345678u);
    EXPECT_NE(shown.find("An out of range code address"), std::string::npos);
    shown = Shown([&] { fetched = tpu().FetchMicrocode(0x3FC, false); });
    EXPECT_EQ(fetched, 0xFFFFFFFFu);
    EXPECT_EQ(shown, "");
    shown = Shown([&] { tpu().CheckExecutingAddress(8); });
    EXPECT_NE(shown.find("not associated with any source micro-code"), std::string::npos);
    // Once the word's first flag is set, the same check at the same address has nothing to report.
    tpu().GetMemMap().SetWordFlags(8, true, false, false);
    EXPECT_EQ(Shown([&] { tpu().CheckExecutingAddress(8); }), "");
}

// On type 1, channels 0 to 13 have parameters 0 to 5 and channels 14 and 15 have all eight; types
// 2 and 3 have eight on each of the 16 channels. The cases sit on both sides of these limits,
// including a channel and a parameter one past the end.
TEST_F(TpuSim, ParameterRamValidityByTypeChannelAndParameter) {
    struct Case {
        int32_t type;
        int32_t channel;
        int32_t parameter;
        bool valid;
    };
    const Case cases[] = {{1, 13, 6, false}, {1, 14, 6, true}, {1, 15, 7, true},  {1, 0, 5, true},
                          {2, 13, 6, true},  {3, 0, 7, true},  {2, 16, 0, false}, {2, 3, 8, false}};
    TheSettings().SetIs(TPU_ALERT_ON_BAD_PAR_RAM_ACCESS, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.channel) + " " +
                     std::to_string(c.parameter));
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, c.type == 1 ? 2048 : 4096), 0);
        EXPECT_EQ(tpu().IsParameterValid(c.channel, c.parameter), c.valid);
        // The masks bring an out-of-range channel or parameter back into the RAM, to the cell that
        // a wrapped access would hit: channel 16, parameter 0 gives 0x100, and channel 3,
        // parameter 8 gives 0x130. The 0x1111 placed there by the host must survive the refused
        // write.
        const uint32_t address = 0x100 + 16 * (static_cast<uint32_t>(c.channel) & 15) +
                                 2 * (static_cast<uint32_t>(c.parameter) & 7);
        Write16(address, 0x1111);
        const std::string shown = Shown([&] { tpu().WriteParameter(c.channel, c.parameter, 0xBEEF, false); });
        EXPECT_EQ(Read16(address), c.valid ? 0xBEEFu : 0x1111u);
        uint16_t read = 0;
        // A refused read returns 0, not the 0x1111 that the cell holds, and warns on its own
        // account.
        const std::string warned =
            Shown([&] { read = tpu().ReadParameter(c.channel, c.parameter, false, true); });
        EXPECT_EQ(read, c.valid ? 0xBEEFu : 0u);
        const bool warns =
            shown.find("An unimplemented parameter RAM location was accessed.") != std::string::npos;
        EXPECT_EQ(warns, !c.valid);
        EXPECT_EQ(warned.find("unimplemented") != std::string::npos, !c.valid);
    }
    // With the alert off, the same kind of invalid read gives no message.
    TheSettings().SetIs(TPU_ALERT_ON_BAD_PAR_RAM_ACCESS, 0);
    EXPECT_EQ(Shown([&] { tpu().ReadParameter(16, 0, false, true); }), "");
}

// Dirties the registers and latches first, so that a zero afterwards is the work of the reset. The
// two RAM options are saved before they are changed and put back once both resets have been
// checked.
TEST_F(TpuSim, ResetWritesItsRegistersPinsAndRandomRam) {
    Setting(399, 1, 0x1234);
    Write16(0x08, 0x0540);
    Write16(0x20, 0xFFFF);
    Write16(0x0A, 0xFFFF);
    tpu().SetMrl(0xFF);
    Settings& settings = TheSettings();
    const int32_t zeroOption = settings.is(TPU_RAM_RESET_ON_RESET);
    const int32_t randomOption = settings.is(TPU_RAM_RANDOM_ON_RESET);
    TheSettings().SetIs(TPU_RAM_RESET_ON_RESET, 0);
    TheSettings().SetIs(TPU_RAM_RANDOM_ON_RESET, 1);
    tpu().vtt_Reset();
    for (uint32_t address : {0x0Cu, 0x08u, 0x20u, 0x0Au, 0x1Cu, 0x18u, 0x14u}) {
        EXPECT_EQ(Read16(address), 0u) << address;
    }
    EXPECT_EQ(Read16(0x00), 0x0100u);
    EXPECT_EQ(tpu().Channels().mrl, 0u);
    EXPECT_EQ(tpu().Channels().sri, 0xFFFFu);
    EXPECT_EQ(tpu().Channels().direction, 0u);
    uint32_t pins[4] = {};
    tpu().vtt_ReadPinStates(pins);
    // After a reset the one pin that reads high is bit 15, the TCR2 clock input; the channel pins,
    // from bit 16 up, are low.
    EXPECT_EQ(pins[0], 1u << 15);
    // The bytes of a Mersenne twister seeded with 301552099, its low byte each.
    MersenneTwister random(301552099);
    for (uint32_t i = 0; i < 256; i += 2) {
        // Two draws make one word, the high byte first. They are separate statements because C++
        // does not fix the order in which two calls inside one expression run.
        const uint32_t hi = random.mt_next() & 0xFF;
        const uint32_t lo = random.mt_next() & 0xFF;
        ASSERT_EQ(Read16(0x100 + i), (hi << 8) | lo) << i;
    }
    TheSettings().SetIs(TPU_RAM_RESET_ON_RESET, 1);
    // The random option is still 1 here, so this also shows that zeroing wins when both options
    // are on.
    tpu().vtt_Reset();
    EXPECT_EQ(Read16(0x100), 0u);
    EXPECT_EQ(Read16(0x1FE), 0u);
    settings.SetIs(TPU_RAM_RESET_ON_RESET, zeroOption);
    settings.SetIs(TPU_RAM_RANDOM_ON_RESET, randomOption);
    // The time-base reset writes TPUMCR by type and clears TPUMCR2 and TPUMCR3, and only then recomputes
    // the prescalers: TCR1 every 16 steps (PSCK 0, TCR1P 0), TCR2 undivided, and on a TPU1 no complaint
    // of the T2CSL bit the old TPUMCR had.
    struct TypeReset {
        int32_t type, bytes;
        uint16_t tpumcr;
    };
    for (const TypeReset& r :
         {TypeReset{1, 2048, 0x0100}, TypeReset{2, 4096, 0x0100}, TypeReset{3, 4096, 0x0500}}) {
        SCOPED_TRACE(r.type);
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(r.type, r.bytes), 0);
        // Fills the old registers with values that would be noticed if the prescalers were
        // computed too early. On type 1, 0x7E5F has PSCK 1 and TCR1P 3, which also gives 16 steps,
        // so there it is the TCR2 divider, 8 from TCR2P 3, and the T2CSL message that would betray
        // a wrong order. On type 2 the stale DIV2 bit in 0x0160 would give a TCR1 period of 1.
        Write16(0x00, 0x7E5F);
        Write16(0x28, 0x0160);
        Write16(0x2A, 0x00FF);
        const std::string shown = Shown([&] { tpu().vtt_Reset(); });
        EXPECT_EQ(shown, "");
        EXPECT_EQ(Read16(0x00), r.tpumcr);
        EXPECT_EQ(Read16(0x28), 0u);
        EXPECT_EQ(Read16(0x2A), 0u);
        EXPECT_EQ(tpu().TimeBases().tcr1Reload, 16);
        EXPECT_EQ(tpu().TimeBases().tcr1Count, 16);
        EXPECT_EQ(tpu().TimeBases().tcr2Reload, 1);
        EXPECT_EQ(Shown([&] { Steps(1); }), "");
    }
}

// TCR1's period starts from 16 steps, or 2 with PSCK set, and doubles with each count of TCR1P: 16
// shifted by 3 is 128 and 2 shifted by 3 is 16. The DIV2 row gives 1 step although its TCR1P is 3.
// For the EPSCK row, 0x0009 holds the enable in bit 0 and 4 in bits 5 to 1, and the period is (4 +
// 1) times 2, or 10.
TEST_F(TpuSim, PrescalersGiveTheStepsPerCount) {
    struct Case {
        int32_t type;
        uint16_t tpumcr, tpumcr2, tpumcr3;
        int32_t tcr1Steps, tcr2Divide;
    };
    const Case cases[] = {
        {1, 0x0040, 0, 0, 2, 1},       // PSCK 1, TCR1P 0
        {1, 0x6040, 0, 0, 16, 1},      // PSCK 1, TCR1P 3
        {1, 0x6000, 0, 0, 128, 1},     // PSCK 0, TCR1P 3
        {1, 0x0000, 0, 0, 16, 1},      // PSCK 0, TCR1P 0
        {2, 0x6000, 0x0100, 0, 1, 1},  // DIV2
        {3, 0x2000, 0, 0x0009, 10, 1}, // EPSCKE, EPSCK 4, TCR1P 1
        {1, 0x1800, 0, 0, 16, 8},      // TCR2P 3
        {3, 0x1000, 0, 0x0080, 16, 8}, // TCR2P 2, TCR2PSCK2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tpumcr) + " " + std::to_string(c.tpumcr3));
        // Type 1 takes 2048 bytes here and the other types 4096.
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, 4096 / (c.type == 1 ? 2 : 1)), 0);
        Write16(0x00, c.tpumcr);
        Write16(0x28, c.tpumcr2);
        Write16(0x2A, c.tpumcr3);
        // The registers were written through memory, so the prescalers are recomputed explicitly
        // before their reload values are read.
        tpu().UpdatePrescalers(false);
        EXPECT_EQ(tpu().TimeBases().tcr1Reload, c.tcr1Steps);
        EXPECT_EQ(tpu().TimeBases().tcr2Reload, c.tcr2Divide);
        // Counted in steps: TCR1 advances once per period.
        tpu().TimeBases().tcr1 = 0;
        // Starts the countdown at a full period, so that three periods of steps give exactly three
        // counts whatever count the former case left behind.
        tpu().TimeBases().tcr1Count = c.tcr1Steps;
        Steps(c.tcr1Steps * 3);
        EXPECT_EQ(tpu().TimeBases().tcr1, 3u);
    }
}

// Two kinds of bad write are told apart. A field that the simulated type does not have is refused
// with a message, and the register keeps its value; a value too wide for an existing field also
// gives a message, but its low bits are stored.
TEST_F(TpuSim, PrescalerFieldWritesWarnAndAreRefusedByType) {
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(1, 2048), 0);
    std::string shown = Shown([&] { tpu().WriteT2csl(1); });
    EXPECT_NE(shown.find("write to the T2CSL register while simulating TPU1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("%type tpu2,2048."), std::string::npos);
    EXPECT_EQ(Read16(0x00) & 0x10u, 0u);
    shown = Shown([&] { tpu().WriteEpsck(3); });
    EXPECT_NE(shown.find("EPSCK register while simulating TPU1 or TPU2"), std::string::npos);
    shown = Shown([&] { tpu().WriteDiv2(1); });
    EXPECT_NE(shown.find("DIV2 register while simulating TPU1"), std::string::npos);
    EXPECT_EQ(Read16(0x28), 0u);
    shown = Shown([&] { tpu().WriteTcr1Prescaler(5); });
    EXPECT_NE(shown.find("Bad TCR1 PRESCALER value"), std::string::npos);
    // TCR1P is two bits wide, at bits 14 and 13: 5 is cut to 1.
    EXPECT_EQ((Read16(0x00) >> 13) & 3u, 1u);
    tpu().WritePsck(1);
    // Setting PSCK takes effect at once and combines with the TCR1P of 1 left by the write above:
    // 2 steps doubled once are 4.
    EXPECT_EQ(tpu().TimeBases().tcr1Reload, 4);
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(3, 4096), 0);
    shown = Shown([&] { tpu().WriteEpsck(0x25); });
    EXPECT_NE(shown.find("Bad EPSCK value"), std::string::npos);
    // EPSCK is five bits wide, at bits 5 to 1 of the register at 0x2A: 0x25 is cut to 5.
    EXPECT_EQ((Read16(0x2A) >> 1) & 0x1Fu, 5u);
    // T2CSL written straight into TPUMCR on a TPU1 is reported at the next step.
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(1, 2048), 0);
    // A host write to memory does not pass through WriteT2csl, so nothing refuses the bit here.
    // The other bits of the register are kept by reading it first.
    Write16(0x00, static_cast<uint16_t>(Read16(0x00) | 0x10));
    shown = Shown([&] { Steps(1); });
    EXPECT_NE(shown.find("The T2CSL flag was found to be a one While in TPU1 mode"), std::string::npos)
        << shown;
}

// T2CSL and T2CG together choose what clocks TCR2: both clear counts rising edges of the pin,
// T2CSL alone falling edges, both set either edge, and T2CG alone uses the pin as a gate. The
// toggled pin falls at n = 2, 6, 10 and 14 and rises at 4, 8 and 12, which gives 4, 3, and 7 for
// both.
TEST_F(TpuSim, TheTcr2ClockModes) {
    struct Case {
        uint16_t t2csl, t2cg;
        // TCR2 counts in 16 steps of a pin held high, or high for two steps and low for two from high on:
        // three rising and four falling edges then.
        int32_t countsIn16;
        bool held;
    };
    // Held high and gated: the gate makes a rising edge every four steps.
    const Case cases[] = {
        {0, 1, 4, true}, {0, 0, 0, true}, {0, 0, 3, false}, {1, 0, 4, false}, {1, 1, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t2csl) + std::to_string(c.t2cg) + (c.held ? " held" : " toggled"));
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(2, 2048), 0);
        tpu().vtt_Reset();
        // The prescaler bits are written as zero, so TCR2 is undivided and each selected edge is
        // one count. Type 2 is used because type 1 has no T2CSL.
        Write16(0x00, static_cast<uint16_t>((c.t2cg << 9) | (c.t2csl << 4)));
        // One step under the new mode comes before TCR2 is cleared, so that anything the change of
        // mode itself causes stays out of the count. The reset left the pin high, so the first
        // high phase adds no rising edge.
        Steps(1);
        tpu().TimeBases().tcr2 = 0;
        uint32_t pins[4] = {};
        for (int32_t n = 0; n < 16; ++n) {
            // Reads the pins back on each pass and changes only bit 15, since vtt_WritePinStates
            // takes the whole set and would otherwise overwrite the channel pins with old values.
            tpu().vtt_ReadPinStates(pins);
            const bool high = c.held || ((n / 2) % 2 == 0);
            pins[0] = high ? (pins[0] | (1u << 15)) : (pins[0] & ~(1u << 15));
            tpu().vtt_WritePinStates(pins);
            Steps(1);
        }
        EXPECT_EQ(tpu().TimeBases().tcr2, static_cast<uint32_t>(c.countsIn16));
    }
}

TEST_F(TpuSim, MatchesAndTransitions) {
    Tpu_Channels& ch = tpu().Channels();
    // Greater-or-equal matches within half the range after the match value.
    struct Match_Case {
        uint16_t tcr1, match;
        bool equal, hit;
    };
    // The greater-or-equal test is on the 16-bit difference of TCR1 and the match value, which
    // must be below 0x8000. So 0x7FFF against 0 hits and 0x8000 does not, while 0 against 0xFFFF
    // is a difference of 1 after the wrap and hits. With matchOnEqual set, 6 against 5 is no
    // longer a match.
    const Match_Case matches[] = {{0x7FFF, 0, false, true},
                                  {0x8000, 0, false, false},
                                  {5, 5, true, true},
                                  {6, 5, true, false},
                                  {0, 0xFFFF, false, true}};
    for (const Match_Case& m : matches) {
        SCOPED_TRACE(m.tcr1);
        tpu().vtt_Reset();
        tpu().TimeBases().tcr1 = m.tcr1;
        ch.match[2] = m.match;
        ch.matchOnEqual = m.equal ? 0x4 : 0;
        ch.direction = 0x4;
        // The meaning of a pin action depends on the channel's direction. Here the direction bit
        // makes channel 2 an output, and action 1 drives it high on a match; further down, with
        // the direction cleared by reset, action 1 selects the rising edge of an input.
        ch.pinAction[2] = 1;
        tpu().SetMrle(0x4);
        // Calls the channel hardware directly and not through Steps, so the comparison and the
        // capture see TCR1 exactly as set above.
        tpu().UpdateChannelHardware();
        EXPECT_EQ((ch.mrl >> 2) & 1u, m.hit ? 1u : 0u);
        EXPECT_EQ(ch.mrle & 0x4u, m.hit ? 0u : 4u) << "a match consumes its enable";
        EXPECT_EQ(((tpu().CachedPins()[0] >> (16 + 2)) & 1u) != 0, m.hit) << "high on a match";
        if (m.hit) {
            EXPECT_EQ(ch.capture[2], m.tcr1);
        }
    }
    // A negation and a new comparator match in one step leave MRL clear; pending writes land a step later.
    tpu().vtt_Reset();
    ch.match[1] = 0;
    tpu().SetMrle(0x2);
    tpu().SetMrl(0x2);
    // The previous value is set along with MRL, so that the latch counts as already set before
    // this update and not as newly risen.
    ch.previousMrl = 0x2;
    tpu().PendMrlNegation(1);
    tpu().PendMatchWrite(1, 0x1234);
    tpu().PendMrleSet(1);
    // All three pended changes are in place after this single update: the latch is clear, the
    // comparator has its new value, and the enable is set, not consumed.
    tpu().UpdateChannelHardware();
    EXPECT_EQ(ch.mrl & 0x2u, 0u);
    EXPECT_EQ(ch.match[1], 0x1234u);
    EXPECT_EQ(ch.mrle & 0x2u, 0x2u);

    // An input transition captures once while TDL stays set.
    tpu().vtt_Reset();
    ch.pinAction[5] = 3;
    // Makes channel 5 capture TCR2 in place of TCR1. TCR2 holds still meanwhile: reset leaves T2CG
    // and T2CSL clear and the clock pin high, so there is no edge to count and the captured value
    // is the one set by hand.
    ch.captureTcr2 = 1u << 5;
    tpu().TimeBases().tcr2 = 0x0042;
    uint32_t pins[4] = {};
    tpu().vtt_ReadPinStates(pins);
    pins[0] |= 1u << (16 + 5);
    tpu().vtt_WritePinStates(pins);
    Steps(1);
    EXPECT_EQ((ch.tdl >> 5) & 1u, 1u);
    EXPECT_EQ(ch.capture[5], 0x0042u);
    // A different TCR2 value before the second transition makes a recapture visible: 0x0099 in
    // place of 0x0042.
    tpu().TimeBases().tcr2 = 0x0099;
    pins[0] &= ~(1u << (16 + 5));
    tpu().vtt_WritePinStates(pins);
    Steps(1);
    EXPECT_EQ(ch.capture[5], 0x0042u) << "no recapture while TDL is set";
    // A rising-edge detector ignores the falling edge.
    tpu().vtt_Reset();
    ch.pinAction[6] = 1;
    tpu().vtt_ReadPinStates(pins);
    pins[0] |= 1u << (16 + 6);
    tpu().vtt_WritePinStates(pins);
    Steps(1);
    // The rising edge has set TDL, so it is cleared together with its previous value; otherwise
    // the last check would find the bit from the first edge and could say nothing about the
    // falling one.
    tpu().SetTdl(0);
    ch.previousTdl = 0;
    pins[0] &= ~(1u << (16 + 6));
    tpu().vtt_WritePinStates(pins);
    Steps(1);
    EXPECT_EQ(ch.tdl & 0x40u, 0u);
}

// Uses a plain TEST because it needs a manager of its own with two targets. The CPU is added first
// and gets index 0, which is the number given to SetInterruptDestination, and the TPU gets index
// 1, which appears as the source of its requests. Each host write takes effect on the CPU's list
// at the TPU's next step, so the checks come after Step calls.
TEST(TpuSimInterrupts, ChannelInterruptsReachTheCpusList) {
    Top_Obj_Mgr manager;
    fakes::UseScriptDoubles(manager);
    RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
    ASSERT_EQ(manager.add_target(target_kind::SIM32, 0, "Cpu"), 0);
    ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, 0, "Tpu"), 1);
    auto& tpu = dynamic_cast<Tpu_Sim_Target&>(*manager.GetTarget(1));
    auto& cpu = dynamic_cast<Sim_Cpu32&>(*manager.GetTarget(0));
    MapTpuMemory(tpu.GetTpuMem());
    tpu.SetInterruptDestination(0);
    tpu.vtt_Reset();
    auto write = [&](uint32_t address, uint16_t value) {
        Mem_Access_Data r;
        r.Set(address, 5, MEM_WRITE_16);
        r.data16 = value;
        tpu.GetMemMap().vmm_MemAccess(r);
    };
    int32_t stop = 0;
    Top_Sim_Intr& list = cpu.GetIntrList();
    // Level 5 with TICR's reserved bit 11 set: the level is bits 10 to 8.
    write(0x08, 0x0D60);
    write(0x00, static_cast<uint16_t>(0x0100 | 0x3));
    // Raises the flag of channel 2, while its enable bit at 0x0A is still clear: a request needs
    // both bits.
    write(0x20, 0x0004);
    tpu.Step(stop);
    EXPECT_EQ(list.GetHead(), nullptr) << "not enabled";
    write(0x0A, 0x0004);
    tpu.Step(stop);
    ASSERT_NE(list.GetHead(), nullptr);
    // Posted at the TPU's time after the step that posts it: two steps of two clocks each.
    const Time96 first = list.GetHead()->time;
    Time96 twoSteps{0, 0, tpu.GetClockPeriod(), 0};
    Time96::MulU32(twoSteps, 4);
    EXPECT_TRUE(first == tpu.GetTime());
    EXPECT_TRUE(first == twoSteps);
    EXPECT_EQ(list.GetHead()->vector, 0x62);
    EXPECT_EQ(list.GetHead()->level, 5);
    EXPECT_EQ(list.GetHead()->iarb, 3);
    EXPECT_EQ(list.GetHead()->source, 1);
    EXPECT_EQ(list.GetHead()->channel, 2);
    // A new vector base reposts, keeping the first time.
    tpu.Step(stop);
    write(0x08, 0x0570);
    tpu.Step(stop);
    EXPECT_EQ(list.GetHead()->vector, 0x72);
    EXPECT_TRUE(list.GetHead()->time == first);
    EXPECT_FALSE(tpu.GetTime() == first);
    // So does a new arbitration number in TPUMCR.
    write(0x00, static_cast<uint16_t>(0x0100 | 0x5));
    tpu.Step(stop);
    EXPECT_EQ(list.GetHead()->iarb, 5);
    EXPECT_TRUE(list.GetHead()->time == first);
    // Clearing the flag withdraws it; a reset withdraws everything.
    tpu.vtt_ClearInterrupt(2);
    tpu.Step(stop);
    EXPECT_EQ(list.GetHead(), nullptr);
    write(0x20, 0x0004);
    tpu.Step(stop);
    ASSERT_NE(list.GetHead(), nullptr);
    // While nothing changes nothing is posted again, even once the list has let the request go.
    list.RemoveIntr(1, 2);
    tpu.Step(stop);
    tpu.Step(stop);
    EXPECT_EQ(list.GetHead(), nullptr) << "no repost while nothing changes";
    // The step between the two writes is needed for the TPU to see the flag low; without it, the
    // second write would not be a change.
    write(0x20, 0x0000);
    tpu.Step(stop);
    write(0x20, 0x0004);
    tpu.Step(stop);
    ASSERT_NE(list.GetHead(), nullptr) << "a new flag posts";
    EXPECT_TRUE(list.GetHead()->time == tpu.GetTime()) << "at its own time";
    // No step follows this reset, so the reset itself must withdraw the request.
    tpu.vtt_Reset();
    EXPECT_EQ(list.GetHead(), nullptr);
    // Both start true, so that false must have been written by the call. Channel 16 is one past
    // the last and returns 1.
    bool pending = true;
    bool enabled = true;
    EXPECT_EQ(tpu.vtt_GetInterruptFlags(2, pending, enabled), 0);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(tpu.vtt_GetInterruptFlags(16, pending, enabled), 1);
}

TEST_F(TpuSim, TheParameterRamViewWrapsAtBothEnds) {
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t flags = -1;
    ASSERT_EQ(tpu().GetRamView().vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
    ASSERT_EQ(count, 128);
    EXPECT_EQ(flags, 0);
    for (int32_t n = 0; n < 128; ++n) {
        EXPECT_EQ(fields[n]->settingId, 585);
        EXPECT_EQ(fields[n]->index, static_cast<uint32_t>(n));
        // A back step is subtracted and a forward step is added, so -127 takes field 0 to 127 and
        // field 127 to 0.
        EXPECT_EQ(fields[n]->backStep, n == 0 ? -127 : 1);
        EXPECT_EQ(fields[n]->forwardStep, n == 127 ? -127 : 1);
    }
    EXPECT_EQ(std::string(text).substr(0, 3), "0  ");
    EXPECT_TRUE(std::string(text).ends_with("F  %00% %00%  %00% %00%   %00% %00%  %00% %00%"));

    // As the window renders it: channel n's parameter p is 0xA000 + 0x100 n + 0x11 p; a TPU1 lacks
    // parameters 6 and 7 below channel 14, shown blank.
    for (uint32_t n = 0; n < 16; ++n) {
        for (uint32_t p = 0; p < 8; ++p) {
            // Fills all 128 cells before the loop over types, including those a TPU1 lacks. The
            // type 2 lines then find A066 and A077 in cells that the type 1 lines showed as blank.
            Write16(Tpu_Sim_Target::ParameterAddress(static_cast<int32_t>(n), static_cast<int32_t>(p)),
                    static_cast<uint16_t>(0xA000 + 0x100 * n + 0x11 * p));
        }
    }
    struct Line {
        int32_t type;
        const char* text;
    };
    // The line breaks in the expected text tie each row to its place: a leading one marks the
    // start of a row, which row 0 cannot have, and row F has none after it because it ends the
    // text.
    const Line lines[] = {
        {1, "0  A000 A011  A022 A033   A044 A055   -    -  \r\n"},
        {1, "\nD  AD00 AD11  AD22 AD33   AD44 AD55   -    -  \r\n"},
        {1, "\nE  AE00 AE11  AE22 AE33   AE44 AE55  AE66 AE77\r\n"},
        {2, "0  A000 A011  A022 A033   A044 A055  A066 A077\r\n"},
        {2, "\nF  AF00 AF11  AF22 AF33   AF44 AF55  AF66 AF77"},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(line.type, 2048), 0);
        // The format is fetched again after each change of type, and a new window is built from
        // it, so the rendering follows the type in force.
        ASSERT_EQ(tpu().GetRamView().vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
        Reg_Win_Data window(manager, 0, fields, count, text, 0);
        const std::string shown = window.vrwd_Render();
        EXPECT_TRUE(Has(shown, line.text)) << shown;
        EXPECT_TRUE(shown.ends_with("F  AF00 AF11  AF22 AF33   AF44 AF55  AF66 AF77")) << shown;
    }

    // Stepping past either end comes round to the other; an edit of the last field writes channel 15's
    // parameter 7 and moves on to the first.
    ASSERT_EQ(tpu().GetRamView().vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
    Reg_Win_Data window(manager, 0, fields, count, text, 0);
    window.vrwd_Render();
    window.SetSelection(0, 0);
    EXPECT_EQ(window.vrwd_DoCommand(reg_win_command::CARET_LEFT), 0);
    EXPECT_EQ(window.GetSelectedIndex(), 127);
    // Going left from the first digit of the first field lands on the last of four digits, so the
    // offset is 3; one step right from there passes the end and returns to field 0.
    EXPECT_EQ(window.GetCaretOffset(), 3);
    EXPECT_EQ(window.vrwd_DoCommand(reg_win_command::CARET_RIGHT), 0);
    EXPECT_EQ(window.GetSelectedIndex(), 0);
    window.SetSelection(127, 0);
    // The fourth digit completes the field: the value is in the RAM at 0x1FE, which is 0x100 + 16
    // * 15 + 2 * 7, and the selection wraps to field 0 with the caret on its first digit.
    for (const char digit : {'1', '2', '3', '4'}) {
        window.vrwd_DoCommand(digit);
    }
    EXPECT_EQ(Read16(Tpu_Sim_Target::ParameterAddress(15, 7)), 0x1234u);
    EXPECT_EQ(window.GetSelectedIndex(), 0);
    EXPECT_EQ(window.GetCaretOffset(), 0);
    EXPECT_TRUE(std::string(window.vrwd_Render()).ends_with("AF66 1234"));
}

} // namespace
