// The script commands every target shares, carried out on hex-image targets built by a build script,
// with the message log in test-suite mode so that the report lines can be read back.

#include "Run_Fixture.h"

#include "common/File_Name.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace script_run;

// The program counter after a reset, and also the address that OpenSource() gives to the first
// line of a source.
constexpr uint32_t kCodeStart = 0x100;

// A hex-image target that runs: each step executes the code word at its program counter (moving on by
// one word and one clock period) unless that word is the family's breakpoint opcode, which stops it there.
class Cmd_Target : public Sim12_Target {
public:
    Cmd_Target(Top_Obj_Mgr& manager, int32_t slot) : Sim12_Target(manager, slot, 0) {}

    // Returns 2 at a breakpoint opcode and 0 after an ordinary step. At a breakpoint neither the
    // program counter nor the time has moved, so the target stands on the tagged line at the time
    // it got there.
    int32_t Step(int32_t& stopReason) override {
        // Keeps a run that nothing else stops from going on forever: with the default limit the
        // 100000th step asks for a stop. The rest of that step is still carried out.
        if (++steps >= stepLimit) {
            stopReason = STOP_USER;
        }
        // The opcode size comes from the settings of the target's family and must not exceed 4,
        // the size of the two buffers below.
        const uint32_t size = static_cast<uint32_t>(TheSettings().GetBkpntOpcodeSize(GetFamily()));
        uint8_t bytes[4] = {};
        uint8_t faults[4] = {};
        // The opcode is compared only after a successful read. An address that cannot be read
        // counts as an ordinary word, so the target runs on even without code there. The bytes are
        // put together in the target's byte order before the comparison.
        if (GetMemMap().vmm_ReadImage(static_cast<uint32_t>(pc), size, 6, bytes, faults) == 0 &&
            BkpntMgr::AssembleOpcode(bytes, size, GetByteOrder() != 0) ==
                TheSettings().GetBkpntOpcode(GetFamily())) {
            return 2;
        }
        // Moves 4 bytes whatever the opcode size is, which matches the spacing of the lines in
        // OpenSource().
        pc += 4;
        SetTime(Time96::Add(GetTime(), Time96{0, 0, GetClockPeriod(), 0}));
        return 0;
    }
    int32_t vtt_GetPC() override { return pc; }
    bool vtt_IsTimeZero() override { return GetTime() == Time96{}; }
    // Counts the calls, so the tests can tell an accepted clock change from a refused one.
    void vtt_UpdateVectorClock() override { ++clockUpdates; }
    // Sets the program counter first and then calls Top_Target's reset by name. The step counter
    // is not touched, so a test that runs several times clears it itself.
    void vtt_Reset() override {
        pc = kCodeStart;
        Top_Target::vtt_Reset();
    }

    int32_t pc = kCodeStart;
    int64_t steps = 0;
    int64_t stepLimit = 100000;
    int32_t clockUpdates = 0;
};

// What the exit hook was told, with the simulated time at that moment. The code tag tests use the
// time to see when the command after the wait ran.
struct Exit_Call {
    int32_t code;
    bool atOnce;
    Time96 time;
};
std::vector<Exit_Call> g_exits;
// Lets the plain hook function find the fixture's manager. Set in SetUp() and null again after
// TearDown().
Top_Obj_Mgr* g_running = nullptr;

// In place of the end of the process: the call is recorded and the run stops.
void RecordExit(int32_t code, bool atOnce) {
    // Takes the time before the stop is requested. Without a manager a zero time is recorded.
    g_exits.push_back({code, atOnce, g_running ? g_running->GetTime().GetCurrentTime() : Time96{}});
    // A startup script or Run() can reach exit() while no run is going on, and then there is
    // nothing to stop.
    if (g_running && g_running->GetStopReason() == STOP_RUNNING) {
        g_running->StopAll(STOP_USER);
    }
}

