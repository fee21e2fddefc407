#pragma once
// A target's trace buffer. This form keeps the trace kind, which record kinds are stored (the options,
// saved in the project) and a count of the records asked for; their contents and the trace file come
// with the buffer itself.

#include <cstdint>

class Project_Section_Reader;
class Project_Section_Writer;

class Top_Trace {
public:
    // Record kinds; bit (1 << kind) of the options stores a kind.
    static constexpr int32_t KIND_DIVIDER = 4;
    static constexpr int32_t KIND_FREE_RUN = 16;
    static constexpr int32_t KIND_COUNT = 17;

    explicit Top_Trace(int32_t traceKind) : m_traceKind(traceKind) {}
    virtual ~Top_Trace() = default;
    Top_Trace(const Top_Trace&) = delete;
    Top_Trace& operator=(const Top_Trace&) = delete;

    int32_t GetTraceKind() const { return m_traceKind; }
    int32_t GetRecordCount() const { return m_records; }
    void Clear() {
        m_records = 0;
        m_newData = 1;
    }

    uint32_t GetOptions() const { return m_options; }
    void SetOption(uint32_t mask, bool on) { m_options = on ? m_options | mask : m_options & ~mask; }
    void SetKindOption(int32_t kind, bool on) { SetOption(1u << (kind & 31), on); }
    static bool IsKindInMask(uint32_t mask, int32_t kind) { return (mask >> (kind & 31)) & 1u; }
    bool Records(int32_t kind) const { return IsKindInMask(m_options, kind); }

    // A divider is only worth a record when something was recorded since the last one.
    bool WantsDivider() const { return m_newData && Records(KIND_DIVIDER); }
    void RecordDivider() {
        ++m_records;
        m_newData = 0;
    }
    // started: the hardware began to run free, else it stopped at the address.
    void RecordFreeRun(bool /*started*/, int32_t /*address*/) {
        ++m_records;
        m_newData = 1;
    }

    // The TOP_TRACE section: the kinds that are not stored.
    void SaveSettings(Project_Section_Writer& writer) const;
    // 0 at the section's end, 1 when the commands run out first.
    int32_t RestoreSettings(Project_Section_Reader& reader);

    // 0 when the trace file was written; this form has nothing to write and answers 1.
    virtual int32_t DumpTraceFile(const char* /*path*/, const uint32_t (&/*options*/)[4]) { return 1; }

private:
    int32_t m_traceKind;
    int32_t m_records = 0;
    uint32_t m_options = 0xFFFFFFFF;
    uint8_t m_newData = 1;
};
