// The file, trace, coverage and behaviour script commands on a hex-image target (which has no behaviour
// data), with the message log in test-suite mode so that the report lines can be read back. Every file
// goes to a temporary folder.

#include "Run_Fixture.h"

#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace script_run;

// A hex-image target whose time moves on by one clock period a step.
class File_Target : public Sim12_Target {
public:
    File_Target(Top_Obj_Mgr& manager, int32_t slot) : Sim12_Target(manager, slot, 0) {}
    // Returns 0 and leaves the stop reason alone, so a run ends through something else, such as
    // exit() reaching RecordExit(). Time has to move here, or a started run would stay at one
    // simulated time.
    int32_t Step(int32_t&) override {
        SetTime(Time96::Add(GetTime(), Time96{0, 0, GetClockPeriod(), 0}));
        return 0;
    }
    bool vtt_IsTimeZero() override { return GetTime() == Time96{}; }
};

// Exit codes in the order in which the hook received them. SetUp() empties the list, so a test can
// compare it as a whole.
std::vector<int32_t> g_exitCodes;
// The hook is a plain function and cannot reach the fixture, so SetUp() leaves the manager here
// and TearDown() takes it away again. Null between tests.
Top_Obj_Mgr* g_running = nullptr;

// Stands in for the end of the process. Since the process lives on, the run has to be stopped by
// hand, or it would go on past exit(). The stop is requested only while the manager is still
// running, so a stop reason that is already set is not replaced.
void RecordExit(int32_t code, bool) {
    g_exitCodes.push_back(code);
    if (g_running && g_running->GetStopReason() == STOP_RUNNING) {
        g_running->StopAll(STOP_USER);
    }
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// content check in the caller. Binary mode keeps the bytes as they are, which the ELF comparison
// needs.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class File_Commands : public testing::TestWithParam<Script_Program> {
protected:
    // The settings and the screen are shared by the whole test process, so their state is saved or
    // cleared first. The order after that matters: the hook and the project name come before the
    // build script, and the target creator is registered before the build script asks for its
    // targets.
    void SetUp() override {
        // CONTINUOUS_VERIFY_ON is among the saved settings because the behaviour commands under
        // test change it themselves. TearDown() writes each saved value back.
        for (uint32_t id :
             {static_cast<uint32_t>(IDE_USE_GNU_CPP), static_cast<uint32_t>(ALERT_ON_SCRIPT_FAILURE),
              static_cast<uint32_t>(ALERT_ON_COVERAGE_FAILURE),
              static_cast<uint32_t>(CONTINUOUS_VERIFY_ON)}) {
            settings.push_back({id, TheSettings().is(id)});
        }
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
        TheSettings().SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
        TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
        Screen& screen = TheScreen();
        // The tests compare exact counts, so whatever earlier tests reported must not carry over.
        screen.m_logFailures = screen.m_notices = screen.m_scriptFailures = screen.m_behaviorFailures = 0;
        screen.m_errors = screen.m_warnings = screen.m_internalErrors = 0;
        screen.m_currentCode = 0;
        screen.SetTestName("Files");
        ASSERT_EQ(screen.SetLogFile(folder.File("run.log").c_str()), 0);
        screen.SetReportMode(1);
        g_exitCodes.clear();
        g_running = &manager;
        win::SetEndProcessHook(RecordExit);
        // Relative names resolve against the project's folder.
        TheSettings().GetProjectFileName(oldProject);
        // The fixture writes no such project file. The path matters for its folder: a script's
        // "a.txt" then means the file that folder.Write("a.txt", ...) created.
        TheSettings().SetProjectFileName(folder.File("p.VrexProject").c_str());

        InstallScriptRun(manager, Program());
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_SIM12,
            [](Top_Obj_Mgr& m, const Target_Request& r) { return std::make_unique<File_Target>(m, r.slot); });
        ASSERT_EQ(manager.RunBuildScript((std::string(VREX_TEST_DATA_DIR) + "/Sim12_One.VrexBuild").c_str(),
                                         folder.File("build.report").c_str()),
                  0);
        // The assertion stops the test on a negative slot, because Target() dereferences the
        // manager's answer without a check of its own.
        slot = manager.FindTargetByName("Hex");
        ASSERT_GE(slot, 0);
    }
    // Undoes SetUp() for the tests that follow. The hook and g_running go first, since both lead
    // to a manager that is about to be destroyed with the fixture.
    void TearDown() override {
        win::SetEndProcessHook(nullptr);
        g_running = nullptr;
        manager.DeleteAllSourcesAndIsrScripts();
        Screen& screen = TheScreen();
        screen.SetReportMode(0);
        // Moves the log out of this test's temporary folder, so later messages are not written to
        // a file there.
        screen.SetLogFile("/dev/null");
        screen.m_currentCode = 0;
        TheSettings().SetProjectFileName(oldProject.path());
        for (const auto& [id, value] : settings) {
            TheSettings().SetIs(id, value);
        }
    }
    // GetParam() is valid only inside a parameterized test, so a derived fixture used with TEST_F
    // has to override this. SetUp() calls it, not the constructor, and so gets the derived answer.
    virtual Script_Program Program() const { return GetParam(); }

    Top_Target& Target() { return *manager.GetTarget(slot); }
    // Each command of the text handed to the target, as its main script hands them over.
    void Run(const std::string& text, int32_t scriptKind = 7) {
        // Each call overwrites the same script file and parses it afresh, so line numbers start at
        // 1 again. The path is kept for Line(), which builds the expected locations from it.
        scriptPath = folder.Write("cmds.VrexScript", text);
        ScriptHelperParser parser(scriptKind, 0, nullptr, 0, slot);
        File_Name script;
        File_Name report;
        script.set(scriptPath.c_str());
        report.set(folder.File("cmds.Report").c_str());
        // A failed assertion in this helper returns from Run() and not from the test that called
        // it. The test is marked as failed but carries on.
        ASSERT_EQ(parser.ParseFile(script, report), 0) << text;
        int32_t line = 0;
        // The commands are handed over directly, without the manager's run loop. The loop steps no
        // target, so commands that the windowed program leaves as a pending request need a real
        // run instead, as in SaveTraceBufferAndDumpFileInEveryProgram.
        while (parser.NextInstruction(line) == 0) {
            Target().DoScriptCommand(parser, parser.GetCommandId());
        }
    }
    // The log written since the last call.
    std::string Log() {
        // The whole file is read again and the part already returned is cut off: with logRead at
        // 300 and a file of 420 bytes, the last 120 come back. The min() keeps substr() from
        // throwing when the file is shorter than before, for example when it cannot be read.
        const std::string text = ReadFile(folder.File("run.log"));
        const std::string fresh = text.substr(std::min(logRead, text.size()));
        logRead = text.size();
        return fresh;
    }
    // The location at the start of a report line. The number counts from 1 within the text of the
    // last Run().
    std::string Line(int32_t line) const {
        return "File \"" + scriptPath + "\", Line " + std::to_string(line) + " : ";
    }
    // Clears the four counters these tests compare between cases. Notices, behaviour failures and
    // the current message code stay as they are.
    static void ClearCounts() {
        Screen& screen = TheScreen();
        screen.m_scriptFailures = screen.m_warnings = screen.m_errors = screen.m_internalErrors = 0;
    }

    std::vector<std::pair<uint32_t, int32_t>> settings;
    // Declared before the manager and therefore destroyed after it, so the folder object outlives
    // anything the manager still holds open in it.
    Temp_Folder folder;
    File_Name oldProject;
    Top_Obj_Mgr manager;
    int32_t slot = NO_TARGET;
    std::string scriptPath;
    size_t logRead = 0;
};

