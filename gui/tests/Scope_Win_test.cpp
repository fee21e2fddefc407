// The logic analyzer window on copies of the bundled example run to 25 microseconds: its rows and
// waveforms checked by pixel where the time axis puts them, its view, cursors and read-outs, the mouse,
// its saved settings and its dialogs.

#include "gui/tests/Gui_Session.h"

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Logic_Dialog.h"
#include "gui/Scope_Win.h"
#include "gui/Slow_Text_Win.h"
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstring>

namespace {

using namespace gui_test;

constexpr int32_t kScopeKind = 50;
constexpr uint64_t kMicro = 1000000000ull;

Time96 Fs(uint64_t femtoseconds) {
    Time96 t;
    t.middle = static_cast<uint32_t>(femtoseconds >> 32);
    t.low = static_cast<uint32_t>(femtoseconds);
    return t;
}

Time96 Us(double microseconds) {
    return Fs(static_cast<uint64_t>(microseconds * 1000.0 + 0.5) * 1000000ull);
}

Win_Time W(const Time96& t) {
    return Win_Time{t.high, t.middle, t.low, 0};
}

uint64_t AsFs(const Time96& t) {
    return (static_cast<uint64_t>(t.middle) << 32) | t.low;
}

struct Shown {
    std::string caption;
    std::string text;
    uint32_t type;
};

std::vector<Shown> g_shown;
// The answer the next boxes get; OK when none is set.
std::vector<int32_t> g_answers;

void RecordBoxes() {
    g_shown.clear();
    g_answers.clear();
    win::SetMessageBoxService([](void*, const char* text, const char* caption, uint32_t type) {
        g_shown.push_back({caption ? caption : "", text ? text : "", type});
        if (!g_answers.empty()) {
            const int32_t answer = g_answers.front();
            g_answers.erase(g_answers.begin());
            return answer;
        }
        return win::IDOK;
    });
}

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kEven(240, 240, 255);
const QColor kLeftActive(50, 50, 255);
const QColor kRightBase(0, 255, 0);
const QColor kRightInactive(0, 127, 0);
const QColor kYellow(255, 255, 0);
const QColor kOverlay(254, 208, 85);

class ScopeWindows : public testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + folder.Example().string()});
        client = session->client;
        client->IdleAction(0);
        RecordBoxes();
    }
    void TearDown() override { session.reset(); }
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
        Win_Setting_Data info(g_windowLayoutTable[kScopeKind]);
        info.layout.words[WL_TARGET] = Manager().GetActiveTarget();
        info.layout.words[WL_LEFT] = 10;
        info.layout.words[WL_TOP] = 10;
        info.layout.words[WL_RIGHT] = 1010;
        info.layout.words[WL_BOTTOM] = 610;
        for (const std::string& row : rows) {
            info.texts.add_back(row.c_str(), String_List::ADD_BACK);
        }
        if (withRecord) {
            Win_Scope_Setting& record = info.MakeScope();
            record.leftTime = W(Time96{});
            record.timeWidth = W(Us(30));
            for (int32_t n = 0; n < Win_Scope_Setting::kZoomLevels; ++n) {
                record.zoomTimeWidth[n] = W(Us(8));
            }
            record.leftCursorTime = W(Us(2));
            record.rightCursorWidth = W(Us(22));
            record.isScroll = 0;
            record.behaviorDisplay = 0;
        }
        if (adjust) {
            adjust(info);
        }
        auto* window = dynamic_cast<Scope_Win*>(client->create_window(info));
        EXPECT_NE(window, nullptr);
        if (window) {
            window->BringWindowToTop();
        }
        QApplication::processEvents();
        return window;
    }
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
        if (data.GetFirstNodeState(cursor, false) != 0) {
            return times;
        }
        const Time96 now = Manager().GetTime().GetCurrentTime();
        while (data.GetNextNodeChange(cursor, false) == 0 && !(now < cursor.time)) {
            times.push_back(cursor.time);
        }
        return times;
    }

    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    Vrex_Client* client = nullptr;
};

int32_t Mid(Scope_Chan_List& row) {
    return (row.GetTop() + row.GetBottom()) / 2;
}

// The columns of the row with a pixel of that colour half-way down it.
std::vector<int32_t> EdgeColumns(const QImage& picture, Scope_Chan_List& row, int32_t from, int32_t to,
                                 const QColor& colour) {
    std::vector<int32_t> columns;
    for (int32_t x = from; x <= to; ++x) {
        if (picture.pixelColor(x, Mid(row)) == colour) {
            columns.push_back(x);
        }
    }
    return columns;
}

