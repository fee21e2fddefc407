// The windowed program's idle-time driver against the run loop alone: the example's toggle run for
// 100 ms of simulated time, once through the client's idle action (one burst per call, with the
// status and window refreshes it makes) and once through Top_Obj_Mgr::Run bursts, in the same process
// on the same targets. The driver should keep at least 0.95 of the loop's speed.

#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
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

void NoEnd(int32_t, bool) {}

// The program started once, on a copy of the example whose script neither ends the process nor checks
// the behaviour past the example's end.
class Gui_Bench {
public:
    Gui_Bench() {
        char pattern[] = "/tmp/vrex_bench_gui_XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp";
        const fs::path project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, project);
        std::ifstream in(project / "etpu_toggle.cmd");
        std::stringstream script;
        script << in.rdbuf();
        // Without the exit, and without the behaviour master, which ends with the example's 30 us.
        std::string text;
        for (std::string line; std::getline(script, line);) {
            if (line.find("exit();") == std::string::npos && line.find("ebehavior") == std::string::npos) {
                text += line + "\n";
            }
        }
        std::ofstream(project / "etpu_toggle.cmd") << text;
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        owl::test::UseOffscreenScreen((folder / "runtime").string(), 1280, 1024);
        win::SetEndProcessHook(NoEnd);

        TheScreen().SetForm(Screen_Form::Windowed);
        system = std::make_unique<owl::Start_Window_System>(argc, argv);
        owl::Start_Window_System::InstallServices();
        // A box would wait for a person: each one is closed and named, and the run does not count.
        owl::test::EnableAnswers(true);
        const std::string option = "-p" + (project / "etpu_toggle.TelvoProject").string();
        const char* arguments[] = {"Vrex", option.c_str()};
        TheSettings().ProcessCommandLine(2, arguments);
        application = std::make_unique<Vrex_Application>(TheScreen().MakeAppWindowName());
        application->InitInstance();
        client = application->GetClient();
        client->IdleAction(0);
    }
    ~Gui_Bench() {
        application.reset();
        system.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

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

    fs::path folder;
    int argc = 1;
    char name[5] = "Vrex";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<owl::Start_Window_System> system;
    std::unique_ptr<Vrex_Application> application;
    Vrex_Client* client = nullptr;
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
