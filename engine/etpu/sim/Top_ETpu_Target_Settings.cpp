// The register image, the channel hardware image and the timer texts of an eTPU engine read by setting
// id, and the four host-register fields written that way. Every other id goes on to the target base.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/Screen.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/time/TimeText.h"

#include <cstdio>

namespace {

constexpr Time96 kNotAvailable{0, 0, 1, 0};

constexpr const char* kBadParamBase = "Out of range parameter RAM address.\nValid range is 0x0 to 0x3fff";

uint32_t BitOf(uint32_t mask, int32_t channel) {
    return (mask >> (channel & 31)) & 1u;
}

// A time in the given unit, at least 2 integer digits, 1 decimal, digits grouped.
void PutTime(char (&buffer)[112], const Time96& time, int32_t unit) {
    TimeText text;
    std::snprintf(buffer, sizeof buffer, "%s", FormatTime(text, time, unit, 2, 1, false, false, nullptr));
}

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

int32_t Top_ETpu_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    data.valid = 1;
    const int32_t raw = data.index;
    const int32_t channel = raw == 32 ? (GetNthChan(0) & 31) : raw < 0 ? 0 : raw > 31 ? 31 : raw;
    const bool handled = data.direction == 0 ? ReadSetting(data, channel) : WriteSetting(data, channel);
    if (handled) {
        return 0;
    }
    return Top_Target::vtt_SettingxAccess(data);
}

bool Top_ETpu_Target::WriteSetting(Setting_Access_Data& d, int32_t channel) {
    switch (d.id) {
    case 532:
        if (d.value16 > 0x3FFF) {
            TheScreen().Warning(kBadParamBase, "");
            return true;
        }
        ChannelConfigPort(channel).Write32((ChannelConfigPort(channel).Read32() & ~0x7FFu) |
                                           ((d.value16 >> 3) & 0x7FFu));
        return true;
    case 563:
        EcrPort().Write32((EcrPort().Read32() & ~0x1Fu) | ((d.value16 >> 11) & 0x1Fu));
        return true;
    case 564:
        EcrPort().Write32((EcrPort().Read32() & ~0x80u) | ((d.Bit1() & 1u) << 7));
        return true;
    case 565:
        EcrPort().Write32((EcrPort().Read32() & ~0x1F00u) | (((d.value16 >> 9) & 0x1Fu) << 8));
        return true;
    default:
        return false;
    }
}

