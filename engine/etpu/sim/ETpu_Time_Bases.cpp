// The time bases and the angle clock: the configuration from TBCR, MCR and REDCR, the per-step counting
// of TCR1 and TCR2, the STAC bus, the angle clock with its tooth program register, the angle queries and
// the setting ids that read and write them.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/scripting/Settings.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kNote =
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
    "Select the \"Messages\" sub-menu from the \"Options\" menu.";

// Nodes of the pin word's top part that the time bases and the angle clock drive.
constexpr int32_t kAngleTickNode = 99;
// A node number minus 96 gives the bit in m_pins[0], so node 100 is bit 4 and node 107 is bit 11.
constexpr int32_t kToothTickNode = 100;
constexpr int32_t kLastNode = 104;
constexpr int32_t kHoldNode = 105;
constexpr int32_t kMissingNode = 106;
constexpr int32_t kIphNode = 107;

// ReleaseWait takes these kinds: AngleTick frees a run waiting for an angle tick, ProcessTooth one
// waiting for a tooth.
constexpr int32_t kWaitAngleTick = RUN_STEP_ANGLE_TICK;
constexpr int32_t kWaitTooth = RUN_STEP_TEETH;

// A warning whose code is stored first; given only while its alert flag is set.
void Warn(uint32_t code, uint32_t alert, const std::string& text) {
    // A zero code leaves m_currentCode as it was. A nonzero one is stored even when the alert is
    // switched off, so the code still shows what happened without a message.
    if (code != 0) {
        TheScreen().m_currentCode = code;
    }
    // An alert of 0 means the warning has no setting to silence it.
    if (alert == 0 || TheSettings().is(alert)) {
        TheScreen().Warning(text.c_str(), "");
    }
}

// Shared by UpdateTimeBaseConfig and SetAngleMode; both force the angle mode field to 0 after
// giving it, which its last sentence relies on.
constexpr const char* kTcr2ClientText =
    "TCR2 is configured as a STAC Bus client and angle mode is enabled.\nThis is forbidden by the eTPU's "
    "specification.\nAngle mode is disabled.";

// Each ipac word holds one bit of the detection code for all channels, and bit is the mask of the
// wanted channel. With ipacA1 and ipacA0 set for that channel and ipacA2 clear, the result is 3.
uint32_t IpacOf(const ETpuChannelImage& c, bool unitB, uint32_t bit) {
    if (unitB) {
        return ((c.ipacB2.Get() & bit) ? 4u : 0u) | ((c.ipacB1 & bit) ? 2u : 0u) |
               ((c.ipacB0 & bit) ? 1u : 0u);
    }
    return ((c.ipacA2.Get() & bit) ? 4u : 0u) | ((c.ipacA1 & bit) ? 2u : 0u) | ((c.ipacA0 & bit) ? 1u : 0u);
}

} // namespace

// ---- Configuration ---------------------------------------------------------------------------------

