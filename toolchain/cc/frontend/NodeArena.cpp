#include "toolchain/cc/frontend/NodeArena.h"

#include "common/BaseNode.h"
#include "platform/win/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>

namespace {

// A big compilation touches hundreds of megabytes of nodes, and with small pages their faults and
// TLB misses cost more than building them.
constexpr size_t BLOCK_BYTES = NodeArena::BLOCK_BYTES;
constexpr size_t TEXT_BLOCK = 65536;

// Each block begins with the arena it belongs to, so a plain node finds its arena from its address.
struct Block_Header {
    NodeArena* owner;
};
static_assert(sizeof(Block_Header) <= alignof(void*), "block header over one unit");

} // namespace

NodeArena::~NodeArena() {
    Clear();
}

void NodeArena::Free_Block::operator()(std::max_align_t* block) const {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(block, bytes);
#endif
    win::ReleasePages(block, bytes);
}

void* NodeArena::AllocateInNewBlock(size_t units) {
    const size_t wanted = units + 1; // the header's unit first
    if (m_open < m_blocks.size() && m_blocks[m_open].units >= wanted) {
        // A block a rewind gave up.
        m_block = reinterpret_cast<char*>(m_blocks[m_open].memory.get());
        m_blockSize = m_blocks[m_open].units;
    } else {
        const size_t blockUnits = wanted > BLOCK_BYTES / UNIT ? wanted : BLOCK_BYTES / UNIT;
        const size_t bytes = (blockUnits * UNIT + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
        // Apart from the heap: from the heap's top the alignment would leave a block's worth of slack
        // beside every block, partly touched and so held on huge pages of the heap.
        void* block = win::ReserveAlignedPages(bytes, BLOCK_BYTES);
        if (!block)
            throw std::bad_alloc();
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker reads the heap, not mappings: what the nodes point at would look lost.
        __lsan_register_root_region(block, bytes);
#endif
        static_cast<Block_Header*>(block)->owner = this;
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(m_open),
                        Block{std::unique_ptr<std::max_align_t, Free_Block>(
                                  static_cast<std::max_align_t*>(block), Free_Block{bytes}),
                              blockUnits});
        m_block = static_cast<char*>(block);
        m_blockSize = blockUnits;
    }
    ++m_open;
    m_blockUsed = 1 + units;
    Unpoison(m_block + UNIT, units * UNIT);
    return m_block + UNIT;
}

bool NodeArena::Rewind(const Mark& mark) {
    if (m_placed.Count() != mark.placed || m_nodes.size() != mark.adopted)
        return false;
    GiveUpSince(mark);
    return true;
}

void NodeArena::Release(const Mark& mark) {
    // Nothing before the mark links to these nodes, so each can go alone, links dropped unread.
    auto destroy = [](BaseNode* node) {
        node->ForgetLinks();
        node->~BaseNode();
    };
    for (size_t i = mark.adopted; i < m_nodes.size(); ++i) {
        m_nodes[i]->ForgetLinks();
        delete m_nodes[i];
    }
    m_placed.ForEach(destroy, mark.placed);
    m_nodes.resize(mark.adopted);
    m_placed.TruncateTo(mark.placed);
    GiveUpSince(mark);
}

void NodeArena::GiveUpSince(const Mark& mark) {
    for (size_t b = mark.blocks == 0 ? 0 : mark.blocks - 1; b < m_open; ++b) {
        char* block = reinterpret_cast<char*>(m_blocks[b].memory.get());
        const size_t from = b + 1 == mark.blocks ? mark.used : 1;
        const size_t to = b + 1 == m_open ? m_blockUsed : m_blocks[b].units;
        if (to > from)
            Poison(block + from * UNIT, (to - from) * UNIT);
    }
    m_open = mark.blocks;
    if (m_open == 0) {
        m_block = nullptr;
        m_blockSize = 0;
    } else {
        m_block = reinterpret_cast<char*>(m_blocks[m_open - 1].memory.get());
        m_blockSize = m_blocks[m_open - 1].units;
    }
    m_blockUsed = mark.used;
    m_plain = mark.plain;
}

NodeArena& NodeArena::Owner(const void* plainNode) {
    const uintptr_t block = reinterpret_cast<uintptr_t>(plainNode) & ~static_cast<uintptr_t>(BLOCK_BYTES - 1);
    return *reinterpret_cast<const Block_Header*>(block)->owner;
}

const char* NodeArena::KeepText(const char* bytes, size_t length) {
    const size_t size = (length + 2) & ~static_cast<size_t>(1);
    char* out;
    if (size > TEXT_BLOCK / 4) {
        // A long text gets a block of its own; the open block stays open.
        m_texts.emplace_back(new char[size]);
        out = m_texts.back().get();
    } else {
        if (size > m_textLeft) {
            m_texts.emplace_back(new char[TEXT_BLOCK]);
            m_textNext = m_texts.back().get();
            m_textLeft = TEXT_BLOCK;
        }
        out = m_textNext;
        m_textNext += size;
        m_textLeft -= size;
    }
    if (length)
        std::memcpy(out, bytes, length);
    out[length] = '\0';
    return out;
}

template <class F> void NodeArena::Placed_List::ForEach(F f, size_t from) const {
    // The runs from the back: a release looks at the newest nodes only.
    size_t r = m_runs.size();
    size_t before = m_count;
    while (r > 0 && before > from)
        before -= m_runs[--r].count;
    for (; r < m_runs.size(); ++r) {
        const Run& run = m_runs[r];
        const size_t skip = from > before ? from - before : 0;
        char* node = reinterpret_cast<char*>(run.first) + skip * run.stride;
        for (size_t i = skip; i < run.count; ++i, node += run.stride)
            f(reinterpret_cast<BaseNode*>(node));
        before += run.count;
    }
}

void NodeArena::Placed_List::TruncateTo(size_t count) {
    while (!m_runs.empty() && m_count - m_runs.back().count >= count) {
        m_count -= m_runs.back().count;
        m_runs.pop_back();
    }
    if (m_count > count) {
        m_runs.back().count -= m_count - count;
        m_count = count;
    }
}

void NodeArena::Clear() {
    // A node's destructor frees its children and following siblings and writes into its neighbours:
    // cut every link first, so each one goes alone. Plain nodes are never destroyed, so whatever
    // they still point at is not followed.
    BaseNode holder;
    auto unlink = [&holder](BaseNode* node) {
        node->UnlinkChildren();
        holder.AddChild(node); // clears the node's sibling links
        holder.UnlinkChildren();
    };
    for (BaseNode* node : m_nodes)
        unlink(node);
    m_placed.ForEach(unlink);
    for (BaseNode* node : m_nodes)
        delete node;
    m_placed.ForEach([](BaseNode* node) { node->~BaseNode(); });
    m_nodes.clear();
    m_placed.Clear();
    m_plain = 0;
    for (const Block& block : m_blocks)
        Unpoison(block.memory.get(), block.units * UNIT); // what a rewind gave up
    m_blocks.clear();
    m_open = 0;
    m_block = nullptr;
    m_blockUsed = 0;
    m_blockSize = 0;
    m_texts.clear();
    m_textNext = nullptr;
    m_textLeft = 0;
}
