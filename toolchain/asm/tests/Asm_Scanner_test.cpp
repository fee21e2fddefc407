// The scanner: keywords of both syntaxes, the token classes, numbers, the lexical errors, and the
// line markers with the include history that messages rely on.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "toolchain/asm/Asm_Keywords.h"
#include "toolchain/asm/Asm_Scanner.h"

namespace {

// One token copied out of the scanner, together with the file and line that were current when it
// was read.
struct Lexed {
    int32_t token;
    int32_t number;
    std::string text;
    std::string file;
    int32_t line;
};

class Scanner_Test : public ::testing::Test {
protected:
    void SetUp() override {
        helper.style = ASM_STYLE_GNU;
        helper.SetConsole([this](std::string_view text) { out.append(text); });
    }
    // Scans a whole text with a fresh scanner, so include depth and history from an earlier call
    // do not carry over. The console text in out is not cleared here: a test that scans several
    // times sees the messages of the earlier scans too, unless it clears out itself.
    std::vector<Lexed> Scan(const std::string& text, int32_t syntax = ASM_SYNTAX_FS) {
        helper.syntax = syntax;
        helper.ResetCounts();
        // Kept in a member so that the text lives on after the return, as the scanner does: tests
        // go on to ask it for History and Depth.
        source = text;
        scanner = std::make_unique<Asm_Scanner>(helper);
        // The assignment above destroyed the previous scanner, so helper has to be pointed at the
        // new one before a message needs a position.
        helper.SetPositionSource(scanner.get());
        scanner->PushText(source, "t.sta");
        std::vector<Lexed> tokens;
        Asm_Token_Value v;
        // Token 0 ends the loop and is not stored, so an empty text gives an empty vector.
        while (int32_t t = scanner->Lex(v)) {
            Lexed l{t, v.number, v.text, "", 0};
            // The position has to be asked for before the next Lex, which moves the scanner on.
            scanner->GetFileAndLine(l.file, l.line);
            tokens.push_back(l);
        }
        return tokens;
    }
    // Declared before the scanner that is built on it, so it is destroyed after it.
    BisonHelper helper;
    std::unique_ptr<Asm_Scanner> scanner;
    std::string source;
    std::string out;
};

TEST(Keyword_Table, LookupBySyntaxCaseAndThreadTable) {
    struct Case {
        const char* text;
        int32_t syntax;
        bool threadTable;
        int32_t token;
    };
    // Under ASM_SYNTAX_FS longer words match in either case, as au and Au show, while a single
    // letter keeps its case: C is KW_CFLAG and c is KW_CREG. X is a keyword only when threadTable
    // is set.
    const Case cases[] = {
        {"GOTO", ASM_SYNTAX_FS, false, KW_GOTO},
        {"GOTO", ASM_SYNTAX_ORV, false, ASM_NO_KEYWORD},
        {"goto", ASM_SYNTAX_ORV, false, KW_GOTO},
        {"jump", ASM_SYNTAX_FS, false, KW_GOTO},
        {"jump", ASM_SYNTAX_ORV, false, ASM_NO_KEYWORD},
        {"C", ASM_SYNTAX_FS, false, KW_CFLAG},
        {"c", ASM_SYNTAX_FS, false, KW_CREG},
        {"cFlag", ASM_SYNTAX_ORV, false, KW_CFLAG},
        {"cReg", ASM_SYNTAX_ORV, false, KW_CREG},
        {"X", ASM_SYNTAX_FS, false, ASM_NO_KEYWORD},
        {"X", ASM_SYNTAX_FS, true, KW_X},
        {"X", ASM_SYNTAX_ORV, true, KW_X},
        {"LinkServiceRequest", ASM_SYNTAX_ORV, false, KW_LSR},
        {"LSR", ASM_SYNTAX_FS, false, KW_LSR},
        {"lsr", ASM_SYNTAX_ORV, false, KW_LSR},
        {"p31_0", ASM_SYNTAX_ORV, false, KW_P_31_0},
        {"p_31_0", ASM_SYNTAX_FS, false, KW_P_31_0},
        {"p", ASM_SYNTAX_ORV, false, KW_P},
        {"p_23_0", ASM_SYNTAX_FS, false, KW_P},
        {"capture_tcr1", ASM_SYNTAX_FS, false, KW_MATCH1_CAP1_GE},
        {"mtcr1_ctcr1_ge", ASM_SYNTAX_FS, false, KW_MATCH1_CAP1_GE},
        {"neg_tdla", ASM_SYNTAX_FS, false, KW_CLR_TDLA},
        {"rising", ASM_SYNTAX_ORV, false, LookupKeyword("low_high", false, ASM_SYNTAX_FS)},
        {"MacBusy", ASM_SYNTAX_ORV, false, LookupKeyword("mb", false, ASM_SYNTAX_FS)},
        {"hex", ASM_SYNTAX_FS, false, KW_FORCEOPCODE},
        {"hex", ASM_SYNTAX_ORV, false, ASM_NO_KEYWORD},
        {"channel", ASM_SYNTAX_FS, false, ASM_NO_KEYWORD},
        {"au", ASM_SYNTAX_FS, false, KW_AU},
        {"Au", ASM_SYNTAX_FS, false, KW_AU},
        {"nothing_here", ASM_SYNTAX_FS, false, ASM_NO_KEYWORD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupKeyword(c.text, c.threadTable, c.syntax), c.token)
            << c.text << " syntax " << c.syntax;
    // If these two were equal, the rows for C and c above could pass without telling the letters
    // apart.
    EXPECT_NE(KW_CFLAG, KW_CREG);
}

// Looks up the text of each row in each syntax its flags allow, and accepts a different token only
// when an earlier row explains it.
TEST(Keyword_Table, EveryRowFindsItsOwnToken) {
    // A row may be shadowed only by an earlier row of the same text.
    const Asm_Keyword* rows = AsmKeywordTable();
    for (size_t i = 0; i < ASM_KEYWORD_ROWS; ++i) {
        const Asm_Keyword& r = rows[i];
        EXPECT_GE(r.token, KW_FIRST);
        EXPECT_FALSE(std::string(AsmTokenText(r.token)).empty()) << r.text;
        for (int32_t syntax : {ASM_SYNTAX_ORV, ASM_SYNTAX_FS}) {
            if (!(r.flags & (syntax == ASM_SYNTAX_ORV ? ASM_KW_ORV : ASM_KW_FS)))
                continue;
            const std::string t = r.text;
            // These two words are left out of the lookup; TokenClassesAndNumbers expects the
            // scanner to deliver them as TK_NUMBER with 1 and 0.
            if (t == "true" || t == "false")
                continue;
            // The thread table flag is on so that rows that count only there, such as X, are found
            // as well.
            const int32_t found = LookupKeyword(r.text, true, syntax);
            if (found != r.token) {
                bool shadowed = false;
                // Same text means the comparison of the syntax: without regard to case for FS,
                // exact for ORV. A one-letter FS row is never excused, because its case matters
                // and C must not hide c.
                for (size_t j = 0; j < i; ++j)
                    shadowed |= syntax == ASM_SYNTAX_FS
                                    ? strcasecmp(rows[j].text, r.text) == 0 && t.size() > 1
                                    : t == rows[j].text;
                EXPECT_TRUE(shadowed) << r.text << " syntax " << syntax;
            }
        }
    }
}

TEST(Keyword_Table, TokenClassesHaveTheirDisplayTexts) {
    // The texts that expected-token lists of syntax errors show for classes and shared tokens.
    const struct {
        int32_t token;
        const char* text;
    } cases[] = {
        {TK_STRING, "<STRING>"},
        {TK_NAME, "<LABEL>"},
        {TK_NUMBER, "<CONSTANT>"},
        {TK_PBIT, "p_<0-9>"},
        {TK_SYMBOL_U24_TABLE, "<SYMBOL_U24_TABLE>"},
        {KW_V, "v (flag)"},
        {KW_LESSTHAN, "lt (LessThan)"},
        {KW_RETURNADDR, "rar (ReturnAddr)"},
        {KW_GOTO, "goto / jump"},
        {TK_SYNTAX_ORV, "Orvanta asm syntax"},
        {TK_SYNTAX_FS, "Freescale asm syntax"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(AsmTokenText(c.token), c.text) << c.token;
    // A token without a text gives an empty string and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(AsmTokenText(TK_BIT + 2), "");
}

TEST_F(Scanner_Test, TokenClassesAndNumbers) {
    const auto t = Scan("42 0x2A 0X2a 0b101010 true FALSE max (u24) (S8) p_12 p_123 p_3 prm0x10 pram8 sprm5 "
                        "eng12 channel.flag0 \"a\\\"b\" #pragma format ;; x$1 ,");
    struct Want {
        int32_t token;
        int32_t number;
    };
    // Tokens without a value must report 0. Scan reuses one value object, so this also shows that
    // an earlier number does not linger: p_123 follows p_12, whose number is 12, and yet gives 0.
    // With three digits p_123 is a plain name, while prm0x10 takes a hexadecimal suffix and gives
    // 16.
    const std::vector<Want> want = {
        {TK_NUMBER, 42}, {TK_NUMBER, 42},    {TK_NUMBER, 42},  {TK_NUMBER, 42}, {TK_NUMBER, 1},
        {TK_NUMBER, 0},  {TK_MAX, 0x800000}, {TK_CAST_U24, 0}, {TK_CAST_S8, 0}, {TK_PBIT, 12},
        {TK_NAME, 0},    {TK_PBIT, 3},       {TK_PRAM, 16},    {TK_PRAM, 8},    {TK_SPRM, 5},
        {TK_ENG, 12},    {KW_FLAG0, 0},      {TK_STRING, 0},   {TK_PRAGMA, 0},  {KW_FORMAT, 0},
        {TK_DSEMI, 0},   {TK_NAME, 0},       {',', 0},
    };
    // Fatal on purpose, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].token, want[i].token) << i << " " << t[i].text;
        EXPECT_EQ(t[i].number, want[i].number) << i << " " << t[i].text;
    }
    EXPECT_EQ(t[10].text, "p_123");
    // The enclosing quotes are dropped, but the backslash before the inner quote stays in the
    // text.
    EXPECT_EQ(t[17].text, "a\\\"b");
    EXPECT_EQ(out, "");
}

TEST_F(Scanner_Test, BeginningsOfLongerWordsScanAsTheShorterTokens) {
    // A text that stops short of a longer word is read as the words it does hold.
    struct Case {
        const char* text;
        std::vector<std::pair<int32_t, std::string>> tokens;
    };
    const Case cases[] = {
        {"(s1 (u3) (s(u",
         {{'(', "("},
          {TK_NAME, "s1"},
          {'(', "("},
          {TK_NAME, "u3"},
          {')', ")"},
          {'(', "("},
          {TK_NAME, "s"},
          {'(', "("},
          {TK_NAME, "u"}}},
        {"(s16 (u8", {{'(', "("}, {KW_S16, "s16"}, {'(', "("}, {KW_U8, "u8"}}},
        {".bi .bq .bit", {{'.', "."}, {TK_NAME, "bi"}, {'.', "."}, {TK_NAME, "bq"}, {TK_BIT, ".bit"}}},
        {"=<x =>y =Rz =R>",
         {{'=', "="},
          {'<', "<"},
          {TK_NAME, "x"},
          {'=', "="},
          {'>', ">"},
          {TK_NAME, "y"},
          {'=', "="},
          {TK_NAME, "Rz"},
          {TK_ROR_TO, "=R>"}}},
        {"<<>= <<>>", {{TK_SHL, "<<"}, {TK_GE, ">="}, {TK_SWAP, "<<>>"}}},
        {"0x 0bz 0b1",
         {{TK_NUMBER, "0"}, {TK_NAME, "x"}, {TK_NUMBER, "0"}, {TK_NAME, "bz"}, {TK_NUMBER, "0b1"}}},
        {"#pragmax #pr #pragma\tformat",
         {{'#', "#"},
          {TK_NAME, "pragmax"},
          {'#', "#"},
          {TK_NAME, "pr"},
          {TK_PRAGMA, "#pragma"},
          {KW_FORMAT, "format"}}},
        {"  # x\n#\ty\n\t#w",
         {{'#', "#"}, {TK_NAME, "x"}, {'#', "#"}, {TK_NAME, "y"}, {'#', "#"}, {TK_NAME, "w"}}},
        {"  #pragma format", {{TK_PRAGMA, "#pragma"}, {KW_FORMAT, "format"}}},
    };
    for (const Case& c : cases) {
        const auto t = Scan(c.text);
        std::vector<std::pair<int32_t, std::string>> got;
        for (const Lexed& l : t)
            got.emplace_back(l.token, l.text);
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    EXPECT_EQ(out, "");
    // A marker whose name is not closed ends before the name; the name is an unterminated string.
    const auto t = Scan("a\n # 7 \t\"open\\\nz\n");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].token, TK_STRING);
    EXPECT_EQ(t[1].text, "open\\");
    EXPECT_EQ(t[1].line, 7);
    EXPECT_EQ(t[2].text, "z");
    EXPECT_EQ(t[2].line, 8);
    EXPECT_NE(out.find("t.sta:7: error: [31847]"), std::string::npos) << out;
}

TEST_F(Scanner_Test, LexicalErrorsArePositioned) {
    struct Case {
        std::string text;
        const char* message;
        int32_t lastToken;
        std::string lastText;
    };
    // The last token of each case shows that scanning goes on after the error. 0x100000000 is one
    // more than 32 bits can hold; it is reported, but still arrives as a TK_NUMBER with its full
    // text.
    const Case cases[] = {
        {"nop\n" + std::string(300, 'q') + " zz",
         "t.sta:2: error: [54415] : Maximum symbol size of 256 characters", TK_NAME, "zz"},
        {"\n\n0x100000000", "t.sta:3: error: [47357] : Maximum constant exceeded", TK_NUMBER, "0x100000000"},
        {"\n99999999999999999999999", "t.sta:2: error: [47357]", TK_NUMBER, "99999999999999999999999"},
        {"a\n\"open string\nbb", "t.sta:2: error: [31847] : Unterminated string", TK_NAME, "bb"},
    };
    for (const Case& c : cases) {
        // Scan leaves out alone, so without this a message from an earlier case could satisfy the
        // check.
        out.clear();
        const auto t = Scan(c.text);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().token, c.lastToken);
        EXPECT_EQ(t.back().text, c.lastText);
    }
    // The symbol is cut to 256 characters and the other 44 are swallowed; they must not come back
    // as a second name.
    const auto t = Scan(std::string(300, 'q'));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, std::string(256, 'q'));
    const auto u = Scan("\"unterminated\nnext");
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[1].line, 2);
    EXPECT_EQ(u[1].text, "next");
}

