#pragma once
// The behaviour verification of a simulated target: checks a run against a recorded master, either a
// behaviour file (.BV) read at once or an enhanced behaviour file (.EBV) played back in blocks while
// the run goes on. The master sits in the transition ring of the base; failures are reported through
// the message sink, and the time differences of every verified pin can go to a file of their own.

#include "common/Replaced_File.h"
#include "engine/framework/stimulus/Tpu_Sim_Pin_Data.h"
#include "engine/framework/time/Time96.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Top_Target;
class Tpu_Sim_Scope_Data;

class Tpu_Sim_Behavior : public Tpu_Sim_Pin_Data {
public:
    static constexpr int32_t NODES = 128;
    static constexpr int32_t EBV_ERROR_NODE = 80;
    static constexpr int32_t EBV_DIFF_NODE = 81;

    Tpu_Sim_Behavior(Top_Target& target, Tpu_Sim_Scope_Data* scopeData);
    ~Tpu_Sim_Behavior() override;

    // What a target reset leaves: no master, no files, every node back to its defaults, continuous
    // verification off.
    void Reset();

    // 0 when the master is loaded; 1 otherwise (after a malformed line what was read stays loaded).
    int32_t ReadBvFile(const char* fileName);
    // One transition of the run: 0, or 1 when a verified node failed.
    int32_t verify(const Time96& time, const uint32_t (&actual)[4]);
    // The whole recorded run from its start; the count grows by one at the first failing transition.
    int32_t VerifyAll(int32_t& failures);

    bool IsActive() const { return m_masterLoaded != 0 || m_ebvRunning != 0; }
    bool IsEbvRunning() const { return m_ebvRunning != 0; }
    bool IsNodeVerified(int32_t node) const;
    bool IsVerifiableNode(int32_t node) const;

    // Tolerances and offsets in microseconds; kind 0 sets the tolerance, kind 1 the second-kind value.
    int32_t SetEbvPinTolerance(const char* pinName, int32_t kind, double offset, double tolerance);
    int32_t SetEbvPinToleranceByNumber(int32_t node, int32_t kind, double offset, double tolerance);
    int32_t SetEbvGlobalTolerance(int32_t kind, double offset, double tolerance);

    // The time-difference file.
    int32_t CreateEbvDiffFile(const char* fileName);
    int32_t CloseEbvDiffFile();
    void WriteDiffHeader();

    // Playback of an enhanced behaviour file.
    int32_t RunEbvFile(const char* fileName);
    int32_t StopEbvFile();
    // Up to count more lines into the master: 0, or 1 after a bad line.
    int32_t EbvReadLines(int32_t count);
    // 0 when node 81 of state changed at changeTime (state updated), 1 when nothing more is due before now.
    int32_t EbvCatchUp(uint32_t (&state)[4], const Time96& now, Time96& changeTime);
    // Sets node 81 in state when the chosen pins differ from the file's entry in force at now.
    void EbvCheckNow(uint32_t (&state)[4], const Time96& now);

    const std::array<uint32_t, 4>& VerifiableMask() const { return m_verifiable; }
    const std::array<uint32_t, 4>& CheckedMask() const { return m_checked; }
    const std::array<uint32_t, 4>& PreviousState() const { return m_previous; }
    bool IsFirstCheck() const { return m_firstCheck != 0; }
    bool IsMasterComplete() const { return m_masterComplete != 0; }
    const Time96& GetMasterEndTime() const { return m_masterEndTime; }
    int32_t GetEbvCursor() const { return m_ebvCursor; }
    int32_t GetNodeCursor(int32_t node) const { return m_nodes[static_cast<size_t>(node & 127)].cursor; }
    Top_Target& GetTarget() const { return m_target; }
    Tpu_Sim_Scope_Data* GetScopeData() const { return m_scopeData; }
    void SetScopeData(Tpu_Sim_Scope_Data* scopeData) { m_scopeData = scopeData; }

private:
    enum Failure_Kind : int32_t {
        FAIL_INITIAL_TIME,
        FAIL_INITIAL_VALUE,
        FAIL_LATE,
        FAIL_EARLY,
        FAIL_BEYOND_MASTER,
        FAIL_NOT_MADE,
        FAIL_KINDS
    };
    static constexpr int32_t kReportedFailures = 100;

    struct Node_State {
        int32_t cursor = 0;
        int32_t toleranceKind = 0;
        double offset = 0.0;
        double tolerance = 0.0;
        double secondKind = 0.0;
    };

    bool IsETpuKind() const;
    bool IsChipKind() const;
    std::array<uint32_t, 4> DefaultVerifiable() const;
    // The nodes one verification call looks at, in ascending order; 0 when there are none.
    int32_t FirstNode() const;
    int32_t LastNode() const;
    bool IsCheckedNow(int32_t node) const;
    // The node's name as the target gives it; empty when it has none.
    void PinName(int32_t node, char* name, size_t size) const;
    // Reads more of a running .EBV file when the master is used up (verification and catch-up).
    void ReadMoreEbv();
    int32_t EbvBlock() const;
    // After a whole run: a master transition of a verified node that the run never made.
    int32_t FailWhatIsStillDue();
    void CloseEbvInput();
    void Fail(Failure_Kind kind, const char* format, auto... args);
    // The count of each kind's failures past those reported, as one line per kind.
    void ReportUnreportedFailures();
    // Ends the time-difference file; 1, after the error, when it could not be written whole.
    int32_t FinishDiffFile();

    Top_Target& m_target;
    Tpu_Sim_Scope_Data* m_scopeData;
    uint8_t m_masterLoaded = 0;
    uint8_t m_ebvRunning = 0;
    std::array<Node_State, NODES> m_nodes{};
    uint8_t m_tolerancesChosen = 0;
    std::array<uint32_t, 4> m_verifiable{};
    std::array<uint32_t, 4> m_checked{};
    std::array<uint32_t, 4> m_previous{};
    uint8_t m_firstCheck = 1;
    uint8_t m_masterComplete = 0;
    Time96 m_masterEndTime;
    std::FILE* m_ebvInput = nullptr;
    int32_t m_ebvCursor = 0;
    // The node of each data column of the running .EBV file, in the header's order.
    std::vector<int32_t> m_ebvColumns;
    std::FILE* m_diffFile = nullptr;
    Replaced_File m_diffOut;
    std::string m_diffName;
    uint8_t m_diffHeaderWritten = 0;
    std::array<int32_t, FAIL_KINDS> m_failures{};
};
