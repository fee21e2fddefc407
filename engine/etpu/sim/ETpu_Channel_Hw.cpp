// The channel hardware of one engine: match recognition, transition detection, captures and output pin
// actions, under the channel mode. It runs once per step for all 32 channels as mask arithmetic; only
// channels with an edge or a new match are visited one by one.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/scripting/Settings.h"

#include <bit>

namespace {

// Event types of the latch trace records.
constexpr int32_t kEventTdlA = 2;
constexpr int32_t kEventTdlB = 3;
constexpr int32_t kEventMrlA = 4;
constexpr int32_t kEventMrlB = 5;

constexpr uint32_t kPinOutput = 1;

// A row of sixteen 0/1 mask values in column order; bit k holds column k.
consteval uint16_t Row(const char* text) {
    uint32_t values = 0;
    int32_t columns = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '0' || *c == '1') {
            // The first digit lands in bit 0, so the text reads in the reverse order of a binary
            // number. The row of mode 2 has ones in columns 0, 1, 8 and 11 and becomes 0x903.
            values |= static_cast<uint32_t>(*c - '0') << columns;
            ++columns;
        }
    }
    if (columns != MODE_MASK_COUNT) {
        // Evaluation happens at compile time, so reaching this throw stops the build: a row with a
        // missing or extra digit cannot get through.
        throw "a mode row needs sixteen values";
    }
    return static_cast<uint16_t>(values);
}

// Rows carry their mode number because the table is searched by it; the rows are not in numeric
// order and some numbers have none.
struct Mode_Row {
    uint8_t mode;
    uint16_t values;
};

// Columns: MSR high, MSR low, MCAP, M1ET, M1EM2, M1BM2, M2BM1, M2BT, T1BM1, T2BM1, TBM2, T1ET2, TSR, TCAP,
// B-action-wins, no-cross-capture-on-TDL-A.
constexpr Mode_Row kModeRows[] = {
    {2, Row("1 1 0 0 0 0 0 0 1 0 0 1 0 0 0 0")},  {3, Row("1 1 0 0 0 0 0 0 1 0 1 1 1 1 0 0")},
    {0, Row("1 1 1 0 0 1 1 0 1 0 0 1 0 0 0 0")},  {1, Row("1 1 1 0 0 1 1 0 1 0 1 1 1 1 0 0")},
    {6, Row("1 0 0 0 0 0 0 0 1 0 0 1 0 0 0 0")},  {7, Row("1 0 0 0 0 0 0 0 0 1 1 1 1 1 0 0")},
    {4, Row("0 1 0 1 0 0 1 0 1 0 0 1 0 0 1 0")},  {5, Row("0 1 0 1 0 0 1 0 1 0 1 1 1 1 1 0")},
    {8, Row("0 1 0 1 1 0 0 1 1 0 0 1 0 0 0 0")},  {9, Row("0 1 0 1 1 0 0 1 1 0 1 1 1 1 0 0")},
    {12, Row("1 1 1 0 1 1 1 0 1 0 0 1 0 0 0 0")}, {13, Row("1 1 1 0 1 1 1 0 0 1 1 1 1 1 0 0")},
    {14, Row("1 1 0 0 1 1 1 0 1 0 0 1 0 0 0 1")},
};

// This mode has no row in the table. Its columns come from the channel's own udcm word.
constexpr int32_t kUserDefinedMode = 10;

constexpr uint16_t Bit(ETpuModeMask m) {
    return static_cast<uint16_t>(1u << m);
}

// Whether an IPAC code detects the event: 0 falling, 1 rising, matchEvent + input level for the unit's
// match.
bool Detects(uint32_t ipac, int32_t event, int32_t matchEvent) {
    // Unit A passes 2 as matchEvent and unit B passes 4, so neither unit's codes 4 and 5 react to
    // the other's match. Code 5 in unit B detects event 5, its match with the input high. Codes 0,
    // 6 and 7 detect nothing.
    switch (ipac) {
    case 1:
        return event == 1;
    case 2:
        return event == 0;
    case 3:
        return event == 0 || event == 1;
    case 4:
        return event == matchEvent;
    case 5:
        return event == matchEvent + 1;
    default:
        return false;
    }
}

// A channel's three code bits are spread over three 32-channel words, one bit in each. With the
// bit set in high and low but not in middle, the code is 5.
uint32_t IpacCode(const U32EventReg& high, uint32_t middle, uint32_t low, uint32_t bit) {
    return ((high.Get() & bit) ? 4u : 0u) | ((middle & bit) ? 2u : 0u) | ((low & bit) ? 1u : 0u);
}

} // namespace

