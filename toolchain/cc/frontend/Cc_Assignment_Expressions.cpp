// Assignments, the conditional and comma operators, casts and sizeof.
//
// Each pops its operands off the expression stack and leaves one result there: its node, or an INVALID
// node after a failure (reported here) or after an operand that was INVALID already (reported where it
// failed, so nothing more is said).

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Shared by the two places that report error 442: the pending-multiply check in BuildAssignment
// and the multiply case in BuildCompoundAssignment.
constexpr const char* kFractMultiply =
    "A _Fract-integer multiply has been detected that may be invalid; if this is not an error than an "
    "explicit cast must be used.  One of the muliX() library functions may need to be used to make the "
    "expression (multiplication) compliant and to achieve the desired result.";
constexpr const char* kInline = "inline function specifier cannot be used in this declaration type";
constexpr const char* kIncomplete = "invalid sizeof operation (is type complete?)";

// Operands come off in reverse order of building, so each builder below pops its rightmost operand
// first.
ParseStack<IntermediateNode>& Stack(ParseHelper& helper) {
    return helper.declarations.expressions;
}

// A range test: it relies on the RT_ values keeping the arithmetic types together from RT_BOOL to
// RT_F64. BuildSimpleAssignment and BuildCast compare against RT_F64 on the same assumption, so a
// new raw type must be placed with care.
bool IsArithmetic(int32_t raw) {
    return raw >= RT_BOOL && raw <= RT_F64;
}
bool IsBoolOrInteger(int32_t raw) {
    return raw == RT_BOOL || IsIntegerKind(raw);
}
bool IsAnyFract(int32_t raw) {
    return raw == RT_UFRACT8 || IsFractKind(raw);
}
bool IsFloating(int32_t raw) {
    return raw == RT_F32 || raw == RT_F64;
}
bool IsConst(const IntermediateNode* node) {
    return node && node->kind == IN_CONST;
}
// A null pointer constant: an integer or _Bool constant 0.
bool IsZeroConstant(const IntermediateNode* node) {
    return IsConst(node) && IsBoolOrInteger(node->rawType) && node->value == 0;
}
// Expects a non-null constant. A floating constant is judged by realValue, so 0.5 counts as true;
// the other kinds are judged by value.
bool NonZero(const IntermediateNode* c) {
    return IsFloating(c->rawType) ? c->realValue != 0.0 : c->value != 0;
}

// A null node gives a null child, so callers can test for a missing child without first testing
// the parent.
ParseNode* ChildOf(const ParseNode* node, int32_t n) {
    return node ? static_cast<ParseNode*>(node->GetChild(n)) : nullptr;
}

void Error(ParseHelper& helper, const ParseNode* at, int32_t id, const char* text) {
    helper.ReportMessage(id, at ? at->sourceFile : nullptr, CC_SEV_ERROR, at ? at->line : 0, "%s", text);
}
// The messages without a line of their own stand at the line being read.
void ErrorHere(ParseHelper& helper, int32_t id, const char* text) {
    helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 0, "%s", text);
}
// For use after a message was reported. It supplies the one result the expression stack must gain,
// so the caller has to return straight away; going on would leave a second result for the same
// node.
void Fail(ParseHelper& helper, ParseNode* node) {
    PushInvalid(helper, node, INVALID_FAILED);
}
// An operand that is INVALID passes its reason on.
bool PassedOnInvalid(ParseHelper& helper, ParseNode* node,
                     std::initializer_list<const IntermediateNode*> operands) {
    // BuildAssignment, BuildConditional and BuildComma call this before they test for missing
    // operands, so the list may hold null pointers.
    bool invalid = false;
    bool failed = false;
    for (const IntermediateNode* operand : operands) {
        invalid = invalid || IsInvalidExpression(operand);
        failed = failed || IsFailedExpression(operand);
    }
    // A failed operand outweighs an unbuilt one: with one of each, the result is INVALID_FAILED. A
    // true return means the node's result is already pushed and the caller must not push another.
    if (invalid)
        PushInvalid(helper, node, failed ? INVALID_FAILED : INVALID_UNBUILT);
    return invalid;
}

// Marks that the side effects of the operand are complete before what follows it is evaluated, as
// C requires after the condition of ?: and the left side of a comma. The raw type is carried over,
// so the wrapper does not change the value.
IntermediateNode* SequencePoint(ParseHelper& helper, const ParseNode* at, IntermediateNode* operand) {
    IntermediateNode* point = NewOperationNode(helper, at, IN_SEQUENCE_POINT, operand->rawType);
    point->AddChild(operand);
    return point;
}

// Typedefs are looked through, so an alias of a state enumeration is held to the same rules. A
// value without a type answers false.
bool IsStateSwitchType(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    return t && t->m_kind == KIND_ENUM && t->m_isStateSwitch;
}

