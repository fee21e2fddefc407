#include "common/File_Name.h"
#include "common/Screen.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a new folder and deletes it with its contents. Declared first in a test, it is destroyed
// last, after the Screen that logs into it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vrex-screen-XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer, which is why the pattern is
        // not const.
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string file(const char* name) const { return (fs::path(m_path) / name).string(); }

private:
    std::string m_path;
};

// Gives an empty string for a missing file as well as for an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test decides whether a simulation runs; a stop is recorded with its code and ends the run,
// so the next report finds nothing running.
class FakeObjMgr : public Screen_Obj_Mgr_Link {
public:
    bool IsRunning(int32_t) override { return running; }
    void StopAll(int32_t code) override {
        stops.push_back(code);
        running = false;
    }
    bool running = false;
    std::vector<int32_t> stops;
};

// Serves the settings Screen asks for. Both alerts start switched on, so verification failures are
// shown unless a test turns them off.
class FakeSettings : public Screen_Settings_Link {
public:
    int32_t is(uint32_t id) override {
        switch (id) {
        case screen_flags::CONTINUOUS_VERIFY_ON:
            return continuousVerify;
        case screen_flags::ALERT_ON_SCRIPT_FAILURE:
            return alertScript;
        case screen_flags::ALERT_ON_BEHAVIOR_FAILURE:
            return alertBehavior;
        }
        // Any other setting reads as off.
        return 0;
    }
    // Keeps only the continuous verify switch, the one a test expects Screen to change; other
    // writes are dropped.
    void SetIs(uint32_t id, int32_t value) override {
        if (id == screen_flags::CONTINUOUS_VERIFY_ON) {
            continuousVerify = value;
        }
    }
    const char* GetDisplayName() override { return displayName.c_str(); }
    // An empty project means that none is open: the name is still set, but the result 1 tells the
    // caller not to use it.
    int32_t GetProjectFileName(File_Name& out) override {
        out.set(project.c_str());
        return project.empty() ? 1 : 0;
    }
    int32_t continuousVerify = 0;
    int32_t alertScript = 1;
    int32_t alertBehavior = 1;
    std::string displayName = "Vrex";
    std::string project;
};

struct Box {
    void* owner;
    std::string text;
    std::string caption;
    uint32_t type;
};

