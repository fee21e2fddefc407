#pragma once
// A source file of a target's loaded code, shown in a source window. It holds the file's text and a
// table of rows that interleaves every source line with the disassembly of the code generated for it
// (the mixed view), answers the source window's questions about lines, code, coverage and breakpoints,
// counts the module's coverage and saves and loads its cumulative coverage file.

#include "common/Flat_Static_File.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/run/Top_Partner.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ScopeBlock;
class SymbolTable;
class Top_Target;

class SourceCodeFile : public Top_Partner {
public:
    // One row of the mixed view.
    struct Row {
        uint32_t address = 0xFFFFFFFF;
        uint8_t isAssembly = 0;
        uint8_t hasAddress = 0;
        uint8_t subLine = 0; // the line within the disassembly of one opcode
    };

    // rowLimit: the most assembly rows listed under one source line (the reader's asmRowsPerLine).
    SourceCodeFile(Top_Obj_Mgr& manager, int32_t targetIndex, SymbolTable* table, const char* path,
                   int32_t rowLimit, int32_t partnerId);
    ~SourceCodeFile() override;

    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                         int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View& view) override;
    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    bool vtp_HasText() override { return m_text.is_loaded(); }
    int32_t vtp_GetCurrentLine(const Partner_View& view) override;
    int32_t vtp_GetContextLine(const Partner_View& view) override;
    bool vtp_LineHasCode(const Partner_View& view, int32_t n) override;
    int32_t vtp_GetLineCoverage(const Partner_View& view, int32_t n) override;
    int32_t vtp_GetCodeAddress(const Partner_View& view, int32_t n) override {
        return GetCodeAddress(view, n, false);
    }
    int32_t ToggleBkpnt(const Partner_View& view, int32_t n) override;
    int32_t vtp_GetBkpntMark(const Partner_View& view, int32_t n) override;
    int32_t GotoLine(const Partner_View& view, int32_t n) override;
    int32_t vtp_MapLine(const Partner_View& view, int32_t& n) override;
    int32_t vtp_GetTextFile(Flat_Static_File*& out) override;

    int32_t GetCodeAddress(const Partner_View& view, int32_t n, bool force);
    // 0 when the address starts a row of the file: its source line, that line's source row and the row.
    int32_t FindLineOfAddress(uint32_t address, int32_t& line, int32_t& sourceRow, int32_t& row) const;
    static void InitLineAddressLoop(int32_t& counter) { counter = 0; }
    int32_t NextLineAddress(int32_t& counter, int32_t line, uint32_t& address) const;
    int32_t MatchLineAddress(const char* text, int32_t line, int32_t a, int32_t b, uint32_t& address) const;
    void WarnAtPosition(const char* message, int32_t line, int32_t column) const;
    int32_t CopyLine(int32_t line, char* buffer, size_t size) const {
        return m_text.copy_line(line, buffer, size);
    }
    void InitFindText(int32_t& line, int32_t& column) const { m_text.find_start(line, column); }
    int32_t FindText(const char* text, int32_t& line, int32_t& column) const {
        return m_text.find_text(text, line, column);
    }

    bool GetScopeAddresses(uint32_t address, uint32_t& entry, uint32_t& start, uint32_t& end);
    bool GetFrameRanges(uint32_t address, int32_t& localsLow, int32_t& localsHigh, int32_t& paramsLow,
                        int32_t& paramsHigh);

    // Coverage of this module; the text gets the reason of a failure.
    int32_t ComputeCoverage(std::string* text);
    void PrintCoverage(FILE* file, const char* title) const { m_coverage.Print(file, title); }
    bool IsCoveragePassed(double instruction, double branch, double entry, char* text, size_t size) const {
        return m_coverage.IsPassed(instruction, branch, entry, text, size);
    }
    const Coverage_Stats& GetCoverage() const { return m_coverage; }
    int32_t WriteCoverage(const char* path, const char* moduleName, std::string& error) const;
    int32_t ReadCoverage(const char* path, const char* moduleName, std::string& error);

    SymbolTable* GetSymbolTable() const { return m_table; }
    int32_t GetSourcePriority() const { return m_rowLimit; }
    const std::vector<Row>& GetRows() const { return m_rows; }
    const std::vector<uint32_t>& GetCodeAddresses() const { return m_codeAddresses; }
    const std::string& GetPath() const { return m_path; }

private:
    void BuildRows();
    // The row of code for a line or row; -1 when there is none.
    int32_t FindCodeRow(bool mixed, int32_t n) const;
    // The source line of a row (binary search of the line starts).
    int32_t LineOfRow(int32_t row) const;
    bool ValidIndex(bool mixed, int32_t n) const;
    Top_Target& Target() const;
    const ScopeBlock* FunctionAt(uint32_t address);

    SymbolTable* m_table;
    Coverage_Stats m_coverage;
    std::string m_path;
    Flat_Static_File m_text;
    int32_t m_rowLimit;
    std::vector<int32_t> m_lineStarts; // line count + 1 entries
    std::vector<Row> m_rows;
    std::vector<uint32_t> m_codeAddresses; // ascending, distinct
    int32_t m_lastAssemblyRow = -1;
    uint32_t m_lowest = 0xFFFFFFFF;
    uint32_t m_highest = 0;
};
