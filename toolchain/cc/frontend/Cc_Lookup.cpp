/*
 * Resolves names to types and symbols, and derives the stride, offset and expression kind of a
 * type. The type-name and scope-chain lookups walk from a scope outward through m_parent; past the
 * last scope, type names are looked up in the type index, which must be synced first, and symbols
 * in the symbol tables. Predicates such as IsTag and IsMemberRecord choose which records of a name
 * count, so the same walkers serve several name spaces. The stride, offset and expression-kind
 * rules strip typedefs before they read a size or kind.
 */
#include "toolchain/cc/frontend/Cc_Lookup.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

// The number of levels walked: the type itself is level 0 and the deepest one looked at is level
// 49. A nested struct uses two levels, one for the member record and one for its base type.
constexpr int32_t kConstantTableDepth = 50;

// The first bytes decide most comparisons without a call.
bool Named(const SymbolType* t, const char* name) {
    return t->m_name && t->m_name[0] == name[0] && std::strcmp(t->m_name, name) == 0;
}

bool Named(const Symbol* s, const char* name) {
    return s->m_name && s->m_name[0] == name[0] && std::strcmp(s->m_name, name) == 0;
}

bool IsTag(const SymbolType* t) {
    return t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM;
}

bool IsClass(const SymbolType* t) {
    return t->m_kind == KIND_ETPU_CLASS;
}

// Member records sit in the type lists only to be owned; no name lookup finds them.
bool IsMemberRecord(const SymbolType* t) {
    // A bit-field record counts as a member unless it is standalone; a standalone one is an
    // ordinary type and can be found by name.
    return t->m_kind == KIND_MEMBER || (t->m_kind == KIND_BITFIELD && !t->m_standalone);
}

bool IsOrdinaryType(const SymbolType* t) {
    return !IsTag(t) && !IsClass(t) && !IsMemberRecord(t);
}

bool IsLabel(const Symbol* s) {
    return cc::UnderlyingTypeKind(s->m_type) == KIND_LABEL;
}

bool IsFunction(const Symbol* s) {
    return cc::UnderlyingTypeKind(s->m_type) == KIND_FUNCTION;
}

template <class F> SymbolType* FindInScope(const ScopeBlock* scope, const char* name, F&& accept) {
    for (SymbolType* t = scope->m_types; t; t = t->m_nextType)
        if (Named(t, name) && !IsMemberRecord(t) && accept(t))
            return t;
    return nullptr;
}

Symbol* FindInList(Symbol* head, const char* name) {
    for (Symbol* s = head; s; s = s->m_next)
        if (Named(s, name))
            return s;
    return nullptr;
}

bool PassesMode(const Symbol* s, int32_t mode) {
    switch (mode) {
    case CC_FIND_LABELS:
        return IsLabel(s);
    case CC_FIND_NON_LABELS:
        return !IsLabel(s);
    default:
        return false;
    }
}

// In the lists of one scope, in their order: the first symbol of the name that passes.
template <class F> Symbol* FindInScopeLists(ScopeBlock* scope, const char* name, F&& passes) {
    // Only the first symbol of the name in each list is tested. If it fails, later ones in that
    // list are not tried and the search goes on with the next list, so a label can be found
    // although a local has its name.
    for (Symbol* head : {scope->m_parameters, scope->m_locals, scope->m_statics, scope->m_labels}) {
        Symbol* s = FindInList(head, name);
        if (s && passes(s))
            return s;
    }
    return nullptr;
}

// Of the innermost open parameter list, the oldest parameter of that name.
Symbol* FindParameter(const Cc_Lookup_State& state, const char* name) {
    const ParseStack<ParamInfo>* level = state.InnermostParameterLevel();
    if (!level)
        return nullptr;
    // The loop runs on after a match, so the one at the highest index is returned; leaving at the
    // first hit would pick a different record when a list repeats a name.
    Symbol* found = nullptr;
    for (size_t i = 0; i < level->Count(); ++i) {
        const ParamInfo* p = level->At(i);
        if (p && p->symbol && Named(p->symbol, name))
            found = p->symbol;
    }
    return found;
}

