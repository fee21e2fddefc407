// The console runner on a simulated TPU of the tests' own: the main script loads an interrupt script
// for channel 3, enables the channel and raises its flag; the interrupt script clears the flag and says
// so, and the main script finds the flag clear. The exit code gives the verdict.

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

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

class VrexClTpu : public testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fs::path(VREX_CLI_TEST_DATA_DIR) / "tpu";
        for (const char* file : {"tpu_checks.cmd", "tpu_isr.cmd", "TpuSim.VrexBuild"}) {
            fs::copy_file(data / file, project / file);
        }
        // A project names its build script relative to the program's folder: this one by its full path.
        std::string text = ReadAll(data / "tpu_checks.TelvoProject");
        const std::string name = "\"TpuSim.VrexBuild\"";
        ASSERT_NE(text.find(name), std::string::npos);
        text.replace(text.find(name), name.size(), "\"" + (project / "TpuSim.VrexBuild").string() + "\"");
        std::ofstream(project / "tpu_checks.TelvoProject", std::ios::binary) << text;
    }
    Run_Result Run(const std::vector<std::string>& more) {
        return here.Run("tpu_checks.TelvoProject", "tpu_checks", more);
    }

    cl_project::Project_Folder here{"vrex_cl_tpu_"};
    const fs::path& project = here.project;
};

TEST_F(VrexClTpu, TheInterruptScriptRunsOnceAndClearsItsChannelsFlag) {
    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    for (const char* kind : {"Warning:", "Error:", "Internal diagnostics", "[FAIL]"}) {
        EXPECT_FALSE(Contains(run.out, kind)) << kind << "\n" << run.out;
        EXPECT_FALSE(Contains(run.log, kind)) << kind << "\n" << run.log;
    }
    EXPECT_EQ(Count(run.log, "channel 3 interrupt script ran"), 1u) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x0000, Found 0x0000")) << run.log;
    EXPECT_TRUE(Contains(run.log, ",   PASSED\n")) << run.log;
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

TEST_F(VrexClTpu, AWrongExpectedFlagFailsWithExitCode255) {
    const Run_Result run = Run({"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(run.log, "FAILED, count=1")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x0008, Found 0x0000")) << run.log;
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

} // namespace