TEST_F(Scanner_Test, LongLinesKeepTheLineCount) {
    // Four lines, two of them far longer than a symbol or a history line may be: one a single
    // word, the other blanks before y. Neither may add to or take from the line count.
    std::string text = "a\n" + std::string(100000, 'x') + "\n" + std::string(100000, ' ') + "y\nz\n";
    const auto t = Scan(text);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].text.size(), 256u);
    EXPECT_EQ(t[2].line, 3);
    EXPECT_EQ(t[3].line, 4);
    // The history cuts a long line to its first 2047 characters.
    const auto history = scanner->History();
    ASSERT_FALSE(history.empty());
    for (const auto& [n, line] : history)
        EXPECT_LE(line.size(), Asm_Scanner::MAX_HISTORY_LINE);
}

// Adds real files on disk, because the scanner reads the history from the file that a marker names
// and not from the text it scans.
class Marker_Test : public Scanner_Test {
protected:
    // The override hides the base version, which has to be called for helper to get its style and
    // console.
    void SetUp() override {
        Scanner_Test::SetUp();
        std::random_device device;
        dir = testing::TempDir() + "asm_scan_" + std::to_string(device()) + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Returns the full path, ready to be put in a marker. The stream is a temporary that closes at
    // the end of its statement, so the text is on disk before a scan starts. Subfolders in the
    // name must already exist.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name) << text;
        return dir + name;
    }
    std::string dir;
};

