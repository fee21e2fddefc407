/*
 * Records analog signals as piecewise linear histories: each node has a ring of stored points, the
 * oldest overwritten first, and at most one pending point that is not in the ring yet. A new
 * sample either moves the pending point along the current line or shows that the line has bent,
 * and a bend puts the pending point and the sample into the ring. AddCorner makes the full test
 * and keeps the figures of the newest two stored points, which ContinuePending reuses until those
 * points change. Readers walk the ring by index, and the manager picks the node by id and passes
 * the call on. Status results are 0 for success and 1 for failure.
 */
#include "engine/framework/stimulus/AnalogNodeMgr.h"

#include "engine/framework/stimulus/Sample_Ring.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A slope change above this (value units per femtosecond) always makes a corner. Alone it lost bends
// of currents and voltages, whose slopes are far below it; a change of more than the relative share
// beyond what the float rounding of the values allows makes a corner too.
constexpr double kSlopeTolerance = 1e-8;
// Slopes of 1.0e-9 and 1.1e-9 differ by 1e-10, far below kSlopeTolerance, but the relative limit
// is only 1.1e-12, so they make a corner unless the rounding allowance is larger than the rest.
constexpr double kRelativeSlopeTolerance = 1e-3;

double Span(const Time96& fromTime, const Time96& toTime) {
    // Within 2^64 fs of each other the difference is a plain 64-bit one, which one rounding to double
    // gives exactly as the long double would.
    const uint64_t to = uint64_t{toTime.middle} << 32 | toTime.low;
    const uint64_t from = uint64_t{fromTime.middle} << 32 | fromTime.low;
    // The high words may differ by the borrow alone: from the last 64-bit value under high word 0
    // to zero under high word 1 the test gives 1 - 0 - 1 = 0, and the unsigned subtraction wraps
    // to the right answer, 1.
    if (!(toTime < fromTime) && toTime.high - fromTime.high - (to < from ? 1u : 0u) == 0) [[likely]] {
        return static_cast<double>(to - from);
    }
    const Time96 span = Time96::Sub(toTime, fromTime);
    if (span.high == 0 && !span.saturated) {
        return static_cast<double>(uint64_t{span.middle} << 32 | span.low);
    }
    return static_cast<double>(Time96::ToReal(span));
}

// The gap between a value's magnitude and the next larger float, which bounds how far rounding can
// have moved the value. At 1.0f it is 2^-23, about 1.19e-7.
double Ulp(float v) {
    const float a = std::fabs(v);
    // The next float up is the next bit pattern for every finite magnitude below the largest.
    if (a < FLT_MAX) [[likely]] {
        uint32_t bits;
        std::memcpy(&bits, &a, sizeof bits);
        ++bits;
        float next;
        std::memcpy(&next, &bits, sizeof next);
        return static_cast<double>(next - a);
    }
    return static_cast<double>(std::nextafter(a, FLT_MAX) - a);
}

// What rounding the two values to floats can do to the slope between them, twice over.
double SlopeResolution(float fromValue, float toValue, double span) {
    // Two values of 1.0f taken 1000 fs apart give 2 * 2.38e-7 / 1000, about 4.8e-10; a slope
    // change below that may be nothing but rounding. The span must not be zero, which the callers
    // ensure by dropping or merging samples that are not later.
    return 2.0 * (Ulp(fromValue) + Ulp(toValue)) / span;
}

double Rise(float fromValue, float toValue) {
    // Widened before subtracting, since two large floats of opposite sign would overflow a float
    // difference.
    return static_cast<double>(toValue) - static_cast<double>(fromValue);
}

