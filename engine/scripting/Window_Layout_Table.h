#pragma once
// The built-in window layouts: one layout record per window kind, taken from a working arrangement of
// the windows in the MDI client. They are the last choice for a window that opens and stay on the
// window-settings stack for the whole run. Words that a window class does not use are carried along.

#include <cstdint>

#include "engine/scripting/Target_Tables.h"

constexpr int32_t kWinLayoutWords = 35;

// Word positions of a layout record (the numbers of an open_window record after its window kind).
enum Win_Layout_Word : int32_t {
    WL_KIND = 0,
    WL_TARGET = 1,
    WL_VIEW_FLAGS = 2, // bit 0: mixed source and assembly
    WL_MINIMISED = 3,
    WL_MAXIMISED = 4,
    WL_MISC = 5, // eight words kept by the window class
    WL_LEFT = 13,
    WL_TOP = 14,
    WL_RIGHT = 15,
    WL_BOTTOM = 16,
    WL_SCROLL = 17, // two words
    WL_COLORS = 19, // three colours of three components
    WL_WORKSHOP_MASK = 28,
    WL_WORKSHOP_EXTRA = 29, // six words written back unchanged
};

struct Win_Layout_Record {
    int32_t words[kWinLayoutWords];
};

extern const Win_Layout_Record g_windowLayoutTable[kWindowKindCount];
