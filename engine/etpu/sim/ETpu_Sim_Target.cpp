#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/Dis_Asm_ETpu.h"
#include "engine/framework/Big_Endian.h"
#include "engine/framework/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/Target_Factory.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/scripting/Settings.h"

#include <cstring>

namespace {

constexpr const char* kNote = "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
                              "Select the \"Messages\" sub-menu from the \"Options\" menu.";

constexpr uint8_t kProbeA[8] = {0xF5, 0xC7, 0x89, 0xB8, 0xA0, 0x62, 0x57, 0x42};
constexpr uint8_t kProbeB[8] = {0x2D, 0x27, 0x52, 0x8D, 0x0E, 0x0B, 0x29, 0x50};

constexpr uint32_t kProgramSpaceMask = 1u << Top_ETpu_Target::PROGRAM_SPACE;

std::string WithNote(const char* text) {
    return std::string(text) + "\n" + kNote;
}

} // namespace

ETpu_Sim_Target::ETpu_Sim_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_ETpu_Target(manager, slot, TYPE, subType,
                      std::make_unique<Mem_Map_Sim>(manager, slot, 0x10000, MEM_MAP_ID), nullptr, nullptr),
      m_code(std::make_unique<ETpuCodeEntry[]>(CODE_WORDS)), m_scratch(std::make_unique<ETpuOpcode>()),
      m_trace(GetTrace()), m_random(0x5EED0000u + static_cast<uint32_t>(slot)) {
    ClearPipeline();
    ApplyVersionFeatures();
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
    TheScreen().InternalError("Bad channel history index, ETpu_Sim_Target::GetNthChan()", "");
    return static_cast<int32_t>(m_regs.chan);
}

int32_t ETpu_Sim_Target::vtt_GetPC() {
    if (m_me.state == 2 && !m_me.flush) {
        return static_cast<int32_t>(m_regs.pc);
    }
    if (m_me.state == 1 && m_me.countdown == 2) {
        return static_cast<int32_t>(m_me.entryAddress);
    }
    return -1;
}

bool ETpu_Sim_Target::vtt_IsIdle() {
    return m_me.state != 2 && !(m_me.state == 1 && m_me.countdown == 2);
}

// ---- Binding ---------------------------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_BindSlave(Top_Target* other, int32_t mode) {
    // A reference-model target shares the family; only a simulator engine can be the other engine.
    auto* engine = dynamic_cast<ETpu_Sim_Target*>(other);
    if (mode != FAMILY_ETPU || !engine || engine == this || !IsMasterEngine()) {
        return 1;
    }
    m_partner = engine;
    m_engineA = this;
    m_engineB = engine;
    return 0;
}

int32_t ETpu_Sim_Target::vtt_BindToMaster(Top_Target* other, int32_t mode) {
    auto* engine = dynamic_cast<ETpu_Sim_Target*>(other);
    if (mode != FAMILY_ETPU || !engine || engine == this || IsMasterEngine()) {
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
    m_channels.mrlA.Write(0);
    m_channels.mrlB.Write(0);
    m_channels.tdlA.Write(0);
    m_channels.tdlB.Write(0);
    m_channels.mrleA.Write(0);
    m_channels.mrleB.Write(0);
    m_sim.lsr.Write(0);
    m_sim.matchEnable.Write(0xFFFFFFFF);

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
    WritePinWord();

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

bool ETpu_Sim_Target::FetchWord(uint32_t pc, uint32_t& word) {
    if (!m_codeWindow.Holds(pc, 4) || !m_codeWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(PROGRAM_SPACE, pc, false, m_codeWindow);
        }
    }
    const bool traced = m_trace.Records(ETpu_Trace_Seam::MEM_READ);
    if (m_codeWindow.Holds(pc, 4) && !traced) {
        word = big_endian::Load32(m_codeWindow.At(pc));
        return true;
    }
    Mem_Access_Data request;
    request.Set(pc, PROGRAM_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    if (traced) {
        m_trace.MemoryAccess(GetTime(), request);
    }
    word = request.data32;
    return !request.Faulted();
}

void ETpu_Sim_Target::ReadPinWord() {
    if (!m_pinWindow.Holds(0, 16) || !m_pinWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(NODES_SPACE, 0, true, m_pinWindow);
        }
    }
    if (m_pinWindow.Holds(0, 16)) {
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
        return;
    }
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_WRITE_128);
    std::memcpy(request.data128, m_pins, sizeof m_pins);
    GetMemMap().vmm_MemAccess(request);
}

