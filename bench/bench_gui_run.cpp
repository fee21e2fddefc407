// The windowed program's idle-time driver against the run loop alone: the example's toggle run for
// 100 ms of simulated time, once through the client's idle action (one burst per call, with the
// status and window refreshes it makes) and once through Top_Obj_Mgr::Run bursts, in the same process
// on the same targets. The driver should keep at least 0.95 of the loop's speed.

#include "bench/Bench_Gui_Program.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Client.h"
#include "platform/owl/Application.h"
#include "platform/owl/Test_Support.h"
#include "platform/win/Process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kRunMicroseconds = 100000;

// Without the exit, and without the behaviour master, which ends with the example's 30 us.
std::string WithoutTheEnd(const std::string& script) {
    std::stringstream lines(script);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("exit();") == std::string::npos && line.find("ebehavior") == std::string::npos) {
            text += line + "\n";
        }
    }
    return text;
}

// The program started once, on a copy of the example whose script neither ends the process nor checks
// the behaviour past the example's end.
class Gui_Bench : public Bench_Gui_Program {
public:
    Gui_Bench() : Bench_Gui_Program(WithoutTheEnd) {}

    // The targets back at time 0, and a run to 100 ms started.
    void StartRun() {
        Top_Obj_Mgr& manager = client->GetObjMgr();
        manager.ResetAll();
        TimeDigits digits;
        digits.group[4] = kRunMicroseconds / 1000;
        manager.GetTime().SetGotoDeltaDigits(digits);
        manager.GetTime().SelectGotoDelta();
        manager.StartRun(RUN_TO_TIME, manager.GetActiveTarget(), 0, 0);
    }
};

Gui_Bench& Bench() {
    static Gui_Bench bench;
    return bench;
}

void Report(benchmark::State& state, int64_t calls) {
    for (const std::string& box : owl::test::TakeUnexpected()) {
        state.SkipWithError(("a box came up: " + box).c_str());
    }
    state.counters["sim_ms/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRunMicroseconds / 1000.0, benchmark::Counter::kIsRate);
    state.counters["bursts/run"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_IdleActionRun(benchmark::State& state) {
    Gui_Bench& bench = Bench();
    int64_t calls = 0;
    for (auto _ : state) {
        bench.StartRun();
        long idleCount = 0;
        while (bench.client->IdleAction(idleCount++) && bench.client->GetObjMgr().IsRunning(0)) {
            ++calls;
        }
    }
    Report(state, calls);
}

void BM_RunBurstsAlone(benchmark::State& state) {
    Gui_Bench& bench = Bench();
    Top_Obj_Mgr& manager = bench.client->GetObjMgr();
    int64_t calls = 0;
    for (auto _ : state) {
        bench.StartRun();
        while (manager.GetStopReason() == STOP_RUNNING) {
            bool pending = false;
            int32_t stopped = NO_TARGET;
            manager.Run(pending, stopped);
            if (pending) {
                ServicePendingScript(manager);
            }
            ++calls;
        }
    }
    Report(state, calls);
}

BENCHMARK(BM_RunBurstsAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IdleActionRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RunBurstsAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
