#pragma once
// The one message sink of every program. Every layer reports fatal errors, errors, warnings, notices,
// user notes, internal diagnostics and failed verifications here; the sink counts each grade, writes
// an optional message log, supports one-shot suppression of a coded message and lets the user halt a
// run or bypass the flood of messages for the rest of a minute.
//
// One class, three output channels (the form): the console programs print to standard output and never
// ask; the engine library hands every message to the host's handler; the windowed program asks through
// the platform's message boxes. The form is chosen once by the program's entry.
//
// The sink sits at the bottom of the library stack, so what it needs of the object manager and of the
// settings comes through the two small links below; until the engine registers them the sink behaves
// as if no run is in progress and the alert flags keep their defaults.

#include <cstddef>
#include <cstdint>

class File_Name;

// What the sink needs of the object manager.
class Screen_Obj_Mgr_Link {
public:
    virtual ~Screen_Obj_Mgr_Link() = default;
    virtual bool IsRunning(int32_t target) = 0;
    virtual void StopAll(int32_t stopCode) = 0;
};

// What the sink needs of the settings and the product table.
class Screen_Settings_Link {
public:
    virtual ~Screen_Settings_Link() = default;
    virtual int32_t is(uint32_t settingId) = 0;
    virtual void SetIs(uint32_t settingId, int32_t value) = 0;
    virtual const char* GetDisplayName() = 0;
    // 0 and the project file when one is open, 1 when not.
    virtual int32_t GetProjectFileName(File_Name& out) = 0;
    // The product-table row of the running program.
    virtual int32_t GetRunningProduct() { return 0; }
};

// Alert and option flags that the sink itself reads.
namespace screen_flags {
constexpr uint32_t CONTINUOUS_VERIFY_ON = 11236;
constexpr uint32_t ALERT_ON_BEHAVIOR_FAILURE = 11238;
constexpr uint32_t ALERT_ON_SCRIPT_FAILURE = 11242;
} // namespace screen_flags

enum class Screen_Form { Console, Library, Windowed };

// Kinds passed to the library host's handler.
enum Screen_Handler_Kind : int32_t {
    SCREEN_KIND_QUESTION = 1,  // OK/Cancel; a result of 2 is Cancel
    SCREEN_KIND_NOTICE = 2,    // shown, no choice
    SCREEN_KIND_LOG_ENTRY = 3, // a parser message line, empty caption
};

using ScreenHandler = int32_t (*)(const char* text, const char* caption, int32_t kind);

// Records of the message log.
enum Screen_Log_Kind : int32_t {
    SCREEN_LOG_MESSAGE = 0,
    SCREEN_LOG_TEST_OPEN = 1,
    SCREEN_LOG_SUMMARY = 2,
};

class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void SetForm(Screen_Form form) { m_form = form; }
    Screen_Form GetForm() const { return m_form; }
    void RegisterObjMgr(Screen_Obj_Mgr_Link* objMgr) { m_objMgr = objMgr; }
    Screen_Obj_Mgr_Link* GetObjMgr() const { return m_objMgr; }
    void SetSettingsLink(Screen_Settings_Link* settings) { m_settings = settings; }
    // Null in programs without the engine's settings.
    Screen_Settings_Link* GetSettingsLink() const { return m_settings; }
    void SetHandler(ScreenHandler handler) { m_handler = handler; }
    ScreenHandler GetHandler() const { return m_handler; }

    // Reports. A null text becomes "Unknown error", a null detail the empty text.
    [[noreturn]] void Unrecoverable(const char* text, const char* detail);
    [[noreturn]] void AllocFailure(const char* where);
    void Error(const char* text, const char* detail);
    void Warning(const char* text, const char* detail);
    void Notice(const char* text, const char* detail);
    void UserNote(const char* text, const char* detail);
    void Message(const char* caption, const char* text);
    [[noreturn]] void FatalInternalError(const char* text, const char* detail);
    void InternalError(const char* text, const char* detail);
    void NotSupported(const char* name);
    void ScriptVerifyFailure(const char* text, const char* detail);
    void BehaviorVerifyFailure(const char* text, const char* detail);
    // Reported as a behaviour failure but not counted: the line that sums up failures already counted.
    void BehaviorVerifyNote(const char* text, const char* detail);
    void WarnTargetRunning();
    void Report(const char* caption, const char* text, const char* detail, const char* format, bool show,
                bool plain);

    bool AskOkCancel(const char* text, const char* caption);
    const char* MakeAppWindowName();

    // Log file and options.
    int32_t SetLogFile(const char* path);
    bool IsLogging() const;
    int32_t GetLogFile(File_Name& out) const;
    int32_t SetReportMode(uint32_t mode) {
        m_reportMode = mode;
        return 0;
    }
    uint32_t GetReportMode() const { return m_reportMode; }
    int32_t SetTestName(const char* name);
    int32_t GetTestName(char* buffer, size_t size) const;
    void SetQuiet(bool quiet) { m_quiet = quiet ? 1 : 0; }
    bool IsQuiet() const { return m_quiet != 0; }
    int32_t AppendToLog(int32_t recordKind, const char* caption, const char* text, bool failed);
    void LogEntry(int32_t sourceKind, const File_Name& file, int32_t line, int32_t severity,
                  const char* text);

    void OneShotSuppress(uint32_t code);

    // The sum of the seven counters that decides a run's verdict.
    int32_t CountSum() const {
        return m_logFailures + m_notices + m_scriptFailures + m_behaviorFailures + m_errors + m_warnings +
               m_internalErrors;
    }

    // Read and written directly by the scripts and the targets.
    int32_t m_logFailures = 0;
    int32_t m_notices = 0;
    int32_t m_scriptFailures = 0;
    int32_t m_behaviorFailures = 0;
    int32_t m_errors = 0;
    int32_t m_warnings = 0;
    int32_t m_internalErrors = 0;
    uint32_t m_currentCode = 0;
    uint32_t m_suppressedCode = 0;
    int32_t m_suppressionArmed = 0;

private:
    // True when the report goes on to be shown; false when the one-shot suppression took it.
    bool OneShotCheck(int32_t& counter);
    int32_t FlagIs(uint32_t id) const;
    void Ask(const char* text, const char* caption, bool& cancelled, unsigned boxType);
    void Show(const char* text, const char* caption, unsigned boxType);

    Screen_Form m_form = Screen_Form::Console;
    Screen_Obj_Mgr_Link* m_objMgr = nullptr;
    ScreenHandler m_handler = nullptr;
    File_Name* m_logFile = nullptr;
    uint32_t m_reportMode = 0;
    char* m_testName = nullptr;
    uint8_t m_headerWritten = 0;
    uint8_t m_bypass = 0;
    uint8_t m_quiet = 0;
    Screen_Settings_Link* m_settings = nullptr;
};

// The process's one sink, built on first use so that no static initialiser can report before it exists.
Screen& TheScreen();

// The owner of every message box; null until the windowed program's first idle action stores it.
void* MainWindowHandle();
void SetMainWindowHandle(void* handle);
