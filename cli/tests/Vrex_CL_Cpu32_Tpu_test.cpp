// The console runner on a simulated CPU32 and a simulated TPU of the tests' own: the TPU runs a pin
// toggler loaded from its listing and started by its script's host commands; its pin is checked against
// a master behaviour file; each channel interrupt reaches the CPU32, whose cross-compiled handler counts
// it and clears the flag, and starts an interrupt script that finds the flag cleared. The CPU's script
// checks the count. The exit code gives the verdict.

#include "Cl_Project_Run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cl_project::Contains;
using cl_project::ReadAll;
using cl_project::Run_Result;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

class VrexClCpu32Tpu : public testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fs::path(VREX_CLI_TEST_DATA_DIR) / "cpu32_tpu";
        for (const char* file : {"cpu_host.cmd", "tpu_toggle.cmd", "tpu_isr.cmd", "pin_toggle.bv"}) {
            fs::copy_file(data / file, project / file);
        }
        for (const char* file : {"pin_toggle.asc", "pin_toggle.lst"}) {
            fs::copy_file(fs::path(VREX_TPU_LISTING_DIR) / file, project / file);
        }
        fs::copy_file(VREX_TOGGLE_HOST_ELF, project / "toggle_host.elf");
        // A project names its build script relative to the program's folder: this one by its full path.
        std::string text = ReadAll(data / "toggle_host.TelvoProject");
        const std::string name = "\"Cpu32Tpu.VrexBuild\"";
        ASSERT_NE(text.find(name), std::string::npos);
        fs::copy_file(data / "Cpu32Tpu.VrexBuild", project / "Cpu32Tpu.VrexBuild");
        text.replace(text.find(name), name.size(), "\"" + (project / "Cpu32Tpu.VrexBuild").string() + "\"");
        std::ofstream(project / "toggle_host.TelvoProject", std::ios::binary) << text;
    }
    Run_Result Run(const std::vector<std::string>& more) {
        return here.Run("toggle_host.TelvoProject", "toggle_host", more);
    }

    cl_project::Project_Folder here{"vrex_cl_cpu32_tpu_"};
    const fs::path& project = here.project;
};

TEST_F(VrexClCpu32Tpu, ThePinMatchesItsMasterAndEachInterruptReachesTheCpu) {
    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    for (const char* kind : {"Warning:", "Error:", "Internal diagnostics", "[FAIL]", "FAILED"}) {
        EXPECT_FALSE(Contains(run.out, kind)) << kind << "\n" << run.out;
        EXPECT_FALSE(Contains(run.log, kind)) << kind << "\n" << run.log;
    }
    EXPECT_EQ(Count(run.log, "channel 2 interrupt script ran"), 16u) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x00000010, Found 0x00000010")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x00000004, Found 0x00000004"))
        << "the handler saw channel 2 flagged";
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

TEST_F(VrexClCpu32Tpu, AChangedPeriodFailsAgainstTheMasterWithExitCode255) {
    const Run_Result run = Run({"-dCHANGED_PERIOD"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(run.log, "FAILED")) << run.log;
    // The first match comes one TCR1 count (32 clocks at 16.777216 MHz) later, each next one a count more.
    EXPECT_TRUE(Contains(run.log,
                         "Pin \"_ch2\" failed at time 123.972 us; its transition to 1 occurred 1.907 us "
                         "too late"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, "its transition to 0 occurred 3.815 us too late")) << run.log;
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

// Both targets run many steps a tick where the run loop allows it; with one step a tick the run gives the
// same output and log, but for the result line's wall-clock stamp, passing and failing alike.
TEST_F(VrexClCpu32Tpu, ReferenceSteppingGivesTheSameOutputAndLog) {
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d, \d{1,2}:\d\d:\d\d\.\d{3})");
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"-dCHANGED_PERIOD"}}) {
        SCOPED_TRACE(more.empty() ? "passing" : more[0]);
        std::string texts[2][2];
        int32_t codes[2] = {};
        for (int32_t reference = 0; reference < 2; ++reference) {
            std::vector<std::string> options = more;
            if (reference) {
                options.push_back("-ReferenceStepping");
            }
            const Run_Result run = Run(options);
            codes[reference] = run.exitCode;
            texts[reference][0] = run.out;
            texts[reference][1] = std::regex_replace(run.log, stamp, "(stamp)");
        }
        EXPECT_EQ(codes[0], more.empty() ? 0 : 255);
        EXPECT_EQ(codes[1], codes[0]);
        EXPECT_EQ(texts[1][0], texts[0][0]);
        EXPECT_EQ(texts[1][1], texts[0][1]);
    }
}

} // namespace
