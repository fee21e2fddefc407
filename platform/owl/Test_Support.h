#pragma once
// What the windowed program's tests need of the window system: a screen of a given size, pictures of
// windows, and answers to the dialogs and boxes that come up, given before they do. A box or dialog
// that comes up with no answer waiting is a failure: it is recorded and closed with Cancel, so that no
// test waits for a person.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace owl {

class TWindow;

namespace test {

// Before the window system starts: the offscreen screen with that size, and a runtime folder of the
// test's own (the configuration file is written into it).
void UseOffscreenScreen(const std::string& folder, int32_t width, int32_t height);

// The window's picture as a PNG file; false when it could not be written.
bool SaveScreenshot(const TWindow& window, const std::string& path);
bool SaveWidgetScreenshot(QWidget* widget, const std::string& path);

// The next box whose caption, or dialog whose caption or resource id ("#<id>"), is the key gets the
// answer; while it is up, during runs first with its widget.
void Answer(const std::string& key, int32_t answer, std::function<void(QWidget*)> during = {});
// Answers still waiting, and keys of boxes and dialogs that came up unexpected.
size_t PendingAnswers();
std::vector<std::string> TakeUnexpected();
void ClearAnswers();

// Answers on (the first Answer turns them on) or off: off, a person answers.
void EnableAnswers(bool on);

} // namespace test
} // namespace owl
