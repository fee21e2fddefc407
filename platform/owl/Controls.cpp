/*
 * Keeps the state of a child window's controls in plain members and mirrors it in Qt widgets,
 * which exist only from Create on. Setters change the members first and then the widget if there
 * is one, so a control can be filled before it is created. User actions travel the other way: a Qt
 * signal calls Click, Choose or Action, which updates the members and then tells the parent. In
 * the combo box and scroll bar, m_showing marks updates made by the code, so that they are not
 * taken for the user's.
 */
#include "platform/owl/Controls.h"

#include "platform/owl/Gdi_Qt.h"
#include "platform/win/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace owl {

TChildControl::TChildControl(TMDIChild& parent, int32_t id) : m_parent(parent), m_id(id) {}

// The widget lives in the parent's client area: when that went first, the hook below has already
// forgotten it.
TChildControl::~TChildControl() {
    delete m_widget;
}

// Does nothing when the widget exists or the parent has no view yet, so it can be called again
// later. The stored font, rectangle, state and visibility are applied before SetupWindow, which
// therefore finds a finished widget.
void TChildControl::Create() {
    if (m_widget) {
        return;
    }
    QWidget* view = m_parent.GetViewHandle();
    if (!view) {
        return;
    }
    m_widget = CreateWidget(view);
    // Qt deletes child widgets together with their parent, and this keeps the pointer from
    // dangling then. The hook holds this, which stays valid because the destructor deletes a
    // widget that is still there.
    QObject::connect(m_widget, &QObject::destroyed, [this] { m_widget = nullptr; });
    if (m_font) {
        m_widget->setFont(QtFontOf(*m_font));
    }
    m_widget->setGeometry(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height());
    ShowState();
    m_widget->setVisible(m_shown);
    SetupWindow();
}

void TChildControl::MoveWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Negative sizes become zero: x 10 with width -5 gives left 10 and right 10.
    m_rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    if (m_widget) {
        m_widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    }
}

void TChildControl::Show(bool shown) {
    m_shown = shown;
    if (m_widget) {
        m_widget->setVisible(shown);
    }
}

// Reports what Show last asked for, not whether the widget can be seen on the screen.
bool TChildControl::IsWindowVisible() const {
    return m_shown;
}

// Worked out from the stored rectangle and the parent's origin, so it needs no widget.
TRect TChildControl::GetWindowRect() const {
    const TPoint origin = m_parent.ClientToScreen({m_rect.left, m_rect.top});
    return {origin.x, origin.y, origin.x + m_rect.Width(), origin.y + m_rect.Height()};
}

void TChildControl::SetFont(const TFont& font) {
    // Only the address is kept, and Create reads through it later, so the font must outlive its
    // use here.
    m_font = &font;
    if (m_widget) {
        m_widget->setFont(QtFontOf(font));
    }
}

// Setting the same text again returns early and leaves the widget untouched.
void TChildControl::SetText(const std::string& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    ShowState();
}

std::string TChildControl::GetText() const {
    return m_text;
}

void TChildControl::Invalidate() {
    if (m_widget) {
        m_widget->update();
    }
}

int32_t TChildControl::MessageBox(const char* text, const char* caption, uint32_t type) {
    return win::MessageBox(m_widget, text, caption, type);
}

// ---- Static ------------------------------------------------------------------------------------------

QWidget* TChildStatic::CreateWidget(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Clicks go on to the parent's client area, which finds the label itself.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void TChildStatic::ShowState() {
    // The cast gives null before Create, so the text then just waits in m_text. The other
    // ShowState methods rely on the same test.
    if (auto* label = qobject_cast<QLabel*>(m_widget)) {
        label->setText(QString::fromStdString(m_text));
    }
}

// ---- Buttons -----------------------------------------------------------------------------------------

TChildButton::TChildButton(TMDIChild& parent, int32_t id, const char* text) : TChildControl(parent, id) {
    m_text = text ? text : "";
}

void TChildButton::Click() {
    // The parent receives the control's id as the command number.
    m_parent.PostCommand(static_cast<uint32_t>(m_id));
}

QWidget* TChildButton::CreateWidget(QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Clicking the button does not take the keyboard focus from the widget that has it.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    return button;
}

void TChildButton::ShowState() {
    if (auto* button = qobject_cast<QPushButton*>(m_widget)) {
        button->setText(QString::fromStdString(m_text));
    }
}

