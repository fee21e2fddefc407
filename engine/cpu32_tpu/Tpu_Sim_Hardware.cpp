// The TPU simulator's time bases with their prescalers and the channels' transition detection, capture,
// match recognition and pin actions.

#include "common/MersenneTwister.h"
#include "common/Screen.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <bit>

namespace {

// A fixed seed, used with a new generator at each reset, so the random starting counts are the
// same from run to run.
constexpr uint32_t TCR_SEED = 934636749;

constexpr const char* kTpu2Only =
    "This feature is only available in TPU2 mode.\nThe RUZ Odizuvazi is currently in TPU1 mode.\nMake sure "
    "the "
    "that the source code that has been loaded contains a tpu type statement such as the following.\n%type "
    "tpu2,2048.\n";
constexpr const char* kTpu3Only =
    "This feature is only available in TPU3 mode.\nThe RUZ Odizuvazi is currently in TPU1 or TPU2 "
    "mode.\nMake "
    "sure the that the source code that has been loaded contains a tpu type statement such as the "
    "following.\n%type tpu3,2048.\nAlternatively, the tpu type can be specified in a script command as "
    "follows\nset_tpu_type(3,1024);\n\n";

} // namespace

// ---- Prescalers ----------------------------------------------------------------------------------------

void Tpu_Sim_Target::UpdatePrescalers(bool construction) {
    // Derives all counting parameters from the three registers, so it has to run after a change to
    // them. It also reloads the running counts, which restarts a prescale period already in
    // progress.
    const uint32_t mcr = m_tpumcr.Read16();
    const uint32_t mcr2 = m_tpumcr2.Read16();
    const uint32_t mcr3 = m_tpumcr3.Read16();
    const uint32_t tcr1p = (mcr >> 13) & 3;
    const uint32_t tcr2p = (mcr >> 11) & 3;
    const uint32_t t2cg = (mcr >> 9) & 1;
    const uint32_t psck = (mcr >> 6) & 1;
    const uint32_t t2csl = (mcr >> 4) & 1;
    const uint32_t div2 = (mcr2 >> 8) & 1;
    const uint32_t epsck = (mcr3 >> 1) & 0x1F;
    const uint32_t epscke = mcr3 & 1;
    const uint32_t tcr2psck2 = (mcr3 >> 7) & 1;
    int32_t period = 0;
    // DIV2 takes precedence, then the enhanced prescaler, then the ordinary one. With tcr1p 0 and
    // PSCK clear the last gives 2 * 8 = 16; with the enhanced one, epsck 3 and tcr1p 1 give 4 << 1
    // = 8.
    if (div2) {
        period = 1;
    } else if (epscke) {
        period = static_cast<int32_t>((epsck + 1) << tcr1p);
    } else {
        period = static_cast<int32_t>((2u << tcr1p) * (psck ? 1u : 8u));
    }
    m_time.tcr1Count = m_time.tcr1Reload = period;
    m_time.tcr2Count = m_time.tcr2Reload = static_cast<int32_t>((1u << tcr2p) * (tcr2psck2 ? 2u : 1u));
    if (GetTpuType() == 1 && t2csl && !construction) {
        TheScreen().Error(
            "The T2CSL flag was found to be a one While in TPU1 mode.  This is not a legal Value "
            "while in TPU1 mode.\r\nYou should either make T2CSL a zero or change to TPU2 or TPU3 "
            "mode. ",
            "");
    }
    // The two bits select four clock modes. Both clear counts rising edges, T2CSL alone counts
    // falling edges, both set count both edges, and T2CG alone turns on gating.
    m_time.countRising = !(t2csl == 1 && t2cg == 0);
    m_time.countFalling = t2csl;
    m_time.ungated = !(t2csl == 0 && t2cg == 1);
}

