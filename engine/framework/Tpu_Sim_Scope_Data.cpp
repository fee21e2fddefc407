/*
 * Keeps the latest 128-bit pin state; either a reset or a logged change replaces it and marks it
 * valid.
 */
#include "engine/framework/Tpu_Sim_Scope_Data.h"

void Tpu_Sim_Scope_Data::Reset(const uint32_t (&state)[4]) {
    for (int32_t k = 0; k < 4; ++k) {
        m_last[k] = state[k];
    }
    m_valid = 1;
}

void Tpu_Sim_Scope_Data::LogPins(const Time96& /*time*/, const uint32_t (&pins)[4]) {
    for (int32_t k = 0; k < 4; ++k) {
        m_last[k] = pins[k];
    }
    m_valid = 1;
}
