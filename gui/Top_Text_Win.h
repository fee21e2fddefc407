#pragma once
// The MDI windows that show text: three colours (text with code, plain text, background), a window id
// of its own, and the locking of the view to one channel.

#include "gui/Top_Mdi_Win.h"

#include <string>

class Top_Text_Win : public Top_Mdi_Win {
public:
    static constexpr int32_t kMaxWindowCount = 999999;

    Top_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                 Top_Partner& partner);

    bool Find(uint32_t commandId, bool run = true) override;
    void get_settings(Win_Setting_Data& settings) override;
    const std::string& GetWindowId() const { return m_windowId; }
    void LockChannel(uint32_t command);
    void CmDefaultColors();
    owl::TColor GetColor(int32_t which) const { return m_colors[which]; }
    // The process's text-window counter, for a test that runs it to its end.
    static void SetWindowCounter(int32_t value);

    enum Color_Index : int32_t { COLOR_CODE = 0, COLOR_TEXT = 1, COLOR_BACKGROUND = 2 };

protected:
    std::string m_windowId;
    bool m_layoutDirty = true;
    owl::TColor m_colors[3];
};
