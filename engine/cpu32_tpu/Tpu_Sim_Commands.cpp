// What scripts, windows and dialogs reach of the TPU simulator: its script commands, its settings, the
// pin names and current channel, the interrupt-service scripts, and the behaviour and vector
// operations that pass on to the logic-analyzer data and the behaviour data.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>

namespace {

// vtt_CreateIsrScripts passes this kind to AddIsrScript for each of its sixteen scripts.
constexpr int32_t kIsrScriptKind = 4;

// A read answers every width view of the request, as the window fields read the one their kind names.
void Answer(Setting_Access_Data& d, uint32_t v) {
    // Because every view is filled, a case can answer without looking at valueKind. A value of
    // 0x1234 leaves 0x34 in value8 and the whole number in value16, value24 and value32.
    d.SetBit1(v);
    d.SetBits2(v);
    d.SetBits3(v);
    d.SetBits4(v);
    d.SetBits5(v);
    d.value8 = static_cast<uint8_t>(v);
    d.value16 = static_cast<uint16_t>(v);
    d.value24 = v & 0xFFFFFFu;
    d.value32 = v;
}

// Takes the written number from the one view that valueKind names; a kind without a case here is
// read from value32. The number is not cut to the width of its destination, so the callers mask or
// cast it themselves.
uint32_t Written(const Setting_Access_Data& d) {
    switch (d.valueKind) {
    case uad_kind::V16:
        return d.value16;
    case uad_kind::V8:
        return d.value8;
    case uad_kind::BITS5:
        return d.Bits5();
    case uad_kind::BITS4:
        return d.Bits4();
    case uad_kind::BITS3:
        return d.Bits3();
    case uad_kind::BITS2:
        return d.Bits2();
    case uad_kind::BIT1:
        return d.Bit1();
    default:
        return d.value32;
    }
}

// A bit of a 16-bit mask read or written through the request.
void MaskBit(Setting_Access_Data& d, uint16_t& mask, int32_t n) {
    // n must lie in 0 to 15, which callers get from ChannelOf or by masking with 15. A write looks
    // at the lowest bit of the value and leaves the other channels alone: with mask 0x0005 and n =
    // 1, writing 1 gives 0x0007, while writing 2 clears bit 1. The mask is stored directly, with
    // no setter called, so this suits state that needs no reaction to a change.
    if (d.direction == 0) {
        Answer(d, (mask >> n) & 1u);
    } else {
        const uint16_t bit = static_cast<uint16_t>(1u << n);
        mask = static_cast<uint16_t>((Written(d) & 1u) ? (mask | bit) : (mask & ~bit));
    }
}

// A null path is treated as an empty one before the settings turn it into a full path. The result
// is returned by value, so a caller must keep it alive for as long as it uses what path() gives.
File_Name Resolved(const char* path) {
    File_Name file;
    file.set(path ? path : "");
    TheSettings().MakeFullPath(file);
    return file;
}

} // namespace

// ---- Settings ------------------------------------------------------------------------------------------

int32_t Tpu_Sim_Target::ChannelOf(const Setting_Access_Data& data, bool serviced) const {
    // Addresses 16 and 32 stand for the current channel: h4 when serviced is set, otherwise chan.
    // Other numbers are clamped, so -3 gives 0 and 20 gives 15, and the result can index the
    // sixteen-entry channel arrays and shift the 16-bit masks.
    const int32_t index = static_cast<int32_t>(data.address);
    if (index == 16 || index == 32) {
        return serviced ? (m_me.h4 & 15) : m_me.chan;
    }
    return index < 0 ? 0 : index > 15 ? 15 : index;
}

