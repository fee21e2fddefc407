#pragma once
// Character classes and the text scanning that every hand-written parser shares (options, test
// vectors, memory dumps, window text, the preprocessor's message lines), and the scheme that gives
// static variables, scoped names and jump tables unique symbol names.
//
// Every classification, fold, hexadecimal conversion and escape decision is one lookup in a set of
// thirteen 256-entry tables indexed by the byte value. The process's set is constant-initialised,
// so no text can be scanned before it exists and no lookup pays for a first-use check.
//
// Decisions:
// - Case-insensitive comparisons fold A-Z only, as the default "C" locale does; bytes above 127
//   compare as themselves whatever locale a front end later selects.
// - Lines: a line feed ends a line, and so does a carriage return that is neither followed by a line
//   feed nor directly preceded by one; CR LF and LF CR are one line end each. A text that ends in a
//   lone carriage return has an empty last line.
// - Every output buffer takes its size in bytes, terminator included; a size of 0 writes nothing and
//   a null text reads as the empty text.
// - Mangled names: "_scope_OV613E_name_" for a scoped name, the same again for a doubly scoped one,
//   "_a_OV24DE_b_OV24DE_n_" for entry n of a jump table.

#include <cstddef>
#include <cstdint>
#include <memory>

class File_Name;

enum Text_Table_Index : uint8_t {
    TEXT_TOKEN_CHAR = 0,
    TEXT_DIGIT = 1,
    TEXT_WHITE = 2,
    TEXT_NOT_WHITE = 3,
    TEXT_HEX_DIGIT = 4,
    TEXT_PRINTABLE = 5,
    TEXT_LOW_HEX_DIGIT = 6,
    TEXT_HIGH_HEX_DIGIT = 7,
    TEXT_HEX_VALUE = 8,
    TEXT_FOLD = 9,
    TEXT_ESCAPE_LETTER = 10,
    TEXT_UNESCAPE = 11,
    TEXT_NEEDS_ESCAPE = 12,
    TEXT_TABLE_COUNT = 13,
};

// One table set; the process's own is Text::Tables(), option processing may fill a private one.
struct Text_Tables {
    uint8_t table[TEXT_TABLE_COUNT][256];

    constexpr uint8_t at(Text_Table_Index index, char c) const {
        return table[index][static_cast<uint8_t>(c)];
    }
};

class Text {
public:
    Text() = delete;

    static constexpr void InitTables(Text_Tables& t);
    static const Text_Tables& Tables();

    // Scanning. Each takes and returns a position in a text; a null position is returned unchanged.
    static bool IsWhite(int c) { return Tables().table[TEXT_WHITE][static_cast<uint8_t>(c)] != 0; }
    static const char* SkipWhite(const char* p);
    static const char* SkipNonWhite(const char* p);
    static const char* SkipWord(const char* p);
    static const char* SkipDigits(const char* p);
    static size_t TokenLength(const char* p);
    static const char* SkipToken(const char* p);
    // Returns the number of characters copied + 1 (0 when nothing could be written).
    static size_t CopyToken(const char* p, char* buffer, size_t size);
    static const char* FindToken(const char* text, const char* word);

    static char* SkipWhite(char* p) { return const_cast<char*>(SkipWhite(static_cast<const char*>(p))); }
    static char* SkipToken(char* p) { return const_cast<char*>(SkipToken(static_cast<const char*>(p))); }

    // Lines.
    static const char* LineEnd(const char* p);
    static const char* NextLine(const char* p);
    static const char* GetLine(const char* p, char* buffer, size_t n);
    static const char* SkipLines(const char* p, int32_t n);
    static int32_t CountLines(const char* text);
    static int32_t LineCount(const char* text);
    static int32_t LongestLine(const char* text);

    static char* NextLine(char* p) { return const_cast<char*>(NextLine(static_cast<const char*>(p))); }

    // Comparison and copies.
    static int32_t CompareNoCase(const char* a, const char* b);
    static int32_t CompareNNoCase(const char* a, const char* b, size_t n);
    static bool StartsWithNoCase(const char* text, const char* word);
    static const char* FindCharNoCase(const char* text, char c);
    static int32_t CopyUpper(const char* text, char* buffer, size_t n);
    static std::unique_ptr<char[]> DupString(const char* text);
    static char* StripWhite(char* text);
    static void CopyWithoutWhite(const char* text, char* buffer, size_t n);
    static size_t CollapseWhite(const char* text, char* buffer, size_t n);
    // p at a percent sign; 0 and the conversion character of a printf conversion, else 1 and '\0'.
    static int32_t GetFormatType(const char* p, char& conversion);

    // Lines of other tools and files.
    // kind 1 for an error, 2 for a warning; the line number is zero-based; message points into line.
    static int32_t ParseCppMessage(const char* line, File_Name& file, int32_t& lineNumber, int32_t& kind,
                                   const char*& message);
    static int32_t ParseTagCall(char* line, const char* keyword);
    static uint8_t HexPairSum(const char* line);
    static int32_t Quote(const char* text, char* buffer, size_t size);
    static int32_t Escape(const char* text, char* buffer, size_t size);
    static int32_t UnescapeTo(const char* text, char* buffer, size_t size);
    static char* Unescape(char* text);

