// A simulated second of the bundled example, driven through the engine library's exports (step_run and
// run_objects_for_awhile until the run stops) and through the object manager's own run loop, in one
// process on one engine: the library's bursts should cost at most a few per cent more. And the 64 KB
// code-memory window of the eTPU target, rendered per call, against od dumping 64 KB as words in the
// same run: the window should be no slower.

#include <benchmark/benchmark.h>

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/time/Time96.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
#include "platform/win/Spawn.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Ignores its arguments and answers 0 to every call, so messages handed to it leave nothing in the
// benchmark's output.
int QuietHandler(const char*, const char*, int) {
    return 0;
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The example in a folder of its own, its script only the set-up: no checks that would report once the
// vectors and the master end, no exit.
class Example {
public:
    Example() {
        // The process id keeps two benches running at once out of each other's folder.
        folder = fs::temp_directory_path() / ("bench_dll_" + std::to_string(::getpid()));
        fs::create_directories(folder / "registry");
        fs::copy_file(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.VrexBuild", folder / "etpu_toggle.VrexBuild",
                      fs::copy_options::overwrite_existing);
        // The bench hands over the generator's image, so the example runs from its S-record.
        toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, folder);
        const std::string script = ReadFile(folder / "etpu_toggle.cmd");
        // If the marker is not found, find gives npos and the whole script is kept. The temporary
        // stream closes at the end of the statement, so the text is on disk before Load reads it.
        std::ofstream(folder / "setup.cmd") << script.substr(0, script.find("// The toggle's pin"));
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        set_screen_handler(QuietHandler);
        int defaultValue = 0;
        int off = 0;
        get_set_ide_is_setting(11320, 1, &defaultValue, &off);
        // The chain stops at the first load that fails and leaves ok false. The last three loads
        // address the target eTPU by name, so they follow the build file.
        ok = Load(nullptr, std::string(VREX_BIN_DIR) + "/Vrex_dll", 4) &&
             Load(nullptr, Path("etpu_toggle.TelvoProject"), 3, 1) &&
             Load(nullptr, Path("etpu_toggle.VrexBuild"), 1) && Load("eTPU", Path("etpu_toggle.srec"), 5) &&
             Load("eTPU", Path("setup.cmd"), 8) && Load("eTPU", Path("etpu_toggle.vec"), 10);
    }
    ~Example() {
        // The error_code overload reports a failure instead of throwing, since an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Path(const char* name) const { return (folder / name).string(); }

    bool ok = false;

private:
    static bool Load(const char* target, const std::string& name, int type, int action = 0) {
        // do_file gets a writable buffer of fixed size, not the string itself; snprintf cuts a
        // longer name to fit and still terminates it.
        char file[VREX_DLL_FILE_SIZE];
        std::snprintf(file, sizeof file, "%s", name.c_str());
        return do_file(target, file, type, action, 0) == 0;
    }
    fs::path folder;
};

// Built on the first call and shared by the benchmarks that follow. Each calls it before its timed
// loop, so the loading is not measured.
Example& TheExample() {
    static Example example;
    return example;
}

// One second in units of a femtosecond. It needs more than 32 bits: middle is 232830 and low is
// 2764472320.
constexpr uint64_t kSecond = 1000000000000000ull;

void BM_SecondThroughTheLibrary(benchmark::State& state) {
    if (!TheExample().ok) {
        state.SkipWithError("the example did not open");
        return;
    }
    int64_t bursts = 0;
    for (auto _ : state) {
        step_run(12, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        step_run(17, 0, "", "", "", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0);
        // A result of 0 means the run goes on. The call that ends it is not counted, whereas the
        // run loop's benchmark counts its last call too.
        while (run_objects_for_awhile() == 0) {
            ++bursts;
        }
    }
    const Time96& now = dll::Manager().GetTime().GetCurrentTime();
    // Checks the last iteration only. The cast comes before the shift because a 32-bit value
    // cannot be shifted by 32.
    if (((uint64_t{now.middle} << 32) | now.low) != kSecond) {
        state.SkipWithError("the run did not end at one second");
    }
    state.counters["bursts"] =
        benchmark::Counter(static_cast<double>(bursts), benchmark::Counter::kAvgIterations);
}

void BM_SecondThroughTheRunLoop(benchmark::State& state) {
    if (!TheExample().ok) {
        state.SkipWithError("the example did not open");
        return;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    TimeDigits oneSecond;
    oneSecond.group[3] = 1;
    int64_t bursts = 0;
    for (auto _ : state) {
        // Every iteration has to start from time zero again, or the check for exactly one second
        // after the loop would fail from the second iteration on.
        manager.ResetAll();
        manager.GetTime().SetGotoDeltaDigits(oneSecond);
        manager.GetTime().SelectGotoDelta();
        manager.StartRun(RUN_TO_TIME, manager.GetActiveTarget(), 0, 0);
        while (manager.GetStopReason() == STOP_RUNNING) {
            bool pending = false;
            int32_t stopped = NO_TARGET;
            manager.Run(pending, stopped);
            ++bursts;
        }
    }
    const Time96& now = manager.GetTime().GetCurrentTime();
    if (((uint64_t{now.middle} << 32) | now.low) != kSecond) {
        state.SkipWithError("the run did not end at one second");
    }
    state.counters["bursts"] =
        benchmark::Counter(static_cast<double>(bursts), benchmark::Counter::kAvgIterations);
}

void BM_MemoryWindowThroughTheLibrary(benchmark::State& state) {
    if (!TheExample().ok) {
        state.SkipWithError("the example did not open");
        return;
    }
    std::vector<char> text(1 << 20);
    for (auto _ : state) {
        // Empties the text, so a result left by the previous iteration cannot pass for a new one.
        text[0] = '\0';
        if (get_fast_text_win_text(0, 7, text.data(), static_cast<int>(text.size())) != 0) {
            state.SkipWithError("no memory window");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    // Counts the bytes of target memory shown, not the characters rendered, so the rate compares
    // directly with od's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

void BM_OdOnTheSameBytes(benchmark::State& state) {
    const fs::path file = fs::temp_directory_path() / ("bench_dll_od_" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << std::string(65536, '\x5A');
    // The file repeats one byte, so without -v od would print a single line and an asterisk for
    // the rest. -An drops the addresses and -tx4 prints four-byte hex words.
    const std::string command = "od -v -An -tx4 " + win::ShellQuote(file.c_str()) + " >/dev/null";
    for (auto _ : state) {
        if (win::RunCommandShell(command.c_str(), nullptr) != 0) {
            state.SkipWithError("od failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
    std::error_code ignored;
    fs::remove(file, ignored);
}

BENCHMARK(BM_SecondThroughTheLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SecondThroughTheRunLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MemoryWindowThroughTheLibrary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OdOnTheSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace
