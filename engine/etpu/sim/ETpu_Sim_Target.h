#pragma once
// The cycle-level simulator of one eTPU engine. One step is one microcycle (two system clocks): the
// fetch, the channel hardware, the microengine, the time bases, the pins and the interrupts, in that
// order. A dual-engine part is two such targets bound to each other; the module-level state lives in
// engine A.
//
// Speed: every code word keeps a compact entry that is cracked on its first execution and holds the
// word, the per-address marks, the execution record and the routine of each sub-operation, so a
// microinstruction is a short loop of direct calls. Fetches, parameter RAM and the pin word go through
// windows into block storage where the block only moves bytes.

#include "common/MersenneTwister.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/sim/ETpu_Channel_Hw.h"
#include "engine/etpu/sim/ETpu_Host_Registers.h"
#include "engine/etpu/sim/ETpu_Scheduler.h"
#include "engine/etpu/sim/ETpu_Thread_Counters.h"
#include "engine/etpu/sim/ETpu_Time_Bases.h"
#include "engine/etpu/sim/ETpu_Trace_Seam.h"
#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/stimulus/Gate_List.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ETpu_Sim_Target;
class Target_Factory;

using ETpuRoutine = void (*)(ETpu_Sim_Target& target, ETpuExecRecord& exec);

// What one code word runs, made when the word is first executed.
struct ETpuCompiledOp {
    ETpuExecRecord exec;
    int32_t count = 0;
    ETpuRoutine routines[kETpuMaxSubOps] = {};
    uint8_t ranks[kETpuMaxSubOps] = {};
};

struct ETpuCodeEntry {
    uint32_t word = 0;
    uint8_t state = 2; // 0 cracked
    uint8_t firstOfState = 0;
    uint8_t lastOfState = 0;
    std::unique_ptr<ETpuCompiledOp> op;
};

// The microengine's states, in the order a thread passes through them.
enum ETpuMicroState : int32_t {
    ME_IDLE = 0,     // no thread: each step selects
    ME_ENTERING = 1, // a thread is selected; the next step starts it
    ME_RUNNING = 2,  // one microinstruction per step
    ME_ENDING = 3,   // the thread ended or was made to; the next step closes it
    ME_ENDED = 4,    // closed; the next step releases the grant latches, then selects
};

// The microengine's state.
struct ETpuEngineState {
    ETpuMicroState state = ME_IDLE;
    ETpuMicroState previousState = ME_IDLE;
    int32_t countdown = 0;
    int32_t selected = -1;
    int32_t history[6] = {}; // 1..3 chan at the last microinstructions, 4 and 5 the serviced channel
    int32_t threadSteps = -1;
    int32_t lastThreadSteps = 0;
    int32_t threadRam = -1;
    int32_t lastRam = 0;
    Time96 threadStart;
    int32_t endAddress = -1;
    uint8_t selfLink = 0;
    int32_t iphStepMark = -2;
    uint8_t tprTicksChanged = 0;
    uint8_t flush = 0;
    int32_t branchPending = 0;
    int32_t previousBranchPending = 0;
    uint32_t target1 = 0;
    uint32_t target2 = 0;
    uint8_t rarValid = 0;
    uint8_t condition = 0;
    uint32_t mduCountdown = 0;
    uint32_t holdMach = 0, holdMacl = 0;
    uint8_t holdMz = 0, holdMc = 0, holdMn = 0, holdMv = 0;
    int32_t raceLength = 0;
    int32_t race[70] = {};
    int32_t timeSlot = 0;
    int32_t capturedHsr = 0;
    int32_t entryOffset = -1;
    uint32_t entryAddress = 0;
    // Pipeline words that read all ones after reset.
    uint32_t pipeline[2] = {0xFFFFFF, 0xFFFFFF};
};

// Per-channel state beyond the base's image, and the interrupt and module state.
struct ETpuSimChannels {
    U32EventReg lsr;
    U32EventReg matchEnable;
    uint32_t continuousCapture = 0;
    uint32_t configured = 0;
    std::array<uint32_t, 32> udcm{};
    std::array<uint8_t, 32> hsr{};
    std::array<uint8_t, 32> cfs{};
    std::array<uint16_t, 32> cpba{};
    uint32_t cprHigh = 0, cprLow = 0, etpd = 0, etcs = 0, odis = 0, opol = 0, fm1 = 0, fm0 = 0;
    uint32_t cisr = 0, ciosr = 0, cdtrsr = 0, cdtrosr = 0, cier = 0, cdtrer = 0;
    uint32_t clearCisr = 0, clearCiosr = 0, clearCdtrsr = 0, clearCdtrosr = 0;
};

struct ETpuSemaphore {
    uint8_t locked = 0;
    int32_t owner = NO_TARGET;
};

// A TCR2 value as an angle: whether it is below the ticks per cycle, its degrees and hundredths.
struct ETpuAngleText {
    bool inRange = false;
    int32_t degrees = 0;
    int32_t hundredths = 0;
};

// A match or capture value as the channel views show it, into the text: "%06X" counts from the time base
// when there is no angle, else the angle of the value.
void FormatETpuUnitText(char (&text)[16], uint32_t counts, const ETpuAngleText* angle);

