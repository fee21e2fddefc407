#pragma once
// The disassembler of targets without an instruction set of their own: each line shows the address and
// the bytes of one unit of code memory.

#include "engine/framework/Top_Dis_Asm.h"

class Top_Obj_Mgr;

class Unsuported_Dis_Asm : public Top_Dis_Asm {
public:
    static constexpr int32_t CODE_SPACE = 6;

    Unsuported_Dis_Asm(Top_Obj_Mgr& manager, int32_t targetIndex)
        : m_manager(manager), m_target(targetIndex) {}

    // Bytes per line, kept within 1..8.
    void SetUnitWidth(int32_t width) { m_width = width < 1 ? 1 : width > 8 ? 8 : width; }

    // "%04X" of the address, two spaces, then the unit's bytes as "%02X" each ("** **" when memory cannot be
    // read); always 0.
    int32_t DisAsm(uint32_t address, char* text, size_t size) override;

private:
    Top_Obj_Mgr& m_manager;
    int32_t m_target;
    int32_t m_width = 2;
};
