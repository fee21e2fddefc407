// The sub-operations that move values onto the A bus, drive the channel hardware, decide branch
// conditions and change the program flow, and the traps. Each is a small routine on the engine's state;
// a microinstruction runs its list of them in the order of the execution table.

#include "engine/etpu/sim/ETpuSubOps.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/scripting/Settings.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

using T = ETpu_Sim_Target;
using X = ETpuExecRecord;

// Warn appends this tail to its text, so callers of Warn leave it out. Code that calls
// TheScreen().Warning directly has to add it where it is wanted.
constexpr const char* kNote = "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
                              "Select the \"Messages\" sub-menu from the \"Options\" menu.";

// Event types of the latch trace records.
constexpr int32_t kEventLsr = 1;
// These numbers go into the trace records as the event type, and arm and clear records share them:
// WriteMatchEnable records an arm under the same number that ClearLatch uses for that unit's match
// latch. A reader can then pair the two, so the values must stay distinct.
constexpr int32_t kEventTdlA = 2;
constexpr int32_t kEventTdlB = 3;
constexpr int32_t kEventMrlA = 4;
constexpr int32_t kEventMrlB = 5;

constexpr uint32_t kPinOutput = 1;

// The setting silences only the message. Callers make their state changes outside this call, so
// the simulated result is the same whether the alert is on or off.
void Warn(uint32_t alert, const char* text) {
    if (TheSettings().is(alert)) {
        TheScreen().Warning((std::string(text) + kNote).c_str(), "");
    }
}

// The channel most of the channel-hardware routines here act on. It comes from the engine's
// channel history and not from the chan register, so it can differ from ChanReg; swapping one for
// the other in a routine changes which channel is touched. The mask keeps it valid as a shift
// count and as an index into the 32-entry channel arrays.
int32_t Ch(T& t) {
    return t.Engine().history[1] & 31;
}
// The channel now in the chan register. The match reads and writes, the channel modes and the
// sampling after a write of chan use this one.
int32_t ChanReg(T& t) {
    return static_cast<int32_t>(t.Regs().chan & 31);
}
// The channel the thread is serving, taken from another history entry. Link clearing and the
// serviced-channel interrupts use it, so they stay with that channel when the code moves to
// another one.
int32_t Serviced(T& t) {
    return t.Engine().history[5] & 31;
}

// ---- A-bus sources ----

template <uint32_t ETpuRegisterImage::*R> void AbsReg(T& t, X&) {
    // The A bus is 24 bits wide here, so anything a register image holds above bit 23 is dropped.
    t.Regs().aBus = t.Regs().*R & 0xFFFFFF;
}
// Puts one field of p on the bus, shifted down to bit 0 with zeros above it. With p = 0x12345678,
// AbsP<16, 0xFF> gives 0x34 and AbsP<0, 0xFFFF> gives 0x5678.
template <int32_t Shift, uint32_t Mask> void AbsP(T& t, X&) {
    t.Regs().aBus = (t.Regs().p >> Shift) & Mask;
}
void AbsZero(T& t, X&) {
    t.Regs().aBus = 0;
}
void AbsToothProgram(T& t, X&) {
    t.Regs().aBus = t.vtt_ReadTpr() & 0xFFFF;
}
void AbsChanBase(T& t, X&) {
    t.Regs().aBus = t.GetChanParamBase(ChanReg(t)) & 0xFFFFFF;
}
void AbsReturnAddr(T& t, X&) {
    // rar holds a byte address and instructions are four bytes long, so the bus gets the
    // instruction index: a rar of 0x0108 reads as 0x42.
    t.Regs().aBus = t.Regs().rar >> 2;
}
void AbsMach(T& t, X&) {
    // While the multiply-divide unit is busy its result is not ready. A fixed, recognisable value
    // goes on the bus instead, so that code reading too early fails the same way in every run. The
    // value is loaded even when the alert is switched off.
    if (t.vtt_IsMduBusy()) {
        Warn(ETPU_ALERT_ON_EARLY_MACH_ACCESS,
             "The MACH register is being accessed prior to completion of a MAC operation.\nThe result of "
             "such an "
             "access is not guaranteed.\nFor you programming pleasure, a 0xC0F10A will be loaded.\n");
        t.Regs().aBus = 0xC0F10A;
        return;
    }
    t.Regs().aBus = t.Regs().mach & 0xFFFFFF;
}
void AbsMacl(T& t, X&) {
    // The same busy rule as AbsMach with a different marker, so the value found in a register
    // tells which half was read too early.
    if (t.vtt_IsMduBusy()) {
        Warn(ETPU_ALERT_ON_EARLY_MACH_ACCESS,
             "The MACL register is being accessed prior to completion of a MAC operation.\nThe result of "
             "such an "
             "access is not guaranteed.\nFor you programming pleasure, a 0x72BB12 will be loaded.\n");
        t.Regs().aBus = 0x72BB12;
        return;
    }
    t.Regs().aBus = t.Regs().macl & 0xFFFFFF;
}
void AbsChan(T& t, X&) {
    t.Regs().aBus = t.Regs().chan & 31;
}
void AbsEngineBase(T& t, X&) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut reads the Engine "
            "Control Register's Engine Relative Base\nAddress Field (ECR.ERBA)\nin eTPU2 and beyond.\nAre "
            "your running the correct eTPU Model?\n")) {
        // The five-bit field at bits 12 to 8 of the register counts blocks of 512 bytes: a field
        // of 3 gives 0x600 and the largest, 31, gives 0x3E00. Without eTPU2 the bus keeps its
        // former value and RequireETpu2 has raised the exception.
        t.Regs().aBus = ((t.m_ecr >> 8) & 0x1F) << 9;
    }
}
void AbsFatal(T&, X&) {
    // This source is bound to a routine so that its table rank has one, but reaching it means the
    // simulator built a wrong operation list, not that the microcode is wrong.
    TheScreen().FatalInternalError("ETpu_Sim_Target::EivAbsFatalBug() was executed???", "");
}
void AbsReserved(T& t, X&) {
    TheScreen().m_currentCode = 0xAABF279D;
    // The bus is given all ones before the exception is raised, so later operations of the same
    // instruction work on a defined value.
    t.Regs().aBus = 0xFFFFFF;
    t.RaiseGlobalException(
        "Execution of an invalid alternate A-Bus Source has been attempted.\nThis occurs when the "
        "ABSE field is cleared,\nand the T4ABS field is at an invalid value.\nPlease report this "
        "bug to your assembler or compiler manufacturer.\n");
}

// ---- Channel flags ----

template <int32_t Flag, bool Set> void FlagOp(T& t, X&) {
    // The flags are kept as one 32-bit mask per flag with a bit per channel, so a change must
    // touch this channel's bit alone and keep the other 31.
    uint32_t& mask = Flag == 0 ? t.Channels().flag0 : t.Channels().flag1;
    const uint32_t bit = 1u << Ch(t);
    mask = Set ? mask | bit : mask & ~bit;
}
// Writes both flags from two neighbouring bits of p: the lower goes to flag0 and the upper to
// flag1. With Shift 24 and bits 25 and 24 of p equal to 1 and 0, flag1 is set and flag0 is
// cleared. Neither flag keeps its old value.
template <int32_t Shift> void FlagsFromP(T& t, X&) {
    const uint32_t bit = 1u << Ch(t);
    auto put = [&](uint32_t& mask, uint32_t on) { mask = on ? mask | bit : mask & ~bit; };
    put(t.Channels().flag1, (t.Regs().p >> (Shift + 1)) & 1u);
    put(t.Channels().flag0, (t.Regs().p >> Shift) & 1u);
}

