// The TPU microengine: the microsequencer with its prefetch, flushes, banks, calls, returns and
// decrementor loops, the five microinstruction formats, the buses, the execution unit, the
// parameter-RAM transfers, the channel control and the branch conditions.

#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

namespace {

// Size of the decode cache in words. It must stay a power of two because Decode wraps its index
// with CODE_WORDS - 1; 2048 words of four bytes also match the 8188 upper limit on code addresses.
constexpr int32_t CODE_WORDS = 2048;

constexpr const char* kBadAddress =
    "Illegal TPU code address encountered.\r\nMost likely causes:\r\n  - Subroutine return with no "
    "subroutine "
    "call.\r\n  - Missing END statement.\r\n  - Channel Function Select register not initialized.\r\n  - No "
    "microcode loaded for channel function.\r\nIn lieu of the bad address, 0 is being loaded.";

// Both bounds are inclusive, so Bits(word, 24, 16) shifts by 16 and masks with 0x1FF. The span
// must stay below 32 bits, since shifting 1u by 32 is undefined.
uint32_t Bits(uint32_t word, int32_t high, int32_t low) {
    return (word >> low) & ((1u << (high - low + 1)) - 1u);
}

// The cast keeps eight bits, which is why the nine-bit branch target goes through Bits instead.
uint8_t Field(uint32_t word, int32_t high, int32_t low) {
    return static_cast<uint8_t>(Bits(word, high, low));
}

bool Is(int32_t option) {
    return TheSettings().is(option) != 0;
}

// Turns a raw word into named fields once, so that execution never has to look at bit positions. A
// field that the format lacks keeps the value Tpu_Micro is constructed with, and ChannelControl
// tests such fields regardless of format, so those initial values decide what an absent field
// does.
Tpu_Micro DecodeWord(uint32_t word) {
    Tpu_Micro m;
    m.word = word;
    m.valid = 1;
    const uint32_t top = word >> 30;
    // The top two bits 0, 1 and 2 give formats 1, 2 and 3. The value 3 is shared, and bit 29
    // splits it: 0xC0000000 is format 4 and 0xE0000000 is format 5.
    m.format = static_cast<uint8_t>(top < 3 ? top + 1 : (Bits(word, 29, 29) ? 5 : 4));
    auto arithmetic = [&] {
        m.aSrc = Field(word, 28, 25);
        m.aDst = Field(word, 24, 21);
        m.shift = Field(word, 20, 19);
    };
    auto buses = [&] {
        m.bSrc = Field(word, 16, 14);
        m.carryInhibit = Field(word, 13, 13);
        m.bTrue = Field(word, 12, 12);
    };
    switch (m.format) {
    case 1:
        arithmetic();
        buses();
        m.ramDir = Field(word, 29, 29);
        m.srInhibit = Field(word, 18, 18);
        m.flagInhibit = Field(word, 17, 17);
        m.ramMode = Field(word, 11, 9);
        m.ramField = Field(word, 8, 2);
        m.seq = Field(word, 1, 0);
        // Destinations 4 and 6 write one half of p, so the flags have to come from bit 7 of the
        // result rather than bit 15.
        m.eightBit = m.aDst == 4 || m.aDst == 6;
        break;
    case 2:
        arithmetic();
        buses();
        m.writeMer = Field(word, 29, 29);
        m.tdlNeg = Field(word, 18, 18);
        m.mrlNeg = Field(word, 17, 17);
        m.pac = Field(word, 11, 9);
        m.lslNeg = Field(word, 8, 8);
        m.psc = Field(word, 7, 6);
        m.flagCtl = Field(word, 5, 3);
        m.circ = Field(word, 2, 2);
        m.seq = Field(word, 1, 0);
        m.eightBit = m.aDst == 4 || m.aDst == 6;
        break;
    case 3:
        m.cond = Field(word, 29, 26);
        m.flushInhibit = Field(word, 25, 25);
        // The field counts words while the sequencer works in bytes, hence the factor of four; the
        // largest field, 0x1FF, becomes address 2044.
        m.target = static_cast<int32_t>(4 * Bits(word, 24, 16));
        m.tbs = Field(word, 15, 12);
        m.pac = Field(word, 11, 9);
        m.polarity = Field(word, 8, 8);
        m.psc = Field(word, 7, 6);
        m.flagCtl = Field(word, 5, 3);
        m.fromP = Field(word, 2, 2);
        m.sriCtl = Field(word, 1, 0);
        break;
    case 4:
        m.ramDir = Field(word, 28, 28);
        m.flow = Field(word, 27, 26);
        m.flushInhibit = Field(word, 25, 25);
        m.target = static_cast<int32_t>(4 * Bits(word, 24, 16));
        m.flagCtl = Field(word, 15, 13);
        m.lslNeg = Field(word, 12, 12);
        m.ramMode = Field(word, 11, 9);
        m.ramField = Field(word, 8, 2);
        m.seq = Field(word, 1, 0);
        break;
    default:
        arithmetic();
        m.srInhibit = Field(word, 18, 18);
        m.flagInhibit = Field(word, 17, 17);
        m.imm = Field(word, 16, 9);
        // This format has no bits for these two, so they are fixed to add the immediate as it
        // stands, with neither complement nor carry.
        m.carryInhibit = 1;
        m.bTrue = 1;
        m.lslNeg = Field(word, 8, 8);
        m.matchOn = Field(word, 7, 6);
        m.flagCtl = Field(word, 5, 3);
        m.circ = Field(word, 2, 2);
        m.seq = Field(word, 1, 0);
        // Here the source can also make the operation eight bits wide, for instance sources 0 and
        // 1, which are the two halves of p.
        m.eightBit = m.aSrc <= 4 || m.aSrc == 7 || m.aDst == 4 || m.aDst == 6;
        break;
    }
    return m;
}

} // namespace

