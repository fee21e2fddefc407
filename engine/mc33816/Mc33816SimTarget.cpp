/*
 * Builds, binds, resets and advances one simulated MC33816 microcore together with the chip state
 * it holds jointly with the other cores. A new core owns a register file and analog models;
 * binding it to a master replaces both, after which the raw pointers, the register table and the
 * core-relative views are derived again. Reset first restores the chip-wide state and then the
 * private state of this core. The analog update steps the converter and injector models from the
 * current pins, then writes the resulting comparator bits back into the signal words. The register
 * space is also served as a byte image, where every access goes through the read and write
 * functions of the register table.
 */
#include "engine/mc33816/Mc33816SimTarget.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "common/Units.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/mc33816/Dis_Asm_Mc33816.h"
#include "engine/mc33816/isa/Spd816Tables.h"
#include "engine/scripting/Settings.h"

#include <cstring>

namespace {

constexpr int32_t kScopeKind = 10;
constexpr int32_t kVectorNodeKind = 1;
constexpr int32_t kAnalogSamples = 100000;

// The third column is the id that FindNode is given from kSampledNodeIds, so an id listed there
// must have a row here. Rows 52, 10 and 11 have no entry in that list, which is why 24 nodes give
// only 21 sampled ones.
constexpr AnalogNodeDesc kAnalogNodes[] = {
    {"_DCDC_V_BOOST", "V", 48, 67.5f, 72.5f},
    {"_DCDC_V_DRIVER", "V", 49, -10.0f, 80.0f},
    {"_DCDC_I_INDUCTOR", "A", 50, 0.0f, 1.0f},
    {"_DCDC_I_CAPACITOR", "A", 51, -1.0f, 1.0f},
    {"_DCDC_V_SENSE", "A", 52, 0.0f, 5.0f},
    {"_DCDC_I_SENSE", "A", 53, -0.1f, 0.4f},
    {"_DCDC_V_BOOST_DIVIDE", "V", 54, 0.0f, 5.0f},
    {"DAC_4H", "V", 80, 0.0f, 5.0f},
    {"DAC_4L", "V", 81, 0.0f, 5.0f},
    {"BOOST_DAC", "V", 82, 0.0f, 5.0f},
    {"_OA_1", "V", 10, 0.0f, 80.0f},
    {"_OA_2", "V", 11, 0.0f, 80.0f},
    {"_SENSE1V", "V", 16, 0.0f, 1.0f},
    {"_SENSE2V", "V", 17, 0.0f, 1.0f},
    {"_SENSE3V", "V", 18, 0.0f, 1.0f},
    {"_SENSE4V", "V", 19, 0.0f, 1.0f},
    {"_INJECTOR1A", "A", 32, 0.0f, 10.0f},
    {"_INJECTOR2A", "A", 33, 0.0f, 10.0f},
    {"_INJECTOR3A", "A", 34, 0.0f, 10.0f},
    {"_INJECTOR4A", "A", 35, 0.0f, 10.0f},
    {"_INJECTOR5A", "A", 36, 0.0f, 10.0f},
    {"_INJECTOR6A", "A", 37, 0.0f, 10.0f},
    {"_INJECTOR7A", "A", 38, 0.0f, 10.0f},
    {"_INJECTOR8A", "A", 39, 0.0f, 10.0f},
};
static_assert(std::size(kAnalogNodes) == 24);

// The nodes the analog update samples, in the order of Mc33816SimTarget::Sampled_Node.
constexpr uint32_t kSampledNodeIds[] = {32, 33, 34, 35, 36, 37, 38, 39, 16, 17, 18,
                                        19, 80, 81, 82, 54, 48, 49, 50, 51, 53};

// The core-relative views by sub-ID: own core, other core of the channel, same core of the other
// channel, other core of the other channel (cores 0 ch1 c0 .. 3 ch2 c1).
constexpr int32_t kViews[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
constexpr int32_t kShortcuts[4][3] = {{0, 5, 9}, {1, 6, 10}, {1, 7, 11}, {3, 8, 4}};
// Indexed by sub-ID - 1. Signals 12 to 14 carry the comparators of sense 1 to 3. The fourth core
// gets 16, the sense 4 comparison against Th2, because 15 carries the comparison against Th1.
constexpr int32_t kOwnCurrent[4] = {12, 13, 14, 16};

struct Space_Row {
    const char* name;
    bool usable;
};
// The index is the address space number, so the order matters: 4 to 7 are the usable spaces.
constexpr Space_Row kSpaces[8] = {{"Unused", false},       {"Unused", false},   {"Unused", false},
                                  {"Unused", false},       {"SPI", true},       {"Data Space", true},
                                  {"Program Space", true}, {"Pins Space", true}};

} // namespace

// A sub-ID outside 1 to 4 is replaced by 1 for the base class, so the later table lookups by
// GetSubType() - 1 stay in range; the body still tests the raw argument to print the warning. The
// random seed depends on the slot alone, which makes random RAM contents repeatable from run to
// run.
Mc33816SimTarget::Mc33816SimTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_Target(manager, slot, PARTNER_ID, subType < 1 || subType > 4 ? 1 : subType,
                 std::make_unique<Mem_Map_Sim>(manager, slot, MEMORY_SIZE, MEMORY_KIND),
                 std::make_unique<Dis_Asm_Mc33816>(manager, slot), nullptr),
      m_random(0x33816000u + static_cast<uint32_t>(slot)) {
    m_timeAtReset = Time96();
    m_vector = std::make_unique<Tpu_Vector>(manager, slot, kVectorNodeKind);
    m_scopeData = std::make_unique<Tpu_Sim_Scope_Data>(manager, slot, this, kScopeKind);
    m_behavior = std::make_unique<Tpu_Sim_Behavior>(*this, m_scopeData.get());
    // The behavior and the scope data refer to each other, so this second link can only be made
    // once both exist.
    m_scopeData->SetBehavior(m_behavior.get());
    m_analogNodes = std::make_unique<AnalogNodeMgr>(
        kAnalogNodes, static_cast<int32_t>(std::size(kAnalogNodes)), kAnalogSamples);
    static_assert(std::size(kSampledNodeIds) == SAMPLED_NODES);
    for (size_t n = 0; n < m_sampledNodes.size(); ++n) {
        m_sampledNodes[n] = m_analogNodes->FindNode(kSampledNodeIds[n]);
        // An injector's node is sampled only while the injector is on: it cannot follow the clock.
        if (n >= NODE_SENSE_1) {
            m_sampledNodes[n]->FollowClock(&m_analogClock);
        }
    }
    m_discreteNodes = std::make_unique<DiscreteNodeMgr>();
    // At equal times the cores of a chip run in sub-ID order.
    SetPriority(GetPriority() + GetSubType() - 1);
    // Each core starts with a register file of its own and so works without a master;
    // vtt_BindToMaster later swaps it for the master's.
    m_regs = std::make_shared<Mc33816RegisterFile>();
    if (subType < 1 || subType > 4) {
        TheScreen().Warning("Invalid Target Sub ID Passed to Mc33816SimTarget()", "");
    }
    m_config = std::make_unique<Mc33816Config>(manager, slot);
    m_waitTable = std::make_unique<Mc33816WaitTable>(manager, slot);
    m_ioPins = std::make_unique<MC33816IoPins>(manager, slot);
    // The table must be allocated, and m_regs must exist, before InitInternalRdWr fills it with
    // pointers into the register file.
    m_internal = std::make_unique<InternalRdWrEntry[]>(kInternalWords);
    SelectRegisters();
    InitInternalRdWr();
    m_models = std::make_shared<Mc33816Models>(manager, slot);
    m_cache = std::make_unique<Mc33816Opcode[]>(CODE_WORDS);
    m_shortcut = {NO_OUTPUT, NO_OUTPUT, NO_OUTPUT};
    BindCoreViews();
}

Mc33816SimTarget::~Mc33816SimTarget() {
    m_config.reset();
    m_cache.reset();
    // The chip's state may live on in the cores still bound to it: none may find this one there.
    for (Mc33816SimTarget*& core : m_regs->cores) {
        if (core == this) {
            core = nullptr;
        }
    }
}

// ---- Binding -----------------------------------------------------------------------------------------

void Mc33816SimTarget::SelectRegisters() {
    // Both are raw pointers into the register file, so this has to run again whenever m_regs is
    // replaced.
    m_chan = &m_regs->chan[IsChannel1() ? 0 : 1];
    m_core = &m_chan->core[IsCore0() ? 0 : 1];
}

// Builds a table indexed directly by word address minus 0x80, so register 0x1C0 is entry 0x140.
// All entries are cleared first: a word without a row keeps null read and write functions, which
// the image functions report as invalid. The field pointers lead into the current m_regs and go
// stale when it changes.
void Mc33816SimTarget::InitInternalRdWr() {
    for (uint32_t n = 0; n < kInternalWords; ++n) {
        m_internal[n] = InternalRdWrEntry();
        m_internal[n].address = kFirstInternalWord + n;
    }
    for (const InternalRdWrRow& row : g_spd816InternalRdWrTable) {
        if (row.address < kFirstInternalWord || row.address >= kFirstInternalWord + kInternalWords) {
            TheScreen().FatalInternalError("Index mismatch, Mc33816SimTarget::InitInternalRdWr()", "");
        }
        InternalRdWrEntry& entry = m_internal[row.address - kFirstInternalWord];
        entry.field = row.bind(*m_regs);
        entry.parameter = row.parameter;
        entry.read = row.read;
        entry.write = row.write;
    }
}

// Enters this core in the register file and sets up views relative to it. For sub-ID 2, me is 1
// and the views are cores 1, 0, 3 and 2: itself, its channel partner, then the same and the other
// core of channel 2. Sense channel n goes with core n, so one index serves both view arrays.
void Mc33816SimTarget::BindCoreViews() {
    const int32_t me = GetSubType() - 1;
    m_regs->cores[static_cast<size_t>(me)] = this;
    // The chip update runs on the bound core with the highest sub-ID.
    Mc33816SimTarget*& updater = m_regs->cores[4];
    // The order of binding does not matter: if sub-ID 3 is already the updater, a later sub-ID 2
    // leaves it in place, while sub-ID 4 takes over.
    if (!updater || updater->GetSubType() <= GetSubType()) {
        updater = this;
    }
    for (int32_t v = 0; v < 4; ++v) {
        const int32_t n = kViews[me][v];
        m_coreViews[static_cast<size_t>(v)] = &m_regs->Core(n);
        m_blockViews[static_cast<size_t>(v)] = &m_regs->sense[static_cast<size_t>(n)];
    }
    for (CoreRegs* view : m_coreViews) {
        if (!view) {
            TheScreen().FatalInternalError("Unpointed core regsiter", "");
        }
    }
}

CoreRegs& Mc33816SimTarget::CoreView(int32_t view) const {
    // The mask wraps the view number into 0 to 3, so a view of 5 gives view 1.
    return *m_coreViews[static_cast<size_t>(view & 3)];
}

SenseChannel& Mc33816SimTarget::BlockView(int32_t view) const {
    return *m_blockViews[static_cast<size_t>(view & 3)];
}

// Nothing to do on the master's side: the slave does the whole binding in vtt_BindToMaster.
int32_t Mc33816SimTarget::vtt_BindSlave(Top_Target*, int32_t) {
    return 0;
}

int32_t Mc33816SimTarget::vtt_BindToMaster(Top_Target* master, int32_t mode) {
    if (mode != target_type::SIM33816) {
        TheScreen().FatalInternalError("And MC33816 can only be slave to another MC33816", "");
    }
    auto* chipMaster = dynamic_cast<Mc33816SimTarget*>(master);
    if (chipMaster && chipMaster != this) {
        // This core leaves its old register file before letting go of it, because other cores may
        // still hold that file and would otherwise find this one in its slots.
        for (Mc33816SimTarget*& core : m_regs->cores) {
            if (core == this) {
                core = nullptr;
            }
        }
        m_regs = chipMaster->m_regs;
        m_models = chipMaster->m_models;
    }
    // The register file may have changed, so everything that points into it is derived again:
    // first the channel and core pointers, then the register table, then the views and the updater
    // slot.
    SelectRegisters();
    InitInternalRdWr();
    BindCoreViews();
    return 0;
}

// ---- Signals ------------------------------------------------------------------------------------------

void Mc33816SimTarget::WriteSignalWords(const uint32_t (&words)[4]) {
    // Splits each word by OWN_MASK: masked bits are private to this core and go to m_own, the
    // others go to the shared word, whose masked bits stay as they were. With a mask of 0x10,
    // writing 0x18 puts 0x10 in m_own and 0x08 in the shared word.
    for (size_t w = 0; w < 4; ++w) {
        m_regs->signals[w] = (m_regs->signals[w] & OWN_MASK[w]) | (words[w] & ~OWN_MASK[w]);
        m_own[w] = words[w] & OWN_MASK[w];
    }
}

// ---- Reset --------------------------------------------------------------------------------------------

void Mc33816SimTarget::vtt_Reset() {
    Top_Target::vtt_Reset();
    // This resets the registers of the whole chip, not just this core's. It has to come before
    // ResetCore, which sets pins and clears DAC codes on top of the reset values.
    m_regs->Reset();
    GetMemMap().ClearCoverage();
    const SymbolTableManager& symbols = GetSymbolTables();
    for (int32_t n = 0; n < CODE_WORDS; ++n) {
        Mc33816Opcode& entry = m_cache[static_cast<size_t>(n)];
        entry.Reset();
        int32_t first = 0;
        int32_t last = 0;
        // The cache is indexed by instruction word but symbols use byte addresses, hence 2 * n.
        symbols.GetStateBoundaryFlags(static_cast<uint32_t>(2 * n), first, last);
        entry.SetStateBoundaries(first != 0, last != 0);
    }
    // Done on the first reset only; filling again on a later one would wipe the code loaded since.
    if (!m_codeRamFilled) {
        // Any word that no code covers then runs as unloaded code.
        for (uint32_t address = 0; address < 2u * CODE_WORDS; address += 2) {
            Mem_Access_Data request;
            request.Set(address, PROGRAM_SPACE, MEM_WRITE_16);
            request.data16 = kSpd816UnloadedOpcode;
            GetMemMap().vmm_MemAccess(request);
        }
        m_codeRamFilled = 1;
    }
    Settings& settings = TheSettings();
    const bool random = settings.is(TPU_RAM_RANDOM_ON_RESET) != 0;
    // With neither setting on, data RAM keeps its contents across the reset. The generator is not
    // reseeded here, so repeated resets draw new random values.
    if (random || settings.is(TPU_RAM_RESET_ON_RESET)) {
        for (uint32_t address = 0; address < 128; address += 2) {
            Mem_Access_Data request;
            request.Set(address, DATA_SPACE, MEM_WRITE_16);
            request.data16 = random ? static_cast<uint16_t>(m_random.mt_next()) : 0;
            GetMemMap().vmm_MemAccess(request);
        }
    }
    m_models->converter.Reset(70.1);
    for (auto& injector : m_models->injectors) {
        injector->Reset();
    }
    m_instructionCounter = 0;
    m_savedInstructionCounter = 0;
    m_analogNodes->ResetAll();
    // No node follows the clock after the reset: it may start again.
    m_analogClock = Time96{};
    m_discreteNodes->ClearAll();
    ResetCore();
    m_waitTable->Reset();
    // Marks the new time zero: vtt_IsTimeZero compares the current time with this value.
    m_timeAtReset = GetTime();
    m_vector->Reset(m_regs->signals, m_scopeData.get());
    m_prescaleCounts = {};
    m_behavior->Reset();
}

void Mc33816SimTarget::ResetCore() {
    m_firstStep = 1;
    m_started = 0;
    m_waitJumpPending = 0;
    m_startLatch = 0;
    m_previousStartMatch = 0;
    // Cleared ahead of the SetPin calls below; clearing it after them would wipe any private
    // signal bits they had set.
    m_own = {};
    m_pendingDiagnostic = 0;
    m_pendingDriverDisabled = 0;
    m_pendingSoftware = 0;
    m_activeIsr = 0;
    SetPin(SIGNAL_DRVEN);
    SetPin(SIGNAL_IRQB);
    m_latchedStartPins = 0;
    m_indexSelect = 0;
    m_addressBase = -4;
    m_addressBaseWritten = 0;
    m_auxWritten = 0;
    m_jr1Written = 0;
    m_jr2Written = 0;
    m_latch = Latches();
    m_multi = MultiClock();
    m_current.Reset();
    // -1 means that no instruction has run yet; vtt_GetCurrentChannelText tests for it before
    // looking up a state.
    m_pc = -1;
    m_previousPc = -1;
    m_lastStateEntry = -1;
    m_previousStateEntry = -1;
    // Replaces the whole register set, so the individual reset values must be assigned after this
    // line.
    m_r = Registers();
    m_r.ar = 0x1001;
    m_r.aluMode = 2;
    for (int32_t k = 0; k < 4; ++k) {
        SetPin(SIGNAL_TERMINAL_COUNT + k);
    }
    m_r.flag = 0xFDF8;
    // The four views together cover every sense channel of the chip, not only the one that goes
    // with this core.
    for (SenseChannel* block : m_blockViews) {
        block->dacCode = 0;
    }
    m_r.spiAdd = 0x1FF;
    const int32_t me = GetSubType() - 1;
    for (size_t n = 0; n < 3; ++n) {
        m_shortcut[n] = kShortcuts[me][n];
    }
    m_ownCurrentSignal = me >= 0 && me < 4 ? kOwnCurrent[me] : NO_SIGNAL;
    m_dacMode = 1;
    for (int32_t signal : {SIGNAL_DCDC_ASYNC, 11, 15, 16, 25}) {
        ClearPin(signal);
    }
}

// ---- Chip faults ----------------------------------------------------------------------------------------

void Mc33816SimTarget::RaiseChipInterrupts(bool d, bool g) {
    // Only marks interrupts as pending. The diagnostic one is unconditional, while the
    // driver-disabled one needs this core's enable flag.
    if (g) {
        m_pendingDiagnostic = 1;
    }
    if (d && m_core->driverDisabledEnable) {
        m_pendingDriverDisabled = 1;
    }
}

// Turns the fault inputs in keep into latched status bits and tells the bound cores about new
// ones. A status bit counts as new only on the call that sets it, so an input that stays active
// does not raise the driver-disabled interrupt again.
void Mc33816SimTarget::LatchChipFaults() {
    Mc33816RegisterFile& f = *m_regs;
    // Ties an input to the status bit it sets and to the driverConfig bit that enables it. With
    // driverConfig 0x400 and KEEP_STATUS_3 active, bit 10 lets status bit 3 through and
    // driverStatus becomes 0x08.
    struct Latch {
        uint32_t statusBit, enableBit;
        Mc33816Keep input;
    };
    static constexpr Latch kStatusLatches[4] = {
        {3, 10, KEEP_STATUS_3}, {2, 8, KEEP_STATUS_2}, {1, 7, KEEP_STATUS_1}, {0, 6, KEEP_STATUS_0}};
    bool newly = false;
    for (const Latch& latch : kStatusLatches) {
        const uint32_t bit = 1u << latch.statusBit;
        if ((f.driverConfig >> latch.enableBit & 1u) && !(f.driverStatus & bit) && f.keep[latch.input]) {
            f.driverStatus = static_cast<uint8_t>(f.driverStatus | bit);
            newly = true;
        }
    }
    // The same scheme within one register: bit 2 enables, bit 0 is the latch.
    if ((f.driverFault & 4u) && !(f.driverFault & 1u) && f.keep[KEEP_FAULT_WRITE]) {
        f.driverFault = static_cast<uint16_t>(f.driverFault | 1u);
        newly = true;
    }
    // A second way to set status bit 0, enabled by bit 5 of 0x1C8 instead of driverConfig bit 6.
    // It does not set newly, so by itself it raises no interrupt.
    if ((f.Shared(0x1C8) & 0x20u) && f.keep[KEEP_STATUS_0]) {
        f.driverStatus = static_cast<uint8_t>(f.driverStatus | 1u);
    }
    bool g = false;
    // Unlike the latches above, this follows the level: the diagnostic interrupt is marked pending
    // on each call while the flag stays set.
    if (f.keep[KEEP_CHIP_FAULT]) {
        f.keep[KEEP_CHIP_FAULT_IRQ] = 1;
        g = true;
    }
    if (!newly && !g) {
        return;
    }
    // Stops at slot 3 because slot 4 holds the updater, which is already among the first four;
    // going on would notify it twice.
    for (size_t n = 0; n < 4; ++n) {
        if (f.cores[n] != nullptr) {
            f.cores[n]->RaiseChipInterrupts(newly, g);
        }
    }
}

// ---- Step and time ------------------------------------------------------------------------------------

uint64_t Mc33816SimTarget::vtt_StepPeriod() const {
    // The low six bits hold the divider minus one: 0 gives one clock period per step, 3 gives four
    // and 63 gives 64.
    const uint64_t divider = (m_regs->Shared(0x1C0) & 0x3Fu) + 1u;
    return divider * GetClockPeriod();
}

// Advances the models by the given number of clocks and publishes the results. The order matters:
// the models first add up the sense currents, then the comparators are computed from them, then
// the boost control uses the fresh sense 4 value. The factor 1e-15 turns the clock period from
// femtoseconds into seconds, so 4 clocks of 1,000,000 fs give a dt of 4e-9 s.
void Mc33816SimTarget::AnalogUpdate(uint32_t clocks) {
    Mc33816RegisterFile& regs = *m_regs;
    const double dt = static_cast<double>(clocks) * static_cast<double>(GetClockPeriod()) * 1e-15;
    const Time96 now = GetTime();
    for (SenseChannel& channel : regs.sense) {
        // The models below add their currents with +=, so a summed channel must start from zero or
        // the last update's current would pile up.
        if (channel.summed) {
            channel.current = 0.0;
        }
    }
    DcDcConverter& converter = m_models->converter;
    SenseChannel& sense4 = regs.sense[3];
    if (converter.enabled) {
        // Signal 11 is read as it stood before this update; the request computed further down
        // takes effect on the converter in the next one.
        converter.Step(GetPinState(11) != 0, dt, regs.batteryVoltage, regs.boostVoltage,
                       regs.boostCapacitance);
        sense4.current += converter.inductorCurrent - converter.loadCurrent;
    }
    for (int32_t j = 0; j < Mc33816Models::INJECTORS; ++j) {
        InjectorModel& injector = *m_models->injectors[static_cast<size_t>(j)];
        if (!injector.enabled) {
            continue;
        }
        injector.Step(dt, GetPinState(injector.boostHighSide) != 0,
                      GetPinState(injector.batteryHighSide) != 0, GetPinState(injector.lowSide) != 0,
                      regs.batteryVoltage, regs.boostVoltage);
        // Any other channel number means the injector's current reaches no sense input; the
        // injector itself is still stepped and sampled.
        if (injector.senseChannel >= 0 && injector.senseChannel < 4) {
            regs.sense[static_cast<size_t>(injector.senseChannel)].current += injector.senseCurrent;
        }
        Sample(NODE_INJECTOR_1 + j, now, injector.current);
    }
    // The comparators' and the boost control's outputs, all in the lowest signal word, are written
    // together at the end: nothing here reads them back in between.
    uint32_t comparators = 0;
    for (int32_t k = 0; k < 4; ++k) {
        SenseChannel& channel = regs.sense[static_cast<size_t>(k)];
        channel.Recompute();
        // The settle counters count updates, not clocks: after SetDac the 16 reaches 0 in 16
        // updates. The initial -1 of dacSettle is left alone.
        if (channel.dacSettle > 0) {
            --channel.dacSettle;
        }
        if (channel.gainSettle > 0) {
            --channel.gainSettle;
        }
        Sample(NODE_SENSE_1 + k, now, channel.senseVoltage);
        comparators |= static_cast<uint32_t>(channel.comparator & 1) << k;
    }
    // Boost current control. The node named DAC_4H carries Th1, the threshold of `dac_ossc`, though
    // the converter view calls `dac4h4n` the 4H DAC.
    const double a = sense4.amplified;
    // A DAC code of 255 stands for 5 V, so 51 gives 1 V. View 1 depends on the core that runs
    // this: for sub-ID 4 it is sense 3.
    const double th1 = BlockView(1).dacCode * 5.0 / 255;
    const double th2 = m_r.dac4h4n * 5.0 / 255;
    bool request = GetPinState(11) != 0;
    // Two-threshold control: the request drops once the amplified voltage exceeds Th2 and returns
    // when it is no longer above Th1. With Th1 at 1 V and Th2 at 2 V, 1.5 V keeps the present
    // state, 2.1 V switches off and 0.9 V switches on. Outside this mode the request passes
    // through unchanged.
    if (GetPinState(SIGNAL_DCDC_ASYNC)) {
        if (request && a > th2) {
            request = false;
        } else if (!request && !(a > th1)) {
            request = true;
        }
    }
    // The boost voltage is compared after division by 32: 70.1 V becomes about 2.191 V. A DAC code
    // of 111 (2.176 V) then sets signal 25, while 112 (2.196 V) leaves it clear.
    const double divided = regs.boostVoltage * 0.03125;
    const double boostThreshold = m_r.dac4h4n * 5.0 / 255;
    // Sense 4's comparator (signal 15) gives way to the Th1 comparison.
    static_assert(!IsOwnSignal(11) && !IsOwnSignal(12) && !IsOwnSignal(13) && !IsOwnSignal(14) &&
                  !IsOwnSignal(15) && !IsOwnSignal(16) && !IsOwnSignal(25));
    constexpr uint32_t kWritten = 0x7u << 12 | 1u << 11 | 1u << 15 | 1u << 16 | 1u << 25;
    // The mask 0x7 drops the sense 4 bit, so only sense 1 to 3 reach signals 12 to 14.
    const uint32_t outputs = (comparators & 0x7u) << 12 | uint32_t{request} << 11 | uint32_t{a > th1} << 15 |
                             uint32_t{a > th2} << 16 | uint32_t{divided > boostThreshold} << 25;
    uint32_t& low = regs.signals[3];
    // Replaces just the bits in kWritten and keeps the other signals. Writing the shared word
    // directly is correct only because the assertion above rules out private signals among them.
    low = (low & ~kWritten) | outputs;
    Sample(NODE_TH1, now, th1);
    Sample(NODE_TH2, now, th2);
    Sample(NODE_BOOST_THRESHOLD, now, boostThreshold);
    Sample(NODE_BOOST_DIVIDED, now, divided);
    Sample(NODE_BOOST, now, regs.boostVoltage);
    Sample(NODE_ANODE, now, converter.anodeVoltage);
    Sample(NODE_INDUCTOR_CURRENT, now, converter.inductorCurrent);
    Sample(NODE_CAPACITOR_CURRENT, now, converter.capacitorCurrent);
    Sample(NODE_SENSE_CURRENT, now, converter.inductorCurrent - converter.loadCurrent);
    // All of this time's samples are given: the nodes' flat runs go on to it.
    if (m_analogClock < now) {
        m_analogClock = now;
    }
}

bool Mc33816SimTarget::vtt_IsTimeZero() {
    // Still true at the very moment of the reset; it turns false once time has moved past it.
    return !(GetTime() > m_timeAtReset);
}

void Mc33816SimTarget::vtt_UpdateVectorClock() {
    m_vector->RecalcTiming();
}

int32_t Mc33816SimTarget::vtt_LoadVectorFile(const char* path) {
    return m_vector->re_parse(m_regs->signals, m_scopeData.get(), path);
}

// ---- Queries ------------------------------------------------------------------------------------------

int32_t Mc33816SimTarget::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    // An unknown space returns 1 and leaves both outputs untouched.
    if (space < 0 || space >= 8) {
        return 1;
    }
    name = kSpaces[space].name;
    usable = kSpaces[space].usable;
    return 0;
}

