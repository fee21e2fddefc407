// Script texts to target values and back: the print formatter, the value and string checks, the value
// and string writes, the watch texts and the symbols of a channel's context.
//
// The print formatter never hands the user's format to the C library: each conversion is parsed,
// checked against its parameter and rebuilt, and the value is passed as the rebuilt conversion reads
// it, so that no format can read a missing argument, write memory or take a value of the wrong type.

#include "engine/framework/run/Top_Target.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/views/Symbol_Evaluator.h"
#include "engine/scripting/Target_Tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// An input must be shorter than this. FormatPrint checks it before copying any parameter, and the
// size of its token buffer depends on that.
constexpr size_t kPrintInputLimit = 2000;
constexpr int32_t kConversionLimit = 40;
constexpr int32_t kParameterLimit = 40;
// Applies to one piece, meaning a conversion with the literal text up to the next conversion; a
// format without conversions counts as a single piece.
constexpr size_t kPieceFormatLimit = 499;
constexpr size_t kPieceSize = 2000;
constexpr size_t kEvaluatorTextSize = 256;
constexpr int32_t kContextSymbolRoom = 512;
// A width or precision past the piece's buffer shows nothing more; it is held there.
constexpr int32_t kFieldLimit = static_cast<int32_t>(kPieceSize);

const char* const kInputTooBig = "ERROR: formatted print() input string too big.";
const char* const kMalformed = "Error: malformed formatted print() detected.";
const char* const kTooManyConversions = "Error: only %d parameters per formatted print() supported.";
const char* const kFormatTooLong = "Error: format string too long.";
const char* const kBadConversion = "Error: bad conversion character detected.";
const char* const kBadCharConstant = "Error: malformed formatted print() char constant parameter detected.";
const char* const kTooManyParameters = "ERROR: formatted print() contains too many parameters.";
const char* const kParameterCount = "Error: formatted print() incorrect parameter count.";
const char* const kStringMismatch =
    "Error: string conversion character matched with non-string parameter type.";
const char* const kStringConstantMismatch =
    "Error: string constant parameter matched with non-string conversion character.";
const char* const kUnavailable =
    "formatted print(): variable \"%s\" could not be found or is unavailable at this scope";
const char* const kUnsupported = "[TBD - type not supported]";

