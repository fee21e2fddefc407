#include "toolchain/cc/frontend/NodeArena.h"

#include "common/BaseNode.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

// Blocks of the huge-page size, aligned to it: a big compilation touches hundreds of megabytes of nodes,
// and with small pages their faults and TLB misses cost more than building them.
constexpr size_t BLOCK_BYTES = 2u << 20;

} // namespace

NodeArena::~NodeArena() {
    Clear();
}

void NodeArena::Free_Block::operator()(std::max_align_t* block) const {
    std::free(block);
}

void* NodeArena::Allocate(size_t size) {
    // The alignment, not the size of max_align_t (32 bytes here): a 112-byte node takes 112, not 128.
    constexpr size_t unit = alignof(std::max_align_t);
    const size_t units = (size + unit - 1) / unit;
    if (m_blocks.empty() || m_blockUsed + units > m_blockSize) {
        const size_t blockUnits = units > BLOCK_BYTES / unit ? units : BLOCK_BYTES / unit;
        const size_t bytes = (blockUnits * unit + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
        void* block = std::aligned_alloc(BLOCK_BYTES, bytes);
        if (!block)
            throw std::bad_alloc();
        madvise(block, bytes, MADV_HUGEPAGE);
        m_blocks.emplace_back(static_cast<std::max_align_t*>(block));
        m_blockUsed = 0;
        m_blockSize = blockUnits;
    }
    void* memory = reinterpret_cast<char*>(m_blocks.back().get()) + m_blockUsed * unit;
    m_blockUsed += units;
    return memory;
}

void NodeArena::Clear() {
    // A node's destructor frees its children and following siblings and writes into its neighbours:
    // cut every link first, so each one goes alone.
    BaseNode holder;
    for (std::vector<BaseNode*>* list : {&m_nodes, &m_placed}) {
        for (BaseNode* node : *list) {
            node->UnlinkChildren();
            holder.AddChild(node); // clears the node's sibling links
            holder.UnlinkChildren();
        }
    }
    for (BaseNode* node : m_nodes)
        delete node;
    for (BaseNode* node : m_placed)
        node->~BaseNode();
    m_nodes.clear();
    m_placed.clear();
    m_blocks.clear();
    m_blockUsed = 0;
    m_blockSize = 0;
}
