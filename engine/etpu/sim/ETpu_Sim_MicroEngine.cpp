// The microengine: the state machine that enters, runs and closes threads, one microinstruction per
// acting step, with the pipeline's delayed branches and the multiply/divide countdown.

#include "engine/etpu/sim/ETpuSubOps.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/etpu/sim/ETpu_Sim_Thread_Step.h"

#include "common/Screen.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/scripting/Settings.h"

#include <cstdio>
#include <utility>

namespace {

using etpu_thread_step::ClearPipelineState;
using etpu_thread_step::kRaceLength;
using etpu_thread_step::kThreadsTst;

} // namespace

int32_t ETpu_Sim_Target::RunThreadStep() {
    return RunThreadStepInline();
}

int32_t ETpu_Sim_Target::StartThread() {
    return StartThreadInline();
}

int32_t ETpu_Sim_Target::EndThread() {
    return EndThreadInline();
}

int32_t ETpu_Sim_Target::ChangeThreadState() {
    return ChangeThreadStateInline<false>();
}

// The code word comes from m_currentOpcode but the state marks come from m_regs.pc, so both must
// describe the same instruction, the one this entry stands for, when this is called.
void ETpu_Sim_Target::CrackWithMarks(ETpuCodeEntry& entry) {
    Crack(entry, m_currentOpcode);
    int32_t first = 0;
    int32_t last = 0;
    GetSymbolTables().GetStateBoundaryFlags(m_regs.pc, first, last);
    entry.firstOfState = first ? 1 : 0;
    entry.lastOfState = last ? 1 : 0;
}

// Decodes in the shared m_scratch and then copies the exec data and the routine list into the
// entry, which no longer depends on m_scratch afterwards. The op block is allocated on the first
// decode only; a later decode reuses it, which is why the count goes back to 0.
void ETpu_Sim_Target::Crack(ETpuCodeEntry& entry, uint32_t word) {
    m_scratch->CrackOpcode(word, true);
    if (!entry.op) {
        entry.op = std::make_unique<ETpuCompiledOp>();
    }
    ETpuCompiledOp& op = *entry.op;
    op.exec = m_scratch->m_exec;
    op.count = 0;
    for (const ETpuSubOpNode& node : m_scratch->FuncList()) {
        // The rank picks a general routine, which is then swapped for a variant suited to op.exec,
        // so op.exec must be filled before this loop starts. A null routine is reported and
        // skipped, leaving no hole in the list.
        ETpuRoutine routine = ETpuSubOps::RamSpecialised(ETpuSubOps::Routine(node.rank), op.exec);
        if (!routine) {
            char text[96];
            std::snprintf(text, sizeof text, "rank %d of opcode 0x%08X", node.rank, word);
            TheScreen().InternalError("An eTPU sub-operation has no routine in the simulator", text);
            continue;
        }
        // Rank and routine share one index. The count moves on in the second statement, so the
        // rank has to be stored first.
        op.ranks[op.count] = static_cast<uint8_t>(node.rank);
        op.routines[op.count++] = routine;
    }
    // State 0 marks the entry as holding a decoded word; the opcode settings report an entry with
    // another state as not valid.
    entry.word = word;
    entry.state = 0;
}

// The reference is to m_scratch itself, so the result lasts only until the next decode there. With
// no last entry, FLUSHED_OPCODE is decoded instead.
const ETpuOpcode& ETpu_Sim_Target::CrackLastOpcode() {
    m_scratch->CrackOpcode(m_lastEntry ? m_lastEntry->word : FLUSHED_OPCODE, true);
    return *m_scratch;
}

void ETpu_Sim_Target::ClearPipeline() {
    ClearPipelineState(m_me);
}

// Values of -1 mean that there is none yet: an entryOffset of -1, for example, keeps the entry
// breakpoint condition from hitting. The two last-thread figures start at 0 because they are what
// is shown while no thread runs.
void ETpu_Sim_Target::ResetMicroEngine() {
    m_me.previousState = ME_IDLE;
    m_me.state = ME_IDLE;
    m_me.countdown = 0;
    m_me.timeSlot = 0;
    m_me.selected = -1;
    m_me.raceLength = 0;
    m_me.threadSteps = -1;
    m_me.lastThreadSteps = 0;
    m_me.threadRam = -1;
    m_me.lastRam = 0;
    m_me.iphStepMark = -2;
    m_me.endAddress = -1;
    m_me.capturedHsr = 0;
    m_me.entryOffset = -1;
    ResetSchedulerLatches();
    m_threadCounters.Reset();
}

void ETpu_Sim_Target::ReportRaceCondition() {
    if (!TheSettings().is(ETPU_ALERT_ON_RACE_CONDITION)) {
        return;
    }
    int32_t counts[32] = {};
    int32_t offender = -1;
    int32_t highest = 0;
    for (int32_t i = 0; i < kRaceLength; ++i) {
        const int32_t channel = m_me.race[i];
        // The channel indexes the 32 counters, so a number outside 0 to 31 is reported and left
        // out of the count.
        if (channel < 0 || channel > 31) {
            TheScreen().InternalError("Bad channel number, ReportRaceCondition()", "");
            continue;
        }
        // The strict comparison lets the channel that reaches the highest count first keep its
        // place: with 5, 9, 5, 9, channel 5 gets to 2 first and stays the offender although 9 ends
        // with 2 as well.
        if (++counts[channel] > highest) {
            highest = counts[channel];
            offender = channel;
        }
    }
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "An eTPU race condition has been detected.\nA race condition exists when a LINK, MATCH or "
        "TRANSITION event\nthat caused the thread has not been cleared or negated within the "
        "thread,\nthereby resulting in the thread for that channel to be immediately re-scheduled.\n\nA "
        "race condition is assumed to exist when many threads are immediately\nscheduled without any idle "
        "cycles.\n\n%d threads occured in a row without an idle cycle.\n%d of these threads occured on "
        "channel number %d,\nmaking channel %d the probable offending channel.\n\r\nNote that this message "
        "can be disabled in the \"Messages\" dialog box.\r\nSelect the \"Messages\" sub-menu from the "
        "\"Options\" menu.",
        kRaceLength, highest, offender, offender);
    TheScreen().Warning(text, "");
}
