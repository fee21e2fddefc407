// The text windows, the frame's command routing, its keys and the menus built at run time, on copies of
// the bundled example run to 20 microseconds, with windows made from a window record and a partner.

#include "gui/tests/Gui_Session.h"

#include "common/Product_Version.h"
#include "common/Registry_Access.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "engine/scripting/products/Products_Info.h"
#include "gui/Fast_Text_Win.h"
#include "gui/Slow_Text_Win.h"
#include "gui/Vrex_Resources.h"
#include "platform/owl/Menu.h"
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <sstream>

namespace {

using namespace gui_test;

constexpr int32_t kScriptKind = 33;
// The kind expected of the window that the view menu's trace item opens. The find test also gives
// it to a Lines_Partner, since MakeWindow() needs a partner id that the layout table has an entry
// for.
constexpr int32_t kTraceKind = 41;
// Command ids for PartnerOf(), which asks the manager for the partner that belongs to the command
// on one target. The same id therefore leads to another partner on another target.
constexpr uint32_t CM_PRIMARY_SCRIPT = 768;
constexpr uint32_t CM_TRACE = 1280;

// One message box as the recording service saw it.
struct Shown {
    std::string caption;
    std::string text;
};

// Every box of the run, answered with its default.
std::vector<Shown> g_shown;

// Starts an empty record and replaces the message box service. The answer is IDOK whatever buttons
// a box asks for, because the flags argument is ignored. The lambda captures nothing and uses only
// the global g_shown, so it can go on being called after this function has returned.
void RecordBoxes() {
    g_shown.clear();
    win::SetMessageBoxService([](void*, const char* text, const char* caption, uint32_t) {
        // A std::string must not be built from a null pointer, so a missing caption or text is
        // kept as an empty string.
        g_shown.push_back({caption ? caption : "", text ? text : ""});
        return win::IDOK;
    });
}

// In a death test's child: the boxes go to standard error, where the test looks for them.
void PrintBoxes() {
    // Called inside the statement of EXPECT_EXIT, so the recorder is replaced only in the child
    // process. The parent cannot see the child's g_shown; it can only match the child's standard
    // error.
    win::SetMessageBoxService([](void*, const char* text, const char*, uint32_t) {
        std::fprintf(stderr, "%s\n", text);
        return win::IDOK;
    });
}

// Looks for a part of a box's text, not the whole of it, and never at the caption. It covers the
// boxes since g_shown was last cleared, so a test that expects the same warning twice, or expects
// none after an earlier one, has to clear the record in between.
bool WasShown(const std::string& text) {
    for (const Shown& box : g_shown) {
        if (box.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A partner of the tests' own: a text of so many numbered lines, rendered whole.
class Lines_Partner final : public Top_Partner {
public:
    // The text is filled in here, so a window built on the partner finds its lines from the first
    // call on.
    Lines_Partner(Top_Obj_Mgr& manager, int32_t target, int32_t kind, int32_t lines)
        : Top_Partner(manager, target, kind, 0) {
        SetLines(lines);
    }
    // Builds the text and its format side by side, one "%s\n" for each line, so both have the same
    // number of line ends. SetLines(2) gives two numbered lines and "%s\n%s\n"; zero leaves both
    // empty. A window that already shows the partner is not told, so the caller has to invalidate
    // it.
    void SetLines(int32_t lines) {
        m_text.clear();
        m_format.clear();
        for (int32_t n = 1; n <= lines; ++n) {
            m_text += "Line " + std::to_string(n) + " of the test partner\n";
            m_format += "%s\n";
        }
    }
    // The pointer leads into m_format, so it holds only until the next SetLines() or the end of
    // the partner.
    const char* vtp_GetTextFormat() override { return m_format.c_str(); }
    int32_t vtp_RenderText(char* buffer, size_t size) override {
        // snprintf writes at most size bytes with the closing zero included, so a buffer sized for
        // fewer lines cuts the text and is not overrun. Passing the text through "%s" keeps a
        // percent sign in it from being read as a format.
        std::snprintf(buffer, size, "%s", m_text.c_str());
        return 0;
    }
    const char* vtp_GetTitle(const Partner_View&) override { return "Test Lines"; }

private:
    std::string m_text;
    std::string m_format;
};

// Goes in two steps, from command and target to a dynamic function code, and from that code to the
// partner. NO_TARGET means the target that is active at the time of the call, so the result can
// change after a test has activated another target.
Top_Partner& PartnerOf(Vrex_Client& client, uint32_t command, int32_t target = NO_TARGET) {
    Top_Obj_Mgr& manager = client.GetObjMgr();
    const int32_t code = manager.GetDynamicFunctionCode(
        static_cast<int32_t>(command), target == NO_TARGET ? manager.GetActiveTarget() : target);
    // EXPECT and not ASSERT: the fatal macros return without a value, so they cannot be used in a
    // function that has a result.
    EXPECT_NE(code, -1) << "no partner for " << command;
    return *manager.GetPartnerClassFromDynamicFunctionCode(code);
}

// A window made as the window creation will make it: from the kind's layout, then created.
template <class W>
W* MakeWindow(Vrex_Client& client, Top_Partner& partner,
              const std::function<void(Win_Setting_Data&)>& adjust = {}) {
    // The partner's id is the index into the layout table, so the id must have an entry there. The
    // edges set below give a window 600 wide and 300 high, from 10 to 610 and from 10 to 310,
    // unless adjust changes them.
    Win_Setting_Data settings(g_windowLayoutTable[partner.GetPartnerId()]);
    settings.layout.words[WL_TARGET] = partner.GetTargetIndex();
    settings.layout.words[WL_LEFT] = 10;
    settings.layout.words[WL_TOP] = 10;
    settings.layout.words[WL_RIGHT] = 610;
    settings.layout.words[WL_BOTTOM] = 310;
    // The adjustment comes after the defaults, so that it can override them, and before the
    // constructor and RestoreSettings(), which both read this record. An empty std::function
    // throws when it is called, hence the test.
    if (adjust) {
        adjust(settings);
    }
    auto* window = new W(client, client.GetObjMgr(), settings, partner);
    window->Create();
    window->RestoreSettings(settings);
    // The window made last ends up as the active child, which the tests with two windows count on.
    // Handling the pending events then lets Qt deliver the show, resize and paint events, so that
    // row counts and pictures come from a window that is laid out.
    window->BringWindowToTop();
    QApplication::processEvents();
    return window;
}

// A child that is not a Top_Mdi_Win fails the cast and is left out, so a test may compare the size
// of the result with the number of windows it opened.
std::vector<Top_Mdi_Win*> Windows(Vrex_Client& client) {
    std::vector<Top_Mdi_Win*> windows;
    for (owl::TMDIChild* child : client.GetMDIChildren()) {
        if (auto* window = dynamic_cast<Top_Mdi_Win*>(child)) {
            windows.push_back(window);
        }
    }
    return windows;
}

// grab() renders the view widget itself. The caption and border are not in the picture, (0, 0) is
// the view's top left pixel, and another window lying over this one does not matter.
QImage ViewPicture(const Top_Mdi_Win& window) {
    return window.GetViewHandle()->grab().toImage();
}

QColor At(const QImage& image, int32_t x, int32_t y) {
    return image.pixelColor(x, y);
}

// Pixels are compared with these colours exactly, with no tolerance. The sampled points therefore
// have to lie well inside a mark or exactly on an edge that is drawn without smoothing.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kOrange(205, 140, 0);

// The fixture for the example with its one target. The test framework builds a new object for each
// test, so each one gets its own folder, session and windows. The tests talk to the program
// through client and through session->frame.
class TextWindows : public testing::Test {
protected:
    // The recorder is set after the first idle pass, so boxes put up while the session starts are
    // not in g_shown. TwoTargets does it the other way round because it wants to see those boxes.
    void SetUp() override {
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + folder.Example().string()});
        client = session->client;
        client->IdleAction(0);
        RecordBoxes();
    }
    // Ends the session while the folder with its files still exists. The client pointer must not
    // be used after this.
    void TearDown() override { session.reset(); }
    // Starts the run and then gives it at most 100 idle passes to stop. A stop for any other
    // reason than the reached time fails here, but a fatal failure in a helper leaves only the
    // helper, so the calling test still goes on.
    void RunTo20() {
        RunForMicroseconds(client->GetObjMgr(), 20);
        session->IdleUntilStopped(100);
        ASSERT_EQ(client->GetObjMgr().GetStopReason(), STOP_TIME_REACHED);
    }
    Top_Obj_Mgr& Manager() { return client->GetObjMgr(); }

    // Declared before the session, so it is destroyed after it, as members go in reverse order.
    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    // Borrowed from the session, which owns it; set in SetUp().
    Vrex_Client* client = nullptr;
};

// One line drawn with a record of marks, checked by pixel: the window's character width w and line
// height h place every mark.
TEST_F(TextWindows, DrawLinePutsEachMarkWhereItsCharacterCellsAre) {
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    const int32_t w = window->GetCharWidth();
    const int32_t h = window->GetLineHeight();
    // The image is exactly forty cells wide and one line high, so right - 1 is its last pixel
    // column and h - 1 its last row. The edge cases below count back from these.
    const int32_t right = 40 * w;
    // Draws one record on a fresh white image with an empty text, so any colour found there comes
    // from a mark and not from letters or from the case before.
    auto draw = [&](const Line_Info& record) {
        QImage image(right, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        owl::TDC dc(painter);
        dc.SelectObject(*client->GetWindowFont());
        window->DrawLine(dc, "", 0, 0, owl::TRect{0, 0, right, h}, record);
        // The painter has to let go of the image before the image is returned and read.
        painter.end();
        return image;
    };
    struct Case {
        const char* name;
        Line_Info record;
        int32_t x;
        int32_t y;
        QColor expected;
    };
    Line_Info current;
    current.current = true;
    Line_Info enabled;
    enabled.bkpntEnabled = true;
    Line_Info context;
    context.context = true;
    // A copy of current with the context added, so the line carries both marks at once.
    Line_Info both = current;
    both.context = true;
    Line_Info cursor;
    cursor.cursor = true;
    Line_Info cursorOnCurrent = current;
    cursorOnCurrent.cursor = true;
    // Half the line height keeps the sample clear of the cursor frame's top and bottom rows.
    const int32_t mid = h / 2;
    // With a cell of 8 pixels the image is 320 wide. The current bar starts at 8, so 7 is still
    // white, and it has ended by 312. The context bar starts at 8 when alone but at 16 inside the
    // current bar, where 8 stays red. The breakpoint's green starts at 0 and is still there at
    // 318, but not at 319.
    const std::vector<Case> cases = {
        {"current: red between one cell in from each side", current, w, mid, kRed},
        {"current: not in the first cell", current, w - 1, mid, kWhite},
        {"current: not in the last cell", current, right - w, mid, kWhite},
        {"enabled breakpoint: green to the right edge", enabled, 0, mid, kGreen},
        {"enabled breakpoint: the whole height but the bottom row", enabled, right - 2, h - 2, kGreen},
        {"enabled breakpoint: no pen, so one pixel short", enabled, right - 1, mid, kWhite},
        {"context alone: yellow from the second cell", context, w, mid, kYellow},
        {"context inside current: inset one more cell", both, 2 * w, mid, kYellow},
        {"context inside current: red around it", both, w, mid, kRed},
        {"cursor: black frame's left edge", cursor, w - 1, mid, kBlack},
        {"cursor: black frame's top", cursor, 5 * w, 0, kBlack},
        {"cursor: black frame's bottom", cursor, 5 * w, h - 2, kBlack},
        {"cursor: hollow", cursor, 5 * w, mid, kWhite},
        {"cursor on the current line is not drawn", cursorOnCurrent, w - 1, mid, kWhite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(At(draw(c.record), c.x, c.y), c.expected) << c.name;
    }

    // The disabled breakpoint's hatch shows green and white in its cells.
    Line_Info disabled;
    disabled.bkpntDisabled = true;
    const QImage hatched = draw(disabled);
    int32_t green = 0;
    int32_t white = 0;
    // Counts along one pixel row through the first four cells. Each comparison adds 0 or 1, so a
    // solid green fill would give no white at all and fail the second check.
    for (int32_t x = 0; x < 4 * w; ++x) {
        green += At(hatched, x, mid) == kGreen;
        white += At(hatched, x, mid) == kWhite;
    }
    EXPECT_GT(green, 0);
    EXPECT_GT(white, green) << "a hatch, not a fill";

    // Coverage boxes 1 to 7 fill the first cell inside a black frame; 6 is a black hatch.
    const QColor fills[] = {kBlack, kBlue, kRed, kGreen, kOrange, QColor(), kWhite};
    for (int32_t mark = 1; mark <= 7; ++mark) {
        Line_Info covered;
        covered.codeAddress = 0;
        covered.coverage = mark;
        const QImage image = draw(covered);
        // With a cell of 8 pixels the frame is black at 0 and at 7, pixel 8 is white again, and
        // the fill is sampled at 4.
        EXPECT_EQ(At(image, 0, mid), kBlack) << "frame of " << mark;
        EXPECT_EQ(At(image, w - 1, mid), kBlack) << "frame of " << mark;
        EXPECT_EQ(At(image, w, mid), kWhite) << "box of " << mark << " is one cell wide";
        if (mark != 6) {
            EXPECT_EQ(At(image, w / 2, mid), fills[mark - 1]) << "fill of " << mark;
        }
    }

    // Timer marks: a disc of two cells with the number in it, and every line shifted by two cells.
    for (int32_t timer = 0; timer < 16; ++timer) {
        Line_Info mark;
        mark.timersShown = true;
        mark.timerStart = timer % 2 == 0;
        mark.timerStop = timer % 2 == 1;
        mark.timerNumber = timer;
        // The current mark is added only to measure the shift. With a cell of 8 pixels the timer
        // column takes 0 to 15, the bar's usual empty cell takes 16 to 23, and red begins at 24
        // where it would begin at 8 without timers.
        mark.current = true;
        const QImage image = draw(mark);
        EXPECT_EQ(At(image, 1, mid), mark.timerStart ? kGreen : kRed) << "timer " << timer;
        EXPECT_EQ(At(image, 2 * w + w - 1, mid), kWhite) << "current starts one cell after the shift";
        EXPECT_EQ(At(image, 3 * w, mid), kRed) << "timer " << timer;
        int32_t black = 0;
        for (int32_t x = 0; x < 2 * w; ++x) {
            for (int32_t y = 0; y < h; ++y) {
                black += qGray(image.pixel(x, y)) < 90;
            }
        }
        EXPECT_GT(black, 2) << "the number " << timer << " is written on the disc";
    }
}

// The run comes first, so that the script has a current line for the window to follow. The picture
// is then read at pixel rows worked out from the first visible line and the line height.
TEST_F(TextWindows, TheScriptWindowShowsTheCurrentLineABreakpointAndTheCursor) {
    RunTo20();
    // Tall enough for the whole script.
    Slow_Text_Win* window =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_BOTTOM] = 960; });
    Top_Partner& script = window->GetPartner();
    const int32_t current = script.vtp_GetCurrentLine(window->View());
    ASSERT_GT(current, 10);
    // The breakpoint on a command line of the example's set-up, the cursor left on the line after it.
    const int32_t bkpntLine = 9;
    for (int32_t n = 0; n < bkpntLine; ++n) {
        window->Navigate(307);
    }
    window->PostCommand(600);
    // These tests read 2 as the mark of a script line with a breakpoint set, and 6 on a line whose
    // breakpoint was deleted or never came about.
    EXPECT_EQ(script.vtp_GetBkpntMark(window->View(), bkpntLine), 2);
    window->Navigate(307);
    client->refresh_windows(0, 1, 1, 0, 0, 0, 1);
    QApplication::processEvents();

    const QImage picture = ViewPicture(*window);
    const int32_t w = window->GetCharWidth();
    const int32_t h = window->GetLineHeight();
    const int32_t first = window->GetFirstVisibleLine();
    auto row = [&](int32_t line) { return (line - first) * h + h / 2; };
    // A line above the first visible one would give a negative row outside the picture, so this is
    // checked before any pixel is read.
    ASSERT_GE(current, first);
    // Just inside the right end of the red bar, which stops one cell before the edge. That far to
    // the right the line's text is less likely to cover the colour.
    EXPECT_EQ(At(picture, picture.width() - w - 2, row(current)), kRed)
        << "the current line, followed into view";
    ASSERT_GE(bkpntLine, first);
    // The first cell belongs to the breakpoint mark, as the current and context bars start one
    // cell further in.
    EXPECT_EQ(At(picture, 1, row(bkpntLine)), kGreen);
    EXPECT_EQ(At(picture, w - 1, row(bkpntLine + 1)), kBlack) << "the cursor frame";
    EXPECT_EQ(window->GetCursorLine(), bkpntLine + 1);
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("script_window.png")));
}

