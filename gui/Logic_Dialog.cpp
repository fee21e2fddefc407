/*
 * Fills two option dialogs from live objects and writes the user's choices back. LogicDialog loads
 * its controls from the scope window, its scope data and the manager's time settings, and stores
 * them in CmOk; thread-group masks are the exception, stored as soon as they are picked.
 * ChannelGroupDialog works on a mask that belongs to its caller: its buttons only reselect the
 * list, and CmOk alone writes the mask. Channels travel as bits of a 32-bit mask, and several
 * controls are found by adding an index to a base id, so the constants, the control tables and
 * that arithmetic must stay in step.
 */
#include "gui/Logic_Dialog.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/time/Vrex_Time.h"
#include "gui/Scope_Win.h"
#include "gui/Vrex_Client.h"
#include "platform/win/MessageBox.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using owl::Control_Kind;

constexpr int32_t kLogicHelp = 97;
constexpr int32_t kGroupHelp = 98;
constexpr int32_t ID_CLOCKS = 112;
constexpr int32_t ID_TIME = 113;
constexpr int32_t ID_LEADING = 115;
constexpr int32_t ID_TRAILING = 117;
constexpr int32_t ID_MICRO = 119;
constexpr int32_t ID_NANO = 121;
constexpr int32_t ID_PICO = 123;
constexpr int32_t ID_TCRCLK = 130;
constexpr int32_t ID_COUNTERS = 140;
constexpr int32_t ID_ANGLE = 150;
constexpr int32_t ID_CHANNELS = 152;
constexpr int32_t ID_THREADS = 155;
constexpr int32_t ID_GLOBAL = 160;
// The eight group buttons hold the ids 170 to 177 in a row, so an id less this base is the group's
// index: 173 is group 3, shown as D.
constexpr int32_t ID_FIRST_GROUP = 170;
constexpr int32_t ID_CHAN_NODES = 182;
constexpr int32_t kThreadGroups = 8;
// The channel group dialog's buttons.
constexpr uint32_t ID_SELECT_ALL = 111;
// The same number as ID_CLOCKS, which does no harm because the two ids belong to different
// dialogs.
constexpr uint32_t ID_UNSELECT_ALL = 112;
constexpr uint32_t ID_INITIAL = 114;

constexpr owl::TDialogControl kLogicControls[] = {
    {0, Control_Kind::Static, "Log Options"},
    {130, Control_Kind::CheckBox, "Log TCRCLK Pin Transitions"},
    {131, Control_Kind::Static, "Text, TCRCLK"},
    {140, Control_Kind::CheckBox, "Log TCR1/TCR2 Counter Transitions (ETPU Only)"},
    {141, Control_Kind::Static, "Text, COUNTERS"},
    {155, Control_Kind::CheckBox, "Log Threads"},
    {156, Control_Kind::Static, "Text, Threads"},
    {150, Control_Kind::CheckBox, "Log Angle Mode Transitions"},
    {151, Control_Kind::Static, "Text, ANGLE"},
    {160, Control_Kind::Static, "Text, GLOBAL"},
    {0, Control_Kind::Static, "Configure Channel Log (eTPU Only)"},
    {182, Control_Kind::CheckBox, "Log Channel Nodes (ETPU Only)"},
    {154, Control_Kind::Static, "Text, CHANNEL NODES"},
    {152, Control_Kind::ListBox, "ListBox2"},
    {0, Control_Kind::Static, "Clocks or Time"},
    {112, Control_Kind::RadioButton, "&Target Clocks Display", true},
    {113, Control_Kind::RadioButton, "&Time Display"},
    {0, Control_Kind::Static, "Display of Time"},
    {119, Control_Kind::RadioButton, "Micro Seconds (uS)", true},
    {121, Control_Kind::RadioButton, "Nano Seconds (nS)"},
    {123, Control_Kind::RadioButton, "Pico Seconds (pS)"},
    {0, Control_Kind::Static, "Leading digits in display of time"},
    {115, Control_Kind::Edit, "8"},
    {0, Control_Kind::Static, "Trailing Digits in display of time"},
    {117, Control_Kind::Edit, "8"},
    {0, Control_Kind::Static, "Configure Thread Groups (eTPU Only)"},
    {170, Control_Kind::PushButton, "Thread Group A"},
    {171, Control_Kind::PushButton, "Thread Group B"},
    {172, Control_Kind::PushButton, "Thread Group C"},
    {173, Control_Kind::PushButton, "Thread Group D"},
    {174, Control_Kind::PushButton, "Thread Group E"},
    {175, Control_Kind::PushButton, "Thread Group F"},
    {176, Control_Kind::PushButton, "Thread Group G"},
    {177, Control_Kind::PushButton, "Thread Group H"},
    {1, Control_Kind::DefPushButton, "&Ok"},
    {2, Control_Kind::PushButton, "C&ancel"},
    {100, Control_Kind::PushButton, "&Help"},
};
constexpr owl::TDialogResource kLogic{166, "Logic Analyzer Options", kLogicControls,
                                      std::size(kLogicControls)};

