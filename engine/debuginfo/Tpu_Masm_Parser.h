#pragma once
// The reader of TPU microcode: the user names the ".asc" or ".uc" source, and the assembler's list file
// beside it (".lst") gives each microinstruction with its address and source line. Include sections of
// the list file become tables of their own files; a "%type" directive in the source, or a check of the
// highest executable word against the configured size, sets the TPU's type and code-memory size.
//
// Lines are read whole, of any length; include sections nested deeper than MAX_INCLUDE_DEPTH keep
// their levels but share the deepest table.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class File_Name;
class SymbolTable;
class SymbolTableManager;

class Tpu_Masm_Parser : public Top_File_Parser {
public:
    static constexpr int32_t MAX_INCLUDE_DEPTH = 32;

    explicit Tpu_Masm_Parser(Code_Load_Target& target);
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

private:
    // 0 when the list file's body was read; -1 for a list file of a refused assembler.
    int32_t Load(FILE* file, const File_Name& source, const File_Name& listFile);
    void ReadBody(FILE* file);
    void OpcodeLine(const std::string& line);
    void SourceLine(const std::string& line);
    void TypeDirective(const std::string& text);
    void CheckTpuType();
    SymbolTable* TableFor(const std::string& name);

    SymbolTableManager* m_symbols = nullptr;
    std::string m_mainSource;
    int32_t m_version = 0;
    int32_t m_revision = 0;
    bool m_typeSeen = false;
    int32_t m_lastLine = 0;
    // The include depth, and the table of each level up to the bound (the main source's first).
    int32_t m_depth = 0;
    std::vector<SymbolTable*> m_tables;
};
