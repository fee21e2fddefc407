/*
 * Reports are counted, formatted, logged and then shown on the channel chosen by the form:
 * standard output, the host's handler or a message box. The grade methods adjust their counter and
 * pass a format to Report, which does the rest; Unrecoverable takes its own shorter path and ends
 * the process. The suppression codes link OneShotSuppress to OneShotCheck, while the bypass flag
 * and its time carry the user's choice from one Report call to the next. The log file is reopened
 * for each record, and losing it makes Report call Error, so Report can be entered again from
 * inside itself.
 */
#include "common/Screen.h"

#include "common/File_Name.h"
#include "platform/win/Clock.h"
#include "platform/win/Console.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUnknownError = "Unknown error";
// Begins with a line break because it may follow Message text, whose format adds none. The bypass
// invitation has no such break, since it joins only the non-plain reports, whose formats in this
// class end in one.
constexpr const char* kHaltInvitation =
    "\nHit  \"OK\"  to continue.\nHit  \"Cancel\"  to halt the simulation.";
constexpr const char* kBypassInvitation = "Hit  \"Cancel\"  to bypass messages for a second.";
constexpr const char* kInternalFormat = "Internal diagnostics has detected the following bug:\r\n   %s "
                                        "%s\nPlease report this bug to the factory.\n";
constexpr const char* kVerifyFormat = "The following user-defined verification test has failed:\n\n%s %s\n";
constexpr const char* kUnrecoverableFormat = "Unrecoverable Error:\n\t%s %s\n";
constexpr int32_t kStopFatal = 17;

// The UTC time at which the user last chose to bypass messages.
win::SystemTime g_bypassTime{};

void* g_mainWindow = nullptr;

// Joins both strings through a format that may hold only %s conversions, two at most. The three
// lengths plus one are then always enough, as each %s is counted but not printed: "%s%s" with "ab"
// and "c" reserves 8 bytes and uses 3. A format with a single %s, as NotSupported passes, ignores
// the surplus argument.
std::string FormatTwo(const char* format, const char* text, const char* detail) {
    size_t size = std::strlen(format) + std::strlen(text) + std::strlen(detail) + 1;
    std::string out(size, '\0');
    int n = std::snprintf(out.data(), size, format, text, detail);
    // Cuts the string to the characters written, so no padding zeros remain in its length. A
    // formatting failure gives an empty string.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
    return out;
}

int32_t DefaultLibraryHandler(const char* text, const char* caption, int32_t) {
    win::MessageBox(nullptr, text, caption, win::MB_OKCANCEL | win::MB_ICONWARNING | win::MB_TASKMODAL);
    return 0;
}

} // namespace

Screen& TheScreen() {
    // Never destroyed: objects torn down at exit may still report through it.
    static Screen* screen = new Screen;
    return *screen;
}

void* MainWindowHandle() {
    return g_mainWindow;
}
void SetMainWindowHandle(void* handle) {
    g_mainWindow = handle;
}

Screen::Screen() : m_logFile(new File_Name) {
    static const char kDefaultTestName[] = "TEST";
    // The default name is a heap copy so that SetTestName and the destructor can release any name
    // with delete[]. The array's sizeof counts the terminator, so 5 bytes are copied.
    m_testName = new char[sizeof kDefaultTestName];
    std::memcpy(m_testName, kDefaultTestName, sizeof kDefaultTestName);
}

Screen::~Screen() {
    delete m_logFile;
    delete[] m_testName;
}

int32_t Screen::FlagIs(uint32_t id) const {
    if (m_settings) {
        return m_settings->is(id);
    }
    // Without a settings link both alerts are on and any other flag is off, so continuous
    // verification counts as off.
    switch (id) {
    case screen_flags::ALERT_ON_BEHAVIOR_FAILURE:
    case screen_flags::ALERT_ON_SCRIPT_FAILURE:
        return 1;
    default:
        return 0;
    }
}

