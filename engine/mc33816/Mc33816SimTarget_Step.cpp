// One microcore clock, and the chip update that the chip's updater core runs with it.

#include "common/CCRC32.h"
#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cstdio>
#include <cstring>

// Runs one clock of a simulated microcore and moves the core's time on by it. A tick goes through
// StepClock, which fetches and runs an instruction, moves a running shift or multiply on by one
// step, polls the wait table, then updates counters, start events and interrupt entry. The core in
// slot 4 of the shared register file also updates the whole chip. The order matters: an
// instruction acts before the counters move, and signals are logged before time advances. While
// the manager's slice is open, one tick goes on to run further cores of the chip in cue order.
#define MC_NOTE                                                                                              \
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\nSelect the "            \
    "\"Messages\" sub-menu from the \"Options\" menu."

namespace {

constexpr int32_t kWaitKindStateEntry = 15;
constexpr int32_t kWaitKindStateExit = 16;
// Seeing this word ends the clock before anything is executed, so the program counter stays on it.
constexpr uint16_t kBreakpointOpcode = 0x1400;
constexpr uint32_t kArOd = 1u;
// Bit 15 of `ar` receives the bit that a 16-bit shift moves out.
constexpr uint32_t kArSb = 0x8000u;
// The six start pins are signals 32 to 37, which puts them in the low bits of word 2 of the signal
// words, since the words are stored highest first.
constexpr int32_t kSignalStart1 = 32;

bool Alerted(uint32_t id) {
    return TheSettings().is(id) != 0;
}

} // namespace

// Ticks this core once, then keeps ticking whichever core of the chip is due next until something
// needs the run loop. On return `cost` is the sum over all ticks taken here, not the cost of the
// last one.
void Mc33816SimTarget::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    TickWithStep(
        stopReason, keep, cost, [this](int32_t&) __attribute__((always_inline)) { return StepClock(); });
    Top_Obj_Mgr& manager = GetManager();
    const Top_Obj_Mgr::Time_Slice& slice = manager.GetSlice();
    // Without an open slice the caller gets exactly one tick and its own cost.
    if (!manager.SliceOpen()) {
        return;
    }
    // From here on whatever would close the slice (a stop, a pending script) or change the cue but for
    // the moves below sets the break byte.
    uint8_t& sliceBreak = manager.SliceBreak();
    sliceBreak = 0;
    // The ticks the run loop would make next while they are ticks of this chip's cores, one clock each,
    // taken here in the order the cue gives: the loop is entered once a chip clock, not once a core.
    Top_Partner*& cue = manager.TickCueHead();
    Vrex_Time& time = manager.GetTime();
    const bool toTime = manager.GetRunType() == RUN_TO_TIME;
    const std::array<Mc33816SimTarget*, 5>& chip = m_regs->cores;
    Mc33816SimTarget* last = this;
    // The core put back last: while it stays in the cue, a core due after it is put back from there.
    Mc33816SimTarget* back = nullptr;
    // A tick that claims no cost still uses the budget, as the loop counts it.
    int32_t total = cost < 1 ? 1 : cost;
    for (;;) {
        // `keep ^ 1u` is zero only while `keep` is 1. The budget is tested before a tick, so with
        // a budget of 10 a total of 10 still allows one more tick and 11 does not.
        if ((sliceBreak | (stopReason != STOP_RUNNING ? 1 : 0) | (keep ^ 1u)) != 0 ||
            slice.budget - total < 0) {
            break;
        }
        // Put back, the core would pop first again unless the head sorts before it.
        Mc33816SimTarget* next = last;
        // An empty cue, or a head that does not sort before the last core, lets the same core run
        // again without touching the cue.
        if (Top_Partner* head = cue; head && head->SortsBefore(*last)) {
            // Only slots 0 to 3 are taken here. The updater in slot 4 and targets outside the chip
            // go back to the run loop. The cast below rests on this comparison.
            if (head != chip[0] && head != chip[1] && head != chip[2] && head != chip[3]) {
                break;
            }
            next = static_cast<Mc33816SimTarget*>(head);
        }
        const Time96& at = next->GetTime();
        // The manager's time is moved before the stop time is tested, so on that exit it already
        // stands at the time of the core that was due, which has not been popped.
        time.SetCurrentTime(at);
        if (toTime && at >= time.GetStopTime()) {
            break;
        }
        if (next != last) {
            // Popping the head first leaves the cue as putting the last core back and then popping would.
            Top_Partner::PopTickCue(cue);
            // `back` is only a starting point for the search. It is dropped if it has left the cue
            // or no longer sorts before the core being inserted, as the insertion would then start
            // too late.
            Top_Partner::AddToTickCueAfter(
                last, cue, back && back->IsInTickCue() && back->SortsBefore(*last) ? back : nullptr);
            back = last;
            last = next;
        }
        // Each tick overwrites `cost`, which is why the sum is kept in `total`.
        last->TickWithStep(
            stopReason, keep,
            cost, [last](int32_t&) __attribute__((always_inline)) { return last->StepClock(); });
        total += cost < 1 ? 1 : cost;
    }
    // The last core ticked may not be the one the manager called, and it is the one still out of
    // the cue, so the manager has to be told.
    manager.SetLastTicked(last);
    cost = total;
}

