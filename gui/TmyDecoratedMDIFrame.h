#pragma once
// The main window: a decorated MDI frame around the client, its menu and its status bar.

#include "platform/owl/Window.h"

class Vrex_Client;

class TmyDecoratedMDIFrame : public owl::TDecoratedMDIFrame {
public:
    TmyDecoratedMDIFrame(const char* title, const owl::TMenuResource& menu, Vrex_Client& client,
                         bool trackMenuSelection);

    bool Find(uint32_t commandId) override;
    void CmExit();
    Vrex_Client& GetClient() const { return m_client; }

private:
    Vrex_Client& m_client;
};
