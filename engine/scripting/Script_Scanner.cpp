/*
 * Turns the text of the parser's current input into token codes and values, one call of Next at a
 * time. Next deals with the end of an input and with line breaks itself and leaves every other
 * character to the scan routine of the current state: comment, skipped region or normal text. Each
 * routine advances the input's position, and when the normal one finishes without a token the loop
 * goes round again. Conditions, macros, commands and line numbers belong to the parser, which is
 * asked at each decision. Token texts are kept in the scanner and live until Reset.
 */
#include "engine/scripting/Script_Scanner.h"

#include "engine/scripting/BisonHelper.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Grammar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// These tests use fixed ASCII ranges instead of the cctype functions, so the locale cannot change
// what counts as a name, and a byte of 128 or more belongs to no class.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsNameStart(char c) {
    return IsLetter(c) || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c);
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The argument must already have passed IsHexDigit. Folding to lower case lets one formula serve
// both cases: 'F' becomes 'f', and 'f' - 'a' + 10 gives 15.
int32_t HexValue(char c) {
    return IsDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Compares only as many characters as word has, so text may go on after the match. The length test
// makes a word that would run past the end a mismatch, which keeps the indexing in bounds. The
// casts to unsigned char are needed because std::tolower is undefined for negative values other
// than EOF.
bool MatchesNoCase(const std::string& text, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    if (at + n > text.size()) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    return true;
}

// The size test turns the prefix match into a whole match; without it the name U80 would pass as
// U8.
bool EqualsNoCase(const std::string& name, const char* word) {
    return name.size() == std::strlen(word) && MatchesNoCase(name, 0, word);
}

// The end of an exponent (E or e, an optional sign, digits) that starts at at, or 0 when none does.
size_t ExponentEnd(const std::string& text, size_t at) {
    if (at >= text.size() || (text[at] != 'e' && text[at] != 'E')) {
        return 0;
    }
    size_t i = at + 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Without a digit there is no exponent at all, sign included: in "1e+" the number ends after
    // the 1, and the e is left for the next token.
    if (i >= text.size() || !IsDigit(text[i])) {
        return 0;
    }
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// Returns at itself when no digit stands there, so callers detect an empty run by comparing the
// result with where they began. at may equal the size of the text.
size_t DigitsEnd(const std::string& text, size_t at) {
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
    }
    return at;
}

} // namespace

// Clearing the kept texts ends the life of every pointer Keep has handed out, so token values of
// the previous parse must no longer be in use. m_commentLine needs no reset: it is read only in
// the Comment state and set on entry to it.
void Script_Scanner::Reset() {
    m_state = State::Normal;
    m_expansions = 0;
    m_kept.clear();
}

// A deque does not move its elements when it grows at the back, so pointers from earlier calls
// stay good. In a vector, a reallocation would move short strings whose characters lie inside the
// string object.
const char* Script_Scanner::Keep(std::string text) {
    m_kept.push_back(std::move(text));
    return m_kept.back().c_str();
}

// The result is the index of the line break itself, not of the character after it. Directives that
// jump there leave the break for Next, which then runs LineBreak.
size_t Script_Scanner::LineEnd(const Script_Input& in, size_t from) {
    const size_t end = in.text.find('\n', from);
    return end == std::string::npos ? in.text.size() : end;
}

// The length counts from pos, not from the word: for "  #else" it is 2 blanks plus 5 characters,
// 7. A match cannot give 0, because no directive word is empty.
size_t Script_Scanner::DirectiveAt(const Script_Input& in, const char* word) {
    size_t q = in.pos;
    while (q < in.text.size() && IsBlank(in.text[q])) {
        ++q;
    }
    return MatchesNoCase(in.text, q, word) ? q + std::strlen(word) - in.pos : 0;
}