TEST_F(TextWindows, AClickOnATraceRecordMovesTheCursorAndTheContextTime) {
    RunTo20();
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE));
    // Goes to the last record first, so the clicked row has to be added to the first visible line
    // and is not simply the line's number.
    window->Navigate(321);
    const int32_t h = window->GetLineHeight();
    const int32_t row = 2;
    window->EvLButtonDown({30, row * h + 2});
    EXPECT_EQ(window->GetCursorLine(), window->GetFirstVisibleLine() + row);
    Time96 time;
    bool active = false;
    // Both arguments are filled in by the call. Only the flag is checked; the time itself depends
    // on the record that was hit.
    Manager().GetContextTime(time, active);
    EXPECT_TRUE(active) << "the record's time became the context time";
    QApplication::processEvents();
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("trace_window.png")));
}

TEST_F(TextWindows, AFastTextWindowRendersItsWholeTextEvenWhenItGrew) {
    Lines_Partner partner(Manager(), Manager().GetActiveTarget(), 40, 10);
    // The window must be tall enough for forty lines, or the last one lies outside the picture.
    // From 10 to 700 there are 690 pixels, about 17 for each line before the window's border is
    // taken off.
    Fast_Text_Win* window = MakeWindow<Fast_Text_Win>(
        *client, partner, [](Win_Setting_Data& s) { s.layout.words[WL_BOTTOM] = 700; });
    // The partner grows after the window was built for ten lines. Nothing tells the window, so it
    // is invalidated, and the paint that follows has to ask for the text again and take the new
    // line count from it.
    partner.SetLines(40);
    window->Invalidate();
    QApplication::processEvents();
    EXPECT_EQ(window->GetLineCount(), 40);
    const QImage picture = ViewPicture(*window);
    const int32_t h = window->GetLineHeight();
    bool inked = false;
    for (int32_t x = 0; x < 200 && !inked; ++x) {
        // The fortieth line takes the pixel rows from 39 * h up to, but not including, 40 * h.
        // Both loops end at the first pixel that is not white.
        for (int32_t y = 39 * h; y < 40 * h && !inked; ++y) {
            inked = At(picture, x, y) != kWhite;
        }
    }
    EXPECT_TRUE(inked) << "line 40 was rendered, not cut at the ten lines of the start";
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("fast_text_window.png")));
}

