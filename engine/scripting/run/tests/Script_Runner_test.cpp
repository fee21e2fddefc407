// The tests' own unattended runner, run as a process: a build script makes a hex-image target, a script
// file checks it, the log in test-suite mode holds the report lines and the summary, and exit's verdict
// is the process's exit code.

#include "Run_Fixture.h"

#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace script_run;

// Binary mode keeps the bytes as written, which matters to the checks that end in "\n". A file
// that cannot be opened gives an empty string, so the checks for expected text then fail.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Run_Result {
    // A start value that no test expects: a child that could not be started cannot pass for exit
    // code 0 or 255.
    int32_t exitCode = -1000;
    std::string log;
    // The path of the copy, not of the source file. The report lines quote this path, so the tests
    // build their expected text from it.
    std::string script;
};

// Copies of the data files, so that the parse and build reports land in the temporary folder.
Run_Result RunScript(const Temp_Folder& folder, const char* scriptName, const char* startupName = nullptr) {
    Run_Result result;
    const std::string data = VREX_TEST_DATA_DIR;
    std::filesystem::copy_file(data + "/Sim12_One.VrexBuild", folder.File("Hex.VrexBuild"),
                               std::filesystem::copy_options::overwrite_existing);
    result.script = folder.File(scriptName);
    std::filesystem::copy_file(data + "/" + scriptName, result.script,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string log = folder.File(std::string(scriptName) + ".log");
    // The order is positional: runner, build script, script file, log, target name, and last the
    // startup script if there is one. HexImage is the name that shows up again in the summary of
    // the log.
    std::vector<std::string> arguments = {VREX_SCRIPT_RUNNER, folder.File("Hex.VrexBuild"), result.script,
                                          log, "HexImage"};
    if (startupName) {
        arguments.push_back(folder.File(startupName));
        std::filesystem::copy_file(data + "/" + startupName, arguments.back(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    win::ProcessHandle child = win::CreateProcess(arguments, folder.path.c_str(), win::INVALID_PIPE, false);
    EXPECT_NE(child, nullptr) << win::LastErrorText();
    // EXPECT_NE records the failure but does not leave the function, so this return is what keeps
    // a null handle from the calls below.
    if (!child) {
        return result;
    }
    EXPECT_EQ(win::WaitForProcess(child, 60000), win::WAIT_OBJECT_0);
    EXPECT_TRUE(win::GetExitCodeProcess(child, result.exitCode));
    win::CloseProcess(child);
    // Read after the wait, so that the log of a child that has ended is complete.
    result.log = ReadFile(log);
    return result;
}

TEST(ScriptRunner, APassingScriptExitsWithZeroAndPassedInTheLog) {
    Temp_Folder folder;
    const Run_Result r = RunScript(folder, "Passing.VrexScript", "Startup.VrexScript");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_TRUE(Has(r.log, "checking the hex image")) << r.log;
    EXPECT_TRUE(Has(r.log, "from the startup script")) << r.log;
    EXPECT_TRUE(Has(r.log, "File \"" + r.script +
                               "\", Line 3 : Expected error ID of 0x0 (no previous errors, or "
                               "they have been cleared), Found 0x0 [PASS]"))
        << r.log;
    EXPECT_TRUE(Has(r.log, "File \"" + r.script + "\", Line 4 : Expected 4, Found 4 [PASS]")) << r.log;
    EXPECT_TRUE(Has(r.log, ">>>>>>>>>>     HexImage")) << r.log;
    EXPECT_TRUE(Has(r.log, ",   PASSED\n")) << r.log;
    // One search covers both the "[FAIL]" of a report line and the "FAILED" of the summary.
    EXPECT_FALSE(Has(r.log, "FAIL")) << r.log;
}

TEST(ScriptRunner, OneFailingCheckExitsWith255AndTheFailLineInTheLog) {
    Temp_Folder folder;
    const Run_Result r = RunScript(folder, "Failing_Error_Id.VrexScript");
    // Only the low eight bits of the exit code are seen: -1 is 0xFF there, which is 255.
    EXPECT_EQ(r.exitCode, 255) << "exit's -1 as the shell sees it\n" << r.log;
    EXPECT_TRUE(Has(r.log, "File \"" + r.script +
                               "\", Line 3 : Expected error ID of 0x1234 (previous script "
                               "command should have failed), Found 0x0 [FAIL]"))
        << r.log;
    EXPECT_TRUE(Has(r.log, ",   FAILED, count=1\n")) << r.log;
    // This looks for the summary's word; a report line's "[PASS]" does not contain it.
    EXPECT_FALSE(Has(r.log, "PASSED")) << r.log;
}

TEST(ScriptRunner, OneFailingMemoryCheckExitsWith255WithExpectedAndFoundValues) {
    Temp_Folder folder;
    const Run_Result r = RunScript(folder, "Failing_Mem_U32.VrexScript");
    EXPECT_EQ(r.exitCode, 255) << r.log;
    // The full mask leaves the value as it is, so this check passes and the count in the summary
    // stays at 1.
    EXPECT_TRUE(Has(r.log, "File \"" + r.script +
                               "\", Line 3 : Expected 0x12345678, Found 0x12345678 (0x12345678 & "
                               "0xFFFFFFFF) [PASS]"))
        << r.log;
    // The mask is applied to the found value and not to the expected one: 0x12345678 & 0xFFFF0000
    // is 0x12340000, which differs from 0x12340001 in bit 0, a bit the mask has cleared.
    EXPECT_TRUE(Has(r.log, "File \"" + r.script +
                               "\", Line 4 : Expected 0x12340001, Found 0x12340000 (0x12345678 & "
                               "0xFFFF0000) [FAIL]"))
        << r.log;
    EXPECT_TRUE(Has(r.log, ",   FAILED, count=1\n")) << r.log;
}

} // namespace
