// Script commands that code on a target leaves in its data memory: blocks laid out by the C builder (as a
// target's run-time library would) in the data memory of two SIM12 targets, in both byte orders.

#include "engine/framework/run/ScriptHelperRunTime.h"

#include "common/Screen.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Run_Time_Header_Builder.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

constexpr uint32_t kHeader = 0x100;
constexpr uint32_t kTargetName = 0x300;
constexpr uint32_t kCommandName = 0x400;
constexpr uint32_t kText = 0x500;
constexpr uint32_t kDataEnd = 0x10000; // the first data address that faults
constexpr uint32_t kDataMask = 0x20;   // CPU12_DATA_SPACE
constexpr uint32_t kPrintCode = 0x748009a8;

constexpr const char* kSignature =
    "A Backdoor Script Exception has been detected\nBut a signature in the script "
    "header is invalid.";
// Differs from kUnreadable only in the break after "executed", a space here and a newline there.
// That is how the tests tell an unreadable block from an unreadable text.
constexpr const char* kUnreadableHeader =
    "A Backdoor Script could not be executed because the memory could not be read";
constexpr const char* kUnreadable =
    "A Backdoor Script could not be executed\nbecause the memory could not be read";
constexpr const char* kNoDestination =
    "A Backdoor Script could not be executed because destination target name could not be read.";
constexpr const char* kNotAllowed =
    "A Backdoor Script could not be executed\nbecause this script command is not allowed for this target.\n";
constexpr const char* kFailed =
    "A Backdoor Script could not be executed\nbecause, ... because, ... because, ...\n"
    "Oh crap.  I have no idea why not.\nMaybe you should talk to my lawyer.\n";

// A plain substring search, so other output around the message doesn't matter.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Splits the count into two 32-bit words: 10,000,000,000 fs, which is 10 microseconds, becomes 2
// and 1,410,065,408.
Time96 Fs(uint64_t femtoseconds) {
    return Time96{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds), 0};
}

// The screen is shared by the whole process, so its counters and current code would otherwise
// carry over from one test or case to the next.
void ClearSink() {
    Screen& screen = TheScreen();
    screen.m_currentCode = 0;
    // Every counter of the verdict: tests that ran before in this process may have left any of them.
    screen.m_logFailures = 0;
    screen.m_notices = 0;
    screen.m_scriptFailures = 0;
    screen.m_behaviorFailures = 0;
    screen.m_warnings = 0;
    screen.m_errors = 0;
    screen.m_internalErrors = 0;
}

// A block's argument: a word (integers, enumeration values, text addresses) or a double.
using Arg = std::variant<uint32_t, double>;

// The result starts at -1, which no test expects, so a call that never set it can't pass for 0 or
// 1.
struct Outcome {
    int32_t result = -1;
    std::string shown;
};

// Not derived from testing::Test, so that both a parameterized and a plain fixture can build on
// it.
class Run_Time_Fixture {
protected:
    // The ASSERTs return from this function alone; a SetUp that goes on to use the targets has to
    // check for a fatal failure itself.
    void Build() {
        ClearSink();
        const std::string script = folder.File("Sim12_Run_Time.VrexBuild");
        // The script is run from a copy in the temporary folder, not from the shared test data.
        std::filesystem::copy_file(std::string(VREX_TEST_DATA_DIR) + "/Sim12_Run_Time.VrexBuild", script);
        int32_t built = 1;
        const std::string shown = CaptureScreen([&] { built = manager.RunBuildScriptFile(script.c_str()); });
        ASSERT_EQ(built, 0) << shown;
        hex = manager.FindTargetByName("Hex");
        other = manager.FindTargetByName("Other");
        ASSERT_NE(hex, NO_TARGET);
        ASSERT_NE(other, NO_TARGET);
        // PutWord relies on this order when it lays out the targets' own words.
        ASSERT_EQ(manager.GetTarget(hex)->GetByteOrder(), 0) << "the SIM12 keeps its memory big-endian";
        ClearSink();
    }