std::string Data(const char* name) {
    return std::string(VREX_TEST_DATA_DIR) + "/" + name;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Generic_Commands : public testing::Test {
protected:
    // Saves or clears the settings and counters that all tests in the process share, then installs
    // the hook and the target creator, and builds the targets last. The build script must come
    // after the creator, or its targets would not be Cmd_Target objects and Target() would throw.
    void SetUp() override {
        for (uint32_t id :
             {static_cast<uint32_t>(IDE_USE_GNU_CPP), static_cast<uint32_t>(ALERT_ON_SCRIPT_FAILURE),
              static_cast<uint32_t>(ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT),
              static_cast<uint32_t>(ALERT_ON_COVERAGE_FAILURE)}) {
            settings.push_back({id, TheSettings().is(id)});
        }
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
        TheSettings().SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
        // Off by default, so set_cpu_frequency() gives no warning until a test asks for the alert.
        TheSettings().SetIs(ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT, 0);
        Screen& screen = TheScreen();
        screen.m_logFailures = screen.m_notices = screen.m_scriptFailures = screen.m_behaviorFailures = 0;
        screen.m_errors = screen.m_warnings = screen.m_internalErrors = 0;
        screen.m_currentCode = 0;
        // A suppression left armed by an earlier test would swallow the first matching message of
        // this one.
        screen.m_suppressionArmed = 0;
        screen.SetTestName("Generic");
        ASSERT_EQ(screen.SetLogFile(folder.File("run.log").c_str()), 0);
        screen.SetReportMode(1);
        g_exits.clear();
        g_running = &manager;
        win::SetEndProcessHook(RecordExit);

        InstallScriptRun(manager, Program());
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_SIM12,
            [](Top_Obj_Mgr& m, const Target_Request& r) { return std::make_unique<Cmd_Target>(m, r.slot); });
        ASSERT_EQ(manager.RunBuildScript(Data(BuildScript()).c_str(), folder.File("build.report").c_str()),
                  0);
        // The name comes from the build script. Both scripts used in this file have to define a
        // target called "Hex".
        slot = manager.FindTargetByName("Hex");
        ASSERT_GE(slot, 0);
    }
    // The hook and g_running are cleared first because both refer to this fixture's manager. The
    // shared screen and settings then get back a neutral or saved state for the next test.
    void TearDown() override {
        win::SetEndProcessHook(nullptr);
        g_running = nullptr;
        manager.DeleteAllSourcesAndIsrScripts();
        Screen& screen = TheScreen();
        screen.SetReportMode(0);
        // The sink cannot stop logging; what later tests report goes nowhere.
        screen.SetLogFile("/dev/null");
        screen.m_currentCode = 0;
        screen.m_suppressionArmed = 0;
        for (const auto& [id, value] : settings) {
            TheSettings().SetIs(id, value);
        }
    }
    virtual Script_Program Program() const { return Script_Program::VREX_CL; }
    // The default script also defines a second target, "Other", which the tests on several targets
    // look up by name.
    virtual const char* BuildScript() const { return "Sim12_Commands.VrexBuild"; }

    // An index of -1 stands for the "Hex" target. The cast to a reference throws if the slot holds
    // another class, so a wrong creator is noticed at once.
    Cmd_Target& Target(int32_t index = -1) {
        return dynamic_cast<Cmd_Target&>(*manager.GetTarget(index < 0 ? slot : index));
    }
    // Each command of the text handed to the target, as its own main script hands them over.
    // The parser belongs to the target of the given index (the executing one when -1).
    void Run(const std::string& text, int32_t scriptKind = 7, int32_t index = -1, int32_t parserTarget = -1) {
        // The path is kept because Line() builds the expected locations from it. Each call writes
        // the file anew, so line numbers start at 1 again.
        scriptPath = folder.Write("cmds.VrexScript", text);
        // The executing target and the parser's target can differ. Run(text, 7, slot, other)
        // executes on "Hex" with a parser that belongs to "Other"; with both left at -1 they are
        // the same target.
        ScriptHelperParser parser(scriptKind, 0, nullptr, 0,
                                  parserTarget >= 0 ? parserTarget
                                  : index < 0       ? slot
                                                    : index);
        File_Name script;
        File_Name report;
        script.set(scriptPath.c_str());
        report.set(folder.File("cmds.Report").c_str());
        ASSERT_EQ(parser.ParseFile(script, report), 0) << text;
        int32_t line = 0;
        // Hands the commands over one after another without stepping a target. Tests that need
        // time to pass use RunMain().
        while (parser.NextInstruction(line) == 0) {
            Target(index).DoScriptCommand(parser, parser.GetCommandId());
        }
    }
    // The log written so far; reading it starts the next read after it.
    std::string Log() {
        std::ifstream in(folder.File("run.log"), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        // Returns what was added since the last call. The min() avoids an exception from substr()
        // if the file is shorter than the position remembered.
        const std::string fresh = text.substr(std::min(logRead, text.size()));
        logRead = text.size();
        return fresh;
    }
    std::string Line(int32_t line) const {
        return "File \"" + scriptPath + "\", Line " + std::to_string(line) + " : ";
    }
    // Loads the main script and runs the simulation until it stops.
    void RunMain(const std::string& text) {
        // Writes to another file than Run() does, but updates the same scriptPath, so Line()
        // always refers to the script used last.
        scriptPath = folder.Write("main.VrexScript", text);
        ASSERT_EQ(Target().LoadPrimaryScript(scriptPath.c_str(), ""), 0);
        // Comes after the load and before the start, so that the run begins at time zero with the
        // program counter back at kCodeStart. A failed assertion here leaves RunMain() but not the
        // calling test.
        manager.ResetAll();
        ASSERT_EQ(manager.StartRun(RUN_GO, slot, 0, 0), 0);
        RunBursts(manager);
    }

    std::vector<std::pair<uint32_t, int32_t>> settings;
    Temp_Folder folder;
    Top_Obj_Mgr manager;
    int32_t slot = NO_TARGET;
    std::string scriptPath;
    size_t logRead = 0;
};

// ---- Message codes and report lines ---------------------------------------------------------------

TEST_F(Generic_Commands, VerifyErrorIdWritesEitherReportLineOnlyInTestSuiteMode) {
    TheScreen().m_currentCode = 0x1234;
    Run("verify_error_id(0x1234);\n"
        "verify_error_id(0);\n"
        "clear_error_id();\n"
        "verify_error_id(0);\n"
        "verify_error_id(5);\n");
    const std::string log = Log();
    EXPECT_TRUE(Has(log, Line(1) +
                             "Expected error ID of 0x1234 (previous script command should have failed), "
                             "Found 0x1234 [PASS]"))
        << log;
    EXPECT_TRUE(Has(log, Line(2) +
                             "Expected error ID of 0x0 (no previous errors, or they have been cleared), "
                             "Found 0x1234 [FAIL]"))
        << log;
    EXPECT_TRUE(Has(log, Line(4) +
                             "Expected error ID of 0x0 (no previous errors, or they have been cleared), "
                             "Found 0x0 [PASS]"))
        << log;
    EXPECT_TRUE(Has(log, Line(5) + "Expected error ID of 0x5 (previous script command should have failed), "
                                   "Found 0x0 [FAIL]"))
        << log;
    EXPECT_EQ(TheScreen().m_scriptFailures, 2);
    EXPECT_TRUE(Has(log, "verify_error_id()")) << log;

    // Outside test-suite mode the checks still count, but write no report line.
    TheScreen().SetReportMode(0);
    // The count goes from 2 to 3 although no report line is written: the report mode affects the
    // text and not the verdict.
    Run("verify_error_id(7);\n");
    EXPECT_EQ(TheScreen().m_scriptFailures, 3);
    EXPECT_FALSE(Has(Log(), "[FAIL]"));
}

// Every verification command's report line names the line its command stands on. The value checks
// write their own form of the location.
TEST_F(Generic_Commands, EveryVerificationReportsTheLineOfItsCommand) {
    struct Case {
        const char* command;
        const char* report; // after the location
        bool valueForm;     // "File : "...", Line : n, " rather than "File "...", Line n : "
    };
    // The error id first: the failing checks leave their codes.
    const Case cases[] = {
        {"verify_error_id(0);",
         "Expected error ID of 0x0 (no previous errors, or they have been cleared), Found 0x0 [PASS]", false},
        {"verify_val(\"7\", \"==\", \"7\");", "Verify 7 == 7 [PASS]", true},
        {"verify_val(\"7\", \"<\", \"3\");", "Verify 7 < 3 [FAIL]", true},
        {"verify_val_int(\"9\", \"==\", 9);", "Verify 9 == 9 [PASS]", true},
        {"verify_val_fp(\"2.5\", \"==\", 2.5);", "Verify 2.500000 == 2.500000 [PASS]", true},
        {"verify_str(\"\\\"ab\\\"\", \"==\", \"\\\"ab\\\"\");", "Verify \"ab\" == \"ab\" [PASS]", true},
        {"verify_str_ex(\"\\\"abc\\\"\", \"==\", \"\\\"abd\\\"\", 2);", "Verify \"ab\" == \"ab\" [PASS]",
         true},
        {"verify_mem_u8(CPU12_DATA_SPACE, 0x10, 0xFF, 0);", "Expected 0x00, Found 0x00 (0x00 & 0xFF) [PASS]",
         false},
        {"verify_mem_u32(CPU12_DATA_SPACE, 0x20, 0xFFFFFFFF, 1);",
         "Expected 0x00000001, Found 0x00000000 (0x00000000 & 0xFFFFFFFF) [FAIL]", false},
        {"verify_system(\"exit 0\", 0);", "Expected 0, Found 0 [PASS]", false},
        {"verify_timer_clks(\"Loop\", 1, 5);", "Expected range [1, 5], Found 0 [FAIL]", false},
    };
    // A comment first and a blank line after every other command, so that no line is its index.
    std::string text = "// The checks.\n";
    // The script line of each command, filled in while the text is put together and used later to
    // build the expected location.
    std::vector<int32_t> lines;
    int32_t line = 1;
    for (size_t n = 0; n < std::size(cases); ++n) {
        text += std::string(cases[n].command) + "\n";
        lines.push_back(++line);
        if (n % 2 == 1) {
            text += "\n";
            ++line;
        }
    }
    Run(text);
    const std::string log = Log();
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].command);
        const std::string at = std::to_string(lines[n]);
        // The value checks write a colon after "File" and after "Line" and end with a comma, so
        // Line() cannot be used for them.
        const std::string location =
            cases[n].valueForm ? "File : \"" + scriptPath + "\", Line : " + at + ", " : Line(lines[n]);
        EXPECT_TRUE(Has(log, location + cases[n].report)) << location + cases[n].report << "\n" << log;
    }
}

