/*
 * Turns a form and its values into one directive appended to the caller's string. Write takes the
 * word and separator from the Eao_Format tables and the argument shapes from a table worked out of
 * them on first use; the shape, not the value's own kind, then chooses how an argument is checked
 * and written. Numbers go through AppendNumber, while names and strings must first pass IsName and
 * IsString. A refusal midway cuts the output back to its old length, so the caller gets a whole
 * directive or none.
 */
#include "toolchain/asm/eao/Eao_Writer.h"

#include <array>
#include <cstring>

namespace {

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '/' || c == '\\';
}

// For a byte 0 strchr would match the end of the set; IsName has already ruled that byte out
// through NameChar.
bool AllOf(std::string_view text, const char* set) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::strchr(set, c))
            return false;
    return true;
}

// The argument shapes of each form, one letter each, worked out once; repeat when the last one repeats.
struct Form_Shapes {
    static constexpr size_t kMax = 16;
    char shapes[kMax] = {};
    size_t count = 0;
    bool repeat = false;
};

// The form indexes the table unchecked, so Write tests its range first.
const Form_Shapes& ShapesOf(Eao_Form form) {
    static const auto table = [] {
        std::array<Form_Shapes, EAO_FORM_COUNT> t{};
        for (int32_t f = 0; f < EAO_FORM_COUNT; ++f) {
            Form_Shapes& s = t[static_cast<size_t>(f)];
            for (const char* p = Eao_Format::Form(static_cast<Eao_Form>(f)).arguments; *p; ++p) {
                if (*p == ',')
                    continue;
                if (*p == '+')
                    s.repeat = true;
                else if (s.count < Form_Shapes::kMax)
                    s.shapes[s.count++] = *p;
            }
        }
        return t;
    }();
    return table[static_cast<size_t>(form)];
}

// Digits of v in the base, at least width of them (zeros in front).
void AppendDigits(std::string& out, uint32_t v, uint32_t base, const char* digits, size_t width) {
    // Enough for the ten decimal or eight hexadecimal digits of 32 bits; base 2 would need 32
    // places.
    char buffer[16];
    size_t n = 0;
    do {
        buffer[n++] = digits[v % base];
        v /= base;
    } while (v != 0);
    // Digits lie lowest first, so zeros added at the end come out in front: 10 in base 16 at width
    // 2 is held as "a0" and written "0a".
    for (; n < width; ++n)
        buffer[n] = '0';
    char text[16];
    for (size_t i = 0; i < n; ++i)
        text[i] = buffer[n - 1 - i];
    out.append(text, n);
}

void AppendDecimal(std::string& out, int32_t value, size_t width) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        out += '-';
        // Negating as unsigned also works for the lowest value, whose magnitude 2147483648 does
        // not fit int32_t.
        magnitude = 0u - magnitude;
        // The sign uses up one place of the width, as in printf: -5 at width 2 is "-5", not "-05".
        width = width > 0 ? width - 1 : 0;
    }
    AppendDigits(out, magnitude, 10, "0123456789", width);
}

constexpr const char* kLowerHex = "0123456789abcdef";
constexpr const char* kUpperHex = "0123456789ABCDEF";

} // namespace

void Eao_Writer::AppendNumber(std::string& out, char shape, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    switch (shape) {
    case '2':
        AppendDecimal(out, value, 2);
        break;
    case 'h':
    case 'H':
    case '8':
    case '9':
    case 'b':
        out += "0x";
        AppendDigits(out, u, 16, shape == 'H' || shape == '9' ? kUpperHex : kLowerHex,
                     shape == '8' || shape == '9' ? 8
                     : shape == 'b'               ? 2
                                                  : 1);
        break;
    default:
        AppendDecimal(out, value, 1);
        break;
    }
}

bool Eao_Writer::IsName(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!NameChar(c))
            return false;
    // Inside a name these would open a comment.
    if (text.find("//") != std::string_view::npos || text.find("/*") != std::string_view::npos)
        return false;
    // What the scanner takes for a number is no name.
    if (AllOf(text, "0123456789"))
        return false;
    // Digits must follow the prefix to make a number: "0x1F" and "0b10" are refused, while "0x"
    // and "0b2" remain names.
    if (text.size() > 2 && text[0] == '0') {
        const std::string_view rest = text.substr(2);
        if ((text[1] == 'x' || text[1] == 'X') && AllOf(rest, "0123456789abcdefABCDEF"))
            return false;
        if ((text[1] == 'b' || text[1] == 'B') && AllOf(rest, "01"))
            return false;
    }
    return true;
}

bool Eao_Writer::IsString(std::string_view text) {
    bool quote = false;
    bool bare = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // The reader takes a carriage return inside a string as it is; only a line end ends it.
        if (c == '\n')
            return false;
        // A backslash takes the next character with it, so an escaped quote never counts as bare.
        // The line end is tested here too, because the skip would pass over it.
        if (c == '\\' && i + 1 < text.size()) {
            quote = quote || text[i + 1] == '"';
            if (text[i + 1] == '\n')
                return false;
            i += 2;
            continue;
        }
        if (c == '"')
            bare = true;
        ++i;
    }
    // An odd run of backslashes at the end leaves the last one unpaired; in an even run each pair
    // stands for itself.
    const bool trailingBackslash = i == text.size() && !text.empty() && text.back() == '\\' && [&] {
        size_t run = 0;
        for (size_t j = text.size(); j > 0 && text[j - 1] == '\\'; --j)
            ++run;
        return run % 2 == 1;
    }();
    if (bare)
        return false;
    return !(quote && trailingBackslash);
}

int32_t Eao_Writer::Write(Eao_Form form, const Eao_Value* values, size_t count) {
    if (form < 0 || form >= EAO_FORM_COUNT)
        return 1;
    const Eao_Form_Row& row = Eao_Format::Form(form);
    const Form_Shapes& shapes = ShapesOf(form);
    // A repeating form takes its listed arguments or more, any other form exactly its count.
    if (count < shapes.count || (!shapes.repeat && count != shapes.count))
        return 1;
    // Written in place; a refused value takes back what this directive wrote.
    const size_t mark = m_out.size();
    auto refuse = [&] {
        m_out.resize(mark);
        return 1;
    };
    m_out += '.';
    m_out += Eao_Format::Word(row.word).text;
    for (size_t i = 0; i < count; ++i) {
        const char shape = shapes.shapes[i < shapes.count ? i : shapes.count - 1];
        const Eao_Value& v = values[i];
        const Eao_Value_Kind kind = Eao_Format::KindOf(shape);
        // Only number against text is compared: a value marked as a name passes where the form
        // wants a string, and is then checked and quoted as one.
        if ((kind == EAO_NUMBER) != (v.kind == EAO_NUMBER))
            return refuse();
        if (i == 0)
            m_out += ' ';
        else
            m_out += row.separator;
        switch (kind) {
        case EAO_NUMBER:
            AppendNumber(m_out, shape, v.number);
            break;
        case EAO_NAME:
            if (!IsName(v.text))
                return refuse();
            m_out += v.text;
            break;
        case EAO_STRING:
            if (!IsString(v.text))
                return refuse();
            m_out += '"';
            m_out += v.text;
            m_out += '"';
            break;
        case EAO_TEXT:
            // The reader drops one carriage return before the line end, and keeps any other.
            if (v.text.find('\n') != std::string::npos || (!v.text.empty() && v.text.back() == '\r'))
                return refuse();
            m_out += v.text;
            break;
        }
    }
    m_out += row.word == EAO_W_PRAGMAWRITE ? '\n' : ';';
    return 0;
}