    Top_Mem_Map& Map(int32_t slot) { return manager.GetTarget(slot)->GetMemMap(); }
    // Writes through the map's image call and expects a result of 0, so a setup that touches
    // faulting memory fails the test here.
    void Put(int32_t slot, uint32_t address, const void* bytes, size_t size) {
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes),
                                  static_cast<const uint8_t*>(bytes) + size);
        // One fault byte for each byte written.
        std::vector<uint8_t> faults(size);
        ASSERT_EQ(
            Map(slot).vmm_WriteImage(copy.data(), static_cast<uint32_t>(size), 5, address, faults.data()), 0);
    }
    // The text with its terminator unless told otherwise; the address.
    uint32_t PutText(uint32_t address, const std::string& text, bool terminated = true, int32_t slot = -1) {
        // A negative slot stands for Hex. The extra byte is the terminator that c_str() supplies,
        // so leaving it out makes the text run on into whatever memory holds next.
        Put(slot < 0 ? hex : slot, address, text.c_str(), text.size() + (terminated ? 1 : 0));
        return address;
    }
    // A word as the SIM12's own memory holds it.
    void PutWord(int32_t slot, uint32_t address, uint32_t value) {
        // High byte first whatever the test's parameter is, since that flag governs the layout of
        // the script block and not the target's memory.
        const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Put(slot, address, bytes, sizeof bytes);
    }
    // The block at kHeader in Hex's data memory, the command's name at kCommandName.
    Rts_Builder Block(int little, const std::string& command, const std::vector<Arg>& args,
                      uint32_t targetName = 0) {
        Rts_Builder builder;
        // Storing the command's name is part of this call: PutText writes it to Hex and returns
        // the address that goes into the block.
        rts_begin(&builder, little, targetName, PutText(kCommandName, command));
        for (const Arg& arg : args) {
            if (const uint32_t* word = std::get_if<uint32_t>(&arg)) {
                // A failed add would leave the argument out, so it is reported here and not later
                // as a puzzling script error.
                EXPECT_EQ(rts_add_word(&builder, *word), 0);
            } else {
                EXPECT_EQ(rts_add_double(&builder, std::get<double>(arg)), 0);
            }
        }
        Put(hex, kHeader, builder.bytes, sizeof builder.bytes);
        return builder;
    }
    // The time and its flag belong to the caller: the reader reads and changes them, and they last
    // from one run to the next.
    Outcome Run(ScriptHelperRunTime& reader, int little, Time96& time, uint8_t& timeSet,
                uint32_t header = kHeader) {
        Outcome outcome;
        outcome.shown =
            CaptureScreen([&] { outcome.result = reader.DoOneScript(little, header, time, timeSet); });
        return outcome;
    }

    // Declared before the manager so that it is destroyed after it, and the folder still exists
    // while the manager shuts down.
    Temp_Folder folder;
    Top_Obj_Mgr manager;
    int32_t hex = NO_TARGET;
    int32_t other = NO_TARGET;
};

// The parameter is the byte-order flag the trapping target passes.
class RunTimeScript : public Run_Time_Fixture, public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Build();
        // Without this check a failed build would go on to ask for the memory map of NO_TARGET.
        if (HasFatalFailure()) {
            return;
        }
        // The last argument leaves the reader without a configured destination, so a block with
        // name address 0 acts on Hex itself.
        reader = std::make_unique<ScriptHelperRunTime>(manager, Map(hex), hex,
                                                       TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE),
                                                       TopScriptHelper::kNoTarget);
    }
    void TearDown() override { ClearSink(); }
    int Little() const { return GetParam(); }
    // This overload hides the base class's one, which is why the test that needs the other byte
    // order calls it by its full name.
    Rts_Builder Block(const std::string& command, const std::vector<Arg>& args, uint32_t targetName = 0) {
        return Run_Time_Fixture::Block(Little(), command, args, targetName);
    }
    Outcome Run(uint32_t header = kHeader) {
        return Run_Time_Fixture::Run(*reader, Little(), time, timeSet, header);
    }

    std::unique_ptr<ScriptHelperRunTime> reader;
    // A start other than zero lets a test notice a command that changes the time when it
    // shouldn't.
    Time96 time = Fs(123456789);
    uint8_t timeSet = 0;
};

