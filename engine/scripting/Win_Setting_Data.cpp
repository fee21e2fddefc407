/*
 * Turns one window's saved state into a WINDOW_LAYOUT section of script commands and back. Saving
 * prints the layout words as a single open-window command, then adds the texts, the file and any
 * logic-analyzer values as set commands, each under a key and an index. Restoring pulls commands
 * from the section reader and sorts them by command id and key into the same members until the
 * section's end command arrives. The two directions share no table of fields, so a key added to
 * one has to be added to the other by hand, with the same index and argument positions.
 */
#include "engine/scripting/Win_Setting_Data.h"

#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Project_Section.h"

#include <cstdio>

namespace {

using namespace window_keys;

void WriteTime(Project_Script& script, int32_t key, int32_t n, const Win_Time& time) {
    script.WriteU96(key, n, time.high, time.middle, time.low);
}

// Arguments 0 and 1 of a set command are the key and the index, so the three time words start at
// argument 2.
void ReadTime(Project_Section_Reader& script, Win_Time& time) {
    time.high = script.GetUnsignedArg(2);
    time.middle = script.GetUnsignedArg(3);
    time.low = script.GetUnsignedArg(4);
    time.saturated = 0;
}

// Forces an index read from a file into the bounds of the five-element zoom arrays: -1 becomes 0
// and 7 becomes 4.
int32_t ZoomLevel(int32_t n) {
    if (n < 0) {
        return 0;
    }
    return n >= Win_Scope_Setting::kZoomLevels ? Win_Scope_Setting::kZoomLevels - 1 : n;
}

} // namespace

// Inside the initializer's parentheses the name means the parameter, outside them the member, so
// the record is copied in.
Win_Setting_Data::Win_Setting_Data(const Win_Layout_Record& layout) : layout(layout) {}

// The next entry is owned through a unique_ptr, so destroying a record also destroys every record
// linked behind it.
Win_Setting_Data::~Win_Setting_Data() = default;

// The state mark and the link to the next entry are left alone: a record keeps its own place in
// the stack when it takes over another's contents.
void Win_Setting_Data::copy(const Win_Setting_Data& other) {
    if (&other == this) {
        return;
    }
    layout = other.layout;
    file.copy(other.file);
    texts.copy(other.texts);
    if (other.m_scope) {
        // Assigns by value into this record's own object, so the two records never share one.
        MakeScope() = *other.m_scope;
    }
}

Win_Scope_Setting& Win_Setting_Data::MakeScope() {
    if (!m_scope) {
        m_scope = std::make_unique<Win_Scope_Setting>();
    }
    return *m_scope;
}

// Restore finds values by argument position and key, so the order of the words below and the index
// passed with each key are part of the file format.
int32_t Win_Setting_Data::Save(Project_Script& script) {
    script.StartSection(project_file::WINDOW_LAYOUT, 0);

    const int32_t* w = layout.words;
    char lines[6][256];
    std::snprintf(lines[0], sizeof lines[0], "   %s(\n", Project_Script::CommandText(CMD_OPEN_WINDOW));
    // The five number lines together hold words 0 to 34 without a gap, and Restore stores argument
    // i as word i. A word left out or moved would shift all those after it. The kind alone is
    // written as its enum name.
    std::snprintf(lines[1], sizeof lines[1], "   /*IDs&States:  */  %s, %d, %d, %d, %d,\n",
                  script.EnumText(ENUM_WINDOW_KIND, static_cast<uint32_t>(w[WL_KIND])), w[1], w[2], w[3],
                  w[4]);
    std::snprintf(lines[2], sizeof lines[2], "   /*Misc:        */  %d,%d,%d,%d,%d,%d,%d,%d,\n", w[5], w[6],
                  w[7], w[8], w[9], w[10], w[11], w[12]);
    std::snprintf(lines[3], sizeof lines[3], "   /*Size&Scroll: */  %d,%d,%d,%d,  %d,%d,\n", w[13], w[14],
                  w[15], w[16], w[17], w[18]);
    std::snprintf(lines[4], sizeof lines[4], "   /*Colors:      */  %d,%d,%d,  %d,%d,%d,  %d,%d,%d,\n", w[19],
                  w[20], w[21], w[22], w[23], w[24], w[25], w[26], w[27]);
    // Closes the command opened by the first line; what follows the semicolon is a comment in the
    // script.
    std::snprintf(lines[5], sizeof lines[5], "   /*Workshop x2a:*/  %d, %d,%d,%d, %d,%d,%d );//,},\n", w[28],
                  w[29], w[30], w[31], w[32], w[33], w[34]);
    for (const char* line : lines) {
        if (script.WriteText(line) != 0) {
            break;
        }
    }

    int32_t position = 0;
    const char* text = nullptr;
    texts.first(position);
    while (texts.next(position, text) == 0) {
        // Every text goes out under the same key with index 0, so only the order of the commands
        // keeps the order of the texts. Restore appends each one at the back to match.
        script.WriteString(WINDOW_STRING0_NAME, 0, text);
    }
    texts.clear();

    // Index 0 carries the path and index 1 the file's text. Either is left out when not set, and
    // the reset in Restore then leaves it unset.
    if (file.is_set()) {
        script.WriteString(WINDOW_FILE_NAME, 0, file.path());
    }
    if (file.has_text()) {
        script.WriteString(WINDOW_FILE_NAME, 1, file.text());
    }

    if (m_scope) {
        const Win_Scope_Setting& s = *m_scope;
        // Written whenever there are logic-analyzer settings, even for a zero time, because
        // Restore takes this key as the sign that the section has them.
        WriteTime(script, SCOPE_LFT_TIME, 0, s.leftTime);
        WriteTime(script, SCOPE_TIME_WIDTH, 0, s.timeWidth);
        script.WriteU32(SCOPE_SEL_CHAN, 0, s.selectedChannel);
        script.WriteU32(SCOPE_TIME_OPTION, 0, s.timeOption);
        script.WriteU32(SCOPE_IS_SCROLL, 0, s.isScroll);
        script.WriteU32(SCOPE_FIRST_CHAN, 0, s.firstChannel);
        WriteTime(script, SCOPE_LFT_CURSOR_TIME, 0, s.leftCursorTime);
        WriteTime(script, SCOPE_RHT_CURSOR_WIDTH, 0, s.rightCursorWidth);
        script.WriteU32(SCOPE_SEL_CURSOR_NUM, 0, s.selectedCursor);
        script.WriteU32(BV_DISPLAY, 0, s.behaviorDisplay);
        // The index is the zoom level, so five levels give ten commands, numbered 0 to 4 under
        // each of the two keys.
        for (int32_t i = 0; i < Win_Scope_Setting::kZoomLevels; ++i) {
            WriteTime(script, SCOPE_ZOOM_LFT_TIME, i, s.zoomLeftTime[i]);
            WriteTime(script, SCOPE_ZOOM_TIME_WIDTH, i, s.zoomTimeWidth[i]);
        }
    }

    script.EndSection(project_file::WINDOW_LAYOUT, 0);
    return 0;
}

