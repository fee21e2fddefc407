/*
 * Turns the expression steps of the grammar into a tree of intermediate nodes. An operation pops
 * its operands from the stack in helper.declarations.expressions, right operand first, checks and
 * converts them, and pushes its result through Finish, which also ties the result to the parse
 * node. A failing operation pushes an IN_INVALID node in place of its result, so operations
 * further out find the stack as deep as they expect and pass the failure on without reporting it
 * again. Binary operations run in a fixed order: type checks and conversion, constant folding,
 * then replacement by cheaper operations. Pending _Fract multiplies and joined string pieces are
 * kept in helper.expressions between steps.
 */
#include "toolchain/cc/frontend/Cc_Expressions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Node_Access.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Reported by BuildBinaryOperation at the line of the multiply, but only once a later operation
// mixes the two kinds of operand again.
constexpr const char* kFractMultiply =
    "A _Fract-integer multiply has been detected that may be invalid; if this is not an error than an "
    "explicit cast must be used.  One of the muliX() library functions may need to be used to make the "
    "expression (multiplication) compliant and to achieve the desired result.";

ParseStack<IntermediateNode>& Stack(ParseHelper& helper) {
    return helper.declarations.expressions;
}

bool IsBool(int32_t raw) {
    return raw == RT_BOOL;
}
bool IsBoolOrInteger(int32_t raw) {
    return raw == RT_BOOL || IsIntegerKind(raw);
}
bool IsAnyFract(int32_t raw) {
    return raw == RT_UFRACT8 || IsFractKind(raw);
}
bool IsSigned(int32_t raw) {
    return raw == RT_S8 || IsSignedKind(raw);
}
bool IsUnsignedOrBool(int32_t raw) {
    return raw == RT_BOOL || IsUnsignedKind(raw);
}
bool Is32Bit(int32_t raw) {
    return raw == RT_S32 || Is32BitKind(raw);
}
// A range test: it holds only while the RT_ values from RT_BOOL to RT_F64 are contiguous and all
// arithmetic, so a new kind placed between them counts as arithmetic too.
bool IsArithmetic(int32_t raw) {
    return raw >= RT_BOOL && raw <= RT_F64;
}
bool IsFloating(int32_t raw) {
    return raw == RT_F32 || raw == RT_F64;
}
bool IsPointerLike(int32_t raw) {
    return raw == RT_POINTER || raw == RT_ARRAY;
}
// Relies in the same way on the six comparison operators being numbered one after another.
bool IsComparison(int32_t op) {
    return op >= IN_EQUALS_TEST && op <= IN_GREATER_THAN_EQUALS_TEST;
}
bool IsConst(const IntermediateNode* node) {
    return node && node->kind == IN_CONST;
}

// Null when the position source is not a scanner, in which case nodes are stamped with no source
// line.
const char* CurrentText(ParseHelper& helper) {
    if (const BisonHelper* scanner = AsScanner(helper.PositionSource()))
        return scanner->CurrentSourceLine();
    return nullptr;
}

// Operation nodes carry the line being read, the parse node's line and its file.
IntermediateNode* NewNode(ParseHelper& helper, const ParseNode* at, int32_t kind, int32_t rawType) {
    auto* node = helper.Nodes().New<IntermediateNode>(kind, rawType);
    node->SetSourceText(CurrentText(helper));
    if (at) {
        node->line = at->line;
        node->sourceFile = at->sourceFile;
    }
    return node;
}

// Shift counts and scale factors: no stamp.
IntermediateNode* NewCount(ParseHelper& helper, int32_t rawType, int32_t value) {
    // Both fields are filled, so the constant reads the same whether a later step looks at the
    // integer or the real value.
    auto* node = helper.Nodes().New<IntermediateNode>(IN_CONST, rawType);
    node->value = value;
    node->realValue = value;
    return node;
}

// The one place where a result gets onto the stack and its parse node together. The node may be
// null, the result may not. TakeExpressionResult can later find the result through the node even
// when it is not on top.
void Finish(ParseHelper& helper, ParseNode* node, IntermediateNode* result) {
    Stack(helper).Push(result);
    if (node) {
        node->intermediate = result;
        node->symbolType = result->type;
    }
}

void Error(ParseHelper& helper, const ParseNode* at, int32_t id, const char* format, const char* a = nullptr,
           const char* b = nullptr, const char* c = nullptr) {
    helper.ReportMessage(id, at ? at->sourceFile : nullptr, CC_SEV_ERROR, at ? at->line : 0, format, a, b, c);
}

// Messages without a line of their own stand at the line being read.
void ErrorHere(ParseHelper& helper, int32_t id, const char* text) {
    // The text goes through "%s", so a percent sign inside it is printed and not read as a format.
    helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 0, "%s", text);
}

// Typedefs are skipped on both levels, so a typedef of a pointer to a typedef still leads to the
// real element. Null when there is no type.
const SymbolType* Element(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    return t ? SkipTypedefs(t->m_baseType) : nullptr;
}

// Looks through typedefs only and stops at the first other type: with const int* p, p itself is
// not const and may be incremented. The depth limit ends a typedef chain that loops, which then
// counts as not const.
bool IsConstQualified(const SymbolType* type) {
    for (int32_t depth = 0; type && depth < 1000; ++depth) {
        if (type->IsConst())
            return true;
        if (type->m_kind != KIND_TYPEDEF)
            return false;
        type = type->m_baseType;
    }
    return false;
}

// Pointers take three bytes. The type comes from declarations.NewType, so callers have nothing to
// delete.
SymbolType* NewPointerTo(ParseHelper& helper, SymbolType* base) {
    SymbolType* pointer = helper.declarations.NewType(KIND_POINTER, 3);
    pointer->m_baseType = base;
    return pointer;
}

// 2^n for n in [low, high]: n, else -1.
int32_t PowerOfTwo(int32_t value, int32_t low, int32_t high) {
    // Works unsigned, so the negative value with only the top bit set counts as 2^31. A power of
    // two has no bit in common with its predecessor: 8 & 7 is 0 and gives 3, while 6 & 5 is 4 and
    // gives -1. Zero must leave first, because no shift in the loop below would ever equal it.
    const uint32_t v = static_cast<uint32_t>(value);
    if (v == 0 || (v & (v - 1)) != 0)
        return -1;
    int32_t n = 0;
    while ((1u << n) != v)
        ++n;
    return n >= low && n <= high ? n : -1;
}

bool IsOneBitOrBool(const IntermediateNode* node) {
    if (node->rawType == RT_BOOL)
        return true;
    // Bitfield sizes count bits, so a size of 1 here means a single bit.
    const SymbolType* t = SkipTypedefs(node->type);
    return t && (t->m_kind == KIND_BOOLEAN || t->m_kind == KIND_BIT ||
                 (t->m_kind == KIND_BITFIELD && t->m_size == 1));
}

bool MixesFractAndInteger(int32_t a, int32_t b) {
    return (IsAnyFract(a) && IsBoolOrInteger(b)) || (IsAnyFract(b) && IsBoolOrInteger(a));
}

