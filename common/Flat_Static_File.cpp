/*
 * Loads a text into memory and gives access to it by line and by search. The text is one owned
 * buffer with an array of pointers to the line starts, or, after preload, a set of separately
 * owned lines. Loading begins with free_lines(), or reaches it once the copies are made, and so
 * passes through a state with one empty line, which keeps m_lines usable when nothing is loaded.
 * Counters follow the allocations and releases, and the destructor reports those that do not
 * return to zero. Searches work on the line pointers, so BuildIndex has to run before them on a
 * text read from a file.
 */
#include "common/Flat_Static_File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"

namespace {

// What an object holds when nothing is loaded; never written and never freed.
char g_emptyText[1] = {0};

constexpr char CONTROL_Z = 26;

// The zero that ends the text also ends its last line.
bool IsLineEndChar(char c) {
    return c == 0 || c == '\r' || c == '\n';
}

char Fold(char c) {
    return static_cast<char>(Text::Tables().at(TEXT_FOLD, c));
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

size_t ContentLength(const char* line) {
    return static_cast<size_t>(Text::LineEnd(line) - line);
}

// A text line end: CR LF counts as one.
const char* SkipTextLineEnd(const char* t) {
    return (t[0] == '\r' && t[1] == '\n') ? t + 2 : t + 1;
}

} // namespace

// ---- Text_Search

void Text_Search::set(const char* request) {
    // Takes a request such as "abc, 2, w": the text first, then in any order a number for the
    // occurrence wanted and option letters. This example sets the text "abc", count 2 and
    // whole_word.
    case_sensitive = 0;
    whole_word = 0;
    count = 1;
    start_line = -1;
    found_line = -1;
    set_text(nullptr);
    if (!request)
        return;
    // The first comma ends the text, so a search text with a comma in it has to go through
    // set_text().
    const char* comma = std::strchr(request, ',');
    size_t textLength = comma ? static_cast<size_t>(comma - request) : std::strlen(request);
    if (textLength > TEXT_SIZE - 1)
        textLength = TEXT_SIZE - 1;
    std::memcpy(text, request, textLength);
    text[textLength] = 0;
    length = static_cast<int32_t>(textLength);
    while (comma) {
        const char* piece = comma + 1;
        comma = std::strchr(piece, ',');
        // atoi gives 0 for a piece that is no number, which sends it on to the option letters. A
        // literal 0 matches no letter either and leaves count as it was.
        int32_t number = std::atoi(piece);
        if (number != 0) {
            count = number;
            continue;
        }
        // The first letter after the white space decides, so "word" works like "w".
        switch (Text::SkipWhite(piece)[0]) {
        case 't':
        case 'T':
            start_line = 0;
            break;
        case 'w':
        case 'W':
            whole_word = 1;
            break;
        case 'c':
        case 'C':
            case_sensitive = 1;
            break;
        default:
            break;
        }
    }
}

void Text_Search::set_text(const char* newText) {
    size_t n = newText ? std::strlen(newText) : 0;
    if (n > TEXT_SIZE - 1)
        n = TEXT_SIZE - 1;
    // With n at 0 newText may be null and must not reach memcpy.
    if (n > 0)
        std::memcpy(text, newText, n);
    text[n] = 0;
    // find() compares this many characters, so length has to change together with text.
    length = static_cast<int32_t>(n);
}

// ---- Flat_Static_File

Flat_Static_File::Flat_Static_File()
    : m_message(new char[MESSAGE_SIZE]), m_text(g_emptyText), m_lines(&m_builtinLine),
      m_builtinLine(g_emptyText) {
    ++m_messageBuffers;
    m_message[0] = 0;
}

Flat_Static_File::~Flat_Static_File() {
    free_lines();
    m_message.reset();
    --m_messageBuffers;
    // Everything was released just above, so a counter that is not zero means an allocation and a
    // release that do not match.
    if (m_lineArrays != 0 || m_separateLineCount != 0 || m_messageBuffers != 0 || m_textBuffers != 0)
        TheScreen().Unrecoverable("Memory leak, Flat_Static_File::~Flat_Static_File()", "");
}

void Flat_Static_File::free_lines() {
    if (m_separateLines) {
        m_separateLines.reset();
        // Needs the old m_lineCount, which is reset further down.
        m_separateLineCount -= m_lineCount;
    }
    if (m_ownedLines) {
        m_ownedLines.reset();
        --m_lineArrays;
    }
    if (m_ownedText) {
        m_ownedText.reset();
        --m_textBuffers;
    }
    m_text = g_emptyText;
    m_builtinLine = g_emptyText;
    m_lines = &m_builtinLine;
    m_lineCount = 1;
    // The length counts the ending zero of the empty text, while m_textBytes, the part that save()
    // writes, is 0.
    m_length = 1;
    m_textBytes = 0;
    m_writeable = 0;
}

// The format must have a single %s for the path. A longer message is cut to the buffer.
void Flat_Static_File::SetMessage(const char* format, const char* path) {
    std::snprintf(m_message.get(), MESSAGE_SIZE, format, path ? path : "");
}

// Reads the raw bytes and builds no line index, so the lines still show the one empty line. After
// a failure the object is empty and the message says why.
int32_t Flat_Static_File::read_file(const char* path) {
    free_lines();
    File_Name name;
    FILE* file = name.set(path) == 0 ? name.open("rb") : nullptr;
    if (!file) {
        SetMessage("Unable to open file \"%s\".", path);
        return 1;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    // The upper bound leaves room for the added zero, and for read() to raise m_length by one.
    bool ok = size >= 0 && size < INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0;
    std::unique_ptr<char[]> buffer;
    if (ok) {
        // The nothrow form turns a lack of memory into the ordinary read error.
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
        ok = buffer != nullptr;
    }
    if (ok)
        ok = std::fread(buffer.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!ok) {
        SetMessage("File %s was not read correctly for unknown reasons.", path);
        return 1;
    }
    // An extra byte that m_length does not count.
    buffer[size] = 0;
    m_ownedText = std::move(buffer);
    ++m_textBuffers;
    m_text = m_ownedText.get();
    m_length = static_cast<int32_t>(size);
    m_textBytes = m_length;
    return 0;
}

int32_t Flat_Static_File::read(const char* path) {
    if (read_file(path) != 0)
        return 1;
    // One control-Z at the very end marks the end of a text and is replaced by a zero. For the
    // three bytes "ab" and control-Z, m_textBytes becomes 2, so save() writes the text without it.
    if (m_length > 0 && m_text[m_length - 1] == CONTROL_Z) {
        m_text[m_length - 1] = 0;
        --m_textBytes;
    } else {
        m_text[m_length] = 0;
    }
    // From here the length includes the ending zero, unlike after read_file().
    ++m_length;
    BuildIndex();
    return 0;
}

void Flat_Static_File::AllocateLineArray(int32_t count) {
    m_ownedLines = std::make_unique<char*[]>(static_cast<size_t>(count));
    ++m_lineArrays;
    m_lines = m_ownedLines.get();
    m_lineCount = count;
}

// The pointers lead into the one text and nothing is cut up, so a line runs on into the next one
// and its end must be looked for. Counting and stepping must agree on what a line is, or the array
// would be filled wrongly.
void Flat_Static_File::BuildIndex() {
    int32_t count = Text::LineCount(m_text);
    AllocateLineArray(count);
    char* p = m_text;
    for (int32_t i = 0; i < count; ++i) {
        m_lines[i] = p;
        p = Text::NextLine(p);
    }
}

int32_t Flat_Static_File::set_buffer(const char* bytes, int32_t length) {
    // Releases the old text before copying, so bytes must not point into this object. Bad
    // arguments leave it empty.
    free_lines();
    if (!bytes || length < 1 || length > MAX_BUFFER)
        return 1;
    m_ownedText = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
    ++m_textBuffers;
    std::memcpy(m_ownedText.get(), bytes, static_cast<size_t>(length));
    m_ownedText[length] = 0;
    m_text = m_ownedText.get();
    m_length = length;
    m_textBytes = length;
    return 0;
}

int32_t Flat_Static_File::write(const char* path, const char* bytes, int32_t length) {
    File_Name name;
    FILE* file = name.set(path) == 0 ? name.open("wb") : nullptr;
    if (!file) {
        SetMessage("Unable to open file \"%s\".", path);
        return 1;
    }
    bool ok = length >= 0 && (bytes || length == 0);
    if (ok && length > 0)
        ok = std::fwrite(bytes, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    // Buffered data may reach the disk only at the close, so a failure here is a failed write.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        SetMessage("File %s was not written correctly for unknown reasons.", path);
        return 1;
    }
    return 0;
}

int32_t Flat_Static_File::save(const char* path) {
    if (!is_loaded())
        return 1;
    // Writes m_textBytes rather than m_length, which keeps the ending zero of a text from read()
    // out of the file.
    return write(path, m_text, m_textBytes);
}

bool Flat_Static_File::is_loaded() const {
    // Compares addresses, not contents: a file of zero bytes counts as loaded, while an object
    // filled by preload() does not, since its m_text stays the shared empty text.
    return m_text != g_emptyText;
}

std::unique_ptr<char[]> Flat_Static_File::copy_buffer() const {
    // Null also stands for a loaded text of length 0. The copy has m_length bytes, so after
    // read_file() it carries no ending zero.
    if (m_length <= 0 || !is_loaded())
        return nullptr;
    auto copy = std::make_unique<char[]>(static_cast<size_t>(m_length));
    std::memcpy(copy.get(), m_text, static_cast<size_t>(m_length));
    return copy;
}

const char* Flat_Static_File::get_line(int32_t index) const {
    if (index < 0)
        index = 0;
    if (index > m_lineCount - 1)
        index = m_lineCount - 1;
    return m_lines[index];
}

int32_t Flat_Static_File::copy_line(int32_t index, char* buffer, size_t size) const {
    // Unlike get_line(), a bad index is an error here. A line that is too long is cut and still
    // gives 0.
    if (index < 0 || index > m_lineCount - 1 || !buffer || size == 0)
        return 1;
    size_t n = ContentLength(m_lines[index]);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, m_lines[index], n);
    buffer[n] = 0;
    return 0;
}

const char* const* Flat_Static_File::GetLineArray(int32_t first, int32_t last) const {
    if (first < 0 || first > last || last > m_lineCount - 1)
        TheScreen().FatalInternalError(
            "A bad request for file lines has been detected in Flat_Static_File::GetLineArray().", "");
    // The pointers lead into this object and end with the next load or preload.
    return m_lines + first;
}

void Flat_Static_File::OpenWriteableLines(int32_t count, int32_t width) {
    free_lines();
    if (count < 1)
        count = 1;
    // Computed in 64 bits so that the test below sees the true product. Three lines of width 10
    // take 33 bytes and start at 0, 11 and 22.
    int64_t total = static_cast<int64_t>(count) * (static_cast<int64_t>(width) + 1);
    if (width < 0 || total > INT32_MAX)
        TheScreen().FatalInternalError("Overflow, Flat_Static_File::OpenWriteableLines()", "");
    // The buffer starts as zeros, so the lines begin empty and stay terminated as long as at most
    // width characters are written to each.
    m_ownedText = std::make_unique<char[]>(static_cast<size_t>(total));
    ++m_textBuffers;
    m_text = m_ownedText.get();
    AllocateLineArray(count);
    for (int32_t i = 0; i < count; ++i)
        m_lines[i] = m_text + static_cast<int64_t>(i) * (width + 1);
    m_length = static_cast<int32_t>(total);
    m_textBytes = m_length;
    m_writeable = 1;
}

char* Flat_Static_File::GetWriteableLine(int32_t index) {
    // Lines from a file or from preload() are refused, since m_writeable is set by
    // OpenWriteableLines() alone.
    if (!m_writeable || index < 0 || index > m_lineCount - 1)
        TheScreen().FatalInternalError("Flat_Static_File::GetWriteableLine()", "");
    return m_lines[index];
}

int32_t Flat_Static_File::preload(const Flat_Static_File& source, int32_t first, int32_t last) {
    if (first < 0 || first > last || last > source.m_lineCount - 1)
        TheScreen().FatalInternalError(
            "A bad windows memory object has been detected in Flat_Static_File::preload()", "");
    // Copied before anything is released, so that a file may preload from itself.
    int32_t count = last - first + 1;
    auto copies = std::make_unique<std::unique_ptr<char[]>[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const char* line = source.m_lines[first + i];
        size_t n = ContentLength(line);
        copies[i] = std::make_unique<char[]>(n + 1);
        std::memcpy(copies[i].get(), line, n);
        copies[i][n] = 0;
    }
    free_lines();
    m_separateLines = std::move(copies);
    m_separateLineCount += count;
    AllocateLineArray(count);
    for (int32_t i = 0; i < count; ++i)
        m_lines[i] = m_separateLines[i].get();
    return 0;
}

// Looks for the whole line equal to text that lies nearest to line. The value of how tells the
// outcome: 3 found at line itself, 2 found elsewhere, 1 not found but line is valid and kept, 0
// not found and line was out of range, with line set to 0 and a result of 1.
int32_t Flat_Static_File::find_line(const char* text, int32_t& line, int32_t& how) const {
    size_t length = text ? std::strlen(text) : 0;
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        const char* candidate = m_lines[i];
        if (ContentLength(candidate) != length || (length > 0 && std::memcmp(candidate, text, length) != 0))
            continue;
        // Line may hold any value on entry, so the difference is taken in 64 bits.
        int64_t distance = static_cast<int64_t>(i) - line;
        if (distance < 0)
            distance = -distance;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best >= 0) {
        how = best == line ? 3 : 2;
        line = best;
        return 0;
    }
    if (line >= 0 && line < m_lineCount) {
        how = 1;
        return 0;
    }
    line = 0;
    how = 0;
    return 1;
}