// Changes one field and preserves the rest of the register. The value is cut to the mask, so a 5
// written to a two-bit field is stored as 1. The prescalers are recomputed each time, even if the
// field keeps its value.
void Tpu_Sim_Target::WriteField(const U16_Mem_Reg& port, uint32_t mask, uint32_t shift, uint32_t value) {
    const uint32_t old = port.Read16();
    port.Write16(static_cast<uint16_t>((old & ~(mask << shift)) | ((value & mask) << shift)));
    UpdatePrescalers(false);
}

// Returns true when the simulated type is too low, after reporting the error; the callers then
// leave the register untouched.
bool Tpu_Sim_Target::RefuseOnType(int32_t lowestType, const char* text) {
    if (GetTpuType() >= lowestType) {
        return false;
    }
    TheScreen().Error(text, lowestType == 2 ? kTpu2Only : kTpu3Only);
    return true;
}

void Tpu_Sim_Target::WriteTcr1Prescaler(uint32_t value) {
    // This only warns: the write goes on with the low two bits of the value.
    if (value > 3) {
        TheScreen().Warning("Bad TCR1 PRESCALER value encountered. Valid values are between 3 and 0", "");
    }
    WriteField(m_tpumcr, 3, 13, value);
}

void Tpu_Sim_Target::WriteTcr2Prescaler(uint32_t value) {
    if (value > 3) {
        TheScreen().Warning("Bad TCR2 PRESCALER value encountered. Valid values are between 3 and 0", "");
    }
    WriteField(m_tpumcr, 3, 11, value);
}

void Tpu_Sim_Target::WriteT2cg(uint32_t value) {
    WriteField(m_tpumcr, 1, 9, value);
}

void Tpu_Sim_Target::WritePsck(uint32_t value) {
    WriteField(m_tpumcr, 1, 6, value);
}

void Tpu_Sim_Target::WriteT2csl(uint32_t value) {
    if (RefuseOnType(2, "An attempt was made to write to the T2CSL register while simulating TPU1.\n")) {
        return;
    }
    if (value > 1) {
        TheScreen().Warning("Bad t2csl value encountered.  Valid values are 1 and 0", "");
    }
    WriteField(m_tpumcr, 1, 4, value);
}

void Tpu_Sim_Target::WriteDiv2(uint32_t value) {
    if (RefuseOnType(2, "An attempt was made to write to the DIV2 register while simulating TPU1.\n")) {
        return;
    }
    if (value > 1) {
        TheScreen().Warning("Bad DIV2 value encountered.  Valid values are 1 and 0", "");
    }
    WriteField(m_tpumcr2, 1, 8, value);
}

void Tpu_Sim_Target::WriteEpscke(uint32_t value) {
    if (RefuseOnType(
            3, "An attempt was made to write to the EPSCKE register while simulating TPU1 or TPU2.\n")) {
        return;
    }
    if (value > 1) {
        TheScreen().Warning("Bad EPSCKE value encountered. Valid values are 1 and 0", "");
    }
    WriteField(m_tpumcr3, 1, 0, value);
}

void Tpu_Sim_Target::WriteEpsck(uint32_t value) {
    if (RefuseOnType(3,
                     "An attempt was made to write to the EPSCK register while simulating TPU1 or TPU2.\n")) {
        return;
    }
    if (value > 0x1F) {
        TheScreen().Warning("Bad EPSCK value encountered. Valid values are 0 through 1F hex", "");
    }
    WriteField(m_tpumcr3, 0x1F, 1, value);
}

void Tpu_Sim_Target::WriteTcr2Psck2(uint32_t value) {
    if (RefuseOnType(
            3,
            "An attempt was made to write to the TCR2_PSCK2 register while simulating TPU1 or TPU2.\r\n")) {
        return;
    }
    if (value > 1) {
        TheScreen().Warning("Bad PSCK2 value encountered. Valid values are 1 and 0", "");
    }
    WriteField(m_tpumcr3, 1, 7, value);
}

// ---- Time bases ----------------------------------------------------------------------------------------

