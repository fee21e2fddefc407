/*
 * Controls a CPU32 processor on a real board over a background debug link, with register values
 * buffered on the host. Two flags govern that buffer: dirty means the host has changes to write,
 * stale means the board has newer values to read, and both at once is an error, so pending writes
 * go out before a step, a run or a reset marks the buffer stale. While the processor runs freely,
 * memory access through the map is refused and the program counter is reported as -1. The target
 * owns the hardware object and lends its pointer to the memory map; a null pointer means that no
 * board was found.
 */
#include "engine/cpu32_tpu/Bdm32_Target.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/Cpu32_Child.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Hardware_Partner.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kProgramSpace = 6;
constexpr uint16_t kBgnd = 0x4AFA;
constexpr uint32_t kSynthesizer = 0xFFFA04;
// Periods are in femtoseconds, so the fastest clock has the smallest number: 1e15 / 67,000,000 is
// about 14,925,373.13.
constexpr double kFastest = 14925373.134328358; // 67 MHz
constexpr double kSlowest = 25000000000.0;      // 40 kHz
constexpr double kDefault = 59604644.775390625; // 16,777,216 Hz
constexpr double kLowestShown = 4000000000.0;   // 250 kHz

} // namespace

// --- Mem_Map_Bdm32 ------------------------------------------------------------------------------

Mem_Map_Bdm32::Mem_Map_Bdm32(Top_Obj_Mgr& manager, int32_t targetIndex, Bdm32_Target& target)
    : Top_Mem_Map(manager, targetIndex, ATTRIBUTE_COUNT, PARTNER_KIND), m_target(target) {}

// Returns 1 when the access did not succeed, and marks the request as faulted on the early exits
// too, so a caller may look at either.
int32_t Mem_Map_Bdm32::vmm_MemAccess(Mem_Access_Data& request) {
    if (m_target.IsFreeRunningNow()) {
        TheScreen().Warning(
            "Memory access attempt while target is free-running, Mem_Map_Bdm32::vmm_MemAccess()", "");
        // The data was not read: the caller must not take it.
        request.busFault = 1;
        return 1;
    }
    if (!m_hardware) {
        request.busFault = 1;
        return 1;
    }
    m_hardware->MemAccess(request);
    return request.Faulted() ? 1 : 0;
}

int32_t Mem_Map_Bdm32::vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                     uint8_t* faults) {
    // Tested before the free-running check, so with the cache in use such a read succeeds with
    // zeros and no faults even while the processor runs. Only the start address counts: 0xFFFA00
    // takes this path, 0xFFF9FF does not.
    if (m_hardware && m_hardware->CacheInUse() && address > 0xFFF9FF) {
        std::memset(bytes, 0, length);
        std::memset(faults, 0, length);
        return 0;
    }
    // Refused without a warning, unlike vmm_MemAccess; the return value is the only sign, and
    // bytes and faults are left untouched.
    if (m_target.IsFreeRunningNow() || !m_hardware) {
        return 1;
    }
    return m_hardware->BlockRead(address, length, space, bytes, faults);
}

int32_t Mem_Map_Bdm32::vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                                      uint8_t* faults) {
    if (m_target.IsFreeRunningNow() || !m_hardware) {
        return 1;
    }
    return m_hardware->BlockWrite(bytes, length, space, address, faults);
}

// Counterpart of vmm_FreeCache: this one calls CacheEnter and that one CacheLeave. Without
// hardware both do nothing.
void Mem_Map_Bdm32::vmm_FlushCache() {
    if (m_hardware) {
        m_hardware->CacheEnter();
    }
}

void Mem_Map_Bdm32::vmm_FreeCache() {
    if (m_hardware) {
        m_hardware->CacheLeave();
    }
}

// --- Bdm32_Config -------------------------------------------------------------------------------