// Gives these registers the address of the recompute flag, which UpdateChannelLatches tests before
// it rebuilds the enable masks and service requests. The lower IPAC words are not included, since
// DetectTransition reads them afresh for each event.
void ETpu_Sim_Target::WatchChannelRegisters() {
    for (U32EventReg* r : {&m_channels.mrlA, &m_channels.mrlB, &m_channels.tdlA, &m_channels.tdlB,
                           &m_channels.mrleA, &m_channels.mrleB, &m_channels.ipacA2, &m_channels.ipacB2,
                           &m_sim.matchEnable, &m_hw.tdlShadowA, &m_hw.tdlShadowB}) {
        r->Watch(&m_hw.recompute);
    }
}

// Carries out one recognised match in a fixed order: capture, pin action, then detection of the
// match as a transition. Each part can be suppressed on its own. The last part may latch a TDL, so
// callers must read the TDL registers again afterwards.
template <bool UnitA>
void ETpu_Sim_Target::Match(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
                            bool suppressTransition) {
    const int32_t n = channel & 31;
    if (!suppressCapture) {
        Capture<UnitA>(n);
    }
    if (!suppressPin) {
        PinAction<true>((UnitA ? m_channels.opacA : m_channels.opacB)[static_cast<size_t>(n)], n);
    }
    // Only the unit's own IPAC codes 4 and 5 detect its match event.
    if (!suppressTransition && ((UnitA ? m_channels.ipacA2 : m_channels.ipacB2).Get() >> n) & 1u) {
        // For unit B with the channel's input high the event is 4 + 1 = 5.
        DetectTransition(n, (UnitA ? 2 : 4) + static_cast<int32_t>((inputs >> n) & 1u));
    }
}

// Copies the transition latches to their shadows first, so that DetectTransition can later ask
// what was latched when the step began, even after this step has set new latches. Only then do the
// matches advance and the latches update. The shadows are written only on a change, because they
// are watched registers.
void ETpu_Sim_Target::UpdateChannelHardware() {
    ETpuChannelHw& h = m_hw;
    ETpuChannelImage& c = m_channels;
    if (c.tdlA.Get() != h.tdlShadowA.Get()) {
        h.tdlShadowA.Write(c.tdlA.Get());
    }
    if (c.tdlB.Get() != h.tdlShadowB.Get()) {
        h.tdlShadowB.Write(c.tdlB.Get());
    }
    Matches().AdvanceAll();
    UpdateChannelLatches();
}

