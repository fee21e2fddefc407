/*
 * Builds fresh simulation projects for the digest harness: the fixed mix, an engine that idles
 * from its reset, and programs drawn from a seed. The public functions return makers that capture
 * their arguments by value, and each call of a maker constructs a project with its own Mix_Bench,
 * set up but not yet run. The reference flag goes only to SetReferenceStepping, so both runs of a
 * comparison start from the same set-up. In a random project the rest follows from the seed:
 * ShapeOf picks the features, and one generator feeds the code, channel set-up and actions in a
 * fixed order, then some of the actions while they are applied.
 */
#include "engine/etpu/sim/digest/ETpu_Digest_Corpora.h"

#include "engine/etpu/sim/digest/ETpu_Mix.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace {

using etpu_mix::Mix_Bench;

// Bits 0 to 4 select the groups and higher bits are ignored. A clear bit leaves its group as it
// was rather than switching it off.
void LogGroups(ETpu_Sim_Target& engine, uint32_t groups) {
    for (int32_t group = 0; group < 5; ++group) {
        if ((groups >> group) & 1u) {
            engine.vtt_GetScopeData()->EnableDisableLog(true, group);
        }
    }
}

class Mix_Project : public Digest_Project {
public:
    Mix_Project(bool reference, uint32_t scale, bool pair, bool traced, int32_t nodeKind, uint32_t loggedGroups)
        : m_bench(std::make_unique<Mix_Bench>(scale, pair, traced, false)) {
        // The bench's constructor has already loaded and started the mix, but no tick has run, so
        // the mode holds from the first one.
        m_bench->manager.SetReferenceStepping(reference);
        if (nodeKind != 0) {
            etpu_mix::AddNodes(*m_bench, nodeKind);
        }
        for (ETpu_Sim_Target* e : m_bench->engines) {
            LogGroups(*e, loggedGroups);
        }
    }
    Top_Obj_Mgr& Manager() override { return m_bench->manager; }
    std::vector<ETpu_Sim_Target*> Engines() override { return m_bench->engines; }

private:
    std::unique_ptr<Mix_Bench> m_bench;
};

class Idle_From_Reset_Project : public Digest_Project {
public:
    // The bench is made without the mix, so no code is loaded and no channel is configured.
    Idle_From_Reset_Project(bool reference, uint32_t pinWord0)
        : m_bench(std::make_unique<Mix_Bench>(1, false, false, false, false)) {
        m_bench->manager.SetReferenceStepping(reference);
        ETpu_Sim_Target& e = *m_bench->engines.front();
        // Most significant byte first: 0x12345678 becomes 12 34 56 78. The other three pin words
        // are written as zero.
        uint8_t pins[16] = {static_cast<uint8_t>(pinWord0 >> 24), static_cast<uint8_t>(pinWord0 >> 16),
                                  static_cast<uint8_t>(pinWord0 >> 8), static_cast<uint8_t>(pinWord0)};
        uint8_t faults[16] = {};
        e.GetMemMap().vmm_WriteImage(pins, 16, Top_ETpu_Target::NODES_SPACE, 0, faults);
        // The bench has reset the engine once already; this second reset must follow the write, so
        // that it happens over the given pin word.
        e.vtt_Reset();
        e.TbcrPort().Write32((2u << 14) | (4u << 29));
        e.McrPort().Write32(e.McrPort().Read32() | 1u);
    }
    Top_Obj_Mgr& Manager() override { return m_bench->manager; }
    std::vector<ETpu_Sim_Target*> Engines() override { return m_bench->engines; }

private:
    std::unique_ptr<Mix_Bench> m_bench;
};

// The code the random words fill, and where the entry tables point.
constexpr uint32_t kCodeFirst = 0x800;
// 512 words of 4 bytes fill 0x800 to 0xFFF, clear of the entry tables, which end at 0x1FF (8
// functions of 64 bytes).
constexpr uint32_t kCodeWords = 512;
constexpr uint32_t kFunctions = 8;
constexpr uint64_t kActionSpan = 30000;

struct Random_Shape {
    bool pair = false;
    bool traced = false;
    bool breakpoint = false;
    bool nodes = false;
    // Logic-analyzer groups logged besides the pins, bit g for group g.
    uint32_t loggedGroups = 0;
};

