/*
 * Drives an eTPU module on real hardware through a cable library, and offers its memory to the
 * program as a memory map. The map turns a space and an offset into a bus address and hands it to
 * the target's data and block calls, which go on to the bound library functions. Memory is refused
 * while the core runs, so it has to be halted first, by the constructor or vtt_Stop. VIS is set
 * before code RAM is accessed and cleared before the core runs or steps. Without a cable the calls
 * do nothing, and the map flags the access as faulted.
 */
#include "engine/etpu/sim/ETpuDbgTarget.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/etpu/sim/Dis_Asm_ETpu.h"
#include "engine/etpu/sim/ETpuModelTarget.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Script_Command_Table.h"
#include "platform/win/Library.h"

#include <cstring>
#include <string>

namespace {

// Lies outside 0 to 31, the numbers under which vtt_Reset records the input pins.
constexpr int32_t kTcrclkTracePin = 64;

// Shared by every hardware target of the process, as the one cable is.
bool g_hardwareReachable = false;
// The bits common to every write of REG_CONTROL, to which HALT, RUN or SINGLE_STEP is added. With
// CONTROL_VALUE 0x30002000, a halt writes 0x30003000, a run 0x31002000 and a step 0x31002100. It
// is 0 until the first target is constructed.
uint32_t g_controlValue = 0;

// Fn is deduced from the slot, so the untyped address takes the slot's signature without a check;
// the declared type has to match the library's function. A null library gives a null slot.
template <class Fn> bool BindCall(win::HMODULE library, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(library ? win::GetProcAddress(library, name) : nullptr);
    return slot != nullptr;
}

// The bus address of a space's address, and the bytes of the space the bus reaches; false for a space
// the module does not have.
bool SpaceBase(int32_t space, uint32_t& base, uint32_t& extent) {
    switch (space) {
    case Top_ETpu_Target::CONTROL_SPACE:
        base = ETpuDbgTarget::MODULE_BASE;
        extent = ETpuDbgTarget::CONTROL_EXTENT;
        return true;
    case Top_ETpu_Target::DATA_SPACE:
        base = ETpuDbgTarget::MODULE_BASE + ETpuDbgTarget::DATA_OFFSET;
        extent = ETpuDbgTarget::DATA_EXTENT;
        return true;
    case Top_ETpu_Target::PROGRAM_SPACE:
        base = ETpuDbgTarget::MODULE_BASE + ETpuDbgTarget::PROGRAM_OFFSET;
        extent = ETpuDbgTarget::PROGRAM_EXTENT;
        return true;
    default:
        base = 0;
        extent = 0;
        return false;
    }
}

// Subtracts instead of adding address and length, because that sum could wrap. With extent 0x4000,
// address 0x3FFC passes with length 4 and fails with length 8. Address 0xFFFFFFFC with length 8
// would wrap to 4, but fails the first test.
bool WithinExtent(uint32_t address, uint32_t length, uint32_t extent) {
    return address <= extent && length <= extent - address;
}

// The fault mark is the sole sign of a refusal, since vmm_MemAccess returns 0 either way; the data
// fields are not touched.
void Refuse(Mem_Access_Data& request) {
    request.busFault = 1;
}

} // namespace

// ---- Memory map ------------------------------------------------------------------------------------

ETpuDbgMemory::ETpuDbgMemory(Top_Obj_Mgr& manager, int32_t slot)
    : Top_Mem_Map(manager, slot, ATTRIBUTE_COUNT, PARTNER_ID) {}

