/*
 * Simulates a TPU target that advances one microcycle of two clocks at a time and keeps its code,
 * parameter RAM, host registers and pins in a memory map. A tick runs one step and may then run a
 * burst of further steps inside a slice granted by the manager. Each step first tries a quiet path
 * that only moves time and counters, and falls back to a full step that fetches microcode, samples
 * pins and host registers, runs the channel hardware and scheduler, and writes the pins back. Both
 * paths share remembered copies of the last pins and registers, so whatever the full step stores
 * at its end decides whether the next step may be quiet. Direct windows onto the map's storage
 * speed up reads, and they hold only while the map's layout generation stays the same.
 */
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"

#include "common/MersenneTwister.h"
#include "common/Screen.h"
#include "engine/cpu32_tpu/Top_Sim_Intr.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Views.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/trace/Unsuported_Dis_Asm.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <array>
#include <cstring>

namespace {

// Sixteen channels of eight 16-bit parameters: 16 * 8 * 2 = 256.
constexpr uint32_t PARAMETER_RAM_BYTES = 256;
// A fixed seed gives the same "random" RAM contents at every reset, so runs can be repeated.
constexpr uint32_t RAM_SEED = 301552099;

// Ownership leaves through the returned pointer, while out keeps a plain pointer for the target's
// own use. The constructor calls this among the base class arguments, before the members of the
// derived class are initialised, so a default initialiser on m_mem would overwrite the pointer set
// here.
std::unique_ptr<Tpu_Sim_Mem> MakeMem(Top_Obj_Mgr& manager, int32_t slot, Tpu_Sim_Mem*& out) {
    auto mem = std::make_unique<Tpu_Sim_Mem>(manager, slot);
    out = mem.get();
    return mem;
}

} // namespace

Tpu_Sim_Target::Tpu_Sim_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_Tpu_Target(manager, slot, TYPE_CODE, subType, MakeMem(manager, slot, m_mem),
                     std::make_unique<Unsuported_Dis_Asm>(manager, slot), nullptr),
      m_pinPort(manager, slot, 0, tpu_reg::PIN_SPACE),
      m_tpumcr(manager, slot, tpu_reg::TPUMCR, tpu_reg::DATA_SPACE),
      m_tpumcr2(manager, slot, tpu_reg::TPUMCR2, tpu_reg::DATA_SPACE),
      m_tpumcr3(manager, slot, tpu_reg::TPUMCR3, tpu_reg::DATA_SPACE),
      m_ticr(manager, slot, tpu_reg::TICR, tpu_reg::DATA_SPACE) {
    m_mem->SetOwner(this);
    m_stats = std::make_unique<Tpu_Thread_Stats>();
    m_decoded = std::make_unique<Tpu_Micro[]>(2048);
    // Type 1 stands until vtt_SetMemoryConfig chooses another.
    SetTpuType(1);
    ResetChannelHardware();
    ResetScheduler();
    m_sched.threadStart = -1;
    m_sched.entryMark = -1;
    m_sched.hsr = 0;
    ResetTimeBases(true);
    m_configView = std::make_unique<Tpu_View>(manager, slot, CONFIG_VIEW_KIND, tpu_view::Configuration);
    m_vector = std::make_unique<Tpu_Vector>(manager, slot, NODE_TABLE_KIND);
    m_scopeData = std::make_unique<Tpu_Sim_Scope_Data>(manager, slot, this, SCOPE_DATA_KIND);
    // The behavior and the scope data refer to each other: the behavior takes the scope data when
    // it is built, so the scope data must exist first and learns of the behavior afterwards.
    m_behavior = std::make_unique<Tpu_Sim_Behavior>(*this, m_scopeData.get());
    m_scopeData->SetBehavior(m_behavior.get());
    // The four latches share one flag, so a step has a single test to learn whether the duplex
    // channel's latch pins need refreshing.
    for (EventReg* reg : {&m_lslEvent, &m_mrlEvent, &m_tdlEvent, &m_mrleEvent}) {
        reg->add(&m_pinsDirty);
    }
}

Tpu_Sim_Target::~Tpu_Sim_Target() = default;

// ---- Memory configuration and microcode ------------------------------------------------------------

int32_t Tpu_Sim_Target::vtt_SetMemoryConfig(int32_t type, int32_t bytes) {
    // The pair is checked before anything is stored, so a refused configuration leaves the old
    // type and code size in place.
    if (!IsTypeRow(type, bytes)) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "TPU type %d, Memory Size %d (bytes)", type, bytes);
        TheScreen().Error("The following unrecognized TPU type and/or memory size has been encountered. ",
                          detail);
        return 1;
    }
    SetTpuType(type);
    // Code size is kept in 32-bit words: 2048 bytes become 512.
    m_mem->SetCodeSize(bytes / 4);
    return 0;
}

int32_t Tpu_Sim_Target::vtt_GetMemoryConfig(int32_t& type, int32_t& bytes) {
    // For a type outside 1 to 3 the call returns 1 and leaves both outputs untouched.
    if (GetTpuType() < 1 || GetTpuType() > 3) {
        return 1;
    }
    type = GetTpuType();
    bytes = m_mem->GetCodeSize() * 4;
    return 0;
}

