#pragma once
// Small helpers that every part of the fitting library uses on opcodes.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"

#include <cstdint>

namespace etpu_fit {

inline const ETpuTables& T() {
    static const ETpuTables& tables = TheETpuTables();
    return tables;
}

// The value set in the field, 0 when the field is not set.
inline int32_t ValueOf(const ETpuOpcode& op, int32_t field) {
    return op.HasField(field) ? op.Slot(field).value : 0;
}

} // namespace etpu_fit
