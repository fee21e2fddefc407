// The TPU scheduler: grants by priority and time slot, the entry of a granted channel through the
// entry table of its function and bank, the end of a thread and the time-slot transition, and the
// thread statistics the windows and scripts read.

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/time/TimeText.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <utility>

namespace {

constexpr int32_t kWaitThreadStart = 15;
constexpr int32_t kWaitChannelThread = 16;
// Each bank ends with its entry table: 16 functions of 32 bytes take 0x200 bytes, so a table
// starting at 0x600 reaches exactly the end of a 2048-byte bank.
constexpr uint32_t ENTRY_TABLE = 0x600;
constexpr int32_t kLineWidth = 512;

// The priority levels each time-slot row searches, in order.
constexpr int32_t kSlotRows[7][3] = {{3, 2, 1}, {2, 3, 1}, {3, 2, 1}, {1, 3, 2},
                                     {3, 2, 1}, {2, 3, 1}, {3, 2, 1}};
// Indexed by the two-bit priority level, so the order must stay 0 to 3.
constexpr const char* kLevelNames[4] = {"OFF", "Lo", "Med", "Hi"};

uint32_t Bit(uint32_t mask, int32_t n) {
    return (mask >> n) & 1u;
}

Time96 Count(uint32_t n) {
    return Time96{0, 0, n, 0};
}

// t = Time96::Add(t, Count(n)), the low word alone while nothing carries.
void AddCount(Time96& t, uint32_t n) {
    // The test keeps the sum within 32 bits: with low at 0xFFFFFFFE, adding 1 stays here while
    // adding 2 goes to the full addition. A saturated time also takes the full addition.
    if (t.saturated == 0 && t.low <= 0xFFFFFFFFu - n) {
        t.low += n;
        return;
    }
    t = Time96::Add(t, Count(n));
}

} // namespace

// Returns the scheduler to state 0 with no grants latched and time slot 0, so the next step goes
// straight to selection. Both serviced and threadSteps use -1 for no thread. The statistics are
// cleared too, all 256 of them being indexed as channel * 16 + entry.
void Tpu_Sim_Target::ResetScheduler() {
    m_sched.state = 0;
    m_sched.countDown = 0;
    m_sched.srl = m_sched.sgl = 0;
    m_sched.slot = 0;
    m_sched.serviced = -1;
    m_sched.threadSteps = -1;
    m_sched.lastThreadSteps = 0;
    Tpu_Thread_Stats& t = *m_stats;
    t.tpuText[0] = '\0';
    for (int32_t i = 0; i < 256; ++i) {
        t.count[i] = Time96{};
        t.total[i] = Time96{};
        t.worst[i] = Tpu_Thread_Stats::NONE;
        t.worstAddress[i] = -1;
        t.worstTime[i] = Time96{};
    }
    for (auto& text : t.channelText) {
        text[0] = '\0';
    }
}

int32_t Tpu_Sim_Target::set_to_running(int32_t runType, int32_t count, int32_t extra) {
    // Stored before the base call so that the channel is in place once the run begins.
    // SchedulerStep and EndThread compare it with the serviced channel to release the channel
    // wait.
    m_sched.waitChannel = extra;
    return Top_Target::set_to_running(runType, count, extra);
}

// ---- Entry banks and the entry table -------------------------------------------------------------------

void Tpu_Sim_Target::WriteEntryBank(uint32_t value) {
    if (value > 3) {
        TheScreen().Warning(
            "An unsupported and probably illegal entry bank value was found. It has been truncated "
            "to be within the legal range of 0 to 3.",
            "");
    }
    // The bank lives in bits 5 and 6 of the register, and the read, mask and write keep its other
    // bits. Bank 2, for instance, sets bit 6 and clears bit 5.
    const uint16_t mcr2 = m_tpumcr2.Read16();
    m_tpumcr2.Write16(static_cast<uint16_t>((mcr2 & ~(3u << 5)) | ((value & 3u) << 5)));
    // The count goes up on each write, whether or not the alert is enabled. The first write finds
    // zero and stays silent; later ones can warn, but by then the value is already stored.
    if (m_entryBankWrites++ > 0 && TheSettings().is(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES)) {
        TheScreen().Warning(
            "The entry bank register has been modified more than once between resets.  The new "
            "bank value is being accepted, though this may not match actual TPU2 behavour.\nThis "
            "message can be disabled via a script command.",
            "");
    }
}

// Reads the channel's four-bit function number, from host memory where it can be reached directly
// and from the register port otherwise. A channel outside 0 to 15 gives 1.
int32_t Tpu_Sim_Target::ChannelFunction(int32_t channel) const {
    if (channel < 0 || channel > 15) {
        return 1;
    }
    // Channels 0 to 7 are the register pair's second word.
    const uint32_t i = static_cast<uint32_t>(channel);
    // Channel 9 reads the word at CFSR and shifts by 4 * 1 = 4; channel 3 reads the word four
    // bytes on and shifts by 12.
    if (const uint8_t* p = HostAt(tpu_reg::CFSR + (i < 8 ? 4u : 0u), 4)) {
        return static_cast<int32_t>((big_endian::Load32(p) >> (4 * (i % 8))) & 0xF);
    }
    return static_cast<int32_t>(CfsrPort().GetNibble(channel));
}

