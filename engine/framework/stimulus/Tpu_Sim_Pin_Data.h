#pragma once
// The node state of a simulated target over time: a ring of transitions, each with its time, the
// 128-node state and 32 per-channel data bytes, with lookups by index, by time and by the changes of
// one node. The logic-analyzer data records into it; behaviour verification keeps its master in one.
//
// The ring is allocated once and reused by every reset, so a reset costs no allocation; only a resize
// allocates, and a failed resize keeps the ring it had.

#include "engine/framework/time/Time96.h"

#include <cstdint>
#include <cstring>
#include <memory>

// One transition as it sits in the ring, 61 bytes: time (three words, most significant first), its
// saturation flag, the node state W0..W3, channel data A and B (four words each). Byte arrays keep
// the entry unpadded; the accessors copy the words in and out.
struct Pin_Transition {
    uint8_t time[12];
    uint8_t saturated;
    uint8_t state[16];
    uint8_t dataA[16];
    uint8_t dataB[16];

    Time96 GetTime() const {
        Time96 t;
        std::memcpy(&t.high, time, 4);
        std::memcpy(&t.middle, time + 4, 4);
        std::memcpy(&t.low, time + 8, 4);
        t.saturated = saturated;
        return t;
    }
    void SetTime(const Time96& t) {
        std::memcpy(time, &t.high, 4);
        std::memcpy(time + 4, &t.middle, 4);
        std::memcpy(time + 8, &t.low, 4);
        saturated = t.saturated;
    }
    void GetState(uint32_t (&out)[4]) const { std::memcpy(out, state, sizeof out); }
    uint32_t StateWord(int32_t k) const {
        uint32_t w;
        std::memcpy(&w, state + 4 * k, 4);
        return w;
    }
    // Node n is bit n mod 32 of word 3 - n div 32.
    uint32_t NodeBit(int32_t node) const { return (StateWord(3 - (node >> 5)) >> (node & 31)) & 1u; }
};
static_assert(sizeof(Pin_Transition) == 61);

// Where a node lookup landed: the entry, its time, the node's value there and its data byte.
// The log groups: nodes logged together, per node-table kind (TPU, eTPU; the MC33816 has none).
struct Pin_Log_Group {
    int32_t group;
    const char* name;
    int32_t tpuCount;
    int32_t tpu[11];
    int32_t etpuCount;
    int32_t etpu[11];
};
inline constexpr int32_t PIN_LOG_GROUPS = 5;
inline constexpr Pin_Log_Group g_pinLogGroups[PIN_LOG_GROUPS] = {
    {0, "External TCRCLK Pin", 1, {111}, 1, {64}},
    {1, "TCR1 and TCR2 counter least signficant bits", 0, {}, 2, {97, 98}},
    {2,
     "Angle mode groups such as PLL Angle Ticks, tooth ticks, normal mode indicator, etc",
     0,
     {},
     9,
     {99, 100, 101, 102, 103, 104, 105, 106, 107}},
    {3,
     "Thread Indicator groups",
     8,
     {96, 97, 98, 99, 100, 101, 102, 103},
     10,
     {112, 113, 114, 115, 116, 117, 118, 119, 120, 121}},
    {4, "Channel Nodes group", 5, {0, 1, 2, 3, 4}, 8, {122, 123, 124, 125, 126, 127, 110, 111}},
};
// 0 when every row sits at its own index and every list is well formed; 1 for a misplaced row, 2 for a
// bad list.
int32_t CheckPinLogGroups(const Pin_Log_Group* table, int32_t rows);

struct Pin_Node_Cursor {
    int32_t node = 0;
    int32_t index = 0;
    Time96 time;
    uint8_t value = 0;
    uint8_t data = 0;
};

class Tpu_Sim_Pin_Data {
public:
    static constexpr int32_t DEFAULT_CAPACITY = 1000000;

