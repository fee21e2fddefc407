/*
 * Keeps trace records in a ring and turns them into lines for a window, a trace file or a
 * continuous stream. The recorders fill a record, stream it if a stream is open, and store it if
 * its kind is switched on. Texts of print records live in a second array under the same slot
 * numbers, so the two arrays must move together. The write position, the wrapped flag and the
 * count of overwritten records together give each held record a sequence number. Both file outputs
 * and the window share the same formatters, which leave the line empty for a kind outside the
 * mask.
 */
#include "engine/framework/trace/Top_Trace.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Target_Tables.h"
#include "platform/win/Clock.h"

#include <cstdarg>
#include <cstring>

namespace {

// Indexed by wordC of the event records, so the order of the names is part of the record format.
// LookupEventTypeStr checks the bound.
constexpr const char* kEventTypeNames[] = {"HSR", "LSR", "TDL A", "TDL B", "MRL A", "MRL B", "TDL", "MRL"};

// These two families get the wider forms in the formatters: eight-digit srl and sgl values, and
// separate A and B flags in a time slot line.
bool IsETpuLike(int32_t family) {
    return family == target_type::ETPU_SIM || family == target_type::ETPU_TB;
}

bool IsTpu(int32_t family) {
    return family == target_type::TPU_SIM;
}

// Appends to a line that must never grow past its limit.
class Line_Writer {
public:
    // The buffer must hold limit + 1 bytes, because m_size counts the terminator too. The line is
    // emptied here, so a formatter that returns early hands back an empty string.
    Line_Writer(char* line, size_t limit) : m_line(line), m_size(limit + 1) { m_line[0] = '\0'; }
    // Once the line is full, further calls do nothing, so a formatter can add field after field
    // without testing the space itself. What does not fit is cut and the line stays terminated.
    [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
        if (m_used + 1 >= m_size) {
            return;
        }
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(m_line + m_used, m_size - m_used, format, args);
        va_end(args);
        // vsnprintf returns the length the whole text would have had, not what it stored. With 10
        // bytes left and a text of 25 characters, 9 are stored but n is 25, so m_used is pulled
        // back to m_size - 1, the place of the terminator.
        if (n > 0) {
            m_used += static_cast<size_t>(n);
            if (m_used >= m_size) {
                m_used = m_size - 1;
            }
        }
    }
    // Counts the terminator's byte as well, so a full line still has a room of 1.
    size_t Room() const { return m_size - m_used; }
    // End() and Grow() let a caller write into the rest of the line directly. The caller must stay
    // within Room() bytes, leave a terminator and then report the length without it, or the next
    // Add() starts at the wrong place.
    char* End() { return m_line + m_used; }
    void Grow(size_t n) { m_used += n; }

private:
    char* m_line;
    size_t m_size;
    size_t m_used = 0;
};

// Gives an empty string, not null, when the target has no name for the space, since the result
// goes straight into a %s.
const char* SpaceName(Top_Target& target, uint32_t space) {
    const char* name = nullptr;
    bool usable = false;
    if (target.vtt_GetAddressSpaceName(static_cast<int32_t>(space), name, usable) != 0 || name == nullptr) {
        return "";
    }
    return name;
}

void ChannelName(Top_Target& target, uint32_t channel, char* name, size_t size) {
    name[0] = '\0';
    // A failed call may have left something in the buffer, so it is emptied again and the line
    // then shows no name.
    if (target.vtt_GetPinName(static_cast<int32_t>(channel), name, size) != 0) {
        name[0] = '\0';
    }
}

uint8_t FirstByte(uint32_t word) {
    return static_cast<uint8_t>(word & 0xFFu);
}

// Relies on the 8- to 32-bit read kinds having consecutive values. MemoryAccess turns away what
// falls outside this range and the one in IsWrite.
bool IsRead(uint32_t kind) {
    return kind >= MEM_READ_8 && kind <= MEM_READ_32;
}

bool IsWrite(uint32_t kind) {
    return kind >= MEM_WRITE_8 && kind <= MEM_WRITE_32;
}

} // namespace

Trace_Table_Set Trace_Table_Set::Standard() {
    return {Exception_Name_Table, Mem_Access_Name_Table, g_captureTable, g_parsableTraceTableS,
            g_pinNameTable};
}

// ---- Construction and upkeep ---------------------------------------------------------------------

