#pragma once
// The compiler's scanner: tokens of the preprocessed file, the stack of source files its line
// markers name with the line count and text of each original line, pragma lines and inline assembly.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

class IntermediateNode;

namespace cc {

// The value of one token (and, in the parser, of one grammar symbol): plain data, so the parser's
// stacks may be copied freely.
union TokenValue {
    const char* text;
    int32_t integer;
    double real;
    char character;
    ParseNode* node;
};

class Cc_Pragma_Handler {
public:
    virtual ~Cc_Pragma_Handler() = default;
    // The text of a "#pragma" line; 1 when it belongs to statement order (the scanner then delivers
    // it as a token and the parser hands it back without the flag).
    virtual int32_t HandlePragma(const char* line, bool fromScanner) = 0;
};

struct Cc_Scanner_Flex;

class BisonHelper : public Cc_Position_Source {
public:
    static constexpr size_t BUFFER_SIZE = 16384;
    static constexpr size_t MAX_SOURCE_LINE = 2047;
    static constexpr size_t MAX_MARKER_NAME = 2047;
    static constexpr size_t MAX_ASM_TEXT = 4096;
    static constexpr size_t MAX_IDENTIFIER = 255;

    // Where the generated scanner's fatal faults go; the default prints the text and exits with 1.
    using Fatal_Handler = void (*)(const char* text);
    static void SetFatalHandler(Fatal_Handler handler);
    [[noreturn]] static void Fatal(const char* text);

    explicit BisonHelper(ParseHelper& helper);
    ~BisonHelper() override;
    BisonHelper(const BisonHelper&) = delete;
    BisonHelper& operator=(const BisonHelper&) = delete;

    // The main file: the preprocessed input, the original source beside it and the name messages
    // use (the source path). False after error 110.
    bool PushMain(const char* input, const char* original, const char* name);
    // The main file from memory (tests, fuzzing): the text is both input and original source.
    bool PushText(std::string_view text, const char* name);
    // An included file named by a line marker (quoted names are unescaped first); false after
    // error 110.
    bool PushFile(const char* name, const char* original);
    // 0 while files are left, 1 when the stack became empty. Popping an empty stack is fatal.
    int32_t PopFile();
    // Closes every file; the records stay for the nodes that name them.
    void CloseAll();

    // The next token: 0 at the end of the input.
    int32_t Lex(TokenValue& value);
    uint32_t TokensReturned() const { return m_tokens; }
    int32_t LastToken() const { return m_lastToken; }
    // The text of the last token read.
    const std::string& LastText() const { return m_lastText; }
    int32_t CurrentLine() const;
    const char* CurrentSourceLine() const { return m_sourceLine.c_str(); }
    ParsePosition Position() const;
    size_t Depth() const { return m_stack.size(); }

    void SetPragmaHandler(Cc_Pragma_Handler* handler) { m_pragmas = handler; }
    Cc_Pragma_Handler* PragmaHandler() const { return m_pragmas; }

    // Cc_Position_Source
    const Cc_File_Ref* CurrentFile(int32_t& line) const override;
    const Cc_File_Ref* LastFile(int32_t& line) const override;

    // "\"a\\\\b.h\"" gives "a\\b.h"; a text without its quotes is a fatal fault.
    static std::string UnescapeStringLiteral(std::string_view quoted);
    // The intermediate node of one inline-assembly block from its chain of text nodes.
    static IntermediateNode* BuildInlineAsmGroup(ParseHelper& helper, ParseNode* lines);

    // For the generated scanner.
    void ReadSourceLine(char* piece, size_t length);
    // Line marker or pragma line at the start of a line; 1 when the line is delivered as a token.
    // lineStart: the line is not counted yet.
    int32_t LineDirective(const char* text, size_t length, bool lineStart);
    // A pragma token that the parser handed back: its line is counted now when it was not yet.
    void PragmaDone(const char* text);
    int32_t Identifier(const char* text, size_t length, TokenValue& value);
    int32_t Integer(const char* text, uint32_t base, TokenValue& value);
    int32_t Character(const char* text, size_t length, TokenValue& value);
    // A token's text, kept by the nodes' arena (ParseHelper::Nodes) until it is cleared.
    const char* KeepText(const char* text, size_t length);
    void AsmStart() {
        m_asm.clear();
        m_asmOverflow = false;
    }
    void AsmAdd(const char* text, size_t length);
    int32_t AsmToken(TokenValue& value);
    bool AsmPending() const { return !m_asm.empty(); }
    int32_t& AsmDepth() { return m_asmDepth; }
    void PendingMarkerCleared() { m_markerPending = false; }
    bool MarkerPending(int32_t& line, std::string& name) const;

private:
    struct Source {
        const Cc_File_Ref* ref = nullptr;
        FILE* input = nullptr;
        FILE* original = nullptr; // the same handle as input for an included file
        int32_t lineCount = 1;
        bool returnedTo = false;
        bool main = false;
        bool originalEnded = false;
        // The original's text read ahead in blocks: held from begin to end, searched for the next
        // line end up to scanned.
        std::unique_ptr<char[]> ahead;
        size_t capacity = 0;
        size_t begin = 0;
        size_t end = 0;
        size_t scanned = 0;
    };

    const Cc_File_Ref* Ref(const std::string& name);
    bool OpenMain(FILE* input, FILE* original, const char* name);
    void LoadOriginalLine(Source& s);
    void Marker(const char* text, size_t length);
    void CloseSource(Source& s);
    void CountLine();

    ParseHelper& m_helper;
    Cc_Scanner_Flex* m_flex = nullptr; // owned
    Cc_Pragma_Handler* m_pragmas = nullptr;
    std::vector<Source> m_stack;
    // One entry per flag-1 marker still open: true when it pushed a record.
    std::vector<bool> m_markerPushes;
    std::deque<Cc_File_Ref> m_refs;
    std::unordered_map<std::string, const Cc_File_Ref*> m_refByName;
    const Cc_File_Ref* m_last = nullptr;
    int32_t m_lastLine = 0;
    std::string m_sourceLine;
    bool m_markerPending = false;
    int32_t m_markerLine = 0;
    std::string m_markerName;
    uint32_t m_tokens = 0;
    int32_t m_lastToken = 0;
    std::string m_lastText;
    std::string m_asm;
    bool m_asmOverflow = false;
    int32_t m_asmDepth = 0;
    bool m_ended = false;
    bool m_pragmaUncounted = false;
    std::vector<const char*> m_uncountedPragmas;
    std::string m_memory;
};

} // namespace cc
