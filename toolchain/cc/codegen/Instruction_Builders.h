#pragma once
// The builders every generated instruction goes through: the instruction is cleared (unless
// accumulating), field values are set one by one by their identifiers, and it is fitted and turned
// into its opcode block. 0 on success, 1 on failure with the two texts filled.

#include <cstdint>
#include <string>

#include "engine/etpu/ETpuOpcode.h"

namespace codegen {

// The class name of a branch target.
inline constexpr const char* BRANCH_LABEL_CLASS = "StandardTest";

// Where a builder leaves its texts: the two of a failure and the opcode block of a success. The visitor
// lends its own (builderError1, builderError2, instructionText).
struct Builder_Texts {
    std::string& error1;
    std::string& error2;
    std::string& text;

    void ClearErrors() {
        error1.clear();
        error2.clear();
    }
};

// Texts of their own, for a caller without a visitor.
struct Builder_Buffers {
    std::string error1;
    std::string error2;
    std::string text;

    Builder_Texts Texts() { return {error1, error2, text}; }
};

// Fits the instruction unless it is fitted, then writes its opcode block into result.text; 1 on a
// fit failure.
int32_t EmitOpcode(Builder_Texts result, ETpuOpcode& instruction);

// One field value, without clearing and without emitting.
int32_t AddField(ETpuOpcode& instruction, int32_t value, Builder_Texts result);
// The immediate slot with a constant, without clearing and without emitting.
int32_t SetImmediateValue(ETpuOpcode& instruction, uint32_t value, Builder_Texts result);

// Condition, branch-when, jump kind (goto or call), flush or not, then the target label in the
// branch-address field.
int32_t BuildBranch(ETpuOpcode& instruction, int32_t condition, int32_t branchWhen, int32_t jumpKind,
                    bool flush, const char* label, Builder_Texts result, bool accumulate);
// The dispatch jump with flush.
int32_t BuildDispatchJump(ETpuOpcode& instruction, Builder_Texts result, bool accumulate);

} // namespace codegen
