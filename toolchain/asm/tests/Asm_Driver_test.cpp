// The driver in the test process, with a parse that reports chosen messages: the summary forms
// and the exit decision where the parser's warnings and positioned errors take part. The real
// ZELT_cpp beside the test program preprocesses. Last, the built program interrupted.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/Spawn.h"
#include "toolchain/asm/Asm_Driver.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

struct Message {
    Asm_Severity severity;
    int32_t id;
    int32_t line; // 0: without a position
};

// Reports the messages as the parse of the source would, and keeps the text it was given.
class Scripted_Parser : public Asm_Source_Parser, public Asm_Source_Position {
public:
    explicit Scripted_Parser(std::string file) : m_file(std::move(file)) {}
    // Stands in for the real parse: it first drains the preprocessed stream into text, then
    // reports the scripted messages in order, so the driver's counting and exit code can be tested
    // without matching source.
    void Parse(BisonHelper& helper, FILE* preprocessed, const char*) override {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, preprocessed)) > 0)
            text.append(buffer, n);
        // The helper asks this object for file and line while it reports, so it is registered
        // before the first message and taken out again before Parse returns.
        helper.SetPositionSource(this);
        for (const Message& m : messages) {
            // Must be set before the report, because Position reads it during the call. A line of
            // 0 also clears the flag that makes the message a positioned one.
            m_line = m.line;
            helper.ReportMessage(m.severity, m.line != 0, m.id, "Message %d\n", static_cast<int>(m.id));
        }
        helper.SetPositionSource(nullptr);
    }
    bool Position(std::string& file, int32_t& line) const override {
        file = m_file;
        line = m_line;
        return true;
    }
    // No source text is offered to the helper, and the history below is empty.
    bool SourceLine(int32_t, std::string&) const override { return false; }
    std::vector<std::pair<int32_t, std::string>> History() const override { return {}; }

    std::vector<Message> messages;
    std::string text;

private:
    std::string m_file;
    int32_t m_line = 0;
};

} // namespace

class Asm_Driver_Run : public Asm_Program_Test {
protected:
    struct Result {
        int32_t code;
        std::string console;
        std::string parsed;
    };
    // Runs a new driver over a.sta with the given options and messages, and returns the exit code,
    // the console text and what the parser was given. The caller writes a.sta first.
    Result Run(std::vector<std::string> args, std::vector<Message> messages) {
        Scripted_Parser parser(m_dir + "a.sta");
        parser.messages = std::move(messages);
        Asm_Driver driver;
        std::string console;
        driver.Helper().SetConsole([&](std::string_view text) { console.append(text); });
        driver.SetParser(&parser);
        args.insert(args.begin(), "ZELT_asm");
        args.push_back(m_dir + "a.sta");
        // The pointers lead into the strings of args, so args must be complete by now; a later
        // push_back could move them.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        const int32_t code = driver.Main(static_cast<int32_t>(argv.size()), argv.data());
        // Holds for each run, failed ones too: the preprocessor's output in the temporary
        // directory must be gone when Main returns.
        EXPECT_TRUE(ListDir(m_temp).empty());
        return {code, WithoutCppBanner(console), parser.text};
    }
};

TEST_F(Asm_Driver_Run, ThePreprocessedTextReachesTheParse) {
    Write("a.sta", "#define WIDTH 24\nalu a = WIDTH;\n");
    const Result r = Run({"-verb=0"}, {});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.parsed.find("alu a = 24;"), std::string::npos) << r.parsed;
    EXPECT_EQ(r.parsed.find("WIDTH"), std::string::npos) << r.parsed;
}