// Fixes the program to the console runner, so that tests can use TEST_F without a parameter.
class Console_Commands : public File_Commands {
protected:
    Script_Program Program() const override { return Script_Program::VREX_CL; }
};

// ---- Files ----------------------------------------------------------------------------------------

TEST_F(Console_Commands, VerifyFilesComparesResolvedNamesAndReportsTheEnumerationNames) {
    folder.Write("a.txt", "same");
    folder.Write("b.txt", "same");
    folder.Write("c.txt", "other");
    struct Case {
        const char* first;
        const char* second;
        const char* expected;
        const char* found;
    };
    // In the first five rows the script expects what is really found, so the command passes. In
    // the last two it expects FILES_MATCH and finds something else, which has to fail and name
    // both values.
    const Case cases[] = {
        {"a.txt", "b.txt", "FILES_MATCH", "FILES_MATCH"},
        {"a.txt", "c.txt", "FILES_MISMATCH", "FILES_MISMATCH"},
        {"none.txt", "a.txt", "FILE1_MISSING", "FILE1_MISSING"},
        {"a.txt", "none.txt", "FILE2_MISSING", "FILE2_MISSING"},
        {"none.txt", "nothing.txt", "BOTH_FILES_MISSING", "BOTH_FILES_MISSING"},
        {"a.txt", "c.txt", "FILES_MATCH", "FILES_MISMATCH"},
        {"none.txt", "a.txt", "FILES_MATCH", "FILE1_MISSING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second + " " + c.expected);
        // Failures add up on the shared screen. Without this, the checks for exactly 0 or 1 would
        // depend on the cases before.
        ClearCounts();
        Run(std::string("verify_files(\"") + c.first + "\", \"" + c.second + "\", " + c.expected + ");\n");
        // Making one side a std::string compares the text. Two const char* would compare
        // addresses.
        const bool passed = std::string(c.expected) == c.found;
        const std::string log = Log();
        EXPECT_EQ(TheScreen().m_scriptFailures, passed ? 0 : 1) << log;
        EXPECT_TRUE(Has(log, Line(1) + "Expected \"" + c.expected + "\", Found \"" + c.found + "\" [" +
                                 (passed ? "PASS" : "FAIL") + "]"))
            << log;
        if (!passed) {
            EXPECT_TRUE(Has(log, std::string("   EXPECTED: ") + c.expected + "\n   FOUND:    " + c.found))
                << log;
            EXPECT_TRUE(Has(log, "cmds.VrexScript")) << "with the location text: " << log;
        }
    }
}

TEST_F(Console_Commands, SaveSymbolTableFileWritesTheDumpAndWarnsWhenItCannot) {
    const std::string path = folder.File("symbols.txt");
    // Filler in the target file: if the command wrote over it without truncating, the x's would
    // remain behind a shorter dump and the comparison would fail.
    folder.Write("symbols.txt", std::string(5000, 'x'));
    Run("save_symbol_table_file(\"" + path + "\", 3);\n");
    std::ostringstream expected;
    // The same dump made in memory, with the 3 that the script passes as its second argument,
    // serves as the reference. No fixed text has to follow changes in the dump format.
    Target().GetSymbolTables().Dump(expected, 3);
    EXPECT_EQ(ReadFile(path), expected.str()) << "the old contents are truncated";
    EXPECT_EQ(TheScreen().m_warnings, 0);

    // The parent folders do not exist, so the file cannot be created. The same trick provokes the
    // write errors in the other tests here.
    const std::string nowhere = folder.File("no/such/folder/symbols.txt");
    Run("save_symbol_table_file(\"" + nowhere + "\", 3);\n");
    const std::string log = Log();
    EXPECT_EQ(TheScreen().m_warnings, 1) << log;
    EXPECT_TRUE(Has(log, "Unable to write the symbol table file \"" + nowhere + "\"")) << log;
    EXPECT_TRUE(Has(log, "cmds.VrexScript")) << "with the location text: " << log;
}

TEST_F(Console_Commands, SaveElfFileWritesTheFileOrFailsLeavingTheOldOneWhole) {
    const uint8_t code[4] = {0x12, 0x34, 0x56, 0x78};
    Target().AddCodeBlock(code, 4, 6, 0x100, LOAD_KIND_OPCODES);
    Run("save_elf_file(\"out.elf\");\n");
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << Log();
    const std::string written = ReadFile(folder.File("out.elf"));
    // A 32-bit ELF header alone takes 52 bytes, so the file must hold something beyond it. The
    // assertion also stops the test before an empty file is used as the reference further down.
    ASSERT_GT(written.size(), 52u);
    // The literal is split because a hex escape takes as many hex digits as follow: in "\x7FELF"
    // the E would become part of the number.
    EXPECT_EQ(written.substr(0, 4), "\x7F"
                                    "ELF");
    // The length is given explicitly because the four code bytes have no terminator.
    EXPECT_TRUE(Has(written, std::string(reinterpret_cast<const char*>(code), 4))) << "the code block";

    Run("save_elf_file(\"no/such/folder/out.elf\");\n");
    std::string log = Log();
    EXPECT_EQ(TheScreen().m_scriptFailures, 1) << log;
    EXPECT_TRUE(Has(log, "save_elf_file() failed")) << log;
    EXPECT_TRUE(Has(log, "cmds.VrexScript")) << "with the location text: " << log;

    // More blocks than a file holds: nothing is written over the old file.
    for (uint32_t n = 0; n < 250; ++n) {
        // Blocks of 4 bytes at 0x200, 0x204 and so on up to 0x5E4, added to the one at 0x100,
        // which makes 251 in total.
        Target().AddCodeBlock(code, 4, 6, 0x200 + 4 * n, LOAD_KIND_OPCODES);
    }
    Run("save_elf_file(\"out.elf\");\n");
    log = Log();
    // The counters were not cleared, so this is the failure from the missing folder plus the new
    // one.
    EXPECT_EQ(TheScreen().m_scriptFailures, 2) << log;
    EXPECT_TRUE(Has(log, "save_elf_file() failed")) << log;
    // Compares every byte with the file saved earlier. A save that truncated the old file before
    // noticing the excess would be caught here.
    EXPECT_EQ(ReadFile(folder.File("out.elf")), written);
    // A failed save must not leave its temporary file behind. The full path is searched, so the
    // name of the folder itself must not contain ".tmp" either.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(Console_Commands, DumpScriptCommandsListsTheCommandsOfTheScriptsKind) {
    Run("dump_script_commands(\"commands.txt\");\n");
    const std::string list = ReadFile(folder.File("commands.txt"));
    // The line breaks on both sides make this match a whole line, so a longer name that merely
    // ends in verify_files() would not do.
    EXPECT_TRUE(Has(list, "\nverify_files();\n")) << list;
    EXPECT_TRUE(Has(list, "\nresize_pin_buffer();\n")) << list;
    EXPECT_FALSE(Has(list, "set_tpu_type")) << "a TPU command is not in a CPU12 script";
    Run("dump_script_commands(\"no/such/folder/commands.txt\");\n");
    EXPECT_TRUE(Has(Log(), "Unable to write the script command list"));
}

// ---- Trace ----------------------------------------------------------------------------------------

TEST_F(Console_Commands, TraceStreamTakesTheRecordsBetweenItsStartAndEnd) {
    // Turns on the trace options in the whole mask, so that the printed texts are recorded before
    // any command asks for them.
    Target().GetTrace().SetOption(0xFFFFFFFF, true);
    Run("start_trace_stream(\"stream.txt\", ALL, VIEWABLE, US, 3, 0);\n"
        "print_to_trace(\"inside the stream\");\n"
        "end_trace_stream();\n"
        "print_to_trace(\"after the stream\");\n");
    // Checked before the file is read: the text in it can be relied on once the stream is closed.
    EXPECT_FALSE(Target().GetTrace().IsStreaming());
    const std::string stream = ReadFile(folder.File("stream.txt"));
    EXPECT_TRUE(Has(stream, "inside the stream")) << stream;
    EXPECT_FALSE(Has(stream, "after the stream")) << stream;
}

// The engine programs save the trace and write the dump in place; the windowed program leaves both to its
// pending request, which goes through the same calls.
TEST_P(File_Commands, SaveTraceBufferAndDumpFileInEveryProgram) {
    Target().GetTrace().SetOption(0xFFFFFFFF, true);
    const std::string script =
        "print_to_trace(\"kept in the ring\");\n"
        "save_trace_buffer(\"trace.txt\", ALL, VIEWABLE, US, 3);\n"
        "dump_file(0, 15, CPU12_DATA_SPACE, \"image.txt\", IMAGE, DUMP_FILE_DEFAULT);\n"
        "exit();\n";
    // The windowed program needs a real run, since its two file commands are carried out between
    // bursts. The script is loaded first, then the manager is reset and started. The engine
    // programs can take the commands straight from Run().
    if (Program() == Script_Program::VREX) {
        scriptPath = folder.Write("main.VrexScript", script);
        ASSERT_EQ(Target().LoadPrimaryScript(scriptPath.c_str(), ""), 0);
        manager.ResetAll();
        ASSERT_EQ(manager.StartRun(RUN_GO, slot, 0, 0), 0);
        EXPECT_EQ(RunBursts(manager), 2) << "both commands were left to the driving program";
        // Comparing the whole list shows that exit() came exactly once, and with code 0.
        EXPECT_EQ(g_exitCodes, std::vector<int32_t>{0}) << "both files were written";
    } else {
        Run(script);
    }
    const std::string log = Log();
    const std::string trace = ReadFile(folder.File("trace.txt"));
    EXPECT_TRUE(Has(trace, "kept in the ring")) << log;
    File_Name name;
    bool isSet = false;
    ASSERT_EQ(Target().GetFileName(TRACE_NAME, name, isSet, false), 0);
    // The trace name is kept as the script gave it, while the dump's name below is kept with its
    // folder. The two commands differ here, and the test pins both.
    EXPECT_EQ(std::string(name.path()), "trace.txt");
    ASSERT_EQ(Target().GetFileName(IMAGE_NAME, name, isSet, false), 0);
    EXPECT_EQ(std::string(name.path()), folder.File("image.txt")) << "the dump's name is kept";
    // Bytes 0..15 of the data space, one line.
    const std::string image = ReadFile(folder.File("image.txt"));
    // Ten characters: eight hex digits of the address, a colon and a space. An empty file gives an
    // empty substring and fails the check without throwing.
    EXPECT_EQ(image.substr(0, 10), "00000000: ") << log;
    EXPECT_EQ(std::count(image.begin(), image.end(), '\n'), 1) << image;
    EXPECT_FALSE(Has(log, "not known by any target")) << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, File_Commands,
                         testing::Values(Script_Program::VREX, Script_Program::VREX_CL,
                                         Script_Program::VREX_DLL));

// ---- Coverage -------------------------------------------------------------------------------------

TEST_F(Console_Commands, CoverageBelowTheRequiredFailsWithOrWithoutTheAlert) {
    double i = 0, b = 0, e = 0;
    Run("verify_all_coverage(0, 0);\n");
    // The percentages are read from the target instead of being written into the test, so the
    // expected text follows the actual coverage of the image.
    Target().GetCoverage().GetPercentages(i, b, e);
    char found[128];
    // Uses %f with its six decimals, as the report line does, since the two are compared as text.
    std::snprintf(found, sizeof found, "Found (%f, %f, %f)", i, b, e);
    std::string log = Log();
    EXPECT_TRUE(Has(log, Line(1) + "Expected >= (0.000000, 0.000000, 0.000000), " + found + " [PASS]"))
        << log;
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);

    // A requirement of 100 can fail for certain only when the instruction coverage is below it.
    ASSERT_LT(i, 100.0);
    Run("verify_all_coverage(100, 50);\n");
    log = Log();
    // The command with two arguments reports its third requirement as 0.000000. The form with
    // three, further down, shows 25.000000 in that place.
    EXPECT_TRUE(Has(log, Line(1) + "Expected >= (100.000000, 50.000000, 0.000000), " + found + " [FAIL]"))
        << log;
    EXPECT_EQ(TheScreen().m_scriptFailures, 1);
    EXPECT_TRUE(Has(log, "Instruction coverage percentages not met")) << "the checker's text: " << log;

    TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 0);
    // An eTPU command; the shared executor serves every target.
    Run("verify_all_coverage_ex(100, 50, 25);\n", 5);
    log = Log();
    EXPECT_TRUE(Has(log, Line(1) + "Expected >= (100.000000, 50.000000, 25.000000), " + found + " [FAIL]"))
        << log;
    // Still 1 from the check before. The alert setting decides whether a failure counts, while the
    // [FAIL] line is written either way.
    EXPECT_EQ(TheScreen().m_scriptFailures, 1) << "no verification failure without the alert";
}

