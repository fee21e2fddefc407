#include "toolchain/cc/frontend/NodeArena.h"

#include "common/BaseNode.h"

NodeArena::~NodeArena() {
    Clear();
}

void NodeArena::Clear() {
    // A node's destructor frees its children and following siblings and writes into its neighbours:
    // cut every link first, so each one goes alone.
    BaseNode holder;
    for (BaseNode* node : m_nodes) {
        node->UnlinkChildren();
        holder.AddChild(node); // clears the node's sibling links
        holder.UnlinkChildren();
    }
    for (BaseNode* node : m_nodes)
        delete node;
    m_nodes.clear();
}