void Flat_Static_File::find_start(int32_t& line, int32_t& column) const {
    line = 0;
    // find_text() starts one past the column, so -1 makes it begin at column 0.
    column = -1;
}

// Compares without regard to case. A line end in text matches whichever line end the file has
// there, and the comparison goes on at the next line pointer, so it also works for separately
// stored lines.
bool Flat_Static_File::MatchAcrossLines(const char* text, int32_t line, const char* p) const {
    const char* t = text;
    while (*t) {
        if (*t == '\r' || *t == '\n') {
            if (!IsLineEndChar(*p) || ++line >= m_lineCount)
                return false;
            t = SkipTextLineEnd(t);
            p = m_lines[line];
            continue;
        }
        if (IsLineEndChar(*p) || Fold(*t) != Fold(*p))
            return false;
        ++t;
        ++p;
    }
    return true;
}

int32_t Flat_Static_File::find_text(const char* text, int32_t& line, int32_t& column) const {
    if (!text || !*text || line < 0 || line >= m_lineCount)
        return 1;
    int32_t startLine = line;
    // Starting after the last hit lets a caller repeat the call with the same two variables to
    // walk through the matches.
    int32_t startColumn = column + 1;
    if (startColumn < 0)
        startColumn = 0;
    const char first = Fold(text[0]);
    for (int32_t l = startLine; l < m_lineCount; ++l) {
        const char* p = m_lines[l];
        size_t n = ContentLength(p);
        for (size_t c = (l == startLine ? static_cast<size_t>(startColumn) : 0); c < n; ++c) {
            if (Fold(p[c]) == first && MatchAcrossLines(text, l, p + c)) {
                line = l;
                column = static_cast<int32_t>(c);
                return 0;
            }
        }
    }
    // The loop above tries positions inside the line contents, never a line end. A text that
    // begins with a line end is therefore matched from the start of a following line, and that
    // line is reported with column 0.
    if (text[0] == '\r' || text[0] == '\n') {
        const char* rest = SkipTextLineEnd(text);
        for (int32_t l = startLine + 1; l < m_lineCount; ++l) {
            if (MatchAcrossLines(rest, l, m_lines[l])) {
                line = l;
                column = 0;
                return 0;
            }
        }
    }
    return 1;
}

