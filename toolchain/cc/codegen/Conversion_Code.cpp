/*
 * Converts values between raw types in two stages around the generation of the operand.
 * PushDownConversion first rewrites the tree so that sums are computed in the wider type;
 * GenerateTypeConversion then works on the operand on top of the stack. NeedsNoCode filters out
 * the cases where a new raw type is enough, ChooseConversion picks a step for the rest, and a
 * switch carries it out, with shifts and 32-bit widening handed to the shared Shift_Code. For a
 * target that is not void the operand stays on the stack and ends with the target raw type, even
 * after a reported error.
 */
#include "toolchain/cc/codegen/Conversion_Code.h"

#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

namespace {

using G = IntermediateNodeCodeGenAction;

// The arithmetic intrinsics' results carry their ids as raw types.
constexpr int32_t INTRINSIC_FIRST = 67;
constexpr int32_t INTRINSIC_LAST = 116;

bool IsFract(int32_t raw) {
    return raw >= RT_UFRACT8 && raw <= RT_SFRACT32;
}

bool Is8Bit(int32_t raw) {
    return raw == RT_U8 || raw == RT_S8 || raw == RT_UFRACT8 || raw == RT_SFRACT8;
}

bool Is16Bit(int32_t raw) {
    return raw == RT_U16 || raw == RT_S16 || raw == RT_UFRACT16 || raw == RT_SFRACT16;
}

bool IsSigned(int32_t raw) {
    return raw == RT_S8 || raw == RT_S16 || raw == RT_S24 || raw == RT_S32 || raw == RT_SFRACT8 ||
           raw == RT_SFRACT16 || raw == RT_SFRACT24 || raw == RT_SFRACT32 || raw == RT_F32;
}

// Whether b's width class ranks below a's.
bool RanksBelow(int32_t b, int32_t a) {
    return cc::IsKindBelow(a, b);
}

int32_t Bytes(int32_t raw) {
    return raw >= 0 && raw <= RT_POINTER ? cc::KindByteSize(raw) : -1;
}

int32_t DeclaredSize(const CodeGenOperand& x) {
    const SymbolType* type = cc::SkipTypedefs(x.type);
    return type ? type->m_size : -1;
}

bool IsComparison(const IntermediateNode* node) {
    return node && IsTestKind(node->kind);
}

// An & with a constant operand below the sign bit of the value's width: its result is never negative.
bool MasksBelowSign(const IntermediateNode* node, int32_t raw) {
    if (!node || node->kind != IN_BITWISE_AND_OP)
        return false;
    // For an 8-bit value the limit is 0x80: x & 0x7F leaves bit 7 clear, so sign and zero
    // extension agree, while x & 0x80 does not qualify. One such constant among the operands is
    // enough.
    const int64_t sign = Is8Bit(raw) ? 0x80 : Is16Bit(raw) ? 0x8000 : 0x800000;
    for (const IntermediateNode* c = node->FirstChild(); c; c = c->Next())
        if (c->kind == IN_CONST && c->value >= 0 && c->value < sign)
            return true;
    return false;
}

// A true answer makes the caller replace the raw type and write nothing, so a case belongs here
// only if the operand as it stands already represents the target's value. The first test that
// matches decides.
bool NeedsNoCode(const CodeGenOperand& x, int32_t target, const IntermediateNode* converted) {
    const int32_t source = x.rawType;
    if (source >= INTRINSIC_FIRST && source <= INTRINSIC_LAST)
        return true;
    if (x.isRegisterVariable && (x.reg == reg::LINK || x.reg == reg::CHAN) && !IsFract(target) &&
        !IsFract(source))
        return true;
    // The variable fills its whole register, so no stray bits lie above its width. A target of the
    // same size needs nothing, and a wider one needs nothing if the source is unsigned: an
    // unsigned 1-byte variable in an 8-bit register serves as a 24-bit value, a signed one has to
    // be extended.
    if (x.isRegisterVariable && DeclaredSize(x) > 0 && DeclaredSize(x) == RegisterSize(x.reg) &&
        !IsFract(target) && !Is32BitRawType(target) && target != RT_S32 && !IsFract(source)) {
        const int32_t size = Bytes(target);
        if (size == DeclaredSize(x) || (size > DeclaredSize(x) && !IsSigned(source)))
            return true;
    }
    // Neither type ranks below the other, so both are of one width class and the bits can stay as
    // they are.
    if (!RanksBelow(target, source) && !RanksBelow(source, target) && target != RT_BOOL && !IsFract(target) &&
        !IsFract(source) && !x.isCondition)
        return true;
    // A comparison already yields 0 or 1, so there is nothing to test or to extend.
    if ((target == RT_BOOL || x.isCondition) && IsComparison(converted))
        return true;
    if (RanksBelow(source, target) && !Is32BitRawType(target) && MasksBelowSign(converted, source))
        return true;
    return false;
}

bool InRegister(const CodeGenOperand& x) {
    return (x.inRegister || x.isRegisterVariable) && x.reg >= 0 && !x.inMemory;
}

void Drop(G& g) {
    CodeGenOperand& x = g.Top();
    // A temporary's register goes back to the allocator; a register variable keeps its register,
    // as the variable lives on.
    if (InRegister(x) && !x.isRegisterVariable)
        g.Registers().Free(x.reg);
    g.Pop();
}

} // namespace

