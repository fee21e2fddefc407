#pragma once
// A named group of up to 128 distinct nodes, in the order the file lists them.

#include "engine/framework/stimulus/Tpu_Link.h"

class Tpu_Group : public Tpu_Link {
public:
    static constexpr int32_t MAX_NODES = 128;
    // Kept apart from every node number, so that any node can be a member.
    static constexpr int32_t EMPTY = -1;

    explicit Tpu_Group(const char* text);

    // 0, or -1 when the node is already a member, is not a node, or all slots are taken.
    int32_t AddNode(int32_t node);
    int32_t GetNodeCount() const { return m_count; }
    const int32_t* GetNodes() const { return m_nodes; }
    Tpu_Group* Next() const { return static_cast<Tpu_Group*>(GetNext()); }

private:
    int32_t m_nodes[MAX_NODES];
    int32_t m_count = 0;
};