uint32_t Tpu_Sim_Target::FetchMicrocode(int32_t address, bool trace) {
    // An address of -1 takes no bank offset. Rounded down to a word it becomes 0xFFFFFFFC, which
    // lands in the out of range branch below for a code memory of ordinary size.
    int32_t at = address == -1
                     ? address
                     : address + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) * m_mem->GetCodeBank();
    uint32_t byteAddress = static_cast<uint32_t>(at) & ~3u;
    // The limit is the start of the last word: with 512 words it is 2044. An address past it is
    // reported and the word at address 0 is fetched instead, so the caller still gets a word.
    if (byteAddress > 4u * static_cast<uint32_t>(m_mem->GetCodeSize()) - 4u) {
        TheScreen().Error(
            "An out of range code address has been encountered.  In lieu of a valid address, 0 is "
            "being loaded.",
            "");
        byteAddress = 0;
    }
    const bool traced = trace && GetTrace().Wants(TRACE_MEM_READ);
    // An untraced fetch reads the code's storage straight when a window reaches it, as the map would.
    if (!traced) {
        if (const uint8_t* p = WindowBytes(m_codeWindow, m_codeWindowFailed, tpu_reg::PROGRAM_SPACE,
                                           byteAddress, 4, false)) {
            return big_endian::Load32(p);
        }
    }
    Mem_Access_Data r;
    r.Set(byteAddress, tpu_reg::PROGRAM_SPACE, MEM_READ_32);
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    // A breakpoint marker is not recorded as a read, because the full step returns on it without
    // executing a microcycle.
    if (traced && r.data32 != BREAKPOINT_MARKER) {
        GetTrace().MemoryAccess(GetTime(), r, 4);
    }
    return r.data32;
}

void Tpu_Sim_Target::WarnNoSourceAtAddress() {
    TheScreen().Warning("The TPU is currently executing code from an address not associated with any "
                        "source micro-code.  The "
                        "most likely causes are a bad entry point or a sequencing error (\"goto\", "
                        "\"call\", or \"return\".)",
                        "");
}

// ---- Parameter RAM -----------------------------------------------------------------------------------

bool Tpu_Sim_Target::IsParameterValid(int32_t channel, int32_t parameter) const {
    // Parameters 0 to 5 exist on all sixteen channels. Parameters 6 and 7 exist on channels 14 and
    // 15 for any type, and on the other channels only for types 2 and 3, so channel 3, parameter 6
    // is refused for type 1.
    if (channel < 0 || channel >= 16 || parameter < 0) {
        return false;
    }
    if (parameter < 6) {
        return true;
    }
    return parameter < 8 && (channel >= 14 || GetTpuType() == 2 || GetTpuType() == 3);
}

namespace {

void WarnBadParameter() {
    if (TheSettings().is(TPU_ALERT_ON_BAD_PAR_RAM_ACCESS)) {
        TheScreen().Warning("An unimplemented parameter RAM location was accessed.", "");
    }
}

} // namespace

// A location that does not exist reads as 0, and the caller decides through warn whether that may
// raise the alert. A read that is not traced takes the bytes straight from the window when it can;
// a traced one goes through the map, since the trace records the access structure the map fills
// in.
uint16_t Tpu_Sim_Target::ReadParameter(int32_t channel, int32_t parameter, bool trace, bool warn) {
    if (!IsParameterValid(channel, parameter)) {
        if (warn) {
            WarnBadParameter();
        }
        return 0;
    }
    const uint32_t address = ParameterAddress(channel, parameter);
    const bool traced = trace && GetTrace().Wants(TRACE_MEM_READ);
    if (!traced) {
        if (const uint8_t* p = WindowBytes(m_parameterWindow, m_parameterWindowFailed, tpu_reg::DATA_SPACE,
                                           address, 2, false)) {
            return big_endian::Load16(p);
        }
    }
    Mem_Access_Data r;
    r.Set(address, tpu_reg::DATA_SPACE, MEM_READ_16);
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    if (traced) {
        GetTrace().MemoryAccess(GetTime(), r, 4);
    }
    return r.data16;
}

// A write to a missing location is dropped, and unlike a read it has no way to silence the alert.
// Writes go through the map even when untraced; the parameter window serves reads only.
void Tpu_Sim_Target::WriteParameter(int32_t channel, int32_t parameter, uint16_t value, bool trace) {
    if (!IsParameterValid(channel, parameter)) {
        WarnBadParameter();
        return;
    }
    Mem_Access_Data r;
    r.Set(ParameterAddress(channel, parameter), tpu_reg::DATA_SPACE, MEM_WRITE_16);
    r.data16 = value;
    r.ClearMarks();
    m_mem->vmm_MemAccess(r);
    if (trace && GetTrace().Wants(TRACE_MEM_WRITE)) {
        GetTrace().MemoryAccess(GetTime(), r, 8);
    }
}