// Typedefs are stripped on both sides of the pointer, so the result can be compared by kind or
// identity. It is null when the type or its base type is null; the kind of the outer type is not
// checked.
const SymbolType* PointedTo(const SymbolType* pointer) {
    const SymbolType* t = SkipTypedefs(pointer);
    return t ? SkipTypedefs(t->m_baseType) : nullptr;
}

// Both the int8 and the char spellings count, signed or unsigned, so a string literal may be
// stored through a pointer to any of the four.
bool IsCharKind(uint32_t kind) {
    return kind == KIND_SINT8 || kind == KIND_UINT8 || kind == KIND_SCHAR || kind == KIND_UCHAR;
}

// ---------------------------------------------------------------------------------------------
// Type names

// The expression results a type name holds (array bounds) leave the stack with it when it is not
// converted.
void DropTypeNameResults(ParseHelper& helper, ParseNode* typeName) {
    // An explicit work list replaces recursion, so a deeply nested type name does not deepen the
    // call stack.
    std::vector<ParseNode*> work;
    if (typeName)
        work.push_back(typeName);
    while (!work.empty()) {
        ParseNode* n = work.back();
        work.pop_back();
        // A node with an intermediate stands for its whole subtree: its operands were popped when
        // it was built, so the children below it have nothing left to drop.
        if (n->intermediate) {
            TakeExpressionResult(helper, n);
            continue;
        }
        for (ParseNode* c = n->FirstChild(); c; c = c->Next())
            work.push_back(c);
    }
}

// The specifier of a type name that defines a body: the struct or union it completed is the newest of
// its family on the completed-type stack, an enum's body names its own type.
const ParseNode* BodySpecifier(const ParseNode* specifiers) {
    std::vector<const ParseNode*> work;
    if (specifiers)
        work.push_back(specifiers);
    while (!work.empty()) {
        const ParseNode* n = work.back();
        work.pop_back();
        if (n->kind == PN_struct_union_specifier) {
            // With an identifier as second child the specifier just names a type and completes
            // nothing, so there is no body to report.
            const ParseNode* second = ChildOf(n, 1);
            return second && second->kind == PN_IDENTIFIER ? nullptr : n;
        }
        if (n->kind == PN_enum_specifier || n->kind == PN_eTPU_state_switch_enum)
            return ChildOf(n, 1) ? n : nullptr;
        // The search descends through qualifier lists alone. The members inside a struct body are
        // not visited, so the specifier returned is the type name's own and not one nested in it.
        if (n->kind == PN_specifier_qualifier_list)
            for (const ParseNode* c = n->FirstChild(); c; c = c->Next())
                work.push_back(c);
    }
    return nullptr;
}

// What was on the completed-type stack before the type name, oldest first: all of it but the body the
// type name completed itself.
std::vector<SymbolType*> EnclosingCompletedTypes(ParseHelper& helper, const ParseNode* specifiers) {
    // Index 0 is the newest entry, so counting down from the end yields the oldest first. With A,
    // B and C completed in that order, kept becomes A, B, C; if the type name completed C itself,
    // A and B remain.
    const ParseStack<SymbolType>& done = helper.declarations.completedTypes;
    std::vector<SymbolType*> kept;
    for (size_t i = done.Count(); i-- > 0;)
        kept.push_back(done.At(i));
    const ParseNode* body = BodySpecifier(specifiers);
    if (!body)
        return kept;
    const bool isStruct = body->kind == PN_struct_union_specifier;
    for (size_t i = kept.size(); i-- > 0;) {
        const SymbolType* t = kept[i];
        // A struct or union is recognised by family alone, which works because the search starts
        // at the newest entry. An enum is matched by identity through the type its body recorded.
        if (isStruct ? (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION) : t == body->symbolType) {
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            // Stops after one removal; going on would also discard the structures that the
            // enclosing declaration completed and still needs.
            break;
        }
    }
    return kept;
}

// A null type means the conversion failed. The specifier flags are kept beside it because the
// callers, not the conversion, decide whether inline or an address space qualifier is an error.
struct Type_Name {
    SymbolType* type = nullptr;
    Cc_DeclSpec spec;
};

// The type of a type name: its specifiers, then its abstract declarator when it has one. The
// conversion leaves the completed-type stack as it found it, but for the body the type name itself
// completed: an enclosing declaration still needs what it completed.
Type_Name ConvertTypeName(ParseHelper& helper, ParseNode* typeName) {
    Type_Name out;
    if (!typeName)
        return out;
    // A PN_type_name node holds the specifiers and, optionally, an abstract declarator. Any other
    // node is taken to be the specifiers themselves.
    const bool hasDeclarator = typeName->kind == PN_type_name;
    ParseNode* specifiers = hasDeclarator ? ChildOf(typeName, 0) : typeName;
    ParseNode* declarator = hasDeclarator ? ChildOf(typeName, 1) : nullptr;

    // Must be taken before the conversion: the completed-type stack is cleared and rebuilt from
    // this copy at the end.
    const std::vector<SymbolType*> kept = EnclosingCompletedTypes(helper, specifiers);
    out.type = SpecifiersToType(helper, specifiers, out.spec);
    if (out.type && declarator) {
        Cc_Declarator_Info info;
        out.type = DeclaratorToType(helper, declarator, out.type, false, false, false, info, true);
    } else if (declarator) {
        // Without a base type the declarator is not converted, so its array bounds would stay on
        // the expression stack and a later operator would pop them as its operands.
        DropTypeNameResults(helper, declarator);
    }
    ParseStack<SymbolType>& done = helper.declarations.completedTypes;
    // Pushing the saved types oldest first restores their order, with the newest on top again.
    done.Clear();
    for (SymbolType* t : kept)
        done.Push(t);
    return out;
}