// ---- Latches ----

void ClearLatch(T& t, U32EventReg& latch, uint8_t& sampled, int32_t channel, int32_t eventType) {
    const uint32_t bit = 1u << channel;
    // A clear is recorded only when the latch was set, so clearing an idle latch leaves no event
    // in the trace. The test has to come before ClearBits, which destroys the answer.
    if ((latch.Get() & bit) && t.Trace().Records(ETpu_Trace_Seam::EVENT_CLEAR)) {
        t.Trace().RecordEventClear(t.GetTime(), t.Regs().pc, eventType, channel);
    }
    latch.ClearBits(bit);
    // The sampled copy is what the branch conditions test. It is cleared with the latch, or code
    // that has just cleared the latch would still branch as if the event were pending.
    sampled = 0;
}
void MrlA(T& t, X&) {
    ClearLatch(t, t.Channels().mrlA, t.Regs().mrla, Ch(t), kEventMrlA);
}
void MrlB(T& t, X&) {
    ClearLatch(t, t.Channels().mrlB, t.Regs().mrlb, Ch(t), kEventMrlB);
}
void TdlA(T& t, X&) {
    // Clearing the latch of one unit alone needs eTPU2; on the older model the opcode is reserved
    // and neither latch changes. TdlBoth, which clears the two together, works on both models.
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a Negate-TDL_A "
            "in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n")) {
        ClearLatch(t, t.Channels().tdlA, t.Regs().tdla, Ch(t), kEventTdlA);
    }
}
void TdlB(T& t, X&) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a Negate-TDL_B "
            "in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n")) {
        ClearLatch(t, t.Channels().tdlB, t.Regs().tdlb, Ch(t), kEventTdlB);
    }
}
void TdlBoth(T& t, X&) {
    ClearLatch(t, t.Channels().tdlA, t.Regs().tdla, Ch(t), kEventTdlA);
    ClearLatch(t, t.Channels().tdlB, t.Regs().tdlb, Ch(t), kEventTdlB);
}
void MrleA(T& t, X&) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a Negate-MRLE_A "
            "in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n")) {
        // Only the enable bit goes. The match value and the recognition latch stay as they are.
        t.Channels().mrleA.ClearBits(1u << Ch(t));
    }
}
void MrleB(T& t, X&) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a Negate-MRLE_B "
            "in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n")) {
        t.Channels().mrleB.ClearBits(1u << Ch(t));
    }
}
void MrleBoth(T& t, X&) {
    // Clearing both enables is legal on both models, so there is no RequireETpu2 here, unlike in
    // MrleA and MrleB.
    const uint32_t bit = 1u << Ch(t);
    t.Channels().mrleA.ClearBits(bit);
    t.Channels().mrleB.ClearBits(bit);
}

// Out of line, so that the match write keeps a small frame.
[[gnu::cold, gnu::noinline]] void WarnNewMatchOverMrl(bool unitA) {
    TheScreen().m_currentCode = unitA ? 0x802522F7 : 0x91E01747;
    const char* unit = unitA ? "A" : "B";
    const std::string text = std::string("\nOn Action Unit ") + unit +
                             ", the following situation has been detected:\n   - A new match is being "
                             "scheduled (MRLE being written "
                             "high)\n   - The Match Recognition Latch is a one (MRL==1)\n   - Matches "
                             "are enabled during the thread "
                             "(MEF==1)\nSo a new match is being scheduled prior to clearing out the old "
                             "match.\n\nNormally, matches "
                             "are scheduled for the future, but latency stackup\ncan occasionally cause "
                             "a match to be scheduled for "
                             "the past.\nWhen a match is scheduled for the past, it is expected that the "
                             "match\nwill still occur, but "
                             "because MRL is still set, and matches\nare enabled during the thread, then "
                             "MRLE could be cleared with "
                             "no\nnew match actually occurring.\n\nOne of the following is "
                             "recommended:\n   - Clear MRL prior to "
                             "scheduling a new match\n   - Disable matches in the thread.\n";
    Warn(ETPU_ALERT_ON_SET_MRLE_WITH_MRL_SET, text.c_str());
}

// Schedules a match on one unit: it saves the old match value, warns if an earlier match is still
// latched, sets the enable bit and writes the unit's ert register to the match register. The steps
// are in this order because the later ones overwrite what the earlier ones read.
template <bool UnitA> void WriteMatchEnable(T& t, X& x) {
    const int32_t channel = ChanReg(t);
    const uint32_t bit = 1u << channel;
    ETpuChannelImage& c = t.Channels();
    // The old value is kept for ReadMatches. An instruction that both writes and reads the match
    // register has to get the value from before the write, and after WriteMatchA or WriteMatchB
    // that value is gone from the register.
    t.SavedMatch(UnitA) = UnitA ? t.ReadMatchA(channel) : t.ReadMatchB(channel);
    (void)x;
    // Both conditions are needed for the warning: the old match is still latched and matches are
    // enabled for this channel during the thread. The write goes ahead in either case.
    if (((UnitA ? c.mrlA : c.mrlB).Get() & bit) && (t.SimChannels().matchEnable.Get() & bit)) {
        WarnNewMatchOverMrl(UnitA);
    }
    U32EventReg& enable = UnitA ? c.mrleA : c.mrleB;
    // An arm is recorded only when the enable goes from 0 to 1. Writing a new value to a match
    // that is already armed adds no arm event.
    if (!(enable.Get() & bit) && t.Trace().Records(ETpu_Trace_Seam::EVENT_ARM)) {
        t.Trace().RecordEventArm(t.GetTime(), t.Regs().pc, UnitA ? kEventMrlA : kEventMrlB, channel);
    }
    enable.SetBits(bit);
    if (UnitA) {
        t.WriteMatchA(t.Regs().ertA, channel);
    } else {
        t.WriteMatchB(t.Regs().ertB, channel);
    }
}
void WriteUdcm(T& t, X&) {
    if (t.RequireETpu2("Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a 'Write "
                       "User-Defined Channel Mode'\nin eTPU2 and beyond.\nAre your running the correct eTPU "
                       "Model?\n")) {
        // The user-defined mode word comes from the 24 bits of ertA. It is stored before
        // ApplyChannelMode runs, so that the mode is worked out with the new word.
        t.SimChannels().udcm[static_cast<size_t>(ChanReg(t))] = t.Regs().ertA & 0xFFFFFF;
        t.ApplyChannelMode(ChanReg(t));
    }
}
// Brings both match values back into ertA and ertB, each unit decided on its own. If the
// instruction wrote the match, the value saved before the write is used. If the instruction names
// the ert register as a destination, that result is left alone. Otherwise the match register is
// read.
void ReadMatches(T& t, X& x) {
    const int32_t channel = ChanReg(t);
    if (x.matchAWritten) {
        t.Regs().ertA = t.SavedMatch(true);
    } else if (!x.ertAByDestination) {
        t.Regs().ertA = t.ReadMatchA(channel);
    }
    if (x.matchBWritten) {
        t.Regs().ertB = t.SavedMatch(false);
    } else if (!x.ertBByDestination) {
        t.Regs().ertB = t.ReadMatchB(channel);
    }
}