    // Capacity 1,000,000 with the construction entry; checks the log-group table.
    Tpu_Sim_Pin_Data();
    virtual ~Tpu_Sim_Pin_Data();
    Tpu_Sim_Pin_Data(const Tpu_Sim_Pin_Data&) = delete;
    Tpu_Sim_Pin_Data& operator=(const Tpu_Sim_Pin_Data&) = delete;

    // Empties the ring it has and, when asked, records one entry at time 0 with the state.
    void ResetBuffer(const uint32_t (&state)[4], bool withInitialEntry);
    // dataA and dataB, when given, point at four words each.
    void Record(const Time96& time, const uint32_t (&state)[4], const uint32_t* dataA,
                const uint32_t* dataB) {
        Pin_Transition& e = m_entries[m_writePosition];
        e.SetTime(time);
        std::memcpy(e.state, state, sizeof e.state);
        if (dataA) {
            std::memcpy(e.dataA, dataA, sizeof e.dataA);
        }
        if (dataB) {
            std::memcpy(e.dataB, dataB, sizeof e.dataB);
        }
        if (++m_writePosition == static_cast<uint32_t>(m_capacity)) {
            CompleteLap();
        }
    }
    // 0, or 1 when the new ring cannot be allocated (nothing changed). Keeps the newest entries.
    int32_t ResizePinBuffer(int32_t capacity);

    // The number of entries held; first receives the sequence number of the oldest.
    int32_t GetStart(uint64_t& first) const;
    int32_t GetOldestIndex(int32_t& index) const;
    int32_t GetLastIndex(int32_t& index) const;
    int32_t NextIndex(int32_t& index) const;
    int32_t PrevIndex(int32_t& index) const;

    Time96 GetTime(int32_t index) const { return m_entries[index].GetTime(); }
    void GetPins(int32_t index, uint32_t (&state)[4]) const { m_entries[index].GetState(state); }
    void GetDataA(int32_t index, uint32_t (&data)[4]) const;
    void GetDataB(int32_t index, uint32_t (&data)[4]) const;
    uint8_t GetNodeData(int32_t index, int32_t node) const;
    const Pin_Transition& GetEntry(int32_t index) const { return m_entries[index]; }

    void GetFirstEvent(Time96& time) const;
    // 0, or 1 when the sequence number is not held.
    int32_t GetEvent(uint64_t sequence, uint32_t (&state)[4], double& microseconds) const;

    // Node cursors (cursor.node chooses the node): 0 when found, 1 otherwise.
    int32_t GetFirstNodeState(Pin_Node_Cursor& cursor, bool withData) const;
    int32_t GetLastNodeState(Pin_Node_Cursor& cursor, bool withData) const;
    // Mode 0: the last entry at or before the time; mode 1: the first at or after it.
    int32_t GetNodeByTime(const Time96& time, int32_t mode, Pin_Node_Cursor& cursor, bool withData) const;
    int32_t GetNextNodeChange(Pin_Node_Cursor& cursor, bool withData) const;
    int32_t GetPrevNodeChange(Pin_Node_Cursor& cursor, bool withData) const;

    // The master behaviour file (.BV): 0 when written.
    int32_t WritePinDump(const char* fileName, int32_t nodeTableKind, double clockPeriod, bool force) const;

    int32_t GetCapacity() const { return m_capacity; }
    uint32_t GetWritePosition() const { return m_writePosition; }
    bool IsWrapped() const { return m_wrapped != 0; }
    const Time96& GetLapTotal() const { return m_lapTotal; }
    bool IsEmpty() const { return m_wrapped == 0 && m_writePosition == 0; }
    // Entries have been overwritten: the lap total is neither 0 nor exactly one full lap ending at 0.
    bool HasOverwritten() const;

private:
    void CompleteLap();
    void FillCursor(Pin_Node_Cursor& cursor, int32_t index, bool withData) const;

    uint32_t m_writePosition = 0;
    int32_t m_capacity = DEFAULT_CAPACITY;
    Time96 m_lapTotal;
    uint8_t m_wrapped = 0;
    std::unique_ptr<Pin_Transition[]> m_entries;
};
