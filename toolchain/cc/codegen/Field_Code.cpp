/*
 * Turns accesses to channel fields, bit fields and single bits into instructions. A write to a bit
 * field or bit runs as read, change, write back: LoadUnit brings the storage unit into a register,
 * WriteBitField or WriteBit alters only the wanted bits, and StoreUnit writes the unit back and
 * releases its register. Reads start from a unit that is already in the operand's register and
 * leave either a plain value or a condition for a branch. Failures are reported through the code
 * generation action, and the methods then return early or skip the step that lacks a register.
 * With atomicAccumulate set, the fields built directly here stay in the shared pending instruction
 * instead of being written.
 */
#include "toolchain/cc/codegen/Field_Code.h"

#include <cstring>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

// A destination of nil: the emitters map every id above p_15_0 to it.
constexpr int32_t kNil = reg::P_31_0;
// Kinds stored in conditionCode: this one goes with a testable channel field or a bit of p's top
// byte, the next one with the carry flag.
constexpr int32_t kConditionBranch = 8;
constexpr int32_t kConditionCarry = 3;

// Looks through typedefs and yields nullptr for any other kind, so callers can use the result both
// as the test and as the field's description.
const SymbolType* BitField(const CodeGenOperand& o) {
    const SymbolType* t = SymbolType::SkipTypedefs(o.type);
    return t && t->m_kind == KIND_BITFIELD ? t : nullptr;
}

// Bytes of the storage unit, taken from the field's base type. A missing base type or a size
// outside 1 to 3 counts as 3, the full width of a register.
int32_t UnitSize(const SymbolType* field) {
    const SymbolType* unit = field ? SymbolType::SkipTypedefs(field->m_baseType) : nullptr;
    return unit && unit->m_size >= 1 && unit->m_size <= 3 ? unit->m_size : 3;
}

// A mask of the lowest bits, 3 giving 7. Widths of 32 and more are handled apart because shifting
// a 32-bit value by 32 is undefined in C++.
uint32_t LowBits(int32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

bool IsSignedRaw(int32_t raw) {
    return raw == RT_S8 || raw == RT_S16 || raw == RT_S24 || raw == RT_S32 || raw == RT_SFRACT8 ||
           raw == RT_SFRACT16 || raw == RT_SFRACT24 || raw == RT_SFRACT32 || raw == RT_F32 || raw == RT_F64;
}

// Either the operand's raw type or the declared type of the unit can make the field signed; one of
// the two is enough.
bool IsSignedField(const CodeGenOperand& o, const SymbolType* field) {
    const SymbolType* unit = field ? SymbolType::SkipTypedefs(field->m_baseType) : nullptr;
    return IsSignedRaw(o.rawType) || (unit && SymbolType::IsSignedKind(unit));
}

// True while the constant exists only at compile time. Once it has been loaded it must be handled
// like any other register value.
bool IsUnloadedConstant(const CodeGenOperand& o) {
    return o.isConstant && !o.constantLoaded;
}

// Turns the operand from a value into a condition. It forgets reg and bitPositionReg without
// freeing them, so the caller must release both registers beforehand.
void MakeCondition(CodeGenOperand& o, int32_t kind, int32_t condition) {
    o.isCondition = 1;
    o.conditionCode = kind;
    o.conditionAux = condition;
    o.conditionSense = 1;
    o.branched = 0;
    o.inRegister = 0;
    o.inMemory = 0;
    o.reg = -1;
    o.bitPositionReg = -1;
}

// A register given back unless a register variable of the scope chain lives in it.
void Release(G& g, int32_t id) {
    if (id >= 0 && !FindRegisterVariableInScope(g.currentScope, id))
        g.Registers().Free(id);
}

// Gives a scratch register for constants, or -1 after message 510. The caller must test the result
// and free the register itself.
int32_t ImmediateRegister(G& g, IntermediateNode* node) {
    const int32_t r = g.Registers().Allocate(order::IMMEDIATE, Code_Register_Allocator::ANY);
    if (r < 0)
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
    return r;
}

// Falls back from the table's name to the type's name and then to an empty text, so the result can
// be given to %s without a null test.
const char* FieldName(const CodeGenOperand& o, const ChannelFieldRow* row) {
    if (row && row->name)
        return row->name;
    return o.type && o.type->m_name ? o.type->m_name : "";
}

// The raw type of the storage unit: a bit field's by its unit's size; a single bit's a byte, or three for
// the bits of a _Bool array.
int32_t UnitRaw(const CodeGenOperand& o) {
    // A missing type counts as one byte. LoadUnit and StoreUnit both take their width from here,
    // which keeps the write exactly as wide as the read.
    const SymbolType* t = SymbolType::SkipTypedefs(o.type);
    const int32_t size = !t ? 1 : t->m_kind == KIND_BITFIELD ? UnitSize(t) : t->m_size == 3 ? 3 : 1;
    return size == 1 ? RT_U8 : size == 2 ? RT_U16 : RT_U24;
}

} // namespace