void ClearLsr(T& t, X&) {
    // For a self link the channel's request latch is left standing, so the request is not lost,
    // while the sampled copy below is cleared in every case. The thread then sees no link, but the
    // channel still has one pending.
    if (!t.Engine().selfLink) {
        const int32_t channel = Serviced(t);
        const uint32_t bit = 1u << channel;
        if (t.SimChannels().lsr.Get() & bit) {
            if (t.Trace().Records(ETpu_Trace_Seam::EVENT_CLEAR)) {
                t.Trace().RecordEventClear(t.GetTime(), t.Regs().pc, kEventLsr, channel);
            }
            t.SimChannels().lsr.ClearBits(bit);
        }
    }
    // Branches on the link test this sampled bit and not the channel's latch, so it is cleared
    // whether or not the latch was.
    t.Regs().lsr = 0;
}

// Three settings over two masks, for the current channel. Kind 0 enables servicing, kind 1
// disables it, and both end continuous capture. Kind 2 disables servicing and starts continuous
// capture, which needs eTPU2; on the older model it changes neither mask.
template <int32_t Kind> void ServiceEnable(T& t, X&) {
    const uint32_t bit = 1u << Ch(t);
    uint32_t& disable = t.Channels().serviceDisable;
    uint32_t& continuous = t.SimChannels().continuousCapture;
    if (Kind == 0) {
        disable &= ~bit;
        continuous &= ~bit;
    } else if (Kind == 1) {
        disable |= bit;
        continuous &= ~bit;
    } else if (t.RequireETpu2(
                   "Illegal Opcode executed\nNote that this opcode field value is reserved in eTPU,\nBut "
                   "is a enabling of continuous on the CaptureA register\nin eTPU2 and beyond.\nAre your "
                   "running the correct eTPU Model?\n")) {
        disable |= bit;
        continuous |= bit;
    }
}

// ---- Pins ----

template <bool UnitA, uint8_t Code> void SetOpac(T& t, X&) {
    (UnitA ? t.Channels().opacA : t.Channels().opacB)[static_cast<size_t>(Ch(t))] = Code;
}
template <bool High> void SetPin(T& t, X&) {
    // Drives the pin at once, without regard to the output action stored for either unit. The
    // level is set first and recorded after it.
    const int32_t channel = Ch(t);
    t.SetOutputPin(channel, High);
    if (t.Trace().Records(ETpu_Trace_Seam::PIN)) {
        t.Trace().RecordPin(t.GetTime(), channel, High ? 1 : 0, kPinOutput);
    }
}
// Carries out the unit's stored output action now, without waiting for its match or transition.
// What would trigger the action does not matter here, so the codes pair up: 1 and 5 drive high, 2
// and 4 drive low, 3 and 6 toggle.
template <bool UnitA> void PinFromOpac(T& t, X&) {
    const int32_t channel = Ch(t);
    switch ((UnitA ? t.Channels().opacA : t.Channels().opacB)[static_cast<size_t>(channel)]) {
    case 1:
    case 5:
        t.SetOutputPin(channel, true);
        break;
    case 2:
    case 4:
        t.SetOutputPin(channel, false);
        break;
    case 3:
    case 6:
        // A toggle depends on the level the output has at this moment, so two toggles in a row
        // bring the pin back to where it was.
        t.SetOutputPin(channel, !t.OutputPin(channel));
        break;
    // Code 0 means no change, so the pin is left as it is.
    default:
        break;
    }
}
// Stores a three-bit input action spread over three masks, one per bit of the code, with a bit per
// channel in each. Code 5 is binary 101: it sets the channel's bit in the masks ending in 2 and 0
// and clears it in the one ending in 1.
template <bool UnitA, uint32_t Code> void SetIpac(T& t, X&) {
    const uint32_t bit = 1u << Ch(t);
    ETpuChannelImage& c = t.Channels();
    auto put = [&](uint32_t& mask, uint32_t on) { mask = on ? mask | bit : mask & ~bit; };
    // The mask of the top bit is an event register and not a plain word, so the new value is built
    // from Get and handed over in one Write.
    U32EventReg& high = UnitA ? c.ipacA2 : c.ipacB2;
    high.Write((Code & 4u) ? high.Get() | bit : high.Get() & ~bit);
    put(UnitA ? c.ipacA1 : c.ipacB1, Code & 2u);
    put(UnitA ? c.ipacA0 : c.ipacB0, Code & 1u);
    // Codes 4 and 5 detect a pin level at a match, which some channel modes do not support. The
    // check comes after all three masks are written because CheckPdcmMode puts the code together
    // again from them.
    if (Code == 4 || Code == 5) {
        t.CheckPdcmMode(ChanReg(t));
    }
}

// ---- Interrupts ----

template <bool Channel, bool Data, bool Current> void Interrupt(T& t, X&) {
    // The request goes to the serviced channel unless Current asks for the one in use now. The two
    // differ once the thread has switched channels.
    int32_t channel = Serviced(t);
    if (Current) {
        t.vtt_GetCurrentChannel(channel);
        // Masked before use as a shift count: shifting a 32-bit value by 32 or more is undefined.
        channel &= 31;
    }
    ETpuSimChannels& c = t.SimChannels();
    if (Channel) {
        // The interrupt and data requests are independent, so an instruction that asks for both
        // raises each in its own pair of registers.
        t.RaiseStatus(c.cisr, c.ciosr, 1u << channel);
    }
    if (Data) {
        t.RaiseStatus(c.cdtrsr, c.cdtrosr, 1u << channel);
    }
}
template <bool Channel, bool Data, bool Current> void Interrupt2(T& t, X& x) {
    static constexpr const char* kTexts[3] = {"'Channel Interrupt On Current Channel'",
                                              "'Data Interrupt On Current Channel'",
                                              "'Channel and Data Interrupts On Current Channel'"};
    const char* what = !Current          ? "'Data and Channel Interrupt On Current Channel'"
                       : Channel && Data ? kTexts[2]
                       : Channel         ? kTexts[0]
                                         : kTexts[1];
    const std::string text =
        std::string("Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is "
                    "a ") +
        what + "\nin eTPU2 and beyond.\nAre your running the correct eTPU Model?\n";
    // The text is put together before the model is known, but RequireETpu2 shows it only on the
    // older model. There no request is raised on any channel, only the global exception.
    if (t.RequireETpu2(text.c_str())) {
        Interrupt<Channel, Data, Current>(t, x);
    }
}
void GlobalExceptionRequest(T& t, X&) {
    // Microcode may ask for a global exception on purpose, so this raises the status without the
    // warning that RaiseGlobalException can show.
    t.RaiseStatus(t.GlobalException());
}