// Checks run from the general to the particular: running target, pin word, space, then width for
// code RAM. The outcome is in the request's busFault, not in the return value.
int32_t ETpuDbgMemory::vmm_MemAccess(Mem_Access_Data& request) {
    ETpuDbgTarget& t = *m_target;
    // A refused request is marked, so that no caller takes stale data or a dropped write for done.
    if (t.vtt_IsFreeRunning(false)) {
        TheScreen().Warning(
            "Memory access attempt while target is free-running, ETpuDbgMemory::vmm_MemAccess()", "");
        Refuse(request);
        return 0;
    }
    // The pin word in Nodes space, where the vectors put their first states: the target holds it.
    if (request.space == Top_ETpu_Target::NODES_SPACE && request.address == 0 &&
        (request.kind == MEM_READ_128 || request.kind == MEM_WRITE_128)) {
        // Served from the target's pin array, so it works without a cable. It has to come before
        // SpaceBase, which knows no bus address for Nodes space and would have the request
        // refused.
        if (request.kind == MEM_READ_128) {
            t.vtt_ReadPinStates(request.data128);
        } else {
            t.vtt_WritePinStates(request.data128);
        }
        return 0;
    }
    uint32_t base = 0;
    uint32_t extent = 0;
    if (!SpaceBase(request.space, base, extent)) {
        TheScreen().InternalError("Unsupported access, ETpuDbgMemory::vmm_MemAccess()", "");
        Refuse(request);
        return 0;
    }
    if (request.space == Top_ETpu_Target::PROGRAM_SPACE) {
        // Code RAM takes whole 32-bit words. Narrow writes are turned away before VIS is changed,
        // while narrow reads are let through.
        if (request.kind == MEM_WRITE_8 || request.kind == MEM_WRITE_16) {
            TheScreen().InternalError("ETPU code 32 bit writes only, ETpuDbgMemory::vmm_MemAccess()", "");
            Refuse(request);
            return 0;
        }
        t.SetVis(true);
    }
    // For example, offset 0x10 in data space becomes 0x401D0000 + 0x8000 + 0x10 = 0x401D8010.
    const uint32_t address = base + request.address;
    switch (request.kind) {
    case MEM_READ_8:
        request.data8 = static_cast<uint8_t>(t.ReadData(address, 1));
        break;
    case MEM_READ_16:
        request.data16 = static_cast<uint16_t>(t.ReadData(address, 2));
        break;
    case MEM_READ_32:
        request.data32 = t.ReadData(address, 4);
        break;
    case MEM_WRITE_8:
        t.WriteData(address, 1, request.data8);
        break;
    case MEM_WRITE_16:
        t.WriteData(address, 2, request.data16);
        break;
    case MEM_WRITE_32:
        t.WriteData(address, 4, request.data32);
        break;
    default:
        Refuse(request);
        return 0;
    }
    // Without a cable a read has just answered 0 and a write was dropped, so neither may pass as
    // done.
    if (!t.CableBound()) {
        Refuse(request);
    }
    return 0;
}

// Returns 1 with zeroed bytes and every fault set when the whole range is refused. Otherwise it
// returns 0, and errors of single bytes are found in faults.
int32_t ETpuDbgMemory::vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                     uint8_t* faults) {
    ETpuDbgTarget& t = *m_target;
    uint32_t base = 0;
    uint32_t extent = 0;
    // A read past the space would reach whatever lies behind it on the bus, and a space the module
    // lacks would read the host registers under another name: both are refused, as writes are.
    if (t.vtt_IsFreeRunning(false) || !SpaceBase(space, base, extent) ||
        !WithinExtent(address, length, extent)) {
        std::memset(bytes, 0, length);
        std::memset(faults, 1, length);
        return 1;
    }
    if (space == Top_ETpu_Target::PROGRAM_SPACE) {
        t.SetVis(true);
    }
    t.GetBlock(base + address, length, bytes, faults);
    return 0;
}

int32_t ETpuDbgMemory::vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                                      uint8_t* faults) {
    ETpuDbgTarget& t = *m_target;
    if (t.vtt_IsFreeRunning(false)) {
        std::memset(faults, 1, length);
        return 1;
    }
    // Starts with no byte marked; the failures below mark the whole block, as the block write
    // reports nothing per byte.
    std::memset(faults, 0, length);
    uint32_t base = 0;
    uint32_t extent = 0;
    // An unknown space leaves the extent at 0, so a write of one byte or more fails the range
    // check that follows.
    if (!SpaceBase(space, base, extent)) {
        TheScreen().InternalError("Unsupported FC, ETpuDbgMemory::vmm_WriteImage()", "");
    }
    if (!WithinExtent(address, length, extent)) {
        TheScreen().InternalError("Attempt to write past valid space. ETpuDbgMemory::vmm_WriteImage()", "");
        std::memset(faults, 1, length);
        return 1;
    }
    if (space == Top_ETpu_Target::PROGRAM_SPACE) {
        t.SetVis(true);
    }
    t.PutBlock(base + address, length, bytes);
    if (!t.CableBound()) {
        std::memset(faults, 1, length);
        return 1;
    }
    return 0;
}

// ---- Target ----------------------------------------------------------------------------------------

