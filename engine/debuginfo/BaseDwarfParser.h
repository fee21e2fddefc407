#pragma once
// The base of the DWARF readers: what both read from (the target through its load interface, its
// symbol tables, the executable's path and the debug sections), the nesting context that makes what a
// DIE pushes visible to its children only, the reference maps from DIE offsets to the symbols and types
// made for them, and the fix-up pass that turns pending references into links once every unit is read.
//
// A reader reports its first failure as the target's load warning, naming the problem and the
// ".debug_info" offset of the DIE or unit where it met it; the load shows it before its own message.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/File_Name.h"

class Code_Load_Target;
class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolTableManager;
class SymbolType;

class BaseDwarfParser {
public:
    static constexpr int32_t STACK_SIZE = 200;
    static constexpr int32_t MAX_LEVELS = 200;
    static constexpr uint32_t FILE_MAP_SIZE = 200;

    BaseDwarfParser(Code_Load_Target& target, SymbolTableManager& symbols);
    BaseDwarfParser(const BaseDwarfParser&) = delete;
    BaseDwarfParser& operator=(const BaseDwarfParser&) = delete;
    virtual ~BaseDwarfParser();

    virtual void SetAbbrevSection(const uint8_t* bytes, uint32_t size);
    virtual void SetStringSection(const uint8_t* bytes, uint32_t size);
    virtual void SetAuxSection(const uint8_t* bytes, uint32_t size);
    // 1 for success, 0 for failure.
    virtual int32_t Parse() = 0;

    void SetInfoSection(const uint8_t* bytes, uint32_t size);
    void SetLineSection(const uint8_t* bytes, uint32_t size);
    // Relative source-file names are looked up beside it.
    void SetExecutablePath(const char* path);

    Code_Load_Target& Target() const { return m_target; }
    int32_t TargetType() const { return m_targetType; }
    SymbolTableManager& Symbols() const { return m_symbols; }
    const uint8_t* InfoBytes() const { return m_info; }
    uint32_t InfoSize() const { return m_infoSize; }
    const uint8_t* LineBytes() const { return m_line; }
    uint32_t LineSize() const { return m_lineSize; }

    // The nesting context. EnterLevel fails past the deepest level; a push onto a full stack is ignored.
    void ResetContext();
    bool EnterLevel();
    void LeaveLevel();
    int32_t Level() const { return m_level; }
    void PushTable(SymbolTable* table);
    void PushScope(ScopeBlock* scope);
    void PushType(SymbolType* type);
    // A function's scope, under the open scope or else as a function scope of the table, pushed.
    ScopeBlock* OpenFunctionScope(SymbolTable* table, Symbol* function, uint32_t lowPc, uint32_t startScope,
                                  uint32_t highPc);
    // A lexical block under the open scope, pushed.
    void OpenLexicalBlock(ScopeBlock* parent, uint32_t lowPc, uint32_t highPc);
    SymbolTable* TopTable() const { return m_tables[m_tableHeight - 1]; }
    ScopeBlock* TopScope() const { return m_scopes[m_scopeHeight - 1]; }
    SymbolType* TopType() const { return m_types[m_typeHeight - 1]; }
    void ReplaceTopType(SymbolType* type) { m_types[m_typeHeight - 1] = type; }
    // The table on top of the table stack, else the manager's global table.
    SymbolTable* CurrentTable() const;

    // File number -> table; numbers at or past the map's size hold nothing.
    void ClearFileMap();
    void SetFile(uint32_t number, SymbolTable* table);
    SymbolTable* FileAt(uint32_t number) const { return number < FILE_MAP_SIZE ? m_files[number] : nullptr; }

    // The table of a source-file name: absolute names as they are, relative ones as they are when they
    // exist from here or beside the executable, else joined to the unit's folder when that exists.
    SymbolTable* ResolveFile(const char* name, const char* compDir);
    // "//c/dir" (a drive in the two-slash form) becomes "c:/dir"; every other text stays as it is.
    static std::string FromSlashDrive(const char* text);

    // Reference maps by DIE offset. Many entries may share key 0.
    void RegisterType(uint32_t offset, SymbolType* type) { m_typeMap.emplace(offset, type); }
    void RegisterSymbol(uint32_t offset, Symbol* symbol) { m_symbolMap.emplace(offset, symbol); }
    SymbolType* FindType(uint32_t offset) const;
    Symbol* FindSymbol(uint32_t offset) const;
    // A DIE that stands for the type at another offset (a qualifier): references to it reach that one.
    void AliasType(uint32_t offset, uint32_t target) { m_typeAliases.emplace(offset, target); }
    // Links pending references, sizes arrays from their elements and refuses type chains that lead
    // back to themselves; false (with the load warning) on such a chain.
    bool FixUp();

    // Sets the load warning from the first failure; always false, so a handler can return it.
    bool Fail(uint32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool HasFailed() const { return m_failed; }

    // A new[] copy of a text (null for null).
    static char* CopyText(const char* text);

protected:
    // The words the warning starts with ("DWARF 2").
    virtual const char* FormatName() const = 0;
    // The section the warning's offset is in.
    virtual const char* InfoSectionName() const { return ".debug_info"; }

private:
    // Walks each alias chain once: every alias then names the end of its chain, or is known to lead
    // back to itself, so N references into a chain of N qualifiers cost N steps, not N squared.
    void FlattenAliases();
    // After FlattenAliases: the offset the alias stands for; false for one that leads back to itself.
    bool ResolveAlias(uint32_t& offset) const;
    bool FindCycle(uint32_t& offset) const;
    void SizeArrays();

    Code_Load_Target& m_target;
    SymbolTableManager& m_symbols;
    int32_t m_targetType;
    File_Name m_executable;
    const uint8_t* m_info = nullptr;
    uint32_t m_infoSize = 0;
    const uint8_t* m_line = nullptr;
    uint32_t m_lineSize = 0;

    SymbolTable* m_tables[STACK_SIZE];
    ScopeBlock* m_scopes[STACK_SIZE];
    SymbolType* m_types[STACK_SIZE];
    int32_t m_tableHeight = 1;
    int32_t m_scopeHeight = 1;
    int32_t m_typeHeight = 1;
    struct Heights {
        int32_t tables;
        int32_t scopes;
        int32_t types;
    };
    Heights m_levels[MAX_LEVELS];
    int32_t m_level = 1;
    SymbolTable* m_files[FILE_MAP_SIZE];

    std::multimap<uint32_t, SymbolType*, std::greater<uint32_t>> m_typeMap;
    std::multimap<uint32_t, Symbol*, std::greater<uint32_t>> m_symbolMap;
    std::unordered_map<uint32_t, uint32_t> m_typeAliases;
    std::unordered_set<uint32_t> m_cyclicAliases;
    bool m_failed = false;
};
