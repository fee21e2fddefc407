#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/etpu/sim/ETpu_Sim_Thread_Step.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/Dis_Asm_ETpu.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/scripting/Settings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* kNote = "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
                              "Select the \"Messages\" sub-menu from the \"Options\" menu.";

constexpr uint8_t kProbeA[8] = {0xF5, 0xC7, 0x89, 0xB8, 0xA0, 0x62, 0x57, 0x42};
constexpr uint8_t kProbeB[8] = {0x2D, 0x27, 0x52, 0x8D, 0x0E, 0x0B, 0x29, 0x50};

// Whether a and b differ in a bit of the mask, all four words at once: the pin words are compared every
// microcycle of a quiet burst.
[[gnu::always_inline]] inline bool RecordedBitsDiffer(const uint32_t (&a)[4], const uint32_t (&b)[4],
                                                      const uint32_t (&mask)[4]) {
    using Words = uint32_t __attribute__((vector_size(16)));
    Words x;
    Words y;
    Words m;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(&m, mask, sizeof m);
    const Words d = (x ^ y) & m;
    uint64_t halves[2];
    std::memcpy(halves, &d, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

std::string WithNote(const char* text) {
    return std::string(text) + "\n" + kNote;
}

} // namespace

ETpu_Sim_Target::ETpu_Sim_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_ETpu_Target(manager, slot, TYPE, subType,
                      std::make_unique<Mem_Map_Sim>(manager, slot, 0x10000, MEM_MAP_ID),
                      std::make_unique<Dis_Asm_ETpu>(manager, slot), nullptr),
      m_code(std::make_unique<ETpuCodeEntry[]>(CODE_WORDS)), m_scratch(std::make_unique<ETpuOpcode>()),
      m_trace(GetTrace()), m_random(0x5EED0000u + static_cast<uint32_t>(slot)) {
    ClearPipeline();
    ApplyVersionFeatures();
    WatchChannelRegisters();
}

ETpu_Sim_Target::~ETpu_Sim_Target() {
    if (m_partner && m_partner->m_partner == this) {
        m_partner->m_partner = nullptr;
        m_partner->m_engineA = m_partner;
        m_partner->m_engineB = nullptr;
    }
}

void ETpu_Sim_Target::ApplyVersionFeatures() {
    const ETpuTables& tables = TheETpuTables();
    const int32_t subType = GetSubType();
    m_outputPinVectoring = tables.HasOutputPinVectoring(subType) ? 1 : 0;
    m_revision[0] = tables.GetRevisionFlag1(subType) ? 1 : 0;
    m_revision[1] = tables.GetRevisionFlag2(subType) ? 1 : 0;
    m_revision[2] = tables.GetRevisionFlag3(subType) ? 1 : 0;
    m_revision[3] = tables.GetRevisionFlag4(subType) ? 1 : 0;
    SetETpu2(tables.IsETpu2(subType));
    if (!m_outputPinVectoring && (m_sim.etpd != 0 || (m_partner && m_partner->m_sim.etpd != 0))) {
        TheScreen().m_currentCode = 0x934827A6;
        if (TheSettings().is(ETPU_ALERT_ON_OUTPUT_PIN_EVENT)) {
            TheScreen().Warning(
                WithNote(
                    "The eTPU type has been set to an eTPU version that does not support event\nvectoring on "
                    "the \"Output Pin State\", but at least one channel\nhas been configured to vector based "
                    "on "
                    "\"Output Pin State.\"\n\nCertain eTPU's only support vectoring on the \"Input Pin "
                    "State,\"\nand the selected eTPU type is one of those eTPU versions that only "
                    "supports\nvectoring on \"Input Pin State.\"\n\nSee Build Scripts, the "
                    "instantiate_target_ex1(); script command,\nTARGET_TYPE enumeration, and TARGET_SUB_TYPE "
                    "enumeration for more information.\n\n   !!!  NOTE THAT THIS IS AN ADVANCED SIMULATION "
                    "TOPIC !!!\n   !!!  ORVANTA RECOMMENDS THAT YOU CONTACT US TO DISCUSS THIS ISSUE  !!!")
                    .c_str(),
                "");
        }
        m_sim.etpd = 0;
        if (m_partner) {
            m_partner->m_sim.etpd = 0;
        }
    }
    // Before the manager holds the map this write reaches nothing, and says nothing.
    if (tables.HasOffDataRegister(subType)) {
        m_offDataPresent = 1;
        OffDataPort().Write32(0xF3775FFB);
    } else {
        OffDataPort().Write32(0xF7F757FA);
        m_offDataPresent = 0;
    }
}

int32_t ETpu_Sim_Target::GetNthChan(int32_t step) {
    if (step == 0) {
        return static_cast<int32_t>(m_regs.chan);
    }
    if (step >= 1 && step <= 4) {
        return m_me.history[step];
    }
    TheScreen().InternalError("An out of bounds time step was passed to ETpu_Sim_Target::GetNthChan()", "");
    return static_cast<int32_t>(m_regs.chan);
}

int32_t ETpu_Sim_Target::vtt_GetPC() {
    if (m_me.state == ME_RUNNING && !m_me.flush) {
        return static_cast<int32_t>(m_regs.pc);
    }
    if (m_me.state == ME_ENTERING && m_me.countdown == 2) {
        return static_cast<int32_t>(m_me.entryAddress);
    }
    return -1;
}

bool ETpu_Sim_Target::vtt_IsIdle() {
    return m_me.state != ME_RUNNING && !(m_me.state == ME_ENTERING && m_me.countdown == 2);
}

// ---- Binding ---------------------------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_BindSlave(Top_Target* other, int32_t mode) {
    // A reference-model target shares the family; only a simulator engine can be the other engine.
    auto* engine = dynamic_cast<ETpu_Sim_Target*>(other);
    if (mode != target_type::ETPU_SIM || !engine || engine == this || !IsMasterEngine()) {
        return 1;
    }
    m_partner = engine;
    m_engineA = this;
    m_engineB = engine;
    return 0;
}

int32_t ETpu_Sim_Target::vtt_BindToMaster(Top_Target* other, int32_t mode) {
    auto* engine = dynamic_cast<ETpu_Sim_Target*>(other);
    if (mode != target_type::ETPU_SIM || !engine || engine == this || IsMasterEngine()) {
        return 1;
    }
    m_partner = engine;
    m_engineA = engine;
    m_engineB = this;
    return 0;
}

