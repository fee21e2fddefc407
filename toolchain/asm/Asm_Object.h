#pragma once
// What one parse hands to the object writer: the classes and labels of the declarations, the opcodes
// with their blocks, the PC-ordered code tags, the dispatch tables, the entry tables and the state of
// the optimisation switches.

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "toolchain/asm/Asm_Declarations.h"
#include "toolchain/asm/Asm_Entry_Tables.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/link/optimiser/table/Optimization_Table.h"

struct Asm_Object {
    std::vector<Asm_Class> classes; // the global class first, newest last
    std::deque<Asm_Label> labels;   // in declaration order
    Asm_Code_Store opcodes;
    Asm_Tag_Store tags;
    std::vector<Asm_Dispatch_Table> dispatchTables;
    Asm_Entry_Tables entryTables;
    std::array<bool, kOptimizationCount> optEnabled{};
    std::vector<std::string> sameChannelFrameBase;

    Asm_Object() { optEnabled.fill(true); }
};
