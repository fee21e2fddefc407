// The script window's repaint over scripts of 1,000 and of 200,000 lines: a window of 60 visible rows
// asks its partner only for those rows, so both should repaint within 1.2x of each other. The view
// stands at the script's middle, where a walk from the top would cost the most.

#include "bench/Bench_Gui_Program.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Slow_Text_Win.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Client.h"
#include "platform/owl/Application.h"
#include "platform/owl/Test_Support.h"
#include "platform/win/Process.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kVisibleRows = 60;
constexpr int32_t kPrimaryScript = 768;

class Text_Window_Bench : public Bench_Gui_Program {
public:
    // The primary script replaced by one of so many command lines, and a window on it at its middle.
    Slow_Text_Win* WindowOnScript(int32_t lines) {
        const fs::path path = project / ("lines_" + std::to_string(lines) + ".cmd");
        {
            std::ofstream out(path);
            for (int32_t n = 0; n < lines; ++n) {
                out << (n % 4 == 0 ? "// the set-up, once more\n" : "write_chan_data24(0, 1, 250);\n");
            }
        }
        Top_Obj_Mgr& manager = client->GetObjMgr();
        Top_Target* target = manager.GetTarget(manager.GetActiveTarget());
        if (target->LoadPrimaryScript(path.c_str(), "") != 0) {
            return nullptr;
        }
        const int32_t code = manager.GetDynamicFunctionCode(kPrimaryScript, manager.GetActiveTarget());
        Top_Partner* partner = manager.GetPartnerClassFromDynamicFunctionCode(code);
        if (!partner) {
            return nullptr;
        }
        Win_Setting_Data settings(g_windowLayoutTable[partner->GetPartnerId()]);
        settings.layout.words[WL_TARGET] = manager.GetActiveTarget();
        settings.layout.words[WL_LEFT] = 0;
        settings.layout.words[WL_TOP] = 0;
        settings.layout.words[WL_RIGHT] = 800;
        settings.layout.words[WL_BOTTOM] = 40;
        settings.layout.words[kCursorLineWord] = lines / 2;
        auto* window = new Slow_Text_Win(*client, manager, settings, *partner);
        window->Create();
        window->RestoreSettings(settings);
        // The view's height set to the rows wanted, whatever the frame and the scroll bar take.
        QWidget* frame = window->GetHandle();
        for (int32_t grow = 0; grow < 4 && window->GetVisibleRows() != kVisibleRows; ++grow) {
            const int32_t missing = (kVisibleRows - window->GetVisibleRows()) * window->GetLineHeight();
            frame->resize(frame->width(),
                          frame->height() + (grow == 0 ? kVisibleRows * window->GetLineHeight() -
                                                             window->GetViewHandle()->height()
                                                       : missing));
            QApplication::processEvents();
        }
        // The cursor where it was saved, brought into view.
        window->Navigate(305);
        window->Navigate(307);
        QApplication::processEvents();
        return window;
    }
};

Text_Window_Bench& Bench() {
    static Text_Window_Bench bench;
    return bench;
}

void BM_ScriptWindowRepaint(benchmark::State& state) {
    const auto lines = static_cast<int32_t>(state.range(0));
    Slow_Text_Win* window = Bench().WindowOnScript(lines);
    if (!window) {
        state.SkipWithError("no script window");
        return;
    }
    for (auto _ : state) {
        window->Invalidate();
        window->UpdateWindow();
    }
    for (const std::string& box : owl::test::TakeUnexpected()) {
        state.SkipWithError(("a box came up: " + box).c_str());
    }
    state.counters["rows"] = window->GetVisibleRows();
    state.counters["first_row"] = window->GetFirstVisibleLine();
    delete window;
}

BENCHMARK(BM_ScriptWindowRepaint)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ScriptWindowRepaint)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