// ---- Reset -----------------------------------------------------------------------------------------

uint32_t ETpu_Sim_Target::RandomWord24() {
    return m_random.mt_next() & 0xFFFFFF;
}

uint32_t ETpu_Sim_Target::RandomWord32() {
    return m_random.mt_next();
}

void ETpu_Sim_Target::vtt_Reset() {
    Settings& settings = TheSettings();
    ETpu_Sim_Target& a = *m_engineA;
    vtt_WriteTpr(0);
    McrPort().Write32(0x1F0000);
    m_mge = 0;
    m_ilf = 0;
    a.m_mcrBits = 0;
    a.m_gtbe = 0;

    EcrPort().Write32(0x08000000);
    TbcrPort().Write32(0x20000000);
    RedcrPort().Write32(0);

    m_sim.cprHigh = m_sim.cprLow = 0;
    m_sim.cisr = m_sim.ciosr = m_sim.cdtrsr = m_sim.cdtrosr = 0;
    m_sim.clearCisr = m_sim.clearCiosr = m_sim.clearCdtrsr = m_sim.clearCdtrosr = 0;
    m_sim.cier = m_sim.cdtrer = 0;
    m_sim.continuousCapture = 0;
    m_sim.hsr.fill(0);
    for (int32_t n = 0; n < 32; ++n) {
        ChannelConfigPort(n).Write32(0);
        ChannelControlPort(n).Write32(0);
        ChannelHsrPort(n).Write32(0);
        m_sim.udcm[static_cast<size_t>(n)] = 0xFF39604B;
    }

    // The host registers only answer when Control space reaches this target's internal accesses.
    const uint32_t first = McrPort().Read32();
    const uint8_t remembered = a.m_gtbe;
    a.m_gtbe = m_gtbe ? 0 : 1;
    const uint32_t second = McrPort().Read32();
    if ((second & 1u) != a.m_gtbe || (first & 1u) != remembered) {
        TheScreen().Warning(
            "The Vrex Build file has not been built correctly\nThe control space MUST be mapped to "
            "uses \"Internal Accesses\".",
            "");
    }
    a.m_gtbe = 0;

    std::memset(m_me.history, 0, sizeof m_me.history);
    ResetMicroEngine();
    ResetEntryTable();
    m_channels.mrlA.Write(0);
    m_channels.mrlB.Write(0);
    m_channels.tdlA.Write(0);
    m_channels.tdlB.Write(0);
    m_channels.mrleA.Write(0);
    m_channels.mrleB.Write(0);
    m_sim.lsr.Write(0);
    m_sim.matchEnable.Write(0xFFFFFFFF);
    ResetChannelHardware();
    ResetAngleClock();

    Top_ETpu_Target::vtt_Reset();

    m_me.flush = 0;
    m_me.branchPending = 0;
    m_me.previousBranchPending = 0;
    m_me.mduCountdown = 0;
    m_me.pipeline[0] = m_me.pipeline[1] = 0xFFFFFF;

    for (ETpuSemaphore& semaphore : m_semaphores) {
        semaphore = ETpuSemaphore{};
    }
    ResetVectorsAndGates();

    m_loggedPins[0] = 0x00020000;
    m_loggedPins[1] = 0x00000027;
    m_loggedPins[2] = 0;
    m_loggedPins[3] = 0;
    std::memcpy(m_pins, m_loggedPins, sizeof m_pins);
    m_pinsHeld = 0;
    ResetLogDetail();
    Behavior().Reset();
    WritePinWord();
    m_tb.tcrclkLevel = static_cast<uint8_t>(m_pins[1] & 1u);
    for (uint8_t& warned : m_tb.warned) {
        warned = 0;
    }
    // Discrete nodes: the time starts again, so the histories do too.
    NodeMgr().ClearAll();
    NodeMgr().UpdateAll(GetTime(), vtt_GetPC(), *this, GetManager(), false);
    m_pcHistory[0] = m_pcHistory[1] = 0xFFFFFFFF;

    UpdateTimeBaseConfig();
    m_timeBaseReconfigure = 0;
    GetMemMap().ClearCoverage();
    m_regs.mbsy = 0;

    m_scmSize = 31;
    bool found = false;
    for (uint32_t e = 2048; e <= 65536; e += 2048) {
        if (ProbeMemoryEnd(e, PROGRAM_SPACE)) {
            m_scmSize = e / 2048 - 1;
            found = true;
        }
    }
    if (!found) {
        TheScreen().Warning(
            "The number of 2K CODE blocks could not be determined.\nThere must be one of the "
            "following problems with the Vrex Build file.\n  - the end of the code does not lie on "
            "a 2K boundary.\n  - the code is larger than 64K.\n  - the block beyond the end of code "
            "does not generate a bus fault.\n",
            "");
    }
    m_dataBlocks = 6;
    found = false;
    for (uint32_t e = 512; e < 0x8000; e += 512) {
        if (ProbeMemoryEnd(e, DATA_SPACE)) {
            m_dataBlocks = static_cast<int32_t>(e / 512);
            found = true;
        }
    }
    if (!found) {
        TheScreen().Notice(
            "The number of 0.5K Data RAM blocks could not be determined.\nThere must be one of the "
            "following problems with the Vrex Build file.\n  - the end of DATA RAM does not lie on a "
            "0.5K boundary.\n  - the DATA RAM is larger than 32K.\n  - the block beyond the end of "
            "DATA RAM does not generate a bus fault.\n",
            "");
    }
    // The fill covers the parameter RAM that was found, not a fixed 16 KB of a probe that reaches 32 KB.
    const bool zeroRam = settings.is(TPU_RAM_RESET_ON_RESET) != 0;
    if (zeroRam || settings.is(TPU_RAM_RANDOM_ON_RESET)) {
        const uint32_t size = static_cast<uint32_t>(m_dataBlocks) * 512;
        auto bytes = std::make_unique<uint8_t[]>(size);
        auto faults = std::make_unique<uint8_t[]>(size);
        if (!zeroRam) {
            for (uint32_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<uint8_t>(m_random.mt_next() >> 24);
            }
        }
        GetMemMap().vmm_WriteImage(bytes.get(), size, DATA_SPACE, 0, faults.get());
    }

    if (settings.is(ETPU_TCRX_ZERO_ON_RESET)) {
        m_regs.tcr1 = m_regs.tcr2 = 0;
    } else if (settings.is(ETPU_TCRX_RANDOM_ON_RESET)) {
        m_regs.tcr1 = RandomWord24();
        m_regs.tcr2 = RandomWord24();
    }
    if (settings.is(ETPU_REGS_ZERO_ON_RESET)) {
        m_regs.p = m_regs.a = m_regs.b = m_regs.cReg = m_regs.d = m_regs.diob = m_regs.sr = 0;
        m_regs.ertA = m_regs.ertB = m_regs.mach = m_regs.macl = 0;
        m_regs.z = m_regs.c = m_regs.n = m_regs.v = m_regs.mz = m_regs.mc = m_regs.mn = m_regs.mv = 0;
    } else if (settings.is(ETPU_REGS_RANDOM_ON_RESET)) {
        m_regs.p = RandomWord32();
        for (uint32_t* r : {&m_regs.a, &m_regs.b, &m_regs.cReg, &m_regs.d, &m_regs.diob, &m_regs.sr,
                            &m_regs.ertA, &m_regs.ertB, &m_regs.mach, &m_regs.macl}) {
            *r = RandomWord24();
        }
        for (uint8_t* f :
             {&m_regs.z, &m_regs.c, &m_regs.n, &m_regs.v, &m_regs.mz, &m_regs.mc, &m_regs.mn, &m_regs.mv}) {
            *f = static_cast<uint8_t>(m_random.mt_next() & 1u);
        }
    }
    m_sim.configured = 0;
    m_queueLength = 0;
    m_trace.Clear();
    CheckETpuTypeMem();
}

