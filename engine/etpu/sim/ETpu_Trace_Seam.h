#pragma once
// Where the engine's trace records go. Each recorder is called only when the trace stores its kind; the
// records are kept here in the order they were made, with the fields the trace ring's records carry.

#include "engine/framework/Mem_Access_Data.h"
#include "engine/framework/Time96.h"
#include "engine/framework/Top_Trace.h"

#include <cstdint>
#include <memory>

struct ETpu_Trace_Record {
    int32_t kind = 18;
    Time96 time;
    uint32_t wordA = 0, wordB = 0, wordC = 0, wordD = 0;
    uint8_t byteE = 0;

    friend bool operator==(const ETpu_Trace_Record&, const ETpu_Trace_Record&) = default;
};

class ETpu_Trace_Seam {
public:
    static constexpr int32_t STEP = 0;
    static constexpr int32_t MEM_READ = 2;
    static constexpr int32_t MEM_WRITE = 3;
    static constexpr int32_t PIN = 6;
    static constexpr int32_t TIME_SLOT = 7;
    static constexpr int32_t THREAD_END = 8;
    static constexpr int32_t EVENT_ARM = 9;
    static constexpr int32_t EVENT_SET = 10;
    static constexpr int32_t EVENT_CLEAR = 11;
    static constexpr uint32_t CAPACITY = 4096;

    explicit ETpu_Trace_Seam(const Top_Trace& trace) : m_trace(trace) {}

    bool Records(int32_t kind) const { return m_trace.Records(kind); }

    void RecordStep(const Time96& time, uint32_t pc, int32_t channel) {
        Add(STEP, time, pc, static_cast<uint32_t>(channel), 0, 0, 0);
    }
    void MemoryAccess(const Time96& time, const Mem_Access_Data& r) {
        const bool write = IsMemWrite(r.kind);
        const uint32_t size = MemAccessSize(r.kind);
        const uint32_t data = size == 1 ? r.data8 : size == 2 ? r.data16 : size == 3 ? r.data24 : r.data32;
        Add(write ? MEM_WRITE : MEM_READ, time, r.address, r.kind, static_cast<uint32_t>(r.space), data,
            r.Faulted() ? 1 : 0);
    }
    void RecordPin(const Time96& time, int32_t channel, uint32_t level, uint32_t pinType) {
        Add(PIN, time, 0, static_cast<uint32_t>(channel), level & 0xFFFF, pinType, 0);
    }
    void RecordThreadEnd(const Time96& time, uint32_t pc, int32_t channel) {
        Add(THREAD_END, time, pc, static_cast<uint32_t>(channel), 0, 0, 0);
    }
    void RecordEventArm(const Time96& time, uint32_t pc, int32_t type, int32_t channel) {
        Add(EVENT_ARM, time, pc, static_cast<uint32_t>(channel), static_cast<uint32_t>(type), 0, 0);
    }
    void RecordEventSet(const Time96& time, int32_t type, int32_t channel) {
        Add(EVENT_SET, time, 0, static_cast<uint32_t>(channel), static_cast<uint32_t>(type), 0, 0);
    }
    void RecordEventClear(const Time96& time, uint32_t pc, int32_t type, int32_t channel) {
        Add(EVENT_CLEAR, time, pc, static_cast<uint32_t>(channel), static_cast<uint32_t>(type), 0, 0);
    }

    void Clear() { m_count = 0; }
    uint32_t Count() const { return m_count; }
    // Record n of the ones held, oldest first.
    const ETpu_Trace_Record& At(uint32_t n) const {
        const uint32_t held = m_count < CAPACITY ? m_count : CAPACITY;
        return m_records[(m_count - held + n) % CAPACITY];
    }
    uint32_t Held() const { return m_count < CAPACITY ? m_count : CAPACITY; }

private:
    void Add(int32_t kind, const Time96& time, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t e) {
        if (!m_records) {
            m_records = std::make_unique<ETpu_Trace_Record[]>(CAPACITY);
        }
        ETpu_Trace_Record& record = m_records[m_count % CAPACITY];
        record = ETpu_Trace_Record{kind, time, a, b, c, d, e};
        ++m_count;
    }

    const Top_Trace& m_trace;
    std::unique_ptr<ETpu_Trace_Record[]> m_records;
    uint32_t m_count = 0;
};