// Scripted message boxes: records every box and answers from a queue (OK when the queue is empty).
class ScriptedBoxes {
public:
    ScriptedBoxes() {
        // The service holds a pointer to this object, so it must be taken out again before the
        // object dies, as the destructor does.
        win::SetMessageBoxService([this](void* owner, const char* text, const char* caption, uint32_t type) {
            boxes.push_back({owner, text, caption, type});
            if (answers.empty()) {
                return win::IDOK;
            }
            int32_t a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    ~ScriptedBoxes() { win::SetMessageBoxService({}); }
    std::vector<Box> boxes;
    std::vector<int32_t> answers;
};

// A wall clock the test moves by hand.
class FixedClock {
public:
    // The clock source reads the member at each call, so a test moves the time just by changing
    // it.
    explicit FixedClock(int64_t ms) : now(ms) {
        win::SetClockSource([this] { return now; });
    }
    ~FixedClock() { win::SetClockSource({}); }
    int64_t now;
};

// 2026-03-04 10:15:00 UTC
constexpr int64_t kBaseMs = 1772619300000LL;

// Returns what f printed to standard output and nothing from before or after. Only one capture can
// be active at a time, so f must not call this again.
std::string Captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(ScreenConsole, EveryReportKindHasItsFormatAndCounter) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> report;
        std::string printed;
        // Points to the one counter the report should raise; null when it should raise none.
        int32_t Screen::*counter;
    };
    // A plain message is counted as a notice. Null texts are still printed: a missing first text
    // becomes "Unknown error" and a missing detail leaves just the blank before it.
    const std::vector<Case> cases = {
        {"error", [](Screen& s) { s.Error("disk", "full"); }, "Error:\n\tdisk full\n\r\n", &Screen::m_errors},
        {"warning", [](Screen& s) { s.Warning("w", "d"); }, "Warning:\n\tw d\n\r\n", &Screen::m_warnings},
        {"notice", [](Screen& s) { s.Notice("n", nullptr); }, "Please Note:\n\tn \n\r\n", &Screen::m_notices},
        {"user note", [](Screen& s) { s.UserNote("u", "v"); }, "u v\n\r\n", nullptr},
        {"message", [](Screen& s) { s.Message("Cap", "hello"); }, "hello\r\n", &Screen::m_notices},
        {"internal", [](Screen& s) { s.InternalError("bug", "x"); },
         "Internal diagnostics has detected the following bug:\r\n   bug x\nPlease report this bug to the factory.\n\r\n",
         &Screen::m_internalErrors},
        {"not supported", [](Screen& s) { s.NotSupported("frob"); },
         "Sorry, but the following function is not supported here.\n\tfrob\n\r\n", nullptr},
        {"script failure", [](Screen& s) { s.ScriptVerifyFailure("t", "d"); },
         "The following user-defined verification test has failed:\n\nt d\n\r\n", &Screen::m_scriptFailures},
        {"behaviour failure", [](Screen& s) { s.BehaviorVerifyFailure("t", "d"); },
         "The following user-defined verification test has failed:\n\nt d\n\r\n", &Screen::m_behaviorFailures},
        {"null text", [](Screen& s) { s.Error(nullptr, nullptr); }, "Error:\n\tUnknown error \n\r\n", &Screen::m_errors},
        {"target running", [](Screen& s) { s.WarnTargetRunning(); },
         "Warning:\n\tThe target is now running.  Stop the target before executing this command. \n\r\n",
         &Screen::m_warnings},
    };
    for (const Case& c : cases) {
        // A new Screen for each row, so the counters start at zero.
        Screen s;
        std::string out = Captured([&] { c.report(s); });
        EXPECT_EQ(out, c.printed) << c.name;
        if (c.counter) {
            EXPECT_EQ(s.*(c.counter), 1) << c.name;
            // The sum over the counters shows that no second counter moved along with the expected
            // one.
            EXPECT_EQ(s.CountSum(), 1) << c.name;
        } else {
            EXPECT_EQ(s.CountSum(), 0) << c.name;
        }
    }
}

// The settings link has to be set before the reports, since the alert switches are read through
// it.
TEST(ScreenConsole, VerificationFailuresWithAlertOffAreCountedButNeitherPrintedNorLogged) {
    TempDir dir;
    FakeSettings settings;
    settings.alertScript = 0;
    settings.alertBehavior = 0;
    Screen s;
    s.SetSettingsLink(&settings);
    s.SetReportMode(1);
    ASSERT_EQ(s.SetLogFile(dir.file("log.txt").c_str()), 0);
    std::string out = Captured([&] {
        s.ScriptVerifyFailure("a", "b");
        s.BehaviorVerifyFailure("a", "b");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(s.m_scriptFailures, 1);
    EXPECT_EQ(s.m_behaviorFailures, 1);
    EXPECT_EQ(ReadFile(dir.file("log.txt")), "");
}

TEST(ScreenSuppression, ArmedCodeIsLoggedNotCountedThenDisarms) {
    TempDir dir;
    Screen s;
    s.SetReportMode(1);
    ASSERT_EQ(s.SetLogFile(dir.file("log.txt").c_str()), 0);
    // Accepted because no message code is current and nothing else is armed.
    s.OneShotSuppress(0x1234);
    EXPECT_EQ(s.m_suppressionArmed, 1);

    // A report with another code passes and leaves the suppression armed.
    s.m_currentCode = 0x99;
    std::string out = Captured([&] { s.Warning("other", ""); });
    EXPECT_EQ(s.m_warnings, 1);
    EXPECT_EQ(s.m_suppressionArmed, 1);

    // Now the current code matches the armed one. The report uses up the suppression: it is not
    // counted, and the code is cleared along with the flag.
    s.m_currentCode = 0x1234;
    out = Captured([&] { s.Warning("coded", ""); });
    EXPECT_EQ(out, "Warning:\n\tcoded \n\r\n") << "the console form prints a suppressed message";
    EXPECT_EQ(s.m_warnings, 1);
    EXPECT_EQ(s.m_suppressionArmed, 0);
    EXPECT_EQ(s.m_suppressedCode, 0u);

    // The same code again, but the suppression is spent, so this one counts.
    Captured([&] { s.Warning("coded", ""); });
    EXPECT_EQ(s.m_warnings, 2);
    // All three are logged, the suppressed one included. Suppression affects the count, not the
    // record.
    EXPECT_EQ(ReadFile(dir.file("log.txt")), "Warning:\n\tother \nWarning:\n\tcoded \nWarning:\n\tcoded \n");
    EXPECT_EQ(s.m_currentCode, 0x1234u) << "the sink never clears the current code";
}

// Where several reasons apply at once, only the first in this order is given: a message code is
// current, the requested code is zero, another suppression is armed.
TEST(ScreenSuppression, RefusalsInOrderOfPrecedence) {
    const std::string busy = "An attempt to do a one-shot Message Disable has failed\nbecause messages can only be "
                             "disabled when any previous\nID has been cleared";
    const std::string zero =
        "An attempt to do a one-shot Message Disable has failed\nbecause only non-zero unique Error ID's are allowed.";
    const std::string armed = "An attempt to do a one-shot Message Disable has failed\nbecause a previous message "
                              "disable is still active.";
    struct Case {
        uint32_t current;
        bool alreadyArmed;
        uint32_t code;
        std::string warning;
    };
    // The first row breaks all three rules and reports the current code. The third breaks the last
    // two and reports the zero. Only the last row gets as far as the armed one.
    const std::vector<Case> cases = {
        {5, true, 0, busy}, {5, false, 7, busy}, {0, true, 0, zero}, {0, false, 0, zero}, {0, true, 7, armed},
    };
    for (const Case& c : cases) {
        Screen s;
        if (c.alreadyArmed) {
            // Sets the armed state directly, with a code that no row requests, so a refusal that
            // overwrote it would show.
            s.m_suppressedCode = 3;
            s.m_suppressionArmed = 1;
        }
        s.m_currentCode = c.current;
        std::string out = Captured([&] { s.OneShotSuppress(c.code); });
        EXPECT_EQ(out, "Warning:\n\t" + c.warning + " \n\r\n");
        // The refusal is itself a warning and is counted as one.
        EXPECT_EQ(s.m_warnings, 1);
        EXPECT_EQ(s.m_suppressedCode, c.alreadyArmed ? 3u : 0u);
    }
}

TEST(ScreenLog, NormalModeHasHeaderAndRecordsThenSummary) {
    TempDir dir;
    // The odd milliseconds make sure the fraction in the summary is printed and not left at zero.
    FixedClock clock(kBaseMs + 123);
    Screen s;
    // The name must be set before the log file, because the header with the name is written to the
    // log.
    ASSERT_EQ(s.SetTestName("regress_7"), 0);
    ASSERT_EQ(s.SetLogFile(dir.file("log.txt").c_str()), 0);
    Captured([&] {
        s.Warning("first", "d1");
        s.Error("second", "d2");
    });
    ASSERT_EQ(s.AppendToLog(SCREEN_LOG_SUMMARY, nullptr, nullptr, true), 0);
    // Taken from the same fixed clock, so the expected text fits in whatever time zone the test
    // runs.
    win::SystemTime t = win::GetLocalTime();
    char when[64];
    // The hour is printed without a leading zero, unlike the other parts of the time.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d, %d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.milliseconds);
    // The count of 2 is the sum of the warning and the error. Each record is a separator, the kind
    // and the text as printed, without the console's closing line ends.
    EXPECT_EQ(ReadFile(dir.file("log.txt")),
              "\n**************************************************************\n*****   regress_7\n"
              "-------------------------\nWarning\nWarning:\n\tfirst d1\n"
              "-------------------------\nError\nError:\n\tsecond d2\n"
              "-------------------------\n"
              "*****     regress_7 FAILED, count=2, " +
                  std::string(when) + "\n**************************************************************\n\n");
}

// Report mode 1 leaves out the header, the separators and the kinds, so the log holds just the
// message texts and one summary line.
TEST(ScreenLog, TestSuiteModeHoldsTextsAndOneSummaryLine) {
    TempDir dir;
    FixedClock clock(kBaseMs);
    for (bool failed : {false, true}) {
        Screen s;
        s.SetReportMode(1);
        s.SetTestName("T1");
        std::string path = dir.file(failed ? "f.txt" : "p.txt");
        ASSERT_EQ(s.SetLogFile(path.c_str()), 0);
        Captured([&] { s.Notice("n", "x"); });
        // The last argument alone decides the verdict: both rounds count one notice, yet only the
        // second reads FAILED.
        s.AppendToLog(SCREEN_LOG_SUMMARY, nullptr, nullptr, failed);
        win::SystemTime t = win::GetLocalTime();
        char line[200];
        // The name is padded to 28 characters so that the lines of several tests line up in
        // columns.
        std::snprintf(line, sizeof line, ">>>>>>>>>>     %-28s %04d-%02d-%02d, %d:%02d:%02d.%03d,   %s\n", "T1",
                      t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds,
                      failed ? "FAILED, count=1" : "PASSED");
        EXPECT_EQ(ReadFile(path), std::string("Please Note:\n\tn x\n") + line);
    }
}

// The failed log and the error that reports it are counted separately, which is why the sum is 2
// after one call.
TEST(ScreenLog, UnopenableLogCountsOneFailureAndOneError) {
    Screen s;
    std::string out = Captured([&] { EXPECT_EQ(s.SetLogFile("/nonexistent-dir/x/log.txt"), 1); });
    EXPECT_FALSE(s.IsLogging());
    EXPECT_EQ(s.m_logFailures, 1);
    EXPECT_EQ(s.m_errors, 1);
    EXPECT_EQ(s.CountSum(), 2);
    EXPECT_EQ(out, "Error:\n\tOn the command line, you specified that messages are to be streamed to a log "
                   "file,\nbut the selected file name is INVALID.\n\n\t /nonexistent-dir/x/log.txt\n\r\n");

    // An empty name gets its own text, since there is no file name to show.
    out = Captured([&] { EXPECT_EQ(s.SetLogFile(""), 1); });
    EXPECT_EQ(out, "Error:\n\tOn the command line you specified that messages are to be streamed to a log file,\n"
                   "but the name of the file is missing.\n \n\r\n");
    EXPECT_EQ(s.SetLogFile(nullptr), 1);
    // One error for the bad path and one for the empty name; the null name is refused without a
    // report.
    EXPECT_EQ(s.m_errors, 2);
}

TEST(ScreenLog, LogThatCanNoLongerBeWrittenStopsForGoodAfterOneError) {
    TempDir dir;
    std::string path = dir.file("log.txt");
    Screen s;
    s.SetReportMode(1);
    ASSERT_EQ(s.SetLogFile(path.c_str()), 0);
    // Swapping the file for a folder only hurts because the log is opened by name for each write;
    // an open handle would go on writing to the deleted file.
    fs::remove(path);
    fs::create_directory(path);  // appending to a folder fails
    std::string out = Captured([&] { s.Warning("w", ""); });
    EXPECT_FALSE(s.IsLogging());
    EXPECT_EQ(s.m_logFailures, 1);
    EXPECT_EQ(s.m_errors, 1);
    EXPECT_NE(out.find("But now the file can no longer be written"), std::string::npos);
    EXPECT_NE(out.find("Log File:\n\n\t " + path), std::string::npos);
    // Logging is off by now, so the second warning does not try the file again and the failure
    // count stays at 1.
    Captured([&] { s.Warning("again", ""); });
    EXPECT_EQ(s.m_logFailures, 1);
}

// Without a log the message would be lost entirely, so quiet has no effect until a log file is
// set.
TEST(ScreenConsole, QuietNeedsALogFile) {
    TempDir dir;
    Screen s;
    s.SetQuiet(true);
    EXPECT_EQ(Captured([&] { s.Warning("shown", ""); }), "Warning:\n\tshown \n\r\n");
    ASSERT_EQ(s.SetLogFile(dir.file("log.txt").c_str()), 0);
    EXPECT_EQ(Captured([&] { s.Warning("hidden", ""); }), "");
    EXPECT_NE(ReadFile(dir.file("log.txt")).find("hidden"), std::string::npos);
}

TEST(ScreenNames, TestNameAcceptedAndHandedOutAlike) {
    Screen s;
    char buffer[16];
    // The name in use before any has been set.
    ASSERT_EQ(s.GetTestName(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "TEST");
    ASSERT_EQ(s.SetTestName("A"), 0);
    ASSERT_EQ(s.GetTestName(buffer, sizeof buffer), 0) << "a name SetTestName accepts is handed out";
    EXPECT_STREQ(buffer, "A");

    // A refused name is reported and the old one is kept.
    std::string out = Captured([&] { EXPECT_EQ(s.SetTestName(""), 1); });
    EXPECT_NE(out.find("the test name is either missing or invalid"), std::string::npos);
    EXPECT_EQ(s.SetTestName(nullptr), 1);
    EXPECT_EQ(s.GetTestName(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "A") << "the old name stays";

    // For 14 characters, size 15 is refused because 14 is not below 15 - 1, and size 16 is
    // accepted because 14 is below 15.
    ASSERT_EQ(s.SetTestName("0123456789ABCD"), 0);  // 14 characters: size - 1 or more is refused
    EXPECT_EQ(s.GetTestName(buffer, 15), 1);
    EXPECT_EQ(s.GetTestName(buffer, 16), 0);
    EXPECT_EQ(s.GetTestName(buffer, 1), 1);
    EXPECT_EQ(s.GetTestName(nullptr, 16), 1);
}

TEST(ScreenNames, AppWindowNameWithAndWithoutProject) {
    FakeSettings settings;
    Screen s;
    s.SetSettingsLink(&settings);
    EXPECT_STREQ(s.MakeAppWindowName(), "Orvanta Inc., Vrex");
    settings.project = "/work/projects/Engine.TelvoProject";
    // Only the last part of the project's path is shown, not its folders.
    EXPECT_STREQ(s.MakeAppWindowName(), "Orvanta Inc., Vrex,  Engine.TelvoProject");
}

TEST(ScreenNames, AppWindowNameOverflowIsUnrecoverable) {
    FakeSettings settings;
    // Long enough that the title cannot fit the buffer in which it is put together.
    settings.displayName = std::string(500, 'x');
    Screen s;
    s.SetSettingsLink(&settings);
    // The death test matches standard error only, so the child sends its output there. With
    // standard input closed, the wait for a key ends at once instead of hanging the test.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            s.MakeAppWindowName();
        },
        testing::ExitedWithCode(1), "Buffer overrun, Screen::MakeAppWindowName\\(\\)");
}

TEST(ScreenLibrary, LogEntryComposesTheParserLine) {
    // The handler is a lambda without captures and so can reach only static data; that outlives
    // the test, hence the clear before use.
    static std::vector<std::pair<std::string, int32_t>> calls;
    calls.clear();
    Screen s;
    File_Name f;
    f.set("scripts/a.Script");
    s.LogEntry(1, f, 4, 1, "oops");  // no handler: nothing
    s.SetHandler([](const char* text, const char* caption, int32_t kind) -> int32_t {
        EXPECT_STREQ(caption, "");
        calls.emplace_back(text, kind);
        return 0;
    });
    s.LogEntry(1, f, 4, 1, "bad token, \r\n");
    s.LogEntry(2, f, -1, 2, "late , ,\t");
    s.LogEntry(3, f, 0, 3, "x");
    // Three, not four: the entry made before a handler was set is dropped and not delivered later.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, std::string("SCRIPT ERROR \"") + f.path() + "\" line 5: bad token");
    EXPECT_EQ(calls[1].first, std::string("VECTOR WARNING \"") + f.path() + "\" late");
    // The first and fourth arguments choose the two leading words. Here neither has a word, so
    // only their two blanks remain.
    EXPECT_EQ(calls[2].first, std::string("  \"") + f.path() + "\" line 1: x");
    EXPECT_EQ(calls[0].second, SCREEN_KIND_LOG_ENTRY);
}

namespace {
// Handler calls land in globals because the handler is a plain function; each test that uses it
// has to clear them first.
std::vector<std::tuple<std::string, std::string, int32_t>> g_handled;
// What the handler returns, and so the button Screen believes was pressed.
int32_t g_answer = 0;
int32_t RecordingHandler(const char* text, const char* caption, int32_t kind) {
    g_handled.emplace_back(text, caption, kind);
    return g_answer;
}
} // namespace

// In library form the caller's handler takes the place of the boxes: its kind argument tells a
// notice from a question, and its result is the answer.
TEST(ScreenLibrary, BoxesBecomeHandlerCalls) {
    g_handled.clear();
    FakeObjMgr mgr;
    FakeSettings settings;
    Screen s;
    s.SetForm(Screen_Form::Library);
    s.SetHandler(RecordingHandler);
    s.SetSettingsLink(&settings);

    // Without an object manager there is nothing to halt, so this arrives as a simple notice.
    s.Error("before manager", "");
    s.RegisterObjMgr(&mgr);
    mgr.running = true;
    // Answers the next question with Cancel, which must stop the simulation.
    g_answer = win::IDCANCEL;
    s.Warning("during run", "");
    g_answer = 0;
    s.Message("Cap", "plain");
    ASSERT_EQ(g_handled.size(), 3u);
    EXPECT_EQ(std::get<2>(g_handled[0]), SCREEN_KIND_NOTICE);
    EXPECT_EQ(std::get<2>(g_handled[1]), SCREEN_KIND_QUESTION);
    EXPECT_EQ(std::get<0>(g_handled[1]),
              "Warning:\n\tduring run \n\nHit  \"OK\"  to continue.\nHit  \"Cancel\"  to halt the simulation.");
    // Cancel led to exactly one stop, with code 17; the plain message afterwards asked nothing.
    EXPECT_EQ(mgr.stops, std::vector<int32_t>{17});
    EXPECT_EQ(std::get<1>(g_handled[2]), "Cap");
    EXPECT_EQ(std::get<2>(g_handled[2]), SCREEN_KIND_NOTICE);
}

TEST(ScreenWindowed, HaltAndContinuousVerifyQuestions) {
    ScriptedBoxes boxes;
    FakeObjMgr mgr;
    FakeSettings settings;
    Screen s;
    s.SetForm(Screen_Form::Windowed);
    s.SetSettingsLink(&settings);
    // Only its address is used, as a window handle that can be recognised in the recorded box.
    int owner = 0;
    SetMainWindowHandle(&owner);

    // No object manager yet: a plain information box even for a suppressed message.
    s.m_currentCode = 9;
    s.OneShotSuppress(9);  // refused: a code is current
    s.m_currentCode = 0;
    s.OneShotSuppress(9);
    s.m_currentCode = 9;
    s.Warning("suppressed", "");
    // The first box is the refusal of the early request, the second the suppressed warning, which
    // still appears.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].type, win::MB_OK | win::MB_ICONINFORMATION | win::MB_TASKMODAL);
    EXPECT_EQ(boxes.boxes[1].owner, &owner);
    EXPECT_EQ(boxes.boxes[1].caption, "Warning");

    s.RegisterObjMgr(&mgr);
    mgr.running = true;
    boxes.answers = {win::IDCANCEL};
    s.Warning("halt?", "");
    ASSERT_EQ(boxes.boxes.size(), 3u);
    // With a run in progress the box changes from information to a question with Cancel.
    EXPECT_EQ(boxes.boxes[2].type, win::MB_OKCANCEL | win::MB_ICONWARNING | win::MB_TASKMODAL);
    EXPECT_EQ(mgr.stops, std::vector<int32_t>{17});

    // The stop above has also ended the fake's run, so the next Cancel applies to continuous
    // verify and not to the simulation.
    settings.continuousVerify = 1;
    boxes.answers = {win::IDCANCEL};
    s.Error("verify", "");
    EXPECT_EQ(settings.continuousVerify, 0) << "Cancel without a run switches continuous verify off";
    EXPECT_EQ(mgr.stops.size(), 1u);
    // The handle is kept outside the Screen, so it would still point at this test's local variable
    // in later tests.
    SetMainWindowHandle(nullptr);
}

// Follows one bypass through time. Each step relies on the clock and the number of boxes left by
// the step before.
TEST(ScreenWindowed, BypassLastsForTheRestOfTheMinute) {
    ScriptedBoxes boxes;
    FixedClock clock(kBaseMs + 10000);  // 10:15:10
    FakeObjMgr mgr;
    FakeSettings settings;
    Screen s;
    s.SetForm(Screen_Form::Windowed);
    s.SetSettingsLink(&settings);
    s.RegisterObjMgr(&mgr);

    // Cancel on a box that offers the bypass starts it.
    boxes.answers = {win::IDCANCEL};
    s.Warning("one", "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Warning:\n\tone \nHit  \"Cancel\"  to bypass messages for a second.");

    clock.now += 40000;  // 10:15:50, same minute
    s.Warning("two", "");
    s.Message("Cap", "plain is never bypassed");
    // Only the plain message added a box; the warning "two" was swallowed.
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "plain is never bypassed");
    EXPECT_EQ(s.m_warnings, 2) << "bypassed reports are still counted";

    // While a simulation runs, the box asks whether to halt it, and that question must be seen.
    mgr.running = true;
    s.Warning("halt question is never bypassed", "");
    EXPECT_EQ(boxes.boxes.size(), 3u);
    mgr.running = false;

    clock.now += 3600 * 1000;  // the same minute of the next hour: the bypass has ended
    s.Warning("three", "");
    ASSERT_EQ(boxes.boxes.size(), 4u);
    // The box offers the bypass again. The answer queue is empty, so it is answered with OK and no
    // new bypass begins; the next warning is therefore shown too.
    EXPECT_NE(boxes.boxes[3].text.find("bypass messages"), std::string::npos);

    clock.now += 60 * 1000;  // next minute
    s.Warning("four", "");
    EXPECT_EQ(boxes.boxes.size(), 5u);
}

// A question is not a report: the box carries no icon, and no counter moves whichever button is
// pressed.
TEST(ScreenWindowed, AskOkCancelIsAPlainBoxNotLoggedNotCounted) {
    ScriptedBoxes boxes;
    Screen s;
    s.SetForm(Screen_Form::Windowed);
    boxes.answers = {win::IDOK, win::IDCANCEL};
    EXPECT_TRUE(s.AskOkCancel("Save?", "Vrex"));
    EXPECT_FALSE(s.AskOkCancel("Save?", "Vrex"));
    EXPECT_EQ(boxes.boxes[0].type, win::MB_OKCANCEL | win::MB_TASKMODAL);
    EXPECT_EQ(s.CountSum(), 0);
}

TEST(ScreenFatal, UnrecoverableConsoleEndsWithExitCodeOne) {
    Screen s;
    // Output is joined to standard error for the matcher, and the closed standard input lets the
    // program pass the wait for a key.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            s.Unrecoverable("bad thing", "here");
        },
        testing::ExitedWithCode(1),
        "Fatal Error:\r\n   Unrecoverable Error:\n\tbad thing here\n\r\nHit any key, program will terminate");
}

