#pragma once
// Targets of the tests' own for script runs: each step advances the target's time by its own period,
// and every script command handed to a target is recorded with the simulated time it ran at. The two
// code-tag commands do what the generic executor does with the target's main script.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/TopScriptHelper.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/scripting/run/Top_Script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace script_run {

struct Done_Command {
    std::string target;
    std::string command;
    std::string argument;
    Time96 time;
    bool operator==(const Done_Command&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Done_Command& c) {
    return out << c.target << " " << c.command << "(" << c.argument << ") at " << c.time.high << ":"
               << c.time.middle << ":" << c.time.low;
}

class Run_Target : public Top_Target {
public:
    Run_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, int32_t memId, uint32_t period,
               std::vector<Done_Command>& done)
        : Top_Target(manager, slot, kind, 0, std::make_unique<Mem_Map_Sim>(manager, slot, 0x100, memId),
                     nullptr, nullptr),
          period(period), done(done) {}

    int32_t Step(int32_t& stopReason) override {
        ++steps;
        SetTime(Time96::Add(GetTime(), Time96{0, 0, period, 0}));
        if (idle && idle()) {
            stopReason = STOP_STOPPED;
        }
        return 0;
    }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
    int32_t vtt_LoadCode(const char* path) override {
        loaded.emplace_back(path);
        return 0;
    }
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override {
        std::string argument;
        if (commandId == CMD_WRITE || commandId == CMD_AT_CODE_TAG || commandId == CMD_AT_CODE_TAG_EX ||
            commandId == CMD_LOAD_EXECUTABLE) {
            argument = parser.GetStringArg(0);
        } else if (commandId == CMD_SET_CLK_PERIOD) {
            argument = std::to_string(parser.GetUnsignedArg(0));
        }
        done.push_back({GetManager().GetTargetName(GetTargetIndex()), parser.GetCommandName(), argument,
                        GetManager().GetTime().GetCurrentTime()});
        if (commandId == CMD_AT_CODE_TAG) {
            GetScript().DeQueueUntilEvent(true);
        } else if (commandId == CMD_AT_CODE_TAG_EX) {
            GetScript().Schedule(CMD_AT_CODE_TAG_EX, parser.GetFloatArg(1),
                                 static_cast<int32_t>(parser.GetIntArg(2)));
        }
        return 0;
    }

    uint32_t period;
    std::vector<Done_Command>& done;
    // Asked at each step: true ends the run (the scripts have nothing left to run).
    std::function<bool()> idle;
    int64_t steps = 0;
    std::vector<std::string> loaded;
};

// Script breakpoints by partner slot and line, and the calls a script makes.
class Script_Bkpnts : public Obj_Mgr_Bkpnt_Link {
public:
    void AddStepOutBkpnt(int32_t, int32_t) override {}
    void RemoveTempBkpnts(int32_t) override {}
    void RemoveOnReset() override {}
    void Rebuild() override {}
    void SaveSettings(Project_Section_Writer&) override {}
    int32_t RestoreSettings(Project_Section_Reader&) override { return 0; }
    bool IsScriptBkpnt(int32_t partnerSlot, int32_t line) override {
        return lines.count({partnerSlot, line}) != 0;
    }
    int32_t ToggleScriptBkpnt(int32_t, int32_t partnerSlot, int32_t line) override {
        if (!lines.erase({partnerSlot, line})) {
            lines.insert({partnerSlot, line});
        }
        return 0;
    }
    void RemoveCodeTagBkpnts(int32_t target) override { codeTagRemovals.push_back(target); }

    std::set<std::pair<int32_t, int32_t>> lines;
    std::vector<int32_t> codeTagRemovals;
};

// A fresh folder that goes away with the object.
class Temp_Folder {
public:
    Temp_Folder() {
        char pattern[] = "/tmp/vrex_script_run_XXXXXX";
        if (!::mkdtemp(pattern)) {
            ADD_FAILURE() << "no temporary folder";
        }
        path = pattern;
    }
    ~Temp_Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    std::string path;
};

constexpr uint32_t kPeriodA = 1000000; // 1 ns
constexpr uint32_t kPeriodB = 3000001;

inline Time96 Fs(uint64_t femtoseconds) {
    return Time96{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds), 0};
}

// Installs the script creators for a program and the two test targets' creators: the eTPU type makes
// target "A" kinds, the CPU32 type "B" kinds.
inline void UseRunTargets(Top_Obj_Mgr& manager, std::vector<Done_Command>& done,
                          Script_Program program = Script_Program::VREX) {
    InstallScriptRun(manager, program);
    Target_Factory& factory = manager.GetTargetFactory();
    factory.SetCreator(TARGET_CLASS_ETPU_SIM, [&done](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Run_Target>(m, r.slot, target_kind::ETPU_SIM, 0x27, kPeriodA, done);
    });
    factory.SetCreator(TARGET_CLASS_SIM32, [&done](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Run_Target>(m, r.slot, target_kind::SIM32, 0x41, kPeriodB, done);
    });
}

// True when no main script of the manager's targets has a command left that time alone would reach.
inline bool ScriptsIdle(Top_Obj_Mgr& manager) {
    int32_t it = NO_TARGET;
    while (manager.NextTarget(it) == 0) {
        Top_Target* target = manager.GetTarget(it);
        if (target->HasScript() && !target->GetScript().IsDone() &&
            !target->GetScript().IsWaitingForEvent()) {
            return false;
        }
    }
    return true;
}

// Bursts of the run loop until the run stops; a pending request is serviced between bursts, as the
// driving program does. The number of requests serviced.
inline int32_t RunBursts(Top_Obj_Mgr& manager) {
    int32_t serviced = 0;
    for (int32_t burst = 0; burst < 1000; ++burst) {
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        if (pending) {
            ++serviced;
            ServicePendingScript(manager);
        }
        if (manager.GetStopReason() != STOP_RUNNING) {
            return serviced;
        }
    }
    ADD_FAILURE() << "the run did not end";
    return serviced;
}

} // namespace script_run
