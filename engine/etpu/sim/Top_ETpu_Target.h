#pragma once
// The common base of the eTPU targets. One object stands for one engine; on a dual-engine part engine A
// (the master sub-type) and engine B are separate targets. The base keeps the register image and the
// per-channel hardware image that the windows read, the register ports onto the engine's host-interface
// registers in Control space, and the pending-match lists with the accessors that keep them and the
// images consistent.

#include "common/EventReg.h"
#include "engine/etpu/sim/ETpuOrderedMatches.h"
#include "engine/etpu/sim/ETpu_View_Partners.h"
#include "engine/framework/memory/Mem_Reg.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"

#include <array>
#include <cstdint>
#include <memory>

class ContextFrame;
class DiscreteNodeMgr;
class Tpu_Sim_Behavior;

// A 32-bit register whose writes notify its watchers first.
class U32EventReg : public EventReg {
public:
    uint32_t Get() const { return m_value; }
    void Write(uint32_t value) {
        // Writes come many times a microcycle: the one watcher of the channel hardware is set inline,
        // the base's list walked only when something was added to it.
        *m_watcher = 1;
        if (m_listed) {
            signal();
        }
        m_value = value;
    }
    void SetBits(uint32_t mask) { Write(m_value | mask); }
    void ClearBits(uint32_t mask) { Write(m_value & ~mask); }
    // A flag every write sets, without the base's list; one per register.
    void Watch(uint8_t* flag) { m_watcher = flag ? flag : &m_unwatched; }
    void add(uint8_t* flag) {
        m_listed = 1;
        EventReg::add(flag);
    }

private:
    uint32_t m_value = 0;
    // Unwatched, a write sets a flag of the register's own, which spares the write a test.
    uint8_t m_unwatched = 0;
    uint8_t* m_watcher = &m_unwatched;
    uint8_t m_listed = 0;
};

struct ETpuRegisterImage {
    uint32_t tcr1 = 0;
    uint32_t tcr2 = 0;
    uint8_t z = 0, c = 0, n = 0, v = 0;
    uint8_t mz = 0, mc = 0, mn = 0, mv = 0, mbsy = 0;
    uint8_t lsr = 0, pss = 0, prss = 0, fm1 = 0, fm0 = 0, mrla = 0, mrlb = 0, tdla = 0, tdlb = 0;
    uint32_t pc = 0;
    uint32_t rar = 0;
    uint32_t opcode = 0;
    uint32_t p = 0, a = 0, b = 0, cReg = 0, d = 0, diob = 0, sr = 0, ertA = 0, ertB = 0;
    uint32_t aBus = 0, bBus = 0, result = 0;
    uint32_t link = 0, chan = 0, mach = 0, macl = 0, trr = 0;
    int32_t anglePll = 1;
};

// One engine's channel hardware as bit masks (bit n for channel n) and per-channel words.
struct ETpuChannelImage {
    std::array<uint32_t, 32> matchA{}, matchB{}, captureA{}, captureB{};
    std::array<const uint32_t*, 32> timeBaseA{}, timeBaseB{};
    std::array<uint8_t, 32> opacA{}, opacB{}, pdcm{}, tbsA{}, tbsB{};
    U32EventReg mrlA, mrlB, mrleA, mrleB, tdlA, tdlB;
    // IPAC codes as three masks each: bit 2 (with change notification), bit 1, bit 0.
    U32EventReg ipacA2, ipacB2;
    uint32_t ipacA1 = 0, ipacA0 = 0, ipacB1 = 0, ipacB0 = 0;
    uint32_t serviceDisable = 0, outputBufferEnable = 0, flag0 = 0, flag1 = 0;
};

class Top_ETpu_Target : public Top_Target {
public:
    static constexpr int32_t CONTROL_SPACE = 3;
    static constexpr int32_t DATA24_SPACE = 4;
    static constexpr int32_t DATA_SPACE = 5;
    static constexpr int32_t PROGRAM_SPACE = 6;
    static constexpr int32_t NODES_SPACE = 7;

    // Host-interface register offsets of this engine (engine B's copies where it has its own).
    struct Host_Offsets {
        uint32_t mcr, offData, ecr, tbcr, redcr, cisr, cdtrsr, ciosr, cdtrosr, cier, cdtrer, channelBase;
    };

