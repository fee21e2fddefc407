#pragma once
// The object manager's own target table as the run loop, the resets and the project section reach it.

#include "engine/framework/run/Obj_Mgr_Target_Link.h"

class Top_Obj_Mgr;

class Target_Table_Link final : public Obj_Mgr_Target_Link {
public:
    explicit Target_Table_Link(Top_Obj_Mgr& manager) : m_manager(manager) {}

    int32_t NextTarget(int32_t& iterator) override;
    int32_t GetActiveTarget() override;
    // A slot that holds no target is ignored (the project may name one that the build did not create).
    void ActivateTarget(int32_t index) override;
    int32_t RunBuildScriptFile(const char* path) override;
    int32_t set_to_running(int32_t index, int32_t runType, int32_t count, int32_t extra) override;
    int32_t GetActiveWaitKind(int32_t index) override;
    int32_t vtt_GetReturnAddress(int32_t index) override;
    void vtt_Stop(int32_t index) override;
    void vtt_Reset(int32_t index) override;
    void RunStartupScript(int32_t index) override;
    int32_t vtt_ReadComplexBkpntData(int32_t index, const ConditionData& data, int32_t& holds) override;
    void vtt_CacheScope(int32_t index, int32_t cacheKind, int32_t delta) override;
    void vtt_UpdateVectorClock(int32_t index) override;
    bool ScriptHasCommandsBeyond(int32_t index, int32_t position) override;
    bool ScriptNotEnded(int32_t index) override;
    // The TOP_TARGET section holds what the target itself saves.
    void SaveTargetSettings(int32_t index, Project_Section_Writer& writer) override;
    // Hands the section to the target and skips to its end.
    int32_t LoadTargetSettings(int32_t slot, Project_Section_Reader& reader) override;

private:
    Top_Obj_Mgr& m_manager;
};
