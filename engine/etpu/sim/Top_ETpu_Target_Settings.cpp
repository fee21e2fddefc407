// The register image, the channel hardware image and the timer texts of an eTPU engine read by setting
// id, and the four host-register fields written that way. Every other id goes on to the target base.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/time/TimeText.h"

#include <cstdio>

namespace {

// A marker result, one unit in the low word, which the time texts compare by equality. A genuine
// time of exactly that value would also be shown as not available.
constexpr Time96 kNotAvailable{0, 0, 1, 0};

constexpr const char* kBadParamBase = "Out of range parameter RAM address.\nValid range is 0x0 to 0x3fff";

// The mask with 31 keeps the shift below the width of the word, where a larger shift would be
// undefined. Channel 5 of mask 0x20 gives 1, channel 4 gives 0.
uint32_t BitOf(uint32_t mask, int32_t channel) {
    return (mask >> (channel & 31)) & 1u;
}

// A time in the given unit, at least 2 integer digits, 1 decimal, digits grouped.
void PutTime(char (&buffer)[112], const Time96& time, int32_t unit) {
    // The scratch text ends with this call, so the result is copied into the caller's buffer. The
    // setting then hands out a pointer to that buffer, which lives on in the target.
    TimeText text;
    std::snprintf(buffer, sizeof buffer, "%s", FormatTime(text, time, unit, 2, 1, false, false, nullptr));
}

// One message spread over two display lines, each asked for with its own setting id. State 1 fits
// on one line and leaves the second empty; a state outside 1, 2 and 4 gives the same error text on
// both.
const char* AnglePllText(int32_t state, bool secondLine) {
    switch (state) {
    case 1:
        return secondLine ? "" : "Normal    (PLL operating, next physical tooth not yet detected)";
    case 2:
        return secondLine ? "           PLL is advancing at a very high rate so as to catch up)"
                          : "High Rate (Physical tooth detected sooner than predicted by the PLL,";
    case 4:
        return secondLine ? "           PLL is halted in anticipation of the next physical tooth)"
                          : "Halted    (PLL predicted a tooth, but the tooth has not yet been detected.";
    default:
        return "Orvanta BUG, INVALID ANGLE MODE";
    }
}

// The argument is the top three bits of the time base word, so it runs from 0 to 7; 0 and 4 to 7
// end in the error text.
const char* ToothEdgeText(uint32_t tcr2ctl) {
    switch (tcr2ctl) {
    case 1:
        return "Physical tooth detection on rising TCRCLK pin edge";
    case 2:
        return "Physical tooth detection on falling TCRCLK pin edge";
    case 3:
        return "Physical tooth detection on both TCRCLK pin edges";
    default:
        return "!!! INVALID TCR2CTL VALUE IN ANGLE MODE !!! (Valid: 1, 2 & 3)";
    }
}

} // namespace

// Tries the ids handled here first and passes the rest to the base class, whose result is then
// returned. A handled id returns 0 even when its value is not available; that is told through
// data.valid alone.
int32_t Top_ETpu_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    // Set before dispatch, so the handlers below only have to clear it when they have no usable
    // value.
    data.valid = 1;
    const int32_t raw = data.index;
    // Index 32 stands for the channel the engine has selected now. Other indexes are clamped to 0
    // to 31, so -3 becomes 0 and 40 becomes 31; the per-channel arrays are indexed without a
    // further check and depend on this.
    const int32_t channel = raw == 32 ? (GetNthChan(0) & 31) : raw < 0 ? 0 : raw > 31 ? 31 : raw;
    const bool handled = data.direction == 0 ? ReadSetting(data, channel) : WriteSetting(data, channel);
    if (handled) {
        return 0;
    }
    // The base gets the caller's index unchanged, because the clamped channel is only a local
    // value.
    return Top_Target::vtt_SettingxAccess(data);
}