int32_t Mc33816SimTarget::Step(int32_t&) {
    return StepClock();
}

// Adds divider times clock period to the 96-bit time of this core.
inline void Mc33816SimTarget::AdvanceTime(uint32_t divider) {
    const Time96& now = GetTime();
    const uint64_t product = uint64_t{divider} * GetClockPeriod();
    // The lower two words are added as one 64-bit number. An unsigned sum that wraps comes out
    // smaller than what was added, so `below >= product` means no carry. For example, middle 0 and
    // low 0xFFFFFFFF plus 1 gives middle 1 and low 0.
    const uint64_t below = (uint64_t{now.middle} << 32 | now.low) + product;
    // Without a carry into the high word or a saturated time, the sum is the whole of it.
    if (!now.saturated && below >= product) [[likely]] {
        SetTime(Time96{now.high, static_cast<uint32_t>(below >> 32), static_cast<uint32_t>(below), 0});
        return;
    }
    Time96 next = now;
    Time96::AddProduct(next, divider, GetClockPeriod());
    SetTime(next);
}

// The smallest divider is 2 with one core and 4 with two, so a divider of 3 passes in single-core
// mode and is refused in dual-core mode.
inline bool Mc33816SimTarget::ClockRefused(uint32_t divider) {
    if (divider >= (m_chan->dualUcEnable ? 4u : 2u)) [[likely]] {
        return false;
    }
    return RefuseClock();
}

// Returns true with the message on or off, so muting the warning does not make the clock valid.
bool Mc33816SimTarget::RefuseClock() {
    if (Alerted(MC33816_ALERT_ON_CLOCK_FAULT)) {
        TheScreen().Warning(
            "Invalid core clock configuration.\nMax clock is SysClk/2 in single-core mode\nand "
            "SysClk/4 in dual core mode.\nSee the 'ck_per' and the 'flash_enable' "
            "registers." MC_NOTE,
            "");
    }
    return true;
}

