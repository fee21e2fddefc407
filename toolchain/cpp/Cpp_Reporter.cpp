#include "toolchain/cpp/Cpp_Reporter.h"

#include <cstdio>
#include <cstring>

#include "platform/win/Files.h"

namespace {

struct Prefix_Row {
    int32_t row;
    const char* error;
    const char* warning;
    const char* warningAsError;
    const char* positioned; // path, line, prefix
};

constexpr Prefix_Row kStyles[] = {
    {0, "CPP ERROR [%d] ", "CPP WARNING [%d] ", "CPP ERROR on WARNING [%d] ", nullptr},
    {1, "CPP ERROR [%d] ", "CPP WARNING [%d] ", "CPP ERROR on WARNING [%d] ", "%s(%d) : %s: "},
    {2, "error: [%d] ", "warning: [%d] ", "error: [on WARNING %d] ", "%s:%d: %s: "},
    {3, "error (dcc:%d)", "warning (dcc:%d)", "error on warning (dcc:%d)", "\"%s\", line %d: %s: "},
};

constexpr bool StyleRowsInOrder() {
    int32_t i = 0;
    for (const Prefix_Row& r : kStyles)
        if (r.row != i++)
            return false;
    return true;
}
static_assert(StyleRowsInOrder(), "message style table out of order");

// The host's form of a name written with doubled backslashes.
std::string HostName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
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

Cpp_Reporter::Cpp_Reporter() {
    std::memset(m_enabled, 1, sizeof m_enabled);
    m_console = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
}

void Cpp_Reporter::Printf(const char* format, ...) const {
    char buffer[MAX_MESSAGE];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0)
        return;
    m_console(std::string_view(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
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
    const bool first = m_errors == 0 && m_warnings == 0;
    const Prefix_Row& style = kStyles[m_style >= 0 && m_style <= 3 ? m_style : 0];
    const char* prefixFormat = "CPP INFO [%d] ";
    if (severity == CPP_SEV_WARNING) {
        if (id >= 0 && id < ID_COUNT && !m_enabled[id]) {
            ++m_disabledWarnings;
            return;
        }
        if (m_warningsAreErrors) {
            prefixFormat = style.warningAsError;
            if (first)
                m_firstErrorId = id;
        } else {
            prefixFormat = style.warning;
        }
        if (m_warnings == 0)
            m_firstWarningId = id;
        ++m_warnings;
    } else if (severity == CPP_SEV_ERROR) {
        if (m_errors == 0)
            m_firstErrorId = id;
        ++m_errors;
        prefixFormat = style.error;
    }

    // Position.
    std::string path;
    int32_t where = -1;
    bool positioned = false;
    std::string_view openName;
    int32_t openLine = 0;
    if (m_positions && m_positions->CurrentPosition(openName, openLine)) {
        where = line > 0 ? line : openLine;
        path = file ? std::string(file) : std::string(openName);
        positioned = true;
    } else if (file) {
        where = line > 0 ? line : -1;
        path = file;
        positioned = true;
    } else if (m_positions && m_positions->LastClosedPosition(openName, openLine)) {
        where = line > 0 ? line : openLine - 1;
        path = std::string(openName);
        positioned = true;
    }
    if (positioned && m_absolutePaths && !path.empty())
        path = win::GetFullPathName(HostName(path).c_str());

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, prefixFormat, id);
    char text[MAX_MESSAGE];
    std::vsnprintf(text, sizeof text, format, arguments);

    std::string message;
    message.reserve(256);
    if (!positioned) {
        message = prefix;
    } else if (style.positioned) {
        char head[MAX_MESSAGE];
        std::snprintf(head, sizeof head, style.positioned, path.c_str(), where, prefix);
        message = head;
    } else {
        message = prefix;
        char head[MAX_MESSAGE];
        std::snprintf(head, sizeof head, "file \"%s\" line %d: ", path.c_str(), where);
        message += head;
    }
    message += text;
    if (message.size() > MAX_MESSAGE - 1)
        message.resize(MAX_MESSAGE - 1);

    const bool isError = severity == CPP_SEV_ERROR;
    const bool suppressed = (isError && (m_suppress & CPP_SUPPRESS_ERROR)) ||
                            (severity == CPP_SEV_WARNING && (m_suppress & CPP_SUPPRESS_WARNING));
    if (first && m_verbosity >= 2 && !suppressed) {
        if (m_runSource.empty())
            Print("   preprocessing ...\n");
        else
            Printf("   preprocessing '%s'...\n", m_runSource.c_str());
    }
    if (!suppressed && ((isError && m_errorOutput) || m_otherOutput)) {
        const bool show = m_verbosity >= 2 || (m_verbosity == 1 && isError && id >= 100 && id <= 199);
        if (show) {
            const bool indented = m_style == CPP_STYLE_ZELT || m_style == CPP_STYLE_MSDV;
            std::string line_;
            line_.reserve(message.size() + 4);
            if (indented)
                line_ = "   ";
            line_ += message;
            line_ += '\n';
            Print(line_);
            ++m_printed;
        }
    }
    if (m_verbosity >= 2 && m_printed >= static_cast<uint32_t>(m_limit)) {
        if (m_errors != 0 && m_errorOutput) {
            Print("   Message limit exceeded; disabling all message output!\n");
            m_errorOutput = false;
            m_otherOutput = false;
        } else if (m_errors == 0 && m_otherOutput) {
            Print("   Message limit exceeded; disabling all non-error message output!\n");
            m_otherOutput = false;
        }
    }
}
