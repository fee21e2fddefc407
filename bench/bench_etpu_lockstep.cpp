// The lock-step run's speed: microcycles per second of the toggle example's image run by the simulator,
// the reference model and the test bed together, against the simulator alone on the same image and
// script, in the same run; and the heap allocations of the model target's own steps.

#include "Bench_Alloc_Count.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/etpu/sim/ETpuModelTarget.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/wiring/Engine_Wiring.h"
#include "engine/wiring/Project_Opening.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The lock-step example's run, long enough that the run loop, not the set-up, is what is timed.
constexpr uint32_t kRunMicroseconds = 20000;

const char* kSimulator =
    "instantiate_target_ex1(ETPU_SIM, ETPU1_SIM_A, \"Sim\");\n"
    "add_mem_block(\"Sim\", 0x0000, 0xFFFF, \"Code\", ETPU_CODE_SPACE);\n"
    "add_non_mem_block(\"Sim\", 0x10000, 0xFFFFFFFF, \"UnusedCode\", ETPU_CODE_SPACE);\n"
    "set_block_to_bus_fault(\"Sim\", \"UnusedCode\", ETPU_CODE_SPACE, RW_ALL);\n"
    "add_mem_block(\"Sim\", 0x0000, 0x3FFF, \"Pram\", ETPU_DATA_SPACE);\n"
    "add_non_mem_block(\"Sim\", 0x4000, 0xFFFFFFFF, \"UnusedPram\", ETPU_DATA_SPACE);\n"
    "set_block_to_bus_fault(\"Sim\", \"UnusedPram\", ETPU_DATA_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"Sim\", 0x0000, 0x0BFF, \"Host\", ETPU_CTRL_SPACE);\n"
    "set_block_to_internal(\"Sim\", \"Host\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"Sim\", 0x0C00, 0xFFFFFFFF, \"UnusedHost\", ETPU_CTRL_SPACE);\n"
    "set_block_to_bus_fault(\"Sim\", \"UnusedHost\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_mem_block(\"Sim\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"Sim\", 0x0100, 0xFFFFFFFF, \"UnusedNodes\", ETPU_NODE_SPACE);\n"
    "set_block_to_bus_fault(\"Sim\", \"UnusedNodes\", ETPU_NODE_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"Sim\", 0, 0xFFFFFFFF, \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE);\n"
    "set_block_to_bus_fault(\"Sim\", \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE, RW_ALL);\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The example's files in a folder of their own, with the run made longer, and two projects: the
// lock-step trio and the simulator alone.
class Run_Folder {
public:
    Run_Folder() {
        char pattern[] = "/tmp/vrex_lockstep_bench_XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("VREX_REGISTRY_DIR", (path + "/registry").c_str(), 1);
        ::setenv("VREX_ETPU_MODEL_DIR", path.c_str(), 1);
        fs::create_directories(path + "/registry");
        fs::copy_file(VREX_ETPU_TOGGLE_ELF, path + "/etpu_toggle.elf");
        std::string script = ReadFile(VREX_LOCKSTEP_DIR "/etpu_lockstep.cmd");
        const std::string end = "at_time(300);";
        script.replace(script.find(end), end.size(), "at_time(" + std::to_string(kRunMicroseconds) + ");");
        // The console program's exit would end this process: the run ends with the scripts instead.
        const std::string exit = "exit();";
        script.replace(script.find(exit), exit.size(), "");
        std::ofstream(path + "/etpu_lockstep.cmd") << script;
        fs::copy_file(VREX_LOCKSTEP_DIR "/etpu_lockstep.vec", path + "/etpu_lockstep.vec");
        std::ofstream(path + "/Alone.VrexBuild") << kSimulator;
        std::ofstream(path + "/Trio.VrexBuild")
            << kSimulator
            << "instantiate_target_ex1(ETPU_SIM, ETPU_ONE_ZEVEVI_MODEL, "
               "\"Zevevi\");\ninstantiate_target(ETPU_TB, \"TestBed\");\n";
        WriteProject("Alone", 1);
        WriteProject("Trio", 2);
    }
    ~Run_Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string Project(const char* name) const { return path + "/" + name + ".TelvoProject"; }

