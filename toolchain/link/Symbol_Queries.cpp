/*
 * Answers the linker's questions about symbols by walking the debug symbol tables, the global
 * table first and then each file table in index order. Queries by address go through FirstSymbol,
 * which visits a table's file-level symbols before those in its blocks, and filter on the symbols'
 * flags; many queries by name ask the tables directly. No index is kept, so an answer reflects the
 * tables as they stand, and an alias made for an address without a symbol goes into the global
 * table itself. The later part derives type names, bit-field places and data sizes from the same
 * symbols, and looks up host-macro keywords.
 */
#include "toolchain/link/Symbol_Queries.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"

namespace {

// The global table comes first, so a lookup that stops at the first hit prefers it to the file
// tables, and a lower file index to a higher one.
std::vector<const SymbolTable*> Tables(const ETpuLinker& linker) {
    std::vector<const SymbolTable*> tables = {const_cast<ETpuLinker&>(linker).symbols.GetGlobalTable()};
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
        tables.push_back(linker.symbols.FileTable(i));
    return tables;
}

// Every block of a tree, depth first, parents before children. The stack is kept between calls: the
// linker asks this once per hard-coded access.
void ForEachBlock(ScopeBlock* first, const std::function<void(ScopeBlock*)>& f) {
    thread_local std::vector<ScopeBlock*> pending;
    // Entries below base belong to a walk that is still running further up the call stack. The
    // loop stops at base, so f may itself start another walk without draining the outer one.
    const size_t base = pending.size();
    auto pushSiblings = [](ScopeBlock* b) {
        const size_t from = pending.size();
        for (; b; b = b->m_nextSibling)
            pending.push_back(b);
        // Siblings are pushed in list order and then reversed, because the stack pops from the
        // end. For A, B, C the stack holds C, B, A; A is popped first and its children land above
        // B, so A's whole subtree is visited before B.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
    };
    pushSiblings(first);
    while (pending.size() > base) {
        ScopeBlock* b = pending.back();
        pending.pop_back();
        f(b);
        pushSiblings(b->m_firstChild);
    }
}

// The first symbol of a table's globals and of its blocks' lists, in that order, that f takes.
Symbol* FirstSymbol(const ETpuLinker& linker, const std::function<bool(Symbol*)>& f) {
    const SymbolTableManager& symbols = linker.symbols;
    // Index -1 stands for the global table, which gives the same table order as Tables without
    // building a vector on each call.
    for (int32_t i = -1; i < symbols.CountTables(); ++i) {
        const SymbolTable* t =
            i < 0 ? const_cast<SymbolTableManager&>(symbols).GetGlobalTable() : symbols.FileTable(i);
        for (Symbol* s = t->m_globals; s; s = s->m_next)
            if (f(s))
                return s;
        // ForEachBlock has no way to stop early. Once found is set, the inner loop's condition
        // keeps f from being called again, so the first match stands while the remaining blocks
        // are merely stepped over.
        Symbol* found = nullptr;
        ForEachBlock(t->m_functionBlocks, [&](ScopeBlock* b) {
            for (Symbol* list : {b->m_parameters, b->m_locals, b->m_statics, b->m_labels})
                for (Symbol* s = list; s && !found; s = s->m_next)
                    if (f(s))
                        found = s;
        });
        if (found)
            return found;
    }
    return nullptr;
}

// Passes FirstSymbol a test that accepts nothing, so the search runs to its end and f sees the
// symbols in the same order in which a search would try them.
void ForEachSymbol(const ETpuLinker& linker, const std::function<void(Symbol*)>& f) {
    FirstSymbol(linker, [&](Symbol* s) {
        f(s);
        return false;
    });
}

// A null or empty name matches nothing, not even another empty one, so unnamed symbols and types
// do not turn up in a lookup by name.
bool SameName(const char* a, const char* b) {
    return a && b && *b && std::strcmp(a, b) == 0;
}

// A symbol without a type has size 0: it fails a search for an access of one byte or more and adds
// no bytes to a data size.
int32_t SizeOf(const Symbol* s) {
    return s->m_type ? s->m_type->m_size : 0;
}

// Global means neither channel-relative nor engine-relative. With IsEngineVariable this splits the
// data variables so that none is in both groups, and one that is only channel-relative is in
// neither.
bool IsGlobalVariable(const Symbol* s) {
    return s->m_isDataVariable && !s->m_isChannelRelative && !s->m_isEngineRelative && !s->IsTrash();
}

bool IsEngineVariable(const Symbol* s) {
    return s->m_isDataVariable && s->m_isEngineRelative && !s->IsTrash();
}

bool OfKind(const Symbol* s, bool engine) {
    return engine ? IsEngineVariable(s) : IsGlobalVariable(s);
}

bool IsLabelTyped(const Symbol* s) {
    return s->m_type && s->m_type->m_kind == KIND_LABEL;
}

// The return kind of a function symbol, 0 for anything else.
uint32_t ReturnKind(const Symbol* s) {
    // Typedefs are skipped here and again on the return type, so a function declared through a
    // typedef is still recognised as a thread or fragment. A function type without a return type
    // reports KIND_VOID.
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    if (!t || t->m_kind != KIND_FUNCTION)
        return 0;
    const SymbolType* r = SymbolType::SkipTypedefs(t->m_baseType);
    return r ? r->m_kind : KIND_VOID;
}

// The predicate gets the return kind, by which threads and fragments are told from ordinary
// functions. The walk goes on after a hit, but the short circuit on found keeps the later symbols
// from being tested.
bool AnyFunction(const ETpuLinker& linker, const char* name, const std::function<bool(uint32_t)>& kind) {
    bool found = false;
    ForEachSymbol(linker, [&](Symbol* s) {
        found = found ||
                (!s->IsTrash() && SameName(s->m_name, name) && ReturnKind(s) != 0 && kind(ReturnKind(s)));
    });
    return found;
}

// Reads only the file-level list of each table, not the lists in blocks. With threads false it
// returns every other function, fragments included, since only KIND_ETPU_THREAD is set apart.
std::vector<Symbol*> Functions(const ETpuLinker& linker, bool threads) {
    std::vector<Symbol*> out;
    for (const SymbolTable* t : Tables(linker))
        for (Symbol* s = t->m_globals; s; s = s->m_next) {
            const uint32_t kind = ReturnKind(s);
            if (kind != 0 && !s->IsTrash() && (kind == KIND_ETPU_THREAD) == threads)
                out.push_back(s);
        }
    return out;
}

// For n of 0 or more and a positive unit: 13 with unit 8 gives (13 + 7) / 8 = 2, times 8 = 16,
// while 16 stays 16 and 0 stays 0.
int32_t RoundUp(int32_t n, int32_t unit) {
    return (n + unit - 1) / unit * unit;
}

} // namespace

