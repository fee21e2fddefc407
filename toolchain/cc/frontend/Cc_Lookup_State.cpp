/*
 * Keeps an index of types in step with the type lists of the global and file tables, so that
 * lookups need not walk those lists. Sync asks InStep, and when a list's front or the set of
 * tables has changed, Refile adds the new records or starts again from nothing. Insert keeps each
 * name's bucket sorted by rank and order, which lets First stop at the first entry it accepts. A
 * rename leaves a list's front as it was, so it has to be announced through Renamed.
 */
#include "toolchain/cc/frontend/Cc_Lookup_State.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

// Rank decides first, so a global-table entry with order -1 comes before a file-table entry with
// order -5.
bool Before(int32_t rankA, int64_t orderA, int32_t rankB, int64_t orderB) {
    return rankA != rankB ? rankA < rankB : orderA < orderB;
}

} // namespace

void Cc_Type_Index::Clear() {
    std::fill(std::begin(m_filed), std::end(m_filed), 0);
    m_tables.clear();
    m_byName.clear();
    m_keys.clear();
}

void Cc_Type_Index::Insert(SymbolType* type, int32_t rank, int64_t order) {
    // Unnamed records are remembered too, so that Renamed can file them once they get a name.
    m_keys[type] = Entry{type, rank, order};
    if (!type->m_name)
        return;
    const size_t bit = NameBit(type->m_name);
    // First takes a clear bit to mean no records. For Foo the sum is 393 + 2170 + 111 = 2674,
    // which is bit 50 of word 41.
    m_filed[bit / 64] |= uint64_t{1} << (bit % 64);
    std::vector<Entry>& bucket = m_byName[type->m_name];
    const auto at = std::find_if(bucket.begin(), bucket.end(),
                                 [&](const Entry& e) { return Before(rank, order, e.rank, e.order); });
    bucket.insert(at, Entry{type, rank, order});
}

void Cc_Type_Index::Remove(SymbolType* type, const char* name) {
    if (!name)
        return;
    const auto it = m_byName.find(std::string_view(name));
    if (it == m_byName.end())
        return;
    std::vector<Entry>& bucket = it->second;
    bucket.erase(std::remove_if(bucket.begin(), bucket.end(), [&](const Entry& e) { return e.type == type; }),
                 bucket.end());
    // The name's bit stays set, since other names may share it; a stale bit only costs a search
    // that finds nothing.
    if (bucket.empty())
        m_byName.erase(it);
}

bool Cc_Type_Index::InStep(SymbolTableManager& tables) const {
    const SymbolTable* global = tables.GetGlobalTable();
    const int32_t files = tables.CountTables();
    if (m_tables.size() != static_cast<size_t>(files) + 1 || m_tables[0].table != global ||
        m_tables[0].head != global->m_types)
        return false;
    // Asked on every lookup: the tables are read in place, not collected.
    for (int32_t i = 0; i < files; ++i) {
        const Table& known = m_tables[static_cast<size_t>(i) + 1];
        const SymbolTable* table = tables.FileTable(i);
        if (known.table != table || known.head != table->m_types)
            return false;
    }
    return true;
}

void Cc_Type_Index::Refile(SymbolTableManager& tables) {
    std::vector<SymbolType*> fresh;
    for (bool again = true; again;) {
        again = false;
        int32_t index = 0;
        SymbolTable* table = tables.GetGlobalTable();
        tables.InitTableIndex(index);
        for (int32_t rank = 0; table; ++rank) {
            if (static_cast<size_t>(rank) == m_tables.size())
                m_tables.push_back(Table{table, nullptr, 0});
            Table& known = m_tables[static_cast<size_t>(rank)];
            if (known.table != table) {
                Clear();
                again = true;
                break;
            }
            if (table->m_types != known.head) {
                fresh.clear();
                const SymbolType* t = table->m_types;
                for (; t && t != known.head; t = t->m_nextType)
                    fresh.push_back(const_cast<SymbolType*>(t));
                // The remembered front left the list: only a full walk gives the order again.
                if (!t && known.head) {
                    // Clear empties m_tables, which known refers into, so the loop is left at once
                    // and the pass restarts.
                    Clear();
                    again = true;
                    break;
                }
                // New records go below the old front: three types in a fresh table get orders -3,
                // -2 and -1, and two entered later get -5 and -4, so nothing is renumbered.
                const int64_t base = known.front - static_cast<int64_t>(fresh.size());
                for (size_t i = 0; i < fresh.size(); ++i)
                    Insert(fresh[i], rank, base + static_cast<int64_t>(i));
                known.front = base;
                known.head = table->m_types;
            }
            if (tables.NextTableByIndex(index, table) != 0)
                table = nullptr;
        }
    }
}

void Cc_Type_Index::Renamed(SymbolType* type, const char* oldName) {
    const auto it = m_keys.find(type);
    if (it == m_keys.end())
        return;
    // The old place is kept so that the record stays in list order under its new name.
    const Entry place = it->second;
    Remove(type, oldName);
    Insert(type, place.rank, place.order);
}