TEST(ScreenFatal, LongUnrecoverableTextsAreCutTo200) {
    // Needed for its destructor, which clears the box service that is set by hand below.
    ScriptedBoxes boxes;
    Screen s;
    s.SetForm(Screen_Form::Windowed);
    const std::string exactly500(500, 'a');
    // The change of letter after 200 characters shows where the cut falls: the expected text has
    // 200 b and no c.
    const std::string long600 = std::string(200, 'b') + std::string(400, 'c');
    // The windowed form shows a box, then ends at once; the box text goes to stderr for the matcher.
    win::SetMessageBoxService([](void*, const char* text, const char* caption, uint32_t) {
        std::fprintf(stderr, "[%s]%s|", caption, text);
        return win::IDOK;
    });
    // The 500 characters of the first text come through whole; only the second is shortened.
    EXPECT_EXIT(s.Unrecoverable(exactly500.c_str(), long600.c_str()), testing::ExitedWithCode(1),
                "\\[FATAL ERROR\\]Unrecoverable Error:\n\ta{500} b{200}\n\\|");
}

TEST(ScreenFatal, FatalInternalErrorStopsEveryTargetFirst) {
    Screen s;
    FakeObjMgr mgr;
    s.RegisterObjMgr(&mgr);
    // The stop happens in the child process, where a recorded list would be lost to the test, so
    // this one prints to standard error instead.
    struct StopPrinter : FakeObjMgr {
        void StopAll(int32_t code) override { std::fprintf(stderr, "stop %d;", code); }
    } printer;
    // Takes the place of the manager registered above.
    s.RegisterObjMgr(&printer);
    // The expected text begins with the stop: the targets are halted before the message is
    // printed, although the fake reports nothing running.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            s.FatalInternalError("table", "broken");
        },
        testing::ExitedWithCode(1),
        "stop 17;Internal diagnostics has detected the following bug:\r\n   table broken\nPlease report");
    // Runs in a new child, since the first one has ended; the Screen in the test itself is
    // unchanged by either.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            s.AllocFailure("Foo::Bar()");
        },
        testing::ExitedWithCode(1), "Memory allocation error in  Foo::Bar\\(\\)");
}