// ---- Channel mode and time bases ----

void ChannelMode(T& t, X& x) {
    // The raw field is stored before ApplyChannelMode is called, so the mode is applied from the
    // stored value and not from the one it replaces.
    t.Channels().pdcm[static_cast<size_t>(ChanReg(t))] = static_cast<uint8_t>(x.pdcmRaw);
    t.ApplyChannelMode(ChanReg(t));
}
void UserChannelMode(T& t, X& x) {
    if (t.RequireETpu2("Illegal Opcode executed\nNote that this opcode is reserved in eTPU1,\nBut is a "
                       "User-Defined-Channel-Mode in eTPU2 and beyond.\nAre your running the correct eTPU "
                       "Model?\n")) {
        // Past the model check a user-defined mode is stored and applied like any other; its mode
        // word is the one WriteUdcm keeps for the channel.
        ChannelMode(t, x);
    }
}
void TimeBaseA(T& t, X& x) {
    const int32_t channel = Ch(t);
    const uint32_t raw = static_cast<uint32_t>(x.tbsARaw);
    // Values 0 to 7 set up the match: bit 0 picks the time base and the whole value goes on as the
    // match mode, so raw 5 passes true and mode 5. Values 8 and 9 do not concern the match but
    // switch the channel's output buffer on and off. Anything higher changes nothing, and neither
    // does a negative field, which the cast makes very large.
    if (raw < 8) {
        t.SetMatchTimeBaseA(channel, (raw & 1u) != 0);
        t.SetMatchModeA(channel, raw);
    } else if (raw == 8) {
        t.Channels().outputBufferEnable |= 1u << channel;
    } else if (raw == 9) {
        t.Channels().outputBufferEnable &= ~(1u << channel);
    }
}
void TimeBaseB(T& t, X& x) {
    const int32_t channel = Ch(t);
    const uint32_t raw = static_cast<uint32_t>(x.tbsBRaw);
    // Unit B has the eight match settings alone. The output buffer values 8 and 9 belong to unit
    // A's field and are ignored here.
    if (raw < 8) {
        t.SetMatchTimeBaseB(channel, (raw & 1u) != 0);
        t.SetMatchModeB(channel, raw);
    }
}

// ---- Branch conditions ----

void Condition(T& t, X& x, uint32_t holds) {
    // Only bit 0 of the argument counts, so callers may pass a shifted word without masking it.
    // The exclusive-or turns the result round for a branch on false: a condition of 1 with
    // branchOnFalse 1 stores 0, and the branch is not taken. Goto and Call read the stored value,
    // so the condition has to run before them.
    t.Engine().condition = static_cast<uint8_t>((holds & 1u) ^ static_cast<uint32_t>(x.branchOnFalse & 1));
}
template <uint8_t ETpuRegisterImage::*F> void BranchOnFlag(T& t, X& x) {
    Condition(t, x, t.Regs().*F);
}
void BranchOnInputAtEvent(T& t, X& x) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a branch on the "
            "Input Pin State at the TDL/MRL Event\nin eTPU2 and beyond.\nAre your running the correct "
            "eTPU Model?\n")) {
        // On the older model the exception is raised and the engine's condition stays as it was.
        Condition(t, x, t.Regs().prss);
    }
}
void BranchLess(T& t, X& x) {
    // Holds when exactly one of n and v is 1. With n = 1 and v = 0 it holds; with both 1 it does
    // not.
    Condition(t, x, t.Regs().n ^ t.Regs().v);
}
void BranchLowerOrSame(T& t, X& x) {
    // Holds when z or c is 1, and also when both are.
    Condition(t, x, t.Regs().z | t.Regs().c);
}
template <int32_t Bit> void BranchOnP(T& t, X& x) {
    // The bits of p above the tested one remain in the argument; Condition drops them.
    Condition(t, x, t.Regs().p >> Bit);
}
void BranchOnOutputPin(T& t, X& x) {
    // Reads the pin as it is now. The sampled input pin has its own condition, bound to
    // BranchOnFlag with pss, and that one keeps the level of the last sampling.
    Condition(t, x, t.OutputPin(Ch(t)) ? 1 : 0);
}
void BranchOnInputPin(T& t, X& x) {
    Condition(t, x, t.InputPin(Ch(t)) ? 1 : 0);
}
void BranchOnSemaphore(T& t, X& x) {
    // Holds when this target owns any of the semaphores, whichever number it asked for. As
    // LockSemaphore gives no result, this is how microcode learns whether its lock succeeded.
    Condition(t, x, t.HoldsSemaphore(t.GetTargetIndex()) ? 1 : 0);
}
void BranchFalse(T& t, X& x) {
    // A condition of 0 is never met on its own, but with branchOnFalse set it becomes 1, which
    // makes the branch unconditional.
    Condition(t, x, 0);
}
template <int32_t Flag> void BranchOnChannelFlag(T& t, X& x) {
    const char* text =
        Flag == 0 ? "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a "
                    "branch-on-flag0 in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n"
                  : "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a "
                    "branch-on-flag1 in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n";
    if (t.RequireETpu2(text)) {
        const uint32_t mask = Flag == 0 ? t.Channels().flag0 : t.Channels().flag1;
        // The shift brings the channel's flag down to bit 0, and Condition ignores the flags of
        // higher channels that come with it.
        Condition(t, x, mask >> ChanReg(t));
    }
}

// ---- Flow ----

