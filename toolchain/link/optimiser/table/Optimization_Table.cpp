/*
 * Translates optimisation codes to row ids and keeps one enabled flag per row in each table
 * object. A caller gets an id from the static lookup, then hands it to the members, which check
 * its range before indexing.
 */
#include "toolchain/link/optimiser/table/Optimization_Table.h"

#include "common/Screen.h"

namespace {
constexpr int32_t kGotoShortCutId = 2;
constexpr int32_t kStrandedId = 3;
} // namespace

Optimization_Table::Optimization_Table() {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Optimization_Definition& d = kOptimizationDefinitions[i];
        m_rows[i] = {d.id, 0, d.optCode, d.optName, 1, d.optKind};
    }
}

bool Optimization_Table::IsKnownOptimizationCode(int32_t code) {
    int32_t id = 0;
    return LookupOptimizationId(code, id) == 0;
}

// id is written only on a match, so the caller's value survives an unknown code.
int32_t Optimization_Table::LookupOptimizationId(int32_t code, int32_t& id) {
    for (const Optimization_Definition& d : kOptimizationDefinitions) {
        if (d.optCode == code) {
            id = d.id;
            return 0;
        }
    }
    return 1;
}

void Optimization_Table::CheckId(int32_t id) {
    if (id < 0 || id >= kOptimizationCount)
        TheScreen().FatalInternalError("Bad optimization ID", nullptr);
}

void Optimization_Table::DisableOptimization(int32_t id) {
    CheckId(id);
    m_rows[static_cast<size_t>(id)].enabled = 0;
}

void Optimization_Table::EnableOptimization(int32_t id) {
    CheckId(id);
    m_rows[static_cast<size_t>(id)].enabled = 1;
    // One way only: enabling 2 also sets row 3, but disabling 2 later leaves row 3 on.
    if (id == kGotoShortCutId)
        m_rows[static_cast<size_t>(kStrandedId)].enabled = 1;
}

bool Optimization_Table::IsEnabled(int32_t id) const {
    return Row(id).enabled != 0;
}

const Optimization_Row& Optimization_Table::Row(int32_t id) const {
    CheckId(id);
    return m_rows[static_cast<size_t>(id)];
}
