/*
 * Tests the front end's name lookups and type rules against small hand-built symbol models. Tests
 * that need tables or scopes build a fresh Lookup_World, enter records, set the current scope or
 * array packing, call the function and compare the record pointer or number it returns with the
 * expected one. The larger rule sets are tables of cases, run either as parameterized tests or in
 * a loop. The type index is also checked by random steps against WalkLookup, a plain walk of the
 * type lists. Order matters throughout: newer records of a type list hide older ones, while a name
 * index keeps its first entry.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Lookup_World.h"

namespace {

// One record of a world: where it goes, its kind, its name. Entered in order, so a later record of
// one list is the newer one.
struct Type_Record {
    // A place that Lookup_World::Type understands: a table ("global", "a.c", "b.h") or a scope
    // ("outer", "middle", "inner"). Another word would leave the record loose, in no list that a
    // lookup reads.
    const char* where;
    uint32_t kind;
    const char* name;
};

// One lookup by name. The records are entered first to last, then name is asked for from the scope
// in current.
struct Identifier_Case {
    const char* label;
    std::vector<Type_Record> records;
    const char* current; // the current scope, or "" at file level
    const char* name;
    // 1 asks for tags and classes, 2 for type names. Cases also pass 0 and 3, for which nothing
    // may be found.
    int32_t nameSpace;
    int32_t found; // index of the record found, -1 for none
};

// The cases pin an order of precedence. For type names a scope's tag or class is passed over and
// the search goes on outwards: with a struct T in inner and a typedef T in a.c, the answer is the
// typedef, record 0. For tags the nearest scope wins before the kind does: a class S in inner
// beats a struct S in a.c, although within one place the tag beats the class.
const Identifier_Case kIdentifierCases[] = {
    {"typedef sharing a tag's name, as a type name",
     {{"a.c", KIND_STRUCT, "S"}, {"a.c", KIND_TYPEDEF, "S"}},
     "",
     "S",
     2,
     1},
    {"typedef sharing a tag's name, as a tag",
     {{"a.c", KIND_STRUCT, "S"}, {"a.c", KIND_TYPEDEF, "S"}},
     "",
     "S",
     1,
     0},
    {"a tag alone is no type name", {{"a.c", KIND_STRUCT, "S"}}, "", "S", 2, -1},
    {"union and enum tags", {{"a.c", KIND_UNION, "U"}, {"a.c", KIND_ENUM, "E"}}, "", "E", 1, 1},
    {"a class is no type name", {{"a.c", KIND_ETPU_CLASS, "Pwm"}}, "", "Pwm", 2, -1},
    {"a class among the tags", {{"a.c", KIND_ETPU_CLASS, "Pwm"}}, "", "Pwm", 1, 0},
    {"a tag comes before a class of the name",
     {{"a.c", KIND_STRUCT, "P"}, {"a.c", KIND_ETPU_CLASS, "P"}},
     "",
     "P",
     1,
     0},
    {"an enumerator is found as a type name", {{"a.c", KIND_LITERAL, "RED"}}, "", "RED", 2, 0},
    {"names compare exactly", {{"a.c", KIND_TYPEDEF, "T"}}, "", "t", 2, -1},
    {"the global table before the files",
     {{"a.c", KIND_TYPEDEF, "T"}, {"global", KIND_TYPEDEF, "T"}},
     "",
     "T",
     2,
     1},
    {"files in their order", {{"b.h", KIND_TYPEDEF, "T"}, {"a.c", KIND_TYPEDEF, "T"}}, "", "T", 2, 1},
    {"a list newest first", {{"a.c", KIND_TYPEDEF, "T"}, {"a.c", KIND_TYPEDEF, "T"}}, "", "T", 2, 1},
    {"a member record is never a type name",
     {{"a.c", KIND_MEMBER, "m"}, {"a.c", KIND_BITFIELD, "b"}},
     "",
     "b",
     2,
     -1},
    {"a scope hides the file",
     {{"a.c", KIND_TYPEDEF, "T"}, {"inner", KIND_TYPEDEF, "T"}},
     "inner",
     "T",
     2,
     1},
    {"outward through the chain",
     {{"a.c", KIND_TYPEDEF, "T"}, {"outer", KIND_TYPEDEF, "T"}},
     "inner",
     "T",
     2,
     1},
    {"not inward", {{"inner", KIND_TYPEDEF, "T"}}, "outer", "T", 2, -1},
    {"a scope's tag without typedef goes on outwards",
     {{"a.c", KIND_TYPEDEF, "T"}, {"inner", KIND_STRUCT, "T"}},
     "inner",
     "T",
     2,
     0},
    {"a scope's tag with its typedef",
     {{"inner", KIND_STRUCT, "T"}, {"inner", KIND_TYPEDEF, "T"}, {"a.c", KIND_TYPEDEF, "T"}},
     "inner",
     "T",
     2,
     1},
    {"a scope's class is passed over",
     {{"a.c", KIND_TYPEDEF, "T"}, {"middle", KIND_ETPU_CLASS, "T"}},
     "inner",
     "T",
     2,
     0},
    {"a scope's enumerator", {{"a.c", KIND_TYPEDEF, "T"}, {"middle", KIND_LITERAL, "T"}}, "inner", "T", 2, 1},
    {"a scope's tag hides the file's",
     {{"a.c", KIND_STRUCT, "S"}, {"outer", KIND_STRUCT, "S"}},
     "inner",
     "S",
     1,
     1},
    {"a scope's tag before its class",
     {{"inner", KIND_ETPU_CLASS, "S"}, {"inner", KIND_ENUM, "S"}},
     "inner",
     "S",
     1,
     1},
    {"a scope's class before the file's tag",
     {{"a.c", KIND_STRUCT, "S"}, {"inner", KIND_ETPU_CLASS, "S"}},
     "inner",
     "S",
     1,
     1},
    {"a typedef is no tag", {{"a.c", KIND_TYPEDEF, "T"}}, "", "T", 1, -1},
    {"labels are no name space of types", {{"a.c", KIND_TYPEDEF, "T"}}, "", "T", 0, -1},
    {"nor is 3", {{"a.c", KIND_TYPEDEF, "T"}}, "", "T", 3, -1},
};

// Carries no state of its own; it lets two tests run over the same table of cases.
class Identifier_Lookup : public ::testing::TestWithParam<Identifier_Case> {};

// Compares pointers, not names, because many cases hold two records of the same name and only the
// address tells which one was found.
TEST_P(Identifier_Lookup, FindsTheRecordOfItsNameSpace) {
    const Identifier_Case& c = GetParam();
    Lookup_World world;
    std::vector<SymbolType*> records;
    for (const Type_Record& r : c.records)
        records.push_back(world.Type(r.where, r.kind, r.name));
    // Scope returns null for "", and a null current scope means file level. It is set after the
    // records are in, so the search starts from a complete chain.
    world.helper.lookup.currentScope = world.Scope(c.current);
    // found is an index into records, which has the order of the case. The -1 must be caught
    // before the cast, since as size_t it would index far past the end.
    SymbolType* expected = c.found < 0 ? nullptr : records[static_cast<size_t>(c.found)];
    EXPECT_EQ(LookupIdentifier(c.name, world.helper, c.nameSpace), expected);
}

// The scanner asks both name spaces at once: the type name when there is one, else the tag.
TEST_P(Identifier_Lookup, TheScannersOneLookupAnswersAsTheTwo) {
    // The case's own nameSpace and found are not used here. The expected answer comes from two
    // separate LookupIdentifier calls, so this test checks agreement and the test above checks the
    // answers themselves.
    const Identifier_Case& c = GetParam();
    Lookup_World world;
    for (const Type_Record& r : c.records)
        world.Type(r.where, r.kind, r.name);
    world.helper.lookup.currentScope = world.Scope(c.current);
    SymbolType* const type = LookupIdentifier(c.name, world.helper, CC_NS_TYPE_NAMES);
    // The tag is expected only when there is no type name. For a struct S and a typedef S the one
    // lookup returns the typedef and leaves foundTag null, though the tag exists.
    SymbolType* const tag = type ? nullptr : LookupIdentifier(c.name, world.helper, CC_NS_TAGS);
    SymbolType* foundTag = nullptr;
    EXPECT_EQ(LookupTypeNameOrTag(c.name, world.helper, foundTag), type);
    EXPECT_EQ(foundTag, tag);
}

// The generator turns each label into a test name. GoogleTest accepts only letters, digits and
// underscores there and wants the names unique, so "nor is 3" becomes "nor_is_3", and two labels
// that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, Identifier_Lookup, ::testing::ValuesIn(kIdentifierCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Identifier_Lookup_Builtins, ChannelTypedefIsATypeNameItsTagAndMembersAreNot) {
    Lookup_World world;
    // Enters the built-in types and symbols into the world; the lookups below depend on it having
    // run first.
    DeclareBuiltinSymbols(world.helper);
    const SymbolType* chanStruct = LookupIdentifier("chan_struct", world.helper, 2);
    ASSERT_NE(chanStruct, nullptr);
    EXPECT_EQ(chanStruct->m_kind, KIND_TYPEDEF);
    EXPECT_EQ(LookupIdentifier("__channel", world.helper, 2), nullptr);
    ASSERT_NE(LookupIdentifier("__channel", world.helper, 1), nullptr);
    // The typedef's base type must be the very record that the tag lookup returns, not an equal
    // copy of it.
    EXPECT_EQ(LookupIdentifier("__channel", world.helper, 1), chanStruct->m_baseType);
    for (const char* member : {"CIRC", "PIN", "TDLB", "SMLCK", "V"})
        EXPECT_EQ(LookupIdentifier(member, world.helper, 2), nullptr) << member;
    // hsr is declared as a symbol, not as a type, so the type lookup must not find it. A null name
    // likewise gives null.
    EXPECT_EQ(LookupIdentifier("hsr", world.helper, 2), nullptr);
    EXPECT_EQ(LookupIdentifier(nullptr, world.helper, 2), nullptr);
    // A bit field that stands on its own is an ordinary record.
    SymbolType* standalone = world.Type("a.c", KIND_BITFIELD, "PIN");
    // The flag is set after the record has gone into the table, so the lookup has to go by the
    // flag as it stands when the name is asked for. The same name gave null a few lines above,
    // when it belonged only to a member.
    standalone->m_standalone = 1;
    EXPECT_EQ(LookupIdentifier("PIN", world.helper, 2), standalone);
}

// The index answers what a walk of every type list would, as types are entered and renamed.
SymbolType* WalkLookup(Lookup_World& world, const char* name, int32_t nameSpace) {
    // Members, and bit fields that do not stand alone, are left out before the name space is
    // looked at, so they can never answer either kind of question.
    auto named = [name](const SymbolType* t) {
        return t->m_name && std::strcmp(t->m_name, name) == 0 && t->m_kind != KIND_MEMBER &&
               !(t->m_kind == KIND_BITFIELD && !t->m_standalone);
    };
    auto tag = [](const SymbolType* t) {
        return t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM;
    };
    // The order of the tables is the order of precedence: global first, then the files as they
    // were added. Scopes are not walked, so the result is comparable only while no current scope
    // is set, as in the two tests that use this.
    std::vector<SymbolTable*> tables = {world.Table("global"), world.Table("a.c"), world.Table("b.h")};
    // Tags take two passes over all the tables, first for struct, union and enum, then for
    // classes. A struct A in b.h therefore beats a class A in the global table. Type names need
    // one pass.
    for (int32_t pass = 0; pass < (nameSpace == 1 ? 2 : 1); ++pass)
        for (SymbolTable* table : tables)
            for (SymbolType* t = table->m_types; t; t = t->m_nextType) {
                if (!named(t))
                    continue;
                const bool isClass = t->m_kind == KIND_ETPU_CLASS;
                // Whatever is neither a tag nor a class counts as a type name, which takes in
                // enumerators and plain kinds such as KIND_SINT24.
                if (nameSpace == 2 && !tag(t) && !isClass)
                    return t;
                if (nameSpace == 1 && (pass == 0 ? tag(t) : isClass))
                    return t;
            }
    return nullptr;
}

TEST(Type_Index, AnswersAsAWalkOfTheListsWhileTypesAreEnteredAndRenamed) {
    Lookup_World world;
    // The fixed seed makes a failing step repeatable with the same build. Another compiler may see
    // another sequence, since C++ leaves open the order in which the three random() arguments of
    // one call are evaluated.
    std::mt19937 random(43);
    const uint32_t kinds[] = {KIND_TYPEDEF, KIND_STRUCT, KIND_UNION,    KIND_ENUM,  KIND_ETPU_CLASS,
                              KIND_LITERAL, KIND_MEMBER, KIND_BITFIELD, KIND_SINT24};
    // Few names for many records, so that lists soon hold several records of one name and
    // precedence decides the answer.
    const char* wheres[] = {"global", "a.c", "b.h"};
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    std::vector<SymbolType*> entered;
    for (int32_t step = 0; step < 3000; ++step) {
        // Of ten values, 0 to 3 enter a type, 4 renames one and 5 to 9 compare a lookup. The first
        // step enters one whatever the value, because a rename needs a record to pick.
        const uint32_t what = random() % 10;
        if (what < 4 || entered.empty()) {
            entered.push_back(world.Type(wheres[random() % 3], kinds[random() % 9], names[random() % 8]));
        } else if (what == 4) {
            SymbolType* t = entered[random() % entered.size()];
            // The old name has to be saved before it is overwritten, as Renamed is told both the
            // record and the name it had. The new name may equal the old one, and that must do no
            // harm.
            const char* old = t->m_name;
            t->m_name = names[random() % 8];
            world.helper.lookup.types.Renamed(t, old);
        } else {
            const char* name = names[random() % 8];
            const int32_t nameSpace = 1 + static_cast<int32_t>(random() % 2);
            // ASSERT stops at the first difference; later steps would only repeat it. The step,
            // name and name space in the message are enough to find it again.
            ASSERT_EQ(LookupIdentifier(name, world.helper, nameSpace), WalkLookup(world, name, nameSpace))
                << "step " << step << " name " << name << " space " << nameSpace;
        }
    }
    // Members, bit fields and records sharing a name all count, and a rename neither adds nor
    // drops one.
    EXPECT_EQ(world.helper.lookup.types.Size(), entered.size());
}

// Names of many lengths sharing first and last letters, asked for before and after they are entered,
// and names never entered: the index still answers as the walk does.
TEST(Type_Index, AnswersAsAWalkForNamesThatLookAlike) {
    Lookup_World world;
    std::mt19937 random(7);
    // Chosen to be easily confused: "ab" and "ba" swap letters, "abc" and "acb" agree in length
    // and first letter, "type_name_t" and "type_name_s" differ only at the end.
    const char* names[] = {"a",  "b",   "ab",    "ba",     "aa",          "abc",         "acb", "a_b",
                           "xa", "x_a", "a1234", "a12345", "type_name_t", "type_name_s", "t",   "s_t"};
    // Never entered, yet close to names that are: "a123" is the start of "a1234", and
    // "type_name_u" differs from two entries in its last letter.
    const char* absent[] = {"aba", "abb", "bb", "type_name_u", "a123", "x", "ta", ""};
    const char* wheres[] = {"global", "a.c", "b.h"};
    const uint32_t kinds[] = {KIND_TYPEDEF, KIND_STRUCT, KIND_ENUM, KIND_ETPU_CLASS, KIND_LITERAL};
    for (int32_t step = 0; step < 2000; ++step) {
        // About one step in three enters a type, and each step then looks a name up, so records
        // keep arriving between lookups and the index has to take them in.
        if (random() % 3 == 0)
            world.Type(wheres[random() % 3], kinds[random() % 5], names[random() % 16]);
        const char* name = random() % 4 == 0 ? absent[random() % 8] : names[random() % 16];
        const int32_t nameSpace = 1 + static_cast<int32_t>(random() % 2);
        ASSERT_EQ(LookupIdentifier(name, world.helper, nameSpace), WalkLookup(world, name, nameSpace))
            << "step " << step << " name " << name << " space " << nameSpace;
    }
}

TEST(Type_Index, FindsATableAddedAfterTheFirstLookupAndForgetsAStaleName) {
    Lookup_World world;
    // This miss comes first on purpose: whatever the index has prepared by now cannot know the
    // table added next.
    EXPECT_EQ(LookupIdentifier("T", world.helper, 2), nullptr);
    SymbolTable* late = world.helper.FindOrAddTable("late.h");
    auto* t = new SymbolType(KIND_TYPEDEF);
    // Set before AddType, so the record enters the list with its name. The name is a literal and
    // needs no owner.
    t->m_name = "T";
    late->AddType(t);
    EXPECT_EQ(LookupIdentifier("T", world.helper, 2), t);
    // Renamed behind the index's back: the old name no longer finds it.
    t->m_name = "U";
    // The index may still hold the record under "T", but the answer has to go by the name the
    // record carries now.
    EXPECT_EQ(LookupIdentifier("T", world.helper, 2), nullptr);
    // The record already says "U", so the old name is passed in by hand. After this call the new
    // name must lead to it.
    world.helper.lookup.types.Renamed(t, "T");
    EXPECT_EQ(LookupIdentifier("U", world.helper, 2), t);
}

// One call of FindDeclaredSymbol on a fixed world. All cases share the same symbols and differ
// only in the question asked.
struct Declared_Case {
    const char* label;
    // 2 asks for ordinary symbols and 0 for labels. Another value, as 1 in the cases, consults
    // only the name index at file level.
    int32_t mode;
    // When true in mode 2, the open parameter list alone is searched, and a name missing there is
    // not looked for elsewhere.
    bool parameterLevel;
    const char* current;
    const char* name;
    const char* found; // the tag of the symbol found, "" for none
};

// File level: "index x" in the name index, "global x" in a.c, "builtin" names; "label L" a global
// label, "param" two open parameters a. In scopes: "inner x", "middle x", "outer L" (label).
const Declared_Case kDeclaredCases[] = {
    {"the name index first", 2, false, "", "x", "index x"},
    {"mode 0 skips the name index", 0, false, "", "x", ""},
    {"mode 0 finds a global label", 0, false, "", "L", "label L"},
    {"mode 2 passes over a global label", 2, false, "", "L", ""},
    {"a global without index entry", 2, false, "", "g", "global g"},
    {"a built-in", 2, false, "", "hsr", "builtin hsr"},
    {"a function declaration", 2, false, "", "f", "function f"},
    {"the oldest open parameter", 2, true, "", "a", "param a 1"},
    {"an open parameter list answers alone", 2, true, "", "x", ""},
    {"mode 0 ignores the open parameters", 0, true, "", "L", "label L"},
    {"other modes know only the name index", 1, false, "", "x", "index x"},
    {"other modes find no global", 1, false, "", "g", ""},
    {"the current scope", 2, false, "inner", "x", "inner x"},
    {"not the scopes between", 2, false, "inner", "y", ""},
    {"nor the globals", 2, false, "inner", "g", ""},
    {"labels of the outermost scope", 0, false, "inner", "L", "outer L"},
    {"a label is not found by mode 2", 2, false, "inner", "L", ""},
    {"a variable is not found by mode 0", 0, false, "inner", "x", ""},
    {"the outermost scope itself", 2, false, "outer", "z", "outer z"},
};

class Declared_Lookup : public ::testing::TestWithParam<Declared_Case> {};

TEST_P(Declared_Lookup, FindsAnEarlierDeclarationByMode) {
    const Declared_Case& c = GetParam();
    Lookup_World world;
    DeclareBuiltinSymbols(world.helper);
    std::map<std::string, Symbol*> tags;
    // Placed in no table or scope, so only the name index can lead to this x. The second x, in
    // a.c, shows that the index is asked before the tables.
    tags["index x"] = world.Sym("loose", "", "x");
    world.helper.lookup.nameIndex.Add("x", tags["index x"]);
    tags["global x"] = world.Sym("a.c", "", "x");
    tags["global g"] = world.Sym("a.c", "", "g");
    tags["label L"] = world.Sym("a.c", "", "L", true);
    Symbol* f = world.Sym("b.h", "", "f");
    SymbolType* function = world.Type("b.h", KIND_FUNCTION, nullptr);
    // Sym gives a symbol the int type. Replacing it with a function type makes f a function
    // declaration, which mode 2 must find as well.
    f->m_type = function;
    tags["function f"] = f;
    tags["builtin hsr"] = world.helper.Symbols().GetGlobalTable()->FindGlobal("hsr");
    // Two open parameters of one name, pushed in this order. The search must return the first, so
    // swapping these two lines would break the case "the oldest open parameter".
    tags["param a 1"] = world.Sym("loose", "open", "a");
    tags["param a 2"] = world.Sym("loose", "open", "a");
    tags["inner x"] = world.Sym("inner", "local", "x");
    // Has no tag because no case may find it: from inner, mode 2 looks at the current scope and
    // not at middle.
    world.Sym("middle", "static", "y");
    // A second label L, besides the global one. From inner, mode 0 must return this one; at file
    // level it must return the one in a.c.
    tags["outer L"] = world.Sym("outer", "label", "L", true);
    tags["outer z"] = world.Sym("outer", "local", "z");
    world.helper.lookup.currentScope = world.Scope(c.current);

    Symbol* found = FindDeclaredSymbol(world.helper, c.name, c.mode, c.parameterLevel);
    // at() throws on an unknown tag, so a misspelt entry in the table fails the test instead of
    // passing as "nothing found".
    EXPECT_EQ(found, std::string(c.found).empty() ? nullptr : tags.at(c.found));
}

INSTANTIATE_TEST_SUITE_P(Cases, Declared_Lookup, ::testing::ValuesIn(kDeclaredCases), [](const auto& info) {
    std::string name = info.param.label;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(Name_Indexes, KeepTheFirstEntryOfAName) {
    Cc_First_Index<Symbol> index;
    Symbol first("x", 0);
    Symbol second("x", 0);
    // Add reports whether the entry was taken. A second symbol of the same name is refused and the
    // first stays, the reverse of the type lists, where the newest wins.
    EXPECT_TRUE(index.Add("x", &first));
    EXPECT_FALSE(index.Add("x", &second));
    // A null name is refused on entry and finds nothing when asked for.
    EXPECT_FALSE(index.Add(nullptr, &second));
    EXPECT_EQ(FindInNameIndex(index, "x"), &first);
    EXPECT_EQ(FindInNameIndex(index, "X"), nullptr);
    EXPECT_EQ(FindInNameIndex(index, nullptr), nullptr);
}

// One name checked against a fixed set of globals, functions and types.
struct Conflict_Case {
    const char* label;
    const char* name;
    // 1 for a conflict, 0 when the name may be used.
    int32_t result;
    const char* message; // "" for none
    // Whether the check hands back a global symbol. This is separate from the result: "proto" is
    // no conflict and still returns its symbol, while a clash with a typedef or with the function
    // index returns none.
    bool foundSymbol;
};

const Conflict_Case kConflictCases[] = {
    {"a free name", "free", 0, "", false},
    {"a function declared only", "proto", 0, "", true},
    {"a global variable", "var", 1, "found another symbol with name 'var' in the global scope", true},
    {"a defined function", "defined", 1, "found another symbol with name 'defined' in the global scope",
     true},
    {"a global of another file", "other", 1, "found another symbol with name 'other' in the global scope",
     true},
    {"a built-in symbol", "hsr", 1, "found another symbol with name 'hsr' in the global scope", true},
    {"a function of the function index", "indexed", 1, "found another function with name 'indexed'", false},
    {"a typedef", "T", 1, "found a type with name 'T' in a conflicting scope", false},
    {"the built-in typedef", "chan_struct", 1, "found a type with name 'chan_struct' in a conflicting scope",
     false},
    {"a tag does not conflict", "__channel", 0, "", false},
};

class Global_Conflict : public ::testing::TestWithParam<Conflict_Case> {};

TEST_P(Global_Conflict, ReportsAtTheNodesLine) {
    const Conflict_Case& c = GetParam();
    Lookup_World world;
    DeclareBuiltinSymbols(world.helper);
    // Shared by proto and defined, so the two differ only in m_declarationOnly, which alone
    // decides between no conflict and a conflict.
    SymbolType* function = world.Type("a.c", KIND_FUNCTION, nullptr);
    Symbol* proto = world.Sym("a.c", "", "proto");
    proto->m_type = function;
    proto->m_declarationOnly = 1;
    world.Sym("a.c", "", "defined")->m_type = function;
    world.Sym("a.c", "", "var");
    world.Sym("b.h", "", "other");
    // Known to the function index only and in no table, so the check must ask that index
    // separately. The index is given a pointer, so the symbol has to live through the check.
    Symbol indexed("indexed", 0);
    world.helper.lookup.functionIndex.Add("indexed", &indexed);
    world.Type("a.c", KIND_TYPEDEF, "T");

    // The node's position points at this file record, so it must outlive the node. Its name and
    // the 7 are what the message has to show.
    const Cc_File_Ref file{"src.c"};
    ParseNode node(ParsePosition{&file, 7}, PN_IDENTIFIER);
    // Starts as a symbol that is never the right answer, so a check that left found untouched
    // would fail even where null is expected.
    Symbol* found = &indexed;
    EXPECT_EQ(CheckGlobalNameConflict(world.helper, c.name, &node, found), c.result);
    EXPECT_EQ(found, c.foundSymbol ? world.helper.Symbols().FindGlobalByName(c.name) : nullptr);
    if (std::string(c.message).empty()) {
        EXPECT_EQ(world.console, "");
    } else {
        // Looks for the message inside the console text rather than comparing the whole, so other
        // output around it does not matter. The error count below makes sure it was reported once.
        EXPECT_NE(world.console.find(std::string("CC ERROR [300] file \"src.c\" line 7: ") + c.message),
                  std::string::npos)
            << world.console;
        EXPECT_EQ(world.helper.messages.errors, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Global_Conflict, ::testing::ValuesIn(kConflictCases), [](const auto& info) {
    std::string name = info.param.label;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Without a name there is nothing to report, so the node may be null too. The result is still 1,
// so a caller cannot take the missing name for a free one.
TEST(Global_Conflict_Name, AMissingNameIsAConflictWithoutMessage) {
    Lookup_World world;
    Symbol* found = nullptr;
    EXPECT_EQ(CheckGlobalNameConflict(world.helper, nullptr, nullptr, found), 1);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(world.console, "");
}

TEST(Function_Lookups, DeclarationsMemberFunctionsAndSignatures) {
    Lookup_World world;
    SymbolType* function = world.Type("b.h", KIND_FUNCTION, nullptr);
    function->m_baseType = world.IntType();
    SymbolType* alias = world.Type("b.h", KIND_TYPEDEF, "fn");
    alias->m_baseType = function;
    Symbol* f = world.Sym("b.h", "", "f");
    // f reaches its function type through the typedef alias, so the search has to resolve typedefs
    // before it judges the kind. The int variable v must not pass for a function.
    f->m_type = alias;
    world.Sym("a.c", "", "v");
    EXPECT_EQ(FindFunctionDeclaration(world.helper, "f"), f);
    EXPECT_EQ(FindFunctionDeclaration(world.helper, "v"), nullptr);
    EXPECT_EQ(FindFunctionDeclaration(world.helper, "none"), nullptr);

    // The first call of Member also creates the class, so ClassType() is null before this line.
    world.Member("data");
    Symbol* method = world.Member("run", function);
    // The method is found by the plain name "run" of its member record, but what comes back is the
    // member symbol, whose own name is the longer "_Cls_OV613E_run_".
    EXPECT_EQ(FindClassMemberFunction(world.ClassType(), "run"), method);
    EXPECT_EQ(FindClassMemberFunction(world.ClassType(), "data"), nullptr);
    EXPECT_EQ(FindClassMemberFunction(world.ClassType(), "Run"), nullptr);
    EXPECT_EQ(FindClassMemberFunction(world.IntType(), "run"), nullptr);

    // Return types, parameter lists and qualifiers all count.
    auto signature = [&](uint32_t returnKind, std::vector<uint32_t> parameters, bool constFirst) {
        SymbolType* t = world.Type("loose", KIND_FUNCTION, nullptr, 0);
        t->m_baseType = world.Type("loose", returnKind, nullptr);
        for (size_t i = 0; i < parameters.size(); ++i) {
            SymbolType* p = world.Type("loose", parameters[i], nullptr);
            p->SetConst(constFirst && i == 0);
            t->AddParameter(p);
        }
        return t;
    };
    const SymbolType* base = signature(KIND_SINT24, {KIND_UINT8, KIND_SINT16}, false);
    // Both types are built separately from the same kinds, so signatures are compared by content
    // and not by address. The three lines below each change one thing: the return type, the number
    // of parameters, the const.
    EXPECT_FALSE(SignaturesDiffer(base, signature(KIND_SINT24, {KIND_UINT8, KIND_SINT16}, false)));
    EXPECT_TRUE(SignaturesDiffer(base, signature(KIND_UINT24, {KIND_UINT8, KIND_SINT16}, false)));
    EXPECT_TRUE(SignaturesDiffer(base, signature(KIND_SINT24, {KIND_UINT8}, false)));
    EXPECT_TRUE(SignaturesDiffer(base, signature(KIND_SINT24, {KIND_UINT8, KIND_SINT16}, true)));
}

TEST(Enumerations, TheEnumOfAnEnumeratorAndItsScope) {
    Lookup_World world;
    // Enters the enumerator twice, as a record of its own beside the enum and as a member of the
    // enum. Membership is what ties it to its enumeration.
    auto enumeration = [&](const char* where, const char* tag, const char* member) {
        SymbolType* e = world.Type(where, KIND_ENUM, tag);
        SymbolType* m = world.Type(where, KIND_LITERAL, member);
        e->AddMember(m);
        return std::make_pair(e, m);
    };
    const auto [fileEnum, red] = enumeration("b.h", "colour", "RED");
    const auto [scopeEnum, up] = enumeration("middle", "dir", "UP");
    const auto [globalEnum, on] = enumeration("global", "state", "ON");
    const auto [innerOnly, deep] = enumeration("inner", "deep", "DEEP");
    world.helper.lookup.currentScope = world.Scope("inner");
    // A wrong value to begin with: the search must replace it with the scope holding the enum, or
    // with null when a table holds it.
    ScopeBlock* scope = world.Scope("outer");
    EXPECT_EQ(FindEnumOfEnumerator(world.helper, up, &scope), scopeEnum);
    EXPECT_EQ(scope, world.Scope("middle"));
    EXPECT_EQ(FindEnumOfEnumerator(world.helper, red, &scope), fileEnum);
    EXPECT_EQ(scope, nullptr);
    EXPECT_EQ(FindEnumOfEnumerator(world.helper, on, &scope), globalEnum);
    // DEEP lives in inner, and the search goes only outwards from the current scope, so from
    // middle its enum is out of reach.
    world.helper.lookup.currentScope = world.Scope("middle");
    EXPECT_EQ(FindEnumOfEnumerator(world.helper, deep, &scope), nullptr);
    // Neither the enumerator nor the place for the scope has to be given.
    EXPECT_EQ(FindEnumOfEnumerator(world.helper, nullptr, nullptr), nullptr);
}

struct Stride_Case {
    int32_t size;
    // Expected for CC_LEGACY as well as CC_PACKTIGHT.
    int32_t packTight;
    int32_t fastAccess;
};

TEST(Type_Rules, ElementStrideInBothArrayPackings) {
    // Tight packing keeps sizes 1 and 2 and rounds larger ones up to a multiple of 4, so 5 gives 8
    // and 9 gives 12. Fast access differs only in never going below 4 for sizes from 0 up: 1 gives
    // 4, and so does 0. A negative size comes back unchanged.
    const Stride_Case cases[] = {{1, 1, 4}, {2, 2, 4}, {3, 4, 4},   {4, 4, 4}, {5, 8, 8},
                                 {6, 8, 8}, {8, 8, 8}, {9, 12, 12}, {0, 0, 4}, {-1, -1, -1}};
    Lookup_World world;
    for (const Stride_Case& c : cases) {
        SymbolType* t = world.Type("a.c", KIND_STRUCT, "s", c.size);
        // Its own size is 0, so a stride taken from the typedef instead of its base would show:
        // for size 5 it could not be 8.
        SymbolType* alias = world.Type("a.c", KIND_TYPEDEF, "alias", 0);
        alias->m_baseType = t;
        for (int32_t pack : {CC_PACKTIGHT, CC_LEGACY, CC_FASTACCESS}) {
            world.helper.settings.packArray = pack;
            const int32_t expected = pack == CC_FASTACCESS ? c.fastAccess : c.packTight;
            EXPECT_EQ(ElementStride(t, world.helper), expected) << "size " << c.size << " packing " << pack;
            EXPECT_EQ(ElementStride(alias, world.helper), expected) << "typedef of size " << c.size;
        }
    }
    EXPECT_EQ(ElementStride(nullptr, world.helper), 0);
}

TEST(Type_Rules, TypeWordOffsetBySize) {
    Lookup_World world;
    struct Case {
        int32_t size;
        int32_t stored;
        int32_t packTight;
        int32_t fastAccess;
    };
    // For sizes 1 to 3 the stored offset of 3 is ignored: size 2 gives 0 packed tight and 2 with
    // fast access, size 3 gives 1 in both. The other sizes return what is stored, as the 2 of size
    // 8.
    const Case cases[] = {{1, 3, 0, 0}, {2, 3, 0, 2}, {3, 3, 1, 1}, {4, 0, 0, 0}, {8, 2, 2, 2}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        SymbolType* t = world.Type("a.c", KIND_STRUCT, "s", c.size);
        t->m_wordOffset = c.stored;
        SymbolType* alias = world.Type("a.c", KIND_TYPEDEF, "alias", 0);
        alias->m_baseType = t;
        for (int32_t pack : {CC_PACKTIGHT, CC_FASTACCESS}) {
            world.helper.settings.packArray = pack;
            const int32_t expected = pack == CC_FASTACCESS ? c.fastAccess : c.packTight;
            EXPECT_EQ(TypeWordOffset(t, world.helper), expected) << "size " << c.size;
            EXPECT_EQ(TypeWordOffset(alias, world.helper), expected) << "typedef of size " << c.size;
        }
    }
    EXPECT_EQ(TypeWordOffset(nullptr, world.helper), 0);
}

TEST(Type_Rules, ConstantTablesThroughArraysTypedefsAndMembers) {
    Lookup_World world;
    SymbolType* table = world.Type("a.c", KIND_CONSTANT_TABLE, "tbl");
    SymbolType* alias = world.Type("a.c", KIND_TYPEDEF, "tbl_t");
    alias->m_baseType = table;
    // The chain under test is grid, then outer, inner, tbl_t and tbl: typedefs and two array
    // levels, all of which must be seen through.
    SymbolType* inner = world.Type("a.c", KIND_ARRAY, nullptr);
    inner->m_baseType = alias;
    SymbolType* outer = world.Type("a.c", KIND_ARRAY, nullptr);
    outer->m_baseType = inner;
    SymbolType* outerAlias = world.Type("a.c", KIND_TYPEDEF, "grid");
    outerAlias->m_baseType = outer;
    Symbol* grid = world.Sym("a.c", "", "grid");
    grid->m_type = outerAlias;
    Symbol* single = world.Sym("a.c", "", "single");
    single->m_type = alias;
    Symbol* ints = world.Sym("a.c", "", "ints");
    SymbolType* intArray = world.Type("a.c", KIND_ARRAY, nullptr);
    intArray->m_baseType = world.IntType();
    ints->m_type = intArray;

    EXPECT_TRUE(IsConstantTableArraySymbol(grid));
    // The symbol test needs an array on the way to the table, and single has none. The type test
    // below is looser: it accepts the same alias without an array.
    EXPECT_FALSE(IsConstantTableArraySymbol(single));
    EXPECT_FALSE(IsConstantTableArraySymbol(ints));
    EXPECT_FALSE(IsConstantTableArraySymbol(nullptr));
    EXPECT_TRUE(IsConstantTableArray(outerAlias));
    EXPECT_TRUE(IsConstantTableArray(alias));
    EXPECT_FALSE(IsConstantTableArray(intArray));
    EXPECT_FALSE(IsConstantTableArray(nullptr));

    // A struct holding one, through a member; a list that refers back to itself ends.
    SymbolType* holder = world.Type("a.c", KIND_STRUCT, "holder");
    // Closes a loop: holder has a member next, whose pointer type leads back to holder. The first
    // check must end and say no, although no table stops it.
    SymbolType* self = world.Type("a.c", KIND_POINTER, nullptr);
    self->m_baseType = holder;
    SymbolType* next = world.Type("loose", KIND_MEMBER, "next");
    next->m_baseType = self;
    holder->AddMember(next);
    EXPECT_FALSE(ContainsConstantTable(holder));
    SymbolType* member = world.Type("loose", KIND_MEMBER, "t");
    // An array of arrays of tables, so the search has to go from the member through its type. It
    // is added after next, so the loop must not keep the search from reaching it.
    member->m_baseType = outer;
    holder->AddMember(member);
    EXPECT_TRUE(ContainsConstantTable(holder));
    EXPECT_TRUE(ContainsConstantTable(self));
    EXPECT_FALSE(ContainsConstantTable(world.IntType()));
    EXPECT_FALSE(ContainsConstantTable(nullptr));

    // At most 50 levels deep.
    auto chain = [&](int32_t levels) {
        SymbolType* t = table;
        for (int32_t i = 1; i < levels; ++i) {
            SymbolType* a = world.Type("loose", KIND_TYPEDEF, nullptr);
            a->m_baseType = t;
            t = a;
        }
        return t;
    };
    EXPECT_TRUE(ContainsConstantTable(chain(50)));
    EXPECT_FALSE(ContainsConstantTable(chain(51)));
}

struct Kind_Case {
    uint32_t typeKind;
    int32_t size;
    // The sign separates the two meanings: -404 stands for a message starting "CC ERROR [404]",
    // and values from 0 up are results.
    int32_t expected; // raw type, or -id of the error
    const char* error;
};

// An enum takes the signed type of its size, and a size without one, such as 6, falls back to
// RT_S24. Kinds that cannot be used report an error instead of a result.
const Kind_Case kKindCases[] = {
    {KIND_VOID, 0, RT_VOID, nullptr},
    {KIND_BIT, 1, RT_BOOL, nullptr},
    {KIND_SINT8, 1, RT_S8, nullptr},
    {KIND_SCHAR, 1, RT_S8, nullptr},
    {KIND_UINT8, 1, RT_U8, nullptr},
    {KIND_UCHAR, 1, RT_U8, nullptr},
    {KIND_SINT16, 2, RT_S16, nullptr},
    {KIND_UINT16, 2, RT_U16, nullptr},
    {KIND_SINT24, 3, RT_S24, nullptr},
    {KIND_UINT24, 3, RT_U24, nullptr},
    {KIND_SINT32, 4, RT_S32, nullptr},
    {KIND_UINT32, 4, RT_U32, nullptr},
    {KIND_SFRACT8, 1, RT_SFRACT8, nullptr},
    {KIND_UFRACT8, 1, RT_UFRACT8, nullptr},
    {KIND_SFRACT16, 2, RT_SFRACT16, nullptr},
    {KIND_UFRACT16, 2, RT_UFRACT16, nullptr},
    {KIND_SFRACT24, 3, RT_SFRACT24, nullptr},
    {KIND_UFRACT24, 3, RT_UFRACT24, nullptr},
    {KIND_SFRACT32, 4, RT_SFRACT32, nullptr},
    {KIND_UFRACT32, 4, RT_UFRACT32, nullptr},
    {KIND_ENUM, 1, RT_S8, nullptr},
    {KIND_ENUM, 2, RT_S16, nullptr},
    {KIND_ENUM, 3, RT_S24, nullptr},
    {KIND_ENUM, 4, RT_S32, nullptr},
    {KIND_ENUM, 6, RT_S24, nullptr},
    {KIND_POINTER, 3, RT_POINTER, nullptr},
    {KIND_ARRAY, 9, RT_ARRAY, nullptr},
    {KIND_STRUCT, 6, RT_STRUCT_UNION, nullptr},
    {KIND_UNION, 3, RT_STRUCT_UNION, nullptr},
    {KIND_FUNCTION, 0, RT_FUNCTION_PTR, nullptr},
    {KIND_ETPU_THREAD, 0, RT_ETPU_THREAD, nullptr},
    {KIND_ETPU_FRAGMENT, 0, RT_ETPU_FRAGMENT, nullptr},
    {KIND_ENTRY_TABLE, 0, RT_ETPU_ENTRY_TABLE, nullptr},
    {KIND_CONSTANT_TABLE, 0, RT_S24, nullptr},
    {KIND_BOOL_BIT_ARRAY, 0, RT_BIT_ARRAY, nullptr},
    {KIND_FLOAT, 4, -900, "float types & 64-bit not supported"},
    {KIND_DOUBLE, 8, -900, "float types & 64-bit not supported"},
    {KIND_SINT64, 8, -900, "float types & 64-bit not supported"},
    {KIND_UINT64, 8, -900, "float types & 64-bit not supported"},
    {KIND_SACCUM8_7, 2, -1, "accum types not supported yet"},
    {KIND_UACCUM8_16, 3, -1, "accum types not supported yet"},
    {KIND_MEMBER, 3, -1, "this complex type not supported yet"},
    {KIND_BITFIELD, 3, -1, "this complex type not supported yet"},
    {KIND_LITERAL, 3, -1, "this complex type not supported yet"},
    {KIND_LABEL, 0, -1, "this complex type not supported yet"},
    {KIND_ETPU_CLASS, 9, -404, "symbol of this type cannot be used in expressions"},
    {KIND_STRING, 0, -1, "unsupported identifier type"},
    {KIND_SUBRANGE, 0, -1, "unsupported identifier type"},
    {KIND_MATCHES_DISABLED, 0, -1, "unsupported identifier type"},
    {KIND_TEXT_NUMBER, 0, -1, "unsupported identifier type"},
};

TEST(Type_Rules, ExpressionKindOfEveryTypeKindAndItsErrors) {
    for (const Kind_Case& c : kKindCases) {
        // A new world for each case, so that the console text and the error count belong to that
        // case alone.
        Lookup_World world;
        SymbolType* t = world.Type("a.c", c.typeKind, "t", c.size);
        SymbolType* alias = world.Type("a.c", KIND_TYPEDEF, "alias");
        // The question is asked of the typedef, so every row also checks that the base type is
        // what counts.
        alias->m_baseType = t;
        // A marker that must survive an error: on failure the function reports and leaves kind as
        // it was.
        int32_t kind = 99;
        ExpressionTypeKind(world.helper, alias, kind);
        if (c.expected >= 0) {
            EXPECT_EQ(kind, c.expected) << "kind " << c.typeKind << " size " << c.size;
            EXPECT_EQ(world.console, "");
            continue;
        }
        EXPECT_EQ(kind, 99) << "kind " << c.typeKind;
        const std::string line = "CC ERROR [" + std::to_string(-c.expected) + "] " + c.error;
        EXPECT_NE(world.console.find(line), std::string::npos) << line << "\n" << world.console;
        EXPECT_EQ(world.helper.messages.errors, 1u);
    }
    Lookup_World world;
    int32_t kind = 99;
    ExpressionTypeKind(world.helper, nullptr, kind);
    EXPECT_EQ(kind, RT_VOID);
    // A state-switch enumeration is U8 whatever its size.
    for (int32_t size : {1, 2, 4}) {
        SymbolType* e = world.Type("a.c", KIND_ENUM, "sw", size);
        // Without this mark the sizes 1, 2 and 4 would give RT_S8, RT_S16 and RT_S32, as in the
        // table above.
        e->m_isStateSwitch = 1;
        ExpressionTypeKind(world.helper, e, kind);
        EXPECT_EQ(kind, RT_U8) << size;
    }
}

} // namespace
