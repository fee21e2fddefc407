// The step's share of the logic-analyzer data: the channel-detail words under extra state logging, the
// logging of the pin word, and the forced log the behaviour commands ask for.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include <cstring>

void ETpu_Sim_Target::BuildChannelDetail() {
    const uint32_t lsr = m_sim.lsr.Get();
    const uint32_t mrleA = m_channels.mrleA.Get();
    const uint32_t mrlA = m_channels.mrlA.Get();
    const uint32_t mrleB = m_channels.mrleB.Get();
    const uint32_t mrlB = m_channels.mrlB.Get();
    const uint32_t tdlA = m_channels.tdlA.Get();
    const uint32_t tdlB = m_channels.tdlB.Get();
    std::memset(m_detail, 0, sizeof m_detail);
    // Channel n: word n / 16, bits 8 (n mod 16) + 1..7 of its 128 bits (W3 least significant); bit 0 of
    // each byte stays 0.
    for (int32_t n = 0; n < 32; ++n) {
        const uint32_t byte = (((lsr >> n) & 1u) << 1) | (((mrleA >> n) & 1u) << 2) |
                              (((mrlA >> n) & 1u) << 3) | (((mrleB >> n) & 1u) << 4) |
                              (((mrlB >> n) & 1u) << 5) | (((tdlA >> n) & 1u) << 6) |
                              (((tdlB >> n) & 1u) << 7);
        const int32_t bit = 8 * (n & 15);
        m_detail[n >> 4][3 - bit / 32] |= byte << (bit % 32);
    }
}

void ETpu_Sim_Target::LogStepPins() {
    if (m_scope->GetExtraStateLogging()) {
        std::memcpy(m_loggedDetail, m_detail, sizeof m_detail);
        m_scope->LogPins(GetTime(), m_pins, &Behavior(), false, m_detail[0], m_detail[1]);
    } else {
        m_scope->LogPins(GetTime(), m_pins);
    }
}

void ETpu_Sim_Target::ResetLogDetail() {
    std::memset(m_detail, 0, sizeof m_detail);
    std::memset(m_loggedDetail, 0, sizeof m_loggedDetail);
}

void ETpu_Sim_Target::vtt_UpdateBehaviorData() {
    if (m_scope->GetExtraStateLogging()) {
        BuildChannelDetail();
        std::memcpy(m_loggedDetail, m_detail, sizeof m_detail);
    }
    m_scope->LogPins(GetTime(), m_pins, &Behavior(), true, m_detail[0], m_detail[1]);
}
