#pragma once
// The main window: a decorated MDI frame around the client, its menu, accelerators and status bar.
// Dynamic codes go straight to the client; the commands of the active target's type are grayed.

#include "platform/owl/Window.h"

class Vrex_Client;

class TmyDecoratedMDIFrame : public owl::TDecoratedMDIFrame {
public:
    TmyDecoratedMDIFrame(const char* title, const owl::TMenuResource& menu, Vrex_Client& client,
                         bool trackMenuSelection);

    bool Find(uint32_t commandId, bool run = true) override;
    void EvCommand(uint32_t id) override;
    void EvCommandEnable(owl::TCommandEnabler& enabler) override;
    void CmExit();
    Vrex_Client& GetClient() const { return m_client; }

private:
    Vrex_Client& m_client;
};
