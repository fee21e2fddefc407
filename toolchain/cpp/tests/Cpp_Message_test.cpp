// Message lines: styles, positions, the switches that act on them, and the counting that decides
// the exit code.

#include <string>
#include <vector>

#include "common/File_Name.h"
#include "common/Text.h"
#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

// Runs the preprocessor on tiny sources through the fixture and checks three results together: the
// exit code, the console text and the preprocessed output. The sources provoke known messages,
// mostly warning 130 from an unmatched comment end and error 132 from #error, while the arguments
// change how these are worded, shown or counted. Showing and counting are kept apart: a message
// hidden by verbosity or suppression can still decide the exit code, but a disabled warning does
// not count at all. One test also feeds a printed line to the engine's own parser, so the default
// wording is a format that other code depends on.
class Cpp_Message_Test : public Cpp_Program_Test {};

const char kErrorSource[] = "int a;\n#error boom  here\n";

TEST_F(Cpp_Message_Test, StylesWithAPosition) {
    const struct {
        const char* style;
        const char* line;
    } cases[] = {
        {"-msgStyle=ZELT",
         "   CPP ERROR [132] file \"src.c\" line 2: #error directive encountered; message is \"boom  here\""},
        {"-msgStyle=MSDV",
         "   src.c(2) : CPP ERROR [132] : #error directive encountered; message is \"boom  here\""},
        {"-msgStyle=GNU", "src.c:2: error: [132] : #error directive encountered; message is \"boom  here\""},
        {"-msgStyle=DIAB",
         "\"src.c\", line 2: error (dcc:132): #error directive encountered; message is \"boom  here\""},
    };
    for (const auto& c : cases) {
        const Cpp_Run run = Preprocess(kErrorSource, {c.style});
        EXPECT_EQ(run.code, 132);
        EXPECT_TRUE(HasMessage(run, c.line)) << c.style << "\n" << run.console;
        // An #error does not stop the output. Its line comes out empty, so the two source lines
        // still give two lines after the marker.
        EXPECT_EQ(run.output, "# 1 \"src.c\"\nint a;\n\n");
    }
}

TEST_F(Cpp_Message_Test, StylesWithoutAPosition) {
    // The source exists, so the unknown option is the only thing to complain about and the message
    // has no file or line to name.
    Write("a.c", "x\n");
    const struct {
        const char* style;
        const char* line;
    } cases[] = {
        {"-msgStyle=ZELT", "   CPP ERROR [100] Unknown options found in the command line arguments."},
        {"-msgStyle=MSDV", "   CPP ERROR [100] Unknown options found in the command line arguments."},
        {"-msgStyle=GNU", "error: [100] Unknown options found in the command line arguments."},
        {"-msgStyle=DIAB", "error (dcc:100)Unknown options found in the command line arguments."},
    };
    for (const auto& c : cases) {
        const Cpp_Run run = RunArgs({c.style, "a.c", "-oops"});
        EXPECT_EQ(run.code, 100);
        EXPECT_TRUE(HasMessage(run, c.line)) << c.style << "\n" << run.console;
    }
}

// The same warning is run with and without -warnError in three styles. Counting it as an error
// changes the prefix and turns the exit code from 0 into the warning's own id, 130; the text after
// the prefix stays the same.
TEST_F(Cpp_Message_Test, WarningPrefixesAndWarningsAsErrors) {
    const std::string source = "a */ b\n";
    const struct {
        std::vector<std::string> args;
        int32_t code;
        const char* line;
    } cases[] = {
        {{}, 0, "   CPP WARNING [130] file \"src.c\" line 1: unmatched comment end '*/' found and ignored"},
        {{"-warnError"},
         130,
         "   CPP ERROR on WARNING [130] file \"src.c\" line 1: unmatched comment end '*/' found and ignored"},
        {{"-warnError", "-msgStyle=GNU"},
         130,
         "src.c:1: error: [on WARNING 130] : unmatched comment end '*/' found and ignored"},
        {{"-msgStyle=GNU"}, 0, "src.c:1: warning: [130] : unmatched comment end '*/' found and ignored"},
        {{"-warnError", "-msgStyle=DIAB"},
         130,
         "\"src.c\", line 1: error on warning (dcc:130): unmatched comment end '*/' found and ignored"},
        {{"-msgStyle=DIAB"},
         0,
         "\"src.c\", line 1: warning (dcc:130): unmatched comment end '*/' found and ignored"},
    };
    for (const auto& c : cases) {
        const Cpp_Run run = Preprocess(source, c.args);
        EXPECT_EQ(run.code, c.code) << run.console;
        EXPECT_TRUE(HasMessage(run, c.line)) << run.console;
        // The stray comment end passes through unchanged in each case, even when the warning fails
        // the run.
        EXPECT_EQ(Body(run.output), "a */ b\n");
    }
}

TEST_F(Cpp_Message_Test, DisabledWarningIsSilentAndNeverFails) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-warnDis=130"}, std::vector<std::string>{"-warnDis=130", "-warnError"}}) {
        const Cpp_Run run = Preprocess("a */ b\n", args);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.messages.empty()) << run.console;
        // The "preprocessing" line belongs to the first message printed, so a run with nothing to
        // say must not print it either.
        EXPECT_EQ(run.console.find("preprocessing"), std::string::npos);
    }
    // The disabled warning does not take the first id: the later error's id is the exit code.
    const Cpp_Run run = Preprocess("a */ b\n#error x\n", {"-warnDis=130", "-warnError"});
    EXPECT_EQ(run.code, 132);
}