constexpr owl::TDialogControl kGroupControls[] = {
    {110, Control_Kind::ListBox, "Local File List"},
    {ID_SELECT_ALL, Control_Kind::PushButton, "Select &All"},
    {ID_UNSELECT_ALL, Control_Kind::PushButton, "&Unselect All"},
    {ID_INITIAL, Control_Kind::PushButton, "&Initial"},
    {0, Control_Kind::Static, "Previous"},
    {120, Control_Kind::PushButton, "Previous 00"},
    {121, Control_Kind::PushButton, "Previous 01"},
    {122, Control_Kind::PushButton, "Previous 02"},
    {123, Control_Kind::PushButton, "Previous 03"},
    {124, Control_Kind::PushButton, "Previous 04"},
    {125, Control_Kind::PushButton, "Previous 05"},
    {126, Control_Kind::PushButton, "Previous 06"},
    {127, Control_Kind::PushButton, "Previous 07"},
    {128, Control_Kind::PushButton, "Previous 08"},
    {129, Control_Kind::PushButton, "Previous 09"},
    {130, Control_Kind::PushButton, "Previous 10"},
    {131, Control_Kind::PushButton, "Previous 11"},
    {1, Control_Kind::DefPushButton, "&Ok"},
    {2, Control_Kind::PushButton, "&Cancel"},
    {100, Control_Kind::PushButton, "&Help"},
};

// The caption is the caller's: each dialog gets its own copy of the resource.
struct Group_Resource {
    // The resource's caption points into this string, so an entry must stay at one address once it
    // is filled.
    std::string caption;
    owl::TDialogResource resource;
};

// Returns the resource made earlier for an equal caption, or makes one. Entries live until the
// program ends, and the vector holds them by pointer, so its growth moves only the pointers and
// references handed out before stay valid. Holding the structs by value would break this, since a
// moved string may change its storage.
const owl::TDialogResource& GroupResource(const char* caption) {
    static std::vector<std::unique_ptr<Group_Resource>> made;
    for (const auto& one : made) {
        if (one->caption == caption) {
            return one->resource;
        }
    }
    auto one = std::make_unique<Group_Resource>();
    one->caption = caption;
    one->resource = {215, nullptr, kGroupControls, std::size(kGroupControls)};
    // Taken from the stored copy, not from the caller's argument, which may be gone while the
    // resource is still in use.
    one->resource.caption = one->caption.c_str();
    made.push_back(std::move(one));
    return made.back()->resource;
}

constexpr const char* kGroupNames[kThreadGroups] = {
    "Thread Group A", "Thread Group B", "Thread Group C", "Thread Group D",
    "Thread Group E", "Thread Group F", "Thread Group G", "Thread Group H",
};

} // namespace

// ---- Logic analyzer options --------------------------------------------------------------------------

LogicDialog::LogicDialog(Scope_Win& window, Vrex_Client& client)
    : TopDialog(&window, kLogic, client, kLogicHelp), m_window(window), m_manager(client.GetObjMgr()),
      m_family(m_manager.GetTargetFamily(window.GetTargetIndex())), m_data(window.GetScopeData()) {}

// The name goes into both the check box text and the label below it, so the two agree for the
// target's family.
const char* LogicDialog::PinName() const {
    return m_family == 3 || m_family == 12 ? "TCRCLK pin" : "TCR2 pin";
}