void MoveTarget(ETpuEngineState& me, uint32_t target, int32_t kind) {
    // The former target moves to target2 before it is overwritten. Call and DispatchCall need it
    // there to work out a return address when they stand in the slot after another branch. The
    // kind is 1 for a jump, 2 for a call and 3 for a return.
    me.target2 = me.target1;
    me.target1 = target;
    me.branchPending = kind;
}
void WarnCallAfterCall(T& t) {
    // Kind 2 left by the previous instruction means this call runs in the slot after another call.
    // It is only a warning; the second call still goes ahead.
    if (t.Engine().previousBranchPending == 2) {
        TheScreen().m_currentCode = 0xF017EE58;
        Warn(ETPU_ALERT_ON_DOUBLE_CALL,
             "A call has been encountered, In a non-flushed instruction following a call\n");
    }
}
void Goto(T& t, X& x) {
    ETpuEngineState& me = t.Engine();
    const uint32_t pc = t.Regs().pc;
    // A branch that is not taken leaves the targets, the pending kind and the flush request
    // untouched. Its outcome is still marked, so that both ways through a branch can be told apart
    // afterwards.
    if (!me.condition) {
        ETpuSubOps::MarkOutcome(t, pc, MARK_NOT_TAKEN);
        return;
    }
    MoveTarget(me, static_cast<uint32_t>(x.branchDestination), 1);
    // Without a flush the instruction after the branch still runs before the target is reached;
    // with one it is dropped.
    me.flush = x.flush;
    ETpuSubOps::MarkOutcome(t, pc, MARK_TAKEN);
}
void Call(T& t, X& x) {
    ETpuEngineState& me = t.Engine();
    const uint32_t pc = t.Regs().pc;
    WarnCallAfterCall(t);
    if (!me.condition) {
        ETpuSubOps::MarkOutcome(t, pc, MARK_NOT_TAKEN);
        return;
    }
    // Read before MoveTarget, together with the rule that target2 holds the earlier branch's
    // target afterwards, this tells which address the return has to be counted from.
    const bool delaySlot = me.previousBranchPending != 0;
    MoveTarget(me, static_cast<uint32_t>(x.branchDestination), 2);
    me.flush = x.flush;
    // Outside a delay slot the call returns past what has already run. A call at 0x0100 returns to
    // 0x0104 when the next instruction is flushed, and to 0x0108 when that instruction runs as
    // part of the call. The mask keeps the address to 16 bits.
    t.Regs().rar = (delaySlot ? me.target2 + 4 : pc + (x.flush ? 4 : 8)) & 0xFFFF;
    // Return checks this to tell a real return address from whatever rar happens to hold.
    me.rarValid = 1;
    ETpuSubOps::MarkOutcome(t, pc, MARK_TAKEN);
}
uint32_t DispatchTarget(T& t) {
    const ETpuEngineState& me = t.Engine();
    // The table normally starts right after the dispatch. When the dispatch itself follows a taken
    // branch, the next instruction is at that branch's target, so the table starts there.
    const uint32_t base = me.previousBranchPending != 0 ? me.target1 : t.Regs().pc + 4;
    // The top byte of p counts instructions, four bytes each. With p = 0x03000000 at pc 0x0200 and
    // no branch pending before, the target is 0x0204 + 12 = 0x0210.
    return ((t.Regs().p >> 24) & 0xFF) * 4 + base;
}
void DispatchJump(T& t, X& x) {
    ETpuEngineState& me = t.Engine();
    // The target is worked out before MoveTarget, which overwrites target1, the base
    // DispatchTarget may need.
    const uint32_t target = DispatchTarget(t);
    me.flush = x.flush;
    MoveTarget(me, target, 1);
}
void DispatchCall(T& t, X& x) {
    ETpuEngineState& me = t.Engine();
    WarnCallAfterCall(t);
    const bool delaySlot = me.previousBranchPending != 0;
    // Must come before MoveTarget for the same reason as in DispatchJump; the return address below
    // must come after it, since it reads the earlier target from target2.
    const uint32_t target = DispatchTarget(t);
    me.flush = x.flush;
    MoveTarget(me, target, 2);
    const uint32_t pc = t.Regs().pc;
    // In the slot after a branch to 0x0400 the return address is 0x0400 with a flush and 0x0404
    // without, as the instruction at 0x0400 has then already run. Otherwise it is counted from pc:
    // at 0x0200 it is 0x0204 with a flush and 0x0208 without.
    t.Regs().rar = (delaySlot ? me.target2 + (x.flush ? 0 : 4) : pc + (x.flush ? 4 : 8)) & 0xFFFF;
    me.rarValid = 1;
}
void Return(T& t, X& x) {
    ETpuEngineState& me = t.Engine();
    // A return with no call before it is reported but still carried out, to the address rar holds
    // at the time. The flag is not cleared here, so a second return after one call passes without
    // a warning.
    if (!me.rarValid) {
        Warn(ETPU_ALERT_ON_BAD_CALL_RETURN,
             "A return from call has been encountered, but no call has yet taken place in this time slot.");
    }
    MoveTarget(me, t.Regs().rar, 3);
    me.flush = x.flush;
}
void End(T& t, X&) {
    t.Engine().state = ME_ENDING;
    // The semaphore is given back in any case, so an ended thread does not keep the other engine
    // locked out. The alert decides only whether the message appears.
    if (t.HoldsSemaphore(t.GetTargetIndex())) {
        Warn(ETPU_ALERT_ON_SEMAPHORE_LOCKED,
             "The microcode has failed to free a locked semaphore,\nand the thread is ending at which time "
             "the locked "
             "semaphore\nis automatically freed by the \"END\" sub-instruction.\n\nOk, this works but is "
             "considered "
             "to be a poor programming practice.\n\nIt's like, \"oh honey, as long as you're taking the "
             "trash out, "
             "could you rescue\nlittle Johny from the tree, he's been stuck up there since two Wednesdays "
             "ago.\"\n\nThe point being that if you lock a semaphore you should free it just as soon as "
             "possible\nbecause failure to QUICKLY free a locked semaphore will seriously degrade eTPU "
             "performance.\n");
        t.FreeSemaphore(t.GetTargetIndex());
    }
    t.Engine().endAddress = static_cast<int32_t>(t.Regs().pc);
}

// What a write of chan brings in from the channel now in it: its latches, its captures and its pin. The
// function mode and the link request stay as the thread start sampled them for the serviced channel, as
// code that switches to a data channel and then tests its own mode relies on.
void SampleChannelConditions(T& t, X& x) {
    const int32_t channel = ChanReg(t);
    const uint32_t bit = 1u << channel;
    const size_t n = static_cast<size_t>(channel);
    ETpuRegisterImage& r = t.Regs();
    const ETpuChannelImage& c = t.Channels();
    // The samples are stored as 0 or 1 and not as the masked bit, because Condition looks at bit 0
    // alone: for channel 5 the mask gives 0x20, which would read as false.
    r.mrla = (c.mrlA.Get() & bit) ? 1 : 0;
    r.mrlb = (c.mrlB.Get() & bit) ? 1 : 0;
    r.tdla = (c.tdlA.Get() & bit) ? 1 : 0;
    r.tdlb = (c.tdlB.Get() & bit) ? 1 : 0;
    // A read of the matches in the same instruction is what the instruction asked for.
    if (!x.readsMatches) {
        r.ertA = c.captureA[n] & 0xFFFFFF;
        r.ertB = c.captureB[n] & 0xFFFFFF;
    }
    r.pss = t.InputPin(channel) ? 1 : 0;
}

// ---- Semaphores ----

void FreeSemaphores(T& t, X&) {
    // Frees by owner and not by number, so the instruction needs no semaphore field, and it does
    // nothing when this target holds none.
    t.FreeSemaphore(t.GetTargetIndex());
}
void LockSemaphoreOp(T& t, X& x) {
    // The semaphore number comes from the instruction and is checked in LockSemaphore.
    t.LockSemaphore(t.GetTargetIndex(), x.semaphore);
}

// ---- Traps and warnings ----

