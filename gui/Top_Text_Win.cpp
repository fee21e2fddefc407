/*
 * Adds colours, a window id and a channel lock to the base window, and stores colours and scroll
 * position in the layout record next to what the base class stores. Ids come from a counter shared
 * by the whole process.
 */
#include "gui/Top_Text_Win.h"

#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Vrex_Client.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t CM_DEFAULT_COLORS = 2924;
constexpr uint32_t CM_FIRST_LOCK = 2650;
// The range has 33 ids: channels 0 to 31 and one more, 2682, which gives 32.
constexpr uint32_t CM_LAST_LOCK = 2682;
// The threads windows of the TPU and of the eTPU.
constexpr int32_t kTpuThreadsKind = 30;
constexpr int32_t kEtpuThreadsKind = 49;
constexpr uint32_t kChannelMask = 0x3F;
constexpr uint32_t kFunctionFilterBit = 1u << 13;

int32_t WindowCounter = 0;

const owl::TResponseEntry<Top_Text_Win> kCommands[] = {
    {CM_DEFAULT_COLORS, &Top_Text_Win::CmDefaultColors},
    {CM_FIRST_LOCK, nullptr, CM_LAST_LOCK, &Top_Text_Win::LockChannel},
};

owl::TColor ColorAt(const int32_t* words, int32_t which) {
    // Each colour takes three words, so colour 2 starts six words after WL_COLORS.
    const int32_t* rgb = words + WL_COLORS + 3 * which;
    return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

} // namespace

Top_Text_Win::Top_Text_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                           Top_Partner& partner)
    : Top_Mdi_Win(client, manager, settings, partner) {
    for (int32_t which = 0; which < 3; ++which) {
        m_colors[which] = ColorAt(settings.layout.words, which);
    }
    // Counting comes before use, so the first id is Vrex000001 and the 255th Vrex0000ff. The
    // limit, 999999, is f423f and fits the six digits.
    if (++WindowCounter > kMaxWindowCount) {
        TheScreen().Unrecoverable("Maximum window count of 999999 was exceeded.", "");
    }
    char id[16];
    std::snprintf(id, sizeof id, "Vrex%06x", static_cast<unsigned>(WindowCounter));
    m_windowId = id;
    SetBkgndColor(m_colors[COLOR_BACKGROUND]);
}

void Top_Text_Win::SetWindowCounter(int32_t value) {
    WindowCounter = value;
}

bool Top_Text_Win::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || Top_Mdi_Win::Find(commandId, run);
}

void Top_Text_Win::get_settings(Win_Setting_Data& settings) {
    int32_t* words = settings.layout.words;
    // Words this class does not fill are zeroed, so nothing from the template record is saved by
    // chance.
    std::fill(words + WL_MISC, words + WL_MISC + 5, 0);
    std::fill(words + WL_LEFT - 2, words + WL_LEFT, 0);
    for (int32_t which = 0; which < 3; ++which) {
        int32_t* rgb = words + WL_COLORS + 3 * which;
        rgb[0] = m_colors[which].red;
        rgb[1] = m_colors[which].green;
        rgb[2] = m_colors[which].blue;
    }
    if (const owl::TScroller* scroller = GetScroller()) {
        words[WL_SCROLL] = scroller->XPos();
        words[WL_SCROLL + 1] = scroller->YPos();
    }
    Top_Mdi_Win::get_settings(settings);
}

void Top_Text_Win::LockChannel(uint32_t command) {
    // Command 2655 locks channel 5; anything past 2682 is held at 32.
    const uint32_t channel = std::min<uint32_t>(command - CM_FIRST_LOCK, 32);
    m_view.flags = (m_view.flags & ~kChannelMask) | channel;
    // In a threads window a channel lock replaces the function filter. The function number itself
    // stays in the flags.
    if (GetKind() == kTpuThreadsKind || GetKind() == kEtpuThreadsKind) {
        m_view.flags &= ~kFunctionFilterBit;
    }
    UpdateTitle();
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Top_Text_Win::CmDefaultColors() {
    m_colors[COLOR_CODE] = {0, 0, 0};
    m_colors[COLOR_TEXT] = {0, 0, 0};
    m_colors[COLOR_BACKGROUND] = {255, 255, 255};
    SetBkgndColor(m_colors[COLOR_BACKGROUND]);
    Invalidate();
}
