/*
 * Turns text into preprocessing tokens, gives token codes their printed names, and tells a writer
 * when two tokens need a space between them. Scanning keeps no state: the caller skips white
 * space, passes a position in and continues from the one returned. Token text normally points into
 * the scanned buffer, which must therefore outlive the token. The merge guard does carry state:
 * ask it before a token is written, then tell it what was written. For punctuators it runs the
 * scanner on the joined text, so both follow the same table.
 */
#include "toolchain/cpp/Cpp_Lexer.h"

#include <cstdio>
#include <cstring>

namespace {

// The row number serves only the order check below; matching uses text and code.
struct Punct_Row {
    int32_t row;
    const char* text;
    uint16_t code;
};

// Longest first, so the first match is the longest match.
constexpr Punct_Row kPuncts[] = {
    {0, "%:%:", CPP_DG_HASHHASH},
    {1, "<<=", CPP_LSHIFT_ASSIGN},
    {2, ">>=", CPP_RSHIFT_ASSIGN},
    {3, "...", CPP_ELLIPSIS},
    {4, "->", CPP_ARROW},
    {5, "++", CPP_INC},
    {6, "--", CPP_DEC},
    {7, "<<", CPP_LSHIFT},
    {8, ">>", CPP_RSHIFT},
    {9, "<=", CPP_LE},
    {10, ">=", CPP_GE},
    {11, "==", CPP_EQ},
    {12, "!=", CPP_NE},
    {13, "||", CPP_OROR},
    {14, "&&", CPP_ANDAND},
    {15, "+=", CPP_PLUS_ASSIGN},
    {16, "-=", CPP_MINUS_ASSIGN},
    {17, "*=", CPP_MUL_ASSIGN},
    {18, "/=", CPP_DIV_ASSIGN},
    {19, "%=", CPP_MOD_ASSIGN},
    {20, "&=", CPP_AND_ASSIGN},
    {21, "^=", CPP_XOR_ASSIGN},
    {22, "|=", CPP_OR_ASSIGN},
    {23, "##", CPP_HASHHASH},
    {24, "<:", CPP_DG_LBRACKET},
    {25, ":>", CPP_DG_RBRACKET},
    {26, "<%", CPP_DG_LBRACE},
    {27, "%>", CPP_DG_RBRACE},
    {28, "%:", CPP_DG_HASH},
};

// Compares row numbers with positions and nothing else. The length order must be kept by hand:
// with "<<" ahead of "<<=", the longer one would never match.
constexpr bool PunctRowsInOrder() {
    int32_t i = 0;
    for (const Punct_Row& r : kPuncts)
        if (r.row != i++)
            return false;
    return true;
}
static_assert(PunctRowsInOrder(), "punctuator table out of order");

// Whether any punctuator row starts with the character: most tokens are words or single characters,
// which need no walk of the table.
struct Punct_Starts {
    // Indexed through unsigned char, since a plain char above 127 may be negative.
    bool any[256] = {};
    constexpr Punct_Starts() {
        for (const Punct_Row& r : kPuncts)
            any[static_cast<unsigned char>(r.text[0])] = true;
    }
};
constexpr Punct_Starts kPunctStarts;

// The spelling written for a digraph.
const char* DigraphSpelling(uint16_t code) {
    // Null means the token keeps its source text. The other results are string literals, so they
    // stay valid after the scanned buffer is gone.
    switch (code) {
    case CPP_DG_LBRACKET:
        return "[";
    case CPP_DG_RBRACKET:
        return "]";
    case CPP_DG_LBRACE:
        return "{";
    case CPP_DG_RBRACE:
        return "}";
    case CPP_DG_HASH:
        return "#";
    case CPP_DG_HASHHASH:
        return "##";
    default:
        return nullptr;
    }
}

// These characters serve as their own token code. "#" is missing because Lex deals with it
// earlier.
constexpr const char kSingles[] = "[](){}.&*+-~!/%<>^|?:;=,";

// Returns the position after the closing quote, or null if the line ends first. Kind and code are
// set only on success, and the length is left to the caller.
const char* LexQuoted(const char* p, char quote, Cpp_Token& t) {
    const char* q = p + 1;
    while (*q != quote) {
        if (*q == '\n')
            return nullptr;
        if (*q == '\\') {
            // Skipping two characters here would step over the new line, which is what stops an
            // unclosed literal.
            if (q[1] == '\n')
                return nullptr;
            q += 2;
            continue;
        }
        ++q;
    }
    if (quote == '\'' && q == p + 1)
        return nullptr; // '' holds no character
    t.kind = quote == '"' ? CPP_KIND_STRING : CPP_KIND_CHAR;
    t.code = quote == '"' ? CPP_STRING : CPP_CHARCONST;
    return q + 1;
}

} // namespace