// Each row gives the options, the scripted messages and the outcome: exit code, the console from
// the summary on, and whether an object file remains.
TEST_F(Asm_Driver_Run, SummariesAndExitCodesWithTheParsersMessages) {
    const std::string noObject = kNoObject;
    // The directory differs from run to run, so "{dir}" is replaced in the loop. Failure summaries
    // show full paths, success summaries the bare names.
    const std::string failed1 = "\tAsm  FAILURE ( 1 Error, 0 Warnings ) : {dir}a.sta --> {dir}a.eao\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<Message> messages;
        int32_t code;
        std::string summary; // the console from the summary on
        bool objectLeft;     // an old object file is there before the run
    };
    // An expected id does not excuse other messages: in these rows a second message makes the run
    // fail whether it comes before or after the expected one. The disabled id is given in
    // hexadecimal, 0x2710 = 10000, and that warning is missing from the count.
    const Case cases[] = {
        {"two warnings",
         {},
         {{ASM_WARNING, 20000, 3}, {ASM_WARNING, 20001, 4}},
         0,
         "\tAsm  Success ( 2 Warnings ) : a.sta --> a.eao\n",
         true},
        {"one warning",
         {},
         {{ASM_WARNING, 20000, 0}},
         0,
         "\tAsm  Success ( 1 Warning ) : a.sta --> a.eao\n",
         true},
        {"the expected warning",
         {"-VerWarn=20000"},
         {{ASM_WARNING, 20000, 3}},
         0,
         "\tAsm  Success ( 1 Warning ) : a.sta --> a.eao\n",
         true},
        {"the expected warning and one more",
         {"-VerWarn=20000"},
         {{ASM_WARNING, 20001, 3}, {ASM_WARNING, 20000, 4}},
         1,
         "\tAsm  Success ( 2 Warnings ) : a.sta --> a.eao\n" + noObject,
         false},
        {"the expected error", {"-VerErr=25952"}, {{ASM_ERROR, 25952, 3}}, 0, failed1, true},
        {"the expected error and a warning after it",
         {"-VerErr=25952"},
         {{ASM_ERROR, 25952, 3}, {ASM_WARNING, 30000, 5}},
         1,
         "\tAsm  FAILURE ( 1 Error, 1 Warning ) : {dir}a.sta --> {dir}a.eao\n"
         "==========================================================\n   The expected error was not "
         "encountered\n"
         "      Expected = 25952\n      Actual   = "
         "30000\n==========================================================",
         false},
        {"the expected error after a warning",
         {"-VerErr=25952"},
         {{ASM_WARNING, 30000, 2}, {ASM_ERROR, 25952, 3}},
         1,
         "\tAsm  FAILURE ( 1 Error, 1 Warning ) : {dir}a.sta --> {dir}a.eao\n" + noObject,
         false},
        {"a disabled warning",
         {"-warnDis=0x2710"},
         {{ASM_WARNING, 10000, 3}},
         0,
         "\tAsm  Success : a.sta --> a.eao\n",
         true},
        {"warnings as errors", {"-Strict"}, {{ASM_WARNING, 20000, 3}}, 1, failed1 + noObject, false},
        {"two errors on one line count once",
         {},
         {{ASM_ERROR, 25952, 3}, {ASM_ERROR, 25953, 3}},
         1,
         failed1 + noObject,
         false},
        {"inline mode keeps an old object", {"-inline"}, {{ASM_ERROR, 25952, 3}}, 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("a.sta", "; source\n");
        // An old object is put there before each run, so that its removal on failure can be seen.
        // Afterwards only the presence of the file is checked, not its content.
        Write("a.eao", "old");
        const Result r = Run(c.args, c.messages);
        EXPECT_EQ(r.code, c.code);
        std::string summary = c.summary;
        for (size_t at = summary.find("{dir}"); at != std::string::npos; at = summary.find("{dir}"))
            summary.replace(at, 5, m_dir);
        // An empty summary, as in the inline row, starts the comparison at the end of the console
        // and so compares nothing; that row rests on the exit code and the object.
        const size_t at = summary.empty() ? r.console.size() : r.console.find("\tAsm  ");
        ASSERT_NE(at, std::string::npos) << r.console;
        EXPECT_EQ(r.console.substr(at), summary);
        EXPECT_EQ(Exists("a.eao"), c.objectLeft);
    }
}

TEST_F(Asm_Driver_Run, PositionedMessagesInTheIdeStyles) {
    Write("a.sta", "; source\n");
    // With the summary suppressed the console holds just the banner and the messages, so it can be
    // compared as a whole. The error also brings the notice about the object, which the warning
    // below does not.
    const Result msdev = Run({"-msgStyle=msdev", "-verbSuppress=SUMMARY"}, {{ASM_ERROR, 25952, 3}});
    EXPECT_EQ(msdev.console, std::string(kAsmBanner) + "   " + m_dir +
                                 "a.sta(3) : ASM ERROR [25952] : Message 25952 \n" + kNoObject);
    const Result gnu = Run({"-msgStyle=gnu", "-verbSuppress=SUMMARY"}, {{ASM_WARNING, 25952, 4}});
    EXPECT_EQ(gnu.console,
              std::string(kAsmBanner) + "   " + m_dir + "a.sta:4: warning: [25952] : Message 25952 \n");
    EXPECT_EQ(gnu.code, 0);
}

namespace {

class Asm_Interrupted : public Asm_Program_Test {};

// An interrupt (the group's SIGTERM, as a terminal's ^C reaches the assembler and its preprocessor)
// leaves neither the preprocessed text nor a half-written object behind.
TEST_F(Asm_Interrupted, AnInterruptedRunLeavesNoFileBehind) {
    // 40000 macro definitions give the run enough work for its temporary file to be noticed while
    // it is still going.
    std::string text;
    for (int32_t i = 0; i < 40000; ++i)
        text += "#define M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    Write("a.sta", text);
    // setsid gives the assembler a process group of its own, so "kill -TERM -$pid" reaches it and
    // its preprocessor but not this shell. The loop polls the temporary directory for at least
    // 2000 * 5 ms = 10 seconds before it gives up.
    const std::string command =
        "setsid " + win::ShellQuote(VREX_BIN_DIR "/ZELT_asm") +
        " -verb=0 a.sta <&- >out.txt 2>&1 & pid=$!; n=0; "
        "while [ $n -lt 2000 ] && [ -z \"$(ls tmp)\" ]; do sleep 0.005; n=$((n+1)); done; "
        "ls tmp >seen.txt; kill -TERM -$pid; wait $pid; echo $? >rc.txt; sleep 0.2";
    ASSERT_EQ(win::RunCommandShell(command.c_str(), m_dir.c_str()), 0);
    // Without a file seen during the run, the empty directory checked below would prove nothing.
    ASSERT_NE(Read("seen.txt"), "") << "no file of the run appeared\n" << Read("out.txt");
    // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15, so 143 means
    // that the signal ended the run.
    EXPECT_EQ(Read("rc.txt"), "143\n") << Read("out.txt");
    EXPECT_TRUE(ListDir(m_temp).empty()) << Read("seen.txt");
    std::vector<std::string> left = Files();
    std::sort(left.begin(), left.end());
    // The list has the source and the three files written by the command, and no a.eao. It is
    // sorted first, so the order of the directory listing does not matter.
    EXPECT_EQ(left, (std::vector<std::string>{"a.sta", "out.txt", "rc.txt", "seen.txt"}));
}

} // namespace
