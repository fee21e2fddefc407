// The message table and the reporting operation.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

// Stands in for the parser's own position tracking. A test sets the public fields directly; each
// method writes its line number even when it returns null, and null files are the default, so a
// test that sets nothing has no position to report.
class Fake_Positions : public Cc_Position_Source {
public:
    const Cc_File_Ref* CurrentFile(int32_t& line) const override {
        line = currentLine;
        return current;
    }
    const Cc_File_Ref* LastFile(int32_t& line) const override {
        line = lastLine;
        return last;
    }
    const Cc_File_Ref* current = nullptr;
    int32_t currentLine = 0;
    const Cc_File_Ref* last = nullptr;
    int32_t lastLine = 0;
};

// Captures what the helper prints in one string. The helper and the fake positions live in the
// fixture, so gtest gives each test new counters, settings and an empty console.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // Output is appended, so one report may arrive in several pieces or print more than one
        // line. Tests that compare the whole console inside a loop must clear it first.
        helper.SetConsole([this](std::string_view text) { console += text; });
        // The helper is handed a pointer, which lets a test move the position between two reports
        // by changing the fields, without registering the source again.
        helper.SetPositionSource(&positions);
    }
    // Splits the console at newlines and drops them. The final newline adds no empty entry:
    // "a\nb\n" gives "a" and "b".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < console.size()) {
            const size_t end = console.find('\n', start);
            lines.push_back(console.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    ParseHelper helper;
    Fake_Positions positions;
    std::string console;
};

TEST(MessageTable, IsSoundAndHoldsTheDocumentedRowsAndOurs) {
    EXPECT_EQ(Cc_Message_Table::Check(), nullptr);
    size_t documented = 0;
    size_t ours = 0;
    // Distinct ids are far fewer than rows because one id may own several: 430 + 14 = 444 rows
    // share 178 ids. Adding or removing a row therefore changes a row count, but changes the id
    // count only if that id has no other row.
    std::set<int32_t> ids;
    for (size_t i = 0; i < Cc_Message_Table::Count(); ++i) {
        const Cc_Message_Row& row = Cc_Message_Table::Rows()[i];
        (row.ours ? ours : documented) += 1;
        ids.insert(row.id);
    }
    EXPECT_EQ(documented, 430u);
    EXPECT_EQ(ids.size(), 178u);
    EXPECT_EQ(ours, 14u);

    struct Lookup {
        int32_t id;
        Cc_Severity severity;
        const char* text;
        bool found;
    };
    // A row is found by id, severity and text together. Id 110 has one text as an error and
    // another as a warning, so the error text looked up as a warning must fail. Id 992 shows two
    // texts under the same id and severity.
    const Lookup lookups[] = {
        {110, CC_SEV_ERROR, "Unable to open file %s", true},
        {110, CC_SEV_WARNING, "unrecognized #pragma token sequence encountered (it is ignored)", true},
        {110, CC_SEV_WARNING, "Unable to open file %s", false},
        {201, CC_SEV_ERROR, "invalid simple escape '\\%c' encountered", true},
        {340, CC_SEV_WARNING, "function defined with no return type, using K&R default of \"int\"", true},
        {200, CC_SEV_ERROR, "syntax error, near 'b'", true}, // the parser supplies the text
        {1, CC_SEV_ERROR, cc_text::NO_CODE_GENERATOR, true},
        {992, CC_SEV_ERROR, "members cannot include _eTPU_constant_table type", true},
        {992, CC_SEV_ERROR, cc_text::CONSTANT_TABLE_TOO_LARGE, true},
        {200, CC_SEV_ERROR, cc_text::LOCAL_LABEL_TOO_LONG, true},
        {200, CC_SEV_WARNING, cc_text::LOCAL_LABEL_TOO_LONG, false},
        {999, CC_SEV_ERROR, "anything", false},
    };
    for (const Lookup& l : lookups)
        EXPECT_EQ(Cc_Message_Table::Find(l.id, l.severity, l.text) != nullptr, l.found)
            << l.id << " " << l.text;
}

