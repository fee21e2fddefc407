#pragma once
// The TPU simulator target (TPU1, TPU2 and TPU3): the whole state of one TPU, its memory map of microcode,
// host registers and parameter RAM, the delivery of channel interrupts to a CPU's pending list, the
// time bases with their prescalers and the sixteen channels' hardware. One step is one microcycle, two
// clocks of the target.

#include "common/EventReg.h"
#include "engine/cpu32_tpu/Top_Tpu_Target.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/stimulus/Gate_List.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class Tpu_Sim_Behavior;
class Tpu_Sim_Scope_Data;
class Tpu_Vector;
class Top_Sim_Intr;
class Tpu_View;
class Flat_Static_File;

// The state the microengine and the scheduler share with the channel hardware.
struct Tpu_Channels {
    uint16_t match[16] = {};
    uint16_t capture[16] = {};
    uint8_t pinAction[16] = {};
    uint16_t lsl = 0;
    uint16_t tdl = 0;
    uint16_t previousTdl = 0;
    uint16_t mrl = 0;
    uint16_t previousMrl = 0;
    uint16_t mrle = 0;
    uint16_t sri = 0xFFFF;
    uint16_t me = 0xFFFF;
    uint16_t nextMe = 0xFFFF;
    uint16_t flag0 = 0;
    uint16_t flag1 = 0;
    uint16_t flag2 = 0;
    uint16_t captureTcr2 = 0;
    // Bit set: the channel's match time base is TCR2.
    uint16_t matchTcr2 = 0;
    uint16_t direction = 0;
    uint16_t previousInputs = 0;
    uint16_t tracedPins = 0;
    uint16_t pinStateLatch[3] = {};
    uint16_t matchOnEqual = 0;
    // The four flags side by side: the step tests them as one word.
    uint8_t pendingMrlNegation = 0;
    uint8_t pendingTdlNegation = 0;
    uint8_t pendingMatchWrite = 0;
    uint8_t pendingMrleSet = 0;
    int32_t pendingMrlChannel = 0;
    int32_t pendingTdlChannel = 0;
    int32_t pendingMatchChannel = 0;
    uint16_t pendingMatchValue = 0;
    int32_t pendingMrleChannel = 0;

    bool AnythingPending() const {
        static_assert(offsetof(Tpu_Channels, pendingMrleSet) ==
                      offsetof(Tpu_Channels, pendingMrlNegation) + 3);
        uint32_t flags = 0;
        std::memcpy(&flags,
                    reinterpret_cast<const unsigned char*>(this) + offsetof(Tpu_Channels, pendingMrlNegation),
                    sizeof flags);
        return flags != 0;
    }
};

// The microsequencer and the execution unit.
struct Tpu_Engine {
    uint16_t a = 0;
    uint16_t diob = 0;
    uint16_t sr = 0;
    uint16_t ert = 0;
    uint16_t p = 0;
    uint16_t aBus = 0;
    uint16_t bBus = 0;
    uint16_t result = 0;
    uint8_t dec = 0;
    uint8_t link = 0;
    uint8_t chan = 0;
    uint8_t z = 0;
    uint8_t c = 0;
    uint8_t n = 0;
    uint8_t v = 0;
    // Byte addresses inside the bank, -1 none.
    int32_t next = -1;
    int32_t ret = -1;
    int32_t prefetch = -1;
    int32_t executing = -1;
    int32_t mode = 3;
    uint8_t returnPending = 0;
    uint32_t flush = 0;
    uint32_t previousFlush = 0;
    int32_t h1 = 0;
    int32_t h2 = 0;
    int32_t h3 = 0;
    int32_t h4 = 0;
    int32_t called = 0;
    uint8_t prefetchRollover = 0;
    uint8_t currentRollover = 0;
    uint8_t returnRollover = 0;
    // Bit 0: CHAN written by the current microinstruction.
    uint32_t chanHistory = 0;
    // Bit 0 MRL, 1 TDL, 2 LSL, 3 HSQ1, 4 HSQ0 of the serviced channel at the thread's start.
    uint8_t branchPla = 0;
    int32_t tcr1Recency = 0;
    int32_t tcr2Recency = 0;
    uint16_t tcr1Before = 0;
    uint16_t tcr2Before = 0;
    uint16_t diobSnapshot = 0;
    uint8_t ertWritten = 0;
};