const char* TypeName(const IntermediateNode* node, char* buffer, size_t size) {
    return FormatTypeName(node->type, node->rawType, buffer, size);
}

IntermediateNode* LogicalNot(ParseHelper& helper, const ParseNode* at, IntermediateNode* operand,
                             int32_t raw) {
    // Only the raw kind is given; the type pointer is left as the node's constructor set it.
    IntermediateNode* n = NewNode(helper, at, IN_LOGICAL_NOT, raw);
    n->AddChild(operand);
    return n;
}

IntermediateNode* Wrap(ParseHelper& helper, const ParseNode* at, int32_t kind, IntermediateNode* left,
                       IntermediateNode* right, int32_t raw, SymbolType* type) {
    IntermediateNode* n = NewNode(helper, at, kind, raw);
    n->type = type;
    // The order of these two calls is the operand order, which matters for shifts, subtraction and
    // division.
    n->AddChild(left);
    n->AddChild(right);
    return n;
}

// The value a logical operation judges a constant by.
bool NonZero(const IntermediateNode* c) {
    // The raw kind picks the field, since BuildFloatingConstant fills only realValue: judging 0.5
    // by the integer field would miss that it is nonzero.
    return IsFloating(c->rawType) ? c->realValue != 0.0 : c->value != 0;
}

} // namespace

// The postfix operations' access to the helpers above.
IntermediateNode* NewOperationNode(ParseHelper& helper, const ParseNode* at, int32_t kind, int32_t rawType) {
    return NewNode(helper, at, kind, rawType);
}
IntermediateNode* NewCountConstant(ParseHelper& helper, int32_t rawType, int32_t value) {
    return NewCount(helper, rawType, value);
}
void PushExpressionResult(ParseHelper& helper, ParseNode* node, IntermediateNode* result) {
    Finish(helper, node, result);
}
// And the assignments'.
bool IsConstQualifiedType(const SymbolType* type) {
    return IsConstQualified(type);
}

// ---------------------------------------------------------------------------------------------
// INVALID nodes

bool IsInvalidExpression(const IntermediateNode* node) {
    return node && node->kind == IN_INVALID;
}

// Tells a failure that has already been reported from an expression that merely was not built;
// callers use it to stay silent instead of adding a follow-up error.
bool IsFailedExpression(const IntermediateNode* node) {
    return IsInvalidExpression(node) && node->value == INVALID_FAILED;
}

// The reason travels in the value field. The node takes the stack place of the missing result, so
// enclosing operations still pop the right number of operands.
IntermediateNode* PushInvalid(ParseHelper& helper, ParseNode* node, int32_t reason) {
    IntermediateNode* invalid = NewNode(helper, node, IN_INVALID, RT_BOOL);
    invalid->value = reason;
    Finish(helper, node, invalid);
    return invalid;
}

void StandInForUnbuilt(ParseHelper& helper, ParseNode* node) {
    bool failed = false;
    // Without recursion: an argument list nests as deep as it is long.
    std::vector<ParseNode*> work;
    if (node)
        work.push_back(node);
    while (!work.empty()) {
        ParseNode* n = work.back();
        work.pop_back();
        // A node with a result has already consumed the results of its children, so its own is
        // taken off the stack and the search does not go below it.
        if (n->intermediate) {
            failed = IsFailedExpression(TakeExpressionResult(helper, n)) || failed;
            continue;
        }
        for (ParseNode* c = n->FirstChild(); c; c = c->Next())
            work.push_back(c);
    }
    PushInvalid(helper, node, failed ? INVALID_FAILED : INVALID_UNBUILT);
}

// ---------------------------------------------------------------------------------------------
// Identifiers and constants

void BuildIdentifierReference(ParseHelper& helper, ParseNode* node) {
    const char* name = node ? node->Text() : nullptr;
    if (!name) {
        PushInvalid(helper, node, INVALID_UNBUILT);
        return;
    }
    // Enumerators are types here, so the type names are searched before the symbols. Any other
    // type name found, such as a typedef, is ignored and the search goes on to the variables.
    if (SymbolType* record = LookupIdentifier(name, helper, CC_NS_TYPE_NAMES);
        record && record->m_kind == KIND_LITERAL) {
        // A state-switch enumerator stays a link to its enum instead of becoming an integer. It is
        // therefore no IN_CONST, and neither folding nor an ordinary enumerator's value accepts
        // it.
        if (record->m_isStateSwitch) {
            ScopeBlock* scope = nullptr;
            SymbolType* owner = FindEnumOfEnumerator(helper, record, &scope);
            if (!owner) {
                PushInvalid(helper, node, INVALID_UNBUILT);
                return;
            }
            IntermediateNode* link = NewNode(helper, node, IN_SYMBOL_TYPE_LINK_CONST, RT_U8);
            link->type = owner;
            link->SetEnumerator(record);
            Finish(helper, node, link);
            return;
        }
        // The identifier becomes an integer constant holding the enumerator's value, the name its child.
        ParseNode* identifier = helper.SyntaxNodes().New<ParseNode>(
            ParsePosition{node->sourceFile, node->line}, name, PN_IDENTIFIER);
        // The parse node is rewritten in place, so whoever holds a pointer to it now sees an
        // integer constant. With enum { A, B = 7 }, a use of B becomes the constant 7 with B as
        // its child.
        node->kind = PN_INTEGER_CONST;
        node->valueType = PV_INTEGER;
        node->integerValue = record->m_literalValue;
        // Released only after the child was made, because name was read from this text.
        node->text.reset();
        node->AddChild(identifier);
        BuildIntegerConstant(helper, node);
        if (node->intermediate)
            node->intermediate->SetSourceText(CurrentText(helper));
        return;
    }
    // Compatibility mode always holds, so no hint about it follows the message.
    Symbol* symbol = FindSymbolInScopeChain(helper.lookup.currentScope, helper, name, CC_NS_ORDINARY,
                                            helper.lookup.selectedClass);
    if (!symbol || !symbol->m_type) {
        Error(helper, node, 401, "undeclared variable '%s' being used", name);
        PushInvalid(helper, node, INVALID_FAILED);
        return;
    }
    // Counted before the type is examined, so a reference that fails just below still counts as a
    // use.
    ++symbol->m_useCount;
    if (!SkipTypedefs(symbol->m_type)) {
        Error(helper, node, 402, "variable '%s' of invalid type referenced", name);
        PushInvalid(helper, node, INVALID_FAILED);
        return;
    }
    int32_t raw = RT_VOID;
    ExpressionTypeKind(helper, symbol->m_type, raw);
    IntermediateNode* reference = NewNode(helper, node, IN_SYMBOL, raw);
    reference->symbol = symbol;
    reference->type = symbol->m_type;
    // This is what later lets & and ++/-- accept the node; arithmetic results do not have it set
    // here and are refused by them.
    reference->isLvalue = 1;
    Finish(helper, node, reference);
    node->symbol = symbol;
}