int32_t ETpu_Sim_Target::Step(int32_t& /*stopReason*/) {
    if (m_me.state == 2) {
        uint32_t word = 0;
        if (!FetchWord(m_regs.pc, word) && TheSettings().is(ETPU_ALERT_ON_INVALID_OPCODE_FETCH)) {
            TheScreen().Warning(
                WithNote(
                    "An invalid CODE location has been accessed.\n\nThis is usually a result of one of the "
                    "following problems:\n   - A code address outside the populated memory region is being "
                    "executed.\n   - A bus fault occured on a opcode fetch memory access\n   - The Vrex "
                    "Build "
                    "file has not been setup correctly")
                    .c_str(),
                "");
        }
        m_currentOpcode = m_me.flush ? FLUSHED_OPCODE : word;
        if (m_currentOpcode == BREAKPOINT_OPCODE) {
            m_burstBreak = 1;
            return 2;
        }
    } else if (m_me.state == 1) {
        Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
        if (bkpnts && bkpnts->IsEnabledBkpntAt(GetTargetIndex(), m_me.entryAddress)) {
            m_burstBreak = 1;
            return 2;
        }
    }
    const uint32_t statusBefore = m_sim.cisr ^ (m_sim.cdtrsr << 1) ^ m_mge ^ (uint32_t{m_ilf} << 1);
    ETpu_Sim_Target& a = *m_engineA;
    if (a.m_gecRequest) {
        a.m_mge = a.m_ilf = 0;
        if (a.m_engineB) {
            a.m_engineB->m_mge = a.m_engineB->m_ilf = 0;
        }
        a.m_gecRequest = 0;
    }
    ReadPinWord();
    Matches().AdvanceAll();
    const int32_t result = RunMicroEngine();
    StepVectorsAndGates();
    // Logic-analyzer flag bits of the pin word: TCR1 and TCR2 bit 0, the angle-clock state.
    m_pins[0] = (m_pins[0] & ~0xEu & ~(0x7u << 5)) | ((m_regs.tcr1 & 1u) << 1) | ((m_regs.tcr2 & 1u) << 2) |
                ((static_cast<uint32_t>(m_regs.anglePll) & 7u) << 5);
    if (std::memcmp(m_pins, m_loggedPins, sizeof m_pins) != 0) {
        if (m_scope) {
            m_scope->LogPins(GetTime(), m_pins);
        }
        WritePinWord();
        if (m_trace.Records(ETpu_Trace_Seam::PIN)) {
            const uint32_t changed = m_pins[3] ^ m_loggedPins[3];
            for (int32_t n = 0; n < 32; ++n) {
                if ((changed >> n) & 1u) {
                    m_trace.RecordPin(GetTime(), n, (m_pins[3] >> n) & 1u, 0);
                }
            }
        }
        std::memcpy(m_loggedPins, m_pins, sizeof m_pins);
        m_burstBreak = 1;
    }
    ApplyInterrupts();
    if ((m_sim.cisr ^ (m_sim.cdtrsr << 1) ^ m_mge ^ (uint32_t{m_ilf} << 1)) != statusBefore) {
        m_burstBreak = 1;
    }
    AdvanceTime();
    return result;
}

