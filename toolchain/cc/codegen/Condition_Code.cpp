/*
 * Turns logical not, and, or, the six comparisons and the conditional expression into flag-setting
 * instructions, conditional jumps and labels. An operand on the generator's stack may stand for a
 * condition, that is a condition code plus a sense, so a parent can branch on it directly;
 * ConditionToValue makes a 0 or 1 in a register when the parent cannot. TestAgainstZero puts a
 * plain value's zero test into the flags, and the record in statementFlags tells whether they
 * still describe the last value. Logical and conditional nodes visit their own children and pass
 * jump targets down through trueTargets and falseTargets. Since a condition lives in the flags, it
 * must be used before another flag-setting instruction is written.
 */
#include "toolchain/cc/codegen/Condition_Code.h"

#include <cstdio>
#include <string>
#include <utility>

#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

// The A-bus destination nil: a result that only sets the flags.
constexpr int32_t kNil = reg::P_31_0 + 1;

constexpr const char* NOT_TESTABLE_IN_COMPARISON = "channel field '%s' cannot be tested";
constexpr const char* NOT_TESTABLE_IN_BRANCH = "channel field '%s' not testable";

IntermediateNode* ParentOf(const IntermediateNode* node) {
    return node ? static_cast<IntermediateNode*>(node->GetParent()) : nullptr;
}

int32_t ParentKind(const IntermediateNode* node) {
    const IntermediateNode* parent = ParentOf(node);
    return parent ? parent->kind : -1;
}

// The constant is still just a number in the operand, so a test of it can be decided here without
// writing an instruction.
bool IsUnloadedConstant(const CodeGenOperand& o) {
    return o.isConstant && !o.constantLoaded;
}

// The flag covers operands read straight from a variable; the scope lookup catches a register that
// reached the operand by another way but still belongs to a variable in scope.
bool HoldsVariable(G& g, const CodeGenOperand& o) {
    return o.isRegisterVariable || (o.reg >= 0 && FindRegisterVariableInScope(g.currentScope, o.reg));
}

// A register that holds a variable outlives the expression and stays allocated; a temporary goes
// back to the pool.
void FreeOperandRegister(G& g, const CodeGenOperand& o) {
    if (o.reg >= 0 && !HoldsVariable(g, o))
        g.Registers().Free(o.reg);
}

// Width in bytes. Types not listed count as 4 when they are 32-bit or F32 and as 3, a 24-bit word,
// otherwise.
int32_t RawWidth(int32_t raw) {
    switch (raw) {
    case RT_U8:
    case RT_S8:
    case RT_UFRACT8:
    case RT_SFRACT8:
        return 1;
    case RT_U16:
    case RT_S16:
    case RT_UFRACT16:
    case RT_SFRACT16:
        return 2;
    default:
        return Is32BitRawType(raw) || raw == RT_F32 ? 4 : 3;
    }
}

bool IsSignedRaw(int32_t raw) {
    return raw == RT_S8 || cc::IsSignedKind(raw);
}

// The part of p an 8-bit or 16-bit value is moved into to set the flags; nil for the others.
int32_t FlagDestination(int32_t raw) {
    // The width picks the destination: 1 byte uses the top byte of p, 2 bytes its low half, and 3
    // or 4 bytes leave p untouched.
    const int32_t width = RawWidth(raw);
    return width == 1 ? reg::P_31_24 : width == 2 ? reg::P_15_0 : kNil;
}

// p made available for a part-of-p destination: taken (moving a live value out) and marked free again.
// False when p cannot be had.
bool MakePAvailable(G& g, IntermediateNode* node, int32_t destination) {
    if (destination == kNil)
        return true;
    if (RequestRegisterP(g, node) < 0)
        return false;
    // The instruction that follows writes p just for the flags, so nothing has to keep p reserved
    // after it.
    g.Registers().Free(reg::P);
    return true;
}

const ChannelFieldRow* FieldRow(const CodeGenOperand& o) {
    return static_cast<const ChannelFieldRow*>(o.channelField);
}

const char* FieldName(const CodeGenOperand& o) {
    const ChannelFieldRow* row = FieldRow(o);
    return row && row->name ? row->name : "";
}

// A sense of 1 means the condition is true when the code holds, 0 when it does not. So ZERO with
// sense 1 is "equal" and ZERO with sense 0 is "not equal". The operand is cleared first, so a
// caller that needs its old node or type must save them before the call.
void MakeCondition(CodeGenOperand& o, IntermediateNode* node, int32_t kind, int32_t sense, int32_t aux = 0) {
    o.Clear();
    o.node = node;
    o.isCondition = 1;
    o.conditionCode = kind;
    o.conditionSense = static_cast<uint8_t>(sense);
    o.conditionAux = aux;
    o.rawType = node ? node->rawType : int32_t{RT_S24};
}

// A testable channel field becomes its branch condition; another is the message given. False after it.
bool FieldToCondition(G& g, CodeGenOperand& o, IntermediateNode* node, const char* message) {
    const ChannelFieldRow* row = FieldRow(o);
    if (row && row->testable) {
        // Node and type are saved because MakeCondition clears the operand and would take the type
        // from the node instead.
        IntermediateNode* at = o.node;
        const int32_t raw = o.rawType;
        MakeCondition(o, at, condition::BRANCH, 1, row->test);
        o.rawType = raw;
        return true;
    }
    g.Report(914, node, CC_SEV_ERROR, message, FieldName(o));
    return false;
}

