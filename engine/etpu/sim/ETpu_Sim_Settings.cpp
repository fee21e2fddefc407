// The simulator's registers, channel state and scheduler state read and written by access id, as the
// register and channel views, dialogs and script commands ask for them.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include <cstdio>

namespace {

uint8_t Flag(const Setting_Access_Data& d) {
    return static_cast<uint8_t>(d.Bit1());
}
// The channel wraps at 32, which keeps the shift defined; the PutBit functions follow the same
// rule.
uint32_t BitOf(uint32_t mask, int32_t channel) {
    return (mask >> (channel & 31)) & 1u;
}
void PutBit(uint32_t& mask, int32_t channel, bool on) {
    const uint32_t bit = 1u << (channel & 31);
    mask = on ? mask | bit : mask & ~bit;
}
// An event register is changed through its own calls and not as a plain word, so it takes part in
// each change. Callers pick this form simply by passing such a register.
void PutBit(U32EventReg& reg, int32_t channel, bool on) {
    const uint32_t bit = 1u << (channel & 31);
    if (on) {
        reg.SetBits(bit);
    } else {
        reg.ClearBits(bit);
    }
}

// The mode masks of ids ETPU_MODE_MCAP to ETPU_MODE_TCAP, in id order.
constexpr ETpuModeMask kModeIds[] = {MODE_MCAP,  MODE_M1ET,  MODE_M1EM2, MODE_M1BM2, MODE_M2BM1, MODE_M2BT,
                                     MODE_T1BM1, MODE_T2BM1, MODE_TBM2,  MODE_T1ET2, MODE_TSR,   MODE_TCAP};

// Byte offsets in Nodes space; WritePinPort divides them by 4 to find the word in m_pins.
constexpr uint32_t kOutputPinOffset = 8;
constexpr uint32_t kInputPinOffset = 12;

} // namespace

// A null angle means plain counts, cut to 24 bits: a distance of 0x10 - 0x20 is printed as FFFFF0.
// An angle of 12 degrees and 5 hundredths is printed as 12.05 with a leading blank, and one out of
// range as >MAX.
void FormatETpuUnitText(char (&text)[16], uint32_t counts, const ETpuAngleText* angle) {
    if (!angle) {
        std::snprintf(text, sizeof text, "%06X", counts & 0xFFFFFF);
    } else if (!angle->inRange) {
        std::snprintf(text, sizeof text, ">MAX  ");
    } else {
        std::snprintf(text, sizeof text, "%3d.%02d", angle->degrees, angle->hundredths);
    }
}

// False means that the value has no angle, and the degrees must then not be used. When it returns
// true, inRange still has to be looked at, as FormatETpuUnitText does.
bool ETpu_Sim_Target::SettingTcr2Angle(uint32_t value, ETpuAngleText& angle) {
    uint32_t degrees = 0;
    uint32_t hundredths = 0;
    if (Tcr2ToDegrees(value, angle.inRange, degrees, hundredths) != 0) {
        return false;
    }
    angle.degrees = static_cast<int32_t>(degrees);
    angle.hundredths = static_cast<int32_t>(hundredths);
    return true;
}

// The callers use bit 0 for the match time base, bit 1 for the capture time base and bit 2 for the
// equal compare. The image is read back from the records after the write, so the order of the two
// statements matters.
void ETpu_Sim_Target::WriteSelectBit(bool unitA, int32_t channel, int32_t bit, uint8_t value) {
    // The match records hold each select bit inverted; the channel image follows the records.
    WriteMatchModeBit(unitA, channel, bit, value ? 0 : 1);
    (unitA ? m_channels.tbsA : m_channels.tbsB)[static_cast<size_t>(channel & 31)] =
        static_cast<uint8_t>(unitA ? GetMatchModeA(channel) : GetMatchModeB(channel));
}

