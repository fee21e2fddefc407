#pragma once
// The base of every MDI window of the program: one partner of one target, the options word the
// partner renders with, the window's place and workshops, its caption and context menu, the commands
// every window shares, and its layout pushed on the settings' stack when it closes.

#include "common/Win_Title.h"
#include "engine/framework/run/Top_Partner.h"
#include "platform/owl/Window.h"

#include <cstdint>
#include <memory>

class Top_Obj_Mgr;
class Vrex_Client;
class Win_Setting_Data;

namespace owl {
class TMenu;
}

// What the client's refresh hands to every window.
struct Refresh_Data {
    int32_t invalidate = 0;
    int32_t followMode = 0; // 0 none, 1 current line, 2 with the script window, 3 context line
    int32_t titles = 0;
    int32_t moveCursor = 0;
    int32_t locals = 0;
    bool broughtToTop = false;
    bool sourceSeen = false;
};

// Words of a window record that the window classes keep.
constexpr int32_t kCursorLineWord = 10;

class Top_Mdi_Win : public owl::TMDIChild {
public:
    Top_Mdi_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                Top_Partner& partner);
    ~Top_Mdi_Win() override;

    bool Find(uint32_t commandId, bool run = true) override;
    virtual void UpdateTitle();
    virtual void get_settings(Win_Setting_Data& settings);
    virtual void RestoreSettings(const Win_Setting_Data& /*settings*/) {}
    virtual void SizeView(int32_t width, int32_t height) = 0;
    // 0 with a line to show in the status bar, 1 for none.
    virtual int32_t GetStatusLine(int32_t& /*line*/) { return 1; }
    void SetupWindow() override;
    virtual void ContextMenu(owl::TPoint point);
    bool CanClose() override;
    // The client's refresh of all windows.
    virtual void Refresh(Refresh_Data& record);

    // The right button's menu for this window; none when its kind has none.
    std::unique_ptr<owl::TMenu> MakeContextMenu();
    void SetTpuFunction(uint32_t command);
    bool IsInActiveWorkshop() const;
    void EvRButtonDown(owl::TPoint point) override;

    Top_Partner& GetPartner() const { return m_partner; }
    int32_t GetKind() const { return m_partner.GetPartnerId(); }
    int32_t GetTargetIndex() const { return m_partner.GetTargetIndex(); }
    uint32_t GetOptions() const { return m_view.flags; }
    const Partner_View& View() const { return m_view; }
    uint16_t GetWorkshopMask() const { return m_workshopMask; }
    void SetWorkshopMask(uint16_t mask) { m_workshopMask = mask; }
    int32_t GetCharWidth() const { return m_charWidth; }
    int32_t GetLineHeight() const { return m_lineHeight; }
    // The number of channels of the window's target.
    int32_t ChannelCount();

    void CmResetInstrumentation();
    void CmTraceOptions();
    void CmSizeToggle();
    void CmGroupThreads();
    void CmUngroupThreads();
    void CmSaveTargetFile(uint32_t command);
    void CmHelp();

protected:
    Vrex_Client& m_client;
    Top_Obj_Mgr& m_manager;
    Top_Partner& m_partner;
    Partner_View m_view;
    owl::TRect m_rect;
    int32_t m_charWidth = 7;
    int32_t m_lineHeight = 14;
    uint16_t m_workshopMask = 0xFFFF;
    // How the saved layout had the window: iconic, zoomed or normal.
    int32_t m_savedShow = owl::SW_SHOW;
    Win_Title m_title;

private:
    void AppendChannelItems(owl::TMenu& menu);
    void AppendFunctionItems(owl::TMenu& menu);
};
