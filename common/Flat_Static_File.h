#pragma once
// A whole text file in memory: one buffer and an array of line starts, so that a text window reaches
// any line by index without scanning. The object can instead hold a set of fixed-width writeable
// lines that a partner fills with rendered text, or private copies of a range of another file's lines.
//
// Line ends are those of Text: LF, CR LF, LF CR, a lone CR, or the end of the text. A read file's
// length counts its terminating zero; a trailing control-Z (an old end-of-file mark) becomes that
// zero. Read and write failures leave nothing loaded and their text in message().

#include <cstddef>
#include <cstdint>
#include <memory>

// The search request of the text windows.
struct Text_Search {
    static constexpr int32_t TEXT_SIZE = 1000;

    uint8_t case_sensitive = 0;
    uint8_t whole_word = 0;
    int32_t count = 1;       // the occurrence to find, 1 = the first
    int32_t start_line = -1; // -1 not set, 0 from the top
    int32_t found_line = -1; // -1 none
    char text[TEXT_SIZE] = {};
    int32_t length = 0;

    // "text,3,w": the text before the first comma, then options: a non-zero number is the occurrence,
    // "t" from the top, "w" whole words, "c" case-sensitive. The request is not modified.
    void set(const char* request);
    // At most 999 characters; null is the empty text.
    void set_text(const char* text);
};

class Flat_Static_File {
public:
    static constexpr size_t MESSAGE_SIZE = 1000;
    static constexpr int32_t MAX_BUFFER = 10000000;

    Flat_Static_File();
    virtual ~Flat_Static_File();
    Flat_Static_File(const Flat_Static_File&) = delete;
    Flat_Static_File& operator=(const Flat_Static_File&) = delete;

    void free_lines();
    // The bytes alone, no line index.
    int32_t read_file(const char* path);
    int32_t read(const char* path);
    // 1 (nothing loaded) unless 1 <= length <= MAX_BUFFER.
    int32_t set_buffer(const char* bytes, int32_t length);
    int32_t write(const char* path, const char* bytes, int32_t length);
    // Writes the text without the terminating zero that reading added; 1 when nothing is loaded.
    int32_t save(const char* path);
    bool is_loaded() const;
    // length() bytes, owned by the caller; null when nothing is loaded.
    std::unique_ptr<char[]> copy_buffer() const;

    // The index is clamped to the lines there are.
    const char* get_line(int32_t index) const;
    // The line's content without its line end, cut to size - 1 characters; 1 for a line outside.
    int32_t copy_line(int32_t index, char* buffer, size_t size) const;
    const char* const* GetLineArray(int32_t first, int32_t last) const;

    void OpenWriteableLines(int32_t count, int32_t width);
    char* GetWriteableLine(int32_t index);
    int32_t preload(const Flat_Static_File& source, int32_t first, int32_t last);

    // The line equal to text nearest to line (the lower on a tie): how 3 when it is line itself,
    // 2 another; none: how 1 while line is a line of the file, else line 0, how 0 and result 1.
    int32_t find_line(const char* text, int32_t& line, int32_t& how) const;
    void find_start(int32_t& line, int32_t& column) const;
    // The incremental search of the text windows: after (line, column), ignoring case, across line ends.
    int32_t find_text(const char* text, int32_t& line, int32_t& column) const;
    int32_t find(Text_Search& search) const;
    int32_t find_next(Text_Search& search) const;

    const char* message() const { return m_message.get(); }
    int32_t line_count() const { return m_lineCount; }
    int32_t length() const { return m_length; }
    bool is_writeable() const { return m_writeable != 0; }

private:
    void SetMessage(const char* format, const char* path);
    void BuildIndex();
    void AllocateLineArray(int32_t count);
    bool MatchAcrossLines(const char* text, int32_t line, const char* p) const;
    bool IsContiguous() const;

    std::unique_ptr<char[]> m_message;
    char* m_text;
    std::unique_ptr<char[]> m_ownedText;
    char** m_lines;
    std::unique_ptr<char*[]> m_ownedLines;
    std::unique_ptr<std::unique_ptr<char[]>[]> m_separateLines;
    char* m_builtinLine;
    uint8_t m_writeable = 0;
    int32_t m_length = 1;
    int32_t m_lineCount = 1;
    // Bytes that save() writes: the file's text without the zero or control-Z at its end.
    int32_t m_textBytes = 0;
    int32_t m_lineArrays = 0;
    int32_t m_separateLineCount = 0;
    int32_t m_messageBuffers = 0;
    int32_t m_textBuffers = 0;
};

// 0 the same bytes, 1 different, 2 only the first unreadable, 3 only the second, 4 both.
int32_t compare_files(const char* first, const char* second);
