/*
 * Exercises the functions of Text: character tables, scanning, line stepping, comparison and
 * copies, parsing of tool output, quoting and escaping, argument searches and name mangling. Many
 * tests walk a table of cases whose rows mark the edges, such as exact buffer sizes and null or
 * empty input. Functions that report a status return 0 for success and 1 for a failure or a cut
 * text, while pointer scans return a place inside the text they were given. Buffer sizes count the
 * terminator. The character classes and foldings checked first reappear in the behaviour of the
 * scans and copies further down.
 */
#include "common/Text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/File_Name.h"

namespace {

// ---- Tables

struct TableCase {
    Text_Table_Index table;
    // An int, because the value is used as an index up to 255; a signed char would turn 200 into a
    // negative index.
    int byte;
    int expected;
};

TEST(TextTables, EntriesAtTheClassBoundaries) {
    // The rows sit on both sides of class edges, such as 8, 9, 13 and 14 for white space. The
    // terminator is 0 in the token, white and not-white tables alike, so a scan driven by them
    // stops at the end of the text. A hex value of 0 does not tell "0" from a non-digit;
    // TEXT_HEX_DIGIT does. TEXT_FOLD also maps carriage return to line feed, and "*" counts as a
    // digit.
    const TableCase cases[] = {
        {TEXT_TOKEN_CHAR, 0, 0},
        {TEXT_TOKEN_CHAR, 1, 1},
        {TEXT_TOKEN_CHAR, 9, 0},
        {TEXT_TOKEN_CHAR, 13, 0},
        {TEXT_TOKEN_CHAR, 14, 1},
        {TEXT_TOKEN_CHAR, ' ', 0},
        {TEXT_TOKEN_CHAR, '(', 0},
        {TEXT_TOKEN_CHAR, ')', 0},
        {TEXT_TOKEN_CHAR, '*', 1},
        {TEXT_TOKEN_CHAR, 127, 1},
        {TEXT_TOKEN_CHAR, 128, 0},
        {TEXT_TOKEN_CHAR, 255, 0},
        {TEXT_DIGIT, '0', 1},
        {TEXT_DIGIT, '9', 1},
        {TEXT_DIGIT, '*', 1},
        {TEXT_DIGIT, '/', 0},
        {TEXT_DIGIT, ':', 0},
        {TEXT_DIGIT, 'a', 0},
        {TEXT_WHITE, 8, 0},
        {TEXT_WHITE, 9, 1},
        {TEXT_WHITE, 13, 1},
        {TEXT_WHITE, 14, 0},
        {TEXT_WHITE, ' ', 1},
        {TEXT_WHITE, 0, 0},
        {TEXT_NOT_WHITE, 0, 0},
        {TEXT_NOT_WHITE, 9, 0},
        {TEXT_NOT_WHITE, ' ', 0},
        {TEXT_NOT_WHITE, 1, 1},
        {TEXT_NOT_WHITE, 200, 1},
        {TEXT_NOT_WHITE, '(', 1},
        {TEXT_HEX_DIGIT, '0', 1},
        {TEXT_HEX_DIGIT, 'F', 1},
        {TEXT_HEX_DIGIT, 'f', 1},
        {TEXT_HEX_DIGIT, 'G', 0},
        {TEXT_HEX_DIGIT, 'g', 0},
        {TEXT_HEX_DIGIT, '@', 0},
        {TEXT_PRINTABLE, 31, '.'},
        {TEXT_PRINTABLE, 32, ' '},
        {TEXT_PRINTABLE, 126, '~'},
        {TEXT_PRINTABLE, 127, '.'},
        {TEXT_PRINTABLE, 0, '.'},
        {TEXT_PRINTABLE, 255, '.'},
        {TEXT_LOW_HEX_DIGIT, 0x00, '0'},
        {TEXT_LOW_HEX_DIGIT, 0xA5, '5'},
        {TEXT_LOW_HEX_DIGIT, 0x5C, 'C'},
        {TEXT_HIGH_HEX_DIGIT, 0xA5, 'A'},
        {TEXT_HIGH_HEX_DIGIT, 0x0F, '0'},
        {TEXT_HIGH_HEX_DIGIT, 0xFF, 'F'},
        {TEXT_HEX_VALUE, '0', 0},
        {TEXT_HEX_VALUE, '9', 9},
        {TEXT_HEX_VALUE, 'a', 10},
        {TEXT_HEX_VALUE, 'F', 15},
        {TEXT_HEX_VALUE, 'G', 0},
        {TEXT_HEX_VALUE, ' ', 0},
        {TEXT_FOLD, 'A', 'a'},
        {TEXT_FOLD, 'Z', 'z'},
        {TEXT_FOLD, 'a', 'a'},
        {TEXT_FOLD, '@', '@'},
        {TEXT_FOLD, '[', '['},
        {TEXT_FOLD, 13, 10},
        {TEXT_FOLD, 10, 10},
        {TEXT_FOLD, 0xC0, 0xC0},
        {TEXT_ESCAPE_LETTER, 9, 't'},
        {TEXT_ESCAPE_LETTER, 10, 'n'},
        {TEXT_ESCAPE_LETTER, 13, 'r'},
        {TEXT_ESCAPE_LETTER, '"', '"'},
        {TEXT_ESCAPE_LETTER, '\\', '\\'},
        {TEXT_ESCAPE_LETTER, 'x', 'x'},
        {TEXT_UNESCAPE, 't', 9},
        {TEXT_UNESCAPE, 'n', 10},
        {TEXT_UNESCAPE, 'r', 13},
        {TEXT_UNESCAPE, '"', '"'},
        {TEXT_UNESCAPE, 'a', 'a'},
        {TEXT_UNESCAPE, 'q', 'q'},
        {TEXT_NEEDS_ESCAPE, 9, 1},
        {TEXT_NEEDS_ESCAPE, 10, 1},
        {TEXT_NEEDS_ESCAPE, 13, 1},
        {TEXT_NEEDS_ESCAPE, '"', 1},
        {TEXT_NEEDS_ESCAPE, '\\', 1},
        {TEXT_NEEDS_ESCAPE, 11, 0},
        {TEXT_NEEDS_ESCAPE, '\'', 0},
    };
    const Text_Tables& tables = Text::Tables();
    for (const auto& c : cases) {
        EXPECT_EQ(tables.table[c.table][c.byte], c.expected)
            << "table " << int(c.table) << " byte " << c.byte;
    }
}

TEST(TextTables, PrivateInstanceMatchesTheProcessSet) {
    // memcmp compares the whole object, so bytes that InitTables leaves alone would count as well;
    // the braces give them a defined start value.
    Text_Tables own{};
    Text::InitTables(own);
    EXPECT_EQ(std::memcmp(&own, &Text::Tables(), sizeof own), 0);
}

TEST(TextTables, IsWhite) {
    for (int c : {9, 10, 11, 12, 13, 32})
        EXPECT_TRUE(Text::IsWhite(c)) << c;
    for (int c : {0, 8, 14, 31, 33, int('a'), 160, 255})
        EXPECT_FALSE(Text::IsWhite(c)) << c;
}

// ---- Scanning

TEST(TextScan, SkipsAndTokens) {
    const char* text = " \t\r\nabc(d) ef";
    EXPECT_STREQ(Text::SkipWhite(text), "abc(d) ef");
    EXPECT_STREQ(Text::SkipNonWhite("abc(d) ef"), " ef");
    // SkipWord ends the word at a parenthesis and then skips white space if there is any;
    // SkipNonWhite above goes on through parentheses to the blank.
    EXPECT_STREQ(Text::SkipWord("abc(d) ef"), "(d) ef");
    EXPECT_STREQ(Text::SkipWord("abc   ef"), "ef");
    // "*" is in the digit class, so "12*3" is one run, and the blanks after it are skipped too.
    EXPECT_STREQ(Text::SkipDigits("12*3  x"), "x");
    EXPECT_STREQ(Text::SkipDigits("12a"), "a");
    EXPECT_EQ(Text::TokenLength("abc(d) ef"), 6u);
    EXPECT_EQ(Text::TokenLength(""), 0u);
    EXPECT_EQ(Text::TokenLength(nullptr), 0u);
    EXPECT_STREQ(Text::SkipToken("abc  \t def"), "def");
    EXPECT_STREQ(Text::SkipToken("abc"), "");
    EXPECT_STREQ(Text::SkipToken("  abc"), "abc"); // the token is empty; the blank that ended it is skipped
    EXPECT_EQ(Text::SkipWhite(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(Text::SkipToken(static_cast<const char*>(nullptr)), nullptr);
}

TEST(TextScan, CopyTokenCutsAndCounts) {
    char buffer[8];
    // The count includes the terminator, so "abc" gives 4. A cut token also reports the bytes
    // written: 4 for a size of 4 does not tell whether the token was longer.
    EXPECT_EQ(Text::CopyToken("abc def", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Text::CopyToken("abcdefghij", buffer, 4), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Text::CopyToken(" x", buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'z';
    EXPECT_EQ(Text::CopyToken("abc", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'z');
}

TEST(TextScan, FindToken) {
    const char* text = "  alpha ALPHABET Beta beta";
    EXPECT_EQ(Text::FindToken(text, "beta"), text + 17);
    EXPECT_EQ(Text::FindToken(text, "ALPHA trailing"), text + 2);
    // Whole tokens have to match, and "alphabe" is only a prefix of "ALPHABET". A miss returns the
    // address of the terminator, not null, so callers have to test the character found there.
    EXPECT_EQ(Text::FindToken(text, "alphabe"), text + std::strlen(text));
    EXPECT_EQ(Text::FindToken(text, "gamma"), text + std::strlen(text));
    EXPECT_EQ(Text::FindToken(text, ""), text + std::strlen(text));
    EXPECT_EQ(Text::FindToken(text, nullptr), text + std::strlen(text));
}

// ---- Lines

struct LineCase {
    const char* text;
    int32_t lines;
    int32_t steps; // NextLine steps to the end
};

TEST(TextLines, CountLinesAndStepping) {
    // Lines and steps differ where the last line is empty: "" is one line but takes no step. A
    // line end that closes the text opens no further line, except for a lone carriage return. Two
    // equal characters are two line ends, so "a\r\rb" has three lines.
    const LineCase cases[] = {
        {"", 1, 0},         {"a", 1, 1},          {"a\n", 1, 1},        {"a\nb", 2, 2},
        {"a\nb\n", 2, 2},   {"a\r\nb\r\n", 2, 2}, {"a\n\rb\n\r", 2, 2}, {"\n\r\n\r\n\r", 3, 3},
        {"a\rb", 2, 2},     {"a\r", 2, 1}, // the lone carriage return leaves an empty last line
        {"\r\n\r\n", 2, 2}, {"\n\r\n", 2, 2},     {"a\r\rb", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::CountLines(c.text), c.lines) << '"' << c.text << '"';
        int32_t steps = 0;
        for (const char* p = c.text; *p; p = Text::NextLine(p))
            ++steps;
        EXPECT_EQ(steps, c.steps) << '"' << c.text << '"';
    }
    EXPECT_EQ(Text::CountLines(nullptr), 0);
    EXPECT_EQ(Text::LineCount(nullptr), 1);
    EXPECT_EQ(Text::LineCount("a\nb"), 2);
}

TEST(TextLines, NextLineStartsAfterTheWholeLineEnd) {
    EXPECT_STREQ(Text::NextLine("ab\r\ncd"), "cd");
    EXPECT_STREQ(Text::NextLine("ab\n\rcd"), "cd");
    EXPECT_STREQ(Text::NextLine("ab\rcd"), "cd");
    // The line feed stands alone here, because the carriage return after it belongs to the
    // following CR LF pair. In the longer run "\n\r\n\r\n\r" of the table above, the same start is
    // read as the first of three LF CR pairs.
    EXPECT_STREQ(Text::NextLine("ab\n\r\ncd"), "\r\ncd");
    EXPECT_STREQ(Text::NextLine("ab\r\n\r\ncd"), "\r\ncd");
    EXPECT_STREQ(Text::NextLine("abc"), "");
    EXPECT_STREQ(Text::LineEnd("ab\rcd"), "\rcd");
}

TEST(TextLines, GetLine) {
    char buffer[8];
    const char* text = "first\r\nsecond line\nx";
    const char* next = Text::GetLine(text, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "first");
    EXPECT_STREQ(next, "second line\nx");
    // The buffer holds seven characters and the terminator, so "second line" is cut to "second ".
    // The returned pointer still skips the whole line, so the next call reads "x" and not the lost
    // rest.
    next = Text::GetLine(next, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "second ");
    EXPECT_STREQ(next, "x");
    next = Text::GetLine(next, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "x");
    EXPECT_STREQ(next, "");
    next = Text::GetLine(next, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(next, "");
}

TEST(TextLines, SkipLines) {
    const char* two = "one\ntwo";
    EXPECT_EQ(Text::SkipLines(two, 0), two);
    EXPECT_STREQ(Text::SkipLines(two, 1), "two");
    // Skipping as many lines as there are ends on the terminator; one more gives null. The closing
    // line end of the second text adds no line, so its limit is also 2.
    EXPECT_EQ(Text::SkipLines(two, 2), two + std::strlen(two));
    EXPECT_EQ(Text::SkipLines(two, 3), nullptr);
    const char* ended = "one\r\ntwo\r\n";
    EXPECT_EQ(Text::SkipLines(ended, 2), ended + std::strlen(ended));
    EXPECT_EQ(Text::SkipLines(ended, 3), nullptr);
    EXPECT_EQ(Text::SkipLines(nullptr, 0), nullptr);
}

TEST(TextLines, LongestLine) {
    EXPECT_EQ(Text::LongestLine("ab\r\nabcd\rabc"), 4);
    EXPECT_EQ(Text::LongestLine(""), 0);
    EXPECT_EQ(Text::LongestLine(nullptr), 0);
}

// ---- Comparison and copies

TEST(TextCompare, NoCase) {
    struct Case {
        const char* a;
        const char* b;
        int32_t expected;
    };
    // The result is the difference of the upper-case characters, cut to a signed byte. "ab"
    // against "a" gives 'B' - 0 = 66. For byte 200 against 'A' the difference 135 becomes -121, so
    // the sign turns round and a high byte can order before a letter.
    const Case cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", 'C' - 'D'}, {"b", "A", 1},
        {"", "a", -'A'},   {"ab", "a", 'B'},          {"\xC8", "A", static_cast<int8_t>(200 - 'A')},
        {nullptr, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::CompareNoCase(c.a, c.b), c.expected) << (c.a ? c.a : "(null)") << " / " << c.b;
    EXPECT_EQ(Text::CompareNNoCase("abcX", "ABCy", 3), 0);
    EXPECT_NE(Text::CompareNNoCase("abcX", "ABCy", 4), 0);
    EXPECT_EQ(Text::CompareNNoCase("ab", "ab", 10), 0);
    EXPECT_TRUE(Text::StartsWithNoCase("Hello", "hE"));
    EXPECT_FALSE(Text::StartsWithNoCase("he", "hello"));
    // An empty prefix does not match, not even at the start of an empty text.
    EXPECT_FALSE(Text::StartsWithNoCase("", ""));
    EXPECT_FALSE(Text::StartsWithNoCase("abc", ""));
}

TEST(TextCompare, FindCharNoCaseFoldsThroughTheTable) {
    const char* text = "Hello\nWorld";
    EXPECT_EQ(Text::FindCharNoCase(text, 'L'), text + 2);
    EXPECT_EQ(Text::FindCharNoCase(text, 'w'), text + 6);
    // TEXT_FOLD maps carriage return to line feed, so this search finds the line feed at offset 5.
    EXPECT_EQ(Text::FindCharNoCase(text, '\r'), text + 5);
    EXPECT_EQ(Text::FindCharNoCase(text, 'z'), nullptr);
    // The terminator is not found, unlike with strchr.
    EXPECT_EQ(Text::FindCharNoCase(text, '\0'), nullptr);
}

TEST(TextCopies, CopyUpper) {
    char buffer[8];
    EXPECT_EQ(Text::CopyUpper("abc", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ABC");
    // Three letters and the terminator fill all 4 bytes, and the result is already 1 although
    // nothing is missing. So 1 does not prove that text was lost.
    EXPECT_EQ(Text::CopyUpper("abc", buffer, 4), 1);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(Text::CopyUpper("abcd", buffer, 3), 1);
    EXPECT_STREQ(buffer, "AB");
    EXPECT_EQ(Text::CopyUpper("abc", buffer, 0), 1);
}

TEST(TextCopies, DupString) {
    auto copy = Text::DupString("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "text");
    EXPECT_EQ(Text::DupString(nullptr), nullptr);
}

TEST(TextCopies, WhiteSpace) {
    char text[] = " a\tb\r\nc\v\fd ";
    EXPECT_STREQ(Text::StripWhite(text), "abcd");

    char buffer[8];
    Text::CopyWithoutWhite(" 1 2 3 4 5 6 7 8 9", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1234567");

    // Each run of white space becomes one blank, at the ends too: " a b " is 5 characters, 6 with
    // the terminator.
    EXPECT_EQ(Text::CollapseWhite("  a \t\r\n b  ", buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, " a b ");
    EXPECT_EQ(Text::CollapseWhite("  a \t b  ", buffer, 3), 3u);
    EXPECT_STREQ(buffer, " a");
    EXPECT_EQ(Text::CollapseWhite("abc", buffer, 0), 0u);
}

TEST(TextCopies, GetFormatType) {
    struct Case {
        const char* format;
        int32_t result;
        char conversion;
    };
    // Flags, width, precision and length letters are skipped and only the conversion letter is
    // reported, so "%-08.3lf" gives f. "%%", "%a" and an unfinished "%5" fail and set the letter
    // to the null character.
    const Case cases[] = {
        {"%d", 0, 'd'},  {"%-08.3lf", 0, 'f'}, {"%#X", 0, 'X'}, {"% +Lg", 0, 'g'}, {"%hhu rest", 0, 'u'},
        {"%s", 0, 's'},  {"%p", 0, 'p'},       {"%n", 0, 'n'},  {"%%", 1, '\0'},   {"%k", 1, '\0'},
        {"%5", 1, '\0'}, {"%lld", 0, 'd'},     {"%a", 1, '\0'},
    };
    for (const auto& c : cases) {
        char conversion = '?';
        EXPECT_EQ(Text::GetFormatType(c.format, conversion), c.result) << c.format;
        EXPECT_EQ(conversion, c.conversion) << c.format;
    }
}

// ---- Lines of other tools

TEST(TextCppMessage, AcceptsAWellFormedLine) {
    File_Name file;
    int32_t line = -5;
    int32_t kind = 0;
    const char* message = nullptr;
    ASSERT_EQ(Text::ParseCppMessage("  CPP WARNING [17] file \"src/a b.c\" line 12: unused macro", file, line,
                                    kind, message),
              0);
    EXPECT_EQ(kind, 2);
    // Line numbers in the text start at 1 and the result starts at 0, so 12 becomes 11.
    EXPECT_EQ(line, 11);
    EXPECT_STREQ(message, "unused macro");
    EXPECT_STREQ(file.path(), "src/a b.c");

    // Keywords match in either case, and the colon after the number may be missing. Kind 1 is an
    // error, 2 a warning.
    ASSERT_EQ(Text::ParseCppMessage("cpp error [3] FILE \"x.c\" LINE 1 oops", file, line, kind, message), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(line, 0);
    EXPECT_STREQ(message, "oops");
    EXPECT_STREQ(file.path(), "x.c");
}

TEST(TextCppMessage, RejectsMalformedLines) {
    const char* lines[] = {
        "CPP WARNING [17] name \"a.c\" line 12: text", // fourth token is not "file"
        "CCP WARNING [17] file \"a.c\" line 12: text",
        "CPP NOTE [17] file \"a.c\" line 12: text",
        "CPP ERROR [17] file \"a.c line 12: text", // no closing quote
        "CPP ERROR [17] file \"a.c\" at 12: text",
        "CPP ERROR [17] file \"a.c\" line 0: text",
        "CPP ERROR [17] file \"a.c\" line x: text",
        "CPP ERROR [17] file \"a.c\" line",
        "CPP",
        "",
    };
    for (const char* text : lines) {
        File_Name file;
        int32_t line = -5;
        int32_t kind = -5;
        const char* message = nullptr;
        EXPECT_EQ(Text::ParseCppMessage(text, file, line, kind, message), 1) << text;
        EXPECT_EQ(kind, -5) << text;
    }
    File_Name file;
    int32_t line = 0;
    int32_t kind = 0;
    const char* message = nullptr;
    EXPECT_EQ(Text::ParseCppMessage(nullptr, file, line, kind, message), 1);
}

TEST(TextTagCall, CutsTheLineAtTheParenthesis) {
    struct Case {
        const char* line;
        int32_t result;
        const char* after;
    };
    // The tag is matched with its case. A quoted argument has to follow, in which a parenthesis
    // does not close the call and a doubled quote does not end the string. Between the closing
    // parenthesis and the semicolon only blanks are accepted, while a note after the semicolon is
    // ignored.
    const Case cases[] = {
        {"tag ( \"abc\" ) ;", 0, "tag ( \"abc\" "},
        {"tag(\"a\"\"b\");", 0, "tag(\"a\"\"b\""},
        {"tag(\"a)b\") ;  // note", 0, "tag(\"a)b\""},
        {"Tag(\"abc\");", 1, nullptr},
        {"tag \"abc\");", 1, nullptr},
        {"tag(abc\");", 1, nullptr},
        {"tag(\"abc);", 1, nullptr},
        {"tag(\"abc\";", 1, nullptr},
        {"tag(\"abc\")", 1, nullptr},
        {"tag(\"abc\") x;", 1, nullptr},
    };
    for (const auto& c : cases) {
        // ParseTagCall writes into the line, so each row works on its own copy. On success the
        // line ends where the closing parenthesis stood, and a failure leaves it as it was.
        std::string line = c.line;
        EXPECT_EQ(Text::ParseTagCall(line.data(), "tag"), c.result) << c.line;
        EXPECT_STREQ(line.c_str(), c.result == 0 ? c.after : c.line) << c.line;
    }
}

TEST(TextHexPairSum, SumsRecordBytes) {
    // Pairs are added modulo 256: the first seven bytes sum to 0xE2, and with the checksum 0x1E
    // that makes 0x100, so 0.
    EXPECT_EQ(Text::HexPairSum("0300300002337A1E"), 0); // a record with its checksum sums to zero
    EXPECT_EQ(Text::HexPairSum("0300300002337A"), 0xE2);
    EXPECT_EQ(Text::HexPairSum("0102ff"), 0x02);
    EXPECT_EQ(Text::HexPairSum("01020"), 0x03);
    EXPECT_EQ(Text::HexPairSum("0102\n05"), 0x03);
    EXPECT_EQ(Text::HexPairSum("01020\n"), 0x03);
    EXPECT_EQ(Text::HexPairSum("01020\r\n"), 0x03);
    EXPECT_EQ(Text::HexPairSum("0300300002337A1E\r\n"), 0);
    EXPECT_EQ(Text::HexPairSum(""), 0);
    EXPECT_EQ(Text::HexPairSum(nullptr), 0);
}

// ---- Quoting and escaping

// True when the quote that ends out is not escaped by the backslashes before it.
bool ClosingQuoteStands(const std::string& out) {
    if (out.size() < 2 || out.back() != '"')
        return false;
    size_t backslashes = 0;
    for (size_t i = out.size() - 1; i > 0 && out[i - 1] == '\\'; --i)
        ++backslashes;
    // Backslashes pair up from the left, so an even run leaves the quote free: two before it stand
    // for one backslash, while a single one would escape it.
    return backslashes % 2 == 0;
}

TEST(TextQuote, QuotesAndCuts) {
    struct Case {
        const char* text;
        size_t size;
        const char* expected;
        int32_t result;
    };
    // The size covers both quotes and the terminator: "abc" needs 6 and loses its last letter at
    // 5. Two bytes cannot hold an empty pair of quotes, so the last row gives an empty text.
    // Backslashes stay single unless their run ends at a quote or at the end of the text.
    const Case cases[] = {
        {"abc", 10, "\"abc\"", 0},
        {"abc", 6, "\"abc\"", 0},
        {"abc", 5, "\"ab\"", 1},
        {"a\"b", 10, "\"a\\\"b\"", 0},
        {"ab\"", 6, "\"ab\"", 1}, // the escaped quote does not fit
        {"ab\"", 7, "\"ab\\\"\"", 0},
        {"C:\\dir\\", 20, "\"C:\\dir\\\\\"", 0}, // the trailing backslash is escaped
        {"d\\\\", 20, "\"d\\\\\\\\\"", 0},       // each backslash of the trailing run
        {"ab\\", 6, "\"ab\"", 1},
        {"ab\\", 7, "\"ab\\\\\"", 0},
        {"a\\b", 5, "\"a\"", 1}, // a cut does not leave a lone backslash before the quote
        {"a\\b", 6, "\"a\\b\"", 0},
        {"a\\\"b", 20, "\"a\\\\\\\"b\"", 0}, // a backslash before a quote: both escaped
        {"a\\\\\"b", 20, "\"a\\\\\\\\\\\"b\"", 0},
        {"\\\\x\\\"", 20, "\"\\\\x\\\\\\\"\"", 0}, // only the run before the quote
        {"a\\\"", 6, "\"a\\\\\"", 1},              // the escaped quote does not fit: an even run stays
        {"", 3, "\"\"", 0},
        {nullptr, 3, "\"\"", 0},
        {"a", 3, "\"\"", 1},
        {"a", 2, "", 1},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Text::Quote(c.text, buffer, c.size), c.result)
            << (c.text ? c.text : "(null)") << " " << c.size;
        EXPECT_STREQ(buffer, c.expected) << (c.text ? c.text : "(null)") << " " << c.size;
        EXPECT_LE(std::strlen(buffer) + 1, c.size);
        if (c.size >= 3) {
            EXPECT_TRUE(ClosingQuoteStands(buffer)) << buffer;
        }
    }
    char untouched = '#';
    EXPECT_EQ(Text::Quote("a", &untouched, 0), 1);
    EXPECT_EQ(untouched, '#');
}

TEST(TextEscape, EscapesTableCharacters) {
    char buffer[32];
    EXPECT_EQ(Text::Escape("a\tb\nc\rd\"e\\f'", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "a\\tb\\nc\\rd\\\"e\\\\f'");
    // Before each character there has to be room for a two-character escape and the terminator, 3
    // bytes, even if the character is plain. At size 3 "a" goes in, then 2 bytes are left and "b"
    // is dropped.
    Text::Escape("abc", buffer, 3);
    EXPECT_STREQ(buffer, "a");
    Text::Escape("\tx", buffer, 3);
    EXPECT_STREQ(buffer, "\\t");
    Text::Escape("abc", buffer, 1);
    EXPECT_STREQ(buffer, "");
    Text::Escape("", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    buffer[0] = '#';
    Text::Escape("abc", buffer, 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST(TextEscape, UnescapeToUsesTheTable) {
    char buffer[32];
    EXPECT_EQ(Text::UnescapeTo("a\\tb\\nc\\rd\\\"e\\\\f\\q", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "a\tb\nc\rd\"e\\fq");
    Text::UnescapeTo("ab\\", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "ab");
    // The cut comes one byte earlier than the terminator needs: size 3 gives one character and
    // size 2 none.
    Text::UnescapeTo("abc", buffer, 3);
    EXPECT_STREQ(buffer, "a");
    Text::UnescapeTo("abc", buffer, 2);
    EXPECT_STREQ(buffer, "");
}

TEST(TextEscape, UnescapeInPlace) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // TEXT_UNESCAPE leaves the letter a as it is, but this form turns \a into the bell character;
    // \b, \f and \v become control characters too. An unknown letter such as q loses just its
    // backslash.
    const Case cases[] = {
        {"\\\"", "\""}, {"\\'", "'"},  {"\\?", "?"},   {"\\\\", "\\"},     {"\\a", "\a"},
        {"\\b", "\b"},  {"\\f", "\f"}, {"\\n", "\n"},  {"\\r", "\r"},      {"\\t", "\t"},
        {"\\v", "\v"},  {"\\q", "q"},  {"ab\\", "ab"}, {"plain", "plain"}, {"x\\ty\\\\nz", "x\ty\\nz"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_STREQ(Text::Unescape(text.data()), c.expected) << c.text;
    }
    EXPECT_EQ(Text::Unescape(nullptr), nullptr);
}

// ---- Raw argument arrays

TEST(TextArgs, SearchesSkipTheProgram) {
    // The program name in front starts with "-out" to prove that searches begin at index 1, and a
    // null entry stands in the middle to be stepped over.
    const char* args[] = {"-out-prog", "-Out=x", "-out=y", "file1", nullptr, "-v", "file2"};
    const int8_t count = 7;
    const char* rest = nullptr;

    // The name is matched as a prefix and rest points just behind it. With case respected,
    // "-Out=x" is passed over and "-out=y" found.
    EXPECT_EQ(Text::FindArg(args, count, rest, "-out", true), 0);
    EXPECT_STREQ(rest, "=y");
    EXPECT_EQ(Text::FindArg(args, count, rest, "-out", false), 0);
    EXPECT_STREQ(rest, "=x");
    EXPECT_EQ(Text::FindArg(args, count, rest, "-out-p", false), 1);

    int32_t position = 99;
    EXPECT_EQ(Text::StartArgSearch(position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(Text::FindNextArg(args, count, rest, "-OUT", position, false), 0);
    EXPECT_STREQ(rest, "=x");
    // position holds the index of the last hit, and the next search starts after it.
    EXPECT_EQ(position, 1);
    EXPECT_EQ(Text::FindNextArg(args, count, rest, "-OUT", position, false), 0);
    EXPECT_STREQ(rest, "=y");
    EXPECT_EQ(Text::FindNextArg(args, count, rest, "-OUT", position, false), 1);
    EXPECT_EQ(Text::FindNextArg(args, count, rest, "-OUT", position, false), 1);

    const char* plain = nullptr;
    Text::StartArgSearch(position);
    // Arguments that start with a dash and the null entry are skipped, so the plain ones are found
    // at index 3 and 6.
    EXPECT_EQ(Text::NextPlainArg(count, args, plain, position), 0);
    EXPECT_STREQ(plain, "file1");
    EXPECT_EQ(Text::NextPlainArg(count, args, plain, position), 0);
    EXPECT_STREQ(plain, "file2");
    EXPECT_EQ(Text::NextPlainArg(count, args, plain, position), 1);

    EXPECT_EQ(Text::FindArg(args, -1, rest, "-v", true), 1);
    EXPECT_EQ(Text::FindArg(args, 5, rest, "-v", true), 1); // the count bounds the search
}

// ---- Mangling

TEST(TextMangle, ScopedNameAndItsSizeLimit) {
    char buffer[32];
    // "_f_OV613E_x_" is 12 characters, so 13 is the smallest size that holds it; one less fails
    // and empties the buffer instead of cutting the name.
    EXPECT_EQ(Text::MangleName("f", "x", buffer, 13), 0);
    EXPECT_STREQ(buffer, "_f_OV613E_x_");
    std::strcpy(buffer, "junk");
    EXPECT_EQ(Text::MangleName("f", "x", buffer, 12), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Text::MangleScopedName("main", "count", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "_main_OV613E_count_");
    EXPECT_TRUE(Text::IsMangled(buffer));
    EXPECT_FALSE(Text::IsMangled("main_count"));
    EXPECT_FALSE(Text::IsMangled(nullptr));
}

TEST(TextMangle, JumpTableNeedsTheExactSize) {
    char buffer[32];
    EXPECT_EQ(Text::MangleJumpTable("a", "b", 5, buffer, 22), 0);
    EXPECT_STREQ(buffer, "_a_OV24DE_b_OV24DE_5_");
    std::strcpy(buffer, "junk");
    EXPECT_EQ(Text::MangleJumpTable("a", "b", 5, buffer, 21), 1);
    EXPECT_STREQ(buffer, "");
    // A null part is written as an empty one. DemangleJumpTable refuses a name with an empty first
    // part, so this one cannot be split again.
    EXPECT_EQ(Text::MangleJumpTable(nullptr, "b", -12, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "__OV24DE_b_OV24DE_-12_");
}

TEST(TextMangle, JumpTableRoundTrip) {
    char name[64];
    ASSERT_EQ(Text::MangleJumpTable("table", "JumpTable", 17, name, sizeof name), 0);
    char a[16];
    char b[16];
    int32_t number = 0;
    EXPECT_EQ(Text::DemangleJumpTable(name, a, b, number, sizeof a), 0);
    EXPECT_STREQ(a, "table");
    EXPECT_STREQ(b, "JumpTable");
    EXPECT_EQ(number, 17);

    // "JumpTable" is 9 characters: a size of 9 leaves no room for its terminator.
    EXPECT_EQ(Text::DemangleJumpTable(name, a, b, number, 9), 1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(Text::DemangleJumpTable(name, a, b, number, 10), 0);

    const char* bad[] = {
        "table_OV24DE_b_OV24DE_1_",
        "_table_OV24DE_b_OV24DE_1",
        "_table_OV24DE_b_1_",
        "__OV24DE_b_OV24DE_1_",
        "_a_OV24DE__OV24DE_1_",
        "_a_OV24DE_b_OV24DE_x1_",
        "_a_OV24DE_b_OV24DE__",
        "_",
        "",
    };
    for (const char* text : bad) {
        number = 7;
        EXPECT_EQ(Text::DemangleJumpTable(text, a, b, number, sizeof a), 1) << text;
        EXPECT_EQ(number, -1) << text;
    }
}

TEST(TextMangle, DemangleNameFirstOrLastMarker) {
    char nested[64];
    char inner[32];
    ASSERT_EQ(Text::MangleName("f", "g", inner, sizeof inner), 0);
    // Mangling a mangled name nests it, so the result holds two markers. The last argument of
    // DemangleName picks the one to split at: false the first, true the last. Only the split at
    // the last gives back the inner name whole.
    ASSERT_EQ(Text::MangleName(inner, "x", nested, sizeof nested), 0);
    EXPECT_STREQ(nested, "__f_OV613E_g__OV613E_x_");

    char scope[32];
    char rest[32];
    EXPECT_EQ(Text::DemangleName(nested, scope, rest, sizeof scope, false), 0);
    EXPECT_STREQ(scope, "_f");
    EXPECT_STREQ(rest, "g__OV613E_x");
    EXPECT_EQ(Text::DemangleName(nested, scope, rest, sizeof scope, true), 0);
    EXPECT_STREQ(scope, inner);
    EXPECT_STREQ(rest, "x");

    EXPECT_EQ(Text::DemangleName("_main_OV613E_count_", scope, rest, 5, false), 1); // "count" needs 6
    EXPECT_EQ(Text::DemangleName("_main_OV613E_count_", scope, rest, 6, false), 0);
    for (const char* text : {"main_count", "_OV613E_x_", "__OV613E_x_", "_f_OV613E_", "_f_OV613E__"})
        EXPECT_EQ(Text::DemangleName(text, scope, rest, sizeof scope, false), 1) << text;
}

TEST(TextMangle, MangleName3) {
    char buffer[64];
    // With three parts, the first two are mangled and the result becomes the scope of the third.
    // An empty or null part drops out: two parts give a simple scoped name, one part a plain copy.
    EXPECT_EQ(Text::MangleName3("f", "g", "x", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "__f_OV613E_g__OV613E_x_");
    EXPECT_EQ(Text::MangleName3("", "g", "x", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "_g_OV613E_x_");
    EXPECT_EQ(Text::MangleName3("f", nullptr, "x", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "_f_OV613E_x_");
    EXPECT_EQ(Text::MangleName3("f", "g", "", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "_f_OV613E_g_");
    EXPECT_EQ(Text::MangleName3(nullptr, "", "xyz", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "xyz");
    // A lone name is cut to the size and still returns 0, while a mangled form that does not fit
    // returns 1 and empties the buffer.
    EXPECT_EQ(Text::MangleName3(nullptr, "", "xyz", buffer, 3), 0);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(Text::MangleName3("f", "g", "x", buffer, 23), 1);
    EXPECT_STREQ(buffer, "");

    const std::string huge(1100, 'a');
    std::strcpy(buffer, "junk");
    EXPECT_EQ(Text::MangleName3(huge.c_str(), "g", "x", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
}

TEST(TextMangleDeathTest, MangleName3WithNothingIsFatal) {
    char buffer[16];
    // EXPECT_EXIT runs the block in a child process and matches the pattern against the child's
    // stderr only. The block therefore first points stdout at stderr, so a message printed to
    // either stream is seen. The redirection ends with the child.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Text::MangleName3("", nullptr, "", buffer, sizeof buffer);
        },
        ::testing::ExitedWithCode(1), "All three mangling parameters are NULL");
}

TEST(TextMangle, DemangleNestedName) {
    char a[8];
    char b[8];
    char c[8];
    EXPECT_EQ(Text::DemangleNestedName("__f_OV613E_g__OV613E_x_", a, b, c, sizeof a), 0);
    EXPECT_STREQ(a, "f");
    EXPECT_STREQ(b, "g");
    EXPECT_STREQ(c, "x");
    EXPECT_EQ(Text::DemangleNestedName("__f_OV613E_g__OV613E_xyz_", a, b, c, 3), 1);
    EXPECT_EQ(Text::DemangleNestedName("_f_OV613E_x_", a, b, c, sizeof a), 1);
}

TEST(TextMangle, DemangleForDisplay) {
    struct Case {
        const char* name;
        int32_t result;
        const char* shown;
    };
    // A name that cannot be split is shown unchanged and reported with 1, so the output can be
    // printed in either case.
    const Case cases[] = {
        {"__f_OV613E_g__OV613E_x_", 0, "f::g::x"},
        {"_main_OV613E_count_", 0, "main::count"},
        {"plain", 1, "plain"},
        {"_OV613E_x_", 1, "_OV613E_x_"},
    };
    for (const auto& c : cases) {
        std::string buffer = c.name;
        // Working in place is possible because the display form is shorter: "::" takes the place
        // of an 8-character marker.
        EXPECT_EQ(Text::DemangleInPlace(buffer.data()), c.result) << c.name;
        EXPECT_STREQ(buffer.c_str(), c.shown) << c.name;

        char out[64];
        EXPECT_EQ(Text::DemangleToText(c.name, out, sizeof out), c.result) << c.name;
        EXPECT_STREQ(out, c.shown) << c.name;
    }
    EXPECT_EQ(Text::DemangleInPlace(nullptr), 1);
}

TEST(TextMangle, RescopeName) {
    char buffer[32];
    EXPECT_EQ(Text::RescopeName("_f_OV613E_x_", "h", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "_h_OV613E_x_");
    EXPECT_EQ(Text::RescopeName("plain", "h", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Text::RescopeName("_f_OV613E_x_", "longscope", buffer, 20), 1);
}

TEST(TextMangle, SplitScopedName) {
    struct Case {
        const char* text;
        size_t size;
        int32_t result;
        const char* first;
        const char* second;
    };
    // The split is at the first "::", so "b::c" stays whole as the second part, and a name without
    // "::" is all first part. The size limits each part separately: "abc" fits in 4, "abcd" does
    // not. White space, a single colon and three in a row are refused.
    const Case cases[] = {
        {"func::entry", 16, 0, "func", "entry"},
        {"func", 16, 0, "func", ""},
        {"a::b::c", 16, 0, "a", "b::c"},
        {"abc::d", 4, 0, "abc", "d"},
        {"abcd::e", 4, 1, "", ""},
        {"a::bcde", 4, 1, "", ""},
        {"func:entry", 16, 1, "", ""},
        {"f:::e", 16, 1, "", ""},
        {"func ::entry", 16, 1, "", ""},
        {"func\t", 16, 1, "", ""},
        {"::entry", 16, 1, "", ""},
        {"func::", 16, 1, "", ""},
        {"", 16, 1, "", ""},
        {nullptr, 16, 1, "", ""},
    };
    for (const auto& c : cases) {
        // Both buffers start with junk, since a failure has to empty both, even when one part
        // alone would have fitted.
        char first[16] = "junk";
        char second[16] = "junk";
        const char* label = c.text ? c.text : "(null)";
        EXPECT_EQ(Text::SplitScopedName(c.text, first, second, c.size), c.result) << label;
        EXPECT_STREQ(first, c.first) << label;
        EXPECT_STREQ(second, c.second) << label;
    }
}

} // namespace
