/*
 * Works on zero-terminated strings: scanning tokens and lines, comparing, copying, quoting,
 * parsing messages and arguments, and building and splitting mangled names. Character classes and
 * foldings come from the lookup tables behind Text::Tables(), reached through At, so the scanning
 * loops depend on what those tables hold. Sizes passed with a buffer include the terminator.
 * Functions that report success mostly return 0 for it and 1 for failure. MangleName writes the
 * scoped form and SplitMangled takes it apart again, and the other scoped-name functions build on
 * these two; jump tables use a marker of their own.
 */
#include "common/Text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/File_Name.h"
#include "common/Screen.h"

namespace {

constexpr char kScopeMarker[] = "_OV613E_";
constexpr char kJumpMarker[] = "_OV24DE_";
constexpr size_t kMarkerLength = sizeof(kScopeMarker) - 1;
// Both demanglers step over their marker by kMarkerLength, so the two markers must stay equally
// long, here 8 characters.
static_assert(sizeof(kJumpMarker) - 1 == kMarkerLength);

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

uint8_t At(Text_Table_Index index, char c) {
    return Text::Tables().at(index, c);
}

// A line end is whatever the fold table maps to '\n'. LineEndLength expects such a character to be
// a carriage return or line feed.
bool IsLineEndChar(char c) {
    return At(TEXT_FOLD, c) == '\n';
}

// Length of the line end at q (q at a carriage return or line feed). A carriage return directly
// after a line feed belongs to that line end unless a line feed follows it, in which case it opens
// a CR LF of its own.
size_t LineEndLength(const char* q, bool& hasLineFeed) {
    if (q[0] == '\n') {
        hasLineFeed = true;
        // In LF CR LF the length is 1, which leaves CR LF as a second line end. The look-ahead
        // cannot pass the terminator, because q[2] is read only when q[1] is a carriage return.
        return (q[1] == '\r' && q[2] != '\n') ? 2 : 1;
    }
    if (q[1] == '\n') {
        hasLineFeed = true;
        return (q[2] == '\r' && q[3] != '\n') ? 3 : 2;
    }
    hasLineFeed = false;
    // A carriage return on its own; hasLineFeed stays false, which CountLines treats differently
    // at the end of a text.
    return 1;
}

void CopySpan(char* buffer, const char* text, size_t length) {
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Gives failing writers a valid empty result, and does nothing where there is no room for the
// terminator.
void EmptyBuffer(char* buffer, size_t size) {
    if (buffer && size > 0)
        buffer[0] = '\0';
}

// Splits "_scope_OV613E_rest_" at its first (or last) marker; both parts must be non-empty.
bool SplitMangled(const char* name, bool last, const char*& scope, size_t& scopeLength, const char*& rest,
                  size_t& restLength) {
    if (!name)
        return false;
    const char* marker = std::strstr(name, kScopeMarker);
    if (!marker)
        return false;
    if (last) {
        // The search resumes one character on, not a whole marker on, so a marker that shares its
        // underscore with the previous one is found as well.
        for (const char* next; (next = std::strstr(marker + 1, kScopeMarker)) != nullptr;)
            marker = next;
    }
    // A marker at the very start would make the scope length -1, which wraps to a huge size_t.
    if (marker == name)
        return false;
    // For "_Foo_OV613E_bar_" the marker is at index 4, so the scope is 3 characters from index 1
    // and the rest is "bar_" less its last character. The outer characters are dropped without
    // being checked.
    scope = name + 1;
    scopeLength = static_cast<size_t>(marker - scope);
    rest = marker + kMarkerLength;
    const size_t after = std::strlen(rest);
    if (after < 1)
        return false;
    restLength = after - 1;
    return scopeLength >= 1 && restLength >= 1;
}

} // namespace

// ---- Scanning

const char* Text::SkipWhite(const char* p) {
    if (!p)
        return p;
    // There is no separate test for the end of the text, here or in the scanners below, so the
    // table entries for the terminator must be zero.
    while (At(TEXT_WHITE, *p))
        ++p;
    return p;
}

const char* Text::SkipNonWhite(const char* p) {
    if (!p)
        return p;
    while (At(TEXT_NOT_WHITE, *p))
        ++p;
    return p;
}

const char* Text::SkipWord(const char* p) {
    if (!p)
        return p;
    while (At(TEXT_TOKEN_CHAR, *p))
        ++p;
    return SkipWhite(p);
}

const char* Text::SkipDigits(const char* p) {
    if (!p)
        return p;
    while (At(TEXT_DIGIT, *p))
        ++p;
    return SkipWhite(p);
}

size_t Text::TokenLength(const char* p) {
    if (!p)
        return 0;
    return static_cast<size_t>(SkipNonWhite(p) - p);
}

const char* Text::SkipToken(const char* p) {
    if (!p)
        return p;
    p = SkipNonWhite(p);
    // Stepping over the character that ended the token makes sure that a caller's loop advances,
    // unless the text is at its end.
    if (*p)
        ++p;
    return SkipWhite(p);
}

// Returns the characters written including the terminator: "abc def" gives 4, and into 3 bytes it
// gives "ab" and 3. Zero means that there was no buffer.
size_t Text::CopyToken(const char* p, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    p = OrEmpty(p);
    size_t n = 0;
    while (n + 1 < size && At(TEXT_NOT_WHITE, p[n])) {
        buffer[n] = p[n];
        ++n;
    }
    buffer[n] = '\0';
    return n + 1;
}

// Looks for the first token of word as a whole token, ignoring case: "foo" in "foobar foo" is
// found at index 7. A miss, or a word without a token, gives the terminator of text rather than
// null.
const char* Text::FindToken(const char* text, const char* word) {
    if (!text)
        return text;
    const size_t wordLength = TokenLength(word);
    if (wordLength == 0)
        return text + std::strlen(text);
    const char* p = SkipWhite(text);
    while (*p) {
        if (TokenLength(p) == wordLength && CompareNNoCase(p, word, wordLength) == 0)
            return p;
        p = SkipToken(p);
    }
    return p;
}

// ---- Lines

const char* Text::LineEnd(const char* p) {
    if (!p)
        return p;
    while (*p && !IsLineEndChar(*p))
        ++p;
    return p;
}

const char* Text::NextLine(const char* p) {
    if (!p)
        return p;
    const char* end = LineEnd(p);
    if (!*end)
        return end;
    bool hasLineFeed = false;
    return end + LineEndLength(end, hasLineFeed);
}

// Cutting the copy to n - 1 characters does not affect the result, which is worked out from p and
// so still points to the next line. A null p empties the buffer and returns null.
const char* Text::GetLine(const char* p, char* buffer, size_t n) {
    const char* end = LineEnd(OrEmpty(p));
    if (buffer && n > 0) {
        const char* start = OrEmpty(p);
        size_t length = static_cast<size_t>(end - start);
        if (length > n - 1)
            length = n - 1;
        CopySpan(buffer, start, length);
    }
    return p ? NextLine(p) : p;
}

const char* Text::SkipLines(const char* p, int32_t n) {
    if (!p)
        return nullptr;
    for (; n > 0; --n) {
        // Null means that the text ended before n lines were passed. Landing exactly on the end is
        // still valid: "a\n" gives its terminator for n = 1 and null for n = 2.
        if (!*p)
            return nullptr;
        p = NextLine(p);
    }
    return p;
}

int32_t Text::CountLines(const char* text) {
    if (!text)
        return 0;
    int32_t ends = 0;
    bool endsWithLineFeed = false;
    const char* p = text;
    while (*p) {
        if (IsLineEndChar(*p)) {
            p += LineEndLength(p, endsWithLineFeed);
            ++ends;
        } else {
            ++p;
            endsWithLineFeed = false;
        }
    }
    // A final line feed closes the last line, while a final lone carriage return opens another:
    // "a\nb" counts 2, "a\n" 1, "a\r" 2 and an empty text 1.
    return ends + (endsWithLineFeed ? 0 : 1);
}

// Differs from CountLines for null, which counts as one line here.
int32_t Text::LineCount(const char* text) {
    const int32_t lines = CountLines(text);
    return lines < 1 ? 1 : lines;
}

int32_t Text::LongestLine(const char* text) {
    if (!text)
        return 0;
    int32_t longest = 0;
    int32_t current = 0;
    for (const char* p = text; *p; ++p) {
        if (IsLineEndChar(*p)) {
            current = 0;
        } else if (++current > longest) {
            longest = current;
        }
    }
    return longest;
}

// ---- Comparison and copies

int32_t Text::CompareNoCase(const char* a, const char* b) {
    // The largest size_t serves as no limit; the comparison ends at the terminators.
    return CompareNNoCase(a, b, static_cast<size_t>(-1));
}

int32_t Text::CompareNNoCase(const char* a, const char* b, size_t n) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t ua = Upper(static_cast<uint8_t>(a[i]));
        const uint8_t ub = Upper(static_cast<uint8_t>(b[i]));
        // The difference is cut to a signed byte, so the result lies between -128 and 127. For "a"
        // against "C" it is 65 - 67 = -2.
        if (ua != ub)
            return static_cast<int8_t>(static_cast<uint8_t>(ua - ub));
        // Both characters are equal here, so a zero means that both texts ended together.
        if (ua == 0)
            return 0;
    }
    return 0;
}