    std::string path;

private:
    void WriteProject(const char* name, int32_t scripted) {
        std::ofstream out(Project(name));
        out << "project_file_version(4, 82, 0x42);\nstart_object_settings(MCU,0x0);\n"
            << "    set_string(VREX_BUILD_NAME,0,\"" << path << "/" << name << ".VrexBuild\");\n";
        for (int32_t slot = 0; slot < scripted; ++slot) {
            out << "    start_object_settings(TOP_TARGET," << slot << ");\n"
                << "        set_string(SCRIPT_NAME,0,\"etpu_lockstep.cmd\");\n"
                << "        set_string(VECTOR_NAME,0,\"etpu_lockstep.vec\");\n"
                << "    end_object_settings(TOP_TARGET," << slot << ");\n";
        }
        out << "end_object_settings(MCU,0x0);\n";
    }
};

const Run_Folder& Folder() {
    static const Run_Folder folder;
    return folder;
}

void UseProgramFolder() {
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self/exe", error).string();
    TheSettings().SetProgramPath(self.c_str());
}

// Opens the project in a fresh manager, runs it to its end and answers the simulator's microcycles;
// only the run loop is timed.
uint64_t RunProject(benchmark::State& state, const std::string& project) {
    state.PauseTiming();
    UseProgramFolder();
    auto manager = std::make_unique<Top_Obj_Mgr>();
    WireEngine(*manager, Script_Program::VREX_CL);
    TheSettings().SetProjectFileName(project.c_str());
    if (ReadSettingsProject(*manager) != 0) {
        state.SkipWithError("the project did not open");
        state.ResumeTiming();
        return 0;
    }
    manager->ResetAll();
    manager->SetEndWhenScriptsEnd(true);
    manager->StartRun(RUN_GO, manager->GetActiveTarget(), 0, 0);
    state.ResumeTiming();
    while (manager->GetStopReason() == STOP_RUNNING && manager->TickCueHead() && manager->ScriptsCanGoOn()) {
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager->Run(pending, stopped);
        if (pending) {
            ServicePendingScript(*manager);
        }
    }
    state.PauseTiming();
    Top_Target& sim = *manager->GetTarget(manager->FindTargetByName("Sim"));
    const uint64_t microcycles =
        static_cast<uint64_t>(Time96::ToReal(sim.GetTime()) / (2.0L * sim.GetClockPeriod()));
    manager.reset();
    TheSettings().SetProjectFileName("");
    state.ResumeTiming();
    return microcycles;
}

void Measure(benchmark::State& state, const char* project) {
    TheScreen().SetQuiet(true);
    uint64_t total = 0;
    for (auto _ : state) {
        total += RunProject(state, Folder().Project(project));
    }
    state.counters["microcycles/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    if (TheScreen().m_behaviorFailures != 0 || TheScreen().m_scriptFailures != 0) {
        state.SkipWithError("the run reported failures");
    }
}

void BM_SimulatorAlone(benchmark::State& state) {
    Measure(state, "Alone");
}
BENCHMARK(BM_SimulatorAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LockStepRun(benchmark::State& state) {
    Measure(state, "Trio");
}
BENCHMARK(BM_LockStepRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The model target's steps on a running time base: the allocations of its own share (the wrappers, the
// call log, the pins and the image refresh), which must be none.
void BM_ModelStep(benchmark::State& state) {
    Folder();
    UseProgramFolder();
    TheScreen().SetQuiet(true);
    Top_Obj_Mgr manager;
    WireEngine(manager, Script_Program::VREX_CL);
    const std::string build = Folder().path + "/Model.VrexBuild";
    std::ofstream(build) << "instantiate_target_ex1(ETPU_SIM, ETPU_ONE_ZEVEVI_MODEL, \"Zevevi\");\n";
    if (manager.RunBuildScriptFile(build.c_str()) != 0) {
        state.SkipWithError("the build script failed");
        return;
    }
    auto& model = dynamic_cast<ETpuModelTarget&>(*manager.GetTarget(0));
    model.vtt_Reset();
    // TCR1 counting (the system clock by two, the global time-base enable), so that every step refreshes
    // a changing image and logs its time bases.
    model.DllW32(model.Offsets().tbcr, model.DllR32(model.Offsets().tbcr) | (2u << 14));
    model.DllW32(model.Offsets().mcr, model.DllR32(model.Offsets().mcr) | 1u);
    int32_t stop = 0;
    for (int32_t n = 0; n < 100; ++n) {
        model.Step(stop);
    }
    if (model.Regs().tcr1 == 0) {
        state.SkipWithError("TCR1 does not count");
        return;
    }
    const int64_t before = g_allocations.load();
    int64_t steps = 0;
    for (auto _ : state) {
        model.Step(stop);
        ++steps;
    }
    state.counters["allocations/step"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(steps ? steps : 1);
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelStep);

} // namespace
