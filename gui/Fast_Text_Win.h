#pragma once
// A text window whose partner renders its whole text at every paint: for short views.

#include "gui/Top_Text_Win.h"

#include <vector>

class Fast_Text_Win : public Top_Text_Win {
public:
    static constexpr int32_t kColumns = 260;

    Fast_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                  Top_Partner& partner);

    void SetupWindow() override;
    void SizeView(int32_t width, int32_t height) override;
    void EvSize(int32_t width, int32_t height) override;
    void Paint(owl::TDC& dc, bool erase, owl::TRect& rect) override;
    int32_t GetLineCount() const { return m_lineCount; }

private:
    // The rows the partner's text has now, from its format.
    int32_t CountFormatLines();

    std::vector<char> m_buffer;
    int32_t m_lineCount = 0;
    bool m_iconic = false;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
};
