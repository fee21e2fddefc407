// What windows and scripts reach of the TPU simulator: its settings by type, its script commands, its
// views as the register window renders them, the pin names and titles, the interrupt-service scripts it
// starts, the time bases' reset options and the parameter-RAM trace records.

#include "common/File_Name.h"
#include "common/MersenneTwister.h"
#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Views.h"
#include "engine/cpu32_tpu/tests/Tpu_Test_Fixture.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tpu_code;

// Joins the test framework's fixture to Tpu_Fixture, which supplies the simulator and helpers such
// as Setting, Steps and Rendered. What is added here runs script commands, loads vector files and
// reads single pins.
class TpuSettings : public testing::Test, public Tpu_Fixture {
public:
    // One command as the script reader makes it; what the screen showed.
    std::string Command(int32_t id, std::vector<uint32_t> args, const char* text = nullptr) {
        // The parser is filled by hand in the order a script line would give: open, the string
        // argument if there is one, the numeric arguments, end. It is rewound so that execution
        // starts from the command just built. Each build step must return 0, so a malformed call
        // shows up here and not as an odd effect in the simulator.
        ScriptHelperParser parser(4, 0, "tpu.vrexs", 1, 0);
        EXPECT_EQ(parser.OpenFunction(id, 0), 0);
        if (text) {
            EXPECT_EQ(parser.AddStringArg(text), 0);
        }
        for (uint32_t arg : args) {
            EXPECT_EQ(parser.AddEnumArg(arg), 0);
        }
        EXPECT_EQ(parser.EndFunction(), 0);
        parser.Rewind();
        return Shown([&] { tpu().DoScriptCommand(parser, parser.GetCommandId()); });
    }
    // This counter belongs to the shared screen object and keeps growing, so callers compare it
    // with a value taken beforehand and not with a fixed number.
    int32_t Failures() const { return TheScreen().m_scriptFailures; }
    // A vector file of the text loaded into the TPU; it goes through the preprocessor beside the programs.
    int32_t LoadVectors(const std::string& text) { return LoadVectorsInto(tpu(), text); }
    // Static, with the target passed in, so that a test running two simulators can load the same
    // vectors into each. Returns the loader's own result, 0 for success.
    static int32_t LoadVectorsInto(Tpu_Sim_Target& target, const std::string& text) {
        // The process id in the folder name keeps test processes that run at the same time from
        // overwriting or deleting each other's file.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vrex_tpu_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "pins.vec").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(file) << text;
        File_Name program;
        TheSettings().GetProgramPath(program);
        // The program path is a setting shared by the whole process. It points to the built
        // programs only for the load and is put back afterwards, so later tests see the path they
        // started with.
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
        const int32_t loaded = target.vtt_LoadVectorFile(file.c_str());
        TheSettings().SetProgramPath(program.path());
        std::filesystem::remove_all(folder);
        return loaded;
    }
    // Reads one bit of the 128-bit pin state, whose words are stored highest first. Node 117 gives
    // word 3 - 117 / 32 = 0 and bit 117 % 32 = 21, which is channel 5, since channel n sits at
    // node 112 + n. The node must lie in 0 to 127.
    bool Pin(int32_t node) {
        uint32_t pins[4] = {};
        tpu().vtt_ReadPinStates(pins);
        return ((pins[3 - node / 32] >> (node % 32)) & 1u) != 0;
    }
};

// ---- Settings ---------------------------------------------------------------------------------------

