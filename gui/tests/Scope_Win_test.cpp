// The logic analyzer window on copies of the bundled example run to 25 microseconds: its rows and
// waveforms checked by pixel where the time axis puts them, its view, cursors and read-outs, the mouse,
// its saved settings and its dialogs.

#include "gui/tests/Gui_Session.h"

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Logic_Dialog.h"
#include "gui/Scope_Win.h"
#include "gui/Slow_Text_Win.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "platform/owl/Menu.h"
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace {

using namespace gui_test;

// Index of the logic analyzer's entry in g_windowLayoutTable. Each settings object in these tests
// starts from that entry, so that the window creation makes a Scope_Win from it.
constexpr int32_t kScopeKind = 50;
constexpr uint64_t kMicro = 1000000000ull;

// Splits a 64-bit count over the middle and low words and leaves the high word as a new Time96 has
// it. For 5,040,000,000 fs, which is 5.04 us, the middle word becomes 1 and the low word
// 745,032,704. Times from 2^64 fs upwards can't be built this way; the zoom test multiplies a
// Time96 to get there.
Time96 Fs(uint64_t femtoseconds) {
    Time96 t;
    t.middle = static_cast<uint32_t>(femtoseconds >> 32);
    t.low = static_cast<uint32_t>(femtoseconds);
    return t;
}

// Rounds to a whole nanosecond before scaling to femtoseconds. A decimal such as 5.04 has no exact
// binary form, so truncating the product could give 5039 ns; adding 0.5 first makes it 5040 ns and
// thus 5,040,000,000 fs. The argument must not be negative, since the result is converted to an
// unsigned count.
Time96 Us(double microseconds) {
    return Fs(static_cast<uint64_t>(microseconds * 1000.0 + 0.5) * 1000000ull);
}

// Converts a time to the form the settings record stores, most significant word first and with a
// zero fourth word. Expected values go through it too, so records can be compared with ==.
Win_Time W(const Time96& t) {
    return Win_Time{t.high, t.middle, t.low, 0};
}

// Gives a plain number that a failed comparison can print legibly. The high word is dropped, so
// two times that differ only there would look equal; where a value may reach 2^64 fs the tests
// compare the Time96 values themselves.
uint64_t AsFs(const Time96& t) {
    return (static_cast<uint64_t>(t.middle) << 32) | t.low;
}

// One message box as the program asked for it. Null captions and texts are stored as empty
// strings.
struct Shown {
    std::string caption;
    std::string text;
    uint32_t type;
};

// The boxes recorded since the last clear, oldest first. Tests that count boxes either clear it
// first or count on from the earlier total.
std::vector<Shown> g_shown;
// The answer the next boxes get; OK when none is set.
std::vector<int32_t> g_answers;

// Replaces the message box service, so that no box waits for a person: each is recorded and
// answered from the front of g_answers. Both lists are globals and are emptied here, which keeps
// one test's leftovers out of the next. Dialogs don't come this way; those are answered through
// owl::test::Answer.
void RecordBoxes() {
    g_shown.clear();
    g_answers.clear();
    win::SetMessageBoxService([](void*, const char* text, const char* caption, uint32_t type) {
        g_shown.push_back({caption ? caption : "", text ? text : "", type});
        if (!g_answers.empty()) {
            const int32_t answer = g_answers.front();
            // Each answer serves one box. With {IDNO} set, the first box gets No and a second one
            // falls back to OK.
            g_answers.erase(g_answers.begin());
            return answer;
        }
        return win::IDOK;
    });
}

// The pixel tests compare these colours exactly, so a change to the window's palette has to be
// repeated here. Red is the selected row's waveform and black that of another row; kEven lies
// behind row 0 and white behind row 1; the two right-cursor greens are its base and the dots over
// it.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kEven(240, 240, 255);
const QColor kLeftActive(50, 50, 255);
const QColor kRightBase(0, 255, 0);
const QColor kRightInactive(0, 127, 0);
const QColor kYellow(255, 255, 0);
const QColor kOverlay(254, 208, 85);

// Starts the whole program on the example project for each test and offers the steps the tests
// share: running the target, opening an analyzer window, taking its picture and reading the
// recorded changes.
class ScopeWindows : public testing::Test {
protected:
    // The order matters. The first idle call performs the start-up opening with its About box,
    // which the session has an answer waiting for; only then does RecordBoxes take over the
    // message boxes, so g_shown begins empty of start-up boxes.
    void SetUp() override {
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + folder.Example().string()});
        client = session->client;
        client->IdleAction(0);
        RecordBoxes();
    }
    // Ends the program while the test is still active, so the session's own check for unused
    // answers counts towards this test, and before the folder with its files is removed. The
    // client pointer is not valid after this.
    void TearDown() override { session.reset(); }
    // Runs the target that many microseconds on from its present time, with at most 200 idle
    // calls, and checks that it stopped because the time was reached. A failed assertion here
    // leaves only this helper, not the test that called it.
    void RunTo(int32_t microseconds) {
        RunForMicroseconds(Manager(), microseconds);
        session->IdleUntilStopped(200);
        ASSERT_EQ(Manager().GetStopReason(), STOP_TIME_REACHED);
    }
    Top_Obj_Mgr& Manager() { return client->GetObjMgr(); }
    Top_Target& Target() { return *Manager().GetTarget(Manager().GetActiveTarget()); }

    // A window made by the window creation from a record with these rows, over 0 to 30 microseconds.
    Scope_Win* Open(const std::vector<std::string>& rows, bool withRecord = true,
                    const std::function<void(Win_Setting_Data&)>& adjust = {}) {
        // The record starts from the table's defaults and then gets a fixed position: 1000 pixels
        // wide and 600 high, with its corner at 10, 10. The row names go into the texts in order,
        // the first for row 0.
        Win_Setting_Data info(g_windowLayoutTable[kScopeKind]);
        info.layout.words[WL_TARGET] = Manager().GetActiveTarget();
        info.layout.words[WL_LEFT] = 10;
        info.layout.words[WL_TOP] = 10;
        info.layout.words[WL_RIGHT] = 1010;
        info.layout.words[WL_BOTTOM] = 610;
        for (const std::string& row : rows) {
            info.texts.add_back(row.c_str(), String_List::ADD_BACK);
        }
        // Without a record the window has to choose its own view, check boxes and Auto-Scroll,
        // which the settings test looks at.
        if (withRecord) {
            Win_Scope_Setting& record = info.MakeScope();
            record.leftTime = W(Time96{});
            record.timeWidth = W(Us(30));
            // Every stored zoom pair gets a span of 8 us, a value no zoom in these tests produces
            // from the 30 us view, so a ring entry that was never pushed can be told from one that
            // was.
            for (int32_t n = 0; n < Win_Scope_Setting::kZoomLevels; ++n) {
                record.zoomTimeWidth[n] = W(Us(8));
            }
            record.leftCursorTime = W(Us(2));
            // Despite its name this field holds the right cursor's time, not its distance from the
            // left one: the settings test puts the cursors at 3 and 9 us and finds 9 us saved
            // here.
            record.rightCursorWidth = W(Us(22));
            record.isScroll = 0;
            record.behaviorDisplay = 0;
        }
        // Called last, so that a test can override any of the values above, the window's size
        // included.
        if (adjust) {
            adjust(info);
        }
        // The cast gives null when the creation fails or makes another kind of window. The
        // expectation records that and the helper still returns, so callers assert on the pointer
        // before using it.
        auto* window = dynamic_cast<Scope_Win*>(client->create_window(info));
        EXPECT_NE(window, nullptr);
        if (window) {
            window->BringWindowToTop();
        }
        // Lets the pending layout and paint events run, so that the caller finds the rows and the
        // trace area in place.
        QApplication::processEvents();
        return window;
    }
    // Forces a full repaint and lets it finish before the view is grabbed, so the picture shows
    // the state set just before the call. Its pixel coordinates are the view's own, the same that
    // GetTraceArea and XAtTime use.
    QImage Picture(Scope_Win& window) {
        window.Invalidate();
        QApplication::processEvents();
        return window.GetViewHandle()->grab().toImage();
    }
    // The recorded times of a node's changes up to now, the first entry's included.
    std::vector<Time96> Changes(int32_t node) {
        std::vector<Time96> times;
        Tpu_Sim_Scope_Data& data = *Target().vtt_GetScopeData();
        Pin_Node_Cursor cursor;
        cursor.node = node;
        // A nonzero result means that the node has no recorded state, and the list stays empty.
        if (data.GetFirstNodeState(cursor, false) != 0) {
            return times;
        }
        const Time96 now = Manager().GetTime().GetCurrentTime();
        // The walk stops at the first change after now. The comparison is written as "not now
        // before change", which keeps a change that falls exactly on now.
        while (data.GetNextNodeChange(cursor, false) == 0 && !(now < cursor.time)) {
            times.push_back(cursor.time);
        }
        return times;
    }

    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    Vrex_Client* client = nullptr;
};

// The height half-way between a row's two signal levels. A level line runs near the top or the
// bottom of the row, so only the vertical stroke of an edge crosses this height; the tests rely on
// that to tell edges from levels.
int32_t Mid(Scope_Chan_List& row) {
    return (row.GetTop() + row.GetBottom()) / 2;
}

// The columns of the row with a pixel of that colour half-way down it.
std::vector<int32_t> EdgeColumns(const QImage& picture, Scope_Chan_List& row, int32_t from, int32_t to,
                                 const QColor& colour) {
    // Both ends of the range are looked at. A column is listed once however many changes share it,
    // and the result is in ascending order, so it can be compared directly with columns computed
    // from ascending times.
    std::vector<int32_t> columns;
    for (int32_t x = from; x <= to; ++x) {
        if (picture.pixelColor(x, Mid(row)) == colour) {
            columns.push_back(x);
        }
    }
    return columns;
}