// Reads the word, changes one bit and writes it back, so the other 31 pins keep their levels.
void ETpu_Sim_Target::WritePinPort(uint32_t offset, int32_t channel, bool high) {
    Mem_Access_Data request;
    request.Set(offset, NODES_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    // When Nodes space cannot be read, the engine's last known word supplies the other pins.
    uint32_t word = request.Faulted() ? m_pins[offset / 4] : request.data32;
    PutBit(word, channel, high);
    request.Set(offset, NODES_SPACE, MEM_WRITE_32);
    request.data32 = word;
    GetMemMap().vmm_MemAccess(request);
    // The current word follows, so the views read back what was written before the next step.
    m_pins[offset / 4] = word;
}

// Direction 0 reads and any other value writes. The time base settings are tried first, then the
// ids below, then the run of mode ids, and last the base class. For the ids handled here the
// return is 0, and d.valid tells whether a value was delivered.
int32_t ETpu_Sim_Target::vtt_SettingxAccess(Setting_Access_Data& d) {
    const int32_t raw = d.index;
    // Index 32 stands for the channel kept in history[5] and must be tested before the upper
    // limit, which would turn it into 31. Other indexes are forced into 0 to 31: -3 becomes 0 and
    // 40 becomes 31.
    const int32_t channel = raw == 32 ? (m_me.history[5] & 31) : raw < 0 ? 0 : raw > 31 ? 31 : raw;
    ETpuRegisterImage& r = m_regs;
    ETpuChannelImage& c = m_channels;
    // Success is assumed up front; the cases that have nothing to show set it back to 0.
    d.valid = 1;
    if (TimeBaseSettingAccess(d)) {
        return 0;
    }

    if (d.direction == 0) {
        switch (d.id) {
        case setting_id::ETPU_SRL:
            d.value32 = m_sched.srl;
            return 0;
        case setting_id::ETPU_SGL:
            d.value32 = m_sched.sgl;
            return 0;
        case setting_id::ETPU_LSR_MASK:
            d.value32 = m_sim.lsr.Get();
            return 0;
        case setting_id::ETPU_PENDING_REQUESTS:
            // A channel is pending if any of its four latches is set and its service is not
            // disabled. With tdlA at 0x6, the other latches at 0 and serviceDisable at 0x2, the
            // result is 0x4.
            d.value32 = (c.tdlA.Get() | c.mrlA.Get() | c.tdlB.Get() | c.mrlB.Get()) & ~c.serviceDisable;
            return 0;
        case setting_id::ETPU_TIME_SLOTS:
            // The text is kept in a member because d.text is only a pointer and must outlive this
            // call. The next read of the same setting replaces it.
            m_settingTexts.timeSlots = GetTimeSlotText();
            d.text = m_settingTexts.timeSlots.c_str();
            return 0;
        case setting_id::ETPU_CHANNEL_HISTORY: {
            // Only the history steps exist; another index would be an internal error in the history.
            if (raw < 0 || raw > 4) {
                d.valid = 0;
                return 0;
            }
            // The unclamped index is used here, since it counts history steps and not channels.
            // The channel is delivered in two widths: 19 gives 3 in four bits and 19 in five.
            const uint32_t nth = static_cast<uint32_t>(GetNthChan(raw));
            d.SetBits4(nth & 0xF);
            d.SetBits5(nth & 0x1F);
            return 0;
        }
        case setting_id::ETPU_PC:
            d.value32 = r.pc;
            return 0;
        case setting_id::ETPU_SAMPLED_LSR:
            // This is the single flag sampled into the register image. ETPU_LSR, further down,
            // reads the live latch of the chosen channel.
            d.SetBit1(r.lsr);
            return 0;
        case setting_id::ETPU_OPCODE:
            d.value32 = r.opcode;
            return 0;
        case setting_id::ETPU_INPUT_PIN:
            d.SetBit1(InputPin(channel) ? 1 : 0);
            return 0;
        case setting_id::ETPU_OUTPUT_PIN:
            d.SetBit1(OutputPin(channel) ? 1 : 0);
            return 0;
        case setting_id::ETPU_SAMPLED_MRL_A:
            d.SetBit1(r.mrla);
            return 0;
        case setting_id::ETPU_SAMPLED_MRL_B:
            d.SetBit1(r.mrlb);
            return 0;
        case setting_id::ETPU_SAMPLED_TDL_A:
            d.SetBit1(r.tdla);
            return 0;
        case setting_id::ETPU_SAMPLED_TDL_B:
            d.SetBit1(r.tdlb);
            return 0;
        case setting_id::ETPU_CHAN_OUTPUT_PIN:
            // The pin belongs to the channel in the chan register; the index of the request is
            // ignored.
            d.SetBit1(OutputPin(static_cast<int32_t>(r.chan & 31)) ? 1 : 0);
            return 0;
        case setting_id::ETPU_CHAN_INPUT_PIN:
            d.SetBit1(InputPin(static_cast<int32_t>(r.chan & 31)) ? 1 : 0);
            return 0;
        case setting_id::ETPU_PSS:
            d.SetBit1(r.pss);
            return 0;
        case setting_id::ETPU_PRSS:
            d.SetBit1(r.prss);
            return 0;
        case setting_id::ETPU_FM1:
            d.SetBit1(r.fm1);
            return 0;
        case setting_id::ETPU_FM0:
            d.SetBit1(r.fm0);
            return 0;
        case setting_id::ETPU_MATCH_A_TEXT:
        case setting_id::ETPU_MATCH_B_TEXT:
        case setting_id::ETPU_CAPTURE_A_TEXT:
        case setting_id::ETPU_CAPTURE_B_TEXT: {
            // The four ids share one path: match or capture, on unit A or B.
            const bool match = d.id == setting_id::ETPU_MATCH_A_TEXT || d.id == setting_id::ETPU_MATCH_B_TEXT;
            const bool a = d.id == setting_id::ETPU_MATCH_A_TEXT || d.id == setting_id::ETPU_CAPTURE_A_TEXT;
            uint32_t value = 0;
            bool onTcr1 = true;
            if (match) {
                value = a ? ReadMatchA(channel) : ReadMatchB(channel);
                // The channel holds a pointer to its time base, and the address alone tells which
                // one it is. Anything other than this engine's own tcr2 counts as TCR1.
                onTcr1 = (a ? c.timeBaseA : c.timeBaseB)[static_cast<size_t>(channel)] != &r.tcr2;
            } else {
                value = (a ? c.captureA : c.captureB)[static_cast<size_t>(channel)];
                onTcr1 = a ? CapturesTcr1A(channel) : CapturesTcr1B(channel);
            }
            const uint32_t timeBase = onTcr1 ? r.tcr1 : r.tcr2;
            ETpuAngleText angle;
            // An angle is tried only for values on TCR2, and it is made from the value itself, not
            // from its distance to the time base. Without an angle the text falls back to the
            // distance in counts.
            const bool angular = !onTcr1 && SettingTcr2Angle(value, angle);
            // Counts to a match lie ahead of the time base, counts since a capture behind it.
            const uint32_t counts = match ? value - timeBase : timeBase - value;
            // Each kind has its own buffer, so four texts can be in use at once: match A is 0,
            // match B 1, capture A 2 and capture B 3.
            char(&text)[16] = m_settingTexts.units[(match ? 0 : 2) + (a ? 0 : 1)];
            FormatETpuUnitText(text, counts, angular ? &angle : nullptr);
            d.text = text;
            return 0;
        }
        case setting_id::ETPU_TBS_A:
            d.SetBits3(GetMatchModeA(channel));
            return 0;
        case setting_id::ETPU_TBS_B:
            d.SetBits3(GetMatchModeB(channel));
            return 0;
        case setting_id::ETPU_MSR:
            // The two mode masks form one code: the high mask gives bit 1 and the low mask bit 0,
            // so high set and low clear reads as 2.
            d.SetBits2((BitOf(m_hw.Mask(MODE_MSR_HIGH), channel) << 1) |
                       BitOf(m_hw.Mask(MODE_MSR_LOW), channel));
            return 0;
        case setting_id::ETPU_SEMAPHORE:
        case setting_id::ETPU_SEMAPHORE_OWNER_TEXT: {
            int32_t owner = NO_TARGET;
            // The index is cut to four semaphores, so 5 means semaphore 1. The owner is used only
            // if the semaphore is locked.
            const bool locked = GetSemaphore(channel & 3, owner) != 0;
            d.SetBit1(locked ? 1 : 0);
            if (d.id == setting_id::ETPU_SEMAPHORE_OWNER_TEXT) {
                if (locked) {
                    const char* name = GetManager().GetTargetName(owner);
                    std::snprintf(m_settingTexts.owner, sizeof m_settingTexts.owner, "by %s",
                                  name ? name : "");
                } else {
                    std::snprintf(m_settingTexts.owner, sizeof m_settingTexts.owner, "     -     ");
                }
                d.text = m_settingTexts.owner;
            }
            return 0;
        }
        case setting_id::ETPU_SEMAPHORE_HELD:
            // Engine A answers for both engines, so the question carries this target's own index.
            d.SetBit1(m_engineA->HoldsSemaphore(GetTargetIndex()) ? 1 : 0);
            return 0;
        case setting_id::ETPU_PHASE_TEXT:
            d.text = "Not Supported";
            return 0;
        case setting_id::ETPU_MODEL_TEXT:
            d.text = vtt_GetEngineName();
            return 0;
        case setting_id::ETPU_THREAD_STEPS:
        case setting_id::ETPU_THREAD_CLOCKS: {
            // A running thread shows its count so far; otherwise the figure of the last thread
            // stays on view.
            const int32_t steps = m_me.state == ME_RUNNING ? m_me.threadSteps : m_me.lastThreadSteps;
            // One step is counted as two clocks, so 12 steps are 24 clocks.
            d.value32 = static_cast<uint32_t>(d.id == setting_id::ETPU_THREAD_STEPS ? steps : steps * 2);
            return 0;
        }
        case setting_id::ETPU_THREAD_RAMS:
            d.value32 = static_cast<uint32_t>(m_me.state == ME_RUNNING ? m_me.threadRam : m_me.lastRam);
            return 0;
        case setting_id::ETPU_CHANNEL_UTILIZATION_TEXT:
        case setting_id::ETPU_UTILIZATION_TEXT:
        case setting_id::ETPU_LONGEST_STEPS:
        case setting_id::ETPU_LONGEST_RAMS:
        case setting_id::ETPU_LONGEST_ADDRESS:
        case setting_id::ETPU_LONGEST_TIME:
            // The utilization text gets the index as it was asked for, while the others get the
            // channel forced into 0 to 31.
            if (!ThreadStatisticsAccess(d, d.id == setting_id::ETPU_UTILIZATION_TEXT ? raw : channel)) {
                d.valid = 0;
            }
            return 0;
        case setting_id::ETPU_OUTPUT_PIN_VECTORING:
            d.SetBit1(m_outputPinVectoring);
            return 0;
        case setting_id::ETPU_OFF_DATA_REGISTER:
            d.SetBit1(HasOffDataRegister() ? 1 : 0);
            return 0;
        case setting_id::ETPU_CCS_SHIFT:
            // The shift is one more than the sign bit, so a sign bit of 23 gives 24. Without a
            // decoded last entry the value is -1, which the reader sees as 0xFFFFFFFF.
            d.value32 = static_cast<uint32_t>(
                m_lastEntry && m_lastEntry->op ? m_lastEntry->op->exec.signBit + 1 : -1);
            return 0;
        case setting_id::ETPU_OP_SIZE:
            d.value32 =
                static_cast<uint32_t>(m_lastEntry && m_lastEntry->op ? m_lastEntry->op->exec.opSize : -1);
            return 0;
        case setting_id::ETPU_LAST_OPCODE:
            if (!m_lastEntry || m_lastEntry->state != 0) {
                d.valid = 0;
            } else {
                d.value32 = m_lastEntry->word;
            }
            return 0;
        case setting_id::ETPU_LAST_OPCODE_FIELDS:
            if (!m_lastEntry) {
                d.valid = 0;
                return 0;
            }
            // CrackLastOpcode() returns the shared m_scratch, so the text is copied to a buffer at
            // once. The last, the program counter's and the test instruction each have their own
            // buffer.
            CrackLastOpcode().GetFieldStr(m_settingTexts.fields[0], sizeof m_settingTexts.fields[0], true);
            d.text = m_settingTexts.fields[0];
            return 0;
        case setting_id::ETPU_PC_OPCODE:
        case setting_id::ETPU_PC_OPCODE_FIELDS: {
            const ETpuCodeEntry& entry = CodeEntry(r.pc);
            // A non-zero state means that the entry holds no decoded word, so neither the opcode
            // nor its fields are valid.
            if (entry.state != 0) {
                d.valid = 0;
                return 0;
            }
            if (d.id == setting_id::ETPU_PC_OPCODE) {
                d.value32 = entry.word;
                return 0;
            }
            // Decoding into a local object leaves m_scratch free for the engine; only the finished
            // text is kept.
            ETpuOpcode opcode;
            opcode.CrackOpcode(entry.word, false);
            opcode.GetFieldStr(m_settingTexts.fields[1], sizeof m_settingTexts.fields[1], true);
            d.text = m_settingTexts.fields[1];
            return 0;
        }
        case setting_id::TEST_INSTRUCTION:
            d.value32 = TestInstruction();
            return 0;
        case setting_id::ETPU_TEST_INSTRUCTION_FIELDS: {
            ETpuOpcode opcode;
            opcode.CrackOpcode(TestInstruction(), false);
            opcode.GetFieldStr(m_settingTexts.fields[2], sizeof m_settingTexts.fields[2], true);
            d.text = m_settingTexts.fields[2];
            return 0;
        }
        case setting_id::ETPU_CONTINUOUS_CAPTURE:
            if (!IsETpu2()) {
                d.valid = 0;
            } else {
                d.SetBit1(BitOf(m_sim.continuousCapture, channel));
            }
            return 0;
        case setting_id::ETPU_LSR:
            d.SetBit1(BitOf(m_sim.lsr.Get(), channel));
            return 0;
        case setting_id::ETPU_ME:
            d.SetBit1(BitOf(m_sim.matchEnable.Get(), channel));
            return 0;
        case setting_id::DATA_MEMORY_SIZE_TEXT:
            // The size is counted in blocks of half a K: 5 blocks print as 2.5K and 6 as 3.0K.
            std::snprintf(m_settingTexts.memorySize, sizeof m_settingTexts.memorySize, "%d.%dK",
                          m_dataBlocks / 2, (m_dataBlocks & 1) ? 5 : 0);
            d.text = m_settingTexts.memorySize;
            return 0;
        default:
            break;
        }
        // The id's distance from ETPU_MODE_MCAP indexes kModeIds, so these ids must stay
        // consecutive: the third one reads MODE_M1EM2. The write side uses the same mapping.
        if (d.id >= setting_id::ETPU_MODE_MCAP && d.id <= setting_id::ETPU_MODE_TCAP) {
            d.SetBit1(BitOf(m_hw.Mask(kModeIds[d.id - setting_id::ETPU_MODE_MCAP]), channel));
            return 0;
        }
    } else {
        // Both forms are taken before the switch whatever the id is; each case then uses the width
        // that fits its register.
        const uint32_t v24 = d.value24 & 0xFFFFFF;
        const uint8_t flag = Flag(d);
        switch (d.id) {
        case setting_id::ETPU_LSR_MASK:
            m_sim.lsr.Write(d.value32);
            return 0;
        case setting_id::ETPU_PC:
            r.pc = d.value32;
            return 0;
        case setting_id::ETPU_A:
            r.a = v24;
            return 0;
        case setting_id::ETPU_DIOB:
            r.diob = v24;
            return 0;
        case setting_id::ETPU_SR:
            r.sr = v24;
            return 0;
        case setting_id::ETPU_P_31_0:
            r.p = d.value32;
            return 0;
        case setting_id::ETPU_LINK:
            r.link = d.value8;
            return 0;
        case setting_id::ETPU_CHAN:
            r.chan = d.Bits5();
            return 0;
        case setting_id::ETPU_Z:
            r.z = flag;
            return 0;
        case setting_id::ETPU_C_FLAG:
            r.c = flag;
            return 0;
        case setting_id::ETPU_N:
            r.n = flag;
            return 0;
        case setting_id::ETPU_V:
            r.v = flag;
            return 0;
        case setting_id::ETPU_SAMPLED_LSR:
            r.lsr = flag;
            return 0;
        // The buses accept a write without effect: it counts as handled and does not go on to the
        // base class.
        case setting_id::ETPU_A_BUS:
        case setting_id::ETPU_B_BUS:
        case setting_id::ETPU_RESULT_BUS:
            return 0;
        case setting_id::ETPU_RAR:
            // The return address is a byte address of a word: keep all 16 bits but the two low ones.
            r.rar = d.value16 & 0xFFFCu;
            return 0;
        case setting_id::ETPU_OPCODE:
            r.opcode = d.value32;
            return 0;
        case setting_id::ETPU_INPUT_PIN:
            WritePinPort(kInputPinOffset, channel, flag != 0);
            return 0;
        case setting_id::ETPU_OUTPUT_PIN:
            WritePinPort(kOutputPinOffset, channel, flag != 0);
            return 0;
        case setting_id::ETPU_ERTA:
            r.ertA = v24;
            return 0;
        case setting_id::ETPU_ERTB:
            r.ertB = v24;
            return 0;
        case setting_id::ETPU_B:
            r.b = v24;
            return 0;
        case setting_id::ETPU_C:
            r.cReg = v24;
            return 0;
        case setting_id::ETPU_D:
            r.d = v24;
            return 0;
        case setting_id::ETPU_P:
            // P is 32 bits wide and this id covers the low 24, so the top byte is kept: 0x12345678
            // written with 0xABCDEF becomes 0x12ABCDEF.
            r.p = (r.p & 0xFF000000u) | v24;
            return 0;
        case setting_id::ETPU_P_7_0:
        case setting_id::ETPU_P_15_8:
        case setting_id::ETPU_P_23_16:
        case setting_id::ETPU_P_31_24: {
            // The four byte ids must be consecutive from the lowest byte up: ETPU_P_23_16 is two
            // past the first and gives a shift of 16.
            const uint32_t shift = 8u * static_cast<uint32_t>(d.id - setting_id::ETPU_P_7_0);
            // The byte is widened to unsigned before the shift, because a plain uint8_t becomes a
            // signed int and a shift by 24 could reach its sign bit.
            r.p = (r.p & ~(0xFFu << shift)) | (uint32_t{d.value8} << shift);
            return 0;
        }
        case setting_id::ETPU_P_15_0:
            r.p = (r.p & 0xFFFF0000u) | d.value16;
            return 0;
        case setting_id::ETPU_P_31_16:
            r.p = (r.p & 0x0000FFFFu) | (uint32_t{d.value16} << 16);
            return 0;
        case setting_id::ETPU_MACH:
            r.mach = v24;
            return 0;
        case setting_id::ETPU_MACL:
            r.macl = v24;
            return 0;
        case setting_id::ETPU_MZ:
            r.mz = flag;
            return 0;
        case setting_id::ETPU_MC:
            r.mc = flag;
            return 0;
        case setting_id::ETPU_MN:
            r.mn = flag;
            return 0;
        case setting_id::ETPU_MV:
            r.mv = flag;
            return 0;
        case setting_id::ETPU_MBSY:
            r.mbsy = flag;
            return 0;
        case setting_id::ETPU_SAMPLED_MRL_A:
            r.mrla = flag;
            return 0;
        case setting_id::ETPU_SAMPLED_MRL_B:
            r.mrlb = flag;
            return 0;
        case setting_id::ETPU_SAMPLED_TDL_A:
            r.tdla = flag;
            return 0;
        case setting_id::ETPU_SAMPLED_TDL_B:
            r.tdlb = flag;
            return 0;
        case setting_id::ETPU_CHAN_OUTPUT_PIN:
            WritePinPort(kOutputPinOffset, static_cast<int32_t>(r.chan & 31), flag != 0);
            return 0;
        case setting_id::ETPU_CHAN_INPUT_PIN:
            WritePinPort(kInputPinOffset, static_cast<int32_t>(r.chan & 31), flag != 0);
            return 0;
        case setting_id::ETPU_PSS:
            r.pss = flag;
            return 0;
        case setting_id::ETPU_PRSS:
            r.prss = flag;
            return 0;
        case setting_id::ETPU_FM1:
            r.fm1 = flag;
            return 0;
        case setting_id::ETPU_FM0:
            r.fm0 = flag;
            return 0;
        case setting_id::ETPU_MATCH_A:
            WriteMatchA(d.value32, channel);
            return 0;
        case setting_id::ETPU_MATCH_B:
            WriteMatchB(d.value32, channel);
            return 0;
        case setting_id::ETPU_MATCH_TIME_BASE_A:
        case setting_id::ETPU_MATCH_TIME_BASE_B:
            // The id chooses the unit and the constant chooses the select bit. The flag is passed
            // as it is, because WriteSelectBit does the inversion.
            WriteSelectBit(d.id == setting_id::ETPU_MATCH_TIME_BASE_A, channel, 0, flag);
            return 0;
        case setting_id::ETPU_MATCH_EQUAL_A:
        case setting_id::ETPU_MATCH_EQUAL_B:
            WriteSelectBit(d.id == setting_id::ETPU_MATCH_EQUAL_A, channel, 2, flag);
            return 0;
        case setting_id::ETPU_CAPTURE_TIME_BASE_A:
        case setting_id::ETPU_CAPTURE_TIME_BASE_B:
            WriteSelectBit(d.id == setting_id::ETPU_CAPTURE_TIME_BASE_A, channel, 1, flag);
            return 0;
        case setting_id::ETPU_CAPTURE_A:
            c.captureA[static_cast<size_t>(channel)] = v24;
            return 0;
        case setting_id::ETPU_CAPTURE_B:
            c.captureB[static_cast<size_t>(channel)] = v24;
            return 0;
        case setting_id::ETPU_MRLE_A:
            PutBit(c.mrleA, channel, flag != 0);
            return 0;
        case setting_id::ETPU_MRLE_B:
            PutBit(c.mrleB, channel, flag != 0);
            return 0;
        case setting_id::ETPU_MRL_A:
            PutBit(c.mrlA, channel, flag != 0);
            return 0;
        case setting_id::ETPU_MRL_B:
            PutBit(c.mrlB, channel, flag != 0);
            return 0;
        case setting_id::ETPU_TDL_A:
            PutBit(c.tdlA, channel, flag != 0);
            return 0;
        case setting_id::ETPU_TDL_B:
            PutBit(c.tdlB, channel, flag != 0);
            return 0;
        case setting_id::ETPU_TBS_A:
            // Sets the whole three-bit code at once, where the ids above change one bit of it.
            SetMatchModeA(channel, d.Bits3());
            return 0;
        case setting_id::ETPU_TBS_B:
            SetMatchModeB(channel, d.Bits3());
            return 0;
        case setting_id::ETPU_IPAC_A:
        case setting_id::ETPU_IPAC_B: {
            const uint32_t code = d.Bits3();
            const bool a = d.id == setting_id::ETPU_IPAC_A;
            // The code is spread over three masks, one bit each: code 6 sets the masks ending in 1
            // and 2 and clears the one ending in 0.
            PutBit(a ? c.ipacA1 : c.ipacB1, channel, (code & 2u) != 0);
            PutBit(a ? c.ipacA0 : c.ipacB0, channel, (code & 1u) != 0);
            // The top bit last: its write signals the change with the whole code in place.
            PutBit(a ? c.ipacA2 : c.ipacB2, channel, (code & 4u) != 0);
            return 0;
        }
        case setting_id::ETPU_OPAC_A:
            c.opacA[static_cast<size_t>(channel)] = static_cast<uint8_t>(d.Bits3());
            return 0;
        case setting_id::ETPU_OPAC_B:
            c.opacB[static_cast<size_t>(channel)] = static_cast<uint8_t>(d.Bits3());
            return 0;
        case setting_id::ETPU_PDCM:
            c.pdcm[static_cast<size_t>(channel)] = static_cast<uint8_t>(d.Bits4());
            // It gets only the channel number, so the new pdcm code must be stored before this
            // call.
            ApplyChannelMode(channel);
            return 0;
        case setting_id::ETPU_OUTPUT_BUFFER_ENABLE:
            PutBit(c.outputBufferEnable, channel, flag != 0);
            return 0;
        case setting_id::ETPU_MSR: {
            const uint32_t msr = d.Bits2();
            PutBit(m_hw.mode[MODE_MSR_HIGH], channel, (msr & 2u) != 0);
            PutBit(m_hw.mode[MODE_MSR_LOW], channel, (msr & 1u) != 0);
            // The enable masks are derived data, so a change to a mode mask has to ask for them to
            // be made again.
            m_hw.recompute = 1;
            return 0;
        }
        case setting_id::ETPU_SEMAPHORE:
            // The write works as a toggle and ignores the value written: a free semaphore is
            // locked for this target, and a locked one leads to the release call, which gets only
            // the target index.
            if (Semaphore(channel & 3).locked) {
                m_engineA->FreeSemaphore(GetTargetIndex());
            } else {
                m_engineA->LockSemaphore(GetTargetIndex(), channel & 3);
            }
            return 0;
        case setting_id::TEST_INSTRUCTION:
            TestInstruction() = d.value32;
            return 0;
        case setting_id::ETPU_FLAG0:
            PutBit(c.flag0, channel, flag != 0);
            return 0;
        case setting_id::ETPU_FLAG1:
            PutBit(c.flag1, channel, flag != 0);
            return 0;
        case setting_id::ETPU_MTD:
            PutBit(c.serviceDisable, channel, flag != 0);
            // serviceDisable is not a mode mask, but a change to it also needs the derived masks
            // made again.
            m_hw.recompute = 1;
            return 0;
        case setting_id::ETPU_CONTINUOUS_CAPTURE:
            // On a part that is not an eTPU2 the write is dropped with a warning, and the mask
            // keeps its value.
            if (!IsETpu2()) {
                TheScreen().Warning("Continuous Capture only supported in ePTU2", "");
            } else {
                PutBit(m_sim.continuousCapture, channel, flag != 0);
            }
            return 0;
        case setting_id::ETPU_LSR:
            PutBit(m_sim.lsr, channel, flag != 0);
            return 0;
        case setting_id::ETPU_ME:
            PutBit(m_sim.matchEnable, channel, flag != 0);
            return 0;
        default:
            break;
        }
        if (d.id >= setting_id::ETPU_MODE_MCAP && d.id <= setting_id::ETPU_MODE_TCAP) {
            PutBit(m_hw.mode[static_cast<size_t>(kModeIds[d.id - setting_id::ETPU_MODE_MCAP])], channel,
                   flag != 0);
            // The enable masks are made from the mode masks: the next step makes them again.
            m_hw.recompute = 1;
            return 0;
        }
    }
    // Reached by ids that have no case for the direction asked, such as a write to ETPU_SRL. The
    // mark is cleared first, so the access counts as valid only if the base class sets it again.
    d.valid = 0;
    return Top_ETpu_Target::vtt_SettingxAccess(d);
}