namespace {

namespace s = setting_id;
constexpr uint32_t FILE_FIELD = uad_type::FILE_NAME;
constexpr uint32_t TEXT_FIELD = uad_type::TARGET_TEXT;

// The nine fields stand in the order of the nine %% marks in kTemplate; the fourth, FILE_TYPE,
// belongs to "Using:". Adding or moving a line means changing both, and FIELD_COUNT with them when
// the number changes.
constexpr std::array<Universal_Access_Data, Bdm32_Config::FIELD_COUNT> kConfigFields = {
    Cpu32ViewField(s::PROJECT_FILE, FILE_FIELD),       Cpu32ViewField(s::VREX_BUILD_NAME, FILE_FIELD),
    Cpu32ViewField(s::CODE_NAME, FILE_FIELD),          Cpu32ViewField(s::FILE_TYPE, TEXT_FIELD),
    Cpu32ViewField(s::SCRIPT_NAME, FILE_FIELD),        Cpu32ViewField(s::SCRIPT_REPORT_NAME, FILE_FIELD),
    Cpu32ViewField(s::SCRIPT_STARTUP, FILE_FIELD),     Cpu32ViewField(s::BUILD_NAME, FILE_FIELD),
    Cpu32ViewField(s::SCRIPT_FAILURES, uad_type::U32),
};
constexpr auto kConfigPointers = MakeFieldPointers(kConfigFields);

} // namespace

const char* const Bdm32_Config::kTemplate = "Files:\r\n"
                                            "   Project:      %%\r\n"
                                            "   Vrex Build:   %%\r\n"
                                            "   Source Code:  %%\r\n"
                                            "     Using:      %%\r\n"
                                            "   Script:         %%\r\n"
                                            "   Script Report:  %%\r\n"
                                            "   Script Startup: %%\r\n"
                                            "   Build:          %%\r\n"
                                            "Verification:\r\n"
                                            "   Script Failures:  %%\r\n";

int32_t Bdm32_Config::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                          const char*& text, int32_t& flags, uint32_t) {
    return Cpu32WindowFormat(kConfigPointers, kTemplate, fields, count, text, flags);
}

// --- Bdm32_Target -------------------------------------------------------------------------------

Bdm32_Target::Bdm32_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t port)
    : Top_Cpu32(manager, slot, PARTNER_KIND, subType, std::make_unique<Mem_Map_Bdm32>(manager, slot, *this)) {
    SetHwGoModeFlag(1);
    m_timerIndex = 0;
    bool success = false;
    m_hardware = std::make_unique<Bdm32_Hardware>(this, static_cast<uint32_t>(slot), port, success);
    // Both conditions must hold before the board is reset and its views are created. Otherwise the
    // hardware object is dropped, and the null pointer is what the other methods test for.
    if (success && m_hardware->HasPort()) {
        m_hardware->Reset();
        m_boardDump = std::make_unique<Cpu32_Dump>(manager, slot, DUMP_PARTNER_KIND);
        m_config = std::make_unique<Bdm32_Config>(manager, slot);
        m_hardwareView = std::make_unique<Hardware_Partner>(manager, slot, HARDWARE_PARTNER_KIND);
    } else {
        m_hardware.reset();
    }
    SetPriority(TICK_PRIORITY);
    // Has to follow the branch above: the map keeps a plain pointer, so it must get the final
    // value, which is null when the hardware was dropped.
    BdmMap().SetHardware(m_hardware.get());
}

Bdm32_Target::~Bdm32_Target() {
    // The map belongs to the base class and outlives m_hardware, so its pointer is cleared before
    // the object goes.
    BdmMap().SetHardware(nullptr);
    m_hardware.reset();
    m_boardDump.reset();
    m_config.reset();
    m_hardwareView.reset();
}

// The cast holds because the constructor gives the base class a Mem_Map_Bdm32.
Mem_Map_Bdm32& Bdm32_Target::BdmMap() {
    return static_cast<Mem_Map_Bdm32&>(GetMemMap());
}

