#pragma once
// The scanner of the script language. It turns the text of the parser's current file into tokens,
// handles "#define", "#ifdef", "#ifndef", "#else" and "#endif" itself, expands macros by pushing
// their replacement back into the input, and classifies every name against the macros, the target
// names, the enumeration names of the argument being read and the commands of the script kind.
//
// Rules and priorities are those of a longest-match scanner: at each point the longest token wins,
// and of two of equal length the one listed first. "At line start" means at the start of a line after
// optional blanks and tabs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ScriptHelperParser;

// One file's text as the scanner reads it, with the macro replacements pushed back into it.
struct Script_Input {
    std::string text;
    size_t pos = 0;
    bool atBol = true;
    // Where each macro replacement that is still being read ends, as a distance from the end of the
    // text (pushing text back in front of the position leaves these distances valid). Innermost last.
    std::vector<size_t> expansionEnds;
};

// The semantic value of a token.
struct Script_Token_Value {
    uint32_t integer = 0;
    const char* text = nullptr;
    long double real = 0;
};

class Script_Scanner {
public:
    // A macro whose replacement names itself, directly or through others, would expand without end.
    static constexpr size_t kMaxMacroNesting = 256;
    // Expansions in one parse; macros that name each other twice over grow without a cycle.
    static constexpr int32_t kMaxMacroExpansions = 1000000;

    enum class State { Normal, Comment, Skipping };

    explicit Script_Scanner(ScriptHelperParser& parser) : m_parser(parser) {}

    // A new parse: normal state, no kept texts.
    void Reset();
    // The next token code (0 at the end of the input) and its value.
    int32_t Next(Script_Token_Value& value);
    State GetState() const { return m_state; }
    // A file's comment or skipped region does not reach into the file that included it. A comment
    // still open there hid the rest of the file: that is warned about.
    void EndOfFile();
    // A copy that stays valid until the next parse.
    const char* Keep(std::string text);

private:
    int32_t ScanNormal(Script_Input& in, Script_Token_Value& value, bool& produced);
    void ScanComment(Script_Input& in);
    void ScanSkipping(Script_Input& in);
    void LineBreak(Script_Input& in);
    // At line start: the length of a directive word (with the blanks before it) that stands at pos,
    // or 0; word is compared ignoring case.
    static size_t DirectiveAt(const Script_Input& in, const char* word);
    static size_t LineEnd(const Script_Input& in, size_t from);
    int32_t ScanName(Script_Input& in, Script_Token_Value& value, bool& produced);
    int32_t ScanNumber(Script_Input& in, Script_Token_Value& value, bool& produced);
    size_t StringEnd(const Script_Input& in) const;

    ScriptHelperParser& m_parser;
    State m_state = State::Normal;
    int32_t m_commentLine = 0; // where the open comment began, as the parser counts lines
    int32_t m_expansions = 0;
    // Token texts stay valid for the whole parse, so no reduction depends on when the next token is read.
    std::deque<std::string> m_kept;
};
