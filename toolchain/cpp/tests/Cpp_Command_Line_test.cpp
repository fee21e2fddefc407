// The command line: options, their order of checking, the counting of arguments and exit codes.

#include <string>
#include <vector>

#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

// Runs the preprocessor with chosen argument lists and compares its exit code, console text and
// written files with expected values. RunArgs takes a whole argument list, so a test must first
// Write the sources it names; Preprocess takes the source text itself plus extra options. Both
// return a Cpp_Run, and the tests read its code, console, messages and output. Rules that fit one
// run per row stand in tables, while order of output, deletion of files and the two list modes
// have tests of their own.
struct Option_Case {
    const char* what;
    // The program name is not part of the list: in {"a.c", "-d=X=\xe9"} the program itself counts
    // the second entry as argument 2.
    std::vector<std::string> args;
    int32_t code;
    const char* printed; // a line the program must print ("" for none)
};

class Cpp_Command_Line_Test : public Cpp_Program_Test {};

// Three exit codes separate the outcomes: 1 for help, version and a verbosity outside 0 to 9, 100
// for other bad options, and 110 when the source file is not named or not found. The number in
// brackets need not equal the exit code, since a bad verbosity prints [100] but returns 1.
TEST_F(Cpp_Command_Line_Test, ExitCodesAndMessagesOfTheOptions) {
    Write("a.c", "int a;\n");
    // b.c has to exist, so that the row with two file names can fail for their number and not for
    // a file that cannot be found.
    Write("b.c", "int b;\n");
    // A repeated -verb=, -mode= or -warnError is refused with the same code as a misspelt option,
    // and letter case does not hide the repetition. The row with -warnDis=1000 before -verb=6
    // still expects the echo line, so the level also holds for options that stand in front of it.
    // Empty or useless -d= and -I= values give a warning and leave the code at 0.
    const Option_Case cases[] = {
        {"no arguments", {}, 1, "Example command line:"},
        {"help form -h", {"-h", "a.c"}, 1, "Options:"},
        {"help form in capitals", {"-H"}, 1, "Options:"},
        {"help form /?", {"/?"}, 1, "Options:"},
        {"help form ?", {"?"}, 1, "Options:"},
        {"version", {"-version", "a.c"}, 1, "ZELT C Preprocessor Version 2.22 Build B"},
        {"verbosity 10",
         {"-verb=10", "a.c"},
         1,
         "   CPP ERROR [100] Invalid verbosity value of 10 specified; must be in [0, 9]"},
        {"verbosity -1",
         {"-verb=-1", "a.c"},
         1,
         "   CPP ERROR [100] Invalid verbosity value of -1 specified; must be in [0, 9]"},
        {"two file names",
         {"a.c", "b.c"},
         100,
         "   CPP ERROR [100] Unknown options found in the command line arguments."},
        {"two -verb=",
         {"-verb=3", "-verb=4", "a.c"},
         100,
         "   CPP ERROR [100] Unknown options found in the command line arguments."},
        {"two -mode=", {"-mode=ETPUC", "-MODE=AUSY", "a.c"}, 100, ""},
        {"two -warnError", {"-warnError", "-warnerror", "a.c"}, 100, ""},
        {"misspelt option",
         {"-verbos=3", "a.c"},
         100,
         "   CPP ERROR [100] Unknown options found in the command line arguments."},
        {"bad mode", {"-mode=C99", "a.c"}, 100, "   CPP ERROR [100] Invalid -mode 'C99' specified."},
        {"bad style", {"-msgStyle=VIM", "a.c"}, 100, "   CPP ERROR [100] Invalid -msgstyle 'VIM' specified."},
        {"bad path form",
         {"-msgPath=REL", "a.c"},
         100,
         "   CPP ERROR [100] Invalid -msgpath 'REL' specified."},
        {"negative limit",
         {"-msgLimit=-1", "a.c"},
         100,
         "   CPP ERROR [100] Invalid -msglimit number -1 specified."},
        {"no file name",
         {"-verb=5"},
         110,
         "   CPP ERROR [110] No filename found among the command line arguments"},
        {"missing file", {"missing.c"}, 110, "   CPP ERROR [110] File missing.c does not exist"},
        {"unknown suppression runs, then fails",
         {"-verbSuppress=NOISE", "a.c"},
         100,
         "   CPP ERROR [100] Verbosity suppression class type specified with -verbSuppress=<TYPE> 'NOISE' "
         "not valid"},
        {"options in any case", {"-MSGSTYLE=gnu", "-VERB=5", "-MODE=etpuc", "-MSGPATH=asis", "a.c"}, 0, ""},
        {"file name among the options", {"-verb=2", "a.c", "-msgLimit=3"}, 0, ""},
        {"-warnDis= outside the ids",
         {"-warnDis=1000", "-verb=6", "a.c"},
         0,
         "   Disabling warning 1000 (-warnDis=1000)"},
        {"empty -d=",
         {"-d=", "a.c"},
         0,
         "   CPP WARNING [101] Empty macro definition specified with -d=<macro>; it is being ignored"},
        {"empty -I=",
         {"-I=", "a.c"},
         0,
         "   CPP WARNING [101] Empty path specified with -I=<path>; it is being ignored"},
        {"missing -I= folder",
         {"-I=nowhere", "a.c"},
         0,
         "   CPP WARNING [101] Path specified with -I=<path> 'nowhere' cannot be found or is empty; it is "
         "being ignored"},
    };
    for (const Option_Case& c : cases) {
        const Cpp_Run run = RunArgs(c.args);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.console;
        // An empty string is found in any text, so rows without an expected line skip the search
        // and rest on the exit code.
        if (*c.printed) {
            // The added line end ties the text to the end of a console line, so a longer message
            // that merely begins with the expected words does not match. The start of the line is
            // not tied.
            EXPECT_NE(run.console.find(std::string(c.printed) + "\n"), std::string::npos) << c.what << "\n"
                                                                                          << run.console;
        }
    }
}