bool ETpu_Sim_Target::ProbeMemoryEnd(uint32_t end, int32_t space) {
    Top_Mem_Map& map = GetMemMap();
    uint8_t saved[8] = {};
    uint8_t faults[8] = {};
    const uint32_t at = end - 4;
    map.vmm_ReadImage(at, 8, space, saved, faults);
    uint8_t pattern[8];
    uint8_t backA[8] = {};
    uint8_t backB[8] = {};
    std::memcpy(pattern, kProbeA, 8);
    map.vmm_WriteImage(pattern, 8, space, at, faults);
    map.vmm_ReadImage(at, 8, space, backA, faults);
    std::memcpy(pattern, kProbeB, 8);
    map.vmm_WriteImage(pattern, 8, space, at, faults);
    map.vmm_ReadImage(at, 8, space, backB, faults);
    map.vmm_WriteImage(saved, 8, space, at, faults);
    const bool lower = std::memcmp(backA, kProbeA, 4) == 0 && std::memcmp(backB, kProbeB, 4) == 0;
    const bool upper =
        std::memcmp(backA + 4, kProbeA + 4, 4) == 0 && std::memcmp(backB + 4, kProbeB + 4, 4) == 0;
    return lower && !upper;
}

void ETpu_Sim_Target::CheckETpuTypeMem() {
    uint32_t codeSize = 0;
    uint32_t dataSize = 0;
    bool hasEngineB = false;
    bool isETpu2 = false;
    if (TheETpuTables().GetMemSizes(GetSubType(), codeSize, dataSize, hasEngineB, isETpu2) != 0) {
        TheScreen().FatalInternalError("Unable to lookup eTPU memory sizes, CheckETpuTypeMem()", "");
    }
    const char* tail =
        "\n\nSee Build Scripts, the instantiate_target_ex1(); script command,\nTARGET_TYPE "
        "enumeration, and TARGET_SUB_TYPE enumeration for more information.\n\n   !!!  NOTE THAT "
        "THIS IS AN ADVANCED SIMULATION TOPIC !!!\n   !!!  ORVANTA RECOMMENDS THAT YOU CONTACT US "
        "TO DISCUSS THIS ISSUE  !!!";
    if (!ProbeMemoryEnd(codeSize, PROGRAM_SPACE)) {
        TheScreen().m_currentCode = 0x7C3BB4E4;
        if (TheSettings().is(ETPU_ALERT_ON_BAD_MEM_SIZE)) {
            const std::string text =
                std::string(
                    "The eTPU is used in a variety of micro-controllers.\nThe amount of SCM (CODE) memory "
                    "for the eTPU varies from one microcontroller\nto the next.\n\nThe amount of code "
                    "memory in the eTPU Simulation model does not match the\namount of memory normally "
                    "associated with the selected eTPU microcontroller\nversion.\n\nBoth of these are "
                    "specified in the Vrex Build Script file.") +
                tail;
            TheScreen().Warning(WithNote(text.c_str()).c_str(), "");
        }
    }
    if (!ProbeMemoryEnd(dataSize, DATA_SPACE)) {
        TheScreen().m_currentCode = 0x39D6B194;
        if (TheSettings().is(ETPU_ALERT_ON_BAD_MEM_SIZE)) {
            const std::string text =
                std::string(
                    "The eTPU is used in a variety of micro-controllers.\nThe amount of DATA (PRAM) memory "
                    "for the eTPU varies from one microcontroller\nto the next.\n\nThe amount of DATA "
                    "memory in the ORVANTA simulation environment is specified\nin the Vrex Build Script "
                    "file (see the User Manual)\n\nEach eTPU Version (MPC5554, MPC5553, MCF5232, etc) has a "
                    "specific amount of\nDATA memory.  The version is also specified in the Vrex Build "
                    "Script file.\n\nThe "
                    "problem is that the amount of DATA memory specified in the Vrex Build\nScript File does "
                    "not match the amount associated with the eTPU version.") +
                tail;
            TheScreen().Warning(WithNote(text.c_str()).c_str(), "");
        }
    }
}

// ---- Step ------------------------------------------------------------------------------------------

inline bool ETpu_Sim_Target::FetchWord(uint32_t pc, uint32_t& word) {
    if (m_codeWindow.Holds(pc, 4) && m_codeWindow.Current()) {
        if (!m_trace.Records(ETpu_Trace_Seam::MEM_READ)) {
            word = big_endian::Load32(m_codeWindow.At(pc));
            return true;
        }
        return FetchWordRequest(pc, word, true);
    }
    return FetchWordSlow(pc, word);
}