// Uses the seed alone and draws nothing, so that DescribeRandomProject can tell the shape without
// building the project. Seed 19 gives a bound pair (19 % 4 = 3) and logged groups 19 / 7 % 31 + 1
// = 3, that is groups 0 and 1. A breakpoint and nodes never come together, since a seed that
// leaves 4 over 9 leaves 1 over 3.
Random_Shape ShapeOf(uint32_t seed) {
    Random_Shape shape;
    shape.pair = seed % 4 == 3;
    shape.traced = seed % 5 == 1;
    shape.breakpoint = seed % 9 == 4;
    shape.nodes = seed % 3 == 2;
    shape.loggedGroups = seed % 7 == 5 ? (seed / 7) % 31 + 1 : 0;
    return shape;
}

// A word of a random format with random field values, branch addresses within the code; kept only when
// cracking it gives the format back.
uint32_t RandomWord(std::mt19937& random) {
    const ETpuTables& tables = TheETpuTables();
    for (int32_t attempt = 0; attempt < 64; ++attempt) {
        const int32_t format = static_cast<int32_t>(random() % kETpuFormatCount);
        const ETpuFormatRow& row = g_eTpuFormatTable[format];
        uint32_t word = row.ones;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            const ETpuPlacement& p = row.placements[a];
            if (p.shift >= 32) {
                continue;
            }
            uint32_t raw = random() & tables.FieldMask(p.field);
            if (p.field == EIF_BAF_13_0) {
                // Branch fields hold word addresses, here 0x200 to 0x3FF, which are the bytes
                // 0x800 to 0xFFF.
                raw = (kCodeFirst >> 2) + random() % kCodeWords;
            }
            word |= (raw & tables.FieldMask(p.field)) << p.shift;
        }
        // Cleared after the fields are placed, so that the format's fixed zero bits win over
        // random field bits.
        word &= ~row.zeroes;
        ETpuOpcode op;
        op.CrackOpcode(word, true);
        if (op.IsCrackFormat(format)) {
            return word;
        }
    }
    // After 64 rejected words a plain thread end stands in, so the function always returns a word
    // that can be used.
    return etpu_mix::Op(EFMT_C1, {EIV_END_END});
}

// The order of the draws is part of what a seed means: adding, dropping or moving one in the
// constructor changes the project of every seed whose path passes it.
class Random_Project : public Digest_Project {
public:
    Random_Project(bool reference, uint32_t seed) : m_random(seed) {
        const Random_Shape shape = ShapeOf(seed);
        Settings& settings = TheSettings();
        // Random programs fault, race and misuse the hardware as a matter of course: nothing to tell.
        for (const Settings_Is_Row& row : g_settings_is_table) {
            if (std::string_view(row.name).find("ALERT") != std::string_view::npos) {
                settings.SetIs(row.id, 0);
            }
        }
        m_bench = std::make_unique<Mix_Bench>(1, shape.pair, shape.traced, false, false);
        m_bench->manager.SetReferenceStepping(reference);
        LoadCode(shape.breakpoint);
        for (size_t k = 0; k < m_bench->engines.size(); ++k) {
            // Each engine gets 0x400 bytes of parameter RAM of its own: the first from 0, the
            // second from 0x400.
            Start(*m_bench->engines[k], static_cast<uint32_t>(k) * 0x400);
        }
        MakeActions();
        if (shape.nodes) {
            AddNodes(seed);
        }
        for (ETpu_Sim_Target* e : m_bench->engines) {
            LogGroups(*e, shape.loggedGroups);
        }
    }
    Top_Obj_Mgr& Manager() override { return m_bench->manager; }
    std::vector<ETpu_Sim_Target*> Engines() override { return m_bench->engines; }
    // Relies on m_actions being sorted: equal times are neighbours, so actions at 50, 50 and 90
    // give 50 and 90. Apply then does both actions of 50 in one call.
    std::vector<uint64_t> ActionTimes() const override {
        std::vector<uint64_t> times;
        for (const Action& a : m_actions) {
            if (times.empty() || times.back() != a.at) {
                times.push_back(a.at);
            }
        }
        return times;
    }
    void Apply(uint64_t microcycle) override {
        for (const Action& a : m_actions) {
            if (a.at == microcycle) {
                Do(a);
            }
        }
    }

private:
    enum Action_Kind : uint32_t { HSR, PRAM, INPUT_PIN, TCRCLK_PIN, CONFIG, FUNCTION_MODE, KINDS };
    struct Action {
        uint64_t at;
        uint32_t kind, engine, channel, value;
    };

    // A number from 0 to n - 1; n must not be zero. Each call uses up one output of the generator.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

