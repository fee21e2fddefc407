/*
 * Keeps timed node states in a fixed-size ring and finds them again by index, sequence number,
 * time or change of one node. Record fills the slot at the write position, and CompleteLap, run
 * when that position reaches the capacity, returns it to 0 and adds the capacity to a running lap
 * total. The write position, the wrapped flag and the lap total together tell which slots are held
 * and which sequence numbers they carry, so they have to change together. Lookups by time use a
 * binary search and need entries recorded in time order. The dump walks the ring from oldest to
 * newest and writes one text line for each entry.
 */
#include "engine/framework/stimulus/Tpu_Sim_Pin_Data.h"

#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/TimeText.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr uint32_t kConstructionState[4] = {0x2FB9FA7F, 0x66038A42, 0x39DC596F, 0xB4B83360};

// The lists have room for 11 nodes and nodes run from 0 to 127. Only the first count elements are
// looked at; those behind them are unused.
bool WellFormed(int32_t count, const int32_t* nodes) {
    if (count < 0 || count > 11) {
        return false;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (nodes[k] < 0 || nodes[k] > 127) {
            return false;
        }
    }
    return true;
}

// Returns null when memory runs out. The entries are not cleared, and at the default capacity they
// take 61 bytes times 1,000,000, about 61 MB.
Pin_Transition* AllocateRing(int32_t capacity) {
    // Entries beyond the write position are never read, so the ring's pages stay untouched until used.
    return new (std::nothrow) Pin_Transition[static_cast<size_t>(capacity)];
}

} // namespace

// Stops at the first bad row. Group numbers are used directly as table indexes elsewhere, so a row
// out of place would hand out the nodes of another group.
int32_t CheckPinLogGroups(const Pin_Log_Group* table, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        if (table[r].group != r) {
            return 1;
        }
        if (!WellFormed(table[r].tpuCount, table[r].tpu) || !WellFormed(table[r].etpuCount, table[r].etpu)) {
            return 2;
        }
    }
    return 0;
}

Tpu_Sim_Pin_Data::Tpu_Sim_Pin_Data() {
    m_entries.reset(AllocateRing(m_capacity));
    if (!m_entries) {
        TheScreen().AllocFailure("Tpu_Sim_Pin_Data::Tpu_Sim_Pin_Data()");
    }
    // The ring has to exist before this call, since the initial entry is written straight into it.
    ResetBuffer(kConstructionState, true);
    const int32_t check = CheckPinLogGroups(g_pinLogGroups, PIN_LOG_GROUPS);
    if (check == 1) {
        TheScreen().FatalInternalError("Bad node table GROUP, Tpu_Sim_Pin_Data::Tpu_Sim_Pin_Data()", nullptr);
    }
    if (check == 2) {
        TheScreen().FatalInternalError("Bad node table ELEMENT, Tpu_Sim_Pin_Data::Tpu_Sim_Pin_Data()",
                                       nullptr);
    }
}

Tpu_Sim_Pin_Data::~Tpu_Sim_Pin_Data() = default;

// Only the bookkeeping is set back; old entries stay in memory but can no longer be reached.
// Sequence numbers start again from 0.
void Tpu_Sim_Pin_Data::ResetBuffer(const uint32_t (&state)[4], bool withInitialEntry) {
    m_lapTotal = Time96{};
    m_wrapped = 0;
    m_writePosition = 0;
    if (withInitialEntry) {
        static constexpr uint32_t zero[4] = {};
        Record(Time96{}, state, zero, zero);
    }
}

void Tpu_Sim_Pin_Data::CompleteLap() {
    m_writePosition = 0;
    m_wrapped = 1;
    // The lap total is a count of entries held in a 96-bit time value, not a time. Once saturated
    // it stays so, because adding further would make sequence numbers meaningless.
    if (!m_lapTotal.saturated) {
        m_lapTotal = Time96::Add(m_lapTotal, Time96{0, 0, static_cast<uint32_t>(m_capacity), 0});
        if (m_lapTotal.saturated) {
            m_lapTotal = Time96::Saturation();
        }
    }
}

// With a capacity of 4, three records leave the lap total at 0 and the fourth makes it 4 with the
// write position at 0, so nothing is lost yet. The fifth moves the position to 1 and has replaced
// the oldest entry.
bool Tpu_Sim_Pin_Data::HasOverwritten() const {
    const Time96 lap{0, 0, static_cast<uint32_t>(m_capacity), 0};
    return !(m_lapTotal == Time96{}) && !(m_lapTotal == lap && m_writePosition == 0);
}

