#pragma once
// The worst-case thread length: per thread and C function, the most steps and RAM accesses one
// activation can take, walked along the paths of the placed chain; the grouped result list, and the
// requests of the sources that force, verify or exclude figures.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Atom;
class Optimizer;

inline constexpr int32_t kWctlNone = -17;

enum Wctl_Status : int32_t {
    WCTL_UNBOUNDED_LOOP = 2,
    WCTL_LOOP_WHILE_PENDING = 4,
    WCTL_UNMARKED_MDU = 8,
    WCTL_FUNCTION_UNUSED = 16,
    WCTL_THREAD_UNUSED = 32,
    WCTL_DISABLED = 64,
};

enum Wctl_Result_Kind : int32_t { WCTL_CLASS = 1, WCTL_TABLE = 2, WCTL_THREAD = 3 };

struct Wctl_Request {
    std::string file;
    int32_t line = -3;
    std::string first;
    std::string second; // empty when none
    int32_t steps = 0;
    int32_t rams = 0;
    int32_t kind = 0; // 0 until classified
    bool globalFunction = false;
};

struct Wctl_Result {
    int32_t kind = WCTL_THREAD;
    std::string className;
    std::string tableName;
    std::string threadName;
    bool cFunction = false;
    int32_t endSteps = 0, endRams = 0, returnSteps = 0, returnRams = 0;
    int32_t status = 0;
    const Atom* start = nullptr;
    bool worst = false;
    bool excluded = false;
};

// One entry of the list as the reports read it.
struct Wctl_Entry {
    int32_t kind = 0;
    std::string name;
    int32_t endSteps = 0, endRams = 0, returnSteps = 0, returnRams = 0;
    int32_t status = 0;
    bool countable = false;
    bool worst = false;
    bool cFunctionStart = false;
    bool excluded = false;
};

struct Wctl_Settings {
    bool disabled = false; // -wctl-
    bool exact = false;    // -ExactWctl
    std::vector<Wctl_Request> force, verify;
    std::vector<Wctl_Request> exclude; // first: the thread's label
    std::vector<Wctl_Result> results;
    bool classified = false;
    // Loop-iteration tags that a walk went past.
    std::unordered_set<const Atom*> passedLoopTags;
    // Starts being computed, for a callee met again before its figures exist.
    std::vector<const Atom*> computing;
    // The chain position of every atom, for telling a loop's entry from its back edge.
    std::unordered_map<const Atom*, int32_t> order;
};

// The display form of a mangled label: class and member joined by "::".
std::string WctlDisplayName(const std::string& name);
