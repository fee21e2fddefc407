/*
 * Fills eTPU instructions field by field and writes them as opcode text. The builders follow one
 * course: clear the error texts and, outside accumulate mode, the instruction; set the fields;
 * then emit. In accumulate mode nothing is emitted, so several builders can add to one instruction
 * before the caller passes it to EmitOpcode. The builders return 0 on success and 1 on failure
 * with the reason in error1, and fields set before the failing one remain in the instruction.
 */
#include "toolchain/cc/codegen/Instruction_Builders.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Opcode_Block.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuPram.h"
#include "toolchain/fitting/ETpuQueries.h"

namespace codegen {

namespace {

// Returns 1 so that a builder can report and leave in one statement. A null text becomes an empty
// one.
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

// Accumulating leaves the result's opcode text untouched.
int32_t Finish(ETpuOpcode& instruction, Builder_Texts result, bool accumulate) {
    return accumulate ? 0 : EmitOpcode(result, instruction);
}

constexpr const char* kNoRegister = "No register for the operand";

// Every register operand names a register before anything is set.
bool HaveRegisters(Builder_Texts result, std::initializer_list<int32_t> values) {
    // A value of 0 means that no register was found. Testing them together up front keeps a
    // missing one from leaving an accumulated instruction partly changed.
    for (int32_t value : values)
        if (value == 0) {
            Fail(result, kNoRegister);
            return false;
        }
    return true;
}

// The immediate as a B-bus source is the constant 0: its value is never set without one.
int32_t Set(ETpuOpcode& instruction, std::initializer_list<int32_t> values, Builder_Texts result) {
    // Values are set in the order given, and the first refusal ends the loop with its message
    // already in error1.
    for (int32_t value : values)
        if (value == EIV_BBS_IMM ? SetImmediateValue(instruction, 0, result) != 0
                                 : AddField(instruction, value, result) != 0)
            return 1;
    return 0;
}

// The width of the operation is that of its A-bus source.
void RecordWidth(ETpuOpcode& instruction, int32_t source) {
    const int32_t width = TheETpuTables().ValueWidth(source);
    // Widths of 8 and 16 are recorded as they are; any other answer from the tables, whatever it
    // is, counts as 24.
    instruction.SetOperationWidth(width == 8 || width == 16 ? width : 24);
}

// For either discard value the flag builders add no sampling field at all.
bool Discards(int32_t flagSampling) {
    return flagSampling == EIV_CCS_DISCARD || flagSampling == EIV_CCSV_DISCARD;
}

// The number is set first and the symbol is then attached to the same B-bus field. A symbol
// without a class is looked for in the global class. The instruction takes over the reference
// object.
int32_t SetSymbolImmediate(ETpuOpcode& instruction, uint32_t value, const Symbol_Operand& symbol,
                           Builder_Texts result) {
    if (SetImmediateValue(instruction, value, result) != 0)
        return 1;
    auto reference = std::make_unique<ETpuSymbolRef>();
    reference->scope = symbol.className ? symbol.className : EAO_GLOBAL_CLASS;
    reference->name = symbol.name ? symbol.name : "";
    reference->offset = symbol.offset;
    instruction.SetFieldSymbol(EIF_BBS, std::move(reference));
    return 0;
}

// With a symbol, SetPram handles size, address and reference together. Without one, the size, the
// alignment check and the address are separate steps here.
int32_t SetRamAddress(ETpuOpcode& instruction, int32_t size, int32_t field, int32_t byteAddress,
                      const Symbol_Operand* symbol, Builder_Texts result) {
    const char* message = nullptr;
    if (symbol) {
        // The last argument is the byte within the 32-bit word: address 13 gives 1.
        if (etpu_fit::SetPram(instruction, message, symbol->offset, size, field, byteAddress,
                              symbol->className ? symbol->className : EAO_GLOBAL_CLASS,
                              symbol->name ? symbol->name : "", byteAddress & 3) != 0)
            return Fail(result, message);
        return 0;
    }
    if (AddField(instruction, size, result) != 0)
        return 1;
    // A constant address must suit the size as a symbolic one does: a misaligned one reaches other bytes.
    if (const char* misaligned = etpu_fit::PramAlignmentText(size, byteAddress))
        return Fail(result, misaligned);
    // The field counts 32-bit words, so byte address 12 is stored as 3. The division drops the low
    // two bits, which is why alignment is checked first. The cast keeps a negative address from
    // being rounded to a small valid one: -1 would otherwise become 0.
    if (instruction.SetFieldConst(field, static_cast<uint32_t>(byteAddress) / 4, message) != 0)
        return Fail(result, message);
    return 0;
}

// The RAM builders test this before setting fields, so another value is refused with its own
// message.
bool IsRamSize(int32_t size) {
    return size == EIV_RSIZ_INT32 || size == EIV_RSIZ_INT24 || size == EIV_RSIZ_INT8;
}

// The shape of the register builders: the register operands checked, the width recorded, the values set
// in order, then those of the optional ones that are not 0.
int32_t BuildAlu(ETpuOpcode& instruction, Builder_Texts result, bool accumulate,
                 std::initializer_list<int32_t> registers, int32_t source,
                 std::initializer_list<int32_t> values, std::initializer_list<int32_t> optional = {}) {
    // Begin has to come first, because outside accumulate mode it resets the instruction and would
    // wipe the recorded width and fields.
    Begin(instruction, result, accumulate);
    if (!HaveRegisters(result, registers))
        return 1;
    RecordWidth(instruction, source);
    if (Set(instruction, values, result) != 0)
        return 1;
    for (int32_t value : optional)
        if (value != 0 && AddField(instruction, value, result) != 0)
            return 1;
    return Finish(instruction, result, accumulate);
}

} // namespace

// Fits the instruction if that is still to be done, then writes it. Callers that accumulate use
// this as the closing step.
int32_t EmitOpcode(Builder_Texts result, ETpuOpcode& instruction) {
    result.ClearErrors();
    // An instruction in state 1 skips the fitting and is written directly.
    if (instruction.State() != 1) {
        int32_t id = 0;
        // This text remains if Fit fails without setting one of its own.
        const char* text = "Unknown error (please contact factory)";
        const char* arg = "";
        uint32_t word = 0;
        if (etpu_fit::Fit(instruction, id, text, word, arg) != 0) {
            char message[1024];
            // The text from Fit serves as the format and may hold one %s for arg. Longer messages
            // are cut to 1023 characters.
            std::snprintf(message, sizeof message, text ? text : "", arg ? arg : "");
            result.error1 = message;
            result.error2 = "";
            return 1;
        }
    }
    // The text is replaced, not extended, so a result can be used for one instruction after
    // another. After a failed fit the earlier text is still there.
    result.text.clear();
    if (WriteOpcodeBlock(instruction, result.text) != 0)
        return Fail(result, "the opcode could not be written");
    return 0;
}

// The single way from a field value to the instruction; a refusal puts the instruction's own
// message into error1.
int32_t AddField(ETpuOpcode& instruction, int32_t value, Builder_Texts result) {
    const char* message = nullptr;
    if (instruction.SetFieldValue(value, message) != 0)
        return Fail(result, message);
    return 0;
}

// Sets the field's choice of an immediate and the constant itself in one call, so neither exists
// without the other.
int32_t SetImmediateValue(ETpuOpcode& instruction, uint32_t value, Builder_Texts result) {
    const char* message = nullptr;
    if (instruction.SetFieldValueAndConst(EIV_BBS_IMM, value, message) != 0)
        return Fail(result, message);
    return 0;
}

// Inversion and flag sampling are optional: a 0 in the second list makes BuildAlu leave the field
// out.
int32_t BuildAluRegister(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                         int32_t bSource, bool invertB, bool sampleFlags, Builder_Texts result,
                         bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source, bSource}, source,
                    {destination, operation, source, bSource},
                    {invertB ? int32_t{EIV_BINV_INVERTED} : 0, sampleFlags ? int32_t{EIV_CCS_SAVE} : 0});
}