// sizeof of a declared type: its bytes, a structure or union above 4 bytes rounded up to whole words.
int32_t SizeOfType(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    if (!t)
        return 0;
    const int32_t size = t->m_size;
    // A structure of 5 bytes gives (5 + 3) / 4 * 4 = 8, while one of 3 bytes stays 3 and an array
    // of 5 bytes stays 5. A null type gave 0 above, which PushSize turns into an error.
    if (size > 4 && (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION))
        return (size + 3) / 4 * 4;
    return size;
}

// sizeof of a value without a declared type, by its raw type; 0 where it has none.
int32_t SizeOfRawType(int32_t raw) {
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
    case RT_POINTER:
        return 3;
    case RT_U32:
    case RT_S32:
    case RT_UFRACT32:
    case RT_SFRACT32:
    case RT_F32:
        return 4;
    default:
        return 0;
    }
}

void PushSize(ParseHelper& helper, ParseNode* node, int32_t size) {
    // The single check for types without a usable size: both forms of sizeof end here, and a size
    // of 0 from either helper is reported as incomplete.
    if (size < 1) {
        Error(helper, node, 416, kIncomplete);
        Fail(helper, node);
        return;
    }
    IntermediateNode* constant = NewOperationNode(helper, node, IN_CONST, RT_U24);
    constant->value = size;
    // Both value fields are filled, so code that reads the constant as an integer or as a real
    // number sees the same size.
    constant->realValue = size;
    PushExpressionResult(helper, node, constant);
}

// The two forms take their operand from different places: a type name is converted from the parse
// tree, while an expression has already been built and waits on the expression stack. Both end in
// PushSize unless they fail.
void BuildSizeof(ParseHelper& helper, ParseNode* node, bool typeName) {
    if (typeName) {
        ParseNode* name = ChildOf(node, 0);
        // A type name must be the one child. For another shape nothing is reported: the bounds of
        // the name are dropped and the node is marked unbuilt.
        if (!name || ChildOf(node, 1)) {
            DropTypeNameResults(helper, name);
            PushInvalid(helper, node, INVALID_UNBUILT);
            return;
        }
        const Type_Name converted = ConvertTypeName(helper, name);
        // Reported without stopping: the size is still computed, so the expression around the
        // sizeof can be checked further.
        if (converted.spec.inlineFlag)
            ErrorHere(helper, 310, kInline);
        if (!converted.type) {
            Error(helper, node, 416, "invalid type_name is sizeof()");
            Fail(helper, node);
            return;
        }
        PushSize(helper, node, SizeOfType(converted.type));
        return;
    }
    IntermediateNode* operand = Stack(helper).Pop();
    if (!operand || PassedOnInvalid(helper, node, {operand}))
        return;
    // Never evaluated: the operand's nodes are dropped here.
    if (const SymbolType* type = operand->type) {
        // C gives a bit-field no size in bytes, so this is refused before SizeOfType could answer
        // with a number.
        if (type->m_kind == KIND_BITFIELD) {
            Error(helper, node, 416, "invalid to apply sizeof to a bitfield");
            Fail(helper, node);
            return;
        }
        PushSize(helper, node, SizeOfType(type));
        return;
    }
    // Reached when the operand carries no declared type. A 24-bit integer result, for example,
    // gives 3 bytes.
    PushSize(helper, node, SizeOfRawType(operand->rawType));
}

// ---------------------------------------------------------------------------------------------
// Assignments

struct Compound_Row {
    // The operator token of the source, and the binary operation that is built for it.
    int32_t parseKind;
    int32_t operation;
};

// BuildAssignment searches this table after it has dealt with plain "=". An operator without a row
// ends in error 440.
constexpr Compound_Row kCompound[] = {
    {PN_ASSIGN_MUL, IN_MUL_OP},         {PN_ASSIGN_DIV, IN_DIV_OP},         {PN_ASSIGN_MOD, IN_MOD_OP},
    {PN_ASSIGN_ADD, IN_ADD_OP},         {PN_ASSIGN_SUB, IN_SUB_OP},         {PN_ASSIGN_SHL, IN_SHIFT_LEFT_OP},
    {PN_ASSIGN_SHR, IN_SHIFT_RIGHT_OP}, {PN_ASSIGN_AND, IN_BITWISE_AND_OP}, {PN_ASSIGN_OR, IN_BITWISE_OR_OP},
    {PN_ASSIGN_XOR, IN_BITWISE_XOR_OP},
};

