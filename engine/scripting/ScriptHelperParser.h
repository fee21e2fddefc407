#pragma once
// The reader of one script file of any kind into the instruction list of its TopScriptHelper. It
// decides the predefined macros of the file's kind, runs target scripts through the preprocessor
// first when the settings ask for it, keeps the stack of open files (includes, and the preprocessor's
// line markers), and writes a parse report beside the file: every source line, every define, every
// recorded command, error and warning. At most one error and one warning count per line.

#include "common/File_Name.h"
#include "common/String_List.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Script_Scanner.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One open "#ifdef" or "#ifndef" of a file.
struct Script_Condition {
    uint8_t condition = 0;
    uint8_t enclosing = 1; // the activity of the levels around this one
    uint8_t elseSeen = 0;
};

// One open file; the newest is the current file.
struct FileStack {
    File_Name name;
    std::unique_ptr<FileStack> next;
    // What the scanner reads; none for a file whose lines are only tracked for the echo (a file the
    // preprocessor has already included into its output).
    std::unique_ptr<Script_Input> input;
    // The file as written, echoed line by line, when the scanned text is not the file itself.
    bool hasEcho = false;
    std::string echoText;
    size_t echoPos = 0;
    int32_t lineCount = 0; // lines echoed so far; the current line's index is this minus 1
    std::vector<Script_Condition> conditions;
    uint8_t skip = 0; // 1: the next line break is not counted (a line marker stood on the line)
};

class ScriptHelperParser : public TopScriptHelper {
public:
    // Files open at once; an include that includes itself would otherwise open files without end.
    static constexpr int32_t kMaxOpenFiles = 64;
    // Files opened in one parse; a file that includes itself twice would otherwise open 2 to the
    // 64th files before the nesting limit ends it.
    static constexpr int32_t kMaxFilesPerParse = 1024;
    static constexpr size_t kTextSize = 1025;
    static constexpr size_t kMaxDefinition = 1023;

    ScriptHelperParser(int32_t scriptKind, int32_t usePreprocessor, const char* name, int32_t number,
                       int32_t defaultTarget);
    ~ScriptHelperParser() override;

    // 0 when the parse found no error. The instructions read stay available whatever the result.
    int32_t ParseFile(const File_Name& scriptFile, const File_Name& reportFile, FILE* reportStream = nullptr);

    // The start-up check of the command and enumeration tables.
    static void CheckTables(std::span<const Script_Command_Row> commands = g_scriptCommandTable,
                            std::span<const Enum_Row> enums = g_enumRows);
    static const char* LookupScriptCommandStr(int32_t id);
    const char* LookupEnumStr(uint32_t type, uint32_t value) const;
    // 0 when the value fits the integer type; otherwise it is clipped to the type with a warning (the
    // message sink's with direct set, else a counted parse warning of helper) and the result is 1.
    static int32_t WarnAndClipIfConstantOutOfRange(TopScriptHelper* helper, uint32_t type, uint32_t& value,
                                                   bool direct, int32_t argIndex);

    int32_t GetTopFileName(File_Name& out) const override;
    int32_t GetSrcFileName(File_Name& out) const override;
    int32_t GetTopLine() const override;
    int32_t GetSrcLine() const override;
    void ReportWarning(const char* text, const char* detail, int32_t argIndex, int32_t counted) override;
    void ReportError(const char* text, const char* detail, int32_t argIndex) override;

    // What the scanner and the grammar call.
    void AddDefine(const char* text);
    // The replacement of a macro (names ignore case), or null.
    const char* FindMacro(const char* name) const;
    bool IsDefined(const char* text) const;
    int32_t PushFile(const char* name, const char* echoPath);
    int32_t PopFile();
    bool HasOpenFile() const { return m_files != nullptr; }
    // The input the scanner reads: the newest open file that has one.
    Script_Input* CurrentInput() const;
    void CheckAscii(char* text, size_t length);
    // The current file ends inside a comment that opened on the given line (zero-based).
    void WarnUnclosedComment(int32_t line);
    void NoteLineMarker(int32_t line, const char* quotedFile);
    void ApplyLineMarker(int32_t flag);
    bool IsMarkerPending() const { return m_markerPending != 0; }
    void PushCondition(uint8_t condition);
    uint8_t ToggleCondition();
    uint8_t PopCondition();
    // The value of a string literal token (quotes included).
    std::string UnquoteString(const char* token);
    Script_Scanner& Scanner() { return m_scanner; }

    // Includes may then open only files directly inside that folder (a fuzzer's own inputs).
    void SetIncludeFence(const char* folder);

    int32_t GetErrorCount() const { return m_errorCount; }
    // The top file's line (zero-based) of the first error of the parse; -1 when there was none.
    int32_t GetFirstErrorLine() const { return m_firstErrorLine; }
    int32_t GetWarningCount() const { return m_warningCount; }
    int32_t GetUncountedWarnings() const { return m_uncountedWarnings; }
    bool IsPreprocessed() const { return m_preprocessed != 0; }

private:
    int32_t RunPreprocessor(const File_Name& scriptFile, const File_Name& outputFile, uint8_t& warnings);
    void AddPredefinedMacros();
    void CloseFiles();
    const FileStack* Outermost() const;
    int32_t Depth() const;
    bool InsideFence(const File_Name& file) const;
    void EchoFromSource(FileStack& file);

    std::unique_ptr<FileStack> m_files;
    // The name the report gives a file: the preprocessor's output under the name a lone run keeps.
    const char* ReportedName(const File_Name& file) const;

    File_Name m_scriptFile;
    // This run's own preprocessor output, and the name it is kept under when the parse found faults.
    File_Name m_cppOutput;
    File_Name m_cppShown;
    String_List m_defines;
    int32_t m_lastWarningLine = -1;
    int32_t m_lastErrorLine = -1;
    File_Name m_lastErrorFile;
    File_Name m_lastWarningFile;
    int32_t m_errorCount = 0;
    int32_t m_firstErrorLine = -1;
    int32_t m_warningCount = 0;
    int32_t m_uncountedWarnings = 0;
    std::unique_ptr<char[]> m_nameMacro;
    uint8_t m_preprocessed = 0;
    uint8_t m_usePreprocessor = 0;
    int32_t m_filesOpened = 0;
    char m_markerFile[kTextSize] = "Invalid";
    int32_t m_markerLine = -1;
    uint8_t m_markerPending = 0;
    uint8_t m_firstLinePending = 0;
    char m_echoLine[kTextSize] = {};
    Script_Scanner m_scanner;
    std::string m_fence;
};