TEST_F(Cpp_Command_Line_Test, NonAsciiArgumentIsRefused) {
    Write("a.c", "x\n");
    const Cpp_Run run = RunArgs({"a.c", "-d=X=\xe9"});
    EXPECT_EQ(run.code, 1);
    // Arguments are numbered from 1, which makes the macro option number 2, and the message
    // repeats the offending byte unchanged. The exit code is 1 although the message carries 103.
    EXPECT_TRUE(HasMessage(
        run, "   CPP ERROR [103] Command line argument 2 (-d=X=\xe9) has non-ASCII character(s); only "
             "ASCII characters allowed"))
        << run.console;
}

TEST_F(Cpp_Command_Line_Test, UsageListsItsEntriesInOrder) {
    const Cpp_Run run = RunArgs({"-h"});
    const char* entries[] = {"-h ",
                             "-d=<MACRO>",
                             "-I=<PATH>",
                             "-mode=<MODE>",
                             "ETPUC : process legacy eTPU-C code",
                             "-msgLimit=<CNT>",
                             "Does not affect the\n",
                             "total error/warning count output at compile end",
                             "-msgStyle=<STYLE>",
                             "ZELT : standard ZELT style (default)",
                             "GNU  : GNU Toolkit format",
                             "MSDV : MS Developer Studio format",
                             "DIAB : Diab (WindRiver) compiler format",
                             "-out=<FILENAME>",
                             "-verb=<N>",
                             "Default level is 5.",
                             "-verbSuppress=<TYPE>",
                             "BANNER: tool version banner",
                             "SUMMARY: success/fail and warning/error totals",
                             "WARNING: all warning messages",
                             "ERROR: all error messages",
                             "-version",
                             "Output just the tool version information,",
                             "then exit with a non-zero code.",
                             "-warnDis=<WARNID>",
                             "3 digit decimal number",
                             "-warnError",
                             "Warnings are treated as errors",
                             "not case sensitive"};
    // Position of the entry found last. Every search starts there, so an entry that exists but
    // stands too early in the text counts as not found.
    size_t at = 0;
    for (const char* e : entries) {
        const size_t found = run.console.find(e, at);
        // A failed search must end the test here, because the entries after it would be searched
        // from a meaningless position.
        ASSERT_NE(found, std::string::npos) << e;
        at = found;
    }
    // The option takes 10 characters and 10 blanks follow, so the explanation begins at column 21.
    // The leading line end also requires the option to start its line.
    EXPECT_NE(run.console.find("\n-d=<MACRO>          Defines"), std::string::npos)
        << "explanations start at column 21";
    // The program accepts these three options, as other tests here show, but its usage text must
    // not mention them.
    for (const char* hidden : {"-msgPath", "-depOnly", "-macroOnly"}) {
        EXPECT_EQ(run.console.find(hidden), std::string::npos) << hidden;
    }
    // The search text ends in "V2" because the banner writes "V2.22B", whereas the -version text
    // writes "Version 2.22".
    EXPECT_EQ(run.console.find("ZELT C Preprocessor V2"), std::string::npos) << "no banner before the usage";
}