// Brings buffer and board into step, in the direction the flags give: stale alone reads the board,
// dirty alone writes to it, and neither goes straight to the base class. A return of 1 from the
// checks here or from a failed transfer means that the two still differ.
int32_t Bdm32_Target::vtt_RefreshRegisters() {
    // A running processor cannot exchange registers, but a buffer that is neither dirty nor stale
    // needs no exchange and passes.
    if (m_freeRunning && (IsDirty() || IsStale())) {
        return 1;
    }
    if (!m_hardware) {
        return 1;
    }
    if (!IsDirty() && IsStale()) {
        Bdm_Registers set;
        if (m_hardware->ReadRegisterSet(set) != 0) {
            // A broken link: the buffered registers stay stale rather than take what came.
            return 1;
        }
        RegPC() = set.pc;
        RegVBR() = set.vbr;
        RegSSP() = set.ssp;
        RegUSP() = set.usp;
        RegSFC() = set.sfc;
        RegDFC() = set.dfc;
        // Seven, not eight: A7 is the stack pointer on this processor, and its two forms travel as
        // ssp and usp.
        for (int32_t n = 0; n < 7; ++n) {
            RegA(n) = set.a[n];
        }
        for (int32_t n = 0; n < 8; ++n) {
            RegD(n) = set.d[n];
        }
        vtt_WriteStatusFlags(set.sr);
    } else if (IsDirty() && !IsStale()) {
        Bdm_Registers set;
        set.pc = RegPC();
        set.vbr = RegVBR();
        set.ssp = RegSSP();
        set.usp = RegUSP();
        set.sfc = RegSFC();
        set.dfc = RegDFC();
        for (int32_t n = 0; n < 7; ++n) {
            set.a[n] = RegA(n);
        }
        for (int32_t n = 0; n < 8; ++n) {
            set.d[n] = RegD(n);
        }
        // The status register is buffered as separate flags, so it is packed into one word here,
        // the reverse of vtt_WriteStatusFlags in the read branch.
        set.sr = PackStatusRegister();
        if (m_hardware->WriteRegisterSet(set) != 0) {
            // Still to be written back.
            return 1;
        }
    } else if (IsDirty() && IsStale()) {
        TheScreen().InternalError(
            "Unresovable dual incoherency detected between the target hardware and the buffered registers",
            "");
    }
    return Top_Cpu32::vtt_RefreshRegisters();
}

// Executes one instruction and advances the simulated time. Returns 2 without stepping when the
// next instruction is the background instruction, and 0 otherwise.
int32_t Bdm32_Target::Step(int32_t& /*stopReason*/) {
    // Changed registers must reach the board before the step uses them, and before SetStale below
    // would leave the buffer both dirty and stale.
    if (IsDirty()) {
        vtt_RefreshRegisters();
    }
    const int32_t pc = vtt_GetPC();
    uint16_t opcode = 0;
    // When there is no counter or the fetch fails, opcode stays 0, which differs from kBgnd, so
    // the step goes ahead.
    if (pc != -1) {
        Mem_Access_Data request;
        request.Set(static_cast<uint32_t>(pc), kProgramSpace, MEM_READ_16);
        if (GetMemMap().vmm_MemAccess(request) == 0) {
            opcode = request.data16;
        }
    }
    if (opcode == kBgnd) {
        return 2;
    }
    SetStale(true, true);
    // Without hardware a step counts as 2 cycles, so time still moves on.
    const int32_t cycles = m_hardware ? m_hardware->Step() : 2;
    Time96 t = GetTime();
    Time96::AddProduct(t, static_cast<uint32_t>(cycles), GetClockPeriod());
    SetTime(t);
    // SetStale marked the counter stale too, so this reads the new one from the board, and the
    // dump follows it.
    const int32_t now = vtt_GetPC();
    if (now != -1) {
        GetDump().SetStartAddress(now);
    }
    Top_Trace& trace = GetTrace();
    // The record pairs the time after the step with the address of the instruction that was
    // stepped.
    if (trace.Wants(TRACE_STEP)) {
        trace.RecordStep(GetTime(), static_cast<uint32_t>(pc), 0);
    }
    return 0;
}

