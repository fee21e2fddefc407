#pragma once
// A target's disassembler: it turns the opcode at one address into the texts of a line record, which the
// source and assembly windows show and the disassembly memory tool writes to a file.

#include "engine/framework/trace/Dis_Asm_Data.h"

#include <cstdint>

class Orv_Thread;
class Top_Obj_Mgr;
struct Mem_Tool_Data;

class Top_Dis_Asm {
public:
    Top_Dis_Asm(Top_Obj_Mgr& manager, int32_t targetIndex) : m_manager(manager), m_target(targetIndex) {}
    virtual ~Top_Dis_Asm() = default;
    Top_Dis_Asm(const Top_Dis_Asm&) = delete;
    Top_Dis_Asm& operator=(const Top_Dis_Asm&) = delete;

    // Fills the record for its address and line index; 0, or nonzero when the opcode cannot be shown.
    virtual int32_t vda_OneOpcode(Dis_Asm_Data& record) = 0;
    // Adds the branch destination of the opcode at the record's address to its labels; 1 when there is none.
    virtual int32_t vda_GetDestination(Dis_Asm_Data& /*record*/) { return 1; }

    // The disassembly memory tool: the request's range into the target's disassembly file (file id 656).
    // Runs on the worker's thread, setting its progress and ending after the current line when it is
    // asked to stop; 0 when the whole range was written, 1 after a refusal, a failure or a stop.
    int32_t dump(const Mem_Tool_Data& request, Orv_Thread* worker);

    Top_Obj_Mgr& GetManager() const { return m_manager; }
    int32_t GetTargetIndex() const { return m_target; }

protected:
    Top_Obj_Mgr& m_manager;
    int32_t m_target;
};