TEST_F(Cpp_Command_Line_Test, BannerAndEchoLinesFollowTheVerbosity) {
    Write("a.c", "x\n");
    // rfind with position 0 can match at the very start and nowhere else, so this checks that the
    // banner is the first thing printed.
    EXPECT_EQ(RunArgs({"a.c"}).console.rfind("ZELT C Preprocessor V2.22B", 0), 0u);
    // Without -out= the preprocessed text goes to the console. Comparing the whole console
    // therefore also proves that level 4 adds no banner and no echo lines.
    EXPECT_EQ(RunArgs({"a.c", "-verb=4"}).console, "# 1 \"a.c\"\nx\n");
    EXPECT_EQ(RunArgs({"a.c", "-verbSuppress=BANNER"}).console, "# 1 \"a.c\"\nx\n");
    // Unlike -verb=, this option may be given several times, and its value is accepted in small
    // letters too.
    EXPECT_EQ(RunArgs({"a.c", "-verbSuppress=banner", "-verbSuppress=SUMMARY"}).code, 0);

    // The header gives inc some content, since a folder that is not found or is empty would be
    // ignored with warning 101 and never echoed as added.
    Write("inc/h.h", "");
    const Cpp_Run run =
        RunArgs({"-verb=6", "a.c", "-mode=ETPUC", "-msgStyle=DIAB", "-msgPath=ABS", "-msgLimit=9", "-I=inc",
                 "-d=A=1", "-warnError", "-warnDis=135", "-depOnly", "-out=d.txt"});
    EXPECT_EQ(run.code, 0) << run.console;
    for (const char* echo :
         {"   Setting verbosity to level 6 (-verb=6)\n",
          "   Preprocessing in eTPU-C compatibility mode (-mode=ETPUC)\n",
          "   Message style : Diab (WindRiver) Compiler (-msgStyle=DIAB)\n",
          "   Message path : absolute path/file (-msgStyle=ABS)\n",
          "   Limiting message output to 9 total (-msgLimit=9)\n",
          "   Adding include directory \"inc\" (-I=<path>)\n",
          "   Adding predefined macro \"A=1\" (-d=<macro>)\n",
          "   Force enabled warnings to trigger a compilation error (-warnError)\n",
          "   Disabling warning 135 (-warnDis=135)\n", "   Output dependency files only (-depOnly)\n"}) {
        EXPECT_NE(run.console.find(echo), std::string::npos) << echo << run.console;
    }
    // Level 5 is one below the level used above, and the mode line must be gone. Searching for its
    // first words alone covers the wording of either mode.
    EXPECT_EQ(RunArgs({"-verb=5", "a.c", "-mode=AUSY", "-depOnly", "-out=d.txt"})
                  .console.find("   Preprocessing in"),
              std::string::npos);
}

TEST_F(Cpp_Command_Line_Test, OutputFileIsDeletedFirstButNeverTheSource) {
    Write("a.c", "int a;\n");
    Write("old.i", "old\n");
    // The bad mode stops the run with 100, yet old.i is already deleted by then. A failed run thus
    // leaves no output of an earlier run that could pass for a new one.
    Cpp_Run run = RunArgs({"-out=old.i", "-mode=BAD", "a.c"});
    EXPECT_EQ(run.code, 100);
    EXPECT_FALSE(Exists("old.i"));

    // Naming the source as the output would delete the source.
    for (const char* out : {"-out=a.c", "-out=./a.c", "-out=A.C"}) {
        // The three spellings name the same file on Windows, where the case of letters in file
        // names does not count, so comparing the option text with the source name would not be
        // enough.
        run = RunArgs({out, "a.c"});
        EXPECT_EQ(run.code, 100) << out;
        EXPECT_EQ(Read("a.c"), "int a;\n") << out;
    }
}