// Returns true once the id is dealt with, even if the answer is "not valid" or the write is
// ignored. False tells vtt_SettingxAccess to try the next group, so a new case must return true or
// the request will travel on to the base class.
bool Tpu_Sim_Target::SequencerSetting(Setting_Access_Data& d) {
    const bool read = d.direction == 0;
    switch (d.id) {
    case setting_id::ETPU_SRL:
    case setting_id::ETPU_SGL:
    case setting_id::ETPU_THREAD_STEPS:
    case setting_id::ETPU_THREAD_CLOCKS:
    case setting_id::ETPU_CHANNEL_UTILIZATION_TEXT:
    case setting_id::ETPU_UTILIZATION_TEXT:
    case setting_id::ETPU_LONGEST_STEPS:
    case setting_id::ETPU_LONGEST_ADDRESS:
    case setting_id::ETPU_LONGEST_TIME:
        // A write to one of these ids is left unhandled, so it passes on to the later groups and
        // at last to the base class. The matching cases below can therefore answer without testing
        // the direction again. Other read-only ids in this method accept a write and ignore it.
        if (!read) {
            return false;
        }
        break;
    default:
        break;
    }
    switch (d.id) {
    case setting_id::ETPU_SRL:
        Answer(d, m_sched.srl);
        return true;
    case setting_id::ETPU_SGL:
        Answer(d, m_sched.sgl);
        return true;
    case setting_id::ETPU_LSR_MASK:
        if (read) {
            Answer(d, m_ch.lsl);
        } else {
            // The whole mask goes through SetLsl instead of being assigned to m_ch.lsl, as the
            // single-channel setting ETPU_LSR does too; a plain assignment would bypass whatever
            // the setter does on a change.
            SetLsl(static_cast<uint16_t>(Written(d)));
        }
        return true;
    case setting_id::ETPU_PENDING_REQUESTS:
        if (read) {
            // A channel counts as pending when its tdl or mrl bit is set and its sri bit is not.
            // With tdl 0x0001, mrl 0x0006 and sri 0x0002 the answer is 0x0005. Link requests in
            // lsl are not part of it.
            Answer(d, static_cast<uint16_t>((m_ch.tdl | m_ch.mrl) & ~m_ch.sri));
        }
        return true;
    case setting_id::ETPU_TIME_SLOTS:
        if (read) {
            d.text = TimeSlotText();
        }
        return true;
    case setting_id::ETPU_TCR1:
    case setting_id::ETPU_TCR2: {
        // The reference lets both counters share one read and one write path; a written value is
        // cut to 16 bits.
        uint16_t& tcr = d.id == setting_id::ETPU_TCR1 ? m_time.tcr1 : m_time.tcr2;
        if (read) {
            Answer(d, tcr);
        } else {
            tcr = static_cast<uint16_t>(Written(d));
        }
        return true;
    }
    case setting_id::ETPU_TCRCLK:
        if (read) {
            Answer(d, m_pinPort.GetBit(TCR2_PIN));
        } else {
            // The clock input is a node of the pin port, so a write here drives the same node as
            // the CMD_TCR2_HI and CMD_TCR2_LO script commands.
            m_pinPort.SetBit(TCR2_PIN, Written(d) & 1u);
        }
        return true;
    case setting_id::ETPU_CHANNEL_HISTORY:
        if (read) {
            // Index 0 is the present channel and 1 to 3 go back through h1 to h3. The index is
            // masked to two bits, so 5 reads h1, and the answer to four bits, so an entry of -1
            // reads as 15.
            const int32_t history[4] = {m_me.chan, m_me.h1, m_me.h2, m_me.h3};
            Answer(d, static_cast<uint32_t>(history[d.index & 3]) & 15u);
        }
        return true;
    case setting_id::ETPU_PC:
    case tpu_setting::RETURN_ADDRESS:
    case tpu_setting::PREFETCH_ADDRESS:
        if (read) {
            const int32_t address = d.id == setting_id::ETPU_PC           ? m_me.next
                                    : d.id == tpu_setting::RETURN_ADDRESS ? m_me.ret
                                                                          : m_me.prefetch;
            // The addresses are held as signed numbers but answered as 16 bits, so a prefetch of
            // -1, which the next case treats as no prefetch, reads as 0xFFFF.
            Answer(d, static_cast<uint16_t>(address));
        }
        return true;
    case tpu_setting::PREFETCH_WORD:
        if (read) {
            // With no prefetch address there is no word to show, and the request must end before
            // -1 is used to form a memory address.
            if (m_me.prefetch == -1) {
                d.valid = 0;
                return true;
            }
            Mem_Access_Data r;
            // The prefetch address is relative to its bank, so the start of the current code bank
            // is added before the program space is read. Clearing the two lowest bits gives the
            // start of the 32-bit word: in bank 0, address 0x106 reads the word at 0x104.
            r.Set(static_cast<uint32_t>(m_me.prefetch + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) *
                                                            m_mem->GetCodeBank()) &
                      ~3u,
                  tpu_reg::PROGRAM_SPACE, MEM_READ_32);
            r.ClearMarks();
            m_mem->vmm_MemAccess(r);
            // A word equal to the breakpoint marker is reported as not valid, so that the marker
            // is not displayed as if it were a microinstruction.
            if (r.data32 == BREAKPOINT_MARKER) {
                d.valid = 0;
                return true;
            }
            // While flush is set, all ones are answered in place of the word read from memory.
            Answer(d, m_me.flush ? 0xFFFFFFFFu : r.data32);
        }
        return true;
    case tpu_setting::SEQUENCER_MODE_TEXT:
        if (read) {
            // Modes 0 and 4 share one text. All three texts are padded to eleven characters, so a
            // shorter one fully covers a longer one in a fixed-width field.
            d.text = m_me.mode == 0 || m_me.mode == 4 ? "WITH Suben "
                     : m_me.mode == 1                 ? "WITH Repeat"
                                                      : "Inactive   ";
        }
        return true;
    case tpu_setting::CODE_BANK:
    case tpu_setting::ENTRY_BANK:
        // The type is tested before the direction, so on type 1 a write changes no bank and is
        // marked not valid just like a read. On later types the code bank is kept by the memory
        // object, while the entry bank goes through this target's own read and write operations.
        if (GetTpuType() == 1) {
            d.valid = 0;
        } else if (read) {
            Answer(d, static_cast<uint32_t>(d.id == tpu_setting::CODE_BANK ? m_mem->GetCodeBank()
                                                                           : ReadEntryBank()));
        } else if (d.id == tpu_setting::CODE_BANK) {
            m_mem->SetCodeBank(Written(d));
        } else {
            WriteEntryBank(Written(d));
        }
        return true;
    case setting_id::ETPU_THREAD_STEPS:
    case setting_id::ETPU_THREAD_CLOCKS: {
        // A negative threadSteps means there is no current count, and the last thread's count is
        // used instead. A step takes two clocks, so 7 steps are answered as 14 for
        // ETPU_THREAD_CLOCKS.
        const int32_t steps = m_sched.threadSteps >= 0 ? m_sched.threadSteps : m_sched.lastThreadSteps;
        Answer(d, static_cast<uint32_t>(d.id == setting_id::ETPU_THREAD_STEPS ? steps : 2 * steps));
        return true;
    }
    case setting_id::ETPU_CHANNEL_UTILIZATION_TEXT:
        d.text = SummaryText(ChannelOf(d, true), d.index);
        return true;
    case setting_id::ETPU_UTILIZATION_TEXT:
        d.text = SummaryText(d.index >= 0 && d.index <= 16 ? ChannelOf(d, true) : -1, 3);
        return true;
    case setting_id::ETPU_LONGEST_STEPS:
    case setting_id::ETPU_LONGEST_ADDRESS:
    case setting_id::ETPU_LONGEST_TIME: {
        int32_t steps = 0;
        int32_t address = -1;
        Time96 time;
        WorstCaseThread(ChannelOf(d, true), steps, address, time);
        // The step count is answered even when it is Tpu_Thread_Stats::NONE, so a reader of this
        // setting has to recognise that value itself. The address and the time are marked not
        // valid in that case.
        if (d.id == setting_id::ETPU_LONGEST_STEPS) {
            Answer(d, static_cast<uint32_t>(steps));
        } else if (steps == Tpu_Thread_Stats::NONE) {
            d.valid = 0;
        } else if (d.id == setting_id::ETPU_LONGEST_ADDRESS) {
            // The address goes into the address field and value32 alone; the narrower views are
            // left as they came.
            d.address = static_cast<uint32_t>(address);
            d.value32 = static_cast<uint32_t>(address);
        } else {
            // Starts from one clock period and multiplies it in place by two clocks for each step,
            // so a longest thread of 10 steps gives 20 clock periods. NONE has been ruled out
            // above and cannot reach the multiplication.
            d.time = Time96{0, 0, GetClockPeriod(), 0};
            Time96::MulU32(d.time, 2u * static_cast<uint32_t>(steps));
        }
        return true;
    }
    case tpu_setting::MICROINSTRUCTIONS:
        if (read) {
            int32_t type = 0;
            int32_t bytes = 0;
            if (vtt_GetMemoryConfig(type, bytes) != 0) {
                d.valid = 0;
            } else {
                // A microinstruction takes four bytes, so 2048 bytes are answered as 512.
                // CMD_SET_TPU_TYPE makes the opposite conversion from its size argument.
                Answer(d, static_cast<uint32_t>(bytes / 4));
            }
        }
        return true;
    case tpu_setting::ISR_FILE_NAME:
        if (read) {
            d.path.set("");
            d.text = "";
        }
        return true;
    default:
        return false;
    }
}

