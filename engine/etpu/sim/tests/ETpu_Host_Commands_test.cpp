// The eTPU script commands on a real simulator engine: host-register writes and their refusals, the
// interrupt, status and output-buffer verifications, parameter-RAM data and bit commands, their alerts,
// faults and report lines, vector loading, and the settings the target base answers.

#include "ETpuProgramFixture.h"

#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Byte offsets in control space. On a bound pair these are engine A's copies of ECR, TBCR and
// CIER; the engine B test reads its own at 24, 64 and 580.
constexpr uint32_t kMcr = 0;
constexpr uint32_t kEcr = 20;
constexpr uint32_t kTbcr = 32;
constexpr uint32_t kRedcr = 44;
constexpr uint32_t kCier = 576;
constexpr uint32_t kCdtrer = 592;
constexpr int32_t kChan = 5;
// A channel's registers form a block of 16 bytes. Channel 5 of engine A starts at 0x400 + 80 =
// 0x450, with its control word at 0x454 and its host service request at 0x458.
constexpr uint32_t kChanConfig = 0x400 + 16 * kChan;
constexpr uint32_t kChanControl = kChanConfig + 4;
// Channel 2's parameters start at 0x100.
constexpr int32_t kParamChan = 2;
// Must be a multiple of 8, because the channel's base field counts in units of 8 bytes: 0x100 is
// stored as 0x20.
constexpr uint32_t kParamBase = 0x100;

// An empty part is found in any text, so a case that expects no particular message can leave its
// text empty.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A command id with its numeric arguments in the order the parser takes them. A text argument is
// not held here; it is passed to Run.
struct Command {
    int32_t id;
    std::vector<uint32_t> args;
};

// Builds one engine per test and runs script commands on it without a script file. Run makes the
// commands and executes them, and Host and Pram read the effect back through the memory map, so a
// test sees what the host would see. The members are public because the Check functions below are
// free functions that use them.
class HostCommands : public ETpuSim {
public:
    // The engine must be built before t can be taken, and t must be set before the channel's base
    // is written.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile(build)), 0) << screen;
        t = &Engine();
        // The parameter offsets of channel commands count from this base, so offset 8 of channel 2
        // is address 0x108. The other fields of the register are written as 0.
        HostWrite(*t, 0x400 + 16 * kParamChan, kParamBase / 8);
        Screen& s = TheScreen();
        // Cleared after the build, so that the tests can compare absolute counts that come from
        // their own commands.
        s.m_scriptFailures = s.m_warnings = 0;
        s.m_currentCode = 0;
    }
    // Many tests provoke failures and warnings on purpose. They are cleared from the screen before
    // the base fixture's teardown runs.
    void TearDown() override {
        Screen& s = TheScreen();
        s.m_scriptFailures = s.m_warnings = 0;
        ETpuSim::TearDown();
    }
    // The commands made as a reader makes them and run on the engine; the screen output is returned and
    // each command's result kept.
    std::string Run(const std::vector<Command>& commands, const char* text = nullptr) {
        // The script kind is looked up from the target type, so the command ids mean what they
        // mean in a script for the eTPU simulator.
        ScriptHelperParser parser(TheSettings().GetScriptKind(ETpu_Sim_Target::TYPE), 0, "host.VrexScript", 1,
                                  0);
        // The whole list is parsed before anything is executed. An argument that the parser
        // refuses fails the test here, with the command's id, and not later as a strange result.
        for (const Command& c : commands) {
            EXPECT_EQ(parser.OpenFunction(c.id, 0), 0) << c.id;
            // The text goes in ahead of the numbers and to every command in the list, so a call
            // that passes text should hold only commands that take one.
            if (text) {
                EXPECT_EQ(parser.AddStringArg(text), 0);
            }
            for (uint32_t a : c.args) {
                EXPECT_EQ(parser.AddIntArg(a), 0) << c.id;
            }
            EXPECT_EQ(parser.EndFunction(), 0) << c.id;
        }
        // Results belong to the latest call, so results.at(0) is the first command of that call
        // even when a test calls Run many times.
        results.clear();
        // Just the execution is captured; anything printed while the commands were being parsed is
        // not part of the returned text.
        return CaptureScreen([&] {
            parser.Rewind();
            // The instruction pointer and the parser's own position move together. The pointer
            // ends the loop, while the command id and the arguments come from the parser, so
            // leaving out either step would run the wrong command.
            for (const Script_Instruction* at = parser.GetCurrentInstruction(); at; at = at->Next()) {
                // For the verification commands 0 means the comparison held and 1 that it failed.
                results.push_back(t->DoScriptCommand(parser, parser.GetCommandId()));
                parser.Advance();
            }
        });
    }
    // The offset selects the engine, not t: on a bound pair, reading offset 20 through engine B
    // still gives engine A's ECR, and engine B's is at 24.
    uint32_t Host(uint32_t offset) {
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32);
        t->GetMemMap().vmm_MemAccess(r);
        return r.data32;
    }
    // Takes an address in parameter RAM, not an offset from a channel's base. The word is
    // big-endian: the byte at the address is bits 31-24.
    uint32_t Pram(uint32_t address) {
        Mem_Access_Data r;
        r.Set(address, Top_ETpu_Target::DATA_SPACE, MEM_READ_32);
        t->GetMemMap().vmm_MemAccess(r);
        return r.data32;
    }
    // A snapshot to compare before and after a command that must change nothing. It covers the
    // global registers and channel 5's block, so a refusal case for another register or channel
    // needs its offset added here.
    std::vector<uint32_t> Registers() {
        std::vector<uint32_t> words;
        for (uint32_t offset : {kMcr, kEcr, kTbcr, kRedcr, kCier, kCdtrer, kChanConfig, kChanControl}) {
            words.push_back(Host(offset));
        }
        return words;
    }

    // Read by SetUp, so a derived fixture has to choose its build in its constructor, which runs
    // earlier.
    const char* build = "ETpu1.VrexBuild";
    ETpu_Sim_Target* t = nullptr;
    // One entry for each command of the last Run, in the order of the list.
    std::vector<int32_t> results;
};

// The same fixture on an eTPU2 build, for the features that the eTPU1 build refuses.
class HostCommands2 : public HostCommands {
protected:
    HostCommands2() { build = "ETpu2.VrexBuild"; }
};

// ---- Host-register writes --------------------------------------------------------------------------

struct Register_Case {
    // Shown through SCOPED_TRACE when a check fails, since all the cases of a table share the same
    // expectations.
    const char* name;
    Command command;
    uint32_t offset;
    // The bits the command may change. The bits outside the mask must read the same before and
    // after.
    uint32_t mask;
    // The expected bits in their place in the register, not shifted down: TCR2 control 5 is 5u <<
    // 29.
    uint32_t field;
};

// Runs the cases in order on one engine, and each leaves its write in place for the next. That is
// why an enable case stands before its disable case: the disable then has a set bit to clear.
void CheckRegisterWrites(HostCommands& f, const std::vector<Register_Case>& cases) {
    for (const Register_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because earlier cases may have changed other fields of the
        // same register.
        const uint32_t before = f.Host(c.offset);
        const std::string out = f.Run({c.command});
        const uint32_t after = f.Host(c.offset);
        EXPECT_EQ(after & c.mask, c.field);
        EXPECT_EQ(after & ~c.mask, before & ~c.mask) << "only the command's field changes";
        // An accepted write is silent; a warning would show here even if the field came out right.
        EXPECT_EQ(out, "");
    }
}

