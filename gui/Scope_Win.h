/*
 * Declares a window that holds its view as a start time and a span beside a pixel rectangle, so
 * that conversions between time and x position rest on those two pieces of state. The two cursors,
 * the zoom history and the drag state are kept as times or indexes apart from the controls. Child
 * controls are owned through smart pointers, while the recorded data, the names and the clock are
 * plain pointers that start out null. The inline accessors hand out or overwrite this state
 * directly, without checks, so the controls must have been created before the accessors that
 * dereference them are called.
 */
#pragma once
// The logic analyzer window: the recorded transitions of up to thirty pins or nodes of one target as
// waveforms over simulated time, the expected waveform of a behaviour file under them, two time
// cursors, the context time, nine time read-outs and the view's buttons and scroll bars.

#include "engine/framework/time/Time96.h"
#include "gui/Scope_Controls.h"
#include "gui/Top_Mdi_Win.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Forward declarations are enough here because these types appear in the class only as pointers
// and references; code that looks inside them needs their own headers.
class String_List;
class Tpu_Sim_Behavior;
class Tpu_Sim_Pin_Data;
class Tpu_Sim_Scope_Data;
class Tpu_Vector;
class Vrex_Time;

class Scope_Win : public Top_Mdi_Win {
public:
    static constexpr int32_t kRows = 30;
    static constexpr int32_t kReadouts = 9;
    static constexpr int32_t kZoomLevels = 5;
    // These values index the read-out labels, from 0 for RO_VIEW_START to 8 for RO_RIGHT_CURSOR.
    // kReadouts must stay one higher than the last value, so an added entry has to raise it too.
    enum Readout : int32_t {
        RO_VIEW_START,
        RO_MOUSE,
        RO_VIEW_END,
        RO_DATA_START,
        RO_CONTEXT,
        RO_CURRENT,
        RO_LEFT_CURSOR,
        RO_DELTA,
        RO_RIGHT_CURSOR,
    };
    enum Drag : int32_t { DRAG_NONE, DRAG_LEFT, DRAG_RIGHT, DRAG_TIME };

    Scope_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
              Top_Partner& partner);
    ~Scope_Win() override;

    void SetupWindow() override;
    bool Find(uint32_t commandId, bool run = true) override;
    void RestoreSettings(const Win_Setting_Data& settings) override;
    void get_settings(Win_Setting_Data& settings) override;
    // The empty body means that a SizeView call, from the base class or elsewhere, changes nothing
    // in this window.
    void SizeView(int32_t /*width*/, int32_t /*height*/) override {}
    void Refresh(Refresh_Data& record) override;
    void OnRefresh(const Refresh_Data& record);

    void Layout(int32_t firstRow, bool keep);
    void Paint(owl::TDC& dc, bool erase, owl::TRect& rect) override;
    void DrawTrace(owl::TDC& dc, int32_t row, int32_t xa, int32_t xb, const Tpu_Sim_Pin_Data& data);

    void ReloadChannelLists();
    void RememberChannels();
    void ReapplyChannels();
    void SetTimeDisplay(int32_t mode);
    void ApplyChannelNames(const String_List& texts, bool numeric);
    void CollectChannelNames(String_List& texts, bool numeric);
    void CmLogicOptions();

    // The time axis.
    Time96 TimeAtX(int32_t x) const;
    int32_t XAtTime(const Time96& time) const;
    int32_t LeftCursorX() const;
    int32_t RightCursorX() const;
    void SetReadout(const char* prefix, int32_t readout);
    void UpdateCursorReadouts();
    // 1 when the read-out shows no time.
    int32_t ReadoutTime(int32_t readout, Time96& time, bool& draggable) const;
    // 1 when the point lies on no read-out.
    int32_t ReadoutAt(owl::TPoint point, int32_t& readout) const;
    void GotoTime(const Time96& time);
    void ScrollToTime(const Time96& time);
    void OrderCursors();
    void Scroll(uint32_t code);

    // Commands.
    void CmPrevChannel();
    void CmNextChannel();
    void CmLeftCursor();
    void CmRightCursor();
    void CmPrevTransition();
    void CmNextTransition();
    void CmStartOfData();
    void CmEndOfData();
    void CmZoomIn();
    void CmZoomOut();
    void CmZoomCursors();
    void CmZoomBack();
    void CmHelpButton();

    // The rules of a row's overlay box, after its click.
    void OverlayClicked(int32_t row);
    void EvChildNotify(owl::TChildControl& control, uint32_t code) override;
    void EvSize(int32_t width, int32_t height) override;
    void EvLButtonDown(owl::TPoint point) override;
    void EvLButtonDblClk(owl::TPoint point) override;
    void EvLButtonUp(owl::TPoint point) override;
    void EvRButtonDown(owl::TPoint point) override;
    void EvMouseMove(owl::TPoint point) override;

    // What the tests and the options dialog read.
    const Time96& GetViewStart() const { return m_start; }
    // The span is a length, not an end time: a view that starts at 100 with a span of 50 ends at
    // 150. The result refers to the member itself, so copy it if the value must survive a change
    // of view.
    const Time96& GetViewSpan() const { return m_span; }
    // Both values are stored as given: nothing is clamped, redrawn or pushed on the zoom history,
    // so a caller that wants any of this must ask for it separately.
    void SetView(const Time96& start, const Time96& span) {
        m_start = start;
        m_span = span;
    }
    const Time96& GetLeftCursor() const { return m_leftCursor; }
    const Time96& GetRightCursor() const { return m_rightCursor; }
    // The times are stored in the order given, even if left is later than right; this setter
    // neither calls OrderCursors nor updates the read-outs.
    void SetCursors(const Time96& left, const Time96& right) {
        m_leftCursor = left;
        m_rightCursor = right;
    }
    int32_t GetActiveCursor() const { return m_activeCursor; }
    int32_t GetSelectedRow() const { return m_selectedRow; }
    int32_t GetFirstRow() const { return m_firstRow; }
    int32_t GetVisibleRows() const { return m_visibleRows; }
    int32_t GetTimeDisplay() const { return m_timeDisplay; }
    int32_t GetDragState() const { return m_drag; }
    // The corners are pixels in the order left, top, right, bottom, and all four are zero until
    // they have been assigned.
    owl::TRect GetTraceArea() const { return {m_x0, m_y0, m_x1, m_y1}; }
    // The row must already exist. The cast turns a negative row into a huge index, and neither the
    // index nor the pointer is checked.
    Scope_Chan_List& Row(int32_t row) { return *m_rows[static_cast<size_t>(row)]; }
    MyStatic& ReadoutLabel(int32_t readout) { return *m_readouts[static_cast<size_t>(readout)]; }
    // Dereferences the owning pointer unchecked, as do the two scroll bar accessors below, so the
    // control must have been created first.
    owl::TChildCheckBox& AutoScroll() { return *m_autoScroll; }
    owl::TChildScrollBar& HorizontalBar() { return *m_hbar; }
    owl::TChildScrollBar& VerticalBar() { return *m_vbar; }
    owl::TChildButton* Button(int32_t id);
    Tpu_Sim_Scope_Data* GetScopeData() const { return m_data; }
    const Tpu_Vector* GetNames() const { return m_names; }
    // Whether the row's expected waveform is drawn: its box is checked and the behaviour data
    // verifies its node.
    bool IsOverlayShown(int32_t row) const;