int32_t Mc33816SimTarget::vtt_GetLastAddresses(uint32_t& last, uint32_t& previous) {
    // After a reset both entries are -1, so the caller sees 0xFFFFFFFF until a state has been
    // entered.
    last = static_cast<uint32_t>(m_lastStateEntry);
    previous = static_cast<uint32_t>(m_previousStateEntry);
    return 0;
}

void Mc33816SimTarget::vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) {
    isCall = false;
    isBranch = false;
    Mem_Access_Data request;
    request.Set(address, PROGRAM_SPACE, MEM_READ_16);
    GetMemMap().vmm_MemAccess(request);
    // A faulted read has no opcode to look up, so both results stay false.
    if (request.Faulted()) {
        return;
    }
    const Spd816OpcodeCrack* row = TheSpd816Tables().FindCrackRow(request.data16);
    isBranch = row && row->instrClass == 2;
}

int32_t Mc33816SimTarget::vtt_GetCurrentChannelText(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return 1;
    }
    // Emptied up front, so a caller that ignores the return value still finds a valid empty string
    // when no state is known.
    buffer[0] = '\0';
    const char* function = nullptr;
    const char* state = nullptr;
    if (m_pc == -1 ||
        GetSymbolTables().FindStateByAddress(static_cast<uint32_t>(m_pc), function, state) != 0 || !state) {
        return 1;
    }
    std::snprintf(buffer, size, "%s", state);
    return 0;
}