TEST_F(HostCommands, RegisterWritesChangeOnlyTheirField) {
    // Neighbouring bits set, so that a write that loses them shows.
    HostWrite(*t, kTbcr, TbcrOf(1, 3, 1, 7));
    // Bits 30 and 14 are the two assignment bits, set so that the "assignment off" cases really
    // clear something. Both server fields start at 2, which differs from the 9 and the 6 written
    // later.
    HostWrite(*t, kRedcr, 0x40004000u | (2u << 16) | 2u);
    // Priority 1, function 0x0A, entry condition 1 and base 0x10: each differs from what its case
    // writes, so a write that does nothing fails.
    HostWrite(*t, kChanConfig, (1u << 28) | (0x0Au << 16) | (1u << 24) | 0x10u);
    HostWrite(*t, kEcr, 2);
    // The commands take the user's value and store the field's coding. Addresses are divided by
    // their unit: 0xF800 / 0x800 = 31 for the entry table and 0xFE8 / 8 = 0x1FD for a channel
    // base. Prescalers are stored less one, so 256 becomes 255 and 1 becomes 0.
    CheckRegisterWrites(
        *this,
        {
            {"entry table at 0xF800", {CMD_WRITE_ENTRY_TABLE_BASE_ADDR, {0xF800}}, kEcr, 0x1F, 31},
            {"entry table at 0x800", {CMD_WRITE_ENTRY_TABLE_BASE_ADDR, {0x800}}, kEcr, 0x1F, 1},
            {"tcr1 control", {CMD_WRITE_TCR1_CONTROL, {2}}, kTbcr, 3u << 14, 2u << 14},
            {"tcr1 prescaler 256", {CMD_WRITE_TCR1_PRESCALER, {256}}, kTbcr, 0xFF, 255},
            {"tcr1 prescaler 1", {CMD_WRITE_TCR1_PRESCALER, {1}}, kTbcr, 0xFF, 0},
            {"tcr2 control", {CMD_WRITE_TCR2_CONTROL, {5}}, kTbcr, 7u << 29, 5u << 29},
            {"tcr2 prescaler 64", {CMD_WRITE_TCR2_PRESCALER, {64}}, kTbcr, 0x3Fu << 16, 63u << 16},
            {"angle mode 1", {CMD_WRITE_ANGLE_MODE, {1}}, kTbcr, 3u << 25, 1u << 25},
            {"stac tcr1 enable", {CMD_WRITE_STAC_TCR1_ENABLE, {1}}, kRedcr, 1u << 31, 1u << 31},
            {"stac tcr1 assignment off", {CMD_WRITE_STAC_TCR1_ASSIGNMENT, {0}}, kRedcr, 1u << 30, 0},
            {"stac tcr1 server", {CMD_WRITE_STAC_TCR1_SERVER, {9}}, kRedcr, 0xFu << 16, 9u << 16},
            {"stac tcr2 enable", {CMD_WRITE_STAC_TCR2_ENABLE, {1}}, kRedcr, 1u << 15, 1u << 15},
            {"stac tcr2 assignment off", {CMD_WRITE_STAC_TCR2_ASSIGNMENT, {0}}, kRedcr, 1u << 14, 0},
            {"stac tcr2 server", {CMD_WRITE_STAC_TCR2_SERVER, {6}}, kRedcr, 0xF, 6},
            {"channel base 0x3FF8", {CMD_WRITE_CHAN_BASE_ADDR, {kChan, 0x3FF8}}, kChanConfig, 0x7FF, 0x7FF},
            {"channel base 0xFE8", {CMD_WRITE_CHAN_BASE_ADDR, {kChan, 0xFE8}}, kChanConfig, 0x7FF, 0x1FD},
            {"channel function", {CMD_WRITE_CHAN_FUNC, {kChan, 0x13}}, kChanConfig, 0x1Fu << 16, 0x13u << 16},
            {"channel priority", {CMD_WRITE_CHAN_CPR, {kChan, 3}}, kChanConfig, 3u << 28, 3u << 28},
            {"entry condition off", {CMD_WRITE_CHAN_ENTRY_CONDITION, {kChan, 0}}, kChanConfig, 1u << 24, 0},
            {"channel interrupt enable", {CMD_ENABLE_CHAN_INTR, {kChan}}, kCier, 1u << kChan, 1u << kChan},
            {"channel interrupt disable", {CMD_DISABLE_CHAN_INTR, {kChan}}, kCier, 1u << kChan, 0},
            {"data interrupt enable", {CMD_ENABLE_DATA_INTR, {kChan}}, kCdtrer, 1u << kChan, 1u << kChan},
            {"data interrupt disable", {CMD_DISABLE_DATA_INTR, {kChan}}, kCdtrer, 1u << kChan, 0},
            {"global time base enable", {CMD_WRITE_GLOBAL_TIME_BASE_ENABLE, {1}}, kMcr, 1, 1},
        });
}

TEST_F(HostCommands, ChannelModeAndHostServiceRequestAreWrittenWhole) {
    // 7 is wider than the two-bit mode field. It is not refused but cut to its low two bits, 3.
    Run({{CMD_WRITE_CHAN_MODE, {kChan, 7}}});
    EXPECT_EQ(Host(kChanControl) & 3u, 3u) << "mode AND 3";
    // The request lands in the channel's request register, which the engine then services.
    Run({{CMD_WRITE_CHAN_HSRR, {kChan, 5}}});
    // The request register is the third word of the channel's block, at +8. The test starts no run
    // in between, so the request is still there to be read.
    EXPECT_EQ(Host(kChanConfig + 8) & 7u, 5u);
}

struct Refusal_Case {
    const char* name;
    Command command;
    // A part of the warning that is enough to tell it from the others. Line breaks inside the
    // message have to be matched too.
    const char* warning;
};

// A refusal has three signs, all checked for each case: its text, exactly one more warning, and
// registers that are the same as before.
void CheckRefusals(HostCommands& f, const std::vector<Refusal_Case>& cases) {
    for (const Refusal_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> before = f.Registers();
        // The warning count grows through the whole test, so each case compares with its own
        // starting count.
        const int32_t warnings = TheScreen().m_warnings;
        const std::string out = f.Run({c.command});
        EXPECT_TRUE(Has(out, c.warning)) << out;
        EXPECT_EQ(TheScreen().m_warnings, warnings + 1);
        EXPECT_EQ(f.Registers(), before) << "a refused command changes nothing";
    }
}

// The values lie just outside the accepted ranges, whose ends are written in the test above: 0 and
// 257 around 1 to 256, 0 and 65 around 1 to 64. 0x7C00 is 15.5 times 0x800. 0x3FFC is in range but
// has bit 2 set, while 0x4000 is a multiple of 8 but too large. The last four cases ask an eTPU1
// engine for eTPU2 features.
TEST_F(HostCommands, OutOfRangeWritesAreRefusedWithTheRangeTheyCheck) {
    CheckRefusals(*this, {
                             {"tcr1 prescaler 0",
                              {CMD_WRITE_TCR1_PRESCALER, {0}},
                              "The TCR1 prescaler must be between 1 and 256\n"},
                             {"tcr1 prescaler 257",
                              {CMD_WRITE_TCR1_PRESCALER, {257}},
                              "The TCR1 prescaler must be between 1 and 256\n"},
                             {"tcr2 prescaler 0",
                              {CMD_WRITE_TCR2_PRESCALER, {0}},
                              "The TCR2 prescaler must be between 1 and 64\n"},
                             {"tcr2 prescaler 65",
                              {CMD_WRITE_TCR2_PRESCALER, {65}},
                              "The TCR2 prescaler must be between 1 and 64\n"},
                             {"entry table not a multiple of 0x800",
                              {CMD_WRITE_ENTRY_TABLE_BASE_ADDR, {0x7C00}},
                              "and can be no greater than 0xf800."},
                             {"channel base low bits",
                              {CMD_WRITE_CHAN_BASE_ADDR, {kChan, 0x3FFC}},
                              "three bits of the address must be zero."},
                             {"channel base beyond 0x3FF8",
                              {CMD_WRITE_CHAN_BASE_ADDR, {kChan, 0x4000}},
                              "It must be between 0x0 and 0x3ff8."},
                             {"engine base on eTPU1",
                              {CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, {0x600}},
                              "The engine relative base address is only\nsupported"},
                             {"passing disable on eTPU1",
                              {CMD_WRITE_SCHEDULER_PRIORITY_PASSING_DISABLE, {1}},
                              "The scheduler priority passing disable is\nonly"},
                             {"angle mode 2 on eTPU1",
                              {CMD_WRITE_ANGLE_MODE, {2}},
                              "Angle Mode (TBCR.AM) values '2' and '3'\nare only"},
                             {"engine data on eTPU1",
                              {CMD_WRITE_ENGINE_DATA8, {1, 0x5A}},
                              "Verify and Write engine data script commands"},
                         });
}

// The engine base is stored in ECR bits 12-8 in units of 0x200: 0x600 / 0x200 = 3, and the
// largest, 0x3E00, gives 31. The passing disable and angle mode 2 are accepted here and refused on
// eTPU1.
TEST_F(HostCommands2, ETpu2FeaturesAreWritten) {
    CheckRegisterWrites(
        *this,
        {
            {"engine relative base 0x600",
             {CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, {0x600}},
             kEcr,
             0x1Fu << 8,
             3u << 8},
            {"engine relative base 0x3E00",
             {CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, {0x3E00}},
             kEcr,
             0x1Fu << 8,
             0x1Fu << 8},
            {"passing disable", {CMD_WRITE_SCHEDULER_PRIORITY_PASSING_DISABLE, {1}}, kEcr, 1u << 7, 1u << 7},
            {"angle mode 2", {CMD_WRITE_ANGLE_MODE, {2}}, kTbcr, 3u << 25, 2u << 25},
        });
    // 0x610 is 3 x 0x200 + 0x10. The remainder is refused, not rounded away.
    CheckRefusals(*this, {{"engine base not a multiple of 0x200",
                           {CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, {0x610}},
                           "must be a multiple of 0x200"}});
}