// Result 0 means an instruction ran or a wait row matched, 1 an idle or waiting clock, 2 a
// breakpoint and 3 a refused clock or failed fetch. The early returns skip the counters, events
// and logging below.
[[gnu::always_inline]] inline int32_t Mc33816SimTarget::StepClock() {
    const uint32_t divider = Divider();
    // A refused clock still takes its time, so the run moves on to the other targets.
    if (ClockRefused(divider)) {
        AdvanceTime(divider);
        return 3;
    }
    // Nodes are updated first, so the instruction of this clock already sees their effect.
    if (!m_discreteNodes->IsEmpty()) {
        m_discreteNodes->UpdateAll(GetTime(), m_pc, *this, GetManager(), false);
    }
    // Once started, a core stays enabled here even if the flash enable bits are cleared later.
    // Before that, core 0 needs only the pre-flash bit and the other core needs the dual-core bit
    // as well.
    const bool enabled = m_started || (m_chan->preFlashEnable && (IsCore0() || m_chan->dualUcEnable));
    // The idle messages come at the first step only, so an idle core does not repeat them each
    // clock.
    if (m_firstStep) [[unlikely]] {
        m_firstStep = 0;
        if (!m_chan->preFlashEnable) {
            AlertF(MC33816_ALERT_ON_EXE_NOT_ENABLED,
                   "'%s' is idle (not executing code) because it has not been enabled.\n\nTo enable the core "
                   "to execute code, set 'Flash_enable.pre_flash_enable'." MC_NOTE,
                   GetCoreName());
        } else if (!enabled && !IsCore0()) {
            AlertF(MC33816_ALERT_ON_SECOND_CORE_DISABLED,
                   "'%s' is idle (not executing code) because dual-core execution has not been "
                   "enabled.\n\nTo enable both cores to execute code, set "
                   "'Flash_enable.dual_uc_enable'." MC_NOTE,
                   GetCoreName());
        }
    }
    int32_t result = 1;
    bool executed = false;
    // While the signature is pending no code is fetched, and the clock in which it completes
    // fetches nothing either. The clock after a matched wait row is also spent without a fetch.
    if (m_chan->signaturePending) [[unlikely]] {
        RunSignatureUnit();
    } else if (!m_waitJumpPending && m_pc != -1 && !IsWaiting()) {
        result = FetchAndExecute();
        // A breakpoint leaves without advancing time, so the clock is not used up and the core
        // stands before the instruction.
        if (result == 2) {
            return 2;
        }
        if (result == 3) {
            AdvanceTime(divider);
            return 3;
        }
        // Tells the multi-clock step that m_current belongs to this clock and not to an earlier
        // instruction.
        executed = true;
    }
    // Runs after the instruction, so a shift takes its first step in the clock that starts it, and
    // a shift by one place is finished in that same clock.
    if (m_multi.kind != 0) {
        StepMultiClock(executed);
    }
    if (m_waitJumpPending) {
        ClearPin(SIGNAL_WAITING);
        m_waitJumpPending = 0;
    }
    // This can overwrite the 0 of an executed instruction: the clock that runs `wait` counts as
    // idle unless a row matches at once.
    if (IsWaiting()) {
        PollWaitTable(result);
    }
    // The comparison is with the counter at the end of the previous clock, so an instruction that
    // jumps to itself is not traced again.
    if (m_pc != -1 && m_pc != m_previousPc) {
        if (GetTrace().Wants(TRACE_STEP)) {
            GetTrace().RecordStep(GetTime(), static_cast<uint32_t>(m_pc), 0);
        }
        EnterStateRange();
    }
    // The entry point is a word number and the counter a byte address: entry 0x010 starts at
    // 0x020. The first fetch there comes with a later clock.
    if (!m_started && enabled) {
        m_pc = 2 * m_core->entryPoint;
        EnterStateRange();
        m_started = 1;
    }
    CountClock();
    StartEvents();
    // A core that has not started has no code to return to: its requests wait until it has.
    if ((m_pendingDiagnostic | m_pendingDriverDisabled | (m_pendingSoftware != 0 ? 1 : 0)) != 0 &&
        m_started && !m_core->serviceActive) [[unlikely]] {
        // Done after the instruction and its jump have settled m_pc, because that value becomes
        // the return address.
        EnterInterrupt();
    }
    // Only the core in slot 4 does this, so the chip is updated once per clock of that core.
    if (m_regs->cores[4] == this) {
        ChipUpdate(divider);
    }
    // Logged before the time moves, so changes carry the time at which this clock began.
    LogSignals();
    AdvanceTime(divider);
    m_previousPc = m_pc;
    return result;
}