Top_Trace::Top_Trace(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
    : Top_Partner(manager, targetIndex, partnerId, 0),
      m_records(std::make_unique<TraceRecord[]>(DEFAULT_CAPACITY)),
      m_texts(std::make_unique<std::unique_ptr<char[]>[]>(DEFAULT_CAPACITY)) {
    // The window formats slots that no recorder has written yet, so their kind must be TRACE_EMPTY
    // from the start.
    Clear();
    CheckTables(Trace_Table_Set::Standard());
}

Top_Trace::~Top_Trace() {
    // Commits a stream that is still open, so its file is not lost when the object goes away.
    CloseTraceStream();
}

// The lookups and formatters use a kind or type directly as a row number, so row n of a table must
// carry the number n. A row added in the wrong place would otherwise give wrong names without any
// sign. The expected row counts are fixed here and must change together with the tables.
void Top_Trace::CheckTables(const Trace_Table_Set& tables) {
    auto rowsInOrder = [](const auto& table, size_t rows) {
        if (table.size() != rows) {
            return false;
        }
        for (size_t n = 0; n < table.size(); ++n) {
            if (table[n].index != static_cast<int32_t>(n)) {
                return false;
            }
        }
        return true;
    };
    if (!rowsInOrder(tables.exceptions, 12)) {
        TheScreen().FatalInternalError("Bad table entry, Exception_Name_Table", "");
    }
    if (!rowsInOrder(tables.memAccess, 16)) {
        TheScreen().FatalInternalError("Bad table entry, Mem_Access_Name_Table", "");
    }
    if (!rowsInOrder(tables.captures, 3)) {
        TheScreen().FatalInternalError("Bad table entry, g_captureTable", "");
    }
    bool parsableInOrder = tables.parsable.size() == static_cast<size_t>(KIND_COUNT);
    // The loop ends at the first row out of place. A wrong size makes the flag false beforehand,
    // so then no row is looked at.
    for (size_t n = 0; parsableInOrder && n < tables.parsable.size(); ++n) {
        parsableInOrder = tables.parsable[n].kind == static_cast<int32_t>(n);
    }
    if (!parsableInOrder) {
        TheScreen().FatalInternalError("Bad table entry, g_parsableTraceTableS", "");
    }
    if (!rowsInOrder(tables.pins, 4)) {
        TheScreen().FatalInternalError("Bad Pin Name Table", "");
    }
}

// Restarts the sequence numbers at zero and, by resetting the overwritten count, allows parsable
// dumps again. Texts of old print records stay allocated until their slot gets a new text or the
// ring is resized, but an empty record does not show them.
void Top_Trace::Clear() {
    for (uint32_t n = 0; n < m_capacity; ++n) {
        m_records[n].kind = TRACE_EMPTY;
        m_records[n].time = Time96{};
    }
    m_top = 0;
    m_wrapped = 0;
    m_overwritten = Time96{};
    m_newData = 1;
}

bool Top_Trace::KindAppliesToFamily(int32_t kind, int32_t family) const {
    if (kind < 0 || kind >= KIND_COUNT) {
        return false;
    }
    for (int32_t f : g_parsableTraceTableS[kind].families) {
        // A zero ends a family list that is shorter than its array.
        if (f == 0) {
            break;
        }
        if (f == family) {
            return true;
        }
    }
    return false;
}

Top_Target* Top_Trace::Owner() const {
    return GetManager().GetTarget(GetTargetIndex());
}

// Called for a write position that has reached the end of the ring. The overwritten count grows by
// a whole lap at a time, so the number of records written so far is that count plus m_top, which
// GetHeldRange builds on.
void Top_Trace::Wrap() {
    m_top = 0;
    m_wrapped = 1;
    m_overwritten = Time96::Add(m_overwritten, Time96{0, 0, m_capacity, 0});
}

// ---- Recorders -------------------------------------------------------------------------------------

void Top_Trace::MemoryAccess(const Time96& time, const Mem_Access_Data& request, uint32_t optionBit) {
    // The kind is settled before BeginWith, so a refused access does not touch a slot of the ring.
    uint32_t kind = 0;
    if (IsRead(request.kind)) {
        kind = TRACE_MEM_READ;
    } else if (IsWrite(request.kind)) {
        kind = TRACE_MEM_WRITE;
    } else {
        // 64- and 128-bit and unused kinds have no record form; nothing is recorded.
        TheScreen().Warning("Invalid access, Top_Trace::MemoryAccess()", "");
        return;
    }
    // The option bit is passed on its own because it can differ from the record's kind. FinishWith
    // must get the same bit as BeginWith, so that both decide alike whether the record is stored.
    TraceRecord& r = BeginWith(kind, optionBit);
    r.time = time;
    r.wordA = request.address;
    r.wordB = request.kind;
    r.wordC = static_cast<uint32_t>(request.space);
    switch (MemAccessSize(request.kind)) {
    case 1:
        r.wordD = request.data8;
        break;
    case 2:
        r.wordD = request.data16;
        break;
    case 3:
        // Keeps the unused top byte out of the record, as the general memory line prints wordD in
        // full.
        r.wordD = request.data24 & 0xFFFFFFu;
        break;
    default:
        r.wordD = request.data32;
        break;
    }
    // Both formatters test this only for nonzero: the viewable line shows an access fault, the
    // parsable one bad(0x1).
    r.byteE = request.Faulted() ? 1 : 0;
    FinishWith(r, optionBit, false);
}

void Top_Trace::RecordFreeRun(bool started, uint32_t address) {
    TraceRecord& r = Begin(TRACE_FREE_RUN);
    if (Top_Target* target = Owner()) {
        r.time = target->GetTime();
    }
    r.wordA = address;
    // Just the low byte carries the flag, and the free-run branches of both formatters read it
    // back through FirstByte.
    r.wordB = (r.wordB & 0xFFFFFF00u) | (started ? 1u : 0u);
    Finish(r, TRACE_FREE_RUN);
}

// Makes one record for each line of the text, all with the same time and address. A null or empty
// text records nothing, while a blank line in the middle gives a record with an empty text.
void Top_Trace::RecordPrint(const Time96& time, uint32_t address, const char* text) {
    const char* line = text;
    while (line != nullptr && *line != '\0') {
        const char* next = Text::NextLine(line);
        size_t length = next != nullptr ? static_cast<size_t>(next - line) : std::strlen(line);
        if (length == 0) {
            break;
        }
        // The copy leaves out the line end.
        size_t kept = length;
        // Takes off a line end of either style: "ab\r\n" has length 4 and keeps 2 characters.
        while (kept > 0 && (line[kept - 1] == '\n' || line[kept - 1] == '\r')) {
            --kept;
        }
        const bool stored = Records(TRACE_PRINT);
        TraceRecord& r = Begin(TRACE_PRINT);
        r.time = time;
        r.wordA = address;
        // The text goes into the slot with the record's own index, because the dump and the window
        // look both up by one slot number. This must happen before Commit, while m_top still names
        // that slot. A line wanted only by the stream uses the scratch text, so it does not
        // replace the text of a held record.
        std::unique_ptr<char[]>& slotText = stored ? m_texts[m_top] : m_scratchText;
        slotText = std::make_unique<char[]>(kept + 1);
        std::memcpy(slotText.get(), line, kept);
        slotText[kept] = '\0';
        if (m_streaming != 0) {
            StreamRecord(r, slotText.get());
        }
        if (stored) {
            Commit(false);
        }
        // Stops on a missing next line and also on one that does not advance, which would loop
        // forever.
        if (next == nullptr || next == line) {
            break;
        }
        line = next;
    }
}

void Top_Trace::RemoveLastRecords() {
    for (int32_t kind : {static_cast<int32_t>(TRACE_MEM_READ), static_cast<int32_t>(TRACE_DIVIDER)}) {
        // The write position steps back once for each of the two kinds that is being stored; a
        // kind that is switched off is passed over.
        if (!Records(kind)) {
            continue;
        }
        m_records[m_top].kind = TRACE_EMPTY;
        m_top = m_top == 0 ? static_cast<int32_t>(m_capacity) - 1 : m_top - 1;
    }
}

// ---- Lookups ---------------------------------------------------------------------------------------

const char* Top_Trace::LookupExceptionStr(uint32_t kind) {
    if (kind >= std::size(Exception_Name_Table)) {
        // The report may return, so a printable text follows it instead of a read past the table.
        TheScreen().InternalError("Bad type, Top_Trace::LookupExceptionStr()", "");
        return "UNKNOWN EXCEPTION TYPE";
    }
    return Exception_Name_Table[kind].name;
}

const char* Top_Trace::LookupMemAccessStr(uint32_t accessKind) {
    if (accessKind >= std::size(Mem_Access_Name_Table)) {
        TheScreen().InternalError("Bad type, Top_Trace::LookupExceptionStr()", "");
        return "UNKOWN MEMEORY ACCESS TYPE";
    }
    return Mem_Access_Name_Table[accessKind].name;
}

int32_t Top_Trace::LookupMemAccessBits(uint32_t accessKind) {
    if (accessKind >= std::size(Mem_Access_Name_Table)) {
        TheScreen().InternalError("Bad type, Top_Trace::LookupExceptionStr()", "");
        // FormatParsable casts this result to unsigned, so an unknown access kind appears there as
        // numBits(0xFFFFFFFF).
        return -1;
    }
    return Mem_Access_Name_Table[accessKind].bits;
}

const char* Top_Trace::LookupCaptureStr(int32_t index) {
    // Out-of-range values are pulled to the nearest row without a report: -3 gives row 0 and 7
    // gives row 2.
    index = index < 0 ? 0 : index > 2 ? 2 : index;
    return g_captureTable[index].name;
}

const char* Top_Trace::LookupEventTypeStr(uint32_t type) {
    // Unlike the exception and memory lookups, this one reports nothing; the bad type shows up in
    // the trace line itself.
    return type < std::size(kEventTypeNames) ? kEventTypeNames[type] : "*** BAD EVENT TYPE ***";
}

// ---- The ring --------------------------------------------------------------------------------------

void Top_Trace::GetHeldRange(Time96& oldest, uint32_t& held) const {
    // After a wrap the whole ring is in use, and its oldest record is one capacity behind the next
    // sequence number. With a capacity of 4 and 6 records written, the overwritten count is 4 and
    // m_top is 2, so the oldest is 4 + 2 - 4 = 2 and records 2 to 5 are held.
    if (m_wrapped != 0) {
        held = m_capacity;
        Time96 base = Time96::Add(m_overwritten, Time96{0, 0, static_cast<uint32_t>(m_top), 0});
        oldest = Time96::Sub(base, Time96{0, 0, m_capacity, 0});
        oldest.saturated = 0;
    } else {
        held = static_cast<uint32_t>(m_top);
        // This is not always zero: SetCapacity can leave an unwrapped ring whose first record has
        // a later number.
        oldest = m_overwritten;
    }
}

int32_t Top_Trace::GetRecordBySequence(const Time96& sequence, TraceRecordExpanded& out) const {
    Time96 oldest;
    uint32_t held = 0;
    GetHeldRange(oldest, held);
    // The range is half open, so an empty ring refuses every sequence number. The caller must look
    // at the result, as out is left untouched on a refusal.
    if (sequence < oldest || sequence >= Time96::Add(oldest, Time96{0, 0, held, 0})) {
        return 1;
    }
    const Time96 offset = Time96::Sub(sequence, oldest);
    uint64_t slot = offset.low;
    // In a wrapped ring the oldest record sits at m_top, so the offset counts from there. With a
    // capacity of 4, m_top 2 and oldest 2, sequence 5 has offset 3, which gives 5 and, after the
    // subtraction, slot 1.
    if (m_wrapped != 0) {
        slot += static_cast<uint32_t>(m_top);
        if (slot >= m_capacity) {
            slot -= m_capacity;
        }
    }
    const TraceRecord& r = m_records[slot];
    out.kind = r.kind;
    out.time = r.time;
    out.wordA = r.wordA;
    out.wordAByte = FirstByte(r.wordA);
    // The expanded form repeats the word in each element of its array, so a reader gets the same
    // value whichever element it picks.
    for (uint32_t& w : out.wordB) {
        w = r.wordB;
    }
    out.wordBByte = FirstByte(r.wordB);
    for (uint32_t& w : out.wordC) {
        w = r.wordC;
    }
    out.wordCLow = static_cast<int16_t>(r.wordC & 0xFFFFu);
    for (uint32_t& w : out.wordD) {
        w = r.wordD;
    }
    return 0;
}

// Resizes the ring and keeps the newest records that fit, with their sequence numbers unchanged. A
// count of zero or above the maximum is refused with 1 and changes nothing.
int32_t Top_Trace::SetCapacity(uint32_t count) {
    if (count < 1 || count > MAX_CAPACITY) {
        return 1;
    }
    // Both new arrays are allocated before the old ones are touched, so a failed allocation leaves
    // the trace as it was.
    auto records = std::make_unique<TraceRecord[]>(count);
    auto texts = std::make_unique<std::unique_ptr<char[]>[]>(count);
    Time96 oldest;
    uint32_t held = 0;
    GetHeldRange(oldest, held);
    const uint32_t first = m_wrapped != 0 ? static_cast<uint32_t>(m_top) : 0;
    uint32_t top = 0;
    uint8_t wrapped = 0;
    // Starting from the oldest held number, not from zero, is what keeps the numbers the same
    // after the move.
    Time96 overwritten = oldest;
    for (uint32_t n = 0; n < held; ++n) {
        uint32_t from = first + n;
        if (from >= m_capacity) {
            from -= m_capacity;
        }
        records[top] = m_records[from];
        texts[top] = std::move(m_texts[from]);
        // Records are replayed oldest first, so a smaller ring simply overwrites the older ones.
        // Moving 6 records numbered 0 to 5 into 4 slots wraps once, which sets the overwritten
        // count to 4, and ends with top at 2. GetHeldRange then gives 2 as the oldest.
        if (++top == count) {
            top = 0;
            wrapped = 1;
            overwritten = Time96::Add(overwritten, Time96{0, 0, count, 0});
        }
    }
    m_records = std::move(records);
    m_texts = std::move(texts);
    m_capacity = count;
    m_top = static_cast<int32_t>(top);
    m_wrapped = wrapped;
    m_overwritten = overwritten;
    return 0;
}

// ---- The window ------------------------------------------------------------------------------------

int32_t Top_Trace::vtp_GetLineCount(const Partner_View&) {
    // Short rings show all their slots, larger ones only the last VIEW_LINES. SlotOfLine computes
    // the same count and must stay in step with this.
    return static_cast<int32_t>(m_capacity < static_cast<uint32_t>(VIEW_LINES) ? m_capacity : VIEW_LINES);
}

int32_t Top_Trace::vtp_GetCurrentLine(const Partner_View&) {
    return static_cast<int32_t>(m_capacity - 1 < static_cast<uint32_t>(VIEW_LINES - 1) ? m_capacity - 1
                                                                                       : VIEW_LINES - 1);
}

uint32_t Top_Trace::SlotOfLine(int32_t line) const {
    const uint32_t count = m_capacity < static_cast<uint32_t>(VIEW_LINES) ? m_capacity : VIEW_LINES;
    const int64_t slot =
        (static_cast<int64_t>(m_capacity) - count + m_top + line) % static_cast<int64_t>(m_capacity);
    // The remainder of a negative number is negative in C++, so a line far enough below zero needs
    // the capacity added to land inside the ring.
    return static_cast<uint32_t>(slot < 0 ? slot + m_capacity : slot);
}

int32_t Top_Trace::vtp_GetLines(const Partner_View&, Flat_Static_File& text, int32_t first, int32_t last) {
    Top_Target* target = Owner();
    if (target == nullptr || first < 0 || last < first) {
        return 1;
    }
    int32_t unit = 0;
    int32_t digits = 1;
    int32_t decimals = 0;
    GetManager().GetTime().GetDisplaySettings(unit, digits, decimals);
    Clock_Time clock;
    clock.period = target->GetClockPeriod();
    // The extra byte is for the terminator: the formatter is given WINDOW_LINE_LIMIT as its limit
    // and may write one byte more.
    text.OpenWriteableLines(last - first + 1, static_cast<int32_t>(WINDOW_LINE_LIMIT + 1));
    for (int32_t line = first; line <= last; ++line) {
        const uint32_t slot = SlotOfLine(line);
        // The zero origin gives times since the start, and the full mask shows each held record,
        // even one whose kind has since been switched off.
        FormatViewable(*target, m_records[slot], m_texts[slot].get(), Time96{}, 0xFFFFFFFF, unit, decimals,
                       clock, text.GetWriteableLine(line - first), WINDOW_LINE_LIMIT);
    }
    return 0;
}

int32_t Top_Trace::vtp_GetLineContext(const Partner_View&, int32_t line, Line_Context& context) {
    // The line is checked first because SlotOfLine wraps whatever it gets into the ring, which
    // would hide a bad line number. The -1 carries the failure to the check below.
    const int64_t slot = line < 0 || line >= vtp_GetLineCount(Partner_View{}) ? -1 : SlotOfLine(line);
    if (slot < 0 || slot >= static_cast<int64_t>(m_capacity)) {
        TheScreen().FatalInternalError("Bad line number, Top_Trace::vtp_GetLineContext()", "");
    }
    const TraceRecord& r = m_records[slot];
    switch (r.kind) {
    // In these kinds wordA is a code address that the source windows can go to. In others it has
    // another meaning, such as the data address of a memory access, so they report 0xFFFFFFFF
    // instead.
    case TRACE_STEP:
    case TRACE_PRINT:
    case TRACE_TIME_SLOT:
    case TRACE_STATE_END:
    case TRACE_EVENT_ARM:
    case TRACE_EVENT_CLR:
    case TRACE_FREE_RUN:
        context.codeAddress = r.wordA;
        break;
    default:
        context.codeAddress = 0xFFFFFFFF;
        break;
    }
    context.frame = 0xFFFFFFFF;
    context.time = r.time;
    context.hasTime = (r.kind == TRACE_EMPTY || r.kind == TRACE_FREE_RUN || r.kind == TRACE_DIVIDER) ? 0 : 1;
    return 0;
}

// ---- Viewable line ---------------------------------------------------------------------------------

void Top_Trace::DumpOneTraceRecord(Top_Target& target, uint32_t slot, const Time96& origin, uint32_t mask,
                                   int32_t unit, int32_t decimals, Clock_Time& clock, char* line,
                                   size_t limit) const {
    FormatViewable(target, m_records[slot], m_texts[slot].get(), origin, mask, unit, decimals, clock, line,
                   limit);
}

// Works on any record, in the ring or not, so the stream can format one that is never stored. The
// limit excludes the terminator, and text matters only for print records.
void Top_Trace::FormatViewable(Top_Target& target, const TraceRecord& r, const char* text,
                               const Time96& origin, uint32_t mask, int32_t unit, int32_t decimals,
                               Clock_Time& clock, char* line, size_t limit) const {
    Line_Writer out(line, limit);
    if (!IsKindInMask(mask, static_cast<int32_t>(r.kind))) {
        return;
    }
    const int32_t family = GetManager().GetTargetFamily(GetTargetIndex());
    const bool etpuLike = IsETpuLike(family);
    const bool tpu = IsTpu(family);

    char address[16];
    // Short addresses take four digits and the rest eight: 0x1F0 becomes 01F0 and 0x12345 becomes
    // 00012345.
    std::snprintf(address, sizeof address, r.wordA < 0x10000 ? "%04X" : "%08X", r.wordA);
    const Time96 elapsed = Time96::Sub(r.time, origin);
    // Assigns only the time part of the clock; the period set by the caller stays, and the clock
    // count is worked out from both.
    static_cast<Time96&>(clock) = elapsed;
    int32_t displayUnit = 0;
    int32_t digits = 1;
    int32_t displayDecimals = 0;
    // Only the digits are used from this call. Unit and decimals come from the caller, because a
    // file request or a stream can carry its own.
    GetManager().GetTime().GetDisplaySettings(displayUnit, digits, displayDecimals);
    TimeText times;
    const char* timeText = FormatTime(times, elapsed, unit, digits, decimals, false, false, nullptr);
    const char* clocks = FormatClocksHex(times, clock);
    char name[128];
    // Done for every kind, though wordB is not always a channel; only the branches for channel
    // records print the name.
    ChannelName(target, r.wordB, name, sizeof name);

    switch (r.kind) {
    case TRACE_EMPTY:
        out.Add("//    --- No More Data ---");
        break;
    case TRACE_STEP:
        if (tpu) {
            out.Add("  Step       %4X  %s               %s %04X %s", r.wordB, timeText, clocks, r.wordA,
                    name);
        } else if (r.wordA == 0xFFFFFFFC) {
            out.Add("// Invalid Address");
        } else {
            Dis_Asm_Data record;
            record.address = r.wordA;
            record.lineIndex = 0;
            // The opcode is read when the line is made, not when the step was recorded, so the
            // line shows what the target's disassembler gives for that address now.
            target.GetDisAsm().vda_OneOpcode(record);
            out.Add("%s: %-14s %-30s %s %s %s", record.Text(Dis_Asm_Data::T_ADDRESS),
                    record.Text(Dis_Asm_Data::T_BYTES), record.Text(Dis_Asm_Data::T_TEXT),
                    record.Text(Dis_Asm_Data::T_SYMBOLS), timeText, clocks);
        }
        break;
    case TRACE_EXCEPTION:
        out.Add("%s  !! EXCEPTION !!   %s %s %s", address, LookupExceptionStr(r.wordB), timeText, clocks);
        break;
    case TRACE_MEM_READ:
    case TRACE_MEM_WRITE:
        if (tpu || etpuLike) {
            const bool read = IsRead(r.wordB);
            const char* direction = "";
            // A fetch is a read from program space. FC3 counts as data only for the eTPU families;
            // with any other space the direction stays empty and the line is still written after
            // the warning.
            if (read && r.wordC == SUPV_PROGRAM_SPACE) {
                direction = "Fetch";
            } else if ((r.wordC == FC3 && etpuLike) || r.wordC == SUPV_DATA_SPACE) {
                direction = read ? "Rd" : "Wr";
            } else {
                TheScreen().Warning("Bad funcCode type, DumpOneTraceRecordViewable()", "");
            }
            char access[32];
            std::snprintf(access, sizeof access, "%s.%d", direction, LookupMemAccessBits(r.wordB));
            char data[16] = "";
            switch (r.wordB) {
            case MEM_READ_8:
            case MEM_WRITE_8:
                std::snprintf(data, sizeof data, "%02X", r.wordD & 0xFFu);
                break;
            case MEM_READ_16:
            case MEM_WRITE_16:
                std::snprintf(data, sizeof data, "%04X", r.wordD & 0xFFFFu);
                break;
            case MEM_READ_24:
            case MEM_WRITE_24:
                std::snprintf(data, sizeof data, "%06X", r.wordD & 0xFFFFFFu);
                break;
            case MEM_READ_32:
            case MEM_WRITE_32:
                std::snprintf(data, sizeof data, "%08X", r.wordD);
                break;
            default:
                TheScreen().Warning("Bad access type, DumpOneTraceRecordViewable()", "");
                break;
            }
            out.Add("  %-8s         %s      %8s %s %04X %s ", access, timeText, data, clocks, r.wordA,
                    r.byteE != 0 ? "*** ACCESS FAULT ***" : "");
        } else {
            // The decimal value is sign-extended for 8 and 16 bits, so 0xF0 prints as -16 in an
            // 8-bit access. A 24-bit value is not: 0xFFFFFF prints as 16777215. The hex value
            // beside it is the stored word.
            int32_t value = static_cast<int32_t>(r.wordD);
            switch (r.wordB) {
            case MEM_READ_8:
            case MEM_WRITE_8:
                value = static_cast<int8_t>(r.wordD & 0xFFu);
                break;
            case MEM_READ_16:
            case MEM_WRITE_16:
                value = static_cast<int16_t>(r.wordD & 0xFFFFu);
                break;
            case MEM_READ_24:
            case MEM_WRITE_24:
                value = static_cast<int32_t>(r.wordD & 0xFFFFFFu);
                break;
            default:
                break;
            }
            out.Add("  %s using %s at address %s,   0x%x (%d) %s %s", LookupMemAccessStr(r.wordB),
                    SpaceName(target, r.wordC), address, r.wordD, value, timeText, clocks);
        }
        break;
    case TRACE_DIVIDER:
        out.Add("//***************************************************");
        break;
    case TRACE_PRINT:
        if (text == nullptr) {
            TheScreen().InternalError("Bad print_to_trace(), TopTrace::()", "");
            out.Add("Bad print trace");
        } else {
            // The text is passed as an argument, not as the format, so percent signs in a printed
            // message come out unchanged.
            out.Add("%s", text);
        }
        break;
    case TRACE_PIN: {
        // wordD picks the row of the pin table and the low half of wordC the level, where zero
        // means low and anything else high.
        if (r.wordD >= std::size(g_pinNameTable)) {
            TheScreen().FatalInternalError("Bad pin type, DumpOneTraceRecordViewable()", "");
        }
        const Pin_Name_Row& pin = g_pinNameTable[r.wordD];
        out.Add(" %s %2X  %s               %s      %s", (r.wordC & 0xFFFFu) == 0 ? pin.low : pin.high,
                r.wordB, timeText, clocks, name);
        break;
    }
    case TRACE_TIME_SLOT: {
        // Two bytes hold all the flags of a time slot. A byteE of 0xA5 gives I=5, Hsr=2 and L=1; a
        // byteF of 0x45 gives MA=1, TA=1 and P=1 with the others 0. The top bit of byteF is not
        // shown here but in the parsable line, as me_bit.
        const int32_t i = r.byteE & 15;
        const int32_t hsr = (r.byteE >> 4) & 7;
        const int32_t l = (r.byteE >> 7) & 1;
        const int32_t ma = r.byteF & 1;
        const int32_t mb = (r.byteF >> 1) & 1;
        const int32_t ta = (r.byteF >> 2) & 1;
        const int32_t tb = (r.byteF >> 3) & 1;
        const int32_t f0 = (r.byteF >> 4) & 1;
        const int32_t f1 = (r.byteF >> 5) & 1;
        const int32_t p = (r.byteF >> 6) & 1;
        char flags[128];
        if (etpuLike) {
            std::snprintf(flags, sizeof flags, "Hsr=%d L=%d TA=%d TB=%d MA=%d MB=%d P=%d F0=%d F1=%d I=%d ",
                          hsr, l, ta, tb, ma, mb, p, f0, f1, i);
            out.Add(" Time Slot   %4X  %s  srl=%08X  sgl=%08X  %s  %s  %s", r.wordB, timeText, r.wordC,
                    r.wordD, flags, clocks, name);
        } else {
            // The other families have one transition, one match and one flag value here, taken
            // from the TA, MA and F0 bits.
            std::snprintf(flags, sizeof flags, "Hsr=%d L=%d T=%d M=%d P=%d F=%d I=%d ", hsr, l, ta, ma, p, f0,
                          i);
            out.Add(" Time Slot   %4X  %s  srl=%04X  sgl=%04X  %s  %s  %s", r.wordB, timeText, r.wordC,
                    r.wordD, flags, clocks, name);
        }
        break;
    }
    case TRACE_STATE_END:
        out.Add("   Thread End %3X  %s               %s      %s", r.wordB, timeText, clocks, name);
        break;
    case TRACE_EVENT_ARM:
        out.Add("ARM %-8s %4X  %s               %s      %s", LookupEventTypeStr(r.wordC), r.wordB, timeText,
                clocks, name);
        break;
    case TRACE_EVENT_SET:
        out.Add("EVENT %-6s %4X  %s               %s      %s", LookupEventTypeStr(r.wordC), r.wordB, timeText,
                clocks, name);
        break;
    case TRACE_EVENT_CLR:
        out.Add("CLEAR %-6s %4X  %s               %s      %s", LookupEventTypeStr(r.wordC), r.wordB, timeText,
                clocks, name);
        break;
    case TRACE_CAPTURE:
        out.Add(" %8s.%4s %2X  %s    %06X     %s      %s",
                r.wordC == 1   ? "CaptureA"
                : r.wordC == 2 ? "CaptureB"
                               : " Capture",
                FirstByte(r.wordA) != 0 ? "TCR1" : "TCR2", r.wordB, timeText, r.wordD, clocks, name);
        break;
    case TRACE_NEGATE_SGL: {
        // The texts are all six characters wide, so the columns after them stay aligned.
        const char* priority = r.wordB == 1   ? " Low  "
                               : r.wordB == 2 ? "Medium"
                               : r.wordB == 3 ? " High "
                                              : "  Off ";
        if (etpuLike) {
            out.Add("Negate SGLs %s %s  srl=%08X  sgl=%08X   %s", priority, timeText, r.wordC, r.wordD,
                    clocks);
        } else {
            out.Add("Negate SGLs %s %s  srl=%04X  sgl=%04X   %s", priority, timeText, r.wordC, r.wordD,
                    clocks);
        }
        break;
    }
    case TRACE_TCR1:
        out.Add("   TCR1      %6X  %s               %s", r.wordD, timeText, clocks);
        break;
    case TRACE_TCR2:
        // wordC tells which value the record holds: 1 for the angle, 2 for a tooth, anything else
        // for the plain counter.
        out.Add("   %s %6X  %s               %s",
                r.wordC == 1   ? " Angle   "
                : r.wordC == 2 ? "  TOOTH *"
                               : "TCR2     ",
                r.wordD, timeText, clocks);
        break;
    case TRACE_FREE_RUN:
        // Tests only the low byte, the one RecordFreeRun sets.
        if (FirstByte(r.wordB) != 0) {
            out.Add("//*** Hardware target set to free run at 0x%X***", r.wordA);
        } else {
            out.Add("//*** Hardware target stopped from free running at 0x%X ***", r.wordA);
        }
        break;
    default:
        TheScreen().FatalInternalError("Bad type, Top_Trace::DumpOneTraceRecord()", "");
    }
}

// ---- Parsable line ---------------------------------------------------------------------------------

void Top_Trace::DumpOneTraceRecordParsable(Top_Target& target, uint32_t slot, const Time96& origin,
                                           uint32_t mask, int32_t unit, int32_t decimals, Clock_Time& clock,
                                           char* line, size_t limit) const {
    FormatParsable(target, m_records[slot], m_texts[slot].get(), origin, mask, unit, decimals, clock, line,
                   limit);
}

// Writes a record as {keyword,name(value),...}; with the fields chosen by the kind's row in the
// table, not by a switch. Adding a field to a kind is therefore mostly a table change.
void Top_Trace::FormatParsable(Top_Target& target, const TraceRecord& r, const char* text,
                               const Time96& origin, uint32_t mask, int32_t unit, int32_t decimals,
                               Clock_Time& clock, char* line, size_t limit) const {
    Line_Writer out(line, limit);
    if (!IsKindInMask(mask, static_cast<int32_t>(r.kind))) {
        return;
    }
    const bool etpuLike = IsETpuLike(GetManager().GetTargetFamily(GetTargetIndex()));
    const Time96 elapsed = Time96::Sub(r.time, origin);
    static_cast<Time96&>(clock) = elapsed;
    TimeText times;
    const char* unitName = "";
    const char* timeText = FormatTime(times, elapsed, unit, 1, decimals, true, true, &unitName);
    const char* clocks = FormatClocksHexShort(times, clock);

    // A kind beyond the table gives a line with only the closing characters, so the row is never
    // read out of bounds.
    if (r.kind < static_cast<uint32_t>(KIND_COUNT)) {
        const Parsable_Trace_Row& row = g_parsableTraceTableS[r.kind];
        const uint8_t* f = row.fields;
        out.Add("{%s,", row.keyword);
        if (f[PF_TIME]) {
            out.Add("Ti%s(%s),cks(0x%s),", unitName, timeText, clocks);
        }
        // Each if-else chain covers fields that take their value from the same word or exclude
        // each other, so at most one of a chain is written. If a row sets two flags of one chain,
        // the earlier branch wins.
        if (f[PF_ADDR]) {
            out.Add("addr(0x%X),", r.wordA);
        } else if (f[PF_TCR]) {
            out.Add("tcr%d(0x%X),", FirstByte(r.wordA) != 0 ? 1 : 2, r.wordD);
        }
        if (f[PF_EXC_TYPE]) {
            out.Add("excType(\"%s\"),", LookupExceptionStr(r.wordB));
        } else if (f[PF_NUM_BITS]) {
            out.Add("numBits(0x%X),", static_cast<uint32_t>(LookupMemAccessBits(r.wordB)));
        } else if (f[PF_THREAD]) {
            out.Add("thread(0x%X),", r.wordB);
        } else if (f[PF_CHAN]) {
            out.Add("chan(0x%X),", r.wordB);
        } else if (f[PF_PRIORITY]) {
            out.Add("priority(0x%X),", r.wordB);
        } else if (f[PF_FREE_RUN]) {
            out.Add("freeRun(0x%X),", FirstByte(r.wordB) != 0 ? 1 : 0);
        }
        if (f[PF_SPACE]) {
            out.Add("space(\"%s\"),", SpaceName(target, r.wordC));
        } else if (f[PF_UNIT]) {
            out.Add("unit(\"%s\"),", r.wordC == 2 ? "B" : "A");
        } else if (f[PF_TYPE]) {
            out.Add("type(\"%s\"),", LookupEventTypeStr(r.wordC));
        } else if (f[PF_SRL]) {
            out.Add("srl(0x%X),", r.wordC);
        } else if (f[PF_PIN_VAL]) {
            out.Add("pinVal(0x%X),", r.wordC & 0xFFFFu);
        }
        if (f[PF_VAL]) {
            out.Add("val(0x%X),", r.wordD);
        } else if (f[PF_SGL]) {
            out.Add("sgl(0x%X),", r.wordD);
        } else if (f[PF_CTR]) {
            // The same word goes out under a different name by family: ctr for the eTPU ones, sgl
            // for the others.
            out.Add(etpuLike ? "ctr(0x%X)," : "sgl(0x%X),", r.wordD);
        }
        if (f[PF_BAD]) {
            out.Add("bad(0x%X),", r.byteE != 0 ? 1 : 0);
        }
        if (f[PF_ME_BIT]) {
            out.Add("me_bit(0x%X),", (r.byteF >> 7) & 1);
        }
        if (f[PF_MSG]) {
            if (text == nullptr) {
                TheScreen().FatalInternalError("Bad msg, Top_Trace::DumpOneTraceRecordParsable()", "");
            }
            // The escaped text is bounded by what is left of the line, keeping room for its closing
            // characters; a text that does not fit is cut.
            constexpr size_t kClosing = sizeof "\"),};" - 1;
            out.Add("Msg(\"");
            // Room() counts the terminator, so at least one character must fit besides the five
            // closing ones. With a room of 20, Escape gets 15 bytes, and the five held back let
            // the line end properly even when the message is cut.
            if (out.Room() > kClosing + 1) {
                const size_t room = out.Room() - kClosing;
                Text::Escape(text, out.End(), room);
                // Escape wrote past the writer, which must learn the new length, or the closing
                // characters would overwrite the message.
                out.Grow(std::strlen(out.End()));
            }
            out.Add("\"),");
        }
    }
    out.Add("};");
}

// ---- Trace file ------------------------------------------------------------------------------------

int32_t Top_Trace::CheckDumpKinds(uint32_t mask, const char* fileName) {
    // Refuses a dump that asks for a kind which is not being stored, since the file would silently
    // lack those records. Kinds that do not apply to the target's family are passed over, so a
    // mask with all bits set still works.
    const int32_t family = GetManager().GetTargetFamily(GetTargetIndex());
    for (int32_t kind = 0; kind < KIND_COUNT; ++kind) {
        if (IsKindInMask(mask, kind) && !Records(kind) && KindAppliesToFamily(kind, family)) {
            // Must be set before the call to Warning, which it belongs to.
            TheScreen().m_currentCode = MESSAGE_CODE_KIND_NOT_STORED;
            TheScreen().Warning(
                "An attempt has been made to save a trace to the file listed below.\nBut at least one "
                "specified "
                "trace option is not currently being stored into the trace buffer.\nYou should enable "
                "tracing of "
                "all event types that\nyou want to save to a trace file.\nTherefore, the file will not be "
                "written.\n\n",
                fileName);
            return 1;
        }
    }
    return 0;
}

int32_t Top_Trace::DumpTraceFile(const FileIoData& request) {
    Top_Target* target = Owner();
    if (target == nullptr) {
        return 1;
    }
    uint32_t mask = request.options[0];
    uint32_t format = request.options[1];
    int32_t unit = static_cast<int32_t>(request.options[2]);
    int32_t decimals = static_cast<int32_t>(request.options[3]);
    // An interactive request ignores the options it carries: the format comes from the settings,
    // the kinds are those now being stored, and the time display follows the current one.
    if (request.interactive != 0) {
        format = TheSettings().is(DEFAULT_TRACE_PARSEABLE) ? TRACE_PARSEABLE : TRACE_VIEWABLE;
        mask = m_options;
        int32_t digits = 1;
        GetManager().GetTime().GetDisplaySettings(unit, digits, decimals);
    }
    const char* name = request.path.path();
    // A parsable file is refused once records have been overwritten; a viewable one may still be
    // written from what is left. Both this test and the next come before the file is opened.
    if (format == TRACE_PARSEABLE && !(m_overwritten == Time96{})) {
        TheScreen().Warning(
            "An attempt has been made to save a buffer to the file listed below\nBut the trace "
            "buffer has overflowed.\n\nAn overflow causes data to be lost, therefore the file "
            "will not be written.\n\n",
            name);
        return 1;
    }
    if (CheckDumpKinds(mask, name) != 0) {
        return 1;
    }
    File_Name path = request.path;
    TheSettings().MakeFullPath(path);
    Clock_Time clock;
    clock.period = target->GetClockPeriod();
    Replaced_File out;
    FILE* file = out.Open(path.path());
    if (file == nullptr) {
        TheScreen().Error("Unable to open trace dump file for writing", path.path());
        return 1;
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const win::SystemTime now = win::GetLocalTime();
    // Adding 11 maps month 1 to index 0 and month 12 to 23 % 12 = 11. The remainders also keep an
    // odd value from reading past either table.
    std::fprintf(file, "// Trace file.\n// Written by Orvanta Vrex\n// %s %s %2u %02u:%02u:%02u %04u\n\n",
                 kDays[now.dayOfWeek % 7], kMonths[(now.month + 11) % 12], now.day, now.hour, now.minute,
                 now.second, now.year);

    // Oldest first: a wrapped ring holds its oldest record at the write position.
    Time96 oldest;
    uint32_t held = 0;
    GetHeldRange(oldest, held);
    const uint32_t first = m_wrapped != 0 ? static_cast<uint32_t>(m_top) : 0;
    char line[FILE_LINE_LIMIT + 1];
    bool badFormat = false;
    bool writeFailed = false;
    int32_t result = 0;
    for (uint32_t n = 0; n < held; ++n) {
        // The mask picks every DUMP_POLL_SLOTS-th slot only if that constant is a power of two.
        // The first test comes at slot 0, before anything is formatted.
        if ((n & (DUMP_POLL_SLOTS - 1)) == 0 && request.worker != nullptr) {
            request.worker->SetPercentDone(
                static_cast<int32_t>((static_cast<uint64_t>(n) * 100 / (held > 0 ? held : 1)) % 101));
            // The dialog gives up waiting after a while; the ring must not be read once the
            // simulation may run again.
            if (request.worker->IsStopRequested()) {
                result = 1;
                break;
            }
        }
        uint32_t slot = first + n;
        if (slot >= m_capacity) {
            slot -= m_capacity;
        }
        line[0] = '\0';
        if (format == TRACE_VIEWABLE) {
            DumpOneTraceRecord(*target, slot, Time96{}, mask, unit, decimals, clock, line, FILE_LINE_LIMIT);
        } else if (format == TRACE_PARSEABLE) {
            DumpOneTraceRecordParsable(*target, slot, Time96{}, mask, unit, decimals, clock, line,
                                       FILE_LINE_LIMIT);
        } else if (!badFormat) {
            // One report for the whole dump, not one per slot.
            TheScreen().InternalError("Bad Trace File Option, DumpTraceFile()", "");
            badFormat = true;
        }
        // An empty line means the kind is outside the mask or the format is unknown, and it is
        // left out, so the file has no blank lines for skipped records. The test of writeFailed
        // comes last and only limits the warning to one; later lines are still tried.
        if (line[0] != '\0' && (std::fputs(line, file) < 0 || std::fputc('\n', file) == EOF) &&
            !writeFailed) {
            TheScreen().Warning("Error encountered while writing to Trace Dump File", path.path());
            writeFailed = true;
        }
    }
    // A dump that could not be written whole leaves the old file.
    if (writeFailed) {
        out.Discard();
    } else if (!out.Commit()) {
        TheScreen().Warning("Error encountered while writing to Trace Dump File", path.path());
    }
    return result;
}

// ---- Continuous stream -----------------------------------------------------------------------------

int32_t Top_Trace::OpenTraceStream(const FileIoData& request, bool relative) {
    // Ends and commits an earlier stream first, since only one set of stream fields exists. It
    // also clears m_streamKinds, so a failed open leaves no kinds wanted for a stream.
    CloseTraceStream();
    m_streamMask = request.options[0];
    m_streamFormat = request.options[1];
    m_streamUnit = static_cast<int32_t>(request.options[2]);
    m_streamDecimals = static_cast<int32_t>(request.options[3]);
    File_Name path = request.path;
    TheSettings().MakeFullPath(path);
    // A relative stream counts its times from the moment it is opened, an absolute one from zero.
    m_streamOrigin = relative ? GetManager().GetTime().GetCurrentTime() : Time96{};
    m_streamFile = m_streamOut.Open(path.path());
    m_streamFailed = 0;
    if (m_streamFile == nullptr) {
        TheScreen().Error("Unable to open continuous trace dump file for writing", path.path());
        return 1;
    }
    m_streaming = 1;
    m_streamKinds = m_streamMask;
    // A recorder is needed for a kind that either the ring or the stream wants. Whether a record
    // also goes into the ring is still decided by m_options alone.
    m_wanted = m_options | m_streamKinds;
    return 0;
}

// Can be called with no stream open, as the destructor and OpenTraceStream do; then it commits
// nothing and just resets the stream's state.
int32_t Top_Trace::CloseTraceStream() {
    if (m_streaming != 0 && m_streamFile != nullptr) {
        // A stream that failed keeps the old file; the failure was reported when it happened.
        if (m_streamFailed != 0) {
            m_streamOut.Discard();
        } else if (!m_streamOut.Commit()) {
            TheScreen().Warning("Error encountered during streaming to continuous trace file", "");
        }
    }
    m_streamOut.Discard();
    m_streamFile = nullptr;
    m_streaming = 0;
    m_streamKinds = 0;
    // Drops the kinds that only the stream asked for, so they are no longer recorded.
    m_wanted = m_options;
    return 0;
}

// Takes the record and its text directly instead of a slot number, because a record wanted only by
// the stream has no place in the ring. It is called before the record is committed.
void Top_Trace::StreamRecord(const TraceRecord& record, const char* text) {
    Top_Target* target = Owner();
    if (target == nullptr || m_streamFile == nullptr ||
        !IsKindInMask(m_streamMask, static_cast<int32_t>(record.kind))) {
        return;
    }
    Clock_Time clock;
    clock.period = target->GetClockPeriod();
    char line[FILE_LINE_LIMIT + 1];
    line[0] = '\0';
    if (m_streamFormat == TRACE_VIEWABLE) {
        FormatViewable(*target, record, text, m_streamOrigin, m_streamMask, m_streamUnit, m_streamDecimals,
                       clock, line, FILE_LINE_LIMIT);
    } else if (m_streamFormat == TRACE_PARSEABLE) {
        FormatParsable(*target, record, text, m_streamOrigin, m_streamMask, m_streamUnit, m_streamDecimals,
                       clock, line, FILE_LINE_LIMIT);
    } else {
        TheScreen().InternalError("Bad Trace File Option, DumpTraceFile()", "");
    }
    // The failure flag is tested before the write, so after one failed line nothing more goes to
    // the file, and CloseTraceStream discards it.
    if (line[0] != '\0' && m_streamFailed == 0 &&
        (std::fputs(line, m_streamFile) < 0 || std::fputc('\n', m_streamFile) == EOF)) {
        // Once: a full disk would otherwise warn for every record of the run.
        TheScreen().Warning("Error encountered during streaming to continuous trace file", "");
        m_streamFailed = 1;
    }
}

// ---- Project section -------------------------------------------------------------------------------

void Top_Trace::SaveSettings(Project_Section_Writer& writer) const {
    writer.StartSection(project_file::TOP_TRACE, 0);
    for (int32_t kind = 0; kind < KIND_COUNT; ++kind) {
        // Only the kinds that are switched off are written, by keyword. A kind that the project
        // does not mention is therefore on after a restore.
        if (!Records(kind)) {
            writer.WriteString(project_file::DIS, 0, g_parsableTraceTableS[kind].keyword);
        }
    }
    writer.EndSection(project_file::TOP_TRACE, 0);
}

int32_t Top_Trace::RestoreSettings(Project_Section_Reader& reader) {
    // Everything is switched on first because the section lists only what is off. The kinds of an
    // open stream are kept in m_wanted, so restoring a project does not silence it.
    m_options = 0xFFFFFFFF;
    m_wanted = m_options | m_streamKinds;
    while (reader.NextCommand() == 0) {
        int32_t command = reader.GetCommandId();
        if (command == CMD_END_OBJECT_SETTINGS) {
            return 0;
        }
        if (command != CMD_SET_STRING || reader.GetIntArg(0) != project_file::DIS) {
            continue;
        }
        const char* text = reader.GetStringArg(2);
        for (int32_t kind = 0; kind < KIND_COUNT; ++kind) {
            // The case of the keyword does not matter, and a missing or unknown one changes
            // nothing, so the rest of the section is still read.
            if (text && Text::CompareNoCase(text, g_parsableTraceTableS[kind].keyword) == 0) {
                SetKindOption(kind, false);
            }
        }
    }
    // Reached when the commands run out before the end of the section; the switches read until
    // then stay in force.
    return 1;
}