bool ETpu_Sim_Target::FetchWordSlow(uint32_t pc, uint32_t& word) {
    if (!m_codeWindow.Holds(pc, 4) || !m_codeWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(PROGRAM_SPACE, pc, false, m_codeWindow);
            KeepFetchBounds();
        }
    }
    const bool traced = m_trace.Records(ETpu_Trace_Seam::MEM_READ);
    if (m_codeWindow.Holds(pc, 4) && !traced) {
        word = big_endian::Load32(m_codeWindow.At(pc));
        return true;
    }
    return FetchWordRequest(pc, word, traced);
}

bool ETpu_Sim_Target::FetchWordRequest(uint32_t pc, uint32_t& word, bool traced) {
    Mem_Access_Data request;
    request.Set(pc, PROGRAM_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    if (traced) {
        m_trace.MemoryAccess(GetTime(), request);
    }
    word = request.data32;
    return !request.Faulted();
}

inline bool ETpu_Sim_Target::ReadPinWord() {
    if (m_pinWindowWhole && m_pinWindow.Current()) {
        const uint8_t* at = m_pinWindow.At(0);
        for (int32_t k = 0; k < 4; ++k) {
            m_pins[k] = big_endian::Load32(at + 4 * k);
        }
        return true;
    }
    ReadPinWordSlow();
    return m_pinWindowWhole && m_pinWindow.Current();
}

void ETpu_Sim_Target::ReadPinWordSlow() {
    if (!m_pinWindow.Holds(0, 16) || !m_pinWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(NODES_SPACE, 0, true, m_pinWindow);
        }
    }
    m_pinWindowWhole = m_pinWindow.Holds(0, 16) ? 1 : 0;
    if (m_pinWindowWhole) {
        for (int32_t k = 0; k < 4; ++k) {
            m_pins[k] = big_endian::Load32(m_pinWindow.At(4 * static_cast<uint32_t>(k)));
        }
        return;
    }
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_READ_128);
    GetMemMap().vmm_MemAccess(request);
    std::memcpy(m_pins, request.data128, sizeof m_pins);
}

void ETpu_Sim_Target::WritePinWord() {
    if (m_pinWindow.Holds(0, 16) && m_pinWindow.Current()) {
        for (int32_t k = 0; k < 4; ++k) {
            big_endian::Store32(m_pinWindow.At(4 * static_cast<uint32_t>(k)), m_pins[k]);
        }
        m_pinWindow.Wrote();
        return;
    }
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_WRITE_128);
    std::memcpy(request.data128, m_pins, sizeof m_pins);
    GetMemMap().vmm_MemAccess(request);
}

// What UpdateTimeBases does in the common microcycle: both time bases on the system clock, nothing
// imported, no angle mode and no configuration to apply; false otherwise.
inline bool ETpu_Sim_Target::CountTimeBasesOnClock() {
    ETpuTimeBases& b = m_tb;
    if (m_timeBaseReconfigure || ((m_tbcr >> 25) & 3u) != 0 || !b.countsOnClock) {
        return false;
    }
    if (GetTrace().WantsAny((1u << TRACE_TCR1) | (1u << TRACE_TCR2))) {
        CountTracedTimeBasesOnClock();
        return true;
    }
    CountOnClock();
    return true;
}

inline void ETpu_Sim_Target::CountOnClock() {
    ETpuTimeBases& b = m_tb;
    b.iphPrevious = b.iphRequest;
    if (b.tcr1Enabled && --b.tcr1Countdown < 1) {
        b.tcr1Countdown = b.tcr1Prescale;
        m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
    }
    if (b.tcr2Enabled && --b.tcr2Countdown < 1) {
        b.tcr2Countdown = b.tcr2Prescale;
        m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
    }
    b.lastTracedTcr2 = m_regs.tcr2;
    b.tcrclkLevel = static_cast<uint8_t>(m_pins[1] & 1u);
}

[[gnu::always_inline]] inline void ETpu_Sim_Target::CountQuiet() {
    ETpuTimeBases& b = m_tb;
    b.iphPrevious = b.iphRequest;
    if (m_quietTcr1Each) {
        m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
    } else if (b.tcr1Enabled && --b.tcr1Countdown < 1) {
        b.tcr1Countdown = b.tcr1Prescale;
        m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
    }
    if (m_quietTcr2Each) {
        m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
    } else if (b.tcr2Enabled && --b.tcr2Countdown < 1) {
        b.tcr2Countdown = b.tcr2Prescale;
        m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
    }
    b.lastTracedTcr2 = m_regs.tcr2;
    b.tcrclkLevel = static_cast<uint8_t>(m_pins[1] & 1u);
}

// The same with the records UpdateTimeBases gives for the counts, in its order.
void ETpu_Sim_Target::CountTracedTimeBasesOnClock() {
    ETpuTimeBases& b = m_tb;
    Top_Trace& trace = GetTrace();
    b.iphPrevious = b.iphRequest;
    if (b.tcr1Enabled && --b.tcr1Countdown < 1) {
        b.tcr1Countdown = b.tcr1Prescale;
        m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
        // A count always changes the counter.
        if (trace.Wants(TRACE_TCR1)) {
            trace.RecordTcr1(GetTime(), m_regs.tcr1);
        }
    }
    if (b.tcr2Enabled && --b.tcr2Countdown < 1) {
        b.tcr2Countdown = b.tcr2Prescale;
        m_regs.tcr2 = (m_regs.tcr2 + 1) & 0xFFFFFFu;
    }
    if (m_regs.tcr2 != b.lastTracedTcr2) {
        b.lastTracedTcr2 = m_regs.tcr2;
        if (trace.Wants(TRACE_TCR2)) {
            trace.RecordTcr2(GetTime(), m_regs.tcr2, 0u);
        }
    }
    b.tcrclkLevel = static_cast<uint8_t>(m_pins[1] & 1u);
}

