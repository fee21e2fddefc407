/*
 * Hands preprocessed text to the generated scanner and, beside it, tracks which original file and
 * line the text came from and keeps the last original source lines for messages. Tokens come from
 * one stream or one block of memory through Read; the file stack serves names, line counts and
 * history. LineEnd moves position and history on by a line, while Marker sets them anew from a
 * line marker and may push or pop a stack entry. The queries at the end read that same state, so
 * their answers hold for the point scanning has reached. A file or text must be pushed before Lex
 * returns tokens.
 */
#include "toolchain/asm/Asm_Scanner.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/Screen.h"
#include "platform/win/Files.h"
#include "toolchain/asm/Asm_Keywords.h"
#include "toolchain/asm/Asm_Messages.h"

namespace {

void ScreenFatal(const char* text) {
    TheScreen().FatalInternalError(text, "");
}

Asm_Scanner::Fatal_Handler g_fatal = ScreenFatal;

// ZELT_cpp doubles the backslashes of the names in its markers and escapes their quotes.
std::string Undouble(std::string_view name) {
    std::string out;
    // An escaped quote loses its backslash, and of two backslashes in a row one is kept:
    // C:\\src\\a.s becomes C:\src\a.s. The second of a pair is skipped so that it does not start
    // another escape.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '"')
            continue;
        out += name[i];
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\')
            ++i;
    }
    return out;
}

} // namespace

void Asm_Scanner::SetFatalHandler(Fatal_Handler handler) {
    g_fatal = handler ? handler : ScreenFatal;
}

void Asm_Scanner::Fatal(const char* text) {
    g_fatal(text);
    // Fatal is declared noreturn, so the program has to end here even when an installed handler
    // returns.
    std::abort();
}

Asm_Scanner::Asm_Scanner(BisonHelper& helper) : m_helper(helper), m_flex(this) {}

Asm_Scanner::~Asm_Scanner() {
    for (Source& s : m_files)
        CloseSource(s);
    if (m_owned)
        std::fclose(m_owned);
}

void Asm_Scanner::CloseSource(Source& s) {
    if (s.ownsOriginal && s.original)
        std::fclose(s.original);
    s.original = nullptr;
    s.ownsOriginal = false;
    // Equal read points mark the block as used up, so a file opened later in this entry starts
    // with a fresh read instead of leftover text of the old one.
    s.readAt = 0;
    s.readEnd = 0;
}

bool Asm_Scanner::PushFile(FILE* preprocessed, const char* path, const char* original) {
    if (!preprocessed) {
        m_helper.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_PREPROCESSED_FILE,
                               "Unable to open pre-processed file '%s'", path ? path : "");
        return false;
    }
    m_stream = preprocessed;
    Source s;
    s.name = original ? original : path ? path : "";
    // The history reads a stream of its own, so that the scanner's read-ahead is not disturbed.
    const char* historyPath = original ? original : path;
    if (historyPath) {
        s.original = win::OpenFile(historyPath, "rt");
        s.ownsOriginal = s.original != nullptr;
    }
    m_files.push_back(std::move(s));
    ReadHistoryLine();
    return true;
}

bool Asm_Scanner::PushFile(const char* path, const char* original) {
    FILE* f = win::OpenFile(path, "rt");
    if (!PushFile(f, path, original))
        return false;
    m_owned = f;
    return true;
}

void Asm_Scanner::PushText(std::string_view text, const char* name) {
    // Only a view is kept, here and in the stack entry, so the caller's characters must outlive
    // the scanning. Read turns to them only while no stream is set.
    m_memory = text;
    m_memoryAt = 0;
    Source s;
    s.name = name;
    s.text = text;
    m_files.push_back(std::move(s));
    ReadHistoryLine();
}

bool Asm_Scanner::PopFile() {
    if (m_files.empty())
        Fatal("An attempt was made to pop a file off the stack when the stack contains no entries, "
              "BisonHelper::PopFile()");
    CloseSource(m_files.back());
    // Gives back the includer's lines, which Marker stored oldest first, hence the start of 0.
    // They must be moved out before pop_back destroys the entry.
    m_history = std::move(m_files.back().savedHistory);
    m_historyStart = 0;
    m_files.pop_back();
    return m_files.empty();
}

size_t Asm_Scanner::Read(char* buffer, size_t size) {
    if (m_stream) {
        const size_t n = std::fread(buffer, 1, size, m_stream);
        if (n == 0 && std::ferror(m_stream))
            Fatal("input in flex scanner failed");
        return n;
    }
    const size_t n = std::min(size, m_memory.size() - m_memoryAt);
    std::memcpy(buffer, m_memory.data() + m_memoryAt, n);
    m_memoryAt += n;
    return n;
}

