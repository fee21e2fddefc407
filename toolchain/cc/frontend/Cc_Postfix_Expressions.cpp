// Function calls, member references and array references.
//
// Each construct takes all of its operands off the expression stack before it checks anything, so a
// refused construct leaves nothing behind for the enclosing one to take as its own: it pushes one
// INVALID node in their place. An operand that is INVALID already was reported where it failed.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Library_Functions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace cc {

namespace {

// Counted per call: CollectCallArguments accepts indexes 0 to 255 and refuses the call when it
// reaches index 256, so 256 arguments still pass and the 257th does not.
constexpr int32_t kMaxArguments = 256;
// The text of a type that cannot be given: the side of an argument or parameter that is missing.
constexpr const char* kUnknownType = "<unknown>";

// A text without arguments is printed as it is.
template <class... Args>
void Report(ParseHelper& helper, const Cc_File_Ref* file, int32_t line, int32_t id, const char* format,
            Args... args) {
    if constexpr (sizeof...(Args) == 0)
        helper.ReportMessage(id, file, CC_SEV_ERROR, line, "%s", format);
    else
        helper.ReportMessage(id, file, CC_SEV_ERROR, line, format, args...);
}

template <class... Args>
void Error(ParseHelper& helper, const ParseNode* at, int32_t id, const char* format, Args... args) {
    Report(helper, at ? at->sourceFile : nullptr, at ? at->line : 0, id, format, args...);
}

// Messages without a line of their own stand at the line being read.
template <class... Args> void ErrorHere(ParseHelper& helper, int32_t id, const char* format, Args... args) {
    Report(helper, nullptr, 0, id, format, args...);
}

// Adds RT_BOOL to the integer kinds. Constants passed to pointer or enumeration parameters and
// array indexes are judged by this narrower test rather than by IsArithmetic.
bool IsBoolOrInteger(int32_t raw) {
    return raw == RT_BOOL || IsIntegerKind(raw);
}
// A range test, so it depends on the order of the RT_ values: whatever is numbered between RT_BOOL
// and RT_F64 counts as arithmetic. A raw type inserted into that range becomes convertible in
// argument passing and acceptable as an array index operand.
bool IsArithmetic(int32_t raw) {
    return raw >= RT_BOOL && raw <= RT_F64;
}
// RT_S8 is tested by itself, so a plain signed byte counts as signed whether or not IsSignedKind
// includes it.
bool IsSigned(int32_t raw) {
    return raw == RT_S8 || IsSignedKind(raw);
}

// The declared kinds whose values are arithmetic (enumerations apart).
bool IsArithmeticTypeKind(uint32_t kind) {
    // Two of these tests are ranges over the KIND_ numbering, so reordering those constants
    // changes which parameters accept converted arguments. KIND_ENUM is left to the callers
    // because an enumeration takes fewer constants than an arithmetic type.
    return (kind >= KIND_BOOLEAN && kind <= KIND_UINT32) || kind == KIND_SCHAR || kind == KIND_UCHAR ||
           (kind >= KIND_SFRACT8 && kind <= KIND_UFRACT32);
}

// 2^n for n in [low, high]: n, else -1.
int32_t PowerOfTwo(int32_t value, int32_t low, int32_t high) {
    // The unsigned view keeps the bit test defined for negative values. Zero has no bit set and
    // gives -1. With the range 1 to 29 used for strides, 8 gives 3, while 1 gives -1 because its
    // exponent 0 lies below the range.
    const uint32_t v = static_cast<uint32_t>(value);
    if (!std::has_single_bit(v))
        return -1;
    const int32_t n = std::countr_zero(v);
    return n >= low && n <= high ? n : -1;
}

// The parse node's result off the stack; null when it has none.
IntermediateNode* TakeOperand(ParseHelper& helper, ParseNode* expression) {
    return expression ? TakeExpressionResult(helper, expression) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Calls

// One collected argument: its expression and the parameter type made for it, which lives only as
// long as the call is processed.
struct Call_Argument {
    ParseNode* node = nullptr; // the argument node, or a node that is no argument at all
    // AcceptArgument replaces this with the converted node, so the call must be built from this
    // field and not from the parse node's original result.
    IntermediateNode* expression = nullptr;
    // Held on the heap, so the pointer in type stays good when the vector of arguments moves its
    // elements. Nodes that outlive the call must not point at it; a null pointer constant, for
    // example, takes the parameter's own type instead.
    std::unique_ptr<SymbolType> made;
    const SymbolType* type = nullptr; // made, or the structure's own type
    int32_t raw = RT_VOID;            // as written, before any conversion to its parameter
    // Set for IN_CONST expressions, which are matched by value and raw type in AcceptArgument and
    // never reach the type comparison.
    bool constant = false;
};

// Replaces a type made earlier for the same argument and points type at the new one. The returned
// pointer is for filling in further fields; the argument keeps ownership.
SymbolType* Make(Call_Argument& a, uint32_t kind, const char* name, int32_t size) {
    a.made = std::make_unique<SymbolType>(kind);
    a.made->m_name = name;
    a.made->m_size = size;
    a.type = a.made.get();
    return a.made.get();
}

// The parameter type that describes the argument; false for an argument of no type a parameter takes.
bool MakeArgumentType(Call_Argument& a) {
    // The cases run from the most specific to the most general: constants, functions named without
    // a call, arithmetic values through the table, then pointers, arrays and structures by raw
    // type. A function name has to be caught before the raw type is looked at, because its node is
    // rewritten here.
    IntermediateNode* e = a.expression;
    a.raw = e->rawType;
    if (e->kind == IN_CONST) {
        // A constant has no declared type to compare, so it gets a placeholder of KIND_VOID named
        // "const". Its real raw type stays in raw, and AcceptArgument decides from the value
        // whether the parameter can take it.
        Make(a, KIND_VOID, "const", 4);
        a.constant = true;
        return true;
    }
    // Both forms are needed: past, with the typedefs removed, decides the kind, while declared
    // keeps the type as it was written and becomes the base of a function's pointer type or the
    // type of a structure argument.
    SymbolType* declared = e->type;
    const SymbolType* past = SkipTypedefs(declared);
    if ((e->kind == IN_SYMBOL || e->kind == IN_FUNCTION_CALL) && past && past->m_kind == KIND_FUNCTION) {
        // A function named as an argument passes its address.
        Make(a, KIND_POINTER, "pointer", 3)->m_baseType = declared;
        // The node may have been built as IN_FUNCTION_CALL. Turning it into a symbol with a
        // function pointer type makes it stand for the address, not for a call.
        e->kind = IN_SYMBOL;
        e->rawType = a.raw = RT_FUNCTION_PTR;
        return true;
    }
    struct Arithmetic_Row {
        int32_t raw;
        uint32_t kind;
        const char* name;
        int32_t size;
    };
    // Pairs a raw type with the declared kind, name and size in bytes that a parameter of that
    // type is compared against; int is three bytes wide here. RT_F64 has no row and no case in the
    // switch below, so a non-constant value of that type is refused as an argument although
    // IsArithmetic accepts it.
    static constexpr Arithmetic_Row kRows[] = {
        {RT_BOOL, KIND_BIT, "_BOOL", 1},
        {RT_U8, KIND_UINT8, "unsigned char", 1},
        {RT_S8, KIND_SINT8, "char", 1},
        {RT_U16, KIND_UINT16, "unsigned short", 2},
        {RT_S16, KIND_SINT16, "short", 2},
        {RT_U24, KIND_UINT24, "unsigned int", 3},
        {RT_S24, KIND_SINT24, "int", 3},
        {RT_U32, KIND_UINT32, "long unsigned int", 4},
        {RT_S32, KIND_SINT32, "long int", 4},
        {RT_UFRACT8, KIND_UFRACT8, "unsigned fract8", 1},
        {RT_SFRACT8, KIND_SFRACT8, "fract8", 1},
        {RT_UFRACT16, KIND_UFRACT16, "unsigned fract16", 2},
        {RT_SFRACT16, KIND_SFRACT16, "fract16", 2},
        {RT_UFRACT24, KIND_UFRACT24, "unsigned fract24", 3},
        {RT_SFRACT24, KIND_SFRACT24, "fract24", 3},
        {RT_UFRACT32, KIND_UFRACT32, "unsigned fract32", 4},
        {RT_SFRACT32, KIND_SFRACT32, "fract32", 4},
    };
    for (const Arithmetic_Row& r : kRows)
        if (r.raw == e->rawType) {
            Make(a, r.kind, r.name, r.size)->m_offset = 0;
            return true;
        }
    switch (e->rawType) {
    case RT_POINTER:
    case RT_FUNCTION_PTR:
        // The pointed-to type comes from the declaration. An expression that carries no type still
        // yields a pointer, with a null base type.
        Make(a, KIND_POINTER, "pointer", 3)->m_baseType = past ? past->m_baseType : nullptr;
        return true;
    case RT_ARRAY: {
        SymbolType* array = Make(a, KIND_ARRAY, "array", 3);
        array->m_baseType = past ? past->m_baseType : nullptr;
        array->m_length = past ? past->m_length : -1;
        return true;
    }
    case RT_STRUCT_UNION:
        // A structure is described by its declared type itself, so nothing is made for it. Without
        // a declared type there is nothing to compare, and the argument is refused.
        a.type = declared;
        return declared != nullptr;
    default:
        return false;
    }
}

// A parameter record of a function type stands for its parameter's type.
const SymbolType* ParameterType(const SymbolType* p) {
    return p && p->m_kind == KIND_PARAMETER ? p->m_baseType : p;
}

// Whether the argument may be passed for the parameter; an accepted one is converted to it.
bool AcceptArgument(ParseHelper& helper, Call_Argument& a, const SymbolType* parameter) {
    // Constants are settled first and on their own terms. Other arguments pass unchanged when the
    // types are the same, and otherwise only when both sides are arithmetic, an enumeration
    // parameter counting as such. Pointers, arrays and structures therefore have to match as they
    // are. A refusal leaves the wording of the message to the caller.
    const SymbolType* p = SkipTypedefs(parameter);
    if (!p)
        return false;
    IntermediateNode* e = a.expression;
    int32_t raw = RT_VOID;
    if (a.constant) {
        const int32_t c = e->rawType;
        // Only a zero of boolean or integer type can stand for a pointer: 0 is accepted, 5 is
        // refused, and so is a zero of type RT_F64.
        if (p->m_kind == KIND_POINTER) {
            if (!IsBoolOrInteger(c) || e->value != 0)
                return false;
            // The null pointer: no conversion of the value, the constant takes the pointer's type.
            e->rawType = RT_POINTER;
            e->type = const_cast<SymbolType*>(parameter);
            return true;
        }
        // An enumeration takes boolean and integer constants, an arithmetic parameter any
        // arithmetic constant, and every other kind of parameter none. An RT_F64 constant is thus
        // accepted for an int parameter but refused for an enumeration.
        if (p->m_kind == KIND_ENUM ? !IsBoolOrInteger(c)
                                   : !IsArithmeticTypeKind(p->m_kind) || !IsArithmetic(c))
            return false;
        ExpressionTypeKind(helper, parameter, raw);
        a.expression = ConvertNode(helper, e, raw, false);
        return true;
    }
    if (SymbolType::IsSameType(parameter, a.type, false, 1, false))
        return true;
    if (!IsArithmeticTypeKind(p->m_kind) && p->m_kind != KIND_ENUM)
        return false;
    // The parameter's raw type is the target of the conversion. The second test looks at the
    // argument, so a pointer passed for an int is refused here and not converted.
    ExpressionTypeKind(helper, parameter, raw);
    if (!IsArithmetic(raw) || !IsArithmetic(e->rawType))
        return false;
    a.expression = ConvertForAssignment(helper, e, raw, false);
    return true;
}

// The raw type of a call by its function's return type; false for a return type calls cannot have.
bool ReturnRawType(const SymbolType* returnType, int32_t& raw) {
    // A missing return type counts as void. When the function returns false, raw keeps the value
    // the caller put in.
    const SymbolType* t = SkipTypedefs(returnType);
    uint32_t kind = t ? t->m_kind : KIND_VOID;
    if (kind == KIND_ENUM) {
        // An enumeration is returned as a signed integer of its own size: 1 byte gives RT_S8, 2
        // give RT_S16, 4 give RT_S32, and any other size, 3 included, gives RT_S24.
        switch (t->m_size) {
        case 1:
            kind = KIND_SINT8;
            break;
        case 2:
            kind = KIND_SINT16;
            break;
        case 4:
            kind = KIND_SINT32;
            break;
        default:
            kind = KIND_SINT24;
            break;
        }
    }
    switch (kind) {
    case KIND_VOID:
        raw = RT_VOID;
        return true;
    case KIND_BOOLEAN:
    case KIND_BIT:
        raw = RT_BOOL;
        return true;
    case KIND_SINT8:
    case KIND_SCHAR:
        raw = RT_S8;
        return true;
    case KIND_UINT8:
    case KIND_UCHAR:
        raw = RT_U8;
        return true;
    case KIND_SINT16:
        raw = RT_S16;
        return true;
    case KIND_UINT16:
        raw = RT_U16;
        return true;
    case KIND_SINT24:
        raw = RT_S24;
        return true;
    case KIND_UINT24:
        raw = RT_U24;
        return true;
    case KIND_SINT32:
        raw = RT_S32;
        return true;
    case KIND_UINT32:
        raw = RT_U32;
        return true;
    case KIND_SFRACT8:
        raw = RT_SFRACT8;
        return true;
    case KIND_UFRACT8:
        raw = RT_UFRACT8;
        return true;
    case KIND_SFRACT16:
        raw = RT_SFRACT16;
        return true;
    case KIND_UFRACT16:
        raw = RT_UFRACT16;
        return true;
    case KIND_SFRACT24:
        raw = RT_SFRACT24;
        return true;
    case KIND_UFRACT24:
        raw = RT_UFRACT24;
        return true;
    case KIND_POINTER:
        raw = RT_POINTER;
        return true;
    case KIND_STRUCT:
    case KIND_UNION:
        raw = RT_STRUCT_UNION;
        return true;
    case KIND_ETPU_THREAD:
        raw = RT_ETPU_THREAD;
        return true;
    case KIND_ETPU_FRAGMENT:
        raw = RT_ETPU_FRAGMENT;
        return true;
    default:
        return false;
    }
}

// The argument nodes of a call's list in order, without recursion: a list nests as deep as it is long.
// A node that is neither list nor argument is kept in its place, to be refused there.
std::vector<Call_Argument> ArgumentNodes(ParseNode* list) {
    // An explicit stack stands in for recursion, so a very long argument list cannot exhaust the
    // program's call stack. A null list gives an empty vector, which is a call without arguments.
    std::vector<Call_Argument> arguments;
    std::vector<ParseNode*> work;
    if (list)
        work.push_back(list);
    while (!work.empty()) {
        ParseNode* n = work.back();
        work.pop_back();
        if (n->kind == PN_argument_list) {
            std::vector<ParseNode*> children;
            for (ParseNode* c = n->FirstChild(); c; c = c->Next())
                children.push_back(c);
            // Children go on in reverse so that the first one is popped first. For a list holding
            // the list (a, b) and then c, the stack gets c below (a, b); the inner list is then
            // replaced by b below a, and the arguments come out as a, b, c.
            work.insert(work.end(), children.rbegin(), children.rend());
            continue;
        }
        Call_Argument a;
        a.node = n;
        arguments.push_back(std::move(a));
    }
    return arguments;
}

// Records each argument with the parameter type made for it; false after reporting the first argument
// that cannot be taken.
bool CollectCallArguments(ParseHelper& helper, const ParseNode* node, std::vector<Call_Argument>& arguments) {
    // Needs the expressions to be filled in already, which BuildFunctionCall does while it empties
    // the stack. Nothing is converted here, so the raw types recorded are the ones written in the
    // source.
    for (size_t i = 0; i < arguments.size(); ++i) {
        Call_Argument& a = arguments[i];
        if (i == kMaxArguments) {
            Error(helper, node, 460, "exceeded max argument count of 256");
            return false;
        }
        if (a.node->kind != PN_argument) {
            Error(helper, node, 460, "invalid argument list");
            return false;
        }
        if (!a.node->FirstChild() || !a.expression) {
            Error(helper, node, 460, "error processing argument list");
            return false;
        }
        if (!MakeArgumentType(a)) {
            Error(helper, node, 460, "invalid argument type encountered");
            return false;
        }
    }
    return true;
}

// The function a call names: a member function of the selected class, a declared function, or what
// the scope chain finds.
Symbol* FindCalledFunction(ParseHelper& helper, const char* name) {
    // A member of the selected class hides a plain function of the same name. If the class has no
    // such member, the search goes on with the declared functions instead of failing.
    if (helper.lookup.selectedClass)
        if (Symbol* member = FindClassMemberFunction(helper.lookup.selectedClass, name))
            return member;
    if (Symbol* declared = FindFunctionDeclaration(helper, name))
        return declared;
    return FindSymbolInScopeChain(helper.lookup.currentScope, helper, name, CC_NS_ORDINARY,
                                  helper.lookup.selectedClass);
}

// The position is the index in the argument vector, so the first argument is reported as 0. Either
// text may be the unknown marker when one side has run out.
void ReportMismatch(ParseHelper& helper, const ParseNode* at, size_t position, const char* function,
                    const char* expected, const char* found) {
    Error(helper, at, 461,
          "the argument %d type does not match the function '%s' declaration, expected '%s' but found '%s'",
          static_cast<int>(position), function, expected, found);
}

// The result may lie in the caller's buffer, which therefore has to live until the message is
// printed. Kinds outside the listed ones are not handed to ExpressionTypeKind; they are formatted
// with RT_END in place of a raw type.
const char* ParameterText(ParseHelper& helper, const SymbolType* parameter, char* buffer, size_t size) {
    if (!parameter)
        return kUnknownType;
    int32_t raw = RT_VOID;
    const SymbolType* p = SkipTypedefs(parameter);
    if (p && (IsArithmeticTypeKind(p->m_kind) || p->m_kind == KIND_ENUM || p->m_kind == KIND_POINTER ||
              p->m_kind == KIND_ARRAY || p->m_kind == KIND_STRUCT || p->m_kind == KIND_UNION))
        ExpressionTypeKind(helper, parameter, raw);
    else
        raw = RT_END;
    return FormatTypeName(parameter, raw, buffer, size);
}

// Uses the recorded raw type and not the expression's current one, so the message names the
// argument as it was written.
const char* ArgumentText(const Call_Argument* a, char* buffer, size_t size) {
    if (!a)
        return kUnknownType;
    return FormatTypeName(a->type, a->raw, buffer, size);
}

// The multiply intrinsics take exactly two operands, whatever their declaration says.
bool CheckMultiplyArity(ParseHelper& helper, const ParseNode* at, const char* name,
                        const std::vector<Call_Argument>& arguments, const SymbolType* function) {
    // BuildMatchedCall reads the first two arguments of a multiplication without checking the
    // count, so this has to succeed before it runs. Surplus arguments are reported at index 2 with
    // the third one's type as the found text.
    if (arguments.size() == 2)
        return true;
    char a[256];
    char b[256];
    if (arguments.size() > 2) {
        ReportMismatch(helper, at, 2, name, kUnknownType, ArgumentText(&arguments[2], b, sizeof b));
        return false;
    }
    // Walks to the first parameter that got no argument. With one argument given, the loop steps
    // once and the message names the second parameter at index 1; if the declaration ends earlier,
    // the expected text is the unknown marker.
    const SymbolType* parameter = function->m_nextParameter;
    for (size_t i = 0; parameter && i < arguments.size(); ++i)
        parameter = parameter->m_nextParameter;
    ReportMismatch(helper, at, arguments.size(), name,
                   ParameterText(helper, ParameterType(parameter), a, sizeof a), kUnknownType);
    return false;
}

// The call once its arguments match: an ordinary call, a multiplication, or an intrinsic call.
// id: the function's intrinsic identifier, LIBRARY_NONE for an ordinary function.
void BuildMatchedCall(ParseHelper& helper, ParseNode* node, int32_t id, IntermediateNode* callee,
                      Symbol* symbol, SymbolType* returnType, std::vector<Call_Argument>& arguments) {
    // A multiply intrinsic leaves no call in the tree: it becomes an IN_MUL_OP whose type is the
    // declared return type, and the callee's node is not used.
    if (id >= LIBRARY_FIRST_MULTIPLY && id <= LIBRARY_LAST_MULTIPLY) {
        int32_t raw = RT_VOID;
        ExpressionTypeKind(helper, returnType, raw);
        IntermediateNode* product = NewOperationNode(helper, node, IN_MUL_OP, raw);
        product->type = returnType;
        IntermediateNode* second = arguments[1].expression;
        const int32_t r = second->rawType;
        // A signed second operand that is not already 24 bits wide is brought to RT_SFRACT24.
        // RT_S24, other 24-bit kinds and unsigned operands go into the product as they are.
        if (r != RT_S24 && !Is24BitKind(r) && IsSigned(r))
            second = ConvertNode(helper, second, RT_SFRACT24, false);
        product->AddChild(arguments[0].expression);
        product->AddChild(second);
        PushExpressionResult(helper, node, product);
        return;
    }

    // The callee's node becomes the call.
    IntermediateNode* call =
        callee ? callee : NewOperationNode(helper, node, IN_FUNCTION_CALL, RT_FUNCTION_PTR);
    call->kind = IN_FUNCTION_CALL;
    call->symbol = symbol;
    call->type = returnType;
    // The reused node may still hold what it had as a plain name. Enumerator, value and lvalue
    // mark are cleared so that later stages do not read them as properties of the call.
    call->SetEnumerator(nullptr);
    call->value = 0;
    call->isLvalue = 0;
    for (Call_Argument& a : arguments)
        call->AddChild(a.expression);
    if (id == CodeGenerator::LIBRARY_NONE) {
        int32_t raw = call->rawType;
        if (ReturnRawType(returnType, raw))
            call->rawType = raw;
        else
            Error(helper, node, 1, "the return type of this function call not supported");
        PushExpressionResult(helper, node, call);
        return;
    }
    // For an intrinsic the raw type field carries the identifier instead of a value type, which is
    // how the node says which intrinsic is meant.
    call->rawType = id;
    if (id < LIBRARY_FIRST_CONVERTED || id > LIBRARY_LAST_CONVERTED) {
        PushExpressionResult(helper, node, call);
        return;
    }
    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, returnType, raw);
    // Because the call's own raw type is taken up by the identifier, intrinsics in this range are
    // wrapped in a conversion that gives the enclosing expression the real result type. The
    // identifier is repeated in preConversionRawType.
    IntermediateNode* conversion = NewOperationNode(helper, node, IN_TYPE_CONVERSION, raw);
    conversion->preConversionRawType = id;
    conversion->type = returnType;
    conversion->AddChild(call);
    PushExpressionResult(helper, node, conversion);
}

} // namespace

