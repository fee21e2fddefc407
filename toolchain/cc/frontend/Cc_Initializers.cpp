/*
 * Turns the flat item list of a C initializer into constant value records on a symbol or into
 * run-time assignment statements. ProcessInitializer first completes the type (a string literal
 * becomes a braced list, an unsized array gets its count). A Walker then descends through the
 * type, taking items from the front of the shared list. An item a level cannot use is pushed back,
 * so a nested level without braces returns control to the level around it. Static and
 * code-constant symbols gather records, newest first, which the symbol receives only after
 * success; for others, assignments go onto the open function's statement stack.
 */
#include "toolchain/cc/frontend/Cc_Initializers.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace cc {

namespace {

constexpr const char* kNotConstant = "global/static initializers must be constant (expression)";
constexpr const char* kStringTarget =
    "variable initialized with string literal must have type equivalent to pointer to (unsigned) char";
constexpr const char* kArraySurplus = "array initializer has too many elements";
constexpr const char* kStructSurplus = "struct/union initializer list has too many elements";
// Nesting of types walked by recursion; deeper ones are refused, not followed.
constexpr int32_t kDepthLimit = 256;

int32_t LineOf(const ParseNode* node) {
    return node ? node->line : 0;
}

// The text goes through "%s", so a percent sign in it is never read as a format.
void InitError(ParseHelper& helper, const ParseNode* at, int32_t id, const char* text) {
    helper.ReportMessage(id, at ? at->sourceFile : nullptr, CC_SEV_ERROR, LineOf(at), "%s", text);
}

bool IsStart(const IntermediateNode* item) {
    return item && item->kind == IN_INITIALIZER_LIST_START;
}

bool IsEnd(const IntermediateNode* item) {
    return item && item->kind == IN_INITIALIZER_LIST_END;
}

bool IsMarker(const IntermediateNode* item) {
    return IsStart(item) || IsEnd(item);
}

// Only the four 8-bit integer kinds count as characters; _Bool and the 8-bit fract kinds do not,
// so a string literal cannot initialize an array of those.
bool IsChar(uint32_t kind) {
    return kind == KIND_SINT8 || kind == KIND_UINT8 || kind == KIND_SCHAR || kind == KIND_UCHAR;
}

// An enumeration stands for the integer kind of its size; a bit field for its base.
const SymbolType* ScalarType(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    if (t && t->m_kind == KIND_BITFIELD)
        t = SkipTypedefs(t->m_baseType);
    return t;
}

// A null type gives KIND_VOID, for which ConstantWidth returns 0, so Literal reports it as a type
// without scalar initializers.
uint32_t ScalarKind(const SymbolType* type) {
    const SymbolType* t = ScalarType(type);
    if (!t)
        return KIND_VOID;
    if (t->m_kind != KIND_ENUM)
        return t->m_kind;
    switch (t->m_size) {
    case 1:
        return KIND_SINT8;
    case 2:
        return KIND_SINT16;
    case 4:
        return KIND_SINT32;
    // Any size other than 1, 2 or 4 lands here, so an enumeration of 3 bytes becomes a signed
    // 24-bit integer.
    default:
        return KIND_SINT24;
    }
}

// Bytes of a constant of this kind; 0 for a kind that takes no scalar initializer.
int32_t ConstantWidth(uint32_t kind) {
    switch (kind) {
    case KIND_BOOLEAN:
    case KIND_BIT:
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SCHAR:
    case KIND_UCHAR:
    case KIND_SFRACT8:
    case KIND_UFRACT8:
        return 1;
    case KIND_SINT16:
    case KIND_UINT16:
    case KIND_SFRACT16:
    case KIND_UFRACT16:
        return 2;
    case KIND_SINT24:
    case KIND_UINT24:
    case KIND_SFRACT24:
    case KIND_UFRACT24:
    // Addresses take three bytes, the same width the callers of ReferenceRecord pass for symbols
    // and strings.
    case KIND_CONSTANT_TABLE:
    case KIND_POINTER:
        return 3;
    case KIND_SINT32:
    case KIND_UINT32:
    case KIND_SFRACT32:
    case KIND_UFRACT32:
        return 4;
    default:
        return 0;
    }
}

// Typedefs are looked through both on the pointer and on what it points to.
bool IsPointerToChar(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    if (!t || t->m_kind != KIND_POINTER)
        return false;
    const SymbolType* to = SkipTypedefs(t->m_baseType);
    return to && IsChar(to->m_kind);
}

// The newest record becomes the head, so a finished list runs from the last element written back
// to the first. Ownership passes to the list, which ends up on the symbol or is deleted.
void Prepend(SymbolValue*& records, SymbolValue* record) {
    record->m_next = records;
    records = record;
}

SymbolValue* DataRecord(int32_t value, int32_t width, int32_t offset) {
    auto* record = new SymbolValue(value);
    record->SetLocation(static_cast<uint32_t>(width), static_cast<uint32_t>(offset));
    return record;
}

// A record for a value known only by name: the symbol's name plus a number to add to it. For the
// address of a member 4 bytes into s, the name is "s" and the number is 4.
SymbolValue* ReferenceRecord(const char* name, int32_t number, int32_t width, int32_t offset) {
    auto* record = new SymbolValue();
    record->SetTextAndNumber(name, number);
    record->SetLocation(static_cast<uint32_t>(width), static_cast<uint32_t>(offset));
    return record;
}

bool IsCodeConstant(const Symbol* symbol) {
    return symbol && symbol->m_isCodeConstant;
}

// The element type below every array level, the stride of it, and the levels' counts of innermost
// elements, outermost first.
struct Array_Shape {
    SymbolType* element = nullptr;
    int32_t stride = 0;
    int32_t count = 0;
    std::vector<int32_t> levels;
};

// Flattens nested arrays into one run of innermost elements. For a[2][3][4] the count is 24 and
// levels holds 12 and 4, the elements in one a[i] and in one a[i][j]. An array whose size is not
// positive gets count 0, so the size of an unsized array must be set before the walk.
Array_Shape ShapeOf(ParseHelper& helper, SymbolType* array) {
    Array_Shape shape;
    SymbolType* t = SkipTypedefs(array);
    std::vector<SymbolType*> arrays;
    // Typedefs are skipped at each level, so a row type hidden behind a typedef still counts as an
    // array level.
    for (int32_t n = 0; t && t->m_kind == KIND_ARRAY && n < kDepthLimit; ++n) {
        arrays.push_back(t);
        t = SkipTypedefs(t->m_baseType);
    }
    shape.element = t;
    shape.stride = t ? ElementStride(t, helper) : 0;
    const SymbolType* outer = SkipTypedefs(array);
    shape.count = shape.stride > 0 && outer && outer->m_size > 0 ? outer->m_size / shape.stride : 0;
    // A level below the outermost: its count of innermost elements.
    for (size_t i = 1; i < arrays.size(); ++i)
        shape.levels.push_back(shape.stride > 0 && arrays[i]->m_size > 0 ? arrays[i]->m_size / shape.stride
                                                                         : 0);
    return shape;
}

// The address-constant chain of an initializer: its base (a symbol or a const) and the bytes that
// member and array references add to it. False when the chain is not constant.
bool AddressConstant(const IntermediateNode* node, const IntermediateNode*& base, int32_t& offset) {
    std::vector<const IntermediateNode*> chain;
    const IntermediateNode* n = node;
    // Follows first children down to the base. Any node other than an address, member, array or
    // conversion step makes the expression non-constant, and the depth bound ends the descent on
    // an extremely long chain.
    for (int32_t depth = 0; n && depth < 100000; ++depth) {
        if (n->kind == IN_SYMBOL || n->kind == IN_CONST)
            break;
        if (n->kind != IN_UNARY_ADDRESS && n->kind != IN_MEMBER_REF_DOT && n->kind != IN_ARRAY_REF &&
            n->kind != IN_TYPE_CONVERSION)
            return false;
        chain.push_back(n);
        n = n->FirstChild();
    }
    if (!n || (n->kind != IN_SYMBOL && n->kind != IN_CONST))
        return false;
    base = n;
    offset = 0;
    // Goes back from the base outwards. Address and conversion steps add nothing; a member step
    // adds its value and an array step its constant index, as it stands and without scaling by a
    // stride. With a member at 4 and an index constant of 8, the offset is 12.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const IntermediateNode* step = *it;
        if (step->kind == IN_MEMBER_REF_DOT) {
            // A bit field has no byte address, so it cannot be part of an address constant.
            if (step->type && step->type->m_kind == KIND_BITFIELD)
                return false;
            offset += step->value;
        } else if (step->kind == IN_ARRAY_REF) {
            const IntermediateNode* array = step->FirstChild();
            const IntermediateNode* index = array ? array->Next() : nullptr;
            if (!index || index->kind != IN_CONST)
                return false;
            offset += index->value;
        }
    }
    return true;
}