// Compares the picture with the recorded data: the expected columns come from the node's recorded
// times through XAtTime, not from fixed pixel numbers, so the test survives a change of layout.
// The view covers 0 to 30 us and the run ends at 25 us, which leaves a stretch on the right where
// nothing may be drawn.
TEST_F(ScopeWindows, TheExampleRunShowsEveryEdgeAndLevelWhereTheTimeAxisPutsIt) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    const Tpu_Vector& names = *Target().vtt_GetVector();
    // Row 0 is the selected row in a new window and its waveform is therefore red; row 1 stays
    // black.
    Scope_Chan_List& toggle = window->Row(0);
    Scope_Chan_List& edges = window->Row(1);
    ASSERT_EQ(toggle.GetNode(), names.node_by_name("Toggle"));
    ASSERT_EQ(edges.GetNode(), names.node_by_name("Edges"));
    // Only two names were given, so row 2 has no node and reads "[OFF]".
    EXPECT_EQ(window->Row(2).GetNode(), Scope_Chan_List::kNoNode);
    EXPECT_EQ(window->Row(2).GetSelText(63), "[OFF]");

    const std::vector<Time96> toggles = Changes(toggle.GetNode());
    // The toggle changes at 5.04, 10.04, 15.04 and 20.04 us. The next change would be at 25.04 us,
    // after the run's end.
    ASSERT_EQ(toggles.size(), 4u);
    EXPECT_EQ(AsFs(toggles[0]), AsFs(Us(5.04)));
    const std::vector<Time96> inputs = Changes(edges.GetNode());
    EXPECT_EQ(inputs.size(), 6u) << "the vector's six edges";

    const QImage picture = Picture(*window);
    const owl::TRect area = window->GetTraceArea();
    const int32_t xL = window->LeftCursorX();
    const int32_t xR = window->RightCursorX();
    const int32_t xNow = window->XAtTime(Manager().GetTime().GetCurrentTime());
    // Every edge where its time falls, the selected row in red, the other in black.
    std::vector<int32_t> expected;
    for (const Time96& t : toggles) {
        expected.push_back(window->XAtTime(t));
    }
    // The whole width is searched, so an extra edge fails the comparison just as a missing one
    // does.
    std::vector<int32_t> seen = EdgeColumns(picture, toggle, area.left, area.right, kRed);
    EXPECT_EQ(seen, expected);
    expected.clear();
    for (const Time96& t : inputs) {
        expected.push_back(window->XAtTime(t));
    }
    seen = EdgeColumns(picture, edges, area.left, area.right, kBlack);
    EXPECT_EQ(seen, expected);
    // Levels: low before the first toggle, high after it, on the rows' own lines.
    const int32_t before = (area.left + window->XAtTime(toggles[0])) / 2 + 1;
    const int32_t after = (window->XAtTime(toggles[0]) + window->XAtTime(toggles[1])) / 2;
    EXPECT_EQ(picture.pixelColor(before, toggle.GetBottom() - 4), kRed);
    EXPECT_EQ(picture.pixelColor(before, toggle.GetTop() + 2), kEven);
    EXPECT_EQ(picture.pixelColor(after, toggle.GetTop() + 2), kRed);
    EXPECT_EQ(picture.pixelColor(after, toggle.GetBottom() - 4), kEven);
    // The view ends after now: every waveform stops at now's column.
    EXPECT_EQ(picture.pixelColor(xNow - 1, toggle.GetBottom() - 4), kRed);
    // Two columns past now both rows show their plain background, although the view goes on to 30
    // us.
    EXPECT_EQ(picture.pixelColor(xNow + 2, toggle.GetBottom() - 4), kEven);
    EXPECT_EQ(picture.pixelColor(xNow + 2, edges.GetBottom() - 4), kWhite);
    EXPECT_EQ(picture.pixelColor(xNow - 1, edges.GetBottom() - 4), kBlack);
    // Row backgrounds, and none for a row without a node.
    EXPECT_EQ(picture.pixelColor(area.right - 2, Mid(toggle) - 3), kEven);
    EXPECT_EQ(picture.pixelColor(area.right - 2, Mid(edges) - 3), kWhite);
    EXPECT_NE(picture.pixelColor(area.right - 2, Mid(window->Row(2))), kWhite);
    // The cursors: the left one active and solid, the right one green under its dots.
    EXPECT_EQ(xL, window->XAtTime(Us(2)));
    // Row 3 has no node, so nothing is drawn over the cursor at this height.
    EXPECT_EQ(picture.pixelColor(xL, Mid(window->Row(3))), kLeftActive);
    int32_t base = 0;
    int32_t dots = 0;
    // The inactive cursor mixes two greens along its column, and which of them a given pixel has
    // depends on the dot pattern. Counting both over the full height avoids relying on the
    // pattern's phase.
    for (int32_t y = area.top; y < area.bottom; ++y) {
        base += picture.pixelColor(xR, y) == kRightBase;
        dots += picture.pixelColor(xR, y) == kRightInactive;
    }
    EXPECT_GT(base, 10);
    EXPECT_GT(dots, 10);
    // Both cursors' line along the top, and the active cursor's bars.
    EXPECT_EQ(picture.pixelColor(xL + 4, area.bottom), kLeftActive);

    // The nine read-outs.
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_CURRENT).GetText().rfind("Current Time:   ", 0), 0u);
    // The earlier check finds the label at the very start of the text (rfind at position 0); this
    // one makes sure that the run's 25 us follows somewhere after it.
    EXPECT_NE(window->ReadoutLabel(Scope_Win::RO_CURRENT).GetText().find("25"), std::string::npos);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR).GetText().rfind("Left Cursor: ", 0), 0u);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_DELTA).GetText().rfind("Delta Cursor:   ", 0), 0u);
    // The mouse has not been over the trace area yet, so its read-out is the bare label.
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_MOUSE).GetText(), "Mouse: ");
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("logic_analyzer_run.png")));
}

// Covers two matters of one window: changes that crowd into a single column, and the context time
// that a click in another window sets.
TEST_F(ScopeWindows, SeveralTransitionsInOneColumnGiveOneEdgeAndAClickedRecordShowsItsContext) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    Scope_Chan_List& edges = window->Row(1);
    // Every edge of the input within the view's first column.
    window->SetView(Time96{}, Us(60000));
    // The span is 60,000 us and the trace area is narrower than the 1000 pixel window, so one
    // column stands for at least 60 us. The whole 25 us run fits into the first column, and the
    // six changes must leave one edge there and none elsewhere.
    QImage picture = Picture(*window);
    const owl::TRect area = window->GetTraceArea();
    EXPECT_EQ(EdgeColumns(picture, edges, area.left, area.right, kBlack), std::vector<int32_t>{area.left});

    // A click on a record of the trace window makes its time the context time, marked in yellow.
    window->SetView(Time96{}, Us(30));
    // The trace window belongs to the target, so its function code is derived from the base code
    // 1280 and the active target's number. The partner must exist before its window can be opened
    // with the same code.
    Top_Partner* trace = Manager().GetPartnerClassFromDynamicFunctionCode(
        Manager().GetDynamicFunctionCode(1280, Manager().GetActiveTarget()));
    ASSERT_NE(trace, nullptr);
    auto* records = dynamic_cast<Slow_Text_Win*>(
        client->open_partner_window(Manager().GetDynamicFunctionCode(1280, Manager().GetActiveTarget())));
    ASSERT_NE(records, nullptr);
    records->Navigate(321);
    // A height of two lines plus 2 pixels lies inside the third line shown, so the click selects a
    // record rather than a border between two.
    records->EvLButtonDown({30, 2 * records->GetLineHeight() + 2});
    Time96 context;
    // The flag tells whether a context time has been set at all; without it the time would mean
    // nothing.
    bool valid = false;
    Manager().GetContextTime(context, valid);
    ASSERT_TRUE(valid);
    // Opening the trace window put another window in front, so the analyzer is raised again before
    // its picture is taken.
    window->BringWindowToTop();
    picture = Picture(*window);
    const int32_t x = window->XAtTime(context);
    // Row 4 has no node, so the yellow marker can't be hidden by a waveform here.
    EXPECT_EQ(picture.pixelColor(x, Mid(window->Row(4))), kYellow);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_CONTEXT).GetText().rfind("Context: ", 0), 0u);
    // Longer than the label alone, which means that a time is shown after it.
    EXPECT_GT(window->ReadoutLabel(Scope_Win::RO_CONTEXT).GetText().size(), std::strlen("Context: "));
}

// The view keeps its start and its span; its end is their sum.
Time96 End(Scope_Win& window) {
    return Time96::Add(window.GetViewStart(), window.GetViewSpan());
}