void Bdm32_Target::vtt_Reset() {
    Top_Target::vtt_Reset();
    // Pending writes go out before everything is marked stale; the other order would set both
    // flags and make the refresh report an internal error.
    if (IsDirty()) {
        vtt_RefreshRegisters();
    }
    SetStale(true, true);
    if (m_hardware) {
        m_hardware->Reset();
    }
    // Clamped to 0 through RUN_TIMER_COUNT - 1, so that the loop below finds exactly one timer to
    // arm.
    m_timerIndex = m_timerIndex < 0                     ? 0
                   : m_timerIndex > RUN_TIMER_COUNT - 1 ? RUN_TIMER_COUNT - 1
                                                        : m_timerIndex;
    if (m_hardware && m_hardware->OwnBoard()) {
        for (int32_t k = 0; k < RUN_TIMER_COUNT; ++k) {
            Run_Timer timer = PeekTimer(k);
            timer.index = k;
            timer.state = k == m_timerIndex ? TIMER_ARMED : TIMER_OFF;
            // The selected timer goes through this class, which programs the board; the others
            // need only the base class record. PeekTimer supplies the remaining fields of each.
            if (k == m_timerIndex) {
                vtt_SetTimer(timer);
            } else {
                Top_Target::vtt_SetTimer(timer);
            }
        }
    }
}

// Arms one timer on the board, or records that a timer is off. Returns 1 when the board has no
// timer to offer, and otherwise the result of programming it, or 0 for a timer being switched off.
int32_t Bdm32_Target::vtt_SetTimer(const Run_Timer& timer) {
    if (!m_hardware || !m_hardware->OwnBoard()) {
        return 1;
    }
    if (timer.index < 0 || timer.index >= RUN_TIMER_COUNT) {
        TheScreen().FatalInternalError("Invalid timer encountered, SetTimer()", "");
    }
    // Worked on as a copy, because the state may change before it is recorded.
    Run_Timer record = timer;
    int32_t result = 0;
    if (record.state != TIMER_OFF) {
        m_timerIndex = record.index;
        // One board timer: every other timer not complete is switched off.
        for (int32_t k = 0; k < RUN_TIMER_COUNT; ++k) {
            Run_Timer other = PeekTimer(k);
            // Completed timers keep their state, so their results survive the arming of another
            // one.
            if (k != record.index && other.state != TIMER_COMPLETE && other.state != TIMER_OFF) {
                other.index = k;
                other.state = TIMER_OFF;
                Top_Target::vtt_SetTimer(other);
            }
        }
        // Whatever state other than off was asked for, the timer is recorded as armed.
        record.state = TIMER_ARMED;
        result = m_hardware->SetTimer(record);
    }
    // Recorded even when the board refused the timer; the return value carries that failure.
    Top_Target::vtt_SetTimer(record);
    return result;
}

// Leaves the timer untouched and returns 1, the value vtt_SetTimer gives when it cannot serve a
// request.
int32_t Bdm32_Target::vtt_GetTimer(Run_Timer& /*timer*/) {
    return 1;
}

// Accepts 0 or 1. Other values are clamped with a warning, so 5 becomes 1 and -3 becomes 0, and
// the call still returns 0.
int32_t Bdm32_Target::vtt_SetHwGoMode(int32_t mode) {
    const int32_t clamped = mode < 0 ? 0 : mode > 1 ? 1 : mode;
    if (clamped != mode) {
        TheScreen().Warning("Bad HW_GO_MODE,  Bdm32_Target::vtt_SetHwGoMode()", "");
    }
    SetHwGoModeFlag(clamped);
    return 0;
}

void Bdm32_Target::vtt_Go() {
    // Must come before m_freeRunning is set: with that flag up, a refresh of dirty registers
    // returns at once and the processor would start with old values.
    vtt_RefreshRegisters();
    if (m_hardware) {
        m_hardware->Go();
    }
    m_freeRunning = 1;
    SetStale(true, true);
}

// Without poll this only reports the flag. With poll it asks the board, and the first call that
// finds the processor stopped also ends the run: it clears the flag, fetches the registers and
// corrects the counter. Later calls return at the first test, so the correction is made once per
// run.
bool Bdm32_Target::vtt_IsFreeRunning(bool poll) {
    if (!poll || !m_freeRunning) {
        return m_freeRunning != 0;
    }
    if (m_hardware && m_hardware->IsRunning()) {
        return true;
    }
    // Cleared first, because vtt_RefreshRegisters refuses stale registers while the flag is set.
    m_freeRunning = 0;
    vtt_RefreshRegisters();
    // The processor stopped past its background instruction.
    RegPC() -= 2;
    // The corrected counter exists only in the buffer until it is written back. After a stop at
    // 0x1002 it is 0x1000, the address of the two-byte background instruction, where Step then
    // returns 2.
    SetDirty();
    return false;
}

