#pragma once
// The memory map of the TPU simulator: microcode in the program space, host registers and parameter RAM
// in the data space, the pin word in space 7, with a code-word flag for each of 8192 code bytes; it
// keeps the code bank and the code size the microsequencer fetches with.

#include "engine/framework/memory/Mem_Map_Sim.h"

#include <cstdint>

class Tpu_Sim_Target;

class Tpu_Sim_Mem : public Mem_Map_Sim {
public:
    static constexpr int32_t PARTNER_KIND = 20;
    static constexpr uint32_t FLAG_COUNT = 8192;
    static constexpr uint32_t BANK_BYTES = 2048;

    Tpu_Sim_Mem(Top_Obj_Mgr& manager, int32_t slot) : Mem_Map_Sim(manager, slot, FLAG_COUNT, PARTNER_KIND) {}

    void SetOwner(Tpu_Sim_Target* owner) { m_owner = owner; }

    void ResetMap() override;
    // Type 1 with 2048 bytes, the map reset with kind 1, 2048 code words and all code bytes 0xFF.
    int32_t vmm_InitMemory() override;

    int32_t GetCodeBank() const { return m_codeBank; }
    // The low two bits; a value above 3 warns.
    void SetCodeBank(uint32_t bank);
    int32_t GetCodeSize() const { return m_codeSize; }
    // A code word written and flagged executable, as a loader leaves it.
    void PutCodeWord(uint32_t address, uint32_t word);
    // 0 for 256, 512, 1024 or 2048 words; 1 and no change otherwise.
    int32_t SetCodeSize(int32_t words);

private:
    Tpu_Sim_Target* m_owner = nullptr;
    int32_t m_codeBank = 0;
    int32_t m_codeSize = 2048;
};
