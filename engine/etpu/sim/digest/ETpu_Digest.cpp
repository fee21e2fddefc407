/*
 * Checks that two ways of stepping a simulated project, reference and fast, leave the same state.
 * The observers flatten the engines into one ordered list of named, indexed 64-bit values, which
 * is hashed for comparison and kept for a readable list of differences. CompareSteppings takes
 * both projects through the same checkpoints and, at the first mismatch, halves the interval with
 * fresh projects, since a run only goes forward. Digest and difference list both go by position,
 * so the observers must add their values in one fixed order.
 */
#include "engine/etpu/sim/digest/ETpu_Digest.h"

#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/trace/Top_Trace.h"

#include <cstdio>
#include <cstring>
#include <vector>

// A time has 96 bits and a saturation flag, too much for one value. The upper 64 bits go first,
// then the low word with the flag at bit 32; both carry the same name and index, so a difference
// in one time can print two lines.
void Observed_State::AddTime(const char* what, uint32_t index, const Time96& time) {
    Add(what, index, time.Upper64());
    Add(what, index, (uint64_t{time.saturated} << 32) | time.low);
}

// The result depends on the order of the values as well as on their content. Names are held as
// pointers, so they must outlive the state; the observers pass literals.
uint64_t Observed_State::Digest() const {
    // FNV-1a over the values, each mixed with its name and index first so that neighbours do not cancel.
    uint64_t hash = 0xCBF29CE484222325ull;
    const char* lastName = nullptr;
    uint64_t name = 0;
    for (const Observed_Value& v : m_values) {
        // The name is hashed again only when the pointer changes, which saves work in long runs of
        // one name. The hash covers the characters and not the address, so equal names at
        // different addresses give the same digest.
        if (v.what != lastName) {
            lastName = v.what;
            name = 0;
            for (const char* c = v.what; *c; ++c) {
                name = (name ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
            }
        }
        uint64_t x = v.value ^ (uint64_t{v.index} << 40) ^ name;
        // Shifting, xoring and multiplying by an odd number can each be undone, so two different
        // values under one name and index never mix to the same word. The step into the hash below
        // is reversible too; lists that differ in a single value therefore always differ in
        // digest.
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        hash = (hash ^ x) * 0x100000001B3ull;
    }
    return hash;
}

// Compares the lists place by place and prints at most limit differing places, this state on the
// left and the other on the right. An additional value in one list, such as one more trace record,
// shifts what follows, so the first line printed tells the most. Equal lists give an empty string.
std::string Observed_State::Differences(const Observed_State& other, size_t limit) const {
    std::string text;
    const size_t common = std::min(m_values.size(), other.m_values.size());
    size_t shown = 0;
    for (size_t i = 0; i < common && shown < limit; ++i) {
        const Observed_Value& a = m_values[i];
        const Observed_Value& b = other.m_values[i];
        // Names are compared by their characters, because equal names need not share an address.
        if (a.value == b.value && a.index == b.index && std::strcmp(a.what, b.what) == 0) {
            continue;
        }
        char line[200];
        std::snprintf(line, sizeof line, "  %s[%u]: %llX  /  %s[%u]: %llX\n", a.what, a.index,
                      static_cast<unsigned long long>(a.value), b.what, b.index,
                      static_cast<unsigned long long>(b.value));
        text += line;
        ++shown;
    }
    // Told even when the limit is used up, since a different length explains why later places do
    // not line up.
    if (m_values.size() != other.m_values.size()) {
        text += "  " + std::to_string(m_values.size()) + " values  /  " +
                std::to_string(other.m_values.size()) + " values\n";
    }
    return text;
}

namespace {

// The index in a report is the position in this list: register[2] is r.pc and register[5] is r.p.
// Adding an entry in the middle renumbers those after it and changes the digests.
void ObserveRegisters(const ETpuRegisterImage& r, Observed_State& s) {
    const uint32_t words[] = {r.tcr1,
                              r.tcr2,
                              r.pc,
                              r.rar,
                              r.opcode,
                              r.p,
                              r.a,
                              r.b,
                              r.cReg,
                              r.d,
                              r.diob,
                              r.sr,
                              r.ertA,
                              r.ertB,
                              r.aBus,
                              r.bBus,
                              r.result,
                              r.link,
                              r.chan,
                              r.mach,
                              r.macl,
                              r.trr,
                              static_cast<uint32_t>(r.anglePll)};
    for (uint32_t k = 0; k < std::size(words); ++k) {
        s.Add("register", k, words[k]);
    }
    const uint8_t flags[] = {r.z,   r.c,   r.n,    r.v,   r.mz,  r.mc,   r.mn,   r.mv,   r.mbsy,
                             r.lsr, r.pss, r.prss, r.fm1, r.fm0, r.mrla, r.mrlb, r.tdla, r.tdlb};
    for (uint32_t k = 0; k < std::size(flags); ++k) {
        s.Add("register flag", k, flags[k]);
    }
}

// The fields are widened to signed 64 bits before the cast, so a negative one is sign-extended: -1
// appears in a report as sixteen F digits.
void ObserveMicroEngine(const ETpuEngineState& e, Observed_State& s) {
    const int64_t values[] = {
        e.state,           e.previousState,   e.countdown,  e.selected,      e.threadSteps,
        e.lastThreadSteps, e.threadRam,       e.lastRam,    e.endAddress,    e.selfLink,
        e.iphStepMark,     e.tprTicksChanged, e.flush,      e.branchPending, e.previousBranchPending,
        e.target1,         e.target2,         e.rarValid,   e.condition,     e.mduCountdown,
        e.holdMach,        e.holdMacl,        e.holdMz,     e.holdMc,        e.holdMn,
        e.holdMv,          e.raceLength,      e.timeSlot,   e.capturedHsr,   e.entryOffset,
        e.entryAddress,    e.pipeline[0],     e.pipeline[1]};
    for (uint32_t k = 0; k < std::size(values); ++k) {
        s.Add("microengine", k, static_cast<uint64_t>(values[k]));
    }
    for (uint32_t k = 0; k < 6; ++k) {
        s.Add("channel history", k, static_cast<uint32_t>(e.history[k]));
    }
    s.AddTime("thread start", 0, e.threadStart);
}

// Gathers what the engine keeps per channel: the registers of each channel first, then the masks
// with one bit per channel, the detection hardware, the host side and the scheduler.
void ObserveChannels(ETpu_Sim_Target& t, Observed_State& s) {
    const ETpuChannelImage& c = t.Channels();
    const ETpuRegisterImage& r = t.Regs();
    for (uint32_t n = 0; n < 32; ++n) {
        s.Add("match A", n, c.matchA[n]);
        s.Add("match B", n, c.matchB[n]);
        s.Add("capture A", n, c.captureA[n]);
        s.Add("capture B", n, c.captureB[n]);
        // The time base a unit compares with, by which counter it is.
        auto base = [&](const uint32_t* p) { return p == &r.tcr1 ? 1u : p == &r.tcr2 ? 2u : p ? 3u : 0u; };
        // Each engine has its own register image, so the raw pointers would differ between two
        // equal projects. They are turned into numbers: 0 for null, 1 for TCR1, 2 for TCR2 and 3
        // for any other address.
        s.Add("time base A", n, base(c.timeBaseA[n]));
        s.Add("time base B", n, base(c.timeBaseB[n]));
        // Each field begins eight bits above the one before it. A reported 30201 reads from the
        // right as opacA 1, opacB 2 and pdcm 3.
        s.Add("channel modes", n,
              uint64_t{c.opacA[n]} | uint64_t{c.opacB[n]} << 8 | uint64_t{c.pdcm[n]} << 16 |
                  uint64_t{c.tbsA[n]} << 24 | uint64_t{c.tbsB[n]} << 32);
    }
    const uint32_t masks[] = {
        c.mrlA.Get(),     c.mrlB.Get(),         c.mrleA.Get(), c.mrleB.Get(), c.tdlA.Get(), c.tdlB.Get(),
        c.ipacA2.Get(),   c.ipacB2.Get(),       c.ipacA1,      c.ipacA0,      c.ipacB1,     c.ipacB0,
        c.serviceDisable, c.outputBufferEnable, c.flag0,       c.flag1};
    for (uint32_t k = 0; k < std::size(masks); ++k) {
        s.Add("channel latches", k, masks[k]);
    }
    const ETpuChannelHw& h = t.ChannelHw();
    for (uint32_t k = 0; k < h.mode.size(); ++k) {
        s.Add("mode mask", k, h.mode[k]);
    }
    for (uint32_t n = 0; n < 32; ++n) {
        s.Add("mask mode", n, h.maskMode[n]);
    }
    const uint32_t hw[] = {h.tdlShadowA.Get(), h.tdlShadowB.Get(), h.capturedTcr1A, h.capturedTcr1B,
                           h.angleTooth};
    for (uint32_t k = 0; k < std::size(hw); ++k) {
        s.Add("channel hardware", k, hw[k]);
    }
    const ETpuSimChannels& m = t.SimChannels();
    const uint32_t words[] = {m.lsr.Get(),
                              m.matchEnable.Get(),
                              m.continuousCapture,
                              m.configured,
                              m.cprHigh,
                              m.cprLow,
                              m.etpd,
                              m.etcs,
                              m.odis,
                              m.opol,
                              m.fm1,
                              m.fm0,
                              m.cisr,
                              m.ciosr,
                              m.cdtrsr,
                              m.cdtrosr,
                              m.cier,
                              m.cdtrer,
                              m.clearCisr,
                              m.clearCiosr,
                              m.clearCdtrsr,
                              m.clearCdtrosr};
    for (uint32_t k = 0; k < std::size(words); ++k) {
        s.Add("channel interrupts", k, words[k]);
    }
    for (uint32_t n = 0; n < 32; ++n) {
        // The low half is the udcm word; hsr, cfs and cpba follow at bits 32, 40 and 48.
        s.Add("channel host", n,
              uint64_t{m.udcm[n]} | uint64_t{m.hsr[n]} << 32 | uint64_t{m.cfs[n]} << 40 |
                  uint64_t{m.cpba[n]} << 48);
    }
    const ETpuScheduler& q = t.Scheduler();
    const int64_t scheduler[] = {q.srl,     q.sgl,        q.requests,      q.prss,
                                 q.hsrMask, q.lastServed, q.threadStartPc, q.forcedAddress};
    for (uint32_t k = 0; k < std::size(scheduler); ++k) {
        s.Add("scheduler", k, static_cast<uint64_t>(scheduler[k]));
    }
}

void ObserveTimeBases(const ETpuTimeBases& b, Observed_State& s) {
    const int64_t values[] = {
        b.tcr1Enabled,  b.tcr2Enabled,   b.tcr1Ctl,     b.tcr1Prescale,   b.tcr1Countdown, b.tcr2Ctl,
        b.tcr2Prescale, b.tcr2Countdown, b.tcrclkLevel, b.angleCountdown, b.fraction,      b.angleTicks,
        b.toothCount,   b.cycleCount,    b.last,        b.missCnt,        b.iphPrevious,   b.hold,
        b.bit10,        b.ticks,         b.tprBuffer,   b.tprPending,     b.lastConsumed,  b.lastAtTooth,
        b.iphRequest,   b.iphMarker};
    for (uint32_t k = 0; k < std::size(values); ++k) {
        s.Add("time bases", k, static_cast<uint64_t>(values[k]));
    }
}

void ObserveMemory(ETpu_Sim_Target& t, Observed_State& s) {
    // The size is told in blocks of 512 bytes, so 6 blocks give 3072 bytes and 768 words. With no
    // blocks the loop adds nothing.
    const uint32_t size = static_cast<uint32_t>(t.GetDataBlocks()) * 512;
    std::vector<uint8_t> bytes(size);
    std::vector<uint8_t> faults(size);
    t.GetMemMap().vmm_ReadImage(0, size, Top_ETpu_Target::DATA_SPACE, bytes.data(), faults.data());
    for (uint32_t a = 0; a + 4 <= size; a += 4) {
        // Copied because the byte buffer cannot be read directly as words. The bytes are taken in
        // the order of the host, and the index is the byte address, printed in decimal.
        uint32_t word = 0;
        std::memcpy(&word, &bytes[a], 4);
        s.Add("parameter RAM", a, word);
    }
}

void ObserveThreadCounters(const ETpuThreadCounters& c, Observed_State& s) {
    s.Add("thread start address", 0, c.threadStartAddress);
    for (uint32_t i = 0; i < ETpuThreadCounters::ENTRIES; ++i) {
        s.AddTime("thread count", i, c.count[i]);
        s.AddTime("thread steps", i, c.totalSteps[i]);
        s.AddTime("longest start", i, c.longestStart[i]);
        // Two counters in one value, steps in the low half and RAM in the high half. The casts to
        // unsigned keep a negative step count from spreading into the upper half.
        s.Add("longest", i,
              uint64_t{static_cast<uint32_t>(c.longestSteps[i])} |
                  uint64_t{static_cast<uint32_t>(c.longestRam[i])} << 32);
        s.Add("longest address", i, c.longestAddress[i]);
    }
}

void ObserveTrace(const Top_Trace& trace, Observed_State& s) {
    // Once the trace has wrapped, every slot holds a record; before that only those below the top
    // do. Slots are read in storage order, not by age, so the top is recorded first to show where
    // the newest records end.
    const uint32_t held = trace.IsWrapped() ? trace.GetCapacity() : static_cast<uint32_t>(trace.GetTop());
    s.Add("trace top", 0, static_cast<uint32_t>(trace.GetTop()));
    for (uint32_t slot = 0; slot < held; ++slot) {
        const TraceRecord& r = trace.GetSlot(slot);
        s.Add("trace kind", slot, r.kind);
        s.AddTime("trace time", slot, r.time);
        s.Add("trace words", slot, uint64_t{r.wordA} | uint64_t{r.wordB} << 32);
        // Fits six fields into two values by folding byteE and byteF over wordC at bits 8 and 16.
        // A difference in those bits may come from the word or from the bytes.
        s.Add("trace words", slot,
              (uint64_t{r.wordC} | uint64_t{r.wordD} << 32) ^ (uint64_t{r.byteE} << 8) ^
                  (uint64_t{r.byteF} << 16));
    }
}

void ObservePinData(Tpu_Sim_Scope_Data* scope, Observed_State& s) {
    if (!scope) {
        return;
    }
    int32_t index = 0;
    // Transitions are numbered from the oldest one, not by their index in the scope. No scope, or
    // one without an oldest entry, adds nothing.
    uint32_t n = 0;
    if (scope->GetOldestIndex(index) != 0) {
        return;
    }
    do {
        uint32_t pins[4] = {};
        scope->GetPins(index, pins);
        s.AddTime("transition time", n, scope->GetTime(index));
        s.Add("transition", n, uint64_t{pins[0]} | uint64_t{pins[1]} << 32);
        s.Add("transition", n, uint64_t{pins[2]} | uint64_t{pins[3]} << 32);
        ++n;
    } while (scope->NextIndex(index) == 0);
}

void ObserveNodes(ETpu_Sim_Target& t, Observed_State& s) {
    DiscreteNodeMgr* nodes = t.vtt_GetDiscreteNodeMgr();
    if (!nodes) {
        return;
    }
    for (int32_t i = 0; i < nodes->GetNodeCount(); ++i) {
        const DiscreteNode& node = *nodes->NodeAt(i);
        // The count is recorded before the samples are looked at, so an empty node still leaves
        // one value and the nodes stay in step in the list.
        s.Add("node samples", static_cast<uint32_t>(i), static_cast<uint32_t>(node.Count()));
        DiscreteCursor cursor;
        DiscreteSample last;
        if (node.GetLastIndex(cursor.index) != 0 || node.GetLastSample(last) != 0) {
            continue;
        }
        // The walk goes backwards, and GetPrevSample works on the cursor, which therefore has to
        // begin with the index, time and value of the last sample. Number 0 is the newest sample
        // of a node, and numbering restarts at each node.
        cursor.time = last.time;
        cursor.value = last.value;
        uint32_t n = 0;
        do {
            uint32_t bits = 0;
            // Takes the four raw bytes instead of converting the number, so values count as equal
            // only when their bits are.
            std::memcpy(&bits, &cursor.value, 4);
            s.AddTime("node sample time", n, cursor.time);
            s.Add("node sample", n, bits);
            ++n;
        } while (node.GetPrevSample(cursor) == 0);
    }
}

} // namespace

// Adds one whole engine, also reading some state through the calls other parts use, such as the
// memory map and the last addresses. The calls must keep their order, because values are matched
// by position.
void ObserveETpu(ETpu_Sim_Target& t, Observed_State& s) {
    s.AddTime("time", 0, t.GetTime());
    int32_t steps = 0;
    const int32_t invalid = t.GetStepCount(steps);
    // The return code goes into the upper half, so a step count that is valid in one project and
    // not in the other is a difference even when the numbers agree.
    s.Add("step count", 0,
          uint64_t{static_cast<uint32_t>(steps)} | uint64_t{static_cast<uint32_t>(invalid)} << 32);
    ObserveRegisters(t.Regs(), s);
    ObserveMicroEngine(t.Engine(), s);
    ObserveChannels(t, s);
    for (uint32_t k = 0; k < 4; ++k) {
        s.Add("pins", k, t.Pins()[k]);
    }
    // What windows and scripts read of the pins: the pin memory.
    uint8_t pinMemory[16] = {};
    uint8_t faults[16] = {};
    t.GetMemMap().vmm_ReadImage(0, 16, Top_ETpu_Target::NODES_SPACE, pinMemory, faults);
    for (uint32_t k = 0; k < 16; ++k) {
        // The fault byte sits above the data byte, so a pin byte that cannot be read differs from
        // one that reads 0.
        s.Add("pin memory", k, uint32_t{pinMemory[k]} | uint32_t{faults[k]} << 8);
    }
    ObserveTimeBases(t.TimeBases(), s);
    s.Add("exceptions", 0, uint64_t{t.GlobalException()} | uint64_t{t.IllegalInstruction()} << 8);
    for (int32_t n = 0; n < 4; ++n) {
        const ETpuSemaphore& semaphore = t.Semaphore(n);
        // The lock is in the low byte and the owner from bit 8; an owner of -1 shows as FFFFFFFF
        // above the lock.
        s.Add("semaphore", static_cast<uint32_t>(n),
              uint64_t{semaphore.locked} | uint64_t{static_cast<uint32_t>(semaphore.owner)} << 8);
    }
    uint32_t older = 0;
    uint32_t newer = 0;
    t.vtt_GetLastAddresses(older, newer);
    s.Add("last addresses", 0, uint64_t{older} | uint64_t{newer} << 32);
    s.Add("queued threads", 0, static_cast<uint32_t>(t.QueuedThreads()));
    ObserveMemory(t, s);
    ObserveThreadCounters(t.ThreadCounters(), s);
    ObserveTrace(t.GetTrace(), s);
    ObservePinData(t.vtt_GetScopeData(), s);
    ObserveNodes(t, s);
}

// Engines follow one another without a mark of their own, so in a report with several engines the
// same name comes up once for each, in project order.
Observed_State ObserveProject(Digest_Project& project) {
    Observed_State state;
    state.AddTime("manager time", 0, project.Manager().GetTime().GetCurrentTime());
    for (ETpu_Sim_Target* engine : project.Engines()) {
        ObserveETpu(*engine, state);
    }
    return state;
}

namespace {

Time96 MicrocycleTime(const ETpu_Sim_Target& engine, uint64_t microcycle) {
    // A microcycle takes two clocks, and the period is in femtoseconds: at 10,000,000 (100 MHz),
    // microcycle 3 is at 60,000,000. The product must fit 64 bits, which is enough for about
    // 18,446 simulated seconds.
    const uint64_t fs = microcycle * 2 * uint64_t{engine.GetClockPeriod()};
    return Time96{0, static_cast<uint32_t>(fs >> 32), static_cast<uint32_t>(fs), 0};
}

// A run to the time from where the project stands; false when it stopped before.
bool RunToTime(Digest_Project& project, const Time96& time) {
    Top_Obj_Mgr& manager = project.Manager();
    ETpu_Sim_Target& first = *project.Engines().front();
    // A time already reached needs no run and counts as success; there is no way back to an
    // earlier one.
    if (time <= first.GetTime()) {
        return true;
    }
    Vrex_Time& clock = manager.GetTime();
    // The goal has to be in the clock before StartRun, which is only told to run to a time.
    clock.SetGotoAbsTime(time);
    clock.SelectGotoAbsolute();
    if (manager.StartRun(RUN_TO_TIME, first.GetTargetIndex(), 0, 0) != 0) {
        return false;
    }
    // The limit of ten million calls ends a run that never stops by itself. The stop reason is
    // then still STOP_RUNNING, and the check after the loop reports failure.
    for (int32_t runs = 0; manager.GetStopReason() == STOP_RUNNING && runs < 10'000'000; ++runs) {
        bool pending = false;
        int32_t stopped = 0;
        manager.Run(pending, stopped);
        if (pending) {
            return false;
        }
    }
    // Both must hold: a run halted for another reason is a failure, even if the time was reached.
    return manager.GetStopReason() == STOP_TIME_REACHED && first.GetTime() >= time;
}

} // namespace

bool RunToMicrocycle(Digest_Project& project, uint64_t microcycle) {
    ETpu_Sim_Target& first = *project.Engines().front();
    for (uint64_t at : project.ActionTimes()) {
        // The action times must be in rising order, as the first one beyond the goal ends the
        // loop. An action exactly at the goal is still applied and so shows in the observed state.
        if (at > microcycle) {
            break;
        }
        if (MicrocycleTime(first, at) > first.GetTime()) {
            if (!RunToTime(project, MicrocycleTime(first, at))) {
                return false;
            }
            // Applied after the run to its time, so the engine reaches that microcycle without its
            // effect. Actions earlier than the current time are passed over.
            project.Apply(at);
        } else if (MicrocycleTime(first, at) == first.GetTime()) {
            project.Apply(at);
        }
    }
    return RunToTime(project, MicrocycleTime(first, microcycle));
}

namespace {

// The observed states of both steppings at one microcycle, and whether each got there.
struct Probe {
    Observed_State reference;
    Observed_State fast;
    bool ranReference = false;
    bool ranFast = false;
    // Two runs that both stop early in equal states count as the same. If only one stops early,
    // that is a difference whatever the states are.
    bool Same() const { return ranReference == ranFast && reference.Digest() == fast.Digest(); }
};

Probe ProbeAt(const Digest_Project_Maker& make, uint64_t microcycle) {
    Probe probe;
    for (bool reference : {true, false}) {
        // Built afresh for each stepping, because a project used before may stand beyond the
        // microcycle. It is destroyed before the next one is made; the observed values are copies
        // and stay usable.
        std::unique_ptr<Digest_Project> project = make(reference);
        const bool ran = RunToMicrocycle(*project, microcycle);
        (reference ? probe.ranReference : probe.ranFast) = ran;
        (reference ? probe.reference : probe.fast) = ObserveProject(*project);
    }
    return probe;
}

} // namespace

// Checkpoints must rise, because both projects are carried on from one to the next. The outcome
// holds a digest of the reference for each checkpoint reached, the differing one included, so
// there may be fewer digests than checkpoints.
Digest_Outcome CompareSteppings(const Digest_Project_Maker& make, const std::vector<uint64_t>& checkpoints) {
    Digest_Outcome outcome;
    std::unique_ptr<Digest_Project> reference = make(true);
    std::unique_ptr<Digest_Project> fast = make(false);
    // The last microcycle known to be equal. Microcycle 0 is taken as equal without a probe, so a
    // difference at checkpoint 1 is reported as 1.
    uint64_t equalAt = 0;
    for (uint64_t at : checkpoints) {
        const bool ranReference = RunToMicrocycle(*reference, at);
        const bool ranFast = RunToMicrocycle(*fast, at);
        const Observed_State a = ObserveProject(*reference);
        const Observed_State b = ObserveProject(*fast);
        outcome.digests.push_back(a.Digest());
        if (ranReference == ranFast && a.Digest() == b.Digest()) {
            // Both stopped early in the same state, so later checkpoints would add nothing and the
            // comparison ends without a difference.
            if (!ranReference) {
                break;
            }
            equalAt = at;
            continue;
        }
        outcome.same = false;
        // Neither project can go back to look inside the interval, so both are released before the
        // probes build new ones.
        reference.reset();
        fast.reset();
        // Equal at low, different at high: halve, each probe two fresh runs.
        uint64_t low = equalAt;
        uint64_t high = at;
        // Low stays equal and high stays different until they are neighbours. From 1000 and 2000
        // the first probe is at 1500, and about ten rounds are enough. It relies on a difference,
        // once there, lasting up to high; one that comes and goes may lead to a later place.
        while (high - low > 1) {
            const uint64_t middle = low + (high - low) / 2;
            (ProbeAt(make, middle).Same() ? low : high) = middle;
        }
        outcome.firstDifference = high;
        // The search keeps only the microcycle numbers, so the states for the report are produced
        // once more.
        const Probe probe = ProbeAt(make, high);
        outcome.report = "first difference at microcycle " + std::to_string(high) + " (reference / fast):\n" +
                         probe.reference.Differences(probe.fast, 40);
        break;
    }
    return outcome;
}