TGlyphButton::TGlyphButton(TMDIChild& parent, int32_t id, const char* text, const TBtnBitmap& picture)
    : TChildButton(parent, id, text), m_picture(picture) {}

// Draws the picture once into a transparent pixmap and uses it as the icon. The text is cleared
// before Create calls ShowState, so no caption appears beside the picture, and GetText returns an
// empty string from then on.
QWidget* TGlyphButton::CreateWidget(QWidget* parent) {
    auto* button = static_cast<QPushButton*>(TChildButton::CreateWidget(parent));
    QPixmap picture(m_picture.width, m_picture.height);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    TDC dc(painter);
    m_picture.paint(dc, m_picture.width, m_picture.height);
    // Drawing has to be finished before the pixmap is copied into the icon.
    painter.end();
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(m_picture.width, m_picture.height));
    // The picture stands for the text.
    m_text.clear();
    return button;
}

// ---- Check box ---------------------------------------------------------------------------------------

TChildCheckBox::TChildCheckBox(TMDIChild& parent, int32_t id, const char* text) : TChildControl(parent, id) {
    m_text = text ? text : "";
}

void TChildCheckBox::SetCheck(int32_t check) {
    m_check = check;
    ShowState();
}

// The new state comes from m_check, not from the widget: 0 becomes 1 and any other value becomes
// 0. SetCheck then brings the widget into line before the parent hears of it.
void TChildCheckBox::Click() {
    SetCheck(m_check == 0 ? 1 : 0);
    Clicked();
}

void TChildCheckBox::Clicked() {
    m_parent.EvChildNotify(*this, BN_CLICKED);
}

QWidget* TChildCheckBox::CreateWidget(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setFocusPolicy(Qt::NoFocus);
    // The clicked signal is not sent by setChecked, so ShowState cannot set off another Click.
    QObject::connect(box, &QCheckBox::clicked, [this] { Click(); });
    return box;
}

void TChildCheckBox::ShowState() {
    if (auto* box = qobject_cast<QCheckBox*>(m_widget)) {
        box->setText(QString::fromStdString(m_text));
        box->setChecked(m_check != 0);
    }
}

// ---- Combo box ---------------------------------------------------------------------------------------

void TChildComboBox::ClearList() {
    m_items.clear();
    m_selected = -1;
    m_text.clear();
    ShowState();
}

int32_t TChildComboBox::AddString(const std::string& text) {
    m_items.push_back(text);
    if (auto* combo = qobject_cast<QComboBox*>(m_widget)) {
        m_showing = true;
        combo->addItem(QString::fromStdString(text));
        // Qt selects the first item added to an empty combo box by itself; this puts back the
        // selection held here, which may be -1 for none.
        combo->setCurrentIndex(m_selected);
        m_showing = false;
    }
    return static_cast<int32_t>(m_items.size()) - 1;
}

void TChildComboBox::SetSelIndex(int32_t index) {
    // Any index outside the list clears the selection: with three items, 3 gives -1 and an empty
    // text. The parent is not told; only Choose does that.
    m_selected = index >= 0 && index < GetCount() ? index : -1;
    m_text = m_selected >= 0 ? m_items[static_cast<size_t>(m_selected)] : std::string();
    if (auto* combo = qobject_cast<QComboBox*>(m_widget)) {
        m_showing = true;
        combo->setCurrentIndex(m_selected);
        m_showing = false;
    }
}

std::string TChildComboBox::GetSelText(size_t most) const {
    return m_text.substr(0, most);
}

int32_t TChildComboBox::FindStringExact(const std::string& text) const {
    const auto at = std::find(m_items.begin(), m_items.end(), text);
    return at == m_items.end() ? -1 : static_cast<int32_t>(at - m_items.begin());
}

void TChildComboBox::Choose(int32_t index) {
    // The selection is stored first, so the parent's handler already reads the new one.
    SetSelIndex(index);
    m_parent.EvChildNotify(*this, CBN_SELCHANGE);
}

QWidget* TChildComboBox::CreateWidget(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setFocusPolicy(Qt::NoFocus);
    // The activated signal is also sent when the user picks the current item again, so the parent
    // can be notified without a change.
    QObject::connect(combo, &QComboBox::activated, [this](int index) {
        if (!m_showing) {
            Choose(index);
        }
    });
    return combo;
}

