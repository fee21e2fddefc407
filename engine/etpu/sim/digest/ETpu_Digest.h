#pragma once
// The digest harness: what a user can observe of an eTPU simulation, taken at checkpoints of a run as a
// list of named values, for the same project run with reference stepping and the fast way. On the first
// checkpoint where the two differ it bisects to the first microcycle at which they differ and shows both
// states there.

#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One observed value: a name, an index within it (a channel, an address, a record), the value.
struct Observed_Value {
    const char* what = "";
    uint32_t index = 0;
    uint64_t value = 0;
};

class Observed_State {
public:
    void Add(const char* what, uint32_t index, uint64_t value) { m_values.push_back({what, index, value}); }
    void AddTime(const char* what, uint32_t index, const Time96& time);
    uint64_t Digest() const;
    const std::vector<Observed_Value>& Values() const { return m_values; }
    // The values that differ from the other state's, "what[index]: mine other" a line, the first limit
    // of them; a difference in the number of values is named too.
    std::string Differences(const Observed_State& other, size_t limit) const;

private:
    std::vector<Observed_Value> m_values;
};

// Everything an engine shows: registers, the microengine, scheduler and channel latches, the channel
// hardware and interrupt state, pins, time bases and angle clock, parameter RAM, the thread statistics,
// its time and step count, the trace ring, the logic-analyzer transitions and the node samples.
void ObserveETpu(ETpu_Sim_Target& engine, Observed_State& state);

// A project the harness runs: made afresh for each run, its engines reset and set up, the run not
// started. Actions are applied between ticks at fixed microcycles, the same in every run.
class Digest_Project {
public:
    virtual ~Digest_Project() = default;
    virtual Top_Obj_Mgr& Manager() = 0;
    virtual std::vector<ETpu_Sim_Target*> Engines() = 0;
    // The microcycles at which Apply must run, ascending.
    virtual std::vector<uint64_t> ActionTimes() const { return {}; }
    virtual void Apply(uint64_t /*microcycle*/) {}
};

using Digest_Project_Maker = std::function<std::unique_ptr<Digest_Project>(bool reference)>;

// Runs a project made with reference stepping as it says to a microcycle (counted on its first engine's
// clock), applying its actions on the way; false when the run stopped before (a breakpoint, an exit).
bool RunToMicrocycle(Digest_Project& project, uint64_t microcycle);
Observed_State ObserveProject(Digest_Project& project);

struct Digest_Outcome {
    bool same = true;
    // The checkpoint digests of the reference run.
    std::vector<uint64_t> digests;
    // The first microcycle whose state differs, and both states' differences there.
    uint64_t firstDifference = 0;
    std::string report;
};

// The project to each checkpoint (ascending microcycles) with reference stepping and without; where a
// checkpoint differs, the first differing microcycle after the previous checkpoint, found by halving,
// each probe a fresh run of both.
Digest_Outcome CompareSteppings(const Digest_Project_Maker& make, const std::vector<uint64_t>& checkpoints);