TEST_F(HostCommands, SetToEntryFunctionMarksTheTablesFunction) {
    // The arguments are the table's base, the function and the kind of table. Both commands name
    // the same base, because the memory map answers with a single one.
    Run({{CMD_SET_TO_ETPU_ENTRY_FUNC, {0x1000, 7, 0}}, {CMD_SET_TO_ETPU_ENTRY_FUNC, {0x1000, 9, 1}}});
    // 0 a standard table, 1 an alternate one.
    EXPECT_EQ(t->GetMemMap().GetEntryTableType(7), 1);
    // The map's type is the reverse of the command's argument: function 7 was given 0 and reads 1,
    // function 9 was given 1 and reads 0.
    EXPECT_EQ(t->GetMemMap().GetEntryTableType(9), 0);
    EXPECT_EQ(t->GetMemMap().GetEntryTableBase(), 0x1000u);
}

// Runs the commands on engine B of a bound pair and keeps engine A at hand, to show that its
// registers stay as they were.
class HostCommandsB : public HostCommands {
public:
    HostCommandsB() { build = "ETpuPair.VrexBuild"; }
    void SetUp() override {
        HostCommands::SetUp();
        // The base fixture has left t on the first engine, so it must be saved before t moves to
        // engine B. The parameter base that SetUp wrote went to the block at 0x400, engine A's;
        // engine B's blocks start at 0x800 and got none.
        a = t;
        t = &Engine("B");
    }
    ETpu_Sim_Target* a = nullptr;
};

TEST_F(HostCommandsB, EngineBWritesAndVerifiesItsOwnCopies) {
    // Engine A's values are taken before any command runs. A command that used engine A's offsets
    // would change them and leave engine B's as they were.
    const uint32_t aEcr = Host(kEcr);
    const uint32_t aTbcr = Host(kTbcr);
    Run({{CMD_WRITE_ENTRY_TABLE_BASE_ADDR, {0x1800}},
         {CMD_WRITE_TCR1_PRESCALER, {8}},
         {CMD_ENABLE_CHAN_INTR, {kChan}},
         {CMD_WRITE_CHAN_BASE_ADDR, {kChan, 0x80}}});
    // 0x1800 / 0x800 = 3, prescaler 8 is stored as 7, and channel base 0x80 is stored as 0x10.
    EXPECT_EQ(Host(24) & 0x1F, 3u) << "engine B's ECR";
    EXPECT_EQ(Host(64) & 0xFF, 7u) << "engine B's TBCR";
    EXPECT_EQ((Host(580) >> kChan) & 1u, 1u) << "engine B's CIER";
    EXPECT_EQ(Host(0x800 + 16 * kChan) & 0x7FF, 0x10u) << "engine B's channel block";
    EXPECT_EQ(Host(kEcr), aEcr);
    EXPECT_EQ(Host(kTbcr), aTbcr);
    EXPECT_EQ((Host(kCier) >> kChan) & 1u, 0u);
    // Engine B's exception flags are MCR bits 26 and 24.
    t->GlobalException() = 1;
    // The two engines hold opposite flags, so a verification that looked at engine A's would fail
    // for both commands.
    t->IllegalInstruction() = 0;
    a->GlobalException() = 0;
    a->IllegalInstruction() = 1;
    Run({{CMD_VERIFY_MICROCODE_EXCEPTION, {1}}, {CMD_VERIFY_ILLEGAL_INSTRUCTION, {0}}});
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);
}

TEST_F(HostCommands, CommandsOfOtherFamiliesPassThroughWithoutTheirArgumentsBeingRead) {
    // Asking the parser for a number that the command does not have would raise this count, so it
    // must not move.
    const int32_t internal = TheScreen().m_internalErrors;
    // print takes one text and clear_this_intr none: neither may be asked for a number.
    const std::string out = Run({{CMD_PRINT, {}}}, "passed on");
    Run({{CMD_CLEAR_THIS_INTR, {}}});
    EXPECT_TRUE(Has(out, "passed on")) << out;
    EXPECT_EQ(TheScreen().m_internalErrors, internal);
}

// ---- Verifications of interrupt, status and output-buffer bits -------------------------------------

TEST_F(HostCommands, BitVerificationsCompareTheChannelsBit) {
    // A bit verification and the way to put its bit into either state.
    struct Case {
        const char* name;
        int32_t id;
        std::function<void(ETpu_Sim_Target&, bool)> set;
        // True when the command takes a channel and the expected value. The others take just one
        // argument, chosen in the loop below.
        bool takesExpected;
    };
    // In the per-channel words the clear state sets the other 31 bits: for channel 5, set is 0x20
    // and clear is 0xFFFFFFDF. A verification that tested the whole word or the wrong channel
    // would therefore give the opposite answer.
    const Case cases[] = {
        {"channel interrupt", CMD_VERIFY_CHAN_INTR,
         [](ETpu_Sim_Target& e, bool on) { e.SimChannels().cisr = on ? 1u << kChan : ~(1u << kChan); }, true},
        {"channel overflow", CMD_VERIFY_CHAN_OVERFLOW_INTR,
         [](ETpu_Sim_Target& e, bool on) { e.SimChannels().ciosr = on ? 1u << kChan : ~(1u << kChan); },
         true},
        {"data interrupt", CMD_VERIFY_DATA_INTR,
         [](ETpu_Sim_Target& e, bool on) { e.SimChannels().cdtrsr = on ? 1u << kChan : ~(1u << kChan); },
         true},
        {"data overflow", CMD_VERIFY_DATA_OVERFLOW_INTR,
         [](ETpu_Sim_Target& e, bool on) { e.SimChannels().cdtrosr = on ? 1u << kChan : ~(1u << kChan); },
         true},
        {"microcode exception", 160, [](ETpu_Sim_Target& e, bool on) { e.GlobalException() = on ? 1 : 0; },
         false},
        {"illegal instruction", 161, [](ETpu_Sim_Target& e, bool on) { e.IllegalInstruction() = on ? 1 : 0; },
         false},
        {"output buffer enabled", CMD_VERIFY_OUPUT_BUFFER_ENABLED,
         [](ETpu_Sim_Target& e, bool on) {
             e.Channels().outputBufferEnable = on ? 1u << kChan : ~(1u << kChan);
         },
         false},
    };
    for (const Case& c : cases) {
        // All four combinations are run, because a command that always passed or always failed
        // would agree with half of them.
        for (const bool on : {false, true}) {
            for (const uint32_t expected : {0u, 1u}) {
                SCOPED_TRACE(std::string(c.name) + (on ? " set" : " clear") + " expecting " +
                             std::to_string(expected));
                c.set(*t, on);
                const int32_t failures = TheScreen().m_scriptFailures;
                if (c.takesExpected) {
                    Run({{c.id, {kChan, expected}}});
                } else if (c.id == CMD_VERIFY_OUPUT_BUFFER_ENABLED) {
                    // The enabled and disabled forms carry the expected value in their id.
                    Run({{expected ? CMD_VERIFY_OUPUT_BUFFER_ENABLED : CMD_VERIFY_OUPUT_BUFFER_DISABLED,
                          {kChan}}});
                } else {
                    // The exception and illegal-instruction flags belong to the engine, so these
                    // commands take the expected value and no channel.
                    Run({{c.id, {expected}}});
                }
                // The bit is compared as 0 or 1. With the bit set and 0 expected, one script
                // failure is added and the command returns 1.
                const bool pass = (on ? 1u : 0u) == expected;
                EXPECT_EQ(TheScreen().m_scriptFailures, failures + (pass ? 0 : 1));
                EXPECT_EQ(results.at(0), pass ? 0 : 1);
            }
        }
    }
}

TEST_F(HostCommands, MicrocodeVerificationsNameThemselvesInTheirFailure) {
    // Neither flag is set after the build, so expecting 1 makes both commands fail and print their
    // names.
    const std::string out =
        Run({{CMD_VERIFY_MICROCODE_EXCEPTION, {1}}, {CMD_VERIFY_ILLEGAL_INSTRUCTION, {1}}});
    EXPECT_TRUE(Has(out, "verify_microcode_exception()")) << out;
    EXPECT_TRUE(Has(out, "verify_illegal_instruction()")) << out;
}

// ---- Parameter RAM ---------------------------------------------------------------------------------

struct Pram_Case {
    const char* name;
    // The whole word before the command, chosen so that the bytes or bits that must be kept can be
    // recognised in the result.
    uint32_t before;
    Command command;
    uint32_t after;
};