bool Screen::OneShotCheck(int32_t& counter) {
    // A match uses up the suppression and leaves the counter alone. After OneShotSuppress(7), the
    // first checked report made while the current code is 7 returns false; the next one is counted
    // again. Code 0 means no code and can never match.
    if (m_currentCode == m_suppressedCode && m_currentCode != 0 && m_suppressionArmed == 1) {
        m_suppressedCode = 0;
        m_suppressionArmed = 0;
        return false;
    }
    ++counter;
    return true;
}

// ---- Reports --------------------------------------------------------------------------------------

void Screen::Unrecoverable(const char* text, const char* detail) {
    // Fixed buffers are used here instead of FormatTwo, so the message needs no heap string when
    // AllocFailure reports that memory has run out.
    static char buffer[1200];
    char cutText[201];
    char cutDetail[201];
    if (!text) {
        text = kUnknownError;
    }
    if (!detail) {
        detail = "";
    }
    // Text of up to 500 characters stays whole and longer text is cut to 200. Two whole strings
    // and the 24 fixed characters of the format make 1024, which fits the buffer with its
    // terminator.
    if (std::strlen(text) > 500) {
        std::snprintf(cutText, sizeof cutText, "%.200s", text);
        text = cutText;
    }
    if (std::strlen(detail) > 500) {
        std::snprintf(cutDetail, sizeof cutDetail, "%.200s", detail);
        detail = cutDetail;
    }
    std::snprintf(buffer, sizeof buffer, kUnrecoverableFormat, text, detail);

    // No case has a break, because each one ends the process with exit code 1. The call after the
    // switch covers a form value outside the enum.
    switch (m_form) {
    case Screen_Form::Windowed:
        win::MessageBox(MainWindowHandle(), buffer, "FATAL ERROR",
                        win::MB_OK | win::MB_ICONERROR | win::MB_TASKMODAL);
        win::ExitProcessNow(1);
    case Screen_Form::Console:
        std::printf("Fatal Error:\r\n   %s\r\nHit any key, program will terminate ... ", buffer);
        // The prompt has no line end, so without the flush it could stay in the output buffer
        // while the program waits for a key.
        std::fflush(stdout);
        // Nobody can press a key on a pipe: an unattended run would hang here.
        if (win::IsStdInTerminal()) {
            (void)std::getchar();
        }
        win::ExitProcess(1);
    // Report may not have run yet to install the default handler, so the fallback is chosen here.
    case Screen_Form::Library:
        (m_handler ? m_handler : DefaultLibraryHandler)(buffer, "Fatal Error", SCREEN_KIND_NOTICE);
        win::ExitProcess(1);
    }
    win::ExitProcess(1);
}

void Screen::AllocFailure(const char* where) {
    Unrecoverable("Memory allocation error in ", where);
}

void Screen::Error(const char* text, const char* detail) {
    // Errors are counted without OneShotCheck, so a one-shot suppression neither hides them nor is
    // used up by them.
    ++m_errors;
    Report("Error", text, detail, "Error:\n\t%s %s\n", true, false);
}

void Screen::Warning(const char* text, const char* detail) {
    // A suppressed warning is left out of the count but still goes to Report, with show false.
    bool show = OneShotCheck(m_warnings);
    Report("Warning", text, detail, "Warning:\n\t%s %s\n", show, false);
}

void Screen::Notice(const char* text, const char* detail) {
    bool show = OneShotCheck(m_notices);
    Report("Notice", text, detail, "Please Note:\n\t%s %s\n", show, false);
}

void Screen::UserNote(const char* text, const char* detail) {
    Report("User Note", text, detail, "%s %s\n", true, false);
}

void Screen::Message(const char* caption, const char* text) {
    // Messages share the notice counter and are open to suppression like notices. The plain flag
    // then gives them a simple OK box outside a run, with no bypass offer.
    bool show = OneShotCheck(m_notices);
    Report(caption, text, "", "%s%s", show, true);
}

