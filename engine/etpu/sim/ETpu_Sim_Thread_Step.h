#pragma once
// One microinstruction of a running thread, inline for the two places that run it: the thread step of
// the microengine and the quiet burst's microcycle, which spares the call and its saved registers. The
// library is built position independent, where a call to a function that is not inline is never inlined.

#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include <utility>

namespace etpu_thread_step {

// The first routines of a word, in order.
template <size_t... I>
[[gnu::always_inline]] inline void CallRoutines(ETpu_Sim_Target& t, const ETpuRoutine* routines,
                                                ETpuExecRecord& exec, std::index_sequence<I...>) {
    (routines[I](t, exec), ...);
}

} // namespace etpu_thread_step

[[gnu::always_inline]] inline void ETpu_Sim_Target::ExecuteMicroInstruction() {
    m_me.history[3] = m_me.history[2];
    m_me.history[2] = m_me.history[1];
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
            Crack(entry, m_currentOpcode);
            int32_t first = 0;
            int32_t last = 0;
            GetSymbolTables().GetStateBoundaryFlags(m_regs.pc, first, last);
            entry.firstOfState = first ? 1 : 0;
            entry.lastOfState = last ? 1 : 0;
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

