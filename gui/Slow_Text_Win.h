#pragma once
// A text window that asks its partner only for the visible lines, with a cursor line, keyboard and
// mouse navigation, line marks, breakpoint toggling, goto cursor, goto line, search and code timers.

#include "gui/Top_Text_Win.h"

class Flat_Static_File;

// What one painted line shows.
struct Line_Info {
    bool cursor = false;
    bool current = false;
    bool context = false;
    bool bkpntDisabled = false;
    bool bkpntEnabled = false;
    bool hasCode = false;
    int32_t codeAddress = -1;
    int32_t coverage = 0;
    bool timersShown = false;
    bool timerStart = false;
    bool timerStop = false;
    int32_t timerNumber = 0;
};

class Slow_Text_Win : public Top_Text_Win {
public:
    Slow_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                  Top_Partner& partner);

    bool Find(uint32_t commandId, bool run = true) override;
    void SetupWindow() override;
    void get_settings(Win_Setting_Data& settings) override;
    void SizeView(int32_t width, int32_t height) override;
    int32_t GetStatusLine(int32_t& line) override;
    void Refresh(Refresh_Data& record) override;
    void EvSize(int32_t width, int32_t height) override;
    void EvLButtonDown(owl::TPoint point) override;
    void EvLButtonDblClk(owl::TPoint point) override;
    void EvRButtonDown(owl::TPoint point) override;
    void Paint(owl::TDC& dc, bool erase, owl::TRect& rect) override;

    virtual void GetLineInfo(Line_Info& record, int32_t line);
    virtual void Navigate(uint32_t command);
    virtual void DrawLine(owl::TDC& dc, const char* text, int32_t line, int32_t top, const owl::TRect& rect,
                          const Line_Info& record);
    virtual int32_t GetLineCount();
    void Follow(Refresh_Data& record);
    void SetTimer(uint32_t command);
    void CmToggleBkpnt();
    void CmGotoCursor();

    int32_t GetCursorLine() const { return m_cursorLine; }
    int32_t GetFirstVisibleLine() const { return m_firstVisibleLine; }
    int32_t GetVisibleRows() const { return m_visibleRows; }
    // The line a quarter of the view below the top, as following a line puts it; the cursor stays.
    void ShowLineNearTop(int32_t line);

protected:
    void OutputText(owl::TDC& dc, const owl::TRect& rect);
    void SetContext(int32_t line);
    // The cursor into the text and the view around it, as the navigation ends.
    void ShowCursor(int32_t rememberedFirst);
    void PlaceCursor(owl::TPoint point);
    void Search(bool again);
    bool MakeVisible(int32_t line);

    int32_t m_firstVisibleLine = 0;
    int32_t m_visibleRows = 0;
    int32_t m_cursorLine = 0;
    int32_t m_lastGotoLine = 1;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
};
