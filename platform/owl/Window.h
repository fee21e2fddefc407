#pragma once
// Windows: the window base with its response table, the MDI frame, client and children, the
// decorated frame's status bar and its text gadgets, and the message box owned by a window.
//
// A window's response table is searched own entries first, then the base's: each class that has a
// table overrides Find and calls its base's Find when its own table holds no entry for the id.

#include "platform/owl/Gdi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace owl {

class TWindow;

template <class T>
struct TResponseEntry {
    uint32_t id;
    void (T::*handler)();
};

// Calls the table's handler for the id; false when the table holds none.
template <class T, size_t N>
bool FindInTable(T& window, const TResponseEntry<T> (&table)[N], uint32_t id) {
    for (const TResponseEntry<T>& entry : table) {
        if (entry.id == id) {
            (window.*entry.handler)();
            return true;
        }
    }
    return false;
}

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
    // The response table: true when a handler took the command.
    virtual bool Find(uint32_t commandId);
    // Sends a command as a menu choice does: to this window, then up to its parents.
    void PostCommand(uint32_t commandId);

    int32_t MessageBox(const char* text, const char* caption, uint32_t type);
    void SetCaption(const char* title);
    std::string GetCaption() const;
    void Invalidate();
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

class TMDIChild : public TWindow {
public:
    TMDIChild(TWindow& client, const char* title);

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
};

class TMDIClient : public TWindow {
public:
    TMDIClient();
    // Destroys every MDI child.
    void CloseChildren();
    std::vector<TMDIChild*> GetMDIChildren() const;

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
    const TMenuResource& m_menu;
    bool m_trackMenuSelection;
    TStatusBar* m_statusBar = nullptr;
    const TIconResource* m_largeIcon = nullptr;
    const TIconResource* m_smallIcon = nullptr;
};

} // namespace owl
