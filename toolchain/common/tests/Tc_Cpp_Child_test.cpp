/*
 * Runs real shell scripts through Tc_Cpp_Child and compares the outcome, the exit code and the
 * joined output pieces, then tries a program path that does not exist. The last test hands
 * Tc_Line_Splitter pieces cut without regard to line ends and compares the lines that reach its
 * callback.
 */
#include "toolchain/common/Tc_Cpp_Child.h"

#include <gtest/gtest.h>

TEST(Tc_Cpp_Child, OutputAndExitCodeOfTheChild) {
    struct Case {
        const char* script;
        int32_t code;
        std::string output;
    } cases[] = {
        {"printf 'a\\nb'; exit 0", 0, "a\nb"},
        {"printf 'x' >&2; exit 3", 3, "x"}, // standard error comes through the same pipe
        // More than a pipe holds: the child would block unless the pipe is drained while it runs.
        {"i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890; i=$((i+1)); done", 0,
         [] {
             // 31 characters and a newline, 3000 times, make 96000 bytes, more than the 65536 a
             // Linux pipe holds by default.
             std::string text;
             for (int i = 0; i < 3000; ++i)
                 text += "0123456789012345678901234567890\n";
             return text;
         }()},
    };
    for (const Case& c : cases) {
        Tc_Cpp_Child child;
        std::string output;
        size_t largest = 0;
        // The outcome says only that the child ran: the script that exits with 3 still gives RAN,
        // and it is Succeeded that also looks at the exit code.
        const int32_t outcome = child.Run(
            {"/bin/sh", "-c", c.script},
            [&](std::string_view piece) {
                output.append(piece);
                largest = std::max(largest, piece.size());
            },
            128);
        ASSERT_EQ(outcome, Tc_Cpp_Child::RAN) << c.script;
        EXPECT_EQ(child.ExitCode(), c.code) << c.script;
        EXPECT_EQ(child.Succeeded(outcome), c.code == 0) << c.script;
        EXPECT_EQ(output, c.output) << c.script;
        EXPECT_LE(largest, 128u) << "pieces are at most the size asked for";
    }
}

TEST(Tc_Cpp_Child, AProgramThatDoesNotStart) {
    Tc_Cpp_Child child;
    const int32_t outcome = child.Run({"/nonexistent/ZELT_cpp"}, [](std::string_view) {});
    EXPECT_FALSE(child.Succeeded(outcome));
    EXPECT_TRUE(Tc_Cpp_Child::Find("no_such_program_anywhere.exe").empty());
}

TEST(Tc_Line_Splitter, EachWholeLineOnceWhateverThePieces) {
    std::vector<std::string> lines;
    Tc_Line_Splitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
    for (const char* piece : {"fi", "rst\nsec", "ond\n", "\n", "third", "\nrest"})
        splitter.Add(piece);
    // "first" is joined from two pieces, the lone newline gives the empty line, and "rest" is
    // missing because no newline ended it.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "third"}));
}
