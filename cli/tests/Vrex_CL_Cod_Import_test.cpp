// An executable that ZELT_link linked from the example's channel functions, imported by ZELT_link
// with -imp= and a new class linked around it, run by the console runner on the example's project:
// the imported code and entries at their addresses drive both channels as the example expects.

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

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class VrexClCodImport : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vrex_cl_cod_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "registry");
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VREX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The program with its arguments in the folder; its output in the named file.
    int32_t Run(const std::string& program, const std::vector<std::string>& arguments, const char* output) {
        std::string command = "timeout 300 " + win::ShellQuote(program.c_str());
        for (const std::string& a : arguments)
            command += " " + win::ShellQuote(a.c_str());
        command += " <&- >" + win::ShellQuote((folder / output).c_str()) + " 2>&1";
        return win::RunCommandShell(command.c_str(), folder.c_str());
    }

    fs::path folder;
};

TEST_F(VrexClCodImport, TheImportedExampleRunsWithANewClassLinkedAroundIt) {
    for (const char* name : {"etpu_toggle.c", "etpu_toggle.TelvoProject", "etpu_toggle.VrexBuild",
                             "etpu_toggle.cmd", "etpu_toggle.vec", "etpu_toggle.ebv"})
        fs::copy_file(fs::path(VREX_EXAMPLE_DIR) / name, folder / name);
    ASSERT_EQ(Run(VREX_BIN_DIR "/ZELT_cc", {"etpu_toggle.c", "-verb=0", "-out=legacy.eao"}, "cc.txt"), 0)
        << ReadText(folder / "cc.txt");
    ASSERT_EQ(Run(VREX_ZELT_LINK_PROGRAM,
                  {"legacy.eao", "-CodeSize=0x1000", "-ErrorLib-", "-verb=0", "-out=legacy"}, "old.txt"),
              0)
        << ReadText(folder / "old.txt");
    fs::copy_file(fs::path(VREX_EXAMPLE_DIR) / "../../toolchain/link/tests/data/entry_class.sta",
                  folder / "tiny.sta");
    ASSERT_EQ(Run(VREX_ZELT_ASM_PROGRAM, {"tiny.sta", "-syntax=orv", "-verb=0", "-out=tiny.eao"}, "asm.txt"),
              0)
        << ReadText(folder / "asm.txt");
    // The project loads etpu_toggle.elf: the new link's executable. The imported image holds its fill
    // words as code that no function owns, so it is linked without optimisation and analysis.
    ASSERT_EQ(Run(VREX_ZELT_LINK_PROGRAM,
                  {"tiny.eao", "-imp=legacy.elf", "-ImpData=0x100", "-opt-", "-ana-", "-out=etpu_toggle"},
                  "link.txt"),
              0)
        << ReadText(folder / "link.txt");
    const std::string linked = ReadText(folder / "link.txt");
    EXPECT_NE(linked.find("[51651]"), std::string::npos) << linked;

    const int32_t code = Run(VREX_CL_PROGRAM,
                             {"-AutoRun", "-p" + (folder / "etpu_toggle.TelvoProject").string(),
                              "-lf5" + (folder / "run.log").string(), "-lfmTestSuite", "-tnetpu_toggle"},
                             "run.txt");
    const std::string log = ReadText(folder / "run.log");
    EXPECT_EQ(code, 0) << ReadText(folder / "run.txt") << log;
    EXPECT_NE(log.find("Expected 0x000006, Found 0x000006 [PASS]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[FAIL]"), std::string::npos) << log;
    EXPECT_NE(log.find(",   PASSED\n"), std::string::npos) << log;
}

} // namespace