// A stop on request does not move the counter back by 2, unlike a stop found by polling in
// vtt_IsFreeRunning.
void Bdm32_Target::vtt_Stop() {
    if (m_hardware) {
        m_hardware->Stop();
    }
    m_freeRunning = 0;
    Top_Target::vtt_Stop();
}

// Returns -1 while the processor runs or when the counter cannot be read. A stale counter is read
// alone, without fetching the whole register set.
int32_t Bdm32_Target::vtt_GetPC() {
    if (m_freeRunning) {
        return -1;
    }
    if (!IsPcStale()) {
        return static_cast<int32_t>(RegPC());
    }
    const int64_t pc = m_hardware ? m_hardware->ReadPc() : -1;
    if (pc != -1) {
        RegPC() = static_cast<uint32_t>(pc);
        // Clears the counter's own stale mark and passes the other one through unchanged, since
        // the remaining registers were not read.
        SetStale(IsStale(), false);
    }
    return static_cast<int32_t>(pc);
}

int32_t Bdm32_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    if (commandId == CALIBRATE_BDM_LINK) {
        return m_hardware ? m_hardware->Calibrate(0) : 1;
    }
    return Top_Target::DoScriptCommand(parser, commandId);
}

int32_t Bdm32_Target::vtt_ResetInstrumentation() {
    Top_Cpu32::vtt_ResetInstrumentation();
    if (m_hardware) {
        m_hardware->ClearCounters();
    }
    return 0;
}

// Finds the synthesizer fields for a frequency by trying the divisors 4, 8 and 16 in turn, then
// 32. For 16,777,216 Hz from a 32,768 Hz crystal the ratio is 512: 512 / 4 - 1 = 127 and 512 / 8 -
// 1 = 63 are too large, and 512 / 16 - 1 = 31 fits, giving y = 31, w = 1, x = 0.
bool Bdm32_Target::SynthesizerFields(uint32_t frequency, uint32_t crystal, uint32_t& y, uint32_t& w,
                                     uint32_t& x) {
    // A crystal of 0 gives a ratio of 0 instead of a division by zero, and all three fields come
    // out as 0.
    const uint32_t r = crystal == 0 ? 0 : frequency / crystal;
    // Signed, so that a ratio below the divisor gives no wrapped Y.
    const struct { uint32_t divisor, w, x; } options[] = {{4, 0, 0}, {8, 0, 1}, {16, 1, 0}};
    for (const auto& o : options) {
        const int64_t candidate = static_cast<int64_t>(r / o.divisor) - 1;
        if (candidate < 63) {
            y = candidate < 0 ? 0 : static_cast<uint32_t>(candidate);
            w = o.w;
            x = o.x;
            return true;
        }
    }
    const int64_t last = static_cast<int64_t>(r / 32) - 1;
    w = 1;
    x = 1;
    // The fields are usable even when the request is out of reach: a ratio of 3200 gives 99, y is
    // held at 63, and the result is false.
    y = last < 0 ? 0 : last > 63 ? 63 : static_cast<uint32_t>(last);
    return last < 63;
}

