// Target scripts read through the preprocessor: the command line, the captured output and its
// messages, the line markers that keep the echo on the script as written, and the preprocessor's
// failures. The tests' own stand-in program plays the preprocessor (tests/fake_cpp); the last test
// runs the real one when it has been built.

#include "engine/scripting/Cpp_Child_Run.h"
#include "engine/scripting/ScriptHelperParser.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace script_test;

namespace {

// The settings name the running program; the preprocessor is looked for beside it.
class Preprocessed : public testing::Test {
protected:
    // The settings are shared by the whole program, so the old values are saved before they are
    // overwritten. The order matters: read after SetIs, the flag would be restored as 1 whatever
    // it was.
    void SetUp() override {
        TheSettings().GetProgramPath(m_savedProgram);
        m_savedFlag = TheSettings().is(IDE_USE_GNU_CPP);
        TheSettings().SetIs(IDE_USE_GNU_CPP, 1);
        UseProgramIn(VREX_BIN_DIR "/fake_cpp");
    }
    // Google Test calls this even when an ASSERT has ended the test early, so the changed settings
    // do not reach the next test. The defines are cleared because one test adds TAIL, which would
    // otherwise be passed to later runs.
    void TearDown() override {
        TheSettings().ClearDefines();
        TheSettings().SetProgramPath(m_savedProgram.path());
        TheSettings().SetIs(IDE_USE_GNU_CPP, m_savedFlag);
    }
    // The folder is what counts here, as the preprocessor is searched for in it. Pointing it at a
    // folder without one is how NoProgramNoPreprocessing gets its failure.
    static void UseProgramIn(const std::string& folder) {
        TheSettings().SetProgramPath((folder + "/Vrex_CL").c_str());
    }

    // What a run leaves behind: the return value, the text of the report file and what was shown
    // on standard output. The commands are not copied; they are read from the parser afterwards.
    struct Outcome {
        int32_t result;
        std::string report;
        std::string shown;
    };
    // The parser is passed in by reference because the tests go on to read its commands, counts
    // and instructions, so it must outlive this call. The report is written beside the script as
    // "<script>.Report" and read back after the parse has ended.
    Outcome Run(ScriptHelperParser& parser, const std::string& path) {
        File_Name script;
        File_Name report;
        script.set(path.c_str());
        report.set((path + ".Report").c_str());
        testing::internal::CaptureStdout();
        const int32_t result = parser.ParseFile(script, report);
        const std::string shown = testing::internal::GetCapturedStdout();
        return {result, ReadFile(path + ".Report"), shown};
    }
    // The report from the first file-parse header on, with the include's name as the parser
    // wrote it replaced by INC.
    static std::string FromFileParse(std::string report, const std::string& includeName) {
        // If the header is missing, find gives npos and substr throws std::out_of_range, so a run
        // that never reached the file parse must not be passed here.
        report = report.substr(report.find("*********                START OF FILE PARSE"));
        // An empty name has to be excluded: it would be found at position 0 on each pass, and the
        // loop would insert INC without end.
        for (size_t at; !includeName.empty() && (at = report.find(includeName)) != std::string::npos;) {
            report.replace(at, includeName.size(), "INC");
        }
        return report;
    }

    // Google Test builds a new fixture for each test, so scripts and outputs of one test are not
    // seen by the next.
    TempFolder m_folder;
    File_Name m_savedProgram;
    int32_t m_savedFlag = 1;
};

const char* const kMain = "// comment\n"
                          "print(\"one\");\n"
                          "#include \"inc.txt\"\n"
                          "*CFSR0 = 1;\n"
                          "#pragma whatever\n"
                          "print(\"two\");\n";
const char* const kInc = "print(\"inc\");\n"
                         "print(\"inc2\");\n";

} // namespace