TEST_F(Cpp_Message_Test, FirstErrorIdDecidesTheExitCode) {
    EXPECT_EQ(Preprocess("a */ b\n#error x\n", {"-warnError"}).code, 132)
        << "an error replaces a warning's id";
    EXPECT_EQ(Preprocess("a */ b\n#error x\n").code, 132);
    EXPECT_EQ(Preprocess("#error x\n#line 3\n").code, 132);
    EXPECT_EQ(Preprocess("#line 3\n#error x\n").code, 1);
    // A warning of the command line, before -warnError is read, still fails the run.
    EXPECT_EQ(Preprocess("int x;\n", {"-I=nowhere", "-warnError"}).code, 101);
}

TEST_F(Cpp_Message_Test, SuppressionAndVerbosity) {
    // Suppressing a class of messages only hides it. The error still counts, so the code stays 132
    // on a console that shows no error.
    Cpp_Run run = Preprocess(kErrorSource, {"-verbSuppress=ERROR"});
    EXPECT_EQ(run.code, 132);
    EXPECT_EQ(run.console.find("CPP ERROR"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("preprocessing"), std::string::npos) << run.console;

    run = Preprocess("a */ b\n", {"-verbSuppress=WARNING"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.console.find("WARNING"), std::string::npos) << run.console;

    run = Preprocess("a */ b\n#error z\n", {"-verb=2"});
    // The whole console is compared, which also fixes the order: the "preprocessing" line once,
    // ahead of the first message, then the messages in source order.
    EXPECT_EQ(run.console,
              "   preprocessing 'src.c'...\n"
              "   CPP WARNING [130] file \"src.c\" line 1: unmatched comment end '*/' found and ignored\n"
              "   CPP ERROR [132] file \"src.c\" line 2: #error directive encountered; message is \"z\"\n");

    // At verbosity 1 only the option and file errors (ids 100 to 199) are printed.
    run = RunArgs({"-verb=1", "missing.c"});
    EXPECT_EQ(run.console, "   CPP ERROR [110] File missing.c does not exist\n");
    // The stray #endif has id 200, just outside the printed range, so the console stays empty
    // while the exit code still reports it.
    run = Preprocess("#endif\n", {"-verb=1"});
    EXPECT_EQ(run.code, 200);
    EXPECT_EQ(run.console, "");
    run = Preprocess(kErrorSource, {"-verb=1"});
    EXPECT_EQ(run.console, "   CPP ERROR [132] file \"src.c\" line 2: #error directive encountered; message "
                           "is \"boom  here\"\n");
    run = Preprocess(kErrorSource, {"-verb=0"});
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.code, 132);
}

TEST_F(Cpp_Message_Test, MessageLimit) {
    std::string source;
    for (int i = 0; i < 55; ++i)
        source += "*/\n";
    source += "#error last\n#error after\n";
    const Cpp_Run run = Preprocess(source);
    EXPECT_EQ(run.code, 132);
    ASSERT_EQ(run.messages.size(), 53u) << run.console;
    EXPECT_EQ(run.messages[49],
              "   CPP WARNING [130] file \"src.c\" line 50: unmatched comment end '*/' found and ignored");
    EXPECT_EQ(run.messages[50], "   Message limit exceeded; disabling all non-error message output!");
    EXPECT_EQ(run.messages[51],
              "   CPP ERROR [132] file \"src.c\" line 56: #error directive encountered; message is \"last\"");
    EXPECT_EQ(run.messages[52], "   Message limit exceeded; disabling all message output!");

    // Two warnings and the notice make three entries; the third warning is dropped.
    const Cpp_Run limited = Preprocess("*/\n*/\n*/\n", {"-msgLimit=2"});
    ASSERT_EQ(limited.messages.size(), 3u) << limited.console;
    EXPECT_EQ(limited.messages[2], "   Message limit exceeded; disabling all non-error message output!");
}

TEST_F(Cpp_Message_Test, AbsolutePathsAndTheEnginesParser) {
    Write("sub/h.h", "#error in header\n");
    Cpp_Run run = Preprocess("\n#include \"sub/h.h\"\n", {"-msgPath=ABS"});
    const std::string abs = win::GetFullPathName((m_dir + "sub/h.h").c_str());
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [132] file \"" + abs +
                                    "\" line 1: #error directive encountered; message is \"in header\""))
        << run.console;

    // The default line is what the engine reads back.
    run = Preprocess("\n#include \"sub/h.h\"\n");
    ASSERT_FALSE(run.messages.empty());
    File_Name file;
    // The starting values differ from the expected results, so a parser that returned 0 without
    // filling them in would fail the checks below.
    int32_t line = -1;
    int32_t kind = 0;
    const char* text = nullptr;
    ASSERT_EQ(Text::ParseCppMessage(run.messages[0].c_str(), file, line, kind, text), 0) << run.messages[0];
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(line, 0);
    EXPECT_STREQ(text, "#error directive encountered; message is \"in header\"");
    // The path comes back with the doubled backslash that the message carries; the parser does not
    // undo the doubling.
    EXPECT_STREQ(file.path(), "sub\\\\h.h");
}

TEST_F(Cpp_Message_Test, MessageAfterTheLastFileClosed) {
    // The syntax error at the very end names the source and its line count less one.
    const Cpp_Run run = Preprocess("#if 1\na\nb\n");
    EXPECT_EQ(run.code, 133);
    EXPECT_TRUE(
        HasMessage(run, "   CPP ERROR [133] file \"src.c\" line 4: balancing #endif not found in this file"))
        << run.console;
    EXPECT_TRUE(HasMessage(
        run, "   CPP ERROR [200] file \"src.c\" line 3: preprocessing syntax error, unexpected EOF "
             "encountered, expected '#endif'"))
        << run.console;
}

} // namespace
