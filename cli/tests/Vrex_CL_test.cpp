// The console runner as a batch file runs it: the built program on copies of the bundled example in a
// temporary folder, its registry there too, standard input closed, the verdict read from the exit code,
// standard output, standard error and the message log.

#include "common/Product_Version.h"
#include "common/Registry_Access.h"
#include "engine/debuginfo/tests/Cod_Builder.h"
#include "engine/debuginfo/tests/H8300_Coff.h"
#include "engine/debuginfo/tests/Ieee_Builder.h"
#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
#include "platform/win/Spawn.h"
#include "platform/win/tests/Lost_Output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassedLine = ">>>>>>>>>>     etpu_toggle ";
// Not a test's time limit: a run that hangs fails here instead of holding up the suite.
constexpr const char* kGuard = "timeout 300 ";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// What a sanitizer writes when it finds something.
bool SanitizerSpoke(const std::string& err) {
    return Has(err, "Sanitizer") || Has(err, "runtime error:");
}

// The bytes of an S-record file by address.
std::map<uint32_t, uint8_t> SrecordBytes(const fs::path& path) {
    std::map<uint32_t, uint8_t> bytes;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const char kind = line.size() > 1 ? line[1] : '0';
        if (line[0] != 'S' || kind < '1' || kind > '3') {
            continue;
        }
        const size_t addressDigits = 2u * static_cast<size_t>(kind - '0' + 1);
        const auto count = static_cast<size_t>(std::stoul(line.substr(2, 2), nullptr, 16));
        const auto address = static_cast<uint32_t>(std::stoul(line.substr(4, addressDigits), nullptr, 16));
        for (size_t n = 0; n + addressDigits / 2 + 1 < count; ++n) {
            bytes[address + static_cast<uint32_t>(n)] =
                static_cast<uint8_t>(std::stoul(line.substr(4 + addressDigits + 2 * n, 2), nullptr, 16));
        }
    }
    return bytes;
}

// The instruction model's lines of an opcode.
std::vector<std::string> OpcodeLines(uint32_t word) {
    char buffers[kETpuDisAsmMaxLines][kETpuDisAsmLineSize];
    char* lines[kETpuDisAsmMaxLines];
    for (int32_t n = 0; n < kETpuDisAsmMaxLines; ++n) {
        lines[n] = buffers[n];
        buffers[n][0] = '\0';
    }
    char format1[kETpuDisAsmLineSize] = "";
    char format2[kETpuDisAsmLineSize] = "";
    const int32_t count = ETpuOpcode::DisAsm(word, lines, kETpuDisAsmMaxLines, format1, format2,
                                             kETpuDisAsmLineSize - 1, nullptr);
    return std::vector<std::string>(buffers, buffers + std::max(count, 0));
}

// One assembled object placed as a linker would place it: its opcodes in order from the code address,
// each branch given the address of the label it names. Empty when a branch names no label of the
// object or the instruction model refuses the address.
std::vector<uint32_t> PlaceObject(const fs::path& object, uint32_t codeAt,
                                  std::map<std::string, uint32_t>& labels) {
    std::vector<uint32_t> words;
    std::vector<std::pair<size_t, std::string>> branches;
    const std::regex def(R"(^\.def (\w+);)");
    const std::regex opcode(R"(^\.opstart (0x[0-9a-fA-F]+);)");
    const std::regex branch(R"(\.oplabel BAF_13_0_,[^,]*,(\w+),0;)");
    std::istringstream in(ReadFile(object));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, def)) {
            labels[m[1].str()] = codeAt + 4 * static_cast<uint32_t>(words.size());
        }
        if (std::regex_search(line, m, opcode)) {
            words.push_back(static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)));
            if (std::regex_search(line, m, branch)) {
                branches.emplace_back(words.size() - 1, m[1].str());
            }
        }
    }
    // The branch address field where the word's format places it.
    const ETpuTables& tables = TheETpuTables();
    for (const auto& [index, name] : branches) {
        const auto label = labels.find(name);
        if (label == labels.end()) {
            return {};
        }
        const ETpuFormatRow& row = g_eTpuFormatTable[tables.FormatOfOpcode(words[index])];
        bool placed = false;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            const ETpuPlacement& p = row.placements[a];
            if (p.field == EIF_BAF_13_0 && p.shift < 32) {
                const uint32_t mask = tables.FieldMask(EIF_BAF_13_0) << p.shift;
                words[index] = (words[index] & ~mask) | (((label->second / 4) << p.shift) & mask);
                placed = true;
            }
        }
        if (!placed) {
            return {};
        }
    }
    return words;
}

// An S-record file of 16-bit addresses holding the bytes.
void WriteSrecord(const fs::path& path, const std::map<uint32_t, uint8_t>& bytes) {
    std::string text;
    auto record = [&](char kind, uint32_t address, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> all = {static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(address >> 8),
                                    static_cast<uint8_t>(address)};
        all.insert(all.end(), data.begin(), data.end());
        uint32_t sum = 0;
        char hex[4];
        text += 'S';
        text += kind;
        for (uint8_t b : all) {
            sum += b;
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
        std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
        text += hex;
        text += '\n';
    };
    for (auto at = bytes.begin(); at != bytes.end();) {
        const uint32_t address = at->first;
        std::vector<uint8_t> data;
        while (at != bytes.end() && at->first == address + data.size() && data.size() < 16) {
            data.push_back(at->second);
            ++at;
        }
        record('1', address, data);
    }
    record('9', 0, {});
    WriteFile(path, text);
}

struct Cl_Run {
    int32_t exitCode = -1000;
    std::string out;
    std::string err;
    std::string log;
};

class VrexCl : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vrex_cl_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        ASSERT_TRUE(toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, project));
        // The test process writes the registry the program reads.
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VREX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The program with the arguments, run from the working folder (the project's by default), with
    // standard input closed.
    Cl_Run Run(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
        std::string command = kGuard;
        command += win::ShellQuote(VREX_CL_PROGRAM);
        for (const std::string& a : arguments) {
            command += " " + win::ShellQuote(a.c_str());
        }
        const fs::path out = folder / "stdout.txt";
        const fs::path err = folder / "stderr.txt";
        command += " <&- >" + win::ShellQuote(out.c_str()) + " 2>" + win::ShellQuote(err.c_str());
        Cl_Run run;
        run.exitCode = win::RunCommandShell(command.c_str(), (cwd.empty() ? project : cwd).c_str());
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        run.log = ReadFile(folder / "run.log");
        fs::remove(folder / "run.log");
        return run;
    }
    // An unattended run of a project, logged in test-suite mode.
    Cl_Run RunLogged(const fs::path& projectFile, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"-AutoRun", "-p" + projectFile.string(),
                                              "-lf5" + (folder / "run.log").string(), "-lfmTestSuite",
                                              "-tnetpu_toggle"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments);
    }
    fs::path Example() const { return project / "etpu_toggle.TelvoProject"; }

    // A copy of the example project under another name with its MCU section's lines replaced.
    fs::path ProjectWith(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = ReadFile(Example());
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
        WriteFile(project / name, text);
        return project / name;
    }
    // The example project running another script.
    fs::path ProjectRunning(const std::string& name, const std::string& script) {
        WriteFile(project / (name + ".cmd"), script);
        return ProjectWith(name + ".TelvoProject", "\"etpu_toggle.cmd\"", "\"" + name + ".cmd\"");
    }

    fs::path folder;
    fs::path project;
};

