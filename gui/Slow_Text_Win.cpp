/*
 * Shows the lines a partner object supplies as a scrolling text view with a cursor line, and turns
 * commands and clicks on that line into breakpoints, timers, searches and runs. Commands come in
 * through Find and its table; those that move the cursor change m_cursorLine first and let
 * ShowCursor clamp it, scroll, repaint and publish the line's context. Painting asks the partner
 * for the exposed lines, collects the state of each in a Line_Info and draws it in layers. The
 * first visible line is shared by scrolling, painting and mouse handling, and OutputText sets it
 * again from the viewport origin at each successful paint. Lines are counted from zero inside and
 * from one wherever the user sees them.
 */
#include "gui/Slow_Text_Win.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Win_Line.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Vrex_Client.h"

#include <algorithm>

namespace {

constexpr uint32_t CM_PAGE_UP = 301;
constexpr uint32_t CM_PAGE_DOWN = 303;
constexpr uint32_t CM_LINE_UP = 305;
constexpr uint32_t CM_LINE_DOWN = 307;
constexpr uint32_t CM_HOME = 316;
constexpr uint32_t CM_END = 317;
constexpr uint32_t CM_CTRL_HOME = 318;
constexpr uint32_t CM_CTRL_END = 321;
constexpr uint32_t CM_GOTO_LINE = 326;
constexpr uint32_t CM_FIND = 328;
constexpr uint32_t CM_FIND_AGAIN = 329;
constexpr uint32_t CM_FIRST_TIMER = 2400;
// The timer commands come in groups of five ids for each of 16 timers, and the last one used is
// 2400 + 15 * 5 + 3 = 2478.
constexpr uint32_t CM_LAST_TIMER = 2478;
constexpr uint32_t CM_TOGGLE_BKPNT = 600;
constexpr uint32_t CM_GOTO_CURSOR = 400;
constexpr uint32_t CM_GOTO_TIME_FAST = 403;
constexpr int32_t kTimerCount = 16;
// The partner's answer when there is no line to follow; Follow then leaves the view as it is.
constexpr int32_t kNoLine = -3;

// An entry with two ids covers the whole range between them and passes the id to its handler,
// which is how Navigate and SetTimer tell their commands apart. An entry with one id calls a
// handler without arguments.
const owl::TResponseEntry<Slow_Text_Win> kCommands[] = {
    {CM_PAGE_UP, nullptr, CM_PAGE_UP, &Slow_Text_Win::Navigate},
    {CM_PAGE_DOWN, nullptr, CM_PAGE_DOWN, &Slow_Text_Win::Navigate},
    {CM_LINE_UP, nullptr, CM_LINE_UP, &Slow_Text_Win::Navigate},
    {CM_LINE_DOWN, nullptr, CM_LINE_DOWN, &Slow_Text_Win::Navigate},
    {CM_HOME, nullptr, CM_END, &Slow_Text_Win::Navigate},
    {CM_CTRL_HOME, nullptr, CM_CTRL_HOME, &Slow_Text_Win::Navigate},
    {CM_CTRL_END, nullptr, CM_CTRL_END, &Slow_Text_Win::Navigate},
    {CM_GOTO_LINE, nullptr, CM_GOTO_LINE, &Slow_Text_Win::Navigate},
    {CM_FIND, nullptr, CM_FIND_AGAIN, &Slow_Text_Win::Navigate},
    {CM_FIRST_TIMER, nullptr, CM_LAST_TIMER, &Slow_Text_Win::SetTimer},
    {CM_TOGGLE_BKPNT, &Slow_Text_Win::CmToggleBkpnt},
    {CM_GOTO_CURSOR, &Slow_Text_Win::CmGotoCursor},
};

} // namespace

