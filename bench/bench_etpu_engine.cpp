// Simulated eTPU microcycles per second with all 32 channels busy and the trace off: the engine's step
// alone, and through the object manager's run loop one microcycle a tick and in bursts. Then a fixed mix
// of channel functions on the time bases (busy, mostly idle, and on a bound pair), with the trace off and
// on, as microcycles per second and as the ratio to real time.

#include "common/Text.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/ETpu_Scheduler.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/Settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kScript =
    "instantiate_target_ex1(ETPU_SIM, MPC5554_B_1, \"A\");\n"
    "add_mem_block(\"A\", 0x0000, 0x3FFF, \"Code\", ETPU_CODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0x4000, 0xFFFFFFFF, \"UnusedCode\", ETPU_CODE_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedCode\", ETPU_CODE_SPACE, RW_ALL);\n"
    "add_mem_block(\"A\", 0x0000, 0x0BFF, \"Pram\", ETPU_DATA_SPACE);\n"
    "add_non_mem_block(\"A\", 0x0C00, 0xFFFFFFFF, \"UnusedPram\", ETPU_DATA_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedPram\", ETPU_DATA_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"A\", 0x0000, 0x0BFF, \"Host\", ETPU_CTRL_SPACE);\n"
    "set_block_to_internal(\"A\", \"Host\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"A\", 0x0C00, 0xFFFFFFFF, \"UnusedHost\", ETPU_CTRL_SPACE);\n"
    "set_block_to_bus_fault(\"A\", \"UnusedHost\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_mem_block(\"A\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0x0100, 0xFFFFFFFF, \"UnusedNodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"A\", 0, 0xFFFFFFFF, \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE);\n";

// The raw field values of a format at their placements, every other field at its nil value.
uint32_t Word(int32_t format, std::initializer_list<std::pair<int32_t, uint32_t>> fields) {
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t word = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        if (p.shift >= 32) {
            continue;
        }
        uint32_t raw = TheETpuTables().FieldMask(p.field);
        for (const auto& [field, value] : fields) {
            if (field == p.field) {
                raw = value;
            }
        }
        word |= raw << p.shift;
    }
    return word;
}

struct Engine_Bench {
    Engine_Bench() {
        folder = std::filesystem::temp_directory_path() / ("vrex_bench_etpu_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string script = (folder / "Bench.VrexBuild").string();
        std::ofstream(script) << kScript;
        TheSettings().SetIs(ETPU_ALERT_ON_RACE_CONDITION, 0);
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.RunBuildScriptFile(script.c_str()) != 0) {
            std::fprintf(stderr, "the benchmark's build script failed\n");
            std::abort();
        }
        target = dynamic_cast<ETpu_Sim_Target*>(manager.GetTarget(manager.FindTargetByName("A")));
        target->GetTrace().SetOption(0xFFFFFFFF, false);
        // Each thread: set flag 0, branch with a delay slot that sets flag 1, clear flag 0 and end.
        // FLC at its placements in format D3 (bits 18..16); every other field nil.
        const uint32_t setFlag0 = Word(EFMT_D3, {{EIF_FLC, 1}, {EIF_END, 1}, {EIF_RSIZ, 0}});
        const uint32_t setFlag1 = Word(EFMT_D3, {{EIF_FLC, 3}, {EIF_END, 1}, {EIF_RSIZ, 0}});
        const uint32_t endClear = Word(EFMT_D3, {{EIF_FLC, 0}, {EIF_END, 0}, {EIF_RSIZ, 0}});
        const uint32_t branch = Word(EFMT_E4, {{EIF_BCC_5_5, 1},
                                               {EIF_BCC_4_0, 31},
                                               {EIF_BCF, 0},
                                               {EIF_JC, 0},
                                               {EIF_FLS, 1},
                                               {EIF_BAF_13_0, 0x200 >> 2}});
        Load(0x100, {setFlag0, branch, setFlag1});
        Load(0x200, {endClear});
        for (int32_t channel = 0; channel < 32; ++channel) {
            target->QueueThread(channel, 0x100);
        }
        target->RepeatQueuedThreads(true);
    }
    ~Engine_Bench() { std::filesystem::remove_all(folder); }

    void Load(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            uint8_t faults[4] = {};
            target->GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::PROGRAM_SPACE, address, faults);
            address += 4;
        }
    }
    // Microcycles so far, from the engine's time.
    int64_t Microcycles() const {
        return static_cast<int64_t>(Time96::ToReal(target->GetTime()) / (2.0L * target->GetClockPeriod()));
    }

    std::filesystem::path folder;
    Top_Obj_Mgr manager;
    ETpu_Sim_Target* target = nullptr;
};