int32_t Script_Scanner::Next(Script_Token_Value& value) {
    value = Script_Token_Value{};
    for (;;) {
        // Fetched anew on each round, because popping a finished file can make another input the
        // current one.
        Script_Input* in = m_parser.CurrentInput();
        if (!in) {
            return 0;
        }
        // EndOfFile runs before the pop, so an unclosed comment is reported while its own file is
        // still current. A nonzero result of PopFile ends the whole input.
        if (in->pos >= in->text.size()) {
            EndOfFile();
            if (BisonHelper::PopFile() != 0) {
                return 0;
            }
            continue;
        }
        // Tested ahead of the state, so lines inside comments and skipped regions pass through
        // LineBreak too, and the scan routines never start at a line break.
        if (in->text[in->pos] == '\n') {
            LineBreak(*in);
            continue;
        }
        switch (m_state) {
        case State::Comment:
            ScanComment(*in);
            break;
        case State::Skipping:
            ScanSkipping(*in);
            break;
        case State::Normal: {
            bool produced = false;
            const int32_t token = ScanNormal(*in, value, produced);
            if (produced) {
                return token;
            }
            break;
        }
        }
    }
}

void Script_Scanner::EndOfFile() {
    if (m_state == State::Comment)
        m_parser.WarnUnclosedComment(m_commentLine);
    m_state = State::Normal;
}

void Script_Scanner::LineBreak(Script_Input& in) {
    // The line break and the rest of the next line: the new line is echoed and checked before any
    // of it is scanned.
    const size_t start = in.pos + 1;
    const size_t end = LineEnd(in, start);
    // A marker left pending by the line just ended is applied before the parser is given the next
    // line.
    if (m_parser.IsMarkerPending()) {
        m_parser.ApplyLineMarker(0);
    }
    m_parser.CheckAscii(in.text.data() + start, end - start);
    in.pos = start;
    in.atBol = true;
}

void Script_Scanner::ScanComment(Script_Input& in) {
    if (in.text[in.pos] == '*' && in.pos + 1 < in.text.size() && in.text[in.pos + 1] == '/') {
        in.pos += 2;
        m_state = State::Normal;
    } else {
        ++in.pos;
    }
    in.atBol = false;
}

void Script_Scanner::ScanSkipping(Script_Input& in) {
    // Directives are looked for only at line start. The rest of a skipped line is stepped over one
    // character at a time, without regard to quotes or comments.
    if (in.atBol) {
        const size_t end = LineEnd(in, in.pos);
        size_t length;
        if ((length = DirectiveAt(in, "#ifdef")) != 0 || (length = DirectiveAt(in, "#ifndef")) != 0) {
            // The region is already skipped, so the name is not looked up: a condition of 0 is
            // pushed just to pair this directive with its own #endif.
            m_parser.PushCondition(0);
            in.pos = end;
            in.atBol = false;
            return;
        }
        if (DirectiveAt(in, "#else") != 0) {
            // The parser's answer, not the directive itself, decides whether scanning resumes
            // here.
            if (m_parser.ToggleCondition()) {
                m_state = State::Normal;
            }
            in.pos = end;
            in.atBol = false;
            return;
        }
        if (DirectiveAt(in, "#endif") != 0) {
            if (m_parser.PopCondition()) {
                m_state = State::Normal;
            }
            in.pos = end;
            in.atBol = false;
            return;
        }
    }
    ++in.pos;
    in.atBol = false;
}