// One pass over the 32 channels: rebuild the masks if flagged, handle input edges, then latch
// matches and act on the new ones. The Quiet form differs only in sending a lone new match A to
// OneMatchEventA.
template <bool Quiet> void ETpu_Sim_Target::UpdateChannelLatches() {
    ETpuChannelHw& h = m_hw;
    ETpuChannelImage& c = m_channels;
    // Kept from before the pass, so that newly set match latches can be told from those that were
    // already set.
    const uint32_t oldMrlA = c.mrlA.Get();
    const uint32_t oldMrlB = c.mrlB.Get();
    if (h.recompute) {
        // Cleared before the rebuild, so a change flagged during or after it is kept for the next
        // pass.
        h.recompute = 0;
        UpdateEnableMasks();
        UpdateServiceRequests();
    }

    uint32_t inputs = m_pins[3];
    // With this two-bit field at 1, channel 0 takes its input from bit 0 of m_pins[1] in place of
    // its usual pin.
    if (((m_tbcr >> 25) & 3u) == 1) {
        inputs = (inputs & ~1u) | (m_pins[1] & 1u);
    }
    if (inputs != h.previousInputs) {
        // Clearing the lowest set bit each time visits only the changed channels, in rising order:
        // 0b1010 gives channel 1, then channel 3.
        for (uint32_t changed = inputs ^ h.previousInputs; changed != 0; changed &= changed - 1) {
            const int32_t n = std::countr_zero(changed);
            DetectTransition(n, static_cast<int32_t>((inputs >> n) & 1u));
        }
        h.previousInputs = inputs;
    }

    // A time base hit counts only where the enable mask lets the unit latch a match.
    const uint32_t appliedA = Matches().HitMaskA() & h.mrlAMay;
    const uint32_t appliedB = Matches().HitMaskB() & h.mrlBMay;
    if ((appliedA | appliedB) == 0) {
        return;
    }
    if ((c.mrlA.Get() | appliedA) != c.mrlA.Get()) {
        c.mrlA.Write(c.mrlA.Get() | appliedA);
    }
    if ((c.mrlB.Get() | appliedB) != c.mrlB.Get()) {
        c.mrlB.Write(c.mrlB.Get() | appliedB);
    }
    const uint32_t m2bm1 = h.Mask(MODE_M2BM1);
    const uint32_t m1bm2 = h.Mask(MODE_M1BM2);
    // A match uses up its own enable, and where the mode has M2BM1 a match B also takes away the
    // enable of A. With appliedB at 0x4 and that mode bit set for channel 2, bit 2 of mrleA clears
    // although A did not match.
    const uint32_t mrleA = c.mrleA.Get() & ~(appliedA | (appliedB & m2bm1));
    if (mrleA != c.mrleA.Get()) {
        c.mrleA.Write(mrleA);
    }
    const uint32_t mrleB = c.mrleB.Get() & ~(appliedB | (appliedA & m1bm2));
    if (mrleB != c.mrleB.Get()) {
        c.mrleB.Write(mrleB);
    }

    // A hit on a latch that was already set causes no new action: from 0x1 to 0x5, only 0x4 is
    // new.
    const uint32_t newA = c.mrlA.Get() & ~oldMrlA;
    const uint32_t newB = c.mrlB.Get() & ~oldMrlB;
    if ((newA | newB) == 0) {
        return;
    }
    c.mrleA.Write(c.mrleA.Get() & ~(newB & m2bm1));
    c.mrleB.Write(c.mrleB.Get() & ~(newA & m1bm2));
    const uint32_t both = newA & newB;
    const uint32_t bWins = h.Mask(MODE_B_ACTION_WINS);
    const uint32_t tcap = h.Mask(MODE_TCAP);
    const uint32_t mcap = h.Mask(MODE_MCAP);
    // The second test holds when newA has at most one bit, and newA cannot be 0 here because newA
    // | newB is not. So exactly one channel has a new match: 0x10 passes, 0x18 does not.
    if (Quiet && newB == 0 && (newA & (newA - 1)) == 0) {
        OneMatchEventA(std::countr_zero(newA), inputs, tcap, mcap);
        return;
    }
    const bool traced = m_trace.Records(ETpu_Trace_Seam::EVENT_SET);
    for (uint32_t rest = newA | newB; rest != 0; rest &= rest - 1) {
        const int32_t n = std::countr_zero(rest);
        const uint32_t bit = 1u << n;
        if (newA & bit) {
            if (traced) {
                m_trace.RecordEventSet(GetTime(), kEventMrlA, n);
            }
            const bool tdlA = (c.tdlA.Get() & bit) != 0;
            const bool tdlB = (c.tdlB.Get() & bit) != 0;
            // When both units match at once and B wins, A leaves the pin alone. The capture is
            // skipped if TDL A is already set, or if TDL B is set in a channel without TCAP, so
            // that the time captured by the transition survives.
            Match<true>(n, (both & bWins & bit) != 0, tdlA || (tdlB && !(tcap & bit)), inputs, false);
            // Read again because the match may itself have just been detected as a transition.
            const bool tdlANow = (c.tdlA.Get() & bit) != 0;
            // In an MCAP channel match A also captures into unit B, unless a transition already
            // owns that capture. The call suppresses the pin action and the detection, leaving
            // just the capture.
            if (!(c.tdlB.Get() & bit) && (mcap & bit) && (!tdlANow || (tcap & bit))) {
                Match<false>(n, true, false, inputs, true);
            }
        }
        // B comes after A and reads the latches afresh, so it sees any transition that A's match
        // has just set.
        if (newB & bit) {
            if (traced) {
                m_trace.RecordEventSet(GetTime(), kEventMrlB, n);
            }
            const bool tdlA = (c.tdlA.Get() & bit) != 0;
            const bool tdlB = (c.tdlB.Get() & bit) != 0;
            // The inverse of the pin test for A, so a double match drives the pin from one unit
            // only: from B where B wins, otherwise from A.
            Match<false>(n, (both & ~bWins & bit) != 0, tdlB || (tdlA && !(tcap & bit)), inputs, false);
            const bool tdlBNow = (c.tdlB.Get() & bit) != 0;
            if (!(c.tdlA.Get() & bit) && (mcap & bit) && (!tdlBNow || (tcap & bit))) {
                Match<true>(n, true, false, inputs, true);
            }
        }
    }
}

