/*
 * Turns expression nodes into eTPU instructions by way of a stack of operand descriptors: a leaf
 * pushes one, an operator finds its children's on top and puts its own result in their place.
 * Kinds whose Generate returns true do their work in Complete, once the children's operands are
 * there; the others visit the children themselves in the order they need. A source register is
 * usually given back just before the result's register is requested, so the result may reuse it,
 * while the operand still names it for the instruction. What is known of the condition codes is
 * kept in g.statementFlags and must be cleared by code that disturbs them. The constructor ties
 * node kinds to their objects and Install hands these to the action; GenerateAluIntrinsic, at the
 * end, serves the arithmetic intrinsics on the same stack.
 */
#include "toolchain/cc/codegen/Expression_Code.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Constant_Table_Function.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

constexpr const char* OUT_OF_TEMPORARIES =
    "out of temporary registers; try reducing register allocation with -optDis=0x0010";
// The conditionCode of an operand whose truth is a branch test; the test itself is in
// conditionAux.
constexpr int32_t CONDITION_BRANCH = 8;
// The shift codes go to EmitShift, not to the ALU calls, so they need to differ from each other
// but not from the codes of the multiply-divide operations or the ALU.
constexpr int32_t SHIFT_LEFT = 8;
constexpr int32_t SHIFT_RIGHT = 9;
// The binary operation's message group, with a text of our own for a constant quotient or remainder that
// C leaves undefined.
constexpr int32_t UNDEFINED_DIVISION = 430;

IntermediateNode* ParentOf(const IntermediateNode* node) {
    return node ? static_cast<IntermediateNode*>(node->GetParent()) : nullptr;
}

// Gives -1 for a node without a parent, which equals no node kind, so callers can compare the
// result without a test of their own.
int32_t ParentKind(const IntermediateNode* node) {
    const IntermediateNode* parent = ParentOf(node);
    return parent ? parent->kind : -1;
}

// A zero entry says that the flag tells nothing about the last value. Code that may leave the
// condition codes changed has to come through here, or a later test could rely on flags of an
// older result.
void InvalidateFlags(G& g) {
    for (int32_t& flag : g.statementFlags)
        flag = 0;
}

// An enumerator's operand is a constant too, but its value is already in a register and marked
// constantLoaded. Testing isConstant alone would fold it or load it a second time.
bool IsUnloadedConstant(const CodeGenOperand& o) {
    return o.isConstant && !o.constantLoaded;
}

// Whether the register holds the value of a register variable of the function: never freed here.
bool HoldsVariable(G& g, const CodeGenOperand& o) {
    // The register number is looked up as well as the flag, because an operand may name a
    // variable's register without being marked as a register variable, for example after its flags
    // were rewritten.
    return o.isRegisterVariable || (o.reg >= 0 && FindRegisterVariableInScope(g.currentScope, o.reg));
}

// The operand keeps its register number after the release. Callers rely on that: they free the
// sources, request the result and then still name the sources in the instruction. No other
// allocation may come between, or a source could be overwritten before it is read.
void FreeOperandRegister(G& g, const CodeGenOperand& o) {
    if (o.reg >= 0 && !HoldsVariable(g, o))
        g.Registers().Free(o.reg);
}

// Drops the top operand, its register given back.
void Drop(G& g) {
    FreeOperandRegister(g, g.Top());
    g.Pop();
}

// The width in bytes of an integer or fraction raw type. Anything not listed gives 0, which
// differs from the size of a sized register, so KeepFlagsOnlyAtWidth drops the flags for it.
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
    case RT_U24:
    case RT_S24:
    case RT_UFRACT24:
    case RT_SFRACT24:
        return 3;
    default:
        return 0;
    }
}

// The flags describe the result only when its register is as wide as its raw type.
void KeepFlagsOnlyAtWidth(G& g, int32_t reg, int32_t raw) {
    // An RT_U8 sum of 0xFF and 1 shows why: in a 3-byte register it is 0x100, which is not zero,
    // although the 8-bit value is 0. A test on the zero flag would then go the wrong way.
    if (RegisterSize(reg) != RawWidth(raw))
        InvalidateFlags(g);
}

// A new temporary; the message when none is left.
int32_t Temporary(G& g, IntermediateNode* node, const char* message = NO_TEMPORARY_LEFT) {
    // The result is negative when nothing was left, with the error already reported. Callers must
    // test it before they emit code, but still leave their operand on the stack.
    const int32_t r = RequestTempRegister(g, node);
    if (r < 0)
        g.Report(510, node, CC_SEV_ERROR, "%s", message);
    return r;
}

// Unlike Temporary this reports nothing, so a caller can try a narrower register class and fall
// back, or word its own message.
int32_t Allocate(G& g, int32_t filter) {
    return g.Registers().Allocate(order::TEMPORARY, filter);
}

// A 32-bit leaf or result may stand only where it is assigned, addressed, passed or kept 32 bits wide.
void Check32BitRule(G& g, IntermediateNode* node, int32_t raw) {
    // Called once per node that yields a value, with the node's own raw type. Types that are not
    // 32 bits wide pass at once, and a node without a parent gets the error.
    if (!Is32BitRawType(raw))
        return;
    const IntermediateNode* parent = ParentOf(node);
    if (parent) {
        const int32_t kind = parent->kind;
        if (kind == IN_ASSIGNMENT || kind == IN_UNARY_ADDRESS || kind == IN_FUNCTION_CALL ||
            (kind == IN_TYPE_CONVERSION && Is32BitRawType(parent->rawType)))
            return;
        // A value of a 32-bit conditional expression, which ends in p.
        if (kind == IN_CONDITIONAL && Is32BitRawType(parent->rawType) && node != parent->FirstChild())
            return;
    }
    g.Report(406, node, CC_SEV_ERROR, "32-bit data types only allowed in assignment operations");
}

// The value of the operand into a register, a constant through the constant load.
void Read(G& g, CodeGenOperand& o, IntermediateNode* node) {
    // The order of the tests matters: a constant has no place in memory to load from, and an
    // operand with just a symbol counts as memory only while no register or condition holds it. A
    // value already in a register passes through unchanged, so reading twice costs nothing.
    if (IsUnloadedConstant(o))
        LoadConstantToRegister(g, node, o);
    else if (o.inMemory || (!o.inRegister && !o.isRegisterVariable && !o.isCondition && o.symbol))
        LoadOperand(g, o, node);
    else if (o.isCondition)
        g.Access().ConditionToValue(g, node, o);
}

// Where a datum of the type starts in its word when nothing else says.
int32_t InWordOffset(const SymbolType* type) {
    // Gives -1 when the type or its size is unknown. A datum smaller than a word is taken to end
    // at the word's last byte: size 1 starts at byte 3, size 2 at byte 2 and size 3 at byte 1.
    // From 4 bytes on the recorded word offset is used.
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (!t || t->m_size <= 0)
        return -1;
    if (t->m_size >= 4)
        return t->m_wordOffset & 3;
    return 4 - t->m_size;
}

int32_t TypeSize(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    return t ? t->m_size : 0;
}

// A bit field's record counts its offset in bits; its storage unit's record in bytes.
int32_t StorageUnitOffset(const SymbolType* type) {
    // Gives 0 for a type that is not a bit field, so callers can add the result without a test. An
    // offset of the unit that is not positive counts as 0 as well.
    if (!type || type->m_kind != KIND_BITFIELD || !type->m_baseType)
        return 0;
    return type->m_baseType->m_offset > 0 ? type->m_baseType->m_offset : 0;
}

// The register of a cache temporary.
int32_t CacheRegister(const Symbol* temporary) {
    return temporary ? temporary->m_location : -1;
}

void CopyIntoCache(G& g, IntermediateNode* node, int32_t from) {
    // The mark is on the first occurrence of a cached expression. The value is copied into the
    // cache's register and also stays where it is, so the current use goes on with its own
    // register. Without a mark, or after a failed computation with a register of -1, nothing is
    // emitted.
    Symbol* cache = std::as_const(*node).Code().cacheStore;
    if (!cache || from < 0)
        return;
    const int32_t r = RequestSpecificRegister(g, node, CacheRegister(cache));
    if (r >= 0)
        g.EmitMove(node, r, from);
}

// A cleared operand for the node in the place of what an error left behind.
void ClearToResult(CodeGenOperand& o, IntermediateNode* node) {
    // Clear forgets the register as well, so a caller that owns one has to free it first. The node
    // and its raw type are set again because the consumers of the operand read them.
    o.Clear();
    o.node = node;
    o.rawType = node ? node->rawType : int32_t{RT_VOID};
}

// The condition-code register's fields, in the order the front end numbers them, and the branch
// condition that tests each.
constexpr int32_t kCcConditions[] = {EIV_BCC_V,
                                     EIV_BCC_N,
                                     EIV_BCC_CFLAG,
                                     EIV_BCC_Z,
                                     EIV_BCC_MV,
                                     EIV_BCC_MN,
                                     EIV_BCC_MC,
                                     EIV_BCC_MZ,
                                     EIV_BCC_MAC_BUSY,
                                     EIV_BCC_LESS_THAN,
                                     EIV_BCC_LOWER_OR_EQUAL,
                                     EIV_BCC_SEMAPHORE_LOCK};

// The operand stops being a value and becomes a pending test. Its register is forgotten here, not
// freed, so the caller must have released it; with -1 in place a later release does nothing.
void MakeBranchCondition(CodeGenOperand& o, int32_t condition) {
    o.isCondition = 1;
    o.conditionCode = CONDITION_BRANCH;
    o.conditionAux = condition;
    o.conditionSense = 1;
    o.branched = 0;
    o.inRegister = 0;
    o.inMemory = 0;
    o.reg = -1;
}

// A pointer to the structure counts too, so both member operators reach it. The built-in mark is
// required along with the name, which keeps a user's own structure of that name an ordinary one.
bool IsConditionCodeStructure(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (t && t->m_kind == KIND_POINTER)
        t = SymbolType::SkipTypedefs(t->m_baseType);
    return t && t->m_builtIn && t->m_name && std::strcmp(t->m_name, "_CC") == 0;
}

// A channel-field operand used as a value: a testable field is its branch condition; any other is 910.
// False after the error.
bool ChannelFieldToCondition(G& g, CodeGenOperand& o, IntermediateNode* node) {
    if (!o.isChannelField)
        return true;
    const auto* row = static_cast<const ChannelFieldRow*>(o.channelField);
    // The row may be null for a field that has no descriptor; that case ends in the message with
    // an empty name.
    if (row && row->testable) {
        MakeBranchCondition(o, row->test);
        o.isChannelField = 0;
        return true;
    }
    // No field is readable as a value: the descriptor's last flag marks fields that share an instruction
    // field.
    g.Report(910, node, CC_SEV_ERROR, "specified channel field '%s' not readable or testable on %s target",
             row && row->name ? row->name : "", g.Helper().settings.TargetName());
    return false;
}

// The table's function, named with the function when the table is a static of one of its blocks (the file's
// variables are in no block).
std::string TableFunctionName(G& g, const Symbol* table) {
    // The scopes are searched from the innermost outwards. A table found in one of them gets the
    // current function's symbol in its name, so equally named statics of two functions get
    // different functions.
    for (ScopeBlock* s = g.currentScope; s; s = s->m_parent)
        if (IsDeclaredInScope(s, table))
            return ConstantTableFunctionName(table, g.functionSymbol);
    return ConstantTableFunctionName(table, nullptr);
}

