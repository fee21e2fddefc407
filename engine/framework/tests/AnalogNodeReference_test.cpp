// The node's corner keeping against a plain reference of the same rules, which computes every slope
// from the points each time: the stored history and the pending point must agree after every sample,
// over ramps, curves, flat runs, noise, repeated and older times, spans past 2^64 fs and odd floats.

#include "engine/framework/stimulus/AnalogNodeMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

double RefSpan(const Time96& from, const Time96& to) {
    return static_cast<double>(Time96::ToReal(Time96::Sub(to, from)));
}

double RefSlope(const AnalogSample& from, const AnalogSample& to) {
    return (static_cast<double>(to.value) - static_cast<double>(from.value)) / RefSpan(from.time, to.time);
}

double RefUlp(float v) {
    const float a = std::fabs(v);
    return static_cast<double>(std::nextafter(a, FLT_MAX) - a);
}

int32_t RefSign(double v) {
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

// The rules as first written: every slope and allowance from the points, nothing kept between samples.
struct Reference_Node {
    std::vector<AnalogSample> stored{AnalogSample{}};
    bool pending = false;
    AnalogSample pendingPoint;

    void Add(const Time96& time, float value) {
        const AnalogSample point{time, value};
        if (stored.size() < 2) {
            if (stored.back().time == time) {
                stored.back().value = value;
            } else if (!(time < stored.back().time)) {
                stored.push_back(point);
            }
            return;
        }
        AnalogSample& p = stored.back();
        const AnalogSample q = stored[stored.size() - 2];
        if (pending) {
            if (time == pendingPoint.time) {
                pendingPoint.value = value;
                return;
            }
            if (time < pendingPoint.time) {
                return;
            }
        } else if (time <= p.time) {
            if (time == p.time) {
                p.value = value;
            }
            return;
        }
        if (value == p.value && value == q.value && (!pending || value == pendingPoint.value)) {
            pending = true;
            pendingPoint = point;
            return;
        }
        const double before = RefSlope(q, p);
        const double chord = RefSlope(q, point);
        const double change = std::fabs(before - chord);
        const double resolution = 2.0 * (RefUlp(q.value) + RefUlp(p.value)) / RefSpan(q.time, p.time) +
                                  2.0 * (RefUlp(q.value) + RefUlp(value)) / RefSpan(q.time, time);
        bool breaks =
            change > 1e-8 || change > 1e-3 * std::max(std::fabs(before), std::fabs(chord)) + resolution;
        if (!breaks) {
            const double b = pending ? RefSlope(p, pendingPoint) : RefSlope(q, p);
            const double a = pending ? RefSlope(pendingPoint, point) : RefSlope(p, point);
            breaks = RefSign(b) != RefSign(a);
        }
        if (breaks) {
            if (pending) {
                stored.push_back(pendingPoint);
            }
            stored.push_back(point);
            pending = false;
            return;
        }
        pending = true;
        pendingPoint = point;
    }
};

bool Same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The node's newest stored points (all of them while the ring holds them) and its pending point.
void ExpectAgree(const AnalogNodeData& node, const Reference_Node& reference, int32_t step) {
    const size_t count = static_cast<size_t>(node.StoredCount());
    ASSERT_EQ(count, std::min(reference.stored.size(), static_cast<size_t>(node.capacity())))
        << "sample " << step;
    for (size_t back = 0; back < count; ++back) {
        int32_t index = node.top() - 1 - static_cast<int32_t>(back);
        index = index < 0 ? index + node.capacity() : index;
        const AnalogSample& got = node.SampleAt(index);
        const AnalogSample& want = reference.stored[reference.stored.size() - 1 - back];
        ASSERT_TRUE(got.time == want.time && Same(got.value, want.value))
            << "sample " << step << ", stored point " << back << " from the newest";
    }
    ASSERT_EQ(node.pending() != 0, reference.pending) << "sample " << step;
    if (reference.pending) {
        ASSERT_TRUE(node.pendingTime() == reference.pendingPoint.time &&
                    Same(node.pendingValue(), reference.pendingPoint.value))
            << "sample " << step;
    }
}

Time96 Later(const Time96& t, uint64_t fs) {
    Time96 next = t;
    Time96::AddProduct(next, static_cast<uint32_t>(fs >> 32), 1u << 31);
    Time96::AddProduct(next, static_cast<uint32_t>(fs >> 32), 1u << 31);
    Time96::AddProduct(next, static_cast<uint32_t>(fs), 1);
    return next;
}

// Segments of one shape each: flat, a ramp, an RL-style rise, noise, then the odd ones. Each sample
// goes to add(time, value, step).
template <class Add_Fn> void RandomWaveform(uint32_t seed, Add_Fn add) {
    std::mt19937 random(seed);
    Time96 now;
    double level = 0.0;
    int32_t step = 0;
    for (int32_t segment = 0; segment < 60; ++segment) {
        const uint32_t shape = random() % 8;
        const double slope = (static_cast<double>(random() % 2001) - 1000.0) * 1e-3;
        const int32_t length = 5 + static_cast<int32_t>(random() % 40);
        for (int32_t n = 0; n < length; ++n, ++step) {
            uint64_t dt = 250000000u; // 250 ns
            float value = static_cast<float>(level);
            switch (shape) {
            case 0:
                break;
            case 1:
                level += slope;
                value = static_cast<float>(level);
                break;
            case 2:
                level += (10.0 - level) * 0.02;
                value = static_cast<float>(level);
                break;
            case 3:
                value = static_cast<float>(level + (random() % 3) * 1e-6);
                break;
            case 4: // the same time again, or an older one
                dt = 0;
                value = static_cast<float>(level + n);
                if (n % 3 == 0) {
                    add(Time96::Sub(now, Time96{0, 0, 1000, 0}), value, step);
                    continue;
                }
                break;
            case 5: // spans past 2^64 fs
                dt = 0xFFFFFFFFFFFFFFFFull - random() % 1000;
                level += slope;
                value = static_cast<float>(level);
                break;
            case 6: {
                const float odd[] = {std::numeric_limits<float>::infinity(),   -0.0f,   0.0f,
                                     std::numeric_limits<float>::quiet_NaN(),  FLT_MAX, -FLT_MAX,
                                     std::numeric_limits<float>::denorm_min(), 1.0f};
                value = odd[random() % 8];
                break;
            }
            default: // tiny steps near float rounding
                level += 1e-7 * static_cast<double>(random() % 3);
                value = static_cast<float>(level);
                break;
            }
            now = Later(now, dt);
            add(now, value, step);
        }
    }
}

TEST(AnalogNodeReference, EveryWaveformKeepsTheSameCornersAsThePlainRules) {
    struct Case {
        const char* what;
        int32_t capacity;
        uint32_t seed;
    };
    const Case cases[] = {
        {"a ring that holds everything", 100000, 1}, {"a ring that wraps", 7, 2}, {"another mix", 100000, 3}};
    const AnalogNodeDesc desc{"N", "A", 1, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalogNodeData node(desc, c.capacity);
        node.Reset();
        Reference_Node reference;
        RandomWaveform(c.seed, [&](const Time96& time, float value, int32_t step) {
            node.AddSample(time, value);
            reference.Add(time, value);
            ExpectAgree(node, reference, step);
        });
        EXPECT_GT(reference.stored.size(), 50u) << "the waveform has corners to compare";
    }
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything a reader sees of two nodes, the float values bit for bit (-0 is not 0).
void ExpectSameNode(const AnalogNodeData& got, const AnalogNodeData& want, int32_t step) {
    ASSERT_EQ(got.StoredCount(), want.StoredCount()) << "sample " << step;
    ASSERT_EQ(got.top(), want.top()) << "sample " << step;
    for (int32_t n = 0; n < want.StoredCount(); ++n) {
        ASSERT_TRUE(got.SampleAt(n).time == want.SampleAt(n).time &&
                    SameBits(got.SampleAt(n).value, want.SampleAt(n).value))
            << "sample " << step << ", slot " << n;
    }
    ASSERT_EQ(got.pending(), want.pending()) << "sample " << step;
    if (want.pending()) {
        ASSERT_TRUE(got.pendingTime() == want.pendingTime() &&
                    SameBits(got.pendingValue(), want.pendingValue()))
            << "sample " << step;
    }
    AnalogPoint a;
    AnalogPoint b;
    ASSERT_EQ(got.GetLastSample(a), want.GetLastSample(b)) << "sample " << step;
    ASSERT_TRUE(a.time == b.time && a.index == b.index && SameBits(a.value, b.value)) << "sample " << step;
}

// A node whose flat runs follow a sampler's clock against one that writes every sample's time: the
// random waveforms (older times included, the clock never going back), then flat runs that end on -0,
// on another value, on a sample at the clock's own time, one behind a clock already past it, and a run
// left while a later clock stands.
TEST(AnalogNodeReference, AFlatRunFollowingTheSamplersClockKeepsWhatEverySampleWouldKeep) {
    const AnalogNodeDesc desc{"N", "A", 1, 0.0f, 1.0f};
    struct Case {
        const char* what;
        int32_t capacity;
        uint32_t seed;
    };
    const Case cases[] = {{"a ring that holds everything", 100000, 1},
                          {"a ring that wraps", 7, 2},
                          {"another mix", 100000, 3},
                          {"a fourth mix", 100000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalogNodeData plain(desc, c.capacity);
        AnalogNodeData following(desc, c.capacity);
        Time96 clock;
        plain.Reset();
        following.Reset();
        following.FollowClock(&clock);
        int32_t followed = 0;
        RandomWaveform(c.seed, [&](const Time96& time, float value, int32_t step) {
            plain.AddSample(time, value);
            following.AddSample(time, value);
            if (clock < time) {
                clock = time;
            }
            followed += following.pending() && &following.pendingTime() == &clock ? 1 : 0;
            ExpectSameNode(following, plain, step);
        });
        EXPECT_GT(followed, 20) << "flat runs followed the clock";
    }

    struct Run {
        const char* what;
        std::vector<float> values;
        bool sampleAtTheClock;
        // The clock already past the samples, as another node's later samples leave it.
        bool clockAhead;
    };
    const Run runs[] = {
        {"a flat zero run that goes on in -0, then rises",
         {0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 1.0f},
         false,
         false},
        {"a flat run that ends in a ramp",
         {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 3.0f, 4.0f, 5.0f, 5.0f},
         false,
         false},
        {"a flat run sampled again at the clock's own time", {1.0f, 1.0f, 1.0f, 1.0f, 1.5f}, true, false},
        {"a flat run sampled behind the clock", {3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.5f}, false, true},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        AnalogNodeData plain(desc, 100);
        AnalogNodeData following(desc, 100);
        Time96 clock = r.clockAhead ? Later(Time96{}, 1000000000000u) : Time96{};
        plain.Reset();
        following.Reset();
        following.FollowClock(&clock);
        Time96 now;
        int32_t step = 0;
        for (float value : r.values) {
            now = Later(now, 1000000);
            plain.AddSample(now, value);
            following.AddSample(now, value);
            if (clock < now) {
                clock = now;
            }
            ExpectSameNode(following, plain, step++);
            if (r.sampleAtTheClock) {
                plain.AddSample(now, value);
                following.AddSample(now, value);
                ExpectSameNode(following, plain, step++);
            }
        }
        // Left by the clock: a later clock must not move a run that no longer follows it.
        following.FollowClock(nullptr);
        clock = Later(now, 5000000);
        ExpectSameNode(following, plain, step);
    }
}

} // namespace