const char* Mc33816SimTarget::GetCoreName() const {
    static constexpr const char* kNames[4] = {"Channel 1 Core 0", "Channel 1 Core 1", "Channel 2 Core 0",
                                              "Channel 2 Core 1"};
    const int32_t me = GetSubType() - 1;
    return me >= 0 && me < 4 ? kNames[me] : "INVALID CORE";
}

void Mc33816SimTarget::GetLabelName(uint32_t address, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    buffer[0] = '\0';
    const SymbolTableManager& symbols = GetSymbolTables();
    int32_t index = 0;
    symbols.InitGlobalSymbolLoop(index);
    constexpr uint32_t kCodeLabel = 45;
    // Walks the global code labels in order and takes the first at this address; without a match
    // the buffer stays empty.
    while (const Symbol* symbol = symbols.NextGlobalSymbolOfKind(index, kCodeLabel)) {
        if (static_cast<uint32_t>(symbol->m_location) == address && symbol->m_name) {
            std::snprintf(buffer, size, "%s", symbol->m_name);
            return;
        }
    }
}

// ---- The register image -------------------------------------------------------------------------------

namespace {
// Two bytes for each of the 0x780 words from 0x80 on.
constexpr uint32_t kImageBytes = 0xF00;
// The pins space is the last 16 bytes of the image: byte 0xEF0 is entry 0x778, word address 0x7F8,
// so it spans 0x7F8 to 0x7FF.
constexpr uint32_t kPinsOffset = 0xEF0;
} // namespace

