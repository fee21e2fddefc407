/*
 * Checks which symbol a name resolves to when labels, locals, parameters, class members, globals
 * and built-ins compete for it. Each table row describes a small world of symbols; the
 * parameterized test builds that world afresh, remembers each symbol under its tag, and compares
 * the pointer returned by FindSymbolInScopeChain with the one the row expects. Comparing pointers
 * rather than names keeps two symbols of one name apart. A second test covers states a row cannot
 * express, such as a symbol without a type, by altering symbols after they are made.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/tests/Cc_Lookup_World.h"

namespace {

// One symbol of a world: where ("inner", "middle", "outer", "a.c", "b.h", "open" for the open
// parameter list, "member" of the class), the scope list, a tag to name it by, whether it is a label.
struct Symbol_Record {
    const char* where;
    // Empty for records that stand in no block scope; ignored for "member", which is made from its
    // name alone.
    const char* list;
    const char* tag;
    // Independent of the list: the flag makes the symbol a label, the list only says where it is
    // stored. One row puts a label into "local", another puts a plain symbol into "label".
    bool label = false;
};

struct Chain_Case {
    const char* label;
    std::vector<Symbol_Record> symbols;
    const char* scope; // where the search starts, "" for none
    const char* name;  // the name searched: the tags name their symbols "x#n", searched as "x"
    // The rows use 0 to look for labels and 2 for variables, parameters, members and built-ins; 1
    // and 3 are expected to find nothing.
    int32_t nameSpace;
    // A tag given here must occur among the row's symbols, because the test fetches it with at(),
    // which throws for an unknown key.
    const char* found; // the tag found, "" for none, "builtin" for the built-in of that name
};

// The order of the symbols in a row matters, as they are created in that order. With a label x and
// then a variable x both in the inner "local" list, a search in name space 2 is expected to end at
// the global x: the first match by name settles that list, even when its kind is wrong.
const Chain_Case kChainCases[] = {
    {"a label and a variable of one name, as a label",
     {{"outer", "local", "x#var"}, {"outer", "label", "x#label", true}},
     "inner",
     "x",
     0,
     "x#label"},
    {"a label and a variable of one name, as a variable",
     {{"outer", "label", "x#label", true}, {"outer", "local", "x#var"}},
     "inner",
     "x",
     2,
     "x#var"},
    {"a local hides a global",
     {{"a.c", "", "x#global"}, {"inner", "local", "x#local"}},
     "inner",
     "x",
     2,
     "x#local"},
    {"an outer local is found from within",
     {{"a.c", "", "x#global"}, {"outer", "local", "x#outer"}},
     "inner",
     "x",
     2,
     "x#outer"},
    {"the innermost of two scopes",
     {{"outer", "local", "x#outer"}, {"middle", "static", "x#middle"}},
     "inner",
     "x",
     2,
     "x#middle"},
    {"no scope searches no scope",
     {{"outer", "local", "x#outer"}, {"a.c", "", "x#global"}},
     "",
     "x",
     2,
     "x#global"},
    {"the lists of a scope in their order",
     {{"inner", "label", "x#label"}, {"inner", "static", "x#static"}, {"inner", "local", "x#local"}},
     "inner",
     "x",
     2,
     "x#local"},
    {"a function's parameters first",
     {{"inner", "local", "x#local"}, {"inner", "parameter", "x#param"}},
     "inner",
     "x",
     2,
     "x#param"},
    {"a label first in its list hides a variable behind it",
     {{"inner", "local", "x#label", true}, {"inner", "local", "x#var"}, {"a.c", "", "x#global"}},
     "inner",
     "x",
     2,
     "x#global"},
    {"a parameter while its list is declared",
     {{"open", "", "p#1"}, {"a.c", "", "p#global"}},
     "",
     "p",
     2,
     "p#1"},
    {"of two parameters the oldest", {{"open", "", "p#old"}, {"open", "", "p#new"}}, "", "p", 2, "p#old"},
    {"a scope before the open parameters",
     {{"open", "", "p#param"}, {"outer", "local", "p#local"}},
     "inner",
     "p",
     2,
     "p#local"},
    {"a class member by its plain name",
     {{"member", "", "m#member"}, {"a.c", "", "m#global"}},
     "inner",
     "m",
     2,
     "m#member"},
    {"a parameter before a member",
     {{"member", "", "m#member"}, {"open", "", "m#param"}},
     "",
     "m",
     2,
     "m#param"},
    {"a local before a member",
     {{"member", "", "m#member"}, {"middle", "local", "m#local"}},
     "inner",
     "m",
     2,
     "m#local"},
    {"a global of the first file", {{"b.h", "", "g#b"}, {"a.c", "", "g#a"}}, "inner", "g", 2, "g#a"},
    {"a global of an included file", {{"b.h", "", "g#b"}}, "inner", "g", 2, "g#b"},
    {"a global label as a label", {{"a.c", "", "L#label", true}}, "inner", "L", 0, "L#label"},
    {"a global variable is no label", {{"a.c", "", "x#global"}}, "inner", "x", 0, ""},
    {"labels never reach the built-ins", {}, "inner", "hsr", 0, ""},
    {"parameters are no labels", {{"open", "", "p#param"}}, "", "p", 0, ""},
    {"members are no labels", {{"member", "", "m#member"}}, "", "m", 0, ""},
    {"unknown everywhere: the built-ins", {}, "inner", "hsr", 2, "builtin"},
    {"an intrinsic", {}, "", "__nop", 2, "builtin"},
    {"a global hides a built-in", {{"a.c", "", "hsr#global"}}, "inner", "hsr", 2, "hsr#global"},
    {"a global label gives way to the built-ins",
     {{"a.c", "", "hsr#label", true}},
     "inner",
     "hsr",
     2,
     "builtin"},
    {"unknown", {{"a.c", "", "x#global"}}, "inner", "y", 2, ""},
    {"names compare exactly", {{"inner", "local", "x#local"}}, "inner", "X", 2, ""},
    {"name space 1 finds nothing",
     {{"inner", "local", "x#local"}, {"a.c", "", "x#global"}},
     "inner",
     "x",
     1,
     ""},
    {"name space 3 finds nothing", {{"inner", "local", "x#local"}}, "inner", "x", 3, ""},
};

class Scope_Chain : public ::testing::TestWithParam<Chain_Case> {};

TEST_P(Scope_Chain, FindsTheSymbolOfTheName) {
    const Chain_Case& c = GetParam();
    Lookup_World world;
    DeclareBuiltinSymbols(world.helper);
    std::map<std::string, Symbol*> tags;
    for (const Symbol_Record& r : c.symbols) {
        const std::string tag = r.tag;
        // "x#var" has its '#' at index 1, so the name is "x"; two tags of one row can thus share a
        // name.
        const std::string name = tag.substr(0, tag.find('#'));
        Symbol* s = std::string(r.where) == "member" ? world.Member(name.c_str())
                                                     : world.Sym(r.where, r.list, name.c_str(), r.label);
        tags[tag] = s;
    }
    const std::string found = c.found;
    Symbol* expected = found.empty()        ? nullptr
                       : found == "builtin" ? world.helper.Symbols().GetGlobalTable()->FindGlobal(c.name)
                                            : tags.at(found);
    if (found == "builtin") {
        // Without this a missing built-in would make the expected pointer null, and a failed
        // search would pass as a match.
        ASSERT_NE(expected, nullptr);
    }
    EXPECT_EQ(
        FindSymbolInScopeChain(world.Scope(c.scope), world.helper, c.name, c.nameSpace, world.ClassType()),
        expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Scope_Chain, ::testing::ValuesIn(kChainCases), [](const auto& info) {
    std::string name = info.param.label;
    // Test names may hold only letters, digits and underscores, so "a local hides a global"
    // becomes "a_local_hides_a_global". Labels must stay distinct after this replacement, since
    // GoogleTest refuses duplicate names.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(Scope_Chain_Symbols, AGlobalWithoutTypeAndAMemberWithoutSymbolAreNotResults) {
    Lookup_World world;
    DeclareBuiltinSymbols(world.helper);
    Symbol* untyped = world.Sym("a.c", "", "hsr");
    // The symbol keeps its name and its place among the globals, so the search meets it and has to
    // go on to the built-in.
    untyped->m_type = nullptr;
    EXPECT_EQ(FindSymbolInScopeChain(nullptr, world.helper, "hsr", 2, nullptr),
              world.helper.Symbols().GetGlobalTable()->FindGlobal("hsr"));
    // A member entry whose symbol is not made yet leaves the search to the globals.
    world.Member("g");
    // "g" is the first member made in this world, so the entry is reached directly from the class.
    world.ClassType()->m_nextMember->m_memberSymbol = nullptr;
    Symbol* global = world.Sym("a.c", "", "g");
    EXPECT_EQ(FindSymbolInScopeChain(nullptr, world.helper, "g", 2, world.ClassType()), global);
    // Without the class given its members are not searched.
    Symbol* member = world.Member("only");
    EXPECT_EQ(FindSymbolInScopeChain(nullptr, world.helper, "only", 2, world.ClassType()), member);
    EXPECT_EQ(FindSymbolInScopeChain(nullptr, world.helper, "only", 2, nullptr), nullptr);
    // A null name gives a null result.
    EXPECT_EQ(FindSymbolInScopeChain(nullptr, world.helper, nullptr, 2, nullptr), nullptr);
}

} // namespace
