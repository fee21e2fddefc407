#pragma once
// The numbered messages of the preprocessor: counting, the enable table, the four line styles,
// the message limit and the verbosity. Every diagnostic of the program goes through Report.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum Cpp_Severity : int32_t { CPP_SEV_ERROR = 0, CPP_SEV_WARNING = 1, CPP_SEV_INFO = 2 };

enum Cpp_Msg_Style : int32_t {
    CPP_STYLE_ZELT = 0,
    CPP_STYLE_MSDV = 1,
    CPP_STYLE_GNU = 2,
    CPP_STYLE_DIAB = 3
};

enum Cpp_Suppress : uint32_t {
    CPP_SUPPRESS_BANNER = 1,
    CPP_SUPPRESS_SUMMARY = 2,
    CPP_SUPPRESS_WARNING = 4,
    CPP_SUPPRESS_ERROR = 8,
};

// Where a message without an explicit position stands: the file being read, else the file
// closed last (with its line count), else nowhere.
class Cpp_Position_Source {
public:
    virtual ~Cpp_Position_Source() = default;
    // False when no file is open; otherwise the file's name and its line count.
    virtual bool CurrentPosition(std::string_view& file, int32_t& line) const = 0;
    virtual bool LastClosedPosition(std::string_view& file, int32_t& line) const = 0;
};

class Cpp_Reporter {
public:
    static constexpr size_t MAX_MESSAGE = 16384;
    static constexpr int32_t ID_COUNT = 1000;

    Cpp_Reporter();

    // The console: where message lines and every other program line go.
    void SetConsole(std::function<void(std::string_view)> console) { m_console = std::move(console); }
    void Print(std::string_view text) const { m_console(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void SetPositionSource(const Cpp_Position_Source* source) { m_positions = source; }

    // line <= 0: the current line; file null: the current file.
    void Report(int32_t id, Cpp_Severity severity, int32_t line, const char* file, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void VReport(int32_t id, Cpp_Severity severity, int32_t line, const char* file, const char* format,
                 va_list arguments);

    // Settings.
    void SetStyle(int32_t style) { m_style = style; }
    void SetAbsolutePaths(bool on) { m_absolutePaths = on; }
    void SetLimit(int32_t limit) { m_limit = limit; }
    void SetVerbosity(int32_t verbosity) { m_verbosity = verbosity; }
    int32_t Verbosity() const { return m_verbosity; }
    void AddSuppression(uint32_t flags) { m_suppress |= flags; }
    uint32_t Suppression() const { return m_suppress; }
    void SetWarningsAreErrors(bool on) { m_warningsAreErrors = on; }
    bool WarningsAreErrors() const { return m_warningsAreErrors; }
    void DisableWarning(int32_t id) {
        if (id >= 0 && id < ID_COUNT)
            m_enabled[id] = 0;
    }
    void SetRunSource(std::string_view source) { m_runSource = source; }

    // Counters read by the driver.
    uint32_t Errors() const { return m_errors; }
    uint32_t Warnings() const { return m_warnings; }
    uint32_t DisabledWarnings() const { return m_disabledWarnings; }
    int32_t FirstErrorId() const { return m_firstErrorId; }
    int32_t FirstWarningId() const { return m_firstWarningId; }

private:
    std::function<void(std::string_view)> m_console;
    const Cpp_Position_Source* m_positions = nullptr;
    uint32_t m_errors = 0;
    uint32_t m_warnings = 0;
    uint32_t m_disabledWarnings = 0;
    int32_t m_firstErrorId = 0;
    int32_t m_firstWarningId = 0;
    uint8_t m_enabled[ID_COUNT];
    bool m_warningsAreErrors = false;
    int32_t m_style = CPP_STYLE_ZELT;
    bool m_absolutePaths = false;
    int32_t m_limit = 50;
    int32_t m_verbosity = 5;
    uint32_t m_suppress = 0;
    bool m_errorOutput = true;
    bool m_otherOutput = true;
    uint32_t m_printed = 0;
    std::string m_runSource;
};