TEST_F(Preprocessed, MarkersKeepTheEchoOnTheScriptAsWritten) {
    const std::string main = m_folder.Write("main.txt", kMain);
    m_folder.Write("inc.txt", kInc);
    // The name and the number end up in a define for the script: "Karvo" and -1 give
    // _ORVANTA_KARVO_=-1 on the command line below.
    ScriptHelperParser parser(script_kind::TPU_SIM, 1, "Karvo", -1, 0);
    const Outcome outcome = Run(parser, main);
    // This has to be an ASSERT, because the code below follows the instruction list without
    // checking for null.
    ASSERT_EQ(outcome.result, 0) << outcome.report;
    EXPECT_TRUE(parser.IsPreprocessed());

    const std::string output = m_folder.Path("main.CPPoutput");
    std::ostringstream command;
    command << VREX_BIN_DIR "/fake_cpp/ZELT_cpp.exe \"-D=_ORVANTA_KARVO_=-1\" \"-D=_ORVANTA_SCRIPT_=1\" "
                            "\"-D=CFSR0=((U16 *) 0x0C)\"";
    EXPECT_NE(outcome.report.find(command.str()), std::string::npos) << outcome.report;
    // The run's own output file, beside the script: "<output>.XXXXXXXX.tmp".
    const std::string before =
        "\"-D=CPR1=((U16 *) 0x01e)\" -warnDis=136 \"" + main + "\" \"-out=" + output + ".";
    const size_t at = outcome.report.find(before);
    ASSERT_NE(at, std::string::npos) << outcome.report;
    // 14 characters are the eight of the unique part, the four of ".tmp", the closing quote and
    // the newline.
    const std::string tail = outcome.report.substr(at + before.size(), 14);
    // The first character that is no upper-case hexadecimal digit must be at index 8, which proves
    // at least and at most eight digits in one check.
    EXPECT_EQ(tail.find_first_not_of("0123456789ABCDEF"), 8u) << tail;
    EXPECT_EQ(tail.substr(8), ".tmp\"\n") << tail;
    EXPECT_NE(outcome.report.find("**************           START OF CPP REPORT           ***************\n"),
              std::string::npos);
    EXPECT_NE(outcome.report.find("**************             END OF CPP REPORT           ***************\n"
                                  "*********                START OF FILE PARSE                **********\n"),
              std::string::npos);
    // The captured output is in the report too.
    EXPECT_NE(outcome.report.find("fake preprocessor: 18 arguments\n"), std::string::npos);

    // The preprocessor names the include as it found it, every separator doubled.
    std::string marked;
    for (char c : m_folder.Path("inc.txt")) {
        marked += c == '/' ? std::string("\\\\") : std::string(1, c);
    }
    // The first instruction is print("one") of the main script, so the next one is the first from
    // the include. Its file name is the spelling the parser took from the marker, which the
    // comparison below replaces by INC.
    const Script_Instruction* inInclude = parser.GetFirstInstruction()->Next();
    const std::string includeName = inInclude->GetFileName();
    const std::string expected = "*********                START OF FILE PARSE                **********\n"
                                 "FILE:  " +
                                 output +
                                 "\n"
                                 "Found CPP tag: 1, \"" +
                                 main +
                                 "\", 0\n"
                                 "[001] // comment\n"
                                 "[002] print(\"one\");\n"
                                 "   print(\"one\");\n"
                                 "[003] #include \"inc.txt\"\n"
                                 "Found CPP tag: 1, \"" +
                                 marked +
                                 "\", 1\n"
                                 "*********                START OF FILE PARSE                **********\n"
                                 "FILE:  INC\n"
                                 "[001] print(\"inc\");\n"
                                 "   print(\"inc\");\n"
                                 "[002] print(\"inc2\");\n"
                                 "   print(\"inc2\");\n"
                                 "[003] \n"
                                 "Found CPP tag: 3, \"" +
                                 main +
                                 "\", 2\n"
                                 "END:  INC\n"
                                 "*********                  END OF FILE PARSE                **********\n"
                                 "CONTINUE:  " +
                                 output +
                                 "\n"
                                 "[004] *CFSR0 = 1;\n"
                                 "   modify_mem_u16(0x20,0xc,0x1,0x1);\n"
                                 "[005] #pragma whatever\n"
                                 "[006] print(\"two\");\n"
                                 "   print(\"two\");\n"
                                 "[007] \n"
                                 "END:  " +
                                 output +
                                 "\n"
                                 "*********                  END OF FILE PARSE                **********\n"
                                 "*******************        END OF PARSE REPORT    ********************\n";
    EXPECT_EQ(FromFileParse(outcome.report, includeName), expected);
    EXPECT_TRUE(File_Name::same_path(includeName.c_str(), m_folder.Path("inc.txt").c_str()) ||
                includeName.find("inc.txt") != std::string::npos)
        << includeName;

    // Lines and files of the commands are those of the script as written.
    EXPECT_EQ(Commands(parser),
              (std::vector<std::string>{"print(\"one\")", "print(\"inc\")", "print(\"inc2\")",
                                        "modify_mem_u16(0x20,0xc,0x1,0x1)", "print(\"two\")"}));
    EXPECT_EQ(inInclude->GetSourceLine(), 0);
    EXPECT_EQ(inInclude->GetTopLine(), 2);
    const Script_Instruction* last = inInclude->Next()->Next()->Next();
    EXPECT_EQ(last->GetTopLine(), 5);
    EXPECT_EQ(std::string(last->GetFileName()), main);

    // A clean parse leaves no preprocessor output behind.
    EXPECT_FALSE(m_folder.Exists("main.CPPoutput"));
}

