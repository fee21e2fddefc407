#pragma once
// A running thread's microinstruction and the steps that start and close a thread, inline for the two
// places that run them: the microengine's own steps and the quiet burst's microcycle, which spares the
// calls and their saved registers.

#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/etpu/sim/ETpu_Scheduler_Inline.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include <cstring>
#include <utility>

namespace etpu_thread_step {

constexpr int32_t kWaitEntry = 15;
constexpr int32_t kWaitChannel = 16;
constexpr uint32_t kThreadsTst = 1u << (112 - 96);
constexpr int32_t kRaceLength = 70;

inline void ClearPipelineState(ETpuEngineState& me) {
    me.rarValid = 0;
    // The multiply/divide countdown keeps running: zeroing it would leave MacBusy set with its result
    // never landing, and a MacBusy wait loop would never end.
    me.tprTicksChanged = 0;
    me.branchPending = 0;
    me.previousBranchPending = 0;
}

// Most threads enter through an entry marked before: the map is asked to mark it only while that would
// change its word or warn of an inferred entry.
inline void MarkEntryTaken(ETpu_Sim_Target& t, uint32_t address) {
    uint16_t word = 0;
    if (t.GetMemMap().GetWordFlags(address, word) == 0 && (word & mem_attr::ENTRY_TAKEN) != 0 &&
        (word & mem_attr::ENTRY_INFERRED) == 0) {
        return;
    }
    t.MarkCode(address, MARK_ENTRY_TAKEN);
}

// The first routines of a word, in order.
template <size_t... I>
[[gnu::always_inline]] inline void CallRoutines(ETpu_Sim_Target& t, const ETpuRoutine* routines,
                                                ETpuExecRecord& exec, std::index_sequence<I...>) {
    (routines[I](t, exec), ...);
}

} // namespace etpu_thread_step

[[gnu::always_inline]] inline void ETpu_Sim_Target::ExecuteMicroInstruction() {
    // Entries 1 and 2 move up as one eight-byte copy.
    std::memmove(&m_me.history[2], &m_me.history[1], 2 * sizeof m_me.history[0]);
    m_me.history[1] = static_cast<int32_t>(m_regs.chan);
    m_me.previousBranchPending = m_me.branchPending;
    m_me.branchPending = 0;
    bool firstOfState = false;
    if (m_me.flush) {
        m_me.flush = 0;
    } else {
        ETpuCodeEntry& entry = m_code[(m_regs.pc >> 2) & (CODE_WORDS - 1)];
        m_lastEntry = &entry;
        if (entry.state != 0 || entry.word != m_currentOpcode) {
            CrackWithMarks(entry);
        }
        m_regs.opcode = m_currentOpcode;
        ETpuCompiledOp& op = *entry.op;
        // No routine changes the list it runs from. Most words have a few sub-operations: their calls
        // are made without the loop.
        const ETpuRoutine* const routines = op.routines;
        ETpuExecRecord& exec = op.exec;
        switch (op.count) {
        case 0:
            break;
        case 1:
            etpu_thread_step::CallRoutines(*this, routines, exec, std::make_index_sequence<1>{});
            break;
        case 2:
            etpu_thread_step::CallRoutines(*this, routines, exec, std::make_index_sequence<2>{});
            break;
        case 3:
            etpu_thread_step::CallRoutines(*this, routines, exec, std::make_index_sequence<3>{});
            break;
        case 4:
            etpu_thread_step::CallRoutines(*this, routines, exec, std::make_index_sequence<4>{});
            break;
        case 5:
            etpu_thread_step::CallRoutines(*this, routines, exec, std::make_index_sequence<5>{});
            break;
        default:
            for (int32_t i = 0, count = op.count; i < count; ++i) {
                routines[i](*this, exec);
            }
            break;
        }
        GetMemMap().MarkExecuted(m_regs.pc);
        m_regs.pc += 4;
        firstOfState = entry.firstOfState != 0;
    }
    if (m_me.previousBranchPending) {
        m_regs.pc = m_me.branchPending ? m_me.target2 : m_me.target1;
    }
    // Where the entry is still at hand: the addresses after a word that begins a state.
    if (firstOfState) {
        m_pcHistory[0] = m_pcHistory[1];
        m_pcHistory[1] = m_regs.pc;
    }
    if (m_me.mduCountdown != 0) {
        --m_me.mduCountdown;
        if (m_me.mduCountdown == 0) {
            m_regs.mach = m_me.holdMach & 0xFFFFFF;
            m_regs.macl = m_me.holdMacl & 0xFFFFFF;
            m_regs.mz = m_me.holdMz;
            m_regs.mc = m_me.holdMc;
            m_regs.mn = m_me.holdMn;
            m_regs.mv = m_me.holdMv;
        } else if (m_me.mduCountdown == 1) {
            m_regs.mbsy = 0;
        }
    }
}

[[gnu::always_inline]] inline int32_t ETpu_Sim_Target::RunThreadStepInline() {
    if (m_trace.Records(ETpu_Trace_Seam::STEP) && vtt_GetPC() != -1) {
        m_trace.RecordStep(GetTime(), m_regs.pc, m_me.selected);
    }
    const uint32_t pc = m_regs.pc;
    ExecuteMicroInstruction();
    if (m_me.threadSteps++ == 0) {
        m_me.threadStart = GetTime();
        m_threadCounters.threadStartAddress = pc;
        m_threadCounters.CountStart(ETpuThreadCounters::Index(m_me.history[5], m_me.entryOffset));
    }
    m_me.countdown = 2;
    // Logic-analyzer thread marks.
    if (m_me.threadSteps == 1 && m_scope) {
        m_scope->MarkThread(m_me.history[5], m_pins, true);
    }
    return 0;
}