TEST_P(RunTimeScript, ABlockWhoseMarkersDoNotMatchIsIgnored) {
    // Laid out in the other byte order, the markers read back swapped.
    Run_Time_Fixture::Block(!Little(), "print", {PutText(kText, "must not show")});
    Outcome swapped = Run();
    EXPECT_EQ(swapped.result, 1);
    EXPECT_TRUE(Has(swapped.shown, kSignature)) << swapped.shown;
    EXPECT_FALSE(Has(swapped.shown, "must not show"));

    Block("print", {PutText(kText, "must not show")});
    // The block above is laid out correctly, and just its second marker is spoilt. Zero reads the
    // same in both byte orders, so PutWord's fixed order doesn't matter.
    PutWord(hex, kHeader + RTS_OFFSET_MARKER_2, 0);
    Outcome second = Run();
    EXPECT_EQ(second.result, 1);
    EXPECT_TRUE(Has(second.shown, kSignature)) << second.shown;
    EXPECT_FALSE(Has(second.shown, "must not show"));
    // One warning for each of the two ignored blocks.
    EXPECT_EQ(TheScreen().m_warnings, 2);
    EXPECT_EQ(timeSet, 0);
}

TEST_P(RunTimeScript, TimingCommandsOnlyHandBackTheTime) {
    // The argument is in microseconds and the times are in femtoseconds, a factor of
    // 1,000,000,000. wait_time adds to the time it is given: 0.5 turns 7 into 500,000,007. at_time
    // replaces it, even with an earlier one: 2.5 turns 99,999,999,999 into 2,500,000,000.
    const struct {
        const char* command;
        double microseconds;
        Time96 before;
        Time96 after;
    } cases[] = {
        {"wait_time", 10.0, Fs(123456789), Fs(123456789 + 10000000000ull)},
        {"wait_time", 0.5, Fs(7), Fs(7 + 500000000ull)},
        {"at_time", 2.5, Fs(99999999999ull), Fs(2500000000ull)},
        {"AT_TIME", 1.0, Fs(0), Fs(1000000000ull)}, // command names ignore letter case
    };
    for (const auto& c : cases) {
        Block(c.command, {c.microseconds});
        time = c.before;
        // Cleared for each case, or the 1 left by the previous command would satisfy the check.
        timeSet = 0;
        // The time set would also stop any command from running: a print would show up.
        const Outcome outcome = Run();
        EXPECT_EQ(outcome.result, 0) << c.command;
        EXPECT_EQ(timeSet, 1) << c.command;
        EXPECT_EQ(time, c.after) << c.command << " " << time.middle << ":" << time.low;
        EXPECT_EQ(outcome.shown, "") << c.command;
    }
    EXPECT_EQ(TheScreen().CountSum(), 0);
}

TEST_P(RunTimeScript, PrintByTextAddressReachesTheTargetsExecutor) {
    // The block carries the text's address and not its characters, so the reader must fetch them
    // from Hex's memory.
    Block("print", {PutText(kText, "counter reached the limit")});
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(Has(outcome.shown, "counter reached the limit")) << outcome.shown;
    // ClearSink left the code at 0, so this value can only come from the command that just ran.
    EXPECT_EQ(TheScreen().m_currentCode, kPrintCode) << "the shared print command armed its code";
    EXPECT_EQ(timeSet, 0);
    EXPECT_EQ(time, Fs(123456789));
}

