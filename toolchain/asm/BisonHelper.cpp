/*
 * Counts, filters and prints the assembler's messages. ReportMessage passes its arguments to
 * VReportMessage, which formats the text, settles the severity, drops follow-ups on a line that
 * already had an error, updates the counts and then prints in the chosen style. PrintErrorBlock
 * does this for syntax errors, with its own memory of the last position. Both share one display
 * limit, asking Show before they print and calling Shown afterwards. ResetCounts has to run
 * between sources, or counts and remembered positions carry over into the next one.
 */
#include "toolchain/asm/BisonHelper.h"

#include <cstdio>

namespace {

constexpr const char kBanner[] = "*********************     ERROR     *********************\n";
// The failure reports of the expected-message pragmas are shown even on the line of an error.
constexpr int32_t kVerifyErrorFailed = 72391;
constexpr int32_t kVerifyWarningFailed = 10369;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Each run of white space becomes one space, at the ends too, so a message of several lines fits
// on one: "a\n\t b " gives "a b ".
std::string Collapse(std::string_view text) {
    std::string out;
    bool white = false;
    for (char c : text) {
        if (IsWhite(c)) {
            white = true;
            continue;
        }
        if (white)
            out += ' ';
        white = false;
        out += c;
    }
    if (white)
        out += ' ';
    return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond MESSAGE_BUFFER - 1 characters is cut, because vsnprintf keeps the last byte for the
// terminator.
std::string Format(const char* format, ...) {
    char buffer[BisonHelper::MESSAGE_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

} // namespace

BisonHelper::BisonHelper()
    : m_console([](std::string_view text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
      }) {}

void BisonHelper::Printf(const char* format, ...) const {
    char buffer[MESSAGE_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    Print(buffer);
}

void BisonHelper::ResetCounts() {
    errors = 0;
    warnings = 0;
    lastId = 0;
    errorWithPosition = false;
    m_errorPositionKnown = false;
    m_errorFile.clear();
    m_errorLine = 0;
    m_blockFile.clear();
    m_blockLine = -1;
    m_shown = 0;
}

bool BisonHelper::Show() {
    return m_shown < MESSAGE_LIMIT;
}

void BisonHelper::Shown() {
    // Testing for equality prints the notice once, right after the fiftieth message. It goes
    // straight to Print and so is not counted itself.
    if (++m_shown == MESSAGE_LIMIT)
        Print("   Message limit exceeded; disabling all message output!\n");
}

void BisonHelper::DisableWarning(int32_t id) {
    m_warnings.Disable(id);
}

bool BisonHelper::WarningDisabled(int32_t id) const {
    // An id outside the range answers as the nearest end of it.
    const int32_t clamped = id < FIRST_ID ? FIRST_ID : id > LAST_ID ? LAST_ID : id;
    return !m_warnings.Enabled(clamped);
}

void BisonHelper::ReportMessage(Asm_Severity severity, bool positioned, int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReportMessage(severity, positioned, id, format, arguments);
    va_end(arguments);
}

void BisonHelper::VReportMessage(Asm_Severity severity, bool positioned, int32_t id, const char* format,
                                 va_list arguments) {
    char buffer[MESSAGE_BUFFER];
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", arguments);

    std::string file;
    int32_t line = 0;
    const bool hasPosition = positioned && m_positions && m_positions->Position(file, line);

    if (severity == ASM_WARNING) {
        // The promotion is tested first, so the switches are consulted only for warnings that stay
        // warnings.
        if (warningsAreErrors)
            severity = ASM_ERROR;
        else if (WarningDisabled(id))
            return;
    }
    // A message dropped here changes neither the counts nor lastId. Only errors set the remembered
    // position, so several warnings on one line all pass.
    if (hasPosition && m_errorPositionKnown && line == m_errorLine && file == m_errorFile &&
        id != kVerifyErrorFailed && id != kVerifyWarningFailed)
        return;

    const bool error = severity == ASM_ERROR;
    if (error) {
        ++errors;
        if (hasPosition) {
            m_errorPositionKnown = true;
            m_errorFile = file;
            m_errorLine = line;
            errorWithPosition = true;
        }
    } else {
        ++warnings;
    }
    lastId = id;

    // Suppressed messages are already counted at this point but take nothing from the display
    // limit.
    if (suppress & (error ? ASM_SUPPRESS_ERROR : ASM_SUPPRESS_WARNING))
        return;
    if (!Show())
        return;
    std::string text = buffer;
    switch (style) {
    case ASM_STYLE_ZELT:
        if (hasPosition) {
            Printf("%sFILE %s,   LINE %d,   %s %d\n", kBanner, file.c_str(), static_cast<int>(line),
                   error ? "ERROR" : "Warning", static_cast<int>(id));
            // 64 bits: a marker may set the line to the largest 32-bit number.
            for (int64_t n = int64_t{line} - 3; n <= line; ++n) {
                std::string source;
                if (n >= 1 && m_positions->SourceLine(static_cast<int32_t>(n), source))
                    Printf("%04d: \t%s\n", static_cast<int>(n), source.c_str());
            }
        } else {
            Printf("%s%s %d\n", kBanner, error ? "ERROR" : "Warning", static_cast<int>(id));
        }
        break;
    case ASM_STYLE_ECLIPSE:
    case ASM_STYLE_GNU:
    case ASM_STYLE_PSPAD:
        if (hasPosition)
            text = Format("%s:%d: %s: ", file.c_str(), static_cast<int>(line),
                          Format(error ? "error: [%d] " : "warning: [%d] ", static_cast<int>(id)).c_str()) +
                   text;
        break;
    default:
        // The same error reads "a.s(12) : ASM ERROR [10001] : " here.
        if (hasPosition)
            text =
                Format(
                    "%s(%d) : %s: ", file.c_str(), static_cast<int>(line),
                    Format(error ? "ASM ERROR [%d] " : "ASM WARNING [%d] ", static_cast<int>(id)).c_str()) +
                text;
        break;
    }
    // Below verbosity 2 the message text is left out. ASM_STYLE_ZELT has printed its heading by
    // now and the other styles print nothing, yet the message still uses up one place of the
    // limit.
    if (verbosity >= 2) {
        if (style != ASM_STYLE_ZELT)
            text = Collapse(text);
        Print("   " + text + "\n");
    }
    Shown();
}

void BisonHelper::PrintErrorBlock(const char* text, const char* detail) {
    std::string file;
    int32_t line = 0;
    if (m_positions)
        m_positions->Position(file, line);
    // A repeat on the same line is neither counted nor shown. This memory is separate from
    // m_errorLine, so a block does not silence numbered messages on its line.
    if (m_blockLine == line && m_blockFile == file)
        return;
    m_blockFile = file;
    m_blockLine = line;
    ++errors;
    if (!Show())
        return;
    Printf("%s%s\n", kBanner, Format("FILE:   %s, LINE:   %d", file.c_str(), static_cast<int>(line)).c_str());
    if (m_positions)
        for (const auto& [number, source] : m_positions->History())
            Printf("%04d: \t%s\n", static_cast<int>(number), source.c_str());
    Printf("----> \t%s %s\n", text ? text : "", detail ? detail : "");
    Shown();
}
