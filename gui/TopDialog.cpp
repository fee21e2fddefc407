/*
 * Holds common dialog behaviour and the about, development and trace dialogs built on it. The base
 * sends help requests to the client with the dialog's own help id, and moves values between check
 * boxes or channel lists and the settings or bit masks behind them. Control ids tie the resource
 * tables to the code, so an id changed in a table must also change wherever the code looks it up.
 */
#include "gui/TopDialog.h"

#include "common/Calendar_Date.h"
#include "common/Product_Version.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/products/Products_Info.h"
#include "gui/Vrex_Client.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t CM_HELP_BUTTON = 100;
constexpr uint32_t CM_HELP_OTHER = 998;
constexpr uint32_t CM_HELP_KEY = 323;
constexpr int32_t kChannels = 32;

constexpr int32_t kAboutHelp = 105;
constexpr int32_t kDevelopmentHelp = 98;
constexpr uint32_t CM_OPCODE_WINDOW = 100;
constexpr uint32_t CM_BKPNT_REPORT = 102;
constexpr int32_t kOpcodeWindowCommand = 1297;

using owl::Control_Kind;

constexpr owl::TDialogControl kAboutControls[] = {
    {120, Control_Kind::Bitmap, "LOGO_INST"},
    {110, Control_Kind::Static,
     "A development environment for the timer coprocessors of engine-control "
     "microcontrollers."},
    {111, Control_Kind::Static, "", false, owl::SS_CENTER},
    {113, Control_Kind::Static, "Thank you for using it.", false, owl::SS_CENTER},
    {1, Control_Kind::DefPushButton, "OK"},
    {2, Control_Kind::PushButton, "Cancel"},
};
constexpr owl::TDialogResource kAbout{150, "", kAboutControls, std::size(kAboutControls)};

constexpr owl::TDialogControl kDevelopmentControls[] = {
    {100, Control_Kind::PushButton, "Make a eTPU Opcode Window"},
    {102, Control_Kind::PushButton, "Make a Breakpoint Report"},
    {1, Control_Kind::DefPushButton, "Close"},
};
constexpr owl::TDialogResource kDevelopment{218, "Development", kDevelopmentControls,
                                            std::size(kDevelopmentControls)};

constexpr int32_t kTraceHelp = 93;

// Ties one trace option bit to its check box. Each control listed must also be a check box in
// kTraceControls, since TraceDialog uses what GetCheckBox returns directly; a new option therefore
// needs a row in both tables.
struct Trace_Option {
    uint32_t bit;
    int32_t control;
};

// In the order the options are read and written.
constexpr Trace_Option kTraceOptions[] = {
    {0x1, 110},    {0x4, 114},    {0x8, 116},    {0x10, 120},  {0x2, 112},     {0x80, 122},
    {0x100, 124},  {0x2000, 126}, {0x40, 130},   {0x200, 132}, {0x400, 134},   {0x800, 136},
    {0x1000, 138}, {0x4000, 140}, {0x8000, 142}, {0x20, 144},  {0x10000, 146},
};

// The layer has no group box: each group's title is a static text above its boxes.
constexpr owl::TDialogControl kTraceControls[] = {
    {148, Control_Kind::Static, "", false, owl::SS_CENTER},
    {-1, Control_Kind::Static, "CPU Targets"},
    {110, Control_Kind::CheckBox, "Instruction Execution"},
    {114, Control_Kind::CheckBox, "Memory Read"},
    {116, Control_Kind::CheckBox, "Memory Write"},
    {120, Control_Kind::CheckBox, "Divider Line Between Instructions"},
    {112, Control_Kind::CheckBox, "Exception"},
    {-1, Control_Kind::Static, "eTPU and TPU Targets"},
    {122, Control_Kind::CheckBox, "Thread Start (Tiime Slot)"},
    {124, Control_Kind::CheckBox, "Thread End"},
    {126, Control_Kind::CheckBox, "SGL Negation NOP"},
    {130, Control_Kind::CheckBox, "Pin toggle"},
    {132, Control_Kind::CheckBox, "Event Arm (MRL)"},
    {134, Control_Kind::CheckBox, "Event Set (HSR,LSR, MRL,TDL)"},
    {136, Control_Kind::CheckBox, "Event Clear (HSR,LSR, MRL,TDL)"},
    {138, Control_Kind::CheckBox, "Capture"},
    {140, Control_Kind::CheckBox, "TCR1 Counter Change"},
    {142, Control_Kind::CheckBox, "TCR2 Counter Change"},
    {-1, Control_Kind::Static, "All Targets"},
    {144, Control_Kind::CheckBox, "Print from scripts"},
    {-1, Control_Kind::Static, "Debugger Targets"},
    {146, Control_Kind::CheckBox, "Free Run"},
    {1, Control_Kind::DefPushButton, "Ok"},
    {2, Control_Kind::DefPushButton, "Cancel"},
    {100, Control_Kind::PushButton, "Help"},
};
constexpr owl::TDialogResource kTrace{193, "Trace Options", kTraceControls, std::size(kTraceControls)};

