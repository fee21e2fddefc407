#pragma once
// The DWARF 2 writer: the symbol tables of one program become the ".debug_info", ".debug_abbrev" and
// ".debug_line" sections, built in memory for the ELF writer to embed. Each table is one compile unit:
// a tree of DIEs is built per unit, every distinct DIE shape gets an abbreviation, then the tree is
// serialised. The vendor codes, register numbers and location forms are the ones the DWARF 2 reader
// takes, so what is written here reads back.

#include "common/BaseNode.h"
#include "engine/debuginfo/Dwarf2_Codes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Code_Save_Target;
class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolTableManager;
class SymbolType;

// The base of debug-information writers: built once, then read section by section.
class TopDebugWriterMgr {
public:
    explicit TopDebugWriterMgr(Code_Save_Target& target) : m_target(target) {}
    TopDebugWriterMgr(const TopDebugWriterMgr&) = delete;
    TopDebugWriterMgr& operator=(const TopDebugWriterMgr&) = delete;
    virtual int32_t Write() = 0;
    virtual int32_t GetSectionCount() const = 0;
    // None (null, 0) for an index at or above the count. The writer keeps the data.
    virtual const uint8_t* GetSectionData(int32_t index) const = 0;
    virtual uint32_t GetSectionSize(int32_t index) const = 0;
    virtual const char* GetSectionName(int32_t index) const = 0;
    virtual ~TopDebugWriterMgr() = default;

protected:
    Code_Save_Target& m_target;
};

class Dwarf2TagNode;

// One attribute of a DIE.
struct Dwarf2AttributeValue {
    uint32_t form = 0;
    uint32_t value = 0;
    double real = 0;
    std::vector<uint8_t> block; // a block1's length byte first; a string's text with its 0
    Dwarf2TagNode* target = nullptr;
    const SymbolType* referencedType = nullptr; // a type reference, resolved to its DIE in the unit
};

struct Dwarf2AttributeNode {
    uint32_t code = 0;
    Dwarf2AttributeValue value;
};

// One DIE. Attributes are kept in ascending order of their codes; children are appended in order.
class Dwarf2TagNode : public BaseNode {
public:
    explicit Dwarf2TagNode(uint32_t tag) : m_tag(tag) {}
    ~Dwarf2TagNode() override = default;

    void AddAttribute(uint32_t code, Dwarf2AttributeValue value);
    void AppendChild(Dwarf2TagNode* child);
    Dwarf2TagNode* FirstChild() const { return static_cast<Dwarf2TagNode*>(GetFirstChild()); }
    Dwarf2TagNode* Next() const { return static_cast<Dwarf2TagNode*>(GetNext()); }

    uint32_t m_tag;
    uint32_t m_offset = 0xFFFFFFFF;
    uint32_t m_abbrevCode = 0;
    std::vector<Dwarf2AttributeNode> m_attributes;
    const void* m_source = nullptr; // the Symbol or SymbolType it was made from

private:
    Dwarf2TagNode* m_lastChild = nullptr;
};

// One type written in a unit and the DIE made for it (none when it gets no DIE).
struct TypeLookupList {
    const SymbolType* type = nullptr;
    Dwarf2TagNode* die = nullptr;
};

// One compile unit: its DIE tree (the compile-unit DIE its one child), its types and its DIEs.
class Dwarf2CompUnitHeaderNode : public BaseNode {
public:
    explicit Dwarf2CompUnitHeaderNode(const SymbolTable& table) : m_table(table) {}
    ~Dwarf2CompUnitHeaderNode() override = default;

    TypeLookupList* FindTypeEntry(const SymbolType* type);
    // False when the type is already listed.
    bool AddTypeEntry(const SymbolType* type);
    Dwarf2TagNode* CompileUnitDie() const { return static_cast<Dwarf2TagNode*>(GetFirstChild()); }

    const SymbolTable& m_table;
    uint32_t m_abbrevOffset = 0;
    std::vector<TypeLookupList> m_types;
    // Every DIE of the unit, in the order made.
    std::vector<Dwarf2TagNode*> m_nodes;

private:
    std::unordered_map<const SymbolType*, size_t> m_typeIndex;
};