void ReservedValueTrap(T& t, X& x) {
    std::string text;
    // An instruction can have several bad fields. Their messages fill the array from the front and
    // the first null ends them, so all are reported in one exception as a list.
    for (const char* message : x.reservedMessages) {
        if (!message) {
            break;
        }
        text += std::string("\n   - ") + message + "\n";
    }
    // Without any message the exception is still raised, with a text that says so.
    if (text.empty()) {
        text = "\n   - Unknown";
    }
    t.RaiseGlobalException(text.c_str());
}
void ReservedBit(T& t, X&) {
    t.RaiseGlobalException(
        (std::string("A bit field marked as \"reserved\" or \"RSV\" has an invalid value.\nThis "
                     "results in a global exception.\nNote that in order to be valid all bits "
                     "marked as \"RSV\" must be set to one.\nPlease report this to your friendly "
                     "code-generation tool vendor.\n") +
         kNote)
            .c_str());
}
void MduFlagWarning(T&, X&) {
    // A warning and nothing more: the operation itself and its flags are not changed here.
    Warn(ETPU_ALERT_ON_MAC_SAMPLE_FLAGS,
         "A multiply, divide, or multiply-accumulate MDU sub-instruction has been encountered\nin which the "
         "AU Flags "
         "(Z,C,N,V) are being sampled using the CCS or CCSV field.\nSaving of the MDU flags (MZ, MC, MN, MV) "
         "is always "
         "enabled anyway\nmaking your sub-instruction choice, well, puzzling.\n");
}
void IllegalMduWarning(T& t, X& x) {
    // The status is raised whatever the settings say. The message needs both the alert and a text,
    // since not every illegal combination has to come with one.
    t.RaiseStatus(t.IllegalInstruction());
    if (x.illegalMduMessage && TheSettings().is(ETPU_ALERT_ON_MAC_BAD_BINV_CIN_COMBO)) {
        TheScreen().Warning(x.illegalMduMessage, "");
    }
}
void IgnoredCarryWarning(T&, X&) {
    Warn(ETPU_ALERT_ON_CIN_IGNORED,
         "In ALU operations OR, XOR, AND, ABS, Shift-Left,\nShift-Right, Rotate-Right, Exchange C with "
         "bit,\nBit-Set, "
         "and Bit-Clr, the CIN field is ignored.\nBUT an asserted CIN field has been encountered,\nso "
         "(unfortunately) the intended '+1' will be ignored.\n");
}

// ---- Binding ----