// Finds where an entry word lies in the current entry bank and which thread address it holds. On
// an out-of-range function or entry it returns 1 and leaves both outputs untouched, so callers
// must have set them beforehand.
int32_t Tpu_Sim_Target::EntryAddress(int32_t function, int32_t entry, uint32_t& entryWord,
                                     uint32_t& threadStart) const {
    if (function < 0 || function > 15 || entry < 0 || entry > 15) {
        return 1;
    }
    // Bank 1, function 2, entry 3 gives 0x800 + 0x40 + 6 + 0x600 = 0xE46. Enter computes the same
    // sum itself, so a change of layout has to be made in both places.
    entryWord = Tpu_Sim_Mem::BANK_BYTES * static_cast<uint32_t>(ReadEntryBank()) +
                32u * static_cast<uint32_t>(function) + 2u * static_cast<uint32_t>(entry) + ENTRY_TABLE;
    Mem_Access_Data r;
    r.Set(entryWord, tpu_reg::PROGRAM_SPACE, MEM_READ_16);
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    // Eleven bits of word address, times four bytes, span all four banks, up to 0x1FFC. Enter
    // splits the same bits into a nine-bit address and a two-bit bank.
    threadStart = (r.data16 & 0x7FFu) * 4u;
    return 0;
}

// Only warns; Enter carries on with the word it read. The detail text names the likeliest cause,
// and on types 2 and up it first looks for a flagged entry at the same offset in the other banks.
void Tpu_Sim_Target::ReportEntryError(uint32_t entryAddress, int32_t entryBank) {
    int32_t type = 0;
    int32_t bytes = 0;
    if (vtt_GetMemoryConfig(type, bytes) != 0) {
        TheScreen().InternalError("ReportEntryError()", "");
        return;
    }
    char detail[200];
    std::snprintf(detail, sizeof detail, "%s",
                  "The most likely cause is that the CFSR not set up correctly. ");
    if (type >= 2) {
        // Removing the bank leaves the offset within it, so 0xE46 in bank 1 becomes 0x646, which
        // the loop tries in each bank that the configured size covers. The first flagged bank is
        // the one reported.
        const uint32_t offset = entryAddress - Tpu_Sim_Mem::BANK_BYTES * static_cast<uint32_t>(entryBank);
        std::snprintf(
            detail, sizeof detail, "%s",
            "No valid entry was found at this address in any bank. The CFSR is probably not properly set. ");
        for (uint32_t bank = 0; bank * Tpu_Sim_Mem::BANK_BYTES + offset < static_cast<uint32_t>(bytes);
             ++bank) {
            uint16_t flags = 0;
            if (m_mem->GetWordFlags(bank * Tpu_Sim_Mem::BANK_BYTES + offset, flags) == 0 &&
                (flags & mem_attr::ENTRY)) {
                std::snprintf(
                    detail, sizeof detail,
                    "A valid entry table was found at the correct address but at bank %d instead of bank "
                    "%d. The entry bank is probably not properly set. See the help file.",
                    static_cast<int32_t>(bank), entryBank);
                break;
            }
        }
    }
    TheScreen().Warning("A memory location was treated as the entry table. ", detail);
}

// ---- Selection -------------------------------------------------------------------------------------------

[[gnu::always_inline]] inline uint16_t Tpu_Sim_Target::ChannelsAtLevel(uint32_t cpr, int32_t level) {
    if (level < 0 || level > 3) {
        return 0;
    }
    // Each channel has a two-bit priority, and multiplying by 0x55555555 copies the level into all
    // sixteen fields. After the inverted exclusive-or a field is 11 only where it equals the
    // level, and the shift and mask reduce that to one bit per field. For level 2, a field of 10
    // yields 1 and a field of 11 yields 0.
    const uint32_t same = ~(cpr ^ (static_cast<uint32_t>(level) * 0x55555555u));
    return HostRequestBits(same & (same >> 1) & 0x55555555u);
}