// Each write reads the host register, replaces one field and writes the word back, so the
// neighbouring fields keep their values. False means the id is not writable here and sends the
// caller to the base class.
bool Top_ETpu_Target::WriteSetting(Setting_Access_Data& d, int32_t channel) {
    switch (d.id) {
    case setting_id::ETPU_CHAN_BASE:
        // A rejected address leaves the register as it was. It still returns true, so the base
        // class is not asked about an id that belongs here.
        if (d.value16 > 0x3FFF) {
            TheScreen().Warning(kBadParamBase, "");
            return true;
        }
        // The address is kept in units of 8 bytes in the low 11 bits. 0x400 is stored as 0x80, and
        // the highest accepted address, 0x3FFF, as 0x7FF, which just fills the field. The low
        // three address bits are dropped.
        ChannelConfigPort(channel).Write32((ChannelConfigPort(channel).Read32() & ~0x7FFu) |
                                           ((d.value16 >> 3) & 0x7FFu));
        return true;
    case setting_id::ETPU_ENTRY_TABLE_BASE:
        // The table base is kept in units of 0x800 in the low five bits: 0x1800 is stored as 3.
        EcrPort().Write32((EcrPort().Read32() & ~0x1Fu) | ((d.value16 >> 11) & 0x1Fu));
        return true;
    case setting_id::ETPU_PRIORITY_PASSING_DISABLE:
        EcrPort().Write32((EcrPort().Read32() & ~0x80u) | ((d.Bit1() & 1u) << 7));
        return true;
    case setting_id::ETPU_ENGINE_BASE:
        // The base is shifted down by 9 and placed at bits 8 to 12, so 0x600 becomes 3 and is
        // stored as 0x300.
        EcrPort().Write32((EcrPort().Read32() & ~0x1F00u) | (((d.value16 >> 9) & 0x1Fu) << 8));
        return true;
    default:
        return false;
    }
}

