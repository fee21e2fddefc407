// The reporting routine: the five styles with and without a position, the drop rules, warnings as
// errors, disabled warnings, the suppress classes and the parser's error block.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "toolchain/asm/BisonHelper.h"

namespace {

// A source being read: the position and the lines kept for messages.
struct Fake_Source : Asm_Source_Position {
    // An empty file name stands for having no position; f and l are then left as the caller set
    // them.
    bool Position(std::string& f, int32_t& l) const override {
        if (file.empty())
            return false;
        f = file;
        l = line;
        return true;
    }
    // Returns false for a line that was not kept, which differs from a kept but empty line: that
    // one returns true with an empty text.
    bool SourceLine(int32_t n, std::string& text) const override {
        auto it = lines.find(n);
        if (it == lines.end())
            return false;
        text = it->second;
        return true;
    }
    std::vector<std::pair<int32_t, std::string>> History() const override {
        std::vector<std::pair<int32_t, std::string>> h;
        for (int32_t n = line - 3; n <= line; ++n)
            if (lines.count(n))
                h.emplace_back(n, lines.at(n));
        return h;
    }
    std::string file;
    int32_t line = 0;
    std::map<int32_t, std::string> lines;
};

class Helper_Test : public ::testing::Test {
protected:
    void SetUp() override {
        helper.SetConsole([this](std::string_view text) { out.append(text); });
        helper.SetPositionSource(&source);
        source.file = "src/pwm.sta";
        source.line = 12;
        source.lines = {{9, "  nop;"}, {10, "\tram p <- x;"}, {11, ""}, {12, "  bad   line;"}};
    }
    // Empties the buffer as it returns it, so each check sees only the text printed since the
    // previous call.
    std::string Take() {
        std::string text = out;
        out.clear();
        return text;
    }
    BisonHelper helper;
    Fake_Source source;
    std::string out;
};

} // namespace

// Runs one message through a table of styles. The two ASM_STYLE_ZELT rows leave printed empty
// because their longer blocks are put together inside the loop.
TEST_F(Helper_Test, TheFiveStyles) {
    struct Case {
        int32_t style;
        Asm_Severity severity;
        bool positioned;
        const char* printed;
    };
    // The banner says ERROR for warnings too; only the line below it tells the severities apart.
    const char* block = "*********************     ERROR     *********************\n";
    const Case cases[] = {
        {ASM_STYLE_ZELT, ASM_ERROR, true, ""},
        {ASM_STYLE_ZELT, ASM_WARNING, false, ""},
        {ASM_STYLE_MSDEV, ASM_ERROR, true,
         "   src/pwm.sta(12) : ASM ERROR [25952] : Unable to resolve the ALU Source \n"},
        {ASM_STYLE_MSDEV, ASM_WARNING, true,
         "   src/pwm.sta(12) : ASM WARNING [25952] : Unable to resolve the ALU Source \n"},
        {ASM_STYLE_MSDEV, ASM_ERROR, false, "   Unable to resolve the ALU Source \n"},
        {ASM_STYLE_ECLIPSE, ASM_ERROR, true,
         "   src/pwm.sta:12: error: [25952] : Unable to resolve the ALU Source \n"},
        {ASM_STYLE_GNU, ASM_WARNING, true,
         "   src/pwm.sta:12: warning: [25952] : Unable to resolve the ALU Source \n"},
        {ASM_STYLE_PSPAD, ASM_ERROR, false, "   Unable to resolve the ALU Source \n"},
    };
    for (const Case& c : cases) {
        BisonHelper h;
        std::string printed;
        h.SetConsole([&](std::string_view text) { printed.append(text); });
        h.SetPositionSource(&source);
        h.style = c.style;
        // The tab, the double blank and the line breaks are there on purpose. The one-line styles
        // turn each run of white space into a single blank, which also explains the blank before
        // their final line break, while ASM_STYLE_ZELT prints the text unchanged and adds a line
        // break.
        h.ReportMessage(c.severity, c.positioned, 25952, "Unable to\tresolve  the\n ALU Source\n");
        std::string expected = c.printed;
        if (c.style == ASM_STYLE_ZELT && c.positioned)
            expected = std::string(block) +
                       "FILE src/pwm.sta,   LINE 12,   ERROR 25952\n0009: \t  nop;\n0010: \t\tram p <- "
                       "x;\n0011: \t\n"
                       "0012: \t  bad   line;\n   Unable to\tresolve  the\n ALU Source\n\n";
        // Without a position the FILE part and the source lines are both gone, and the id follows
        // the banner directly.
        if (c.style == ASM_STYLE_ZELT && !c.positioned)
            expected = std::string(block) + "Warning 25952\n   Unable to\tresolve  the\n ALU Source\n\n";
        EXPECT_EQ(printed, expected) << c.style << " " << c.severity;
        // The sum holds for either severity: a report raises exactly one of the two counters.
        EXPECT_EQ(h.errors + h.warnings, 1);
        EXPECT_EQ(h.lastId, 25952);
    }
}

