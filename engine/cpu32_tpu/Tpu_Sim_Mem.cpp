/*
 * Sets the simulated code memory to its start state and guards the code bank and code size,
 * refusing a bad size but masking a bad bank.
 */
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"

#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/framework/memory/Mem_Access_Data.h"

#include <array>

void Tpu_Sim_Mem::ResetMap() {
    Mem_Map_Sim::ResetMap();
    m_codeBank = 0;
}

int32_t Tpu_Sim_Mem::vmm_InitMemory() {
    if (m_owner) {
        m_owner->vtt_SetMemoryConfig(1, 2048);
    }
    vmm_Reset(1);
    m_codeSize = 2048;
    // Four banks of 2048 bytes make the 8192 bytes that 2048 code words of four bytes fill.
    std::array<uint8_t, 4 * BANK_BYTES> bytes;
    bytes.fill(0xFF);
    std::array<uint8_t, 4 * BANK_BYTES> faults{};
    vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()), SUPV_PROGRAM_SPACE, 0, faults.data());
    return 0;
}

void Tpu_Sim_Mem::SetCodeBank(uint32_t bank) {
    if (bank > 3) {
        TheScreen().Warning("An unsupported and probably illegal code bank value was found. It has been "
                            "truncated to be within the legal range of 0 to 3.",
                            "");
    }
    // Masking wraps instead of clamping: bank 5 becomes 1, not 3.
    m_codeBank = static_cast<int32_t>(bank & 3);
}

int32_t Tpu_Sim_Mem::SetCodeSize(int32_t words) {
    if (words != 256 && words != 512 && words != 1024 && words != 2048) {
        return 1;
    }
    m_codeSize = words;
    return 0;
}

void Tpu_Sim_Mem::PutCodeWord(uint32_t address, uint32_t word) {
    Mem_Access_Data r;
    r.Set(address, tpu_reg::PROGRAM_SPACE, MEM_WRITE_32);
    r.data32 = word;
    vmm_MemAccess(r);
    // The word is stored first, then its flags are set.
    SetWordFlags(address, true, false, false);
}