void ETpu_Sim_Target::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    m_burstBreak = 0;
    Top_Target::vtp_Tick(stopReason, keep, cost);
    Top_Obj_Mgr& manager = GetManager();
    const Top_Obj_Mgr::Burst_Window& window = manager.GetBurstWindow();
    if (m_singleStepped || !window.allowed || m_partner) {
        return;
    }
    const Top_Partner* next = manager.TickCueHead();
    Vrex_Time& time = manager.GetTime();
    int32_t total = cost;
    for (;;) {
        Top_Partner* script = nullptr;
        // The loop would run this target again only with budget left, and only when it pops first: at an
        // equal time it goes back in front of partners of its own priority.
        if (stopReason != STOP_RUNNING || m_burstBreak || !keep || cost < 1 || window.budget - total < 0 ||
            (manager.GetPendingScript(script) == 0 && script)) {
            break;
        }
        if (next && (next->GetNextEventTime() < GetTime() ||
                     (next->GetNextEventTime() == GetTime() && next->GetPriority() < GetPriority()))) {
            break;
        }
        time.SetCurrentTime(GetTime());
        if (manager.GetRunType() == RUN_TO_TIME && time.GetCurrentTime() >= time.GetStopTime()) {
            break;
        }
        Top_Target::vtp_Tick(stopReason, keep, cost);
        total += cost;
    }
    cost = total;
}

void ETpu_Sim_Target::ApplyInterrupts() {
    m_sim.cisr &= ~m_sim.clearCisr;
    m_sim.ciosr &= ~m_sim.clearCiosr;
    m_sim.cdtrsr &= ~m_sim.clearCdtrsr;
    m_sim.cdtrosr &= ~m_sim.clearCdtrosr;
    m_sim.clearCisr = m_sim.clearCiosr = m_sim.clearCdtrsr = m_sim.clearCdtrosr = 0;
    // No interrupt script is ready until the scripts can be made for this target.
}

// ---- Threads queued by the tests -------------------------------------------------------------------

void ETpu_Sim_Target::QueueThread(int32_t channel, uint32_t address) {
    if (m_queueLength >= QUEUE_SIZE) {
        TheScreen().InternalError("Too many queued threads, ETpu_Sim_Target::QueueThread()", "");
        return;
    }
    m_queue[m_queueLength][0] = channel & 31;
    m_queue[m_queueLength][1] = static_cast<int32_t>(address & 0xFFFC);
    ++m_queueLength;
}

bool ETpu_Sim_Target::SelectChannel(int32_t& channel) {
    if (m_queueLength == 0) {
        return false;
    }
    channel = m_queue[0][0];
    m_me.entryAddress = static_cast<uint32_t>(m_queue[0][1]);
    --m_queueLength;
    std::memmove(m_queue[0], m_queue[1], sizeof(m_queue[0]) * static_cast<size_t>(m_queueLength));
    if (m_repeatQueue) {
        m_queue[m_queueLength][0] = channel;
        m_queue[m_queueLength][1] = static_cast<int32_t>(m_me.entryAddress);
        ++m_queueLength;
    }
    return true;
}

void ETpu_Sim_Target::DoEntry(int32_t channel) {
    m_me.selected = channel;
    m_me.history[4] = m_me.history[5] = channel;
    m_regs.chan = static_cast<uint32_t>(channel);
    m_regs.pc = m_me.entryAddress;
    m_me.entryOffset = -1;
}

// ---- Host-interface registers ----------------------------------------------------------------------