// Both offsets count from the same origin, one in bits and one in bytes. With m_offset 13 and a
// unit at byte 1 the result is 13 - 8 = 5. Callers take a negative result as "no placed bit field"
// and emit nothing.
int32_t BitFieldShift(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (!t || t->m_kind != KIND_BITFIELD || !t->m_baseType || t->m_baseType->m_offset < 0)
        return -1;
    // The front end counts the offset from the unit's least significant bit, 8 bits a byte from the body.
    return t->m_offset - 8 * t->m_baseType->m_offset;
}

// Returns true when the assignment is finished, which includes every case that ended in a message,
// and false when the caller must go on with an ordinary assignment.
bool Field_Access::AssignField(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node) {
    if (!d.isChannelField && !d.isCcField) {
        if (!v.isChannelField)
            return false;
        // A channel field as the source is read as its condition; no field is readable as a value.
        const auto* row = static_cast<const ChannelFieldRow*>(v.channelField);
        if (row && row->testable) {
            // The source becomes a branch condition and loses its channel field mark; returning
            // false then lets the ordinary assignment store that condition as its value.
            MakeCondition(v, kConditionBranch, row->test);
            v.isChannelField = 0;
            return false;
        }
        g.Report(910, node, CC_SEV_ERROR,
                 "specified channel field '%s' not readable or testable on %s target", FieldName(v, row),
                 g.Helper().settings.TargetName());
        return true;
    }
    if (d.isCcField) {
        g.Report(915, node, CC_SEV_ERROR, "CC register fields are not writeable");
        return true;
    }
    const auto* row = static_cast<const ChannelFieldRow*>(d.channelField);
    const char* target = g.Helper().settings.TargetName();
    if (!row || !row->writable) {
        g.Report(911, node, CC_SEV_ERROR, "specified channel field '%s' not writeable on %s target",
                 FieldName(d, row), target);
        return true;
    }
    // The table maps constants to instruction field values at compile time, so a value known only
    // at run time has nothing to select with.
    if (!IsUnloadedConstant(v)) {
        g.Report(912, node, CC_SEV_ERROR, "channel fields can only be assigned constant values at this time");
        return true;
    }
    // SMPR also accepts -1, so its table index is the value plus one. At width 2 it takes -1 to 3
    // as indexes 0 to 4, while another field of width 2 takes 0 to 3 unchanged. The test against
    // SLOTS keeps a wide field from reading past the end of the row.
    const bool semaphore = row->name && std::strcmp(row->name, "SMPR") == 0;
    const int64_t index = int64_t{v.constant} + (semaphore ? 1 : 0);
    const int64_t highest = (int64_t{1} << row->width) - (semaphore ? 0 : 1);
    if (index < 0 || index > highest || index >= static_cast<int64_t>(ChannelFieldRow::SLOTS)) {
        g.Report(913, node, CC_SEV_ERROR, "constant value out of range for channel field '%s'", row->name);
        return true;
    }
    const int32_t value = row->slots[index];
    // A zero slot marks a number that fits the field's width but has no meaning for this field.
    if (value == 0) {
        g.Report(913, node, CC_SEV_ERROR, "invalid value for channel field '%s'", row->name);
        return true;
    }
    // The value is legal but would change nothing, so it draws only a warning and no instruction
    // field is built.
    if (value == ChannelFields::UNCHANGED) {
        g.Report(910, node, CC_SEV_WARNING, "do-nothing value for channel field '%s'; ignored", row->name);
        return true;
    }
    // Without an output file the checks above have still given their messages, but no instruction
    // is built.
    if (!g.Out().File())
        return true;
    if (BuildSingleField(g.instruction, value, g.Texts(), g.atomicAccumulate != 0) != 0) {
        g.ReportBuilderFailure(node);
        return true;
    }
    // In an atomic region the field stays in g.instruction, to be joined by further fields and
    // written later as one instruction.
    if (!g.atomicAccumulate)
        g.WriteInstruction();
    return true;
}

