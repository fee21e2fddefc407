/*
 * Turns the slot numbers used by the run loop, the resets and the project section into calls on
 * the target in that slot. GetTarget always yields an object, so the forwarding methods need no
 * null check of their own. The link holds only a reference to its manager, which creates and owns
 * it.
 */
#include "engine/framework/run/Target_Table_Link.h"

#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Target.h"

int32_t Target_Table_Link::NextTarget(int32_t& iterator) {
    return m_manager.NextTarget(iterator);
}

int32_t Target_Table_Link::GetActiveTarget() {
    return m_manager.GetActiveTarget();
}

void Target_Table_Link::ActivateTarget(int32_t index) {
    // The range is tested first because the non-strict check masks the index instead of rejecting
    // it. That check also accepts a partly filled slot, so the target's own index has to match
    // before the manager's ActivateTarget is called.
    if (index >= 0 && index < Top_Obj_Mgr::TARGET_SLOTS && m_manager.IsValidTargetIndex(index, false) &&
        m_manager.GetTarget(index)->GetTargetIndex() == index) {
        m_manager.ActivateTarget(m_manager.TargetIndexToId(index));
    }
}

int32_t Target_Table_Link::RunBuildScriptFile(const char* path) {
    return m_manager.RunBuildScriptFile(path);
}

int32_t Target_Table_Link::set_to_running(int32_t index, int32_t runType, int32_t count, int32_t extra) {
    return m_manager.GetTarget(index)->set_to_running(runType, count, extra);
}

int32_t Target_Table_Link::GetActiveWaitKind(int32_t index) {
    return m_manager.GetTarget(index)->GetActiveWaitKind();
}

int32_t Target_Table_Link::vtt_GetReturnAddress(int32_t index) {
    return m_manager.GetTarget(index)->vtt_GetReturnAddress();
}

void Target_Table_Link::vtt_Stop(int32_t index) {
    m_manager.GetTarget(index)->vtt_Stop();
}

void Target_Table_Link::vtt_Reset(int32_t index) {
    m_manager.GetTarget(index)->vtt_Reset();
}

void Target_Table_Link::RunStartupScript(int32_t index) {
    m_manager.GetTarget(index)->RunStartupScript();
}

int32_t Target_Table_Link::vtt_ReadComplexBkpntData(int32_t index, const ConditionData& data,
                                                    int32_t& holds) {
    return m_manager.GetTarget(index)->vtt_ReadComplexBkpntData(data, holds);
}

void Target_Table_Link::vtt_CacheScope(int32_t index, int32_t cacheKind, int32_t delta) {
    m_manager.GetTarget(index)->vtt_CacheScope(cacheKind, delta);
}

void Target_Table_Link::vtt_UpdateVectorClock(int32_t index) {
    m_manager.GetTarget(index)->vtt_UpdateVectorClock();
}

bool Target_Table_Link::ScriptHasCommandsBeyond(int32_t index, int32_t position) {
    Top_Target* target = m_manager.GetTarget(index);
    // GetScript returns a reference, so HasScript has to be asked first; a target without a script
    // has nothing pending.
    return target->HasScript() && target->GetScript().HasPendingInstructions(position);
}

bool Target_Table_Link::ScriptNotEnded(int32_t index) {
    // A target without a primary script counts as ended, so it does not keep a run alive.
    const Script_Partner* script = m_manager.GetTarget(index)->GetPrimaryScript();
    return script && !script->IsDone();
}

void Target_Table_Link::SaveTargetSettings(int32_t index, Project_Section_Writer& writer) {
    m_manager.GetTarget(index)->SaveSettings(writer);
}

int32_t Target_Table_Link::LoadTargetSettings(int32_t slot, Project_Section_Reader& reader) {
    return m_manager.GetTarget(slot)->LoadSettings(reader);
}