uint32_t ETpu_Sim_Target::ReadHostWord(uint32_t offset) {
    ETpu_Sim_Target& a = *m_engineA;
    ETpu_Sim_Target* b = a.m_engineB;
    auto engine = [&](bool engineB) { return engineB ? b : &a; };
    if (offset >= 0x400 && offset < 0xC00) {
        ETpu_Sim_Target* e = engine(offset >= 0x800);
        if (!e) {
            return 0;
        }
        const int32_t n = static_cast<int32_t>((offset >> 4) & 31);
        const uint32_t bit = 1u << n;
        const ETpuSimChannels& c = e->m_sim;
        switch (offset & 0xF) {
        case 0:
            return ((c.cier & bit) ? 1u << 31 : 0) | ((c.cdtrer & bit) ? 1u << 30 : 0) |
                   ((c.cprHigh & bit) ? 1u << 29 : 0) | ((c.cprLow & bit) ? 1u << 28 : 0) |
                   ((c.etpd & bit) ? 1u << 25 : 0) | ((c.etcs & bit) ? 1u << 24 : 0) |
                   (uint32_t{c.cfs[static_cast<size_t>(n)]} << 16) | ((c.odis & bit) ? 1u << 15 : 0) |
                   ((c.opol & bit) ? 1u << 14 : 0) | c.cpba[static_cast<size_t>(n)];
        case 4:
            return ((c.cisr & bit) ? 1u << 31 : 0) | ((c.ciosr & bit) ? 1u << 30 : 0) |
                   ((c.cdtrsr & bit) ? 1u << 23 : 0) | ((c.cdtrosr & bit) ? 1u << 22 : 0) |
                   (e->InputPin(n) ? 1u << 15 : 0) | (e->OutputPin(n) ? 1u << 14 : 0) |
                   ((c.fm1 & bit) ? 2u : 0) | ((c.fm0 & bit) ? 1u : 0);
        case 8:
            return c.hsr[static_cast<size_t>(n)];
        default:
            return 0;
        }
    }
    switch (offset) {
    case 0x000:
        return (uint32_t{a.m_mge} << 27) | (b ? uint32_t{b->m_mge} << 26 : 0) | (uint32_t{a.m_ilf} << 25) |
               (b ? uint32_t{b->m_ilf} << 24 : 0) | ((a.m_scmSize & 0x1F) << 16) | a.m_mcrBits | a.m_gtbe;
    case 0x010:
        if (!a.m_offDataPresent) {
            return 0;
        } else if (Mem_Map_Sim* map = a.GetMemMap().vmm_GetSimMap()) {
            uint32_t word = 0xDEADDEAD;
            map->GetBlockOffData("UnusedCode", kProgramSpaceMask, word);
            return word;
        }
        TheScreen().InternalError("Unable to get MemMapSim() ", "");
        return 0xDEADDEAD;
    case 0x014:
    case 0x018:
        return engine(offset == 0x018) ? engine(offset == 0x018)->m_ecr : 0;
    case 0x020:
    case 0x040:
        return engine(offset == 0x040) ? engine(offset == 0x040)->m_tbcr : 0;
    case 0x024:
    case 0x044:
        return engine(offset == 0x044) ? engine(offset == 0x044)->m_regs.tcr1 : 0;
    case 0x028:
    case 0x048:
        return engine(offset == 0x048) ? engine(offset == 0x048)->m_regs.tcr2 : 0;
    case 0x004:
        return m_cdcr;
    case 0x00C:
        return m_misccmpr;
    case 0x02C:
    case 0x04C: {
        ETpu_Sim_Target* e = engine(offset == 0x04C);
        const uint32_t ids = offset == 0x04C ? (1u << 24) | (3u << 8) : (2u << 8);
        return e ? e->m_redcr | ids : 0;
    }
    default:
        break;
    }
    auto word = [&](uint32_t aOffset, uint32_t ETpuSimChannels::*field) -> uint32_t {
        ETpu_Sim_Target* e = engine(offset != aOffset);
        return e ? e->m_sim.*field : 0;
    };
    switch (offset & ~4u) {
    case 0x200:
        return word(0x200, &ETpuSimChannels::cisr);
    case 0x210:
        return word(0x210, &ETpuSimChannels::cdtrsr);
    case 0x220:
        return word(0x220, &ETpuSimChannels::ciosr);
    case 0x230:
        return word(0x230, &ETpuSimChannels::cdtrosr);
    case 0x240:
        return word(0x240, &ETpuSimChannels::cier);
    case 0x250:
        if (offset == 0x254 && !b) {
            return a.m_sim.cdtrer;
        }
        return word(0x250, &ETpuSimChannels::cdtrer);
    default:
        return 0;
    }
}