    void LoadCode(bool breakpoint) {
        std::vector<uint32_t> words(kCodeWords);
        for (uint32_t& w : words) {
            w = RandomWord(m_random);
        }
        if (breakpoint) {
            words[Below(kCodeWords)] = ETpu_Sim_Target::BREAKPOINT_OPCODE;
        }
        // Written through the first engine only; the second engine's code space is docked onto it.
        m_bench->Code(kCodeFirst, words);
        for (uint32_t f = 0; f < kFunctions; ++f) {
            for (uint32_t e = 0; e < 32; ++e) {
                // The word address takes the low 14 bits and two random bits go above it: word
                // 0x205 with 2 gives 0x8205, stored as 82 05.
                const uint32_t entry = ((kCodeFirst >> 2) + Below(kCodeWords)) | (Below(4) << 14);
                const uint32_t at = f * 64 + 2 * e;
                m_bench->Write(at, Top_ETpu_Target::PROGRAM_SPACE,
                               {static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)});
                for (ETpu_Sim_Target* engine : m_bench->engines) {
                    engine->GetMemMap().SetWordFlags(at, false, false, true);
                }
            }
        }
    }
    // Expression nodes on the first engine over both engines' parameter RAM, which the threads, the other
    // engine and the host writes change; drawn apart so that the rest of the seed's project stays.
    void AddNodes(uint32_t seed) {
        std::mt19937 random(seed ^ 0x5EEDu);
        const uint32_t span = 0x400 * static_cast<uint32_t>(m_bench->engines.size());
        const uint32_t count = 1 + random() % 6;
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t bytes = 1 + random() % 4;
            // Stopping at span - 4 keeps even a 4-byte node inside the RAM: with one engine the
            // last address is 0x3FC. Addresses need not be aligned.
            etpu_mix::AddPramNode(*m_bench->engines.front(), "node" + std::to_string(n),
                                  random() % (span - 3), bytes);
        }
    }
    // The parameter base is stored in units of 8 bytes: channel 5 of the second engine has base
    // 0x400 + 160 = 0x4A0, stored as 0x94. The largest base, 0x7E0, gives 0xFC, well below the
    // fields from bit 14 up.
    uint32_t RandomConfig(uint32_t base) {
        return (Below(4) << 28) | (Below(4) == 0 ? 1u << 24 : 0u) | (Below(kFunctions) << 16) |
               (Below(8) == 0 ? 3u << 14 : 0u) | (base >> 3);
    }
    void Start(ETpu_Sim_Target& e, uint32_t pramBase) {
        std::vector<uint8_t> frames(0x400);
        for (uint8_t& b : frames) {
            b = static_cast<uint8_t>(m_random());
        }
        m_bench->Write(pramBase, Top_ETpu_Target::DATA_SPACE, frames);
        for (uint32_t n = 0; n < 32; ++n) {
            // About three channels in ten stay as the reset left them, though the next loop may
            // still send them a request.
            if (Below(10) < 7) {
                e.ChannelConfigPort(static_cast<int32_t>(n)).Write32(RandomConfig(pramBase + 32 * n));
                e.ChannelControlPort(static_cast<int32_t>(n)).Write32(Below(4));
            }
        }
        for (uint32_t n = 0; n < 32; ++n) {
            if (Below(2) == 0) {
                e.ChannelHsrPort(static_cast<int32_t>(n)).Write32(1 + Below(7));
            }
        }
        // TCR1 mostly from the system clock, a prescale up to 4; TCR2 any source with a prescale up to 8;
        // now and then an angle mode.
        const uint32_t tcr1Control = Below(4) == 0 ? Below(4) : 2u;
        const uint32_t angleMode = Below(8) == 0 ? 1u + Below(3) : 0u;
        e.TbcrPort().Write32((Below(8) << 29) | (angleMode << 25) | (Below(8) << 16) | (tcr1Control << 14) |
                             Below(4));
        // Comes last, so that the time bases are switched on with their configuration already
        // written; the other bits of the register are kept.
        e.McrPort().Write32(e.McrPort().Read32() | 1u);
    }
    void MakeActions() {
        const uint32_t count = 10 + Below(30);
        const uint32_t engines = static_cast<uint32_t>(m_bench->engines.size());
        for (uint32_t i = 0; i < count; ++i) {
            Action a;
            // Times run from 1 to 30000, never 0. All five values are drawn whatever the kind, so
            // each action uses the same number of draws.
            a.at = 1 + m_random() % kActionSpan;
            a.kind = Below(KINDS);
            a.engine = Below(engines);
            a.channel = Below(32);
            a.value = static_cast<uint32_t>(m_random());
            m_actions.push_back(a);
        }
        // Stable, so actions that share a microcycle are applied in the order they were drawn.
        std::stable_sort(m_actions.begin(), m_actions.end(),
                         [](const Action& x, const Action& y) { return x.at < y.at; });
    }
    // A write another partner makes between ticks: into the pin memory, not the engine's own word.
    void FlipPin(ETpu_Sim_Target& e, uint32_t word, uint32_t bit) {
        uint8_t bytes[16] = {};
        uint8_t faults[16] = {};
        Top_Mem_Map& map = e.GetMemMap();
        map.vmm_ReadImage(0, 16, Top_ETpu_Target::NODES_SPACE, bytes, faults);
        // The pin words lie most significant byte first: word 3, bit 10 is byte 12 + 3 - 1 = 14,
        // mask 4. The word must be 0 to 3 and the bit 0 to 31.
        bytes[4 * word + 3 - bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        map.vmm_WriteImage(bytes, 16, Top_ETpu_Target::NODES_SPACE, 0, faults);
    }
    void Do(const Action& a) {
        ETpu_Sim_Target& e = *m_bench->engines[a.engine];
        const int32_t n = static_cast<int32_t>(a.channel);
        switch (a.kind) {
        case HSR:
            e.ChannelHsrPort(n).Write32(1 + a.value % 7);
            break;
        case PRAM: {
            const uint8_t bytes[4] = {static_cast<uint8_t>(a.value >> 24),
                                      static_cast<uint8_t>(a.value >> 16), static_cast<uint8_t>(a.value >> 8),
                                      static_cast<uint8_t>(a.value)};
            // One value gives both data and address, cut to an aligned word in the engine's own
            // 0x400 bytes: 0x12345678 on engine 1 goes to 0x400 + 0x278 = 0x678.
            m_bench->Write(a.engine * 0x400 + (a.value % 0x400 & ~3u), Top_ETpu_Target::DATA_SPACE,
                           {bytes[0], bytes[1], bytes[2], bytes[3]});
            break;
        }
        case INPUT_PIN:
            FlipPin(e, 3, a.channel);
            break;
        case TCRCLK_PIN:
            FlipPin(e, 1, 0);
            break;
        case CONFIG:
            // The channel keeps its own parameter frame, but the other fields are drawn now,
            // during the run. Two runs therefore agree only if both have applied the same actions
            // in the same order, and applying a microcycle twice would give another configuration.
            e.ChannelConfigPort(n).Write32(RandomConfig(a.engine * 0x400 + 32 * a.channel));
            break;
        default:
            e.ChannelControlPort(n).Write32(a.value & 3u);
            break;
        }
    }

    std::mt19937 m_random;
    std::unique_ptr<Mix_Bench> m_bench;
    std::vector<Action> m_actions;
};

} // namespace