void Screen::FatalInternalError(const char* text, const char* detail) {
    // The stop comes before the report, because the report may wait on a message box.
    if (m_objMgr) {
        m_objMgr->StopAll(kStopFatal);
    }
    Report("FATAL Internal Diagnostic Error", text, detail, kInternalFormat, true, false);
    if (m_form == Screen_Form::Windowed) {
        win::ExitProcessNow(1);
    }
    win::ExitProcess(1);
}

void Screen::InternalError(const char* text, const char* detail) {
    ++m_internalErrors;
    Report("Internal Diagnostics Error", text, detail, kInternalFormat, true, false);
}

void Screen::NotSupported(const char* name) {
    Report("Not Supported", name, "", "Sorry, but the following function is not supported here.\n\t%s\n",
           true, false);
}

void Screen::ScriptVerifyFailure(const char* text, const char* detail) {
    // The failure is counted, or the suppression used up, before the alert flag is read. With the
    // alert off it still adds to CountSum, but it is neither logged nor shown, because Report is
    // not called.
    bool show = OneShotCheck(m_scriptFailures);
    if (FlagIs(screen_flags::ALERT_ON_SCRIPT_FAILURE)) {
        Report("Script Verification Failure", text, detail, kVerifyFormat, show, false);
    }
}

void Screen::BehaviorVerifyFailure(const char* text, const char* detail) {
    bool show = OneShotCheck(m_behaviorFailures);
    if (FlagIs(screen_flags::ALERT_ON_BEHAVIOR_FAILURE)) {
        Report("Behavior Verification Failure", text, detail, kVerifyFormat, show, false);
    }
}

void Screen::BehaviorVerifyNote(const char* text, const char* detail) {
    if (FlagIs(screen_flags::ALERT_ON_BEHAVIOR_FAILURE)) {
        Report("Behavior Verification Failure", text, detail, kVerifyFormat, true, false);
    }
}

void Screen::WarnTargetRunning() {
    Warning("The target is now running.  Stop the target before executing this command.", "");
}

void Screen::Show(const char* text, const char* caption, unsigned boxType) {
    // The handler is called without a null check: Report installs the default one before it gets
    // here. Any new caller must do the same.
    if (m_form == Screen_Form::Library) {
        m_handler(text, caption, SCREEN_KIND_NOTICE);
        return;
    }
    win::MessageBox(MainWindowHandle(), text, caption, boxType | win::MB_TASKMODAL);
}

void Screen::Ask(const char* text, const char* caption, bool& cancelled, unsigned boxType) {
    if (m_form == Screen_Form::Library) {
        // The host answers with message box codes; only IDCANCEL counts as a cancel.
        cancelled = m_handler(text, caption, SCREEN_KIND_QUESTION) == win::IDCANCEL;
        return;
    }
    cancelled = win::MessageBox(MainWindowHandle(), text, caption,
                                boxType | win::MB_OKCANCEL | win::MB_TASKMODAL) == win::IDCANCEL;
}