Slow_Text_Win::Slow_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                             Top_Partner& partner)
    : Top_Text_Win(client, manager, settings, partner) {
    const int32_t* words = settings.layout.words;
    const int32_t count = GetLineCount();
    // The saved line may lie beyond the end of a text that has become shorter, so it is pulled
    // back to the last line, or to 0 when there are no lines.
    m_cursorLine = words[kCursorLineWord];
    if (m_cursorLine >= count) {
        m_cursorLine = std::max(count - 1, 0);
    }
    // A first value from the saved layout, both ends included: top 0 and bottom 24 give 25 rows.
    // SizeView replaces it once there is a scroller.
    m_visibleRows = words[WL_BOTTOM] - words[WL_TOP] + 1;
    Attr.style |= owl::WS_HSCROLL | owl::WS_VSCROLL | 0x23;
    // There is no scroller yet, so the saved position waits in these members until SetupWindow can
    // apply it.
    m_scrollX = words[WL_SCROLL];
    m_scrollY = words[WL_SCROLL + 1];
}

// The window's own table is asked first, so a command found there does not reach the base class.
bool Slow_Text_Win::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || Top_Text_Win::Find(commandId, run);
}

void Slow_Text_Win::SetupWindow() {
    Top_Text_Win::SetupWindow();
    // The scroller starts with an empty range. SizeView has to set the real one before ScrollTo
    // restores the saved position below.
    SetScroller(std::make_unique<owl::TScroller>(*this, m_charWidth, m_lineHeight, 0, 0));
    const owl::TRect client = GetClientRect();
    SizeView(client.Width(), client.Height());
    GetScroller()->ScrollTo(m_scrollX, m_scrollY);
}

int32_t Slow_Text_Win::GetLineCount() {
    return m_partner.vtp_GetLineCount(m_view);
}

void Slow_Text_Win::get_settings(Win_Setting_Data& settings) {
    settings.layout.words[kCursorLineWord] = m_cursorLine;
    Top_Text_Win::get_settings(settings);
}

// Recomputes the row count and scroll range from the client size, and pulls the view back when it
// would run past the last line. Without a scroller it changes nothing, so a call before
// SetupWindow has created one has no effect.
void Slow_Text_Win::SizeView(int32_t width, int32_t height) {
    owl::TScroller* scroller = GetScroller();
    if (!scroller) {
        return;
    }
    const int32_t count = GetLineCount();
    // Whole rows only: a height of 205 with 16-pixel lines gives 12.
    m_visibleRows = height / m_lineHeight;
    if (count < m_firstVisibleLine + m_visibleRows) {
        m_firstVisibleLine = std::clamp(count - m_visibleRows, 0, std::max(count - 1, 0));
        scroller->ScrollTo(0, m_firstVisibleLine);
    }
    scroller->SetUnits(m_charWidth, m_lineHeight);
    scroller->SetRange(256 - width / m_charWidth + m_charWidth, count - height / m_lineHeight + m_lineHeight);
}

void Slow_Text_Win::EvSize(int32_t width, int32_t height) {
    SizeView(width, height);
    UpdateTitle();
}

// Returns 1 and leaves line untouched when the window lacks the focus; otherwise returns 0 and the
// cursor line counted from one.
int32_t Slow_Text_Win::GetStatusLine(int32_t& line) {
    if (!HasFocus()) {
        return 1;
    }
    line = m_cursorLine + 1;
    return 0;
}

void Slow_Text_Win::Paint(owl::TDC& dc, bool /*erase*/, owl::TRect& rect) {
    // OutputText clamps to count - 1, which needs at least one line.
    if (GetLineCount() < 1) {
        return;
    }
    if (m_layoutDirty) {
        // Cleared before the Invalidate below, so that the paint it causes does not lay out and
        // invalidate again without end.
        m_layoutDirty = false;
        const owl::TRect client = GetClientRect();
        SizeView(client.Width(), client.Height());
        Invalidate();
    }
    // The two adjustments must balance. OutputText has early returns, so the pair stands here,
    // around the call, where each of them still reaches the decrement.
    m_partner.AdjustDisplayCount(1);
    OutputText(dc, rect);
    m_partner.AdjustDisplayCount(-1);
}

