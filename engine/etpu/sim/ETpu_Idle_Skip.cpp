// Idle skipping: while the microengine waits with nothing to serve and the time bases count only the
// system clock, the microcycles up to the next one that would do more than count are taken at once,
// leaving exactly what stepping them would have left.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint64_t kUnbounded = ~uint64_t{0};

// t + femtoseconds as Time96::Add gives it, for a sum below 2^64 fs: the flag of t stays, a carry out of
// the high word saturates.
inline Time96 Later(const Time96& t, uint64_t femtoseconds) {
    if (t.IsSaturation()) {
        return t;
    }
    const uint64_t lower = (uint64_t{t.middle} << 32) | t.low;
    const uint64_t sum = lower + femtoseconds;
    Time96 out = t;
    out.low = static_cast<uint32_t>(sum);
    out.middle = static_cast<uint32_t>(sum >> 32);
    if (sum < lower && ++out.high == 0) {
        return Time96::Saturation();
    }
    return out;
}

// Counts of a time base still to come before its match list would do anything but remember the value:
// 0 when the next step would act already.
uint64_t CountsToNextRecord(const ETpuMatchList& list, uint32_t value) {
    const ETpuMatchRecord* next = list.records[list.position];
    if (!next) {
        return kUnbounded;
    }
    const int32_t t = static_cast<int32_t>(value & 0xFFFFFFu);
    if (t < list.lastValue) {
        return 0;
    }
    if (static_cast<int32_t>(next->value) > t) {
        return next->value - static_cast<uint32_t>(t);
    }
    // Past the last record the walk only applies that record again, until the time base wraps.
    if (list.position == list.size - 1) {
        return 0x1000000u - static_cast<uint32_t>(t);
    }
    return 0;
}

// Whether an idle microcycle counts the time base while the TCRCLK pin holds its level: TCR1CTL 0 counts
// only its rising edges; TCR2CTL 0 gates the clock with its level, and 1 to 3 count only its edges.
bool Tcr1CountsWhileIdle(const ETpuTimeBases& b) {
    return b.tcr1Enabled && b.tcr1Ctl != 0;
}
bool Tcr2CountsWhileIdle(const ETpuTimeBases& b) {
    return b.tcr2Enabled && (b.tcr2Ctl == 4 || (b.tcr2Ctl == 0 && b.tcrclkLevel != 0));
}

// Steps whose time-base updates give fewer than counts increments: the increment that reaches the
// record happens in the last of them, and the step after it would act.
uint64_t StepsBeforeCounts(uint64_t counts, bool enabled, int32_t countdown, int32_t prescale) {
    if (counts == kUnbounded || !enabled) {
        return kUnbounded;
    }
    if (counts == 0) {
        return 0;
    }
    return static_cast<uint64_t>(countdown) + (counts - 1) * static_cast<uint64_t>(prescale);
}

// Increments of a counter in the given steps, and its countdown after them.
uint64_t Increments(uint64_t steps, int32_t& countdown, int32_t prescale) {
    const uint64_t c = static_cast<uint64_t>(countdown);
    if (steps < c) {
        countdown = static_cast<int32_t>(c - steps);
        return 0;
    }
    const uint64_t rest = steps - c;
    const uint64_t p = static_cast<uint64_t>(prescale);
    // The common prescalers are powers of two, which need no division.
    if ((p & (p - 1)) == 0) {
        countdown = static_cast<int32_t>(p - (rest & (p - 1)));
        return 1 + (rest >> std::countr_zero(p));
    }
    countdown = static_cast<int32_t>(p - rest % p);
    return 1 + rest / p;
}

// One more step of a counter after Increments: 1 when it counts.
uint64_t CountsInStep(int32_t& countdown, int32_t prescale) {
    if (--countdown < 1) {
        countdown = prescale;
        return 1;
    }
    return 0;
}