// The compound node of the operation the binary builder made (a strength reduction may have changed
// it).
int32_t CompoundKind(int32_t operation) {
    // The kind comes from the node that was built, not from the source operator. If the builder
    // turned a multiply into a left shift, the result has to be IN_ASSIGN_SHIFT_LEFT, since the
    // operand is then a shift count.
    switch (operation) {
    case IN_SUB_OP:
        return IN_ASSIGN_SUB;
    case IN_MUL_OP:
        return IN_ASSIGN_MUL;
    case IN_DIV_OP:
        return IN_ASSIGN_DIV;
    case IN_MOD_OP:
        return IN_ASSIGN_MOD;
    case IN_BITWISE_AND_OP:
        return IN_ASSIGN_BITWISE_AND;
    case IN_BITWISE_XOR_OP:
        return IN_ASSIGN_BITWISE_XOR;
    case IN_BITWISE_OR_OP:
        return IN_ASSIGN_BITWISE_OR;
    case IN_SHIFT_LEFT_OP:
        return IN_ASSIGN_SHIFT_LEFT;
    case IN_SHIFT_RIGHT_OP:
        return IN_ASSIGN_SHIFT_RIGHT;
    // IN_ADD_OP lands here, and so does any kind not listed above. A new compound operation
    // therefore needs its own case, or it would be taken for an addition.
    default:
        return IN_ASSIGN_ADD;
    }
}

// The nodes of the _Bool rewrite carry the target's source text and the assignment's line and file.
IntermediateNode* RewriteNode(ParseHelper& helper, const IntermediateNode* target, const ParseNode* at,
                              int32_t kind, int32_t raw) {
    IntermediateNode* n = NewOperationNode(helper, at, kind, raw);
    n->ShareSourceText(*target);
    return n;
}

IntermediateNode* BoolConstant(ParseHelper& helper, const IntermediateNode* target, const ParseNode* at,
                               int32_t value) {
    IntermediateNode* c = RewriteNode(helper, target, at, IN_CONST, RT_BOOL);
    c->value = value;
    c->realValue = value;
    return c;
}

// flag = <logical expression>: (expression) ? (flag = 1) : (flag = 0). False when the value is no
// logical expression.
bool RewriteBoolAssignment(ParseHelper& helper, ParseNode* node, IntermediateNode* target,
                           IntermediateNode* value) {
    // Looks through wrappers and conversions to find the operator, without changing the tree. A
    // false return leaves target and value as they were, so the caller can go on with the ordinary
    // assignment.
    const IntermediateNode* v = value;
    while (v && (v->kind == IN_NO_OP || v->kind == IN_SEQUENCE_POINT || v->kind == IN_TYPE_CONVERSION))
        v = v->FirstChild();
    if (!v || (v->kind != IN_LOGICAL_NOT && v->kind != IN_LOGICAL_AND && v->kind != IN_LOGICAL_OR))
        return false;
    IntermediateNode* choice = RewriteNode(helper, target, node, IN_CONDITIONAL, RT_BOOL);
    IntermediateNode* condition = RewriteNode(helper, target, node, IN_SEQUENCE_POINT, value->rawType);
    // The whole value goes under the condition, not the inner node found above, so the conversions
    // around the logical operator are kept.
    condition->AddChild(value);
    IntermediateNode* setOne = RewriteNode(helper, target, node, IN_ASSIGNMENT, RT_BOOL);
    setOne->type = target->type;
    setOne->AddChild(target);
    setOne->AddChild(BoolConstant(helper, target, node, 1));
    // The target node already belongs to the first assignment, so the second needs a node of its
    // own. Symbol and type are enough to rebuild it because the caller lets just IN_SYMBOL targets
    // through.
    IntermediateNode* again = RewriteNode(helper, target, node, IN_SYMBOL, RT_BOOL);
    again->symbol = target->symbol;
    again->type = target->type;
    again->isLvalue = 1;
    IntermediateNode* setZero = RewriteNode(helper, target, node, IN_ASSIGNMENT, RT_BOOL);
    setZero->type = target->type;
    setZero->AddChild(again);
    setZero->AddChild(BoolConstant(helper, target, node, 0));
    choice->AddChild(condition);
    choice->AddChild(setOne);
    choice->AddChild(setZero);
    PushExpressionResult(helper, node, choice);
    node->symbolType = target->type;
    return true;
}

