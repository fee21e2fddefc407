/*
 * Keeps menus as plain lists of items and builds a Qt menu from them when one is to be shown. An
 * item is a popup if it holds a submenu, a separator if its id is 0, and a command otherwise;
 * building, searching and filling all follow this rule. TrackPopupMenu fills a fresh QMenu, asking
 * the frame which commands are enabled and sending it the one chosen.
 */
#include "platform/owl/Menu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace owl {

// Popups are built recursively into menus of their own. The popup test comes first, so the id of a
// popup entry is ignored.
TMenu::TMenu(const TMenuItem* items, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        const TMenuItem& item = items[n];
        if (item.popup) {
            InsertPopup(GetMenuItemCount(), std::make_shared<TMenu>(item.popup, item.popupCount), item.text);
        } else if (item.id == 0) {
            InsertSeparator(GetMenuItemCount());
        } else {
            AppendItem(item.id, item.text);
        }
    }
}

// A position out of range gives 0, the same as a separator.
uint32_t TMenu::GetMenuItemID(int32_t position) const {
    if (position < 0 || position >= GetMenuItemCount()) {
        return 0;
    }
    const Item& item = m_items[static_cast<size_t>(position)];
    return item.popup ? POPUP_ID : item.id;
}

std::string TMenu::GetMenuString(int32_t position) const {
    if (position < 0 || position >= GetMenuItemCount()) {
        return {};
    }
    return m_items[static_cast<size_t>(position)].text;
}

// The pointer is borrowed and lasts only while some menu or caller still holds the popup.
TMenu* TMenu::GetSubMenu(int32_t position) const {
    return GetSharedSubMenu(position).get();
}

std::shared_ptr<TMenu> TMenu::GetSharedSubMenu(int32_t position) const {
    if (position < 0 || position >= GetMenuItemCount()) {
        return nullptr;
    }
    return m_items[static_cast<size_t>(position)].popup;
}

void TMenu::InsertItem(int32_t position, uint32_t id, const std::string& text) {
    // With three items, position 9 becomes 3 and appends, and -1 becomes 0 and inserts at the
    // front.
    const auto at = static_cast<size_t>(std::clamp(position, 0, GetMenuItemCount()));
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, id, nullptr});
}

void TMenu::InsertPopup(int32_t position, std::shared_ptr<TMenu> popup, const std::string& text) {
    const auto at = static_cast<size_t>(std::clamp(position, 0, GetMenuItemCount()));
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, POPUP_ID, std::move(popup)});
}

void TMenu::InsertSeparator(int32_t position) {
    InsertItem(position, 0, "");
}

bool TMenu::RemoveMenu(int32_t position) {
    if (position < 0 || position >= GetMenuItemCount()) {
        return false;
    }
    // For a popup this drops only this menu's share; other holders keep it.
    m_items.erase(m_items.begin() + position);
    return true;
}

// Popups are not searched, and id 0 finds the first separator.
int32_t TMenu::FindPosition(uint32_t id) const {
    for (size_t n = 0; n < m_items.size(); ++n) {
        if (!m_items[n].popup && m_items[n].id == id) {
            return static_cast<int32_t>(n);
        }
    }
    return -1;
}

void TMenu::Fill(QMenu& menu, const std::function<bool(uint32_t)>& enabled,
                 const std::function<void(uint32_t)>& chosen) const {
    for (const Item& item : m_items) {
        // The resource's tab separates the key's label, which the menu shows right-aligned.
        const QString text = QString::fromStdString(item.text);
        if (item.popup) {
            item.popup->Fill(*menu.addMenu(text), enabled, chosen);
        } else if (item.id == 0) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(text);
            const uint32_t id = item.id;
            // Asked once, while filling; a later change of state does not reach a menu already
            // shown.
            action->setEnabled(enabled(id));
            // The handler holds its own copies, as it runs after Fill has returned.
            QObject::connect(action, &QAction::triggered, [chosen, id] { chosen(id); });
        }
    }
}

void TrackPopupMenu(const TMenu& menu, TPoint screenPoint, TDecoratedMDIFrame& owner) {
    auto* shown = new QMenu(owner.GetHandle());
    // Since popup returns at once, the Qt menu has to delete itself when closed. The TMenu is no
    // longer needed by then, but the frame must outlive the shown menu.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    TDecoratedMDIFrame* frame = &owner;
    menu.Fill(
        *shown,
        [frame](uint32_t id) {
            TCommandEnabler enabler;
            enabler.id = id;
            frame->EvCommandEnable(enabler);
            return enabler.enabled;
        },
        [frame](uint32_t id) { frame->EvCommand(id); });
    shown->popup(QPoint(screenPoint.x, screenPoint.y));
}

} // namespace owl
