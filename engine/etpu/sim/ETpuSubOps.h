#pragma once
// The routines of the sub-operations, bound once to the ranks of the execution order.

#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"

struct ETpuSubOps {
    // The routine of a rank; null for a rank whose routine the simulator does not have yet.
    static ETpuRoutine Routine(int32_t rank);

    // The arithmetic unit, the multiply/divide unit, the destinations and the parameter RAM: the routines
    // of the values, fields and added operations that the binding above leaves to them; null for none.
    static ETpuRoutine ArithmeticByValue(int32_t value);
    static ETpuRoutine ArithmeticByAdded(int32_t added);
    static ETpuRoutine RamByValue(int32_t value);
    static ETpuRoutine RamByField(int32_t field);
    // The routine to bind for a word with this execution record: one that decides less at each run where
    // the record fixes the choice (the parameter-RAM reads), else the routine itself.
    static ETpuRoutine RamSpecialised(ETpuRoutine routine, const ETpuExecRecord& exec);

    // A branch outcome (taken or not) marked on its code word: the map is asked only while the word lacks
    // the mark, as the words of a running program soon all have theirs.
    static void MarkOutcome(ETpu_Sim_Target& t, uint32_t pc, int32_t kind) {
        uint16_t word = 0;
        const uint16_t bit = kind == MARK_TAKEN ? mem_attr::TAKEN : mem_attr::NOT_TAKEN;
        if (t.GetMemMap().GetWordFlags(pc, word) == 0 && (word & bit) != 0) {
            return;
        }
        t.MarkCode(pc, kind);
    }
};