bool ETpu_Sim_Target::QuietBurst() {
    const ETpuSimChannels& c = m_sim;
    return !m_partner && m_engineA == this && NodeMgr().ExpressionNodesDirect() &&
           !(m_scope && m_scope->GetExtraStateLogging()) && !m_gates->HasGates() && !m_gecRequest &&
           !m_timeBaseReconfigure && ((m_tbcr >> 25) & 3u) == 0 && m_tb.countsOnClock &&
           !m_trace.Records(ETpu_Trace_Seam::PIN) && !m_trace.Records(ETpu_Trace_Seam::MEM_READ) &&
           m_codeWindow.Current() && !GetTrace().WantsAny((1u << TRACE_TCR1) | (1u << TRACE_TCR2)) &&
           (c.clearCisr | c.clearCiosr | c.clearCdtrsr | c.clearCdtrosr | c.cier | c.cdtrer) == 0;
}

// Inline in the microcycle, the one place that runs it.
template <bool Quiet> [[gnu::always_inline]] inline int32_t ETpu_Sim_Target::RunMicroEngine() {
    m_me.countdown -= 2;
    if (m_me.countdown >= 1) {
        return 1;
    }
    m_me.previousState = m_me.state;
    // Each kind of step is a function of its own, so that none saves and restores the registers that
    // another needs.
    switch (m_me.state) {
    case ME_RUNNING:
        // A quiet burst runs mostly threads: their microinstructions inline.
        return Quiet ? RunThreadStepInline() : RunThreadStep();
    case ME_ENTERING:
        return Quiet ? StartThreadInline() : StartThread();
    case ME_ENDING:
        return Quiet ? EndThreadInline<true>() : EndThread();
    default:
        return Quiet ? ChangeThreadStateInline<true>() : ChangeThreadState();
    }
}

// Out of the burst loop, whose registers its message would take.
void ETpu_Sim_Target::WarnInvalidFetch() {
    if (TheSettings().is(ETPU_ALERT_ON_INVALID_OPCODE_FETCH)) {
        TheScreen().Warning(
            WithNote("An invalid CODE location has been accessed.\n\nThis is usually a result of one of the "
                     "following problems:\n   - A code address outside the populated memory region is being "
                     "executed.\n   - A bus fault occured on a opcode fetch memory access\n   - The Vrex "
                     "Build "
                     "file has not been setup correctly")
                .c_str(),
            "");
    }
}

// The burst loop takes it inline: a call per microcycle saved.
template <bool Held, bool Quiet>
[[gnu::always_inline]] inline int32_t ETpu_Sim_Target::Microcycle(uint32_t& status) {
    if (m_me.state == ME_RUNNING) {
        // The word in a register where the window serves it: the slow paths take it by reference.
        uint32_t word = 0;
        bool fetched = true;
        if constexpr (!Quiet) {
            fetched = FetchWord(m_regs.pc, word);
        } else if (const uint32_t offset = m_regs.pc - m_fetchFirst; offset < m_fetchCount) {
            word = big_endian::Load32(m_fetchStorage + offset);
        } else {
            uint32_t slow = 0;
            fetched = FetchWordSlow(m_regs.pc, slow);
            word = slow;
        }
        if (!fetched) {
            WarnInvalidFetch();
        }
        m_currentOpcode = m_me.flush ? FLUSHED_OPCODE : word;
        if (m_currentOpcode == BREAKPOINT_OPCODE) {
            m_burstBreak = 1;
            return 2;
        }
    } else if (m_me.state == ME_ENTERING) {
        Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
        if (bkpnts && bkpnts->IsEnabledBkpntAt(GetTargetIndex(), m_me.entryAddress)) {
            m_burstBreak = 1;
            return 2;
        }
    }
    m_tb.atStart[0] = m_regs.tcr1;
    m_tb.atStart[1] = m_regs.tcr2;
    if (DiscreteNodeMgr& nodes = NodeMgr(); (Quiet ? m_quietNodes != 0 : !nodes.IsEmpty()) &&
                                            !nodes.UpdateRecordsNothing(m_me.state != ME_RUNNING)) {
        nodes.UpdateAll(GetTime(), vtt_GetPC(), *this, GetManager(), m_me.state != ME_RUNNING);
    }
    // A quiet burst leaves the status to its writers, which end the burst themselves.
    const uint32_t statusBefore = Quiet ? status : StatusWord();
    ETpu_Sim_Target& a = *m_engineA;
    if (!Quiet && a.m_gecRequest) {
        a.m_mge = a.m_ilf = 0;
        if (a.m_engineB) {
            a.m_engineB->m_mge = a.m_engineB->m_ilf = 0;
        }
        a.m_gecRequest = 0;
    }
    // Nothing in a step changes the memory layout: the window that served the read serves the write.
    const bool pinsWindowed = (Held && m_pinsHeld) || ReadPinWord();
    // Most microcycles no latch, input or mode changes and no match is reached: only the walk runs.
    if (m_channels.tdlA.Get() == m_hw.tdlShadowA.Get() && m_channels.tdlB.Get() == m_hw.tdlShadowB.Get()) {
        if constexpr (Quiet) {
            Matches().AdvanceAll(m_regs.tcr1, m_regs.tcr2);
        } else {
            Matches().AdvanceAll();
        }
        uint32_t inputs = m_pins[3];
        if (!Quiet && ((m_tbcr >> 25) & 3u) == 1) {
            inputs = (inputs & ~1u) | (m_pins[1] & 1u);
        }
        // A latch or enable written by the last microcycle only asks for the masks again, which leave
        // the latches themselves alone.
        if (m_hw.recompute) {
            if constexpr (Quiet) {
                const uint8_t kind = m_hw.recompute;
                m_hw.recompute = 0;
                if (kind == ETpuChannelHw::RECOMPUTE_ENABLES) {
                    MatchEnableMasksInline();
                } else {
                    EnableMasksInline();
                    if (kind == 1) {
                        ServiceRequestsInline();
                    }
                }
            } else {
                m_hw.recompute = 0;
                UpdateEnableMasks();
                UpdateServiceRequests();
            }
        }
        if (inputs != m_hw.previousInputs ||
            ((Matches().HitMaskA() & m_hw.mrlAMay) | (Matches().HitMaskB() & m_hw.mrlBMay)) != 0) {
            UpdateChannelLatches<Quiet>();
        }
    } else {
        UpdateChannelHardware();
    }
    const int32_t result = RunMicroEngine<Quiet>();
    if (Quiet) {
        CountQuiet();
#ifdef VREX_PLANTED_FAST_PATH_FAULT
        // Only in the digest harness's own test: the fast path counts TCR1 one too many now and then.
        if ((m_regs.tcr1 & 0xFFFu) == 0x234u) {
            m_regs.tcr1 = (m_regs.tcr1 + 1) & 0xFFFFFFu;
        }
#endif
        m_vector->step(m_pins);
    } else {
        if (!CountTimeBasesOnClock()) {
            UpdateTimeBases();
        }
        StepVectorsAndGates();
    }
    // Held, with the indicator bits unrecorded: until a recorded bit changes, nothing below applies, and
    // the indicators are derived when the burst ends.
    if (!Quiet || !m_pinsLazy || RecordedBitsDiffer(m_pins, m_loggedPins, m_recordedPins)) {
        LogChangedPins<Held, Quiet>(pinsWindowed);
    }
    // Most microcycles have no clear to apply and no interrupt to dispatch; in a quiet burst none is
    // enabled.
    if (Quiet ? m_mge != 0
              : (m_sim.clearCisr | m_sim.clearCiosr | m_sim.clearCdtrsr | m_sim.clearCdtrosr |
                 (m_sim.cisr & m_sim.cier) | (m_sim.cdtrsr & m_sim.cdtrer) | m_mge) != 0) {
        ApplyInterrupts();
    }
    if (!Quiet) {
        status = StatusWord();
        if (status != statusBefore) {
            m_burstBreak = 1;
        }
    }
    AdvanceTime<Quiet>();
    return result;
}