TEST_F(Console_Commands, FileCoverageCommandsNameTheModuleTheyCannotFind) {
    Run("verify_file_coverage(\"pwm.c\", 10, 10);\n");
    std::string log = Log();
    EXPECT_TRUE(Has(log, "Unable to identify the following source file to check coverage:\n")) << log;
    EXPECT_TRUE(Has(log, "pwm.c")) << log;
    EXPECT_EQ(TheScreen().m_scriptFailures, 1) << log;

    // The save and the load each warn once about the unknown module, so the count starts from zero
    // to make the 2 below exact.
    ClearCounts();
    Run("save_cumulative_file_coverage(\"pwm.c\", \"pwm.cov\");\n"
        "load_cumulative_file_coverage(\"pwm.c\", \"pwm.cov\");\n");
    log = Log();
    EXPECT_EQ(TheScreen().m_warnings, 2) << log;
    EXPECT_TRUE(Has(log, "Unable to find the following module:")) << log;
}

TEST_F(Console_Commands, WriteCoverageFileResolvesItsName) {
    Run("write_coverage_file(\"coverage.txt\");\n");
    const std::string text = ReadFile(folder.File("coverage.txt"));
    EXPECT_TRUE(Has(text, "// Code coverage analysis file.")) << text;
    Run("write_coverage_file(\"no/such/folder/coverage.txt\");\n");
    EXPECT_TRUE(Has(Log(), "Unable to open statistics file for writing"));
}

