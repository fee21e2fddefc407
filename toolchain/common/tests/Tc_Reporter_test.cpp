/*
 * Drives Tc_Reporter with made-up tool texts and compares the exact console output and the counts
 * left in Tc_Message_State. A message passes the warning switches first, then it is counted, and
 * only then do verbosity, suppression and the limit decide whether it is printed. That is why the
 * tests check counts and output separately. The last test looks up the words of -verbSuppress= and
 * -msgStyle=.
 */
#include "toolchain/common/Tc_Reporter.h"

#include <gtest/gtest.h>

namespace {

// The rows stand in the order of Tc_Msg_Style, which indexes them. The null in the first row
// selects the built-in form, prefix first and then the file and line. The prefixes of the first
// two rows are equal, so there only the positioned form tells the styles apart.
const Tc_Tool_Messages kTool = {
    "T INFO [%d] ",
    {
        {"T ERROR [%d] ", "T WARNING [%d] ", "T ERROR on WARNING [%d] ", nullptr},
        {"T ERROR [%d] ", "T WARNING [%d] ", "T ERROR on WARNING [%d] ", "%s(%d) : %s: "},
        {"error: [%d] ", "warning: [%d] ", "error: [on WARNING %d] ", "%s:%d: %s: "},
        {"error (dcc:%d)", "warning (dcc:%d)", "error on warning (dcc:%d)", "\"%s\", line %d: %s: "},
    },
    "   working on '%s'...\n",
    "   working ...\n",
    true,
};

// The attribute lets the compiler check the arguments from the sixth on against format, the fifth.
void Report(Tc_Reporter& reporter, int32_t id, Tc_Severity severity, const std::string& source,
            const char* format, ...) __attribute__((format(printf, 5, 6)));
void Report(Tc_Reporter& reporter, int32_t id, Tc_Severity severity, const std::string& source,
            const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The empty braces make a position with known false, so messages sent this way carry no file
    // or line.
    reporter.Report(id, severity, {}, source, format, arguments);
    va_end(arguments);
}

// One run with its own state and captured console. The reporter refers to state and the callback
// captures this, so a Reporting has to be used where it was made and not copied.
struct Reporting {
    Tc_Message_State state;
    Tc_Reporter reporter{kTool, state};
    std::string console;
    Reporting() {
        reporter.SetConsole([this](std::string_view t) { console.append(t); });
    }
    // The hidden this counts as the first argument, which makes format the fifth here as well.
    void Report(int32_t id, Tc_Severity severity, Tc_Position where, const char* format, ...)
        __attribute__((format(printf, 5, 6))) {
        va_list arguments;
        va_start(arguments, format);
        // With an empty source the first line takes its form without a name, "   working ...".
        reporter.Report(id, severity, where, "", format, arguments);
        va_end(arguments);
    }
};

} // namespace

TEST(Tc_Reporter, LineOfEachStyleSeverityAndPosition) {
    const Tc_Position at{true, "a.c", 7};
    const Tc_Position nowhere;
    struct Case {
        int32_t style;
        Tc_Severity severity;
        bool warningsAreErrors;
        Tc_Position where;
        const char* line;
    } cases[] = {
        {TC_STYLE_ZELT, TC_SEV_ERROR, false, at, "   T ERROR [12] file \"a.c\" line 7: text 5\n"},
        {TC_STYLE_ZELT, TC_SEV_WARNING, false, nowhere, "   T WARNING [12] text 5\n"},
        {TC_STYLE_ZELT, TC_SEV_WARNING, true, at, "   T ERROR on WARNING [12] file \"a.c\" line 7: text 5\n"},
        {TC_STYLE_ZELT, TC_SEV_INFO, true, nowhere, "   T INFO [12] text 5\n"},
        {TC_STYLE_MSDV, TC_SEV_ERROR, false, at, "   a.c(7) : T ERROR [12] : text 5\n"},
        {TC_STYLE_GNU, TC_SEV_WARNING, false, at, "a.c:7: warning: [12] : text 5\n"},
        {TC_STYLE_GNU, TC_SEV_WARNING, true, nowhere, "error: [on WARNING 12] text 5\n"},
        {TC_STYLE_DIAB, TC_SEV_ERROR, false, at, "\"a.c\", line 7: error (dcc:12): text 5\n"},
        {TC_STYLE_DIAB, TC_SEV_WARNING, true, at, "\"a.c\", line 7: error on warning (dcc:12): text 5\n"},
        {7, TC_SEV_ERROR, false, nowhere,
         "T ERROR [12] text 5\n"}, // an unknown style prints as ZELT, unindented
    };
    for (const Case& c : cases) {
        Reporting run;
        run.state.style = c.style;
        run.state.warningsAreErrors = c.warningsAreErrors;
        run.Report(12, c.severity, c.where, "text %d", 5);
        // For GNU the form "%s:%d: %s: " takes a.c, 7 and "warning: [12] ", giving "a.c:7:
        // warning: [12] : "; the blank before the last colon comes from the prefix. ZELT and MSDV
        // lines are indented by three blanks, GNU and DIAB lines are not. warningsAreErrors
        // changes the prefix of warnings only: the informational case stays INFO.
        EXPECT_EQ(run.console, std::string("   working ...\n") + c.line) << c.line;
    }
}

