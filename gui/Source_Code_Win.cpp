/*
 * Shows a source file and on command switches between plain source and source mixed with
 * disassembly, keeping the reader's place. The partner supplies addresses, the current line and
 * line mapping, each asked with m_view, so the view state must be right before such a call. For
 * each line's info this class adds the address and timer marks, then lets Slow_Text_Win complete
 * the record.
 */
#include "gui/Source_Code_Win.h"

#include "common/File_Name.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>

namespace {

constexpr uint32_t CM_TOGGLE_MIXED = 2330;
constexpr int32_t kNoLine = -3;

const owl::TResponseEntry<Source_Code_Win> kCommands[] = {
    {CM_TOGGLE_MIXED, &Source_Code_Win::CmToggleMixed},
};

} // namespace

Source_Code_Win::Source_Code_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                                 Top_Partner& partner)
    : Slow_Text_Win(client, manager, settings, partner) {
    // The partner reads the view from its own field.
    m_view.mixed = static_cast<uint8_t>(m_view.flags & kMixedViewBit);
    // Code lines drawn in the background's colour could not be read.
    if (m_colors[COLOR_CODE] == m_colors[COLOR_BACKGROUND]) {
        m_colors[COLOR_CODE] = owl::TColor{0, 0, 127};
    }
}

bool Source_Code_Win::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || Slow_Text_Win::Find(commandId, run);
}

void Source_Code_Win::GetFileName(File_Name& out) const {
    m_partner.vtp_GetFileName(out, false);
}

// The first active timer that starts or stops at this line's address gives the mark and ends the
// search. If it starts and stops at the same address, the line counts as its start only. One
// active timer is enough to set timersShown, even on a line without an address.
void Source_Code_Win::GetLineInfo(Line_Info& record, int32_t line) {
    record.codeAddress = m_partner.vtp_GetCodeAddress(m_view, line);
    Top_Target* target = m_manager.GetTarget(GetTargetIndex());
    for (int32_t n = 0; n < kTimers; ++n) {
        Run_Timer timer;
        timer.index = n;
        if (target->vtt_GetTimer(timer) == 1 || timer.state == TIMER_OFF) {
            continue;
        }
        record.timersShown = true;
        if (record.codeAddress == -1) {
            continue;
        }
        const auto address = static_cast<uint32_t>(record.codeAddress);
        if (timer.startAddress == address || timer.stopAddress == address) {
            record.timerStart = timer.startAddress == address;
            record.timerStop = !record.timerStart;
            record.timerNumber = n;
            break;
        }
    }
    Slow_Text_Win::GetLineInfo(record, line);
}

void Source_Code_Win::CmToggleMixed() {
    const auto visible = [this](int32_t line) {
        return line != kNoLine && line >= m_firstVisibleLine && line < m_firstVisibleLine + m_visibleRows;
    };
    int32_t anchor = m_partner.vtp_GetCurrentLine(m_view);
    const bool pcAnchor = visible(anchor);
    bool cursorAnchor = false;
    if (!pcAnchor) {
        cursorAnchor = visible(m_cursorLine);
        anchor = cursorAnchor ? m_cursorLine : m_firstVisibleLine;
        // The line is mapped before the flag flips, because its number still belongs to the old
        // mode.
        if (m_partner.vtp_MapLine(m_view, anchor) != 0) {
            anchor = kNoLine;
        }
    }
    m_view.flags ^= kMixedViewBit;
    m_view.mixed = static_cast<uint8_t>(m_view.flags & kMixedViewBit);
    const int32_t count = GetLineCount();
    // Without lines, count - 1 is -1, which would put clamp's upper bound below its lower one.
    m_cursorLine = std::clamp(m_cursorLine, 0, std::max(count - 1, 0));
    const owl::TRect client = GetClientRect();
    SizeView(client.Width(), client.Height());
    Invalidate();
    if (pcAnchor) {
        anchor = m_partner.vtp_GetCurrentLine(m_view);
    }
    if (anchor == kNoLine) {
        return;
    }
    if (cursorAnchor) {
        m_cursorLine = std::clamp(anchor, 0, std::max(count - 1, 0));
    }
    if (MakeVisible(anchor)) {
        if (owl::TScroller* scroller = GetScroller()) {
            scroller->ScrollTo(scroller->XPos(), m_firstVisibleLine);
        }
    }
}