// These symbols may take another symbol's address as a constant although they lack static storage;
// ConstantRecord makes the exception.
bool ChannelOrEngine(const Symbol* symbol) {
    return symbol && (symbol->m_isChannelRelative || symbol->m_isEngineRelative);
}

// One walk over one initializer. Methods return 0 when done and 1 on failure. With braced set, the
// caller has already taken the opening marker and the method must take the matching end marker;
// without it, an end marker belongs to an outer level and is put back. With fill set, no items of
// the list are used and the object is written with zeros.
struct Walker {
    ParseHelper& helper;
    Cc_Initializer_Items& list;
    // Messages are placed at this node, the initializer as a whole, not at the single item that
    // caused them.
    ParseNode* at;
    Symbol* symbol;
    bool staticStorage;
    // Aggregates currently open, checked against kDepthLimit; Aggregate raises it on entry and
    // lowers it again on each way out.
    int32_t depth = 0;

    // Decides the form of the result: true makes value records, false makes assignment statements.
    bool Constant() const { return staticStorage || IsCodeConstant(symbol); }

    // A constant value into a record at the head of the list; 0 done, 1 after an error.
    int32_t ConstantRecord(IntermediateNode* value, SymbolType* target, int32_t offset,
                           SymbolValue*& records) {
        if (value->kind == IN_SYMBOL_TYPE_LINK_CONST) {
            const int32_t width =
                value->rawType >= 0 && value->rawType <= RT_POINTER ? KindByteSize(value->rawType) : -1;
            const char* name = value->Enumerator() && value->Enumerator()->m_name
                                   ? value->Enumerator()->m_name
                               : value->LabelText() ? value->LabelText()
                                                    : "";
            Prepend(records, ReferenceRecord(name, 0, width, offset));
            return 0;
        }
        // Plain constants are settled before the address check, so what reaches the check below is
        // an address expression. String literals do not get here as such, since Scalar has already
        // turned them into objects.
        if (value->kind == IN_CONST && value->rawType != RT_CONST_CHAR_PTR)
            return Literal(value, target, offset, records);
        if (value->rawType == RT_POINTER || value->rawType == RT_ARRAY) {
            const IntermediateNode* base = nullptr;
            int32_t add = 0;
            if (!AddressConstant(value, base, add)) {
                InitError(helper, at, 312, kNotConstant);
                return 1;
            }
            // Another symbol's address is accepted only for static storage or a channel or engine
            // relative target; a code constant that is neither gets error 312.
            if (base->kind == IN_SYMBOL && !(staticStorage || ChannelOrEngine(symbol))) {
                InitError(helper, at, 312, kNotConstant);
                return 1;
            }
            if (!value->type || !SymbolType::IsSameType(value->type, target, false, 1, false)) {
                InitError(helper, at, 312, "the symbol type and initializer type do not match");
                return 1;
            }
            if (base->kind == IN_SYMBOL) {
                const char* name = base->symbol && base->symbol->m_name ? base->symbol->m_name : "";
                Prepend(records, ReferenceRecord(name, add, 3, offset));
                return 0;
            }
            // The offset is added to a copy, so the constant in the expression tree keeps its own
            // value. For a pointer target, Literal then accepts the sum only when it is 0 and the
            // base has an integer or bool type.
            auto* copy = helper.Nodes().New<IntermediateNode>(*base);
            copy->value += add;
            return Literal(copy, target, offset, records);
        }
        InitError(helper, at, 1, "unsupported initializer encountered");
        return 1;
    }