// On success unit is a copy of d whose reg holds the storage unit, and that register belongs to
// the caller until StoreUnit releases it. On false there is nothing to store back.
bool Field_Access::LoadUnit(G& g, CodeGenOperand& d, IntermediateNode* node, CodeGenOperand& unit) {
    // An operand not yet marked as in memory takes its class from its symbol. StoreUnit repeats
    // this choice, and the two must agree or the unit would go back by another path than it came.
    const int32_t memoryClass = !d.inMemory && d.symbol ? MemoryClassOf(d.symbol) : d.memoryClass;
    // Only classes 1 to 4 with a fixed address qualify. An operand in memory that has a register
    // is addressed through that register, and this path does not handle it.
    const bool direct = memoryClass >= 1 && memoryClass <= 4 && (d.reg < 0 || !d.inMemory);
    if (!direct) {
        g.NoteMissing(memoryClass == 6 ? "bit fields of register variables" : "bit fields through pointers");
        g.SkipRestOfFunction(node);
        return false;
    }
    // Work goes on in a copy, since d must keep its address, offset and member marks for the later
    // store.
    unit = d;
    unit.memoryClass = memoryClass;
    unit.rawType = UnitRaw(d);
    LoadStorageUnit(g, unit, node, true);
    if (unit.reg < 0)
        return false;
    // The copy now describes a plain register value; clearing isRegisterVariable keeps the loaded
    // unit from being taken for a variable's own register.
    unit.inRegister = 1;
    unit.inMemory = 0;
    unit.isRegisterVariable = 0;
    return true;
}

// Writes the whole unit back with the width LoadUnit read. Afterwards unit.reg has been released,
// so the caller must not use it again.
void Field_Access::StoreUnit(G& g, CodeGenOperand& d, CodeGenOperand& unit, IntermediateNode* node) {
    const int32_t memoryClass = !d.inMemory && d.symbol ? MemoryClassOf(d.symbol) : d.memoryClass;
    CodeGenOperand to = d;
    to.rawType = UnitRaw(d);
    const int32_t size = DatumSize(to);
    const bool member = d.isStructMember != 0;
    const bool element = d.isArrayElement != 0;
    // Class 4 is the frame and needs the frame's own store path; the other direct classes share
    // the general memory store.
    if (memoryClass == 4)
        g.Access().StoreFrameVariable(g, size, to, unit, node, d.offset, member, element, false);
    else
        g.Access().StoreToMemory(g, to, unit, node, d.offset, size, false, member, element);
    Release(g, unit.reg);
}