// ---- Sequencer ---------------------------------------------------------------------------------------

void Tpu_Sim_Target::ResetSequencer() {
    m_me.ertWritten = 0;
    m_me.h1 = m_me.h2 = m_me.h3 = m_me.h4 = 0;
    m_me.chanHistory = 0;
    // -1 means no address. vtt_GetPC tests next for it, and a return that runs while ret still
    // holds it ends in the CheckAddress warning.
    m_me.ret = m_me.prefetch = m_me.next = -1;
    m_me.executing = -1;
    m_me.prefetchRollover = m_me.currentRollover = m_me.returnRollover = 0;
    // Mode 3 is the resting state of Sequence, with neither a repeat nor a counted run in
    // progress.
    m_me.mode = 3;
    m_me.returnPending = 0;
    m_me.flush = m_me.previousFlush = 0;
    m_me.tcr1Recency = m_me.tcr2Recency = 0;
}

// Accepts byte addresses 0 to 8188 except BANK_BYTES itself, which is the address just past the
// bank. With rollover allowed that one wraps to 0 and raises the flag; otherwise it is warned
// about and replaced by 0 like the other bad ones. The flag is set here but never cleared, so a
// caller that needs a fresh value clears it first.
[[gnu::always_inline]] inline int32_t Tpu_Sim_Target::CheckAddress(int32_t address, uint8_t& rollover,
                                                                   bool allowRollover) {
    if (address == static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) && allowRollover) {
        rollover = 1;
        return 0;
    }
    if (address >= 0 && address < 8189 && address != static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES)) {
        return address;
    }
    TheScreen().Warning(kBadAddress, "");
    return 0;
}

// Points next at the address and prefetch at the word after it. The address itself may not be the
// end of the bank, but the following word may roll over. Sequence uses this to run the same
// instruction again.
void Tpu_Sim_Target::SetSequencer(int32_t address) {
    uint8_t unused = 0;
    m_me.next = CheckAddress(address, unused, false);
    m_me.prefetch = CheckAddress(m_me.next + 4, m_me.prefetchRollover, true);
}

// Gives the full code address, with the bank added to the bank-relative next, or -1 when there is
// nothing meaningful to report: the scheduler is not in state 2, the coming word is to be flushed,
// or next is out of range.
int32_t Tpu_Sim_Target::vtt_GetPC() {
    if (m_sched.state != 2 || m_me.flush || m_me.next < 0 || m_me.next > 8188) {
        return -1;
    }
    const int32_t at = m_me.next + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) * m_mem->GetCodeBank();
    if (at > 8188) {
        TheScreen().Unrecoverable(
            "A micro-opcode was found with an address outside the expected code space. ", "");
    }
    return at;
}

int32_t Tpu_Sim_Target::ClassifyFormat(uint32_t address) {
    Mem_Access_Data r;
    r.Set(address & ~3u, tpu_reg::PROGRAM_SPACE, MEM_READ_32);
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    return DecodeWord(r.data32).format;
}

void Tpu_Sim_Target::vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) {
    Mem_Access_Data r;
    r.Set(address & ~3u, tpu_reg::PROGRAM_SPACE, MEM_READ_32);
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    const Tpu_Micro m = DecodeWord(r.data32);
    isCall = false;
    // Condition 15 is left out because Branch evaluates it as constantly false, so the outcome
    // depends on the polarity bit alone and is not a real decision.
    isBranch = m.format == 3 && m.cond != 15;
}

// A direct-mapped cache. Comparing the stored word is what keeps it correct: the index comes from
// the bank-relative address, so different banks share slots, and a changed word at the same
// address is decoded again. The mask keeps even an address of -1 inside the table.
[[gnu::always_inline]] inline const Tpu_Micro& Tpu_Sim_Target::Decode(int32_t address, uint32_t word) {
    Tpu_Micro& slot = m_decoded[static_cast<size_t>((address >> 2) & (CODE_WORDS - 1))];
    if (!slot.valid || slot.word != word) {
        slot = DecodeWord(word);
    }
    return slot;
}