// The address must be that of an aligned word with a word on either side of it in parameter RAM,
// because both neighbours are filled and checked.
void CheckPramWrites(HostCommands& f, uint32_t address, const std::vector<Pram_Case>& cases) {
    for (const Pram_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three words are written again for each case, so the cases do not depend on their
        // order.
        SetPram32(*f.t, address, c.before);
        SetPram32(*f.t, address + 4, 0x5A5A5A5A);
        SetPram32(*f.t, address - 4, 0xA5A5A5A5);
        f.Run({c.command});
        EXPECT_EQ(f.Pram(address), c.after) << std::hex << f.Pram(address);
        EXPECT_EQ(f.Pram(address + 4), 0x5A5A5A5Au) << "the next word is untouched";
        EXPECT_EQ(f.Pram(address - 4), 0xA5A5A5A5u) << "the word before is untouched";
    }
}

TEST_F(HostCommands, ChannelDataAndBitsWritesReplaceTheirField) {
    const uint32_t ch = kParamChan;
    // Offset 8 of channel 2 is 0x108, and offsets 9 to 11 are the lower bytes of the same word.
    // Bits commands take a start bit counted from the field's top, a count and a value. In "bits32
    // low nibble", start 28 and count 4 give a shift of 32 - 28 - 4 = 0. In the case of the wide
    // value, 0x1FF is cut to eight bits, 0xFF, and shifted by 32 - 8 - 8 = 16 to 0x00FF0000.
    CheckPramWrites(
        *this, kParamBase + 8,
        {
            {"data32", 0xFFFFFFFF, {CMD_WRITE_CHAN_DATA32, {ch, 8, 0x12345678}}, 0x12345678},
            {"data24 keeps the top byte", 0x11223344, {CMD_WRITE_CHAN_DATA24, {ch, 9, 0xABCDEF}}, 0x11ABCDEF},
            {"data16 at offset 0 is bits 31-16",
             0x11223344,
             {CMD_WRITE_CHAN_DATA16, {ch, 8, 0xBEEF}},
             0xBEEF3344},
            {"data16 at offset 1 is bits 23-8",
             0x11223344,
             {CMD_WRITE_CHAN_DATA16, {ch, 9, 0xBEEF}},
             0x11BEEF44},
            {"data16 at offset 2 is bits 15-0",
             0x11223344,
             {CMD_WRITE_CHAN_DATA16, {ch, 10, 0xBEEF}},
             0x1122BEEF},
            {"data8 at offset 0", 0x11223344, {CMD_WRITE_CHAN_DATA8, {ch, 8, 0xAB}}, 0xAB223344},
            {"data8 at offset 3", 0x11223344, {CMD_WRITE_CHAN_DATA8, {ch, 11, 0xAB}}, 0x112233AB},
            {"bits32 top byte", 0, {CMD_WRITE_CHAN_BITS32, {ch, 8, 0, 8, 0xA5}}, 0xA5000000},
            {"bits32 low nibble", 0xFFFFFFF0, {CMD_WRITE_CHAN_BITS32, {ch, 8, 28, 4, 0xF}}, 0xFFFFFFFF},
            {"bits32 value wider than its count",
             0,
             {CMD_WRITE_CHAN_BITS32, {ch, 8, 8, 8, 0x1FF}},
             0x00FF0000},
            {"bits24 counts from bit 23",
             0xFF000000,
             {CMD_WRITE_CHAN_BITS24, {ch, 9, 0, 4, 0xF}},
             0xFFF00000},
            {"bits16 at offset 0", 0, {CMD_WRITE_CHAN_BITS16, {ch, 8, 0, 4, 0xF}}, 0xF0000000},
            {"bits16 at offset 2", 0, {CMD_WRITE_CHAN_BITS16, {ch, 10, 0, 4, 0xF}}, 0x0000F000},
            {"bits8 at offset 1", 0xFFFFFFFF, {CMD_WRITE_CHAN_BITS8, {ch, 9, 4, 4, 0}}, 0xFFF0FFFF},
            {"bits8 at offset 3, last bit", 0, {CMD_WRITE_CHAN_BITS8, {ch, 11, 7, 1, 1}}, 0x00000001},
        });
}

TEST_F(HostCommands, GlobalCommandsAddressParameterRamItself) {
    // Global commands take an address and no channel. 0x206 is the lower half of the word at
    // 0x204; start 4 and count 8 in its 16 bits give a shift of 16 - 4 - 8 = 4, so 0xFF lands as
    // 0x0FF0.
    CheckPramWrites(
        *this, 0x204,
        {
            {"global data32", 0, {CMD_WRITE_GLOBAL_DATA32, {0x204, 0xCAFEF00D}}, 0xCAFEF00D},
            {"global data8 at offset 2", 0x11223344, {CMD_WRITE_GLOBAL_DATA8, {0x206, 0x99}}, 0x11229944},
            {"global bits16 at offset 2", 0, {CMD_WRITE_GLOBAL_BITS16, {0x206, 4, 8, 0xFF}}, 0x00000FF0},
        });
}

TEST_F(HostCommands2, EngineCommandsAreRelativeToTheEngineBase) {
    // The base has to be set first, since the commands below give offsets from it: engine address
    // 1 becomes 0x601, which is bits 23-16 of the word at 0x600.
    Run({{CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR, {0x600}}});
    CheckPramWrites(*this, 0x600,
                    {
                        {"engine data8 at 0x601", 0, {CMD_WRITE_ENGINE_DATA8, {1, 0x5A}}, 0x005A0000},
                        {"engine data24", 0xEE000000, {CMD_WRITE_ENGINE_DATA24, {1, 0x123456}}, 0xEE123456},
                        {"engine bits32", 0, {CMD_WRITE_ENGINE_BITS32, {0, 31, 1, 1}}, 0x00000001},
                    });
}

struct Verify_Case {
    const char* name;
    // The word stored at the channel's parameter base before the command. It must still be there
    // afterwards.
    uint32_t word;
    Command command;
    bool pass;
    uint32_t code;     // stored when it fails
    const char* shown; // the failure text's expected and found values
};

TEST_F(HostCommands, VerificationsCompareTheFieldAndStoreTheirCodeOnFailure) {
    const uint32_t ch = kParamChan;
    // Each size and form of verification has its own code, from 0x487FA340 for data32 to
    // 0x487FA347 for bits8. The bits forms compare the field shifted down to bit 0: the top four
    // bits of 0xBEEF are found as 0xB. They print eight digits whatever their size, while the data
    // forms print the digits of their width.
    const Verify_Case cases[] = {
        {"data32 pass", 0x12345678, {CMD_VERIFY_CHAN_DATA32, {ch, 0, 0x12345678}}, true, 0, ""},
        {"data32 fail",
         0x12345678,
         {CMD_VERIFY_CHAN_DATA32, {ch, 0, 0x12345679}},
         false,
         0x487FA340,
         "   EXPECTED: 0x12345679\n   FOUND:      0x12345678\n"},
        {"bits32 top byte", 0xA5123456, {CMD_VERIFY_CHAN_BITS32, {ch, 0, 0, 8, 0xA5}}, true, 0, ""},
        {"bits32 fail",
         0xA5123456,
         {CMD_VERIFY_CHAN_BITS32, {ch, 0, 0, 8, 0xA4}},
         false,
         0x487FA341,
         "   EXPECTED: 0x000000A4\n   FOUND:      0x000000A5\n"},
        {"data24 ignores the top byte", 0xFF123456, {CMD_VERIFY_CHAN_DATA24, {ch, 1, 0x123456}}, true, 0, ""},
        {"data24 fail",
         0xFF123456,
         {CMD_VERIFY_CHAN_DATA24, {ch, 1, 0x123457}},
         false,
         0x487FA342,
         "   EXPECTED: 0x123457\n   FOUND:      0x123456\n"},
        {"bits24 fail",
         0xFF123456,
         {CMD_VERIFY_CHAN_BITS24, {ch, 1, 0, 4, 0}},
         false,
         0x487FA343,
         "   EXPECTED: 0x00000000\n   FOUND:      0x00000001\n"},
        {"data16 at offset 2", 0x1234BEEF, {CMD_VERIFY_CHAN_DATA16, {ch, 2, 0xBEEF}}, true, 0, ""},
        {"data16 fail",
         0x1234BEEF,
         {CMD_VERIFY_CHAN_DATA16, {ch, 0, 0xBEEF}},
         false,
         0x487FA344,
         "   EXPECTED: 0xBEEF\n   FOUND:      0x1234\n"},
        {"bits16 fail",
         0x1234BEEF,
         {CMD_VERIFY_CHAN_BITS16, {ch, 2, 0, 4, 0xA}},
         false,
         0x487FA345,
         "   EXPECTED: 0x0000000A\n   FOUND:      0x0000000B\n"},
        {"data8 at offset 1", 0x1234BEEF, {CMD_VERIFY_CHAN_DATA8, {ch, 1, 0x34}}, true, 0, ""},
        {"data8 fail",
         0x1234BEEF,
         {CMD_VERIFY_CHAN_DATA8, {ch, 3, 0xEE}},
         false,
         0x487FA346,
         "   EXPECTED: 0xEE\n   FOUND:      0xEF\n"},
        {"bits8 fail",
         0x1234BEEF,
         {CMD_VERIFY_CHAN_BITS8, {ch, 3, 7, 1, 0}},
         false,
         0x487FA347,
         "   EXPECTED: 0x00000000\n   FOUND:      0x00000001\n"},
    };
    for (const Verify_Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPram32(*t, kParamBase, c.word);
        // A passing verification must leave the code at 0, so the code of the case before is
        // cleared first.
        TheScreen().m_currentCode = 0;
        const int32_t failures = TheScreen().m_scriptFailures;
        const std::string out = Run({c.command});
        EXPECT_EQ(TheScreen().m_scriptFailures, failures + (c.pass ? 0 : 1));
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_EQ(results.at(0), c.pass ? 0 : 1);
        // For a passing case the text is empty and this holds for any output; the failure count
        // and the code are what check it.
        EXPECT_TRUE(Has(out, c.shown)) << out;
        EXPECT_EQ(Pram(kParamBase), c.word) << "a verification writes nothing";
    }
}

