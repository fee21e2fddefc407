#pragma once
// The disassembler of targets without an instruction set of their own: each line shows the address and
// the bytes of one unit of code memory.

#include "engine/framework/trace/Top_Dis_Asm.h"

class Unsuported_Dis_Asm : public Top_Dis_Asm {
public:
    static constexpr int32_t CODE_SPACE = 6;

    Unsuported_Dis_Asm(Top_Obj_Mgr& manager, int32_t targetIndex) : Top_Dis_Asm(manager, targetIndex) {}

    // Bytes per line, kept within 1..8.
    void SetUnitWidth(int32_t width) { m_width = width < 1 ? 1 : width > 8 ? 8 : width; }
    int32_t GetUnitWidth() const { return m_width; }

    // The unsupported column heads, then the address as "%04X" and the unit's bytes as "%02X" each ("** **"
    // when memory cannot be read); step and size are the unit width. Always 0.
    int32_t vda_OneOpcode(Dis_Asm_Data& record) override;

private:
    int32_t m_width = 2;
};