// Serves the execution unit's registers through a few local helpers, each of which reads or writes
// one width. As in the other groups, true means the id was handled and false passes the request
// on.
bool Tpu_Sim_Target::EngineSetting(Setting_Access_Data& d) {
    Tpu_Engine& e = m_me;
    const bool read = d.direction == 0;
    const uint32_t v = read ? 0 : Written(d);
    auto reg16 = [&](uint16_t& r) {
        if (read) {
            Answer(d, r);
        } else {
            r = static_cast<uint16_t>(v);
        }
    };
    // A write keeps the low four bits, so 0x1F is stored as 15. For chan this keeps a written
    // value within the sixteen channels that other code indexes with it.
    auto reg4 = [&](uint8_t& r) {
        if (read) {
            Answer(d, r);
        } else {
            r = static_cast<uint8_t>(v & 15u);
        }
    };
    auto flag = [&](uint8_t& r) {
        if (read) {
            Answer(d, r);
        } else {
            r = static_cast<uint8_t>(v & 1u);
        }
    };
    // The branch conditions are packed in branchPla, bits 0 to 4 in the order of the cases below.
    // A write changes one bit and keeps the rest: with 0x12, setting bit 3 gives 0x1A. It leaves
    // the channel's own latches and the HSQR register alone, so what a branch sees can differ from
    // them.
    auto plaBit = [&](int32_t bit) {
        if (read) {
            Answer(d, (e.branchPla >> bit) & 1u);
        } else {
            e.branchPla = static_cast<uint8_t>((e.branchPla & ~(1u << bit)) | ((v & 1u) << bit));
        }
    };
    // Masked because h2 is used below as a shift count and as an offset to a pin node, and an
    // out-of-range history entry must not reach either.
    const int32_t h2 = e.h2 & 15;
    switch (d.id) {
    case setting_id::ETPU_A:
        reg16(e.a);
        return true;
    case setting_id::ETPU_DIOB:
        reg16(e.diob);
        return true;
    case setting_id::ETPU_SR:
        reg16(e.sr);
        return true;
    case tpu_setting::ERT:
        reg16(e.ert);
        return true;
    case setting_id::ETPU_P_31_0:
        reg16(e.p);
        return true;
    case tpu_setting::P_HIGH:
    case tpu_setting::P_LOW: {
        const int32_t shift = d.id == tpu_setting::P_HIGH ? 8 : 0;
        if (read) {
            Answer(d, (e.p >> shift) & 0xFFu);
        } else {
            // Replaces one half of p and keeps the other: with p = 0x1234, writing 0xAB to P_HIGH
            // gives 0xAB34.
            e.p = static_cast<uint16_t>((e.p & ~(0xFFu << shift)) | ((v & 0xFFu) << shift));
        }
        return true;
    }
    case tpu_setting::DEC:
        reg4(e.dec);
        return true;
    case setting_id::ETPU_LINK:
        reg4(e.link);
        return true;
    case setting_id::ETPU_CHAN:
        reg4(e.chan);
        return true;
    case tpu_setting::A_BUS:
    case tpu_setting::B_BUS:
    case tpu_setting::RESULT_BUS:
        // The bus values can be read but not set; a write counts as handled and has no effect.
        if (read) {
            Answer(d, d.id == tpu_setting::A_BUS ? e.aBus : d.id == tpu_setting::B_BUS ? e.bBus : e.result);
        }
        return true;
    case setting_id::ETPU_Z:
        flag(e.z);
        return true;
    case setting_id::ETPU_C_FLAG:
        flag(e.c);
        return true;
    case setting_id::ETPU_N:
        flag(e.n);
        return true;
    case setting_id::ETPU_V:
        flag(e.v);
        return true;
    case tpu_setting::BRANCH_MRL:
        plaBit(0);
        return true;
    case tpu_setting::BRANCH_TDL:
        plaBit(1);
        return true;
    case setting_id::ETPU_SAMPLED_LSR:
        plaBit(2);
        return true;
    case tpu_setting::BRANCH_HSQ1:
        plaBit(3);
        return true;
    case tpu_setting::BRANCH_HSQ0:
        plaBit(4);
        return true;
    case tpu_setting::H2_FLAG2:
    case tpu_setting::H2_PIN:
        // On type 1 these two settings are answered as not valid for both directions, before the
        // flag mask or the pin port is touched.
        if (GetTpuType() == 1) {
            d.valid = 0;
        } else if (d.id == tpu_setting::H2_FLAG2) {
            MaskBit(d, m_ch.flag2, h2);
        } else if (read) {
            Answer(d, m_pinPort.GetBit(FIRST_CHANNEL_PIN + h2));
        } else {
            m_pinPort.SetBit(FIRST_CHANNEL_PIN + h2, v & 1u);
        }
        return true;
    case tpu_setting::H2_FLAG1:
        MaskBit(d, m_ch.flag1, h2);
        return true;
    case tpu_setting::H2_FLAG0:
        MaskBit(d, m_ch.flag0, h2);
        return true;
    case tpu_setting::H2_PIN_STATE_LATCH:
        MaskBit(d, m_ch.pinStateLatch[0], h2);
        return true;
    default:
        return false;
    }
}

