#pragma once
// A name of a node of the 128-node state: a table's default name or a name the vector file gave it.

#include "engine/framework/stimulus/Tpu_Link.h"

class VectorNodeName : public Tpu_Link {
public:
    VectorNodeName(const char* text, int32_t node, uint8_t renamed)
        : Tpu_Link(text), m_node(node), m_renamed(renamed) {}

    int32_t GetNode() const { return m_node; }
    uint8_t IsRenamed() const { return m_renamed; }
    VectorNodeName* Next() const { return static_cast<VectorNodeName*>(GetNext()); }

private:
    int32_t m_node;
    uint8_t m_renamed;
};
