/*
 * Checks how `@ORV@` action tags in source comments are recognised, split, timed and named. The
 * tests start with the command tables, then parse one tag from a string, then run the same grammar
 * over source files on disk through an object manager and a simulated target. The remaining tests
 * feed the text a parsed tag carries, or a timer's state, straight to the helpers that split,
 * convert or name it. Warnings go to the shared screen object, so tests capture its output and
 * compare its counters by difference.
 */
#include "common/Target_Type.h"
#include "engine/framework/trace/Code_Tags.h"

#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Script_Command_Table.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fakes::CaptureScreen;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Resumes one character after each match, so overlapping matches count separately: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(CodeTagTables, RowsAreInCommandOrderAndTheCheckRefusesOthers) {
    CheckOrvTables();
    const char* keywords[] = {"print",      "print_pass", "print_to_trace", "timer_start",
                              "timer_stop", "write_val",  "write_val_int",  "write_val_fp"};
    const char* prefixes[] = {"@OrvPrintScreen.", "@OrvPrintScreenPass.", "@OrvPrint.",
                              "@OrvTimer.",       "@OrvTimer.",           "@OrvWriteVal.",
                              "@OrvWriteValInt.", "@OrvWriteValFp."};
    // The two arrays above hold eight entries each and are indexed by the table's own count, so a
    // command added to the tables needs a new entry in both arrays.
    for (int32_t i = 0; i < OrvCmdTableCount; ++i) {
        EXPECT_STREQ(g_orvKeywordTable[i].keyword, keywords[i]);
        EXPECT_STREQ(OrvCmdTable[i].watchPrefix, prefixes[i]);
    }
    // EXPECT_EXIT runs the block in a child process and matches the message against its stderr
    // only, hence the dup2 that sends stdout there. The refusal ends that child with exit code 1,
    // not the test program.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            CheckOrvTables(std::span(OrvCmdTable).first(7), 7);
        },
        testing::ExitedWithCode(1), "Wrong number of entries in OrvCmdTable");
    // Works on a copy so that the real table keeps its order for later tests. Swapping rows 2 and
    // 3 leaves the count at eight, so it is the order check that has to refuse.
    Orv_Cmd_Row swapped[8];
    std::copy(std::begin(OrvCmdTable), std::end(OrvCmdTable), swapped);
    std::swap(swapped[2], swapped[3]);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            CheckOrvTables(swapped);
        },
        testing::ExitedWithCode(1), "Bad entry number of entries in OrvCmdTable");
}