void ETpu_Sim_Target::UpdateTimeBaseConfig() {
    ETpuTimeBases& b = m_tb;
    // Both engines take the global enable from engine A, so their time bases start and stop
    // together.
    const bool gtbe = m_engineA->m_gtbe != 0;
    b.tcr1Enabled = b.tcr2Enabled = gtbe ? 1 : 0;
    const uint32_t am = (m_tbcr >> 25) & 3u;

    // REN set and RSC clear make a time base a client.
    if (((m_redcr >> 30) & 3u) != 2u) {
        b.client[0] = 0;
        b.tcr1Ctl = (m_tbcr >> 14) & 3u;
        // The field holds the divider minus one: 0 counts every source tick, 255 every 256th.
        b.tcr1Prescale = static_cast<int32_t>(m_tbcr & 0xFFu) + 1;
        if (b.tcr1Ctl == 1 && !b.warned[0]) {
            b.warned[0] = 1;
            Warn(0, ETPU_ALERT_ON_BAD_TCR1CTL,
                 "The Time Base Configuration Register (TBCR)\nhas the TCR1CTL field set to 1.\nwhich is, "
                 "\"Internal Timebase Clock Source.\"\n\nSorry, but this mode is not supported");
        }
        // TCR1CTL 3 stops the local count. A client does not get here, so an imported TCR1 keeps
        // following its server.
        if (b.tcr1Ctl == 3) {
            b.tcr1Enabled = 0;
        }
        // Keeps the count in progress when it still fits the new prescaler and clamps it
        // otherwise. Going from a prescaler of 200 with 150 left to one of 10 leaves 10, not 150
        // ticks at the old rate.
        if (b.tcr1Countdown < 1) {
            b.tcr1Countdown = 1;
        } else if (b.tcr1Countdown > b.tcr1Prescale) {
            b.tcr1Countdown = b.tcr1Prescale;
        }
        if ((m_tbcr >> 13) & 1u) {
            if (!b.warned[3]) {
                b.warned[3] = 1;
                const char* text =
                    !IsETpu2() ? "The Time Base Configuration Register (TBCR)\nhas the TCR1 Clock Source "
                                 "(TCR1CS) field set to 1.\nwhich is not supported by eTPU1 targets.\nTo use "
                                 "this setting, switch to an eTPU2 simulation model\n"
                    : b.tcr1Ctl != 2
                        ? "The Time Base Configuration Register (TBCR)\nhas the TCR1 Clock Source (TCR1CS) "
                          "field set to 1.\nbut the TCR1 Control (TCR1CTL) field is not 2.\n\nTCR1CS can "
                          "only be '1' when TCR1CTL is '2'\n"
                        : "The Time Base Configuration Register (TBCR)\nhas the TCR1 Clock Source (TCR1CS) "
                          "field set to 1.\n\nthis feature is not yet functional in the eTPU2 Model\n";
                TheScreen().Warning(text, "");
            }
            // The bit is cleared on every pass, also when the warning was already given, so TCR1
            // goes on counting from the source that TCR1CTL selects.
            m_tbcr &= ~(1u << 13);
        }
    } else {
        b.client[0] = 1;
        b.importValid[0] = 0;
        // Here the conflict is only reported and angle mode stays on; the TCR2 branch below turns
        // it off.
        if (am != 0) {
            Warn(0x77777777, ETPU_ALERT_ON_TCR1_CLIENT_AND_ANGLE_MODE,
                 std::string("TCR1 is configured as a STAC Bus client and angle mode is enabled.\nThis is "
                             "forbidden by the eTPU's specification.") +
                     kNote);
        }
        ServerCheck(0, static_cast<int32_t>((m_redcr >> 16) & 0xFu));
    }

    if (((m_redcr >> 14) & 3u) != 2u) {
        b.client[1] = 0;
        b.tcr2Ctl = (m_tbcr >> 29) & 7u;
        b.tcr2Prescale = static_cast<int32_t>((m_tbcr >> 16) & 0x3Fu) + 1;
        // Sources 0 and 4 have a fixed divide by 4 ahead of the prescaler: a field of 2 gives 3,
        // then 12 steps per count.
        if (b.tcr2Ctl == 0 || b.tcr2Ctl == 4) {
            b.tcr2Prescale *= 4;
        }
        if (b.tcr2Ctl == 5 && !b.warned[1]) {
            b.warned[1] = 1;
            Warn(
                0, ETPU_ALERT_ON_BAD_TCR2CTL,
                std::string("The Time Base Configuration Register (TBCR)\nhas its TCR2CTL field set to "
                            "5\nwhich is, \"Internal Timebase Clock Source.\"\n\nSorry, but this mode is not "
                            "supported") +
                    kNote);
        }
        if (b.tcr2Ctl == 6 && am == 0 && !b.warned[2]) {
            b.warned[2] = 1;
            Warn(0, ETPU_ALERT_ON_BAD_TCR2CTL,
                 std::string("The Time Base Configuration Register (TBCR)\nhas its TCR2CTL field set to "
                             "6.\n\nSorry, this value is reserved when not in angle mode.") +
                     kNote);
        }
        if (b.tcr2Countdown < 1) {
            b.tcr2Countdown = 1;
        } else if (b.tcr2Countdown > b.tcr2Prescale) {
            b.tcr2Countdown = b.tcr2Prescale;
        }
    } else {
        b.client[1] = 1;
        b.importValid[1] = 0;
        if (am != 0) {
            Warn(0x77777778, ETPU_ALERT_ON_TCR2_CLIENT_AND_ANGLE_MODE, std::string(kTcr2ClientText) + kNote);
            // Angle mode drives TCR2 itself and cannot share it with an import, so AM is cleared
            // in the register. The reads of m_tbcr further down then see angle mode off.
            m_tbcr &= ~(3u << 25);
        }
        ServerCheck(1, static_cast<int32_t>(m_redcr & 0xFu));
    }
    m_tcrImported[0] = b.client[0];
    m_tcrImported[1] = b.client[1];

    // Read again because the TCR2 client branch may just have cleared AM; the am taken at the top
    // would be stale.
    const uint32_t amNow = (m_tbcr >> 25) & 3u;
    // Only a real change of AM restarts the angle clock. Other register writes also lead here and
    // must not lose the position within the tooth.
    if (amNow != b.amSeen) {
        m_regs.anglePll = 1;
        b.angleTicks = 0;
        ReloadAngleCountdown();
        b.amSeen = amNow;
    }
    // These two checks have no warned flag, so they report on each reconfiguration while the bad
    // combination stands.
    if (amNow != 0) {
        const uint32_t tcr2Ctl = (m_tbcr >> 29) & 7u;
        if (tcr2Ctl == 0 || tcr2Ctl == 4 || tcr2Ctl == 5 || tcr2Ctl == 7) {
            Warn(0, ETPU_ALERT_ON_BAD_TCR2CTL,
                 "When in angle mode (TCBCR.AM==1) only certain TCR2 clock sources are allowed.\nThe "
                 "selected TCR2 clock source (TBCR.TCR2CLK) is not allowed in angle mode.\n");
        }
        if (((m_tbcr >> 14) & 3u) == 0) {
            Warn(0, ETPU_ALERT_ON_BAD_TCR1CTL,
                 "When in angle mode (TCBCR.AM==1) only certain TCR1 clock sources are allowed.\nThe "
                 "selected TCR1 clock source (TBCR.TCR1CLK) is not allowed in angle mode.\n");
        }
    }
    // eTPU2 holds the prescalers at their start while the time bases are off.
    if (IsETpu2() && !gtbe) {
        b.tcr1Countdown = b.tcr1Prescale;
        b.tcr2Countdown = b.tcr2Prescale;
    }
    // True when no enabled time base depends on the TCRCLK pin or the STAC bus: TCR1 is off or not
    // pin clocked, neither is a client, and TCR2 is off or on source 4.
    b.countsOnClock = !(b.tcr1Enabled && b.tcr1Ctl == 0) && (b.client[0] | b.client[1]) == 0 &&
                      !(b.tcr2Enabled && b.tcr2Ctl != 4);
}

