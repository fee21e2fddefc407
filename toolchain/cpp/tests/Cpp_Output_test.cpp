// Where the output goes: the -out= file replaced only by a run that succeeds, devices and pipes
// written as they are, standard output checked, and nothing left behind by a failure or an interrupt.

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

class Cpp_Output_Test : public Cpp_Program_Test {
protected:
    // Names in the test folder other than the ones the test wrote.
    std::vector<std::string> Leftovers(const std::vector<std::string>& own) const {
        std::vector<std::string> left;
        for (const std::string& name : List())
            if (std::find(own.begin(), own.end(), name) == own.end())
                left.push_back(name);
        return left;
    }
};

// The source may include the file that is to receive the output: it is read whole, then replaced.
TEST_F(Cpp_Output_Test, OutputNamingAnIncludedHeader) {
    Write("c.c", "#include \"h.h\"\nint c = H;\n");
    Write("h.h", "#define H 7\nint h;\n");
    const Cpp_Run run = RunArgs({"c.c", "-out=h.h"});
    EXPECT_EQ(run.code, 0) << run.console;
    const std::string output = Read("h.h");
    EXPECT_NE(output.find("int h;\n"), std::string::npos) << output;
    EXPECT_NE(output.find("int c = 7;\n"), std::string::npos) << output;
    EXPECT_EQ(Leftovers({"c.c", "h.h"}), std::vector<std::string>{});
}

// A failed run leaves no output, neither the old one nor a partial new one.
TEST_F(Cpp_Output_Test, FailedRunLeavesNoOutput) {
    const std::vector<std::vector<std::string>> failures = {
        {"a.c", "-out=old.i"},               // #error in the source
        {"a.c", "-out=old.i", "-warnError"}, // a warning that counts as an error
        {"a.c", "-out=old.i", "-zz"},        // an unknown option, after -out= was taken
    };
    for (const std::vector<std::string>& args : failures) {
        SCOPED_TRACE(args.back());
        Write("a.c", args.size() == 2 ? "x\n#error stop\ny\n" : "#if 0\n#careful\n#endif\nx\n");
        Write("old.i", "stale\n");
        const Cpp_Run run = RunArgs(args);
        EXPECT_NE(run.code, 0) << run.console;
        EXPECT_FALSE(Exists("old.i")) << Read("old.i");
        EXPECT_EQ(Leftovers({"a.c"}), std::vector<std::string>{});
    }
    // The same file written by a run that succeeds.
    Write("a.c", "x\n");
    Write("old.i", "stale\n");
    EXPECT_EQ(RunArgs({"a.c", "-out=old.i"}).code, 0);
    EXPECT_EQ(Read("old.i"), "# 1 \"a.c\"\nx\n");
}

// Another case of the name is another file: it is neither deleted nor written.
TEST_F(Cpp_Output_Test, OutputTakesItsExactName) {
    Write("ok.c", "ok\n");
    Write("notes.txt", "notes\n");
    EXPECT_EQ(RunArgs({"ok.c", "-out=NOTES.TXT"}).code, 0);
    EXPECT_EQ(Read("notes.txt"), "notes\n");
    EXPECT_EQ(Read("NOTES.TXT"), "# 1 \"ok.c\"\nok\n");
    Write("bad.c", "#error no\n");
    EXPECT_EQ(RunArgs({"bad.c", "-out=NOTES.TXT"}).code, 132);
    EXPECT_EQ(Read("notes.txt"), "notes\n");
}

// What is not a regular file is written as it is and stays what it was (a device such as /dev/null
// behaves the same; a pipe shows it without touching the machine).
TEST_F(Cpp_Output_Test, PipeAsOutputIsWrittenNotReplaced) {
    Write("a.c", "x\n");
    const std::string fifo = m_dir + "out.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Cpp_Run run = RunArgs({"a.c", "-out=out.pipe"});
    EXPECT_EQ(run.code, 0) << run.console;
    char buffer[256];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "# 1 \"a.c\"\nx\n");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A failed run leaves it too.
    Write("b.c", "#error no\n");
    const int again = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    EXPECT_EQ(RunArgs({"b.c", "-out=out.pipe"}).code, 132);
    ::close(again);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Standard output that cannot take the text fails the run, whether the text fills the buffer many