TEST(Tc_Reporter, CountsAndTheIdsARunFailsWith) {
    Reporting run;
    run.Report(3, TC_SEV_INFO, {}, "i");
    run.Report(40, TC_SEV_WARNING, {}, "w");
    run.Report(41, TC_SEV_WARNING, {}, "w");
    EXPECT_EQ(run.state.warnings, 2u);
    EXPECT_EQ(run.state.firstWarningId, 40);
    EXPECT_EQ(run.state.firstId, 0);
    EXPECT_FALSE(run.reporter.Failed());
    // Switched on only after both warnings were counted: Failed combines the switch and the count
    // when it is called, so the order does not matter.
    run.state.warningsAreErrors = true;
    EXPECT_TRUE(run.reporter.Failed()) << "warnings counted before -warnError still fail the run";
    run.Report(50, TC_SEV_ERROR, {}, "e");
    run.Report(51, TC_SEV_ERROR, {}, "e");
    EXPECT_EQ(run.state.errors, 2u);
    // The id stays with the first error, 50, although 51 was counted after it.
    EXPECT_EQ(run.state.firstId, 50);

    Reporting strict;
    strict.state.warningsAreErrors = true;
    strict.Report(60, TC_SEV_WARNING, {}, "w");
    strict.Report(61, TC_SEV_ERROR, {}, "e");
    EXPECT_EQ(strict.state.firstId, 61) << "the error count decides: the first error's id wins";
    strict.Report(62, TC_SEV_WARNING, {}, "w");
    // A warning that follows a counted error must not take over the id, even while warnings count
    // as errors.
    EXPECT_EQ(strict.state.firstId, 61);
}

TEST(Tc_Reporter, DisabledWarningsAreOnlyCounted) {
    Reporting run;
    run.state.enabled.Disable(130);
    run.state.enabled.Disable(5000); // outside the range: nothing
    run.Report(130, TC_SEV_WARNING, {}, "turned off");
    run.Report(131, TC_SEV_WARNING, {}, "on");
    // Ids outside 0 to 999 have no switch and count as on, so this warning is counted and 5000
    // cannot be turned off.
    run.Report(5000, TC_SEV_WARNING, {}, "on");
    run.Report(130, TC_SEV_ERROR, {}, "errors are never off");
    // Of the four reports, warning 130 is the suppressed one, 131 and 5000 are the two warnings,
    // and 130 as an error is counted because the switches apply to warnings alone.
    EXPECT_EQ(run.state.suppressedWarnings, 1u);
    EXPECT_EQ(run.state.warnings, 2u);
    EXPECT_EQ(run.state.errors, 1u);
    EXPECT_EQ(run.console.find("turned off"), std::string::npos) << run.console;
}

