/*
 * Spreads queries over one global table and a list of per-file tables, and owns both along with
 * raw buffers, string tables and state machine tables. Most lookups are a small function passed to
 * ForEachTable, which stops at the first hit or runs through all tables to add up or compare. The
 * collecting methods here set the caller's count to zero and let each table append to it. Removal
 * needs an order across tables, because blocks and aliases can refer to symbols of another table.
 */
#include "engine/debuginfo/SymbolTableManager.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"

namespace {

// Room for the local arrays of the lookups by function number. It is passed as the maximum, so the
// collection stops there.
constexpr int32_t FUNCTION_SYMBOL_ROOM = 512;

bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

} // namespace

// Visits the global table first and then the file tables in the order they were added. The
// function returns true to stop, and that result is passed on. So on equal hits the global table
// wins. The cast is needed because const lookups hand out pointers to tables that can be changed.
template <class F> bool SymbolTableManager::ForEachTable(F&& f) const {
    if (f(const_cast<SymbolTable*>(&m_globalTable)))
        return true;
    for (const auto& table : m_fileTables)
        if (f(table.get()))
            return true;
    return false;
}

SymbolTableManager::SymbolTableManager() = default;

SymbolTableManager::~SymbolTableManager() {
    // The blocks of all tables go before the globals of any. A block may name a function symbol
    // that another table owns, and it must still be there while the block is destroyed.
    m_globalTable.DeleteBlocks();
    for (auto& table : m_fileTables)
        table->DeleteBlocks();
    for (auto& table : m_fileTables)
        table.reset();
    m_fileTables.clear();
    m_buffers.clear();
    while (m_stateMachines != nullptr) {
        // The next pointer is read before the delete, as it lies in the object that goes.
        StateMachineDebugTable* next = m_stateMachines->m_next;
        delete m_stateMachines;
        m_stateMachines = next;
    }
}

// Searches the file tables only. When the path has no full form, a table matches by its exact text
// alone.
SymbolTable* SymbolTableManager::FindTable(const char* path) const {
    if (path == nullptr)
        return nullptr;
    // The path's full form is made once, not once per table: each costs a call to the host.
    std::string full;
    const bool hasFull = SymbolTable::FullPathOf(path, full);
    for (const auto& table : m_fileTables)
        if (SymbolTable::IsSameFile(table->GetFileName(), path, hasFull ? &full : nullptr))
            return table.get();
    return nullptr;
}