// A cleared register-less value in the operand's place.
void ClearToValue(CodeGenOperand& o, IntermediateNode* node, int32_t raw) {
    o.Clear();
    o.node = node;
    o.rawType = raw;
}

// Builds a label from the format and a counter value, then mangles it for the node. Labels of one
// construct share the number, and a fresh counter value for each construct keeps them apart from
// those of its neighbours.
std::string Local(G& g, const IntermediateNode* node, const char* format, int32_t number) {
    char label[G::LABEL_SIZE];
    std::snprintf(label, sizeof label, format, static_cast<int>(number));
    std::string mangled;
    g.MangleLocalLabel(label, mangled, node);
    return mangled;
}

// The branch of a condition operand, taken when its truth equals whenTrue. A constant condition that
// never branches writes nothing.
void BranchOnConditionOperand(G& g, IntermediateNode* node, const CodeGenOperand& c, const char* label,
                              bool whenTrue) {
    // A sense that differs from whenTrue means jumping when the code does not hold. For "not
    // equal" (ZERO, sense 0) with whenTrue set, the jump is taken with z clear. The CONSTANT code
    // itself counts as not holding: an always-true condition has sense 0, so whenTrue gives a jump
    // and its opposite gives none.
    const bool branchWhenFalse = (c.conditionSense != 0) != whenTrue;
    if (c.conditionCode == condition::CONSTANT && !branchWhenFalse)
        return;
    EmitConditionalJump(g, node, c.conditionCode, branchWhenFalse, label, c.conditionAux);
}

// While atomicAccumulate is set the branch is built into the current instruction but not written
// out here.
void BranchOnField(G& g, IntermediateNode* node, int32_t test, const char* label, bool whenTrue) {
    if (BuildBranch(g.instruction, test, whenTrue ? EIV_BCF_TRUE : EIV_BCF_FALSE, EIV_JC_GOTO, true, label,
                    g.Texts(), g.atomicAccumulate != 0) != 0)
        g.ReportBuilderFailure(node);
    else if (!g.atomicAccumulate)
        g.WriteInstruction();
}

// Whether the condition is true exactly while the carry is set.
bool IsCarrySet(const CodeGenOperand& o) {
    if (!o.isCondition || o.conditionSense != 1)
        return false;
    // The carry can be named in two ways: by the CARRY code, or as a BRANCH whose test is the
    // carry flag.
    return o.conditionCode == condition::CARRY ||
           (o.conditionCode == condition::BRANCH && o.conditionAux == EIV_BCC_CFLAG);
}

// Entry 4 of the record says the flags describe the last value computed; a value still to be read is
// not that one.
bool FlagsDescribe(const G& g, const CodeGenOperand& o) {
    return g.statementFlags[3] != 0 && !o.isChannelField && !o.isCondition && !IsUnloadedConstant(o) &&
           !o.inMemory && o.reg >= 0;
}

} // namespace

void InvalidateFlags(G& g) {
    for (int32_t& flag : g.statementFlags)
        flag = 0;
}

void ValidateFlags(G& g) {
    for (int32_t& flag : g.statementFlags)
        flag = 1;
}

// On success either the operand has become a condition or the flags describe its value, so callers
// must look at isCondition again after the call. On failure they must not branch. The operand's
// register is not released here; that is left to the caller.
bool TestAgainstZero(G& g, CodeGenOperand& o, IntermediateNode* node) {
    if (o.isChannelField)
        return FieldToCondition(g, o, node, NOT_TESTABLE_IN_COMPARISON);
    if (o.isCondition)
        return true;
    // There is nothing to test while the value's address is neither in a register nor loaded.
    if (o.needsAddress && !o.inRegister && o.reg < 0) {
        g.Report(1, node, CC_SEV_ERROR, "address has not been loaded for test against zero");
        return false;
    }
    if (IsUnloadedConstant(o) && (Is32BitRawType(o.rawType) || o.rawType == RT_F32 || o.rawType == RT_F64)) {
        // As a signed 24-bit constant.
        o.constant = static_cast<int32_t>(static_cast<uint32_t>(o.constant) << 8) >> 8;
        o.rawType = RT_S24;
    }
    if (Is32BitRawType(o.rawType)) {
        g.Report(406, node, CC_SEV_ERROR, "test of 32-bit types is not supported");
        return false;
    }
    ReadValue(g, o, node);
    if (o.isCondition)
        return true;
    if (o.reg < 0)
        return false;
    const int32_t destination = FlagDestination(o.rawType);
    const bool inP = o.reg == reg::P || IsPartOfP(o.reg);
    // A part of p serves as scratch destination for 8-bit and 16-bit values. A value already in p
    // is tested where it is, since requesting p could move it away.
    if (!inP && destination != kNil) {
        if (RequestRegisterP(g, node) < 0)
            return false;
    }
    const int32_t failed =
        g.Access().MoveRegister(g, node, destination, o.reg, alu::ADD, 0, 0, nullptr, true);
    // p is given back before the result of the move is examined, so the failure path releases it
    // too.
    if (!inP && destination != kNil)
        g.Registers().Free(reg::P);
    if (failed)
        return false;
    ValidateFlags(g);
    return true;
}