TEST_F(VrexCl, TheExamplePassesWithItsReportLinesAndNoMessageAtAll) {
    // Run from elsewhere: the project's relative names resolve against its own folder.
    fs::create_directories(folder / "elsewhere");
    const Cl_Run run = Run({"-AutoRun", "-p" + Example().string(), "-lf5" + (folder / "run.log").string(),
                            "-lfmTestSuite", "-tnetpu_toggle"},
                           folder / "elsewhere");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    EXPECT_TRUE(Has(run.out, "Running 'Vrex' (command line version)\n")) << run.out;
    // The edge count's report line; the pin checks report only when they fail.
    EXPECT_EQ(Count(run.log, "[PASS]"), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "[FAIL]"), 0u) << run.log;
    EXPECT_TRUE(Has(run.log, "Expected 0x000006, Found 0x000006 [PASS]")) << run.log;
    const size_t passed = run.log.find(kPassedLine);
    ASSERT_NE(passed, std::string::npos) << run.log;
    EXPECT_TRUE(Has(run.log.substr(passed, run.log.find('\n', passed) - passed + 1), ",   PASSED\n"))
        << run.log;
    // Nothing was counted: not the default settings, not the code load, not the vector file.
    for (const char* kind : {"Warning:", "Error:", "Please Note:", "Internal diagnostics"}) {
        EXPECT_FALSE(Has(run.out, kind)) << kind << "\n" << run.out;
    }
    EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
}

// Reference stepping changes how the engine spends its time, never what a run gives: the same output,
// log (but for its wall-clock stamp) and written files byte for byte, with the example checked against its
// master and with the pins recorded instead (no check that asks for every step) and a failing check.
TEST_F(VrexCl, ReferenceSteppingGivesTheExamplesOutputsByteForByte) {
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    const std::string checked = "run_ebehavior_file(\"etpu_toggle.ebv\");\n";
    const size_t at = script.find(checked);
    ASSERT_NE(at, std::string::npos);
    std::string recorded = script;
    recorded.replace(at, checked.size(),
                     "create_ebehavior_file(\"pins.ebv\");\nadd_ebehavior_pin(\"Toggle\");\n"
                     "add_ebehavior_pin(\"Edges\");\n");
    recorded.replace(recorded.rfind("exit();"), 7,
                     "dump_file(0x100, 0x17F, ETPU_DATA_SPACE, \"ram.srec\", SRECORD, DUMP_FILE_DEFAULT);\n"
                     "exit();");
    const fs::path recording = ProjectRunning("recorded", recorded);
    struct Case {
        fs::path project;
        std::vector<std::string> more;
        int32_t exitCode;
        std::vector<std::string> files;
    };
    for (const Case& c : {Case{Example(), {}, 0, {}},
                          Case{recording, {"-dFAIL_ON_PURPOSE"}, 255, {"pins.ebv", "ram.srec"}}}) {
        SCOPED_TRACE(c.project.filename().string() + (c.more.empty() ? "" : " " + c.more[0]));
        std::vector<std::string> outputs[2];
        for (int32_t reference = 0; reference < 2; ++reference) {
            std::vector<std::string> more = c.more;
            if (reference) {
                more.push_back("-ReferenceStepping");
            }
            const Cl_Run run = RunLogged(c.project, more);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.log;
            EXPECT_FALSE(Has(run.out, "not recognized")) << run.out;
            // The result line's wall-clock stamp is the one text that differs by right; its hour has one
            // digit before ten.
            static const std::regex stamp(R"(\d{4}-\d\d-\d\d, \d{1,2}:\d\d:\d\d\.\d{3})");
            outputs[reference] = {run.out, std::regex_replace(run.log, stamp, "(stamp)")};
            for (const std::string& file : c.files) {
                outputs[reference].push_back(ReadFile(project / file));
                EXPECT_FALSE(outputs[reference].back().empty()) << file;
                fs::remove(project / file);
            }
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t k = 0; k < outputs[0].size(); ++k) {
            EXPECT_EQ(outputs[0][k], outputs[1][k]) << "output " << k;
        }
    }
}

