#pragma once
// Child controls of an MDI child's client area: statics, push buttons and glyph buttons, check boxes,
// drop-down combo boxes and scroll bars. Positions are client coordinates of the parent window; moving
// a control changes neither the z-order nor the active window.
//
// A push button sends its control number to its parent as a command. A combo box reports a selection
// the user made, and a scroll bar the code of the user's action, through the parent's EvChildNotify; a
// check box turns by itself and then calls Clicked, which by default notifies the parent too.

#include "platform/owl/Window.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace owl {

// Notification codes.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t CBN_SELCHANGE = 1;

// Scroll codes, as the window system numbers them.
constexpr uint32_t SB_LINELEFT = 0;
constexpr uint32_t SB_LINERIGHT = 1;
constexpr uint32_t SB_PAGELEFT = 2;
constexpr uint32_t SB_PAGERIGHT = 3;
constexpr uint32_t SB_THUMBPOSITION = 4;
constexpr uint32_t SB_THUMBTRACK = 5;
constexpr uint32_t SB_LEFT = 6;
constexpr uint32_t SB_RIGHT = 7;
constexpr uint32_t SB_ENDSCROLL = 8;

class TChildControl {
public:
    TChildControl(TMDIChild& parent, int32_t id);
    virtual ~TChildControl();
    TChildControl(const TChildControl&) = delete;
    TChildControl& operator=(const TChildControl&) = delete;

    // Makes the widget inside the parent's client area; the parent must have been created.
    void Create();
    virtual void SetupWindow() {}
    int32_t GetId() const { return m_id; }
    TMDIChild& GetParentWindow() const { return m_parent; }
    QWidget* GetHandle() const { return m_widget; }

    void MoveWindow(int32_t x, int32_t y, int32_t width, int32_t height);
    void Show(bool shown);
    bool IsWindowVisible() const;
    // In the parent's client coordinates, and on the screen.
    TRect GetRect() const { return m_rect; }
    TRect GetWindowRect() const;
    void SetFont(const TFont& font);
    void SetText(const std::string& text);
    std::string GetText() const;
    void Invalidate();
    int32_t MessageBox(const char* text, const char* caption, uint32_t type);

protected:
    virtual QWidget* CreateWidget(QWidget* parent) = 0;
    // Shows the state kept here in the widget.
    virtual void ShowState() {}

    TMDIChild& m_parent;
    int32_t m_id;
    std::string m_text;
    TRect m_rect{0, 0, 10, 10};
    bool m_shown = true;
    const TFont* m_font = nullptr;
    QWidget* m_widget = nullptr;
};

class TChildStatic : public TChildControl {
public:
    using TChildControl::TChildControl;

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void ShowState() override;
};

class TChildButton : public TChildControl {
public:
    TChildButton(TMDIChild& parent, int32_t id, const char* text);
    // As a click does: the parent gets the command.
    void Click();

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void ShowState() override;
};

// A button showing a picture painted by code (the button-bitmap class of the first platform).
struct TBtnBitmap {
    int32_t id;
    int32_t width;
    int32_t height;
    void (*paint)(TDC& dc, int32_t width, int32_t height);
};

class TGlyphButton : public TChildButton {
public:
    TGlyphButton(TMDIChild& parent, int32_t id, const char* text, const TBtnBitmap& picture);
    const TBtnBitmap& GetPicture() const { return m_picture; }

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    const TBtnBitmap& m_picture;
};

class TChildCheckBox : public TChildControl {
public:
    TChildCheckBox(TMDIChild& parent, int32_t id, const char* text);
    int32_t GetCheck() const { return m_check; }
    void SetCheck(int32_t check);
    // As a click does: the box turns, then Clicked.
    void Click();
    virtual void Clicked();

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void ShowState() override;

private:
    int32_t m_check = 0;
};

// A drop-down list: the user can only pick one of its strings.
class TChildComboBox : public TChildControl {
public:
    using TChildControl::TChildControl;
    void ClearList();
    int32_t AddString(const std::string& text);
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    const std::string& GetString(int32_t index) const { return m_items[static_cast<size_t>(index)]; }
    // -1 for none.
    int32_t GetSelIndex() const { return m_selected; }
    void SetSelIndex(int32_t index);
    // The selected string, at most that many characters.
    std::string GetSelText(size_t most) const;
    int32_t FindStringExact(const std::string& text) const;
    void SetDropDownHeight(int32_t height) { m_dropDownHeight = height; }
    // As the user's choice does: selects, then the parent gets the selection change.
    void Choose(int32_t index);

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void ShowState() override;

private:
    std::vector<std::string> m_items;
    int32_t m_selected = -1;
    int32_t m_dropDownHeight = 0;
    bool m_showing = false;
};

class TChildScrollBar : public TChildControl {
public:
    TChildScrollBar(TMDIChild& parent, int32_t id, bool horizontal);
    void SetRange(int32_t low, int32_t high);
    void GetRange(int32_t& low, int32_t& high) const {
        low = m_low;
        high = m_high;
    }
    int32_t GetPosition() const { return m_position; }
    void SetPosition(int32_t position);
    int32_t GetPageSize() const { return m_page; }
    void SetPageSize(int32_t page);
    void SetLineMagnitude(int32_t step) { m_lineStep = step; }
    void SetPageMagnitude(int32_t step) { m_pageStep = step; }
    // As the user's action does: the thumb moves by the code (to the position for thumb codes), then
    // the parent gets the code.
    void Action(uint32_t code, int32_t thumb = 0);

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void ShowState() override;

private:
    bool m_horizontal;
    int32_t m_low = 0;
    int32_t m_high = 100;
    int32_t m_position = 0;
    int32_t m_page = 0;
    int32_t m_lineStep = 1;
    int32_t m_pageStep = 10;
    bool m_showing = false;
};

} // namespace owl