void BM_ETpuStep(benchmark::State& state) {
    Engine_Bench bench;
    int32_t stop = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(bench.target->Step(stop));
        }
        steps += 1000;
    }
    state.SetItemsProcessed(steps);
    state.counters["microcycles/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ETpuStep);

void BM_ETpuRunLoop(benchmark::State& state) {
    Engine_Bench bench;
    bench.target->SetSingleStepped(state.range(0) == 0);
    bench.manager.StartRun(RUN_GO, bench.target->GetTargetIndex(), 0, 0);
    const int64_t before = bench.Microcycles();
    for (auto _ : state) {
        bool pending = false;
        int32_t stopped = 0;
        bench.manager.Run(pending, stopped);
    }
    const int64_t cycles = bench.Microcycles() - before;
    state.SetItemsProcessed(cycles);
    state.counters["microcycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "one microcycle a tick" : "bursts");
}
BENCHMARK(BM_ETpuRunLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same threads chosen by the scheduler instead of the queue: every channel linked and never cleared,
// the three priorities in turn, each entry of function 0 leading to the thread, with the preload.
void BM_ETpuScheduledStep(benchmark::State& state) {
    Engine_Bench bench;
    ETpu_Sim_Target& t = *bench.target;
    t.vtt_Reset();
    t.Channels().serviceDisable = 0;
    for (uint32_t entry = 0; entry < 32; ++entry) {
        uint8_t bytes[2] = {0x00, 0x100 >> 2};
        uint8_t faults[2] = {};
        t.GetMemMap().vmm_WriteImage(bytes, 2, Top_ETpu_Target::PROGRAM_SPACE, 2 * entry, faults);
        t.GetMemMap().SetWordFlags(2 * entry, false, false, true);
    }
    for (int32_t channel = 0; channel < 32; ++channel) {
        t.ChannelConfigPort(channel).Write32((static_cast<uint32_t>(channel % 3 + 1) << 28) | 0x40);
    }
    t.SimChannels().lsr.Write(0xFFFFFFFF);
    int32_t stop = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(t.Step(stop));
        }
        steps += 1000;
    }
    state.SetItemsProcessed(steps);
    state.counters["thread steps"] = static_cast<double>(t.Engine().lastThreadSteps);
}
BENCHMARK(BM_ETpuScheduledStep);

// One 32-bit host register read through Control space, as scripts and windows make them.
void BM_ETpuHostRegisterRead(benchmark::State& state) {
    Engine_Bench bench;
    Mem_Access_Data request;
    uint32_t offset = 0;
    for (auto _ : state) {
        request.Set(0x400 + (offset++ & 0x1F0), Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32);
        bench.target->GetMemMap().vmm_MemAccess(request);
        benchmark::DoNotOptimize(request.data32);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ETpuHostRegisterRead);

// ---- A fixed mix of channel functions on the time bases -----------------------------------------------

// The second engine of a bound pair: code and parameter RAM docked onto engine A's.
constexpr const char* kPairScript =
    "instantiate_target_ex1(ETPU_SIM, MPC5554_B_2, \"B\");\n"
    "add_non_mem_block(\"B\", 0x0000, 0x3FFF, \"Code\", ETPU_CODE_SPACE);\n"
    "set_block_to_dock(\"B\", \"Code\", ETPU_CODE_SPACE, \"A\", 0);\n"
    "add_non_mem_block(\"B\", 0x4000, 0xFFFFFFFF, \"UnusedCode\", ETPU_CODE_SPACE);\n"
    "set_block_to_bus_fault(\"B\", \"UnusedCode\", ETPU_CODE_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"B\", 0x0000, 0x0BFF, \"Pram\", ETPU_DATA_SPACE);\n"
    "set_block_to_dock(\"B\", \"Pram\", ETPU_DATA_SPACE, \"A\", 0);\n"
    "add_non_mem_block(\"B\", 0x0C00, 0xFFFFFFFF, \"UnusedPram\", ETPU_DATA_SPACE);\n"
    "set_block_to_bus_fault(\"B\", \"UnusedPram\", ETPU_DATA_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"B\", 0x0000, 0x0BFF, \"Host\", ETPU_CTRL_SPACE);\n"
    "set_block_to_internal(\"B\", \"Host\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"B\", 0x0C00, 0xFFFFFFFF, \"UnusedHost\", ETPU_CTRL_SPACE);\n"
    "set_block_to_bus_fault(\"B\", \"UnusedHost\", ETPU_CTRL_SPACE, RW_ALL);\n"
    "add_mem_block(\"B\", 0x0000, 0x00FF, \"Nodes\", ETPU_NODE_SPACE);\n"
    "add_non_mem_block(\"B\", 0x0100, 0xFFFFFFFF, \"UnusedNodes\", ETPU_NODE_SPACE);\n"
    "set_block_to_bus_fault(\"B\", \"UnusedNodes\", ETPU_NODE_SPACE, RW_ALL);\n"
    "add_non_mem_block(\"B\", 0, 0xFFFFFFFF, \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE);\n"
    "set_block_to_bus_fault(\"B\", \"Unused\", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE, RW_ALL);\n"
    "set_master_slave(\"A\", \"B\");\n";

[[noreturn]] void ProgramFault(const char* what, int32_t value) {
    std::fprintf(stderr, "the benchmark's program is wrong: %s (%d)\n", what, value);
    std::abort();
}

// Fields placed as two parts: value = base + high part * (1 << lowBits) + low part.
struct Split_Field {
    int32_t field, base, high, low, lowBits;
};
constexpr Split_Field kSplitFields[] = {
    {EIF_BCC, 267, EIF_BCC_5_5, EIF_BCC_4_0, 5},
    {EIF_FLC, 345, EIF_FLC_2_2, EIF_FLC_1_0, 2},
    {EIF_TDL, 369, EIF_TDL_1_1, EIF_TDL_0_0, 1},
    {EIF_MRLE, 391, EIF_MRLE_1_1, EIF_MRLE_0_0, 1},
    {EIF_PSC_PSCS, 373, EIF_PSC_TDL_1_1, EIF_PSC_TDL_0_0, 1},
    {EIF_ERWA, 383, EIF_ERWA_1_1, EIF_ERWA_0_0, 1},
    {EIF_CIRC, 361, EIF_CIRC_2_2, EIF_CIRC_1_0, 2},
};

// A word of a format from field values and raw field constants, every other field at its nil value; the
// crack of the word must show the values asked for.
uint32_t Op(int32_t format, std::initializer_list<int32_t> values,
            std::initializer_list<std::pair<int32_t, uint32_t>> raws = {}) {
    const ETpuTables& tables = TheETpuTables();
    uint32_t raw[kETpuFieldCount] = {};
    auto put = [&](int32_t value) {
        uint32_t pattern = 0;
        int32_t field = 0;
        if (tables.ValueToFieldAndPattern(value, pattern, field) != 0) {
            ProgramFault("no such field value", value);
        }
        for (const Split_Field& s : kSplitFields) {
            if (s.field == field) {
                const uint32_t offset = static_cast<uint32_t>(value - s.base);
                raw[s.high] = offset >> s.lowBits;
                raw[s.low] = offset & ((1u << s.lowBits) - 1);
            }
        }
        raw[field] = pattern;
    };
    for (int32_t value = 1; value < kETpuValueCount; ++value) {
        const ETpuValueEntry* entry = tables.ValueEntry(value);
        const std::string_view text = entry && entry->text ? entry->text : "";
        if (entry && entry->op == EOP_NONE && (!entry->text || text.ends_with(" nil"))) {
            put(value);
        }
    }
    for (int32_t value : values) {
        put(value);
    }
    raw[EIF_RSV] = 1;
    for (const auto& [field, constant] : raws) {
        raw[field] = constant;
    }
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t word = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        if (p.shift < 32) {
            word |= (raw[p.field] & tables.FieldMask(p.field)) << p.shift;
        }
    }
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    for (int32_t value : values) {
        // A crack turns some raw fields into others (ALUOP into ALU); those it keeps must hold the value.
        if (op.HasField(tables.FieldOfValue(value)) && !op.HasValue(value)) {
            ProgramFault("a value is not in its word", value);
        }
    }
    return word;
}

// Field values of the programs.
constexpr int32_t kAdd = 177, kMulU24 = 166, kMacS24 = 167, kDivU8 = 169;
constexpr int32_t kFromTcr1 = 205, kFromTcr2 = 206, kFromErtA = 207, kFromZero = EIV_T4ABS_U24_0,
                  kFromA = 202;
constexpr int32_t kWithP = EIV_T4BBS_P_P, kWithNothing = EIV_T4BBS_NIL_NIL;
constexpr int32_t kToErtA = 111, kToErtB = 112, kToP = 116, kToLink = 110, kToNothing = 124;
constexpr int32_t kSingleMatch = 457, kBothMatches = 451;
constexpr int32_t kToggleOnA = EIV_OPACA_MATCH_TOGGLE, kHighOnA = EIV_OPACA_MATCH_HIGH,
                  kNoneOnB = EIV_OPACB_MATCH_NO_CHANGE, kLowOnB = EIV_OPACB_MATCH_LOW;
constexpr int32_t kOffA = EIV_IPACA_OFF, kOffB = EIV_IPACB_OFF, kTcr1A = 411, kTcr2A = 414, kTcr1B = 427;
constexpr int32_t kEnableService = EIV_MTD_ENABLE_SERVICING, kClearMrlA = EIV_MRLA_CLEAR,
                  kClearMrlB = EIV_MRLB_CLEAR, kPinFromOpacA = EIV_PSC_FIRST;
constexpr int32_t kClearLsr = EIV_LSR_CLEAR;

uint32_t Alu(int32_t aluop, int32_t a, int32_t b, int32_t destination, bool alternate = false) {
    return Op(EFMT_B6, {aluop, a, b, destination, alternate ? EIV_ABDE_ALTERNATE : EIV_ABDE_STANDARD,
                        EIV_ABSE_STANDARD, EIV_CIN_0, EIV_BINV_NOT_INVERTED, EIV_CCSV_DISCARD, EIV_ASCE_NIL,
                        EIV_STC_NIL, EIV_PD_P});
}
uint32_t Param(bool write, int32_t size, uint32_t word) {
    return Op(EFMT_D2, {write ? EIV_RW_WRITE : EIV_RW_READ, EIV_PD_P, size}, {{EIF_AID_6_0, word}});
}
uint32_t Call(uint32_t address) {
    return Op(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, EIV_FLS_FLUSH},
              {{EIF_BAF_13_0, address >> 2}});
}

