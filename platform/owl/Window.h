#pragma once
// Windows: the window base with its response table, the MDI frame, client and children, the
// decorated frame's status bar and its text gadgets, and the message box owned by a window.
//
// A window's response table is searched own entries first, then the base's: each class that has a
// table overrides Find and calls its base's Find when its own table holds no entry for the id. Find
// without run only tells whether a handler exists, which is what the default command enabling asks.

#include "platform/owl/Gdi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace owl {

class TWindow;
class TMenu;
class TScroller;
class TChildControl;

// A pointer shape of 32 x 32 pixels: rows of '.' (clear), 'X' (black), 'o' (white) and 'i' (inverts
// what is under it), and its hot spot.
struct TCursorResource {
    const char* name;
    int32_t hotX;
    int32_t hotY;
    const char* rows[32];
};

// Moves the system's pointer to a point of the screen.
void SetCursorPos(TPoint screen);
TPoint GetCursorPos();

// One command, or the ids first to last handed to one handler with the id.
template <class T> struct TResponseEntry {
    uint32_t id;
    void (T::*handler)();
    uint32_t last = 0;
    void (T::*rangeHandler)(uint32_t) = nullptr;
};

// Calls the table's handler for the id when run is set; false when the table holds none.
template <class T, size_t N>
bool FindInTable(T& window, const TResponseEntry<T> (&table)[N], uint32_t id, bool run = true) {
    for (const TResponseEntry<T>& entry : table) {
        if (entry.rangeHandler ? id >= entry.id && id <= entry.last : entry.id == id) {
            if (run) {
                if (entry.rangeHandler) {
                    (window.*entry.rangeHandler)(id);
                } else {
                    (window.*entry.handler)();
                }
            }
            return true;
        }
    }
    return false;
}

// What the menus ask of a command while a popup opens.
struct TCommandEnabler {
    uint32_t id = 0;
    bool enabled = true;
    bool handled = false;
    void Enable(bool on) {
        enabled = on;
        handled = true;
    }
};

// Key codes of the accelerator tables, as the window system numbers them.
namespace vk {
constexpr uint32_t SPACE = 0x20;
constexpr uint32_t PRIOR = 0x21;
constexpr uint32_t NEXT = 0x22;
constexpr uint32_t END = 0x23;
constexpr uint32_t HOME = 0x24;
constexpr uint32_t LEFT = 0x25;
constexpr uint32_t UP = 0x26;
constexpr uint32_t RIGHT = 0x27;
constexpr uint32_t DOWN = 0x28;
constexpr uint32_t INSERT = 0x2D;
constexpr uint32_t DELETE_KEY = 0x2E;
constexpr uint32_t F1 = 0x70; // F1 to F12 follow
} // namespace vk

constexpr uint32_t FSHIFT = 0x04;
constexpr uint32_t FCONTROL = 0x08;
constexpr uint32_t FALT = 0x10;

struct TAccel {
    uint32_t modifiers;
    uint32_t key; // a vk code or an upper-case letter
    uint32_t id;
};

struct TAccelTable {
    uint32_t id;
    const TAccel* keys;
    size_t count;
};

// A menu resource: popups hold items; an id of 0 with an empty text is a separator.
struct TMenuItem {
    const char* text;
    uint32_t id;
    const TMenuItem* popup = nullptr;
    size_t popupCount = 0;
};

struct TMenuResource {
    uint32_t id;
    const TMenuItem* items;
    size_t count;
};

// An icon resource: a picture painted by code.
struct TIconResource {
    uint32_t id;
    int32_t size;
    void (*paint)(TDC& dc, int32_t size);
};

class TWindow {
public:
    TWindow(TWindow* parent, const char* title);
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Makes the window's widget and runs SetupWindow once.
    void Create();
    virtual void SetupWindow();
    // Asks every child.
    virtual bool CanClose();
    // The children's idle actions; true when one of them wants another call at once.
    virtual bool IdleAction(long idleCount);
    // The response table: true when a handler takes the command (and, with run, has taken it).
    virtual bool Find(uint32_t commandId, bool run = true);
    // Sends a command as a menu choice does: to this window, then up to its parents.
    void PostCommand(uint32_t commandId);
    // The same once the handler that posts it has returned; dropped when the window has gone by then.
    void PostCommandLater(uint32_t commandId);

