#pragma once
// The switch statements: the cases are collected, two cost estimates choose between a chain of compares
// and a dispatch table (the dispatch jump adds the byte in p_31_24 to the address of the next
// instruction, so a table is a run of one-instruction jumps), and the case and default labels are
// placed as the body is generated. A state switch always dispatches; the linker orders its table by
// the enumeration named in its ".dtstart" line.

#include <cstdint>
#include <vector>

class IntermediateNode;
class IntermediateNodeCodeGenAction;

namespace codegen {

class Node_Code;

// A switch collects at most this many case values.
inline constexpr int32_t SWITCH_CASE_LIMIT = 2048;
inline constexpr int32_t NO_DISPATCH = 2147483647;

// The choice between the two forms over the collected values.
struct Switch_Costs {
    int32_t minimum = 2147483647;
    int32_t maximum = -2147483647 - 1;
    // max - min + 1, in 64 bits: far-apart values do not wrap; 0 without cases.
    int64_t range = 0;
    int32_t compareChain = 3;
    int32_t dispatch = NO_DISPATCH;
    bool UsesDispatch() const { return dispatch < compareChain; }
};
Switch_Costs EstimateSwitch(const std::vector<int32_t>& values);

// The code of kinds 20 to 23; null for another kind. Shared by every visitor: it keeps no state.
Node_Code* SwitchKindCode(int32_t kind);

} // namespace codegen