// ---- Execute one microinstruction -----------------------------------------------------------------------

int32_t Tpu_Sim_Target::ExecuteMicro(uint32_t word) {
    Tpu_Engine& e = m_me;
    // A TCR write sets its recency to 2. This shift makes it 1 during the next instruction, where
    // ReadABus still returns the old count, and 0 in the one after, where the new count is seen.
    e.tcr1Recency >>= 1;
    e.tcr2Recency >>= 1;
    if (e.currentRollover && !e.flush && Is(TPU_ALERT_ON_BANK_ROLLOVER)) {
        TheScreen().Warning(
            "A preceding instruction was the last one in the bank.\nThis caused a bank rollover "
            "such that you are about to execute the first (rolled-over) instruction in this same "
            "bank.\nThis is probably not what you want. ",
            "");
    }
    // The pipeline moves on before anything executes: next becomes executing, prefetch becomes
    // next, and a new prefetch follows. With executing at 0x10, next is 0x14 and prefetch 0x18. A
    // jump replaces prefetch only, so the word at 0x14 still follows it unless a flush is
    // requested.
    e.executing = e.next;
    e.previousFlush = e.flush;
    // Read before it is cleared, because Sequence must know whether the previous instruction was a
    // return.
    const bool returnWasPending = e.returnPending != 0;
    e.returnPending = 0;
    e.next = e.prefetch;
    e.currentRollover = e.prefetchRollover;
    e.flush = 0;
    e.prefetchRollover = 0;
    e.prefetch = CheckAddress(e.next + 4, e.prefetchRollover, true);
    // Pins sampled by WriteChan enter at stage 2 and reach stage 0 two instructions later, the
    // same moment at which the new channel number reaches h2. Branch can therefore combine the
    // two.
    m_ch.pinStateLatch[0] = m_ch.pinStateLatch[1];
    m_ch.pinStateLatch[1] = m_ch.pinStateLatch[2];
    e.chanHistory = (e.chanHistory << 1) & 0xFFFF;
    e.ertWritten = 0;
    // Shifted oldest first so that no value is lost. h1 is the channel as it stood when this
    // instruction began, h2 one instruction earlier and h3 two earlier; h4 takes no part in the
    // shift.
    e.h3 = e.h2;
    e.h2 = e.h1;
    e.h1 = e.chan;

    const Tpu_Micro& m = Decode(e.executing, word);
    // A flushed slot must not count as executed code.
    if (!e.previousFlush) {
        m_mem->MarkExecuted(static_cast<uint32_t>(
            e.executing + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) * m_mem->GetCodeBank()));
    }
    // RamTransfer takes its indirect address from this copy, so an instruction that also writes
    // diob still addresses with the value from before the write.
    e.diobSnapshot = e.diob;
    int32_t result = m.seq;
    // The order within an instruction matters. The destination is written before the RAM transfer,
    // so a store from p sends the value just computed, and a load into p replaces it. Channel
    // control likewise sees an ert written by the same instruction.
    switch (m.format) {
    case 1:
        e.aBus = ReadABus(m.aSrc);
        ExecutionUnit(m);
        WriteADestination(m.aDst);
        RamTransfer(m, m.ramDir);
        break;
    case 2:
    case 5:
        e.aBus = ReadABus(m.aSrc);
        ExecutionUnit(m);
        WriteADestination(m.aDst);
        ChannelControl(m);
        break;
    case 3:
        Branch(m);
        ChannelControl(m);
        // Format 3 has no sequencing field, its low two bits being the sriCtl field, so it
        // proceeds as result 3, plain continuation.
        result = 3;
        break;
    default:
        FlowControl(m);
        RamTransfer(m, m.ramDir);
        ChannelControl(m);
        break;
    }
    result = Sequence(result, returnWasPending);
    // Bit 2 is set when WriteChan ran two instructions ago. By now h2 is the new channel, and its
    // capture value is loaded into ert at the end of the instruction, over whatever ert held.
    if ((e.chanHistory >> 2) & 1u) {
        e.ert = m_ch.capture[e.h2 & 15];
    }
    return result;
}

// ---- Buses and the execution unit ---------------------------------------------------------------------

