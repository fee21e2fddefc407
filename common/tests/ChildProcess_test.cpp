/*
 * Checks starting, polling and ending a child process, with a small test program as the child.
 * That program's arguments tell it what to print, how long to wait and which code to exit with.
 * Most tests set a command line, start the child with its output on a pipe, let Poll collect the
 * text until the child has ended, and then read the exit code. The fixture gives each test its own
 * folder and fails it if a warning was counted meanwhile.
 */
#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "common/File_Name.h"
#include "common/Screen.h"

#ifndef VREX_TEST_CHILD
// Lets the tests build without the setting; SetUp then fails with a message that names it.
#define VREX_TEST_CHILD ""
#endif

namespace {

const std::string kChild = VREX_TEST_CHILD;

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(kChild.empty()) << "the test child program is not configured (VREX_TEST_CHILD)";
        char pattern[] = "/tmp/vrex_child_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_warnings = TheScreen().m_warnings;
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, and then there may be no folder to remove.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
        EXPECT_EQ(TheScreen().m_warnings, m_warnings) << "a warning was reported";
    }

    // The callers' polling protocol; the chunk count tells how often output was drained.
    static std::string Poll(ChildProcess& child, int32_t* chunks = nullptr) {
        std::string out;
        char buffer[128];
        for (;;) {
            // Asked before the pipe is drained. If the end were noted after draining, bytes
            // written in between would be lost; this way one more full drain follows the end.
            bool ended = child.checkProcess(0) == 1;
            while (size_t n = child.getOutput(buffer, sizeof buffer)) {
                EXPECT_LE(n, sizeof buffer);
                out.append(buffer, n);
                if (chunks)
                    ++*chunks;
            }
            if (ended)
                return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string m_dir;
    int32_t m_warnings = 0;
};

TEST_F(ChildProcessTest, FreshObjectAndStoredTexts) {
    ChildProcess child;
    int32_t code = 0;
    // The return value tells whether there is a code at all: 1 before any run, 0 once a run was
    // tried.
    EXPECT_EQ(child.getExitCode(code), 1);
    EXPECT_STREQ(child.getCommandLine(), "");
    EXPECT_STREQ(child.getWorkingDirectory(), "");
    EXPECT_EQ(child.getProcess(), nullptr);
    // With nothing running, the answer is the same as for a child that has ended, so a polling
    // loop stops at once.
    EXPECT_EQ(child.checkProcess(0), 1);

    // The stored texts hold 4095 characters; a longer one is cut without an error, and null
    // empties the command line.
    const std::string full(4095, 'a');
    child.setCommandLine(full.c_str());
    EXPECT_EQ(child.getCommandLine(), full);
    child.setCommandLine((full + "b").c_str());
    EXPECT_EQ(child.getCommandLine(), full);
    child.setWorkingDirectory((full + "b").c_str());
    EXPECT_EQ(child.getWorkingDirectory(), full);
    child.setCommandLine(nullptr);
    EXPECT_STREQ(child.getCommandLine(), "");
}

TEST_F(ChildProcessTest, BothStreamsAndExitCodes) {
    struct Case {
        std::string arguments;
        std::string output;
        int32_t code;
    };
    const Case cases[] = {
        {"--out hello --err world", "hello\nworld\n", 0},
        {"--err \"it failed\" --exit 5", "it failed\n", 5},
        {"--exit 255", "", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ChildProcess child;
        // Other tests start the same program without ".exe", so a command line with the Windows
        // ending has to find it as well.
        child.setCommandLine((kChild + ".exe " + c.arguments).c_str());
        ASSERT_EQ(child.runPiped(false), 0);
        EXPECT_EQ(Poll(child), c.output);
        int32_t code = 0;
        ASSERT_EQ(child.getExitCode(code), 0);
        EXPECT_EQ(code, c.code);
        // The handle is given up as soon as polling has seen the end, while the exit code stays
        // readable.
        EXPECT_EQ(child.getProcess(), nullptr);
    }
}

TEST_F(ChildProcessTest, MissingProgram) {
    ChildProcess child;
    child.setCommandLine("no_such_program_here.exe -x");
    EXPECT_EQ(child.runPiped(false), 1);
    EXPECT_EQ(child.getProcess(), nullptr);
    int32_t code = 0;
    // After a failed start there is a code to read, and it is -1, not a value that could pass for
    // success.
    ASSERT_EQ(child.getExitCode(code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(Poll(child), "");
    EXPECT_EQ(child.run(false), 1);
}

// A child still running after the poll; ending it must not look like success.
TEST_F(ChildProcessTest, ChildThatOutlivesThePoll) {
    ChildProcess child;
    child.setCommandLine((kChild + " --out started --sleep 20000").c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    int32_t code = 0;
    ASSERT_EQ(child.getExitCode(code), 0);
    // The same -1 stands for a child that is still running.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(child.checkProcess(50), 0);
    std::string out;
    char buffer[128];
    // Up to 20 s for the child to start on a loaded machine; the loop ends as soon as it has.
    for (int i = 0; i < 4000 && out.size() < 8; ++i) {
        // append copies only after getOutput has filled the buffer, so the bytes and the count
        // belong together.
        out.append(buffer, child.getOutput(buffer, sizeof buffer));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(out, "started\n");
    // An empty pipe gives 0 at once, even though the child is still alive and could write more.
    EXPECT_EQ(child.getOutput(buffer, sizeof buffer), 0u);
    EXPECT_NE(child.getProcess(), nullptr);

    child.terminateProcess();
    EXPECT_EQ(child.getProcess(), nullptr);
    ASSERT_EQ(child.getExitCode(code), 0);
    // A terminated child reports 1, so a caller that only looks for 0 sees a failure.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(child.checkProcess(0), 1);
    EXPECT_EQ(child.getOutput(buffer, sizeof buffer), 0u);
}

TEST_F(ChildProcessTest, DestructorEndsARunningChild) {
    // The child would write this file after its sleep, so the file exists only if the child
    // outlived its object.
    const std::string record = m_dir + "/late.txt";
    {
        ChildProcess child;
        child.setCommandLine((kChild + " --sleep 300 --record " + record).c_str());
        ASSERT_EQ(child.runPiped(false), 0);
    }
    // Longer than the child's sleep, to give a surviving child time to write the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(std::filesystem::exists(record));
}

// More than the pipe holds: the child blocks until the poll drains it, and the end is seen only
// after the last byte.
TEST_F(ChildProcessTest, OutputLargerThanThePipe) {
    constexpr size_t kBytes = 300000;
    ChildProcess child;
    child.setCommandLine((kChild + " --bytes " + std::to_string(kBytes) + " --out end").c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    int32_t chunks = 0;
    std::string out = Poll(child, &chunks);
    ASSERT_EQ(out.size(), kBytes + 4);
    // The alphabet repeats every 26 bytes, so a lost, doubled or swapped piece shows at its first
    // byte.
    for (size_t i = 0; i < kBytes; ++i)
        ASSERT_EQ(out[i], static_cast<char>('a' + i % 26)) << i;
    EXPECT_EQ(out.substr(kBytes), "end\n");
    // One read gives at most 128 bytes, so 300000 bytes need at least 2343 of them.
    EXPECT_GE(chunks, static_cast<int32_t>(kBytes / 128));
    int32_t code = 0;
    ASSERT_EQ(child.getExitCode(code), 0);
    EXPECT_EQ(code, 0);
}

TEST_F(ChildProcessTest, QuotedArgumentsAndSpaces) {
    const std::string folder = m_dir + "/my tools";
    std::filesystem::create_directories(folder);
    // The link puts the program in a folder with a blank in its name, so the quoted first part
    // must be taken as one path.
    std::filesystem::create_symlink(kChild, folder + "/child");
    ChildProcess child;
    // Follows the Windows quoting rules. Backslashes count as escapes only in front of a quote, so
    // "e \\" ends in one backslash while tail\\x keeps both. A doubled quote inside quotes gives
    // one quote, two blanks between arguments add nothing, and "" is an empty argument.
    child.setCommandLine(
        ("\"" + folder + "/child.exe\" --args \"a b\"  c\\\"d \"e \\\\\" \"say \"\"hi\"\"\" tail\\\\x \"\"")
            .c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    EXPECT_EQ(Poll(child), "<--args>\n<a b>\n<c\"d>\n<e \\>\n<say \"hi\">\n<tail\\\\x>\n<>\n");
}

TEST_F(ChildProcessTest, ArgumentsAsAVectorReachTheChildUnchanged) {
    ChildProcess child;
    // Each element is one argument as it stands. Blanks, quotes, a closing backslash and an empty
    // text must arrive without any quoting by the caller.
    child.setArguments({kChild, "--args", "a b", "q\"uote\\\"", "", "tail\\"});
    ASSERT_EQ(child.runPiped(false), 0);
    EXPECT_EQ(Poll(child), "<--args>\n<a b>\n<q\"uote\\\">\n<>\n<tail\\>\n");
    // A command line set afterwards takes over again.
    child.setCommandLine((kChild + " --out line").c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    EXPECT_EQ(Poll(child), "line\n");
    // The path has blanks and names no file. It must fail as a whole and not be split at the
    // blanks.
    child.setArguments({m_dir + "/no such program"});
    EXPECT_EQ(child.runPiped(false), 1);
}

TEST_F(ChildProcessTest, WorkingFolderAndSecondRun) {
    ChildProcess child;
    child.setCommandLine((kChild + " --cwd").c_str());
    child.setWorkingDirectory(m_dir.c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    // The child prints its folder with links resolved, so the expected path is resolved too.
    EXPECT_EQ(Poll(child), std::filesystem::canonical(m_dir).string() + "\n");
    // The same object runs again and reads the new output.
    child.setCommandLine((kChild + " --out again --exit 2").c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    // Neither the first run's output nor its exit code may turn up in the second.
    EXPECT_EQ(Poll(child), "again\n");
    int32_t code = 0;
    ASSERT_EQ(child.getExitCode(code), 0);
    EXPECT_EQ(code, 2);
}

TEST_F(ChildProcessTest, RunWithoutPipe) {
    ChildProcess child;
    child.setCommandLine((kChild + " --exit 4").c_str());
    ASSERT_EQ(child.run(false), 0);
    // Without a pipe there is nothing to read, but polling still sees the end and the exit code is
    // kept.
    EXPECT_EQ(Poll(child), "");
    int32_t code = 0;
    ASSERT_EQ(child.getExitCode(code), 0);
    EXPECT_EQ(code, 4);
}

TEST_F(ChildProcessTest, BatchFileRunsInItsFolderAndGivesTheShellsResult) {
    const std::string folder = m_dir + "/build dir";
    std::filesystem::create_directories(folder);
    const std::string batch = folder + "/build.bat";
    // The script writes where.txt by a relative name, so the place where it turns up shows the
    // folder the script ran in. RESULT reaches it through the environment.
    std::ofstream(batch) << "#!/bin/sh\npwd > where.txt\nexit $RESULT\n";
    // The file needs the execute permission to be started as a program.
    std::filesystem::permissions(batch, std::filesystem::perms::owner_all);
    const std::string cwd = std::filesystem::current_path();

    File_Name file;
    ASSERT_EQ(file.set(batch.c_str()), 0);
    ::setenv("RESULT", "0", 1);
    EXPECT_EQ(run_batch_file(file), 0);
    ::setenv("RESULT", "3", 1);
    EXPECT_EQ(run_batch_file(file), 3);
    ::unsetenv("RESULT");
    // The script's folder applies to the child alone; the caller's own must be unchanged.
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    std::ifstream in(folder + "/where.txt");
    std::string where;
    std::getline(in, where);
    EXPECT_EQ(where, std::filesystem::canonical(folder).string());

    // A relative name, from the caller's folder.
    std::filesystem::current_path(m_dir);
    File_Name relative;
    // Given with a backslash and without a folder in front, so it has to be resolved against the
    // current folder before the script's own folder takes effect. RESULT is unset by now, so the
    // bare exit passes on the 0 of pwd.
    ASSERT_EQ(relative.set("build dir\\build.bat"), 0);
    int32_t result = run_batch_file(relative);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(result, 0);

    ASSERT_EQ(file.set((folder + "/missing.bat").c_str()), 0);
    // A script that does not exist gives 1, the same value as a script that exits with 1.
    EXPECT_EQ(run_batch_file(file), 1);
}

} // namespace
