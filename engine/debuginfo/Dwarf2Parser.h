#pragma once
// The reader of DWARF version 2 debug information: the compile units of ".debug_info", read through the
// abbreviation tables of ".debug_abbrev", become one symbol table per source file with its functions,
// scopes, variables, types and line map; the system's own eTPU conventions (channel frames, the
// engine-relative area, entry tables, fixed-point encodings) are read as its writer leaves them.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/debuginfo/BaseDwarfParser.h"

class DwarfCursor;

// One abbreviation: its tag, whether its DIEs have children and its (attribute, form) pairs.
struct Abbrev {
    struct Spec {
        uint32_t name;
        uint32_t form;
    };
    uint32_t code = 0;
    uint32_t tag = 0;
    bool hasChildren = false;
    std::vector<Spec> specs;
};

// The abbreviations of one table, found by code.
class AbbrevList {
public:
    void Add(Abbrev abbrev);
    const Abbrev* Find(uint32_t code) const;

private:
    std::vector<Abbrev> m_abbrevs;
    std::unordered_map<uint32_t, uint32_t> m_byCode;
};

// The tables of the abbreviation section, found by their offset in it.
class AbbrevTableList {
public:
    // False at the offset where the section stops inside an abbreviation.
    bool Parse(const uint8_t* bytes, uint32_t size, uint32_t& badOffset);
    const AbbrevList* Find(uint32_t offset) const;

private:
    std::unordered_map<uint32_t, AbbrevList> m_tables;
};

class Dwarf2Parser : public BaseDwarfParser {
public:
    Dwarf2Parser(Code_Load_Target& target, SymbolTableManager& symbols);
    ~Dwarf2Parser() override;

    void SetAbbrevSection(const uint8_t* bytes, uint32_t size) override;
    void SetStringSection(const uint8_t* bytes, uint32_t size) override;
    void SetAuxSection(const uint8_t* bytes, uint32_t size) override;
    int32_t Parse() override;

    // The built-in "void" that stands for a missing type.
    SymbolType* VoidType() const { return m_void; }

protected:
    const char* FormatName() const override { return "DWARF 2"; }

private:
    // The attribute values of one DIE; absence is told apart from zero where it matters.
    struct Attributes {
        const uint8_t* location = nullptr;
        uint32_t locationLength = 0;
        bool hasLocation = false;
        const char* name = nullptr;
        uint32_t byteSize = 0;
        int16_t bitOffset = 0;
        bool hasBitOffset = false;
        uint32_t bitSize = 0;
        uint32_t stmtList = 0;
        bool hasStmtList = false;
        uint32_t lowPc = 0;
        bool hasLowPc = false;
        uint32_t highPc = 0;
        const char* compDir = nullptr;
        int32_t constInt = 0;
        bool hasConstInt = false;
        double constDouble = 0;
        bool hasConstDouble = false;
        const char* constText = nullptr;
        uint32_t inlineCode = 0;
        const char* producer = nullptr;
        bool prototyped = false;
        bool hasPrototyped = false;
        uint32_t startScope = 0;
        uint32_t upperBound = 0;
        bool hasUpperBound = false;
        const uint8_t* memberLocation = nullptr;
        uint32_t memberLocationLength = 0;
        bool hasMemberLocation = false;
        uint32_t declFile = 0;
        bool hasDeclFile = false;
        bool declaration = false;
        bool hasDeclaration = false;
        uint32_t encoding = 0;
        bool external = false;
        bool hasExternal = false;
        const uint8_t* frameBase = nullptr;
        uint32_t frameBaseLength = 0;
        bool hasFrameBase = false;
        uint32_t type = 0;
        bool hasType = false;
        uint32_t declaringDie = 0; // the DIE a definition refers back to
        bool hasDeclaringDie = false;
        const uint8_t* functions = nullptr;
        uint32_t functionsLength = 0;
        bool hasFunctions = false;
        uint32_t entryType = 0;
        bool hasEntryType = false;
    };
    struct FormValue;

    bool ReadUnits();
    bool ReadChain(DwarfCursor& in, const AbbrevList& table);
    bool ReadForm(DwarfCursor& in, uint32_t form, FormValue& value);
    void TakeAttribute(uint32_t name, const FormValue& value);
    bool RunHandler();

    bool IsDeclaration() const { return m_attr.hasDeclaration && m_attr.declaration; }
    bool IsExternalDeclaration() const { return m_attr.hasExternal && m_attr.external && IsDeclaration(); }
    // The type attribute as a pending reference, else "void".
    void TakeType(SymbolType* type) const;
    void TakeType(Symbol* symbol) const;
    SymbolType* NewType(uint32_t kind, bool named) const;

    bool CompileUnit();
    bool ArrayType();
    bool StructureType();
    bool EnumerationType();
    bool Variable();
    bool Label();
    bool LexicalBlock();
    bool Member();
    bool PointerType();
    bool SubroutineType();
    bool Typedef();
    bool SubrangeType();
    bool BaseType();
    bool Constant();
    bool Enumerator();
    bool Subprogram();
    bool QualifiedType();
    bool EntryTable();
    uint32_t FunctionMask() const;

    const uint8_t* m_abbrev = nullptr;
    uint32_t m_abbrevSize = 0;
    const uint8_t* m_strings = nullptr;
    uint32_t m_stringsSize = 0;
    const uint8_t* m_aux = nullptr;
    uint32_t m_auxSize = 0;
    AbbrevTableList m_tables;
    SymbolType* m_void = nullptr;

    // The external declarations of variables, by DIE offset: a definition that refers back to one
    // takes its name and type from it.
    struct Declared {
        const char* name = nullptr;
        uint32_t type = 0;
        bool hasType = false;
    };
    std::unordered_map<uint32_t, Declared> m_declared;
    uint32_t m_unitOffset = 0;
    // The current unit's name and folder: the file of a function whose DIE names none.
    std::string m_unitName;
    std::string m_unitCompDir;
    bool m_unitNamed = false;
    bool m_unitHasCompDir = false;
    uint32_t m_dieOffset = 0;
    uint32_t m_tag = 0;
    bool m_insideSubroutineType = false;
    bool m_firstSubrangePending = false;
    Attributes m_attr;
};