void BuildFloatingConstant(ParseHelper& helper, ParseNode* node) {
    IntermediateNode* constant = NewNode(helper, node, IN_CONST, RT_F64);
    // The constant has the F64 kind whatever the literal looked like, and a missing node gives
    // 0.0.
    constant->realValue = node ? node->doubleValue : 0.0;
    Finish(helper, node, constant);
}

std::string DecodeStringLiteral(ParseHelper& helper, std::string_view quoted) {
    std::string out;
    // Fewer than two characters cannot hold both quotes, so the result is empty.
    if (quoted.size() < 2)
        return out;
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    out.reserve(body.size());
    auto hex = [](char c) -> int32_t {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < body.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it stands.
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        // Without a hex digit after it, the x falls through to the simple escapes, is not found
        // there and is reported.
        if (c == 'x' && i + 1 < body.size() && hex(body[i + 1]) >= 0) {
            uint64_t v = 0;
            // Takes as many hex digits as follow. The cap keeps a long run from overflowing the
            // 64-bit value while leaving it above 255, so the range error is still raised.
            while (i + 1 < body.size() && hex(body[i + 1]) >= 0)
                v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(hex(body[++i])), 0xFFFFFFFFull);
            if (v > 255)
                helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "hex escape value 0x%x out of range",
                                     static_cast<unsigned>(v));
            // After an error the low byte is used: "\x141" is 321, is reported, and yields 0x41.
            out += static_cast<char>(v & 0xFF);
            continue;
        }
        if (c >= '0' && c <= '7') {
            // At most three digits, so "\0123" is a zero byte, then '1', '2', '3'.
            uint32_t v = static_cast<uint32_t>(c - '0');
            for (int32_t digits = 1;
                 digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++digits)
                v = v * 8 + static_cast<uint32_t>(body[++i] - '0');
            // Three octal digits reach 511, so "\400" is 256: it is reported and leaves a zero
            // byte.
            if (v > 255)
                helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "octal escape value 0%o out of range", v);
            out += static_cast<char>(v & 0xFF);
            continue;
        }
        static constexpr struct {
            char letter;
            char meaning;
        } kSimple[] = {{'"', '"'},  {'\'', '\''}, {'?', '?'},  {'\\', '\\'}, {'a', '\a'}, {'b', '\b'},
                       {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},  {'v', '\v'}};
        bool simple = false;
        for (const auto& e : kSimple) {
            if (e.letter == c) {
                out += e.meaning;
                simple = true;
                break;
            }
        }
        if (!simple) {
            helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "invalid simple escape '\\%c' encountered",
                                 c);
            // The letter is kept after the error, so "\q" yields q and the string keeps its other
            // characters.
            out += c;
        }
    }
    return out;
}

// Collects adjacent string literals under the node of the first. Every piece is decoded on its own
// before being appended, so an escape cannot run into the next piece: "\x1" "2" is the byte 1
// followed by the character 2, not 0x12.
void JoinStringLiteral(ParseHelper& helper, ParseNode* node, const char* next) {
    if (!node || !next)
        return;
    auto& joined = helper.expressions.joinedStrings;
    auto it = joined.find(node);
    // The node's own literal is decoded when the first neighbour arrives, and later neighbours
    // append to it.
    if (it == joined.end())
        it = joined.emplace(node, DecodeStringLiteral(helper, node->Text() ? node->Text() : "")).first;
    it->second += DecodeStringLiteral(helper, next);
}

void BuildStringConstant(ParseHelper& helper, ParseNode* node) {
    if (!node || !node->Text()) {
        PushInvalid(helper, node, INVALID_UNBUILT);
        return;
    }
    std::string bytes;
    auto& joined = helper.expressions.joinedStrings;
    if (auto it = joined.find(node); it != joined.end()) {
        bytes = std::move(it->second);
        // The entry goes once its bytes are used. The map is keyed by address, so one left behind
        // could be picked up by a later node placed at the same address.
        joined.erase(it);
    } else {
        bytes = DecodeStringLiteral(helper, node->Text());
    }
    IntermediateNode* constant = NewNode(helper, node, IN_CONST, RT_CONST_CHAR_PTR);
    // Bytes and length are passed together, because an escape such as "\0" can put a zero in the
    // middle.
    constant->SetLabelBytes(bytes.data(), bytes.size());
    constant->SetStringLength(static_cast<int32_t>(bytes.size()));
    const std::string_view quoted(node->Text());
    if (quoted.size() >= 2) {
        // Copied first, since the view points into the very text that SetText replaces. Only the
        // quotes go; escapes in the node's text remain as written, while the constant holds the
        // decoded bytes.
        const std::string unquoted(quoted.substr(1, quoted.size() - 2));
        node->SetText(unquoted.data(), unquoted.size());
    }
    Finish(helper, node, constant);
}

// ---------------------------------------------------------------------------------------------
// Unary operations