// times over or only the final flush finds the disk full.
TEST_F(Cpp_Output_Test, FullStandardOutputFails) {
    Write("small.c", "x\n");
    std::string big;
    for (int32_t i = 0; i < 20000; ++i)
        big += "int variable_" + std::to_string(i) + ";\n";
    Write("big.c", big);
    for (const char* source : {"small.c", "big.c"}) {
        SCOPED_TRACE(source);
        const std::string command = win::ShellQuote(VREX_BIN_DIR "/ZELT_cpp") + " " + source + " > /dev/full";
        EXPECT_EQ(win::RunCommandShell(command.c_str(), m_dir.c_str()), 110);
        const std::string sink = win::ShellQuote(VREX_BIN_DIR "/ZELT_cpp") + " " + source + " > /dev/null";
        EXPECT_EQ(win::RunCommandShell(sink.c_str(), m_dir.c_str()), 0);
    }
}

// Interrupted mid-run (held by a pipe for its messages that nobody reads), the program removes the
// cleaned copy of the source and the unfinished output before it ends.
TEST_F(Cpp_Output_Test, InterruptRemovesTheTemporaryFiles) {
    std::string source;
    for (int32_t i = 0; i < 4000; ++i)
        source += "#define A " + std::to_string(i) + "\n";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Write("a.c", source);
        Write("old.i", "stale\n");
        int messages[2];
        ASSERT_EQ(::pipe(messages), 0);
        const std::string program = VREX_BIN_DIR "/ZELT_cpp";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(m_dir.c_str()) != 0)
                ::_exit(97);
            ::dup2(messages[1], 1);
            ::close(messages[0]);
            ::execl(program.c_str(), program.c_str(), "a.c", "-out=old.i", "-msgLimit=100000",
                    static_cast<char*>(nullptr));
            ::_exit(98);
        }
        ::close(messages[1]);
        // Far more messages than the pipe holds: once its files are made the program waits on the pipe.
        std::vector<std::string> during;
        int status = 0;
        bool ended = false;
        for (int32_t polls = 0; polls < 6000 && during.size() < 2 && !ended; ++polls) {
            ::usleep(10000);
            during = Leftovers({"a.c", "old.i"});
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        }
        ASSERT_FALSE(ended) << "the run ended by itself: " << status;
        ASSERT_EQ(::kill(pid, signal), 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(messages[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // The cleaned copy of a.c and the output's temporary file.
        EXPECT_GE(during.size(), 2u);
        EXPECT_EQ(Leftovers({"a.c", "old.i"}), std::vector<std::string>{});
        EXPECT_EQ(Read("old.i"), "stale\n") << "the old output stays whole";
    }
}

// An include that is not a regular file is refused: a pipe nobody writes would hold the run for ever.
TEST_F(Cpp_Output_Test, AnIncludeThatIsAPipeIsRefused) {
    Write("a.c", "first\n#include \"slow.h\"\nlast\n");
    ASSERT_EQ(::mkfifo((m_dir + "slow.h").c_str(), 0600), 0);
    const Cpp_Run run = RunArgs({"a.c", "-out=a.i"});
    EXPECT_NE(run.code, 0) << run.console;
    EXPECT_NE(run.console.find("slow.h"), std::string::npos) << run.console;
}

TEST_F(Cpp_Output_Test, APipeAsTheSourceIsNoFileAndNoHang) {
    ASSERT_EQ(::mkfifo((m_dir + "pipe.c").c_str(), 0600), 0);
    const Cpp_Run run = RunArgs({"pipe.c"});
    EXPECT_EQ(run.code, 110);
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [110] File pipe.c is not a regular file, not a source file"))
        << run.console;
}

TEST_F(Cpp_Output_Test, DirectoryAsTheSource) {
    ASSERT_TRUE(win::CreateDirectory((m_dir + "sub").c_str()));
    const Cpp_Run run = RunArgs({"sub"});
    EXPECT_EQ(run.code, 110);
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [110] File sub is a directory, not a source file"))
        << run.console;
}

} // namespace
