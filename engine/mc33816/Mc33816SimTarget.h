#pragma once
// One microcore of an MC33816 (sub-ID 1 channel 1 core 0, 2 channel 1 core 1, 3 channel 2 core 0,
// 4 channel 2 core 1). The chip-level state (signals, registers, analog models) lives in a register
// file that the four cores of one chip share once the build script binds them to one master.

#include "common/MersenneTwister.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/mc33816/Mc33816Models.h"
#include "engine/mc33816/Mc33816RegisterFile.h"
#include "engine/mc33816/Mc33816WaitTable.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class Target_Factory;

class Mc33816SimTarget;

// A core's entry of the opcode cache: the decoded state of one code word and its state-range marks.
struct Mc33816Opcode {
    // A sub-instruction's operation, called without a member-pointer adjustment.
    using Sub_Fn = void (*)(Mc33816SimTarget&);
    // The sub-instruction ids of one opcode in execution-rank order; no crack row needs more than four.
    // Each id's operation is found as it is inserted, so the step calls it straight.
    struct FuncList {
        static constexpr int32_t CAPACITY = 4;
        std::array<int16_t, CAPACITY> ids{};
        std::array<int16_t, CAPACITY> ranks{};
        std::array<Sub_Fn, CAPACITY> fns{};
        int32_t count = 0;

        // After the last entry of an equal rank; SI_NONE is ignored.
        void Insert(int32_t id, const Spd816TableMgr& tables);
        // The first entry holding the id.
        void Remove(int32_t id);
        void Clear() { count = 0; }
        int32_t Size() const { return count; }
        int32_t operator[](int32_t n) const { return ids[static_cast<size_t>(n)]; }
    };

    FuncList list;
    int32_t state = 2;
    uint16_t opcode = 0xFFFF;
    int32_t destinationAddress = -1;
    int32_t dataAddress = -1;
    uint16_t* destinationRegister = nullptr;
    uint8_t stateInfoPresent = 0;
    uint8_t stateEntry = 0;
    uint8_t stateExit = 0;
    uint8_t offsetMode = 0;

    void Reset() { *this = Mc33816Opcode(); }
    void SetStateBoundaries(bool entry, bool exit) {
        stateEntry = entry ? 1 : 0;
        stateExit = exit ? 1 : 0;
        stateInfoPresent = 1;
    }
    // Rebuilds the list and the decoded operands of the word at the byte address; the state marks stay.
    int32_t CrackOpcode(uint16_t word, int32_t address, Mc33816SimTarget& target);
    int32_t CrackOpcode(uint16_t word, int32_t address, Mc33816SimTarget& target,
                        const Spd816TableMgr& tables);
};

// The partners of a core's configuration and pin windows.
class Mc33816Config : public Top_Partner {
public:
    static constexpr int32_t KIND = 6;
    static constexpr size_t FIELDS = 23;
    Mc33816Config(Top_Obj_Mgr& manager, int32_t slot);
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t) override;

private:
    std::array<Universal_Access_Data, FIELDS> m_rows{};
    std::array<Universal_Access_Data*, FIELDS> m_pointers{};
};
class MC33816IoPins : public Top_Partner {
public:
    static constexpr int32_t KIND = 8;
    MC33816IoPins(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t) override;
};

class Mc33816SimTarget : public Top_Target {
public:
    static constexpr int32_t PARTNER_ID = 7; // MC33816_REG_ID
    static constexpr uint32_t MEMORY_SIZE = 0x10000;
    static constexpr int32_t MEMORY_KIND = 5;
    static constexpr int32_t SPI_SPACE = 4;
    static constexpr int32_t DATA_SPACE = 5;
    static constexpr int32_t PROGRAM_SPACE = 6;
    static constexpr int32_t PINS_SPACE = 7;
    static constexpr int32_t CODE_WORDS = 1024;
    static constexpr int32_t NO_SIGNAL = 127;
    static constexpr int32_t NO_OUTPUT = 12;
    // The signals each core keeps as its own: waiting, start event, the four terminal counts.
    static constexpr int32_t SIGNAL_WAITING = 19;
    static constexpr int32_t SIGNAL_START_EVENT = 26;
    static constexpr int32_t SIGNAL_TERMINAL_COUNT = 41; // 41 to 44
    static constexpr int32_t SIGNAL_DRVEN = 20;
    static constexpr int32_t SIGNAL_IRQB = 23;
    static constexpr int32_t SIGNAL_DCDC_ASYNC = 24;