// The loop of UpdateChannelLatches for a lone new match A, with the capture and the pin action taken in.
[[gnu::flatten]] void ETpu_Sim_Target::OneMatchEventA(int32_t n, uint32_t inputs, uint32_t tcap,
                                                      uint32_t mcap) {
    ETpuChannelImage& c = m_channels;
    const uint32_t bit = 1u << n;
    if (m_trace.Records(ETpu_Trace_Seam::EVENT_SET)) {
        m_trace.RecordEventSet(GetTime(), kEventMrlA, n);
    }
    const bool tdlA = (c.tdlA.Get() & bit) != 0;
    const bool tdlB = (c.tdlB.Get() & bit) != 0;
#ifdef VREX_PLANTED_MATCH_EVENT_FAULT
    // Only in the digest harness's own test: channel 3's match A captures nothing on this path.
    Match<true>(n, false, n == 3 || tdlA || (tdlB && !(tcap & bit)), inputs, false);
#else
    // The pin action is not suppressed because without a new match B there is no double match to
    // settle. The other conditions must stay equal to those for match A in the loop, or the Quiet
    // form would give different results.
    Match<true>(n, false, tdlA || (tdlB && !(tcap & bit)), inputs, false);
#endif
    const bool tdlANow = (c.tdlA.Get() & bit) != 0;
    if (!(c.tdlB.Get() & bit) && (mcap & bit) && (!tdlANow || (tcap & bit))) {
        Match<false>(n, true, false, inputs, true);
    }
}

// Offers one event to both units, A before B. Events 0 and 1 are input edges, 2 and 3 come from
// match A, and 4 and 5 from match B. A unit that detects the event latches, captures and then acts
// on the pin.
void ETpu_Sim_Target::DetectTransition(int32_t channel, int32_t event) {
    const int32_t n = channel & 31;
    const uint32_t bit = 1u << n;
    ETpuChannelHw& h = m_hw;
    ETpuChannelImage& c = m_channels;
    const uint32_t am = (m_tbcr >> 25) & 3u;
    // The tooth signal comes from channel 1 when the field is 2, and from channel 2 when it is 3.
    const bool toothChannel = (n == 1 && am == 2) || (n == 2 && am == 3);
    const bool traced = m_trace.Records(ETpu_Trace_Seam::EVENT_SET);
    if (Detects(IpacCode(c.ipacA2, c.ipacA1, c.ipacA0, bit), event, 2)) {
        if (h.tdlAMay & bit) {
            if (traced) {
                m_trace.RecordEventSet(GetTime(), kEventTdlA, n);
            }
            c.tdlA.Write(c.tdlA.Get() | bit);
            Capture<true>(n);
            // The first transition also captures into unit B, but not where the mode has TCAP or
            // forbids it, nor where TDL B was already set at the start of the step and its capture
            // must be kept.
            if (!((h.Mask(MODE_TCAP) | h.tdlShadowB.Get() | h.Mask(MODE_NO_CROSS_CAPTURE)) & bit)) {
                Capture<false>(n);
            }
            PinAction<false>(c.opacA[static_cast<size_t>(n)], n);
            // The TSR column chooses which transition raises the tooth: A when it is clear, B when
            // it is set.
            if (toothChannel && !(h.Mask(MODE_TSR) & bit)) {
                h.angleTooth = 1;
            }
        } else if (m_sim.continuousCapture & bit) {
            // When latch A may not be set, continuous capture still refreshes the captured time,
            // with no latch, no pin action and no capture into unit B.
            if (traced) {
                m_trace.RecordEventSet(GetTime(), kEventTdlA, n);
            }
            Capture<true>(n);
        }
    }
    if ((h.tdlBMay & bit) && Detects(IpacCode(c.ipacB2, c.ipacB1, c.ipacB0, bit), event, 4)) {
        if (traced) {
            m_trace.RecordEventSet(GetTime(), kEventTdlB, n);
        }
        c.tdlB.Write(c.tdlB.Get() | bit);
        Capture<false>(n);
        // The mirror of the cross-capture above, except that the no-cross-capture column is not
        // consulted for unit B.
        if (!((h.Mask(MODE_TCAP) | h.tdlShadowA.Get()) & bit)) {
            Capture<true>(n);
        }
        PinAction<false>(c.opacB[static_cast<size_t>(n)], n);
        if (toothChannel && (h.Mask(MODE_TSR) & bit)) {
            h.angleTooth = 1;
        }
    }
}

