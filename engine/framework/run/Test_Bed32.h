#pragma once
// The CPU32 test bed: steps the simulated CPU32 and the CPU32 board side by side and stops when their
// states differ. This form knows the two slots but no CPU32 state yet, so its step executes nothing.

#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"

class Test_Bed32 : public Top_Target {
public:
    static constexpr int32_t TYPE_CODE = 155;

    Test_Bed32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t simulatorSlot,
               int32_t hardwareSlot)
        : Top_Target(manager, slot, TYPE_CODE, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, TYPE_CODE), nullptr, nullptr),
          m_simulatorSlot(simulatorSlot), m_hardwareSlot(hardwareSlot) {}

    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
    int32_t GetSimulatorSlot() const { return m_simulatorSlot; }
    int32_t GetHardwareSlot() const { return m_hardwareSlot; }

private:
    int32_t m_simulatorSlot;
    int32_t m_hardwareSlot;
};