// Merges a value into its unit without touching the neighbouring fields. A constant is masked and
// shifted at compile time and costs at most an AND and an OR; a run-time value is masked, shifted
// and merged by emitted instructions.
void Field_Access::WriteBitField(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node) {
    const SymbolType* field = BitField(d);
    const int32_t shift = BitFieldShift(field);
    if (!field || shift < 0)
        return;
    const int32_t width = field->m_size;
    // A single bit needs no masks: it can be set, cleared or exchanged with the carry in one bit
    // operation.
    if (width == 1) {
        WriteBit(g, d, v, node, shift, false);
        return;
    }
    const int32_t unitBits = 8 * UnitSize(field);
    const uint32_t unitMask = LowBits(unitBits);
    // The field's bits inside the unit. Width 3 at shift 5 gives 0xE0, and in a one-byte unit the
    // bits to keep are then 0x1F.
    const uint32_t mask = (LowBits(width) << shift) & unitMask;
    const bool isSigned = IsSignedField(d, field);
    CodeGenOperand unit;
    if (!LoadUnit(g, d, node, unit))
        return;
    Access_Services& access = g.Access();
    if (IsUnloadedConstant(v)) {
        int64_t value = v.constant;
        // The representable range: a signed field of width 3 holds -4 to 3, an unsigned one 0 to
        // 7.
        const int64_t low = isSigned && width > 1 ? -(int64_t{1} << (width - 1)) : 0;
        const int64_t high =
            isSigned && width > 1 ? (int64_t{1} << (width - 1)) - 1 : (int64_t{1} << width) - 1;
        if (value < low || value > high) {
            // Mimics what the field would read back as. Storing 5 in a signed field of width 3
            // leaves the bits 101, whose top bit is set, so the warning names 5 - 8 = -3.
            int64_t truncated = value & LowBits(width);
            if (isSigned && width > 1 && (truncated >> (width - 1)) & 1)
                truncated -= int64_t{1} << width;
            g.Report(422, node, CC_SEV_WARNING, "constant truncated from %d to %d to fit in bitfield",
                     static_cast<int>(value), static_cast<int>(truncated));
            value = truncated;
        }
        // A negative value keeps to the field's own bits.
        const uint32_t shifted = (static_cast<uint32_t>(value) & LowBits(width)) << shift;
        const int32_t r = ImmediateRegister(g, node);
        if (r >= 0) {
            // A field of all ones needs no clearing, because the OR below sets each of its bits
            // anyway.
            if (shifted != mask) {
                access.LoadConstant(g, node, r, static_cast<int32_t>(~mask & unitMask), 0, nullptr, false);
                access.AluRegisterRegister(g, node, unit.reg, unit.reg, r, alu::AND, false, false);
            }
            // A zero field is complete after the AND. For -3 in width 3 at shift 5 both steps run:
            // AND with 0x1F, then OR with 0xA0.
            if (shifted != 0) {
                access.LoadConstant(g, node, r, static_cast<int32_t>(shifted), 0, nullptr, false);
                access.AluRegisterRegister(g, node, unit.reg, unit.reg, r, alu::OR, false, false);
            }
            g.Registers().Free(r);
        }
    } else {
        if (IsUnloadedConstant(v) || v.reg < 0)
            LoadConstantToRegister(g, node, v);
        // b receives a masked copy of the value, so v.reg itself stays unchanged. It must be a
        // B-bus source because the final OR reads it as its second operand.
        const int32_t b = g.Registers().Allocate(order::B_BUS_SOURCE, Code_Register_Allocator::ANY);
        if (b < 0) {
            g.Report(514, node, CC_SEV_ERROR, "no B-bus source registers available");
        } else {
            const int32_t r = ImmediateRegister(g, node);
            if (r >= 0) {
                // Bits above the field's width are cut off before the shift; otherwise a value
                // that is too large would spill into the next field.
                access.LoadConstant(g, node, r, static_cast<int32_t>(LowBits(width)), 0, nullptr, false);
                access.AluRegisterRegister(g, node, b, v.reg, r, alu::AND, false, false);
                if (shift > 0) {
                    CodeGenOperand by;
                    by.isConstant = 1;
                    by.constant = shift;
                    CodeGenOperand value;
                    value.reg = b;
                    value.inRegister = 1;
                    value.rawType = RT_U24;
                    m_shifts.EmitShift(g, by, node, b, value, shift_op::LEFT, false);
                }
                // r is used a second time, now for the bits to keep. This load must come after the
                // AND above, which still needed the field mask in r.
                access.LoadConstant(g, node, r, static_cast<int32_t>(~mask & unitMask), 0, nullptr, false);
                access.AluRegisterRegister(g, node, r, unit.reg, r, alu::AND, false, false);
                access.AluRegisterRegister(g, node, unit.reg, r, b, alu::OR, false, false);
                g.Registers().Free(r);
            }
            g.Registers().Free(b);
        }
    }
    for (int32_t& entry : g.statementFlags)
        entry = 0;
    // This also runs when no scratch register was found; the error has been reported by then, and
    // the call releases unit.reg.
    StoreUnit(g, d, unit, node);
}