TEST(CodeTagParse, KeywordsTextsAndRefusals) {
    struct Case {
        const char* line;
        int32_t column;
        int32_t result;
        int32_t command;
        const char* text;
    };
    // The column is the zero-based position of the marker in the line. Blanks after the opening
    // parenthesis are dropped while those before the closing one stay, which is why print_to_trace
    // yields a text ending in "n " with its blank.
    const Case cases[] = {
        {"// @ORV@print(\"x=%d\", x);", 3, TAG_PARSED, ORV_PRINT, "\"x=%d\", x"},
        // print does not take the longer keywords that begin with it.
        {"@ORV@print_pass(\"p\");", 0, TAG_PARSED, ORV_PRINT_PASS, "\"p\""},
        {"@ORV@print_to_trace ( \"t %d\" , n ) ;", 0, TAG_PARSED, ORV_PRINT_TO_TRACE, "\"t %d\" , n "},
        {"@ORV@timer_start(\"T1\");", 0, TAG_PARSED, ORV_TIMER_START, "\"T1\""},
        {"@ORV@timer_stop(\"T1\");", 0, TAG_PARSED, ORV_TIMER_STOP, "\"T1\""},
        {"@ORV@write_val(\"a\", \"b\");", 0, TAG_PARSED, ORV_WRITE_VAL, "\"a\", \"b\""},
        {"@ORV@write_val_int(\"a\", 7);", 0, TAG_PARSED, ORV_WRITE_VAL_INT, "\"a\", 7"},
        {"@ORV@write_val_fp(\"a\", 7.5);", 0, TAG_PARSED, ORV_WRITE_VAL_FP, "\"a\", 7.5"},
        // The first ")" after the quoted text closes the call: a nested call leaves ")" before the ";".
        {"@ORV@print(\"(a)\", f(x));", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@print(\"(a)\", x) ;", 0, TAG_PARSED, ORV_PRINT, "\"(a)\", x"},
        {"@orv@print(\"x\");", 0, TAG_WRONG_CASE, ORV_NO_TAG, ""},
        {"@ORv@print(\"x\");", 0, TAG_WRONG_CASE, ORV_NO_TAG, ""},
        {"@ORV@print(\"x\")", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@ print(\"x\");", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@Print(\"x\");", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@printf(\"x\");", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@print(x);", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"@ORV@print(\"open);", 0, TAG_ILL_FORMED, ORV_NO_TAG, ""},
        {"x @OR", 2, TAG_ILL_FORMED, ORV_NO_TAG, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with values no case expects, so a refusal passes only if the parser
        // resets them to ORV_NO_TAG and an empty text.
        int32_t command = -1;
        std::string text = "stale";
        EXPECT_EQ(ParseCodeTag(c.line, c.column, command, text), c.result) << c.line;
        EXPECT_EQ(command, c.command) << c.line;
        EXPECT_EQ(text, c.text) << c.line;
    }
}

// The scan of a source file on disk: tests/data/Tagged_Source.c.
class TagScan : public testing::Test {
protected:
    void SetUp() override {
        load_fixtures::UseLoadTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    }
    void TearDown() override { manager.DeleteAllSourcesAndIsrScripts(); }
    // The search for a source of target 0 starts from -1 and takes the first one found. Each test
    // opens a single file, so that is the one just added. The manager keeps ownership of the
    // returned object.
    SourceCodeFile& Open(const std::string& path) {
        EXPECT_EQ(manager.AddSourceFile(path.c_str(), 0, &table, 100), 0);
        int32_t it = -1;
        manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it);
        return *manager.GetSource(it);
    }

    // Members are destroyed in reverse order, so the manager goes first, while the symbol table
    // whose address it was given and the folder still exist. Keep this declaration order.
    test_target::Temp_Folder folder;
    SymbolTable table{nullptr};
    Top_Obj_Mgr manager;
};

TEST_F(TagScan, FindsEveryTagOfARealSourceAndWarnsTheBadOnesWithTheirPosition) {
    const std::string path = std::string(VREX_TEST_DATA_DIR) + "/Tagged_Source.c";
    SourceCodeFile& file = Open(path);
    std::vector<Found_Code_Tag> tags;
    // The screen and its counter are shared with other tests, so the value before the scan is kept
    // and the difference is checked.
    const int32_t warnings = TheScreen().m_warnings;
    const std::string shown = CaptureScreen([&] { EXPECT_EQ(ScanFileForTags(file, tags), 0); });
    struct Expected {
        int32_t line;
        int32_t column;
        int32_t command;
        const char* text;
    };
    const Expected expected[] = {
        {8, 7, ORV_TIMER_START, "\"Period\""},
        {9, 37, ORV_PRINT, "\"count is %d\", count"},
        {10, 7, ORV_PRINT_PASS, "\"pass %d\", count"},
        {11, 7, ORV_PRINT_TO_TRACE, "\"trace \\\"quoted\\\" %d\" , count"},
        {12, 37, ORV_WRITE_VAL, "\"period\", \"count + 1\""},
        {13, 7, ORV_WRITE_VAL_INT, "\"count\", 0x1FF"},
        {14, 7, ORV_WRITE_VAL_FP, "\"period\" , 2.5 "},
        {18, 7, ORV_TIMER_STOP, "\"Period\""},
    };
    // Must be an ASSERT: the loop below indexes expected by the number of tags found, and a
    // surplus tag would read past its end.
    ASSERT_EQ(tags.size(), std::size(expected)) << shown;
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].line, expected[i].line) << i;
        EXPECT_EQ(tags[i].column, expected[i].column) << i;
        EXPECT_EQ(tags[i].command, expected[i].command) << i;
        EXPECT_EQ(tags[i].text, expected[i].text) << i;
    }
    // One warning for each bad line of the data file: 15 has a lower-case marker, 16 lacks the
    // semicolon and 17 uses an unknown keyword. The first gets the case explanation, the other two
    // the ill-formed message.
    EXPECT_EQ(TheScreen().m_warnings - warnings, 3);
    EXPECT_EQ(Count(shown, "The @ORV@ action tag and associated action are case sensitive.  Specifically,\n"
                           "The @ORV@ tag must be upper-case while the associated action [such as\n"
                           "print_to_trace(...);] must be lower-case."),
              1u);
    EXPECT_TRUE(
        Has(shown, "Therefore, this action tag has been discarded\n\n     File:   " + path +
                       "\n     Line:   15\n     Column: 7\n\n    /* @orv@print(\"lower-case marker\"); */"))
        << shown;
    EXPECT_EQ(Count(shown, "Ill Formed OrvPrint encountered\n     File:   " + path), 2u) << shown;
    EXPECT_TRUE(Has(shown, "Ill Formed OrvPrint encountered\n     File:   " + path +
                               "\n     Line:   16\n     Column: 7\n\n    // @ORV@print(\"no semicolon\")\n"))
        << shown;
    EXPECT_TRUE(Has(shown, "\n     Line:   17\n     Column: 7\n\n    // @ORV@printf(\"not a keyword\");"))
        << shown;
}

TEST_F(TagScan, TwoMarkersOnALineAndALineLongerThanTheBuffer) {
    const std::string path = folder.File("two.c");
    // Puts the marker at column 3003, after 3000 blanks and "// ". The scan still notices it, but
    // reports it as ill formed and returns no tag, so the file yields just the two tags of its
    // first line.
    std::string longLine(3000, ' ');
    longLine += "// @ORV@print(\"beyond the buffer\");";
    std::ofstream(path) << "a(); // @ORV@timer_start(\"A\"); @ORV@timer_stop(\"A\");\n" << longLine << "\n";
    SourceCodeFile& file = Open(path);
    std::vector<Found_Code_Tag> tags;
    const std::string shown = CaptureScreen([&] { EXPECT_EQ(ScanFileForTags(file, tags), 0); });
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].command, ORV_TIMER_START);
    EXPECT_EQ(tags[1].command, ORV_TIMER_STOP);
    // Counted from zero: "a(); // " takes 8 characters and the first tag with its semicolon and
    // blank another 23, which puts the second marker at 31.
    EXPECT_EQ(tags[1].column, 31);
    // Each tag of the line ends at its own closing parenthesis.
    EXPECT_EQ(tags[0].text, "\"A\"");
    EXPECT_TRUE(Has(shown, "Ill Formed OrvPrint encountered")) << "a marker past the line buffer";
}

