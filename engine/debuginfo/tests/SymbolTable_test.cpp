/*
 * Checks the symbol tables of single source files and the manager that holds one global table
 * beside them. The helpers allocate types, symbols and function blocks and hand them to a table,
 * and the manager of the fixture frees them at the end of each test. Queries to the manager are
 * passed on to its tables, and much of what is tested is which table answers first and which
 * symbols are passed over. Many collecting calls of the manager set the caller's count to 0, while
 * the same calls on one table continue from it. Return codes differ between calls, so 0 can mean
 * found or not found.
 */
#include "engine/debuginfo/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

namespace fs = std::filesystem;

namespace {

// Gives a heap copy made with new[], for the setters and array pointers that take a text over and
// later release it with delete[]. A literal must not be passed to those.
char* Owned(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

// The table owns the type after this call, and the returned pointer is for the test to look at.
// The name is kept as a pointer, so it should be a literal.
SymbolType* AddType(SymbolTable* table, uint32_t kind, const char* name = nullptr, int32_t size = 0) {
    SymbolType* t = new SymbolType(kind);
    t->m_name = name;
    t->m_size = size;
    table->AddType(t);
    return t;
}

// The symbol is made absolute because its location is meant as an address, which the searches by
// address below depend on.
Symbol* AddGlobal(SymbolTable* table, const char* name, int32_t location, SymbolType* type) {
    Symbol* s = new Symbol(name, 0);
    s->m_location = location;
    s->m_type = type;
    s->m_isAbsolute = 1;
    table->AddSymbol(s);
    return s;
}

// Setting entry also fills start, and setting end also fills exit, so two calls give the complete
// range. The symbol's location repeats the entry address; 0xFFFFFFF0 becomes -16 in the signed
// field.
ScopeBlock* AddFunction(SymbolTable* table, const char* name, uint32_t entry, uint32_t exit, SymbolType* type,
                        bool alsoGlobal) {
    Symbol* f = new Symbol(name, 0);
    f->m_location = static_cast<int32_t>(entry);
    f->m_type = type;
    // Covers both ways of holding a function symbol: in the table's globals and named by the
    // block, or named by the block alone, which then has to free it.
    if (alsoGlobal)
        table->AddSymbol(f);
    ScopeBlock* b = table->AddFunctionScope(f);
    b->SetEntryAddr(entry);
    b->SetEndAddr(exit);
    return b;
}

// A directory of its own for each test that touches the disk, removed with its contents when the
// object goes out of scope. It must outlive the calls that check whether its files exist.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vrex-debuginfo-XXXXXX").string();
        // mkdtemp writes the unique name over the X characters in place, so it needs a writable
        // buffer and not a constant string.
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code does not report failure by throwing, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // Without contents the path is returned and nothing is created, which is how the tests name a
    // file that is absent. With contents the stream closes at the end of its statement, so the
    // file is complete on return.
    std::string File(const char* name, const char* contents = nullptr) const {
        std::string path = (fs::path(m_path) / name).string();
        if (contents != nullptr)
            std::ofstream(path) << contents;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(SymbolTableBasics, TextsListsAndEmptiness) {
    SymbolTable global(nullptr);
    EXPECT_EQ(global.GetFileName(), nullptr);
    EXPECT_TRUE(global.IsEmpty());

    std::string path = "src/main.c";
    SymbolTable table(path.c_str());
    // Changing the caller's text afterwards shows that the constructor made its own copy.
    path[0] = 'X';
    EXPECT_STREQ(table.GetFileName(), "src/main.c");
    table.SetFileName(Owned("other.c"));
    EXPECT_STREQ(table.GetFileName(), "other.c");
    table.SetProducer("ZELT_cc");
    table.SetCompDir("/build");
    // Null clears the producer and leaves the compile directory as it was.
    table.SetProducer(nullptr);
    EXPECT_EQ(table.m_producer, nullptr);
    EXPECT_STREQ(table.m_compDir.get(), "/build");

    EXPECT_TRUE(table.IsEmpty());
    // A line alone makes a table count as filled, and clearing the lines makes it empty again.
    // Types and blocks are shown below to have the same effect.
    EXPECT_EQ(table.AddLine(3, 0x10, -1, true), 1);
    EXPECT_FALSE(table.IsEmpty());
    table.ClearLines();
    EXPECT_TRUE(table.IsEmpty());
    SymbolType* first = AddType(&table, KIND_UINT8);
    EXPECT_EQ(table.AddType(new SymbolType(KIND_UINT16)), 1);
    EXPECT_EQ(table.m_types->m_nextType, first) << "types go in front";
    EXPECT_FALSE(table.IsEmpty());

    SymbolTable blocksOnly("b.c");
    blocksOnly.AddScope2(new ScopeBlock);
    EXPECT_FALSE(blocksOnly.IsEmpty());
    // Globals are appended, whereas types go in front; lookups that return the first match
    // therefore favour the oldest global and the newest type.
    Symbol* a = AddGlobal(&global, "a", 1, nullptr);
    Symbol* b = AddGlobal(&global, "b", 2, nullptr);
    EXPECT_EQ(global.m_globals, a);
    EXPECT_EQ(a->m_next, b);
    EXPECT_EQ(global.FindGlobal("b"), b);
    // Symbol names are compared with case, unlike file names.
    EXPECT_EQ(global.FindGlobal("B"), nullptr);
}

// Two names mean the same file if they match as text, match without regard to case, or match once
// the dot segments are worked out. Null equals only null.
TEST(SymbolTableFiles, SameFileByTextCaseOrResolution) {
    EXPECT_TRUE(SymbolTable::IsSameFile(nullptr, nullptr));
    EXPECT_FALSE(SymbolTable::IsSameFile("a.c", nullptr));
    EXPECT_TRUE(SymbolTable::IsSameFile("a.c", "a.c"));
    EXPECT_TRUE(SymbolTable::IsSameFile("/work/Src/Main.C", "/work/src/main.c"));
    EXPECT_TRUE(SymbolTable::IsSameFile("lib/../main.c", "main.c"));
    EXPECT_FALSE(SymbolTable::IsSameFile("lib/main.c", "main.c"));
    SymbolTable x("/p/X.c");
    SymbolTable y("/p/x.C");
    EXPECT_TRUE(x.IsSameFile(y));
}

// Two conditions must hold together: the name ends like an error handler source, and no such file
// is on disk. The second table fails on the file and the third on the name.
TEST(SymbolTableFiles, ErrorHandlerSourceCountsAsMissingOnlyWhenAbsent) {
    TempDir dir;
    SymbolTable absent(dir.File("_global_error_handler.sta").c_str());
    EXPECT_TRUE(absent.IsMissingErrorHandlerSource());
    SymbolTable present(dir.File("x_global_error_handler.sta", "code").c_str());
    EXPECT_FALSE(present.IsMissingErrorHandlerSource());
    SymbolTable other(dir.File("absent.c").c_str());
    EXPECT_FALSE(other.IsMissingErrorHandlerSource());
}

// A manager with a global table and two file tables.
class Tables : public ::testing::Test {
protected:
    // Tables are searched in the order they were added, so a comes before b. Both have a uint8
    // type, which lets the tests tell which table answered.
    void SetUp() override {
        g = m.GetGlobalTable();
        a = m.AddTable("a.c");
        b = m.AddTable("b.c");
        voidG = AddType(g, KIND_VOID, "void");
        labelG = AddType(g, KIND_LABEL, "label");
        u8a = AddType(a, KIND_UINT8, "uint8", 1);
        fnA = AddType(a, KIND_FUNCTION);
        labelA = AddType(a, KIND_LABEL, "label");
        u8b = AddType(b, KIND_UINT8, "uint8", 1);
    }

    // Owns the tables and what is in them; the pointers below are borrowed and die with it.
    SymbolTableManager m;
    SymbolTable* g = nullptr;
    SymbolTable* a = nullptr;
    SymbolTable* b = nullptr;
    SymbolType* voidG = nullptr;
    SymbolType* labelG = nullptr;
    SymbolType* u8a = nullptr;
    SymbolType* fnA = nullptr;
    SymbolType* labelA = nullptr;
    SymbolType* u8b = nullptr;
};

TEST_F(Tables, TablesAreFoundAndWalkedInOrder) {
    EXPECT_EQ(m.FindTable("A.C"), a);
    EXPECT_EQ(m.FindTable("./x/../b.c"), b);
    EXPECT_EQ(m.FindTable("c.c"), nullptr);
    EXPECT_EQ(m.FindTable(nullptr), nullptr) << "never the global table";
    EXPECT_EQ(m.FirstTable(), a);
    EXPECT_EQ(m.NextTable(), b);
    EXPECT_EQ(m.NextTable(), nullptr);
    EXPECT_EQ(m.NextTable(), nullptr);
    int32_t index = 7;
    SymbolTable* t = nullptr;
    // The index starts at -1 because each step moves on before it reads. A step returns 0 with a
    // table, or 1 with null at the end, and the global table is not among them.
    m.InitTableIndex(index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(m.NextTableByIndex(index, t), 0);
    EXPECT_EQ(t, a);
    EXPECT_EQ(m.NextTableByIndex(index, t), 0);
    EXPECT_EQ(t, b);
    EXPECT_EQ(m.NextTableByIndex(index, t), 1);
    EXPECT_EQ(t, nullptr);
    SymbolTable* all[4] = {};
    EXPECT_EQ(m.CollectTables(all), 2);
    EXPECT_EQ(m.CountTables(), 2);
    EXPECT_EQ(all[1], b);
    EXPECT_FALSE(m.SetStringTable(nullptr));
    auto first = std::make_unique<char[]>(4);
    // The address is noted before the move, since the unique pointer is empty afterwards.
    const char* firstText = first.get();
    EXPECT_TRUE(m.SetStringTable(std::move(first)));
    EXPECT_EQ(m.GetStringTable(), firstText);
    EXPECT_TRUE(m.SetStringTable(std::make_unique<char[]>(4)));
    EXPECT_NE(m.GetStringTable(), firstText) << "the newest table is the current one";
}

// Tables with no content go, and so does an error handler table whose source is absent, even
// though it has a symbol. The survivors keep their order.
TEST_F(Tables, PruneDropsEmptyTablesAndMissingErrorHandlers) {
    TempDir dir;
    SymbolTable* empty = m.AddTable("empty.c");
    SymbolTable* missing = m.AddTable(dir.File("lib_global_error_handler.sta").c_str());
    AddGlobal(missing, "handler", 0, nullptr);
    SymbolTable* present = m.AddTable(dir.File("_global_error_handler.sta", "x").c_str());
    AddGlobal(present, "handler", 0, nullptr);
    SymbolTable* linesOnly = m.AddTable("lines.c");
    linesOnly->AddLine(1, 0, -1, false);
    ASSERT_NE(empty, nullptr);
    m.Prune();
    std::vector<SymbolTable*> left;
    for (SymbolTable* t = m.FirstTable(); t != nullptr; t = m.NextTable())
        left.push_back(t);
    EXPECT_EQ(left, (std::vector<SymbolTable*>{a, b, present, linesOnly}));
    EXPECT_EQ(m.GetGlobalTable(), g);
    SymbolTableManager bare;
    // The global table is empty here and must survive all the same, because the manager always has
    // one.
    bare.Prune();
    EXPECT_EQ(bare.GetGlobalTable()->GetFileName(), nullptr);

    m.ClearAllLines();
    EXPECT_TRUE(linesOnly->HasNoLines());
    g->AddLine(5, 0, -1, false);
    m.ClearAllLines();
    EXPECT_FALSE(g->HasNoLines()) << "the global table keeps its lines";
}

// fa in a covers 0x100 to 0x200 and fg in the global table covers 0x180 to 0x190, so an address in
// the overlap shows which table a lookup asks first.
TEST_F(Tables, ScopesByAddressPreferTheGlobalTable) {
    ScopeBlock* fa = AddFunction(a, "fa", 0x100, 0x200, fnA, true);
    ScopeBlock* nested = new ScopeBlock;
    nested->SetStartAddr(0x140);
    nested->SetEndAddr(0x150);
    fa->AddChild(nested);
    nested->m_parent = fa;
    ScopeBlock* fg = AddFunction(g, "fg", 0x180, 0x190, voidG, false);
    SymbolTable* table = nullptr;
    ScopeBlock* block = fa;
    EXPECT_EQ(m.FindScopeByAddress(0x180, table, block), 1);
    EXPECT_EQ(table, g);
    EXPECT_EQ(block, fg);
    EXPECT_EQ(m.FindScopeByAddress(0x120, table, block), 1);
    EXPECT_EQ(table, a);
    EXPECT_EQ(block, fa);
    // A miss also sets the block to null, so a result from an earlier call does not linger.
    EXPECT_EQ(m.FindScopeByAddress(0x200, table, block), 0) << "the exit address is outside";
    EXPECT_EQ(block, nullptr);

    EXPECT_TRUE(m.FindInnermostScopeByAddress(0x144, table, block));
    EXPECT_EQ(block, nested);
    // fg covers 0x184 too, but this lookup leaves out the global table and finds fa. It is 0x184
    // and not 0x144, so the nested block does not apply.
    EXPECT_TRUE(m.FindInnermostScopeByAddress(0x184, table, block));
    EXPECT_EQ(table, a) << "file tables only";
    EXPECT_EQ(block, fa);
    EXPECT_FALSE(m.FindInnermostScopeByAddress(0x300, table, block));
    EXPECT_EQ(m.FindTableByAddress(0x144), a);
    // No file table covers 0x10, so the search for a table falls back to the global one.
    AddFunction(g, "low", 0x10, 0x20, voidG, false);
    EXPECT_EQ(m.FindTableByAddress(0x10), g);
    EXPECT_EQ(m.FindTableByAddress(0x400), nullptr);
    EXPECT_EQ(a->FindTopScopeByRange(0x144), fa);
    EXPECT_EQ(a->FindInnermostScope(0x144), nested);
    EXPECT_EQ(m.FindScopeByName("fg"), fg);
    EXPECT_EQ(m.FindScopeByName("nope"), nullptr);
    // The four blocks are fa, nested, fg and low. Nested is no function, so the count of functions
    // is 3.
    EXPECT_EQ(m.CountBlocks(), 4);
    EXPECT_EQ(m.CountFunctionScopes(), 3);
    ScopeBlock* blocks[8] = {};
    // The 5 is overwritten: the manager counts from 0, takes the global table's blocks first and
    // stops at the limit it is given.
    int32_t count = 5;
    m.CollectBlocks(blocks, 8, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(blocks[0], fg);
    count = 5;
    m.CollectFunctionScopes(blocks, 2, count);
    EXPECT_EQ(count, 2);
}

// Below and above are strict, so the symbol at the address itself is left out. Globals with a dot
// in the name or a reserved prefix are passed over, although at 0xF0 and 0xF8 they would be
// nearest below 0x100.
TEST_F(Tables, NearestSymbolsByAddress) {
    AddGlobal(a, "low", 0x80, u8a);
    AddGlobal(a, "at", 0x100, u8a);
    AddGlobal(a, "has.dot", 0xF0, u8a);
    AddGlobal(a, "__reserved", 0xF0, u8a);
    AddGlobal(a, "__gnu_compiled_c", 0xF8, u8a);
    AddGlobal(b, "high", 0x180, u8b);
    AddGlobal(b, "higher", 0x200, u8b);
    AddGlobal(g, "code", 0x90, labelG);
    // Labels count as code and uint8 symbols as data. With both allowed, code at 0x90 is nearer to
    // 0x100 than low at 0x80.
    EXPECT_STREQ(m.FindSymbolBelowAddress(0x100, SYMBOL_CLASS_ANY)->m_name, "code");
    EXPECT_STREQ(m.FindSymbolBelowAddress(0x100, SYMBOL_CLASS_DATA)->m_name, "low");
    EXPECT_STREQ(m.FindSymbolBelowAddress(0x100, SYMBOL_CLASS_CODE)->m_name, "code");
    EXPECT_STREQ(m.FindSymbolAboveAddress(0x100, SYMBOL_CLASS_ANY)->m_name, "high");
    EXPECT_STREQ(m.FindSymbolAtAddress(0x100, SYMBOL_CLASS_DATA)->m_name, "at");
    EXPECT_EQ(m.FindSymbolAtAddress(0x100, SYMBOL_CLASS_CODE), nullptr);
    EXPECT_EQ(m.FindSymbolAtAddress(0xF0, SYMBOL_CLASS_ANY), nullptr);
    EXPECT_EQ(m.FindSymbolBelowAddress(0x80, SYMBOL_CLASS_DATA), nullptr);
    // Function symbols of the blocks count as code, whatever their names.
    AddFunction(b, "__start", 0xFFFFFFF0u, 0xFFFFFFF8u, nullptr, false);
    // The location is stored as -16 but has to be compared as unsigned, or it would sort below
    // every address. The double underscore does not hide it, as it comes from a block.
    EXPECT_STREQ(m.FindSymbolAboveAddress(0x7FFFFFFF, SYMBOL_CLASS_CODE)->m_name, "__start");
    EXPECT_EQ(m.FindSymbolAboveAddress(0x7FFFFFFF, SYMBOL_CLASS_DATA), nullptr);
    EXPECT_STREQ(m.FindSymbolByAddress(0x180)->m_name, "high");
    // A global without a type counts as data.
    Symbol* untyped = AddGlobal(g, "untyped", 0x300, nullptr);
    EXPECT_EQ(m.FindSymbolAtAddress(0x300, SYMBOL_CLASS_DATA), untyped);
}

// Discarded symbols and entry tables are left out whatever the options say, and declarations count
// on request. So the three globals of a give 0 without declarations and 1 with them.
TEST_F(Tables, GlobalCountsAndTheirOptions) {
    AddGlobal(a, "__SYM_TRASH", 1, u8a);
    AddGlobal(a, "decl", 2, u8a)->m_declarationOnly = 1;
    AddGlobal(a, "entries", 3, u8a)->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    EXPECT_EQ(m.CountGlobalSymbols(false), 0);
    EXPECT_EQ(m.CountGlobalSymbols(true), 1);
    EXPECT_NE(a->FindGlobal("__SYM_TRASH"), nullptr) << "discarded symbols stay in their list";

    // One global for each option, plus a channel-relative and an unnamed one that no option lets
    // in.
    AddGlobal(b, "data", 4, u8b);
    AddGlobal(b, "untyped", 5, nullptr);
    AddGlobal(b, "label", 6, labelA);
    Symbol* constant = AddGlobal(b, "k", 7, u8b);
    constant->m_isConstant = 1;
    AddGlobal(b, "func", 8, fnA);
    AddGlobal(b, "chan", 9, u8b)->m_isChannelRelative = 1;
    AddGlobal(b, nullptr, 10, u8b);
    ScopeBlock* f = AddFunction(b, "f", 0, 4, fnA, false);
    Symbol* st = new Symbol("static", 0);
    st->m_location = 0x44;
    f->AddStatic(st);
    // The base of 2 is data and the static in f; the static has no type, but the option for
    // untyped symbols concerns the globals. Constants add 1, functions add 1, untyped and labels
    // add 2, which gives 6 with everything on. b has no declarations, so that option adds nothing.
    const struct {
        bool decl, constants, functions, untypedAndLabels;
        int32_t count;
    } options[] = {{false, false, false, false, 2},
                   {false, true, false, false, 3},
                   {false, false, true, false, 3},
                   {false, false, false, true, 4},
                   {true, true, true, true, 6}};
    for (const auto& o : options)
        EXPECT_EQ(b->CountGlobals(o.decl, o.constants, o.functions, o.untypedAndLabels), o.count);

    Symbol* symbols[8] = {};
    ScopeBlock* blocks[8] = {};
    // The table continues from the count it gets, so slot 0 is left alone. A global has a null
    // block, and a static has the block it was found in.
    int32_t count = 1;
    b->CollectGlobals(symbols, blocks, 8, count, false, false, false, false);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(symbols[1]->m_name, "data");
    EXPECT_EQ(blocks[1], nullptr);
    EXPECT_EQ(symbols[2], st);
    EXPECT_EQ(blocks[2], f);
    count = 6;
    m.CollectGlobalSymbols(symbols, blocks, 8, count, true);
    // The three are decl from a, then data and the static from b. The manager leaves out
    // constants, functions, untyped globals and labels.
    EXPECT_EQ(count, 3) << "the manager starts from 0";
    EXPECT_STREQ(symbols[0]->m_name, "decl");
    count = 0;
    m.CollectGlobalSymbols(symbols, blocks, 2, count, true);
    EXPECT_EQ(count, 2);
}

// The name e is given to a global, a static and a local, so the results depend on flags, owners
// and list order and not on the name alone.
TEST_F(Tables, EngineRelativeNamesAndOwners) {
    Symbol* e1 = AddGlobal(a, "e", 1, u8a);
    e1->m_isEngineRelative = 1;
    AddGlobal(a, "__SYM_TRASH", 2, u8a)->m_isEngineRelative = 1;
    ScopeBlock* f = AddFunction(b, "f", 0, 4, nullptr, false);
    Symbol* e2 = new Symbol("e", 0);
    e2->m_isEngineRelative = 1;
    e2->m_ownerName.reset(Owned("f"));
    f->AddStatic(e2);
    Symbol* local = new Symbol("e", 0);
    f->AddLocal(local);
    // Scopes are looked up by the owner name of their function symbol. The function is called f,
    // yet it is found under file.
    f->m_functionSymbol->m_ownerName.reset(Owned("file"));
    EXPECT_EQ(m.FindEngineRelByName("e"), e1);
    EXPECT_EQ(m.FindEngineRelByName(nullptr), nullptr);
    // e1 and e2 count; the discarded symbol is engine-relative too but does not.
    EXPECT_EQ(m.CountEngineRelSymbols(), 2);
    Symbol* symbols[4] = {};
    ScopeBlock* blocks[4] = {};
    int32_t count = 3;
    m.CollectEngineRelSymbols(symbols, blocks, 4, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(blocks[1], f);
    EXPECT_EQ(m.FindByOwnerAndName("f", "e"), e2);
    EXPECT_EQ(m.CountSymbolsByName("e"), 3);
    count = 9;
    m.CollectSymbolsByName("e", symbols, 4, count);
    EXPECT_EQ(count, 3);
    // e1 comes first as a global of the earlier table, then the local and the static of f's block.
    EXPECT_EQ(symbols[2], e2) << "parameters, locals, then statics... of the one block";
    EXPECT_EQ(symbols[1], local);
    EXPECT_EQ(m.CountScopesByName("file"), 1);
    count = 2;
    m.CollectScopesByName("file", symbols, 4, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(symbols[0], f->m_functionSymbol);
    EXPECT_EQ(m.FindTableOfSymbol(e2), b);
    EXPECT_EQ(m.FindTableOfSymbol(e1), a);
    // A symbol from a block's list leads to that block. A global belongs to a table but to no
    // block, so e1 gives null.
    EXPECT_EQ(m.FindScopeOfSymbol(e2), f);
    EXPECT_EQ(m.FindScopeOfSymbol(e1), nullptr);
    EXPECT_EQ(m.FindGlobalByName(nullptr), nullptr);
    EXPECT_EQ(m.FindGlobalByName("e"), e1);
    f->m_labelText.reset(Owned("tag"));
    EXPECT_EQ(m.FindBlockByLabel("tag"), f);
}

// Number 3 is carried by five symbols, of which two count as its variables and one as its
// function. Blocks added with AddScope2 are a second group, with a lookup of their own.
TEST_F(Tables, FunctionNumbers) {
    Symbol* fieldOf3 = AddGlobal(a, "field", 0x10, u8a);
    fieldOf3->m_functionMask = 1u << 3;
    AddGlobal(a, "fnGlobal", 0x20, fnA)->m_functionMask = 1u << 3;
    AddGlobal(a, "untyped", 0x30, nullptr)->m_functionMask = 1u << 3;
    ScopeBlock* pwm = AddFunction(a, "PWM", 0x100, 0x200, fnA, false);
    pwm->m_functionSymbol->m_functionMask = 1u << 3;
    Symbol* param = new Symbol("period", 0);
    param->m_functionMask = 1u << 3;
    pwm->AddParameter(param);
    ScopeBlock* byNumber = new ScopeBlock(new Symbol("GXS", 0));
    byNumber->m_functionSymbol->m_functionMask = 1u << 7;
    b->AddScope2(byNumber);

    EXPECT_EQ(m.FindFunctionSymbolByNum(3), pwm->m_functionSymbol);
    // Numbers are taken modulo 32, so 39 selects bit 7.
    EXPECT_EQ(m.FindFunctionSymbolByNum(7 + 32), byNumber->m_functionSymbol);
    ScopeBlock* block = nullptr;
    EXPECT_TRUE(m.FindScopeByFunctionNum(7, block));
    EXPECT_EQ(block, byNumber);
    EXPECT_FALSE(m.FindScopeByFunctionNum(3, block)) << "only the function-number blocks";
    const char* name = nullptr;
    // 0 means found. On a miss the call returns 1 and still sets a printable name, so the output
    // can be used either way.
    EXPECT_EQ(m.GetFunctionNumName(3, name), 0);
    EXPECT_STREQ(name, "PWM");
    EXPECT_EQ(m.GetFunctionNumName(9, name), 1);
    EXPECT_STREQ(name, "UNKNOWN");
    Symbol* symbols[4] = {};
    Symbol* fn = nullptr;
    int32_t count = 3;
    // Among the globals, the function and the untyped symbol are left out. The parameter has no
    // type either but is taken, because that condition does not apply to what a block holds.
    m.FindSymbolsByFunctionNum(3, symbols, fn, block, count, 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(symbols[0], fieldOf3);
    EXPECT_EQ(symbols[1], param);
    EXPECT_EQ(fn, pwm->m_functionSymbol);
    EXPECT_EQ(block, pwm);
    EXPECT_EQ(m.FindSymbolByFunctionNumAndName(3, "period"), param);
    EXPECT_EQ(m.FindSymbolByFunctionNumAndName(3, "fnGlobal"), nullptr);
}

// A symbol's kind is taken after following its typedefs, so both array symbols are found. Types
// are searched newest first within a table, and tables in the order they were added.
TEST_F(Tables, SymbolsAndTypesOfAKind) {
    SymbolType* arr = AddType(a, KIND_ARRAY, "ETPUEntry", 64);
    arr->m_length = 32;
    SymbolType* alias = AddType(a, KIND_TYPEDEF, "entries_t");
    alias->m_baseType = arr;
    AddGlobal(a, "direct", 0, arr);
    AddGlobal(a, "throughTypedef", 0, alias);
    AddGlobal(g, "L0", 0x10, labelG);
    AddGlobal(g, "L1", 0x20, labelG);
    AddGlobal(g, "v", 0x30, voidG);
    ScopeBlock* f = AddFunction(b, "f", 0, 4, nullptr, false);
    Symbol* lab = new Symbol("inner", 0);
    lab->m_type = labelA;
    f->AddLabel(lab);
    Symbol* symbols[8] = {};
    int32_t count = 4;
    m.CollectSymbolsOfKind(KIND_ARRAY, symbols, count, 8);
    EXPECT_EQ(count, 2);
    // The count still holds 2 from the call before and comes back as 3, so it starts again at 0 on
    // each call.
    m.CollectSymbolsOfKind(KIND_LABEL, symbols, count, 8);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(symbols[2], lab);
    m.CollectSymbolsOfKind(KIND_LABEL, symbols, count, 1);
    EXPECT_EQ(count, 1);

    // The index keeps the position between calls, so each call goes on after the last match. It
    // must be initialised before the first one.
    int32_t index = 0;
    m.InitGlobalSymbolLoop(index);
    EXPECT_STREQ(m.NextGlobalSymbolOfKind(index, KIND_LABEL)->m_name, "L0");
    EXPECT_STREQ(m.NextGlobalSymbolOfKind(index, KIND_LABEL)->m_name, "L1");
    EXPECT_EQ(m.NextGlobalSymbolOfKind(index, KIND_LABEL), nullptr);

    // Added in this order, the list reads typedef, struct, bit-field, member. The plain lookup
    // stops at the typedef, while asking for a tag first passes it by and returns the struct.
    SymbolType* member = AddType(b, KIND_MEMBER, "T");
    SymbolType* bits = AddType(b, KIND_BITFIELD, "T");
    SymbolType* tag = AddType(b, KIND_STRUCT, "T");
    SymbolType* typedefT = AddType(b, KIND_TYPEDEF, "T");
    EXPECT_EQ(m.FindTypeByName("T"), typedefT);
    EXPECT_EQ(m.FindTagOrTypeByName("T", true), tag);
    EXPECT_EQ(m.FindTagOrTypeByName("T", false), typedefT);
    EXPECT_EQ(m.FindTypeByNameAndKind("T", KIND_STRUCT), tag);
    // A member is not found even when its own kind is asked for, and a bit-field only once it is
    // standalone.
    EXPECT_EQ(m.FindTypeByNameAndKind("T", KIND_MEMBER), nullptr);
    bits->m_standalone = 1;
    EXPECT_EQ(m.FindTypeByNameAndKind("T", KIND_BITFIELD), bits);
    EXPECT_EQ(m.FindTypeByName("uint8"), u8a);
    (void)member;
    SymbolType* types[8] = {};
    count = 5;
    m.CollectTypesOfKind(KIND_UINT8, types, count, 8);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(types[1], u8b);
}

// The links cross tables: child in a hangs below a parent in the global table, and a symbol in b
// and a local in a block hang below child. Locations must be resolved in all tables before the
// first removal, since the parent itself has an alias name and goes.
TEST_F(Tables, AliasesAreFoldedBeforeAnyIsRemoved) {
    Symbol* parent = AddGlobal(g, "base_OV_ALIAS_", 0x100, u8a);
    Symbol* child = AddGlobal(a, "field", 0x8, u8a);
    child->SetAliasParent(parent);
    Symbol* chanAlias = AddGlobal(b, "x_OV_CHAN_ALIAS", 0x4, u8b);
    chanAlias->SetAliasParent(child);
    AddGlobal(b, nullptr, 0, u8b);
    AddGlobal(b, "after", 0, u8b);
    ScopeBlock* f = AddFunction(a, "f", 0, 4, nullptr, false);
    Symbol* local = new Symbol("loc_OV_ALIAS_", 0);
    local->m_location = 2;
    local->SetAliasParent(child);
    f->AddLocal(local);
    m.ResolveAllAliases();
    // The offset 0x8 plus the parent's 0x100 gives 0x108. Had the global table been cleaned first,
    // the 0x100 would have been lost.
    EXPECT_EQ(child->m_location, 0x108);
    EXPECT_EQ(child->m_aliasParent, nullptr);
    EXPECT_EQ(g->FindGlobal("base_OV_ALIAS_"), nullptr);
    EXPECT_EQ(b->FindGlobal("x_OV_CHAN_ALIAS"), nullptr);
    EXPECT_EQ(f->CountLocals(), 0);
    EXPECT_EQ(b->CountByName("after"), 1);
    AddGlobal(b, "appended", 0, u8b);
    // The alias was the head of this list, so the unnamed symbol and after move up and the new one
    // is third. The unnamed symbol has no text to compare and has to be passed over.
    EXPECT_STREQ(b->m_globals->m_next->m_next->m_name, "appended") << "appends go after the last one kept";
}

// The alias symbols that go leave their parent's list of children; the ones kept stay in it.
TEST_F(Tables, RemovedAliasesLeaveTheirParent) {
    Symbol* parent = AddGlobal(a, "field", 0x8, u8a);
    Symbol* gone = AddGlobal(b, "x_OV_ALIAS_", 0x4, u8b);
    gone->SetAliasParent(parent);
    ScopeBlock* f = AddFunction(a, "f", 0, 4, nullptr, false);
    Symbol* local = new Symbol("loc_OV_CHAN_ALIAS", 0);
    local->SetAliasParent(parent);
    f->AddLocal(local);
    Symbol* kept = AddGlobal(b, "kept", 0x1, u8b);
    kept->SetAliasParent(parent);
    // One child will go from a table's globals, one from a block's locals, and one will stay. A
    // pointer left behind in the parent's list would lead to a freed symbol.
    ASSERT_EQ(parent->m_aliasChildCount, 3);
    m.ResolveAllAliases();
    ASSERT_EQ(parent->m_aliasChildCount, 1);
    ASSERT_EQ(parent->GetAliasChild(0), kept);
    EXPECT_STREQ(parent->GetAliasChild(0)->m_name, "kept");
    EXPECT_EQ(parent->GetAliasChild(1), nullptr);
    // The kept child is resolved like the others, 0x1 + 0x8 = 0x9, and still stands in the
    // parent's list afterwards.
    EXPECT_EQ(kept->m_location, 0x9);
}

// The main check is the destruction of the fixture's manager, where each symbol must be freed once
// however it is held.
TEST_F(Tables, OwnershipOfFunctionSymbols) {
    // One reader keeps its function symbol in the globals too, another nowhere else.
    AddFunction(a, "listed", 0, 4, fnA, true);
    AddFunction(a, "unlisted", 4, 8, fnA, false);
    ScopeBlock* f = AddFunction(b, "withFrame", 8, 12, nullptr, false);
    f->m_frameBase = new Symbol("__SF_REG__", 0);
    f->m_frameBase->m_isRegister = 1;
    const uint8_t bytes[] = {1, 2, 3};
    m.AddBuffer(bytes, 3, 9);
    m.AddBuffer(nullptr, 0, 0);
    // These function blocks declare nothing and stay, because pruning concerns the blocks nested
    // in them.
    m.PruneEmptyBlocks();
    EXPECT_EQ(a->CountFunctionScopes(), 2);
}

// Each table holds the states of one function as address ranges whose last address is included:
// INIT ends at 0x10F, and RUN is the single address 0x110.
TEST_F(Tables, StateMachineTables) {
    StateMachineDebugTable* pwm = m.GetStateMachineTable("c:\\src\\pwm.c");
    pwm->AddRange("INIT", 0x100, 0x10F);
    pwm->AddRange("RUN", 0x110, 0x110);
    StateMachineDebugTable* uart = m.GetStateMachineTable("uart");
    uart->AddRange("IDLE", 0x200, 0x2FF);
    // The first request for a name creates the table and later ones return the same one. The plain
    // Find creates nothing and needs the full text, so pwm does not match the path.
    EXPECT_EQ(m.GetStateMachineTable("uart"), uart);
    EXPECT_EQ(m.FirstStateMachineTable(), uart) << "newest first";
    EXPECT_EQ(uart->m_next, pwm);
    EXPECT_EQ(m.FindStateMachineTable("pwm"), nullptr);

    int32_t isFirst = 5;
    int32_t isLast = 5;
    // RUN is one address long, so 0x110 is both first and last. An address outside the ranges
    // returns 1 and clears both flags.
    EXPECT_EQ(m.GetStateBoundaryFlags(0x110, isFirst, isLast), 0);
    EXPECT_EQ(isFirst, 1);
    EXPECT_EQ(isLast, 1);
    EXPECT_EQ(m.GetStateBoundaryFlags(0x10F, isFirst, isLast), 0);
    EXPECT_EQ(isFirst, 0);
    EXPECT_EQ(isLast, 1);
    EXPECT_EQ(m.GetStateBoundaryFlags(0x111, isFirst, isLast), 1);
    EXPECT_EQ(isFirst + isLast, 0);
    const char* function = nullptr;
    const char* state = nullptr;
    EXPECT_EQ(m.FindStateByAddress(0x250, function, state), 0);
    EXPECT_STREQ(function, "uart");
    EXPECT_STREQ(state, "IDLE");
    EXPECT_EQ(m.FindStateByAddress(0x50, function, state), 1);
    uint32_t first = 0;
    uint32_t last = 0;
    EXPECT_EQ(m.FindStateRange("c:\\src\\pwm.c", "RUN", first, last), 0);
    EXPECT_EQ(first, 0x110u);
    // The state is looked up in the named function's table alone; RUN exists, but not under uart.
    EXPECT_EQ(m.FindStateRange("uart", "RUN", first, last), 1);

    EXPECT_EQ(pwm->GetStateCount(), 2);
    const char* name = "x";
    // The result is the reverse of the manager's calls: 1 means found, and 0 comes with a null
    // name.
    EXPECT_EQ(pwm->GetStateName(1, name), 1);
    EXPECT_STREQ(name, "RUN");
    EXPECT_EQ(pwm->GetStateName(2, name), 0);
    EXPECT_EQ(name, nullptr);
    int32_t index = -1;
    EXPECT_TRUE(pwm->FindStateIndex(0x110, index));
    EXPECT_EQ(index, 1);
    // A miss leaves the index as it was, so the return value is the thing to test.
    EXPECT_FALSE(pwm->FindStateIndex(0x120, index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(pwm->FindRangeByName("INIT", first, last));
    EXPECT_EQ(last, 0x10Fu);
    EXPECT_FALSE(pwm->FindRangeByName("none", first, last));
}

// The heading of each table and the blank lines after it do not depend on the flags. The global
// table comes first.
TEST_F(Tables, DumpWithoutFlagsNamesTheTablesOnly) {
    std::ostringstream os;
    m.Dump(os, 0);
    EXPECT_EQ(os.str(),
              "Global Symbol Table\n\n\nSymbol Table filename = a.c\n\n\nSymbol Table filename = b.c\n\n\n");
}

// Flag 1 prints symbols and blocks, flag 2 prints the line tables, and 3 prints both. Discarded
// and hidden symbols are left out.
TEST_F(Tables, DumpText) {
    AddGlobal(a, "__SYM_TRASH", 0, nullptr);
    Symbol* hidden = AddGlobal(a, "hidden", 0, nullptr);
    hidden->m_hidden = 1;
    AddGlobal(a, "x", 0x40, nullptr);
    ScopeBlock* f = AddFunction(a, "f", 0x10, 0x20, nullptr, false);
    // The code size has no place in the dump, so this call must not change the expected text.
    f->SetCodeSize(0x10);
    a->AddLine(7, 0x10, 0, false);
    // The last argument sends this line to the Entry list, away from the ordinary addresses.
    a->AddLine(2, 0x1C, 0, true);
    b->AddScope2(new ScopeBlock);
    std::ostringstream os;
    a->Dump(os, 3);
    EXPECT_EQ(
        os.str(),
        "Symbol Table filename = a.c\n"
        "GLOBAL SYMBOLS\n"
        "  x : addr, val, or off = 64 : (ABS) regVar = 0 TPUChanRel = 0 TPUFuncMask = 0 ETPUEngRel = 0\n"
        "\n"
        "SCOPE BLOCKS\n"
        "  NEW SCOPE: entry addr = 0x10 , start addr = 0x10\n"
        "             end addr = 0x20 , exit addr = 0x20\n"
        "    FUNCTION SYMBOL\n"
        "      f : addr, val, or off = 16 : (OFFSET) regVar = 0 TPUChanRel = 0 TPUFuncMask = 0 "
        "ETPUEngRel = 0\n"
        "    PARAMETER SYMBOLS\n"
        "    LOCAL SYMBOLS\n"
        "    STATIC SYMBOLS\n"
        "    LABEL SYMBOLS\n"
        "Address\tLine Number\n"
        "0x10\t7\n"
        "Entry\tLine Number\n"
        "0x1c\t2\n"
        "\n\n");
    std::ostringstream numbers;
    b->Dump(numbers, 1);
    EXPECT_NE(numbers.str().find("GLOBAL SYMBOLS\n\nSCOPE BLOCKS\n  NEW SCOPE"), std::string::npos);
    std::ostringstream lines;
    b->Dump(lines, 2);
    // The two line headings are printed even when there are no lines.
    EXPECT_EQ(lines.str(), "Symbol Table filename = b.c\nAddress\tLine Number\nEntry\tLine Number\n\n\n");
}

TEST_F(Tables, DumpToFileWritesTheFullDumpOrReportsFailure) {
    AddGlobal(a, "x", 0x40, u8a);
    a->AddLine(1, 0x40, 0, false);
    TempDir dir;
    // The file starts out with longer text, so any of it left after writing would make the
    // comparison fail.
    const std::string path =
        dir.File("symbols.txt", "old content that is longer than the dump will be ......");
    ASSERT_EQ(m.DumpToFile(path.c_str()), 0);
    std::ostringstream expected;
    m.Dump(expected, 3);
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected.str());
    // An absent directory, an empty path and a null path are all reported by returning 1.
    EXPECT_EQ(m.DumpToFile((dir.Path() + "/missing/dir/symbols.txt").c_str()), 1);
    EXPECT_EQ(m.DumpToFile(""), 1);
    EXPECT_EQ(m.DumpToFile(nullptr), 1);
}

// There is no time limit in the test; an append that walked the list each time would show as a
// very long run. Every second function symbol joins the globals too, but has no type, so the count
// of globals stays at 100000.
TEST(SymbolTableScale, ManyGlobalsAndFunctionsAppendQuickly) {
    SymbolTableManager m;
    SymbolTable* t = m.AddTable("big.c");
    SymbolType* u8 = AddType(t, KIND_UINT8, "uint8", 1);
    for (int i = 0; i < 100000; ++i) {
        AddGlobal(t, "g", i, u8);
        AddFunction(t, "f", static_cast<uint32_t>(8 * i), static_cast<uint32_t>(8 * i + 8), nullptr,
                    (i & 1) != 0);
    }
    EXPECT_EQ(t->CountGlobals(false, false, false, false), 100000);
    EXPECT_EQ(m.CountFunctionScopes(), 100000);
}

} // namespace

// A function's block may sit in another file's table than its symbol (a prototype in a header, a
// body spanning an include): whichever table goes first, no block reads a freed symbol (ASan).
TEST(SymbolTableManagerLifetime, ABlockMayNameAFunctionSymbolOfAnotherTable) {
    // Tables are destroyed in an order the test cannot choose, so the symbol and the block swap
    // places to cover both cases.
    for (bool symbolInFirst : {true, false}) {
        SCOPED_TRACE(symbolInFirst);
        auto manager = std::make_unique<SymbolTableManager>();
        SymbolTable* first = manager->AddTable("a.c");
        SymbolTable* second = manager->AddTable("b.h");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        SymbolTable* symbolTable = symbolInFirst ? first : second;
        SymbolTable* blockTable = symbolInFirst ? second : first;
        Symbol* f = new Symbol("f", 0);
        symbolTable->AddSymbol(f);
        ScopeBlock* b = blockTable->AddFunctionScope(f);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_functionSymbol, f);
        // The check is here: destroying the manager must not let the block read its function
        // symbol after the other table has freed it.
        manager.reset();
    }
}