namespace {

// A _Bool value still in the unit it was read with, its bit not bit 0 (a packed member, or a bit of a
// _Bool array at a run-time position).
bool IsPackedBitValue(const G& g, const CodeGenOperand& v) {
    // A bit at position 0 does not count as packed, since WriteBit's shift by one moves it into
    // the carry without help.
    if (g.conditionContext || v.isCondition || v.reg < 0 || v.rawType != RT_BOOL || !v.type)
        return false;
    const SymbolType* type = SymbolType::SkipTypedefs(v.type);
    return type && type->m_kind == KIND_BIT && (v.bitOffset != 0 || v.bitPositionReg >= 0);
}

} // namespace

// Takes the position from the operand, whereas WriteBitField computes it from the field's type.
// With condition true the carry must already hold the value to store.
void Field_Access::WriteSingleBit(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node,
                                  bool condition) {
    WriteBit(g, d, v, node, d.bitOffset, condition);
}

// A constant becomes a set or clear. Any other value is first brought into the carry and then
// exchanged with the target bit. A position held in a register takes precedence over the position
// argument.
void Field_Access::WriteBit(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node,
                            int32_t position, bool carryHoldsValue) {
    CodeGenOperand unit;
    if (!LoadUnit(g, d, node, unit))
        return;
    int32_t positionReg = d.bitPositionReg;
    // The bit operation reads the position from the B bus. The old register is released only once
    // the move has succeeded, and d is updated so that it never names a released register.
    if (positionReg >= 0 && !IsBBusSource(positionReg)) {
        const int32_t moved = MoveToBBusSource(g, node, positionReg);
        if (moved >= 0) {
            Release(g, positionReg);
            positionReg = moved;
            d.bitPositionReg = moved;
        }
    }
    // The value is known, so the carry is not needed. The immediate position is passed as 0 when a
    // register supplies it.
    if (!carryHoldsValue && IsUnloadedConstant(v)) {
        const int32_t operation = v.constant != 0 ? bit_op::SET : bit_op::CLEAR;
        AluBitOperation(g, node, positionReg, positionReg >= 0 ? 0 : position, operation, unit.reg, unit.reg);
    } else {
        // A single bit read as its whole unit: its own bit goes into the carry.
        if (!carryHoldsValue && IsPackedBitValue(g, v) && ReadSingleBit(g, v, node, false))
            carryHoldsValue = true;
        if (!carryHoldsValue) {
            // Shifting right by one with nil as destination keeps only the bit that falls out: 6
            // leaves the carry at 0, 7 sets it to 1. The value is therefore expected to be 0 or 1.
            if (v.reg < 0)
                LoadConstantToRegister(g, node, v);
            // The value's low bit into the carry.
            if (BuildAluImmediate(g.instruction, EIV_ABD_NIL, EIV_ALU_ADD_SHR1, RegisterToFieldValueB(v.reg),
                                  true, 0, nullptr, g.Texts(), g.atomicAccumulate != 0) != 0)
                g.ReportBuilderFailure(node);
            else if (!g.atomicAccumulate)
                g.WriteInstruction();
        }
        // The exchange has three forms: position from a register, immediate position for a unit in
        // a compact A-bus source or for bit 0, and otherwise the position loaded into a scratch
        // register first.
        if (positionReg >= 0) {
            AluBitOperation(g, node, positionReg, 0, bit_op::EXCHANGE, unit.reg, unit.reg);
        } else if (IsCompactABusSource(unit.reg) || position == 0) {
            AluBitOperation(g, node, -1, position, bit_op::EXCHANGE, unit.reg, unit.reg);
        } else {
            const int32_t r = ImmediateRegister(g, node);
            if (r >= 0) {
                g.Access().LoadConstant(g, node, r, position, 0, nullptr, false);
                AluBitOperation(g, node, r, 0, bit_op::EXCHANGE, unit.reg, unit.reg);
                g.Registers().Free(r);
            }
        }
    }
    for (int32_t& entry : g.statementFlags)
        entry = 0;
    StoreUnit(g, d, unit, node);
}