// Does not look for an existing table of that path, so call FindTable first if one must not be
// doubled. The pointer stays good while further tables are added, because the list holds owners
// and the tables themselves do not move. Null means that memory ran out.
SymbolTable* SymbolTableManager::AddTable(const char* path) {
    std::unique_ptr<SymbolTable> table(new (std::nothrow) SymbolTable(path));
    if (!table)
        return nullptr;
    try {
        m_fileTables.push_back(std::move(table));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_fileTables.back().get();
}

// Starts the walk that NextTable continues. The position is kept in the manager, so there can be
// only one such walk at a time; NextTableByIndex leaves the position to the caller.
SymbolTable* SymbolTableManager::FirstTable() {
    m_cursor = 0;
    return m_fileTables.empty() ? nullptr : m_fileTables[0].get();
}

SymbolTable* SymbolTableManager::NextTable() {
    // The cursor stops at the size of the list, so calls after the end go on returning null.
    if (m_cursor < m_fileTables.size())
        ++m_cursor;
    return m_cursor < m_fileTables.size() ? m_fileTables[m_cursor].get() : nullptr;
}

// Steps first and reads afterwards, so a walk starts with index -1 to get table 0. The result is 0
// for a table and 1 at the end, where the table is set to null. The global table is not part of
// the walk.
int32_t SymbolTableManager::NextTableByIndex(int32_t& index, SymbolTable*& table) const {
    ++index;
    if (index >= 0 && static_cast<size_t>(index) < m_fileTables.size()) {
        table = m_fileTables[static_cast<size_t>(index)].get();
        return 0;
    }
    table = nullptr;
    return 1;
}

// There is no maximum: the array must have room for all file tables.
int32_t SymbolTableManager::CollectTables(SymbolTable** tables) const {
    int32_t n = 0;
    for (const auto& table : m_fileTables)
        tables[n++] = table.get();
    return n;
}

// Takes the table over in any case. When the list cannot grow, the text is freed and the result is
// false.
bool SymbolTableManager::SetStringTable(std::unique_ptr<char[]> table) {
    if (!table)
        return false;
    try {
        m_stringTables.push_back(std::move(table));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Drops file tables that hold nothing or whose error handler source cannot be opened. The others
// keep their order and their addresses, but a pointer to a dropped table is dead afterwards.
void SymbolTableManager::Prune() {
    std::vector<std::unique_ptr<SymbolTable>> kept;
    // Reserving first means that running out of memory shows up before any table has been moved.
    kept.reserve(m_fileTables.size());
    for (auto& table : m_fileTables) {
        if (table->IsEmpty() || table->IsMissingErrorHandlerSource())
            table.reset();
        else
            kept.push_back(std::move(table));
    }
    m_fileTables = std::move(kept);
    // The old position means nothing in the new list. At the end, NextTable returns null until
    // FirstTable starts a new walk.
    m_cursor = m_fileTables.size();
}

void SymbolTableManager::PruneEmptyBlocks() {
    ForEachTable([](SymbolTable* t) {
        t->PruneEmptyBlocks();
        return false;
    });
}

// The global table keeps its lines; only the file tables are cleared.
void SymbolTableManager::ClearAllLines() {
    for (auto& table : m_fileTables)
        table->ClearLines();
}

void SymbolTableManager::ResolveAllAliases() {
    // Every location is folded before any alias symbol goes.
    ForEachTable([](SymbolTable* t) {
        t->ResolveAliases();
        return false;
    });
    // An alias parent may sit in a different table from its alias, which is why this is a second
    // pass over all tables and not a second step in the first pass.
    ForEachTable([](SymbolTable* t) {
        t->RemoveAliasSymbols();
        return false;
    });
}

// Returns 1 when found and 0 when not, the reverse of the methods here that return 0 for success.
// On a miss the block is null and the table is left as it was.
int32_t SymbolTableManager::FindScopeByAddress(uint32_t a, SymbolTable*& table, ScopeBlock*& block) const {
    block = nullptr;
    const bool found = ForEachTable([&](SymbolTable* t) {
        block = t->FindScope(a);
        if (block != nullptr)
            table = t;
        return block != nullptr;
    });
    return found ? 1 : 0;
}

// Looks in the file tables only, so a block of the global table is not reported here. On a miss
// the table argument is not written.
bool SymbolTableManager::FindInnermostScopeByAddress(uint32_t a, SymbolTable*& table,
                                                     ScopeBlock*& block) const {
    block = nullptr;
    for (const auto& t : m_fileTables) {
        block = t->FindInnermostScope(a);
        if (block != nullptr) {
            table = t.get();
            return true;
        }
    }
    return false;
}

// Asks the file tables first and the global table last, the other way round from ForEachTable, so
// a file table wins when both cover the address.
SymbolTable* SymbolTableManager::FindTableByAddress(uint32_t a) const {
    for (const auto& t : m_fileTables)
        if (t->FindInnermostScope(a) != nullptr)
            return t.get();
    if (m_globalTable.FindInnermostScope(a) != nullptr)
        return const_cast<SymbolTable*>(&m_globalTable);
    return nullptr;
}

bool SymbolTableManager::FindScopeByFunctionNum(int32_t n, ScopeBlock*& block) const {
    ScopeBlock* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindScopeByFunctionNum(n);
        return found != nullptr;
    });
    // The caller's block is written only on a hit, unlike in the two address lookups, which set it
    // to null at the start.
    if (found != nullptr)
        block = found;
    return found != nullptr;
}

Symbol* SymbolTableManager::FindFunctionSymbolByNum(int32_t n) const {
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindFunctionSymbolByNum(n);
        return found != nullptr;
    });
    return found;
}

// Resets all three results and then runs through every table without stopping, as the symbols for
// one number can be spread over several. The function symbol and the block are handed from table
// to table by reference.
void SymbolTableManager::FindSymbolsByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol,
                                                  ScopeBlock*& block, int32_t& count, int32_t max) const {
    count = 0;
    functionSymbol = nullptr;
    block = nullptr;
    ForEachTable([&](SymbolTable* t) {
        t->CollectSymbolsByFunctionNum(n, symbols, functionSymbol, block, count, max);
        return false;
    });
}

// Runs the full collection just for the function symbol; the gathered symbols are not used.
// Returns 0 with a name that belongs to the symbol and lives as long as it does, or 1 with the
// fixed text "UNKNOWN", so the name can be printed in both cases.
int32_t SymbolTableManager::GetFunctionNumName(int32_t n, const char*& name) const {
    Symbol* symbols[FUNCTION_SYMBOL_ROOM];
    Symbol* functionSymbol = nullptr;
    ScopeBlock* block = nullptr;
    int32_t count = 0;
    FindSymbolsByFunctionNum(n, symbols, functionSymbol, block, count, FUNCTION_SYMBOL_ROOM);
    if (functionSymbol != nullptr && functionSymbol->m_name != nullptr) {
        name = functionSymbol->m_name;
        return 0;
    }
    name = "UNKNOWN";
    return 1;
}