TEST_F(TpuSettings, ReadsAndWritesWithTheNotValidCasesByType) {
    // One setting and how to check it. The state function looks into the simulator directly, so a
    // write is judged by what it changed and not by reading back through the same setting.
    struct Case {
        int32_t id;
        uint32_t channel;
        int32_t index;
        uint32_t written;
        std::function<uint32_t()> state;
        // Types (bit 1, 2, 3) on which the setting is valid.
        uint32_t types;
        // A setting that ignores writes: the value is put in place by this, and the write is of another.
        std::function<void(uint32_t)> preset = nullptr;
    };
    Tpu_Engine& e = tpu().Engine();
    Tpu_Channels& ch = tpu().Channels();
    // The functions capture references and read only when called, so one table serves every type
    // and every reset. In the last mask column 0xE means types 1 to 3, 0xC types 2 and 3, and 0x8
    // type 3 alone. Index 8 * 13 + 6 is parameter 6 of channel 13, valid only from type 2 on,
    // while the same parameter of channel 14 exists on all three.
    const Case cases[] = {
        {413, 0, 0, 0x0A0A, [&] { return ch.lsl; }, 0xE},
        {416, 0, 0, 0x1234, [&] { return tpu().TimeBases().tcr1; }, 0xE},
        {417, 0, 0, 0x4321, [&] { return tpu().TimeBases().tcr2; }, 0xE},
        {418, 0, 0, 0, [&] { return Pin(111) ? 1u : 0u; }, 0xE},
        {425, 0, 0, 2, [&] { return static_cast<uint32_t>(tpu().GetTpuMem().GetCodeBank()); }, 0xC},
        {426, 0, 0, 3, [&] { return static_cast<uint32_t>(tpu().ReadEntryBank()); }, 0xC},
        {427, 0, 0, 0x1111, [&] { return e.a; }, 0xE},
        {428, 0, 0, 0x2222, [&] { return e.diob; }, 0xE},
        {429, 0, 0, 0x3333, [&] { return e.sr; }, 0xE},
        {430, 0, 0, 0x4444, [&] { return e.ert; }, 0xE},
        {431, 0, 0, 0x5566, [&] { return e.p; }, 0xE},
        {432, 0, 0, 0x77, [&] { return e.p >> 8u; }, 0xE},
        {433, 0, 0, 0x88, [&] { return e.p & 0xFFu; }, 0xE},
        {434, 0, 0, 9, [&] { return e.dec; }, 0xE},
        {435, 0, 0, 10, [&] { return e.link; }, 0xE},
        {436, 0, 0, 11, [&] { return e.chan; }, 0xE},
        {440, 0, 0, 1, [&] { return e.z; }, 0xE},
        {443, 0, 0, 1, [&] { return e.v; }, 0xE},
        {441, 0, 0, 1, [&] { return e.c; }, 0xE},
        {442, 0, 0, 1, [&] { return e.n; }, 0xE},
        // The branch flags latched at the thread start: MRL, TDL, LSL, HSQ1, HSQ0 from bit 0 up.
        {444, 0, 0, 1, [&] { return e.branchPla & 1u; }, 0xE},
        {445, 0, 0, 1, [&] { return (e.branchPla >> 1) & 1u; }, 0xE},
        {446, 0, 0, 1, [&] { return (e.branchPla >> 2) & 1u; }, 0xE},
        {450, 0, 0, 1, [&] { return (e.branchPla >> 3) & 1u; }, 0xE},
        {451, 0, 0, 1, [&] { return (e.branchPla >> 4) & 1u; }, 0xE},
        // The flag and pin entries of the arithmetic unit are those of H2 (3 here).
        {447, 0, 0, 1, [&] { return (ch.flag2 >> 3) & 1u; }, 0xC},
        {448, 0, 0, 1, [&] { return (ch.flag1 >> 3) & 1u; }, 0xE},
        {449, 0, 0, 1, [&] { return (ch.flag0 >> 3) & 1u; }, 0xE},
        // The oldest stage of the pin state latch, the one branch condition 13 tests.
        {452, 0, 0, 1, [&] { return (ch.pinStateLatch[0] >> 3) & 1u; }, 0xE},
        {453, 0, 0, 1, [&] { return Pin(115) ? 1u : 0u; }, 0xC},
        {585, 0, 8 * 13 + 6, 0xBEEF, [&] { return Read16(Tpu_Sim_Target::ParameterAddress(13, 6)); }, 0xC},
        {585, 0, 8 * 14 + 6, 0xBEEF, [&] { return Read16(Tpu_Sim_Target::ParameterAddress(14, 6)); }, 0xE},
        {586, 4, 0, 0x0F0F, [&] { return ch.match[4]; }, 0xE},
        {587, 4, 0, 0x0E0E, [&] { return ch.capture[4]; }, 0xE},
        {588, 4, 0, 1, [&] { return tpu().HsqrPort().ReadPair(4) & 1u; }, 0xE},
        {589, 4, 0, 1, [&] { return tpu().HsqrPort().ReadPair(4) >> 1; }, 0xE},
        {590, 4, 0, 1, [&] { return (ch.flag0 >> 4) & 1u; }, 0xE},
        {591, 4, 0, 1, [&] { return (ch.flag1 >> 4) & 1u; }, 0xE},
        {592, 4, 0, 1, [&] { return (ch.flag2 >> 4) & 1u; }, 0xC},
        {593, 4, 0, 1, [&] { return (ch.mrle >> 4) & 1u; }, 0xE},
        {594, 4, 0, 1, [&] { return (ch.mrl >> 4) & 1u; }, 0xE},
        {595, 4, 0, 1, [&] { return (ch.tdl >> 4) & 1u; }, 0xE},
        {596, 4, 0, 0, [&] { return (ch.sri >> 4) & 1u; }, 0xE},
        {598, 4, 0, 1, [&] { return (ch.lsl >> 4) & 1u; }, 0xE},
        // Matches are enabled after a reset: the write clears the bit.
        {599, 4, 0, 0, [&] { return (ch.me >> 4) & 1u; }, 0xE},
        {600, 4, 0, 1, [&] { return (ch.captureTcr2 >> 4) & 1u; }, 0xE},
        {601, 4, 0, 1, [&] { return (ch.matchTcr2 >> 4) & 1u; }, 0xE},
        {602, 4, 0, 1, [&] { return (ch.direction >> 4) & 1u; }, 0xE},
        {603, 5, 0, 1, [&] { return Pin(117) ? 1u : 0u; }, 0xE},
        {605, 4, 0, 1, [&] { return (ch.matchOnEqual >> 4) & 1u; }, 0xC},
        // CHAN (11 here) for index 16, and the serviced channel H4 (6 here) for the HSQR bits.
        {586, 16, 0, 0x0C0C, [&] { return ch.match[11]; }, 0xE},
        {590, 16, 0, 1, [&] { return (ch.flag0 >> 11) & 1u; }, 0xE},
        {588, 16, 0, 1, [&] { return tpu().HsqrPort().ReadPair(6) & 1u; }, 0xE},
        {589, 16, 0, 1, [&] { return tpu().HsqrPort().ReadPair(6) >> 1; }, 0xE},
        {607, 0, 0, 1, [&] { return (Read16(0) >> 6) & 1u; }, 0xE},
        {608, 0, 0, 1, [&] { return (Read16(0x28) >> 8) & 1u; }, 0xC},
        {609, 0, 0, 1, [&] { return Read16(0x2A) & 1u; }, 0x8},
        {610, 0, 0, 0x13, [&] { return (Read16(0x2A) >> 1) & 0x1Fu; }, 0x8},
        {611, 0, 0, 1, [&] { return (Read16(0) >> 9) & 1u; }, 0xE},
        {612, 0, 0, 1, [&] { return (Read16(0) >> 4) & 1u; }, 0xC},
        {613, 0, 0, 1, [&] { return (Read16(0x2A) >> 7) & 1u; }, 0x8},
        // Read only: the scheduler's latches, the return address and the buses of the execution unit.
        {411, 0, 0, 0x8421, [&] { return tpu().Scheduler().srl; }, 0xE,
         [&](uint32_t v) { tpu().Scheduler().srl = static_cast<uint16_t>(v); }},
        {412, 0, 0, 0x1248, [&] { return tpu().Scheduler().sgl; }, 0xE,
         [&](uint32_t v) { tpu().Scheduler().sgl = static_cast<uint16_t>(v); }},
        {421, 0, 0, 0x07FC, [&] { return static_cast<uint32_t>(e.ret); }, 0xE,
         [&](uint32_t v) { e.ret = static_cast<int32_t>(v); }},
        {437, 0, 0, 0x9AB0, [&] { return e.aBus; }, 0xE,
         [&](uint32_t v) { e.aBus = static_cast<uint16_t>(v); }},
        {438, 0, 0, 0x0CDE, [&] { return e.bBus; }, 0xE,
         [&](uint32_t v) { e.bBus = static_cast<uint16_t>(v); }},
        {439, 0, 0, 0xF00D, [&] { return e.result; }, 0xE,
         [&](uint32_t v) { e.result = static_cast<uint16_t>(v); }},
    };
    // Every case is run on every type after a fresh configuration and reset, so no case depends on
    // what an earlier one wrote.
    for (int32_t type = 1; type <= 3; ++type) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " channel " + std::to_string(c.channel) + " type " +
                         std::to_string(type));
            // The size is in bytes: 2048 for type 1 and 4096 for the others.
            ASSERT_EQ(tpu().vtt_SetMemoryConfig(type, 4096 / (type == 1 ? 2 : 1)), 0);
            tpu().vtt_Reset();
            // Set after the reset, which could otherwise change them. CHAN, H2 and H4 hold
            // different numbers, so a setting that goes through the wrong one touches another
            // channel's bit and fails its check.
            e.h1 = 3;
            e.h2 = 3;
            e.h4 = 6;
            e.chan = 11;
            // Picks the type's bit out of the mask. For 0xC, type 1 gives (0xC >> 1) & 1 = 0, not
            // valid, and type 2 gives (0xC >> 2) & 1 = 1, valid.
            const bool valid = ((c.types >> type) & 1u) != 0;
            if (c.preset) {
                c.preset(c.written);
                // The complement differs from the preset value in all sixteen bits, for example
                // 0x7BDE against 0x8421, so even a partly accepted write would show.
                Setting(c.id, 1, ~c.written & 0xFFFFu, c.channel, c.index);
                EXPECT_EQ(c.state(), c.written) << "the write is ignored";
            } else {
                // Taken after the reset and before the write: on a type without the setting the
                // write must leave exactly this value.
                const uint32_t before = c.state();
                Setting(c.id, 1, c.written, c.channel, c.index);
                EXPECT_EQ(c.state(), valid ? c.written : before);
            }
            // The same call with a write flag of 0 reads the setting. Validity is reported on
            // every type, but the value is compared only where the setting exists.
            Setting_Access_Data r = Setting(c.id, 0, 0, c.channel, c.index);
            EXPECT_EQ(r.valid, valid ? 1u : 0u);
            if (valid) {
                EXPECT_EQ(r.value32, c.written);
            }
        }
        // The interrupt scripts' file names read as empty names on every type.
        Setting_Access_Data isr(619, 0);
        // The path starts with a name in it, so the empty result proves that the access replaced
        // it and did not just leave the structure alone.
        isr.index = 3;
        isr.path.set("isr3.vrexs");
        tpu().vtt_SettingxAccess(isr);
        EXPECT_EQ(isr.valid, 1u);
        EXPECT_STREQ(isr.path.path(), "");
    }
}