void TChildComboBox::ShowState() {
    auto* combo = qobject_cast<QComboBox*>(m_widget);
    if (!combo) {
        return;
    }
    m_showing = true;
    combo->clear();
    for (const std::string& item : m_items) {
        combo->addItem(QString::fromStdString(item));
    }
    combo->setCurrentIndex(m_selected);
    if (m_dropDownHeight > 0) {
        // Turns a height in pixels into a number of rows: with a font height of 16 a row is 18,
        // and a drop-down height of 100 shows 5. At least one row is shown.
        const int32_t row = std::max(1, combo->fontMetrics().height() + 2);
        combo->setMaxVisibleItems(std::max(1, m_dropDownHeight / row));
    }
    m_showing = false;
}

// ---- Scroll bar --------------------------------------------------------------------------------------

TChildScrollBar::TChildScrollBar(TMDIChild& parent, int32_t id, bool horizontal)
    : TChildControl(parent, id), m_horizontal(horizontal) {}

void TChildScrollBar::SetRange(int32_t low, int32_t high) {
    m_low = low;
    // A high end below the low one is raised to it, so the range is never reversed.
    m_high = std::max(low, high);
    ShowState();
}

void TChildScrollBar::SetPosition(int32_t position) {
    // The thumb stops where a whole page still fits, as the window system's bar does.
    const int32_t top = std::max(m_low, m_high - std::max(m_page - 1, 0));
    // With a range of 0 to 99 and a page of 10 the highest position is 99 - 9 = 90. A page larger
    // than the range leaves only the low end.
    m_position = std::clamp(position, m_low, top);
    ShowState();
}

void TChildScrollBar::SetPageSize(int32_t page) {
    m_page = std::max(page, 0);
    // A larger page lowers the highest position, so the current one is limited again: in the range
    // 0 to 99, position 90 becomes 80 when the page grows from 10 to 20.
    SetPosition(m_position);
}

// Moves first and notifies afterwards, so the parent's handler sees the new position. The thumb
// value matters only for the two thumb codes; a code without a case moves nothing but is still
// passed on.
void TChildScrollBar::Action(uint32_t code, int32_t thumb) {
    switch (code) {
    case SB_LINELEFT:
        SetPosition(m_position - m_lineStep);
        break;
    case SB_LINERIGHT:
        SetPosition(m_position + m_lineStep);
        break;
    case SB_PAGELEFT:
        SetPosition(m_position - m_pageStep);
        break;
    case SB_PAGERIGHT:
        SetPosition(m_position + m_pageStep);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetPosition(thumb);
        break;
    case SB_LEFT:
        SetPosition(m_low);
        break;
    case SB_RIGHT:
        SetPosition(m_high);
        break;
    default:
        break;
    }
    m_parent.EvChildNotify(*this, code);
}

QWidget* TChildScrollBar::CreateWidget(QWidget* parent) {
    auto* bar = new QScrollBar(m_horizontal ? Qt::Horizontal : Qt::Vertical, parent);
    bar->setFocusPolicy(Qt::NoFocus);
    // Qt sends this signal after setting the slider position but before taking it over as the
    // value, so the position set at the end of the handler is the one that takes effect. Vertical
    // bars use the same codes.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, [this, bar](int action) {
        if (m_showing) {
            return;
        }
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            Action(SB_LINELEFT);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            Action(SB_LINERIGHT);
            break;
        case QAbstractSlider::SliderPageStepSub:
            Action(SB_PAGELEFT);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            Action(SB_PAGERIGHT);
            break;
        case QAbstractSlider::SliderToMinimum:
            Action(SB_LEFT);
            break;
        case QAbstractSlider::SliderToMaximum:
            Action(SB_RIGHT);
            break;
        case QAbstractSlider::SliderMove:
            // While dragging, the slider position already holds the new place, which the value
            // does not yet.
            Action(SB_THUMBTRACK, bar->sliderPosition());
            break;
        default:
            break;
        }
        // The handler's position is the one that stays.
        bar->setSliderPosition(m_position);
    });
    return bar;
}

void TChildScrollBar::ShowState() {
    auto* bar = qobject_cast<QScrollBar*>(m_widget);
    if (!bar) {
        return;
    }
    m_showing = true;
    // The upper end is the same limit SetPosition uses. The range goes in before the value,
    // because Qt would cut the new value to the old range.
    bar->setRange(m_low, std::max(m_low, m_high - std::max(m_page - 1, 0)));
    bar->setPageStep(std::max(m_page, 1));
    bar->setSingleStep(m_lineStep);
    bar->setValue(m_position);
    m_showing = false;
}

} // namespace owl