// Returns 1, leaving the latches alone, while the last granted level still has a requesting
// channel without a grant. Otherwise it drops that level's latches, if it has any, and returns 0.
// This lets channels of equal priority take turns before one of them is granted again.
int32_t Tpu_Sim_Target::ClearGrantLatches() {
    Tpu_Scheduler& s = m_sched;
    s.srl = ServiceRequests();
    const uint16_t level = ChannelsAtLevel(Host32(CprPort()), s.level);
    // With requests 0110, grants 0010 and both channels on this level, 0100 remains: that channel
    // is still owed its turn, so the latches must hold.
    if (s.srl & ~s.sgl & level) {
        return 1;
    }
    if ((s.sgl & level) == 0) {
        return 0;
    }
    s.sgl = static_cast<uint16_t>(s.sgl & ~level);
    s.srl = ServiceRequests();
    if (GetTrace().Wants(TRACE_NEGATE_SGL)) {
        GetTrace().RecordNegateSgl(GetTime(), static_cast<uint32_t>(s.level), s.srl, s.sgl);
    }
    return 0;
}

// Picks the next channel and latches its grant, or returns -1. The time slot decides which level
// is searched first, but since each row lists levels 3, 2 and 1, an empty level passes its slot on
// to another. Level 0 appears in no row, so a channel at that level is not granted.
int32_t Tpu_Sim_Target::Select() {
    Tpu_Scheduler& s = m_sched;
    s.srl = ServiceRequests();
    const uint16_t waiting = static_cast<uint16_t>(s.srl & ~s.sgl);
    if (waiting) {
        const uint32_t cpr = Host32(CprPort());
        for (int32_t level : kSlotRows[s.slot]) {
            // The lowest-numbered waiting channel of the level.
            if (const uint16_t ready = waiting & ChannelsAtLevel(cpr, level)) {
                // The count of trailing zeros is a valid channel number only because ready is
                // nonzero here; zero would give 16.
                const int32_t n = std::countr_zero(ready);
                s.sgl = static_cast<uint16_t>(s.sgl | (1u << n));
                s.level = level;
                return n;
            }
        }
    }
    // Requests exist but none can be granted. Dropping the latches of the last granted level lets
    // its channels compete again at the next selection; this call still returns -1.
    if (s.srl != 0) {
        ClearGrantLatches();
    }
    return -1;
}

// ---- Entry ------------------------------------------------------------------------------------------------