// The program's fixed release date.
constexpr int32_t kReleaseYear = 2024;
constexpr int32_t kReleaseMonth = 3;
constexpr int32_t kReleaseDay = 15;

} // namespace

TopDialog::TopDialog(owl::TWindow* parent, const owl::TDialogResource& resource, Vrex_Client& client,
                     int32_t helpId)
    : TDialog(parent, resource), m_client(client), m_helpId(helpId) {}

// With run false this only reports that the id is handled, without opening help. A derived dialog
// that wants one of the three ids for itself must test for it before calling this.
bool TopDialog::Find(uint32_t commandId, bool run) {
    if (commandId == CM_HELP_BUTTON || commandId == CM_HELP_OTHER || commandId == CM_HELP_KEY) {
        if (run) {
            CmHelp();
        }
        return true;
    }
    return TDialog::Find(commandId, run);
}

void TopDialog::CmHelp() {
    m_client.open_help(m_helpId);
}

// A row whose check box is missing is reported and skipped, and the rows after it are still
// processed.
void TopDialog::SettingsToChecks(const Setting_Check_Pair* table, size_t rows) {
    for (size_t n = 0; n < rows; ++n) {
        owl::TCheckBox* box = GetCheckBox(table[n].controlId);
        if (!box) {
            TheScreen().InternalError("TopDialog::SettingsToChecks()", "");
            continue;
        }
        box->SetCheck(TheSettings().is(table[n].settingId) ? owl::BF_CHECKED : owl::BF_UNCHECKED);
    }
}

void TopDialog::ChecksToSettings(const Setting_Check_Pair* table, size_t rows) {
    for (size_t n = 0; n < rows; ++n) {
        owl::TCheckBox* box = GetCheckBox(table[n].controlId);
        if (!box) {
            TheScreen().InternalError("TopDialog::ChecksToSettings()", "");
            continue;
        }
        // Any state but unchecked is stored as 1, so a grayed third state would count as set.
        TheSettings().SetIs(table[n].settingId, box->GetCheck() != owl::BF_UNCHECKED ? 1 : 0);
    }
}

// Channels without a readable name get no row, so a row number isn't a channel number. With mask
// 0x5 and no name for channel 1, only channels 0 and 2 of the first three are added, and both are
// selected; AddString's result tells which row to select.
void TopDialog::FillChannelList(uint32_t mask, Top_Target& target, owl::TListBox& list) {
    list.ClearList();
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        char name[128] = {};
        if (target.vtt_GetPinName(channel, name, sizeof name) != 0 || name[0] == '\0') {
            continue;
        }
        const int32_t at = list.AddString(name);
        if ((mask >> channel) & 1u) {
            list.SetSel(at, true);
        }
    }
}

// Rebuilds the mask by looking up each channel's name, as row numbers don't match channels. The
// target must give the same names as when the list was filled. A channel that has no name or isn't
// found contributes 0.
uint32_t TopDialog::ReadChannelList(Top_Target& target, const owl::TListBox& list) {
    uint32_t mask = 0;
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        char name[128] = {};
        if (target.vtt_GetPinName(channel, name, sizeof name) != 0 || name[0] == '\0') {
            continue;
        }
        const int32_t at = list.FindStringExact(name);
        if (at >= 0 && list.GetSel(at)) {
            mask |= 1u << channel;
        }
    }
    return mask;
}

