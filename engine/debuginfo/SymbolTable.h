#pragma once
// The debug information of one source file (or, without a path, of no file): its global symbols,
// its function blocks with their nested blocks, the blocks that stand for whole eTPU functions, its
// types and its line map. The table owns everything in its lists and its texts.
//
// Name comparisons are exact; symbols and types without a name never match. "The tree" is the chain
// of function blocks with all their nested blocks. Count operations return a number; Collect
// operations append to caller arrays through the caller's running count, while count < max, and
// never reset it; a block array may be null.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Name_Table.h"
#include "engine/debuginfo/LineMap.h"

class Symbol;
class SymbolType;
class ScopeBlock;

// Classes of FindNearestSymbol.
enum SymbolClass : int32_t { SYMBOL_CLASS_CODE = 0, SYMBOL_CLASS_DATA = 1, SYMBOL_CLASS_ANY = 2 };
// Modes of FindNearestSymbol.
enum NearestMode : int32_t { NEAREST_AT = 0, NEAREST_BELOW = 1, NEAREST_ABOVE = 2 };

class SymbolTable {
public:
    explicit SymbolTable(const char* path);
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;
    virtual ~SymbolTable();
    // Frees the scope blocks. A block may name a function symbol of another table's globals (a
    // prototype in a header, a body that spans an include), so the manager frees every table's blocks
    // before any table's globals.
    void DeleteBlocks();

    const char* GetFileName() const { return m_path.get(); }
    // Takes the text over; it must be a new[] allocation.
    void SetFileName(char* text);
    void SetProducer(const char* text);
    void SetCompDir(const char* text);
    LineMap& GetLineMap() { return m_lines; }
    void ClearLines() { m_lines.ClearLines(); }
    bool IsSameFile(const SymbolTable& other) const;
    static bool IsSameFile(const char* a, const char* b);
    // The same test with b's full path made already (null when it has none), for a search over many tables.
    static bool IsSameFile(const char* a, const char* b, const std::string* fullB);
    static bool FullPathOf(const char* path, std::string& full);

    bool AddSymbol(Symbol* symbol);
    ScopeBlock* AddFunctionScope(Symbol* functionSymbol);
    void AddScope(ScopeBlock* block);
    void AddScope2(ScopeBlock* block);
    int32_t AddType(SymbolType* type);
    // Owns a type that is in no list (walks, dumps and writers never see it).
    void AdoptType(SymbolType* type);
    bool IsEmpty() const;
    bool IsMissingErrorHandlerSource() const;