template <bool Held, bool Quiet>
[[gnu::always_inline]] inline void ETpu_Sim_Target::LogChangedPins(bool pinsWindowed) {
    MergeIndicatorBits();
    // Under extra state logging a change of the channel details alone is logged too.
    uint32_t detailChanged = 0;
    const bool extraLogging = !Quiet && m_scope && m_scope->GetExtraStateLogging();
    if (extraLogging) {
        BuildChannelDetail();
        for (int32_t k = 0; k < 4; ++k) {
            detailChanged |=
                (m_detail[0][k] ^ m_loggedDetail[0][k]) | (m_detail[1][k] ^ m_loggedDetail[1][k]);
        }
    }
    // Word by word: the pin words were just stored as words, and a wider compare would wait on them.
    const uint32_t changed0 = m_pins[0] ^ m_loggedPins[0];
    const uint32_t changed1 = m_pins[1] ^ m_loggedPins[1];
    const uint32_t changed2 = m_pins[2] ^ m_loggedPins[2];
    const uint32_t changed3 = m_pins[3] ^ m_loggedPins[3];
    const bool pinsChanged = (changed0 | changed1 | changed2 | changed3 | detailChanged) != 0;
    if (Quiet && pinsChanged && m_pinsHeld &&
        ((changed0 & m_recordedPins[0]) | (changed1 & m_recordedPins[1]) | (changed2 & m_recordedPins[2]) |
         (changed3 & m_recordedPins[3])) == 0) {
        // Nothing the logic-analyzer data records changed, and nothing reads the pin memory before the
        // burst ends: its store waits for the burst's end.
        m_pinsDeferred = 1;
    } else if (pinsChanged) {
        if (extraLogging) {
            LogStepPins();
        } else if (m_scope) {
            m_scope->LogPins(GetTime(), m_pins);
        }
        // A store into the window only moves bytes, so without pin records it can wait for the copy
        // below; a memory request goes out where it always has.
        if (!pinsWindowed) {
            WritePinWord();
        }
        const bool pinsTraced = !Quiet && m_trace.Records(ETpu_Trace_Seam::PIN);
        if (pinsTraced && pinsWindowed) {
            uint8_t* at = m_pinWindow.At(0);
            for (int32_t k = 0; k < 4; ++k) {
                big_endian::Store32(at + 4 * k, m_pins[k]);
            }
            m_pinWindow.Wrote();
        }
        if (pinsTraced) {
            // The changed pins only, lowest channel first.
            for (uint32_t changed = m_pins[3] ^ m_loggedPins[3]; changed != 0; changed &= changed - 1) {
                const int32_t n = std::countr_zero(changed);
                m_trace.RecordPin(GetTime(), n, (m_pins[3] >> n) & 1u, 0);
            }
        }
        // The time-base and angle-clock indicator bits (97..107) and the thread marks (112..121) are no
        // pins another partner reacts to. A lone engine's slice ends before the next partner is due,
        // which sees the pins when it ticks; the engines of a pair take turns and read each other's.
        if (m_partner &&
            (((m_pins[0] ^ m_loggedPins[0]) & ~0x03FF0FFEu) != 0 || m_pins[1] != m_loggedPins[1] ||
             m_pins[2] != m_loggedPins[2] || m_pins[3] != m_loggedPins[3])) {
            m_burstBreak = 1;
        }
        // Each word once, as a word, to the window and to the logged copy: a wider load of the words just
        // stored would stall.
        if (pinsWindowed && !pinsTraced) {
            uint8_t* at = m_pinWindow.At(0);
            for (int32_t k = 0; k < 4; ++k) {
                const uint32_t word = m_pins[k];
                big_endian::Store32(at + 4 * k, word);
                m_loggedPins[k] = word;
            }
            m_pinWindow.Wrote();
        } else {
            for (int32_t k = 0; k < 4; ++k) {
                m_loggedPins[k] = m_pins[k];
            }
        }
        if (Held) {
            m_pinsHeld = pinsWindowed ? m_pinsHoldable : 0;
            if (Quiet) {
                m_pinsLazy = m_indicatorsWait & m_pinsHeld;
            }
        }
        if (Quiet) {
            m_pinsDeferred = 0;
        }
    }
    if (!pinsChanged && m_scope && Behavior().IsEbvRunning() && m_scope->NeedsEveryStep()) {
        // A running .EBV file is checked at every step, changed pins or not.
        LogStepPins();
    }
}

int32_t ETpu_Sim_Target::Step(int32_t& /*stopReason*/) {
    uint32_t status = 0;
    return Microcycle<false>(status);
}