// The functions of the mix, each an initialisation thread (entered by a host service request) and a
// service thread.
enum Mix_Function : int32_t { TOGGLE = 0, PULSE, CAPTURE, LINK_SOURCE, TCR2_TOGGLE, MAC_TOGGLE, LINK_TARGET };
constexpr int32_t kFunctions = 7;
constexpr uint32_t kSubroutine = 0xF00;

struct Mix_Program {
    uint32_t init, service;
    std::vector<uint32_t> initWords, serviceWords;
};

std::vector<Mix_Program> MixPrograms() {
    const uint32_t end = Op(EFMT_C1, {EIV_END_END});
    // Unit A toggles on its match; the next match is the last one plus the period of parameter 0.
    const std::vector<uint32_t> toggleSetup = {
        Op(EFMT_C1, {kSingleMatch, kToggleOnA, kNoneOnB}), Op(EFMT_C2, {kOffA, kOffB, kTcr1A, kTcr1B}),
        Op(EFMT_D8, {kEnableService}), Param(false, EIV_RSIZ_INT32, 0)};
    auto with = [](std::vector<uint32_t> words, std::initializer_list<uint32_t> more) {
        words.insert(words.end(), more);
        return words;
    };
    const uint32_t armA = Op(EFMT_C1, {EIV_ERWA_WRITE, EIV_END_END});
    const uint32_t nextA = Alu(kAdd, kFromErtA, kWithP, kToErtA);
    std::vector<Mix_Program> programs(kFunctions);
    programs[TOGGLE] = {0x400,
                        0x440,
                        with(toggleSetup, {Alu(kAdd, kFromTcr1, kWithP, kToErtA), armA}),
                        // The re-arm is a subroutine.
                        {Param(false, EIV_RSIZ_INT32, 0), nextA, Call(kSubroutine), end}};
    programs[MAC_TOGGLE] = {0x400,
                            0x480,
                            {},
                            {Param(false, EIV_RSIZ_INT32, 0), Alu(kMacS24, kFromA, kWithP, kToNothing), nextA,
                             Op(EFMT_C1, {kClearMrlA, EIV_ERWA_WRITE, EIV_END_END})}};
    programs[TCR2_TOGGLE] = {0x4C0,
                             0x440,
                             {Op(EFMT_C1, {kSingleMatch, kToggleOnA, kNoneOnB}),
                              Op(EFMT_C2, {kOffA, kOffB, kTcr2A, kTcr1B}), Op(EFMT_D8, {kEnableService}),
                              Param(false, EIV_RSIZ_INT32, 0), Alu(kAdd, kFromTcr2, kWithP, kToErtA), armA},
                             {}};
    // A high on match A, low on match B: the width is parameter 1, 24 bits; served on the second match.
    programs[PULSE] = {0x500,
                       0x540,
                       {Op(EFMT_C1, {kBothMatches, kHighOnA, kLowOnB}),
                        Op(EFMT_C2, {kOffA, kOffB, kTcr1A, kTcr1B}), Op(EFMT_D8, {kEnableService}),
                        Param(false, EIV_RSIZ_INT32, 0), Alu(kAdd, kFromTcr1, kWithP, kToErtA),
                        Param(false, EIV_RSIZ_INT24, 1), Alu(kAdd, kFromErtA, kWithP, kToErtB),
                        Op(EFMT_C1, {EIV_ERWA_WRITE, EIV_ERWB_WRITE, EIV_END_END})},
                       {Param(false, EIV_RSIZ_INT32, 0), nextA, Param(false, EIV_RSIZ_INT24, 1),
                        Alu(kAdd, kFromErtA, kWithP, kToErtB), Alu(kDivU8, kFromA, kWithP, kToNothing),
                        Op(EFMT_C1, {kClearMrlA, kClearMrlB, EIV_ERWA_WRITE, EIV_ERWB_WRITE, EIV_END_END})}};
    // The time base captured at the match goes to parameter 2 before the next match is set.
    programs[CAPTURE] = {0x5C0,
                         0x600,
                         with(toggleSetup, {Alu(kAdd, kFromTcr1, kWithP, kToErtA), armA}),
                         {Alu(kAdd, kFromErtA, kWithNothing, kToP), Param(true, EIV_RSIZ_INT32, 2),
                          Param(false, EIV_RSIZ_INT32, 0), nextA, Alu(kMulU24, kFromA, kWithP, kToNothing),
                          Op(EFMT_C1, {kClearMrlA, EIV_ERWA_WRITE, EIV_END_END})}};
    // On its match the source links to the channel of its parameter 1, which toggles its pin at once.
    programs[LINK_SOURCE] = {0x680,
                             0x6C0,
                             with(toggleSetup, {Alu(kAdd, kFromTcr1, kWithP, kToErtA), armA}),
                             {Param(false, EIV_RSIZ_INT32, 0), nextA, Param(false, EIV_RSIZ_INT24, 1),
                              Alu(kAdd, kFromZero, kWithP, kToLink, true),
                              Op(EFMT_C1, {kClearMrlA, EIV_ERWA_WRITE, EIV_END_END})}};
    programs[LINK_TARGET] = {0x740,
                             0x780,
                             {Op(EFMT_C1, {kSingleMatch, kToggleOnA, kNoneOnB}),
                              Op(EFMT_C2, {kOffA, kOffB, kTcr1A, kTcr1B}), Op(EFMT_D8, {kEnableService}),
                              end},
                             {Op(EFMT_C1, {kPinFromOpacA, kClearLsr, EIV_END_END})}};
    return programs;
}