TEST_F(TextWindows, NavigationMovesTheCursorAndTheView) {
    RunTo20();
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    const int32_t count = window->GetLineCount();
    const int32_t rows = window->GetVisibleRows();
    ASSERT_GT(count, 2 * rows);
    std::vector<std::pair<bool, int32_t>> prompts;
    int32_t answer = 0;
    // The value goes in as the proposal and comes out as the answer, so the proposal has to be
    // recorded before it is overwritten. The callback refers to locals of this test and is of use
    // only while the test runs.
    client->SetIntegerAnswer([&](const char* text, int32_t& value, bool& hex) {
        EXPECT_STREQ(text, "Enter line number");
        prompts.emplace_back(hex, value);
        value = answer;
        return true;
    });
    struct Step {
        uint32_t command;
        int32_t goTo;
        int32_t cursor;
        int32_t first;
    };
    const int32_t last = count - 1;
    const std::vector<Step> steps = {
        {316, 0, 0, 0},
        {307, 0, 1, 0},
        {303, 0, 1 + rows, 1 + rows - rows / 4},
        {301, 0, 1, 1 - rows / 4 > 0 ? 1 - rows / 4 : 0},
        {305, 0, 0, 0},
        {305, 0, 0, 0},
        {317, 0, last, last - rows / 4},
        {303, 0, last, last - rows / 4},
        {318, 0, 0, 0},
        {321, 0, last, last - rows / 4},
        {326, 40, 39, 39 - rows / 4},
    };
    for (const Step& step : steps) {
        // Set before the command, because the prompt is answered while Navigate() is still
        // running. Only 326 asks; the other steps leave the answer unread.
        answer = step.goTo;
        window->Navigate(step.command);
        EXPECT_EQ(window->GetCursorLine(), step.cursor) << "after " << step.command;
        EXPECT_EQ(window->GetFirstVisibleLine(), step.first) << "after " << step.command;
    }
    // The second prompt of the test, after the one in the table. The count of two also proves that
    // no other command asked for a number.
    answer = 3;
    window->Navigate(326);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], std::make_pair(false, 2)) << "the first prompt proposes line 2";
    EXPECT_EQ(prompts[1], std::make_pair(false, 40)) << "then the line last gone to";

    // A saved cursor beyond the end starts on the last line.
    Slow_Text_Win* again = MakeWindow<Slow_Text_Win>(
        *client, window->GetPartner(), [](Win_Setting_Data& s) { s.layout.words[kCursorLineWord] = 100000; });
    EXPECT_EQ(again->GetCursorLine(), last);
}

TEST_F(TextWindows, FindAndFindAgainGoFromTheCursorOrTheTop) {
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    std::string request;
    // The callback reads request at the time of the search, so the test changes the string before
    // each 328 and need not set a new callback.
    client->SetSearchAnswer([&](std::string& text) {
        text = request;
        return true;
    });
    Flat_Static_File* file = nullptr;
    ASSERT_EQ(window->GetPartner().vtp_GetTextFile(file), 0);
    auto lineOf = [&](const char* text, int32_t occurrence) {
        int32_t seen = 0;
        for (int32_t line = 0; line < file->line_count(); ++line) {
            char copy[512];
            file->copy_line(line, copy, sizeof copy);
            if (std::strstr(copy, text) && ++seen == occurrence) {
                return line;
            }
        }
        return -1;
    };
    // The second whole-word, case-sensitive "write_chan_func" from the top, then the next ones.
    request = "Channel,2,w,c,t";
    window->Navigate(328);
    EXPECT_EQ(window->GetCursorLine(), lineOf(" Channel ", 2));
    window->Navigate(316);
    request = "Channel";
    window->Navigate(328);
    const int32_t firstChannel = window->GetCursorLine();
    EXPECT_EQ(firstChannel, lineOf("Channel", 1));
    // Find again goes on from the cursor with the last text and moves to the next line that has
    // it.
    window->Navigate(329);
    EXPECT_EQ(window->GetCursorLine(), lineOf("Channel", 2));
    // Case-sensitive: "CHANNEL" is nowhere, so the cursor stays.
    request = "CHANNEL,c";
    window->Navigate(328);
    EXPECT_EQ(window->GetCursorLine(), lineOf("Channel", 2));

    // A window whose partner has no text file refuses.
    Lines_Partner lines(Manager(), Manager().GetActiveTarget(), kTraceKind, 5);
    Slow_Text_Win* plain = MakeWindow<Slow_Text_Win>(*client, lines);
    plain->Navigate(328);
    EXPECT_TRUE(WasShown("Cannot search for text in this window.\n"));
}

