#pragma once
// The fields that a format places as two parts, and how their value is split:
// value = base + high part * (1 << lowBits) + low part. Words built field by field set both parts.

#include "engine/etpu/ETpuTables.h"

#include <cstdint>

struct ETpu_Split_Field {
    int32_t field, base, high, low, lowBits;
};
inline constexpr ETpu_Split_Field kETpuSplitFields[] = {
    {EIF_BCC, 267, EIF_BCC_5_5, EIF_BCC_4_0, 5},
    {EIF_FLC, 345, EIF_FLC_2_2, EIF_FLC_1_0, 2},
    {EIF_TDL, 369, EIF_TDL_1_1, EIF_TDL_0_0, 1},
    {EIF_MRLE, 391, EIF_MRLE_1_1, EIF_MRLE_0_0, 1},
    {EIF_PSC_PSCS, 373, EIF_PSC_TDL_1_1, EIF_PSC_TDL_0_0, 1},
    {EIF_ERWA, 383, EIF_ERWA_1_1, EIF_ERWA_0_0, 1},
    {EIF_CIRC, 361, EIF_CIRC_2_2, EIF_CIRC_1_0, 2},
};