    Symbol* FindGlobal(const char* name) const;
    ScopeBlock* FindScope(uint32_t a) const;
    ScopeBlock* FindInnermostScope(uint32_t a) const;
    ScopeBlock* FindTopScopeByRange(uint32_t a) const;
    ScopeBlock* FindScopeByFunctionNum(int32_t n) const;
    ScopeBlock* FindScopeByName(const char* name) const;
    Symbol* FindSymbolByAddress(uint32_t a) const;
    Symbol* FindNearestSymbol(uint32_t a, int32_t symbolClass, int32_t mode) const;
    Symbol* GetNthGlobalOfKind(int32_t index, uint32_t kind) const;
    int32_t CountGlobals(bool withDeclOnly, bool withConstants, bool withFunctions,
                         bool withUntypedAndLabels) const;
    void CollectGlobals(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count, bool withDeclOnly,
                        bool withConstants, bool withFunctions, bool withUntypedAndLabels) const;
    Symbol* FindEngineRelByName(const char* name) const;
    int32_t CountEngineRel() const;
    void CollectEngineRel(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count) const;
    Symbol* FindByOwnerAndName(const char* owner, const char* name) const;
    int32_t CountByName(const char* name) const;
    void CollectByName(const char* name, Symbol** symbols, int32_t max, int32_t& count) const;
    int32_t CountScopesByName(const char* owner) const;
    void CollectScopesByName(const char* owner, Symbol** symbols, int32_t max, int32_t& count) const;
    int32_t CountFunctionScopes() const;
    void CollectFunctionScopes(ScopeBlock** blocks, int32_t max, int32_t& count) const;
    int32_t CountBlocks() const;
    void CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count) const;
    ScopeBlock* FindBlockByLabel(const char* text) const;
    bool HoldsSymbol(const Symbol* symbol) const;
    ScopeBlock* FindScopeOfSymbol(const Symbol* symbol) const;
    void CollectSymbolsByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol, ScopeBlock*& block,
                                     int32_t& count, int32_t max) const;
    Symbol* FindFunctionSymbolByNum(int32_t n) const;
    void CollectSymbolsOfKind(uint32_t kind, Symbol** symbols, int32_t& count, int32_t max) const;
    SymbolType* FindTypeByName(const char* name) const;
    SymbolType* FindTagOrTypeByName(const char* name, bool tagsOnly) const;
    SymbolType* FindTypeByNameAndKind(const char* name, uint32_t kind) const;
    void CollectTypesOfKind(uint32_t kind, SymbolType** types, int32_t& count, int32_t max) const;
    void PruneEmptyBlocks();
    void ResolveAliases();
    void RemoveAliasSymbols();
    // flags bit 0: symbols and blocks; bit 1: the line map.
    void Dump(std::ostream& os, uint32_t flags) const;

    // The line map, forwarded.
    int32_t AddLine(uint32_t line, uint32_t address, int16_t column, bool toEntryList) {
        return m_lines.AddLine(line, address, column, toEntryList);
    }
    uint32_t AddressToLine(uint32_t address, bool entryList) const {
        return m_lines.AddressToLine(address, entryList);
    }
    uint32_t AddressToNearestLine(uint32_t address, bool entryList) const {
        return m_lines.AddressToNearestLine(address, entryList);
    }
    int32_t LineToAddresses(uint32_t line, uint32_t* addresses, int32_t max, bool entryList) const {
        return m_lines.LineToAddresses(line, addresses, max, entryList);
    }
    uint32_t NextLineAddress(uint32_t address, bool entryList) const {
        return m_lines.NextLineAddress(address, entryList);
    }
    uint32_t LowestLineAddress(bool entryList) const { return m_lines.LowestLineAddress(entryList); }
    uint32_t HighestLineAddress(bool entryList) const { return m_lines.HighestLineAddress(entryList); }
    int32_t CountLines() const { return m_lines.CountLines(); }
    bool GetLineByIndex(int32_t index, uint32_t& line, uint32_t& address) const {
        return m_lines.GetLineByIndex(index, line, address);
    }
    const LineRecord* GetLineListHead(bool entryList) const { return m_lines.GetLineListHead(entryList); }
    bool HasNoLines() const { return m_lines.HasNoLines(); }
    void DumpLines(std::ostream& os) const { m_lines.DumpLines(os); }

    // The lists, for walks; the table's own operations change them.
    std::unique_ptr<char[]> m_path;
    LineMap m_lines;
    Symbol* m_globals = nullptr;
    ScopeBlock* m_functionBlocks = nullptr;
    ScopeBlock* m_functionNumBlocks = nullptr;
    SymbolType* m_types = nullptr; // newest first
    uint8_t m_reservedFlag = 1;
    std::unique_ptr<char[]> m_producer;
    std::unique_ptr<char[]> m_compDir;
    uint32_t m_reserved = 0;

private:
    // Globals by name, each name's symbols in list order, so a compiler declaring thousands of names
    // does not walk the list for each. Symbols join it when a lookup first sees them (the list only
    // grows at its end) and leave it all at once when symbols leave the list; a global's name is read
    // when it joins, so a global is renamed, if ever, before it is added.
    void IndexGlobals() const;
    void ForgetGlobalIndex() const;
    // Nearly every name has one global: it is kept in the entry, a miss and an allocation fewer.
    struct Name_Entry {
        Symbol* first = nullptr;
        std::vector<Symbol*> more;
        template <class F> Symbol* FindIf(F f) const {
            if (first != nullptr && f(first))
                return first;
            for (Symbol* s : more)
                if (f(s))
                    return s;
            return nullptr;
        }
    };
    mutable Name_Table<Name_Entry> m_globalsByName;
    mutable Symbol* m_lastIndexedGlobal = nullptr;

    // Let a load of many symbols or functions append without walking the lists.
    Symbol* m_lastGlobal = nullptr;
    ScopeBlock* m_lastFunctionBlock = nullptr;
    std::vector<std::unique_ptr<SymbolType>> m_adoptedTypes;
};