// A string literal stored through a pointer to char becomes a global string object; the value is
// then that object.
void MakeStringObject(ParseHelper& helper, IntermediateNode* value) {
    // One byte more than the text, zero-filled, provides the terminator: "ab" becomes three bytes,
    // the last of them 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(value->StringLength()) + 1, 0);
    if (value->StringLength() > 0)
        std::memcpy(bytes.data(), value->LabelText(), static_cast<size_t>(value->StringLength()));
    SymbolValue block;
    block.SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Symbol* object = MakeGlobalString(helper, block);
    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, object->m_type, raw);
    // The node is changed in place, so the caller's pointer stays valid and can go straight into
    // the assignment. The literal's text and length are cleared below because the symbol now
    // stands for the string.
    value->kind = IN_SYMBOL;
    value->symbol = object;
    value->type = object->m_type;
    value->rawType = raw;
    value->isLvalue = 0;
    value->SetLabelText(nullptr);
    value->SetStringLength(0);
}

// The common end of every simple assignment that is not rewritten for _Bool. The value must
// already be checked and converted. The result takes the target's type, so in a = b = c the outer
// assignment is checked against the type of b.
void FinishAssignment(ParseHelper& helper, ParseNode* node, IntermediateNode* target,
                      IntermediateNode* value) {
    IntermediateNode* assignment = NewOperationNode(helper, node, IN_ASSIGNMENT, target->rawType);
    assignment->type = target->type;
    assignment->AddChild(target);
    assignment->AddChild(value);
    PushExpressionResult(helper, node, assignment);
    node->symbolType = target->type;
}

// The order of the checks matters: string literals and _Bool rewrites come first, then the types
// that need an exact match, then state enumerations, and last the arithmetic conversion. Each path
// pushes exactly one result and returns.
void BuildSimpleAssignment(ParseHelper& helper, ParseNode* node, IntermediateNode* target,
                           IntermediateNode* value) {
    const int32_t L = target->rawType;
    const int32_t R = value->rawType;
    auto refuse = [&](const char* text) {
        Error(helper, node, 450, text);
        Fail(helper, node);
    };
    // Has to come before the type comparison below, where the literal would be compared under its
    // own type and not as the array object it is about to become.
    if (L == RT_POINTER && R == RT_CONST_CHAR_PTR && IsConst(value)) {
        const SymbolType* element = PointedTo(target->type);
        if (element && IsCharKind(element->m_kind)) {
            MakeStringObject(helper, value);
            FinishAssignment(helper, node, target, value);
            return;
        }
    }
    // Limited to plain variables, because the rewrite names the target twice.
    if (L == RT_BOOL && target->kind == IN_SYMBOL && RewriteBoolAssignment(helper, node, target, value))
        return;
    // Raw types beyond RT_F64, such as pointers and structures, are not converted implicitly.
    // Apart from a zero constant and a function name, both sides must have the same type.
    if (L > RT_F64 || R > RT_F64) {
        // p = 0 is stored as a 24-bit zero. A nonzero integer does not qualify and goes on to the
        // type comparison.
        if (L == RT_POINTER && IsZeroConstant(value)) {
            FinishAssignment(helper, node, target, ConvertNode(helper, value, RT_S24, false));
            return;
        }
        // A function's name has the function type itself, so it is compared with what the pointer
        // points to and not with the pointer type.
        if (IsFunctionPointerType(target->type) && value->kind == IN_SYMBOL && R == RT_FUNCTION_PTR) {
            const SymbolType* function = PointedTo(target->type);
            if (!SymbolType::IsSameType(function, value->type, false, 1, false))
                return refuse("function type mismatch in assignment");
            FinishAssignment(helper, node, target, value);
            return;
        }
        if (!SymbolType::IsSameType(target->type, value->type, false, 1, false))
            return refuse("type mismatch in assignment");
        FinishAssignment(helper, node, target, value);
        return;
    }
    // A state variable may take nothing but states of its own enumeration. Integers are refused
    // here, before the arithmetic conversion at the end would accept them.
    if (IsStateSwitchType(target->type)) {
        if (!IsStateSwitchType(value->type))
            return refuse(
                "only an expression of _eTPU_state_switch_enum type may be assigned to a variable of "
                "type _eTPU_state_switch_enum");
        const SymbolType* enumeration = SkipTypedefs(target->type);
        // An enumerator used directly is also looked up by name, to confirm that the enumeration
        // which declares it is the target's.
        if (value->kind == IN_SYMBOL_TYPE_LINK_CONST) {
            ScopeBlock* scope = nullptr;
            if (!value->Enumerator() ||
                FindEnumOfEnumerator(helper, value->Enumerator(), &scope) != enumeration)
                return refuse("only a valid enumerator may be assigned to a variable of type "
                              "_eTPU_state_switch_enum");
        }
        // Compared by identity after typedefs are removed, so two enumerations with equal lists of
        // states still do not match.
        if (SkipTypedefs(value->type) != enumeration)
            return refuse("assignment of non-matching _eTPU_state_switch_enum found");
    }
    // Both sides are arithmetic here, and the value is brought to the target's raw type before it
    // is stored.
    FinishAssignment(helper, node, target, ConvertForAssignment(helper, value, L, false));
}