Symbol* SymbolTableManager::FindSymbolByFunctionNumAndName(int32_t n, const char* name) const {
    Symbol* symbols[FUNCTION_SYMBOL_ROOM];
    Symbol* functionSymbol = nullptr;
    ScopeBlock* block = nullptr;
    int32_t count = 0;
    FindSymbolsByFunctionNum(n, symbols, functionSymbol, block, count, FUNCTION_SYMBOL_ROOM);
    // The first match in collection order wins, so a symbol from the global table comes before one
    // from a file.
    for (int32_t i = 0; i < count; ++i)
        if (SameName(symbols[i]->m_name, name))
            return symbols[i];
    return nullptr;
}

// A null name could match nothing, so it is turned away before the tables are walked.
Symbol* SymbolTableManager::FindGlobalByName(const char* name) const {
    if (name == nullptr)
        return nullptr;
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindGlobal(name);
        return found != nullptr;
    });
    return found;
}

Symbol* SymbolTableManager::FindSymbolByAddress(uint32_t a) const {
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindSymbolByAddress(a);
        return found != nullptr;
    });
    return found;
}

// Differs from FindSymbolByAddress in its rules: it applies the class and the name filter of the
// nearest search and does not test for relative symbols. The first table with a match ends the
// search.
Symbol* SymbolTableManager::FindSymbolAtAddress(uint32_t a, int32_t symbolClass) const {
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindNearestSymbol(a, symbolClass, NEAREST_AT);
        return found != nullptr;
    });
    return found;
}

// A hit in one table does not end the search, because another may hold a closer symbol. For 0x100,
// with 0x80 from one table and 0xF0 from the next, the result is 0xF0. On a tie the earlier
// table's symbol stays. Addresses compare unsigned, as they do within a table.
Symbol* SymbolTableManager::FindSymbolBelowAddress(uint32_t a, int32_t symbolClass) const {
    Symbol* best = nullptr;
    ForEachTable([&](SymbolTable* t) {
        Symbol* s = t->FindNearestSymbol(a, symbolClass, NEAREST_BELOW);
        if (s != nullptr && (best == nullptr ||
                             static_cast<uint32_t>(s->m_location) > static_cast<uint32_t>(best->m_location)))
            best = s;
        return false;
    });
    return best;
}

// The mirror of FindSymbolBelowAddress: the lowest of the tables' answers wins, and a symbol at
// the address itself is not a candidate.
Symbol* SymbolTableManager::FindSymbolAboveAddress(uint32_t a, int32_t symbolClass) const {
    Symbol* best = nullptr;
    ForEachTable([&](SymbolTable* t) {
        Symbol* s = t->FindNearestSymbol(a, symbolClass, NEAREST_ABOVE);
        if (s != nullptr && (best == nullptr ||
                             static_cast<uint32_t>(s->m_location) < static_cast<uint32_t>(best->m_location)))
            best = s;
        return false;
    });
    return best;
}

// The count starts from zero here, while the tables append to it. Once it reaches the maximum, the
// tables' own walks add nothing more.
void SymbolTableManager::CollectSymbolsOfKind(uint32_t kind, Symbol** symbols, int32_t& count,
                                              int32_t max) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectSymbolsOfKind(kind, symbols, count, max);
        return false;
    });
}

void SymbolTableManager::CollectTypesOfKind(uint32_t kind, SymbolType** types, int32_t& count,
                                            int32_t max) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectTypesOfKind(kind, types, count, max);
        return false;
    });
}

// Within a table the newest type of a name is met first, but between tables the visiting order
// decides: an older type in the global table beats a newer one in a file.
SymbolType* SymbolTableManager::FindTypeByName(const char* name) const {
    SymbolType* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindTypeByName(name);
        return found != nullptr;
    });
    return found;
}

SymbolType* SymbolTableManager::FindTagOrTypeByName(const char* name, bool tagsOnly) const {
    SymbolType* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindTagOrTypeByName(name, tagsOnly);
        return found != nullptr;
    });
    return found;
}

SymbolType* SymbolTableManager::FindTypeByNameAndKind(const char* name, uint32_t kind) const {
    SymbolType* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindTypeByNameAndKind(name, kind);
        return found != nullptr;
    });
    return found;
}

