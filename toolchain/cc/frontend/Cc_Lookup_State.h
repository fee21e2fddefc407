#pragma once
// What name lookup reads of the parser's state: the scope chain, the open parameter-list levels,
// the selected class, the file's name and function indexes, and the index of the types in the
// global and source-file tables. The declaring steps keep it; tests set it directly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Name_Table.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/ParseNode.h"

class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolTableManager;

// One parameter of an open parameter list.
struct ParamInfo {
    Symbol* symbol = nullptr;
    // Declarations: the parameter's type (the symbol's, or the only record of an unnamed one).
    SymbolType* type = nullptr;
};

struct Cc_Name_Hash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Name → the first entry entered under it.
template <class T> class Cc_First_Index {
public:
    // False, and the index unchanged, when the name has an entry already or is missing.
    bool Add(const char* name, T* entry) {
        if (!name || !entry)
            return false;
        bool made = false;
        T*& slot = m_entries.Insert(name, made);
        if (made)
            slot = entry;
        return made;
    }
    T* Find(const char* name) const {
        if (!name)
            return nullptr;
        T* const* entry = m_entries.Find(name);
        return entry ? *entry : nullptr;
    }
    size_t Size() const { return m_entries.Size(); }
    void Clear() { m_entries.Clear(); }

private:
    Name_Table<T*> m_entries;
};

// The named types of the manager's global table and of every source-file table by name, each name's
// records in list order (the global table first, then the file tables in order, each list newest
// first), so a search at file level reads a handful of records instead of every type of the file.
// Types enter a table's list only at its front, so Sync finds what was entered since it last ran;
// a type that changes its name is re-filed through Renamed.
class Cc_Type_Index {
public:
    void Sync(SymbolTableManager& tables) {
        if (!InStep(tables))
            Refile(tables);
    }
    // The first record of that name, in list order, that accept takes; null when none.
    template <class F> SymbolType* First(const char* name, F&& accept) const;
    // The type's name was oldName (null: it had none) and is its m_name now.
    void Renamed(SymbolType* type, const char* oldName);
    size_t Size() const { return m_keys.size(); }

private:
    struct Entry {
        SymbolType* type;
        int32_t rank; // 0 the global table, then the file tables in order
        int64_t order;
    };
    struct Table {
        const SymbolTable* table;
        const SymbolType* head; // the list's front when last synchronised
        int64_t front;          // order of that front; newer records get lower ones
    };

    // Names are filed under a few bits of their length and end letters: a name whose bit is clear
    // has no records, and most identifiers a scanner asks about are no type's name.
    static constexpr size_t NAME_BITS = 4096;
    static size_t NameBit(const char* name) {
        const size_t n = std::strlen(name);
        const auto first = static_cast<unsigned char>(name[0]);
        const auto last = static_cast<unsigned char>(n ? name[n - 1] : 0);
        return (n * 131u + first * 31u + last) % NAME_BITS;
    }
    bool MayBeFiled(const char* name) const {
        const size_t bit = NameBit(name);
        return (m_filed[bit / 64] >> (bit % 64)) & 1u;
    }
    // True when no table was added, replaced or given a type since the last Sync.
    bool InStep(SymbolTableManager& tables) const;
    void Refile(SymbolTableManager& tables);
    void Insert(SymbolType* type, int32_t rank, int64_t order);
    void Remove(SymbolType* type, const char* name);
    void Clear();

    uint64_t m_filed[NAME_BITS / 64] = {};
    std::vector<Table> m_tables;
    std::unordered_map<std::string, std::vector<Entry>, Cc_Name_Hash, std::equal_to<>> m_byName;
    // Every indexed record with its place, named or not.
    std::unordered_map<const SymbolType*, Entry> m_keys;
};

struct Cc_Lookup_State {
    static constexpr int32_t PARAMETER_LEVELS = 20;

    // The innermost open parameter list, or null (also for a list beyond the twenty levels).
    const ParseStack<ParamInfo>* InnermostParameterLevel() const {
        return parameterLevel >= 0 && parameterLevel < PARAMETER_LEVELS && parameterOverflow == 0
                   ? &parameterLevels[parameterLevel]
                   : nullptr;
    }

    // Null at file level; each scope links to the enclosing one through its parent.
    ScopeBlock* currentScope = nullptr;
    // The _eTPU_class selected for Class::member references, or null.
    SymbolType* selectedClass = nullptr;
    ParseStack<ParamInfo> parameterLevels[PARAMETER_LEVELS];
    int32_t parameterLevel = -1;
    // Lists opened beyond the twenty levels, still open (w45func): each close matches its open.
    int32_t parameterOverflow = 0;
    Cc_First_Index<Symbol> nameIndex;
    Cc_First_Index<Symbol> functionIndex;
    Cc_Type_Index types;
};

template <class F> SymbolType* Cc_Type_Index::First(const char* name, F&& accept) const {
    if (!name || !MayBeFiled(name))
        return nullptr;
    const auto it = m_byName.find(std::string_view(name));
    if (it == m_byName.end())
        return nullptr;
    // A record renamed without telling the index no longer answers to its old name.
    for (const Entry& e : it->second)
        if (e.type->m_name && std::strcmp(e.type->m_name, name) == 0 && accept(e.type))
            return e.type;
    return nullptr;
}