// Copies the held entries, oldest first, into a new ring, so the oldest one kept may sit at
// another index than before. Indexes and cursors taken before a resize must not be used after it.
int32_t Tpu_Sim_Pin_Data::ResizePinBuffer(int32_t capacity) {
    if (capacity <= 0) {
        return 1;
    }
    std::unique_ptr<Pin_Transition[]> ring(AllocateRing(capacity));
    if (!ring) {
        return 1;
    }
    // These values are read through the old capacity, flag and position, so they have to be taken
    // before any of those change. An empty ring gives held 0, and the copy loop does not run.
    uint64_t first = 0;
    const int32_t held = GetStart(first);
    int32_t index = 0;
    GetOldestIndex(index);
    const int32_t oldCapacity = m_capacity;
    std::unique_ptr<Pin_Transition[]> old = std::move(m_entries);
    m_entries = std::move(ring);
    m_capacity = capacity;
    m_wrapped = 0;
    // Starting the total at the oldest sequence number keeps the numbering. Five held entries from
    // number 100, copied into a ring of 3, end with total 103, position 2 and three held, so
    // GetStart reports 105 - 3 = 102.
    m_lapTotal = Time96{0, static_cast<uint32_t>(first >> 32), static_cast<uint32_t>(first), 0};
    m_writePosition = 0;
    // Recording every held entry into a smaller ring leaves the newest, and the laps it completes carry
    // the sequence numbers on.
    for (int32_t k = 0; k < held; ++k) {
        m_entries[m_writePosition] = old[static_cast<size_t>(index)];
        if (++m_writePosition == static_cast<uint32_t>(m_capacity)) {
            CompleteLap();
        }
        if (++index == oldCapacity) {
            index = 0;
        }
    }
    return 0;
}

int32_t Tpu_Sim_Pin_Data::GetStart(uint64_t& first) const {
    const int32_t held = m_wrapped ? m_capacity : static_cast<int32_t>(m_writePosition);
    const uint64_t laps = (static_cast<uint64_t>(m_lapTotal.middle) << 32) | m_lapTotal.low;
    // A saturated lap total holds on to the numbers it reached.
    const uint64_t written =
        m_lapTotal.high != 0 || m_lapTotal.saturated ? UINT64_MAX : laps + m_writePosition;
    // With a capacity of 4 and six records, the lap total is 4 and the write position 2: six
    // written, four held, so the oldest is number 2.
    first = written - static_cast<uint64_t>(held);
    return held;
}

int32_t Tpu_Sim_Pin_Data::GetOldestIndex(int32_t& index) const {
    if (IsEmpty()) {
        return 1;
    }
    // After a wrap the slot to be overwritten next is the oldest one; before that the entries
    // start at index 0.
    index = m_wrapped ? static_cast<int32_t>(m_writePosition) : 0;
    return 0;
}

int32_t Tpu_Sim_Pin_Data::GetLastIndex(int32_t& index) const {
    if (IsEmpty()) {
        return 1;
    }
    // In a ring that is not empty, a write position of 0 means that a lap was just completed, so
    // the newest entry sits in the last slot.
    index = (m_writePosition == 0 ? m_capacity : static_cast<int32_t>(m_writePosition)) - 1;
    return 0;
}

int32_t Tpu_Sim_Pin_Data::NextIndex(int32_t& index) const {
    int32_t next = index + 1;
    if (next >= m_capacity) {
        next = 0;
    }
    // The write position follows the newest entry, so reaching it means there is no next one.
    // After a wrap that slot holds the oldest entry, and this test is what keeps a walk from going
    // round for ever. The index stays unchanged on a return of 1.
    if (next == static_cast<int32_t>(m_writePosition)) {
        return 1;
    }
    index = next;
    return 0;
}

// Steps back one slot and returns 1 at the oldest entry, with the index left as it was.
int32_t Tpu_Sim_Pin_Data::PrevIndex(int32_t& index) const {
    int32_t oldest = 0;
    if (GetOldestIndex(oldest) != 0 || index == oldest) {
        return 1;
    }
    index = index == 0 ? m_capacity - 1 : index - 1;
    return 0;
}

void Tpu_Sim_Pin_Data::GetDataA(int32_t index, uint32_t (&data)[4]) const {
    std::memcpy(data, m_entries[index].dataA, sizeof data);
}

void Tpu_Sim_Pin_Data::GetDataB(int32_t index, uint32_t (&data)[4]) const {
    std::memcpy(data, m_entries[index].dataB, sizeof data);
}

