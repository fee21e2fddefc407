/*
 * Runs the program's event loop on Qt and supplies message boxes and the screen size to the
 * platform services. Start_Window_System comes first: it owns the QApplication and an event filter
 * that counts delivered events, and publishes both through file-level pointers.
 * TApplication::ProcessMsg compares that count before and after a batch, and Run uses the answer
 * to choose between more events, idle work and waiting. ShowBox turns message box flags into a
 * QMessageBox and its result back into the platform's answer codes.
 */
#include "platform/owl/Application.h"

#include "platform/owl/Modal.h"
#include "platform/owl/Window.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Screen_Metrics.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace owl {
namespace {

// Counts the events delivered during a batch: a batch that delivered none is an idle point.
class Event_Counter final : public QObject {
public:
    // Installed on the application object, so it sees events for other objects too. Deferred
    // deletions are left out, so clearing away objects does not raise the count, and the base
    // result lets every event continue to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DeferredDelete) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
    uint64_t count = 0;
};

QApplication* TheQtApplication = nullptr;
Event_Counter* TheCounter = nullptr;
TApplication* TheApplication = nullptr;

// The icon sits in the second hex digit of the type, the button set in the lowest one. An icon
// value without a case here shows none.
QMessageBox::Icon IconOf(uint32_t type) {
    switch (type & 0x00F0) {
    case win::MB_ICONERROR:
        return QMessageBox::Critical;
    case win::MB_ICONWARNING:
        return QMessageBox::Warning;
    case win::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The owner must be null or really point to a QWidget, since the cast from void* checks nothing.
// Null texts are shown as empty.
int32_t ShowBox(void* owner, const char* text, const char* caption, uint32_t type) {
    QMessageBox box(IconOf(type), QString::fromUtf8(caption ? caption : ""),
                    QString::fromUtf8(text ? text : ""), QMessageBox::NoButton, static_cast<QWidget*>(owner));
    struct Choice {
        QMessageBox::StandardButton button;
        int32_t answer;
    };
    std::vector<Choice> choices;
    switch (type & 0x000F) {
    case win::MB_OKCANCEL:
        choices = {{QMessageBox::Ok, win::IDOK}, {QMessageBox::Cancel, win::IDCANCEL}};
        break;
    case win::MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, win::IDYES},
                   {QMessageBox::No, win::IDNO},
                   {QMessageBox::Cancel, win::IDCANCEL}};
        break;
    case win::MB_YESNO:
        choices = {{QMessageBox::Yes, win::IDYES}, {QMessageBox::No, win::IDNO}};
        break;
    default:
        choices = {{QMessageBox::Ok, win::IDOK}};
        break;
    }
    for (const Choice& choice : choices) {
        box.addButton(choice.button);
    }
    // The second button becomes the default only if there is one; a box with just OK keeps index
    // 0.
    const size_t defaultIndex = (type & win::MB_DEFBUTTON2) && choices.size() > 1 ? 1 : 0;
    box.setDefaultButton(choices[defaultIndex].button);
    if (type & win::MB_TASKMODAL) {
        box.setWindowModality(Qt::ApplicationModal);
    }
    bool answered = false;
    const int32_t result = RunModal(box, caption ? caption : "", answered);
    // When answered is set, the result is already an answer code and is returned as it is.
    // Otherwise it is a Qt button value, which the loop below translates through the choices.
    if (answered) {
        return result;
    }
    for (const Choice& choice : choices) {
        if (result == choice.button) {
            return choice.answer;
        }
    }
    // Closed by its close box: the box's escape answer (a Yes/No box has none but No).
    if ((type & 0x000F) == win::MB_YESNO) {
        return win::IDNO;
    }
    // With OK and Cancel, or Yes, No and Cancel, closing the box means Cancel; with OK alone it
    // means OK.
    return choices.size() > 1 ? win::IDCANCEL : win::IDOK;
}

} // namespace

// Members are destroyed in reverse order, so the counter goes before the application it filters.
// The destructor of the outer class detaches it before that happens.
struct Start_Window_System::Impl {
    std::unique_ptr<QApplication> application;
    Event_Counter counter;
};

