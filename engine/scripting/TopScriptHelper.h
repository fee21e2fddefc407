#pragma once
// The base of every reader of script commands. A reader (the text parser, or the reader of scripts
// left in target memory) assembles one command at a time: the command and its target, then each
// argument checked against the command's declared type and converted or clipped. A completed command
// becomes a Script_Instruction at the end of the list; the executors then walk that list with a
// cursor and read arguments by position. The helper also keeps the target names that may prefix a
// command, and formats the location text that every message about a command carries.
//
// Every error goes through ReportError, which drops the command being assembled: its further
// arguments and its end are ignored until the next command opens.

#include "common/String_List.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Script_Instruction.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class File_Name;

class TopScriptHelper {
public:
    static constexpr int32_t kNoCommand = -9;
    static constexpr int32_t kNoTarget = -5;
    static constexpr size_t kLocationSize = 2048;

    TopScriptHelper(int32_t scriptKind, int32_t defaultTarget);
    virtual ~TopScriptHelper();
    TopScriptHelper(const TopScriptHelper&) = delete;
    TopScriptHelper& operator=(const TopScriptHelper&) = delete;

    // Where the reader is; the base knows no file (1 and an empty name) and no line (-1).
    virtual int32_t GetTopFileName(File_Name& out) const;
    virtual int32_t GetSrcFileName(File_Name& out) const;
    virtual int32_t GetTopLine() const;
    virtual int32_t GetSrcLine() const;
    // A negative argument index names no argument.
    virtual void ReportWarning(const char* text, const char* detail, int32_t argIndex, int32_t counted) = 0;
    virtual void ReportError(const char* text, const char* detail, int32_t argIndex) = 0;

    // Building.
    void Clear();
    void ResetCommand();
    void AddTargetName(const char* name, int32_t scriptKind, int32_t targetIndex);
    // 0 and the index when the name is a target (the prefix then also selects that target's kind).
    int32_t LookupTargetName(const char* name, int32_t& targetIndex);
    int32_t LookupCommand(const char* name, int32_t& commandId) const;
    int32_t OpenFunction(int32_t commandId, int32_t commandTarget);
    void SetFunction(int32_t commandId);
    int32_t OpenEnum(const char* name, uint32_t& value);
    int32_t AddFloatArg(long double value);
    int32_t AddStringArg(const char* text);
    int32_t AddIntArg(uint32_t value);
    int32_t AddEnumArg(uint32_t value);
    int32_t EndFunction();

    // Walking.
    int32_t NextInstruction(int32_t& line);
    void Rewind() { m_current = m_first.get(); }
    Script_Instruction* Backup();
    void Advance();
    Script_Instruction* GetCurrentInstruction() const { return m_current; }
    bool IsCurrentInstruction(const Script_Instruction* instruction) const {
        return instruction == m_current;
    }
    Script_Instruction* GetFirstInstruction() const { return m_first.get(); }
    int32_t GetCommandId() const;
    const char* GetCommandName() const;
    int32_t GetTargetIndex() const;
    int32_t GetLine() const;
    int32_t GetSourceLine() const;
    const char* GetFileName() const;
    uint32_t GetUnsignedArg(int32_t n) const;
    uint32_t GetIntArg(int32_t n) const;
    long double GetFloatArg(int32_t n) const;
    const char* GetStringArg(int32_t n) const;
    bool HasMoreFor(int32_t targetIndex) const;
    int32_t FindLineAtOrAfter(int32_t& line) const;
    const char* FormatLocation(const char* targetName, const char* issue);
    int32_t DumpCommands(const char* fileName) const;
    const char* GetOpenCommandName() const;
    int32_t CountArgs(int32_t commandId) const;

    int32_t GetScriptKind() const { return m_scriptKind; }
    int32_t GetDefaultTarget() const { return m_defaultTarget; }
    int32_t GetOpenCommand() const { return m_openCommand; }
    int32_t GetArgCount() const { return m_argCount; }
    bool IsTargetGiven() const { return m_targetGiven != 0; }
    void SetReportStream(FILE* stream) { m_report = stream; }
    FILE* GetReportStream() const { return m_report; }

protected:
    // The kind in which names are looked up: the prefixed target's, else the script's.
    int32_t EffectiveKind() const { return m_targetGiven ? m_targetKind : m_scriptKind; }

    int32_t m_scriptKind;
    int32_t m_defaultTarget;
    FILE* m_report = nullptr;

private:
    enum class Arg_Form { Float, String, Integer, Raw };
    struct Arg_Slot {
        uint32_t integer = 0;
        long double real = 0;
        std::string text;
    };

    int32_t AddFunctionArg(Arg_Form form, uint32_t integer, long double real, const char* text);
    void Append(std::unique_ptr<Script_Instruction> instruction);
    void VerifyVersion(const Script_Instruction& instruction);

    std::unique_ptr<Script_Instruction> m_first;
    Script_Instruction* m_last = nullptr;
    Script_Instruction* m_current = nullptr;
    char m_location[kLocationSize] = {};
    int32_t m_argCount = 0;
    int32_t m_openCommand = kNoCommand;
    uint8_t m_closed = 0;
    uint8_t m_targetGiven = 0;
    int32_t m_targetKind = 0;
    String_List m_targets;
    int32_t m_commandTarget = kNoTarget;
    Arg_Slot m_slots[kCommandArgSlots];
};
