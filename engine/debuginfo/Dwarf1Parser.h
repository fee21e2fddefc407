#pragma once
// The reader of DWARF version 1.1 debug information, as older eTPU and CPU32 tool chains leave it in
// ".debug" and ".line": a chain of DIEs linked by sibling offsets, each carrying its attributes inline,
// becomes the same symbol model the DWARF 2 reader builds. The ELF reader hands it ".debug" through
// SetInfoSection, ".line" through SetLineSection and the executable's path.
//
// A DIE that a handler cannot take is dropped without a message and the chain goes on with its
// sibling. An entry, sibling, block or line table that passes its section, or a reference outside
// ".debug", ends the parse with failure and the load warning.

#include <cstdint>

#include "engine/debuginfo/BaseDwarfParser.h"

class DwarfCursor;
class Symbol;
class SymbolTable;
class SymbolType;

class Dwarf1Parser : public BaseDwarfParser {
public:
    static constexpr int32_t FUND_TYPE_ROWS = 50;

    // Builds the fundamental-type table; its types go to the manager's global table.
    Dwarf1Parser(Code_Load_Target& target, SymbolTableManager& symbols);
    ~Dwarf1Parser() override;

    // 1 when the whole chain was read and fixed up; 0 (with the load warning) otherwise.
    int32_t Parse() override;

    // The fundamental type of a code, or null.
    SymbolType* FundamentalType(uint32_t code) const;

protected:
    const char* FormatName() const override { return "DWARF 1.1"; }
    const char* InfoSectionName() const override { return ".debug"; }

private:
    struct FundRow {
        uint16_t code;
        SymbolType* type;
    };

    // One type attribute: a fundamental type or a reference, with the modifier bytes before it.
    struct TypeAttr {
        bool present = false;
        bool isReference = false;
        uint32_t value = 0; // fundamental type code or .debug offset
        const uint8_t* modifiers = nullptr;
        uint32_t modifierCount = 0;
    };

    // The attribute values of one DIE; absence is told apart from zero where it matters.
    struct Attributes {
        uint32_t sibling = 0;
        bool hasSibling = false;
        const uint8_t* location = nullptr;
        uint32_t locationLength = 0;
        const char* name = nullptr;
        TypeAttr fundType;
        TypeAttr modFundType;
        TypeAttr userDefType;
        TypeAttr modUdType;
        const uint8_t* subscrData = nullptr;
        uint32_t subscrDataLength = 0;
        bool hasSubscrData = false;
        uint32_t byteSize = 0;
        bool hasByteSize = false;
        uint32_t bitOffset = 0;
        uint32_t bitSize = 0;
        bool hasBitSize = false;
        const uint8_t* elementList = nullptr;
        uint32_t elementListLength = 0;
        uint32_t stmtList = 0;
        bool hasStmtList = false;
        uint32_t lowPc = 0;
        bool hasLowPc = false;
        uint32_t highPc = 0;
        bool isInline = false;
        const char* producer = nullptr;
        bool prototyped = false;
        uint32_t startScope = 0;
    };

    // What a handler made of its DIE.
    enum class Outcome { FAILED, DROPPED, DONE, READ_CHILDREN };

    // A type reached directly or through a reference the fix-up pass resolves.
    struct TypeLink {
        SymbolType* type = nullptr;
        bool pending = false;
        uint32_t reference = 0;
    };

    struct Value;

    bool ReadChain(uint32_t begin, uint32_t end, bool topLevel);
    bool ReadAttributes(DwarfCursor& in);
    bool ReadValue(DwarfCursor& in, uint32_t code, Value& value);
    bool ReadTypeAttr(uint32_t code, const Value& value, TypeAttr& out);
    Outcome RunHandler();

    // The type of a symbol or the base of a type, from the DIE's type attributes.
    TypeLink TypeOf(const Attributes& a);
    TypeLink TypeFrom(const TypeAttr& attr);
    static void LinkBase(SymbolType* type, const TypeLink& link);
    static void LinkType(Symbol* symbol, const TypeLink& link);
    SymbolType* NewType(uint32_t kind) const;

    Outcome CompileUnit();
    Outcome Function();
    Outcome GlobalVariable();
    Outcome Local();
    Outcome LexicalBlock();
    Outcome Member();
    Outcome Enumeration();
    Outcome StructureType();
    Outcome Array();
    Outcome TypeWithBase(uint32_t kind, int32_t size);
    bool ReadLineTable(SymbolTable* table, uint32_t offset);

    FundRow m_fundTypes[FUND_TYPE_ROWS] = {};
    int32_t m_fundTypeCount = 0;
    SymbolType* m_void = nullptr;

    uint32_t m_dieOffset = 0;
    uint32_t m_tag = 0;
    Attributes m_attr;
};
