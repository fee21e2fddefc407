/*
 * Checks how command lines are split, how programs are found, and how child processes are started,
 * read, waited for and ended. The process tests run a child program, named by VREX_TEST_CHILD,
 * whose options make it print, sleep or exit with a given code, and the fixture makes a temporary
 * folder for each test. A piped run goes through CreatePipe, CreateProcess with the write end,
 * Drain until the child has ended, then the exit code, and at last CloseProcess and ClosePipe.
 */
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#ifndef VREX_TEST_CHILD
#define VREX_TEST_CHILD ""
#endif

using namespace win;

namespace {

const std::string kChild = VREX_TEST_CHILD;

class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running; m_dir is still empty then, which
        // TearDown checks before it removes anything.
        ASSERT_FALSE(kChild.empty()) << "the test child program is not configured (VREX_TEST_CHILD)";
        char pattern[] = "/tmp/vrex_spawn_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Everything the process writes until it ends.
    static std::string Drain(PipeHandle readEnd, ProcessHandle process) {
        std::string out;
        char buffer[4096];
        for (;;) {
            // Asked before the pipe is emptied: what a child wrote before it ended is in the pipe
            // by then, so one more round takes the rest. Asked afterwards, output written between
            // the last look and the end would be lost.
            bool ended = WaitForProcess(process, 0) == WAIT_OBJECT_0;
            uint32_t available = 0;
            // Reads only when bytes are waiting, so it does not block. The callers still hold the
            // write end, so the pipe would not report an end by itself.
            while (PeekPipe(readEnd, available) && available > 0) {
                uint32_t got = 0;
                if (!ReadPipe(readEnd, buffer, sizeof buffer, got))
                    return out;
                out.append(buffer, got);
            }
            if (ended)
                return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string m_dir;
};

TEST(SplitCommandLineTest, WindowsQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // In the last case the program name ends at the first quote after the opening one, which gives
    // pro\. The rest is g" a: its quote opens a quoted part that takes in the space, and the
    // argument is g a.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
        {"C:\\dir\\x.exe \"-out=C:\\my dir\\o.txt\"", {"C:\\dir\\x.exe", "-out=C:\\my dir\\o.txt"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p \\\\server\\share", {"p", "\\\\server\\share"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}}, // 2n backslashes: n and a quote that opens
        {"p a\\\"b", {"p", "a\"b"}},         // 2n+1: n and a literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}}, // doubled quote inside quotes
        {"p \"dir\\\\\" next", {"p", "dir\\", "next"}},
        {"p \"unclosed arg", {"p", "unclosed arg"}},
        {"p trailing\\", {"p", "trailing\\"}},
        {"\"pro\\\"g\" a", {"pro\\", "g a"}}, // the program name takes no escapes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.args);
    }
    EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST_F(SpawnTest, FindsProgramsInOwnFolderThenOnPath) {
    std::string name = std::filesystem::path(kChild).filename().string();
    // Beside the running program, with and without the Windows suffix.
    EXPECT_EQ(FindProgram(name.c_str()), kChild);
    EXPECT_EQ(FindProgram((name + ".exe").c_str()), kChild);
    EXPECT_EQ(FindProgram((name + ".EXE").c_str()), kChild);
    EXPECT_EQ(FindProgram((kChild + ".exe").c_str()), kChild);
    EXPECT_EQ(FindProgram("sh.exe"), FindProgram("sh"));
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_EQ(FindProgram("no_such_program_here.exe"), "");
    EXPECT_EQ(FindProgram(""), "");

    // On PATH, after the own folder.
    std::string tool = m_dir + "/tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("/nonexistent:" + m_dir).c_str(), 1);
    std::string found = FindProgram("tool.exe");
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(found, tool);

    // A relative path is taken from the caller's working folder.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    // The backslash is taken as a separator and the answer is a full path.
    found = FindProgram(".\\tool");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(found, tool);
}

TEST_F(SpawnTest, PipedChildInWorkingFolderWithExitCode) {
    PipeHandle readEnd = INVALID_PIPE, writeEnd = INVALID_PIPE;
    ASSERT_TRUE(CreatePipe(readEnd, writeEnd));
    std::string line = kChild + ".exe --cwd --err \"to error\" --exit 7";
    ProcessHandle process = CreateProcess(line.c_str(), m_dir.c_str(), writeEnd, false);
    ASSERT_NE(process, nullptr) << LastErrorText();
    std::string out = Drain(readEnd, process);
    // Standard output and standard error both arrive through the one pipe, in the order written.
    // The path is made canonical because a working folder is reported with its links resolved.
    EXPECT_EQ(out, std::filesystem::canonical(m_dir).string() + "\nto error\n");
    int32_t code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, code));
    EXPECT_EQ(code, 7);
    CloseProcess(process);
    EXPECT_TRUE(ClosePipe(readEnd));
    EXPECT_TRUE(ClosePipe(writeEnd));
}

// The files of this layer are close-on-exec: a child sees none of them, only its pipe.
TEST_F(SpawnTest, ChildInheritsNoOpenFiles) {
    const std::string read = m_dir + "/read.txt";
    std::ofstream(read) << "x";
    FILE* forRead = OpenFile(read.c_str(), "r");
    FILE* forWrite = OpenFile((m_dir + "/log.txt").c_str(), "w");
    std::string tempPath;
    FILE* temp = CreateTempBeside((m_dir + "/project.prj").c_str(), tempPath);
    ASSERT_NE(forRead, nullptr);
    ASSERT_NE(forWrite, nullptr);
    ASSERT_NE(temp, nullptr);

    PipeHandle readEnd = INVALID_PIPE, writeEnd = INVALID_PIPE;
    ASSERT_TRUE(CreatePipe(readEnd, writeEnd));
    ProcessHandle process = CreateProcess((kChild + " --fds").c_str(), nullptr, writeEnd, false);
    ASSERT_NE(process, nullptr) << LastErrorText();
    std::string out = Drain(readEnd, process);
    CloseProcess(process);
    EXPECT_TRUE(ClosePipe(readEnd));
    EXPECT_TRUE(ClosePipe(writeEnd));
    std::fclose(forRead);
    std::fclose(forWrite);
    std::fclose(temp);

    // The first check proves that the child listed its open files at all; the three files lie
    // under m_dir, so the second shows that none of them was passed on.
    EXPECT_NE(out.find("pipe:"), std::string::npos) << out;
    EXPECT_EQ(out.find(m_dir), std::string::npos) << out;
}

TEST_F(SpawnTest, FailuresToStart) {
    EXPECT_EQ(CreateProcess("no_such_program_here.exe -x", nullptr, INVALID_PIPE, false), nullptr);
    EXPECT_FALSE(LastErrorText().empty());
    EXPECT_EQ(CreateProcess("   ", nullptr, INVALID_PIPE, false), nullptr);
    std::string line = kChild + " --exit 0";
    // The program is a valid one, so only the missing working folder can make this fail.
    EXPECT_EQ(CreateProcess(line.c_str(), (m_dir + "/missing").c_str(), INVALID_PIPE, false), nullptr);
}

TEST_F(SpawnTest, TerminatedProcessGivesTheGivenCode) {
    std::string line = kChild + " --sleep 20000";
    ProcessHandle process = CreateProcess(line.c_str(), nullptr, INVALID_PIPE, false);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForProcess(process, 30), WAIT_TIMEOUT);
    int32_t code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(process, 1));
    // No wait comes between, so TerminateProcess has to return only once the end and the code 1
    // can be seen.
    ASSERT_TRUE(GetExitCodeProcess(process, code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(WaitForProcess(process, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(TerminateProcess(process, 1));
    CloseProcess(process);
}

TEST_F(SpawnTest, TimedWaitSeesTheEndAndTheCode) {
    // A waiter that wakes on the child's end must still reap it, and say so only once it has ended.
    ProcessHandle process =
        CreateProcess((kChild + " --sleep 100 --exit 7").c_str(), nullptr, INVALID_PIPE, false);
    ASSERT_NE(process, nullptr);
    uint32_t waited = WAIT_TIMEOUT;
    // The count bounds the loop, so a missed end fails the test instead of hanging it.
    for (int32_t i = 0; i < 6000 && waited == WAIT_TIMEOUT; ++i)
        waited = WaitForProcess(process, 10);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    int32_t code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, code));
    EXPECT_EQ(code, 7);
    // The child is reaped by now, so this answer must come from what was remembered.
    EXPECT_EQ(WaitForProcess(process, 10), WAIT_OBJECT_0);
    CloseProcess(process);
}

TEST_F(SpawnTest, CommandShellGivesTheShellsResult) {
    // The space and the apostrophe would break the command without ShellQuote.
    std::string file = m_dir + "/it's here.txt";
    EXPECT_EQ(RunCommandShell(("echo hi > " + ShellQuote(file.c_str())).c_str()), 0);
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(RunCommandShell("exit 3"), 3);
    // 127 is the shell's own code for a command it cannot find.
    EXPECT_EQ(RunCommandShell("no_such_command_here 2>/dev/null"), 127);
    EXPECT_EQ(RunCommandShell(nullptr), -1);
}

// "hh" stands for the help viewer, which gets the rest of the command line as one file.
TEST_F(SpawnTest, HelpViewerStandIn) {
    std::string record = m_dir + "/viewer.txt";
    std::string viewer = kChild + " --record \"" + record + "\"";
    const char* old = std::getenv("VREX_HELP_VIEWER");
    std::string oldViewer = old ? old : "";
    ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    bool started = StartProgram("hh /opt/my manuals/linker_ref_manual.chm", true);
    // Put back before the assertion, which would leave the function early on failure.
    if (old)
        ::setenv("VREX_HELP_VIEWER", oldViewer.c_str(), 1);
    else
        ::unsetenv("VREX_HELP_VIEWER");
    ASSERT_TRUE(started);
    // The viewer runs on its own, so its record is awaited for up to about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    // The path arrives as one argument despite its space and without quotes in the command.
    EXPECT_EQ(s.str(), "--record\n" + record + "\n/opt/my manuals/linker_ref_manual.chm\n");

    EXPECT_FALSE(StartProgram("no_such_program_here.exe", true));
}

} // namespace