bool Flat_Static_File::IsContiguous() const {
    return is_loaded() && !m_separateLines && m_lines[0] == m_text;
}

int32_t Flat_Static_File::find(Text_Search& search) const {
    // This also ends a find_next() series after a hit in the last line.
    if (search.start_line >= m_lineCount || search.length <= 0)
        return 1;
    const int32_t start = search.start_line < 0 ? 0 : search.start_line;
    const size_t n = static_cast<size_t>(search.length);
    const char* text = search.text;
    const bool contiguous = IsContiguous();
    const char* textEnd = m_text + m_length;
    int32_t occurrences = 0;
    for (int32_t l = start; l < m_lineCount; ++l) {
        const char* lineStart = m_lines[l];
        // A read file is one text, so a match may run on into the next line; private line copies are
        // searched line by line.
        const char* lineEnd = !contiguous           ? lineStart + std::strlen(lineStart)
                              : l + 1 < m_lineCount ? m_lines[l + 1]
                                                    : textEnd;
        for (const char* p = lineStart; p < lineEnd; ++p) {
            // A quick first test that ignores case; the full comparison below applies the case
            // option.
            if (Upper(*p) != Upper(text[0]))
                continue;
            // Both texts end in a zero that the search text never holds, so no comparison runs past
            // the buffer.
            bool matches =
                search.case_sensitive ? std::strncmp(p, text, n) == 0 : Text::CompareNNoCase(p, text, n) == 0;
            if (!matches)
                continue;
            if (search.whole_word) {
                // A zero is the end of a text (or of a writeable line) and so bounds a word.
                bool atStart = p == lineStart && (!contiguous || p == m_text);
                // The atStart test comes first so that p[-1] is never read in front of the buffer.
                if (!atStart && p[-1] != 0 && !Text::IsWhite(p[-1]))
                    continue;
                if (p[n] != 0 && !Text::IsWhite(p[n]))
                    continue;
            }
            // The search moves on by one character after a hit, so overlapping matches count: "aa"
            // occurs twice in "aaa".
            if (++occurrences == search.count) {
                search.found_line = l;
                return 0;
            }
        }
    }
    return 1;
}

// Goes on at the line after the last hit, so other matches in that line are passed over. The count
// applies anew: with 2, it is the second occurrence from there.
int32_t Flat_Static_File::find_next(Text_Search& search) const {
    search.start_line = search.found_line + 1;
    return find(search);
}

// Returns 0 for equal contents, 1 for different ones, 2 when the first file cannot be read, 3 for
// the second and 4 for both.
int32_t compare_files(const char* first, const char* second) {
    // The raw bytes: a control-Z at the end is a byte like any other here.
    Flat_Static_File a;
    Flat_Static_File b;
    bool firstRead = a.read_file(first) == 0;
    bool secondRead = b.read_file(second) == 0;
    if (!firstRead && !secondRead)
        return 4;
    if (!firstRead)
        return 2;
    if (!secondRead)
        return 3;
    if (a.length() != b.length())
        return 1;
    std::unique_ptr<char[]> bytesA = a.copy_buffer();
    std::unique_ptr<char[]> bytesB = b.copy_buffer();
    // Two empty files have no copies to compare, so the length is tested first.
    if (a.length() > 0 && std::memcmp(bytesA.get(), bytesB.get(), static_cast<size_t>(a.length())) != 0)
        return 1;
    return 0;
}