// Accepts a null text as an empty one and a null or zero-sized buffer as nothing to do. The result
// is cut to size minus one characters and is terminated.
void CopyCut(char* out, size_t size, const char* text) {
    if (!out || size == 0)
        return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// Report lines are for logging in report mode 1; the checks return the same result either way.
bool ReportLines() {
    return TheScreen().IsLogging() && TheScreen().GetReportMode() == 1;
}

// A text built within a buffer of its own size: appends are cut, the text stays terminated.
class Bounded_Text {
public:
    // From here on m_used stays at most m_size - 1 and m_buffer[m_used] is the terminator. The
    // buffer belongs to the caller and must outlive this object.
    Bounded_Text(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
        if (m_size)
            m_buffer[0] = '\0';
    }
    void Append(const char* text, size_t n) {
        if (m_size == 0 || m_used + 1 >= m_size)
            return;
        const size_t room = m_size - 1 - m_used;
        n = std::min(n, room);
        std::memcpy(m_buffer + m_used, text, n);
        m_used += n;
        m_buffer[m_used] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    // A formatted result of the C library, as much of it as the buffer holds.
    template <class... Args> void Print(const char* format, Args... args) {
        // A full buffer ignores further text instead of failing, so callers can append without
        // checking for room.
        if (m_size == 0 || m_used + 1 >= m_size)
            return;
        const int n = std::snprintf(m_buffer + m_used, m_size - m_used, format, args...);
        // snprintf returns the length it wanted, not the length it wrote. With 8 bytes, 5 used and
        // a five-digit number, it writes 2 digits and returns 5; the minimum puts m_used at 7
        // rather than 10.
        if (n > 0)
            m_used = std::min(m_size - 1, m_used + static_cast<size_t>(n));
        // After a failed conversion m_used has not moved, so this cuts off anything snprintf may
        // have left behind.
        m_buffer[m_used] = '\0';
    }
    const char* c_str() const { return m_buffer; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

// ---- Conversions of the print formatter ----

enum class Size_Letter { NONE, HH, H, L, LL, LONG_DOUBLE };
enum class Conversion_Group { SIGNED, UNSIGNED, CHARACTER, FLOATING, STRING, POINTER };

// One parsed conversion. A width or precision of -1 means that none was written, which differs
// from 0: a precision of 0 prints no decimals, while a missing one gives the C library's default
// of six.
struct Conversion {
    // Holds each of the five flags at most once, plus the terminator.
    char flags[8] = {};
    int32_t width = -1;
    int32_t precision = -1;
    Size_Letter size = Size_Letter::NONE;
    char letter = '\0';
    Conversion_Group group = Conversion_Group::SIGNED;
    size_t length = 0; // of the conversion in the format
};

// Consumes all digits but holds the value at kFieldLimit after each one, so a long number cannot
// overflow: 99999 goes 9, 99, 999, 2000, 2000. No digits at all give 0, which is what C defines
// for a precision written as a lone point.
int32_t ReadField(const char*& p) {
    int32_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = std::min(kFieldLimit, value * 10 + (*p - '0'));
        ++p;
    }
    return value;
}

// The conversion at p (its percent sign) in the order flags, width, precision, size letters and
// conversion character; false for anything the C library would read an argument for that no parameter
// gives (*, n), for size letters that do not fit the conversion and for a missing conversion character.
bool ParseConversion(const char* p, Conversion& c) {
    const char* start = p++;
    size_t flagCount = 0;
    // The test of *p comes first because strchr also finds the terminating zero. A leading 0 is
    // taken here as a flag, so "%05d" has the flag 0 and the width 5.
    while (*p && std::strchr("-+ #0", *p)) {
        if (!std::strchr(c.flags, *p) && flagCount + 1 < sizeof c.flags)
            c.flags[flagCount++] = *p;
        ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)))
        c.width = ReadField(p);
    if (*p == '.') {
        ++p;
        c.precision = ReadField(p);
    }
    // The two-letter sizes must be tried before the single ones; otherwise "%lld" would take one l
    // as the size and the second as its conversion character, and be refused.
    if (p[0] == 'h' && p[1] == 'h') {
        c.size = Size_Letter::HH;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        c.size = Size_Letter::LL;
        p += 2;
    } else if (*p == 'h') {
        c.size = Size_Letter::H;
        ++p;
    } else if (*p == 'l') {
        c.size = Size_Letter::L;
        ++p;
    } else if (*p == 'L') {
        c.size = Size_Letter::LONG_DOUBLE;
        ++p;
    }
    // At the end of the format this is the terminating zero, which falls to the default case and
    // is refused.
    c.letter = *p;
    const bool integerSize = c.size != Size_Letter::LONG_DOUBLE;
    switch (c.letter) {
    case 'd':
    case 'i':
        c.group = Conversion_Group::SIGNED;
        if (!integerSize)
            return false;
        break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        c.group = Conversion_Group::UNSIGNED;
        if (!integerSize)
            return false;
        break;
    case 'c':
        c.group = Conversion_Group::CHARACTER;
        if (c.size != Size_Letter::NONE)
            return false; // %lc reads a wide character
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        c.group = Conversion_Group::FLOATING;
        // An l before a floating conversion is accepted because C gives it no effect there;
        // RebuildConversion leaves it out.
        if (c.size != Size_Letter::NONE && c.size != Size_Letter::L && c.size != Size_Letter::LONG_DOUBLE)
            return false;
        break;
    case 's':
        c.group = Conversion_Group::STRING;
        if (c.size != Size_Letter::NONE)
            return false; // %ls reads a wide string
        break;
    case 'p':
        c.group = Conversion_Group::POINTER;
        if (c.size != Size_Letter::NONE)
            return false;
        break;
    default:
        return false;
    }
    // Counts from the percent sign through the conversion character, 5 for "%-5ld". FormatPrint
    // uses it to find where the literal text after the conversion begins.
    c.length = static_cast<size_t>(p + 1 - start);
    return true;
}

// The conversion as the C library is given it: the flags whose effect the conversion defines only.
void RebuildConversion(const Conversion& c, char* out, size_t size) {
    Bounded_Text spec(out, size);
    spec.Append("%");
    const bool numeric = c.group == Conversion_Group::SIGNED || c.group == Conversion_Group::UNSIGNED ||
                         c.group == Conversion_Group::FLOATING;
    const bool alternate =
        c.group == Conversion_Group::FLOATING || (c.group == Conversion_Group::UNSIGNED && c.letter != 'u');
    for (const char* f = c.flags; *f; ++f) {
        // C leaves # undefined for conversions without an alternate form, and 0 undefined for
        // non-numeric ones, so these are dropped: "%#05d" becomes "%05d", while "%#x" keeps its
        // flag.
        if ((*f == '#' && !alternate) || (*f == '0' && !numeric))
            continue;
        spec.Append(f, 1);
    }
    if (c.width >= 0)
        spec.Print("%d", c.width);
    // A precision has no defined meaning for c and p, so it is left out for them instead of
    // refusing the format.
    if (c.precision >= 0 && c.group != Conversion_Group::CHARACTER && c.group != Conversion_Group::POINTER)
        spec.Print(".%d", c.precision);
    switch (c.size) {
    case Size_Letter::HH:
        spec.Append("hh");
        break;
    case Size_Letter::H:
        spec.Append("h");
        break;
    case Size_Letter::L:
        spec.Append(c.group == Conversion_Group::FLOATING ? "" : "l");
        break;
    case Size_Letter::LL:
        spec.Append("ll");
        break;
    case Size_Letter::LONG_DOUBLE:
        spec.Append("L");
        break;
    case Size_Letter::NONE:
        break;
    }
    spec.Append(&c.letter, 1);
}

// ---- Parameters of the print formatter ----

enum class Arg_Kind { INTEGER, FLOATING, TEXT, NONE };

// A parameter ready for its conversion. The text is not owned: it points into the token buffer,
// into a copied string value or at the source file name, and must last until the pieces are built.
// For kind NONE it holds the name that could not be evaluated.
struct Print_Arg {
    Arg_Kind kind = Arg_Kind::INTEGER;
    int64_t integer = 0;
    double floating = 0.0;
    const char* text = nullptr;
    uint32_t address = 0;  // of a string value
    bool constant = false; // a string constant of the print text
    const char* note = ""; // appended to the piece
};

// A double as the integer an integer conversion reads: truncated, NaN as 0, held within the range.
int64_t TruncateToInteger(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// A number token: a floating value for a floating conversion, else an integer, hexadecimal with the
// prefix 0x.
void ReadNumber(const char* token, bool floating, Print_Arg& arg) {
    if (floating) {
        arg.kind = Arg_Kind::FLOATING;
        arg.floating = std::strtod(token, nullptr);
        return;
    }
    arg.kind = Arg_Kind::INTEGER;
    const char* p = token;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint64_t magnitude = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        magnitude = std::strtoull(p + 2, nullptr, 16);
    else if (std::isdigit(static_cast<unsigned char>(*p)))
        magnitude = std::strtoull(p, nullptr, 10);
    // The negation is done on the unsigned number, where it is defined for every value. A large
    // unsigned constant keeps its 64 bits in the signed field, and an unsigned ll conversion turns
    // them back.
    arg.integer = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

// Converts a copy, because the caller's value is const and its raw word is still needed for
// integer conversions.
double ScaledValue(const SymbolValue& value) {
    SymbolValue copy;
    copy.Assign(value);
    copy.ConvertTo(KIND_DOUBLE);
    double d = 0.0;
    copy.GetDouble(d);
    return d;
}

// Takes the low bits of the word as a two's complement number; bits must be from 1 to 32. For the
// word 0xFF80 and 8 bits, v is 0x80 with its sign bit set, so the result is 128 - 256 = -128.
int64_t SignExtend(uint32_t word, int32_t bits) {
    // Shifting a 32-bit one by 32 is undefined, so the full width gets its mask directly.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const uint32_t sign = 1u << (bits - 1);
    const uint32_t v = word & mask;
    return (v & sign) ? static_cast<int64_t>(v) - (int64_t{1} << bits) : static_cast<int64_t>(v);
}

// An evaluated value as the conversion takes it; false for a kind the formatter does not print.
bool ArgFromValue(const SymbolValue& value, bool floating, Print_Arg& arg) {
    const uint32_t w = value.m_word;
    arg.kind = Arg_Kind::INTEGER;
    switch (value.m_kind) {
    case KIND_BOOLEAN:
    case KIND_BIT:
        arg.integer = w & 1;
        return true;
    case KIND_SINT8:
    case KIND_SCHAR:
        arg.integer = SignExtend(w, 8);
        return true;
    case KIND_UINT8:
    case KIND_UCHAR:
        arg.integer = w & 0xFF;
        return true;
    case KIND_SINT16:
        arg.integer = SignExtend(w, 16);
        return true;
    case KIND_UINT16:
        arg.integer = w & 0xFFFF;
        return true;
    case KIND_SINT24:
        arg.integer = SignExtend(w, 24);
        return true;
    case KIND_UINT24:
        arg.integer = w & 0xFFFFFF;
        return true;
    case KIND_SINT32:
    case KIND_ENUM:
        arg.integer = static_cast<int32_t>(w);
        return true;
    case KIND_UINT32:
    case KIND_POINTER:
        arg.integer = w;
        return true;
    case KIND_FLOAT:
    case KIND_DOUBLE:
        arg.kind = Arg_Kind::FLOATING;
        arg.floating = ScaledValue(value);
        return true;
    case KIND_SFRACT8:
    case KIND_UFRACT8:
    case KIND_SFRACT16:
    case KIND_UFRACT16:
    case KIND_SFRACT24:
    case KIND_UFRACT24:
    case KIND_SACCUM8_7:
    case KIND_UACCUM8_8:
    case KIND_SACCUM8_15:
    case KIND_UACCUM8_16: {
        // Fixed-point values depend on the conversion: a floating one prints the scaled number, an
        // integer one the stored bits. An SFRACT8 word of 0xC0 prints as -64 with %d.
        if (floating) {
            arg.kind = Arg_Kind::FLOATING;
            arg.floating = ScaledValue(value);
            return true;
        }
        const uint32_t k = value.m_kind;
        const int32_t bits =
            k == KIND_SFRACT8 || k == KIND_UFRACT8                                                   ? 8
            : k == KIND_SFRACT16 || k == KIND_UFRACT16 || k == KIND_SACCUM8_7 || k == KIND_UACCUM8_8 ? 16
                                                                                                     : 24;
        const bool isSigned = k == KIND_SFRACT8 || k == KIND_SFRACT16 || k == KIND_SFRACT24 ||
                              k == KIND_SACCUM8_7 || k == KIND_SACCUM8_15;
        arg.integer = isSigned ? SignExtend(w, bits) : static_cast<int64_t>(w & ((1u << bits) - 1));
        return true;
    }
    case KIND_STRING:
        arg.kind = Arg_Kind::TEXT;
        // This points into the evaluated value, so the caller has to copy the text before that
        // value is destroyed.
        arg.text = value.m_text ? value.m_text : "";
        arg.address = w;
        return true;
    default:
        return false;
    }
}

// One piece: the literal text with each "%%" as one percent sign.
void PutLiteral(Bounded_Text& out, const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        out.Append(p, 1);
        if (*p == '%' && p + 1 < end && p[1] == '%')
            ++p;
    }
}

// The conversion with its parameter; null, or the error that stops the print.
const char* PutConversion(Bounded_Text& out, const Conversion& c, const Print_Arg& arg) {
    // The longest rebuilt conversion has five flags, two numbers of four digits with a point, two
    // size letters and the conversion character: 18 characters with the percent sign.
    char spec[48];
    RebuildConversion(c, spec, sizeof spec);
    if (c.group == Conversion_Group::STRING) {
        // An unavailable parameter prints as an empty string but still fills the field width, so
        // the columns stay in place; FormatPrint then appends the note with its name.
        if (arg.kind == Arg_Kind::NONE) {
            out.Print(spec, "");
            return nullptr;
        }
        if (arg.kind != Arg_Kind::TEXT)
            return kStringMismatch;
        out.Print(spec, arg.text);
        return nullptr;
    }
    // A quoted constant has no target address that a number could stand for. A string read from
    // the target does have one and passes on to the next step.
    if (arg.kind == Arg_Kind::TEXT && arg.constant)
        return kStringConstantMismatch;
    // A string value passes its address to a numeric conversion.
    int64_t integer = arg.kind == Arg_Kind::TEXT       ? int64_t{arg.address}
                      : arg.kind == Arg_Kind::FLOATING ? TruncateToInteger(arg.floating)
                                                       : arg.integer;
    const double floating = arg.kind == Arg_Kind::FLOATING ? arg.floating : static_cast<double>(integer);
    if (arg.kind == Arg_Kind::NONE)
        integer = 0;
    // The 32-bit integers of the target: l reads them as the C library's long, ll takes all 64 bits.
    const uint32_t low = static_cast<uint32_t>(integer);
    // Without ll, a number is cut to its low 32 bits and then extended by the sign of the
    // conversion. A uint32 of 0xFFFFFFFF prints as -1 with %d or %ld, even where long has 64 bits,
    // and an int32 of -1 prints as 4294967295 with %u.
    switch (c.group) {
    case Conversion_Group::SIGNED:
        if (c.size == Size_Letter::LL)
            out.Print(spec, static_cast<long long>(integer));
        else if (c.size == Size_Letter::L)
            out.Print(spec, static_cast<long>(static_cast<int32_t>(low)));
        else
            out.Print(spec, static_cast<int>(static_cast<int32_t>(low)));
        break;
    case Conversion_Group::UNSIGNED:
        if (c.size == Size_Letter::LL)
            out.Print(spec, static_cast<unsigned long long>(integer));
        else if (c.size == Size_Letter::L)
            out.Print(spec, static_cast<unsigned long>(low));
        else
            out.Print(spec, static_cast<unsigned>(low));
        break;
    case Conversion_Group::CHARACTER:
        if ((low & 0xFF) == 0)
            out.Append("\\0"); // a zero byte would end the text
        else
            out.Print(spec, static_cast<int>(low & 0xFF));
        break;
    case Conversion_Group::FLOATING:
        if (c.size == Size_Letter::LONG_DOUBLE)
            out.Print(spec, static_cast<long double>(arg.kind == Arg_Kind::NONE ? 0.0 : floating));
        else
            out.Print(spec, arg.kind == Arg_Kind::NONE ? 0.0 : floating);
        break;
    case Conversion_Group::POINTER:
        // The low 32 bits are extended with zeros, so an address with its top bit set does not
        // gain leading F digits on a 64-bit host.
        out.Print(spec, reinterpret_cast<void*>(static_cast<uintptr_t>(low)));
        break;
    case Conversion_Group::STRING:
        break;
    }
    return nullptr;
}

// The zero character is excluded explicitly, because strchr would find it at the end of the set.
// The closing parenthesis and semicolon of the print call count as separators and are skipped like
// the commas. A space separates too, so an expression written with spaces becomes several
// parameters.
bool IsSeparator(char c) {
    return c && std::strchr(" ,\t\n\r);", c);
}

// The end of the token at p: the closing quote of a string constant (null when it has none), else the
// first separator.
const char* TokenEnd(const char* p) {
    if (*p == '"') {
        for (const char* q = p + 1; *q; ++q) {
            // An escaped character is skipped as a pair, so a \" inside the constant does not end
            // it.
            if (*q == '\\' && q[1])
                ++q;
            else if (*q == '"')
                return q + 1;
        }
        return nullptr;
    }
    while (*p && !IsSeparator(*p))
        ++p;
    return p;
}

// A text between its first and its last double quote.
void QuotedText(const char* text, const char*& begin, size_t& length) {
    const char* first = std::strchr(text, '"');
    const char* last = std::strrchr(text, '"');
    if (!first || last <= first) {
        begin = "";
        length = 0;
        return;
    }
    begin = first + 1;
    length = static_cast<size_t>(last - begin);
}

// The address space the evaluator reads a variable's storage from.
int32_t DataSpace(Top_Target& target) {
    const int32_t type = target.GetManager().GetTargetFamily(target.GetTargetIndex());
    if (type == target_type::SIM33816 || type == target_type::ETPU_SIM || type == target_type::ETPU_DBG)
        return 5;
    if (type == target_type::ETPU_TB && !target.vtt_IsIdle())
        return 5;
    return 6;
}

// The bytes of an array of known size that a value was read as, or -1.
int64_t ArrayBytes(const SymbolValue& value) {
    const SymbolType* type = SymbolType::SkipTypedefs(value.m_type);
    if (!type || type->m_kind != KIND_ARRAY || type->m_length <= 0)
        return -1;
    if (type->m_size > 0)
        return type->m_size;
    const SymbolType* element = SymbolType::SkipTypedefs(type->m_baseType);
    if (element && element->m_size > 0)
        return int64_t{type->m_length} * element->m_size;
    return -1;
}

// Depends on the fixed-point kinds being declared in unbroken runs; a new kind placed between
// these bounds would be taken for fixed point.
bool IsFixedKind(uint32_t kind) {
    return (kind >= KIND_SFRACT8 && kind <= KIND_UFRACT24) ||
           (kind >= KIND_SACCUM8_7 && kind <= KIND_UACCUM8_16);
}

} // namespace

// ---- The print formatter ----

int32_t Top_Target::FormatPrint(char* text, char* output, int32_t length, const char* sourceFile,
                                int32_t sourceLine) {
    if (!output || length <= 0)
        return 1;
    const size_t outputSize = static_cast<size_t>(length);
    // Text that does not begin with a double quote is not a format: it is copied as it stands,
    // percent signs included, and counts as success.
    const char* input = text ? text : "";
    if (input[0] != '"') {
        CopyCut(output, outputSize, input);
        return 0;
    }
    // Replaces whatever the output holds with the error, so a failure halfway through the pieces
    // leaves no partial line. The text is copied at once, which allows the caller to pass a local
    // buffer.
    auto fail = [&](const char* why) {
        CopyCut(output, outputSize, why);
        TheScreen().Warning(why, "");
        return 1;
    };
    if (std::strlen(input) >= kPrintInputLimit)
        return fail(kInputTooBig);

    // The format, between the first double quote and the next unescaped one.
    char* format = text + 1;
    char* close = format;
    // The closing quote has to be found before unescaping, while \" can still be told from a real
    // quote. The text is edited in place: the quote becomes a terminator, and the parameters start
    // behind it.
    while (*close && *close != '"') {
        if (*close == '\\' && close[1])
            ++close;
        ++close;
    }
    if (*close != '"' || close == format)
        return fail(kMalformed);
    *close = '\0';
    const char* rest = close + 1;
    Text::Unescape(format);
    const size_t formatLength = std::strlen(format);
    if (formatLength == 0)
        return fail(kMalformed);

    // The conversions, and the pieces they cut the format into. A percent sign left over at the end
    // would make the C library read past the format.
    size_t at[kConversionLimit];
    int32_t conversions = 0;
    // Notes where each conversion starts and steps over "%%" as a pair. In "%%%d" the first two
    // characters are literal and the conversion starts at index 2.
    for (size_t i = 0; i < formatLength; ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 == formatLength)
            return fail(kBadConversion);
        if (format[i + 1] == '%') {
            ++i;
            continue;
        }
        if (conversions == kConversionLimit - 1) {
            char message[128];
            std::snprintf(message, sizeof message, kTooManyConversions, kConversionLimit);
            return fail(message);
        }
        at[conversions++] = i;
    }
    Conversion parsed[kConversionLimit];
    for (int32_t k = 0; k < conversions; ++k) {
        // The first piece also covers the text in front of its conversion. For "a=%d b=%d" the
        // conversions start at 2 and 7, so the pieces are "a=%d b=" and "%d".
        const size_t begin = k == 0 ? 0 : at[k];
        const size_t end = k + 1 < conversions ? at[k + 1] : formatLength;
        if (end - begin >= kPieceFormatLimit)
            return fail(kFormatTooLong);
        char letter = '\0';
        // Parsing all conversions before the parameters are read lets a bad format fail without
        // evaluating anything on the target, and tells each number token whether a floating value
        // is wanted.
        if (Text::GetFormatType(format + at[k], letter) != 0 || !ParseConversion(format + at[k], parsed[k]))
            return fail(kBadConversion);
    }
    if (conversions == 0 && formatLength >= kPieceFormatLimit)
        return fail(kFormatTooLong);

    // The parameters.
    Print_Arg args[kParameterLimit];
    // Each token terminated: no more than the input and one zero byte per parameter.
    char tokens[kPrintInputLimit + kParameterLimit];
    size_t tokenAt = 0;
    // The texts of string values, which die with their values.
    std::unique_ptr<char[]> texts[kParameterLimit];
    int32_t parameters = 0;
    const char* p = rest;
    while (*p) {
        // Runs of separators are skipped together, so an empty place between two commas is not a
        // parameter; the count check further down then catches the missing one.
        if (IsSeparator(*p)) {
            ++p;
            continue;
        }
        // Stops before the index can leave args and texts, which both have kParameterLimit
        // entries.
        if (parameters == kParameterLimit - 1)
            return fail(kTooManyParameters);
        Print_Arg& arg = args[parameters];
        const char* end = nullptr;
        // A character constant is handled before TokenEnd because it may contain a separator, as
        // in ','. It must be exactly one character between quotes, so an escape such as '\n' is
        // refused. The value is signed: byte 0xE9 becomes -23.
        if (*p == '\'') {
            if (!p[1] || p[2] != '\'')
                return fail(kBadCharConstant);
            arg.kind = Arg_Kind::INTEGER;
            arg.integer = static_cast<signed char>(p[1]);
            end = p + 3;
        } else {
            end = TokenEnd(p);
            if (!end)
                return fail(kMalformed);
        }
        const size_t n = static_cast<size_t>(end - p);
        char* token = tokens + tokenAt;
        std::memcpy(token, p, n);
        token[n] = '\0';
        tokenAt += n + 1;
        p = end;

        // The parameter's position picks its conversion. A surplus parameter has none and is read
        // as an integer, and the count check below rejects the print.
        const int32_t k = parameters++;
        const bool floating = k < conversions && parsed[k].group == Conversion_Group::FLOATING;
        if (*token == '\'')
            continue;
        if (*token == '"') {
            // The constant's own escapes, inside its quotes.
            token[n - 1] = '\0';
            Text::Unescape(token + 1);
            arg.kind = Arg_Kind::TEXT;
            arg.text = token + 1;
            arg.constant = true;
        } else if (*token == '-' || *token == '+' || *token == '.' ||
                   std::isdigit(static_cast<unsigned char>(*token))) {
            ReadNumber(token, floating, arg);
        } else if (sourceFile && std::strcmp(token, "__FILE__") == 0) {
            arg.kind = Arg_Kind::TEXT;
            arg.text = sourceFile;
            arg.constant = true;
        } else if (sourceFile && std::strcmp(token, "__LINE__") == 0) {
            arg.kind = floating ? Arg_Kind::FLOATING : Arg_Kind::INTEGER;
            // Both number fields are set, so the line prints under an integer or a floating
            // conversion.
            arg.integer = sourceLine;
            arg.floating = sourceLine;
        } else {
            SymbolValue value;
            char shown[kEvaluatorTextSize];
            const int32_t result =
                EvaluateText(value, token, shown, sizeof shown, nullptr, nullptr, *this, GetManager());
            // An unavailable variable does not stop the print. The user is warned, and the piece
            // shows a zero or an empty field followed by the name and UNAVAILABLE.
            if (result != 0 || value.m_kind == KIND_VOID) {
                arg.kind = Arg_Kind::NONE;
                arg.text = token;
                char warning[kPrintInputLimit + 128];
                std::snprintf(warning, sizeof warning, kUnavailable, token);
                TheScreen().Warning(warning, "");
                continue;
            }
            if (!ArgFromValue(value, floating, arg)) {
                // A kind that cannot be printed becomes an integer 0 with a note behind it. Under
                // a string conversion it therefore stops the print with the mismatch error.
                arg.kind = Arg_Kind::INTEGER;
                arg.integer = 0;
                arg.note = kUnsupported;
            }
            if (arg.kind == Arg_Kind::TEXT) {
                // The value is destroyed at the end of this block while its text is needed for the
                // pieces, so the text is copied.
                texts[k] = Text::DupString(arg.text);
                arg.text = texts[k].get();
            }
        }
    }
    // Too few parameters would leave conversions with unset ones, and surplus parameters have no
    // place in the output, so both are errors.
    if (parameters != conversions)
        return fail(kParameterCount);

    Bounded_Text out(output, outputSize);
    if (conversions == 0) {
        PutLiteral(out, format, format + formatLength);
        return 0;
    }
    // Each piece is built in a buffer of its own and then appended, so one very long field is cut
    // at the piece size and the following pieces still appear if the output has room.
    for (int32_t k = 0; k < conversions; ++k) {
        char pieceBuffer[kPieceSize];
        Bounded_Text piece(pieceBuffer, sizeof pieceBuffer);
        if (k == 0)
            PutLiteral(piece, format, format + at[0]);
        if (const char* why = PutConversion(piece, parsed[k], args[k]))
            return fail(why);
        // The literal text starts right after the conversion character, located by the length the
        // parser measured in the original format, not in the rebuilt one.
        const char* literal = format + at[k] + parsed[k].length;
        PutLiteral(piece, literal, k + 1 < conversions ? format + at[k + 1] : format + formatLength);
        if (args[k].kind == Arg_Kind::NONE) {
            piece.Append("['");
            piece.Append(args[k].text);
            piece.Append("' UNAVAILABLE]");
        }
        piece.Append(args[k].note);
        out.Append(piece.c_str());
    }
    return 0;
}