int32_t Bdm32_Target::vtt_SetClockPeriod(double femtoseconds) {
    double period = femtoseconds;
    // Written as a negated range so that a NaN, which fails every comparison, also gets the
    // default.
    if (!(period >= kFastest && period <= kSlowest)) {
        TheScreen().Warning(
            "An attempt was made to set the clock frequency beyond the maximum allowed.  The clock "
            "is being set instead to a default value.",
            "");
        period = kDefault;
    }
    // Taken before the period is limited for display, so the board gets the true frequency. At 100
    // kHz, f is 100,000 while the recorded period becomes that of 250 kHz.
    const uint32_t f = static_cast<uint32_t>(std::trunc(1e15 / period));
    if (period > kLowestShown) {
        period = kLowestShown;
        if (TheSettings().is(ALERT_ON_LOW_BDM_FREQ)) {
            TheScreen().Warning(
                "The target's clock frequency is being set to a valid value for the target,\r\nbut below the "
                "250KHz "
                "minimum frequency supported by Vrex.\r\n\r\nCertain displayed frequency information will be "
                "invalid.\r\n\r\nThis message can be disabled in the Messages Options dialog box.",
                "");
        }
    }
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t x = 0;
    if (!SynthesizerFields(f, GetReferenceClock(), y, w, x)) {
        TheScreen().Warning("Requested CPU frequency exceeds bounds for the PLL based on the crystal ", "");
    }
    // While the processor runs, or with no board, only the recorded period changes.
    if (m_hardware && !m_freeRunning) {
        const uint32_t old = m_hardware->ReadWord(kSynthesizer, 5);
        // Y takes bits 8 to 13, X bit 14 and W bit 15, and the low byte keeps what was read. For y
        // = 31, w = 1, x = 0 the upper byte is 0x9F.
        m_hardware->WriteWord(kSynthesizer, (y << 8) + (x << 14) + (w << 15) + (old & 0xFFu), 5);
        m_hardware->Calibrate(0);
    }
    return Top_Target::vtt_SetClockPeriod(period);
}

// Direction 0 reads and 1 writes; anything else is ignored. The board's own settings are tried
// first, and those it does not take go to the base class.
int32_t Bdm32_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    if (data.direction != 0 && data.direction != 1) {
        return 0;
    }
    if (BoardSetting(data) == 0) {
        return 0;
    }
    return Top_Cpu32::vtt_SettingxAccess(data);
}

