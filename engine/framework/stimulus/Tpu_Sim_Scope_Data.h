#pragma once
// The logic-analyzer data of one simulated eTPU, TPU or MC33816 target: which nodes are logged, the
// log groups and thread groups, and the transitions of the logged state, taken from the target's pin
// state once per step. On the way it drives behaviour verification and the recording of an enhanced
// behaviour file (.EBV); it also writes the master behaviour file (.BV).
//
// A node is logged when its enable bit differs from its constant bit; the recorded state is
// (pins & enable) | constant, so a node that is not logged holds its constant value.

#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/stimulus/Tpu_Sim_Pin_Data.h"

#include "common/Replaced_File.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

class Top_Obj_Mgr;
class Top_Target;
class Tpu_Sim_Behavior;

class Tpu_Sim_Scope_Data : public Top_Partner, public Tpu_Sim_Pin_Data {
public:
    static constexpr int32_t NODE_EBV_ERROR = 80;
    static constexpr int32_t NODE_EBV_DIFF = 81;
    static constexpr int32_t THREAD_GROUPS = 8;

    // partnerKind is the target's logic-analyzer window kind (10 MC33816, 31 TPU, 50 eTPU); it gives
    // the node-table kind. The target may be null for a detached log (no clock period, no pin names).
    Tpu_Sim_Scope_Data(Top_Obj_Mgr& manager, int32_t targetIndex, Top_Target* target, int32_t partnerKind);
    ~Tpu_Sim_Scope_Data() override;

    // Target reset, and after a test-vector file has been loaded: the first entry is the state masked
    // as LogPins masks it.
    virtual void Reset(const uint32_t (&state)[4]);
    // The simulated step's call, at every step whose pin state differs from the last logged one (and at
    // every step while NeedsEveryStep()): the full form below with the behaviour it was given, not
    // forced, without channel data.
    virtual void LogPins(const Time96& time, const uint32_t (&pins)[4]);
    // dataA and dataB, when given, point at four words each.
    void LogPins(const Time96& time, const uint32_t (&pins)[4], Tpu_Sim_Behavior* behavior, bool force,
                 const uint32_t* dataA, const uint32_t* dataB);
    // Whether a behaviour check has to see every step, so idle steps may not be skipped: a running .EBV
    // file under continuous verification changes node 81 at times of its own.
    bool NeedsEveryStep() const;
    // The pin-word bits whose change LogPins may record: a step whose pins differ from the last ones
    // passed only in other bits may leave the call out. Every bit while a behaviour is checked
    // continuously, which looks at each change, and while the last state is not in its recorded form.
    virtual void RecordedBits(uint32_t (&bits)[4]) const;

    void SetBehavior(Tpu_Sim_Behavior* behavior) { m_behavior = behavior; }
    Tpu_Sim_Behavior* GetBehavior() const { return m_behavior; }
    Top_Target* GetTarget() const { return m_target; }
    int32_t GetNodeTableKind() const { return m_kind; }
    bool IsETpuKind() const { return m_kind == 3 || m_kind == 12; }

    bool GetExtraStateLogging() const { return m_extraStateLogging != 0; }
    void SetExtraStateLogging(bool on) { m_extraStateLogging = on ? 1 : 0; }

    // Enabling logs the node; disabling freezes it at its value in the newest entry.
    void EnableDisableNode(int32_t node, bool enable);
    void EnableDisableLog(bool enable, int32_t group);
    // The state of the group's first member; false for a group without members.
    bool IsLogEnabled(int32_t group) const;
    bool GetLogTcrclk() const { return IsLogEnabled(0); }
    void SetLogTcrclk(bool on) { EnableDisableLog(on, 0); }
    bool GetLogCounters() const { return IsLogEnabled(1); }
    void SetLogCounters(bool on) { EnableDisableLog(on, 1); }
    bool GetLogAngleMode() const { return IsLogEnabled(2); }
    void SetLogAngleMode(bool on) { EnableDisableLog(on, 2); }
    bool GetLogThreads() const { return IsLogEnabled(3); }
    void SetLogThreads(bool on) { EnableDisableLog(on, 3); }
    bool GetLogChanNodes() const { return IsLogEnabled(4); }
    void SetLogChanNodes(bool on) { EnableDisableLog(on, 4); }
    bool IsNodeLogged(int32_t node) const;
    void LogAllNodes();