// The result is a sum of up to three locations: a symbol at 2 inside an enclosing one at 0x20 is
// at 0x22. Only the direct enclosing symbol and alias parent are added, not their own parents.
// Null and declaration-only symbols give 0, which looks like a real address 0, so a caller to whom
// the difference matters must test m_declarationOnly itself.
int32_t SymbolAddress(const Symbol* s) {
    if (s == nullptr || s->m_declarationOnly)
        return 0;
    // A member reached through an alias (a packed channel-frame byte) is placed relative to the alias.
    return s->m_location + (s->m_enclosing ? s->m_enclosing->m_location : 0) +
           (s->m_aliasParent ? s->m_aliasParent->m_location : 0);
}

// Block lists are searched too, so a function's statics are included when they carry the
// data-variable flag. Declaration-only symbols stay in the result, and callers that need a real
// address skip them.
std::vector<Symbol*> GlobalVariables(const ETpuLinker& linker, bool engineRelative) {
    std::vector<Symbol*> out;
    ForEachSymbol(linker, [&](Symbol* s) {
        if (OfKind(s, engineRelative))
            out.push_back(s);
    });
    return out;
}

// Lets the symbol manager fill fixed-size buffers and retries with larger ones until everything
// fits. The symbols come back in the manager's order, which need not be that of GlobalVariables.
std::vector<Symbol*> CollectArea(const ETpuLinker& linker, bool engine, std::vector<bool>* nested) {
    const SymbolTableManager& symbols = linker.symbols;
    int32_t max = (engine ? symbols.CountEngineRelSymbols() : symbols.CountGlobalSymbols(false)) + 16;
    for (;;) {
        std::vector<Symbol*> found(static_cast<size_t>(max));
        std::vector<ScopeBlock*> blocks(static_cast<size_t>(max));
        int32_t count = 0;
        if (engine)
            symbols.CollectEngineRelSymbols(found.data(), blocks.data(), max, count);
        else
            symbols.CollectGlobalSymbols(found.data(), blocks.data(), max, count, false);
        // A full buffer cannot be told from one that was cut short, so count == max also means
        // another try. With 40 symbols counted, max is 56 and one pass is enough; if 56 came back,
        // the next pass would use 112.
        if (count < max) {
            found.resize(static_cast<size_t>(count));
            if (nested != nullptr) {
                nested->clear();
                // One flag per returned symbol at the same index, true where the manager reported
                // a block. This is the shape that CountAggregateTypes and CollectAggregateTypes
                // take as their excluded list.
                for (int32_t i = 0; i < count; ++i)
                    nested->push_back(blocks[static_cast<size_t>(i)] != nullptr);
            }
            return found;
        }
        max *= 2;
    }
}

// Each call walks all symbols of all tables. A null or empty className gives an empty list,
// because SameName refuses it.
std::vector<Symbol*> ChanFrameMembers(const ETpuLinker& linker, const char* className) {
    std::vector<Symbol*> out;
    ForEachSymbol(linker, [&](Symbol* s) {
        if (s->m_isChannelRelative && s->m_ownerName && SameName(s->m_ownerName.get(), className) &&
            !s->IsTrash())
            out.push_back(s);
    });
    return out;
}

