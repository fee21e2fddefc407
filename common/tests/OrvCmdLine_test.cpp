/*
 * Exercises the command line store, which keeps the arguments and remembers which have been used,
 * and the free function FindOptionArgument. Searches, plain-argument reads and help checks mark
 * what they match, and next_unused then lists the leftovers, which is how the tests see the marks.
 * The int32_t results are 0 for success and 1 for nothing found or a refused request. The manual
 * tests replace the help viewer through an environment variable and read back the path it was
 * given.
 */
#include "common/OrvCmdLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/win/Files.h"

#ifndef VREX_TEST_CHILD
#define VREX_TEST_CHILD ""
#endif

namespace {

// Owns the argument texts and an argv-style array pointing into them. It must outlive every use of
// the pointers, and a copy's pointers would still refer to the source object's strings.
struct Args {
    // The parameter hides the member and has been moved from by the time the body runs, so the
    // loop must go through this->texts to get pointers that stay valid.
    explicit Args(std::vector<std::string> texts) : texts(std::move(texts)) {
        for (const std::string& t : this->texts)
            pointers.push_back(t.c_str());
    }
    int32_t count() const { return static_cast<int32_t>(pointers.size()); }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

// Argument 0 here begins with "-m" too, yet the match is argument 1 with nothing after the option.
// Asking for "-manual" then fails, because only the program has that text.
TEST(OrvCmdLineTest, FindNeverReturnsTheProgram) {
    Args a({"-manual", "-m"});
    OrvCmdLine store(a.count(), a.pointers.data());
    const char* rest = nullptr;
    ASSERT_EQ(store.find("-m", rest), 0);
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(store.find("-manual", rest), 1);
}

TEST(OrvCmdLineTest, CaseInsensitiveAndExactSearches) {
    Args a({"prog", "-Out=a", "x", "-out=b"});
    {
        OrvCmdLine store(a.count(), a.pointers.data());
        const char* rest = nullptr;
        int32_t position = 99;
        // The position is the index last looked at, so 0 makes the search begin at argument 1. A
        // match stores its own index there, and the next call goes on after it: 0, then 1, then 3.
        store.start_search(position);
        EXPECT_EQ(position, 0);
        ASSERT_EQ(store.find_next("-out=", rest, position, false), 0);
        EXPECT_STREQ(rest, "a");
        EXPECT_EQ(position, 1);
        ASSERT_EQ(store.find_next("-out=", rest, position, false), 0);
        EXPECT_STREQ(rest, "b");
        EXPECT_EQ(position, 3);
        EXPECT_EQ(store.find_next("-out=", rest, position, false), 1);
    }
    {
        // A new store is needed because the searches above have already marked both options as
        // used.
        OrvCmdLine store(a.count(), a.pointers.data());
        const char* rest = nullptr;
        int32_t position = 0;
        // The last parameter asks for exact case, so "-Out=a" at index 1 is passed over and
        // "-out=b" is found.
        ASSERT_EQ(store.find_next("-out=", rest, position, true), 0);
        EXPECT_STREQ(rest, "b");
        EXPECT_EQ(store.find_next("-out=", rest, position, true), 1);
        // Only the exact match was used.
        char buffer[16];
        position = 0;
        ASSERT_EQ(store.next_unused(buffer, sizeof buffer, position), 0);
        EXPECT_STREQ(buffer, "-Out=a");
    }
}

TEST(OrvCmdLineTest, PlainAndUnusedArguments) {
    Args a({"prog", "-a", "first.c", "-b", "second_file.c"});
    OrvCmdLine store(a.count(), a.pointers.data());
    const char* rest = nullptr;
    ASSERT_EQ(store.find("-a", rest), 0);

    // Room for seven characters and the terminator, so "second_file.c" comes back cut to "second_"
    // and the call still succeeds.
    char buffer[8];
    int32_t position = 0;
    std::vector<std::string> unused;
    // Listing an argument does not mark it: next_plain below still returns the two files, and "-b"
    // is listed again at the end.
    while (store.next_unused(buffer, sizeof buffer, position) == 0)
        unused.push_back(buffer);
    EXPECT_EQ(unused, (std::vector<std::string>{"first.c", "-b", "second_"}));
    position = 0;
    // A buffer of one byte could hold only the terminator and is refused, although unused
    // arguments remain.
    EXPECT_EQ(store.next_unused(buffer, 1, position), 1);

    const char* plain = nullptr;
    position = 0;
    // Unlike next_unused, next_plain marks what it returns and hands out a pointer to the whole
    // text, so nothing is cut.
    ASSERT_EQ(store.next_plain(plain, position), 0);
    EXPECT_STREQ(plain, "first.c");
    ASSERT_EQ(store.next_plain(plain, position), 0);
    EXPECT_STREQ(plain, "second_file.c");
    EXPECT_EQ(store.next_plain(plain, position), 1);

    // Now only "-b" is left unused.
    position = 0;
    ASSERT_EQ(store.next_unused(buffer, sizeof buffer, position), 0);
    EXPECT_STREQ(buffer, "-b");
    EXPECT_EQ(store.next_unused(buffer, sizeof buffer, position), 1);
}

TEST(OrvCmdLineTest, RepeatedOptions) {
    Args a({"prog", "-I=a", "-i=b", "-d=x", "-Include"});
    OrvCmdLine store(a.count(), a.pointers.data());
    EXPECT_TRUE(store.is_repeated("-I=other")); // cut after "=": "-Include" does not count
    EXPECT_FALSE(store.is_repeated("-d="));
    EXPECT_FALSE(store.is_repeated("-q"));
    // A text of 1001 characters is answered with false.
    EXPECT_FALSE(store.is_repeated(std::string(1001, '-').c_str()));
    EXPECT_TRUE(store.is_repeated("-I")); // no "=": every argument beginning with "-I"
    char buffer[16];
    int32_t position = 0;
    // is_repeated marks every argument it matches, even when it returns false: "-d=x" was matched
    // once and is used. "-Include" was marked by the search for "-I", so nothing is left.
    EXPECT_EQ(store.next_unused(buffer, sizeof buffer, position), 1) << buffer;
}

TEST(OrvCmdLineTest, IndexedAccess) {
    Args a({"prog", "argument"});
    OrvCmdLine store(a.count(), a.pointers.data());
    // Only indexes from 1 to count - 1 can be marked. The program at index 0 is refused here,
    // though get_arg below does return it.
    EXPECT_EQ(store.mark_used(0), 1);
    EXPECT_EQ(store.mark_used(2), 1);
    EXPECT_EQ(store.mark_used(-1), 1);
    EXPECT_EQ(store.mark_used(1), 0);
    int32_t position = 0;
    char buffer[5];
    EXPECT_EQ(store.next_unused(buffer, sizeof buffer, position), 1);

    EXPECT_EQ(store.get_arg(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "argu");
    // A size of 2 leaves room for one character, so "prog" is cut to "p".
    EXPECT_EQ(store.get_arg(0, buffer, 2), 0);
    EXPECT_STREQ(buffer, "p");
    EXPECT_EQ(store.get_arg(2, buffer, sizeof buffer), 1);
    EXPECT_EQ(store.get_arg(-1, buffer, sizeof buffer), 1);
    // As with next_unused, a size of 1 is refused; so is a null buffer, whatever size is given.
    EXPECT_EQ(store.get_arg(1, buffer, 1), 1);
    EXPECT_EQ(store.get_arg(1, nullptr, 5), 1);
}

// A null pointer in the array is kept as an empty argument and does not end the list. Having no
// leading dash, it also counts as plain.
TEST(OrvCmdLineTest, NullArgumentIsEmpty) {
    const char* args[] = {"prog", nullptr, "x"};
    OrvCmdLine store(3, args);
    char buffer[4] = "zzz";
    EXPECT_EQ(store.get_arg(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    const char* plain = nullptr;
    int32_t position = 0;
    ASSERT_EQ(store.next_plain(plain, position), 0);
    EXPECT_STREQ(plain, "");
}

// The path comes from the running module and not from argument 0, which is "whatever" here. A
// short buffer gets a cut path, size 4 holding three characters, while size 0 is refused.
TEST(OrvCmdLineTest, ProgramPath) {
    Args a({"whatever"});
    OrvCmdLine store(a.count(), a.pointers.data());
    std::string module = win::GetModuleFileName();
    char buffer[4096];
    ASSERT_EQ(store.program_path(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, module);
    ASSERT_EQ(store.program_path(buffer, 4), 0);
    EXPECT_EQ(buffer, module.substr(0, 3));
    EXPECT_EQ(store.program_path(buffer, 0), 1);
}

// Each form has to be the whole argument. A match is marked as used, so only "x" is left to report
// as unused.
TEST(OrvCmdLineTest, HelpRequests) {
    for (const char* form : {"-h", "-H", "--h", "--H", "/h", "/H", "-?", "/?", "?"}) {
        SCOPED_TRACE(form);
        Args a({"prog", "x", form});
        OrvCmdLine store(a.count(), a.pointers.data());
        EXPECT_TRUE(store.help_requested());
        char buffer[8];
        int32_t position = 0;
        ASSERT_EQ(store.next_unused(buffer, sizeof buffer, position), 0);
        EXPECT_STREQ(buffer, "x");
        EXPECT_EQ(store.next_unused(buffer, sizeof buffer, position), 1);
    }
    // "-h" stands in the program's place and is not looked at; the others are longer than a help
    // form or lack its prefix.
    Args a({"-h", "-help", "-hh", "??", "h"});
    OrvCmdLine store(a.count(), a.pointers.data());
    EXPECT_FALSE(store.help_requested());
}

TEST(OrvCmdLineTest, PrintableArguments) {
    struct Case {
        std::vector<std::string> args;
        int32_t index; // -1: all printable
    };
    // Printable means the bytes 0x20 to 0x7E: space and "~" pass, while 0x1F, 0x7F and bytes above
    // them fail. The program is checked too, and with several bad arguments the lowest index is
    // reported, as in the row with the tab.
    const Case cases[] = {
        {{"prog", " ~!azAZ09", "-x=a b"}, -1},
        {{"prog", "ok", "caf\xC3\xA9"}, 2},
        {{"prog", "a\tb", "caf\xC3\xA9"}, 1},
        {{"prog", "del\x7F"}, 1},
        {{"prog", "x", "\x1F"}, 2},
        {{"pr\x01og", "x"}, 0},
    };
    for (const Case& c : cases) {
        Args a(c.args);
        OrvCmdLine store(a.count(), a.pointers.data());
        int32_t index = -1;
        const char* argument = nullptr;
        bool printable = store.CheckArgsPrintable(index, argument);
        EXPECT_EQ(printable, c.index < 0);
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index);
            // One side is a std::string, so this compares the characters and not the pointers.
            EXPECT_EQ(argument, c.args[static_cast<size_t>(c.index)]);
        }
    }
}

TEST(OrvCmdLineDeathTest, NoArgumentsIsUnrecoverable) {
    // The death test matches only the child's stderr, so stdout is redirected there first. With
    // stdin closed, a read from it fails at once and cannot hold up the test.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            ::close(0);
            OrvCmdLine store(0, nullptr);
        },
        ::testing::ExitedWithCode(1), "At least one parameter must be passed on the command line");
}

// The help viewer is the test child, which records the file it was asked to show.
class OpenManualTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STRNE(VREX_TEST_CHILD, "") << "the test child program is not configured (VREX_TEST_CHILD)";
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vrex_manual_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_record = m_dir + "/shown.txt";
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag separates a variable that was unset from one that was set but empty, so that
        // TearDown can restore either.
        const char* old = std::getenv("VREX_HELP_VIEWER");
        m_hadOld = old != nullptr;
        m_old = old ? old : "";
        std::string viewer = std::string(VREX_TEST_CHILD) + " --record " + m_record;
        ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld)
            ::setenv("VREX_HELP_VIEWER", m_old.c_str(), 1);
        else
            ::unsetenv("VREX_HELP_VIEWER");
        // TearDown runs even when SetUp stopped at a failed assertion, and then there may be no
        // directory to remove.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // The file the viewer was given, or "" when it was not started within a few seconds.
    std::string Shown(int32_t waitMs) {
        // Polls every 10 ms because the viewer runs as a separate process; 5000 ms allows up to
        // 500 waits.
        for (int32_t i = 0; i < waitMs / 10 && !std::filesystem::exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_record);
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        // Removed so that the next call waits for a new record and does not read the one from the
        // previous case.
        std::filesystem::remove(m_record);
        return last;
    }