ETpuRoutine ByValue(int32_t value) {
    using R = ETpuRegisterImage;
    // Turns a field value into its routine. The template arguments are fixed here, so that nothing
    // has to be decoded again when the instruction runs. Values with no case of their own are
    // passed on to the arithmetic operations.
    switch (value) {
    case EIV_ABS_P:
        return AbsP<0, 0xFFFFFF>;
    case EIV_ABS_DIOB:
        return AbsReg<&R::diob>;
    case EIV_ABS_SR:
        return AbsReg<&R::sr>;
    case EIV_ABS_A:
        return AbsReg<&R::a>;
    case EIV_ABS_ERTA:
        return AbsReg<&R::ertA>;
    case EIV_ABS_ERTB:
        return AbsReg<&R::ertB>;
    case EIV_ABS_TCR1:
        return AbsReg<&R::tcr1>;
    case EIV_ABS_TCR2:
        return AbsReg<&R::tcr2>;
    case EIV_ABS_P_31_24:
        return AbsP<24, 0xFF>;
    case EIV_ABS_P_23_16:
        return AbsP<16, 0xFF>;
    case EIV_ABS_P_15_8:
        return AbsP<8, 0xFF>;
    case EIV_ABS_P_7_0:
        return AbsP<0, 0xFF>;
    case EIV_ABS_P_31_16:
        return AbsP<16, 0xFFFF>;
    case EIV_ABS_P_15_0:
        return AbsP<0, 0xFFFF>;
    case EIV_ABS_D:
        return AbsReg<&R::d>;
    // Both widths of zero put the same value on the bus, so they share a routine.
    case EIV_ABS_U24_0:
    case EIV_ABS_U8_0:
        return AbsZero;
    case EIV_ABS_B:
        return AbsReg<&R::b>;
    case EIV_ABS_CREG:
        return AbsReg<&R::cReg>;
    case EIV_ABS_TOOTHPROGRAM:
        return AbsToothProgram;
    case EIV_ABS_CHANBASE:
        return AbsChanBase;
    case EIV_ABS_TICKRATE:
        return AbsReg<&R::trr>;
    case EIV_ABS_RETURNADDR:
        return AbsReturnAddr;
    case EIV_ABS_MACH:
        return AbsMach;
    case EIV_ABS_MACL:
        return AbsMacl;
    case EIV_ABS_CHAN:
        return AbsChan;
    case EIV_ABS_ENGINEBASE:
        return AbsEngineBase;
    case EIV_ABS_EXTRA4:
        return AbsFatal;
    case EIV_ABS_RESERVED:
        return AbsReserved;
    case EIV_RSIZ_RESERVED:
        return ReservedValueTrap;
    case EIV_FL_FREE:
        return FreeSemaphores;
    case EIV_FL_LOCK:
        return LockSemaphoreOp;
    case EIV_BCC_CHANNEL_FLAG0:
        return BranchOnChannelFlag<0>;
    case EIV_BCC_CHANNEL_FLAG1:
        return BranchOnChannelFlag<1>;
    case EIV_BCC_V:
        return BranchOnFlag<&R::v>;
    case EIV_BCC_N:
        return BranchOnFlag<&R::n>;
    case EIV_BCC_CFLAG:
        return BranchOnFlag<&R::c>;
    case EIV_BCC_Z:
        return BranchOnFlag<&R::z>;
    case EIV_BCC_MV:
        return BranchOnFlag<&R::mv>;
    case EIV_BCC_MN:
        return BranchOnFlag<&R::mn>;
    case EIV_BCC_MC:
        return BranchOnFlag<&R::mc>;
    case EIV_BCC_MZ:
        return BranchOnFlag<&R::mz>;
    case EIV_BCC_SAMPLED_TDLA:
        return BranchOnFlag<&R::tdla>;
    case EIV_BCC_SAMPLED_TDLB:
        return BranchOnFlag<&R::tdlb>;
    case EIV_BCC_SAMPLED_MRLA:
        return BranchOnFlag<&R::mrla>;
    case EIV_BCC_SAMPLED_MRLB:
        return BranchOnFlag<&R::mrlb>;
    case EIV_BCC_SAMPLED_LSR:
        return BranchOnFlag<&R::lsr>;
    case EIV_BCC_MAC_BUSY:
        return BranchOnFlag<&R::mbsy>;
    case EIV_BCC_FUNCTION_MODE1:
        return BranchOnFlag<&R::fm1>;
    case EIV_BCC_FUNCTION_MODE0:
        return BranchOnFlag<&R::fm0>;
    case EIV_BCC_SAMPLED_INPUT_PIN:
        return BranchOnFlag<&R::pss>;
    case EIV_BCC_EVENT_INPUT_PIN:
        return BranchOnInputAtEvent;
    case EIV_BCC_LESS_THAN:
        return BranchLess;
    case EIV_BCC_LOWER_OR_EQUAL:
        return BranchLowerOrSame;
    case EIV_BCC_P_BIT_24:
        return BranchOnP<24>;
    case EIV_BCC_P_BIT_25:
        return BranchOnP<25>;
    case EIV_BCC_P_BIT_26:
        return BranchOnP<26>;
    case EIV_BCC_P_BIT_27:
        return BranchOnP<27>;
    case EIV_BCC_P_BIT_28:
        return BranchOnP<28>;
    case EIV_BCC_P_BIT_29:
        return BranchOnP<29>;
    case EIV_BCC_P_BIT_30:
        return BranchOnP<30>;
    case EIV_BCC_P_BIT_31:
        return BranchOnP<31>;
    case EIV_BCC_CURRENT_OUTPUT_PIN:
        return BranchOnOutputPin;
    case EIV_BCC_CURRENT_INPUT_PIN:
        return BranchOnInputPin;
    case EIV_BCC_SEMAPHORE_LOCK:
        return BranchOnSemaphore;
    case EIV_BCC_FALSE:
        return BranchFalse;
    case EIV_JC_GOTO:
        return Goto;
    case EIV_JC_CALL:
        return Call;
    case EIV_RTN_RETURN:
        return Return;
    case EIV_END_END:
        return End;
    case EIV_RD_DISPATCH_JUMP:
        return DispatchJump;
    case EIV_RD_DISPATCH_CALL:
        return DispatchCall;
    case EIV_FLC_CLEAR_FLAG0:
        return FlagOp<0, false>;
    case EIV_FLC_SET_FLAG0:
        return FlagOp<0, true>;
    case EIV_FLC_CLEAR_FLAG1:
        return FlagOp<1, false>;
    case EIV_FLC_SET_FLAG1:
        return FlagOp<1, true>;
    case EIV_FLC_FLAGS_P_BIT_24:
        return FlagsFromP<24>;
    case EIV_FLC_FLAGS_P_BIT_26:
        return FlagsFromP<26>;
    case EIV_FLC_FLAGS_P_BIT_28:
        return FlagsFromP<28>;
    case EIV_CIRC_CUR_CHANNEL:
        return Interrupt2<true, false, true>;
    case EIV_CIRC_CUR_DATA:
        return Interrupt2<false, true, true>;
    case EIV_CIRC_CUR_BOTH:
        return Interrupt2<true, true, true>;
    // The serviced-channel interrupts below are legal on both models and use Interrupt directly.
    // This combined form, like the current-channel ones above, goes through Interrupt2 and its
    // model check.
    case EIV_CIRC_SVCD_BOTH:
        return Interrupt2<true, true, false>;
    case EIV_CIRC_SVCD_CHANNEL:
        return Interrupt<true, false, false>;
    case EIV_CIRC_SVCD_DATA:
        return Interrupt<false, true, false>;
    case EIV_CIRC_GLOBAL_EXCEPTION:
        return GlobalExceptionRequest;
    case EIV_TDL_CLEAR_A:
        return TdlA;
    case EIV_TDL_CLEAR_B:
        return TdlB;
    case EIV_TDL_CLEAR_BOTH:
        return TdlBoth;
    case EIV_PSC_OPAC_A:
        return PinFromOpac<true>;
    case EIV_PSC_OPAC_B:
        return PinFromOpac<false>;
    case EIV_PSC_HIGH:
        return SetPin<true>;
    case EIV_PSC_LOW:
        return SetPin<false>;
    case EIV_MRLA_CLEAR:
        return MrlA;
    case EIV_ERWA_UDCM:
        return WriteUdcm;
    case EIV_ERWA_WRITE:
        return WriteMatchEnable<true>;
    case EIV_MRLB_CLEAR:
        return MrlB;
    case EIV_ERWB_WRITE:
        return WriteMatchEnable<false>;
    case EIV_MRLE_CLEAR_A:
        return MrleA;
    case EIV_MRLE_CLEAR_BOTH:
        return MrleBoth;
    case EIV_MRLE_CLEAR_B:
        return MrleB;
    case EIV_OPACA_MATCH_NO_CHANGE:
        return SetOpac<true, 0>;
    case EIV_OPACA_MATCH_HIGH:
        return SetOpac<true, 1>;
    case EIV_OPACA_MATCH_LOW:
        return SetOpac<true, 2>;
    case EIV_OPACA_MATCH_TOGGLE:
        return SetOpac<true, 3>;
    case EIV_OPACA_TRANS_LOW:
        return SetOpac<true, 4>;
    case EIV_OPACA_TRANS_HIGH:
        return SetOpac<true, 5>;
    case EIV_OPACA_TRANS_TOGGLE:
        return SetOpac<true, 6>;
    case EIV_OPACB_MATCH_NO_CHANGE:
        return SetOpac<false, 0>;
    case EIV_OPACB_MATCH_HIGH:
        return SetOpac<false, 1>;
    case EIV_OPACB_MATCH_LOW:
        return SetOpac<false, 2>;
    case EIV_OPACB_MATCH_TOGGLE:
        return SetOpac<false, 3>;
    case EIV_OPACB_TRANS_LOW:
        return SetOpac<false, 4>;
    case EIV_OPACB_TRANS_HIGH:
        return SetOpac<false, 5>;
    case EIV_OPACB_TRANS_TOGGLE:
        return SetOpac<false, 6>;
    case EIV_LSR_CLEAR:
        return ClearLsr;
    case EIV_PDCM_USER_DEFINED:
        return UserChannelMode;
    case EIV_IPACA_OFF:
        return SetIpac<true, 0>;
    case EIV_IPACA_RISING_EDGE:
        return SetIpac<true, 1>;
    case EIV_IPACA_FALLING_EDGE:
        return SetIpac<true, 2>;
    case EIV_IPACA_ANY_EDGE:
        return SetIpac<true, 3>;
    case EIV_IPACA_MATCH_PIN_LOW:
        return SetIpac<true, 4>;
    case EIV_IPACA_MATCH_PIN_HIGH:
        return SetIpac<true, 5>;
    case EIV_IPACB_OFF:
        return SetIpac<false, 0>;
    case EIV_IPACB_RISING_EDGE:
        return SetIpac<false, 1>;
    case EIV_IPACB_FALLING_EDGE:
        return SetIpac<false, 2>;
    case EIV_IPACB_ANY_EDGE:
        return SetIpac<false, 3>;
    case EIV_IPACB_MATCH_PIN_LOW:
        return SetIpac<false, 4>;
    case EIV_IPACB_MATCH_PIN_HIGH:
        return SetIpac<false, 5>;
    case EIV_MTD_ENABLE_SERVICING:
        return ServiceEnable<0>;
    case EIV_MTD_DISABLE_SERVICING:
        return ServiceEnable<1>;
    case EIV_MTD_CONTINUOUS_CAPTURE:
        return ServiceEnable<2>;
    case EIV_RSV_BAD:
        return ReservedBit;
    // One value covers both units: ReadMatches fills ertA and ertB together.
    case EIV_ERTA_EQ_MATCHA:
        return ReadMatches;
    default:
        return ETpuSubOps::ArithmeticByValue(value);
    }
}

ETpuRoutine ByField(int32_t field) {
    // Operations bound by field get the raw field from the record when they run, as ChannelMode
    // does with pdcmRaw. Fields not listed are passed on to the RAM operations.
    switch (field) {
    case EIF_PDCM:
        return ChannelMode;
    case EIF_TBSA:
        return TimeBaseA;
    case EIF_TBS_B:
        return TimeBaseB;
    default:
        return ETpuSubOps::RamByField(field);
    }
}