// Groups the members of all classes in a single walk, for callers that would otherwise repeat
// ChanFrameMembers for each class. Within a class the order is the same as there, and members
// without an owner name are left out.
std::unordered_map<std::string, std::vector<Symbol*>> ChanFrameMembersByClass(const ETpuLinker& linker) {
    std::unordered_map<std::string, std::vector<Symbol*>> out;
    ForEachSymbol(linker, [&](Symbol* s) {
        if (s->m_isChannelRelative && s->m_ownerName && s->m_ownerName[0] != '\0' && !s->IsTrash())
            out[s->m_ownerName.get()].push_back(s);
    });
    return out;
}

// Address and size must both match. The m_declarationOnly test is needed because SymbolAddress
// gives 0 for a declaration, which would then answer for a variable at address 0.
Symbol* ETpuLinker::FindGlobalOrEngineSymbol(int32_t address, int32_t size, bool engineRelative) const {
    return FirstSymbol(*this, [&](const Symbol* s) {
        return OfKind(s, engineRelative) && !s->m_declarationOnly && SymbolAddress(s) == address &&
               SizeOf(s) == size;
    });
}

// Matches on the address alone, whatever the size. A symbol's aliases are tried right after it, so
// an alias of an earlier symbol wins over a later symbol at the same address.
Symbol* ETpuLinker::FindGlobalSymbol(int32_t address, bool engineRelative) const {
    for (Symbol* s : GlobalVariables(*this, engineRelative)) {
        if (s->m_declarationOnly)
            continue;
        if (SymbolAddress(s) == address)
            return s;
        // The alias slots are tested one by one, since an empty slot may come before a used one.
        for (int32_t i = 0; i < 3; ++i) {
            Symbol* alias = s->m_aliasChildren[i];
            if (alias && !alias->m_declarationOnly && SymbolAddress(alias) == address)
                return alias;
        }
    }
    return nullptr;
}

Symbol* ETpuLinker::FindChanFrameSymbol(const char* className, int32_t address) const {
    const std::vector<Symbol*> members = ChanFrameMembers(*this, className);
    for (Symbol* s : members)
        if (SymbolAddress(s) == address)
            return s;
    // Runs only after no member matched exactly, so an exact match late in the list still beats a
    // near one early in it. A 4-byte member at 0x10 answers here for address 0x11.
    for (Symbol* s : members)
        if (SizeOf(s) == 4 && SymbolAddress(s) + 1 == address)
            return s;
    return nullptr;
}

// False for a name that belongs only to variables as well: their return kind is 0, and AnyFunction
// drops them before this test is reached.
bool ETpuLinker::IsGlobalNonThreadSymbol(const char* name) const {
    return AnyFunction(*this, name,
                       [](uint32_t k) { return k != KIND_ETPU_THREAD && k != KIND_ETPU_FRAGMENT; });
}

bool ETpuLinker::IsGlobalFragmentName(const char* name) const {
    return AnyFunction(*this, name, [](uint32_t k) { return k == KIND_ETPU_FRAGMENT; });
}

bool ETpuLinker::IsGlobalThreadName(const char* name) const {
    // The null test must come first, because strstr needs a valid string. A name containing this
    // marker is refused without looking at the symbols, even if a thread of that name exists.
    return name && !std::strstr(name, "_OV613E_") &&
           AnyFunction(*this, name, [](uint32_t k) { return k == KIND_ETPU_THREAD; });
}

// Returns 0 and sets out on a match. On 1, out keeps whatever the caller had in it, so the result
// must be checked before out is used.
int32_t FindScopeSymbolAtAddress(const ETpuLinker& linker, const char* className, int32_t address,
                                 int32_t size, Symbol*& out) {
    for (Symbol* s : ChanFrameMembers(linker, className))
        if (SymbolAddress(s) == address && SizeOf(s) == size) {
            out = s;
            return 0;
        }
    return 1;
}

namespace {

int32_t FindVariableAt(const ETpuLinker& linker, bool engine, int32_t address, int32_t size, Symbol*& out,
                       int32_t& indexed) {
    // Cleared before the search, so indexed is 0 on either result, while out is written only on a
    // match.
    indexed = 0;
    for (Symbol* s : GlobalVariables(linker, engine))
        if (SymbolAddress(s) == address && SizeOf(s) == size) {
            out = s;
            return 0;
        }
    return 1;
}

} // namespace

int32_t FindGlobalVariableAt(const ETpuLinker& linker, int32_t address, int32_t size, Symbol*& out,
                             int32_t& indexed) {
    return FindVariableAt(linker, false, address, size, out, indexed);
}

int32_t FindEngineVariableAt(const ETpuLinker& linker, int32_t address, int32_t size, Symbol*& out,
                             int32_t& indexed) {
    return FindVariableAt(linker, true, address, size, out, indexed);
}

ScopeBlock* FindScopeOfSymbol(const ETpuLinker& linker, const Symbol* symbol) {
    for (const SymbolTable* t : Tables(linker))
        if (ScopeBlock* b = t->FindScopeOfSymbol(symbol))
            return b;
    return nullptr;
}

Symbol* FindClassMemberByName(const ETpuLinker& linker, const char* member, const char* className) {
    if (!member || !*member)
        return nullptr;
    for (Symbol* s : ChanFrameMembers(linker, className))
        if (SameName(s->m_name, member))
            return s;
    return nullptr;
}