TEST_F(Helper_Test, SourceLinesBelowOneAreSkipped) {
    source.line = 2;
    source.lines = {{1, "first"}, {2, "second"}};
    helper.ReportMessage(ASM_ERROR, true, 54415, "Maximum symbol size of 256 characters has been exceeded");
    EXPECT_EQ(Take(),
              "*********************     ERROR     *********************\nFILE src/pwm.sta,   LINE 2,   "
              "ERROR 54415\n"
              "0001: \tfirst\n0002: \tsecond\n   Maximum symbol size of 256 characters has been exceeded\n");
}

// Once a positioned error is reported, later positioned messages for the same file and line are
// dropped. The order of the calls matters, since each step relies on the line held by the steps
// before it.
TEST_F(Helper_Test, TheDropRules) {
    helper.style = ASM_STYLE_MSDEV;
    helper.ReportMessage(ASM_ERROR, true, 11111, "first");
    helper.ReportMessage(ASM_ERROR, true, 22222, "second on the line");
    helper.ReportMessage(ASM_WARNING, true, 33333, "a warning on the line");
    // Dropped messages leave no trace: the counts and lastId still belong to the first error.
    EXPECT_EQ(helper.errors, 1);
    EXPECT_EQ(helper.warnings, 0);
    EXPECT_EQ(helper.lastId, 11111);
    EXPECT_TRUE(helper.errorWithPosition);
    // Unpositioned messages, the failure reports of the expected-message pragmas and the same line
    // number in another file go through.
    helper.ReportMessage(ASM_ERROR, false, 44444, "no position");
    helper.ReportMessage(ASM_ERROR, true, 72391, "verify_error failed");
    helper.ReportMessage(ASM_WARNING, true, 10369, "verify_warning failed");
    source.file = "src/other.h";
    helper.ReportMessage(ASM_WARNING, true, 55555, "same line, other file");
    // The three errors are 11111, 44444 and 72391; the two warnings are 10369 and 55555.
    EXPECT_EQ(helper.errors, 3);
    EXPECT_EQ(helper.warnings, 2);
    EXPECT_EQ(helper.lastId, 55555);
    // The error of the other file now holds the line.
    helper.ReportMessage(ASM_ERROR, true, 66666, "error in the other file");
    helper.ReportMessage(ASM_ERROR, true, 77777, "dropped");
    source.line = 13;
    helper.ReportMessage(ASM_ERROR, true, 88888, "next line");
    EXPECT_EQ(helper.errors, 5);
    EXPECT_EQ(Take().find("dropped"), std::string::npos);
    // A warning does not hold its line.
    source.line = 20;
    helper.ReportMessage(ASM_WARNING, true, 12345, "warning");
    helper.ReportMessage(ASM_WARNING, true, 12346, "warning");
    EXPECT_EQ(helper.warnings, 4);
    helper.ResetCounts();
    source.line = 13;
    helper.ReportMessage(ASM_ERROR, true, 88888, "again after a reset");
    EXPECT_EQ(helper.errors, 1);
}

TEST_F(Helper_Test, WarningsAsErrorsAndDisabledWarnings) {
    helper.style = ASM_STYLE_GNU;
    helper.DisableWarning(10000);
    helper.DisableWarning(99999);
    helper.DisableWarning(9999); // outside the ids: no effect
    helper.ReportMessage(ASM_WARNING, false, 10000, "disabled");
    helper.ReportMessage(ASM_WARNING, false, 5, "below the ids: as 10000");
    helper.ReportMessage(ASM_WARNING, false, 123456, "above the ids: as 99999");
    // A disabled warning is dropped before it touches the counts, lastId or the console.
    EXPECT_EQ(helper.warnings, 0);
    EXPECT_EQ(helper.lastId, 0);
    EXPECT_EQ(Take(), "");
    helper.ReportMessage(ASM_WARNING, false, 10001, "enabled");
    EXPECT_EQ(helper.warnings, 1);
    // Warnings as errors: a disabled warning counts as an error too.
    helper.warningsAreErrors = true;
    helper.ReportMessage(ASM_WARNING, true, 10000, "now an error");
    EXPECT_EQ(helper.errors, 1);
    // The first line has no place in front because 10001 was reported without a position; the
    // second carries the word error although it was reported as a warning.
    EXPECT_EQ(Take(), "   enabled\n   src/pwm.sta:12: error: [10000] : now an error\n");
}