About_Dialog::About_Dialog(Vrex_Client& client) : TopDialog(&client, kAbout, client, kAboutHelp) {}

void About_Dialog::SetupWindow() {
    TopDialog::SetupWindow();
    SetBkgndColor(owl::TColor{214, 211, 206});
    const char* name = TheProductsInfo().GetDisplayName(TheSettings().GetRunningProduct());
    char caption[256];
    std::snprintf(caption, sizeof caption, "About Orvanta Inc.'s %s %s", name, "");
    SetCaption(caption);
    // These starting values are what the text shows if the lookup leaves them alone. The minor
    // number is padded to two digits: major 3 and minor 5 print as 3.05.
    int32_t major = 0;
    int32_t minor = 0;
    char build = ' ';
    LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build);
    Calendar_Date released;
    released.Set(kReleaseYear, kReleaseMonth, kReleaseDay);
    char text[512];
    std::snprintf(
        text, sizeof text,
        "%s\nVersion %d.%02d Build %c\nReleased on %s\n\nOrvanta Inc.\nSupport: support@orvanta.example",
        name, major, minor, build, released.FormatYmd());
    GetControl(111)->SetText(text);
    SetForeground();
}

SecretDevelopmentDialog::SecretDevelopmentDialog(Vrex_Client& client)
    : TopDialog(&client, kDevelopment, client, kDevelopmentHelp) {}

// Id 100 is the opcode window button here but a help request in TopDialog, so this test must come
// before the base call; otherwise the button would open help.
bool SecretDevelopmentDialog::Find(uint32_t commandId, bool run) {
    if (commandId == CM_OPCODE_WINDOW || commandId == CM_BKPNT_REPORT) {
        if (run) {
            DoButton(commandId);
        }
        return true;
    }
    return TopDialog::Find(commandId, run);
}

// Find passes only two ids, so whatever isn't the breakpoint report is taken as the opcode window.
// That window's code depends on the active target and is looked up at each press; -1 means there
// is none, and the user is warned instead.
void SecretDevelopmentDialog::DoButton(uint32_t id) {
    if (id == CM_BKPNT_REPORT) {
        m_client.CmListBkpnts();
        return;
    }
    Top_Obj_Mgr& manager = m_client.GetObjMgr();
    const int32_t code = manager.GetDynamicFunctionCode(kOpcodeWindowCommand, manager.GetActiveTarget());
    if (code == -1) {
        TheScreen().Warning("The active target has no eTPU opcode window.", "");
        return;
    }
    m_client.open_partner_window(code);
}

TraceDialog::TraceDialog(Vrex_Client& client, Top_Trace& trace, int32_t targetIndex)
    : TopDialog(&client, kTrace, client, kTraceHelp), m_trace(trace), m_targetIndex(targetIndex) {}

// The options shown come from m_trace, while the index here only supplies the target's name, so
// the caller must pass a trace and an index that belong together. A null name becomes an empty
// string, because printing null with %s is undefined.
void TraceDialog::SetupWindow() {
    const char* name = m_client.GetObjMgr().GetTargetName(m_targetIndex);
    name = name ? name : "";
    char text[256];
    std::snprintf(text, sizeof text, "Trace Options - %s", name);
    SetCaption(text);
    std::snprintf(text, sizeof text, "NOTE: these trace options apply only to target %s.", name);
    GetControl(148)->SetText(text);
    for (const Trace_Option& row : kTraceOptions) {
        GetCheckBox(row.control)
            ->SetCheck((m_trace.GetOptions() & row.bit) != 0 ? owl::BF_CHECKED : owl::BF_UNCHECKED);
    }
    TopDialog::SetupWindow();
}

// Writes every row, on or off, so that clearing a box also clears its option. With only boxes 110
// and 116 ticked, bits 0x1 and 0x8 are switched on and the other 15 off. The dialog writes no
// option before this point.
void TraceDialog::CmOk() {
    for (const Trace_Option& row : kTraceOptions) {
        m_trace.SetOption(row.bit, GetCheckBox(row.control)->GetCheck() != owl::BF_UNCHECKED);
    }
    TopDialog::CmOk();
}