TEST_F(HostCommands, BitsCommandsThatNameNoBitsOrBitsBeyondTheirFieldAreRefused) {
    const uint32_t ch = kParamChan;
    // The sums go past the field's width: 5 + 31 = 36 bits of 32, 20 + 5 = 25 of 24, 10 + 7 = 17
    // of 16 and 4 + 7 = 11 of 8. A 16-bit access at offset 3 would need a byte from the next word.
    const Refusal_Case cases[] = {
        {"bits32 count 0 write", {CMD_WRITE_CHAN_BITS32, {ch, 0, 0, 0, 0xFF}}, "bit count of 0"},
        {"bits8 count 0 verification", {CMD_VERIFY_CHAN_BITS8, {ch, 0, 0, 0, 0}}, "bit count of 0"},
        {"bits32 5 + 31", {CMD_WRITE_CHAN_BITS32, {ch, 0, 5, 31, 0xFFFFFFFF}}, "names bits beyond its field"},
        {"bits24 20 + 5", {CMD_WRITE_CHAN_BITS24, {ch, 1, 20, 5, 0x1F}}, "names bits beyond its field"},
        {"bits16 10 + 7", {CMD_WRITE_CHAN_BITS16, {ch, 0, 10, 7, 0x7F}}, "names bits beyond its field"},
        {"bits8 4 + 7", {CMD_WRITE_CHAN_BITS8, {ch, 0, 4, 7, 0x7F}}, "names bits beyond its field"},
        {"data16 at offset 3", {CMD_WRITE_CHAN_DATA16, {ch, 3, 0xFFFF}}, "at an address of 3 modulo 4"},
        {"bits16 at offset 3", {CMD_WRITE_CHAN_BITS16, {ch, 3, 0, 4, 0xF}}, "at an address of 3 modulo 4"},
        {"data16 verification at offset 3",
         {CMD_VERIFY_CHAN_DATA16, {ch, 3, 0}},
         "at an address of 3 modulo 4"},
    };
    // Offset 3 is not an even address, so the 16-bit alignment alert would add its own message to
    // the refusal that is counted here.
    Setting_Guard quiet(ALERT_ON_BAD_U16_SCRIPT, 0);
    for (const Refusal_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The next word is filled as well, because a field that ran past its end could reach into
        // it.
        SetPram32(*t, kParamBase, 0x81818181);
        SetPram32(*t, kParamBase + 4, 0x42424242);
        const int32_t failures = TheScreen().m_scriptFailures;
        const int32_t warnings = TheScreen().m_warnings;
        const std::string out = Run({c.command});
        EXPECT_TRUE(Has(out, c.warning)) << out;
        EXPECT_EQ(TheScreen().m_warnings, warnings + 1);
        EXPECT_EQ(TheScreen().m_scriptFailures, failures) << "nothing was compared";
        EXPECT_EQ(Pram(kParamBase), 0x81818181u);
        EXPECT_EQ(Pram(kParamBase + 4), 0x42424242u);
    }
}

TEST_F(HostCommands, AlignmentAlertsWarnWhenEnabledAndTheCommandStillRuns) {
    struct Case {
        const char* name;
        Command command;
        uint32_t alert;
        const char* text; // empty: no alert for this offset
    };
    const uint32_t ch = kParamChan;
    // The offsets that raise no alert are 0 modulo 4 for 32 bits, 1 modulo 4 for 24 bits and an
    // even one for 16 bits. The last three cases are well placed, or a single byte, and must stay
    // quiet with the alert on too.
    const Case cases[] = {
        {"data32 at offset 2",
         {CMD_WRITE_CHAN_DATA32, {ch, 2, 0x11111111}},
         ALERT_ON_BAD_U32_SCRIPT,
         "The address of a 32-bit script command is NOT on a double-even address."},
        {"bits32 at offset 1",
         {CMD_WRITE_CHAN_BITS32, {ch, 1, 0, 4, 1}},
         ALERT_ON_BAD_U32_SCRIPT,
         "The address of a 32-bit script command is NOT on a double-even address."},
        {"data24 at offset 0",
         {CMD_WRITE_CHAN_DATA24, {ch, 0, 0x222222}},
         ALERT_ON_BAD_U24_SCRIPT,
         "The address of a 24-bit script command is NOT on a non single-odd address."},
        {"data16 at offset 1",
         {CMD_WRITE_CHAN_DATA16, {ch, 1, 0x3333}},
         ALERT_ON_BAD_U16_SCRIPT,
         "The address of a 16-bit script command is NOT on an even address."},
        {"data16 at offset 2", {CMD_WRITE_CHAN_DATA16, {ch, 2, 0x3333}}, ALERT_ON_BAD_U16_SCRIPT, ""},
        {"data24 at offset 1", {CMD_WRITE_CHAN_DATA24, {ch, 1, 0x222222}}, ALERT_ON_BAD_U24_SCRIPT, ""},
        {"data8 at offset 3", {CMD_WRITE_CHAN_DATA8, {ch, 3, 0x44}}, ALERT_ON_BAD_U16_SCRIPT, ""},
    };
    for (const Case& c : cases) {
        for (const int32_t enabled : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " alert on" : " alert off"));
            Setting_Guard guard(c.alert, enabled);
            // Every case writes a value that is not 0 into this word, so a word that is no longer
            // 0 proves the command ran. Where the misaligned value landed is not checked.
            SetPram32(*t, kParamBase, 0);
            const std::string out = Run({c.command});
            // The first character of an empty text is its terminator, 0, so the cases without a
            // text expect no alert.
            const bool shown = enabled && *c.text;
            // These words are common to the three alerts, so an alert for another size would also
            // be noticed in a case that expects none.
            EXPECT_EQ(Has(out, "script command is NOT on"), shown) << out;
            if (shown) {
                EXPECT_TRUE(Has(out, c.text)) << out;
            }
            EXPECT_NE(Pram(kParamBase), 0u) << "the command ran";
        }
    }
}

TEST_F(HostCommands, AccessesBeyondParameterRamWarnAndVerificationsFail) {
    // 0xC00 is past the end of parameter RAM, where every access faults.
    std::string out = Run({{CMD_WRITE_GLOBAL_DATA32, {0xC00, 1}}});
    EXPECT_TRUE(Has(out, "The most likely cause is an memory write beyond the end of PRAM.\n")) << out;
    // A write that faults just warns. The failure count is for verifications.
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);
    // The expected value is 0 so that a read which faulted and left 0 behind could not pass as a
    // match.
    out = Run({{CMD_VERIFY_GLOBAL_DATA8, {0xC01, 0}}});
    EXPECT_TRUE(Has(out, "The most likely cause is an memory read beyond the end of PRAM.\n")) << out;
    EXPECT_EQ(TheScreen().m_scriptFailures, 1)
        << "a read fault fails the verification even when 0 is expected";
    // The same code that an 8-bit comparison stores when it fails.
    EXPECT_EQ(TheScreen().m_currentCode, 0x487FA346u);
    out = Run({{CMD_VERIFY_GLOBAL_DATA16, {0xC02, 0}}});
    EXPECT_TRUE(Has(out, "The most likely cause is a memory read beyond the end of PRAM.\n")) << out;
    // The count is not cleared between the commands: one failure from the 8-bit read and one from
    // this.
    EXPECT_EQ(TheScreen().m_scriptFailures, 2);
}