// The node's first child is the callee and the sibling after it the argument list. Operands are
// taken off the stack, the function is looked up, the arguments are typed and then matched against
// the parameters, and BuildMatchedCall pushes the result. Each early return pushes one INVALID
// node, so the enclosing construct finds exactly one entry either way.
void BuildFunctionCall(ParseHelper& helper, ParseNode* node) {
    ParseNode* callee = node ? node->FirstChild() : nullptr;
    std::vector<Call_Argument> arguments = ArgumentNodes(callee ? callee->Next() : nullptr);

    // Every operand leaves the stack before anything is checked: the last argument is on top.
    bool invalid = false;
    bool failed = false;
    // Notes an invalid operand without stopping, because the remaining operands still have to
    // leave the stack. One failed operand is enough to mark the whole call INVALID_FAILED;
    // otherwise it is passed on as INVALID_UNBUILT.
    auto take = [&](ParseNode* expression) {
        IntermediateNode* value = TakeOperand(helper, expression);
        if (IsInvalidExpression(value)) {
            invalid = true;
            failed = failed || IsFailedExpression(value);
        }
        return value;
    };
    // The reverse order mirrors the order in which the values were pushed. A node that is no
    // argument has its own result removed too, and CollectCallArguments refuses it later.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        it->expression = take(it->node->kind == PN_argument ? it->node->FirstChild() : it->node);
    IntermediateNode* function = take(callee);
    if (invalid) {
        PushInvalid(helper, node, failed ? INVALID_FAILED : INVALID_UNBUILT);
        return;
    }
    auto fail = [&]() { PushInvalid(helper, node, INVALID_FAILED); };

    // Only a plain name can be called, so a callee that is itself an expression is refused before
    // any lookup.
    if (!callee || callee->kind != PN_IDENTIFIER || !callee->Text()) {
        Error(helper, node, 1, "call via function pointer not supported yet");
        return fail();
    }
    const char* name = callee->Text();
    Symbol* symbol = FindCalledFunction(helper, name);
    const SymbolType* found = symbol ? SkipTypedefs(symbol->m_type) : nullptr;
    if (found && found->m_kind != KIND_FUNCTION && IsFunctionPointerType(symbol->m_type)) {
        Error(helper, node, 1, "call via function pointer not supported yet");
        return fail();
    }
    if (!found || found->m_kind != KIND_FUNCTION) {
        Error(helper, node, 403, "the declaration of function '%s' could not be found", name);
        return fail();
    }

    if (!CollectCallArguments(helper, node, arguments))
        return fail();

    // Before any argument is converted: a refused call warns about none of them.
    const int32_t id = helper.Generator().LookupLibraryFunction(name);
    if (id >= LIBRARY_FIRST_MULTIPLY && id <= LIBRARY_LAST_MULTIPLY &&
        !CheckMultiplyArity(helper, node, name, arguments, found))
        return fail();
    // A function type keeps its return type in m_baseType and its parameters in a chain that
    // starts at m_nextParameter.
    SymbolType* returnType = found->m_baseType;
    if (UnderlyingTypeKind(returnType) == KIND_ETPU_THREAD) {
        // Every argument, not only the first: a thread takes no value.
        const bool valued = std::any_of(arguments.begin(), arguments.end(),
                                        [](const Call_Argument& a) { return a.type->m_kind != KIND_VOID; });
        if (valued) {
            Error(helper, node, 461, "calls to _eTPU_thread functions must have no (void) arguments");
            return fail();
        }
    } else {
        const SymbolType* parameter = found->m_nextParameter;
        // Runs while either side has something left, so too few and too many arguments are caught
        // by the same test as a wrong type. With one argument for two parameters, round 1 has no
        // argument and reports the second parameter against the unknown marker. A void parameter
        // is not treated specially here.
        for (size_t i = 0; i < arguments.size() || parameter; ++i) {
            Call_Argument* a = i < arguments.size() ? &arguments[i] : nullptr;
            const SymbolType* p = ParameterType(parameter);
            if (!a || !p || !AcceptArgument(helper, *a, p)) {
                char expected[256];
                char text[256];
                ReportMismatch(helper, node, i, name, ParameterText(helper, p, expected, sizeof expected),
                               ArgumentText(a, text, sizeof text));
                return fail();
            }
            parameter = parameter->m_nextParameter;
        }
    }
    BuildMatchedCall(helper, node, id, function, symbol, returnType, arguments);
}

