#pragma once
// The reader of IEEE-695 object modules with their debugging records: the loaded bytes, functions with
// their blocks, parameters and locals, global and file-static variables, types and line numbers. The
// whole file is read into memory and its records parsed in one pass; every item is checked against the
// end of the buffer, and a malformed one ends the load.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolType;

class IeeeFileParser : public Top_File_Parser {
public:
    static constexpr int32_t ROWS_PER_LINE = 50;
    static constexpr uint32_t TYPE_SLOTS = 1024;
    static constexpr uint32_t FIRST_FILE_TYPE = 256;
    static constexpr int32_t EXPRESSION_STACK = 20;
    // Blocks nest no deeper than this.
    static constexpr int32_t MAX_BLOCK_DEPTH = 256;

    explicit IeeeFileParser(Code_Load_Target& target);
    ~IeeeFileParser() override;

    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

private:
    struct Local_Name {
        uint32_t value = 0;
        std::string name;
        Symbol* symbol = nullptr;
    };
    struct Public_Name {
        uint32_t value = 0;
        std::string name;
    };
    struct Section {
        uint32_t base = 0;
        uint32_t size = 0;
        std::string name;
    };
    // A file type waiting for its source file, with the member and parameter nodes hung on it.
    struct Slot {
        std::unique_ptr<SymbolType> type;
        std::vector<std::unique_ptr<SymbolType>> nodes;
    };
    enum class Optional { PRESENT, OMITTED, END };

    void Reset();
    void MakeBuiltInTypes();
    bool ParseRecords();
    bool ParseRecord(uint8_t code);
    bool ParseAssignment();
    bool ParseAttribute();
    bool ParseModuleAttribute();
    bool ParseType();
    bool ParseTypeLetter(uint8_t letter, const char* name, Slot& slot);
    bool ParseBlockBegin();
    bool ParseBlockEnd();
    bool LoadBytes();
    void ResolveFileTypes(SymbolTable& table);
    void SizeFromBase(SymbolType* type);
    void Discard(Slot& slot);

    // Encodings.
    bool AtEnd() const { return m_pos >= m_data.size(); }
    uint8_t Peek() const { return m_data[m_pos]; }
    bool Byte(uint8_t& b);
    static bool IsNumberByte(uint8_t b) { return b <= 0x7F || (b >= 0x81 && b <= 0x88); }
    bool Number(uint32_t& value);
    Optional OptionalNumber(uint32_t& value);
    bool Name(std::string& text);
    bool OptionalName(std::string& text, bool& present);
    bool Expression(uint32_t& value);
    // Whether an optional expression is there: a number, a function or a variable.
    bool StartsExpression() const {
        return !AtEnd() && (IsNumberByte(Peek()) || (Peek() >= 0xA0 && Peek() <= 0xDF));
    }
    bool SubExpression(uint32_t& value, int32_t nesting, bool parenthesised);
    bool SkipNumbers();
    bool TypeIndex(uint32_t& index);
    SymbolType* TypeAt(uint32_t index) const;

    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    bool m_ended = false;
    uint32_t m_loadAddress = 0;
    uint64_t m_loadedBytes = 0;
    uint32_t m_repeat = 1;
    uint32_t m_section = 0;

    std::unordered_map<uint32_t, Public_Name> m_publics;
    std::unordered_set<std::string> m_publicNames;
    std::unordered_map<uint32_t, Local_Name> m_locals;
    std::unordered_map<uint32_t, uint32_t> m_wVariables;
    std::unordered_map<uint32_t, Section> m_sections;

    SymbolType* m_builtIn[FIRST_FILE_TYPE] = {};
    Slot m_slots[TYPE_SLOTS];

    std::vector<std::unique_ptr<ScopeBlock>> m_functions;
    std::vector<std::unique_ptr<Symbol>> m_fileStatics;
    // Blocks and statics that a module-scope block dropped; local names may still point into them.
    std::vector<std::unique_ptr<ScopeBlock>> m_droppedFunctions;
    std::vector<std::unique_ptr<Symbol>> m_droppedStatics;

    int32_t m_depth = 0;
    bool m_inTypes = false;
    bool m_inModuleScope = false;
    bool m_inSourceFile = false;
    // The file table of the source-file block opened at each depth, null at the others.
    std::vector<SymbolTable*> m_depthFiles;
    ScopeBlock* m_scope = nullptr;
    int32_t m_parameterCount = 0;
    SymbolTable* m_file = nullptr;
    uint32_t m_line = 0;
};
