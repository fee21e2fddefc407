#pragma once
// A target's main script: one command of the parsed script file per tick. Commands that take no
// simulated time run in consecutive ticks at one time, before the targets step there (the script's
// priority); at_time and wait_time move the next-event time, at_code_tag waits out of the tick cue until
// the breakpoint manager wakes the script, and the commands the driving program carries out itself are
// left as the object manager's pending request.

#include "common/Flat_Static_File.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <cstdint>
#include <memory>

class Script_Instruction;

class Top_Script : public Script_Partner {
public:
    // A target's main script passes the target's name and 1 (-1 for a script with interrupt scripts);
    // an interrupt script passes "<target>_ISR" and its interrupt number.
    Top_Script(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
               const char* name, int32_t number);
    ~Top_Script() override;

    // Window operations.
    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& out, int32_t first,
                         int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View& view) override;
    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    bool vtp_HasText() override;
    int32_t vtp_GetCurrentLine(const Partner_View& view) override;
    // 1 when no command lies at or after the line, 2 when the breakpoint was toggled.
    int32_t ToggleBkpnt(const Partner_View& view, int32_t line) override;
    int32_t vtp_GetBkpntMark(const Partner_View& view, int32_t line) override;
    int32_t GotoLine(const Partner_View& view, int32_t line) override;
    int32_t vtp_GetTextFile(Flat_Static_File*& text) override;
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;

    // The script's own operations.
    virtual int32_t vts_ExecuteCommand(int32_t commandId);
    void vts_Restart(bool add, bool keepFile) override;
    void vts_ResetWait() override;
    virtual int32_t vts_SetFileName(const char* path);
    virtual int32_t vts_GetReportFileName(File_Name& out);
    virtual int32_t vts_SetReportFileName(const char* path);
    virtual void vts_DoScriptIsDone() {}

    int32_t LoadFile(const char* scriptPath, const char* reportPath) override;
    bool HasPendingInstructions(int32_t targetIndex) const override;
    void Schedule(int32_t commandId, long double microseconds, int32_t timeoutMode) override;
    void DeQueueUntilEvent(bool wait) override;
    bool IsWaitingForEvent() const override { return m_waiting != 0; }
    int32_t GetCodeTagTimeoutMode() const override { return m_codeTagMode; }
    void ClearCodeTagWait() override { m_codeTagMode = CODE_TAG_NO_TIMEOUT; }
    void SetTimeToNow() override;
    bool IsDone() const override { return m_done != 0; }
    void AddTargetName(const char* name, int32_t scriptKind, int32_t targetIndex) override;
    void Backup() override;
    void Advance() override;
    TopScriptHelper& GetParser() override { return *m_parser; }
    const char* FormatLocation() override;

    int32_t GetGotoLine() const { return m_gotoLine; }

private:
    // The breakpoint manager, null when none is installed.
    class Obj_Mgr_Bkpnt_Link* Bkpnts() const;

    std::unique_ptr<ScriptHelperParser> m_parser;
    std::unique_ptr<Flat_Static_File> m_text;
    int32_t m_codeTagMode = CODE_TAG_NO_TIMEOUT;
    int32_t m_gotoLine = SCRIPT_NO_LINE;
    uint8_t m_done = 1;
    uint8_t m_waiting = 0;
    // The last command was at_code_tag_ex: the script ends once its wait resolves.
    uint8_t m_endAfterWait = 0;
    // The command left to the driving program, which services that very instruction.
    const Script_Instruction* m_deferred = nullptr;
};
