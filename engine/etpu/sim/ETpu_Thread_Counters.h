#pragma once
// What the microengine counts per channel and entry: 1024 entries each (channel x 32 + entry number)
// of the thread count, the total steps and the longest thread with its parameter-RAM accesses, start
// address and start time. The statistics tables and texts are made from them elsewhere.

#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct ETpuThreadCounters {
    static constexpr int32_t ENTRIES = 1024;
    static constexpr int32_t NO_LONGEST = -6;
    static constexpr int32_t NO_RAM = -7;

    ETpuThreadCounters()
        : count(std::make_unique<Time96[]>(ENTRIES)), totalSteps(std::make_unique<Time96[]>(ENTRIES)),
          longestStart(std::make_unique<Time96[]>(ENTRIES)),
          longestSteps(std::make_unique<int32_t[]>(ENTRIES)),
          longestRam(std::make_unique<int32_t[]>(ENTRIES)),
          longestAddress(std::make_unique<uint32_t[]>(ENTRIES)) {
        Reset();
    }

    // The entry of a thread of the channel entered at the entry offset (entry number x 2); -1 for a
    // thread that was not entered through an entry table.
    static int32_t Index(int32_t channel, int32_t entryOffset) {
        return entryOffset < 0 ? -1 : ((channel & 31) << 5) | ((entryOffset >> 1) & 31);
    }

    void Reset() {
        threadStartAddress = 0xFFFFFFFF;
        for (size_t i = 0; i < ENTRIES; ++i) {
            count[i] = Time96{};
            totalSteps[i] = Time96{};
            longestStart[i] = Time96{};
            longestSteps[i] = NO_LONGEST;
            longestRam[i] = NO_RAM;
            longestAddress[i] = 0xFFFFFFFF;
        }
    }
    // At a thread's first instruction.
    void CountStart(int32_t index) {
        if (index >= 0) {
            AddSmall(count[static_cast<size_t>(index)], 1);
        }
    }
    // At a thread's end; of equal lengths the later thread is the longest.
    void CountEnd(int32_t index, int32_t steps, int32_t ram, uint32_t startAddress, const Time96& startTime) {
        if (index < 0) {
            return;
        }
        const size_t i = static_cast<size_t>(index);
        AddSmall(totalSteps[i], static_cast<uint32_t>(steps));
        if (steps >= longestSteps[i]) {
            longestSteps[i] = steps;
            longestRam[i] = ram;
            longestAddress[i] = startAddress;
            longestStart[i] = startTime;
        }
    }

    // t + k as Time96::Add gives it; without a flag or a carry out of the low word it is one addition.
    static void AddSmall(Time96& t, uint32_t k) {
        if (t.saturated == 0 && t.low <= UINT32_MAX - k) {
            t.low += k;
            return;
        }
        t = Time96::Add(t, Time96{0, 0, k, 0});
    }

    // The code address of the running thread's first instruction.
    uint32_t threadStartAddress = 0xFFFFFFFF;
    std::unique_ptr<Time96[]> count;
    std::unique_ptr<Time96[]> totalSteps;
    std::unique_ptr<Time96[]> longestStart;
    std::unique_ptr<int32_t[]> longestSteps;
    std::unique_ptr<int32_t[]> longestRam;
    std::unique_ptr<uint32_t[]> longestAddress;
};
