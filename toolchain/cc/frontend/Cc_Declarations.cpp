/*
 * Turns the parse nodes of C declarations into type records, symbols and initializer lists,
 * reporting errors on the way. The specifiers become one base type pushed on a stack of
 * declaration specs; each declarator then wraps the newest base type in pointer, array and
 * function records, and completing the declaration drops the specs again. Parameters are gathered
 * on numbered levels, which have to be filled before the function declarator that copies them is
 * converted. Expression results and initializer values wait on stacks in the same shared state
 * until a declarator takes them. That state owns the type records adopted here, so the pointers
 * handed around are borrowed unless a record is released.
 */
#include "toolchain/cc/frontend/Cc_Declarations.h"

#include <cassert>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Enums.h"
#include "toolchain/cc/frontend/Cc_Initializers.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/NamedRegisters.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// DeclareInitDeclarator compares the declaration's named register with this id: a const object
// bound to it draws no warning 317 for a missing initializer.
constexpr int32_t kChanBase = 27;
// A declaration that names this register but gives no type takes the structure with the tag _CC as
// its type, where other registers get a type made from their table row.
constexpr int32_t kConditionCodes = 31;
// Far deeper than any real chain; stops a base chain that loops.
constexpr int32_t kChainLimit = 1000;

const char* kIllegalType = "illegal type declaration";
const char* kStorageTwice = "storage class specified more than once";
const char* kInline = "inline function specifier cannot be used in this declaration type";

