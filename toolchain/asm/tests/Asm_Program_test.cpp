// The built ZELT_asm, run in a temporary folder with the build's ZELT_cpp: its options in their
// order of checks, its messages and summary, the exit decision, the preprocessor child and the files
// each run leaves.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win/Spawn.h"
#include "platform/win/tests/Lost_Output.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

// The empty source assembles without errors, so a run on it that fails does so because of its
// options or surroundings. The second source includes a file that does not exist and fails in the
// preprocessor with error 12101.
constexpr const char kSource[] = "// an empty source\n";
constexpr const char kMissingInclude[] = "#include \"nothere.h\"\n";

// An unpositioned error in the default style, at the default verbosity.
std::string Z(int32_t id, const std::string& text) {
    // A text that ends with its own line end gets a second one here: the text "Unrecognized
    // Command Line Argument, -bogus\n" is therefore followed by a blank line in the expected
    // output.
    return std::string(kErrorBanner) + "ERROR " + std::to_string(id) + "\n   " + text + "\n";
}

// One row of a table for RunCases: the arguments of a run and the exact result it must have.
struct Case {
    const char* name;
    std::vector<std::string> args;
    int32_t code;
    std::string console; // exact, without the preprocessor's banner; "{dir}" stands for the folder
    // List the names in any order, since RunCases sorts them. Leave out inc.sta, which RunCases
    // writes for every case and adds to the list itself.
    std::vector<std::string> filesLeft;
};

// Replaces each "{dir}" with the folder. The tables can thus be written without knowing the
// temporary folder.
std::string Expand(std::string text, const std::string& dir) {
    // The search goes on behind the inserted folder, so a folder name that itself contained
    // "{dir}" could not keep the loop going for ever. The 5 in the replacement is the length of
    // "{dir}".
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
        text.replace(at, 5, dir);
    return text;
}

// The summary of a failed run on a.sta, followed by the note that no object was made. The
// placeholders are still in it, so it has to pass through Expand before it is compared. One error
// gives "1 Error", two give "2 Errors".
std::string Failed(int32_t errors) {
    return "\tAsm  FAILURE ( " + std::to_string(errors) + " Error" + (errors == 1 ? "" : "s") +
           ", 0 Warnings ) : {dir}a.sta --> {dir}a.eao\n" + kNoObject;
}

// What the preprocessor itself says at verbosity 6.
const std::string kCpp6 =
    "   Setting verbosity to level 6 (-verb=6)\n   Preprocessing in eTPU-C compatibility mode "
    "(-mode=ETPUC)\n   Adding include directory \".\" (-I=<path>)\n   Adding predefined macro \"__ZELT__\" "
    "(-d=<macro>)\n   Adding predefined macro \"__TARGET_ETPU1__\" (-d=<macro>)\n";

// A successful run names both files as they were given, while the summary of a failed one shows
// them with their folder.
const std::string kSuccess = "\tAsm  Success : a.sta --> a.eao\n";

} // namespace

// Adds the table runner to the shared fixture; the tests below either fill a table or call RunArgs
// themselves when files must survive from one run to the next.
class Asm_Program : public Asm_Program_Test {
protected:
    // Runs the cases one after another, each from the same two files, and checks exit code,
    // console text and remaining files. A case cannot rely on anything an earlier one left behind.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Objects of the case before must go first: an old a.eao would otherwise show up in
            // the file list of a case that expects none.
            for (const std::string& f : Files())
                win::DeleteFile((m_dir + f).c_str());
            Write("a.sta", kSource);
            Write("inc.sta", kMissingInclude);
            const Asm_Run run = RunArgs(c.args);
            EXPECT_EQ(run.code, c.code);
            // The preprocessor's banner is taken out of the actual text, so the tables need not
            // repeat it. Everything else must match to the character.
            EXPECT_EQ(WithoutCppBanner(run.console), Expand(c.console, m_dir));
            std::vector<std::string> left = c.filesLeft;
            left.push_back("inc.sta");
            std::sort(left.begin(), left.end());
            std::vector<std::string> files = Files();
            std::sort(files.begin(), files.end());
            // The lists must be equal, so an unexpected extra file fails the case just as a
            // missing object does.
            EXPECT_EQ(files, left);
        }
    }
};