Symbol* FindGlobalVariableByName(const ETpuLinker& linker, const char* name) {
    if (!name || !*name)
        return nullptr;
    for (const SymbolTable* t : Tables(linker))
        if (Symbol* s = t->FindGlobal(name))
            return s;
    return nullptr;
}

Symbol* FindEngineVariableByName(const ETpuLinker& linker, const char* name) {
    if (!name || !*name)
        return nullptr;
    for (const SymbolTable* t : Tables(linker))
        if (Symbol* s = t->FindEngineRelByName(name))
            return s;
    return nullptr;
}

// Resolves a name as seen from a labelled block: outward through the enclosing blocks, then the
// members of the class, then the globals. The nearest declaration therefore hides the ones further
// out.
Symbol* FindMemberSymbol(const ETpuLinker& linker, const char* scopeName, const char* member,
                         const char* className) {
    if (!member || !*member || !scopeName || !*scopeName)
        return nullptr;
    const ScopeBlock* scope = nullptr;
    for (const SymbolTable* t : Tables(linker))
        if ((scope = t->FindBlockByLabel(scopeName)) != nullptr)
            break;
    // An unknown scope name ends the search here; neither the class nor the globals are tried in
    // its place.
    if (scope == nullptr)
        return nullptr;
    for (const ScopeBlock* b = scope; b; b = b->m_parent) {
        if (Symbol* s = b->FindParameter(member))
            return s;
        if (Symbol* s = b->FindLocal(member))
            return s;
        // A label of this name hides a static in the same block. The continue steps to the parent
        // block, so the search goes on outward instead of ending.
        if (b->FindLabel(member))
            continue;
        if (Symbol* s = b->FindStatic(member))
            return s;
    }
    if (className && *className)
        if (Symbol* s = FindClassMemberByName(linker, member, className))
            return s;
    return FindGlobalVariableByName(linker, member);
}

SymbolType* FindTypeByName(const ETpuLinker& linker, const char* name, bool tag) {
    if (!name || !*name)
        return nullptr;
    for (const SymbolTable* t : Tables(linker))
        if (SymbolType* type = t->FindTagOrTypeByName(name, tag))
            return type;
    return nullptr;
}

// Inner blocks are searched before outer ones, and the tables only after all of them, so a local
// type hides a file-level type of the same name.
SymbolType* FindSymbolTypeInScopes(const ETpuLinker& linker, const char* name, const ScopeBlock* block,
                                   bool tag) {
    if (!name || !*name)
        return nullptr;
    for (const ScopeBlock* b = block; b; b = b->m_parent)
        for (SymbolType* t = b->m_types; t; t = t->m_nextType) {
            if (!SameName(t->m_name, name))
                continue;
            const bool aggregate =
                t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM;
            const bool member = t->m_kind == KIND_MEMBER || t->m_kind == KIND_BITFIELD;
            // With tag set only a struct, union or enum is taken; without it, anything that is
            // neither one of these nor a member. A struct and a typedef that share a name can thus
            // be told apart, and a member entry is not taken either way.
            if (tag ? aggregate : !aggregate && !member)
                return t;
        }
    return FindTypeByName(linker, name, tag);
}

ScopeBlock* FindFunctionScope(const ETpuLinker& linker, const char* name) {
    for (const SymbolTable* t : Tables(linker))
        if (ScopeBlock* b = t->FindScopeByName(name))
            return b;
    return nullptr;
}

// A null label matches nothing. Out is written only when 0 is returned, and the first entry wins
// if a thread is listed twice.
int32_t FindUserThreadLabel(const ETpuLinker& linker, const char* label, std::string& out) {
    for (const auto& [thread, user] : linker.userThreadLabels)
        if (label && thread == label) {
            out = user;
            return 0;
        }
    return 1;
}

int32_t CountCFunctions(const ETpuLinker& linker) {
    return static_cast<int32_t>(Functions(linker, false).size());
}

std::vector<Symbol*> CollectCFunctions(const ETpuLinker& linker) {
    return Functions(linker, false);
}

std::vector<Symbol*> CollectThreads(const ETpuLinker& linker) {
    return Functions(linker, true);
}

// ------------------------------------------------------------------------------------------------
// Alias symbols

