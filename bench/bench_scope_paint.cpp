// A full repaint of the logic analyzer's 30 rows over a full ring of 1,000,000 transitions, with the
// trace area 1,000 and 250 columns wide. A row walks the node's changes in view once, so the two
// widths should repaint within 1.5x of each other: columns times entries would make it 4x.

#include "bench/Bench_Gui_Program.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Scope_Win.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>

namespace {

constexpr int32_t kScopeKind = 50;
constexpr int32_t kEntries = Tpu_Sim_Pin_Data::DEFAULT_CAPACITY;

class Scope_Bench : public Bench_Gui_Program {
public:
    Scope_Bench() {
        Top_Obj_Mgr& manager = client->GetObjMgr();
        Top_Target* target = manager.GetTarget(manager.GetActiveTarget());
        data = target->vtt_GetScopeData();
        // Every node of the low word changes at its own rate: node k every 2^k entries.
        Time96 time;
        for (int32_t n = 0; n < kEntries; ++n) {
            time.low = 0;
            time.middle = 0;
            Time96::AddProduct(time, static_cast<uint32_t>(n + 1), 20000000u);
            const uint32_t state[4] = {0, 0, 0, static_cast<uint32_t>(n)};
            data->Record(time, state, nullptr, nullptr);
        }
        last = time;
        manager.GetTime().SetCurrentTime(last);
    }

    // A window whose trace area is that many columns wide, showing the whole ring.
    Scope_Win* Window(int32_t columns) {
        Top_Obj_Mgr& manager = client->GetObjMgr();
        Win_Setting_Data settings(g_windowLayoutTable[kScopeKind]);
        settings.layout.words[WL_TARGET] = manager.GetActiveTarget();
        settings.layout.words[WL_LEFT] = 0;
        settings.layout.words[WL_TOP] = 0;
        settings.layout.words[WL_RIGHT] = columns + 200;
        settings.layout.words[WL_BOTTOM] = 900;
        const Tpu_Vector* names = manager.GetTarget(manager.GetActiveTarget())->vtt_GetVector();
        int32_t node = 0;
        uint8_t renamed = 0;
        int32_t rows = 0;
        for (const char* name = names->GetFirstNode(node, renamed); name && rows < Scope_Win::kRows;
             name = names->GetNextNode(name, node, renamed)) {
            if (node < 32) {
                settings.texts.add_back(name, String_List::ADD_BACK);
                ++rows;
            }
        }
        auto* window = dynamic_cast<Scope_Win*>(client->create_window(settings));
        if (!window) {
            return nullptr;
        }
        QWidget* frame = window->GetHandle();
        for (int32_t n = 0; n < 3; ++n) {
            const owl::TRect area = window->GetTraceArea();
            frame->resize(frame->width() + columns - (area.right - area.left), frame->height());
            QApplication::processEvents();
        }
        int32_t oldest = 0;
        data->GetOldestIndex(oldest);
        const Time96 first = data->GetTime(oldest);
        window->SetView(first, Time96::Sub(last, first));
        return window;
    }

    Tpu_Sim_Scope_Data* data = nullptr;
    Time96 last;
};

// Made at the first run and ended before main returns: the window system may not be torn down by the
// exit handlers, after its own statics have gone.
std::unique_ptr<Scope_Bench> g_bench;

Scope_Bench& Bench() {
    if (!g_bench) {
        g_bench = std::make_unique<Scope_Bench>();
    }
    return *g_bench;
}

void BM_ScopeRepaint(benchmark::State& state) {
    const auto columns = static_cast<int32_t>(state.range(0));
    Scope_Win* window = Bench().Window(columns);
    if (!window) {
        state.SkipWithError("no logic analyzer window");
        return;
    }
    const owl::TRect client = window->GetClientRect();
    QImage surface(client.right, client.bottom, QImage::Format_RGB32);
    for (auto _ : state) {
        surface.fill(Qt::white);
        QPainter painter(&surface);
        owl::TDC dc(painter);
        owl::TRect rect = client;
        window->Paint(dc, true, rect);
    }
    for (const std::string& box : owl::test::TakeUnexpected()) {
        state.SkipWithError(("a box came up: " + box).c_str());
    }
    const owl::TRect area = window->GetTraceArea();
    state.counters["columns"] = area.right - area.left;
    state.counters["rows"] = window->GetVisibleRows();
    delete window;
}

BENCHMARK(BM_ScopeRepaint)->Arg(1000)->Arg(250)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_bench.reset();
    benchmark::Shutdown();
    return 0;
}