// Checks the chosen server in order: another engine exists, the id is not this engine's own, the
// id is in range, and the server exports. importValid becomes 1 only when all four pass; until
// then the client counter reads 0.
void ETpu_Sim_Target::ServerCheck(int32_t counter, int32_t serverId) {
    ETpuTimeBases& b = m_tb;
    b.server[counter] = serverId;
    b.importValid[counter] = 0;
    const bool tcr2 = counter == 1;
    const std::string head = "The selected STAC Bus resource server is invalid.\n";
    const std::string engine = IsMasterEngine() ? "eTPU_A" : "eTPU_B";
    const std::string tcr = tcr2 ? "TCR2" : "TCR1";
    // Three consecutive codes per counter: base for the same engine, base + 1 for an id that does
    // not exist, base + 2 for a server that does not export. TCR1 uses 0x7777777A to 0x7777777C,
    // TCR2 the next three.
    const uint32_t base = tcr2 ? 0x7777777Du : 0x7777777Au;
    const ETpu_Sim_Target* engineB = m_engineA->m_engineB;
    // The engine's own server ids: TCR1 and TCR2 are 0 and 2 in engine A, 1 and 3 in engine B.
    const int32_t own = IsMasterEngine() ? 0 : 1;
    if (!engineB) {
        Warn(0x77777779, ETPU_ALERT_ON_INVALID_RESOURCE_SERVER,
             head + "There is not another eTPU from which to import a time base" + kNote);
    } else if (serverId == own || serverId == own + 2) {
        Warn(base, ETPU_ALERT_ON_INVALID_RESOURCE_SERVER,
             head + engine + " : Cannot import a time base from the same eTPU for " + tcr + kNote);
    } else if (serverId >= 4) {
        Warn(base + 1, ETPU_ALERT_ON_INVALID_RESOURCE_SERVER,
             head + engine + " : The selected " + tcr + " server ID does not exist" + kNote);
    } else {
        // The low id bit picks the engine and the next bit the counter: id 3 is TCR2 of engine B,
        // so its export bits are REDCR bits 15 and 14.
        const ETpu_Sim_Target* server = (serverId & 1) ? engineB : m_engineA;
        const uint32_t bits = serverId >= 2 ? server->m_redcr >> 14 : server->m_redcr >> 30;
        if ((bits & 3u) != 3u) {
            Warn(base + 2, ETPU_ALERT_ON_INVALID_RESOURCE_SERVER,
                 head + engine + " : The selected server for " + tcr + " is not exporting its time base" +
                     kNote);
        } else {
            b.importValid[counter] = 1;
        }
    }
}

// Stores the new AM field and leaves the rest to the next UpdateTimeBases, which sees the
// reconfigure flag and restarts the angle clock if the mode changed. Changing it while the global
// time bases run is reported but still carried out.
void ETpu_Sim_Target::SetAngleMode(uint32_t am) {
    am &= 3u;
    if (am != ((m_tbcr >> 25) & 3u)) {
        if (m_engineA->m_gtbe) {
            Warn(0, ETPU_ALERT_ON_AM_CHANGED_ON_GTBE_SET,
                 std::string("TBCR.AM was changed when MCR.GTBE was enabled.\n\nIn other words, angle mode "
                             "selection was changed\nwhen the global time bases were enabled.\n\nThis is "
                             "forbidden by the eTPU's specification.") +
                     kNote);
        }
        // A TCR2 client cannot enter angle mode, so the request becomes 0 before it reaches TBCR.
        if (((m_redcr >> 14) & 3u) == 2u) {
            Warn(0x77777778, ETPU_ALERT_ON_TCR2_CLIENT_AND_ANGLE_MODE, std::string(kTcr2ClientText) + kNote);
            am = 0;
        }
    }
    m_tbcr = (m_tbcr & ~(3u << 25)) | (am << 25);
    m_timeBaseReconfigure = 1;
    // Drops a tooth that the channel hardware latched under the old mode, or PhysicalTooth would
    // count it in the new one.
    m_hw.angleTooth = 0;
}

uint32_t ETpu_Sim_Target::GetStacValue(int32_t serverId) const {
    const ETpu_Sim_Target* engine = (serverId & 1) ? m_engineA->m_engineB : m_engineA;
    // engine is null for an odd id when there is no second engine; that and an id out of range
    // read as 0, the same as a server that does not export.
    if (serverId < 0 || serverId > 3 || !engine) {
        return 0;
    }
    // A time base exports when its REN and RSC bits are both set.
    const bool tcr2 = serverId >= 2;
    const uint32_t bits = tcr2 ? engine->m_redcr >> 14 : engine->m_redcr >> 30;
    if ((bits & 3u) != 3u) {
        return 0;
    }
    return tcr2 ? engine->m_regs.tcr2 : engine->m_regs.tcr1;
}

// The exported value as it stood when the client's microcycle began: a server that has stepped this
// microcycle already gives what it had at its start, so the client follows one microcycle behind
// whichever engine steps first.
uint32_t ETpu_Sim_Target::ImportStac(int32_t serverId) const {
    const uint32_t now = GetStacValue(serverId);
    const ETpu_Sim_Target* engine = (serverId & 1) ? m_engineA->m_engineB : m_engineA;
    if (!engine || engine == this || !(GetTime() < engine->GetTime())) {
        return now;
    }
    return engine->m_tb.atStart[serverId >= 2 ? 1 : 0];
}

// ---- Per step --------------------------------------------------------------------------------------