void BuildUnaryOperation(ParseHelper& helper, ParseNode* node, int32_t kind) {
    // Takes the operand off the stack, so each way out below has to push something in its place.
    IntermediateNode* operand = Stack(helper).Pop();
    if (!operand) {
        Error(helper, node, 420, "can't perform unary op without operand");
        PushInvalid(helper, node, INVALID_FAILED);
        return;
    }
    // The operand's reason is passed on without a message, so one error deep in an expression is
    // not repeated at each level above it.
    if (IsInvalidExpression(operand)) {
        PushInvalid(helper, node, operand->value);
        return;
    }
    // Reports and pushes the invalid node in one go. The last argument picks the position: true
    // for the line being read, false for the line of the node.
    auto fail = [&](int32_t id, const char* text, bool here) {
        if (here)
            ErrorHere(helper, id, text);
        else
            Error(helper, node, id, "%s", text);
        PushInvalid(helper, node, INVALID_FAILED);
    };
    const int32_t raw = operand->rawType;
    // These limits apply to a plain variable only. Address-of is exempt because it does not read
    // the value, and constants pass because they are folded below.
    if (kind != IN_UNARY_ADDRESS && operand->kind == IN_SYMBOL) {
        if (raw == RT_U32 || raw == RT_S32)
            return fail(406, "unary operations on 32-bit int type is not supported", false);
        if (IsAnyFract(raw))
            return fail(1, "unary operations on _Fract types not supported yet", false);
    }
    IntermediateNode* result = nullptr;
    switch (kind) {
    case IN_PRE_INCREMENT:
    case IN_POST_INCREMENT:
    case IN_PRE_DECREMENT:
    case IN_POST_DECREMENT: {
        if (!operand->isLvalue)
            return fail(410, "++/-- must be done on an lvalue", true);
        if (IsConstQualified(operand->type))
            return fail(407, "++/-- operator cannot be applied to type with const qualifier", true);
        // The 32-bit test is repeated because the one above sees only plain variables, and an
        // lvalue may also be a dereferenced pointer.
        if (!(IsArithmetic(raw) || raw == RT_POINTER) || Is32Bit(raw))
            return fail(411, "++/-- operator cannot be applied to this type", true);
        result = NewNode(helper, node, kind, raw);
        result->type = operand->type;
        if (raw == RT_POINTER) {
            const SymbolType* element = Element(operand->type);
            // A pointer moves by the stride of its element, or by 4 if its type is unknown;
            // arithmetic operands move by 1.
            result->value = operand->type ? ElementStride(element, helper) : 4;
        } else {
            result->value = 1;
        }
        // Counted again on top of the reference itself, since the operator both reads and writes
        // the variable.
        if (operand->symbol)
            ++operand->symbol->m_useCount;
        break;
    }
    case IN_UNARY_INDIRECTION: {
        if (!IsPointerLike(raw))
            return fail(422, "indirection operator must be applied to pointer/array type", true);
        SymbolType* element = operand->type ? SkipTypedefs(SkipTypedefs(operand->type)->m_baseType) : nullptr;
        if (element && ContainsConstantTable(element))
            return fail(992, "_eTPU_constant_table array type cannot be converted to pointer", false);
        int32_t elementRaw = RT_VOID;
        ExpressionTypeKind(helper, element, elementRaw);
        // With int m[2][3], *m is an array and gets the pointer kind while its type stays the
        // array, so a second * finds the element again.
        if (elementRaw == RT_ARRAY)
            elementRaw = RT_POINTER;
        if (elementRaw == RT_BOOL)
            helper.ReportMessage(
                970, nullptr, CC_SEV_WARNING, 0,
                "_Bool data processed through a _Bool pointer assumes that the _Bool data is "
                "packed in bit 0 and the remaining bits of the 8-bit unit are unused");
        result = NewNode(helper, node, kind, elementRaw);
        result->type = element;
        result->isLvalue = 1;
        break;
    }
    case IN_UNARY_ADDRESS: {
        // The address of a call result is the call itself: the operand is pushed back unchanged.
        if (operand->kind == IN_FUNCTION_CALL) {
            Finish(helper, node, operand);
            return;
        }
        if (operand->kind == IN_CONST)
            return fail(427, "address operator cannot be applied to a constant", true);
        if (!operand->isLvalue)
            return fail(427, "address operator can only be applied to an lvalue", true);
        const SymbolType* t = SkipTypedefs(operand->type);
        if (t && t->m_kind == KIND_BITFIELD)
            return fail(427, "address operator cannot be applied to a bitfield", true);
        const IntermediateNode* base = operand;
        // Walks down to the variable that contains the operand: &s.a[2] ends at s. Any other node,
        // such as a dereferenced pointer, stops the walk, because the variable beneath it is not
        // what the address refers to.
        while (base && (base->kind == IN_MEMBER_REF_DOT || base->kind == IN_ARRAY_REF))
            base = base->FirstChild();
        if (base && base->kind == IN_SYMBOL && base->symbol) {
            // A variable whose address is taken has to have a place in memory, so both marks are
            // dropped on the containing variable, even when only one member or element is
            // addressed.
            base->symbol->m_mayBeRegister = 0;
            base->symbol->m_isCodeConstant = 0;
            if (base->symbol->m_storageClass == 2)
                return fail(
                    427,
                    "address operator cannot be applied to a variable assigned the 'register' storage class",
                    true);
        }
        result = NewNode(helper, node, kind, RT_POINTER);
        result->type = NewPointerTo(helper, operand->type);
        break;
    }
    case IN_UNARY_PLUS:
        if (!IsArithmetic(raw))
            return fail(424, "can't apply unary plus to this type of expression", true);
        // Plus changes no value, so no node is built; the operand merely stops being an lvalue,
        // which makes +x refuse & and ++.
        operand->isLvalue = 0;
        Finish(helper, node, operand);
        return;
    case IN_UNARY_MINUS:
        if (!IsArithmetic(raw))
            return fail(421, "can't apply unary minus to this type of expression", true);
        // Folded in the operand itself. The subtraction is unsigned, so negating -2147483648 wraps
        // to the same value instead of overflowing.
        if (operand->kind == IN_CONST) {
            if (IsFloating(raw))
                operand->realValue = -operand->realValue;
            else
                operand->value = static_cast<int32_t>(0u - static_cast<uint32_t>(operand->value));
            Finish(helper, node, operand);
            return;
        }
        result = NewNode(helper, node, kind, raw);
        break;
    case IN_UNARY_COMPLEMENT: {
        if (!IsBoolOrInteger(raw)) {
            char text[160];
            // Kinds beyond RT_ARRAY are printed as UNKNOWN instead of being passed to RawTypeName.
            std::snprintf(
                text, sizeof text,
                "the complement operator ~ can only be applied to integer types; operand is of type '%s'",
                raw > RT_ARRAY ? "UNKNOWN" : RawTypeName(raw));
            return fail(426, text, true);
        }
        if (operand->kind == IN_CONST) {
            operand->value = ~operand->value;
            Finish(helper, node, operand);
            return;
        }
        // Operands narrower than int are widened first, as C requires, so the complement of an
        // 8-bit 0x0F also sets the bits above the eighth. The kinds listed are already wide enough
        // and keep their signedness.
        const int32_t promoted = raw == RT_U24 || raw == RT_U32 || raw == RT_S32 ? raw : RT_S24;
        operand = ConvertNode(helper, operand, promoted, false);
        result = NewNode(helper, node, kind, promoted);
        break;
    }
    case IN_LOGICAL_NOT:
        // The result is an int 0 or 1 whatever the operand was, so the raw kind is changed along
        // with both values: !0.5 becomes the integer 0.
        if (operand->kind == IN_CONST) {
            operand->value = NonZero(operand) ? 0 : 1;
            operand->realValue = operand->value;
            operand->rawType = RT_S24;
            Finish(helper, node, operand);
            return;
        }
        if (!IsArithmetic(raw) && raw != RT_POINTER)
            return fail(423, "can't apply logical not to this type of expression", true);
        result = NewNode(helper, node, kind, RT_S24);
        break;
    default:
        return fail(420, "unsupported unary operand", false);
    }
    result->AddChild(operand);
    Finish(helper, node, result);
}

// ---------------------------------------------------------------------------------------------
// Folding

// A folded value that outgrew a type narrower than int takes the type its literal would have. C computes
// the operation in int; kept narrow, the value would be cut when balanced against a wider operand, so
// (200 * 200) == 40000 would be false.
void WidenFoldedInteger(IntermediateNode* node) {
    const int32_t raw = node->rawType;
    // true + true folds to 2, which a bool cannot hold, so the constant takes the kind of the
    // literal 2. Results of 0 and 1 stay bool.
    if (raw == RT_BOOL) {
        if (node->value != 0 && node->value != 1)
            node->rawType = LiteralRawType(node->value);
        return;
    }
    if (!IsBoolOrInteger(raw) || KindByteSize(raw) >= 3)
        return;
    const int32_t literal = LiteralRawType(node->value);
    // Kinds are only ever made wider: a small result in a narrow type keeps that type.
    if (KindByteSize(literal) > KindByteSize(raw))
        node->rawType = literal;
}

