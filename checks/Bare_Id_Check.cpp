/*
 * Reports integer literals that stand where a named id is expected, in a `case` label or beside
 * `==` or `!=`. ReadRules turns the rules text into spaces; FindBareIds keeps the spaces that
 * apply to a path, splits the source into tokens and walks them once, tracking brace depth and a
 * stack of open switches. A candidate number passes with the text of its operand through one
 * check: its value must lie in a space's range and the operand must match a subject of that space.
 * ScanTree sends the sources below a folder down the same path. Nothing is preprocessed or typed,
 * so a match rests on spelling alone.
 */
#include "checks/Bare_Id_Check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace checks {
namespace {

// `line` is where the token starts, counted from 1. `number` is set for text that begins with a
// digit, floating literals included; IntegerValue sorts those out later.
struct Token {
    std::string text;
    int32_t line;
    bool number;
};

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdent(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Comments, string and character literals and preprocessor lines are dropped: a number in them is no id.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> tokens;
    int32_t line = 1;
    bool lineStart = true;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            while (i < n && s[i] != '\n') {
                // A backslash before the newline carries the directive on to the next line, which
                // is dropped too. The final newline is left for the main loop to count.
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        // Raw strings come before identifiers, or the R would become a name. The closing text is
        // built from the delimiter, so `R"x(` ends at `)x"` and quotes inside don't matter.
        // Newlines within are counted to keep later line numbers right.
        if (c == 'R' && i + 1 < n && s[i + 1] == '"') {
            size_t open = s.find('(', i + 2);
            if (open != std::string::npos) {
                std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
                size_t end = s.find(close, open);
                end = end == std::string::npos ? n : end + close.size();
                for (size_t k = i; k < end; ++k)
                    line += s[k] == '\n';
                i = end;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (i < n && s[i] != c && s[i] != '\n')
                i += s[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t start = i;
            // Letters, separators and dots are taken along, so `0x235`, `440u` and `1'000` are
            // each one token and the separator isn't mistaken for the start of a character
            // literal.
            while (i < n && (IsIdent(s[i]) || s[i] == '\'' || s[i] == '.'))
                ++i;
            tokens.push_back({s.substr(start, i - start), line, true});
            continue;
        }
        if (IsIdentStart(c)) {
            size_t start = i;
            while (i < n && IsIdent(s[i]))
                ++i;
            tokens.push_back({s.substr(start, i - start), line, false});
            continue;
        }
        // These must stay whole for the later steps: `==` marks a comparison, `->` and `::` join
        // an operand, and a `::` cut in two would look like the ':' that ends a case label.
        static const char* const kPairs[] = {"==", "!=", "->", "::", "<=", ">=", "&&", "||", "..."};
        bool pair = false;
        for (const char* p : kPairs) {
            size_t len = std::char_traits<char>::length(p);
            if (s.compare(i, len, p) == 0) {
                tokens.push_back({p, line, false});
                i += len;
                pair = true;
                break;
            }
        }
        if (!pair) {
            tokens.push_back({std::string(1, c), line, false});
            ++i;
        }
    }
    return tokens;
}

// An integer literal's value; false for floating literals and anything else.
bool IntegerValue(const std::string& text, int64_t& value) {
    std::string digits;
    for (char c : text) {
        if (c != '\'')
            digits += c;
    }
    // The suffix letters are no hex digits, so stripping them can't shorten the number itself:
    // `440u` becomes `440`.
    while (!digits.empty() &&
           (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L')) {
        digits.pop_back();
    }
    if (digits.empty() || digits.find('.') != std::string::npos)
        return false;
    // In hex an 'e' is a digit, as in `0x1E`; in a decimal it marks an exponent, so `1e3` is
    // refused.
    bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (!hex && (digits.find_first_of("eE") != std::string::npos))
        return false;
    // strtoull sets errno on overflow but doesn't clear it on success, so it is cleared first.
    // Base 0 lets the prefix choose: `0x235` gives 565 and `010` gives 8. A character left unread,
    // such as the 'f' of `1f`, makes the result false, and `value` must then not be used.
    errno = 0;
    char* end = nullptr;
    value = static_cast<int64_t>(std::strtoull(digits.c_str(), &end, 0));
    return errno == 0 && end && *end == '\0';
}

// An allow pattern wins over a files pattern. With no files pattern the space applies to every
// path that isn't allowed.
bool Applies(const Id_Space& space, const std::string& path) {
    for (const auto& a : space.allowed) {
        if (Matches(a, path))
            return false;
    }
    if (space.files.empty())
        return true;
    for (const auto& f : space.files) {
        if (Matches(f, path))
            return true;
    }
    return false;
}

// The operand with '->' and '::' spelled '.', so that a pattern names components one way.
std::string Components(const std::string& operand) {
    std::string out;
    for (size_t i = 0; i < operand.size(); ++i) {
        if ((operand.compare(i, 2, "->") == 0 || operand.compare(i, 2, "::") == 0)) {
            out += '.';
            ++i;
        } else {
            out += operand[i];
        }
    }
    return out;
}

// Tries the whole operand, then what follows each dot. `data.request->id` is tried as
// `data.request.id`, `request.id` and `id`, so the subject `id` holds it; `valid` isn't held,
// since a cut falls only after a dot.
bool Holds(const Id_Space& space, const std::string& operand) {
    const std::string text = Components(operand);
    for (const auto& s : space.subjects) {
        if (Matches(s, text))
            return true;
        for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
            if (Matches(s, text.substr(dot + 1)))
                return true;
        }
    }
    return false;
}

bool InRange(const Id_Space& space, int64_t value) {
    return value >= space.low && value <= space.high;
}

// The postfix expression that ends at token `last` (identifiers joined by '.', '->', '::', with
// balanced calls and subscripts), as text.
std::string OperandBefore(const std::vector<Token>& t, size_t last) {
    // `i` is the start of the operand found so far and moves left; `wantName` says that a
    // component is still due there. For `Get().id` it takes `id` and the dot, jumps from ')' to
    // its '(' and takes `Get`. If nothing fits, `i` stays at `last + 1` and the text is empty.
    size_t i = last + 1;
    bool wantName = true;
    while (i > 0) {
        const std::string& x = t[i - 1].text;
        if (wantName) {
            if (x == ")" || x == "]") {
                const std::string open = x == ")" ? "(" : "[";
                int32_t depth = 0;
                size_t k = i;
                while (k > 0) {
                    --k;
                    if (t[k].text == x)
                        ++depth;
                    if (t[k].text == open && --depth == 0)
                        break;
                }
                if (depth != 0)
                    break;
                i = k;
                continue; // a call or subscript is followed (to the left) by its name
            }
            if (!t[i - 1].number && IsIdentStart(x[0])) {
                --i;
                wantName = false;
                continue;
            }
            break;
        }
        if (x == "." || x == "->" || x == "::") {
            --i;
            wantName = true;
            continue;
        }
        break;
    }
    std::string text;
    for (size_t k = i; k <= last; ++k)
        text += t[k].text;
    return text;
}

// The mirror of OperandBefore for a number on the left, as in `0x235 != req->id`. Going right, a
// name comes before its brackets, so a call or subscript is accepted only once a name has been
// read; an operand that opens with a bracket or a unary operator gives an empty text.
std::string OperandAfter(const std::vector<Token>& t, size_t first) {
    size_t i = first;
    std::string text;
    bool wantName = true;
    while (i < t.size()) {
        const std::string& x = t[i].text;
        if (wantName) {
            if (t[i].number || !IsIdentStart(x[0]))
                break;
            text += x;
            ++i;
            wantName = false;
            continue;
        }
        if (x == "." || x == "->" || x == "::") {
            text += x;
            ++i;
            wantName = true;
            continue;
        }
        if (x == "(" || x == "[") {
            const std::string close = x == "(" ? ")" : "]";
            int32_t depth = 0;
            while (i < t.size()) {
                text += t[i].text;
                if (t[i].text == x)
                    ++depth;
                if (t[i].text == close && --depth == 0)
                    break;
                ++i;
            }
            ++i;
            continue;
        }
        break;
    }
    return text;
}

struct Open_Switch {
    std::string subject;
    int32_t depth; // the brace depth inside the switch's body
};

} // namespace

bool Matches(const std::string& pattern, const std::string& text) {
    // `star` is the last '*' met and `resume` the text position its run reaches. On a mismatch
    // that run grows by one character and the pattern restarts just after the star; earlier stars
    // need no second try. With `a*b*c` on `aXbYbc`, the first star takes `X` and the second `Yb`.
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Spaces are appended to `spaces`, and the keys after a `space` line apply to the last one. On
// failure those read so far stay in it, so the caller must go by the result.
bool ReadRules(const std::string& text, std::vector<Id_Space>& spaces, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        size_t space = line.find_first_of(" \t", start);
        std::string key = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        std::string value;
        if (space != std::string::npos) {
            size_t v = line.find_first_not_of(" \t", space);
            if (v != std::string::npos)
                value = line.substr(v);
        }
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (value.empty())
            return fail("'" + key + "' needs a value");
        if (key == "space") {
            spaces.push_back({});
            spaces.back().name = value;
            continue;
        }
        if (spaces.empty())
            return fail("'" + key + "' before the first 'space'");
        Id_Space& s = spaces.back();
        if (key == "subject") {
            s.subjects.push_back(value);
        } else if (key == "files") {
            s.files.push_back(value);
        } else if (key == "allow") {
            s.allowed.push_back(value);
        } else if (key == "values") {
            std::istringstream v(value);
            if (!(v >> s.low >> s.high) || s.low > s.high)
                return fail("'values' takes <min> <max>");
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    // A subject may come on any line of its space, so a missing one shows only after the last
    // line.
    for (const auto& s : spaces) {
        if (s.subjects.empty()) {
            error = "space '" + s.name + "' has no subject";
            return false;
        }
    }
    return true;
}

std::vector<Bare_Id> FindBareIds(const std::string& path, const std::string& source,
                                 const std::vector<Id_Space>& spaces) {
    std::vector<const Id_Space*> active;
    for (const auto& s : spaces) {
        if (Applies(s, path))
            active.push_back(&s);
    }
    std::vector<Bare_Id> found;
    if (active.empty())
        return found;
    const std::vector<Token> t = Tokenize(source);
    auto report = [&](const std::string& operand, const Token& num) {
        int64_t value = 0;
        if (!IntegerValue(num.text, value))
            return;
        // The first space that fits, in the order of the rules, takes the finding, so a number is
        // reported once even where spaces overlap.
        for (const Id_Space* s : active) {
            if (InRange(*s, value) && Holds(*s, operand)) {
                found.push_back({path, num.line, s->name, operand + ":" + num.text});
                return;
            }
        }
    };
    std::vector<Open_Switch> switches;
    int32_t depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& x = t[i].text;
        if (x == "switch" && i + 1 < t.size() && t[i + 1].text == "(") {
            int32_t paren = 0;
            std::string subject;
            size_t k = i + 1;
            for (; k < t.size(); ++k) {
                if (t[k].text == "(")
                    ++paren;
                if (t[k].text == ")" && --paren == 0)
                    break;
                if (k > i + 1)
                    subject += t[k].text;
            }
            // The body's brace is counted here and `i` moves onto it, so the loop doesn't count it
            // again. Without a brace nothing is pushed, and the header's tokens are walked like
            // any others.
            if (k + 1 < t.size() && t[k + 1].text == "{") {
                switches.push_back({subject, depth + 1});
                depth += 1;
                i = k + 1;
            }
            continue;
        }
        if (x == "{") {
            ++depth;
        } else if (x == "}") {
            // Tested before `depth` drops, as the stored depth is the one inside the body. For a
            // switch opened at depth 0 that is 1, so the '}' of a block within a case, at depth 2,
            // leaves the switch open.
            if (!switches.empty() && switches.back().depth == depth)
                switches.pop_back();
            --depth;
        } else if (x == "case" && !switches.empty() && i + 1 < t.size()) {
            size_t k = i + 1;
            if (t[k].text == "-" && k + 1 < t.size())
                ++k;
            // Only a lone number counts, so `case 467 + 1:` is passed over. Of a range such as
            // `case 4 ... 7:` the first number is the one checked.
            if (t[k].number && k + 1 < t.size() && (t[k + 1].text == ":" || t[k + 1].text == "...")) {
                report(switches.back().subject, t[k]);
            }
        } else if ((x == "==" || x == "!=") && i > 0 && i + 1 < t.size()) {
            if (t[i + 1].number) {
                report(OperandBefore(t, i - 1), t[i + 1]);
            } else if (t[i - 1].number) {
                report(OperandAfter(t, i + 1), t[i - 1]);
            }
        }
    }
    return found;
}

std::vector<Bare_Id> ScanTree(const std::string& root, const std::vector<Id_Space>& spaces) {
    namespace fs = std::filesystem;
    std::vector<Bare_Id> found;
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(root), end;
    for (; it != end; ++it) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        if (it->is_directory()) {
            // Build trees, git's own folder and test inputs are no sources of the system.
            if (name.rfind("build", 0) == 0 || name[0] == '.' || name == "data" || name == "corpus") {
                // This must come before the iterator advances, since that is when it would enter
                // the folder.
                it.disable_recursion_pending();
            }
            continue;
        }
        std::string ext = p.extension().string();
        if (ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".y")
            files.push_back(p);
    }
    // Directory order is unspecified; sorting keeps the order of the findings the same from run to
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string rel = fs::relative(p, root).generic_string();
        auto more = FindBareIds(rel, text.str(), spaces);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

} // namespace checks
