#pragma once
// A program as the tests hand it to an eTPU target, one word a line: "C <address> <word>" into code
// memory, "E <address> 0" marks the 16-bit word there as an entry of a standard table, "H <offset>
// <word>" through the host interface (hexadecimal numbers).

#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <cstdint>
#include <fstream>
#include <string>

// 0 when every line was written.
inline int32_t WriteProgramFile(Top_Target& target, const char* path) {
    std::ifstream in(path);
    if (!in) {
        return 1;
    }
    std::string kind;
    uint32_t address = 0;
    uint32_t word = 0;
    while (in >> kind >> std::hex >> address >> word) {
        if (kind == "C") {
            uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            uint8_t faults[4] = {};
            if (target.GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::PROGRAM_SPACE, address,
                                                  faults) != 0) {
                return 1;
            }
        } else if (kind == "E") {
            Top_Mem_Map& map = target.GetMemMap();
            map.SetWordFlags(address, false, false, true);
            map.SetEntryTable(0, static_cast<int32_t>((address >> 6) & 0x1F), true);
        } else if (kind == "H") {
            Mem_Access_Data access;
            access.Set(address, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32);
            access.data32 = word;
            if (target.GetMemMap().vmm_MemAccess(access) != 0) {
                return 1;
            }
        } else {
            return 1;
        }
    }
    return in.eof() ? 0 : 1;
}