// The order of the tests matters: ".5" must be tried as a number before "." is tried as a
// punctuator, and "::ETPUliteral" before a lone ":".
const char* Cpp_Lexer::Lex(const char* p, Cpp_Token& t, bool etpuc) {
    using namespace cpp_chars;
    t.text = p;
    t.hash = 0;
    const char c = *p;
    if (IsIdStart(c)) {
        // This is 32-bit FNV-1a, computed while the end of the name is sought. The cast keeps
        // bytes above 127 from being sign-extended.
        uint32_t h = 2166136261u;
        const char* q = p;
        do {
            h = (h ^ static_cast<uint8_t>(*q)) * 16777619u;
            ++q;
        } while (IsIdent(*q));
        t.len = static_cast<uint32_t>(q - p);
        t.hash = h;
        t.kind = CPP_KIND_IDENT;
        t.code = CPP_IDENTIFIER;
        return q;
    }
    // Takes the loose preprocessing-number form, not a valid constant: "1.2.3" and "0xE+1" are one
    // token each, while "1+2" stops after "1" because no e precedes the sign.
    if (IsDigit(c) || (c == '.' && IsDigit(p[1]))) {
        const char* q = p + 1;
        for (;;) {
            if ((*q == '+' || *q == '-') && (q[-1] == 'e' || q[-1] == 'E')) {
                ++q;
                continue;
            }
            if (IsIdent(*q) || *q == '.') {
                ++q;
                continue;
            }
            break;
        }
        t.len = static_cast<uint32_t>(q - p);
        t.kind = CPP_KIND_NUMBER;
        t.code = CPP_PP_NUMBER;
        return q;
    }
    if (c == '"' || c == '\'') {
        if (const char* q = LexQuoted(p, c, t)) {
            t.len = static_cast<uint32_t>(q - p);
            return q;
        }
        // An unclosed quote becomes a one-character token, and scanning resumes right behind it.
        t.len = 1;
        t.kind = CPP_KIND_OTHER;
        t.code = CPP_SINGLE_CHAR;
        return p + 1;
    }
    if (c == '#') {
        if (p[1] == '#') {
            t.len = 2;
            t.kind = CPP_KIND_PUNCT;
            t.code = CPP_HASHHASH;
            return p + 2;
        }
        if (etpuc) {
            // The identifier test after the word keeps "#asmx" from matching; it is read as "#"
            // and then "asmx".
            for (const char* word : {"asm", "endasm"}) {
                size_t n = std::strlen(word);
                if (std::strncmp(p + 1, word, n) == 0 && !IsIdent(p[1 + n])) {
                    t.len = static_cast<uint32_t>(n + 1);
                    t.kind = CPP_KIND_OTHER;
                    t.code = CPP_SINGLE_CHAR;
                    return p + 1 + n;
                }
            }
        }
        t.len = 1;
        t.kind = CPP_KIND_PUNCT;
        t.code = CPP_HASH;
        return p + 1;
    }
    if (c == ':' && p[1] == ':' && std::strncmp(p + 2, "ETPUliteral", 11) == 0) {
        t.len = 13;
        t.kind = CPP_KIND_PUNCT;
        t.code = CPP_LITERAL;
        return p + 13;
    }
    if (kPunctStarts.any[static_cast<unsigned char>(c)]) {
        for (const Punct_Row& r : kPuncts) {
            // Every row is two characters or more, and the text ends in a null after c.
            if (r.text[0] != c || r.text[1] != p[1])
                continue;
            size_t n = std::strlen(r.text);
            if (std::strncmp(p, r.text, n) == 0) {
                t.kind = CPP_KIND_PUNCT;
                t.code = r.code;
                // Length and distance differ for digraphs: "%:%:" yields the text "##" with length
                // 2, yet the scan advances by 4. Use the returned position, not the length, to
                // move on.
                if (const char* spelling = DigraphSpelling(r.code)) {
                    t.text = spelling;
                    t.len = static_cast<uint32_t>(std::strlen(spelling));
                } else {
                    t.len = static_cast<uint32_t>(n);
                }
                return p + n;
            }
        }
    }
    t.len = 1;
    // strchr also finds the terminating null, so a null character has to be ruled out first.
    if (c != '\0' && std::strchr(kSingles, c)) {
        t.kind = CPP_KIND_PUNCT;
        t.code = static_cast<uint8_t>(c);
    } else {
        t.kind = CPP_KIND_OTHER;
        t.code = CPP_SINGLE_CHAR;
    }
    return p + 1;
}

