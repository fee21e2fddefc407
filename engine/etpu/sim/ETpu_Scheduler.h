#pragma once
// The scheduler's latches and the entry state of one engine, and the two entry-condition decode tables.

#include <cstdint>

struct ETpuScheduler {
    static constexpr int32_t NO_CANDIDATE = -27;
    // A decode-table byte of a condition that selects no entry.
    static constexpr uint8_t UNDEFINED_ENTRY = 0xFE;

    uint32_t srl = 0;      // service request latches
    uint32_t sgl = 0;      // service grant latches
    uint32_t requests = 0; // match/transition requests as last computed
    uint32_t prss = 0;     // input pin levels latched when each channel's request was raised
    // Kept by the host-interface register logic: the channels whose HSR is non-zero.
    uint32_t hsrMask = 0;
    int32_t lastServed = 0; // priority level of the last grant, 0 before any
    int32_t threadStartPc = -1;
    // A queued thread being entered starts at this address without an entry-table lookup; -1 none.
    int32_t forcedAddress = -1;
};

// The entry number x 2 for a condition index (HSR x 64 + LSR x 32 + M1 x 16 + M2 x 8 + PIN x 4 + F1 x 2
// + F0), or UNDEFINED_ENTRY; rebuilt at every reset of a simulator engine.
const uint8_t* ETpuDecodeTable(bool alternate);
