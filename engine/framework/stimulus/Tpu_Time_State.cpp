/*
 * Decides recursively whether a wave item takes any time, so a loop over items that take none
 * counts as none even when repeated forever.
 */
#include "engine/framework/stimulus/Tpu_Time_State.h"

bool Tpu_Time_State::LastsTime() const {
    if (m_forever) {
        return !m_sub || ListLastsTime(m_sub);
    }
    if (!m_sub) {
        return m_count != 0;
    }
    return m_count != 0 && ListLastsTime(m_sub);
}

bool Tpu_Time_State::ListLastsTime(const Tpu_Time_State* first) {
    for (const Tpu_Time_State* item = first; item; item = item->m_next) {
        if (item->LastsTime()) {
            return true;
        }
    }
    return false;
}