// ---- Value checks ----

namespace {

// Reports a check's error as a warning and leaves it as the failure text.
int32_t CheckError(const char* why, char* failure, int32_t failureSize) {
    if (failure && failureSize > 0)
        CopyCut(failure, static_cast<size_t>(failureSize), why);
    TheScreen().Warning(why, "");
    return 1;
}

// A constant compared with an expression first takes the expression's kind.
void TakeExpressionKind(SymbolValue& constant, uint32_t kind) {
    const bool floating = constant.m_kind == KIND_FLOAT || constant.m_kind == KIND_DOUBLE;
    if (kind >= KIND_SFRACT8 && kind <= KIND_UFRACT24) {
        // A fraction such as 0.5 has to be scaled into the fixed-point format, which is done by
        // its own conversion; integer constants take the general one.
        if (floating)
            constant.ConvertDoubleToFixed(kind);
        else
            constant.ConvertTo(kind);
        return;
    }
    switch (kind) {
    case KIND_BOOLEAN:
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SINT16:
    case KIND_UINT16:
    case KIND_SCHAR:
    case KIND_UCHAR:
    case KIND_FLOAT:
        constant.ConvertTo(kind);
        break;
    case KIND_SINT24:
    case KIND_UINT24: {
        // The value is converted to 32 bits, cut and relabelled: a constant of -1 becomes the word
        // 0xFFFFFF with the 24-bit kind, matching a variable whose three bytes are all ones.
        constant.ConvertTo(KIND_SINT32);
        constant.m_word &= 0xFFFFFF;
        constant.m_kind = kind;
        break;
    }
    // The remaining kinds leave the constant alone, and the common kind chosen in VerifyVal
    // settles the comparison.
    default:
        break;
    }
}

// Brings address-like kinds to unsigned and enumerations to signed 32 bits, so that the choice of
// the common kind has to tell just UINT32 from the rest.
void Normalise(SymbolValue& value) {
    switch (value.m_kind) {
    case KIND_POINTER:
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_STRUCT:
    case KIND_UNION:
    case KIND_LABEL:
        value.ConvertTo(KIND_UINT32);
        break;
    case KIND_ENUM:
        value.ConvertTo(KIND_SINT32);
        break;
    default:
        break;
    }
}

// Used for the texts of a floating comparison, where a value may be held as either type; a value
// that is neither reads as 0.
double AsDouble(const SymbolValue& value) {
    double d = 0.0;
    float f = 0.0f;
    if (value.GetDouble(d) == 0)
        return d;
    if (value.GetFloat(f) == 0)
        return f;
    return 0.0;
}

} // namespace

