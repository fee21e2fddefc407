#include "gui/TmyDecoratedMDIFrame.h"

#include "gui/Vrex_Client.h"
#include "gui/Vrex_Resources.h"

namespace {

const owl::TResponseEntry<TmyDecoratedMDIFrame> kCommands[] = {
    {vrex_res::CM_EXIT, &TmyDecoratedMDIFrame::CmExit},
};

} // namespace

TmyDecoratedMDIFrame::TmyDecoratedMDIFrame(const char* title, const owl::TMenuResource& menu,
                                           Vrex_Client& client, bool trackMenuSelection)
    : TDecoratedMDIFrame(title, menu, client, trackMenuSelection), m_client(client) {}

bool TmyDecoratedMDIFrame::Find(uint32_t commandId) {
    // The client's table comes first, as a command reaches the focused window before its frame.
    return m_client.Find(commandId) || owl::FindInTable(*this, kCommands, commandId) ||
           TDecoratedMDIFrame::Find(commandId);
}

void TmyDecoratedMDIFrame::CmExit() {
    CloseWindow();
}