// The texts that settings reads hand out.
struct ETpuSettingTexts {
    std::string timeSlots;
    char units[4][16] = {};
    char owner[80] = {};
    char fields[3][256] = {};
    char memorySize[24] = {};
};

class ETpu_Sim_Target : public Top_ETpu_Target {
public:
    static constexpr int32_t TYPE = 148;
    static constexpr int32_t MEM_MAP_ID = 39;
    static constexpr uint32_t BREAKPOINT_OPCODE = 0xE010001C;
    static constexpr uint32_t FLUSHED_OPCODE = 0x4FFFFFFF;
    static constexpr int32_t CODE_WORDS = 16384;
    static constexpr int32_t HOST_WORDS = 768;

    ETpu_Sim_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~ETpu_Sim_Target() override;

    int32_t Step(int32_t& stopReason) override;
    // Microcycles until another partner is due, the run must stop or a microcycle did something the
    // rest of the simulation may react to; one a tick when single-stepped. A bound pair runs both
    // engines in the tick of the one popped first, in the order the cue would give them.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;
    void vtt_Reset() override;
    int32_t vtt_BindSlave(Top_Target* other, int32_t mode) override;
    int32_t vtt_BindToMaster(Top_Target* other, int32_t mode) override;
    int32_t vtt_GetPC() override;
    // The two latest addresses after an instruction that begins a state (older, newer); -1 when none.
    int32_t vtt_GetLastAddresses(uint32_t& older, uint32_t& newer) override {
        older = m_pcHistory[0];
        newer = m_pcHistory[1];
        return 0;
    }
    bool vtt_IsIdle() override;
    int32_t vtt_GetReturnAddress() override {
        return m_me.rarValid ? static_cast<int32_t>(m_regs.rar) : NO_ADDRESS;
    }
    int32_t vtt_GetCurrentChannel(int32_t& channel) override {
        channel = static_cast<int32_t>(m_regs.chan);
        return 0;
    }
    int32_t vtt_InternalMemAccess(Mem_Access_Data& request) override;
    int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t space, uint8_t* bytes,
                                  uint8_t* faults) override;
    int32_t vtt_WriteInternalImage(const uint8_t* bytes, uint32_t length, int32_t space, uint32_t offset,
                                   uint8_t* faults) override;

    bool vtt_IsMduBusy() override { return m_me.mduCountdown != 0; }
    bool vtt_IsInThread(bool& firstInstruction) override {
        firstInstruction = m_me.state == ME_RUNNING && m_me.previousState != ME_RUNNING;
        return m_me.state == ME_RUNNING;
    }
    int32_t GetNthChan(int32_t step) override;
    void vtt_WriteTpr(uint32_t value) override;
    uint32_t vtt_ReadTpr() override;

    // The microengine.
    template <bool Quiet = false> int32_t RunMicroEngine();
    int32_t RunThreadStep();
    // Its body, inline where a quiet microcycle runs it (ETpu_Sim_Thread_Step.h).
    int32_t RunThreadStepInline();
    int32_t ChangeThreadState();
    int32_t StartThread();
    int32_t EndThread();
    int32_t StartThreadInline();
    template <bool Quiet> int32_t ChangeThreadStateInline();
    template <bool Quiet = false> int32_t EndThreadInline();
    void ExecuteMicroInstruction();
    void ResetMicroEngine();
    void ClearPipeline();
    void ReportRaceCondition();

    bool ProbeMemoryEnd(uint32_t end, int32_t space);
    void CheckETpuTypeMem();

    // Sub-operation support.
    void RaiseGlobalException(const char* text);
    // eTPU2-only operations: true on an eTPU2 engine, else the global exception with the text.
    bool RequireETpu2(const char* text);
    // A bus, address or privilege fault on a parameter-RAM access; the activity names where it happened.
    void ReportInvalidPramAccess(const char* activity);
    void LockSemaphore(int32_t owner, int32_t number);
    void FreeSemaphore(int32_t owner);
    bool HoldsSemaphore(int32_t owner) const;
    int32_t GetSemaphore(int32_t number, int32_t& owner) const;
    void ApplyChannelMode(int32_t channel);
    void CheckPdcmMode(int32_t channel);
    void SetOutputPin(int32_t channel, bool high) {
        const uint32_t bit = 1u << (channel & 31);
        m_pins[2] = high ? m_pins[2] | bit : m_pins[2] & ~bit;
    }
    bool OutputPin(int32_t channel) const { return ((m_pins[2] >> (channel & 31)) & 1u) != 0; }
    bool InputPin(int32_t channel) const;
    void MarkCode(uint32_t address, int32_t kind);

    // Forced threads, served before any request the scheduler sees: the channel, and the code address
    // its thread starts at without an entry-table lookup or preload.
    void QueueThread(int32_t channel, uint32_t address);
    int32_t QueuedThreads() const { return m_queueLength; }
    // Each selected thread goes to the back of the queue again, so the engine never idles.
    void RepeatQueuedThreads(bool on) { m_repeatQueue = on ? 1 : 0; }

    ETpuEngineState& Engine() { return m_me; }
    const ETpuThreadCounters& ThreadCounters() const { return m_threadCounters; }
    const ETpuEngineState& Engine() const { return m_me; }
    ETpuSimChannels& SimChannels() { return m_sim; }
    const ETpuCodeEntry& CodeEntry(uint32_t pc) const { return m_code[(pc >> 2) & (CODE_WORDS - 1)]; }
    // The last executed word cracked afresh into a full opcode, for the views that show its fields.
    const ETpuOpcode& CrackLastOpcode();
    ETpu_Trace_Seam& Trace() { return m_trace; }
    // Where the pins are logged; none gives the target's own logic-analyzer data back.
    void SetScopeSeam(Tpu_Sim_Scope_Data* seam) { m_scope = seam ? seam : vtt_GetScopeData(); }
    const uint32_t (&Pins())[4] { return m_pins; }
    uint32_t* PinWords() { return m_pins; }
    uint32_t& SavedMatch(bool unitA) { return unitA ? m_savedMatchA : m_savedMatchB; }
    ETpu_Sim_Target* EngineA() const { return m_engineA; }
    ETpu_Sim_Target* EngineB() const { return m_engineB; }
    ETpu_Sim_Target* Partner() const { return m_partner; }
    uint32_t GetScmSize() const { return m_engineA->m_scmSize; }
    int32_t GetDataBlocks() const { return m_dataBlocks; }
    bool HasOffDataRegister() const { return m_engineA->m_offDataPresent != 0; }
    uint8_t& GlobalException() { return m_mge; }
    uint8_t& IllegalInstruction() { return m_ilf; }
    // Sets an interrupt or exception flag of the status word; a quiet burst ends at the microcycle, as a
    // burst that compares the status word would at a change.
    void RaiseStatus(uint8_t& flag) {
        flag = 1;
        m_burstBreak = 1;
    }
    void RaiseStatus(uint32_t& word, uint32_t& overflow, uint32_t bit) {
        if (word & bit) {
            overflow |= bit;
        }
        word |= bit;
        m_burstBreak = 1;
    }
    const ETpuSemaphore& Semaphore(int32_t n) const { return m_engineA->m_semaphores[n & 3]; }
    // A target switch: one step per tick instead of bursts.
    void SetSingleStepped(bool on) { m_singleStepped = on ? 1 : 0; }

    // Logic-analyzer data: the pin word (and, under extra state logging, the channel-detail words)
    // logged forced, for the behaviour commands.
    void vtt_UpdateBehaviorData() override;
    const uint32_t (&ChannelDetail(int32_t word) const)[4] { return m_detail[word & 1]; }

    // Host-interface register words (engine-relative dispatch through engine A for module state).
    uint32_t ReadHostWord(uint32_t wordOffset);
    void WriteHostWord(uint32_t wordOffset, uint32_t value);

    // Channel hardware: the match and transition logic updated once per step before the microengine.
    void UpdateChannelHardware();
    // What UpdateChannelHardware does after the time bases' matches are walked; quiet bursts take a lone
    // new match A on a path of its own.
    template <bool Quiet = false> void UpdateChannelLatches();
    void SetChannelModeBits(int32_t channel, int32_t mode, uint16_t values);
    void UpdateEnableMasks();
    // The two recomputes a written latch or enable asks for, inline where a quiet microcycle runs them.
    [[gnu::always_inline]] void EnableMasksInline();
    // The two match enable masks again where only the match enables changed since the last recompute.
    [[gnu::always_inline]] void MatchEnableMasksInline() {
        const uint32_t me = m_sim.matchEnable.Get();
        m_hw.mrlAMay = (m_channels.ipacA2.Get() | me) & m_hw.mrlARest;
        m_hw.mrlBMay = (m_channels.ipacB2.Get() | me) & m_hw.mrlBRest;
    }
    [[gnu::always_inline]] void ServiceRequestsInline();
    void DetectTransition(int32_t channel, int32_t event);
    void DoMatchA(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
                  bool suppressTransition);
    void DoMatchB(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
                  bool suppressTransition);
    void DoCapture(int32_t unit, int32_t channel);
    void DoPinAction(int32_t kind, uint32_t opac, int32_t channel);
    // The same for a unit or kind known where they are called.
    template <bool UnitA>
    void Match(int32_t channel, bool suppressPin, bool suppressCapture, uint32_t inputs,
               bool suppressTransition);
    template <bool UnitA> void Capture(int32_t channel);
    template <bool OnMatch> void PinAction(uint32_t opac, int32_t channel);
    // UpdateChannelLatches for the one new unit A match of a channel, as it mostly has, with the masks of
    // the modes as they were before its latch was set.
    void OneMatchEventA(int32_t channel, uint32_t inputs, uint32_t tcap, uint32_t mcap);
    void ResetChannelHardware();
    // The channels whose latches request match or transition service, as the mode and MTD allow.
    uint32_t MatchTransitionRequests() const;
    ETpuChannelHw& ChannelHw() { return m_hw; }
    const ETpuChannelHw& ChannelHw() const { return m_hw; }
    // Parameter RAM of the RAM sub-operations: a window into the block where the map resolves one, else a
    // memory request; every access traced by its class, a faulted one reported with the activity.
    uint32_t ReadPram(uint32_t address, uint32_t kind, const char* activity);
    // The same read inlined where the sub-operations are compiled; only that file may call it.
    uint32_t ReadPramInline(uint32_t address, uint32_t kind, const char* activity);
    void WritePram(uint32_t address, uint32_t kind, uint32_t value, const char* activity);
    // The link write: link = the low byte; bits 7..6 pick the engine (this one, engine A, engine B, the
    // other), bits 4..0 the channel whose link service request is set.
    void EivAbdLink(uint32_t value);
    // Bit 0 of the last "+,>>1" sum, which the sr shift of a later instruction takes in.
    uint8_t& ShiftStash() { return m_shiftStash; }
    // Set while time base 0 (TCR1) or 1 (TCR2) is imported from the STAC bus: microcode may not write it.
    uint8_t& TcrImported(int32_t counter) { return m_tcrImported[counter & 1]; }
    // Test vectors and logic gates.
    Gate_List& Gates() { return *m_gates; }
    // For idle skipping: the vectors' steps to their next change, and whether gates need every step.
    uint64_t VectorStepsToNextChange() const { return m_vector->StepsToNextChange(); }
    bool GatesPlaced() const { return m_gates->HasGates(); }

    uint32_t m_ecr = 0;
    uint32_t m_tbcr = 0;
    uint32_t m_redcr = 0;
    uint8_t m_gtbe = 0;
    uint32_t m_mcrBits = 0; // bits 9 and 6
    uint8_t m_gecRequest = 0;

    // Scheduler and entry decoding.
    void UpdateServiceRequests();
    // The channel to enter in this time-slot row, or -1; requestsCurrent when the service requests were
    // updated with nothing changed since.
    int32_t SelectChannel(int32_t row, bool requestsCurrent = false);
    int32_t SelectInPriority(int32_t level, uint32_t candidates);
    // Sets updated when it updated the service requests.
    int32_t ReleaseGrantLatches(bool* updated = nullptr);
    // The two above inline (ETpu_Scheduler_Inline.h).
    int32_t SelectChannelInline(int32_t row, bool requestsCurrent);
    int32_t ReleaseGrantLatchesInline(bool* updated);
    // False when the channel's condition selects no entry (nothing is entered).
    // Quiet: within a quiet burst, where the code window kept for the fetch serves the entry word.
    template <bool Quiet = false> bool DoEntry(int32_t channel);
    void ResetEntryTable();
    void ResetSchedulerLatches();
    std::string GetTimeSlotText() const;
    int32_t GetFunctionNumber(int32_t channel, int32_t& function);
    int32_t GetEntryAddress(int32_t function, int32_t entry, uint32_t& entryAddress, uint32_t& codeAddress);
    ETpuScheduler& Scheduler() { return m_sched; }
    const ETpuScheduler& Scheduler() const { return m_sched; }
    // Host-interface side of the time bases: the reconfiguration flag that TBCR, REDCR and GTBE writes
    // raise, the angle-mode setter and the STAC bus.
    uint8_t& TimeBaseReconfigure() { return m_timeBaseReconfigure; }
    void SetAngleMode(uint32_t am);
    uint32_t GetStacValue(int32_t serverId) const;
    // Bit 122 of the pin word, in the current word and in the pin memory.
    void SetHsrPin(bool on);

    // Time bases and angle clock.
    void UpdateTimeBases();
    bool CountTimeBasesOnClock();
    // Its counts alone, where its checks held.
    void CountOnClock();
    // CountOnClock in a quiet burst, where nothing configures the time bases: a base on a prescaler of one
    // counts every microcycle without its countdown.
    void CountQuiet();
    void CountTracedTimeBasesOnClock();
    void UpdateTimeBaseConfig();
    void ResetAngleClock();
    int32_t vtt_GetAngle(Target_Angle& angle, int32_t& degreesPerCycle) override;
    // 1 when no angle conversion applies; degrees and hundredths of a TCR2 value otherwise.
    int32_t Tcr2ToDegrees(uint32_t value, bool& inRange, uint32_t& degrees, uint32_t& hundredths);
    int32_t GetAngleDegrees(double& degrees);
    // Whether channel 0 can detect a physical pin transition now: 5 open, else the reason's code.
    int32_t GetChannelBlockedText(const char*& text) const;
    // The setting ids of the time bases and the angle clock; true when the id was one of them.
    bool TimeBaseSettingAccess(Setting_Access_Data& d);
    ETpuTimeBases& TimeBases() { return m_tb; }
    const ETpuTimeBases& TimeBases() const { return m_tb; }
    // Idle skipping: how many of the next microcycles would do nothing but count (at most limit), deriving
    // the enable masks the next step would derive first; and taking that many at once.
    uint64_t IdleStepsAhead(uint64_t limit);
    void SkipIdleSteps(uint64_t steps);

    // Settings and register access by id; ids not answered here go to the base.
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    // The angle clock's counts for the timer settings the base answers.
    void GetAngleCounts(uint32_t& cycles, uint32_t& tooth) const override {
        cycles = m_tb.cycleCount;
        tooth = m_tb.toothCount;
    }
    // What a TCR2 value is as an angle; false when no angle conversion applies.
    bool SettingTcr2Angle(uint32_t value, ETpuAngleText& angle);
    // The thread statistics of the views; false while they are unavailable.
    bool ThreadStatisticsAccess(Setting_Access_Data& data, int32_t channel);

    // ---- Thread statistics, worst-case threads and names (ETpu_Thread_Stats.cpp) ----
    struct Thread_Stat_Row {
        int32_t entry = 0;
        uint32_t entryAddress = 0;
        uint32_t codeAddress = 0;
        int32_t longest = ETpuThreadCounters::NO_LONGEST;
        int32_t ram = ETpuThreadCounters::NO_RAM;
        Time96 count;
        Time96 total;
        Time96 start;
        int32_t covered = 0;
        int32_t merged = 1;
    };
    // Selection word: bits 4..0 a channel, bit 5 the serviced channel, bit 6 sorted by code address and
    // merged, bit 13 function mode with the function in bits 12..8.
    static constexpr uint32_t STAT_SERVICED = 0x20;
    static constexpr uint32_t STAT_SORTED = 0x40;
    static constexpr uint32_t STAT_FUNCTION = 0x2000;
    int32_t vtt_GetThreadStatCount(uint32_t selection) override;
    int32_t vtt_PrintThreadStats(uint32_t selection, Flat_Static_File& text, int32_t first,
                                 int32_t last) override;
    int32_t vtt_GetThreadStatRow(uint32_t selection, int32_t line, uint32_t& codeAddress, uint32_t& context,
                                 Time96& start, uint8_t& covered) override;
    int32_t vtt_GetContextAddress(int32_t fieldId, uint32_t selection, uint32_t& address, Time96& time,
                                  uint8_t& found) override;
    // The rows of the selection into the row table; the row count.
    int32_t BuildThreadStatRows(uint32_t selection);
    const Thread_Stat_Row& ThreadStatRow(int32_t n) const { return m_statRows[static_cast<size_t>(n & 31)]; }
    void GetLongestThread(int32_t channel, int32_t& found, int32_t& steps, int32_t& ram, Time96& start,
                          uint32_t& address);
    // 0..31 a channel's text, any other index the text of all channels.
    void GetUtilizationText(int32_t index, const char*& text);
    void VerifyWorstCaseThread(const char* location, const char* name, int32_t steps, int32_t ram);
    int32_t GetThreadName(int32_t function, char* buffer, size_t length);
    void GetCodeLabel(uint32_t address, char* buffer, size_t length);
    // The longest-thread records back to none; counts, totals and start times stay.
    void ClearWorstCaseThreads();

    // ---- Queries, script commands, breakpoint conditions (ETpu_Sim_Queries.cpp, ETpu_Sim_Script.cpp) ----
    bool vtt_SupportsTimers() override { return true; }
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override;
    int32_t vtt_GetFramePointer() override;
    int32_t vtt_GetFunctionNumber() override;
    int32_t vtt_GetCurrentChannelText(char* buffer, size_t size) override;
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override;
    int32_t vtt_WritePinStates(const uint32_t (&states)[4]) override;
    int32_t vtt_GetInterruptFlags(int32_t source, bool& pending, bool& enabled) override;
    int32_t vtt_ClearInterrupt(int32_t source) override;
    int32_t vtt_CreateIsrScripts() override;
    int32_t vtt_ReadComplexBkpntData(const ConditionData& condition, int32_t& result) override;
    int32_t vtt_GetChannelInfo(int32_t channel, int32_t& function, int32_t& frameBase) override;
    const char* vtt_GetEngineName() override;
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;

