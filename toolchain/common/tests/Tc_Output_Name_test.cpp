/*
 * Builds a folder with regular files, links, a FIFO and a subfolder, then asks Tc_CheckOutputName
 * whether an object may be written under various names. The refusals cover a name that is only a
 * folder, a missing folder, a target that is not a regular file and an output that is one of the
 * inputs. win::IsSameFile, which decides the last of these, is also tested directly.
 */
#include "toolchain/common/Tc_Output_Name.h"

#include "platform/win/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

struct Output_Case {
    const char* given; // as the command line gives it; the written name adds ".eao" where it has none
    const char* path;
    Tc_Output_Refusal expected;
};

} // namespace

TEST(Tc_Output_Name, RefusalsAsTheFileSystemSeesTheName) {
    const fs::path dir = fs::temp_directory_path() / ("tc_output_" + std::to_string(std::random_device()()));
    fs::create_directories(dir / "folder");
    const std::string d = dir.string() + "/";
    std::ofstream(d + "a.c") << "int v;\n";
    std::ofstream(d + "old.eao") << "old";
    // The hard link and the symbolic link lead to the same file as a.c, so comparing names alone
    // would not recognise them as the input.
    fs::create_hard_link(d + "a.c", d + "hard.c");
    fs::create_symlink(d + "a.c", d + "soft.c");
    fs::create_symlink("/dev/null", d + "device.eao");
    // The target does not exist, so there is nothing to refuse and NONE is expected.
    fs::create_symlink(d + "nowhere", d + "dangling.eao");
    ASSERT_EQ(::mkfifo((d + "pipe.eao").c_str(), 0644), 0);
    // Goes into the folder and back out: the same place as d, spelled differently.
    const std::string sub = d + "folder/../";

    // In "folder.x" the given name looks like a file, but the path to be written is the existing
    // folder, so it is refused. In "a.c/x.eao" the parent exists but is a file, which counts as no
    // folder.
    const Output_Case cases[] = {
        {"new", "new.eao", Tc_Output_Refusal::NONE},
        {"old.eao", "old.eao", Tc_Output_Refusal::NONE},
        {"folder/x", "folder/x.eao", Tc_Output_Refusal::NONE},
        {"dangling.eao", "dangling.eao", Tc_Output_Refusal::NONE},
        {"folder/", "folder/.eao", Tc_Output_Refusal::NO_FILE_NAME},
        {"folder\\", "folder\\.eao", Tc_Output_Refusal::NO_FILE_NAME},
        {"folder.x", "folder", Tc_Output_Refusal::NO_FILE_NAME},
        {"missing/x.eao", "missing/x.eao", Tc_Output_Refusal::NO_FOLDER},
        {"a.c/x.eao", "a.c/x.eao", Tc_Output_Refusal::NO_FOLDER},
        {"pipe.eao", "pipe.eao", Tc_Output_Refusal::NOT_REGULAR},
        {"device.eao", "device.eao", Tc_Output_Refusal::NOT_REGULAR},
        {"a.c", "a.c", Tc_Output_Refusal::IS_INPUT},
        {"hard.c", "hard.c", Tc_Output_Refusal::IS_INPUT},
        {"soft.c", "soft.c", Tc_Output_Refusal::IS_INPUT},
    };
    for (const Output_Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(Tc_CheckOutputName(d + c.given, d + c.path, {d + "a.c"}), c.expected);
    }
    // Another spelling of the input's name is the input; with no inputs nothing is one.
    EXPECT_EQ(Tc_CheckOutputName(sub + "a.c", sub + "a.c", {d + "a.c"}), Tc_Output_Refusal::IS_INPUT);
    EXPECT_EQ(Tc_CheckOutputName(d + "a.c", d + "a.c", {}), Tc_Output_Refusal::NONE);
    // The comparison the check relies on: one file by either link, never a missing one.
    EXPECT_TRUE(win::IsSameFile((d + "soft.c").c_str(), (d + "hard.c").c_str()));
    EXPECT_FALSE(win::IsSameFile((d + "old.eao").c_str(), (d + "a.c").c_str()));
    // Even a name compared with itself is not the same file while it is missing, so an output yet
    // to be created cannot be taken for an input.
    EXPECT_FALSE(win::IsSameFile((d + "nowhere").c_str(), (d + "nowhere").c_str()));
    fs::remove_all(dir);
}