void ETpu_Sim_Target::UpdateTimeBases() {
    ETpuTimeBases& b = m_tb;
    // Copied before the angle clock consumes the request, so vtt_ReadTpr shows the IPH bit as it
    // stood when the step began.
    b.iphPrevious = b.iphRequest;
    if (m_timeBaseReconfigure) {
        UpdateTimeBaseConfig();
        m_timeBaseReconfigure = 0;
    }
    const uint8_t tcrclk = static_cast<uint8_t>(m_pins[1] & 1u);
    // tcrclkLevel still holds the pin from the previous step, so a difference is an edge and both
    // flags are clear on a steady pin.
    const bool rose = tcrclk && !b.tcrclkLevel;
    const bool fell = !tcrclk && b.tcrclkLevel;
    bool tcr1Incremented = false;
    if (b.tcr1Enabled) {
        const uint32_t before = m_regs.tcr1;
        if (b.client[0]) {
            // A client without a valid server is held at 0 instead of keeping its old count.
            m_regs.tcr1 = (b.importValid[0] ? ImportStac(b.server[0]) : 0) & 0xFFFFFFu;
        } else if ((b.tcr1Ctl != 0 || rose) && --b.tcr1Countdown < 1) {
            b.tcr1Countdown = b.tcr1Prescale;
            m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
            // Set only for a local count. An imported TCR1 does not set it, so it does not drive
            // the angle clock at its normal rate.
            tcr1Incremented = true;
        }
        if (m_regs.tcr1 != before && GetTrace().Wants(TRACE_TCR1)) {
            GetTrace().RecordTcr1(GetTime(), m_regs.tcr1);
        }
    }
    const uint32_t am = (m_tbcr >> 25) & 3u;
    if (am == 0) {
        if (b.tcr2Enabled) {
            if (b.client[1]) {
                m_regs.tcr2 = (b.importValid[1] ? ImportStac(b.server[1]) : 0) & 0xFFFFFFu;
            } else {
                bool tick = false;
                switch (b.tcr2Ctl) {
                case 0:
                    // Source 0 is gated, not edge driven: it ticks on every step for which the pin
                    // is high.
                    tick = tcrclk != 0;
                    break;
                case 1:
                    tick = rose;
                    break;
                case 2:
                    tick = fell;
                    break;
                case 3:
                    tick = rose || fell;
                    break;
                case 4:
                    tick = true;
                    break;
                default:
                    break;
                }
                if (tick && --b.tcr2Countdown < 1) {
                    b.tcr2Countdown = b.tcr2Prescale;
                    m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
                }
            }
        }
    } else if (b.tcr2Enabled) {
        AngleClockStep(tcr1Incremented, tcrclk);
    }
    // Compared with the last traced value rather than the value at the start of the step, so a
    // TCR2 written from outside between two steps is recorded too.
    if (m_regs.tcr2 != b.lastTracedTcr2) {
        b.lastTracedTcr2 = m_regs.tcr2;
        if (GetTrace().Wants(TRACE_TCR2)) {
            // The last argument is 0 outside angle mode, 1 inside a tooth and 2 when the tick
            // count is 0 at the start of a tooth.
            GetTrace().RecordTcr2(GetTime(), m_regs.tcr2, am == 0 ? 0u : (b.angleTicks != 0 ? 1u : 2u));
        }
    }
    // Must stay last: the edge flags above and PhysicalTooth compare the new pin level with the
    // old one kept here.
    b.tcrclkLevel = tcrclk;
}

// ---- Angle clock -----------------------------------------------------------------------------------

void ETpu_Sim_Target::SetIndicatorBit(int32_t node, bool on) {
    const uint32_t bit = 1u << (node - 96);
    m_pins[0] = on ? m_pins[0] | bit : m_pins[0] & ~bit;
}

// TRR is a fixed point number with 9 fraction bits, and the fraction is carried from one reload to
// the next. TRR 0x500 is 2.5: the first reload gives 2 and leaves 256 in fraction, the second
// reaches 512 and gives 3, so the average stays exact.
void ETpu_Sim_Target::ReloadAngleCountdown() {
    ETpuTimeBases& b = m_tb;
    const uint32_t trr = m_regs.trr & 0xFFFFFFu;
    const uint32_t integer = trr >> 9;
    // An integer part of 0 stands for 0x8000, one above the largest value the 15 bits can hold.
    b.angleCountdown = static_cast<int32_t>(integer == 0 ? 0x8000u : integer);
    b.fraction += trr & 0x1FFu;
    if (b.fraction >= 512) {
        b.fraction -= 512;
        ++b.angleCountdown;
    }
}

// Advances the angle, then looks for a tooth. In anglePll state 1 the angle moves with TCR1, in
// state 2 (high rate) on every step to catch up after an early tooth, and in state 4 it stands
// still until a tooth arrives.
void ETpu_Sim_Target::AngleClockStep(bool tcr1Incremented, uint8_t tcrclk) {
    ETpuTimeBases& b = m_tb;
    // Both flags are taken before AdvanceAngle, which may load a new TPR and so change last and
    // missCnt for the tooth being finished.
    const bool lastPending = b.last || b.lastAtTooth;
    const bool missing = b.missCnt != 0;
    if (!b.hold && ((m_regs.anglePll == 1 && tcr1Incremented) || m_regs.anglePll == 2)) {
        AdvanceAngle(lastPending, missing);
    }
    // Ends the IPH indicator one step after the inserted tooth. A new request in this step turns
    // it on again below.
    if (b.iphMarker) {
        SetIndicatorBit(kIphNode, false);
        b.iphMarker = 0;
    }
    bool tooth = PhysicalTooth(tcrclk);
    // A requested tooth counts as a physical one. If a real edge arrives in the same step, the two
    // make a single tooth.
    if (b.iphRequest) {
        tooth = true;
        SetIndicatorBit(kIphNode, true);
        b.iphRequest = 0;
        b.iphMarker = 1;
    }
    if (!tooth) {
        return;
    }
    // Remembers whether this tooth carried LAST, so vtt_WriteTpr can warn when the code sets it
    // again for the next one.
    b.lastConsumed = b.last;
    // With m_revision[1] clear, LAST moves to lastAtTooth as the tooth arrives. That frees last
    // for a new TPR write while the cycle end is still pending.
    if (b.last && !m_revision[1]) {
        b.last = 0;
        SetIndicatorBit(kLastNode, false);
        b.lastAtTooth = 1;
    }
    // While hold is set the angle does not advance. The next tooth only releases it and is not
    // processed further.
    if (b.hold) {
        b.hold = 0;
        SetIndicatorBit(kHoldNode, false);
        return;
    }
    if (m_regs.anglePll == 4) {
        // False means missing teeth still have to be filled in. AdvanceAngle already reloaded the
        // countdown when it entered state 4, so the clock can resume at the normal rate without
        // another reload.
        if (!ProcessTooth(lastPending, missing)) {
            m_regs.anglePll = 1;
        }
    } else if (m_regs.anglePll == 1) {
        // The tooth came before all its angle ticks were counted, so the rest are made up at one
        // tick per 4 steps. The current TPR is copied to the buffer first; TPR writes now wait
        // there, and without one the same values are loaded again when the tooth ends.
        b.angleCountdown = 4;
        b.tprBuffer = vtt_ReadTpr();
        b.tprPending = 1;
        m_regs.anglePll = 2;
    }
}