// Scans one item at pos, which must lie inside the text and not at a line break. With produced
// false the item gave no token (blanks, a comment, a condition, a macro name) and the return value
// means nothing. The order of the tests matters where items share a first character: "<<" has to
// be tried before the single character at the end.
int32_t Script_Scanner::ScanNormal(Script_Input& in, Script_Token_Value& value, bool& produced) {
    const std::string& text = in.text;
    produced = true;

    if (in.atBol) {
        const size_t end = LineEnd(in, in.pos);
        size_t length;
        if ((length = DirectiveAt(in, "#define")) != 0) {
            const std::string line = text.substr(in.pos, end - in.pos);
            in.pos = end;
            in.atBol = false;
            m_parser.AddDefine(line.c_str());
            return TOK_DEFINE;
        }
        if ((length = DirectiveAt(in, "#ifdef")) != 0 || (length = DirectiveAt(in, "#ifndef")) != 0) {
            const bool inverted = DirectiveAt(in, "#ifndef") != 0;
            const std::string rest = text.substr(in.pos + length, end - in.pos - length);
            const bool defined = m_parser.IsDefined(rest.c_str());
            // #ifndef inverts the test: for an undefined name defined is false and inverted true,
            // they differ, and the condition is 1.
            const uint8_t condition = (defined != inverted) ? 1 : 0;
            m_parser.PushCondition(condition);
            if (!condition) {
                m_state = State::Skipping;
            }
            in.pos = end;
            in.atBol = false;
            produced = false;
            return 0;
        }
        if (DirectiveAt(in, "#else") != 0) {
            if (!m_parser.ToggleCondition()) {
                m_state = State::Skipping;
            }
            in.pos = end;
            in.atBol = false;
            produced = false;
            return 0;
        }
        if (DirectiveAt(in, "#endif") != 0) {
            // Scanning is in the Normal state already and stays there, so the result that
            // ScanSkipping needs is not used here.
            m_parser.PopCondition();
            in.pos = end;
            in.atBol = false;
            produced = false;
            return 0;
        }
        // Only the "# " and the blanks before it are consumed; the rest of the marker's line is
        // scanned as ordinary tokens.
        if ((length = DirectiveAt(in, "# ")) != 0) {
            in.pos += length;
            in.atBol = false;
            return TOK_LINE_MARKER;
        }
    }

    const char c = text[in.pos];
    const char next = in.pos + 1 < text.size() ? text[in.pos + 1] : '\0';
    in.atBol = false;

    if (c == '"') {
        // The kept text includes both quotes. Without a closing quote only the opening one is
        // consumed, as a token of its own, and the rest of the line is scanned normally.
        const size_t end = StringEnd(in);
        if (end != 0) {
            value.text = Keep(text.substr(in.pos, end - in.pos));
            in.pos = end;
            return TOK_STRING;
        }
        ++in.pos;
        return '"';
    }
    if (IsBlank(c)) {
        while (in.pos < text.size() && IsBlank(text[in.pos])) {
            ++in.pos;
        }
        produced = false;
        return 0;
    }
    if (c == '/' && next == '/') {
        in.pos = LineEnd(in, in.pos);
        produced = false;
        return 0;
    }
    if (c == '/' && next == '*') {
        in.pos += 2;
        m_state = State::Comment;
        m_commentLine = m_parser.GetSrcLine();
        produced = false;
        return 0;
    }
    if (c == '#' && MatchesNoCase(text, in.pos, "#include")) {
        in.pos += 8;
        return TOK_INCLUDE;
    }
    // A lone '.' starts no number: ScanNumber then leaves pos alone and clears produced. It is set
    // again so that the dot can fall through to the single-character case at the end.
    if (IsDigit(c) || c == '.') {
        const int32_t token = ScanNumber(in, value, produced);
        if (produced) {
            return token;
        }
        produced = true;
    }
    // Only ASCII letters form a character literal: 'A' gives 65, while for '1' the quote is
    // returned as a character by itself.
    if (c == '\'' && IsLetter(next) && in.pos + 2 < text.size() && text[in.pos + 2] == '\'') {
        value.integer = static_cast<unsigned char>(next);
        in.pos += 3;
        return TOK_INTEGER;
    }
    // A name needs at least two characters. A single letter or underscore goes on to the end and
    // is returned as its own code, 120 for x, without a look at macros or commands.
    if (IsNameStart(c) && IsNameChar(next)) {
        return ScanName(in, value, produced);
    }
    if (c == '<' && next == '<') {
        in.pos += 2;
        return TOK_SHIFT_LEFT;
    }
    if (c == '>' && next == '>') {
        in.pos += 2;
        return TOK_SHIFT_RIGHT;
    }
    ++in.pos;
    const unsigned char byte = static_cast<unsigned char>(c);
    // A zero byte is no end of input: it is a character that no rule accepts.
    return byte == 0 ? static_cast<int32_t>(SCRIPT_YYUNDEF) : static_cast<int32_t>(byte);
}