Symbol* FindInFileTables(ParseHelper& helper, const char* name) {
    SymbolTableManager& tables = helper.Symbols();
    int32_t index = 0;
    SymbolTable* table = nullptr;
    tables.InitTableIndex(index);
    // NextTableByIndex returns 0 as long as it delivers a table, so the first file table that
    // knows the name wins.
    while (tables.NextTableByIndex(index, table) == 0)
        if (Symbol* s = table->FindGlobal(name))
            return s;
    return nullptr;
}

bool HoldsEnumerator(const SymbolType* enumeration, const SymbolType* enumerator) {
    if (enumeration->m_kind != KIND_ENUM)
        return false;
    // Compares record addresses, not names, because enumerators of different scopes may have the
    // same name.
    for (const SymbolType* m = enumeration->m_nextMember; m; m = m->m_nextMember)
        if (m == enumerator)
            return true;
    return false;
}

SymbolType* FindEnumInList(SymbolType* head, const SymbolType* enumerator) {
    for (SymbolType* t = head; t; t = t->m_nextType)
        if (HoldsEnumerator(t, enumerator))
            return t;
    return nullptr;
}

// A step into a member and a step to the base type each go one level down, so a breadth-first walk
// meets every type first at its least depth and looks at it once: structs whose members point back at
// them cost their member count, not the member count to the power of the depth.
bool HasConstantTable(const SymbolType* type) {
    std::unordered_set<const SymbolType*> seen;
    std::vector<const SymbolType*> level, below;
    const auto visit = [&](const SymbolType* t) {
        // Insert reports false for a record already seen, which also ends cycles such as a struct
        // that reaches itself through a member.
        if (t && seen.insert(t).second)
            below.push_back(t);
    };
    visit(type);
    for (int32_t depth = 0; depth < kConstantTableDepth && !below.empty(); ++depth) {
        // The records gathered in the last round become the level to examine, and below is emptied
        // to gather the next one.
        level.swap(below);
        below.clear();
        for (const SymbolType* t : level) {
            if (t->m_kind == KIND_CONSTANT_TABLE)
                return true;
            if (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ETPU_CLASS)
                for (const SymbolType* m = t->m_nextMember; m; m = m->m_nextMember)
                    visit(m);
            // The base type is followed whatever the record's kind, so a constant table also
            // counts when it is reached through a chain of base types.
            visit(t->m_baseType);
        }
    }
    return false;
}

int32_t EnumerationKind(const SymbolType* t) {
    // The state-switch flag outranks the size: such an enumeration is unsigned 8-bit even with an
    // m_size of 4. Otherwise sizes 1, 2 and 4 give their signed kinds, and size 3 or one not
    // listed gives the 24-bit kind.
    if (t->m_isStateSwitch)
        return RT_U8;
    switch (t->m_size) {
    case 1:
        return RT_S8;
    case 2:
        return RT_S16;
    case 4:
        return RT_S32;
    default:
        return RT_S24;
    }
}

} // namespace