void BuildCompoundAssignment(ParseHelper& helper, ParseNode* node, int32_t operation,
                             IntermediateNode* target, IntermediateNode* value) {
    const int32_t L = target->rawType;
    const int32_t R = value->rawType;
    // Tests for a variable named directly. A 32-bit operand of another form passes this check and
    // is left to the binary builder.
    const auto is32BitSymbol = [](const IntermediateNode* n) {
        return n->kind == IN_SYMBOL && (n->rawType == RT_U32 || n->rawType == RT_S32);
    };
    if (is32BitSymbol(target) || is32BitSymbol(value)) {
        Error(helper, node, 406, "specified operation on 32-bit types is not supported");
        return Fail(helper, node);
    }
    if (IsStateSwitchType(target->type)) {
        Error(helper, node, 431,
              "variable of type _eTPU_state_switch_enum cannot be assigned via an arithmetic expression, but "
              "only via a valid state (enumerator)");
        return Fail(helper, node);
    }
    Cc_Expression_State& state = helper.expressions;
    // An integer target cannot take the product of a fraction. The pending flag is cleared with
    // the report, so a later assignment does not report the same multiply again.
    if (operation == IN_MUL_OP && IsAnyFract(R) && IsBoolOrInteger(L)) {
        helper.ReportMessage(442, node->sourceFile, CC_SEV_ERROR, state.pendingFractLine, "%s",
                             kFractMultiply);
        state.pendingFractMultiply = false;
        return Fail(helper, node);
    }
    // The target may be a pointer, as in p += 1, but the right side has to be arithmetic.
    if (!(IsArithmetic(L) || L == RT_POINTER) || !IsArithmetic(R)) {
        Error(helper, node, 431, "operand types for this operation are not valid");
        return Fail(helper, node);
    }
    // A compound assignment reads its target as well as writing it, so the symbol gets one more
    // use.
    if (target->symbol)
        ++target->symbol->m_useCount;
    // The binary builder takes its operands from the stack, so both go back in source order, with
    // the target as the left operand. What it builds is popped again and reshaped into an
    // assignment.
    Stack(helper).Push(target);
    Stack(helper).Push(value);
    BuildBinaryOperation(helper, node, operation, true);
    IntermediateNode* result = Stack(helper).Pop();
    if (!result || IsInvalidExpression(result)) {
        // An invalid result is put back as it is, with its reason. If nothing came back, a failed
        // node fills the place, so the stack still gains one result.
        if (result)
            Stack(helper).Push(result);
        else
            Fail(helper, node);
        return;
    }
    result->kind = CompoundKind(result->kind);
    // A widened target: its conversion goes last, childless, naming the raw type the operation is
    // computed in.
    if (IntermediateNode* first = result->FirstChild(); first && first->kind == IN_TYPE_CONVERSION) {
        // For an 8-bit c in c += 200, children (conversion(c), 200) become (c, 200, conversion).
        // The target is then a bare lvalue in front that can be stored to, and the last child
        // still tells the width of the computation.
        result->RemoveChild(0);
        IntermediateNode* widened = first->FirstChild();
        if (widened) {
            first->RemoveChild(0);
            result->AddChildFront(widened);
        }
        result->AddChild(first);
    }
    // The expression has the value of the target after the store, so it takes the target's raw
    // type and not the wider one of the operation.
    result->rawType = L;
    result->isLvalue = 0;
    PushExpressionResult(helper, node, result);
}

} // namespace

void BuildAssignment(ParseHelper& helper, ParseNode* node) {
    BuildAssignment(helper, node, false);
}

// An initialization may write a const object and needs no operator child; it is handled as a plain
// "=". The other overload is for assignments written in the source.
void BuildAssignment(ParseHelper& helper, ParseNode* node, bool initialization) {
    IntermediateNode* value = Stack(helper).Pop();
    // The value was built last and so came off first; the target lies beneath it.
    IntermediateNode* target = value ? Stack(helper).Pop() : nullptr;
    if (PassedOnInvalid(helper, node, {target, value}))
        return;
    if (!target || !value || !node) {
        Error(helper, node, 440, "can't perform assignment without 2 operands & assignment operator");
        return Fail(helper, node);
    }
    // An array is no modifiable lvalue: storing into it would give its address a value.
    if (!target->isLvalue || target->rawType == RT_ARRAY) {
        Error(helper, node, 441, "lefthand side must be an lvalue");
        return Fail(helper, node);
    }
    if (!initialization &&
        (IsConstQualifiedType(target->type) || (target->symbol && target->symbol->m_isCodeConstant))) {
        ErrorHere(helper, 407, "cannot assign to type with const qualifier");
        return Fail(helper, node);
    }
    Cc_Expression_State& state = helper.expressions;
    const int32_t L = target->rawType;
    const int32_t R = value->rawType;
    // The flag and its line belong to a fraction-integer multiply met earlier in the expression.
    // It becomes an error when the assignment itself mixes a fraction with an integer. Clearing
    // the flag prevents a repeat, and the assignment is still built.
    if (state.pendingFractMultiply &&
        ((IsAnyFract(L) && IsBoolOrInteger(R)) || (IsAnyFract(R) && IsBoolOrInteger(L)))) {
        helper.ReportMessage(442, node->sourceFile, CC_SEV_ERROR, state.pendingFractLine, "%s",
                             kFractMultiply);
        state.pendingFractMultiply = false;
    }
    const ParseNode* op = ChildOf(node, 1);
    if (initialization || (op && op->kind == PN_ASSIGN_EQUAL)) {
        BuildSimpleAssignment(helper, node, target, value);
        return;
    }
    for (const Compound_Row& row : kCompound) {
        if (op && op->kind == row.parseKind) {
            BuildCompoundAssignment(helper, node, row.operation, target, value);
            return;
        }
    }
    Error(helper, node, 440, "invalid assignment operator");
    Fail(helper, node);
}