// A preprocessor warning lets the parse succeed but adds to the parser's own warning count, is
// shown on the console and is logged with the script's file and line. The output file is kept in
// this case, whereas a run without faults removes it.
TEST_F(Preprocessed, WarningsAreCountedAndTheOutputStays) {
    LogCapture log;
    const std::string main =
        m_folder.Write("main.txt", "print(\"a\");\n// FAKE_CPP_WARNING\nprint(\"b\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(parser.GetWarningCount(), 1);
    EXPECT_NE(outcome.shown.find("CPP issued warning(s): please check .Report file for details"),
              std::string::npos)
        << outcome.shown;
    // The marker text is in the second line of the script, and the record must name that line and
    // the script itself, not the output file.
    EXPECT_EQ(LogCapture::Records(),
              std::vector<std::string>{"SCRIPT WARNING \"" + main + "\" line 2: test warning"});
    EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"a\")", "print(\"b\")"}));
    EXPECT_TRUE(m_folder.Exists("main.CPPoutput"));
}

// Captured output is handled in pieces of limited size. The 150-letter file name stretches the
// message beyond one piece, so it reaches the report whole only if the pieces are joined without
// loss.
TEST_F(Preprocessed, AMessageLongerThanOnePieceOfOutputIsCopiedWhole) {
    const std::string main = m_folder.Write(std::string(150, 'n') + ".txt", "// FAKE_CPP_WARNING\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    const std::string message = "CPP WARNING 130 file \"" + main + "\" line 1: test warning\n";
    // Guards the test itself: with a larger piece size the message would fit into one, and the
    // search below would pass without proving anything.
    ASSERT_GT(message.size(), Cpp_Child_Run::kOutputPiece + 1);
    EXPECT_NE(outcome.report.find(message), std::string::npos) << outcome.report;
}

// When the preprocessor fails, its output is not parsed at all. The valid print("a") in the first
// line therefore gives no instruction, and the report has no file-parse header. FromFileParse
// could not be used on such a report.
TEST_F(Preprocessed, AFailedRunFailsTheParse) {
    LogCapture log;
    const std::string main = m_folder.Write("main.txt", "print(\"a\");\nFAKE_CPP_ERROR\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(parser.GetFirstInstruction(), nullptr);
    EXPECT_NE(outcome.report.find("   CPP FAILED; see error report above; FIX THESE ERRORS FIRST\n"),
              std::string::npos)
        << outcome.report;
    EXPECT_EQ(outcome.report.find("START OF FILE PARSE"), std::string::npos);
    EXPECT_NE(outcome.shown.find("Unable to run script through preprocessor"), std::string::npos)
        << outcome.shown;
    EXPECT_NE(outcome.shown.find(
                  "Unable to successfully C preprocess (see .Report file for details) script file\n"),
              std::string::npos);
    EXPECT_EQ(LogCapture::Records(),
              std::vector<std::string>{"SCRIPT ERROR \"" + main + "\" line 2: test error"});
}

TEST_F(Preprocessed, ALongMarkerNameIsCutAndTheEchoStaysInStep) {
    const std::string main =
        m_folder.Write("main.txt", "print(\"a\");\n// FAKE_CPP_LONG_MARKER\nprint(\"b\");\n");
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    EXPECT_EQ(outcome.result, 0) << outcome.report;
    // The name in the marker is cut to 1022 characters. The rest of it must not be taken for
    // script text, and the line after the marker must still be echoed as [003].
    EXPECT_NE(outcome.report.find("[002] // FAKE_CPP_LONG_MARKER\nFound CPP tag: 2, \"" +
                                  std::string(1022, 'x') + "\", 3\n[003] print(\"b\");\n   print(\"b\");\n"),
              std::string::npos)
        << outcome.report;
    const Script_Instruction* second = parser.GetFirstInstruction()->Next();
    ASSERT_NE(second, nullptr);
    // Counted from 0, so this is the third line of the script: the cut name has not shifted the
    // numbering.
    EXPECT_EQ(second->GetTopLine(), 2);
}

// A missing preprocessor is a failure. The parser does not fall back to reading the script
// directly, although this one would parse without any preprocessing.
TEST_F(Preprocessed, NoProgramNoPreprocessing) {
    const std::string main = m_folder.Write("main.txt", "print(\"a\");\n");
    UseProgramIn(m_folder.Folder());
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_NE(outcome.shown.find("Unable to run script through preprocessor"), std::string::npos);
}

// Two switches must both be on: the setting, and the parser's second constructor argument. Each
// block turns one of them off. The script is then read directly, and the parser's own handling of
// #ifdef and _ORVANTA_SCRIPT_ still yields print("a").
TEST_F(Preprocessed, OnlyWhileTheSettingIsOnAndTheParserAllowsIt) {
    const std::string main = m_folder.Write("main.txt", "#ifdef _ORVANTA_SCRIPT_\nprint(\"a\");\n#endif\n");
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 0, nullptr, 0, 0);
        const Outcome outcome = Run(parser, main);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.report.find("CPP REPORT"), std::string::npos);
        EXPECT_FALSE(parser.IsPreprocessed());
    }
    TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
        const Outcome outcome = Run(parser, main);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.report.find("CPP REPORT"), std::string::npos);
        EXPECT_EQ(Commands(parser), std::vector<std::string>{"print(\"a\")"});
    }
}