private:
    void ApplyVersionFeatures();
    void Crack(ETpuCodeEntry& entry, uint32_t word);
    // The current opcode cracked into the entry of the pc, with the state marks of its address: once a
    // word, out of the burst loop.
    [[gnu::noinline, gnu::cold]] void CrackWithMarks(ETpuCodeEntry& entry);
    bool FetchWord(uint32_t pc, uint32_t& word);
    // True when the pin window served the read (whole and current).
    bool ReadPinWord();
    // What the two above do when no window into block storage serves them, or the fetch is traced.
    bool FetchWordSlow(uint32_t pc, uint32_t& word);
    void ReadPinWordSlow();
    void WritePinWord();
    // The fetch as a memory request, recorded when traced.
    bool FetchWordRequest(uint32_t pc, uint32_t& word, bool traced);
    // What Step does; the burst loop runs it inline. Held: in a tick's loop, which may keep the pin word
    // (m_pinsHeld). Quiet: a lone engine's burst where QuietBurst held before the microcycle, with the
    // status word the one before it left.
    template <bool Held, bool Quiet = false> int32_t Microcycle(uint32_t& status);
    [[gnu::noinline, gnu::cold]] void WarnInvalidFetch();
    // Nothing of what a microcycle asks beyond its own work and its nodes' reads (expression nodes read
    // through the evaluator, extra state logging, gates, the
    // global exception clear, interrupt enables and clears, time bases off the clock, the pin, count and
    // fetch records, a code window to resolve again) applies: all of it changes only between ticks.
    bool QuietBurst();
    // The pin section of Microcycle: the indicator bits, then a changed pin word logged and stored.
    template <bool Held, bool Quiet> void LogChangedPins(bool pinsWindowed);
    // Logic-analyzer flag bits of the pin word: TCR1 and TCR2 bit 0, the angle-clock state.
    static constexpr uint32_t kIndicatorBits = 0x6u | (0x7u << 5);
    void MergeIndicatorBits() {
        m_pins[0] = (m_pins[0] & ~kIndicatorBits) | ((m_regs.tcr1 & 1u) << 1) | ((m_regs.tcr2 & 1u) << 2) |
                    ((static_cast<uint32_t>(m_regs.anglePll) & 7u) << 5);
    }
    uint32_t StatusWord() const { return m_sim.cisr ^ (m_sim.cdtrsr << 1) ^ m_mge ^ (uint32_t{m_ilf} << 1); }
    void ApplyInterrupts();
    // Test vectors and logic gates: once per microcycle, after the time bases; and at reset.
    void StepVectorsAndGates() {
        m_vector->step(m_pins);
        if (m_gates->HasGates()) {
            if (m_gates->IsExtended() && m_partner) {
                m_gates->EvaluateETpu(m_pins, *m_partner);
            } else {
                m_gates->Evaluate(m_pins);
            }
        }
    }
    void ResetVectorsAndGates();
    // Logic-analyzer data (ETpu_Sim_Logging.cpp).
    void BuildChannelDetail();
    void LogStepPins();
    void ResetLogDetail();
    uint32_t RandomWord24();
    uint32_t RandomWord32();
    // Two clock periods at once: two saturating additions overflow exactly when their sum does. Inlined
    // into the burst loop, where a call each microcycle costs more than the addition.
    // Quiet: a quiet burst's microcycle, which marks a change beyond the low word for the burst's copy.
    template <bool Quiet = false> [[gnu::always_inline]] void AdvanceTime() {
        if constexpr (Quiet) {
            // The same test with the burst's bound: below it, the time is unflagged and the sum stays in
            // the low word.
            if (const uint32_t now = GetTime().low; now < m_quietLowLimit) {
                SetNextEventTimeLow(now + m_quietStep);
                return;
            }
        }
        const uint64_t low = uint64_t{GetTime().low} + 2 * uint64_t{GetClockPeriod()};
        // Almost always: an unflagged time whose low word takes the sum.
        if ((low >> 32) == 0 && GetTime().saturated == 0) {
            SetNextEventTimeLow(static_cast<uint32_t>(low));
            return;
        }
        if (Quiet) {
            m_timeCarried = 1;
        }
        Time96 time = GetTime();
        if (time.IsSaturation()) {
            return;
        }
        time.low = static_cast<uint32_t>(low);
        const uint32_t carry = static_cast<uint32_t>(low >> 32);
        if (carry != 0) {
            const uint64_t middle = uint64_t{time.middle} + carry;
            time.middle = static_cast<uint32_t>(middle);
            if ((middle >> 32) != 0 && ++time.high == 0) {
                time = Time96::Saturation();
            }
        }
        SetTime(time);
    }

    std::unique_ptr<ETpuCodeEntry[]> m_code;
    ETpuCodeEntry* m_lastEntry = nullptr;
    std::unique_ptr<ETpuOpcode> m_scratch;
    ETpuEngineState m_me;
    ETpuSimChannels m_sim;
    uint32_t m_pins[4] = {};
    uint32_t m_loggedPins[4] = {};
    // Channel-detail words A and B (LSR, MRLE, MRL, TDL of each channel) and their last-logged copies.
    uint32_t m_detail[2][4] = {};
    uint32_t m_loggedDetail[2][4] = {};
    ETpu_Trace_Seam m_trace;
    Tpu_Sim_Scope_Data* m_scope = vtt_GetScopeData();
    ETpu_Sim_Target* m_partner = nullptr;
    ETpu_Sim_Target* m_engineA = this;
    ETpu_Sim_Target* m_engineB = nullptr;
    ETpuSemaphore m_semaphores[4];
    uint8_t m_mge = 0;
    uint8_t m_ilf = 0;
    uint32_t m_scmSize = 31;
    int32_t m_dataBlocks = 6;
    uint8_t m_offDataPresent = 0;
    uint8_t m_outputPinVectoring = 0;
    uint8_t m_revision[4] = {1, 1, 1, 1};
    uint8_t m_singleStepped = 0;
    // Set by a microcycle that ends a burst.
    uint8_t m_burstBreak = 0;
    // Set where the advance of a quiet burst's microcycle may have changed more than the time's low word.
    uint8_t m_timeCarried = 0;
    // Within a quiet burst: the time of a microcycle, and the low words from which its advance carries
    // (none below for a flagged time); taken whenever the whole time is copied.
    uint32_t m_quietStep = 0;
    uint32_t m_quietLowLimit = 0;
    void KeepTimeLimit() {
        const uint64_t step = 2 * uint64_t{GetClockPeriod()};
        m_quietStep = static_cast<uint32_t>(step);
        m_quietLowLimit = GetTime().saturated != 0 || step > UINT32_MAX ? 0
                          : step == 0                                   ? UINT32_MAX
                                      : static_cast<uint32_t>((uint64_t{1} << 32) - step);
    }
    // Within a quiet burst: whether the engine has discrete nodes.
    uint8_t m_quietNodes = 0;
    // Within a quiet burst: whether TCR1 and TCR2 count at every microcycle (enabled, prescaler of one).
    uint8_t m_quietTcr1Each = 0;
    uint8_t m_quietTcr2Each = 0;
    MersenneTwister m_random;
    uint32_t m_cdcr = 0;
    uint32_t m_misccmpr = 0;
    static constexpr int32_t QUEUE_SIZE = 32;
    int32_t m_queue[QUEUE_SIZE][2] = {};
    uint8_t m_repeatQueue = 0;
    int32_t m_queueLength = 0;
    uint32_t m_currentOpcode = 0;
    uint32_t m_savedMatchA = 0;
    uint32_t m_savedMatchB = 0;
    ETpuThreadCounters m_threadCounters;
    uint32_t m_layoutSeen = 0;
    Mem_Window m_codeWindow;
    // The code window for a quiet burst's fetch: a word at an offset below the count from the first
    // address is whole in it. Taken again wherever the window is resolved.
    const uint8_t* m_fetchStorage = nullptr;
    uint32_t m_fetchFirst = 0;
    uint32_t m_fetchCount = 0;
    void KeepFetchBounds() {
        const Mem_Window& w = m_codeWindow;
        const bool whole = w.storage && w.last >= w.first && w.last - w.first >= 3;
        m_fetchStorage = w.storage;
        m_fetchFirst = w.first;
        m_fetchCount = whole ? w.last - w.first - 2 : 0;
    }
    Mem_Window m_pinWindow;
    // Scheduler, entry and host-register dispatch.
    friend struct ETpuHostRegisters;
    ETpuScheduler m_sched;
    // Read-only: the entry may resolve blocks whose writes are not plain byte moves.
    Mem_Window m_entryPramWindow;
    const ETpuHostEntry* m_hostTable = ETpuHostTable();
    uint8_t m_timeBaseReconfigure = 1;
    uint32_t EntryRead(uint32_t address, int32_t space, uint32_t kind, Mem_Access_Data* held, int32_t& count,
                       bool& faulted);
    uint32_t EntryReadFast(uint32_t address, int32_t space, uint32_t kind, bool traced, Mem_Access_Data* held,
                           int32_t& count, bool& faulted);
    Mem_Access_Data m_entryHeld[4];
    // Channel hardware state; the recompute flag is registered with the latches at construction.
    ETpuChannelHw m_hw;
    void WatchChannelRegisters();
    // Arithmetic and parameter-RAM sub-operation state.
    uint32_t ReadPramSlow(uint32_t address, uint32_t kind, const char* activity);
    Mem_Window m_pramWindow;
    uint8_t m_shiftStash = 0;
    uint8_t m_tcrImported[2] = {};
    uint32_t m_pcHistory[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    // The pin window, when resolved, covers the whole pin word.
    uint8_t m_pinWindowWhole = 0;
    // Within a tick: the pin word is what the last microcycle stored into the pin window, so the next
    // one need not read it back; and whether that may be kept, which a pair's own windows decide.
    uint8_t m_pinsHeld = 0;
    uint8_t m_pinsHoldable = 1;
    bool PinWindowsApart() const;
    // Test vectors and logic gates.
    std::unique_ptr<Gate_List> m_gates = std::make_unique<Gate_List>(3);
    // Time bases and angle clock.
    ETpuTimeBases m_tb;
    uint32_t ImportStac(int32_t serverId) const;
    void ServerCheck(int32_t counter, int32_t serverId);
    void AngleClockStep(bool tcr1Incremented, uint8_t tcrclk);
    void AdvanceAngle(bool lastPending, bool missing);
    void AngleTick();
    bool ProcessTooth(bool lastPending, bool missing);
    bool PhysicalTooth(uint8_t tcrclk);
    void ReloadAngleCountdown();
    void ApplyTprBuffer();
    void SetIndicatorBit(int32_t node, bool on);
    bool TimeBasesCountOnlyClock() const;
    // Whether the discrete nodes would record nothing in the idle microcycles a skip takes.
    bool NodesKeepThroughSkip();
    void AdvanceTimeBy(uint64_t steps);
    // Inside a burst: takes the idle microcycles ahead at once (both engines of a bound pair, by the same
    // count) within what the burst could still run, less the reserve kept for steps that must follow;
    // false when there were none.
    bool SkipIdleInBurst(ETpu_Sim_Target*& last, int32_t& total, int32_t cost, uint64_t reserve = 0);
    // Before the first step of a tick: the same for an engine that comes back idle, keeping that step;
    // the engine to take it, and the cost of what was skipped.
    ETpu_Sim_Target* SkipIdleAtTickStart(int32_t stopReason, int32_t& skippedCost);
    // For an engine without a partner: up to steps microcycles of the slice the run loop granted, while
    // nothing ends it.
    template <bool Quiet>
    void RunLoneBurst(uint64_t steps, int32_t& stopReason, uint8_t& keep, int32_t& cost, int32_t& total,
                      bool freeRun, const Top_Partner* cueHead, uint32_t& status);
    // Whether the pin memory and the pin word still hold what the last step logged: other partners may
    // write it between ticks.
    bool PinWordAsLogged() const;
    // Before a quiet burst: the pin bits whose change is logged and stored at once (m_recordedPins);
    // a change of the others only marks the pin word for the store at the burst's end (m_pinsDeferred).
    void ChooseDeferredPins();
    uint32_t m_recordedPins[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t m_pinsDeferred = 0;
    // In a quiet burst: the indicator bits of the pin word are left stale until a recorded bit changes or
    // the burst ends, as nothing reads or records them before.
    uint8_t m_indicatorsWait = 0;
    // Within a quiet burst: both the above and the pin word held, kept as one flag for the microcycle's test.
    uint8_t m_pinsLazy = 0;
    // Settings access: texts kept until the same id is read again.
    ETpuSettingTexts m_settingTexts;
    void WritePinPort(uint32_t offset, int32_t channel, bool high);
    void WriteSelectBit(bool unitA, int32_t channel, int32_t bit, uint8_t value);
    // Thread statistics: the rows of the last selection, the utilisation texts (the overall one last).
    int32_t StatChannel(uint32_t selection) const;
    std::array<Thread_Stat_Row, 32> m_statRows{};
    int32_t m_statRowCount = 0;
    char m_utilization[33][100] = {};
    // Script commands of this target.
    void GateCommand(TopScriptHelper& parser, int32_t commandId);
    void TestBedStep();
};

// The channel hardware's and the scheduler's mask arithmetic, inline: each runs whenever a latch or
// enable changes, several times a thread.
inline void ETpu_Sim_Target::EnableMasksInline() {
    ETpuChannelHw& h = m_hw;
    const ETpuChannelImage& c = m_channels;
    const uint32_t tdla = h.tdlShadowA.Get();
    const uint32_t tdlb = h.tdlShadowB.Get();
    const uint32_t me = m_sim.matchEnable.Get();
    const uint32_t mrlA = c.mrlA.Get();
    const uint32_t mrlB = c.mrlB.Get();
    const uint32_t tbm2 = h.Mask(MODE_TBM2);
    h.mrlARest = c.mrleA.Get() & ~((h.Mask(MODE_T1BM1) & tdla) | (h.Mask(MODE_T2BM1) & tdlb));
    h.mrlBRest = (~h.Mask(MODE_M1EM2) | (~h.Mask(MODE_M1BM2) & mrlA)) & c.mrleB.Get() &
                 ~((tbm2 & tdlb) | (~tbm2 & tdla));
    h.mrlAMay = (c.ipacA2.Get() | me) & h.mrlARest;
    h.mrlBMay = (c.ipacB2.Get() | me) & h.mrlBRest;
    const uint32_t transitions = ~(mrlB & h.Mask(MODE_M2BT)) & (~h.Mask(MODE_M1ET) | mrlA);
    h.tdlAMay = ~tdla & transitions;
    h.tdlBMay = ~tdlb & transitions & (~h.Mask(MODE_T1ET2) | tdla) & ~h.Mask(MODE_NO_CROSS_CAPTURE);
}

inline uint32_t ETpu_Sim_Target::MatchTransitionRequests() const {
    const ETpuChannelHw& h = m_hw;
    const uint32_t tdlA = m_channels.tdlA.Get();
    const uint32_t tdlB = m_channels.tdlB.Get();
    const uint32_t mrlA = m_channels.mrlA.Get();
    const uint32_t mrlB = m_channels.mrlB.Get();
    const uint32_t tsr = h.Mask(MODE_TSR);
    const uint32_t high = h.Mask(MODE_MSR_HIGH);
    const uint32_t low = h.Mask(MODE_MSR_LOW);
    const uint32_t transition = (tsr & tdlA & tdlB) | (~tsr & (tdlA | tdlB));
    const uint32_t match = (high & mrlA & (mrlB | low)) | (mrlB & ((mrlA & high) | low));
    return (transition | match) & ~m_channels.serviceDisable;
}

inline void ETpu_Sim_Target::ServiceRequestsInline() {
    ETpuScheduler& s = m_sched;
    const uint32_t requests = MatchTransitionRequests();
    const uint32_t raised = requests & ~s.requests;
    s.prss = (s.prss & ~raised) | (m_pins[3] & raised);
    s.requests = requests;
    s.srl = requests | m_sim.lsr.Get() | s.hsrMask;
}

inline void ETpu_Sim_Target::UpdateEnableMasks() {
    EnableMasksInline();
}

inline void ETpu_Sim_Target::UpdateServiceRequests() {
    ServiceRequestsInline();
}

// Makes the factory create the simulator for target type 148.
void RegisterETpuSimTarget(Target_Factory& factory);
