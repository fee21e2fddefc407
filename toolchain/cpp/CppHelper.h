#pragma once
// The preprocessor's state for one run: settings from the command line, the include stack, the
// output line, conditional inclusion, the directive parser and the macro engine. Main runs the
// whole program and returns its exit code; an instance holds no state beyond itself, so a fresh one
// starts a fresh run.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolchain/cpp/Cpp_Cleaner.h"
#include "toolchain/cpp/Cpp_Expander.h"
#include "toolchain/cpp/Cpp_Lexer.h"
#include "toolchain/cpp/Cpp_Macros.h"
#include "toolchain/cpp/Cpp_Parser.h"
#include "toolchain/cpp/Cpp_Reporter.h"

struct Cpp_Settings {
    std::string programPath;
    std::string source; // as given, a leading ".\" or "./" removed
    std::string output;
    bool outputGiven = false;
    int32_t mode = CPP_MODE_NONE;
    std::vector<std::string> includeDirs;
    std::vector<std::string> defines;
    bool depOnly = false;
    bool macroOnly = false;
};

class CppHelper : private Cpp_Position_Source, private Cpp_Dynamic_Values {
public:
    static constexpr int32_t MAX_INCLUDE_DEPTH = 200;
    static constexpr size_t MAX_OUTPUT_LINE = 16383;
    static constexpr size_t MACRO_LIST_LIMIT = 4096;
    static constexpr size_t PAREN_LOOKAHEAD = 1024;
    // Complete output lines are written once they pass this size.
    static constexpr size_t OUTPUT_CHUNK = 1u << 20;

    CppHelper();
    ~CppHelper() override;
    CppHelper(const CppHelper&) = delete;
    CppHelper& operator=(const CppHelper&) = delete;

    // The whole program: command line, run, exit code.
    int32_t Main(int32_t argc, const char* const* argv);

    // Console lines (messages, banner, usage, and the output when it goes to standard output).
    void SetConsole(std::function<void(std::string_view)> console);

    Cpp_Reporter& Reporter() { return m_reporter; }
    Cpp_Settings& Settings() { return m_settings; }

private:
    struct Group {
        uint8_t kind; // 0 #if, 1 #ifdef, 2 #ifndef
        bool enclosingInactive;
        bool taken;
    };
    struct File {
        std::string name;     // in markers, messages and __FILE__
        std::string tempPath; // the cleaned copy
        std::string text;     // the cleaned copy's contents, padded
        size_t size = 0;      // without the padding
        size_t pos = 0;
        std::vector<Group> groups;
        int32_t lineCount = 1;
    };
    class Source_Base;
    class Writer;
    enum Collect_Mode { COLLECT_TEXT, COLLECT_LIST, COLLECT_EXPRESSION };

    // Cpp_Position_Source and Cpp_Dynamic_Values.
    bool CurrentPosition(std::string_view& file, int32_t& line) const override;
    bool LastClosedPosition(std::string_view& file, int32_t& line) const override;
    std::string FileValue() const override;
    int32_t LineValue() const override;

    int32_t Run();
    int32_t ExitCode() const;
    void Parse();
    void ProcessLine();
    void ExcludedLine(const char* p);
    bool Directive(const char* lineStart, const char* hash);
    void TextLine();
    // The length of the text line at p when copying it as it stands is all the token machinery
    // would do with it; npos otherwise.
    size_t PlainLineLength(const char* p) const;
    // Collects the rest of a line with macro expansion. False when the parse died.
    bool Collect(Collect_Mode mode, std::vector<Cpp_Token>* list, std::string* text);
    void PushRawToEndOfLine();
    void PushToken(const Cpp_Token& t);
    void PushNewLine();
    void PushExpression(const std::vector<Cpp_Token>& tokens);
    void TakeLineEnds();

    // Directives.
    void IfDirective(int32_t code);
    std::string PushDirectiveName(int32_t code, const char* directive);
    void IfdefDirective(int32_t code);
    void IncludeDirective();
    void DefineDirective();
    void UndefDirective();
    void ErrorDirective();
    void PragmaDirective();
    void OnIf(int32_t value);
    void OnElif(int32_t value);
    void OnElse();
    void OnEndif();
    void ProcessInclude(const std::string& name, bool system, bool semicolon);

    // Files.
    int32_t PushFile(const std::string& name, const std::string& openPath);
    int32_t PopFile();
    bool CreateTemp(std::string& path, FILE*& file);
    void RemoveTemp(const std::string& path);
    bool OpenOutput();
    // After a failed run: no temporary output, and no old output left to be taken for this run's.
    void AbandonOutput();
    bool Readable(const std::string& path);
    File* Top() { return m_files.empty() ? nullptr : m_files.back().get(); }
    const File* Top() const { return m_files.empty() ? nullptr : m_files.back().get(); }

    // Output.
    void Append(const char* text, size_t n);
    void EndLine();
    void ClearLine();
    void WriteRaw(const std::string& text);
    void FlushOutput();
    bool Writing() const { return m_output != nullptr && !m_settings.depOnly && !m_settings.macroOnly; }

    Cpp_Settings m_settings;
    Cpp_Reporter m_reporter;
    Cpp_Macros m_macros;
    Cpp_Parser m_parser;
    Cpp_Expansion_Store m_store;
    std::unique_ptr<Source_Base> m_base;
    std::unique_ptr<Cpp_Expander> m_expander;
    std::function<void(std::string_view)> m_console;

    std::vector<std::unique_ptr<File>> m_files;
    std::unique_ptr<File> m_lastClosed;
    bool m_active = true;
    bool m_stopped = false;
    bool m_endOfInput = false; // a line's macro arguments ran to the end of the file  // the include depth
                               // ran out: the parse ends
    std::string m_tempDir;
    uint32_t m_tempCounter = 0;
    std::unordered_map<std::string, bool> m_readable;

    FILE* m_output = nullptr;
    bool m_outputIsConsole = false;
    std::string m_outputTemp; // renamed over the -out= file when the run succeeds
    bool m_consoleFailed = false;
    std::string m_out;
    size_t m_lineStart = 0;
    size_t m_lineLen = 0;
};