TEST_F(TextWindows, BreakpointAndTimerCommandsRefuseWhereTheyCannotAct) {
    Slow_Text_Win* trace = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE));
    trace->PostCommand(600);
    EXPECT_TRUE(
        WasShown("No breakpoint can be toggled in this window. Breakpoints can only be toggled in source "
                 "code and script windows."));
    // Timers: the trace has no code addresses.
    g_shown.clear();
    trace->PostCommand(2400 + 5 * 3);
    EXPECT_TRUE(WasShown("Unable to set the timer because there is no address associated with this line"));
    g_shown.clear();
    trace->PostCommand(2402 + 5 * 3);
    EXPECT_TRUE(
        WasShown("Unable to set the timer because the timer is unavailable.\nThe probable causes timers "
                 "are not supported or the target must be halted in order to access the timer") ||
        g_shown.empty());
    // While running, toggling only warns.
    Slow_Text_Win* script = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    // The run is only started here. No idle pass follows, so the target is still running when the
    // command arrives.
    RunForMicroseconds(Manager(), 20);
    g_shown.clear();
    script->PostCommand(600);
    EXPECT_TRUE(WasShown("The target is now running."));
    // The warning alone would not prove that the toggle was refused; the mark shows that no
    // breakpoint was set.
    EXPECT_EQ(script->GetPartner().vtp_GetBkpntMark(script->View(), script->GetCursorLine()), 6);
    // Ends the run that was left going, so that the session is not taken down in the middle of it.
    Manager().StopAll(STOP_USER);
}