TEST_F(Generic_Commands, PrintIsACountedNoticeAndPrintPassAnUncountedNote) {
    Run("print_pass(\"all is well\");\n");
    // The sum of the counters stays at zero, so a passing note cannot turn the verdict of exit()
    // into a failure.
    EXPECT_EQ(TheScreen().CountSum(), 0);
    EXPECT_TRUE(Has(Log(), "all is well"));
    Run("print(\"look here\");\n");
    EXPECT_EQ(TheScreen().m_notices, 1);
    // The code that print() leaves behind. The suppression test below arms this very code to catch
    // a print.
    EXPECT_EQ(TheScreen().m_currentCode, 0x748009a8u);
    EXPECT_TRUE(Has(Log(), "Please Note:\n\tlook here"));
    // A formatted text is expanded with the command's own line.
    Run("print_pass(\"\\\"line %d\\\", __LINE__\");\n");
    // The inner quotes are escaped so that they reach the command as part of its argument.
    // __LINE__ becomes 1, the command's line in the script.
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "line 1")) << log;
}

TEST_F(Generic_Commands, OneShotSuppressionAndItsRefusals) {
    struct Case {
        const char* script;
        uint32_t codeBefore;
        const char* refusal; // empty: armed
    };
    // Three refusals, then one success. A nonzero current code, a zero argument and a suppression
    // that is already armed each refuse the command. The accepted case must stay last, because the
    // code after the loop uses the suppression it leaves armed.
    const Case cases[] = {
        {"one_shot_message_suppress(0x748009a8);\n", 0x55,
         "can only be disabled when any previous\nID has been cleared"},
        {"one_shot_message_suppress(0);\n", 0, "only non-zero unique Error ID's are allowed."},
        {"one_shot_message_suppress(0x10);\none_shot_message_suppress(0x11);\n", 0,
         "a previous message disable is still active."},
        {"one_shot_message_suppress(0x748009a8);\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case begins unarmed. Otherwise the third case, which arms one suppression and tries
        // a second, would leave the last case refused.
        TheScreen().m_suppressionArmed = 0;
        TheScreen().m_warnings = 0;
        TheScreen().m_currentCode = c.codeBefore;
        Run(c.script);
        const std::string log = Log();
        if (*c.refusal) {
            // In the third case the first command succeeds silently, so the single warning belongs
            // to the second.
            EXPECT_EQ(TheScreen().m_warnings, 1);
            EXPECT_TRUE(Has(log, c.refusal)) << log;
        } else {
            EXPECT_EQ(TheScreen().m_warnings, 0) << log;
            EXPECT_EQ(TheScreen().m_suppressionArmed, 1);
        }
    }
    // The armed code takes the next print: shown, not counted.
    TheScreen().m_notices = 0;
    // The first print is caught by the armed suppression and not counted. The code is cleared, and
    // the second print counts as usual because the suppression serves once. That leaves one
    // notice, though both texts are in the log.
    Run("print(\"quietly\");\nclear_error_id();\nprint(\"counted\");\n");
    EXPECT_EQ(TheScreen().m_notices, 1);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "quietly")) << log;
    EXPECT_TRUE(Has(log, "counted")) << log;
}