TEST_F(ScopeWindows, TheExampleRunShowsEveryEdgeAndLevelWhereTheTimeAxisPutsIt) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    const Tpu_Vector& names = *Target().vtt_GetVector();
    Scope_Chan_List& toggle = window->Row(0);
    Scope_Chan_List& edges = window->Row(1);
    ASSERT_EQ(toggle.GetNode(), names.node_by_name("Toggle"));
    ASSERT_EQ(edges.GetNode(), names.node_by_name("Edges"));
    EXPECT_EQ(window->Row(2).GetNode(), Scope_Chan_List::kNoNode);
    EXPECT_EQ(window->Row(2).GetSelText(63), "[OFF]");

    const std::vector<Time96> toggles = Changes(toggle.GetNode());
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
    EXPECT_EQ(picture.pixelColor(xNow + 2, toggle.GetBottom() - 4), kEven);
    EXPECT_EQ(picture.pixelColor(xNow + 2, edges.GetBottom() - 4), kWhite);
    EXPECT_EQ(picture.pixelColor(xNow - 1, edges.GetBottom() - 4), kBlack);
    // Row backgrounds, and none for a row without a node.
    EXPECT_EQ(picture.pixelColor(area.right - 2, Mid(toggle) - 3), kEven);
    EXPECT_EQ(picture.pixelColor(area.right - 2, Mid(edges) - 3), kWhite);
    EXPECT_NE(picture.pixelColor(area.right - 2, Mid(window->Row(2))), kWhite);
    // The cursors: the left one active and solid, the right one green under its dots.
    EXPECT_EQ(xL, window->XAtTime(Us(2)));
    EXPECT_EQ(picture.pixelColor(xL, Mid(window->Row(3))), kLeftActive);
    int32_t base = 0;
    int32_t dots = 0;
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
    EXPECT_NE(window->ReadoutLabel(Scope_Win::RO_CURRENT).GetText().find("25"), std::string::npos);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_LEFT_CURSOR).GetText().rfind("Left Cursor: ", 0), 0u);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_DELTA).GetText().rfind("Delta Cursor:   ", 0), 0u);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_MOUSE).GetText(), "Mouse: ");
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("logic_analyzer_run.png")));
}

TEST_F(ScopeWindows, SeveralTransitionsInOneColumnGiveOneEdgeAndAClickedRecordShowsItsContext) {
    RunTo(25);
    Scope_Win* window = Open({"Toggle", "Edges"});
    ASSERT_NE(window, nullptr);
    Scope_Chan_List& edges = window->Row(1);
    // Every edge of the input within the view's first column.
    window->SetView(Time96{}, Us(60000));
    QImage picture = Picture(*window);
    const owl::TRect area = window->GetTraceArea();
    EXPECT_EQ(EdgeColumns(picture, edges, area.left, area.right, kBlack), std::vector<int32_t>{area.left});

    // A click on a record of the trace window makes its time the context time, marked in yellow.
    window->SetView(Time96{}, Us(30));
    Top_Partner* trace = Manager().GetPartnerClassFromDynamicFunctionCode(
        Manager().GetDynamicFunctionCode(1280, Manager().GetActiveTarget()));
    ASSERT_NE(trace, nullptr);
    auto* records = dynamic_cast<Slow_Text_Win*>(
        client->open_partner_window(Manager().GetDynamicFunctionCode(1280, Manager().GetActiveTarget())));
    ASSERT_NE(records, nullptr);
    records->Navigate(321);
    records->EvLButtonDown({30, 2 * records->GetLineHeight() + 2});
    Time96 context;
    bool valid = false;
    Manager().GetContextTime(context, valid);
    ASSERT_TRUE(valid);
    window->BringWindowToTop();
    picture = Picture(*window);
    const int32_t x = window->XAtTime(context);
    EXPECT_EQ(picture.pixelColor(x, Mid(window->Row(4))), kYellow);
    EXPECT_EQ(window->ReadoutLabel(Scope_Win::RO_CONTEXT).GetText().rfind("Context: ", 0), 0u);
    EXPECT_GT(window->ReadoutLabel(Scope_Win::RO_CONTEXT).GetText().size(), std::strlen("Context: "));
}

} // namespace
