/*
 * Formats tool messages, counts them and decides which are shown. Report first updates the message
 * state, then builds the line from prefix, position and text, and only then applies suppression,
 * verbosity and the message limit. Errors and warnings are therefore counted even when they are
 * not printed; a warning switched off by its id is the exception and adds only to
 * suppressedWarnings. The lookups above it match option words without regard to case.
 */
#include "toolchain/common/Tc_Reporter.h"

#include <cstdio>

#include "common/Text.h"

uint32_t Tc_SuppressClass(const char* word) {
    for (const Tc_Suppress_Word& row : kTcSuppressWords)
        if (Text::CompareNoCase(word, row.word) == 0)
            return row.bit;
    return 0;
}

uint8_t& Tc_Warning_Switches::operator[](int32_t id) {
    // The table is made on first use with every warning on, so an empty table means that nothing
    // has been changed. The id is not checked here; callers must keep it between m_first and
    // m_last.
    if (m_enabled.empty())
        m_enabled.assign(static_cast<size_t>(m_last - m_first + 1), 1);
    return m_enabled[static_cast<size_t>(id - m_first)];
}

bool Tc_Warning_Switches::Enabled(int32_t id) const {
    // An id outside the range counts as enabled, as it has no switch.
    return m_enabled.empty() || !InRange(id) || m_enabled[static_cast<size_t>(id - m_first)] != 0;
}

const Tc_Style_Word kTcStyleWords[4] = {
    {"ZELT", TC_STYLE_ZELT, "   Message style : ZELT (-msgStyle=ZELT)\n"},
    {"MSDV", TC_STYLE_MSDV, "   Message style : MS Developer Studio (-msgStyle=MSDV)\n"},
    {"GNU", TC_STYLE_GNU, "   Message style : GNU C/C++ Compiler (-msgStyle=GNU)\n"},
    {"DIAB", TC_STYLE_DIAB, "   Message style : Diab (WindRiver) Compiler (-msgStyle=DIAB)\n"},
};

const Tc_Style_Word* Tc_FindStyle(const Tc_Style_Word* rows, size_t count, const char* word) {
    for (size_t i = 0; i < count; ++i)
        if (Text::CompareNoCase(word, rows[i].word) == 0)
            return &rows[i];
    return nullptr;
}

Tc_Reporter::Tc_Reporter(const Tc_Tool_Messages& tool, Tc_Message_State& state)
    : m_tool(tool), m_state(state),
      m_console([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }) {}

void Tc_Reporter::Printf(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(format, arguments);
    va_end(arguments);
}

void Tc_Reporter::VPrintf(const char* format, va_list arguments) const {
    char buffer[MAX_MESSAGE];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had, so after a cut the buffer holds
    // one character less than its size, not n.
    m_console(std::string_view(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                              : sizeof buffer - 1));
}

void Tc_Reporter::Report(int32_t id, Tc_Severity severity, const Tc_Position& where,
                         const std::string& source, const char* format, va_list arguments) {
    Tc_Message_State& m = m_state;
    // Taken before the counters below go up, since it decides whether the opening line is due.
    const bool first = m.errors == 0 && m.warnings == 0;
    // A style number outside 0 to 3 falls back to the first row instead of reading past the table.
    const Tc_Style_Forms& style = m_tool.styles[m.style >= 0 && m.style <= 3 ? m.style : 0];
    const char* prefixFormat = m_tool.info;
    if (severity == TC_SEV_WARNING) {
        if (m.enabled.InRange(id) && !m.enabled.Enabled(id)) {
            ++m.suppressedWarnings;
            return;
        }
        // Treating warnings as errors changes the prefix and may set firstId, but the message
        // still counts in warnings, not in errors.
        if (m.warningsAreErrors) {
            prefixFormat = style.warningAsError;
            if (first)
                m.firstId = id;
        } else {
            prefixFormat = style.warning;
        }
        if (!m.firstWarningSeen) {
            m.firstWarningSeen = true;
            m.firstWarningId = id;
        }
        ++m.warnings;
    } else if (severity == TC_SEV_ERROR) {
        if (m.errors == 0)
            m.firstId = id;
        ++m.errors;
        prefixFormat = style.error;
    }

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, prefixFormat, static_cast<int>(id));
    char text[MAX_MESSAGE];
    std::vsnprintf(text, sizeof text, format, arguments);

    std::string message;
    message.reserve(256);
    if (!where.known) {
        message = prefix;
    } else {
        char head[MAX_MESSAGE];
        if (style.positioned)
            std::snprintf(head, sizeof head, style.positioned, where.name.c_str(),
                          static_cast<int>(where.line), prefix);
        else
            std::snprintf(head, sizeof head, "%sfile \"%s\" line %d: ", prefix, where.name.c_str(),
                          static_cast<int>(where.line));
        message = head;
    }
    message += text;
    // Head and text can each nearly fill their own buffer, so the joined message is cut again. The
    // indent and line end are added after this cut.
    if (message.size() > MAX_MESSAGE - 1)
        message.resize(MAX_MESSAGE - 1);

    const bool isError = severity == TC_SEV_ERROR;
    const bool suppressed = (isError && (m.suppress & TC_SUPPRESS_ERROR)) ||
                            (severity == TC_SEV_WARNING && (m.suppress & TC_SUPPRESS_WARNING));
    if (first && m.verbosity >= 2 && !suppressed &&
        !(m_tool.firstLineIsBanner && (m.suppress & TC_SUPPRESS_BANNER))) {
        if (source.empty())
            Print(m_tool.firstLineNoSource);
        else
            Printf(m_tool.firstLine, source.c_str());
    }
    // With nonErrorOutput off and allOutput still on, only errors get through.
    if (!suppressed && ((isError && m.allOutput) || m.nonErrorOutput)) {
        // At verbosity 1 only the errors of the command line (ids 100 to 199) are shown.
        if (m.verbosity >= 2 || (m.verbosity == 1 && isError && id >= 100 && id <= 199)) {
            const bool indented = m.style == TC_STYLE_ZELT || m.style == TC_STYLE_MSDV;
            std::string printed;
            printed.reserve(message.size() + 4);
            if (indented)
                printed = "   ";
            printed += message;
            printed += '\n';
            Print(printed);
            ++m.printed;
        }
    }
    // With a limit of 2 and two warnings printed, the second turns off non-error output. A later
    // error is still printed, and this check then turns off the rest. Each branch clears the flag
    // it tests, so its notice is not repeated.
    if (m.printed >= m.limit && m.verbosity >= 2) {
        if (m.errors != 0 && m.allOutput) {
            Print("   Message limit exceeded; disabling all message output!\n");
            m.allOutput = false;
            m.nonErrorOutput = false;
        } else if (m.errors == 0 && m.nonErrorOutput) {
            Print("   Message limit exceeded; disabling all non-error message output!\n");
            m.nonErrorOutput = false;
        }
    }
}