// Counts the output-pin changes of each channel as the engine logs its pins.
class Toggle_Counter : public Tpu_Sim_Scope_Data {
public:
    explicit Toggle_Counter(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96&, const uint32_t (&pins)[4]) override {
        uint32_t changed = (pins[2] ^ m_last) & m_watched;
        m_last = pins[2];
        while (changed != 0) {
            const int32_t n = std::countr_zero(changed);
            ++toggles[static_cast<size_t>(n)];
            changed &= changed - 1;
        }
    }
    std::array<int64_t, 32> toggles{};

private:
    uint32_t m_last = 0;
    uint32_t m_watched = 0xFFFFFFFF;
};

struct Mix_Channel {
    Mix_Function function;
    uint32_t period;    // TCR1 counts (TCR2 counts for the TCR2 channels)
    uint32_t parameter; // the pulse width, or the channel a link goes to
    uint32_t priority;  // 1 low .. 3 high
    uint32_t hsr;
};

// The busy mix; the mostly idle one has periods a hundred times longer. TCR1 counts every microcycle,
// TCR2 every fourth.
std::array<Mix_Channel, 32> MixChannels(uint32_t scale) {
    std::array<Mix_Channel, 32> channels{};
    for (uint32_t n = 0; n < 32; ++n) {
        Mix_Channel& c = channels[n];
        c.priority = n % 3 + 1;
        c.hsr = n % 7 + 1;
        if (n < 16) {
            c.function = n < 8 ? TOGGLE : MAC_TOGGLE;
            c.period = 180 + 23 * n;
        } else if (n < 24) {
            c.function = PULSE;
            c.period = 400 + 31 * (n - 16);
            c.parameter = 60 + 9 * (n - 16);
        } else if (n < 28) {
            c.function = CAPTURE;
            c.period = 290 + 37 * (n - 24);
        } else if (n == 28) {
            c.function = LINK_SOURCE;
            c.period = 350;
            c.parameter = 29;
        } else if (n == 29) {
            c.function = LINK_TARGET;
        } else {
            c.function = TCR2_TOGGLE;
            c.period = 70 + 11 * (n - 30);
        }
        c.period *= scale;
        c.parameter = c.function == PULSE ? c.parameter * scale : c.parameter;
    }
    return channels;
}