void Screen::Report(const char* caption, const char* text, const char* detail, const char* format, bool show,
                    bool plain) {
    // This must come before Show and Ask, which call the handler directly in library form.
    if (m_form == Screen_Form::Library && !m_handler) {
        m_handler = DefaultLibraryHandler;
    }

    // The bypass lasts for the rest of the minute in which it was chosen.
    win::SystemTime now = win::GetSystemTime();
    // Seconds are not compared, so a bypass chosen at 10:15:02 can last 58 seconds, and one chosen
    // at 10:15:58 only two.
    if (now.year != g_bypassTime.year || now.month != g_bypassTime.month || now.day != g_bypassTime.day ||
        now.hour != g_bypassTime.hour || now.minute != g_bypassTime.minute) {
        m_bypass = 0;
    }

    if (!text) {
        text = kUnknownError;
    }
    if (!detail) {
        detail = "";
    }
    std::string message = FormatTwo(format, text, detail);

    // Logging comes before the quiet, show and bypass tests, so a message is recorded even when no
    // box appears for it.
    if (IsLogging() && AppendToLog(SCREEN_LOG_MESSAGE, caption, message.c_str(), false) != 0) {
        // Logging stops for good; the one error that says so names the file.
        std::string path = m_logFile->path();
        // The path is copied first because clearing the file name would lose it. The clear must
        // come before Error: Error re-enters Report, which would otherwise try the same file again
        // and recurse without end. After that the original message is still displayed.
        m_logFile->clear();
        Error("On the command line, you specified that messages are to be streamed\nto a log file.\n\n"
              "But now the file can no longer be written for unknown reasons.\n"
              "     Perhaps the file is being used by another application?\n"
              "     Perhaps your computer is out of disk space?\nLog File:\n\n\t",
              path.c_str());
    }

    if (!caption) {
        caption = "";
    }
    // Quiet works only while a log is taking the messages. If the write above has just failed,
    // logging is off and the message is displayed after all.
    if (m_quiet && IsLogging()) {
        return;
    }

    // Console output ignores show, plain and the bypass, and never waits for an answer.
    if (m_form == Screen_Form::Console) {
        std::fputs(message.c_str(), stdout);
        std::fputs("\r\n", stdout);
        std::fflush(stdout);
        return;
    }

    // Without an object manager there is no run to stop, so neither the halt nor the bypass choice
    // is offered.
    if (!m_objMgr) {
        Show(message.c_str(), caption, win::MB_OK | win::MB_ICONINFORMATION);
        return;
    }
    if (!show) {
        return;
    }
    bool running = m_objMgr->IsRunning(0);
    // This test precedes those for plain and the bypass, so during a run or continuous
    // verification even plain or bypassed messages appear, with the choice to halt.
    if (running || FlagIs(screen_flags::CONTINUOUS_VERIFY_ON)) {
        message += kHaltInvitation;
        bool cancelled = false;
        Ask(message.c_str(), caption, cancelled, win::MB_ICONWARNING);
        if (cancelled) {
            // Cancel stops whatever led to the question. With no run in progress that was the
            // continuous verification flag, so the flag is switched off instead.
            if (running) {
                m_objMgr->StopAll(kStopFatal);
            } else if (m_settings) {
                m_settings->SetIs(screen_flags::CONTINUOUS_VERIFY_ON, 0);
            }
        }
        return;
    }
    if (plain) {
        Show(message.c_str(), caption, win::MB_OK | win::MB_ICONINFORMATION);
        return;
    }
    if (!m_bypass) {
        message += kBypassInvitation;
        bool cancelled = false;
        Ask(message.c_str(), caption, cancelled, win::MB_ICONINFORMATION);
        if (cancelled) {
            // The flag and the time belong together: the next Report clears the flag unless the
            // stored time falls in its own minute.
            m_bypass = 1;
            g_bypassTime = now;
        }
    }
}

// ---- Questions and names --------------------------------------------------------------------------

bool Screen::AskOkCancel(const char* text, const char* caption) {
    if (!text) {
        text = "";
    }
    if (!caption) {
        caption = "";
    }
    if (m_form == Screen_Form::Library) {
        // This question does not pass through Report, so it is neither logged nor counted, and the
        // default handler has to be picked here without being stored.
        ScreenHandler handler = m_handler ? m_handler : DefaultLibraryHandler;
        return handler(text, caption, SCREEN_KIND_QUESTION) != win::IDCANCEL;
    }
    return win::MessageBox(MainWindowHandle(), text, caption, win::MB_OKCANCEL | win::MB_TASKMODAL) ==
           win::IDOK;
}

