#pragma once
// A fixed mix of channel functions on the time bases, for the engine's benchmarks and for the digest
// harness: seven functions assembled with the instruction model (toggles, pulses, captures, links, a
// TCR2 toggle, multiply-accumulate), each an initialisation thread entered by a host service request and
// a service thread, on all 32 channels of one engine or of a bound pair.

#include "common/Text.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/ETpu_Split_Fields.h"
#include "engine/etpu/sim/ETpu_Scheduler.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/Settings.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace etpu_mix {

// One engine "A" with 16 KB of code, 3 KB of parameter RAM and its host registers.
inline constexpr const char* kMixScript =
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

// ---- A fixed mix of channel functions on the time bases -----------------------------------------------

// The second engine of a bound pair: code and parameter RAM docked onto engine A's.
inline constexpr const char* kMixPairScript =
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

[[noreturn]] inline void ProgramFault(const char* what, int32_t value) {
    std::fprintf(stderr, "the benchmark's program is wrong: %s (%d)\n", what, value);
    std::abort();
}

// A word of a format from field values and raw field constants, every other field at its nil value; the
// crack of the word must show the values asked for.
inline uint32_t Op(int32_t format, std::initializer_list<int32_t> values,
                   std::initializer_list<std::pair<int32_t, uint32_t>> raws = {}) {
    const ETpuTables& tables = TheETpuTables();
    uint32_t raw[kETpuFieldCount] = {};
    auto put = [&](int32_t value) {
        uint32_t pattern = 0;
        int32_t field = 0;
        if (tables.ValueToFieldAndPattern(value, pattern, field) != 0) {
            ProgramFault("no such field value", value);
        }
        for (const ETpu_Split_Field& s : kETpuSplitFields) {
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

inline uint32_t Alu(int32_t aluop, int32_t a, int32_t b, int32_t destination, bool alternate = false) {
    return Op(EFMT_B6, {aluop, a, b, destination, alternate ? EIV_ABDE_ALTERNATE : EIV_ABDE_STANDARD,
                        EIV_ABSE_STANDARD, EIV_CIN_0, EIV_BINV_NOT_INVERTED, EIV_CCSV_DISCARD, EIV_ASCE_NIL,
                        EIV_STC_NIL, EIV_PD_P});
}
inline uint32_t Param(bool write, int32_t size, uint32_t word) {
    return Op(EFMT_D2, {write ? EIV_RW_WRITE : EIV_RW_READ, EIV_PD_P, size}, {{EIF_AID_6_0, word}});
}
inline uint32_t Call(uint32_t address) {
    return Op(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, EIV_FLS_FLUSH},
              {{EIF_BAF_13_0, address >> 2}});
}

// The functions of the mix, each an initialisation thread (entered by a host service request) and a
// service thread.
enum Mix_Function : int32_t { TOGGLE = 0, PULSE, CAPTURE, LINK_SOURCE, TCR2_TOGGLE, MAC_TOGGLE, LINK_TARGET };
inline constexpr int32_t kFunctions = 7;
inline constexpr uint32_t kSubroutine = 0xF00;

struct Mix_Program {
    uint32_t init, service;
    std::vector<uint32_t> initWords, serviceWords;
};

inline std::vector<Mix_Program> MixPrograms() {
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
    void RecordedBits(uint32_t (&bits)[4]) const override {
        bits[0] = bits[1] = bits[3] = 0;
        bits[2] = m_watched;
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

// A scale that keeps the busy periods on three channels (a toggle, a pulse and a capture: about a tenth
// of the channels) and makes every other period a hundred times longer.
inline constexpr uint32_t kFewBusyScale = 0;

// The busy mix; the mostly idle one has periods a hundred times longer. TCR1 counts every microcycle,
// TCR2 every fourth.
inline std::array<Mix_Channel, 32> MixChannels(uint32_t mixScale) {
    std::array<Mix_Channel, 32> channels{};
    for (uint32_t n = 0; n < 32; ++n) {
        const uint32_t scale = mixScale != kFewBusyScale ? mixScale : n == 0 || n == 16 || n == 24 ? 1 : 100;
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
    // Without counted toggles the engines log their pins into their own logic-analyzer data; without the
    // mix started the engines are reset with nothing loaded.
    Mix_Bench(uint32_t scale, bool pair, bool traced, bool countToggles = true, bool startMix = true)
        : channels(MixChannels(scale)) {
        static int32_t made = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("vrex_mix_" + std::to_string(getpid()) + "_" + std::to_string(++made));
        std::filesystem::create_directories(folder);
        const std::string script = (folder / "Mix.VrexBuild").string();
        std::ofstream(script) << kMixScript << (pair ? kMixPairScript : "");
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
        if (startMix) {
            LoadPrograms();
        }
        for (size_t k = 0; k < engines.size(); ++k) {
            if (countToggles) {
                counters.push_back(std::make_unique<Toggle_Counter>(engines[k]->GetManager()));
                engines[k]->SetScopeSeam(counters.back().get());
            }
            if (startMix) {
                Start(*engines[k], static_cast<uint32_t>(k) * 0x400);
            }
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

// ---- The mix with discrete nodes ----------------------------------------------------------------------

// A state node per function of the mix (its initialisation and its service thread as two states), or
// eight expression nodes on parameters: the four captures, which change, and four periods, which do not.
inline void AddNodes(Mix_Bench& bench, int32_t kind) {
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

// An expression node on a variable at a fixed parameter-RAM address of the engine, of 1 to 4 bytes.
inline void AddPramNode(ETpu_Sim_Target& e, const std::string& name, uint32_t address, uint32_t bytes) {
    SymbolTableManager& symbols = e.GetSymbolTables();
    static constexpr uint32_t kKinds[4] = {KIND_UINT8, KIND_SINT16, KIND_UINT24, KIND_SINT32};
    auto* type = new SymbolType(kKinds[(bytes - 1) & 3]);
    type->m_size = static_cast<int32_t>(bytes);
    symbols.GetGlobalTable()->AddType(type);
    auto* symbol = new Symbol(Text::DupString(name.c_str()).release(), 1);
    symbol->m_location = static_cast<int32_t>(address);
    symbol->m_isAbsolute = 1;
    symbol->m_type = type;
    symbols.GetGlobalTable()->AddSymbol(symbol);
    e.vtt_GetDiscreteNodeMgr()->AddNode(nullptr, symbol->m_name, nullptr, symbol->m_name, nullptr, -1, 0);
}

} // namespace etpu_mix