// The element of a constant table, B below its index: a call of the table's function with the index in
// p_31_24; the value comes back in a, in B's place.
void ReadConstantTable(G& g, bool constantIndex, IntermediateNode* node) {
    // The index is passed in p_31_24, a part of p, so p has to be obtained unless the base or the
    // index already sits in it. Without p nothing is emitted and the operands stay as they were
    // for the caller to release.
    const bool indexInP = !constantIndex && g.Top(0).reg == reg::P;
    if (g.Top(1).reg != reg::P && !indexInP && RequestRegisterP(g, node) < 0)
        return;
    g.Registers().Free(reg::P);
    CodeGenOperand& b = g.Top(1);
    CodeGenOperand& index = g.Top(0);
    if (constantIndex) {
        // The caller has already added a constant index to b.offset, so the offset is the whole
        // index. With an offset of 2 and an index of 3, 5 is loaded.
        g.Access().LoadConstant(g, node, reg::P_31_24, b.offset, 0, nullptr, false);
    } else {
        g.EmitMove(node, reg::P_31_24, index.reg);
        FreeOperandRegister(g, index);
        // The caller releases this operand again before it pops it. The -1 keeps it from giving
        // the register back a second time, when it may already have a new owner.
        index.reg = -1;
    }
    // The call returns its value in a, so a must be empty by then. This comes after the index was
    // moved to p_31_24, because the index could itself have been in a.
    FreeRegisterA(g, node);
    const std::string name = TableFunctionName(g, b.symbol);
    if (BuildBranch(g.instruction, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, true, name.c_str(), g.Texts(),
                    g.atomicAccumulate != 0) != 0)
        g.ReportBuilderFailure(node);
    else if (!g.atomicAccumulate)
        g.WriteInstruction();
    g.Registers().Claim(reg::A);
    CodeGenOperand& result = g.Top(1);
    result.Clear();
    result.reg = reg::A;
    result.inRegister = 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Operation codes and folding.

int32_t OperationCode(int32_t kind) {
    // The codes belong to three different receivers: 0 to 2 go to EmitMduOperation, the shift
    // codes to EmitShift and the rest to the ALU calls. A compound assignment is first mapped to
    // its binary kind, so IN_ASSIGN_SUB gives alu::SUBTRACT; the recursion ends there because the
    // mapped kinds have cases of their own. An unknown kind gives -1.
    switch (kind) {
    case IN_ADD_OP:
        return alu::ADD;
    case IN_SUB_OP:
        return alu::SUBTRACT;
    case IN_MUL_OP:
        return 0;
    case IN_DIV_OP:
        return 1;
    case IN_MOD_OP:
        return 2;
    case IN_BITWISE_AND_OP:
        return alu::AND;
    case IN_BITWISE_XOR_OP:
        return alu::XOR;
    case IN_BITWISE_OR_OP:
        return alu::OR;
    case IN_SHIFT_LEFT_OP:
    case IN_SHIFT_LEFT_PLUS_OP:
        return SHIFT_LEFT;
    case IN_SHIFT_RIGHT_OP:
        return SHIFT_RIGHT;
    default: {
        const int32_t binary = CompoundOperationKind(kind);
        return binary < 0 ? -1 : OperationCode(binary);
    }
    }
}

// The binary operation done by a compound assignment, or -1 for another kind. Compound uses it to
// build its operation node and OperationCode to find the code, so a new compound kind has to be
// added here.
int32_t CompoundOperationKind(int32_t kind) {
    switch (kind) {
    case IN_ASSIGN_ADD:
        return IN_ADD_OP;
    case IN_ASSIGN_SUB:
        return IN_SUB_OP;
    case IN_ASSIGN_MUL:
        return IN_MUL_OP;
    case IN_ASSIGN_DIV:
        return IN_DIV_OP;
    case IN_ASSIGN_MOD:
        return IN_MOD_OP;
    case IN_ASSIGN_SHIFT_LEFT:
        return IN_SHIFT_LEFT_OP;
    case IN_ASSIGN_SHIFT_RIGHT:
        return IN_SHIFT_RIGHT_OP;
    case IN_ASSIGN_BITWISE_AND:
        return IN_BITWISE_AND_OP;
    case IN_ASSIGN_BITWISE_OR:
        return IN_BITWISE_OR_OP;
    case IN_ASSIGN_BITWISE_XOR:
        return IN_BITWISE_XOR_OP;
    default:
        return -1;
    }
}

// The arithmetic is done unsigned, where overflow wraps by definition: INT32_MAX plus 1 folds to
// INT32_MIN instead of being undefined in the compiler itself. When it returns false the result is
// left untouched.
bool FoldBinary(int32_t kind, int32_t l, int32_t r, int32_t& result) {
    const uint32_t lu = static_cast<uint32_t>(l);
    const uint32_t ru = static_cast<uint32_t>(r);
    // The shift count is taken modulo 32, so a count of 33 shifts by 1. A count of 32 or more
    // would be undefined in C++.
    const uint32_t count = ru & 31u;
    uint32_t v = 0;
    switch (kind) {
    case IN_ADD_OP:
        v = lu + ru;
        break;
    case IN_SUB_OP:
        v = lu - ru;
        break;
    case IN_MUL_OP:
        v = lu * ru;
        break;
    case IN_DIV_OP:
    case IN_MOD_OP:
        // Besides a zero divisor, INT32_MIN divided by -1 is refused: the quotient 2147483648 does
        // not fit, and the division or modulus would be undefined here.
        if (r == 0 || (l == INT32_MIN && r == -1))
            return false;
        v = static_cast<uint32_t>(kind == IN_DIV_OP ? l / r : l % r);
        break;
    case IN_BITWISE_AND_OP:
        v = lu & ru;
        break;
    case IN_BITWISE_XOR_OP:
        v = lu ^ ru;
        break;
    case IN_BITWISE_OR_OP:
        v = lu | ru;
        break;
    case IN_SHIFT_LEFT_OP:
        v = lu << count;
        break;
    // Shift, then add the unshifted value: 3 with a count of 2 gives 12 + 3 = 15. The run-time
    // form in RegisterForm does the same in two instructions.
    case IN_SHIFT_LEFT_PLUS_OP:
        v = (lu << count) + lu;
        break;
    // For -8 shifted by 1 the unsigned shift gives 0x7FFFFFFC; the mask ~(~0u >> 1) is 0x80000000,
    // and together they are 0xFFFFFFFC, which is -4.
    case IN_SHIFT_RIGHT_OP:
        // Arithmetic: the sign fills from the top.
        v = count == 0 ? lu : (lu >> count) | (l < 0 ? ~(~0u >> count) : 0u);
        break;
    default:
        return false;
    }
    result = static_cast<int32_t>(v);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The kinds.

struct Expression_Code::Kinds {
    using S = Expression_Services;

    // Kinds 1 to 4: variables, with or without an offset.
    class Variable : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            Symbol* s = node->symbol;
            const bool offsetKind = node->kind != IN_SYMBOL;
            // A symbol that is itself a register has no address to add an offset to, so it takes
            // the plain path even for an offset kind.
            if (offsetKind && !(s && s->m_isRegister))
                return Offset(g, node);
            CodeGenOperand& o = g.Push(node);
            o.rawType = node->rawType;
            o.symbol = s;
            if (!s) {
                g.Report(405, node, CC_SEV_ERROR, "load from invalid symbol");
                return false;
            }
            const char* name = s->m_name ? s->m_name : "";
            // A symbol placed in a register is not one of the entry condition names, even if it is
            // spelled like one. The error does not stop the generation; the operand is still
            // completed, so the stack stays in order.
            if (!g.entryConditionScope && (!s->m_isRegister || s->m_location < 0) &&
                (std::strcmp(name, "hsr") == 0 || std::strcmp(name, "m1") == 0 ||
                 std::strcmp(name, "m2") == 0))
                g.Report(
                    948, node, CC_SEV_ERROR,
                    "special eTPU-C mode entry condition symbol '%s' is being used in a non-ETPU function, "
                    "or outside the entry condition if-else array",
                    name);
            o.memoryClass = MemoryClassOf(s);
            const bool lvalue = g.lvalueContext != 0;
            const int32_t parent = ParentKind(node);
            switch (node->rawType) {
            // A structure normally stays a place in memory. One that is assigned or stands as a
            // whole expression is loaded like a scalar if it lies within one word: size 3 at byte
            // 1 gives 4 and is loaded, size 2 at byte 3 gives 5 and is not.
            case RT_STRUCT_UNION: {
                o.address = s->m_location;
                o.needsAddress = o.memoryClass == 4 ? 1 : 0;
                SetType(o, node);
                const int32_t size = TypeSize(node->type);
                if (!lvalue && (parent == IN_ASSIGNMENT || parent == IN_SEQUENCE_POINT) && size > 0 &&
                    size + (s->m_location & 3) < 5)
                    Scalar(g, o, node, lvalue, parent);
                break;
            }
            // Under an index the array stays symbolic, so that a constant index can be added to
            // its offset without a register. Anywhere else its address is computed into a
            // temporary.
            case RT_ARRAY:
            case RT_BIT_ARRAY:
                o.address = 0;
                SetType(o, node);
                if (parent != IN_ARRAY_REF)
                    ArrayAddress(g, o, node);
                break;
            // An intrinsic has no code to point to, so naming one as a value is an error that
            // leaves a cleared operand. For other functions the load is given the symbol, with a
            // constant of 0.
            case RT_FUNCTION_PTR: {
                if (g.Library().Lookup(name) != CodeGenerator::LIBRARY_NONE) {
                    g.Report(560, node, CC_SEV_ERROR, "cannot access the address of intrinsic function '%s'",
                             name);
                    ClearToResult(o, node);
                    break;
                }
                const int32_t r = Temporary(g, node);
                o.memoryClass = 0;
                SetType(o, node);
                if (r >= 0) {
                    g.Access().LoadConstant(g, node, r, 0, 0, s, false);
                    o.reg = r;
                    o.inRegister = 1;
                }
                break;
            }
            default:
                SetType(o, node);
                Scalar(g, o, node, lvalue, parent);
                break;
            }
            Check32BitRule(g, node, node->rawType);
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }

    private:
        static void SetType(CodeGenOperand& o, IntermediateNode* node) {
            G::SetOperandType(o, node->type);
            o.rawType = node->rawType;
        }

        static void Scalar(G& g, CodeGenOperand& o, IntermediateNode* node, bool lvalue, int32_t parent) {
            Symbol* s = o.symbol;
            // A constant object has its value, not an address, in m_location. It becomes a plain
            // constant operand, which the parent can fold or use as an immediate.
            if (s->m_isConstantObject) {
                const int32_t value = s->m_location;
                o.Clear();
                o.node = node;
                o.isConstant = 1;
                o.constant = value;
                o.rawType = node->rawType;
                o.symbol = s;
                SetType(o, node);
                return;
            }
            // Variables of these two classes may live in a register, given by the symbol itself or
            // by the function's bindings. Such an operand names the variable's own register, not a
            // copy, so whoever wants to change the value must copy it first.
            int32_t bound = -1;
            if (o.memoryClass == 4 || o.memoryClass == 6)
                bound = s->m_isRegister ? s->m_location : FindRegisterVariableBinding(g, s);
            if (bound >= 0) {
                o.reg = bound;
                o.isRegisterVariable = 1;
                o.memoryClass = 6;
                return;
            }
            o.needsAddress = o.memoryClass == 4 ? 1 : 0;
            // As a target or under the address operator the place itself is wanted. Loading it
            // here would lose it, and the store or address step would have nothing to work on.
            if (lvalue || parent == IN_UNARY_ADDRESS)
                return;
            LoadOperand(g, o, node);
        }

        // How the address is formed depends on where the symbol lives. Afterwards the operand is a
        // value in a register: the symbol is dropped, so that Read does not take it for something
        // still to be loaded, and class 5 marks a location reached through a register.
        static void ArrayAddress(G& g, CodeGenOperand& o, IntermediateNode* node) {
            Symbol* s = o.symbol;
            const int32_t r = Temporary(g, node);
            if (r < 0)
                return;
            switch (o.memoryClass) {
            case 3:
                g.Access().ChannelAddress(g, r, s, node, 0);
                break;
            case 2:
                g.Access().EngineAddress(g, r, s, node, 0);
                break;
            case 1:
                g.Access().LoadConstant(g, node, r, s->m_location, 0, s, false);
                break;
            default:
                g.Access().FrameAddress(g, r, s, node, 0);
                break;
            }
            o.reg = r;
            o.inRegister = 1;
            o.inMemory = 0;
            o.memoryClass = 5;
            o.symbol = nullptr;
        }

        // The operand is left as a place in memory, even where a value is wanted; a consumer loads
        // it through Read. For a bit field the offset is the node's value plus the byte offset of
        // its storage unit.
        static bool Offset(G& g, IntermediateNode* node) {
            CodeGenOperand& o = g.Push(node);
            Symbol* s = node->symbol;
            o.symbol = s;
            o.memoryClass = MemoryClassOf(s);
            o.inMemory = 1;
            o.address = s ? s->m_location : 0;
            o.offset = node->value;
            o.isArrayElement = node->kind == IN_SYMBOL_WITH_OFFSET_ARRAY_REF ? 1 : 0;
            o.isStructMember = node->kind == IN_SYMBOL_WITH_OFFSET_STRUCT_REF ? 1 : 0;
            o.rawType = node->rawType;
            G::SetOperandType(o, node->type);
            o.offset += StorageUnitOffset(node->type);
            return false;
        }
    };

    // Kind 5.
    class Constant : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            // No register is used yet. The parent decides whether the constant is folded, becomes
            // an immediate or has to be loaded.
            CodeGenOperand& o = g.Push(node);
            o.isConstant = 1;
            o.constant = node->value;
            o.rawType = node->rawType;
            o.symbol = node->symbol;
            G::SetOperandType(o, node->type);
            Check32BitRule(g, node, node->rawType);
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }
    };

    // Kind 6: the linker fills in the enumerator's value.
    class Enumerator : public Node_Code {
    public:
        explicit Enumerator(S& services) : m_services(services) {}
        bool Generate(G& g, IntermediateNode* node) override {
            CodeGenOperand& o = g.Push(node);
            SymbolType* record = node->Enumerator();
            o.isConstant = 1;
            o.constant = record ? record->m_literalValue : node->value;
            o.rawType = node->rawType;
            o.symbol = node->symbol;
            G::SetOperandType(o, node->type);
            // The value is produced as zero plus a constant that is named by enumerator and type.
            // When no register is left the operand remains an ordinary unloaded constant with the
            // value from the record.
            const int32_t r = RequestTempRegister(g, node);
            if (r < 0) {
                ReportShortage(g, node, 510, NO_TEMPORARY_LEFT, "no temporary registers left");
                return false;
            }
            const SymbolType* owner = SymbolType::SkipTypedefs(node->type);
            const char* constant = record && record->m_name ? record->m_name : "";
            const char* className = owner && owner->m_name ? owner->m_name : "";
            m_services.AluLinkConstant(g, node, r, reg::ZERO, alu::ADD, constant, className, false);
            // Placed in its register: neither folded nor loaded again.
            CodeGenOperand& placed = g.Top();
            placed.reg = r;
            placed.inRegister = 1;
            placed.constantLoaded = 1;
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }

    private:
        S& m_services;
    };

    // Kinds 32 to 42; temporary nodes of these kinds serve the compound assignments and increments.
    class Binary : public Node_Code {
    public:
        explicit Binary(S& services) : m_services(services) {}
        bool Generate(G&, IntermediateNode*) override { return true; }
        // The cases run from cheapest to dearest: two constants fold without code, one constant
        // may become a bit test or an immediate, and whatever is left takes the register form.
        // Each way ends with one operand in the place of two.
        bool Complete(G& g, IntermediateNode* node) override {
            const int32_t kind = node->kind;
            const bool mdu = kind == IN_MUL_OP || kind == IN_DIV_OP || kind == IN_MOD_OP;
            // Done before the operands are looked at, since emptying the multiply-divide registers
            // may change where an operand's value is held.
            if (mdu)
                FreeMacRegisters(g, node);
            CodeGenOperand& l = g.Top(1);
            CodeGenOperand& r = g.Top(0);
            if (!ChannelFieldToCondition(g, l, node) || !ChannelFieldToCondition(g, r, node)) {
                Fail(g, node);
                return true;
            }
            for (CodeGenOperand* o : {&l, &r})
                if (o->isCondition)
                    g.Access().ConditionToValue(g, node, *o);
            // The left operand becomes the result and the right one is popped; neither has a
            // register to give back. The symbol is cleared because the folded number no longer
            // stands for that object.
            if (IsUnloadedConstant(l) && IsUnloadedConstant(r)) {
                int32_t folded = 0;
                if (!FoldBinary(kind, l.constant, r.constant, folded)) {
                    g.Report(UNDEFINED_DIVISION, node, CC_SEV_ERROR, cc_text::UNDEFINED_CONSTANT_DIVISION,
                             kind == IN_DIV_OP ? "division" : "modulus");
                    Fail(g, node);
                    return true;
                }
                l.constant = folded;
                l.rawType = node->rawType;
                l.node = node;
                l.symbol = nullptr;
                G::SetOperandType(l, node->type);
                g.Pop();
                return true;
            }
            // When WithConstant declines, it may already have exchanged or read the operands.
            // RegisterForm still gets a correct pair, since an exchange happens only where the
            // order does not matter.
            if (IsUnloadedConstant(l) != IsUnloadedConstant(r) && WithConstant(g, node))
                return true;
            RegisterForm(g, node);
            return true;
        }

    private:
        // Both operands give way to one cleared result.
        static void Fail(G& g, IntermediateNode* node) {
            Drop(g);
            FreeOperandRegister(g, g.Top());
            ClearToResult(g.Top(), node);
        }

        // Whether the operands may change places without changing the result. A multiplication
        // with an unsigned fraction on the right keeps its order; subtraction, division, modulus
        // and the shifts depend on theirs.
        static bool Exchangeable(int32_t kind, const CodeGenOperand& r) {
            switch (kind) {
            case IN_ADD_OP:
            case IN_BITWISE_AND_OP:
            case IN_BITWISE_XOR_OP:
            case IN_BITWISE_OR_OP:
                return true;
            case IN_MUL_OP:
                return r.rawType != RT_UFRACT8 && r.rawType != RT_UFRACT16;
            default:
                return false;
            }
        }

        static bool IsShift(int32_t kind) {
            return kind == IN_SHIFT_LEFT_OP || kind == IN_SHIFT_RIGHT_OP || kind == IN_SHIFT_LEFT_PLUS_OP;
        }

        // Takes the constant cut to 24 bits. An addition accepts up to 0xFFFF, so -1, which is
        // 0xFFFFFF here, is refused. The bitwise operations accept one non-zero byte, as in
        // 0x001200, and an AND also a mask with two full bytes, as in 0xFF12FF. A value such as
        // 0x000101 under XOR needs a register.
        static bool ImmediateFits(int32_t kind, uint32_t c) {
            switch (kind) {
            case IN_ADD_OP:
                return c < 0x10000;
            case IN_BITWISE_AND_OP:
                if ((c & 0xFFFF00) == 0xFFFF00 || (c & 0xFF00FF) == 0xFF00FF || (c & 0xFFFF) == 0xFFFF)
                    return true;
                [[fallthrough]];
            case IN_BITWISE_XOR_OP:
            case IN_BITWISE_OR_OP:
                return c == (c & 0xFF) || c == (c & 0xFF00) || c == (c & 0xFF0000);
            default:
                return false;
            }
        }

        // The result in place of the two operands.
        static void Result(G& g, IntermediateNode* node, int32_t reg, SymbolType* leftType) {
            // leftType comes in as an argument because Clear wipes the operand it was read from. A
            // pointer result takes that type, so a pointer plus an integer still knows what it
            // points to. With a register of -1 the operand is left without a value, but the stack
            // depth is right.
            CodeGenOperand& l = g.Top(1);
            l.Clear();
            l.node = node;
            l.reg = reg;
            l.inRegister = reg >= 0 ? 1 : 0;
            l.rawType = node->rawType;
            G::SetOperandType(l, node->rawType == RT_POINTER ? leftType : node->type);
            g.Pop();
            CopyIntoCache(g, node, reg);
        }

        // One constant operand: the bit test through p and the immediate forms. False when the register form
        // is left to do.
        bool WithConstant(G& g, IntermediateNode* node) {
            const int32_t kind = node->kind;
            const bool constantLeft = IsUnloadedConstant(g.Top(1));
            if (constantLeft && !Exchangeable(kind, g.Top(0)))
                return false;
            // After the exchange the constant is on top and the value below it, which is what the
            // rest of the method expects. A constant on the left of a subtraction or a shift was
            // turned away just before.
            if (constantLeft)
                g.SwapTop();
            CodeGenOperand& v = g.Top(1);
            const uint32_t c = static_cast<uint32_t>(g.Top(0).constant) & 0xFFFFFFu;
            // An AND with one of the low eight bits, used as a condition, needs no AND at all: the
            // value is put in p_31_24 and the branch tests the bit there. Zero has to be excluded
            // by itself, as it passes the power-of-two test and the search for its bit would not
            // end. If p is taken by something else, the immediate form is tried instead.
            if (kind == IN_BITWISE_AND_OP && c != 0 && c <= 128 && (c & (c - 1)) == 0 &&
                (v.reg == reg::P_31_24 || v.reg == reg::P || !g.Registers().InUse(reg::P)) &&
                IsConditionChild(node)) {
                Read(g, v, node);
                if (v.reg != reg::P_31_24) {
                    // A value in p itself already holds p.
                    if (v.reg != reg::P && RequestRegisterP(g, node) < 0)
                        return false;
                    g.EmitMove(node, reg::P_31_24, v.reg);
                    FreeOperandRegister(g, v);
                }
                g.Registers().Free(reg::P);
                // The bit's number selects the branch condition: for x & 0x10 the loop stops at 4
                // and the condition is EIV_BCC_P_BIT_24 + 4.
                int32_t bit = 0;
                while ((1u << bit) != c)
                    ++bit;
                CodeGenOperand& result = g.Top(1);
                ClearToResult(result, node);
                MakeBranchCondition(result, EIV_BCC_P_BIT_24 + bit);
                InvalidateFlags(g);
                g.Pop();
                return true;
            }
            if (!ImmediateFits(kind, c))
                return false;
            Read(g, v, node);
            // The immediate form takes its source from a restricted set of registers. On refusal
            // the value has already been read, and RegisterForm finds it in its register.
            if (!IsCompactABusSource(v.reg))
                return false;
            // Released before the result is allocated, so the result may land in the same register
            // and an addition can work in place.
            FreeOperandRegister(g, v);
            const int32_t result = Allocate(g, Code_Register_Allocator::COMPACT_DEST);
            if (result < 0)
                g.Report(510, node, CC_SEV_ERROR, "%s", OUT_OF_TEMPORARIES);
            // Cleared before the instruction and not after it, so that what the operation records
            // about its own result survives. An addition then still loses it if the register is
            // not as wide as the type.
            InvalidateFlags(g);
            if (result >= 0)
                g.Access().MoveRegister(g, node, result, v.reg, OperationCode(kind), static_cast<int32_t>(c),
                                        0, nullptr, true);
            if (result >= 0 && kind == IN_ADD_OP)
                KeepFlagsOnlyAtWidth(g, result, node->rawType);
            Result(g, node, result, v.type);
            return true;
        }

        void RegisterForm(G& g, IntermediateNode* node) {
            const int32_t kind = node->kind;
            const bool shift = IsShift(kind);
            Read(g, g.Top(1), node);
            // A constant shift count is not loaded: EmitShift receives the operand itself and can
            // choose its instructions by the number.
            if (!(shift && IsUnloadedConstant(g.Top(0))))
                Read(g, g.Top(0), node);
            // The ALU takes its second source from the B bus, which not every register can drive.
            // Exchanging the operands costs no instruction, so it is tried before a move; the copy
            // is no longer the variable, hence the cleared mark.
            if (!shift && !IsBBusSource(g.Top(0).reg)) {
                if (Exchangeable(kind, g.Top(0)) && IsBBusSource(g.Top(1).reg)) {
                    g.SwapTop();
                } else {
                    CodeGenOperand& r = g.Top(0);
                    const int32_t to = MoveToBBusSource(g, node, r.reg);
                    if (to >= 0) {
                        FreeOperandRegister(g, r);
                        r.reg = to;
                        r.isRegisterVariable = 0;
                        r.inRegister = 1;
                    }
                }
            }
            CodeGenOperand& l = g.Top(1);
            CodeGenOperand& r = g.Top(0);
            SymbolType* leftType = l.type;
            // The shift-and-add form reads the left operand again after the shift, so it stays
            // claimed until the result register is chosen. Otherwise both could be the same
            // register, and the shifted value would be added to itself.
            if (kind != IN_SHIFT_LEFT_PLUS_OP)
                FreeOperandRegister(g, l);
            FreeOperandRegister(g, r);
            int32_t result = RequestTempRegister(g, node);
            // A constant shift by more than one prefers a result register that is both a compact
            // source and a compact destination. If none is free the first choice stays, so this
            // step cannot fail.
            if (shift && result >= 0 && r.isConstant && r.constant > 1 && IsCompactABusSource(l.reg) &&
                !(IsCompactABusSource(result) && IsCompactABusDest(result))) {
                const int32_t both = Allocate(g, Code_Register_Allocator::COMPACT_BOTH);
                if (both >= 0) {
                    g.Registers().Free(result);
                    result = both;
                }
            }
            // The result register is settled now and differs from this one, so it can be given
            // back; its value is still there for the add.
            if (kind == IN_SHIFT_LEFT_PLUS_OP)
                FreeOperandRegister(g, l);
            if (result < 0)
                g.Report(510, node, CC_SEV_ERROR, "%s", OUT_OF_TEMPORARIES);
            InvalidateFlags(g);
            if (result >= 0) {
                const int32_t code = OperationCode(kind);
                if (kind == IN_MUL_OP || kind == IN_DIV_OP || kind == IN_MOD_OP) {
                    m_services.EmitMduOperation(g, node, result, l, r, code);
                } else if (shift) {
                    m_services.EmitShift(g, r, node, result, l, code, true);
                    // The add takes L on the B bus, or the shifted value there when L cannot be.
                    if (kind == IN_SHIFT_LEFT_PLUS_OP && (IsBBusSource(l.reg) || !IsBBusSource(result)))
                        g.Access().AluRegisterRegister(g, node, result, result, l.reg, alu::ADD, false, true);
                    else if (kind == IN_SHIFT_LEFT_PLUS_OP)
                        g.Access().AluRegisterRegister(g, node, result, l.reg, result, alu::ADD, false, true);
                } else {
                    g.Access().AluRegisterRegister(g, node, result, l.reg, r.reg, code, false, true);
                }
                // A bitwise operation carries nothing into the bits above its operands' type, so
                // the width check is left out for it. An addition, a shift or a multiplication can
                // do so.
                if (kind != IN_BITWISE_AND_OP && kind != IN_BITWISE_OR_OP && kind != IN_BITWISE_XOR_OP)
                    KeepFlagsOnlyAtWidth(g, result, node->rawType);
            }
            Result(g, node, result, leftType);
        }

        S& m_services;
    };

    // Kind 43.
    class Comma : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            // The left side is evaluated for its effects alone. A void expression may leave no
            // operand, so the stack depth is compared before one is dropped. The flags are cleared
            // on both sides so that the right operand does not build on those of the left.
            InvalidateFlags(g);
            const int32_t before = g.operandCount;
            g.VisitChild(node, 0);
            if (g.Skipping())
                return false;
            if (g.operandCount > before)
                Drop(g);
            InvalidateFlags(g);
            g.VisitChild(node, 1);
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }
    };

    // What increments and compound assignments share: the destination kept, the current value read.
    static CodeGenOperand KeepDestination(G& g, IntermediateNode* node) {
        // The returned copy still names the place after the operand on the stack has been loaded.
        // If the address is in a register, the load may overwrite it, so any pending offset is
        // settled and the address copied to a new temporary first. The two base registers need no
        // copy.
        CodeGenOperand& x = g.Top();
        const bool addressInRegister =
            x.inMemory && x.reg >= 0 && x.reg != reg::CHAN_BASE && x.reg != reg::ENGINE_BASE;
        if (addressInRegister) {
            FinalizeAddress(g, x, node, false);
            CodeGenOperand kept = x;
            const int32_t copy = Temporary(g, node);
            if (copy >= 0) {
                g.EmitMove(node, copy, x.reg);
                kept.reg = copy;
                kept.isRegisterVariable = 0;
            }
            return kept;
        }
        return x;
    }

    // The value on top converted to the raw type by a conversion node of the expressions' own.
    static void ConvertTop(G& g, IntermediateNode* node, int32_t raw) {
        // The node lives on the stack for the length of this call, and completing it works on the
        // operand already on top. Line, source file and type are taken from the real node, so that
        // messages point to the right place.
        IntermediateNode conversion(IN_TYPE_CONVERSION, raw);
        conversion.line = node->line;
        conversion.sourceFile = node->sourceFile;
        conversion.type = node->type;
        g.CompleteNode(&conversion);
    }

    static void Operate(G& g, IntermediateNode* node, int32_t kind, int32_t raw) {
        // The two operands must be on the stack in order, left below right; Binary then completes
        // them as for a node of the tree. The result takes this local node as its own, and the
        // callers set the real node again when they keep the operand.
        IntermediateNode operation(kind, raw);
        operation.line = node->line;
        operation.sourceFile = node->sourceFile;
        operation.type = node->type;
        g.CompleteNode(&operation);
    }

    // Kinds 44 to 47.
    class Increment : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            const int32_t before = g.operandCount;
            g.VisitChild(node, 0);
            if (g.Skipping())
                return false;
            // A child that left nothing still has to give the parent one operand, so a cleared one
            // is pushed.
            if (g.operandCount == before) {
                ClearToResult(g.Push(node), node);
                return false;
            }
            const int32_t kind = node->kind;
            const bool pre = kind == IN_PRE_INCREMENT || kind == IN_PRE_DECREMENT;
            const bool up = kind == IN_PRE_INCREMENT || kind == IN_POST_INCREMENT;
            // The amount comes from the node and is added as it stands; nothing is scaled by the
            // size of what a pointer points to.
            const int32_t step = node->value;
            CodeGenOperand& x = g.Top();
            // Stepping diob by 4 directly under an indirection needs no addition: the operand is
            // marked, and the memory access made by Indirection does the step. Just the
            // post-increment and the pre-decrement have such a form; the other two go the long
            // way.
            if (x.isRegisterVariable && x.reg == reg::DIOB && step == 4 &&
                ParentKind(node) == IN_UNARY_INDIRECTION &&
                (kind == IN_POST_INCREMENT || kind == IN_PRE_DECREMENT)) {
                (kind == IN_POST_INCREMENT ? x.postIncrement : x.preDecrement) = 1;
                x.node = node;
                return false;
            }
            // The place must be kept before the read, since reading turns the top operand into the
            // loaded value and its address is lost.
            CodeGenOperand destination = KeepDestination(g, node);
            Read(g, g.Top(), node);
            CodeGenOperand& current = g.Top();
            // In a statement such as i++; nobody uses the value. The old one then needs no copy,
            // and the code is the same as for the prefix form.
            const IntermediateNode* parent = ParentOf(node);
            const bool unused =
                parent && parent->kind == IN_SEQUENCE_POINT && ParentKind(parent) == IN_STATEMENT;
            if (!pre && !unused) {
                // The old value stays below the new one as the expression's value.
                if (current.isCondition)
                    g.Access().ConditionToValue(g, node, current);
                // The stack for a used i++ goes from current to old, current; with the step pushed
                // it is old, current, step; the operation leaves old, new; and after the store the
                // new value is dropped and old remains. The copy is needed because the operation
                // may write into the register of the current value.
                CodeGenOperand old = g.Top();
                if (old.reg >= 0) {
                    const int32_t copy = Temporary(g, node);
                    if (copy >= 0)
                        g.EmitMove(node, copy, old.reg);
                    old.reg = copy;
                    old.isRegisterVariable = 0;
                    old.inRegister = copy >= 0 ? 1 : 0;
                }
                old.node = node;
                CodeGenOperand moved = g.Top();
                g.Top() = old;
                g.Push(node) = moved;
            }
            CodeGenOperand& s = g.Push(node);
            s.isConstant = 1;
            s.constant = step;
            s.rawType = node->rawType;
            G::SetOperandType(s, node->type);
            Operate(g, node, up ? IN_ADD_OP : IN_SUB_OP, node->rawType);
            // A bool that was 1 becomes 2 by the addition, so it is converted back to a bool
            // before it is stored.
            if (destination.rawType == RT_BOOL)
                ConvertTop(g, node, RT_BOOL);
            AssignValue(g, destination, g.Top(), node, false);
            if (!pre && !unused) {
                Drop(g);
            } else {
                g.Top().node = node;
            }
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }
    };

    // Kind 67.
    class Assignment : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            // The target lies below the value. The references stay in use until the value is
            // copied down and the stack popped.
            CodeGenOperand& t = g.Top(1);
            CodeGenOperand& v = g.Top(0);
            const bool constantTarget = t.symbol && t.symbol->m_isConstantObject && !t.isConstant;
            // A value already computed in the variable's own register needs no move. A value in p
            // counts as being in p_31_0, as the two name the same register at different widths.
            const bool valueInPlace = t.isRegisterVariable && !t.inMemory &&
                                      (v.inRegister || v.isRegisterVariable) &&
                                      (v.reg == t.reg || (t.reg == reg::P_31_0 && v.reg == reg::P));
            if (!constantTarget && !valueInPlace)
                AssignValue(g, t, v, node, false);
            // The register with the bit's number was held for the store and is spent now. It is
            // kept if it also holds the value or belongs to a variable, since either is still
            // needed.
            if (t.bitPositionReg >= 0 && t.bitPositionReg != v.reg &&
                !FindRegisterVariableInScope(g.currentScope, t.bitPositionReg))
                g.Registers().Free(t.bitPositionReg);
            // The assignment's own value is the right operand, put in the target's place, so that
            // a = b = c passes it on. The symbol is cleared so that a later read uses the register
            // and does not load the source again.
            CodeGenOperand value = g.Top(0);
            value.node = node;
            value.symbol = nullptr;
            value.type = nullptr;
            g.Top(1) = value;
            g.Pop();
            return true;
        }
    };

    // Kinds 68 to 77.
    class Compound : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            // The context of the surrounding node must not reach the two children. It is put back
            // before the test for skipping, so leaving early does not change it for the code that
            // follows.
            const uint8_t context = g.lvalueContext;
            g.lvalueContext = 0;
            const int32_t before = g.operandCount;
            g.VisitChild(node, 0);
            if (!g.Skipping())
                g.VisitChild(node, 1);
            g.lvalueContext = context;
            if (g.Skipping())
                return false;
            // Unless each side left exactly one operand there is nothing to compute. What is there
            // is released, and one cleared operand keeps the stack as the parent expects it.
            if (g.operandCount != before + 2) {
                while (g.operandCount > before)
                    Drop(g);
                ClearToResult(g.Push(node), node);
                return false;
            }
            // The target below the value: kept, read, and the current value widened where the front end
            // says the operation is done in a wider raw type.
            g.SwapTop();
            // From here the stack goes from value, target to target, value to the new value. The
            // place is kept while the target is on top, before the read replaces it by its current
            // contents.
            CodeGenOperand destination = KeepDestination(g, node);
            Read(g, g.Top(), node);
            const IntermediateNode* widening = nullptr;
            // A conversion node without a child converts nothing in the tree; it is a marker that
            // carries the raw type of the operation. With several, the last one counts.
            for (const IntermediateNode* c = node->FirstChild(); c; c = c->Next())
                if (c != node->FirstChild() && c->kind == IN_TYPE_CONVERSION && !c->FirstChild())
                    widening = c;
            if (widening && widening->rawType != g.Top().rawType)
                ConvertTop(g, node, widening->rawType);
            // Brought back into source order, because x -= y has to compute x - y. The operation
            // is done in the raw type of the current value, which the widening above may have
            // changed.
            g.SwapTop();
            const int32_t operation = CompoundOperationKind(node->kind);
            Operate(g, node, operation, g.Top(1).rawType);
            if (g.Top().rawType != node->rawType)
                ConvertTop(g, node, node->rawType);
            AssignValue(g, destination, g.Top(), node, false);
            g.Top().node = node;
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }
    };

    // Kind 78.
    class Sequence_Point : public Node_Code {
    public:
        bool Generate(G& g, IntermediateNode* node) override {
            // The register need is worked out before any child is generated. The count holds the
            // nesting depth, so Complete can tell a sequence point inside an expression from the
            // outermost one.
            ComputeRegisterNeed(node);
            ++g.sequencePointCount;
            g.testCount = 0;
            return true;
        }
        bool Complete(G& g, IntermediateNode* node) override {
            --g.sequencePointCount;
            const int32_t raw = node->rawType;
            // A void expression leaves no operand, so looking at the top would touch one that
            // belongs to someone else.
            if (raw == RT_VOID || raw == RT_ETPU_THREAD || raw == RT_ETPU_FRAGMENT)
                return true;
            const int32_t parent = ParentKind(node);
            CodeGenOperand& x = g.Top();
            // Inside a larger expression the operand stays for the parent. A pending condition is
            // kept where the parent can branch on it and becomes a value elsewhere; a constant is
            // loaded unless a logical operator will judge it.
            if (g.sequencePointCount > 0) {
                const bool conditionContext = parent == IN_IF_STATEMENT || parent == IN_IF_ELSE_STATEMENT ||
                                              parent == IN_CONDITIONAL || parent == IN_LOGICAL_AND ||
                                              parent == IN_LOGICAL_OR || parent == IN_LOGICAL_NOT;
                const bool logical =
                    parent == IN_LOGICAL_AND || parent == IN_LOGICAL_OR || parent == IN_LOGICAL_NOT;
                if (x.isCondition && !conditionContext)
                    g.Access().ConditionToValue(g, node, x);
                else if (IsUnloadedConstant(x) && !logical)
                    LoadConstantToRegister(g, node, x);
                return true;
            }
            // At the outermost level the value's register is given back, except for a register
            // variable, a pending condition or the value of a switch. The operand may stay on the
            // stack and still name the register.
            if (!x.isRegisterVariable && !x.isCondition && parent != IN_SWITCH_STATEMENT &&
                parent != IN_STATE_SWITCH_STATEMENT)
                FreeOperandRegister(g, x);
            // These statements take the operand from the stack themselves. Under any other parent
            // it is popped here, or the stack would grow with every expression statement.
            const bool consumed = parent == IN_RETURN_STATEMENT || parent == IN_IF_STATEMENT ||
                                  parent == IN_IF_ELSE_STATEMENT || parent == IN_FOR_LOOP_STATEMENT ||
                                  parent == IN_WHILE_LOOP_STATEMENT || parent == IN_DO_WHILE_LOOP_STATEMENT ||
                                  parent == IN_SWITCH_STATEMENT || parent == IN_STATE_SWITCH_STATEMENT;
            if (!consumed)
                g.Pop();
            return true;
        }
    };

    // Kind 48.
    class Indirection : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            CodeGenOperand& x = g.Top();
            // The pointer itself must be in a register first. A constant address, a pointer still
            // in memory and one known just by its symbol are loaded; a register variable is used
            // where it is.
            if (IsUnloadedConstant(x) || x.inMemory || (!x.inRegister && !x.isRegisterVariable))
                Read(g, x, node);
            const int32_t size = TypeSize(node->type) > 0 ? TypeSize(node->type) : RawWidth(node->rawType);
            // From here the operand means the datum pointed to: the register is an address now,
            // and what described the pointer is wiped so that it is not applied to the datum.
            x.memoryClass = 5;
            x.inMemory = 1;
            x.offset = 0;
            x.isStructMember = 0;
            x.isArrayElement = 0;
            x.symbol = nullptr;
            x.rawType = node->rawType;
            x.node = node;
            G::SetOperandType(x, node->type);
            // A target, or an object of more than 4 bytes, stays a place in memory. Otherwise the
            // value replaces the address, and the step marks are cleared because this access has
            // carried out the step of diob.
            if (!g.lvalueContext && size <= 4) {
                g.Access().LoadThroughPointer(g, x, node, size, x.bytePosition, false, false);
                x.inMemory = 0;
                x.inRegister = 1;
                x.isRegisterVariable = 0;
                x.memoryClass = 0;
                x.postIncrement = x.preDecrement = 0;
                CopyIntoCache(g, node, x.reg);
            }
            InvalidateFlags(g);
            Check32BitRule(g, node, node->rawType);
            return true;
        }
    };

    // Kind 49.
    class Address : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            // In an lvalue context the operand stays the place it is, and just its type and node
            // change.
            if (!g.lvalueContext)
                TakeAddress(g, node, false);
            CodeGenOperand& x = g.Top();
            x.rawType = node->rawType;
            x.node = node;
            x.type = node->type;
            return true;
        }
    };

    // Kinds 51 and 52.
    class Unary : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            CodeGenOperand& x = g.Top();
            if (!ChannelFieldToCondition(g, x, node)) {
                FreeOperandRegister(g, x);
                ClearToResult(x, node);
                return true;
            }
            // Minus is computed as 0 - x and the complement as 0 + ~x, the first flag of the ALU
            // call inverting x. In 24 bits a 1 gives 0xFFFFFF and 0xFFFFFE.
            Read(g, x, node);
            // Zero takes the first source of the operation, so x has to come over the B bus; a
            // register that cannot drive it is copied first.
            if (!IsBBusSource(x.reg)) {
                const int32_t to = MoveToBBusSource(g, node, x.reg);
                if (to >= 0) {
                    FreeOperandRegister(g, x);
                    x.reg = to;
                    x.isRegisterVariable = 0;
                }
            }
            FreeOperandRegister(g, x);
            const int32_t t = RequestTempRegister(g, node);
            if (t < 0)
                g.Report(510, node, CC_SEV_ERROR, "%s", OUT_OF_TEMPORARIES);
            else if (node->kind == IN_UNARY_MINUS)
                g.Access().AluRegisterRegister(g, node, t, reg::ZERO, x.reg, alu::SUBTRACT, false, true);
            else
                g.Access().AluRegisterRegister(g, node, t, reg::ZERO, x.reg, alu::ADD, true, true);
            ClearToResult(x, node);
            x.reg = t;
            x.inRegister = t >= 0 ? 1 : 0;
            G::SetOperandType(x, node->type);
            KeepFlagsOnlyAtWidth(g, t, node->rawType);
            return true;
        }
    };

    // Kinds 56 and 57.
    class Member : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            CodeGenOperand& x = g.Top();
            const SymbolType* member = node->type;
            const IntermediateNode* structure = node->FirstChild();
            const bool lvalue = g.lvalueContext != 0;
            // A channel field has no address. The structure's operand is given up, and the field
            // is described by its table row for the target, which may be null.
            if (member && member->m_isChannelField) {
                const ChannelFieldRow* row =
                    GetChannelFieldRow(g.Helper().settings.targetCode, member->m_offset);
                FreeOperandRegister(g, x);
                ClearToResult(x, node);
                x.type = node->type;
                x.isChannelField = 1;
                x.channelField = row;
                // A field that can be tested but neither written nor read has just one use, so it
                // becomes a branch condition at once. Others keep their descriptor until the
                // parent shows whether it stores or tests.
                if (row && row->testable && !row->writable && !row->readable) {
                    MakeBranchCondition(x, row->test);
                    x.isChannelField = 0;
                }
                return true;
            }
            // A field of the condition-code structure is a condition, not data. Its number picks
            // the test: 3 gives EIV_BCC_Z. As a target, or with a number outside the list, it
            // stays a field operand for the parent to deal with.
            if (structure && IsConditionCodeStructure(structure->type) && member) {
                const int32_t number = member->m_offset;
                FreeOperandRegister(g, x);
                ClearToResult(x, node);
                x.type = node->type;
                x.isCcField = 1;
                x.ccField = member;
                const int32_t count = static_cast<int32_t>(sizeof kCcConditions / sizeof kCcConditions[0]);
                if (!lvalue && number >= 0 && number < count) {
                    MakeBranchCondition(x, kCcConditions[number]);
                    x.isCcField = 0;
                }
                return true;
            }
            const bool arrow = node->kind == IN_MEMBER_REF_PTR;
            const SymbolType* whole = structure ? SymbolType::SkipTypedefs(structure->type) : nullptr;
            if (arrow) {
                // The pointer's value is needed in a register before the member can be reached
                // through it. An operand of class 5 is left as it is, since its register already
                // leads to the memory.
                if (IsUnloadedConstant(x) || (!x.inRegister && !x.isRegisterVariable) ||
                    (x.inMemory && x.memoryClass != 5))
                    Read(g, x, node);
                x.memoryClass = 5;
                x.inMemory = 1;
                x.symbol = nullptr;
                whole = whole && whole->m_kind == KIND_POINTER ? SymbolType::SkipTypedefs(whole->m_baseType)
                                                               : nullptr;
            } else if (!x.inMemory && x.symbol && !x.isRegisterVariable) {
                x.inMemory = 1;
            }
            x.isStructMember = 1;
            x.isArrayElement = 0;
            const int32_t memberOffset = MemberOffset(node);
            // An address in a temporary of our own may be changed by adding the member's offset.
            // The register of a variable may not, so there the offset is collected in the operand
            // and left to the access.
            const bool ownRegister = x.reg >= 0 && !x.isRegisterVariable && x.memoryClass == 5;
            if (!ownRegister) {
                x.offset += memberOffset;
                const int32_t inWord = InWordOffset(whole);
                // The byte within the word follows from the start of the structure and the total
                // offset: a 3-byte structure starts at byte 1, so offset 2 gives byte 3.
                x.bytePosition = inWord < 0 ? -1 : (inWord + x.offset) & 3;
            } else {
                const int32_t wholeSize = whole ? whole->m_size : 0;
                x.offset += memberOffset;
                // Directly under an assignment the offset is not added yet but left in the
                // operand. This holds for a pointer access to a structure of at least 3 bytes.
                const bool pending = arrow && wholeSize >= 3 && ParentKind(node) == IN_ASSIGNMENT;
                if (!pending) {
                    if (x.offset != 0 || x.reg == reg::CHAN)
                        g.Access().MoveRegister(g, node, x.reg, x.reg, alu::ADD, x.offset, 0, nullptr, false);
                    x.offset = 0;
                }
                // Here the member's own offset is counted from where the whole starts in its word:
                // byte 1 for 3 bytes, the recorded offset from 4 bytes on. A smaller structure may
                // start anywhere, so the position is unknown.
                x.bytePosition = wholeSize == 3   ? (memberOffset + 1) & 3
                                 : wholeSize >= 4 ? ((whole->m_wordOffset & 3) + memberOffset) & 3
                                                  : -1;
            }
            x.rawType = node->rawType;
            x.node = node;
            G::SetOperandType(x, node->type);
            const int32_t raw = node->rawType;
            const bool aggregate = raw == RT_STRUCT_UNION || raw == RT_ARRAY || raw == RT_BIT_ARRAY;
            const int32_t parent = ParentKind(node);
            // A value is loaded unless its address is wanted. An array that is not indexed further
            // gives its address, and a structure stays a place. For a scalar target with its
            // address in a register, that address is settled now.
            if (!lvalue) {
                if (!aggregate && parent != IN_UNARY_ADDRESS)
                    LoadOperand(g, x, node);
                else if (raw == RT_ARRAY && parent != IN_ARRAY_REF)
                    TakeAddress(g, node, true);
            } else if (!aggregate && x.inMemory && x.reg >= 0) {
                FinalizeAddress(g, x, node, true);
            }
            InvalidateFlags(g);
            Check32BitRule(g, node, raw);
            return true;
        }

    private:
        // A bit field's storage unit, else the member's own offset.
        static int32_t MemberOffset(const IntermediateNode* node) {
            const SymbolType* t = node->type;
            if (t && t->m_kind == KIND_BITFIELD)
                return StorageUnitOffset(t);
            return node->value;
        }
    };

    // Kind 58.
    class Array_Reference : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            const Cc_Code_Fields& code = std::as_const(*node).Code();
            // Here the index was replaced by the cached address, so the stack holds one operand
            // and not two. It is marked as memory again and goes straight to the access.
            if (code.cacheUse) {
                CodeGenOperand& b = g.Top();
                b.inMemory = 1;
                b.inRegister = 0;
                b.isArrayElement = 1;
                Access(g, node);
                return true;
            }
            CodeGenOperand& b = g.Top(1);
            // Copied because the operand may be read into a register or popped below, while its
            // original constant is still needed.
            const CodeGenOperand index = g.Top(0);
            const bool constantIndex = IsUnloadedConstant(index);
            // An array known by its symbol keeps the class of its storage. One that is in a
            // register is reached through that register, which is class 5.
            if (!b.inMemory) {
                if (!(b.symbol && !b.isRegisterVariable && !b.inRegister))
                    b.memoryClass = 5;
                b.inMemory = 1;
            }
            const SymbolType* element = SymbolType::SkipTypedefs(node->type);
            // A table whose base is not in a register is read by calling its function, not by a
            // memory access. The call leaves the element in the place of the base; the index is
            // released and popped here, also when the call could not be made.
            const bool table = element && element->m_kind == KIND_CONSTANT_TABLE && b.symbol && b.reg < 0;
            if (table) {
                if (constantIndex)
                    b.offset += index.constant;
                else
                    Read(g, g.Top(0), node);
                if (!g.lvalueContext)
                    ReadConstantTable(g, constantIndex, node);
                FreeOperandRegister(g, g.Top(0));
                g.Pop();
                Mark(g.Top(), node);
                InvalidateFlags(g);
                Check32BitRule(g, node, node->rawType);
                return true;
            }
            // The index of a bit array counts bits, so it is not added to the address. It travels
            // beside the operand, as a number or in a register of its own.
            if (b.rawType == RT_BIT_ARRAY) {
                if (constantIndex) {
                    b.bitOffset = index.constant;
                } else {
                    CodeGenOperand& i = g.Top(0);
                    Read(g, i, node);
                    // The access releases the bit's register afterwards, so a variable is copied
                    // first.
                    if (i.isRegisterVariable) {
                        const int32_t copy = Temporary(g, node);
                        if (copy >= 0)
                            g.EmitMove(node, copy, i.reg);
                        i.reg = copy;
                        i.isRegisterVariable = 0;
                    }
                    g.Top(1).bitPositionReg = i.reg;
                }
                // Popped without a release: a bit number in a register now belongs to the array
                // operand.
                g.Pop();
            } else if (constantIndex && (b.reg < 0 || b.isRegisterVariable)) {
                // A constant index is added to the offset and costs no code; it is taken as bytes,
                // with no scaling here. A known byte position moves along: 1 with an index of 2
                // gives 3. If it was unknown, it is worked out from the element's type and the new
                // offset.
                const int32_t old = b.bytePosition;
                b.offset += index.constant;
                const int32_t inWord = InWordOffset(node->type);
                b.bytePosition =
                    old < 0 ? (inWord < 0 ? -1 : (inWord + b.offset) & 3) : (old + index.constant) & 3;
                g.Pop();
            } else if (!Indexed(g, node)) {
                return true;
            }
            Mark(g.Top(), node);
            Access(g, node);
            return true;
        }

    private:
        static void Mark(CodeGenOperand& b, IntermediateNode* node) {
            // The bit's number and its register are saved before the element's type is set on the
            // operand and put back after it, so the access still finds them.
            const bool bitArray = b.rawType == RT_BIT_ARRAY;
            const int32_t bit = b.bitOffset;
            const int32_t bitRegister = b.bitPositionReg;
            b.isArrayElement = 1;
            b.isStructMember = 0;
            b.rawType = node->rawType;
            b.node = node;
            G::SetOperandType(b, node->type);
            if (bitArray) {
                b.bitOffset = bit;
                b.bitPositionReg = bitRegister;
            }
        }

        // B's address register plus the index. False after an error, with one cleared operand left.
        static bool Indexed(G& g, IntermediateNode* node) {
            CodeGenOperand& b = g.Top(1);
            CodeGenOperand& i = g.Top(0);
            // With an index known just at run time the byte within the word cannot be told any
            // more.
            b.bytePosition = -1;
            Read(g, i, node);
            if (b.reg >= 0) {
                // One of the two must be able to drive the B bus; the index is the one moved, as
                // the base may be a variable that has to stay. The add below then picks the order
                // to match.
                if (!IsBBusSource(b.reg) && !IsBBusSource(i.reg)) {
                    const int32_t to = MoveToBBusSource(g, node, i.reg);
                    if (to >= 0) {
                        FreeOperandRegister(g, i);
                        i.reg = to;
                        i.isRegisterVariable = 0;
                    }
                }
                // A base in a temporary is added to in place. A variable's register must keep its
                // value, so the sum goes to a new one.
                int32_t sum = b.reg;
                if (b.isRegisterVariable) {
                    sum = Temporary(g, node);
                    if (sum < 0) {
                        Drop(g);
                        ClearToResult(g.Top(), node);
                        return false;
                    }
                }
                if (IsBBusSource(i.reg))
                    g.Access().AluRegisterRegister(g, node, sum, b.reg, i.reg, alu::ADD, false, false);
                else
                    g.Access().AluRegisterRegister(g, node, sum, i.reg, b.reg, alu::ADD, false, false);
                // A variable's offset is added to the sum now and cleared, so that the access does
                // not add it again. For a base in a temporary it stays pending.
                if (b.isRegisterVariable && b.offset != 0) {
                    g.Access().MoveRegister(g, node, sum, sum, alu::ADD, b.offset, 0, nullptr, false);
                    b.offset = 0;
                }
                b.reg = sum;
                b.isRegisterVariable = 0;
            } else {
                // Without a base register the sum is the index plus the offset collected so far.
                // If no register is left, the index is released and one cleared operand stays, as
                // the caller expects.
                const int32_t sum = Temporary(g, node);
                if (sum < 0) {
                    Drop(g);
                    ClearToResult(g.Top(), node);
                    return false;
                }
                g.Access().MoveRegister(g, node, sum, i.reg, alu::ADD, b.offset, 0, nullptr, false);
                b.reg = sum;
                b.offset = 0;
            }
            // The index has been added in and its register is free again, unless it became the
            // sum.
            if (i.reg != b.reg)
                FreeOperandRegister(g, i);
            g.Pop();
            return true;
        }

        // Steps after the address: the cache copy and the read.
        static void Access(G& g, IntermediateNode* node) {
            CodeGenOperand& b = g.Top();
            // The cached value is the element's address, not its contents. Any pending offset is
            // settled first, or the later uses would read the cache without it.
            if (Symbol* cache = std::as_const(*node).Code().cacheStore) {
                FinalizeAddress(g, b, node, false);
                const int32_t r = RequestSpecificRegister(g, node, CacheRegister(cache));
                if (r >= 0)
                    g.EmitMove(node, r, b.reg);
            }
            const IntermediateNode* parent = ParentOf(node);
            // The place is kept where the parent goes on from the address: as a target, for a
            // further index into an inner array, for a member and under the address operator. An
            // array, or a structure of more than 4 bytes, is not loaded either, but its address is
            // completed.
            const bool keep =
                g.lvalueContext ||
                (parent && ((parent->kind == IN_ARRAY_REF && parent->rawType == RT_ARRAY) ||
                            parent->kind == IN_MEMBER_REF_DOT || parent->kind == IN_UNARY_ADDRESS));
            if (!keep) {
                const int32_t raw = node->rawType;
                if (raw == RT_ARRAY || (raw == RT_STRUCT_UNION && TypeSize(node->type) > 4)) {
                    FinalizeAddress(g, b, node, false);
                } else {
                    // Noted before the load, which may rewrite the operand it is taken from.
                    const int32_t bitRegister = b.bitPositionReg;
                    LoadOperand(g, b, node);
                    // The bit's number is spent once the bit is read.
                    if (bitRegister >= 0 && bitRegister != b.reg &&
                        !FindRegisterVariableInScope(g.currentScope, bitRegister))
                        g.Registers().Free(bitRegister);
                    b.bitPositionReg = -1;
                }
            }
            InvalidateFlags(g);
            Check32BitRule(g, node, node->rawType);
        }
    };

    // Kind 79.
    class Conversion : public Node_Code {
    public:
        explicit Conversion(S& services) : m_services(services) {}
        bool Generate(G& g, IntermediateNode* node) override {
            // An integer conversion is passed down before the child is generated, while the
            // child's code can still be made in the wanted type.
            if (node->rawType >= RT_BOOL && node->rawType <= RT_S24 && node->FirstChild())
                m_services.PushDownConversion(g, node->FirstChild(), node->rawType);
            // How deep the stack was before the child tells Complete whether the child left an
            // operand. Entries are pushed here and popped there, so nested void conversions find
            // their own on top.
            if (IsVoidTarget(node->rawType))
                m_voidEntries.emplace_back(node, g.operandCount);
            return true;
        }
        bool Complete(G& g, IntermediateNode* node) override {
            // A void conversion drops only the operand its own expression left.
            if (IsVoidTarget(node->rawType) && !m_voidEntries.empty() && m_voidEntries.back().first == node) {
                const int32_t before = m_voidEntries.back().second;
                m_voidEntries.pop_back();
                // The child left nothing, for example a call of a void function. Converting would
                // then take an operand that belongs to an outer expression.
                if (g.operandCount <= before)
                    return true;
            }
            m_services.GenerateTypeConversion(g, node);
            return true;
        }

    private:
        static bool IsVoidTarget(int32_t raw) {
            return raw == RT_VOID || raw == RT_ETPU_THREAD || raw == RT_ETPU_FRAGMENT;
        }
        S& m_services;
        std::vector<std::pair<IntermediateNode*, int32_t>> m_voidEntries;
    };

    // Kinds 80 and 81.
    class Call : public Node_Code {
    public:
        explicit Call(S& services) : m_services(services) {}
        // The services see to the arguments themselves, so the children must not be visited a
        // second time; hence the false.
        bool Generate(G& g, IntermediateNode* node) override {
            if (node->kind == IN_FUNCTION_CALL)
                m_services.GenerateCall(g, node);
            else
                m_services.GenerateInlineAssembly(g, node);
            return false;
        }
        bool Complete(G&, IntermediateNode*) override { return true; }

    private:
        S& m_services;
    };

    // Kind 50: the operand stays.
    class Plus : public Node_Code {
    public:
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G& g, IntermediateNode* node) override {
            g.Top().node = node;
            return true;
        }
    };
};

