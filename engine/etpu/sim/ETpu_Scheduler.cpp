// The scheduler: service requests, the time-slot priority scheme with its grant latches, and the thread
// entry that decodes a channel's condition into an entry of its function's table and preloads the
// parameter registers.

#include "engine/etpu/sim/ETpu_Scheduler_Inline.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"

#include <bit>
#include <cstdio>
#include <cstring>

using etpu_scheduler::kTimeSlots;
using etpu_scheduler::Level_Masks;
using etpu_scheduler::LevelMasks;

namespace {

// Appended to the end of the entry-style warning; it carries its own leading line breaks, so the
// text before it needs none.
constexpr const char* kNote =
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
    "Select the \"Messages\" sub-menu from the \"Options\" menu.";

// Indexed by priority level, 0 to 3, as held in the level columns of kTimeSlots.
constexpr const char* kLevelNames[4] = {"OFF", "Lo", "Med", "Hi"};

// The two top bits of a 16-bit entry word are flags; the low 14 bits are the thread's start
// address in units of four bytes.
constexpr uint32_t kPreload = 1u << 15;
constexpr uint32_t kMatchEnable = 1u << 14;

// One byte for each 9-bit condition index, shared by all engines in the process. A rebuild depends
// on no engine state, so it writes the same bytes each time.
uint8_t g_standard[512];
uint8_t g_alternate[512];

// hsr runs 0 to 7 and the other fields are 0 or 1. m1 and m2 are already merged from two latches
// each when DoEntry forms the index.
struct Condition {
    uint32_t hsr, lsr, m1, m2, pin, f1, f0;
};

// Undoes the index arithmetic in DoEntry, so the bit positions must stay in step with it. Index 93
// = 64 + 16 + 8 + 4 + 1 gives hsr 1, m1 1, m2 1, pin 1, f0 1, with lsr and f1 zero.
Condition Split(uint32_t i) {
    return {(i >> 6) & 7, (i >> 5) & 1, (i >> 4) & 1, (i >> 3) & 1, (i >> 2) & 1, (i >> 1) & 1, i & 1};
}

// Maps a condition to an entry number 0 to 31, or -1 when nothing is requested. A non-zero hsr
// outranks the link and match bits, and f1 plays no part.
int32_t StandardEntry(const Condition& c) {
    if (c.hsr == 1) {
        return static_cast<int32_t>(2 * c.pin + c.f0);
    }
    if (c.hsr >= 2) {
        return static_cast<int32_t>(c.hsr + 2);
    }
    const uint32_t pinF0 = 2 * c.pin + c.f0;
    // The key is lsr, m1, m2 from high bit to low. With m1 alone, pin 1 and f0 0 the key is 2 and
    // the entry 16 + 2 = 18. Keys 5, 6 and 7 ignore the pin and so take two entries each instead
    // of four.
    switch ((c.lsr << 2) | (c.m1 << 1) | c.m2) {
    case 7:
        return static_cast<int32_t>(10 + c.f0);
    case 1:
        return static_cast<int32_t>(12 + pinF0);
    case 2:
        return static_cast<int32_t>(16 + pinF0);
    case 3:
        return static_cast<int32_t>(20 + pinF0);
    case 4:
        return static_cast<int32_t>(24 + pinF0);
    case 5:
        return static_cast<int32_t>(28 + c.f0);
    case 6:
        return static_cast<int32_t>(30 + c.f0);
    default:
        return -1;
    }
}

// Same contract as StandardEntry with a different layout: f1 counts here, and a match or
// transition outranks a link. With hsr 0, lsr 1, m1 1, m2 0, pin 0 and both flags set, the entry
// is 8 + 3 = 11, the same as without the link.
int32_t AlternateEntry(const Condition& c) {
    switch (c.hsr) {
    case 2:
    case 3:
        return static_cast<int32_t>(2 * c.pin + c.f0);
    case 1:
    case 4:
    case 5:
        return 4;
    case 6:
    case 7:
        return 5;
    default:
        break;
    }
    const uint32_t low = 4 * c.pin + 2 * c.f1 + c.f0;
    switch ((c.m1 << 1) | c.m2) {
    case 2:
        return static_cast<int32_t>(8 + low);
    case 1:
        return static_cast<int32_t>(16 + low);
    case 3:
        return static_cast<int32_t>(24 + low);
    default:
        // Reached only with hsr, m1 and m2 all zero, so a link alone picks entry 6 or 7 by the
        // pin, and no request at all gives -1.
        return c.lsr ? static_cast<int32_t>(6 + c.pin) : -1;
    }
}

// Fills both tables for all 512 indexes, after checking that each time-slot row carries its own
// number in column 0.
void BuildDecodeTables() {
    for (int32_t r = 0; r < 7; ++r) {
        if (kTimeSlots[r][0] != r) {
            TheScreen().FatalInternalError("Bad time-slot table, ETpu_Sim_Target::ResetEntryTable()", "");
        }
    }
    for (uint32_t i = 0; i < 512; ++i) {
        const Condition c = Split(i);
        const bool requested = (c.hsr | c.lsr | c.m1 | c.m2) != 0;
        const int32_t entries[2] = {StandardEntry(c), AlternateEntry(c)};
        uint8_t* tables[2] = {g_standard, g_alternate};
        for (int32_t k = 0; k < 2; ++k) {
            // Only the eight indexes 0 to 7, which hold just pin and flag bits, may lack an entry.
            // A gap anywhere else means the mapping functions no longer cover every request.
            if (entries[k] < 0 && requested) {
                TheScreen().FatalInternalError("ETpu_Sim_Target::ResetEntryTable()", "");
            }
            // Entry numbers are stored doubled, as byte offsets to 16-bit words. The largest is
            // 62, so no real offset can equal UNDEFINED_ENTRY.
            tables[k][i] =
                entries[k] < 0 ? ETpuScheduler::UNDEFINED_ENTRY : static_cast<uint8_t>(2 * entries[k]);
        }
    }
}

} // namespace