// ---- Behaviour ------------------------------------------------------------------------------------

TEST_F(Console_Commands, BehaviourCommandsOnATargetWithoutBehaviourData) {
    Run("verify_all_behavior();\n");
    std::string log = Log();
    EXPECT_TRUE(Has(log, "A behavior file (.bv) must be loaded prior to running verification.")) << log;
    EXPECT_TRUE(Has(log, "This target does not support Behavior Verification against a master file")) << log;
    Run("enable_continuous_behavior();\n");
    log = Log();
    EXPECT_TRUE(Has(log, "A behavior file (.bv) must be loaded prior to enabling continuous behavior "
                         "verification."))
        << log;
    // The command turns the setting on even though it has just complained about the missing
    // behaviour file.
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 1);
    Run("disable_continuous_behavior();\n");
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 0);
    // The total over the three commands so far, as the counters were not cleared in between.
    EXPECT_EQ(TheScreen().m_scriptFailures, 2);

    Run("read_behavior_file(\"master.bv\");\n");
    EXPECT_TRUE(Has(Log(), "This target does not support master behavior files"));
    File_Name name;
    bool isSet = false;
    ASSERT_EQ(Target().GetFileName(MASTER_BEHAVIOR_NAME, name, isSet, false), 0);
    // GetFileName() itself still succeeds with 0. What shows the refusal is that the name comes
    // back empty.
    EXPECT_TRUE(name.is_empty()) << "a refused file is not the master";
}