    int32_t Literal(IntermediateNode* value, SymbolType* target, int32_t offset, SymbolValue*& records) {
        const uint32_t kind = ScalarKind(target);
        const int32_t width = ConstantWidth(kind);
        if (width == 0) {
            InitError(helper, at, 312, "type does not support scalar initializer");
            return 1;
        }
        // This check must come before the conversion below, which would hide the type the constant
        // was written with. A 0 of integer or bool type is the only literal a pointer takes, and
        // it is also what lets Zero fill pointer elements.
        if (kind == KIND_POINTER &&
            !((IsIntegerKind(value->rawType) || value->rawType == RT_BOOL) && value->value == 0)) {
            InitError(
                helper, at, 312,
                "pointers can only be initialized to integer 0 or constants of the appropriate pointer type");
            return 1;
        }
        // Pointers and constant tables keep this 24-bit kind; for other targets ExpressionTypeKind
        // supplies the kind, looking through typedefs and through a bit field to its base.
        int32_t raw = RT_S24;
        if (kind != KIND_POINTER && kind != KIND_CONSTANT_TABLE)
            ExpressionTypeKind(helper, ScalarType(target), raw);
        ConvertConstant(helper, value, raw, false);
        const SymbolType* declared = SkipTypedefs(target);
        // A bit field needs three numbers instead of a width and an offset: its own m_size, the
        // byte offset of its unit and its own m_offset. Members passes the offset of the whole
        // struct here, which is why the unit's offset is added at this point.
        if (declared && declared->m_kind == KIND_BITFIELD) {
            auto* record = new SymbolValue(value->value);
            const SymbolType* unit = SkipTypedefs(declared->m_baseType);
            record->SetTriple(static_cast<uint32_t>(declared->m_size),
                              static_cast<uint32_t>(offset + (unit ? unit->m_offset : 0)),
                              static_cast<uint32_t>(declared->m_offset));
            Prepend(records, record);
            return 0;
        }
        Prepend(records, DataRecord(value->value, width, offset));
        return 0;
    }

