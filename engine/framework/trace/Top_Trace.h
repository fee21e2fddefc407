#pragma once
// A target's trace buffer: a ring of fixed-size records in which the engines log what happened and when
// (steps, memory accesses, pins, time slots, thread ends, events, captures, counters, print texts and
// dividers). The options mask chooses the kinds that are stored; an open continuous stream writes the
// kinds it was opened for as they are recorded, stored or not. The ring is a partner, so a trace window
// shows its last 2000 slots as text, and it writes the trace file in a viewable or a parsable form.
//
// Recorders sit on the path of every simulated step: callers test Wants() before they call, a record is
// a fixed-size slot written in place, and only print records allocate (their text).

#include "common/Replaced_File.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

class Project_Section_Reader;
class Project_Section_Writer;
class Top_Target;
struct FileIoData;
struct Mem_Access_Data;

enum TraceKind : uint32_t {
    TRACE_STEP = 0,
    TRACE_EXCEPTION = 1,
    TRACE_MEM_READ = 2,
    TRACE_MEM_WRITE = 3,
    TRACE_DIVIDER = 4,
    TRACE_PRINT = 5,
    TRACE_PIN = 6,
    TRACE_TIME_SLOT = 7,
    TRACE_STATE_END = 8,
    TRACE_EVENT_ARM = 9,
    TRACE_EVENT_SET = 10,
    TRACE_EVENT_CLR = 11,
    TRACE_CAPTURE = 12,
    TRACE_NEGATE_SGL = 13,
    TRACE_TCR1 = 14,
    TRACE_TCR2 = 15,
    TRACE_FREE_RUN = 16,
    TRACE_EMPTY = 18,
};

// The trace-file forms.
enum Trace_Format : uint32_t {
    TRACE_VIEWABLE = 0,
    TRACE_PARSEABLE = 1,
};

struct TraceRecord {
    uint32_t kind = TRACE_EMPTY;
    Time96 time;
    uint32_t wordA = 0;
    uint32_t wordB = 0;
    uint32_t wordC = 0;
    uint32_t wordD = 0;
    uint8_t byteE = 0;
    uint8_t byteF = 0;
};

// A record with each field in every role it can play.
struct TraceRecordExpanded {
    uint32_t kind = 0;
    Time96 time;
    uint32_t wordA = 0;
    uint8_t wordAByte = 0;
    uint32_t wordB[5] = {};
    uint8_t wordBByte = 0;
    uint32_t wordC[4] = {};
    int16_t wordCLow = 0;
    uint32_t wordD[4] = {};
};

// The name tables; each row's first column is its row number, which the ring checks when it is built.
struct Trace_Name_Row {
    int32_t index;
    const char* name;
};
struct Mem_Access_Name_Row {
    int32_t index;
    const char* name;
    int32_t bits;
};
struct Pin_Name_Row {
    int32_t index;
    const char* low;
    const char* high;
};

// The fields of a parsable line, in the order they are written.
enum Parsable_Field : int32_t {
    PF_TIME = 0,
    PF_ADDR,
    PF_TCR,
    PF_EXC_TYPE,
    PF_NUM_BITS,
    PF_THREAD,
    PF_CHAN,
    PF_PRIORITY,
    PF_FREE_RUN,
    PF_SPACE,
    PF_UNIT,
    PF_TYPE,
    PF_SRL,
    PF_PIN_VAL,
    PF_VAL,
    PF_SGL,
    PF_CTR,
    PF_BAD,
    PF_ME_BIT,
    PF_MSG,
    PF_COUNT,
};

constexpr int32_t kParsableFamilies = 13;

struct Parsable_Trace_Row {
    int32_t kind;
    const char* keyword;
    uint8_t fields[PF_COUNT];
    int32_t families[kParsableFamilies]; // zero-terminated
};

namespace trace_tables {
constexpr uint8_t kNone[PF_COUNT] = {};
constexpr int32_t kCpuAndTimer[kParsableFamilies] = {2, 3, 4, 12, 5, 6, 7, 8, 10};
constexpr int32_t kCpu[kParsableFamilies] = {5, 6, 7, 8, 10};
constexpr int32_t kTimer[kParsableFamilies] = {2, 3, 4, 12};
constexpr int32_t kHardware[kParsableFamilies] = {8};
} // namespace trace_tables

