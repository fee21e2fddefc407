/*
 * Links nodes into trees, takes them apart, destroys them and walks them with a visitor. Each
 * linking method writes both directions of the links it makes, because lookups run forward from
 * m_firstChild while removal, reverse visits and destruction rely on m_prev. The old neighbours of
 * a node passed in are not updated, so a node that sits in another list has to be taken out of it
 * first, for example with RemoveChild.
 */
#include "common/BaseNode.h"

// Pointers to this node are cleared first, then the children go, then the following siblings.
// Deleting the second of three siblings leaves the first with no next and destroys the third too.
BaseNode::~BaseNode() {
    if (m_prev && m_prev->m_next == this) {
        m_prev->m_next = nullptr;
    }
    if (m_parent && m_parent->m_firstChild == this) {
        m_parent->m_firstChild = nullptr;
    }
    // Siblings are destroyed in a loop, not by recursion, so a long list cannot exhaust the stack.
    BaseNode* child = m_firstChild;
    m_firstChild = nullptr;
    if (child) {
        // Detached before the delete, so that the child's destructor does not write back into this
        // node.
        child->m_parent = nullptr;
        delete child;
    }
    BaseNode* next = m_next;
    m_next = nullptr;
    while (next) {
        // Read before the links are cleared. With its own m_next null, each sibling deleted here
        // destroys just itself and its children.
        BaseNode* after = next->m_next;
        next->m_next = nullptr;
        next->m_prev = nullptr;
        next->m_parent = nullptr;
        delete next;
        next = after;
    }
}

void BaseNode::AddChild(BaseNode* node) {
    if (!node) {
        return;
    }
    node->m_parent = this;
    node->m_next = nullptr;
    BaseNode* last = GetLastChild();
    node->m_prev = last;
    if (last) {
        last->m_next = node;
    } else {
        m_firstChild = node;
    }
}

void BaseNode::AddChildFront(BaseNode* node) {
    if (!node) {
        return;
    }
    node->m_parent = this;
    node->m_prev = nullptr;
    node->m_next = m_firstChild;
    if (m_firstChild) {
        m_firstChild->m_prev = node;
    }
    m_firstChild = node;
}

void BaseNode::AddSibling(BaseNode* node) {
    if (!node) {
        return;
    }
    BaseNode* last = this;
    // The walk ends at the tail, so any node of the list can be given. The new node keeps its own
    // m_next, which lets a whole chain be appended.
    while (last->m_next) {
        last = last->m_next;
    }
    last->m_next = node;
    node->m_prev = last;
}

void BaseNode::InsertAfter(BaseNode* node) {
    // A null node would cut off the following siblings with nobody left to own them.
    if (!node) {
        return;
    }
    node->m_parent = m_parent;
    node->m_prev = this;
    node->m_next = m_next;
    if (m_next) {
        m_next->m_prev = node;
    }
    m_next = node;
}

void BaseNode::InsertBefore(BaseNode* node) {
    if (!node) {
        return;
    }
    node->m_parent = m_parent;
    node->m_next = this;
    node->m_prev = m_prev;
    if (m_prev) {
        m_prev->m_next = node;
    } else if (m_parent && m_parent->m_firstChild == this) {
        // Before the first child the node becomes the first child, or the parent would lose it.
        m_parent->m_firstChild = node;
    }
    m_prev = node;
}

BaseNode* BaseNode::RemoveChild(int32_t index) {
    BaseNode* child = GetChild(index);
    if (!child) {
        return nullptr;
    }
    if (child->m_prev) {
        child->m_prev->m_next = child->m_next;
    } else {
        m_firstChild = child->m_next;
    }
    if (child->m_next) {
        child->m_next->m_prev = child->m_prev;
    }
    child->m_prev = nullptr;
    // The caller owns the child from here on. If m_next stayed set, deleting the child would
    // destroy the siblings left in the list.
    child->m_next = nullptr;
    child->m_parent = nullptr;
    return child;
}

void BaseNode::UnlinkChildren() {
    BaseNode* child = m_firstChild;
    m_firstChild = nullptr;
    while (child) {
        BaseNode* next = child->m_next;
        child->m_parent = nullptr;
        child->m_prev = nullptr;
        child->m_next = nullptr;
        child = next;
    }
}

BaseNode* BaseNode::GetLastChild() const {
    BaseNode* child = m_firstChild;
    while (child && child->m_next) {
        child = child->m_next;
    }
    return child;
}

BaseNode* BaseNode::GetFirstSibling() {
    BaseNode* node = this;
    while (node->m_prev) {
        node = node->m_prev;
    }
    return node;
}

int32_t BaseNode::CountChildren() const {
    int32_t count = 0;
    for (const BaseNode* child = m_firstChild; child; child = child->m_next) {
        ++count;
    }
    return count;
}

BaseNode* BaseNode::GetChild(int32_t index) const {
    if (index < 0) {
        return nullptr;
    }
    BaseNode* child = m_firstChild;
    for (int32_t n = 0; child && n < index; ++n) {
        child = child->m_next;
    }
    return child;
}

// Depth first, one recursion level per tree level. A child's result is ignored, so a false from
// one child does not stop its siblings. The link to the next child is read after AfterChild, so
// the visitor must not delete or unlink the child during the walk.
bool BaseNode::Accept(BaseNodeAction& visitor) {
    if (!visitor.PreVisit(this)) {
        return false;
    }
    if (m_reverseOrder) {
        // The index stays the position in the list, so three children are reported as 2, 1, 0.
        int32_t index = CountChildren() - 1;
        for (BaseNode* child = GetLastChild(); child; child = child->m_prev, --index) {
            visitor.BeforeChild(this, index);
            child->Accept(visitor);
            visitor.AfterChild(this, index);
        }
    } else {
        int32_t index = 0;
        for (BaseNode* child = m_firstChild; child; child = child->m_next, ++index) {
            visitor.BeforeChild(this, index);
            child->Accept(visitor);
            visitor.AfterChild(this, index);
        }
    }
    return visitor.PostVisit(this);
}