void ETpu_Sim_Target::WriteHostWord(uint32_t offset, uint32_t value) {
    ETpu_Sim_Target& a = *m_engineA;
    ETpu_Sim_Target* b = a.m_engineB;
    auto engine = [&](bool engineB) { return engineB ? b : &a; };
    if (offset >= 0x400 && offset < 0xC00) {
        ETpu_Sim_Target* e = engine(offset >= 0x800);
        if (!e) {
            return;
        }
        const int32_t n = static_cast<int32_t>((offset >> 4) & 31);
        const uint32_t bit = 1u << n;
        ETpuSimChannels& c = e->m_sim;
        auto put = [&](uint32_t& mask, int32_t position) {
            mask = ((value >> position) & 1u) ? mask | bit : mask & ~bit;
        };
        switch (offset & 0xF) {
        case 0:
            put(c.cier, 31);
            put(c.cdtrer, 30);
            put(c.cprHigh, 29);
            put(c.cprLow, 28);
            put(c.etpd, 25);
            put(c.etcs, 24);
            put(c.odis, 15);
            put(c.opol, 14);
            c.cfs[static_cast<size_t>(n)] = static_cast<uint8_t>((value >> 16) & 0x1F);
            c.cpba[static_cast<size_t>(n)] = static_cast<uint16_t>(value & 0x7FF);
            c.configured |= bit;
            if (!a.m_outputPinVectoring && ((value >> 25) & 1u)) {
                TheScreen().m_currentCode = 0x48853760;
                if (TheSettings().is(ETPU_ALERT_ON_OUTPUT_PIN_EVENT)) {
                    TheScreen().Warning(
                        WithNote(
                            "An attempt has been made to configure the event vector table for "
                            "vectoring\nbased on "
                            "the \"Output Pin State\" instead of the default \"Input Pin State.\"\n\nCertain "
                            "eTPU's only support vectoring on the \"Input Pin State,\"\nand the simulator is "
                            "currently set to an eTPU version that only supports\nvectoring on \"Input Pin "
                            "State.\"\n\nSee Build Scripts, the instantiate_target_ex1(); script "
                            "command,\nTARGET_TYPE enumeration, and TARGET_SUB_TYPE enumeration for more "
                            "information.\n\n   !!!  NOTE THAT THIS IS AN ADVANCED SIMULATION TOPIC !!!\n   "
                            "!!!  "
                            "ORVANTA RECOMMENDS THAT YOU CONTACT US TO DISCUSS THIS ISSUE  !!!")
                            .c_str(),
                        "");
                }
                c.etpd = 0;
            }
            return;
        case 4:
            if ((value >> 31) & 1u) {
                c.clearCisr |= bit;
            }
            if ((value >> 30) & 1u) {
                c.clearCiosr |= bit;
            }
            if ((value >> 23) & 1u) {
                c.clearCdtrsr |= bit;
            }
            if ((value >> 22) & 1u) {
                c.clearCdtrosr |= bit;
            }
            put(c.fm1, 1);
            put(c.fm0, 0);
            return;
        case 8: {
            uint8_t& hsr = c.hsr[static_cast<size_t>(n)];
            if (hsr != 0 && value != 0) {
                TheScreen().m_currentCode = 0x4B88FFDE;
                if (TheSettings().is(TPU_ALERT_ON_HSR_SET_WHEN_SET)) {
                    TheScreen().Warning(
                        WithNote(
                            "A Host Service Request (HSR) has been issued to an eTPU Channel\nWhen the "
                            "channel's HSR bits are already set.\n\nIn this case, either the original HSR, "
                            "or "
                            "the newly-issues HSR\nis discarded, depending on whether or not a HSR-event "
                            "response thread has\nbeen scheduled\n\nIt is generally best to wait for the "
                            "previous HSR to be cleared\nprior to issueing a new HSR, but hey, what do I "
                            "know.\n")
                            .c_str(),
                        "");
                }
            } else if (hsr == 0 && value != 0 && e->m_trace.Records(ETpu_Trace_Seam::EVENT_SET)) {
                e->m_trace.RecordEventSet(e->GetTime(), 0, n);
            } else if (hsr != 0 && value == 0 && e->m_trace.Records(ETpu_Trace_Seam::EVENT_CLEAR)) {
                e->m_trace.RecordEventClear(e->GetTime(), e->m_regs.pc, 0, n);
            }
            hsr = static_cast<uint8_t>(value & 7u);
            return;
        }
        default:
            return;
        }
    }
    switch (offset) {
    case 0x000:
        if ((value >> 31) & 1u) {
            a.m_gecRequest = 1;
        }
        a.m_mcrBits = value & ((1u << 9) | (1u << 6));
        a.m_gtbe = static_cast<uint8_t>(value & 1u);
        return;
    case 0x010:
        if (a.m_offDataPresent) {
            if (Mem_Map_Sim* map = a.GetMemMap().vmm_GetSimMap()) {
                map->SetBlockOffData("UnusedCode", kProgramSpaceMask, value);
            } else {
                TheScreen().InternalError("Unable to get MemMapSim() ", "");
            }
            return;
        }
        TheScreen().m_currentCode = 0x476D6D57;
        if (TheSettings().is(ETPU_ALERT_ON_BAD_OFFDATAR_WR)) {
            TheScreen().Warning(
                WithNote(
                    "An invalid attempt has been made to write the ETPUSCMOFFDATAR register.\nThis write is "
                    "being ignored.\n\nThe ETPUSCMOFFDATAR register specifies the returned value for an "
                    "opcode "
                    "fetch\nbeyond the end of supported CODE memory.  For instance, if there is only 12K "
                    "of\nCODE memory, and an opcode is fetched at 20K, then the fetch is invalid,\nand the "
                    "returned upcode is the value of the ETPUSCMOFFDATAR register.\n\nSo here's the deal "
                    "...\nNot all versions of the eTPU actually have an ETPUSCMOFFDATAR "
                    "register.\nSpecifically, "
                    "the eTPU version that the simulator is currently set to\ndoes not have an "
                    "ETPUSCMOFFDATAR.\n\nIn this case:\n   - ETPUSCMOFFDATAR writes are ignored\n   - Any "
                    "read "
                    "of the ETPUSCMOFFDATAR register returns a zero\n   - Opcode fetches beyond the end of "
                    "CODE "
                    "memory return a 0xF7F757FA\n\nSee Build Scripts, the instantiate_target_ex1(); script "
                    "command,\nTARGET_TYPE enumeration, and TARGET_SUB_TYPE enumeration for more "
                    "information.\n\n   !!!  NOTE THAT THIS IS AN ADVANCED SIMULATION TOPIC !!!\n   !!!  "
                    "ORVANTA RECOMMENDS THAT YOU CONTACT US TO DISCUSS THIS ISSUE  !!!")
                    .c_str(),
                "");
        }
        return;
    case 0x014:
    case 0x018:
        if (ETpu_Sim_Target* e = engine(offset == 0x018)) {
            const uint32_t kept = 0xD08FC01Fu | (e->IsETpu2() ? 0x1F80u : 0u);
            e->m_ecr = value & kept;
            if (((value >> 31) & 1u) && e->m_me.state == 2) {
                e->m_me.state = 3;
            }
        }
        return;
    case 0x020:
    case 0x040:
        if (ETpu_Sim_Target* e = engine(offset == 0x040)) {
            e->m_tbcr = value & 0xFF3FE0FFu;
        }
        return;
    case 0x004:
        m_cdcr = value;
        return;
    case 0x00C:
        m_misccmpr = value;
        return;
    case 0x02C:
    case 0x04C:
        if (ETpu_Sim_Target* e = engine(offset == 0x04C)) {
            e->m_redcr = value & 0xC00FC00Fu;
        }
        return;
    default:
        break;
    }
    auto pending = [&](uint32_t aOffset, uint32_t ETpuSimChannels::*field) {
        if (ETpu_Sim_Target* e = engine(offset != aOffset)) {
            e->m_sim.*field |= value;
        }
    };
    auto store = [&](uint32_t aOffset, uint32_t ETpuSimChannels::*field) {
        if (ETpu_Sim_Target* e = engine(offset != aOffset)) {
            e->m_sim.*field = value;
        }
    };
    switch (offset & ~4u) {
    case 0x200:
        return pending(0x200, &ETpuSimChannels::clearCisr);
    case 0x210:
        return pending(0x210, &ETpuSimChannels::clearCdtrsr);
    case 0x220:
        return pending(0x220, &ETpuSimChannels::clearCiosr);
    case 0x230:
        return pending(0x230, &ETpuSimChannels::clearCdtrosr);
    case 0x240:
        return store(0x240, &ETpuSimChannels::cier);
    case 0x250:
        return store(0x250, &ETpuSimChannels::cdtrer);
    default:
        return;
    }
}

