#pragma once
// All symbol tables of one target: a global table that no file owns and one table per source file in
// the order the readers created them, the state-machine tables of the loaded code and the byte blocks
// stored with the symbols. The manager owns all of them.
//
// Queries over all tables visit the global table first and then the file tables in order; a query
// that returns one object stops at the first table that answers, Count adds up, and the manager's
// Collect operations set the caller's count to 0 before they fill one array from every table.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/SymbolTable.h"

class Symbol;
class SymbolType;
class ScopeBlock;

class SymbolTableManager {
public:
    SymbolTableManager();
    SymbolTableManager(const SymbolTableManager&) = delete;
    SymbolTableManager& operator=(const SymbolTableManager&) = delete;
    virtual ~SymbolTableManager();

    SymbolTable* GetGlobalTable() { return &m_globalTable; }
    SymbolTable* FindTable(const char* path) const;
    SymbolTable* AddTable(const char* path);
    SymbolTable* FirstTable();
    SymbolTable* NextTable();
    void InitTableIndex(int32_t& index) const { index = -1; }
    int32_t NextTableByIndex(int32_t& index, SymbolTable*& table) const;
    int32_t CountTables() const { return static_cast<int32_t>(m_fileTables.size()); }
    // The file table at that index (0 to CountTables - 1), in order.
    const SymbolTable* FileTable(int32_t index) const {
        return m_fileTables[static_cast<size_t>(index)].get();
    }
    int32_t CollectTables(SymbolTable** tables) const;
    // Keeps the table for as long as the manager lives: names of symbols and types point into it, and
    // one loaded earlier is kept too, since the names from it may still be in the tables.
    bool SetStringTable(std::unique_ptr<char[]> table);
    const char* GetStringTable() const {
        return m_stringTables.empty() ? nullptr : m_stringTables.back().get();
    }

    void Prune();
    void PruneEmptyBlocks();
    void ClearAllLines();
    void ResolveAllAliases();

    // 1 with table and block, 0 (block none) when no function's entry-exit range holds the address.
    int32_t FindScopeByAddress(uint32_t a, SymbolTable*& table, ScopeBlock*& block) const;
    bool FindInnermostScopeByAddress(uint32_t a, SymbolTable*& table, ScopeBlock*& block) const;
    SymbolTable* FindTableByAddress(uint32_t a) const;
    bool FindScopeByFunctionNum(int32_t n, ScopeBlock*& block) const;
    Symbol* FindFunctionSymbolByNum(int32_t n) const;
    void FindSymbolsByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol, ScopeBlock*& block,
                                  int32_t& count, int32_t max) const;
    // 0 with the function's name, 1 with "UNKNOWN".
    int32_t GetFunctionNumName(int32_t n, const char*& name) const;
    Symbol* FindSymbolByFunctionNumAndName(int32_t n, const char* name) const;
    Symbol* FindGlobalByName(const char* name) const;
    Symbol* FindSymbolByAddress(uint32_t a) const;
    Symbol* FindSymbolAtAddress(uint32_t a, int32_t symbolClass) const;
    Symbol* FindSymbolBelowAddress(uint32_t a, int32_t symbolClass) const;
    Symbol* FindSymbolAboveAddress(uint32_t a, int32_t symbolClass) const;
    void CollectSymbolsOfKind(uint32_t kind, Symbol** symbols, int32_t& count, int32_t max) const;
    void CollectTypesOfKind(uint32_t kind, SymbolType** types, int32_t& count, int32_t max) const;
    SymbolType* FindTypeByName(const char* name) const;
    SymbolType* FindTagOrTypeByName(const char* name, bool tagsOnly) const;
    SymbolType* FindTypeByNameAndKind(const char* name, uint32_t kind) const;
    int32_t CountGlobalSymbols(bool withDeclOnly) const;
    void CollectGlobalSymbols(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count,
                              bool withDeclOnly) const;
    Symbol* FindEngineRelByName(const char* name) const;
    int32_t CountEngineRelSymbols() const;
    void CollectEngineRelSymbols(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count) const;
    Symbol* FindByOwnerAndName(const char* owner, const char* name) const;
    int32_t CountSymbolsByName(const char* name) const;
    void CollectSymbolsByName(const char* name, Symbol** symbols, int32_t max, int32_t& count) const;
    int32_t CountScopesByName(const char* owner) const;
    void CollectScopesByName(const char* owner, Symbol** symbols, int32_t max, int32_t& count) const;
    int32_t CountBlocks() const;
    void CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count) const;
    int32_t CountFunctionScopes() const;
    void CollectFunctionScopes(ScopeBlock** blocks, int32_t max, int32_t& count) const;
    ScopeBlock* FindBlockByLabel(const char* text) const;
    ScopeBlock* FindScopeByName(const char* name) const;
    SymbolTable* FindTableOfSymbol(const Symbol* symbol) const;
    ScopeBlock* FindScopeOfSymbol(const Symbol* symbol) const;
    void InitGlobalSymbolLoop(int32_t& index) const { index = -1; }
    Symbol* NextGlobalSymbolOfKind(int32_t& index, uint32_t kind) const;
    void AddBuffer(const uint8_t* data, int32_t length, int32_t tag);

    void Dump(std::ostream& os, uint32_t flags) const;
    // 0 when the tables were written to the file, 1 when it cannot be opened for writing.
    int32_t DumpToFile(const char* path) const;

    StateMachineDebugTable* GetStateMachineTable(const char* name);
    StateMachineDebugTable* FindStateMachineTable(const char* name) const;
    // The state-machine tables, newest first, chained through their next links.
    StateMachineDebugTable* FirstStateMachineTable() const { return m_stateMachines; }
    int32_t FindStateByAddress(uint32_t a, const char*& functionName, const char*& stateName) const;
    int32_t GetStateBoundaryFlags(uint32_t a, int32_t& isFirst, int32_t& isLast) const;
    int32_t FindStateRange(const char* function, const char* state, uint32_t& first, uint32_t& last) const;

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> data;
        int32_t length;
        int32_t tag;
    };

    // Global table first, then the file tables; stops when f answers true.
    template <class F> bool ForEachTable(F&& f) const;

    std::vector<std::unique_ptr<SymbolTable>> m_fileTables;
    std::vector<std::unique_ptr<char[]>> m_stringTables;
    SymbolTable m_globalTable{nullptr};
    size_t m_cursor = 0;
    StateMachineDebugTable* m_stateMachines = nullptr;
    std::vector<Buffer> m_buffers;
};