// QApplication keeps referring to argc and argv, so both must stay valid for as long as this
// object lives.
Start_Window_System::Start_Window_System(int& argc, char** argv) : m_impl(std::make_unique<Impl>()) {
    m_impl->application = std::make_unique<QApplication>(argc, argv);
    // The program's own loop ends when the main window has gone, not when a last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    m_impl->application->installEventFilter(&m_impl->counter);
    TheQtApplication = m_impl->application.get();
    TheCounter = &m_impl->counter;
}

// The services are removed while the QApplication still exists, so no later request can reach
// ShowBox without it.
Start_Window_System::~Start_Window_System() {
    win::SetMessageBoxService({});
    win::SetScreenMetricsService({});
    m_impl->application->removeEventFilter(&m_impl->counter);
    TheCounter = nullptr;
    TheQtApplication = nullptr;
}

void Start_Window_System::InstallServices() {
    win::SetMessageBoxService(ShowBox);
    win::SetScreenMetricsService([] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen the size is reported as 0 by 0.
        if (!screen) {
            return win::ScreenSize{0, 0};
        }
        const QSize size = screen->size();
        return win::ScreenSize{size.width(), size.height()};
    });
}

bool Start_Window_System::IsRunning() {
    return TheQtApplication != nullptr;
}

// ---- TApplication -----------------------------------------------------------------------------------

TApplication::TApplication(const char* name) : m_name(name ? name : "") {
    TheApplication = this;
}

TApplication::~TApplication() {
    // The window is destroyed while GetApplication() still returns this object, so code run by its
    // destruction can still find the application.
    m_mainWindow.reset();
    if (TheApplication == this) {
        TheApplication = nullptr;
    }
}

TApplication* TApplication::GetApplication() {
    return TheApplication;
}

// The base makes no window; unless a derived class sets one, Run returns 0 without entering its
// loop.
void TApplication::InitMainWindow() {}

void TApplication::SetMainWindow(TDecoratedMDIFrame* frame) {
    m_mainWindow.reset(frame);
}

void TApplication::InitInstance() {
    if (m_initialised) {
        return;
    }
    // Set before InitMainWindow, so a nested call from there returns at once instead of making a
    // second window.
    m_initialised = true;
    InitMainWindow();
    if (m_mainWindow) {
        m_mainWindow->Create();
    }
}

// Either sign counts as work done: the dispatcher's own answer or a rise in the event count. With
// wait set, the call blocks until events come. Without a dispatcher nothing is handled.
bool TApplication::ProcessMsg(TMsg& msg) {
    const uint64_t before = TheCounter ? TheCounter->count : 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const bool dispatched = dispatcher && dispatcher->processEvents(msg.wait ? QEventLoop::WaitForMoreEvents
                                                                             : QEventLoop::AllEvents);
    msg.handledSomething = dispatched || (TheCounter && TheCounter->count != before);
    return msg.handledSomething;
}

void TApplication::PumpWaitingMessages() {
    TMsg msg;
    ProcessMsg(msg);
}

bool TApplication::IdleAction(long idleCount) {
    return m_mainWindow && m_mainWindow->IdleAction(idleCount);
}

int32_t TApplication::Run() {
    InitInstance();
    while (m_mainWindow && !m_mainWindow->IsClosed()) {
        TMsg msg;
        if (ProcessMsg(msg)) {
            continue;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        long idleCount = 0;
        // The count goes 0, 1, 2 and so on within one idle point and starts again at 0 in the
        // next.
        bool more = IdleAction(idleCount++);
        while (more && !m_mainWindow->IsClosed()) {
            // Events that came meanwhile go first; the idle point goes on only while none did.
            TMsg between;
            if (ProcessMsg(between)) {
                break;
            }
            more = IdleAction(idleCount++);
        }
        // If an event broke the inner loop, more is still true, so the wait is skipped and the
        // outer loop goes straight on to further events.
        if (!more && !m_mainWindow->IsClosed()) {
            TMsg waiting;
            waiting.wait = true;
            ProcessMsg(waiting);
        }
    }
    m_mainWindow.reset();
    return 0;
}

} // namespace owl