// The returned array is static and must not be freed. Its bytes mean something only once
// ResetEntryTable has run.
const uint8_t* ETpuDecodeTable(bool alternate) {
    return alternate ? g_alternate : g_standard;
}

// ---- Service requests and selection ----------------------------------------------------------------

namespace {

// Each channel's level is two bits spread over two words: channel 5 with its bit set in cprHigh
// and clear in cprLow is at level 2. Any level outside 1 to 3 yields the channels that are off.
uint32_t LevelMask(const ETpuSimChannels& c, int32_t level) {
    switch (level) {
    case 3:
        return c.cprHigh & c.cprLow;
    case 2:
        return c.cprHigh & ~c.cprLow;
    case 1:
        return ~c.cprHigh & c.cprLow;
    default:
        return ~(c.cprHigh | c.cprLow);
    }
}

} // namespace

// Grants the lowest-numbered candidate at this level and records the grant. Candidates are taken
// as given, so channels already latched in sgl must be masked out beforehand. An empty result is
// NO_CANDIDATE, not the -1 of SelectChannel.
int32_t ETpu_Sim_Target::SelectInPriority(int32_t level, uint32_t candidates) {
    const uint32_t atLevel = candidates & LevelMask(m_sim, level);
    // Also guards the shift below: countr_zero of 0 is 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (atLevel == 0) {
        return ETpuScheduler::NO_CANDIDATE;
    }
    const int32_t channel = std::countr_zero(atLevel);
    m_sched.sgl |= 1u << channel;
    m_sched.lastServed = level;
    return channel;
}

// A queued thread goes first and sets no grant latch; its address is left in forcedAddress for
// DoEntry. Otherwise the row gives the order of levels, so row 1 tries 2, 3, then 1. Pass
// requestsCurrent as true only if the request latches are up to date, since it skips their
// refresh.
int32_t ETpu_Sim_Target::SelectChannel(int32_t row, bool requestsCurrent) {
    return SelectChannelInline(row, requestsCurrent);
}