namespace {

// Which words of the register space have a read and a write.
bool HasHostRegister(uint32_t offset) {
    if (offset >= 0x400) {
        return offset < 0xC00 && (offset & 0xF) != 0xC;
    }
    switch (offset) {
    case 0x000:
    case 0x004:
    case 0x00C:
    case 0x010:
    case 0x014:
    case 0x018:
    case 0x020:
    case 0x040:
    case 0x024:
    case 0x044:
    case 0x028:
    case 0x048:
    case 0x02C:
    case 0x04C:
        return true;
    default:
        // The interrupt words and the two scheduler status words, each with an engine-B copy.
        return offset >= 0x200 && offset < 0x2A0 && offset != 0x260 && offset != 0x264 && offset != 0x270 &&
               offset != 0x274 && ((offset & 0xF) == 0 || (offset & 0xF) == 4);
    }
}

bool IsWriteOneToClear(uint32_t offset) {
    return offset >= 0x200 && offset < 0x240 && (offset & 0xB) == 0;
}

} // namespace

int32_t ETpu_Sim_Target::vtt_InternalMemAccess(Mem_Access_Data& r) {
    const uint32_t offset = r.address;
    if (offset >= 0xC00) {
        TheScreen().InternalError("Bad acccess, vtt_InternalMemAccess()", "");
        return 1;
    }
    const uint32_t word = offset & ~3u;
    const uint32_t lane = offset & 3u;
    auto read = [&](uint32_t at, uint32_t& value) {
        if (at >= 0xC00 || !HasHostRegister(at)) {
            r.busFault = 1;
            value = 0;
            return false;
        }
        value = ReadHostWord(at);
        return true;
    };
    auto base = [&](uint32_t at, uint32_t& value) {
        if (IsWriteOneToClear(at)) {
            value = 0;
            return at < 0xC00;
        }
        return read(at, value);
    };
    uint32_t value = 0;
    uint32_t next = 0;
    switch (r.kind) {
    case MEM_READ_8:
        read(word, value);
        r.data8 = static_cast<uint8_t>(value >> (24 - 8 * lane));
        return r.busFault;
    case MEM_READ_16:
        read(word, value);
        if (lane == 3) {
            read(word + 4, next);
            r.data16 = static_cast<uint16_t>(((value & 0xFF) << 8) | (next >> 24));
        } else {
            r.data16 = static_cast<uint16_t>(value >> (16 - 8 * lane));
        }
        return r.busFault;
    case MEM_READ_32:
        read(word, value);
        if (lane != 0) {
            read(word + 4, next);
            value = (value << (8 * lane)) | (next >> (32 - 8 * lane));
        }
        r.data32 = value;
        return r.busFault;
    case MEM_WRITE_8:
    case MEM_WRITE_16:
    case MEM_WRITE_32: {
        const uint32_t bytes = MemAccessSize(r.kind);
        const uint32_t data = r.kind == MEM_WRITE_8 ? r.data8 : r.kind == MEM_WRITE_16 ? r.data16 : r.data32;
        if (r.kind == MEM_WRITE_32 && lane == 0) {
            if (!HasHostRegister(word)) {
                r.busFault = 1;
                return 1;
            }
            WriteHostWord(word, data);
            return 0;
        }
        // Byte by byte into the one or two words the access touches.
        for (uint32_t at = word; at <= ((offset + bytes - 1) & ~3u); at += 4) {
            uint32_t old = 0;
            if (!base(at, old)) {
                continue;
            }
            for (uint32_t k = 0; k < bytes; ++k) {
                const uint32_t address = offset + k;
                if ((address & ~3u) != at) {
                    continue;
                }
                const uint32_t shift = 24 - 8 * (address & 3u);
                const uint32_t byte = (data >> (8 * (bytes - 1 - k))) & 0xFF;
                old = (old & ~(0xFFu << shift)) | (byte << shift);
            }
            WriteHostWord(at, old);
        }
        return r.busFault;
    }
    default:
        TheScreen().InternalError("Non 32, 16, or 8-bit simulated access not supported", "");
        return 1;
    }
}

