#pragma once
// The saved state of one MDI window: its kind, target, layout, texts and file, and for a logic
// analyzer its view and cursor times. The windowed program fills one when a window closes or a
// project is saved and reads one when a window opens; the project file and "Default.Settings" keep
// one WINDOW_LAYOUT section per window.
//
// Entries of the settings' window-settings stack are these records, linked through their next
// entry and marked with where they came from.

#include "common/File_Name.h"
#include "common/Setting_Id.h"
#include "common/String_List.h"
#include "engine/scripting/Window_Layout_Table.h"

#include <cstdint>
#include <memory>

class Project_Script;
class Project_Section_Reader;

// Where a stacked record came from; a window that opens prefers the most recent.
enum Win_Setting_State : int32_t {
    WIN_STATE_OPEN = 0,     // an open window while the project is saved
    WIN_STATE_CLOSED = 1,   // a window closed during the run
    WIN_STATE_PROJECT = 2,  // read from the project file
    WIN_STATE_DEFAULTS = 3, // read from "Default.Settings"
    WIN_STATE_BUILT_IN = 4, // the built-in layout of its kind
};

// The setting keys of a window record.
namespace window_keys {
using setting_id::BV_DISPLAY;
using setting_id::SCOPE_FIRST_CHAN;
using setting_id::SCOPE_IS_SCROLL;
using setting_id::SCOPE_LFT_CURSOR_TIME;
using setting_id::SCOPE_LFT_TIME;
using setting_id::SCOPE_RHT_CURSOR_WIDTH;
using setting_id::SCOPE_SEL_CHAN;
using setting_id::SCOPE_SEL_CURSOR_NUM;
using setting_id::SCOPE_TIME_OPTION;
using setting_id::SCOPE_TIME_WIDTH;
using setting_id::SCOPE_ZOOM_LFT_TIME;
using setting_id::SCOPE_ZOOM_TIME_WIDTH;
using setting_id::WINDOW_FILE_NAME;
using setting_id::WINDOW_STRING0_NAME;
} // namespace window_keys

// A simulation time as the project file stores it: three words of femtoseconds, most significant
// first, and the saturation flag (never stored, cleared when read).
struct Win_Time {
    uint32_t high = 0;
    uint32_t middle = 0;
    uint32_t low = 0;
    uint8_t saturated = 0;

    bool operator==(const Win_Time&) const = default;
};

// A logic analyzer's view: what it shows, its cursors and its zoom history.
struct Win_Scope_Setting {
    static constexpr int32_t kZoomLevels = 5;
    static constexpr uint32_t kNoBehaviorDisplay = 0xFFFF;

    Win_Time leftTime;
    Win_Time timeWidth;
    uint32_t selectedChannel = 0;
    uint32_t timeOption = 0;
    uint8_t isScroll = 0;
    uint32_t firstChannel = 0;
    Win_Time leftCursorTime;
    Win_Time rightCursorWidth;
    uint32_t selectedCursor = 0;
    Win_Time zoomLeftTime[kZoomLevels];
    Win_Time zoomTimeWidth[kZoomLevels];
    uint32_t behaviorDisplay = kNoBehaviorDisplay;

    bool operator==(const Win_Scope_Setting&) const = default;
};

class Win_Setting_Data {
public:
    // Empty texts and file, the layout copied, no logic-analyzer settings.
    explicit Win_Setting_Data(const Win_Layout_Record& layout);
    virtual ~Win_Setting_Data();
    Win_Setting_Data(const Win_Setting_Data&) = delete;
    Win_Setting_Data& operator=(const Win_Setting_Data&) = delete;

    // Layout, file and texts; the other's logic-analyzer settings when it has them (this one keeps
    // its own otherwise).
    void copy(const Win_Setting_Data& other);

    // One WINDOW_LAYOUT section; the texts are emptied once written. 0.
    int32_t Save(Project_Script& script);
    // The next window of the file, starting from an empty record: 0 when one was read, 1 when the
    // file ended first.
    int32_t Restore(Project_Section_Reader& script);

    int32_t State() const { return m_state; }
    const Win_Setting_Data* Next() const { return m_next.get(); }
    int32_t Kind() const { return layout.words[WL_KIND]; }
    int32_t Target() const { return layout.words[WL_TARGET]; }
    const Win_Scope_Setting* Scope() const { return m_scope.get(); }
    // Creates the logic-analyzer settings when missing.
    Win_Scope_Setting& MakeScope();
    void ClearScope() { m_scope.reset(); }

    String_List texts;
    File_Name file;
    Win_Layout_Record layout;

private:
    friend class Settings;

    std::unique_ptr<Win_Scope_Setting> m_scope;
    std::unique_ptr<Win_Setting_Data> m_next;
    int32_t m_state = WIN_STATE_OPEN;
};