    // Takes one scalar from the list, with or without its own braces, so both 5 and {5} work. A
    // second opening brace, an end marker or an empty list in place of the value is error 360, and
    // {1, 2} fails at the closing check.
    int32_t Scalar(int32_t offset, SymbolType* target, SymbolValue*& records, int32_t targetKind) {
        IntermediateNode* value = list.PopInitializerItem();
        bool braced = false;
        if (IsStart(value)) {
            braced = true;
            value = list.PopInitializerItem();
        }
        if (!value || IsMarker(value)) {
            InitError(helper, at, 360, "invalid scalar initializer");
            return 1;
        }
        Symbol* string = nullptr;
        if (value->kind == IN_CONST && value->rawType == RT_CONST_CHAR_PTR) {
            // Only a pointer to a character type takes a string here. A char array set from a
            // plain string literal was expanded to single characters in ProcessInitializer and
            // does not come this way as a string.
            if (!IsPointerToChar(target)) {
                InitError(helper, at, 360, kStringTarget);
                return 1;
            }
            // One byte more than the text and filled with zeros, so the stored string is
            // terminated. The length comes from the node rather than from a search for a zero, so
            // zeros inside the literal survive.
            std::vector<uint8_t> bytes(static_cast<size_t>(value->StringLength()) + 1, 0);
            if (value->StringLength() > 0)
                std::memcpy(bytes.data(), value->LabelText(), static_cast<size_t>(value->StringLength()));
            SymbolValue block;
            block.SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
            string = MakeGlobalString(helper, block);
        }
        if (Constant()) {
            if (string) {
                Prepend(records, ReferenceRecord(string->m_name, 0, 3, offset));
            } else if (ConstantRecord(value, target, offset, records) != 0) {
                return 1;
            }
        } else if (RunTime(value, string, offset, target, targetKind) != 0) {
            return 1;
        }
        if (braced) {
            IntermediateNode* end = list.PopInitializerItem();
            if (!IsEnd(end)) {
                InitError(helper, at, 360, "scalar initializer must consist of only one element");
                return 1;
            }
        }
        return 0;
    }

    // Builds the assignment for one scalar and appends it to the statements of the open block. A
    // string value is given as its global object; otherwise the item's own expression is used.
    int32_t RunTime(IntermediateNode* value, Symbol* string, int32_t offset, SymbolType* target,
                    int32_t targetKind) {
        Cc_Declare_State& state = helper.declaring;
        // At depth 1 the open block is the outermost body of an eTPU function, which belongs to no
        // thread, so nothing there may generate code.
        if (state.etpuFunction && ScopeDepth(helper) == 1) {
            InitError(
                helper, at, 950,
                "only the entry condition if/else blocks & static initializers allowed in this scope, no "
                "constructs that generate code");
            return 1;
        }
        // The left side: a reference to the symbol at a byte offset. targetKind tells whether it
        // is an array element, a struct member or the object itself.
        auto* node = helper.Nodes().New<IntermediateNode>(targetKind);
        node->value = offset;
        node->symbol = symbol;
        node->type = target;
        node->isLvalue = 1;
        node->line = LineOf(at);
        node->sourceFile = at ? at->sourceFile : nullptr;
        const SymbolType* declared = SkipTypedefs(target);
        int32_t raw = RT_VOID;
        // A bit field's value has the kind of its base type, not of the bit field.
        ExpressionTypeKind(
            helper, declared && declared->m_kind == KIND_BITFIELD ? declared->m_baseType : target, raw);
        node->rawType = raw;
        ParseStack<IntermediateNode>& stack = helper.declarations.expressions;
        stack.Push(node);
        if (string) {
            auto* object = helper.Nodes().New<IntermediateNode>(IN_SYMBOL);
            int32_t objectRaw = RT_VOID;
            ExpressionTypeKind(helper, string->m_type, objectRaw);
            object->rawType = objectRaw;
            object->symbol = string;
            object->type = string->m_type;
            object->line = value->line;
            object->sourceFile = value->sourceFile;
            stack.Push(object);
        } else {
            stack.Push(value);
        }
        // The stack height before the two operands. A result is popped only when one lies above
        // it, so expressions of an enclosing construct stay untouched. With 3 entries before, the
        // pushes make 5, below is 3, and a result leaves 4.
        const size_t below = stack.Count() - 2;
        BuildAssignment(helper, at, true);
        IntermediateNode* result = stack.Count() > below ? stack.Pop() : nullptr;
        if (!result) {
            InitError(helper, at, 360, "invalid initializer");
            return 1;
        }
        // Fails without a further message; the initializer simply ends here.
        if (IsInvalidExpression(result))
            return 1;
        auto* point = helper.Nodes().New<IntermediateNode>(IN_SEQUENCE_POINT, result->rawType);
        point->type = result->type;
        point->line = result->line;
        point->sourceFile = result->sourceFile;
        point->ShareSourceText(*result);
        point->AddChild(result);
        auto* statement = helper.Nodes().New<IntermediateNode>(IN_STATEMENT);
        int32_t line = 0;
        const Cc_Position_Source* source = helper.PositionSource();
        // The statement takes the current source position when one is known with a line above 0;
        // otherwise it keeps the position of the assignment.
        const Cc_File_Ref* file = source ? source->CurrentFile(line) : nullptr;
        statement->line = line > 0 ? line : point->line;
        statement->sourceFile = file ? file : point->sourceFile;
        statement->ShareSourceText(*point);
        statement->AddChild(point);
        // Pushed in the order of the walk. For int a[3] = {x, y} that gives three statements: x to
        // a[0], y to a[1] and zero to a[2].
        state.function.statements.Push(statement);
        return 0;
    }