SymbolType* LookupIdentifier(const char* name, ParseHelper& helper, int32_t nameSpace) {
    if (!name)
        return nullptr;
    Cc_Lookup_State& state = helper.lookup;
    if (nameSpace == CC_NS_TAGS) {
        // Tag and class are tried scope by scope, so a class in an inner scope hides a tag in an
        // outer one, while within one scope the tag wins.
        for (const ScopeBlock* s = state.currentScope; s; s = s->m_parent) {
            if (SymbolType* t = FindInScope(s, name, IsTag))
                return t;
            if (SymbolType* t = FindInScope(s, name, IsClass))
                return t;
        }
        // Types may have been entered since the last lookup, and First reads only what the index
        // holds. From here on a tag in any table comes before a class in any table.
        state.types.Sync(helper.Symbols());
        if (SymbolType* t = state.types.First(name, IsTag))
            return t;
        return state.types.First(name, IsClass);
    }
    if (nameSpace != CC_NS_TYPE_NAMES)
        return nullptr;
    for (const ScopeBlock* s = state.currentScope; s; s = s->m_parent) {
        for (SymbolType* t = s->m_types; t; t = t->m_nextType) {
            if (!Named(t, name) || IsMemberRecord(t) || IsClass(t))
                continue;
            if (!IsTag(t))
                return t;
            // A tag stands for the typedef of its own name in its scope, when there is one.
            if (SymbolType* typedefName =
                    FindInScope(s, name, [](const SymbolType* u) { return u->m_kind == KIND_TYPEDEF; }))
                return typedefName;
            // Leaves this scope's list, not the walk: once the first record is a tag without a
            // typedef, an enumerator of that name further down the list is passed over and the
            // enclosing scope is next.
            break;
        }
    }
    state.types.Sync(helper.Symbols());
    // At file level the filter passes over tags, so the first ordinary type is taken directly and
    // the typedef rule of the scopes is not needed.
    return state.types.First(name, IsOrdinaryType);
}

SymbolType* LookupTypeNameOrTag(const char* name, ParseHelper& helper, SymbolType*& tag) {
    tag = nullptr;
    if (!name)
        return nullptr;
    // The two lookups of LookupIdentifier in one walk: a type name wins in any scope, else the
    // innermost scope holding a tag or a class names it, the tag first.
    Cc_Lookup_State& state = helper.lookup;
    // Holds the tag answer while the walk goes on, since a type name farther out still beats it:
    // with struct Foo in the inner scope and typedef Foo in the outer one, the typedef is returned
    // and tag stays null.
    SymbolType* scopedTag = nullptr;
    for (const ScopeBlock* s = state.currentScope; s; s = s->m_parent) {
        SymbolType* first = nullptr; // the first record that is neither member nor class
        SymbolType* firstTag = nullptr;
        SymbolType* firstClass = nullptr;
        for (SymbolType* t = s->m_types; t; t = t->m_nextType) {
            if (!Named(t, name) || IsMemberRecord(t))
                continue;
            if (IsClass(t)) {
                if (!firstClass)
                    firstClass = t;
                continue;
            }
            // Only the first record may be returned whatever its ordinary kind. Once that is a
            // tag, a later record of the name wins only as a typedef, which matches the break in
            // LookupIdentifier.
            if (!first) {
                first = t;
                if (!IsTag(t))
                    return t;
            }
            if (IsTag(t)) {
                if (!firstTag)
                    firstTag = t;
            } else if (t->m_kind == KIND_TYPEDEF) {
                // A tag stands for the typedef of its own name in its scope.
                return t;
            }
        }
        // Set by the innermost scope that has a tag or class; outer scopes must not replace it.
        if (!scopedTag)
            scopedTag = firstTag ? firstTag : firstClass;
    }
    state.types.Sync(helper.Symbols());
    if (SymbolType* t = state.types.First(name, IsOrdinaryType))
        return t;
    tag = scopedTag;
    // The Sync above still holds for these two searches, as nothing is entered in between.
    if (!tag)
        tag = state.types.First(name, IsTag);
    if (!tag)
        tag = state.types.First(name, IsClass);
    return nullptr;
}

Symbol* FindInNameIndex(const Cc_First_Index<Symbol>& index, const char* name) {
    return index.Find(name);
}