TEST_F(TpuSettings, TheSchedulerSequencerAndThreadSettings) {
    Tpu_Engine& e = tpu().Engine();
    // TDL requests come from channels 0 and 4 and an MRL request from channel 8. SRI 0xFFEE has
    // only bits 0 and 4 clear, so channel 8 is masked out and setting 414 reads 0x0011.
    tpu().SetTdl(0x0011);
    tpu().SetMrl(0x0100);
    tpu().Channels().sri = 0xFFEE;
    EXPECT_EQ(Setting(414).value32, 0x0011u) << "MRL 8 is inhibited";
    EXPECT_STREQ(Setting(415).text, " Hi Med  Hi  Lo  Hi Med  Hi ");
    // The text starts from the current slot. The seven-slot cycle Hi Med Hi Lo Hi Med Hi, begun at
    // its fourth entry, reads Lo Hi Med Hi and then wraps to Hi Med Hi.
    tpu().Scheduler().slot = 3;
    EXPECT_STREQ(Setting(415).text, " Lo  Hi Med  Hi  Hi Med  Hi ");
    e.chan = 1;
    e.h1 = 2;
    e.h2 = 3;
    e.h3 = 4;
    // The sub-index selects CHAN, H1, H2 and H3 in that order; they were given 1 to 4 so that a
    // swapped pair would be noticed.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Setting(419, 0, 0, 0, i).value32, static_cast<uint32_t>(i + 1));
    }
    // An instruction takes four bytes, so with the sequencer at 0x40 the prefetched one is at
    // 0x44. Settings 420, 422 and 423 read the current address, the prefetch address and the word
    // stored there.
    tpu().SetSequencer(0x40);
    PutCode(0x44, 0x12345678);
    EXPECT_EQ(Setting(420).value32, 0x40u);
    EXPECT_EQ(Setting(422).value32, 0x44u);
    EXPECT_EQ(Setting(423).value32, 0x12345678u);
    // While the flush flag is set, 423 shows all ones in place of the word in code memory.
    e.flush = 1;
    EXPECT_EQ(Setting(423).value32, 0xFFFFFFFFu);
    e.flush = 0;
    PutCode(0x44, Tpu_Sim_Target::BREAKPOINT_MARKER);
    EXPECT_EQ(Setting(423).valid, 0u);
    // A prefetch address of -1 stands for no prefetch, so there is no word to report and the
    // setting is not valid.
    e.prefetch = -1;
    EXPECT_EQ(Setting(423).valid, 0u);
    // Modes 0 and 4 share one text, and so do 2 and 3. The texts are padded to eleven characters,
    // and the comparison includes the trailing spaces.
    for (const auto& [mode, text] : std::vector<std::pair<int32_t, const char*>>{{0, "WITH Suben "},
                                                                                 {4, "WITH Suben "},
                                                                                 {1, "WITH Repeat"},
                                                                                 {2, "Inactive   "},
                                                                                 {3, "Inactive   "}}) {
        e.mode = mode;
        EXPECT_STREQ(Setting(424).text, text);
    }
    EXPECT_EQ(Setting(615).value32, 2048u) << "the words of the initial code size";
    // The configuration is given in bytes and the setting answers in words: 1024 / 4 = 256.
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(1, 1024), 0);
    EXPECT_EQ(Setting(615).value32, 256u);
    // The worst-case thread of a channel: its steps, its start and its length in time.
    EXPECT_EQ(static_cast<int32_t>(Setting(571, 0, 0, 3).value32), Tpu_Thread_Stats::NONE);
    // Until a worst thread has been recorded for the channel there is no start address, so 573 is
    // not valid, whereas 571 still answers with the NONE marker.
    EXPECT_EQ(Setting(573, 0, 0, 3).valid, 0u);
    // The statistics hold sixteen entries for each channel, so entry 5 of channel 3 is at 3 * 16 +
    // 5 = 53. The settings pick the worst of the channel's sixteen.
    tpu().Stats().worst[3 * 16 + 5] = 7;
    tpu().Stats().worstAddress[3 * 16 + 5] = 0x120;
    EXPECT_EQ(Setting(571, 0, 0, 3).value32, 7u);
    EXPECT_EQ(Setting(573, 0, 0, 3).address, 0x120u);
    // The expected length is built from one clock period. A step takes two clocks, so seven steps
    // last 14 periods.
    Time96 length{0, 0, tpu().GetClockPeriod(), 0};
    Time96::MulU32(length, 14);
    EXPECT_EQ(Setting(574, 0, 0, 3).time, length);
    uint32_t address = 0;
    Time96 time;
    uint8_t found = 0;
    // Returns 0 only where the setting gives an address to go to. Channel 3 has a recorded start;
    // channel 4 has none, and 571 is a step count and not an address, so both of those return 1.
    EXPECT_EQ(tpu().vtt_GetContextAddress(573, 3, address, time, found), 0);
    EXPECT_EQ(address, 0x120u);
    EXPECT_EQ(tpu().vtt_GetContextAddress(573, 4, address, time, found), 1);
    EXPECT_EQ(tpu().vtt_GetContextAddress(571, 3, address, time, found), 1);
    // 566 and 567: the steps of the last thread when none runs, in clocks twice that.
    tpu().Scheduler().lastThreadSteps = 5;
    EXPECT_EQ(Setting(566).value32, 5u);
    EXPECT_EQ(Setting(567).value32, 10u);
    // 569 by the sub-index, 570 joined.
    EXPECT_STREQ(Setting(569, 0, 0, 2, 1).text, "Threads=0");
    EXPECT_STREQ(Setting(570, 0, 0, 0, -1).text, "Active=00.000%, Threads=0, Steps=0");
}

TEST_F(TpuSettings, PinNamesAndTheCurrentChannel) {
    // The vector file's node line binds the name to channel 5; the lookups and titles below depend
    // on it.
    const int32_t loaded = LoadVectors("node Pwm ch5\n");
    ASSERT_EQ(loaded, 0);
    char name[32] = {};
    EXPECT_EQ(tpu().vtt_GetPinName(5, name, sizeof name), 0);
    EXPECT_STREQ(name, "Pwm");
    int32_t number = 0;
    // The last argument chooses the numbering: 1 gives the channel, 5, and 0 gives the node in the
    // pin words, 112 + 5 = 117.
    EXPECT_EQ(tpu().vtt_LookupPinName("Pwm", number, 1), 0);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(tpu().vtt_LookupPinName("Pwm", number, 0), 0);
    EXPECT_EQ(number, 117);
    EXPECT_EQ(tpu().vtt_LookupPinName("Nothing", number, 0), 1);
    // The channel view's titles: by pin name, else the number, and the serviced channel's.
    Partner_View view;
    // The view's flags carry the channel number in the low bits; 0x20 asks for whichever channel
    // is being serviced, which the title shows as number 16.
    view.flags = 5;
    EXPECT_STREQ(tpu().GetChanView().vtp_GetTitle(view), "Pwm @ 5");
    view.flags = 0x20;
    EXPECT_STREQ(tpu().GetChanView().vtp_GetTitle(view), "Ch X [Active] @ 16");
    // The text joins the pin name of CHAN with the step count of the last thread, here channel 5
    // and 9 steps. A buffer of size 0 is refused with 1.
    tpu().Engine().chan = 5;
    tpu().Scheduler().lastThreadSteps = 9;
    char text[32] = {};
    EXPECT_EQ(tpu().vtt_GetCurrentChannelText(text, sizeof text), 0);
    EXPECT_STREQ(text, "Pwm.9");
    EXPECT_EQ(tpu().vtt_GetCurrentChannelText(text, 0), 1);
    int32_t channel = -1;
    EXPECT_EQ(tpu().vtt_GetCurrentChannel(channel), 0);
    EXPECT_EQ(channel, 5);
}

// ---- Script commands ----------------------------------------------------------------------------------

