#pragma once
// The memory of a target whose own memory map is not linked in: every access and image transfer ends
// with a bus fault. The targets built on it keep a map, as every target must.

#include "engine/framework/memory/Top_Mem_Map.h"

#include <cstring>

class Placeholder_Mem_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 16;

    Placeholder_Mem_Map(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Mem_Map(manager, targetIndex, ATTRIBUTE_COUNT, partnerId) {}

    int32_t vmm_MemAccess(Mem_Access_Data& request) override {
        request.busFault = 1;
        return 1;
    }
    int32_t vmm_ReadImage(uint32_t, uint32_t length, int32_t, uint8_t*, uint8_t* faults) override {
        return Fault(length, faults);
    }
    int32_t vmm_WriteImage(uint8_t*, uint32_t length, int32_t, uint32_t, uint8_t* faults) override {
        return Fault(length, faults);
    }

private:
    static int32_t Fault(uint32_t length, uint8_t* faults) {
        if (faults) {
            std::memset(faults, 1, length);
        }
        return length ? 1 : 0;
    }
};