// Fills the one value field that suits the id, and returns false for an id it does not know. Texts
// are literals or buffers of m_hostTexts; a buffer is overwritten by the next read of the same id,
// so a caller who needs the old text must copy it. The channel must already be within 0 to 31.
bool Top_ETpu_Target::ReadSetting(Setting_Access_Data& d, int32_t ch) {
    const ETpuRegisterImage& r = m_regs;
    const ETpuChannelImage& c = m_channels;
    const auto at = static_cast<size_t>(ch);
    // These two are functions so that the ports are read only for the ids that need them, not on
    // each access.
    auto tbcr = [&] { return TbcrPort().Read32(); };
    auto ecr = [&] { return EcrPort().Read32(); };
    switch (d.id) {
    case setting_id::ETPU_TCR1:
        d.value24 = r.tcr1 & 0xFFFFFF;
        return true;
    case setting_id::ETPU_TCR2:
        d.value24 = r.tcr2 & 0xFFFFFF;
        return true;
    case setting_id::ETPU_PC:
        d.value32 = r.pc;
        return true;
    case setting_id::ETPU_A:
        d.value24 = r.a & 0xFFFFFF;
        return true;
    case setting_id::ETPU_DIOB:
        d.value24 = r.diob & 0xFFFFFF;
        return true;
    case setting_id::ETPU_SR:
        d.value24 = r.sr & 0xFFFFFF;
        return true;
    case setting_id::ETPU_P_31_0:
        d.value32 = r.p;
        return true;
    case setting_id::ETPU_LINK:
        d.value8 = static_cast<uint8_t>(r.link);
        return true;
    case setting_id::ETPU_CHAN:
        d.SetBits5(r.chan & 0x1F);
        return true;
    case setting_id::ETPU_Z:
        d.SetBit1(r.z);
        return true;
    case setting_id::ETPU_C_FLAG:
        d.SetBit1(r.c);
        return true;
    case setting_id::ETPU_N:
        d.SetBit1(r.n);
        return true;
    case setting_id::ETPU_V:
        d.SetBit1(r.v);
        return true;
    case setting_id::ETPU_A_BUS:
        d.value24 = r.aBus & 0xFFFFFF;
        return true;
    case setting_id::ETPU_B_BUS:
        d.value24 = r.bBus & 0xFFFFFF;
        return true;
    case setting_id::ETPU_RESULT_BUS:
        d.value24 = r.result & 0xFFFFFF;
        return true;
    case setting_id::ETPU_RAR:
        d.value16 = static_cast<uint16_t>(r.rar);
        return true;
    case setting_id::ETPU_OPCODE:
        d.value32 = r.opcode;
        return true;
    case setting_id::ETPU_TCRCLK_USE_TEXT:
        d.text = " ";
        return true;
    case setting_id::ETPU_ERTA:
        d.value24 = r.ertA & 0xFFFFFF;
        return true;
    case setting_id::ETPU_ERTB:
        d.value24 = r.ertB & 0xFFFFFF;
        return true;
    case setting_id::ETPU_B:
        d.value24 = r.b & 0xFFFFFF;
        return true;
    case setting_id::ETPU_C:
        d.value24 = r.cReg & 0xFFFFFF;
        return true;
    case setting_id::ETPU_D:
        d.value24 = r.d & 0xFFFFFF;
        return true;
    // P has 32 bits. This id gives the low 24 only, while ETPU_P_31_0 gives the whole word.
    case setting_id::ETPU_P:
        d.value24 = r.p & 0xFFFFFF;
        return true;
    case setting_id::ETPU_P_7_0:
    case setting_id::ETPU_P_15_8:
    case setting_id::ETPU_P_23_16:
    case setting_id::ETPU_P_31_24:
        // The distance from the first id selects the byte, so the four ids must stay consecutive
        // and in this order. ETPU_P_23_16 is 2 away and shifts by 16.
        d.value8 = static_cast<uint8_t>(r.p >> (8 * (d.id - setting_id::ETPU_P_7_0)));
        return true;
    case setting_id::ETPU_P_15_0:
        d.value16 = static_cast<uint16_t>(r.p);
        return true;
    case setting_id::ETPU_P_31_16:
        d.value16 = static_cast<uint16_t>(r.p >> 16);
        return true;
    case setting_id::ETPU_TPR:
        d.value16 = static_cast<uint16_t>(vtt_ReadTpr());
        return true;
    case setting_id::ETPU_TRR:
        d.value24 = r.trr & 0xFFFFFF;
        return true;
    case setting_id::ETPU_TRR_INTEGER: {
        const uint32_t trr = r.trr & 0xFFFFFF;
        // The low nine bits are the fraction, so 0x600 reads as 3. A value below 512 has no
        // integer part and is given as 0x8000, which cannot be mistaken for a real result because
        // 0xFFFFFF >> 9 is only 0x7FFF.
        d.value16 = static_cast<uint16_t>(trr < 512 ? 0x8000 : trr >> 9);
        return true;
    }
    case setting_id::ETPU_ANGLE_TICK_TIME_TEXT:
    case setting_id::ETPU_TOOTH_TIME_TEXT:
    case setting_id::ETPU_REVOLUTION_TIME_TEXT:
    case setting_id::ETPU_RPM_TEXT: {
        // Three of the four texts start from the tooth time; only the angle tick has a time of its
        // own.
        const Time96 time =
            d.id == setting_id::ETPU_ANGLE_TICK_TIME_TEXT ? GetAngleTickTime() : GetToothTime();
        if (time == kNotAvailable) {
            d.text = " --- ";
            d.valid = 0;
            return true;
        }
        if (d.id == setting_id::ETPU_ANGLE_TICK_TIME_TEXT) {
            PutTime(m_hostTexts.angleTick, time, TIME_UNIT_NS);
            d.text = m_hostTexts.angleTick;
            return true;
        }
        if (d.id == setting_id::ETPU_TOOTH_TIME_TEXT) {
            PutTime(m_hostTexts.tooth, time, TIME_UNIT_US);
            d.text = m_hostTexts.tooth;
            return true;
        }
        // One revolution is half an engine cycle.
        Time96 revolution = time;
        // Works on a copy of the tooth time, multiplying before halving so that an odd tooth count
        // loses no half tooth: 5 teeth of 1 ms make a cycle of 5 ms and a revolution of 2.5 ms.
        Time96::MulU32(revolution, m_teethPerCycle);
        Time96::DivU32(revolution, 2);
        if (d.id == setting_id::ETPU_REVOLUTION_TIME_TEXT) {
            PutTime(m_hostTexts.revolution, revolution, TIME_UNIT_US);
            d.text = m_hostTexts.revolution;
            return true;
        }
        const long double femtoseconds = Time96::ToReal(revolution);
        // Keeps a zero or tiny revolution, such as a teeth count of 0 gives, out of the division.
        // Otherwise 1e15 femtoseconds make a second: a revolution of 20 ms is 2e13, hence 50 per
        // second and 3000.00 per minute.
        if (femtoseconds > 1000) {
            std::snprintf(m_hostTexts.rpm, sizeof m_hostTexts.rpm, "%3.2f",
                          static_cast<double>(1e15L / femtoseconds * 60));
            d.text = m_hostTexts.rpm;
        } else {
            d.text = " --- ";
        }
        return true;
    }
    case setting_id::ETPU_CLOCKS_PER_ANGLE_TICK_TEXT:
        // The rate carries nine fraction bits, so 768 is shown as 1.50.
        std::snprintf(m_hostTexts.clocksPerTick, sizeof m_hostTexts.clocksPerTick, "%3.2f",
                      static_cast<double>(GetTickRate()) / 512.0);
        d.text = m_hostTexts.clocksPerTick;
        return true;
    case setting_id::ETPU_TICKS_PER_TOOTH:
        d.value32 = GetTicksPerTooth();
        return true;
    case setting_id::ETPU_ENGINE_CYCLES:
    case setting_id::ETPU_TOOTH_COUNT: {
        uint32_t cycles = 0;
        uint32_t tooth = 0;
        // Both counts come from one call, and the id then picks which of them is returned.
        GetAngleCounts(cycles, tooth);
        d.value32 = d.id == setting_id::ETPU_ENGINE_CYCLES ? cycles : tooth;
        return true;
    }
    case setting_id::ETPU_TEETH_PER_CYCLE:
        d.value32 = m_teethPerCycle;
        return true;
    case setting_id::ETPU_DEGREES_PER_CYCLE:
        d.value32 = m_degreesPerCycle;
        return true;
    case setting_id::ETPU_MACH:
        d.value24 = r.mach & 0xFFFFFF;
        return true;
    case setting_id::ETPU_MACL:
        d.value24 = r.macl & 0xFFFFFF;
        return true;
    case setting_id::ETPU_MZ:
        d.SetBit1(r.mz);
        return true;
    case setting_id::ETPU_MC:
        d.SetBit1(r.mc);
        return true;
    case setting_id::ETPU_MN:
        d.SetBit1(r.mn);
        return true;
    case setting_id::ETPU_MV:
        d.SetBit1(r.mv);
        return true;
    case setting_id::ETPU_MBSY:
        d.SetBit1(r.mbsy);
        return true;
    case setting_id::ETPU_MATCH_A:
        d.value24 = ReadMatchA(ch);
        return true;
    case setting_id::ETPU_MATCH_B:
        d.value24 = ReadMatchB(ch);
        return true;
    case setting_id::ETPU_MATCH_TIME_BASE_A:
        // The channel holds a pointer to the counter it compares with, so the address tells the
        // time base: 1 for TCR2, 0 for anything else.
        d.SetBit1(c.timeBaseA[at] == &r.tcr2 ? 1 : 0);
        return true;
    case setting_id::ETPU_MATCH_TIME_BASE_B:
        d.SetBit1(c.timeBaseB[at] == &r.tcr2 ? 1 : 0);
        return true;
    case setting_id::ETPU_MATCH_EQUAL_A:
        d.SetBit1((GetMatchModeA(ch) >> 2) & 1u);
        return true;
    case setting_id::ETPU_MATCH_EQUAL_B:
        d.SetBit1((GetMatchModeB(ch) >> 2) & 1u);
        return true;
    case setting_id::ETPU_CAPTURE_A:
        d.value24 = c.captureA[at] & 0xFFFFFF;
        return true;
    case setting_id::ETPU_CAPTURE_B:
        d.value24 = c.captureB[at] & 0xFFFFFF;
        return true;
    case setting_id::ETPU_CAPTURE_TIME_BASE_A:
        // Inverted to agree with the match time base ids, where 0 is TCR1 and 1 is TCR2.
        d.SetBit1(CapturesTcr1A(ch) ? 0 : 1);
        return true;
    case setting_id::ETPU_CAPTURE_TIME_BASE_B:
        d.SetBit1(CapturesTcr1B(ch) ? 0 : 1);
        return true;
    case setting_id::ETPU_MRLE_A:
        // The latches are words with one bit per channel, channel n at bit n.
        d.SetBit1(BitOf(c.mrleA.Get(), ch));
        return true;
    case setting_id::ETPU_MRLE_B:
        d.SetBit1(BitOf(c.mrleB.Get(), ch));
        return true;
    case setting_id::ETPU_MRL_A:
        d.SetBit1(BitOf(c.mrlA.Get(), ch));
        return true;
    case setting_id::ETPU_MRL_B:
        d.SetBit1(BitOf(c.mrlB.Get(), ch));
        return true;
    case setting_id::ETPU_TDL_A:
        d.SetBit1(BitOf(c.tdlA.Get(), ch));
        return true;
    case setting_id::ETPU_TDL_B:
        d.SetBit1(BitOf(c.tdlB.Get(), ch));
        return true;
    case setting_id::ETPU_CHAN_BASE:
        d.value16 = static_cast<uint16_t>(GetChanParamBase(ch));
        return true;
    case setting_id::ETPU_IPAC_A:
    case setting_id::ETPU_IPAC_B: {
        const bool a = d.id == setting_id::ETPU_IPAC_A;
        // The three-bit code is spread over three masks, one per bit. A channel whose bits are 1,
        // 0 and 1, from the highest mask down, reads as 5.
        d.SetBits3((BitOf((a ? c.ipacA2 : c.ipacB2).Get(), ch) << 2) |
                   (BitOf(a ? c.ipacA1 : c.ipacB1, ch) << 1) | BitOf(a ? c.ipacA0 : c.ipacB0, ch));
        return true;
    }
    case setting_id::ETPU_OPAC_A:
        d.SetBits3(c.opacA[at]);
        return true;
    case setting_id::ETPU_OPAC_B:
        d.SetBits3(c.opacB[at]);
        return true;
    case setting_id::ETPU_PDCM:
        d.SetBits4(c.pdcm[at]);
        return true;
    case setting_id::ETPU_OUTPUT_BUFFER_ENABLE:
        d.SetBit1(BitOf(c.outputBufferEnable, ch));
        return true;
    case setting_id::ETPU_TCR1_DIVISOR_TEXT:
        // The field holds the divisor less one, so 0 shows as 1 and 255 as 256.
        std::snprintf(m_hostTexts.tcr1Divisor, sizeof m_hostTexts.tcr1Divisor, "%3d",
                      static_cast<int>((tbcr() & 0xFF) + 1));
        d.text = m_hostTexts.tcr1Divisor;
        return true;
    case setting_id::ETPU_TCR2_DIVISOR_TEXT:
        // Also stored less one, in six bits from bit 16, which gives divisors from 1 to 64.
        std::snprintf(m_hostTexts.tcr2Divisor, sizeof m_hostTexts.tcr2Divisor, "%3d",
                      static_cast<int>(((tbcr() >> 16) & 0x3F) + 1));
        d.text = m_hostTexts.tcr2Divisor;
        return true;
    case setting_id::ETPU_ANGLE_PLL_TEXT:
    case setting_id::ETPU_ANGLE_PLL_TEXT_2:
        d.text = AnglePllText(r.anglePll, d.id == setting_id::ETPU_ANGLE_PLL_TEXT_2);
        return true;
    case setting_id::ETPU_TOOTH_EDGE_TEXT: {
        const uint32_t word = tbcr();
        d.text = ToothEdgeText(word >> 29);
        // The edge text is filled in either way, but it counts as valid only while the two bits at
        // 25 hold 1.
        if (((word >> 25) & 3u) != 1) {
            d.valid = 0;
        }
        return true;
    }
    case setting_id::ETPU_TCR1_SOURCE_TEXT: {
        const uint32_t word = tbcr();
        switch ((word >> 14) & 3u) {
        case 0:
            d.text = "comes from external TCRCLK pin and TCR1 prescaler";
            break;
        case 1:
            d.text = "generated by peripheral timebase and TCR1 prescaler";
            break;
        case 2: {
            Time96 period{0, 0, GetClockPeriod(), 0};
            // The period of TCR1 is the clock period times twice the divisor: a field of 0 gives 2
            // clocks and a field of 3 gives 8.
            Time96::MulU32(period, (word & 0xFF) * 2 + 2);
            PutTime(m_hostTexts.tcr1Source, period, TIME_UNIT_NS);
            d.text = m_hostTexts.tcr1Source;
            break;
        }
        default:
            d.text = "Reserved value";
            break;
        }
        return true;
    }
    case setting_id::ETPU_MODEL_TEXT:
        d.text = "INVALID";
        return true;
    case setting_id::ETPU_ENTRY_TABLE_BASE:
        // The reverse of the write: a field of 3 comes back as 0x1800.
        d.value16 = static_cast<uint16_t>((ecr() & 0x1F) << 11);
        return true;
    case setting_id::ETPU_PRIORITY_PASSING_DISABLE:
        d.SetBit1((ecr() >> 7) & 1u);
        return true;
    case setting_id::ETPU_ENGINE_BASE:
        d.value16 = static_cast<uint16_t>(((ecr() >> 8) & 0x1F) << 9);
        return true;
    case setting_id::ETPU_OUTPUT_PIN_VECTORING:
    case setting_id::ETPU_OFF_DATA_REGISTER:
        d.SetBit1(0);
        // Claims the ids with a zero bit, but marks the value as not available.
        d.valid = 0;
        return true;
    case setting_id::ETPU_FLAG0:
        d.SetBit1(BitOf(c.flag0, ch));
        return true;
    case setting_id::ETPU_FLAG1:
        d.SetBit1(BitOf(c.flag1, ch));
        return true;
    case setting_id::ETPU_MTD:
        d.SetBit1(BitOf(c.serviceDisable, ch));
        return true;
    case setting_id::ETPU_CONTINUOUS_CAPTURE:
        d.valid = 0;
        return true;
    case setting_id::CODE_MEMORY_SIZE_TEXT:
        // The five-bit field counts steps of 2K beginning at 2K, so 7 is shown as 16K and the
        // largest field, 31, as 64K.
        std::snprintf(m_hostTexts.codeSize, sizeof m_hostTexts.codeSize, "%dK",
                      static_cast<int>(((McrPort().Read32() >> 16) & 0x1F) * 2 + 2));
        d.text = m_hostTexts.codeSize;
        return true;
    case setting_id::DATA_MEMORY_SIZE_TEXT:
        d.text = "????";
        return true;
    default:
        break;
    }
    // Depends on the mode ids forming one unbroken run in the id list. An id placed between these
    // two and not given a case above would be answered here and never reach the base class.
    if (d.id >= setting_id::ETPU_MSR && d.id <= setting_id::ETPU_MODE_TCAP) {
        // The channel modes are the simulator's to answer.
        d.valid = 0;
        return true;
    }
    return false;
}