int32_t FractionBits(int32_t raw) {
    switch (raw) {
    case RT_UFRACT8:
        return 8;
    case RT_SFRACT8:
        return 7;
    case RT_UFRACT16:
        return 16;
    case RT_SFRACT16:
        return 15;
    case RT_UFRACT24:
        return 24;
    case RT_SFRACT24:
        return 23;
    default:
        return -1;
    }
}

Conversion_Step ChooseConversion(int32_t target, int32_t source, bool hasSymbol, int32_t& amount) {
    amount = 0;
    switch (target) {
    case RT_BOOL:
        return Conversion_Step::TRUTH;
    case RT_U16:
    case RT_S16:
        // A signed byte is extended with or without a symbol, an unsigned one only when the
        // operand has no symbol.
        if (source == RT_S8) {
            amount = -8;
            return Conversion_Step::EXTEND;
        }
        if (Is8Bit(source) && !hasSymbol) {
            amount = 8;
            return Conversion_Step::EXTEND;
        }
        return Conversion_Step::NONE;
    case RT_U24:
    case RT_S24:
        if (source == RT_S8 || source == RT_S16) {
            // S16 to S24 gives -16, a sign extension of the low 16 bits. An unsigned source is
            // handled below: U8 without a symbol gives 8, with a symbol it ends at NONE.
            amount = source == RT_S8 ? -8 : -16;
            return Conversion_Step::EXTEND;
        }
        if ((Is8Bit(source) || Is16Bit(source)) && !hasSymbol) {
            amount = Is8Bit(source) ? 8 : 16;
            return Conversion_Step::EXTEND;
        }
        return Conversion_Step::NONE;
    case RT_U32:
    case RT_S32:
        return Conversion_Step::WIDEN;
    case RT_UFRACT32:
    case RT_SFRACT32:
        return source == RT_U32 || source == RT_S32 || source == RT_UFRACT32 || source == RT_SFRACT32
                   ? Conversion_Step::NONE
                   : Conversion_Step::FRACTION_32BIT;
    default:
        break;
    }
    if (FractionBits(target) >= 0 && FractionBits(source) >= 0) {
        // SFRACT24 to UFRACT8 gives 8 - 23 = -15, a shift right by 15; UFRACT8 to SFRACT24 gives
        // 15, a shift left.
        amount = FractionBits(target) - FractionBits(source);
        return amount == 0 ? Conversion_Step::NONE : Conversion_Step::FRACTION;
    }
    // Integer targets of 8 bits end here as well: the narrowing writes nothing and leaves the
    // upper bits in place.
    return Conversion_Step::NONE;
}