// Handles the state held per channel. Most cases take the channel from ChannelOf with serviced
// false, so addresses 16 and 32 mean chan; PARAMETER_RAM and the HSQR bits choose theirs
// differently.
bool Tpu_Sim_Target::ChannelSetting(Setting_Access_Data& d) {
    const bool read = d.direction == 0;
    const uint32_t v = read ? 0 : Written(d);
    const int32_t c = ChannelOf(d, false);
    // Latches behind event registers: a write goes through the register's setter.
    auto latch = [&](uint16_t mask, void (Tpu_Sim_Target::*set)(uint16_t)) {
        if (read) {
            Answer(d, (mask >> c) & 1u);
        } else {
            // The setter takes the whole register, so the other channels' bits are passed along
            // unchanged. With mrl 0x0004, writing 1 for channel 0 calls SetMrl with 0x0005.
            const uint16_t bit = static_cast<uint16_t>(1u << c);
            (this->*set)(static_cast<uint16_t>((v & 1u) ? (mask | bit) : (mask & ~bit)));
        }
    };
    switch (d.id) {
    case tpu_setting::PARAMETER_RAM: {
        // The index packs both numbers, three bits for the parameter and four above them for the
        // channel: 0x2B is channel 5, parameter 3. The channel worked out by ChannelOf is not used
        // here.
        const int32_t channel = (d.index >> 3) & 15;
        const int32_t parameter = d.index & 7;
        // A parameter that does not exist reads as not valid, while a write to it is dropped and
        // valid keeps its earlier value. Returning true keeps the request from going on to the
        // base class.
        if (!IsParameterValid(channel, parameter)) {
            if (read) {
                d.valid = 0;
            }
            return true;
        }
        if (read) {
            Answer(d, ReadParameter(channel, parameter, false, true));
        } else {
            WriteParameter(channel, parameter, static_cast<uint16_t>(v), false);
        }
        return true;
    }
    case tpu_setting::MATCH:
    case tpu_setting::CAPTURE: {
        // A write changes just the 16-bit register; the match and transition latches stay as they
        // are.
        uint16_t& r = d.id == tpu_setting::MATCH ? m_ch.match[c] : m_ch.capture[c];
        if (read) {
            Answer(d, r);
        } else {
            r = static_cast<uint16_t>(v);
        }
        return true;
    }
    case tpu_setting::HSQR_BIT0:
    case tpu_setting::HSQR_BIT1: {
        // Here 16 and 32 mean the channel in h4, not chan as in the other cases of this method.
        const int32_t h = ChannelOf(d, true);
        const uint32_t bit = d.id == tpu_setting::HSQR_BIT0 ? 0u : 1u;
        // Each channel owns two neighbouring bits, so channel 3 has bits 6 and 7. The port writes
        // both at once, which is why the pair is read first: with a pair of 2, writing 1 to
        // HSQR_BIT0 stores 3 and keeps bit 1.
        const uint32_t pair = (HsqrPort().Read32() >> (2 * h)) & 3u;
        if (read) {
            Answer(d, (pair >> bit) & 1u);
        } else {
            HsqrPort().WriteField2(2 * h, (pair & ~(1u << bit)) | ((v & 1u) << bit));
        }
        return true;
    }
    case setting_id::ETPU_FLAG0:
        MaskBit(d, m_ch.flag0, c);
        return true;
    case setting_id::ETPU_FLAG1:
        MaskBit(d, m_ch.flag1, c);
        return true;
    case tpu_setting::FLAG2:
    case tpu_setting::MATCH_ON_EQUAL:
        // Type 1 is marked not valid in both directions, so its flag2 and matchOnEqual masks
        // cannot be changed through this setting.
        if (GetTpuType() == 1) {
            d.valid = 0;
        } else {
            MaskBit(d, d.id == tpu_setting::FLAG2 ? m_ch.flag2 : m_ch.matchOnEqual, c);
        }
        return true;
    case tpu_setting::MRLE:
        latch(m_ch.mrle, &Tpu_Sim_Target::SetMrle);
        return true;
    case tpu_setting::MRL:
        latch(m_ch.mrl, &Tpu_Sim_Target::SetMrl);
        return true;
    case tpu_setting::TDL:
        latch(m_ch.tdl, &Tpu_Sim_Target::SetTdl);
        return true;
    case setting_id::ETPU_LSR:
        latch(m_ch.lsl, &Tpu_Sim_Target::SetLsl);
        return true;
    case setting_id::ETPU_MTD:
        MaskBit(d, m_ch.sri, c);
        return true;
    case setting_id::ETPU_ME:
        MaskBit(d, m_ch.me, c);
        return true;
    case tpu_setting::CAPTURE_TCR2:
        MaskBit(d, m_ch.captureTcr2, c);
        return true;
    case tpu_setting::MATCH_TCR2:
        MaskBit(d, m_ch.matchTcr2, c);
        return true;
    case tpu_setting::DIRECTION:
        MaskBit(d, m_ch.direction, c);
        return true;
    case tpu_setting::PIN:
        if (read) {
            Answer(d, m_pinPort.GetBit(FIRST_CHANNEL_PIN + c));
        } else {
            m_pinPort.SetBit(FIRST_CHANNEL_PIN + c, v & 1u);
        }
        return true;
    case tpu_setting::PIN_ACTION:
        if (read) {
            // The answer joins two sources: bit 2 is the channel's direction and bits 0 and 1 its
            // pin action. A write splits them again, so 6 sets the direction bit and stores action
            // 2.
            Answer(d, (((m_ch.direction >> c) & 1u) << 2) | (m_ch.pinAction[c] & 3u));
        } else {
            const uint16_t bit = static_cast<uint16_t>(1u << c);
            m_ch.direction =
                static_cast<uint16_t>((v & 4u) ? (m_ch.direction | bit) : (m_ch.direction & ~bit));
            // Bit 2 of the stored action is kept, since the bit 2 in the request belongs to the
            // direction mask and not to this byte.
            m_ch.pinAction[c] = static_cast<uint8_t>((m_ch.pinAction[c] & 4u) | (v & 3u));
        }
        return true;
    default:
        return false;
    }
}