// Classifies both sides, evaluates them, brings them to one common kind and compares. Class 0 is
// an expression for the evaluator, class 1 a string constant. The result is 0 when the comparison
// holds; a failed comparison and an error both give 1 and differ in the failure text.
int32_t Top_Target::VerifyVal(char* left, char* op, char* right, uint32_t& kind, char* failure,
                              int32_t failureSize, const char* sourceFile, int32_t sourceLine) {
    auto error = [&](const char* why) { return CheckError(why, failure, failureSize); };
    int32_t code = 0;
    if (!left || !right || SymbolValue::ParseCompareOp(op, code) != 0)
        return error("Error in verify_val script command: bad operand string");
    Text::Unescape(left);
    Text::Unescape(right);
    int32_t leftClass = 0;
    int32_t rightClass = 0;
    if (SymbolValue::ClassifyLiteral(left, leftClass) != 0)
        return error("Error in verify_val script command: bad lefthand expression");
    if (SymbolValue::ClassifyLiteral(right, rightClass) != 0)
        return error("Error in verify_val script command: bad righthand expression");
    if (leftClass == 1 || rightClass == 1)
        return error("Error in verify_val script command: string constant found");
    // Never a shorter expression than the one written.
    for (const auto& [side, sideClass] : {std::pair{left, leftClass}, std::pair{right, rightClass}}) {
        if (sideClass == 0 && BeyondEvaluatorGrammar(side))
            return error((std::string("Error in verify_val script command: the evaluator takes a name and at "
                                      "most one operator, not ") +
                          side)
                             .c_str());
    }
    SymbolValue a;
    SymbolValue b;
    if (SetFromText(a, left, leftClass, *this, GetManager()) != 0)
        return error("Error in verify_val script command: bad left-hand expression");
    if (SetFromText(b, right, rightClass, *this, GetManager()) != 0)
        return error("Error in verify_val script command: bad right-hand expression");
    // Hands the caller the left side's own kind, so it must be taken before the conversions below
    // change it. On the errors above, kind keeps the value the caller gave it.
    kind = a.m_kind;
    // A value of a type the formatter has no row for (a 64-bit integer) comes back empty: comparing a
    // stand-in 0 would pass or fail wrongly.
    for (const auto& [value, text] : {std::pair{&a, left}, std::pair{&b, right}}) {
        if (value->m_kind == KIND_VOID || value->m_kind == KIND_SINT64 || value->m_kind == KIND_UINT64)
            return error(
                (std::string("Error in verify_val script command: ") + text + " " + kUnsupported).c_str());
    }

    if (leftClass == 0 && rightClass != 0)
        TakeExpressionKind(b, a.m_kind);
    else if (rightClass == 0 && leftClass != 0)
        TakeExpressionKind(a, b.m_kind);
    // The common kind follows C: double before float, float before the integers, and unsigned if
    // either side is unsigned. A signed variable holding -1 therefore compares as 0xFFFFFFFF with
    // an unsigned one and is not less than 1.
    uint32_t common = KIND_SINT32;
    if (a.m_kind == KIND_DOUBLE || b.m_kind == KIND_DOUBLE) {
        common = KIND_DOUBLE;
    } else if (a.m_kind == KIND_FLOAT || b.m_kind == KIND_FLOAT) {
        common = KIND_FLOAT;
    } else {
        Normalise(a);
        Normalise(b);
        common = a.m_kind == KIND_UINT32 || b.m_kind == KIND_UINT32 ? KIND_UINT32 : KIND_SINT32;
    }
    a.ConvertTo(common);
    b.ConvertTo(common);
    // Compare returns 0 when the relation holds, hence the test for 0.
    const bool passed = SymbolValue::Compare(a, code, common, b) == 0;

    if (!passed && failure && failureSize > 0) {
        const size_t size = static_cast<size_t>(failureSize);
        // The common kind decides how the operands are read: m_word for the integer kinds, the
        // converted floating value for the others.
        if (common == KIND_UINT32)
            std::snprintf(failure, size, "Error in verify_val script command: %s (0x%x) %s %s (0x%x) failed",
                          left, a.m_word, op, right, b.m_word);
        else if (common == KIND_SINT32)
            std::snprintf(failure, size, "Error in verify_val script command: %s (%d) %s %s (%d) failed",
                          left, static_cast<int32_t>(a.m_word), op, right, static_cast<int32_t>(b.m_word));
        else
            std::snprintf(failure, size, "Error in verify_val script command: %s (%f) %s %s (%f) failed",
                          left, AsDouble(a), op, right, AsDouble(b));
    }
    if (ReportLines()) {
        char line[512];
        const char* file = sourceFile ? sourceFile : "";
        const char* verdict = passed ? "PASS" : "FAIL";
        if (common == KIND_UINT32)
            std::snprintf(line, sizeof line, "File : \"%s\", Line : %d, Verify 0x%x %s 0x%x [%s]", file,
                          sourceLine, a.m_word, op, b.m_word, verdict);
        else if (common == KIND_SINT32)
            std::snprintf(line, sizeof line, "File : \"%s\", Line : %d, Verify %d %s %d [%s]", file,
                          sourceLine, static_cast<int32_t>(a.m_word), op, static_cast<int32_t>(b.m_word),
                          verdict);
        else
            std::snprintf(line, sizeof line, "File : \"%s\", Line : %d, Verify %f %s %f [%s]", file,
                          sourceLine, AsDouble(a), op, AsDouble(b), verdict);
        TheScreen().UserNote(line, "");
    }
    return passed ? 0 : 1;
}