    // A scalar zero for a filled element.
    int32_t Zero(int32_t offset, SymbolType* target, SymbolValue*& records, int32_t targetKind) {
        auto* zero = helper.Nodes().New<IntermediateNode>(IN_CONST, RT_U8);
        zero->line = LineOf(at);
        zero->sourceFile = at ? at->sourceFile : nullptr;
        // Putting the zero in front of the list lets Scalar take it like a written value, so a
        // filled element gets the same checks, records or statements. It is taken off again at
        // once, ahead of any end marker still waiting.
        list.PushInitializerItemBack(zero);
        return Scalar(offset, target, records, targetKind);
    }

    // Scalars ignore braced, because Scalar finds and checks its own braces; only aggregates need
    // it passed on.
    int32_t Element(int32_t offset, SymbolType* type, SymbolValue*& records, bool fill, bool braced,
                    int32_t targetKind) {
        const SymbolType* t = SkipTypedefs(type);
        if (t && IsScalarInitKind(t->m_kind))
            return fill ? Zero(offset, type, records, targetKind) : Scalar(offset, type, records, targetKind);
        return Aggregate(offset, type, records, fill, braced);
    }

    // The end of a level: the marker taken off when the level is braced, put back otherwise.
    void EndLevel(IntermediateNode* end, bool braced) {
        if (!braced)
            list.PushInitializerItemBack(end);
    }

    // Inside its own braces a level reports an item too many as an error. Without braces the item
    // belongs to the next member outside: for struct { int a[2]; int b; } s = {1, 2, 3}, the array
    // takes 1 and 2, puts 3 back and succeeds, and b gets the 3.
    int32_t Surplus(IntermediateNode* item, bool braced, const char* text) {
        if (braced) {
            InitError(helper, at, 360, text);
            return 1;
        }
        list.PushInitializerItemBack(item);
        return 0;
    }

    int32_t Aggregate(int32_t offset, SymbolType* type, SymbolValue*& records, bool fill, bool braced) {
        SymbolType* t = SkipTypedefs(type);
        if (!t)
            return 1;
        if (++depth > kDepthLimit) {
            --depth;
            InitError(helper, at, 360, "invalid initializer");
            return 1;
        }
        // A kind that is no aggregate leaves this at 1 and so fails.
        int32_t result = 1;
        if (t->m_kind == KIND_BOOL_BIT_ARRAY)
            result = BoolArray(offset, t, records, fill, braced);
        else if (t->m_kind == KIND_ARRAY)
            result = Array(offset, t, records, fill, braced);
        else if (IsStructOrUnionKind(t->m_kind))
            result = Members(offset, t, records, fill, braced);
        --depth;
        return result;
    }

    int32_t BoolArray(int32_t offset, SymbolType* t, SymbolValue*& records, bool fill, bool braced) {
        const int32_t count = t->m_length > 0 ? t->m_length : 0;
        // A single zero word clears all the bits at once.
        if (staticStorage && fill) {
            auto* record = new SymbolValue(KIND_UINT32, 0);
            record->SetLocation(3, static_cast<uint32_t>(offset));
            Prepend(records, record);
            return 0;
        }
        if (staticStorage && !fill) {
            uint32_t word = 0;
            for (int32_t i = 0;; ++i) {
                IntermediateNode* item = list.PopInitializerItem();
                if (!item)
                    return 1;
                if (IsEnd(item))
                    return 0;
                if (i >= count)
                    return Surplus(item, braced, kArraySurplus);
                if (item->kind != IN_CONST || IsMarker(item)) {
                    InitError(helper, at, 360, "static _Bool bit array initializer must be a constant");
                    return 1;
                }
                // Bit i stands for element i. Each constant adds a record of the word so far at
                // the same offset, so {1, 0, 1} gives 1, 1 and then 5, with the complete 5 at the
                // head.
                if (item->value != 0 || item->realValue != 0.0)
                    word |= 1u << (i & 31);
                auto* record = new SymbolValue(KIND_UINT32, static_cast<int32_t>(word));
                record->SetLocation(3, static_cast<uint32_t>(offset));
                Prepend(records, record);
            }
        }
        // Describes a single bit as a _Bool type whose m_offset is the bit number. All bits share
        // the byte offset of the word, so only this number tells them apart.
        auto bit = [&](int32_t i) {
            SymbolType* element = helper.declarations.NewType(KIND_BOOLEAN, 3);
            element->m_name = "_Bool";
            element->m_offset = i;
            return element;
        };
        int32_t i = 0;
        if (!fill) {
            for (;; ++i) {
                IntermediateNode* item = list.PopInitializerItem();
                if (!item)
                    return 1;
                if (IsEnd(item)) {
                    // The marker stays in the list while the remaining bits are filled and is
                    // taken off after the loop.
                    list.PushInitializerItemBack(item);
                    break;
                }
                if (i >= count)
                    return Surplus(item, braced, kArraySurplus);
                list.PushInitializerItemBack(item);
                if (Scalar(offset, bit(i), records, IN_SYMBOL_WITH_OFFSET) != 0)
                    return 1;
            }
        }
        for (; i < count; ++i)
            if (Zero(offset, bit(i), records, IN_SYMBOL_WITH_OFFSET) != 0)
                return 1;
        // When filling, no end marker belongs to this array, so taking one would close an outer
        // level too early.
        if (fill)
            return 0;
        IntermediateNode* end = list.PopInitializerItem();
        EndLevel(end, braced);
        return 0;
    }

