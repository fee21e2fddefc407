#pragma once
// The reader of script commands that code on a simulated target leaves in its own data memory (the
// block of Run_Time_Script_Header.h) before it traps. It builds one instruction from the block instead
// of from text, checks it against the command table as the parser does, and has the destination target
// carry it out at once; for at_time and wait_time it only hands back the time at which the trapping
// target's script continues. Every problem is a warning and the command is skipped: the target runs on.

#include "engine/framework/time/Time96.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdint>

class Top_Mem_Map;
class Top_Obj_Mgr;

class ScriptHelperRunTime : public TopScriptHelper {
public:
    // The map is the trapping target's; the destination is the slot that takes commands whose block
    // names no target, and its script kind decides which commands and enumeration values exist.
    ScriptHelperRunTime(Top_Obj_Mgr& manager, Top_Mem_Map& map, int32_t destination, int32_t scriptKind,
                        int32_t defaultTarget);

    // Runs the block at the address, its words little-endian when the flag is set. 1 when the block
    // could not be used at all, else 0 (also when the command itself was refused). at_time and wait_time
    // write the time and set the flag instead of running anything.
    int32_t DoOneScript(int32_t littleEndian, uint32_t header, Time96& time, uint8_t& timeSet);

    void ReportWarning(const char* text, const char* detail, int32_t argIndex, int32_t counted) override;
    void ReportError(const char* text, const char* detail, int32_t argIndex) override;

    int32_t GetDestination() const { return m_destination; }

private:
    // 0 when every byte could be read.
    int32_t ReadData(uint32_t address, uint32_t count, uint8_t* bytes);
    // 0 and the text when its terminator lies in readable memory; a text longer than maxLength is cut
    // there. Nothing past the terminator's word is read, so a text may end at the end of memory.
    int32_t ReadText(uint32_t address, uint32_t maxLength, char* text);
    // 0 when the arguments were added; 1 when the block could not be read (result 1); failed is set when
    // the command was refused.
    int32_t AddArgs(const uint8_t* block, bool little, bool& failed);
    void Show(const char* text, const char* detail, int32_t argIndex);

    Top_Obj_Mgr& m_manager;
    Top_Mem_Map& m_map;
    int32_t m_destination;
};