// Returns 0 when the setting was dealt with here, even if a value was unavailable or a write was
// ignored, and 1 to pass it on to the base class. An unavailable value on a read is marked by
// valid = 0.
int32_t Bdm32_Target::BoardSetting(Setting_Access_Data& data) {
    namespace s = setting_id;
    const int32_t id = data.id;
    const bool write = data.direction == 1;
    Bdm32_Hardware* hw = m_hardware.get();
    // Counters are handled before the hardware check, so they read as 0 without a board. Writes to
    // them are accepted and ignored.
    const bool counter = (id >= cpu32_reg::INSTRUMENT_FIRST && id <= 391) || (id >= 394 && id <= 396);
    if (counter) {
        if (!write) {
            // The counters lie in two id ranges with a gap: ids up to 391 count from
            // INSTRUMENT_FIRST, while 394 to 396 map to bdm_count::RESETS and the two after it.
            const int32_t index = id <= 391 ? id - cpu32_reg::INSTRUMENT_FIRST : id - 394 + bdm_count::RESETS;
            PutValue(data, hw ? hw->GetCounter(static_cast<uint32_t>(index)) : 0);
        }
        return 0;
    }
    if (!hw) {
        return 1;
    }
    const bool own = hw->OwnBoard();
    Bdm_Board_Config config;
    switch (id) {
    case s::BDM_PORT_NAME:
        if (!write) {
            data.text = bdm_port_name(hw->GetPort());
        }
        return 0;
    case s::BDM_SEND_DELAY:
        if (write) {
            hw->SetSendDelay(static_cast<int32_t>(WrittenValue(data)));
        } else {
            PutValue(data, static_cast<uint32_t>(hw->GetSendDelay()));
        }
        return 0;
    case s::BDM_PORT_ERRORS:
        if (!write) {
            PutValue(data, hw->GetErrorCount());
        }
        return 0;
    case s::BDM_OWN_BOARD:
        if (!write) {
            PutValue(data, own ? 1 : 0);
        }
        return write ? 1 : 0;
    case s::BDM_REVISION_MAJOR:
    case s::BDM_REVISION_MINOR:
    case s::BDM_BUILD_LETTER:
    case s::BDM_BYPASS_AVAILABLE:
    case s::BDM_JUMPER0:
    case s::BDM_JUMPER1:
        if (write) {
            return 1;
        }
        // These values exist only on the board type that OwnBoard recognises; for others the read
        // is answered, but marked as having no value.
        if (!own) {
            data.valid = 0;
            return 0;
        }
        PutValue(data, id == s::BDM_REVISION_MAJOR     ? static_cast<uint32_t>(hw->RevisionMajor())
                       : id == s::BDM_REVISION_MINOR   ? hw->RevisionMinor()
                       : id == s::BDM_BUILD_LETTER     ? hw->RevisionBuild()
                       : id == s::BDM_BYPASS_AVAILABLE ? (hw->BypassAvailable() ? 1u : 0u)
                       : id == s::BDM_JUMPER0          ? (hw->Jumper0() ? 1u : 0u)
                                                       : (hw->Jumper1() ? 1u : 0u));
        return 0;
    case s::BDM_BYPASS_READ:
    case s::BDM_BYPASS_WRITE: {
        const uint32_t flag = id == s::BDM_BYPASS_READ ? BDM_BYPASS_READ_ENABLED : BDM_BYPASS_WRITE_ENABLED;
        if (!write) {
            if (!own) {
                data.valid = 0;
                return 0;
            }
            // Reads as 1 only when the setting is on and the board can do it, so a stored setting
            // can still read as 0.
            PutValue(data, TheSettings().is(flag) && hw->BypassAvailable() ? 1u : 0u);
            return 0;
        }
        // Only the lowest bit counts: 3 asks for on, 2 for off. Turning on needs a suitable board,
        // while turning off is always stored.
        const uint32_t bit = WrittenValue(data) & 1u;
        if (bit && !own) {
            TheScreen().Warning("Unable to enable bypass mode because this is not Orvanta hardware", "");
        } else if (bit && !hw->BypassAvailable()) {
            TheScreen().Warning(
                "Unable to enable bypass mode because bypass mode is not available on this hardware version",
                "");
        } else {
            TheSettings().SetIs(flag, static_cast<int32_t>(bit));
        }
        if (own && hw->ReadBoardConfiguration(config) == 0) {
            data.valid = 0;
            config.pldBit = static_cast<uint8_t>(bit);
            hw->WriteBoardConfiguration(config);
        }
        return 0;
    }
    case s::BDM_PLD_BIT:
    case s::BDM_BUS_SIZE:
    case s::BDM_CLOCK:
    case s::BDM_WAIT_STATES: {
        // Read for writes too: the configuration goes back as a whole, so the fields not being
        // changed must hold the board's present values.
        const bool readable = hw->ReadBoardConfiguration(config) == 0;
        if (!write) {
            if (!readable) {
                data.valid = 0;
                return 0;
            }
            PutValue(data, id == s::BDM_PLD_BIT    ? config.pldBit
                           : id == s::BDM_BUS_SIZE ? config.busSize
                           : id == s::BDM_CLOCK    ? config.clockHz
                                                   : config.waitStates);
            return 0;
        }
        // With nothing valid to merge into, the write is dropped, yet still counts as handled.
        if (!readable) {
            return 0;
        }
        const uint32_t value = WrittenValue(data);
        if (id == s::BDM_PLD_BIT || id == s::BDM_BUS_SIZE) {
            data.valid = 0;
        }
        if (id == s::BDM_PLD_BIT) {
            config.pldBit = static_cast<uint8_t>(value & 1u);
        } else if (id == s::BDM_BUS_SIZE) {
            config.busSize = static_cast<uint8_t>(value & 1u);
        } else if (id == s::BDM_CLOCK) {
            config.clockHz = value;
        } else {
            config.waitStates = value;
        }
        hw->WriteBoardConfiguration(config);
        return 0;
    }
    default:
        return 1;
    }
}

// The settings belong to the hardware object, so without a board nothing is written here, and
// vtt_LoadSettings likewise reads nothing.
void Bdm32_Target::vtt_SaveSettings(Project_Section_Writer& writer) {
    if (m_hardware) {
        m_hardware->SaveSettings(writer);
    }
}

void Bdm32_Target::vtt_LoadSettings(Project_Section_Reader& reader) {
    if (m_hardware) {
        m_hardware->LoadSettings(reader);
    }
}
