#pragma once
// The CPU32 test bed: steps the simulated CPU32 and the CPU32 board side by side and stops when their
// states differ. This form knows the two slots but no CPU32 state yet, so its step executes nothing.

#include "engine/framework/run/Sim_Cpu32.h"

class Test_Bed32 : public Sim_Cpu32 {
public:
    static constexpr int32_t TYPE_CODE = 155;

    Test_Bed32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t simulatorSlot,
               int32_t hardwareSlot)
        : Sim_Cpu32(manager, slot, subType, TYPE_CODE, TYPE_CODE), m_simulatorSlot(simulatorSlot),
          m_hardwareSlot(hardwareSlot) {}

    int32_t GetSimulatorSlot() const { return m_simulatorSlot; }
    int32_t GetHardwareSlot() const { return m_hardwareSlot; }

private:
    int32_t m_simulatorSlot;
    int32_t m_hardwareSlot;
};