TEST_F(VrexCl, AWrongExpectedCountFailsWithExitCode255) {
    const Cl_Run run = RunLogged(Example(), {"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(run.exitCode, 255) << "exit's -1 as the shell sees it\n" << run.out << run.log;
    EXPECT_TRUE(Has(run.log, "The following user-defined verification test has failed:")) << run.log;
    EXPECT_TRUE(Has(run.log, "EXPECTED: 0x000005")) << run.log;
    EXPECT_TRUE(Has(run.log, "FOUND:      0x000006")) << run.log;
    EXPECT_TRUE(Has(run.log, "Expected 0x000005, Found 0x000006 [FAIL]")) << run.log;
    EXPECT_TRUE(Has(run.log, "FAILED, count=1")) << run.log;
    EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
}

// A regression farm reads the verdict from the exit code: a run whose console was lost (closed, or a
// reader that went away) is no pass, and it still ends whole: its log with the summary, no signal.
TEST_F(VrexCl, LostStandardOutputFailsAPassingRunAndKeepsTheLog) {
    const std::vector<std::string> args = {VREX_CL_PROGRAM,           "-AutoRun",
                                           "-p" + Example().string(), "-lf5" + (folder / "run.log").string(),
                                           "-lfmTestSuite",           "-tnetpu_toggle"};
    for (const Lost_Output how : {Lost_Output::CLOSED, Lost_Output::BROKEN_PIPE}) {
        const Lost_Output_Run run = RunWithLostOutput(args, project.string(), how);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.code, 1) << run.error;
        EXPECT_TRUE(
            Has(run.error, "Vrex_CL: standard output could not be written; messages of this run are lost\n"))
            << run.error;
        const std::string log = ReadFile(folder / "run.log");
        EXPECT_TRUE(Has(log, ",   PASSED\n")) << log;
        fs::remove(folder / "run.log");
    }
    std::vector<std::string> failing = args;
    failing.push_back("-dFAIL_ON_PURPOSE");
    EXPECT_EQ(RunWithLostOutput(failing, project.string(), Lost_Output::BROKEN_PIPE).code, 255);
}

// The example's code saved by save_elf_file as an ELF file, then run from that file instead.
TEST_F(VrexCl, AnElfCopySavedBySaveElfFilePassesTheExampleAgain) {
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    const std::string load = "load_executable(\"etpu_toggle.srec\");";
    const size_t at = script.find(load);
    ASSERT_NE(at, std::string::npos) << script;
    std::string saving = script;
    saving.replace(at, load.size(), load + "\nsave_elf_file(\"etpu_toggle_copy.elf\");");
    const Cl_Run saved = RunLogged(ProjectRunning("saving", saving));
    EXPECT_EQ(saved.exitCode, 0) << saved.out << saved.log;
    ASSERT_TRUE(fs::exists(project / "etpu_toggle_copy.elf")) << saved.out << saved.log;

    std::string loading = script;
    loading.replace(at, load.size(), "load_executable(\"etpu_toggle_copy.elf\");");
    const fs::path fromElf = ProjectRunning("loading", loading);
    const Cl_Run run = RunLogged(fromElf);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    EXPECT_TRUE(Has(run.log, "Expected 0x000006, Found 0x000006 [PASS]")) << run.log;
    EXPECT_EQ(Count(run.log, "[FAIL]"), 0u) << run.log;
    for (const char* kind : {"Warning:", "Error:", "Internal diagnostics"}) {
        EXPECT_FALSE(Has(run.out, kind)) << kind << "\n" << run.out;
    }
    const Cl_Run failing = RunLogged(fromElf, {"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(failing.exitCode, 255) << failing.out << failing.log;
    EXPECT_FALSE(SanitizerSpoke(saved.err + run.err + failing.err)) << saved.err << run.err << failing.err;
}

// Runs of one project in one folder at the same time, as a regression farm starts them: each reads
// its own preprocessor output and gets its own verdict, and none leaves a temporary file behind.
TEST_F(VrexCl, ConcurrentRunsOfOneProjectInOneFolderEachGetTheirOwnVerdict) {
    constexpr int kPairs = 3;
    auto runCommand = [&](const std::string& tag, const std::string& extra) {
        const fs::path base = folder / tag;
        std::string command = "(" + std::string(kGuard) + win::ShellQuote(VREX_CL_PROGRAM) + " -AutoRun " +
                              win::ShellQuote(("-p" + Example().string()).c_str()) + " " +
                              win::ShellQuote(("-lf5" + base.string() + ".log").c_str()) +
                              " -lfmTestSuite -tnetpu_toggle" + extra + " <&- >" +
                              win::ShellQuote((base.string() + ".out").c_str()) + " 2>&1; echo $? >" +
                              win::ShellQuote((base.string() + ".rc").c_str()) + ") & ";
        return command;
    };
    for (int pair = 0; pair < kPairs; ++pair) {
        const std::string pass = "pass" + std::to_string(pair);
        const std::string fail = "fail" + std::to_string(pair);
        const std::string both = runCommand(pass, "") + runCommand(fail, " -dFAIL_ON_PURPOSE") + "wait";
        ASSERT_EQ(win::RunCommandShell(both.c_str(), project.c_str()), 0);
        const std::string passLog = ReadFile(folder / (pass + ".log"));
        const std::string failLog = ReadFile(folder / (fail + ".log"));
        EXPECT_EQ(ReadFile(folder / (pass + ".rc")), "0\n") << ReadFile(folder / (pass + ".out")) << passLog;
        EXPECT_EQ(ReadFile(folder / (fail + ".rc")), "255\n")
            << ReadFile(folder / (fail + ".out")) << failLog;
        EXPECT_TRUE(Has(passLog, "Expected 0x000006, Found 0x000006 [PASS]")) << passLog;
        EXPECT_FALSE(Has(passLog, "[FAIL]")) << passLog;
        EXPECT_TRUE(Has(failLog, "Expected 0x000005, Found 0x000006 [FAIL]")) << failLog;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(project)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
        EXPECT_FALSE(name.ends_with(".CPPoutput")) << name;
    }
}

// The preprocessor's line markers carry the script's path: a quote in a folder's name stays in it.
TEST_F(VrexCl, AProjectInAFolderWithAQuoteInItsNameRunsAsAnyOther) {
    const fs::path quoted = folder / "say \"hi\" there";
    fs::create_directories(quoted);
    for (const char* name : {"etpu_toggle.TelvoProject", "etpu_toggle.cmd", "etpu_toggle.vec",
                             "etpu_toggle.ebv", "etpu_toggle.srec"}) {
        fs::copy_file(project / name, quoted / name);
    }
    const Cl_Run passing = RunLogged(quoted / "etpu_toggle.TelvoProject");
    EXPECT_EQ(passing.exitCode, 0) << passing.out << passing.log;
    EXPECT_TRUE(Has(passing.log, "Expected 0x000006, Found 0x000006 [PASS]")) << passing.log;
    const Cl_Run failing = RunLogged(quoted / "etpu_toggle.TelvoProject", {"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(failing.exitCode, 255) << failing.out;
    EXPECT_TRUE(Has(failing.log, "Expected 0x000005, Found 0x000006 [FAIL]")) << failing.log;
}

TEST_F(VrexCl, WithoutAutoRunNothingRunsAndHelpListsTheOptions) {
    const Cl_Run bare = Run({"-p" + Example().string()});
    EXPECT_EQ(bare.exitCode, 1) << bare.out;
    EXPECT_TRUE(Has(bare.out, "Running 'Vrex' (command line version)\n")) << bare.out;
    EXPECT_TRUE(Has(bare.out, "Error:\n\tCommand Line version must be auto-run (-AutoRun) \n")) << bare.out;
    EXPECT_FALSE(Has(bare.out, "[PASS]")) << bare.out;

    const Cl_Run help = Run({"-h"});
    EXPECT_EQ(help.exitCode, 255) << help.out;
    EXPECT_TRUE(Has(help.out, "COMMAND LINE OPTIONS")) << help.out;
    EXPECT_TRUE(Has(help.out, "-AutoRun          Startup running automatically")) << help.out;
}

TEST_F(VrexCl, AProjectNamedOnTheCommandLineThatIsMissingEndsTheRun) {
    const fs::path missing = project / "missing.TelvoProject";
    const Cl_Run logged = RunLogged(missing);
    EXPECT_EQ(logged.exitCode, 255) << logged.out;
    EXPECT_TRUE(Has(logged.out,
                    "Unable to load the project file specied on the command line\nwith auto-run set "
                    "and logging to file, closing Vrex"))
        << logged.out;

    // Without a log the program would fall back on the last open project: the example, which passes.
    char version[64] = {};
    ASSERT_EQ(GetVersionStr(version, sizeof version, false), 0);
    ASSERT_EQ(Registry_Access::SetUserValue("Vrex", version, "LastOpenProject", Example().c_str()), 0);
    const Cl_Run unlogged = Run({"-AutoRun", "-p" + missing.string()});
    EXPECT_EQ(unlogged.exitCode, 1) << unlogged.out;
    EXPECT_TRUE(Has(unlogged.out,
                    "Unable to load the following project file that was passed on the command line "
                    "using the -p option.\n"))
        << unlogged.out;
    EXPECT_FALSE(Has(unlogged.out, "etpu_toggle.srec")) << "the example ran\n" << unlogged.out;
}

TEST_F(VrexCl, ProjectsThatCannotRunEndWithExitCodeOne) {
    WriteFile(project / "Empty.VrexBuild", "// No target at all.\n");
    struct Case {
        const char* what;
        fs::path file;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"a syntax error in the project",
         ProjectWith("broken.TelvoProject", "end_object_settings(MCU,0x0);", "end_object_settings(MCU,0x0"),
         {"See report file", "broken_project.report", "The project file could not be read without errors"}},
        {"a build script that creates no target",
         ProjectWith("empty.TelvoProject", "\"etpu_toggle.VrexBuild\"",
                     "\"" + (project / "Empty.VrexBuild").string() + "\""),
         {"No targets were created", "Nothing to execute because there are no targets in the execution cue"}},
        {"a build script that cannot be read",
         ProjectWith("nobuild.TelvoProject", "\"etpu_toggle.VrexBuild\"",
                     "\"" + (project / "None.VrexBuild").string() + "\""),
         {"Unable to run build script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cl_Run run = RunLogged(c.file);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        for (const std::string& text : c.said) {
            EXPECT_TRUE(Has(run.out, text)) << text << "\n" << run.out;
        }
        // Nothing of the project's script ran.
        EXPECT_FALSE(Has(run.log, "[PASS]")) << run.log;
        EXPECT_FALSE(Has(run.log, "PASSED")) << run.log;
    }
}

TEST_F(VrexCl, AProjectOfANewerVersionRunsAfterItsWarning) {
    const Cl_Run run = RunLogged(ProjectWith("newer.TelvoProject", "project_file_version(4, 82, 0x42);",
                                             "project_file_version(9, 90, 0x42);"));
    EXPECT_TRUE(Has(run.out, "Problems were encountered reading the following PROJECT file:\n\n      " +
                                 (project / "newer.TelvoProject").string()))
        << run.out;
    EXPECT_TRUE(Has(run.out, "The project file is ")) << run.out;
    // The run went on; the warning counts against the verdict.
    EXPECT_TRUE(Has(run.log, "Expected 0x000006, Found 0x000006 [PASS]")) << run.log;
    EXPECT_EQ(run.exitCode, 255) << run.out;
}

TEST_F(VrexCl, ScriptsThatEndWithoutExitEndTheRunWithOneError) {
    const std::string setUp =
        ReadFile(project / "etpu_toggle.cmd")
            .substr(0, ReadFile(project / "etpu_toggle.cmd").find("// The toggle's pin against the master"));
    struct Case {
        const char* what;
        fs::path file;
    };
    const Case cases[] = {
        {"the script's last command is a check",
         ProjectRunning("noexit", setUp + "at_time(12.5);\nverify_chan_output_pin(0, 0);\n")},
        {"the script file is missing",
         ProjectWith("noscript.TelvoProject", "\"etpu_toggle.cmd\"", "\"absent.cmd\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cl_Run run = Run({"-AutoRun", "-p" + c.file.string()});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_EQ(Count(run.out, "Error:\n"), 1u) << run.out;
        EXPECT_TRUE(Has(run.out, "no script has a command left")) << run.out;
    }
}

// The last script command ends the run where it stands: the engines must not run on past it (a last
// wait has no effect). The master's data ends at 25.04 us, so a run past it fails its checks.
TEST_F(VrexCl, TheRunEndsWithTheLastScriptCommand) {
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    const std::string setUp = script.substr(0, script.find("// Mid-phase"));
    struct Case {
        const char* what;
        std::string tail;
    };
    const Case cases[] = {
        {"a check", "at_time(12.5);\nverify_chan_output_pin(0, 0);\n"},
        {"a wait past the master", "at_time(12.5);\nwait_time(20);\n"},
        {"a deferred load", "at_time(20);\nload_executable(\"etpu_toggle.srec\");\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cl_Run run = RunLogged(ProjectRunning("ends", setUp + c.tail));
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(Has(run.out, "no script has a command left")) << run.out;
        EXPECT_EQ(Count(run.out, "Error:\n"), 1u) << run.out;
        EXPECT_FALSE(Has(run.out + run.log, "verification test has failed")) << run.out << run.log;
    }
}

// A run ended by a signal removes the temporary files it has open, as a regression farm's time limit
// ends one.
TEST_F(VrexCl, AnInterruptedRunLeavesNoTemporaryFile) {
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    const fs::path file = ProjectRunning(
        "stopped", script.substr(0, script.find("// Mid-phase")) +
                       "create_ebehavior_file(\"rec.ebv\");\nwait_time(1000000000);\nexit();\n");
    const std::string command =
        win::ShellQuote(VREX_CL_PROGRAM) + std::string(" -AutoRun ") +
        win::ShellQuote(("-p" + file.string()).c_str()) +
        " <&- >out.txt 2>&1 & pid=$!; n=0; "
        "while [ $n -lt 1000 ] && ! ls | grep -q '^rec[.]ebv[.].*[.]tmp$'; do sleep 0.01; n=$((n+1)); done; "
        "ls >seen.txt; kill -TERM $pid; wait $pid; echo $? >rc.txt";
    ASSERT_EQ(win::RunCommandShell(command.c_str(), project.c_str()), 0);
    fs::rename(project / "seen.txt", folder / "seen.txt");
    const std::string seen = ReadFile(folder / "seen.txt");
    ASSERT_TRUE(Has(seen, "rec.ebv.")) << "the recording's temporary file never appeared\n"
                                       << seen << ReadFile(project / "out.txt");
    EXPECT_EQ(ReadFile(project / "rc.txt"), "143\n") << ReadFile(project / "out.txt");
    for (const fs::directory_entry& entry : fs::directory_iterator(project)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

// A run whose scripts end without exit still writes and closes what it recorded.
TEST_F(VrexCl, ARunEndedWithoutExitKeepsItsRecording) {
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    const fs::path file = ProjectRunning(
        "unended",
        script.substr(0, script.find("// Mid-phase")) +
            "create_ebehavior_file(\"rec.ebv\");\nat_time(12.5);\nverify_chan_output_pin(0, 0);\n");
    const Cl_Run run = Run({"-AutoRun", "-p" + file.string()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "no script has a command left")) << run.out;
    ASSERT_TRUE(fs::exists(project / "rec.ebv")) << run.out;
    EXPECT_GT(fs::file_size(project / "rec.ebv"), 0u);
    for (const fs::directory_entry& entry : fs::directory_iterator(project)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

TEST_F(VrexCl, LoadExecutableFailuresCountAndTraceFilesAreWritten) {
    const std::string tail = "exit();\n";
    // With the load alert off the load itself says nothing: the runner's error names the file.
    const fs::path quiet = ProjectRunning(
        "quiet", "disable_message(CODE_LOAD_FAILURE);\nload_executable(\"absent.srec\");\n" + tail);
    const Cl_Run silent = RunLogged(quiet);
    EXPECT_EQ(silent.exitCode, 255) << silent.out;
    EXPECT_TRUE(Has(silent.out, "Error:\n\tUnable to load the following executable file\n " +
                                    (project / "absent.srec").string()))
        << silent.out;
    EXPECT_TRUE(Has(silent.log, "FAILED, count=1")) << silent.log;

    // The default alert warns by itself and the run fails just the same.
    const Cl_Run alerted = RunLogged(ProjectRunning("alerted", "load_executable(\"absent.srec\");\n" + tail));
    EXPECT_EQ(alerted.exitCode, 255) << alerted.out;
    EXPECT_TRUE(Has(alerted.out, "Unable to load the following file")) << alerted.out;

    // A file command runs in the script's own tick, its name resolved against the project.
    const Cl_Run files =
        RunLogged(ProjectRunning("files", "load_executable(\"etpu_toggle.srec\");\n"
                                          "save_trace_buffer(\"trace.txt\", ALL, VIEWABLE, US, 3);\n"
                                          "dump_file(0x100, 0x13F, ETPU_DATA_SPACE, \"ram.srec\", SRECORD, "
                                          "DUMP_FILE_DEFAULT);\n" +
                                              tail));
    EXPECT_EQ(files.exitCode, 0) << files.out << files.log;
    EXPECT_TRUE(fs::exists(project / "trace.txt")) << files.out;
    ASSERT_TRUE(fs::exists(project / "ram.srec")) << files.out;
    // 64 bytes of parameter RAM as S-records, nothing else.
    std::ifstream dump(project / "ram.srec");
    std::string line;
    size_t records = 0;
    while (std::getline(dump, line)) {
        EXPECT_EQ(line.rfind("S3", 0), 0u) << line;
        ++records;
    }
    EXPECT_EQ(records, 4u);
}

// The example's code as the engine disassembles it: a dump_file of each stretch of the image and the
// trace of a short run, against the instruction model's texts of the image's words.
TEST_F(VrexCl, TheDisassemblyFileAndTheTraceShowTheInstructionTexts) {
    const std::map<uint32_t, uint8_t> image = SrecordBytes(project / "etpu_toggle.srec");
    ASSERT_FALSE(image.empty());
    auto wordAt = [&](uint32_t address) {
        uint32_t word = 0;
        for (uint32_t n = 0; n < 4; ++n) {
            const auto at = image.find(address + n);
            EXPECT_NE(at, image.end()) << std::hex << address + n;
            word = (word << 8) | (at == image.end() ? 0u : at->second);
        }
        return word;
    };
    // The image's stretches of consecutive bytes, each dumped to a file of its own.
    std::vector<std::pair<uint32_t, uint32_t>> stretches;
    for (const auto& [address, byte] : image) {
        if (stretches.empty() || stretches.back().second + 1 != address) {
            stretches.emplace_back(address, address);
        } else {
            stretches.back().second = address;
        }
    }
    const std::string script = ReadFile(project / "etpu_toggle.cmd");
    std::string text = script.substr(0, script.find("// The toggle's pin against the master"));
    for (size_t n = 0; n < stretches.size(); ++n) {
        text += "dump_file(" + std::to_string(stretches[n].first) + ", " +
                std::to_string(stretches[n].second) + ", ETPU_CODE_SPACE, \"code" + std::to_string(n) +
                ".dis\", DIS_ASM, DUMP_FILE_DEFAULT);\n";
    }
    text += "at_time(12);\nsave_trace_buffer(\"trace.txt\", ALL, VIEWABLE, US, 3);\nexit();\n";
    const Cl_Run run = RunLogged(ProjectRunning("disasm", text));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;

    for (size_t n = 0; n < stretches.size(); ++n) {
        SCOPED_TRACE("stretch " + std::to_string(n));
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(project / ("code" + std::to_string(n) + ".dis")));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '\t') { // label lines stand at the margin
                lines.push_back(line.substr(1));
            }
        }
        size_t at = 0;
        for (uint32_t address = stretches[n].first; address + 3 <= stretches[n].second; address += 4) {
            const uint32_t word = wordAt(address);
            const std::vector<std::string> want = OpcodeLines(word);
            ASSERT_FALSE(want.empty());
            for (size_t k = 0; k < want.size(); ++k, ++at) {
                ASSERT_LT(at, lines.size()) << std::hex << address;
                EXPECT_EQ(lines[at].rfind(want[k], 0), 0u) << want[k] << "\n" << lines[at];
                if (k == 0) {
                    char where[32];
                    std::snprintf(where, sizeof where, "[%04X], 0x%08X,", address, word);
                    EXPECT_TRUE(Has(lines[at], where)) << where << "\n" << lines[at];
                }
            }
        }
        EXPECT_EQ(at, lines.size()) << "one line for each line of each opcode, nothing more";
    }

    // Each executed instruction's step line: its address, its word and the model's first line.
    const std::string trace = ReadFile(project / "trace.txt");
    const std::regex step("^([0-9A-F]{4}): 0x([0-9A-F]{8}) +(.*)$");
    size_t steps = 0;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, step)) {
            continue;
        }
        ++steps;
        const auto address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        const auto word = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
        EXPECT_EQ(word, wordAt(address)) << line;
        EXPECT_EQ(m[3].str().rfind(OpcodeLines(word)[0], 0), 0u) << line;
    }
    EXPECT_GT(steps, 0u) << trace.substr(0, 3000);
    EXPECT_FALSE(Has(trace, "Unsupported")) << trace.substr(0, 3000);
}

// A serial output written in the assembler, run through the console runner: a two-channel thread that
// sets chan to its data channel and then chooses the bit order by its own function mode, one bit a
// period, checked bit by bit at the middle of each bit time. The data channel's mode is the other one,
// so a mode read from the channel in chan gives the other order.
TEST_F(VrexCl, AnAssembledSerialOutputShiftsInTheOrderOfItsChannelsFunctionMode) {
    fs::copy_file(fs::path(VREX_CLI_TEST_DATA_DIR) / "serial_out.sta", project / "serial_out.sta");
    const std::string assemble = std::string(kGuard) + win::ShellQuote(VREX_ZELT_ASM_PROGRAM) +
                                 " -syntax=orv serial_out.sta <&- >" +
                                 win::ShellQuote((folder / "asm.txt").c_str()) + " 2>&1";
    ASSERT_EQ(win::RunCommandShell(assemble.c_str(), project.c_str()), 0) << ReadFile(folder / "asm.txt");
    constexpr uint32_t kCode = 0x800;
    std::map<std::string, uint32_t> labels;
    const std::vector<uint32_t> words = PlaceObject(project / "serial_out.eao", kCode, labels);
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(labels.count("Init"), 1u);
    ASSERT_EQ(labels.count("Bit"), 1u);
    std::map<uint32_t, uint8_t> image;
    for (size_t n = 0; n < words.size(); ++n) {
        for (uint32_t k = 0; k < 4; ++k) {
            image[kCode + 4 * static_cast<uint32_t>(n) + k] = static_cast<uint8_t>(words[n] >> (24 - 8 * k));
        }
    }
    // Function 0's standard entry table: host service request 7 starts, every other entry is a bit.
    constexpr uint32_t kStartEntry = 9;
    for (uint32_t entry = 0; entry < 32; ++entry) {
        const uint32_t word = (entry == kStartEntry ? labels["Init"] : labels["Bit"]) / 4;
        image[entry * 2] = static_cast<uint8_t>(word >> 8);
        image[entry * 2 + 1] = static_cast<uint8_t>(word);
    }
    WriteSrecord(project / "serial_out.srec", image);

    constexpr int32_t kClock = 4;
    constexpr int32_t kData = kClock + 1;
    constexpr uint32_t kPeriod = 250; // TCR1 counts of 20 ns: 5 us a bit
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t mode; // of the clock channel; FM1 is bit 1
        bool lsbFirst;
    };
    const Case cases[] = {
        {"least significant bit first", 0xB4, 2, true},
        {"most significant bit first", 0xB4, 0, false},
        {"least significant bit first, another word", 0x39, 3, true},
        {"most significant bit first, another word", 0x39, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "load_executable(\"serial_out.srec\");\n"
                             "set_clk_period(10000000);\nwrite_tcr1_control(2);\nwrite_tcr1_prescaler(1);\n"
                             "write_global_time_base_enable(1);\n"
                             "set_to_etpu_entry_func(0, 0, 1);\nwrite_entry_table_base_addr(0);\n";
        auto line = [&](const std::string& command, std::initializer_list<uint32_t> arguments) {
            script += command + "(";
            const char* separator = "";
            for (uint32_t a : arguments) {
                script += separator + std::to_string(a);
                separator = ", ";
            }
            script += ");\n";
        };
        line("write_chan_base_addr", {kClock, 0x100});
        line("write_chan_data32", {kClock, 0, (8u << 24) | c.word});
        line("write_chan_data24", {kClock, 5, kPeriod});
        line("write_chan_func", {kClock, 0});
        line("write_chan_mode", {kClock, c.mode});
        line("write_chan_mode", {kData, c.mode ^ 2});
        line("write_chan_cpr", {kClock, 1});
        line("write_chan_hsrr", {kClock, 7});
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t bit = c.lsbFirst ? (c.word >> k) & 1 : (c.word >> (7 - k)) & 1;
            // Bit k goes out at the (k + 1)th match; the middle of its time is 2.5 us later.
            script += "at_time(" + std::to_string(5 * (k + 1) + 2) + ".5);\n";
            line("verify_chan_output_pin", {kData, bit});
        }
        script += "exit();\n";
        const Cl_Run run = RunLogged(ProjectRunning("serial", script));
        EXPECT_EQ(run.exitCode, 0) << script << run.out << run.log;
        EXPECT_FALSE(Has(run.log, "[FAIL]")) << run.log;
        EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
    }
}

// A load that fails says why before the lines that name the file, and where the script asked for it.
TEST_F(VrexCl, AFailedLoadSaysWhyAndWhichScriptLineAskedForIt) {
    // A 32-bit big-endian ELF header of an executable for machine 62, with nothing after it.
    std::string elf(52, '\0');
    const std::string ident = "\x7F"
                              "ELF\x01\x02\x01";
    elf.replace(0, ident.size(), ident);
    elf[17] = 2;  // type: executable
    elf[19] = 62; // machine
    elf[23] = 1;  // version
    elf[41] = 52; // header size
    WriteFile(project / "other.elf", elf);
    WriteFile(project / "object.eao", ".file \"object.sta\";\n.producer ZELT_asm;\n.version 2, 22, B;\n");
    // The example's image with the checksum of its third line broken.
    std::string image = ReadFile(project / "etpu_toggle.srec");
    const size_t third = image.find('\n', image.find('\n') + 1) + 1;
    const size_t end = image.find('\n', third);
    ASSERT_NE(end, std::string::npos);
    const size_t last = image[end - 1] == '\r' ? end - 2 : end - 1;
    // Off by two: the reader also takes a sum one short of the usual one.
    image[last] = image[last] == '0' ? '2' : '0';
    WriteFile(project / "broken.srec", image);
    const struct {
        const char* what;
        const char* file;
        const char* reason;
    } cases[] = {
        {"a file that is not there", "absent.srec", "The file does not exist or cannot be read"},
        {"an assembler's object", "object.eao",
         "No code reader of this target recognises the format of the file"},
        {"an ELF file of another machine", "other.elf",
         "The ELF file's machine value 62 is not one this target loads"},
        {"an S-record file with one bad line", "broken.srec",
         "Failed to succesfully parse the following S-Record file.\nBad checksum.\nOccured on line 3 of "
         "file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script =
            "// A load on line 3.\n\nload_executable(\"" + std::string(c.file) + "\");\nexit();\n";
        const Cl_Run run = RunLogged(ProjectRunning("load", script));
        EXPECT_EQ(run.exitCode, 255) << run.out;
        const size_t reason = run.out.find(c.reason);
        const size_t unable = run.out.find("Unable to load the following file");
        ASSERT_NE(reason, std::string::npos) << run.out;
        ASSERT_NE(unable, std::string::npos) << run.out;
        EXPECT_LT(reason, unable) << run.out;
        const std::string where = run.out.substr(reason, unable - reason);
        EXPECT_TRUE(Has(where, (project / "load.cmd").string())) << where;
        EXPECT_TRUE(Has(where, "LINE:   3\n")) << where;
        EXPECT_TRUE(Has(where, "load_executable")) << where;
    }
}

TEST_F(VrexCl, AHexTargetLoadsCoffAndIeee695Executables) {
    // The H8/300 tool chain's program, converted to CPU32 COFF, and a module of the IEEE-695 builder.
    std::ifstream in(fs::path(VREX_COFF_FILES_DIR) / "shapes.out", std::ios::binary);
    const std::vector<uint8_t> coff = h8300_coff::AsCpu32(
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), 0);
    ASSERT_GT(coff.size(), 0x200u);
    fs::copy_file(fs::path(VREX_COFF_SOURCE_DIR) / "shapes.c", project / "shapes.c");
    std::ofstream(project / "shapes.cof", std::ios::binary)
        .write(reinterpret_cast<const char*>(coff.data()), std::streamsize(coff.size()));
    std::ifstream textIn(fs::path(VREX_COFF_FILES_DIR) / "shapes.text", std::ios::binary);
    const std::vector<uint8_t> text{std::istreambuf_iterator<char>(textIn), std::istreambuf_iterator<char>()};
    ASSERT_GT(text.size(), 8u);
    ieee_build::Module module;
    module.Begin().At(0xF0000).Re(2).Ld({0x12, 0x34, 0xAB, 0xCD}).End();
    std::ofstream(project / "module.695", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.bytes.data()), std::streamsize(module.bytes.size()));

    // A 1 MB code space; every other space is left out of use.
    WriteFile(project / "sim12.VrexBuild",
              "instantiate_target(SIM12, \"Hex\");\n"
              "add_mem_block(\"Hex\", 0x00000000, 0x000FFFFF, \"Code\", CPU12_CODE_SPACE);\n"
              "add_non_mem_block(\"Hex\", 0x00100000, 0xFFFFFFFF, \"CodeAbove\", CPU12_CODE_SPACE);\n"
              "add_mem_block(\"Hex\", 0x00000000, 0x0000FFFF, \"Data\", CPU12_DATA_SPACE);\n"
              "add_non_mem_block(\"Hex\", 0x00010000, 0xFFFFFFFF, \"DataAbove\", CPU12_DATA_SPACE);\n"
              "add_non_mem_block(\"Hex\", 0x00000000, 0xFFFFFFFF, \"Unused\", CPU12_UNUSED_SPACE);\n"
              "set_block_to_bus_fault(\"Hex\", \"Unused\", CPU12_UNUSED_SPACE, RW_ALL);\n");
    auto word = [&](size_t at) { return std::to_string((text[at] << 8) | text[at + 1]); };
    WriteFile(project / "loads.cmd", "load_executable(\"shapes.cof\");\n"
                                     "verify_mem_u16(CPU12_CODE_SPACE, 0x100, 0xFFFF, " +
                                         word(0) +
                                         ");\n"
                                         "verify_mem_u16(CPU12_CODE_SPACE, 0x106, 0xFFFF, " +
                                         word(6) +
                                         ");\n"
                                         "verify_mem_u16(CPU12_CODE_SPACE, 0x18A, 0xFFFF, 0x1234);\n"
                                         "load_executable(\"module.695\");\n"
                                         "verify_mem_u16(CPU12_CODE_SPACE, 0xF0000, 0xFFFF, 0x1234);\n"
                                         "verify_mem_u16(CPU12_CODE_SPACE, 0xF0006, 0xFFFF, 0xABCD);\n"
                                         "exit();\n");
    WriteFile(project / "loads.TelvoProject", "project_file_version(4, 82, 0x42);\n"
                                              "start_object_settings(MCU,0x0);\n"
                                              "    set_string(VREX_BUILD_NAME,0,\"" +
                                                  (project / "sim12.VrexBuild").string() +
                                                  "\");\n"
                                                  "    start_object_settings(TOP_TARGET,0x0);\n"
                                                  "        set_string(SCRIPT_NAME,0,\"loads.cmd\");\n"
                                                  "    end_object_settings(TOP_TARGET,0x0);\n"
                                                  "end_object_settings(MCU,0x0);\n");
    const Cl_Run run = RunLogged(project / "loads.TelvoProject");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err << run.log;
    EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;

    // A wrong word fails the run: the check reads what was loaded.
    WriteFile(project / "loads.cmd", "load_executable(\"shapes.cof\");\n"
                                     "verify_mem_u16(CPU12_CODE_SPACE, 0x18A, 0xFFFF, 0x1235);\n"
                                     "exit();\n");
    EXPECT_NE(RunLogged(project / "loads.TelvoProject").exitCode, 0);
}

// The example's image as the generator wrote it: address to byte, from the S1 records.
std::map<uint32_t, uint8_t> ExampleImage() {
    std::map<uint32_t, uint8_t> bytes;
    std::istringstream in(ReadFile(VREX_EXAMPLE_IMAGE));
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 10 || line.compare(0, 2, "S1") != 0)
            continue;
        const uint32_t count = std::stoul(line.substr(2, 2), nullptr, 16) - 3;
        const uint32_t address = std::stoul(line.substr(4, 4), nullptr, 16);
        for (uint32_t k = 0; k < count; ++k)
            bytes[address + k] = static_cast<uint8_t>(std::stoul(line.substr(8 + 2 * k, 2), nullptr, 16));
    }
    return bytes;
}

// The example's entry tables: two functions of 32 two-byte entries from 0.
constexpr uint32_t kEntryEnd = 128;

// A source file for the image's lines: one line per word, named in the line records and comments.
void WriteToggleSource(const fs::path& project, uint32_t lines) {
    std::string text;
    for (uint32_t n = 1; n <= lines; ++n)
        text += "/* word " + std::to_string(n) + " */\n";
    WriteFile(project / "toggle.c", text);
}

// The example project running a script that loads another executable, with the entry alert left on
// unless the format marks no entry words (as the S-record does not).
fs::path ProjectLoading(const fs::path& project, const std::string& name, const std::string& executable,
                        bool entryAlert = true) {
    std::string script = ReadFile(project / "etpu_toggle.cmd");
    const std::string load = "load_executable(\"etpu_toggle.srec\");";
    const size_t at = script.find(load);
    EXPECT_NE(at, std::string::npos) << script;
    script.replace(at, load.size(), "load_executable(\"" + executable + "\");");
    WriteFile(project / (name + ".cmd"), script);
    std::string text = ReadFile(project / "etpu_toggle.TelvoProject");
    const std::string alert = "set_u32(ETPU_ALERT_ON_INVALID_ENTRY,0,0x0);";
    const size_t line = text.find(alert);
    EXPECT_NE(line, std::string::npos) << text;
    if (entryAlert)
        text.erase(line, alert.size());
    const std::string cmd = "\"etpu_toggle.cmd\"";
    text.replace(text.find(cmd), cmd.size(), "\"" + name + ".cmd\"");
    WriteFile(project / (name + ".TelvoProject"), text);
    return project / (name + ".TelvoProject");
}

void ExpectExamplePassed(const Cl_Run& run) {
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    EXPECT_TRUE(Has(run.log, "Expected 0x000006, Found 0x000006 [PASS]")) << run.log;
    EXPECT_EQ(Count(run.log, "[FAIL]"), 0u) << run.log;
    for (const char* kind : {"Warning:", "Error:", "Internal diagnostics"}) {
        EXPECT_FALSE(Has(run.out, kind)) << kind << "\n" << run.out;
    }
    EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
}

// The example's image rewritten as a COD file whose line records mark every entry word and whose
// messages name both entry tables: it runs with the alert on invalid entries left on.
TEST_F(VrexCl, TheExampleRewrittenAsACodFilePasses) {
    const std::map<uint32_t, uint8_t> image = ExampleImage();
    ASSERT_FALSE(image.empty());
    using namespace cod_build;
    Cod_File f;
    // The example's target is an eTPU1.
    Directory d;
    std::vector<Line> lines;
    uint32_t line = 1;
    for (uint32_t block = 0; block < 128; ++block) {
        Bytes bytes(kBlock, 0);
        bool any = false;
        for (uint32_t k = 0; k < kBlock; ++k) {
            const auto at = image.find(block * kBlock + k);
            if (at != image.end()) {
                bytes[k] = at->second;
                any = true;
            }
        }
        if (any)
            f.Code(d, 0, static_cast<int>(block), bytes);
    }
    for (const auto& [address, byte] : image) {
        if (address < kEntryEnd && address % 2 == 0)
            lines.push_back({0, 0x20, static_cast<uint16_t>(line++), static_cast<uint16_t>(address)});
        else if (address >= kEntryEnd && address % 4 == 0)
            lines.push_back({0, 0x00, static_cast<uint16_t>(line++), static_cast<uint16_t>(address)});
    }
    d.fileNames = f.ShortNames({"toggle.c"}, 0);
    d.lines = f.Lines(lines, 0);
    d.messages = f.Messages(
        {Message(0, 'e', "entry toggle 0 standard"), Message(0, 'e', "entry count 40 standard")}, 0);
    f.Directory_At(0, d);
    ASSERT_TRUE(f.Write((project / "etpu_toggle.cod").string()));
    WriteToggleSource(project, line);
    ExpectExamplePassed(RunLogged(ProjectLoading(project, "from_cod", "etpu_toggle.cod")));
}

// The same image as a BSTC memory image, each entry word a group of two bytes cut by an address line.
TEST_F(VrexCl, TheExampleRewrittenAsAMemFilePasses) {
    const std::map<uint32_t, uint8_t> image = ExampleImage();
    ASSERT_FALSE(image.empty());
    std::string text = "% Orvanta, Inc. ETPU Linker example\n";
    uint32_t line = 1;
    uint32_t next = 0xFFFFFFFF;
    char buffer[64];
    for (const auto& [address, byte] : image) {
        if (address < kEntryEnd ? address % 2 == 0 : address != next) {
            std::snprintf(buffer, sizeof buffer, "@%X\n", address);
            text += buffer;
        }
        std::snprintf(buffer, sizeof buffer, "%02X\n", byte);
        text += buffer;
        next = address + 1;
        if (address >= kEntryEnd && address % 4 == 3)
            text += "%source lineNum=" + std::to_string(line++) + " file=toggle.c\n";
    }
    WriteFile(project / "etpu_toggle.mem", text);
    WriteToggleSource(project, line);
    ExpectExamplePassed(RunLogged(ProjectLoading(project, "from_mem", "etpu_toggle.mem")));
}

// The example's image as 16-bit words, the bytes between the loaded ones zero.
std::vector<uint16_t> ExampleWords(const std::map<uint32_t, uint8_t>& image) {
    std::vector<uint16_t> words((image.rbegin()->first + 2) / 2, 0);
    for (const auto& [address, byte] : image)
        words[address / 2] |= static_cast<uint16_t>(address % 2 == 0 ? byte << 8 : byte);
    return words;
}

// The same image as generic executable text, in the linker's line formats: an entry line per entry word
// and an opcode line per code word, each with its source line.
TEST_F(VrexCl, TheExampleRewrittenAsGenericExecutableTextPasses) {
    const std::map<uint32_t, uint8_t> image = ExampleImage();
    ASSERT_FALSE(image.empty());
    const std::vector<uint16_t> words = ExampleWords(image);
    std::string text;
    uint32_t line = 1;
    char buffer[128];
    for (uint32_t address = 0; address < words.size() * 2; address += 2) {
        if (!image.count(address))
            continue;
        if (address < kEntryEnd) {
            std::snprintf(buffer, sizeof buffer, "ENTRY16 0x%03X 0x%04X %s %s %d %s\n", address,
                          words[address / 2], "toggle", "table", line++, "toggle.c");
        } else if (address % 4 == 0) {
            std::snprintf(buffer, sizeof buffer, "OPCODE32 0x%03X 0x%08X %d %s\n", address,
                          (uint32_t{words[address / 2]} << 16) | words[address / 2 + 1], line++, "toggle.c");
        } else {
            continue;
        }
        text += buffer;
    }
    WriteFile(project / "etpu_toggle.gxs", text);
    WriteToggleSource(project, line);
    ExpectExamplePassed(RunLogged(ProjectLoading(project, "from_gxs", "etpu_toggle.gxs")));
}

// The example's assembly source through the built assembler and the built linker's generic executable
// text in place of its ELF: the text's entry lines mark the entry words, so the alert stays on.
TEST_F(VrexCl, TheLinkersGenericExecutableTextOfTheExampleRunsBothVerdicts) {
    const fs::path object = folder / "etpu_toggle.eao";
    const std::string assemble = win::ShellQuote(VREX_ZELT_ASM_PROGRAM) + " " +
                                 win::ShellQuote((fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.sta").c_str()) +
                                 " -syntax=orv -verb=0 -out=" + win::ShellQuote(object.c_str());
    ASSERT_EQ(win::RunCommandShell(assemble.c_str(), folder.c_str()), 0) << assemble;
    const std::string link = win::ShellQuote(VREX_ZELT_LINK_PROGRAM) + " " + win::ShellQuote(object.c_str()) +
                             " -gxs -elf- -verb=0 -out=" + win::ShellQuote((folder / "linked").c_str());
    ASSERT_EQ(win::RunCommandShell(link.c_str(), folder.c_str()), 0) << link;
    ASSERT_TRUE(fs::exists(folder / "linked.gxs"));
    EXPECT_FALSE(fs::exists(folder / "linked.elf"));
    fs::copy_file(folder / "linked.gxs", project / "etpu_toggle.gxs");
    const fs::path loading = ProjectLoading(project, "from_linked_gxs", "etpu_toggle.gxs");
    const Cl_Run passing = RunLogged(loading);
    ExpectExamplePassed(passing);
    EXPECT_FALSE(Has(passing.out, "Please Note:")) << passing.out;
    const Cl_Run failing = RunLogged(loading, {"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(failing.exitCode, 255) << failing.out << failing.log;
    EXPECT_TRUE(Has(failing.log, "Expected 0x000005, Found 0x000006 [FAIL]")) << failing.log;
}

// The same image as a TPU micro assembler's list file beside its source: entry words without a source
// line, code words with one.
TEST_F(VrexCl, TheExampleRewrittenAsATpuListFilePasses) {
    const std::map<uint32_t, uint8_t> image = ExampleImage();
    ASSERT_FALSE(image.empty());
    const std::vector<uint16_t> words = ExampleWords(image);
    std::string text = "TPUMASM Micro Assembler - Revision 4.01\n\n\n";
    std::string source;
    uint32_t line = 1;
    char buffer[128];
    for (uint32_t address = 0; address + 2 < words.size() * 2; address += 4) {
        if (!image.count(address) && !image.count(address + 2))
            continue;
        const uint32_t opcode = (uint32_t{words[address / 2]} << 16) | words[address / 2 + 1];
        if (address < kEntryEnd) {
            std::snprintf(buffer, sizeof buffer, "+%04X %08X entry\n", address / 4, opcode);
        } else {
            std::snprintf(buffer, sizeof buffer, "+%04X %08X %u op\n", address / 4, opcode, line);
            source += "word " + std::to_string(line++) + "\n";
        }
        text += buffer;
    }
    WriteFile(project / "etpu_toggle.lst", text);
    WriteFile(project / "etpu_toggle.asc", source);
    ExpectExamplePassed(RunLogged(ProjectLoading(project, "from_lst", "etpu_toggle.asc")));
}

// The same image as AUSY word lines from address 0, with a companion that maps each code word. The format
// knows no entry words, so the alert on them stays off, as for the S-record.
TEST_F(VrexCl, TheExampleRewrittenAsAusyWordLinesPasses) {
    const std::map<uint32_t, uint8_t> image = ExampleImage();
    ASSERT_FALSE(image.empty());
    const std::vector<uint16_t> words = ExampleWords(image);
    std::string text;
    std::string companion;
    uint32_t line = 1;
    char buffer[128];
    const std::string source = (project / "toggle.c").string();
    for (uint32_t n = 0; n < words.size(); ++n) {
        for (int32_t bit = 15; bit >= 0; --bit)
            text += (words[n] >> bit) & 1 ? '1' : '0';
        text += "\n";
        if (2 * n >= kEntryEnd && n % 2 == 0 && image.count(2 * n)) {
            std::snprintf(buffer, sizeof buffer, " %4u  *%4u ", n + 1, line++);
            companion += buffer + source + "\n";
        }
    }
    WriteFile(project / "etpu_toggle.dfi", text);
    WriteFile(project / "etpu_toggle.asm", companion);
    WriteToggleSource(project, line);
    ExpectExamplePassed(RunLogged(ProjectLoading(project, "from_ausy", "etpu_toggle.dfi", false)));
}

} // namespace