TEST_P(RunTimeScript, VerifyMemU32ChecksTheDestinationsMemory) {
    // Both targets hold a different value at the same address, so the outcome shows whose memory
    // was checked.
    PutWord(hex, 0x800, 0x12345678);
    PutWord(other, 0x800, 0xCAFEF00D);
    const uint32_t otherName = PutText(kTargetName, "Other");
    // The mask applies before the comparison: 0x12345678 under 0xFFFF0000 is 0x12340000 and
    // passes, while under the full mask 0x12345679 fails by its last bit.
    const struct {
        uint32_t targetName;
        uint32_t mask;
        uint32_t expected;
        int32_t failures;
    } cases[] = {
        {0, 0xFFFFFFFF, 0x12345678, 0},         {0, 0xFFFFFFFF, 0x12345679, 1},
        {0, 0xFFFF0000, 0x12340000, 0},         {otherName, 0xFFFFFFFF, 0xCAFEF00D, 0},
        {otherName, 0xFFFFFFFF, 0x12345678, 1},
    };
    for (const auto& c : cases) {
        ClearSink();
        Block("verify_mem_u32", {kDataMask, 0x800u, c.mask, c.expected}, c.targetName);
        const Outcome outcome = Run();
        // A value that doesn't match is a failure of the script, counted on the screen; the block
        // itself was still handled, so the result stays 0.
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(TheScreen().m_scriptFailures, c.failures) << std::hex << c.expected << outcome.shown;
        EXPECT_EQ(Has(outcome.shown, "EXPECTED: 0x"), c.failures != 0) << outcome.shown;
        EXPECT_EQ(TheScreen().m_warnings, 0) << outcome.shown;
    }
}

TEST_P(RunTimeScript, ArgumentsAreCheckedAsTheParserChecksThem) {
    // Memory is big-endian, so the byte 0xAB lies at the last address of the word, 0x803, where
    // the byte check below looks for it.
    PutWord(hex, 0x800, 0x000000AB);
    // An enumeration word must hold one of the enumeration's values: 5 is the data space's number, not
    // its mask.
    Block("verify_mem_u32", {5u, 0x800u, 0xFFFFFFFFu, 0xABu});
    Outcome refused = Run();
    // The result is 0 although the command didn't run: the block was read and its command
    // recognized, and the refusal shows in the messages alone.
    EXPECT_EQ(refused.result, 0);
    EXPECT_TRUE(Has(refused.shown,
                    "Unable to run a run-time script command for the following reason:\n   Incorrect "
                    "or unrecognized enumerated data type\n\nThe problem occured in script "
                    "verify_mem_u32, argument 1.\nThis generally occurs because the run-time library "
                    "has a bug."))
        << refused.shown;
    EXPECT_TRUE(Has(refused.shown, kFailed)) << refused.shown;
    EXPECT_TRUE(Has(refused.shown, "verify_mem_u32"));

    // An integer beyond its type is clipped with a warning and the command runs with the clipped value.
    ClearSink();
    // Arguments 3 and 4 don't fit a byte. The expected value 0x1AB has to become 0xAB, its low
    // eight bits, for the check to pass.
    Block("verify_mem_u8", {kDataMask, 0x803u, 0x1FFu, 0x1ABu});
    Outcome clipped = Run();
    EXPECT_EQ(clipped.result, 0);
    EXPECT_TRUE(Has(clipped.shown, "   Constant out of range\n\nThe problem occured in script verify_mem_u8, "
                                   "argument 3."))
        << clipped.shown;
    EXPECT_TRUE(Has(clipped.shown, "argument 4.")) << clipped.shown;
    EXPECT_FALSE(Has(clipped.shown, kFailed));
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << "0xAB & 0xFF is 0xAB: " << clipped.shown;
    // One for each clipped argument.
    EXPECT_EQ(TheScreen().m_warnings, 2);
}

TEST_P(RunTimeScript, CommandsOutsideTheRunnableSetAreRefused) {
    TheScreen().m_currentCode = 0x5151;
    for (const char* command : {"exit", "clear_error_id"}) {
        ClearSink();
        // Set after ClearSink, which zeroes it, so that any change by the command shows up.
        TheScreen().m_currentCode = 0x5151;
        Block(command, {});
        // A exit that ran would end this process.
        const Outcome outcome = Run();
        // These names are known for this kind of target and refused only when they would run,
        // hence 0. The names in the next test fail earlier and give 1.
        EXPECT_EQ(outcome.result, 0) << command;
        EXPECT_TRUE(Has(outcome.shown, "ScriptHelperRunTime::DoOneScript(), Unsupported function"))
            << outcome.shown;
        EXPECT_TRUE(Has(outcome.shown, kFailed)) << outcome.shown;
        EXPECT_TRUE(Has(outcome.shown, command)) << outcome.shown;
        // The unsupported function counts as an internal error, and the report that the script
        // couldn't be executed as a warning.
        EXPECT_EQ(TheScreen().m_internalErrors, 1) << command;
        EXPECT_EQ(TheScreen().m_warnings, 1) << command;
        EXPECT_EQ(TheScreen().m_currentCode, 0x5151u) << command << " was carried out";
    }
}