    Top_ETpu_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t type, int32_t subType,
                    std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                    std::unique_ptr<Script_Partner> script);
    ~Top_ETpu_Target() override;

    virtual bool vtt_IsMduBusy() = 0;
    virtual bool vtt_IsInThread(bool& firstInstruction) = 0;
    virtual int32_t GetNthChan(int32_t step) = 0;
    virtual void vtt_WriteTpr(uint32_t value) = 0;
    virtual uint32_t vtt_ReadTpr() = 0;

    void vtt_Reset() override { Top_Target::vtt_Reset(); }
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    int32_t vtt_CheckDispatchAddress(int32_t& index, uint32_t dispatchAddress,
                                     uint32_t& entryAddress) override;
    bool vtt_IsTimeZero() override { return GetTime() == Time96{}; }
    int32_t vtt_GetETpuTarget(Top_ETpu_Target*& target) override {
        target = this;
        return 0;
    }
    void vtt_GetEntryTableText(uint32_t value, char recordKind, const char* text) override;

    bool IsMasterEngine() const { return m_isMaster; }
    bool IsETpu2() const { return m_isETpu2 != 0; }
    const Host_Offsets& Offsets() const { return m_offsets; }

    uint32_t GetChanParamBase(int32_t channel);
    uint32_t ReadChanParam8(int32_t channel, int32_t index);
    uint32_t ReadChanParam32(int32_t channel, int32_t index);
    void WriteChanParam8(int32_t channel, int32_t index, uint32_t value);
    void WriteChanParam24(int32_t channel, int32_t index, uint32_t value);

    // Match units: every change of a value, time base or mode goes through these, so that the images
    // and the ordered lists never disagree.
    void WriteMatchA(uint32_t value, int32_t channel) { WriteMatch(true, value, channel); }
    void WriteMatchB(uint32_t value, int32_t channel) { WriteMatch(false, value, channel); }
    uint32_t ReadMatchA(int32_t channel) const {
        return m_matches->SetRecord(true, channel).value & 0xFFFFFF;
    }
    uint32_t ReadMatchB(int32_t channel) const {
        return m_matches->SetRecord(false, channel).value & 0xFFFFFF;
    }
    void SetMatchTimeBaseA(int32_t channel, bool useTcr2) { SetMatchTimeBase(true, channel, useTcr2); }
    void SetMatchTimeBaseB(int32_t channel, bool useTcr2) { SetMatchTimeBase(false, channel, useTcr2); }
    uint32_t GetMatchModeA(int32_t channel) const { return m_matches->RdTBS(true, channel); }
    uint32_t GetMatchModeB(int32_t channel) const { return m_matches->RdTBS(false, channel); }
    void SetMatchModeA(int32_t channel, uint32_t mode) { SetMatchMode(true, channel, mode); }
    void SetMatchModeB(int32_t channel, uint32_t mode) { SetMatchMode(false, channel, mode); }
    void WriteMatchModeBit(bool unitA, int32_t channel, int32_t bit, uint8_t value);
    bool CapturesTcr1A(int32_t channel) const { return ((m_channels.tbsA[channel & 31] >> 1) & 1u) == 0; }
    bool CapturesTcr1B(int32_t channel) const { return ((m_channels.tbsB[channel & 31] >> 1) & 1u) == 0; }
    int32_t CheckMatchTimeBaseA(int32_t channel) { return CheckMatchTimeBase(true, channel); }
    int32_t CheckMatchTimeBaseB(int32_t channel) { return CheckMatchTimeBase(false, channel); }

    Time96 GetTcr1TickTime();
    uint32_t GetTickRate() const;
    Time96 GetAngleTickTime();
    uint32_t GetTicksPerTooth() { return (vtt_ReadTpr() & 0x3FF) + 1; }
    Time96 GetToothTime();
    uint64_t GetTicksPerCycle() { return static_cast<uint64_t>(GetTicksPerTooth()) * m_teethPerCycle; }
    // The angle geometry, for the angle clock.
    uint32_t GetTeethPerCycle() const { return m_teethPerCycle; }
    uint32_t GetDegreesPerCycle() const { return m_degreesPerCycle; }

    ETpuRegisterImage& Regs() { return m_regs; }
    const ETpuRegisterImage& Regs() const { return m_regs; }
    ETpuChannelImage& Channels() { return m_channels; }
    const ETpuChannelImage& Channels() const { return m_channels; }
    ETpuOrderedMatches& Matches() { return *m_matches; }
    const U32_Mem_Reg& ChannelConfigPort(int32_t channel) const { return m_chanPorts[channel & 31][0]; }
    const U32_Mem_Reg& ChannelControlPort(int32_t channel) const { return m_chanPorts[channel & 31][1]; }
    const U32_Mem_Reg& ChannelHsrPort(int32_t channel) const { return m_chanPorts[channel & 31][2]; }
    const U32_Mem_Reg& McrPort() const { return m_mcrPort; }
    const U32_Mem_Reg& OffDataPort() const { return m_offDataPort; }
    const U32_Mem_Reg& EcrPort() const { return m_ecrPort; }
    const U32_Mem_Reg& TbcrPort() const { return m_tbcrPort; }
    const U32_Mem_Reg& RedcrPort() const { return m_redcrPort; }
    ETpu_View_Partners& Views() { return *m_views; }
    // The target's own register window: the microengine view (ETpu_View_Partners.cpp).
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
    // The channel-frame view, the behaviour verification and the discrete nodes.
    ContextFrame& GetContextFrame() { return *m_contextFrame; }
    Tpu_Sim_Behavior* vtt_GetBehavior() override { return m_behavior.get(); }
    DiscreteNodeMgr* vtt_GetDiscreteNodeMgr() override { return m_nodes.get(); }
    Tpu_Sim_Behavior& Behavior() { return *m_behavior; }
    DiscreteNodeMgr& NodeMgr() { return *m_nodes; }

    // Test vectors and logic-analyzer data (node-table kind 3).
    void vtt_UpdateVectorClock() override;
    Tpu_Vector* vtt_GetVector() override { return m_vector.get(); }
    Tpu_Sim_Scope_Data* vtt_GetScopeData() override { return m_scopeData.get(); }
    int32_t vtt_LoadVectorFile(const char* path) override;
    int32_t vtt_GetPinName(int32_t channel, char* name, size_t size) override;
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t fold) override;
    // Behaviour verification and enhanced behaviour files (Top_ETpu_Target_Behavior.cpp).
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
    int32_t vtt_CreateEBehaviorDiffFile(const char* path) override;
    int32_t vtt_CloseEBehaviorDiffFile() override;

    // ---- Names from the symbol tables (Top_ETpu_Target_Names.cpp) ----
    int32_t GetEntryTableNames(int32_t function, char* functionName, char* tableName, size_t length);
    void SetAngleGeometry(uint32_t degreesPerCycle, uint32_t teethPerCycle) {
        m_degreesPerCycle = degreesPerCycle;
        m_teethPerCycle = teethPerCycle;
    }