// Compares two texts, each a quoted constant or an expression that evaluates to a target string. A
// count above 0 limits the comparison to that many characters; 0 or less compares the whole
// strings.
int32_t Top_Target::VerifyStr(char* left, char* op, char* right, int32_t count, char* failure,
                              int32_t failureSize, const char* sourceFile, int32_t sourceLine) {
    auto error = [&](const char* why) { return CheckError(why, failure, failureSize); };
    int32_t code = 0;
    if (!left || !right || SymbolValue::ParseCompareOp(op, code) != 0)
        return error("Error in verify_str script command: bad operand string");
    // Six operators make sense for strings. They are coded 0 to 5 and handled in the switch below.
    if (code > 5)
        return error("Error in verify_str script command: unsupported operation specified");
    Text::Unescape(left);
    Text::Unescape(right);
    int32_t leftClass = 0;
    int32_t rightClass = 0;
    if (SymbolValue::ClassifyLiteral(left, leftClass) != 0)
        return error("Error in verify_str script command: bad lefthand expression");
    if (SymbolValue::ClassifyLiteral(right, rightClass) != 0)
        return error("Error in verify_str script command: bad righthand expression");
    SymbolValue a;
    SymbolValue b;
    // Quoted constants are not evaluated, as their text is cut out directly; number literals pass
    // here and are refused when the texts are collected.
    if (leftClass == 0 && SetFromText(a, left, 0, *this, GetManager()) != 0)
        return error("Error in verify_str script command: bad left-hand expression");
    if (rightClass == 0 && SetFromText(b, right, 0, *this, GetManager()) != 0)
        return error("Error in verify_str script command: bad right-hand expression");

    // Each side's text and its length.
    const char* texts[2] = {nullptr, nullptr};
    size_t lengths[2] = {0, 0};
    const char* sides[2] = {left, right};
    const int32_t classes[2] = {leftClass, rightClass};
    const SymbolValue* values[2] = {&a, &b};
    for (int32_t i = 0; i < 2; ++i) {
        if (classes[i] == 1) {
            QuotedText(sides[i], texts[i], lengths[i]);
        } else if (classes[i] == 0 && values[i]->m_kind == KIND_STRING && values[i]->m_text) {
            texts[i] = values[i]->m_text;
            lengths[i] = std::strlen(texts[i]);
        } else {
            return error(
                i == 0 ? "Error in verify_str script command: lh operand not a string or string constant"
                       : "Error in verify_str script command: rh operand not a string or string constant");
        }
    }
    // Byte-wise over the first count characters, or the whole strings.
    const size_t limit = count > 0 ? static_cast<size_t>(count) : SIZE_MAX;
    int32_t order = 0;
    // Reading past a string's end gives 0, so the shorter string sorts first: "ab" against "abc"
    // gives 0 - 99 at index 2, an order of -99. Characters compare as unsigned, so bytes from 0x80
    // up sort after ASCII. With a count of 2, "abc" and "abd" are equal.
    for (size_t i = 0; i < limit && order == 0; ++i) {
        const int32_t x = i < lengths[0] ? static_cast<unsigned char>(texts[0][i]) : 0;
        const int32_t y = i < lengths[1] ? static_cast<unsigned char>(texts[1][i]) : 0;
        order = x - y;
        // Stops at the end of either string. Without this, two equal strings and no count would
        // keep the loop running up to SIZE_MAX.
        if (x == 0 || y == 0)
            break;
    }
    bool passed = false;
    switch (code) {
    case 0:
        passed = order == 0;
        break;
    case 1:
        passed = order != 0;
        break;
    case 2:
        passed = order > 0;
        break;
    case 3:
        passed = order >= 0;
        break;
    case 4:
        passed = order < 0;
        break;
    default:
        passed = order <= 0;
        break;
    }
    // The lengths for the report line, held to the compared part. The %.*s conversions need them
    // as int, and they are necessary because a quoted text is not terminated at its end.
    const int shown[2] = {static_cast<int>(std::min(lengths[0], std::min(limit, kPrintInputLimit * 5))),
                          static_cast<int>(std::min(lengths[1], std::min(limit, kPrintInputLimit * 5)))};
    if (!passed && failure && failureSize > 0)
        std::snprintf(failure, static_cast<size_t>(failureSize),
                      "Error in verify_str script command: %s (%.*s) %s %s (%.*s) failed", left,
                      static_cast<int>(std::min(lengths[0], kPrintInputLimit * 5)), texts[0], op, right,
                      static_cast<int>(std::min(lengths[1], kPrintInputLimit * 5)), texts[1]);
    if (ReportLines()) {
        char line[kPrintInputLimit * 2];
        std::snprintf(line, sizeof line, "File : \"%s\", Line : %d, Verify \"%.*s\" %s \"%.*s\" [%s]",
                      sourceFile ? sourceFile : "", sourceLine, shown[0], texts[0], op, shown[1], texts[1],
                      passed ? "PASS" : "FAIL");
        TheScreen().UserNote(line, "");
    }
    return passed ? 0 : 1;
}