// The records of the skipped steps, from the time of the first and the time bases before it: each count
// a record at the time of its step, and a divider opening the step after it.
void RecordSkippedCounts(Top_Trace& trace, const ETpuTimeBases& b, uint32_t tcr1, uint32_t tcr2,
                         const Time96 start, uint64_t d, uint64_t steps, bool traced1, bool traced2) {
    const uint64_t p1 = static_cast<uint64_t>(b.tcr1Prescale);
    const uint64_t p2 = static_cast<uint64_t>(b.tcr2Prescale);
    uint64_t next1 = Tcr1CountsWhileIdle(b) ? static_cast<uint64_t>(b.tcr1Countdown) : kUnbounded;
    uint64_t next2 = Tcr2CountsWhileIdle(b) ? static_cast<uint64_t>(b.tcr2Countdown) : kUnbounded;
    // The start apart, so that the records' stores leave it in registers.
    const bool never = start.IsSaturation();
    const uint64_t lower = (uint64_t{start.middle} << 32) | start.low;
    const uint32_t high = start.high;
    const uint8_t flag = start.saturated;
    for (;;) {
        const uint64_t step = std::min(next1, next2);
        if (step > steps) {
            break;
        }
        const uint64_t sum = lower + (step - 1) * d;
        Time96 at{high, static_cast<uint32_t>(sum >> 32), static_cast<uint32_t>(sum), flag};
        if (never || (sum < lower && ++at.high == 0)) {
            at = Time96::Saturation();
        }
        if (step == next1) {
            tcr1 = (tcr1 + 1) & 0xFFFFFFu;
            if (traced1) {
                trace.RecordTcr1(at, tcr1);
            }
            next1 += p1;
        }
        if (step == next2) {
            tcr2 = (tcr2 + 1) & 0xFFFFFFu;
            if (traced2) {
                trace.RecordTcr2(at, tcr2, 0);
            }
            next2 += p2;
        }
        if (step < steps && trace.WantsDivider()) {
            trace.RecordDivider();
        }
    }
}

} // namespace

bool ETpu_Sim_Target::TimeBasesCountOnlyClock() const {
    const ETpuTimeBases& b = m_tb;
    if (((m_tbcr >> 25) & 3u) != 0 || b.client[0] || b.client[1]) {
        return false;
    }
    // TCR1CTL 0 and TCR2CTL 0 to 3 follow the TCRCLK pin. With no edge pending they count at a fixed
    // rate or not at all, and a skip ends before the vectors' next change.
    return (m_pins[1] & 1u) == b.tcrclkLevel ||
           ((!b.tcr1Enabled || b.tcr1Ctl != 0) && (!b.tcr2Enabled || b.tcr2Ctl >= 4));
}

bool ETpu_Sim_Target::NodesKeepThroughSkip() {
    if (!NodeMgr().HasExpressionNodes()) {
        return true;
    }
    // The skip writes the pin words of the engines it takes; a node on them would see every step's.
    const auto pinWrites = [](const ETpu_Sim_Target* e) -> const uint32_t* {
        return e && e->m_pinWindowWhole && e->m_pinWindow.Current() ? e->m_pinWindow.writes : nullptr;
    };
    const uint32_t* mine = pinWrites(this);
    const uint32_t* theirs = pinWrites(m_partner);
    return mine && (!m_partner || theirs) && NodeMgr().ExpressionNodesOnWrite(mine, theirs);
}