struct Tpu_Scheduler {
    // 0 select, 1 entry, 2 execute, 3 end.
    int32_t state = 0;
    int32_t countDown = 0;
    uint16_t srl = 0;
    uint16_t sgl = 0;
    int32_t serviced = -1;
    int32_t threadSteps = -1;
    int32_t lastThreadSteps = 0;
    int32_t slot = 0;
    int32_t level = 0;
    int32_t threadStart = -1;
    Time96 threadStartTime;
    // Twice the entry number of the current thread, -1 none.
    int32_t entryMark = -1;
    int32_t hsr = 0;
    int32_t waitChannel = -1;
};

struct Tpu_Thread_Stats {
    static constexpr int32_t NONE = -6;
    Time96 count[256];
    Time96 total[256];
    int32_t worst[256];
    int32_t worstAddress[256];
    Time96 worstTime[256];
    char channelText[16][100] = {};
    char tpuText[100] = {};
};

// One microinstruction's fields, decoded once; a format's absent fields hold their "none" values.
struct Tpu_Micro {
    uint32_t word = 0;
    uint8_t valid = 0;
    uint8_t format = 5;
    uint8_t aSrc = 15;
    uint8_t aDst = 15;
    uint8_t shift = 3;
    uint8_t srInhibit = 1;
    uint8_t flagInhibit = 1;
    uint8_t bSrc = 7;
    uint8_t carryInhibit = 1;
    uint8_t bTrue = 1;
    uint8_t eightBit = 0;
    uint8_t ramDir = 0;
    uint8_t ramMode = 3;
    uint8_t ramField = 0;
    uint8_t seq = 3;
    uint8_t writeMer = 1;
    uint8_t tdlNeg = 1;
    uint8_t mrlNeg = 1;
    uint8_t lslNeg = 1;
    uint8_t pac = 7;
    uint8_t psc = 3;
    uint8_t tbs = 15;
    uint8_t flagCtl = 7;
    uint8_t circ = 1;
    uint8_t fromP = 1;
    uint8_t sriCtl = 3;
    uint8_t matchOn = 3;
    uint8_t cond = 15;
    uint8_t polarity = 0;
    uint8_t flushInhibit = 1;
    uint8_t flow = 3;
    uint8_t imm = 0;
    int32_t target = 0;
};

struct Tpu_Time_Bases {
    uint16_t tcr1 = 0;
    uint16_t tcr2 = 0;
    int32_t tcr1Count = 0;
    int32_t tcr1Reload = 0;
    int32_t gatePhase = 3;
    int32_t tcr2Count = 0;
    int32_t tcr2Reload = 0;
    int32_t tcr2Level = 1;
    int32_t tcr2PreviousLevel = 1;
    int32_t countRising = 1;
    int32_t countFalling = 0;
    int32_t ungated = 1;
};

class Tpu_Sim_Target : public Top_Tpu_Target {
public:
    static constexpr int32_t TYPE_CODE = 147;
    static constexpr int32_t CONFIG_VIEW_KIND = 21;
    static constexpr int32_t SCOPE_DATA_KIND = 31;
    static constexpr int32_t NODE_TABLE_KIND = 2;
    static constexpr uint32_t NO_OPERATION = 0xFFFFFFFF;
    static constexpr uint32_t BREAKPOINT_MARKER = 0x473D376A;
    static constexpr int32_t TCR2_PIN = 111;
    static constexpr int32_t FIRST_CHANNEL_PIN = 112;

    Tpu_Sim_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~Tpu_Sim_Target() override;