TEST_F(Marker_Test, IncludeMarkersNameTheOriginalFileAndLine) {
    const std::string a = Write("a.sta", "one\n#include \"b.h\"\nthree\nfour\n");
    const std::string b = Write("b.h", "bee1\nbee2\n");
    const std::string pre =
        "# 1 \"" + a + "\"\none\n# 1 \"" + b + "\" 1\nbee1\nbee2\n# 3 \"" + a + "\" 2\nthree\n\nfour\n";
    const auto t = Scan(pre);
    ASSERT_EQ(t.size(), 5u);
    const std::vector<std::pair<std::string, int32_t>> at = {{a, 1}, {b, 1}, {b, 2}, {a, 3}, {a, 5}};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].file, at[i].first) << t[i].text;
        EXPECT_EQ(t[i].line, at[i].second) << t[i].text;
    }
    EXPECT_EQ(out, "");
    // The first marker has no flag and only renames the current level; the one level that was
    // entered has been left again.
    EXPECT_EQ(scanner->Depth(), 1u);
}

TEST_F(Marker_Test, HistoryFollowsTheOriginalThroughIncludes) {
    const std::string a = Write("a.sta", "l1\nl2\n#include \"b.h\"\nl4\n");
    const std::string b = Write("b.h", "b1\nb2\n");
    helper.syntax = ASM_SYNTAX_FS;
    source = "# 1 \"" + a + "\"\nl1\nl2\n# 1 \"" + b + "\" 1\nb1\nb2\n# 4 \"" + a + "\" 2\nl4\n";
    // Built by hand and not through Scan, because the history must be sampled after each token and
    // Scan returns only after the last.
    scanner = std::make_unique<Asm_Scanner>(helper);
    scanner->PushText(source, "t.i");
    Asm_Token_Value v;
    std::vector<std::vector<std::pair<int32_t, std::string>>> seen;
    while (scanner->Lex(v))
        seen.push_back(scanner->History());
    ASSERT_EQ(seen.size(), 5u);
    using H = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(seen[1], (H{{1, "l1"}, {2, "l2"}}));
    EXPECT_EQ(seen[3], (H{{1, "b1"}, {2, "b2"}}));
    // Back in the includer, its own lines again.
    EXPECT_EQ(seen[4].back(), (std::pair<int32_t, std::string>{4, "l4"}));
    EXPECT_EQ(seen[4].front(), (std::pair<int32_t, std::string>{1, "l1"}));
}

