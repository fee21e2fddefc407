/*
 * Gives the shared message reporter the preprocessor's wording and works out where each message
 * stands. Report packs its arguments for VReport, which picks a file and line from the caller's
 * values and the position source, then passes everything on. Settings and counts live in m_state,
 * which the shared reporter is constructed with.
 */
#include "toolchain/cpp/Cpp_Reporter.h"

#include <cstdio>

#include "platform/win/Files.h"

namespace {

// Each row holds the texts for an error, a warning and a warning raised to an error, then a
// position format taking file, line and a further string. The first row has no position format.
const Tc_Tool_Messages kCppMessages = {
    "CPP INFO [%d] ",
    {
        {"CPP ERROR [%d] ", "CPP WARNING [%d] ", "CPP ERROR on WARNING [%d] ", nullptr},
        {"CPP ERROR [%d] ", "CPP WARNING [%d] ", "CPP ERROR on WARNING [%d] ", "%s(%d) : %s: "},
        {"error: [%d] ", "warning: [%d] ", "error: [on WARNING %d] ", "%s:%d: %s: "},
        {"error (dcc:%d)", "warning (dcc:%d)", "error on warning (dcc:%d)", "\"%s\", line %d: %s: "},
    },
    "   preprocessing '%s'...\n",
    "   preprocessing ...\n",
    false,
};

// The host's form of a name written with doubled backslashes.
std::string HostName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // A run of separators of either kind becomes one slash, so "a\\\\b" and "a/b" both give
        // "a/b".
        if (c == '\\' || c == '/') {
            out += '/';
            while (i + 1 < name.size() && (name[i + 1] == '\\' || name[i + 1] == '/'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

Cpp_Reporter::Cpp_Reporter() : m_reporter(kCppMessages, m_state) {}

void Cpp_Reporter::Printf(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    m_reporter.VPrintf(format, arguments);
    va_end(arguments);
}

void Cpp_Reporter::Report(int32_t id, Cpp_Severity severity, int32_t line, const char* file,
                          const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReport(id, severity, line, file, format, arguments);
    va_end(arguments);
}

void Cpp_Reporter::VReport(int32_t id, Cpp_Severity severity, int32_t line, const char* file,
                           const char* format, va_list arguments) {
    // The open file, else the file named, else the file closed last (whose line count is one past
    // its last line).
    Tc_Position where;
    std::string_view openName;
    int32_t openLine = 0;
    // An explicit file or line overrides its own half of the open position, and the other half is
    // still filled in.
    if (m_positions && m_positions->CurrentPosition(openName, openLine)) {
        where = {true, file ? std::string(file) : std::string(openName), line > 0 ? line : openLine};
    } else if (file) {
        where = {true, file, line > 0 ? line : -1};
    } else if (m_positions && m_positions->LastClosedPosition(openName, openLine)) {
        where = {true, std::string(openName), line > 0 ? line : openLine - 1};
    }
    // Names are converted only for absolute paths; otherwise they are printed as they came.
    if (where.known && m_state.pathForm == 1 && !where.name.empty())
        where.name = win::GetFullPathName(HostName(where.name).c_str());
    m_reporter.Report(id, static_cast<Tc_Severity>(severity), where, m_runSource, format, arguments);
}
