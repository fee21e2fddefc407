// The console runner on a simulated CPU32 of the tests' own: a cross-compiled C program computes over
// RAM, checks one result itself through TRAP #15, and the script checks the rest; the exit code gives
// the verdict.

#include "Cl_Project_Run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cl_project::Contains;
using cl_project::ReadAll;
using cl_project::Run_Result;

class VrexClCpu32 : public testing::Test {
protected:
    void SetUp() override {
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
    }
    Run_Result Run(const std::vector<std::string>& more) {
        return here.Run("cpu32_checks.TelvoProject", "cpu32_checks", more);
    }

    cl_project::Project_Folder here{"vrex_cl_cpu32_"};
    const fs::path& project = here.project;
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