// The TCR2 pin driven by a vector waveform: a vector tick of 1 us is 8 microcycles at a 16 MHz clock; the
// pin is high for three ticks, with three rising and three falling edges.
TEST_F(TpuSettings, TheTcr2ClockModesDrivenByAVectorWaveform) {
    // The two clock-select bits and the number of TCR2 counts they must produce over the whole
    // waveform.
    struct Case {
        uint16_t t2csl, t2cg;
        uint32_t counts;
    };
    // Rising edges; gated: once every four microcycles while the pin is high; falling edges; both. The
    // pin's fall from its reset level to the waveform's first low is one falling edge more.
    const Case cases[] = {{0, 0, 3}, {0, 1, 6}, {1, 0, 4}, {1, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t2csl) + std::to_string(c.t2cg));
        // The period is in femtoseconds: 62,500,000 fs is 62.5 ns, one clock at 16 MHz. A
        // microcycle takes two clocks, 125 ns, so eight of them fill a 1 us vector tick.
        ASSERT_EQ(tpu().vtt_SetClockPeriod(62500000.0), 0);
        tpu().vtt_Reset();
        // T2CG is bit 9 and T2CSL bit 4 of the register at offset 0, so the case with both set
        // writes 0x0210. It is written after the reset, which would otherwise undo it.
        Write16(0x00, static_cast<uint16_t>((c.t2cg << 9) | (c.t2csl << 4)));
        // Frequency 1 makes a tick 1 us. The wave lasts eight ticks: three low and high pairs,
        // then two low ticks.
        ASSERT_EQ(LoadVectors("node T2 tcr2\ngroup Clock T2\nstate lo 0\nstate hi 1\nfrequency 1\n"
                              "wave Clock lo 1 hi 1 lo 1 hi 1 lo 1 hi 1 lo 2 end\n"),
                  0);
        // Cleared after the load and before the first step, so the count covers just the waveform,
        // including the pin's first fall from its reset level.
        tpu().TimeBases().tcr2 = 0;
        // Eight ticks of eight microcycles, 64 steps in all. In the gated mode the pin is high for
        // 3 * 8 = 24 of them, and one count in four gives the expected 6.
        Steps(8 * 8);
        // The pin has returned to low, which shows that the run reached the waveform's final
        // stretch.
        EXPECT_FALSE(Pin(Tpu_Sim_Target::TCR2_PIN));
        EXPECT_EQ(tpu().TimeBases().tcr2, c.counts);
    }
}

// What a run leaves after each step, as far as a user can see it.
struct Tpu_Observed {
    Time96 time;
    uint16_t tcr1 = 0, tcr2 = 0;
    uint32_t pins[4] = {};
    // The last state in the scope log is compared as well as the live pins, so a path that moves a
    // pin without logging it is told apart.
    uint32_t logged[4] = {};
    uint16_t mrl = 0, tdl = 0, lsl = 0, mrle = 0, me = 0;
    uint16_t capture[16] = {}, match[16] = {};
    int32_t state = 0, countDown = 0;
    uint16_t srl = 0, sgl = 0, hsrr = 0;
    double threads = 0;

    explicit Tpu_Observed(Tpu_Sim_Target& t) {
        time = t.GetTime();
        tcr1 = t.TimeBases().tcr1;
        tcr2 = t.TimeBases().tcr2;
        t.vtt_ReadPinStates(pins);
        std::memcpy(logged, t.vtt_GetScopeData()->GetLastState(), sizeof logged);
        const Tpu_Channels& c = t.Channels();
        mrl = c.mrl, tdl = c.tdl, lsl = c.lsl, mrle = c.mrle, me = c.me;
        std::memcpy(capture, c.capture, sizeof capture);
        std::memcpy(match, c.match, sizeof match);
        state = t.Scheduler().state, countDown = t.Scheduler().countDown;
        srl = t.Scheduler().srl, sgl = t.Scheduler().sgl;
        hsrr = t.HsrrPort().Read16();
        // The thread counts of all entries are added into one number. Both simulators add the same
        // terms in the same order, so equal counts give exactly equal doubles and the comparison
        // needs no tolerance.
        for (const Time96& count : t.Stats().count) {
            threads += static_cast<double>(Time96::ToReal(count));
        }
    }
    // Compares every recorded member. A new member must be added here as well as in the
    // constructor, or a difference in it goes unnoticed.
    bool operator==(const Tpu_Observed& o) const {
        return time == o.time && tcr1 == o.tcr1 && tcr2 == o.tcr2 &&
               !std::memcmp(pins, o.pins, sizeof pins) && !std::memcmp(logged, o.logged, sizeof logged) &&
               mrl == o.mrl && tdl == o.tdl && lsl == o.lsl && mrle == o.mrle && me == o.me &&
               !std::memcmp(capture, o.capture, sizeof capture) &&
               !std::memcmp(match, o.match, sizeof match) && state == o.state && countDown == o.countDown &&
               srl == o.srl && sgl == o.sgl && hsrr == o.hsrr && threads == o.threads;
    }
};

// Idle microcycles are taken by a shorter path wherever nothing but counting can happen; reference
// stepping never takes it. The same run both ways, with everything that ends an idle stretch arriving
// between steps or in one (a match at its exact time, a pin written from outside, a host request, a
// prescaler change, a TCR2 clock on its pin, a vector's change, an interrupt enable), must leave the
// same after every step.
TEST_F(TpuSettings, IdleMicrocyclesLeaveWhatReferenceSteppingLeaves) {
    // A second, independent simulator with its own manager. Reference stepping is switched on
    // before anything runs, so none of its microcycles take the shorter path.
    Tpu_Fixture plain;
    plain.manager.SetReferenceStepping(true);
    Tpu_Fixture* sides[] = {this, &plain};
    // Both sides get exactly the same setup; a statement applied to one only would show up as a
    // difference in the stepping loop.
    for (Tpu_Fixture* f : sides) {
        Tpu_Sim_Target& t = f->tpu();
        ASSERT_EQ(t.vtt_SetClockPeriod(62500000.0), 0);
        ASSERT_EQ(t.vtt_SetMemoryConfig(2, 2048), 0);
        t.vtt_Reset();
        // A thread that negates the serviced channel's TDL and MRL, for every entry of function 0.
        f->PutProgram(0, {F2({}, {.tdlNeg = 0, .mrlNeg = 0}), END});
        // All the channels used here are left on function 0, so one entry serves the match, the
        // transitions and the host requests alike.
        f->PutFunction(0, Entry(0));
        // Each channel has a two-bit priority field at bit 2n, and 3 is the highest priority. If
        // the duplex channel is one of 2 to 5, its field is simply written twice with the same
        // value.
        for (int32_t n : {t.GetDuplexChannel() & 15, 2, 3, 4, 5}) {
            t.CprPort().WriteField2(2 * n, 3);
        }
        // Channel 2 an output toggling on an equal match; 3 and 4 inputs seeing both edges, 4 from a vector.
        Tpu_Channels& c = t.Channels();
        c.direction = 1u << 2;
        c.pinAction[2] = 3;
        c.matchOnEqual = 1u << 2;
        // The match is placed three counts ahead, and the cast lets the sum wrap at 16 bits as the
        // counter does. It is stored before SetMrle arms the channel, so no stale value can match.
        c.match[2] = static_cast<uint16_t>(t.TimeBases().tcr1 + 3);
        t.SetMrle(1u << 2);
        c.pinAction[3] = c.pinAction[4] = 3;
        // The complement of 0x1C is 0xFFE3, which leaves only bits 2, 3 and 4 clear, so those
        // three channels may request service from matches and transitions.
        c.sri = static_cast<uint16_t>(~0x1Cu);
        // The wave lasts 40 + 25 + 60 + 33 = 158 ticks. At eight microcycles a tick that is 1264
        // steps, so it ends within the 1500 that are run.
        ASSERT_EQ(LoadVectorsInto(t, "node In ch4\ngroup G In\nstate lo 0\nstate hi 1\nfrequency 1\n"
                                     "wave G lo 40 hi 25 lo 60 hi 33 end\n"),
                  0);
    }
    // Applies whatever is due at this step to one side. It depends only on the step number and
    // that side's own state, so two sides that agree so far receive the same event.
    const auto event = [](Tpu_Fixture& f, int32_t step) {
        Tpu_Sim_Target& t = f.tpu();
        uint32_t pins[4] = {};
        if (step == 100 || step == 610) {
            t.vtt_ReadPinStates(pins);
            // Bit 19 of the first word is node 96 + 19 = 115, channel 3's pin. Flipping it gives
            // an edge at step 100 and the opposite one at step 610.
            pins[0] ^= 1u << (16 + 3);
            t.vtt_WritePinStates(pins);
        } else if (step == 150) {
            t.HsrrPort().WriteField2(2 * 5, 2);
        } else if (step == 200) {
            // Sets PSCK, bit 6, and keeps the other bits, so the prescaler changes in the middle
            // of the run while TCR1 is counting.
            f.Write16(0x00, static_cast<uint16_t>(f.Read16(0x00) | 0x40));
        } else if (step >= 220 && step < 300 && step % 3 == 0) {
            // Bit 15 of the first word is node 111, the TCR2 pin. It flips at steps 222, 225 and
            // so on to 297, 26 flips or 13 full clock periods.
            t.vtt_ReadPinStates(pins);
            pins[0] ^= 1u << 15;
            t.vtt_WritePinStates(pins);
        } else if (step == 320) {
            t.HsrrPort().WriteField2(2 * (t.GetDuplexChannel() & 15), 3);
        } else if (step == 450 || step == 470) {
            // Channel 3's interrupt is enabled for twenty steps and then disabled again, so both
            // changes fall inside the run.
            t.CierPort().Write16(step == 450 ? 0x0008 : 0);
        } else if (step == 700) {
            // Arms channel 2 again, close to the present count, once its first match is long past.
            t.Channels().match[2] = static_cast<uint16_t>(t.TimeBases().tcr1 + 2);
            t.SetMrle(1u << 2);
        }
    };
    int32_t stop = 0;
    for (int32_t step = 0; step < 1500; ++step) {
        // The event comes before the step on each side, so it takes effect in the same microcycle
        // on both.
        for (Tpu_Fixture* f : sides) {
            event(*f, step);
            f->tpu().Step(stop);
        }
        // Compared after every step and fatal at the first mismatch, so the reported number is the
        // step where the two sides part and not a later consequence.
        ASSERT_TRUE(Tpu_Observed(tpu()) == Tpu_Observed(plain.tpu()))
            << "first difference after step " << step;
    }
    // The run did what it was set up to: the match, the transitions and the host requests ran threads,
    // TCR2 counted the pin's clock.
    const Tpu_Observed end(tpu());

    // Agreement alone would also hold if nothing had happened, so these lines check that threads
    // ran, that TCR2 advanced and that the host requests were all taken.
    EXPECT_GE(end.threads, 5.0);
    EXPECT_GT(end.tcr2, 0u);
    EXPECT_EQ(end.hsrr, 0u);
}