// Offers the request to the three groups in turn, and the first that returns true ends it. What
// remains is a prescaler field or goes to the base class. Zero is returned for a handled id even
// when the answer is not valid, so callers must look at valid as well as the result.
int32_t Tpu_Sim_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    // Set before the groups run, because they clear it when there is no answer but do not set it
    // on success.
    data.valid = 1;
    if (SequencerSetting(data) || EngineSetting(data) || ChannelSetting(data)) {
        return 0;
    }
    const bool read = data.direction == 0;
    const uint32_t v = read ? 0 : Written(data);
    const uint32_t mcr = m_tpumcr.Read16();
    const uint32_t mcr2 = m_tpumcr2.Read16();
    const uint32_t mcr3 = m_tpumcr3.Read16();
    const int32_t type = GetTpuType();
    // A prescaler field: its bits on a read, its write operation on a write; types below the lowest
    // read as not valid and ignore writes.
    auto field = [&](uint32_t bits, int32_t lowest, void (Tpu_Sim_Target::*write)(uint32_t)) {
        if (type < lowest) {
            data.valid = 0;
        } else if (read) {
            Answer(data, bits);
        } else {
            (this->*write)(v);
        }
        return 0;
    };
    switch (data.id) {
    case tpu_setting::PSCK:
        return field((mcr >> 6) & 1u, 1, &Tpu_Sim_Target::WritePsck);
    case tpu_setting::DIV2:
        return field((mcr2 >> 8) & 1u, 2, &Tpu_Sim_Target::WriteDiv2);
    case tpu_setting::EPSCKE:
        return field(mcr3 & 1u, 3, &Tpu_Sim_Target::WriteEpscke);
    case tpu_setting::EPSCK:
        // Five bits above the EPSCKE bit: a TPUMCR3 of 0x0025 reads as 18 here and as 1 for
        // EPSCKE.
        return field((mcr3 >> 1) & 0x1Fu, 3, &Tpu_Sim_Target::WriteEpsck);
    case tpu_setting::T2CG:
        return field((mcr >> 9) & 1u, 1, &Tpu_Sim_Target::WriteT2cg);
    case tpu_setting::T2CSL:
        return field((mcr >> 4) & 1u, 2, &Tpu_Sim_Target::WriteT2csl);
    case tpu_setting::TCR2PSCK2:
        return field((mcr3 >> 7) & 1u, 3, &Tpu_Sim_Target::WriteTcr2Psck2);
    default:
        return Top_Tpu_Target::vtt_SettingxAccess(data);
    }
}

