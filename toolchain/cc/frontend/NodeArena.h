#pragma once
// The nodes of one compilation, syntax and intermediate trees alike. The arena, not a node's parent,
// owns them: semantic steps drop nodes that other nodes still point at, and list chains run thousands
// deep, so a node never frees its children or siblings. The arena unlinks every node before it frees
// any, so no destructor follows a link.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

class BaseNode;

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Nodes come from large blocks: a compilation makes millions and frees them all at once.
    // A type that declares ARENA_PLAIN owns nothing once it is in an arena (its texts are the
    // arena's) and is built with the arena as its first argument: the arena frees its nodes
    // without destroying them, and keeps no record of each.
    template <class T, class... Args> T* New(Args&&... arguments) {
        static_assert(alignof(T) <= UNIT, "node over-aligned");
        void* memory = Allocate(sizeof(T));
        if constexpr (requires { T::ARENA_PLAIN; }) {
            static_assert(sizeof(T) <= BLOCK_BYTES / 2, "a plain node must start in its block's first page");
            ++m_plain;
            return new (memory) T(*this, std::forward<Args>(arguments)...);
        } else {
            T* node = new (memory) T(std::forward<Args>(arguments)...);
            m_placed.Push(node, (sizeof(T) + UNIT - 1) / UNIT * UNIT);
            return node;
        }
    }
    // Takes over a node made elsewhere (a copy, a node of the code generator).
    template <class T> T* Adopt(std::unique_ptr<T> node) {
        m_nodes.push_back(node.get());
        return node.release();
    }
    size_t Count() const { return m_nodes.size() + m_placed.Count() + m_plain; }
    // Frees every node; pointers to them are dead afterwards.
    void Clear();

    // A point to come back to: the plain nodes made after it can be given up together.
    struct Mark {
        size_t blocks = 0; // blocks in use, the last one open
        size_t used = 0;   // in units, of the open block
        size_t plain = 0;
        size_t placed = 0;
        size_t adopted = 0;
    };
    Mark Here() const { return {m_open, m_blockUsed, m_plain, m_placed.Count(), m_nodes.size()}; }
    size_t PlainSince(const Mark& mark) const { return m_plain - mark.plain; }
    // The memory of every node made since the mark is made into new nodes again: for a caller that
    // knows nothing reaches them any more. Their blocks stay, so the memory is not faulted in twice.
    // Refused (false, nothing given up) when a node that needs destroying was made since.
    bool Rewind(const Mark& mark);
    // As Rewind, destroying first the nodes made since the mark that need it: for a caller that knows
    // that those nodes and the ones before the mark do not link to each other.
    void Release(const Mark& mark);

    // A copy of the bytes with a closing zero, kept until Clear; at an even address.
    const char* KeepText(const char* bytes, size_t length);
    // The arena a plain node was made in.
    static NodeArena& Owner(const void* plainNode);

    // Blocks of the huge-page size, aligned to it.
    static constexpr size_t BLOCK_BYTES = 2u << 20;

private:
    // A pointer's alignment, which is every node's: a 152-byte node takes 152, not 160.
    static constexpr size_t UNIT = alignof(void*);
    void* Allocate(size_t size) {
        const size_t units = (size + UNIT - 1) / UNIT;
        if (m_blockUsed + units > m_blockSize)
            return AllocateInNewBlock(units);
        void* memory = m_block + m_blockUsed * UNIT;
        m_blockUsed += units;
        Unpoison(memory, units * UNIT);
        return memory;
    }
    void* AllocateInNewBlock(size_t units);
    void GiveUpSince(const Mark& mark);
    // Memory given up by Rewind is unreadable to the address checker until it is made again.
    static void Poison(const void* memory, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
        (void)memory;
        (void)bytes;
#endif
    }
    static void Unpoison(const void* memory, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
        (void)memory;
        (void)bytes;
#endif
    }

    // The nodes to destroy, in allocation order. Nodes of one size made one after another lie side
    // by side, so they are kept as runs: a big unit's millions of nodes take a few hundred entries.
    class Placed_List {
    public:
        void Push(BaseNode* node, size_t stride) {
            ++m_count;
            if (!m_runs.empty()) {
                Run& last = m_runs.back();
                if (last.stride == stride && reinterpret_cast<char*>(last.first) + last.count * stride ==
                                                 reinterpret_cast<char*>(node)) {
                    ++last.count;
                    return;
                }
            }
            m_runs.push_back({node, stride, 1});
        }
        size_t Count() const { return m_count; }
        // The nodes from the given place in allocation order on.
        template <class F> void ForEach(F f, size_t from = 0) const;
        void Clear() { TruncateTo(0); }
        void TruncateTo(size_t count);

    private:
        struct Run {
            BaseNode* first;
            size_t stride; // bytes from one node to the next
            size_t count;
        };
        std::vector<Run> m_runs;
        size_t m_count = 0;
    };

    std::vector<BaseNode*> m_nodes; // made elsewhere: deleted
    Placed_List m_placed;           // in the blocks: destroyed in place
    size_t m_plain = 0;             // in the blocks: freed with them
    struct Free_Block {
        size_t bytes = 0;
        void operator()(std::max_align_t* block) const;
    };
    struct Block {
        std::unique_ptr<std::max_align_t, Free_Block> memory;
        size_t units;
    };
    std::vector<Block> m_blocks; // those past the open one wait for reuse after a rewind
    size_t m_open = 0;           // blocks in use
    char* m_block = nullptr;     // the open block
    size_t m_blockUsed = 0;      // in units
    size_t m_blockSize = 0;
    std::vector<std::unique_ptr<char[]>> m_texts;
    char* m_textNext = nullptr;
    size_t m_textLeft = 0;
};
