/*
 * Binds one MDI window to one partner of one target and carries its state between a layout record
 * and the screen. The constructor reads view flags, place, show state and workshop mask from the
 * record, and get_settings writes them back, which CanClose uses to push the layout before the
 * window goes. Commands change bits of m_view.flags and ask the client for a refresh, which
 * returns through Refresh. Context menus number their items from the same bases the command
 * handlers subtract, so ids and handlers must change together.
 */
#include "gui/Top_Mdi_Win.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "gui/Vrex_Client.h"
#include "gui/Vrex_Resources.h"
#include "platform/owl/Menu.h"

#include <cstdio>

namespace {

constexpr uint32_t CM_RESET_INSTRUMENTATION = 2352;
constexpr uint32_t CM_TRACE_OPTIONS = 2315;
constexpr uint32_t CM_SIZE_TOGGLE = 2100;
constexpr uint32_t CM_GROUP_THREADS = 2790;
constexpr uint32_t CM_UNGROUP_THREADS = 2791;
constexpr uint32_t CM_SAVE_TRACE = 247;
constexpr uint32_t CM_SAVE_CODE_REPORT = 249;
constexpr uint32_t CM_FIRST_FUNCTION = 2700;
constexpr uint32_t CM_LAST_FUNCTION = 2731;
constexpr uint32_t CM_FIRST_CHANNEL = 2650;
constexpr uint32_t CM_WINDOW_HELP = 323;

// These name parts of m_view.flags: bit 6 groups threads, bits 8 to 12 hold a function number from
// 0 to 31, and bit 13 says that this number filters the view.
constexpr uint32_t kThreadGroupBit = 1u << 6;
constexpr uint32_t kFunctionShift = 8;
constexpr uint32_t kFunctionMask = 0x1Fu << kFunctionShift;
constexpr uint32_t kFunctionFilterBit = 1u << 13;

// A row with two ids is a range and hands the id to its handler, which works out the item from it.
// The file range 247 to 249 therefore covers 248 too.
const owl::TResponseEntry<Top_Mdi_Win> kCommands[] = {
    {CM_RESET_INSTRUMENTATION, &Top_Mdi_Win::CmResetInstrumentation},
    {CM_TRACE_OPTIONS, &Top_Mdi_Win::CmTraceOptions},
    {CM_SIZE_TOGGLE, &Top_Mdi_Win::CmSizeToggle},
    {CM_GROUP_THREADS, &Top_Mdi_Win::CmGroupThreads},
    {CM_UNGROUP_THREADS, &Top_Mdi_Win::CmUngroupThreads},
    {CM_SAVE_TRACE, nullptr, CM_SAVE_CODE_REPORT, &Top_Mdi_Win::CmSaveTargetFile},
    {CM_FIRST_FUNCTION, nullptr, CM_LAST_FUNCTION, &Top_Mdi_Win::SetTpuFunction},
    {CM_WINDOW_HELP, &Top_Mdi_Win::CmHelp},
};

constexpr const char* kNotActiveTrace =
    "\r\nEach target has its own set of trace options.\r\n\r\nYou selected the Trace Options Dialog Box from "
    "a "
    "window\r\nwhose target is not the same as the active target.\r\n\r\nIn this case the trace options that "
    "you specify\r\napply only to the target associated with the window.\r\n";

// Indexed by command minus CM_SAVE_TRACE, so the order must follow the ids: 247 trace, 248 symbol
// table, 249 code report.
constexpr const char* kNotActiveFiles[] = {
    "\r\nEach target has its own trace buffer..\n\nYou selected the Trace, Save As ... Dialog Box from a "
    "window\nwhose target is not the same as the active target.\n\nIn this case the trace that is "
    "saved\r\nis "
    "that of the target associated with the window.\n",
    "\r\nEach target (can) have its own symbol table(s)..\n\nYou selected the Symbol Table, Save As ... "
    "Dialog "
    "Box from a window\nwhose target is not the same as the active target.\n\nIn this case the symbol table "
    "that is saved\r\nis that of the target associated with the window.\n",
    "\r\nEach target (can) have load its own executable code image \n\nYou selected the Code Load, Save As "
    "... "
    "Dialog Box from a window\nwhose target is not the same as the active target.\n\nIn this case the code "
    "load statistics that are saved\r\nare those of the target associated with the window.\n",
};

bool IsEtpuFamily(int32_t family) {
    return family == target_type::ETPU_SIM || family == target_type::ETPU_TB;
}

} // namespace