// Keys typed into the frame reach the commands of the accelerator table with the run types and
// counts of the run table.
TEST_F(TextWindows, KeysTypedIntoTheFrameStartTheirRuns) {
    Top_Obj_Mgr& manager = Manager();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int32_t runType;
    };
    const std::vector<Key> keys = {
        {Qt::Key_F9, Qt::NoModifier, RUN_GO},
        {Qt::Key_F7, Qt::NoModifier, RUN_STEP_INTO},
        {Qt::Key_F8, Qt::NoModifier, RUN_STEP_OVER},
        {Qt::Key_F8, Qt::ShiftModifier, RUN_STEP_SCRIPT},
        {Qt::Key_F7, Qt::ControlModifier, RUN_STEP_ANYTHING},
    };
    QWidget* frame = session->frame->GetHandle();
    for (const Key& key : keys) {
        // keyClick() sends the press and the release to the widget before it returns, so the
        // accelerator has been handled when the run state is read. No idle pass comes between, so
        // a short step cannot have finished yet.
        QTest::keyClick(frame, key.key, key.modifiers);
        EXPECT_TRUE(manager.IsRunning(0)) << key.key;
        EXPECT_EQ(manager.GetRunType(), key.runType) << key.key;
        // Each key has to start from a stopped target, or the run of the key before would satisfy
        // the check.
        manager.StopAll(STOP_USER);
    }
    // Step Out (both keys) has no return frame on the example's idle engine: the warning, no run.
    for (const auto& modifiers : {Qt::KeyboardModifiers(Qt::ShiftModifier),
                                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        // Cleared in each pass, because the warning for Shift+F7 would otherwise also pass for
        // Ctrl+Alt+F8.
        g_shown.clear();
        QTest::keyClick(frame, modifiers & Qt::ShiftModifier ? Qt::Key_F7 : Qt::Key_F8, modifiers);
        EXPECT_TRUE(WasShown("Unable to step-out for one of the following reasons:")) << "step out";
        manager.StopAll(STOP_USER);
    }
    // Ctrl+R resets: the time goes back to zero.
    RunTo20();
    QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier);
    // A value-initialised Time96 is taken as time zero. The run to 20 microseconds before the key
    // makes sure that there is something to reset.
    EXPECT_TRUE(manager.GetTime().GetCurrentTime() == Time96{});
    // Ctrl+F9 resets and goes.
    RunTo20();
    QTest::keyClick(frame, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_TRUE(manager.IsRunning(0));
    EXPECT_EQ(manager.GetRunType(), RUN_GO);
    // Stop from the menu's id.
    session->frame->EvCommand(418);
    EXPECT_EQ(manager.GetStopReason(), STOP_USER);
    // F2 toggles a breakpoint in the script window; Ctrl+Space follows the current line.
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    // The keys below go to the window's view and not to the frame, so the window needs the focus
    // to receive the commands they are turned into.
    window->SetFocus();
    for (int32_t n = 0; n < 9; ++n) {
        QTest::keyClick(window->GetViewHandle(), Qt::Key_Down);
    }
    EXPECT_EQ(window->GetCursorLine(), 9) << "Down reaches the focused window as 307";
    QTest::keyClick(window->GetViewHandle(), Qt::Key_F2);
    EXPECT_EQ(window->GetPartner().vtp_GetBkpntMark(window->View(), 9), 2);
    QTest::keyClick(window->GetViewHandle(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(window->GetCursorLine(), window->GetPartner().vtp_GetCurrentLine(window->View()));
}

TEST_F(TextWindows, TheBreakpointCommandsActOnTheActiveAndOnAllTargets) {
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    for (int32_t n = 0; n < 9; ++n) {
        window->Navigate(307);
    }
    window->PostCommand(600);
    ASSERT_EQ(window->GetPartner().vtp_GetBkpntMark(window->View(), 9), 2);
    session->frame->EvCommand(630);
    EXPECT_EQ(window->GetPartner().vtp_GetBkpntMark(window->View(), 9), 6)
        << "script breakpoints of the active";
    // Command 630 has just deleted the breakpoint, so it is set once more to give 608 something to
    // delete.
    window->PostCommand(600);
    session->frame->EvCommand(608);
    EXPECT_EQ(window->GetPartner().vtp_GetBkpntMark(window->View(), 9), 6) << "script breakpoints of all";

    // An address breakpoint: the prompt, the breakpoint, and 634 deleting it.
    std::vector<std::string> texts;
    const int32_t address = 0x10;
    // Records the prompt's text and answers with the same address each time. The address is to be
    // shown in hexadecimal, which the callback checks through the flag.
    client->SetIntegerAnswer([&](const char* text, int32_t& value, bool& hex) {
        texts.emplace_back(text);
        EXPECT_TRUE(hex);
        value = address;
        return true;
    });
    BkpntMgr& bkpnts = Manager().GetBkpntMgr();
    // Later counts are compared with this one, so the test does not depend on how many breakpoints
    // exist already.
    const int32_t before = bkpnts.CountBkpnts();
    session->frame->EvCommand(632);
    EXPECT_FALSE(WasShown("Unable to add the requested address breakpoint."));
    EXPECT_EQ(bkpnts.CountBkpnts(), before + 1);
    EXPECT_EQ(texts.front(), "Enter the address at which a breakpoint will be set");
    session->frame->EvCommand(634);
    EXPECT_EQ(bkpnts.CountBkpnts(), before) << "634 deleted it";

    // A memory map that cannot reach its target refuses: the warning, no breakpoint.
    Top_Target& target = *Manager().GetTarget(Manager().GetActiveTarget());
    // The link is taken away for the one command and put back at once, before the checks, so that
    // whatever happens to them the target is whole again for the rest of the test and the end of
    // the session.
    target.GetMemMap().SetTargetLink(nullptr);
    session->frame->EvCommand(632);
    target.GetMemMap().SetTargetLink(&target);
    EXPECT_TRUE(
        WasShown("Unable to add the requested address breakpoint.\n\n  - Is there already a breakpoint "
                 "at this address?\n  - Is this a valid address for this target?\n"));
    EXPECT_EQ(bkpnts.CountBkpnts(), before);
    // Cancel ends the command.
    client->SetIntegerAnswer([](const char*, int32_t&, bool&) { return false; });
    session->frame->EvCommand(632);
    EXPECT_EQ(bkpnts.CountBkpnts(), before);
}

TEST_F(TextWindows, DynamicCodesReachTheirHandlers) {
    Top_Partner& script = PartnerOf(*client, CM_PRIMARY_SCRIPT);
    // The command for a partner's window is 4000 plus the partner's slot, the same id that the
    // view menu's items carry.
    session->frame->EvCommand(static_cast<uint32_t>(4000 + script.GetSlot()));
    std::vector<Top_Mdi_Win*> opened = Windows(*client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(&opened[0]->GetPartner(), &script);
    EXPECT_NE(dynamic_cast<Slow_Text_Win*>(opened[0]), nullptr) << "a script is a slow text window";
    // Targets are chosen with 6000 plus their slot, so with one target this activates slot 0.
    session->frame->EvCommand(6000);
    EXPECT_EQ(Manager().GetActiveTarget(), 0);
    session->frame->EvCommand(5000);
    session->frame->EvCommand(5001);
    // The bad command ends the program, so it runs in a child process. The pattern is a regular
    // expression, which is why the parentheses of the message are escaped.
    EXPECT_EXIT(
        {
            PrintBoxes();
            client->EvCommand(3999);
        },
        testing::ExitedWithCode(1), "Bad WPARAM passed to Vrex_Client::EvCommand\\(\\)");
}

TEST_F(TextWindows, TheViewMenuOfOneTargetAndAChoiceWithTheMouse) {
    // The menus built at run time are filled in by this call, so it has to come before they are
    // read.
    client->RefreshStatus(false);
    owl::TMenu& bar = session->frame->GetMenu();
    owl::TMenu* targets = bar.GetSubMenu(vrex_res::POS_ACTIVATE)->GetSubMenu(vrex_res::POS_TARGET);
    // One entry for the target and one closing line, which has the id 696 where a target would
    // have 6000 plus its slot.
    ASSERT_EQ(targets->GetMenuItemCount(), 2);
    EXPECT_EQ(targets->GetMenuItemID(0), 6000u);
    EXPECT_EQ(targets->GetMenuString(0), Manager().GetTargetName(0));
    EXPECT_EQ(targets->GetMenuItemID(1), 696u);
    EXPECT_EQ(targets->GetMenuString(1), "- End of Target List -");

    owl::TMenu* view = bar.GetSubMenu(vrex_res::POS_VIEW);
    ASSERT_GE(view->GetMenuItemCount(), 4);
    // With a single target the items stand directly in the view menu, and the source and script
    // popups come first. With two targets there is a popup for each target instead.
    EXPECT_EQ(view->GetMenuString(0), "&Source");
    EXPECT_EQ(view->GetMenuString(1), "&Script");
    EXPECT_EQ(view->GetSubMenu(0)->GetMenuItemID(0), 5000u);
    EXPECT_EQ(view->GetSubMenu(0)->GetMenuItemID(1), 5001u);
    const Top_Partner& script = PartnerOf(*client, CM_PRIMARY_SCRIPT);
    EXPECT_EQ(view->GetSubMenu(1)->GetMenuItemID(0), static_cast<uint32_t>(4000 + script.GetSlot()));
    EXPECT_EQ(view->GetMenuString(view->GetMenuItemCount() - 1), "&Help");
    const int32_t trace =
        view->FindPosition(static_cast<uint32_t>(4000 + PartnerOf(*client, CM_TRACE).GetSlot()));
    // Positions 0 and 1 are the two popups, so the item can be found at 2 at the earliest.
    ASSERT_GE(trace, 2) << "the trace item carries its partner's code";
    EXPECT_EQ(view->GetMenuString(trace), "Trace");

    // Opened as a person opens it, with its items grayed as the enabler says.
    session->frame->GetHandle()->activateWindow();
    auto* popup = static_cast<QMenu*>(session->frame->GetPopupHandle(vrex_res::POS_VIEW));
    // popup() shows the menu and returns at once, where exec() would wait for a choice and hold up
    // the test.
    popup->popup(session->frame->GetHandle()->mapToGlobal(QPoint(200, 20)));
    QApplication::processEvents();
    int32_t grayed = 0;
    QAction* traceItem = nullptr;
    for (QAction* action : popup->actions()) {
        // Separators and submenus are left out, so that only items which stand for a command are
        // counted as grayed.
        grayed += !action->isEnabled() && !action->isSeparator() && !action->menu();
        if (action->text() == "Trace") {
            traceItem = action;
        }
    }
    EXPECT_GT(grayed, 0) << "items without a partner are grayed";
    ASSERT_NE(traceItem, nullptr);
    EXPECT_TRUE(traceItem->isEnabled());
    QImage picture = session->frame->GetHandle()->grab().toImage();
    {
        // The open menu is a window of its own and so is missing from the frame's picture. It is
        // painted in at its place, and the inner block ends the painter before the picture is
        // saved.
        QPainter painter(&picture);
        painter.drawPixmap(session->frame->GetHandle()->mapFromGlobal(popup->pos()), popup->grab());
    }
    EXPECT_TRUE(picture.save(QString::fromStdString(Screenshot("view_menu.png"))));
    // The click goes to the middle of the item's rectangle in the popup's own coordinates, so it
    // takes the same path as a choice by hand.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(traceItem).center());
    QApplication::processEvents();
    const std::vector<Top_Mdi_Win*> opened = Windows(*client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->GetKind(), kTraceKind);
}

TEST_F(TextWindows, TheRecentProjectsComeFromTheRegistryAndDisabledCommandsByFamily) {
    // The list is kept under the product's display name, so the test has to push under the name of
    // the product that is running.
    const char* product = TheProductsInfo().GetDisplayName(TheSettings().GetRunningProduct());
    File_Name first;
    first.set("/tmp/one.TelvoProject");
    File_Name second;
    second.set("/tmp/two.TelvoProject");
    Registry_Access::PushRecentProject(product, first);
    // The project pushed last is listed first: "two" takes position 0 with id 250, and "one" moves
    // on to 251.
    Registry_Access::PushRecentProject(product, second);
    client->RefreshStatus(false);
    owl::TMenu* recent =
        session->frame->GetMenu().GetSubMenu(vrex_res::POS_FILES)->GetSubMenu(vrex_res::POS_RECENT);
    // The two pushed projects and a closing line with id 696, so the list must have been empty
    // before the pushes.
    ASSERT_EQ(recent->GetMenuItemCount(), 3);
    EXPECT_EQ(recent->GetMenuItemID(0), 250u);
    EXPECT_EQ(recent->GetMenuString(0), "/tmp/two.TelvoProject");
    EXPECT_EQ(recent->GetMenuItemID(1), 251u);
    EXPECT_EQ(recent->GetMenuItemID(2), 696u);

    struct Family {
        int32_t type;
        std::vector<int32_t> disabled;
    };
    const std::vector<Family> families = {
        {0, {}},
        {1, {2325, 123, 124, 125, 409}},
        {2, {2325, 123, 124, 125, 409}},
        {3, {2325}},
        {4, {220, 221, 238}},
        {5, {220, 221, 238, 2325}},
        {6, {220, 221, 238, 2325, 123, 124, 125, 409}},
        {12, {2325}},
    };
    for (const Family& family : families) {
        // Every command is tried in every family, so a command that is disabled where it should
        // not be fails as well. 412 is in none of the lists and has to stay enabled throughout.
        for (const int32_t command : {2325, 123, 124, 125, 409, 220, 221, 238, 412}) {
            const bool expected =
                std::find(family.disabled.begin(), family.disabled.end(), command) != family.disabled.end();
            EXPECT_EQ(TheSettings().IsCommandDisabled(family.type, command), expected)
                << "family " << family.type << " command " << command;
        }
    }
    // The example's eTPU grays 2325 in the frame; a command no table takes is grayed too.
    owl::TCommandEnabler bdm;
    // The enabler carries only the id in; EvCommandEnable() answers through its enabled flag.
    bdm.id = 2325;
    session->frame->EvCommandEnable(bdm);
    EXPECT_FALSE(bdm.enabled);
    owl::TCommandEnabler go;
    go.id = 412;
    session->frame->EvCommandEnable(go);
    EXPECT_TRUE(go.enabled);
    owl::TCommandEnabler unbound;
    unbound.id = 2316;
    session->frame->EvCommandEnable(unbound);
    EXPECT_FALSE(unbound.enabled);
}

TEST_F(TextWindows, ContextMenusNameTheChannelsByPinAndWarnAboutAnotherTarget) {
    Slow_Text_Win* script = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    // The expected caption is put together from the target's name and the path that the partner
    // reports. The lambda is called on the spot, so its File_Name is needed only until the path
    // has been copied into the string.
    EXPECT_EQ(
        script->GetCaption(), std::string(Manager().GetTargetName(0)) + ": Script: " + [&] {
            File_Name f;
            script->GetPartner().vtp_GetFileName(f, false);
            return std::string(f.path());
        }());
    // The eTPU channel menu: the active channel, then 32 channels.
    Lines_Partner channel(Manager(), 0, 47, 3);
    Slow_Text_Win* window = MakeWindow<Slow_Text_Win>(*client, channel);
    // The caller owns the menu. Submenus taken from it are plain pointers, which end when the menu
    // does or when menu is assigned anew.
    std::unique_ptr<owl::TMenu> menu = window->MakeContextMenu();
    ASSERT_TRUE(menu);
    // Position 0 is the active channel, and channel n follows at n + 1 with the id 2650 + n.
    // Channel 31 has 2681, and the active channel has the next id, 2682.
    ASSERT_EQ(menu->GetMenuItemCount(), 33);
    EXPECT_EQ(menu->GetMenuItemID(0), 2682u);
    EXPECT_EQ(menu->GetMenuString(1 + 1), "Edges @ 1") << "the vector's name of channel 1's pin";
    EXPECT_EQ(menu->GetMenuItemID(1 + 31), 2650u + 31);
    window->PostCommand(2650 + 1);
    // The low six bits of the options hold the chosen channel, so command 2651 leaves 1 there.
    EXPECT_EQ(window->GetOptions() & 0x3F, 1u);

    // The threads menu: functions with their thread names, then channels.
    Lines_Partner threads(Manager(), 0, 49, 3);
    Slow_Text_Win* threadWindow = MakeWindow<Slow_Text_Win>(*client, threads);
    menu = threadWindow->MakeContextMenu();
    ASSERT_TRUE(menu);
    owl::TMenu* functions = menu->GetSubMenu(0);
    ASSERT_EQ(functions->GetMenuItemCount(), 32);
    EXPECT_EQ(functions->GetMenuItemID(0), 2700u);
    EXPECT_NE(functions->GetMenuString(0), "0")
        << "named from the code's symbols: " << functions->GetMenuString(0);
    EXPECT_EQ(menu->GetSubMenu(1)->GetMenuItemCount(), 32);
    threadWindow->PostCommand(2700 + 5);
    // The function number is kept in bits 8 to 12, and bit 13 says that the filter is on. Command
    // 2705 chooses function 5, which gives 5 << 8 = 0x500 under the mask 0x1F00.
    EXPECT_EQ(threadWindow->GetOptions() & 0x1F00, 5u << 8);
    EXPECT_TRUE(threadWindow->GetOptions() & (1u << 13));
    // A locked channel clears the threads window's function filter.
    threadWindow->PostCommand(2650 + 2);
    EXPECT_FALSE(threadWindow->GetOptions() & (1u << 13));
    g_shown.clear();
    // The functions take the ids 2700 to 2731, so 2732 is the first one beyond them and has to be
    // refused.
    threadWindow->SetTpuFunction(2732);
    EXPECT_TRUE(WasShown("Bad param passed, Top_Mdi_Win::SetTpuFunction"));

    // Mask 0: the internal error, then every workshop.
    g_shown.clear();
    Slow_Text_Win* anywhere =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_WORKSHOP_MASK] = 0; });
    EXPECT_TRUE(WasShown("Window opened without default workshop"));
    // One bit for each of the sixteen workshops, all of them set.
    EXPECT_EQ(anywhere->GetWorkshopMask(), 0xFFFF);
}

} // namespace