ETpuDbgTarget::ETpuDbgTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_ETpu_Target(manager, slot, TYPE, subType, std::make_unique<ETpuDbgMemory>(manager, slot),
                      std::make_unique<Dis_Asm_ETpu>(manager, slot), nullptr) {
    // The map uses its target pointer without a null check, so it must be set before the first
    // memory access.
    static_cast<ETpuDbgMemory&>(GetMemMap()).SetTarget(this);
    // Starts afresh with each construction, so the shared flag tells of the target built last. Any
    // failing step below clears it, yet the later steps are still tried.
    g_hardwareReachable = true;
    g_controlValue = CONTROL_VALUE;
    SetPriority(GetPriority() - 1);
    Bind();
    if (m_bound) {
        m_cable.open_port(1, 1);
        if (CableError()) {
            g_hardwareReachable = false;
        }
        m_cable.go_to_background();
        if (CableError()) {
            g_hardwareReachable = false;
        }
        WriteDebugModule(REG_CONFIG, 0x2000000);
        if (CableError()) {
            g_hardwareReachable = false;
        }
        WriteDebugModule(REG_CONTROL, g_controlValue | HALT);
        if (CableError()) {
            g_hardwareReachable = false;
        }
    } else {
        g_hardwareReachable = false;
    }
    if (!g_hardwareReachable) {
        TheScreen().Warning("Cannot access hardware, ETpuDbgTarget::ETpuDbgTarget()", "");
    }
}

// The port is closed first because close_port is code inside the library. When binding failed,
// Bind has already freed the library and cleared the pointer.
ETpuDbgTarget::~ETpuDbgTarget() {
    if (m_bound) {
        m_cable.close_port();
    }
    if (m_library) {
        win::FreeLibrary(m_library);
    }
}

bool ETpuDbgTarget::HardwareReachable() {
    return g_hardwareReachable;
}

// Fills every slot by name and accepts the cable only if all are found. The &= does not
// short-circuit, so the remaining names are looked up even after one is missing. On failure the
// slots are cleared and the library is released.
void ETpuDbgTarget::Bind() {
    const std::string path = ETpuProgramFolder() + "UNIT_CFZ.dll";
    m_library = win::LoadLibraryA(path.c_str());
    Cfz_Calls& c = m_cable;
    bool all = m_library != nullptr;
    all &= BindCall(m_library, "open_port", c.open_port);
    all &= BindCall(m_library, "close_port", c.close_port);
    all &= BindCall(m_library, "go_to_background", c.go_to_background);
    all &= BindCall(m_library, "check_critical_error", c.check_critical_error);
    all &= BindCall(m_library, "write_debug_module", c.write_debug_module);
    all &= BindCall(m_library, "read_debug_module", c.read_debug_module);
    all &= BindCall(m_library, "read_data_byte", c.read_data_byte);
    all &= BindCall(m_library, "read_data_word", c.read_data_word);
    all &= BindCall(m_library, "read_data_long", c.read_data_long);
    all &= BindCall(m_library, "write_data_byte", c.write_data_byte);
    all &= BindCall(m_library, "write_data_word", c.write_data_word);
    all &= BindCall(m_library, "write_data_long", c.write_data_long);
    all &= BindCall(m_library, "put_data_byte_block", c.put_data_byte_block);
    all &= BindCall(m_library, "get_data_byte_block_with_errors", c.get_data_byte_block_with_errors);
    // A cable missing any call is no cable at all: half a protocol could leave the core running.
    m_bound = all;
    if (!all) {
        m_cable = Cfz_Calls{};
        if (m_library) {
            win::FreeLibrary(m_library);
            m_library = nullptr;
        }
    }
}

// Without a cable this answers false, so the constructor handles that case in a branch of its own.
bool ETpuDbgTarget::CableError() {
    return m_bound && m_cable.check_critical_error() != 0;
}

void ETpuDbgTarget::WriteDebugModule(uint32_t reg, uint32_t value) {
    if (m_bound) {
        m_cable.write_debug_module(reg, value);
    }
}

uint32_t ETpuDbgTarget::ReadDebugModule(uint32_t reg) {
    return m_bound ? m_cable.read_debug_module(reg) : 0;
}

// Any width other than 1 or 2 is read as a 32-bit long. The 0 given without a cable looks like
// real data, so callers that care must ask CableBound.
uint32_t ETpuDbgTarget::ReadData(uint32_t address, uint32_t bytes) {
    if (!m_bound) {
        return 0;
    }
    switch (bytes) {
    case 1:
        return m_cable.read_data_byte(address);
    case 2:
        return m_cable.read_data_word(address);
    default:
        return m_cable.read_data_long(address);
    }
}

