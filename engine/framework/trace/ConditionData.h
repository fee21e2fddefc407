#pragma once
// One condition of a conditional breakpoint, as it travels between the breakpoint list, the project
// file and the target that evaluates it.

#include <cstdint>

struct ConditionData {
    int32_t type = 0;         // 1..10
    int32_t compare = 0;      // 0..6
    uint32_t target = 0;      // index of the evaluating target (taken modulo 128)
    int32_t index = 0;        // entry, bit or flag index, by type
    uint32_t channelMask = 0; // bit n for channel n
    uint32_t address = 0;
    int32_t value = 0;
    uint32_t nthHit = 1;
};