[[gnu::always_inline]] inline uint16_t Tpu_Sim_Target::ReadABus(uint32_t source) {
    Tpu_Engine& e = m_me;
    // Returns the count from before the write when the write was made by the immediately preceding
    // instruction.
    auto tcr = [&](uint16_t now, uint16_t before, int32_t recency) -> uint16_t {
        if (recency != 1) {
            return now;
        }
        if (Is(TPU_ALERT_ON_TCRX_RD_WR)) {
            TheScreen().Warning(
                "A sequental TCRx write then read was detected.  In this situation, the PRE-write "
                "TCRx value is used.",
                "");
        }
        return before;
    };
    switch (source) {
    case 0:
        return e.p & 0xFF;
    case 1:
        return static_cast<uint16_t>(e.p >> 8);
    case 2:
        return e.dec;
    case 3:
        // The channel is placed in bits 7 to 4, the position from which destinations 8, 9 and 11
        // take a channel number; channel 5 reads as 0x50.
        return static_cast<uint16_t>(e.chan * 16);
    case 4:
        // h3 and h2 differ exactly when the channel was changed two instructions ago.
        if (e.h3 != e.h2 && Is(TPU_ALERT_ON_READ_MER_N_PLUS_2)) {
            TheScreen().Warning(
                "A \"READ_MER\" instruction was encountered 2 micro-instruction after the channel "
                "register was changed. The result of this operation is undefined.",
                "");
        }
        // The match value goes to ert as a side effect, while the bus itself carries zero.
        e.ert = m_ch.match[e.h3 & 15];
        return 0;
    case 7:
    case 15:
        return 0;
    case 8:
        return e.p;
    case 9:
        return e.a;
    case 10:
        return e.sr;
    case 11:
        return e.diob;
    case 12:
        return tcr(m_time.tcr1, e.tcr1Before, e.tcr1Recency);
    case 13:
        return tcr(m_time.tcr2, e.tcr2Before, e.tcr2Recency);
    case 14:
        return e.ert;
    default:
        TheScreen().Error("An illegal A_BUS_SRC microinstruction has been encountered.", "");
        // After an illegal source the bus keeps its previous value.
        return e.aBus;
    }
}

// Adds the A bus and the B operand, optionally shifts the sum, and leaves the outcome in result
// and the four flags. WriteADestination then stores result, so this has to run between the bus
// read and that call.
[[gnu::always_inline]] inline void Tpu_Sim_Target::ExecutionUnit(const Tpu_Micro& m) {
    Tpu_Engine& e = m_me;
    if (m.format == 5) {
        e.bBus = m.imm;
    } else {
        switch (m.bSrc) {
        case 0:
            e.bBus = e.p;
            break;
        case 1:
            e.bBus = e.a;
            break;
        case 2:
            e.bBus = e.sr;
            break;
        case 3:
            e.bBus = e.diob;
            break;
        case 7:
            e.bBus = 0;
            break;
        default:
            TheScreen().Error("An illegal B_BUS_SRC microinstruction has been encountered.", "");
            break;
        }
    }
    // The flags are computed unconditionally below, and put back from this copy when the
    // instruction inhibits them.
    const uint8_t saved[4] = {e.z, e.c, e.n, e.v};
    // Format 2 decodes with both inhibits set: it neither shifts SR nor changes the flags.
    const bool srShifted = m.srInhibit == 0;
    const bool flagsKept = m.flagInhibit != 0;
    const uint32_t a = e.aBus;
    // Subtraction is complement plus carry: 5 - 3 becomes 5 + 0xFFFC + 1 = 0x10002, which leaves 2
    // in sixteen bits.
    uint32_t b = m.bTrue ? e.bBus : static_cast<uint16_t>(~e.bBus);
    uint32_t carry = m.carryInhibit ? 0 : 1;
    bool negatedZero = false;
    // Complementing the zero source and adding one would give just zero again. This combination
    // instead adds 0x8000, so an A bus of 0 gives 0x8000. The overflow bits are inverted further
    // down for this case, which sets V there when bit 15 of A was clear.
    if (!m.bTrue && carry == 1 && m.bSrc == 7 && m.format != 5) {
        b = 0x8000;
        carry = 0;
        negatedZero = true;
    }
    // The multiply step of a repeated instruction: B is added only when the low bit of SR is one.
    // With A 0, B 3 and SR 1 the sum is 3, the result becomes 1 and SR becomes 0x8000, so the pair
    // holds 3 shifted left by 15. The test must come before SR is shifted.
    if (m.shift == 1 && srShifted && (e.sr & 1u) == 0 && m.seq == 1) {
        b = 0;
    }
    const uint32_t sum = a + b + carry;
    uint32_t r = sum & 0xFFFF;
    // Both expressions work on all bit columns at once, so the eight-bit and sixteen-bit cases
    // differ only in the column picked. For 0x80 + 0x80 column 7 gives overflow and carry both 1.
    uint32_t overflow = (b & a & ~r) | (~a & ~b & r);
    uint32_t carries = (a & (b | ~r)) | (b & ~r);
    if (negatedZero) {
        overflow = ~overflow;
    }
    if (!m.bTrue) {
        // With a complemented operand C means borrow: 5 - 3 carries out of the top and gives C =
        // 0, while 3 - 5 does not and gives C = 1.
        carries = ~carries;
    }
    const int32_t top = m.eightBit ? 7 : 15;
    e.v = static_cast<uint8_t>((overflow >> top) & 1u);
    e.c = static_cast<uint8_t>((carries >> top) & 1u);
    // Must precede the shift of r, because the bit entering the top of SR is the low bit that r is
    // about to lose.
    if (srShifted) {
        e.sr = static_cast<uint16_t>(e.sr >> 1);
        if (m.shift == 1) {
            e.sr = static_cast<uint16_t>(e.sr | ((r & 1u) << 15));
        }
    }
    switch (m.shift) {
    case 0:
        e.c = static_cast<uint8_t>((r >> 15) & 1u);
        r = (r << 1) & 0xFFFF;
        break;
    case 1:
        e.c = static_cast<uint8_t>(r & 1u);
        // When SR shifts along, the seventeenth bit of the sum is kept: a sum of 0x10002 gives
        // 0x8001. Without SR the truncated r is shifted and the same sum gives 1.
        r = srShifted ? (sum >> 1) & 0xFFFF : r >> 1;
        break;
    case 2:
        e.c = static_cast<uint8_t>(r & 1u);
        r = ((r >> 1) | (r << 15)) & 0xFFFF;
        break;
    default:
        break;
    }
    // N and Z describe the value after the shift, whereas V still describes the addition.
    e.n = static_cast<uint8_t>((r >> top) & 1u);
    e.z = static_cast<uint8_t>((m.eightBit ? (r & 0xFF) : r) == 0);
    if (flagsKept) {
        e.z = saved[0];
        e.c = saved[1];
        e.n = saved[2];
        e.v = saved[3];
    }
    e.result = static_cast<uint16_t>(r);
}