// ---- Writes ----

int32_t Top_Target::WriteVal(char* left, char* right, uint32_t& kind) {
    auto error = [&](const char* why) { return CheckError(why, nullptr, 0); };
    if (!left || !right)
        return error("Error in write_val script command: bad lefthand expression");
    Text::Unescape(left);
    Text::Unescape(right);
    int32_t leftClass = 0;
    int32_t rightClass = 0;
    if (SymbolValue::ClassifyLiteral(left, leftClass) != 0)
        return error("Error in write_val script command: bad lefthand expression");
    if (SymbolValue::ClassifyLiteral(right, rightClass) != 0)
        return error("Error in write_val script command: bad righthand expression");
    if (leftClass != 0)
        return error("Error in write_val script command: lefthand expression must be an lvalue");
    // A string constant has no number to store; such texts go through WriteStr.
    if (rightClass == 1)
        return error("Error in write_val script command: righthand expression cannot be a string");
    SymbolValue a;
    SymbolValue b;
    if (SetFromText(a, left, leftClass, *this, GetManager()) != 0)
        return error("Error in write_val script command: bad lefthand expression");
    if (SetFromText(b, right, rightClass, *this, GetManager()) != 0)
        return error("Error in write_val script command: bad right-hand expression");
    kind = a.m_kind;
    return AssignValue(left, a, b, true);
}