    // Raw argument arrays: the searches of the command-line store over a plain array. Argument 0 is
    // never a result; null entries are passed over.
    static int32_t StartArgSearch(int32_t& position);
    static int32_t FindNextArg(const char* const* arguments, int8_t count, const char*& rest,
                               const char* option, int32_t& position, bool exact);
    static int32_t FindArg(const char* const* arguments, int8_t count, const char*& rest, const char* option,
                           bool exact);
    static int32_t NextPlainArg(int8_t count, const char* const* arguments, const char*& argument,
                                int32_t& position);

    // Mangling. Sizes are those of the output buffers, terminator included.
    static int32_t MangleName(const char* scope, const char* name, char* buffer, size_t size);
    static int32_t MangleScopedName(const char* scope, const char* name, char* buffer, size_t size);
    static int32_t MangleName3(const char* a, const char* b, const char* c, char* buffer, size_t size);
    static int32_t MangleJumpTable(const char* a, const char* b, int32_t number, char* buffer, size_t size);
    static int32_t DemangleJumpTable(const char* name, char* a, char* b, int32_t& number, size_t size);
    static bool IsMangled(const char* name);
    static int32_t DemangleName(const char* name, char* scope, char* rest, size_t size, bool last);
    static int32_t DemangleNestedName(const char* name, char* a, char* b, char* c, size_t size);
    static int32_t DemangleInPlace(char* buffer);
    static int32_t DemangleToText(const char* name, char* buffer, size_t size);
    static int32_t RescopeName(const char* name, const char* newScope, char* buffer, size_t size);
    static int32_t SplitScopedName(const char* text, char* first, char* second, size_t size);

    // The global class, which owns every label declared outside an eTPU class.
    static constexpr const char* kGlobalClassName = "OV6B2D_NAMELESS_CLASS";
    // The name taken into the global class: a plain label is scoped by it, a mangled one rescoped to it.
    // 1 (buffer emptied) when the name is empty, a mangled name does not split or the buffer is too small.
    static int32_t MangleGlobalClass(const char* name, char* buffer, size_t size);

private:
    static constexpr uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
    static constexpr Text_Tables MakeTables() {
        Text_Tables t{};
        InitTables(t);
        return t;
    }
};

constexpr void Text::InitTables(Text_Tables& t) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        const bool white = (i >= 9 && i <= 13) || i == ' ';
        const bool digit = i >= '0' && i <= '9';
        const bool lowerHex = i >= 'a' && i <= 'f';
        const bool upperHex = i >= 'A' && i <= 'F';
        t.table[TEXT_TOKEN_CHAR][i] = (i >= 1 && i <= 127 && !white) ? 1 : 0;
        t.table[TEXT_DIGIT][i] = digit ? 1 : 0;
        t.table[TEXT_WHITE][i] = white ? 1 : 0;
        t.table[TEXT_NOT_WHITE][i] = (i != 0 && !white) ? 1 : 0;
        t.table[TEXT_HEX_DIGIT][i] = (digit || lowerHex || upperHex) ? 1 : 0;
        t.table[TEXT_PRINTABLE][i] = static_cast<uint8_t>((i >= 32 && i <= 126) ? i : '.');
        t.table[TEXT_LOW_HEX_DIGIT][i] = static_cast<uint8_t>(hexDigits[i & 0x0F]);
        t.table[TEXT_HIGH_HEX_DIGIT][i] = static_cast<uint8_t>(hexDigits[(i >> 4) & 0x0F]);
        t.table[TEXT_HEX_VALUE][i] = static_cast<uint8_t>(digit      ? i - '0'
                                                          : lowerHex ? i - 'a' + 10
                                                          : upperHex ? i - 'A' + 10
                                                                     : 0);
        t.table[TEXT_FOLD][i] = static_cast<uint8_t>((i >= 'A' && i <= 'Z') ? i - 'A' + 'a'
                                                     : i == 13              ? 10
                                                                            : i);
        t.table[TEXT_ESCAPE_LETTER][i] = static_cast<uint8_t>(i == 9    ? 't'
                                                              : i == 10 ? 'n'
                                                              : i == 13 ? 'r'
                                                                        : i);
        t.table[TEXT_UNESCAPE][i] = static_cast<uint8_t>(i == 't' ? 9 : i == 'n' ? 10 : i == 'r' ? 13 : i);
        t.table[TEXT_NEEDS_ESCAPE][i] = (i == 9 || i == 10 || i == 13 || i == '"' || i == '\\') ? 1 : 0;
    }
    t.table[TEXT_TOKEN_CHAR][static_cast<uint8_t>('(')] = 0;
    t.table[TEXT_TOKEN_CHAR][static_cast<uint8_t>(')')] = 0;
    t.table[TEXT_DIGIT][static_cast<uint8_t>('*')] = 1;
}

inline const Text_Tables& Text::Tables() {
    static constexpr Text_Tables tables = MakeTables();
    return tables;
}