TEST_F(TpuSettings, ScriptCommandsAndTheirMessages) {
    Tpu_Channels& ch = tpu().Channels();
    // A command, its arguments, a check of the state it leaves and a part of the message it must
    // show. A null message means that no error text may appear.
    struct Case {
        int32_t id;
        std::vector<uint32_t> args;
        std::function<bool()> effect;
        const char* message;
    };
    // The baseline for the verification commands; the checks in the table expect it to grow by one
    // for each failed verification, up to four.
    const int32_t failures = Failures();
    // The order of the rows matters, since state carries over from row to row: the type set by one
    // row decides whether later writes are refused. 1000 words are reported as 1000 * 4 = 4000
    // bytes. Of 0x1234, bit 12 is set and bit 15 is clear, so only the second bit check fails. In
    // TPUMCR3, 0x13 gives (0x13 << 1) | 1 = 0x27, 0x0A gives 0x15, and bit 7 then makes it 0x95.
    const Case cases[] = {
        // A TPU1 has neither T2CSL nor DIV2.
        {CMD_SET_TPU_TYPE,
         {1, 256},
         [&] { return tpu().GetTpuType() == 1 && tpu().GetTpuMem().GetCodeSize() == 256; },
         nullptr},
        {CMD_WRITE_T2CSL,
         {1},
         [&] { return Read16(0) == 0x0100; },
         "write to the T2CSL register while simulating TPU1"},
        {CMD_WRITE_DIV2,
         {1},
         [&] { return Read16(0x28) == 0; },
         "write to the DIV2 register while simulating TPU1"},
        {CMD_SET_TPU_TYPE,
         {2, 1024},
         [&] { return tpu().GetTpuType() == 2 && tpu().GetTpuMem().GetCodeSize() == 1024; },
         nullptr},
        {CMD_SET_TPU_TYPE,
         {2, 1000},
         [&] { return tpu().GetTpuMem().GetCodeSize() == 1024; },
         "TPU type 2, Memory Size 4000 (bytes)"},
        {CMD_SET_TPU_TYPE,
         {4, 1024},
         [&] { return tpu().GetTpuType() == 2; },
         "An un-supported TPU Type was found"},
        {CMD_TPU_WRITE_CHAN_FUNC, {3, 9}, [&] { return tpu().CfsrPort().GetNibble(3) == 9; }, nullptr},
        {CMD_WRITE_CHAN_HSQR, {3, 2}, [&] { return tpu().HsqrPort().ReadPair(3) == 2; }, nullptr},
        {CMD_TPU_WRITE_CHAN_HSRR, {3, 1}, [&] { return tpu().HsrrPort().ReadPair(3) == 1; }, nullptr},
        {CMD_TPU_WRITE_CHAN_CPR, {15, 2}, [&] { return Read16(0x1C) == 0x8000; }, nullptr},
        {CMD_WRITE_CHAN_CIER, {6, 1}, [&] { return Read16(0x0A) == 0x40; }, nullptr},
        {CMD_WRITE_PAR_RAM,
         {2, 7, 0x1234},
         [&] { return Read16(Tpu_Sim_Target::ParameterAddress(2, 7)) == 0x1234; },
         nullptr},
        {CMD_VERIFY_RAM_WORD, {2, 7, 0x1234}, [&] { return Failures() == failures; }, nullptr},
        {CMD_VERIFY_RAM_WORD,
         {2, 7, 0x1235},
         [&] { return Failures() == failures + 1; },
         "Ram word verification error"},
        {CMD_VERIFY_RAM_BIT, {2, 7, 12, 1}, [&] { return Failures() == failures + 1; }, nullptr},
        {CMD_VERIFY_RAM_BIT,
         {2, 7, 15, 1},
         [&] { return Failures() == failures + 2; },
         "Ram bit verification error"},
        // A bit number beyond the parameter's sixteen bits is refused.
        {CMD_VERIFY_RAM_BIT,
         {2, 7, 16, 1},
         [&] { return Failures() == failures + 2; },
         "must be between 0 and 15"},
        {CMD_PIN_HI, {4}, [&] { return Pin(116); }, nullptr},
        {CMD_VERIFY_PIN, {4, 1}, [&] { return Failures() == failures + 2; }, nullptr},
        {CMD_PIN_LO, {4}, [&] { return !Pin(116); }, nullptr},
        {CMD_VERIFY_PIN, {4, 1}, [&] { return Failures() == failures + 3; }, "Pin state verification error"},
        {CMD_TCR2_LO, {}, [&] { return !Pin(111); }, nullptr},
        {CMD_TCR2_HI, {}, [&] { return Pin(111); }, nullptr},
        {CMD_SET_LINK, {9}, [&] { return ch.lsl == 1u << 9; }, nullptr},
        {CMD_SET_TDL, {9}, [&] { return ch.tdl == 1u << 9; }, nullptr},
        {CMD_SET_MRL, {9}, [&] { return ch.mrl == 1u << 9; }, nullptr},
        {CMD_CLEAR_CISR, {9}, [&] { return Read16(0x20) == 0x0001; }, nullptr},
        {CMD_VERIFY_CISR, {0, 1}, [&] { return Failures() == failures + 3; }, nullptr},
        {CMD_VERIFY_CISR, {0, 0}, [&] { return Failures() == failures + 4; }, nullptr},
        {CMD_WRITE_PSCK, {1}, [&] { return ((Read16(0) >> 6) & 1u) == 1; }, nullptr},
        {CMD_WRITE_T2CG, {1}, [&] { return ((Read16(0) >> 9) & 1u) == 1; }, nullptr},
        {CMD_TPU_WRITE_TCR1_PRESCALER, {2}, [&] { return ((Read16(0) >> 13) & 3u) == 2; }, nullptr},
        {CMD_TPU_WRITE_TCR2_PRESCALER, {3}, [&] { return ((Read16(0) >> 11) & 3u) == 3; }, nullptr},
        {CMD_WRITE_DIV2, {1}, [&] { return ((Read16(0x28) >> 8) & 1u) == 1; }, nullptr},
        {CMD_WRITE_T2CSL, {1}, [&] { return ((Read16(0) >> 4) & 1u) == 1; }, nullptr},
        {CMD_WRITE_EPSCK,
         {5},
         [&] { return Read16(0x2A) == 0; },
         "EPSCK register while simulating TPU1 or TPU2"},
        {CMD_WRITE_EPSCKV,
         {5},
         [&] { return Read16(0x2A) == 0; },
         "EPSCK register while simulating TPU1 or TPU2"},
        {CMD_WRITE_EPSCKE, {1}, [&] { return Read16(0x2A) == 0; }, "EPSCKE register"},
        {CMD_WRITE_TCR2PSCK2, {1}, [&] { return Read16(0x2A) == 0; }, "TCR2_PSCK2 register"},
        // A TPU3 has them all in TPUMCR3: EPSCKE bit 0, EPSCK bits 5-1, TCR2PSCK2 bit 7. With TCR2P 3
        // TCR2PSCK2 doubles the TCR2 divide to 16.
        {CMD_SET_TPU_TYPE, {3, 2048}, [&] { return tpu().GetTpuType() == 3; }, nullptr},
        {CMD_WRITE_EPSCKE, {1}, [&] { return Read16(0x2A) == 0x0001; }, nullptr},
        {CMD_WRITE_EPSCKV, {0x13}, [&] { return Read16(0x2A) == 0x0027; }, nullptr},
        {CMD_WRITE_EPSCK, {0x0A}, [&] { return Read16(0x2A) == 0x0015; }, nullptr},
        {CMD_WRITE_TCR2PSCK2,
         {1},
         [&] { return Read16(0x2A) == 0x0095 && tpu().TimeBases().tcr2Reload == 16; },
         nullptr},
        {CMD_WRITE_ENTRY_BANK, {2}, [&] { return tpu().ReadEntryBank() == 2; }, nullptr},
        {CMD_DISABLE_ENTRY_BANK_MESSAGE,
         {},
         [&] { return TheSettings().is(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES) == 0; },
         nullptr},
        {CMD_WRITE_ENTRY_BANK, {1}, [&] { return tpu().ReadEntryBank() == 1; }, nullptr},
        {CMD_TPU_PLACE_AND_GATE, {0, 1, 2}, [&] { return true; }, nullptr},
        {CMD_TPU_REMOVE_GATE, {2}, [&] { return true; }, nullptr},
        {CMD_TPU_REMOVE_GATE, {2}, [&] { return true; }, "Unable to remove a logic gate."},
    };
    // One of the commands switches this shared option off, so its value is saved here and restored
    // after the loop for the tests that follow.
    const int32_t entryOption = TheSettings().is(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES);
    // Interrupts 0 and 9 start out pending. Clearing 9 must leave 0x0001, which the two CISR
    // verifications for channel 0 then use.
    Write16(0x20, 0x0201);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The command runs before its effect is evaluated, because the checks read the state it
        // leaves behind.
        const std::string shown = Command(c.id, c.args);
        EXPECT_TRUE(c.effect());
        if (c.message) {
            EXPECT_TRUE(Has(shown, c.message)) << shown;
        } else {
            // Leaving off the first letter catches both "Error" and "error".
            EXPECT_FALSE(Has(shown, "rror")) << shown;
        }
    }
    TheSettings().SetIs(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES, entryOption);
    // clear_worst_case_threads.
    tpu().Stats().worst[7] = 4;
    // Entry 7 belongs to channel 0. The command must reset the step count and the start address
    // together, to NONE and -1.
    tpu().Stats().worstAddress[7] = 8;
    Command(CMD_CLEAR_WORST_CASE_THREADS, {});
    EXPECT_EQ(tpu().Stats().worst[7], Tpu_Thread_Stats::NONE);
    EXPECT_EQ(tpu().Stats().worstAddress[7], -1);
    // write_chan_hsqr(3, 2) leaves channel 3's field 2 whatever it held.
    tpu().HsqrPort().WriteField2(6, 1);
    // The field holds 1 beforehand. A write that merely set bits would leave 1 | 2 = 3; the
    // expected 2 shows that the old value is cleared first.
    Command(CMD_WRITE_CHAN_HSQR, {3, 2});
    EXPECT_EQ(tpu().HsqrPort().ReadPair(3), 2u);
}

