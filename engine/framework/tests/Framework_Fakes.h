/*
 * Replaces the object manager's collaborators with recorders: calls append a formatted line to a
 * log that the test owns, and answers come from public fields set beforehand. Fakes that are given
 * the same log share one sequence, so a test can check the order of calls across targets,
 * breakpoints and settings. Hooks such as onBreak, onEvaluate and onTick run test code in the
 * middle of a call. The project writer and reader stand in for a project file, turning commands
 * into lines and a list into commands.
 */
#pragma once
// Small doubles of what the object manager reaches through its links, and partners of the tests' own.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Obj_Mgr_Complex_Link.h"
#include "engine/framework/run/Obj_Mgr_Settings_Link.h"
#include "engine/framework/run/Obj_Mgr_Target_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/scripting/Project_Section.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

using Log = std::vector<std::string>;

// Output beyond 511 characters is cut off. The arguments go through C varargs, so a std::string
// must be passed as c_str(), and types must match the format.
inline std::string Format(const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Runs body and returns what the message sink printed meanwhile (console form).
inline std::string CaptureScreen(const std::function<void()>& body) {
    // Captures cannot be nested, so body must not start one itself.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// A project writer that records each command as a line.
class Recording_Writer : public Project_Section_Writer {
public:
    // Start and end are separate lines, so a test sees which commands fall inside a section by
    // their position.
    void StartSection(int32_t kind, uint32_t n) override { lines.push_back(Format("start %d %u", kind, n)); }
    void EndSection(int32_t kind, uint32_t n) override { lines.push_back(Format("end %d %u", kind, n)); }
    void WriteU32(int32_t id, int32_t n, uint32_t value) override {
        lines.push_back(Format("u32 %d %d %u", id, n, value));
    }
    // text goes to %s and must not be null.
    void WriteString(int32_t id, int32_t n, const char* text) override {
        lines.push_back(Format("string %d %d %s", id, n, text));
    }
    void WriteTimeDisplay(int32_t unit, int32_t a, int32_t b, int32_t c) override {
        lines.push_back(Format("time %d %d %d %d", unit, a, b, c));
    }
    void WriteBkpntConditional(int32_t type, int32_t compare, int32_t target, int32_t nthHit, int32_t index,
                               uint32_t mask, uint32_t address, int32_t value, int32_t x, int32_t y,
                               int32_t z) override {
        // The mask and the address are written in hex, the other nine numbers in decimal.
        lines.push_back(Format("conditional %d %d %d %d %d 0x%X 0x%X %d %d %d %d", type, compare, target, nthHit,
                               index, mask, address, value, x, y, z));
    }
    Log lines;
};

// A parsed project: commands with integer and text arguments, yielded one by one.
struct Command {
    // The integers are 64 bits wide so that one list can hold both negative and large unsigned
    // arguments.
    int32_t id;
    std::vector<int64_t> ints;
    std::string text;
};

// Works as a cursor: NextCommand has to succeed once before the getters are used, since they read
// the command it last moved to.
class Script_Reader : public Project_Section_Reader {
public:
    Script_Reader() = default;
    explicit Script_Reader(std::vector<Command> commands) : commands(std::move(commands)) {}
    int32_t NextCommand() override {
        // At the end the position stays put, so further calls keep returning 1 and the getters
        // still see the last command.
        if (next >= commands.size()) {
            return 1;
        }
        current = next++;
        return 0;
    }
    int32_t GetCommandId() override { return commands[current].id; }
    // Narrows to 32 bits: a stored 0xFFFFFFFF reads as -1 here and as 4294967295 through
    // GetUnsignedArg.
    int32_t GetIntArg(int32_t n) override { return static_cast<int32_t>(Arg(n)); }
    uint32_t GetUnsignedArg(int32_t n) override { return static_cast<uint32_t>(Arg(n)); }
    // A command has a single text, so the argument number is ignored.
    const char* GetStringArg(int32_t) override { return commands[current].text.c_str(); }
    size_t Remaining() const { return commands.size() - next; }

    std::vector<Command> commands;

private:
    int64_t Arg(int32_t n) const {
        const auto& ints = commands[current].ints;
        // An argument that was not given reads as 0. A negative n becomes a huge size_t, fails the
        // comparison, and gives 0 too.
        return static_cast<size_t>(n) < ints.size() ? ints[static_cast<size_t>(n)] : 0;
    }
    size_t next = 0;
    size_t current = 0;
};

// The target table: the given slots, visited from the highest down, each call logged.
class Fake_Targets : public Obj_Mgr_Target_Link {
public:
    // The log is kept by reference and must outlive the fake.
    Fake_Targets(Log& log, std::vector<int32_t> slots) : log(log), slots(std::move(slots)) {}

    // Finds the highest slot below the iterator. With slots 0, 2 and 5, NO_TARGET leads to 5, then
    // 2, then 0; the next call returns 1 and puts NO_TARGET back, ready for a new round. The order
    // of the list does not matter, and a repeated slot is visited once.
    int32_t NextTarget(int32_t& iterator) override {
        // Slot numbers must be 0 or more, as -1 means that none was found.
        int32_t best = -1;
        for (int32_t s : slots) {
            if ((iterator == NO_TARGET || s < iterator) && s > best) {
                best = s;
            }
        }
        if (best < 0) {
            iterator = NO_TARGET;
            return 1;
        }
        iterator = best;
        return 0;
    }
    int32_t GetActiveTarget() override { return activeTarget; }
    void ActivateTarget(int32_t index) override { log.push_back(Format("activate %d", index)); }
    int32_t RunBuildScriptFile(const char* path) override {
        log.push_back(Format("build %s", path));
        return buildResult;
    }
    int32_t set_to_running(int32_t index, int32_t runType, int32_t count, int32_t extra) override {
        log.push_back(Format("set_to_running %d %d %d %d", index, runType, count, extra));
        // Hands the count back unchanged, as if the whole request was accepted.
        return count;
    }
    int32_t GetActiveWaitKind(int32_t) override { return activeWaitKind; }
    int32_t vtt_GetReturnAddress(int32_t) override { return returnAddress; }
    void vtt_Stop(int32_t index) override { log.push_back(Format("stop %d", index)); }
    void vtt_Reset(int32_t index) override { log.push_back(Format("reset %d", index)); }
    void RunStartupScript(int32_t index) override { log.push_back(Format("startup %d", index)); }
    // Conditions of type 1 read their truth from truths[index]; other types are not supported.
    int32_t vtt_ReadComplexBkpntData(int32_t index, const ConditionData& data, int32_t& holds) override {
        log.push_back(Format("read %d", index));
        // An unsupported type leaves holds untouched, but the attempt is still logged.
        if (data.type != 1) {
            return 1;
        }
        // at() throws for an index outside the table, which has 8 entries unless the test resizes
        // it.
        holds = truths.at(static_cast<size_t>(data.index)) ? 1 : 0;
        return 0;
    }
    void vtt_CacheScope(int32_t index, int32_t kind, int32_t delta) override {
        log.push_back(Format("cache %d %d %d", index, kind, delta));
    }
    void vtt_UpdateVectorClock(int32_t index) override { log.push_back(Format("vector clock %d", index)); }
    bool ScriptHasCommandsBeyond(int32_t index, int32_t position) override {
        log.push_back(Format("script %d %d", index, position));
        // The position is logged but has no say in the answer: the script in runningScript has
        // more commands, and -1 means that no script does.
        return index == runningScript;
    }
    bool ScriptNotEnded(int32_t index) override { return index == runningScript; }
    void SaveTargetSettings(int32_t index, Project_Section_Writer& writer) override {
        // Writes an empty section, enough to show when and for which slot a save took place.
        writer.StartSection(project_file::TOP_TARGET, static_cast<uint32_t>(index));
        writer.EndSection(project_file::TOP_TARGET, static_cast<uint32_t>(index));
    }
    int32_t LoadTargetSettings(int32_t slot, Project_Section_Reader&) override {
        log.push_back(Format("load target %d", slot));
        return 0;
    }

    Log& log;
    std::vector<int32_t> slots;
    int32_t activeTarget = NO_TARGET;
    int32_t activeWaitKind = -1;
    int32_t returnAddress = -4;
    int32_t buildResult = 0;
    int32_t runningScript = -1;
    std::vector<bool> truths = std::vector<bool>(8, false);
};

class Fake_Bkpnts : public Obj_Mgr_Bkpnt_Link {
public:
    explicit Fake_Bkpnts(Log& log) : log(log) {}
    void AddStepOutBkpnt(int32_t target, int32_t address) override {
        log.push_back(Format("step out bkpnt %d 0x%X", target, address));
    }
    void AddStepOverBkpnt(int32_t target, int32_t address, bool release) override {
        log.push_back(Format("step over bkpnt %d 0x%X release %d", target, address, release ? 1 : 0));
    }
    void MarkHitAt(int32_t target, int32_t address) override {
        log.push_back(Format("mark hit %d 0x%X", target, address));
    }
    int32_t ReleaseHits(int32_t target, int32_t address) override {
        log.push_back(Format("release hits %d 0x%X", target, address));
        return releaseAnswer;
    }
    int32_t HandleBreak(int32_t target, int32_t address) override {
        log.push_back(Format("break %d 0x%X", target, address));
        // Lets a test change state while the break is being handled. An unset std::function throws
        // when called, hence the check.
        if (onBreak) {
            onBreak();
        }
        return 0;
    }
    void InsertBkpntOpcodes(int32_t target) override { log.push_back(Format("insert %d", target)); }
    void RemoveTempBkpnts(int32_t target) override { log.push_back(Format("remove temp %d", target)); }
    void RemoveOnReset() override { log.push_back("remove on reset"); }
    void Rebuild() override { log.push_back("rebuild"); }
    void SaveSettings(Project_Section_Writer& writer) override {
        writer.StartSection(project_file::BKPNT_MGR, 0);
        writer.EndSection(project_file::BKPNT_MGR, 0);
    }
    int32_t RestoreSettings(Project_Section_Reader&) override {
        log.push_back("restore bkpnts");
        return 0;
    }
    Log& log;
    int32_t releaseAnswer = 1;
    std::function<void()> onBreak;
};

// Conditional breakpoints kept as plain records; the edge latch and hit counting follow the real list.
class Fake_Complex : public Obj_Mgr_Complex_Link {
public:
    // conditions and hitCounts run in parallel, one count per condition. Add fills both; a test
    // that edits one must keep the lengths equal.
    struct Bkpnt {
        uint8_t enabled = 1;
        uint8_t legState = 0;
        std::vector<ConditionData> conditions;
        std::vector<uint32_t> hitCounts;
    };
    explicit Fake_Complex(Log& log) : log(log) {}

    // A condition that the fake targets evaluate from their truth table entry.
    int32_t Add(std::vector<int32_t> truthIndexes, uint32_t nthHit = 1, uint32_t target = 0) {
        Bkpnt b;
        for (int32_t i : truthIndexes) {
            ConditionData c;
            c.type = 1;
            c.index = i;
            c.target = target;
            c.nthHit = nthHit;
            b.conditions.push_back(c);
            b.hitCounts.push_back(0);
        }
        bkpnts.push_back(b);
        return static_cast<int32_t>(bkpnts.size()) - 1;
    }

    // Looks at the flags afresh on each call, so a test can switch enabled at any time.
    bool UpdateAnyEnabled() override {
        for (const Bkpnt& b : bkpnts) {
            if (b.enabled) {
                return true;
            }
        }
        return false;
    }
    int32_t GetBkpntCount() override {
        // Runs before the size is read, so a breakpoint that the hook adds is already counted.
        if (onEvaluate) {
            onEvaluate();
        }
        return static_cast<int32_t>(bkpnts.size());
    }
    int32_t GetLegState(int32_t position, uint8_t& enabled, uint8_t& legState) override {
        // Makes a single position fail, with both outputs left as they were; -1 fails none.
        if (position == failingPosition) {
            return 1;
        }
        enabled = bkpnts.at(static_cast<size_t>(position)).enabled;
        legState = bkpnts.at(static_cast<size_t>(position)).legState;
        return 0;
    }
    // The cursor holds the last index returned and starts at -1. With two conditions it goes to 0,
    // then 1, and the third call returns 1 without touching the cursor or out.
    int32_t GetConditional(int32_t position, int32_t& cursor, ConditionData& out) override {
        const Bkpnt& b = bkpnts.at(static_cast<size_t>(position));
        if (static_cast<size_t>(cursor + 1) >= b.conditions.size()) {
            return 1;
        }
        ++cursor;
        out = b.conditions[static_cast<size_t>(cursor)];
        return 0;
    }
    int32_t Describe(int32_t position, int32_t condition, char* text, size_t length) override {
        std::snprintf(text, length, "condition %d of %d", condition, position);
        return 0;
    }
    // Clears the latch alone. The hit counts stay, so counting goes on from one edge to the next.
    void ClearLegState(int32_t position) override { bkpnts.at(static_cast<size_t>(position)).legState = 0; }
    // Called on a rising edge: latches the breakpoint and adds one to the count of its conditions.
    // With nthHit 3 the first two calls give hit 0, the third gives 1 and restarts the count at 0.
    // One condition reaching its number is enough.
    void SetLastHit(int32_t position, int32_t& hit) override {
        hit = 0;
        Bkpnt& b = bkpnts.at(static_cast<size_t>(position));
        b.legState = 1;
        for (size_t i = 0; i < b.conditions.size(); ++i) {
            if (++b.hitCounts[i] == b.conditions[i].nthHit) {
                b.hitCounts[i] = 0;
                hit = 1;
            }
        }
        ++edges;
    }
    // Only logs; the legState of the records is not changed.
    void ResetLegStates() override { log.push_back("reset leg states"); }
    void DeleteAll() override { log.push_back("delete complex"); }
    void SaveSettings(Project_Section_Writer& writer) override {
        writer.StartSection(project_file::COMPLEX_BKPNTS, 0);
        writer.EndSection(project_file::COMPLEX_BKPNTS, 0);
    }
    int32_t RestoreSettings(Project_Section_Reader&) override {
        log.push_back("restore complex");
        return 0;
    }

    Log& log;
    std::vector<Bkpnt> bkpnts;
    int32_t failingPosition = -1;
    int32_t edges = 0;
    std::function<void()> onEvaluate;
};

class Fake_Settings : public Obj_Mgr_Settings_Link {
public:
    explicit Fake_Settings(Log& log) : log(log) {}
    void SaveSettings(Project_Section_Writer& writer) override {
        writer.StartSection(project_file::SETTINGS, 0);
        writer.EndSection(project_file::SETTINGS, 0);
    }
    int32_t RestoreSettings(Project_Section_Reader&) override {
        log.push_back("restore settings");
        return 0;
    }
    int32_t GetBuildScriptName(File_Name& out) override {
        // An empty name means there is no build script: the call fails and out keeps its content.
        if (buildScript.empty()) {
            return 1;
        }
        out.set(buildScript.c_str());
        return 0;
    }
    int32_t MakeProgramRelativePath(File_Name& path) override {
        // Joined in a separate string first, so path is not read while it is being set: "a.c"
        // becomes "rel/a.c". The visible prefix shows a test that the conversion was made.
        std::string relative = std::string("rel/") + path.path();
        path.set(relative.c_str());
        return 0;
    }
    int32_t MakeProgramFullPath(File_Name& path) override {
        std::string full = std::string("/full/") + path.path();
        path.set(full.c_str());
        return 0;
    }
    Log& log;
    std::string buildScript;
};

// A partner that ticks every period femtoseconds and records what it saw.
class Periodic_Partner : public Top_Partner {
public:
    struct Seen {
        std::string name;
        Time96 eventTime;   // its own next-event time when it ticked
        Time96 managerTime; // the manager's current time when it ticked
    };

    // The first tick is due at start, not at start + period.
    Periodic_Partner(Top_Obj_Mgr& manager, std::vector<Seen>& seen, std::string name, uint32_t period,
                     int32_t priority = PRIORITY_DEFAULT, int32_t targetIndex = 0, uint32_t start = 0)
        : Top_Partner(manager, targetIndex, 0, 0), seen(seen), name(std::move(name)), period(period) {
        SetPriority(priority);
        SetNextEventTime(Time96{0, 0, start, 0});
    }

    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& reportedCost) override {
        // Recorded before the hook and before rescheduling, so eventTime is the time this tick was
        // due. Comparing it with managerTime shows whether the tick came on time.
        seen.push_back({name, GetNextEventTime(), GetManager().GetTime().GetCurrentTime()});
        ++ticks;
        if (onTick) {
            // The hook may write stopReason; otherwise it is left as the caller set it.
            onTick(stopReason);
        }
        // Counts from the due time and not from the current time, so a late tick does not shift
        // the following ones: start 0 and period 100 give 0, 100, 200.
        SetNextEventTime(Time96::Add(GetNextEventTime(), Time96{0, 0, period, 0}));
        // With keepGoing false the tick still counts and reschedules, but keep is answered with 0.
        keep = keepGoing ? 1 : 0;
        reportedCost = cost;
    }

    std::vector<Seen>& seen;
    std::string name;
    uint32_t period;
    int32_t cost = 1;
    bool keepGoing = true;
    int64_t ticks = 0;
    std::function<void(int32_t& stopReason)> onTick;
};

} // namespace fakes