uint64_t ETpu_Sim_Target::IdleStepsAhead(uint64_t limit) {
    const ETpu_Sim_Target& a = *m_engineA;
    const ETpuChannelImage& c = m_channels;
    if (m_me.state != ME_IDLE || m_me.countdown != 2 || m_queueLength != 0 || a.m_gecRequest ||
        m_timeBaseReconfigure || m_mge ||
        (m_sim.clearCisr | m_sim.clearCiosr | m_sim.clearCdtrsr | m_sim.clearCdtrosr |
         (m_sim.cisr & m_sim.cier) | (m_sim.cdtrsr & m_sim.cdtrer)) != 0) {
        return 0;
    }
    const ETpuScheduler& s = m_sched;
    if ((s.srl & (m_sim.cprHigh | m_sim.cprLow)) != 0 || c.tdlA.Get() != m_hw.tdlShadowA.Get() ||
        c.tdlB.Get() != m_hw.tdlShadowB.Get() || m_pins[3] != m_hw.previousInputs) {
        return 0;
    }
    // The scheduler's update of an idle step must leave its latches as they are.
    const uint32_t requests = MatchTransitionRequests();
    if (requests != s.requests || s.srl != (requests | m_sim.lsr.Get() | s.hsrMask)) {
        return 0;
    }
    // A .BV master is only checked at logged changes; a running .EBV file may want every step.
    if (!TimeBasesCountOnlyClock() || !NodesKeepThroughSkip() || GatesPlaced() ||
        (m_scope && (m_scope->NeedsEveryStep() || m_scope->GetLogCounters())) || !TickNeedsOnlyTheStep() ||
        m_regs.tcr2 != m_tb.lastTracedTcr2) {
        return 0;
    }
    // A write since the last step (a match that set a latch, say) leaves the enable masks to the next
    // step, which derives them first. They depend only on registers whose writes raise the flag again,
    // and the requests are as that step's update leaves them, so deriving them now changes nothing.
    if (m_hw.recompute) {
        m_hw.recompute = 0;
        UpdateEnableMasks();
    }
    if (((Matches().HitMaskA() & m_hw.mrlAMay) | (Matches().HitMaskB() & m_hw.mrlBMay)) != 0) {
        return 0;
    }
    uint64_t steps = limit;
    const uint64_t vector = VectorStepsToNextChange();
    if (vector != Tpu_Vector::NO_CHANGE) {
        steps = std::min(steps, vector == 0 ? 0 : vector - 1);
    }
    const ETpuTimeBases& b = m_tb;
    steps = std::min(steps, StepsBeforeCounts(CountsToNextRecord(Matches().Tcr1List(), m_regs.tcr1),
                                              Tcr1CountsWhileIdle(b), b.tcr1Countdown, b.tcr1Prescale));
    steps = std::min(steps, StepsBeforeCounts(CountsToNextRecord(Matches().Tcr2List(), m_regs.tcr2),
                                              Tcr2CountsWhileIdle(b), b.tcr2Countdown, b.tcr2Prescale));
    return steps;
}

void ETpu_Sim_Target::AdvanceTimeBy(uint64_t steps) {
    Time96 time = GetTime();
    if (time.IsSaturation() || steps == 0) {
        return;
    }
    const uint64_t add = steps * 2 * uint64_t{GetClockPeriod()};
    const uint64_t lower = (uint64_t{time.middle} << 32) | time.low;
    const uint64_t sum = lower + add;
    time.low = static_cast<uint32_t>(sum);
    time.middle = static_cast<uint32_t>(sum >> 32);
    if (sum < lower && ++time.high == 0) {
        time = Time96::Saturation();
    }
    SetTime(time);
}