// ---- Script commands ------------------------------------------------------------------------------------

int32_t Tpu_Sim_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    auto arg = [&](int32_t n) { return static_cast<uint32_t>(parser.GetUnsignedArg(n)); };
    // Script channel numbers wrap instead of being clamped as in ChannelOf: 17 acts on channel 1,
    // and 16 on channel 0 and not on the current channel.
    auto channel = [&] { return static_cast<int32_t>(arg(0) & 15u); };
    auto pinNode = [&] { return FIRST_CHANNEL_PIN + channel(); };
    // A mismatch is reported on the screen with the script's location, but the command still
    // returns 0, so a failed check is not passed on as a failed command.
    auto verify = [&](bool passed, const char* text) {
        if (!passed) {
            screen.ScriptVerifyFailure(text, ScriptLocation(parser, ""));
        }
        return 0;
    };
    const char* message = nullptr;
    // The gate calls fill message while the arguments of this helper are being evaluated. It is
    // captured by reference, so the body sees the new text; an unset message is shown as empty.
    auto gateWarning = [&](int32_t result, const char* text) {
        if (result != 0) {
            screen.Warning(text, message ? message : "");
        }
        return 0;
    };
    switch (commandId) {
    case CMD_VECTOR: {
        // The test comes before the file is parsed, so a refused command leaves the present
        // vectors and pins alone. vtt_LoadVectorFile does not make this test itself.
        if (vtt_IsBehaviorActive() || vtt_IsEBehaviorRecording()) {
            screen.Warning(
                "Unable to load a Vector File once behavior verification data has been loaded.  Load "
                "the Vector File before loading behavior data.",
                ScriptLocation(parser, ""));
            return 0;
        }
        File_Name path;
        path.set(parser.GetStringArg(0));
        TheSettings().ResolveProjectFile(path);
        uint32_t pins[4] = {};
        vtt_ReadPinStates(pins);
        // The parser gets the present pin states, and the array is written back to the pins
        // afterwards whatever the parser returned. Its result is dropped here, whereas
        // vtt_LoadVectorFile hands it to its caller.
        m_vector->re_parse(pins, m_scopeData.get(), path.path());
        vtt_WritePinStates(pins);
        return 0;
    }
    case CMD_SET_TPU_TYPE: {
        const int32_t type = static_cast<int32_t>(arg(0));
        if (type < 1 || type > 3) {
            screen.Error("An un-supported TPU Type was found (supported types are 1, 2 and 3) ",
                         ScriptLocation(parser, ""));
            return 0;
        }
        // The script gives the size in microinstructions and the memory configuration wants bytes,
        // so 512 becomes 2048.
        vtt_SetMemoryConfig(type, 4 * static_cast<int32_t>(arg(1)));
        return 0;
    }
    case CMD_TPU_WRITE_CHAN_FUNC:
        CfsrPort().SetNibble(channel(), arg(1) & 15u);
        return 0;
    case CMD_WRITE_CHAN_HSQR:
        HsqrPort().WriteField2(2 * channel(), arg(1));
        return 0;
    case CMD_TPU_WRITE_CHAN_HSRR:
        HsrrPort().WriteField2(2 * channel(), arg(1));
        return 0;
    case CMD_TPU_WRITE_CHAN_CPR:
        CprPort().WriteField2(2 * channel(), arg(1));
        return 0;
    case CMD_CLEAR_CISR:
        CisrPort().WriteBit(channel(), 0);
        return 0;
    case CMD_VERIFY_CISR:
        if (((CisrPort().Read16() >> channel()) & 1u) != (arg(1) & 1u)) {
            screen.ScriptVerifyFailure(ScriptLocation(parser, ""), "");
        }
        return 0;
    case CMD_WRITE_CHAN_CIER:
        CierPort().WriteBit(channel(), arg(1) & 1u);
        return 0;
    case CMD_WRITE_PAR_RAM:
        WriteParameter(channel(), static_cast<int32_t>(arg(1)), static_cast<uint16_t>(arg(2)), false);
        return 0;
    case CMD_VERIFY_RAM_WORD:
        // The expected value is cut to the 16 bits of a parameter, so 0x12345 is compared as
        // 0x2345.
        return verify(ReadParameter(channel(), static_cast<int32_t>(arg(1)), false, true) ==
                          (arg(2) & 0xFFFFu),
                      "Ram word verification error");
    case CMD_VERIFY_RAM_BIT: {
        const uint32_t bit = arg(2);
        // A parameter has sixteen bits: a higher bit number would test nothing.
        if (bit > 15) {
            screen.Warning("The bit number of a verify_ram_bit command must be between 0 and 15.\nThe script "
                           "command is being ignored.",
                           ScriptLocation(parser, ""));
            return 0;
        }
        const uint16_t word = ReadParameter(channel(), static_cast<int32_t>(arg(1)), false, true);
        return verify(((word >> bit) & 1u) == (arg(3) & 1u), "Ram bit verification error");
    }
    case CMD_PIN_HI:
    case CMD_PIN_LO:
        m_pinPort.SetBit(pinNode(), commandId == CMD_PIN_HI ? 1 : 0);
        return 0;
    case CMD_VERIFY_PIN:
        return verify(m_pinPort.GetBit(pinNode()) == (arg(1) & 1u), "Pin state verification error");
    case CMD_TCR2_HI:
    case CMD_TCR2_LO:
        m_pinPort.SetBit(TCR2_PIN, commandId == CMD_TCR2_HI ? 1 : 0);
        return 0;
    case CMD_TPU_PLACE_BUFFER:
    case CMD_TPU_PLACE_INVERTER:
        // The command number is passed along to tell the gate code which of the two one-input
        // gates is wanted; the two-input gates below work the same way.
        return gateWarning(m_gates.PlaceOneInputGate(static_cast<int32_t>(arg(0)),
                                                     static_cast<int32_t>(arg(1)), commandId, -5, message),
                           "Unable to place a logic gate.");
    case CMD_TPU_PLACE_AND_GATE:
    case CMD_TPU_PLACE_OR_GATE:
    case CMD_TPU_PLACE_XOR_GATE:
    case CMD_TPU_PLACE_NAND_GATE:
    case CMD_TPU_PLACE_NOR_GATE:
    case CMD_TPU_PLACE_NXOR_GATE:
        return gateWarning(m_gates.PlaceGate(static_cast<int32_t>(arg(0)), static_cast<int32_t>(arg(1)),
                                             static_cast<int32_t>(arg(2)), commandId, -5, message),
                           "Unable to place a logic gate.");
    case CMD_TPU_REMOVE_GATE:
        return gateWarning(m_gates.RemoveGate(static_cast<int32_t>(arg(0)), message),
                           "Unable to remove a logic gate.");
    case CMD_WRITE_PSCK:
        // The prescaler commands call the same write operations as the settings do, but without
        // the type test that vtt_SettingxAccess makes first.
        WritePsck(arg(0));
        return 0;
    case CMD_WRITE_DIV2:
        WriteDiv2(arg(0));
        return 0;
    case CMD_WRITE_T2CG:
        WriteT2cg(arg(0));
        return 0;
    case CMD_WRITE_T2CSL:
        WriteT2csl(arg(0));
        return 0;
    case CMD_TPU_WRITE_TCR1_PRESCALER:
        WriteTcr1Prescaler(arg(0));
        return 0;
    case CMD_TPU_WRITE_TCR2_PRESCALER:
        WriteTcr2Prescaler(arg(0));
        return 0;
    case CMD_WRITE_EPSCKE:
        WriteEpscke(arg(0));
        return 0;
    // Both command names end in the same write operation, so either may be used in a script.
    case CMD_WRITE_EPSCKV:
    case CMD_WRITE_EPSCK:
        WriteEpsck(arg(0));
        return 0;
    case CMD_WRITE_TCR2PSCK2:
        WriteTcr2Psck2(arg(0));
        return 0;
    case CMD_WRITE_ENTRY_BANK:
        WriteEntryBank(arg(0));
        return 0;
    case CMD_DISABLE_ENTRY_BANK_MESSAGE:
        TheSettings().SetIs(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES, 0);
        return 0;
    case CMD_SET_LINK:
        // The new request is joined with the present mask, so those of other channels survive:
        // with lsl 0x0001, channel 4 gives SetLsl(0x0011). The two commands below do the same for
        // tdl and mrl, also through their setters.
        SetLsl(static_cast<uint16_t>(m_ch.lsl | (1u << channel())));
        return 0;
    case CMD_SET_TDL:
        SetTdl(static_cast<uint16_t>(m_ch.tdl | (1u << channel())));
        return 0;
    case CMD_SET_MRL:
        SetMrl(static_cast<uint16_t>(m_ch.mrl | (1u << channel())));
        return 0;
    case CMD_CLEAR_WORST_CASE_THREADS:
        ClearWorstCaseThreads();
        return 0;
    default:
        return Top_Target::DoScriptCommand(parser, commandId);
    }
}