TEST_F(Marker_Test, UnopenableOriginalAndDoubledBackslashes) {
    // ZELT_cpp doubles the backslashes of a Windows-style name; they are undone before it is opened.
    std::filesystem::create_directories(dir + "sub");
    Write("sub/b.h", "inner\n");
    // In the scanned text this is two backslashes; the expected name below has one. The file was
    // written with a slash, so the backslash must also work as a separator when it is opened.
    const std::string doubled = dir + "sub\\\\b.h";
    auto t = Scan("# 1 \"" + doubled + "\" 1\ninner\n");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].file, dir + "sub\\b.h");
    ASSERT_FALSE(scanner->History().empty());
    EXPECT_EQ(scanner->History().back().second, "inner");
    // A file that cannot be opened leaves the history empty, and scanning goes on.
    t = Scan("# 1 \"/no/such/file.h\" 1\nx\ny\n");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].file, "/no/such/file.h");
    EXPECT_EQ(t[1].line, 2);
    EXPECT_TRUE(scanner->History().empty());
}

TEST_F(Marker_Test, EscapedQuotesInANameAreUndone) {
    std::filesystem::create_directories(dir + "say \"hi\"");
    Write("say \"hi\"/b.h", "inner\n");
    const std::string escaped = dir + "say \\\"hi\\\"\\\\b.h";
    const auto t = Scan("# 1 \"" + escaped + "\" 1\ninner\n");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].file, dir + "say \"hi\"\\b.h");
    ASSERT_FALSE(scanner->History().empty()) << "the named file was not opened";
    EXPECT_EQ(scanner->History().back().second, "inner");
}