void Tpu_Sim_Target::Enter(int32_t c) {
    Tpu_Scheduler& s = m_sched;
    Tpu_Engine& e = m_me;
    // Kept for the whole thread, because EndThread uses it to decide whether to clear the host
    // request.
    s.hsr = static_cast<int32_t>((Host32(HsrrPort()) >> (2 * c)) & 3u);
    const uint32_t lsl = Bit(m_ch.lsl, c);
    const uint32_t mrl = Bit(m_ch.mrl, c);
    const uint32_t tdl = Bit(m_ch.tdl, c);
    const uint32_t sri = Bit(m_ch.sri, c);
    const uint32_t flag0 = Bit(m_ch.flag0, c);
    const uint32_t flag1 = Bit(m_ch.flag1, c);
    const uint32_t pin = PinBit(FIRST_CHANNEL_PIN + c) ? 1u : 0u;
    // A match or transition latch counts as a request only while the channel's sri bit is clear.
    const uint32_t mtsr = (tdl | mrl) && !sri ? 1u : 0u;
    // 16 lies outside the table and marks that no condition chose an entry; the check below
    // reports it and falls back to entry 0.
    int32_t entry = 16;
    // Host requests come first: request 1 uses entry 0 or 1 by pin level, and requests 2 and 3 use
    // the entry of the same number. Otherwise lsl adds 8, mtsr 4, the pin 2 and flag0 1, so lsl
    // with a high pin and flag0 clear gives entry 10.
    if (s.hsr == 1) {
        entry = static_cast<int32_t>(pin);
    } else if (s.hsr != 0) {
        entry = s.hsr;
    } else if (lsl || mtsr) {
        entry = static_cast<int32_t>((lsl ? 8u : 0u) + (mtsr ? 4u : 0u) + 2u * pin + flag0);
    }
    if (entry > 15) {
        TheScreen().InternalError("Yikes, problem with entry addresss offsett", "");
        entry = 0;
    }
    // Stored doubled, as the byte offset within the function's table; the statistics halve it
    // again to index by entry.
    s.entryMark = 2 * entry;
    const int32_t bank = ReadEntryBank();
    const uint32_t entryAddress = Tpu_Sim_Mem::BANK_BYTES * static_cast<uint32_t>(bank) +
                                  32u * static_cast<uint32_t>(ChannelFunction(c)) +
                                  2u * static_cast<uint32_t>(entry) + ENTRY_TABLE;
    Top_Trace& trace = GetTrace();
    const bool traced = trace.Wants(TRACE_MEM_READ);
    Mem_Access_Data r;
    r.Set(entryAddress, tpu_reg::PROGRAM_SPACE, MEM_READ_16);
    r.ClearMarks();
    // Untraced, the word comes straight from the code's storage where a window reaches it, as the map
    // would give it.
    const uint8_t* stored = nullptr;
    if (!traced) {
        // The step found the code window current for this layout: its bounds hold, as a word's do.
        const uint32_t offset = entryAddress - m_codeWindow.first;
        // An entry address below the window wraps to a very large unsigned offset and fails the
        // bound, so one comparison covers both ends.
        stored = m_stepWindows.code && offset <= m_stepWindows.codeWordsEnd + 2
                     ? m_codeWindow.storage + offset
                     : WindowBytes(m_codeWindow, m_codeWindowFailed, tpu_reg::PROGRAM_SPACE, entryAddress, 2,
                                   false);
    }
    if (stored) {
        r.data16 = big_endian::Load16(stored);
    } else {
        m_mem->vmm_MemAccess(r);
    }
    const uint32_t word = r.data16;
    uint16_t flags = 0;
    // Marks the entry as taken and fetches the word's flags in the same call; a word not flagged
    // as an entry leads to the warning.
    m_mem->MarkWord(entryAddress, MARK_ENTRY_TAKEN, flags);
    if (!(flags & mem_attr::ENTRY)) {
        ReportEntryError(entryAddress, bank);
    }
    // On these types bits 9 and 10 of the entry word choose the code bank. It must be set before
    // threadStart is computed, which adds the bank's offset.
    if (GetTpuType() >= 2) {
        m_mem->SetCodeBank((word >> 9) & 3u);
    }
    SetSequencer(static_cast<int32_t>((word & 0x1FFu) * 4u));
    // Sequencer addresses are relative to a bank, while statistics need the full address: next
    // 0x40 in bank 2 becomes 0x1040.
    s.threadStart = e.next + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) * m_mem->GetCodeBank();
    e.chan = static_cast<uint8_t>(c);
    // EndThread takes the ending channel from h4, so the whole history must name the new channel
    // from the start.
    e.h1 = e.h2 = e.h3 = e.h4 = c;
    e.chanHistory = 0;
    Mem_Access_Data parameter;
    // Types below 2 have no bank in bits 9 and 10; there, both bits set means that no parameter is
    // loaded.
    const bool preload = GetTpuType() >= 2 || ((word >> 9) & 3u) != 3u;
    if (preload) {
        // Bits 13 to 15 give the parameter number and bit 11 the destination. A word of 0xA800
        // loads parameter 5 into diob; with bit 11 clear it would go to p.
        const uint16_t value = ReadParameter(c, static_cast<int32_t>(word >> 13), false, false);
        (((word >> 11) & 1u) ? e.diob : e.p) = value;
        parameter.Set(ParameterAddress(c, static_cast<int32_t>(word >> 13)), tpu_reg::DATA_SPACE,
                      MEM_READ_16);
        parameter.data16 = value;
    }
    const uint16_t bit = static_cast<uint16_t>(1u << c);
    // Bit 12 of the entry word sets or clears match enable for this channel alone, in the current
    // and the next mask alike.
    const bool matchEnable = ((word >> 12) & 1u) != 0;
    m_ch.me = static_cast<uint16_t>(matchEnable ? (m_ch.me | bit) : (m_ch.me & ~bit));
    m_ch.nextMe = static_cast<uint16_t>(matchEnable ? (m_ch.nextMe | bit) : (m_ch.nextMe & ~bit));
    e.dec = 15;
    e.ert = m_ch.capture[c];
    if (trace.Wants(TRACE_TIME_SLOT)) {
        trace.RecordTimeSlot(GetTime(), static_cast<uint32_t>(s.threadStart), static_cast<uint32_t>(c), s.srl,
                             s.sgl, static_cast<uint32_t>(entry), static_cast<uint32_t>(s.hsr), lsl, mrl, 0,
                             tdl, 0, flag0, flag1, pin, matchEnable ? 1u : 0u);
    }
    // These records wait until the time-slot record is out, so a trace shows the grant before the
    // reads it caused.
    if (traced) {
        trace.MemoryAccess(GetTime(), r, 4);
        if (preload) {
            trace.MemoryAccess(GetTime(), parameter, 4);
        }
    }
}

// ---- The scheduler step -----------------------------------------------------------------------------------