void Tpu_Sim_Target::ResetTimeBases(bool construction) {
    // Neither reset value has a bit set that UpdatePrescalers reads from this register, so with
    // the other two registers at zero TCR1 starts with a period of 16 and TCR2 with a period of 1.
    m_tpumcr.Write16(GetTpuType() == 3 ? 0x0500 : 0x0100);
    m_tpumcr2.Write16(0);
    m_tpumcr3.Write16(0);
    m_time.tcr2Level = 1;
    m_time.tcr2PreviousLevel = 1;
    m_time.gatePhase = 3;
    // Has to follow the register writes above, because it reads them back.
    UpdatePrescalers(construction);
    Settings& settings = TheSettings();
    // If neither setting is on, both counters keep the values they had before the reset.
    if (settings.is(ETPU_TCRX_ZERO_ON_RESET)) {
        m_time.tcr1 = 0;
        m_time.tcr2 = 0;
    } else if (settings.is(ETPU_TCRX_RANDOM_ON_RESET)) {
        MersenneTwister random(TCR_SEED);
        m_time.tcr1 = static_cast<uint16_t>(random.mt_next());
        m_time.tcr2 = static_cast<uint16_t>(random.mt_next());
    }
}

// ---- Channel hardware ----------------------------------------------------------------------------------

void Tpu_Sim_Target::SetLsl(uint16_t value) {
    // The latch setters pair the store with its event, which is signalled even when the value does
    // not change. A direct assignment to the latch would go without the signal.
    m_ch.lsl = value;
    m_lslEvent.signal();
}

void Tpu_Sim_Target::SetTdl(uint16_t value) {
    m_ch.tdl = value;
    m_tdlEvent.signal();
}

void Tpu_Sim_Target::SetMrl(uint16_t value) {
    m_ch.mrl = value;
    m_mrlEvent.signal();
}

void Tpu_Sim_Target::SetMrle(uint16_t value) {
    m_ch.mrle = value;
    m_mrleEvent.signal();
}

// Holds one request until UpdateChannelHardware applies it. A second request before that replaces
// the channel of the first, and the other Pend methods work the same way.
void Tpu_Sim_Target::PendMrlNegation(int32_t channel) {
    m_ch.pendingMrlNegation = 1;
    m_ch.pendingMrlChannel = channel & 15;
}

void Tpu_Sim_Target::PendTdlNegation(int32_t channel) {
    m_ch.pendingTdlNegation = 1;
    m_ch.pendingTdlChannel = channel & 15;
}

void Tpu_Sim_Target::PendMatchWrite(int32_t channel, uint16_t value) {
    m_ch.pendingMatchWrite = 1;
    m_ch.pendingMatchChannel = channel & 15;
    m_ch.pendingMatchValue = value;
}

void Tpu_Sim_Target::PendMrleSet(int32_t channel) {
    m_ch.pendingMrleSet = 1;
    m_ch.pendingMrleChannel = channel & 15;
}

// Copies the selected time base into the channel's capture register. A match lets this method
// record the event; the transition path passes false because it has already recorded its own under
// another number.
void Tpu_Sim_Target::Capture(int32_t n, bool traceEvent) {
    const bool tcr2 = ((m_ch.captureTcr2 >> n) & 1u) != 0;
    m_ch.capture[n] = TimeBase(tcr2);
    Top_Trace& trace = GetTrace();
    if (traceEvent && trace.Wants(TRACE_EVENT_SET)) {
        trace.RecordEventSet(GetTime(), 7, static_cast<uint32_t>(n));
    }
    if (trace.Wants(TRACE_CAPTURE)) {
        trace.RecordCapture(GetTime(), 0, static_cast<uint32_t>(n), m_ch.capture[n], !tcr2);
    }
}