// The step that starts the entered thread.
[[gnu::always_inline]] inline int32_t ETpu_Sim_Target::StartThreadInline() {
    m_me.threadSteps = 0;
    m_me.threadRam = 0;
    etpu_thread_step::MarkEntryTaken(*this, m_me.entryAddress);
    ReleaseWait(etpu_thread_step::kWaitEntry);
    m_me.countdown = 2;
    m_me.state = ME_RUNNING;
    m_me.selfLink = 0;
    return 1;
}

// The step after the thread's last microinstruction.
template <bool Quiet> [[gnu::always_inline]] inline int32_t ETpu_Sim_Target::EndThreadInline() {
    m_threadCounters.CountEnd(ETpuThreadCounters::Index(m_me.history[5], m_me.entryOffset), m_me.threadSteps,
                              m_me.threadRam, m_threadCounters.threadStartAddress, m_me.threadStart);
    m_me.lastThreadSteps = m_me.threadSteps;
    m_me.lastRam = m_me.threadRam;
    m_me.threadSteps = 0;
    m_me.threadRam = 0;
    m_me.iphStepMark = -2;
    if (m_scope) {
        m_scope->MarkThread(m_me.history[5], m_pins, false);
    }
    if (m_trace.Records(ETpu_Trace_Seam::THREAD_END)) {
        m_trace.RecordThreadEnd(GetTime(), static_cast<uint32_t>(m_me.endAddress), m_me.selected);
    }
    // Whether anything the enable masks depend on was written before the match enables.
    const uint8_t written = m_hw.recompute;
    m_sim.matchEnable.Write(0xFFFFFFFF);
    // Without the division while the slot is in range, as it always is.
    m_me.timeSlot = m_me.timeSlot >= 0 && m_me.timeSlot < 6 ? m_me.timeSlot + 1 : (m_me.timeSlot + 1) % 7;
    m_me.selfLink = 0;
    m_me.state = ME_ENDED;
    m_me.countdown = 2;
    if (m_me.capturedHsr != 0) {
        ChannelHsrPort(m_me.history[5]).Write32(0);
        m_me.capturedHsr = 0;
        m_me.entryOffset = -1;
    }
    ServiceRequestsInline();
    if (Quiet) {
        // The requests are current; until a watched write, the next recompute need only derive the
        // enable masks, or only their match enables. Nothing else within the burst writes what the
        // requests depend on, and its end asks for both again.
        m_hw.recompute = written ? ETpuChannelHw::RECOMPUTE_MASKS : ETpuChannelHw::RECOMPUTE_ENABLES;
    }
    if (m_sched.srl != 0) {
        m_pins[0] |= etpu_thread_step::kThreadsTst;
    }
    ReleaseWait(etpu_thread_step::kWaitChannel);
    return 1;
}

// The steps of a thread that is neither running, starting nor closing: the grant release after a
// thread, the selection and the entry.
template <bool Quiet> [[gnu::always_inline]] inline int32_t ETpu_Sim_Target::ChangeThreadStateInline() {
    switch (m_me.state) {
    case ME_ENTERING:
        return StartThread();
    case ME_ENDING:
        return EndThread();
    default:
        break;
    }
    // An update of the requests by the release leaves the selection's own update nothing to change.
    bool requestsCurrent = false;
    if (m_me.state == ME_ENDED) {
        ReleaseGrantLatchesInline(&requestsCurrent);
    }
    // A forced thread is selected without an update of the requests.
    const bool queued = m_queueLength > 0;
    const int32_t channel = SelectChannelInline(m_me.timeSlot, requestsCurrent);
    if (channel < 0) {
        m_me.state = ME_IDLE;
        m_me.countdown = 2;
        return 1;
    }
    if (m_me.state == ME_ENDED) {
        m_me.race[m_me.raceLength++] = channel;
        if (m_me.raceLength >= etpu_thread_step::kRaceLength) {
            m_me.raceLength = etpu_thread_step::kRaceLength - 1;
            ReportRaceCondition();
        }
    } else {
        m_me.raceLength = 0;
    }
    m_me.state = ME_ENTERING;
    const uint8_t written = m_hw.recompute;
    if (!DoEntry<Quiet>(channel)) {
        m_me.state = ME_IDLE;
        m_me.countdown = 2;
        return 1;
    }
    if (Quiet && !queued) {
        // The selection updated the requests after every write of this microcycle they depend on; the
        // entry wrote only the match enables.
        m_hw.recompute = written ? ETpuChannelHw::RECOMPUTE_MASKS : ETpuChannelHw::RECOMPUTE_ENABLES;
    }
    m_me.countdown = 2;
    const uint32_t bit = 1u << channel;
    m_regs.lsr = (m_sim.lsr.Get() & bit) ? 1 : 0;
    // The function-mode bits of the channel's status/control register, read where that register keeps
    // them rather than through a memory request at every thread.
    m_regs.fm1 = (m_sim.fm1 & bit) ? 1 : 0;
    m_regs.fm0 = (m_sim.fm0 & bit) ? 1 : 0;
    etpu_thread_step::ClearPipelineState(m_me);
    m_pins[0] |= etpu_thread_step::kThreadsTst;
    return 1;
}