TEST_P(RunTimeScript, CommandsOfOtherScriptKindsAreNotAllowed) {
    // The eTPU's pin command, a build-script command and no command at all.
    for (const char* command : {"write_tcrclk_pin", "instantiate_target", "no_such_command"}) {
        ClearSink();
        Block(command, {1u});
        const Outcome outcome = Run();
        // Here 1 means the command was not found among those allowed for this target; an unknown
        // name and one that belongs to another script kind are treated alike.
        EXPECT_EQ(outcome.result, 1) << command;
        EXPECT_TRUE(Has(outcome.shown, kNotAllowed)) << outcome.shown;
        EXPECT_TRUE(Has(outcome.shown, command)) << outcome.shown;
        EXPECT_EQ(TheScreen().m_warnings, 1);
    }
}

TEST_P(RunTimeScript, BlocksThatCannotBeReadAreIgnored) {
    // The first three cases fail while the block itself is read, the others on a name that the
    // block points to. In the third the block would run past the highest 32-bit address.
    const struct {
        const char* what;
        uint32_t header;
        uint32_t targetName;
        uint32_t commandName;
        const char* warning;
    } cases[] = {
        {"block in faulting memory", kDataEnd + 0x100, 0, kCommandName, kUnreadableHeader},
        {"block running past the end", kDataEnd - 64, 0, kCommandName, kUnreadableHeader},
        {"block at the top of the address space", 0xFFFFFFF0u, 0, kCommandName, kUnreadableHeader},
        {"target name in faulting memory", kHeader, kDataEnd + 8, kCommandName, kNoDestination},
        {"unknown target", kHeader, PutText(kTargetName, "Nobody"), kCommandName, kNoDestination},
        {"command name in faulting memory", kHeader, 0, kDataEnd, kUnreadable},
    };
    // Most cases point at this valid name, so their only defect is the one described in their row.
    PutText(kCommandName, "print");
    for (const auto& c : cases) {
        ClearSink();
        Rts_Builder builder;
        rts_begin(&builder, Little(), c.targetName, c.commandName);
        rts_add_word(&builder, PutText(kText, "must not show"));
        // A block that fits is written whole, one that crosses the end of data memory as far as it
        // fits, and one that starts beyond the end not at all, because Put would fail on faulting
        // memory.
        if (c.header + sizeof builder.bytes <= kDataEnd) {
            Put(hex, c.header, builder.bytes, sizeof builder.bytes);
        } else if (c.header < kDataEnd) {
            Put(hex, c.header, builder.bytes, kDataEnd - c.header);
        }
        const Outcome outcome = Run(c.header);
        EXPECT_EQ(outcome.result, 1) << c.what;
        EXPECT_TRUE(Has(outcome.shown, c.warning)) << c.what << ": " << outcome.shown;
        // The text would appear if the print had run in spite of the warning.
        EXPECT_FALSE(Has(outcome.shown, "must not show")) << c.what;
    }
}