// Counts down to the next angle tick and finishes the tooth when its ticks are used up. With ticks
// at 10, nine come from here and ProcessTooth adds the tenth, so the last tick falls together with
// the tooth.
void ETpu_Sim_Target::AdvanceAngle(bool lastPending, bool missing) {
    ETpuTimeBases& b = m_tb;
    if (--b.angleCountdown > 0) {
        return;
    }
    bool reloaded = false;
    if (b.angleTicks + 1 < b.ticks) {
        AngleTick();
    } else {
        // Both are saved because ApplyTprBuffer clears tprPending and may replace missCnt.
        const bool wasPending = b.tprPending != 0;
        const uint8_t miss = b.missCnt;
        ApplyTprBuffer();
        if (miss == 0) {
            // High rate means the physical tooth was already seen, so it can be finished now. In
            // state 1 it has not come yet, and the clock halts in state 4 to wait for it.
            if (m_regs.anglePll == 2) {
                reloaded = ProcessTooth(lastPending, missing);
            } else if (m_regs.anglePll == 1) {
                m_regs.anglePll = 4;
            }
        } else {
            // A count that has just come from the buffer is new and is not reduced yet. Otherwise
            // a count of 2 makes two teeth without an edge: the first leaves 1, the second leaves
            // 0, and the tooth after that waits for a physical one again.
            if (!wasPending && b.missCnt > 0) {
                --b.missCnt;
                SetIndicatorBit(kMissingNode, b.missCnt != 0);
            }
            reloaded = ProcessTooth(lastPending, missing);
        }
    }
    // One reload per tooth end: the tooth processing may have reloaded already.
    if (m_regs.anglePll == 2) {
        b.angleCountdown = 4;
    } else if (!reloaded) {
        ReloadAngleCountdown();
    }
}

void ETpu_Sim_Target::AngleTick() {
    ETpuTimeBases& b = m_tb;
    ++b.angleTicks;
    m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
    // Toggled rather than pulsed, so that each tick gives one edge on the node.
    m_pins[0] ^= 1u << (kAngleTickNode - 96);
    ReleaseWait(kWaitAngleTick);
    const int32_t wait = GetActiveWaitKind();
    if (wait != RUN_TO_ANGLE_DELTA && wait != RUN_TO_ANGLE_ABS) {
        return;
    }
    Target_Angle goal;
    Target_Angle now;
    int32_t degreesPerCycle = 0;
    GetGotoAngleTarget(goal);
    // Without an angle there is nothing to compare, so the run keeps waiting.
    if (vtt_GetAngle(now, degreesPerCycle) != 0) {
        return;
    }
    // Compares cycle, then whole degrees (kept in tooth), then hundredths, and accepts a goal
    // already passed, as a tick may jump over it. A goal of 90.50 in cycle 3 is met at 90.72 in
    // cycle 3.
    const bool reached =
        goal.cycle < now.cycle || (goal.cycle == now.cycle && goal.tooth < now.tooth) ||
        (goal.cycle == now.cycle && goal.tooth == now.tooth && goal.hundredths <= now.hundredths);
    if (reached) {
        ReleaseWait(RUN_TO_ANGLE_ABS);
        ReleaseWait(RUN_TO_ANGLE_DELTA);
    }
}

// True when it reloaded the angle countdown.
bool ETpu_Sim_Target::ProcessTooth(bool lastPending, bool missing) {
    ETpuTimeBases& b = m_tb;
    ReleaseWait(kWaitTooth);
    // The tooth's last tick comes before the resets below. The other way round, TCR2 would start a
    // new cycle at 1 instead of 0.
    AngleTick();
    b.angleTicks = 0;
    ++b.toothCount;
    m_pins[0] ^= 1u << (kToothTickNode - 96);
    // The tooth flagged LAST ends the cycle and TCR2 starts at 0 again. A tooth made up for a
    // missing one does not, so the flag stays pending until the gap has been passed.
    if (lastPending && !missing) {
        m_regs.tcr2 = 0;
        b.lastAtTooth = 0;
        b.toothCount = 0;
        ++b.cycleCount;
        // LAST survives the cycle end only if the buffered TPR asks for it again and m_revision[1]
        // is clear; otherwise the next cycle would end after one tooth.
        b.last = (b.last && ((b.tprBuffer >> 15) & 1u) && !m_revision[1]) ? 1 : 0;
        SetIndicatorBit(kLastNode, b.last != 0);
    }
    // 64 bits, since ticks times teeth may not fit in 32. With 100 ticks and 36 teeth, TCR2 runs
    // from 0 to 3599 and 3600 is an overflow.
    const uint64_t ticksPerCycle = uint64_t{b.ticks} * GetTeethPerCycle();
    if (m_regs.tcr2 >= ticksPerCycle && TheSettings().is(ETPU_ALERT_ON_ANGLE_OVERFLOW)) {
        TheScreen().Warning(
            (std::string(
                 "An angle overflow has occured.\n\nAn angle overflow is when the TCR2 counter value is "
                 "greater than\nthe number of angle ticks per tooth (TPR.TICKS+1)\nmultiplied by the number "
                 "of teeth per cycle.\n\nThe number of teeth per cycle is a user-specified angle "
                 "configuration.\n\nSee the \"set_angle_indeces();\" script command for a description "
                 "of\nhow to specify the angle configuration.") +
             kNote)
                .c_str(),
            "");
    }
    // Returns to the normal rate once no missing teeth remain. Otherwise the state is left to the
    // caller, so a high rate catch-up carries on through the gap.
    if (!missing || b.missCnt == 0) {
        m_regs.anglePll = 1;
        ReloadAngleCountdown();
        return true;
    }
    return false;
}