void ETpu_Sim_Target::SkipIdleSteps(uint64_t steps) {
    if (steps == 0) {
        return;
    }
    ETpuTimeBases& b = m_tb;
    b.skipped += steps;
    Top_Trace& trace = GetTrace();
    const uint32_t tcr1Before = m_regs.tcr1;
    const uint32_t tcr2Before = m_regs.tcr2;
    const bool tcr1Counts = Tcr1CountsWhileIdle(b);
    const bool tcr2Counts = Tcr2CountsWhileIdle(b);
    // What the match lists remember is the value the last skipped step saw before it counted.
    int32_t countdown1 = b.tcr1Countdown;
    int32_t countdown2 = b.tcr2Countdown;
    const uint64_t seen1 = tcr1Counts ? Increments(steps - 1, countdown1, b.tcr1Prescale) : 0;
    const uint64_t seen2 = tcr2Counts ? Increments(steps - 1, countdown2, b.tcr2Prescale) : 0;
    const uint32_t atLast1 = static_cast<uint32_t>((tcr1Before + seen1) & 0xFFFFFFu);
    const uint32_t atLast2 = static_cast<uint32_t>((tcr2Before + seen2) & 0xFFFFFFu);
    ETpuMatchList& list1 = Matches().Tcr1List();
    ETpuMatchList& list2 = Matches().Tcr2List();
    if (list1.records[list1.position]) {
        list1.lastValue = static_cast<int32_t>(atLast1);
    }
    if (list2.records[list2.position]) {
        list2.lastValue = static_cast<int32_t>(atLast2);
    }
    b.atStart[0] = atLast1;
    b.atStart[1] = atLast2;

    if (trace.WantsDivider()) {
        trace.RecordDivider();
    }
    const bool traced1 = tcr1Counts && trace.Wants(TRACE_TCR1);
    const bool traced2 = tcr2Counts && trace.Wants(TRACE_TCR2);
    if (traced1 || traced2) {
        RecordSkippedCounts(trace, b, tcr1Before, tcr2Before, GetTime(), 2 * uint64_t{GetClockPeriod()},
                            steps, traced1, traced2);
    }
    if (tcr1Counts) {
        m_regs.tcr1 = static_cast<uint32_t>((atLast1 + CountsInStep(countdown1, b.tcr1Prescale)) & 0xFFFFFFu);
        b.tcr1Countdown = countdown1;
    }
    if (tcr2Counts) {
        m_regs.tcr2 = static_cast<uint32_t>((atLast2 + CountsInStep(countdown2, b.tcr2Prescale)) & 0xFFFFFFu);
        b.tcr2Countdown = countdown2;
    }
    b.lastTracedTcr2 = m_regs.tcr2;
    b.iphPrevious = b.iphRequest;
    // Each idle step leaves the microengine's previous state idle, whatever came before the first.
    m_me.previousState = ME_IDLE;

    m_pinsHeld = 0;
    m_vector->StepMany(steps, m_pins);
    m_pins[0] = (m_pins[0] & ~0x6u) | ((m_regs.tcr1 & 1u) << 1) | ((m_regs.tcr2 & 1u) << 2);
    if (((m_pins[0] ^ m_loggedPins[0]) | (m_pins[1] ^ m_loggedPins[1]) | (m_pins[2] ^ m_loggedPins[2]) |
         (m_pins[3] ^ m_loggedPins[3])) != 0) {
        // The pin window is only resolved with the whole-word mark beside it.
        if (m_pinWindowWhole && m_pinWindow.Current()) {
            uint8_t* at = m_pinWindow.At(0);
            for (int32_t k = 0; k < 4; ++k) {
                big_endian::Store32(at + 4 * k, m_pins[k]);
            }
            m_pinWindow.Wrote();
        } else {
            WritePinWord();
        }
        for (int32_t k = 0; k < 4; ++k) {
            m_loggedPins[k] = m_pins[k];
        }
    }
    AdvanceTimeBy(steps);
}