// ---- Reset -------------------------------------------------------------------------------------------

void Tpu_Sim_Target::vtt_Reset() {
    Top_Target::vtt_Reset();
    m_entryBankWrites = 0;
    ResetTimeBases(false);
    ResetChannelHardware();
    ResetSequencer();
    ResetScheduler();
    // Two 32-bit writes clear the eight bytes of this register group.
    for (uint32_t offset : {0u, 4u}) {
        CfsrPort().Write32(0, offset);
    }
    CprPort().Write32(0);
    HsrrPort().Write32(0);
    HsqrPort().Write32(0);
    CisrPort().Write16(0);
    CierPort().Write16(0);
    m_me.a = m_me.diob = m_me.sr = m_me.ert = m_me.p = 0;
    m_me.z = m_me.c = m_me.n = m_me.v = 0;
    m_me.aBus = m_me.bBus = m_me.result = 0;
    m_me.chan = m_me.dec = m_me.link = 0;
    m_ticr.Write16(0);
    // The remembered value follows the register just cleared, so DeliverInterrupts does not take
    // the reset for a configuration change.
    m_lastTicr = 0;
    Settings& settings = TheSettings();
    const bool zero = settings.is(TPU_RAM_RESET_ON_RESET) != 0;
    // Zero filling wins when both settings are on. With neither, the parameter RAM keeps its
    // contents across the reset.
    if (zero || settings.is(TPU_RAM_RANDOM_ON_RESET)) {
        std::array<uint8_t, PARAMETER_RAM_BYTES> bytes{};
        if (!zero) {
            MersenneTwister random(RAM_SEED);
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(random.mt_next());
            }
        }
        std::array<uint8_t, PARAMETER_RAM_BYTES> faults{};
        m_mem->vmm_WriteImage(bytes.data(), PARAMETER_RAM_BYTES, tpu_reg::DATA_SPACE, tpu_reg::PARAMETER_RAM,
                              faults.data());
    }
    m_mem->ResetMap();
    // Only bit 15 of word 0 starts high, just below the channel pins in bits 31 to 16. The scope
    // data and the vector are reset with this same array before it is written to the pins.
    uint32_t pins[4] = {1u << 15, 0, 0, 0};
    m_scopeData->Reset(pins);
    m_behavior->Reset();
    m_vector->Reset(pins, m_scopeData.get());
    vtt_WritePinStates(pins);
    m_gates.Clear();
    // This has to follow vtt_WritePinStates, which writes all four words and would otherwise undo
    // the bit.
    m_pinPort.SetBit(TCR2_PIN, 1);
    m_lastRequests = 0;
    if (Top_Sim_Intr* list = InterruptList()) {
        // Interrupts this target posted before the reset are withdrawn, in keeping with
        // m_lastRequests being 0: nothing counts as posted any more.
        list->RemoveSourceIntrs(GetTargetIndex());
    }
    // Makes the next step rebuild the duplex latch pins. It also keeps that step off the quiet
    // path unless those pins already agree.
    m_pinsDirty = 1;
    m_hostRequests = 0;
}

bool Tpu_Sim_Target::vtt_IsTimeZero() {
    return GetTime() == Time96{};
}

void Tpu_Sim_Target::vtt_UpdateVectorClock() {
    m_vector->RecalcTiming();
}

// Remembers a failure by the layout generation it happened in, so an address that no window can
// reach is not resolved again on each access. The next change of layout gives a new generation and
// with it another attempt.
bool Tpu_Sim_Target::ResolveWindow(Mem_Window& window, uint32_t& failedGeneration, int32_t space,
                                   uint32_t address, bool withWrites) const {
    const uint32_t generation = m_mem->GetLayoutGeneration();
    if (failedGeneration == generation) {
        return false;
    }
    if (!m_mem->ResolveWindow(space, address, withWrites, window)) {
        failedGeneration = generation;
        return false;
    }
    return true;
}

int32_t Tpu_Sim_Target::vtt_ReadPinStates(uint32_t (&states)[4]) {
    ReadPins(states);
    return 0;
}

// Word 0 lies at the lowest address, and both branches deliver the words in that order. The port
// is the fallback when no window covers all 16 bytes.
void Tpu_Sim_Target::ReadPins(uint32_t (&states)[4]) {
    if (const uint8_t* p = WindowBytes(m_pinWindow, m_pinWindowFailed, m_pinPort.GetSpace(),
                                       m_pinPort.GetBase(), 16, true)) {
        for (int32_t i = 0; i < 4; ++i) {
            states[i] = big_endian::Load32(p + 4 * i);
        }
        return;
    }
    const UInt128 v = m_pinPort.Read128();
    for (int32_t i = 0; i < 4; ++i) {
        states[i] = v.word[i];
    }
}

int32_t Tpu_Sim_Target::vtt_WritePinStates(const uint32_t (&states)[4]) {
    WritePins(states);
    return 0;
}