// Clears the grants of a level once none of its requests is left ungranted. With requests 0110 and
// grants 0010 at one level nothing is released; with grants 0110 both bits clear. The result is 1
// if the level last served still had an open request on arrival. updated may be null and is only
// ever set to true, so the caller initialises it.
int32_t ETpu_Sim_Target::ReleaseGrantLatches(bool* updated) {
    return ReleaseGrantLatchesInline(updated);
}

void ETpu_Sim_Target::ResetSchedulerLatches() {
    m_sched = ETpuScheduler{};
    // The HSR mask follows the HSRs, which the reset of the registers has set.
    for (size_t n = 0; n < 32; ++n) {
        // The assignment above zeroed the mask, so it is rebuilt here; running this before the
        // registers are reset would capture old HSRs.
        m_sched.hsrMask |= (m_sim.hsr[n] & 7u) != 0 ? 1u << n : 0u;
    }
}

// Shows the first-choice level of seven consecutive slots, starting at the current one, four
// characters each. From slot 2 the levels are 3, 1, 3, 2, 3, 3, 2, printed as Hi, Lo, Hi, Med, Hi,
// Hi, Med.
std::string ETpu_Sim_Target::GetTimeSlotText() const {
    std::string text;
    char field[8];
    for (int32_t k = 0; k < 7; ++k) {
        std::snprintf(field, sizeof field, "%3s ", kLevelNames[kTimeSlots[(m_me.timeSlot + k) % 7][1]]);
        text += field;
    }
    return text;
}

// ---- Forced threads --------------------------------------------------------------------------------

void ETpu_Sim_Target::QueueThread(int32_t channel, uint32_t address) {
    // A full queue reports the problem and drops the new thread; those already waiting are kept.
    if (m_queueLength >= QUEUE_SIZE) {
        TheScreen().InternalError("Too many queued threads, ETpu_Sim_Target::QueueThread()", "");
        return;
    }
    // Both values are forced into range: channel 35 becomes 3, and address 0x12346 becomes 0x2344.
    // The stored address is therefore never negative, which DoEntry relies on to recognise a
    // forced start.
    m_queue[m_queueLength][0] = channel & 31;
    m_queue[m_queueLength][1] = static_cast<int32_t>(address & 0xFFFC);
    ++m_queueLength;
}

// ---- Entry -----------------------------------------------------------------------------------------

void ETpu_Sim_Target::ResetEntryTable() {
    // Returns the entry state to "no thread yet". The -1 in forcedAddress matters most, because
    // DoEntry treats any value of 0 or more as a start address.
    m_me.capturedHsr = 0;
    m_me.entryOffset = -1;
    m_me.entryAddress = 0xFFFFFFFF;
    m_sched.threadStartPc = -1;
    m_me.threadStart = Time96{};
    m_sched.forcedAddress = -1;
    BuildDecodeTables();
}

// Reads bits 16 to 20 of the channel's configuration register. Returns 0 on success; a bad channel
// returns 1 and leaves function untouched.
int32_t ETpu_Sim_Target::GetFunctionNumber(int32_t channel, int32_t& function) {
    if (channel < 0 || channel > 31) {
        return 1;
    }
    function = static_cast<int32_t>((ChannelConfigPort(channel).Read32() >> 16) & 0x1F);
    return 0;
}

// Looks up a table entry without starting a thread. Here entry is the plain number 0 to 31, not
// the doubled offset DoEntry uses. Out-of-range arguments return 1 and leave both outputs
// untouched.
int32_t ETpu_Sim_Target::GetEntryAddress(int32_t function, int32_t entry, uint32_t& entryAddress,
                                         uint32_t& codeAddress) {
    if (function < 0 || function > 31 || entry < 0 || entry > 31) {
        return 1;
    }
    // Each function owns 32 two-byte entries, 64 bytes, and 32 functions fill one 2048-byte table.
    // Base field 1, function 3, entry 18 gives 2048 + 192 + 36 = 0x8E4.
    entryAddress = (EcrPort().Read32() & 0x1F) * 2048 + static_cast<uint32_t>(function) * 64 +
                   static_cast<uint32_t>(entry) * 2;
    Mem_Access_Data request;
    request.Set(entryAddress, PROGRAM_SPACE, MEM_READ_16);
    GetMemMap().vmm_MemAccess(request);
    // The mask strips the two flag bits, as DoEntry does when it computes its start address.
    codeAddress = (request.data16 & 0x3FFFu) * 4;
    return 0;
}

