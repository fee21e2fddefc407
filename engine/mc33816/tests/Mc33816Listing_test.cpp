// The injector example's channel 1 code as the chip's text format with its listing, loaded through the
// real readers: the labels and states of the listing reach the label settings, the wait-table rows and
// the channel text.

#include "engine/debuginfo/SymbolTable.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <filesystem>

namespace mc33816_test {
namespace {

namespace fs = std::filesystem;

class Listing : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        c1 = &Core("C1");
        for (const char* channel : {"mc33816_ch1", "mc33816_ch2"}) {
            for (const char* suffix : {".dfi", ".asm", ".psc", ".SmDebug"}) {
                const std::string file = std::string(channel) + suffix;
                fs::copy_file(fs::path(VREX_MC33816_EXAMPLE_IMAGES) / file, folder.File(file.c_str()));
            }
        }
        // The listing names its source relative to where the program runs: the project's folder.
        saved = fs::current_path();
        fs::current_path(folder.File(""));
    }
    void TearDown() override {
        fs::current_path(saved);
        Mc33816Chip::TearDown();
    }
    // Loads a channel's code into its core 0, which holds the channel's code and symbols, and lets that
    // core run from the entry word.
    void LoadAndEnable(uint16_t entry, Mc33816SimTarget* core = nullptr,
                       const char* code = "mc33816_ch1.dfi") {
        core = core ? core : c1;
        int32_t result = -1;
        screen = CaptureScreen([&] { result = core->vtt_LoadCode(folder.File(code).c_str()); });
        ASSERT_EQ(result, 0) << screen;
        Mc33816RegisterFile& regs = core->Regs();
        regs.Shared(0x1C0) = 1;
        ChanRegs& chan = core->Chan();
        chan.signaturePending = 0;
        chan.preFlashEnable = 1;
        chan.core[0].entryPoint = entry;
        for (const char* name : {"C1", "C2", "C3", "C4"}) {
            Core(name).vtt_SetClockPeriod(10000);
        }
    }
    void Steps(Mc33816SimTarget& core, int32_t count) {
        for (int32_t n = 0; n < count; ++n) {
            int32_t reason = 0;
            screen += CaptureScreen([&] { core.Step(reason); });
        }
    }
    std::string Channel(Mc33816SimTarget& core) {
        char text[64] = "unchanged";
        core.vtt_GetCurrentChannelText(text, sizeof text);
        return text;
    }

    Mc33816SimTarget* c1 = nullptr;
    fs::path saved;
};

TEST_F(Listing, TheLabelsOfTheListingNameTheCodeAddressRegisters) {
    // The code of core 1, from word 0x20: the start step, ldjr1 to word 0x22, ldjr2 to word 0x2B, two
    // loads, then the call from word 0x24, whose return address is the call's own word.
    LoadAndEnable(0x20);
    Steps(*c1, 1 + 2 + 2 + 1);
    EXPECT_EQ(c1->R().jr1, 0x22);
    EXPECT_EQ(c1->R().jr2, 0x2B);
    EXPECT_EQ(c1->R().aux, 0x24);
    EXPECT_STREQ(Read(*c1, 63).text, "c2_loop");
    EXPECT_STREQ(Read(*c1, 64).text, "c2_count");
    EXPECT_STREQ(Read(*c1, 61).text, "c2_again");
    EXPECT_EQ(Channel(*c1), "c2_count");
    // The interrupt return address, whatever interrupt is active: word 5 is the label boost.
    Setting_Access_Data status(56, 1);
    status.value16 = 0x0005;
    c1->vtt_SettingxAccess(status);
    EXPECT_STREQ(Read(*c1, 62).text, "boost");
    // A word in the middle of a state names no label.
    status.value16 = 0x0006;
    c1->vtt_SettingxAccess(status);
    EXPECT_STREQ(Read(*c1, 62).text, "");
    // After the subroutine (addi, store, rfs) and the four words after the call the core waits at word
    // 0x28 on counter 2, row 1 going back to the call.
    Steps(*c1, 3 + 4);
    ASSERT_EQ(c1->GetPinState(19), 1);
    EXPECT_EQ(c1->vtt_GetPC(), 0x50);
    EXPECT_EQ(Channel(*c1), "c2_again");
    EXPECT_STREQ(Read(*c1, 160).text, "ON    c2_again        Terminal Count 2");
    EXPECT_TRUE(screen.empty()) << screen;
}

TEST_F(Listing, TheStatesAndTheWaitTableRowsComeFromTheListing) {
    LoadAndEnable(0);
    EXPECT_EQ(Channel(*c1), "") << "before the core started";
    // Core 0: the start step, dfsct, ldirl and cp of init; then the cwer at word 3, which makes row 1
    // jump to boost on start, and the wait at word 4.
    Steps(*c1, 1 + 3);
    EXPECT_EQ(c1->vtt_GetPC(), 6);
    EXPECT_EQ(Channel(*c1), "arm");
    EXPECT_STREQ(Read(*c1, 160).text, " *       *            (not initialized)");
    Steps(*c1, 1);
    EXPECT_STREQ(Read(*c1, 160).text, " -    boost           start") << "not waiting yet";
    EXPECT_STREQ(Read(*c1, 161).text, " *       *            (not initialized)");
    Steps(*c1, 1);
    ASSERT_EQ(c1->GetPinState(19), 1);
    EXPECT_EQ(c1->vtt_GetPC(), 8);
    EXPECT_EQ(Channel(*c1), "arm") << "the wait is the state's last word";
    EXPECT_STREQ(Read(*c1, 160).text, "ON    boost           start");
    EXPECT_TRUE(screen.empty()) << screen;
}

TEST_F(Listing, TheBoostConditionsNameTheRowsOfChannel2) {
    Mc33816SimTarget& c3 = Core("C3");
    LoadAndEnable(0, &c3, "mc33816_ch2.dfi");
    // VBOOST above the band's threshold: the start step, the DAC load and the two rows, then the wait on
    // row 1, which does not fire.
    c3.SetPin(25);
    Steps(c3, 1 + 2 + 2 + 1);
    ASSERT_EQ(c3.GetPinState(19), 1);
    EXPECT_EQ(c3.vtt_GetPC(), 8);
    EXPECT_EQ(Channel(c3), "c3_low");
    EXPECT_STREQ(Read(c3, 160).text, "ON    c3_pump         Boost Voltage Low");
    EXPECT_STREQ(Read(c3, 161).text, "off   c3_rest         Boost Voltage High");
    // Below it: row 1 jumps to c3_pump, and after the idle clock the converter runs on its own.
    c3.ClearPin(25);
    Steps(c3, 1);
    EXPECT_EQ(c3.vtt_GetPC(), 0x0A);
    EXPECT_EQ(Channel(c3), "c3_pump");
    Steps(c3, 2);
    EXPECT_EQ(c3.GetPinState(24), 1);
    // Channel 2's labels are not channel 1's.
    EXPECT_STREQ(Read(*c1, 160).text, " *       *            (not initialized)");
    EXPECT_TRUE(screen.empty()) << screen;
}

} // namespace
} // namespace mc33816_test
