#pragma once
// The reader of the generic executable text (".gxs") the linker writes beside or instead of ELF: one
// line per opcode, entry word, global, channel-frame variable, channel flag and code label. It rebuilds
// the 64 KB code image and a flat symbol model: each eTPU function a scope found by its number, its
// frame variables and flags the scope's locals, globals and labels in the global table.
//
// Only the name is looked at to recognise a file. A line that fits no format, or whose bytes would lie
// outside the image, is skipped with one warning for the whole file.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScopeBlock;
class SymbolTable;
class SymbolTableManager;
class SymbolType;

class GenericExeParser : public Top_File_Parser {
public:
    static constexpr uint32_t IMAGE_SIZE = 0x10000;

    explicit GenericExeParser(Code_Load_Target& target);
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

private:
    enum Base_Type : int32_t { T_U32, T_U24, T_U8, T_U1_CF, T_VOID, T_LABEL, T_COUNT };

    void Load(FILE* file);
    void MakeBaseTypes();
    // False when the line fits no format (or would write outside the image).
    bool HandleLine(const std::string& line);
    bool StoreBytes(uint32_t address, uint32_t value, uint32_t count, uint8_t space);
    void AddLine(const std::string& file, int32_t line, uint32_t address, int16_t column, bool entryList);
    SymbolTable* FileTable(const std::string& file);
    ScopeBlock* FunctionScope(const std::string& functionName, uint32_t number, const std::string& file);
    void BuildCodeImage();

    SymbolTableManager* m_symbols = nullptr;
    SymbolType* m_types[T_COUNT] = {};
    std::unique_ptr<uint8_t[]> m_image;
    std::unique_ptr<uint8_t[]> m_spaces;
    // Source-file fields already matched to a table, by their upper-case text.
    std::map<std::string, SymbolTable*> m_tables;
};