// ---- Pin names, the current channel and the interrupt-service scripts
// ----------------------------------------

int32_t Tpu_Sim_Target::vtt_GetPinName(int32_t channel, char* name, size_t size) {
    // Returns 1 and leaves the buffer untouched when the vector data has no name for the channel.
    // A null or zero-sized buffer still gives 0 if a name exists, so a caller can ask just for
    // that; a long name is cut to fit and terminated.
    const char* found = nullptr;
    uint8_t renamed = 0;
    if (m_vector->GetChanNodeName(channel, found, renamed, false) != 0 || !found) {
        return 1;
    }
    if (name && size > 0) {
        std::snprintf(name, size, "%s", found);
    }
    return 0;
}

int32_t Tpu_Sim_Target::vtt_LookupPinName(const char* name, int32_t& number, int32_t asChannel) {
    // An unknown name returns 1 and leaves number unchanged. With asChannel set, the node number
    // is made relative to the first channel pin, so the node of channel 3 gives 3 and a node
    // before the channel pins gives a negative number.
    int32_t node = 0;
    if (m_vector->LookupNodeNumber(name, node) != 0) {
        return 1;
    }
    number = asChannel ? node - FIRST_CHANNEL_PIN : node;
    return 0;
}

int32_t Tpu_Sim_Target::vtt_GetCurrentChannel(int32_t& channel) {
    channel = m_me.chan;
    return 0;
}

