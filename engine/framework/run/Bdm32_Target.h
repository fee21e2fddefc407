#pragma once
// The CPU32 board reached through a parallel-port background-debug cable. No program built here has
// hardware access, so the hardware never answers and the factory deletes the target again.

#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"

class Bdm32_Target : public Top_Target {
public:
    static constexpr int32_t TYPE_CODE = 153;
    static constexpr int32_t MC68332 = 6;

    Bdm32_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t port)
        : Top_Target(manager, slot, TYPE_CODE, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, 93), nullptr, nullptr),
          m_port(port) {}

    bool HasHardware() const { return false; }
    int32_t GetPort() const { return m_port; }
    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }

private:
    int32_t m_port;
};