// ---------------------------------------------------------------------------------------------
// Member references

void BuildMemberReference(ParseHelper& helper, ParseNode* node) {
    // Only the operand has a value on the stack; the member is used for its name alone. An invalid
    // operand passes its own reason on through its value, so a failure already reported is not
    // reported again.
    ParseNode* operand = node ? node->FirstChild() : nullptr;
    ParseNode* member = operand ? operand->Next() : nullptr;
    IntermediateNode* structure = TakeOperand(helper, operand);
    if (IsInvalidExpression(structure)) {
        PushInvalid(helper, node, structure->value);
        return;
    }
    auto fail = [&]() { PushInvalid(helper, node, INVALID_FAILED); };
    const bool arrow = node && node->kind == PN_MEMBER_ARROW;

    // The type is read from the parse node and not from the expression. For -> one pointer level
    // is removed, with typedefs skipped on both sides of it; a dot applied to a pointer, or an
    // arrow applied to a structure, ends in the message below.
    const SymbolType* type = SkipTypedefs(operand ? operand->symbolType : nullptr);
    if (arrow)
        type = type && type->m_kind == KIND_POINTER ? SkipTypedefs(type->m_baseType) : nullptr;
    if (!type || (type->m_kind != KIND_STRUCT && type->m_kind != KIND_UNION)) {
        ErrorHere(helper, 470,
                  arrow
                      ? "the expression to which a member reference (->) has been applied is not of a valid "
                        "type (pointer to struct or union)"
                      : "the expression to which a member reference (.) has been applied is not of a valid "
                        "type (struct or union)");
        return fail();
    }
    const char* name = member ? member->Text() : nullptr;
    SymbolType* record = type->FindMember(name);
    if (!record) {
        // The hint about the target appears only for the built-in channel structure, when
        // compiling for target 1, and when the name is a known channel field. In other cases the
        // plain message is given.
        const bool channel = type->m_builtIn && type->m_name && std::string_view(type->m_name) == "__channel";
        if (channel && helper.settings.targetCode == 1 && FindChannelFieldByName(name))
            ErrorHere(
                helper, 471,
                "the member of name '%s' is not found in the eTPU1 channel struct; did you want to compile "
                "for an eTPU2 target? (-target=etpu2)",
                name);
        else
            ErrorHere(helper, 471, "a member of name '%s' not found in struct/union", name ? name : "");
        return fail();
    }
    if (!structure) {
        Error(helper, node, 472, "can't perform member reference without struct operand");
        return fail();
    }

    SymbolType* memberType = record->m_baseType;
    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, memberType, raw);
    IntermediateNode* reference =
        NewOperationNode(helper, node, arrow ? IN_MEMBER_REF_PTR : IN_MEMBER_REF_DOT, raw);
    // A bit field's own record carries its bit offset and width to the code generator.
    reference->type = record->m_kind == KIND_BITFIELD ? record : memberType;
    // The member's offset goes into value, and the structure's symbol is handed on, so in a.b.c
    // the outermost reference still names the variable a.
    reference->value = record->m_offset;
    reference->symbol = structure->symbol;
    reference->isLvalue = 1;
    reference->AddChild(structure);
    PushExpressionResult(helper, node, reference);
    // Lets references be chained: an enclosing member reference reads this as its operand's type.
    node->symbolType = memberType;
}