// Tries the cheapest form first: an existing condition, a testable channel field, a constant
// decided now, flags that already describe the value, and last a test written for the purpose.
void BranchOnCondition(G& g, IntermediateNode* node, CodeGenOperand& o, const char* label, bool whenTrue) {
    if (o.isCondition) {
        BranchOnConditionOperand(g, node, o, label, whenTrue);
        return;
    }
    if (o.isChannelField) {
        const ChannelFieldRow* row = FieldRow(o);
        if (!row || !row->testable) {
            g.Report(914, node, CC_SEV_ERROR, NOT_TESTABLE_IN_BRANCH, FieldName(o));
            return;
        }
        BranchOnField(g, node, row->test, label, whenTrue);
        return;
    }
    if (IsUnloadedConstant(o)) {
        // With the constant 5 and whenTrue set the jump is unconditional; with whenTrue clear
        // nothing is written and control falls through.
        if ((o.constant != 0) == whenTrue)
            g.EmitJump(label, node);
        return;
    }
    // The test is skipped when the last instruction already left the value's flags. If the test
    // fails, no jump is written.
    if (!FlagsDescribe(g, o) && !TestAgainstZero(g, o, node))
        return;
    if (o.isCondition) {
        BranchOnConditionOperand(g, node, o, label, whenTrue);
        return;
    }
    FreeOperandRegister(g, o);
    // A non-zero value has z clear.
    EmitConditionalJump(g, node, condition::ZERO, whenTrue, label, 0);
}