bool Top_ETpu_Target::ReadSetting(Setting_Access_Data& d, int32_t ch) {
    const ETpuRegisterImage& r = m_regs;
    const ETpuChannelImage& c = m_channels;
    const auto at = static_cast<size_t>(ch);
    auto tbcr = [&] { return TbcrPort().Read32(); };
    auto ecr = [&] { return EcrPort().Read32(); };
    switch (d.id) {
    case 416:
        d.value24 = r.tcr1 & 0xFFFFFF;
        return true;
    case 417:
        d.value24 = r.tcr2 & 0xFFFFFF;
        return true;
    case 420:
        d.value32 = r.pc;
        return true;
    case 427:
        d.value24 = r.a & 0xFFFFFF;
        return true;
    case 428:
        d.value24 = r.diob & 0xFFFFFF;
        return true;
    case 429:
        d.value24 = r.sr & 0xFFFFFF;
        return true;
    case 431:
        d.value32 = r.p;
        return true;
    case 435:
        d.value8 = static_cast<uint8_t>(r.link);
        return true;
    case 436:
        d.SetBits5(r.chan & 0x1F);
        return true;
    case 440:
        d.SetBit1(r.z);
        return true;
    case 441:
        d.SetBit1(r.c);
        return true;
    case 442:
        d.SetBit1(r.n);
        return true;
    case 443:
        d.SetBit1(r.v);
        return true;
    case 454:
        d.value24 = r.aBus & 0xFFFFFF;
        return true;
    case 455:
        d.value24 = r.bBus & 0xFFFFFF;
        return true;
    case 456:
        d.value24 = r.result & 0xFFFFFF;
        return true;
    case 457:
        d.value16 = static_cast<uint16_t>(r.rar);
        return true;
    case 458:
        d.value32 = r.opcode;
        return true;
    case 460:
        d.text = " ";
        return true;
    case 462:
        d.value24 = r.ertA & 0xFFFFFF;
        return true;
    case 463:
        d.value24 = r.ertB & 0xFFFFFF;
        return true;
    case 464:
        d.value24 = r.b & 0xFFFFFF;
        return true;
    case 465:
        d.value24 = r.cReg & 0xFFFFFF;
        return true;
    case 466:
        d.value24 = r.d & 0xFFFFFF;
        return true;
    case 467:
        d.value24 = r.p & 0xFFFFFF;
        return true;
    case 468:
    case 469:
    case 470:
    case 471:
        d.value8 = static_cast<uint8_t>(r.p >> (8 * (d.id - 468)));
        return true;
    case 472:
        d.value16 = static_cast<uint16_t>(r.p);
        return true;
    case 473:
        d.value16 = static_cast<uint16_t>(r.p >> 16);
        return true;
    case 474:
        d.value16 = static_cast<uint16_t>(vtt_ReadTpr());
        return true;
    case 475:
        d.value24 = r.trr & 0xFFFFFF;
        return true;
    case 476: {
        const uint32_t trr = r.trr & 0xFFFFFF;
        d.value16 = static_cast<uint16_t>(trr < 512 ? 0x8000 : trr >> 9);
        return true;
    }
    case 478:
    case 479:
    case 480:
    case 481: {
        const Time96 time = d.id == 478 ? GetAngleTickTime() : GetToothTime();
        if (time == kNotAvailable) {
            d.text = " --- ";
            d.valid = 0;
            return true;
        }
        if (d.id == 478) {
            PutTime(m_hostTexts.angleTick, time, TIME_UNIT_NS);
            d.text = m_hostTexts.angleTick;
            return true;
        }
        if (d.id == 479) {
            PutTime(m_hostTexts.tooth, time, TIME_UNIT_US);
            d.text = m_hostTexts.tooth;
            return true;
        }
        // One revolution is half an engine cycle.
        Time96 revolution = time;
        Time96::MulU32(revolution, m_teethPerCycle);
        Time96::DivU32(revolution, 2);
        if (d.id == 480) {
            PutTime(m_hostTexts.revolution, revolution, TIME_UNIT_US);
            d.text = m_hostTexts.revolution;
            return true;
        }
        const long double femtoseconds = Time96::ToReal(revolution);
        if (femtoseconds > 1000) {
            std::snprintf(m_hostTexts.rpm, sizeof m_hostTexts.rpm, "%3.2f",
                          static_cast<double>(1e15L / femtoseconds * 60));
            d.text = m_hostTexts.rpm;
        } else {
            d.text = " --- ";
        }
        return true;
    }
    case 482:
        std::snprintf(m_hostTexts.clocksPerTick, sizeof m_hostTexts.clocksPerTick, "%3.2f",
                      static_cast<double>(GetTickRate()) / 512.0);
        d.text = m_hostTexts.clocksPerTick;
        return true;
    case 483:
        d.value32 = GetTicksPerTooth();
        return true;
    case 484:
    case 485: {
        uint32_t cycles = 0;
        uint32_t tooth = 0;
        GetAngleCounts(cycles, tooth);
        d.value32 = d.id == 484 ? cycles : tooth;
        return true;
    }
    case 487:
        d.value32 = m_teethPerCycle;
        return true;
    case 488:
        d.value32 = m_degreesPerCycle;
        return true;
    case 493:
        d.value24 = r.mach & 0xFFFFFF;
        return true;
    case 494:
        d.value24 = r.macl & 0xFFFFFF;
        return true;
    case 495:
        d.SetBit1(r.mz);
        return true;
    case 496:
        d.SetBit1(r.mc);
        return true;
    case 497:
        d.SetBit1(r.mn);
        return true;
    case 498:
        d.SetBit1(r.mv);
        return true;
    case 499:
        d.SetBit1(r.mbsy);
        return true;
    case 510:
        d.value24 = ReadMatchA(ch);
        return true;
    case 512:
        d.value24 = ReadMatchB(ch);
        return true;
    case 514:
        d.SetBit1(c.timeBaseA[at] == &r.tcr2 ? 1 : 0);
        return true;
    case 515:
        d.SetBit1(c.timeBaseB[at] == &r.tcr2 ? 1 : 0);
        return true;
    case 516:
        d.SetBit1((GetMatchModeA(ch) >> 2) & 1u);
        return true;
    case 517:
        d.SetBit1((GetMatchModeB(ch) >> 2) & 1u);
        return true;
    case 518:
        d.value24 = c.captureA[at] & 0xFFFFFF;
        return true;
    case 520:
        d.value24 = c.captureB[at] & 0xFFFFFF;
        return true;
    case 522:
        d.SetBit1(CapturesTcr1A(ch) ? 0 : 1);
        return true;
    case 523:
        d.SetBit1(CapturesTcr1B(ch) ? 0 : 1);
        return true;
    case 524:
        d.SetBit1(BitOf(c.mrleA.Get(), ch));
        return true;
    case 525:
        d.SetBit1(BitOf(c.mrleB.Get(), ch));
        return true;
    case 526:
        d.SetBit1(BitOf(c.mrlA.Get(), ch));
        return true;
    case 527:
        d.SetBit1(BitOf(c.mrlB.Get(), ch));
        return true;
    case 528:
        d.SetBit1(BitOf(c.tdlA.Get(), ch));
        return true;
    case 529:
        d.SetBit1(BitOf(c.tdlB.Get(), ch));
        return true;
    case 532:
        d.value16 = static_cast<uint16_t>(GetChanParamBase(ch));
        return true;
    case 533:
    case 534: {
        const bool a = d.id == 533;
        d.SetBits3((BitOf((a ? c.ipacA2 : c.ipacB2).Get(), ch) << 2) |
                   (BitOf(a ? c.ipacA1 : c.ipacB1, ch) << 1) | BitOf(a ? c.ipacA0 : c.ipacB0, ch));
        return true;
    }
    case 535:
        d.SetBits3(c.opacA[at]);
        return true;
    case 536:
        d.SetBits3(c.opacB[at]);
        return true;
    case 537:
        d.SetBits4(c.pdcm[at]);
        return true;
    case 538:
        d.SetBit1(BitOf(c.outputBufferEnable, ch));
        return true;
    case 539:
        std::snprintf(m_hostTexts.tcr1Divisor, sizeof m_hostTexts.tcr1Divisor, "%3d",
                      static_cast<int>((tbcr() & 0xFF) + 1));
        d.text = m_hostTexts.tcr1Divisor;
        return true;
    case 540:
        std::snprintf(m_hostTexts.tcr2Divisor, sizeof m_hostTexts.tcr2Divisor, "%3d",
                      static_cast<int>(((tbcr() >> 16) & 0x3F) + 1));
        d.text = m_hostTexts.tcr2Divisor;
        return true;
    case 541:
    case 542:
        d.text = AnglePllText(r.anglePll, d.id == 542);
        return true;
    case 543: {
        const uint32_t word = tbcr();
        d.text = ToothEdgeText(word >> 29);
        if (((word >> 25) & 3u) != 1) {
            d.valid = 0;
        }
        return true;
    }
    case 544: {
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
    case 562:
        d.text = "INVALID";
        return true;
    case 563:
        d.value16 = static_cast<uint16_t>((ecr() & 0x1F) << 11);
        return true;
    case 564:
        d.SetBit1((ecr() >> 7) & 1u);
        return true;
    case 565:
        d.value16 = static_cast<uint16_t>(((ecr() >> 8) & 0x1F) << 9);
        return true;
    case 575:
    case 576:
        d.SetBit1(0);
        d.valid = 0;
        return true;
    case 590:
        d.SetBit1(BitOf(c.flag0, ch));
        return true;
    case 591:
        d.SetBit1(BitOf(c.flag1, ch));
        return true;
    case 596:
        d.SetBit1(BitOf(c.serviceDisable, ch));
        return true;
    case 597:
        d.valid = 0;
        return true;
    case 629:
        std::snprintf(m_hostTexts.codeSize, sizeof m_hostTexts.codeSize, "%dK",
                      static_cast<int>(((McrPort().Read32() >> 16) & 0x1F) * 2 + 2));
        d.text = m_hostTexts.codeSize;
        return true;
    case 632:
        d.text = "????";
        return true;
    default:
        break;
    }
    if (d.id >= 545 && d.id <= 557) {
        // The channel modes are the simulator's to answer.
        d.valid = 0;
        return true;
    }
    return false;
}
