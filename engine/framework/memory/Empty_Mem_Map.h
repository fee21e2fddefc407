#pragma once
// The memory map of the empty target: there is no memory, so requests are left unanswered and block
// transfers fail without touching the caller's buffers.

#include "engine/framework/memory/Top_Mem_Map.h"

class Empty_Mem_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 4;

    Empty_Mem_Map(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Mem_Map(manager, targetIndex, ATTRIBUTE_COUNT, partnerId) {}

    int32_t vmm_MemAccess(Mem_Access_Data&) override { return 0; }
    int32_t vmm_ReadImage(uint32_t, uint32_t, int32_t, uint8_t*, uint8_t*) override { return 1; }
    int32_t vmm_WriteImage(uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) override { return 1; }
};