TEST_F(Generic_Commands, DisableMessageTurnsOffTheAlertOfItsKind) {
    TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
    TheSettings().SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
    Run("disable_message(COVERAGE_FAILURE);\n");
    // Each command must switch off its own alert and leave the other as it was, so the script
    // alert is still on at this point.
    EXPECT_EQ(TheSettings().is(ALERT_ON_COVERAGE_FAILURE), 0);
    EXPECT_EQ(TheSettings().is(ALERT_ON_SCRIPT_FAILURE), 1);
    Run("disable_message(SCRIPT_FAILURE);\n");
    EXPECT_EQ(TheSettings().is(ALERT_ON_SCRIPT_FAILURE), 0);
    // Switching off an alert is not a message itself and must not affect the verdict.
    EXPECT_EQ(TheScreen().CountSum(), 0);
}

// ---- The default and the programs' own answers ----------------------------------------------------

TEST_F(Generic_Commands, CommandsNoTargetKnowsReachTheDefaultWithTheirName) {
    // vector belongs to the eTPU and TPU targets; verify_version is accepted and does nothing.
    Run("vector(\"in.vec\");\nverify_version(1, 1, 1, \"x\");\n");
    const std::string log = Log();
    // One warning for two commands: it comes from vector(), while verify_version() stays silent.
    EXPECT_EQ(TheScreen().m_warnings, 1) << log;
    for (const char* name : {"vector"}) {
        EXPECT_TRUE(
            Has(log, std::string("Script is accepted by parsers, but not known by any target ") + name))
            << log;
    }

    // The commands of the other target families reach the default too when they run here.
    struct Case {
        const char* script;
        int32_t kind;
        const char* name;
    };
    // Each command is parsed with a script kind that accepts it and is then executed on the
    // hex-image target, which does not know it. The parser's list and the target's executor are
    // thus tested apart.
    for (const Case c : {Case{"set_tpu_type(1, 2);\n", 4, "set_tpu_type"},
                         Case{"write_global_time_base_enable(1);\n", 5, "write_global_time_base_enable"},
                         Case{"infer_entry_coverage(1, 2, 3);\n", 5, "infer_entry_coverage"},
                         Case{"calibrate_bdm_link();\n", 10, "calibrate_bdm_link"}}) {
        SCOPED_TRACE(c.script);
        Run(c.script, c.kind);
        EXPECT_TRUE(
            Has(Log(), std::string("Script is accepted by parsers, but not known by any target ") + c.name));
    }
}

// Runs the tests as the library, which answers some commands before they can reach the default.
class Library_Commands : public Generic_Commands {
protected:
    Script_Program Program() const override { return Script_Program::VREX_DLL; }
};

