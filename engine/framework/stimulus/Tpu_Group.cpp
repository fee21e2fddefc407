/*
 * Fills a group's slots with distinct nodes from 0 to 127 in call order, refusing repeats by
 * scanning the slots already taken.
 */
#include "engine/framework/stimulus/Tpu_Group.h"

Tpu_Group::Tpu_Group(const char* text) : Tpu_Link(text) {
    for (int32_t& slot : m_nodes) {
        slot = EMPTY;
    }
}

int32_t Tpu_Group::AddNode(int32_t node) {
    if (node < 0 || node > 127 || m_count >= MAX_NODES) {
        return -1;
    }
    for (int32_t k = 0; k < m_count; ++k) {
        if (m_nodes[k] == node) {
            return -1;
        }
    }
    m_nodes[m_count++] = node;
    return 0;
}