// Compares the checksum of the code with the two checksum registers and decides whether the cores
// of the channel may run. A width of 2 or less leaves the signature pending, so the check is tried
// again at the next clock.
void Mc33816SimTarget::RunSignatureUnit() {
    ChanRegs& chan = *m_chan;
    if (chan.codeWidth <= 2) {
        Alert(MC33816_ALERT_ON_CODE_WIDTH_TOO_SMALL,
              "The minimum value of the 'Code_width' register is 3.\n\nTo enable the Signature Unit to "
              "calculate the CHECKSUM,\nCode_width value >= 3 must be written to this 'Code_width' "
              "register.\n\nNote that core execution does not commence until the Signature Unit\nhas "
              "completed the CHECKSUM calculation." MC_NOTE);
        return;
    }
    // The width is cut to the size of the code image, so the sum does not read past its end.
    const int32_t words = chan.codeWidth < CODE_WORDS ? chan.codeWidth : CODE_WORDS;
    const uint32_t crc = CCRC32::CrcOfWords(m_codeImage.data(), words);
    // A sum of 0x12345678 is compared as 0x1234 with the high register and 0x5678 with the low
    // one.
    const uint32_t high = crc >> 16;
    const uint32_t low = crc & 0xFFFFu;
    const bool failure = high != chan.checksumH || low != chan.checksumL;
    chan.checksumFailure = failure ? 1 : 0;
    if (failure) {
        AlertF(MC33816_ALERT_ON_CHECKSUM_FAILURE,
               "\nA checksum FAILURE (mismatch) has been detected.\n\n  0x%04X  (Checksum-HIGH, calculated "
               "from code)\n  0x%04X  (Checksum-HIGH, register 'checksum_h' value)\n\n  0x%04X  "
               "(Checksum-LOW, calculated from code)\n  0x%04X  (Checksum-LOW, register 'checksum_l' "
               "value)\n\nNOTE:  For the core to execute with a failed checksum, set "
               "'Flash_enable.Checksum_disable'." MC_NOTE,
               high, static_cast<uint32_t>(chan.checksumH), low, static_cast<uint32_t>(chan.checksumL));
    }
    // A mismatch passes only with the disable bit set, and the failure flag stays set then.
    // Otherwise the signature remains pending, which keeps fetches off.
    if (!failure || chan.checksumDisable) {
        chan.signaturePending = 0;
        chan.signatureComplete = 1;
    } else {
        chan.preFlashEnable = 0;
    }
}

// Takes the word straight from the cached window when that is current and covers both bytes. Code
// is stored high byte first.
inline bool Mc33816SimTarget::FetchCode(uint32_t address, uint16_t& word) {
    if (m_codeWindow.Current() && m_codeWindow.Holds(address, 2)) [[likely]] {
        word = big_endian::Load16(m_codeWindow.At(address));
        return true;
    }
    return FetchCodeResolving(address, word);
}

// Moves the window to the address if the map can do so, else makes an ordinary memory access.
// `word` is assigned even when the access faulted, so callers must look at the return value.
bool Mc33816SimTarget::FetchCodeResolving(uint32_t address, uint16_t& word) {
    if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
        map->ResolveWindow(PROGRAM_SPACE, address, false, m_codeWindow);
    }
    if (m_codeWindow.Holds(address, 2)) {
        word = big_endian::Load16(m_codeWindow.At(address));
        return true;
    }
    Mem_Access_Data request;
    request.Set(address, PROGRAM_SPACE, MEM_READ_16);
    GetMemMap().vmm_MemAccess(request);
    word = request.data16;
    return !request.Faulted();
}