    std::string m_dir;
    std::string m_record;
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(OpenManualTest, ManualsBesideTheProgram) {
    const std::string program = m_dir + "/bin/ZELT_link";
    struct Case {
        const char* option;
        const char* manual;
    };
    // "-man" alone opens the manual passed by the caller; a name after "=" selects another one,
    // ignoring case. The directory is taken from argument 0. The test creates no manuals, so only
    // the path handed to the viewer matters.
    const Case cases[] = {
        {"-man", "tool_manual.chm"},
        {"-man=link", "linker_ref_manual.chm"},
        {"-MAN=LINK", "linker_ref_manual.chm"},
        {"-man=asmov", "assembler_ref_manual_ov.chm"},
        {"-man=asmfs", "assembler_ref_manual_fs.chm"},
        {"-man=Comp", "compiler_ref_manual.chm"},
        {"-man=eduzuro", "etpu_sim_ref_manual.chm"},
        {"-man=vrex", "vrex.chm"},
        {"-man=toolkit", "toolkit_user_manual.chm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Args a({program, "x.c", c.option});
        OrvCmdLine store(a.count(), a.pointers.data());
        EXPECT_EQ(store.open_manual("tool_manual.chm"), 0);
        EXPECT_EQ(Shown(5000), m_dir + "/bin/" + c.manual);
    }
}

// Options beginning with "-mangle", in either case, share the "-man" prefix but are no request for
// a manual. In the third row such an option even keeps "-man=link" from opening one.
TEST_F(OpenManualTest, NoManual) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"prog", "x.c"}, std::vector<std::string>{"prog", "-mangle-"},
          std::vector<std::string>{"prog", "-man=link", "-MANGLE-names"}}) {
        Args a(args);
        OrvCmdLine store(a.count(), a.pointers.data());
        EXPECT_EQ(store.open_manual("tool_manual.chm"), 1);
    }
    Args a({"prog", "-man=nothing"});
    OrvCmdLine store(a.count(), a.pointers.data());
    ::testing::internal::CaptureStdout();
    // An unknown name still counts as a handled request: a message is printed and the result is 0,
    // though no viewer starts.
    int32_t result = store.open_manual("tool_manual.chm");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Unable to figure out which manual you want to open, dummy\n");
    EXPECT_EQ(result, 0);
    // None of these started the viewer.
    EXPECT_EQ(Shown(300), "");
}

} // namespace