void Tpu_Sim_Target::WritePins(const uint32_t (&states)[4]) {
    // The last argument asks for a window that admits writes, which is what allows the const to be
    // cast away.
    if (uint8_t* p = const_cast<uint8_t*>(WindowBytes(m_pinWindow, m_pinWindowFailed, m_pinPort.GetSpace(),
                                                      m_pinPort.GetBase(), 16, true))) {
        // An unchanged word is not written: a reader sampling on the write count misses nothing.
        bool changed = false;
        for (int32_t i = 0; i < 4; ++i) {
            if (big_endian::Load32(p + 4 * i) != states[i]) {
                big_endian::Store32(p + 4 * i, states[i]);
                changed = true;
            }
        }
        if (changed) {
            // The store went past the port, so the window has to be told of it.
            m_pinWindow.Wrote();
        }
        return;
    }
    UInt128 v;
    for (int32_t i = 0; i < 4; ++i) {
        v.word[i] = states[i];
    }
    m_pinPort.Write128(v);
}

// ---- Interrupts --------------------------------------------------------------------------------------

int32_t Tpu_Sim_Target::vtt_GetInterruptFlags(int32_t channel, bool& pending, bool& enabled) {
    if (channel < 0 || channel > 15) {
        return 1;
    }
    // The pending flag is reported whether or not the channel is enabled; combining the two is
    // left to the caller.
    pending = ((CisrPort().Read16() >> channel) & 1u) != 0;
    enabled = ((CierPort().Read16() >> channel) & 1u) != 0;
    return 0;
}

int32_t Tpu_Sim_Target::vtt_ClearInterrupt(int32_t channel) {
    if (channel < 0 || channel > 15) {
        return 1;
    }
    // Clears the status bit alone. An interrupt already posted for the channel is withdrawn when
    // DeliverInterrupts next runs and finds the request gone.
    CisrPort().Write16(static_cast<uint16_t>(CisrPort().Read16() & ~(1u << channel)));
    return 0;
}

// Returns null when no destination is set, when the target there owns no interrupt list, or when
// it fails to hand one over. The list is looked up on each call rather than kept.
Top_Sim_Intr* Tpu_Sim_Target::InterruptList() {
    const int32_t slot = GetInterruptDestination();
    if (slot < 0) {
        return nullptr;
    }
    auto* owner = dynamic_cast<Sim_Intr_Owner*>(GetManager().GetTarget(slot));
    Top_Sim_Intr* list = nullptr;
    return owner && owner->vtt_GetSimIntr(list) == 0 ? list : nullptr;
}

void Tpu_Sim_Target::StartIsrScripts() {
    const uint16_t enabled = Host16(CierPort());
    if (enabled == 0) {
        return;
    }
    Script_Partner* script = GetPrimaryScript();
    if (!script) {
        return;
    }
    // The mask is taken once, before any script starts, so a script activated in the loop cannot
    // change which others start in this pass.
    const uint32_t ready = Host16(CisrPort()) & enabled & script->GetReadyIsrMask(0);
    for (int32_t n = 0; n < 16; ++n) {
        if ((ready >> n) & 1u) {
            script->ActivateOneIsr(n);
        }
    }
}

// Posts interrupts on change, not on level. With an unchanged configuration, requests going from
// 0x0005 to 0x0006 post channel 1 and withdraw channel 0, while channel 2 is left alone. When TICR
// or TPUMCR has changed, every standing request is posted again, because its vector, level or the
// low TPUMCR bits passed with it may differ.
void Tpu_Sim_Target::DeliverInterrupts() {
    Top_Sim_Intr* list = InterruptList();
    if (!list) {
        return;
    }
    const uint16_t requests = static_cast<uint16_t>(Host16(CisrPort()) & Host16(CierPort()));
    const uint16_t ticr = Host16(m_ticr);
    const uint16_t tpumcr = Host16(m_tpumcr);
    const bool sameConfig = ticr == m_lastTicr && tpumcr == m_lastTpumcr;
    if (requests == m_lastRequests && sameConfig) {
        return;
    }
    const uint16_t post = sameConfig ? static_cast<uint16_t>(requests & ~m_lastRequests) : requests;
    // The level is TICR bits 10 to 8: the reserved bit 11 would ask for a level the list refuses.
    const int32_t level = (ticr >> 8) & 7;
    for (int32_t n = 0; n < 16; ++n) {
        if ((post >> n) & 1u) {
            // The channel number fills the low four bits of the vector under TICR bits 7 to 4:
            // with TICR at 0x0640, channel 3 gives vector 0x43 at level 6.
            list->RepostIntr(GetTargetIndex(), n, n + (ticr & 0xF0), level, tpumcr & 0xF, GetTime());
        }
        if (((m_lastRequests & ~requests) >> n) & 1u) {
            list->RemoveIntr(GetTargetIndex(), n);
        }
    }
    m_lastRequests = requests;
    m_lastTicr = ticr;
}

// ---- The step ----------------------------------------------------------------------------------------

