#pragma once
// The discrete nodes of one target: logic-analyzer signals made from target state (a variable of the
// target program, or the state of an eTPU function's state machine). Nodes are made from the symbols
// of loaded code; until the symbol views make them the manager holds none, and the simulators skip
// the per-step update of an empty manager.

#include "engine/framework/Time96.h"

#include <cstdint>

class Top_Obj_Mgr;
class Top_Target;

class DiscreteNodeMgr {
public:
    DiscreteNodeMgr() = default;
    virtual ~DiscreteNodeMgr() = default;
    DiscreteNodeMgr(const DiscreteNodeMgr&) = delete;
    DiscreteNodeMgr& operator=(const DiscreteNodeMgr&) = delete;

    int32_t GetNodeCount() const { return m_nodeCount; }
    bool IsEmpty() const { return m_nodeCount == 0; }
    // Samples every node (state nodes are skipped when only the symbol nodes are asked for).
    void UpdateAll(const Time96& time, int32_t codeAddress, Top_Target& target, Top_Obj_Mgr& manager,
                   bool symbolsOnly);
    // Clears every node's history (target reset).
    void ClearAll();
    // The number the next node gets; it only grows, also across removals.
    int32_t GetCreationCount() const { return m_creationCount; }

private:
    int32_t m_nodeCount = 0;
    int32_t m_creationCount = 0;
};