// The gate commands by their truth tables: inputs channels 0 and 1, the output channel 2, seen a step
// after the inputs change.
TEST_F(TpuSettings, GateCommandsDriveTheirOutputByTheirTables) {
    // A place command and its expected truth table.
    struct Gate {
        int32_t id;
        bool oneInput;
        // The output for inputs (0, 0), (0, 1), (1, 0), (1, 1); one-input gates read the first.
        std::vector<bool> outputs;
    };
    const Gate gates[] = {
        {CMD_TPU_PLACE_BUFFER, true, {false, false, true, true}},
        {CMD_TPU_PLACE_INVERTER, true, {true, true, false, false}},
        {CMD_TPU_PLACE_AND_GATE, false, {false, false, false, true}},
        {CMD_TPU_PLACE_OR_GATE, false, {false, true, true, true}},
        {CMD_TPU_PLACE_XOR_GATE, false, {false, true, true, false}},
        {CMD_TPU_PLACE_NAND_GATE, false, {true, true, true, false}},
        {CMD_TPU_PLACE_NOR_GATE, false, {true, false, false, false}},
        {CMD_TPU_PLACE_NXOR_GATE, false, {true, false, false, true}},
    };
    // Every gate drives the same output, channel 2, so each pass must remove its gate before the
    // next one can be placed.
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.id);
        const std::vector<uint32_t> args =
            g.oneInput ? std::vector<uint32_t>{0, 2} : std::vector<uint32_t>{0, 1, 2};
        // An empty screen means that the gate was accepted without a message.
        EXPECT_EQ(Command(g.id, args), "");
        // The counter's bit 1 drives channel 0 and its bit 0 channel 1, so 2 stands for inputs (1,
        // 0) and picks the third entry of the table.
        for (int32_t in = 0; in < 4; ++in) {
            Command((in & 2) ? CMD_PIN_HI : CMD_PIN_LO, {0});
            Command((in & 1) ? CMD_PIN_HI : CMD_PIN_LO, {1});
            // The gate's output is worked out in a step, so the pin is read only after one has
            // been taken. Node 114 is channel 2.
            Steps(1);
            EXPECT_EQ(Pin(114), g.outputs[static_cast<size_t>(in)]) << "inputs " << in;
        }
        // The output is already driven, so a second gate on it is refused, even one of the same
        // kind with the same inputs.
        EXPECT_TRUE(Has(Command(g.id, args), "Cannot drive a node with two different logic gates"));
        EXPECT_EQ(Command(CMD_TPU_REMOVE_GATE, {2}), "");
    }
    // Channel 16 is the TCR2 pin; 17 is no node.
    EXPECT_TRUE(Has(Command(CMD_TPU_PLACE_AND_GATE, {17, 1, 2}), "first input is out of range"));
    EXPECT_TRUE(Has(Command(CMD_TPU_PLACE_AND_GATE, {0, 17, 2}), "second input is out of range"));
    EXPECT_TRUE(Has(Command(CMD_TPU_PLACE_BUFFER, {0, 17}), "output is out-of-range"));
    // Number 16 is accepted as an output where 17 was not, so this is the upper end of the range.
    EXPECT_EQ(Command(CMD_TPU_PLACE_INVERTER, {0, 16}), "");
    // With the input low the inverter must raise its output, which the last check reads at node
    // 111.
    Command(CMD_PIN_LO, {0});
    Steps(1);
    EXPECT_TRUE(Pin(111)) << "the inverted channel 0 on the TCR2 pin";
}

