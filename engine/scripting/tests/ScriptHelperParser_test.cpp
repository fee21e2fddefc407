// The parse of whole files: the report and its layout, includes, predefined macros by kind, line
// ends, non-ASCII bytes, message counting and the failures of opening files.

#include "engine/scripting/ScriptHelperParser.h"

#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script_test;

namespace {

// Counts matches that may overlap, because each search resumes one character after the last hit
// rather than after the whole match. "aa" in "aaa" therefore counts 2. The tests pass banner texts
// that cannot overlap themselves, so there the result is simply the number of banners.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Returns the macro definitions echoed in a report, in report order and without their prefix.
// rfind with position 0 matches only at the start of a line, so a source line that merely contains
// the word is passed over. The prefix is 12 characters long (three spaces, "DEFINE::" and a
// space), hence substr(12): "   DEFINE:: FAST 1" gives "FAST 1".
std::vector<std::string> DefineLines(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("   DEFINE:: ", 0) == 0) {
            lines.push_back(line.substr(12));
        }
    }
    return lines;
}

} // namespace

// Compares one whole report byte for byte, so any change to banners, spacing or the order of echo,
// decoded command and message fails here first. The input covers a macro, a command that uses it,
// an include whose command spans two lines, and a command that a build script does not know.
TEST(ScriptHelperParser, ReportLayoutWithAnInclude) {
    TempFolder folder;
    const std::string main = folder.Write("main.VrexBuild", "// build\n"
                                                            "#define CORE \"Karvo\"\n"
                                                            "instantiate_target(ETPU_SIM, CORE);\n"
                                                            "#include \"inc.txt\"\n"
                                                            "print(\"x\");\n");
    const std::string inc = folder.Write("inc.txt", "add_mem_block(CORE, 0, 0x10,\n"
                                                    "   \"code\", ETPU_CODE_SPACE);\n");
    // The last argument, -5, is handed on to every instruction of this parse and is read back
    // through GetTargetIndex at the end of the test.
    ScriptHelperParser parser(script_kind::BUILD_SCRIPT, 0, nullptr, 0, -5);
    const Parse_Result parsed = Parse(parser, main);
    // The unknown print is enough to make the result 1, although the two commands before it were
    // parsed and are still checked below.
    EXPECT_EQ(parsed.result, 1);
    // The paths are spliced in because the folder is created by the test. A command is shown
    // decoded only after the line that completes it, so both lines of add_mem_block come before
    // its decoded form. CORE, defined in the outer file, is also known inside the include. Each
    // text ends in a line feed, which yields one more empty numbered line, [003] and [006], before
    // END.
    const std::string expected = "*******************      START OF PARSE REPORT    ********************\n"
                                 "FILE:  " +
                                 main +
                                 "\n"
                                 "   DEFINE:: ETPU1 MPC5554_B_1\n"
                                 "   DEFINE:: ETPU2 MPC5554_B_2\n"
                                 "*********                START OF FILE PARSE                **********\n"
                                 "FILE:  " +
                                 main +
                                 "\n"
                                 "[001] // build\n"
                                 "[002] #define CORE \"Karvo\"\n"
                                 "   DEFINE:: CORE \"Karvo\"\n"
                                 "[003] instantiate_target(ETPU_SIM, CORE);\n"
                                 "   instantiate_target(0x94,\"Karvo\");\n"
                                 "[004] #include \"inc.txt\"\n"
                                 "*********                START OF FILE PARSE                **********\n"
                                 "FILE:  " +
                                 inc +
                                 "\n"
                                 "[001] add_mem_block(CORE, 0, 0x10,\n"
                                 "[002]    \"code\", ETPU_CODE_SPACE);\n"
                                 "   add_mem_block(\"Karvo\",0x0,0x10,\"code\",0x40);\n"
                                 "[003] \n"
                                 "END:  " +
                                 inc +
                                 "\n"
                                 "*********                  END OF FILE PARSE                **********\n"
                                 "CONTINUE:  " +
                                 main +
                                 "\n"
                                 "[005] print(\"x\");\n"
                                 "   ERROR:    Unknown script command encountered,  print\n"
                                 "\n"
                                 "[006] \n"
                                 "END:  " +
                                 main +
                                 "\n"
                                 "*********                  END OF FILE PARSE                **********\n"
                                 "*******************        END OF PARSE REPORT    ********************\n";
    EXPECT_EQ(parsed.report, expected);

    // Where each command ends: the top line in the outermost file, the source line in its own file.
    const Script_Instruction* first = parser.GetFirstInstruction();
    // ASSERT rather than EXPECT, since the lines below dereference both instructions and a null
    // pointer would crash the test program.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Next(), nullptr);
    EXPECT_EQ(first->GetTopLine(), 2);
    EXPECT_EQ(first->GetSourceLine(), 2);
    EXPECT_EQ(std::string(first->GetFileName()), main);
    const Script_Instruction* second = first->Next();
    EXPECT_EQ(second->GetTopLine(), 3);
    EXPECT_EQ(second->GetSourceLine(), 1);
    EXPECT_EQ(std::string(second->GetFileName()), inc);
    EXPECT_EQ(second->GetTargetIndex(), -5);
}

