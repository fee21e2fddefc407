// Test-vector files read through the real preprocessor: the command line, the output file, the
// preprocessor's messages and failures, and the file format with its errors.

#include "engine/framework/stimulus/Tpu_Group.h"
#include "engine/framework/stimulus/Tpu_Wave.h"
#include "engine/framework/tests/Vector_Fixture.h"
#include "engine/scripting/Cpp_Child_Run.h"
#include "engine/scripting/File_Id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vector_test;

namespace {

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, so comparisons with expected text fail instead of stopping the test.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(Vectors, AFileWithADefineAndAnIncludeLoadsThroughThePreprocessor) {
    for (const char* name : {"Pwm.vec", "Pwm_States.inc"}) {
        std::filesystem::copy_file(std::string(VREX_TEST_DATA_DIR) + "/" + name, folder.File(name));
    }
    // A file of the name the output once had is neither overwritten nor deleted.
    Write("Pwm.CPPoutput", "keep me");
    // Stopping here on failure matters, since the lines below read the group, wave and pins that
    // only a finished load provides.
    ASSERT_EQ(LoadFile(folder.File("Pwm.vec")), 0) << shown;
    EXPECT_EQ(ReadAll(folder.File("Pwm.CPPoutput")), "keep me");
    // The exact listing also proves that the load leaves no preprocessor output behind: only the
    // two copied files and the decoy remain.
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"Pwm.CPPoutput", "Pwm.vec", "Pwm_States.inc"}));

    // A state's characters are read as binary digits, so a value of 3 stands for "11", one digit
    // for each of the two nodes in the group.
    EXPECT_EQ(vector->GetStateValue("Hi"), 3u);
    EXPECT_EQ(vector->GetGroupNodeCount("pwm"), 2);
    EXPECT_DOUBLE_EQ(vector->GetFrequency(), 2.5);
    ASSERT_NE(vector->GetFirstWave(), nullptr);
    // The define reached the wave: Lo for 3 periods of 20 steps, then Hi (a change falls on the step
    // after its period ends).
    EXPECT_FALSE(Node(pins, 0) || Node(pins, 1));
    // At 2.5 MHz a period lasts 400 ns, which makes 20 steps of 20 ns. Three periods are 60 steps
    // and the change falls on step 61.
    EXPECT_EQ(vector->StepsToNextChange(), 3u * 20u + 1u);
    EXPECT_TRUE(Logged("VECTOR  \"" + folder.File("Pwm.vec") + "\" Vector file successfully loaded"));
    EXPECT_EQ(scope.resets, 1);
    bool set = false;
    File_Name stored;
    // The load also records its path under VECTOR_NAME in the target, and this reads it back from
    // there.
    ASSERT_EQ(target().GetFileName(VECTOR_NAME, stored, set, false), 0);
    EXPECT_EQ(std::string(stored.path()), folder.File("Pwm.vec"));
}

TEST_F(Vectors, ThePreprocessorCommandLineQuotesEveryPathThatNeedsIt) {
    const std::string input = Write("in.vec", "state a 1\n");
    File_Name in, out;
    in.set(input.c_str());
    out.set(folder.File("in.out").c_str());
    Cpp_Child_Run run(2, nullptr);
    ASSERT_EQ(run.Run({}, in, out), Cpp_Child_Run::RAN);
    // The whole -out= argument stands inside the quotes, not just its path. The program path is
    // expected bare here, which holds as long as VREX_BIN_DIR has no blank in it.
    EXPECT_EQ(run.CommandLine(), VREX_BIN_DIR "/ZELT_cpp.exe -warnDis=136 \"" + input +
                                     "\" \"-out=" + folder.File("in.out") + "\"");

    // A program folder with a blank in it.
    const std::string spaced = folder.File("with blank");
    std::filesystem::create_directory(spaced);
    // The copy has no .exe suffix although the command line names ZELT_cpp.exe, so the run depends
    // on the plain name being found as well.
    std::filesystem::copy_file(VREX_BIN_DIR "/ZELT_cpp", spaced + "/ZELT_cpp");
    // The setting takes the path of the program itself, and the preprocessor is looked for in the
    // same folder. Vrex_CL need not exist there; only its folder counts.
    TheSettings().SetProgramPath((spaced + "/Vrex_CL").c_str());
    ASSERT_EQ(run.Run({}, in, out), Cpp_Child_Run::RAN) << run.Captured();
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test. The rest of the line holds the same file arguments as before.
    EXPECT_EQ(run.CommandLine().rfind("\"" + spaced + "/ZELT_cpp.exe\" -warnDis=136 ", 0), 0u)
        << run.CommandLine();
    EXPECT_NE(ReadAll(folder.File("in.out")).find("state a 1"), std::string::npos);
    ASSERT_EQ(Load("state a 1\n"), 0) << shown;

    // The folder "nowhere" is never created, so the load has to fail before any preprocessing,
    // with a message that names the missing program.
    TheSettings().SetProgramPath(folder.File("nowhere/Vrex_CL").c_str());
    EXPECT_EQ(Load("state a 1\n"), 1);
    EXPECT_NE(shown.find("Unable to run vector file through preprocessor (can't find ZELT_cpp.exe)"),
              std::string::npos)
        << shown;
}