// Differs from BuildAluRegister in taking the kind of flag sampling from the caller. A discard
// value is turned into 0 and so adds no field, just as a 0 from the caller does.
int32_t BuildAluRegisterFlags(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                              int32_t bSource, bool invertB, int32_t flagSampling, Builder_Texts result,
                              bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source, bSource}, source,
                    {destination, operation, source, bSource},
                    {invertB ? int32_t{EIV_BINV_INVERTED} : 0, Discards(flagSampling) ? 0 : flagSampling});
}

// The destination is fixed to EIV_ABD_MAC, so just the two sources are checked for registers.
int32_t BuildMdu(ETpuOpcode& instruction, int32_t operation, int32_t source, int32_t bSource,
                 Builder_Texts result, bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {source, bSource}, source,
                    {EIV_ABD_MAC, operation, source, bSource});
}

// The flags are saved in every case; the caller has no say in it.
int32_t BuildAbsoluteValue(ETpuOpcode& instruction, int32_t destination, int32_t source, Builder_Texts result,
                           bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source}, source,
                    {destination, EIV_ALU_ABS_VAL, source, EIV_CCS_SAVE});
}

// Subtraction is done as source + inverted B + 1. In 24 bits, 5 - 3 is 5 + 0xFFFFFC + 1 =
// 0x1000002, whose low 24 bits are 2. Without the carry-in of 1 the result would be one too small.
int32_t BuildSubtract(ETpuOpcode& instruction, int32_t destination, int32_t source, int32_t bSource,
                      bool sampleFlags, Builder_Texts result, bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source, bSource}, source,
                    {destination, source, bSource, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1},
                    {sampleFlags ? int32_t{EIV_CCS_SAVE} : 0});
}