inline int32_t Mc33816SimTarget::FetchAndExecute() {
    // Valid addresses are even and at most 0x7FE. Others are cut, so 0x802 goes on at 0x002, and
    // this also keeps the cache index below in range.
    if ((m_pc & 0x7FE) != m_pc) [[unlikely]] {
        AlertF(MC33816_ALERT_ON_OUT_OF_BOUNDS_CODE_ACCESS,
               "The program counter is at address 0X%03X\n\nThis is beyond the end of Code RAM.\n\nThey said "
               "the world is round\nbut you proved them wrong\nby falling off the end." MC_NOTE,
               static_cast<uint32_t>(m_pc));
        m_pc &= 0x7FE;
    }
    uint16_t word = 0;
    if (!FetchCode(static_cast<uint32_t>(m_pc), word)) [[unlikely]] {
        TheScreen().Warning(
            "Bad access when fetching instruction.\nThis is a result of a problem in the Build "
            "Batch file.",
            "");
        return 3;
    }
    if (word == kBreakpointOpcode) [[unlikely]] {
        return 2;
    }
    Mc33816Opcode& entry = m_cache[static_cast<size_t>(m_pc) / 2];
    // The opcode is compared on each fetch, so code that was rewritten in memory is decoded again
    // before it runs.
    if (entry.state != 0 || entry.opcode != word) [[unlikely]] {
        entry.CrackOpcode(word, m_pc, *this);
    }
    // The exit is released before the instruction runs, while m_pc still points at it.
    if (entry.stateExit) [[unlikely]] {
        ReleaseWait(kWaitKindStateExit);
    }
    GetMemMap().MarkExecuted(static_cast<uint32_t>(m_pc));
    // The sub-instructions take their operands from this copy, so it must be complete before the
    // list runs.
    m_current.opcode = entry.opcode;
    m_current.destinationAddress = entry.destinationAddress;
    m_current.dataAddress = entry.dataAddress;
    m_current.destinationRegister = entry.destinationRegister;
    m_current.offsetMode = entry.offsetMode;
    const int32_t count = entry.list.count;
    for (int32_t n = 0; n < count; ++n) {
        entry.list.fns[static_cast<size_t>(n)](*this);
    }
    // Added after the list, also for jumps. A jump to 0x040 therefore leaves 0x03E, and `wait`
    // subtracts 2 to stay where it is.
    m_pc += 2;
    ++m_instructionCounter;
    return 0;
}

