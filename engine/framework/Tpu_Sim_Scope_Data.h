#pragma once
// The logic-analyzer data of a simulated target, in the form the engines need so far: it is restarted
// with the state its log begins from, and takes the pin state whenever it changes. The recording of
// transitions comes with the logic analyzer; targets and tests reach it through these two operations.

#include "engine/framework/Time96.h"

#include <cstdint>

class Tpu_Sim_Scope_Data {
public:
    Tpu_Sim_Scope_Data() = default;
    virtual ~Tpu_Sim_Scope_Data() = default;
    Tpu_Sim_Scope_Data(const Tpu_Sim_Scope_Data&) = delete;
    Tpu_Sim_Scope_Data& operator=(const Tpu_Sim_Scope_Data&) = delete;

    // Target reset, and after a test-vector file has been loaded.
    virtual void Reset(const uint32_t (&state)[4]);
    virtual void LogPins(const Time96& time, const uint32_t (&pins)[4]);

    bool IsValid() const { return m_valid != 0; }
    // Whether the TCR1 and TCR2 counter bits (nodes 97 and 98) are logged; off until a user turns it on.
    bool GetLogCounters() const { return m_logCounters != 0; }
    void SetLogCounters(bool on) { m_logCounters = on ? 1 : 0; }
    const uint32_t (&GetLastState() const)[4] { return m_last; }

private:
    uint8_t m_valid = 0;
    uint8_t m_logCounters = 0;
    uint32_t m_last[4] = {};
};