bool Text::StartsWithNoCase(const char* text, const char* word) {
    // An empty word is refused explicitly; comparing zero characters would count it as a prefix of
    // any text.
    if (!text || !word || !*text || !*word)
        return false;
    return CompareNNoCase(text, word, std::strlen(word)) == 0;
}

const char* Text::FindCharNoCase(const char* text, char c) {
    if (!text)
        return nullptr;
    const uint8_t folded = At(TEXT_FOLD, c);
    for (const char* p = text; *p; ++p) {
        if (At(TEXT_FOLD, *p) == folded)
            return p;
    }
    return nullptr;
}

// Returns 1 whenever the buffer ends up full, also on an exact fit: "ab" into 3 bytes is copied
// whole and gives 1, into 4 bytes it gives 0.
int32_t Text::CopyUpper(const char* text, char* buffer, size_t n) {
    if (!buffer || n == 0)
        return 1;
    text = OrEmpty(text);
    size_t i = 0;
    for (; i + 1 < n && text[i]; ++i)
        buffer[i] = static_cast<char>(Upper(static_cast<uint8_t>(text[i])));
    buffer[i] = '\0';
    return i == n - 1 ? 1 : 0;
}

// Null stays null, so a missing text can still be told from an empty one.
std::unique_ptr<char[]> Text::DupString(const char* text) {
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    CopySpan(copy.get(), text, length);
    return copy;
}

