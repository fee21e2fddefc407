/*
 * Draws a partner's text by rendering all of it into one buffer at each paint and putting it out
 * line by line. The line count from the partner's format sizes both that buffer and the scroll
 * range, so a change found while painting updates the two together. Saved scroll and minimised
 * settings are read at construction but applied in SetupWindow, once the scroller exists.
 */
#include "gui/Fast_Text_Win.h"

#include "common/Text.h"
#include "common/Win_Line.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Vrex_Client.h"

namespace {

// 260 columns and one byte more make 261 bytes a row, so ten lines take 2610.
constexpr size_t kRowSize = Fast_Text_Win::kColumns + 1;

} // namespace

Fast_Text_Win::Fast_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                             Top_Partner& partner)
    : Top_Text_Win(client, manager, settings, partner) {
    m_lineCount = CountFormatLines();
    m_buffer.assign(static_cast<size_t>(m_lineCount) * kRowSize, '\0');
    Attr.style |= owl::WS_HSCROLL | owl::WS_VSCROLL | 0x20;
    m_iconic = settings.layout.words[WL_MINIMISED] != 0;
    m_scrollX = settings.layout.words[WL_SCROLL];
    m_scrollY = settings.layout.words[WL_SCROLL + 1];
}

int32_t Fast_Text_Win::CountFormatLines() {
    return Text::CountLines(m_partner.vtp_GetTextFormat());
}

void Fast_Text_Win::SetupWindow() {
    Top_Text_Win::SetupWindow();
    SetScroller(std::make_unique<owl::TScroller>(*this, 1, 1, 1, 1));
    SizeView(GetClientRect().Width(), GetClientRect().Height());
    GetScroller()->ScrollTo(m_scrollX, m_scrollY);
    if (m_iconic) {
        Show(owl::SW_SHOWMINIMIZED);
    }
}

void Fast_Text_Win::SizeView(int32_t /*width*/, int32_t /*height*/) {
    if (owl::TScroller* scroller = GetScroller()) {
        // Stops one line short of the full height, which keeps the last line in view: 40 lines of
        // 16 pixels scroll to 624.
        scroller->SetRange(kColumns * m_charWidth - m_charWidth, m_lineCount * m_lineHeight - m_lineHeight);
    }
}

void Fast_Text_Win::EvSize(int32_t width, int32_t height) {
    if (GetScroller()) {
        SizeView(width, height);
    }
}

void Fast_Text_Win::Paint(owl::TDC& dc, bool /*erase*/, owl::TRect& /*rect*/) {
    // A text that grew since the window opened is rendered whole, not cut at the old size.
    const int32_t lines = CountFormatLines();
    if (lines != m_lineCount) {
        m_lineCount = lines;
        SizeView(0, 0);
    }
    // An empty text still gets one row, because back() below needs a non-empty buffer.
    m_buffer.assign(static_cast<size_t>(m_lineCount > 0 ? m_lineCount : 1) * kRowSize, '\0');
    m_partner.vtp_RenderText(m_buffer.data(), m_buffer.size());
    // Ends the text whatever the partner wrote, so the loop below finds a terminator.
    m_buffer.back() = '\0';
    if (const owl::TFont* font = m_client.GetWindowFont()) {
        dc.SelectObject(*font);
    }
    dc.SetTextAlign(0);
    dc.SetBkColor(m_colors[COLOR_BACKGROUND]);
    dc.SetTextColor(m_colors[COLOR_TEXT]);
    Win_Line line;
    const char* next = m_buffer.data();
    for (int32_t y = 0; next && *next; y += m_lineHeight) {
        next = line.get(next);
        dc.TextOut(0, y, line.buffer);
    }
}