TEST_F(Vectors, ThePreprocessorsMessagesAreLoggedOnceAsVectorEntries) {
    // A #warning doesn't fail the load: it returns 0, and the warning shows up in the message, in
    // HadCppWarnings and in the log.
    ASSERT_EQ(Load("state a 1\n#warning careful\nstate b 0\n", "warned.vec"), 0) << shown;
    EXPECT_NE(shown.find("CPP issued warning(s) while processing the vector file\n"), std::string::npos)
        << shown;
    EXPECT_TRUE(vector->HadCppWarnings());
    int32_t entries = 0;
    for (const std::string& line : LogLines()) {
        entries += line.rfind("VECTOR WARNING \"" + folder.File("warned.vec") + "\" line 2: ", 0) == 0;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"warned.vec"});

    // An #error makes the preprocessor exit with a failure, so the load returns 1 even though the
    // state command after it is valid.
    ASSERT_EQ(Load("#error broken\nstate a 1\n", "failed.vec"), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0x2D3D4C66u);
    EXPECT_NE(shown.find("ZELT_CPP returned a failing exit code while processing the vector file\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("#error directive encountered"), std::string::npos);
    EXPECT_TRUE(
        Logged("VECTOR ERROR \"" + folder.File("failed.vec") + "\" line 1: #error directive encountered"));
    // Both sources are still there and nothing else is, so the output file is removed after a
    // failed run as well as after a successful one.
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"failed.vec", "warned.vec"}));
    // A failed preprocessing is not a discard.
    EXPECT_FALSE(vector->IsDiscarded());
}

TEST_F(Vectors, TheFormatSkipsIndentedAndMarkerLinesAndRunsEachCommand) {
    // Commands and channel names are accepted in either case, and text after a state's bits is
    // ignored. The group reaches its second node by the default name _ch1.in although that node
    // was renamed InB, so a default name stays usable after a rename.
    ASSERT_EQ(Load("  state skipped 1\n"
                   "\tgarbage here\n"
                   "\n"
                   "NODE InA ch0.in\n"
                   "node InB CH1.IN\n"
                   "Group Pair InA _ch1.in\n"
                   "state Lo 00\n"
                   "state Hi 11 and what follows is ignored\n"
                   "frequency 0.5\n"
                   "wave Pair Lo 1\n"
                   "  Hi 2 END of the wave\n"
                   "end\n"),
              0)
        << shown;
    // All ones is the answer for a state that doesn't exist, which proves that the indented line
    // was never run.
    EXPECT_EQ(vector->GetStateValue("skipped"), 0xFFFFFFFFu);
    EXPECT_EQ(vector->node_by_name("ina"), 0);
    EXPECT_EQ(vector->node_by_name("InB"), 1);
    // Group names are found regardless of case too, and the nodes come back in the order in which
    // the group command lists them.
    const int32_t* nodes = vector->GetGroupNodes("PAIR");
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes[0], 0);
    EXPECT_EQ(nodes[1], 1);
    EXPECT_EQ(vector->GetStateValue("Hi"), 3u);
    EXPECT_DOUBLE_EQ(vector->GetFrequency(), 0.5);
    EXPECT_EQ(std::string(vector->GetFirstWave()->GetGroupName()), "Pair");

    // Only indented lines: loaded, no waves.
    ASSERT_EQ(Load(" node X ch0.in\n wave Pair Lo 1 end\n"), 0);
    // The wave of the previous load is gone, so a load starts from an empty wave list even when
    // its own file defines nothing.
    EXPECT_EQ(vector->GetFirstWave(), nullptr);
    EXPECT_EQ(vector->StepsToNextChange(), Tpu_Vector::NO_CHANGE);
}