const char* Screen::MakeAppWindowName() {
    // The caller gets a pointer to this static buffer, so the next call overwrites the title and
    // the caller must not free it.
    static char title[512];
    std::string name = "Orvanta Inc., ";
    name += m_settings ? m_settings->GetDisplayName() : "";
    if (m_settings) {
        File_Name project;
        // The project name is optional: if no project is open or its name cannot be fetched, the
        // title simply ends after the display name.
        if (m_settings->GetProjectFileName(project) == 0 && project.is_set()) {
            char nameExt[2314];
            if (project.get_name_ext(nameExt, sizeof nameExt) == 0) {
                name += ",  ";
                name += nameExt;
            }
        }
    }
    // The title holds 511 characters and a terminator. A longer one ends the program instead of
    // being cut.
    if (name.size() > sizeof title - 1) {
        Unrecoverable("Buffer overrun, Screen::MakeAppWindowName()", "");
    }
    std::memcpy(title, name.c_str(), name.size() + 1);
    return title;
}

// ---- Log file and options -------------------------------------------------------------------------

bool Screen::IsLogging() const {
    return m_logFile->is_set();
}

int32_t Screen::GetLogFile(File_Name& out) const {
    // The copy is made even when no log file is set; only the result of 1 tells the caller so.
    out.copy(*m_logFile);
    return m_logFile->is_set() ? 0 : 1;
}

int32_t Screen::SetLogFile(const char* path) {
    // A null path fails silently, while an empty one is reported as an error.
    if (!path) {
        return 1;
    }
    if (!*path) {
        Error("On the command line you specified that messages are to be streamed to a log file,\n"
              "but the name of the file is missing.\n",
              "");
        return 1;
    }
    // The name must be stored before the test, because AppendToLog opens the stored file and fails
    // when none is set. The test record writes no text; it only proves that the file can be opened
    // for appending and closed.
    m_logFile->set(path);
    if (AppendToLog(SCREEN_LOG_TEST_OPEN, nullptr, nullptr, false) != 0) {
        // Clearing comes first so that Error does not try to log to the file that has just failed.
        m_logFile->clear();
        Error("On the command line, you specified that messages are to be streamed to a log file,\n"
              "but the selected file name is INVALID.\n\n\t",
              path);
        return 1;
    }
    return 0;
}

int32_t Screen::SetTestName(const char* name) {
    if (!name || !*name) {
        Error("On the command line you specified that there would be a test name,\n"
              "but the test name is either missing or invalid.\n",
              "");
        return 1;
    }
    size_t size = std::strlen(name) + 1;
    // The copy is finished before the old name is released, so the argument may point to the
    // current name, and a failed allocation leaves that name in place.
    char* copy = new char[size];
    std::memcpy(copy, name, size);
    delete[] m_testName;
    m_testName = copy;
    return 0;
}

int32_t Screen::GetTestName(char* buffer, size_t size) const {
    // Every name that SetTestName accepts (one character or more) is handed out.
    if (!buffer || size <= 1 || !m_testName) {
        return 1;
    }
    size_t length = std::strlen(m_testName);
    // The buffer needs room for the name, the terminator and one more byte: "TEST" needs a size of
    // 6. The earlier size test keeps the subtraction from wrapping around at 0.
    if (length < 1 || length >= size - 1) {
        return 1;
    }
    std::memcpy(buffer, m_testName, length + 1);
    return 0;
}