Symbol* FindDeclaredSymbol(ParseHelper& helper, const char* name, int32_t mode, bool parameterLevel) {
    if (!name)
        return nullptr;
    Cc_Lookup_State& state = helper.lookup;
    auto passes = [mode](const Symbol* s) { return PassesMode(s, mode); };
    // At file level a parameter query for non-labels is answered by the open parameter list alone:
    // when it has no such name the result is null, even if a global has it.
    if (!state.currentScope) {
        if (parameterLevel && mode == CC_FIND_NON_LABELS)
            return FindParameter(state, name);
        if (mode != CC_FIND_LABELS)
            if (Symbol* s = FindInNameIndex(state.nameIndex, name))
                return s;
        Symbol* global = helper.Symbols().FindGlobalByName(name);
        if (global && passes(global))
            return global;
        return mode == CC_FIND_NON_LABELS ? FindFunctionDeclaration(helper, name) : nullptr;
    }
    if (Symbol* s = FindInScopeLists(state.currentScope, name, passes))
        return s;
    // Scopes between the current and the outermost one are not searched, so a name declared only
    // there does not count as an earlier declaration. Comparing the two avoids searching the same
    // lists twice.
    ScopeBlock* outermost = state.currentScope->GetOutermost();
    return outermost != state.currentScope ? FindInScopeLists(outermost, name, passes) : nullptr;
}

SymbolType* FindEnumOfEnumerator(ParseHelper& helper, const SymbolType* enumerator, ScopeBlock** scope) {
    // Cleared first, so only a hit in an open scope leaves it set. A caller that does not need the
    // scope may pass null.
    if (scope)
        *scope = nullptr;
    if (!enumerator)
        return nullptr;
    for (ScopeBlock* s = helper.lookup.currentScope; s; s = s->m_parent)
        if (SymbolType* t = FindEnumInList(s->m_types, enumerator)) {
            if (scope)
                *scope = s;
            return t;
        }
    SymbolTableManager& tables = helper.Symbols();
    if (SymbolType* t = FindEnumInList(tables.GetGlobalTable()->m_types, enumerator))
        return t;
    int32_t index = 0;
    SymbolTable* table = nullptr;
    tables.InitTableIndex(index);
    while (tables.NextTableByIndex(index, table) == 0)
        if (SymbolType* t = FindEnumInList(table->m_types, enumerator))
            return t;
    return nullptr;
}

int32_t CheckGlobalNameConflict(ParseHelper& helper, const char* name, const ParseNode* node,
                                Symbol*& found) {
    found = nullptr;
    // A missing name counts as a conflict, but no message is given.
    if (!name)
        return 1;
    const Cc_File_Ref* file = node ? node->sourceFile : nullptr;
    const int32_t line = node ? node->line : 0;
    found = helper.Symbols().FindGlobalByName(name);
    if (found) {
        // A prototype does not stand in the way of its definition. This returns before the
        // function index and the types are checked, with found left at the prototype for the
        // caller.
        if (IsFunction(found) && found->m_declarationOnly)
            return 0;
        helper.ReportMessage(300, file, CC_SEV_ERROR, line,
                             "found another symbol with name '%s' in the global scope", name);
        return 1;
    }
    // For this conflict and the next, found stays null; only a symbol from the symbol tables sets
    // it.
    if (helper.lookup.functionIndex.Find(name)) {
        helper.ReportMessage(300, file, CC_SEV_ERROR, line, "found another function with name '%s'", name);
        return 1;
    }
    if (LookupIdentifier(name, helper, CC_NS_TYPE_NAMES)) {
        helper.ReportMessage(300, file, CC_SEV_ERROR, line,
                             "found a type with name '%s' in a conflicting scope", name);
        return 1;
    }
    return 0;
}

Symbol* FindFunctionDeclaration(ParseHelper& helper, const char* name) {
    // Only the one symbol that the manager returns is examined; when it is a variable the answer
    // is null.
    Symbol* s = helper.Symbols().FindGlobalByName(name);
    return s && IsFunction(s) ? s : nullptr;
}

Symbol* FindClassMemberFunction(const SymbolType* classType, const char* name) {
    if (!classType || !name || classType->m_kind != KIND_ETPU_CLASS)
        return nullptr;
    for (const SymbolType* m = classType->m_nextMember; m; m = m->m_nextMember) {
        if (!Named(m, name))
            continue;
        // A data member of the same name does not end the search; the loop goes on to a later
        // member that is a function.
        if (cc::UnderlyingTypeKind(m->m_baseType) == KIND_FUNCTION)
            return m->m_memberSymbol;
    }
    return nullptr;
}

