#pragma once
// The routines of the sub-operations, bound once to the ranks of the execution order.

#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

struct ETpuSubOps {
    // The routine of a rank; null for a rank whose routine the simulator does not have yet.
    static ETpuRoutine Routine(int32_t rank);
};