inline constexpr Trace_Name_Row Exception_Name_Table[] = {
    {0, "Bus Error"},
    {1, "Address Error"},
    {2, "LEGAL Illegal Instruction"},
    {3, "ILLEGAL Illegal Instruction"},
    {4, "A and F Emulator Line Fault"},
    {5, "Breakpoint Caused Illegal"},
    {6, "CHK/CHK2 Instruction"},
    {7, "Divide By Zero"},
    {8, "Priviledge Violation"},
    {9, "Exception Stack Frame Error"},
    {10, "External Interrupt"},
    {11, "Trap Instruction"},
};

inline constexpr Mem_Access_Name_Row Mem_Access_Name_Table[] = {
    {0, "Unused type 0", -1}, {1, "Unused type 1", -1}, {2, "8-Bit  Read", 8},    {3, "16-Bit Read", 16},
    {4, "24-Bit Read", 24},   {5, "32-Bit Read", 32},   {6, "64-Bit Read", 64},   {7, "128-Bit Read", 128},
    {8, "Unused type 3", -1}, {9, "Unused type 4", -1}, {10, "8-Bit  Write", 8},  {11, "16-Bit Write", 16},
    {12, "24-Bit Write", 24}, {13, "32-Bit Write", 32}, {14, "64-Bit Write", 64}, {15, "128-Bit Write", 128},
};

inline constexpr Trace_Name_Row g_captureTable[] = {
    {0, "capture"},
    {1, "captureA"},
    {2, "captureB"},
};

inline constexpr Pin_Name_Row g_pinNameTable[] = {
    {0, "Input pin lo ", "Input pin hi "},
    {1, "Output pin lo", "Output pin hi"},
    {2, "Pin lo       ", "Pin hi       "},
    {3, "Tcrclk lo    ", "Tcrclk hi    "},
};