char* Text::StripWhite(char* text) {
    if (!text)
        return text;
    // out cannot overtake p, so the text can be compacted where it stands.
    char* out = text;
    for (const char* p = text; *p; ++p) {
        if (!At(TEXT_WHITE, *p))
            *out++ = *p;
    }
    *out = '\0';
    return text;
}

void Text::CopyWithoutWhite(const char* text, char* buffer, size_t n) {
    if (!buffer || n == 0)
        return;
    size_t out = 0;
    for (const char* p = OrEmpty(text); *p && out + 1 < n; ++p) {
        if (!At(TEXT_WHITE, *p))
            buffer[out++] = *p;
    }
    buffer[out] = '\0';
}

// Runs at the start and end shrink to one space too and are not removed. The result counts the
// terminator: two tabs and "a" become " a" and give 3.
size_t Text::CollapseWhite(const char* text, char* buffer, size_t n) {
    if (!buffer || n == 0)
        return 0;
    size_t out = 0;
    const char* p = OrEmpty(text);
    while (*p && out + 1 < n) {
        if (At(TEXT_WHITE, *p)) {
            buffer[out++] = ' ';
            p = SkipWhite(p);
        } else {
            buffer[out++] = *p++;
        }
    }
    buffer[out] = '\0';
    return out + 1;
}