bool ETpu_Sim_Target::PhysicalTooth(uint8_t tcrclk) {
    ETpuTimeBases& b = m_tb;
    const uint32_t am = (m_tbcr >> 25) & 3u;
    // In these modes the tooth comes from the channel hardware, which leaves it in angleTooth.
    // Reading it clears it, so one transition gives one tooth.
    if (am >= 2) {
        if (!m_hw.angleTooth) {
            return false;
        }
        m_hw.angleTooth = 0;
        return true;
    }
    if (tcrclk == b.tcrclkLevel) {
        return false;
    }
    const uint32_t ctl = (m_tbcr >> 29) & 7u;
    if (ctl >= 1 && ctl <= 3) {
        // Numbered like TCR2CTL, 1 for rising and 2 for falling, so the two compare directly; 3
        // accepts both.
        const uint32_t edge = tcrclk ? 1u : 2u;
        if (ctl != 3 && ctl != edge) {
            return false;
        }
        const bool doubleTransition = (m_hw.Mask(MODE_TSR) & 1u) != 0;
        const uint32_t detection = IpacOf(m_channels, doubleTransition, 1u);
        // Channel zero's detection code uses the same 1, 2, 3 for the edges. A code of 0 selects
        // no edge and gives no warning.
        if (detection != 0 && detection != ctl && TheSettings().is(ETPU_ALERT_ON_TCR2CTL_CH0_IPAC_MISMATCH)) {
            TheScreen().Warning(
                (std::string("For proper angle mode operation, the edge detected by the angle mode\nhardware "
                             "must match the edge detected by channel zero's detection logic.\n\nThe angle "
                             "edge detection is specified in TBCR.TCR2CTL.\n\nChannel zero's edge detection "
                             "is specified in IPAC_A in single transition mode,\nor IPAC_B in "
                             "double-transition mode.\n\nThere is a mismatch between channel zero's and "
                             "angle mode's edge detection.") +
                 kNote)
                    .c_str(),
                "");
        }
        const char* text = nullptr;
        // The edge is a tooth only if channel zero's detection window is open, which code 5
        // reports. The text is kept either way, so ETPU_TOOTH_TEXT can show why the last edge was
        // taken or refused.
        const int32_t code = GetChannelBlockedText(text);
        b.toothText = text;
        return code == 5;
    }
    // Controls 1 to 3 have returned above. 6 and 7 pass without a warning, and neither makes teeth
    // from the pin.
    if (ctl != 6 && ctl != 7) {
        Warn(0, ETPU_ALERT_ON_BAD_TCR2CTL,
             std::string("The following set of invalid conditions have been detected.\n\n   - The eTPU is in "
                         "angle mode\n   - The Time Base Configuration Register's TCR2CTL field has an "
                         "invalid value\n\nValid TCR2CTL field values are 1, 2, 3, and 6.\n") +
                 kNote);
    }
    return false;
}

// Tells whether channel zero could take a transition now; the first reason that applies wins, and
// 5 means open. The texts are string literals, so callers may keep the pointer.
int32_t ETpu_Sim_Target::GetChannelBlockedText(const char*& text) const {
    const bool tdlA = (m_hw.tdlShadowA.Get() & 1u) != 0;
    const bool tdlB = (m_hw.tdlShadowB.Get() & 1u) != 0;
    const bool doubleTransition = (m_hw.Mask(MODE_TSR) & 1u) != 0;
    const bool mrlA = (m_channels.mrlA.Get() & 1u) != 0;
    const bool mrlB = (m_channels.mrlB.Get() & 1u) != 0;
    const uint32_t mode = m_channels.pdcm[0];
    if (!doubleTransition && tdlA) {
        text = "Blocked: Single transtion mode and TDL_A set";
        return 1;
    }
    // In double transition mode the window lies between the two transitions: TDL_A must be set by
    // the first and TDL_B still clear.
    if (doubleTransition && !tdlA) {
        text = "Blocked: Double transtion mode and TDL_A cleared";
        return 0;
    }
    if (doubleTransition && tdlB) {
        text = "Blocked: Double transtion mode and TDL_B set";
        return 2;
    }
    // PDCM modes 4 and 5 open the window with match A. Modes 8 and 9 below also open with match A,
    // but close again with match B.
    if ((mode == 4 || mode == 5) && !mrlA) {
        text = mode == 4 ? "Blocked: M2_ST PDCM mode and MrlA is clear"
                         : "Blocked: M2_DT PDCM mode and MrlA is clear";
        return 3;
    }
    if ((mode == 8 || mode == 9) && !mrlA) {
        text = mode == 8 ? "Blocked: M2_O_ST PDCM mode and MrlA is clear"
                         : "Blocked: M2_O_DT PDCM mode and MrlA is clear";
        return 3;
    }
    if ((mode == 8 || mode == 9) && mrlB) {
        text = mode == 8 ? "Blocked: M2_O_ST PDCM mode and MrlB is set"
                         : "Blocked: M2_O_DT PDCM mode and MrlB is set";
        return 3;
    }
    text = "Open, a physical pin transition can be detected";
    return 5;
}

