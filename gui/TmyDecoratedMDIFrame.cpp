/*
 * Routes menu commands in the main frame: the client takes the ids it recognises as its own, and
 * the base frame handles the rest. Enabling follows the same split, but the settings can first
 * gray a command for the active target's family.
 */
#include "gui/TmyDecoratedMDIFrame.h"

#include "engine/scripting/Settings.h"
#include "gui/Vrex_Client.h"
#include "gui/Vrex_Resources.h"

namespace {

const owl::TResponseEntry<TmyDecoratedMDIFrame> kCommands[] = {
    {vrex_res::CM_EXIT, &TmyDecoratedMDIFrame::CmExit},
};

} // namespace

TmyDecoratedMDIFrame::TmyDecoratedMDIFrame(const char* title, const owl::TMenuResource& menu,
                                           Vrex_Client& client, bool trackMenuSelection)
    : TDecoratedMDIFrame(title, menu, client, trackMenuSelection), m_client(client) {
    SetAccelerators(vrex_res::Accelerators());
}

bool TmyDecoratedMDIFrame::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || TDecoratedMDIFrame::Find(commandId, run);
}

void TmyDecoratedMDIFrame::EvCommand(uint32_t id) {
    if (Vrex_Client::IsClientCommand(id)) {
        m_client.EvCommand(id);
        return;
    }
    TDecoratedMDIFrame::EvCommand(id);
}

void TmyDecoratedMDIFrame::EvCommandEnable(owl::TCommandEnabler& enabler) {
    Top_Obj_Mgr& manager = m_client.GetObjMgr();
    const int32_t active = manager.GetActiveTarget();
    // This test precedes the client's, which enables without conditions; in the other order a
    // client command disabled in the settings would stay available. Without an active target there
    // is no family to ask about.
    if (active != NO_TARGET &&
        TheSettings().IsCommandDisabled(manager.GetTargetFamily(active), static_cast<int32_t>(enabler.id))) {
        enabler.Enable(false);
        return;
    }
    if (Vrex_Client::IsClientCommand(enabler.id)) {
        enabler.Enable(true);
        return;
    }
    TDecoratedMDIFrame::EvCommandEnable(enabler);
}

void TmyDecoratedMDIFrame::CmExit() {
    CloseWindow();
}