// One read of the entry: through a window when nothing is traced, else as a request kept for the trace.
uint32_t ETpu_Sim_Target::EntryRead(uint32_t address, int32_t space, uint32_t kind, Mem_Access_Data* held,
                                    int32_t& count, bool& faulted) {
    const uint32_t width = MemAccessSize(kind);
    if (!m_trace.Records(ETpu_Trace_Seam::MEM_READ)) {
        Mem_Window& window = space == PROGRAM_SPACE ? m_codeWindow : m_entryPramWindow;
        // Resolves the window again if it misses the range or is out of date. The simulation map
        // may be null, in which case the window is left as it is.
        if (!window.Holds(address, width) || !window.Current()) {
            if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
                map->ResolveWindow(space, address, false, window);
                if (space == PROGRAM_SPACE) {
                    KeepFetchBounds();
                }
            }
        }
        // A range the window still does not cover falls through to an ordinary memory request.
        if (window.Holds(address, width)) {
            const uint8_t* at = window.At(address);
            return width == 4 ? big_endian::Load32(at)
                              : (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | uint32_t{at[2]};
        }
    }
    // Each request takes the next slot, so held needs room for up to four from one entry: the
    // entry word and three parameter reads. The slot is cleared first because the storage is
    // reused between entries.
    Mem_Access_Data& r = held[count++];
    r = Mem_Access_Data{};
    r.Set(address, space, kind);
    GetMemMap().vmm_MemAccess(r);
    // Only ever raised, never cleared, so one flag can cover several reads; the caller starts it
    // at false.
    faulted = faulted || r.Faulted();
    return width == 4 ? r.data32 : r.data24 & 0xFFFFFF;
}

// EntryRead's common case, inline: nothing traced and the window current over the read.
inline uint32_t ETpu_Sim_Target::EntryReadFast(uint32_t address, int32_t space, uint32_t kind, bool traced,
                                               Mem_Access_Data* held, int32_t& count, bool& faulted) {
    const Mem_Window& window = space == PROGRAM_SPACE ? m_codeWindow : m_entryPramWindow;
    const uint32_t width = MemAccessSize(kind);
    // Tracing is passed in so that one entry tests it once for all its reads. This path never
    // resolves a window; a miss is left to EntryRead.
    if (!traced && window.Holds(address, width) && window.Current()) {
        const uint8_t* at = window.At(address);
        return width == 4 ? big_endian::Load32(at)
                          : (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | uint32_t{at[2]};
    }
    return EntryRead(address, space, kind, held, count, faulted);
}

namespace {

// The rare outcomes of an entry, out of line so that the entry itself keeps a small frame.
[[gnu::cold, gnu::noinline]] void WarnEntryStyleMismatch(bool alternate) {
    // alternate is the channel's own setting, and the compiled side is reported as its opposite.
    // The text is therefore true only when the two are known to differ.
    const std::string text =
        std::string(
            "There are two possible styles of event vector table for each eTPU Function,\nstandard and "
            "alternate.\n\nThe style of entry table is specified in two different places, as "
            "follows:\n\n  - In the compiled C code using one of the following three lines\n        "
            "#pragma ETPU_function <MyFuncName>;  // Defaults to standard\n        #pragma ETPU_function "
            "<MyFuncName>, standard;\n        #pragma ETPU_function <MyFuncName>, alternate;\n\n  - In "
            "the "
            "host interface register CxCR.ETCS using one of the following script commands:\n        "
            "write_chan_entry_condition( THIS_CHAN, 0);  // Set THIS_CHAN to STANDARD\n        "
            "write_chan_entry_condition( THIS_CHAN, 1);  // Set THIS_CHAN to ALTERNATE\n\n\nIn order to "
            "function properly, these two must match.\n\n  ***** BUT THEY DO NOT MATCH *****\n\n"
            "Specifically, ") +
        (alternate ? "in the compiled code this function is set to \"STANDARD\"\nand in the script file "
                     "this channel is set to \"ALTERNATE\"."
                   : "in the compiled code this function is set to \"ALTERNATE\" \nand in the script "
                     "file this channel is set to \"STANDARD\".") +
        kNote;
    TheScreen().Warning(text.c_str(), "");
}

[[gnu::cold, gnu::noinline]] void WarnInvalidEntry(uint32_t entryAddress) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "When fetching a 16-bit number from address 0x%03X of the entry table,\na memory access "
                  "error occurred.\n\nThis is usually a result of one of the following problems:\n   - The "
                  "entry table has been located beyond the end of valid memory\n   - The ETB field of the "
                  "MCR register (Entry Table Base Address) has not been initialized correctly\n   - The Vrex "
                  "Build file has not been setup correctly\n",
                  entryAddress);
    TheScreen().Warning(text, "");
}

