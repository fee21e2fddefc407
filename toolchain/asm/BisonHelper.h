#pragma once
// The assembler's run state, shared by the driver and the parser: the options, the message counts
// and the one reporting routine, whose output style the command line chooses. Every numbered
// message of the assembler goes through ReportMessage.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolchain/common/Tc_Reporter.h"

enum Asm_Severity : int32_t { ASM_ERROR = 0, ASM_WARNING = 1 };

enum Asm_Msg_Style : int32_t {
    ASM_STYLE_ZELT = 0,
    ASM_STYLE_ECLIPSE = 1,
    ASM_STYLE_GNU = 2,
    ASM_STYLE_PSPAD = 3,
    ASM_STYLE_MSDEV = 4,
};

enum Asm_Suppress : uint32_t {
    ASM_SUPPRESS_BANNER = TC_SUPPRESS_BANNER,
    ASM_SUPPRESS_SUMMARY = TC_SUPPRESS_SUMMARY,
    ASM_SUPPRESS_WARNING = TC_SUPPRESS_WARNING,
    ASM_SUPPRESS_ERROR = TC_SUPPRESS_ERROR,
};

enum Asm_Syntax : int32_t { ASM_SYNTAX_ORV = 0, ASM_SYNTAX_FS = 1 };

// Where the scanner stands in the source, and the source lines it keeps for messages.
class Asm_Source_Position {
public:
    virtual ~Asm_Source_Position() = default;
    // False while no source position is known.
    virtual bool Position(std::string& file, int32_t& line) const = 0;
    // The text of a line of the current file; false when it is not kept.
    virtual bool SourceLine(int32_t line, std::string& text) const = 0;
    // The last lines read (at most four), oldest first, with their numbers.
    virtual std::vector<std::pair<int32_t, std::string>> History() const = 0;
};

struct Asm_Object;

class BisonHelper {
public:
    static constexpr size_t MESSAGE_BUFFER = 8192;
    static constexpr int32_t FIRST_ID = 10000;
    static constexpr int32_t LAST_ID = 99999;

    BisonHelper();

    // The console: every line the program prints goes here (standard output by default).
    void SetConsole(std::function<void(std::string_view)> console) { m_console = std::move(console); }
    void Print(std::string_view text) const { m_console(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void SetPositionSource(const Asm_Source_Position* source) { m_positions = source; }

    void ReportMessage(Asm_Severity severity, bool positioned, int32_t id, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void VReportMessage(Asm_Severity severity, bool positioned, int32_t id, const char* format,
                        va_list arguments);
    // A syntax error of the parser: at most one block per source line; counts one error.
    void PrintErrorBlock(const char* text, const char* detail);

    // A new source: counts, last id and the remembered error position start again.
    void ResetCounts();

    void DisableWarning(int32_t id);
    bool WarningDisabled(int32_t id) const;

    // Options.
    int32_t target = 1;
    int32_t style = ASM_STYLE_ZELT;
    int32_t verbosity = 5;
    uint32_t suppress = 0;
    bool warningsAreErrors = false;
    int32_t expectedError = 0;
    int32_t expectedWarning = 0;
    int32_t syntax = ASM_SYNTAX_FS;
    bool mangle = true;
    bool forceNop = false;
    bool inlineMode = false;
    bool noDebug = false;

    // Results.
    int32_t errors = 0;
    int32_t warnings = 0;
    int32_t lastId = 0;
    bool errorWithPosition = false;
    bool failure = false;
    // What the parse collected for the object file; null until a parse ran.
    std::shared_ptr<Asm_Object> object;
    // A failed expectation of a test pragma: the parse stops and the run ends as failed.
    bool stopRun = false;

private:
    std::function<void(std::string_view)> m_console;
    const Asm_Source_Position* m_positions = nullptr;
    Tc_Warning_Switches m_warnings{FIRST_ID, LAST_ID};
    // The position of the last positioned error: a message on the same line of the same file is
    // taken for a consequence of it.
    bool m_errorPositionKnown = false;
    std::string m_errorFile;
    int32_t m_errorLine = 0;
    std::string m_blockFile;
    int32_t m_blockLine = -1;
    // Messages shown so far; past the limit they are still counted but no longer shown, as the
    // compiler does, so one fault repeated over a large source cannot flood the console.
    int32_t m_shown = 0;

public:
    static constexpr int32_t MESSAGE_LIMIT = 50;

private:
    // False once the limit is reached; the one line that says so comes with the last message shown.
    bool Show();
    void Shown();
};
