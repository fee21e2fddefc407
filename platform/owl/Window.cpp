#include "platform/owl/Window.h"

#include "platform/owl/Application.h"
#include "platform/owl/Modal.h"
#include "platform/win/MessageBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <cstring>

namespace owl {
namespace {

// The frame's close box asks the frame first, as the Exit command does.
class Frame_Widget final : public QMainWindow {
public:
    explicit Frame_Widget(TDecoratedMDIFrame& frame) : m_frame(frame) {}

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

void AddItems(QMenu& menu, TWindow& window, const TMenuItem* items, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        const TMenuItem& item = items[n];
        if (item.popup) {
            AddItems(*menu.addMenu(QString::fromUtf8(item.text)), window, item.popup, item.popupCount);
        } else if (item.id == 0) {
            menu.addSeparator();
        } else {
            // The resource's tab separates the shortcut's text, shown as the menu shows it.
            QString text = QString::fromUtf8(item.text);
            QAction* action = menu.addAction(text);
            const uint32_t id = item.id;
            QObject::connect(action, &QAction::triggered, [&window, id] { window.PostCommand(id); });
        }
    }
}

QIcon MakeIcon(const TIconResource& icon) {
    QPixmap picture(icon.size, icon.size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    TDC dc(painter);
    icon.paint(dc, icon.size);
    painter.end();
    return QIcon(picture);
}

} // namespace

// ---- TWindow ---------------------------------------------------------------------------------------

TWindow::TWindow(TWindow* parent, const char* title) : m_parent(parent), m_title(title ? title : "") {
    if (m_parent) {
        m_parent->m_children.push_back(this);
    }
}

TWindow::~TWindow() {
    while (!m_children.empty()) {
        delete m_children.back();
    }
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete m_widget;
}

void TWindow::Create() {
    if (!m_widget) {
        QWidget* parentWidget = m_parent ? m_parent->m_widget : nullptr;
        m_widget = CreateWidget(parentWidget);
        m_widget->setWindowTitle(QString::fromUtf8(m_title.c_str()));
    }
    if (!m_setUp) {
        m_setUp = true;
        SetupWindow();
    }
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
        more = child->IdleAction(idleCount) || more;
    }
    return more;
}

bool TWindow::Find(uint32_t /*commandId*/) {
    return false;
}

void TWindow::PostCommand(uint32_t commandId) {
    for (TWindow* window = this; window; window = window->m_parent) {
        if (window->Find(commandId)) {
            return;
        }
    }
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
    if (m_widget) {
        m_widget->update();
    }
}

// ---- MDI -------------------------------------------------------------------------------------------

TMDIChild::TMDIChild(TWindow& client, const char* title) : TWindow(&client, title) {}

QWidget* TMDIChild::CreateWidget(QWidget* parentWidget) {
    auto* area = qobject_cast<QMdiArea*>(parentWidget);
    auto* child = new QMdiSubWindow;
    child->setWidget(new QWidget);
    if (area) {
        area->addSubWindow(child);
    }
    child->show();
    return child;
}

TMDIClient::TMDIClient() : TWindow(nullptr, "") {}

QWidget* TMDIClient::CreateWidget(QWidget* parentWidget) {
    return new QMdiArea(parentWidget);
}

void TMDIClient::CloseChildren() {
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

// ---- Status bar -------------------------------------------------------------------------------------

TTextGadget::TTextGadget(int32_t id, int32_t characters, const char* text)
    : m_id(id), m_characters(characters), m_text(text ? text : "") {}

namespace {

// Shrink-wrapped: as wide as its text, at least its room. The bar is laid out again at once, but only
// when the width changed: the fields change at every burst of a run.
void FitLabel(QLabel& label, int32_t characters) {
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
    for (TTextGadget* gadget : m_gadgets) {
        delete gadget;
    }
}

void TStatusBar::Insert(TTextGadget* gadget) {
    m_gadgets.push_back(gadget);
}

void TStatusBar::SetMessageText(const char* text) {
    m_message = text ? text : "";
    if (widget) {
        static_cast<QStatusBar*>(widget)->showMessage(QString::fromUtf8(m_message.c_str()));
    }
}

// ---- Frame ------------------------------------------------------------------------------------------

TDecoratedMDIFrame::TDecoratedMDIFrame(const char* title, const TMenuResource& menu, TMDIClient& client,
                                       bool trackMenuSelection)
    : TWindow(nullptr, title), m_client(client), m_menu(menu), m_trackMenuSelection(trackMenuSelection) {}

TDecoratedMDIFrame::~TDecoratedMDIFrame() {
    // The client before the frame's widget, which holds the client's widget.
    delete &m_client;
    delete m_statusBar;
}

QWidget* TDecoratedMDIFrame::CreateWidget(QWidget* /*parentWidget*/) {
    auto* frame = new Frame_Widget(*this);
    QMenuBar* bar = frame->menuBar();
    for (size_t n = 0; n < m_menu.count; ++n) {
        const TMenuItem& item = m_menu.items[n];
        QMenu* popup = bar->addMenu(QString::fromUtf8(item.text));
        AddItems(*popup, *this, item.popup, item.popupCount);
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

void TDecoratedMDIFrame::SetupWindow() {
    auto* frame = static_cast<Frame_Widget*>(GetHandle());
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
            FitLabel(*label, gadget->GetCharacters());
        }
        m_statusBar->SetMessageText(m_statusBar->GetMessageText().c_str());
    }
    if (m_largeIcon && m_smallIcon) {
        QIcon icon = MakeIcon(*m_largeIcon);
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
    delete m_statusBar;
    m_statusBar = bar;
}

void TDecoratedMDIFrame::SetIcons(const TIconResource& large, const TIconResource& small) {
    m_largeIcon = &large;
    m_smallIcon = &small;
}

void TDecoratedMDIFrame::CloseWindow() {
    if (auto* frame = GetHandle()) {
        frame->close();
    }
}

bool TDecoratedMDIFrame::IsClosed() const {
    auto* frame = static_cast<Frame_Widget*>(GetHandle());
    return frame && frame->closing;
}

bool TDecoratedMDIFrame::CanClose() {
    return m_client.CanClose() && TWindow::CanClose();
}

bool TDecoratedMDIFrame::IdleAction(long idleCount) {
    return m_client.IdleAction(idleCount);
}

} // namespace owl