TEST_F(Cpp_Command_Line_Test, CommandLineMacros) {
    // Four lines give four output lines: the expanded text, an empty line for #ifdef, the yes line
    // or an empty one, and an empty line for #endif.
    const std::string source = "X Y Z F(2)\n#ifdef Y\nyes\n#endif\n";
    struct Case {
        std::vector<std::string> args;
        const char* body;
    } cases[] = {
        {{"-D=X=1", "-d=Y", "-d=Z=a b", "-d=F(a)=a+1"}, "1 1 a b 2+1\n\nyes\n\n"},
        {{"-d=X=", "-d=Y=7"}, " 7 Z F(2)\n\nyes\n\n"},
        {{"-d=X=1", "-d=X=2"}, "2 Y Z F(2)\n\n\n\n"},
    };
    // The bodies show the value each form gives: -d=Y means 1, -d=X= means empty, and of two
    // definitions of X the later one wins. The exit code is left out here because the last row
    // fails on purpose, as checked below.
    for (const Case& c : cases) {
        const Cpp_Run run = Preprocess(source, c.args);
        EXPECT_EQ(Body(run.output), c.body) << Messages(run);
    }
    // A redefinition among them is reported against the macro file, and the run fails.
    const Cpp_Run run = Preprocess(source, {"-d=X=1", "-d=X=2"});
    EXPECT_EQ(run.code, 143);
    ASSERT_EQ(run.messages.size(), 1u) << Messages(run);
    EXPECT_NE(run.messages[0].find("line 2: invalid re-definition of macro 'X'"), std::string::npos)
        << run.messages[0];
    EXPECT_NE(run.messages[0].find("CPP"), std::string::npos);
}

TEST_F(Cpp_Command_Line_Test, DependencyList) {
    Write("inc/one.h", "#include \"two.h\"\n");
    Write("inc/two.h", "");
    Write("three.h", "");
    // skipped.h is never written, so this run would fail if the excluded #include were followed.
    const Cpp_Run run = Preprocess(
        "#include \"inc/one.h\"\n#if 0\n#include \"skipped.h\"\n#endif\n#include \"three.h\"\nint x;\n",
        {"-depOnly"});
    EXPECT_EQ(run.code, 0) << Messages(run);
    const std::string dir = win::GetFullPathName(m_dir.c_str());
    // Files appear in the order they are entered: two.h follows one.h, which includes it, and
    // comes before three.h. Its path gets the folder of the file that names it.
    EXPECT_EQ(run.output, dir + "src.c\n" + dir + "inc/one.h\n" + dir + "inc/two.h\n" + dir + "three.h\n");
}

TEST_F(Cpp_Command_Line_Test, MacroList) {
    // With -verb=0 the console must stay empty, so the list can be read from the output alone.
    Cpp_Run run =
        Preprocess("#define A 1 + 2\n#define F(x, y) x ## y\n#define E\n#define A2 A\n#undef A2\nint x;\n",
                   {"-macroOnly", "-mode=AUSY", "-verb=0"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.console, "");
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        size_t s = 0;
        // Takes the text between s and the next line end, then moves s past that line end. Text
        // after the last line end would be dropped.
        for (size_t e; (e = run.output.find('\n', s)) != std::string::npos; s = e + 1)
            v.push_back(run.output.substr(s, e - s));
        return v;
    }();
    // Seven predefined macros plus A, F and E make ten. A2 was undefined before the end of the
    // source and must not be listed.
    ASSERT_EQ(lines.size(), 10u) << run.output;
    EXPECT_EQ(lines[0], "__STDC__=1");
    EXPECT_EQ(lines[1], "__STDC_HOSTED__=0");
    EXPECT_EQ(lines[2], "__STDC_VERSION__=199901L");
    // Date and time change from run to run, so just the name and the opening quote are compared.
    EXPECT_EQ(lines[3].rfind("__DATE__=\"", 0), 0u);
    EXPECT_EQ(lines[4].rfind("__TIME__=\"", 0), 0u);
    EXPECT_EQ(lines[5], "__FILE__=\"src.c\"");
    // The source has six lines, and the list is made after the last of them, where the line number
    // is 7.
    EXPECT_EQ(lines[6], "__LINE__=7");
    // Replacement lists are written unexpanded, and a function-like macro appears without its
    // parameters: F(x, y) becomes "F=x ## y".
    EXPECT_EQ(lines[7], "A=1 + 2");
    EXPECT_EQ(lines[8], "F=x ## y");
    EXPECT_EQ(lines[9], "E=");
}

} // namespace
