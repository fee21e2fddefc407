#pragma once
// The reader of MC33816 microcode from the AUSY DFI assembler: one 16-bit word per line, written as
// sixteen binary digits. The companion ".asm" beside it maps words to source lines; the sources give
// labels, and their macro definitions (through the preprocessor's AUSY macro mode) give symbols. Per
// source file, a line fix-up file and a state-machine file refine the result.
//
// Lines are read whole, of any length; the image grows with the file. The preprocessor writes into a
// folder made for the load alone, which goes with the load.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class SymbolTable;
class SymbolTableManager;

class AusyDfiFileParser : public Top_File_Parser {
public:
    explicit AusyDfiFileParser(Code_Load_Target& target);
    ~AusyDfiFileParser() override;
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

private:
    // False at the first line that is not a word line, and for a file without any.
    bool ReadExecutable(FILE* file, std::vector<uint8_t>& image);
    int32_t Load(FILE* file, const char* path);
    void ReadLineMap(FILE* companion);
    void FindLabels();
    void ReadMacroSymbols();
    // False when the preprocessor could not be started.
    bool RunPreprocessor(const std::string& program, const std::string& output, const char* source);
    void ReadDefinitions(FILE* file);
    void ApplyFixups(FILE* file);
    void ApplyStateMachine(FILE* file);

    SymbolTableManager* m_symbols = nullptr;
    std::string m_tempFolder;
};
