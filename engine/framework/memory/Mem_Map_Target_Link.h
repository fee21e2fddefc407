#pragma once
// What a memory map needs of the target that owns it: the target's opcode classification, the
// registers and images it serves itself ("internal" blocks), and the object manager's answers that the
// target passes on (its family, target names, the breakpoint manager's address breakpoints). A map
// without a link behaves as it would for a target that supports none of these.

#include "engine/framework/memory/Mem_Access_Data.h"

#include <cstdint>

class Mem_Map_Target_Link {
public:
    virtual ~Mem_Map_Target_Link() = default;

    virtual void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) = 0;
    // The request's address is relative to the block's first address; 0 served, non-zero refused.
    virtual int32_t vtt_InternalMemAccess(Mem_Access_Data& request) = 0;
    // One fault byte per byte; 0 when the whole image was transferred.
    virtual int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t space, uint8_t* bytes,
                                          uint8_t* faults) = 0;
    virtual int32_t vtt_WriteInternalImage(const uint8_t* bytes, uint32_t length, int32_t space,
                                           uint32_t offset, uint8_t* faults) = 0;

    // The family of the map's target (3 the eTPU simulator, 12 the eTPU test bed, ...).
    virtual int32_t GetTargetFamily() = 0;
    // The name of any target slot (index modulo 128).
    virtual const char* GetTargetName(int32_t index) = 0;
    // Toggles an address breakpoint of the map's target; 0 done.
    virtual int32_t ToggleAddressBkpnt(uint32_t address) = 0;
    virtual void ClearAddressBkpnts() = 0;
};
