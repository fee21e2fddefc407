#pragma once
// The assembler's scanner: tokens of the preprocessed text, the line markers that give each token its
// original file and line, and the last four original source lines that messages print.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolchain/asm/BisonHelper.h"

enum Asm_Scanner_Message : int32_t {
    ASM_MSG_SYMBOL_TOO_LONG = 54415,
    ASM_MSG_CONSTANT_TOO_BIG = 47357,
    ASM_MSG_UNTERMINATED_STRING = 31847,
    ASM_MSG_STRAY_POP_MARKER = 31848,
    ASM_MSG_INCLUDE_TOO_DEEP = 31849,
};

struct Asm_Token_Value {
    int32_t number = 0;
    std::string text;
};

// Where the generated scanner writes a token's number and text: the caller's own storage, so that a
// token is not copied once more on its way to the parser.
struct Asm_Token_Out {
    int32_t& number;
    std::string& text;
};

class Asm_Scanner;

// The generated scanner, called straight from the token loop.
int asm_lex(Asm_Token_Out value, void* scanner);

// The generated scanner's state.
struct Asm_Scanner_Flex {
    explicit Asm_Scanner_Flex(Asm_Scanner* owner);
    ~Asm_Scanner_Flex();
    Asm_Scanner_Flex(const Asm_Scanner_Flex&) = delete;
    Asm_Scanner_Flex& operator=(const Asm_Scanner_Flex&) = delete;
    int32_t Next(Asm_Token_Out value) { return asm_lex(value, scanner); }
    void* scanner = nullptr;
};

class Asm_Scanner : public Asm_Source_Position {
public:
    static constexpr size_t BUFFER_SIZE = 16384;
    static constexpr size_t MAX_SYMBOL = 256;
    static constexpr size_t MAX_HISTORY_LINE = 2047;
    static constexpr size_t MAX_MARKER_NAME = 2048;
    static constexpr size_t MAX_INCLUDE_DEPTH = 200;
    static constexpr size_t HISTORY_LINES = 4;

    // Where the scanner's fatal faults go; the default ends the program through the message sink.
    using Fatal_Handler = void (*)(const char* text);
    static void SetFatalHandler(Fatal_Handler handler);
    [[noreturn]] static void Fatal(const char* text);

    explicit Asm_Scanner(BisonHelper& helper);
    ~Asm_Scanner() override;
    Asm_Scanner(const Asm_Scanner&) = delete;
    Asm_Scanner& operator=(const Asm_Scanner&) = delete;

    // The preprocessed stream (not owned) and, for the history, the file it came from; false with
    // 54139 when the stream is missing.
    bool PushFile(FILE* preprocessed, const char* path, const char* original);
    bool PushFile(const char* path, const char* original);
    // In-memory text, for tests and fuzzing; the history reads the same text.
    void PushText(std::string_view text, const char* name);
    // True when the stack is empty afterwards. Popping an empty stack is fatal.
    bool PopFile();

    int32_t Lex(Asm_Token_Value& value) { return Lex(value.number, value.text); }
    int32_t Lex(int32_t& number, std::string& text) {
        number = 0;
        text.clear();
        return m_files.empty() ? 0 : m_flex.Next({number, text});
    }
    void GetFileAndLine(std::string& file, int32_t& line) const;

    void SetThreadTable(bool on) { m_threadTable = on; }
    bool ThreadTable() const { return m_threadTable; }
    int32_t Syntax() const { return m_helper.syntax; }
    size_t Depth() const { return m_files.size(); }

    // Asm_Source_Position
    bool Position(std::string& file, int32_t& line) const override;
    bool SourceLine(int32_t line, std::string& text) const override;
    std::vector<std::pair<int32_t, std::string>> History() const override;

    // For the generated scanner.
    size_t Read(char* buffer, size_t size);
    void LineEnd();
    void Marker(const char* text, size_t length);
    int32_t Identifier(const char* text, size_t length, Asm_Token_Out value);
    int32_t Number(const char* digits, uint32_t base, Asm_Token_Out value);
    void Error(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    struct Source {
        std::string name;
        FILE* original = nullptr;
        bool ownsOriginal = false;
        // In-memory history: the text and the read point.
        std::string_view text;
        size_t textAt = 0;
        int32_t lines = 1;
        std::vector<std::pair<int32_t, std::string>> savedHistory;
        // The original file's text read ahead of the history.
        std::unique_ptr<char[]> readBuffer;
        size_t readAt = 0;
        size_t readEnd = 0;
    };
    static constexpr size_t READ_BLOCK = 16384;

    void ReadHistoryLine();
    // Puts the oldest history line first again, for the code that edits the history as a list.
    void OrderHistory();
    // The next line of the original into "line", which is left as it was when there is none.
    bool NextOriginalLine(Source& s, std::string& line);
    bool Refill(Source& s);
    void CloseSource(Source& s);

    BisonHelper& m_helper;
    Asm_Scanner_Flex m_flex;
    FILE* m_stream = nullptr;
    FILE* m_owned = nullptr;
    std::string_view m_memory;
    size_t m_memoryAt = 0;
    std::vector<Source> m_files;
    size_t m_refusedPushes = 0;
    bool m_override = false;
    std::string m_overrideFile;
    int32_t m_overrideLine = 0;
    // The last lines read, oldest first from m_historyStart on.
    std::vector<std::pair<int32_t, std::string>> m_history;
    size_t m_historyStart = 0;
    bool m_threadTable = false;
    std::string m_lineBuffer; // the line being read for the history, kept for its storage
};
