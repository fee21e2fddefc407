/*
 * Keeps a tree of window objects and gives them Qt widgets when Create runs from the parent down.
 * Qt events on a child's viewport become virtual calls on the child, with scrolling applied as a
 * shift of the painter. Menu choices and accelerator keys meet in the frame's EvCommand, which
 * tries the active child, then the client, then the frame. The client is not in the frame's child
 * list, so the frame creates, asks and deletes it explicitly. The status bar, its gadgets and the
 * frame's icons are read once, in the frame's SetupWindow, and so must be set before Create.
 */
#include "platform/owl/Window.h"

#include "platform/owl/Application.h"
#include "platform/owl/Menu.h"
#include "platform/owl/Modal.h"
#include "platform/win/MessageBox.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cstring>

namespace owl {
namespace {

// The frame's close box asks the frame first, as the Exit command does.
class Frame_Widget final : public QMainWindow {
public:
    explicit Frame_Widget(TDecoratedMDIFrame& frame) : m_frame(frame) {}

    // Set when a close is accepted and not reset here; IsClosed reads it, and a later close event
    // passes without asking CanClose again.
    bool closing = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (closing || m_frame.CanClose()) {
            closing = true;
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    TDecoratedMDIFrame& m_frame;
};

QIcon MakeIcon(const TIconResource& icon) {
    QPixmap picture(icon.size, icon.size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    TDC dc(painter);
    icon.paint(dc, icon.size);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

// ---- TWindow ---------------------------------------------------------------------------------------

TWindow::TWindow(TWindow* parent, const char* title) : m_parent(parent), m_title(title ? title : "") {
    if (m_parent) {
        // From here on the parent deletes this window in its destructor, so a window with a parent
        // must come from new.
        m_parent->m_children.push_back(this);
    }
}

TWindow::~TWindow() {
    // The loop ends because a child's destructor erases it from this list. Children go before
    // m_widget: Qt deletes nested widgets with their parent, and the children would then delete
    // theirs a second time.
    while (!m_children.empty()) {
        delete m_children.back();
    }
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete m_widget;
}

// May be called again: the widget and the setup are made once, but the walk over the children is
// repeated, so windows added since the last call get their widgets.
void TWindow::Create() {
    if (!m_widget) {
        QWidget* parentWidget = m_parent ? m_parent->m_widget : nullptr;
        m_widget = CreateWidget(parentWidget);
        m_widget->setWindowTitle(QString::fromUtf8(m_title.c_str()));
    }
    if (!m_setUp) {
        // Set before the call, so that a Create from inside SetupWindow does not run the setup
        // twice.
        m_setUp = true;
        SetupWindow();
    }
    // Runs over a copy, because a child's setup may add windows to the list. Those added to this
    // list during the loop are not reached by this pass.
    for (TWindow* child : std::vector<TWindow*>(m_children)) {
        child->Create();
    }
}

QWidget* TWindow::CreateWidget(QWidget* parentWidget) {
    return new QWidget(parentWidget);
}

void TWindow::SetupWindow() {}

bool TWindow::CanClose() {
    for (TWindow* child : std::vector<TWindow*>(m_children)) {
        if (!child->CanClose()) {
            return false;
        }
    }
    return true;
}

bool TWindow::IdleAction(long idleCount) {
    bool more = false;
    for (TWindow* child : std::vector<TWindow*>(m_children)) {
        // The child is called first in the expression; with the operands swapped, one busy child
        // would keep the later ones from being called.
        more = child->IdleAction(idleCount) || more;
    }
    return more;
}

// End of the chain of Find calls: the base has no table, so an id that no override took is
// reported as not found.
bool TWindow::Find(uint32_t /*commandId*/, bool /*run*/) {
    return false;
}

void TWindow::PostCommand(uint32_t commandId) {
    // The walk follows m_parent alone. The MDI client has no parent, so a command posted by an MDI
    // child goes no further than the client.
    for (TWindow* window = this; window; window = window->m_parent) {
        if (window->Find(commandId)) {
            return;
        }
    }
}

void TWindow::PostCommandLater(uint32_t commandId) {
    // Without a widget there is no object to queue the call on, so the command runs at once.
    if (!m_widget) {
        PostCommand(commandId);
        return;
    }
    // The widget is the context object of the queued call. Qt drops the call when that object is
    // deleted, and the destructor deletes it, so the lambda does not run on a window that is gone.
    QMetaObject::invokeMethod(
        m_widget, [this, commandId] { PostCommand(commandId); }, Qt::QueuedConnection);
}

int32_t TWindow::MessageBox(const char* text, const char* caption, uint32_t type) {
    return win::MessageBox(m_widget, text, caption, type);
}

void TWindow::SetCaption(const char* title) {
    m_title = title ? title : "";
    if (m_widget) {
        m_widget->setWindowTitle(QString::fromUtf8(m_title.c_str()));
    }
}

std::string TWindow::GetCaption() const {
    return m_title;
}

void TWindow::Invalidate() {
    // An MDI child is drawn on the viewport inside its subwindow, so the update goes there; other
    // windows update their own widget.
    if (auto* child = dynamic_cast<TMDIChild*>(this); child && child->GetViewHandle()) {
        child->GetViewHandle()->update();
    } else if (m_widget) {
        m_widget->update();
    }
}

TRect TWindow::GetWindowRect() const {
    if (!m_widget) {
        return {};
    }
    const QPoint origin = m_widget->mapToGlobal(QPoint(0, 0));
    // Right and bottom lie one past the last pixel: a widget at (100, 50) of 300 x 200 gives 100,
    // 50, 400, 250.
    return {origin.x(), origin.y(), origin.x() + m_widget->width(), origin.y() + m_widget->height()};
}

TRect TWindow::GetClientRect() const {
    return m_widget ? TRect{0, 0, m_widget->width(), m_widget->height()} : TRect{};
}

// ---- MDI -------------------------------------------------------------------------------------------

namespace {

// The painted client area of a child, with the scroll bars of its scroller.
class View_Area final : public QAbstractScrollArea {
public:
    explicit View_Area(TMDIChild& child) : m_child(child) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent fills the background itself, so Qt need not do it first.
        viewport()->setAutoFillBackground(false);
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { TakeBars(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { TakeBars(); });
        // Without tracking Qt reports moves only while a button is held, and EvMouseMove is meant
        // to come in both cases.
        viewport()->setMouseTracking(true);
    }

    QColor background{Qt::white};
    // True while ShowBars writes to the bars, so that TakeBars ignores the signals this causes.
    bool settingBars = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        // Filled before the painter is shifted, since the event's rectangle is in viewport
        // coordinates.
        painter.fillRect(event->rect(), background);
        // QRect's right and bottom are the last pixels inside, hence the + 1 for a rectangle that
        // ends one past them.
        TRect rect{event->rect().left(), event->rect().top(), event->rect().right() + 1,
                   event->rect().bottom() + 1};
        if (const TScroller* scroller = m_child.GetScroller()) {
            // Position times unit gives pixels: at position 3 with a unit of 8 the painter moves
            // 24 to the left, and an exposed strip from 0 to 100 is handed to Paint as 24 to 124.
            const int32_t dx = scroller->XPos() * scroller->XUnit();
            const int32_t dy = scroller->YPos() * scroller->YUnit();
            painter.translate(-dx, -dy);
            rect = {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        }
        TDC dc(painter);
        m_child.Paint(dc, true, rect);
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The size is the viewport's, without scroll bars. The call can come from the show() in
        // CreateWidget, before Create has stored the handle, so an override must expect
        // GetViewHandle() to be null.
        m_child.EvSize(viewport()->width(), viewport()->height());
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Unlike the rectangle given to Paint, the point is not shifted by the scroller: at
        // position 3 with a unit of 8, a click on document x 30 arrives as 6.
        const TPoint point{event->position().toPoint().x(), event->position().toPoint().y()};
        if (event->button() == Qt::LeftButton) {
            m_child.EvLButtonDown(point);
        } else if (event->button() == Qt::RightButton) {
            m_child.EvRButtonDown(point);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const TPoint point{event->position().toPoint().x(), event->position().toPoint().y()};
        if (event->button() == Qt::LeftButton) {
            m_child.EvLButtonUp(point);
        } else if (event->button() == Qt::RightButton) {
            m_child.EvRButtonUp(point);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        m_child.EvMouseMove({event->position().toPoint().x(), event->position().toPoint().y()});
    }
    // Qt sends the second press of a double click here instead of to mousePressEvent, so the child
    // gets EvLButtonDown once and then EvLButtonDblClk.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_child.EvLButtonDblClk({event->position().toPoint().x(), event->position().toPoint().y()});
        }
    }
    bool viewportEvent(QEvent* event) override {
        // Mouse and paint events of the viewport come here first; the handlers above take them.
        return QAbstractScrollArea::viewportEvent(event);
    }

private:
    void TakeBars() {
        if (settingBars) {
            return;
        }
        if (TScroller* scroller = m_child.GetScroller()) {
            // Both values are passed although only one bar moved; ScrollTo drops the call when
            // neither differs from the current position.
            scroller->TakeBarPositions(horizontalScrollBar()->value(), verticalScrollBar()->value());
        }
    }

    TMDIChild& m_child;
};

// Null for a missing handle or another kind of widget, which lets callers use it before Create.
// View_Area has no Q_OBJECT macro, so it is found by dynamic_cast.
View_Area* AreaOf(QWidget* subWindow) {
    auto* child = qobject_cast<QMdiSubWindow*>(subWindow);
    return child ? dynamic_cast<View_Area*>(child->widget()) : nullptr;
}

} // namespace

TMDIChild::TMDIChild(TWindow& client, const char* title) : TWindow(&client, title) {}

TMDIChild::~TMDIChild() = default;

// Attr, the background and the icon are read here. Attr has no effect afterwards, while the other
// two have setters that also reach a widget already made.
QWidget* TMDIChild::CreateWidget(QWidget* parentWidget) {
    // Null when the client has no widget yet; the subwindow then stays outside any MDI area.
    auto* area = qobject_cast<QMdiArea*>(parentWidget);
    auto* child = new QMdiSubWindow;
    auto* view = new View_Area(*this);
    view->background = QColor(m_background.red, m_background.green, m_background.blue);
    const Qt::ScrollBarPolicy policy = Qt::ScrollBarAsNeeded;
    // A bar needs its style bit, and even then Qt shows it only while its range is above zero.
    view->setHorizontalScrollBarPolicy((Attr.style & WS_HSCROLL) ? policy : Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy((Attr.style & WS_VSCROLL) ? policy : Qt::ScrollBarAlwaysOff);
    child->setWidget(view);
    // Closing the subwindow only hides it. The window object owns the widget and keeps a plain
    // pointer to it, which must stay valid.
    child->setAttribute(Qt::WA_DeleteOnClose, false);
    if (m_icon) {
        child->setWindowIcon(MakeIcon(*m_icon));
    }
    if (area) {
        area->addSubWindow(child);
    }
    // Set after the area has taken the subwindow, so that x and y count from the area's corner.
    child->setGeometry(Attr.x, Attr.y, Attr.w, Attr.h);
    child->show();
    return child;
}

QWidget* TMDIChild::GetViewHandle() const {
    View_Area* view = AreaOf(GetHandle());
    return view ? view->viewport() : nullptr;
}

// Without an override the child shows just the background that paintEvent has already filled.
void TMDIChild::Paint(TDC& /*dc*/, bool /*erase*/, TRect& /*rect*/) {}

void TMDIChild::EvSize(int32_t /*width*/, int32_t /*height*/) {}

void TMDIChild::EvLButtonDown(TPoint /*point*/) {}

void TMDIChild::EvLButtonDblClk(TPoint /*point*/) {}

void TMDIChild::EvRButtonDown(TPoint /*point*/) {}

void TMDIChild::EvLButtonUp(TPoint /*point*/) {}

void TMDIChild::EvRButtonUp(TPoint /*point*/) {}

void TMDIChild::EvMouseMove(TPoint /*point*/) {}

void TMDIChild::EvChildNotify(TChildControl& /*control*/, uint32_t /*code*/) {}

namespace {

QCursor MakeCursor(const TCursorResource& resource) {
    // Set in both is black, in the mask alone white, in the bitmap alone inverting, in neither clear.
    QBitmap bits(32, 32);
    // In spite of its name this is the mask: a set pixel here is drawn opaque.
    QBitmap clear(32, 32);
    bits.fill(Qt::color0);
    clear.fill(Qt::color0);
    QPainter drawBits(&bits);
    QPainter drawClear(&clear);
    for (int32_t y = 0; y < 32; ++y) {
        const char* row = resource.rows[y];
        // A null or short row is allowed, and its remaining pixels stay clear. A row "Xo" sets
        // pixel 0 in both bitmaps and pixel 1 in the mask alone.
        for (int32_t x = 0; row && x < 32 && row[x]; ++x) {
            const char c = row[x];
            if (c == 'X' || c == 'i') {
                drawBits.setPen(Qt::color1);
                drawBits.drawPoint(x, y);
            }
            if (c == 'X' || c == 'o') {
                drawClear.setPen(Qt::color1);
                drawClear.drawPoint(x, y);
            }
        }
    }
    // Both painters must be finished before the cursor copies the bitmaps.
    drawBits.end();
    drawClear.end();
    return QCursor(bits, clear, resource.hotX, resource.hotY);
}

} // namespace

void TMDIChild::SetCursor(const TCursorResource* cursor) {
    QWidget* view = GetViewHandle();
    // The shape is not remembered, so a call before Create has no effect.
    if (!view) {
        return;
    }
    if (cursor) {
        view->setCursor(MakeCursor(*cursor));
    } else {
        view->unsetCursor();
    }
}

TPoint TMDIChild::ScreenToClient(TPoint point) const {
    QWidget* view = GetViewHandle();
    if (!view) {
        return point;
    }
    const QPoint at = view->mapFromGlobal(QPoint(point.x, point.y));
    return {at.x(), at.y()};
}

void SetCursorPos(TPoint screen) {
    QCursor::setPos(screen.x, screen.y);
}

TPoint GetCursorPos() {
    const QPoint at = QCursor::pos();
    return {at.x(), at.y()};
}

void TMDIChild::Show(int32_t command) {
    QWidget* child = GetHandle();
    if (!child) {
        return;
    }
    switch (command) {
    case SW_HIDE:
        child->hide();
        break;
    case SW_SHOWMINIMIZED:
        child->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        child->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        child->showNormal();
        break;
    // SW_SHOW and codes without a case of their own end here: the window is made visible without a
    // change of state being asked for.
    default:
        child->show();
        break;
    }
}

bool TMDIChild::IsIconic() const {
    return GetHandle() && GetHandle()->isMinimized();
}

bool TMDIChild::IsZoomed() const {
    return GetHandle() && GetHandle()->isMaximized();
}

bool TMDIChild::IsWindowVisible() const {
    // isHidden looks at the child's own flag, so a child that was shown counts as visible even
    // while the frame is not on the screen; isVisible would say no.
    return GetHandle() && !GetHandle()->isHidden();
}

void TMDIChild::BringWindowToTop() {
    auto* child = qobject_cast<QMdiSubWindow*>(GetHandle());
    if (!child) {
        return;
    }
    if (QMdiArea* area = child->mdiArea()) {
        // This also redirects commands, since EvCommand goes first to the child whose subwindow is
        // active.
        area->setActiveSubWindow(child);
    }
    child->raise();
}

void TMDIChild::UpdateWindow() {
    if (QWidget* view = GetViewHandle()) {
        // Draws synchronously, so Paint has run when this returns; calling it from inside Paint
        // would recurse.
        view->repaint();
    }
}

void TMDIChild::InvalidateRect(const TRect& rect) {
    if (QWidget* view = GetViewHandle()) {
        // The rectangle is taken in viewport coordinates. An area known in document coordinates
        // must first have position times unit subtracted.
        view->update(rect.left, rect.top, rect.Width(), rect.Height());
    }
}

bool TMDIChild::HasFocus() const {
    const QWidget* focused = QApplication::focusWidget();
    // The focus usually sits on the view or on a control inside it, not on the subwindow, hence
    // the ancestor test.
    return focused && GetHandle() && (focused == GetHandle() || GetHandle()->isAncestorOf(focused));
}

void TMDIChild::SetFocus() {
    // Activation can move the focus within the subwindow, so the view is given it afterwards.
    BringWindowToTop();
    if (View_Area* view = AreaOf(GetHandle())) {
        view->setFocus(Qt::OtherFocusReason);
    }
}

TPoint TMDIChild::ClientToScreen(TPoint point) const {
    QWidget* view = GetViewHandle();
    if (!view) {
        return point;
    }
    const QPoint at = view->mapToGlobal(QPoint(point.x, point.y));
    return {at.x(), at.y()};
}

void TMDIChild::SetBkgndColor(TColor color) {
    m_background = color;
    if (View_Area* view = AreaOf(GetHandle())) {
        view->background = QColor(color.red, color.green, color.blue);
        view->viewport()->update();
    }
}

void TMDIChild::SetIcon(const TIconResource* icon) {
    // Only the address is kept, so the resource must live at least until CreateWidget has painted
    // it.
    m_icon = icon;
    if (GetHandle() && icon) {
        GetHandle()->setWindowIcon(MakeIcon(*icon));
    }
}

TRect TMDIChild::GetClientRect() const {
    QWidget* view = GetViewHandle();
    return view ? TRect{0, 0, view->width(), view->height()} : TRect{};
}

void TMDIChild::SetScroller(std::unique_ptr<TScroller> scroller) {
    // The child owns the scroller, and a former one is destroyed here, so pointers from
    // GetScroller do not outlast this call.
    m_scroller = std::move(scroller);
    if (m_scroller) {
        // Reaches the bars only once the child has been created. Before that ShowBars returns at
        // once, and a later SetRange brings the range to them.
        m_scroller->ShowBars();
    }
}

TScroller::TScroller(TMDIChild& window, int32_t xUnit, int32_t yUnit, int32_t xRange, int32_t yRange)
    : m_window(window), m_xUnit(xUnit), m_yUnit(yUnit), m_xRange(std::max(xRange, 0)),
      m_yRange(std::max(yRange, 0)) {}

void TScroller::SetUnits(int32_t xUnit, int32_t yUnit) {
    m_xUnit = xUnit;
    m_yUnit = yUnit;
    // The pixel offset is worked out from the units at each paint, so new units need only a
    // repaint.
    m_window.Invalidate();
}

void TScroller::SetRange(int32_t xRange, int32_t yRange) {
    m_xRange = std::max(xRange, 0);
    m_yRange = std::max(yRange, 0);
    // A shrinking range pulls the position along: at position 40, a new range of 25 leaves 25.
    m_xPos = std::clamp(m_xPos, 0, m_xRange);
    m_yPos = std::clamp(m_yPos, 0, m_yRange);
    ShowBars();
}

// Used by the program and by the bars alike. With both ranges at 10, a call with (15, -2) ends at
// (10, 0).
void TScroller::ScrollTo(int32_t x, int32_t y) {
    const int32_t newX = std::clamp(x, 0, m_xRange);
    const int32_t newY = std::clamp(y, 0, m_yRange);
    // Stops calls that change nothing from repainting the whole view.
    if (newX == m_xPos && newY == m_yPos) {
        return;
    }
    m_xPos = newX;
    m_yPos = newY;
    ShowBars();
    m_window.Invalidate();
}

void TScroller::TakeBarPositions(int32_t x, int32_t y) {
    ScrollTo(x, y);
}

void TScroller::ShowBars() {
    View_Area* view = AreaOf(m_window.GetHandle());
    if (!view) {
        return;
    }
    // Without the flag, setting the first bar would feed the second one's old value back. After
    // ScrollTo(5, 7) from (0, 0), the horizontal bar's signal would report (5, 0) and undo the
    // vertical move.
    view->settingBars = true;
    // Ranges go before values, since a scroll bar cuts a value to the range it has at that moment.
    view->horizontalScrollBar()->setRange(0, m_xRange);
    view->verticalScrollBar()->setRange(0, m_yRange);
    view->horizontalScrollBar()->setValue(m_xPos);
    view->verticalScrollBar()->setValue(m_yPos);
    view->settingBars = false;
}

// The client has no parent, but the frame given a reference to it deletes it, so it must come from
// new.
TMDIClient::TMDIClient() : TWindow(nullptr, "") {}

QWidget* TMDIClient::CreateWidget(QWidget* parentWidget) {
    auto* area = new QMdiArea(parentWidget);
    area->setBackground(QColor(128, 128, 128));
    return area;
}

void TMDIClient::CloseChildren() {
    // GetMDIChildren returns a new list, so the loop is not disturbed when the destructors shorten
    // the client's own. CanClose is not asked here.
    for (TMDIChild* child : GetMDIChildren()) {
        delete child;
    }
}

std::vector<TMDIChild*> TMDIClient::GetMDIChildren() const {
    std::vector<TMDIChild*> children;
    for (TWindow* window : GetChildren()) {
        if (auto* child = dynamic_cast<TMDIChild*>(window)) {
            children.push_back(child);
        }
    }
    return children;
}

TMDIChild* TMDIClient::GetActiveMDIChild() const {
    auto* area = qobject_cast<QMdiArea*>(GetHandle());
    QMdiSubWindow* active = area ? area->activeSubWindow() : nullptr;
    if (!active) {
        return nullptr;
    }
    // Qt knows only the subwindow; the window object behind it is found by comparing handles.
    for (TMDIChild* child : GetMDIChildren()) {
        if (child->GetHandle() == active) {
            return child;
        }
    }
    return nullptr;
}

bool TMDIClient::Find(uint32_t commandId, bool run) {
    auto* area = qobject_cast<QMdiArea*>(GetHandle());
    // The test relies on the five command ids being consecutive. Before Create there is no area,
    // so the commands are not offered.
    if (commandId < CM_CASCADECHILDREN || commandId > CM_CLOSECHILDREN || !area) {
        return TWindow::Find(commandId, run);
    }
    // Without children the commands count as not found, which greys their menu items unless the
    // frame's own table takes them.
    if (GetMDIChildren().empty()) {
        return false;
    }
    if (!run) {
        return true;
    }
    switch (commandId) {
    case CM_CASCADECHILDREN:
        area->cascadeSubWindows();
        break;
    case CM_TILECHILDREN:
    case CM_TILECHILDRENHORIZ:
        // tileSubWindows takes no direction, so both tile commands lead to the same layout.
        area->tileSubWindows();
        break;
    case CM_ARRANGEICONS:
        break;
    // Only CM_CLOSECHILDREN can get here after the range test above. Children that refuse stay
    // open while the others are deleted.
    default:
        for (TMDIChild* child : GetMDIChildren()) {
            if (child->CanClose()) {
                delete child;
            }
        }
        break;
    }
    return true;
}

TRect TMDIClient::GetWindowRect() const {
    auto* area = qobject_cast<QMdiArea*>(GetHandle());
    if (!area) {
        return {};
    }
    const QPoint origin = area->viewport()->mapToGlobal(QPoint(0, 0));
    // A viewport of 800 x 600 at (10, 60) on the screen gives 8, 58, 812, 662.
    constexpr int32_t kEdge = 2;
    return {origin.x() - kEdge, origin.y() - kEdge, origin.x() + area->viewport()->width() + kEdge,
            origin.y() + area->viewport()->height() + kEdge};
}

// ---- Status bar -------------------------------------------------------------------------------------

TTextGadget::TTextGadget(int32_t id, int32_t characters, const char* text)
    : m_id(id), m_characters(characters), m_text(text ? text : "") {}

namespace {

// Shrink-wrapped: as wide as its text, at least its room. The bar is laid out again at once, but only
// when the width changed: the fields change at every burst of a run.
void FitLabel(QLabel& label, int32_t characters) {
    // With an average character of 7 pixels, a field for 10 characters is at least 70 wide; a text
    // that needs 85 widens it to 85, and a shorter one later brings it back to 70.
    const int width = std::max(label.fontMetrics().averageCharWidth() * characters, label.sizeHint().width());
    if (width == label.minimumWidth()) {
        return;
    }
    label.setMinimumWidth(width);
    if (QWidget* bar = label.parentWidget(); bar && bar->layout()) {
        bar->layout()->activate();
    }
}

} // namespace

void TTextGadget::SetText(const char* text) {
    if (m_text == (text ? text : "")) {
        return;
    }
    // Measuring a text costs more than the rest of a status refresh: a text of the length it had keeps
    // the width it had.
    const bool sameLength = m_text.size() == std::strlen(text ? text : "");
    m_text = text ? text : "";
    // Before the frame is set up there is no label; the text is only kept, and SetupWindow puts it
    // into the new label.
    if (label) {
        auto* shown = static_cast<QLabel*>(label);
        shown->setText(QString::fromUtf8(m_text.c_str()));
        if (!sameLength) {
            FitLabel(*shown, m_characters);
        }
    }
}

TStatusBar::TStatusBar() = default;

TStatusBar::~TStatusBar() {
    // The gadgets alone are deleted; their labels belong to Qt's status bar.
    for (TTextGadget* gadget : m_gadgets) {
        delete gadget;
    }
}

void TStatusBar::Insert(TTextGadget* gadget) {
    // Labels are made in a single walk over this list in SetupWindow, so gadgets have to be
    // inserted before the frame is created.
    m_gadgets.push_back(gadget);
}

void TStatusBar::SetMessageText(const char* text) {
    m_message = text ? text : "";
    if (widget) {
        static_cast<QStatusBar*>(widget)->showMessage(QString::fromUtf8(m_message.c_str()));
    }
}

// ---- Frame ------------------------------------------------------------------------------------------

namespace {

// Turns a Qt key into the code used by accelerator tables. A key without a mapping gives 0, which
// TranslateKey rejects.
uint32_t KeyCode(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // Both numberings run on from F1, so F5 becomes 0x70 + 4 = 0x74.
        return vk::F1 + static_cast<uint32_t>(key - Qt::Key_F1);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt reports the same key for a letter with or without Shift, so Shift shows only in the
        // modifiers.
        return 'A' + static_cast<uint32_t>(key - Qt::Key_A);
    }
    switch (key) {
    case Qt::Key_Space:
        return vk::SPACE;
    case Qt::Key_PageUp:
        return vk::PRIOR;
    case Qt::Key_PageDown:
        return vk::NEXT;
    case Qt::Key_End:
        return vk::END;
    case Qt::Key_Home:
        return vk::HOME;
    case Qt::Key_Left:
        return vk::LEFT;
    case Qt::Key_Up:
        return vk::UP;
    case Qt::Key_Right:
        return vk::RIGHT;
    case Qt::Key_Down:
        return vk::DOWN;
    case Qt::Key_Insert:
        return vk::INSERT;
    case Qt::Key_Delete:
        return vk::DELETE_KEY;
    default:
        return 0;
    }
}

// Keys pressed anywhere in the frame and its children, while no modal dialog or popup is up.
class Key_Translator final : public QObject {
public:
    explicit Key_Translator(TDecoratedMDIFrame& frame) : m_frame(frame) {}

    // Installed on the application, so it sees the events of all its objects and must filter by
    // window. Returning true keeps the key from the focused widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_frame.GetHandle() || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget()) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        uint32_t modifiers = 0;
        if (key->modifiers() & Qt::ShiftModifier) {
            modifiers |= FSHIFT;
        }
        if (key->modifiers() & Qt::ControlModifier) {
            modifiers |= FCONTROL;
        }
        if (key->modifiers() & Qt::AltModifier) {
            modifiers |= FALT;
        }
        const uint32_t id = m_frame.TranslateKey(modifiers, KeyCode(key->key()));
        if (id == 0) {
            return false;
        }
        // The override only claims the key, so that no shortcut of Qt's takes it first.
        if (event->type() == QEvent::KeyPress) {
            // One stroke can arrive as ShortcutOverride and then as KeyPress; running the command
            // on both would run it twice.
            m_frame.EvCommand(id);
        }
        event->accept();
        return true;
    }

private:
    TDecoratedMDIFrame& m_frame;
};

} // namespace

TDecoratedMDIFrame::TDecoratedMDIFrame(const char* title, const TMenuResource& menu, TMDIClient& client,
                                       bool trackMenuSelection)
    : TWindow(nullptr, title), m_client(client), m_menuBar(std::make_unique<TMenu>(menu)),
      m_trackMenuSelection(trackMenuSelection) {}

TDecoratedMDIFrame::~TDecoratedMDIFrame() {
    // The filter holds a reference to this frame, so it has to go before any part of the frame
    // does.
    if (m_keyFilter) {
        qApp->removeEventFilter(m_keyFilter);
        delete m_keyFilter;
    }
    // The client before the frame's widget, which holds the client's widget.
    delete &m_client;
    delete m_statusBar;
}

QWidget* TDecoratedMDIFrame::CreateWidget(QWidget* /*parentWidget*/) {
    auto* frame = new Frame_Widget(*this);
    QMenuBar* bar = frame->menuBar();
    for (int32_t n = 0; n < m_menuBar->GetMenuItemCount(); ++n) {
        QMenu* popup = bar->addMenu(QString::fromStdString(m_menuBar->GetMenuString(n)));
        // The index in m_popups equals the position in the menu bar, which GetPopupHandle relies
        // on. The number of bar popups and their titles are fixed here.
        m_popups.push_back(popup);
        // Made again each time it opens, from the menu as it is then, enabled as the enabler says.
        QObject::connect(popup, &QMenu::aboutToShow, [this, popup, n] {
            popup->clear();
            if (TMenu* model = m_menuBar->GetSubMenu(n)) {
                model->Fill(
                    *popup,
                    [this](uint32_t id) {
                        TCommandEnabler enabler;
                        enabler.id = id;
                        EvCommandEnable(enabler);
                        return enabler.enabled;
                    },
                    [this](uint32_t id) { EvCommand(id); });
            }
        });
        if (m_trackMenuSelection) {
            QObject::connect(popup, &QMenu::hovered, [this](QAction* action) {
                if (m_statusBar) {
                    m_statusBar->SetMessageText(action->text().toUtf8().constData());
                }
            });
        }
    }
    return frame;
}

void TDecoratedMDIFrame::EvCommand(uint32_t id) {
    // The first window whose Find takes the id ends the search, so a child's handler hides one of
    // the frame's for the same id. The child is not touched after Find, as its handler may have
    // deleted it.
    if (TMDIChild* child = m_client.GetActiveMDIChild(); child && child->Find(id, true)) {
        return;
    }
    if (m_client.Find(id, true)) {
        return;
    }
    Find(id, true);
}

void TDecoratedMDIFrame::EvCommandEnable(TCommandEnabler& enabler) {
    TMDIChild* child = m_client.GetActiveMDIChild();
    // Asks in the same order as EvCommand but without running anything, so an item is enabled just
    // when EvCommand would find a handler.
    enabler.Enable((child && child->Find(enabler.id, false)) || m_client.Find(enabler.id, false) ||
                   Find(enabler.id, false));
}

QWidget* TDecoratedMDIFrame::GetPopupHandle(int32_t position) const {
    return position >= 0 && static_cast<size_t>(position) < m_popups.size() ? m_popups[position] : nullptr;
}

void TDecoratedMDIFrame::SetAccelerators(const TAccelTable& table) {
    // The address is kept, so the table must outlive its use by the frame. A later call swaps the
    // table and reuses the filter.
    m_accelerators = &table;
    if (!m_keyFilter && qApp) {
        m_keyFilter = new Key_Translator(*this);
        qApp->installEventFilter(m_keyFilter);
    }
}

uint32_t TDecoratedMDIFrame::TranslateKey(uint32_t modifiers, uint32_t key) const {
    if (!m_accelerators || key == 0) {
        return 0;
    }
    for (size_t n = 0; n < m_accelerators->count; ++n) {
        const TAccel& accel = m_accelerators->keys[n];
        // Modifiers must match exactly: Ctrl+Shift+S gives 0x08 | 0x04 = 0x0C and does not trigger
        // an entry for Ctrl+S, which has 0x08. The first matching entry wins.
        if (accel.key == key && accel.modifiers == modifiers) {
            return accel.id;
        }
    }
    return 0;
}

void TDecoratedMDIFrame::SetupWindow() {
    auto* frame = static_cast<Frame_Widget*>(GetHandle());
    // The client needs its widget before it can become the central one. Qt then owns that widget
    // too, which is why the destructor deletes the client first.
    m_client.Create();
    frame->setCentralWidget(m_client.GetHandle());
    if (m_statusBar) {
        QStatusBar* bar = frame->statusBar();
        m_statusBar->widget = bar;
        for (TTextGadget* gadget : m_statusBar->GetGadgets()) {
            auto* label = new QLabel(QString::fromUtf8(gadget->GetText().c_str()));
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setAlignment(Qt::AlignCenter);
            bar->addPermanentWidget(label);
            gadget->label = label;
            // Called after the label has joined the bar, because FitLabel lays out the label's
            // parent.
            FitLabel(*label, gadget->GetCharacters());
        }
        // The message set before creation was only stored; giving it again now that the widget is
        // known displays it.
        m_statusBar->SetMessageText(m_statusBar->GetMessageText().c_str());
    }
    if (m_largeIcon && m_smallIcon) {
        QIcon icon = MakeIcon(*m_largeIcon);
        // The small picture is added at its own size, so Qt can use it for small places instead of
        // scaling the large one.
        icon.addPixmap(MakeIcon(*m_smallIcon).pixmap(m_smallIcon->size));
        frame->setWindowIcon(icon);
    }
    // Maximised at once: a window system without frames would show it at its first size until then.
    if (const QScreen* screen = frame->screen()) {
        frame->setGeometry(screen->availableGeometry());
    }
    frame->showMaximized();
}

void TDecoratedMDIFrame::InsertStatusBar(TStatusBar* bar) {
    // The frame owns the bar, and replacing it destroys the former one with its gadgets.
    delete m_statusBar;
    m_statusBar = bar;
}

void TDecoratedMDIFrame::SetIcons(const TIconResource& large, const TIconResource& small) {
    m_largeIcon = &large;
    m_smallIcon = &small;
}

void TDecoratedMDIFrame::CloseWindow() {
    if (auto* frame = GetHandle()) {
        // Goes through closeEvent, so a refusal by CanClose leaves the frame open. An accepted
        // close hides the widget without deleting it, and IsClosed then tells the caller.
        frame->close();
    }
}

bool TDecoratedMDIFrame::IsClosed() const {
    auto* frame = static_cast<Frame_Widget*>(GetHandle());
    return frame && frame->closing;
}

bool TDecoratedMDIFrame::CanClose() {
    // The base asks only the windows in the child list, and the client is not one of them, so it
    // is asked separately.
    return m_client.CanClose() && TWindow::CanClose();
}

bool TDecoratedMDIFrame::IdleAction(long idleCount) {
    return m_client.IdleAction(idleCount);
}

} // namespace owl