// Draws just the lines that the rectangle touches. The rectangle is in scrolled coordinates, so
// dividing by the line height gives line numbers of the text and not rows of the window.
void Slow_Text_Win::OutputText(owl::TDC& dc, const owl::TRect& rect) {
    if (rect.IsEmpty()) {
        return;
    }
    const int32_t count = GetLineCount();
    const int32_t first = std::clamp(rect.top / m_lineHeight, 0, count - 1);
    const int32_t last = std::clamp(rect.bottom / m_lineHeight + 1, first, count - 1);
    if (const owl::TFont* font = m_client.GetWindowFont()) {
        dc.SelectObject(*font);
    }
    dc.SetTextAlign(0);
    owl::TPoint origin;
    if (!dc.GetViewportOrg(origin)) {
        TheScreen().Unrecoverable("Unable to get viewport origin in function SlowTextWin::OutputText", "");
    }
    m_firstVisibleLine = -origin.y / m_lineHeight;
    Flat_Static_File lines;
    if (m_partner.vtp_GetLines(m_view, lines, first, last) != 0) {
        return;
    }
    dc.SetTextColor(m_colors[COLOR_TEXT]);
    Win_Line text;
    text.tab_width = m_manager.GetTarget(GetTargetIndex())->GetTabSpaces();
    const owl::TRect row{0, 0, rect.right, 0};
    for (int32_t line = first; line <= last; ++line) {
        Line_Info record;
        GetLineInfo(record, line);
        // The fetched block starts at first, so its index is relative, while DrawLine gets the
        // absolute line and a top computed from it. The length limit keeps the copy within the
        // line buffer.
        text.get_tight(lines.get_line(line - first), Win_Line::MAX_CHARACTERS + 1);
        DrawLine(dc, text.buffer, line, line * m_lineHeight, row, record);
    }
    dc.SelectStockWhiteBrush();
}

// Collects from the partner, the target and the cursor what DrawLine needs to know about one line.
// It runs for each line painted, so costly queries here slow down scrolling.
void Slow_Text_Win::GetLineInfo(Line_Info& record, int32_t line) {
    record.codeAddress = m_partner.vtp_GetCodeAddress(m_view, line);
    record.hasCode = m_partner.vtp_LineHasCode(m_view, line);
    record.context = line == m_partner.vtp_GetContextLine(m_view);
    const int32_t mark = m_partner.vtp_GetBkpntMark(m_view, line);
    // Mark 2 is an enabled breakpoint and 3 a disabled one; other values leave both flags false,
    // and no bar is drawn.
    record.bkpntEnabled = mark == 2;
    record.bkpntDisabled = mark == 3;
    // Coverage is asked for only when the line has an address and the setting is on; otherwise the
    // record keeps its initial value.
    if (record.codeAddress != -1 && TheSettings().is(::DRAW_COVERAGE_ON)) {
        record.coverage = m_partner.vtp_GetLineCoverage(m_view, line);
    }
    // A line is current if the partner names it, if the view is in scope there, or if the program
    // counter stands on its address. The test against -1 keeps lines without code from matching a
    // program counter of the same value.
    record.current = line == m_partner.vtp_GetCurrentLine(m_view) ||
                     m_partner.vtp_IsViewInScope(m_view, line) ||
                     (record.codeAddress != -1 &&
                      m_manager.GetTarget(GetTargetIndex())->vtt_GetPC() == record.codeAddress);
    record.cursor = line == m_cursorLine;
}