TEST_P(RunTimeScript, TextsEndingAtTheEndOfDataMemoryAreRead) {
    // Other alone gets this value, so the number of script failures tells which target was
    // checked.
    PutWord(other, 0x800, 0x0BADCAFE);
    // Each text's terminator is the last byte of data memory.
    const uint32_t command = kDataEnd - 15;
    // Five letters and the terminator make six bytes, the last at kDataEnd - 1. The command name
    // above has 14 letters and needs 15.
    const uint32_t name = kDataEnd - 6;
    const uint32_t text = kDataEnd - 23;

    Rts_Builder builder;
    rts_begin(&builder, Little(), 0, PutText(command, "verify_mem_u32"));
    rts_add_word(&builder, kDataMask);
    rts_add_word(&builder, 0x800);
    rts_add_word(&builder, 0xFFFFFFFF);
    rts_add_word(&builder, 0x0BADCAFE);
    Put(hex, kHeader, builder.bytes, sizeof builder.bytes);
    Outcome byCommand = Run();
    EXPECT_EQ(byCommand.result, 0) << byCommand.shown;
    // With name address 0 the check goes to Hex. Its failure proves that the command name was read
    // to its end and the command carried out.
    EXPECT_EQ(TheScreen().m_scriptFailures, 1) << "Hex holds no such value";

    ClearSink();
    // The same check, now with the destination's name at the edge of memory; it passes because
    // "Other" is found and its memory used.
    rts_begin(&builder, Little(), PutText(name, "Other"), PutText(kCommandName, "verify_mem_u32"));
    rts_add_word(&builder, kDataMask);
    rts_add_word(&builder, 0x800);
    rts_add_word(&builder, 0xFFFFFFFF);
    rts_add_word(&builder, 0x0BADCAFE);
    Put(hex, kHeader, builder.bytes, sizeof builder.bytes);
    Outcome byName = Run();
    EXPECT_EQ(byName.result, 0) << byName.shown;
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << byName.shown;
    EXPECT_EQ(TheScreen().m_warnings, 0) << byName.shown;

    ClearSink();
    Block("print", {PutText(text, "the last words in RAM")});
    Outcome byText = Run();
    EXPECT_EQ(byText.result, 0);
    EXPECT_TRUE(Has(byText.shown, "the last words in RAM")) << byText.shown;
    EXPECT_EQ(TheScreen().m_warnings, 0) << byText.shown;
}

TEST_P(RunTimeScript, TextsRunningIntoFaultingMemoryAreNotRead) {
    // The same texts with no terminator before the end of data memory.
    Rts_Builder builder;
    // The 't' fills the last byte of data memory, so the search for a terminator would have to go
    // on into the faulting address.
    rts_begin(&builder, Little(), 0, PutText(kDataEnd - 5, "print", false));
    rts_add_word(&builder, PutText(kText, "must not show"));
    Put(hex, kHeader, builder.bytes, sizeof builder.bytes);
    Outcome command = Run();
    EXPECT_EQ(command.result, 1);
    EXPECT_TRUE(Has(command.shown, kUnreadable)) << command.shown;

    // "Other" lands on the same five bytes as "print" did, again without a terminator. The
    // command's name is a good one this time, so only the destination can fail.
    rts_begin(&builder, Little(), PutText(kDataEnd - 5, "Other", false), PutText(kCommandName, "print"));
    rts_add_word(&builder, PutText(kText, "must not show"));
    Put(hex, kHeader, builder.bytes, sizeof builder.bytes);
    Outcome name = Run();
    EXPECT_EQ(name.result, 1);
    EXPECT_TRUE(Has(name.shown, kNoDestination)) << name.shown;

    // The seven letters stop one byte short of the end, where the 'r' of "Other" from the step
    // above still stands. The text therefore has no terminator, and this step must stay after that
    // one.
    Block("print", {PutText(kDataEnd - 8, "unended", false)});
    Outcome text = Run();
    EXPECT_EQ(text.result, 1);
    EXPECT_TRUE(Has(text.shown, kUnreadable)) << text.shown;
    EXPECT_FALSE(Has(text.shown, "unended"));
}