// On a result of 1 the layout, texts and file may hold part of an unfinished section, but the
// logic-analyzer settings stay absent, as they are stored only at the section's end.
int32_t Win_Setting_Data::Restore(Project_Section_Reader& script) {
    // Nothing of the record read before carries over into this one.
    texts.clear();
    file.reset();
    layout = Win_Layout_Record{};
    m_scope.reset();
    // Values gather here first, since the set commands arrive before it is certain that the window
    // has such settings. Keys that the section lacks keep the defaults, such as
    // kNoBehaviorDisplay.
    Win_Scope_Setting scope;
    bool hasScope = false;

    while (script.NextCommand() == 0) {
        switch (script.GetCommandId()) {
        case CMD_OPEN_WINDOW:
            for (int32_t i = 0; i < kWinLayoutWords; ++i) {
                layout.words[i] = script.GetIntArg(i);
            }
            break;
        case CMD_SET_STRING: {
            const int32_t key = script.GetIntArg(0);
            const int32_t n = script.GetIntArg(1);
            const char* text = script.GetStringArg(2);
            if (key == WINDOW_STRING0_NAME && n == 0) {
                texts.add(text, nullptr, String_List::ADD_BACK);
            } else if (key == WINDOW_FILE_NAME && n == 0) {
                file.set(text);
            } else if (key == WINDOW_FILE_NAME && n == 1) {
                file.set_text(text);
            }
            break;
        }
        case CMD_SET_U32: {
            const uint32_t value = script.GetUnsignedArg(2);
            switch (script.GetIntArg(0)) {
            case SCOPE_SEL_CHAN:
                scope.selectedChannel = value;
                break;
            case SCOPE_TIME_OPTION:
                scope.timeOption = value;
                break;
            case SCOPE_IS_SCROLL:
                // The field is one byte, so a plain cast would turn 256 into 0; the comparison
                // keeps any nonzero value as 1.
                scope.isScroll = value != 0 ? 1 : 0;
                break;
            case SCOPE_FIRST_CHAN:
                scope.firstChannel = value;
                break;
            case SCOPE_SEL_CURSOR_NUM:
                scope.selectedCursor = value;
                break;
            case BV_DISPLAY:
                scope.behaviorDisplay = value;
                break;
            default:
                break;
            }
            break;
        }
        case CMD_SET_U96: {
            const int32_t n = script.GetIntArg(1);
            switch (script.GetIntArg(0)) {
            case SCOPE_LFT_TIME:
                ReadTime(script, scope.leftTime);
                // Only this key marks the settings as present. A section with other logic-analyzer
                // values but no left time restores none of them.
                hasScope = true;
                break;
            case SCOPE_TIME_WIDTH:
                ReadTime(script, scope.timeWidth);
                break;
            case SCOPE_LFT_CURSOR_TIME:
                ReadTime(script, scope.leftCursorTime);
                break;
            case SCOPE_RHT_CURSOR_WIDTH:
                ReadTime(script, scope.rightCursorWidth);
                break;
            case SCOPE_ZOOM_LFT_TIME:
                // A level out of range is not dropped but lands on the nearest end: index 9
                // overwrites level 4.
                ReadTime(script, scope.zoomLeftTime[ZoomLevel(n)]);
                break;
            case SCOPE_ZOOM_TIME_WIDTH:
                ReadTime(script, scope.zoomTimeWidth[ZoomLevel(n)]);
                break;
            default:
                break;
            }
            break;
        }
        case CMD_END_OBJECT_SETTINGS:
            // The end command of another kind of section does not finish the record; reading goes
            // on.
            if (script.GetIntArg(0) == project_file::WINDOW_LAYOUT) {
                if (hasScope) {
                    MakeScope() = scope;
                }
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return 1;
}