int32_t ETpu_Sim_Target::vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t /*space*/,
                                               uint8_t* bytes, uint8_t* faults) {
    if (offset > 0xBFF || offset + length > 0xC00) {
        TheScreen().InternalError("Bad acccess, vtt_ReadInternalImage()", "");
        return 1;
    }
    uint32_t cachedWord = 0xFFFFFFFF;
    uint32_t value = 0;
    bool present = false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = (offset + i) & ~3u;
        if (at != cachedWord) {
            cachedWord = at;
            present = HasHostRegister(at);
            value = present ? ReadHostWord(at) : 0;
        }
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * ((offset + i) & 3u)));
        faults[i] = present ? 0 : 1;
    }
    return 0;
}

int32_t ETpu_Sim_Target::vtt_WriteInternalImage(const uint8_t* bytes, uint32_t length, int32_t /*space*/,
                                                uint32_t offset, uint8_t* faults) {
    if (offset > 0xBFF || offset + length > 0xC00) {
        TheScreen().InternalError("Bad acccess, vtt_WriteInternalImage()", "");
        return 1;
    }
    uint32_t i = 0;
    while (i < length) {
        const uint32_t address = offset + i;
        const uint32_t at = address & ~3u;
        const uint32_t take = std::min<uint32_t>(4 - (address & 3u), length - i);
        const bool present = HasHostRegister(at);
        if (present) {
            uint32_t value = 0;
            if (take < 4 && !IsWriteOneToClear(at)) {
                value = ReadHostWord(at);
            }
            for (uint32_t k = 0; k < take; ++k) {
                const uint32_t shift = 24 - 8 * ((address + k) & 3u);
                value = (value & ~(0xFFu << shift)) | (uint32_t{bytes[i + k]} << shift);
            }
            WriteHostWord(at, value);
        }
        for (uint32_t k = 0; k < take; ++k) {
            faults[i + k] = present ? 0 : 1;
        }
        i += take;
    }
    return 0;
}

bool ETpu_Sim_Target::InputPin(int32_t channel) const {
    if (channel == 0 && ((m_tbcr >> 25) & 3u) == 1) {
        return ((m_pins[1] >> 0) & 1u) != 0;
    }
    return ((m_pins[3] >> (channel & 31)) & 1u) != 0;
}

void ETpu_Sim_Target::SetOutputPin(int32_t channel, bool high) {
    const uint32_t bit = 1u << (channel & 31);
    m_pins[2] = high ? m_pins[2] | bit : m_pins[2] & ~bit;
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