int32_t Mc33816SimTarget::vtt_ReadInternalImage(uint32_t offset, uint32_t count, int32_t space, uint8_t* data,
                                                uint8_t* invalid) {
    if (space == PINS_SPACE) {
        offset += kPinsOffset;
    }
    // Comparing count with the room left, rather than adding it to offset, keeps a huge count from
    // wrapping around and passing the test.
    if (offset >= kImageBytes || count > kImageBytes - offset) {
        TheScreen().InternalError("Bad acccess, Mc33816SimTarget::vtt_ReadInternalImage()", "");
        return 1;
    }
    // Each word is read once for all its bytes: a read with a side effect (clear-on-read) would
    // otherwise hand out its low byte from the cleared word.
    uint32_t word = 0xFFFFFFFFu;
    uint16_t value = 0;
    for (uint32_t n = 0; n < count; ++n, ++offset) {
        const InternalRdWrEntry& entry = m_internal[offset / 2];
        if (offset / 2 != word) {
            word = offset / 2;
            value = entry.read ? entry.read(*this, entry.field, entry.parameter) : 0;
        }
        // The high byte comes first: offset 0x280 is entry 0x140, register 0x1C0, and a value of
        // 0x1234 reads as 0x12, then 0x34.
        data[n] = static_cast<uint8_t>((offset & 1u) ? value : value >> 8);
        invalid[n] = entry.read ? 0 : 1;
    }
    return 0;
}