struct Mix_Bench {
    Mix_Bench(uint32_t scale, bool pair, bool traced) : channels(MixChannels(scale)) {
        folder = std::filesystem::temp_directory_path() / ("vrex_bench_mix_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string script = (folder / "Mix.VrexBuild").string();
        std::ofstream(script) << kScript << (pair ? kPairScript : "");
        TheSettings().SetIs(ETPU_ALERT_ON_RACE_CONDITION, 0);
        for (uint32_t id : {ETPU_TCRX_ZERO_ON_RESET, ETPU_REGS_ZERO_ON_RESET, TPU_RAM_RESET_ON_RESET}) {
            TheSettings().SetIs(id, 1);
        }
        RegisterETpuSimTarget(manager.GetTargetFactory());
        if (manager.RunBuildScriptFile(script.c_str()) != 0) {
            std::fprintf(stderr, "the benchmark's build script failed\n");
            std::abort();
        }
        engines.push_back(Find("A"));
        if (pair) {
            engines.push_back(Find("B"));
        }
        for (ETpu_Sim_Target* e : engines) {
            e->vtt_Reset();
            e->GetTrace().SetOption(0xFFFFFFFF, traced);
        }
        LoadPrograms();
        for (size_t k = 0; k < engines.size(); ++k) {
            counters.push_back(std::make_unique<Toggle_Counter>(engines[k]->GetManager()));
            engines[k]->SetScopeSeam(counters.back().get());
            Start(*engines[k], static_cast<uint32_t>(k) * 0x400);
        }
    }
    ~Mix_Bench() {
        for (ETpu_Sim_Target* e : engines) {
            e->SetScopeSeam(nullptr);
        }
        std::filesystem::remove_all(folder);
    }
    ETpu_Sim_Target* Find(const char* name) {
        return dynamic_cast<ETpu_Sim_Target*>(manager.GetTarget(manager.FindTargetByName(name)));
    }
    void Write(uint32_t address, int32_t space, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> faults(bytes.size());
        engines[0]->GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()), space,
                                               address, faults.data());
    }
    void Code(uint32_t address, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                       static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        }
        Write(address, Top_ETpu_Target::PROGRAM_SPACE, bytes);
    }
    // Every function's entry table: the entries a host service request selects lead to its
    // initialisation, every other entry to its service thread.
    void LoadPrograms() {
        const std::vector<Mix_Program> programs = MixPrograms();
        const uint8_t* decode = ETpuDecodeTable(false);
        bool byRequest[32] = {};
        bool byEvent[32] = {};
        for (int32_t index = 0; index < 512; ++index) {
            if (decode[index] == ETpuScheduler::UNDEFINED_ENTRY) {
                continue;
            }
            (index >= 64 ? byRequest : byEvent)[decode[index] / 2] = true;
        }
        for (int32_t f = 0; f < kFunctions; ++f) {
            const Mix_Program& p = programs[static_cast<size_t>(f)];
            for (uint32_t e = 0; e < 32; ++e) {
                if (byRequest[e] && byEvent[e]) {
                    ProgramFault("an entry serves requests and events", static_cast<int32_t>(e));
                }
                const uint32_t address = byRequest[e] ? p.init : p.service;
                const uint32_t at = static_cast<uint32_t>(f) * 64 + 2 * e;
                Write(at, Top_ETpu_Target::PROGRAM_SPACE,
                      {static_cast<uint8_t>(address >> 10), static_cast<uint8_t>(address >> 2)});
                // Each engine's map marks the entry words of the code both run.
                for (ETpu_Sim_Target* e : engines) {
                    e->GetMemMap().SetWordFlags(at, false, false, true);
                }
            }
            if (!p.initWords.empty()) {
                Code(p.init, p.initWords);
            }
            if (!p.serviceWords.empty()) {
                Code(p.service, p.serviceWords);
            }
        }
        Code(kSubroutine,
             {Op(EFMT_C1, {kClearMrlA, EIV_ERWA_WRITE}), Op(EFMT_D3, {EIV_RD_RETURN, EIV_FLS_FLUSH})});
    }
    // The channels' parameters, configuration and host service requests; the time bases on.
    void Start(ETpu_Sim_Target& e, uint32_t pramBase) {
        for (uint32_t n = 0; n < 32; ++n) {
            const Mix_Channel& c = channels[n];
            const uint32_t base = pramBase + 32 * n;
            std::vector<uint8_t> words;
            for (uint32_t value : {c.period, c.parameter}) {
                words.insert(words.end(),
                             {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
            }
            Write(base, Top_ETpu_Target::DATA_SPACE, words);
            e.ChannelConfigPort(static_cast<int32_t>(n))
                .Write32((c.priority << 28) | (static_cast<uint32_t>(c.function) << 16) | (base >> 3));
        }
        for (uint32_t n = 0; n < 32; ++n) {
            e.ChannelHsrPort(static_cast<int32_t>(n)).Write32(channels[n].hsr);
        }
        // TCR1 from the system clock with no prescale, TCR2 from the system clock over 8.
        e.TbcrPort().Write32((2u << 14) | (4u << 29));
        e.McrPort().Write32(e.McrPort().Read32() | 1u);
    }
    int64_t Microcycles() const {
        return static_cast<int64_t>(Time96::ToReal(engines[0]->GetTime()) /
                                    (2.0L * engines[0]->GetClockPeriod()));
    }
    // Empty when every channel of every engine toggled as often as its period lets it, within a margin for
    // the service latency; else what fell short.
    std::string CheckToggles(int64_t microcycles) const {
        std::string fault;
        for (size_t k = 0; k < engines.size(); ++k) {
            for (uint32_t n = 0; n < 32; ++n) {
                const Mix_Channel& c = channels[n];
                const uint32_t period = c.function == TCR2_TOGGLE   ? 4 * c.period
                                        : c.function == LINK_TARGET ? channels[28].period
                                                                    : c.period;
                // A pulse changes its pin twice a period.
                const int64_t expected = microcycles / period * (c.function == PULSE ? 2 : 1);
                const int64_t seen = counters[k]->toggles[n];
                if (seen < expected / 2 || seen > expected + 2) {
                    fault += "engine " + std::to_string(k) + " channel " + std::to_string(n) + ": " +
                             std::to_string(seen) + " pin changes, about " + std::to_string(expected) +
                             " expected; ";
                }
            }
        }
        return fault;
    }

    std::array<Mix_Channel, 32> channels;
    std::filesystem::path folder;
    Top_Obj_Mgr manager;
    std::vector<ETpu_Sim_Target*> engines;
    std::vector<std::unique_ptr<Toggle_Counter>> counters;
};

// 10 M microcycles of the mix through the run loop in bursts. Arguments: period scale, bound pair, trace.
void BM_ETpuMix(benchmark::State& state) {
    constexpr int64_t kMicrocycles = 10'000'000;
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const bool pair = state.range(1) != 0;
    const bool traced = state.range(2) != 0;
    int64_t simulated = 0;
    double seconds = 0;
    std::string fault;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Mix_Bench>(scale, pair, traced);
        Vrex_Time& time = bench->manager.GetTime();
        TimeDigits delta;
        // 10 M microcycles of 20 ns: 200 ms.
        delta.group[4] = 200;
        time.SetGotoDeltaDigits(delta);
        time.SelectGotoDelta();
        bench->manager.StartRun(RUN_TO_TIME, bench->engines[0]->GetTargetIndex(), 0, 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool pending = false;
        int32_t stopped = 0;
        int32_t runs = 0;
        do {
            bench->manager.Run(pending, stopped);
        } while (bench->manager.GetStopReason() == STOP_RUNNING && ++runs < 1'000'000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const int64_t cycles = bench->Microcycles();
        simulated += cycles;
        if (cycles < kMicrocycles) {
            fault = "the run stopped after " + std::to_string(cycles) + " microcycles";
        } else if (fault.empty()) {
            fault = bench->CheckToggles(cycles);
        }
        bench.reset();
        state.ResumeTiming();
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    const double rate = static_cast<double>(simulated) / seconds;
    state.counters["microcycles/s"] = rate;
    // 10 ns clock: 50 M microcycles a second of real time.
    state.counters["x real time"] = rate / 50e6;
    state.SetLabel(std::string(scale == 1 ? "busy" : "mostly idle") +
                   (pair ? ", bound pair" : ", one engine") + (traced ? ", trace on" : ", trace off"));
}
BENCHMARK(BM_ETpuMix)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({100, 0, 0})
    ->Args({100, 0, 1})
    ->Args({1, 1, 0})
    ->Args({100, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- The mix with discrete nodes ----------------------------------------------------------------------

// A state node per function of the mix (its initialisation and its service thread as two states), or
// eight expression nodes on parameters: the four captures, which change, and four periods, which do not.
void AddNodes(Mix_Bench& bench, int32_t kind) {
    ETpu_Sim_Target& e = *bench.engines[0];
    SymbolTableManager& symbols = e.GetSymbolTables();
    DiscreteNodeMgr& nodes = *e.vtt_GetDiscreteNodeMgr();
    if (kind == 1) {
        const std::vector<Mix_Program> programs = MixPrograms();
        for (int32_t f = 0; f < kFunctions; ++f) {
            const Mix_Program& p = programs[static_cast<size_t>(f)];
            StateMachineDebugTable* table =
                symbols.GetStateMachineTable(("f" + std::to_string(f) + ".c").c_str());
            table->AddRange("Init", p.init, p.init + 4 * static_cast<uint32_t>(p.initWords.size()) + 3);
            table->AddRange("Service", p.service,
                            p.service + 4 * static_cast<uint32_t>(p.serviceWords.size()) + 3);
        }
        nodes.BindStateTables(e);
        return;
    }
    auto* word = new SymbolType(KIND_SINT32);
    word->m_size = 4;
    symbols.GetGlobalTable()->AddType(word);
    for (int32_t n = 0; n < 8; ++n) {
        const std::string name = "param" + std::to_string(n);
        auto* symbol = new Symbol(Text::DupString(name.c_str()).release(), 1);
        // Channels 24..27: the capture (parameter 2); channels 0..3: the period (parameter 0).
        symbol->m_location = n < 4 ? 32 * (24 + n) + 8 : 32 * (n - 4);
        symbol->m_isAbsolute = 1;
        symbol->m_type = word;
        symbols.GetGlobalTable()->AddSymbol(symbol);
        nodes.AddNode(nullptr, symbol->m_name, nullptr, symbol->m_name, nullptr, -1, 0);
    }
}

struct Mix_Run {
    int64_t microcycles = 0;
    double seconds = 0;
    std::string fault;
};

// 10 M microcycles of the busy or mostly idle mix on one engine, trace off, with nodes of a kind (0 none).
Mix_Run RunMixWithNodes(uint32_t scale, int32_t nodeKind) {
    auto bench = std::make_unique<Mix_Bench>(scale, false, false);
    if (nodeKind != 0) {
        AddNodes(*bench, nodeKind);
    }
    Vrex_Time& time = bench->manager.GetTime();
    TimeDigits delta;
    delta.group[4] = 200;
    time.SetGotoDeltaDigits(delta);
    time.SelectGotoDelta();
    bench->manager.StartRun(RUN_TO_TIME, bench->engines[0]->GetTargetIndex(), 0, 0);
    // The thread's processor time: the two runs compared share a loaded machine with other work.
    const std::clock_t start = std::clock();
    bool pending = false;
    int32_t stopped = 0;
    int32_t runs = 0;
    do {
        bench->manager.Run(pending, stopped);
    } while (bench->manager.GetStopReason() == STOP_RUNNING && ++runs < 1'000'000);
    Mix_Run run;
    run.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    run.microcycles = bench->Microcycles();
    run.fault = bench->CheckToggles(run.microcycles);
    DiscreteNodeMgr& nodes = *bench->engines[0]->vtt_GetDiscreteNodeMgr();
    for (int32_t i = 0; i < nodes.GetNodeCount() && run.fault.empty(); ++i) {
        const DiscreteNode& node = *nodes.NodeAt(i);
        // The captures and every function's threads change; the periods stay.
        const bool changes = nodeKind == 1 || i < 4;
        if (changes ? node.Count() < 2 : node.Count() != 1) {
            run.fault =
                std::string("node ") + node.name() + " holds " + std::to_string(node.Count()) + " samples";
        }
    }
    return run;
}

// The mix without nodes and then with them, in turn, five times; the best run of each counts, as the
// machine may be busy with other work. The speed with nodes as a share of the speed without, and the
// cost of the nodes per microcycle. Arguments: period scale, node kind (1 a state node per function, 2
// eight expression nodes).
void BM_ETpuMixNodes(benchmark::State& state) {
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const int32_t kind = static_cast<int32_t>(state.range(1));
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        for (int32_t round = 0; round < 5; ++round) {
            const Mix_Run a = RunMixWithNodes(scale, 0);
            const Mix_Run b = RunMixWithNodes(scale, kind);
            for (const Mix_Run* r : {&a, &b}) {
                if (!r->fault.empty()) {
                    state.SkipWithError(r->fault.c_str());
                    return;
                }
            }
            without = std::max(without, static_cast<double>(a.microcycles) / a.seconds);
            with = std::max(with, static_cast<double>(b.microcycles) / b.seconds);
        }
    }
    state.counters["microcycles/s without nodes"] = without;
    state.counters["microcycles/s with nodes"] = with;
    state.counters["speed kept %"] = 100.0 * with / without;
    state.counters["ns per microcycle for the nodes"] = 1e9 * (1.0 / with - 1.0 / without);
    state.SetLabel(std::string(scale == 1 ? "busy" : "mostly idle") +
                   (kind == 1 ? ", a state node per function" : ", 8 expression nodes"));
}
BENCHMARK(BM_ETpuMixNodes)
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({1, 2})
    ->Args({100, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
