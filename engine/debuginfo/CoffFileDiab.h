#pragma once
// Standard COFF, most significant byte first, as the Diab compiler writes it; CoffFileGnu is the same
// format from the GNU tools. Types come from each entry's type word (a fundamental type under up to six
// derived levels) and its auxiliary entry; tags and array sizes are resolved after the walk, and the
// line numbers of a function count from the line of its ".bf" entry.

#include "engine/debuginfo/TopCoffParser.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolType;

class CoffFileDiab : public TopCoffParser {
public:
    static constexpr int32_t BASE_TYPE_COUNT = 16;

    CoffFileDiab(CoffFileParser& parser, const uint8_t* header);
    ~CoffFileDiab() override;

    int32_t ReadStringTable(Coff_Stream& stream) override;
    int32_t ReadSymbols(Coff_Stream& stream) override;
    int32_t ReadSections(Coff_Stream& stream) override;
    int32_t MapRegister(int32_t number) const override;
    const char* GetFileTypeText() const override;

    virtual void SetFunctionStart(ScopeBlock* scope, uint32_t address);
    virtual void SetFunctionEntry(ScopeBlock* scope, uint32_t address);
    virtual void SetFunctionEnd(ScopeBlock* scope, uint32_t address);

    // The built-in type of a fundamental type (0 to 15).
    SymbolType* BaseType(int32_t fundamental) const { return m_baseTypes[fundamental & 15]; }

private:
    struct Entry {
        const uint8_t* raw;
        const uint8_t* aux; // the first auxiliary entry, null without one
        uint32_t index;
        uint32_t value;
        int16_t section;
        uint16_t type;
        uint8_t storageClass;
    };
    struct Function_Start {
        uint32_t lineBase;
        uint32_t entryAddress;
    };
    struct File_Pair {
        uint32_t index;
        std::unique_ptr<char[]> name; // none in the closing pair
        SymbolTable* table;           // the table made for it
    };
    // The state of one walk over the entries.
    struct Walk {
        SymbolTable* fileTable = nullptr;
        ScopeBlock* scope = nullptr;
        SymbolType* aggregate = nullptr;
        SymbolType* enumeration = nullptr;
        uint32_t function = 0;
        std::vector<Symbol*> symbols;
        std::vector<SymbolType*> types;
    };

    int32_t HandleEntry(const Entry& e, Walk& w);
    // False when the name's string-table offset is out of the table.
    bool NameOf(const Entry& e, const char*& name, bool& owned) const;
    Symbol* NewSymbol(const Entry& e);
    SymbolType* NewType(const Entry& e, uint32_t kind);
    // The entry's type into the table; the symbol or the type receives it (one of them is given).
    void ResolveType(const Entry& e, SymbolTable& table, Symbol* symbol, SymbolType* type);
    void ResolvePending(Walk& w);
    void SizeArrays(SymbolType* type);
    SymbolType* Innermost(SymbolType* type) const;
    int32_t ReadLines(Coff_Stream& stream, const Section& section);
    // The file pair that holds the entry index, null past the closing pair.
    const File_Pair* FileOf(uint32_t index) const;

    SymbolType* m_baseTypes[BASE_TYPE_COUNT] = {};
    // Until the load hands them to the global table.
    std::vector<std::unique_ptr<SymbolType>> m_ownBaseTypes;
    std::vector<File_Pair> m_files;
    std::unordered_map<uint32_t, Function_Start> m_functionStarts;
    // Bounds the walks along base chains, which a malformed file can close into a cycle.
    uint32_t m_typesMade = 0;
    bool m_broken = false;
};

class CoffFileGnu : public CoffFileDiab {
public:
    CoffFileGnu(CoffFileParser& parser, const uint8_t* header) : CoffFileDiab(parser, header) {}
    ~CoffFileGnu() override;
};