TEST(CodeTagWriteVal, SplitsTheTwoSides) {
    struct Case {
        int32_t command;
        const char* text;
        int32_t result;
        const char* left;
        const char* right;
        uint32_t integer;
    };
    // The comma may be missing between two quoted sides but not before a number. Numbers follow C
    // notation: 010 is octal and gives 8, -3 wraps to 0xFFFFFFFD, and the floating 2.75 is cut to
    // 2 in the integer output.
    const Case cases[] = {
        {ORV_WRITE_VAL, "\"a.b\", \"c + 1\"", 0, "a.b", "c + 1", 0},
        {ORV_WRITE_VAL, "\"a\" \"b\"", 0, "a", "b", 0},
        {ORV_WRITE_VAL, "\"a\", 5", 1, "a", "", 0},
        {ORV_WRITE_VAL, "a, \"b\"", 1, "", "", 0},
        {ORV_WRITE_VAL_INT, "\"x\", 0x1FF", 0, "x", "0x1FF", 0x1FF},
        {ORV_WRITE_VAL_INT, "\"x\" , -3 ", 0, "x", "-3", 0xFFFFFFFD},
        {ORV_WRITE_VAL_INT, "\"x\", 010", 0, "x", "010", 8},
        {ORV_WRITE_VAL_FP, "\"x\", 2.75", 0, "x", "2.75", 2},
        {ORV_WRITE_VAL_INT, "\"x\", ", 1, "x", "", 0},
        {ORV_WRITE_VAL_INT, "\"x\" 5", 1, "x", "", 0},
        {ORV_WRITE_VAL_INT, "\"x, 5", 1, "", "", 0},
    };
    for (const Case& c : cases) {
        std::string left, right;
        // Starts at 99 so that the 0 expected for a plain write_val has to be written by the call.
        uint32_t integer = 99;
        EXPECT_EQ(SplitWriteValText(c.command, c.text, left, right, integer), c.result) << c.text;
        // Sides and integer are compared for accepted texts alone; the columns of a refused row
        // merely fill the struct.
        if (c.result == 0) {
            EXPECT_EQ(left, c.left) << c.text;
            EXPECT_EQ(right, c.right) << c.text;
            EXPECT_EQ(integer, c.integer) << c.text;
        }
    }
}