// Changes chan at once, but h1 follows only at the next instruction, so a direct RAM transfer or
// pin change belonging to this one still acts on the old channel. The pins are sampled now for
// later branches, and the history bit schedules the loading of ert.
void Tpu_Sim_Target::WriteChan(uint32_t channel) {
    m_me.chan = static_cast<uint8_t>(channel & 15);
    m_ch.pinStateLatch[2] = ChannelPins();
    m_me.chanHistory |= 1;
    // Takes the new channel out of the set allowed to match and lets the others back in. All ones
    // means that no channel is held out, and this state is left alone.
    if (m_ch.nextMe != 0xFFFF) {
        m_ch.nextMe = static_cast<uint16_t>(~(1u << m_me.chan));
    }
}

[[gnu::always_inline]] inline void Tpu_Sim_Target::WriteADestination(uint32_t destination) {
    Tpu_Engine& e = m_me;
    const uint16_t r = e.result;
    switch (destination) {
    case 0:
        e.a = r;
        break;
    case 1:
        e.sr = r;
        break;
    case 2:
        e.ert = r;
        e.ertWritten = 1;
        break;
    case 3:
        e.diob = r;
        break;
    case 4:
        // The low byte of the result goes to the high half: a result of 0x1234 makes the high byte
        // of p 0x34.
        e.p = static_cast<uint16_t>((e.p & 0x00FF) | ((r & 0xFF) << 8));
        break;
    case 6:
        e.p = static_cast<uint16_t>((e.p & 0xFF00) | (r & 0xFF));
        break;
    case 7:
        e.p = r;
        break;
    case 8: {
        e.link = static_cast<uint8_t>((r >> 4) & 15);
        const uint16_t bit = static_cast<uint16_t>(1u << e.link);
        if ((m_ch.lsl & bit) && Is(TPU_ALERT_ON_LSR_SET_WHEN_SET)) {
            TheScreen().Warning("A Link Service Request (LSR) has been issued to a TPU Channel\nWhen the "
                                "channel's LSR bit is "
                                "already set.\n\nIn this case only a single LSR thread actually "
                                "occurs,\nwhich is perhaps not "
                                "what you want, eh???\n\n\r\nNote that this message can be disabled in the "
                                "\"Messages\" dialog "
                                "box.\r\nSelect the \"Messages\" sub-menu from the \"Options\" menu.",
                                "");
        }
        SetLsl(static_cast<uint16_t>(m_ch.lsl | bit));
        if (GetTrace().Wants(TRACE_EVENT_SET)) {
            GetTrace().RecordEventSet(GetTime(), 1, e.link);
        }
        break;
    }
    case 9:
        WriteChan(r >> 4);
        break;
    case 10:
        e.dec = static_cast<uint8_t>(r & 15);
        break;
    // Splits one result in two: 0x53 selects channel 5 and loads dec with 3.
    case 11:
        WriteChan(r >> 4);
        e.dec = static_cast<uint8_t>(r & 15);
        break;
    case 12:
        // The old count has to be saved before it is overwritten, since the next instruction still
        // reads it.
        e.tcr1Before = m_time.tcr1;
        m_time.tcr1 = r;
        e.tcr1Recency = 2;
        break;
    case 13:
        e.tcr2Before = m_time.tcr2;
        m_time.tcr2 = r;
        e.tcr2Recency = 2;
        break;
    case 15:
        break;
    default:
        TheScreen().Error("An illegal A_BUS_DST microinstruction has been encountered.", "");
        break;
    }
}

// ---- Parameter RAM transfers --------------------------------------------------------------------------

