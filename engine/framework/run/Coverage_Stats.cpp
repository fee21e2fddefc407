/*
 * Adds up coverage counts, turns them into percentages, prints them and checks them against
 * required values. Print and IsPassed read the stored percentages, so ComputePercentages has to
 * run after the last count or Add. An indeterminate dispatch travels along with the sums and fails
 * the check whatever the percentages are.
 */
#include "engine/framework/run/Coverage_Stats.h"

#include "common/Screen.h"

#include <cstring>

namespace {

// Allows for rounding: with 100 required, 99.99999999 passes and 99.99 fails.
constexpr double kTolerance = 0.0000001;

constexpr const char* kStars = "********************************************************";

constexpr const char* kIndeterminateText =
    "\nERROR:\n   A dispatch opcode with an indeterminate destination\nhas been encountered.  The probable "
    "cause is that the\nByte Craft compiler has modified the way it handles\nswitch statements, or a "
    "non-Byte Craft code generation\ntool is being used in which a different destination list\nis not "
    "available.\n";

constexpr const char* kIndeterminateFailure = "A dispatch opcode has been encountered\nwhose possible "
                                              "dispatch-destinations are indeterminate.\nDispatch "
                                              "opcodes in which all possible destinations\ncannot be "
                                              "resolved are not supported in coverage.\nTherefore, "
                                              "all coverage tests fail";

// With a total of 0 the caller's none value is the answer, which avoids a division by zero. 3 hits
// of 8 give 37.5.
double Percent(int32_t hits, int32_t total, double none) {
    return total == 0 ? none : static_cast<double>(hits) * 100.0 / static_cast<double>(total);
}

// Appends to the text in place; false (text cut at the end of the buffer) when it did not fit.
bool Append(char* text, size_t size, const char* addition) {
    const size_t used = std::strlen(text);
    const size_t length = std::strlen(addition);
    if (used + length + 1 > size) {
        // Keeps one byte for the terminator: with size 10, 6 characters in use and 5 to add, 3 are
        // copied and the terminator goes to index 9. With no space left room is 0.
        const size_t room = size > used + 1 ? size - used - 1 : 0;
        std::memcpy(text + used, addition, room);
        text[used + room] = '\0';
        return false;
    }
    std::memcpy(text + used, addition, length + 1);
    return true;
}

} // namespace

void Coverage_Stats::Clear() {
    // m_countsEntries stays as constructed, since it is the kind of statistics and not a count.
    m_instructions = m_instructionHits = m_branches = m_branchHits = m_entries = m_entryHits = 0;
    m_instructionPercent = m_branchPercent = m_entryPercent = 0;
    m_indeterminate = 0;
}

// Only counts are added. Percentages cannot be summed, so the old ones stay until
// ComputePercentages runs.
void Coverage_Stats::Add(const Coverage_Stats& other) {
    m_instructions += other.m_instructions;
    m_instructionHits += other.m_instructionHits;
    m_branches += other.m_branches;
    m_branchHits += other.m_branchHits;
    m_entries += other.m_entries;
    m_entryHits += other.m_entryHits;
    m_indeterminate |= other.m_indeterminate;
}

void Coverage_Stats::ComputePercentages() {
    m_instructionPercent = Percent(m_instructionHits, m_instructions, 0);
    // Code without branches counts as fully covered here, while no instructions or no entries give
    // 0.
    m_branchPercent = Percent(m_branchHits, m_branches, 100);
    m_entryPercent = Percent(m_entryHits, m_entries, 0);
}

void Coverage_Stats::Print(FILE* file, const char* title) const {
    std::fprintf(
        file,
        "%s\n\tInstructions:          %d\n\tInstruction Hits:      %d\n\tInstruction Coverage Percent:   "
        "%3.2f\n\tBranches:              %d\n\tBranch Hits:           %d\n\tBranch Coverage Percent:  "
        "      %3.2f\n",
        title, m_instructions, m_instructionHits, m_instructionPercent, m_branches, m_branchHits,
        m_branchPercent);
    if (m_countsEntries) {
        std::fprintf(
            file, "\tEntries:           %d\n\tEntry Hits:        %d\n\tEntry Coverage Percent:     %3.2f\n",
            m_entries, m_entryHits, m_entryPercent);
    }
    if (m_indeterminate) {
        std::fprintf(file, "\n%s%s%s\n\n", kStars, kIndeterminateText, kStars);
    }
}

bool Coverage_Stats::IsPassed(double instruction, double branch, double entry, char* text,
                              size_t size) const {
    if (!text || size == 0) {
        TheScreen().InternalError("Buffer overrun, Coverage_Stats::IsPassed(...)", "");
        return false;
    }
    bool passed = true;
    bool fits = true;
    uint32_t code = 0;
    char line[256];
    auto check = [&](double required, double measured, const char* what, uint32_t failureCode) {
        if (required - kTolerance > measured) {
            std::snprintf(line, sizeof line,
                          "%s coverage percentages not met\n    Required = %3.2f\n    Measured =%3.2f\n",
                          what, required, measured);
            // Append stands first so that it runs even after an earlier text did not fit.
            fits = Append(text, size, line) && fits;
            passed = false;
            // A later failure replaces the code of an earlier one, so the order of the checks
            // decides which remains.
            code = failureCode;
        }
    };
    check(instruction, m_instructionPercent, "Instruction", 0x1175B653);
    check(branch, m_branchPercent, "Branch", 0x22F1E3DA);
    if (m_countsEntries) {
        check(entry, m_entryPercent, "Entry", 0x33D78DF8);
    }
    if (m_indeterminate) {
        fits = Append(text, size, kIndeterminateFailure) && fits;
        passed = false;
        code = 0x9CC2E9F5;
    }
    if (!fits) {
        TheScreen().InternalError("Buffer overrun, Coverage_Stats::IsPassed(...)", "");
    }
    // When all checks pass, the screen's current code is left as it was.
    if (code != 0) {
        TheScreen().m_currentCode = code;
    }
    return passed;
}