TEST_P(RunTimeScript, LongTextsAreCutAtTheirLongestLength) {
    // A target whose name has the longest length a block can give; the block's text runs on past it.
    const std::string longName(RTS_TARGET_NAME_MAX, 'T');
    const int32_t named = manager.add_target(Sim12_Target::TYPE_CODE, 0, longName.c_str());
    // Makes sure the full-length name can be looked up, so a failure further down points to the
    // block reader.
    ASSERT_EQ(manager.FindTargetByName(longName.c_str()), named);
    auto* map = dynamic_cast<Mem_Map_Sim*>(&Map(named));
    ASSERT_NE(map, nullptr);
    // Provides the new target with data memory from 0 to 0xFFF, which covers the word at 0x800.
    // The cast above is needed because the call is made on the simulator's own map class.
    ASSERT_EQ(map->AddMemBlockWithStorage(0x0, 0xFFF, "Data", kDataMask), 0);
    PutWord(named, 0x800, 0x600DF00D);
    // The stored name goes on after RTS_TARGET_NAME_MAX letters. Only the cut name matches the
    // target, and only that target was given this value.
    Block("verify_mem_u32", {kDataMask, 0x800u, 0xFFFFFFFFu, 0x600DF00Du},
          PutText(kTargetName, longName + "and more of the name"));
    Outcome byName = Run();
    EXPECT_EQ(byName.result, 0) << byName.shown;
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << byName.shown;

    ClearSink();
    Block("print", {PutText(kText, std::string(RTS_TEXT_MAX + 100, 'x'))});
    Outcome print = Run();
    EXPECT_EQ(print.result, 0);
    // Together these two checks pin the length: a run of RTS_TEXT_MAX letters is shown, and one
    // more is not.
    EXPECT_TRUE(Has(print.shown, std::string(RTS_TEXT_MAX, 'x'))) << print.shown;
    EXPECT_FALSE(Has(print.shown, std::string(RTS_TEXT_MAX + 1, 'x'))) << print.shown;
}

// Runs every test of the suite twice, with flag 0 as big-endian and 1 as little-endian; the names
// are added to the test names in the report.
INSTANTIATE_TEST_SUITE_P(ByteOrders, RunTimeScript, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? "LittleEndian" : "BigEndian";
                         });

// Through the target, as its trap handling calls it.
class RunTimeScriptTarget : public Run_Time_Fixture, public testing::Test {
protected:
    void SetUp() override { Build(); }
    void TearDown() override { ClearSink(); }
    Outcome Trap() {
        Outcome outcome;
        // Just the block's address is passed. The byte order, the time and the reader are the
        // target's own, unlike in the suite above.
        outcome.shown = CaptureScreen(
            [&] { outcome.result = manager.GetTarget(hex)->DoOneBackdoorScriptHeader(kHeader); });
        return outcome;
    }
};

TEST_F(RunTimeScriptTarget, TheTargetsReaderGoesToTheConfiguredDestination) {
    Top_Target& target = *manager.GetTarget(hex);
    // Makes Other the configured destination, the one a block with name address 0 goes to.
    ASSERT_EQ(target.EnableBackdoorScripting(47, other), 0);
    PutWord(hex, 0x800, 0x11111111);
    // Different values at the same address: expecting 0x22222222 passes only if Other is read, and
    // expecting 0x11111111 must then fail.
    PutWord(other, 0x800, 0x22222222);

    Block(target.GetByteOrder(), "verify_mem_u32", {kDataMask, 0x800u, 0xFFFFFFFFu, 0x22222222u});
    Outcome passed = Trap();
    EXPECT_EQ(passed.result, 0);
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << passed.shown;
    Block(target.GetByteOrder(), "verify_mem_u32", {kDataMask, 0x800u, 0xFFFFFFFFu, 0x11111111u});
    Trap();
    // The first block left the count at 0, so the 1 comes from the second.
    EXPECT_EQ(TheScreen().m_scriptFailures, 1);
}

TEST_F(RunTimeScriptTarget, WaitTimeMovesTheTrappingTargetOnAtItsNextTick) {
    Top_Target& target = *manager.GetTarget(hex);
    ASSERT_EQ(target.EnableBackdoorScripting(47, other), 0);
    int32_t stop = 0;
    uint8_t keep = 0;
    int32_t cost = 0;
    // Two rounds are needed to tell adding from setting: the times must be 10 and then 20
    // microseconds.
    for (uint64_t n = 1; n <= 2; ++n) {
        Block(target.GetByteOrder(), "wait_time", {10.0});
        EXPECT_EQ(Trap().result, 0);
        // The script has only handed its time to the target; the target's clock is compared after
        // this tick, which must land exactly on that time.
        target.vtp_Tick(stop, keep, cost);
        // Each wait counts from the time the previous one set.
        EXPECT_EQ(target.GetTime(), Fs(n * 10000000000ull)) << n;
    }
    // Neither waiting nor ticking may leave a warning, an error or a failure on the screen.
    EXPECT_EQ(TheScreen().CountSum(), 0);
}

} // namespace