void Tpu_Sim_Target::EndThread() {
    Tpu_Scheduler& s = m_sched;
    Tpu_Engine& e = m_me;
    Top_Trace& trace = GetTrace();
    // Read before anything else changes, so the trace gets the full address of the last
    // instruction.
    const uint32_t bank = Tpu_Sim_Mem::BANK_BYTES * static_cast<uint32_t>(m_mem->GetCodeBank());
    if (trace.Wants(TRACE_STATE_END)) {
        trace.RecordThreadEnd(GetTime(), static_cast<uint32_t>(e.executing) + bank,
                              static_cast<uint32_t>(e.h4));
    }
    m_ch.nextMe = 0xFFFF;
    // There are seven time slots, 0 to 6, and the slot moves on only when a thread ends, not when
    // a selection finds nothing.
    s.slot = s.slot == 6 ? 0 : s.slot + 1;
    s.state = 3;
    m_scopeData->MarkThread(e.h4 & 15, m_pins, false);
    s.lastThreadSteps = s.threadSteps;
    Tpu_Thread_Stats& t = *m_stats;
    // Must be computed before entryMark is set to -1 below. Channel 3 with a mark of 20 gives 3 *
    // 16 + 10 = 58.
    const int32_t i = (e.h4 & 15) * 16 + (std::max(s.entryMark, 0) / 2 & 15);
    AddCount(t.total[i], static_cast<uint32_t>(s.threadSteps));
    // On equal step counts the later thread replaces the earlier one, so address and time belong
    // to the most recent worst case.
    if (s.threadSteps >= t.worst[i]) {
        t.worst[i] = s.threadSteps;
        t.worstAddress[i] = s.threadStart;
        t.worstTime[i] = s.threadStartTime;
    }
    s.threadSteps = -1;
    // The host request field is cleared at the end of the thread that served it. If the thread
    // started for another reason, hsr is 0 and a request written meanwhile stays pending.
    if (s.hsr != 0) {
        HsrrPort().WriteField2(2 * (e.h4 & 15), 0);
        s.hsr = 0;
        s.entryMark = -1;
        if (trace.Wants(TRACE_EVENT_CLR)) {
            trace.RecordEventClear(GetTime(), static_cast<uint32_t>(vtt_GetPC()), 0,
                                   static_cast<uint32_t>(e.h4 & 15));
        }
    }
    if (s.serviced == s.waitChannel) {
        ReleaseWait(kWaitChannelThread);
    }
}

// Advances the scheduler by one two-clock step. State 0 selects, 1 starts the granted thread, 2
// executes one microinstruction per step and 3 closes the time slot. It returns 0 when it executed
// the given word and 1 when the step went to waiting or scheduling.
int32_t Tpu_Sim_Target::SchedulerStep(uint32_t word) {
    Tpu_Scheduler& s = m_sched;
    // A countdown of 2 acts on the very next call, 4 on the second and 8 on the fourth, since each
    // call takes 2 off before the test.
    s.countDown -= 2;
    if (s.countDown >= 1) {
        return 1;
    }
    switch (s.state) {
    case 1: {
        // Replaces the -1 that means no thread, so the steps counted from here on belong to this
        // one.
        s.threadSteps = 0;
        ReleaseWait(kWaitThreadStart);
        if (s.serviced == s.waitChannel) {
            ReleaseWait(kWaitChannelThread);
        }
        s.countDown = 2;
        s.state = 2;
        CheckExecutingAddress(m_me.next);
        // Taken after the entry delay, so a worst-case time marks the first instruction and not
        // the grant.
        s.threadStartTime = GetTime();
        const int32_t i = (s.serviced & 15) * 16 + (s.entryMark / 2 & 15);
        // Threads are counted as they start, but their steps are added only in EndThread;
        // SummaryText makes up the difference for a running thread.
        AddCount(m_stats->count[i], 1);
        m_scopeData->MarkThread(s.serviced, m_pins, true);
        return 1;
    }
    case 2: {
        // Counted before execution so that the instruction that ends the thread is included in the
        // totals EndThread stores.
        ++s.threadSteps;
        Top_Trace& trace = GetTrace();
        // Recorded before execution, while the program counter still belongs to this instruction.
        if (trace.Wants(TRACE_STEP)) {
            const int32_t pc = vtt_GetPC();
            if (pc != -1) {
                trace.RecordStep(GetTime(), static_cast<uint32_t>(pc), static_cast<uint32_t>(s.serviced));
            }
        }
        // A result of 2 ends the thread. Otherwise the next address is checked, unless a flush is
        // pending.
        if (ExecuteMicro(word) == 2) {
            EndThread();
        } else if (!m_me.flush) {
            CheckExecutingAddress(m_me.next);
        }
        s.countDown = 2;
        return 0;
    }
    case 3:
        // Set before the latches are tested, so that selection follows either way: at once in this
        // call when a channel is still owed its turn, or on the second call from now when the
        // level is finished.
        s.state = 0;
        if (ClearGrantLatches() == 0) {
            s.countDown = 4;
            return 1;
        }
        break;
    default:
        break;
    }
    // No request: the selection finds none and leaves nothing else changed.
    if (ServiceRequests() == 0) {
        s.srl = 0;
        s.countDown = 2;
        return 1;
    }
    const int32_t c = Select();
    if (c < 0) {
        s.countDown = 2;
        return 1;
    }
    s.serviced = c;
    s.state = 1;
    Enter(c);
    // The thread's first step comes only after this delay, when state 1 runs on the fourth call
    // from here.
    s.countDown = 8;
    const uint16_t pins = ChannelPins();
    m_ch.pinStateLatch[0] = m_ch.pinStateLatch[1] = m_ch.pinStateLatch[2] = pins;
    const uint32_t hsqr = (Host32(HsqrPort()) >> (2 * c)) & 3u;
    // Branch conditions are gathered at entry: mrl in bit 0, tdl in bit 1, lsl in bit 2, then the
    // host sequence bits with the high one in bit 3 and the low one in bit 4. With lsl set and a
    // sequence of 2 the value is 4 + 8 = 12.
    m_me.branchPla =
        static_cast<uint8_t>(Bit(m_ch.mrl, c) | (Bit(m_ch.tdl, c) << 1) | (Bit(m_ch.lsl, c) << 2) |
                             (((hsqr >> 1) & 1u) << 3) | ((hsqr & 1u) << 4));
    m_me.called = 0;
    m_me.mode = 3;
    m_me.returnPending = 0;
    return 1;
}