void Error(ParseHelper& helper, int32_t id, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Error(ParseHelper& helper, int32_t id, int32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    helper.VReportMessage(id, nullptr, CC_SEV_ERROR, line, format, arguments);
    va_end(arguments);
}

void Warning(ParseHelper& helper, int32_t id, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Warning(ParseHelper& helper, int32_t id, int32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    helper.VReportMessage(id, nullptr, CC_SEV_WARNING, line, format, arguments);
    va_end(arguments);
}

// The elements of a left-nested list in source order.
void Flatten(ParseNode* node, int32_t listKind, std::vector<ParseNode*>& out) {
    // The walk goes down the first children and picks up each second child, so it meets the
    // elements last to first. For list(list(a, b), c) it collects c, then b, then the bare a after
    // the loop, and the swap below turns that into a, b, c. A node of another kind counts as a
    // list of one, and a null node gives an empty result. Clearing first lets ApplyPointer reuse
    // one vector.
    out.clear();
    while (node && node->kind == listKind && node->FirstChild() && node->FirstChild()->Next()) {
        out.push_back(node->FirstChild()->Next());
        node = node->FirstChild();
    }
    if (node)
        out.push_back(node);
    for (size_t i = 0, j = out.size(); i + 1 < j; ++i, --j)
        std::swap(out[i], out[j - 1]);
}

// The index counts from 0. A null node or an index past the last child gives null, so callers can
// ask for optional children and test just the result.
ParseNode* Child(const ParseNode* node, int32_t index) {
    ParseNode* c = node ? node->FirstChild() : nullptr;
    while (c && index-- > 0)
        c = c->Next();
    return c;
}

int32_t ChildCount(const ParseNode* node) {
    int32_t n = 0;
    for (ParseNode* c = node ? node->FirstChild() : nullptr; c; c = c->Next())
        ++n;
    return n;
}

bool IsTagSpecifier(int32_t kind) {
    return kind == PN_struct_union_specifier || kind == PN_enum_specifier ||
           kind == PN_eTPU_state_switch_enum;
}

// The text must not be null; DeclaratorToType passes an empty string in that case. The copy
// includes the terminating zero, comes from new[] and is handed over to the name of the declarator
// info.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// A current scope is what marks a function body; at file scope the pointer is null. Storage-class
// rules, unsized arrays and constant tables are all judged by this test.
bool InsideFunction(const ParseHelper& helper) {
    return helper.lookup.currentScope != nullptr;
}

} // namespace

// Gives string literals, so a type record can keep the pointer without owning it. The flag matters
// for the two 8-bit kinds alone, where it keeps the spelling of the source: KIND_UINT8 is
// "unsigned char" when written with char and "unsigned int8" otherwise. Kinds without a fixed
// name, such as structures and pointers, give null.
const char* BasicKindName(uint32_t kind, bool fromChar) {
    switch (kind) {
    case KIND_VOID:
        return "void";
    case KIND_BIT:
        return "_Bool";
    case KIND_SINT8:
        return fromChar ? "signed char" : "int8";
    case KIND_UINT8:
        return fromChar ? "unsigned char" : "unsigned int8";
    case KIND_SINT16:
        return "int16";
    case KIND_UINT16:
        return "unsigned int16";
    case KIND_SINT24:
        return "int24";
    case KIND_UINT24:
        return "unsigned int24";
    case KIND_SINT32:
        return "int32";
    case KIND_UINT32:
        return "unsigned int32";
    case KIND_FLOAT:
        return "float";
    case KIND_DOUBLE:
        return "double";
    case KIND_SFRACT8:
        return "fract8";
    case KIND_UFRACT8:
        return "unsigned fract8";
    case KIND_SFRACT16:
        return "fract16";
    case KIND_UFRACT16:
        return "unsigned fract16";
    case KIND_SFRACT24:
        return "fract24";
    case KIND_UFRACT24:
        return "unsigned fract24";
    case KIND_SFRACT32:
        return "fract32";
    case KIND_UFRACT32:
        return "unsigned fract32";
    case KIND_ETPU_THREAD:
        return "_eTPU_thread";
    case KIND_ETPU_FRAGMENT:
        return "_eTPU_fragment";
    case KIND_MATCHES_DISABLED:
        return "_eTPU_matches_disabled";
    case KIND_MATCHES_ENABLED:
        return "_eTPU_matches_enabled";
    case KIND_PRELOAD_LOW:
        return "_eTPU_preload_low";
    case KIND_PRELOAD_HIGH:
        return "_eTPU_preload_high";
    case KIND_ENTRY_TABLE:
        return "_eTPU_entry_table";
    case KIND_CONSTANT_TABLE:
        return "_eTPU_constant_table";
    case KIND_BOOL_BIT_ARRAY:
        return "_Bool_bit_array";
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// State

Cc_Declaration_State::Cc_Declaration_State() = default;
Cc_Declaration_State::~Cc_Declaration_State() = default;

// The record belongs to the declaration state from here on; the caller gets a borrowed pointer and
// must not delete it, but use Discard, or Release to take it over.
SymbolType* Cc_Declaration_State::NewType(uint32_t kind, int32_t size) {
    auto* type = new SymbolType(kind);
    type->m_size = size;
    return Adopt(type);
}

namespace {

// A slot holds 0 when it is empty, this value when its type has left, and otherwise the type's
// index in m_types plus one. A search may stop at an empty slot but has to walk past a released
// one, because types added later may lie behind it.
constexpr uint32_t RELEASED = 0xFFFFFFFFu;

// The address's own order: types made one after another take slots side by side, so adopting and
// asking about the newest ones stays in a few cache lines. No two types lie within 64 bytes of each
// other, so only types a whole table's span of addresses apart meet in one slot.
size_t HashOf(const SymbolType* type, size_t mask) {
    // The mask must be the table size minus one with the size a power of two. With 1024 slots,
    // types at 0x10000 and 0x10040 shift to 0x400 and 0x401 and land in slots 0 and 1.
    static_assert(sizeof(SymbolType) >= 64, "two types within 64 bytes would share a slot");
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(type) >> 6) & mask;
}

} // namespace

// Linear probing from the hashed slot, giving the slot number and not the index in m_types. The
// loop has no bound of its own: it ends because Add keeps at least half of the slots empty. The
// address asked about is just compared, never read through, so any pointer value may be looked up.
size_t Cc_Declaration_State::Owned_Types::Find(const SymbolType* type) const {
    if (m_slots.empty())
        return SIZE_MAX;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = HashOf(type, mask);; i = (i + 1) & mask) {
        const uint32_t slot = m_slots[i];
        if (slot == 0)
            return SIZE_MAX;
        if (slot != RELEASED && m_types[slot - 1].get() == type)
            return i;
    }
}

void Cc_Declaration_State::Owned_Types::Grow() {
    // Sized from the live types: a unit that discards as it goes rebuilds in place instead of
    // doubling, and a third free at least keeps the rebuilds rare.
    size_t size = m_slots.empty() ? 1024 : m_slots.size();
    // Add asks for a rebuild of 1024 slots once 512 are filled. If 340 or fewer of those types are
    // still alive, 341 * 3 = 1023 fits and the table keeps its size; with 341 alive, 342 * 3 =
    // 1026 does not, and it doubles to 2048.
    while ((m_live + 1) * 3 > size)
        size *= 2;
    std::vector<uint32_t> slots(size, 0);
    const size_t mask = slots.size() - 1;
    m_filled = 0;
    // The table is rebuilt from m_types and not from the old slots, so released marks vanish and
    // m_filled drops to the number of live types. Emptied entries of m_types are skipped but not
    // closed up, because the others keep their index.
    for (size_t k = 0; k < m_types.size(); ++k) {
        if (!m_types[k])
            continue;
        size_t i = HashOf(m_types[k].get(), mask);
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = static_cast<uint32_t>(k + 1);
        ++m_filled;
    }
    m_slots.swap(slots);
}

void Cc_Declaration_State::Owned_Types::Add(SymbolType* type) {
    // A new type is in no slot: a search would read the type of every slot it passed, each a miss
    // in a big unit's table.
    assert(Find(type) == SIZE_MAX && "a type adopted twice");
    // m_filled counts released slots as well as live ones, since both lengthen a probe. An empty
    // table takes this path too: 2 is more than 0, and Grow makes the first 1024 slots. It must
    // run before the type is added, or the rebuild would enter the type and the code below would
    // enter it again.
    if ((m_filled + 1) * 2 > m_slots.size())
        Grow();
    m_types.emplace_back(type);
    const size_t mask = m_slots.size() - 1;
    size_t i = HashOf(type, mask);
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    // Slots are numbered from one, and the type was just appended, so the new size of m_types is
    // exactly its index plus one. The append therefore has to come before this line.
    m_slots[i] = static_cast<uint32_t>(m_types.size());
    ++m_filled;
    ++m_live;
}

bool Cc_Declaration_State::Owned_Types::Contains(const SymbolType* type) const {
    return Find(type) != SIZE_MAX;
}

// Ownership passes to the caller, who must delete the type or hand it on; false means the type was
// not owned and nothing changed. The entry in m_types stays behind as null so that the indexes
// held in other slots remain right, and m_filled is left alone because the slot still counts for
// probing.
bool Cc_Declaration_State::Owned_Types::Release(const SymbolType* type) {
    const size_t i = Find(type);
    if (i == SIZE_MAX)
        return false;
    static_cast<void>(m_types[m_slots[i] - 1].release());
    m_slots[i] = RELEASED;
    --m_live;
    return true;
}

// Deletes the type if it is owned and does nothing otherwise, so a record that belongs elsewhere
// may be passed. Every pointer to the type must be gone beforehand; CompleteDeclaration resets its
// current spec for that reason.
void Cc_Declaration_State::Owned_Types::Discard(const SymbolType* type) {
    const size_t i = Find(type);
    if (i == SIZE_MAX)
        return;
    m_types[m_slots[i] - 1].reset();
    // Trimming empty entries at the end lets a unit that makes and discards types in turn reuse
    // the same places instead of growing the vector. Live types lie before the trimmed part, so
    // their indexes do not move.
    while (!m_types.empty() && !m_types.back())
        m_types.pop_back();
    // A slot before an empty one ends no probe chain, so it can be emptied outright.
    const size_t mask = m_slots.size() - 1;
    if (m_slots[(i + 1) & mask] == 0) {
        m_slots[i] = 0;
        --m_filled;
    } else {
        m_slots[i] = RELEASED;
    }
    --m_live;
}

// Null passes through unowned, and the pointer comes back unchanged so that an allocation can be
// wrapped in the call. A type may be adopted once only; the table asserts this in debug builds.
SymbolType* Cc_Declaration_State::Adopt(SymbolType* type) {
    if (type)
        m_owned.Add(type);
    return type;
}

bool Cc_Declaration_State::Release(SymbolType* type) {
    return m_owned.Release(type);
}

void Cc_Declaration_State::Discard(SymbolType* type) {
    m_owned.Discard(type);
}

// The pool holds each record by its own allocation, so the pointers on the parameter levels stay
// valid while the pool grows. Closing a level pops the pointers but does not free the records.
ParamInfo* NewParamInfo(ParseHelper& helper) {
    auto& pool = helper.declarations.m_params;
    pool.push_back(std::make_unique<ParamInfo>());
    return pool.back().get();
}

IntermediateNode* TakeExpressionResult(ParseHelper& helper, ParseNode* expression) {
    IntermediateNode* result = expression ? expression->intermediate : nullptr;
    if (!result)
        return nullptr;
    // Off the stack wherever it stands, so a later declarator never sees it.
    ParseStack<IntermediateNode>& stack = helper.declarations.expressions;
    // Results above the wanted one are lifted off, the wanted one is dropped, and the rest go back
    // in their old order. From bottom to top, a, r, b, c gives up c and b, loses r, and ends as a,
    // b, c.
    std::vector<IntermediateNode*> above;
    while (stack.Count() > 0 && stack.Top() != result)
        above.push_back(stack.Pop());
    stack.Pop();
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        stack.Push(*it);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Type copy

SymbolType* CopyTypeChain(ParseHelper& helper, SymbolType* type) {
    if (!type)
        return nullptr;
    Cc_Declaration_State& state = helper.declarations;
    // Each original once: a pointer member back to its own struct meets the copy made already.
    std::unordered_map<const SymbolType*, SymbolType*> copies;
    // An explicit work list takes the place of recursion, so a long member chain costs heap and
    // not call stack.
    std::vector<std::pair<const SymbolType*, SymbolType*>> work;
    auto copyOf = [&](SymbolType* original) -> SymbolType* {
        if (!original)
            return nullptr;
        const auto it = copies.find(original);
        if (it != copies.end())
            return it->second;
        SymbolType* copy = state.Adopt(new SymbolType(*original));
        // The copy must be entered before its links are followed: a structure with a pointer
        // member to itself reaches the original again, and this entry is what ends the loop.
        copies.emplace(original, copy);
        work.emplace_back(original, copy);
        return copy;
    };
    SymbolType* root = copyOf(type);
    while (!work.empty()) {
        const auto [original, copy] = work.back();
        work.pop_back();
        // Until here the links of the copy are not settled. Base type and next member are
        // redirected to copies; the parameter chain is not followed, so parameter records are not
        // duplicated by this function.
        copy->m_baseType = copyOf(original->m_baseType);
        copy->m_nextMember = copyOf(original->m_nextMember);
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// Specifiers

namespace {

// What the specifier list has shown so far. The flags serve two ends: each new specifier is
// checked against them for illegal combinations, and after the scan they decide kind and size,
// which is why the order of the specifiers hardly matters.
struct Specifier_Scan {
    bool anyType = false;
    bool voidSeen = false;
    bool charSeen = false;
    bool shortSeen = false;
    int32_t longs = 0;
    bool signedSeen = false;
    bool unsignedSeen = false;
    bool basic = false;
    // In bytes, with 0 for no explicit size. The keyword char sets it to 1, so that a short or
    // long beside it is refused just as beside int8.
    int32_t explicitSize = 0;
    bool typeName = false;
    bool fract = false;
    bool tag = false;
    bool boolSeen = false;
    uint32_t floating = 0;
    int32_t floatLine = 0;
    int32_t fractLine = 0;
    bool storage = false;
    SymbolType* type = nullptr; // made at a specifier or taken over
    // True when the type belongs to a typedef, a tag or the register lookup and is shared with
    // other declarations. Such a record must be copied before a qualifier or a register number is
    // written into it.
    bool taken = false;
    bool constSeen = false;
    bool volatileSeen = false;
    const SymbolType* namedRegisterType = nullptr; // the type name that gave the register
};

// The tag lookup does not tell enums from structures, so a tag of the other family is turned into
// null here and the caller cannot take an enum for a structure.
SymbolType* FindTag(ParseHelper& helper, const char* name, bool wantEnum) {
    SymbolType* t = LookupIdentifier(name, helper, CC_NS_TAGS);
    if (!t)
        return nullptr;
    const bool isEnum = t->m_kind == KIND_ENUM;
    const bool isStruct = t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION;
    return (wantEnum ? isEnum : isStruct) ? t : nullptr;
}

// The newest completed type of that family, or null.
SymbolType* NewestCompleted(ParseHelper& helper, bool wantEnum) {
    ParseStack<SymbolType>& done = helper.declarations.completedTypes;
    // Index 0 is the newest entry of the stack, so the first match is the type whose body ended
    // last.
    for (size_t i = 0; i < done.Count(); ++i) {
        SymbolType* t = done.At(i);
        const bool isEnum = t->m_kind == KIND_ENUM;
        if (isEnum == wantEnum)
            return t;
    }
    return nullptr;
}

// The identifier of a by-tag reference (struct X, enum X), null for a body.
const char* TagReferenceName(const ParseNode* node) {
    // A struct or union node has its identifier as second child when it refers to a tag. An enum
    // node counts as a reference only if the identifier is its single child.
    if (node->kind == PN_struct_union_specifier) {
        const ParseNode* second = Child(node, 1);
        return second && second->kind == PN_IDENTIFIER ? second->Text() : nullptr;
    }
    const ParseNode* first = Child(node, 0);
    return ChildCount(node) == 1 && first && first->kind == PN_IDENTIFIER ? first->Text() : nullptr;
}

// Follows the base types through typedefs, pointers and arrays and stops at the first floating
// type, so one declaration gets one message. Members of a structure are not entered.
bool ScanFloatChain(ParseHelper& helper, const SymbolType* type) {
    for (int32_t depth = 0; type && depth < kChainLimit; ++depth, type = type->m_baseType) {
        if (type->m_kind == KIND_FLOAT || type->m_kind == KIND_DOUBLE) {
            Error(helper, 310, 0, "the %s type is not supported on the eTPU",
                  type->m_kind == KIND_FLOAT ? "float" : "double");
            return true;
        }
    }
    return false;
}

} // namespace

// Works in three stages: scan the specifiers and note flags, settle the base type from them, then
// write register number and qualifiers into a record of its own. Null means that no usable type
// came out and the error path was taken; other violations are reported and the scan goes on, so a
// type may come back in spite of messages. The entry-table settings are reset first so that those
// of an earlier declaration do not carry over.
SymbolType* SpecifiersToType(ParseHelper& helper, ParseNode* specifiers, Cc_DeclSpec& out) {
    Cc_Declaration_State& state = helper.declarations;
    out = Cc_DeclSpec{};
    state.entryTableType = 0;
    state.pinDirection = 0;
    state.cfsrValue = -2;

    std::vector<ParseNode*> list;
    Flatten(specifiers,
            specifiers && specifiers->kind == PN_specifier_qualifier_list ? PN_specifier_qualifier_list
                                                                          : PN_declaration_specifiers,
            list);
    Specifier_Scan s;
    bool failed = false;
    // Reports and lets the scan continue. The specifier is still recorded afterwards, so the
    // declaration gets some type and later steps do not pile up errors about a missing one.
    auto illegal = [&](bool bad) {
        if (bad)
            Error(helper, 310, 0, "%s", kIllegalType);
        return bad;
    };
    // After a second storage class the later one stands. The typedef flag is tested too because
    // typedef counts as a storage class in C but is kept apart from the code.
    auto storageClass = [&](int32_t code) {
        if (s.storage || out.typedefFlag)
            Error(helper, 310, 0, "%s", kStorageTwice);
        s.storage = true;
        out.storageClass = code;
    };
    auto newBasic = [&](uint32_t kind, int32_t size) {
        s.type = state.NewType(kind, size);
        s.type->m_name = BasicKindName(kind, false);
        s.taken = false;
    };

    for (ParseNode* sp : list) {
        const int32_t line = sp->line;
        switch (sp->kind) {
        case PN_VOID:
            illegal(s.anyType);
            newBasic(KIND_VOID, 0);
            s.voidSeen = s.anyType = true;
            break;
        case PN_CHAR:
            illegal(s.shortSeen || s.longs || s.basic || s.typeName || s.fract || s.voidSeen || s.tag);
            s.charSeen = s.basic = s.anyType = true;
            s.explicitSize = 1;
            break;
        case PN_SHORT:
            illegal(s.shortSeen || s.longs || s.typeName || s.voidSeen || s.boolSeen || s.tag ||
                    s.explicitSize);
            s.shortSeen = s.anyType = true;
            break;
        case PN_INT:
            illegal(s.basic || s.typeName || s.fract || s.voidSeen || s.tag);
            s.basic = s.anyType = true;
            break;
        case PN_LONG:
            illegal(s.shortSeen || s.longs >= 2 || s.typeName || s.voidSeen || s.boolSeen || s.tag ||
                    s.explicitSize);
            ++s.longs;
            s.anyType = true;
            break;
        case PN_SIGNED:
        case PN_UNSIGNED:
            illegal(s.signedSeen || s.unsignedSeen || s.typeName || s.voidSeen || s.boolSeen || s.tag);
            (sp->kind == PN_SIGNED ? s.signedSeen : s.unsignedSeen) = true;
            s.anyType = true;
            break;
        case PN_INT8:
        case PN_INT16:
        case PN_INT24:
        case PN_INT32:
            illegal(s.shortSeen || s.longs || s.basic || s.typeName || s.fract || s.voidSeen || s.tag);
            // Relies on the four node kinds being numbered in a row: PN_INT8 gives 1 and PN_INT24
            // gives 3, the size in bytes. The _Fract kinds below depend on the same order.
            s.explicitSize = sp->kind - PN_INT8 + 1;
            s.basic = s.anyType = true;
            break;
        case PN_FRACT:
            illegal(s.basic || s.typeName || s.fract || s.voidSeen || s.tag);
            s.fract = s.anyType = true;
            s.fractLine = line;
            break;
        case PN_FRACT8:
        case PN_FRACT16:
        case PN_FRACT24:
        case PN_FRACT32:
            illegal(s.shortSeen || s.longs || s.basic || s.typeName || s.fract || s.voidSeen || s.tag);
            s.explicitSize = sp->kind - PN_FRACT8 + 1;
            s.fract = s.anyType = true;
            s.fractLine = line;
            break;
        case PN_BOOL:
            illegal(s.anyType);
            s.boolSeen = s.basic = s.anyType = true;
            break;
        case PN_FLOAT:
        case PN_DOUBLE:
            // No error is raised yet, because a typedef keyword may still follow and a typedef of
            // a floating type is allowed. The check comes after the loop.
            s.floating = sp->kind == PN_FLOAT ? KIND_FLOAT : KIND_DOUBLE;
            s.anyType = true;
            break;
        case PN_COMPLEX:
            Error(helper, 310, 0, "the _Complex type is not supported on the eTPU");
            break;
        case PN_EXTERN:
            storageClass(CC_SC_EXTERN);
            break;
        case PN_STATIC:
            storageClass(CC_SC_STATIC);
            break;
        case PN_AUTO:
            storageClass(CC_SC_AUTO);
            break;
        case PN_REGISTER:
            storageClass(CC_SC_REGISTER);
            break;
        case PN_TYPEDEF:
            if (s.storage || out.typedefFlag)
                Error(helper, 310, 0, "%s", kStorageTwice);
            out.typedefFlag = true;
            break;
        case PN_REGISTER_NAME:
            if (s.storage)
                Error(helper, 310, 0, "%s", kStorageTwice);
            s.storage = true;
            out.storageClass = CC_SC_NAMED_REGISTER;
            out.namedRegister = FindNamedRegister(sp->Text());
            break;
        case PN_CONST:
            if (s.constSeen)
                Warning(helper, 330, 0, "type qualifier 'const' specified more than once");
            s.constSeen = true;
            break;
        case PN_VOLATILE:
            if (s.volatileSeen)
                Warning(helper, 330, 0, "type qualifier 'volatile' specified more than once");
            s.volatileSeen = true;
            break;
        case PN_RESTRICT:
            Warning(helper, 1, line,
                    "the restrict qualifier is not supported at this time; it is being ignored");
            break;
        case PN_ENGINE_ADDR_SPACE:
            if (helper.settings.targetCode != 4)
                Error(helper, 961, line,
                      "_ENGINE address space not available on specified target (eTPU2-only)");
            if (out.engineFlag)
                Warning(helper, 330, 0, "address space type qualifier '_ENGINE' specified more than once");
            out.engineFlag = true;
            break;
        case PN_inline:
            if (out.inlineFlag)
                Warning(helper, 330, 0, "function specifier 'inline' specified more than once");
            out.inlineFlag = true;
            break;
        case PN_TYPENAME: {
            SymbolType* named = LookupIdentifier(sp->Text(), helper, CC_NS_TYPE_NAMES);
            const SymbolType* under = SymbolType::SkipTypedefs(named);
            // The register mark may sit on the name itself or on the type behind its typedefs;
            // either makes the name a register type.
            const bool registerType =
                named && (named->m_isNamedRegister || (under && under->m_isNamedRegister));
            if (registerType && (out.storageClass == CC_SC_AUTO || out.storageClass == CC_SC_REGISTER ||
                                 out.storageClass == CC_SC_NAMED_REGISTER)) {
                Error(helper, 310, 0, "(named) register conflicts");
            } else if (!registerType && s.anyType) {
                Error(helper, 310, 0, "%s", kIllegalType);
            }
            if (!named) {
                Error(helper, 311, line, "unknown or unsupported type");
                failed = true;
                break;
            }
            // A register type name fills the storage class and leaves anyType unset, so a real
            // type may stand beside it. The register's own type is kept aside and used only when
            // no other specifier gives one.
            if (registerType) {
                out.storageClass = CC_SC_NAMED_REGISTER;
                s.namedRegisterType = named;
                const int32_t id = named->m_registerNumber >= 0 ? named->m_registerNumber
                                                                : (under ? under->m_registerNumber : -1);
                out.namedRegister = FindNamedRegisterById(id);
                s.storage = true;
            } else {
                s.type = named;
                s.taken = true;
                s.typeName = s.anyType = true;
            }
            break;
        }
        case PN_eTPU_thread:
        case PN_eTPU_fragment:
        case PN_eTPU_matches_disabled:
        case PN_eTPU_matches_enabled:
        case PN_eTPU_preload_low:
        case PN_eTPU_preload_high:
        case PN_eTPU_entry_table:
        case PN_eTPU_constant_table: {
            illegal(s.anyType);
            const uint32_t kind = sp->kind == PN_eTPU_thread             ? KIND_ETPU_THREAD
                                  : sp->kind == PN_eTPU_fragment         ? KIND_ETPU_FRAGMENT
                                  : sp->kind == PN_eTPU_matches_disabled ? KIND_MATCHES_DISABLED
                                  : sp->kind == PN_eTPU_matches_enabled  ? KIND_MATCHES_ENABLED
                                  : sp->kind == PN_eTPU_preload_low      ? KIND_PRELOAD_LOW
                                  : sp->kind == PN_eTPU_preload_high     ? KIND_PRELOAD_HIGH
                                  : sp->kind == PN_eTPU_entry_table      ? KIND_ENTRY_TABLE
                                                                         : KIND_CONSTANT_TABLE;
            // Only the constant table gets a size, 1, because it is used as the element of an
            // array whose bound must yield a storage size; the other kinds here have none.
            newBasic(kind, kind == KIND_CONSTANT_TABLE ? 1 : 0);
            s.anyType = true;
            break;
        }
        case PN_eTPU_standard_ET:
            state.entryTableType = 1;
            break;
        case PN_eTPU_alternate_ET:
            state.entryTableType = 2;
            break;
        case PN_eTPU_inputpin_ET:
            state.pinDirection = 1;
            break;
        case PN_eTPU_outputpin_ET:
            state.pinDirection = 2;
            break;
        case PN_eTPU_cfsr_ET:
            state.cfsrValue = sp->integerValue;
            break;
        case PN_struct_union_specifier:
        case PN_enum_specifier:
        case PN_eTPU_state_switch_enum: {
            illegal(s.anyType);
            const bool wantEnum = sp->kind != PN_struct_union_specifier;
            // A type already attached to the node wins. Without one, a reference by tag is looked
            // up, while a body takes the newest completed type of its family, which relies on the
            // body having been finished just before its specifier list is converted.
            SymbolType* found = sp->symbolType;
            if (!found) {
                if (TagReferenceName(sp)) {
                    // The one tag lookup: a struct reference takes whatever tag it meets first, an
                    // enum reference only an enum of its flavour (w45enum).
                    ParseNode* tag = Child(sp, sp->kind == PN_struct_union_specifier ? 1 : 0);
                    found = wantEnum ? FindEnum(helper, tag, sp->kind == PN_eTPU_state_switch_enum, true)
                                     : cc::FindTag(helper, tag, true);
                } else {
                    found = NewestCompleted(helper, wantEnum);
                }
            }
            if (!found) {
                failed = true;
                break;
            }
            s.type = found;
            s.taken = true;
            s.tag = s.anyType = true;
            break;
        }
        case PN_eTPU_class:
            if (sp->symbolType) {
                s.type = sp->symbolType;
                s.taken = true;
                s.tag = s.anyType = true;
            }
            break;
        default:
            Error(helper, 311, line, "unknown or unsupported type");
            failed = true;
            break;
        }
    }
    // Emptied after each conversion, also a failed one, so that the next body does not pick up a
    // type completed for an earlier declaration.
    state.completedTypes.Clear();
    // The spec keeps the flags read so far but gets no base type. Later steps take that as the
    // sign of a failure already handled and stay quiet.
    if (failed)
        return nullptr;

    if (s.floating && !out.typedefFlag)
        Error(helper, 310, 0, "the %s type is not supported on the eTPU",
              s.floating == KIND_FLOAT ? "float" : "double");
    // A typedef may name a floating type without an error, so the use of that name is where it has
    // to be caught. A new typedef on top of it passes again.
    if (!out.typedefFlag && s.taken)
        ScanFloatChain(helper, s.type);

    if (!s.type || s.basic || s.fract || s.floating || s.shortSeen || s.longs || s.signedSeen ||
        s.unsignedSeen) {
        const bool long24 = helper.settings.long24;
        // An explicit size wins, then short with 2 bytes, then plain int or a lone signed or
        // unsigned with 3, and long with 3 or 4 depending on the setting. One long and two give
        // the same size.
        const int32_t defaultSize = s.explicitSize ? s.explicitSize
                                    : s.shortSeen  ? 2
                                    : !s.longs     ? 3
                                    : long24       ? 3
                                                   : 4;
        if (s.floating) {
            newBasic(s.floating, s.floating == KIND_FLOAT ? 4 : 8);
        } else if (s.fract) {
            static constexpr uint32_t kFract[] = {0, KIND_SFRACT8, KIND_SFRACT16, KIND_SFRACT24,
                                                  KIND_SFRACT32};
            // Each unsigned kind must directly follow its signed one. For an unsigned 16-bit
            // _Fract the size 2 picks KIND_SFRACT16 and the added 1 makes it KIND_UFRACT16; the
            // integer table below works the same way.
            newBasic(kFract[defaultSize] + (s.unsignedSeen ? 1 : 0), defaultSize);
            if (defaultSize == 4)
                Error(helper, 1, s.fractLine, "32 bit _Fract types not supported yet");
        } else if (s.boolSeen) {
            newBasic(KIND_BIT, 1);
        } else if (s.basic || s.shortSeen || s.longs || s.signedSeen || s.unsignedSeen) {
            // Plain char follows the signedChar setting and is unsigned when that is off; an
            // explicit signed or unsigned overrides it.
            const bool isUnsigned =
                s.unsignedSeen || (s.charSeen && !s.signedSeen && !helper.settings.signedChar);
            static constexpr uint32_t kInt[] = {0, KIND_SINT8, KIND_SINT16, KIND_SINT24, KIND_SINT32};
            const uint32_t kind = kInt[defaultSize] + (isUnsigned ? 1 : 0);
            newBasic(kind, defaultSize);
            // Replaces the name that newBasic has just set, since only here is it known whether
            // the source said char or int8.
            s.type->m_name = BasicKindName(kind, s.charSeen);
        } else if (!s.type) {
            // No type specifier: the register's own type.
            if (s.namedRegisterType) {
                // The cast does not lead to a write: the type is marked as taken, so a qualifier
                // added below goes into a copy.
                s.type = const_cast<SymbolType*>(s.namedRegisterType);
                s.taken = true;
            } else if (out.namedRegister && out.namedRegister->id == kConditionCodes) {
                s.type = FindTag(helper, "_CC", false);
                s.taken = true;
            } else if (out.namedRegister) {
                const NamedRegisterRow* row = out.namedRegister;
                // A register without a type name gets a new record shaped by its table row. Number
                // and register mark are set here already, so the step further down finds them and
                // makes no change.
                s.type = state.NewType(static_cast<uint32_t>(row->typeKind), row->size);
                s.type->m_name = row->name;
                s.type->m_isNamedRegister = 1;
                s.type->m_registerNumber = row->id;
            }
            if (!s.type) {
                Error(helper, 311, specifiers ? specifiers->line : 0, "unknown or unsupported type");
                return nullptr;
            }
        }
    }

    SymbolType* type = s.type;
    // Must be noted before own can clear the taken flag. A copied chain may consist of several
    // records, while the later clean-up discards exactly one, so only a base type newly made here
    // may count as fresh.
    const bool made = !s.taken;
    // Copies at most once: the first call clears the flag, so const volatile on a typedef gives
    // one private chain that carries both qualifiers. A type made here is left as it is.
    auto own = [&]() {
        if (s.taken) {
            type = CopyTypeChain(helper, type);
            s.taken = false;
        }
    };
    // Every _Bool object gets its own record: placement writes its bit number there.
    if (s.taken && UnderlyingTypeKind(type) == KIND_BIT)
        own();
    if (out.namedRegister && !type->m_isNamedRegister) {
        own();
        type->m_isNamedRegister = 1;
        type->m_registerNumber = out.namedRegister->id;
        out.storageClass = CC_SC_NAMED_REGISTER;
    }
    if (s.constSeen) {
        own();
        type->SetConst(true);
    }
    if (s.volatileSeen) {
        own();
        type->SetVolatile(true);
    }
    out.baseType = type;
    out.freshBase = made && type && state.Owns(type);
    return type;
}

// The spec is pushed even when the conversion failed, with a null base type, so that the
// declarators that follow find their spec and end without a further message. An _eTPU_class list
// pushes nothing at all.
void BuildDeclSpec(ParseHelper& helper, ParseNode* specifiers) {
    std::vector<ParseNode*> list;
    Flatten(specifiers, PN_declaration_specifiers, list);
    for (const ParseNode* sp : list)
        if (sp->kind == PN_eTPU_class)
            return;
    Cc_DeclSpec spec;
    SpecifiersToType(helper, specifiers, spec);
    helper.declarations.declSpecs.push_back(spec);
}

// Meant for each two-child list node: the newly added second child is held against everything in
// the first. Any other specifier next to _eTPU_class is refused, whichever of the two comes first,
// while tags are refused only beside another tag.
void CheckSpecifierPair(ParseHelper& helper, ParseNode* list) {
    if (!list || list->kind != PN_declaration_specifiers || ChildCount(list) != 2)
        return;
    ParseNode* added = Child(list, 1);
    std::vector<ParseNode*> earlier;
    Flatten(Child(list, 0), PN_declaration_specifiers, earlier);
    bool tag = false;
    bool eTpuClass = added->kind == PN_eTPU_class;
    for (const ParseNode* e : earlier) {
        tag = tag || IsTagSpecifier(e->kind);
        eTpuClass = eTpuClass || e->kind == PN_eTPU_class;
    }
    const ParseNode* first = added->FirstChild();
    const int32_t line = first ? first->line : 0;
    if (tag && IsTagSpecifier(added->kind))
        Error(helper, 310, line, "illegal declaration; cannot combine tag types");
    if (eTpuClass)
        Error(helper, 310, line, "illegal declaration; no other type specifiers allowed with _eTPU_class");
}

// ---------------------------------------------------------------------------------------------
// Declarators

namespace {

SymbolType* ApplyPointer(ParseHelper& helper, ParseNode* pointer, SymbolType* base,
                         Cc_Declarator_Info& info) {
    std::vector<ParseNode*> stars;
    // Each star node may hold the next one among its children. The stars are collected from the
    // top node down and applied in reverse, so the deepest is put around the base type first and
    // the top node becomes the outermost pointer.
    for (ParseNode* p = pointer; p && p->kind == PN_pointer;) {
        stars.push_back(p);
        ParseNode* nested = nullptr;
        for (ParseNode* c = p->FirstChild(); c; c = c->Next())
            if (c->kind == PN_pointer)
                nested = c;
        p = nested;
    }
    SymbolType* type = base;
    std::vector<ParseNode*> qualifiers;
    for (auto it = stars.rbegin(); it != stars.rend(); ++it) {
        int32_t flags = 0;
        for (ParseNode* c = (*it)->FirstChild(); c; c = c->Next()) {
            if (c->kind == PN_pointer)
                continue;
            Flatten(c, PN_type_qualifier_list, qualifiers);
            for (const ParseNode* q : qualifiers) {
                if (q->kind == PN_CONST)
                    flags |= CC_QUAL_CONST;
                else if (q->kind == PN_VOLATILE)
                    flags |= CC_QUAL_VOLATILE;
                else if (q->kind == PN_RESTRICT)
                    Warning(helper, 1, q->line,
                            "the restrict qualifier is not supported at this time; it is being ignored");
            }
        }
        // The qualifiers of all stars are merged here for the caller, while each pointer record
        // gets only its own. Pointers have a size of 3 bytes.
        info.qualifiers |= flags;
        SymbolType* pointerType = helper.declarations.NewType(KIND_POINTER, 3);
        pointerType->m_baseType = type;
        pointerType->SetConst(flags & CC_QUAL_CONST);
        pointerType->SetVolatile(flags & CC_QUAL_VOLATILE);
        type = pointerType;
    }
    return type;
}

bool IsDeclaratorKind(int32_t kind) {
    switch (kind) {
    case PN_IDENTIFIER:
    case PN_declarator:
    case PN_abstract_declarator:
    case PN_array_declarator:
    case PN_function_declarator:
    case PN_pointer:
    case PN_etpu_class_member_definition:
        return true;
    default:
        return false;
    }
}

// The newest parameter has index 0, so source order is read from the far end: with two parameters
// the first is At(1) and the second At(0). Without an open level, or with a parameter that has no
// type, the check fails.
bool ThreadParametersValid(const ParseHelper& helper) {
    const ParseStack<ParamInfo>* level = helper.lookup.InnermostParameterLevel();
    if (!level)
        return false;
    auto kindAt = [&](size_t i) -> uint32_t {
        const ParamInfo* p = level->At(level->Count() - 1 - i);
        return p && p->type ? UnderlyingTypeKind(p->type) : 0;
    };
    const size_t n = level->Count();
    if (n < 1 || n > 2)
        return false;
    const uint32_t first = kindAt(0);
    if (first != KIND_MATCHES_DISABLED && first != KIND_MATCHES_ENABLED)
        return false;
    if (n == 1)
        return true;
    const uint32_t second = kindAt(1);
    return second == KIND_PRELOAD_LOW || second == KIND_PRELOAD_HIGH;
}

// A Class::member head: the member's name, or null after 980.
const char* ClassMemberName(ParseHelper& helper, ParseNode* node, ParseNode*& second) {
    ParseNode* first = Child(node, 0);
    second = Child(node, 1);
    const bool firstOk = first && first->kind == PN_IDENTIFIER;
    const bool secondOk = second && (second->kind == PN_IDENTIFIER || second->kind == PN_function_declarator);
    if (!firstOk || !secondOk || !helper.lookup.selectedClass) {
        Error(helper, 980, node->line, "invalid eTPU class / member reference");
        return nullptr;
    }
    // An empty string tells the caller that the head is fine but the name is still inside the
    // function declarator, where the walk will find it. Null is kept for the reported error.
    return second->kind == PN_IDENTIFIER ? second->Text() : "";
}

} // namespace

// Walks from the outer node in towards the name and wraps the type at each step, so the record
// made last is the outermost. For *a[4] the pointer is put around the base first, then an array of
// 4 around that pointer, and then the name a ends the walk. Null means that the declarator failed;
// records made on the way remain owned by the declaration state.
SymbolType* DeclaratorToType(ParseHelper& helper, ParseNode* declarator, SymbolType* base, bool isParameter,
                             bool isMember, bool hasInitializer, Cc_Declarator_Info& info, bool abstract) {
    Cc_Declaration_State& state = helper.declarations;
    // Function parts that close their level once the whole declarator shows whether it has a name.
    std::vector<SymbolType*> functionsWithoutClose;
    std::vector<std::pair<SymbolType*, int32_t>> functionsToCheck; // return type's thread-ness by line
    SymbolType* type = base;
    ParseNode* node = declarator;
    while (node) {
        switch (node->kind) {
        case PN_IDENTIFIER:
            info.name.reset(CopyText(node->Text() ? node->Text() : ""));
            info.symbol = node->symbol;
            node = nullptr;
            break;
        case PN_declarator:
        case PN_abstract_declarator: {
            ParseNode* pointer = Child(node, 0);
            type = ApplyPointer(helper, pointer, type, info);
            node = Child(node, 1);
            break;
        }
        case PN_pointer:
            type = ApplyPointer(helper, node, type, info);
            node = nullptr;
            break;
        case PN_function_declarator: {
            if (UnderlyingTypeKind(type) == KIND_ETPU_THREAD && !ThreadParametersValid(helper))
                Error(
                    helper, 981, node->line,
                    "eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type "
                    "parameter, or _eTPU_matches_disabled/_eTPU_matches_enabled and "
                    "_eTPU_preload_low/_eTPU_preload_high parameters");
            SymbolType* function = state.NewType(KIND_FUNCTION, 0);
            function->m_baseType = type;
            // The parameters have to be copied before the level is closed, because closing empties
            // it. The thread check above needs the open level for the same reason.
            CopyParameterTypes(helper, function);
            bool closed = false;
            // Only a nested level is closed at once. The outermost, level 0, stays open for a
            // named function and is closed by CompleteDeclaration at the end of a declaration; if
            // no name turns up, the code after the loop closes it.
            if (helper.lookup.parameterLevel > 0) {
                CloseParameterLevel(helper);
                closed = true;
            }
            const uint32_t returnKind = UnderlyingTypeKind(type);
            if (returnKind == KIND_FUNCTION || returnKind == KIND_ARRAY) {
                Error(helper, 335, node->line, "invalid function return type");
                return nullptr;
            }
            if (!closed)
                functionsWithoutClose.push_back(function);
            functionsToCheck.emplace_back(function, node->line);
            type = function;
            // In an abstract declarator the first child need not be a declarator at all, so the
            // walk goes on only into the kinds that can be part of one.
            ParseNode* direct = Child(node, 0);
            node = direct && IsDeclaratorKind(direct->kind) ? direct : nullptr;
            break;
        }
        case PN_array_declarator: {
            ParseNode* direct = nullptr;
            ParseNode* bound = nullptr;
            const int32_t children = ChildCount(node);
            // A single child is ambiguous: in an abstract declarator such as [4] it is the bound,
            // in a named one such as a[] it is the declarator.
            if (children >= 2) {
                direct = Child(node, 0);
                bound = Child(node, 1);
            } else if (children == 1) {
                (abstract ? bound : direct) = Child(node, 0);
            }
            SymbolType* array = state.NewType(KIND_ARRAY, 0);
            array->m_baseType = type;
            if (bound) {
                IntermediateNode* value = TakeExpressionResult(helper, bound);
                // An INVALID bound was reported where it failed (or its construct is not built yet).
                if (!value || IsInvalidExpression(value)) {
                    helper.expressions.declaratorReported = IsFailedExpression(value);
                    return nullptr;
                }
                if (value->kind != IN_CONST || !IsIntegerKind(value->rawType) || value->value < 1) {
                    Error(helper, 370, node->line,
                          "invalid array bound; bound specifier must be a positive integer constant");
                    return nullptr;
                }
                // Counts the elements over all dimensions. In a[2][3] the outer node holds the 3,
                // so the inner array exists when the 2 is reached, and the total is 2 * 3 = 6. An
                // inner array of unknown length turns the total to -1, which ends the loop and is
                // refused below.
                int64_t total = value->value;
                for (const SymbolType* below = type; below && below->m_kind == KIND_ARRAY && total > 0;
                     below = below->m_baseType)
                    total = below->m_length < 0 ? -1 : total * below->m_length;
                array->m_length = value->value;
                // Outside ANSI mode a _Bool array is packed as bits into one 3-byte value, hence
                // the limit of 24 elements. In ANSI mode it goes the ordinary way with a stride
                // per element.
                if (type && type->m_kind == KIND_BIT && !helper.settings.ansi) {
                    if (total > 24) {
                        Error(helper, 310, node->line,
                              "arrays of _Bool type are limited to a total element count of 24 or less");
                        return nullptr;
                    }
                    array->m_kind = KIND_BOOL_BIT_ARRAY;
                    array->m_name = BasicKindName(KIND_BOOL_BIT_ARRAY, false);
                    array->m_size = 3;
                    type->m_size = 3;
                } else {
                    const SymbolType* element = ArrayBaseElement(type);
                    if (!element || element->m_size < 1 || total < 0) {
                        Error(helper, 301, node->line,
                              "storage size unknown at point where it must be known");
                        return nullptr;
                    }
                    // Calculated in 64 bits so that a size beyond the int32 range is seen and
                    // refused before it is narrowed into the record.
                    const int64_t size = total * ElementStride(element, helper);
                    if (size > std::numeric_limits<int32_t>::max()) {
                        Error(helper, 370, node->line,
                              "invalid array bound; bound specifier must be a positive integer constant");
                        return nullptr;
                    }
                    array->m_size = static_cast<int32_t>(size);
                }
            } else {
                const SymbolType* element = SkipTypedefs(type);
                const bool incomplete = !element || element->m_size < 0;
                // A missing bound is refused for members, for locals without an initializer and
                // for parameters whose element type is incomplete. At file scope it passes. The
                // error does not end the walk, so the name is still found.
                if ((incomplete && isParameter) ||
                    (InsideFunction(helper) && !hasInitializer && !isParameter) || isMember)
                    Error(helper, 301, node->line,
                          "storage size unknown (incomplete type) at point where it must be known");
                // An unsized parameter array becomes a pointer to its element, as C prescribes.
                // Elsewhere -1 in length and size marks the array as incomplete, which later steps
                // test as a value below 0.
                if (isParameter) {
                    array->m_kind = KIND_POINTER;
                    array->m_size = 3;
                } else {
                    array->m_length = -1;
                    array->m_size = -1;
                }
            }
            type = array;
            node = direct;
            break;
        }
        case PN_etpu_class_member_definition: {
            ParseNode* second = nullptr;
            const char* member = ClassMemberName(helper, node, second);
            if (!member)
                return nullptr;
            SymbolType* cls = helper.lookup.selectedClass;
            // Only a plain member can be looked up here. For a method or thread the name is not
            // known until the walk ends, so it is checked against the class after the loop.
            SymbolType* entry = second->kind == PN_IDENTIFIER ? cls->FindMember(member) : nullptr;
            if (second->kind == PN_IDENTIFIER && !entry) {
                Error(helper, 988, node->line, "member '%s' not found in eTPU class '%s'", member,
                      cls->m_name ? cls->m_name : "");
                if (!InsideFunction(helper))
                    helper.lookup.selectedClass = nullptr;
                return nullptr;
            }
            if (entry)
                info.classMember = entry->m_memberSymbol;
            node = second;
            break;
        }
        default:
            node = nullptr;
            break;
        }
    }
    // Without a name nobody will need the parameters, so each function part that did not close its
    // level does it now.
    if (!info.name)
        for (size_t i = 0; i < functionsWithoutClose.size(); ++i)
            CloseParameterLevel(helper);
    if (SymbolType* cls = helper.lookup.selectedClass; cls && info.name && !functionsToCheck.empty()) {
        if (!cls->FindMember(info.name.get())) {
            // The last entry is the function part nearest the name, which is the function being
            // declared; its return type decides between the message for a thread and that for a
            // method.
            const SymbolType* function = functionsToCheck.back().first;
            const bool thread = UnderlyingTypeKind(function->m_baseType) == KIND_ETPU_THREAD;
            Error(helper, thread ? 985 : 986, functionsToCheck.back().second,
                  thread ? "thread '%s' not found in eTPU class '%s'"
                         : "method '%s' not found in eTPU class '%s'",
                  info.name.get(), cls->m_name ? cls->m_name : "");
            if (!InsideFunction(helper))
                helper.lookup.selectedClass = nullptr;
            return nullptr;
        }
    }
    if (!CheckDerivationDepth(helper, type, declarator ? declarator->line : 0))
        return nullptr;
    return type;
}

// ---------------------------------------------------------------------------------------------
// Init-declarators

namespace {

// The type and symbol of one declarator, through the symbol-declaration step where one is set.
Symbol* Declare(ParseHelper& helper, const Cc_DeclSpec& spec, ParseNode* declarator, SymbolType*& type,
                bool isParameter, bool hasInitializer, Cc_Declarator_Info& info) {
    Cc_Declaration_State& state = helper.declarations;
    type = spec.baseType;
    // With the hook set, the symbol step converts the type and returns the symbol, and the info
    // record stays empty, so callers read the name from the symbol first. Without it only the type
    // is built and the symbol is null.
    if (state.declareSymbol)
        return state.declareSymbol(helper, spec.namedRegister, declarator, type, spec.typedefFlag,
                                   spec.storageClass, spec.engineFlag, isParameter, hasInitializer);
    type = DeclaratorToType(helper, declarator, spec.baseType, isParameter, false, hasInitializer, info);
    return nullptr;
}

// Looks through typedefs only and stops at a pointer or array. A pointer to const int is therefore
// not const itself and needs no initializer, whereas a const pointer does.
bool IsConstType(const SymbolType* type) {
    for (int32_t depth = 0; type && depth < kChainLimit; ++depth) {
        if (type->IsConst())
            return true;
        if (type->m_kind != KIND_TYPEDEF)
            return false;
        type = type->m_baseType;
    }
    return false;
}

// Whether an _eTPU_constant_table lies in the type's base chain or members, to a depth of 50. A step
// to the base type and a step into a member each go one level down, so a breadth-first walk meets
// every type first at its least depth and need look at it only once: a struct whose members point
// back at it costs its member count, not the member count to the 50th power.
bool HoldsConstantTable(const SymbolType* type) {
    constexpr int32_t kDepth = 50;
    std::unordered_set<const SymbolType*> seen;
    std::vector<const SymbolType*> level, below;
    const auto visit = [&](const SymbolType* t) {
        if (t && seen.insert(t).second)
            below.push_back(t);
    };
    visit(type);
    for (int32_t depth = 0; depth < kDepth && !below.empty(); ++depth) {
        level.swap(below);
        below.clear();
        for (const SymbolType* t : level) {
            if (t->m_kind == KIND_CONSTANT_TABLE)
                return true;
            visit(t->m_baseType);
            if (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION)
                for (const SymbolType* m = t->m_nextMember; m; m = m->m_nextMember)
                    visit(m->m_baseType);
        }
    }
    return false;
}

int32_t DeclaratorLine(const ParseNode* node) {
    return node ? node->line : 0;
}

} // namespace

// Converts one declarator against the newest spec, then hands over its initializer and applies the
// rules for const objects and constant tables. Every way out runs done, because initializer values
// left on the stack would be taken for those of the next declarator.
void DeclareInitDeclarator(ParseHelper& helper, ParseNode* initDeclarator, bool hasInitializer) {
    Cc_Declaration_State& state = helper.declarations;
    auto done = [&]() { state.initializers.Clear(); };
    if (!initDeclarator) {
        Error(helper, 210, 0, "init_declarator_list missing in declaration");
        return done();
    }
    if (state.declSpecs.empty()) {
        Error(helper, 210, 0, "declaration_specifiers missing in declaration");
        return done();
    }
    // Works on a copy, so the spec stays put even if the symbol step pushes or pops specs. The
    // counters below have to go into the entry on the stack instead, which is why that is fetched
    // anew after the call.
    state.current = state.declSpecs.back();
    const Cc_DeclSpec& spec = state.current;
    if (!spec.baseType)
        return done();
    ParseNode* declarator = hasInitializer ? Child(initDeclarator, 0) : initDeclarator;
    const bool initializerPart = hasInitializer && Child(initDeclarator, 1) != nullptr;
    const int32_t line = DeclaratorLine(declarator);

    if (spec.inlineFlag && (!declarator || declarator->kind != PN_function_declarator))
        Error(helper, 310, 0, "%s", kInline);
    if (!InsideFunction(helper) && (spec.storageClass == CC_SC_AUTO || spec.storageClass == CC_SC_REGISTER)) {
        Error(helper, 313, line, "invalid storage class for current scope");
        return done();
    }
    if (hasInitializer) {
        // The first reason that fits is the one reported, so an extern declaration is named as
        // such even when its initializer is missing as well.
        const char* refusal = spec.storageClass == CC_SC_EXTERN
                                  ? "an extern declaration cannot have an initializer"
                              : spec.typedefFlag ? "an typedef declaration cannot have an initializer"
                              : !initializerPart ? "invalid initializer-declarator encountered"
                                                 : nullptr;
        if (refusal) {
            Error(helper, 312, line, "%s", refusal);
            return done();
        }
    }

    SymbolType* type = nullptr;
    Cc_Declarator_Info info;
    Symbol* symbol = Declare(helper, spec, declarator, type, false, hasInitializer, info);
    // A repeated `int v;` keeps the symbol's first type; the base type made for it is then unused.
    Cc_DeclSpec& open = state.declSpecs.back();
    // Counts as redundant only when the declarator added nothing to the base type and the symbol
    // already has another type record. A single declarator that does not fit this marks the base
    // type as kept for good.
    if (symbol && type == spec.baseType && symbol->m_type != type && !hasInitializer)
        ++open.redundantDeclarators;
    else
        open.baseKept = true;
    const char* name = symbol && symbol->m_name ? symbol->m_name : info.name ? info.name.get() : "";

    if (type && UnderlyingTypeKind(type) == KIND_FUNCTION) {
        if (helper.lookup.parameterLevel > 0)
            CloseParameterLevel(helper);
        // A defined function stays defined: only an undefined one becomes a declaration at -1.
        if (symbol && (symbol->m_declarationOnly || symbol->m_location < 0)) {
            symbol->m_declarationOnly = 1;
            symbol->m_location = -1;
        }
    }
    // An initializer holding an INVALID value was reported where it failed; it builds nothing.
    bool failedValue = false;
    for (size_t i = 0; i < state.initializers.Count(); ++i)
        failedValue = failedValue || IsFailedExpression(state.initializers.At(i));
    if (hasInitializer && symbol && !failedValue) {
        ++symbol->m_initializerCount;
        Cc_Initializer_Request request;
        request.symbol = symbol;
        // Index 0 is the newest value, so counting down restores source order. For {1, 2} the
        // request reads list start, 1, 2, list end.
        for (size_t i = state.initializers.Count(); i-- > 0;)
            request.list.push_back(state.initializers.At(i));
        // Everything outside a function has static storage, and inside one only what is declared
        // static.
        request.staticStorage = !(InsideFunction(helper) && spec.storageClass != CC_SC_STATIC);
        // The initializer step walks the list against the declared type.
        Cc_Initializer_Items items;
        items.items.assign(request.list.begin(), request.list.end());
        ProcessInitializer(helper, symbol, Child(initDeclarator, 1), items, request.staticStorage);
        state.initializerRequests.push_back(std::move(request));
    }
    // A typedef names a type, not an object that could take a value.
    if (type && !hasInitializer && !spec.typedefFlag && spec.storageClass != CC_SC_EXTERN &&
        IsConstType(type)) {
        // The register at this id is exempt from the demand for an initializer, although it may be
        // declared const.
        const bool onChanBase = spec.storageClass == CC_SC_NAMED_REGISTER && spec.namedRegister &&
                                spec.namedRegister->id == kChanBase;
        if (!onChanBase) {
            Warning(helper, 317, line, "const symbol '%s' expects an initializer", name);
            if (symbol)
                symbol->m_isCodeConstant = 0;
        }
    }
    if (type) {
        const SymbolType* under = SkipTypedefs(type);
        // An array of constant tables is accepted at file scope, or in a function when static or
        // extern. Without the array around it, a table found anywhere in the type is refused, even
        // behind a pointer or inside a structure.
        if (under && under->m_kind == KIND_ARRAY) {
            if (ArrayBaseKind(under) == KIND_CONSTANT_TABLE && InsideFunction(helper) &&
                spec.storageClass != CC_SC_STATIC && spec.storageClass != CC_SC_EXTERN)
                Error(helper, 992, line,
                      "An _eTPU_constant_table must be declared at global scope, or be declared static");
        } else if (HoldsConstantTable(type)) {
            Error(helper, 992, line,
                  "The _eTPU_constant_table type declaration can only be used in conjunction with an array "
                  "declaration");
        }
    }
    if (symbol)
        symbol->m_declarationLine = line;
    done();
}

// Ends a declaration and must run once its declarators are done, since it drops all pending specs.
// Without a declarator list only a tag or an _eTPU_class makes sense: "struct S;" passes, "int;"
// gets error 210.
void CompleteDeclaration(ParseHelper& helper, ParseNode* node, bool hasList) {
    Cc_Declaration_State& state = helper.declarations;
    if (!hasList && node) {
        std::vector<ParseNode*> list;
        Flatten(node, PN_declaration_specifiers, list);
        bool tag = false;
        for (const ParseNode* sp : list)
            tag = tag || IsTagSpecifier(sp->kind) || sp->kind == PN_eTPU_class;
        if (!tag)
            Error(helper, 210, 0, "init_declarator_list missing in declaration");
    }
    CloseParameterLevel(helper);
    // A unit of a million redundant declarations would otherwise hold a million unused types.
    for (const Cc_DeclSpec& spec : state.declSpecs) {
        // A base type goes only if it was made for this declaration, at least one declarator
        // turned out redundant and none kept the type. A declaration without declarators has a
        // count of 0 and is left alone.
        if (!spec.freshBase || spec.baseKept || spec.redundantDeclarators == 0)
            continue;
        // The current spec is a copy that still points at the same base type, so it is reset
        // before the type is deleted.
        if (state.current.baseType == spec.baseType)
            state.current = Cc_DeclSpec{};
        state.Discard(spec.baseType);
    }
    state.declSpecs.clear();
    state.initializers.Clear();
}

void PushInitializerValue(ParseHelper& helper) {
    Cc_Declaration_State& state = helper.declarations;
    // Moves the newest expression result over, so each finished value must be pushed before the
    // next expression starts.
    state.initializers.Push(state.expressions.Pop());
}

// Braces are kept as marker nodes in one flat stack. {1, {2, 3}} becomes start, 1, start, 2, 3,
// end, end, so each start needs its matching end.
void PushInitializerListStart(ParseHelper& helper) {
    helper.declarations.initializers.Push(helper.Nodes().New<IntermediateNode>(IN_INITIALIZER_LIST_START));
}

void PushInitializerListEnd(ParseHelper& helper) {
    helper.declarations.initializers.Push(helper.Nodes().New<IntermediateNode>(IN_INITIALIZER_LIST_END));
}

// ---------------------------------------------------------------------------------------------
// Prototype levels

namespace {

// A parameter symbol that no block took over goes with its level.
void DiscardParameter(ParamInfo* info) {
    // A symbol that is in a list belongs to its block and must not be deleted here. The pointer is
    // cleared because the parameter record lives on in the pool.
    if (info && info->symbol && !info->symbol->m_inList) {
        delete info->symbol;
        info->symbol = nullptr;
    }
}

} // namespace

// The level number is -1 while none is open, so the first list gets level 0. With 20 levels, the
// 21st nested list is reported, the number goes back to 19, and the overflow count remembers the
// extra opening. Each opening needs one closing.
void OpenParameterLevel(ParseHelper& helper) {
    Cc_Lookup_State& lookup = helper.lookup;
    if (++lookup.parameterLevel >= Cc_Lookup_State::PARAMETER_LEVELS) {
        Error(helper, 2, 0, "function declaration depth has exceeded %d", Cc_Lookup_State::PARAMETER_LEVELS);
        lookup.parameterLevel = Cc_Lookup_State::PARAMETER_LEVELS - 1;
        // The list has no level of its own; the enclosing ones keep their parameters.
        ++lookup.parameterOverflow;
        return;
    }
    ParseStack<ParamInfo>& level = lookup.parameterLevels[lookup.parameterLevel];
    while (level.Count() > 0)
        DiscardParameter(level.Pop());
}

void CloseParameterLevel(ParseHelper& helper) {
    Cc_Lookup_State& lookup = helper.lookup;
    if (lookup.parameterLevel < 0)
        return;
    // Extra openings are paid off first and without touching a level, so the parameters of the
    // enclosing list at the last level survive. A call with no level open does nothing.
    if (lookup.parameterOverflow > 0) {
        --lookup.parameterOverflow;
        return;
    }
    ParseStack<ParamInfo>& level = lookup.parameterLevels[lookup.parameterLevel];
    while (level.Count() > 0)
        DiscardParameter(level.Pop());
    --lookup.parameterLevel;
}

void CloseAllParameterLevels(ParseHelper& helper) {
    // Ends because each call lowers either the overflow count or the level number.
    while (helper.lookup.parameterLevel >= 0)
        CloseParameterLevel(helper);
}

void DeclareParameter(ParseHelper& helper, ParseNode* parameter, bool abstract) {
    Cc_Declaration_State& state = helper.declarations;
    if (state.declSpecs.empty())
        return;
    // Each parameter has a spec of its own on top of the stack. It is taken off at once, so that
    // early returns below do not leave it for the enclosing declaration.
    const Cc_DeclSpec spec = state.declSpecs.back();
    state.declSpecs.pop_back();
    if (!spec.baseType)
        return;
    if (spec.inlineFlag)
        Error(helper, 310, 0, "%s", kInline);
    if (spec.typedefFlag)
        Error(helper, 310, 0, "typedef not allowed in parameter list");
    if (spec.engineFlag)
        Error(helper, 310, 0, "_ENGINE address space qualifier not allowed in parameter list");
    // A wrong storage class drops the parameter completely, whereas the errors above are reported
    // and the parameter is still declared.
    if (spec.storageClass != CC_SC_NONE && spec.storageClass != CC_SC_AUTO &&
        spec.storageClass != CC_SC_REGISTER) {
        Error(helper, 341, parameter ? parameter->line : 0, "invalid storage class for parameter");
        return;
    }
    Cc_Lookup_State& lookup = helper.lookup;
    if (lookup.parameterLevel < 0)
        return;
    // Taken after the declarator's conversion: a function declarator in it closes its own level.
    auto level = [&lookup]() -> ParseStack<ParamInfo>& {
        return lookup.parameterLevels[lookup.parameterLevel];
    };
    // Shared typedef and tag records keep the line of their own declaration.
    if (parameter && state.Owns(spec.baseType))
        spec.baseType->m_declarationLine = parameter->line;
    ParamInfo* info = NewParamInfo(helper);
    // Child 0 holds the specifiers. Without a second child the parameter is a bare type such as
    // int in a prototype, which has neither name nor symbol.
    ParseNode* declarator = Child(parameter, 1);
    if (!declarator) {
        info->type = spec.baseType;
        if (lookup.parameterOverflow == 0)
            level().Push(info);
        return;
    }
    if (abstract) {
        Cc_Declarator_Info unused;
        info->type = DeclaratorToType(helper, declarator, spec.baseType, true, false, false, unused, true);
        if (info->type && ContainsConstantTable(info->type))
            Error(helper, 992, declarator->line,
                  "_eTPU_constant_table type can be declared global or static only");
        if (lookup.parameterOverflow == 0)
            level().Push(info);
        return;
    }
    Cc_Declarator_Info named;
    SymbolType* type = nullptr;
    Symbol* symbol = Declare(helper, spec, declarator, type, true, false, named);
    info->type = type;
    info->symbol = symbol;
    if (lookup.parameterOverflow > 0) {
        // A list beyond the twenty levels keeps no parameter.
        DiscardParameter(info);
        return;
    }
    level().Push(info);
    ParseStack<ParamInfo>& current = level();
    const char* name = symbol ? symbol->m_name : named.name.get();
    if (!name) {
        Error(helper, 340, declarator->line, "no parameter name specified");
        return;
    }
    // The new parameter was pushed just before and sits at index 0, so the comparison starts at 1.
    // A duplicate is popped again and the earlier one stays.
    for (size_t i = 1; i < current.Count(); ++i) {
        const ParamInfo* other = current.At(i);
        const char* otherName = other->symbol ? other->symbol->m_name : nullptr;
        if (otherName && std::strcmp(otherName, name) == 0) {
            Error(helper, 300, declarator->line, "parameter of name '%s' already declared", name);
            ParamInfo* dropped = current.Pop();
            // The declaring step may have handed back the first parameter itself, which stays.
            if (dropped->symbol == other->symbol)
                dropped->symbol = nullptr;
            DiscardParameter(dropped);
            return;
        }
    }
    if (symbol && symbol->m_type && state.Owns(symbol->m_type))
        symbol->m_type->m_declarationLine = declarator->line;
}

// Appends a copy of each parameter type to the function's chain in source order. For f(int a, char
// b) the level has b at index 0, and counting down links the function to int and then to char. A
// lone void leaves the chain empty.
void CopyParameterTypes(ParseHelper& helper, SymbolType* function) {
    const ParseStack<ParamInfo>* level = helper.lookup.InnermostParameterLevel();
    if (!function || !level || level->Count() == 0)
        return;
    const size_t n = level->Count();
    if (n == 1) {
        const ParamInfo* only = level->At(0);
        const SymbolType* t = only ? SkipTypedefs(only->type) : nullptr;
        if (t && t->m_kind == KIND_VOID)
            return;
    }
    SymbolType* tail = function;
    while (tail->m_nextParameter)
        tail = tail->m_nextParameter;
    for (size_t i = n; i-- > 0;) {
        const ParamInfo* p = level->At(i);
        // A parameter whose type failed ends the copying, so the chain holds just those before it.
        if (!p || !p->type)
            break;
        // A record of its own: the parameter chain runs through the records.
        SymbolType* copy = helper.declarations.Adopt(new SymbolType(*p->type));
        // The copied record may bring along a link from an earlier chain, which would otherwise
        // pull foreign parameters into this function.
        copy->m_nextParameter = nullptr;
        tail->m_nextParameter = copy;
        tail = copy;
    }
}

// ---------------------------------------------------------------------------------------------
// Constants

namespace {

void PushConstant(ParseHelper& helper, ParseNode* node, int32_t value, int32_t rawType) {
    auto* result = helper.Nodes().New<IntermediateNode>(IN_CONST, rawType);
    result->value = value;
    result->line = node->line;
    result->sourceFile = node->sourceFile;
    // The result is reachable both from the node and from the expression stack.
    // TakeExpressionResult depends on this: it reads the node's pointer and then removes that same
    // entry from the stack.
    node->intermediate = result;
    helper.declarations.expressions.Push(result);
}

} // namespace

void BuildIntegerConstant(ParseHelper& helper, ParseNode* node) {
    if (!node)
        return;
    // The raw type is chosen by the value itself, so literals of different size can differ in
    // type.
    PushConstant(helper, node, node->integerValue, LiteralRawType(node->integerValue));
}

void BuildCharacterConstant(ParseHelper& helper, ParseNode* node) {
    if (!node)
        return;
    // The cast extends the sign: a character value of 255 becomes -1. This holds whatever the
    // signedChar setting says, as the raw type is signed 8-bit in either case.
    PushConstant(helper, node, static_cast<signed char>(node->characterValue), RT_S8);
}

} // namespace cc