// ---------------------------------------------------------------------------------------------
// Conditional and comma

void BuildConditional(ParseHelper& helper, ParseNode* node) {
    // Each pop depends on the one before, so a short stack leaves first null, which is caught
    // after the check for invalid operands.
    IntermediateNode* third = Stack(helper).Pop();
    IntermediateNode* second = third ? Stack(helper).Pop() : nullptr;
    IntermediateNode* first = second ? Stack(helper).Pop() : nullptr;
    if (PassedOnInvalid(helper, node, {first, second, third}))
        return;
    if (!first) {
        PushInvalid(helper, node, INVALID_UNBUILT);
        return;
    }
    const int32_t c = first->rawType;
    // An array is accepted beside the arithmetic types and pointers because its address serves as
    // the condition.
    if (!IsArithmetic(c) && c != RT_POINTER && c != RT_ARRAY) {
        ErrorHere(helper, 485, "first operand of conditional expression must be of scalar type");
        return Fail(helper, node);
    }
    const int32_t a = second->rawType;
    const int32_t b = third->rawType;
    int32_t R = RT_VOID;
    SymbolType* T = nullptr;
    if (IsArithmetic(a) && IsArithmetic(b)) {
        // Operands of equal raw type need no conversion; otherwise the usual arithmetic
        // conversions choose the common type, as for a binary operator.
        R = a == b ? a : UsualArithmeticConversion(helper, second, third, IN_CONDITIONAL);
    } else if (a == RT_VOID && b == RT_VOID) {
        R = RT_VOID;
    } else if (a == RT_POINTER && IsZeroConstant(third)) {
        // In c ? p : 0 the result is a pointer with the type of p, and the zero becomes a 24-bit
        // value. The next branch handles the mirrored form.
        R = RT_POINTER;
        T = second->type;
        third = ConvertNode(helper, third, RT_S24, false);
    } else if (b == RT_POINTER && IsZeroConstant(second)) {
        R = RT_POINTER;
        T = third->type;
        second = ConvertNode(helper, second, RT_S24, false);
    } else if (a == RT_STRUCT_UNION && b == RT_STRUCT_UNION &&
               SymbolType::IsSameType(second->type, third->type, false, 1, false)) {
        R = RT_STRUCT_UNION;
        T = second->type;
    } else {
        ErrorHere(helper, 485, "last 2 operands of the conditional expression are not of compatible type");
        return Fail(helper, node);
    }
    // Folded after the type checks, so incompatible operands are reported even when the condition
    // is constant. The operand not chosen is left out of the tree: 0 ? x : y yields y.
    if (IsConst(first)) {
        PushExpressionResult(helper, node, NonZero(first) ? second : third);
        return;
    }
    IntermediateNode* choice = NewOperationNode(helper, node, IN_CONDITIONAL, R);
    choice->type = T;
    choice->AddChild(SequencePoint(helper, node, first));
    choice->AddChild(second);
    choice->AddChild(third);
    PushExpressionResult(helper, node, choice);
}

// Type and value come from the right operand. The left one stays in the tree for its side effects,
// whatever its type.
void BuildComma(ParseHelper& helper, ParseNode* node) {
    IntermediateNode* right = Stack(helper).Pop();
    IntermediateNode* left = right ? Stack(helper).Pop() : nullptr;
    if (PassedOnInvalid(helper, node, {left, right}))
        return;
    if (!left) {
        PushInvalid(helper, node, INVALID_UNBUILT);
        return;
    }
    IntermediateNode* comma = NewOperationNode(helper, node, IN_COMMA_OP, right->rawType);
    comma->type = right->type;
    comma->AddChild(SequencePoint(helper, node, left));
    comma->AddChild(right);
    PushExpressionResult(helper, node, comma);
}