TEST_F(Console_Commands, TheStartOnlyCommandsFailAfterTimeZeroAndStillGoOn) {
    struct Case {
        const char* command;
        const char* failure;
    };
    const Case cases[] = {
        {"create_ebehavior_file(\"run.ebv\")",
         "Creation of an EBV file can only occur at simulation time 0."},
        {"add_ebehavior_pin(\"out\")", "Adding a pin to an EBV file can only occur at simulation time 0."},
        {"run_ebehavior_file(\"run.ebv\")",
         "Loading/running an EBV file can only occur at simulation time 0."},
        {"create_ebehavior_diff_file(\"run.diff\")",
         "Creation of an EBV difference file can only occur at simulation time 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The previous case left the clock at 1, so time zero has to be restored. At zero the
        // command must not raise the timing failure.
        Target().SetTime(Time96{});
        ClearCounts();
        Run(std::string(c.command) + ";\n");
        std::string log = Log();
        EXPECT_EQ(TheScreen().m_scriptFailures, 0) << log;
        EXPECT_FALSE(Has(log, c.failure)) << log;

        // The smallest step past zero is enough to make the start-only commands fail.
        Target().SetTime(Time96{0, 0, 1, 0});
        // Cleared so that the check at the end of the loop shows that run_ebehavior_file() itself
        // turned it on.
        TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
        Run(std::string(c.command) + ";\n");
        log = Log();
        EXPECT_EQ(TheScreen().m_scriptFailures, 1) << log;
        EXPECT_TRUE(Has(log, c.failure)) << log;
        EXPECT_TRUE(Has(log, "cmds.VrexScript")) << log;
        // The target's own answer follows: this one does not support the files.
        EXPECT_TRUE(Has(log, "This target does not support")) << log;
        if (Has(c.command, "run_ebehavior_file")) {
            EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 1) << "a failed load still turns it on";
        }
    }
}