// Paints one line from back to front, so the order of the blocks matters: breakpoint bar, current
// bar, context bar, text, cursor frame. Each bar covers what lies under it, and the insets keep
// the lower ones visible at the ends. With a character width of 8, no timer column and a right
// edge of 640, the breakpoint bar runs from 0 to 640, the current bar from 8 to 632 and a context
// bar on the same line from 16 to 624.
void Slow_Text_Win::DrawLine(owl::TDC& dc, const char* text, int32_t /*line*/, int32_t top,
                             const owl::TRect& rect, const Line_Info& record) {
    const int32_t w = m_charWidth;
    const int32_t h = m_lineHeight;
    int32_t x = rect.left;
    const int32_t right = rect.right;
    if (record.timerStart || record.timerStop) {
        const owl::TPen& pen =
            m_client.GetPen(record.timerStart ? Vrex_Client::PEN_GREEN : Vrex_Client::PEN_RED);
        dc.SelectObject(pen);
        dc.SelectObject(
            m_client.GetBrush(record.timerStart ? Vrex_Client::BRUSH_GREEN : Vrex_Client::BRUSH_RED));
        dc.Ellipse(x, top, x + 2 * w, top + h - 1);
        if (record.timerNumber > 35) {
            TheScreen().FatalInternalError("The number of timers cannot exceed 36", "");
        }
        // A single character has to do for the number: 0 to 9 are shown as digits and 10 to 35 as
        // letters, so 12 becomes C and 35 becomes Z.
        const char digit[2] = {static_cast<char>(record.timerNumber < 10 ? '0' + record.timerNumber
                                                                         : 'A' + record.timerNumber - 10),
                               '\0'};
        dc.SetBkMode(owl::TDC::TRANSPARENT);
        dc.SetTextColor(owl::TColor{0, 0, 0});
        dc.TextOut(x + w - 1 - w / 2, top, digit);
    }
    // The column is reserved whenever timers are shown, even on a line without a marker, so that
    // the text of all such lines stays aligned.
    if (record.timersShown) {
        x += 2 * w;
    }
    if (record.coverage != 0) {
        // The value picks a brush as value - 1, so 3 selects the red one, and anything outside 1
        // to 7 would read beyond the table.
        if (record.coverage < 1 || record.coverage > 7) {
            TheScreen().Unrecoverable("bug, Slow_Text_Window::OutputText()", "");
        }
        static constexpr Vrex_Client::Client_Brush kCoverage[] = {
            Vrex_Client::BRUSH_BLACK, Vrex_Client::BRUSH_BLUE,   Vrex_Client::BRUSH_RED,
            Vrex_Client::BRUSH_GREEN, Vrex_Client::BRUSH_ORANGE, Vrex_Client::BRUSH_BLACK_HATCH,
            Vrex_Client::BRUSH_WHITE};
        dc.SelectObject(m_client.GetPen(Vrex_Client::PEN_BLACK));
        dc.SelectObject(m_client.GetBrush(kCoverage[record.coverage - 1]));
        dc.Rectangle(x, top, x + w, top + h - 1);
    }
    if (record.bkpntEnabled || record.bkpntDisabled) {
        dc.SelectNullPen();
        dc.SelectObject(m_client.GetBrush(record.bkpntEnabled ? Vrex_Client::BRUSH_GREEN
                                                              : Vrex_Client::BRUSH_GREEN_HATCH));
        dc.Rectangle(x, top, right, top + h);
    }
    if (record.current) {
        dc.SelectNullPen();
        dc.SelectObject(m_client.GetBrush(Vrex_Client::BRUSH_RED));
        dc.Rectangle(x + w, top, right - w, top + h);
    }
    if (record.context) {
        // On a line that is both current and context, one more character of inset leaves the red
        // ends showing beside the yellow bar.
        const int32_t inset = record.current ? w : 0;
        dc.SelectNullPen();
        dc.SelectObject(m_client.GetBrush(Vrex_Client::BRUSH_YELLOW));
        dc.Rectangle(x + w + inset, top, right - w - inset, top + h);
    }
    // Without transparent mode the text would paint its own background over the bars.
    dc.SetBkMode(owl::TDC::TRANSPARENT);
    dc.SetTextColor(m_colors[record.hasCode ? COLOR_CODE : COLOR_TEXT]);
    dc.TextOut(x + w, top, text);
    if (record.cursor && !record.current) {
        dc.SelectObject(m_client.GetPen(Vrex_Client::PEN_BLACK));
        // With no brush the rectangle is just a frame, so the text drawn before it stays readable.
        // The current line gets no frame.
        dc.SelectNullBrush();
        dc.Rectangle(x + w - 1, top, right - w + 1, top + h - 1);
    }
}

// Moves m_firstVisibleLine so that the line is in view and returns whether it had to. It does not
// scroll; the caller passes the new value to the scroller.
bool Slow_Text_Win::MakeVisible(int32_t line) {
    if (line >= m_firstVisibleLine && line <= m_firstVisibleLine + m_visibleRows - 1) {
        return false;
    }
    m_firstVisibleLine = std::max(line - m_visibleRows / 4, 0);
    return true;
}