int32_t Text::GetFormatType(const char* p, char& conversion) {
    conversion = '\0';
    if (!p)
        return 1;
    if (*p == '%')
        ++p;
    // strchr also finds the terminator of its set, so *p must be tested first or the scan would
    // run past the end. For "%-08lx" the flags, width and length are skipped and 'x' is returned;
    // "%%" and a '*' width give 1.
    while (*p && std::strchr(" #+-.0123456789Lhl", *p))
        ++p;
    if (*p && std::strchr("EGXcdefginopsux", *p)) {
        conversion = *p;
        return 0;
    }
    return 1;
}

// ---- Lines of other tools and files

int32_t Text::ParseCppMessage(const char* line, File_Name& file, int32_t& lineNumber, int32_t& kind,
                              const char*& message) {
    if (!line)
        return 1;
    const char* p = SkipWhite(line);
    if (!StartsWithNoCase(p, "CPP"))
        return 1;
    p = SkipToken(p);
    int32_t foundKind = 0;
    if (StartsWithNoCase(p, "ERROR"))
        foundKind = 1;
    else if (StartsWithNoCase(p, "WARNING"))
        foundKind = 2;
    else
        return 1;
    p = SkipToken(SkipToken(p)); // the kind, then the message number
    if (!StartsWithNoCase(p, "file"))
        return 1;
    p = SkipToken(p);
    if (*p == '"')
        ++p;
    // The name runs to the closing quote and not to the next blank, so it may contain spaces.
    const char* close = std::strchr(p, '"');
    if (!close)
        return 1;
    const std::string name(p, static_cast<size_t>(close - p));

    p = SkipWhite(close + 1);
    if (!StartsWithNoCase(p, "line"))
        return 1;
    p = SkipToken(p);
    int32_t number = 0;
    const char* numberEnd = SkipNonWhite(p);
    const auto parsed = std::from_chars(p, numberEnd, number);
    // Characters that follow the digits within the token are accepted, as in "7:".
    if (parsed.ec != std::errc() || parsed.ptr == p || number < 1)
        return 1;

    // The last step that can fail; kind, lineNumber and message are written only after it, so a
    // rejected line leaves them as they were.
    if (file.set(name.c_str()) != 0)
        return 1;
    kind = foundKind;
    // The message counts lines from 1, the caller gets them from 0.
    lineNumber = number - 1;
    message = SkipToken(p);
    return 0;
}

int32_t Text::ParseTagCall(char* line, const char* keyword) {
    if (!line || !keyword)
        return 1;
    const size_t keywordLength = std::strlen(keyword);
    // The keyword must stand at the very start of the line, in the same case.
    if (std::strncmp(line, keyword, keywordLength) != 0)
        return 1;
    char* p = SkipWhite(line + keywordLength);
    if (*p != '(')
        return 1;
    p = SkipWhite(p + 1);
    if (*p != '"')
        return 1;
    // A doubled quote stands for a quote inside the text.
    char* close = p + 1;
    for (;;) {
        close = std::strchr(close, '"');
        if (!close)
            return 1;
        if (close[-1] != '"')
            break;
        ++close;
    }
    char* paren = std::strchr(close + 1, ')');
    // The line is changed only once the semicolon has been seen. It is then cut at the
    // parenthesis, so the caller's buffer ends before it.
    if (!paren || *SkipWhite(paren + 1) != ';')
        return 1;
    *paren = '\0';
    return 0;
}

// Adds up the bytes written as pairs of hex digits, modulo 256: "FF02" gives 255 + 2 = 257, which
// is 1.
uint8_t Text::HexPairSum(const char* line) {
    if (!line)
        return 0;
    uint8_t sum = 0;
    // A carriage return ends the record too, so CR LF files sum as LF files do.
    for (const char* p = line; *p && !IsLineEndChar(p[0]); p += 2) {
        // An odd digit at the end is ignored. Without this stop, the step of 2 would jump over the
        // terminator.
        if (!p[1] || IsLineEndChar(p[1]))
            break;
        sum = static_cast<uint8_t>(sum + At(TEXT_HEX_VALUE, p[0]) * 16 + At(TEXT_HEX_VALUE, p[1]));
    }
    return sum;
}