TEST_F(Library_Commands, TheLibraryAnswersLoadExecutableAndVectorWithAWarning) {
    Run("load_executable(\"code.elf\");\n");
    EXPECT_EQ(TheScreen().m_currentCode, 0x1ad5081fu);
    std::string log = Log();
    EXPECT_TRUE(Has(log, "The 'load_executable()' script command has been deprecated in initial 'Loomkit' "
                         "releases,\nbut is still available in 'Vrex'.\n"))
        << log;
    EXPECT_TRUE(Has(log, "cmds.VrexScript")) << "with the location text: " << log;
    // Cleared between the two commands, so that the second does not start with the code left by
    // the first.
    TheScreen().m_currentCode = 0;
    Run("vector(\"in.vec\");\n");
    log = Log();
    EXPECT_TRUE(Has(log, "The 'vector()' script command has been deprecated")) << log;
    // Either capital or small letter is accepted at the start of this sentence.
    EXPECT_TRUE(
        Has(log, "also note that this same functionality may be available as a command line option.\n") ||
        Has(log, "Also note that this same functionality may be available as a command line option.\n"));
    // One warning for each deprecated command. The check that follows shows that neither went on
    // to the default handler.
    EXPECT_EQ(TheScreen().m_warnings, 2);
    EXPECT_FALSE(Has(log, "not known by any target"));
}

// ---- Timers and clocks ----------------------------------------------------------------------------

TEST_F(Generic_Commands, CrystalFrequencyKeepsToItsRange) {
    struct Case {
        uint32_t value;
        bool accepted;
    };
    // Both limits are valid: 10000 and 100000 are taken, while 9999 and 100001 are refused.
    for (const Case c : {Case{9999, false}, Case{10000, true}, Case{100000, true}, Case{100001, false}}) {
        SCOPED_TRACE(c.value);
        // Read anew in each round, because a refused value must leave the clock as the round found
        // it. In the last round that is the 100000 accepted just before.
        const uint32_t before = Target().GetReferenceClock();
        TheScreen().m_warnings = 0;
        // A CPU32 script command; the generic executor serves every target.
        Run("set_crystal_frequency(" + std::to_string(c.value) + ");\n", 8);
        EXPECT_EQ(Target().GetReferenceClock(), c.accepted ? c.value : before);
        EXPECT_EQ(TheScreen().m_warnings, c.accepted ? 0 : 1);
        EXPECT_EQ(Has(Log(),
                      "Out of range value found in the set_crystal_frequency() script command. Valid range "
                      "is 10000 to 100000 cycles/second"),
                  !c.accepted);
    }
}

// Uses a build script with a single target, since the rule about time zero is not applied when
// there are several.
class One_Target_Commands : public Generic_Commands {
protected:
    const char* BuildScript() const override { return "Sim12_One.VrexBuild"; }
};

TEST_F(One_Target_Commands, ClockPeriodOnlyAtTimeZero) {
    Run("set_clk_period(50000000);\n");
    // The period is in femtoseconds: 50000000 is 50 ns, or 20 MHz.
    EXPECT_EQ(Target().GetClockPeriod(), 50000000u);
    EXPECT_EQ(Target().clockUpdates, 1);
    Run("set_clk_period(0);\n");
    EXPECT_EQ(Target().GetClockPeriod(), 50000000u);
    EXPECT_TRUE(Has(Log(), "A clock period outside the allowed range was found "));
    // Still 1, so the refused period of 0 did not reach the vector clock.
    EXPECT_EQ(Target().clockUpdates, 1);

    // One unit past zero already counts as a running simulation, and the period must then keep its
    // old value.
    Target().SetTime(Time96{0, 0, 1, 0});
    TheScreen().m_warnings = 0;
    Run("set_clk_period(40000000);\n");
    EXPECT_EQ(Target().GetClockPeriod(), 50000000u);
    EXPECT_EQ(TheScreen().m_warnings, 1);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Setting of the system clock frequency must occur at simulation time 0. The script "
                         "command is being ignored."))
        << log;
    EXPECT_TRUE(Has(log, "cmds.VrexScript")) << log;
}

TEST_F(Generic_Commands, WithSeveralTargetsTheClockPeriodIsSetAtAnyTime) {
    // The same clock and command as in the refused case above. Here the build script has two
    // targets, and the change is accepted without a warning.
    Target().SetTime(Time96{0, 0, 1, 0});
    Run("set_clk_period(40000000);\n");
    EXPECT_EQ(Target().GetClockPeriod(), 40000000u);
    EXPECT_EQ(TheScreen().m_warnings, 0);
}

TEST_F(Generic_Commands, CpuFrequencyAndItsObsoleteAlert) {
    Run("set_cpu_frequency(20.0);\n", 4);
    // The argument is in MHz and is turned into a period in femtoseconds: 1000000000 / 20 gives
    // 50000000, and 40 below gives 25000000.
    EXPECT_EQ(Target().GetClockPeriod(), 50000000u);
    EXPECT_EQ(Target().clockUpdates, 1);
    EXPECT_EQ(TheScreen().m_warnings, 0);
    // A frequency of zero has no period, so it is refused and the old one stays.
    Run("set_cpu_frequency(0.0);\n", 4);
    EXPECT_EQ(Target().GetClockPeriod(), 50000000u);
    EXPECT_TRUE(Has(Log(), "A clock frequency outside the allowed range was found "));
    // With the alert on, the command warns but still sets the clock, as the new period shows.
    TheSettings().SetIs(ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT, 1);
    TheScreen().m_warnings = 0;
    Run("set_cpu_frequency(40.0);\n", 4);
    EXPECT_EQ(Target().GetClockPeriod(), 25000000u);
    EXPECT_EQ(TheScreen().m_warnings, 1);
    EXPECT_TRUE(Has(Log(), "An obsolete script command, set_cpu_frequency(float) has been encountered."));
}