int32_t SymbolTableManager::CountGlobalSymbols(bool withDeclOnly) const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        // Constants, functions, and untyped symbols or labels are ruled out among the globals;
        // only pure declarations are left to the caller.
        n += t->CountGlobals(withDeclOnly, false, false, false);
        return false;
    });
    return n;
}

// Passes the same fixed flags as CountGlobalSymbols. With the same withDeclOnly value, that count
// is the array size needed to hold everything.
void SymbolTableManager::CollectGlobalSymbols(Symbol** symbols, ScopeBlock** blocks, int32_t max,
                                              int32_t& count, bool withDeclOnly) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectGlobals(symbols, blocks, max, count, withDeclOnly, false, false, false);
        return false;
    });
}

Symbol* SymbolTableManager::FindEngineRelByName(const char* name) const {
    if (name == nullptr)
        return nullptr;
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindEngineRelByName(name);
        return found != nullptr;
    });
    return found;
}

int32_t SymbolTableManager::CountEngineRelSymbols() const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        n += t->CountEngineRel();
        return false;
    });
    return n;
}

// Sized by CountEngineRelSymbols. The block array may be null when the caller does not need to
// know where a symbol was declared.
void SymbolTableManager::CollectEngineRelSymbols(Symbol** symbols, ScopeBlock** blocks, int32_t max,
                                                 int32_t& count) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectEngineRel(symbols, blocks, max, count);
        return false;
    });
}

Symbol* SymbolTableManager::FindByOwnerAndName(const char* owner, const char* name) const {
    Symbol* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindByOwnerAndName(owner, name);
        return found != nullptr;
    });
    return found;
}

int32_t SymbolTableManager::CountSymbolsByName(const char* name) const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        n += t->CountByName(name);
        return false;
    });
    return n;
}

void SymbolTableManager::CollectSymbolsByName(const char* name, Symbol** symbols, int32_t max,
                                              int32_t& count) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectByName(name, symbols, max, count);
        return false;
    });
}

// Matches the owner name of the functions, as the table's method does, and not the name of the
// scope.
int32_t SymbolTableManager::CountScopesByName(const char* owner) const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        n += t->CountScopesByName(owner);
        return false;
    });
    return n;
}

void SymbolTableManager::CollectScopesByName(const char* owner, Symbol** symbols, int32_t max,
                                             int32_t& count) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectScopesByName(owner, symbols, max, count);
        return false;
    });
}

int32_t SymbolTableManager::CountBlocks() const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        n += t->CountBlocks();
        return false;
    });
    return n;
}

void SymbolTableManager::CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectBlocks(blocks, max, count);
        return false;
    });
}

int32_t SymbolTableManager::CountFunctionScopes() const {
    int32_t n = 0;
    ForEachTable([&](SymbolTable* t) {
        n += t->CountFunctionScopes();
        return false;
    });
    return n;
}

void SymbolTableManager::CollectFunctionScopes(ScopeBlock** blocks, int32_t max, int32_t& count) const {
    count = 0;
    ForEachTable([&](SymbolTable* t) {
        t->CollectFunctionScopes(blocks, max, count);
        return false;
    });
}

ScopeBlock* SymbolTableManager::FindBlockByLabel(const char* text) const {
    ScopeBlock* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindBlockByLabel(text);
        return found != nullptr;
    });
    return found;
}

ScopeBlock* SymbolTableManager::FindScopeByName(const char* name) const {
    ScopeBlock* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindScopeByName(name);
        return found != nullptr;
    });
    return found;
}

// Searches by pointer, so it names the table whose globals or nested blocks hold this very symbol,
// or null if none does.
SymbolTable* SymbolTableManager::FindTableOfSymbol(const Symbol* symbol) const {
    SymbolTable* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        if (t->HoldsSymbol(symbol))
            found = t;
        return found != nullptr;
    });
    return found;
}

ScopeBlock* SymbolTableManager::FindScopeOfSymbol(const Symbol* symbol) const {
    ScopeBlock* found = nullptr;
    ForEachTable([&](SymbolTable* t) {
        found = t->FindScopeOfSymbol(symbol);
        return found != nullptr;
    });
    return found;
}

// Steps through the global table only. The index counts matches of the kind, not places in the
// list, and starts at -1. Each step walks from the head again, so the same kind must be passed
// throughout a walk.
Symbol* SymbolTableManager::NextGlobalSymbolOfKind(int32_t& index, uint32_t kind) const {
    ++index;
    return m_globalTable.GetNthGlobalOfKind(index, kind);
}