bool ETpu_Sim_Target::PinWindowsApart() const {
    const ETpu_Sim_Target& other = *m_partner;
    if (!m_pinWindowWhole || !m_pinWindow.Current() || !other.m_pinWindowWhole ||
        !other.m_pinWindow.Current()) {
        return false;
    }
    const auto mine = reinterpret_cast<std::uintptr_t>(m_pinWindow.At(0));
    const auto theirs = reinterpret_cast<std::uintptr_t>(other.m_pinWindow.At(0));
    return mine + 16 <= theirs || theirs + 16 <= mine;
}

template <bool Quiet>
[[gnu::always_inline]] inline void
ETpu_Sim_Target::RunLoneBurst(uint64_t steps, int32_t& stopReason, uint8_t& keep, int32_t& cost,
                              int32_t& total, bool freeRun, const Top_Partner* cueHead, uint32_t& status) {
    Top_Obj_Mgr& manager = GetManager();
    Top_Partner* const& cue = manager.TickCueHead();
    Vrex_Time& time = manager.GetTime();
    const int32_t tickCost = cost;
    // The slice is open and the cue head the one granted here: from now on whatever would close the one or
    // change the other sets the manager's break byte.
    uint8_t& sliceBreak = manager.SliceBreak();
    sliceBreak = 0;
    if (Quiet) {
        // Nothing but the burst's own microcycles sets the time until it ends: after a whole copy, each
        // needs only the low word unless its advance carried.
        time.SetCurrentTime(GetTime());
        m_timeCarried = 0;
        KeepTimeLimit();
        // No node is added or taken within a burst.
        m_quietNodes = NodeMgr().IsEmpty() ? 0 : 1;
        KeepFetchBounds();
        m_pinsLazy = m_indicatorsWait & m_pinsHeld;
        // A countdown of a prescaler of one stays at one.
        const ETpuTimeBases& b = m_tb;
        m_quietTcr1Each = b.tcr1Enabled && b.tcr1Prescale == 1 && b.tcr1Countdown == 1 ? 1 : 0;
        m_quietTcr2Each = b.tcr2Enabled && b.tcr2Prescale == 1 && b.tcr2Countdown == 1 ? 1 : 0;
    }
    bool only = true;
    const uint64_t taken = RunSlice(
        steps, stopReason, freeRun, only, [ this, &time, &status ](int32_t&) __attribute__((always_inline)) {
            if (!Quiet || m_timeCarried) {
                m_timeCarried = 0;
                time.SetCurrentTime(GetTime());
                if (Quiet) {
                    KeepTimeLimit();
                }
            } else {
                time.SetCurrentTimeLow(GetTime().low);
            }
            return Microcycle<true, Quiet>(status);
        },
        [ this, &manager, &cue, cueHead, &stopReason, &sliceBreak ]() __attribute__((always_inline)) {
            if (Quiet) {
                return (m_burstBreak | sliceBreak) == 0 && m_me.state != ME_IDLE;
            }
            return stopReason == STOP_RUNNING && !m_burstBreak && cue == cueHead && m_me.state != ME_IDLE &&
                   manager.SliceOpen();
        });
    keep = 1;
    total += static_cast<int32_t>(taken) * tickCost;
    if (Quiet && m_hw.recompute >= ETpuChannelHw::RECOMPUTE_MASKS) {
        // Between ticks other partners may write what the requests depend on without a watched write.
        m_hw.recompute = 1;
    }
    if (Quiet && m_indicatorsWait) {
        MergeIndicatorBits();
        if (((m_pins[0] ^ m_loggedPins[0]) | (m_pins[1] ^ m_loggedPins[1]) | (m_pins[2] ^ m_loggedPins[2]) |
             (m_pins[3] ^ m_loggedPins[3])) != 0) {
            m_pinsDeferred = 1;
        }
    }
    if (Quiet && m_pinsDeferred) {
        uint8_t* at = m_pinWindow.At(0);
        for (int32_t k = 0; k < 4; ++k) {
            big_endian::Store32(at + 4 * k, m_pins[k]);
            m_loggedPins[k] = m_pins[k];
        }
        m_pinWindow.Wrote();
        m_pinsDeferred = 0;
    }
}

void ETpu_Sim_Target::ChooseDeferredPins() {
    // Stores into the pin memory wait only where no node reads it.
    const DiscreteNodeMgr& nodes = NodeMgr();
    if (m_pinWindowWhole && m_pinWindow.Current() &&
        (!nodes.HasExpressionNodes() || nodes.ExpressionNodesApartFrom(m_pinWindow.writes))) {
        if (m_scope) {
            m_scope->RecordedBits(m_recordedPins);
        } else {
            std::fill(std::begin(m_recordedPins), std::end(m_recordedPins), 0u);
        }
        m_indicatorsWait =
            (m_recordedPins[0] & kIndicatorBits) == 0 && !(m_scope && m_scope->NeedsEveryStep()) ? 1 : 0;
        return;
    }
    std::fill(std::begin(m_recordedPins), std::end(m_recordedPins), 0xFFFFFFFFu);
    m_indicatorsWait = 0;
}