// The same fixture with the screen's log going to a file and report mode on, so that the report
// lines can be read back.
class Report_Lines : public HostCommands {
protected:
    void SetUp() override {
        HostCommands::SetUp();
        ASSERT_EQ(TheScreen().SetLogFile(folder.File("run.log").c_str()), 0);
        TheScreen().SetReportMode(1);
    }
    void TearDown() override {
        // Undone in reverse order, and before the base teardown, so that the screen no longer
        // writes to a log in the test's folder.
        TheScreen().SetReportMode(0);
        TheScreen().SetLogFile("/dev/null");
        HostCommands::TearDown();
    }
};

TEST_F(Report_Lines, EveryVerificationReportsOneLineInTestSuiteMode) {
    SetPram32(*t, kParamBase, 0x1234BEEF);
    // Channel 5's interrupt is pending, so expecting 0 gives a FAIL line. The output buffers are
    // left as the build made them, disabled.
    t->SimChannels().cisr = 1u << kChan;
    const uint32_t ch = kParamChan;
    // The word is 0x1234BEEF, so bits32 with start 0 and count 8 finds 0x12, and bits8 at offset 3
    // finds the top four bits of 0xEF, 0xE. Unlike the failure text on the screen, a report line
    // gives bits8 two digits.
    const std::pair<Command, const char*> cases[] = {
        {{CMD_VERIFY_CHAN_DATA32, {ch, 0, 0x1234BEEF}}, ": Expected 0x1234BEEF, Found 0x1234BEEF [PASS]"},
        {{CMD_VERIFY_CHAN_BITS32, {ch, 0, 0, 8, 0x13}}, ": Expected 0x00000013, Found 0x00000012 [FAIL]"},
        {{CMD_VERIFY_CHAN_DATA24, {ch, 1, 0x34BEEF}}, ": Expected 0x34BEEF, Found 0x34BEEF [PASS]"},
        {{CMD_VERIFY_CHAN_DATA16, {ch, 2, 0xBEEF}}, ": Expected 0xBEEF, Found 0xBEEF [PASS]"},
        {{CMD_VERIFY_CHAN_BITS8, {ch, 3, 0, 4, 0xE}}, ": Expected 0x0E, Found 0x0E [PASS]"},
        {{CMD_VERIFY_CHAN_INTR, {kChan, 0}}, ": Expected 0, Found 1 [FAIL]"},
        {{CMD_VERIFY_OUPUT_BUFFER_DISABLED, {kChan}}, ": Expected 0, Found 0 [PASS]"},
    };
    // All the commands run first and the log is read once after them. Passing and failing
    // verifications both have to leave a line.
    for (const auto& [command, line] : cases) {
        Run({command});
    }
    std::ifstream in(folder.File("run.log"), std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    for (const auto& [command, line] : cases) {
        EXPECT_TRUE(Has(log.str(), std::string(", Line 1 ") + line)) << line << "\n" << log.str();
    }
}

// ---- vector ----------------------------------------------------------------------------------------

TEST_F(HostCommands, VectorLoadsKeepThePinsAndAreRefusedOnceBehaviourIsActive) {
    // The vector file goes through the preprocessor beside the program.
    File_Name savedProgram;
    // The program path is a shared setting, so it is saved here and put back at the end of the
    // test.
    TheSettings().GetProgramPath(savedProgram);
    TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
    // With this alert on, a vector file that failed to load would print a message, and the check
    // for empty output would catch it.
    Setting_Guard alert(ALERT_ON_VECTOR_LOAD_FAILURE, 1);
    const std::string vectors =
        WriteScript("pins.vec", "node In3 ch3.in\nnode In4 ch4.in\ngroup Pair In3 In4\n"
                                "state none 00\nstate first 10\nfrequency 5\nwave Pair first 2 none 2 end\n");
    uint32_t pins[4] = {};
    ASSERT_EQ(t->vtt_ReadPinStates(pins), 0);
    // A pattern with bits set and clear, so that a load which reset the pins would show in the
    // comparison below.
    pins[2] = 0x00F0000F;
    ASSERT_EQ(t->vtt_WritePinStates(pins), 0);
    const std::string out = Run({{CMD_VECTOR, {}}}, vectors.c_str());
    EXPECT_EQ(out, "") << "the eTPU target handles vector itself";
    // Starts at a value that is no channel, so the 3 can only come from the lookup.
    int32_t node = -1;
    EXPECT_EQ(t->vtt_LookupPinName("In3", node, 1), 0) << "the file was loaded";
    EXPECT_EQ(node, 3);
    uint32_t after[4] = {};
    ASSERT_EQ(t->vtt_ReadPinStates(after), 0);
    EXPECT_EQ(std::memcmp(pins, after, sizeof pins), 0) << "loading vectors leaves the pins";

    // Recording a behaviour file is what makes behaviour verification active. The same vector file
    // that loaded a moment ago must now be refused.
    ASSERT_EQ(t->vtt_CreateEBehaviorFile(folder.File("rec.ebv").c_str()), 0);
    ASSERT_TRUE(t->vtt_IsEBehaviorRecording());
    const std::string refused = Run({{CMD_VECTOR, {}}}, vectors.c_str());
    EXPECT_TRUE(Has(refused, "Unable to load a Vector File once behavior verification data has been loaded."))
        << refused;
    t->vtt_CloseEBehaviorFile();
    TheSettings().SetProgramPath(savedProgram.path());
}

// ---- Settings --------------------------------------------------------------------------------------

Setting_Access_Data Read(Top_ETpu_Target& t, int32_t id, int32_t index = kChan) {
    // The second argument is 0 to read and 1 to write. The answer is in the member that fits the
    // setting's width, such as value16, value24, Bit1() or text, so the caller has to pick the
    // right one.
    Setting_Access_Data d(id, 0);
    d.index = index;
    t.vtt_SettingxAccess(d);
    return d;
}

TEST_F(HostCommands, SettingReadsShowTheImagesAndHostRegisters) {
    HostWrite(*t, kTbcr, TbcrOf(2, 5, 2, 3, 1));
    HostWrite(*t, kEcr, 3);
    HostWrite(*t, kChanConfig, 0x123);
    ETpuChannelImage& c = t->Channels();
    // Plane 2 and plane 0 of the channel's three-bit IPAC A are set and plane 1 is not, which
    // reads as binary 101, or 5.
    c.ipacA2.Write(1u << kChan);
    c.ipacA0 = 1u << kChan;
    c.opacB[kChan] = 6;
    c.pdcm[kChan] = 0xB;
    c.flag1 = 1u << kChan;
    t->Regs().trr = 0x1FF;
    // The register holds the base in units of 8 bytes and the setting shows the address: 0x123 x 8
    // = 0x918.
    EXPECT_EQ(Read(*t, setting_id::ETPU_CHAN_BASE).value16, 0x123u * 8);
    EXPECT_EQ(Read(*t, setting_id::ETPU_IPAC_A).Bits3(), 5u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_OPAC_B).Bits3(), 6u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_PDCM).Bits4(), 0xBu);
    EXPECT_EQ(Read(*t, setting_id::ETPU_FLAG1).Bit1(), 1u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_FLAG0).Bit1(), 0u);
    // Divisors are shown as the stored prescaler plus one: 3 reads as 4 for TCR1 and 5 as 6 for
    // TCR2.
    EXPECT_STREQ(Read(*t, setting_id::ETPU_TCR1_DIVISOR_TEXT).text, "  4");
    EXPECT_STREQ(Read(*t, setting_id::ETPU_TCR2_DIVISOR_TEXT).text, "  6");
    EXPECT_EQ(Read(*t, setting_id::ETPU_ENTRY_TABLE_BASE).value16, 3u << 11);
    // The integer part counts units of 512. 0x1FF is 511, one short of a whole unit, while 0x400
    // is 1024 and reads 2.
    EXPECT_EQ(Read(*t, setting_id::ETPU_TRR_INTEGER).value16, 0x8000u) << "a TRR below 512 reads 0x8000";
    t->Regs().trr = 0x400;
    EXPECT_EQ(Read(*t, setting_id::ETPU_TRR_INTEGER).value16, 2u);
    EXPECT_STREQ(Read(*t, setting_id::ETPU_TOOTH_EDGE_TEXT).text,
                 "Physical tooth detection on falling TCRCLK pin edge");
    EXPECT_EQ(Read(*t, setting_id::ETPU_TOOTH_EDGE_TEXT).valid, 1);
    // (TCR1P x 2 + 2) clock periods of 10 ns.
    EXPECT_STREQ(Read(*t, setting_id::ETPU_TCR1_SOURCE_TEXT).text, "80.0 nS");
    EXPECT_EQ(Read(*t, setting_id::ETPU_CONTINUOUS_CAPTURE).valid, 0);
    EXPECT_STREQ(Read(*t, setting_id::ETPU_ANGLE_PLL_TEXT).text,
                 "Normal    (PLL operating, next physical tooth not yet detected)");
    t->Regs().anglePll = 3;
    EXPECT_STREQ(Read(*t, setting_id::ETPU_ANGLE_PLL_TEXT_2).text, "Orvanta BUG, INVALID ANGLE MODE");
    // Index 32 is the channel being serviced.
    HostWrite(*t, 0x400 + 16 * 7, 0x40);
    // With channel 7 in service, index 32 has to give channel 7's base, 0x40 x 8 = 0x200, and not
    // that of channel 5.
    t->Regs().chan = 7;
    EXPECT_EQ(Read(*t, setting_id::ETPU_CHAN_BASE, 32).value16, 0x200u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_CHAN_BASE, 99).value16,
              Read(*t, setting_id::ETPU_CHAN_BASE, 31).value16)
        << "other indices are clamped";
}