size_t Script_Scanner::StringEnd(const Script_Input& in) const {
    // The longest match of: a quote, items that are a backslash-quote pair or any other character
    // but a quote or a line break, and a closing quote. A quote directly after a backslash can be
    // either, so the literal ends at the first quote without one, else at the line's last pair.
    const std::string& text = in.text;
    // For "a\" at the end of a line, with pos 0, the quote at offset 3 follows a backslash, so
    // lastPair becomes 4; no later quote turns up and the literal is those 4 characters. In "a\"b"
    // the same pair is passed over and the last quote ends the literal. With no further quote the
    // result is 0.
    size_t lastPair = 0;
    // A zero byte ends the search like a line break: literal texts are passed on as C strings.
    for (size_t i = in.pos + 1; i < text.size() && text[i] != '\n' && text[i] != '\0'; ++i) {
        if (text[i] != '"') {
            continue;
        }
        if (text[i - 1] == '\\' && i - 1 > in.pos) {
            lastPair = i + 1;
            continue;
        }
        return i + 1;
    }
    return lastPair;
}

int32_t Script_Scanner::ScanNumber(Script_Input& in, Script_Token_Value& value, bool& produced) {
    const std::string& text = in.text;
    const size_t start = in.pos;
    produced = true;

    // A hexadecimal digit must follow the prefix; otherwise the 0 is read as a decimal literal and
    // the x is left for the next token.
    if (text[start] == '0' && start + 2 < text.size() && (text[start + 1] == 'x' || text[start + 1] == 'X') &&
        IsHexDigit(text[start + 2])) {
        // Digits beyond the eighth shift the first ones out: a literal keeps its low 32 bits.
        uint32_t number = 0;
        size_t i = start + 2;
        while (i < text.size() && IsHexDigit(text[i])) {
            number = (number << 4) | static_cast<uint32_t>(HexValue(text[i]));
            ++i;
        }
        value.integer = number;
        in.pos = i;
        return TOK_INTEGER;
    }

    const size_t digitsEnd = DigitsEnd(text, start);
    // Stays 0 unless a point or a complete exponent makes the literal a float. Counted from a
    // start of 0, "3." gives digitsEnd 1 and floatEnd 2, a float; "1e" leaves floatEnd at 0, so
    // the 1 is an integer.
    size_t floatEnd = 0;
    if (digitsEnd > start) {
        if (digitsEnd < text.size() && text[digitsEnd] == '.') {
            const size_t fraction = DigitsEnd(text, digitsEnd + 1);
            const size_t exponent = ExponentEnd(text, fraction);
            floatEnd = exponent ? exponent : fraction;
        } else {
            floatEnd = ExponentEnd(text, digitsEnd);
        }
    } else {
        const size_t fraction = DigitsEnd(text, start + 1);
        const size_t exponent = ExponentEnd(text, fraction);
        floatEnd = exponent ? exponent : (fraction > start + 1 ? fraction : 0);
    }

    if (floatEnd > digitsEnd) {
        const std::string literal = text.substr(start, floatEnd - start);
        value.real = static_cast<long double>(std::strtod(literal.c_str(), nullptr));
        in.pos = floatEnd;
        return TOK_FLOAT;
    }
    if (digitsEnd > start) {
        // Decimal literals wrap the same way as hexadecimal ones: the value modulo 2 to the 32.
        uint32_t number = 0;
        for (size_t i = start; i < digitsEnd; ++i) {
            // 4294967297 ends as 1. The arithmetic must stay unsigned, because signed overflow is
            // undefined.
            number = number * 10u + static_cast<uint32_t>(text[i] - '0');
        }
        value.integer = number;
        in.pos = digitsEnd;
        return TOK_INTEGER;
    }
    produced = false;
    return 0;
}