TEST_F(Console_Commands, ResizePinBufferKeepsToItsRange) {
    struct Case {
        uint32_t transitions;
        bool inRange;
    };
    // Both limits belong to the valid range: 100 and 10000000 are accepted, their outer neighbours
    // 99 and 10000001 are refused.
    for (const Case c : {Case{99, false}, Case{100, true}, Case{10000000, true}, Case{10000001, false}}) {
        SCOPED_TRACE(c.transitions);
        ClearCounts();
        Run("resize_pin_buffer(" + std::to_string(c.transitions) + ");\n");
        const std::string log = Log();
        // The equality tests both directions, since the message must appear out of range and must
        // be absent within it.
        EXPECT_EQ(Has(log, "Unable to resize the Pin Buffer\nbecause the selected number of pin "
                           "transitions\nis outside the valid range of 100 to 10 million.\n"),
                  !c.inRange)
            << log;
        // In range, this target has no logic-analyzer data to resize.
        EXPECT_EQ(TheScreen().m_internalErrors, c.inRange ? 1 : 0) << log;
        EXPECT_EQ(Has(log, "Unable to resize the Logic Analyzer Pin Buffer"), c.inRange) << log;
    }
}

// Fixes the program to the library, which has its own answers to some commands.
class Library_File_Commands : public File_Commands {
protected:
    Script_Program Program() const override { return Script_Program::VREX_DLL; }
};

