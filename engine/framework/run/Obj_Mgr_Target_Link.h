#pragma once
// What the object manager's run commands, run loop, reset and project section need of its target table
// and of the targets in it. Targets are named by their slot index (0..127).

#include "engine/framework/trace/ConditionData.h"
#include "engine/scripting/Project_Section.h"

#include <cstdint>

class Obj_Mgr_Target_Link {
public:
    virtual ~Obj_Mgr_Target_Link() = default;

    // The table. NextTarget: start with the iterator at -5; 0 while a target's slot is yielded (slots
    // from 127 downwards), 1 at the end.
    virtual int32_t NextTarget(int32_t& iterator) = 0;
    // The active target's slot, or -5.
    virtual int32_t GetActiveTarget() = 0;
    virtual void ActivateTarget(int32_t index) = 0;
    // Runs the build script that creates the targets; 0 success, 1 failure.
    virtual int32_t RunBuildScriptFile(const char* path) = 0;

    // The targets.
    virtual int32_t set_to_running(int32_t index, int32_t runType, int32_t count, int32_t extra) = 0;
    virtual int32_t GetActiveWaitKind(int32_t index) = 0;
    // The return address of the current frame, or -4 when there is none.
    virtual int32_t vtt_GetReturnAddress(int32_t index) = 0;
    virtual void vtt_Stop(int32_t index) = 0;
    // The target re-enters the tick cue.
    virtual void vtt_Reset(int32_t index) = 0;
    virtual void RunStartupScript(int32_t index) = 0;
    // 0 and the condition's truth in holds; 1 when the target cannot test this kind of condition.
    virtual int32_t vtt_ReadComplexBkpntData(int32_t index, const ConditionData& data, int32_t& holds) = 0;
    virtual void vtt_CacheScope(int32_t index, int32_t cacheKind, int32_t delta) = 0;
    virtual void vtt_UpdateVectorClock(int32_t index) = 0;
    // True when the target's primary script has not finished and has commands beyond the position.
    virtual bool ScriptHasCommandsBeyond(int32_t index, int32_t position) = 0;
    // True when the target has a primary script that has not ended: a last at_code_tag_ex still waiting
    // for its tag or timeout counts.
    virtual bool ScriptNotEnded(int32_t index) = 0;
    // The target's TOP_TARGET section.
    virtual void SaveTargetSettings(int32_t index, Project_Section_Writer& writer) = 0;
    virtual int32_t LoadTargetSettings(int32_t slot, Project_Section_Reader& reader) = 0;
};
