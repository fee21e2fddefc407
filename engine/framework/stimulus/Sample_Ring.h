#pragma once
// Index stepping and time search over the sample rings of the node data: samples are written at `top`,
// which wraps to 0 at the capacity; once wrapped, the oldest sample sits at `top`.

#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>

namespace sample_ring {

// 1 at the newest sample.
inline int32_t Next(int32_t& index, int32_t capacity, int32_t top) {
    int32_t next = index + 1;
    if (next >= capacity) {
        next = 0;
    }
    if (next == top) {
        return 1;
    }
    index = next;
    return 0;
}

// Steps back to the oldest sample and no further: slot 0 of a ring that has not wrapped, slot top of one
// that has.
inline int32_t Prev(int32_t& index, int32_t capacity, int32_t top, bool wrapped) {
    if ((top == 0 && !wrapped) || (!wrapped && index <= 0) || (wrapped && index == top)) {
        return 1;
    }
    index = index == 0 ? capacity - 1 : index - 1;
    return 0;
}

// A cursor moved onto the sample in the slot.
template <typename Cursor, typename Sample>
void Load(Cursor& cursor, const Sample* samples, int32_t index) {
    cursor.index = index;
    cursor.time = samples[static_cast<size_t>(index)].time;
    cursor.value = samples[static_cast<size_t>(index)].value;
}

// The last slot whose time is not after the time; the first of the searched run when all are after it.
// 1 for an empty ring.
template <typename Sample>
int32_t Search(const Sample* samples, int32_t capacity, int32_t top, bool wrapped, const Time96& time,
               int32_t& index) {
    int32_t low = 0;
    int32_t high = top - 1;
    if (wrapped) {
        if (top == 0) {
            // The whole ring is one run, oldest in slot 0.
            high = capacity - 1;
        } else if (time < samples[0].time) {
            low = top;
            high = capacity - 1;
        }
    }
    if (high < low) {
        return 1;
    }
    index = low;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        if (samples[static_cast<size_t>(mid)].time <= time) {
            index = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return 0;
}

} // namespace sample_ring