TEST_F(Library_File_Commands, TheLibraryAnswersTheOldBehaviourCommandsWithAWarning) {
    for (const char* command : {"read_behavior_file(\"m.bv\")", "verify_all_behavior()",
                                "enable_continuous_behavior()", "disable_continuous_behavior()"}) {
        SCOPED_TRACE(command);
        ClearCounts();
        // Starts at 0, so enable_continuous_behavior() would be noticed if the library carried it
        // out in spite of its warning.
        TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
        Run(std::string(command) + ";\n");
        const std::string log = Log();
        EXPECT_EQ(TheScreen().m_warnings, 1) << log;
        EXPECT_EQ(TheScreen().m_scriptFailures, 0) << log;
        EXPECT_TRUE(Has(log,
                        "Loomkit does not support the deprecated Behavior Verification script commands - "
                        "use Enhanced Behavior Verification instead."))
            << log;
        EXPECT_FALSE(Has(log, "This target does not support")) << "nothing was run: " << log;
        EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 0);
    }
    // The enhanced commands run.
    Run("create_ebehavior_file(\"run.ebv\");\n");
    // This answer comes from the target, which shows that the library passes the enhanced commands
    // on.
    EXPECT_TRUE(Has(Log(), "This target does not support Enhanced Behavior Verification"));
}

} // namespace
