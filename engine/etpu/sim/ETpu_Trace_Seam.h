/*
 * Sits between the engine and a Top_Trace ring that it does not own. Recorders pass their
 * arguments straight on, casting signed channels, types and levels to the ring's unsigned ones.
 * None of them checks whether the ring wants the record, so the caller asks Records first. For
 * reading back, Held tells how many records there are and At turns an index by age into a ring
 * slot; both depend on whether the ring has wrapped.
 */
#pragma once
// The engine's way into its trace ring: each recorder is called only when the ring wants its kind, and
// the held records are read back oldest first.

#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/trace/Top_Trace.h"

#include <cstdint>

using ETpu_Trace_Record = TraceRecord;

class ETpu_Trace_Seam {
public:
    // The ring's own kind numbers under the engine's names, ready to be handed to Records.
    static constexpr int32_t STEP = TRACE_STEP;
    static constexpr int32_t MEM_READ = TRACE_MEM_READ;
    static constexpr int32_t MEM_WRITE = TRACE_MEM_WRITE;
    static constexpr int32_t PIN = TRACE_PIN;
    static constexpr int32_t THREAD_END = TRACE_STATE_END;
    static constexpr int32_t EVENT_ARM = TRACE_EVENT_ARM;
    static constexpr int32_t EVENT_SET = TRACE_EVENT_SET;
    static constexpr int32_t EVENT_CLEAR = TRACE_EVENT_CLR;
    // The scheduler's records.
    static constexpr int32_t TIME_SLOT = TRACE_TIME_SLOT;
    static constexpr int32_t NEGATE_SGL = TRACE_NEGATE_SGL;
    // Captures of the channel hardware.
    static constexpr int32_t CAPTURE = TRACE_CAPTURE;

    explicit ETpu_Trace_Seam(Top_Trace& trace) : m_trace(trace) {}

    bool Records(int32_t kind) const { return m_trace.Wants(kind); }

    void RecordStep(const Time96& time, uint32_t pc, int32_t channel) {
        m_trace.RecordStep(time, pc, static_cast<uint32_t>(channel));
    }
    void MemoryAccess(const Time96& time, const Mem_Access_Data& r) {
        // Reads and writes share this call, so the kind goes along as a one-bit mask. MEM_READ and
        // MEM_WRITE are bit positions here and must stay below 32.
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
    // The entry: i is the entry number, the flags the channel's latches, flags and pin at entry.
    void RecordTimeSlot(const Time96& time, uint32_t pc, int32_t channel, uint32_t srl, uint32_t sgl,
                        uint32_t i, uint32_t hsr, uint32_t lsr, uint32_t mrlA, uint32_t mrlB, uint32_t tdlA,
                        uint32_t tdlB, uint32_t flag0, uint32_t flag1, uint32_t pin, uint32_t matchEnable) {
        m_trace.RecordTimeSlot(time, pc, static_cast<uint32_t>(channel), srl, sgl, i, hsr, lsr, mrlA, mrlB,
                               tdlA, tdlB, flag0, flag1, pin, matchEnable);
    }
    void RecordNegateSgl(const Time96& time, int32_t level, uint32_t srl, uint32_t sgl) {
        m_trace.RecordNegateSgl(time, static_cast<uint32_t>(level), srl, sgl);
    }

    void RecordCapture(const Time96& time, int32_t unit, int32_t channel, uint32_t value, bool tcr1) {
        m_trace.RecordCapture(time, static_cast<uint32_t>(unit), static_cast<uint32_t>(channel), value, tcr1);
    }

    void Clear() { m_trace.Clear(); }
    uint32_t Held() const {
        // Until the ring wraps, its top index is also the number of records; from then on the
        // count stays at the capacity.
        return m_trace.IsWrapped() ? m_trace.GetCapacity() : static_cast<uint32_t>(m_trace.GetTop());
    }
    // Record n of the ones held, oldest first.
    const ETpu_Trace_Record& At(uint32_t n) const {
        // n must be below Held(), which is not checked here. After a wrap the top is the slot that
        // is overwritten next, and so the oldest: with capacity 8 and top 3, record 0 is slot 3,
        // record 5 is slot (3 + 5) % 8 = 0 and record 7 is slot 2.
        const uint32_t oldest = m_trace.IsWrapped() ? static_cast<uint32_t>(m_trace.GetTop()) : 0;
        return m_trace.GetSlot((oldest + n) % m_trace.GetCapacity());
    }

private:
    // Held by reference, so the ring must outlive this object.
    Top_Trace& m_trace;
};