// Expects the whole storage unit in o.reg. In a condition a one-bit field becomes a branch on a
// bit of p; otherwise the field is shifted down, masked and, if signed, extended in place.
void Field_Access::ReadBitField(G& g, CodeGenOperand& o, IntermediateNode* node) {
    const SymbolType* field = BitField(o);
    const int32_t shift = BitFieldShift(field);
    if (!field || shift < 0 || o.reg < 0)
        return;
    const int32_t width = field->m_size;
    const int32_t unitBytes = UnitSize(field);
    Access_Services& access = g.Access();
    if (g.conditionContext && width == 1) {
        int32_t position = shift;
        // Bits 8 and up are reached through the byte parts of p, so the unit must be in p before
        // one of its bytes can be picked.
        if (position >= 8 && o.reg != reg::P) {
            if (RequestRegisterP(g, node) < 0)
                return;
            g.EmitMove(node, reg::P, o.reg);
            Release(g, o.reg);
            o.reg = reg::P;
        }
        // The branch tests bits 24 to 31 of p, so the byte with the wanted bit is copied there. A
        // bit at position 13 lies in p_15_8 as bit 5, and the condition becomes EIV_BCC_P_BIT_24 +
        // 5.
        if (position >= 16) {
            g.EmitMove(node, reg::P_31_24, reg::P_23_16);
            position -= 16;
        } else if (position >= 8) {
            g.EmitMove(node, reg::P_31_24, reg::P_15_8);
            position -= 8;
        } else {
            if (o.reg != reg::P && RequestRegisterP(g, node) < 0)
                return;
            g.EmitMove(node, reg::P_31_24, o.reg);
        }
        if (o.reg != reg::P)
            Release(g, o.reg);
        // p is given back while the condition still depends on its top byte, so the branch has to
        // be emitted before anything else writes p.
        g.Registers().Free(reg::P);
        MakeCondition(o, kConditionBranch, EIV_BCC_P_BIT_24 + position);
        for (int32_t& entry : g.statementFlags)
            entry = 0;
        return;
    }
    if (shift != 0) {
        CodeGenOperand by;
        by.isConstant = 1;
        by.constant = shift;
        m_shifts.EmitShift(g, by, node, o.reg, o, shift_op::RIGHT, false);
    }
    const int32_t r = ImmediateRegister(g, node);
    if (r < 0)
        return;
    // The mask comes after the shift, when the field starts at bit 0: width 3 needs only 7
    // wherever the field was.
    access.LoadConstant(g, node, r, static_cast<int32_t>(LowBits(width) & LowBits(8 * unitBytes)), 0, nullptr,
                        false);
    access.AluRegisterRegister(g, node, o.reg, o.reg, r, alu::AND, false, false);
    if (IsSignedField(o, field) && width >= 2) {
        g.Report(515, node, CC_SEV_WARNING,
                 "reading of signed bitfields result in suboptimal code generation due to the need for sign "
                 "extension; use unsigned if possible");
        // Sign extension without a branch: flip the sign bit, then subtract its weight. With width
        // 3 in a one-byte unit, 5 (-3) becomes 5 XOR 4 = 1, and adding 256 - 4 = 252 gives 253,
        // which is -3 in 8 bits. For 3 the sum is 7 + 252 = 259, whose low byte is 3 again.
        const uint32_t sign = 1u << (width - 1);
        access.LoadConstant(g, node, r, static_cast<int32_t>(sign), 0, nullptr, false);
        access.AluRegisterRegister(g, node, o.reg, o.reg, r, alu::XOR, false, false);
        access.LoadConstant(g, node, r, static_cast<int32_t>((LowBits(8 * unitBytes) + 1 - sign) & 0xFFFFFF),
                            0, nullptr, false);
        access.AluRegisterRegister(g, node, o.reg, o.reg, r, alu::ADD, false, false);
        // The sum is right only within the unit's own width, so units below 24 bits still have to
        // be extended to the full register.
        if (unitBytes < 3)
            EmitExtend(g, node, o.reg, 8 * unitBytes, true);
    }
    g.Registers().Free(r);
    for (int32_t& entry : g.statementFlags)
        entry = 0;
}

