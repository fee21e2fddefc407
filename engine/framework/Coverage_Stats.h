#pragma once
// Code-coverage counts of a target or a module. This form keeps the counts and the percentages; the
// checks and the printed form come with the coverage statistics themselves.

#include <cstdint>

class Coverage_Stats {
public:
    explicit Coverage_Stats(bool countsEntries) : m_countsEntries(countsEntries ? 1 : 0) {}

    void Clear() {
        m_instructions = m_instructionHits = m_branches = m_branchHits = m_entries = m_entryHits = 0;
        m_indeterminate = 0;
    }
    bool CountsEntries() const { return m_countsEntries != 0; }

private:
    uint8_t m_countsEntries;
    int32_t m_instructions = 0;
    int32_t m_instructionHits = 0;
    int32_t m_branches = 0;
    int32_t m_branchHits = 0;
    int32_t m_entries = 0;
    int32_t m_entryHits = 0;
    uint8_t m_indeterminate = 0;
};