bool SignaturesDiffer(const SymbolType* a, const SymbolType* b) {
    return !SymbolType::IsSameSignature(a, b, true, 1, false);
}

int32_t ElementStride(const SymbolType* type, const ParseHelper& helper) {
    type = SymbolType::SkipTypedefs(type);
    if (!type)
        return 0;
    const int32_t s = type->m_size;
    // An element whose size is still open keeps the array open too.
    if (s < 0)
        return s;
    // Three-byte elements take four bytes in every packing mode; with CC_FASTACCESS so do sizes 0,
    // 1 and 2.
    if (s == 3 || (helper.settings.packArray == CC_FASTACCESS && s < 3))
        return 4;
    if (s < 5)
        return s;
    // Rounds up to a multiple of 4: size 6 gives 9 / 4 * 4 = 8, and size 8 gives 11 / 4 * 4 = 8.
    // Sizes below 5 never get here.
    return (s + 3) / 4 * 4;
}

bool ContainsConstantTable(const SymbolType* type) {
    return HasConstantTable(type);
}

bool IsConstantTableArraySymbol(const Symbol* symbol) {
    if (!symbol)
        return false;
    const SymbolType* t = SymbolType::SkipTypedefs(symbol->m_type);
    // A symbol that is itself a constant table, not an array of them, is answered with false here.
    if (!t || t->m_kind != KIND_ARRAY)
        return false;
    const SymbolType* element = cc::ArrayBaseElement(t);
    return element && element->m_kind == KIND_CONSTANT_TABLE;
}

bool IsConstantTableArray(const SymbolType* type) {
    const SymbolType* element = cc::ArrayBaseElement(type);
    return element && element->m_kind == KIND_CONSTANT_TABLE;
}

int32_t TypeWordOffset(const SymbolType* type, const ParseHelper& helper) {
    if (!type)
        return 0;
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    // When the typedefs lead to no type, the size of the given record is used, and the default
    // case then gives 0.
    const int32_t size = t ? t->m_size : type->m_size;
    switch (size) {
    case 1:
        return 0;
    case 2:
        // With fast access a two-byte value takes bytes 2 and 3 of the four-byte stride that
        // ElementStride gives it.
        return helper.settings.packArray == CC_FASTACCESS ? 2 : 0;
    case 3:
        // Starting at byte 1, a three-byte value ends at 1 + 3 = 4, exactly at the end of its
        // four-byte stride.
        return 1;
    default:
        return t ? t->m_wordOffset : 0;
    }
}