// One pass over all channels, in an order that matters: queued negations, input transitions, match
// comparison, pin actions, then queued match writes and enables. An instruction's requests thus
// wait for this pass, and a new match value is first compared in the following one.
void Tpu_Sim_Target::UpdateChannelHardware() {
    Top_Trace& trace = GetTrace();
    uint16_t excluded = 0;
    if (m_ch.pendingMrlNegation) {
        const int32_t n = m_ch.pendingMrlChannel;
        if (((m_ch.mrl >> n) & 1u) && trace.Wants(TRACE_EVENT_CLR)) {
            trace.RecordEventClear(GetTime(), static_cast<uint32_t>(vtt_GetPC()), 7,
                                   static_cast<uint32_t>(n));
        }
        SetMrl(static_cast<uint16_t>(m_ch.mrl & ~(1u << n)));
        // A channel whose MRL is being cleared cannot match again in the same pass; otherwise the
        // latch could come straight back.
        excluded = static_cast<uint16_t>(1u << n);
        m_ch.pendingMrlNegation = 0;
    }
    if (m_ch.pendingTdlNegation) {
        const int32_t n = m_ch.pendingTdlChannel;
        if (((m_ch.tdl >> n) & 1u) && trace.Wants(TRACE_EVENT_CLR)) {
            trace.RecordEventClear(GetTime(), static_cast<uint32_t>(vtt_GetPC()), 6,
                                   static_cast<uint32_t>(n));
        }
        SetTdl(static_cast<uint16_t>(m_ch.tdl & ~(1u << n)));
        m_ch.pendingTdlNegation = 0;
    }
    // Forgets channels whose MRL is clear by now, so that a match latched there counts as new.
    m_ch.previousMrl &= m_ch.mrl;
    const uint16_t pins = ChannelPins();
    // Outputs are masked out, so a pin the channel drives itself is not taken for a transition.
    const uint16_t changed = static_cast<uint16_t>((pins ^ m_ch.previousInputs) & ~m_ch.direction);
    for (int32_t n = 0; changed && n < 16; ++n) {
        if (!((changed >> n) & 1u)) {
            continue;
        }
        // For an input the pin action selects the edge: 0 detects none, 1 rising, 2 falling and 3
        // both.
        const uint32_t action = m_ch.pinAction[n] & 3u;
        const bool high = ((pins >> n) & 1u) != 0;
        if (action == 0 || (action == 1 && !high) || (action == 2 && high)) {
            continue;
        }
        SetTdl(static_cast<uint16_t>(m_ch.tdl | (1u << n)));
        // If TDL already stood at the end of the previous pass, the time of the earlier edge is
        // kept and not overwritten by this one.
        if ((m_ch.previousTdl >> n) & 1u) {
            continue;
        }
        if (trace.Wants(TRACE_EVENT_SET)) {
            trace.RecordEventSet(GetTime(), 6, static_cast<uint32_t>(n));
        }
        Capture(n, false);
    }
    // Only the channels a match could latch for are compared.
    const uint16_t candidates = static_cast<uint16_t>(~excluded & m_ch.mrle & ~m_ch.tdl & m_ch.me);
    uint16_t newMatches = 0;
    // Visits just the set bits, since left & (left - 1) removes the lowest one; for 0b1010 the
    // channels are 1 and then 3.
    for (uint32_t left = candidates; left != 0; left &= left - 1) {
        const int32_t n = std::countr_zero(left);
        const uint16_t v = TimeBase(((m_ch.matchTcr2 >> n) & 1u) != 0);
        const uint16_t m = m_ch.match[n];
        // The unsigned difference makes greater-or-equal work across the counter's wrap. A count
        // of 0x0005 against a match of 0xFFF0 differs by 0x15 and hits, while 0x0010 against
        // 0x0020 gives 0xFFF0 and does not.
        const bool hit = ((m_ch.matchOnEqual >> n) & 1u) ? v == m : static_cast<uint16_t>(v - m) < 0x8000;
        newMatches = static_cast<uint16_t>(newMatches | (hit ? 1u << n : 0u));
    }
    if (newMatches) {
        SetMrl(static_cast<uint16_t>(m_ch.mrl | newMatches));
    }
    // A new match uses up its enable, so the channel matches once per arming. Where MRL was
    // already set before, the enable stays for later.
    m_ch.mrle = static_cast<uint16_t>(m_ch.mrle & (~m_ch.mrl | m_ch.previousMrl));
    const uint16_t actions = static_cast<uint16_t>(m_ch.mrl & ~m_ch.previousMrl);
    for (int32_t n = 0; actions && n < 16; ++n) {
        if (!((actions >> n) & 1u)) {
            continue;
        }
        Capture(n, true);
        // The capture happens for inputs and outputs alike, but the pin moves only on an output.
        if ((m_ch.direction >> n) & 1u) {
            const int32_t pin = FIRST_CHANNEL_PIN + n;
            switch (m_ch.pinAction[n] & 3u) {
            case 1:
                SetPinBit(pin, true);
                break;
            case 2:
                SetPinBit(pin, false);
                break;
            case 3:
                SetPinBit(pin, !PinBit(pin));
                break;
            default:
                break;
            }
        }
    }
    // Stores the levels sampled early in the pass, before the match actions above could change
    // output pins.
    m_ch.previousInputs = pins;
    m_ch.previousTdl = m_ch.tdl;
    m_ch.previousMrl = m_ch.mrl;
    // Done after the comparison so that the old match value is used for the whole pass.
    if (m_ch.pendingMatchWrite) {
        const int32_t n = m_ch.pendingMatchChannel;
        m_ch.match[n] = m_ch.pendingMatchValue;
        if (trace.Wants(TRACE_EVENT_ARM)) {
            trace.RecordEventArm(GetTime(), static_cast<uint32_t>(vtt_GetPC()), 7, static_cast<uint32_t>(n));
        }
        m_ch.pendingMatchWrite = 0;
    }
    if (m_ch.pendingMrleSet) {
        // Comes after the step that drops used enables, so a channel armed by the latest
        // instruction is not disarmed by a match found in this pass.
        SetMrle(static_cast<uint16_t>(m_ch.mrle | (1u << m_ch.pendingMrleChannel)));
        m_ch.pendingMrleSet = 0;
    }
    // A channel change made through WriteChan therefore affects matching only from the next pass
    // on.
    m_ch.me = m_ch.nextMe;
}

