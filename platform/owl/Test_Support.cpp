/*
 * Lets tests run windows without a person: it sets up an offscreen screen, saves pictures of
 * widgets and answers dialogs. Answer queues replies in one shared list, and RunModal, through
 * which dialogs are run, takes them from the front in order. What comes up out of turn is noted
 * for TakeUnexpected.
 */
#include "platform/owl/Test_Support.h"

#include "platform/owl/Modal.h"
#include "platform/owl/Window.h"
#include "platform/win/MessageBox.h"

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <utility>

namespace owl {
namespace test {
namespace {

struct Expected {
    std::string key;
    int32_t answer;
    std::function<void(QWidget*)> during;
};

struct Answers {
    bool enabled = false;
    std::deque<Expected> waiting;
    std::vector<std::string> unexpected;
};

// Created on first use and shared by the test functions and RunModal.
Answers& TheAnswers() {
    static Answers answers;
    return answers;
}

} // namespace

void UseOffscreenScreen(const std::string& folder, int32_t width, int32_t height) {
    const std::string config = folder + "/screens.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // environment names it.
    std::ofstream(config) << "{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " << width
                          << ", \"height\": " << height << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                          << "\"dpr\": 1 } ] }\n";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

bool SaveWidgetScreenshot(QWidget* widget, const std::string& path) {
    if (!widget) {
        return false;
    }
    const QPixmap content = widget->grab();
    // A child widget has no title bar, so its picture is saved as grabbed.
    if (!widget->isWindow()) {
        return content.save(QString::fromStdString(path), "PNG");
    }
    // The offscreen screen draws no window frames: the picture gets the title bar a person would see.
    const int titleHeight = widget->fontMetrics().height() + 8;
    QImage picture(content.width(), content.height() + titleHeight, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, picture.width(), titleHeight, QColor(0, 0, 128));
    painter.setPen(Qt::white);
    QFont bold = widget->font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(6, 0, picture.width() - 12, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     widget->windowTitle());
    painter.drawPixmap(0, titleHeight, content);
    // The painter has to let go of the picture before it is saved.
    painter.end();
    return picture.save(QString::fromStdString(path), "PNG");
}

bool SaveScreenshot(const TWindow& window, const std::string& path) {
    return SaveWidgetScreenshot(window.GetHandle(), path);
}

void Answer(const std::string& key, int32_t answer, std::function<void(QWidget*)> during) {
    TheAnswers().enabled = true;
    TheAnswers().waiting.push_back({key, answer, std::move(during)});
}

size_t PendingAnswers() {
    return TheAnswers().waiting.size();
}

std::vector<std::string> TakeUnexpected() {
    // Hands over the list and leaves it empty, so each key is reported once.
    return std::exchange(TheAnswers().unexpected, {});
}

// Answering stays switched on if it was, so a later dialog is still closed with Cancel.
void ClearAnswers() {
    TheAnswers().waiting.clear();
    TheAnswers().unexpected.clear();
}

void EnableAnswers(bool on) {
    TheAnswers().enabled = on;
}

} // namespace test

// With answers off this is a plain exec. Otherwise the dialog still runs its loop, but the result
// comes from the queue.
int32_t RunModal(QDialog& dialog, const std::string& key, bool& answered) {
    test::Answers& answers = test::TheAnswers();
    answered = false;
    if (!answers.enabled) {
        return dialog.exec();
    }
    answered = true;
    test::Expected expected{key, win::IDCANCEL, {}};
    // Only the front is compared: if A then B are waiting and B comes up first, B is recorded as
    // unexpected and cancelled, and both answers stay queued.
    if (!answers.waiting.empty() && answers.waiting.front().key == key) {
        expected = std::move(answers.waiting.front());
        // Removed before the dialog runs, so that a box opened from during finds the next answer
        // at the front.
        answers.waiting.pop_front();
    } else {
        answers.unexpected.push_back(key);
    }
    // Inside the dialog's own loop, once it is up.
    QTimer::singleShot(0, &dialog, [&dialog, &expected] {
        // The reference to expected holds because exec below does not return until the dialog has
        // closed.
        if (expected.during) {
            expected.during(&dialog);
        }
        // Ends exec; the 0 is dropped, as the arranged answer is returned instead.
        dialog.done(0);
    });
    dialog.exec();
    return expected.answer;
}

} // namespace owl
