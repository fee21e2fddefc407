#pragma once
// The analog nodes of a target: continuous signals (currents, voltages) of a simulated power stage.
// Each node keeps only the corners of its waveform; a point that continues the straight line of the
// last stored points replaces a pending point instead of being stored.

#include "engine/framework/time/Time96.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AnalogSample {
    Time96 time;
    float value = 0.0f;
};

struct AnalogNodeDesc {
    const char* name;
    const char* unit;
    uint32_t nodeId;
    float scaleMin;
    float scaleMax;
};

struct AnalogPoint {
    uint32_t nodeId = 0;
    int32_t index = 0;
    Time96 time;
    float value = 0.0f;
};

struct AnalogCursor {
    uint32_t nodeId = 0;
    int32_t index = 0;
    Time96 time;
    float value = 0.0f;
};

struct AnalogNodeInfo {
    const char* name = nullptr;
    const char* unit = nullptr;
    uint32_t nodeId = 0;
    uint32_t scaleMin = 0; // float bits
    uint32_t scaleMax = 0; // float bits
    uint8_t isAlias = 0;
};

class AnalogNodeData {
public:
    AnalogNodeData(const AnalogNodeDesc& description, int32_t capacity);
    virtual ~AnalogNodeData();
    AnalogNodeData(const AnalogNodeData&) = delete;
    AnalogNodeData& operator=(const AnalogNodeData&) = delete;

    // Empties the history and seeds it with (0, 0).
    void Reset();
    // A node that follows a sampler's clock gets its samples in time order, and the sampler moves the
    // clock on to their time once it has given all of that time's samples (never back, but while no
    // node following it has a flat run going on). A flat run then only moves the clock: its pending
    // time is the clock's.
    void FollowClock(const Time96* clock) {
        StopFollowing();
        m_clock = clock;
    }
    void AddSample(const Time96& time, float value) {
        if (m_following) [[likely]] {
            // By the bits: -0 after 0 takes the flat path below, which makes it the pending value.
            if (std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(m_pendingValue)) {
                return;
            }
            StopFollowing();
        }
        // A flat run going on: what AddPoint would do with it, without finding the points again.
        if (m_flat && value == m_pendingValue && m_pendingTime < time) [[likely]] {
            m_pendingTime = time;
            m_pendingValue = value;
            // Only from the clock's own time on is the pending time the clock's after this sample.
            m_following = m_clock && !(time < *m_clock) ? 1 : 0;
            return;
        }
        AddPoint(time, value);
    }
    void AppendSample(const Time96& time, float value);
    void AddAlias(const char* name);
    const char* GetAlias(int32_t n) const;
    int32_t AliasCount() const { return static_cast<int32_t>(m_aliases.size()); }
    void SetUnit(const char* text);

    int32_t Next(int32_t& index) const;
    int32_t Prev(int32_t& index) const;
    int32_t GetLastIndex(int32_t& index) const;
    // Mode 0 the last stored point at or before the time, 1 the first at or after it, 2 the value at it.
    int32_t GetValueAtTime(const Time96& time, int32_t mode, AnalogPoint& out) const;
    int32_t GetPrevSample(AnalogCursor& cursor) const;
    int32_t GetNextSample(AnalogCursor& cursor) const;
    int32_t GetLastSample(AnalogPoint& out) const;
    void MinMax(int32_t first, int32_t last, float& maximum, float& minimum) const;
    void MinMaxAll(float& maximum, float& minimum) const;
    int32_t MinMaxRange(const Time96& from, const Time96& to, float& maximum, float& minimum) const;