// Command 2209 divides the span by four, 2207 multiplies it by four, 2210 fits the view to the
// cursors and 2211 goes back through the stored views. The table checks the arithmetic with its
// limits, and the second half checks the ring of stored views.
TEST_F(ScopeWindows, ZoomingClampsTheSpanZoomToCursorsAndZoomBackCycleTheRing) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle"});
    ASSERT_NE(window, nullptr);
    // The greatest span, 10^21 fs, doesn't fit into 64 bits: it is built by multiplying 10^18 by
    // 1000 and needs the high word.
    const Time96 kilo = [] {
        Time96 t = Fs(1000000000000000000ull);
        Time96::MulU32(t, 1000);
        return t;
    }();
    struct Case {
        const char* what;
        Time96 start;
        Time96 span;
        uint32_t command;
        Time96 startAfter;
        Time96 spanAfter;
    };
    Time96 halfKilo = kilo;
    Time96::DivU32(halfKilo, 2);
    // In the first case the view 0 to 3,000,000 fs holds neither cursor, so it zooms about its
    // middle: 1,500,000 less half of the quarter span, 375,000, is 1,125,000, while the span of
    // 750,000 is raised to the floor of 1,000,000. In the second the active cursor at 2 us is the
    // centre of the new 2 us span, hence the start at 1 us. In the third the middle, 12 us, less
    // half of 16 us gives 4 us.
    const Case cases[] = {
        {"zoom in to the 1 ns floor", Time96{}, Fs(3000000), 2209, Fs(1125000), Fs(1000000)},
        {"zoom in about the active cursor", Us(0), Us(8), 2209, Us(1), Us(2)},
        {"zoom out about the view's middle", Us(10), Us(4), 2207, Us(4), Us(16)},
        {"zoom out to the 1000 s ceiling", Time96{}, halfKilo, 2207, Time96{}, kilo},
    };
    for (const Case& c : cases) {
        window->SetView(c.start, c.span);
        // The left cursor at 2 us is the active one, and zooming in centres on it when it lies in
        // the view.
        window->SetCursors(Us(2), Us(6));
        window->PostCommand(c.command);
        EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(c.startAfter)) << c.what;
        // Spans are compared as whole Time96 values, because the ceiling would lose its high word
        // in AsFs. The starts are small enough for it.
        EXPECT_EQ(window->GetViewSpan(), c.spanAfter) << c.what;
    }
    // Zoom to the cursors: a 64th of their distance either side.
    window->SetCursors(Fs(10000000), Fs(74000000));
    // The cursors are 64,000,000 fs apart, so the margin is 1,000,000 on each side: the start is
    // 10,000,000 less 1,000,000, and the span is 64,000,000 plus twice the margin.
    window->PostCommand(2210);
    EXPECT_EQ(AsFs(window->GetViewStart()), 9000000u);
    EXPECT_EQ(AsFs(window->GetViewSpan()), 66000000u);

    // Zoom back cycles the five pairs of the ring and the view: it never empties.
    Scope_Win* fresh = Open({"Toggle"});
    ASSERT_NE(fresh, nullptr);
    // A second window is used because its ring still holds the five 8 us spans from the record;
    // the first window's ring has been filled by the cases above.
    fresh->SetCursors(Us(2), Us(6));
    fresh->PostCommand(2209); // pushes (0, 30 us), shows 7.5 us
    fresh->PostCommand(2209); // pushes (0, 7.5 us), shows 1.875 us
    // Two pushes leave the spans 8, 8, 8, 30 and 7.5 us in the ring with 1.875 us in view. Each
    // step back shows the newest stored span and puts the current view in at the oldest end. So
    // 7.5, 30, 8, 8, 8 and 1.875 follow one another, six views in all, and then the round starts
    // again with 7.5.
    const uint64_t spans[] = {7500, 30000, 8000, 8000, 8000, 1875, 7500, 30000};
    for (uint64_t span : spans) {
        fresh->PostCommand(2211);
        EXPECT_EQ(AsFs(fresh->GetViewSpan()), span * 1000000ull);
    }
}

// Drives the bar through its codes from the same starting view each time, and compares both the
// new start and the position the bar takes afterwards.
TEST_F(ScopeWindows, ScrollCodesMoveTheViewAndTheBarStandsWhereTheStartIs) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle"});
    ASSERT_NE(window, nullptr);
    // The bar is told the code directly, in place of a mouse on the widget. A position runs from 0
    // to 10000.
    owl::TChildScrollBar& bar = window->HorizontalBar();
    struct Case {
        uint32_t code;
        int32_t thumb;
        double start; // microseconds
        int32_t position;
    };
    // Now 25 us and a span of 5 us: the last start is 20.5 us.
    const Case cases[] = {
        {owl::SB_LINELEFT, 0, 9, 4390},
        {owl::SB_LINERIGHT, 0, 11, 5365},
        {owl::SB_PAGELEFT, 0, 5, 2439},
        {owl::SB_PAGERIGHT, 0, 15, 7317},
        {owl::SB_LEFT, 0, 0, 0},
        {owl::SB_RIGHT, 0, 20.5, 10000},
        {owl::SB_THUMBTRACK, 6000, 12, 5853},
    };
    // A line is a fifth of the span, 1 us here, and a page is the whole span. The last start
    // leaves a tenth of the span empty after now: 25 - 0.9 x 5 = 20.5 us. After a scroll the
    // position is the start's share of that: 9 / 20.5 gives 4390.
    for (const Case& c : cases) {
        window->SetView(Us(10), Us(5));
        window->Layout(window->GetFirstRow(), true);
        // Layout measures against now less a full span: 10 / 20 gives 5000. A thumb position is
        // read the same way, so 6000 means 0.6 x 20 = 12 us, and the bar then settles at 12 /
        // 20.5, or 5853.
        ASSERT_EQ(bar.GetPosition(), 5000);
        bar.Action(c.code, c.thumb);
        EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(c.start))) << "code " << c.code;
        EXPECT_EQ(bar.GetPosition(), c.position) << "code " << c.code;
    }
    // All the data in one view: the bar stands in the middle, the end of data is the start.
    window->SetView(Us(3), Us(30));
    // With a span of 30 us and only 25 us of data there is no later start to scroll to. The start
    // goes to zero rather than below it, and the thumb at 7000 has nothing to move.
    window->PostCommand(2201);
    EXPECT_EQ(window->GetViewStart(), Time96{});
    EXPECT_EQ(bar.GetPosition(), 5000);
    window->Layout(window->GetFirstRow(), true);
    bar.Action(owl::SB_THUMBTRACK, 7000);
    EXPECT_EQ(window->GetViewStart(), Time96{});
    // A scroll keeps the cursors in reach of the view.
    window->SetView(Us(10), Us(5));
    window->SetCursors(Us(2), Us(6));
    window->Layout(window->GetFirstRow(), true);
    bar.Action(owl::SB_LINERIGHT);
    // The line to the right brings the view to 11 to 16 us. Both cursors lay left of it, so the
    // right one is pulled from 6 us to the view's left edge.
    EXPECT_EQ(AsFs(window->GetRightCursor()), AsFs(Us(11)));
    window->SetCursors(Us(2), Us(24));
    window->SetView(Us(10), Us(5));
    window->PostCommand(2200);
    // The cursors at 2 and 24 us stood on either side of the view, and command 2200 leaves both
    // times as they are.
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(2)));
    EXPECT_EQ(AsFs(window->GetRightCursor()), AsFs(Us(24)));
}

// Checks the places of cursors outside the view, the scrolling that brings a time into view, and
// the texts of the read-outs in both time displays.
TEST_F(ScopeWindows, CursorColumnsScrollingATimeIntoViewAndReadoutsInTimeAndClocks) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle"});
    ASSERT_NE(window, nullptr);
    const owl::TRect area = window->GetTraceArea();
    // The width of the trace area in columns. The expected places are fractions of it, so they
    // follow the layout.
    const int32_t d = area.right - area.left;
    struct Columns {
        double left;
        double right;
        int32_t xL;
        int32_t xR;
    };
    // The view is 10 to 20 us. Two cursors left of it are put a sixteenth of the width apart, with
    // the right one on the left edge; two cursors right of it mirror that on the right edge.
    // Inside, 12 and 15 us fall at a fifth and a half of the width.
    window->SetView(Us(10), Us(10));
    const Columns columns[] = {
        {2, 5, area.left - d / 16, area.left},
        {22, 28, area.right, area.right + d / 16},
        {12, 15, area.left + d / 5, area.left + d / 2},
    };
    for (const Columns& c : columns) {
        window->SetCursors(Us(c.left), Us(c.right));
        EXPECT_EQ(window->LeftCursorX(), c.xL) << c.left;
        EXPECT_EQ(window->RightCursorX(), c.xR) << c.right;
    }
    // Both left of the view: only the right one is drawn, on the left edge.
    window->SetCursors(Us(2), Us(5));
    QImage picture = Picture(*window);
    int32_t right = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const QColor c = picture.pixelColor(area.left, y);
        // Either green counts, since the inactive cursor is dotted. The left cursor's place is
        // outside the trace area and must stay free of its colour.
        right += c == kRightBase || c == kRightInactive;
        EXPECT_NE(picture.pixelColor(area.left - d / 16, y), kLeftActive);
    }
    // The cursor fills its column from top to bottom apart from a few pixels, for which 4 are
    // allowed.
    EXPECT_GT(right, area.bottom - area.top - 4);

    struct Scrolled {
        double time;
        double start;
    };
    // A tenth of the span is kept before or after the time.
    const Scrolled scrolled[] = {{3, 2}, {0.25, 0}, {30, 21}, {15, 10}};
    // With a span of 10 us the margin is 1 us. For 3 us the start becomes 2; for 0.25 us it would
    // be negative and becomes 0; for 30 us the time is put 9 us after the start, so the start is
    // 21. The time 15 us is already in view and nothing moves.
    for (const Scrolled& c : scrolled) {
        window->SetView(Us(10), Us(10));
        window->ScrollToTime(Us(c.time));
        EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(c.start))) << c.time;
    }

    window->SetCursors(Us(2), Us(22));
    // The picture is taken only for the repaint it causes, which brings the read-outs up to date.
    Picture(*window);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR).GetText(), "Left Cursor: 2.000 uS");
    // The right cursor at 22 us less the left one at 2 us.
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_DELTA).GetText(), "Delta Cursor:   20.000 uS");
    // In clocks of the example's 10 ns period.
    window->SetTimeDisplay(1);
    Picture(*window);
    // Clocks are shown in hexadecimal: 2 us are 200 periods of 10 ns, or C8, and the 22 us of the
    // right cursor are 2200, or 898.
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR).GetText(), "Left Cursor: 0000000C8");
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_RIGHT_CURSOR).GetText(), "Right Cursor: 000000898");
}

