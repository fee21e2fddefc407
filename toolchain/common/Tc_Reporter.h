#pragma once
// The numbered messages every tool prints the same way: severities, the -verbSuppress= classes, the
// warnings turned off by -warnDis=, the counts a run ends on and the message line of each style of
// -msgStyle=. A tool gives its own texts (Tc_Tool_Messages) and says where a message stands; the
// reporter counts, formats, limits and prints.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum Tc_Severity : int32_t { TC_SEV_ERROR = 0, TC_SEV_WARNING = 1, TC_SEV_INFO = 2 };

enum Tc_Suppress : uint32_t {
    TC_SUPPRESS_BANNER = 1,
    TC_SUPPRESS_SUMMARY = 2,
    TC_SUPPRESS_WARNING = 4,
    TC_SUPPRESS_ERROR = 8,
};

// The class a -verbSuppress= word names, compared without case; 0 for any other word.
uint32_t Tc_SuppressClass(const char* word);
// The -verbSuppress= words in the form the tools pass them on to the preprocessor.
struct Tc_Suppress_Word {
    uint32_t bit;
    const char* word;
};
inline constexpr Tc_Suppress_Word kTcSuppressWords[] = {{TC_SUPPRESS_BANNER, "BANNER"},
                                                        {TC_SUPPRESS_SUMMARY, "SUMMARY"},
                                                        {TC_SUPPRESS_WARNING, "WARNING"},
                                                        {TC_SUPPRESS_ERROR, "ERROR"}};

// The warnings of one range of ids, each on until -warnDis= turns it off. The flags are made on
// the first write: many short-lived states turn nothing off.
class Tc_Warning_Switches {
public:
    Tc_Warning_Switches(int32_t first, int32_t last) : m_first(first), m_last(last) {}
    bool InRange(int32_t id) const { return id >= m_first && id <= m_last; }
    // 1 while on, 0 when turned off; the id must be in range.
    uint8_t& operator[](int32_t id);
    bool Enabled(int32_t id) const;
    void Disable(int32_t id) {
        if (InRange(id))
            (*this)[id] = 0;
    }

private:
    int32_t m_first;
    int32_t m_last;
    std::vector<uint8_t> m_enabled;
};

// The message settings and counts of one run.
struct Tc_Message_State {
    static constexpr int32_t ID_COUNT = 1000;

    uint32_t errors = 0;
    uint32_t warnings = 0;
    uint32_t suppressedWarnings = 0;
    // The first error, or the first warning counted as one.
    int32_t firstId = 0;
    // Kept besides the first id: a warning counted before -warnError was read still fails the run.
    int32_t firstWarningId = 0;
    bool firstWarningSeen = false;
    Tc_Warning_Switches enabled{0, ID_COUNT - 1};
    bool warningsAreErrors = false;
    int32_t style = 0;
    int32_t pathForm = 0; // 0 as given, 1 absolute
    uint32_t limit = 50;
    int32_t verbosity = 5;
    uint32_t suppress = 0;
    uint32_t printed = 0;
    bool allOutput = true;
    bool nonErrorOutput = true;
};

enum Tc_Msg_Style : int32_t { TC_STYLE_ZELT = 0, TC_STYLE_MSDV = 1, TC_STYLE_GNU = 2, TC_STYLE_DIAB = 3 };

// One -msgStyle= word of a tool, its style and the line shown at verbosity 6 and above.
struct Tc_Style_Word {
    const char* word;
    int32_t style;
    const char* echo;
};
// The words of the four styles in the form the preprocessor and the compiler share.
extern const Tc_Style_Word kTcStyleWords[4];
// The row whose word matches (without case), or null.
const Tc_Style_Word* Tc_FindStyle(const Tc_Style_Word* rows, size_t count, const char* word);

// The prefixes of one style (printf forms of the id) and the form of a positioned line (name, line,
// prefix); null: the prefix, then "file \"name\" line n: ".
struct Tc_Style_Forms {
    const char* error;
    const char* warning;
    const char* warningAsError;
    const char* positioned;
};

struct Tc_Tool_Messages {
    const char* info;              // the prefix of an informational message
    Tc_Style_Forms styles[4];      // by Tc_Msg_Style
    const char* firstLine;         // before the first message: "%s" takes the run's source
    const char* firstLineNoSource; // the same while the run has no source yet
    // Whether -verbSuppress=BANNER also hides that first line.
    bool firstLineIsBanner;
};

// Where a message stands, as the tool resolved it.
struct Tc_Position {
    bool known = false;
    std::string name;
    int32_t line = 0;
};

class Tc_Reporter {
public:
    static constexpr size_t MAX_MESSAGE = 16384;

    Tc_Reporter(const Tc_Tool_Messages& tool, Tc_Message_State& state);

    void SetConsole(std::function<void(std::string_view)> console) { m_console = std::move(console); }
    void Print(std::string_view text) const { m_console(text); }
    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list arguments) const;

    // Counts the message and prints its line as the state's style, verbosity, suppression and limit
    // allow. A warning turned off is only counted as such. source names the run in the first line.
    void Report(int32_t id, Tc_Severity severity, const Tc_Position& where, const std::string& source,
                const char* format, va_list arguments);

    // Errors, or warnings counted as errors.
    bool Failed() const {
        return m_state.errors != 0 || (m_state.warningsAreErrors && m_state.warnings != 0);
    }

private:
    const Tc_Tool_Messages& m_tool;
    Tc_Message_State& m_state;
    std::function<void(std::string_view)> m_console;
};
