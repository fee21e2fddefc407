#pragma once
// The code-coverage counts of one source module or, added up, of a whole target: percentages, the
// printed block of the coverage statistics file and the check against required percentages.

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Coverage_Stats {
public:
    explicit Coverage_Stats(bool countsEntries) : m_countsEntries(countsEntries ? 1 : 0) {}

    void Clear();
    void Add(const Coverage_Stats& other);
    void ComputePercentages();
    void GetPercentages(double& instruction, double& branch, double& entry) const {
        instruction = m_instructionPercent;
        branch = m_branchPercent;
        entry = m_entryPercent;
    }
    void Print(FILE* file, const char* title) const;
    // True when every check passes; each failed check appends its text to what text already holds,
    // never past size, and the last failure's message code is left armed.
    bool IsPassed(double instruction, double branch, double entry, char* text, size_t size) const;

    bool CountsEntries() const { return m_countsEntries != 0; }
    bool IsIndeterminate() const { return m_indeterminate != 0; }
    void SetIndeterminate() { m_indeterminate = 1; }
    void CountInstruction(bool hit) { Count(m_instructions, m_instructionHits, 1, hit ? 1 : 0); }
    void CountBranches(int32_t branches, int32_t hits) { Count(m_branches, m_branchHits, branches, hits); }
    void CountEntry(bool hit) { Count(m_entries, m_entryHits, 1, hit ? 1 : 0); }

    int32_t Instructions() const { return m_instructions; }
    int32_t InstructionHits() const { return m_instructionHits; }
    int32_t Branches() const { return m_branches; }
    int32_t BranchHits() const { return m_branchHits; }
    int32_t Entries() const { return m_entries; }
    int32_t EntryHits() const { return m_entryHits; }

private:
    static void Count(int32_t& total, int32_t& hits, int32_t add, int32_t addHits) {
        total += add;
        hits += addHits;
    }

    int32_t m_instructions = 0;
    int32_t m_instructionHits = 0;
    int32_t m_branches = 0;
    int32_t m_branchHits = 0;
    int32_t m_entries = 0;
    int32_t m_entryHits = 0;
    double m_instructionPercent = 0;
    double m_branchPercent = 0;
    double m_entryPercent = 0;
    uint8_t m_countsEntries;
    uint8_t m_indeterminate = 0;
};