// Several type classes share one access size, and a class without a range type gives 0, as 12, 2
// and 0 do here.
TEST(CodeTagWriteVal, RangeTypesByTypeClass) {
    const std::pair<int32_t, uint32_t> cases[] = {{3, ARG_U1},  {4, ARG_U8},   {5, ARG_U8},   {14, ARG_U8},
                                                  {15, ARG_U8}, {6, ARG_U16},  {7, ARG_U16},  {8, ARG_U24},
                                                  {9, ARG_U24}, {55, ARG_U24}, {10, ARG_U32}, {11, ARG_U32},
                                                  {12, 0},      {2, 0},        {0, 0}};
    for (auto [typeClass, type] : cases) {
        EXPECT_EQ(WriteValRangeType(typeClass), type) << typeClass;
    }
}

// Spreads a 64-bit count over the middle and low words and leaves the top word 0. A duration of
// 2^64 femtoseconds or more has to be written as a Time96 directly.
Time96 Fs(uint64_t femtoseconds) {
    return Time96{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds)};
}

TEST(CodeTagTimer, VerdictsInOrderOfTheirChecks) {
    constexpr uint32_t period = 20000000; // 50 MHz
    // A found timer whose last run took 500 periods of 20 ns. That is 10^10 femtoseconds, more
    // than 32 bits hold, so the multiplication is done in 64 bits.
    Timer_Check ok{true, false, 3, Fs(500ull * period), period};
    struct Case {
        Timer_Check timer;
        int32_t minimum, maximum;
        int32_t result;
        uint32_t code;
        const char* message;
    };
    // Both limits are inclusive: 500 clocks pass for 500 to 500 and fail for 1 to 499. Two of the
    // failures carry code 0, so the return value, not the code, tells whether the check failed.
    const Case cases[] = {
        {ok, 500, 500, 0, 0, ""},
        {ok, 0, 1000, 0, 0, ""},
        {ok, 1, 499, 1, 0xCC3F0081,
         "verify_timer_clks() for timer: \"Loop\"\nExpected between 1 and 499 clocks but found 500 clocks\n"},
        {ok, 501, 600, 1, 0xCC3F0081,
         "verify_timer_clks() for timer: \"Loop\"\nExpected between 501 and 600 clocks but found 500 "
         "clocks\n"},
        {ok, 600, 500, 1, 0x2B246399, "verify_timer_clks() invalid min > max\n"},
        {Timer_Check{}, 0, 1, 1, 0x96EAC334, "Unable to find timer named, \"Loop\"\n"},
        {Timer_Check{true, true, 3, ok.lastDuration, period}, 0, 1000, 1, 0,
         "Timer \"Loop\" does not contain valid data\nbecause the STOP was traversed prior to the START\n"
         "or because STOP was traversed twice in row without traversing the START\n"
         "or because START was traversed twice in a row without traversing the STOP\n"},
        {Timer_Check{true, false, 0, {}, period}, 0, 1000, 1, 0xD4C93647,
         "Timer \"Loop\" does not contain valid data\nbecause it has not been fully traversed yet.\n"},
        {Timer_Check{true, false, 1, Fs(0x100000000ull * period), period}, 0, 1000, 1, 0,
         "Timer \"Loop\" does not contain valid data\nbecause it overran a 32-bit number\n"},
    };
    for (const Case& c : cases) {
        // Nonzero starting values make the expected zero codes prove that the call writes them on
        // success too.
        uint32_t clocks = 7, code = 7;
        char message[512];
        EXPECT_EQ(
            CheckTimerClocks(c.timer, "Loop", c.minimum, c.maximum, clocks, message, sizeof message, code),
            c.result)
            << c.message;
        EXPECT_EQ(code, c.code) << c.message;
        EXPECT_STREQ(message, c.message);
        if (c.result == 0) {
            EXPECT_EQ(clocks, 500u);
        }
    }
    // A message longer than the buffer is cut to it.
    uint32_t clocks = 0, code = 0;
    // Twelve bytes hold eleven characters and the terminator, hence "Unable to f".
    char small[12];
    EXPECT_EQ(CheckTimerClocks(Timer_Check{}, "Loop", 0, 1, clocks, small, sizeof small, code), 1);
    EXPECT_STREQ(small, "Unable to f");
}