// A press, moves and a release with the left button, as a person drags.
void Drag(QWidget* view, QPoint from, QPoint to) {
    // The move is made in two steps, so the view sees a position on the way before the final one,
    // and the release comes at the same point as the last move.
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    const QPoint middle = (from + to) / 2;
    QTest::mouseMove(view, middle);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// The rectangle is taken to be in the view's coordinates, which lets the point be used directly
// for mouse events sent to the view.
QPoint CentreOf(MyStatic& label) {
    const owl::TRect r = label.GetRect();
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// When a dragged cursor crosses the other, the two change places: the left one stops where the
// right one was and the drag goes on as a drag of the right one. This keeps the left cursor from
// ever lying after the right one.
TEST_F(ScopeWindows, DraggingTheLeftCursorPastTheRightOneGoesOnAsTheRightOne) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    QWidget* view = window->GetViewHandle();
    const int32_t y = Mid(window->Row(3));
    // The time is remembered before the drag, because the left cursor must end up exactly on it.
    const Time96 right = window->GetRightCursor();
    const int32_t to = window->RightCursorX() + 60;
    // The press is one column beside the cursor's line, so it also shows that a near hit takes
    // hold of the cursor.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(window->LeftCursorX() + 1, y));
    EXPECT_EQ(window->GetDragState(), Scope_Win::DRAG_LEFT);
    QTest::mouseMove(view, QPoint(to, y));
    EXPECT_EQ(window->GetDragState(), Scope_Win::DRAG_RIGHT) << "the drag went on with the right cursor";
    EXPECT_EQ(window->GetLeftCursor(), right);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(to, y));
    EXPECT_EQ(window->GetDragState(), Scope_Win::DRAG_NONE);
    // The active cursor is the one that was dragged last, so the exchange also makes the right
    // one, number 1, active.
    EXPECT_EQ(window->GetActiveCursor(), 1);
    EXPECT_EQ(window->GetLeftCursor(), right);
    // The expected time is taken from the column and not from the drag's distance, since one
    // column stands for a range of times.
    EXPECT_EQ(window->GetRightCursor(), window->TimeAtX(to));
    // Released beyond the area's edge: the cursor stops one column inside it.
    const owl::TRect area = window->GetTraceArea();
    Drag(view, QPoint(window->RightCursorX(), y), QPoint(area.right + 40, y));
    // The drop is 40 columns beyond the area. The cursor must still be inside it afterwards, at
    // its last column.
    EXPECT_EQ(window->GetRightCursor(), window->TimeAtX(area.right - 1));
}

// A read-out's time can be dragged onto another read-out or into the trace area, and the target
// decides what happens to it. The steps build on each other: each starts from the view and cursors
// the former left, unless it sets them itself.
TEST_F(ScopeWindows, ATimeDroppedOnAReadoutOrTheTraceArea) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    QWidget* view = window->GetViewHandle();
    const Time96 now = Manager().GetTime().GetCurrentTime();
    // The current time onto the view end: the view ends at now.
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_CURRENT)),
         CentreOf(window->ReadoutLabel(Scope_Win::RO_VIEW_END)));
    // Moving the 30 us view to end at 25 us would put its start before zero. The start therefore
    // stays at zero, and the span shrinks to 25 us.
    EXPECT_EQ(window->GetViewStart(), Time96{});
    EXPECT_EQ(AsFs(End(*window)), AsFs(now));
    // A wider view ending at now keeps its span.
    window->SetView(Time96{}, Us(10));
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_CURRENT)),
         CentreOf(window->ReadoutLabel(Scope_Win::RO_VIEW_END)));
    // Here the span fits: 25 us less 10 us gives a start of 15 us.
    EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(15)));
    EXPECT_EQ(AsFs(End(*window)), AsFs(now));
    // The view start onto the right cursor: the cursors are ordered again, the active one toggles.
    window->SetCursors(Us(16), Us(20));
    const int32_t active = window->GetActiveCursor();
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_VIEW_START)),
         CentreOf(window->ReadoutLabel(Scope_Win::RO_RIGHT_CURSOR)));
    // The right cursor receives 15 us while the left one is at 16 us. They are put in order as 15
    // and 16, and the active number changes, so that it goes on meaning the same cursor.
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(15)));
    EXPECT_EQ(AsFs(window->GetRightCursor()), AsFs(Us(16)));
    EXPECT_NE(window->GetActiveCursor(), active);
    EXPECT_EQ(window->GetDragState(), Scope_Win::DRAG_NONE);
    // The mouse read-out has no time to drag.
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_MOUSE)),
         CentreOf(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR)));
    // The left cursor still has the time from the previous drop.
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(15)));

    // The left cursor's time onto the current time: the run goes back there, reset first.
    window->SetCursors(Us(12), Us(16));
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR)),
         CentreOf(window->ReadoutLabel(Scope_Win::RO_CURRENT)));
    // The target of 12 us lies before now, 25 us. Time can't run backwards, so the target is reset
    // at once, while the run itself is posted and starts only with the next round of events.
    EXPECT_EQ(Manager().GetTime().GetCurrentTime(), Time96{}) << "reset before the posted run";
    EXPECT_FALSE(Manager().IsRunning(0)) << "the run starts once the handler has returned";
    QApplication::processEvents();
    EXPECT_TRUE(Manager().IsRunning(0));
    // Starting the run is not enough: the simulation advances in the idle calls, so they are made
    // until it stops.
    session->IdleUntilStopped(200);
    EXPECT_EQ(AsFs(Manager().GetTime().GetCurrentTime()), AsFs(Us(12)));

    // A time dropped in the trace area runs there, forwards without a reset.
    window->SetView(Time96{}, Us(30));
    window->SetCursors(Us(14), Us(18));
    const int32_t y = Mid(window->Row(5));
    // The column used for the drop stands for 5 us, but the run goes to 18 us: what counts is the
    // time that was dragged, not the place where it lands. With now at 12 us this is a run
    // forwards.
    Drag(view, CentreOf(window->ReadoutLabel(Scope_Win::RO_RIGHT_CURSOR)), QPoint(window->XAtTime(Us(5)), y));
    QApplication::processEvents();
    session->IdleUntilStopped(200);
    EXPECT_EQ(AsFs(Manager().GetTime().GetCurrentTime()), AsFs(Us(18)));
}

// The time under the mouse becomes the run's target. An earlier time needs a reset first, a later
// one goes on from now.
TEST_F(ScopeWindows, ARightClickInTheTraceAreaRunsToItsTime) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    QWidget* view = window->GetViewHandle();
    const int32_t y = Mid(window->Row(4));
    const int32_t x = window->XAtTime(Us(10));
    // The column's own time is used as the target, because a column covers a range and its time
    // need not be exactly 10 us.
    const Time96 target = window->TimeAtX(x);
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(x, y));
    EXPECT_EQ(Manager().GetTime().GetCurrentTime(), Time96{}) << "before now: reset first";
    QApplication::processEvents();
    session->IdleUntilStopped(200);
    EXPECT_EQ(Manager().GetStopReason(), STOP_TIME_REACHED);
    const Time96 reached = Manager().GetTime().GetCurrentTime();
    // The run stops at the first step at or after the target, so it may be a little late but never
    // early.
    EXPECT_FALSE(reached < target);
    // Within one step of the eTPU's clock.
    EXPECT_LT(AsFs(reached) - AsFs(target), 20000000u);
    // Ahead of now: no reset.
    const int32_t later = window->XAtTime(Us(20));
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(later, y));
    // Had there been a reset, the time would now be zero and so less than the time reached before.
    EXPECT_FALSE(Manager().GetTime().GetCurrentTime() < reached);
    QApplication::processEvents();
    session->IdleUntilStopped(200);
    EXPECT_FALSE(Manager().GetTime().GetCurrentTime() < window->TimeAtX(later));
}

// Command 309 moves the active cursor to the next transition of the selected row and 311 to the
// previous one. Past the last change the cursor goes to now, and before the first one to zero.
TEST_F(ScopeWindows, NextAndPreviousTransitionWithAndWithoutTheOverlay) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    const Time96 now = Manager().GetTime().GetCurrentTime();
    struct Step {
        uint32_t command;
        double to; // microseconds; -1 for now
    };
    // The left cursor at 2 us is active; the toggle changes at 5.04, 10.04, 15.04 and 20.04.
    window->SetCursors(Us(2), Us(28));
    const Step steps[] = {{309, 5.04},  {309, 10.04}, {309, 15.04}, {309, 20.04}, {309, -1},
                          {311, 20.04}, {311, 15.04}, {311, 10.04}, {311, 5.04},  {311, 0}};
    // Each step starts from where the previous one left the cursor. The right cursor waits at 28
    // us, beyond every stop, so the left one never crosses it and stays the active one.
    for (const Step& step : steps) {
        window->PostCommand(step.command);
        const Time96 expected = step.to < 0 ? now : Us(step.to);
        EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(expected)) << step.command << " to " << step.to;
        ASSERT_EQ(window->GetActiveCursor(), 0);
    }
    // With the overlay of the running behaviour file: its own changes are stops too, and its next change
    // after the recorded ones (25.04 us) lies after now, so the next stop is now.
    window->SetCursors(Us(19), Us(28));
    // SetCheck alone sets the box without a click, and that is enough for the overlay to take
    // part; the assertion confirms it before the transitions are tried.
    window->Row(0).GetCheckBox().SetCheck(1);
    ASSERT_TRUE(window->IsOverlayShown(0));
    window->PostCommand(309);
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(20.04)));
    window->PostCommand(309);
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(now));
    // Back again: both have their change at 20.04 us, then 15.04 us.
    window->PostCommand(311);
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(20.04)));
    window->PostCommand(311);
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(15.04)));
}

// A named node that passes the test, or an empty name.
std::string NodeWhere(const Tpu_Vector& names, const std::function<bool(int32_t)>& test) {
    // Walks the named nodes until the test accepts one or the walk returns a null name. Looking a
    // node up by its property keeps the tests free of fixed names, which depend on the example.
    // Callers have to check for the empty result.
    int32_t node = 0;
    uint8_t renamed = 0;
    for (const char* name = names.GetFirstNode(node, renamed); name;
         name = names.GetNextNode(name, node, renamed)) {
        if (test(node)) {
            return name;
        }
    }
    return "";
}

// The name must be in the list exactly as written. Choose also runs what follows a selection,
// including the logging question, so the boxes can be counted straight after this call.
void ChooseName(Scope_Chan_List& row, const std::string& name) {
    const int32_t index = row.FindStringExact(name);
    ASSERT_GE(index, 0) << name;
    row.Choose(index);
}

// Compares whole captions and counts all boxes since g_shown was last cleared.
size_t BoxesWithCaption(const std::string& caption) {
    return static_cast<size_t>(std::count_if(g_shown.begin(), g_shown.end(),
                                             [&](const Shown& box) { return box.caption == caption; }));
}