// ---- Statistics ------------------------------------------------------------------------------------------

void Tpu_Sim_Target::ClearWorstCaseThreads() {
    // Only the worst cases start afresh; thread counts and step totals go on accumulating.
    for (int32_t i = 0; i < 256; ++i) {
        m_stats->worst[i] = Tpu_Thread_Stats::NONE;
        m_stats->worstAddress[i] = -1;
    }
}

void Tpu_Sim_Target::WorstCaseThread(int32_t channel, int32_t& steps, int32_t& address, Time96& time) const {
    steps = Tpu_Thread_Stats::NONE;
    address = -1;
    time = Time96{};
    for (int32_t entry = 0; entry < 16; ++entry) {
        const int32_t i = (channel & 15) * 16 + entry;
        // The strict comparison keeps the lowest entry on a tie. A channel that has finished no
        // thread leaves the defaults set above: NONE, -1 and zero time.
        if (m_stats->worst[i] != Tpu_Thread_Stats::NONE && m_stats->worst[i] > steps) {
            steps = m_stats->worst[i];
            address = m_stats->worstAddress[i];
            time = m_stats->worstTime[i];
        }
    }
}

// Formats the activity of one channel, or of all sixteen when the channel is outside 0 to 15. The
// text stays in a buffer kept per channel, so the next call for that channel overwrites it
// whatever the type.
const char* Tpu_Sim_Target::SummaryText(int32_t channel, int32_t type) {
    const bool one = channel >= 0 && channel <= 15;
    Time96 threads;
    Time96 steps;
    for (int32_t i = one ? channel * 16 : 0; i < (one ? channel * 16 + 16 : 256); ++i) {
        threads = Time96::Add(threads, m_stats->count[i]);
        steps = Time96::Add(steps, m_stats->total[i]);
    }
    // A thread in progress has its steps only in the scheduler, so they are added here to keep the
    // figure current.
    if (m_sched.threadSteps > 0 && (!one || channel == m_sched.serviced)) {
        steps = Time96::Add(steps, Count(static_cast<uint32_t>(m_sched.threadSteps)));
    }
    Time96 work = threads;
    // Busy clocks are taken as three per thread plus two per step: 10 threads and 100 steps make
    // 230. Against 1000 elapsed clocks that prints as 23.000%.
    Time96::MulU32(work, 3);
    Time96 stepWork = steps;
    Time96::MulU32(stepWork, 2);
    work = Time96::Add(work, stepWork);
    Time96 elapsed = GetTime();
    // Turns elapsed time into clocks; a period of zero is replaced by 1 to avoid dividing by zero.
    Time96::DivU32(elapsed, GetClockPeriod() ? GetClockPeriod() : 1);
    // Before any time has passed the ratio has no meaning: the summary shows no activity.
    int32_t active = 0;
    if (!(elapsed == Time96{})) {
        const double ratio = Time96::Ratio(work, elapsed) * 100000.0;
        active = static_cast<int32_t>(std::clamp(ratio, 0.0, 100000.0));
    }
    char activeText[32];
    char threadText[32];
    char stepText[32];
    std::snprintf(activeText, sizeof activeText, "Active=%02d.%03d%c", active / 1000, active % 1000, '%');
    std::snprintf(threadText, sizeof threadText, "Threads=%d", static_cast<int32_t>(threads.low));
    std::snprintf(stepText, sizeof stepText, "Steps=%d", static_cast<int32_t>(steps.low));
    char* buffer = one ? m_stats->channelText[channel] : m_stats->tpuText;
    // Used for both kinds of buffer, so a channelText row must be no shorter than tpuText.
    const size_t size = sizeof m_stats->tpuText;
    switch (type) {
    case 0:
        std::snprintf(buffer, size, "%s", activeText);
        break;
    case 1:
        std::snprintf(buffer, size, "%s", threadText);
        break;
    case 2:
        std::snprintf(buffer, size, "%s", stepText);
        break;
    default:
        std::snprintf(buffer, size, "%s, %s, %s", activeText, threadText, stepText);
        break;
    }
    return buffer;
}

