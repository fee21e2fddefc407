#pragma once
// The templates and constant field tables of the eTPU views, as engine A sees them. The partners copy
// the tables they own (engine B's copy moves its rows to engine B's registers); the microengine,
// pipeline and channel views share theirs.

#include "engine/framework/windows/Universal_Access_Data.h"

#include <cstdint>

namespace etpu_view {

struct View_Table {
    const Universal_Access_Data* rows;
    int32_t count;
    const char* text;
};

extern const View_Table kConfig;
extern const View_Table kTimers;
extern const View_Table kHost;
extern const View_Table kScheduler;
extern const View_Table kAu;
extern const View_Table kHidden;
extern const View_Table kChan;

// The microengine view as the field pointers the window takes; the target's own register window has
// its own copy, whose last field steps back to the first by 28 instead of 29.
Universal_Access_Data* const* AuPointers();
Universal_Access_Data* const* TargetAuPointers();
Universal_Access_Data* const* HiddenPointers();

} // namespace etpu_view