    int32_t Array(int32_t offset, SymbolType* t, SymbolValue*& records, bool fill, bool braced) {
        const Array_Shape shape = ShapeOf(helper, t);
        if (!shape.element || shape.stride <= 0)
            return 1;
        // Zeros the innermost elements from this index to the end; used for a whole array and for
        // the rest of a list that ended early.
        auto fillFrom = [&](int32_t from) {
            for (int32_t i = from; i < shape.count; ++i)
                if (Element(offset + i * shape.stride, shape.element, records, true, false,
                            IN_SYMBOL_WITH_OFFSET_ARRAY_REF) != 0)
                    return 1;
            return 0;
        };
        if (fill)
            return fillFrom(0);
        const bool scalarElement = IsScalarInitKind(shape.element->m_kind);
        int32_t index = 0;
        for (;;) {
            IntermediateNode* item = list.PopInitializerItem();
            if (!item)
                return 1;
            if (IsEnd(item)) {
                if (fillFrom(index) != 0)
                    return 1;
                // Put back when this level has no braces, so the enclosing level also sees the end
                // and fills its own rest. With struct { int a[2]; int b; } s = {1}, the array
                // zeros a[1] and the struct then zeros b.
                EndLevel(item, braced);
                return 0;
            }
            if (index >= shape.count)
                return Surplus(item, braced, kArraySurplus);
            // A brace opens the largest sub-array that starts at this index. In a[2][3][4], index
            // 0 is a multiple of 12 and opens all of a[0]; index 4 is only a multiple of 4 and
            // opens a[0][1]. The index then moves on by the whole sub-array, however few values
            // its braces held.
            if (IsStart(item)) {
                bool level = false;
                for (size_t l = 0; l < shape.levels.size(); ++l) {
                    const int32_t n = shape.levels[l];
                    if (n > 0 && index % n == 0) {
                        SymbolType* sub = SubArray(t, l + 1);
                        if (!sub || Aggregate(offset + index * shape.stride, sub, records, false, true) != 0)
                            return 1;
                        index += n;
                        level = true;
                        break;
                    }
                }
                if (level)
                    continue;
                // The brace surrounds a single element. It goes back because Scalar wants to see
                // it, while Aggregate expects it to be gone already.
                if (scalarElement) {
                    list.PushInitializerItemBack(item);
                    if (Scalar(offset + index * shape.stride, shape.element, records,
                               IN_SYMBOL_WITH_OFFSET_ARRAY_REF) != 0)
                        return 1;
                } else if (Aggregate(offset + index * shape.stride, shape.element, records, false, true) !=
                           0) {
                    return 1;
                }
                ++index;
                continue;
            }
            // An item without a brace starts the next innermost element; a struct element takes as
            // many items from this same list as its members need.
            list.PushInitializerItemBack(item);
            if (Element(offset + index * shape.stride, shape.element, records, false, false,
                        IN_SYMBOL_WITH_OFFSET_ARRAY_REF) != 0)
                return 1;
            ++index;
        }
    }

    // The array type below this many array levels.
    static SymbolType* SubArray(SymbolType* array, size_t levels) {
        SymbolType* t = SkipTypedefs(array);
        for (size_t i = 0; t && i < levels; ++i)
            t = SkipTypedefs(t->m_baseType);
        return t;
    }

    // Walks the member chain in order. A union takes only its first named member, both from the
    // list and when filled, so a second item in its braces is a surplus.
    int32_t Members(int32_t offset, SymbolType* t, SymbolValue*& records, bool fill, bool braced) {
        const bool isUnion = t->m_kind == KIND_UNION;
        // Bit fields are passed on as themselves with the offset of the struct, since Literal adds
        // the offset of their unit. Other members are passed as their base type at their own
        // offset.
        auto at_ = [&](SymbolType* m) { return m->m_kind == KIND_BITFIELD ? offset : offset + m->m_offset; };
        auto target = [](SymbolType* m) { return m->m_kind == KIND_BITFIELD ? m : m->m_baseType; };
        auto fillFrom = [&](SymbolType* m) {
            for (; m; m = isUnion ? nullptr : m->m_nextMember)
                if (Named(m) &&
                    Element(at_(m), target(m), records, true, false, IN_SYMBOL_WITH_OFFSET_STRUCT_REF) != 0)
                    return 1;
            return 0;
        };
        // The chain hangs on the m_nextMember of the struct type itself; without named members
        // this is null and the first item is already a surplus.
        SymbolType* member = FirstNamed(t->m_nextMember);
        if (fill)
            return fillFrom(member);
        for (;;) {
            IntermediateNode* item = list.PopInitializerItem();
            if (!item)
                return 1;
            if (IsEnd(item)) {
                if (fillFrom(member) != 0)
                    return 1;
                EndLevel(item, braced);
                return 0;
            }
            if (!member)
                return Surplus(item, braced, kStructSurplus);
            SymbolType* type = target(member);
            const SymbolType* under = SkipTypedefs(type);
            const bool scalar = under && IsScalarInitKind(under->m_kind);
            // The brace of an aggregate member stays taken, as Aggregate expects. A brace before a
            // scalar member is put back for Scalar.
            if (IsStart(item) && !scalar) {
                if (Aggregate(at_(member), type, records, false, true) != 0)
                    return 1;
            } else {
                list.PushInitializerItemBack(item);
                if (Element(at_(member), type, records, false, false, IN_SYMBOL_WITH_OFFSET_STRUCT_REF) != 0)
                    return 1;
            }
            member = isUnion ? nullptr : FirstNamed(member->m_nextMember);
        }
    }