void Tpu_Sim_Target::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    // The step is called by its own name: no virtual call a microcycle.
    TickWithStep(stopReason, keep, cost, [this](int32_t& reason) { return Tpu_Sim_Target::Step(reason); });
    Top_Obj_Mgr& manager = GetManager();
    // The step above has already run. A burst follows only if that step lets the target go on, a
    // slice is open and the tick consists of nothing but the step.
    if (!keep || !manager.SliceOpen() || !TickIsOnlyTheStep()) {
        return;
    }
    const int32_t tickCost = cost;
    const uint64_t steps =
        manager.GrantedSteps(*this, GetTime(), 2 * uint64_t{GetClockPeriod()}, tickCost, tickCost);
    if (steps == 0) {
        return;
    }
    Vrex_Time& time = manager.GetTime();
    // The slice is open and the cue head the one granted here: from now on whatever would close the one or
    // change the other (an interrupt script started, a stop, a pending script) sets the break byte, and
    // the burst asks only that.
    uint8_t& sliceBreak = manager.SliceBreak();
    sliceBreak = 0;
    // The first microcycle copies the whole time; after it only what carried past the low word.
    m_timeCarried = 1;
    bool only = true;
    const uint64_t taken = RunSlice(
        steps, stopReason, WaitIsFreeRun(), only,
        [this, &time](int32_t& reason) {
            // The flag is cleared before the step runs, so a carry made by this step is still set
            // when the next pass updates the manager's time.
            if (m_timeCarried) {
                m_timeCarried = 0;
                time.SetCurrentTime(GetTime());
            } else {
                time.SetCurrentTimeLow(GetTime().low);
            }
            return Tpu_Sim_Target::Step(reason);
        },
        [&sliceBreak] { return sliceBreak == 0; });
    // The extra one is the step done before the burst: a tick cost of 2 with 9 burst steps reports
    // 20.
    cost = static_cast<int32_t>(static_cast<uint64_t>(tickCost) * (taken + 1));
}

// The step trusts its cached windows on the strength of this map's layout generation alone, which
// says nothing about storage held by another map. Such a window makes RefreshStepWindows mark the
// set invalid, and it is then refreshed at each full step.
bool Tpu_Sim_Target::OwnWindow(const Mem_Window& window) const {
    const Mem_Map_Sim* own = m_mem;
    return window.origin == own && window.holder == own;
}

void Tpu_Sim_Target::RefreshStepWindows() {
    Step_Windows& w = m_stepWindows;
    w = Step_Windows{};
    w.generation = m_mem->GetLayoutGeneration();
    w.pins = const_cast<uint8_t*>(
        WindowBytes(m_pinWindow, m_pinWindowFailed, m_pinPort.GetSpace(), m_pinPort.GetBase(), 16, true));
    if (m_hostWindow.Current() ||
        ResolveWindow(m_hostWindow, m_hostWindowFailed, HsrrPort().GetSpace(), HsrrPort().GetBase(), false)) {
        // The step may read registers at fixed offsets from TPUMCR only when one window spans the
        // whole range; a smaller window still counts as current, but the ports are used.
        w.host = m_hostWindow.Holds(tpu_reg::TPUMCR, HOST_REGISTERS_END) ? HOST_WINDOW_HOLDS_ALL
                                                                         : HOST_WINDOW_CURRENT;
    }
    // The code window is resolved where the first fetch asks for it.
    NoteCodeWindow();
    w.valid =
        (!w.pins || OwnWindow(m_pinWindow)) && (w.host == HOST_WINDOW_UNCHECKED || OwnWindow(m_hostWindow))
            ? 1
            : 0;
    // Being valid is not enough for the quiet path: it reads pins and host registers without a
    // fallback, so it needs both windows.
    w.quiet = w.valid && w.pins && w.host == HOST_WINDOW_HOLDS_ALL ? 1 : 0;
}

void Tpu_Sim_Target::NoteCodeWindow() {
    Step_Windows& w = m_stepWindows;
    const Mem_Window& c = m_codeWindow;
    // A window held over this map's own storage, at least a word of it.
    w.code = c.Current() && OwnWindow(c) && c.last - c.first >= 3 ? 1 : 0;
    // The last offset at which a whole word still fits: a window from 0 to 2047 gives 2044.
    w.codeWordsEnd = w.code ? c.last - c.first - 3 : 0;
}

