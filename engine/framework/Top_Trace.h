#pragma once
// A target's trace buffer. This form keeps only the trace kind and counts the records asked for; their
// contents and the trace file come with the buffer itself.

#include <cstdint>

class Top_Trace {
public:
    explicit Top_Trace(int32_t traceKind) : m_traceKind(traceKind) {}
    virtual ~Top_Trace() = default;
    Top_Trace(const Top_Trace&) = delete;
    Top_Trace& operator=(const Top_Trace&) = delete;

    static constexpr int32_t KIND_DIVIDER = 0x10;
    static constexpr int32_t KIND_FREE_RUN = 0x10000;

    int32_t GetTraceKind() const { return m_traceKind; }
    bool Records(int32_t kind) const { return (m_traceKind & kind) != 0; }
    void RecordDivider() { ++m_records; }
    // started: the hardware began to run free, else it stopped at the address.
    void RecordFreeRun(int32_t /*address*/, bool /*started*/) { ++m_records; }
    int32_t GetRecordCount() const { return m_records; }
    void Clear() { m_records = 0; }
    // 0 when the trace file was written; this form has nothing to write and answers 1.
    virtual int32_t DumpTraceFile(const char* /*path*/, const uint32_t (&/*options*/)[4]) { return 1; }

private:
    int32_t m_traceKind;
    int32_t m_records = 0;
};
