/*
 * Holds the built-in table of registry-backed settings and answers which word of a group is
 * enabled. Construction copies the rows and checks their ids, ReadRegistry then overwrites the
 * enabled flags, and Is looks them up. A group is known only by row order: a row with a value name
 * opens it and the unnamed rows after it belong to it, so rows must not be reordered or separated.
 */
#include "toolchain/link/optimiser/Analyses_Settings.h"

#include <cstring>
#include <iterator>

#include "common/Registry_Access.h"
#include "common/Screen.h"

namespace {

// The ids count up from 0 without gaps. A row inserted in the middle means renumbering all rows
// after it, or Check ends the program.
constexpr Analyses_Setting_Row kRows[] = {
    {0, "Default", "HtmlOptimization", 1},
    {1, "Force Off", "", 0},
    {2, "Default", "HtmlAnalysesFile", 1},
    {3, "Force Off", "", 0},
    {4, "Default", "OptimizationReportFile", 1},
    {5, "Many Small", "", 0},
    {6, "Force Off", "", 0},
    {7, "Default", "LinkerSymbolTableFile", 1},
    {8, "On", "", 0},
    {9, "Off", "HtmlAnalysesTimestamps", 1},
    {10, "Full", "", 0},
    {11, "Off", "HtmlAnalysesThreadTables", 0},
    {12, "PreOnly", "", 0},
    {13, "PostOnly", "", 0},
    {14, "Both", "", 0},
    {15, "Off", "HtmlAnalysesLibFuncTables", 1},
    {16, "Full", "", 0},
    {17, "Off", "HtmlAnalysesAllAtomTables", 0},
    {18, "PreOnly", "", 0},
    {19, "PostOnly", "", 0},
    {20, "Both", "", 0},
    {21, "Off", "HtmlAnalysesFilterElOps", 1},
    {22, "Full", "", 0},
    {23, "Off", "HtmlStatistics", 0},
    {24, "ByThreadOnly", "", 0},
    {25, "TotalOnly", "", 0},
    {26, "Full", "", 0},
    {27, "Off", "HtmlAnalysesPathingIndexes", 0},
    {28, "This", "", 0},
    {29, "Full", "", 0},
    {30, "FullAndClks", "", 0},
    {31, "FullAndType", "", 0},
    {32, "Off", "HtmlAnalysesRouting", 1},
    {33, "Full", "", 0},
    {34, "Off", "HtmlAnalysesFormats", 0},
    {35, "Full", "", 0},
    {36, "Off", "HtmlAnalysesFields", 0},
    {37, "ListOnly", "", 0},
    {38, "CatagoriesOnly", "", 0},
    {39, "Full", "", 0},
    {40, "Off", "HtmlRegsPrimary", 0},
    {41, "Full", "", 0},
    {42, "Off", "HtmlRegsSecondary", 0},
    {43, "Full", "", 0},
    {44, "Off", "HtmlRegsMultiPurpose", 0},
    {45, "Full", "", 0},
    {46, "Off", "HtmlRegsSpecialty", 0},
    {47, "Full", "", 0},
    {48, "Off", "HtmlRegsChan", 0},
    {49, "Full", "", 0},
    {50, "Off", "HtmlRegsP_31_16", 0},
    {51, "Full", "", 0},
    {52, "Off", "HtmlRegsP_15_0", 0},
    {53, "Full", "", 0},
    {54, "Off", "HtmlRegsP_31_24", 0},
    {55, "Full", "", 0},
    {56, "Off", "HtmlRegsP_23_16", 0},
    {57, "Full", "", 0},
    {58, "Off", "HtmlRegsP_15_8", 0},
    {59, "Full", "", 0},
    {60, "Off", "HtmlRegsP_7_0", 0},
    {61, "Full", "", 0},
    {62, "Off", "HAS_CCS_FULL", 0},
    {63, "Full", "", 0},
    {64, "Off", "HtmlRegsContrived", 0},
    {65, "Full", "", 0},
    {66, "Off", "HtmlVarsChannel", 0},
    {67, "Full", "", 0},
    {68, "Off", "HtmlVarsGlobal", 0},
    {69, "Full", "", 0},
    {70, "Off", "HtmlVarsEngine", 0},
    {71, "Full", "", 0},
};

// A registry text value is read into a buffer of this size; a longer one cannot be read.
constexpr size_t kValueBuffer = 100;

} // namespace

// Gives the constant defaults, which ReadRegistry does not change; it works on the copy in m_rows.
const Analyses_Setting_Row* Analyses_Settings::BuiltInRows(size_t& count) {
    count = std::size(kRows);
    return kRows;
}

Analyses_Settings::Analyses_Settings()
    : Analyses_Settings(std::vector<Analyses_Setting_Row>(std::begin(kRows), std::end(kRows))) {}

// Only the pointers to word and valueName are copied, so the caller's strings must outlive this
// object.
Analyses_Settings::Analyses_Settings(std::vector<Analyses_Setting_Row> rows) : m_rows(std::move(rows)) {
    Check(m_rows);
}

void Analyses_Settings::Check(const std::vector<Analyses_Setting_Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id != static_cast<int32_t>(i))
            TheScreen().Unrecoverable("Invalid HTML Analyses Setting", "FATAL BUG");
}

void Analyses_Settings::ReadRegistry() {
    // Carries the group's name over to its unnamed rows.
    const char* valueName = "";
    for (Analyses_Setting_Row& row : m_rows) {
        if (row.valueName && *row.valueName)
            valueName = row.valueName;
        char value[kValueBuffer] = {};
        if (Registry_Access::GetMachineValue(kLinkerSettingsProduct, kLinkerSettingsKey, valueName, value,
                                             sizeof value) != 0)
            continue;
        // With "Full" stored for HtmlAnalysesPathingIndexes, row 29 becomes 1 and rows 27, 28, 30
        // and 31 become 0. A stored text that matches no word clears the whole group.
        row.enabled = std::strcmp(value, row.word) == 0 ? 1 : 0;
    }
}

// Both comparisons are case-sensitive. An unknown group or word gives false, and so does an empty
// valueName, because only non-empty names are compared.
bool Analyses_Settings::Is(const char* valueName, const char* word) const {
    bool inGroup = false;
    for (const Analyses_Setting_Row& row : m_rows) {
        if (row.valueName && *row.valueName)
            inGroup = std::strcmp(row.valueName, valueName) == 0;
        if (inGroup && std::strcmp(row.word, word) == 0)
            return row.enabled != 0;
    }
    return false;
}
