#pragma once
// The windowed program's resources, by their ids: menus, accelerators, icons.

#include "platform/owl/Window.h"

#include <cstdint>

namespace vrex_res {

constexpr uint32_t MAIN_MENU = 100;
constexpr uint32_t ACCELERATORS = 101;
constexpr uint32_t ICON_LARGE = 1;
constexpr uint32_t ICON_SMALL = 2;

// Menus the client and the windows change at run time.
constexpr uint32_t MENU_SOURCE_LIST = 172;
constexpr uint32_t MENU_SCRIPT_LIST = 173;
constexpr uint32_t MENU_TPU_CHANNEL = 174;
constexpr uint32_t MENU_ETPU_CHANNEL = 175;
constexpr uint32_t MENU_CHANNEL_FRAME = 188;
constexpr uint32_t MENU_THREADS = 197;

// Positions in the main menu.
constexpr int32_t POS_FILES = 0;
constexpr int32_t POS_ACTIVATE = 4;
constexpr int32_t POS_VIEW = 5;
constexpr int32_t POS_RECENT = 11;  // in Files
constexpr int32_t POS_WORKSHOP = 0; // in Activate
constexpr int32_t POS_TARGET = 1;   // in Activate

// Commands.
constexpr uint32_t CM_GO = 412;
constexpr uint32_t CM_REDRAW_ALL = 2105;
constexpr uint32_t CM_EXIT = 24310;
constexpr uint32_t CM_END_OF_LIST = 696;
constexpr uint32_t CM_END_OF_ISR_LIST = 1699;
constexpr uint32_t CM_VIEW_HELP = 1700;
constexpr uint32_t CM_FIRST_RECENT = 250;

const owl::TMenuResource& MainMenu();
// The menu resource of that id; null when there is none.
const owl::TMenuResource* FindMenu(uint32_t id);
const owl::TAccelTable& Accelerators();
const owl::TIconResource& Icon(uint32_t id);

} // namespace vrex_res