int32_t Sign(double v) {
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

uint32_t FloatBits(float v) {
    uint32_t bits;
    // Copied bytewise because reading a float through an integer pointer breaks the aliasing
    // rules; 1.0f gives 0x3F800000.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

// ---- One node ---------------------------------------------------------------------------------------

AnalogNodeData::AnalogNodeData(const AnalogNodeDesc& description, int32_t capacity)
    : m_name(description.name), m_unit(description.unit ? description.unit : ""),
      m_nodeId(description.nodeId), m_scaleMin(description.scaleMin), m_scaleMax(description.scaleMax),
      m_samples(std::make_unique<AnalogSample[]>(static_cast<size_t>(capacity > 0 ? capacity : 1))),
      m_capacity(capacity > 0 ? capacity : 1) {}

AnalogNodeData::~AnalogNodeData() = default;

void AnalogNodeData::Reset() {
    // Cleared before the append, so that StopFollowing has no clock time to write out for a
    // pending point that is being dropped. m_clock itself stays, so the node keeps its clock
    // across a reset.
    m_following = 0;
    m_top = 0;
    m_wrapped = 0;
    m_pending = 0;
    AppendSample(Time96{}, 0.0f);
}

// Stores without testing time order or slope, and leaves m_pending as it is: after a bend the
// callers clear it themselves.
void AnalogNodeData::AppendSample(const Time96& time, float value) {
    StopFollowing();
    AnalogSample& slot = m_samples[static_cast<size_t>(m_top)];
    slot.time = time;
    slot.value = value;
    // The kept slope belongs to a pair that is no longer the newest two, and a flat run has to be
    // proven again against the new pair.
    m_cornerKnown = 0;
    m_flat = 0;
    if (++m_top >= m_capacity) {
        m_top = 0;
        m_wrapped = 1;
    }
}

void AnalogNodeData::AddPoint(const Time96& time, float value) {
    m_flat = 0;
    // ContinuePending subtracts only the lower 64 bits of the times, so the base point must share
    // the high word. The time test keeps repeated and late samples out of it; AddCorner sorts
    // those out.
    if (m_cornerKnown && m_pending && m_pendingTime < time && time.high == m_cornerBaseHigh) [[likely]] {
        ContinuePending(time, value);
        return;
    }
    AddCorner(time, value);
}

void AnalogNodeData::AddCorner(const Time96& time, float value) {
    const int32_t stored = StoredCount();
    // Fewer than two stored points define no line, so there is nothing to bend: a later sample is
    // stored at once, one at the same time replaces the value, and an earlier one is dropped.
    // After Reset, a sample at time 0 therefore replaces the seeded value.
    if (stored < 2) [[unlikely]] {
        m_cornerKnown = 0;
        if (stored == 1 && m_samples[static_cast<size_t>(Newest(0))].time == time) {
            m_samples[static_cast<size_t>(Newest(0))].value = value;
            return;
        }
        if (stored == 1 && time < m_samples[static_cast<size_t>(Newest(0))].time) {
            return;
        }
        AppendSample(time, value);
        return;
    }
    AnalogSample& p = m_samples[static_cast<size_t>(Newest(0))];
    const AnalogSample& q = m_samples[static_cast<size_t>(Newest(1))];
    // A point at the time of the newest point gives that point its value: there is no slope to it.
    // An older point would put the history out of time order.
    if (m_pending) {
        if (time == m_pendingTime) {
            m_pendingValue = value;
            return;
        }
        if (time < m_pendingTime) {
            return;
        }
    } else if (time <= p.time) {
        if (time == p.time) {
            p.value = value;
            // The point just changed is one end of the kept slope, which must be worked out again.
            m_cornerKnown = 0;
        }
        return;
    }
    // A flat run only moves the pending point on: every slope below is zero, so nothing breaks.
    if (value == p.value && value == q.value && (!m_pending || value == m_pendingValue)) {
        m_pending = 1;
        m_pendingTime = time;
        m_pendingValue = value;
        // From here AddSample moves the pending point itself for as long as the value repeats, and
        // does not come back to this method.
        m_flat = 1;
        return;
    }
    // The slope of the newest two stored points stays until one of them changes.
    if (!m_cornerKnown) {
        const double span = Span(q.time, p.time);
        m_cornerSlope = (static_cast<double>(p.value) - static_cast<double>(q.value)) / span;
        m_cornerResolution = SlopeResolution(q.value, p.value, span);
        m_cornerBase = uint64_t{q.time.middle} << 32 | q.time.low;
        m_cornerBaseHigh = q.time.high;
        m_cornerBaseValue = q.value;
        m_cornerBaseUlp = Ulp(q.value);
        m_cornerNewestValue = p.value;
        m_cornerKnown = 1;
    }
    const double before = m_cornerSlope;
    // The chord runs from q, not from the pending point, so a slow drift adds up against the fixed
    // slope instead of passing one small step at a time. With q at (0 fs, 0) and p at (1000 fs,
    // 1), a sample at (2000 fs, 1.5) has a chord of 7.5e-4 against 1e-3, and the change of 2.5e-4
    // breaks the line.
    const double chordSpan = Span(q.time, time);
    const double chord = (static_cast<double>(value) - static_cast<double>(q.value)) / chordSpan;
    const double change = std::fabs(before - chord);
    const double resolution = m_cornerResolution + SlopeResolution(q.value, value, chordSpan);
    bool breaks =
        change > kSlopeTolerance ||
        change > kRelativeSlopeTolerance * std::max(std::fabs(before), std::fabs(chord)) + resolution;
    // A turn can be too slight for the tolerances and still be a peak, a dip or the end of a level
    // stretch. Comparing the directions on both sides of the latest point keeps that point, which
    // matters to MinMax, as it reads stored points only.
    if (!breaks) {
        // Each run here is positive, so a slope has the sign of its rise.
        const double before = m_pending ? Rise(p.value, m_pendingValue) : Rise(q.value, p.value);
        const double after = m_pending ? Rise(m_pendingValue, value) : Rise(p.value, value);
        breaks = Sign(before) != Sign(after);
    }
    if (breaks) {
        // The pending point is where the bend lies and is older than the sample, so it goes in
        // first to keep the ring in time order. Without one, p is already the stored corner.
        if (m_pending) {
            AppendSample(m_pendingTime, m_pendingValue);
        }
        AppendSample(time, value);
        m_pending = 0;
        return;
    }
    // An earlier pending point is overwritten here and lost, which is harmless to the shape within
    // the tolerances because the line to the new point stands in for it.
    m_pending = 1;
    m_pendingTime = time;
    m_pendingValue = value;
}

// AddPoint for a point after the pending one, with the newest two stored points' figures kept while
// they stand: the same arithmetic, without finding the points or taking the span in 96 bits.
void AnalogNodeData::ContinuePending(const Time96& time, float value) {
    const float newest = m_cornerNewestValue;
    const float base = m_cornerBaseValue;
    if (value == newest && value == base && value == m_pendingValue) {
        m_pendingTime = time;
        m_pendingValue = value;
        m_flat = 1;
        return;
    }
    // The base point lies before the pending one and shares the time's high word.
    const double chordSpan = static_cast<double>((uint64_t{time.middle} << 32 | time.low) - m_cornerBase);
    const double before = m_cornerSlope;
    const double chord = (static_cast<double>(value) - static_cast<double>(base)) / chordSpan;
    const double change = std::fabs(before - chord);
    const double resolution = m_cornerResolution + 2.0 * (m_cornerBaseUlp + Ulp(value)) / chordSpan;
    // This test has to match the one in AddCorner, or the corners kept would depend on which path
    // a sample took.
    bool breaks =
        change > kSlopeTolerance ||
        change > kRelativeSlopeTolerance * std::max(std::fabs(before), std::fabs(chord)) + resolution;
    if (!breaks) {
        // AddPoint has checked that a pending point exists, so the case without one is not needed
        // here.
        breaks = Sign(Rise(newest, m_pendingValue)) != Sign(Rise(m_pendingValue, value));
    }
    if (breaks) {
        // Both appends drop the kept figures, so the next sample goes through AddCorner, which
        // works them out for the new pair.
        AppendSample(m_pendingTime, m_pendingValue);
        AppendSample(time, value);
        m_pending = 0;
        return;
    }
    m_pendingTime = time;
    m_pendingValue = value;
}

void AnalogNodeData::AddAlias(const char* name) {
    // Growing the vector can move the strings, so a pointer obtained earlier from GetAlias or
    // GetNodeInfo must not be used after this call.
    m_aliases.emplace_back(name ? name : "");
}

const char* AnalogNodeData::GetAlias(int32_t n) const {
    if (n < 0 || n >= AliasCount()) {
        return nullptr;
    }
    return m_aliases[static_cast<size_t>(n)].c_str();
}

void AnalogNodeData::SetUnit(const char* text) {
    // Replaces the string's contents, so a unit pointer handed out earlier may no longer be valid.
    m_unit = text ? text : "";
}

int32_t AnalogNodeData::Next(int32_t& index) const {
    return sample_ring::Next(index, m_capacity, m_top);
}

int32_t AnalogNodeData::Prev(int32_t& index) const {
    return sample_ring::Prev(index, m_capacity, m_top, m_wrapped != 0);
}

int32_t AnalogNodeData::GetLastIndex(int32_t& index) const {
    if (IsEmpty()) {
        return 1;
    }
    index = Newest(0);
    return 0;
}

int32_t AnalogNodeData::Search(const Time96& time, int32_t& index) const {
    return sample_ring::Search(m_samples.get(), m_capacity, m_top, m_wrapped != 0, time, index);
}

int32_t AnalogNodeData::GetValueAtTime(const Time96& time, int32_t mode, AnalogPoint& out) const {
    if (mode < 0 || mode > 2) {
        return 1;
    }
    int32_t index = 0;
    if (Search(time, index) != 0) {
        return 1;
    }
    // Search gives the point at or before the time, so the first one at or after it is one step
    // on. If there is no later stored point, the time check below returns 1.
    if (mode == 1 && m_samples[static_cast<size_t>(index)].time < time) {
        Next(index);
    }
    const AnalogSample& found = m_samples[static_cast<size_t>(index)];
    // Filled in before the mode checks, so a result of 1 can still leave a neighbouring point in
    // out. In mode 2 the index stays that of the sample on the left, even for an interpolated
    // value.
    out.nodeId = m_nodeId;
    out.index = index;
    out.time = found.time;
    out.value = found.value;
    if (found.time == time) {
        return 0;
    }
    if (mode == 0) {
        return found.time <= time ? 0 : 1;
    }
    if (mode == 1) {
        return found.time >= time ? 0 : 1;
    }
    Time96 nextTime;
    float nextValue = 0.0f;
    int32_t next = index;
    if (Next(next) == 0) {
        nextTime = m_samples[static_cast<size_t>(next)].time;
        nextValue = m_samples[static_cast<size_t>(next)].value;
    } else if (m_pending) {
        nextTime = pendingTime();
        nextValue = m_pendingValue;
    } else {
        return 1;
    }
    if (!(time < nextTime)) {
        return 1;
    }
    // Between (1000 fs, 2.0) and (3000 fs, 6.0), a time of 1500 fs gives a ratio of 500 / 2000 =
    // 0.25 and a value of 2.0 + 4.0 * 0.25 = 3.0.
    const double ratio = Time96::Ratio(Time96::Sub(time, found.time), Time96::Sub(nextTime, found.time));
    out.time = time;
    out.value =
        static_cast<float>(static_cast<double>(found.value) +
                           (static_cast<double>(nextValue) - static_cast<double>(found.value)) * ratio);
    return 0;
}

int32_t AnalogNodeData::GetPrevSample(AnalogCursor& cursor) const {
    // Stepping a copy leaves the cursor unchanged when there is no earlier sample.
    int32_t index = cursor.index;
    if (Prev(index) != 0) {
        return 1;
    }
    sample_ring::Load(cursor, m_samples.get(), index);
    return 0;
}

int32_t AnalogNodeData::GetNextSample(AnalogCursor& cursor) const {
    int32_t index = cursor.index;
    if (Next(index) != 0) {
        return 1;
    }
    sample_ring::Load(cursor, m_samples.get(), index);
    return 0;
}

int32_t AnalogNodeData::GetLastSample(AnalogPoint& out) const {
    out.nodeId = m_nodeId;
    if (m_pending) {
        // This is the slot the pending point would be stored in next. It does not hold that point
        // yet, and in a wrapped ring it still holds the oldest sample, so the value must be taken
        // from out and not from SampleAt.
        out.index = m_top;
        out.time = pendingTime();
        out.value = m_pendingValue;
        return 0;
    }
    int32_t index = 0;
    if (GetLastIndex(index) != 0) {
        return 1;
    }
    out.index = index;
    out.time = m_samples[static_cast<size_t>(index)].time;
    out.value = m_samples[static_cast<size_t>(index)].value;
    return 0;
}

void AnalogNodeData::MinMax(int32_t first, int32_t last, float& maximum, float& minimum) const {
    // With nothing to scan the maximum stays below the minimum, which is how a caller can tell an
    // empty result. A NaN sample fails both comparisons and leaves the limits alone.
    maximum = -FLT_MAX;
    minimum = FLT_MAX;
    if (IsEmpty() || first < 0 || first >= m_capacity) {
        return;
    }
    int32_t index = first;
    while (true) {
        const float v = m_samples[static_cast<size_t>(index)].value;
        maximum = v > maximum ? v : maximum;
        minimum = v < minimum ? v : minimum;
        // The walk goes by ring order, so last may be a smaller index than first. If last is not
        // met, it ends at the newest stored sample.
        if (index == last || Next(index) != 0) {
            return;
        }
    }
}

void AnalogNodeData::MinMaxAll(float& maximum, float& minimum) const {
    int32_t last = 0;
    if (GetLastIndex(last) != 0) {
        maximum = -FLT_MAX;
        minimum = FLT_MAX;
        return;
    }
    // Once wrapped, the next slot to write holds the oldest sample. Five appends to a ring of four
    // leave m_top at 1, and the scan visits slots 1, 2, 3 and 0.
    MinMax(m_wrapped ? m_top : 0, last, maximum, minimum);
}

int32_t AnalogNodeData::MinMaxRange(const Time96& from, const Time96& to, float& maximum,
                                    float& minimum) const {
    AnalogPoint start;
    // The signal is straight between points, so its extremes in the range lie at the two ends or
    // at stored corners between them. The ends are interpolated first; with no value at the start
    // the limits stay untouched.
    if (GetValueAtTime(from, 2, start) != 0) {
        return 1;
    }
    maximum = minimum = start.value;
    AnalogPoint end;
    Time96 endTime = to;
    if (GetValueAtTime(to, 2, end) == 0) {
        maximum = end.value > maximum ? end.value : maximum;
        minimum = end.value < minimum ? end.value : minimum;
    } else {
        int32_t last = 0;
        GetLastIndex(last);
        // With no value at the end time, the scan is bounded by the newest stored sample.
        endTime = m_samples[static_cast<size_t>(last)].time;
    }
    int32_t index = 0;
    Search(from, index);
    do {
        const AnalogSample& s = m_samples[static_cast<size_t>(index)];
        if (endTime < s.time) {
            break;
        }
        // Search may start on a sample before the range, whose value does not count; the start
        // value already covers the stretch after it.
        if (from <= s.time) {
            maximum = s.value > maximum ? s.value : maximum;
            minimum = s.value < minimum ? s.value : minimum;
        }
    } while (Next(index) == 0);
    return 0;
}

// ---- The manager ------------------------------------------------------------------------------------

AnalogNodeMgr::AnalogNodeMgr(const AnalogNodeDesc* table, int32_t count, int32_t capacity) {
    for (int32_t i = 0; table && i < count; ++i) {
        // The node keeps the name pointer from the table but copies the unit, so the name strings
        // must outlive the manager. A null table gives a manager without nodes.
        m_nodes.push_back(std::make_unique<AnalogNodeData>(table[i], capacity));
    }
}

AnalogNodeMgr::~AnalogNodeMgr() = default;

void AnalogNodeMgr::ResetAll() {
    for (const std::unique_ptr<AnalogNodeData>& node : m_nodes) {
        node->Reset();
    }
}

AnalogNodeData* AnalogNodeMgr::FindNode(uint32_t nodeId) const {
    // A linear scan in table order, so the first node wins if an id occurs twice. The manager
    // keeps ownership of the node returned.
    for (const std::unique_ptr<AnalogNodeData>& node : m_nodes) {
        if (node->nodeId() == nodeId) {
            return node.get();
        }
    }
    return nullptr;
}

void AnalogNodeMgr::AddSample(uint32_t nodeId, const Time96& time, float value) {
    // Samples for an unknown id are dropped silently.
    if (AnalogNodeData* node = FindNode(nodeId)) {
        node->AddSample(time, value);
    }
}

void AnalogNodeMgr::AddAlias(uint32_t nodeId, const char* name) {
    if (AnalogNodeData* node = FindNode(nodeId)) {
        node->AddAlias(name);
    }
}

int32_t AnalogNodeMgr::GetValueAtTime(uint32_t nodeId, const Time96& time, int32_t mode,
                                      AnalogPoint& out) const {
    const AnalogNodeData* node = FindNode(nodeId);
    return node ? node->GetValueAtTime(time, mode, out) : 1;
}

int32_t AnalogNodeMgr::GetPrevSample(AnalogCursor& cursor) const {
    const AnalogNodeData* node = FindNode(cursor.nodeId);
    return node ? node->GetPrevSample(cursor) : 1;
}

int32_t AnalogNodeMgr::GetNextSample(AnalogCursor& cursor) const {
    const AnalogNodeData* node = FindNode(cursor.nodeId);
    return node ? node->GetNextSample(cursor) : 1;
}

int32_t AnalogNodeMgr::GetLastSample(uint32_t nodeId, AnalogPoint& out) const {
    const AnalogNodeData* node = FindNode(nodeId);
    return node ? node->GetLastSample(out) : 1;
}

int32_t AnalogNodeMgr::MinMaxRange(uint32_t nodeId, const Time96& from, const Time96& to, float& maximum,
                                   float& minimum) const {
    const AnalogNodeData* node = FindNode(nodeId);
    return node ? node->MinMaxRange(from, to, maximum, minimum) : 1;
}

int32_t AnalogNodeMgr::MinMaxAll(uint32_t nodeId, float& maximum, float& minimum) const {
    const AnalogNodeData* node = FindNode(nodeId);
    if (!node) {
        return 1;
    }
    node->MinMaxAll(maximum, minimum);
    return 0;
}

int32_t AnalogNodeMgr::GetNodeInfo(int32_t position, AnalogNodeInfo& info) const {
    if (position < 0) {
        return 1;
    }
    for (const std::unique_ptr<AnalogNodeData>& node : m_nodes) {
        // A node takes one row for its name and one for each alias. If the first node has two
        // aliases, position 4 becomes 4 - 3 = 1, the first alias of the second node.
        const int32_t rows = 1 + node->AliasCount();
        if (position < rows) {
            // The name and unit pointers refer to the node's own data and are not copies for the
            // caller.
            info.name = position == 0 ? node->name() : node->GetAlias(position - 1);
            info.unit = node->unit();
            info.nodeId = node->nodeId();
            info.scaleMin = FloatBits(node->scaleMin());
            info.scaleMax = FloatBits(node->scaleMax());
            info.isAlias = position == 0 ? 0 : 1;
            return 0;
        }
        position -= rows;
    }
    return 1;
}

int32_t AnalogNodeMgr::GetNodeInfoByName(const char* name, AnalogNodeInfo& info) const {
    if (!name) {
        return 1;
    }
    // Counts rows exactly as GetNodeInfo does, so that the match can be handed to it as a
    // position; a change to the row layout must be made in both. An earlier node's alias wins over
    // a later node's name.
    int32_t position = 0;
    for (const std::unique_ptr<AnalogNodeData>& node : m_nodes) {
        if (node->name() && std::strcmp(node->name(), name) == 0) {
            return GetNodeInfo(position, info);
        }
        for (int32_t a = 0; a < node->AliasCount(); ++a) {
            if (std::strcmp(node->GetAlias(a), name) == 0) {
                return GetNodeInfo(position + 1 + a, info);
            }
        }
        position += 1 + node->AliasCount();
    }
    return 1;
}
