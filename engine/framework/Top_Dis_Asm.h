#pragma once
// A target's disassembler. The base turns no opcode into text; each engine's disassembler overrides it.

#include <cstddef>
#include <cstdint>

class Top_Dis_Asm {
public:
    virtual ~Top_Dis_Asm() = default;
    // 0 with the text of the instruction at the address; 1 when the disassembler knows none.
    virtual int32_t DisAsm(uint32_t /*address*/, char* text, size_t size) {
        if (text && size > 0) {
            text[0] = '\0';
        }
        return 1;
    }
};