    // 0 with the group that lists the node for this kind; 1 with "Invalid Group of pins" and group 5.
    int32_t GetGroupInfo(int32_t node, const char*& name, int32_t& group) const;
    void FirstGroupMember(int32_t& counter) const { counter = 0; }
    // 0 while the group has a further member (eTPU and TPU kinds).
    int32_t NextGroupMember(int32_t group, int32_t& counter, int32_t& node) const;

    // 1 for a group outside 0..7.
    int32_t GetThreadGroup(int32_t group, uint32_t& mask) const;
    int32_t SetThreadGroup(uint32_t mask, int32_t group);
    // A thread of the channel starts (started) or ends: sets or clears the thread-indicator nodes of the
    // groups that hold the channel in the pin state.
    void MarkThread(int32_t channel, uint32_t (&pins)[4], bool started) const;

    // The .BV file of this buffer at the target's clock period: 0 when written.
    int32_t WritePinDataDump(const char* fileName, bool force) const;

    // Whether the pins, masked as LogPins masks them, give the last logged state: without behaviour
    // checks such a call records nothing.
    bool IsUnchanged(const uint32_t (&pins)[4]) const {
        // Bitwise, so tested as two 64-bit halves.
        uint64_t p[2], e[2], c[2], l[2];
        std::memcpy(p, pins, sizeof p);
        std::memcpy(e, m_enable, sizeof e);
        std::memcpy(c, m_constant, sizeof c);
        std::memcpy(l, m_last, sizeof l);
        return ((((p[0] & e[0]) | c[0]) ^ l[0]) | (((p[1] & e[1]) | c[1]) ^ l[1])) == 0;
    }
    bool IsValid() const { return m_valid != 0; }
    const uint32_t (&GetLastState() const)[4] { return m_last; }
    const uint32_t (&GetEnableMask() const)[4] { return m_enable; }
    const uint32_t (&GetConstantMask() const)[4] { return m_constant; }

    // Enhanced behaviour file (.EBV) output: the pins a script chose, written from the transitions.
    int32_t CreateEbvFile(const char* fileName);
    int32_t AddEbvPin(const char* pinName);
    int32_t AddEbvPinNumber(int32_t node);
    int32_t WriteEbvHeader();
    int32_t WriteEbvLines(int32_t first, int32_t last);
    int32_t CloseEbvFile();
    bool IsEbvRecording() const { return m_ebvRecording != 0; }
    const uint32_t (&GetEbvPinMask() const)[4] { return m_ebvPinMask; }

private:
    void SetDefaultEbvPinMask();
    // While recording, the lines up to the end of the ring go out as soon as it wraps.
    void FlushEbvAtWrap();

    Top_Target* m_target;
    int32_t m_kind;
    Tpu_Sim_Behavior* m_behavior = nullptr;
    uint8_t m_valid = 0;
    uint32_t m_last[4] = {};
    uint32_t m_enable[4] = {};
    uint32_t m_constant[4] = {};
    uint32_t m_threadGroups[THREAD_GROUPS] = {};
    // Per channel, bit g set when group g holds it: what MarkThread sets or clears at each thread.
    uint8_t m_groupsOfChannel[32] = {};
    void IndexThreadGroups();
    uint32_t m_lastDataA[4] = {};
    uint32_t m_lastDataB[4] = {};
    uint8_t m_extraStateLogging = 0;

    // .EBV output, written beside its file and renamed over it when saved: a recording that never
    // ends well leaves the old file whole.
    FILE* m_ebvFile = nullptr;
    Replaced_File m_ebvOut;
    uint8_t m_ebvRecording = 0;
    uint8_t m_ebvHeaderWritten = 0;
    uint8_t m_ebvPinsChosen = 0;
    uint32_t m_ebvPinMask[4] = {};
    std::string m_ebvFileName;
    int32_t m_ebvStartIndex = 0;
    uint8_t m_ebvFirstLine = 1;
    uint32_t m_ebvLastMasked[4] = {};
};