// Carries out one step of the running shift or multiply. Partial results are visible in the
// registers after each clock, and `count` holds the steps left.
void Mc33816SimTarget::StepMultiClock(bool executed) {
    MultiClock& m = m_multi;
    auto toDestination = [&m] {
        if (m.destination) {
            *m.destination = static_cast<uint16_t>(m.accumulator);
        }
    };
    auto setSb = [this](bool value) {
        m_r.ar = static_cast<uint16_t>(value ? m_r.ar | kArSb : m_r.ar & ~kArSb);
    };
    switch (m.kind) {
    case 1:
    case 2:
        m.accumulator = m.kind == 1 ? m.accumulator << 1 : m.accumulator >> 1;
        m_r.mh = static_cast<uint16_t>(m.accumulator >> 16);
        m_r.ml = static_cast<uint16_t>(m.accumulator);
        break;
    // Unsigned left shift: 0xA001 becomes 0x4002 and bit 15 goes to the shifted-out bit.
    case 3:
        setSb((m.accumulator & 0x8000u) != 0);
        m.accumulator <<= 1;
        toDestination();
        break;
    // Signed left shift: bit 15 stays and bit 14 is shifted out, so 0xA001 becomes 0xC002 with the
    // shifted-out bit clear.
    case 4:
        setSb((m.accumulator & 0x4000u) != 0);
        m.accumulator = ((m.accumulator << 1) & 0x7FFFu) | (m.accumulator & 0x8000u);
        toDestination();
        break;
    case 5:
        setSb((m.accumulator & 1u) != 0);
        m.accumulator >>= 1;
        toDestination();
        break;
    // Signed right shift copies the sign down: 0x8003 becomes 0xC001 with the shifted-out bit set.
    case 6:
        setSb((m.accumulator & 1u) != 0);
        m.accumulator = (m.accumulator >> 1) | (m.accumulator & 0x8000u);
        toDestination();
        break;
    // Shift-and-add, highest bit of operand1 first, in 16 pairs of clocks. Even counts shift and
    // add, odd counts publish the high half. For 3 times 5, the last two adding steps give 5, then
    // 10 + 5 = 15.
    case 7:
        if (m.count & 1) {
            m_r.mh = static_cast<uint16_t>(m.accumulator >> 16);
        } else {
            m.accumulator <<= 1;
            if (m.operand1 & 0x8000u) {
                m.accumulator += m.operand2;
            }
            m.operand1 = static_cast<uint16_t>(m.operand1 << 1);
            m_r.ml = static_cast<uint16_t>(m.accumulator);
        }
        break;
    default:
        TheScreen().InternalError("Unsupported multi-clock operation encountered", "");
        break;
    }
    // The last step returns before the collision check, so a write in the final clock raises no
    // alert.
    if (--m.count <= 0) {
        m_r.ar = static_cast<uint16_t>(m_r.ar | kArOd);
        m.kind = 0;
        m.destination = nullptr;
        return;
    }
    // Only an instruction of this clock can write where the shifter writes.
    if (!executed || !m_current.destinationRegister) {
        return;
    }
    // The 32-bit shifts write a fixed register pair, so both halves are compared; the 16-bit
    // shifts have a single destination.
    if (m.kind == 1 || m.kind == 2) {
        if (m_current.destinationRegister == &m_r.mh || m_current.destinationRegister == &m_r.ml) {
            Alert(
                MC33816_ALERT_ON_ALU_WRITE_OF_SHIFTER_DST,
                "The 'mh' or 'ml' register is the destination of an ALU operation\nprior to a 32-bit SHIFT "
                "operation completing (e.g. sh32l, sh32ri, etc.)\n\nProblem: Both the shifter and the "
                "now-executing ALU operation are writing the same 'mh' or 'ml' register!\n\nWhat happens?  "
                "The SHIFTER 'wins' and the ALU operation's result is discarded.\n\nIs this really what you "
                "wanted? I didn't think so.  Now go fix your dang code." MC_NOTE);
        }
    } else if (m_current.destinationRegister == m.destination) {
        Alert(MC33816_ALERT_ON_ALU_WRITE_OF_SHIFTER_DST,
              "The same register that is the destination of an ALU operation\nis ALSO being writen by an ALU "
              "operation\nprior to completion of the ongoing SHIFT operation (e.g., shl, shri, "
              "etc.)\n\nProblem: Both the shifter and the now-executing ALU operation are writing the same "
              "register!\n\nWhat happens?  The SHIFTER 'wins' and the ALU operation's result is "
              "discarded.\n\nIs this really what you wanted? I didn't think so.  Now go fix your dang "
              "code." MC_NOTE);
    }
}

// The lowest matching row wins and later rows are not evaluated. m_pc takes the destination
// itself, since the increment of this clock has already been made.
void Mc33816SimTarget::PollWaitTable(int32_t& result) {
    result = 1;
    for (int32_t i = 0; i < Mc33816WaitTable::ROWS; ++i) {
        const Mc33816WaitTable::Row& row = m_waitTable->At(i);
        if (!row.enabled || !row.created || row.evaluator < 0 || row.evaluator >= EVAL_COUNT) {
            continue;
        }
        if (Evaluate(row.evaluator, row.parameter)) {
            m_pc = row.destination;
            m_waitJumpPending = 1;
            result = 0;
            return;
        }
    }
}

// Most addresses are no state entry, so only the flag in the cache is looked up here. The mask
// keeps the index inside the cache.
inline void Mc33816SimTarget::EnterStateRange() {
    if (!m_cache[static_cast<size_t>(m_pc & 0x7FE) / 2].stateEntry) [[likely]] {
        return;
    }
    EnterState();
}

void Mc33816SimTarget::EnterState() {
    ReleaseWait(kWaitKindStateEntry);
    m_previousStateEntry = m_lastStateEntry;
    m_lastStateEntry = m_pc;
}