TEST_F(Vectors, EveryLoadErrorNamesItsFileLineAndCode) {
    struct Case {
        const char* text;
        const char* message;
        const char* detail;
        uint32_t code;
        int32_t line; // in the preprocessed text, whose first line is the preprocessor's marker
    };
    // The frequency cases sit just outside both limits: 1000.002 MHz is above 1 GHz and 9.8e-7 MHz
    // is 0.98 Hz. In the last case group G is undefined as well, yet the missing END is what gets
    // reported. A code of 0 means that the screen's code is still 0 after the load.
    const Case cases[] = {
        {"state a 1\nnode\n", "A bad node command has been encountered.",
         "Syntax error in node name definition", 0x397FB390, 3},
        {"node X ch99.in\n", "A bad node command has been encountered.", "Invalid channel name", 0x397FB390,
         2},
        {"node X ch0\n", "A bad node command has been encountered.", "Invalid channel name", 0x397FB390, 2},
        {"node X ch0.in\nnode Y ch0.in\n", "A bad node command has been encountered.",
         "This node has already been renamed", 0xF593BC78, 3},
        {"group G _ch0.in nosuch\n", "A bad group command has been encountered.", "", 0x881DF646, 2},
        {"group G _ch0.in _ch0.in\n", "A bad group command has been encountered.", "", 0x881DF646, 2},
        {"group G _tcr1.bit0\n", "A bad group command has been encountered.", "", 0x881DF646, 2},
        {"state a 2\n", "A bad state command has been encountered.", "", 0x960BC041, 2},
        {"state a\n", "A bad state command has been encountered.", "", 0x960BC041, 2},
        {"frequency 1000.002\n",
         "outside the allowed range of 1 Hz to 1 GHz has been encountered.\nThe frequency is expressed in "
         "MHz "
         "such that 10.0 is actually 10 MHz.",
         "", 0xB8087070, 2},
        {"frequency 9.8e-7\n", "outside the allowed range", "", 0xB8087070, 2},
        {"frequency fast\n", "outside the allowed range", "", 0xB8087070, 2},
        {"\nbogus 1\n", "An unrecognized test vector command has been encountered.", "", 0, 3},
        {"state a 1\nwave G a 1\n", "A wave command is missing the terminating END statement.", "", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The log and the code are cleared for each case; otherwise an entry or code from the case
        // before could satisfy the checks below.
        LogLines().clear();
        TheScreen().m_currentCode = 0;
        ASSERT_EQ(Load(c.text), 1);
        EXPECT_TRUE(vector->IsDiscarded());
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        // An empty detail is found at position 0 of any text, so those cases rest on the message
        // alone.
        EXPECT_NE(shown.find(c.detail), std::string::npos) << shown;
        EXPECT_NE(shown.find("ACTION TAKEN:  the test vector file is being discarded.\r\nVECTOR FILE: " +
                             folder.File("test.vec") + "\r\nFILE LINE:   " + std::to_string(c.line) + "\r\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        // Twenty characters are enough to tell the messages apart from other entries, and they end
        // before the line break inside the frequency message.
        EXPECT_TRUE(Logged("VECTOR ERROR \"" + folder.File("test.vec") + "\" line " + std::to_string(c.line) +
                           ": " + std::string(c.message).substr(0, 20)));
    }
}

TEST_F(Vectors, AMissingFileAndTheSuspiciousTextOnlyUnderTheAlert) {
    EXPECT_EQ(LoadFile(folder.File("absent.vec")), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0xFB232372u);
    EXPECT_NE(shown.find("Unable to read test vector file because the file does not exist. "),
              std::string::npos);
    // An empty name gets its own message, distinct from the one for a valid name with no file
    // behind it.
    EXPECT_EQ(LoadFile(""), 1);
    EXPECT_NE(shown.find("Unable to read test vector file because the filename is not valid. "),
              std::string::npos);

    // The line has 66 characters before its line break, and the message quotes the first 50:
    // "bogus " and 44 of the 60 x's.
    const std::string longLine = "bogus " + std::string(60, 'x') + "\n";
    ASSERT_EQ(Load(longLine), 1);
    EXPECT_NE(shown.find("START OF SUSPICIOUS TEXT:\r\n   " + longLine.substr(0, 50) + "\r\n"),
              std::string::npos)
        << shown;
    // With the alert off, the load still fails with 1 but shows nothing. The log is cleared first
    // so that the entry found at the end must come from this load.
    TheSettings().SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, 0);
    LogLines().clear();
    ASSERT_EQ(Load(longLine), 1);
    EXPECT_EQ(shown, "");
    // The log entry is written all the same.
    EXPECT_TRUE(Logged("VECTOR ERROR"));
}

TEST_F(Vectors, WaveErrorsAreReportedWithTheWaveAndTheBadText) {
    // G has two nodes, so lo and hi fit it while three, with three bits, doesn't. Defining such a
    // state is allowed; the mismatch is an error only once a wave uses it.
    const std::string head =
        "node A ch0.in\nnode B ch1.in\ngroup G A B\nstate lo 00\nstate hi 11\nstate three 101\n";
    struct Case {
        const char* wave;
        const char* message;
        const char* bad;
    };
    // A stray ")" gives different messages depending on whether a state came before it.
    // Zero-length loops are caught through nesting: 0 + 3 * 0 periods is still 0 in the outer
    // loop. The bad text is empty where no single word is quoted.
    const Case cases[] = {
        {"wave Nope lo 1 end", "Undefined wave command name", "lo"},
        {"wave G lo 1 three 1 end", "Undefined state or bits/state is not equal to bits/group.", "three"},
        {"wave G lo 1 nosuch 1 end", "Undefined state or bits/state is not equal to bits/group.", "nosuch"},
        {"wave G lo hi 1 end", "Missing loop repeat count.", "hi"},
        {"wave G ( ) 1 end", "A loop was encountered with no states.", ")"},
        {"wave G lo 1 ) end", "A right parenthesis was encountered without a matching left parenthesis.",
         ")"},
        {"wave G ) end", "No state commands found in test vector.", ")"},
        {"wave G ( lo 1 end", "A left parenthesis was encountered without a matching right parenthesis.", ""},
        {"wave G ( lo 1 hi 1 ) 0 end", "A loop repeat count of 0 is not allowed.", ""},
        {"wave G ( lo 0 hi 0 ) * end", "A loop whose states all last no time is not allowed.", ""},
        {"wave G ( lo 0 ( hi 0 ) 3 ) 2 end", "A loop whose states all last no time is not allowed.", ""},
        {"wave G lo 4294967295 end", "The repeat count is too large", "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        ASSERT_EQ(Load(head + c.wave + "\n"), 1);
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        // Index 5 is the first letter after "wave ", which tells the Nope case from all the
        // others, whose group is G.
        EXPECT_NE(shown.find(std::string("\r\nWAVE COMMAND:  ") + (c.wave[5] == 'N' ? "Nope" : "G") +
                             ".\r\nBAD TEXT:   " + c.bad + "\r\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(vector->GetFirstWave(), nullptr);
        EXPECT_NE(vector->GetGroupNodes("G"), nullptr); // what came before the wave stays
    }
}

TEST_F(Vectors, FrequencyLimitsReloadsAndNestingDepth) {
    // The upper limit has a small margin: 1000.001 passes and 1000.002 doesn't.
    ASSERT_EQ(Load("frequency 1000.001\n"), 0) << shown;
    EXPECT_DOUBLE_EQ(vector->GetFrequency(), 1000.001);
    ASSERT_EQ(Load("frequency 1000.002\n"), 1);
    ASSERT_EQ(Load("frequency 0.25\n"), 0);
    // This file has no frequency command, so the 0.25 of the load before stays in force; a reload
    // doesn't return to a default.
    ASSERT_EQ(Load("state a 1\n"), 0);
    EXPECT_DOUBLE_EQ(vector->GetFrequency(), 0.25);

    // Builds a wave with one state inside the given number of loops: depth 2 gives "( ( s 1 ) 2 )
    // 2 end".
    auto nested = [](int32_t depth) {
        std::string text = "node A ch0.in\ngroup G A\nstate s 1\nwave G ";
        for (int32_t k = 0; k < depth; ++k) {
            text += "( ";
        }
        text += "s 1 ";
        for (int32_t k = 0; k < depth; ++k) {
            text += ") 2 ";
        }
        return text + "end\n";
    };
    // The wave itself counts as one level, so 99 loops make a depth of 100, the most allowed, and
    // one more loop is refused.
    ASSERT_EQ(Load(nested(99)), 0) << shown;
    EXPECT_EQ(vector->GetFirstWave()->GetDepth(), 100);
    ASSERT_EQ(Load(nested(100)), 1);
    EXPECT_NE(shown.find("The maximum test vector loop depth of 100 was exceeded."), std::string::npos);
}

TEST_F(Vectors, AFailedLoadStopsEveryChangeAndAReloadStartsAgain) {
    // The wave starts with h, and the pin is already high after the load, before any step has been
    // run.
    ASSERT_EQ(Load("node A ch0.in\ngroup G A\nstate l 0\nstate h 1\nwave G h 1 l 1 end\n"), 0) << shown;
    EXPECT_TRUE(Node(pins, 0));
    // Without a frequency command a period takes 50 steps, so the one period of h ends there and
    // the change to l comes on step 51.
    EXPECT_EQ(StepsToChange(), 51);
    EXPECT_FALSE(Node(pins, 0));
    shown = fakes::CaptureScreen([&] { vector->discard("stopped", ""); });
    // The discard leaves no change pending: -1 reports that 200 steps went by without one.
    EXPECT_EQ(StepsToChange(200), -1);
    EXPECT_EQ(vector->StepsToNextChange(), Tpu_Vector::NO_CHANGE);
}