    Mc33816SimTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~Mc33816SimTarget() override;

    // One core clock: 0 an instruction ran or a wait row fired, 1 idle, 2 at the breakpoint opcode, 3 a
    // refused clock or a faulted fetch.
    int32_t Step(int32_t& stopReason) override;
    // The core register window.
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t) override;
    // One clock a tick, the step inlined.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;
    uint64_t vtt_StepPeriod() const override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_Reset() override;
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    int32_t vtt_GetLastAddresses(uint32_t& last, uint32_t& previous) override;
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override;
    int32_t vtt_GetPC() override { return m_pc; }
    void vtt_UpdateVectorClock() override;
    bool vtt_IsTimeZero() override;
    Tpu_Vector* vtt_GetVector() override { return m_vector.get(); }
    Tpu_Sim_Scope_Data* vtt_GetScopeData() override { return m_scopeData.get(); }
    Tpu_Sim_Behavior* vtt_GetBehavior() override { return m_behavior.get(); }
    AnalogNodeMgr* vtt_GetAnalogNodeMgr() override { return m_analogNodes.get(); }
    DiscreteNodeMgr* vtt_GetDiscreteNodeMgr() override { return m_discreteNodes.get(); }
    int32_t vtt_LoadVectorFile(const char* path) override;
    // The chip signals against an EBV master, by their node-table names.
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t fold) override;
    int32_t vtt_GetPinName(int32_t signal, char* name, size_t size) override;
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
    int32_t vtt_GetCurrentChannelText(char* buffer, size_t size) override;
    int32_t vtt_BindSlave(Top_Target* slave, int32_t slaveFamily) override;
    int32_t vtt_BindToMaster(Top_Target* master, int32_t mode) override;
    int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t count, int32_t space, uint8_t* data,
                                  uint8_t* invalid) override;
    int32_t vtt_WriteInternalImage(const uint8_t* data, uint32_t count, int32_t space, uint32_t offset,
                                   uint8_t* invalid) override;
    int32_t vtt_InternalMemAccess(Mem_Access_Data& request) override;
    // The generic load, then the code image, the generated header beside the executable and a new
    // signature check: 0, the load's own failure, or 1 after a checksum error.
    int32_t vtt_LoadCode(const char* path) override;
    // The chip's commands 103 to 116; every other one goes to the generic executor.
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    // all = 1: the seven configuration files into the folder named by the path; all = 0: the data RAM of
    // channel 1 into the file named by it. 1 when a file could not be opened.
    int32_t MakeConfigFiles(const char* path, int32_t all);
    const std::array<uint16_t, CODE_WORDS>& CodeImage() const { return m_codeImage; }

    // ---- Chip signals: the shared vector, but this core's own waiting, start and terminal counts ----
    uint32_t GetPinState(int32_t signal) const {
        const uint32_t n = static_cast<uint32_t>(signal);
        if (n >= Mc33816RegisterFile::SIGNALS) {
            return 0;
        }
        const size_t w = 3 - n / 32;
        const uint32_t bit = n % 32;
        const uint32_t word = (OWN_MASK[w] >> bit & 1u) ? m_own[w] : m_regs->signals[w];
        return word >> bit & 1u;
    }
    void SetPinState(uint32_t value, int32_t signal) {
        const uint32_t n = static_cast<uint32_t>(signal);
        if (n >= Mc33816RegisterFile::SIGNALS) {
            return;
        }
        const size_t w = 3 - n / 32;
        const uint32_t bit = 1u << (n % 32);
        uint32_t& word = (OWN_MASK[w] & bit) ? m_own[w] : m_regs->signals[w];
        word = (value & 1u) ? word | bit : word & ~bit;
    }
    void SetPin(int32_t signal) { SetPinState(1, signal); }
    void ClearPin(int32_t signal) { SetPinState(0, signal); }
    // The four signal words as this core sees them (most significant first), and their write.
    void ReadSignalWords(uint32_t (&words)[4]) const {
        for (size_t w = 0; w < 4; ++w) {
            words[w] = (m_regs->signals[w] & ~OWN_MASK[w]) | (m_own[w] & OWN_MASK[w]);
        }
    }
    void WriteSignalWords(const uint32_t (&words)[4]);
    // The places of the signals a core keeps as its own, in the signal words.
    static constexpr std::array<uint32_t, 4> OWN_MASK = {0, 0, 0xFu << (SIGNAL_TERMINAL_COUNT - 32),
                                                         (1u << SIGNAL_WAITING) | (1u << SIGNAL_START_EVENT)};
    static constexpr bool IsOwnSignal(int32_t signal) {
        return signal == SIGNAL_WAITING || signal == SIGNAL_START_EVENT ||
               (signal >= SIGNAL_TERMINAL_COUNT && signal < SIGNAL_TERMINAL_COUNT + 4);
    }

    bool IsChannel1() const {
        return GetSubType() == target_sub_type::CHAN_1_CORE_0 ||
               GetSubType() == target_sub_type::CHAN_1_CORE_1;
    }
    bool IsCore0() const {
        return GetSubType() == target_sub_type::CHAN_1_CORE_0 ||
               GetSubType() == target_sub_type::CHAN_2_CORE_0;
    }
    const char* GetCoreName() const;
    // The first global code label at the byte address, cut to size - 1 characters; empty when none.
    void GetLabelName(uint32_t address, char* buffer, size_t size);

    // Latches the enabled fault inputs into the driver status and fault registers and raises the chip
    // interrupts of every bound core when a latch is newly set or the diagnostic input is set.
    void LatchChipFaults();
    // A diagnostic interrupt when g; a driver-disabled one when d and this core enables it.
    void RaiseChipInterrupts(bool d, bool g);

    // ---- What the tests and the views reach ----
    Mc33816RegisterFile& Regs() { return *m_regs; }
    const std::shared_ptr<Mc33816RegisterFile>& SharedRegs() const { return m_regs; }
    Mc33816Models& Models() { return *m_models; }
    Mc33816Config& ConfigView() { return *m_config; }
    MC33816IoPins& IoPinsView() { return *m_ioPins; }
    ChanRegs& Chan() { return *m_chan; }
    CoreRegs& Core() { return *m_core; }
    Mc33816WaitTable& WaitTable() { return *m_waitTable; }
    const InternalRdWrEntry& InternalEntry(uint32_t wordAddress) const {
        return m_internal[wordAddress - kFirstInternalWord];
    }
    // The core-relative views: 0 own core (sssc), 1 other core of the channel (ossc), 2 same core of the
    // other channel (ssoc), 3 other core of the other channel (osoc).
    CoreRegs& CoreView(int32_t view) const;
    SenseChannel& BlockView(int32_t view) const;
    int32_t GetShortcutOutput(int32_t n) const { return m_shortcut[static_cast<size_t>(n)]; }
    int32_t GetOwnCurrentSignal() const { return m_ownCurrentSignal; }
    Mc33816Opcode& OpcodeEntry(int32_t word) { return m_cache[static_cast<size_t>(word)]; }

    // The core's registers.
    struct Registers {
        uint16_t r[5] = {};
        uint16_t ir = 0, mh = 0, ml = 0, ar = 0;
        uint16_t aux = 0, jr1 = 0, jr2 = 0;
        std::array<uint16_t, 4> cnt{}, eoc{};
        std::array<uint8_t, 4> eocWritten{};
        uint16_t flag = 0;
        uint16_t spiData = 0;
        uint8_t dac4h4n = 0;
        uint16_t spiAdd = 0;
        int32_t rxtxSelect = 0;
        int32_t aluMode = 0;
    };
    Registers& R() { return m_r; }
    int32_t& Pc() { return m_pc; }
    int32_t& InstructionCounter() { return m_instructionCounter; }
    int32_t& SavedInstructionCounter() { return m_savedInstructionCounter; }
    int32_t GetAddressBase() const { return m_addressBase; }
    int32_t GetIndexSelect() const { return m_indexSelect; }
    int32_t GetDacMode() const { return m_dacMode; }
    bool IsFirstStep() const { return m_firstStep != 0; }
    bool IsStarted() const { return m_started != 0; }
    bool WaitJumpPending() const { return m_waitJumpPending != 0; }
    uint32_t PrescaleCount(int32_t n) const { return m_prescaleCounts[static_cast<size_t>(n)]; }

    // ---- Sub-instructions ----
    using Sub_Op = void (Mc33816SimTarget::*)();
    using Sub_Fn = Mc33816Opcode::Sub_Fn;
    using Evaluator_Op = bool (Mc33816SimTarget::*)(int32_t parameter);
    // The operation of each sub-instruction id, and of each condition evaluator.
    static const std::array<Sub_Fn, SI_COUNT>& SubInstrFns();
    static const std::array<Evaluator_Op, EVAL_COUNT>& EvaluatorOps();
    // An id without an operation gets the internal error of an operation not built.
    static Sub_Fn SubInstrFn(int32_t id) {
        const uint32_t n = static_cast<uint32_t>(id);
        return n < SI_COUNT ? SubInstrFns()[n] : &Call<&Mc33816SimTarget::NotYet>;
    }
    // Until cracking lands, the tests set the current opcode and run single operations of it.
    void SetCurrentOpcode(uint16_t opcode, int32_t destination = -1, int32_t dataAddress = -1,
                          bool indexed = false);
    void RunSubInstr(int32_t id) { SubInstrFn(id)(*this); }
    bool Evaluate(int32_t evaluator, int32_t parameter) {
        return (this->*EvaluatorOps()[static_cast<size_t>(evaluator)])(parameter);
    }
    // The storage of register codes 0 to 7, 9 to 20, 23 and 29; null for the others.
    uint16_t* GetRegisterPtr(int32_t code);
    // Advances the analog models by the time of that many core clocks.
    void AnalogUpdate(uint32_t clocks);

    // The multi-clock shifter and multiplier.
    struct MultiClock {
        int32_t kind = 0;
        int32_t count = 0;
        uint32_t accumulator = 0;
        uint16_t* destination = nullptr;
        uint16_t operand1 = 0;
        uint16_t operand2 = 0;
    };
    struct Latches {
        uint16_t op1 = 0, op2 = 0, result = 0;
    };
    Latches& L() { return m_latch; }
    MultiClock& Multi() { return m_multi; }
    bool AuxWritten() const { return m_auxWritten != 0; }
    bool JumpRegisterWritten(int32_t n) const { return (n == 0 ? m_jr1Written : m_jr2Written) != 0; }
    bool AddressBaseWritten() const { return m_addressBaseWritten != 0; }
    int32_t PendingSoftware() const { return m_pendingSoftware; }
    uint8_t& PendingDiagnostic() { return m_pendingDiagnostic; }
    uint8_t& PendingDriverDisabled() { return m_pendingDriverDisabled; }
    int32_t& ActiveIsr() { return m_activeIsr; }
    uint8_t& StartLatch() { return m_startLatch; }
    uint16_t& LatchedStartPins() { return m_latchedStartPins; }

