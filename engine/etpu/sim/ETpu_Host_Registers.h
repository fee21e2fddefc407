#pragma once
// The host-interface register dispatch: one read and one write operation per 32-bit word of the 3 KB
// register space; either may be absent.

#include <cstdint>

class ETpu_Sim_Target;

struct ETpuHostEntry {
    uint32_t (*read)(ETpu_Sim_Target& target, uint32_t offset) = nullptr;
    void (*write)(ETpu_Sim_Target& target, uint32_t value, uint32_t offset) = nullptr;
};

// 768 entries, indexed by byte offset / 4; built and checked on first use, shared by every engine.
const ETpuHostEntry* ETpuHostTable();