// The index is printed in the form used by the decode tables, so 0x005 means pin and flag 0 set
// with nothing requested.
[[gnu::cold, gnu::noinline]] void ReportNoEntry(int32_t channel, uint32_t index) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "channel %d, condition 0x%03X", channel, index);
    TheScreen().InternalError("No entry for the channel's condition, ETpu_Sim_Target::DoEntry()", detail);
}

} // namespace

// Starts a thread on the channel and returns true, or false if its condition selects no entry.
// Quiet only adds a shortcut for fetching the entry word; decoding and register loading are the
// same in both forms.
template <bool Quiet> bool ETpu_Sim_Target::DoEntry(int32_t channel) {
    if (channel < 0 || channel > 31) {
        TheScreen().InternalError("Bad channel number, ETpu_Sim_Target::DoEntry()", "");
        // Wrapping keeps the shifts and array indexes below in range, so the entry goes on with a
        // valid channel after the report.
        channel &= 31;
    }
    m_regs.chan = static_cast<uint32_t>(channel);
    m_me.selected = channel;
    // A forced thread skips the decode, the parameter preload and the match-enable update, and
    // starts directly at the queued address.
    if (m_sched.forcedAddress >= 0) {
        m_me.history[4] = m_me.history[5] = channel;
        m_me.entryAddress = static_cast<uint32_t>(m_sched.forcedAddress);
        m_regs.pc = m_me.entryAddress;
        m_sched.threadStartPc = m_sched.forcedAddress;
        m_me.entryOffset = -1;
        // Used once: if it stayed set, the next entry would start here again instead of decoding
        // its condition.
        m_sched.forcedAddress = -1;
        return true;
    }
    for (int32_t k = 1; k <= 5; ++k) {
        m_me.history[k] = channel;
    }
    const uint32_t bit = 1u << channel;
    const size_t n = static_cast<size_t>(channel);
    auto has = [channel](uint32_t mask) { return (mask >> channel) & 1u; };
    // The latches are sampled once. The same samples form the index, fill the thread's registers
    // and go into the trace, so all three agree.
    const uint32_t lsr = has(m_sim.lsr.Get());
    const uint32_t mrlA = has(m_channels.mrlA.Get());
    const uint32_t mrlB = has(m_channels.mrlB.Get());
    const uint32_t tdlA = has(m_channels.tdlA.Get());
    const uint32_t tdlB = has(m_channels.tdlB.Get());
    const uint32_t flag0 = has(m_channels.flag0);
    const uint32_t flag1 = has(m_channels.flag1);
    m_me.capturedHsr = m_sim.hsr[n] & 7;
    // The channel's etpd bit chooses whether the output or the input pin supplies the level.
    const uint32_t pin = (m_sim.etpd & bit) ? (OutputPin(channel) ? 1u : 0u) : (InputPin(channel) ? 1u : 0u);
    // The merge is crossed: mrlA pairs with tdlB, and mrlB with tdlA. With only tdlB and the pin
    // set the index is 16 + 4 = 20, which the standard table maps to entry 18, offset 36.
    const uint32_t index = static_cast<uint32_t>(m_me.capturedHsr) * 64 + lsr * 32 + (mrlA | tdlB) * 16 +
                           (mrlB | tdlA) * 8 + pin * 4 + flag1 * 2 + flag0;
    const bool alternate = (m_sim.etcs & bit) != 0;
    const uint8_t offset = (alternate ? g_alternate : g_standard)[index];
    // On this exit the channel, the history and the captured HSR are already updated, but the
    // program counter and the entry fields keep their former values.
    if (offset == ETpuScheduler::UNDEFINED_ENTRY) {
        ReportNoEntry(channel, index);
        return false;
    }
    m_me.entryOffset = offset;
    const uint32_t base = uint32_t{m_sim.cpba[n]} * 8;
    // The same address as in GetEntryAddress, except that offset is already in bytes and is not
    // doubled again.
    const uint32_t entryAddress = (m_ecr & 0x1F) * 2048 + uint32_t{m_sim.cfs[n]} * 64 + offset;
    m_me.entryAddress = entryAddress;

    uint16_t attributes = 0;
    const bool isEntry =
        GetMemMap().GetWordFlags(entryAddress, attributes) == 0 && (attributes & mem_attr::ENTRY) != 0;
    // The styles differ when the flag is set and the channel is alternate, or clear and the
    // channel is standard. Words outside a known entry table are not judged, and the entry
    // continues after the warning.
    if ((attributes & mem_attr::IN_ENTRY_TABLE) &&
        ((attributes & mem_attr::STANDARD_ENTRY) != 0) == alternate &&
        TheSettings().is(ETPU_ALERT_ON_ENTRY_MISMATCH)) {
        WarnEntryStyleMismatch(alternate);
    }

    // Requests are made only where no window serves the read: a fresh one each, in storage kept here.
    Mem_Access_Data* held = m_entryHeld;
    int32_t count = 0;
    bool wordFaulted = false;
    const bool traced = m_trace.Records(ETpu_Trace_Seam::MEM_READ);
    uint32_t word = 0;
    // The subtraction is unsigned, so an address below m_fetchFirst wraps to a huge value and the
    // single comparison rejects both ends.
    if (const uint32_t at = (entryAddress & ~3u) - m_fetchFirst; Quiet && !traced && at < m_fetchCount) {
        word = big_endian::Load32(m_fetchStorage + at);
    } else {
        word =
            EntryReadFast(entryAddress & ~3u, PROGRAM_SPACE, MEM_READ_32, traced, held, count, wordFaulted);
    }
    // A breakpoint overlays the 32-bit word, which would otherwise be decoded as an entry. The
    // saved opcode replaces it when the breakpoint link can supply one.
    if (word == BREAKPOINT_OPCODE) {
        uint32_t saved = 0;
        Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
        if (bkpnts && bkpnts->GetSavedOpcode(GetTargetIndex(), entryAddress, saved) == 0) {
            word = saved;
        }
    }
    // Memory is big-endian, so the lower address is the upper half: from 0x81234456, an address
    // with bit 1 set takes 0x4456 and the other 0x8123.
    const uint32_t entryWord = (entryAddress & 2) ? word & 0xFFFF : word >> 16;
    // This covers a failed read and also a good read of a word not marked as an entry. The thread
    // still starts.
    if ((wordFaulted || !isEntry) && TheSettings().is(ETPU_ALERT_ON_INVALID_ENTRY)) {
        WarnInvalidEntry(entryAddress);
    }

    // For entry word 0x8123 the start is 0x123 * 4 = 0x48C, with preload set and match enable
    // clear.
    const uint32_t start = (entryWord & 0x3FFF) * 4;
    m_regs.pc = start;
    m_sched.threadStartPc = static_cast<int32_t>(start);

    bool pramFaulted = false;
    // Set, this loads p from bytes 8..11 and diob from 13..15; clear, p comes from bytes 0..3 and
    // diob copies a. In both cases a comes from bytes 5..7.
    const bool preload = (entryWord & kPreload) != 0;
    // The reads of either layout lie in one span, bytes 0..7 or 5..15, which one window check covers.
    const uint32_t span = preload ? base + 5 : base;
    if (!traced && m_entryPramWindow.Holds(span, preload ? 11 : 8) && m_entryPramWindow.Current()) {
        const uint8_t* at = m_entryPramWindow.At(span);
        // at points to the start of the span, so with preload set the offsets count from base + 5:
        // at + 3 is byte 8 and at + 8 is byte 13.
        m_regs.a = big_endian::Load24(preload ? at : at + 5);
        m_regs.diob = preload ? big_endian::Load24(at + 8) : m_regs.a;
        m_regs.p = big_endian::Load32(preload ? at + 3 : at);
    } else {
        m_regs.a = EntryReadFast(base + 5, DATA_SPACE, MEM_READ_24, traced, held, count, pramFaulted);
        m_regs.diob =
            preload ? EntryReadFast(base + 13, DATA_SPACE, MEM_READ_24, traced, held, count, pramFaulted)
                    : m_regs.a;
        m_regs.p = EntryReadFast(preload ? base + 8 : base, DATA_SPACE, MEM_READ_32, traced, held, count,
                                 pramFaulted);
    }
    if (pramFaulted) {
        ReportInvalidPramAccess("PRAM preload during entry");
    }

    const uint32_t matchEnable = (entryWord & kMatchEnable) ? 1u : 0u;
    const uint32_t enables = m_sim.matchEnable.Get();
    // Changes only this channel's bit and writes the others back as they were.
    m_sim.matchEnable.Write(matchEnable ? enables | bit : enables & ~bit);
    m_regs.rar = 0xFFFC;

    m_regs.ertA = m_channels.captureA[n] & 0xFFFFFF;
    m_regs.ertB = m_channels.captureB[n] & 0xFFFFFF;
    m_regs.mrla = static_cast<uint8_t>(mrlA);
    m_regs.mrlb = static_cast<uint8_t>(mrlB);
    m_regs.tdla = static_cast<uint8_t>(tdlA);
    m_regs.tdlb = static_cast<uint8_t>(tdlB);
    m_regs.pss = static_cast<uint8_t>(pin);
    // pss is the pin level sampled for this entry, while prss is the level latched when the
    // request was raised, so the two can differ.
    m_regs.prss = static_cast<uint8_t>(has(m_sched.prss));

    // offset is halved to record the entry number instead of the byte offset.
    if (m_trace.Records(ETpu_Trace_Seam::TIME_SLOT)) {
        m_trace.RecordTimeSlot(GetTime(), start, channel, m_sched.srl, m_sched.sgl, offset / 2u,
                               static_cast<uint32_t>(m_me.capturedHsr), lsr, mrlA, mrlB, tdlA, tdlB, flag0,
                               flag1, pin, matchEnable);
    }
    // Held requests are recorded after the time slot, in the order they were made. With this trace
    // on, the reads above bypass the windows, so none is left out.
    if (m_trace.Records(ETpu_Trace_Seam::MEM_READ)) {
        for (int32_t k = 0; k < count; ++k) {
            m_trace.MemoryAccess(GetTime(), held[k]);
        }
    }
    return true;
}

// The template body lives only in this source file, so other files can link only to the two forms
// instantiated here.
template bool ETpu_Sim_Target::DoEntry<false>(int32_t channel);
template bool ETpu_Sim_Target::DoEntry<true>(int32_t channel);
