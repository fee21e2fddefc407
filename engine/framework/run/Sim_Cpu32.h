#pragma once
// The CPU32 instruction-set simulator target.
// This form executes nothing and has no address spaces; its memory answers every access with a bus
// fault until the engine's own memory map is linked in.

#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"

class Sim_Cpu32 : public Top_Target {
public:
    static constexpr int32_t TYPE_CODE = 151;

    Sim_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Sim_Cpu32(manager, slot, subType, TYPE_CODE, 65) {}

    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }

protected:
    Sim_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t partnerId, int32_t memoryPartnerId)
        : Top_Target(manager, slot, partnerId, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, memoryPartnerId), nullptr,
                     nullptr) {}
};
