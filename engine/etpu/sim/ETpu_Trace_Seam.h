#pragma once
// The engine's way into its trace ring: each recorder is called only when the ring wants its kind, and
// the held records are read back oldest first.

#include "engine/framework/Mem_Access_Data.h"
#include "engine/framework/Time96.h"
#include "engine/framework/Top_Trace.h"

#include <cstdint>

using ETpu_Trace_Record = TraceRecord;

class ETpu_Trace_Seam {
public:
    static constexpr int32_t STEP = TRACE_STEP;
    static constexpr int32_t MEM_READ = TRACE_MEM_READ;
    static constexpr int32_t MEM_WRITE = TRACE_MEM_WRITE;
    static constexpr int32_t PIN = TRACE_PIN;
    static constexpr int32_t THREAD_END = TRACE_STATE_END;
    static constexpr int32_t EVENT_ARM = TRACE_EVENT_ARM;
    static constexpr int32_t EVENT_SET = TRACE_EVENT_SET;
    static constexpr int32_t EVENT_CLEAR = TRACE_EVENT_CLR;
    // Captures of the channel hardware.
    static constexpr int32_t CAPTURE = TRACE_CAPTURE;

    explicit ETpu_Trace_Seam(Top_Trace& trace) : m_trace(trace) {}

    bool Records(int32_t kind) const { return m_trace.Wants(kind); }

    void RecordStep(const Time96& time, uint32_t pc, int32_t channel) {
        m_trace.RecordStep(time, pc, static_cast<uint32_t>(channel));
    }
    void MemoryAccess(const Time96& time, const Mem_Access_Data& r) {
        m_trace.MemoryAccess(time, r, IsMemWrite(r.kind) ? 1u << MEM_WRITE : 1u << MEM_READ);
    }
    void RecordPin(const Time96& time, int32_t channel, uint32_t level, uint32_t pinType) {
        m_trace.RecordPin(time, static_cast<uint32_t>(channel), level, pinType);
    }
    void RecordThreadEnd(const Time96& time, uint32_t pc, int32_t channel) {
        m_trace.RecordThreadEnd(time, pc, static_cast<uint32_t>(channel));
    }
    void RecordEventArm(const Time96& time, uint32_t pc, int32_t type, int32_t channel) {
        m_trace.RecordEventArm(time, pc, static_cast<uint32_t>(type), static_cast<uint32_t>(channel));
    }
    void RecordEventSet(const Time96& time, int32_t type, int32_t channel) {
        m_trace.RecordEventSet(time, static_cast<uint32_t>(type), static_cast<uint32_t>(channel));
    }
    void RecordEventClear(const Time96& time, uint32_t pc, int32_t type, int32_t channel) {
        m_trace.RecordEventClear(time, pc, static_cast<uint32_t>(type), static_cast<uint32_t>(channel));
    }

    void RecordCapture(const Time96& time, int32_t unit, int32_t channel, uint32_t value, bool tcr1) {
        m_trace.RecordCapture(time, static_cast<uint32_t>(unit), static_cast<uint32_t>(channel), value, tcr1);
    }

    void Clear() { m_trace.Clear(); }
    uint32_t Held() const {
        return m_trace.IsWrapped() ? m_trace.GetCapacity() : static_cast<uint32_t>(m_trace.GetTop());
    }
    // Record n of the ones held, oldest first.
    const ETpu_Trace_Record& At(uint32_t n) const {
        const uint32_t oldest = m_trace.IsWrapped() ? static_cast<uint32_t>(m_trace.GetTop()) : 0;
        return m_trace.GetSlot((oldest + n) % m_trace.GetCapacity());
    }

private:
    Top_Trace& m_trace;
};