namespace {

// The services to use when no real ones are given: any use notes the kind of operation and skips
// the rest of the function, so no code is made that lacks a step.
class Unbuilt_Expression_Services : public Expression_Services {
public:
    void PushDownConversion(G& g, IntermediateNode* node, int32_t) override {
        Missing(g, node, "conversions");
    }
    void GenerateTypeConversion(G& g, IntermediateNode* node) override { Missing(g, node, "conversions"); }
    int32_t EmitShift(G& g, CodeGenOperand&, IntermediateNode* node, int32_t, CodeGenOperand&, int32_t,
                      bool) override {
        Missing(g, node, "shifts");
        return 1;
    }
    int32_t EmitMduOperation(G& g, IntermediateNode* node, int32_t, const CodeGenOperand&,
                             const CodeGenOperand&, int32_t) override {
        Missing(g, node, "multiply-divide operations");
        return 1;
    }
    int32_t AluLinkConstant(G& g, IntermediateNode* node, int32_t, int32_t, int32_t, const char*, const char*,
                            bool) override {
        Missing(g, node, "link-time constants");
        return 1;
    }
    void GenerateCall(G& g, IntermediateNode* node) override { Missing(g, node, "calls"); }
    void GenerateInlineAssembly(G& g, IntermediateNode* node) override {
        Missing(g, node, "inline assembly");
    }

private:
    static void Missing(G& g, IntermediateNode* node, const char* what) {
        g.NoteMissing(what);
        g.SkipRestOfFunction(node);
    }
};

Unbuilt_Expression_Services g_unbuiltExpressionServices;

} // namespace