// The order of the lookups is the priority: the size keywords win over macros, so a macro named U8
// has no effect, and macros win over target names, enumeration values and commands.
int32_t Script_Scanner::ScanName(Script_Input& in, Script_Token_Value& value, bool& produced) {
    const std::string& text = in.text;
    const size_t start = in.pos;
    size_t end = start;
    while (end < text.size() && IsNameChar(text[end])) {
        ++end;
    }
    const std::string name = text.substr(start, end - start);
    in.pos = end;
    produced = true;

    if (EqualsNoCase(name, "U8")) {
        return TOK_U8;
    }
    if (EqualsNoCase(name, "U16")) {
        return TOK_U16;
    }
    if (EqualsNoCase(name, "U24")) {
        return TOK_U24;
    }
    if (EqualsNoCase(name, "U32")) {
        return TOK_U32;
    }

    if (const char* replacement = m_parser.FindMacro(name.c_str())) {
        // Expansions that have been read past no longer nest around this name.
        while (!in.expansionEnds.empty() && text.size() - in.expansionEnds.back() <= start) {
            in.expansionEnds.pop_back();
        }
        produced = false;
        const bool tooDeep = in.expansionEnds.size() >= kMaxMacroNesting;
        if (tooDeep || m_expansions >= kMaxMacroExpansions) {
            char message[128];
            if (tooDeep) {
                std::snprintf(message, sizeof message,
                              "Macro expansion nested more than %d deep, a macro contains itself",
                              static_cast<int>(kMaxMacroNesting));
            } else {
                std::snprintf(message, sizeof message, "More than %d macro expansions in one parse",
                              static_cast<int>(kMaxMacroExpansions));
            }
            m_parser.ReportError(message, name.c_str(), -1);
            // The rest of the outermost expansion is dropped, so scanning goes on after the name
            // that started it.
            if (!in.expansionEnds.empty()) {
                in.pos = in.text.size() - in.expansionEnds.front();
                in.expansionEnds.clear();
            }
            return 0;
        }
        ++m_expansions;
        const size_t length = std::strlen(replacement);
        if (length == 0) {
            return 0;
        }
        // Text before pos has been read, so the replacement can go over its tail without moving
        // the rest. A 4-character name at 10 leaves pos at 14; a 4-character replacement fills 10
        // to 13 and pos returns to 10. The string is rebuilt only when the read part is too short.
        if (length <= in.pos) {
            in.pos -= length;
            std::memcpy(in.text.data() + in.pos, replacement, length);
        } else {
            in.text = std::string(replacement) + in.text.substr(in.pos);
            in.pos = 0;
        }
        // atBol is still false here, so a replacement that begins with a word such as #else is not
        // taken for a directive.
        in.expansionEnds.push_back(in.text.size() - (in.pos + length));
        return 0;
    }

    int32_t index = 0;
    if (m_parser.LookupTargetName(name.c_str(), index) == 0) {
        value.integer = static_cast<uint32_t>(index);
        return TOK_TARGET_NAME;
    }
    // Enumeration names are tried only while a command is open; a name that is none of them goes
    // on to the command lookup.
    if (m_parser.GetOpenCommand() != TopScriptHelper::kNoCommand) {
        uint32_t number = 0;
        if (m_parser.OpenEnum(name.c_str(), number) == 0) {
            value.integer = number;
            return TOK_ENUM_VALUE;
        }
    }
    int32_t id = 0;
    if (m_parser.LookupCommand(name.c_str(), id) == 0) {
        value.integer = static_cast<uint32_t>(id);
        return TOK_COMMAND;
    }
    value.text = Keep(name);
    return TOK_IDENTIFIER;
}
