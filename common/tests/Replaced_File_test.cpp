// A file written beside its name and renamed over it: what each kind of name ends up as, and that a
// device, a pipe or a folder is never replaced.

#include "common/Replaced_File.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a new folder, so that anything unexpected in it must have been left by the
// Replaced_File under test.
class ReplacedFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vrex_replaced_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string At(const std::string& name) const { return m_root + "/" + name; }
    // A file that cannot be opened reads as an empty string, so callers that must tell missing
    // from empty check for existence first.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in the folder other than those given: what a run left behind.
    std::vector<std::string> Others(const std::vector<std::string>& own) const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_root)) {
            const std::string name = entry.path().filename().string();
            if (std::find(own.begin(), own.end(), name) == own.end())
                left.push_back(name);
        }
        return left;
    }

    std::string m_root;
};

TEST_F(ReplacedFile, ANewOrOldFileIsReplacedWholeOnlyAtTheCommit) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        const std::string path = At("out.txt");
        // Clears the result of the previous round; removing a name that does not exist is no
        // error.
        fs::remove(path);
        if (existed)
            std::ofstream(path) << "old\n";
        Replaced_File out;
        FILE* file = out.Open(path.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs("new\n", file);
        EXPECT_EQ(fs::exists(path) ? Read(path) : "missing", existed ? "old\n" : "missing")
            << "nothing changes under the name before the commit";
        EXPECT_TRUE(out.Commit());
        EXPECT_EQ(Read(path), "new\n");
        // The temporary file became out.txt by the rename, so no second name may remain.
        EXPECT_EQ(Others({"out.txt"}), std::vector<std::string>{});
    }
}

// Each object lives in its own block, because the checks at the end must run after both
// destructors.
TEST_F(ReplacedFile, ADiscardLeavesTheOldFileAndNoTemporaryFile) {
    const std::string path = At("out.txt");
    std::ofstream(path) << "old\n";
    {
        Replaced_File out;
        ASSERT_NE(out.Open(path.c_str()), nullptr);
        std::fputs("half", out.Stream());
        out.Discard();
    }
    {
        // Neither committed nor discarded: leaving the block has to do what Discard does.
        Replaced_File abandoned;
        ASSERT_NE(abandoned.Open(path.c_str()), nullptr);
        std::fputs("half", abandoned.Stream());
    }
    EXPECT_EQ(Read(path), "old\n");
    EXPECT_EQ(Others({"out.txt"}), std::vector<std::string>{});
}

TEST_F(ReplacedFile, ALinkStaysALinkAndItsFileIsReplaced) {
    // The target lies in another folder than the link, so a rename over the link's own name would
    // be seen as a changed link and an unchanged target.
    fs::create_directory(At("real"));
    std::ofstream(At("real/target.txt")) << "old\n";
    fs::create_symlink(At("real/target.txt"), At("link.txt"));
    Replaced_File out;
    ASSERT_NE(out.Open(At("link.txt").c_str()), nullptr);
    std::fputs("new\n", out.Stream());
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(fs::is_symlink(At("link.txt")));
    EXPECT_EQ(Read(At("real/target.txt")), "new\n");
    // Looks only into the folder of the link, not into "real".
    EXPECT_EQ(Others({"real", "link.txt"}), std::vector<std::string>{});
}

TEST_F(ReplacedFile, WhatIsNotARegularFileIsWrittenAsItIsAndNeverReplaced) {
    // A folder cannot take the text at all.
    fs::create_directory(At("folder"));
    Replaced_File intoFolder;
    EXPECT_EQ(intoFolder.Open(At("folder").c_str()), nullptr);
    EXPECT_TRUE(fs::is_directory(At("folder")));

    // A pipe with a reader takes the text and stays a pipe, committed or discarded.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit);
        // The reader comes first: opened without blocking it returns at once, and with a reader
        // present the writer's open does not block either.
        const int fd = ::open(At("pipe").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        Replaced_File out;
        ASSERT_NE(out.Open(At("pipe").c_str()), nullptr);
        std::fputs("text", out.Stream());
        if (commit) {
            EXPECT_TRUE(out.Commit());
        } else {
            out.Discard();
        }
        char buffer[16] = {};
        // Exactly the four bytes of "text", even after a discard: what is written to a pipe goes
        // straight out and cannot be taken back.
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4);
        ::close(fd);
        EXPECT_TRUE(fs::is_fifo(At("pipe")));
    }

    // A device: written through, and one that cannot take the text fails the commit.
    Replaced_File null;
    ASSERT_NE(null.Open("/dev/null"), nullptr);
    std::fputs("text", null.Stream());
    EXPECT_TRUE(null.Commit());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    Replaced_File full;
    // Linux fails every write to this device with "no space left". The stream may only buffer the
    // text at first, so the commit has to flush and report the error.
    ASSERT_NE(full.Open("/dev/full"), nullptr);
    std::fputs("text", full.Stream());
    EXPECT_FALSE(full.Commit());
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(Others({"folder", "pipe"}), std::vector<std::string>{});
}

} // namespace