namespace {

// The script window's line of the example script's text.
int32_t ScriptLineOf(Top_Partner& script, const char* text) {
    // Finds the first line that contains the text, counted from zero like the cursor. The result
    // is -1 both when the partner has no text file and when no line matches.
    Flat_Static_File* file = nullptr;
    if (script.vtp_GetTextFile(file) != 0 || !file) {
        return -1;
    }
    for (int32_t line = 0; line < file->line_count(); ++line) {
        char copy[512];
        file->copy_line(line, copy, sizeof copy);
        if (std::strstr(copy, text)) {
            return line;
        }
    }
    return -1;
}

TEST_F(TextWindows, AStopAtAScriptBreakpointBringsTheScriptWindowToTheTop) {
    // The window is kept low, so that it shows only a few lines and the stop has to scroll it.
    Slow_Text_Win* script =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_BOTTOM] = 200; });
    const int32_t line = ScriptLineOf(script->GetPartner(), "verify_chan_output_pin(0, 0);");
    ASSERT_GT(line, 20);
    for (int32_t n = 0; n < line; ++n) {
        script->Navigate(307);
    }
    script->PostCommand(600);
    ASSERT_EQ(script->GetPartner().vtp_GetBkpntMark(script->View(), line), 2);
    // Made after the script window, so it is the active one when the run starts. Only because of
    // that does an active script window after the stop show that the stop brought it up.
    Slow_Text_Win* trace = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE));
    ASSERT_EQ(client->GetActiveMDIChild(), trace);
    session->frame->EvCommand(412);
    // The result is the number of idle passes used. Reaching the limit would mean that the run had
    // not stopped by itself.
    const int32_t calls = session->IdleUntilStopped(5000);
    EXPECT_LT(calls, 5000);
    ASSERT_EQ(Manager().GetStopReason(), STOP_SCRIPT_BKPNT);
    EXPECT_EQ(client->GetActiveMDIChild(), script) << "follow mode 2 brings the script window up";
    const int32_t current = script->GetPartner().vtp_GetCurrentLine(script->View());
    EXPECT_GE(current, script->GetFirstVisibleLine());
    EXPECT_LT(current, script->GetFirstVisibleLine() + script->GetVisibleRows()) << "and shows the line";
}

TEST_F(TextWindows, WithoutUpdatesWhileRunningAStoppedRunLeavesTheWindowsAsTheyWere) {
    // Set before the run, as the windows are to stay as they are from its start to its stop. The
    // rest follows the test before this one, with the opposite result expected.
    TheSettings().SetIs(::IDE_UPDATE_WHILE_RUNNING, 0);
    Slow_Text_Win* script =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_BOTTOM] = 200; });
    const int32_t line = ScriptLineOf(script->GetPartner(), "verify_chan_output_pin(0, 0);");
    for (int32_t n = 0; n < line; ++n) {
        script->Navigate(307);
    }
    script->PostCommand(600);
    script->Navigate(316);
    Slow_Text_Win* trace = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE));
    session->frame->EvCommand(412);
    session->IdleUntilStopped(5000);
    ASSERT_EQ(Manager().GetStopReason(), STOP_SCRIPT_BKPNT);
    EXPECT_EQ(client->GetActiveMDIChild(), trace);
    EXPECT_EQ(script->GetFirstVisibleLine(), 0);
    EXPECT_EQ(script->GetCursorLine(), 0);
}

} // namespace

namespace {

// The example's engine and a second one of the build script's own.
class TwoTargets : public testing::Test {
protected:
    void SetUp() override {
        // The second engine is built as the example builds its own.
        std::string second = ReadAll(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.VrexBuild");
        // Renames the engine in the copied build script. The 6 is the length of the name with its
        // two quotes, and the new name does not contain the old one, so searching on from the same
        // place comes to an end.
        for (size_t at = second.find("\"eTPU\""); at != std::string::npos; at = second.find("\"eTPU\"", at)) {
            second.replace(at, 6, "\"Second\"");
        }
        const fs::path project = folder.ProjectBuilding("two_engines", second);
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + project.string()});
        client = session->client;
        // Set before the first idle pass, so that any box put up while the two engines are loaded
        // is recorded.
        RecordBoxes();
        client->IdleAction(0);
        for (const Shown& box : g_shown) {
            // A box at this point means that the project did not load as it should. Each one is
            // reported as a failure with its text, and the record is then cleared for the test.
            ADD_FAILURE() << box.caption << ": " << box.text;
        }
        g_shown.clear();
        // A fatal failure in SetUp() keeps the test body from running, so the tests may count on
        // the slots 0 and 1.
        ASSERT_EQ(client->GetObjMgr().GetTargetCnt(), 2);
    }
    void TearDown() override { session.reset(); }

    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    Vrex_Client* client = nullptr;
};