// With a carry-in of 0 the sum is one less than a subtraction, source - B - 1. No B-bus source is
// set here: it is whatever the instruction already holds, which in accumulate mode may come from
// an earlier builder.
int32_t BuildAddInvertedNoCarry(ETpuOpcode& instruction, int32_t destination, int32_t source,
                                Builder_Texts result, bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source}, source,
                    {destination, source, EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_0, EIV_CCS_SAVE});
}

// The second operand is a number or, with a symbol, a number tied to a reference. Only destination
// and source need registers.
int32_t BuildAluImmediate(ETpuOpcode& instruction, int32_t destination, int32_t operation, int32_t source,
                          bool sampleFlags, uint32_t immediate, const Symbol_Operand* symbol,
                          Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (!HaveRegisters(result, {destination, source}))
        return 1;
    RecordWidth(instruction, source);
    if (Set(instruction, {destination, operation, source}, result) != 0)
        return 1;
    if (sampleFlags) {
        // The 8-bit flags need an 8-bit source, an immediate that fits a byte and no symbol: 255
        // qualifies, 256 takes the ordinary sampling, and so does a symbol whatever its number.
        const bool eightBit = TheETpuTables().ValueWidth(source) == 8 && immediate < 256 && !symbol;
        if (AddField(instruction, eightBit ? int32_t{EIV_CCSV_SAVE8} : int32_t{EIV_CCS_SAVE}, result) != 0)
            return 1;
    }
    if (symbol ? SetSymbolImmediate(instruction, immediate, *symbol, result) != 0
               : SetImmediateValue(instruction, immediate, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// Takes the sampling from the caller and has no symbolic form. Unlike BuildAluRegisterFlags, it
// passes a sampling value of 0 on to AddField instead of leaving it out.
int32_t BuildAluImmediateFlags(ETpuOpcode& instruction, int32_t destination, int32_t operation,
                               int32_t source, int32_t flagSampling, uint32_t immediate, Builder_Texts result,
                               bool accumulate) {
    Begin(instruction, result, accumulate);
    if (!HaveRegisters(result, {destination, source}))
        return 1;
    RecordWidth(instruction, source);
    if (Set(instruction, {destination, operation, source}, result) != 0 ||
        (!Discards(flagSampling) && AddField(instruction, flagSampling, result) != 0) ||
        SetImmediateValue(instruction, immediate, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// The first two values are set as they are, without the register check and without recording a
// width. The address follows last, as a constant or through the symbol.
int32_t BuildRamAccess(ETpuOpcode& instruction, int32_t first, int32_t second, int32_t size, int32_t field,
                       int32_t byteAddress, const Symbol_Operand* symbol, Builder_Texts result,
                       bool accumulate) {
    Begin(instruction, result, accumulate);
    if (!IsRamSize(size))
        return Fail(result, "Invalid PRAM size field encountered");
    if (Set(instruction, {first, second}, result) != 0 ||
        SetRamAddress(instruction, size, field, byteAddress, symbol, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// Works as BuildRamAccess does, with EIV_ZRO_ZERO set along with the first two values and before
// the address.
int32_t BuildRamAccessZero(ETpuOpcode& instruction, int32_t first, int32_t second, int32_t size,
                           int32_t field, int32_t byteAddress, const Symbol_Operand* symbol,
                           Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (!IsRamSize(size))
        return Fail(result, "Invalid PRAM size field encountered");
    if (Set(instruction, {first, second, EIV_ZRO_ZERO}, result) != 0 ||
        SetRamAddress(instruction, size, field, byteAddress, symbol, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// The four values are set in the order given and need not be registers; no width is recorded.
// Since they go through Set, EIV_BBS_IMM among them brings the constant 0 with it.
int32_t BuildFourFields(ETpuOpcode& instruction, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                        Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (Set(instruction, {v1, v2, v3, v4}, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// EIV_ZRO_ZERO comes after the caller's four values, so a refusal of one of those is reported
// first.
int32_t BuildFourFieldsRamZero(ETpuOpcode& instruction, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                               Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (Set(instruction, {v1, v2, v3, v4, EIV_ZRO_ZERO}, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

int32_t BuildSingleField(ETpuOpcode& instruction, int32_t value, Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (AddField(instruction, value, result) != 0)
        return 1;
    // A semaphore value also needs the lock field. The range test relies on EIV_SMPR_0 to
    // EIV_SMPR_3 being consecutive.
    if (value >= EIV_SMPR_0 && value <= EIV_SMPR_3 && AddField(instruction, EIV_FL_LOCK, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

// An add of the two sources with the extension always stated, signed or unsigned, and never left
// to a default. The flags are not sampled.
int32_t BuildMoveExtend(ETpuOpcode& instruction, int32_t destination, int32_t source, int32_t bSource,
                        bool signedExtension, Builder_Texts result, bool accumulate) {
    return BuildAlu(instruction, result, accumulate, {destination, source, bSource}, source,
                    {destination, EIV_ALU_ADD, source, bSource,
                     signedExtension ? int32_t{EIV_SEXT_SIGNED} : int32_t{EIV_SEXT_UNSIGNED}});
}

// The caller must look at emitted as well as the return value: 0 with emitted false means that no
// instruction was needed.
int32_t BuildMove(ETpuOpcode& instruction, int32_t to, int32_t from, Builder_Texts result, bool accumulate,
                  bool& emitted) {
    emitted = false;
    // Moving a register to itself is dropped, except for CHAN, where the instruction is still
    // built, and for negative numbers, which go on to the register mapping. On this path neither
    // the instruction nor the opcode text is reset, so they may hold earlier contents.
    if (to == from && to != reg::CHAN && to >= 0) {
        result.ClearErrors();
        return 0;
    }
    // Destination and source use different mappings. If one of them yields 0, BuildAluImmediate
    // refuses the move for want of a register.
    const int32_t destination = RegisterToFieldValueA(to);
    const int32_t source = RegisterToFieldValueB(from);
    // A move is an add of the immediate 0 that does not sample flags, so the condition codes are
    // not saved by it.
    if (BuildAluImmediate(instruction, destination, EIV_ALU_ADD, source, false, 0, nullptr, result,
                          accumulate) != 0)
        return 1;
    // Set in accumulate mode too, where the fields are in place but no opcode has been written
    // yet.
    emitted = true;
    return 0;
}

int32_t BuildBranch(ETpuOpcode& instruction, int32_t condition, int32_t branchWhen, int32_t jumpKind,
                    bool flush, const char* label, Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    // The flush field is set in both cases, so the choice is always explicit in the instruction.
    for (int32_t value :
         {condition, branchWhen, jumpKind, flush ? int32_t{EIV_FLS_FLUSH} : int32_t{EIV_FLS_NO_FLUSH}})
        if (AddField(instruction, value, result) != 0)
            return 1;
    const char* message = nullptr;
    // The label comes last and is attached as a reference in BRANCH_LABEL_CLASS, so no target
    // address is needed at this point.
    if (etpu_fit::SetFieldLabel(EIF_BAF_13_0, instruction, BRANCH_LABEL_CLASS, label ? label : "", 0, 0,
                                message) != 0)
        return Fail(result, message);
    return Finish(instruction, result, accumulate);
}

// Needs no operand. The flush is fixed here, whereas BuildBranch leaves it to the caller.
int32_t BuildDispatchJump(ETpuOpcode& instruction, Builder_Texts result, bool accumulate) {
    Begin(instruction, result, accumulate);
    if (AddField(instruction, EIV_RD_DISPATCH_JUMP, result) != 0 ||
        AddField(instruction, EIV_FLS_FLUSH, result) != 0)
        return 1;
    return Finish(instruction, result, accumulate);
}

} // namespace codegen