// ---------------------------------------------------------------------------------------------
// Array references

void BuildArrayReference(ParseHelper& helper, ParseNode* node) {
    ParseNode* first = node ? node->FirstChild() : nullptr;
    ParseNode* second = first ? first->Next() : nullptr;
    // The index is the second child and was pushed last, so it has to be taken first. Both
    // operands are off the stack before either is looked at.
    IntermediateNode* index = TakeOperand(helper, second);
    IntermediateNode* base = TakeOperand(helper, first);
    if (IsInvalidExpression(index) || IsInvalidExpression(base)) {
        const bool failed = IsFailedExpression(index) || IsFailedExpression(base);
        PushInvalid(helper, node, failed ? INVALID_FAILED : INVALID_UNBUILT);
        return;
    }
    auto fail = [&]() { PushInvalid(helper, node, INVALID_FAILED); };
    // A missing second child leaves index null, and the test stops there before second is
    // dereferenced. A further child after the index is refused as well.
    if (!index || !base || second->Next()) {
        Error(helper, node, 480, "invalid array reference");
        return fail();
    }
    auto isBase = [](const IntermediateNode* n) {
        return n->rawType == RT_POINTER || n->rawType == RT_ARRAY || n->rawType == RT_BIT_ARRAY ||
               n->rawType == RT_CONST_CHAR_PTR;
    };
    // C allows the operands in either order, so 3[a] is turned into a[3] here. From this point
    // base is the address side.
    if (!isBase(base) && isBase(index))
        std::swap(base, index);
    if (!isBase(base) || !IsArithmetic(index->rawType)) {
        Error(helper, node, 480, "invalid array reference");
        return fail();
    }
    const bool constantIndex = index->kind == IN_CONST;
    // Constants skip this test because convertConstantIndex reports a wrong type itself and still
    // lets the reference be built.
    if (!constantIndex &&
        ((index->kind == IN_SYMBOL && (index->rawType == RT_U32 || index->rawType == RT_S32)) ||
         !IsBoolOrInteger(index->rawType))) {
        Error(helper, node, 406, "type '%s' cannot be used as an array reference",
              RawTypeName(index->rawType));
        return fail();
    }

    // A constant index of another type is refused, and the reference still built.
    auto convertConstantIndex = [&]() {
        if (!constantIndex)
            return;
        if (!IsBoolOrInteger(index->rawType))
            Error(helper, node, 480, "array index must be of integer type");
        ConvertConstant(helper, index, RT_S24, false);
    };
    if (base->rawType == RT_CONST_CHAR_PTR) {
        // A string literal's characters: bytes of plain char, read only.
        convertConstantIndex();
        IntermediateNode* character =
            NewOperationNode(helper, node, IN_ARRAY_REF, helper.settings.signedChar ? RT_S8 : RT_U8);
        character->AddChild(base);
        character->AddChild(index);
        PushExpressionResult(helper, node, character);
        return;
    }
    const SymbolType* baseType = SkipTypedefs(base->type);
    SymbolType* element = baseType ? SkipTypedefs(baseType->m_baseType) : nullptr;
    if (!baseType) {
        // Nothing to scale by: refused rather than dropped without a word.
        Error(helper, node, 480, "invalid array reference");
        return fail();
    }
    // The distance in bytes from one element to the next. A bit array's index stays unscaled. A
    // pointer to an array steps over the whole inner array, so with 12-byte rows p[2] lies 24
    // bytes on. An array of known size and length is divided: 40 bytes for 10 elements give 4,
    // which includes any padding between them.
    int32_t stride;
    if (base->rawType == RT_BIT_ARRAY)
        stride = 1;
    else if (base->rawType == RT_POINTER)
        stride = element && element->m_kind == KIND_ARRAY ? element->m_size : ElementStride(element, helper);
    else if (baseType->m_size >= 1 && baseType->m_length >= 1)
        stride = baseType->m_size / baseType->m_length;
    else
        stride = ElementStride(element, helper);
    // An element of unknown size gives no usable stride, and the index could not be turned into an
    // address.
    if (stride < 1) {
        const char* name = base->symbol ? base->symbol->m_name : nullptr;
        if (name)
            Error(helper, node, 480, "incomplete array '%s' referenced", name);
        else
            Error(helper, node, 480, "incomplete array referenced");
        return fail();
    }
    convertConstantIndex();
    // A narrow index is widened before it is scaled and added to the address: -1 stays -1.
    if (!constantIndex && KindByteSize(index->rawType) < 3)
        index = ConvertNode(helper, index, RT_S24, true);

    if (stride > 1) {
        if (constantIndex) {
            // Constant indexes are scaled at compile time, so index 5 with stride 3 becomes 15.
            // The unsigned product keeps an overflow defined, and negative indexes still come out
            // right: -1 with stride 4 gives -4.
            index->value =
                static_cast<int32_t>(static_cast<uint32_t>(index->value) * static_cast<uint32_t>(stride));
        } else {
            // A power of two becomes a shift: stride 4 shifts left by 2. Other strides are
            // multiplied by a constant of the smallest fitting unsigned type, so 6 is an RT_U8
            // factor and 300 an RT_U16 one.
            const int32_t n = PowerOfTwo(stride, 1, 29);
            const int32_t factorRaw = stride <= 255 ? RT_U8 : stride <= 65535 ? RT_U16 : RT_U24;
            IntermediateNode* scaled =
                NewOperationNode(helper, node, n >= 0 ? IN_SHIFT_LEFT_OP : IN_MUL_OP, RT_S24);
            scaled->type = index->type;
            scaled->AddChild(index);
            scaled->AddChild(n >= 0 ? NewCountConstant(helper, RT_S24, n)
                                    : NewCountConstant(helper, factorRaw, stride));
            index = scaled;
        }
    }

    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, element, raw);
    IntermediateNode* reference = NewOperationNode(helper, node, IN_ARRAY_REF, raw);
    reference->type = element;
    // An element that is itself an array cannot be assigned to as a whole, and neither can an
    // element that IsConstantTableArray recognizes.
    reference->isLvalue = raw != RT_ARRAY && !IsConstantTableArray(element);
    // Only an array hands on its symbol, since the element is part of that variable. Through a
    // pointer the element lies elsewhere, and the pointer's name would be misleading.
    if (base->rawType == RT_ARRAY)
        reference->symbol = base->symbol;
    reference->AddChild(base);
    reference->AddChild(index);
    PushExpressionResult(helper, node, reference);
}

} // namespace cc