    // Unnamed bit fields only pad.
    static bool Named(const SymbolType* m) {
        return m && !(m->m_kind == KIND_BITFIELD && m->m_name &&
                      std::strncmp(m->m_name, "_OV_UNNAMED_BITFIELD_", 21) == 0);
    }
    static SymbolType* FirstNamed(SymbolType* m) {
        while (m && !Named(m))
            m = m->m_nextMember;
        return m;
    }
};

// Top-level elements between the outer braces; -1 when the list does not begin with a brace.
int32_t CountTopLevel(const Cc_Initializer_Items& list) {
    if (list.items.empty() || !IsStart(list.items.front()))
        return -1;
    int32_t depth = 0;
    int32_t count = 0;
    // Counts an element when it starts at depth 0, so a nested list counts once whatever it holds:
    // {{1, 2}, 3} gives 2. The first end marker at depth 0 is the closing brace of the whole list.
    for (size_t i = 1; i < list.items.size(); ++i) {
        const IntermediateNode* item = list.items[i];
        if (IsEnd(item)) {
            if (depth == 0)
                break;
            --depth;
            continue;
        }
        if (depth == 0)
            ++count;
        if (IsStart(item))
            ++depth;
    }
    return count;
}

// The entry-table logic takes the whole list, pairs of condition and thread between the braces.
void ProcessEntryTableItems(ParseHelper& helper, Symbol* symbol, ParseNode* initializer,
                            Cc_Initializer_Items& list) {
    // Copied first and then cleared, so the entry-table code gets all items, markers included, and
    // none remain for the caller.
    const std::vector<IntermediateNode*> items(list.items.begin(), list.items.end());
    list.items.clear();
    ProcessEntryTableInitializer(helper, symbol, items, LineOf(initializer));
}

} // namespace

// Null on an empty list; the walking methods treat that as a failure, as a complete level ends
// with a marker.
IntermediateNode* Cc_Initializer_Items::PopInitializerItem() {
    if (items.empty())
        return nullptr;
    IntermediateNode* item = items.front();
    items.pop_front();
    return item;
}

// Goes to the front, so the next pop returns this same item.
void Cc_Initializer_Items::PushInitializerItemBack(IntermediateNode* item) {
    if (item)
        items.push_front(item);
}

// Everything that is no array, struct, union or bit array counts as scalar here, even kinds
// without a constant form; Literal refuses those later.
bool IsScalarInitKind(uint32_t kind) {
    return kind != KIND_ARRAY && kind != KIND_STRUCT && kind != KIND_UNION && kind != KIND_BOOL_BIT_ARRAY;
}

bool IsStructOrUnionKind(uint32_t kind) {
    return kind == KIND_STRUCT || kind == KIND_UNION;
}

// Takes a single scalar from the caller's list. New records go in front of the given list, also
// when a later step fails, so the caller owns and frees them.
int32_t ProcessScalarInitializer(ParseHelper& helper, Cc_Initializer_Items& list, ParseNode* initializer,
                                 Symbol* symbol, int32_t offset, SymbolType* type, bool staticStorage,
                                 SymbolValue*& records, int32_t targetKind) {
    Walker walker{helper, list, initializer, symbol, staticStorage};
    return walker.Scalar(offset, type, records, targetKind);
}

// With braced set, the opening marker must already be off the list, since the walk takes only the
// end marker. With fill set, the object at this offset is zeroed and the caller's items stay where
// they are.
int32_t ProcessAggregateInitializer(ParseHelper& helper, Cc_Initializer_Items& list, ParseNode* initializer,
                                    Symbol* symbol, int32_t offset, SymbolType* type, bool staticStorage,
                                    SymbolValue*& records, bool fill, bool braced) {
    Walker walker{helper, list, initializer, symbol, staticStorage};
    return walker.Aggregate(offset, type, records, fill, braced);
}