    int32_t MessageBox(const char* text, const char* caption, uint32_t type);
    void SetCaption(const char* title);
    std::string GetCaption() const;
    void Invalidate();
    // In screen coordinates.
    virtual TRect GetWindowRect() const;
    // The client area, from (0, 0).
    virtual TRect GetClientRect() const;
    TWindow* GetParent() const { return m_parent; }
    const std::vector<TWindow*>& GetChildren() const { return m_children; }
    QWidget* GetHandle() const { return m_widget; }
    bool IsCreated() const { return m_widget != nullptr; }

protected:
    // The window's own kind of widget; the base makes a plain one.
    virtual QWidget* CreateWidget(QWidget* parentWidget);

private:
    TWindow* m_parent;
    std::string m_title;
    std::vector<TWindow*> m_children;
    QWidget* m_widget = nullptr;
    bool m_setUp = false;
};

// Show commands.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWMAXIMIZED = 3;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_RESTORE = 9;

// Window style bits the children read.
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_VSCROLL = 0x00200000;

// A child of the MDI client with a painted client area. Painting, sizes and mouse points are in client
// coordinates; with a scroller, painting is in document coordinates, the update rectangle included.
class TMDIChild : public TWindow {
public:
    TMDIChild(TWindow& client, const char* title);
    ~TMDIChild() override;

    // The creation attributes: position and size of the whole window in the client's area.
    struct TAttr {
        int32_t x = 0;
        int32_t y = 0;
        int32_t w = 300;
        int32_t h = 200;
        uint32_t style = 0;
    } Attr;

    virtual void Paint(TDC& dc, bool erase, TRect& rect);
    virtual void EvSize(int32_t width, int32_t height);
    virtual void EvLButtonDown(TPoint point);
    virtual void EvLButtonDblClk(TPoint point);
    virtual void EvRButtonDown(TPoint point);
    virtual void EvLButtonUp(TPoint point);
    virtual void EvRButtonUp(TPoint point);
    // With or without a button held.
    virtual void EvMouseMove(TPoint point);
    // A child control's notification (a combo box's selection change, a scroll bar's code, a check
    // box's click when the box does not take it itself).
    virtual void EvChildNotify(TChildControl& control, uint32_t code);

    void Show(int32_t command);
    bool IsIconic() const;
    bool IsZoomed() const;
    bool IsWindowVisible() const;
    void BringWindowToTop();
    // Paints what is invalid now.
    void UpdateWindow();
    // Part of the client area, in client coordinates.
    void InvalidateRect(const TRect& rect);
    bool HasFocus() const;
    void SetFocus();
    TPoint ClientToScreen(TPoint point) const;
    TPoint ScreenToClient(TPoint point) const;
    // The pointer's shape over the client area; none is the standard arrow.
    void SetCursor(const TCursorResource* cursor);
    void SetBkgndColor(TColor color);
    void SetIcon(const TIconResource* icon);
    TRect GetClientRect() const override;

    void SetScroller(std::unique_ptr<TScroller> scroller);
    TScroller* GetScroller() const { return m_scroller.get(); }
    // The area that paints, for pictures of the client area alone.
    QWidget* GetViewHandle() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    friend class TScroller;
    std::unique_ptr<TScroller> m_scroller;
    TColor m_background{255, 255, 255};
    const TIconResource* m_icon = nullptr;
};

// Scrolls a child's client area in units; positions run from 0 to the range.
class TScroller {
public:
    TScroller(TMDIChild& window, int32_t xUnit, int32_t yUnit, int32_t xRange, int32_t yRange);

    void SetUnits(int32_t xUnit, int32_t yUnit);
    void SetRange(int32_t xRange, int32_t yRange);
    void ScrollTo(int32_t x, int32_t y);
    int32_t XUnit() const { return m_xUnit; }
    int32_t YUnit() const { return m_yUnit; }
    int32_t XRange() const { return m_xRange; }
    int32_t YRange() const { return m_yRange; }
    int32_t XPos() const { return m_xPos; }
    int32_t YPos() const { return m_yPos; }
    // From the scroll bars.
    void TakeBarPositions(int32_t x, int32_t y);

private:
    friend class TMDIChild;
    void ShowBars();