    const char* name() const { return m_name; }
    const char* unit() const { return m_unit.c_str(); }
    uint32_t nodeId() const { return m_nodeId; }
    float scaleMin() const { return m_scaleMin; }
    float scaleMax() const { return m_scaleMax; }
    int32_t capacity() const { return m_capacity; }
    int32_t top() const { return m_top; }
    uint8_t wrapped() const { return m_wrapped; }
    int32_t StoredCount() const { return m_wrapped ? m_capacity : m_top; }
    const AnalogSample& SampleAt(int32_t index) const { return m_samples[static_cast<size_t>(index)]; }
    uint8_t pending() const { return m_pending; }
    const Time96& pendingTime() const { return m_following ? *m_clock : m_pendingTime; }
    float pendingValue() const { return m_pendingValue; }

private:
    bool IsEmpty() const { return m_top == 0 && !m_wrapped; }
    // The pending time written out of the clock, before anything but a flat run's sample.
    void StopFollowing() {
        if (m_following) {
            m_pendingTime = *m_clock;
            m_following = 0;
        }
    }
    void AddPoint(const Time96& time, float value);
    void ContinuePending(const Time96& time, float value);
    [[gnu::noinline]] void AddCorner(const Time96& time, float value);
    int32_t Newest(int32_t back) const {
        int32_t index = m_top - 1 - back;
        while (index < 0) {
            index += m_capacity;
        }
        return index;
    }
    // The last stored slot not after the time (the oldest when all are after it); 1 when empty.
    int32_t Search(const Time96& time, int32_t& index) const;

    const char* m_name;
    std::vector<std::string> m_aliases;
    std::string m_unit;
    uint32_t m_nodeId;
    float m_scaleMin;
    float m_scaleMax;
    std::unique_ptr<AnalogSample[]> m_samples;
    int32_t m_capacity;
    int32_t m_top = 0;
    uint8_t m_wrapped = 0;
    uint8_t m_pending = 0;
    Time96 m_pendingTime;
    float m_pendingValue = 0.0f;
    // The slope of the newest two stored points and its float-rounding allowance, while they stand.
    uint8_t m_cornerKnown = 0;
    // The pending point continues a flat run of the newest two stored points' value.
    uint8_t m_flat = 0;
    // The flat run's pending time is the clock's time, not m_pendingTime.
    uint8_t m_following = 0;
    const Time96* m_clock = nullptr;
    double m_cornerSlope = 0.0;
    double m_cornerResolution = 0.0;
    // The older of the two (its time below the high word, the high word, value, float step) and the
    // newer's value.
    uint64_t m_cornerBase = 0;
    uint32_t m_cornerBaseHigh = 0;
    float m_cornerBaseValue = 0.0f;
    double m_cornerBaseUlp = 0.0;
    float m_cornerNewestValue = 0.0f;
};

class AnalogNodeMgr {
public:
    AnalogNodeMgr(const AnalogNodeDesc* table, int32_t count, int32_t capacity);
    virtual ~AnalogNodeMgr();
    AnalogNodeMgr(const AnalogNodeMgr&) = delete;
    AnalogNodeMgr& operator=(const AnalogNodeMgr&) = delete;

    int32_t GetNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    void ResetAll();
    AnalogNodeData* FindNode(uint32_t nodeId) const;
    void AddSample(uint32_t nodeId, const Time96& time, float value);
    void AddAlias(uint32_t nodeId, const char* name);
    int32_t GetValueAtTime(uint32_t nodeId, const Time96& time, int32_t mode, AnalogPoint& out) const;
    int32_t GetPrevSample(AnalogCursor& cursor) const;
    int32_t GetNextSample(AnalogCursor& cursor) const;
    int32_t GetLastSample(uint32_t nodeId, AnalogPoint& out) const;
    int32_t MinMaxRange(uint32_t nodeId, const Time96& from, const Time96& to, float& maximum,
                        float& minimum) const;
    int32_t MinMaxAll(uint32_t nodeId, float& maximum, float& minimum) const;
    // Positions run through the nodes in table order: each node's name, then each of its aliases.
    int32_t GetNodeInfo(int32_t position, AnalogNodeInfo& info) const;
    int32_t GetNodeInfoByName(const char* name, AnalogNodeInfo& info) const;

private:
    std::vector<std::unique_ptr<AnalogNodeData>> m_nodes;
};