// True means that o is now a condition. False means that it stayed a value, because keep asked for
// that or because a register was lacking.
bool Field_Access::ReadSingleBit(G& g, CodeGenOperand& o, IntermediateNode* node, bool keep) {
    if (o.reg < 0)
        return false;
    int32_t position = o.bitOffset;
    // Only a fixed position in a one-byte datum can be tested through p; a position in a register
    // has to go through the carry.
    if (g.conditionContext && o.bitPositionReg < 0 && DatumSize(o) == 1) {
        if (o.reg != reg::P && o.reg != reg::P_31_24 && RequestRegisterP(g, node) < 0)
            return false;
        // Position 18 selects p_23_16 and leaves bit 2 to be tested.
        if (position >= 8) {
            if (o.reg != reg::P)
                g.EmitMove(node, reg::P, o.reg);
            g.EmitMove(node, reg::P_31_24, position >= 16 ? reg::P_23_16 : reg::P_15_8);
            position -= position >= 16 ? 16 : 8;
        } else if (o.reg != reg::P_31_24) {
            g.EmitMove(node, reg::P_31_24, o.reg);
        }
        if (o.reg != reg::P && o.reg != reg::P_31_24)
            Release(g, o.reg);
        g.Registers().Free(reg::P);
        MakeCondition(o, kConditionBranch, EIV_BCC_P_BIT_24 + position);
        return true;
    }
    // keep is looked at only now, so it does not prevent the branch on p above; it merely stops
    // the bit from being moved into the carry.
    if (keep)
        return false;
    int32_t unitReg = o.reg;
    // An immediate position needs the unit in a compact A-bus source. Bit 0 is exempt, as in
    // WriteBit.
    if (o.bitPositionReg < 0 && position != 0 && !IsCompactABusSource(unitReg)) {
        const int32_t to = g.Registers().Allocate(order::TEMPORARY, Code_Register_Allocator::COMPACT_SOURCE);
        if (to < 0) {
            g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
            return false;
        }
        g.EmitMove(node, to, unitReg);
        Release(g, unitReg);
        unitReg = to;
    }
    int32_t positionReg = o.bitPositionReg;
    if (positionReg >= 0 && !IsBBusSource(positionReg)) {
        const int32_t moved = MoveToBBusSource(g, node, positionReg);
        Release(g, positionReg);
        positionReg = moved;
    }
    // With nil as destination the exchange alters no unit: the bit goes to the carry and the
    // changed word is dropped.
    AluBitOperation(g, node, positionReg, positionReg >= 0 ? 0 : position, bit_op::EXCHANGE, kNil, unitReg);
    Release(g, unitReg);
    Release(g, positionReg);
    // From here the value exists only in the carry, so it must be used before another instruction
    // changes that flag.
    MakeCondition(o, kConditionCarry, EIV_BCC_CFLAG);
    for (int32_t& entry : g.statementFlags)
        entry = 0;
    return true;
}

} // namespace codegen