// Loads the controls in an order that matters: the log check boxes come before the texts that are
// derived from them. Without a target the channel list stays unfilled, and without scope data the
// log boxes keep their initial state.
void LogicDialog::SetupWindow() {
    TopDialog::SetupWindow();
    Top_Target* target = m_manager.GetTarget(m_window.GetTargetIndex());
    if (target) {
        const int32_t logged = target->GetDuplexChannel();
        // A channel outside 0 to 31 gives an empty mask, because shifting a 32-bit value by 32 or
        // more, or by a negative count, is undefined. Channel 5 gives 0x20; -1 gives 0.
        const uint32_t mask = logged >= 0 && logged < 32 ? 1u << logged : 0;
        FillChannelList(mask, *target, *GetListBox(ID_CHANNELS));
    }
    if (m_data) {
        GetCheckBox(ID_CHAN_NODES)->SetCheck(m_data->GetLogChanNodes() ? owl::BF_CHECKED : owl::BF_UNCHECKED);
        GetCheckBox(ID_TCRCLK)->SetCheck(m_data->GetLogTcrclk() ? owl::BF_CHECKED : owl::BF_UNCHECKED);
        GetCheckBox(ID_COUNTERS)->SetCheck(m_data->GetLogCounters() ? owl::BF_CHECKED : owl::BF_UNCHECKED);
        GetCheckBox(ID_THREADS)->SetCheck(m_data->GetLogThreads() ? owl::BF_CHECKED : owl::BF_UNCHECKED);
        GetCheckBox(ID_ANGLE)->SetCheck(m_data->GetLogAngleMode() ? owl::BF_CHECKED : owl::BF_UNCHECKED);
    }
    // Has to follow the boxes above, since each label is worded by its box's state. The 0 matches
    // no group button, so no group is edited here.
    UpdateTexts(0);
    // Display value 0 means time and any other means clocks; CmOk writes back 0 or 1 by the same
    // rule.
    GetCheckBox(m_window.GetTimeDisplay() == 0 ? ID_TIME : ID_CLOCKS)->SetCheck(owl::BF_CHECKED);
    int32_t unit = 0;
    int32_t leading = 0;
    int32_t trailing = 0;
    m_manager.GetTime().GetDisplaySettings(unit, leading, trailing);
    GetEdit(ID_LEADING)->SetText(std::to_string(static_cast<uint32_t>(leading)));
    GetEdit(ID_TRAILING)->SetText(std::to_string(static_cast<uint32_t>(trailing)));
    // Unit 0 is micro, 1 is nano and any other value falls to pico, which CmOk stores as 2.
    GetCheckBox(unit == 0 ? ID_MICRO : unit == 1 ? ID_NANO : ID_PICO)->SetCheck(owl::BF_CHECKED);
}

// Claims the ids 170 to 177 for the thread groups and leaves the rest to the base class. With run
// false it only answers that the command is known, and no group is edited.
bool LogicDialog::Find(uint32_t commandId, bool run) {
    if (commandId >= ID_FIRST_GROUP && commandId < ID_FIRST_GROUP + kThreadGroups) {
        if (run) {
            UpdateTexts(static_cast<int32_t>(commandId));
        }
        return true;
    }
    return TopDialog::Find(commandId, run);
}

void LogicDialog::EvCheckClicked(int32_t id) {
    // These are the five boxes whose labels depend on their state, the same five as in the table
    // in UpdateTexts; a new log switch has to be added to both.
    if (id == ID_TCRCLK || id == ID_COUNTERS || id == ID_THREADS || id == ID_ANGLE || id == ID_CHAN_NODES) {
        UpdateTexts(0);
    }
}

