#pragma once
// The scheduler's selection and grant release, inline where a quiet microcycle runs them as well as in
// the scheduler's own functions.

#include "common/Screen.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include <bit>
#include <cstring>

namespace etpu_scheduler {

// Row, then the priority levels in the order they are tried.
constexpr int8_t kTimeSlots[7][4] = {
    {0, 3, 2, 1}, {1, 2, 3, 1}, {2, 3, 2, 1}, {3, 1, 3, 2}, {4, 3, 2, 1}, {5, 2, 3, 1}, {6, 3, 2, 1},
};
constexpr uint32_t kSppdis = 1u << 7;

// The channels of each priority level (0 off .. 3 high) from the two priority words read once for a
// whole selection or release: bit 1 of the level takes the high word or its complement, bit 0 the low.
struct Level_Masks {
    uint32_t high, low;
    uint32_t At(int32_t level) const {
        return (high ^ (((static_cast<uint32_t>(level) >> 1) & 1u) - 1u)) &
               (low ^ ((static_cast<uint32_t>(level) & 1u) - 1u));
    }
};

inline Level_Masks LevelMasks(const ETpuSimChannels& c) {
    return {c.cprHigh, c.cprLow};
}

} // namespace etpu_scheduler

[[gnu::always_inline]] inline int32_t ETpu_Sim_Target::SelectChannelInline(int32_t row,
                                                                           bool requestsCurrent) {
    if (m_queueLength > 0) {
        const int32_t channel = m_queue[0][0];
        m_sched.forcedAddress = m_queue[0][1];
        --m_queueLength;
        std::memmove(m_queue[0], m_queue[1], sizeof(m_queue[0]) * static_cast<size_t>(m_queueLength));
        if (m_repeatQueue) {
            m_queue[m_queueLength][0] = channel;
            m_queue[m_queueLength][1] = m_sched.forcedAddress;
            ++m_queueLength;
        }
        return channel;
    }
    if (!requestsCurrent) {
        UpdateServiceRequests();
    }
    const etpu_scheduler::Level_Masks levels = etpu_scheduler::LevelMasks(m_sim);
    const uint32_t candidates = m_sched.srl & ~m_sched.sgl;
    auto grant = [this](int32_t level, uint32_t atLevel) {
        const int32_t channel = std::countr_zero(atLevel);
        m_sched.sgl |= 1u << channel;
        m_sched.lastServed = level;
        return channel;
    };
    if (candidates & ~levels.At(0)) {
        if (IsETpu2() && (m_ecr & etpu_scheduler::kSppdis)) {
            // Without priority passing only the first level of a slot is tried; the slots advance.
            for (int32_t k = 0; k < 7; ++k) {
                const int32_t level = etpu_scheduler::kTimeSlots[m_me.timeSlot][1];
                if (const uint32_t atLevel = candidates & levels.At(level)) {
                    return grant(level, atLevel);
                }
                m_me.timeSlot = (m_me.timeSlot + 1) % 7;
            }
        } else {
            if (row < 0 || row > 6) {
                TheScreen().InternalError("Bad time slot, ETpu_Sim_Target::SelectChannel()", "");
                row = 0;
            }
            for (int32_t k = 1; k <= 3; ++k) {
                const int32_t level = etpu_scheduler::kTimeSlots[row][k];
                if (const uint32_t atLevel = candidates & levels.At(level)) {
                    return grant(level, atLevel);
                }
            }
        }
    }
    if (m_sched.srl & levels.At(3)) {
        ReleaseGrantLatches();
    }
    return -1;
}

[[gnu::always_inline]] inline int32_t ETpu_Sim_Target::ReleaseGrantLatchesInline(bool* updated) {
    ETpuScheduler& s = m_sched;
    const etpu_scheduler::Level_Masks levels = etpu_scheduler::LevelMasks(m_sim);
    const uint32_t open = s.srl & ~s.sgl;
    const int32_t served = s.lastServed >= 1 && s.lastServed <= 3 ? s.lastServed : 0;
    const int32_t result = s.lastServed != 0 && (open & levels.At(served)) != 0 ? 1 : 0;
    // Every level whose round has ended is released, not only the last one served: a level left
    // latched while another was served would never be served again.
    uint32_t released = 0;
    for (int32_t level = 3; level >= 1; --level) {
        const uint32_t mask = levels.At(level);
        if ((s.sgl & mask) != 0 && (open & mask) == 0) {
            s.sgl &= ~mask;
            released |= 1u << level;
        }
    }
    if (released == 0) {
        return result;
    }
    UpdateServiceRequests();
    if (updated) {
        *updated = true;
    }
    if (m_trace.Records(ETpu_Trace_Seam::NEGATE_SGL)) {
        for (int32_t level = 3; level >= 1; --level) {
            if ((released >> level) & 1u) {
                m_trace.RecordNegateSgl(GetTime(), level, s.srl, s.sgl);
            }
        }
    }
    if (s.srl == 0 && s.sgl == 0) {
        m_me.timeSlot = 0;
    }
    return result;
}