private:
    // ---- The clock ----
    int32_t StepClock();
    uint32_t Divider() const { return (m_regs->Shared(0x1C0) & 0x3Fu) + 1u; }
    void AdvanceTime(uint32_t divider);
    bool ClockRefused(uint32_t divider);
    bool RefuseClock();
    void RunSignatureUnit();
    // 0 executed, 2 at the breakpoint opcode, 3 a faulted fetch.
    int32_t FetchAndExecute();
    bool FetchCode(uint32_t address, uint16_t& word);
    // Through a window resolved anew, else through the memory map.
    [[gnu::noinline]] bool FetchCodeResolving(uint32_t address, uint16_t& word);
    void StepMultiClock(bool executed);
    void PollWaitTable(int32_t& result);
    void EnterStateRange();
    void EnterState();
    void CountClock();
    void StartEvents();
    void EnterInterrupt();
    void ChipUpdate(uint32_t divider);
    void LogSignals();
    // The analog nodes the chip update samples, found once.
    enum Sampled_Node : int32_t {
        NODE_INJECTOR_1 = 0, // to 7
        NODE_SENSE_1 = 8,    // to 11
        NODE_TH1 = 12,
        NODE_TH2,
        NODE_BOOST_THRESHOLD,
        NODE_BOOST_DIVIDED,
        NODE_BOOST,
        NODE_ANODE,
        NODE_INDUCTOR_CURRENT,
        NODE_CAPACITOR_CURRENT,
        NODE_SENSE_CURRENT,
        SAMPLED_NODES,
    };
    void Sample(int32_t node, const Time96& now, double value) {
        m_sampledNodes[static_cast<size_t>(node)]->AddSample(now, static_cast<float>(value));
    }

    // ---- Sub-instruction bodies ----
    template <Sub_Op Op> static void Call(Mc33816SimTarget& target) { (target.*Op)(); }
    // r0 to r4 have no side effects: read and written in place.
    template <int32_t N> void ReadOp1() {
        if constexpr (N <= 4) {
            m_latch.op1 = m_r.r[N];
        } else {
            m_latch.op1 = ReadRegister(N);
        }
    }
    template <int32_t N> void ReadOp2() {
        if constexpr (N <= 4) {
            m_latch.op2 = m_r.r[N];
        } else {
            m_latch.op2 = ReadRegister(N);
        }
    }
    template <int32_t N> void WriteResult() {
        if constexpr (N <= 4) {
            m_r.r[N] = m_latch.result;
        } else {
            WriteRegister(N, m_latch.result);
        }
    }
    uint16_t ReadRegister(int32_t code);
    void WriteRegister(int32_t code, uint16_t value);
    void Alert(uint32_t id, const char* text);
    template <typename... Args> void AlertF(uint32_t id, const char* format, Args... args);
    void SetArBit(int32_t bit, bool value) {
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        m_r.ar = value ? static_cast<uint16_t>(m_r.ar | mask) : static_cast<uint16_t>(m_r.ar & ~mask);
    }
    bool IsWaiting() const { return (m_own[3] >> SIGNAL_WAITING & 1u) != 0; }
    bool ArBit(int32_t bit) const { return ((m_r.ar >> bit) & 1u) != 0; }
    void SetResultFlags();
    void SetArithmeticFlags(bool so, bool su, bool uo, bool uu, bool c);
    void LogicWithIr(uint16_t (*op)(uint16_t, uint16_t));
    int32_t DataRamAddress();
    uint16_t DataRamRead(int32_t address);
    void DataRamWrite(int32_t address, uint16_t value);
    bool StatusBitTest() const;
    void JumpThroughRegister(int32_t select);
    void RelativeJump();
    // Marks the word's branch outcome, then jumps when taken: far through a jump register, else relative.
    void ConditionalJump(bool taken, bool far, int32_t select);
    bool ArithmeticCondition();
    bool ControlBitCondition() const;
    bool StartCondition() const;
    bool ConditionTableTest();
    bool CoreCondition(int32_t bit) const;
    void CallSubroutine();
    void CreateWaitRow(int32_t destination);
    void DoShortCut(int32_t action, int32_t output);
    void MarkBranch(bool taken);
    void StartShift(int32_t kind);
    void NotYet();

    void ReadImmediateOp2();
    void StartShiftOperand();
    void DoUnknownOpcode();
    void DoUnloadedCode();
    void DoAdd();
    void DoSub();
    void DoAnd();
    void DoOr();
    void DoXor();
    void DoNot();
    void DoCp();
    void DoSwap();
    void DoShl8();
    void DoShr8();
    void DoToc2();
    void DoToint();
    void DoStal();
    void DoLdirh();
    void DoLdirl();
    void DoSh32l();
    void DoSh32r();
    void DoShl();
    void DoShls();
    void DoShr();
    void DoShrs();
    void DoMul();
    void DoLoad();
    void DoStore();
    void DoLdcd();
    void DoSlab();
    void DoStab();
    void DoStf();
    void DoStsrb();
    void DoStcrb();
    void DoRstreg();
    void DoRstsl();
    void DoStcrt();
    void DoReqi();
    void DoIret();
    void DoStirq();
    void DoIconf();
    void DoJsrf();
    void DoJsrr();
    void DoLdjr1();
    void DoLdjr2();
    void DoRfs();
    void DoJmpf();
    void DoJmpr();
    void DoJarf();
    void DoJarr();
    void DoJtsf();
    void DoJtsr();
    void DoJcrf();
    void DoJcrr();
    void DoJoslf();
    void DoJoslr();
    void DoJocf();
    void DoJocr();
    void DoJoidf();
    void DoJoidr();
    void DoCwef();
    void DoCwer();
    void DoWait();
    void DoDfsct();
    void DoStos();
    void DoStgn();
    void DoStdcctl();
    void DoStdm();
    bool IsTerminalCount(int32_t n);
    bool IsStart(int32_t level);
    bool IsBoostVoltage(int32_t level);
    bool IsOwnCurrent(int32_t level);
    bool WaitConditionUnsupported(int32_t level);

    // ---- Script commands ----
    // The voltage a voltage pin names, with its name for messages; null for any other pin.
    double* VoltageOf(int32_t pin, const char*& name, bool verify);
    // The sense channel of a current-sense pin; null after the internal error.
    SenseChannel* SenseOfPin(int32_t pin, const char* internalError);
    void ForceCondition(int32_t condition, bool v);
    // The SPI command file beside the target's script; nothing without a script.
    int32_t ExportSpiCommands(TopScriptHelper& parser);

    void SelectRegisters();
    void InitInternalRdWr();
    void BindCoreViews();
    void ResetCore();
    int32_t ReadSetting(Setting_Access_Data& d, bool& handled);
    int32_t WriteSetting(Setting_Access_Data& d, bool& handled);
    // The text of an analog value in its base unit, auto-scaled.
    const char* UnitsText(double value, int32_t unit);
    const char* LabelText(uint32_t wordAddress);
    uint32_t LoadedCodeBytes();

    std::unique_ptr<Tpu_Vector> m_vector;
    std::unique_ptr<Tpu_Sim_Scope_Data> m_scopeData;
    std::unique_ptr<Tpu_Sim_Behavior> m_behavior;
    std::unique_ptr<AnalogNodeMgr> m_analogNodes;
    std::unique_ptr<DiscreteNodeMgr> m_discreteNodes;
    std::array<AnalogNodeData*, SAMPLED_NODES> m_sampledNodes{};
    // The time of the chip update's last samples, which the sampled nodes' flat runs follow.
    Time96 m_analogClock;
    std::unique_ptr<Mc33816Config> m_config;
    std::unique_ptr<Mc33816WaitTable> m_waitTable;
    std::unique_ptr<MC33816IoPins> m_ioPins;
    std::shared_ptr<Mc33816RegisterFile> m_regs;
    std::shared_ptr<Mc33816Models> m_models;
    ChanRegs* m_chan = nullptr;
    CoreRegs* m_core = nullptr;
    std::array<CoreRegs*, 4> m_coreViews{};
    std::array<SenseChannel*, 4> m_blockViews{};
    std::unique_ptr<InternalRdWrEntry[]> m_internal;
    std::unique_ptr<Mc33816Opcode[]> m_cache;
    // This core's own waiting, start-event and terminal-count bits, in the places of the signal words.
    std::array<uint32_t, 4> m_own{};
    std::array<uint32_t, 4> m_lastLogged{};

    uint8_t m_firstStep = 1;
    uint8_t m_codeRamFilled = 0;
    int32_t m_lastStateEntry = -1;
    int32_t m_previousStateEntry = -1;
    int32_t m_instructionCounter = 0;
    int32_t m_savedInstructionCounter = 0;
    uint8_t m_started = 0;
    uint8_t m_startLatch = 0;
    int32_t m_previousStartMatch = 0;
    uint16_t m_latchedStartPins = 0;
    uint8_t m_pendingDiagnostic = 0;
    uint8_t m_pendingDriverDisabled = 0;
    int32_t m_pendingSoftware = 0;
    int32_t m_activeIsr = 0;
    uint8_t m_waitJumpPending = 0;
    int32_t m_pc = -1;
    int32_t m_previousPc = -1;
    Registers m_r;
    std::array<uint16_t, CODE_WORDS> m_codeImage{};
    Latches m_latch;
    MultiClock m_multi;
    Mc33816Opcode m_current;
    uint8_t m_auxWritten = 0;
    uint8_t m_jr1Written = 0;
    uint8_t m_jr2Written = 0;
    uint8_t m_addressBaseWritten = 0;
    std::array<int32_t, 3> m_shortcut{NO_OUTPUT, NO_OUTPUT, NO_OUTPUT};
    int32_t m_ownCurrentSignal = NO_SIGNAL;
    int32_t m_dacMode = 1;
    int32_t m_indexSelect = 0;
    int32_t m_addressBase = -4;
    std::array<uint32_t, 2> m_prescaleCounts{};
    Time96 m_timeAtReset;
    Mem_Window m_codeWindow;
    Mem_Window m_dataWindow;
    MersenneTwister m_random;
    std::string m_text;
    char m_label[1024] = {};
};

void RegisterMc33816SimTarget(Target_Factory& factory);