TEST_F(Messages, Error110InEveryStyle) {
    const Cc_File_Ref file{"a.c"};
    // Indexed by the style number, so the order of these strings must follow the numeric values of
    // the styles.
    const char* expected[] = {
        "   CC ERROR [110] file \"a.c\" line 12: Unable to open file b.h",
        "   a.c(12) : CC ERROR [110] : Unable to open file b.h",
        "a.c:12: error: [110] : Unable to open file b.h",
        "\"a.c\", line 12: error (dcc:110): Unable to open file b.h",
    };
    for (int32_t style = 0; style < 4; ++style) {
        console.clear();
        helper.messages.style = style;
        helper.messages.errors = 1; // no compiling line
        helper.ReportMessage(110, &file, CC_SEV_ERROR, 12, "Unable to open file %s", "b.h");
        EXPECT_EQ(console, std::string(expected[style]) + "\n") << style;
    }
}

TEST_F(Messages, PrefixesWithoutPositionAndInformation) {
    struct Case {
        int32_t style;
        int32_t severity;
        bool strict;
        const char* line;
    };
    // The strict rows show that a promoted warning is worded as an error but still marked as a
    // warning by origin. Severity 7 is not one of the named levels used here and prints as an
    // error. In the DIAB style nothing separates the closing parenthesis from the text when there
    // is no position.
    const Case cases[] = {
        {CC_STYLE_ZELT, CC_SEV_WARNING, false, "   CC WARNING [330] text"},
        {CC_STYLE_ZELT, CC_SEV_WARNING, true, "   CC ERROR on WARNING [330] text"},
        {CC_STYLE_GNU, CC_SEV_WARNING, true, "error: [on WARNING 330] text"},
        {CC_STYLE_DIAB, CC_SEV_WARNING, false, "warning (dcc:330)text"},
        {CC_STYLE_DIAB, CC_SEV_WARNING, true, "error on warning (dcc:330)text"},
        {CC_STYLE_DIAB, CC_SEV_ERROR, false, "error (dcc:330)text"},
        {CC_STYLE_DIAB, 7, false, "error (dcc:330)text"},
        {CC_STYLE_ZELT, CC_SEV_INFO, false, "   CC INFO [330] text"},
        {CC_STYLE_GNU, CC_SEV_INFO, false, "CC INFO [330] text"},
    };
    for (const Case& c : cases) {
        console.clear();
        helper.messages.style = c.style;
        helper.messages.warningsAreErrors = c.strict;
        helper.messages.errors = 1;
        helper.ReportMessage(330, nullptr, c.severity, 0, "text");
        EXPECT_EQ(console, std::string(c.line) + "\n");
    }
}

TEST_F(Messages, InformationZeroIsShownAndNeverCounted) {
    for (int32_t style = 0; style < 4; ++style) {
        console.clear();
        helper.messages.style = style;
        helper.ReportMessage(
            0, nullptr, CC_SEV_INFO, 0,
            "this error may be due to not running in eTPU-C compatibility mode (-mode=ETPUC)");
        // Searches for a part of the output because the styles differ in what precedes "CC INFO",
        // and because the counters are still zero, which can put a compiling line in front.
        EXPECT_NE(console.find("CC INFO [0] this error"), std::string::npos) << console;
    }
    EXPECT_EQ(helper.messages.errors, 0u);
    EXPECT_EQ(helper.messages.warnings, 0u);
    EXPECT_FALSE(helper.Failed());
}

TEST_F(Messages, CompilingLineBeforeTheFirstCountedMessage) {
    helper.settings.sourcePath = "a.c";
    helper.ReportMessage(0, nullptr, CC_SEV_INFO, 0, "one");
    // The information message above left both counters at zero, so the compiling line is printed
    // again here. This warning is then counted, and the error after it gets none.
    helper.ReportMessage(300, nullptr, CC_SEV_WARNING, 0, "two");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "three");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"   compiling 'a.c'...", "   CC INFO [0] one",
                                                 "   compiling 'a.c'...", "   CC WARNING [300] two",
                                                 "   CC ERROR [301] three"}));
}