Expression_Services& UnbuiltExpressionServices() {
    return g_unbuiltExpressionServices;
}

Expression_Code::Expression_Code(Expression_Services& services) : m_services(services) {
    // One object may serve several kinds. The plain pointers in m_byKind stay valid when the
    // owning pointer moves into m_code and when that vector grows, since the object itself does
    // not move.
    auto add = [this](std::unique_ptr<Node_Code> code, std::initializer_list<int32_t> kinds) {
        for (int32_t kind : kinds)
            m_byKind[kind] = code.get();
        m_code.push_back(std::move(code));
    };
    add(std::make_unique<Kinds::Variable>(),
        {IN_SYMBOL, IN_SYMBOL_WITH_OFFSET, IN_SYMBOL_WITH_OFFSET_ARRAY_REF,
         IN_SYMBOL_WITH_OFFSET_STRUCT_REF});
    add(std::make_unique<Kinds::Constant>(), {IN_CONST});
    add(std::make_unique<Kinds::Enumerator>(services), {IN_SYMBOL_TYPE_LINK_CONST});
    add(std::make_unique<Kinds::Binary>(services),
        {IN_ADD_OP, IN_SUB_OP, IN_MUL_OP, IN_DIV_OP, IN_MOD_OP, IN_BITWISE_AND_OP, IN_BITWISE_XOR_OP,
         IN_BITWISE_OR_OP, IN_SHIFT_LEFT_OP, IN_SHIFT_LEFT_PLUS_OP, IN_SHIFT_RIGHT_OP});
    add(std::make_unique<Kinds::Comma>(), {IN_COMMA_OP});
    add(std::make_unique<Kinds::Increment>(),
        {IN_PRE_INCREMENT, IN_POST_INCREMENT, IN_PRE_DECREMENT, IN_POST_DECREMENT});
    add(std::make_unique<Kinds::Indirection>(), {IN_UNARY_INDIRECTION});
    add(std::make_unique<Kinds::Address>(), {IN_UNARY_ADDRESS});
    add(std::make_unique<Kinds::Plus>(), {IN_UNARY_PLUS});
    add(std::make_unique<Kinds::Unary>(), {IN_UNARY_MINUS, IN_UNARY_COMPLEMENT});
    add(std::make_unique<Kinds::Member>(), {IN_MEMBER_REF_DOT, IN_MEMBER_REF_PTR});
    add(std::make_unique<Kinds::Array_Reference>(), {IN_ARRAY_REF});
    add(std::make_unique<Kinds::Assignment>(), {IN_ASSIGNMENT});
    add(std::make_unique<Kinds::Compound>(),
        {IN_ASSIGN_ADD, IN_ASSIGN_SUB, IN_ASSIGN_MUL, IN_ASSIGN_DIV, IN_ASSIGN_MOD, IN_ASSIGN_SHIFT_LEFT,
         IN_ASSIGN_SHIFT_RIGHT, IN_ASSIGN_BITWISE_AND, IN_ASSIGN_BITWISE_OR, IN_ASSIGN_BITWISE_XOR});
    add(std::make_unique<Kinds::Sequence_Point>(), {IN_SEQUENCE_POINT});
    add(std::make_unique<Kinds::Conversion>(services), {IN_TYPE_CONVERSION});
    add(std::make_unique<Kinds::Call>(services), {IN_FUNCTION_CALL, IN_INLINE_ASM_GROUP});
}

