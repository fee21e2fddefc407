#pragma once
// What stands for the CPU32 instruction-set simulator in a program that does not link the CPU32
// library: it executes nothing and has no address spaces; its memory answers every access with a bus
// fault. The library registers the real simulator over it.

#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"

class Sim32_Stand_In : public Top_Target {
public:
    static constexpr int32_t TYPE_CODE = 151;

    Sim32_Stand_In(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, TYPE_CODE, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, 65), nullptr, nullptr) {}

    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
};