// Copies the text into the shape Lex needs. Apart from digraphs, t.text comes back null because
// the copy dies here, so the caller must point it at lasting text. A false result may still have
// changed t.
bool Cpp_Lexer::LexAlone(std::string_view text, Cpp_Token& t) {
    if (text.empty())
        return false;
    std::string buffer(text);
    buffer.push_back('\n');
    buffer.append(PADDING, '\0');
    if (cpp_chars::IsWhite(buffer[0]) || buffer[0] == '\n')
        return false;
    const char* end = Lex(buffer.data(), t, false);
    // Compares the consumed distance, not t.len, so "<:" counts as whole although its spelling is
    // "[". For "a b" the scan ends at 1 of 3 and the result is false.
    const bool whole = static_cast<size_t>(end - buffer.data()) == text.size();
    // Only a digraph's spelling lives outside the local buffer.
    if (t.code < CPP_DG_LBRACKET || t.code > CPP_DG_HASHHASH)
        t.text = nullptr;
    return whole;
}

namespace {

struct Name_Row {
    int32_t code;
    const char* name;
};

// The grammar's token names, by code from 257 on.
constexpr Name_Row kTokenNames[] = {
    {257, "#if"},
    {258, "#ifdef"},
    {259, "#ifndef"},
    {260, "#elif"},
    {261, "#else"},
    {262, "#endif"},
    {263, "#include"},
    {264, "#line"},
    {265, "#define"},
    {266, "#undef"},
    {267, "#error"},
    {268, "#pragma"},
    {269, "dead #if"},
    {270, "dead #elif"},
    {271, "new line"},
    {272, "->"},
    {273, "sizeof"},
    {274, "++"},
    {275, "--"},
    {276, "<<"},
    {277, ">>"},
    {278, "<="},
    {279, ">="},
    {280, "=="},
    {281, "!="},
    {282, "||"},
    {283, "&&"},
    {284, "+="},
    {285, "-="},
    {286, "*="},
    {287, "/="},
    {288, "%="},
    {289, "<<="},
    {290, ">>="},
    {291, "&="},
    {292, "^="},
    {293, "|="},
    {294, "##"},
    {295, "<:"},
    {296, ":>"},
    {297, "<%"},
    {298, "%>"},
    {299, "%:"},
    {300, "%:%:"},
    {301, "#"},
    {302, "IDENTIFIER"},
    {303, "INTEGER CONSTANT"},
    {304, "CHARACTER CONSTANT"},
    {305, "FLOAT CONSTANT"},
    {306, "STRING LITERAL"},
    {307, "application header name string"},
    {308, "system header name string"},
    {309, "MACRO NAME"},
    {310, "MACRO DEFINE '('"},
    {311, "MACRO DEFINE ')'"},
    {312, "FUNC-LIKE MACRO NAME"},
    {313, "FUNC-LIKE MACRO '('"},
    {314, "FUNC-LIKE MACRO ')'"},
    {315, "..."},
    {316, "defined"},
    {317, "SINGLE CHAR"},
    {318, "PP_NUMBER"},
    {319, "PUNCTUATOR"},
    {320, "(pragma) write"},
    {321, "(pragma write) letter"},
    {322, "::ETPUliteral"},
    {323, "::ETPUliteral ')'"},
    {324, "::ETPUliteral '}'"},
    {325, "::ETPUliteral ']'"},
    {326, "::ETPUliteral '>'"},
    {327, "+"},
    {328, "-"},
};

// Proves that the rows run without gaps from CPP_IF to the last code, which lets CodeName index by
// subtraction. A code added to the enumeration needs its row here.
constexpr bool NameRowsInOrder() {
    int32_t code = CPP_IF;
    for (const Name_Row& r : kTokenNames)
        if (r.code != code++)
            return false;
    return code == CPP_CODE_COUNT;
}
static_assert(NameRowsInOrder(), "token name table out of order or incomplete");

} // namespace

