#include "toolchain/cc/codegen/Instruction_Builders.h"

#include <cstdio>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Opcode_Block.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"

namespace codegen {

namespace {

int32_t Fail(Builder_Texts result, const char* text) {
    result.error1 = text ? text : "";
    return 1;
}

// Clears the texts and, outside accumulate mode, the instruction.
void Begin(ETpuOpcode& instruction, Builder_Texts result, bool accumulate) {
    result.ClearErrors();
    if (!accumulate)
        instruction.Reset();
}

int32_t Finish(ETpuOpcode& instruction, Builder_Texts result, bool accumulate) {
    return accumulate ? 0 : EmitOpcode(result, instruction);
}

} // namespace

int32_t EmitOpcode(Builder_Texts result, ETpuOpcode& instruction) {
    result.ClearErrors();
    if (instruction.State() != 1) {
        int32_t id = 0;
        const char* text = "Unknown error (please contact factory)";
        const char* arg = "";
        uint32_t word = 0;
        if (etpu_fit::Fit(instruction, id, text, word, arg) != 0) {
            char message[1024];
            std::snprintf(message, sizeof message, text ? text : "", arg ? arg : "");
            result.error1 = message;
            result.error2 = "";
            return 1;
        }
    }
    result.text.clear();
    if (WriteOpcodeBlock(instruction, result.text) != 0)
        return Fail(result, "the opcode could not be written");
    return 0;
}

int32_t AddField(ETpuOpcode& instruction, int32_t value, Builder_Texts result) {
    const char* message = nullptr;
    if (instruction.SetFieldValue(value, message) != 0)
        return Fail(result, message);
    return 0;
}

int32_t SetImmediateValue(ETpuOpcode& instruction, uint32_t value, Builder_Texts result) {
    const char* message = nullptr;
    if (instruction.SetFieldValueAndConst(EIV_BBS_IMM, value, message) != 0)
        return Fail(result, message);
    return 0;
}

int32_t BuildBranch(ETpuOpcode& instruction, int32_t condition, int32_t branchWhen, int32_t jumpKind,
                    bool flush, const char* label, Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    for (int32_t value :
         {condition, branchWhen, jumpKind, flush ? int32_t{EIV_FLS_FLUSH} : int32_t{EIV_FLS_NO_FLUSH}})
        if (AddField(instruction, value, result) != 0)
            return 1;
    const char* message = nullptr;
    if (etpu_fit::SetFieldLabel(EIF_BAF_13_0, instruction, BRANCH_LABEL_CLASS, label ? label : "", 0, 0,
                                message) != 0)
        return Fail(result, message);
    return Finish(instruction, result, accumulate);
}

int32_t BuildDispatchJump(ETpuOpcode& instruction, Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (AddField(instruction, EIV_RD_DISPATCH_JUMP, result) != 0 ||
        AddField(instruction, EIV_FLS_FLUSH, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

} // namespace codegen
