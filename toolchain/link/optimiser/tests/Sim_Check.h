#pragma once
// The simulator check: one program linked once per link variant and run by the console simulator, every
// run held against the run linked with -opt-.
//
// Use:
//     sim_check::Sim_Case c;
//     c.name = "loops";                // the case's folder and the faults' prefix
//     c.source = "loops.sta";          // in tests/simcheck/, assembled by the built ZELT_asm (a .c
//                                      // source is compiled by the built ZELT_cc, with c.compileOptions)
//     c.setup = "loops.cmd";           // in tests/simcheck/: the host's set-up of the channels
//     c.pins = {0, 1};                 // channels whose output pins are recorded and played back
//     c.runUs = 60;                    // simulated time before the end of the run
//     c.ramFirst = 0x100; c.ramLast = 0x17F; // parameter RAM compared byte for byte at the end
//     const sim_check::Sim_Result r =
//         sim_check::Check(c, {sim_check::Optimised(), sim_check::OnlyPass(0x1C1C, "Useless Write")});
//     EXPECT_EQ(r.faults, std::vector<std::string>{});
// or, for the check's own programs (see Programs() below), sim_check::ChannelProgram(name, source, n).
//
// The first variant is always the unoptimised link (-opt-), the reference; Check adds it. For each
// variant the source is assembled (after the variant's edit, when it has one), linked by ZELT_link with
// the variant's options, and linked again by the test tree's dumping linker, whose executable must be the
// same file and whose dump lists the threads with the lengths the link computed and the steps its placed
// paths allow. The thread lengths checked are those of ZELT_link's analyses file (<stem>_ana.html), as
// its reader gets them, which must equal the dump's. The script then runs the set-up, streams the trace,
// records (reference) or plays back (every other variant, no tolerance) the pins, dumps the parameter RAM
// and verifies every thread's computed length with verify_wctl. Faults, each a line naming the variant
// and the difference:
//   - a tool fails, or the dumping linker's executable differs from ZELT_link's;
//   - the analyses file is missing, lacks a thread the dump lists, lists one the dump does not, or gives
//     a thread other figures than the dump;
//   - a pin differs from the reference's recording, or the parameter RAM differs at the end;
//   - a thread's computed length is longer than under -opt-, or the thread is missing from the list;
//   - a thread is measured longer (steps, or RAM accesses) than computed, or never ran;
//   - two consecutive opcode addresses of a thread in the trace are no step of the placed paths;
//   - any other failure or warning of the run.
// A pass's helper adds its cases as variants with -OptEn=<code>, and an edit of the source where the
// pass needs a program of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim_check {

struct Variant {
    std::string name;
    std::vector<std::string> linkOptions;
    // Applied to the source before it is assembled, for this variant only.
    std::function<std::string(const std::string&)> edit;
    // Options of the dumping linker alone (its own, such as -nilUnusedAluDst). With any, the run is of
    // the dumping linker's executable, which must then differ from ZELT_link's wherever it said it
    // changed an opcode.
    std::vector<std::string> dumpOptions = {};
    // Applied to ZELT_link's analyses file before it is read back: a file that disagrees with the link.
    std::function<std::string(const std::string&)> editAnalyses = {};
};

// The reference link, the link with every optimisation the linker enables by default, and the link
// with only the optimisation of the code (and the coherency fix-up, which is always on).
Variant Optimised();
Variant Unoptimised();
Variant OnlyPass(int32_t code, const std::string& name);
// The variant's link with every ALU destination whose write the resource analysis marks unused (or,
// with used, every one whose write it marks used) set to nil by the dumping linker.
Variant NilAluDestinations(Variant of, bool used = false);

struct Sim_Case {
    std::string name;
    std::string source; // a .sta file is assembled (own syntax), a .c file compiled by ZELT_cc
    std::vector<std::string> compileOptions;
    std::string setup;
    std::vector<int32_t> pins;
    double runUs = 50;
    uint32_t ramFirst = 0x100;
    uint32_t ramLast = 0x1FF;
};

// One thread of a run: the link's figures, and what the simulator measured of its longest activation.
struct Thread_Length {
    std::string name;            // as the link lists it, class::label
    int32_t steps = 0, rams = 0; // as the analyses file gives them
    bool ran = false;
    int32_t foundSteps = 0, foundRams = 0;
};

struct Variant_Run {
    std::string variant;
    std::vector<Thread_Length> threads;
    int32_t tracedSteps = 0;  // opcode steps in the trace stream
    int32_t checkedPairs = 0; // consecutive pairs of a thread held against the placed paths
    std::string ram;          // the dump of the compared parameter RAM
    std::string linkConsole;
    int32_t nilDestinations = 0;           // the ALU destinations the dumping linker set to nil
    std::map<int32_t, int32_t> eliminated; // sub-instructions eliminated, by optimisation id

    const Thread_Length* Find(const std::string& name) const;
};

struct Sim_Result {
    std::vector<std::string> faults;
    std::vector<Variant_Run> runs; // the reference first
};

Sim_Result Check(const Sim_Case& c, const std::vector<Variant>& variants);

// A program of the check's own kind: source and set-up (<name>.cmd) in tests/simcheck/, every channel
// toggling its pin by matches every 5 us and computing into its frame, 0x40 bytes per channel from
// 0x100, all of which is compared.
Sim_Case ChannelProgram(const std::string& name, const std::string& source, int32_t channels);

// The check's programs: straight threads, loops, calls, MAC busy waits, no_flush pairs and a dispatch.
// Every thread runs its longest path within the run. A pass runs them all with its variant:
//     for (const sim_check::Sim_Case& c : sim_check::Programs())
//         EXPECT_EQ(sim_check::Check(c, {sim_check::OnlyPass(code, name)}).faults,
//         std::vector<std::string>{});
std::vector<Sim_Case> Programs();

// The steps from one opcode address to the next that the placed chain's paths allow.
using Placed_Steps = std::set<std::pair<uint32_t, uint32_t>>;

// A parseable trace stream of steps, time slots and thread ends: every two consecutive steps of a
// thread must be placed steps.
struct Trace_Check {
    std::vector<std::string> faults;
    int32_t steps = 0, pairs = 0;
};
Trace_Check CheckTrace(const std::string& trace, const Placed_Steps& steps, const std::string& who);

} // namespace sim_check