std::string Cpp_Lexer::CodeName(int32_t code) {
    if (code == 0)
        return "'[end of file]'";
    if (code == CPP_ERROR_TOKEN)
        return "'[error]'";
    // For example, 284 gives row 27, "+=".
    if (code >= CPP_IF && code < CPP_CODE_COUNT)
        return std::string("'") + kTokenNames[code - CPP_IF].name + "'";
    static constexpr const char* kControls[] = {"'\\a'", "'\\b'", "'\\t'", "'\\n'",
                                                "'\\v'", "'\\f'", "'\\r'"};
    if (code >= 7 && code <= 13)
        return kControls[code - 7];
    if (code > ' ' && code < 127)
        return std::string("'") + static_cast<char>(code) + "'";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "'char %d'", static_cast<int>(code));
    return buffer;
}

// A kind other than NONE implies m_len is at least 1, so reading the last character is valid.
bool Cpp_Merge_Guard::NeedsSpace(const Cpp_Token& t) const {
    if (m_kind == CPP_KIND_NONE || t.len == 0)
        return false;
    const char first = t.text[0];
    const char last = m_tail[m_len - 1];
    switch (m_kind) {
    case CPP_KIND_IDENT:
        return cpp_chars::IsIdent(first);
    // Mirrors the number loop in Lex: "1e" followed by "+" would be read back as one number.
    // Change the two together.
    case CPP_KIND_NUMBER:
        return cpp_chars::IsIdent(first) || first == '.' ||
               ((first == '+' || first == '-') && (last == 'e' || last == 'E'));
    case CPP_KIND_STRING:
    case CPP_KIND_CHAR:
        return false;
    case CPP_KIND_OTHER:
        // A lone quote would open a literal over whatever follows.
        return last == '"' || last == '\'';
    default:
        break;
    }
    // Punctuators: a comment opener, the three dots, or a longer punctuator formed by the pair.
    if (last == '/' && (first == '/' || first == '*'))
        return true;
    // The probe below would miss this, since ".." alone scans as a single dot; only a third dot
    // makes the longer token.
    if (last == '.' && first == '.')
        return true;
    if (last == '.' && cpp_chars::IsDigit(first))
        return true;
    // At most 4 + 4 characters and a new line are stored, so 16 bytes suffice.
    char buffer[16];
    size_t n = 0;
    for (uint32_t i = 0; i < m_len; ++i)
        buffer[n++] = m_tail[i];
    for (uint32_t i = 0; i < t.len && i < 4; ++i)
        buffer[n++] = t.text[i];
    buffer[n++] = '\n';
    std::memset(buffer + n, 0, sizeof buffer - n);
    Cpp_Token probe;
    const char* end = Cpp_Lexer::Lex(buffer, probe, false);
    // A first token reaching past the old tail means the pair merges: "+" then "+=" scans "++", 2
    // > 1. The end position is used because probe.len is wrong for digraphs: "<" then ":" gives
    // length 1 but consumes 2.
    return static_cast<uint32_t>(end - buffer) > m_len;
}

void Cpp_Merge_Guard::Wrote(const Cpp_Token& t) {
    // Nothing was written, so the previous token still borders the next one and stays remembered.
    if (t.len == 0)
        return;
    m_kind = t.kind == CPP_KIND_PLACEMARKER ? static_cast<uint8_t>(CPP_KIND_NONE) : t.kind;
    m_len = t.len < 4 ? t.len : 4;
    std::memcpy(m_tail, t.text + t.len - m_len, m_len);
    // The probe needs the whole punctuator, and the tail holds four characters. "::ETPUliteral"
    // would leave "eral", which scans as a name.
    if (m_kind == CPP_KIND_PUNCT && t.len > 4)
        m_kind = CPP_KIND_OTHER;
}