int32_t Text::Quote(const char* text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 1;
    if (size < 3) {
        buffer[0] = '\0';
        return 1;
    }
    text = OrEmpty(text);
    const size_t length = std::strlen(text);

    // Three bytes are set aside for the two quotes and the terminator.
    const size_t room = size - 3;
    size_t used = 0;
    size_t out = 0;
    size_t loneBackslashes = 0;
    bool cut = false;
    buffer[out++] = '"';
    // Backslashes right before a quote, or at the end before the closing quote, are doubled: there
    // they escape what follows.
    size_t runEnd = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // runEnd is the first character after the current run of backslashes. It is kept until the
        // loop passes it, so a run is scanned once.
        if (c == '\\' && runEnd <= i) {
            runEnd = i;
            while (text[runEnd] == '\\')
                ++runEnd;
        }
        const bool escaped = c == '"' || (c == '\\' && (text[runEnd] == '"' || text[runEnd] == '\0'));
        const size_t cost = escaped ? 2 : 1;
        // An escaped character needs two bytes and is written whole or not at all, so a cut does
        // not split a pair.
        if (used + cost > room) {
            cut = true;
            break;
        }
        if (escaped)
            buffer[out++] = '\\';
        buffer[out++] = c;
        used += cost;
        loneBackslashes = (c == '\\' && !escaped) ? loneBackslashes + 1 : 0;
    }
    // A cut can leave unescaped backslashes in front of the closing quote: drop them.
    if (cut)
        out -= loneBackslashes;
    buffer[out++] = '"';
    buffer[out] = '\0';
    // A cut text still comes back quoted and terminated; the result alone tells that characters
    // are missing.
    return cut ? 1 : 0;
}

int32_t Text::Escape(const char* text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    size_t out = 0;
    // Keeps room for a pair and the terminator before looking at the character, so an unescaped
    // last character may be left out with one byte to spare. The result is 0 even then.
    for (const char* p = OrEmpty(text); *p && out + 2 < size; ++p) {
        if (At(TEXT_NEEDS_ESCAPE, *p)) {
            buffer[out++] = '\\';
            buffer[out++] = static_cast<char>(At(TEXT_ESCAPE_LETTER, *p));
        } else {
            buffer[out++] = *p;
        }
    }
    buffer[out] = '\0';
    return 0;
}

int32_t Text::UnescapeTo(const char* text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    size_t out = 0;
    const char* p = OrEmpty(text);
    while (*p && out + 2 < size) {
        if (*p == '\\') {
            // A backslash with nothing after it is dropped; reading on would step past the
            // terminator.
            if (!p[1])
                break;
            buffer[out++] = static_cast<char>(At(TEXT_UNESCAPE, p[1]));
            p += 2;
        } else {
            buffer[out++] = *p++;
        }
    }
    buffer[out] = '\0';
    return 0;
}

char* Text::Unescape(char* text) {
    if (!text)
        return text;
    const char* in = text;
    // An escape takes two characters and yields one, so writing stays behind reading and no second
    // buffer is needed.
    char* out = text;
    while (*in) {
        if (*in != '\\') {
            *out++ = *in++;
            continue;
        }
        const char c = *++in;
        if (!c)
            break;
        ++in;
        // These four letters get their control codes directly; other characters after a backslash
        // go through the table.
        switch (c) {
        case 'a':
            *out++ = 7;
            break;
        case 'b':
            *out++ = 8;
            break;
        case 'f':
            *out++ = 12;
            break;
        case 'v':
            *out++ = 11;
            break;
        default:
            *out++ = static_cast<char>(At(TEXT_UNESCAPE, c));
            break;
        }
    }
    *out = '\0';
    return text;
}

// ---- Raw argument arrays

int32_t Text::StartArgSearch(int32_t& position) {
    position = 0;
    return 0;
}

