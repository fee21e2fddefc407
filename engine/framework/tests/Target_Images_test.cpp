/*
 * Loads program image files into a target and runs startup scripts of memory tests on targets.
 * HexTarget gets its target from a build script and uses it for loads and passing tests;
 * FaultyMemory adds a target on which the same test commands are expected to fail. Both write
 * script text into a temporary folder, run it, and judge the outcome by the screen's failure
 * counter and the captured text. That counter and the settings are shared through TheScreen() and
 * TheSettings(), so a test compares with a count taken just before its run, and the preprocessor
 * setting is put back after each test.
 */
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Obj_Mgr_Target_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

// A file that can't be opened gives an empty vector, not an error, so a caller has to check the
// size before it relies on the bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The part must not be empty, because an empty string matches at every position.
int32_t Count(const std::string& text, const std::string& part) {
    int32_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Fixture whose target 0 comes from running a build script, not from add_target. The project file
// name is set first and points into the temporary folder.
class HexTarget : public testing::Test {
protected:
    void SetUp() override {
        TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
        std::string shown = CaptureScreen([&] {
            ASSERT_EQ(manager.RunBuildScriptFile(
                          (std::string(VREX_TEST_DATA_DIR) + "/Sim12_Full.VrexBuild").c_str()),
                      0);
        });
        TheSettings().SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
        // The old value has to be read before the next line overwrites it, because TearDown writes
        // savedCpp back into the shared settings. With the setting at 0 the scripts are read
        // without the preprocessor.
        savedCpp = TheSettings().is(IDE_USE_GNU_CPP);
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    }
    void TearDown() override {
        TheSettings().SetProjectFileName("");
        TheSettings().SetIs(IDE_USE_GNU_CPP, savedCpp);
    }
    int32_t savedCpp = 0;
    Top_Target& hex() { return *manager.GetTarget(0); }
    // Writes the text to startup.cmd and returns its path. The unnamed stream is destroyed at the
    // end of its statement, so the text is on disk before a caller opens the file. A second call
    // in the same test replaces the first script.
    std::string Script(const std::string& text) {
        const std::string path = folder.File("startup.cmd");
        std::ofstream(path) << text;
        return path;
    }

    // Members are destroyed in reverse order, so the manager and its targets are gone before the
    // folder is.
    Temp_Folder folder;
    Top_Obj_Mgr manager;
};

TEST_F(HexTarget, RecordFilesOfTheToolsLoadTheProgramImage) {
    const std::string images = VREX_CODE_IMAGES_DIR;
    const std::vector<uint8_t> program = ReadBytes(images + "/program.bin");
    // Without this check a missing program.bin would give an empty vector, and the comparison of
    // two empty vectors at the end of the loop would pass.
    ASSERT_GT(program.size(), 16u);
    struct Case {
        const char* file;
        // Address at which the first byte of program.bin must turn up after the load. It differs
        // between files: 0x1000, 0x21000 or 0x41000.
        uint32_t base;
        const char* fileType;
    };
    const Case cases[] = {
        {"objcopy_s1.srec", 0x1000, "Unknown vendor's S-Record File"},
        {"objcopy_s3.srec", 0x1000, "Unknown vendor's S-Record File"},
        {"srec_cat_s1.srec", 0x1000, "Unknown vendor's S-Record File"},
        {"srec_cat_s2.srec", 0x1000, "Unknown vendor's S-Record File"},
        {"objcopy.hex", 0x1000, "Unknown vendor's Intel Hex File"},
        {"objcopy_segment.hex", 0x21000, "Unknown vendor's Intel Hex File"},
        {"srec_cat_linear.hex", 0x41000, "Unknown vendor's Intel Hex File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The memory is wiped between files, so each file shows only its own bytes.
        std::vector<uint8_t> zeros(0x50000, 0);
        // One fault byte for each image byte. The same buffer serves the shorter read further
        // down. The 0x50000 bytes reach past 0x41000, the highest base in the table.
        std::vector<uint8_t> faults(zeros.size(), 0);
        ASSERT_EQ(hex().GetMemMap().vmm_WriteImage(zeros.data(), static_cast<uint32_t>(zeros.size()), 6, 0,
                                                   faults.data()),
                  0);
        const std::string path = images + "/" + c.file;
        // Starts as a failure, so only a load_code() that returned 0 can satisfy the assertion.
        int32_t result = 1;
        const std::string shown = CaptureScreen([&] { result = hex().load_code(path.c_str()); });
        ASSERT_EQ(result, 0) << shown;
        EXPECT_EQ(shown, "");
        EXPECT_STREQ(hex().GetFileType(), c.fileType);
        // The filler 0xEE differs from the zeros of the wipe, so bytes that the read never
        // delivered can be told from memory that the file never loaded.
        std::vector<uint8_t> back(program.size(), 0xEE);
        ASSERT_EQ(hex().GetMemMap().vmm_ReadImage(c.base, static_cast<uint32_t>(back.size()), 6, back.data(),
                                                  faults.data()),
                  0);
        EXPECT_EQ(back, program);
    }
}

TEST_F(HexTarget, MemoryTestsOfAStartupScriptPass) {
    const std::string path = Script("test_address_lines(0x0, 0xFFFF, CPU12_CODE_SPACE, 2);\n"
                                    "test_data_lines(0x100, 0x1FF, CPU12_DATA_SPACE, 1);\n"
                                    "test_random(0x2000, 0x2FFF, CPU12_CODE_SPACE, 1);\n"
                                    "test_increment(0x3000, 0x30FF, 3, CPU12_DATA_SPACE, 1);\n"
                                    "test_seam(0x4000, CPU12_CODE_SPACE, 1);\n"
                                    "test_byte_order(0x5000, CPU12_CODE_SPACE, 1);\n");
    // The counter belongs to the shared screen and may already be above zero, so the test asks for
    // no change instead of for zero.
    const int32_t before = TheScreen().m_scriptFailures;
    int32_t result = 1;
    const std::string shown = CaptureScreen([&] { result = hex().OpenStartupScript(path.c_str()); });
    EXPECT_EQ(result, 0) << shown;
    EXPECT_EQ(TheScreen().m_scriptFailures, before) << shown;
}

TEST_F(HexTarget, TheStartupScriptOfTheFileSlotRunsAndCloses) {
    std::string shown;
    // With the file slot still empty there is nothing to run, and the call reports 1. Closing at
    // this point also reports 1 and prints the reason.
    EXPECT_EQ(hex().RunStartupScript(), 1) << "no startup script set";
    shown = CaptureScreen([&] { EXPECT_EQ(hex().CloseStartupScript(), 1); });
    EXPECT_NE(
        shown.find(
            "Unable to close the startup script\nbecause there is no open startup script in this target."),
        std::string::npos);
    // The sum names two address spaces, which the seam test refuses. That one failure is the proof
    // that the script in the slot really ran when the manager's link started it.
    hex().SetFileName(SCRIPT_STARTUP,
                      Script("test_seam(0x4000, CPU12_CODE_SPACE + CPU12_DATA_SPACE, 1);\n").c_str());
    const int32_t before = TheScreen().m_scriptFailures;
    shown = CaptureScreen([&] { manager.GetTargetLink()->RunStartupScript(0); });
    EXPECT_EQ(TheScreen().m_scriptFailures, before + 1) << "the manager's table runs the target's script\n"
                                                        << shown;
    // Closing succeeds now because the run above left the script open. After it,
    // RunStartupScript() reports 1 again although the file slot was not cleared.
    EXPECT_EQ(hex().CloseStartupScript(), 0);
    EXPECT_EQ(hex().RunStartupScript(), 1) << "closed";
}

// Fixture for failing memory tests. UseLoadTargets is applied to the manager before the target is
// added, and the target is named Sim, the name the failure reports must show.
class FaultyMemory : public testing::Test {
protected:
    void SetUp() override {
        load_fixtures::UseLoadTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        TheSettings().SetIs(ALERT_ON_SCRIPT_FAILURE, 1);
        savedCpp = TheSettings().is(IDE_USE_GNU_CPP);
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    }
    void TearDown() override { TheSettings().SetIs(IDE_USE_GNU_CPP, savedCpp); }
    int32_t savedCpp = 0;
    // Runs the text as a startup script of target 0 and returns what was printed. The result of
    // OpenStartupScript() is not looked at; failures receives only the failures this run added, so
    // each call overwrites the number of the one before.
    std::string Run(const std::string& text, int32_t& failures) {
        const std::string path = folder.File("startup.cmd");
        std::ofstream(path) << text;
        const int32_t before = TheScreen().m_scriptFailures;
        const std::string shown =
            CaptureScreen([&] { manager.GetTarget(0)->OpenStartupScript(path.c_str()); });
        failures = TheScreen().m_scriptFailures - before;
        return shown;
    }

    Temp_Folder folder;
    Top_Obj_Mgr manager;
};

TEST_F(FaultyMemory, EachTestReportsItsFailureWithTheScriptLocation) {
    struct Case {
        const char* command;
        const char* failure;
    };
    const Case cases[] = {
        {"test_address_lines(0x0, 0xFF, ETPU_DATA_SPACE, 3);", "Address line test failure"},
        {"test_data_lines(0x0, 0xFF, ETPU_DATA_SPACE, 3);", "Data line test failure"},
        {"test_random(0x0, 0xFF, ETPU_DATA_SPACE, 3);", "Pseudo-random test failure"},
        {"test_increment(0x0, 0xFF, 1, ETPU_DATA_SPACE, 3);", "Increment test failure"},
        {"test_seam(0x10, ETPU_DATA_SPACE, 3);", "Seam test failure"},
        {"test_byte_order(0x10, ETPU_DATA_SPACE, 3);", "Byte order test failure"},
    };
    for (const Case& c : cases) {
        int32_t failures = 0;
        // The leading newline moves the command to the second line, so the LINE: 2 check below
        // shows that the reported line is counted and not just a fixed 1.
        const std::string shown = Run(std::string("\n") + c.command + "\n", failures);
        // Each command asks for three passes. One failure, not three, means the repeats end with
        // the first bad pass.
        EXPECT_EQ(failures, 1) << c.command << " stops repeating at its first failing pass\n" << shown;
        EXPECT_EQ(Count(shown, c.failure), 1) << shown;
        EXPECT_NE(shown.find("LINE:   2\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("TARGET: Sim"), std::string::npos) << shown;
    }
}

TEST_F(FaultyMemory, ABadSpaceMaskFailsAndACountOfZeroRunsNothing) {
    int32_t failures = 0;
    // A refused mask gives two messages, the reason and the usual seam test failure, but counts as
    // a single script failure.
    std::string shown = Run("test_seam(0x10, ETPU_DATA_SPACE + ETPU_CODE_SPACE, 1);\n", failures);
    EXPECT_EQ(failures, 1);
    EXPECT_NE(shown.find("Only a single address space is valid in this situation Test seam script command"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Seam test failure"), std::string::npos);

    // The same memory fails these two commands when the last argument is 3. With 0 passes neither
    // test touches it, so no failure is counted or printed.
    shown = Run("test_address_lines(0x0, 0xFF, ETPU_DATA_SPACE, 0);\ntest_seam(0x10, ETPU_DATA_SPACE, 0);\n",
                failures);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(shown.find("failure"), std::string::npos) << shown;
}

} // namespace
