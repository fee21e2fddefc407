/*
 * Paints the window type's name in the client's font, one character in and half a line down, over
 * a transparent text background.
 */
#include "gui/Placeholder_Win.h"

#include "engine/scripting/Settings.h"
#include "gui/Vrex_Client.h"

void Placeholder_Win::Paint(owl::TDC& dc, bool /*erase*/, owl::TRect& /*rect*/) {
    if (const owl::TFont* font = m_client.GetWindowFont()) {
        dc.SelectObject(*font);
    }
    dc.SetBkMode(owl::TDC::TRANSPARENT);
    dc.SetTextColor(owl::TColor{0, 0, 0});
    dc.TextOut(m_charWidth, m_lineHeight / 2, TheSettings().GetWindowTypeName(GetKind()));
}