void ETpu_Sim_Target::DoMatchA(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
                               bool suppressTransition) {
    Match<true>(channel, suppressPin, suppressCapture, inputs, suppressTransition);
}

void ETpu_Sim_Target::DoMatchB(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
                               bool suppressTransition) {
    Match<false>(channel, suppressPin, suppressCapture, inputs, suppressTransition);
}

template <bool UnitA> void ETpu_Sim_Target::Capture(int32_t channel) {
    const int32_t n = channel & 31;
    const uint32_t bit = 1u << n;
    const bool tcr1 = UnitA ? CapturesTcr1A(n) : CapturesTcr1B(n);
    uint32_t& used = UnitA ? m_hw.capturedTcr1A : m_hw.capturedTcr1B;
    // Remembers for each channel which time base the value came from; the bit is cleared again
    // when TCR2 is captured.
    used = tcr1 ? used | bit : used & ~bit;
    const uint32_t value = (tcr1 ? m_regs.tcr1 : m_regs.tcr2) & 0xFFFFFF;
    (UnitA ? m_channels.captureA : m_channels.captureB)[static_cast<size_t>(n)] = value;
    if (m_trace.Records(ETpu_Trace_Seam::CAPTURE)) {
        m_trace.RecordCapture(GetTime(), UnitA ? 1 : 2, n, value, tcr1);
    }
}

void ETpu_Sim_Target::DoCapture(int32_t unit, int32_t channel) {
    // Units are numbered 1 for A and 2 for B; another number is reported as an internal error and
    // captures nothing.
    if (unit != 1 && unit != 2) {
        TheScreen().FatalInternalError("Bad type, ETpu_Sim_Target::DoCapture()", "");
        return;
    }
    if (unit == 1) {
        Capture<true>(channel);
    } else {
        Capture<false>(channel);
    }
}