TEST_F(TwoTargets, TheMenusListBothTargetsInSlotOrder) {
    Top_Obj_Mgr& manager = client->GetObjMgr();
    client->RefreshStatus(false);
    owl::TMenu& bar = session->frame->GetMenu();
    owl::TMenu* targets = bar.GetSubMenu(vrex_res::POS_ACTIVATE)->GetSubMenu(vrex_res::POS_TARGET);
    ASSERT_EQ(targets->GetMenuItemCount(), 3);
    for (int32_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(targets->GetMenuItemID(slot), 6000u + static_cast<uint32_t>(slot));
        EXPECT_EQ(targets->GetMenuString(slot), manager.GetTargetName(slot));
    }
    EXPECT_EQ(targets->GetMenuString(2), "- End of Target List -");

    owl::TMenu* view = bar.GetSubMenu(vrex_res::POS_VIEW);
    ASSERT_EQ(view->GetMenuItemCount(), 2) << "one popup per target";
    for (int32_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(view->GetMenuString(slot), manager.GetTargetName(slot));
        owl::TMenu* popup = view->GetSubMenu(slot);
        ASSERT_NE(popup, nullptr);
        const int32_t count = popup->GetMenuItemCount();
        ASSERT_GT(count, 3);
        EXPECT_EQ(popup->GetMenuString(0), "&Source");
        // Each target has two source commands: 5000 and 5001 belong to slot 0, and slot 1 starts
        // at 5002.
        EXPECT_EQ(popup->GetSubMenu(0)->GetMenuItemID(0), 5000u + 2u * static_cast<uint32_t>(slot))
            << "Open All of this target";
        EXPECT_EQ(popup->GetMenuString(count - 1), "&Script") << "after the copied items";
        EXPECT_EQ(popup->GetMenuString(count - 2), "&Help");
        // Both targets have a trace partner, but in different slots, so the item's id tells whose
        // window it opens.
        const int32_t trace =
            popup->FindPosition(static_cast<uint32_t>(4000 + PartnerOf(*client, CM_TRACE, slot).GetSlot()));
        EXPECT_GT(trace, 0) << "the trace item of target " << slot << " carries that target's partner";
    }
}

TEST_F(TwoTargets, FileAndTraceCommandsFromTheOtherTargetsWindowWarn) {
    Top_Obj_Mgr& manager = client->GetObjMgr();
    const int32_t active = manager.GetActiveTarget();
    // Gives the other slot only because there are exactly two targets: 1 - 0 = 1 and 1 - 1 = 0.
    const int32_t other = 1 - active;
    Slow_Text_Win* own = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE, active));
    Slow_Text_Win* foreign = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE, other));
    struct Case {
        uint32_t command;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {247, "You selected the Trace, Save As ... Dialog Box from a window\nwhose target is not the same as "
              "the active target.\n\nIn this case the trace that is saved\r\nis that of the target"},
        {248, "You selected the Symbol Table, Save As ... Dialog Box from a window\nwhose target is not the "
              "same as the active target."},
        {249,
         "You selected the Code Load, Save As ... Dialog Box from a window\nwhose target is not the same "
         "as the active target.\n\nIn this case the code load statistics that are saved"},
        {2315,
         "\r\nEach target has its own set of trace options.\r\n\r\nYou selected the Trace Options Dialog "
         "Box from a window\r\nwhose target is not the same as the active target."},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        foreign->PostCommand(c.command);
        EXPECT_TRUE(WasShown(c.warning)) << c.command;
        g_shown.clear();
        // The same command from the active target's window must stay silent. It shows that the
        // warning depends on the window's target and not on the command.
        own->PostCommand(c.command);
        EXPECT_FALSE(WasShown("whose target is not the same as the active target")) << c.command;
    }
    // After its warning the window's own target's trace options are shown.
    std::string caption;
    // The answer is set up before the command that opens the dialog. The caption is copied while
    // the dialog is open, as the widget may be gone afterwards, and Cancel leaves the options as
    // they were.
    owl::test::Answer("Trace Options", win::IDCANCEL,
                      [&](QWidget* dialog) { caption = dialog->windowTitle().toStdString(); });
    foreign->PostCommand(2315);
    EXPECT_EQ(caption, std::string("Trace Options - ") + manager.GetTargetName(other));
}

TEST_F(TwoTargets, WorkshopsShowTheirWindowsAndActivateTheirTargets) {
    Top_Obj_Mgr& manager = client->GetObjMgr();
    client->RefreshStatus(false);
    owl::TMenu* menu =
        session->frame->GetMenu().GetSubMenu(vrex_res::POS_ACTIVATE)->GetSubMenu(vrex_res::POS_WORKSHOP);
    ASSERT_EQ(menu->GetMenuItemCount(), 16);
    EXPECT_EQ(menu->GetMenuString(0), "All");
    EXPECT_EQ(menu->GetMenuItemID(0), 650u);
    EXPECT_EQ(menu->GetMenuString(15), "WS15");
    EXPECT_EQ(menu->GetMenuItemID(15), 665u);
    EXPECT_EQ(client->GetWorkshopButtons(), 7);

    const int32_t first = manager.GetActiveTarget();
    const int32_t second = 1 - first;
    // Each bit of the mask is a workshop: 1 puts the window into workshop 0 only, and 2 in the
    // next call puts it into workshop 1 only.
    Slow_Text_Win* inZero =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE, first),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_WORKSHOP_MASK] = 1; });
    Slow_Text_Win* inOne =
        MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_TRACE, second),
                                  [](Win_Setting_Data& s) { s.layout.words[WL_WORKSHOP_MASK] = 2; });
    // No primary target: the windows switch, the active target stays.
    session->frame->EvCommand(651);
    EXPECT_EQ(client->GetActiveWorkshop(), 1);
    EXPECT_FALSE(inZero->IsWindowVisible());
    EXPECT_TRUE(inOne->IsWindowVisible());
    EXPECT_EQ(manager.GetActiveTarget(), first);
    // A primary target is activated with its workshop.
    client->SetWorkshopsPrimaryTarget(0, second);
    session->frame->EvCommand(650);
    EXPECT_EQ(manager.GetActiveTarget(), second);
    EXPECT_TRUE(inZero->IsWindowVisible());
    EXPECT_FALSE(inOne->IsWindowVisible());
    // Joining a workshop by target.
    client->ShowWorkshops(second, 1, 0);
    EXPECT_EQ(inOne->GetWorkshopMask(), 3);
    EXPECT_TRUE(inOne->IsWindowVisible());

    // A stopped target brings up the lowest workshop it is the primary target of, with the option on.
    client->SetWorkshopsPrimaryTarget(0, NO_TARGET);
    client->SetWorkshopsPrimaryTarget(5, first);
    client->SetWorkshopsPrimaryTarget(7, first);
    // Starts from workshop 3, which was given no primary target here, so staying there and moving
    // to 5 can be told apart. Both 5 and 7 name the target, and the lower one is expected.
    session->frame->EvCommand(653);
    TheSettings().SetIs(::POP_TO_HALTED_TARGET_WORKSHOP, 0);
    client->ActivateStoppedTarget(first);
    EXPECT_EQ(client->GetActiveWorkshop(), 3) << "option off";
    TheSettings().SetIs(::POP_TO_HALTED_TARGET_WORKSHOP, 1);
    client->ActivateStoppedTarget(first);
    EXPECT_EQ(client->GetActiveWorkshop(), 5);
    EXPECT_EQ(manager.GetActiveTarget(), first);

    // A primary target that is no target: warned when set and when activated; the windows still switch.
    g_shown.clear();
    // Only 0 and 1 are targets in this session. The bad index is warned about but still stored, so
    // that the activation below meets it again and warns for itself.
    client->SetWorkshopsPrimaryTarget(4, 9);
    EXPECT_TRUE(WasShown("Bad targetIndex::Vrex_Client::SetWorkshopsPrimaryTarget()"));
    EXPECT_EQ(client->GetWorkshopsPrimaryTarget(4), 9);
    session->frame->EvCommand(654);
    EXPECT_TRUE(WasShown("Bad targetIndex::Vrex_Client::ActivateWorkshop()"));
    EXPECT_EQ(client->GetActiveWorkshop(), 4);
    EXPECT_FALSE(inZero->IsWindowVisible());
    g_shown.clear();
    // The workshops go from 0 to 15, so 16 is the first index beyond them.
    client->SetWorkshopsPrimaryTarget(16, NO_TARGET);
    EXPECT_TRUE(WasShown("Bad index passed to SetWorkshopsPrimaryTarget()"));
    client->rename_workshop(2, "Scope");
    EXPECT_STREQ(client->GetWorkshopName(2), "Scope");
}

