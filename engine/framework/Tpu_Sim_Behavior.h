#pragma once
// The behaviour verification of a simulated target: checks a run against a recorded master. This form
// keeps the verification state that a target reset sets back; reading masters and verifying come with
// the behaviour files.

#include <array>
#include <cstdint>

class Top_Target;
class Tpu_Sim_Scope_Data;

class Tpu_Sim_Behavior {
public:
    static constexpr int32_t NODES = 128;

    Tpu_Sim_Behavior(Top_Target& target, Tpu_Sim_Scope_Data* scopeData);

    // What a target reset leaves: no master, no files, every node back to its defaults, continuous
    // verification off.
    void Reset();
    bool IsActive() const { return m_masterLoaded != 0 || m_ebvRunning != 0; }
    bool IsEbvRunning() const { return m_ebvRunning != 0; }

    const std::array<uint32_t, 4>& VerifiableMask() const { return m_verifiable; }
    const std::array<uint32_t, 4>& CheckedMask() const { return m_checked; }
    const std::array<uint32_t, 4>& PreviousState() const { return m_previous; }
    bool IsFirstCheck() const { return m_firstCheck != 0; }
    Top_Target& GetTarget() const { return m_target; }
    Tpu_Sim_Scope_Data* GetScopeData() const { return m_scopeData; }

private:
    struct Node_State {
        int32_t cursor = 0;
        int32_t toleranceKind = 0;
        double offset = 0.0;
        double tolerance = 0.0;
        double secondKind = 0.0;
    };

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
};
