#pragma once
// The TPU simulator target (TPU1, TPU2 and TPU3): the whole state of one TPU, its memory map of microcode,
// host registers and parameter RAM, the delivery of channel interrupts to a CPU's pending list, the
// time bases with their prescalers and the sixteen channels' hardware. One step is one microcycle, two
// clocks of the target.

#include "common/EventReg.h"
#include "engine/cpu32_tpu/Top_Tpu_Target.h"
#include "engine/framework/stimulus/Gate_List.h"

#include <cstdint>
#include <memory>

class Tpu_Sim_Mem;
class Tpu_Sim_Behavior;
class Tpu_Sim_Scope_Data;
class Tpu_Vector;
class Top_Sim_Intr;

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
    uint8_t pendingMrlNegation = 0;
    int32_t pendingMrlChannel = 0;
    uint8_t pendingTdlNegation = 0;
    int32_t pendingTdlChannel = 0;
    uint8_t pendingMatchWrite = 0;
    int32_t pendingMatchChannel = 0;
    uint16_t pendingMatchValue = 0;
    uint8_t pendingMrleSet = 0;
    int32_t pendingMrleChannel = 0;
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
    void vtt_Reset() override;
    bool vtt_SupportsTimers() override { return true; }
    bool vtt_IsIdle() override { return m_schedulerState != 2; }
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

    Tpu_Sim_Mem& GetTpuMem() const { return *m_mem; }
    Gate_List& GetGates() { return m_gates; }

    // ---- Microcode ----
    // The word for execution at a sequencer address: out-of-range addresses fetch word 0 after an error.
    uint32_t FetchMicrocode(int32_t address, bool trace);
    // The has-source warning when the executing address has no source.
    void CheckExecutingAddress(int32_t address);

    // ---- Parameter RAM ----
    bool IsParameterValid(int32_t channel, int32_t parameter) const;
    uint16_t ReadParameter(int32_t channel, int32_t parameter, bool trace, bool warn);
    void WriteParameter(int32_t channel, int32_t parameter, uint16_t value, bool trace);

    // ---- Time bases and prescalers ----
    void UpdatePrescalers(bool construction);
    void ResetTimeBases(bool construction);
    void UpdateTimeBases();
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

private:
    bool PinBit(int32_t n) const { return ((m_pins[3 - n / 32] >> (n % 32)) & 1u) != 0; }
    void SetPinBit(int32_t n, bool on);
    uint16_t ChannelPins() const { return static_cast<uint16_t>(m_pins[0] >> 16); }
    uint16_t TimeBase(bool tcr2) const { return tcr2 ? m_time.tcr2 : m_time.tcr1; }
    void Capture(int32_t n, bool traceEvent);
    void WriteField(const U16_Mem_Reg& port, uint32_t mask, uint32_t shift, uint32_t value);
    bool RefuseOnType(int32_t lowestType, const char* text);
    void StartIsrScripts();
    void DeliverInterrupts();
    Top_Sim_Intr* InterruptList();

    Tpu_Sim_Mem* m_mem;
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
    int32_t m_schedulerState = 0;
    uint16_t m_hostRequests = 0;
    uint16_t m_lastTpumcr = 0;
    int32_t m_lastTpumcr23 = 0;
    uint16_t m_lastRequests = 0;
    uint16_t m_lastTicr = 0;
    uint8_t m_tpumcrChanged = 0;
};