// Counters 0 and 1 count every clock, 2 and 3 through prescalers, and each stops at its end count.
inline void Mc33816SimTarget::CountClock() {
    // The terminal counts are this core's own signals, in one word.
    static_assert(SIGNAL_TERMINAL_COUNT / 32 == 1 && SIGNAL_TERMINAL_COUNT % 32 + 4 <= 32);
    constexpr uint32_t shift = SIGNAL_TERMINAL_COUNT % 32;
    uint32_t& word = m_own[3 - SIGNAL_TERMINAL_COUNT / 32];
    // Every counter at its end count: all four terminal, none counts.
    uint64_t counts = 0;
    uint64_t ends = 0;
    std::memcpy(&counts, m_r.cnt.data(), sizeof counts);
    std::memcpy(&ends, m_r.eoc.data(), sizeof ends);
    if (counts == ends) {
        word |= 0xFu << shift;
        return;
    }
    uint32_t terminal = 0;
    for (int32_t n = 0; n < 4; ++n) {
        const size_t k = static_cast<size_t>(n);
        if (m_r.cnt[k] < m_r.eoc[k]) {
            if (n < 2) {
                ++m_r.cnt[k];
            } else if (++m_prescaleCounts[k - 2] >= m_core->prescaler[k - 2]) {
                m_prescaleCounts[k - 2] = 0;
                ++m_r.cnt[k];
            }
        } else {
            // The signal follows one clock late: with an end count of 2, the counter reaches 2 in
            // the second clock and the bit is set in the third.
            terminal |= 1u << n;
        }
    }
    word = (word & ~(0xFu << shift)) | terminal << shift;
}

// Acts on changes of the match only, so a second sensitive pin that rises while another is high
// starts no new event.
inline void Mc33816SimTarget::StartEvents() {
    const uint32_t pins = (m_regs->signals[3 - kSignalStart1 / 32] >> (kSignalStart1 % 32)) & 0x3Fu;
    const int32_t match = (pins & m_core->startSensitivity) != 0 ? 1 : 0;
    if (match == m_previousStartMatch) {
        return;
    }
    SetPinState(static_cast<uint32_t>(match), SIGNAL_START_EVENT);
    static constexpr const char* kSecondText =
        "A rising start edge has been detected that would normally cause a 'Software' Interrupt.\nBut a "
        "'Software' Interrupt Service Routine is already active or pending.\n\nThis second Software interupt "
        "is being ignored." MC_NOTE;
    if (match) {
        // Only the first event is latched, with all six pins and not just the sensitive ones. It
        // holds until DoRstsl clears it.
        if (!m_startLatch) {
            m_startLatch = 1;
            m_latchedStartPins = static_cast<uint16_t>(pins);
        }
        if (m_core->startBeginInterrupt) {
            if (m_pendingSoftware != 0 || m_activeIsr == 3) {
                TheScreen().m_currentCode = 0x837ECD30;
                Alert(MC33816_ALERT_ON_SECOND_START_INTR_BEFORE_FIRST_DONE, kSecondText);
            } else {
                m_pendingSoftware = 1;
            }
        }
    } else if (m_core->startEndInterrupt) {
        // A request stays set until `iret` clears it, so this test also covers a routine that is
        // already running.
        if (m_pendingSoftware != 0) {
            TheScreen().m_currentCode = 0x131FA674;
            Alert(MC33816_ALERT_ON_SECOND_START_INTR_BEFORE_FIRST_DONE, kSecondText);
        } else {
            m_pendingSoftware = 2;
        }
    }
    m_previousStartMatch = match;
}