namespace {

// Indexed by size in bytes: 3 gives KIND_SINT24. Slot 0 only fills the gap, since AddAlias refuses
// sizes below 1.
constexpr uint32_t kAliasKinds[5] = {0, KIND_SINT8, KIND_SINT16, KIND_SINT24, KIND_SINT32};

int32_t AddAlias(ETpuLinker& linker, const char* name, int32_t address, int32_t size, const char* className,
                 bool engine, bool channel) {
    // All arguments are checked before anything is allocated, so a return of 1 leaves the symbol
    // table as it was. This also catches the -1 that BitSizeToBytes gives for an unsupported
    // width.
    if (!name || !*name || address < 0 || size < 1 || size > 4 || (channel && (!className || !*className)))
        return 1;
    SymbolTable* global = linker.symbols.GetGlobalTable();
    SymbolType* type = new SymbolType(kAliasKinds[size]);
    type->m_size = size;
    global->AdoptType(type);
    const size_t length = std::strlen(name);
    // The name needs a buffer of its own: MakeChanAlias and its siblings pass the characters of a
    // temporary string, which is gone once the call returns.
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    Symbol* s = new Symbol(copy, 1);
    s->m_type = type;
    s->m_location = address;
    // The flags set here are those the queries filter on: ChanFrameMembers looks for
    // m_isChannelRelative with an owner name, and OfKind for m_isDataVariable with
    // m_isEngineRelative. An alias with the wrong flags would not be found by the search that
    // called for it.
    if (channel) {
        s->m_isChannelRelative = 1;
        const size_t n = std::strlen(className);
        s->m_ownerName.reset(new char[n + 1]);
        std::memcpy(s->m_ownerName.get(), className, n + 1);
    } else {
        s->m_isDataVariable = 1;
        s->m_isEngineRelative = engine ? 1 : 0;
    }
    global->AddSymbol(s);
    return 0;
}

} // namespace

int32_t AddChanAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, const char* className,
                           int32_t size) {
    return AddAlias(linker, name, address, size, className, false, true);
}

int32_t AddGlobalAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, int32_t size) {
    return AddAlias(linker, name, address, size, nullptr, false, false);
}

int32_t AddEngineAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, int32_t size) {
    return AddAlias(linker, name, address, size, nullptr, true, false);
}

// The width is in bits and the address in upper-case hex, so class Foo, address 0x1C and width 24
// give _CHAV_Foo_0x1C_24_. Class, address and width are all in the name, which keeps aliases of
// different accesses apart.
std::string ChanAliasName(const char* className, int32_t address, int32_t width) {
    return LinkFormat("_CHAV_%s_0x%X_%d_", className ? className : "", static_cast<unsigned>(address),
                      static_cast<int>(width));
}

// Address 0x40 and width 8 give _GLAV_0x40_8_ for global data and _ERAV_0x40_8_ for engine data,
// so the same address in the two areas does not clash.
std::string GlobalAliasName(int32_t address, int32_t width, bool engineRelative) {
    return LinkFormat(engineRelative ? "_ERAV_0x%X_%d_" : "_GLAV_0x%X_%d_", static_cast<unsigned>(address),
                      static_cast<int>(width));
}

// Width is in bits and must be 8, 16, 24 or 32. Any other width, a negative address or a missing
// class makes AddChanAliasSymbol return 1, and that is treated as an internal error, not as
// something the caller can handle.
void MakeChanAlias(ETpuLinker& linker, int32_t width, int32_t address, const char* className) {
    if (AddChanAliasSymbol(linker, ChanAliasName(className, address, width).c_str(), address, className,
                           BitSizeToBytes(width)) != 0)
        LinkFatalEnd(LINK_FATAL_INTERNAL,
                     "No channel symbols found in the symbol table at an address\n... but "
                     "also unable to generate a new symbol at that address.");
}

void MakeGlobalAlias(ETpuLinker& linker, int32_t width, int32_t address) {
    if (AddGlobalAliasSymbol(linker, GlobalAliasName(address, width, false).c_str(), address,
                             BitSizeToBytes(width)) != 0)
        LinkFatalEnd(LINK_FATAL_INTERNAL,
                     "No global symbols found in the symbol table at an address\n... but "
                     "also unable to generate a new symbol at that address.");
}

void MakeEngineAlias(ETpuLinker& linker, int32_t width, int32_t address) {
    if (AddEngineAliasSymbol(linker, GlobalAliasName(address, width, true).c_str(), address,
                             BitSizeToBytes(width)) != 0)
        LinkFatalEnd(
            LINK_FATAL_INTERNAL,
            "No engine-relative symbols found in the symbol table at an address\n... but also unable to "
            "generate a new symbol at that address.");
}

// ------------------------------------------------------------------------------------------------
// Type utilities

uint32_t TypeKind(const SymbolType* type) {
    // A missing type, or typedefs that lead to none, counts as void, so callers can compare the
    // kind without a null test.
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    return t ? t->m_kind : KIND_VOID;
}

uint32_t SymbolTypeKind(const Symbol* symbol) {
    return TypeKind(symbol ? symbol->m_type : nullptr);
}

const SymbolType* BaseType(const SymbolType* type) {
    return SymbolType::SkipTypedefs(type);
}

const SymbolType* SymbolBaseType(const Symbol* symbol) {
    return BaseType(symbol ? symbol->m_type : nullptr);
}

// Strips the array dimensions and the typedefs between them: an array of 3 arrays of 4 sint16
// gives sint16. A bit array counts as an element in itself and is returned whole.
const SymbolType* ElementBaseType(const SymbolType* type) {
    const SymbolType* t = BaseType(type);
    // The guard ends the loop after 64 levels, so a chain of types that leads back to itself
    // cannot hang the linker.
    for (int32_t guard = 0; t && (t->m_kind == KIND_ARRAY || t->m_kind == KIND_BOOL_BIT_ARRAY) && guard < 64;
         ++guard) {
        if (t->m_kind == KIND_BOOL_BIT_ARRAY)
            break;
        t = BaseType(t->m_baseType);
    }
    return t;
}