// ---- Tooth program register ------------------------------------------------------------------------

void ETpu_Sim_Target::ApplyTprBuffer() {
    ETpuTimeBases& b = m_tb;
    if (!b.tprPending) {
        return;
    }
    const uint32_t v = b.tprBuffer;
    b.last = static_cast<uint8_t>((v >> 15) & 1u);
    SetIndicatorBit(kLastNode, b.last != 0);
    b.missCnt = static_cast<uint8_t>((v >> 13) & 3u);
    SetIndicatorBit(kMissingNode, b.missCnt != 0);
    b.bit10 = static_cast<uint8_t>((v >> 10) & 1u);
    // The field holds ticks minus one: 0x8063 sets LAST and gives 0x63 + 1 = 100 ticks per tooth.
    b.ticks = (v & 0x3FFu) + 1;
    b.tprPending = 0;
}

// Stores the value and applies it at once, except in high rate mode, where it waits for the end of
// the current tooth. Otherwise the tick count of the tooth still being caught up would change
// under it.
void ETpu_Sim_Target::vtt_WriteTpr(uint32_t value) {
    ETpuTimeBases& b = m_tb;
    const uint32_t v = value & 0xFFFFu;
    b.tprBuffer = v;
    b.tprPending = 1;
    if (b.lastConsumed && (v & 0x8000u) && m_revision[1] &&
        TheSettings().is(ETPU_ALERT_ON_TPR_LAST_DOUBLE_SET)) {
        TheScreen().Warning(
            (std::string(
                 "On the most recent physical tooth edge that was detected by the angle mode "
                 "logic\nthe TPR.LAST field was set, and now the eTPU code is setting the TPR.LAST "
                 "field\nagain!\n\nThis is an attempt to set TPR.LAST on two contiguous teeth.\n\nTPR "
                 "buffering in high rate mode leads to certain situations where\nsetting TPR.LAST "
                 "may not work as intended.") +
             kNote)
                .c_str(),
            "");
    }
    SetIndicatorBit(kLastNode, (v & 0x8000u) != 0);
    if (m_regs.anglePll != 2) {
        ApplyTprBuffer();
    }
    // IPH and HOLD bypass the buffer and take effect on the next angle clock step, even in high
    // rate mode.
    b.iphRequest = static_cast<uint8_t>((v >> 12) & 1u);
    SetIndicatorBit(kIphNode, b.iphRequest != 0);
    b.hold = static_cast<uint8_t>((v >> 11) & 1u);
    SetIndicatorBit(kHoldNode, b.hold != 0);
}

uint32_t ETpu_Sim_Target::vtt_ReadTpr() {
    const ETpuTimeBases& b = m_tb;
    if (b.tprPending) {
        // The buffered value is shown so that the code reads back what it wrote, but bits 12 and
        // 11 are replaced by the live IPH and HOLD state.
        return (b.tprBuffer & ~0x1800u) | (uint32_t{b.iphPrevious} << 12) | (uint32_t{b.hold} << 11);
    }
    return (uint32_t{b.last} << 15) | (uint32_t{b.missCnt} << 13) | (uint32_t{b.iphPrevious} << 12) |
           (uint32_t{b.hold} << 11) | (uint32_t{b.bit10} << 10) | ((b.ticks - 1) & 0x3FFu);
}

void ETpu_Sim_Target::ResetAngleClock() {
    ETpuTimeBases& b = m_tb;
    // The pin level outlives the reset, or a pin that is already high would look like a rising
    // edge on the next step.
    const uint8_t level = b.tcrclkLevel;
    const uint64_t skipped = b.skipped;
    b = ETpuTimeBases{};
    b.tcrclkLevel = level;
    b.skipped = skipped;
    // Takes the current TCR2 as already traced, so the reset alone records no change.
    b.lastTracedTcr2 = m_regs.tcr2;
    m_regs.anglePll = 1;
    m_regs.trr = 0;
    m_tcrImported[0] = m_tcrImported[1] = 0;
    // The decoded configuration was wiped as well, so the next step must rebuild it from the
    // registers.
    m_timeBaseReconfigure = 1;
}

// ---- Angle queries ---------------------------------------------------------------------------------

int32_t ETpu_Sim_Target::Tcr2ToDegrees(uint32_t value, bool& inRange, uint32_t& degrees,
                                       uint32_t& hundredths) {
    const uint64_t degreesPerCycle = GetDegreesPerCycle();
    const uint64_t ticksPerCycle = uint64_t{m_tb.ticks} * GetTeethPerCycle();
    // Fails outside angle mode or without an angle configuration and leaves the outputs untouched.
    // This also keeps the division below from dividing by zero.
    if (((m_tbcr >> 25) & 3u) == 0 || degreesPerCycle == 0 || ticksPerCycle == 0) {
        return 1;
    }
    // Only a report: a value past the end of the cycle is still converted and gives more than a
    // full cycle of degrees.
    inRange = value < ticksPerCycle;
    // 24-bit counts times 100000 degrees times 100 need more than 32 bits.
    const uint64_t x = uint64_t{value} * degreesPerCycle * 100 / ticksPerCycle;
    // With 100 ticks, 36 teeth and 720 degrees per cycle, a count of 907 gives x = 18140, which is
    // 181 degrees and 40 hundredths.
    degrees = static_cast<uint32_t>(x / 100);
    hundredths = static_cast<uint32_t>(x % 100);
    return 0;
}