TEST_F(Generic_Commands, SynchClocksCopiesTheFirstTargetsTimeAndResortsTheSecond) {
    const int32_t other = manager.FindTargetByName("Other");
    ASSERT_GE(other, 0);
    manager.ResetAll();
    // The cue is ordered by next-event time, so the target is taken out before its time changes
    // and put back afterwards. Changing the time while it is linked would leave the cue out of
    // order.
    manager.RemoveFromTickCue(&Target());
    Target().SetNextEventTime(Time96{0, 2, 7, 0});
    manager.AddToTickCue(&Target());
    ASSERT_TRUE(Target(other).IsInTickCue());
    // Copies from the first name to the second: "Other" must take over the time that was just
    // given to "Hex".
    Run("synch_clocks(\"Hex\", \"Other\");\n", 12);
    EXPECT_EQ(Target(other).GetNextEventTime(), (Time96{0, 2, 7, 0}));
    EXPECT_TRUE(Target(other).IsInTickCue());
    // The cue is in time order again.
    bool found = false;
    // Walks the cue from its head, looks for "Other" and compares each entry with the next one.
    // Equal times are allowed, which matters here because the two targets now share one.
    for (const Top_Partner* p = manager.TickCueHead(); p; p = p->GetNextInCue()) {
        found = found || p == &Target(other);
        if (p->GetNextInCue()) {
            EXPECT_FALSE(p->GetNextInCue()->GetNextEventTime() < p->GetNextEventTime());
        }
    }
    EXPECT_TRUE(found);

    // A name that finds no target changes nothing.
    TheScreen().m_warnings = 0;
    // The unknown name stands once as the source and once as the destination. Each gives a
    // warning, and the time copied before must survive both.
    Run("synch_clocks(\"Nobody\", \"Other\");\nsynch_clocks(\"Hex\", \"Nobody\");\n", 12);
    EXPECT_EQ(TheScreen().m_warnings, 2);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "\"Nobody\"")) << log;
    EXPECT_TRUE(Has(log, "cmds.VrexScript")) << log;
    EXPECT_EQ(Target(other).GetNextEventTime(), (Time96{0, 2, 7, 0}));
}

TEST_F(Generic_Commands, VerifyTimerClksOfAnUnknownTimerFails) {
    Run("verify_timer_clks(\"Loop\", 1, 5);\n");
    const std::string log = Log();
    EXPECT_EQ(TheScreen().m_scriptFailures, 1);
    EXPECT_TRUE(Has(log, "Unable to find timer named, \"Loop\"")) << log;
    // An unknown timer reads as 0. The range starts at 1, so the check cannot pass by accident.
    EXPECT_TRUE(Has(log, Line(1) + "Expected range [1, 5], Found 0 [FAIL]")) << log;
}

// ---- Host commands --------------------------------------------------------------------------------

TEST_F(Generic_Commands, SystemRunsTheShellAndVerifySystemComparesItsStatus) {
    const std::string marker = folder.File("ran");
    // The marker file proves that the shell ran the command, and the exit status of 3 proves that
    // system() does not judge it.
    Run("system(\"echo done > " + marker + "; exit 3\");\n");
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(TheScreen().CountSum(), 0) << "system ignores the status";
    Run("verify_system(\"exit 3\", 3);\nverify_system(\"exit 2\", 3);\n");
    const std::string log = Log();
    EXPECT_TRUE(Has(log, Line(1) + "Expected 3, Found 3 [PASS]")) << log;
    EXPECT_TRUE(Has(log, Line(2) + "Expected 3, Found 2 [FAIL]")) << log;
    EXPECT_TRUE(Has(log, "verify_system()")) << log;
    EXPECT_EQ(TheScreen().m_scriptFailures, 1);
}

// ---- exit -----------------------------------------------------------------------------------------

