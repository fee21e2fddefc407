#pragma once
// One item of a wave's list: a state with its masks, or a parenthesised sub-list, and its repeat count.

#include <cstdint>

class Tpu_Time_State {
public:
    static constexpr uint32_t NO_COUNT = 0xFFFFFFFF;

    Tpu_Time_State() = default;
    virtual ~Tpu_Time_State() = default;

    bool IsLoop() const { return m_sub != nullptr; }
    // Holds its state, or runs its sub-list, for a time that is not zero.
    bool LastsTime() const;
    static bool ListLastsTime(const Tpu_Time_State* first);

    const char* m_name = nullptr; // the state's name; none for a loop
    Tpu_Time_State* m_sub = nullptr;
    Tpu_Time_State* m_next = nullptr;
    uint32_t m_andMask[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t m_orMask[4] = {};
    uint8_t m_forever = 0;
    uint32_t m_count = NO_COUNT;
};