TEST_F(Helper_Test, SuppressClassesAndVerbosity) {
    helper.style = ASM_STYLE_MSDEV;
    helper.suppress = ASM_SUPPRESS_WARNING;
    // Suppressing a class hides its text only; the message is still counted, as the totals below
    // show.
    helper.ReportMessage(ASM_WARNING, false, 20000, "hidden warning");
    helper.ReportMessage(ASM_ERROR, false, 20001, "shown error");
    helper.suppress = ASM_SUPPRESS_ERROR;
    helper.ReportMessage(ASM_ERROR, false, 20002, "hidden error");
    helper.ReportMessage(ASM_WARNING, false, 20003, "shown warning");
    EXPECT_EQ(Take(), "   shown error\n   shown warning\n");
    // One hidden and one shown message of each severity make two and two.
    EXPECT_EQ(helper.errors, 2);
    EXPECT_EQ(helper.warnings, 2);
    helper.suppress = 0;
    helper.verbosity = 1;
    helper.ReportMessage(ASM_ERROR, false, 20004, "no text below verbosity 2");
    EXPECT_EQ(Take(), "");
    helper.style = ASM_STYLE_ZELT;
    helper.ReportMessage(ASM_ERROR, false, 20005, "the block stays");
    // At verbosity 1 this style still prints the banner and the id line and leaves out just the
    // message text, whereas the style before printed nothing at all.
    EXPECT_EQ(Take(), "*********************     ERROR     *********************\nERROR 20005\n");
}

TEST_F(Helper_Test, OneErrorBlockPerSourceLine) {
    helper.PrintErrorBlock("syntax error", "at 'x'");
    // The second text differs, so it is the source line and not the wording that makes the helper
    // skip the block and its count.
    helper.PrintErrorBlock("syntax error", "again");
    EXPECT_EQ(helper.errors, 1);
    EXPECT_EQ(Take(),
              "*********************     ERROR     *********************\nFILE:   src/pwm.sta, LINE:   12\n"
              "0009: \t  nop;\n0010: \t\tram p <- x;\n0011: \t\n0012: \t  bad   line;\n----> \tsyntax error "
              "at 'x'\n");
    source.line = 14;
    helper.PrintErrorBlock("syntax error", "");
    EXPECT_EQ(helper.errors, 2);
}

TEST_F(Helper_Test, ALongTextIsCutAtTheBuffer) {
    const std::string text(20000, 'x');
    // Passed as an argument to "%s", so the cut happens on the formatted result. One place of the
    // buffer goes to the terminator, hence MESSAGE_BUFFER - 1 characters, and the last + 1 is the
    // line break printed after them.
    helper.ReportMessage(ASM_ERROR, false, 30000, "%s", text.c_str());
    const std::string printed = Take();
    EXPECT_EQ(
        printed.size(),
        std::string("*********************     ERROR     *********************\nERROR 30000\n   ").size() +
            BisonHelper::MESSAGE_BUFFER - 1 + 1);
}

TEST_F(Helper_Test, AMessageAtTheLargestLineShowsItsLines) {
    helper.style = ASM_STYLE_ZELT;
    source.line = INT32_MAX;
    source.lines = {{INT32_MAX - 1, "before"}, {INT32_MAX, "last"}};
    helper.ReportMessage(ASM_ERROR, true, 25952, "Unable to resolve the ALU Source");
    const std::string text = Take();
    // Four digits are a minimum width for the line numbers: 9 prints as 0009, while these ten
    // digits stay whole.
    EXPECT_NE(text.find("LINE 2147483647,   ERROR 25952\n2147483646: \tbefore\n2147483647: \tlast\n"),
              std::string::npos)
        << text;
}