    int32_t Step(int32_t& stopReason) override;
    // Step's every part, with no microcycle taken as a quiet one.
    int32_t StepInFull(int32_t& stopReason);
    // One microcycle, then as many more as the run loop's slice allows, each as a tick of its own would
    // run it; under reference stepping one microcycle a tick.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;
    void vtt_Reset() override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    bool vtt_SupportsTimers() override { return true; }
    bool vtt_IsIdle() override { return m_sched.state != 2; }
    int32_t vtt_GetPC() override;
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override;
    int32_t set_to_running(int32_t runType, int32_t count, int32_t extra) override;
    int32_t vtt_SetMemoryConfig(int32_t type, int32_t bytes) override;
    int32_t vtt_GetMemoryConfig(int32_t& type, int32_t& bytes) override;
    void vtt_UpdateVectorClock() override;
    bool vtt_IsTimeZero() override;
    Tpu_Vector* vtt_GetVector() override { return m_vector.get(); }
    Tpu_Sim_Scope_Data* vtt_GetScopeData() override { return m_scopeData.get(); }
    Tpu_Sim_Behavior* vtt_GetBehavior() override { return m_behavior.get(); }
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override;
    int32_t vtt_WritePinStates(const uint32_t (&states)[4]) override;
    int32_t vtt_GetInterruptFlags(int32_t channel, bool& pending, bool& enabled) override;
    int32_t vtt_ClearInterrupt(int32_t channel) override;
    int32_t vtt_LoadVectorFile(const char* path) override;
    int32_t vtt_ReadBehaviorFile(const char* path) override;
    int32_t vtt_SaveBehaviorFile(const char* path) override;
    int32_t vtt_VerifyAllBehavior() override;
    int32_t vtt_CreateEBehaviorFile(const char* path) override;
    int32_t vtt_CloseEBehaviorFile() override;
    int32_t vtt_AddEBehaviorPin(const char* pin) override;
    int32_t vtt_RunEBehaviorFile(const char* path) override;
    int32_t vtt_StopEBehaviorFile() override;
    int32_t vtt_SetEBehaviorPinTolerance(const char* pin, int32_t kind, double offset,
                                         double tolerance) override;
    int32_t vtt_SetEBehaviorGlobalTolerance(int32_t kind, double offset, double tolerance) override;
    bool vtt_IsBehaviorActive() override;
    bool vtt_IsEBehaviorRunning() override;
    bool vtt_IsEBehaviorRecording() override;
    void vtt_UpdateBehaviorData() override;
    int32_t vtt_CreateEBehaviorDiffFile(const char* path) override;
    int32_t vtt_CloseEBehaviorDiffFile() override;
    int32_t vtt_GetPinName(int32_t channel, char* name, size_t size) override;
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t asChannel) override;
    int32_t vtt_GetCurrentChannel(int32_t& channel) override;
    int32_t vtt_GetCurrentChannelText(char* text, size_t length) override;
    int32_t vtt_CreateIsrScripts() override;
    int32_t vtt_GetContextAddress(int32_t fieldId, uint32_t selection, uint32_t& address, Time96& time,
                                  uint8_t& found) override;
    int32_t vtt_GetThreadStatCount(uint32_t selection) override;
    int32_t vtt_PrintThreadStats(uint32_t selection, Flat_Static_File& text, int32_t first,
                                 int32_t last) override;
    int32_t vtt_GetThreadStatRow(uint32_t selection, int32_t line, uint32_t& codeAddress, uint32_t& context,
                                 Time96& start, uint8_t& covered) override;

    Tpu_View& GetConfigView() const { return *m_configView; }
    // The format (1 to 5) of the microinstruction at a code address.
    int32_t ClassifyFormat(uint32_t address);

    Tpu_Sim_Mem& GetTpuMem() const { return *m_mem; }
    Gate_List& GetGates() { return m_gates; }

    // ---- Microcode ----
    // The word for execution at a sequencer address: out-of-range addresses fetch word 0 after an error.
    uint32_t FetchMicrocode(int32_t address, bool trace);
    // The has-source warning when the executing address has no source; called a few times a thread, so in
    // line with the warning's text out of line.
    void CheckExecutingAddress(int32_t address) {
        const int32_t at =
            address == -1 ? address
                          : address + static_cast<int32_t>(Tpu_Sim_Mem::BANK_BYTES) * m_mem->GetCodeBank();
        uint16_t flags = 0;
        if (m_mem->GetWordFlags(static_cast<uint32_t>(at), flags) != 0 || (flags & mem_attr::CODE) == 0) {
            WarnNoSourceAtAddress();
        }
    }
    void WarnNoSourceAtAddress();

    // ---- Parameter RAM ----
    bool IsParameterValid(int32_t channel, int32_t parameter) const;
    uint16_t ReadParameter(int32_t channel, int32_t parameter, bool trace, bool warn);
    void WriteParameter(int32_t channel, int32_t parameter, uint16_t value, bool trace);

    // ---- Time bases and prescalers ----
    void UpdatePrescalers(bool construction);
    void ResetTimeBases(bool construction);
    void UpdateTimeBases() {
        if (m_time.tcr1Count-- == 1) {
            m_time.tcr1Count = m_time.tcr1Reload;
            ++m_time.tcr1;
        }
        if (--m_time.gatePhase < 0) {
            m_time.gatePhase = 3;
        }
        const int32_t level = (PinBit(TCR2_PIN) && (m_time.ungated || ((m_time.gatePhase >> 1) & 1))) ? 1 : 0;
        if (level != m_time.tcr2PreviousLevel &&
            ((m_time.countRising && level == 1) || (m_time.countFalling && level == 0))) {
            if (m_time.tcr2Count-- == 1) {
                m_time.tcr2Count = m_time.tcr2Reload;
                ++m_time.tcr2;
            }
        }
        m_time.tcr2Level = level;
        m_time.tcr2PreviousLevel = level;
    }
    // The field writes: a read-modify-write of the register and a prescaler update, with the warnings and
    // the refusals by TPU type.
    void WriteTcr1Prescaler(uint32_t value);
    void WriteTcr2Prescaler(uint32_t value);
    void WriteT2cg(uint32_t value);
    void WritePsck(uint32_t value);
    void WriteT2csl(uint32_t value);
    void WriteDiv2(uint32_t value);
    void WriteEpscke(uint32_t value);
    void WriteEpsck(uint32_t value);
    void WriteTcr2Psck2(uint32_t value);
    const Tpu_Time_Bases& TimeBases() const { return m_time; }
    Tpu_Time_Bases& TimeBases() { return m_time; }

    // ---- Channel hardware ----
    void UpdateChannelHardware();
    // UpdateChannelHardware for a microcycle in which it would change nothing but the inputs it last saw:
    // nothing pending, no input transition, no match to compare, no latch changed since the last one.
    void UpdateChannelHardwareIfNeeded() {
        const Tpu_Channels& c = m_ch;
        const uint16_t pins = ChannelPins();
        // One test of everything that would make the update do more (no branch a condition).
        const uint32_t busy =
            static_cast<uint32_t>(((pins ^ c.previousInputs) & ~c.direction) | (c.mrle & ~c.tdl & c.me) |
                                  (c.previousMrl ^ c.mrl) | (c.previousTdl ^ c.tdl) | (c.me ^ c.nextMe));
        if (!c.AnythingPending() && busy == 0) {
            m_ch.previousInputs = pins;
            return;
        }
        UpdateChannelHardware();
    }
    void ResetChannelHardware();
    Tpu_Channels& Channels() { return m_ch; }
    // Latch writes through their event registers.
    void SetLsl(uint16_t value);
    void SetTdl(uint16_t value);
    void SetMrl(uint16_t value);
    void SetMrle(uint16_t value);
    // What the microengine leaves for the next microcycle.
    void PendMrlNegation(int32_t channel);
    void PendTdlNegation(int32_t channel);
    void PendMatchWrite(int32_t channel, uint16_t value);
    void PendMrleSet(int32_t channel);
    const uint32_t (&CachedPins() const)[4] { return m_pins; }

    uint16_t ReadTpumcr() const { return m_tpumcr.Read16(); }
    uint16_t ReadTicr() const { return m_ticr.Read16(); }

    // ---- Microengine, scheduler and statistics ----
    Tpu_Engine& Engine() { return m_me; }
    const Tpu_Scheduler& Scheduler() const { return m_sched; }
    Tpu_Scheduler& Scheduler() { return m_sched; }
    Tpu_Thread_Stats& Stats() { return *m_stats; }
    void ResetSequencer();
    void ResetScheduler();
    // Runs one decoded microinstruction; the result is its sequencing control (3 for format 3).
    int32_t ExecuteMicro(uint32_t word);
    // Sets the sequencer to an address: the address itself and its successor, checked.
    void SetSequencer(int32_t address);
    void WriteEntryBank(uint32_t value);
    int32_t ReadEntryBank() const { return (Host16(m_tpumcr2) >> 5) & 3; }
    int32_t ChannelFunction(int32_t channel) const;
    // 0 and the two addresses; 1 for an argument out of range.
    int32_t EntryAddress(int32_t function, int32_t entry, uint32_t& entryWord, uint32_t& threadStart) const;
    // The text of a channel (0-15) or of the TPU (other): 0 active, 1 threads, 2 steps, other all three.
    const char* SummaryText(int32_t channel, int32_t type);
    void ClearWorstCaseThreads();
    // The first level of each of the seven slots from the present one on.
    const char* TimeSlotText();
    // Only the low 4 bits of the channel and 3 bits of the parameter reach the address.
    static uint32_t ParameterAddress(int32_t channel, int32_t parameter) {
        return tpu_reg::PARAMETER_RAM + 16u * (static_cast<uint32_t>(channel) & 15) +
               2u * (static_cast<uint32_t>(parameter) & 7);
    }
    // The worst-case thread of a channel: steps (NONE when none), start address and start time.
    void WorstCaseThread(int32_t channel, int32_t& steps, int32_t& address, Time96& time) const;

