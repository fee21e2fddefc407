#pragma once
// The CPU32 simulator's bus window: what the last instruction did on the source (A) and destination (B)
// operand buses, and the cycles each part took. It only describes its window.

#include "engine/cpu32_tpu/Cpu32_Child.h"
#include "engine/framework/run/Top_Partner.h"

#include <cstdint>

class Sim32_Busses : public Top_Partner, public Cpu32_Child {
public:
    static constexpr int32_t FIELD_COUNT = 15;
    static const char* const kTemplate;

    Sim32_Busses(Top_Obj_Mgr& manager, int32_t slot, Sim_Cpu32& cpu, int32_t kind)
        : Top_Partner(manager, slot, kind, 0), Cpu32_Child(cpu) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
};