TEST(ScriptHelperParser, IncludesResolveAgainstTheOutermostFile) {
    TempFolder folder;
    // Two files named b.inc exist, and a.inc in the folder sub asks for "b.inc". The text each one
    // prints shows which was taken: the one beside main.txt, not the one beside the file holding
    // the directive.
    const std::string main = folder.Write("main.txt", "#include \"sub/a.inc\"\nprint(\"main\");\n");
    folder.Write("sub/a.inc", "print(\"a\");\n#include \"b.inc\"\n");
    folder.Write("b.inc", "print(\"top b\");\n");
    folder.Write("sub/b.inc", "print(\"sub b\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, main);
    EXPECT_EQ(parsed.result, 0) << parsed.report;
    // The order also shows that an include is parsed in place: its commands, nested ones too, land
    // before the line that follows the directive.
    EXPECT_EQ(Commands(parser),
              (std::vector<std::string>{"print(\"a\")", "print(\"top b\")", "print(\"main\")"}));
}

// An include that cannot be opened counts as one error and makes the result 1, but parsing resumes
// at the next line, so the commands on both sides of it survive.
TEST(ScriptHelperParser, MissingIncludeReportsAndGoesOn) {
    TempFolder folder;
    const std::string main =
        folder.Write("main.txt", "print(\"before\");\n#include \"missing.inc\"\nprint(\"after\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, main);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parser.GetErrorCount(), 1);
    // The message follows the echo of the directive directly and gives the name as the script
    // wrote it, without the folder.
    EXPECT_NE(parsed.report.find(
                  "[002] #include \"missing.inc\"\n   ERROR:    Unable to open file,  missing.inc\n"),
              std::string::npos)
        << parsed.report;
    EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"before\")", "print(\"after\")"}));
}

