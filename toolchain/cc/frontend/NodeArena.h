#pragma once
// The nodes of one compilation, syntax and intermediate trees alike. The arena, not a node's parent,
// owns them: semantic steps drop nodes that other nodes still point at, and list chains run thousands
// deep, so a node never frees its children or siblings. The arena unlinks every node before it frees
// any, so no destructor follows a link.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class BaseNode;

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Nodes come from large blocks: a compilation makes millions and frees them all at once.
    template <class T, class... Args> T* New(Args&&... arguments) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "node over-aligned");
        void* memory = Allocate(sizeof(T));
        T* node = new (memory) T(std::forward<Args>(arguments)...);
        m_placed.push_back(node);
        return node;
    }
    // Takes over a node made elsewhere (a copy, a node of the code generator).
    template <class T> T* Adopt(std::unique_ptr<T> node) {
        m_nodes.push_back(node.get());
        return node.release();
    }
    size_t Count() const { return m_nodes.size() + m_placed.size(); }
    // Frees every node; pointers to them are dead afterwards.
    void Clear();

private:
    void* Allocate(size_t size);

    std::vector<BaseNode*> m_nodes;  // made elsewhere: deleted
    std::vector<BaseNode*> m_placed; // in the blocks: destroyed in place
    struct Free_Block {
        void operator()(std::max_align_t* block) const;
    };
    std::vector<std::unique_ptr<std::max_align_t, Free_Block>> m_blocks;
    size_t m_blockUsed = 0;
    size_t m_blockSize = 0;
};