// Multiplies the lengths of all dimensions: [3][4] gives 1 * 3 * 4 = 12. A type that is not an
// array counts as one element, and a dimension of length 0 makes the whole count 0.
int32_t ArrayElementCount(const SymbolType* type) {
    int32_t count = 1;
    const SymbolType* t = BaseType(type);
    for (int32_t guard = 0; t && t->m_kind == KIND_ARRAY && guard < 64; ++guard) {
        count *= t->m_length;
        t = BaseType(t->m_baseType);
    }
    return count;
}

namespace {

// Every typedef, array and member step on the way down uses one level, so this limits the whole
// path and not just the nesting of structs.
constexpr int32_t kAggregateDepth = 25;

bool IsAggregate(const SymbolType* t) {
    return t && (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM);
}

// Calls f for an aggregate before its members, so an outer type is reported ahead of the types it
// contains. Via is the typedef that names the aggregate directly, or null: with a typedef A of a
// typedef B of a struct, each step replaces via, and f gets B.
void WalkAggregates(const SymbolType* type, const SymbolType* via, int32_t depth,
                    const std::function<void(const SymbolType*, const SymbolType*)>& f) {
    if (type == nullptr || depth > kAggregateDepth)
        return;
    if (type->m_kind == KIND_TYPEDEF) {
        WalkAggregates(type->m_baseType, type, depth + 1, f);
        return;
    }
    if (IsAggregate(type)) {
        f(type, via);
        // An enum is reported but not entered, as its list holds no further aggregates to look
        // for.
        if (type->m_kind == KIND_ENUM)
            return;
        for (const SymbolType* m = type->m_nextMember; m; m = m->m_nextMember)
            WalkAggregates(m->m_baseType, nullptr, depth + 1, f);
        return;
    }
    // Pointers are not followed. A struct that points to its own kind therefore does not recurse,
    // and a type reached only through a pointer is not reported.
    if (type->m_kind == KIND_ARRAY || type->m_kind == KIND_MEMBER || type->m_kind == KIND_BITFIELD)
        WalkAggregates(type->m_baseType, nullptr, depth + 1, f);
}

void WalkSymbols(const std::vector<Symbol*>& symbols, const std::vector<bool>& excluded,
                 const std::function<void(const SymbolType*, const SymbolType*)>& f) {
    for (size_t i = 0; i < symbols.size(); ++i) {
        // The excluded list is matched by index and may be shorter than symbols; entries past its
        // end count as included, so an empty list excludes nothing.
        if (symbols[i]->m_declarationOnly || (i < excluded.size() && excluded[i]))
            continue;
        WalkAggregates(symbols[i]->m_type, nullptr, 0, f);
    }
}

} // namespace

// Counts every visit, repeats included: two variables of the same struct count as 2 although
// CollectAggregateTypes lists the struct once. The number is thus an upper limit for that list,
// not its length.
int32_t CountAggregateTypes(const std::vector<Symbol*>& symbols, const std::vector<bool>& excluded) {
    int32_t n = 0;
    WalkSymbols(symbols, excluded, [&](const SymbolType*, const SymbolType*) { ++n; });
    return n;
}

std::vector<Aggregate_Use> CollectAggregateTypes(const std::vector<Symbol*>& symbols,
                                                 const std::vector<bool>& excluded, size_t max) {
    std::vector<Aggregate_Use> out;
    WalkSymbols(symbols, excluded, [&](const SymbolType* t, const SymbolType* via) {
        if (out.size() >= max)
            return;
        // Types are compared by pointer, so two separate type objects with the same name both stay
        // in. The first use decides which typedef is kept in via.
        for (const Aggregate_Use& u : out)
            if (u.type == t)
                return;
        out.push_back({t, via});
    });
    return out;
}