void ExpressionTypeKind(ParseHelper& helper, const SymbolType* type, int32_t& kind) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    // A null type, or typedefs that lead to nothing, count as void without a message.
    if (!t) {
        kind = RT_VOID;
        return;
    }
    const char* error = nullptr;
    // Supported kinds return from the switch; the unsupported ones set error, break out and reach
    // the report at the end. The identifier stays 1 unless a case sets another.
    int32_t id = 1;
    switch (t->m_kind) {
    case KIND_VOID:
        kind = RT_VOID;
        return;
    case KIND_BOOLEAN:
    case KIND_BIT:
        kind = RT_BOOL;
        return;
    case KIND_SINT8:
    case KIND_SCHAR:
        kind = RT_S8;
        return;
    case KIND_UINT8:
    case KIND_UCHAR:
        kind = RT_U8;
        return;
    case KIND_SINT16:
        kind = RT_S16;
        return;
    case KIND_UINT16:
        kind = RT_U16;
        return;
    case KIND_SINT24:
        kind = RT_S24;
        return;
    case KIND_UINT24:
        kind = RT_U24;
        return;
    case KIND_SINT32:
        kind = RT_S32;
        return;
    case KIND_UINT32:
        kind = RT_U32;
        return;
    case KIND_SFRACT8:
        kind = RT_SFRACT8;
        return;
    case KIND_UFRACT8:
        kind = RT_UFRACT8;
        return;
    case KIND_SFRACT16:
        kind = RT_SFRACT16;
        return;
    case KIND_UFRACT16:
        kind = RT_UFRACT16;
        return;
    case KIND_SFRACT24:
        kind = RT_SFRACT24;
        return;
    case KIND_UFRACT24:
        kind = RT_UFRACT24;
        return;
    case KIND_SFRACT32:
        kind = RT_SFRACT32;
        return;
    case KIND_UFRACT32:
        kind = RT_UFRACT32;
        return;
    case KIND_ENUM:
        kind = EnumerationKind(t);
        return;
    case KIND_POINTER:
        kind = RT_POINTER;
        return;
    case KIND_ARRAY:
        kind = RT_ARRAY;
        return;
    case KIND_STRUCT:
    case KIND_UNION:
        kind = RT_STRUCT_UNION;
        return;
    case KIND_FUNCTION:
        kind = RT_FUNCTION_PTR;
        return;
    case KIND_ETPU_THREAD:
        kind = RT_ETPU_THREAD;
        return;
    case KIND_ETPU_FRAGMENT:
        kind = RT_ETPU_FRAGMENT;
        return;
    case KIND_ENTRY_TABLE:
        kind = RT_ETPU_ENTRY_TABLE;
        return;
    case KIND_CONSTANT_TABLE:
        kind = RT_S24;
        return;
    case KIND_BOOL_BIT_ARRAY:
        kind = RT_BIT_ARRAY;
        return;
    case KIND_FLOAT:
    case KIND_DOUBLE:
    case KIND_SINT64:
    case KIND_UINT64:
        id = 900;
        error = "float types & 64-bit not supported";
        break;
    case KIND_SACCUM8_7:
    case KIND_UACCUM8_8:
    case KIND_SACCUM8_15:
    case KIND_UACCUM8_16:
        error = "accum types not supported yet";
        break;
    // A member or bit-field record is rejected here, so the caller must pass the type behind it.
    case KIND_MEMBER:
    case KIND_BITFIELD:
    case KIND_LITERAL:
    case KIND_LABEL:
        error = "this complex type not supported yet";
        break;
    case KIND_ETPU_CLASS:
        id = 404;
        error = "symbol of this type cannot be used in expressions";
        break;
    default:
        error = "unsupported identifier type";
        break;
    }
    helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 0, "%s", error);
}

Symbol* FindSymbolInScopeChain(ScopeBlock* scope, ParseHelper& helper, const char* name, int32_t nameSpace,
                               const SymbolType* classType) {
    if (!name || (nameSpace != CC_NS_LABELS && nameSpace != CC_NS_ORDINARY))
        return nullptr;
    const bool labels = nameSpace == CC_NS_LABELS;
    // One filter serves both name spaces, since the lists walked hold labels and ordinary names: a
    // symbol passes when being a label agrees with what was asked.
    auto wanted = [labels](const Symbol* s) { return IsLabel(s) == labels; };
    for (ScopeBlock* s = scope; s; s = s->m_parent)
        if (Symbol* found = FindInScopeLists(s, name, wanted))
            return found;
    if (!labels) {
        // The order gives the hiding rule: a parameter hides a class member, and a class member
        // with a symbol hides a file global.
        if (Symbol* p = FindParameter(helper.lookup, name))
            return p;
        if (classType)
            for (const SymbolType* m = classType->m_nextMember; m; m = m->m_nextMember)
                if (Named(m, name)) {
                    if (m->m_memberSymbol)
                        return m->m_memberSymbol;
                    // Only the first member of the name counts; when it has no symbol, the file
                    // tables are asked next.
                    break;
                }
    }
    Symbol* global = FindInFileTables(helper, name);
    // Labels stop here; the global table is not consulted for them.
    if (labels)
        return global && IsLabel(global) ? global : nullptr;
    // A label or a symbol without a type does not count, and the global table is tried instead;
    // its answer is returned unfiltered.
    if (global && global->m_type && !IsLabel(global))
        return global;
    return helper.Symbols().GetGlobalTable()->FindGlobal(name);
}