// Stores the value by evaluating the left text once more with a number to write. The number goes
// in as an integer or as a double, and exactly one of the two pointers is non-null. With warn
// false, a failure shows in the result alone.
int32_t Top_Target::AssignValue(const char* left, const SymbolValue& leftValue, const SymbolValue& rightValue,
                                bool warn, int32_t channel, int32_t addressMode) {
    SymbolValue value;
    value.Assign(rightValue);
    const uint32_t kind = leftValue.m_kind;
    const bool rightFloating = value.m_kind == KIND_FLOAT || value.m_kind == KIND_DOUBLE;
    // A fixed-point target takes the floating path when the right side is floating, so that 0.5 is
    // not truncated to 0 on the way; an integer right side takes the integer path.
    const bool asDouble = kind == KIND_FLOAT || kind == KIND_DOUBLE || (IsFixedKind(kind) && rightFloating);
    int32_t integer = 0;
    double floating = 0.0;
    if (asDouble) {
        value.ConvertTo(KIND_DOUBLE);
        value.GetDouble(floating);
    } else {
        value.ConvertTo(KIND_SINT32);
        integer = static_cast<int32_t>(value.m_word);
    }
    SymbolValue written;
    char shown[kEvaluatorTextSize];
    const int32_t result =
        Evaluate(written, left ? left : "", nullptr, channel, addressMode, nullptr, shown, sizeof shown, 0,
                 asDouble ? nullptr : &integer, asDouble ? &floating : nullptr, *this, GetManager(), nullptr,
                 nullptr, 0, nullptr, nullptr, 0);
    if (result != 0) {
        if (warn)
            TheScreen().Warning("Error in write_val script command: could not assign value", "");
        return 1;
    }
    return 0;
}

