// The eTPU targets' test vectors, logic-analyzer data and logic gates.

#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <cstdio>
#include <cstring>

void Top_ETpu_Target::vtt_UpdateVectorClock() {
    m_vector->RecalcTiming();
}

int32_t Top_ETpu_Target::vtt_LoadVectorFile(const char* path) {
    // The waves' first states go straight into the pin word in Nodes space.
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_READ_128);
    GetMemMap().vmm_MemAccess(request);
    uint32_t pins[4];
    std::memcpy(pins, request.data128, sizeof pins);
    const int32_t result = m_vector->re_parse(pins, m_scopeData.get(), path);
    // Pins that the parser left alone cause no write access. The parser's result plays no part in
    // this: changed pins are written back even when it reports a failure.
    if (std::memcmp(pins, request.data128, sizeof pins) != 0) {
        Mem_Access_Data write;
        write.Set(0, NODES_SPACE, MEM_WRITE_128);
        std::memcpy(write.data128, pins, sizeof pins);
        GetMemMap().vmm_MemAccess(write);
    }
    return result;
}

// A negative channel means the one in the chan register. Returns 1 and leaves name untouched when
// no node name is found; a null name or zero size makes the call a mere check.
int32_t Top_ETpu_Target::vtt_GetPinName(int32_t channel, char* name, size_t size) {
    if (channel < 0) {
        channel = static_cast<int32_t>(m_regs.chan);
    }
    const char* found = nullptr;
    uint8_t renamed = 0;
    if (m_vector->GetChanNodeName(channel, found, renamed, false) != 0) {
        return 1;
    }
    if (name && size > 0) {
        std::snprintf(name, size, "%s", found);
    }
    return 0;
}

int32_t Top_ETpu_Target::vtt_LookupPinName(const char* name, int32_t& number, int32_t fold) {
    int32_t node = 0;
    if (m_vector->LookupNodeNumber(name, node) != 0) {
        return 1;
    }
    // Folding maps nodes 32 to 63 onto 0 to 31: node 40 gives 8, while 31 and 64 stay.
    number = fold && node >= 32 && node <= 63 ? node - 32 : node;
    return 0;
}

void ETpu_Sim_Target::ResetVectorsAndGates() {
    m_gates->Clear();
    // The snapshot must follow this read and precede the vector reset, which gets m_pins itself to
    // change in place.
    ReadPinWordSlow();
    uint32_t before[4];
    std::memcpy(before, m_pins, sizeof before);
    m_vector->Reset(m_pins, vtt_GetScopeData());
    if (std::memcmp(before, m_pins, sizeof before) != 0) {
        WritePinWord();
    }
}