TEST_F(Preprocessed, WithTheRealPreprocessor) {
    // The real preprocessor may not be part of the build, and then the test is skipped and not
    // failed.
    if (!std::filesystem::exists(VREX_BIN_DIR "/ZELT_cpp")) {
        GTEST_SKIP() << "ZELT_cpp has not been built";
    }
    UseProgramIn(VREX_BIN_DIR);
    // Here the preprocessor itself has to resolve COUNT, the conditional and the include, so the
    // commands show that _ORVANTA_SCRIPT_ and CFSR0 reached it as defines.
    const std::string text = "// comment\n"
                             "#define COUNT 3\n"
                             "#ifdef _ORVANTA_SCRIPT_\n"
                             "print(\"one\");\n"
                             "#else\n"
                             "print(\"never\");\n"
                             "#endif\n"
                             "#include \"inc.txt\"\n"
                             "write_val_int(\"v\", COUNT);\n"
                             "*CFSR0 = 1;\n";
    const std::string main = m_folder.Write("main.txt", text);
    m_folder.Write("inc.txt", kInc);
    ScriptHelperParser parser(script_kind::TPU_SIM, 1, "Karvo", -1, 0);
    const Outcome outcome = Run(parser, main);
    ASSERT_EQ(outcome.result, 0) << outcome.report;
    EXPECT_EQ(Commands(parser),
              (std::vector<std::string>{"print(\"one\")", "print(\"inc\")", "print(\"inc2\")",
                                        "write_val_int(\"v\",0x3)", "modify_mem_u16(0x20,0xc,0x1,0x1)"}));
    // Every line of the script is echoed as written, under its own number.
    std::istringstream lines(text);
    std::string line;
    // Numbers start at 1 as in the echo. The loop also covers lines that make no command, such as
    // print("never") in the branch not taken, which must be echoed too.
    for (int number = 1; std::getline(lines, line); ++number) {
        char echo[16];
        std::snprintf(echo, sizeof echo, "[%03d] ", number);
        EXPECT_NE(outcome.report.find(echo + line + "\n"), std::string::npos) << echo << line << "\n"
                                                                              << outcome.report;
    }
    const Script_Instruction* last = parser.GetFirstInstruction();
    while (last->Next()) {
        last = last->Next();
    }
    // Counted from 0: the memory statement is the tenth line, after an include that added two
    // commands of its own.
    EXPECT_EQ(last->GetTopLine(), 9);
    EXPECT_FALSE(m_folder.Exists("main.CPPoutput"));
}