    TMDIChild& m_window;
    int32_t m_xUnit;
    int32_t m_yUnit;
    int32_t m_xRange;
    int32_t m_yRange;
    int32_t m_xPos = 0;
    int32_t m_yPos = 0;
};

// The ids of the client's own MDI commands, enabled while it has children.
constexpr uint32_t CM_CASCADECHILDREN = 24361;
constexpr uint32_t CM_TILECHILDREN = 24362;
constexpr uint32_t CM_TILECHILDRENHORIZ = 24363;
constexpr uint32_t CM_ARRANGEICONS = 24364;
constexpr uint32_t CM_CLOSECHILDREN = 24365;

class TMDIClient : public TWindow {
public:
    TMDIClient();
    // Destroys every MDI child.
    void CloseChildren();
    std::vector<TMDIChild*> GetMDIChildren() const;
    TMDIChild* GetActiveMDIChild() const;
    bool Find(uint32_t commandId, bool run = true) override;
    // Its frame is two pixels wide, inside which the children are placed.
    TRect GetWindowRect() const override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
};

class TTextGadget {
public:
    // Room for that many characters.
    TTextGadget(int32_t id, int32_t characters, const char* text);
    void SetText(const char* text);
    const std::string& GetText() const { return m_text; }
    int32_t GetCharacters() const { return m_characters; }

    QWidget* label = nullptr; // while inserted in a status bar

private:
    int32_t m_id;
    int32_t m_characters;
    std::string m_text;
};

class TStatusBar {
public:
    TStatusBar();
    ~TStatusBar();
    TStatusBar(const TStatusBar&) = delete;
    TStatusBar& operator=(const TStatusBar&) = delete;

    // Gadgets follow the message field from left to right; the bar owns them.
    void Insert(TTextGadget* gadget);
    void SetMessageText(const char* text);
    const std::string& GetMessageText() const { return m_message; }
    const std::vector<TTextGadget*>& GetGadgets() const { return m_gadgets; }

    QWidget* widget = nullptr; // while the frame holds it

private:
    std::string m_message;
    std::vector<TTextGadget*> m_gadgets;
};

class TDecoratedMDIFrame : public TWindow {
public:
    TDecoratedMDIFrame(const char* title, const TMenuResource& menu, TMDIClient& client,
                       bool trackMenuSelection);
    ~TDecoratedMDIFrame() override;

    // A menu choice, a translated key: the active child's chain, then the client's, then the frame's.
    virtual void EvCommand(uint32_t id);
    // Asked for every item while a popup opens: enabled when a table takes the command.
    virtual void EvCommandEnable(TCommandEnabler& enabler);
    // The bar's popups, by position; changed at run time, shown as they are when they open.
    TMenu& GetMenu() const { return *m_menuBar; }
    // The open bar popup's widget, to choose in with the mouse; none before the frame is made.
    QWidget* GetPopupHandle(int32_t position) const;
    // Keys translated into commands before the focused control sees them, except in modal dialogs.
    void SetAccelerators(const TAccelTable& table);
    uint32_t TranslateKey(uint32_t modifiers, uint32_t key) const;

    // Only the bottom of the frame is decorated here; the frame owns the bar.
    void InsertStatusBar(TStatusBar* bar);
    TStatusBar* GetStatusBar() const { return m_statusBar; }
    TMDIClient& GetClientWindow() const { return m_client; }
    // Shown once the frame is made.
    void SetIcons(const TIconResource& large, const TIconResource& small);
    void SetupWindow() override;
    // Closes the frame as its close box does: asks CanClose first.
    void CloseWindow();
    // True once a close was allowed.
    bool IsClosed() const;
    bool CanClose() override;
    bool IdleAction(long idleCount) override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    TMDIClient& m_client;
    std::unique_ptr<TMenu> m_menuBar;
    std::vector<QWidget*> m_popups;
    QObject* m_keyFilter = nullptr;
    const TAccelTable* m_accelerators = nullptr;
    bool m_trackMenuSelection;
    TStatusBar* m_statusBar = nullptr;
    const TIconResource* m_largeIcon = nullptr;
    const TIconResource* m_smallIcon = nullptr;
};

} // namespace owl
