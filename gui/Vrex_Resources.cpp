#include "gui/Vrex_Resources.h"

namespace vrex_res {
namespace {

constexpr owl::TMenuItem kFiles[] = {
    {"E&xit", CM_EXIT},
};

constexpr owl::TMenuItem kMainMenu[] = {
    {"&Files", 0, kFiles, sizeof kFiles / sizeof kFiles[0]},
};

constexpr owl::TMenuResource kMenus[] = {
    {MAIN_MENU, kMainMenu, sizeof kMainMenu / sizeof kMainMenu[0]},
};

// A timer's square wave on a dark face.
void PaintIcon(owl::TDC& dc, int32_t size) {
    const owl::TBrush face(owl::TColor{0, 0, 128});
    const owl::TPen edge(owl::TColor{255, 255, 255}, 1);
    dc.SelectObject(face);
    dc.SelectObject(edge);
    dc.Rectangle(0, 0, size, size);
    const owl::TPen wave(owl::TColor{255, 255, 0}, size >= 32 ? 2 : 1);
    dc.SelectObject(wave);
    const int32_t low = size * 3 / 4;
    const int32_t high = size / 4;
    const int32_t step = size / 4;
    for (int32_t x = step / 2, n = 0; x + step <= size; x += step, ++n) {
        const int32_t y = n % 2 ? high : low;
        dc.Rectangle(x, y, x + step + 1, y + 1);
    }
}

constexpr owl::TIconResource kIcons[] = {
    {ICON_LARGE, 32, PaintIcon},
    {ICON_SMALL, 16, PaintIcon},
};

} // namespace

const owl::TMenuResource& MainMenu() {
    return kMenus[0];
}

const owl::TIconResource& Icon(uint32_t id) {
    return id == ICON_SMALL ? kIcons[1] : kIcons[0];
}

} // namespace vrex_res