// Narrow widths keep the low bits of value: 0x1234 written as one byte sends 0x34.
void ETpuDbgTarget::WriteData(uint32_t address, uint32_t bytes, uint32_t value) {
    if (!m_bound) {
        return;
    }
    switch (bytes) {
    case 1:
        m_cable.write_data_byte(address, static_cast<uint8_t>(value));
        break;
    case 2:
        m_cable.write_data_word(address, static_cast<uint16_t>(value));
        break;
    default:
        m_cable.write_data_long(address, value);
        break;
    }
}

void ETpuDbgTarget::PutBlock(uint32_t address, uint32_t count, const uint8_t* bytes) {
    if (m_bound) {
        m_cable.put_data_byte_block(address, count, bytes);
    }
}

bool ETpuDbgTarget::GetBlock(uint32_t address, uint32_t count, uint8_t* bytes, uint8_t* errors) {
    if (!m_bound) {
        std::memset(bytes, 0, count);
        std::memset(errors, 1, count);
        return false;
    }
    m_cable.get_data_byte_block_with_errors(address, count, bytes, errors);
    return true;
}

// Changes bit 6 and leaves the rest of the word as read: 0x01 becomes 0x41 when set, and goes back
// to 0x01 when cleared. Each call costs one read and one write over the cable.
void ETpuDbgTarget::SetVis(bool visible) {
    const uint32_t mcr = ReadData(MODULE_BASE, 4);
    WriteData(MODULE_BASE, 4, visible ? mcr | VIS_BIT : mcr & ~VIS_BIT);
}

// Run types other than RUN_GO return count unchanged and leave the hardware alone. For RUN_GO the
// RUN write comes last, after VIS and MDIS are cleared, so that the module is set up before the
// core starts.
int32_t ETpuDbgTarget::set_to_running(int32_t runType, int32_t count, int32_t extra) {
    if (runType != RUN_GO) {
        return count;
    }
    const int32_t result = Top_ETpu_Target::set_to_running(runType, count, extra);
    SetVis(false);
    const uint32_t ecr = ReadData(MODULE_BASE + ENGINE_A_CONFIG, 4);
    WriteData(MODULE_BASE + ENGINE_A_CONFIG, 4, ecr & ~MDIS_BIT);
    WriteDebugModule(REG_CONTROL, g_controlValue | RUN);
    m_running = true;
    return result;
}

int32_t ETpuDbgTarget::Step(int32_t& /*stopReason*/) {
    m_regs.pc += 4;
    Obj_Mgr_Bkpnt_Link* breakpoints = GetManager().GetBkpntLink();
    if (breakpoints && breakpoints->IsEnabledBkpntAt(GetTargetIndex(), m_regs.pc)) {
        return 2;
    }
    // VIS is off while the core steps, as in a run, and back on afterwards for access to code RAM.
    SetVis(false);
    WriteDebugModule(REG_CONTROL, g_controlValue | SINGLE_STEP);
    SetVis(true);
    Time96 time = GetTime();
    // Time is computed, not measured: every completed step counts as two clock periods.
    Time96::AddProduct(time, GetClockPeriod(), 2);
    SetTime(time);
    Top_Trace& trace = GetTrace();
    if (trace.Records(TRACE_STEP)) {
        trace.RecordStep(GetTime(), m_regs.pc, m_regs.chan);
    }
    return 0;
}

bool ETpuDbgTarget::vtt_IsFreeRunning(bool /*poll*/) {
    // With no cable there is no status to read; the running flag is all the target knows.
    if (m_bound) {
        // Either bit of 0x30 means halted: a status of 0x10 is halted, 0x01 is running. With a
        // cable this replaces whatever vtt_Go or set_to_running stored, and each call costs a
        // cable read.
        m_running = (ReadDebugModule(REG_STATUS) & HALTED_STATUS) == 0;
    }
    return m_running;
}

// The halt is sent before VIS is set, the reverse of the order used to start a run.
void ETpuDbgTarget::vtt_Stop() {
    WriteDebugModule(REG_CONTROL, g_controlValue | HALT);
    m_running = false;
    SetVis(true);
    Top_ETpu_Target::vtt_Stop();
}

int32_t ETpuDbgTarget::vtt_SetHwGoMode(int32_t mode) {
    if (mode < 0 || mode > 1) {
        TheScreen().Warning("Bad HW_GO_MODE,  ETpuDbgTarget::vtt_SetHwGoMode()", "");
    }
    // An out-of-range mode draws a warning and is then clamped, not refused: -3 is stored as 0 and
    // 5 as 1.
    SetHwGoModeFlag(mode < 0 ? 0 : mode > 1 ? 1 : mode);
    return 0;
}

