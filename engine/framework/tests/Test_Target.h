/*
 * Supplies a scripted target, the factory setup that makes a manager build it, a typed accessor
 * and a temporary directory. A test calls UseTestTargets before targets are created, fetches one
 * by slot with As, and sets its public fields to steer later calls to Step. Those calls and the
 * script hooks leave their traces in other public fields, which the test reads back.
 */
#pragma once
// A target of the tests' own: its step advances its time by the clock period and walks a program
// counter through a list of addresses; it names its pins and records the operations it is asked.

#include "common/Target_Type.h"
#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/scripting/TopScriptHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_target {

class Test_Target : public Top_Target {
public:
    Test_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType, std::string kind)
        : Top_Target(manager, slot, partnerId, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, 39), nullptr, nullptr),
          kind(std::move(kind)) {}

    int32_t Step(int32_t& stopReason) override {
        // Counted before the lookup, so the first step uses program[0]; with three addresses the
        // fourth step wraps to program[0] again. An empty program leaves pc as the test set it.
        ++steps;
        if (!program.empty()) {
            pc = program[static_cast<size_t>(steps - 1) % program.size()];
        }
        SetTime(Time96::Add(GetTime(), Time96{0, 0, GetClockPeriod(), 0}));
        // Zero means no stop. The test is for equality, so the stop is raised on that one step and
        // stopReason is otherwise left as the caller passed it.
        if (stopAfter && steps == stopAfter) {
            stopReason = STOP_USER;
        }
        return stepResult;
    }
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override {
        // Space 0 alone is usable; another space yields an empty name, usable false and result 1.
        name = space == 0 ? "Code" : "";
        usable = space == 0;
        return space == 0 ? 0 : 1;
    }
    int32_t vtt_GetPC() override { return pc; }
    bool vtt_SupportsTimers() override { return timers; }
    int32_t vtt_GetPinName(int32_t channel, char* name, size_t size) override {
        // Channel 5 gives "PIN05"; a longer text is cut to the caller's size.
        std::snprintf(name, size, "PIN%02d", channel);
        return 0;
    }
    int32_t vtt_CreateIsrScripts() override {
        ++isrCreations;
        return 0;
    }
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override {
        commands.push_back(std::string(parser.GetCommandName()) + " " + std::to_string(commandId));
        return 0;
    }

    std::string kind;
    std::vector<int32_t> program;
    int32_t pc = NO_ADDRESS;
    int64_t steps = 0;
    int64_t stopAfter = 0;
    int32_t stepResult = 0;
    bool timers = true;
    int32_t isrCreations = 0;
    std::vector<std::string> commands;
};

// Installs Test_Target as the class of the eTPU simulator (window kind ETPU_SIM) and of the reference model.
inline void UseTestTargets(Top_Obj_Mgr& manager) {
    fakes::UseScriptDoubles(manager);
    Target_Factory& factory = manager.GetTargetFactory();
    factory.SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Test_Target>(m, r.slot, target_kind::ETPU_SIM, r.subType, "sim");
    });
    // The target kind equals the simulator's, so tests tell the two apart by the kind text.
    factory.SetCreator(TARGET_CLASS_ETPU_MODEL, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Test_Target>(m, r.slot, target_kind::ETPU_SIM, r.subType, "model");
    });
    factory.SetCreator(TARGET_CLASS_ETPU_TB, [](Top_Obj_Mgr& m, const Target_Request& r) {
        auto target = std::make_unique<Test_Target>(m, r.slot, target_kind::ETPU_TB, r.subType,
                                                    r.logMode ? "bed log" : "bed");
        return target;
    });
}

// The slot must hold a target, and one of another class makes the reference cast throw
// std::bad_cast.
inline Test_Target& As(Top_Obj_Mgr& manager, int32_t slot) {
    return dynamic_cast<Test_Target&>(*manager.GetTarget(slot));
}

// A fresh folder that goes away with the object.
class Temp_Folder {
public:
    Temp_Folder() {
        char pattern[] = "/tmp/vrex_target_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, which is why pattern is a writable
        // array.
        if (!::mkdtemp(pattern)) {
            ADD_FAILURE() << "no temporary folder";
        }
        path = pattern;
    }
    ~Temp_Folder() {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

} // namespace test_target