int32_t Mc33816SimTarget::vtt_WriteInternalImage(const uint8_t* data, uint32_t count, int32_t space,
                                                 uint32_t offset, uint8_t* invalid) {
    if (space == PINS_SPACE) {
        offset += kPinsOffset;
    }
    if (offset >= kImageBytes || count > kImageBytes - offset) {
        TheScreen().InternalError("Bad acccess, Mc33816SimTarget::vtt_WriteInternalImage()", "");
        return 1;
    }
    uint32_t n = 0;
    while (n < count) {
        const InternalRdWrEntry& entry = m_internal[offset / 2];
        // Bytes count as valid only if the register can be both read and written, so a write-only
        // word is written below and still flagged.
        const uint8_t flag = entry.read && entry.write ? 0 : 1;
        // A complete aligned word is written without reading it first, so a register with a read
        // side effect is not disturbed.
        if (count - n >= 2 && (offset & 1u) == 0 && entry.write) {
            entry.write(*this, static_cast<uint16_t>(data[n] << 8 | data[n + 1]), entry.field,
                        entry.parameter);
            invalid[n] = invalid[n + 1] = flag;
            n += 2;
            offset += 2;
            continue;
        }
        // The bytes of this word the request covers; a part of a word is merged into the rest of it.
        const uint32_t covered = (offset & 1u) == 0 && count - n >= 2 ? 2u : 1u;
        // A full word gets here only when it has no write function, so this merge always handles a
        // single byte. With 0x1234 in the register, 0xAB at the odd offset gives 0x12AB and at the
        // even one 0xAB34.
        if (entry.read && entry.write) {
            uint16_t word = entry.read(*this, entry.field, entry.parameter);
            if (offset & 1u) {
                word = static_cast<uint16_t>((word & 0xFF00u) | data[n]);
            } else {
                word = static_cast<uint16_t>((word & 0x00FFu) | data[n] << 8);
            }
            entry.write(*this, word, entry.field, entry.parameter);
        }
        for (uint32_t k = 0; k < covered; ++k) {
            invalid[n + k] = flag;
        }
        n += covered;
        offset += covered;
    }
    return 0;
}

int32_t Mc33816SimTarget::vtt_InternalMemAccess(Mem_Access_Data&) {
    return 0;
}

// ---- Registration -------------------------------------------------------------------------------------

void RegisterMc33816SimTarget(Target_Factory& factory) {
    // The sub-ID is passed on unchecked; the constructor falls back to 1 and warns if it is out of
    // range.
    factory.SetCreator(TARGET_CLASS_MC33816, [](Top_Obj_Mgr& manager, const Target_Request& request) {
        return std::unique_ptr<Top_Target>(
            std::make_unique<Mc33816SimTarget>(manager, request.slot, request.subType));
    });
}