int32_t ETpu_Sim_Target::vtt_GetAngle(Target_Angle& angle, int32_t& degreesPerCycle) {
    if (GetTeethPerCycle() == 0 || GetDegreesPerCycle() == 0 || m_tb.ticks == 0) {
        return 1;
    }
    bool inRange = false;
    uint32_t degrees = 0;
    uint32_t hundredths = 0;
    if (Tcr2ToDegrees(m_regs.tcr2 & 0xFFFFFFu, inRange, degrees, hundredths) != 0) {
        return 1;
    }
    angle.cycle = static_cast<int32_t>(m_tb.cycleCount);
    // The tooth member carries whole degrees here, not a tooth number; AngleTick compares its goal
    // in the same form.
    angle.tooth = static_cast<int32_t>(degrees);
    angle.hundredths = static_cast<int32_t>(hundredths);
    degreesPerCycle = static_cast<int32_t>(GetDegreesPerCycle());
    return 0;
}

// Works from the tooth and tick counts instead of TCR2, so a write to TCR2 does not move this
// angle. Tooth 10 with 25 of 100 ticks, 36 teeth and 720 degrees gives 720 * 10.25 / 36 = 205.
int32_t ETpu_Sim_Target::GetAngleDegrees(double& degrees) {
    const uint32_t teeth = GetTeethPerCycle();
    if (teeth == 0 || GetDegreesPerCycle() == 0 || m_tb.ticks == 0) {
        return 1;
    }
    // The fraction of the tooth counts too, so the angle moves with every angle tick.
    const double tooth = static_cast<double>(m_tb.angleTicks) / m_tb.ticks + m_tb.toothCount;
    degrees = GetDegreesPerCycle() * tooth / teeth;
    return 0;
}

// ---- Setting ids -----------------------------------------------------------------------------------

bool ETpu_Sim_Target::TimeBaseSettingAccess(Setting_Access_Data& d) {
    const bool write = d.direction == 1;
    // 32 is the serviced channel, as for every other setting id.
    const int32_t channel = d.index == 32 ? (m_me.history[5] & 31)
                                          : (d.index < 0    ? 0
                                             : d.index > 31 ? 31
                                                            : d.index);
    switch (d.id) {
    case setting_id::ETPU_TCR1:
    case setting_id::ETPU_TCR2: {
        uint32_t& tcr = d.id == setting_id::ETPU_TCR1 ? m_regs.tcr1 : m_regs.tcr2;
        if (write) {
            tcr = d.value24 & 0xFFFFFFu;
        } else {
            d.value24 = tcr & 0xFFFFFFu;
        }
        return true;
    }
    case setting_id::ETPU_TCRCLK:
        if (write) {
            // Into the pin memory, where the next step reads the pin word from.
            ReadPinWordSlow();
            m_pins[1] = (m_pins[1] & ~1u) | (d.Bit1() & 1u);
            WritePinWord();
        } else {
            d.SetBit1(m_pins[1] & 1u);
        }
        return true;
    case setting_id::ETPU_TCRCLK_USE_TEXT:
        if (!write) {
            if (channel == 0 && ((m_tbcr >> 25) & 3u) == 1) {
                // The text is built in a buffer inside m_tb, so d.text stays valid after the
                // return, until a later query writes the buffer again.
                std::snprintf(m_tb.tcrclkText, sizeof m_tb.tcrclkText, "not used, TCRCLK=%d",
                              static_cast<int>(m_pins[1] & 1u));
                d.text = m_tb.tcrclkText;
            } else {
                d.text = " ";
            }
        }
        return true;
    case setting_id::ETPU_TPR:
        if (write) {
            // vtt_WriteTpr changes indicator bits in the pin word. The word is read fresh before
            // and written back after, or the next step would read the old bits over them.
            ReadPinWordSlow();
            vtt_WriteTpr(d.value16);
            WritePinWord();
        } else {
            d.value16 = static_cast<uint16_t>(vtt_ReadTpr());
        }
        return true;
    case setting_id::ETPU_TRR:
        if (write) {
            // The countdown already running is not touched; the new rate counts from the next
            // ReloadAngleCountdown.
            m_regs.trr = d.value24 & 0xFFFFFFu;
        } else {
            d.value24 = m_regs.trr & 0xFFFFFFu;
        }
        return true;
    case setting_id::ETPU_ANGLE_COUNTDOWN:
        if (!write) {
            d.value32 = static_cast<uint32_t>(m_tb.angleCountdown);
        }
        return true;
    case setting_id::ETPU_ANGLE_TICKS:
        if (!write) {
            d.value32 = m_tb.angleTicks;
        }
        return true;
    case setting_id::ETPU_ANGLE_TEXT:
        if (!write) {
            double degrees = 0;
            if (GetAngleDegrees(degrees) != 0) {
                // Marks the value as invalid when no angle configuration exists, instead of
                // showing a wrong angle.
                d.valid = 0;
                d.text = "";
            } else {
                std::snprintf(m_tb.angleText, sizeof m_tb.angleText, "%3.2f", degrees);
                d.text = m_tb.angleText;
            }
        }
        return true;
    case setting_id::ETPU_DEGREES_PER_CYCLE_TEXT:
        if (!write) {
            std::snprintf(m_tb.degreesText, sizeof m_tb.degreesText, "%d",
                          static_cast<int>(GetDegreesPerCycle()));
            d.text = m_tb.degreesText;
        }
        return true;
    case setting_id::ETPU_DETECTION_WINDOW_TEXT:
        if (!write) {
            // Evaluated at the moment of the query, while ETPU_TOOTH_TEXT below gives the result
            // kept from the last edge that was checked.
            GetChannelBlockedText(d.text);
        }
        return true;
    case setting_id::ETPU_TOOTH_TEXT:
        if (!write) {
            d.text = m_tb.toothText;
        }
        return true;
    default:
        return false;
    }
}