// Turns a field's bit offset in its structure into the byte offset of the storage unit that holds
// it and the bit offset within that unit. The unit's size is that of the field's base type, and
// m_wordOffset of the structure shifts the units of 2 and 3 bytes. A null member gives 0 and 0.
void BitFieldPosition(const SymbolType* member, const SymbolType* structure, int32_t& unitOffset,
                      int32_t& bitOffset) {
    int32_t b = member ? member->m_offset : 0;
    const int32_t size = member && member->m_baseType ? member->m_baseType->m_size : 0;
    const int32_t p = structure ? structure->m_wordOffset : 0;
    int32_t unit = 0;
    switch (size) {
    case 1:
        // Single-byte units need no alignment: bit 13 is in byte 1 at bit 5.
        unit = b / 8;
        b %= 8;
        break;
    case 2:
        // In a structure that starts at an odd byte, the first even address is one byte in, so the
        // count of 16-bit units starts there. With p = 1 and b = 24: unit 1 and b 16, then one
        // more unit, giving unit 3 and bit 0.
        if (p % 2 != 0) {
            unit = 1;
            b -= 8;
        }
        if (b >= 16) {
            unit += 2 * (b / 16);
            b %= 16;
        }
        break;
    case 3:
        // Each case moves to the next place where p + unit leaves 1 when divided by 4: p = 0 gives
        // unit 1, p = 2 gives 3 and p = 3 gives 2. With p = 1 the structure already starts there.
        // The bit offset drops by 8 for each byte skipped.
        switch (p) {
        case 0:
            unit = 1;
            b -= 8;
            break;
        case 2:
            unit = 3;
            b -= 24;
            break;
        case 3:
            unit = 2;
            b -= 16;
            break;
        default:
            break;
        }
        if (b >= 24) {
            // Three-byte units lie four bytes apart, with one byte between them that they do not
            // use. For p = 0 and an offset of 45, b is 37 and unit 1; k = (37 + 8) / 32 = 1, so
            // unit becomes 5 and b becomes 5.
            const int32_t k = (b + 8) / 32;
            unit += 4 * k;
            b -= 32 * k;
        }
        break;
    default:
        // Whole 32-bit units for a 4-byte field; any other size counts in bytes.
        if (size == 4) {
            // Bit 40 gives 4 * (40 / 32) = 4 and bit 8, so the field is in the second word.
            unit = 4 * (b / 32);
            b %= 32;
        } else {
            unit = b / 8;
            b %= 8;
        }
        break;
    }
    unitOffset = unit;
    bitOffset = b;
}

int32_t BitSizeToBytes(int32_t bits) {
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        // No valid size is negative, so callers can pass this straight on to AddAlias, which
        // refuses it.
        return -1;
    }
}

// Without scalar the name tells the kind of type, such as struct or pointer. With scalar it names
// the plain type to access the value with: arrays and structures are followed down to their first
// element, and pointers and bit arrays become uint24. Typedefs are followed in both modes, and a
// chain longer than 64 steps ends as unknown.
std::string GetCTypeName(const SymbolType* type, bool scalar) {
    for (int32_t guard = 0; guard < 64; ++guard) {
        if (type == nullptr)
            return "void";
        switch (type->m_kind) {
        case KIND_VOID:
            return "void";
        case KIND_BIT:
            return scalar ? "uint8" : "bool";
        case KIND_SINT8:
        case KIND_SCHAR:
            return "sint8";
        case KIND_UINT8:
        case KIND_UCHAR:
            return "uint8";
        case KIND_SINT16:
            return "sint16";
        case KIND_UINT16:
            return "uint16";
        case KIND_SINT24:
            return "sint24";
        case KIND_UINT24:
            return "uint24";
        case KIND_SINT32:
            return "sint32";
        case KIND_UINT32:
            return "uint32";
        case KIND_SINT64:
            return "sint64";
        case KIND_UINT64:
            return "uint64";
        case KIND_FLOAT:
            return "float";
        case KIND_DOUBLE:
            return "double";
        case KIND_SFRACT8:
            return "sfract8";
        case KIND_UFRACT8:
            return "ufract8";
        case KIND_SFRACT16:
            return "sfract16";
        case KIND_UFRACT16:
            return "ufract16";
        case KIND_SFRACT24:
            return "sfract24";
        case KIND_UFRACT24:
            return "ufract24";
        case KIND_SFRACT32:
            return "sfract32";
        case KIND_UFRACT32:
            return "ufract32";
        case KIND_SACCUM8_7:
            return "saccum8_7";
        case KIND_UACCUM8_8:
            return "uaccum8_8";
        case KIND_SACCUM8_15:
            return "saccum8_15";
        case KIND_UACCUM8_16:
            return "uaccum8_16";
        case KIND_POINTER:
            return scalar ? "uint24" : "pointer";
        case KIND_ARRAY:
            if (!scalar)
                return "array";
            type = type->m_baseType;
            continue;
        case KIND_STRUCT:
        case KIND_UNION: {
            if (!scalar)
                return type->m_kind == KIND_STRUCT ? "struct" : "union";
            // Looks for the member at the lowest byte offset, since the list need not be in
            // address order. The comparison is strict, so among members at the same offset the
            // first listed wins: a union of uint32 and sint8, in that order, gives uint32.
            const SymbolType* lowest = nullptr;
            int32_t lowestAt = 999;
            for (const SymbolType* m = type->m_nextMember; m; m = m->m_nextMember) {
                int32_t at = m->m_offset;
                // A bit field's m_offset counts bits, so it is turned into the byte offset of its
                // unit before being compared with the other members' byte offsets.
                if (m->m_kind == KIND_BITFIELD) {
                    int32_t bit = 0;
                    BitFieldPosition(m, type, at, bit);
                }
                if (at < lowestAt) {
                    lowestAt = at;
                    lowest = m;
                }
            }
            if (lowest == nullptr)
                return "void";
            type = lowest->m_baseType;
            continue;
        }
        case KIND_ENUM:
            // An enum is named as the signed integer of its size, with or without scalar; the word
            // enum appears only for a size outside 1 to 4.
            switch (type->m_size) {
            case 1:
                return "sint8";
            case 2:
                return "sint16";
            case 3:
                return "sint24";
            case 4:
                return "sint32";
            default:
                return "enum";
            }
        case KIND_TYPEDEF:
            type = type->m_baseType;
            continue;
        case KIND_FUNCTION:
            return "function";
        case KIND_LABEL:
            return "label";
        case KIND_BOOL_BIT_ARRAY:
            return scalar ? "uint24" : "bit_array";
        default:
            return "unknown";
        }
    }
    return "unknown";
}