TEST_F(Messages, DisabledWarningIsNeitherPrintedNorCounted) {
    // Disabling an id wins over warningsAreErrors: the report raises suppressedWarnings alone, so
    // it cannot make the run fail. This differs from the suppress mask, under which hidden
    // messages are still counted.
    helper.messages.enabled[350] = 0;
    helper.messages.warningsAreErrors = true;
    helper.ReportMessage(350, nullptr, CC_SEV_WARNING, 0, "variable '%s' not used", "x");
    EXPECT_EQ(console, "");
    EXPECT_EQ(helper.messages.warnings, 0u);
    EXPECT_EQ(helper.messages.suppressedWarnings, 1u);
    EXPECT_FALSE(helper.Failed());
}

TEST_F(Messages, FirstIdAndExitCode) {
    struct Report {
        int32_t id;
        int32_t severity;
    };
    struct Case {
        const char* name;
        bool strictFirst; // warnings as errors from the start
        bool strictLater; // switched on after the reports (as -warnError after -I=)
        std::vector<Report> reports;
        bool failed;
        int32_t exitCode;
    };
    // Severity 0 is an error and 1 a warning in these rows. The exit code is the first error's id,
    // or the first warning's id if there was no error, held to at most 255. So 350 gives 255, and
    // 512 does too; cut to its low eight bits it would be 0 and look like success.
    const Case cases[] = {
        {"first warning under strict", true, false, {{350, 1}, {101, 1}}, true, 255},
        {"an error replaces a warning's id", true, false, {{120, 1}, {121, 0}, {122, 0}}, true, 121},
        {"the first error wins", false, false, {{122, 0}, {121, 0}}, true, 122},
        {"warnings alone pass", false, false, {{101, 1}}, false, 0},
        {"a warning counted before -warnError", false, true, {{101, 1}}, true, 101},
        {"an id of 512 still fails", false, false, {{512, 0}}, true, 255},
        {"error 1", false, false, {{1, 0}}, true, 1},
    };
    for (const Case& c : cases) {
        // The first id and the counters last as long as the helper, so each case needs its own;
        // sharing the fixture's would carry one case's result into the next.
        ParseHelper h;
        h.SetConsole([](std::string_view) {});
        h.messages.warningsAreErrors = c.strictFirst;
        for (const Report& r : c.reports)
            h.ReportMessage(r.id, nullptr, r.severity, 0, "x");
        // Set after the reports but before Failed(), which shows that the flag is read when the
        // result is asked for, and that warnings counted earlier still cause failure.
        if (c.strictLater)
            h.messages.warningsAreErrors = true;
        EXPECT_EQ(h.Failed(), c.failed) << c.name;
        // The code is compared only for failing cases, so the 0 in the passing row is just a
        // filler.
        if (c.failed) {
            EXPECT_EQ(h.FailureExitCode(), c.exitCode) << c.name;
        }
    }
}

TEST_F(Messages, VerbosityOneShowsOnlyErrorsOfTheHundredGroup) {
    helper.messages.verbosity = 1;
    // Errors still print with this value, so a limit of zero does not cut off output.
    helper.messages.limit = 0;
    helper.ReportMessage(101, nullptr, CC_SEV_WARNING, 0, "w");
    helper.ReportMessage(300, nullptr, CC_SEV_ERROR, 0, "e300");
    helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 0, "e110");
    helper.ReportMessage(199, nullptr, CC_SEV_ERROR, 0, "e199");
    helper.ReportMessage(200, nullptr, CC_SEV_ERROR, 0, "e200");
    // Ids 110 and 199 pass while 200 and 300 do not, and warning 101 is hidden despite its id. The
    // four errors are counted whether shown or not.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"   CC ERROR [110] e110", "   CC ERROR [199] e199"}));
    EXPECT_EQ(helper.messages.errors, 4u);
}