// Edits one thread group if the id names one, then rewrites all the texts, so a new mask shows on
// its button within the same call. The new mask goes into the scope data at once, without waiting
// for CmOk.
void LogicDialog::UpdateTexts(int32_t id) {
    const char* pin = PinName();
    Top_Target* target = m_manager.GetTarget(m_window.GetTargetIndex());
    if (id >= ID_FIRST_GROUP && id < ID_FIRST_GROUP + kThreadGroups && m_data && target) {
        const int32_t group = id - ID_FIRST_GROUP;
        char caption[64];
        // Id 172 gives group 2, and 'A' + 2 makes the caption end in C. GroupResource then keeps a
        // separate resource for each such caption.
        std::snprintf(caption, sizeof caption, "Configure Thread Group %c", 'A' + group);
        uint32_t mask = 0;
        // Zero is success for both calls. The mask is read first so that the dialog starts from
        // the present group, and a non-zero result from either call leaves the stored group alone.
        if (m_data->GetThreadGroup(group, mask) == 0 &&
            m_client.AskChannelGroup(caption, *target, mask) == 0) {
            m_data->SetThreadGroup(mask, group);
        }
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Log %s transitions", pin);
    // Replaces the fixed TCRCLK wording of the resource with the pin name that suits this target's
    // family.
    GetControl(ID_TCRCLK)->SetText(text);
    // Pairs each check box with the static text that explains it; the label numbers are those in
    // kLogicControls.
    const struct {
        int32_t box;
        int32_t label;
        const char* name;
    } switches[] = {
        {ID_TCRCLK, 131, pin},         {ID_COUNTERS, 141, "TCR1/TCR2 counters"}, {ID_THREADS, 156, "Threads"},
        {ID_ANGLE, 151, "angle mode"}, {ID_CHAN_NODES, 154, "Channel Node"},
    };
    for (const auto& one : switches) {
        if (GetCheckBox(one.box)->GetCheck() == owl::BF_CHECKED) {
            std::snprintf(
                text, sizeof text,
                "Future %s transitions will be logged.  The amount of space in the buffer available "
                "for other types of events will be greatly reduced.",
                one.name);
        } else {
            std::snprintf(text, sizeof text,
                          "Future %s transitions will not be logged, and %s states will not be stored.",
                          one.name, one.name);
        }
        GetControl(one.label)->SetText(text);
    }
    GetControl(ID_GLOBAL)->SetText(
        "Changing these options does not effect previously logged events. Selection of any of these "
        "log options significantly reduces the amount of storage space available for logging of "
        "other events.");
    for (int32_t group = 0; group < kThreadGroups && m_data && target; ++group) {
        uint32_t mask = 0;
        // A group that cannot be read keeps the button text it has, and the remaining groups are
        // still refreshed.
        if (m_data->GetThreadGroup(group, mask) != 0) {
            continue;
        }
        char list[999];
        target->FormatChannelList(mask, kGroupNames[group], list, sizeof list);
        GetControl(ID_FIRST_GROUP + group)->SetText(list);
    }
}

// Stores the log switches and time settings first and handles the channel last. They are therefore
// already in place when the question about node logging appears, and refusing it returns to the
// open dialog without taking them back.
void LogicDialog::CmOk() {
    if (m_data) {
        m_data->SetLogTcrclk(GetCheckBox(ID_TCRCLK)->GetCheck() == owl::BF_CHECKED);
        m_data->SetLogCounters(GetCheckBox(ID_COUNTERS)->GetCheck() == owl::BF_CHECKED);
        m_data->SetLogAngleMode(GetCheckBox(ID_ANGLE)->GetCheck() == owl::BF_CHECKED);
        m_data->SetLogThreads(GetCheckBox(ID_THREADS)->GetCheck() == owl::BF_CHECKED);
        m_data->SetLogChanNodes(GetCheckBox(ID_CHAN_NODES)->GetCheck() == owl::BF_CHECKED);
    }
    m_window.SetTimeDisplay(GetCheckBox(ID_TIME)->GetCheck() == owl::BF_CHECKED ? 0 : 1);
    GetEdit(ID_LEADING)->Take();
    GetEdit(ID_TRAILING)->Take();
    // strtol yields 0 when the text does not start with a number, so a blank field stores 0, while
    // "8x" stores 8.
    const int32_t leading =
        static_cast<int32_t>(std::strtol(GetEdit(ID_LEADING)->GetText().c_str(), nullptr, 10));
    const int32_t trailing =
        static_cast<int32_t>(std::strtol(GetEdit(ID_TRAILING)->GetText().c_str(), nullptr, 10));
    const int32_t unit = GetCheckBox(ID_MICRO)->GetCheck() == owl::BF_CHECKED  ? 0
                         : GetCheckBox(ID_NANO)->GetCheck() == owl::BF_CHECKED ? 1
                                                                               : 2;
    m_manager.GetTime().SetDisplaySettings(unit, leading, trailing);
    if (Top_Target* target = m_manager.GetTarget(m_window.GetTargetIndex())) {
        owl::TListBox& list = *GetListBox(ID_CHANNELS);
        list.Take();
        const uint32_t mask = ReadChannelList(*target, list);
        const int32_t logged = target->GetDuplexChannel();
        // Built as in SetupWindow, so an untouched selection compares equal and neither asks nor
        // changes anything.
        const uint32_t loggedMask = logged >= 0 && logged < 32 ? 1u << logged : 0;
        if (mask != loggedMask) {
            // The question comes only when the selection has changed while node logging is off;
            // with logging on, the right-hand side is not evaluated and no box appears.
            if (GetCheckBox(ID_CHAN_NODES)->GetCheck() != owl::BF_CHECKED &&
                !TheScreen().AskOkCancel(
                    "The channel selected to have its nodes visible in the logic analyzer window\nhas "
                    "changed, but logging of the nodes is disabled.\nIn order to view these nodes, logging "
                    "needs to be enabled.\n\n\tClose anyway?",
                    "Close anyway?")) {
                return;
            }
            // Only one channel can be the logged one: any other selection leaves it as it was.
            if (std::has_single_bit(mask)) {
                // A mask of 0x20 gets here, but 0 and 0x21 do not: clearing the list therefore
                // does not clear the logged channel.
                target->AddDuplexName(mask);
            }
        }
    }
    CloseWindow(win::IDOK);
}

// ---- Channel groups ----------------------------------------------------------------------------------

ChannelGroupDialog::ChannelGroupDialog(owl::TWindow* parent, Vrex_Client& client, const char* caption,
                                       Top_Target& target, uint32_t& mask)
    : TopDialog(parent, GroupResource(caption ? caption : ""), client, kGroupHelp), m_target(target),
      m_mask(mask), m_initial(mask) {}

// Shows the caller's mask in the list and labels the buttons with the target's remembered sets.
// Button 120 + n stands for set n, the numbering that Find reverses.
void ChannelGroupDialog::SetupWindow() {
    TopDialog::SetupWindow();
    Select(m_mask);
    for (int32_t n = 0; n < CHANNEL_GROUP_COUNT; ++n) {
        char list[9999];
        m_target.FormatChannelList(m_target.GetChannelGroup(n), "", list, sizeof list);
        GetControl(120 + n)->SetText(std::string(":  ") + list);
    }
}

// Changes only what the list shows; m_mask keeps its value until CmOk reads the list back.
void ChannelGroupDialog::Select(uint32_t mask) {
    FillChannelList(mask, m_target, *GetListBox(110));
}

// Turns a button into a mask and, if run is set, shows it in the list. Id 123 takes remembered set
// 3. Ids that stand for no mask go to the base class before anything is selected.
bool ChannelGroupDialog::Find(uint32_t commandId, bool run) {
    uint32_t mask = 0;
    if (commandId == ID_SELECT_ALL) {
        mask = 0xFFFFFFFFu;
    } else if (commandId == ID_UNSELECT_ALL) {
        mask = 0;
    } else if (commandId == ID_INITIAL) {
        // A copy made at construction, so the starting selection can be restored after any number
        // of other choices.
        mask = m_initial;
    } else if (commandId >= 120 && commandId < 120 + CHANNEL_GROUP_COUNT) {
        mask = m_target.GetChannelGroup(static_cast<int32_t>(commandId) - 120);
    } else {
        return TopDialog::Find(commandId, run);
    }
    if (run) {
        Select(mask);
    }
    return true;
}

void ChannelGroupDialog::CmOk() {
    owl::TListBox& list = *GetListBox(110);
    list.Take();
    // m_mask is a reference, so this line changes the caller's variable, which must outlive the
    // dialog. The same set is then handed to the target to be remembered.
    m_mask = ReadChannelList(m_target, list);
    m_target.PushChannelGroup(m_mask);
    CloseWindow(win::IDOK);
}