// Help and version end the run before any source is assembled, and help wins over version. The
// output of a run without arguments serves as the reference for the other spellings of the help
// option.
TEST_F(Asm_Program, HelpAndVersionComeFirst) {
    Write("a.sta", kSource);
    const Asm_Run none = RunArgs({});
    EXPECT_EQ(none.code, 1);
    // Searching backwards from position 0 can only match at the start, so this checks how the text
    // begins.
    EXPECT_EQ(none.console.rfind("\nThis ZELT Assembler creates an eTPU Annotated Object (.eao) file\n", 0),
              0u);
    EXPECT_NE(none.console.find("\nOptions:\n"), std::string::npos);
    // The last line has 24 characters, its line end included.
    EXPECT_EQ(none.console.substr(none.console.size() - 24), "Hit any key to exit ...\n");
    // One line per option: three blanks, the option padded to 21 columns, its text.
    size_t options = none.console.find("Options:\n") + 9;
    // Takes the text one line at a time, from behind the "Options:" heading up to the closing
    // prompt. The line end found becomes the start of the next search, one character further on.
    for (size_t end; (end = none.console.find('\n', options)) != std::string::npos; options = end + 1) {
        const std::string line = none.console.substr(options, end - options);
        if (line == "Hit any key to exit ...")
            break;
        EXPECT_EQ(line.substr(0, 3), "   ") << line;
        EXPECT_TRUE(line[3] == '-' || line[3] == '<') << line;
        // Counting from 0, the option fills columns 3 to 23 and its text starts at 24. A blank in
        // column 23 with a character in 24 means that the option is shorter than its field and the
        // text is aligned.
        EXPECT_NE(line[24], ' ') << line;
        EXPECT_EQ(line[23], ' ') << line;
    }
    // The spellings cover one and two dashes, a slash, a bare question mark and a capital letter.
    // The last two rows put help behind a source file and behind -version, so its position does
    // not matter.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--h"}, {"/h"}, {"-?"}, {"/?"}, {"?"}, {"a.sta", "-H"}, {"-version", "-h"}}) {
        const Asm_Run run = RunArgs(args);
        EXPECT_EQ(run.code, 1) << args[0];
        EXPECT_EQ(run.console, none.console) << args[0];
    }
    const Asm_Run version = RunArgs({"a.sta", "-version"});
    EXPECT_EQ(version.code, 1);
    EXPECT_EQ(version.console, "ZELT Assembler Version 2.22 Build B\n");
    EXPECT_FALSE(Exists("a.eao"));
}