// Writes the characters and a terminating zero to the address the left side evaluates to. All
// checks come before the write, so a refused string leaves the target untouched.
int32_t Top_Target::WriteStr(char* left, char* right) {
    auto error = [&](const char* why) { return CheckError(why, nullptr, 0); };
    if (!left || !right)
        return error("Error in write_str script command: bad lefthand expression");
    Text::Unescape(left);
    Text::Unescape(right);
    int32_t leftClass = 0;
    int32_t rightClass = 0;
    if (SymbolValue::ClassifyLiteral(left, leftClass) != 0)
        return error("Error in write_str script command: bad lefthand expression");
    if (SymbolValue::ClassifyLiteral(right, rightClass) != 0)
        return error("Error in write_str script command: bad righthand expression");
    if (leftClass != 0)
        return error("Error in write_str script command: lefthand expression must be an lvalue");
    if (rightClass != 0 && rightClass != 1)
        return error("Error in write_str script command: righthand expression must be a string");
    SymbolValue a;
    SymbolValue b;
    if (SetFromText(a, left, 0, *this, GetManager()) != 0)
        return error("Error in write_str script command: bad lefthand expression");
    if (rightClass == 0 && SetFromText(b, right, 0, *this, GetManager()) != 0)
        return error("Error in write_str script command: bad right-hand expression");
    const char* text = nullptr;
    size_t length = 0;
    if (rightClass == 1) {
        QuotedText(right, text, length);
    } else if (b.m_kind == KIND_STRING && b.m_text) {
        text = b.m_text;
        length = std::strlen(text);
    } else {
        return error("Error in write_str script command: rh operand not a string or string constant");
    }
    // An array of known size takes no more than it holds, its terminating zero included.
    const int64_t room = ArrayBytes(a);
    // The added 1 is the terminating zero: "abc" needs 4 bytes, so it fits an array of 4 and is
    // refused for an array of 3. A room of -1 means the left side is not an array of known size.
    if (room >= 0 && static_cast<int64_t>(length) + 1 > room) {
        char why[160];
        std::snprintf(
            why, sizeof why,
            "Error in write_str script command: string of %zu characters does not fit in array of %lld "
            "bytes",
            length, static_cast<long long>(room));
        return error(why);
    }
    // Converting a copy to UINT32 turns the array or pointer into its address and leaves the
    // evaluated value as it was.
    SymbolValue address;
    address.Assign(a);
    address.ConvertTo(KIND_UINT32);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
    std::memcpy(bytes.get(), text, length);
    bytes[length] = 0;
    std::unique_ptr<uint8_t[]> faults(new uint8_t[length + 1]);
    if (GetMemMap().vmm_WriteImage(bytes.get(), static_cast<uint32_t>(length + 1), DataSpace(*this),
                                   address.m_word, faults.get()) != 0)
        return error("Error in write_str script command: write of string failed");
    return 0;
}

// ---- Watches ----

int32_t Top_Target::EvaluateWatch(const char* expression, char* text, int32_t length,
                                  const int32_t* writeInteger, const double* writeFloat) {
    if (!text || length <= 0)
        return 1;
    const size_t size = static_cast<size_t>(length);
    if (vtt_IsFreeRunning(false)) {
        CopyCut(text, size, "Watch is unavailable because target is free-running");
        return 0;
    }
    const char* first = Text::SkipWhite(expression ? expression : "");
    if (!first || !*first) {
        text[0] = '\0';
        return 0;
    }
    text[0] = '\0';
    SymbolValue value;
    // A write leaves no text of the value: the watch reads it back.
    if (writeInteger || writeFloat) {
        const int32_t written =
            EvaluateText(value, expression, text, length, writeInteger, writeFloat, *this, GetManager());
        if (written != 0)
            return written;
        text[0] = '\0';
    }
    return EvaluateText(value, expression, text, length, nullptr, nullptr, *this, GetManager());
}

// Reads what a user typed into a watch. The three outputs are set in each case, and false means
// that no number was found. Text after the number is ignored, so "12abc" gives 12.
bool Top_Target::ParseWatchValue(const char* text, int32_t& integer, double& floating, bool& isDouble) {
    char typed[kEvaluatorTextSize];
    CopyCut(typed, sizeof typed, text ? text : "");
    Text::StripWhite(typed);
    const size_t n = std::strlen(typed);
    bool readable = n > 0;
    isDouble = false;
    integer = 0;
    floating = 0.0;
    if (n == 1) {
        // A single character is a digit or else stands for its character code: "7" gives 7 and "A"
        // gives 65.
        const unsigned char c = static_cast<unsigned char>(typed[0]);
        integer = std::isdigit(c) ? c - '0' : c;
    } else if (n > 1) {
        // Hexadecimal first: its digits may hold an e.
        char* end = nullptr;
        if (std::strstr(typed, "0x") || std::strstr(typed, "0X")) {
            // "0x1E" gives 30 here, where the test for an e would have made it a floating number.
            // The value is cut to its low 32 bits, so 0xFFFFFFFF becomes -1.
            integer = static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(typed, &end, 16)));
        } else if (std::strpbrk(typed, ".eE")) {
            // A point or an exponent marks a floating number: "1e3" gives 1000.0.
            floating = std::strtod(typed, &end);
            isDouble = true;
        } else {
            integer = static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(typed, &end, 10)));
        }
        // The conversion functions leave end at the start when they find no digits, so this tells
        // an unreadable text from a real 0.
        readable = end != typed;
    }
    return readable;
}

// The buffer is both input and output: it holds the typed text on entry and the watch's text on
// return. The number must be parsed before the evaluation, which overwrites the buffer.
int32_t Top_Target::WriteWatchValue(const char* expression, char* value, int32_t length) {
    if (!value || length <= 0)
        return 1;
    int32_t integer = 0;
    double floating = 0.0;
    bool isDouble = false;
    if (!ParseWatchValue(value, integer, floating, isDouble)) {
        // An unreadable entry is replaced with the current value, so the user sees that nothing
        // was written, and the result is still 1.
        EvaluateWatch(expression, value, length, nullptr, nullptr);
        return 1;
    }
    return EvaluateWatch(expression, value, length, isDouble ? nullptr : &integer,
                         isDouble ? &floating : nullptr) != 0
               ? 1
               : 0;
}

// ---- Channel context ----

int32_t Top_Target::FindContextSymbols(int32_t channel, uint32_t& address, int32_t& extra, Symbol** symbols,
                                       Symbol*& symbol, ScopeBlock*& scope, int32_t& count, int32_t maximum,
                                       int32_t index) {
    // The count and both pointers are cleared before anything can fail, so a caller does not pick
    // up results of an earlier call.
    count = 0;
    symbol = nullptr;
    scope = nullptr;
    int32_t function = 0;
    int32_t frameBase = 0;
    if (!m_symbols || !symbols || maximum <= 0 || vtt_GetChannelInfo(channel, function, frameBase) != 0)
        return 1;
    address = static_cast<uint32_t>(frameBase);
    extra = function;
    if (index == -1) {
        m_symbols->FindSymbolsByFunctionNum(function, symbols, symbol, scope, count, maximum);
        return 0;
    }
    // The list is collected in a local array, because the caller's may have room for just the one
    // symbol asked for.
    Symbol* all[kContextSymbolRoom];
    int32_t found = 0;
    m_symbols->FindSymbolsByFunctionNum(function, all, symbol, scope, found, kContextSymbolRoom);
    if (index < 0 || index >= found)
        return 1;
    symbols[0] = all[index];
    // The selected symbol is in symbols[0], but count is the number found, not 1, so it must not
    // be used to walk the caller's array. It tells the caller how far the index may go.
    count = found;
    return 0;
}
