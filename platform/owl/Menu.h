#pragma once
// Menus as the window system keeps them: items addressed by position, popups inside popups, items
// inserted and removed at run time. A popup that several menus hold is shared; it goes when the last
// holder lets it go. The picture on screen is made from the menu each time it opens.

#include "platform/owl/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace owl {

class TMenu {
public:
    static constexpr uint32_t POPUP_ID = 0xFFFFFFFF;

    TMenu() = default;
    // The items of a resource, popups copied.
    TMenu(const TMenuItem* items, size_t count);
    explicit TMenu(const TMenuResource& resource) : TMenu(resource.items, resource.count) {}

    int32_t GetMenuItemCount() const { return static_cast<int32_t>(m_items.size()); }
    // POPUP_ID for a popup, 0 for a separator.
    uint32_t GetMenuItemID(int32_t position) const;
    std::string GetMenuString(int32_t position) const;
    TMenu* GetSubMenu(int32_t position) const;
    std::shared_ptr<TMenu> GetSharedSubMenu(int32_t position) const;
    // A position past the end appends.
    void InsertItem(int32_t position, uint32_t id, const std::string& text);
    void InsertPopup(int32_t position, std::shared_ptr<TMenu> popup, const std::string& text);
    void InsertSeparator(int32_t position);
    void AppendItem(uint32_t id, const std::string& text) { InsertItem(GetMenuItemCount(), id, text); }
    bool RemoveMenu(int32_t position);
    void RemoveAll() { m_items.clear(); }
    // The position of the first item of that id, -1 when none.
    int32_t FindPosition(uint32_t id) const;

    // Fills a Qt menu with the items; each command item asks enabled and sends chosen.
    void Fill(QMenu& menu, const std::function<bool(uint32_t)>& enabled,
              const std::function<void(uint32_t)>& chosen) const;

private:
    struct Item {
        std::string text;
        uint32_t id = 0;
        std::shared_ptr<TMenu> popup;
    };
    std::vector<Item> m_items;
};

// Shows the menu at a screen point; a choice goes to the frame as a menu command. The menu stays up
// until chosen in or closed (QApplication's active popup while up).
void TrackPopupMenu(const TMenu& menu, TPoint screenPoint, TDecoratedMDIFrame& owner);

} // namespace owl