private:
    void PushZoom();
    void BackZoom();
    bool ViewHolds(const Time96& time) const;
    Time96 ViewEnd() const;
    Time96 Now() const;
    Tpu_Sim_Behavior* Behavior() const;
    void DropTime(owl::TPoint point);
    void SelectionChanged();

    // These three pointers do not delete what they point to, and they are null until assigned.
    Tpu_Sim_Scope_Data* m_data = nullptr;
    const Tpu_Vector* m_names = nullptr;
    Vrex_Time* m_time = nullptr;

    int32_t m_x0 = 0;
    int32_t m_y0 = 0;
    int32_t m_x1 = 0;
    int32_t m_y1 = 0;
    Time96 m_start;
    Time96 m_span;
    Time96 m_leftCursor;
    Time96 m_rightCursor;
    int32_t m_activeCursor = 0;
    int32_t m_selectedRow = 0;
    // Holds a Drag value as a plain integer.
    int32_t m_drag = DRAG_NONE;
    Time96 m_dragTime;
    int32_t m_lastScroll = 5000;
    int32_t m_timeDisplay = 0;
    uint8_t m_resizePending = 0;
    int32_t m_mouseGuard = 0;
    int32_t m_firstRow = 0;
    int32_t m_visibleRows = 0;
    bool m_mouseInside = false;
    Time96 m_mouseTime;
    // The two arrays are parallel: one index selects the start and the span of the same saved
    // view, so both must be written together. They hold kZoomLevels entries.
    std::array<Time96, kZoomLevels> m_zoomStart{};
    std::array<Time96, kZoomLevels> m_zoomSpan{};
    int32_t m_zoomIndex = 0;
    std::vector<std::string> m_remembered;
    // Kept apart from the list so that an empty remembered list can be told from none remembered
    // at all.
    bool m_hasRemembered = false;

    // Members are destroyed in reverse order of declaration, so the font, declared ahead of the
    // controls, outlives them. Keep it above them if they draw with it.
    std::unique_ptr<owl::TFont> m_font;
    std::vector<std::unique_ptr<Scope_Chan_List>> m_rows;
    std::vector<std::unique_ptr<MyStatic>> m_readouts;
    std::vector<std::unique_ptr<owl::TChildButton>> m_buttons;
    std::unique_ptr<owl::TChildCheckBox> m_autoScroll;
    std::unique_ptr<owl::TChildScrollBar> m_vbar;
    std::unique_ptr<owl::TChildScrollBar> m_hbar;
};
