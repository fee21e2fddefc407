#pragma once
// One time line of a playing wave: where it stands in one list, and how long that item still lasts.

#include "engine/framework/stimulus/Tpu_Time_State.h"

#include <cstdint>

class Tpu_Time_Thread {
public:
    Tpu_Time_Thread() = default;
    virtual ~Tpu_Time_Thread() = default;

    void Start(Tpu_Time_Thread* parent, const Tpu_Time_State* item) {
        m_parent = parent;
        m_item = item;
        m_count = item->m_count;
        m_forever = item->m_forever;
    }
    // P := (P and and-mask) or or-mask of the current item.
    void Apply(uint32_t (&pins)[4]) const {
        for (int32_t k = 0; k < 4; ++k) {
            pins[k] = (pins[k] & m_item->m_andMask[k]) | m_item->m_orMask[k];
        }
    }

    Tpu_Time_Thread* m_parent = nullptr;
    const Tpu_Time_State* m_item = nullptr;
    uint32_t m_count = 0;
    uint8_t m_forever = 0;
};