// The question about logging comes only when a row goes from one node to another that is not
// logged. Rows that were off, or are switched off, change without it.
TEST_F(ScopeWindows, RowsAskAboutLoggingOnlyFromOneNodeToAnotherUnloggedOne) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges", "NoSuchNode"});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Row(2).GetNode(), Scope_Chan_List::kNoNode) << "an unknown name restores as [OFF]";
    EXPECT_EQ(window->Row(2).GetSelText(63), "[OFF]");
    const Tpu_Sim_Scope_Data& data = *window->GetScopeData();
    // The question needs a node that has a name but is not logged, so one is searched for rather
    // than assumed.
    const std::string unlogged =
        NodeWhere(*window->GetNames(), [&](int32_t node) { return !data.IsNodeLogged(node); });
    ASSERT_FALSE(unlogged.empty()) << "the example names a node that is not logged";
    const char* question = "Node selected is not being logged";

    // [OFF] to an unlogged node, and back: no question.
    ChooseName(window->Row(2), unlogged);
    ChooseName(window->Row(2), "[OFF]");
    EXPECT_EQ(BoxesWithCaption(question), 0u);
    // A node to an unlogged one: the question; No keeps the choice.
    g_answers = {win::IDNO};
    ChooseName(window->Row(1), unlogged);
    ASSERT_EQ(BoxesWithCaption(question), 1u);
    // The low four bits of the type hold the set of buttons; the bits above them, such as the
    // icon, are of no interest here.
    EXPECT_EQ(g_shown.back().type & 0xF, win::MB_YESNO);
    EXPECT_NE(g_shown.back().text.find("\t"), std::string::npos);
    EXPECT_EQ(window->Row(1).GetNode(), window->GetNames()->node_by_name(unlogged.c_str()));
    // Yes opens the options dialog.
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL);
    g_answers = {win::IDYES};
    // Chosen in the combo box's own widget, as a person does: the dialog refills every row meanwhile.
    auto* combo = qobject_cast<QComboBox*>(window->Row(0).GetHandle());
    ASSERT_NE(combo, nullptr);
    const int32_t index = window->Row(0).FindStringExact(unlogged);
    // Setting the index in code changes the widget but does not send Qt's activated signal, which
    // belongs to a person's choice. It is therefore emitted by hand afterwards.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QApplication::processEvents();
    // The dialog reloads the rows' lists while this selection is still being handled. The row and
    // its widget must agree on the text once that is over.
    EXPECT_EQ(window->Row(0).GetSelText(63), combo->currentText().toStdString());
    // The count includes the question from the step before, as g_shown has not been cleared in
    // between.
    EXPECT_EQ(BoxesWithCaption(question), 2u);
    EXPECT_EQ(owl::test::PendingAnswers(), 0u) << "the options dialog came up";
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
    // A logged node asks nothing.
    ChooseName(window->Row(0), "Toggle");
    EXPECT_EQ(BoxesWithCaption(question), 2u);
    // The right button's menu outside the trace area, and the keys' commands in the window's table.
    std::unique_ptr<owl::TMenu> menu = window->MakeContextMenu();
    ASSERT_TRUE(menu);
    // The order of the entries is part of the check. All but the first must also be found in the
    // window's own command table, which is where the keys reach them.
    const uint32_t ids[] = {667, 305, 307, 311, 309, 315, 313};
    ASSERT_EQ(menu->GetMenuItemCount(), 7);
    for (int32_t n = 0; n < 7; ++n) {
        EXPECT_EQ(menu->GetMenuItemID(n), ids[n]);
        if (ids[n] != 667) {
            EXPECT_TRUE(window->Find(ids[n], false)) << ids[n];
        }
    }
    EXPECT_EQ(menu->GetMenuString(3), "Previous Transition \tLeft Arrow");
    // Checked through the frame, which translates the keys: Control with the left arrow gives the
    // last but one command of the menu.
    EXPECT_EQ(client->GetFrame()->TranslateKey(owl::FCONTROL, owl::vk::LEFT), 315u);
}

// Works with the number of visible rows, which depends on the fonts and the layout, so all the
// expectations are written in terms of n. No run is needed, since only rows are moved.
TEST_F(ScopeWindows, UpAndDownMoveTheSelectionAndTheVisibleRows) {
    Scope_Win* window = Open({"Toggle", "Edges"}, true, [](Win_Setting_Data& s) {
        s.layout.words[WL_BOTTOM] = 310;
        s.MakeScope().firstChannel = 28;
    });
    ASSERT_NE(window, nullptr);
    const int32_t n = window->GetVisibleRows();
    // The arithmetic below needs more than two visible rows and some rows left over to scroll to.
    ASSERT_GT(n, 2);
    ASSERT_LT(n, 30);
    // The record asks for row 28 first, but then rows past 29 would have to be shown.
    EXPECT_EQ(window->GetFirstRow(), 30 - n) << "pulled back so that the last row is 29";
    window->Layout(0, true);
    for (int32_t k = 0; k < n + 2; ++k) {
        window->PostCommand(307);
    }
    // From row 0, n + 2 steps down select row n + 2. As the last visible one it makes row 3 the
    // first: n + 2 - n + 1. The vertical bar counts to the end of the visible rows, so it stands
    // at 3 + n.
    EXPECT_EQ(window->GetSelectedRow(), n + 2);
    EXPECT_EQ(window->GetFirstRow(), 3);
    EXPECT_EQ(window->VerticalBar().GetPosition(), 3 + n);
    EXPECT_TRUE(window->Row(n + 2).IsWindowVisible());
    // Row 2 is directly above the first visible row and has been hidden.
    EXPECT_FALSE(window->Row(2).IsWindowVisible());
    for (int32_t k = 0; k < n + 1; ++k) {
        window->PostCommand(305);
    }
    // Going up n + 1 rows from n + 2 leads to row 1. It lies above the visible rows, so the view
    // moves just far enough to make it the first.
    EXPECT_EQ(window->GetSelectedRow(), 1);
    EXPECT_EQ(window->GetFirstRow(), 1);
    for (int32_t k = 0; k < 40; ++k) {
        window->PostCommand(305);
    }
    // More steps than there are rows: the selection stops at row 0 and doesn't wrap round.
    EXPECT_EQ(window->GetSelectedRow(), 0);
    // The vertical bar chooses the first row.
    window->VerticalBar().Action(owl::SB_LINERIGHT);
    EXPECT_EQ(window->GetFirstRow(), 1);
    // A client area too low for one row of 25 pixels shows none.
    Scope_Win* low = Open({"Toggle"}, true, [](Win_Setting_Data& s) { s.layout.words[WL_BOTTOM] = 140; });
    // The window is 130 pixels high here, and its bars and read-outs leave less than one row's
    // height for the trace area. Even row 0, which has a node, must then be hidden.
    ASSERT_NE(low, nullptr);
    const owl::TRect area = low->GetTraceArea();
    ASSERT_LT(area.bottom - area.top, 25);
    EXPECT_EQ(low->GetVisibleRows(), 0);
    EXPECT_EQ(low->VerticalBar().GetPageSize(), 0);
    for (int32_t row = 0; row < Scope_Win::kRows; ++row) {
        EXPECT_FALSE(low->Row(row).IsWindowVisible()) << row;
    }
}

// A missing record on either side counts as a difference, so two settings without one are not the
// same. This keeps a test from passing when nothing was saved.
bool SameRecord(const Win_Setting_Data& a, const Win_Setting_Data& b) {
    return a.Scope() && b.Scope() && *a.Scope() == *b.Scope();
}

// Copies the list in order, with a null text as an empty string, so that two lists can be compared
// and printed at once. The walk ends with the first nonzero result of next.
std::vector<std::string> Texts(const String_List& list) {
    std::vector<std::string> texts;
    int32_t position = 0;
    const char* text = nullptr;
    for (list.first(position); list.next(position, text) == 0;) {
        texts.emplace_back(text ? text : "");
    }
    return texts;
}

