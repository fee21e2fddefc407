#pragma once
// The numbered messages of the preprocessor: counting, the enable table, the four line styles,
// the message limit and the verbosity. Every diagnostic of the program goes through Report.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolchain/common/Tc_Reporter.h"

enum Cpp_Severity : int32_t {
    CPP_SEV_ERROR = TC_SEV_ERROR,
    CPP_SEV_WARNING = TC_SEV_WARNING,
    CPP_SEV_INFO = TC_SEV_INFO
};

enum Cpp_Msg_Style : int32_t {
    CPP_STYLE_ZELT = TC_STYLE_ZELT,
    CPP_STYLE_MSDV = TC_STYLE_MSDV,
    CPP_STYLE_GNU = TC_STYLE_GNU,
    CPP_STYLE_DIAB = TC_STYLE_DIAB
};

enum Cpp_Suppress : uint32_t {
    CPP_SUPPRESS_BANNER = TC_SUPPRESS_BANNER,
    CPP_SUPPRESS_SUMMARY = TC_SUPPRESS_SUMMARY,
    CPP_SUPPRESS_WARNING = TC_SUPPRESS_WARNING,
    CPP_SUPPRESS_ERROR = TC_SUPPRESS_ERROR,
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
    static constexpr size_t MAX_MESSAGE = Tc_Reporter::MAX_MESSAGE;
    static constexpr int32_t ID_COUNT = Tc_Message_State::ID_COUNT;

    Cpp_Reporter();
    Cpp_Reporter(const Cpp_Reporter&) = delete;
    Cpp_Reporter& operator=(const Cpp_Reporter&) = delete;

    // The console: where message lines and every other program line go.
    void SetConsole(std::function<void(std::string_view)> console) {
        m_reporter.SetConsole(std::move(console));
    }
    void Print(std::string_view text) const { m_reporter.Print(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void SetPositionSource(const Cpp_Position_Source* source) { m_positions = source; }

    // line <= 0: the current line; file null: the current file.
    void Report(int32_t id, Cpp_Severity severity, int32_t line, const char* file, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void VReport(int32_t id, Cpp_Severity severity, int32_t line, const char* file, const char* format,
                 va_list arguments);

    // Settings.
    void SetStyle(int32_t style) { m_state.style = style; }
    void SetAbsolutePaths(bool on) { m_state.pathForm = on ? 1 : 0; }
    void SetLimit(int32_t limit) { m_state.limit = static_cast<uint32_t>(limit); }
    void SetVerbosity(int32_t verbosity) { m_state.verbosity = verbosity; }
    int32_t Verbosity() const { return m_state.verbosity; }
    void AddSuppression(uint32_t flags) { m_state.suppress |= flags; }
    uint32_t Suppression() const { return m_state.suppress; }
    void SetWarningsAreErrors(bool on) { m_state.warningsAreErrors = on; }
    bool WarningsAreErrors() const { return m_state.warningsAreErrors; }
    void DisableWarning(int32_t id) { m_state.enabled.Disable(id); }
    void SetRunSource(std::string_view source) { m_runSource = source; }
    // The settings and counts themselves, for the checks the tools share.
    Tc_Message_State& State() { return m_state; }

    // Counters read by the driver.
    uint32_t Errors() const { return m_state.errors; }
    uint32_t Warnings() const { return m_state.warnings; }
    uint32_t DisabledWarnings() const { return m_state.suppressedWarnings; }
    int32_t FirstErrorId() const { return m_state.firstId; }
    int32_t FirstWarningId() const { return m_state.firstWarningId; }

private:
    Tc_Message_State m_state;
    Tc_Reporter m_reporter;
    const Cpp_Position_Source* m_positions = nullptr;
    std::string m_runSource;
};