// The vector command loads a file, unless behaviour data is already there.
TEST_F(TpuSettings, TheVectorCommandComesBeforeBehaviourData) {
    // The prefix differs from the one LoadVectorsInto uses, so that helper's clean-up cannot
    // remove this folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vrex_tpu_vec_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "pins.vec").string();
    std::ofstream(file) << "node Pwm ch5\n";
    File_Name program;
    TheSettings().GetProgramPath(program);
    TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
    // Opening a behaviour file for writing already counts as having behaviour data; no step needs
    // to run before the vector command is refused.
    ASSERT_EQ(tpu().vtt_CreateEBehaviorFile((folder / "run.ebv").string().c_str()), 0);
    const std::string refused = Command(CMD_VECTOR, {}, file.c_str());
    EXPECT_TRUE(Has(refused, "Unable to load a Vector File once behavior verification data has been loaded."))
        << refused;
    char name[32] = {};
    tpu().vtt_GetPinName(5, name, sizeof name);
    // The refusal must also leave the pin names alone, not just show a message.
    EXPECT_STRNE(name, "Pwm");
    // Closing the file lifts the restriction, so the identical command below succeeds and names
    // the pin.
    tpu().vtt_CloseEBehaviorFile();
    EXPECT_EQ(Command(CMD_VECTOR, {}, file.c_str()), "");
    tpu().vtt_GetPinName(5, name, sizeof name);
    EXPECT_STREQ(name, "Pwm");
    // Puts the shared program path back, then removes the folder, which by now holds the vector
    // file and the behaviour file.
    TheSettings().SetProgramPath(program.path());
    std::filesystem::remove_all(folder);
}

TEST_F(TpuSettings, SettingsOfTheChannelViewFields) {
    // 604 written with 5: an output with pin action 1, "High on Match"; the view shows it.
    Setting(604, 1, 5, 2);
    // The value packs two fields: 5 is 4 + 1, where the 4 marks an output and the low part, 1, is
    // the pin action. Both are checked in the channel registers before the setting is read back.
    EXPECT_EQ((tpu().Channels().direction >> 2) & 1u, 1u);
    EXPECT_EQ(tpu().Channels().pinAction[2], 1u);
    EXPECT_EQ(Setting(604, 0, 0, 2).value32, 5u);
    const std::string shown = Rendered(tpu().GetChanView(), 2);
    EXPECT_TRUE(Has(shown, "Direction: Output")) << shown;
    EXPECT_TRUE(Has(shown, "High on Match  ")) << shown;
    // 603 of channel 5 is pin-word bit 117.
    EXPECT_EQ(Setting(603, 0, 0, 5).value32, 0u);
    // The pin is low beforehand, so the high level read from the pin words comes from this write.
    Setting(603, 1, 1, 5);
    EXPECT_TRUE(Pin(117));
}

// ---- Views ---------------------------------------------------------------------------------------------

