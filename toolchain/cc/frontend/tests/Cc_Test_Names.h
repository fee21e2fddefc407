#pragma once
// Type names, enumerators and classes that a scan should know, entered into a run's global table as
// the declaring steps enter them: a typedef, an enumerator record, an _eTPU_class.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/ParseHelper.h"

class Cc_Test_Names {
public:
    void AddType(std::string name) { m_names.emplace_back(KIND_TYPEDEF, std::move(name)); }
    void AddEnumerator(std::string name) { m_names.emplace_back(KIND_LITERAL, std::move(name)); }
    void AddClass(std::string name) { m_names.emplace_back(KIND_ETPU_CLASS, std::move(name)); }

    void EnterInto(ParseHelper& helper) const {
        SymbolTable* table = helper.Symbols().GetGlobalTable();
        for (const auto& [kind, name] : m_names) {
            auto* t = new SymbolType(kind);
            char* text = new char[name.size() + 1];
            std::memcpy(text, name.c_str(), name.size() + 1);
            t->m_name = text;
            t->m_ownsName = 1;
            table->AddType(t);
        }
    }

private:
    std::vector<std::pair<uint32_t, std::string>> m_names;
};