// The ".debug_abbrev" section.
class Dwarf2AbbrevWriter {
public:
    // Gives every DIE of the unit its code and appends the unit's table; the table's offset.
    uint32_t WriteTable(const std::vector<Dwarf2TagNode*>& nodes);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The ".debug_line" section.
class Dwarf2LineNumberWriter {
public:
    Dwarf2LineNumberWriter(uint8_t minimumLength, uint8_t defaultIsStmt, bool entrySequence)
        : m_minimumLength(minimumLength), m_defaultIsStmt(defaultIsStmt), m_entrySequence(entrySequence) {}
    // The program of one table, named by its normalised path; the program's offset.
    uint32_t WriteProgram(const SymbolTable& table, const std::string& path);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    static constexpr int8_t LINE_BASE = -1;
    static constexpr uint8_t LINE_RANGE = 10;
    static constexpr uint8_t OPCODE_BASE = 10;

private:
    void WriteSequence(const struct LineRecord* rows);
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U32(uint32_t v);
    void ULEB(uint32_t v);
    void SLEB(int32_t v);

    uint8_t m_minimumLength;
    uint8_t m_defaultIsStmt;
    bool m_entrySequence;
    std::vector<uint8_t> m_bytes;
};

class Dwarf2FileWriter : public TopDebugWriterMgr {
public:
    // No symbol source makes Write do nothing.
    Dwarf2FileWriter(Code_Save_Target& target, SymbolTableManager* symbols);
    ~Dwarf2FileWriter() override;

    int32_t Write() override;
    int32_t GetSectionCount() const override { return m_sectionCount; }
    const uint8_t* GetSectionData(int32_t index) const override;
    uint32_t GetSectionSize(int32_t index) const override;
    const char* GetSectionName(int32_t index) const override;

    // Whether each table's entry line list is written as a second sequence (set at construction).
    void SetEntrySequence(bool on) { m_entrySequence = on; }
    // The DW_AT_encoding of a type kind; 0 for a kind that is never a base type.
    uint8_t GetEncoding(uint32_t kind) const;

private:
    void InitEncodings();
    // The scope lists are the unit's own and, in the first unit with a file, the global table's.
    void BuildUnit(Dwarf2CompUnitHeaderNode& unit, const std::vector<const ScopeBlock*>& scopes);
    void CollectType(Dwarf2CompUnitHeaderNode& unit, const SymbolType* type);
    void CollectScopeTypes(Dwarf2CompUnitHeaderNode& unit, const ScopeBlock* first);
    Dwarf2TagNode* NewNode(uint32_t tag, const void* source);
    Dwarf2TagNode* WriteType(const SymbolType& type);
    Dwarf2TagNode* WriteMember(const SymbolType& member);
    Dwarf2TagNode* WriteSymbol(const Symbol& symbol, bool global, bool parameter);
    Dwarf2TagNode* WriteEntryTable(const Symbol& symbol);
    Dwarf2TagNode* WriteScope(const ScopeBlock& scope);
    void AddTypeReference(Dwarf2TagNode& node, const SymbolType* type);
    void AddFunctionMask(Dwarf2TagNode& node, uint32_t mask);
    bool AddRegisterLocation(Dwarf2TagNode& node, uint32_t code, int32_t row);
    void MakeConstValue(Dwarf2TagNode& node, const Symbol& symbol);
    void ResolveReferences(Dwarf2CompUnitHeaderNode& unit);
    void WriteUnit(Dwarf2CompUnitHeaderNode& unit);
    void Serialize(Dwarf2TagNode& node, uint32_t unitStart,
                   std::vector<std::pair<size_t, Dwarf2TagNode*>>& fixUps);
    bool Skipped(const Symbol& symbol) const;

    SymbolTableManager* m_symbols;
    bool m_entrySequence = true;
    int32_t m_targetType = 0;
    Dwarf2CompUnitHeaderNode* m_current = nullptr;
    std::vector<std::unique_ptr<Dwarf2CompUnitHeaderNode>> m_units;
    uint8_t m_encodings[64] = {};
    std::unique_ptr<Dwarf2LineNumberWriter> m_lineWriter;
    std::unique_ptr<Dwarf2AbbrevWriter> m_abbrevWriter;
    std::vector<uint8_t> m_info;
    int32_t m_sectionCount = 0;
};