// ------------------------------------------------------------------------------------------------
// Memory usage

namespace {

// Finds the end of the highest variable instead of adding up sizes, so gaps count and overlapping
// variables are not counted twice. If the last one is at 0x15 with 2 bytes, the end is 0x17 and
// the result 0x18; with no variables it is 0.
int32_t DataSize(const ETpuLinker& linker, bool engine) {
    int32_t end = 0;
    for (const Symbol* s : GlobalVariables(linker, engine)) {
        // Symbols without storage in this area must not raise the end: declarations, unallocated
        // variables, labels and scratchpad variables.
        if (s->m_declarationOnly || s->m_notAllocated || IsLabelTyped(s) || s->m_isScratchpad)
            continue;
        end = std::max(end, SymbolAddress(s) + SizeOf(s));
    }
    return RoundUp(end, 4);
}

} // namespace

int32_t GetGlobalDataSize(const ETpuLinker& linker) {
    return DataSize(linker, false);
}

int32_t GetEngineDataSize(const ETpuLinker& linker) {
    return DataSize(linker, true);
}

int32_t GetChanFrameSize(const ETpuLinker& linker, const char* className) {
    // -1 marks a null or undeclared class, unlike a declared class without members, whose size is
    // 0.
    if (!className || linker.declaredClassNames.find(className, nullptr) != 0)
        return -1;
    int32_t end = 0;
    for (const Symbol* s : ChanFrameMembers(linker, className)) {
        // A negative m_location is taken as no place in the frame. The test is on the symbol's own
        // location, before SymbolAddress adds that of an enclosing symbol or alias parent.
        if (s->m_declarationOnly || s->m_notAllocated || IsLabelTyped(s) || s->m_location < 0)
            continue;
        end = std::max(end, SymbolAddress(s) + SizeOf(s));
    }
    // Frames are rounded to 8 bytes where the global and engine areas use 4: a frame that ends at
    // 12 takes 16.
    return RoundUp(end, 8);
}

// ------------------------------------------------------------------------------------------------
// Host-interface keywords

namespace {

struct Keyword_Row {
    const char* keyword;
    int32_t id;
};
// The order of rows does not affect a lookup, since only a whole word matches. The ids follow
// neither the row order nor an unbroken sequence, and 0 must stay free because the lookup returns
// it for no match.
constexpr Keyword_Row kHostMacroKeywords[] = {
    {"code", 3},
    {"code32", 4},
    {"codeimagesize", 5},
    {"engineinit", 6},
    {"engineinit32", 7},
    {"entrybase", 8},
    {"entrytype", 9},
    {"filename", 10},
    {"functionframeram", 11},
    {"functionnumber", 12},
    {"enginedatasize", 13},
    {"globaldatasize", 14},
    {"globalimage", 15},
    {"globalimage32", 16},
    {"globalinit", 17},
    {"globalinit32", 18},
    {"globals", 19},
    {"literal", 20},
    {"maxrom", 21},
    {"misc", 22},
    {"names", 23},
    {"params", 24},
    {"ram", 25},
    {"sizeof", 26},
    {"staticinit", 27},
    {"staticinit32", 28},
    {"location", 29},
    {"functionname", 30},
    {"autodefinename", 1},
    {"chanframebase", 2},
    {"entry", 33},
    {"entrytables", 34},
    {"function", 35},
    {"imagesize", 36},
    {"parameterram", 38},
    {"symboltable", 39},
    {"type", 40},
    {"engine", 41},
};
// A row added or removed must be matched by a change of this count, which turns an accidental edit
// of the table into a build error.
static_assert(std::size(kHostMacroKeywords) == 38);

} // namespace

// The keyword must stand at the very start of text, in lower case, but may be followed by more.
// For code32( the row code matches four characters, is refused because 3 follows, and the row
// code32 then gives 4; codeimage gives 0.
int32_t LookupHostMacroKeyword(const char* text) {
    if (text == nullptr)
        return 0;
    for (const Keyword_Row& row : kHostMacroKeywords) {
        const size_t n = std::strlen(row.keyword);
        if (std::strncmp(text, row.keyword, n) != 0)
            continue;
        // Reading text[n] stays inside the string, as n characters have matched and the terminator
        // comes next at the earliest. The cast is needed because isalnum is undefined for negative
        // char values.
        const unsigned char next = static_cast<unsigned char>(text[n]);
        if (!std::isalnum(next) && next != '_')
            return row.id;
    }
    return 0;
}

// The reverse lookup, which gives null for an id without a row, such as 0 or 31.
const char* HostMacroKeywordName(int32_t id) {
    for (const Keyword_Row& row : kHostMacroKeywords)
        if (row.id == id)
            return row.keyword;
    return nullptr;
}