int32_t Screen::AppendToLog(int32_t recordKind, const char* caption, const char* text, bool failed) {
    if (!IsLogging()) {
        return 1;
    }
    // The file is open only for the duration of this call. A failed open adds to the log failure
    // counter, and so to CountSum; a failed write is reported only through the result.
    FILE* file = m_logFile->open("a");
    if (!file) {
        ++m_logFailures;
        return 1;
    }
    if (!caption) {
        caption = "";
    }
    if (!text) {
        text = "";
    }
    bool ok = true;
    // One failed write makes the whole record fail, though later writes are still attempted.
    auto put = [&](int n) { ok = ok && n >= 0; };
    switch (recordKind) {
    case SCREEN_LOG_MESSAGE:
        // Report mode 1 writes the bare text, without caption, separator or test header.
        if (m_reportMode == 1) {
            put(std::fprintf(file, "%s", text));
        } else {
            // The header with the test name is written once, before the first message, so a test
            // name set later does not appear in it.
            if (!m_headerWritten) {
                put(std::fprintf(
                    file, "\n**************************************************************\n*****   %s\n",
                    m_testName));
                m_headerWritten = 1;
            }
            put(std::fprintf(file, "-------------------------\n%s\n%s", caption, text));
        }
        break;
    case SCREEN_LOG_SUMMARY: {
        win::SystemTime t = win::GetLocalTime();
        char when[64];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d, %d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, t.milliseconds);
        // The separator closes the list of messages, so it is left out when no header was written.
        if (m_headerWritten) {
            put(std::fprintf(file, "-------------------------\n"));
        }
        // The verdict comes from the caller; CountSum is only printed beside a failure and does
        // not decide it.
        if (!failed) {
            put(std::fprintf(file, ">>>>>>>>>>     %-28s %s,   PASSED\n", m_testName, when));
        } else if (m_reportMode == 1) {
            put(std::fprintf(file, ">>>>>>>>>>     %-28s %s,   FAILED, count=%d\n", m_testName, when,
                             CountSum()));
        } else {
            put(std::fprintf(file,
                             "*****     %s FAILED, count=%d, %s\n"
                             "**************************************************************\n\n",
                             m_testName, CountSum(), when));
        }
        break;
    }
    default:
        break;
    }
    // Buffered text may reach the disk only on closing, so a full disk can first show up here.
    if (std::fclose(file) != 0) {
        ok = false;
    }
    return ok ? 0 : 1;
}

void Screen::LogEntry(int32_t sourceKind, const File_Name& file, int32_t line, int32_t severity,
                      const char* text) {
    // Entries go only to a registered handler, whatever the form; they are neither counted nor
    // written to the log file.
    if (!m_handler) {
        return;
    }
    const char* source = sourceKind == 1 ? "SCRIPT" : sourceKind == 2 ? "VECTOR" : "";
    const char* grade = severity == 1 ? "ERROR" : severity == 2 ? "WARNING" : "";
    char linePart[32] = "";
    if (line >= 0) {
        std::snprintf(linePart, sizeof linePart, "line %d: ", line + 1);
    }
    // Longer lines are cut at the buffer's end.
    static char record[8092];
    std::snprintf(record, sizeof record, "%s %s \"%s\" %s%s", source, grade, file.path(), linePart,
                  text ? text : "");
    size_t length = std::strlen(record);
    // Trailing line ends, blanks and commas are removed, but at least one character is kept.
    while (length > 1 && std::strchr("\r\n\t ,", record[length - 1])) {
        record[--length] = '\0';
    }
    m_handler(record, "", SCREEN_KIND_LOG_ENTRY);
}

// ---- Suppression ----------------------------------------------------------------------------------

void Screen::OneShotSuppress(uint32_t code) {
    // A suppression is accepted only when no code is current, the new code is not zero and no
    // other is armed. Each refusal is issued as a warning. An accepted one waits until
    // OneShotCheck meets the same current code.
    if (m_currentCode != 0) {
        Warning(
            "An attempt to do a one-shot Message Disable has failed\nbecause messages can only be disabled "
            "when any previous\nID has been cleared",
            "");
    } else if (code == 0) {
        Warning(
            "An attempt to do a one-shot Message Disable has failed\nbecause only non-zero unique Error ID's "
            "are allowed.",
            "");
    } else if (m_suppressionArmed) {
        Warning(
            "An attempt to do a one-shot Message Disable has failed\nbecause a previous message disable is "
            "still active.",
            "");
    } else {
        m_suppressedCode = code;
        m_suppressionArmed = 1;
    }
}