protected:
    void SetETpu2(bool on) { m_isETpu2 = on ? 1 : 0; }

    ETpuRegisterImage m_regs;
    ETpuChannelImage m_channels;
    // Test vectors and logic-analyzer data.
    std::unique_ptr<Tpu_Vector> m_vector = std::make_unique<Tpu_Vector>(GetManager(), GetTargetIndex(), 3);
    std::unique_ptr<Tpu_Sim_Scope_Data> m_scopeData =
        std::make_unique<Tpu_Sim_Scope_Data>(GetManager(), GetTargetIndex(), this, 50);

private:
    void WriteMatch(bool unitA, uint32_t value, int32_t channel);
    void SetMatchTimeBase(bool unitA, int32_t channel, bool useTcr2);
    void SetMatchMode(bool unitA, int32_t channel, uint32_t mode);
    int32_t CheckMatchTimeBase(bool unitA, int32_t channel);
    uint32_t ParamAddress(int32_t channel, int32_t index) { return GetChanParamBase(channel) + 4u * index; }

    bool m_isMaster;
    Host_Offsets m_offsets;
    std::array<std::array<U32_Mem_Reg, 3>, 32> m_chanPorts;
    U32_Mem_Reg m_mcrPort, m_offDataPort, m_ecrPort, m_tbcrPort, m_redcrPort;
    std::unique_ptr<ETpu_View_Partners> m_views;
    std::unique_ptr<ContextFrame> m_contextFrame;
    std::unique_ptr<ETpuOrderedMatches> m_matches;
    uint32_t m_teethPerCycle = 72;
    uint32_t m_degreesPerCycle = 720;
    uint8_t m_isETpu2 = 0;
    // Behaviour verification and discrete nodes.
    std::unique_ptr<Tpu_Sim_Behavior> m_behavior;
    std::unique_ptr<DiscreteNodeMgr> m_nodes;

    // ---- Host-interface script commands and settings (Top_ETpu_Target_Commands.cpp, _Settings.cpp) ----
public:
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    // The angle clock's engine cycles counted and its current tooth; targets without one answer 0.
    virtual void GetAngleCounts(uint32_t& cycles, uint32_t& tooth) const {
        cycles = 0;
        tooth = 0;
    }

private:
    int32_t DoHostRegisterCommand(TopScriptHelper& parser, int32_t commandId, bool& handled);
    int32_t DoParamRamCommand(TopScriptHelper& parser, int32_t commandId);
    int32_t DoVectorCommand(TopScriptHelper& parser);
    // Compares one register bit with the command's expected value; 1 when it differs.
    int32_t VerifyRegisterBit(TopScriptHelper& parser, uint32_t found, uint32_t expected, const char* name);
    // True when the id is this target's; false hands it on.
    bool ReadSetting(Setting_Access_Data& data, int32_t channel);
    bool WriteSetting(Setting_Access_Data& data, int32_t channel);
    // Text buffers of the settings that format their value, valid until the same id is read again.
    struct Setting_Texts {
        char angleTick[112] = {}, tooth[112] = {}, revolution[112] = {}, tcr1Source[112] = {};
        char rpm[32] = {}, clocksPerTick[32] = {};
        char tcr1Divisor[16] = {}, tcr2Divisor[16] = {}, codeSize[16] = {};
    };
    Setting_Texts m_hostTexts;
};

// Inline: a match write comes with nearly every thread.
inline void Top_ETpu_Target::WriteMatch(bool unitA, uint32_t value, int32_t channel) {
    channel &= 31;
    // Only 24 bits compare with a time base; a wider value would never match.
    value &= 0xFFFFFF;
    const bool onTcr2 = ((m_matches->Tcr2Mask(unitA) >> channel) & 1u) != 0;
    const bool greaterOrEqual = m_matches->SetRecord(unitA, channel).select[2] != 0;
    m_matches->SetMatch(channel, value, greaterOrEqual, !onTcr2, unitA);
    (unitA ? m_channels.matchA : m_channels.matchB)[static_cast<size_t>(channel)] = value;
}
