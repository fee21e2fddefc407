#pragma once
// The warnings of the arithmetic and parameter-RAM sub-operations: shown only while their alert setting
// is on, each ending with the note that says where it can be switched off. Only a shown warning builds
// its text, so the microcycle path stays free of strings.

#include "common/Screen.h"
#include "engine/scripting/Settings.h"

#include <cstdint>
#include <string>

namespace etpu_subops {

inline constexpr const char* kNote =
    "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
    "Select the \"Messages\" sub-menu from the \"Options\" menu.";

inline void Warn(uint32_t alert, const char* text) {
    if (TheSettings().is(alert)) {
        TheScreen().Warning((std::string(text) + kNote).c_str(), "");
    }
}

// A warning that scripts can suppress or verify by its message code, which is stored whether it shows.
inline void WarnWithCode(uint32_t code, uint32_t alert, const char* text) {
    TheScreen().m_currentCode = code;
    Warn(alert, text);
}

} // namespace etpu_subops