void Tpu_Sim_Target::RamTransfer(const Tpu_Micro& m, uint32_t direction) {
    // Bit 2 of the mode picks the register, p or diob, and the low two bits pick the way the
    // parameter is addressed. Modes 3 and 7 transfer nothing.
    const uint32_t mode = m.ramMode;
    if (mode == 3 || mode == 7) {
        return;
    }
    Tpu_Engine& e = m_me;
    uint16_t& reg = mode < 4 ? e.p : e.diob;
    int32_t channel = 0;
    int32_t parameter = 0;
    switch (mode & 3) {
    case 0:
        channel = e.h1;
        parameter = m.ramField & 7;
        break;
    case 1:
        // The address sits in bits 7 to 1 and bit 0 is ignored: 0x5A selects channel 5, parameter
        // 5.
        channel = (e.diobSnapshot >> 4) & 15;
        parameter = (e.diobSnapshot >> 1) & 7;
        break;
    default:
        channel = (m.ramField >> 3) & 15;
        parameter = m.ramField & 7;
        break;
    }
    // From type 2 on, bit 6 of the field replaces the data by zero. In mode 0 this applies to
    // loads, in mode 5 to stores and in mode 4 to both; such a load clears the register without
    // reading the parameter RAM.
    const bool zero = GetTpuType() >= 2 && ((m.ramField >> 6) & 1u) &&
                      ((mode == 0 && direction == 0) || mode == 4 || (mode == 5 && direction == 1));
    if (direction == 0) {
        reg = zero ? 0 : ReadParameter(channel, parameter, true, true);
    } else {
        WriteParameter(channel, parameter, zero ? 0 : reg, true);
    }
}

// ---- Channel control ------------------------------------------------------------------------------------

[[gnu::always_inline]] inline void Tpu_Sim_Target::PinControl(uint32_t pac, uint32_t tbs, uint32_t psc) {
    const int32_t h1 = m_me.h1 & 15;
    const uint16_t bit = static_cast<uint16_t>(1u << h1);
    if (pac <= 3) {
        m_ch.pinAction[h1] = static_cast<uint8_t>(pac);
    }
    auto assign = [&](uint16_t& mask, bool on) {
        mask = static_cast<uint16_t>(on ? (mask | bit) : (mask & ~bit));
    };
    // Codes 0 to 7 are three independent bits: output, capture from TCR2, match on TCR2. Code 5
    // means output, capture from TCR1 and match on TCR2.
    if (tbs <= 7) {
        assign(m_ch.direction, (tbs & 4) != 0);
        assign(m_ch.captureTcr2, (tbs & 2) != 0);
        assign(m_ch.matchTcr2, (tbs & 1) != 0);
    } else if (GetTpuType() >= 2) {
        // Code 13 negates MRL, 11 negates TDL and 9 negates both; the latches change at the next
        // hardware update.
        if (tbs == 13 || tbs == 9) {
            PendMrlNegation(h1);
        }
        if (tbs == 11 || tbs == 9) {
            PendTdlNegation(h1);
        }
    }
    // Only an output is driven. psc 1 forces high, 2 low, 3 leaves the pin, and 0 applies the
    // stored action, which may have been set a few lines up, so this step must stay last.
    if ((m_ch.direction & bit) && psc != 3) {
        const int32_t pin = FIRST_CHANNEL_PIN + h1;
        uint32_t action = psc == 1 ? 1 : psc == 2 ? 2 : m_ch.pinAction[h1] & 3u;
        if (action == 1) {
            SetPinBit(pin, true);
        } else if (action == 2) {
            SetPinBit(pin, false);
        } else if (action == 3) {
            SetPinBit(pin, !PinBit(pin));
        }
    }
}

