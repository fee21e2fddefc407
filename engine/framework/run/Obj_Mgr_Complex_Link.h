#pragma once
// What the object manager needs of the conditional breakpoints. Breakpoints and conditions are
// addressed by position from 0; results are 0 for success and 1 for a bad position.

#include "engine/framework/trace/ConditionData.h"
#include "engine/scripting/Project_Section.h"

#include <cstddef>
#include <cstdint>

class Obj_Mgr_Complex_Link {
public:
    virtual ~Obj_Mgr_Complex_Link() = default;
    // Refreshes and returns whether any breakpoint is enabled.
    virtual bool UpdateAnyEnabled() = 0;
    virtual int32_t GetBkpntCount() = 0;
    virtual int32_t GetLegState(int32_t position, uint8_t& enabled, uint8_t& legState) = 0;
    // Start with the cursor at -1; 0 and the next condition (the cursor then holds its position), 1 after
    // the last.
    virtual int32_t GetConditional(int32_t position, int32_t& cursor, ConditionData& out) = 0;
    // length is the size of text, terminator included.
    virtual int32_t Describe(int32_t position, int32_t condition, char* text, size_t length) = 0;
    virtual void ClearLegState(int32_t position) = 0;
    // Latches the rising edge and counts the hits; hit is 1 when a condition reached its NthHit.
    virtual void SetLastHit(int32_t position, int32_t& hit) = 0;
    virtual void ResetLegStates() = 0;
    virtual void DeleteAll() = 0;
    // The COMPLEX_BKPNTS section.
    virtual void SaveSettings(Project_Section_Writer& writer) = 0;
    virtual int32_t RestoreSettings(Project_Section_Reader& reader) = 0;
};
