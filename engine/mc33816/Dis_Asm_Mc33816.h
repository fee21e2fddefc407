#pragma once
// The disassembler of a microcore target: one code word a line, as its mnemonic and operands, from the
// crack list and the field table.

#include "engine/framework/trace/Top_Dis_Asm.h"

#include <cstddef>
#include <cstdint>

class Spd816TableMgr;

class Dis_Asm_Mc33816 : public Top_Dis_Asm {
public:
    static constexpr int32_t CODE_SPACE = 6;

    Dis_Asm_Mc33816(Top_Obj_Mgr& manager, int32_t targetIndex) : Top_Dis_Asm(manager, targetIndex) {}

    // 0 with the line of the record's address; 1 when the target runs free or the word cannot be read.
    int32_t vda_OneOpcode(Dis_Asm_Data& record) override;

    // The instruction text and description of the opcode at the byte address; false when no crack row
    // matches ("????", "UNABLE TO CRACK OPCODE").
    static bool Render(const Spd816TableMgr& tables, uint16_t opcode, uint32_t address, char* text,
                       size_t textSize, const char** description);
};