// Replaces the operand by 0 or 1 in a fresh temporary, or by a constant 0 or 1 when the operand is
// an unloaded constant, so that 7 becomes 1. On failure the operand ends up cleared and without a
// register. With keepCarry the carry is not exchanged into the result and the branching form is
// used instead.
void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& o, bool keepCarry) {
    IntermediateNode* at = o.node ? o.node : node;
    if (IsUnloadedConstant(o)) {
        const int32_t truth = o.constant != 0 ? 1 : 0;
        o.Clear();
        o.node = at;
        o.isConstant = 1;
        o.constant = truth;
        o.rawType = RT_S24;
        return;
    }
    // Work goes on with a copy, because the operand is cleared to receive the result while the
    // condition is still needed for the branch.
    CodeGenOperand source = o;
    if (source.isChannelField && !FieldToCondition(g, source, node, NOT_TESTABLE_IN_BRANCH)) {
        ClearToValue(o, at, RT_S24);
        return;
    }
    if (!source.isCondition) {
        // The value is tested before the result's register is taken: that register may be the value's.
        if (!FlagsDescribe(g, source) && !TestAgainstZero(g, source, node)) {
            FreeOperandRegister(g, source);
            ClearToValue(o, at, RT_S24);
            return;
        }
        // The test itself may have turned the value into a condition, so this is asked again.
        // Releasing the value's register before the request lets the result reuse it.
        if (!source.isCondition)
            FreeOperandRegister(g, source);
    }
    const int32_t r = RequestTempRegister(g, node);
    ClearToValue(o, at, RT_S24);
    if (r < 0) {
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
        return;
    }
    o.reg = r;
    o.inRegister = 1;
    if (IsCarrySet(source) && !keepCarry) {
        // The carry exchanged into bit 0 of a zero.
        if (BuildAluImmediate(g.instruction, RegisterToFieldValueA(r), EIV_ALU_BIT_CFLAG,
                              RegisterToFieldValueB(reg::ZERO), false, 0, nullptr, g.Texts(),
                              g.atomicAccumulate != 0) != 0)
            g.ReportBuilderFailure(node);
        else if (!g.atomicAccumulate)
            g.WriteInstruction();
        InvalidateFlags(g);
        return;
    }
    // The 0 is loaded ahead of the branch that reads the condition, so this load must leave the
    // flags alone. A false condition jumps to the end and keeps the 0; a true one falls through
    // and the 1 replaces it.
    g.Access().LoadConstant(g, node, r, 0, 0, nullptr, false);
    const std::string done = Local(g, node, "SET_BOOL_DONE_%d", g.labelCounter++);
    if (source.isCondition)
        BranchOnConditionOperand(g, node, source, done.c_str(), false);
    else
        EmitConditionalJump(g, node, condition::ZERO, false, done.c_str(), 0);
    g.Access().LoadConstant(g, node, r, 1, 0, nullptr, false);
    g.DefineLabel(done.c_str());
    // Two paths meet here, and the flags belong to the condition rather than to the 0 or 1 now in
    // the register.
    InvalidateFlags(g);
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The kinds.

bool KeepsCondition(int32_t parent, bool conditional) {
    // Parents that can use a condition as it stands. Comparisons count the conditional expression
    // among them; logical not passes false for it and so delivers a value there.
    return parent == IN_SEQUENCE_POINT || parent == IN_LOGICAL_AND || parent == IN_LOGICAL_OR ||
           parent == IN_LOGICAL_NOT || (conditional && parent == IN_CONDITIONAL);
}

// Kind 53.
class Logical_Not : public Node_Code {
public:
    bool Generate(G& g, IntermediateNode*) override {
        // Set while the operand is generated and cleared again in Complete. The flag record is
        // dropped so that flags from earlier code are not taken for the operand's.
        g.conditionContext = 1;
        InvalidateFlags(g);
        return true;
    }
    bool Complete(G& g, IntermediateNode* node) override {
        g.conditionContext = 0;
        CodeGenOperand& x = g.Top();
        if (x.isCondition) {
            x.conditionSense ^= 1;
        } else {
            if (!FlagsDescribe(g, x) && !TestAgainstZero(g, x, node)) {
                FreeOperandRegister(g, x);
                ClearToValue(x, node, node->rawType);
                return true;
            }
            // The test can yield a condition instead of plain flags; it is then inverted like one
            // that was there from the start.
            if (x.isCondition) {
                x.conditionSense ^= 1;
            } else {
                // The flags now describe x, and z set means x is 0, which is exactly when !x is
                // true. The register is no longer needed once the flags hold the answer.
                FreeOperandRegister(g, x);
                MakeCondition(x, node, condition::ZERO, 1);
            }
        }
        x.node = node;
        x.rawType = node->rawType;
        if (!KeepsCondition(ParentKind(node), false))
            ConditionToValue(g, node, x);
        return true;
    }
};

// The truth of l op r for a comparison kind.
bool Compare(int32_t kind, int64_t l, int64_t r) {
    switch (kind) {
    case IN_EQUALS_TEST:
        return l == r;
    case IN_NOT_EQUALS_TEST:
        return l != r;
    case IN_LESS_THAN_TEST:
        return l < r;
    case IN_LESS_THAN_EQUALS_TEST:
        return l <= r;
    case IN_GREATER_THAN_TEST:
        return l > r;
    default:
        return l >= r;
    }
}

// How a comparison is carried out as A - B: the condition code to read afterwards, its sense, and
// which side is A. A is the left operand unless reversed is set. AgainstZero and Subtract change
// kind and sense when the instruction they write calls for another code.
struct Setup {
    int32_t kind;
    int32_t sense;
    bool reversed; // R - L
};

// The codes are paired with a sense so that each entry states a relation between A and B:
// LESS_THAN with 0 is signed A < B, LESS_THAN_INVERTED with 1 signed A >= B, LOWER_OR_EQUAL with 0
// unsigned A <= B, LOWER_OR_EQUAL_INVERTED with 1 unsigned A > B. The other relations swap the
// sides: unsigned 3 < 5 becomes A = 5, B = 3 and asks for A > B.
Setup SetupOf(int32_t kind, bool isSigned) {
    switch (kind) {
    case IN_EQUALS_TEST:
        return {condition::ZERO, 1, false};
    case IN_NOT_EQUALS_TEST:
        return {condition::ZERO, 0, false};
    case IN_LESS_THAN_TEST:
        return isSigned ? Setup{condition::LESS_THAN, 0, false}
                        : Setup{condition::LOWER_OR_EQUAL_INVERTED, 1, true};
    case IN_LESS_THAN_EQUALS_TEST:
        return isSigned ? Setup{condition::LESS_THAN_INVERTED, 1, true}
                        : Setup{condition::LOWER_OR_EQUAL, 0, false};
    case IN_GREATER_THAN_TEST:
        return isSigned ? Setup{condition::LESS_THAN, 0, true}
                        : Setup{condition::LOWER_OR_EQUAL_INVERTED, 1, false};
    default:
        return isSigned ? Setup{condition::LESS_THAN_INVERTED, 1, false}
                        : Setup{condition::LOWER_OR_EQUAL, 0, true};
    }
}

// Non-zero bits within one byte.
bool InOneByte(int32_t c) {
    // Only the low 24 bits count. 0x120000 passes and so does 0, but 0x012000 does not, because
    // its bits are spread over two bytes.
    const uint32_t v = static_cast<uint32_t>(c) & 0xFFFFFFu;
    return (v & 0xFFFFu) == 0 || (v & 0xFF00FFu) == 0 || (v & 0xFFFF00u) == 0;
}

// The operand's value in a register that a B-bus field reaches.
bool IntoBBus(G& g, CodeGenOperand& o, IntermediateNode* node) {
    ReadValue(g, o, node);
    if (o.reg < 0)
        return false;
    if (IsBBusSource(o.reg))
        return true;
    const int32_t to = MoveToBBusSource(g, node, o.reg);
    if (to < 0)
        return false;
    // The old register goes back unless a variable lives in it. The operand then describes the
    // copy and forgets the variable, so that the copy is later released like any temporary.
    FreeOperandRegister(g, o);
    o.reg = to;
    o.isRegisterVariable = 0;
    o.inRegister = 1;
    o.inMemory = 0;
    o.symbol = nullptr;
    return true;
}

// A comparison against a constant folds a condition operand without an instruction. Only a constant
// sibling leaves the condition's flags alone until then.
bool FoldedAbove(const IntermediateNode* node) {
    const IntermediateNode* parent = ParentOf(node);
    if (!parent || !IsTestKind(parent->kind) || parent->CountChildren() != 2)
        return false;
    const IntermediateNode* first = parent->FirstChild();
    const IntermediateNode* sibling = first == node ? first->Next() : first;
    return sibling && sibling->kind == IN_CONST;
}

// Kinds 59 to 64.
class Comparison : public Node_Code {
public:
    // testCount is raised while the operands are generated and lowered again in Complete.
    bool Generate(G& g, IntermediateNode*) override {
        ++g.testCount;
        return true;
    }
    bool Complete(G& g, IntermediateNode* node) override {
        --g.testCount;
        const int32_t kind = node->kind;
        CodeGenOperand& l = g.Top(1);
        CodeGenOperand& r = g.Top(0);
        // 1.
        for (CodeGenOperand* o : {&l, &r})
            if (o->isChannelField && !FieldToCondition(g, *o, node, NOT_TESTABLE_IN_COMPARISON)) {
                // After a field that cannot be tested both operands are still replaced by one
                // result, so the stack keeps its expected depth.
                Result(g, node);
                return true;
            }
        // 2.
        if ((l.isCondition && IsUnloadedConstant(r)) || (r.isCondition && IsUnloadedConstant(l))) {
            FoldAgainstConstant(g, node);
            return true;
        }
        // 3.
        for (CodeGenOperand* o : {&l, &r})
            if (o->isCondition)
                ConditionToValue(g, node, *o);
        // 4.
        if (IsUnloadedConstant(l) && IsUnloadedConstant(r)) {
            // 3 < 5 gives CONSTANT with sense 0, the always-true form; 5 < 3 gives sense 1, always
            // false. The result stays a condition, and no instruction is written.
            const bool truth = Compare(kind, l.constant, r.constant);
            g.Pop();
            MakeCondition(g.Top(), node, condition::CONSTANT, truth ? 0 : 1);
            return true;
        }
        // 5.
        const bool isSigned = IsSignedRaw(l.rawType) && IsSignedRaw(r.rawType);
        Setup s = SetupOf(kind, isSigned);
        bool made = true;
        // Equality with a one-byte constant, zero included, uses exclusive-or. An ordered
        // comparison with zero needs just the flags of one operand. What remains is a subtraction.
        if ((kind == IN_EQUALS_TEST || kind == IN_NOT_EQUALS_TEST) &&
            ((IsUnloadedConstant(r) && InOneByte(r.constant)) ||
             (IsUnloadedConstant(l) && InOneByte(l.constant))))
            made = ExclusiveOr(g, node, IsUnloadedConstant(r) ? r : l, IsUnloadedConstant(r) ? l : r);
        else if (kind != IN_EQUALS_TEST && kind != IN_NOT_EQUALS_TEST &&
                 ((IsUnloadedConstant(r) && r.constant == 0) || (IsUnloadedConstant(l) && l.constant == 0)))
            made = AgainstZero(g, node, s);
        else
            made = Subtract(g, node, s);
        // Registers are released after the instruction that reads them is written, and on failure
        // too, which leaves a result without a register.
        Result(g, node);
        if (made) {
            MakeCondition(g.Top(), node, s.kind, s.sense);
            InvalidateFlags(g);
            // The condition stays in the flags if the parent branches on it or will fold it
            // against a constant. Otherwise it is saved into a register now, before code that
            // follows can overwrite the flags.
            if (!KeepsCondition(ParentKind(node), true) && !FoldedAbove(node))
                ConditionToValue(g, node, g.Top());
        }
        return true;
    }

private:
    // Both operands give way to one cleared result of the node.
    static void Result(G& g, IntermediateNode* node) {
        FreeOperandRegister(g, g.Top());
        g.Pop();
        FreeOperandRegister(g, g.Top());
        ClearToValue(g.Top(), node, node->rawType);
    }

    // A condition against a constant: the condition itself, inverted, or always true or false.
    static void FoldAgainstConstant(G& g, IntermediateNode* node) {
        const bool conditionLeft = g.Top(1).isCondition && IsUnloadedConstant(g.Top(0));
        CodeGenOperand& c = conditionLeft ? g.Top(1) : g.Top(0);
        const CodeGenOperand& k = conditionLeft ? g.Top(0) : g.Top(1);
        const bool isSigned = IsSignedRaw(k.rawType);
        // An unsigned constant is widened without its sign, so a stored -1 compares as 4294967295
        // and not as less than 0.
        const int64_t constant = isSigned ? int64_t{k.constant} : int64_t{static_cast<uint32_t>(k.constant)};
        // A condition is worth 0 or 1, so both outcomes are tried. For c == 0 the truths are 1 and
        // 0, which inverts c. For c != 0 they are 0 and 1, which keeps c. For c < 2 both are 1,
        // and the result is always true.
        bool truth[2];
        for (int32_t t = 0; t < 2; ++t)
            truth[t] = conditionLeft ? Compare(node->kind, t, constant) : Compare(node->kind, constant, t);
        // Copied before the pop, because the condition may be in the very slot that goes away when
        // the constant is on the left.
        CodeGenOperand result = c;
        if (truth[0] == truth[1]) {
            MakeCondition(result, node, condition::CONSTANT, truth[0] ? 0 : 1);
        } else if (!truth[1]) {
            result.conditionSense ^= 1;
        }
        result.node = node;
        result.rawType = node->rawType;
        FreeOperandRegister(g, k);
        g.Pop();
        g.Top() = result;
    }

    // x == c for a constant c whose bits lie in one byte: x exclusive-or c sets z.
    static bool ExclusiveOr(G& g, IntermediateNode* node, CodeGenOperand& c, CodeGenOperand& x) {
        ReadValue(g, x, node);
        if (x.reg < 0)
            return false;
        // The value must sit in a register the instruction can name on the A bus beside an
        // immediate; if not, it is moved to one that a B-bus field reaches.
        if (!IsCompactABusSource(x.reg) && !IntoBBus(g, x, node))
            return false;
        int32_t destination = kNil;
        const bool variableInMemory = x.symbol && !x.symbol->m_isRegister;
        // The width comes from the constant's type, not from that of x.
        const int32_t width = RawWidth(c.rawType);
        if (!variableInMemory && (width == 1 || width == 2) && x.reg != reg::P && !IsPartOfP(x.reg)) {
            destination = width == 1 ? reg::P_31_24 : reg::P_15_0;
            if (!MakePAvailable(g, node, destination))
                return false;
        }
        return g.Access().MoveRegister(g, node, destination, x.reg, alu::XOR,
                                       static_cast<int32_t>(static_cast<uint32_t>(c.constant) & 0xFFFFFFu), 0,
                                       nullptr, true) == 0;
    }

    // An ordered comparison with 0 on one side: a flag-setting move of the other, or 0 minus it.
    static bool AgainstZero(G& g, IntermediateNode* node, Setup& s) {
        CodeGenOperand& l = g.Top(1);
        CodeGenOperand& r = g.Top(0);
        // B is the zero when A is the variable, and the other way round. Unsigned 0 < x reverses
        // to A = x, so it asks for x > 0 and ends as ZERO with sense 0, x != 0. Unsigned x < 0
        // reverses to A = 0 and is folded to always false further down.
        CodeGenOperand& a = s.reversed ? r : l;
        CodeGenOperand& b = s.reversed ? l : r;
        const bool aIsZero = IsUnloadedConstant(a) && a.constant == 0;
        if (!aIsZero) {
            // A is the variable.
            ReadValue(g, a, node);
            if (a.reg < 0)
                return false;
            int32_t destination = FlagDestination(a.rawType);
            if (a.reg == reg::P || IsPartOfP(a.reg))
                destination = kNil;
            if (!MakePAvailable(g, node, destination))
                return false;
            if (g.Access().MoveRegister(g, node, destination, a.reg, alu::ADD, 0, 0, nullptr, true) != 0)
                return false;
            // After a plain move the flags describe A itself, so signed A < 0 is just the negative
            // flag. LESS_THAN with sense 0 becomes NEGATIVE with sense 1, and its opposite ends
            // with sense 0.
            if (s.kind == condition::LESS_THAN || s.kind == condition::LESS_THAN_INVERTED) {
                s.kind = condition::NEGATIVE;
                s.sense ^= 1;
            } else if (s.kind == condition::LOWER_OR_EQUAL_INVERTED) {
                s.kind = condition::ZERO;
                s.sense ^= 1;
            }
            return true;
        }
        if (s.kind == condition::LOWER_OR_EQUAL_INVERTED) {
            // Unsigned 0 > x: never.
            s.kind = condition::CONSTANT;
            s.sense = 1;
            return true;
        }
        // 0 - B keeps its overflow, which the less-than condition reads: 0 < -8388608 is false.
        if (!IntoBBus(g, b, node))
            return false;
        return g.Access().AluRegisterRegister(g, node, kNil, reg::ZERO, b.reg, alu::SUBTRACT, false, true) ==
               0;
    }

    // A - B (or A + (-c) for an equality with a negative constant), the flags sampled.
    static bool Subtract(G& g, IntermediateNode* node, Setup& s) {
        CodeGenOperand* a = s.reversed ? &g.Top(0) : &g.Top(1);
        CodeGenOperand* b = s.reversed ? &g.Top(1) : &g.Top(0);
        int32_t operation = alu::SUBTRACT;
        const bool equality = s.kind == condition::ZERO;
        if (equality) {
            // A negative constant on either side can be turned into an addition, because only z
            // matters and the sum does not depend on the order. x == -300 is written as x + 300,
            // which is zero exactly for x = -300.
            CodeGenOperand* negative = IsUnloadedConstant(*b) && b->constant < 0   ? b
                                       : IsUnloadedConstant(*a) && a->constant < 0 ? a
                                                                                   : nullptr;
            if (negative) {
                negative->constant = -negative->constant;
                operation = alu::ADD;
            }
        }
        ReadValue(g, *a, node);
        ReadValue(g, *b, node);
        if (a->reg < 0 || b->reg < 0)
            return false;
        // A > B is the same as B - A needing a borrow: for 5 > 3, 3 - 5 sets the carry. The swap
        // is made when A can go on the B bus, and a plain carry condition can later become a value
        // in a single instruction.
        if (s.kind == condition::LOWER_OR_EQUAL_INVERTED && IsBBusSource(a->reg)) {
            std::swap(a, b);
            s.kind = condition::CARRY;
        }
        if (!IntoBBus(g, *b, node))
            return false;
        // Decided after the swap and the move above, since both can change the registers. If
        // either operand is in p the result goes to nil, because making p available could move
        // that operand away before it is read.
        int32_t destination = FlagDestination(a->rawType);
        if (a->reg == reg::P || IsPartOfP(a->reg) || b->reg == reg::P || IsPartOfP(b->reg))
            destination = kNil;
        if (!MakePAvailable(g, node, destination))
            return false;
        return g.Access().AluRegisterRegister(g, node, destination, a->reg, b->reg, operation, false, true) ==
               0;
    }
};

// The value of a logical operation in a new temporary, through its labels.
int32_t LogicalTemporary(G& g, IntermediateNode* node) {
    const int32_t r = RequestTempRegister(g, node);
    if (r < 0)
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
    return r;
}

// Without a register the load is skipped; the error was already reported when the request failed.
void LoadTruth(G& g, IntermediateNode* node, int32_t r, int32_t value) {
    if (r >= 0)
        g.Access().LoadConstant(g, node, r, value, 0, nullptr, true);
}

// Kinds 54 and 55: and branches to its false target when an operand is false, or to its true target.
class Logical : public Node_Code {
public:
    // Visits both children itself and returns with the result on the stack. For a && b as a value,
    // a false a or b jumps to the FALSE label. Falling past both reaches OP2_TRUE, which loads 1
    // and jumps to DONE, while FALSE loads 0. An or works the same way with the truths exchanged.
    bool Generate(G& g, IntermediateNode* node) override {
        if (node->CountChildren() < 2)
            return true;
        const bool isAnd = node->kind == IN_LOGICAL_AND;
        const int32_t n = isAnd ? g.andCounter++ : g.orCounter++;
        // True when an enclosing test supplies targets. The operands then jump straight to those
        // and no 0 or 1 is made: in (a && b) || d a false a goes to the or's label after its first
        // operand.
        const bool c = IsConditionChild(node) && !g.trueTargets.empty();
        // Copied now, because after the push below the back of each list is this node's own
        // target.
        const std::string enclosingTrue = c ? g.trueTargets.back() : std::string();
        const std::string enclosingFalse = c ? g.falseTargets.back() : std::string();
        // The label the whole jumps to when it is decided (FALSE for and, TRUE for or), the label after
        // the first operand, the one after the second, and the end.
        const std::string decided = Local(g, node, isAnd ? "LOGICAL_AND_FALSE_%d" : "LOGICAL_OR_TRUE_%d", n);
        const std::string after1 =
            Local(g, node, isAnd ? "LOGICAL_AND_OP1_TRUE_%d" : "LOGICAL_OR_OP1_FALSE_%d", n);
        const std::string after2 =
            Local(g, node, isAnd ? "LOGICAL_AND_OP2_TRUE_%d" : "LOGICAL_OR_OP2_FALSE_%d", n);
        const std::string done = Local(g, node, isAnd ? "LOGICAL_AND_DONE_%d" : "LOGICAL_OR_DONE_%d", n);
        const std::string& decidedTarget = c ? (isAnd ? enclosingFalse : enclosingTrue) : decided;
        if (isAnd)
            g.PushBranchTargets(after1, decidedTarget);
        else
            g.PushBranchTargets(decidedTarget, after1);
        // A child that leaves nothing on the stack is recognised by the count not rising above
        // this.
        const int32_t base = g.operandCount;
        // The value of a decided whole: the constant 0 for and, 1 for or.
        const int32_t decidedValue = isAnd ? 0 : 1;
        for (int32_t index = 0; index < 2; ++index) {
            if (index == 1) {
                g.DefineLabel(after1.c_str());
                // For the second operand the undecided side leads out of the whole expression and
                // no longer to the second operand.
                const std::string& next = c ? (isAnd ? enclosingTrue : enclosingFalse) : after2;
                (isAnd ? g.trueTargets : g.falseTargets).back() = next;
            }
            // Control can arrive here from several jumps, and code written earlier says nothing
            // about this operand's value.
            InvalidateFlags(g);
            g.conditionContext = 1;
            g.VisitChild(node, index);
            g.conditionContext = 0;
            if (g.Skipping())
                return false;
            if (g.operandCount <= base) {
                continue;
            }
            CodeGenOperand& x = g.Top();
            if (IsUnloadedConstant(x)) {
                // A zero decides an and, a non-zero constant decides an or. A constant that does
                // not decide is simply dropped, and the other operand settles the result.
                const bool decides = (x.constant != 0) == !isAnd;
                g.Pop();
                if (!decides)
                    continue;
                if (index == 0 && !c) {
                    // The whole is known: the right operand is not generated.
                    const int32_t r = LogicalTemporary(g, node);
                    LoadTruth(g, node, r, decidedValue);
                    PushValue(g, node, r);
                } else {
                    // A deciding constant jumps to the target. As the first operand it also ends
                    // the node, so a placeholder is pushed here; as the second it goes on, and the
                    // common end below pushes the result.
                    g.EmitJump(decidedTarget.c_str(), node);
                    if (index == 0)
                        PushBranched(g, node);
                }
                if (index == 0) {
                    g.PopBranchTargets();
                    return false;
                }
                continue;
            }
            // An operand that is itself a logical expression has already jumped to the targets
            // given to it, so a second branch would be wrong.
            if (!(x.isCondition && x.branched))
                BranchOnCondition(g, node, x, decidedTarget.c_str(), !isAnd);
            FreeOperandRegister(g, g.Top());
            g.Pop();
        }
        // Reaching this point means neither operand decided, so control goes to the other
        // enclosing target: true for an and, false for an or.
        if (c) {
            g.EmitJump((isAnd ? enclosingTrue : enclosingFalse).c_str(), node);
            PushBranched(g, node);
        } else {
            g.DefineLabel(after2.c_str());
            // One register serves both paths, so the value is in the same place whichever way DONE
            // is reached.
            const int32_t r = LogicalTemporary(g, node);
            LoadTruth(g, node, r, 1 - decidedValue);
            g.EmitJump(done.c_str(), node);
            g.DefineLabel(decided.c_str());
            LoadTruth(g, node, r, decidedValue);
            g.DefineLabel(done.c_str());
            PushValue(g, node, r);
        }
        g.PopBranchTargets();
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }

private:
    // Tells the parent that all jumps are written and no truth is left to test. The branched mark
    // is set after MakeCondition, which clears the operand.
    static void PushBranched(G& g, IntermediateNode* node) {
        CodeGenOperand& o = g.Push(node);
        MakeCondition(o, node, condition::CONSTANT, 1);
        o.branched = 1;
        o.rawType = RT_S24;
    }
    // The register result; without a register (after 510) a cleared one.
    static void PushValue(G& g, IntermediateNode* node, int32_t r) {
        CodeGenOperand& o = g.Push(node);
        o.rawType = RT_S24;
        if (r >= 0) {
            o.reg = r;
            o.inRegister = 1;
        }
    }
};

// Kind 65.
class Conditional : public Node_Code {
public:
    // Writes the condition, the true arm, a jump to DONE, the false arm, then DONE. Both arms
    // leave their value in one shared register. The children are visited here, and the result is
    // already on the stack on return.
    bool Generate(G& g, IntermediateNode* node) override {
        const int32_t n = g.condExprCounter++;
        const std::string whenTrue = Local(g, node, "COND_EXPR_TRUE_%d", n);
        const std::string whenFalse = Local(g, node, "COND_EXPR_FALSE_%d", n);
        const std::string done = Local(g, node, "COND_EXPR_DONE_%d", n);
        const int32_t base = g.operandCount;
        g.PushBranchTargets(whenTrue, whenFalse);
        InvalidateFlags(g);
        g.conditionContext = 1;
        g.VisitChild(node, 0);
        g.conditionContext = 0;
        // The targets belong to the condition alone and are removed before the arms are generated.
        g.PopBranchTargets();
        if (g.Skipping())
            return false;
        if (g.operandCount > base) {
            CodeGenOperand& condition = g.Top();
            // With a constant condition just the chosen arm is generated, child 1 for non-zero and
            // child 2 for zero, and its operand serves directly as the result. No labels or jumps
            // are written.
            if (IsUnloadedConstant(condition)) {
                const int32_t chosen = condition.constant != 0 ? 1 : 2;
                g.Pop();
                g.VisitChild(node, chosen);
                return false;
            }
            // Only the false side needs a jump, since the true arm follows directly. A branched
            // condition has already jumped to one of the two labels.
            if (!(condition.isCondition && condition.branched))
                BranchOnCondition(g, node, condition, whenFalse.c_str(), false);
            FreeOperandRegister(g, g.Top());
            g.Pop();
        }
        const bool isVoid = node->rawType == RT_VOID;
        const bool wide = Is32BitRawType(node->rawType);
        int32_t result = -1;
        bool failed = false;
        g.DefineLabel(whenTrue.c_str());
        g.VisitChild(node, 1);
        if (g.Skipping())
            return false;
        if (!isVoid)
            failed = !Place(g, node, base, wide, result);
        g.EmitJump(done.c_str(), node);
        g.DefineLabel(whenFalse.c_str());
        g.VisitChild(node, 2);
        if (g.Skipping())
            return false;
        // After a failed first arm the second is still generated, but its value is not placed; the
        // loop below drops it.
        if (!isVoid && !failed)
            failed = !Place(g, node, base, wide, result);
        g.DefineLabel(done.c_str());
        // The flags describe the condition, or one path's value at best.
        InvalidateFlags(g);
        if (isVoid) {
            // Values of void operands are nobody's.
            while (g.operandCount > base) {
                FreeOperandRegister(g, g.Top());
                g.Pop();
            }
            return false;
        }
        while (g.operandCount > base) {
            FreeOperandRegister(g, g.Top());
            g.Pop();
        }
        CodeGenOperand& o = g.Push(node);
        o.rawType = node->rawType;
        IntermediateNodeCodeGenAction::SetOperandType(o, node->type);
        if (!failed && result >= 0) {
            // Place released the register so that the second arm could use it. It is claimed again
            // now that both values are in it and the result owns it.
            g.Registers().Claim(result);
            o.reg = result;
            o.inRegister = 1;
        }
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }

private:
    // The value on top moved into the result register (chosen at the first value), its own register given
    // back and the operand dropped. False after 510.
    static bool Place(G& g, IntermediateNode* node, int32_t base, bool wide, int32_t& result) {
        // An arm without a value has nothing to place and does not count as a failure.
        if (g.operandCount <= base)
            return true;
        CodeGenOperand& v = g.Top();
        if (v.isCondition || v.isChannelField)
            ConditionToValue(g, node, v);
        else
            ReadValue(g, v, node);
        if (result < 0) {
            if (wide) {
                // A 32-bit result lives in p. If the value is already there p is taken as it is,
                // because requesting it could move the value out.
                if (v.reg != reg::P && v.reg != reg::P_31_0)
                    result = RequestRegisterP(g, node);
                else
                    result = reg::P;
            } else {
                result = RequestTempRegister(g, node);
            }
            if (result < 0) {
                if (!wide)
                    g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
                FreeOperandRegister(g, g.Top());
                g.Pop();
                return false;
            }
            // The other value goes into the same register on its own path.
            g.Registers().Free(result);
        }
        CodeGenOperand& value = g.Top();
        // P_31_0 and P name the same register here; treating them as one avoids a needless move of
        // p onto itself.
        const int32_t from = value.reg == reg::P_31_0 ? reg::P : value.reg;
        if (from >= 0 && from != result)
            g.EmitMove(node, result, from);
        // A value already in the result register is not released, since that register carries the
        // result and Generate settles its ownership after both arms.
        if (from != result)
            FreeOperandRegister(g, value);
        g.Pop();
        return true;
    }
};

// One shared object per class is enough: these classes add no fields and keep their state in the
// generator and in locals, so nested expressions can go through the same object.
Logical_Not g_not;
Logical g_logical;
Comparison g_comparison;
Conditional g_conditional;

} // namespace

// Hands out the shared objects, which the caller does not own. A kind handled elsewhere gives
// null, so the result must be checked before use.
Node_Code* ConditionKindCode(int32_t kind) {
    switch (kind) {
    case IN_LOGICAL_NOT:
        return &g_not;
    case IN_LOGICAL_AND:
    case IN_LOGICAL_OR:
        return &g_logical;
    case IN_EQUALS_TEST:
    case IN_NOT_EQUALS_TEST:
    case IN_LESS_THAN_TEST:
    case IN_LESS_THAN_EQUALS_TEST:
    case IN_GREATER_THAN_TEST:
    case IN_GREATER_THAN_EQUALS_TEST:
        return &g_comparison;
    case IN_CONDITIONAL:
        return &g_conditional;
    default:
        return nullptr;
    }
}

} // namespace codegen