TEST_F(Messages, LimitStopsPrintingButNotCounting) {
    // With a limit of 2, w1 and w2 print and the compiling line uses up none of the allowance. The
    // notice takes the place of w3, e1 still gets through, and a second notice replaces e2. The
    // counters go on to 3 warnings and 2 errors.
    helper.messages.limit = 2;
    helper.messages.errors = 0;
    helper.ReportMessage(300, nullptr, CC_SEV_WARNING, 0, "w1");
    helper.ReportMessage(300, nullptr, CC_SEV_WARNING, 0, "w2");
    helper.ReportMessage(300, nullptr, CC_SEV_WARNING, 0, "w3");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "e1");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "e2");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "   compiling ...", "   CC WARNING [300] w1", "   CC WARNING [300] w2",
                  "   Message limit exceeded; disabling all non-error message output!",
                  "   CC ERROR [301] e1", "   Message limit exceeded; disabling all message output!"}));
    EXPECT_EQ(helper.messages.warnings, 3u);
    EXPECT_EQ(helper.messages.errors, 2u);
}

TEST_F(Messages, SuppressionClasses) {
    // The mask hides the two classes but both reports are still counted, so a hidden error can
    // still affect the result.
    helper.messages.suppress = CC_SUPPRESS_WARNING | CC_SUPPRESS_ERROR;
    helper.ReportMessage(300, nullptr, CC_SEV_WARNING, 0, "w");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "e");
    helper.ReportMessage(0, nullptr, CC_SEV_INFO, 0, "i");
    // The suppressed warning was the first counted message, so no compiling line follows.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"   CC INFO [0] i"}));
    EXPECT_EQ(helper.messages.errors, 1u);
    EXPECT_EQ(helper.messages.warnings, 1u);
}

TEST_F(Messages, PositionFromTheIncludeStackAndAfterIt) {
    helper.messages.errors = 1;
    // The literal holds three backslashes in a row; the expected output has one, so repeated
    // separators are merged for printing.
    const Cc_File_Ref header{"inc\\\\\\x.h"};
    const Cc_File_Ref main{"a.c"};
    positions.current = &header;
    positions.currentLine = 7;
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "current");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 3, "given line");
    helper.ReportMessage(301, &main, CC_SEV_ERROR, -1, "given file");
    positions.current = nullptr;
    positions.last = &main;
    positions.lastLine = 40;
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "after the parse");
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 9, "after the parse, given line");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "   CC ERROR [301] file \"inc\\x.h\" line 7: current",
                           "   CC ERROR [301] file \"inc\\x.h\" line 3: given line",
                           "   CC ERROR [301] file \"a.c\" line 7: given file",
                           "   CC ERROR [301] file \"a.c\" line 40: after the parse",
                           "   CC ERROR [301] file \"a.c\" line 9: after the parse, given line",
                       }));
}

TEST_F(Messages, AbsolutePathForm) {
    helper.messages.errors = 1;
    helper.messages.pathForm = 1;
    // The path is already absolute, so the result does not depend on the working directory; "y/.."
    // is folded away, leaving "/x/a.c".
    const Cc_File_Ref file{"/x/y/../a.c"};
    helper.ReportMessage(301, &file, CC_SEV_ERROR, 2, "t");
    EXPECT_EQ(console, "   CC ERROR [301] file \"/x/a.c\" line 2: t\n");
}

TEST_F(Messages, OverlongMessageIsCut) {
    helper.messages.errors = 1;
    const std::string huge(40000, 'x');
    helper.ReportMessage(301, nullptr, CC_SEV_ERROR, 0, "%s", huge.c_str());
    // The sum is the three-space indent, MAX_MESSAGE - 1 characters and the newline. The "CC ERROR
    // [301] " prefix falls within those characters, so a longer prefix leaves less room for the
    // text.
    EXPECT_EQ(console.size(), 3 + ParseHelper::MAX_MESSAGE - 1 + 1);
}

} // namespace