// The steps act on channel numbers of different age: flags, match setup and sri use h2, latch
// negation and pin control use h1, and the link and interrupt bits use h4. After a channel change
// they therefore switch over at different instructions.
[[gnu::always_inline]] inline void Tpu_Sim_Target::ChannelControl(const Tpu_Micro& m) {
    Tpu_Engine& e = m_me;
    const int32_t h2 = e.h2 & 15;
    const uint16_t bit2 = static_cast<uint16_t>(1u << h2);
    if (m.flagCtl < 6) {
        // Each pair of codes belongs to one flag and the low bit is the new value: 3 sets flag1, 4
        // clears flag2, and 6 and 7 change nothing.
        uint16_t& flag = m.flagCtl < 2 ? m_ch.flag0 : m.flagCtl < 4 ? m_ch.flag1 : m_ch.flag2;
        flag = static_cast<uint16_t>((m.flagCtl & 1) ? (flag | bit2) : (flag & ~bit2));
    }
    if (m.tdlNeg == 0) {
        PendTdlNegation(e.h1);
    }
    if (m.mrlNeg == 0) {
        PendMrlNegation(e.h1);
    }
    if (m.lslNeg == 0) {
        const int32_t h4 = e.h4 & 15;
        // Sampled before the clear so that the trace shows only requests that were really pending.
        const bool was = ((m_ch.lsl >> h4) & 1u) != 0;
        SetLsl(static_cast<uint16_t>(m_ch.lsl & ~(1u << h4)));
        if (was && GetTrace().Wants(TRACE_EVENT_CLR)) {
            GetTrace().RecordEventClear(GetTime(), static_cast<uint32_t>(vtt_GetPC()), 1,
                                        static_cast<uint32_t>(h4));
        }
    }
    PinControl(m.pac, m.tbs, m.psc);
    if (m.circ == 0) {
        CisrPort().Write16(static_cast<uint16_t>(CisrPort().Read16() | (1u << (e.h4 & 15))));
    }
    // The value normally comes from ert. If the channel changed two instructions ago, the reload
    // of ert from the new channel's capture happens only after this step, so the capture is taken
    // directly, unless this very instruction wrote ert.
    if (m.format == 2 && m.writeMer == 0) {
        uint16_t value = e.ert;
        if (e.h2 != e.h1 && Is(TPU_ALERT_ON_WMER_N_PLUS_1)) {
            TheScreen().Warning(
                "A \"WRITE_MER\" instruction was encountered 1 micro-instruction after the channel "
                "register was changed. The result of this operation is undefined.",
                "");
        } else if (e.h3 != e.h2 && !e.ertWritten) {
            value = m_ch.capture[h2];
        }
        PendMatchWrite(h2, value);
        PendMrleSet(h2);
    }
    if (m.format == 3 && m.fromP == 0) {
        // Runs after the fields of the instruction itself and so overrides them. For p = 0x89, psc
        // is 1, pac is 2 and tbs is 4: the channel becomes an output on TCR1, is driven high now
        // and stores the action to go low.
        PinControl((e.p >> 2) & 7u, (e.p >> 5) & 15u, e.p & 3u);
    }
    if (m.sriCtl == 0) {
        m_ch.sri = static_cast<uint16_t>(m_ch.sri & ~bit2);
    } else if (m.sriCtl == 1) {
        m_ch.sri = static_cast<uint16_t>(m_ch.sri | bit2);
        // Unlike tdlNeg, this clears TDL at once instead of leaving it for the hardware update.
        SetTdl(static_cast<uint16_t>(m_ch.tdl & ~(1u << (e.h1 & 15))));
    }
    if (m.matchOn == 0) {
        m_ch.matchOnEqual = static_cast<uint16_t>(m_ch.matchOnEqual & ~bit2);
    } else if (m.matchOn == 1) {
        m_ch.matchOnEqual = static_cast<uint16_t>(m_ch.matchOnEqual | bit2);
    }
}

// ---- Flow control and branches ----------------------------------------------------------------------------

void Tpu_Sim_Target::FlowControl(const Tpu_Micro& m) {
    Tpu_Engine& e = m_me;
    if (m.flushInhibit == 0) {
        e.flush = 1;
    }
    switch (m.flow) {
    case 0:
        // An explicit target replaces the rolled-over prefetch and its rollover.
        e.prefetchRollover = 0;
        e.prefetch = CheckAddress(m.target, e.prefetchRollover, true);
        break;
    case 1:
        e.called = 1;
        // For a call at 0x100, next is 0x104 and prefetch 0x108. Without a flush the word at 0x104
        // still runs before the subroutine, so the return goes to 0x108; with a flush it is
        // skipped now and becomes the return point.
        if (m.flushInhibit) {
            e.ret = e.prefetch;
            e.returnRollover = e.prefetchRollover;
            e.prefetchRollover = 0;
        } else {
            e.ret = e.next;
            e.returnRollover = e.currentRollover;
            e.prefetchRollover = 0;
        }
        e.prefetch = CheckAddress(m.target, e.prefetchRollover, true);
        break;
    case 2:
        if (!e.called && Is(TPU_ALERT_ON_BAD_SUB_RTN)) {
            TheScreen().Warning(
                "A \"RETURN\" statement was encountered but there has not been a CALL statement since "
                "the last Time Slot Transition.",
                "");
        }
        e.prefetchRollover = e.returnRollover;
        e.prefetch = CheckAddress(e.ret, e.prefetchRollover, true);
        // Tells Sequence that the next instruction sits in the slot after a return, which matters
        // if that instruction repeats itself.
        e.returnPending = 1;
        break;
    default:
        break;
    }
}