Top_Mdi_Win::Top_Mdi_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                         Top_Partner& partner)
    : TMDIChild(client, ""), m_client(client), m_manager(manager), m_partner(partner) {
    const int32_t* words = settings.layout.words;
    m_view.flags = static_cast<uint32_t>(words[WL_VIEW_FLAGS]);
    m_view.lockedAddress = 0xFFFFFFFF;
    m_view.lockedFrame = 0xFFFFFFFF;
    // The record keeps four edges, whereas Attr wants a corner with a width and a height.
    m_rect = {words[WL_LEFT], words[WL_TOP], words[WL_RIGHT], words[WL_BOTTOM]};
    Attr.x = m_rect.left;
    Attr.y = m_rect.top;
    Attr.w = m_rect.Width();
    Attr.h = m_rect.Height();
    // Maximised wins if both words are set; with neither, m_savedShow keeps its default of
    // SW_SHOW.
    if (words[WL_MAXIMISED] != 0) {
        m_savedShow = owl::SW_SHOWMAXIMIZED;
    } else if (words[WL_MINIMISED] != 0) {
        m_savedShow = owl::SW_SHOWMINIMIZED;
    }
    m_workshopMask = static_cast<uint16_t>(words[WL_WORKSHOP_MASK]);
    // A zero mask would hide the window in every workshop, so it is reported and replaced by all
    // 16 bits.
    if (m_workshopMask == 0) {
        TheScreen().InternalError("Window opened without default workshop", "");
        m_workshopMask = 0xFFFF;
    }
    SetIcon(&vrex_res::Icon(static_cast<uint32_t>(TheSettings().GetWindowIconId(GetKind()))));
}

Top_Mdi_Win::~Top_Mdi_Win() = default;

bool Top_Mdi_Win::Find(uint32_t commandId, bool run) {
    // The shared commands are tried first; the base class is asked just for ids this table lacks.
    return owl::FindInTable(*this, kCommands, commandId, run) || TMDIChild::Find(commandId, run);
}

void Top_Mdi_Win::SetupWindow() {
    TMDIChild::SetupWindow();
    UpdateTitle();
    owl::TDC dc;
    if (const owl::TFont* font = m_client.GetWindowFont()) {
        dc.SelectObject(*font);
    }
    owl::TTextMetrics metrics;
    // If the metrics can't be read, the width of 7 and height of 14 set in the class stay in
    // force.
    if (dc.GetTextMetrics(metrics)) {
        m_charWidth = metrics.averageCharWidth;
        m_lineHeight = metrics.height;
    }
    // A window of another workshop is still created, but hidden until ShowWorkshops finds its bit
    // set.
    Show(IsInActiveWorkshop() ? m_savedShow : owl::SW_HIDE);
}

void Top_Mdi_Win::UpdateTitle() {
    const char* text = m_partner.vtp_GetTitle(m_view);
    // A partner without a title of its own gets the type name of its window kind.
    if (!text || text[0] == '\0') {
        text = TheSettings().GetWindowTypeName(GetKind());
    }
    File_Name file;
    m_partner.vtp_GetFileName(file, false);
    const char* target = m_manager.GetTargetName(GetTargetIndex());
    SetCaption(m_title.make(text, file, target ? target : "", IsIconic()));
}

void Top_Mdi_Win::get_settings(Win_Setting_Data& settings) {
    int32_t* words = settings.layout.words;
    words[WL_KIND] = GetKind();
    words[WL_MAXIMISED] = IsZoomed() ? 1 : 0;
    words[WL_MINIMISED] = IsIconic() ? 1 : 0;
    // The rectangle of a zoomed or iconic window is not its normal place, so the default layout is
    // taken instead. That call receives the whole record, which is why the kind, and further down
    // the two state words, are written again after it.
    if (IsZoomed() || IsIconic()) {
        TheSettings().GetDefaultWindowLayout(settings);
        words[WL_KIND] = GetKind();
    } else {
        const owl::TRect window = GetWindowRect();
        const owl::TRect client = m_client.GetWindowRect();
        // Edges are stored relative to the client's window. With the client at 100 and the window
        // from 152 to 452, the words become 50 and 350; all edges shift alike, so the width stays
        // 300.
        words[WL_LEFT] = window.left - client.left - 2;
        words[WL_TOP] = window.top - client.top - 2;
        words[WL_RIGHT] = window.right - client.left - 2;
        words[WL_BOTTOM] = window.bottom - client.top - 2;
    }
    settings.file.clear();
    m_partner.vtp_GetFileName(settings.file, false);
    words[WL_TARGET] = GetTargetIndex();
    words[WL_MAXIMISED] = IsZoomed() ? 1 : 0;
    words[WL_MINIMISED] = IsIconic() ? 1 : 0;
    words[WL_VIEW_FLAGS] = static_cast<int32_t>(m_view.flags);
    words[WL_WORKSHOP_MASK] = m_workshopMask;
}