int32_t Text::FindNextArg(const char* const* arguments, int8_t count, const char*& rest, const char* option,
                          int32_t& position, bool exact) {
    if (!arguments || !option)
        return 1;
    if (position < 0)
        position = 0;
    const size_t optionLength = std::strlen(option);
    // The search starts after position, so position 0 passes over arguments[0], by convention the
    // program name.
    for (int32_t i = position + 1; i < count; ++i) {
        const char* argument = arguments[i];
        if (!argument)
            continue;
        const bool match = exact ? std::strncmp(argument, option, optionLength) == 0
                                 : CompareNNoCase(argument, option, optionLength) == 0;
        if (match) {
            // The option is matched as a prefix: "-d" finds "-dNAME" and rest is "NAME", or an
            // empty text for "-d" alone. rest points into the argument and is not a copy.
            rest = argument + optionLength;
            position = i;
            return 0;
        }
    }
    // Moves the position to the end, so that repeating the call keeps failing instead of finding
    // earlier arguments again.
    if (position < count)
        position = count;
    return 1;
}

int32_t Text::FindArg(const char* const* arguments, int8_t count, const char*& rest, const char* option,
                      bool exact) {
    int32_t position = 0;
    return FindNextArg(arguments, count, rest, option, position, exact);
}

int32_t Text::NextPlainArg(int8_t count, const char* const* arguments, const char*& argument,
                           int32_t& position) {
    if (!arguments)
        return 1;
    if (position < 0)
        position = 0;
    for (int32_t i = position + 1; i < count; ++i) {
        // An empty argument counts as a plain one, since its first character is not '-'.
        if (arguments[i] && arguments[i][0] != '-') {
            argument = arguments[i];
            position = i;
            return 0;
        }
    }
    if (position < count)
        position = count;
    return 1;
}

// ---- Mangling

int32_t Text::MangleName(const char* scope, const char* name, char* buffer, size_t size) {
    scope = OrEmpty(scope);
    name = OrEmpty(name);
    if (!buffer)
        return 1;
    // The 11 covers the outer underscores, the 8 characters of the marker and the terminator.
    // "Foo" and "bar" need 3 + 3 + 11 = 17 bytes for "_Foo_OV613E_bar_".
    if (size < std::strlen(scope) + std::strlen(name) + 11) {
        EmptyBuffer(buffer, size);
        return 1;
    }
    std::snprintf(buffer, size, "_%s_OV613E_%s_", scope, name);
    return 0;
}

int32_t Text::MangleScopedName(const char* scope, const char* name, char* buffer, size_t size) {
    return MangleName(scope, name, buffer, size);
}

int32_t Text::MangleName3(const char* a, const char* b, const char* c, char* buffer, size_t size) {
    const bool hasA = a && *a;
    const bool hasB = b && *b;
    const bool hasC = c && *c;
    const int present = int(hasA) + int(hasB) + int(hasC);
    if (present == 0)
        TheScreen().FatalInternalError("All three mangling parameters are NULL", nullptr);
    // The first two parts are mangled together and the result becomes the scope of the third: a,
    // b, c give "__a_OV613E_b__OV613E_c_". DemangleNestedName relies on this nesting.
    if (present == 3) {
        char inner[1024];
        if (MangleName(a, b, inner, sizeof inner) != 0) {
            EmptyBuffer(buffer, size);
            return 1;
        }
        return MangleName(inner, c, buffer, size);
    }
    if (present == 2)
        return MangleName(hasA ? a : b, hasC ? c : b, buffer, size);
    if (!buffer || size == 0)
        return 1;
    // A single part is copied without a marker, so IsMangled does not recognise it by itself. It
    // is cut to fit, and the result is 0 even then.
    const char* only = hasA ? a : hasB ? b : c;
    size_t length = std::strlen(only);
    if (length > size - 1)
        length = size - 1;
    CopySpan(buffer, only, length);
    return 0;
}

int32_t Text::MangleJumpTable(const char* a, const char* b, int32_t number, char* buffer, size_t size) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    char digits[16];
    const auto converted = std::to_chars(digits, digits + sizeof digits, number);
    const size_t numberLength = static_cast<size_t>(converted.ptr - digits);
    // The 19 covers two markers of 8, the outer underscores and the terminator: "f", "g" and 12
    // need 1 + 1 + 2 + 19 = 23 bytes.
    const size_t needed = std::strlen(a) + std::strlen(b) + numberLength + 19;
    if (!buffer)
        return 1;
    if (size < needed) {
        EmptyBuffer(buffer, size);
        return 1;
    }
    const int written =
        std::snprintf(buffer, size, "_%s_OV24DE_%s_OV24DE_%d_", a, b, static_cast<int>(number));
    // snprintf does not count the terminator, hence needed - 1. A mismatch means that the format
    // and the sum above no longer agree, so both must be changed together.
    if (written < 0 || static_cast<size_t>(written) != needed - 1)
        TheScreen().FatalInternalError("bad string size calculation, Text::MangleJumpTable()", nullptr);
    return 0;
}

