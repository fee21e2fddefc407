#pragma once
// The logic analyzer options (what a target logs, its thread groups, the channel whose nodes are
// logged, how times are shown) and the channel group dialog that picks a set of channels and
// remembers the last twelve sets of a target.

#include "gui/TopDialog.h"

#include <cstdint>

class Scope_Win;
class Top_Obj_Mgr;
class Top_Target;
class Tpu_Sim_Scope_Data;

class LogicDialog : public TopDialog {
public:
    LogicDialog(Scope_Win& window, Vrex_Client& client);

    void SetupWindow() override;
    bool Find(uint32_t commandId, bool run = true) override;
    void CmOk() override;
    void EvCheckClicked(int32_t id) override;
    // With the id of a thread-group button, or 0.
    void UpdateTexts(int32_t id);
    const char* PinName() const;

private:
    Scope_Win& m_window;
    Top_Obj_Mgr& m_manager;
    int32_t m_family;
    Tpu_Sim_Scope_Data* m_data;
};

class ChannelGroupDialog : public TopDialog {
public:
    ChannelGroupDialog(owl::TWindow* parent, Vrex_Client& client, const char* caption, Top_Target& target,
                       uint32_t& mask);

    void SetupWindow() override;
    bool Find(uint32_t commandId, bool run = true) override;
    void CmOk() override;
    void Select(uint32_t mask);

private:
    Top_Target& m_target;
    uint32_t& m_mask;
    uint32_t m_initial;
};