// Follows one window's settings through every way they travel: from the window into a record, from
// there into a new window, through a project file and back, and into a record that already had
// contents. The first saved record is the measure for all of them.
TEST_F(ScopeWindows, SettingsAreSavedAndRestoredAndAStackedRecordIsFilledAgain) {
    RunTo(25);
    Scope_Win* window = Open({"Edges", "NoSuchNode", "Toggle"}, true, [](Win_Setting_Data& s) {
        // Bits 0 and 2 are set, so the overlay boxes of rows 0 and 2 must be checked and that of
        // row 1 must not.
        s.MakeScope().behaviorDisplay = 0x5;
        s.MakeScope().isScroll = 1;
        s.MakeScope().firstChannel = 1;
        s.MakeScope().timeOption = 1;
        s.MakeScope().selectedChannel = 2;
        s.MakeScope().selectedCursor = 1;
    });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTimeDisplay(), 1);
    EXPECT_EQ(window->GetSelectedRow(), 2);
    EXPECT_EQ(window->GetActiveCursor(), 1);
    EXPECT_EQ(window->AutoScroll().GetCheck(), 1);
    EXPECT_EQ(window->Row(0).GetCheckBox().GetCheck(), 1);
    EXPECT_EQ(window->Row(1).GetCheckBox().GetCheck(), 0);
    EXPECT_EQ(window->Row(2).GetCheckBox().GetCheck(), 1);
    window->SetCursors(Us(3), Us(9));
    // In, out and in again store the spans 30, 7.5 and 30 us, so the newest stored pair is 30 us
    // while the window shows 7.5 us.
    window->PostCommand(2209);
    window->PostCommand(2207);
    window->PostCommand(2209);

    Win_Setting_Data first(g_windowLayoutTable[kScopeKind]);
    window->get_settings(first);
    // Saving has to leave the window as it was. If reading the zoom ring out moved it on, the
    // second record would have its pairs in another order.
    Win_Setting_Data second(g_windowLayoutTable[kScopeKind]);
    window->get_settings(second);
    ASSERT_TRUE(SameRecord(first, second)) << "saving twice stores the same zoom history";
    const Win_Scope_Setting& saved = *first.Scope();
    EXPECT_EQ(saved.leftTime, W(window->GetViewStart()));
    EXPECT_EQ(saved.timeWidth, W(window->GetViewSpan()));
    EXPECT_EQ(saved.leftCursorTime, W(Us(3)));
    EXPECT_EQ(saved.rightCursorWidth, W(Us(9)));
    EXPECT_EQ(saved.firstChannel, 1u);
    EXPECT_EQ(saved.behaviorDisplay, 0x5u);
    EXPECT_EQ(saved.isScroll, 1);
    EXPECT_EQ(saved.zoomTimeWidth[4], W(Us(30))) << "the newest pair last";
    // A text is saved for each of the 30 rows, including those without a node, since a name's
    // place in the list decides its row. The unknown name was restored as "[OFF]" and is saved
    // that way.
    EXPECT_EQ(
        (Texts(first.texts)),
        (std::vector<std::string>{"Edges", "[OFF]", "Toggle", "[OFF]", "[OFF]", "[OFF]", "[OFF]", "[OFF]",
                                  "[OFF]", "[OFF]", "[OFF]",  "[OFF]", "[OFF]", "[OFF]", "[OFF]", "[OFF]",
                                  "[OFF]", "[OFF]", "[OFF]",  "[OFF]", "[OFF]", "[OFF]", "[OFF]", "[OFF]",
                                  "[OFF]", "[OFF]", "[OFF]",  "[OFF]", "[OFF]", "[OFF]"}));

    // Restored from what was saved: the same again.
    auto* again = dynamic_cast<Scope_Win*>(client->create_window(first));
    ASSERT_NE(again, nullptr);
    Win_Setting_Data third(g_windowLayoutTable[kScopeKind]);
    again->get_settings(third);
    EXPECT_TRUE(SameRecord(first, third));
    EXPECT_EQ(Texts(third.texts), Texts(first.texts));

    // Written into a copy of the project and read back with the record's keys: the same again.
    {
        Win_Setting_Data written(g_windowLayoutTable[kScopeKind]);
        // The copy is written, so that the first record stays untouched as the measure for the
        // comparisons.
        written.copy(first);
        File_Name path;
        path.set((folder.project / "windows.TelvoProject").c_str());
        Project_Script out;
        ASSERT_EQ(out.OpenForWrite(path, false), 0);
        ASSERT_EQ(written.Save(out), 0);
        // The file has to be closed before it is opened for reading, so that all of it has been
        // written.
        ASSERT_EQ(out.Close(), 0);
        File_Name report;
        report.set((folder.project / "windows.report").c_str());
        Project_Script in;
        ASSERT_EQ(in.OpenForRead(path, report), 0);
        Win_Setting_Data read(g_windowLayoutTable[kScopeKind]);
        // Both the record and the row names are compared, as they are kept in separate parts of
        // the settings.
        ASSERT_EQ(read.Restore(in), 0);
        EXPECT_TRUE(SameRecord(first, read));
        EXPECT_EQ(Texts(read.texts), Texts(first.texts));
        auto* reopened = dynamic_cast<Scope_Win*>(client->create_window(read));
        ASSERT_NE(reopened, nullptr);
        Win_Setting_Data fourth(g_windowLayoutTable[kScopeKind]);
        reopened->get_settings(fourth);
        EXPECT_TRUE(SameRecord(first, fourth));
    }

    // A record that comes with the settings, as a stacked layout's does, is filled from the window.
    Win_Setting_Data stacked(g_windowLayoutTable[kScopeKind]);
    // Values the window doesn't have. If get_settings kept an existing record as it found it, they
    // would still be there and the comparison would fail.
    stacked.MakeScope().leftTime = W(Us(777));
    stacked.MakeScope().behaviorDisplay = 0xABC;
    window->get_settings(stacked);
    EXPECT_TRUE(SameRecord(first, stacked));

    // Without a record: rows 0 to 15 checked, Auto-Scroll on.
    Scope_Win* plain = Open({"Toggle"}, false);
    ASSERT_NE(plain, nullptr);
    for (int32_t row = 0; row < Scope_Win::kRows; ++row) {
        // Rows 0 to 15 start checked and the rest unchecked when no record says otherwise.
        EXPECT_EQ(plain->Row(row).GetCheckBox().GetCheck(), row < 16 ? 1 : 0) << row;
    }
    EXPECT_EQ(plain->AutoScroll().GetCheck(), 1);
    // The span chosen without a record is 8 ms, given here in femtoseconds.
    EXPECT_EQ(AsFs(plain->GetViewSpan()), 8000000000000ull);
}

// Each row stands for one reason: 0 is the verified channel, 1 a channel the gold file doesn't
// verify, 2 has no node, and 3 gets a node of a kind without behaviour data. Whether the box stays
// checked is tested as well as the text.
TEST_F(ScopeWindows, OverlayBoxesRefuseWithTheirReasons) {
    Scope_Win* window = Open({"Toggle", "Edges", "[OFF]", ""});
    ASSERT_NE(window, nullptr);
    const std::string unverifiable = NodeWhere(*window->GetNames(), [&](int32_t node) {
        return !Target().vtt_GetBehavior()->IsVerifiableNode(node);
    });
    ASSERT_FALSE(unverifiable.empty());
    ChooseName(window->Row(3), unverifiable);
    const char* caption = "Behavior Data Cannot Be Displayed";
    struct Case {
        const char* what;
        int32_t row;
        const char* reason; // none: no box
        bool staysChecked;
    };
    // Performs one case: the record is emptied, the box is unchecked and then clicked, so the
    // click always turns it on whatever the case before left. The reason has to stand in quotes on
    // a line of its own within the message.
    auto check = [&](const Case& c) {
        g_shown.clear();
        MyCheckBox& box = window->Row(c.row).GetCheckBox();
        box.SetCheck(0);
        box.Click();
        if (!c.reason) {
            EXPECT_EQ(BoxesWithCaption(caption), 0u) << c.what;
        } else {
            ASSERT_EQ(BoxesWithCaption(caption), 1u) << c.what;
            const std::string& text = g_shown.back().text;
            EXPECT_NE(text.find(std::string("\n\n   '") + c.reason + "'\n\n"), std::string::npos) << c.what;
            EXPECT_EQ(
                text.rfind("Behavior verification data cannot be displayed for the following reason:", 0),
                0u);
        }
        EXPECT_EQ(box.GetCheck(), c.staysChecked ? 1 : 0) << c.what;
    };
    // Before any run.
    check({"now 0 never complains", 0, nullptr, true});
    // At time zero the same channel is accepted that is refused after the run further down, so the
    // time of the click matters and not only the channel.
    check({"now 0, another channel", 1, nullptr, true});
    RunTo(25);
    const Case cases[] = {
        {"no node", 2, "This waveform is not being displayed in this Logic Analyzer Channel", false},
        {"a kind without behaviour data", 3,
         "Behavior Verification Data for this type of node is not supported", false},
        {"a channel the file does not verify", 1,
         "Behavior Verification Data for this channel is not available", false},
        {"the verified channel", 0, nullptr, true},
    };
    for (const Case& c : cases) {
        check(c);
    }
    // No gold file: the reason, and the box stays checked.
    Target().vtt_GetBehavior()->Reset();
    // This reason warns but does not undo the click, unlike the three refusals above, so the
    // overlay can stay chosen until a file is there.
    check({"no gold file", 0, "No Behavior Verification (gold) file is loaded", true});
}

// A passing run gives the same waveform twice, so the expected one can't be seen in the window. It
// is drawn alone first to show that it exists and has its edges in the right columns, and then the
// window's picture is checked.
TEST_F(ScopeWindows, TheOverlayDrawsTheExpectedWaveformUnderTheRecordedOne) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    window->Row(0).GetCheckBox().Click();
    ASSERT_TRUE(window->IsOverlayShown(0));
    // The overlay belongs to a single row; row 1 is not affected by the click.
    EXPECT_FALSE(window->IsOverlayShown(1));
    const owl::TRect area = window->GetTraceArea();
    Tpu_Sim_Behavior& behavior = *Target().vtt_GetBehavior();
    // The expected waveform alone, drawn as the window draws it.
    QImage alone(area.right + 20, area.bottom + 20, QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        owl::TDC dc(painter);
        // The pen has the colour of kOverlay, which EdgeColumns looks for below.
        dc.SelectObject(owl::TPen(owl::TColor{254, 208, 85}, 1));
        window->DrawTrace(dc, 0, area.left, area.right, behavior);
    }
    std::vector<int32_t> expected;
    // The file's next change, at 25.04 us, lies after now and within the view, yet no edge is
    // expected for it: the expected waveform stops at now as well.
    for (double t : {5.04, 10.04, 15.04, 20.04}) {
        expected.push_back(window->XAtTime(Us(t)));
    }
    EXPECT_EQ(EdgeColumns(alone, window->Row(0), area.left, area.right, kOverlay), expected);
    // In the window the recorded waveform lies on it exactly: the expected one shows where they differ
    // only, which the example's passing run never does.
    const QImage picture = Picture(*window);
    // All edges are red, which means the recorded waveform covers the expected one at every edge.
    EXPECT_EQ(EdgeColumns(picture, window->Row(0), area.left, area.right, kRed), expected);
}

// A gold file whose toggle comes half a microsecond late: the expected waveform shows beside the
// recorded one.
class LateGold : public ScopeWindows {
protected:
    // Takes the place of the base class's SetUp instead of calling it, because the changed gold
    // file, script and project must be written before the session loads them. The steps after that
    // are the same as in the base class.
    void SetUp() override {
        std::string gold = ReadAll(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.ebv");
        // In "05.040" the character at index 3 is the first decimal, so the entry becomes
        // "05.540", half a microsecond later. Each search replaces the first match only, and a
        // text that is not found would make replace throw.
        for (const char* from : {"05.040", "10.040", "15.040", "20.040", "25.040"}) {
            std::string to = from;
            to[3] = '5';
            gold.replace(gold.find(from), std::strlen(from), to);
        }
        WriteAll(folder.project / "late.ebv", gold);
        std::string script = ReadAll(folder.project / "etpu_toggle.cmd");
        // The script is a copy under a new name that loads the late file. ProjectRunning writes it
        // next to a project that runs it, and the original script stays unchanged.
        script.replace(script.find("etpu_toggle.ebv"), std::strlen("etpu_toggle.ebv"), "late.ebv");
        const fs::path project = folder.ProjectRunning("late", script);
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + project.string()});
        client = session->client;
        client->IdleAction(0);
        RecordBoxes();
    }
};