// Entry point for a whole declaration. The steps depend on their order: the string literal becomes
// a list before the elements are counted, and the array size is set before the walk derives its
// element count from it.
void ProcessInitializer(ParseHelper& helper, Symbol* symbol, ParseNode* initializer,
                        Cc_Initializer_Items& list, bool staticStorage) {
    if (!symbol || !symbol->m_type || list.items.empty())
        return;
    SymbolType* type = SkipTypedefs(symbol->m_type);
    if (!type)
        return;
    if (type->m_kind == KIND_ENTRY_TABLE) {
        ProcessEntryTableItems(helper, symbol, initializer, list);
        return;
    }

    // A string literal for a char array: its bytes as a braced list, the terminating zero included.
    if (type->m_kind == KIND_ARRAY && initializer && initializer->kind == PN_STRING_LITERAL) {
        const SymbolType* element = SkipTypedefs(type->m_baseType);
        if (!element || !IsChar(element->m_kind)) {
            InitError(helper, initializer, 360, kStringTarget);
            return;
        }
        IntermediateNode* literal = nullptr;
        for (IntermediateNode* item : list.items)
            if (item && item->kind == IN_CONST && item->rawType == RT_CONST_CHAR_PTR)
                literal = item;
        if (!literal)
            return;
        int32_t length = literal->StringLength() + 1;
        // The terminating zero counts as well, so "abc" needs 4 elements. In char s[3] it is cut
        // to its three letters without the zero, and the warning is given.
        if (type->m_length > 0 && type->m_length < length) {
            helper.ReportMessage(320, initializer->sourceFile, CC_SEV_WARNING, initializer->line,
                                 "string initializer truncated to fit sized array");
            length = type->m_length;
        }
        list.items.clear();
        list.items.push_back(helper.Nodes().New<IntermediateNode>(IN_INITIALIZER_LIST_START));
        for (int32_t i = 0; i < length; ++i) {
            auto* c = helper.Nodes().New<IntermediateNode>(IN_CONST, RT_S8);
            // Characters are signed, so a byte of 0xE9 becomes -23; the index just past the text
            // gives the terminating zero.
            c->value = i < literal->StringLength() ? static_cast<int8_t>(literal->LabelText()[i]) : 0;
            c->line = literal->line;
            c->sourceFile = literal->sourceFile;
            list.items.push_back(c);
        }
        list.items.push_back(helper.Nodes().New<IntermediateNode>(IN_INITIALIZER_LIST_END));
    }

    // An array without size takes its count from the list.
    if ((type->m_kind == KIND_ARRAY || type->m_kind == KIND_BOOL_BIT_ARRAY) && type->m_length < 1) {
        const int32_t count = CountTopLevel(list);
        SymbolType* element = SkipTypedefs(type->m_baseType);
        if (count < 1 || !element) {
            InitError(helper, initializer, 312, "invalid initializer for array of unknown size");
            return;
        }
        // Outside ANSI mode a _Bool array is a word of bits, as a bounded one is made.
        const bool bits = type->m_kind == KIND_BOOL_BIT_ARRAY || element->m_kind == KIND_BIT;
        // The bits share one 24-bit word, which is why the size below is a fixed 3 bytes and a
        // larger count is refused.
        if (bits && !helper.settings.ansi && count > 24) {
            InitError(helper, initializer, 310,
                      "arrays of _Bool type are limited to a total element count of 24 or less");
            return;
        }
        type->m_length = count;
        if (bits && !helper.settings.ansi) {
            type->m_kind = KIND_BOOL_BIT_ARRAY;
            type->m_name = BasicKindName(KIND_BOOL_BIT_ARRAY, false);
            type->m_size = 3;
        } else if (type->m_kind == KIND_ARRAY) {
            // An element that is an array itself is as large as it is, not as its innermost element.
            const int32_t each =
                element->m_kind == KIND_ARRAY ? element->m_size : ElementStride(element, helper);
            type->m_size = count * each;
        }
    }

    Walker walker{helper, list, initializer, symbol, staticStorage};
    SymbolValue* records = nullptr;
    int32_t result = 1;
    const uint32_t kind = type->m_kind;
    if (kind == KIND_ARRAY || kind == KIND_BOOL_BIT_ARRAY || IsStructOrUnionKind(kind)) {
        // Arrays always need a list. A struct or union without one can only be set at run time, as
        // a single assignment of a whole value such as struct S a = b.
        const bool listed = IsStart(list.items.front());
        if (listed || !IsStructOrUnionKind(kind)) {
            if (!listed) {
                InitError(helper, initializer, 360, "aggregate type initializers must be in list format");
            } else {
                // The outer brace is taken here, so the walk starts with braced set and consumes
                // the matching end.
                list.PopInitializerItem();
                result = walker.Aggregate(0, symbol->m_type, records, false, true);
            }
        } else if (staticStorage) {
            InitError(helper, initializer, 360,
                      "static variables of struction/union type must be initialized via initializer lists");
        } else {
            result = walker.Scalar(0, symbol->m_type, records, IN_SYMBOL_WITH_OFFSET);
        }
    } else {
        result = walker.Scalar(0, symbol->m_type, records, IN_SYMBOL_WITH_OFFSET);
    }
    // The symbol takes the records only after a full success and only when it has no values yet.
    // In every other case they stay in this local list and are deleted below, so a failed
    // initializer leaves no partial values on the symbol.
    if (result == 0 && (staticStorage || IsCodeConstant(symbol)) && !symbol->m_initialValues) {
        symbol->m_initialValues = records;
        records = nullptr;
    }
    DeleteValueList(records);
}

} // namespace cc