void Tpu_Sim_Target::ResetChannelHardware() {
    for (int32_t n = 0; n < 16; ++n) {
        m_ch.match[n] = 0;
        m_ch.capture[n] = 0;
        m_ch.pinAction[n] = 0;
    }
    m_ch.matchTcr2 = 0;
    m_lslEvent.signal();
    m_ch.lsl = 0;
    m_ch.previousTdl = 0;
    SetTdl(0);
    SetMrl(0);
    m_ch.previousMrl = 0;
    m_mrlEvent.signal();
    SetMrle(0);
    m_ch.sri = 0xFFFF;
    m_ch.me = 0xFFFF;
    // All ones is the state that WriteChan leaves alone, so after a reset channel changes do not
    // restrict matching.
    m_ch.nextMe = 0xFFFF;
    m_ch.flag0 = m_ch.flag1 = m_ch.flag2 = 0;
    m_ch.captureTcr2 = 0;
    m_ch.direction = 0;
    for (uint16_t& stage : m_ch.pinStateLatch) {
        stage = 0;
    }
    m_ch.previousInputs = 0;
    m_ch.tracedPins = 0;
    // A single pin, bit 15 of the first word, starts high and the others start low. The image is
    // stored in m_pins first and then handed on.
    const uint32_t pins[4] = {1u << 15, 0, 0, 0};
    for (int32_t i = 0; i < 4; ++i) {
        m_pins[i] = pins[i];
    }
    vtt_WritePinStates(pins);
    m_ch.matchOnEqual = 0;
    // Dropped so that a request queued before the reset cannot change a latch or match register
    // after it.
    m_ch.pendingMrlNegation = m_ch.pendingTdlNegation = m_ch.pendingMatchWrite = m_ch.pendingMrleSet = 0;
}