TEST_F(LateGold, AGoldFileThatDiffersShowsItsWaveformBesideTheRecordedOne) {
    // Unlike RunTo, this doesn't check why the run stopped, and it allows twice as many idle
    // calls. The recorded data does not match this gold file, and the test is about the drawing
    // alone.
    RunForMicroseconds(Manager(), 25);
    session->IdleUntilStopped(400);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    window->Row(0).GetCheckBox().Click();
    ASSERT_TRUE(window->IsOverlayShown(0));
    const QImage picture = Picture(*window);
    const owl::TRect area = window->GetTraceArea();
    std::vector<int32_t> late;
    for (double t : {5.54, 10.54, 15.54, 20.54}) {
        late.push_back(window->XAtTime(Us(t)));
    }
    // The expected edges lie half a microsecond right of the recorded ones. No red pixel covers
    // them there, so all four show in the overlay colour.
    EXPECT_EQ(EdgeColumns(picture, window->Row(0), area.left, area.right, kOverlay), late);
    // The recorded waveform is where it was: its first edge is still at 5.04 us.
    EXPECT_EQ(EdgeColumns(picture, window->Row(0), area.left, area.right, kRed).front(),
              window->XAtTime(Us(5.04)));
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("logic_analyzer_overlay.png")));
    // Transitions with the overlay: the recorded change first, then the expected one after it.
    window->SetCursors(Us(19), Us(28));
    window->PostCommand(309);
    // After 19 us the recorded change at 20.04 comes before the expected one at 20.54, so a step
    // takes the nearer of the two waveforms' next changes.
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(20.04)));
    window->PostCommand(309);
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(20.54)));
    window->PostCommand(311);
    // Before 20.54 us the recorded waveform offers 20.04 and the expected one 15.54. The later of
    // them is the nearer stop.
    EXPECT_EQ(AsFs(window->GetLeftCursor()), AsFs(Us(20.04))) << "the later of the two found before";
}

// The dialogs' widgets carry their control id as the object name, so an id finds the widget. The
// result is null when there is none or when it is of another type.
template <class W> W* Control(QWidget* dialog, int32_t id) {
    return dialog->findChild<W*>(QString::number(id));
}

// Sets every item's state, not just the wanted ones, so whatever the dialog had selected before is
// cleared. Rows beyond the list's end are ignored.
void SelectOnly(QListWidget* list, const std::vector<int32_t>& rows) {
    for (int32_t n = 0; n < list->count(); ++n) {
        list->item(n)->setSelected(std::find(rows.begin(), rows.end(), n) != rows.end());
    }
}

// The buffer is zeroed first, so a channel for which nothing is written gives an empty string.
std::string ChannelName(Top_Target& target, int32_t channel) {
    char name[128] = {};
    target.vtt_GetPinName(channel, name, sizeof name);
    return name;
}

// The dialogs are modal, so each Answer is registered before the command that opens its dialog,
// and its function works on the dialog while it is up. Answers for the inner dialogs are
// registered inside the outer one's function. PostCommand returns only after the dialog has
// closed, which lets the functions refer to local variables.
TEST_F(ScopeWindows, TheOptionsDialogStoresTheLogSwitchesThreadGroupsAndTheLoggedChannel) {
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    Tpu_Sim_Scope_Data& data = *window->GetScopeData();
    Top_Target& target = Target();
    // Group C is number 2. Its mask is read before any change, so that Cancel can be shown to
    // leave it.
    const uint32_t groupC = [&] {
        uint32_t mask = 0;
        data.GetThreadGroup(2, mask);
        return mask;
    }();
    const int32_t logged = target.GetDuplexChannel();
    // Picks channel 1, or channel 2 when 1 is the logged one, so the choice made later is a real
    // change.
    const std::string other = ChannelName(target, logged == 1 ? 2 : 1);

    // Thread group C: cancelled first, then chosen and stored before the options end; Cancel there.
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL, [&](QWidget* dialog) {
        EXPECT_EQ(Control<QCheckBox>(dialog, 130)->text().toStdString(), "Log TCRCLK pin transitions");
        // The state of the box isn't assumed: the expected text is chosen from it, and the click
        // must then change the text whichever way it went.
        const bool threads = Control<QCheckBox>(dialog, 155)->isChecked();
        const std::string future = Control<QLabel>(dialog, 156)->text().toStdString();
        EXPECT_EQ(future, threads ? "Future Threads transitions will be logged.  The amount of space in the "
                                    "buffer available for other types of events will be greatly reduced."
                                  : "Future Threads transitions will not be logged, and Threads states will "
                                    "not be stored.");
        Control<QCheckBox>(dialog, 155)->click();
        EXPECT_NE(Control<QLabel>(dialog, 156)->text().toStdString(), future) << "the text follows the box";
        EXPECT_EQ(Control<QLabel>(dialog, 131)->text().toStdString().find("Future TCRCLK pin transitions"),
                  0u);
        EXPECT_TRUE(owl::test::SaveWidgetScreenshot(dialog, Screenshot("logic_options_dialog.png")));

        // The first inner answer presses a button that works on the list and then lets Cancel
        // close the dialog. The second selects two entries and presses OK itself, before the
        // registered Cancel would apply.
        owl::test::Answer("Configure Thread Group C", win::IDCANCEL,
                          [&](QWidget* group) { Control<QPushButton>(group, 111)->click(); });
        Control<QPushButton>(dialog, 172)->click();
        uint32_t mask = 0;
        data.GetThreadGroup(2, mask);
        EXPECT_EQ(mask, groupC) << "Cancel leaves the group";
        owl::test::Answer("Configure Thread Group C", win::IDCANCEL, [&](QWidget* group) {
            SelectOnly(Control<QListWidget>(group, 110), {0, 1});
            Control<QPushButton>(group, 1)->click();
        });
        Control<QPushButton>(dialog, 172)->click();
        // Read while the options dialog is still open: the group is stored by its own OK and does
        // not wait for that of the options.
        data.GetThreadGroup(2, mask);
        EXPECT_NE(mask, groupC);
        EXPECT_EQ(std::popcount(mask), 2) << "stored at once";
        EXPECT_EQ(Control<QPushButton>(dialog, 172)->text().toStdString().rfind("Thread Group C:  ", 0), 0u);
    });
    window->PostCommand(2215);
    // A waiting answer would mean that an expected dialog never came, and an unexpected one that a
    // dialog came without an answer.
    EXPECT_EQ(owl::test::PendingAnswers(), 0u);
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
    // Every group A to H through its own button and caption.
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL, [&](QWidget* dialog) {
        // Button 170 + g belongs to group g, and g + 3 selects a different single entry for each.
        // If two buttons shared a group, or a caption named the wrong one, the prefix or the
        // waiting answer would show it.
        for (int32_t g = 0; g < 8; ++g) {
            const std::string caption = std::string("Configure Thread Group ") + static_cast<char>('A' + g);
            owl::test::Answer(caption, win::IDCANCEL, [&](QWidget* group) {
                SelectOnly(Control<QListWidget>(group, 110), {g + 3});
                Control<QPushButton>(group, 1)->click();
            });
            Control<QPushButton>(dialog, 170 + g)->click();
            uint32_t mask = 0;
            ASSERT_EQ(data.GetThreadGroup(g, mask), 0);
            EXPECT_EQ(std::popcount(mask), 1) << caption;
            const std::string prefix = std::string("Thread Group ") + static_cast<char>('A' + g) + ":  ";
            EXPECT_EQ(Control<QPushButton>(dialog, 170 + g)->text().toStdString().rfind(prefix, 0), 0u);
        }
    });
    // Another command than before, and it opens the same dialog.
    window->PostCommand(2310);
    EXPECT_EQ(owl::test::PendingAnswers(), 0u);
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
    // The group C of the test's first choice: set once more.
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL, [&](QWidget* dialog) {
        owl::test::Answer("Configure Thread Group C", win::IDCANCEL, [&](QWidget* group) {
            SelectOnly(Control<QListWidget>(group, 110), {0, 1});
            Control<QPushButton>(group, 1)->click();
        });
        Control<QPushButton>(dialog, 172)->click();
    });
    window->PostCommand(2215);
    // Read after the options dialog was cancelled, to show that its Cancel doesn't take back what
    // the inner dialog stored.
    uint32_t stored = 0;
    data.GetThreadGroup(2, stored);
    EXPECT_EQ(std::popcount(stored), 2)
        << "the options' Cancel leaves the group as the group dialog stored it";

    // Another logged channel while channel nodes are not logged: "Close anyway?". Cancel keeps the
    // dialog up with the rest stored; OK applies one channel, two are not applied.
    const bool threadsBefore = data.GetLogThreads();
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL, [&](QWidget* dialog) {
        auto* nodes = Control<QCheckBox>(dialog, 182);
        // The question about closing appears only while channel nodes are not logged, so the box
        // is switched off if it was on.
        if (nodes->isChecked()) {
            nodes->click();
        }
        Control<QCheckBox>(dialog, 155)->click();
        Control<QRadioButton>(dialog, 112)->click();
        auto* list = Control<QListWidget>(dialog, 152);
        const auto found = list->findItems(QString::fromStdString(other), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // The channel is found by its name, since its place in the list need not be its number.
        SelectOnly(list, {list->row(found[0])});
        // This Cancel answers the question, not the dialog. The OK button has by then stored the
        // other settings, but the channel is left as it was and the dialog stays open.
        g_answers = {win::IDCANCEL};
        g_shown.clear();
        Control<QPushButton>(dialog, 1)->click();
        ASSERT_EQ(BoxesWithCaption("Close anyway?"), 1u);
        EXPECT_TRUE(dialog->isVisible()) << "Cancel keeps the dialog open";
        EXPECT_EQ(window->GetTimeDisplay(), 1) << "the time display was stored";
        EXPECT_NE(data.GetLogThreads(), threadsBefore) << "the switches were stored";
        EXPECT_EQ(target.GetDuplexChannel(), logged);
        // Now two channels are selected and the question is answered with OK. Only a single
        // channel can be the logged one, so the dialog closes without changing it.
        SelectOnly(list, {0, 1});
        g_answers = {win::IDOK};
        Control<QPushButton>(dialog, 1)->click();
        EXPECT_EQ(target.GetDuplexChannel(), logged) << "two channels are not applied";
    });
    window->PostCommand(2215);
    owl::test::Answer("Logic Analyzer Options", win::IDCANCEL, [&](QWidget* dialog) {
        auto* list = Control<QListWidget>(dialog, 152);
        const auto found = list->findItems(QString::fromStdString(other), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        SelectOnly(list, {list->row(found[0])});
        g_answers = {win::IDOK};
        Control<QPushButton>(dialog, 1)->click();
    });
    window->PostCommand(2215);
    // Compared by name, as that is how the channel was picked.
    EXPECT_EQ(ChannelName(target, target.GetDuplexChannel()), other);
    EXPECT_EQ(window->Row(0).GetNode(), window->GetNames()->node_by_name("Toggle")) << "rows reapplied";
}