// Repositions the view even when the line is already visible, unlike MakeVisible, and returns to
// the left edge.
void Slow_Text_Win::ShowLineNearTop(int32_t line) {
    m_firstVisibleLine = std::max(line - m_visibleRows / 4, 0);
    if (owl::TScroller* scroller = GetScroller()) {
        scroller->ScrollTo(0, m_firstVisibleLine);
    }
    Invalidate();
}

// Finishes a cursor movement. Callers may leave m_cursorLine out of range, since it is clamped
// here, but must pass the first visible line as it was before the move, as the scroll distance is
// measured from it.
void Slow_Text_Win::ShowCursor(int32_t rememberedFirst) {
    const int32_t count = GetLineCount();
    m_cursorLine = std::clamp(m_cursorLine, 0, std::max(count - 1, 0));
    MakeVisible(m_cursorLine);
    if (owl::TScroller* scroller = GetScroller()) {
        // Scrolls by the change in the first line and keeps the horizontal position: from a
        // remembered line and position of 100, a new first line of 190 scrolls to 190. If the
        // cursor was already in view, the position stays the same.
        scroller->ScrollTo(scroller->XPos(), m_firstVisibleLine + scroller->YPos() - rememberedFirst);
    }
    Invalidate();
    UpdateWindow();
    SetContext(m_cursorLine);
    if (HasFocus()) {
        m_client.ShowStatusLine(m_cursorLine + 1);
    }
}

void Slow_Text_Win::Navigate(uint32_t command) {
    // Taken before ShowCursor can change the first line through MakeVisible.
    const int32_t remembered = m_firstVisibleLine;
    switch (command) {
    case CM_PAGE_UP:
        m_cursorLine -= m_visibleRows;
        break;
    case CM_PAGE_DOWN:
        m_cursorLine += m_visibleRows;
        break;
    case CM_LINE_UP:
        m_cursorLine -= 1;
        break;
    case CM_LINE_DOWN:
        m_cursorLine += 1;
        break;
    case CM_HOME:
    case CM_CTRL_HOME:
        m_cursorLine = 0;
        break;
    case CM_END:
    case CM_CTRL_END:
        // One past the last line; ShowCursor brings it back to the last.
        m_cursorLine = GetLineCount();
        break;
    case CM_GOTO_LINE: {
        int32_t value = m_lastGotoLine + 1;
        bool hex = false;
        if (!m_client.AskInteger("Enter line number", value, hex)) {
            return;
        }
        m_lastGotoLine = value - 1;
        m_cursorLine = value - 1;
        break;
    }
    case CM_FIND:
    case CM_FIND_AGAIN:
        Search(command == CM_FIND_AGAIN);
        break;
    default:
        return;
    }
    ShowCursor(remembered);
}

// Moves m_cursorLine to a match and leaves it alone otherwise; Navigate does the scrolling
// afterwards. The search state belongs to the client window, so it outlives this call and lets a
// repeated search carry on from the last match.
void Slow_Text_Win::Search(bool again) {
    Flat_Static_File* file = nullptr;
    const bool searchable = m_partner.vtp_GetTextFile(file) == 0 && file && m_partner.vtp_HasText();
    Text_Search& search = m_client.GetSearch();
    if (!again) {
        if (!searchable) {
            TheScreen().Warning("Cannot search for text in this window.\n", "");
            return;
        }
        if (!m_client.AskSearchString(search)) {
            return;
        }
        if (search.start_line != 0) {
            search.start_line = m_cursorLine + 1;
        }
        if (file->find(search) == 0) {
            m_cursorLine = search.found_line;
        }
        return;
    }
    if (!searchable) {
        return;
    }
    int32_t found = 1;
    // If the cursor has left the last match, a new search is started; if it is still there,
    // find_next goes on from that match and does not find the same one again.
    if (search.found_line != m_cursorLine) {
        if (search.start_line != 0) {
            search.start_line = m_cursorLine + 1;
        }
        found = file->find(search);
    } else {
        found = file->find_next(search);
    }
    if (found == 0) {
        m_cursorLine = search.found_line;
    }
}