TEST(ScriptHelperParser, AFileThatIncludesItselfStopsAtTheLimit) {
    TempFolder folder;
    const std::string self =
        folder.Write("self.txt", "print(\"x\");\n#include \"self.txt\"\nprint(\"y\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, self);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parser.GetErrorCount(), 1);
    // The outermost file counts as the first level, so 64 files are opened and the 65th is refused
    // with a single error. The equal number of end banners shows that every opened file was also
    // finished.
    EXPECT_EQ(CountOf(parsed.report, "START OF FILE PARSE"), 64u);
    EXPECT_EQ(CountOf(parsed.report, "  END OF FILE PARSE"), 64u);
    EXPECT_NE(parsed.report.find(
                  "   ERROR:    Files nested more than 64 deep, a file includes itself,  self.txt\n"),
              std::string::npos);
    const std::vector<std::string> commands = Commands(parser);
    // Two prints in each of 64 files make 128 commands. The "x" prints are all collected on the
    // way down and the "y" prints on the way back up, which is why the list begins with one and
    // ends with the other.
    ASSERT_EQ(commands.size(), 128u);
    EXPECT_EQ(commands.front(), "print(\"x\")");
    EXPECT_EQ(commands.back(), "print(\"y\")");
    EXPECT_NE(parsed.report.find("*******************        END OF PARSE REPORT"), std::string::npos);
}

// The number of files doubles with each level (1, 2, 4 and so on), so a depth limit alone does not
// bound the work. The budget counts files opened over the whole parse, including those already
// closed again. Only the result is checked and not the number of errors, as the depth limit
// refuses includes on the way too.
TEST(ScriptHelperParser, FilesThatIncludeEachOtherTwiceStopAtTheFileBudget) {
    // Without a budget, 2 to the 64th files before the nesting limit.
    TempFolder folder;
    const std::string a = folder.Write("a.txt", "#include \"b.txt\"\n#include \"b.txt\"\n");
    folder.Write("b.txt", "#include \"a.txt\"\n#include \"a.txt\"\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, a);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(CountOf(parsed.report, "START OF FILE PARSE"), 1024u);
    // The search text stops before the file name, so the test does not depend on whether a.txt or
    // b.txt was the one refused.
    EXPECT_NE(parsed.report.find(
                  "   ERROR:    More than 1024 files opened in one parse, files include each other,  "),
              std::string::npos);
    EXPECT_NE(parsed.report.find("*******************        END OF PARSE REPORT"), std::string::npos);
}

TEST(ScriptHelperParser, MacrosThatDoubleUpStopAtTheExpansionBudget) {
    // Each level names the next twice: 2 to the 21st expansions without any cycle.
    std::string text = "#define M21\n";
    // Writes M20 first and M0 last, each as two copies of the next: "#define M20 M21 M21" down to
    // "#define M0 M1 M1". M21 is empty, so the cost lies in the number of expansions and not in
    // the length of the result.
    for (int level = 20; level >= 0; --level) {
        text += "#define M" + std::to_string(level) + " M" + std::to_string(level + 1) + " M" +
                std::to_string(level + 1) + "\n";
    }
    text += "write_val_int(\"v\", 1 M0);\nwrite_val_int(\"v\", 2);\n";
    const Script_Run run = RunScript(script_kind::ETPU_SIM, text);
    // One error for the whole runaway line. The command that ran out of budget is dropped, while
    // the next one, which uses no macro, still parses and is the only one in the list.
    EXPECT_EQ(run.errors, 1);
    // The text ends at "M" because the level at which the budget runs out is left open.
    EXPECT_NE(run.report.find("   ERROR:    More than 1000000 macro expansions in one parse,  M"),
              std::string::npos);
    EXPECT_EQ(run.commands, std::vector<std::string>{"write_val_int(\"v\",0x2)"});
}

TEST(ScriptHelperParser, IncludeNamesAreStringLiterals) {
    TempFolder folder;
    folder.Write("sub/a.inc", "print(\"a\");\n");
    // The doubled backslashes are C++ escapes; the script itself holds sub\a.inc and sub\new.inc
    // with single ones.
    const std::string main = folder.Write("main.txt", "#include \"sub\\a.inc\"\n#include \"sub\\new.inc\"\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, main);
    // A single backslash before an ordinary letter stays a separator, with a warning; before n it
    // is a line feed, and that names another file.
    EXPECT_EQ(Commands(parser), std::vector<std::string>{"print(\"a\")"});
    EXPECT_NE(parsed.report.find("[001] #include \"sub\\a.inc\"\n"
                                 "   WARNING:  Obsolete single backslash encountered within string\n"),
              std::string::npos)
        << parsed.report;
    // Here "\n" in the C++ literal is deliberately one line feed, so the expected name is "sub", a
    // line break and "ew.inc", just as the parser read it.
    EXPECT_NE(parsed.report.find("   ERROR:    Unable to open file,  sub\new.inc\n"), std::string::npos)
        << parsed.report;
    // Only the first include warns, since \n is a valid escape. The second include contributes the
    // error that makes the result 1.
    EXPECT_EQ(parser.GetWarningCount(), 1);
    EXPECT_EQ(parsed.result, 1);
}

// The state of a skipped region or an open comment belongs to the file that opened it and ends
// with that file. If it leaked into the includer, "a" or "b" would be missing from the commands.
// Each of the two unfinished files gives one warning.
TEST(ScriptHelperParser, AnIncludedFileLeavesNoCommentOrSkippedRegionBehind) {
    TempFolder folder;
    folder.Write("open_if.inc", "#ifdef NOT_DEFINED\nprint(\"hidden\");\n");
    folder.Write("open_comment.inc", "print(\"c\"); /* never closed\n");
    const std::string main = folder.Write(
        "main.txt",
        "#include \"open_if.inc\"\nprint(\"a\");\n#include \"open_comment.inc\"\nprint(\"b\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, main);
    EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"a\")", "print(\"c\")", "print(\"b\")"}));
    EXPECT_EQ(parser.GetWarningCount(), 2);
    EXPECT_NE(parsed.report.find("   WARNING:  An #ifdef or #ifndef is not matched with a #endif\n"),
              std::string::npos);
    // The comment's warning names the include itself, not the outer file, and counts lines from 1.
    EXPECT_NE(
        parsed.report.find("   WARNING:  A /* comment is never closed; the rest of the file is ignored,  " +
                           folder.Path("open_comment.inc") + " line 1\n"),
        std::string::npos)
        << parsed.report;
}

// The rule stays (the rest of the file is a comment) but is no longer silent: the report and the
// message sink name the file and the line where the comment opened.
TEST(ScriptHelperParser, CommentThatNeverClosesIsWarnedWhereItOpened) {
    struct Case {
        int32_t kind;
        const char* name;
        const char* text;
        std::vector<std::string> commands;
        int32_t line;
    };
    const Case cases[] = {
        {script_kind::BUILD_SCRIPT,
         "b.VrexBuild",
         "instantiate_target(ETPU_SIM, \"a\"); /* closed */\ninstantiate_target(ETPU_SIM, \"b\");\n"
         "/* never\n  closed\ninstantiate_target(ETPU_SIM, \"c\");\n",
         {"instantiate_target(0x94,\"a\")", "instantiate_target(0x94,\"b\")"},
         3},
        {script_kind::ETPU_SIM, "s.txt", "print(\"a\"); /* open", {"print(\"a\")"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.Write(c.name, c.text);
        ScriptHelperParser parser(c.kind, 0, nullptr, 0, 0);
        File_Name script;
        File_Name report;
        script.set(path.c_str());
        report.set((path + ".Report").c_str());
        // ParseFile is called directly here because the text sent to standard output is checked as
        // well as the report. GetCapturedStdout ends the capture, so it must run before the next
        // pass of the loop starts a new one.
        testing::internal::CaptureStdout();
        const int32_t result = parser.ParseFile(script, report);
        const std::string shown = testing::internal::GetCapturedStdout();
        const std::string reported = ReadFile(path + ".Report");
        const std::string where = path + " line " + std::to_string(c.line);
        // A warning alone leaves the result at 0.
        EXPECT_EQ(result, 0) << reported;
        EXPECT_EQ(Commands(parser), c.commands);
        EXPECT_EQ(parser.GetWarningCount(), 1) << reported;
        EXPECT_NE(
            reported.find("   WARNING:  A /* comment is never closed; the rest of the file is ignored,  " +
                          where + "\n"),
            std::string::npos)
            << reported;
        // The message sink words it differently from the report: a colon and a new line stand
        // before the path, where the report has a comma and two spaces on one line.
        EXPECT_NE(shown.find("A /* comment is never closed; the rest of the file is ignored:\n " + where),
                  std::string::npos)
            << shown;
    }
}

TEST(ScriptHelperParser, IncludeFenceKeepsIncludesInItsFolder) {
    TempFolder folder;
    folder.Write("outside.txt", "print(\"outside\");\n");
    folder.Write("fenced/inside.txt", "print(\"inside\");\n");
    // Three includes: one inside the fence, one that climbs out with "..", and one that names the
    // outside file by its full path. outside.txt does exist, so the two errors come from the fence
    // and not from a missing file.
    const std::string main =
        folder.Write("fenced/main.txt", "#include \"inside.txt\"\n#include \"../outside.txt\"\n#include \"" +
                                            folder.Path("outside.txt") + "\"\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    parser.SetIncludeFence(folder.Path("fenced").c_str());
    const Parse_Result parsed = Parse(parser, main);
    EXPECT_EQ(Commands(parser), std::vector<std::string>{"print(\"inside\")"});
    EXPECT_EQ(parser.GetErrorCount(), 2) << parsed.report;
}

// The script goes through the places where a stray carriage return could show: a comment, a macro
// value, #ifdef and #else, a command over two lines, an include name, a memory write and an error
// message.
TEST(ScriptHelperParser, CrLfFilesParseAsLfFiles) {
    const std::string text =
        "// line ends\n#define VV 3\nwrite_val_int(\"v\", VV);\n#ifdef VV\nprint(\"a\"\n   \"b\");\n"
        "#else\nprint(\"c\");\n#endif\n#include \"inc.txt\"\n*((U16 *) 0x10) = 1;\nprint(2);\n";
    const std::string inc = "write_val_fp(\"w\", 1.5);\n";
    // Puts a carriage return before every line feed. The include is converted as well as the main
    // script, so the second folder holds no plain line ends.
    auto crlf = [](std::string lf) {
        std::string out;
        for (char c : lf) {
            if (c == '\n') {
                out += '\r';
            }
            out += c;
        }
        return out;
    };
    TempFolder lfFolder;
    TempFolder crlfFolder;
    lfFolder.Write("inc.txt", inc);
    crlfFolder.Write("inc.txt", crlf(inc));
    ScriptHelperParser lfParser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    ScriptHelperParser crlfParser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result lf = Parse(lfParser, lfFolder.Write("s.txt", text));
    const Parse_Result windows = Parse(crlfParser, crlfFolder.Write("s.txt", crlf(text)));

    std::string report = windows.report;
    // The two reports differ in their folder paths, so those of the second are rewritten to the
    // first before comparing. Each search starts again from the beginning because a replacement
    // can shift the text behind it.
    for (size_t at; (at = report.find(crlfFolder.Folder())) != std::string::npos;) {
        report.replace(at, crlfFolder.Folder().size(), lfFolder.Folder());
    }
    EXPECT_EQ(report, lf.report);
    EXPECT_EQ(Commands(crlfParser), Commands(lfParser));
    // Checked against literal values too, since two parsers that were wrong in the same way would
    // still agree. The adjacent strings "a" and "b" join to "ab", and the #else branch leaves
    // nothing behind.
    EXPECT_EQ(Commands(lfParser),
              (std::vector<std::string>{"write_val_int(\"v\",0x3)", "print(\"ab\")",
                                        "write_val_fp(\"w\",1.5)", "modify_mem_u16(0x20,0x10,0x1,0x1)"}));
    // The one error is print(2), which passes an integer where a string is expected.
    EXPECT_EQ(crlfParser.GetErrorCount(), 1);
}

TEST(ScriptHelperParser, NonAsciiBytes) {
    TempFolder folder;
    // The literals are split after \x80 and \xff because a hex escape takes every hex digit that
    // follows, and "b" and "d" are hex digits.
    const std::string path = folder.Write("s.txt", "print(\"a\x80"
                                                   "b\");\nprint(\"c\xff"
                                                   "d\");\n");
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
        const Parse_Result parsed = Parse(parser, path);
        EXPECT_EQ(parsed.result, 0);
        // The position counts from 1: print(" takes seven characters and "a" is the eighth, so the
        // byte 0x80 is the ninth.
        EXPECT_NE(
            parsed.report.find("[001] print(\"a\x80"
                               "b\");\n"
                               "   WARNING:  Non ASCII character found in text file,  The 9'th character is "
                               "non-ascii\n"),
            std::string::npos)
            << parsed.report;
        // Only 0x80 is reported and replaced by an underscore. The byte 0xff on the second line
        // passes through unchanged and without a warning.
        EXPECT_EQ(CountOf(parsed.report, "Non ASCII"), 1u);
        EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"a_b\")", "print(\"c\xff"
                                                                                "d\")"}));
        EXPECT_EQ(parser.GetWarningCount(), 1);
        EXPECT_EQ(parser.GetUncountedWarnings(), 0);
    }
    // With the setting off the warning still appears in the report, but it moves from the warning
    // count to the uncounted one. The setting outlives this parser, so it is put back to 1 at the
    // end for the tests that follow.
    TheSettings().SetIs(ALERT_ON_NON_ASCII_SCRIPT, 0);
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
        const Parse_Result parsed = Parse(parser, path);
        EXPECT_EQ(CountOf(parsed.report, "Non ASCII"), 1u);
        EXPECT_EQ(parser.GetWarningCount(), 0);
        EXPECT_EQ(parser.GetUncountedWarnings(), 1);
    }
    TheSettings().SetIs(ALERT_ON_NON_ASCII_SCRIPT, 1);
}