// clang-format off
//                                                      time addr tcr exc bits thr chan pri run spc unit type srl pin val sgl ctr bad me msg
inline constexpr Parsable_Trace_Row g_parsableTraceTableS[] = {
    {0,  "step",   {1,   1,   0,  0,  0,   1,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12, 5, 6, 7, 8, 10}},
    {1,  "exc",    {1,   1,   0,  1,  0,   0,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 0}, {5, 6, 7, 8, 10}},
    {2,  "rd",     {1,   1,   0,  0,  1,   0,  0,   0,  0,  1,  0,   0,   0,  0,  1,  0,  0,  1,  0, 0}, {2, 3, 4, 12, 5, 6, 7, 8, 10}},
    {3,  "wr",     {1,   1,   0,  0,  1,   0,  0,   0,  0,  1,  0,   0,   0,  0,  1,  0,  0,  1,  0, 0}, {2, 3, 4, 12, 5, 6, 7, 8, 10}},
    {4,  "div",    {0,   0,   0,  0,  0,   0,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12, 5, 6, 7, 8, 10}},
    {5,  "pri",    {1,   1,   0,  0,  0,   0,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 1}, {2, 3, 4, 12, 5, 6, 7, 8, 10}},
    {6,  "pin",    {1,   0,   0,  0,  0,   0,  1,   0,  0,  0,  0,   0,   0,  1,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {7,  "tst",    {1,   1,   0,  0,  0,   0,  1,   0,  0,  0,  0,   0,   1,  0,  0,  1,  0,  0,  1, 0}, {2, 3, 4, 12}},
    {8,  "end",    {1,   1,   0,  0,  0,   0,  1,   0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {9,  "ev_arm", {1,   0,   0,  0,  0,   0,  1,   0,  0,  0,  0,   1,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {10, "ev_set", {1,   0,   0,  0,  0,   0,  1,   0,  0,  0,  0,   1,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {11, "ev_clr", {1,   0,   0,  0,  0,   0,  1,   0,  0,  0,  0,   1,   0,  0,  0,  0,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {12, "capt",   {1,   0,   1,  0,  0,   0,  1,   0,  0,  0,  1,   0,   0,  0,  0,  0,  1,  0,  0, 0}, {2, 3, 4, 12}},
    {13, "negsgl", {1,   0,   0,  0,  0,   0,  0,   1,  0,  0,  0,   0,   1,  0,  0,  1,  0,  0,  0, 0}, {2, 3, 4, 12}},
    {14, "t1c",    {1,   0,   0,  0,  0,   0,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  1,  0,  0, 0}, {2, 3, 4, 12}},
    {15, "t2c",    {1,   0,   0,  0,  0,   0,  0,   0,  0,  0,  0,   0,   0,  0,  0,  0,  1,  0,  0, 0}, {2, 3, 4, 12}},
    {16, "run",    {1,   1,   0,  0,  0,   0,  0,   0,  1,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0, 0}, {8}},
};
// clang-format on

struct Trace_Table_Set {
    std::span<const Trace_Name_Row> exceptions;
    std::span<const Mem_Access_Name_Row> memAccess;
    std::span<const Trace_Name_Row> captures;
    std::span<const Parsable_Trace_Row> parsable;
    std::span<const Pin_Name_Row> pins;

    static Trace_Table_Set Standard();
};

class Top_Trace : public Top_Partner {
public:
    static constexpr int32_t KIND_COUNT = 17; // the kinds 0..16 that have a keyword
    static constexpr int32_t KIND_DIVIDER = TRACE_DIVIDER;
    static constexpr int32_t KIND_FREE_RUN = TRACE_FREE_RUN;
    static constexpr uint32_t DEFAULT_CAPACITY = 100000;
    static constexpr uint32_t MAX_CAPACITY = 20000000;
    static constexpr int32_t VIEW_LINES = 2000;
    static constexpr size_t WINDOW_LINE_LIMIT = 511;
    static constexpr size_t FILE_LINE_LIMIT = 998;
    static constexpr uint32_t MESSAGE_CODE_KIND_NOT_STORED = 0xFD825A3B;
    // The trace dump looks at the worker's stop request once every this many slots.
    static constexpr uint32_t DUMP_POLL_SLOTS = 4096;

    Top_Trace(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId);
    ~Top_Trace() override;

    // A broken table is a fatal internal error.
    static void CheckTables(const Trace_Table_Set& tables);

    // ---- Upkeep ----
    // Every slot empty with a zero time; the texts and the stream stay.
    void Clear();
    uint32_t GetOptions() const { return m_options; }
    void SetOption(uint32_t mask, bool on) {
        m_options = on ? m_options | mask : m_options & ~mask;
        m_wanted = m_options | m_streamKinds;
    }
    void SetKindOption(int32_t kind, bool on) { SetOption(1u << (kind & 31), on); }
    static bool IsKindInMask(uint32_t mask, int32_t kind) { return ((mask >> (kind & 31)) & 1u) != 0; }
    // Stored.
    bool Records(int32_t kind) const { return IsKindInMask(m_options, kind); }
    // Stored or streamed: what callers test before they call a recorder.
    bool Wants(int32_t kind) const { return IsKindInMask(m_wanted, kind); }
    // Any of the kinds whose bits the mask holds.
    bool WantsAny(uint32_t kinds) const { return (m_wanted & kinds) != 0; }
    uint32_t GetStreamKinds() const { return m_streamKinds; }
    bool KindAppliesToFamily(int32_t kind, int32_t family) const;
    // Before each step: a divider is due when something was committed since the last one.
    bool WantsDivider() const { return m_newData != 0 && Wants(KIND_DIVIDER); }

    // ---- Recorders ----
    void RecordStep(const Time96& time, uint32_t address, uint32_t thread) {
        TraceRecord& r = Begin(TRACE_STEP);
        r.time = time;
        r.wordA = address;
        r.wordB = thread;
        Finish(r, TRACE_STEP);
    }
    void RecordException(const Time96& time, uint32_t address, uint32_t exceptionKind) {
        TraceRecord& r = Begin(TRACE_EXCEPTION);
        r.time = time;
        r.wordA = address;
        r.wordB = exceptionKind;
        Finish(r, TRACE_EXCEPTION);
    }
    // The option bit is the one the caller tested (4 reads, 8 writes); it decides the commit.
    void MemoryAccess(const Time96& time, const Mem_Access_Data& request, uint32_t optionBit);
    void RecordPin(const Time96& time, uint32_t channel, uint32_t level, uint32_t pinType) {
        TraceRecord& r = Begin(TRACE_PIN);
        r.time = time;
        r.wordB = channel;
        r.wordC = (r.wordC & 0xFFFF0000u) | (level & 0xFFFFu);
        r.wordD = pinType;
        Finish(r, TRACE_PIN);
    }
    void RecordTimeSlot(const Time96& time, uint32_t address, uint32_t channel, uint32_t srl, uint32_t sgl,
                        uint32_t i, uint32_t hsr, uint32_t l, uint32_t ma, uint32_t mb, uint32_t ta,
                        uint32_t tb, uint32_t f0, uint32_t f1, uint32_t p, uint32_t meBit) {
        TraceRecord& r = Begin(TRACE_TIME_SLOT);
        r.time = time;
        r.wordA = address;
        r.wordB = channel;
        r.wordC = srl;
        r.wordD = sgl;
        r.byteE = static_cast<uint8_t>((i & 15u) | ((hsr & 7u) << 4) | ((l & 1u) << 7));
        r.byteF =
            static_cast<uint8_t>((ma & 1u) | ((mb & 1u) << 1) | ((ta & 1u) << 2) | ((tb & 1u) << 3) |
                                 ((f0 & 1u) << 4) | ((f1 & 1u) << 5) | ((p & 1u) << 6) | ((meBit & 1u) << 7));
        Finish(r, TRACE_TIME_SLOT);
    }
    void RecordThreadEnd(const Time96& time, uint32_t address, uint32_t channel) {
        TraceRecord& r = Begin(TRACE_STATE_END);
        r.time = time;
        r.wordA = address;
        r.wordB = channel;
        Finish(r, TRACE_STATE_END);
    }
    void RecordEventArm(const Time96& time, uint32_t address, uint32_t eventType, uint32_t channel) {
        TraceRecord& r = Begin(TRACE_EVENT_ARM);
        r.time = time;
        r.wordA = address;
        r.wordB = channel;
        r.wordC = eventType;
        Finish(r, TRACE_EVENT_ARM);
    }
    void RecordEventSet(const Time96& time, uint32_t eventType, uint32_t channel) {
        TraceRecord& r = Begin(TRACE_EVENT_SET);
        r.time = time;
        r.wordB = channel;
        r.wordC = eventType;
        Finish(r, TRACE_EVENT_SET);
    }
    void RecordEventClear(const Time96& time, uint32_t address, uint32_t eventType, uint32_t channel) {
        TraceRecord& r = Begin(TRACE_EVENT_CLR);
        r.time = time;
        r.wordA = address;
        r.wordB = channel;
        r.wordC = eventType;
        Finish(r, TRACE_EVENT_CLR);
    }
    void RecordNegateSgl(const Time96& time, uint32_t priority, uint32_t srl, uint32_t sgl) {
        TraceRecord& r = Begin(TRACE_NEGATE_SGL);
        r.time = time;
        r.wordB = priority;
        r.wordC = srl;
        r.wordD = sgl;
        Finish(r, TRACE_NEGATE_SGL);
    }
    void RecordCapture(const Time96& time, uint32_t captureRegister, uint32_t channel, uint32_t value,
                       bool tcr1) {
        TraceRecord& r = Begin(TRACE_CAPTURE);
        r.time = time;
        r.wordA = (r.wordA & 0xFFFFFF00u) | (tcr1 ? 1u : 0u);
        r.wordB = channel;
        r.wordC = captureRegister;
        r.wordD = value;
        Finish(r, TRACE_CAPTURE);
    }
    void RecordTcr1(const Time96& time, uint32_t value) {
        TraceRecord& r = Begin(TRACE_TCR1);
        r.time = time;
        r.wordD = value;
        Finish(r, TRACE_TCR1);
    }
    void RecordTcr2(const Time96& time, uint32_t value, uint32_t mode) {
        TraceRecord& r = Begin(TRACE_TCR2);
        r.time = time;
        r.wordC = mode;
        r.wordD = value;
        Finish(r, TRACE_TCR2);
    }
    // Writes no time: the divider line shows none.
    void RecordDivider() {
        TraceRecord& r = Begin(TRACE_DIVIDER);
        Finish(r, TRACE_DIVIDER);
    }
    // started: the hardware was set to free run, else it stopped running free at the address. The record
    // carries the owning target's time.
    void RecordFreeRun(bool started, uint32_t address);
    // One record per line of the text.
    void RecordPrint(const Time96& time, uint32_t address, const char* text);
    // Takes back the read and then the divider record of an instruction, each when it is stored.
    void RemoveLastRecords();

    // ---- Lookups ----
    static const char* LookupExceptionStr(uint32_t kind);
    static const char* LookupMemAccessStr(uint32_t accessKind);
    static int32_t LookupMemAccessBits(uint32_t accessKind);
    static const char* LookupCaptureStr(int32_t index);
    static const char* LookupEventTypeStr(uint32_t type);

    // ---- The ring ----
    uint32_t GetCapacity() const { return m_capacity; }
    int32_t GetTop() const { return m_top; }
    bool IsWrapped() const { return m_wrapped != 0; }
    const Time96& GetOverwritten() const { return m_overwritten; }
    bool HasNewData() const { return m_newData != 0; }
    const TraceRecord& GetSlot(uint32_t slot) const { return m_records[slot]; }
    const char* GetSlotText(uint32_t slot) const { return m_texts[slot].get(); }
    // The sequence number of the oldest held record and how many are held.
    void GetHeldRange(Time96& oldest, uint32_t& held) const;
    // 0 and the record of that sequence number; 1 when it is not held.
    int32_t GetRecordBySequence(const Time96& sequence, TraceRecordExpanded& out) const;
    // 1..20,000,000 slots, keeping the newest records and their sequence numbers; 1 and no change outside.
    int32_t SetCapacity(uint32_t count);

    // ---- The window ----
    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                         int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View& view) override;
    int32_t vtp_GetCurrentLine(const Partner_View& view) override;
    int32_t vtp_GetLineContext(const Partner_View& view, int32_t line, Line_Context& context) override;
    uint32_t SlotOfLine(int32_t line) const;

    // ---- Text forms ----
    void DumpOneTraceRecord(Top_Target& target, uint32_t slot, const Time96& origin, uint32_t mask,
                            int32_t unit, int32_t decimals, Clock_Time& clock, char* line,
                            size_t limit) const;
    void DumpOneTraceRecordParsable(Top_Target& target, uint32_t slot, const Time96& origin, uint32_t mask,
                                    int32_t unit, int32_t decimals, Clock_Time& clock, char* line,
                                    size_t limit) const;
    // 0 when the file was written; 1 when it was refused, could not be opened or was stopped.
    int32_t DumpTraceFile(const FileIoData& request);
    // 1 after refusing a mask that asks for a kind that is not stored but can occur on the target.
    int32_t CheckDumpKinds(uint32_t mask, const char* fileName);

    // ---- The continuous stream ----
    // The request's name, kinds, format, unit and decimals; relative: times count from now.
    int32_t OpenTraceStream(const FileIoData& request, bool relative);
    int32_t CloseTraceStream();
    bool IsStreaming() const { return m_streaming != 0; }

    // ---- Project section ----
    void SaveSettings(Project_Section_Writer& writer) const;
    int32_t RestoreSettings(Project_Section_Reader& reader);

private:
    TraceRecord& Begin(uint32_t kind) { return BeginWith(kind, 1u << kind); }
    // A record that is not stored is built in the scratch record, so that it never overwrites the slot at
    // the write position, which holds the oldest record once the ring has wrapped.
    TraceRecord& BeginWith(uint32_t kind, uint32_t optionBit) {
        TraceRecord& r = (m_options & optionBit) != 0 ? m_records[m_top] : m_scratch;
        r.kind = kind;
        return r;
    }
    void Finish(const TraceRecord& r, uint32_t kind) { FinishWith(r, 1u << kind, kind == TRACE_DIVIDER); }
    void FinishWith(const TraceRecord& r, uint32_t optionBit, bool divider) {
        if (m_streaming != 0) {
            StreamRecord(r, nullptr);
        }
        if ((m_options & optionBit) != 0) {
            Commit(divider);
        }
    }
    void Commit(bool divider) {
        if (++m_top == static_cast<int32_t>(m_capacity)) {
            Wrap();
        }
        m_newData = divider ? 0 : 1;
    }
    void Wrap();
    void StreamRecord(const TraceRecord& record, const char* text);
    Top_Target* Owner() const;
    void FormatViewable(Top_Target& target, const TraceRecord& r, const char* text, const Time96& origin,
                        uint32_t mask, int32_t unit, int32_t decimals, Clock_Time& clock, char* line,
                        size_t limit) const;
    void FormatParsable(Top_Target& target, const TraceRecord& r, const char* text, const Time96& origin,
                        uint32_t mask, int32_t unit, int32_t decimals, Clock_Time& clock, char* line,
                        size_t limit) const;

    std::unique_ptr<TraceRecord[]> m_records;
    std::unique_ptr<std::unique_ptr<char[]>[]> m_texts;
    uint32_t m_options = 0xFFFFFFFF;
    uint32_t m_streamKinds = 0;
    // The two above or'ed, kept whenever either changes: a step asks it with one load.
    uint32_t m_wanted = 0xFFFFFFFF;
    uint8_t m_newData = 1;
    uint32_t m_capacity = DEFAULT_CAPACITY;
    int32_t m_top = 0;
    uint8_t m_wrapped = 0;
    Time96 m_overwritten;
    uint8_t m_streaming = 0;
    FILE* m_streamFile = nullptr;
    // The stream is written beside its file and renamed over it at the close: a run cut short leaves
    // the old file whole.
    Replaced_File m_streamOut;
    uint8_t m_streamFailed = 0;
    Time96 m_streamOrigin;
    uint32_t m_streamMask = 0xFFFFFFFF;
    uint32_t m_streamFormat = TRACE_VIEWABLE;
    int32_t m_streamUnit = 0;
    int32_t m_streamDecimals = 0;
    TraceRecord m_scratch;
    std::unique_ptr<char[]> m_scratchText;
};