bool Top_Mdi_Win::CanClose() {
    // Row 0 only supplies a record to fill. The layout is pushed before the base class answers,
    // and Vrex_Client::close_source_windows calls this method for that effect before it deletes a
    // window.
    Win_Setting_Data settings(g_windowLayoutTable[0]);
    get_settings(settings);
    TheSettings().PushWindow(settings);
    return TMDIChild::CanClose();
}

// Receives the record that refresh_windows passes to one window after another. Just the titles and
// the repaint are handled here; the other fields are left to derived classes.
void Top_Mdi_Win::Refresh(Refresh_Data& record) {
    if (record.titles) {
        UpdateTitle();
    }
    if (record.invalidate) {
        Invalidate();
    }
}

bool Top_Mdi_Win::IsInActiveWorkshop() const {
    // The & 15 keeps the shift inside the 16-bit mask. With mask 0x0009 and workshop 3 active, the
    // shift leaves 1 and the window shows; with workshop 2 it leaves 2, whose low bit is 0.
    return (m_workshopMask >> (m_client.GetActiveWorkshop() & 15)) & 1;
}

int32_t Top_Mdi_Win::ChannelCount() {
    // This count bounds both menu lists and the range check in SetTpuFunction, so functions are
    // limited to 16 or 32 along with the channels.
    return IsEtpuFamily(m_manager.GetTargetFamily(GetTargetIndex())) ? 32 : 16;
}

void Top_Mdi_Win::AppendChannelItems(owl::TMenu& menu) {
    Top_Target* target = m_manager.GetTarget(GetTargetIndex());
    for (int32_t channel = 0; channel < ChannelCount(); ++channel) {
        char pin[128] = {};
        char text[192];
        // The pin name is used if the call returns 0 and the name isn't empty, giving for example
        // "CLK @ 5"; otherwise the channel number stands alone.
        if (target->vtt_GetPinName(channel, pin, sizeof pin) == 0 && pin[0] != '\0') {
            std::snprintf(text, sizeof text, "%s @ %d", pin, channel);
        } else {
            std::snprintf(text, sizeof text, "   Channel %d", channel);
        }
        // Channel 5 gets id 2655, which Top_Text_Win::LockChannel turns back into 5.
        menu.AppendItem(CM_FIRST_CHANNEL + static_cast<uint32_t>(channel), text);
    }
}

void Top_Mdi_Win::AppendFunctionItems(owl::TMenu& menu) {
    Top_Target* target = m_manager.GetTarget(GetTargetIndex());
    Top_ETpu_Target* etpu = nullptr;
    // Thread names come from a simulator target alone. For another target sim is null and the
    // items are plain numbers.
    auto* sim = target->vtt_GetETpuTarget(etpu) == 0 ? dynamic_cast<ETpu_Sim_Target*>(etpu) : nullptr;
    for (int32_t function = 0; function < ChannelCount(); ++function) {
        char text[256];
        if (!sim || sim->GetThreadName(function, text, sizeof text) != 0) {
            std::snprintf(text, sizeof text, "%d", function);
        }
        menu.AppendItem(CM_FIRST_FUNCTION + static_cast<uint32_t>(function), text);
    }
}

