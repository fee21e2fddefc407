/*
 * Turns raw source text into text without trigraphs, continued lines or comments. Clean and
 * CleanInPlace size the buffer and hand over to CleanInto, which cuts the text into physical
 * lines, joins the continued ones and passes the logical line to Line_Cleaner. That object carries
 * the open comment and the failure flag from line to line and writes through the same cursor as
 * CleanInto. Trigraphs have to go first, since one of them spells the backslash that continues a
 * line, and joining has to precede comment removal, since a comment may run over a continuation.
 */
#include "toolchain/cpp/Cpp_Cleaner.h"

#include <cstring>

#include "toolchain/cpp/Cpp_Reporter.h"
#include "toolchain/cpp/Cpp_Token.h"

namespace {

char TrigraphChar(char c) {
    switch (c) {
    case '=':
        return '#';
    case '/':
        return '\\';
    case '\'':
        return '^';
    case '(':
        return '[';
    case ')':
        return ']';
    case '!':
        return '|';
    case '<':
        return '{';
    case '>':
        return '}';
    case '-':
        return '~';
    default:
        return 0;
    }
}

void ReplaceTrigraphs(std::string& line) {
    if (line.size() < 3 || line.find("??") == std::string::npos)
        return;
    size_t out = 0;
    for (size_t i = 0; i < line.size();) {
        char r;
        if (line[i] == '?' && i + 2 < line.size() && line[i + 1] == '?' &&
            (r = TrigraphChar(line[i + 2])) != 0) {
            line[out++] = r;
            i += 3;
        } else {
            line[out++] = line[i++];
        }
    }
    line.resize(out);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
}

// In -mode=ETPUC: the end of the "#pragma write (...)" text that keeps its comments, or npos when
// the line is no such line; line.size() when the parentheses do not close on it.
size_t PragmaWriteEnd(std::string_view line) {
    size_t i = 0;
    auto white = [&] {
        while (i < line.size() && cpp_chars::IsWhite(line[i]))
            ++i;
    };
    white();
    if (i >= line.size() || line[i] != '#')
        return std::string::npos;
    ++i;
    white();
    if (line.compare(i, 6, "pragma") != 0)
        return std::string::npos;
    i += 6;
    if (i >= line.size() || !cpp_chars::IsWhite(line[i]))
        return std::string::npos;
    ++i;
    white();
    if (line.compare(i, 5, "write") != 0)
        return std::string::npos;
    i += 5;
    int32_t depth = 0;
    bool opened = false;
    while (i < line.size()) {
        // The bracketed text after ::ETPUliteral is skipped up to the first closer of the same
        // kind, so parentheses in it do not count: in write(::ETPUliteral[)]) the first ) leaves
        // depth at 1 and the second ends the text.
        if (line.compare(i, 13, "::ETPUliteral") == 0) {
            size_t j = i + 13;
            while (j < line.size() && cpp_chars::IsWhite(line[j]))
                ++j;
            const char* opens = "([{<";
            const char* closes = ")]}>";
            // strchr also finds the terminating zero of opens, so a zero character in the line has
            // to be ruled out first.
            const char* o = j < line.size() && line[j] != '\0' ? std::strchr(opens, line[j]) : nullptr;
            if (o) {
                size_t close = line.find(closes[o - opens], j + 1);
                if (close == std::string_view::npos)
                    return line.size();
                i = close + 1;
                continue;
            }
        }
        if (line[i] == '(') {
            ++depth;
            opened = true;
        } else if (line[i] == ')') {
            --depth;
            if (opened && depth == 0)
                return i + 1;
        }
        ++i;
    }
    return line.size();
}

// The characters that end a run of ordinary text, and those that end a run inside a literal.
struct Run_Stops {
    // Indexed by the character as unsigned char, since a plain char may be negative. A backslash
    // is a stop in literals alone, where it escapes the next character.
    bool text[256] = {};
    bool literal[256] = {};
    constexpr Run_Stops() {
        for (char c : {'/', '*', '"', '\''})
            text[static_cast<unsigned char>(c)] = true;
        for (char c : {'\\', '"', '\''})
            literal[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Run_Stops kStops;

// The end of the run that starts at i, a character that is no stop, and goes up to the next stop.
size_t RunEnd(std::string_view line, size_t i, const bool (&stops)[256]) {
    size_t j = i + 1;
    while (j < line.size() && !stops[static_cast<unsigned char>(line[j])])
        ++j;
    return j;
}

// Writes the cleaned text through a cursor that never passes the reading position, so the text may
// be cleaned where it stands.
class Out_Cursor {
public:
    explicit Out_Cursor(char* p) : m_p(p) {}
    Out_Cursor& operator+=(char c) {
        *m_p++ = c;
        return *this;
    }
    // The ranges may overlap once something has been removed in front of them, hence memmove.
    void append(const char* s, size_t n) {
        // Where nothing has been taken out yet, the text is already in place.
        if (s != m_p)
            std::memmove(m_p, s, n);
        m_p += n;
    }
    char* End() const { return m_p; }

private:
    char* m_p;
};

class Line_Cleaner {
public:
    Line_Cleaner(const char* name, Cpp_Reporter& reporter, Out_Cursor& out)
        : m_name(name), m_reporter(reporter), m_out(out) {}

    // One logical line (without its new line) made of k physical lines.
    void Line(std::string_view line, size_t from, int32_t lineNo) {
        // The literal flags are local because a literal must end on its logical line, while
        // m_inComment is a member and outlives the call. commentHere says that the open comment
        // began on this line and still owes its space.
        const size_t n = line.size();
        bool commentHere = false;
        bool inString = false;
        bool inChar = false;
        size_t i = from;
        while (i < n) {
            const char c = line[i];
            if (m_inComment) {
                const void* star = std::memchr(line.data() + i, '*', n - i);
                if (!star) {
                    i = n;
                    break;
                }
                i = static_cast<size_t>(static_cast<const char*>(star) - line.data());
                if (i + 1 < n && line[i + 1] == '/') {
                    m_inComment = false;
                    if (commentHere)
                        m_out += ' ';
                    commentHere = false;
                    i += 2;
                } else {
                    ++i;
                }
                continue;
            }
            if (inString || inChar) {
                if (!kStops.literal[static_cast<unsigned char>(c)]) {
                    const size_t j = RunEnd(line, i, kStops.literal);
                    m_out.append(line.data() + i, j - i);
                    i = j;
                    continue;
                }
                m_out += c;
                if (c == '\\' && i + 1 < n) {
                    m_out += line[i + 1];
                    i += 2;
                    continue;
                }
                if ((inString && c == '"') || (inChar && c == '\''))
                    inString = inChar = false;
                ++i;
                continue;
            }
            switch (c) {
            case '/':
                if (i + 1 < n && line[i + 1] == '*') {
                    m_inComment = true;
                    commentHere = true;
                    i += 2;
                    continue;
                }
                if (i + 1 < n && line[i + 1] == '/') {
                    m_out += ' ';
                    i = n;
                    continue;
                }
                break;
            case '*':
                if (i + 1 < n && line[i + 1] == '/') {
                    m_reporter.Report(130, CPP_SEV_WARNING, lineNo, m_name,
                                      "unmatched comment end '*/' found and ignored");
                    m_out.append("*/", 2);
                    i += 2;
                    continue;
                }
                break;
            case '"':
                inString = true;
                break;
            case '\'':
                inChar = true;
                break;
            default: {
                // Copy a run of ordinary characters at once.
                const size_t j = RunEnd(line, i, kStops.text);
                m_out.append(line.data() + i, j - i);
                i = j;
                continue;
            }
            }
            m_out += c;
            ++i;
        }
        if (m_inComment) {
            if (commentHere)
                m_out += ' ';
        } else if (inString || inChar) {
            // An open literal fails the file, yet the next line starts outside it and is still
            // cleaned, so later errors show up in the same run.
            m_reporter.Report(130, CPP_SEV_ERROR, lineNo, m_name, "%s cannot cross line boundaries",
                              inString ? "string literal" : "character constant");
            m_failed = true;
        }
    }

    bool m_inComment = false;
    bool m_failed = false;

private:
    const char* m_name;
    Cpp_Reporter& m_reporter;
    Out_Cursor& m_out;
};

} // namespace

bool Cpp_Cleaner::Clean(std::string_view text, int32_t mode, const char* name, Cpp_Reporter& reporter,
                        std::string& out) {
    // The extra character is for the new line given to a last line that has none. text must not
    // view out, because this resize may move the buffer.
    out.resize(text.size() + 1);
    size_t n = 0;
    const bool ok = CleanInto(text, mode, name, reporter, out.data(), n);
    out.resize(n);
    return ok;
}

bool Cpp_Cleaner::CleanInPlace(std::string& text, int32_t mode, const char* name, Cpp_Reporter& reporter) {
    const size_t size = text.size();
    // Growing may move the buffer, so the view is taken afterwards; it covers the old size and
    // leaves out the spare character.
    text.resize(size + 1);
    size_t n = 0;
    const bool ok = CleanInto(std::string_view(text.data(), size), mode, name, reporter, text.data(), n);
    text.resize(n);
    return ok;
}

bool Cpp_Cleaner::CleanInto(std::string_view text, int32_t mode, const char* name, Cpp_Reporter& reporter,
                            char* to, size_t& written) {
    Out_Cursor out(to);
    if (text.empty()) {
        out += '\n';
        written = 1;
        return true;
    }
    Line_Cleaner cleaner(name, reporter, out);
    std::string line;
    std::string joined;
    int32_t continued = 0;
    bool joinOverflow = false;
    int32_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char* start = text.data() + pos;
        const void* nl = std::memchr(start, '\n', text.size() - pos);
        size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : text.size() - pos;
        pos += len + (nl ? 1 : 0);
        if (len > 0 && start[len - 1] == '\r')
            --len;
        ++lineNo;

        // This mode keeps what stands before the first * of a physical line and looks at no
        // trigraph, continuation or literal: "a = b * c" becomes "a = b ".
        if (mode == CPP_MODE_AUSY) {
            const void* star = std::memchr(start, '*', len);
            out.append(start, star ? static_cast<size_t>(static_cast<const char*>(star) - start) : len);
            out += '\n';
            continue;
        }

        // Most lines are cleaned where they stand; a copy only for trigraphs.
        std::string_view view(start, len);
        if (len >= 3 && view.find("??") != std::string_view::npos) {
            line.assign(start, len);
            ReplaceTrigraphs(line);
            view = line;
        }

        // White space behind the backslash does not undo a continuation. last serves this test,
        // and the trailing blanks of a line that is not continued stay in the text.
        size_t last = view.size();
        while (last > 0 && IsBlank(view[last - 1]))
            --last;
        if (last > 0 && view[last - 1] == '\\') {
            // A continued line: keep it (without the backslash) until the line that ends it.
            size_t piece = last - 1;
            // Joined text is held to 16383 characters: with 16380 collected, a piece of 10 is cut
            // to 3. joinOverflow stops a second report for the same logical line, and reading goes
            // on so that the physical lines are still counted.
            if (joined.size() + piece > JOIN_LIMIT - 1) {
                if (!joinOverflow)
                    reporter.Report(2, CPP_SEV_ERROR, lineNo, name,
                                    "maximum line size of %d characters has been exceeded",
                                    static_cast<int>(JOIN_LIMIT));
                joinOverflow = true;
                cleaner.m_failed = true;
                piece = joined.size() < JOIN_LIMIT - 1 ? JOIN_LIMIT - 1 - joined.size() : 0;
            }
            joined.append(view.data(), piece);
            ++continued;
            continue;
        }
        int32_t physical = 1;
        if (continued) {
            size_t piece = view.size();
            if (joined.size() + piece > JOIN_LIMIT - 1) {
                if (!joinOverflow)
                    reporter.Report(2, CPP_SEV_ERROR, lineNo, name,
                                    "maximum line size of %d characters has been exceeded",
                                    static_cast<int>(JOIN_LIMIT));
                cleaner.m_failed = true;
                piece = joined.size() < JOIN_LIMIT - 1 ? JOIN_LIMIT - 1 - joined.size() : 0;
            }
            // After trigraph replacement view points into line, so it has to be copied to joined
            // before the swap changes what line holds.
            joined.append(view.data(), piece);
            line.swap(joined);
            joined.clear();
            view = line;
            physical = continued + 1;
            continued = 0;
            joinOverflow = false;
        }

        size_t from = 0;
        if (mode == CPP_MODE_ETPUC && !cleaner.m_inComment) {
            const size_t end = PragmaWriteEnd(view);
            if (end != std::string_view::npos) {
                out.append(view.data(), end);
                from = end;
            }
        }
        if (from < view.size() || from == 0)
            cleaner.Line(view, from, lineNo);
        out += '\n';
        // A line joined from three physical ones is followed by three new lines, one written above
        // and two here, so the lines after it keep their numbers.
        for (int32_t k = 1; k < physical; ++k)
            out += '\n';
    }
    if (continued) {
        reporter.Report(130, CPP_SEV_ERROR, lineNo, name, "File cannot end with backslash line continuation");
        cleaner.m_failed = true;
    }
    if (cleaner.m_inComment) {
        reporter.Report(131, CPP_SEV_ERROR, lineNo, name, "File cannot end with an open comment");
        cleaner.m_failed = true;
    }
    written = static_cast<size_t>(out.End() - to);
    return !cleaner.m_failed;
}