// Writes the result into left and leaves its raw kind alone; the caller widens it afterwards.
// Integer and real results are worked out side by side, and the operand kinds decide which one
// counts.
bool FoldConstants(int32_t op, IntermediateNode* left, const IntermediateNode* right) {
    const int32_t li = left->value;
    const int32_t ri = right->value;
    // Sums, differences and products go through unsigned copies, so overflow wraps in 32 bits
    // instead of being undefined.
    const uint32_t lu = static_cast<uint32_t>(li);
    const uint32_t ru = static_cast<uint32_t>(ri);
    const double lf = left->realValue;
    const double rf = right->realValue;
    const bool leftInteger = IsBoolOrInteger(left->rawType);
    const bool rightInteger = IsBoolOrInteger(right->rawType);
    uint32_t v = 0;
    double f = 0.0;
    switch (op) {
    case IN_ADD_OP:
        v = lu + ru;
        f = lf + rf;
        break;
    case IN_SUB_OP:
        v = lu - ru;
        f = lf - rf;
        break;
    case IN_MUL_OP:
        v = lu * ru;
        f = lf * rf;
        break;
    // A zero divisor folds to 0 without a message, in the integer and the real result alike, so
    // the compiler itself never divides by zero.
    case IN_DIV_OP:
        // The one overflowing quotient wraps to itself.
        v = ri == 0 ? 0u : ri == -1 ? 0u - lu : static_cast<uint32_t>(li / ri);
        f = rf != 0.0 ? lf / rf : 0.0;
        break;
    case IN_MOD_OP:
        if (leftInteger) {
            // Any remainder by -1 is 0. It is decided without dividing because the most negative
            // value % -1 overflows in C++.
            v = ri == 0 || ri == -1 ? 0u : static_cast<uint32_t>(li % ri);
        } else {
            // Truncation is defined only inside the 32-bit range: outside it (or NaN) the result is 0.
            auto inRange = [](double d) { return d > -2147483649.0 && d < 2147483648.0; };
            if (inRange(lf) && inRange(rf)) {
                const int32_t a = static_cast<int32_t>(lf);
                const int32_t b = static_cast<int32_t>(rf);
                v = b == 0 || b == -1 ? 0u : static_cast<uint32_t>(a % b);
            }
            f = static_cast<int32_t>(v);
        }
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
        // The count is cut to 0 to 31, since C++ leaves larger shifts undefined: a count of 33
        // shifts by 1.
        v = lu << (ru & 31u);
        break;
    case IN_SHIFT_RIGHT_OP:
        v = static_cast<uint32_t>(li >> (ru & 31u));
        break;
    case IN_LOGICAL_AND:
    case IN_LOGICAL_OR: {
        bool a;
        bool b;
        if (leftInteger && rightInteger) {
            a = li != 0;
            b = ri != 0;
        } else if ((leftInteger && IsFloating(right->rawType)) ||
                   (rightInteger && IsFloating(left->rawType))) {
            // With an integer on one side and a floating value on the other, each is judged by the
            // field it keeps its value in.
            a = leftInteger ? li != 0 : lf != 0.0;
            b = rightInteger ? ri != 0 : rf != 0.0;
        } else {
            a = lf != 0.0;
            b = rf != 0.0;
        }
        v = op == IN_LOGICAL_AND ? (a && b) : (a || b);
        break;
    }
    case IN_EQUALS_TEST:
        // The kind of left alone chooses the field, here and in the tests below, so both operands
        // have to be balanced to one type before the call.
        v = leftInteger ? li == ri : lf == rf;
        break;
    case IN_NOT_EQUALS_TEST:
        v = leftInteger ? li != ri : lf != rf;
        break;
    case IN_LESS_THAN_TEST:
        v = leftInteger ? li < ri : lf < rf;
        break;
    case IN_LESS_THAN_EQUALS_TEST:
        v = leftInteger ? li <= ri : lf <= rf;
        break;
    case IN_GREATER_THAN_TEST:
        v = leftInteger ? li > ri : lf > rf;
        break;
    case IN_GREATER_THAN_EQUALS_TEST:
        v = leftInteger ? li >= ri : lf >= rf;
        break;
    default:
        // Left is still untouched here, so the caller decides what an unknown operator folds to.
        return false;
    }
    left->value = static_cast<int32_t>(v);
    left->realValue = f;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Binary operations

void BuildBinaryOperation(ParseHelper& helper, ParseNode* node, int32_t op, bool compound) {
    // The right operand was pushed last and comes off first; swapping these two pops would reverse
    // every subtraction, division and shift.
    IntermediateNode* right = Stack(helper).Pop();
    IntermediateNode* left = right ? Stack(helper).Pop() : nullptr;
    if (IsInvalidExpression(left) || IsInvalidExpression(right)) {
        // A reported failure outweighs an unbuilt operand, so that nothing further out reports the
        // expression again.
        const bool failed = IsFailedExpression(left) || IsFailedExpression(right);
        PushInvalid(helper, node, failed ? INVALID_FAILED : INVALID_UNBUILT);
        return;
    }
    auto fail = [&]() { PushInvalid(helper, node, INVALID_FAILED); };
    const char* name = OperatorName(op);
    if (!left || !right || left->rawType < 0 || right->rawType < 0) {
        Error(helper, node, 430, "can't perform binary op without 2 operands");
        return fail();
    }
    // Constants are let through, since they may be folded or converted to a narrower kind; only
    // 32-bit values read at run time are refused.
    if ((left->kind != IN_CONST && Is32Bit(left->rawType)) ||
        (right->kind != IN_CONST && Is32Bit(right->rawType))) {
        Error(helper, node, 406, "binary operation on 32-bit types is not supported");
        return fail();
    }
    Cc_Expression_State& state = helper.expressions;
    // An earlier multiply of a _Fract by an integer was merely noted. Mixing the two kinds once
    // more makes it an error, given at the multiply's line, and clearing the mark keeps it to one
    // report.
    if (state.pendingFractMultiply && MixesFractAndInteger(left->rawType, right->rawType)) {
        helper.ReportMessage(442, node ? node->sourceFile : nullptr, CC_SEV_ERROR, state.pendingFractLine,
                             "%s", kFractMultiply);
        state.pendingFractMultiply = false;
    }
    // Remembered before any conversion: the sign warning, the bool result and the _Fract note
    // below all ask what the source operands were, which left and right no longer show once
    // converted.
    const int32_t leftRaw = left->rawType;
    const int32_t rightRaw = right->rawType;
    const bool bothBool = IsBool(leftRaw) && IsBool(rightRaw);

    // Has to come before the loop below, which replaces the array type by a pointer and would hide
    // the constant table.
    if (leftRaw == RT_ARRAY && left->type && ContainsConstantTable(Element(left->type))) {
        Error(helper, node, 992, "_eTPU_constant_table array type cannot be converted to pointer");
        return fail();
    }
    // Arrays decay to pointers here. Only the type changes while the raw kind stays RT_ARRAY,
    // which is why the tests below use IsPointerLike.
    for (IntermediateNode* operand : {left, right})
        if (operand->rawType == RT_ARRAY)
            operand->type = NewPointerTo(helper, ArrayBaseElement(operand->type));

    char a[256];
    char b[256];
    int32_t R = RT_S24;
    SymbolType* resultType = nullptr;
    int32_t differenceStride = 0;
    if (op == IN_LOGICAL_AND || op == IN_LOGICAL_OR) {
        // The operands of && and || are not balanced against each other: each is tested on its
        // own, so a pointer may stand next to an integer.
        if (!(IsArithmetic(leftRaw) || IsPointerLike(leftRaw)) ||
            !(IsArithmetic(rightRaw) || IsPointerLike(rightRaw))) {
            Error(helper, node, 430, "can't perform %s on the specified type of operands", name);
            return fail();
        }
        R = RT_S24;
    } else if (IsArithmetic(leftRaw) && IsArithmetic(rightRaw)) {
        switch (op) {
        case IN_SHIFT_LEFT_OP:
        case IN_SHIFT_RIGHT_OP:
            if (!(IsBoolOrInteger(leftRaw) || IsAnyFract(leftRaw)) || !IsBoolOrInteger(rightRaw)) {
                Error(helper, node, 430, "can't perform %s on these type of operands - '%s' and '%s'", name,
                      TypeName(left, a, sizeof a), TypeName(right, b, sizeof b));
                return fail();
            }
            // A shift takes its type from the left operand alone, as in C: a signed 8-bit value
            // becomes S24, a bool or unsigned one U24, and a _Fract keeps its kind.
            R = IsAnyFract(leftRaw) ? leftRaw : IsSigned(leftRaw) ? RT_S24 : RT_U24;
            left = ConvertNode(helper, left, R, false);
            // A _Fract operand keeps its count an integer.
            right = ConvertNode(helper, right, IsAnyFract(R) ? RT_S24 : R, false);
            break;
        case IN_BITWISE_AND_OP:
        case IN_BITWISE_XOR_OP:
        case IN_BITWISE_OR_OP:
        case IN_MOD_OP:
            if (!IsBoolOrInteger(leftRaw) || !IsBoolOrInteger(rightRaw)) {
                Error(helper, node, 431,
                      "operands for operation '%s' must be of integer type, they are '%s' and '%s'", name,
                      TypeName(left, a, sizeof a), TypeName(right, b, sizeof b));
                return fail();
            }
            R = UsualArithmeticConversion(helper, left, right, op);
            break;
        case IN_ADD_OP:
        case IN_SUB_OP:
        case IN_MUL_OP:
        case IN_DIV_OP:
        case IN_EQUALS_TEST:
        case IN_NOT_EQUALS_TEST:
        case IN_LESS_THAN_TEST:
        case IN_LESS_THAN_EQUALS_TEST:
        case IN_GREATER_THAN_TEST:
        case IN_GREATER_THAN_EQUALS_TEST: {
            if (op == IN_DIV_OP && (IsAnyFract(leftRaw) || IsAnyFract(rightRaw))) {
                Error(helper, node, 1, "division/modulus of _Fract types not supported yet");
                return fail();
            }
            R = UsualArithmeticConversion(helper, left, right, op);
            // The common type serves only to balance the operands; a comparison itself is an int.
            if (IsComparison(op))
                R = RT_S24;
            if ((op == IN_MUL_OP || op == IN_DIV_OP) && IsBoolOrInteger(R)) {
                // Integer products and quotients are always 24 bits wide, so multiplying two 8-bit
                // values of 200 has room for 40000.
                R = IsUnsignedOrBool(R) ? RT_U24 : RT_S24;
                const bool mixed = (IsSigned(leftRaw) && IsUnsignedOrBool(rightRaw)) ||
                                   (IsSigned(rightRaw) && IsUnsignedOrBool(leftRaw));
                // Silent when either operand is a constant, so x * 2u with a signed x draws no
                // warning.
                if (mixed && IsUnsignedOrBool(R) && !IsConst(left) && !IsConst(right))
                    helper.ReportMessage(
                        402, node ? node->sourceFile : nullptr, CC_SEV_WARNING, node ? node->line : 0,
                        op == IN_DIV_OP ? "due to arithmetic conversions, unsigned division is "
                                          "performed even though one operand is signed"
                                        : "due to arithmetic conversions, unsigned multiplication "
                                          "is performed even though one operand is signed");
            }
            break;
        }
        default:
            R = leftRaw;
            break;
        }
    } else {
        const bool leftPointer = IsPointerLike(leftRaw);
        const bool rightPointer = IsPointerLike(rightRaw);
        if (leftPointer && rightPointer && op == IN_SUB_OP) {
            // A function has no element size, so a distance between function pointers could not be
            // turned into a count.
            if (IsFunctionPointerType(left->type) || IsFunctionPointerType(right->type)) {
                Error(helper, node, 432, "function pointers cannot be used in arithmetic operations");
                return fail();
            }
            if (!SymbolType::IsSameType(left->type, right->type, false, 1, false)) {
                Error(helper, node, 450, "pointer type mismatch, '%s' and '%s' not compatible",
                      TypeName(left, a, sizeof a), TypeName(right, b, sizeof b));
                return fail();
            }
            R = RT_S24;
            // Kept for the end of the method: the subtraction gives a distance in address units,
            // which must still be divided by this stride.
            differenceStride = left->type ? ElementStride(Element(left->type), helper) : 4;
        } else if (leftPointer && rightPointer && IsComparison(op)) {
            if (!SymbolType::IsSameType(left->type, right->type, false, 1, false)) {
                Error(helper, node, 450, "pointer type mismatch, '%s' and '%s' not compatible",
                      TypeName(left, a, sizeof a), TypeName(right, b, sizeof b));
                return fail();
            }
            R = RT_S24;
        } else if ((op == IN_ADD_OP || op == IN_SUB_OP) && ((leftPointer && IsBoolOrInteger(rightRaw)) ||
                                                            (rightPointer && IsBoolOrInteger(leftRaw)))) {
            // References, so the converted and scaled integer lands back in its own side and i + p
            // keeps its operand order.
            IntermediateNode*& pointer = leftPointer ? left : right;
            IntermediateNode*& integer = leftPointer ? right : left;
            if (IsFunctionPointerType(pointer->type)) {
                Error(helper, node, 432, "function pointers cannot be used in arithmetic operations");
                return fail();
            }
            R = RT_POINTER;
            resultType = pointer->type;
            integer = ConvertNode(helper, integer, RT_S24, false);
            const int32_t stride = pointer->type ? ElementStride(Element(pointer->type), helper) : 4;
            // Adding n to a pointer has to move it by n elements. With a stride of 4, a constant 2
            // becomes 8 at once and a variable is shifted left by 2; a stride of 6 needs a
            // multiply. A stride of 1 needs nothing.
            if (stride >= 2) {
                if (integer->kind == IN_CONST) {
                    integer->value = static_cast<int32_t>(static_cast<uint32_t>(integer->value) *
                                                          static_cast<uint32_t>(stride));
                } else if (const int32_t n = PowerOfTwo(stride, 1, 29); n >= 0) {
                    integer = Wrap(helper, node, IN_SHIFT_LEFT_OP, integer, NewCount(helper, RT_S24, n),
                                   integer->rawType, nullptr);
                } else {
                    integer = Wrap(helper, node, IN_MUL_OP, integer,
                                   NewCount(helper, integer->rawType, stride), integer->rawType, nullptr);
                }
            }
        } else if (IsComparison(op) &&
                   ((leftPointer && IsConst(right) && IsBoolOrInteger(rightRaw) && right->value == 0) ||
                    (rightPointer && IsConst(left) && IsBoolOrInteger(leftRaw) && left->value == 0))) {
            // An integer constant 0 is a null pointer: it takes the kind and type of the pointer
            // beside it, so both sides of the comparison match.
            IntermediateNode* zero = leftPointer ? right : left;
            zero->rawType = RT_POINTER;
            zero->type = (leftPointer ? left : right)->type;
            R = RT_S24;
        } else {
            Error(helper, node, 430, "can't perform %s on these type of operands - '%s' and '%s'", name,
                  TypeName(left, a, sizeof a), TypeName(right, b, sizeof b));
            return fail();
        }
    }

    // Comes after conversion, so both values are in the common type, and before the rewriting
    // below, which can then count on at least one operand that is no constant.
    if (IsConst(left) && IsConst(right)) {
        if (!FoldConstants(op, left, right)) {
            helper.ReportMessage(430, nullptr, CC_SEV_ERROR, 0, "unknown binary op");
            left->value = 0;
            left->realValue = 0.0;
        }
        WidenFoldedInteger(left);
        Finish(helper, node, left);
        return;
    }

    // The operator actually built; the cases below may swap op for a cheaper one that gives the
    // same value.
    int32_t kind = op;
    IntermediateNode* constant = IsConst(left) ? left : IsConst(right) ? right : nullptr;
    IntermediateNode* other = constant == left ? right : left;
    if (op == IN_MUL_OP && constant && IsBoolOrInteger(other->rawType)) {
        const uint32_t c = static_cast<uint32_t>(constant->value);
        int32_t plusOne = -1;
        // Finds multipliers of the form 2^n + 1, namely 3, 5, 17, 257 and 65537. For 5 the count
        // is 2, since x * 5 is (x << 2) + x.
        for (int32_t n : {1, 2, 4, 8, 16})
            if (c == (1u << n) + 1u)
                plusOne = n;
        // x * 8 becomes x << 3. The constant may have stood on the left, but a shift count must be
        // on the right, so the operands are put in order. Multiplying by 1 is below the range and
        // is left alone.
        if (const int32_t n = PowerOfTwo(constant->value, 1, 31); n >= 0) {
            kind = IN_SHIFT_LEFT_OP;
            constant->value = n;
            left = other;
            right = constant;
        } else if (!compound && plusOne >= 0) {
            kind = IN_SHIFT_LEFT_PLUS_OP;
            constant->value = plusOne;
            left = other;
            right = constant;
        }
    } else if ((op == IN_DIV_OP || op == IN_MOD_OP) && IsConst(right) && IsUnsignedOrBool(R)) {
        // Only for unsigned results: -7 / 2 is -3, whereas shifting -7 right by 1 gives -4.
        // Unsigned x / 8 becomes x >> 3.
        if (const int32_t n = PowerOfTwo(right->value, 0, 31); n >= 0) {
            if (op == IN_DIV_OP) {
                kind = IN_SHIFT_RIGHT_OP;
                right->value = n;
            } else {
                kind = IN_BITWISE_AND_OP;
                // The remainder by 2^n is the low n bits: x % 8 becomes x & 7, and x % 1 becomes x
                // & 0.
                right->value = static_cast<int32_t>((n == 31 ? 0x80000000u : 1u << n) - 1u);
            }
        }
    } else if ((op == IN_EQUALS_TEST || op == IN_NOT_EQUALS_TEST) && constant) {
        const int32_t c = constant->value;
        IntermediateNode* result = nullptr;
        if (c == 0) {
            result = LogicalNot(helper, node, other, R);
            // A second logical not turns the truth value round again, so x != 0 yields 0 or 1 and
            // not x itself.
            if (op == IN_NOT_EQUALS_TEST)
                result = LogicalNot(helper, node, result, R);
        } else if (c == 1 && IsOneBitOrBool(other)) {
            // A value that can only be 0 or 1 already is the answer to == 1, so no comparison is
            // built, and != 1 is its logical not.
            result = op == IN_EQUALS_TEST ? other : LogicalNot(helper, node, other, R);
        } else if (op == IN_EQUALS_TEST && PowerOfTwo(c, 0, 7) >= 0 && other->kind == IN_BITWISE_AND_OP &&
                   other->CountChildren() == 2) {
            const IntermediateNode* x = other->FirstChild();
            const IntermediateNode* y = x->Next();
            // A mask with a single bit leaves either 0 or that bit, so (x & 8) == 8 asks no more
            // than whether x & 8 is nonzero. With a different mask this would not hold, hence the
            // check that one side of the & equals c.
            if ((IsConst(x) && x->value == c) || (IsConst(y) && y->value == c))
                result = LogicalNot(helper, node, LogicalNot(helper, node, other, R), R);
        }
        if (result) {
            Finish(helper, node, result);
            return;
        }
    }
    // Only noted, because the product may be meant; the test near the top of this method decides
    // when the next operation arrives.
    if (op == IN_MUL_OP && MixesFractAndInteger(leftRaw, rightRaw)) {
        state.pendingFractMultiply = true;
        state.pendingFractLine = node ? node->line : 0;
    }

    IntermediateNode* result = Wrap(helper, node, kind, left, right, R, resultType);
    if (bothBool && !compound && op != IN_LOGICAL_AND && op != IN_LOGICAL_OR && !IsComparison(op))
        result = ConvertForAssignment(helper, result, RT_BOOL, true);
    // Turns the distance into a count of elements: pointers 8 apart with a stride of 4 differ by
    // 2. The shift serves negative distances too, since pointers into one array lie a whole number
    // of strides apart and nothing is rounded.
    if (differenceStride >= 2) {
        if (const int32_t n = PowerOfTwo(differenceStride, 1, 29); n >= 0)
            result = Wrap(helper, node, IN_SHIFT_RIGHT_OP, result, NewCount(helper, RT_S24, n),
                          result->rawType, result->type);
        else
            result = Wrap(helper, node, IN_DIV_OP, result, NewCount(helper, RT_S24, differenceStride),
                          result->rawType, result->type);
    }
    Finish(helper, node, result);
}

// ---------------------------------------------------------------------------------------------
// Logical operations

namespace {

// Builds the operation like any other binary one, then takes it apart again to add what && and ||
// need beyond that: short-circuiting on a constant left side and an order of evaluation between
// the sides.
void BuildLogical(ParseHelper& helper, ParseNode* node, int32_t op) {
    BuildBinaryOperation(helper, node, op, false);
    // Conditions of the outermost block of an eTPU function are its entry conditions: kept whole.
    if (helper.declaring.etpuFunction && ScopeDepth(helper) == 1)
        return;
    IntermediateNode* result = Stack(helper).Top();
    // The result may also be a folded constant or an invalid node. Those stay on the stack as they
    // are.
    if (!result || result->kind != op || result->CountChildren() != 2)
        return;
    Stack(helper).Pop();
    auto* left = static_cast<IntermediateNode*>(result->RemoveChild(0));
    // Index 0 again: taking out the first child moved the second into its place.
    auto* right = static_cast<IntermediateNode*>(result->RemoveChild(0));
    // A false left side settles && and a true one settles ||, so in 0 && f() the right side is
    // never evaluated and is dropped, call included.
    if (IsConst(left) && NonZero(left) == (op == IN_LOGICAL_OR)) {
        Finish(helper, node, left);
        return;
    }
    // Every operand that is no constant gets a sequence point, so side effects on the left are
    // finished before the right side runs: p++ && *p must read through the moved pointer.
    // Constants have no side effects and go in bare.
    for (IntermediateNode* child : {left, right}) {
        if (IsConst(child)) {
            result->AddChild(child);
            continue;
        }
        IntermediateNode* point = NewNode(helper, node, IN_SEQUENCE_POINT, child->rawType);
        point->AddChild(child);
        result->AddChild(point);
    }
    Finish(helper, node, result);
}

} // namespace

void BuildLogicalAnd(ParseHelper& helper, ParseNode* node) {
    BuildLogical(helper, node, IN_LOGICAL_AND);
}

void BuildLogicalOr(ParseHelper& helper, ParseNode* node) {
    BuildLogical(helper, node, IN_LOGICAL_OR);
}

// ---------------------------------------------------------------------------------------------
// Full expressions

void CompleteFullExpression(ParseHelper& helper, ParseNode* node) {
    // The node's own result, wherever it stands: until statements take theirs, a statement's full
    // expression may lie above the condition that encloses it.
    IntermediateNode* expression = node ? TakeExpressionResult(helper, node) : nullptr;
    // Reached for a missing node as well as a missing result. Nothing is pushed in this case,
    // unlike the other failures in this code.
    if (!expression) {
        helper.ReportMessage(400, nullptr, CC_SEV_ERROR, 0, "unable to process expression");
        return;
    }
    if (IsInvalidExpression(expression)) {
        PushInvalid(helper, node, expression->value);
        return;
    }
    int32_t raw = expression->rawType;
    // A kind above this limit is not put on the sequence point as it is: the generator is asked
    // about it, and it becomes S32 or, on an answer of 0, void.
    if (raw > 33)
        raw = helper.Generator().LibraryFunctionKind(raw) != 0 ? RT_S32 : RT_VOID;
    // Made directly and not through NewNode, which would stamp the line being read. By now the
    // scanner may have moved on, so text, line and file are taken from the expression.
    auto* point = helper.Nodes().New<IntermediateNode>(IN_SEQUENCE_POINT, raw);
    point->type = expression->type;
    point->ShareSourceText(*expression);
    point->line = expression->line;
    point->sourceFile = expression->sourceFile;
    point->AddChild(expression);
    Finish(helper, node, point);
}

// ---------------------------------------------------------------------------------------------
// Derivations

int32_t DerivationCount(const SymbolType* type) {
    // Counts pointer, array and function levels from the outside in and stops at the first other
    // type, a typedef included: int* a[3] has two, the array and the pointer.
    int32_t count = 0;
    // Bounded: a chain that loops would otherwise never end.
    for (; type && count < 1000; type = type->m_baseType) {
        if (type->m_kind != KIND_POINTER && type->m_kind != KIND_ARRAY && type->m_kind != KIND_FUNCTION)
            break;
        ++count;
    }
    return count;
}

bool CheckDerivationDepth(ParseHelper& helper, const SymbolType* type, int32_t line) {
    // Exactly the maximum is still allowed; one level more is reported.
    if (DerivationCount(type) <= MAX_TYPE_DERIVATIONS)
        return true;
    // Records that this declarator already has its message, for later steps to consult.
    helper.expressions.declaratorReported = true;
    helper.ReportMessage(
        1, nullptr, CC_SEV_ERROR, line,
        "type has more than %d pointer, array and function levels; the type word holds no more",
        static_cast<int>(MAX_TYPE_DERIVATIONS));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool ExpressionStep(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) {
    // True means that the step belongs here, even if building the expression failed. The detail is
    // the operator and is read by the unary and binary steps alone.
    switch (step) {
    case STEP_IDENTIFIER_USE:
        BuildIdentifierReference(helper, node);
        return true;
    case STEP_CONSTANT:
        if (node && node->kind == PN_FLOAT_CONST) {
            BuildFloatingConstant(helper, node);
            return true;
        }
        // Only floating constants are built here; false leaves any other constant to the caller.
        return false;
    case STEP_STRING_LITERAL:
        BuildStringConstant(helper, node);
        return true;
    case STEP_UNARY:
        BuildUnaryOperation(helper, node, detail);
        return true;
    case STEP_BINARY:
        // The last argument marks this as a plain operation and not half of a compound assignment,
        // which allows the shift-and-add form and the return to bool.
        BuildBinaryOperation(helper, node, detail, false);
        return true;
    case STEP_LOGICAL_AND:
        BuildLogicalAnd(helper, node);
        return true;
    case STEP_LOGICAL_OR:
        BuildLogicalOr(helper, node);
        return true;
    case STEP_EXPRESSION_FINISHED:
        CompleteFullExpression(helper, node);
        return true;
    case STEP_COMMA:
        BuildComma(helper, node);
        return true;
    case STEP_ASSIGNMENT:
        BuildAssignment(helper, node);
        return true;
    case STEP_CONDITIONAL:
        BuildConditional(helper, node);
        return true;
    case STEP_CAST:
        BuildCast(helper, node);
        return true;
    case STEP_SIZEOF_EXPRESSION:
        BuildSizeofExpression(helper, node);
        return true;
    case STEP_SIZEOF_TYPE:
        BuildSizeofType(helper, node);
        return true;
    case STEP_ARRAY_REFERENCE:
        BuildArrayReference(helper, node);
        return true;
    case STEP_CALL:
        BuildFunctionCall(helper, node);
        return true;
    case STEP_MEMBER_REFERENCE:
        BuildMemberReference(helper, node);
        return true;
    default:
        return false;
    }
}

} // namespace cc