void Tpu_Sim_Target::Branch(const Tpu_Micro& m) {
    Tpu_Engine& e = m_me;
    const int32_t h2 = e.h2 & 15;
    bool condition = false;
    switch (m.cond) {
    case 0:
        // After an unshifted subtraction this is signed less-than, and the next case is unsigned
        // lower-or-same, because C then means borrow.
        condition = (e.n ^ e.v) != 0;
        break;
    case 1:
        condition = e.c || e.z;
        break;
    case 2:
        condition = e.v != 0;
        break;
    case 3:
        condition = e.n != 0;
        break;
    case 4:
        condition = e.c != 0;
        break;
    case 5:
        condition = e.z != 0;
        break;
    case 6:
        condition = ((m_ch.flag1 >> h2) & 1u) != 0;
        break;
    case 7:
        condition = ((m_ch.flag0 >> h2) & 1u) != 0;
        break;
    case 8:
        // Conditions 8 and 9 use bits 1 and 0 in swapped order; from 10 to 12 the bit number
        // follows the condition.
        condition = (e.branchPla >> 1) & 1u;
        break;
    case 9:
        condition = e.branchPla & 1u;
        break;
    case 10:
        condition = (e.branchPla >> 2) & 1u;
        break;
    case 11:
        condition = (e.branchPla >> 3) & 1u;
        break;
    case 12:
        condition = (e.branchPla >> 4) & 1u;
        break;
    case 13:
        // From type 2 on, tbs 14 selects the live pin. Otherwise the level sampled when the
        // channel was last changed is used, however the pin has moved since.
        condition = GetTpuType() >= 2 && m.tbs == 14 ? PinBit(FIRST_CHANNEL_PIN + h2)
                                                     : ((m_ch.pinStateLatch[0] >> h2) & 1u) != 0;
        break;
    case 14:
        if (GetTpuType() >= 2) {
            condition = ((m_ch.flag2 >> h2) & 1u) != 0;
        } else {
            TheScreen().Error(
                "An illegal TPU1 branch has been encountered.This bit encoding is for branching on "
                "FLAG2 and is only valid for TPU2.",
                "");
            condition = false;
        }
        break;
    default:
        // Condition 15 lands here: polarity 0 then makes the branch unconditional, and polarity 1
        // means it is not taken.
        condition = false;
        break;
    }
    const uint32_t at = static_cast<uint32_t>(e.executing + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) *
                                                                m_mem->GetCodeBank());
    uint16_t flags = 0;
    if (condition == (m.polarity != 0)) {
        // The flush applies only when the branch is taken; on fall-through the next word executes
        // normally.
        if (m.flushInhibit == 0) {
            e.flush = 1;
        }
        e.prefetchRollover = 0;
        e.prefetch = CheckAddress(m.target, e.prefetchRollover, true);
        m_mem->MarkWord(at, MARK_TAKEN, flags);
    } else {
        m_mem->MarkWord(at, MARK_NOT_TAKEN, flags);
    }
}

// ---- Sequencing ---------------------------------------------------------------------------------------

[[gnu::always_inline]] inline int32_t Tpu_Sim_Target::Sequence(int32_t result, bool returnWasPending) {
    Tpu_Engine& e = m_me;
    if (result == 2) {
        e.currentRollover = e.prefetchRollover = 0;
        e.tcr1Recency = e.tcr2Recency = 0;
    }
    // Repeats the instruction while dec counts down. The first pass only enters mode 1, so dec = 2
    // gives three passes and dec = 15 gives sixteen. The last pass leaves the advanced addresses
    // alone, sets dec to 15 and reports 3 instead of 1.
    if (result == 1) {
        bool over = false;
        if (e.mode != 1) {
            SetSequencer(e.executing);
            e.mode = 1;
        } else {
            e.dec = static_cast<uint8_t>((e.dec - 1) & 15);
            if (e.dec != 0) {
                SetSequencer(e.executing);
            } else {
                e.dec = 15;
                e.mode = 3;
                result = 3;
                over = true;
            }
        }
        // A repeated instruction in the slot after a return must still be followed by the return
        // address, so prefetch is restored on each pass. On the last pass next already holds that
        // address, and prefetch moves one word beyond it.
        if (returnWasPending) {
            e.returnPending = 1;
            e.prefetch = e.ret;
            if (over) {
                e.prefetch = CheckAddress(e.ret + 4, e.prefetchRollover, true);
            }
        }
    }
    // Arms a counted run. The arming instruction is not counted; with dec = 2 the next two
    // instructions run and control then goes to ret. Testing the old value for 1 makes a dec of 0
    // run sixteen instructions.
    if (result == 0) {
        e.mode = 4;
    } else if (result == 2 || result == 3) {
        if (e.mode == 4) {
            e.mode = 0;
        }
        if (e.mode == 0) {
            const uint8_t was = e.dec;
            e.dec = static_cast<uint8_t>((e.dec - 1) & 15);
            if (was == 1) {
                e.dec = 15;
                e.mode = 6;
            }
        }
        if (e.mode == 6) {
            uint8_t unused = 0;
            // Replaces next itself and not just prefetch, so no further word runs before the
            // return address is reached.
            e.next = CheckAddress(e.ret, unused, false);
            e.prefetch = CheckAddress(e.next + 4, e.prefetchRollover, true);
            e.mode = 3;
        }
    }
    return result;
}
