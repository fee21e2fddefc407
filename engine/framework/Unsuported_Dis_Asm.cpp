/*
 * Formats one unit of code memory as an address and hex bytes, reading through the target's memory
 * map. A missing map, a failed read or a single faulted byte gives asterisks instead.
 */
#include "engine/framework/Unsuported_Dis_Asm.h"

#include "engine/framework/Top_Mem_Map.h"
#include "engine/framework/Top_Obj_Mgr.h"

#include <cstdio>

int32_t Unsuported_Dis_Asm::DisAsm(uint32_t address, char* text, size_t size) {
    if (!text || size == 0) {
        return 0;
    }
    uint8_t bytes[8] = {};
    uint8_t faults[8] = {};
    Top_Mem_Map* map = m_manager.GetMemMap(m_target);
    bool read =
        map && map->vmm_ReadImage(address, static_cast<uint32_t>(m_width), CODE_SPACE, bytes, faults) == 0;
    for (int32_t n = 0; read && n < m_width; ++n) {
        read = faults[n] == 0;
    }
    // At most 8 digits of address, two spaces and 8 bytes of 3 characters.
    char line[40];
    // Two bytes 12 and 34 at address 0x1A give "001A  12 34". Eight bytes after an 8-digit address
    // need 33 characters, within the 40.
    int used = std::snprintf(line, sizeof line, "%04X  ", address);
    if (!read) {
        std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "** **");
    }
    for (int32_t n = 0; read && n < m_width; ++n) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), n == 0 ? "%02X" : " %02X",
                              bytes[n]);
    }
    std::snprintf(text, size, "%s", line);
    return 0;
}