// Takes one request by priority: diagnostic, then driver disabled, then software. The pending flag
// is left set here and is cleared by DoIret.
void Mc33816SimTarget::EnterInterrupt() {
    CoreRegs& core = *m_core;
    struct Entry {
        uint32_t kind;
        uint16_t address;
        uint8_t written;
        int32_t isr;
        const char* text;
    };
    Entry entry{};
    if (m_pendingDiagnostic) {
        entry = {2, core.diagAddress, core.diagWritten, 1,
                 "A diagnostic interrupt is being executed\nbut it's handler address has not been "
                 "written!\n\nSee the 'Diag_routine_addr' register." MC_NOTE};
    } else if (m_pendingDriverDisabled) {
        entry = {1, core.driverDisabledAddress, core.driverDisabledWritten, 2,
                 "A 'Driver Disabled' interrupt is being executed\nbut it's handler address has not been "
                 "written!\n\nSee the 'Driver_disabled_routine_addr' register." MC_NOTE};
    } else {
        // Maps the request to the kind shown in the interrupt register: a start begin (1) gives 0,
        // a start end (2) gives 3, and `reqi` (3 to 6) gives 4 to 7.
        static constexpr uint32_t kKinds[7] = {0, 0, 3, 4, 5, 6, 7};
        if (m_pendingSoftware < 1 || m_pendingSoftware > 6) {
            TheScreen().FatalInternalError(
                "Invalid _pending SoftwareIntr encountered while setting up to handle INTR", "");
            return;
        }
        entry = {kKinds[m_pendingSoftware], core.swInterruptAddress, core.swInterruptWritten, 3,
                 "A 'Software' interrupt is being executed\nbut it's handler address has not been "
                 "written!\n\nSee the 'Sw_interrupt_routine_addr' register." MC_NOTE};
    }
    core.activeKind = entry.kind;
    m_activeIsr = entry.isr;
    // An unwritten handler address only causes a message; the jump is still made to the value in
    // the register.
    if (!entry.written) {
        Alert(MC33816_ALERT_ON_UNWRITTEN_ISR_HANDER_ADDR, entry.text);
    }
    core.serviceActive = 1;
    // Must be saved before m_pc changes. A counter of 0x046 is stored as word 0x023.
    core.returnAddress = static_cast<uint16_t>(m_pc / 2);
    m_pc = 2 * entry.address;
}

// Updates what the cores share, starting with the stimulus vector, so that the tests below see the
// pins it has just set.
void Mc33816SimTarget::ChipUpdate(uint32_t divider) {
    Mc33816RegisterFile& f = *m_regs;
    m_vector->step(f.signals);
    const InternalRdWrEntry& status = InternalEntry(0x1D4);
    const bool irq = status.read(*this, status.field, status.parameter) != 0 || f.keep[KEEP_CHIP_FAULT_IRQ];
    // The pin is active low: a request drives it to 0.
    SetPinState(irq ? 0 : 1, SIGNAL_IRQB);
    // With bit 9 of the configuration set, a low enable pin clears status bit 5 and raises the
    // interrupt. Cores whose request is still pending are passed over, so a pin held low does not
    // raise it at every clock.
    if ((f.driverConfig >> 9 & 1u) && !GetPinState(SIGNAL_DRVEN)) {
        f.driverStatus = static_cast<uint8_t>(f.driverStatus & ~0x20u);
        for (size_t n = 0; n < 4; ++n) {
            if (f.cores[n] && !f.cores[n]->m_pendingDriverDisabled) {
                f.cores[n]->RaiseChipInterrupts(true, false);
            }
        }
    }
    // The time step is taken in 64 bits: divider × period passes 2^32 fs at slow clocks.
    AnalogUpdate(divider);
}

// Compares the four signal words with those last logged and leaves early when nothing changed.
inline void Mc33816SimTarget::LogSignals() {
    uint32_t words[4];
    ReadSignalWords(words);
    // A running EBV master is checked every clock, so that an edge it expects is missed on time.
    if (((words[0] ^ m_lastLogged[0]) | (words[1] ^ m_lastLogged[1]) | (words[2] ^ m_lastLogged[2]) |
         (words[3] ^ m_lastLogged[3])) == 0 &&
        !m_behavior->IsEbvRunning()) [[likely]] {
        return;
    }
    m_scopeData->LogPins(GetTime(), words, m_behavior.get(), false, nullptr, nullptr);
    // Kept only after logging, so the next clock compares with what the scope has really been
    // given.
    for (size_t k = 0; k < 4; ++k) {
        m_lastLogged[k] = words[k];
    }
}