// Handles a microcycle in which no thread runs, no request waits and no pin or register has moved,
// and returns false to hand any other over to StepInFull. The tests mirror the full step's
// effects, so a new effect added there needs a matching test or action here, or the two paths
// drift apart.
[[gnu::always_inline]] inline bool Tpu_Sim_Target::QuietMicrocycle() {
    const Step_Windows& w = m_stepWindows;
    // Everything is tested before anything changes; a test that fails leaves the step to StepInFull.
    // The scheduler first: a thread or a request ends most busy microcycles' tests here.
    Tpu_Scheduler& s = m_sched;
    const bool selects = s.countDown <= 2;
    if (s.state == 2 || (selects && (s.state != 0 || ServiceRequests() != 0)) || !w.quiet ||
        w.generation != m_mem->GetLayoutGeneration() || GetInterruptDestination() >= 0) {
        return false;
    }
    // A latch written since the last step: its pin, where it is the duplex channel's, as it was.
    const int32_t d = GetDuplexChannel() & 15;
    if (m_pinsDirty && (m_pinsSeen[3] & 0x1Eu) != DuplexLatchPins(d)) {
        return false;
    }
    // The pin word as the last step wrote or saw it, with the duplex channel's host request as it stands.
    uint64_t raw[2];
    std::memcpy(raw, w.pins, sizeof raw);
    if (((raw[0] ^ m_pinRaw[0]) | (raw[1] ^ m_pinRaw[1])) != 0) {
        return false;
    }
    const uint8_t* const host = m_hostWindow.At(tpu_reg::TPUMCR);
    // These bits were derived from the HSRR value seen last, so they are right only because the
    // condition below first requires HSRR to be unchanged.
    const uint16_t requests = m_lastHsrrBits;
    if (big_endian::Load32(host + (tpu_reg::HSRR - tpu_reg::TPUMCR)) != m_lastHsrr ||
        requests != m_hostRequests || ((m_pinsSeen[3] ^ (uint32_t{requests} >> d)) & 1u) != 0 ||
        big_endian::Load16(host) != m_lastTpumcr ||
        static_cast<int32_t>(big_endian::Load32(host + (tpu_reg::TPUMCR2 - tpu_reg::TPUMCR))) !=
            m_lastTpumcr23 ||
        big_endian::Load16(host + (tpu_reg::CIER - tpu_reg::TPUMCR)) != 0) {
        return false;
    }
    // The channel hardware's quiet test, on the pins seen, and no pin change to trace.
    const Tpu_Channels& c = m_ch;
    const uint16_t pins = static_cast<uint16_t>(m_pinsSeen[0] >> 16);
    // One bit per channel, set where the hardware has something to do. An input change counts only
    // where the direction bit is clear, yet any difference from the traced pins counts too, since
    // the full step may have to record it.
    const uint32_t busy = static_cast<uint32_t>(
        ((pins ^ c.previousInputs) & ~c.direction) | (c.mrle & ~c.tdl & c.me) | (c.previousMrl ^ c.mrl) |
        (c.previousTdl ^ c.tdl) | (c.me ^ c.nextMe) | (pins ^ c.tracedPins));
    if (busy != 0 || c.AnythingPending()) {
        return false;
    }
    const Time96& now = GetTime();
    // The sum is formed in 64 bits so that a carry out of the low word shows in its upper half;
    // the quiet path can store only the low word.
    const uint64_t sumLow = uint64_t{now.low} + m_microcycle.low;
    if (GetClockPeriod() != m_microcyclePeriod || !m_microcycleSmall || now.saturated != 0 ||
        (sumLow >> 32) != 0 || m_vector->ChangesAtNextStep() || m_gates.HasGates() ||
        !m_scopeData->IsUnchanged(m_pinsSeen)) {
        return false;
    }
    constexpr int32_t ebvError = Tpu_Sim_Scope_Data::NODE_EBV_ERROR;
    // Node n sits in word 3 - n / 32 at bit n % 32, so node 37 would be bit 5 of word 2. The
    // verify setting is not asked here: a running file or a standing error is enough to choose the
    // full step.
    if (m_behavior && (m_behavior->IsEbvRunning() ||
                       ((m_scopeData->GetLastState()[3 - ebvError / 32] >> (ebvError % 32)) & 1u))) {
        return false;
    }
    // What the full step would do with all that: count.
    std::memcpy(m_pins, m_pinsSeen, sizeof m_pins);
    m_pinsDirty = 0;
    // Still needed after the quiet test, which ignored differences from previousInputs on channels
    // whose direction bit is set.
    m_ch.previousInputs = pins;
    if (selects) {
        s.srl = 0;
        s.countDown = 2;
    } else {
        s.countDown -= 2;
    }
    // Time moves before UpdateTimeBases and the vector run, in the same order as in the full step.
    SetNextEventTimeLow(static_cast<uint32_t>(sumLow));
    UpdateTimeBases();
    m_vector->step(m_pins);
    return true;
}

int32_t Tpu_Sim_Target::Step(int32_t& stopReason) {
    // Reference stepping sends each microcycle through the full step.
    if (!GetManager().ReferenceStepping() && QuietMicrocycle()) {
        return 1;
    }
    return StepInFull(stopReason);
}