TEST_F(TpuSettings, TheViewsAsTheWindowRendersThem) {
    // A view, the number of fields and the flag that its format must report, and pieces of text
    // that must appear when it is rendered.
    struct Case {
        const char* name;
        Tpu_View* view;
        int32_t fields;
        int32_t flag;
        std::vector<const char*> parts;
    };
    Tpu_Engine& e = tpu().Engine();
    // Each value is chosen to be recognisable in the text: P 0xABCD, for instance, must appear
    // both as the bytes AB and CD and as the whole word.
    e.a = 0x1234;
    e.p = 0xABCD;
    e.dec = 7;
    e.z = 1;
    tpu().TimeBases().tcr1 = 0x0042;
    tpu().Channels().match[3] = 0x0777;
    tpu().SetMrl(1u << 3);
    // Priority 3 goes to channel 15 and 2-bit fields of 0 to the others, so the scheduler view
    // must begin with one H followed by dashes; channel 15 is listed first.
    Write16(0x1C, 0xC000);
    // The configuration view splits this word: 0x0560 gives interrupt priority 5 from bits 8 up
    // and vector base 60 (hex) from the low byte.
    Write16(0x08, 0x0560);
    tpu().Scheduler().srl = 0x8001;
    // All eight parameters are written, although the view of a type 1 must show only the first six
    // and dashes for the last two.
    for (int32_t p = 0; p < 8; ++p) {
        Write16(Tpu_Sim_Target::ParameterAddress(3, p), static_cast<uint16_t>(0x3000 + p));
    }
    const Case cases[] = {
        {"arithmetic unit",
         &tpu().GetAuView(),
         29,
         0,
         {"tcr1:    0042\n", "a:       1234\n", "p: AB CD ABCD\n", "dec:       7\n",
          "Z   SET,  Flag2  - \n"}},
        {"channel 3",
         &tpu().GetChanView(),
         25,
         0,
         {"Match Reg:   0777\r\n", "mrl:   SET   \r\n", "Threads:\n"}},
        {"scheduler",
         &tpu().GetSchedulerView(),
         97,
         1,
         {"Prty:  H  -  -", "Srl:   1  0  0", "Time Slot Assignments:  Hi Med  Hi  Lo  Hi Med  Hi "}},
        {"sequencer", &tpu().GetSequencerView(), 16, 0, {"TCR1: 0042,  TCR2: 0000", "Dec Inactive   "}},
        {"configuration",
         &tpu().GetConfigView(),
         53,
         0,
         {"   Priority         5\n", "   Vector Number    60 + Channel\n",
          "   Device:        TPU 1, 2048 Instructions", "   Isr F:  "}},
        // Channel 3 of a TPU1 has no parameters 6 and 7.
        {"parameter RAM",
         &tpu().GetRamView(),
         128,
         0,
         {"\n3  3000 3001  3002 3003   3004 3005   -    -  \r\n4  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        // Starts at a value no view is expected to return, so a format call that leaves the flag
        // unset fails the comparison.
        int32_t flag = -1;
        // Fatal on failure, since the counts and the rendering after it rely on the format having
        // been filled in.
        ASSERT_EQ(c.view->vtp_GetWindowFormat(fields, count, text, flag, 3), 0);
        EXPECT_EQ(count, c.fields);
        EXPECT_EQ(flag, c.flag);
        const std::string shown = Rendered(*c.view, 3);
        for (const char* part : c.parts) {
            EXPECT_TRUE(Has(shown, part)) << part << "\n" << shown;
        }
    }
    // Seventeen channel tables, each channel's own; two views of one channel share it.
    Universal_Access_Data* const* first = nullptr;
    Universal_Access_Data* const* second = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t flag = 0;
    tpu().GetChanView().vtp_GetWindowFormat(first, count, text, flag, 3);
    tpu().GetChanView().vtp_GetWindowFormat(second, count, text, flag, 3);
    // The pointers themselves are compared: asking twice for the same channel must hand back the
    // same table and not a second copy.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0]->argument, 3u);
    // Bit 0x20 takes precedence over the channel in the low bits, so 0x23 gives table 16 and not
    // 3. The number 30 does not carry that bit but is beyond channel 15, and it gives table 16 as
    // well.
    tpu().GetChanView().vtp_GetWindowFormat(second, count, text, flag, 0x20 | 3);
    EXPECT_EQ(second[0]->argument, 16u);
    tpu().GetChanView().vtp_GetWindowFormat(second, count, text, flag, 30);
    EXPECT_EQ(second[0]->argument, 16u);
    // A channel whose pin has only its default name is titled by its number.
    Partner_View view;
    view.flags = 5;
    EXPECT_STREQ(tpu().GetChanView().vtp_GetTitle(view), "5 @ 5");
    // The view of the serviced channel shows CHAN's registers and H4's HSQ bits.
    e.chan = 3;
    // H4 differs from CHAN on purpose. The HSQ field of channel 6 starts at bit 2 * 6 = 12, so the
    // set HSQ0 can only come from H4, while match value 0777 is that of channel 3.
    e.h4 = 6;
    tpu().HsqrPort().WriteField2(12, 1);
    const std::string active = Rendered(tpu().GetChanView(), 0x20);
    EXPECT_TRUE(Has(active, "Match Reg:   0777\r\n")) << active;
    EXPECT_TRUE(Has(active, "HSQ0:  SET   \r\n")) << active;
}

// ---- Interrupt scripts, reset options and trace records -----------------------------------------------

// A primary script whose interrupt scripts are ready by mask; a started one is no longer ready.
class Ready_Scripts : public fakes::Script_Double {
public:
    // The request is built by a static function because the base class needs it before any member
    // of this object exists.
    Ready_Scripts(Top_Obj_Mgr& manager, int32_t slot) : fakes::Script_Double(manager, Request(slot)) {}
    static Script_Request Request(int32_t slot) {
        Script_Request request;
        request.targetIndex = slot;
        request.partnerId = 15;
        request.scriptKind = 4;
        request.name = "Tpu";
        return request;
    }
    // Bit n stands for interrupt script n. Only word 0 is used, so any higher word reports nothing
    // ready.
    uint32_t GetReadyIsrMask(int32_t word) const override { return word == 0 ? ready : 0; }
    // Records the number and takes the script out of the ready mask, as starting a real one would.
    // A test that wants it to start again must set the bit itself.
    int32_t ActivateOneIsr(int32_t number) override {
        started.push_back(number);
        ready &= ~(1u << number);
        return 0;
    }
    uint32_t ready = 0;
    std::vector<int32_t> started;
};

TEST_F(TpuSettings, ReadyInterruptScriptsStartInTheStep) {
    auto owned = std::make_unique<Ready_Scripts>(manager, 0);
    // Ownership moves to the simulator in the next line; this reference stays usable because the
    // simulator keeps the object alive.
    Ready_Scripts& scripts = *owned;
    tpu().AdoptPrimaryScript(std::move(owned));
    // A script starts only if it is ready, enabled and pending. Ready are 3, 5 and 9, enabled in
    // CIER are 3 and 5, and pending in CISR are 3 and 9, which leaves 3 alone.
    scripts.ready = (1u << 3) | (1u << 5) | (1u << 9);
    Write16(0x0A, (1u << 3) | (1u << 5));
    Write16(0x20, (1u << 3) | (1u << 9));
    Steps(1);
    // 5 is not pending, 9 not enabled.
    EXPECT_EQ(scripts.started, std::vector<int32_t>{3});
    // Interrupt 3 is still enabled and pending, so the cleared ready bit is what holds it back.
    Steps(3);
    EXPECT_EQ(scripts.started, std::vector<int32_t>{3}) << "not again while it is active";
    // A microinstruction's interrupt request starts its script in the same step.
    scripts.ready |= 1u << 5;
    // A circ field of 0 makes the instruction raise the channel's interrupt. Host request 2 on
    // channel 5 runs it as a thread, and interrupt 5 has been enabled since the first CIER write.
    PutCode(0, F5({.circ = 0, .seq = 2}));
    PutFunction(0, Entry(0));
    Request(5, 2);
    RunThread();
    EXPECT_EQ(scripts.started, (std::vector<int32_t>{3, 5}));
    // Script 3 is made ready again while its interrupt is still pending, so the empty CIER is the
    // one condition that fails.
    Write16(0x0A, 0);
    scripts.ready |= 1u << 3;
    Steps(1);
    EXPECT_EQ(scripts.started.size(), 2u) << "nothing is enabled";
    // A reset restarts the primary script from the top and clears what would start an interrupt script.
    Write16(0x0A, 1u << 3);
    Write16(0x20, 1u << 3);
    // Emptied so that the list afterwards holds just what this reset causes: a single restart with
    // the pair true and false.
    scripts.restarts.clear();
    tpu().vtt_Reset();
    EXPECT_EQ(scripts.restarts, (std::vector<std::pair<bool, bool>>{{true, false}}));
    Steps(1);
    EXPECT_EQ(scripts.started.size(), 2u) << "CIER and CISR are clear after a reset";
}

TEST_F(TpuSettings, TheTimeBasesResetOptions) {
    Settings& settings = TheSettings();
    // Both options live in the shared settings and are restored at the end of the test.
    const int32_t zero = settings.is(ETPU_TCRX_ZERO_ON_RESET);
    const int32_t random = settings.is(ETPU_TCRX_RANDOM_ON_RESET);
    settings.SetIs(ETPU_TCRX_ZERO_ON_RESET, 0);
    settings.SetIs(ETPU_TCRX_RANDOM_ON_RESET, 1);
    tpu().vtt_Reset();
    // A second generator with the simulator's seed predicts the reset values. The order matters:
    // the first number drawn goes to TCR1 and the second to TCR2, each cut to its low 16 bits.
    MersenneTwister twister(934636749);
    const uint16_t tcr1 = static_cast<uint16_t>(twister.mt_next());
    const uint16_t tcr2 = static_cast<uint16_t>(twister.mt_next());
    EXPECT_EQ(tpu().TimeBases().tcr1, tcr1);
    EXPECT_EQ(tpu().TimeBases().tcr2, tcr2);
    // The random option is still on here, so the zeros show that the zero option wins when both
    // are set.
    settings.SetIs(ETPU_TCRX_ZERO_ON_RESET, 1);
    tpu().vtt_Reset();
    EXPECT_EQ(tpu().TimeBases().tcr1, 0u);
    EXPECT_EQ(tpu().TimeBases().tcr2, 0u);
    // With neither the counters keep their values.
    settings.SetIs(ETPU_TCRX_ZERO_ON_RESET, 0);
    settings.SetIs(ETPU_TCRX_RANDOM_ON_RESET, 0);
    // Any value other than zero would do; it must survive the reset unchanged.
    tpu().TimeBases().tcr1 = 0x1357;
    tpu().vtt_Reset();
    EXPECT_EQ(tpu().TimeBases().tcr1, 0x1357u);
    settings.SetIs(ETPU_TCRX_ZERO_ON_RESET, zero);
    settings.SetIs(ETPU_TCRX_RANDOM_ON_RESET, random);
}

TEST_F(TpuSettings, ParameterRamAccessesTraceByTheirFlag) {
    Top_Trace& trace = tpu().GetTrace();
    // Both kinds are switched on first, so that in the first pair of calls only the access's own
    // flag keeps a record out.
    trace.SetKindOption(TRACE_MEM_READ, true);
    trace.SetKindOption(TRACE_MEM_WRITE, true);
    // The trace top moves up by one for each record, so differences from the starting value count
    // the records made.
    auto held = [&] { return trace.GetTop(); };
    const int32_t start = held();
    // The third argument of the read and the last of the write say whether the access is to be
    // traced; both are false here.
    tpu().ReadParameter(2, 3, false, false);
    tpu().WriteParameter(2, 3, 7, false);
    EXPECT_EQ(held(), start);
    tpu().ReadParameter(2, 3, true, false);
    tpu().WriteParameter(2, 3, 7, true);
    ASSERT_EQ(held(), start + 2);
    // The records lie in the order of the calls: the read in the slot that was free at the start,
    // the write in the one after it.
    EXPECT_EQ(trace.GetSlot(static_cast<uint32_t>(start)).kind, static_cast<uint32_t>(TRACE_MEM_READ));
    EXPECT_EQ(trace.GetSlot(static_cast<uint32_t>(start + 1)).kind, static_cast<uint32_t>(TRACE_MEM_WRITE));
    // An invalid location is neither read nor traced.
    tpu().ReadParameter(13, 6, true, false);
    EXPECT_EQ(held(), start + 2);
    // With the kinds off nothing is recorded.
    trace.SetKindOption(TRACE_MEM_READ, false);
    // The access asks to be traced, but the kind is off; a record needs both.
    tpu().ReadParameter(2, 3, true, false);
    EXPECT_EQ(held(), start + 2);
}

} // namespace