TEST_F(Marker_Test, StrayPopMarkerIsAnErrorAndLosesNothing) {
    const auto t = Scan("a\n# 5 \"x\" 2\nb\nc\n");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].text, "c");
    EXPECT_EQ(t[2].line, 4);
    EXPECT_EQ(scanner->Depth(), 1u);
    EXPECT_NE(out.find("t.sta:2: error: [31848]"), std::string::npos) << out;
}

TEST_F(Marker_Test, NestingIsCappedAndUnwinds) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "# 1 \"f" + std::to_string(i) + ".h\" 1\n";
    text += "deep\n";
    // These 4999 returns and the one to t.sta below match the 5000 entries exactly.
    for (int i = 4999; i >= 1; --i)
        text += "# 2 \"f" + std::to_string(i - 1) + ".h\" 2\n";
    text += "# 9 \"t.sta\" 2\n";
    text += "top\n";
    const auto t = Scan(text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].text, "top");
    EXPECT_EQ(t[1].line, 9);
    EXPECT_EQ(scanner->Depth(), 1u);
    EXPECT_NE(out.find("[31849]"), std::string::npos);
    // Levels refused by the cap must still be paired with their returns, or the surplus returns
    // would be reported as stray.
    EXPECT_EQ(out.find("[31848]"), std::string::npos) << out.substr(0, 400);
}

TEST_F(Marker_Test, LinesAfterAMarkerAtTheLargestLineKeepThatNumber) {
    const auto t = Scan("# 2147483647 \"t.sta\"\na\nb\n");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].line, INT32_MAX);
    // Counting on from INT32_MAX would overflow a signed integer, so the line number stays where
    // it is.
    EXPECT_EQ(t[1].line, INT32_MAX);
}

} // namespace
