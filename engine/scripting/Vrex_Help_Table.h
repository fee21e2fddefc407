#pragma once
// The help topics, one row per help index: the window topics first (a window kind names its row by
// its help index), then the menus, the dialogs, a few single pages, and last the manuals that open
// whole with no topic. How a topic is opened is the windowed program's business.

#include <cstdint>

constexpr int32_t kHelpTableSize = 120;
constexpr const char* kDefaultHelpFile = "vrex.chm";

struct Vrex_Help_Row {
    int32_t index;
    const char* topic; // empty for a whole manual
    const char* file;  // null: the default help file
};

extern const Vrex_Help_Row VrexHelpTable[kHelpTableSize];