// ---------------------------------------------------------------------------------------------
// Casts

namespace {

// Where the eTPU memory puts a value of the type: at byte o of its word, then every s bytes.
bool IsAlignedFor(ParseHelper& helper, const SymbolType* pointee, int32_t address) {
    // With o = 1 and s = 4, byte 1 of a word is the one place that fits, so address 5 passes and 4
    // does not. With o = 0 and s = 2, bytes 0 and 2 both fit.
    const int32_t o = TypeWordOffset(pointee, helper);
    const int32_t s = ElementStride(pointee, helper);
    // A type without a positive stride sets no pattern to check against; the loop below also needs
    // a positive step to come to its end.
    if (s <= 0)
        return true;
    if (o >= 4)
        return false;
    const int32_t byte = static_cast<int32_t>(static_cast<uint32_t>(address) % 4u);
    for (int32_t at = o; at < 4; at += s)
        if (at == byte)
            return true;
    return false;
}

void WarnHere(ParseHelper& helper, const ParseNode* at, int32_t id, const char* text) {
    helper.ReportMessage(id, at ? at->sourceFile : nullptr, CC_SEV_WARNING, at ? at->line : 0, "%s", text);
}

} // namespace

// The operand is checked before the type name is converted. Paths that end before that conversion
// have to drop the type name's array bounds themselves; after it, the conversion has dealt with
// them.
void BuildCast(ParseHelper& helper, ParseNode* node) {
    ParseNode* typeName = ChildOf(node, 0);
    if (!typeName || !ChildOf(node, 1) || ChildOf(node, 2)) {
        StandInForUnbuilt(helper, node);
        return;
    }
    IntermediateNode* operand = Stack(helper).Pop();
    if (!operand || PassedOnInvalid(helper, node, {operand})) {
        DropTypeNameResults(helper, typeName);
        // For an invalid operand PassedOnInvalid has already pushed the result; a missing operand
        // still needs one.
        if (!operand)
            PushInvalid(helper, node, INVALID_UNBUILT);
        return;
    }
    if (operand->rawType == RT_STRUCT_UNION || IsConstantTableArray(operand->type)) {
        DropTypeNameResults(helper, typeName);
        if (operand->rawType == RT_STRUCT_UNION)
            Error(helper, node, 415, "can't apply a cast to a struct/union object");
        else
            Error(helper, node, 992, "_eTPU_constant_table array type cannot be converted to pointer");
        return Fail(helper, node);
    }
    const Type_Name converted = ConvertTypeName(helper, typeName);
    if (converted.spec.inlineFlag)
        ErrorHere(helper, 310, kInline);
    // Like the inline error above and the constant table error below, this is reported but does
    // not end the cast.
    if (converted.spec.engineFlag)
        ErrorHere(helper, 310, "address space qualifier not allowed in a typecast");
    SymbolType* target = converted.type;
    if (!target)
        return Fail(helper, node);
    if (IsStateSwitchType(target)) {
        Error(helper, node, 975, "cannot typecast to _eTPU_state_switch_enum type");
        return Fail(helper, node);
    }
    if (ContainsConstantTable(target))
        Error(helper, node, 992, "cannot typecast to _eTPU_constant_table type");
    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, target, raw);
    // What remains allowed is an arithmetic type, a pointer or void; a cast to a structure, for
    // example, stops here.
    if (raw > RT_F64 && raw != RT_POINTER && raw != RT_VOID) {
        Error(helper, node, 415, "can't convert to specified type");
        return Fail(helper, node);
    }
    // These are warnings, so the cast goes ahead. Zero is exempt as the null pointer, and a
    // negative value is sorted out before the alignment test.
    if (raw == RT_POINTER && IsConst(operand)) {
        if (operand->value < 0)
            WarnHere(helper, node, 430, "address should not be negative");
        else if (operand->value != 0 && !IsAlignedFor(helper, PointedTo(target), operand->value))
            WarnHere(helper, node, 430,
                     "specified address does not have the proper alignment for specified "
                     "pointer type");
    }
    IntermediateNode* result = operand;
    // Constants are converted in place for arithmetic targets. A constant cast to a pointer takes
    // the other branch, since the node must also receive the pointer type.
    if (IsConst(operand) && raw <= RT_F64)
        // A constant typed by its value may hold more than its raw type does: (signed char)200 is -56.
        ConvertConstant(helper, operand, raw, true);
    else
        result = ConvertNode(helper, operand, raw, true, raw == RT_POINTER ? target : nullptr);
    // A cast's value is no object, even where no conversion was needed.
    result->isLvalue = 0;
    PushExpressionResult(helper, node, result);
}

void BuildSizeofExpression(ParseHelper& helper, ParseNode* node) {
    BuildSizeof(helper, node, false);
}

void BuildSizeofType(ParseHelper& helper, ParseNode* node) {
    BuildSizeof(helper, node, true);
}

} // namespace cc
