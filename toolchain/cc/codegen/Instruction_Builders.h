#pragma once
// The builders every generated instruction goes through: the instruction is cleared (unless
// accumulating), field values are set one by one by their identifiers, and it is fitted and turned
// into its opcode block. 0 on success, 1 on failure with the two texts filled.

#include <cstdint>
#include <string>

#include "engine/etpu/ETpuOpcode.h"

namespace codegen {

// Message 500 of an instruction that several builder calls accumulated.
inline constexpr const char* ACCUMULATED_FIT_FAILURE =
    "Could not fit requested operation into a single opcode: \n%s %s\n";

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

// A symbolic operand that the linker resolves: a symbol of a class (null for none) at an offset.
struct Symbol_Operand {
    const char* className = nullptr;
    const char* name = "";
    int32_t offset = 0;
};

// The builders of ALU operations take field values: the A-bus destination (ABD), the A-bus source (ABS)
// and the B-bus source (BBS) values of Register_Table, the ALU operation, and the flag choices. A
// register operand of value 0 (no register) fails the builder before it sets anything. Each records the
// operation's width, that of its A-bus source (8, 16 or 24 bits).

int32_t BuildAluRegister(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                         int32_t bSource, bool invertB, bool sampleFlags, Builder_Texts result,
                         bool accumulate);
// The flag-sampling value is set unless it discards the flags.
int32_t BuildAluRegisterFlags(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                              int32_t bSource, bool invertB, int32_t flagSampling, Builder_Texts result,
                              bool accumulate);
// Into mac.
int32_t BuildMdu(ETpuOpcode& instruction, int32_t operation, int32_t source, int32_t bSource,
                 Builder_Texts result, bool accumulate);
int32_t BuildAbsoluteValue(ETpuOpcode& instruction, int32_t destination, int32_t source, Builder_Texts result,
                           bool accumulate);
// destination = source - bSource: the inverted B bus with carry in.
int32_t BuildSubtract(ETpuOpcode& instruction, int32_t destination, int32_t source, int32_t bSource,
                      bool sampleFlags, Builder_Texts result, bool accumulate);
int32_t BuildAddInvertedNoCarry(ETpuOpcode& instruction, int32_t destination, int32_t source,
                                Builder_Texts result, bool accumulate);
// The immediate is the constant, or with a symbol its reference (the constant stays as its number).
// Flags sampled from an 8-bit source with a constant below 256 are sampled as an 8-bit operation.
int32_t BuildAluImmediate(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                          bool sampleFlags, uint32_t immediate, const Symbol_Operand* symbol,
                          Builder_Texts result, bool accumulate);
int32_t BuildAluImmediateFlags(ETpuOpcode& instruction, int32_t destination, int32_t operation,
                               int32_t source, int32_t flagSampling, uint32_t immediate, Builder_Texts result,
                               bool accumulate);
// The RAM register and the direction, the size (an RSIZ value), then the address in the field: with a
// symbol through the parameter-RAM setter, else the byte address / 4. Both forms check the alignment.
int32_t BuildRamAccess(ETpuOpcode& instruction, int32_t first, int32_t second, int32_t size, int32_t field,
                       int32_t byteAddress, const Symbol_Operand* symbol, Builder_Texts result,
                       bool accumulate);
// The same with 0 instead of the RAM's value.
int32_t BuildRamAccessZero(ETpuOpcode& instruction, int32_t first, int32_t second, int32_t size,
                           int32_t field, int32_t byteAddress, const Symbol_Operand* symbol,
                           Builder_Texts result, bool accumulate);
int32_t BuildFourFields(ETpuOpcode& instruction, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                        Builder_Texts result, bool accumulate);
int32_t BuildFourFieldsRamZero(ETpuOpcode& instruction, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                               Builder_Texts result, bool accumulate);
// Condition, branch-when, jump kind (goto or call), flush or not, then the target label in the
// branch-address field.
int32_t BuildBranch(ETpuOpcode& instruction, int32_t condition, int32_t branchWhen, int32_t jumpKind,
                    bool flush, const char* label, Builder_Texts result, bool accumulate);
// The dispatch jump with flush.
int32_t BuildDispatchJump(ETpuOpcode& instruction, Builder_Texts result, bool accumulate);
// One value; a semaphore lock also sets the lock flag.
int32_t BuildSingleField(ETpuOpcode& instruction, int32_t value, Builder_Texts result, bool accumulate);
// destination = source + bSource with the A bus extended signed or unsigned.
int32_t BuildMoveExtend(ETpuOpcode& instruction, int32_t destination, int32_t source, int32_t bSource,
                        bool signedExtension, Builder_Texts result, bool accumulate);

// The move of one register (a Register_Table id) into another: destination = source + 0. A move onto
// the same register is skipped (emitted stays false), except onto chan. Fails for -1 or an id that
// is no destination or no source.
int32_t BuildMove(ETpuOpcode& instruction, int32_t to, int32_t from, Builder_Texts result, bool accumulate,
                  bool& emitted);

} // namespace codegen
