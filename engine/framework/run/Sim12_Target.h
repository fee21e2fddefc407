#pragma once
// The target that only holds a loaded hex image: it has memory but no engine, so a step executes
// nothing and leaves its time alone, and its disassembly shows hex words only.

#include "engine/framework/run/Top_Target.h"

class Sim12_Target : public Top_Target {
public:
    static constexpr int32_t TYPE_CODE = 150;
    static constexpr int32_t MEMORY_PARTNER_ID = 58;   // SIM12_MEM_ID
    static constexpr int32_t REGISTER_PARTNER_ID = 59; // SIM12_REG_ID
    static constexpr uint32_t MEMORY_SIZE = 0x100000;

    Sim12_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);

    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    int32_t GetRegisterPartnerId() const { return REGISTER_PARTNER_ID; }
};