bool Asm_Scanner::Refill(Source& s) {
    if (!s.readBuffer)
        s.readBuffer = std::make_unique<char[]>(READ_BLOCK);
    s.readAt = 0;
    s.readEnd = std::fread(s.readBuffer.get(), 1, READ_BLOCK, s.original);
    return s.readEnd != 0;
}

bool Asm_Scanner::NextOriginalLine(Source& s, std::string& line) {
    if (s.original) {
        // Whole lines out of blocks read ahead; the rest of an overlong line is read and dropped.
        if (s.readAt == s.readEnd && !Refill(s))
            return false;
        line.clear();
        for (;;) {
            const char* from = s.readBuffer.get() + s.readAt;
            const size_t available = s.readEnd - s.readAt;
            const char* end = static_cast<const char*>(std::memchr(from, '\n', available));
            const size_t length = end ? static_cast<size_t>(end - from) : available;
            if (line.size() < MAX_HISTORY_LINE)
                line.append(from, std::min(length, MAX_HISTORY_LINE - line.size()));
            s.readAt += length;
            if (end) {
                ++s.readAt;
                return true;
            }
            // The file ran out without a newline, so what was gathered counts as the last line. A
            // file that does end in a newline gives no extra empty line, as the next call fails at
            // its first Refill.
            if (!Refill(s))
                return true;
        }
    }
    if (s.textAt >= s.text.size() && !s.text.empty())
        return false;
    if (s.text.empty())
        return false;
    const size_t end = s.text.find('\n', s.textAt);
    const size_t stop = end == std::string_view::npos ? s.text.size() : end;
    // For "a\nb" the first call gives "a" and sets textAt to 2, the second gives "b" and sets it
    // to 3, the size, so a third returns false.
    line.assign(s.text.substr(s.textAt, std::min(stop - s.textAt, MAX_HISTORY_LINE)));
    s.textAt = end == std::string_view::npos ? s.text.size() : end + 1;
    return true;
}

void Asm_Scanner::ReadHistoryLine() {
    if (m_files.empty())
        return;
    Source& s = m_files.back();
    const auto cutReturn = [](std::string& line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    };
    // A full history is a ring: the newest line is read into the place, and the storage, of the oldest.
    if (m_history.size() == HISTORY_LINES) {
        auto& oldest = m_history[m_historyStart];
        if (!NextOriginalLine(s, oldest.second))
            return;
        cutReturn(oldest.second);
        oldest.first = s.lines;
        m_historyStart = (m_historyStart + 1) % HISTORY_LINES;
        return;
    }
    std::string& line = m_lineBuffer;
    if (!NextOriginalLine(s, line))
        return;
    cutReturn(line);
    m_history.emplace_back(s.lines, line);
    if (m_history.size() > HISTORY_LINES)
        m_history.erase(m_history.begin());
}

void Asm_Scanner::LineEnd() {
    if (m_files.empty())
        return;
    Source& s = m_files.back();
    ++s.lines;
    ReadHistoryLine();
    // A marker may set the largest line; the lines after it keep that number.
    if (m_override && m_overrideLine < INT32_MAX)
        ++m_overrideLine;
}

void Asm_Scanner::OrderHistory() {
    std::rotate(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(m_historyStart),
                m_history.end());
    m_historyStart = 0;
}