TEST_F(Asm_Program, ManualsOpenThroughTheHelpViewer) {
    const std::string record = m_dir + "shown.txt";
    // The manual's path follows the shell's script as the next argument, which "sh -c" hands to
    // the script as $0. The echo therefore appends to the record the path the viewer was asked to
    // show.
    Scoped_Env viewer("VREX_HELP_VIEWER", "/bin/sh -c \"echo \\\"$0\\\" >> " + record + "\"");
    Write("a.sta", kSource);
    auto shown = [&] {
        // The viewer may still be at work when the program has ended, so this polls for its record
        // for up to 500 times 10 ms, or five seconds.
        for (int32_t i = 0; i < 500 && !win::FileExists(record.c_str()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The shell creates the record when it sets up the redirection, before echo writes to it.
        // The short wait keeps the read from seeing an empty file.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string text = Read("shown.txt");
        // The record is removed after reading, so that the next call waits for a new one and does
        // not return the old text.
        win::DeleteFile(record.c_str());
        return text;
    };
    const Asm_Run plain = RunArgs({"-man"});
    // A process passes on only the low eight bits of its exit value, so -1 arrives as 255.
    EXPECT_EQ(plain.code, 255); // -1
    EXPECT_EQ(plain.console, "");
    EXPECT_EQ(shown(), VREX_BIN_DIR "/assembler_ref_manual_fs.chm\n");
    // A manual is opened even though a source is named, and the source is not assembled; the check
    // for a.eao further down relies on this.
    const Asm_Run other = RunArgs({"a.sta", "-man=asmov"});
    EXPECT_EQ(other.code, 255);
    EXPECT_EQ(shown(), VREX_BIN_DIR "/assembler_ref_manual_ov.chm\n");
    const Asm_Run unknown = RunArgs({"-man=nonsense"});
    EXPECT_EQ(unknown.code, 255);
    EXPECT_EQ(unknown.console, "Unable to figure out which manual you want to open, dummy\n");
    EXPECT_FALSE(Exists("a.eao"));
    // -mangle- is an option of its own.
    const Asm_Run mangle = RunArgs({"-mangle-", "a.sta"});
    EXPECT_EQ(mangle.code, 0);
    EXPECT_TRUE(Exists("a.eao"));
    // The last call of shown() deleted the record, so a file found here would come from the
    // unknown manual or from -mangle- having started the viewer.
    EXPECT_FALSE(Exists("shown.txt"));
}

TEST_F(Asm_Program, OneSourceFileExactly) {
    // Both errors are followed by the complete help text, which is taken from a run without
    // arguments instead of being written out again. b.sta is never created: the number of names is
    // enough for the refusal.
    RunCases({
        {"two sources",
         {"a.sta", "b.sta"},
         1,
         std::string("ERROR: Multiple assembly file names passed on the command line\n"
                     "       but only one is allowed\n\n") +
             RunArgs({}).console,
         {"a.sta"}},
        {"no source",
         {"-verb=5"},
         1,
         "ERROR: No assembly file name passed on the command line\n\n" + RunArgs({}).console,
         {"a.sta"}},
    });
}

// Where a message stands relative to the banner shows when its check runs. Bad option values are
// reported before the banner, while the syntax name, unknown arguments and duplicates are reported
// after it. A bad verbosity and a non-ASCII argument end the run with neither banner nor summary.
TEST_F(Asm_Program, TheDriversMessagesInTheirOrder) {
    const std::string b = kAsmBanner;
    // 0x2710 is 10000, the neighbour of the refused 9999, so the two rows pin the lower end of the
    // range. With "-target=x" and "-bogus" together only the target is reported and the summary
    // says 1 Error, because the leftover check is skipped. Two bad values are both reported and
    // counted as 2. The last row shows that option names and their values are accepted in either
    // case.
    RunCases({
        {"a good run", {"a.sta"}, 0, b + kSuccess, {"a.eao", "a.sta"}},
        {"-warnDis= in hexadecimal", {"-warnDis=0x2710", "a.sta"}, 0, b + kSuccess, {"a.eao", "a.sta"}},
        {"-warnDis= below the range",
         {"-warnDis=9999", "a.sta"},
         1,
         Z(38652, "Invalid warning disable ID passed on the command line") + b + Failed(1),
         {"a.sta"}},
        {"-warnDis= unreadable",
         {"-warnDis=zz", "a.sta"},
         1,
         Z(91339, "Bad disable warning value passed on the command line") + b + Failed(1),
         {"a.sta"}},
        {"-msgStyle=",
         {"-msgStyle=bogus", "a.sta"},
         1,
         Z(71577, "Invalid mesage style passed on the command line (e.g., eclipse, pspad)") + b + Failed(1),
         {"a.sta"}},
        {"-target=",
         {"-target=etpu3", "a.sta"},
         1,
         Z(49384, "Invalid eTPU target type passed on the command line (e.g., etpu, etpu2)") + b + Failed(1),
         {"a.sta"}},
        {"-VerErr=",
         {"-VerErr=zz", "a.sta"},
         1,
         Z(91339, "Bad Verify Error value passed on the command line") + b + Failed(1),
         {"a.sta"}},
        {"-VerWarn=",
         {"-VerWarn=", "a.sta"},
         1,
         Z(64363, "Bad Verify Warning value passed on the command line") + b + Failed(1),
         {"a.sta"}},
        {"-verb= out of range ends at once",
         {"-verb=10", "a.sta"},
         1,
         Z(99429, "Invalid console verbosity, valid range is 0 to 9"),
         {"a.sta"}},
        {"-verbSuppress=",
         {"-verbSuppress=NOISE", "a.sta"},
         1,
         Z(99430, "Verbosity suppression class type specified with -verbSuppress=<TYPE> 'NOISE' not valid") +
             b + Failed(1),
         {"a.sta"}},
        {"-syntax= after the banner",
         {"-syntax=xx", "a.sta"},
         1,
         b + Z(19061, "Invalid Assembly syntax specified on the command line (e.g., fs, orv)") + Failed(1),
         {"a.sta"}},
        {"an unknown argument",
         {"a.sta", "-bogus"},
         1,
         b + Z(40217, "Unrecognized Command Line Argument, -bogus\n") + Failed(1),
         {"a.sta"}},
        {"an option twice",
         {"-NoDebug", "a.sta", "-NoDebug"},
         1,
         b + Z(20492, "Duplicate Command Line Argument, -NoDebug\n") + Failed(1),
         {"a.sta"}},
        {"bad values skip the leftover check",
         {"-target=x", "a.sta", "-bogus"},
         1,
         Z(49384, "Invalid eTPU target type passed on the command line (e.g., etpu, etpu2)") + b + Failed(1),
         {"a.sta"}},
        {"two errors",
         {"-msgStyle=x", "-target=y", "a.sta"},
         1,
         Z(71577, "Invalid mesage style passed on the command line (e.g., eclipse, pspad)") +
             Z(49384, "Invalid eTPU target type passed on the command line (e.g., etpu, etpu2)") + b +
             Failed(2),
         {"a.sta"}},
        {"non-ASCII",
         {"-D=caf\xe9", "a.sta"},
         1,
         Z(64077,
           "Command line argument 1 (-D=caf\xe9) has non-ASCII character(s); only ASCII characters allowed"),
         {"a.sta"}},
        {"the other options",
         {"-Strict", "-warnError", "-ForceNop", "-VerOR=1", "-VerWWR=2", "-OptEn=3", "-syntax=orv",
          "-TARGET=ETPU2", "-msgstyle=ZELT", "a.sta"},
         0,
         b + kSuccess,
         {"a.eao", "a.sta"}},
    });
}

// The styles change how one message is laid out; verbosity and suppression change whether it
// appears. None of them changes the exit code or whether an object is written: at verbosity 0
// nothing is printed, yet a.eao is there.
TEST_F(Asm_Program, MessageStylesVerbosityAndSuppression) {
    const std::string b = kAsmBanner;
    const std::string target = "Invalid eTPU target type passed on the command line (e.g., etpu, etpu2)";
    // For gnu and pspad a line end inside the text becomes a blank, so "-bogus\n" is expected as
    // "-bogus " on a single line. At verbosity 1 the summary loses its leading tab, which
    // substr(1) cuts from Failed(1). The target error still appears behind -verbSuppress=ERROR
    // because the program's order of checks counts, not the order on the command line. Unlike
    // -NoDebug, -verbSuppress= may be given more than once.
    RunCases({
        {"msdev",
         {"-msgStyle=msdev", "-target=y", "a.sta"},
         1,
         "   " + target + "\n" + b + Failed(1),
         {"a.sta"}},
        {"eclipse",
         {"-msgStyle=eclipse", "-target=y", "a.sta"},
         1,
         "   " + target + "\n" + b + Failed(1),
         {"a.sta"}},
        {"gnu collapses the line end",
         {"-msgStyle=GNU", "a.sta", "-bogus"},
         1,
         b + "   Unrecognized Command Line Argument, -bogus \n" + Failed(1),
         {"a.sta"}},
        {"pspad",
         {"-msgStyle=pspad", "a.sta", "-bogus"},
         1,
         b + "   Unrecognized Command Line Argument, -bogus \n" + Failed(1),
         {"a.sta"}},
        {"verbosity 0", {"-verb=0", "a.sta"}, 0, "", {"a.eao", "a.sta"}},
        {"verbosity 1: no tab",
         {"-verb=1", "a.sta"},
         0,
         "Asm  Success : a.sta --> a.eao\n",
         {"a.eao", "a.sta"}},
        // Options before -verb= report at the default verbosity; -syntax= comes after it.
        {"verbosity 1 keeps the block, not the text",
         {"-verb=1", "-syntax=y", "a.sta"},
         1,
         std::string(kErrorBanner) + "ERROR 19061\n" + Failed(1).substr(1),
         {"a.sta"}},
        {"verbosity 6",
         {"-verb=6", "a.sta"},
         0,
         b + "    Source:   {dir}a.sta\n" + kCpp6 + "    Object:   {dir}a.eao\n" + kSuccess,
         {"a.eao", "a.sta"}},
        {"banner and summary suppressed",
         {"-verbSuppress=BANNER", "-verbSuppress=summary", "a.sta"},
         0,
         "",
         {"a.eao", "a.sta"}},
        {"errors suppressed, still counted",
         {"-verbSuppress=ERROR", "-syntax=y", "a.sta"},
         1,
         b + Failed(1),
         {"a.sta"}},
        {"suppression starts after the options before it",
         {"-verbSuppress=ERROR", "-target=y", "a.sta"},
         1,
         Z(49384, target) + b + Failed(1),
         {"a.sta"}},
        {"warnings suppressed",
         {"-verbSuppress=WARNING", "-target=y", "a.sta"},
         1,
         Z(49384, target) + b + Failed(1),
         {"a.sta"}},
    });
}

// The exit code follows from the errors met and the ones expected with -VerErr= or -VerWarn=. An
// expected error turns a failed run into exit code 0, and an expected one that does not come turns
// a successful run into 1.
TEST_F(Asm_Program, TheExitDecision) {
    const std::string b = kAsmBanner;
    // The preprocessor's own report comes first, then the assembler's error 12101 for the failed
    // child. Only the latter is counted, hence "1 Error" in the summary.
    const std::string cppFailed =
        "   preprocessing '{dir}inc.sta'...\n   CPP ERROR [110] file \"{dir}inc.sta\" line 1: "
        "Cannot open source file 'nothere.h'\n" +
        Z(12101, "C preprocessing of file '{dir}inc.sta' failed");
    // Unlike Failed, this leaves out the note about the missing object, because runs with an
    // expected error do not print it; the cases that need it add kNoObject.
    const std::string incFailed = "\tAsm  FAILURE ( 1 Error, 0 Warnings ) : {dir}inc.sta --> {dir}inc.eao\n";
    // The numbers are passed as text since the program pads them to five digits: no error at all
    // is shown as 00000. There is no line end behind the closing rule.
    auto frame = [](const char* what, const char* expected, const char* actual) {
        return std::string("==========================================================\n   The expected ") +
               what + " was not encountered\n      Expected = " + expected + "\n      Actual   = " + actual +
               "\n==========================================================";
    };
    // 0x2F45 is 12101 in hexadecimal. When the expected error is missed, the summary still says
    // Success, but the object just written is deleted again and the code is 1. Inline mode drops
    // the summary at the default verbosity of 5; -verb=6 or an expected error brings it back.
    RunCases({
        {"the expected error met", {"-VerErr=12101", "inc.sta"}, 0, b + cppFailed + incFailed, {"a.sta"}},
        {"the expected error in hexadecimal",
         {"-VerErr=0x2F45", "inc.sta"},
         0,
         b + cppFailed + incFailed,
         {"a.sta"}},
        {"the expected error missed: the object goes",
         {"-VerErr=12345", "a.sta"},
         1,
         b + "\tAsm  Success : a.sta --> a.eao\n" + frame("error", "12345", "00000"),
         {"a.sta"}},
        {"the expected warning missed: the object goes",
         {"-VerWarn=12345", "a.sta"},
         1,
         b + "\tAsm  Success : a.sta --> a.eao\n" + frame("warning", "12345", "00000"),
         {"a.sta"}},
        {"another error than the expected one",
         {"-VerErr=29932", "inc.sta"},
         1,
         b + cppFailed + incFailed + frame("error", "29932", "12101"),
         {"a.sta"}},
        {"a failed run", {"inc.sta"}, 1, b + cppFailed + incFailed + kNoObject, {"a.sta"}},
        {"inline at verbosity 5: no summary", {"-inline", "inc.sta"}, 1, b + cppFailed, {"a.sta"}},
        {"inline success", {"-inline", "a.sta"}, 0, b, {"a.eao", "a.sta"}},
        {"inline at verbosity 6 has the summary",
         {"-inline", "-verb=6", "inc.sta"},
         1,
         b + "    Source:   {dir}inc.sta\n" + kCpp6 + cppFailed + incFailed + kNoObject,
         {"a.sta"}},
        {"inline with an expected error",
         {"-inline", "-VerErr=12101", "inc.sta"},
         0,
         b + cppFailed + incFailed,
         {"a.sta"}},
    });
}

// The three runs share one old object, so their order matters: the two that must keep it come
// first, and the plain failed run, which deletes it, comes last.
TEST_F(Asm_Program, AFailedRunRemovesAnOldObjectButInlineModeKeepsIt) {
    Write("inc.sta", kMissingInclude);
    Write("inc.eao", "old");
    EXPECT_EQ(RunArgs({"-inline", "inc.sta"}).code, 1);
    EXPECT_EQ(Read("inc.eao"), "old");
    EXPECT_EQ(RunArgs({"-VerErr=12101", "inc.sta"}).code, 0);
    EXPECT_EQ(Read("inc.eao"), "old");
    EXPECT_EQ(RunArgs({"inc.sta"}).code, 1);
    EXPECT_FALSE(Exists("inc.eao"));
}

// Checks the child's command line as verbosity 9 prints it, then its effect through sources that
// fail or pass depending on the defines.
TEST_F(Asm_Program, ThePreprocessorLineAndItsDefines) {
    Write("a.sta", kSource);
    const Asm_Run run = RunArgs({"-verb=9", "-target=etpu2", "a.sta"});
    EXPECT_EQ(run.code, 0);
    // The order of the arguments and the two blanks before "-I=." are part of the expected text.
    // The output goes to the folder for temporary files, under a name that starts with ZELT_asm_.
    const std::string start = "\tStart preprocessor process : \"" VREX_BIN_DIR
                              "/ZELT_cpp\" -mode=ETPUC -D=__ZELT__ -D=__TARGET_ETPU2__  \"-I=.\" -verb=9 \"" +
                              m_dir + "a.sta\" \"-out=" + m_temp + "ZELT_asm_";
    const size_t at = run.console.find(start);
    // The run must stop here on a mismatch, because the checks below count from this position.
    ASSERT_NE(at, std::string::npos) << run.console;
    const std::string name = run.console.substr(at + start.size(), 8);
    // The eight characters behind the prefix must be upper-case hexadecimal digits. They differ
    // from run to run, so only their form can be checked.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_EQ(run.console.substr(at + start.size() + 8, 12), ".CPPoutput\"\n");

    // The defines reach the preprocessor.
    Write("t.sta", "#ifndef __ZELT__\n#error no tool\n#endif\n#ifdef __TARGET_ETPU2__\n#error two\n#endif\n");
    EXPECT_EQ(RunArgs({"t.sta"}).code, 0);
    const Asm_Run two = RunArgs({"-target=etpu2", "t.sta"});
    EXPECT_EQ(two.code, 1);
    EXPECT_NE(two.console.find("two"), std::string::npos) << two.console;
    // Files are included from the source's folder and from the working folder.
    Write("sub/in.sta", "#include \"part.h\"\n");
    Write("sub/part.h", "// part\n");
    EXPECT_EQ(RunArgs({"sub/in.sta"}).code, 0);
    // The object is placed beside its source, not in the working folder.
    EXPECT_TRUE(Exists("sub/in.eao"));
}

TEST_F(Asm_Program, PreprocessorFailures) {
    const std::string b = kAsmBanner;
    // Beyond 4095 characters: a long source path and a long folder for the temporary file.
    std::string sourceDir = "s";
    std::string longTemp = m_dir + "t/";
    // Ten levels of 201 characters make each of the two paths more than 2000 long, about 4020
    // together. The program's path, the options and the file names carry the command over 4095. A
    // single name of 200 characters stays below the usual limit of 255.
    for (int32_t i = 0; i < 10; ++i) {
        sourceDir += "/" + std::string(200, 'a' + i);
        longTemp += std::string(200, 'a' + i) + "/";
        ASSERT_TRUE(std::filesystem::create_directories(longTemp));
    }
    Write(sourceDir + "/a.sta", kSource);
    {
        Scoped_Env tmp("TMPDIR", longTemp);
        const Asm_Run run = RunArgs({sourceDir + "/a.sta"});
        EXPECT_EQ(run.code, 1);
        // Both errors count: the overflow itself and the failed preprocessing that follows from
        // it.
        EXPECT_EQ(run.console,
                  b + Z(12001, "overflow of C preprocessor command buffer (factory error)") +
                      Z(12101, "C preprocessing of file '" + m_dir + sourceDir + "/a.sta' failed") +
                      "\tAsm  FAILURE ( 2 Errors, 0 Warnings ) : " + m_dir + sourceDir + "/a.sta --> " +
                      m_dir + sourceDir + "/a.eao\n" + kNoObject);
        // A run refused before the child starts must not leave its temporary file behind.
        EXPECT_TRUE(ListDir(longTemp).empty());
    }

    // Without ZELT_cpp beside the program or on PATH.
    Write("a.sta", kSource);
    // The program is copied into a folder of its own, and PATH names only that folder. Both places
    // where ZELT_cpp is looked for are then without it.
    ASSERT_TRUE(win::CreateDirectory((m_dir + "alone").c_str()));
    std::filesystem::copy_file(VREX_BIN_DIR "/ZELT_asm", m_dir + "alone/ZELT_asm");
    {
        Scoped_Env path("PATH", m_dir + "alone");
        const Asm_Run run = RunArgs({"a.sta"}, m_dir + "alone/ZELT_asm");
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.console, Expand(b + Z(12201, "unable to find C preprocessor (factory error)") +
                                          Z(12101, "C preprocessing of file '{dir}a.sta' failed") + Failed(2),
                                      m_dir));
    }
}

TEST_F(Asm_Program, BadInputGivesAClearMessage) {
    const std::string b = kAsmBanner;
    // A file that includes itself ends at the preprocessor's depth limit instead of running on
    // without end.
    Write("self.sta", "#include \"self.sta\"\n");
    const Asm_Run self = RunArgs({"self.sta"});
    EXPECT_EQ(self.code, 1);
    const size_t depth = self.console.find("maximum include depth of 200 files has been exceeded");
    const size_t failed = self.console.find("C preprocessing of file '" + m_dir + "self.sta' failed");
    EXPECT_NE(depth, std::string::npos) << self.console;
    EXPECT_NE(failed, std::string::npos) << self.console;
    // The cause has to be printed before the assembler's message that preprocessing failed, so
    // that the output reads in the order of events.
    EXPECT_LT(depth, failed);
    EXPECT_FALSE(Exists("self.eao"));

    // A missing source is an error, yet a warning was expected. The frame therefore shows the
    // awaited 1 as 00001 and, as the actual number, the error 29932.
    const Asm_Run missing = RunArgs({"-VerWarn=1", "missing.sta"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.console,
              b + Z(29932, "Unable to find file '" + m_dir + "missing.sta'") +
                  "\tAsm  FAILURE ( 1 Error, 0 Warnings ) : " + m_dir + "missing.sta --> " + m_dir +
                  "missing.eao\n" +
                  "==========================================================\n   The expected "
                  "warning was not encountered\n      Expected = 00001\n      Actual   = 29932\n"
                  "==========================================================");
}

// The object's name is compared with the source's after it has been completed and its path
// resolved, not as typed.
TEST_F(Asm_Program, TheObjectNeverReplacesTheSource) {
    const std::string b = kAsmBanner;
    Write("a.sta", kSource);
    Write("x.eao", kSource);
    struct Refusal {
        std::vector<std::string> args;
        std::string object;
    };
    // The rows name the source directly, through a detour over "sub/..", by the default object
    // name of a source that already ends in .eao, and by "x", which becomes x.eao when the
    // extension is added.
    for (const Refusal& r : std::vector<Refusal>{{{"-out=a.sta", "a.sta"}, "a.sta"},
                                                 {{"-out=sub/../a.sta", "a.sta"}, "sub/../a.sta"},
                                                 {{"x.eao"}, "x.eao"},
                                                 {{"-out=" + m_dir + "x", "x.eao"}, "x.eao"}}) {
        const Asm_Run run = RunArgs(r.args);
        EXPECT_EQ(run.code, 1) << r.args[0];
        EXPECT_NE(run.console.find("ERROR 31844\n   The object file '" + m_dir + r.object +
                                   "' would overwrite the source file\n"),
                  std::string::npos)
            << run.console;
        EXPECT_NE(run.console.find(kNoObject), std::string::npos);
        // The source is the last argument in these four rows; its content must have come through
        // the refused run unchanged.
        EXPECT_EQ(Read(r.args.back()), kSource);
    }
    // A file of the user's named like the old fixed preprocessor output is not touched.
    Write("a.CPPoutput", "mine");
    // A name without an extension gets .eao, while o.bin below keeps the one it has.
    EXPECT_EQ(RunArgs({"-out=obj", "a.sta"}).code, 0);
    EXPECT_EQ(Read("a.CPPoutput"), "mine");
    EXPECT_TRUE(Exists("obj.eao"));
    EXPECT_EQ(RunArgs({"-out=o.bin", "a.sta"}).code, 0);
    EXPECT_TRUE(Exists("o.bin"));
}

// Names that stand for the source by another way (a hard or symbolic link), for no file, for
// something other than a regular file or for a folder that is not there: each is refused before the
// run touches anything, with or without errors in the source, and whatever is under the name stays.
TEST_F(Asm_Program, OutputNamesThatAreNoObjectAreRefusedAndKept) {
    namespace fs = std::filesystem;
    Write("a.sta", kSource);
    // A source with an error of its own, to show that the refusal does not depend on whether
    // assembling would have succeeded.
    Write("bad.sta", "bogus;;\n");
    fs::create_hard_link(m_dir + "a.sta", m_dir + "hard.sta");
    fs::create_symlink(m_dir + "a.sta", m_dir + "soft.sta");
    fs::create_symlink("/dev/null", m_dir + "device.eao");
    fs::create_directory(m_dir + "folder");
    // Opening a pipe for writing normally waits for a reader. There is none here, so a run that
    // tried to write to it would hang instead of failing.
    ASSERT_EQ(::mkfifo((m_dir + "pipe.eao").c_str(), 0644), 0);
    struct Refusal {
        std::string out;
        int32_t id;
        std::string text;
    };
    // The name "folder/" is quoted as it was typed, while the other messages show the full path.
    const std::vector<Refusal> refusals = {
        {"hard.sta", 31844, "The object file '{dir}hard.sta' would overwrite the source file"},
        {"soft.sta", 31844, "The object file '{dir}soft.sta' would overwrite the source file"},
        {"pipe.eao", 31862, "The object file '{dir}pipe.eao' is not a regular file"},
        {"device.eao", 31862, "The object file '{dir}device.eao' is not a regular file"},
        {"folder/", 31861, "The object file name 'folder/' names no file"},
        {"missing/x.eao", 31863,
         "Unable to open object file '{dir}missing/x.eao'; its folder does not exist"},
    };
    for (const char* source : {"a.sta", "bad.sta"})
        for (const Refusal& r : refusals) {
            // The links are the source of a.sta only.
            if (r.id == 31844 && std::string(source) != "a.sta")
                continue;
            SCOPED_TRACE(std::string(source) + " -out=" + r.out);
            const Asm_Run run = RunArgs({"-out=" + r.out, source});
            EXPECT_EQ(run.code, 1);
            // Only the presence of the message is checked, since bad.sta may add messages of its
            // own.
            EXPECT_NE(run.console.find(Z(r.id, Expand(r.text, m_dir))), std::string::npos) << run.console;
            EXPECT_NE(run.console.find(kNoObject), std::string::npos);
            // The state is checked after each run, not once at the end, so that a damaged file is
            // traced to the name that caused it.
            EXPECT_EQ(Read("a.sta"), kSource);
            EXPECT_EQ(Read("hard.sta"), kSource);
            // Reading through the link would not notice if it had been replaced by a regular file
            // with the same content, so its type is checked.
            EXPECT_TRUE(fs::is_symlink(m_dir + "soft.sta"));
            EXPECT_TRUE(fs::is_fifo(m_dir + "pipe.eao"));
            EXPECT_TRUE(fs::is_symlink(m_dir + "device.eao"));
            EXPECT_TRUE(fs::is_empty(m_dir + "folder"));
            // The folder of the object must not be created on the way to the refusal.
            EXPECT_FALSE(fs::exists(m_dir + "missing"));
        }
}

// A file size limit that cuts the object's write short, as a full disk does, fails the run, which
// then leaves no object: neither the cut one nor the old one.
TEST_F(Asm_Program, AnObjectCutShortFailsTheRunAndLeavesNoObject) {
    // Four hundred instructions make the object larger than the limit set below, so that its write
    // is cut short.
    std::string source;
    for (int32_t i = 0; i < 400; ++i)
        source += "nop;;\n";
    Write("a.sta", source);
    Write("a.eao", "old object");
    // The limit has to be set by a shell, which passes it on to the program it starts. POSIX
    // counts ulimit -f in blocks of 512 bytes, so 12 allows 6144 bytes.
    const std::string command =
        "ulimit -f 12; " + win::ShellQuote(VREX_BIN_DIR "/ZELT_asm") + " -syntax=orv a.sta";
    ChildProcess child;
    // Going over the limit normally kills the process with SIGXFSZ. An ignored signal stays
    // ignored in the programs a shell starts, so the write fails with an error the assembler can
    // report.
    child.setArguments({"/bin/sh", "-c", "trap '' XFSZ; " + command});
    child.setWorkingDirectory(m_dir.c_str());
    ASSERT_EQ(child.runPiped(false), 0);
    std::string console;
    char buffer[4096];
    for (bool ended = false; !ended;) {
        // The state is asked before the pipe is emptied: when the child is found to have ended,
        // one more round of reading still collects its last output. Reading while it runs also
        // keeps a full pipe from blocking it.
        ended = child.checkProcess(10) != 0;
        for (size_t n; (n = child.getOutput(buffer, sizeof buffer)) > 0;)
            console.append(buffer, n);
    }
    // If the exit code cannot be fetched, -1 remains and the check fails.
    int32_t code = -1;
    child.getExitCode(code);
    EXPECT_EQ(code, 1) << console;
    EXPECT_NE(console.find("Unable to write the object file"), std::string::npos) << console;
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.sta"}));
    EXPECT_TRUE(ListDir(m_temp).empty());
}

// One fault repeated over a large source is shown fifty times, then one line; the count stays whole.
TEST_F(Asm_Program, MessagesStopAtTheLimitAndTheCountGoesOn) {
    // Each round gives one unknown instruction and one label. The labels are valid, so 300 rounds
    // make 300 errors.
    std::string source;
    for (int32_t i = 0; i < 300; ++i)
        source += "bogus" + std::to_string(i) + ";;\nlabel" + std::to_string(i) + ":\n";
    Write("a.sta", source);
    const Asm_Run run = RunArgs({"-syntax=orv", "a.sta"});
    EXPECT_EQ(run.code, 1);
    size_t shown = 0;
    // Counts the messages by their heading; the search resumes one character behind the last
    // match.
    for (size_t at = run.console.find("   ERROR 20000"); at != std::string::npos;
         at = run.console.find("   ERROR 20000", at + 1))
        ++shown;
    EXPECT_EQ(shown, 50u) << run.console;
    const size_t limit = run.console.find("   Message limit exceeded; disabling all message output!\n");
    ASSERT_NE(limit, std::string::npos);
    // No further error may follow the notice, but the summary must still appear and give all 300.
    EXPECT_EQ(run.console.find("   ERROR 20000", limit), std::string::npos);
    EXPECT_NE(run.console.find("Asm  FAILURE ( 300 Errors, 0 Warnings )"), std::string::npos) << run.console;
}

// Messages are the report of a run: a standard output that is closed, or a reader that goes away,
// fails the run with a line on standard error instead of passing it silently or killing it.
TEST_F(Asm_Program, LostStandardOutputFailsTheRun) {
    Write("a.sta", kSource);
    // A closed output makes the write itself fail. A pipe without a reader would by default kill
    // the writer with SIGPIPE, which is why the run must also not have ended by a signal.
    for (const Lost_Output how : {Lost_Output::CLOSED, Lost_Output::BROKEN_PIPE}) {
        const Lost_Output_Run run = RunWithLostOutput({VREX_BIN_DIR "/ZELT_asm", "a.sta"}, m_dir, how);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.error,
                  "ZELT_asm: standard output could not be written; messages of this run are lost\n");
        EXPECT_TRUE(ListDir(m_temp).empty());
    }
}

// Reads the object with the reader for such files instead of comparing text, so the check covers
// both what is written and that it can be read.
TEST_F(Asm_Program, TheObjectFileReadsBack) {
    Write("a.sta", kSource);
    ASSERT_EQ(RunArgs({"-NoDebug", "-target=etpu2", "a.sta"}).code, 0);
    // Keeps the directives in the order in which the reader reports them.
    struct Recorder : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
        void OnStop(int32_t, const char*) override { ++stops; }
        std::vector<Eao_Directive> directives;
        int32_t stops = 0;
    } r;
    ASSERT_EQ(Eao_Reader::ReadFile((m_dir + "a.eao").c_str(), r), 0);
    // The compile folder is written with a backslash in place of its final slash: "/tmp/x/"
    // becomes "/tmp/x\".
    std::string cwd = m_dir.substr(0, m_dir.size() - 1) + "\\";
    // The options show up here: -target=etpu2 as the target and -NoDebug as the directive to strip
    // debug information. The version 2, 22, "B" has to agree with what -version prints.
    const std::vector<Eao_Directive> expected = {
        {EAO_FILE, 2, {Eao_Value("a.sta", EAO_STRING)}},
        {EAO_PRODUCER, 4, {"ZELT_asm"}},
        {EAO_VERSION, 5, {2, 22, "B"}},
        {EAO_TARGET, 6, {"ETPU2"}},
        {EAO_COMPDIR, 7, {Eao_Value(cwd, EAO_STRING)}},
        {EAO_STRIP_DEBUG_INFO, 8, {}},
    };
    // Comparing the whole list also catches a directive too many or in the wrong place.
    EXPECT_EQ(r.directives, expected);
    // The section headings are comments and do not appear among the directives, so they are
    // checked in the raw text. With an empty source the three sections follow one another with
    // nothing between them.
    const std::string text = Read("a.eao");
    EXPECT_NE(
        text.find("\n//===========================  Debugging Information  ==========================\n"
                  "\n//===========================  Code  ===========================================\n\n"
                  "\n//===========================  Entries  ========================================\n\n\n"),
        std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}