// The help viewer as a recorder: each launch appends its one argument to a file of the test's own.
class Help_Recorder {
public:
    // Writes a small shell script that adds its first argument as one line to the log. The log's
    // path is in single quotes, so a space in it does no harm, and ">>" keeps the lines of earlier
    // launches.
    explicit Help_Recorder(const fs::path& folder) : m_log(folder / "help.log") {
        const fs::path viewer = folder / "viewer.sh";
        WriteAll(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log.string() + "'\n");
        // A newly written file is not executable, so the script could not be started without this.
        fs::permissions(viewer, fs::perms::owner_all);
        ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    }
    // The variable belongs to the whole process, so it is removed again before later tests start
    // help.
    ~Help_Recorder() { ::unsetenv("VREX_HELP_VIEWER"); }
    // The launches so far, waiting for as many as expected: the viewer is not waited for.
    std::vector<std::string> Launches(size_t expected) const {
        std::vector<std::string> lines;
        // At most 200 tries of 20 milliseconds, about four seconds in all. If fewer launches
        // arrive, the lines found so far are returned and the caller's comparison fails. With 0
        // expected it returns after the first look.
        for (int32_t tries = 0; tries < 200; ++tries) {
            // The whole log is read again in each try, so the lines of the try before have to go
            // first. The log does not exist until the first launch, which counts as no lines.
            lines.clear();
            std::stringstream text(fs::exists(m_log) ? ReadAll(m_log) : "");
            for (std::string line; std::getline(text, line);) {
                lines.push_back(line);
            }
            if (lines.size() >= expected) {
                break;
            }
            // qWait() goes on handling Qt's events while it waits, where a plain sleep would hold
            // them up.
            QTest::qWait(20);
        }
        return lines;
    }

private:
    fs::path m_log;
};

// The expected manuals are named by full path in the folder of the program itself.
std::string ProgramFolder() {
    return fs::path(VREX_PROGRAM).parent_path().string();
}

TEST_F(TextWindows, HelpStartsTheViewerOnTheProgramsManualsAndTopics) {
    Help_Recorder recorder(folder.folder);
    // The expected manual names below are those for this kind of product, so the test ends here if
    // the example runs as another.
    ASSERT_TRUE(Manager().IsEDuzUroProduct()) << "the example's eTPU";
    Slow_Text_Win* script = MakeWindow<Slow_Text_Win>(*client, PartnerOf(*client, CM_PRIMARY_SCRIPT));
    script->SetFocus();
    // F1 is typed into the script window, so the page depends on the window's kind. The three
    // commands after it go through the frame and stand for menu choices.
    QTest::keyClick(script->GetViewHandle(), Qt::Key_F1);
    session->frame->EvCommand(2811);
    session->frame->EvCommand(157);
    session->frame->EvCommand(2818);
    const std::string folderName = ProgramFolder();
    // The viewers run side by side, so their lines come in any order.
    std::vector<std::string> launches = recorder.Launches(4);
    std::sort(launches.begin(), launches.end());
    std::vector<std::string> expected = {
        // F1 in a window opens its kind's page of the eTPU manual; a manual has no topic.
        folderName + "/etpu_sim_ref_manual.chm::HELP_WIN_SCRIPT.htm",
        folderName + "/toolkit_user_manual.chm",
        folderName + "/etpu_sim_ref_manual.chm::HELP_MENU_STEP.htm",
        folderName + "/assembler_ref_manual_fs.chm",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(launches, expected);
    EXPECT_EXIT(
        {
            PrintBoxes();
            client->OpenHelpFromWParam(2812);
        },
        testing::ExitedWithCode(1), "Unable to find helpcode from wparam, OpenHelpFromWParam\\(\\)");
}

TEST_F(TextWindows, TheAboutBoxNamesTheProductItsVersionAndRelease) {
    Help_Recorder recorder(folder.folder);
    std::string caption;
    std::string text;
    // The callback runs while the dialog is open, so everything the checks need is copied into
    // locals. If the label is missing, the text stays empty and the checks on it fail.
    owl::test::Answer("#150", win::IDOK, [&](QWidget* dialog) {
        caption = dialog->windowTitle().toStdString();
        if (auto* about = dialog->findChild<QLabel*>("111")) {
            text = about->text().toStdString();
        }
        dialog->adjustSize();
        EXPECT_TRUE(owl::test::SaveWidgetScreenshot(dialog, Screenshot("about_dialog.png")));
        // Its help id opens the logo page, by F1.
        QTest::keyClick(dialog, Qt::Key_F1);
    });
    session->frame->EvCommand(2802);
    const char* name = TheProductsInfo().GetDisplayName(TheSettings().GetRunningProduct());
    EXPECT_EQ(caption, std::string("About Orvanta Inc.'s ") + name + " ");
    EXPECT_TRUE(Has(text, name)) << text;
    int32_t major = 0;
    int32_t minor = 0;
    char build = ' ';
    // Fills in all three parts of the version, so the expected text follows the product table and
    // needs no change for a new release.
    ASSERT_TRUE(LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build));
    char version[64];
    // The minor number is padded to two digits: 3, 5 and 'A' give "Version 3.05 Build A".
    std::snprintf(version, sizeof version, "Version %d.%02d Build %c", major, minor, build);
    EXPECT_TRUE(Has(text, version)) << text;
    EXPECT_TRUE(Has(text, "Released on ")) << text;
    const std::vector<std::string> launches = recorder.Launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], ProgramFolder() + "/etpu_sim_ref_manual.chm::HELP_DLG_LOGO.htm");
}

// Works inside the open dialog: button 100 is pressed once, and button 102 twice with a new
// address breakpoint in between. The first report is read before the second press, because both
// are written to the same file.
TEST_F(TextWindows, TheDevelopmentDialogOpensTheOpcodeWindowAndWritesTheReportAnew) {
    Help_Recorder recorder(folder.folder);
    const fs::path report = folder.project / "DbgBpnts.Report";
    std::string first;
    owl::test::Answer("Development", win::IDOK, [&](QWidget* dialog) {
        dialog->adjustSize();
        EXPECT_TRUE(owl::test::SaveWidgetScreenshot(dialog, Screenshot("development_dialog.png")));
        dialog->findChild<QPushButton*>("100")->click();
        dialog->findChild<QPushButton*>("102")->click();
        // A report that was not written is read as empty here, so the callback can finish; that
        // the file exists is checked after the dialog has closed.
        first = fs::exists(report) ? ReadAll(report) : "";
        Manager().GetBkpntMgr().ToggleAddressBkpnt(0, 0x810);
        dialog->findChild<QPushButton*>("102")->click();
    });
    session->frame->EvCommand(2353);
    // Button 100 opened its window while the dialog was up. The list is taken after the command
    // has returned, when the dialog is closed.
    const std::vector<Top_Mdi_Win*> windows = Windows(*client);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->GetKind(), 46) << "the eTPU opcode window";
    EXPECT_TRUE(recorder.Launches(0).empty()) << "button 100 is the dialog's own, not help";
    ASSERT_TRUE(fs::exists(report));
    const std::string second = ReadAll(report);
    // The second report must differ from the first and name the new address, so the file was
    // written afresh and not left as it was.
    EXPECT_NE(second, first);
    EXPECT_TRUE(Has(second, "810") || Has(second, "0x810") || Has(second, "00000810")) << second;
    EXPECT_TRUE(owl::test::SaveScreenshot(*windows[0], Screenshot("opcode_placeholder.png")));
}

} // namespace