int32_t Tpu_Sim_Target::vtt_GetCurrentChannelText(char* text, size_t length) {
    char name[128] = {};
    if (!text || length == 0 || vtt_GetPinName(m_me.chan, name, sizeof name) != 0 || name[0] == '\0') {
        return 1;
    }
    // The text is the pin name, a dot and the step count, chosen as for ETPU_THREAD_STEPS: a pin
    // named X with 7 steps gives "X.7". A channel without a name has already returned 1 with text
    // untouched.
    const int32_t steps = m_sched.threadSteps >= 0 ? m_sched.threadSteps : m_sched.lastThreadSteps;
    std::snprintf(text, length, "%s.%d", name, steps);
    return 0;
}

int32_t Tpu_Sim_Target::vtt_CreateIsrScripts() {
    Top_Obj_Mgr& manager = GetManager();
    // Without a creator there is nothing to build, and this counts as success.
    if (!manager.GetScriptFactory().HasIsrCreator()) {
        return 0;
    }
    for (int32_t n = 0; n < 16; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "ISR%d", n);
        // The scripts are named ISR0 to ISR15 and tied to this target's index and to the channel
        // number n. A failure is reported as an internal error instead of through the return
        // value.
        if (manager.AddIsrScript(name, GetTargetIndex(), n, kIsrScriptKind) != 0) {
            TheScreen().FatalInternalError("Unable to create a script isr", "");
        }
    }
    return 0;
}

// ---- Vectors and behaviour
// ---------------------------------------------------------------------------------

int32_t Tpu_Sim_Target::vtt_LoadVectorFile(const char* path) {
    uint32_t pins[4] = {};
    vtt_ReadPinStates(pins);
    // The path is used as given, while CMD_VECTOR first resolves it against the project. The pins
    // are read before and written after the parse in the same order as there.
    const int32_t result = m_vector->re_parse(pins, m_scopeData.get(), path);
    vtt_WritePinStates(pins);
    return result;
}

int32_t Tpu_Sim_Target::vtt_ReadBehaviorFile(const char* path) {
    // The resolved name is a temporary that lasts until this statement ends, which covers the
    // call. The save operation below passes its path on unchanged.
    return m_behavior->ReadBvFile(Resolved(path).path());
}

int32_t Tpu_Sim_Target::vtt_SaveBehaviorFile(const char* path) {
    return m_scopeData->WritePinDataDump(path, false);
}

int32_t Tpu_Sim_Target::vtt_VerifyAllBehavior() {
    // The count of failures is needed for the call but not passed on; callers get the return value
    // alone.
    int32_t failures = 0;
    return m_behavior->VerifyAll(failures);
}

int32_t Tpu_Sim_Target::vtt_CreateEBehaviorFile(const char* path) {
    // Recording belongs to the scope data: creating, closing, adding pins and asking whether a
    // recording is under way all go to m_scopeData. Playing a file back and its tolerances belong
    // to m_behavior.
    return m_scopeData->CreateEbvFile(path);
}

int32_t Tpu_Sim_Target::vtt_CloseEBehaviorFile() {
    return m_scopeData->CloseEbvFile();
}

int32_t Tpu_Sim_Target::vtt_AddEBehaviorPin(const char* pin) {
    return m_scopeData->AddEbvPin(pin);
}

int32_t Tpu_Sim_Target::vtt_RunEBehaviorFile(const char* path) {
    return m_behavior->RunEbvFile(path);
}

int32_t Tpu_Sim_Target::vtt_StopEBehaviorFile() {
    return m_behavior->StopEbvFile();
}

int32_t Tpu_Sim_Target::vtt_SetEBehaviorPinTolerance(const char* pin, int32_t kind, double offset,
                                                     double tolerance) {
    return m_behavior->SetEbvPinTolerance(pin, kind, offset, tolerance);
}

int32_t Tpu_Sim_Target::vtt_SetEBehaviorGlobalTolerance(int32_t kind, double offset, double tolerance) {
    return m_behavior->SetEbvGlobalTolerance(kind, offset, tolerance);
}

bool Tpu_Sim_Target::vtt_IsBehaviorActive() {
    // Together with vtt_IsEBehaviorRecording this decides whether CMD_VECTOR may load a vector
    // file.
    return m_behavior->IsActive();
}

bool Tpu_Sim_Target::vtt_IsEBehaviorRunning() {
    return m_behavior->IsEbvRunning();
}

bool Tpu_Sim_Target::vtt_IsEBehaviorRecording() {
    return m_scopeData->IsEbvRecording();
}

void Tpu_Sim_Target::vtt_UpdateBehaviorData() {
    uint32_t pins[4] = {};
    vtt_ReadPinStates(pins);
    // Logs the pins as they stand at the present time and passes the behaviour data along with
    // them. The pins are a local copy and are not written back.
    m_scopeData->LogPins(GetTime(), pins, m_behavior.get(), true, nullptr, nullptr);
}

int32_t Tpu_Sim_Target::vtt_CreateEBehaviorDiffFile(const char* path) {
    return m_behavior->CreateEbvDiffFile(path);
}

int32_t Tpu_Sim_Target::vtt_CloseEBehaviorDiffFile() {
    return m_behavior->CloseEbvDiffFile();
}