ETpuRoutine ByAdded(int32_t added) {
    // Steps that the simulator adds to an instruction, with no field value of their own. Those not
    // listed belong to the arithmetic side.
    switch (added) {
    case SOA_CHANNEL_CONDITION:
        return SampleChannelConditions;
    case SOA_MDU_FLAG_WARNING:
        return MduFlagWarning;
    case SOA_ILLEGAL_MDU_WARNING:
        return IllegalMduWarning;
    case SOA_IGNORED_CARRY_WARNING:
        return IgnoredCarryWarning;
    default:
        return ETpuSubOps::ArithmeticByAdded(added);
    }
}

// Every rank of the execution order, bound once.
const std::array<ETpuRoutine, kETpuOrderCount>& Bindings() {
    // A local static is filled on the first call, and the language guarantees that this happens
    // once even with several threads. Later calls only return the table.
    static const std::array<ETpuRoutine, kETpuOrderCount> table = [] {
        std::array<ETpuRoutine, kETpuOrderCount> bound{};
        for (int32_t rank = 0; rank < kETpuOrderCount; ++rank) {
            const ETpuOrderRow& row = g_simInstrOrder[rank];
            // The table is indexed by rank, so a row out of place would bind a routine to the
            // wrong operation without any other sign. It is therefore a fatal error.
            if (row.rank != rank) {
                TheScreen().FatalInternalError("Bad g_simInstrOrder table", "");
            }
            // The first name of the row decides the routine; what it names depends on the kind: a
            // field value, a whole field, or an added step.
            bound[static_cast<size_t>(rank)] = row.kind == SOK_VALUE   ? ByValue(row.names[0])
                                               : row.kind == SOK_FIELD ? ByField(row.names[0])
                                                                       : ByAdded(row.names[0]);
        }
        return bound;
    }();
    return table;
}

} // namespace

ETpuRoutine ETpuSubOps::Routine(int32_t rank) {
    // A rank outside the table gives null, so a caller with an unchecked rank has to test the
    // result before calling it.
    return rank >= 0 && rank < kETpuOrderCount ? Bindings()[static_cast<size_t>(rank)] : nullptr;
}

// ---- Support on the target ---------------------------------------------------------------------------

void ETpu_Sim_Target::RaiseGlobalException(const char* text) {
    // The status is raised before the setting is looked at: turning the alert off hides the
    // message, not the exception the microcode causes.
    RaiseStatus(m_ilf);
    if (TheSettings().is(ETPU_ALERT_ON_RESERVED_FIELD)) {
        TheScreen().Warning(text, (std::string("    - This causes a global exception\n") + kNote).c_str());
    }
}

void ETpu_Sim_Target::ReportInvalidPramAccess(const char* activity) {
    // Checked first, so that no text is built when the alert is off.
    if (!TheSettings().is(ETPU_ALERT_ON_INVALID_PRAM_ACCESS)) {
        return;
    }
    char text[5000];
    // A very long activity text is cut to fit the buffer, and the result still ends in a null.
    std::snprintf(text, sizeof text,
                  "An invalid PRAM location has been accessed.\nThis invalid accesses occured in a %s.\n\n"
                  "This is usually a result of one of the following problems:\n"
                  "   - A memory address outside the populated memory region has been accessed.\n"
                  "   - A bus fault occured on a memory access\n"
                  "   - The Vrex Build file has not been setup correctly\n%s",
                  activity, kNote);
    TheScreen().Warning(text, "");
}

bool ETpu_Sim_Target::RequireETpu2(const char* text) {
    // The gate for operations that exist from eTPU2 on. On false the exception has already been
    // raised, so the caller only has to skip its operation.
    if (IsETpu2()) {
        return true;
    }
    RaiseGlobalException(text);
    return false;
}

int32_t ETpu_Sim_Target::GetSemaphore(int32_t number, int32_t& owner) const {
    if (number < 0 || number > 3) {
        TheScreen().Error("Bad semaphore, ETpu_Sim_Target::LockSemaphore()", "");
        // After the error the number is folded into 0 to 3 so the lookup stays inside the array: 5
        // becomes 1 and -1 becomes 3.
        number &= 3;
    }
    // The semaphores are kept in one place, reached through m_engineA, so that engines pointing to
    // the same one compete for the same four. The owner is returned even when the semaphore is not
    // locked, so it means something only when the result is not 0.
    const ETpuSemaphore& s = m_engineA->m_semaphores[number];
    owner = s.owner;
    return s.locked;
}

void ETpu_Sim_Target::LockSemaphore(int32_t owner, int32_t number) {
    if (number < 0 || number > 3) {
        TheScreen().Error("Bad semaphore, ETpu_Sim_Target::LockSemaphore()", "");
        number &= 3;
    }
    // Whatever the owner holds is freed first, so an owner has at most one semaphore at a time. It
    // is given up even when the new lock fails: an owner holding 1 that asks for 2 while another
    // has it ends up with none. Asking again for its own semaphore frees it and takes it back.
    FreeSemaphore(owner);
    ETpuSemaphore& s = m_engineA->m_semaphores[number];
    // A semaphore held by another owner is left alone, with no error and no waiting. The caller
    // finds out through HoldsSemaphore.
    if (!s.locked) {
        s.locked = 1;
        s.owner = owner;
    }
}

void ETpu_Sim_Target::FreeSemaphore(int32_t owner) {
    for (ETpuSemaphore& s : m_engineA->m_semaphores) {
        // The owner must match as well as the lock, so one engine cannot free what the other
        // holds. The reset also wipes the owner, which leaves no stale number behind.
        if (s.locked && s.owner == owner) {
            s = ETpuSemaphore{};
        }
    }
}

bool ETpu_Sim_Target::HoldsSemaphore(int32_t owner) const {
    for (const ETpuSemaphore& s : m_engineA->m_semaphores) {
        // The lock is tested too, because the owner field of a free semaphore says nothing about
        // who holds it.
        if (s.locked && s.owner == owner) {
            return true;
        }
    }
    return false;
}

void ETpu_Sim_Target::CheckPdcmMode(int32_t channel) {
    channel &= 31;
    const uint8_t mode = m_channels.pdcm[static_cast<size_t>(channel)];
    const uint32_t bit = 1u << channel;
    // Puts the three-bit input action together from its masks, the reverse of what SetIpac does: a
    // bit in ipacA2 and in ipacA0 but not in ipacA1 gives 4 + 1 = 5.
    const uint32_t ipac = ((m_channels.ipacA2.Get() & bit) ? 4u : 0u) |
                          ((m_channels.ipacA1 & bit) ? 2u : 0u) | ((m_channels.ipacA0 & bit) ? 1u : 0u);
    // Warns when one of these four modes meets an input action that detects a level at a match.
    // Mode and action are both left as set, and this message does not depend on an alert setting.
    if ((mode == 4 || mode == 5 || mode == 8 || mode == 9) && (ipac == 4 || ipac == 5)) {
        TheScreen().Warning(
            "\nYou have selected PDCM in one of the following Modes:\n\n        M2_ST\n        "
            "M2_DT\n        M2_O_ST\n        M2_O_DT\n\nin conjunction with IPAC in one of the "
            "following modes:\n\n        DETECT_HI_ON_MATCH (IPAC==4)\n        DETECT_LO_ON_MATCH "
            "(IPAC==5)\n\nThis combination of PDCM and IPAC modes does not operate properly.\nPlease "
            "select a different combination.",
            "");
    }
}