bool ETpu_Sim_Target::SkipIdleInBurst(ETpu_Sim_Target*& last, int32_t& total, int32_t cost,
                                      uint64_t reserve) {
    Top_Obj_Mgr& manager = GetManager();
    const Top_Obj_Mgr::Time_Slice& window = manager.GetSlice();
    ETpu_Sim_Target* other = last->m_partner;
    const Time96 now = last->GetTime();
    const uint64_t d = 2 * uint64_t{last->GetClockPeriod()};
    if (d == 0 || (other && (!other->IsInTickCue() || !(other->GetTime() == now) ||
                             other->GetClockPeriod() != last->GetClockPeriod()))) {
        return false;
    }
    // Quick refusal before the horizon: a busy engine never skips.
    if (last->m_me.state != ME_IDLE || (other && other->m_me.state != ME_IDLE)) {
        return false;
    }
    const uint64_t left = static_cast<uint64_t>(window.budget - total);
    const uint64_t room = cost == 1 ? left : left / static_cast<uint64_t>(cost);
    uint64_t steps = other ? (room + 1) / 2 : room + 1;
    // The engines' own bounds first: the time bounds after them only where they are nearer.
    steps = steps == 0 ? 0 : last->IdleStepsAhead(steps);
    if (other && steps != 0) {
        steps = other->IdleStepsAhead(steps);
    }
    for (const Top_Partner* p = manager.TickCueHead(); p && steps != 0; p = p->GetNextInCue()) {
        if (p == other) {
            continue;
        }
        // A pair must stay clear of the next partner for both of its engines' turns.
        const uint64_t keep = reserve + (other ? 1 : 0);
        steps = Top_Obj_Mgr::StepsBefore(now, p->GetNextEventTime(), d,
                                         !other && p->GetPriority() >= last->GetPriority(), steps + keep);
        steps = steps <= keep ? 0 : steps - keep;
        break;
    }
    if (steps != 0 && manager.GetRunType() == RUN_TO_TIME) {
        steps = Top_Obj_Mgr::StepsBefore(now, manager.GetTime().GetStopTime(), d, false, steps + reserve);
        steps = steps <= reserve ? 0 : steps - reserve;
    }
    if (steps == 0) {
        return false;
    }
    Top_Partner*& cue = manager.TickCueHead();
    if (other) {
        Top_Partner::RemoveFromTickCue(other, cue);
        other->SkipIdleSteps(steps);
    }
    last->SkipIdleSteps(steps);
    manager.GetTime().SetCurrentTime(Later(now, (steps - 1) * d));
    total += static_cast<int32_t>(steps * static_cast<uint64_t>(cost) * (other ? 2 : 1));
    if (other) {
        // At equal times the engine that stepped last goes first, so the order alternates.
        if (steps & 1u) {
            Top_Partner::AddToTickCueNEW(last, cue);
            last = other;
        } else {
            Top_Partner::AddToTickCueNEW(other, cue);
        }
    }
    return true;
}

bool ETpu_Sim_Target::PinWordAsLogged() const {
    // Only a resolved window is read here: a memory request may do more than read.
    if (!m_pinWindowWhole || !m_pinWindow.Current()) {
        return false;
    }
    const uint8_t* at = m_pinWindow.At(0);
    uint32_t differs = 0;
    for (int32_t k = 0; k < 4; ++k) {
        differs |= (big_endian::Load32(at + 4 * k) ^ m_loggedPins[k]) | (m_pins[k] ^ m_loggedPins[k]);
    }
    return differs == 0;
}

ETpu_Sim_Target* ETpu_Sim_Target::SkipIdleAtTickStart(int32_t stopReason, int32_t& skippedCost) {
    Top_Obj_Mgr& manager = GetManager();
    const Top_Obj_Mgr::Time_Slice& window = manager.GetSlice();
    const int32_t cost = GetTickCost();
    ETpu_Sim_Target* other = m_partner;
    // What the burst loop would ask before a step, and what the step reads first: the pin memory.
    if (stopReason != STOP_RUNNING || !window.allowed || m_singleStepped || cost < 1 ||
        window.budget < cost || manager.HasPendingScript() || m_me.state != ME_IDLE ||
        (other && (other->m_singleStepped || other->m_me.state != ME_IDLE || !other->PinWordAsLogged())) ||
        !PinWordAsLogged()) {
        return this;
    }
    // The tick's first step is counted already and kept after the skip.
    ETpu_Sim_Target* first = this;
    int32_t total = cost;
    if (!SkipIdleInBurst(first, total, cost, 1)) {
        return this;
    }
    skippedCost = total - cost;
    manager.GetTime().SetCurrentTime(first->GetTime());
    first->m_burstBreak = 0;
    return first;
}
