// The console runner on a simulated CPU32 of the tests' own: a cross-compiled C program computes over
// RAM, checks one result itself through TRAP #15, and the script checks the rest; the exit code gives
// the verdict.

#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Not a test's time limit: a run that hangs fails here instead of holding up the suite.
constexpr const char* kGuard = "timeout 300 ";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class VrexClCpu32 : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vrex_cl_cpu32_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        const fs::path data = fs::path(VREX_CLI_TEST_DATA_DIR) / "cpu32";
        for (const char* file : {"cpu32_checks.cmd", "Cpu32Sim.VrexBuild"}) {
            fs::copy_file(data / file, project / file);
        }
        fs::copy_file(VREX_CPU32_CHECKS_ELF, project / "cpu32_checks.elf");
        // A project names its build script relative to the program's folder: this one by its full path.
        std::string text = ReadAll(data / "cpu32_checks.TelvoProject");
        const std::string name = "\"Cpu32Sim.VrexBuild\"";
        ASSERT_NE(text.find(name), std::string::npos);
        text.replace(text.find(name), name.size(), "\"" + (project / "Cpu32Sim.VrexBuild").string() + "\"");
        std::ofstream(project / "cpu32_checks.TelvoProject", std::ios::binary) << text;
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VREX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    struct Run_Result {
        int32_t exitCode = -1000;
        std::string out, err, log;
    };
    Run_Result Run(const std::vector<std::string>& more) {
        std::vector<std::string> arguments = {
            "-AutoRun", "-p" + (project / "cpu32_checks.TelvoProject").string(),
            "-lf5" + (folder / "run.log").string(), "-lfmTestSuite", "-tncpu32_checks"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        std::string command = kGuard;
        command += win::ShellQuote(VREX_CL_PROGRAM);
        for (const std::string& a : arguments) {
            command += " " + win::ShellQuote(a.c_str());
        }
        command += " <&- >" + win::ShellQuote((folder / "out.txt").c_str()) + " 2>" +
                   win::ShellQuote((folder / "err.txt").c_str());
        Run_Result run;
        run.exitCode = win::RunCommandShell(command.c_str(), project.c_str());
        run.out = ReadAll(folder / "out.txt");
        run.err = ReadAll(folder / "err.txt");
        run.log = ReadAll(folder / "run.log");
        return run;
    }

    fs::path folder;
    fs::path project;
};

TEST_F(VrexClCpu32, TheProgramsResultsPassTheirOwnAndTheScriptsChecks) {
    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    for (const char* kind : {"Warning:", "Error:", "Internal diagnostics", "[FAIL]"}) {
        EXPECT_FALSE(Contains(run.out, kind)) << kind << "\n" << run.out;
        EXPECT_FALSE(Contains(run.log, kind)) << kind << "\n" << run.log;
    }
    EXPECT_TRUE(Contains(run.log, ",   PASSED\n")) << run.log;
    // The program's own check, through its trap, names no script line.
    EXPECT_TRUE(Contains(run.log, "File \"\", Line 0 : Expected 0xCBF43926, Found 0xCBF43926")) << run.log;
    for (const char* line : {"Expected 0xCBF43926, Found 0xCBF43926", "Expected 0x80007FFF, Found 0x80007FFF",
                             "Expected 0x00050005, Found 0x00050005", "Expected 0x78657256, Found 0x78657256"}) {
        EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
    }
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

TEST_F(VrexClCpu32, AWrongExpectedValueFailsWithExitCode255) {
    const Run_Result run = Run({"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(run.log, "FAILED, count=1")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x78657257, Found 0x78657256")) << run.log;
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

} // namespace
