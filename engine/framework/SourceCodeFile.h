#pragma once
// A source file of a target's loaded code, shown in a source window. This form keeps the file's path,
// its symbol table and the source priority of the load; the lines, their addresses and the coverage
// come with the source view itself.

#include "engine/framework/Top_Partner.h"

#include <string>

class SymbolTable;

class SourceCodeFile : public Top_Partner {
public:
    SourceCodeFile(Top_Obj_Mgr& manager, int32_t targetIndex, SymbolTable* table, const char* path,
                   int32_t sourcePriority, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0), m_table(table), m_path(path ? path : ""),
          m_priority(sourcePriority) {}

    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    SymbolTable* GetSymbolTable() const { return m_table; }
    int32_t GetSourcePriority() const { return m_priority; }

private:
    SymbolTable* m_table;
    std::string m_path;
    int32_t m_priority;
};