void ETpu_Sim_Target::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    m_burstBreak = 0;
    // An engine that comes back idle takes the idle microcycles ahead before the tick's first step.
    int32_t skippedCost = 0;
    ETpu_Sim_Target* const first =
        m_me.state == ME_IDLE ? SkipIdleAtTickStart(stopReason, skippedCost) : this;
    uint32_t status = 0;
    // Left to itself the compiler keeps one of the microcycles of the loops below out of line.
    first->TickWithStep(
        stopReason, keep, cost, [ first, &status ](int32_t&) __attribute__((always_inline)) {
            return first->Microcycle<false>(status);
        });
    Top_Obj_Mgr& manager = GetManager();
    const Top_Obj_Mgr::Time_Slice& window = manager.GetSlice();
    if (m_singleStepped || !window.allowed || (m_partner && m_partner->m_singleStepped)) {
        return;
    }
    // Other partners may have written the pin memory since the last tick. The engines of a pair keep
    // their pins only where neither writes the other's.
    m_pinsHeld = 0;
    if (m_partner) {
        m_partner->m_pinsHeld = 0;
        m_pinsHoldable = m_partner->m_pinsHoldable = PinWindowsApart() ? 1 : 0;
    }
    Top_Partner*& cue = manager.TickCueHead();
    Vrex_Time& time = manager.GetTime();
    const bool toTime = manager.GetRunType() == RUN_TO_TIME;
    // The engine whose microcycle ran last; a bound pair takes turns in the order the cue would give.
    ETpu_Sim_Target* last = first;
    // Asked again where it is used; false here keeps a traced or stepped run from asking each time.
    const bool loneStepOnly = !m_partner && TickIsOnlyTheStep();
    int32_t total = cost + skippedCost;
    bool skipped = false;
    for (;;) {
        // The loop would go on only with budget left and nothing that wants to run outside it.
        if (stopReason != STOP_RUNNING || last->m_burstBreak || !keep || cost < 1 ||
            window.budget - total < 0 || !manager.SliceOpen()) {
            break;
        }
        // A busy engine never skips: that refusal costs nothing here. After a skip, a lone engine's quiet
        // burst takes the next microcycle itself where the checks below would let it run: the tick's own
        // form of that microcycle leaves nothing different.
        bool afterSkip = false;
        if (!skipped && last->m_me.state == ME_IDLE &&
            (!last->m_partner || last->m_partner->m_me.state == ME_IDLE) &&
            SkipIdleInBurst(last, total, cost)) {
            skipped = true;
            if (!loneStepOnly || m_burstBreak || stopReason != STOP_RUNNING || !keep ||
                !manager.SliceOpen() || !TickIsOnlyTheStep()) {
                continue;
            }
            afterSkip = true;
        } else {
            skipped = false;
            // Put back, the engine would pop first again unless the head is due earlier, or at the same
            // time with a lower priority; then only the other engine of the pair may run next.
            ETpu_Sim_Target* next = last;
            Top_Partner* head = cue;
            if (head) {
                const auto order = head->GetNextEventTime() <=> last->GetTime();
                if (order < 0 || (order == 0 && head->GetPriority() < last->GetPriority())) {
                    if (!m_partner || (head != m_partner && head != this)) {
                        break;
                    }
                    next = head == this ? this : m_partner;
                }
            }
            const Time96& at = next->GetTime();
            time.SetCurrentTime(at);
            if (toTime && at >= time.GetStopTime()) {
                break;
            }
            if (next != last) {
                // The next engine is the head, which the engine put back would pass over: popping the
                // head first leaves the cue as putting back and then popping would.
                Top_Partner::PopTickCue(cue);
                Top_Partner::AddToTickCueNEW(last, cue);
                last = next;
            }
            last->m_burstBreak = 0;
            last->TickWithStep(
                stopReason, keep, cost, [ last, &status ](int32_t&) __attribute__((always_inline)) {
                    return last->Microcycle<true>(status);
                });
            total += cost;
            // A lone busy engine: the microcycles the checks above would allow are counted once, and
            // between them only what a microcycle may change is asked.
            if (!loneStepOnly || m_burstBreak || stopReason != STOP_RUNNING || !keep ||
                m_me.state == ME_IDLE || !manager.SliceOpen() || !TickIsOnlyTheStep()) {
                continue;
            }
        }
        const int32_t tickCost = cost;
        const bool freeRun = WaitIsFreeRun();
        const Top_Partner* const cueHead = cue;
        const uint64_t steps =
            manager.GrantedSteps(*this, GetTime(), 2 * uint64_t{GetClockPeriod()}, tickCost, total);
        if (steps != 0 && QuietBurst()) {
            status = StatusWord();
            ChooseDeferredPins();
            RunLoneBurst<true>(steps, stopReason, keep, cost, total, freeRun, cueHead, status);
            skipped = false;
        } else if (steps != 0 && !afterSkip) {
            RunLoneBurst<false>(steps, stopReason, keep, cost, total, freeRun, cueHead, status);
        }
    }
    manager.SetLastTicked(last);
    cost = total;
}

void ETpu_Sim_Target::ApplyInterrupts() {
    if ((m_sim.clearCisr | m_sim.clearCiosr | m_sim.clearCdtrsr | m_sim.clearCdtrosr) != 0) {
        m_sim.cisr &= ~m_sim.clearCisr;
        m_sim.ciosr &= ~m_sim.clearCiosr;
        m_sim.cdtrsr &= ~m_sim.clearCdtrsr;
        m_sim.cdtrosr &= ~m_sim.clearCdtrosr;
        m_sim.clearCisr = m_sim.clearCiosr = m_sim.clearCdtrsr = m_sim.clearCdtrosr = 0;
    }
    const uint32_t channels = m_sim.cisr & m_sim.cier;
    const uint32_t transfers = m_sim.cdtrsr & m_sim.cdtrer;
    Script_Partner* script = (channels | transfers | m_mge) != 0 ? GetPrimaryScript() : nullptr;
    if (!script) {
        return;
    }
    const uint32_t readyChannels = channels ? channels & script->GetReadyIsrMask(0) : 0;
    for (int32_t n = 0; n < 32; ++n) {
        if ((readyChannels >> n) & 1u) {
            script->ActivateOneIsr(n);
        }
    }
    const uint32_t readyTransfers = transfers ? transfers & script->GetReadyIsrMask(1) : 0;
    for (int32_t n = 0; n < 32; ++n) {
        if ((readyTransfers >> n) & 1u) {
            script->ActivateOneIsr(32 + n);
        }
    }
    if (m_mge && (script->GetReadyIsrMask(2) & 1u)) {
        script->ActivateOneIsr(64);
    }
}

bool ETpu_Sim_Target::InputPin(int32_t channel) const {
    if (channel == 0 && ((m_tbcr >> 25) & 3u) == 1) {
        return ((m_pins[1] >> 0) & 1u) != 0;
    }
    return ((m_pins[3] >> (channel & 31)) & 1u) != 0;
}

void ETpu_Sim_Target::MarkCode(uint32_t address, int32_t kind) {
    uint16_t word = 0;
    GetMemMap().MarkWord(address, kind, word);
}

void RegisterETpuSimTarget(Target_Factory& factory) {
    factory.SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& manager, const Target_Request& request) {
        return std::unique_ptr<Top_Target>(
            std::make_unique<ETpu_Sim_Target>(manager, request.slot, request.subType));
    });
}