int32_t Text::DemangleJumpTable(const char* name, char* a, char* b, int32_t& number, size_t size) {
    // Failing calls leave -1 here and do not touch a and b, which are written after the last
    // check.
    number = -1;
    if (!name || !a || !b)
        return 1;
    const size_t length = std::strlen(name);
    if (length < 2 || name[0] != '_' || name[length - 1] != '_')
        return 1;
    const char* first = name + 1;
    const char* marker1 = std::strstr(first, kJumpMarker);
    if (!marker1)
        return 1;
    const char* second = marker1 + kMarkerLength;
    const char* marker2 = std::strstr(second, kJumpMarker);
    if (!marker2)
        return 1;
    const size_t firstLength = static_cast<size_t>(marker1 - first);
    const size_t secondLength = static_cast<size_t>(marker2 - second);
    if (firstLength < 1 || secondLength < 1 || firstLength >= size || secondLength >= size)
        return 1;
    const char* digits = marker2 + kMarkerLength;
    const char* digitsEnd = name + length - 1;
    if (digits >= digitsEnd)
        return 1;
    int32_t value = 0;
    const auto parsed = std::from_chars(digits, digitsEnd, value);
    // The number must fill the whole space up to the final underscore; a partly numeric ending is
    // refused.
    if (parsed.ec != std::errc() || parsed.ptr != digitsEnd)
        return 1;
    CopySpan(a, first, firstLength);
    CopySpan(b, second, secondLength);
    number = value;
    return 0;
}

bool Text::IsMangled(const char* name) {
    return name && std::strstr(name, kScopeMarker) != nullptr;
}

int32_t Text::DemangleName(const char* name, char* scope, char* rest, size_t size, bool last) {
    const char* scopeStart = nullptr;
    const char* restStart = nullptr;
    size_t scopeLength = 0;
    size_t restLength = 0;
    // The choice of marker matters for nested names: "__a_OV613E_b__OV613E_c_" splits into
    // "_a_OV613E_b_" and "c" at the last one, but into "_a" and "b__OV613E_c" at the first.
    if (!scope || !rest || !SplitMangled(name, last, scopeStart, scopeLength, restStart, restLength))
        return 1;
    if (scopeLength >= size || restLength >= size)
        return 1;
    CopySpan(scope, scopeStart, scopeLength);
    CopySpan(rest, restStart, restLength);
    return 0;
}

int32_t Text::DemangleNestedName(const char* name, char* a, char* b, char* c, size_t size) {
    if (!name || !a || !b || !c)
        return 1;
    const char* marker1 = std::strstr(name, kScopeMarker);
    if (!marker1)
        return 1;
    const char* marker2 = std::strstr(marker1 + kMarkerLength, kScopeMarker);
    if (!marker2)
        return 1;
    const char* last = marker2 + kMarkerLength;
    const size_t after = std::strlen(last);
    if (after < 1 || after - 1 >= size)
        return 1;
    constexpr size_t kInnerMax = 2048;
    const size_t innerLength = static_cast<size_t>(marker2 - (name + 1));
    if (innerLength > kInnerMax)
        return 1;
    char inner[kInnerMax + 1];
    // Between the first character and the second marker lies a complete two-part name with its own
    // underscores, which DemangleName can split as it stands.
    CopySpan(inner, name + 1, innerLength);
    if (DemangleName(inner, a, b, size, false) != 0)
        return 1;
    // c is written last, so a failure in the inner name leaves all three outputs alone.
    CopySpan(c, last, after - 1);
    return 0;
}