std::unique_ptr<owl::TMenu> Top_Mdi_Win::MakeContextMenu() {
    const int32_t id = TheSettings().GetWindowMenuId(GetKind());
    // A kind with menu id 0 or an unknown resource yields no menu, and ContextMenu then returns
    // without showing one.
    const owl::TMenuResource* resource = id == 0 ? nullptr : vrex_res::FindMenu(static_cast<uint32_t>(id));
    if (!resource) {
        return nullptr;
    }
    auto menu = std::make_unique<owl::TMenu>(*resource);
    if (id == vrex_res::MENU_TPU_CHANNEL || id == vrex_res::MENU_ETPU_CHANNEL ||
        id == vrex_res::MENU_CHANNEL_FRAME) {
        AppendChannelItems(*menu);
    } else if (id == vrex_res::MENU_THREADS) {
        // The first item of each submenu gives way to the list built for this target. Removing it
        // does not move the second submenu, as that position counts in the outer menu.
        if (owl::TMenu* functions = menu->GetSubMenu(0)) {
            functions->RemoveMenu(0);
            AppendFunctionItems(*functions);
        }
        if (owl::TMenu* channels = menu->GetSubMenu(1)) {
            channels->RemoveMenu(0);
            AppendChannelItems(*channels);
        }
    }
    return menu;
}

void Top_Mdi_Win::ContextMenu(owl::TPoint point) {
    BringWindowToTop();
    std::unique_ptr<owl::TMenu> menu = MakeContextMenu();
    if (!menu) {
        return;
    }
    // The popup belongs to the frame, so the chosen command enters there. The point arrives in
    // window coordinates and has to be converted for the screen.
    if (TmyDecoratedMDIFrame* frame = m_client.GetFrame()) {
        owl::TrackPopupMenu(*menu, ClientToScreen(point), *frame);
    }
}

void Top_Mdi_Win::EvRButtonDown(owl::TPoint point) {
    ContextMenu(point);
}

void Top_Mdi_Win::SetTpuFunction(uint32_t command) {
    const uint32_t count = static_cast<uint32_t>(ChannelCount());
    // The command table admits 2700 to 2731, but a target with 16 functions accepts no more than
    // 2715, so the end is checked again here.
    if (command < CM_FIRST_FUNCTION || command >= CM_FIRST_FUNCTION + count) {
        TheScreen().Warning("Bad param passed, Top_Mdi_Win::SetTpuFunction", "");
        return;
    }
    // Command 2705 gives function 5: 0x500 in the number field plus 0x2000 for the filter bit. The
    // old number is cleared first, and the channel in the low bits is kept.
    m_view.flags = (m_view.flags & ~kFunctionMask) | ((command - CM_FIRST_FUNCTION) << kFunctionShift) |
                   kFunctionFilterBit;
    UpdateTitle();
    // This refresh repaints all windows but asks for no new titles, hence the UpdateTitle just
    // before it.
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Top_Mdi_Win::CmResetInstrumentation() {
    if (m_manager.GetTarget(GetTargetIndex())->vtt_ResetInstrumentation() != 0) {
        TheScreen().Warning("Unable to reset the BDM instrumentation counts probably because the target "
                            "associated with this window does not support BDM instrumentaion",
                            "");
    }
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Top_Mdi_Win::CmTraceOptions() {
    // The warning does not stop the command: the dialog still opens for the window's own target,
    // not the active one.
    if (GetTargetIndex() != m_manager.GetActiveTarget()) {
        TheScreen().Warning(kNotActiveTrace, "");
    }
    m_client.ShowTraceOptions(GetTargetIndex());
}

void Top_Mdi_Win::CmSizeToggle() {
    // An iconic or zoomed window goes back to normal size, and a normal one is maximised.
    Show(IsIconic() || IsZoomed() ? owl::SW_RESTORE : owl::SW_SHOWMAXIMIZED);
}

void Top_Mdi_Win::CmGroupThreads() {
    m_view.flags |= kThreadGroupBit;
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Top_Mdi_Win::CmUngroupThreads() {
    m_view.flags &= ~kThreadGroupBit;
    m_client.refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Top_Mdi_Win::CmSaveTargetFile(uint32_t command) {
    if (GetTargetIndex() != m_manager.GetActiveTarget()) {
        // The command range keeps this index between 0 and 2. DoFile looks up the same id in its
        // own table.
        TheScreen().Warning(kNotActiveFiles[command - CM_SAVE_TRACE], "");
    }
    m_client.DoFile(GetTargetIndex(), static_cast<int32_t>(command));
}

void Top_Mdi_Win::CmHelp() {
    m_client.open_help(TheSettings().GetWindowHelpIndex(GetKind()));
}
