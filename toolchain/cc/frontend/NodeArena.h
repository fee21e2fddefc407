#pragma once
// The nodes of one compilation, syntax and intermediate trees alike. The arena, not a node's parent,
// owns them: semantic steps drop nodes that other nodes still point at, and list chains run thousands
// deep, so a node never frees its children or siblings. The arena unlinks every node before it frees
// any, so no destructor follows a link.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class BaseNode;

class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    template <class T, class... Args> T* New(Args&&... arguments) {
        std::unique_ptr<T> node(new T(std::forward<Args>(arguments)...));
        m_nodes.push_back(node.get());
        return node.release();
    }
    // Takes over a node made elsewhere (a copy, a node of the code generator).
    template <class T> T* Adopt(std::unique_ptr<T> node) {
        m_nodes.push_back(node.get());
        return node.release();
    }
    size_t Count() const { return m_nodes.size(); }
    // Frees every node; pointers to them are dead afterwards.
    void Clear();

private:
    std::vector<BaseNode*> m_nodes;
};
