#pragma once
// A source file of a target's loaded code, shown in a source window. This form keeps the file's path,
// its symbol table and the source priority of the load, and maps addresses to lines and scopes through
// the symbol table; the text, the mixed source/assembly rows and the coverage come with the source view.

#include "engine/framework/Top_Partner.h"

#include <string>

class ScopeBlock;
class SymbolTable;

class SourceCodeFile : public Top_Partner {
public:
    SourceCodeFile(Top_Obj_Mgr& manager, int32_t targetIndex, SymbolTable* table, const char* path,
                   int32_t sourcePriority, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0), m_table(table), m_path(path ? path : ""),
          m_priority(sourcePriority) {}

    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    SymbolTable* GetSymbolTable() const { return m_table; }
    // 0 and the line whose code holds the address (the nearest line at or below it, within the file's
    // lowest and highest line address); 1 otherwise. Until the source view's rows exist, both rows are
    // the line.
    int32_t FindLineOfAddress(uint32_t address, int32_t& line, int32_t& sourceRow, int32_t& row) const;
    // The function that holds the address; false (all 0) without a symbol table, while the target is
    // idle, or when no function holds it.
    bool GetScopeAddresses(uint32_t address, uint32_t& entry, uint32_t& start, uint32_t& end);
    // The frame-offset ranges of that function's locals and parameters, -9999 for both ends of a range
    // that does not exist; false (all 0) as above.
    bool GetFrameRanges(uint32_t address, int32_t& localsLow, int32_t& localsHigh, int32_t& paramsLow,
                        int32_t& paramsHigh);
    int32_t GetSourcePriority() const { return m_priority; }

private:
    // The function that holds the address; none without a symbol table or while the target is idle.
    const ScopeBlock* FunctionAt(uint32_t address);

    SymbolTable* m_table;
    std::string m_path;
    int32_t m_priority;
};