void Conversion_Code::PushDownConversion(G& g, IntermediateNode* node, int32_t target) {
    if (!node)
        return;
    const int32_t kind = node->kind;
    if (kind == IN_ADD_OP || kind == IN_SUB_OP || kind == IN_ASSIGN_ADD || kind == IN_ASSIGN_SUB) {
        // Computing at the target width keeps the carry: the 8-bit operands 200 and 100 must give
        // 300 in a 24-bit target, where an 8-bit sum would keep 44. A node that does not rank
        // below the target is left alone, which also stops the recursion there.
        if (!RanksBelow(node->rawType, target))
            return;
        node->rawType = target;
        int32_t index = 0;
        for (IntermediateNode* c = node->FirstChild(); c; ++index) {
            // The successor is read first, because the child may move below a new conversion and
            // lose its place in this list.
            IntermediateNode* next = c->Next();
            const int32_t k = c->kind;
            if (k == IN_CONST) {
                c->rawType = target;
            } else if (k == IN_ADD_OP || k == IN_SUB_OP || k == IN_ASSIGN_ADD || k == IN_ASSIGN_SUB) {
                PushDownConversion(g, c, target);
            } else {
                // The child's place in the list goes to its conversion.
                IntermediateNode* conversion =
                    g.Helper().Nodes().New<IntermediateNode>(IN_TYPE_CONVERSION, target);
                conversion->preConversionRawType = static_cast<int16_t>(c->rawType);
                conversion->line = c->line;
                conversion->sourceFile = c->sourceFile;
                conversion->ShareSourceText(*c);
                c->InsertBefore(conversion);
                // The conversion was inserted in front of the child and pushed it one place on: a
                // child of index 1 is now at 2. It leaves this list before it becomes the
                // conversion's own child.
                node->RemoveChild(index + 1);
                conversion->AddChild(c);
            }
            c = next;
        }
        return;
    }
    // An inner conversion is taken to the target only where that gives the same value: a widening that
    // extends as the outer one would. A truth value or a narrowing keeps its own width.
    if (kind == IN_TYPE_CONVERSION && RanksBelow(node->rawType, target) && node->rawType != RT_BOOL) {
        const IntermediateNode* operand = node->FirstChild();
        const int32_t source = operand ? operand->rawType : node->preConversionRawType;
        // S8 to S16 to S24 may skip the middle width, as -1 stays -1. S8 to U16 to S24 may not: -1
        // becomes 0xFFFF and has to arrive as 65535, where a direct extension would give -1.
        if (source >= RT_U8 && RanksBelow(source, node->rawType) &&
            !(IsSigned(source) && !IsSigned(node->rawType)))
            node->rawType = target;
    }
}