int32_t Tpu_Sim_Target::StatChannel(uint32_t selection) const {
    // Bit 5, or any number from 16 to 31, stands for the channel being serviced. Before the first
    // grant serviced is -1, which the mask turns into 15.
    const int32_t channel = (selection & 0x20u) ? 32 : static_cast<int32_t>(selection & 31u);
    return channel > 15 ? (m_sched.serviced & 15) : channel;
}

namespace {

template <typename Row> void MergeStatRow(Row& into, const Row& from) {
    into.count = Time96::Add(into.count, from.count);
    into.total = Time96::Add(into.total, from.total);
    // The entry moves together with the worst case, so a merged row names the entry its worst
    // thread came from. Equal step counts go to the later time. The covered and merged fields are
    // left to the caller.
    if (from.worst > into.worst || (from.worst == into.worst && from.worstTime > into.worstTime)) {
        into.entry = from.entry;
        into.worst = from.worst;
        into.worstTime = from.worstTime;
    }
}

} // namespace

// Fills m_statRows with one row per entry and returns the row count. Bit 13 of the selection
// gathers all channels running the function in bits 8 to 12, otherwise a single channel is shown;
// bit 6 joins entries that share a thread. A selection of 0x2340 is function 3, joined.
int32_t Tpu_Sim_Target::BuildStatRows(uint32_t selection) {
    auto channelRow = [&](int32_t channel, int32_t function, int32_t entry) {
        Stat_Row row;
        row.entry = entry;
        EntryAddress(function, entry, row.entryAddress, row.threadAddress);
        const int32_t i = channel * 16 + entry;
        row.count = m_stats->count[i];
        row.total = m_stats->total[i];
        row.worst = m_stats->worst[i];
        row.worstTime = m_stats->worstTime[i];
        row.covered = row.worst > 0 ? 1 : 0;
        row.merged = 1;
        return row;
    };
    if (selection & 0x2000u) {
        const int32_t function = static_cast<int32_t>((selection >> 8) & 31u);
        for (int32_t e = 0; e < 16; ++e) {
            Stat_Row& row = m_statRows[e];
            // The rows persist between calls and are added to below, so old sums must be wiped
            // first.
            row = Stat_Row{};
            row.entry = e;
            EntryAddress(function, e, row.entryAddress, row.threadAddress);
        }
        for (int32_t channel = 0; channel < 16; ++channel) {
            if (ChannelFunction(channel) != function) {
                continue;
            }
            for (int32_t e = 0; e < 16; ++e) {
                const Stat_Row from = channelRow(channel, function, e);
                // Several channels can cover the same entry, so this stays 0 or 1. The join below
                // adds instead, to count how many of the joined entries were covered.
                m_statRows[e].covered |= from.covered;
                MergeStatRow(m_statRows[e], from);
            }
        }
    } else {
        const int32_t channel = StatChannel(selection);
        for (int32_t e = 0; e < 16; ++e) {
            m_statRows[e] = channelRow(channel, ChannelFunction(channel), e);
        }
    }
    m_statRowCount = 16;
    if (selection & 0x40u) {
        // Brings equal thread addresses together for the join; stability keeps such entries in
        // table order.
        std::stable_sort(m_statRows, m_statRows + 16, [](const Stat_Row& a, const Stat_Row& b) {
            return a.threadAddress < b.threadAddress;
        });
        // Compacts in place: kept never exceeds i, so no unread row is overwritten. Addresses
        // 0x40, 0x40 and 0x80 leave two rows.
        int32_t kept = 1;
        for (int32_t i = 1; i < 16; ++i) {
            Stat_Row& previous = m_statRows[kept - 1];
            if (m_statRows[i].threadAddress == previous.threadAddress) {
                previous.covered += m_statRows[i].covered;
                previous.merged += 1;
                MergeStatRow(previous, m_statRows[i]);
            } else {
                m_statRows[kept++] = m_statRows[i];
            }
        }
        m_statRowCount = kept;
    }
    return m_statRowCount;
}

int32_t Tpu_Sim_Target::vtt_GetThreadStatCount(uint32_t selection) {
    // Two heading lines precede the rows.
    return BuildStatRows(selection) + 2;
}

int32_t Tpu_Sim_Target::vtt_GetThreadStatRow(uint32_t selection, int32_t line, uint32_t& codeAddress,
                                             uint32_t& context, Time96& start, uint8_t& covered) {
    const int32_t c = line - 2;
    if (c < 0 || c > 15 || c >= BuildStatRows(selection)) {
        return 1;
    }
    const Stat_Row& row = m_statRows[c];
    // After sorting, a row's position no longer equals its entry number, so the entry has to come
    // from the row.
    const int32_t entry = (selection & 0x40u) ? row.entry : c;
    int32_t function = static_cast<int32_t>((selection >> 8) & 31u);
    if (!(selection & 0x2000u)) {
        function = ChannelFunction(StatChannel(selection));
    }
    uint32_t entryAddress = 0;
    if (EntryAddress(function, entry, entryAddress, codeAddress) != 0) {
        return 1;
    }
    codeAddress = row.threadAddress;
    start = row.worstTime;
    covered = row.worst > 0 ? 1 : 0;
    context = 0xFFFFFFFF;
    return 0;
}