[[gnu::noinline]] int32_t Tpu_Sim_Target::StepInFull(int32_t&) {
    if (m_stepWindows.generation != m_mem->GetLayoutGeneration() || !m_stepWindows.valid) {
        RefreshStepWindows();
    }
    Top_Trace& trace = GetTrace();
    // Stands in for microcode when no thread is executing or the flush flag is set; the scheduler
    // still gets a word.
    uint32_t word = NO_OPERATION;
    if (m_sched.state == 2 && !m_me.flush) {
        // FetchMicrocode's untraced read of an address in range through the code window, here in line.
        const uint8_t* code = nullptr;
        // A negative address or a wanted read trace is left to FetchMicrocode, which does the
        // reporting and recording.
        if (m_me.next >= 0 && !trace.Wants(TRACE_MEM_READ)) {
            const uint32_t byteAddress =
                (static_cast<uint32_t>(m_me.next) +
                 Tpu_Sim_Mem::BANK_BYTES * static_cast<uint32_t>(m_mem->GetCodeBank())) &
                ~3u;
            if (byteAddress <= 4u * static_cast<uint32_t>(m_mem->GetCodeSize()) - 4u) {
                if (m_stepWindows.code) {
                    // The window's Holds for a word, its bounds taken once.
                    const uint32_t offset = byteAddress - m_codeWindow.first;
                    code = offset <= m_stepWindows.codeWordsEnd ? m_codeWindow.storage + offset : nullptr;
                } else {
                    code = WindowBytes(m_codeWindow, m_codeWindowFailed, tpu_reg::PROGRAM_SPACE, byteAddress,
                                       4, false);
                    NoteCodeWindow();
                }
            }
        }
        word = code ? big_endian::Load32(code) : FetchMicrocode(m_me.next, true);
        if (word == BREAKPOINT_MARKER) {
            // Returns before the pins, the scheduler or the time are touched, so the microcycle
            // has not happened yet.
            return 2;
        }
    }
    // Nothing but this step writes the pin word before its end: the end compares with what was read here.
    uint8_t* const pinBytes = m_stepWindows.pins;
    if (pinBytes) {
        uint64_t raw[2];
        std::memcpy(raw, pinBytes, sizeof raw);
        // Comparing raw bytes first means the words are converted from big-endian only when
        // something has changed them since the last step.
        if (raw[0] != m_pinRaw[0] || raw[1] != m_pinRaw[1]) {
            m_pinRaw[0] = raw[0];
            m_pinRaw[1] = raw[1];
            for (int32_t i = 0; i < 4; ++i) {
                m_pinsSeen[i] = big_endian::Load32(pinBytes + 4 * i);
            }
        }
        std::memcpy(m_pins, m_pinsSeen, sizeof m_pins);
    } else {
        ReadPins(m_pins);
    }
    m_hostWindowChecked = m_stepWindows.host;
    // Every host register in one window: read at their fixed offsets, no port checked.
    const uint8_t* const host =
        m_stepWindows.host == HOST_WINDOW_HOLDS_ALL ? m_hostWindow.At(tpu_reg::TPUMCR) : nullptr;
    const uint32_t hsrr =
        host ? big_endian::Load32(host + (tpu_reg::HSRR - tpu_reg::TPUMCR)) : Host32(HsrrPort());
    if (hsrr != m_lastHsrr) {
        m_lastHsrr = hsrr;
        // Folds the register to one bit per channel, and only when it has changed.
        m_lastHsrrBits = HostRequestBits(hsrr);
    }
    const uint16_t requests = m_lastHsrrBits;
    // Pin 0, the duplex channel's host request, is bit 0 of the pin word's last element.
    m_pins[3] = (m_pins[3] & ~1u) | ((uint32_t{requests} >> (GetDuplexChannel() & 15)) & 1u);
    if ((requests & ~m_hostRequests) != 0 && trace.Wants(TRACE_EVENT_SET)) {
        // Only requests that have just risen are traced: going from 0x0001 to 0x0003 records
        // channel 1 alone. m_hostRequests is updated after this, so that the comparison still sees
        // the old set.
        const uint16_t fresh = static_cast<uint16_t>(requests & ~m_hostRequests);
        for (int32_t n = 0; n < 16; ++n) {
            if ((fresh >> n) & 1u) {
                trace.RecordEventSet(GetTime(), 0, static_cast<uint32_t>(n));
            }
        }
    }
    m_hostRequests = requests;
    const uint16_t tpumcr = host ? big_endian::Load16(host) : Host16(m_tpumcr);
    const int32_t tpumcr23 =
        static_cast<int32_t>(host ? big_endian::Load32(host + (tpu_reg::TPUMCR2 - tpu_reg::TPUMCR))
                                  : (uint32_t{Host16(m_tpumcr2)} << 16) | Host16(m_tpumcr3));
    if (tpumcr != m_lastTpumcr || tpumcr23 != m_lastTpumcr23) {
        UpdatePrescalers(false);
    }
    UpdateChannelHardwareIfNeeded();
    int32_t result = 1;
    // The scheduler's step while it counts down, and with no thread and no request, when it selects
    // nothing.
    if (m_sched.countDown > 2) {
        // From 6, two microcycles bring the count to 2 and the third goes on to the selection
        // below.
        m_sched.countDown -= 2;
    } else if (m_sched.state == 0 && ServiceRequests() == 0) {
        m_sched.srl = 0;
        m_sched.countDown = 2;
    } else {
        result = SchedulerStep(word);
    }
    // A microcycle is two clocks.
    if (GetClockPeriod() != m_microcyclePeriod) {
        // The product is recomputed only when the clock period changes. The small flag says it
        // fits in the low word, which the short addition below depends on.
        m_microcyclePeriod = GetClockPeriod();
        m_microcycle = Time96{};
        Time96::AddProduct(m_microcycle, 2, m_microcyclePeriod);
        m_microcycleSmall = m_microcycle.high == 0 && m_microcycle.middle == 0 ? 1 : 0;
    }
    const Time96& now = GetTime();
    const uint64_t sumLow = uint64_t{now.low} + m_microcycle.low;
    if ((sumLow >> 32) == 0 && m_microcycleSmall && now.saturated == 0) {
        // Only the low word changes: the words above are not stored again.
        SetNextEventTimeLow(static_cast<uint32_t>(sumLow));
    } else if (now.saturated == 0) {
        // Tells the burst loop in vtp_Tick to copy the whole time before the next step, not just
        // the low word. For example, a low word of 0xFFFFFFFE plus 4 leaves 2 and carries 1 into
        // the middle word.
        m_timeCarried = 1;
        // Time96::Add's sum, word by word, so that the new time is stored as words.
        const uint64_t low = uint64_t{now.low} + m_microcycle.low;
        const uint64_t middle = uint64_t{now.middle} + m_microcycle.middle + (low >> 32);
        const uint64_t high = uint64_t{now.high} + m_microcycle.high + (middle >> 32);
        if ((high >> 32) == 0) {
            SetTime(Time96{static_cast<uint32_t>(high), static_cast<uint32_t>(middle),
                           static_cast<uint32_t>(low), 0});
        } else {
            // A carry out of the high word cannot be represented, so the time sticks at
            // saturation.
            SetTime(Time96::Saturation());
        }
    } else {
        m_timeCarried = 1;
        SetTime(Time96::Add(now, m_microcycle));
    }
    UpdateTimeBases();
    m_vector->step(m_pins);
    if (m_gates.HasGates()) {
        // Gates are evaluated after the vector's step, so they work from the pins as it left them,
        // and both come before the pins are traced and logged.
        m_gates.Evaluate(m_pins);
    }
    const uint16_t pins = ChannelPins();
    if (pins != m_ch.tracedPins && trace.Wants(TRACE_PIN)) {
        for (int32_t n = 0; n < 16; ++n) {
            if (((pins ^ m_ch.tracedPins) >> n) & 1u) {
                trace.RecordPin(GetTime(), static_cast<uint32_t>(n), (pins >> n) & 1u, 2);
            }
        }
    }
    // Updated even when pin tracing is off, so switching it on later does not report old changes.
    m_ch.tracedPins = pins;
    if (m_pinsDirty) {
        // Bits 1 to 4 carry the duplex channel's latches; the rest of the word is kept.
        m_pins[3] = (m_pins[3] & ~0x1Eu) | DuplexLatchPins(GetDuplexChannel() & 15);
        m_pinsDirty = 0;
    }
    // An unchanged logged state records something only under continuous verification, and then only while
    // a file runs or to clear the last state's verification error.
    constexpr int32_t ebvError = Tpu_Sim_Scope_Data::NODE_EBV_ERROR;
    if (!m_scopeData->IsUnchanged(m_pins) ||
        (m_behavior &&
         (m_behavior->IsEbvRunning() ||
          ((m_scopeData->GetLastState()[3 - ebvError / 32] >> (ebvError % 32)) & 1u)) &&
         TheSettings().is(CONTINUOUS_VERIFY_ON) != 0)) {
        m_scopeData->LogPins(GetTime(), m_pins, m_behavior.get(), false, nullptr, nullptr);
    }
    if (pinBytes) {
        // An unchanged word is not written: a reader sampling on the write count misses nothing.
        if (std::memcmp(m_pins, m_pinsSeen, sizeof m_pins) != 0) {
            for (int32_t i = 0; i < 4; ++i) {
                if (m_pins[i] != m_pinsSeen[i]) {
                    big_endian::Store32(pinBytes + 4 * i, m_pins[i]);
                    m_pinsSeen[i] = m_pins[i];
                }
            }
            // Without this copy, the next step would take this step's own write for a change from
            // outside and could not be quiet.
            std::memcpy(m_pinRaw, pinBytes, sizeof m_pinRaw);
            m_pinWindow.Wrote();
        }
    } else {
        WritePins(m_pins);
    }
    // Both need an enabled channel or a destination; most steps have neither.
    if ((host ? big_endian::Load16(host + (tpu_reg::CIER - tpu_reg::TPUMCR)) : Host16(CierPort())) != 0) {
        // A script started here may do anything to the map before the interrupts are delivered.
        m_hostWindowChecked = HOST_WINDOW_UNCHECKED;
        StartIsrScripts();
    }
    // Runs after the scripts, so requests they cleared or raised are already in the registers it
    // reads.
    if (GetInterruptDestination() >= 0) {
        DeliverInterrupts();
    }
    // Stored only now because DeliverInterrupts compares TPUMCR with the previous step's value;
    // storing it earlier would hide a configuration change from it.
    m_lastTpumcr = tpumcr;
    m_lastTpumcr23 = tpumcr23;
    m_hostWindowChecked = HOST_WINDOW_UNCHECKED;
    return result;
}