void Conversion_Code::GenerateTypeConversion(G& g, IntermediateNode* node) {
    const int32_t target = node->rawType;
    if (target == RT_VOID || target == RT_ETPU_THREAD || target == RT_ETPU_FRAGMENT) {
        // The unused value is popped and its temporary freed; an operand whose raw type lies
        // outside the known range is left on the stack.
        if (g.operandCount > 0 && g.Top().rawType >= 0 && g.Top().rawType <= RT_END)
            Drop(g);
        return;
    }
    if (g.operandCount <= 0)
        return;
    CodeGenOperand& x = g.Top();
    const IntermediateNode* converted = node->FirstChild();
    if (NeedsNoCode(x, target, converted)) {
        x.rawType = target;
        return;
    }
    // A register variable converted is a copy: the variable keeps its own raw type and bits.
    if (x.isRegisterVariable && x.rawType != target) {
        const int32_t r = RequestTempRegister(g, node);
        if (r < 0) {
            // After the message the operand stays on the stack with no register and the target
            // type, so the stack keeps its depth for the code that follows.
            ReportShortage(g, node, 510, NO_TEMPORARY_LEFT, "no temporary registers left");
            x.reg = -1;
            x.isRegisterVariable = 0;
            x.inRegister = 0;
            x.symbol = nullptr;
            x.rawType = target;
            InvalidateFlags(g);
            return;
        }
        g.Access().MoveRegister(g, node, r, x.reg, alu::ADD, 0, 0, nullptr, false);
        x.reg = r;
        x.inRegister = 1;
        x.isRegisterVariable = 0;
        // A narrow register value may hold bits above its width: it is extended as a value.
        x.symbol = nullptr;
        x.memoryClass = 5;
    }
    // The steps below work on registers, so a pending condition or an unloaded constant gets one
    // first. For _Bool a condition is kept, as it already is what the target needs.
    if (target != RT_BOOL && x.isCondition && !InRegister(x))
        g.Access().ConditionToValue(g, node, x);
    else if (x.isConstant && !x.constantLoaded)
        LoadConstantToRegister(g, node, x);

    int32_t amount = 0;
    // The copy made above has lost its symbol, so an unsigned 8-bit register variable gets its
    // 8-bit zero extension here when the target is a 16- or 24-bit integer.
    const Conversion_Step step = ChooseConversion(target, x.rawType, x.symbol != nullptr, amount);
    switch (step) {
    case Conversion_Step::NONE:
        break;
    case Conversion_Step::TRUTH:
        if (!x.isCondition) {
            // Tested at its own width; a 32-bit value is refused there.
            const int32_t reg = x.reg;
            const bool registerVariable = x.isRegisterVariable;
            const bool tested = TestAgainstZero(g, x, node);
            // If the test itself turned the operand into a condition, as it does for a testable
            // channel field, that condition stands.
            if (!x.isCondition) {
                if (reg >= 0 && !registerVariable)
                    g.Registers().Free(reg);
                if (x.reg >= 0 && x.reg != reg && !x.isRegisterVariable)
                    g.Registers().Free(x.reg);
                IntermediateNode* at = x.node;
                x.Clear();
                x.node = at;
                x.isCondition = 1;
                x.conditionCode = condition::ZERO;
                x.conditionSense = 0;
                if (!tested) {
                    // Nothing was tested: the condition is a constant false.
                    x.conditionCode = condition::CONSTANT;
                    x.conditionSense = 1;
                }
            }
        }
        break;
    case Conversion_Step::EXTEND:
        if (!InRegister(x))
            ReadValue(g, x, node);
        // The sign of the amount selects the extension and its size the bits kept: -16 extends the
        // low 16 bits with their sign, 8 clears everything above the low 8.
        if (InRegister(x))
            EmitExtend(g, node, x.reg, amount < 0 ? -amount : amount, amount < 0);
        break;
    case Conversion_Step::WIDEN:
        if (!InRegister(x))
            ReadValue(g, x, node);
        // The source's sign decides, not the target's: a signed -1 becomes 0xFFFFFFFF for an
        // unsigned 32-bit target too.
        if (InRegister(x) && m_shifts.WidenTo32(g, node, x, IsSigned(x.rawType)) == 0) {
            x.rawType = target;
            // The flags describe the 24 bits tested on the way, not the 32-bit value.
            InvalidateFlags(g);
            return;
        }
        break;
    case Conversion_Step::FRACTION:
        if (!InRegister(x))
            ReadValue(g, x, node);
        if (InRegister(x)) {
            // The shift takes its distance as an operand, so the size of the amount is wrapped as
            // a constant and its sign becomes the direction.
            CodeGenOperand count;
            count.isConstant = 1;
            count.constant = amount < 0 ? -amount : amount;
            count.rawType = RT_S24;
            m_shifts.EmitShift(g, count, node, x.reg, x, amount < 0 ? shift_op::RIGHT : shift_op::LEFT,
                               false);
        }
        break;
    case Conversion_Step::FRACTION_32BIT:
        g.Report(2, node, CC_SEV_ERROR, "%s",
                 "type conversion to 32-bit fract types from non-32-bit types not supported (use a union or "
                 "other techniques)");
        break;
    }
    x.rawType = target;
    // What the record says about the old value is not carried over to the converted one, even
    // where the step wrote nothing.
    InvalidateFlags(g);
}

} // namespace codegen