// Stores a copy, so the caller keeps its data. A negative length or a failed allocation adds
// nothing, and the caller is not told.
void SymbolTableManager::AddBuffer(const uint8_t* data, int32_t length, int32_t tag) {
    if (length < 0)
        return;
    // An empty buffer still gets one byte, while the stored length stays 0.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!copy)
        return;
    // Copying from null is undefined even for no bytes, hence both tests.
    if (length > 0 && data != nullptr)
        std::memcpy(copy.get(), data, static_cast<size_t>(length));
    try {
        m_buffers.push_back(Buffer{std::move(copy), length, tag});
    } catch (const std::bad_alloc&) {
    }
}

void SymbolTableManager::Dump(std::ostream& os, uint32_t flags) const {
    os << "Global Symbol Table\n";
    ForEachTable([&](SymbolTable* t) {
        t->Dump(os, flags);
        return false;
    });
}

// Returns 0 once the new file is in place and 1 on any failure, including a null or empty path.
int32_t SymbolTableManager::DumpToFile(const char* path) const {
    if (path == nullptr || *path == '\0')
        return 1;
    File_Name name;
    if (name.set(path) != 0)
        return 1;
    // Written beside the name and renamed over it: a failed write leaves the old file whole.
    Replaced_File out;
    FILE* file = out.Open(name.path());
    if (file == nullptr)
        return 1;
    // The dump is made in memory first, so the file gets it in a single write whose length can be
    // checked.
    std::ostringstream text;
    // 3 sets both flag bits: symbols with blocks, and the line map.
    Dump(text, 3);
    const std::string dump = text.str();
    // A short write, on a full disk for instance, must not reach Commit, which would put the
    // partial dump in place of the old file.
    if (std::fwrite(dump.data(), 1, dump.size(), file) != dump.size()) {
        out.Discard();
        return 1;
    }
    return out.Commit() ? 0 : 1;
}

// Finds the table of that name or makes one, so repeated calls with the same name fill the same
// table. New tables go to the front of the chain, and the manager frees them.
StateMachineDebugTable* SymbolTableManager::GetStateMachineTable(const char* name) {
    StateMachineDebugTable* table = FindStateMachineTable(name);
    if (table != nullptr)
        return table;
    table = new StateMachineDebugTable;
    table->SetName(name);
    table->m_next = m_stateMachines;
    m_stateMachines = table;
    return table;
}

StateMachineDebugTable* SymbolTableManager::FindStateMachineTable(const char* name) const {
    for (StateMachineDebugTable* t = m_stateMachines; t != nullptr; t = t->m_next)
        if (SameName(t->GetName(), name))
            return t;
    return nullptr;
}

// Returns 0 on a hit and 1 otherwise; the two names are written only on a hit. The chain is newest
// first, so if ranges of two tables overlap, the one created later answers.
int32_t SymbolTableManager::FindStateByAddress(uint32_t a, const char*& functionName,
                                               const char*& stateName) const {
    for (const StateMachineDebugTable* t = m_stateMachines; t != nullptr; t = t->m_next) {
        uint32_t first = 0;
        uint32_t last = 0;
        const char* name = nullptr;
        if (t->FindRangeByAddress(a, name, first, last)) {
            functionName = t->GetName();
            stateName = name;
            return 0;
        }
    }
    return 1;
}

// Tells whether the address is the first or the last of its state's range. For a range from 0x10
// to 0x1C, 0x10 gives 1 and 0, 0x1C gives 0 and 1, and 0x14 gives 0 and 0. A range of a single
// address sets both. On a miss both flags are 0 and the result is 1.
int32_t SymbolTableManager::GetStateBoundaryFlags(uint32_t a, int32_t& isFirst, int32_t& isLast) const {
    isFirst = 0;
    isLast = 0;
    for (const StateMachineDebugTable* t = m_stateMachines; t != nullptr; t = t->m_next) {
        uint32_t first = 0;
        uint32_t last = 0;
        const char* name = nullptr;
        if (t->FindRangeByAddress(a, name, first, last)) {
            isFirst = a == first ? 1 : 0;
            isLast = a == last ? 1 : 0;
            return 0;
        }
    }
    return 1;
}

int32_t SymbolTableManager::FindStateRange(const char* function, const char* state, uint32_t& first,
                                           uint32_t& last) const {
    // Function and state must match in the same table. A table of the right function without that
    // state does not end the search.
    for (const StateMachineDebugTable* t = m_stateMachines; t != nullptr; t = t->m_next)
        if (SameName(t->GetName(), function) && t->FindRangeByName(state, first, last))
            return 0;
    return 1;
}
