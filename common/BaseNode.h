#pragma once
// The base of the trees that are built in memory and then walked by visitors. A node knows its parent,
// its first child and its previous and next siblings; the children form a doubly linked list. A node
// owns its children and the siblings that follow it, so destroying the first child of a list destroys
// the whole list. A node destroyed in the middle of a list unlinks itself from what points at it.

#include <cstdint>

class BaseNode;

class BaseNodeAction {
public:
    virtual ~BaseNodeAction() = default;
    virtual void BeforeChild(BaseNode* node, int32_t childIndex) = 0;
    // False skips the node's children and its PostVisit.
    virtual bool PreVisit(BaseNode* node) = 0;
    virtual bool PostVisit(BaseNode* node) = 0;
    virtual void AfterChild(BaseNode* node, int32_t childIndex) = 0;
};

class BaseNode {
public:
    BaseNode() = default;
    virtual ~BaseNode();
    BaseNode(const BaseNode&) = delete;
    BaseNode& operator=(const BaseNode&) = delete;

    virtual void SetParent(BaseNode* node) { m_parent = node; }
    // A null node is ignored by every linking operation.
    virtual void AddChild(BaseNode* node);
    virtual void AddChildFront(BaseNode* node);
    virtual void AddSibling(BaseNode* node);
    virtual void InsertAfter(BaseNode* node);
    virtual void InsertBefore(BaseNode* node);
    // The child unlinked, or null when there is no such child.
    virtual BaseNode* RemoveChild(int32_t index);
    // The children are let go, not destroyed.
    virtual void UnlinkChildren();
    // Every link is dropped and no linked node is written to: for an owner that destroys, one by
    // one, a set of nodes that link only among themselves.
    void ForgetLinks() { m_parent = m_firstChild = m_prev = m_next = nullptr; }

    virtual BaseNode* GetParent() const { return m_parent; }
    virtual BaseNode* GetFirstChild() const { return m_firstChild; }
    virtual BaseNode* GetLastChild() const;
    virtual BaseNode* GetPrev() const { return m_prev; }
    virtual BaseNode* GetNext() const { return m_next; }
    virtual BaseNode* GetFirstSibling();
    virtual int32_t CountChildren() const;
    virtual BaseNode* GetChild(int32_t index) const;
    virtual bool Accept(BaseNodeAction& visitor);
    virtual void SetReverseOrder(bool flag) { m_reverseOrder = flag ? 1 : 0; }
    virtual bool IsReverseOrder() const { return m_reverseOrder != 0; }

private:
    BaseNode* m_parent = nullptr;
    BaseNode* m_firstChild = nullptr;
    BaseNode* m_prev = nullptr;
    BaseNode* m_next = nullptr;
    uint8_t m_reverseOrder = 0;
};