// Nodes 32 to 63 share the data bytes of nodes 0 to 31, node 64 gives that of channel 0, and nodes
// outside 0 to 64 give 0. For node 21 the byte is number 5 of dataB, which lies in word 2, shifted
// down by 8.
uint8_t Tpu_Sim_Pin_Data::GetNodeData(int32_t index, int32_t node) const {
    if (node < 0 || node > 64) {
        return 0;
    }
    // Byte k of a 128-bit value stored as four words, W3 least significant.
    const int32_t channel = node & 31;
    const uint8_t* words = channel < 16 ? m_entries[index].dataA : m_entries[index].dataB;
    const int32_t k = channel & 15;
    uint32_t word;
    std::memcpy(&word, words + 4 * (3 - k / 4), 4);
    return static_cast<uint8_t>(word >> (8 * (k % 4)));
}

void Tpu_Sim_Pin_Data::GetFirstEvent(Time96& time) const {
    int32_t index = 0;
    time = GetOldestIndex(index) == 0 ? GetTime(index) : Time96{};
}

int32_t Tpu_Sim_Pin_Data::GetEvent(uint64_t sequence, uint32_t (&state)[4], double& microseconds) const {
    uint64_t first = 0;
    const int32_t held = GetStart(first);
    // The test against first precedes the subtraction, because an unsigned difference below it
    // would wrap to a huge number.
    if (held == 0 || sequence < first || sequence - first >= static_cast<uint64_t>(held)) {
        return 1;
    }
    int32_t oldest = 0;
    GetOldestIndex(oldest);
    // Both the oldest index and the offset are below the capacity, so taking the capacity off once
    // is enough. With capacity 4 and six records, number 5 gives 2 + 3 = 5, hence index 1.
    const uint64_t at = static_cast<uint64_t>(oldest) + (sequence - first);
    const uint64_t index =
        at >= static_cast<uint64_t>(m_capacity) ? at - static_cast<uint64_t>(m_capacity) : at;
    if (index >= static_cast<uint64_t>(m_capacity)) {
        TheScreen().FatalInternalError("bad index, Tpu_Sim_Pin_Data::GetEvent()", nullptr);
    }
    GetPins(static_cast<int32_t>(index), state);
    microseconds = Time96::ToMicroseconds(GetTime(static_cast<int32_t>(index)));
    return 0;
}

// Without data the cursor's data byte becomes 0, so a cursor filled that way should not go into a
// change search with data, which would compare real bytes against that 0.
void Tpu_Sim_Pin_Data::FillCursor(Pin_Node_Cursor& cursor, int32_t index, bool withData) const {
    cursor.index = index;
    cursor.time = GetTime(index);
    cursor.value = static_cast<uint8_t>(m_entries[index].NodeBit(cursor.node & 127));
    cursor.data = withData ? GetNodeData(index, cursor.node) : 0;
}

int32_t Tpu_Sim_Pin_Data::GetFirstNodeState(Pin_Node_Cursor& cursor, bool withData) const {
    int32_t index = 0;
    if (GetOldestIndex(index) != 0) {
        return 1;
    }
    FillCursor(cursor, index, withData);
    return 0;
}

int32_t Tpu_Sim_Pin_Data::GetLastNodeState(Pin_Node_Cursor& cursor, bool withData) const {
    int32_t index = 0;
    if (GetLastIndex(index) != 0) {
        return 1;
    }
    FillCursor(cursor, index, withData);
    return 0;
}

// Finds the entry by binary search and fills the cursor whenever the ring is not empty, even on a
// return of 1. The cursor then holds the nearest end: the oldest entry in mode 0, the newest in
// mode 1.
int32_t Tpu_Sim_Pin_Data::GetNodeByTime(const Time96& time, int32_t mode, Pin_Node_Cursor& cursor,
                                        bool withData) const {
    if (IsEmpty()) {
        return 1;
    }
    int32_t low = 0;
    int32_t high = m_capacity - 1;
    // A wrapped ring is two ascending runs: the older from the write position to the end, the
    // newer from 0 up to the write position. A time before entry 0 can only belong to the older
    // run, and searching one run keeps the times in order.
    if (m_wrapped && time < GetTime(0)) {
        low = static_cast<int32_t>(m_writePosition);
    } else if (m_writePosition != 0) {
        high = static_cast<int32_t>(m_writePosition) - 1;
    }
    while (low < high) {
        // Rounding up matters: with low 2 and high 3 the middle is 3, and either branch shrinks
        // the range. Rounding down would give 2 and could repeat without end. Among entries of
        // equal time the search settles on the last.
        const int32_t mid = low + (high - low + 1) / 2;
        if (time < GetTime(mid)) {
            high = mid - 1;
        } else {
            low = mid;
        }
    }
    int32_t index = high;
    if (mode == 1 && GetTime(index) < time) {
        NextIndex(index);
    }
    FillCursor(cursor, index, withData);
    if (mode == 0) {
        return time < cursor.time ? 1 : 0;
    }
    return cursor.time < time ? 1 : 0;
}