TEST_F(Generic_Commands, ExitEndsWithTheVerdictOfTheCountersAndWritesTheSummary) {
    struct Case {
        const char* script;
        int32_t code;
        const char* summary;
        bool mustBeLast;
    };
    // The verdict follows the counters: a passing note gives 0, while a counted notice or a failed
    // check gives -1. In the last row nothing has failed before exit(), but a command follows it,
    // and that counts as the one failure.
    const Case cases[] = {
        {"print_pass(\"fine\");\nexit();\n", 0, ",   PASSED\n", false},
        {"print(\"a notice\");\nexit();\n", -1, ",   FAILED, count=1\n", false},
        {"verify_error_id(3);\nexit();\n", -1, ",   FAILED, count=1\n", false},
        {"exit();\nprint_pass(\"after\");\n", -1, ",   FAILED, count=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Screen& screen = TheScreen();
        // The rows would otherwise inherit failures from the ones before, and the summary's
        // count=1 would not hold.
        screen.m_notices = screen.m_scriptFailures = screen.m_warnings = 0;
        g_exits.clear();
        // Reads and drops what the last round logged, so the checks below see this run alone.
        Log();
        RunMain(c.script);
        // Exactly one call shows that the hook stopped the run. The assertion also protects the
        // index below.
        ASSERT_EQ(g_exits.size(), 1u);
        EXPECT_EQ(g_exits[0].code, c.code);
        EXPECT_FALSE(g_exits[0].atOnce) << "the console runner ends by the normal path";
        const std::string log = Log();
        EXPECT_TRUE(Has(log, std::string(">>>>>>>>>>     Generic") + " ")) << log;
        EXPECT_TRUE(Has(log, c.summary)) << log;
        // The message is expected in the last row and must be missing in the others.
        EXPECT_EQ(Has(log, "The exit(); script command MUST be the last script command in the script file.\n"
                           "Additionally, no script commands may be pending in any other target.\n"),
                  c.mustBeLast)
            << log;
    }
}

TEST_F(Generic_Commands, ExitFailsWhileAnotherTargetsScriptHasCommands) {
    const int32_t other = manager.FindTargetByName("Other");
    ASSERT_GE(other, 0);
    // The wait keeps "Other" from finishing its script, so a command is still pending there when
    // "Hex" reaches its exit().
    const std::string otherScript =
        folder.Write("other.VrexScript", "wait_time(5);\nprint_pass(\"late\");\n");
    ASSERT_EQ(Target(other).LoadPrimaryScript(otherScript.c_str(), ""), 0);
    RunMain("exit();\n");
    ASSERT_FALSE(g_exits.empty());
    // Looks at the first call, since that is the one made while the other script still had
    // commands.
    EXPECT_EQ(g_exits[0].code, -1);
    EXPECT_TRUE(Has(Log(), "The exit(); script command MUST be the last"));
}

TEST_F(Generic_Commands, ExitClosesTheTraceStreamsFirstAndPrintToTraceRecordsEachLine) {
    FileIoData stream;
    stream.path.set(folder.File("trace.txt").c_str());
    // The option word is a bit mask indexed by record kind. With this single bit set, the stream
    // asks for the printed records and no others.
    stream.options[0] = 1u << TRACE_PRINT;
    ASSERT_EQ(Target().GetTrace().OpenTraceStream(stream, false), 0);
    // The script has no end_trace_stream(), so it is exit() that has to close the stream. The
    // printed text contains a line break and should give two records.
    Run("print_to_trace(\"\\\"first\\nsecond\\\"\");\nexit();\n");
    EXPECT_FALSE(Target().GetTrace().IsStreaming());
    ASSERT_EQ(g_exits.size(), 1u);
    EXPECT_EQ(g_exits[0].code, 0) << Log();
    std::ifstream in(folder.File("trace.txt"));
    std::vector<std::string> lines;
    // Keeps the lines that hold one of the two words, so headers or other text in the file do not
    // disturb the count.
    for (std::string line; std::getline(in, line);) {
        if (Has(line, "first") || Has(line, "second")) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 2u) << "one record per line, written before the end";
    EXPECT_TRUE(Has(lines[0], "first"));
    EXPECT_TRUE(Has(lines[1], "second"));
}

// Runs as the windowed program, whose exit() differs from the console runner's in the flag it
// passes to the hook.
class Windowed_Commands : public Generic_Commands {
protected:
    Script_Program Program() const override { return Script_Program::VREX; }
};

TEST_F(Windowed_Commands, TheWindowedProgramEndsAtOnce) {
    RunMain("exit();\n");
    ASSERT_EQ(g_exits.size(), 1u);
    EXPECT_EQ(g_exits[0].code, 0);
    // The console runner passes false here, as the test of the exit verdicts checks.
    EXPECT_TRUE(g_exits[0].atOnce);
}

// ---- Code tags ------------------------------------------------------------------------------------

class Code_Tag_Commands : public Generic_Commands {
protected:
    // A source whose line n sits at the code address kCodeStart + 4 n.
    void OpenSource(const std::string& text) {
        // The tags are found in the text of this file, so the source must really exist. It is then
        // tied to code addresses through a symbol table that is filled by hand.
        const std::string path = folder.Write("main.c", text);
        SymbolTable* table = Target().GetSymbolTables().AddTable(path.c_str());
        int32_t lines = 0;
        // Counts line breaks, so a last line without one would get no address. The sources used
        // here all end with a break.
        for (char c : text) {
            lines += c == '\n';
        }
        for (int32_t n = 0; n < lines; ++n) {
            table->AddLine(static_cast<uint32_t>(n + 1), kCodeStart + 4 * static_cast<uint32_t>(n), 0, false);
        }
        ASSERT_EQ(manager.AddSourceFile(path.c_str(), slot, table, 100), 0);
    }
};

TEST_F(Code_Tag_Commands, OnlyTheTargetsOwnMainScriptMayWaitForATag) {
    OpenSource("void main(void) {\n    x = 1; /* Ready */\n}\n");
    // A startup script belongs to no target.
    const std::string startup = folder.Write("startup.VrexScript", "at_code_tag(\"Ready\");\n");
    // Opening the script still succeeds with 0: the refused command is reported in the log and
    // does not fail the load.
    EXPECT_EQ(Target().OpenStartupScript(startup.c_str()), 0);
    std::string log = Log();
    EXPECT_TRUE(Has(log, "A at_code_tag(\"Tag\"); is only allowed  in the primary script commands file. "))
        << log;
    EXPECT_FALSE(Target().GetScript().IsWaitingForEvent());
    // Nor may another target's script, through the command's target prefix.
    const int32_t other = manager.FindTargetByName("Other");
    TheScreen().m_warnings = 0;
    // Executes on "Hex" with a parser that belongs to "Other", as a command with a target prefix
    // would. The refusal is a warning and not a script failure, so the timeout mode has no say in
    // it.
    Run("at_code_tag_ex(\"Ready\", 10, ALWAYS_PASS);\n", 7, slot, other);
    EXPECT_EQ(TheScreen().m_warnings, 1);
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);
}