int32_t Tpu_Sim_Target::vtt_PrintThreadStats(uint32_t selection, Flat_Static_File& text, int32_t first,
                                             int32_t last) {
    if (last < first) {
        return 1;
    }
    // Built once, so all printed lines come from the same state.
    const int32_t rows = BuildStatRows(selection);
    const bool sorted = (selection & 0x40u) != 0;
    text.OpenWriteableLines(last - first + 1, kLineWidth);
    SymbolTableManager& symbols = GetSymbolTables();
    TimeText timeText;
    for (int32_t line = first; line <= last; ++line) {
        // Line numbers refer to the whole table, while the text buffer starts at the first line
        // asked for.
        char* out = text.GetWriteableLine(line - first);
        const int32_t c = line - 2;
        if (c < 0) {
            const char* heading = sorted ? (line == 0 ? "  |----- THREAD -----|-- STEPS -|        "
                                                      : "  | Addr  Cov    Cnt | WC   Tot | WC Time")
                                         : (line == 0 ? "    Table |-- THREAD --|-- STEPS -|        "
                                                      : "    Addr  | Addr   Cnt | WC   Tot | WC Time");
            std::snprintf(out, kLineWidth, "%s", heading);
            continue;
        }
        if (c >= rows) {
            out[0] = '\0';
            continue;
        }
        const Stat_Row& row = m_statRows[c];
        char steps[16] = "  -";
        const char* time = "   ---";
        if (row.worst != Tpu_Thread_Stats::NONE) {
            std::snprintf(steps, sizeof steps, "%3d", row.worst);
            Time96 duration = Count(GetClockPeriod());
            // Each step lasts two clocks, so a worst case of 50 steps lasts 100 clock periods.
            Time96::MulU32(duration, 2u * static_cast<uint32_t>(std::max(row.worst, 0)));
            time = FormatTime(timeText, duration, TIME_UNIT_US, 1, 3, false, false, nullptr);
        }
        char label[130] = "";
        int32_t cursor = 0;
        symbols.InitGlobalSymbolLoop(cursor);
        while (Symbol* symbol = symbols.NextGlobalSymbolOfKind(cursor, KIND_LABEL)) {
            // The loop runs through all labels without stopping, so the last named one at the
            // address is the one shown.
            if (static_cast<uint32_t>(symbol->m_location) == row.threadAddress && symbol->m_name) {
                std::snprintf(label, sizeof label, "  %.125s", symbol->m_name);
            }
        }
        // The joined view shows covered over joined entries, such as 2/5, in place of the table
        // address, which would differ between the entries of a row.
        if (sorted) {
            std::snprintf(out, kLineWidth, "%-2d  %04X %2d/%-2d %5d  %3s %5d  %8s%s", row.entry,
                          row.threadAddress, row.covered, row.merged, static_cast<int32_t>(row.count.low),
                          steps, static_cast<int32_t>(row.total.low), time, label);
        } else {
            std::snprintf(out, kLineWidth, "%-2d  %04X    %04X %5d  %3s %5d  %8s%s", row.entry,
                          row.entryAddress, row.threadAddress, static_cast<int32_t>(row.count.low), steps,
                          static_cast<int32_t>(row.total.low), time, label);
        }
    }
    return 0;
}

int32_t Tpu_Sim_Target::vtt_GetContextAddress(int32_t fieldId, uint32_t selection, uint32_t& address,
                                              Time96& time, uint8_t& found) {
    if (fieldId != 573) {
        return 1;
    }
    int32_t steps = 0;
    int32_t start = -1;
    WorstCaseThread(StatChannel(selection), steps, start, time);
    found = steps != Tpu_Thread_Stats::NONE ? 1 : 0;
    // With no worst case recorded, start is still -1 and the address becomes 0xFFFFFFFF; found and
    // the return value report that.
    address = static_cast<uint32_t>(start);
    return found ? 0 : 1;
}

const char* Tpu_Sim_Target::TimeSlotText() {
    char* out = m_slotText;
    // Lists the first-choice level of the seven slots, beginning with the current one. Each name
    // is padded to three characters plus a space, so the text takes 28 characters and its
    // terminator; slot 0 starts with Hi, Med, Hi, Lo.
    for (int32_t k = 0; k < 7; ++k) {
        out += std::snprintf(out, 8, "%3s ", kLevelNames[kSlotRows[(m_sched.slot + k) % 7][0]]);
    }
    return m_slotText;
}
