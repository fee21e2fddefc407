#pragma once
// The named address ranges (states) of one eTPU state-machine function.

#include <cstdint>
#include <memory>

struct StateDebugInfo {
    std::unique_ptr<char[]> m_name;
    uint32_t m_first = 0;
    uint32_t m_last = 0; // inclusive
    StateDebugInfo* m_next = nullptr;
};

class StateMachineDebugTable {
public:
    StateMachineDebugTable() = default;
    StateMachineDebugTable(const StateMachineDebugTable&) = delete;
    StateMachineDebugTable& operator=(const StateMachineDebugTable&) = delete;
    ~StateMachineDebugTable();

    void SetName(const char* text);
    const char* GetName() const { return m_name.get(); }
    void AddRange(const char* name, uint32_t first, uint32_t last);
    bool FindRangeByAddress(uint32_t a, const char*& name, uint32_t& first, uint32_t& last) const;
    bool FindRangeByName(const char* name, uint32_t& first, uint32_t& last) const;
    bool FindStateIndex(uint32_t a, int32_t& index) const;
    // 1 with the name of the range at that position, 0 with none past the last range.
    int32_t GetStateName(int32_t index, const char*& name) const;
    int32_t GetStateCount() const;
    // Discrete nodes: the addresses of the state at that position; false past the last one.
    bool GetStateRange(int32_t index, uint32_t& first, uint32_t& last) const;

    StateMachineDebugTable* m_next = nullptr;
    std::unique_ptr<char[]> m_name;

private:
    StateDebugInfo* m_ranges = nullptr; // in the order added
    StateDebugInfo* m_lastRange = nullptr;
};
