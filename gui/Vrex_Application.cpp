/*
 * Creates the client and its frame at start-up, and counts the message handling in progress so
 * that a nested call is caught.
 */
#include "gui/Vrex_Application.h"

#include "common/Screen.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "gui/Vrex_Client.h"
#include "gui/Vrex_Resources.h"

namespace {

int32_t Depth = 0;

} // namespace

Vrex_Application::Vrex_Application(const char* name) : TApplication(name) {}

int32_t Vrex_Application::GetDepth() {
    return Depth;
}

bool Vrex_Application::ProcessMsg(owl::TMsg& msg) {
    // Vrex_Client::IdleAction reads this count and does no work while it isn't 0.
    if (Depth++ != 0) {
        TheScreen().Unrecoverable("ProcessMsg Reentrance", "");
    }
    const bool result = TApplication::ProcessMsg(msg);
    --Depth;
    return result;
}

void Vrex_Application::InitMainWindow() {
    m_client = new Vrex_Client;
    auto* frame = new TmyDecoratedMDIFrame(GetName(), vrex_res::MainMenu(), *m_client, true);
    SetMainWindow(frame);
    frame->SetIcons(vrex_res::Icon(vrex_res::ICON_LARGE), vrex_res::Icon(vrex_res::ICON_SMALL));
    // Comes last because the status bar is inserted into the finished frame.
    m_client->BuildDecorations(*frame);
}