// A file already under the output's name (another run's, or one kept from a run with faults) is
// neither read nor deleted by a run.
TEST_F(Preprocessed, EachRunHasAnOutputFileOfItsOwn) {
    const std::string main = m_folder.Write("main.txt", "print(\"mine\");\n");
    // This text is a valid script with a different command, so reading the wrong file would show
    // up in the list of commands.
    const std::string other = "print(\"another run's\");\n";
    m_folder.Write("main.CPPoutput", other);
    ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
    const Outcome outcome = Run(parser, main);
    ASSERT_EQ(outcome.result, 0) << outcome.report;
    EXPECT_EQ(Commands(parser), std::vector<std::string>{"print(\"mine\")"});
    EXPECT_EQ(ReadFile(m_folder.Path("main.CPPoutput")), other);
    // The report gives the plain name even though the run wrote to a file with a unique part and
    // ".tmp" at the end.
    EXPECT_NE(outcome.report.find("FILE:  " + m_folder.Path("main.CPPoutput") + "\n"), std::string::npos)
        << "the report names the output as a lone run keeps it\n"
        << outcome.report;
    // The run's own file must be gone after a clean parse, under whatever unique name it had.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Folder())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

// The preprocessor gets each argument as it is: a quote in the script's folder or a backslash ending
// a define's value must not split, join or add arguments.
TEST_F(Preprocessed, QuotesAndBackslashesStayInsideTheirArguments) {
    if (!std::filesystem::exists(VREX_BIN_DIR "/ZELT_cpp")) {
        GTEST_SKIP() << "ZELT_cpp has not been built";
    }
    UseProgramIn(VREX_BIN_DIR);
    const std::string text = "#ifdef TAIL\nprint(\"tail\");\n#endif\nprint(\"end\");\n";
    // The folder name holds a closing quote, a blank and an opening quote followed by -out=. Put
    // between quotes unchanged, the path would fall apart into two arguments, and the second would
    // redirect the output to "hijacked".
    const std::string quoted =
        m_folder.Write("say \"hi\" \"-out=" + m_folder.Path("hijacked") + "/main.txt", text);
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
        const Outcome outcome = Run(parser, quoted);
        EXPECT_EQ(outcome.result, 0) << outcome.report << outcome.shown;
        // TAIL is not defined until after this block, so the conditional drops print("tail") here
        // and keeps it in the second run.
        EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"end\")"})) << outcome.report;
        EXPECT_EQ(outcome.report.find("CPP FAILED"), std::string::npos) << outcome.report;
        EXPECT_NE(outcome.report.find("START OF FILE PARSE"), std::string::npos) << outcome.report;
        EXPECT_NE(outcome.report.find("[004] print(\"end\");\n   print(\"end\");\n"), std::string::npos)
            << outcome.report;
        EXPECT_FALSE(m_folder.Exists("hijacked")) << "an argument was injected";
    }
    // Written between quotes unchanged, the value's last backslash would escape the closing quote
    // and pull the next argument into this one. TearDown removes the define again.
    TheSettings().AddDefine("#define TAIL dir\\");
    const std::string plain = m_folder.Write("plain/main.txt", text);
    {
        ScriptHelperParser parser(script_kind::ETPU_SIM, 1, nullptr, 0, 0);
        const Outcome outcome = Run(parser, plain);
        EXPECT_EQ(outcome.result, 0) << outcome.report << outcome.shown;
        // print("tail") shows that the define arrived, and print("end") that the arguments after
        // it, the script's path among them, were still read correctly.
        EXPECT_EQ(Commands(parser), (std::vector<std::string>{"print(\"tail\")", "print(\"end\")"}));
    }
}
