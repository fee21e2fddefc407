/*
 * Checks how Win_Line takes one line at a time out of a longer text. Both get and get_tight fill
 * the object's buffer and length and return where the next line starts, so a caller walks the text
 * by passing that pointer back in. get puts a blank on each side, while get_tight adds none and
 * expands tabs.
 */
#include "common/Win_Line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(WinLine, GetFramesTheLineWithBlanks) {
    Win_Line line;
    const char* text = "abc\n\ndef\r\nlast";
    const char* next = line.get(text);
    EXPECT_STREQ(line.buffer, " abc ");
    EXPECT_EQ(line.length, 5);
    EXPECT_STREQ(next, "def\r\nlast"); // both line feeds skipped
    next = line.get(next);
    EXPECT_STREQ(line.buffer, " def ");
    next = line.get(next);
    EXPECT_STREQ(line.buffer, " last ");
    EXPECT_STREQ(next, "");
    // At the end of the text only the two framing blanks remain, hence length 2.
    next = line.get(next);
    EXPECT_STREQ(line.buffer, "  ");
    EXPECT_EQ(line.length, 2);
}

TEST(WinLine, LongLinesAreCut) {
    Win_Line line;
    std::string text = std::string(400, 'x') + "\nnext";
    const char* next = line.get(text.c_str());
    // 299 characters plus two blanks make 301. The cut characters are skipped, not handed out as
    // the next line.
    EXPECT_EQ(line.length, 301);
    EXPECT_EQ(std::string(line.buffer), " " + std::string(299, 'x') + " ");
    EXPECT_STREQ(next, "next");
    next = line.get_tight(text.c_str());
    EXPECT_EQ(line.length, 299);
    EXPECT_EQ(std::string(line.buffer), std::string(299, 'x'));
    EXPECT_STREQ(next, "next");
}

TEST(WinLine, GetTightExpandsTabs) {
    Win_Line line;
    line.tab_width = 4;
    struct Case {
        const char* text;
        const char* expanded;
    };
    // With stops every 4 columns, the tab after "a" adds three blanks, and one already on a stop,
    // as after "abcd", adds four.
    const Case cases[] = {
        {"a\tb", "a   b"}, {"\tx", "    x"}, {"abcd\te", "abcd    e"}, {"ab\t\tc", "ab      c"}, {"", ""},
    };
    for (const Case& c : cases) {
        line.get_tight(c.text);
        EXPECT_STREQ(line.buffer, c.expanded) << c.text;
        EXPECT_EQ(line.length, static_cast<int32_t>(std::string(c.expanded).size())) << c.text;
    }
    line.tab_width = 0; // no tab stops: one blank
    line.get_tight("a\tb");
    EXPECT_STREQ(line.buffer, "a b");
    // Blanks from tabs count toward the 299.
    line.tab_width = 8;
    std::string tabs(100, '\t');
    line.get_tight(tabs.c_str());
    EXPECT_EQ(line.length, 299);
}

TEST(WinLine, GetTightWithMaximum) {
    Win_Line line;
    const char* next = line.get_tight("abcdef\r\n\r\nrest", 3);
    EXPECT_STREQ(line.buffer, "abc");
    EXPECT_EQ(line.length, 3);
    EXPECT_STREQ(next, "rest");
    line.get_tight("ab", 3);
    EXPECT_STREQ(line.buffer, "ab");
}

TEST(WinLineDeath, NullTextIsUnrecoverable) {
    Win_Line line;
    // EXPECT_EXIT matches only stderr, so stdout is redirected there. With stdin closed, a read
    // cannot wait for input. Both changes stay in the child process.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            line.get(nullptr);
        },
        testing::ExitedWithCode(1), "Bad string passed to Win_Line::get\\(\\)");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            line.get_tight(nullptr, 5);
        },
        testing::ExitedWithCode(1), "Bad string passed to Win_Line::get_tight\\(\\)");
}

} // namespace
