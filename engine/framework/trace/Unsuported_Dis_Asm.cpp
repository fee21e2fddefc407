/*
 * Formats one unit of code memory as an address and hex bytes, reading through the target's memory
 * map and reporting the width as the step to the next line.
 */
#include "engine/framework/trace/Unsuported_Dis_Asm.h"

#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include <cstdio>

int32_t Unsuported_Dis_Asm::vda_OneOpcode(Dis_Asm_Data& record) {
    // Keeps the read inside the two eight-byte buffers below: a width of 0 becomes 1, and 12
    // becomes 8.
    m_width = m_width < 1 ? 1 : m_width > 8 ? 8 : m_width;
    record.SetUnsupportedColumns();
    record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X", record.address);
    uint8_t bytes[8] = {};
    uint8_t faults[8] = {};
    Top_Mem_Map* map = m_manager.GetMemMap(m_target);
    bool read = map && map->vmm_ReadImage(record.address, static_cast<uint32_t>(m_width), CODE_SPACE, bytes,
                                          faults) == 0;
    // One faulted byte rejects the whole unit, even when the read itself returned 0.
    for (int32_t n = 0; read && n < m_width; ++n) {
        read = faults[n] == 0;
    }
    char* text = record.Text(Dis_Asm_Data::T_BYTES);
    if (!read) {
        std::snprintf(text, Dis_Asm_Data::TEXT_SIZE, "** **");
    } else {
        int used = 0;
        for (int32_t n = 0; n < m_width; ++n) {
            used += std::snprintf(text + used, Dis_Asm_Data::TEXT_SIZE - static_cast<size_t>(used),
                                  n == 0 ? "%02X" : " %02X", bytes[n]);
        }
    }
    record.step = m_width;
    record.size = m_width;
    return 0;
}