int32_t ETpuDbgTarget::vtt_LoadCode(const char* path) {
    // Loading writes code RAM, so VIS has to be on before it begins.
    SetVis(true);
    return load_code(path);
}

// Puts the PC and pins at their start values and reports the pins to the trace and the scope data.
// The target's own pin array changes here; no pin value is sent over the cable.
void ETpuDbgTarget::vtt_Reset() {
    m_regs.pc = RESET_PC;
    Top_ETpu_Target::vtt_Reset();
    // Set again so that the PC ends at RESET_PC whatever the base reset does to it.
    m_regs.pc = RESET_PC;
    m_pins[0] = 0x00020000;
    m_pins[1] = 39;
    m_pins[2] = 0;
    m_pins[3] = 0;
    for (int32_t k = 0; k < 4; ++k) {
        // The complement makes every bit count as changed, so the trace gets a first level for
        // each pin. With the values above, that is level 0 for inputs 0 to 31 and, as 39 is odd,
        // level 1 for pin 64.
        m_previousPins[k] = ~m_pins[k];
    }
    Top_Trace& trace = GetTrace();
    if (trace.Records(TRACE_PIN)) {
        const uint32_t inputs = m_pins[3] ^ m_previousPins[3];
        for (uint32_t n = 0; n < 32; ++n) {
            if (((inputs >> n) & 1u) != 0) {
                trace.RecordPin(GetTime(), n, (m_pins[3] >> n) & 1u, 0);
            }
        }
        if (((m_pins[1] ^ m_previousPins[1]) & 1u) != 0) {
            trace.RecordPin(GetTime(), kTcrclkTracePin, m_pins[1] & 1u, 3);
        }
    }
    m_scopeData->LogPins(GetTime(), m_pins);
    // From here on the current levels are the ones to compare with, replacing the complement used
    // for the first report.
    std::memcpy(m_previousPins, m_pins, sizeof m_pins);
    m_scopeData->Reset(m_pins);
}

int32_t ETpuDbgTarget::vtt_ReadPinStates(uint32_t (&states)[4]) {
    std::memcpy(states, m_pins, sizeof states);
    return 0;
}

// Replaces the stored pin words alone: nothing is traced, and m_previousPins keeps its old levels.
int32_t ETpuDbgTarget::vtt_WritePinStates(const uint32_t (&states)[4]) {
    std::memcpy(m_pins, states, sizeof m_pins);
    return 0;
}

int32_t ETpuDbgTarget::vtt_SettingxAccess(Setting_Access_Data& d) {
    // Nonzero directions belong to the base class; the code below answers direction 0.
    if (d.direction != 0) {
        return Top_ETpu_Target::vtt_SettingxAccess(d);
    }
    // Index 0 to 31 names a channel directly, and a negative one becomes 0. From 32 up it means
    // the current channel: index 40 with m_regs.chan at 5 gives 5.
    const int32_t channel = d.index >= 32 ? (GetNthChan(0) & 31) : d.index < 0 ? 0 : d.index;
    d.valid = 1;
    // The pin words are tried first, and settings not answered here or below go to the base class.
    if (ReadPinWordSetting(d, m_pins, m_regs.tcr2, GetTicksPerTooth(), channel)) {
        return 0;
    }
    switch (d.id) {
    case setting_id::ETPU_PHASE_TEXT:
        d.text = "INVALID";
        return 0;
    default:
        return Top_ETpu_Target::vtt_SettingxAccess(d);
    }
}

int32_t ETpuDbgTarget::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    // Accepted with nothing to do, so that a script containing the command carries on.
    if (commandId == CMD_CALIBRATE_BDM_LINK) {
        return 0;
    }
    return Top_ETpu_Target::DoScriptCommand(parser, commandId);
}

// Registering touches no hardware: the library is loaded and the core halted when the factory runs
// the creator. The lambda captures nothing, so it may be kept after this call returns.
void RegisterETpuDbgTarget(Target_Factory& factory) {
    factory.SetCreator(TARGET_CLASS_ETPU_DBG, [](Top_Obj_Mgr& manager, const Target_Request& request) {
        return std::unique_ptr<Top_Target>(
            std::make_unique<ETpuDbgTarget>(manager, request.slot, request.subType));
    });
}