TEST(ScriptHelperParser, ALongLineIsEchoedCut) {
    TempFolder folder;
    // The line is 2003 characters long: 3 for the comment sign and space, 1500 times "a", 500
    // times "b".
    const std::string line = "// " + std::string(1500, 'a') + std::string(500, 'b');
    const std::string path = folder.Write("s.txt", line + "\nprint(\"after\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    const Parse_Result parsed = Parse(parser, path);
    EXPECT_EQ(parsed.result, 0);
    // The echo keeps the first 1023 characters, the comment sign with 1020 times "a". The next
    // line is still [002], so the part cut off is not taken for a line of its own.
    EXPECT_NE(parsed.report.find("[001] " + line.substr(0, 1023) + "\n[002] print(\"after\");\n"),
              std::string::npos);
    EXPECT_EQ(Commands(parser), std::vector<std::string>{"print(\"after\")"});
}

TEST(ScriptHelperParser, ErrorsReachTheMessageLogOncePerLine) {
    LogCapture log;
    TempFolder folder;
    const std::string path =
        folder.Write("s.txt", "print(\"ok\");\nprint(1); print(2);\nprint(\"C:\\x\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    // The count is read before the parse because the sink is shared with other tests; only its
    // growth says something about this one.
    const int32_t warnings = TheScreen().m_warnings;
    testing::internal::CaptureStdout();
    File_Name script;
    File_Name report;
    script.set(path.c_str());
    report.set((path + ".Report").c_str());
    EXPECT_EQ(parser.ParseFile(script, report), 1);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(parser.GetErrorCount(), 1);
    EXPECT_EQ(parser.GetWarningCount(), 1);
    // The log receives the error but not the backslash warning, and its line number counts from 1.
    EXPECT_EQ(LogCapture::Records(),
              std::vector<std::string>{"SCRIPT ERROR \"" + path +
                                       "\" line 2: Unexpected argument of type integer "
                                       "encountered, Arg 1"});
    // The summary is one warning of the sink.
    EXPECT_EQ(TheScreen().m_warnings, warnings + 1);
    EXPECT_NE(shown.find("1 errors and 1 warnings encountered during load of script file " + path +
                         "\nSee report file " + path + ".Report for details"),
              std::string::npos)
        << shown;
}

TEST(ScriptHelperParser, FilesThatCannotBeOpened) {
    TempFolder folder;
    const std::string path = folder.Write("s.txt", "print(\"a\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    File_Name script;
    File_Name report;

    script.set(path.c_str());
    // First failure: the folder of the report does not exist, so no report can be written and the
    // message can only go to standard output.
    report.set(folder.Path("no/such/folder/s.Report").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser.ParseFile(script, report), 1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Unable to open script report file"), std::string::npos) << shown;

    // Second failure, on the same parser: the report opens but the script does not. The error then
    // appears in both places, and no instruction is left in the list.
    script.set(folder.Path("missing.txt").c_str());
    report.set(folder.Path("missing.Report").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser.ParseFile(script, report), 1);
    shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Unable to open script file"), std::string::npos) << shown;
    const std::string written = ReadFile(folder.Path("missing.Report"));
    EXPECT_NE(written.find("   ERROR:    Unable to open file,  " + folder.Path("missing.txt")),
              std::string::npos)
        << written;
    EXPECT_EQ(parser.GetFirstInstruction(), nullptr);
}

TEST(ScriptHelperParser, PredefinedMacrosByKind) {
    TempFolder folder;
    // The script is empty, so every DEFINE line in the reports below comes from the parser itself
    // and not from the file.
    const std::string path = folder.Write("s.txt", "");
    {
        ScriptHelperParser parser(script_kind::BUILD_SCRIPT, 0, nullptr, 0, -5);
        EXPECT_EQ(DefineLines(Parse(parser, path).report),
                  (std::vector<std::string>{"ETPU1 MPC5554_B_1", "ETPU2 MPC5554_B_2"}));
    }
    {
        // Build defines come before the built-in ones. FAST appears as "FAST 1", while "LEVEL 2"
        // keeps the value it carries.
        TheSettings().StoreBuildDefine("FAST", 1);
        TheSettings().StoreBuildDefine("LEVEL 2", 1);
        ScriptHelperParser parser(script_kind::BUILD_SCRIPT, 0, nullptr, 0, -5);
        const std::vector<std::string> defines = DefineLines(Parse(parser, path).report);
        // Cleared before the next parser is built, since the settings are shared and the project
        // file case below expects no macros at all.
        TheSettings().ClearBuildDefine();
        EXPECT_EQ(defines,
                  (std::vector<std::string>{"FAST 1", "LEVEL 2", "ETPU1 MPC5554_B_1", "ETPU2 MPC5554_B_2"}));
    }
    {
        ScriptHelperParser parser(script_kind::PROJECT_FILE, 0, nullptr, 0, -5);
        EXPECT_TRUE(DefineLines(Parse(parser, path).report).empty());
    }
    {
        // The name is put into upper case and set between a prefix and an underscore, with the
        // fourth argument as its value: "Karvo" and -1 give the first entry. The register macros
        // belong to this kind; the ETPU_SIM case below has none of them.
        ScriptHelperParser parser(script_kind::TPU_SIM, 0, "Karvo", -1, 0);
        EXPECT_EQ(DefineLines(Parse(parser, path).report),
                  (std::vector<std::string>{
                      "_ORVANTA_KARVO_ -1", "_ORVANTA_SCRIPT_ 1", "CFSR0 ((U16 *) 0x0C)",
                      "CFSR1 ((U16 *) 0x0E)", "CFSR2 ((U16 *) 0x10)", "CFSR3 ((U16 *) 0x12)",
                      "HSQR  ((U32 *) 0x014)", "HSQR0 ((U16 *) 0x014)", "HSQR1 ((U16 *) 0x016)",
                      "HSRR  ((U32 *) 0x018)", "HSRR0 ((U16 *) 0x018)", "HSRR1 ((U16 *) 0x01A)",
                      "CPR  ((U32 *) 0x01C)", "CPR0 ((U16 *) 0x01C)", "CPR1 ((U16 *) 0x01e)"}));
    }
    {
        // Auto run adds one more macro at the end of the list. The setting is switched off again
        // before the check.
        TheSettings().SetAutoRun(1);
        ScriptHelperParser parser(script_kind::ETPU_SIM, 0, "Karvo_ISR", 5, 0);
        const std::vector<std::string> defines = DefineLines(Parse(parser, path).report);
        TheSettings().SetAutoRun(0);
        EXPECT_EQ(defines, (std::vector<std::string>{"_ORVANTA_KARVO_ISR_ 5", "_ORVANTA_SCRIPT_ 1",
                                                     "_ORVANTA_AUTO_RUN_ 1"}));
    }
}

TEST(ScriptHelperParser, AProjectFileWithErrorsKeepsWhatParsed) {
    TempFolder folder;
    // Five of the six commands are valid. The unknown key in set_u32 costs only its own command,
    // even in the middle of a settings block.
    const std::string path =
        folder.Write("p.prj", "project_file_version(4, 82, 0x42);\n"
                              "start_object_settings(MCU, 0x0);\n"
                              "    set_string(SEARCH_LIST,0,\"C:\\\\dir\\\\ \\\"q\\\"\");\n"
                              "    set_u32(NOT_A_KEY,0,0x1);\n"
                              "\tset_time_display(US,1,2,3);\n"
                              "end_object_settings(MCU,0x0);\n");
    ScriptHelperParser parser(script_kind::PROJECT_FILE, 0, nullptr, 0, -5);
    const Parse_Result parsed = Parse(parser, path);
    EXPECT_EQ(parsed.result, 1);
    // Numbers and enum names both come back as hex, so 82 reads 0x52 and MCU reads 0x3. The string
    // is shown with its escapes resolved, so the doubled backslashes of the script are single
    // here.
    EXPECT_EQ(Commands(parser), (std::vector<std::string>{
                                    "project_file_version(0x4,0x52,0x42)", "start_object_settings(0x3,0x0)",
                                    "set_string(0x2a6,0x0,\"C:\\dir\\ \"q\"\")",
                                    "set_time_display(0x0,0x1,0x2,0x3)", "end_object_settings(0x3,0x0)"}));
    // A second parse starts from an empty list.
    const std::string other = folder.Write("q.prj", "project_file_version(1, 2, 3);\n");
    // The result is 0 again, so the error of the first parse does not carry over either.
    EXPECT_EQ(Parse(parser, other).result, 0);
    EXPECT_EQ(Commands(parser), std::vector<std::string>{"project_file_version(0x1,0x2,0x3)"});
}

// When the caller passes an open stream, the report goes there and the report name is not used to
// create a file. The stream still belongs to the caller afterwards.
TEST(ScriptHelperParser, TheCallersReportStream) {
    TempFolder folder;
    const std::string path = folder.Write("s.txt", "print(\"a\");\n");
    const std::string own = folder.Path("own.Report");
    FILE* stream = std::fopen(own.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
    File_Name script;
    File_Name report;
    script.set(path.c_str());
    report.set(folder.Path("unused.Report").c_str());
    EXPECT_EQ(parser.ParseFile(script, report, stream), 0);
    // Still open: the caller closes it.
    EXPECT_GT(std::fprintf(stream, "after\n"), 0);
    std::fclose(stream);
    const std::string written = ReadFile(own);
    EXPECT_NE(written.find("   print(\"a\");\n"), std::string::npos);
    // The six characters of "after\n" close the file, so the parser's whole report was written
    // before them and nothing came later.
    EXPECT_EQ(written.substr(written.size() - 6), "after\n");
    EXPECT_FALSE(folder.Exists("unused.Report"));
}
