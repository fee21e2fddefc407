// Global lookups by name through the table's index agree with a walk of the list in order, as the list
// grows between lookups and after symbols leave it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"

namespace {

// What the list says: the first symbol of the name, or the first engine-relative one.
Symbol* Walk(const SymbolTable& table, const std::string& name, bool engineOnly) {
    for (Symbol* s = table.m_globals; s; s = s->m_next)
        if (s->m_name && name == s->m_name && (!engineOnly || s->m_isEngineRelative))
            return s;
    return nullptr;
}

Symbol* Add(SymbolTable& table, const std::string& name) {
    char* text = new char[name.size() + 1];
    std::memcpy(text, name.c_str(), name.size() + 1);
    auto* s = new Symbol(text, 1);
    table.AddSymbol(s);
    return s;
}

TEST(SymbolTable_Index, LookupsAgreeWithTheListAsItGrowsAndShrinks) {
    SymbolTable table("a.c");
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("n" + std::to_string(i % 120)); // names repeat: the first one is found
    const std::vector<std::string> probes = {"n0", "n7", "n119", "n120", "missing", "x_OV_ALIAS_1"};
    auto check = [&](const char* when) {
        for (const std::string& p : probes) {
            EXPECT_EQ(table.FindGlobal(p.c_str()), Walk(table, p, false)) << p << " " << when;
            EXPECT_EQ(table.FindEngineRelByName(p.c_str()), Walk(table, p, true)) << p << " " << when;
        }
    };
    check("empty");
    for (size_t i = 0; i < names.size(); ++i) {
        Symbol* s = Add(table, names[i]);
        // Engine-relative only from the second symbol of a name on, and set after it joined.
        if (i >= 120 && i % 3 == 0)
            s->m_isEngineRelative = 1;
        if (i % 50 == 0)
            check("while adding");
    }
    check("full");
    Add(table, "n120");
    Add(table, "x_OV_ALIAS_1");
    check("after a lookup");
    ASSERT_NE(table.FindGlobal("x_OV_ALIAS_1"), nullptr);
    table.RemoveAliasSymbols();
    EXPECT_EQ(table.FindGlobal("x_OV_ALIAS_1"), nullptr);
    Add(table, "n999");
    check("after removing aliases");
    EXPECT_NE(table.FindGlobal("n999"), nullptr);
    EXPECT_EQ(table.FindGlobal(nullptr), nullptr);
    EXPECT_EQ(table.FindEngineRelByName(nullptr), nullptr);
}

} // namespace
