#pragma once
// The disassembler of every eTPU target: the 32-bit opcode or the 16-bit entry-table word at a code
// address as the lines of the disassembly windows, the disassembly file and the trace.

#include "engine/etpu/ETpuDisAsm.h"
#include "engine/framework/trace/Top_Dis_Asm.h"

class Dis_Asm_ETpu : public Top_Dis_Asm {
public:
    static constexpr int32_t CODE_SPACE = 6;
    static constexpr int32_t MAX_LINES = kETpuDisAsmMaxLines;

    Dis_Asm_ETpu(Top_Obj_Mgr& manager, int32_t targetIndex);

    // 0, or 1 when nothing could be read (and for a free-running target, with the not-available texts).
    int32_t vda_OneOpcode(Dis_Asm_Data& record) override;
    // 0 when the branch destination was added to the record's labels (or the word is an entry); 1 when
    // nothing could be read or the opcode has no branch.
    int32_t vda_GetDestination(Dis_Asm_Data& record) override;

private:
    bool IsFreeRunning() const;

    static constexpr size_t kBufferSize = 1025;
    char m_lines[MAX_LINES][kBufferSize];
    char* m_linePointers[MAX_LINES];
    char m_formatName1[kBufferSize];
    char m_formatName2[kBufferSize];
};
