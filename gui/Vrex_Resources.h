#pragma once
// The windowed program's resources, by their ids: menus, icons.

#include "platform/owl/Window.h"

#include <cstdint>

namespace vrex_res {

constexpr uint32_t MAIN_MENU = 100;
constexpr uint32_t ACCELERATORS = 101;
constexpr uint32_t ICON_LARGE = 1;
constexpr uint32_t ICON_SMALL = 2;

// Commands.
constexpr uint32_t CM_GO = 412;
constexpr uint32_t CM_REDRAW_ALL = 2105;
constexpr uint32_t CM_EXIT = 24310;

const owl::TMenuResource& MainMenu();
const owl::TIconResource& Icon(uint32_t id);

} // namespace vrex_res