namespace {

// The index works like the store's search position: it holds the last index looked at on entry and
// the match on return. Starting from 1 therefore skips "-pA" and finds "-pB" at 2.
TEST(FindOptionArgumentTest, FirstMatchAfterTheProgramIgnoringCase) {
    struct Case {
        std::vector<std::string> arguments;
        const char* option;
        int32_t from;
        int32_t result;
        // Checked only when the result is 0; rows that find nothing fill these with placeholders.
        int32_t index;
        const char* rest;
    };
    const Case cases[] = {
        {{"-pProgram", "-pVrex", "-v3.40a"}, "-p", 0, 0, 1, "Vrex"},
        {{"Uninstall", "x", "-PVREX", "-pOther"}, "-p", 0, 0, 2, "VREX"},
        {{"Uninstall", "-p"}, "-p", 0, 0, 1, ""},
        {{"Uninstall", "-pA", "-pB"}, "-p", 1, 0, 2, "B"},
        {{"Uninstall", "-v3.40a"}, "-p", 0, 1, 0, nullptr},
        {{"-pOnlyTheProgram"}, "-p", 0, 1, 0, nullptr},
        {{"Uninstall", "p-"}, "-p", 0, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        Args a(c.arguments);
        int32_t index = c.from;
        const char* rest = nullptr;
        SCOPED_TRACE(a.texts.back());
        ASSERT_EQ(FindOptionArgument(a.count(), a.pointers.data(), c.option, index, rest), c.result);
        if (c.result == 0) {
            EXPECT_EQ(index, c.index);
            EXPECT_STREQ(rest, c.rest);
        }
    }
}

} // namespace