void Asm_Scanner::Marker(const char* text, size_t length) {
    OrderHistory();
    std::string_view t(text, length);
    size_t i = t.find('#') + 1;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    int64_t line = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        // Once the value reaches the limit further digits are skipped, so the 64-bit sum cannot
        // overflow: 99999999999 stops at 9999999999 and is then cut to 2147483647.
        if (line < 0x7FFFFFFF)
            line = line * 10 + (t[i] - '0');
        ++i;
    }
    if (line > 0x7FFFFFFF)
        line = 0x7FFFFFFF;
    std::string name;
    bool named = false;
    int32_t flag = 0;
    const size_t quote = t.find('"', i);
    // The name as written in the source: ZELT_cpp doubles its backslashes.
    if (quote != std::string_view::npos) {
        size_t j = quote + 1;
        while (j < t.size() && t[j] != '"') {
            if (t[j] == '\\' && j + 1 < t.size() && name.size() + 1 < MAX_MARKER_NAME)
                name += t[j++];
            if (name.size() < MAX_MARKER_NAME)
                name += t[j];
            ++j;
        }
        named = true;
        name = Undouble(name);
        ++j;
        while (j < t.size() && (t[j] == ' ' || t[j] == '\t'))
            ++j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9' && flag < 1000)
            flag = flag * 10 + (t[j++] - '0');
    }
    // Messages about the marker itself name the place before it.
    if (flag == 2) {
        // Refused includes still get their closing markers; these are counted off here, or they
        // would pop files that are really open.
        if (m_refusedPushes > 0) {
            --m_refusedPushes;
        } else if (m_files.size() <= 1) {
            // A source line shaped like a marker: the preprocessed file itself must stay open.
            Error(ASM_MSG_STRAY_POP_MARKER, "A line marker returns from an include file, but none is open");
            if (t.back() == '\n')
                LineEnd();
            return;
        } else {
            PopFile();
        }
    } else if (flag == 1) {
        // With 200 files open the next include is reported and counted, and deeper ones are only
        // counted until the count is back at 0.
        if (m_files.size() + m_refusedPushes >= MAX_INCLUDE_DEPTH) {
            if (m_refusedPushes++ == 0)
                Error(ASM_MSG_INCLUDE_TOO_DEEP, "Include files nested deeper than %zu", MAX_INCLUDE_DEPTH);
        } else {
            Source s;
            s.name = name;
            s.lines = 0;
            s.savedHistory = std::move(m_history);
            m_history.clear();
            m_files.push_back(std::move(s));
        }
    }
    m_override = true;
    if (named)
        m_overrideFile = name;
    else if (m_overrideFile.empty() && !m_files.empty())
        m_overrideFile = m_files.back().name;
    m_overrideLine = static_cast<int32_t>(line);
    if (m_files.empty() || m_refusedPushes > 0)
        return;
    Source& top = m_files.back();
    // A new name switches the entry to that file. The same name opens it too when the entry has
    // neither file nor text, as just after a push; in-memory text under its own name is kept.
    if (named && (name != top.name || (!top.original && top.text.empty()))) {
        // The history follows the original file; one that cannot be opened leaves it empty.
        CloseSource(top);
        top.text = {};
        top.name = name;
        top.original = win::OpenFile(name.c_str(), "rt");
        top.ownsOriginal = top.original != nullptr;
        top.lines = 0;
        m_history.clear();
    }
    while (top.lines < m_overrideLine) {
        std::string l;
        if (!NextOriginalLine(top, l))
            break;
        ++top.lines;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        m_history.emplace_back(top.lines, std::move(l));
        if (m_history.size() > HISTORY_LINES)
            m_history.erase(m_history.begin());
    }
}

int32_t Asm_Scanner::Identifier(const char* text, size_t length, Asm_Token_Out value) {
    const std::string_view t(text, length);
    const int32_t token = LookupKeyword(t, m_threadTable, m_helper.syntax);
    if (token != ASM_NO_KEYWORD) {
        value.text.append(t);
        return token;
    }
    if (length > MAX_SYMBOL) {
        Error(ASM_MSG_SYMBOL_TOO_LONG, "Maximum symbol size of 256 characters has been exceeded");
        value.text.append(t.substr(0, MAX_SYMBOL));
    } else {
        value.text.append(t);
    }
    return TK_NAME;
}

int32_t Asm_Scanner::Number(const char* digits, uint32_t base, Asm_Token_Out value) {
    uint64_t v = 0;
    bool over = false;
    for (const char* p = digits; *p; ++p) {
        const char c = *p;
        const uint32_t d =
            c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        v = v * base + d;
        if (v > 0xFFFFFFFFull) {
            over = true;
            v = 0xFFFFFFFFull;
            break;
        }
    }
    if (over)
        Error(ASM_MSG_CONSTANT_TOO_BIG, "Maximum constant exceeded");
    // The bit pattern is kept, so FFFFFFFF in base 16 arrives as -1; the clamped value of too
    // large a constant does as well.
    value.number = static_cast<int32_t>(static_cast<uint32_t>(v));
    return TK_NUMBER;
}

void Asm_Scanner::Error(int32_t id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_helper.VReportMessage(ASM_ERROR, true, id, format, arguments);
    va_end(arguments);
}

void Asm_Scanner::GetFileAndLine(std::string& file, int32_t& line) const {
    // From the first marker on, its numbers win for good over the entry's own count.
    if (m_override) {
        file = m_overrideFile;
        line = m_overrideLine;
        return;
    }
    if (m_files.empty()) {
        file.clear();
        line = 0;
        return;
    }
    file = m_files.back().name;
    line = m_files.back().lines;
}

bool Asm_Scanner::Position(std::string& file, int32_t& line) const {
    if (m_files.empty() && !m_override)
        return false;
    GetFileAndLine(file, line);
    return true;
}

bool Asm_Scanner::SourceLine(int32_t line, std::string& text) const {
    for (size_t i = 0; i < m_history.size(); ++i) {
        // While the history is still filling, the start is 0, so the modulo by the current size is
        // right then too; an empty history never enters the loop.
        const auto& [n, t] = m_history[(m_historyStart + i) % m_history.size()];
        if (n == line) {
            text = t;
            return true;
        }
    }
    return false;
}

std::vector<std::pair<int32_t, std::string>> Asm_Scanner::History() const {
    std::vector<std::pair<int32_t, std::string>> lines;
    lines.reserve(m_history.size());
    for (size_t i = 0; i < m_history.size(); ++i)
        lines.push_back(m_history[(m_historyStart + i) % m_history.size()]);
    return lines;
}