// Compares with the value and data stored in the cursor rather than with its entry, so the cursor
// should come from an earlier lookup. It is left alone when no change follows.
int32_t Tpu_Sim_Pin_Data::GetNextNodeChange(Pin_Node_Cursor& cursor, bool withData) const {
    int32_t index = cursor.index;
    while (NextIndex(index) == 0) {
        const uint8_t value = static_cast<uint8_t>(m_entries[index].NodeBit(cursor.node & 127));
        const uint8_t data = withData ? GetNodeData(index, cursor.node) : 0;
        if (value != cursor.value || (withData && data != cursor.data)) {
            FillCursor(cursor, index, withData);
            return 0;
        }
    }
    return 1;
}

// Steps back one entry, then walks to the start of the run of equal values found there. With node
// values 0, 1, 1, 0 and the cursor at index 3, it lands on index 1. A run reaching back to the
// oldest entry returns 1, as its true start is not known.
int32_t Tpu_Sim_Pin_Data::GetPrevNodeChange(Pin_Node_Cursor& cursor, bool withData) const {
    int32_t index = cursor.index;
    if (PrevIndex(index) != 0) {
        return 1;
    }
    const uint8_t value = static_cast<uint8_t>(m_entries[index].NodeBit(cursor.node & 127));
    const uint8_t data = withData ? GetNodeData(index, cursor.node) : 0;
    for (;;) {
        int32_t before = index;
        if (PrevIndex(before) != 0) {
            return 1;
        }
        const uint8_t v = static_cast<uint8_t>(m_entries[before].NodeBit(cursor.node & 127));
        if (v != value || (withData && GetNodeData(before, cursor.node) != data)) {
            FillCursor(cursor, index, withData);
            return 0;
        }
        index = before;
    }
}

// Writes the held entries as text and returns 0 only when the finished file has taken its name.
// After overwriting it refuses unless force is set; an empty ring gives an empty file.
int32_t Tpu_Sim_Pin_Data::WritePinDump(const char* fileName, int32_t nodeTableKind, double clockPeriod,
                                       bool force) const {
    const char* name = fileName ? fileName : "";
    if (HasOverwritten()) {
        if (!force) {
            TheScreen().Warning(
                "Pin transition data buffer has wrapped and is therefore missing pin transition "
                "data.\nThe data file has NOT been written. ",
                name);
            return 1;
        }
        TheScreen().Warning("Pin transition data buffer has wrapped and is therefore missing pin transition "
                            "data.\nThe data file is written with the transitions still held. ",
                            name);
    }
    Replaced_File out;
    FILE* file = out.Open(name);
    if (!file) {
        TheScreen().Error("Unable to open the pin transition data dump file for writing, ", name);
        return 1;
    }
    Clock_Time clock;
    if (clock.SetPeriod(clockPeriod) != 0) {
        clock.period = Clock_Time::DEFAULT_PERIOD;
    }
    const bool etpu = nodeTableKind == 3 || nodeTableKind == 12;
    TimeText text;
    int32_t index = 0;
    bool failed = false;
    if (GetOldestIndex(index) == 0) {
        do {
            const Pin_Transition& e = m_entries[index];
            const Time96 t = e.GetTime();
            clock.SetTime(t.high, t.middle, t.low);
            const char* count = FormatClocksHexComma(text, clock);
            int written;
            if (etpu) {
                written = std::fprintf(file, "%s %X %08X %08X\n", count, static_cast<unsigned>(e.NodeBit(64)),
                                       static_cast<unsigned>(e.StateWord(2)),
                                       static_cast<unsigned>(e.StateWord(3)));
            } else {
                const uint32_t w0 = e.StateWord(0);
                // Nodes 112 to 127 move to bits 0 to 15 and node 111 to bit 16. A word of
                // 0x80018000 becomes 0x00018001.
                const uint32_t value = (w0 >> 16) | (((w0 >> 15) & 1u) << 16);
                written = std::fprintf(file, "%s %08lX\n", count, static_cast<unsigned long>(value));
            }
            if (written < 0) {
                failed = true;
                break;
            }
        } while (NextIndex(index) == 0);
    }
    // Output is buffered, so an error may show only in the stream's flag and not in the result of
    // a single print.
    if (std::ferror(file) != 0) {
        failed = true;
    }
    // Written beside and renamed over the name: a dump cut short leaves the old file whole.
    if (failed) {
        out.Discard();
    } else if (!out.Commit()) {
        failed = true;
    }
    if (failed) {
        TheScreen().Error("Unable to write the pin transition data dump file, ", name);
        return 1;
    }
    return 0;
}