TEST(CodeTagTimer, ClocksOfADuration) {
    uint32_t clocks = 0;
    // The dividend leaves a remainder of 2 femtoseconds, which must be dropped. One more clock,
    // 2^32 in total, no longer fits the result and is refused, as is a period of 0.
    EXPECT_TRUE(DurationInClocks(Fs(0xFFFFFFFFull * 3 + 2), 3, clocks));
    EXPECT_EQ(clocks, 0xFFFFFFFFu) << "rounded down";
    EXPECT_FALSE(DurationInClocks(Fs(0x100000000ull * 3), 3, clocks));
    EXPECT_FALSE(DurationInClocks(Fs(10), 0, clocks));
    // 2^64 femtoseconds overrun 32 bits even with the longest period a uint32_t can give: the
    // quotient is a little above 2^32.
    EXPECT_FALSE(DurationInClocks(Time96{1, 0, 0}, 0xFFFFFFFF, clocks));
}

TEST(CodeTagName, NamesForTheWindows) {
    struct Case {
        int32_t command;
        const char* text;
        const char* name;
    };
    // A print's name ends at the first unescaped quote and keeps its backslashes, while write_val
    // runs on to the last quote and so spans both sides. Text without quotes is taken whole.
    const Case cases[] = {
        {ORV_TIMER_STOP, "\"Loop\"", "Loop"},
        {ORV_PRINT, "\"count is %d\", count", "count is %d"},
        {ORV_PRINT_TO_TRACE, "\"say \\\"hi\\\" %d\", n", "say \\\"hi\\\" %d"},
        // The quote search starts at the second character.
        {ORV_PRINT, "\"\"x\", y", "\"x"},
        {ORV_WRITE_VAL, "\"a\", \"b\"", "a\", \"b"},
        {ORV_TIMER_START, "NoQuote", "NoQuote"},
    };
    for (const Case& c : cases) {
        char name[256];
        CodeTagName(c.command, c.text, name);
        EXPECT_STREQ(name, c.name) << c.text;
    }
    char name[256];
    const std::string longText = "\"" + std::string(400, 'n') + "\"";
    CodeTagName(ORV_TIMER_STOP, longText.c_str(), name);
    // The 400 characters are cut to 255 so that the terminator still fits the 256-byte buffer.
    EXPECT_EQ(std::strlen(name), 255u);
}

} // namespace
