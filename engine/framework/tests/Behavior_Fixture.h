#pragma once
// An eTPU-kind test target with named pins ("IN00".."IN31" for nodes 0..31, "OUT00".."OUT31" for
// 32..63, "TCRCLK" for 64; chosen nodes may go nameless), its logic-analyzer data and its behaviour
// verification, and helpers that build pin states and play runs into the logic-analyzer data.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace behavior_fixture {

class Pin_Target : public test_target::Test_Target {
public:
    using Test_Target::Test_Target;

    int32_t vtt_GetPinName(int32_t node, char* name, size_t size) override {
        if (node < 0 || node > 64 || nameless.count(node) != 0) {
            return 1;
        }
        if (node == 64) {
            std::snprintf(name, size, "TCRCLK");
        } else {
            std::snprintf(name, size, node < 32 ? "IN%02d" : "OUT%02d", node % 32);
        }
        return 0;
    }
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t /*fold*/) override {
        for (int32_t node = 0; node <= 64; ++node) {
            char own[16];
            if (vtt_GetPinName(node, own, sizeof own) == 0 && std::string(own) == name) {
                number = node;
                return 0;
            }
        }
        return 1;
    }

    std::set<int32_t> nameless;
};

// Nodes at 1, all others 0.
struct Pins {
    uint32_t w[4] = {};
    Pins() = default;
    Pins(std::initializer_list<int32_t> high) {
        for (int32_t n : high) {
            w[3 - (n >> 5)] |= 1u << (n & 31);
        }
    }
    bool operator[](int32_t n) const { return ((w[3 - (n >> 5)] >> (n & 31)) & 1u) != 0; }
};

inline Time96 Fs(uint64_t femtoseconds) {
    return Time96{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds), 0};
}
inline Time96 Us(double microseconds) {
    return Fs(static_cast<uint64_t>(microseconds * 1e9 + 0.5));
}

struct Step {
    Time96 time;
    Pins pins;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
inline int32_t Count(const std::string& text, const std::string& part) {
    int32_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class Setting_Guard {
public:
    Setting_Guard(uint32_t id, int32_t value) : m_id(id), m_old(TheSettings().is(id)) {
        TheSettings().SetIs(id, value);
    }
    ~Setting_Guard() { TheSettings().SetIs(m_id, m_old); }

private:
    uint32_t m_id;
    int32_t m_old;
};

// A target's logic-analyzer data and behaviour verification, as the eTPU target pairs them (or, with
// another partner kind, as that kind's target does with its own logged nodes).
struct Bench {
    Bench(Top_Obj_Mgr& manager, Top_Target& target, int32_t partnerKind = 50)
        : scope(std::make_unique<Tpu_Sim_Scope_Data>(manager, 0, &target, partnerKind)),
          behavior(std::make_unique<Tpu_Sim_Behavior>(target, scope.get())) {
        scope->SetBehavior(behavior.get());
        // The recorded state is then the pin state itself.
        if (partnerKind == 50) {
            scope->LogAllNodes();
        }
    }
    // A target reset: the run starts from the first step's pins at time 0.
    void Reset(const Pins& initial) {
        behavior->Reset();
        scope->Reset(initial.w);
    }
    void Log(const Time96& time, const Pins& pins, bool force = false) {
        scope->LogPins(time, pins.w, behavior.get(), force, nullptr, nullptr);
    }
    // The logic-analyzer data restarts from the first step, then takes every later step; with continuous
    // verification on the way, the state at time 0 is logged forced first, as the command that switches
    // it on does. The behaviour keeps its master.
    void Play(const std::vector<Step>& run, bool continuous) {
        scope->Reset(run.front().pins.w);
        Setting_Guard verify(CONTINUOUS_VERIFY_ON, continuous ? 1 : 0);
        if (continuous) {
            Log(run.front().time, run.front().pins, true);
        }
        for (size_t k = 1; k < run.size(); ++k) {
            Log(run[k].time, run[k].pins);
        }
    }
    // Node n of every entry the logic-analyzer data holds, oldest first.
    std::vector<int32_t> NodeTrace(int32_t node) const {
        std::vector<int32_t> values;
        int32_t index = 0;
        if (scope->GetOldestIndex(index) != 0) {
            return values;
        }
        do {
            values.push_back(static_cast<int32_t>(scope->GetEntry(index).NodeBit(node)));
        } while (scope->NextIndex(index) == 0);
        return values;
    }

    std::unique_ptr<Tpu_Sim_Scope_Data> scope;
    std::unique_ptr<Tpu_Sim_Behavior> behavior;
};

class Behavior_Test : public testing::Test {
protected:
    void SetUp() override {
        fakes::UseScriptDoubles(manager);
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Pin_Target>(m, r.slot, target_kind::ETPU_SIM, r.subType, "sim");
            });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        TheScreen().m_behaviorFailures = 0;
        TheScreen().m_errors = 0;
        TheScreen().m_warnings = 0;
    }
    void TearDown() override { TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0); }

    Pin_Target& target() { return dynamic_cast<Pin_Target&>(*manager.GetTarget(0)); }
    Bench MakeBench() { return Bench(manager, target()); }
    static int32_t Failures() { return TheScreen().m_behaviorFailures; }
    static int32_t Errors() { return TheScreen().m_errors; }

    Top_Obj_Mgr manager;
    test_target::Temp_Folder folder;
};

} // namespace behavior_fixture