Digest_Project_Maker MixProject(uint32_t scale, bool pair, bool traced, int32_t nodeKind, uint32_t loggedGroups) {
    return [=](bool reference) -> std::unique_ptr<Digest_Project> {
        return std::make_unique<Mix_Project>(reference, scale, pair, traced, nodeKind, loggedGroups);
    };
}

Digest_Project_Maker IdleFromResetProject(uint32_t pinWord0) {
    return [pinWord0](bool reference) -> std::unique_ptr<Digest_Project> {
        return std::make_unique<Idle_From_Reset_Project>(reference, pinWord0);
    };
}

// Only the seed is captured, so each call starts the generator anew and repeats the same program
// and actions.
Digest_Project_Maker RandomProject(uint32_t seed) {
    return [seed](bool reference) -> std::unique_ptr<Digest_Project> {
        return std::make_unique<Random_Project>(reference, seed);
    };
}

// The logged groups are printed as the decimal mask, not as group numbers: seed 19 ends in "logged
// groups 3", meaning groups 0 and 1.
std::string DescribeRandomProject(uint32_t seed) {
    const Random_Shape shape = ShapeOf(seed);
    return "random program, seed " + std::to_string(seed) + (shape.pair ? ", bound pair" : ", one engine") +
           (shape.traced ? ", trace on" : "") + (shape.breakpoint ? ", a breakpoint word" : "") +
           (shape.nodes ? ", expression nodes" : "") +
           (shape.loggedGroups ? ", logged groups " + std::to_string(shape.loggedGroups) : "");
}