void Slow_Text_Win::PlaceCursor(owl::TPoint point) {
    const int32_t count = GetLineCount();
    m_cursorLine = std::clamp(point.y / m_lineHeight + m_firstVisibleLine, 0, std::max(count - 1, 0));
    Invalidate();
    UpdateWindow();
    SetContext(m_cursorLine);
    if (HasFocus()) {
        m_client.ShowStatusLine(m_cursorLine + 1);
    }
}

void Slow_Text_Win::EvLButtonDown(owl::TPoint point) {
    PlaceCursor(point);
}

void Slow_Text_Win::EvLButtonDblClk(owl::TPoint point) {
    PlaceCursor(point);
}

void Slow_Text_Win::EvRButtonDown(owl::TPoint point) {
    // The cursor moves first, so the base class handles the click with the clicked line already
    // selected.
    PlaceCursor(point);
    Top_Text_Win::EvRButtonDown(point);
}

// Makes the line's address, frame and time the context of the target and the manager, as far as
// the partner knows them. A line without context leaves everything as it was, with no message.
void Slow_Text_Win::SetContext(int32_t line) {
    Line_Context context;
    if (m_partner.vtp_GetLineContext(m_view, line, context) != 0) {
        return;
    }
    // All bits set means no address; it is the unsigned form of the -1 tested in GetLineInfo.
    const bool hasAddress = context.codeAddress != 0xFFFFFFFF;
    if (hasAddress) {
        m_manager.GetTarget(GetTargetIndex())
            ->SetContext(static_cast<int32_t>(context.codeAddress), static_cast<int32_t>(context.frame));
    }
    if (context.hasTime) {
        m_manager.SetContextTime(context.time, true);
    }
    // Runs after the target and the context time have been set, so that the refreshed windows read
    // the new values.
    m_client.refresh_windows(0, 0, hasAddress ? 3 : 0, 0, 0, context.frame != 0xFFFFFFFF ? 1 : 0, 1);
    // Follow can raise another window during a refresh, so this one is brought to the front
    // afterwards.
    if (hasAddress) {
        BringWindowToTop();
    }
}

void Slow_Text_Win::Refresh(Refresh_Data& record) {
    // Mode 0 means no following. Otherwise the view and cursor are moved before the base class
    // does its own refresh.
    if (record.followMode != 0) {
        Follow(record);
    }
    Top_Text_Win::Refresh(record);
}

// Scrolls to the context line in mode 3, or to the current line in other modes, and may raise the
// window. The record carries flags back to the caller, so that what one window did is known to the
// next one given the same record.
void Slow_Text_Win::Follow(Refresh_Data& record) {
    const int32_t line =
        record.followMode == 3 ? m_partner.vtp_GetContextLine(m_view) : m_partner.vtp_GetCurrentLine(m_view);
    if (line == kNoLine) {
        return;
    }
    const int32_t count = GetLineCount();
    const int32_t clamped = std::clamp(line, 0, std::max(count - 1, 0));
    // Scrolls only when the line is out of view, which keeps the text still while stepping through
    // lines that are already visible.
    if (MakeVisible(clamped)) {
        if (owl::TScroller* scroller = GetScroller()) {
            scroller->ScrollTo(0, m_firstVisibleLine);
        }
    }
    if (record.moveCursor) {
        m_cursorLine = clamped;
    }
    const int32_t target = GetTargetIndex();
    // Windows of other targets still follow their line above, but do not compete for the front.
    if (target != m_manager.GetActiveTarget()) {
        return;
    }
    Settings& settings = TheSettings();
    const int32_t type = m_manager.GetTargetFamily(target);
    const bool sourceKind = GetKind() == settings.GetSourcePartnerId(type);
    const bool scriptKind = GetKind() == settings.GetScriptPartnerId(GetKind());
    if (sourceKind) {
        record.sourceSeen = true;
    }
    // The flag lets one window at most be raised for a record. Modes 1 and 3 raise a source
    // window, mode 2 a script window.
    if (!record.broughtToTop && IsInActiveWorkshop() &&
        (((record.followMode == 1 || record.followMode == 3) && sourceKind) ||
         (record.followMode == 2 && scriptKind))) {
        record.broughtToTop = true;
        BringWindowToTop();
    }
}