TEST_F(Code_Tag_Commands, ATagOnNoLineOrOnTwoDoesNotWait) {
    OpenSource("void main(void) {\n    x = 1; /* Twice */\n    y = 2; /* Twice */\n}\n");
    struct Case {
        const char* tag;
        uint32_t code;
    };
    // A missing tag and an ambiguous one have different message codes. In both cases the script
    // must go on without waiting, or it would wait for a breakpoint that was never set.
    for (const Case c : {Case{"Absent", 0x8c88c1fb}, Case{"Twice", 0x96ee68a5}}) {
        SCOPED_TRACE(c.tag);
        TheScreen().m_currentCode = 0;
        Run(std::string("at_code_tag(\"") + c.tag + "\");\n");
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_FALSE(Target().GetScript().IsWaitingForEvent());
        // The timeout mode must be left at its idle value too, so that no later event is taken for
        // the end of a wait.
        EXPECT_EQ(Target().GetScript().GetCodeTagTimeoutMode(), CODE_TAG_NO_TIMEOUT);
    }
}

TEST_F(Code_Tag_Commands, AWaitingScriptIsWokenByTheBreakpointManagerInEachMode) {
    // The tag sits on line 5: the target reaches it after five steps.
    OpenSource("void main(void) {\n  a();\n  b();\n  c();\n  d();\n  e(); /* Ready */\n  f();\n}\n");
    // Five steps of 59601859 fs each, 298009295 fs in all. The period is an uneven number, so a
    // time rounded on the way would not match.
    const Time96 tagTime = Fs(5ull * 59601859);
    struct Case {
        const char* wait;
        int32_t code;
        int32_t failures;
        bool atTag; // else at the timeout
    };
    // FAIL_ON_TIMEOUT and FAIL_ON_TAG are mirror images: each fails in the one outcome and passes
    // in the other. ALWAYS_PASS is tried at the tag only. The 100 microsecond timeouts lie far
    // behind the tag, which is reached after about 0.3 microseconds.
    const Case cases[] = {
        {"at_code_tag(\"Ready\");", 0, 0, true},
        {"at_code_tag_ex(\"Ready\", 100, ALWAYS_PASS);", 0, 0, true},
        {"at_code_tag_ex(\"Ready\", 100, FAIL_ON_TIMEOUT);", 0, 0, true},
        {"at_code_tag_ex(\"Ready\", 100, FAIL_ON_TAG);", -1, 1, true},
        {"at_code_tag_ex(\"Ready\", 0.1, FAIL_ON_TIMEOUT);", -1, 1, false},
        {"at_code_tag_ex(\"Ready\", 0.1, FAIL_ON_TAG);", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        TheScreen().m_scriptFailures = 0;
        g_exits.clear();
        // A reset does not clear the step counter, so the steps of earlier cases would otherwise
        // add up towards the limit.
        Target().steps = 0;
        // The tag comes after 5 steps, the short timeout before it.
        ASSERT_EQ(Target().vtt_SetClockPeriod(c.atTag ? 59601859.0 : 1e9), 0);
        // The exit() after the wait serves as the probe: the hook records the time at which the
        // script went on and the verdict it reached.
        RunMain(std::string(c.wait) + "\nexit();\n");
        const std::string log = Log();
        ASSERT_EQ(g_exits.size(), 1u) << log;
        EXPECT_EQ(g_exits[0].code, c.code) << log;
        EXPECT_EQ(TheScreen().m_scriptFailures, c.failures) << log;
        if (c.atTag) {
            EXPECT_EQ(g_exits[0].time, tagTime) << "the command after the tag runs when the tag is reached";
        } else {
            // The timeout of 0.1 microseconds is 100000000 fs. With a clock period of 1000000000
            // fs not even one step ends before it, so the tag cannot come first.
            EXPECT_EQ(g_exits[0].time, Fs(100000000)) << "the command after runs at the timeout";
        }
        // Checked in the timeout cases as well: the breakpoint has to go even if the tag was never
        // reached.
        EXPECT_EQ(manager.GetBkpntMgr().CountBkpnts(), 0) << "the resume point is one-shot";
    }
}

// ---- Startup scripts ------------------------------------------------------------------------------

TEST_F(Generic_Commands, AStartupScriptsCommandsReachTheExecutor) {
    const std::string startup =
        folder.Write("startup.VrexScript", "print_pass(\"from startup\");\nexit();\n");
    // No run is started. The commands are carried out while the script is being opened, so the
    // text and the exit call are there as soon as this returns.
    EXPECT_EQ(Target().OpenStartupScript(startup.c_str()), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "from startup")) << log;
    // With no run to stop, the hook just records the call. The code is 0 because the passing note
    // is not counted.
    ASSERT_EQ(g_exits.size(), 1u);
    EXPECT_EQ(g_exits[0].code, 0);
}

} // namespace
