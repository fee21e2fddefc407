#pragma once
// Preprocessing tokens as the scanner, the macro engine and the directive grammar share them.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Kinds of a token record.
enum Cpp_Kind : uint8_t {
    CPP_KIND_NONE = 0,
    CPP_KIND_IDENT = 1,
    CPP_KIND_NUMBER = 2,
    CPP_KIND_CHAR = 3,
    CPP_KIND_STRING = 4,
    CPP_KIND_PUNCT = 5,
    CPP_KIND_OTHER = 6,
    CPP_KIND_PLACEMARKER = 7,
};

// Token codes of the directive grammar; single characters use their own code.
enum Cpp_Code : uint16_t {
    CPP_END = 0,
    CPP_ERROR_TOKEN = 256,
    CPP_IF = 257,
    CPP_IFDEF = 258,
    CPP_IFNDEF = 259,
    CPP_ELIF = 260,
    CPP_ELSE = 261,
    CPP_ENDIF = 262,
    CPP_INCLUDE = 263,
    CPP_LINE = 264,
    CPP_DEFINE = 265,
    CPP_UNDEF = 266,
    CPP_ERROR = 267,
    CPP_PRAGMA = 268,
    CPP_DEAD_IF = 269,
    CPP_DEAD_ELIF = 270,
    CPP_NL = 271,
    CPP_ARROW = 272,
    CPP_SIZEOF = 273,
    CPP_INC = 274,
    CPP_DEC = 275,
    CPP_LSHIFT = 276,
    CPP_RSHIFT = 277,
    CPP_LE = 278,
    CPP_GE = 279,
    CPP_EQ = 280,
    CPP_NE = 281,
    CPP_OROR = 282,
    CPP_ANDAND = 283,
    CPP_PLUS_ASSIGN = 284,
    CPP_MINUS_ASSIGN = 285,
    CPP_MUL_ASSIGN = 286,
    CPP_DIV_ASSIGN = 287,
    CPP_MOD_ASSIGN = 288,
    CPP_LSHIFT_ASSIGN = 289,
    CPP_RSHIFT_ASSIGN = 290,
    CPP_AND_ASSIGN = 291,
    CPP_XOR_ASSIGN = 292,
    CPP_OR_ASSIGN = 293,
    CPP_HASHHASH = 294,
    CPP_DG_LBRACKET = 295,
    CPP_DG_RBRACKET = 296,
    CPP_DG_LBRACE = 297,
    CPP_DG_RBRACE = 298,
    CPP_DG_HASH = 299,
    CPP_DG_HASHHASH = 300,
    CPP_HASH = 301,
    CPP_IDENTIFIER = 302,
    CPP_INTEGER = 303,
    CPP_CHARCONST = 304,
    CPP_FLOAT = 305,
    CPP_STRING = 306,
    CPP_APP_HEADER = 307,
    CPP_SYS_HEADER = 308,
    CPP_MACRO_NAME = 309,
    CPP_MACRO_DEFINE_LP = 310,
    CPP_MACRO_DEFINE_RP = 311,
    CPP_FUNC_NAME = 312,
    CPP_FUNC_LP = 313,
    CPP_FUNC_RP = 314,
    CPP_ELLIPSIS = 315,
    CPP_DEFINED = 316,
    CPP_SINGLE_CHAR = 317,
    CPP_PP_NUMBER = 318,
    CPP_PUNCTUATOR = 319,
    CPP_PRAGMA_WRITE = 320,
    CPP_PRAGMA_LETTER = 321,
    CPP_LITERAL = 322,
    CPP_LITERAL_RPAREN = 323,
    CPP_LITERAL_RBRACE = 324,
    CPP_LITERAL_RBRACKET = 325,
    CPP_LITERAL_GT = 326,
    CPP_UPLUS = 327,
    CPP_UMINUS = 328,
    CPP_CODE_COUNT = 329,
};

enum Cpp_Token_Flag : uint8_t {
    CPP_FLAG_SPACE_AFTER = 1, // white space followed the token where it was collected
    CPP_FLAG_NO_EXPAND = 2,   // met while its macro was being expanded: never replaced again
    CPP_FLAG_FROM_SOURCE = 4, // read from the file, so the white space before it is in ws
};

struct Cpp_Token {
    const char* text = nullptr;
    uint32_t len = 0;
    uint32_t hash = 0;        // identifiers only
    const char* ws = nullptr; // source tokens: the white space before the token
    uint32_t wsLen = 0;
    uint16_t code = 0;
    uint8_t kind = CPP_KIND_NONE;
    uint8_t flags = 0;

    std::string_view view() const { return {text, len}; }
    bool space_after() const { return (flags & CPP_FLAG_SPACE_AFTER) != 0; }
    bool is(char c) const { return len == 1 && text[0] == c && kind == CPP_KIND_PUNCT; }
};

// Character classes of the scanner.
namespace cpp_chars {
enum : uint8_t { IDENT = 1, DIGIT = 2, WHITE = 4, NEWLINE = 8, IDSTART = 16 };

struct Table {
    uint8_t c[256];
};

constexpr Table MakeTable() {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t v = 0;
        if ((i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || i == '_')
            v |= IDENT | IDSTART;
        if (i >= '0' && i <= '9')
            v |= IDENT | DIGIT;
        if (i == ' ' || i == '\t' || i == '\v' || i == '\f' || i == '\r')
            v |= WHITE;
        if (i == '\n')
            v |= NEWLINE;
        t.c[i] = v;
    }
    return t;
}

inline constexpr Table kTable = MakeTable();

inline bool IsIdent(char c) {
    return (kTable.c[static_cast<uint8_t>(c)] & IDENT) != 0;
}
inline bool IsIdStart(char c) {
    return (kTable.c[static_cast<uint8_t>(c)] & IDSTART) != 0;
}
inline bool IsDigit(char c) {
    return (kTable.c[static_cast<uint8_t>(c)] & DIGIT) != 0;
}
inline bool IsWhite(char c) {
    return (kTable.c[static_cast<uint8_t>(c)] & WHITE) != 0;
}
} // namespace cpp_chars

// FNV-1a over a name; the macro table and the scanner agree on it.
inline uint32_t CppHash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
    return h;
}
