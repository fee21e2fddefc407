#include "toolchain/asm/eao/Eao_Writer.h"

#include <cstdio>
#include <cstring>

namespace {

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool AllOf(std::string_view text, const char* set) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::strchr(set, c))
            return false;
    return true;
}

// The argument shapes of a form, one letter each; true in repeat when the last one repeats.
std::string Shapes(const Eao_Form_Row& row, bool& repeat) {
    std::string shapes;
    repeat = false;
    for (const char* p = row.arguments; *p; ++p) {
        if (*p == ',')
            continue;
        if (*p == '+')
            repeat = true;
        else
            shapes += *p;
    }
    return shapes;
}

void AppendNumber(std::string& out, char shape, int32_t value) {
    char buffer[24];
    const unsigned u = static_cast<uint32_t>(value);
    switch (shape) {
    case '2':
        std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(value));
        break;
    case 'h':
        std::snprintf(buffer, sizeof buffer, "0x%x", u);
        break;
    case 'H':
        std::snprintf(buffer, sizeof buffer, "0x%X", u);
        break;
    case '8':
        std::snprintf(buffer, sizeof buffer, "0x%08x", u);
        break;
    case '9':
        std::snprintf(buffer, sizeof buffer, "0x%08X", u);
        break;
    case 'b':
        std::snprintf(buffer, sizeof buffer, "0x%02x", u);
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
        break;
    }
    out += buffer;
}

} // namespace

bool Eao_Writer::IsName(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!NameChar(c))
            return false;
    // What the scanner takes for a number is no name.
    if (AllOf(text, "0123456789"))
        return false;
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
        if (c == '\n' || c == '\r')
            return false;
        if (c == '\\' && i + 1 < text.size()) {
            quote = quote || text[i + 1] == '"';
            if (text[i + 1] == '\n' || text[i + 1] == '\r')
                return false;
            i += 2;
            continue;
        }
        if (c == '"')
            bare = true;
        ++i;
    }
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

int32_t Eao_Writer::Write(Eao_Form form, const std::vector<Eao_Value>& values) {
    if (form < 0 || form >= EAO_FORM_COUNT)
        return 1;
    const Eao_Form_Row& row = Eao_Format::Form(form);
    bool repeat = false;
    const std::string shapes = Shapes(row, repeat);
    if (values.size() < shapes.size() || (!repeat && values.size() != shapes.size()))
        return 1;
    std::string text = ".";
    text += Eao_Format::Word(row.word).text;
    for (size_t i = 0; i < values.size(); ++i) {
        const char shape = shapes[i < shapes.size() ? i : shapes.size() - 1];
        const Eao_Value& v = values[i];
        const Eao_Value_Kind kind = Eao_Format::KindOf(shape);
        if ((kind == EAO_NUMBER) != (v.kind == EAO_NUMBER))
            return 1;
        text += i == 0 ? " " : row.separator;
        switch (kind) {
        case EAO_NUMBER:
            AppendNumber(text, shape, v.number);
            break;
        case EAO_NAME:
            if (!IsName(v.text))
                return 1;
            text += v.text;
            break;
        case EAO_STRING:
            if (!IsString(v.text))
                return 1;
            text += '"';
            text += v.text;
            text += '"';
            break;
        case EAO_TEXT:
            if (v.text.find_first_of("\r\n") != std::string::npos)
                return 1;
            text += v.text;
            break;
        }
    }
    text += row.word == EAO_W_PRAGMAWRITE ? "\n" : ";";
    m_out += text;
    return 0;
}