TEST_F(HostCommands, ChannelHardwareSettingsReadTheChannelsOwnBit) {
    // The two units get different values, so an answer taken from the wrong unit shows.
    t->WriteMatchA(0xABC123, kChan);
    t->WriteMatchB(0x000456, kChan);
    t->SetMatchTimeBaseA(kChan, true);
    ETpuChannelImage& c = t->Channels();
    c.captureB[kChan] = 0x654321;
    c.mrlA.Write(1u << kChan);
    c.tdlB.Write(1u << kChan);
    // Here, and for the service disable below, channel 5's bit is the one that is clear. Channel 6
    // must then read 1, which shows that the index picks the bit.
    c.mrleB.Write(~(1u << kChan));
    c.outputBufferEnable = 1u << kChan;
    c.serviceDisable = ~(1u << kChan);
    EXPECT_EQ(Read(*t, setting_id::ETPU_MATCH_A).value24, 0xABC123u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_MATCH_B).value24, 0x000456u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_CAPTURE_B).value24, 0x654321u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_MATCH_TIME_BASE_A).Bit1(), 1u) << "unit A matches on TCR2";
    EXPECT_EQ(Read(*t, setting_id::ETPU_MATCH_TIME_BASE_B).Bit1(), 0u);
    const std::pair<int32_t, uint32_t> bits[] = {{setting_id::ETPU_MRL_A, 1},
                                                 {setting_id::ETPU_MRL_B, 0},
                                                 {setting_id::ETPU_TDL_B, 1},
                                                 {setting_id::ETPU_TDL_A, 0},
                                                 {setting_id::ETPU_MRLE_B, 0},
                                                 {setting_id::ETPU_MRLE_A, 0},
                                                 {setting_id::ETPU_OUTPUT_BUFFER_ENABLE, 1},
                                                 {setting_id::ETPU_MTD, 0}};
    for (const auto& [id, bit] : bits) {
        EXPECT_EQ(Read(*t, id).Bit1(), bit) << id;
        // The next channel has the opposite value for the two inverted words and 0 for the rest,
        // which have at most channel 5's bit set.
        EXPECT_EQ(Read(*t, id, kChan + 1).Bit1(),
                  id == setting_id::ETPU_MRLE_B || id == setting_id::ETPU_MTD ? 1u : 0u)
            << id << " of the next channel";
    }
    EXPECT_STREQ(Read(*t, setting_id::CODE_MEMORY_SIZE_TEXT).text, "16K") << "16 KB of code memory";
}

TEST_F(HostCommands, TimerTextsFollowTheAngleClock) {
    // No TCR1 tick time unless TCR1CTL is 2: every time text is not available.
    HostWrite(*t, kTbcr, TbcrOf(0, 0, 0, 0));
    for (const int32_t id : {setting_id::ETPU_ANGLE_TICK_TIME_TEXT, setting_id::ETPU_TOOTH_TIME_TEXT,
                             setting_id::ETPU_REVOLUTION_TIME_TEXT, setting_id::ETPU_RPM_TEXT}) {
        const Setting_Access_Data d = Read(*t, id);
        EXPECT_STREQ(d.text, " --- ") << id;
        EXPECT_EQ(d.valid, 0) << id;
    }
    // 10 ns clock, TCR1P 0: a 20 ns TCR1 tick; TRR 512 is one tick per angle tick.
    HostWrite(*t, kTbcr, TbcrOf(0, 0, 2, 0));
    // TRR counts in units of 1/512 of a TCR1 tick, so 512 makes an angle tick equal to one TCR1
    // tick: 1.00 clocks and 20 ns.
    t->Regs().trr = 512;
    EXPECT_STREQ(Read(*t, setting_id::ETPU_ANGLE_TICK_TIME_TEXT).text, "20.0 nS")
        << Read(*t, setting_id::ETPU_ANGLE_TICK_TIME_TEXT).text;
    EXPECT_STREQ(Read(*t, setting_id::ETPU_CLOCKS_PER_ANGLE_TICK_TEXT).text, "1.00");
    // The 72 teeth make one cycle of two revolutions, which is where the 36 teeth in the
    // revolution time below come from.
    EXPECT_EQ(Read(*t, setting_id::ETPU_TEETH_PER_CYCLE).value32, 72u);
    const std::string tooth = Read(*t, setting_id::ETPU_TOOTH_TIME_TEXT).text;
    const std::string revolution = Read(*t, setting_id::ETPU_REVOLUTION_TIME_TEXT).text;
    EXPECT_NE(tooth, revolution);
    // 720 ns is already shown in microseconds.
    EXPECT_TRUE(Has(revolution, "uS")) << revolution;
    // A 20 ns tooth x 36 = 720 ns a revolution: 83,333,333.33 revolutions a minute.
    ASSERT_EQ(Read(*t, setting_id::ETPU_TICKS_PER_TOOTH).value32, 1u);
    // 60 s / 720 ns = 83,333,333.33.
    EXPECT_STREQ(Read(*t, setting_id::ETPU_RPM_TEXT).text, "83333333.33");
}

TEST_F(HostCommands, OnlyTheFourHostFieldsAreWrittenHere) {
    // Fills both the 16-bit value and the single bit, so that one helper serves both widths of
    // setting, and returns what the write printed.
    auto write = [&](int32_t id, uint32_t value16, uint32_t bit = 0) {
        Setting_Access_Data d(id, 1);
        d.index = kChan;
        d.value16 = static_cast<uint16_t>(value16);
        d.SetBit1(bit);
        return CaptureScreen([&] { t->vtt_SettingxAccess(d); });
    };
    HostWrite(*t, kChanConfig, (1u << 28) | 0x10);
    // Unlike the script command, which refuses an address with any of its low three bits set, the
    // setting drops them: 0x3FFF / 8 gives 0x7FF. Priority 1 in bits 29-28 must survive.
    write(setting_id::ETPU_CHAN_BASE, 0x3FFF);
    EXPECT_EQ(Host(kChanConfig), (1u << 28) | 0x7FFu) << "CPBA only";
    // The first address past the range. The register must keep the value of the write before.
    const std::string refused = write(setting_id::ETPU_CHAN_BASE, 0x4000);
    EXPECT_TRUE(Has(refused, "Out of range parameter RAM address.\nValid range is 0x0 to 0x3fff")) << refused;
    EXPECT_EQ(Host(kChanConfig), (1u << 28) | 0x7FFu);
    write(setting_id::ETPU_ENTRY_TABLE_BASE, 0xF800);
    EXPECT_EQ(Host(kEcr) & 0x1F, 31u);
    write(setting_id::ETPU_PRIORITY_PASSING_DISABLE, 0, 1);
    // ECR bit 7 exists on eTPU2 only: the eTPU1 engine keeps it 0.
    EXPECT_EQ(Host(kEcr) & 0x80, 0u);
    // An id this target only reads is not written here.
    const std::vector<uint32_t> registers = Registers();
    // The divisor text is derived from TBCR. Writing it must not reach the prescaler, so the whole
    // snapshot has to stay equal.
    Setting_Access_Data divisor(setting_id::ETPU_TCR1_DIVISOR_TEXT, 1);
    divisor.value16 = 7;
    t->vtt_SettingxAccess(divisor);
    EXPECT_EQ(Registers(), registers);
    // Another id reaches the settings: continuous verification is a setting, not a register.
    Setting_Guard guard(CONTINUOUS_VERIFY_ON, 0);
    Setting_Access_Data d(setting_id::CONTINUOUS_VERIFY, 1);
    d.SetBit1(1);
    t->vtt_SettingxAccess(d);
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 1);
}