int32_t Text::DemangleInPlace(char* buffer) {
    if (!IsMangled(buffer))
        return 1;
    // The readable form is put together in a string of its own, because scope and rest may point
    // into the buffer that is overwritten at the end.
    std::string shown;
    const char* scope = nullptr;
    const char* rest = nullptr;
    size_t scopeLength = 0;
    size_t restLength = 0;

    const char* marker1 = std::strstr(buffer, kScopeMarker);
    const char* marker2 = std::strstr(marker1 + kMarkerLength, kScopeMarker);
    // Three parts are tried first, giving "a::b::c". If the inner name does not split, the
    // two-part form below is used.
    if (marker2) {
        const std::string inner(buffer + 1, static_cast<size_t>(marker2 - (buffer + 1)));
        const char* last = marker2 + kMarkerLength;
        const size_t after = std::strlen(last);
        if (after >= 1 && SplitMangled(inner.c_str(), false, scope, scopeLength, rest, restLength)) {
            shown.append(scope, scopeLength).append("::").append(rest, restLength).append("::");
            shown.append(last, after - 1);
        }
    }
    if (shown.empty()) {
        if (!SplitMangled(buffer, false, scope, scopeLength, rest, restLength))
            return 1;
        shown.append(scope, scopeLength).append("::").append(rest, restLength);
    }
    // Always shorter than the mangled form, so it fits where that stood.
    CopySpan(buffer, shown.data(), shown.size());
    return 0;
}

int32_t Text::DemangleToText(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 1;
    name = OrEmpty(name);
    size_t length = std::strlen(name);
    if (length > size - 1)
        length = size - 1;
    CopySpan(buffer, name, length);
    // For a name that is not mangled the result is 1, but the buffer still holds the name, cut to
    // fit, and can be shown.
    return DemangleInPlace(buffer);
}

int32_t Text::RescopeName(const char* name, const char* newScope, char* buffer, size_t size) {
    const char* scope = nullptr;
    const char* rest = nullptr;
    size_t scopeLength = 0;
    size_t restLength = 0;
    if (!SplitMangled(name, false, scope, scopeLength, rest, restLength)) {
        EmptyBuffer(buffer, size);
        return 1;
    }
    // rest is still followed by the closing underscore, so its characters are copied out before
    // MangleName adds a new one.
    const std::string member(rest, restLength);
    return MangleName(newScope, member.c_str(), buffer, size);
}

int32_t Text::MangleGlobalClass(const char* name, char* buffer, size_t size) {
    if (!name || !*name) {
        EmptyBuffer(buffer, size);
        return 1;
    }
    // A name that already has a scope gets it replaced, not wrapped in another one.
    if (IsMangled(name))
        return RescopeName(name, kGlobalClassName, buffer, size);
    return MangleName(kGlobalClassName, name, buffer, size);
}

int32_t Text::SplitScopedName(const char* text, char* first, char* second, size_t size) {
    if (!first || !second || size == 0)
        return 1;
    // The outputs are filled during the scan and terminated only at the end, so a failure must
    // empty both.
    auto fail = [&] {
        first[0] = '\0';
        second[0] = '\0';
        return 1;
    };
    if (!text)
        return fail();
    size_t firstLength = 0;
    size_t secondLength = 0;
    bool separated = false;
    for (const char* p = text; *p;) {
        if (At(TEXT_WHITE, *p))
            return fail();
        if (*p == ':') {
            if (p[1] != ':')
                return fail();
            p += 2;
            // Only the first "::" separates; later ones are kept in the second part, so "A::B::C"
            // gives "A" and "B::C".
            if (!separated) {
                separated = true;
                continue;
            }
            if (secondLength + 2 >= size)
                return fail();
            second[secondLength++] = ':';
            second[secondLength++] = ':';
            continue;
        }
        char* out = separated ? second : first;
        size_t& used = separated ? secondLength : firstLength;
        // Refuses a part that would leave no room for its terminator, instead of cutting it.
        if (used + 1 >= size)
            return fail();
        out[used++] = *p++;
    }
    // "::x" and "A::" are refused, while a plain "A" is accepted and leaves second empty.
    if (firstLength == 0 || (separated && secondLength == 0))
        return fail();
    first[firstLength] = '\0';
    second[secondLength] = '\0';
    return 0;
}