Expression_Code::~Expression_Code() = default;

// Kinds without an object here are left as they are set in g. The action gets plain pointers, so
// this object must live as long as they are used.
void Expression_Code::Install(IntermediateNodeCodeGenAction& g) {
    for (int32_t kind = 0; kind < IN_KIND_END; ++kind)
        if (m_byKind[kind])
            g.SetKindCode(kind, m_byKind[kind]);
}

Node_Code* Expression_Code::CodeFor(int32_t kind) const {
    return kind >= 0 && kind < IN_KIND_END ? m_byKind[kind] : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Arithmetic intrinsics.

namespace {

// The flag sampling of a family's variants: plain, _sf8, _sf16, _sf24.
constexpr int32_t kSampling[] = {EIV_CCS_DISCARD, EIV_CCSV_SAVE8, EIV_CCSV_SAVE16, EIV_CCSV_DEFAULT};

// One multiply, accumulate or divide intrinsic: its id, the unit's operation and whether the
// second argument may be an 8-bit immediate.
struct Mdu_Row {
    int32_t id;
    int32_t operation;
    bool byteImmediate;
};

// Searched by id in GenerateAluIntrinsic. The immediate is allowed on the 8-bit rows, where a
// constant cut to its low byte still holds the whole argument.
constexpr Mdu_Row kMduRows[] = {
    {100, EIV_ALU_MUL_S8, true},        {101, EIV_ALU_MUL_S16, false},    {102, EIV_ALU_MUL_S24, false},
    {103, EIV_ALU_MUL_U8, true},        {104, EIV_ALU_MUL_U16, false},    {105, EIV_ALU_MUL_U24, false},
    {106, EIV_ALU_MAC_S24, false},      {107, EIV_ALU_MAC_U24, false},    {108, EIV_ALU_FRAC_MUL_S8, true},
    {109, EIV_ALU_FRAC_MUL_S16, false}, {110, EIV_ALU_FRAC_MUL_U8, true}, {111, EIV_ALU_FRAC_MUL_U16, false},
    {112, EIV_ALU_DIVU8, true},         {113, EIV_ALU_DIVU16, false},     {114, EIV_ALU_DIVU24, false},
};

int32_t ABus(int32_t reg) {
    return RegisterToFieldValueB(reg);
}

int32_t Destination(int32_t reg) {
    return reg < 0 ? 0 : RegisterToFieldValueA(reg);
}

int32_t BBus(int32_t reg) {
    return RegisterToBBusSourceValue(reg);
}

// The built instruction written, or message 500.
void Written(G& g, IntermediateNode* node, int32_t built) {
    // A builder returns 0 on success. While an atomic group is being collected the fields stay in
    // g.instruction and are not written here.
    if (built != 0)
        g.ReportBuilderFailure(node);
    else if (!g.atomicAccumulate)
        g.WriteInstruction();
}

// The operand in a B-bus source register.
void IntoBBus(G& g, CodeGenOperand& o, IntermediateNode* node) {
    // After this the operand can be the second source of an ALU or multiply-divide instruction. If
    // no register is left for the copy, it stays where it was.
    Read(g, o, node);
    if (IsBBusSource(o.reg))
        return;
    const int32_t to = MoveToBBusSource(g, node, o.reg);
    if (to >= 0) {
        FreeOperandRegister(g, o);
        o.reg = to;
        o.isRegisterVariable = 0;
        o.inRegister = 1;
    }
}

// The arguments above base give way to the call's one result; their registers are given back only when
// they were not consumed.
CodeGenOperand& LeaveResult(G& g, IntermediateNode* call, int32_t base, int32_t reg, bool freeArguments) {
    // Whatever the arguments left, the call ends with exactly one operand above the old depth. A
    // register of -1 stands for no value, as for a refused call or a result kept elsewhere. Pass
    // false once the arguments are released, or a register already given to the result would be
    // freed.
    while (g.operandCount > base) {
        if (freeArguments)
            FreeOperandRegister(g, g.Top());
        g.Pop();
    }
    CodeGenOperand& result = g.Push(call);
    ClearToResult(result, call);
    result.reg = reg;
    result.inRegister = reg >= 0 ? 1 : 0;
    G::SetOperandType(result, call->type);
    return result;
}

// An instruction that discards its flags leaves the earlier ones standing, so the record is not
// touched. Otherwise it starts from nothing and sets the entries that hold; entry 2 does not hold
// after a bit operation.
void SetFlagsAfter(G& g, int32_t sampling, bool bitOperation) {
    if (sampling == EIV_CCS_DISCARD)
        return;
    InvalidateFlags(g);
    g.statementFlags[1] = 1;
    g.statementFlags[3] = 1;
    if (!bitOperation)
        g.statementFlags[2] = 1;
}

bool IsZeroOrOne(const CodeGenOperand& o) {
    return o.constant == 0 || o.constant == 1;
}

} // namespace

void ReadValue(G& g, CodeGenOperand& operand, IntermediateNode* node) {
    Read(g, operand, node);
}

void GenerateAluIntrinsic(G& g, IntermediateNode* call) {
    // For an intrinsic the call node carries the intrinsic's id in its raw type. The id picks both
    // the operation and, within a family, the flag sampling.
    const int32_t id = call->rawType;
    const int32_t base = g.operandCount;
    int32_t count = 0;
    for (IntermediateNode* c = call->FirstChild(); c; c = c->Next(), ++count) {
        g.VisitChild(call, count);
        if (g.Skipping())
            return;
    }
    auto arg = [&](int32_t i) -> CodeGenOperand& { return g.operands[base + i]; };
    // Checks that there are n arguments and that each left its operand, as arg() counts from the
    // base. On a mismatch the arguments are released and a result without a register is left, so
    // the caller just returns.
    auto wants = [&](int32_t n) {
        if (count == n && g.operandCount == base + n)
            return true;
        LeaveResult(g, call, base, -1, true);
        return false;
    };
    // Gives back the value's register and takes one for the result, perhaps the same. The other
    // arguments have to be released before this, to make their registers available too.
    auto result = [&](CodeGenOperand& value) {
        FreeOperandRegister(g, value);
        const int32_t r = Temporary(g, call);
        return r;
    };
    // Ids come in runs of four, one for each sampling. For id 76 the run starts at 74, so the
    // variant is 2 and the sampling is that of _sf16. An id outside the runs gets variant 0, which
    // discards the flags.
    int32_t first = id;
    for (const int32_t family : {70, 74, 79, 83, 87, 91, 95})
        if (id >= family && id < family + 4)
            first = family;
    const int32_t variant = (id - first) & 3;
    const int32_t sampling = kSampling[variant];
    // This group has no plain variant, so the table is entered one place further on: id 67 gives
    // entry 1, the 8-bit sampling, and id 69 gives entry 3.
    if (id >= 67 && id <= 69) {
        if (!wants(1))
            return;
        Read(g, arg(0), call);
        const int32_t r = result(arg(0));
        if (r >= 0)
            Written(g, call,
                    BuildAluImmediateFlags(g.instruction, Destination(r), EIV_ALU_ADD_ROR1, ABus(arg(0).reg),
                                           kSampling[id - 66], 0, g.Texts(), g.atomicAccumulate != 0));
        InvalidateFlags(g);
        LeaveResult(g, call, base, r, false);
        return;
    }
    if ((id >= 70 && id <= 73) || (id >= 83 && id <= 90)) {
        if (!wants(2))
            return;
        const int32_t operation = id <= 73 ? EIV_ALU_ROR : id <= 86 ? EIV_ALU_SHL : EIV_ALU_SHR;
        CodeGenOperand& value = arg(0);
        CodeGenOperand& n = arg(1);
        Read(g, value, call);
        // The immediate form needs a constant count and a source from the compact set. If either
        // is lacking the count goes to a B-bus register, a constant by way of a load.
        const bool immediate = IsUnloadedConstant(n) && IsCompactABusSource(value.reg);
        if (!immediate)
            IntoBBus(g, n, call);
        // Both sources are released before the result is requested. The instruction still reads
        // them by the numbers left in the operands.
        FreeOperandRegister(g, n);
        const int32_t r = result(value);
        if (r >= 0)
            Written(g, call,
                    immediate
                        ? BuildAluImmediateFlags(g.instruction, Destination(r), operation, ABus(value.reg),
                                                 sampling, static_cast<uint32_t>(n.constant) & 0xFFFFFFu,
                                                 g.Texts(), g.atomicAccumulate != 0)
                        : BuildAluRegisterFlags(g.instruction, Destination(r), operation, ABus(value.reg),
                                                BBus(n.reg), false, sampling, g.Texts(),
                                                g.atomicAccumulate != 0));
        SetFlagsAfter(g, sampling, false);
        LeaveResult(g, call, base, r, false);
        return;
    }
    if (id >= 74 && id <= 77) {
        if (!wants(1))
            return;
        Read(g, arg(0), call);
        const int32_t r = result(arg(0));
        if (r >= 0)
            Written(g, call,
                    BuildAluImmediateFlags(g.instruction, Destination(r), EIV_ALU_ABS_VAL, ABus(arg(0).reg),
                                           sampling, 0, g.Texts(), g.atomicAccumulate != 0));
        // With sampling on, every flag describes the absolute value, so all entries are set and
        // not just the ones SetFlagsAfter sets.
        if (sampling != EIV_CCS_DISCARD)
            for (int32_t& flag : g.statementFlags)
                flag = 1;
        LeaveResult(g, call, base, r, false);
        return;
    }
    // Takes no argument and gives no value: it emits one instruction that shifts the SR register.
    if (id == 78) {
        if (!wants(0))
            return;
        Written(g, call, BuildSingleField(g.instruction, EIV_SRC_SHIFT, g.Texts(), g.atomicAccumulate != 0));
        LeaveResult(g, call, base, -1, false);
        return;
    }
    if (id >= 79 && id <= 82) {
        if (!wants(1))
            return;
        Read(g, arg(0), call);
        const int32_t r = result(arg(0));
        // Two actions share one instruction: the value's shift and the SR shift. The first is
        // built in accumulating mode so that it is not encoded yet, then the field is added, and
        // the whole is encoded here unless an atomic group will do that later.
        if (r >= 0) {
            if (!g.atomicAccumulate)
                g.instruction.Reset();
            int32_t built = BuildAluImmediateFlags(g.instruction, Destination(r), EIV_ALU_ADD_SHR1,
                                                   ABus(arg(0).reg), sampling, 0, g.Texts(), true);
            if (built == 0)
                built = AddField(g.instruction, EIV_SRC_SHIFT, g.Texts());
            if (built == 0 && !g.atomicAccumulate)
                built = EmitOpcode(g.Texts(), g.instruction);
            Written(g, call, built);
        }
        SetFlagsAfter(g, sampling, false);
        LeaveResult(g, call, base, r, false);
        return;
    }
    if (id >= 91 && id <= 98) {
        // The first four ids change a bit and take value, bit, bitval and revbitnum. The other
        // four copy a bit to the carry flag and have no bitval, so revbitnum is then the third
        // argument.
        const bool update = id <= 94;
        if (!wants(update ? 4 : 3))
            return;
        CodeGenOperand& value = arg(0);
        CodeGenOperand& bit = arg(1);
        CodeGenOperand& reverse = arg(update ? 3 : 2);
        // The constants select the instruction itself, so they must be known now and be 0 or 1.
        // The first failing test gives the message, and the call ends before its own instruction
        // is built.
        const char* refusal = nullptr;
        if (update) {
            CodeGenOperand& bitval = arg(2);
            if (!IsUnloadedConstant(bitval) || !IsUnloadedConstant(reverse))
                refusal = "both the 'bitval' and 'revbitnum' parameters must be constants";
            else if (!IsZeroOrOne(bitval))
                refusal = "'bitval' must be either a 0 or 1";
        } else if (!IsUnloadedConstant(reverse)) {
            refusal = "'revbitnum' parameter must be a constant";
        }
        if (!refusal && !IsZeroOrOne(reverse))
            refusal = "'revbitnum' must be either a 0 or 1";
        if (refusal) {
            g.Report(990, call, CC_SEV_ERROR, "%s", refusal);
            LeaveResult(g, call, base, -1, true);
            return;
        }
        // A bitval of 1 gives the set operation and 0 the clear operation; without one the bit
        // goes to the carry flag.
        const int32_t operation = !update           ? EIV_ALU_BIT_CFLAG
                                  : arg(2).constant ? EIV_ALU_BITSET
                                                    : EIV_ALU_BITCLR;
        Read(g, value, call);
        const bool immediate = !update && IsUnloadedConstant(bit);
        if (!immediate)
            IntoBBus(g, bit, call);
        FreeOperandRegister(g, bit);
        const int32_t r = result(value);
        if (r >= 0)
            Written(g, call,
                    immediate
                        ? BuildAluImmediateFlags(g.instruction, Destination(r), operation, ABus(value.reg),
                                                 sampling, static_cast<uint32_t>(bit.constant) & 0xFFFFFFu,
                                                 g.Texts(), g.atomicAccumulate != 0)
                        : BuildAluRegisterFlags(g.instruction, Destination(r), operation, ABus(value.reg),
                                                BBus(bit.reg), reverse.constant == 1, sampling, g.Texts(),
                                                g.atomicAccumulate != 0));
        SetFlagsAfter(g, sampling, true);
        LeaveResult(g, call, base, r, false);
        return;
    }
    for (const Mdu_Row& row : kMduRows) {
        if (row.id != id)
            continue;
        if (!wants(2))
            return;
        CodeGenOperand& a = arg(0);
        CodeGenOperand& b = arg(1);
        Read(g, a, call);
        // The constant form exists for the 8-bit operations and needs the first operand in the
        // compact set. In other cases the second operand goes to a B-bus register.
        const bool immediate = row.byteImmediate && IsUnloadedConstant(b) && IsCompactABusSource(a.reg);
        if (!immediate)
            IntoBBus(g, b, call);
        Written(g, call,
                immediate ? BuildAluImmediate(g.instruction, EIV_ABD_MAC, row.operation, ABus(a.reg), false,
                                              static_cast<uint32_t>(b.constant) & 0xFFu, nullptr, g.Texts(),
                                              g.atomicAccumulate != 0)
                          : BuildMdu(g.instruction, row.operation, ABus(a.reg), BBus(b.reg), g.Texts(),
                                     g.atomicAccumulate != 0));
        // The product or quotient stays in the multiply-divide unit's own registers, so both
        // arguments are released and the call's operand has no register.
        FreeOperandRegister(g, b);
        FreeOperandRegister(g, a);
        LeaveResult(g, call, base, -1, false);
        return;
    }
    // An id that none of the groups knows emits nothing of its own; the arguments are released and
    // a cleared result is left.
    LeaveResult(g, call, base, -1, true);
}

} // namespace codegen