TEST_F(HostCommands2, EngineBaseAndPassingDisableSettings) {
    Setting_Access_Data d(setting_id::ETPU_ENGINE_BASE, 1);
    d.value16 = 0x3E00;
    t->vtt_SettingxAccess(d);
    // 0x3E00 / 0x200 = 31, which fills ECR bits 12-8. Reading the setting gives the address again,
    // not the field.
    EXPECT_EQ(Host(kEcr) & 0x1F00u, 0x1F00u);
    EXPECT_EQ(Read(*t, setting_id::ETPU_ENGINE_BASE).value16, 0x3E00u);
    Setting_Access_Data p(setting_id::ETPU_PRIORITY_PASSING_DISABLE, 1);
    p.SetBit1(1);
    t->vtt_SettingxAccess(p);
    EXPECT_EQ(Read(*t, setting_id::ETPU_PRIORITY_PASSING_DISABLE).Bit1(), 1u);
}

// The script language's eTPU register names reach the register they name.
TEST_F(HostCommands, RegisterNamesOfTheScriptLanguageReadTheirRegister) {
    struct Case {
        // The enumeration that the name is looked up in. It follows the register's width, and so
        // decides which member get reads.
        uint32_t type;
        const char* name;
        int32_t id;
        // Stores the value straight in the register image, so that the read alone is under test.
        std::function<void(ETpuRegisterImage&)> set;
        std::function<uint32_t(const Setting_Access_Data&)> get;
        uint32_t value;
    };
    // One reader for each width. A setting answers in the member of its own width, so reading
    // another one would not test the register.
    auto v24 = [](const Setting_Access_Data& d) { return d.value24; };
    auto v16 = [](const Setting_Access_Data& d) { return uint32_t{d.value16}; };
    auto v8 = [](const Setting_Access_Data& d) { return uint32_t{d.value8}; };
    auto b1 = [](const Setting_Access_Data& d) { return d.Bit1(); };
    // The P names are views of one 32-bit register: REG_P is its low 24 bits, so 0xFF666666 reads
    // as 0x666666, and REG_P_31_16 of 0xABCD0000 reads as 0xABCD.
    const Case cases[] = {
        {ENUM_REG32, "REG_P_31_0", 431, [](ETpuRegisterImage& r) { r.p = 0x89ABCDEF; },
         [](const Setting_Access_Data& d) { return d.value32; }, 0x89ABCDEF},
        {ENUM_REG24, "REG_A", 427, [](ETpuRegisterImage& r) { r.a = 0x111111; }, v24, 0x111111},
        {ENUM_REG24, "REG_B", 464, [](ETpuRegisterImage& r) { r.b = 0x222222; }, v24, 0x222222},
        {ENUM_REG24, "REG_C_REG", 465, [](ETpuRegisterImage& r) { r.cReg = 0x333333; }, v24, 0x333333},
        {ENUM_REG24, "REG_D", 466, [](ETpuRegisterImage& r) { r.d = 0x444444; }, v24, 0x444444},
        {ENUM_REG24, "REG_DIOB", 428, [](ETpuRegisterImage& r) { r.diob = 0x555555; }, v24, 0x555555},
        {ENUM_REG24, "REG_P", 467, [](ETpuRegisterImage& r) { r.p = 0xFF666666; }, v24, 0x666666},
        {ENUM_REG24, "REG_SR", 429, [](ETpuRegisterImage& r) { r.sr = 0x777777; }, v24, 0x777777},
        {ENUM_REG24, "REG_ERTA", 462, [](ETpuRegisterImage& r) { r.ertA = 0x888888; }, v24, 0x888888},
        {ENUM_REG24, "REG_ERTB", 463, [](ETpuRegisterImage& r) { r.ertB = 0x999999; }, v24, 0x999999},
        {ENUM_REG24, "REG_TCR1", 416, [](ETpuRegisterImage& r) { r.tcr1 = 0xAAAAAA; }, v24, 0xAAAAAA},
        {ENUM_REG24, "REG_TCR2", 417, [](ETpuRegisterImage& r) { r.tcr2 = 0xBBBBBB; }, v24, 0xBBBBBB},
        {ENUM_REG24, "REG_TICK_RATE", 475, [](ETpuRegisterImage& r) { r.trr = 0xCCCCCC; }, v24, 0xCCCCCC},
        {ENUM_REG24, "REG_MACH", 493, [](ETpuRegisterImage& r) { r.mach = 0xDDDDDD; }, v24, 0xDDDDDD},
        {ENUM_REG24, "REG_MACL", 494, [](ETpuRegisterImage& r) { r.macl = 0xEEEEEE; }, v24, 0xEEEEEE},
        {ENUM_REG16, "REG_RETURN_ADDR", 457, [](ETpuRegisterImage& r) { r.rar = 0x1234; }, v16, 0x1234},
        {ENUM_REG16, "REG_P_31_16", 473, [](ETpuRegisterImage& r) { r.p = 0xABCD0000; }, v16, 0xABCD},
        {ENUM_REG16, "REG_P_15_0", 472, [](ETpuRegisterImage& r) { r.p = 0x0000DCBA; }, v16, 0xDCBA},
        {ENUM_REG8, "REG_LINK", 435, [](ETpuRegisterImage& r) { r.link = 0x5C; }, v8, 0x5C},
        {ENUM_REG8, "REG_P_31_24", 471, [](ETpuRegisterImage& r) { r.p = 0x4D000000; }, v8, 0x4D},
        {ENUM_REG8, "REG_P_23_16", 470, [](ETpuRegisterImage& r) { r.p = 0x003E0000; }, v8, 0x3E},
        {ENUM_REG8, "REG_P_15_8", 469, [](ETpuRegisterImage& r) { r.p = 0x00002F00; }, v8, 0x2F},
        {ENUM_REG8, "REG_P_7_0", 468, [](ETpuRegisterImage& r) { r.p = 0x0000001A; }, v8, 0x1A},
        {ENUM_REG5, "REG_CHAN", 436, [](ETpuRegisterImage& r) { r.chan = 0x13; },
         [](const Setting_Access_Data& d) { return d.Bits5(); }, 0x13},
        {ENUM_REG1, "REG_Z", 440, [](ETpuRegisterImage& r) { r.z = 1; }, b1, 1},
        {ENUM_REG1, "REG_C_FLAG", 441, [](ETpuRegisterImage& r) { r.c = 1; }, b1, 1},
        {ENUM_REG1, "REG_N", 442, [](ETpuRegisterImage& r) { r.n = 1; }, b1, 1},
        {ENUM_REG1, "REG_V", 443, [](ETpuRegisterImage& r) { r.v = 1; }, b1, 1},
        {ENUM_REG1, "REG_MZ", 495, [](ETpuRegisterImage& r) { r.mz = 1; }, b1, 1},
        {ENUM_REG1, "REG_MC", 496, [](ETpuRegisterImage& r) { r.mc = 1; }, b1, 1},
        {ENUM_REG1, "REG_MN", 497, [](ETpuRegisterImage& r) { r.mn = 1; }, b1, 1},
        {ENUM_REG1, "REG_MV", 498, [](ETpuRegisterImage& r) { r.mv = 1; }, b1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = 0;
        ASSERT_EQ(LookupEnumValue(c.type, script_kind::ETPU_SIM, c.name, id), 0);
        // The number is pinned as well as the name, since the target's setting access is reached
        // by this id.
        EXPECT_EQ(static_cast<int32_t>(id), c.id);
        ETpuRegisterImage& r = t->Regs();
        // The image is cleared for each case. Several cases write P, and a value left from an
        // earlier one could hide a name that reaches the wrong register.
        r = ETpuRegisterImage{};
        c.set(r);
        const Setting_Access_Data d = Read(*t, static_cast<int32_t>(id));
        EXPECT_EQ(d.valid, 1);
        EXPECT_EQ(c.get(d), c.value);
    }
    uint32_t id = 0;
    ASSERT_EQ(LookupEnumValue(ENUM_REG16, script_kind::ETPU_SIM, "REG_TOOTH_PROGRAM", id), 0);
    EXPECT_EQ(id, 474u);
    t->vtt_WriteTpr(0x155);
    // The tooth program register is written through the target's own call and not through the
    // image, so the setting is compared with what the target reads back.
    EXPECT_EQ(Read(*t, static_cast<int32_t>(id)).value16, t->vtt_ReadTpr());
}

} // namespace