template <bool OnMatch> void ETpu_Sim_Target::PinAction(uint32_t opac, int32_t channel) {
    const int32_t n = channel & 31;
    // By OPAC: 1 high, 2 low, 3 toggle; matches act on OPAC 1..3, transitions on 4..6.
    static constexpr uint8_t kOnMatch[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    static constexpr uint8_t kOnTransition[8] = {0, 0, 0, 0, 2, 1, 3, 0};
    // The same code can act on one kind of event and not on the other: OPAC 4 drives the pin low
    // on a transition but does nothing on a match. Values of 8 and above do nothing.
    const uint32_t action = opac < 8 ? (OnMatch ? kOnMatch : kOnTransition)[opac] : 0u;
    bool level = OutputPin(n);
    switch (action) {
    case 1:
        level = true;
        break;
    case 2:
        level = false;
        break;
    case 3:
        level = !level;
        break;
    default:
        // Leaves before the pin is set, so a code without an action makes no trace record. An
        // action that drives the pin to the level it already has does make one.
        return;
    }
    SetOutputPin(n, level);
    if (m_trace.Records(ETpu_Trace_Seam::PIN)) {
        m_trace.RecordPin(GetTime(), n, level ? 1u : 0u, kPinOutput);
    }
}

void ETpu_Sim_Target::DoPinAction(int32_t kind, uint32_t opac, int32_t channel) {
    // Kinds 0 and 1 are the matches, 2 and 3 the transitions.
    if (kind < 0 || kind > 3) {
        return;
    }
    if (kind <= 1) {
        PinAction<true>(opac, channel);
    } else {
        PinAction<false>(opac, channel);
    }
}

// Turns the mode number in pdcm into the channel's bit in each mode mask. A mode number without a
// table row, or a user-defined mode whose word is unwritten, leaves the masks as they were.
// CheckPdcmMode runs in each of these cases.
void ETpu_Sim_Target::ApplyChannelMode(int32_t channel) {
    const int32_t n = channel & 31;
    const uint8_t mode = m_channels.pdcm[static_cast<size_t>(n)];
    if (mode == kUserDefinedMode) {
        const uint32_t word = m_sim.udcm[static_cast<size_t>(n)];
        if (word == ETpuChannelHw::UDCM_UNWRITTEN) {
            TheScreen().m_currentCode = 0x85B40CD6;
            if (TheSettings().is(ETPU_ALERT_ON_UN_INITIALIZED_UDCM)) {
                TheScreen().Warning(
                    "You have selected the user-defined channel mode (UDCM)\nbut the UDCM has not been "
                    "initialized yet???\n\nThis is like blindfolded voting,\n..., exciting but results may "
                    "vary.\n\nThe UDCM should be written prior to being selected.\n\r\nNote that this "
                    "message can be disabled in the \"Messages\" dialog box.\r\nSelect the \"Messages\" "
                    "sub-menu from the \"Options\" menu.",
                    "");
            }
        } else {
            // Bits 13..0 of the word are the first fourteen columns.
            uint16_t values = 0;
            // The word has its first column in the highest bit, so the order is reversed here: bit
            // 13 goes to column 0 and bit 0 to column 13. A word of 0x2000 gives values of 0x1.
            for (int32_t k = 0; k <= MODE_TCAP; ++k) {
                if ((word >> (13 - k)) & 1u) {
                    values = static_cast<uint16_t>(values | (1u << k));
                }
            }
            // The word has no column for this, so it is derived: B wins when a match B blocks A
            // but a match A does not block B. The table agrees, as modes 4 and 5 have just that
            // pair and are the rows with the B-wins column set.
            if ((values & Bit(MODE_M2BM1)) && !(values & Bit(MODE_M1BM2))) {
                values = static_cast<uint16_t>(values | Bit(MODE_B_ACTION_WINS));
            }
            SetChannelModeBits(n, mode, values);
        }
    } else {
        for (const Mode_Row& row : kModeRows) {
            if (row.mode == mode) {
                SetChannelModeBits(n, mode, row.values);
                break;
            }
        }
    }
    CheckPdcmMode(n);
}

void ETpu_Sim_Target::SetChannelModeBits(int32_t channel, int32_t mode, uint16_t values) {
    const int32_t n = channel & 31;
    const uint32_t bit = 1u << n;
    for (int32_t k = 0; k < MODE_MASK_COUNT; ++k) {
        uint32_t& mask = m_hw.mode[static_cast<size_t>(k)];
        // Turns the row round: column k of one channel becomes that channel's bit in mask k. Zeros
        // are written as well as ones, so nothing of the former mode remains.
        mask = ((values >> k) & 1u) ? mask | bit : mask & ~bit;
    }
    m_hw.maskMode[static_cast<size_t>(n)] = static_cast<uint8_t>(mode);
    // The mode masks are not watched registers, so the rebuild has to be requested by hand.
    m_hw.recompute = 1;
}

// Resets each channel through the usual setters and clears the latches afterwards, so nothing
// those setters did can leave a latch or match enable set.
void ETpu_Sim_Target::ResetChannelHardware() {
    ETpuChannelImage& c = m_channels;
    c.ipacA2.Write(0);
    c.ipacB2.Write(0);
    c.ipacA1 = c.ipacA0 = c.ipacB1 = c.ipacB0 = 0;
    for (int32_t n = 0; n < 32; ++n) {
        const size_t i = static_cast<size_t>(n);
        SetMatchTimeBaseA(n, false);
        SetMatchTimeBaseB(n, false);
        c.captureA[i] = c.captureB[i] = 0;
        WriteMatchA(0, n);
        WriteMatchB(0, n);
        c.opacA[i] = c.opacB[i] = 0;
        SetMatchModeA(n, 0);
        SetMatchModeB(n, 0);
        c.tbsA[i] = c.tbsB[i] = 0;
        // Must come before ApplyChannelMode, which reads the mode from here.
        c.pdcm[i] = 12;
        ApplyChannelMode(n);
    }
    c.mrlA.Write(0);
    c.mrlB.Write(0);
    c.mrleA.Write(0);
    c.mrleB.Write(0);
    c.tdlA.Write(0);
    c.tdlB.Write(0);
    c.serviceDisable = 0xFFFFFFFF;
    c.outputBufferEnable = c.flag0 = c.flag1 = 0;
    m_hw.tdlShadowA.Write(0);
    m_hw.tdlShadowB.Write(0);
    m_sim.lsr.Write(0);
    m_sim.matchEnable.Write(0xFFFFFFFF);
    // An input that is already high will show up as a rising edge in the next update. It is
    // detected only if an IPAC code has been set by then, as they are all 0 after the reset.
    m_hw.previousInputs = 0;
    m_hw.recompute = 1;
    m_hw.mode[MODE_T1ET2] = 0xFFFFFFFF;
}

// The template is defined in this source file, so both forms are instantiated here for callers in
// other files.
template void ETpu_Sim_Target::UpdateChannelLatches<false>();
template void ETpu_Sim_Target::UpdateChannelLatches<true>();