void Slow_Text_Win::CmToggleBkpnt() {
    if (m_manager.IsRunning(2)) {
        return;
    }
    const int32_t result = m_partner.ToggleBkpnt(m_view, m_cursorLine);
    // The partner returns 0 when the view has no breakpoints to toggle and 1 when it finds no
    // instruction; with any other result the windows are refreshed to show the new mark.
    if (result == 0) {
        TheScreen().Error("No breakpoint can be toggled in this window. Breakpoints can only be toggled in "
                          "source code and script windows.",
                          "");
    } else if (result == 1) {
        TheScreen().Error(
            "It is not possible to toggle a breakpoint here because there is no instruction at, "
            "or below, the cursor.",
            "");
    } else {
        m_client.refresh_windows(0, 0, 0, 0, 0, 0, 1);
    }
}

// Runs to the cursor line. The partner may do this itself, reported by 0; otherwise the line must
// have a time, and the run becomes a goto to that absolute time.
void Slow_Text_Win::CmGotoCursor() {
    if (m_partner.GotoLine(m_view, m_cursorLine) == 0) {
        return;
    }
    Line_Context context;
    if (m_partner.vtp_GetLineContext(m_view, m_cursorLine, context) != 0 || !context.hasTime) {
        TheScreen().Error(
            "It is not possible to use the GOTO CURSOR function here either because there is no "
            "instruction at, or below, the cursor, or because this window does not support the "
            "goto cursor function. ",
            "");
        return;
    }
    Vrex_Time& time = m_manager.GetTime();
    time.SelectGotoAbsolute();
    time.SetGotoAbsTime(context.time);
    // A time that has been reached or passed can be met again only from the start: at time 500, a
    // line at 300 resets everything first, and so does a line at exactly 500.
    if (time.GetCurrentTime() >= context.time) {
        m_manager.ResetAll();
        m_client.refresh_windows(0, 1, 1, 0, 0, 0, 1);
    }
    // The goto time must be set before this, as the command sent through the client carries no
    // time of its own.
    m_client.Find(CM_GOTO_TIME_FAST, true);
}

void Slow_Text_Win::SetTimer(uint32_t command) {
    // The id holds both the timer and the action: 2411 is 11 above the first, so 11 / 5 = 2 is the
    // timer and 11 % 5 = 1 the stop action.
    const int32_t n = static_cast<int32_t>(command - CM_FIRST_TIMER) / 5;
    const int32_t action = static_cast<int32_t>(command - CM_FIRST_TIMER) % 5;
    if (n >= kTimerCount || action > 3) {
        TheScreen().FatalInternalError("Slow_Text_Win::SetTimer", "");
    }
    constexpr int32_t kStart = 0;
    constexpr int32_t kStop = 1;
    constexpr int32_t kDisable = 2;
    const int32_t address = m_partner.vtp_GetCodeAddress(m_view, m_cursorLine);
    // Disabling needs no address, so it also works on a line without code.
    if (address == -1 && action != kDisable) {
        TheScreen().Warning("Unable to set the timer because there is no address associated with this line",
                            "");
        return;
    }
    Top_Target* target = m_manager.GetTarget(GetTargetIndex());
    Run_Timer timer;
    timer.index = n;
    // Reads the timer's present settings first, so that setting the start address keeps the stop
    // address and the other way round. The index must be filled in before the call.
    if (target->vtt_GetTimer(timer) == 1) {
        TheScreen().Warning(
            "Unable to set the timer because the timer is unavailable.\nThe probable causes "
            "timers are not supported or the target must be halted in order to access the timer",
            "");
        return;
    }
    // Armed for each action but disable, which sets the state again below. Action 3 matches no
    // branch, so it arms the timer with the addresses it already has.
    timer.state = TIMER_ARMED;
    if (action == kStart) {
        timer.startAddress = static_cast<uint32_t>(address);
    } else if (action == kStop) {
        timer.stopAddress = static_cast<uint32_t>(address);
    } else if (action == kDisable) {
        timer.state = TIMER_OFF;
    }
    target->vtt_SetTimer(timer);
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}