TEST(Tc_Reporter, VerbositySuppressionAndTheFirstLine) {
    // The first line appears only together with a message that is really printed, so a suppressed
    // message leaves the console empty. At verbosity 1 error 150 passes but error 12 does not, and
    // at 0 nothing does.
    struct Case {
        int32_t verbosity;
        uint32_t suppress;
        int32_t id;
        Tc_Severity severity;
        const char* console;
    } cases[] = {
        {5, 0, 12, TC_SEV_ERROR, "   working ...\n   T ERROR [12] m\n"},
        {2, 0, 12, TC_SEV_WARNING, "   working ...\n   T WARNING [12] m\n"},
        {1, 0, 150, TC_SEV_ERROR, "   T ERROR [150] m\n"}, // command-line errors only, no first line
        {1, 0, 12, TC_SEV_ERROR, ""},
        {1, 0, 150, TC_SEV_WARNING, ""},
        {0, 0, 150, TC_SEV_ERROR, ""},
        {5, TC_SUPPRESS_ERROR, 12, TC_SEV_ERROR, ""},
        {5, TC_SUPPRESS_ERROR, 12, TC_SEV_WARNING, "   working ...\n   T WARNING [12] m\n"},
        {5, TC_SUPPRESS_WARNING, 12, TC_SEV_WARNING, ""},
        {5, TC_SUPPRESS_BANNER, 12, TC_SEV_ERROR, "   T ERROR [12] m\n"},
    };
    for (const Case& c : cases) {
        Reporting run;
        run.state.verbosity = c.verbosity;
        run.state.suppress = c.suppress;
        run.Report(c.id, c.severity, {}, "m");
        EXPECT_EQ(run.console, c.console) << c.verbosity << " " << c.suppress << " " << c.id;
        // One message per run, so the sum is 1 whichever severity it had.
        EXPECT_EQ(run.state.errors + run.state.warnings, 1u) << "suppressed messages still count";
    }
    // A tool whose first line is no banner prints it whatever BANNER says; with a source, it names it.
    Tc_Tool_Messages plain = kTool;
    plain.firstLineIsBanner = false;
    Tc_Message_State state;
    state.suppress = TC_SUPPRESS_BANNER;
    // The reporter keeps references to both, so the changed texts and the state must outlive it.
    Tc_Reporter reporter(plain, state);
    std::string console;
    reporter.SetConsole([&console](std::string_view t) { console.append(t); });
    // The free function is used because the one in Reporting passes no source.
    Report(reporter, 1, TC_SEV_INFO, "s.c", "m");
    EXPECT_EQ(console, "   working on 's.c'...\n   T INFO [1] m\n");
}

TEST(Tc_Reporter, TheLimitStopsOutputButNotCounting) {
    Reporting quiet;
    quiet.state.limit = 2;
    for (int32_t id : {1, 2, 3})
        quiet.Report(id, TC_SEV_WARNING, {}, "w");
    // Warning 3 is missing from the console but still counted below. Comparing the whole text also
    // shows that the notice comes once.
    EXPECT_EQ(quiet.console, "   working ...\n   T WARNING [1] w\n   T WARNING [2] w\n"
                             "   Message limit exceeded; disabling all non-error message output!\n");
    // Errors still show until the limit is passed again with an error counted.
    quiet.Report(4, TC_SEV_ERROR, {}, "e");
    quiet.Report(5, TC_SEV_ERROR, {}, "e");
    EXPECT_EQ(quiet.state.warnings, 3u);
    EXPECT_EQ(quiet.state.errors, 2u);
    EXPECT_NE(
        quiet.console.find("   T ERROR [4] e\n   Message limit exceeded; disabling all message output!\n"),
        std::string::npos)
        << quiet.console;
    // By now the second notice has turned off errors too: error 5 raises the count to 2 without a
    // line.
    EXPECT_EQ(quiet.console.find("[5]"), std::string::npos) << quiet.console;
}

TEST(Tc_Reporter, SuppressionWordsAndStyleWords) {
    struct Case {
        const char* word;
        uint32_t bit;
    } cases[] = {{"BANNER", TC_SUPPRESS_BANNER},
                 {"summary", TC_SUPPRESS_SUMMARY},
                 {"Warning", TC_SUPPRESS_WARNING},
                 {"ERROR", TC_SUPPRESS_ERROR},
                 {"ERRORS", 0},
                 {"", 0}};
    // Only whole words match: "ERRORS" begins with a known word and still gives 0, as "GNUX" below
    // finds no style.
    for (const Case& c : cases)
        EXPECT_EQ(Tc_SuppressClass(c.word), c.bit) << c.word;
    // Must be an ASSERT: after a null result the next line would dereference it.
    ASSERT_NE(Tc_FindStyle(kTcStyleWords, 4, "gnu"), nullptr);
    EXPECT_EQ(Tc_FindStyle(kTcStyleWords, 4, "gnu")->style, TC_STYLE_GNU);
    EXPECT_EQ(Tc_FindStyle(kTcStyleWords, 4, "GNUX"), nullptr);
}
