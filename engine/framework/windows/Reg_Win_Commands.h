#pragma once
// The key and menu commands that the register, configuration and memory windows hand to their window
// data. The low codes are the keys' own characters; any other character code is offered to the selected
// field as typed text.

#include <cstdint>

namespace reg_win_command {
constexpr int32_t NONE = 0;
constexpr int32_t BACKSPACE = 8;
constexpr int32_t TAB = 9;
constexpr int32_t ENTER = 13;
constexpr int32_t ESCAPE = 27;
constexpr int32_t FIELD_ABOVE = 305;
constexpr int32_t FIELD_BELOW = 307;
constexpr int32_t CARET_RIGHT = 309;
constexpr int32_t CARET_LEFT = 311;
constexpr int32_t NEXT_FIELD = 313;
constexpr int32_t PREVIOUS_FIELD = 315;
constexpr int32_t REDRAW = 330;
// A click elsewhere: leaves the field, which commits a pending edit.
constexpr int32_t SELECT_ELSEWHERE = 332;
constexpr int32_t COMMIT = 334;
constexpr int32_t STEP_FORWARD = 336;
// Flips a bit field or cycles a text field to its next text.
constexpr int32_t TOGGLE = 339;
} // namespace reg_win_command