private:
    struct Stat_Row {
        int32_t entry = 0;
        uint32_t entryAddress = 0;
        uint32_t threadAddress = 0;
        Time96 count;
        Time96 total;
        int32_t worst = Tpu_Thread_Stats::NONE;
        Time96 worstTime;
        int32_t covered = 0;
        int32_t merged = 1;
    };

    bool PinBit(int32_t n) const { return ((m_pins[3 - n / 32] >> (n % 32)) & 1u) != 0; }
    // Microengine pieces.
    const Tpu_Micro& Decode(int32_t address, uint32_t word);
    int32_t CheckAddress(int32_t address, uint8_t& rollover, bool allowRollover);
    uint16_t ReadABus(uint32_t source);
    void ExecutionUnit(const Tpu_Micro& m);
    void WriteADestination(uint32_t destination);
    void WriteChan(uint32_t channel);
    void RamTransfer(const Tpu_Micro& m, uint32_t direction);
    void PinControl(uint32_t pac, uint32_t tbs, uint32_t psc);
    void ChannelControl(const Tpu_Micro& m);
    void FlowControl(const Tpu_Micro& m);
    void Branch(const Tpu_Micro& m);
    int32_t Sequence(int32_t result, bool returnWasPending);
    // Scheduler pieces.
    int32_t SchedulerStep(uint32_t word);
    // The step read HSRR at its start, and nothing before the selection changes it.
    uint16_t ServiceRequests() const {
        return static_cast<uint16_t>(((m_ch.tdl | m_ch.mrl) & ~m_ch.sri) | m_ch.lsl | m_hostRequests);
    }
    int32_t Select();
    int32_t ClearGrantLatches();
    void Enter(int32_t channel);
    void ReportEntryError(uint32_t entryAddress, int32_t entryBank);
    void EndThread();
    int32_t BuildStatRows(uint32_t selection);
    int32_t StatChannel(uint32_t selection) const;
    int32_t ChannelOf(const Setting_Access_Data& data, bool serviced) const;
    bool EngineSetting(Setting_Access_Data& data);
    bool ChannelSetting(Setting_Access_Data& data);
    bool SequencerSetting(Setting_Access_Data& data);
    void SetPinBit(int32_t n, bool on) {
        uint32_t& word = m_pins[3 - n / 32];
        const uint32_t bit = 1u << (n % 32);
        word = on ? (word | bit) : (word & ~bit);
    }
    // The pin word through its window, else its port; the step's own calls, not virtual.
    void ReadPins(uint32_t (&states)[4]);
    void WritePins(const uint32_t (&states)[4]);
    uint16_t ChannelPins() const { return static_cast<uint16_t>(m_pins[0] >> 16); }
    // Pins 1 to 4 (LSL, MRL, MRLE, TDL of the duplex channel) share the word of pin 0: its bits 1 to 4.
    uint32_t DuplexLatchPins(int32_t d) const {
        return (((uint32_t{m_ch.lsl} >> d) & 1u) << 1) | (((uint32_t{m_ch.mrl} >> d) & 1u) << 2) |
               (((uint32_t{m_ch.mrle} >> d) & 1u) << 3) | (((uint32_t{m_ch.tdl} >> d) & 1u) << 4);
    }
    uint16_t TimeBase(bool tcr2) const { return tcr2 ? m_time.tcr2 : m_time.tcr1; }
    void Capture(int32_t n, bool traceEvent);
    void WriteField(const U16_Mem_Reg& port, uint32_t mask, uint32_t shift, uint32_t value);
    bool RefuseOnType(int32_t lowestType, const char* text);
    void StartIsrScripts();
    void DeliverInterrupts();
    Top_Sim_Intr* InterruptList();
    // The host registers a step reads and the pin word, straight from their storage when a window of the
    // map reaches it (a failed resolve is not retried until the map's layout changes); the ports
    // otherwise.
    const uint8_t* WindowBytes(Mem_Window& window, uint32_t& failedGeneration, int32_t space,
                               uint32_t address, uint32_t width, bool withWrites) const {
        if (!window.Current() && !ResolveWindow(window, failedGeneration, space, address, withWrites)) {
            return nullptr;
        }
        return window.Holds(address, width) ? window.At(address) : nullptr;
    }
    bool ResolveWindow(Mem_Window& window, uint32_t& failedGeneration, int32_t space, uint32_t address,
                       bool withWrites) const;
    // Within a step the map's layout cannot change: the step checks the host window once, and when it
    // holds every host register (they all lie below HOST_REGISTERS_END) no register is checked again.
    static constexpr uint32_t HOST_REGISTERS_END = tpu_reg::TPUMCR3 + 2;
    const uint8_t* HostBytes(const Mem_Reg& port, uint32_t width) const {
        return HostAt(port.GetBase(), width);
    }
    // The same for a host register's address in the data space (all of them lie below HOST_REGISTERS_END).
    const uint8_t* HostAt(uint32_t address, uint32_t width) const {
        if (m_hostWindowChecked == HOST_WINDOW_HOLDS_ALL) {
            return m_hostWindow.At(address);
        }
        if (m_hostWindowChecked == HOST_WINDOW_CURRENT) {
            return m_hostWindow.Holds(address, width) ? m_hostWindow.At(address) : nullptr;
        }
        return WindowBytes(m_hostWindow, m_hostWindowFailed, tpu_reg::DATA_SPACE, address, width, false);
    }
    uint16_t Host16(const Mem_Reg& port) const {
        const uint8_t* p = HostBytes(port, 2);
        return p ? big_endian::Load16(p) : port.Read16();
    }
    uint32_t Host32(const Mem_Reg& port) const {
        const uint8_t* p = HostBytes(port, 4);
        return p ? big_endian::Load32(p) : port.Read32();
    }
    // Bit n set when channel n's priority field in the CPR pair equals the level (0 to 3).
    static uint16_t ChannelsAtLevel(uint32_t cpr, int32_t level);
    // Bit n set when channel n's two HSRR bits ask for a service.
    static uint16_t HostRequestBits(uint32_t hsrr) {
        uint32_t x = (hsrr | (hsrr >> 1)) & 0x55555555u;
        x = (x | (x >> 1)) & 0x33333333u;
        x = (x | (x >> 2)) & 0x0F0F0F0Fu;
        x = (x | (x >> 4)) & 0x00FF00FFu;
        return static_cast<uint16_t>(x | (x >> 8));
    }

    Tpu_Sim_Mem* m_mem;
    std::unique_ptr<Tpu_View> m_configView;
    Gate_List m_gates{NODE_TABLE_KIND};
    std::unique_ptr<Tpu_Vector> m_vector;
    std::unique_ptr<Tpu_Sim_Scope_Data> m_scopeData;
    std::unique_ptr<Tpu_Sim_Behavior> m_behavior;
    EventReg m_lslEvent;
    EventReg m_tdlEvent;
    EventReg m_mrlEvent;
    EventReg m_mrleEvent;
    U128_Mem_Reg m_pinPort;
    U16_Mem_Reg m_tpumcr;
    U16_Mem_Reg m_tpumcr2;
    U16_Mem_Reg m_tpumcr3;
    U16_Mem_Reg m_ticr;

    Tpu_Time_Bases m_time;
    Tpu_Channels m_ch;
    uint32_t m_pins[4] = {};
    uint8_t m_pinsDirty = 1;
    int32_t m_entryBankWrites = 0;
    Tpu_Engine m_me;
    Tpu_Scheduler m_sched;
    std::unique_ptr<Tpu_Thread_Stats> m_stats;
    std::unique_ptr<Tpu_Micro[]> m_decoded;
    Stat_Row m_statRows[16];
    int32_t m_statRowCount = 0;
    char m_slotText[100] = {};
    uint16_t m_hostRequests = 0;
    uint16_t m_lastTpumcr = 0;
    int32_t m_lastTpumcr23 = 0;
    uint16_t m_lastRequests = 0;
    uint16_t m_lastTicr = 0;
    uint8_t m_tpumcrChanged = 0;
    mutable Mem_Window m_hostWindow;
    mutable uint32_t m_hostWindowFailed = 0;
    static constexpr uint8_t HOST_WINDOW_UNCHECKED = 0;
    static constexpr uint8_t HOST_WINDOW_CURRENT = 1;
    static constexpr uint8_t HOST_WINDOW_HOLDS_ALL = 2;
    uint8_t m_hostWindowChecked = HOST_WINDOW_UNCHECKED;
    Mem_Window m_pinWindow;
    uint32_t m_pinWindowFailed = 0;
    // What the step found of its windows, kept while the map's layout stays: a window resolved in the map
    // over the map's own storage stays current as long as that layout does.
    struct Step_Windows {
        uint32_t generation = 0;
        uint8_t valid = 0;
        uint8_t host = HOST_WINDOW_UNCHECKED;
        uint8_t code = 0;
        // Valid, with the pin word and every host register in windows: a step may be a quiet one.
        uint8_t quiet = 0;
        // The last offset into the code window at which a whole word lies.
        uint32_t codeWordsEnd = 0;
        uint8_t* pins = nullptr;
    };
    Step_Windows m_stepWindows;
    // A microcycle in which no thread runs, no request waits to be selected, no input, latch or match
    // can change a channel, the pins and host registers are as the last step left them and nothing is
    // traced, logged or delivered: it only counts. False, having changed nothing, for any other.
    bool QuietMicrocycle();
    void RefreshStepWindows();
    void NoteCodeWindow();
    bool OwnWindow(const Mem_Window& window) const;
    mutable Mem_Window m_codeWindow;
    mutable uint32_t m_codeWindowFailed = 0;
    // Parameter RAM, which need not share the host registers' block.
    Mem_Window m_parameterWindow;
    uint32_t m_parameterWindowFailed = 0;
    uint32_t m_microcyclePeriod = 0;
    Time96 m_microcycle;
    // The microcycle lies in the time's low word.
    uint8_t m_microcycleSmall = 0;
    // Set where a microcycle's advance changed more than the time's low word.
    uint8_t m_timeCarried = 1;
    // The pin word's bytes as the step last read or wrote them through the window, and the words they
    // are: an unchanged word is not converted again.
    uint64_t m_pinRaw[2] = {};
    uint32_t m_pinsSeen[4] = {};
    // HSRR as last read and the channels it asks service for.
    uint32_t m_lastHsrr = 0;
    uint16_t m_lastHsrrBits = 0;
};
