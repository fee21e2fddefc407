#pragma once
// A small world of tables and scopes for the lookup tests: the manager's global table, two source
// files ("a.c", then "b.h"), and a chain of scopes outer → middle → inner. Records are named by where
// they go; the world owns what the symbol model does not.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/ParseHelper.h"

class Lookup_World {
    // First, so the names outlive every record that refers to them.
    std::vector<std::unique_ptr<std::string>> m_names;

public:
    Lookup_World() {
        m_a = helper.FindOrAddTable("a.c");
        m_b = helper.FindOrAddTable("b.h");
        helper.FindOrAddTable("a.c");
        m_outer = std::make_unique<ScopeBlock>();
        m_middle = new ScopeBlock;
        m_inner = new ScopeBlock;
        m_outer->AddChild(m_middle);
        m_middle->AddChild(m_inner);
        m_middle->m_parent = m_outer.get();
        m_inner->m_parent = m_middle;
        helper.SetConsole([this](std::string_view t) { console.append(t); });
    }

    SymbolTable* Table(const std::string& where) {
        if (where == "global")
            return helper.Symbols().GetGlobalTable();
        if (where == "a.c")
            return m_a;
        if (where == "b.h")
            return m_b;
        return nullptr;
    }

    ScopeBlock* Scope(const std::string& where) {
        if (where == "outer")
            return m_outer.get();
        if (where == "middle")
            return m_middle;
        if (where == "inner")
            return m_inner;
        return nullptr;
    }

    // A type record in a table or a scope.
    SymbolType* Type(const std::string& where, uint32_t kind, const char* name, int32_t size = 3) {
        auto* t = new SymbolType(kind);
        t->m_name = Keep(name);
        t->m_size = size;
        if (SymbolTable* table = Table(where))
            table->AddType(t);
        else if (ScopeBlock* scope = Scope(where))
            scope->AddType(t);
        else
            m_loose.emplace_back(t);
        return t;
    }

    // A symbol of an int type, or of the label type. list: "global" tables take it as a global; a
    // scope into "parameter", "local", "static" or "label"; "open" (as place or list) into the open
    // parameter list.
    Symbol* Sym(const std::string& where, const std::string& list, const char* name, bool label = false) {
        auto* s = new Symbol(Keep(name), 0);
        s->m_type = label ? LabelType() : IntType();
        if (SymbolTable* table = Table(where)) {
            table->AddSymbol(s);
        } else if (ScopeBlock* scope = Scope(where)) {
            if (list == "parameter")
                scope->AddParameter(s);
            else if (list == "local")
                scope->AddLocal(s);
            else if (list == "static")
                scope->AddStatic(s);
            else
                scope->AddLabel(s);
        } else {
            m_symbols.emplace_back(s);
            if (list == "open" || where == "open")
                OpenParameter(s);
        }
        return s;
    }

    void OpenParameter(Symbol* s) {
        Cc_Lookup_State& state = helper.lookup;
        if (state.parameterLevel < 0)
            state.parameterLevel = 0;
        m_params.push_back(std::make_unique<ParamInfo>(ParamInfo{s}));
        state.parameterLevels[state.parameterLevel].Push(m_params.back().get());
    }

    // A member of the class, with its member symbol.
    Symbol* Member(const char* name, SymbolType* memberType = nullptr) {
        if (!m_class)
            m_class = Type("a.c", KIND_ETPU_CLASS, "Cls", 0);
        SymbolType* m = Type("loose", KIND_MEMBER, name);
        m->m_baseType = memberType ? memberType : IntType();
        auto* s = new Symbol(Keep(("_Cls_OV613E_" + std::string(name) + "_").c_str()), 0);
        m_symbols.emplace_back(s);
        m->m_memberSymbol = s;
        m_class->AddMember(m);
        return s;
    }

    SymbolType* ClassType() const { return m_class; }

    SymbolType* IntType() {
        if (!m_int)
            m_int = Type("loose", KIND_SINT24, "int", 3);
        return m_int;
    }

    SymbolType* LabelType() {
        if (!m_label)
            m_label = Type("loose", KIND_LABEL, nullptr, 0);
        return m_label;
    }

    ParseHelper helper;
    std::string console;

private:
    const char* Keep(const char* name) {
        if (!name)
            return nullptr;
        m_names.push_back(std::make_unique<std::string>(name));
        return m_names.back()->c_str();
    }

    SymbolTable* m_a = nullptr;
    SymbolTable* m_b = nullptr;
    std::unique_ptr<ScopeBlock> m_outer;
    ScopeBlock* m_middle = nullptr;
    ScopeBlock* m_inner = nullptr;
    SymbolType* m_class = nullptr;
    SymbolType* m_int = nullptr;
    SymbolType* m_label = nullptr;
    std::vector<std::unique_ptr<SymbolType>> m_loose;
    std::vector<std::unique_ptr<Symbol>> m_symbols;
    std::vector<std::unique_ptr<ParamInfo>> m_params;
};