// AskChannelGroup returns 0 after OK and 1 after Cancel, and writes the mask only for OK. The
// target remembers the confirmed sets, newest first, and the dialog offers them on twelve buttons.
TEST_F(ScopeWindows, TheChannelGroupDialogsButtonsAndItsTwelveRememberedSets) {
    Top_Target& target = Target();
    // Bits 0 and 1, so channels 0 and 1 are selected when the dialog opens.
    uint32_t mask = 0x3;
    // OK twice with the same set keeps one entry.
    for (int32_t n = 0; n < 2; ++n) {
        owl::test::Answer("Pick", win::IDCANCEL,
                          [&](QWidget* dialog) { Control<QPushButton>(dialog, 1)->click(); });
        EXPECT_EQ(client->AskChannelGroup("Pick", target, mask), 0);
    }
    EXPECT_EQ(mask, 0x3u);
    // The second OK with the same set must not store it again, so it is found in the first place
    // and not in the second.
    EXPECT_EQ(target.GetChannelGroup(0), 0x3u);
    EXPECT_NE(target.GetChannelGroup(1), 0x3u);
    uint32_t seen = 0;
    owl::test::Answer("Complex Breakpoint Channel Group", win::IDCANCEL, [&](QWidget* dialog) {
        auto* list = Control<QListWidget>(dialog, 110);
        auto selected = [&] { return static_cast<int32_t>(list->selectedItems().size()); };
        EXPECT_EQ(selected(), 2);
        // The buttons are tried in turn: 111 selects everything, 112 nothing, 121 the second
        // remembered set, and 114 returns to the set the caller passed in.
        Control<QPushButton>(dialog, 111)->click();
        EXPECT_EQ(selected(), list->count());
        Control<QPushButton>(dialog, 112)->click();
        EXPECT_EQ(selected(), 0);
        Control<QPushButton>(dialog, 121)->click();
        seen = static_cast<uint32_t>(selected());
        Control<QPushButton>(dialog, 114)->click();
        EXPECT_EQ(selected(), 2) << "Initial goes back to the caller's set";
        EXPECT_EQ(Control<QPushButton>(dialog, 120)->text().toStdString().rfind(":  ", 0), 0u);
        EXPECT_TRUE(owl::test::SaveWidgetScreenshot(dialog, Screenshot("channel_group_dialog.png")));
    });
    EXPECT_EQ(client->AskChannelGroup("Complex Breakpoint Channel Group", target, mask), 1);
    EXPECT_EQ(mask, 0x3u) << "Cancel leaves the mask";
    // The list shows only channels that have a name, so bits of unnamed channels can't appear as
    // selected items. They are left out of the count as well.
    uint32_t named = 0;
    for (int32_t channel = 0; channel < 32; ++channel) {
        named += ((target.GetChannelGroup(1) >> channel) & 1u) && !ChannelName(target, channel).empty();
    }
    EXPECT_EQ(seen, named) << "the second remembered set";
    // Twelve sets, the newest first, none twice.
    for (uint32_t set = 1; set <= 14; ++set) {
        target.PushChannelGroup(set << 4);
    }
    target.PushChannelGroup(12u << 4);
    owl::test::Answer("Pick", win::IDCANCEL, [&](QWidget* dialog) {
        std::vector<std::string> texts;
        for (int32_t n = 0; n < 12; ++n) {
            texts.push_back(Control<QPushButton>(dialog, 120 + n)->text().toStdString());
            // Each text is counted among those read so far, so a repetition is found at its second
            // appearance.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), texts.back()), 1) << texts.back();
        }
        char first[256];
        // The set 12 << 4 has bits 6 and 7. The same formatting function supplies the expected
        // text, and the button puts a colon and two blanks before it.
        target.FormatChannelList(12u << 4, "", first, sizeof first);
        EXPECT_EQ(texts[0], std::string(":  ") + first);
    });
    client->AskChannelGroup("Pick", target, mask);
}

// Starts with Auto-Scroll, where a refresh may move the view, and then switches it off. After that
// it checks that the row names survive a reload, and that a double click on a read-out starts a
// run.
TEST_F(ScopeWindows, WithAutoScrollARefreshFollowsTheDataAndTheContextTime) {
    RunTo(25);
    Scope_Win* window =
        Open({"Toggle", "Edges"}, true, [](Win_Setting_Data& s) { s.MakeScope().isScroll = 1; });
    ASSERT_NE(window, nullptr);
    window->SetView(Time96{}, Us(5));
    client->refresh_windows(0, 1, 0, 0, 0, 0, 1);
    // The last start for a span of 5 us is 25 - 4.5 = 20.5 us, the same as the scroll bar's right
    // end.
    EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(20.5))) << "the end of the data";
    Manager().SetContextTime(Us(3), true);
    client->refresh_windows(0, 0, 3, 0, 0, 0, 1);
    // The time 3 us lies before the view, so it is placed a tenth of the span after the new start:
    // 3 - 0.5 = 2.5 us.
    EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(2.5))) << "the context time scrolled into view";
    // Without Auto-Scroll nothing moves.
    window->AutoScroll().SetCheck(0);
    // Both kinds of refresh are asked for at once, and neither may move the view.
    client->refresh_windows(0, 1, 3, 0, 0, 0, 1);
    EXPECT_EQ(AsFs(window->GetViewStart()), AsFs(Us(2.5)));
    // The node names reloaded keep every row's name.
    window->ReloadChannelLists();
    EXPECT_EQ(window->Row(0).GetSelText(63), "Toggle");
    EXPECT_EQ(window->Row(1).GetSelText(63), "Edges");
    EXPECT_EQ(window->Row(1).GetNode(), window->GetNames()->node_by_name("Edges"));
    // Remembered and reapplied around the options dialog by node number: a row showing nothing keeps
    // its place, so the rows after it stay where they were.
    String_List rows;
    for (const char* name : {"Toggle", "[OFF]", "Edges"}) {
        rows.add_back(name, String_List::ADD_BACK);
    }
    // The "[OFF]" between the two names is the point of this list: if remembering skipped rows
    // without a node, "Edges" would return in row 1 instead of row 2.
    window->ApplyChannelNames(rows, false);
    window->RememberChannels();
    window->ReapplyChannels();
    // (by number: the name is the node's first name in the list)
    const Tpu_Vector& names = *window->GetNames();
    EXPECT_EQ(window->Row(0).GetNode(), names.node_by_name("Toggle"));
    EXPECT_EQ(window->Row(1).GetNode(), Scope_Chan_List::kNoNode);
    EXPECT_EQ(window->Row(1).GetSelText(63), "[OFF]") << "not the eTPU's node 127";
    EXPECT_EQ(window->Row(2).GetNode(), names.node_by_name("Edges"));
    // A double click on a read-out runs to its time.
    window->SetCursors(Us(10), Us(12));
    QTest::mouseDClick(window->GetViewHandle(), Qt::LeftButton, {},
                       CentreOf(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR)));
    QApplication::processEvents();
    // The left cursor's 10 us lie before now, so the run started by the double click begins again
    // from zero and needs the idle calls to get there.
    session->IdleUntilStopped(200);
    EXPECT_EQ(AsFs(Manager().GetTime().GetCurrentTime()), AsFs(Us(10)));
}

// Moving a cursor repaints a narrow strip only. Painting that strip must draw the cursor but no
// waveform, and the whole paint serves to prove that there was a waveform to draw.
TEST_F(ScopeWindows, PaintingOnlyTheStripOfACursorLeavesTheWaveformsAlone) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    const owl::TRect area = window->GetTraceArea();
    // The right cursor on an edge of the input, so that the strip holds waveform pixels.
    window->SetCursors(Us(2), Us(7));
    const int32_t xR = window->RightCursorX();
    // Calls Paint directly with the rectangle to be painted and an image of its own. The white
    // ground makes untouched pixels recognisable, and the painter is ended before the image is
    // handed back.
    auto paint = [&](owl::TRect rect) {
        QImage image(window->GetClientRect().right, window->GetClientRect().bottom, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        owl::TDC dc(painter);
        window->Paint(dc, true, rect);
        painter.end();
        return image;
    };
    // The rectangle's right side is exclusive, so the strip has five columns, from xR - 2 to xR +
    // 2. The loop below covers just these.
    const QImage strip = paint({xR - 2, area.top, xR + 3, area.bottom});
    const QImage whole = paint(window->GetClientRect());
    int32_t traced = 0;
    for (int32_t x = xR - 2; x <= xR + 2; ++x) {
        for (int32_t y = area.top; y < area.bottom; ++y) {
            EXPECT_NE(strip.pixelColor(x, y), kBlack) << x << "," << y;
            EXPECT_NE(strip.pixelColor(x, y), kRed) << x << "," << y;
            // Counts waveform pixels of the whole paint in the same columns. Without them the
            // strip's lack of black and red would prove nothing.
            traced += whole.pixelColor(x, y) == kBlack || whole.pixelColor(x, y) == kRed;
        }
    }
    EXPECT_GT(traced, 0) << "a whole paint draws waveforms there";
    // Row 5 has no node. Either green is accepted, as the dot pattern decides which one falls on
    // this pixel.
    EXPECT_EQ(strip.pixelColor(xR, Mid(window->Row(5))) == kRightBase ||
                  strip.pixelColor(xR, Mid(window->Row(5))) == kRightInactive,
              true)
        << "the cursor itself is drawn";
}

} // namespace
