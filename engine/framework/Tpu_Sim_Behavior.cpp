/*
 * Sets up and resets the verification state of a simulated target. The verifiable nodes depend on
 * the target's family and are chosen in Reset, so that mask stays zero after construction until
 * Reset runs.
 */
#include "engine/framework/Tpu_Sim_Behavior.h"

#include "engine/framework/Top_Mem_Map.h"
#include "engine/framework/Top_Target.h"
#include "engine/scripting/Settings.h"

namespace {

// The eTPU families verify nodes 0..64; the others nodes 111..127.
bool IsETpuFamily(int32_t family) {
    return family == FAMILY_ETPU || family == FAMILY_ETPU_TEST_BED;
}

} // namespace

Tpu_Sim_Behavior::Tpu_Sim_Behavior(Top_Target& target, Tpu_Sim_Scope_Data* scopeData)
    : m_target(target), m_scopeData(scopeData) {
    m_previous.fill(0xFFFFFFFF);
}

void Tpu_Sim_Behavior::Reset() {
    m_masterLoaded = 0;
    m_ebvRunning = 0;
    m_nodes.fill(Node_State{});
    m_checked.fill(0);
    m_tolerancesChosen = 0;
    // Word 0 holds nodes 96..127, word 3 nodes 0..31.
    if (IsETpuFamily(m_target.GetFamily())) {
        // The lone bit in word 1 is node 64; words 2 and 3 cover nodes 0..63.
        m_verifiable = {0, 1, 0xFFFFFFFF, 0xFFFFFFFF};
    } else {
        // Bits 15..31 of word 0 are nodes 96 + 15 = 111 to 127.
        m_verifiable = {0xFFFF8000, 0, 0, 0};
    }
    m_previous.fill(0xFFFFFFFF);
    m_firstCheck = 1;
    m_masterComplete = 0;
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
}
