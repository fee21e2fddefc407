// The map file from a translation-unit list, a chain of placed tags and symbols made by hand: which
// units, functions and labels the code part shows, how data, scratchpad and engine data are counted,
// the channel-frame groups (more of them than any fixed table would hold), the column writers, and the
// map that cannot be created.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/Link_Map_File.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::MessageIds;

// Makes a writable heap copy, terminator included, so that a symbol's name does not depend on a
// literal or on a temporary string such as those in the channel-frame test.
char* MapText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Fixture that fills the linker's global symbol table and the optimizer's atom chain directly,
// then writes a map and reads it back. The helpers return what they create, so a test can set
// further flags on a symbol before calling Map.
class Map_Test : public link_test::Link_Process_Test {
protected:
    ETpuLinker& L() { return process->linker; }
    SymbolTable* Table() { return L().symbols.GetGlobalTable(); }
    // The base type is linked by pointer, so chains are built from the inside out by nesting
    // calls, as in an array of a typedef of sint24.
    SymbolType* Type(uint32_t kind, int32_t size, SymbolType* base = nullptr) {
        SymbolType* t = new SymbolType(kind);
        t->m_size = size;
        t->m_baseType = base;
        Table()->AddType(t);
        return t;
    }
    // The symbol also goes into the global table, which is what lets a unit refer to it by name
    // alone.
    Symbol* Variable(const char* name, int32_t address, SymbolType* type) {
        Symbol* s = new Symbol(MapText(name), 1);
        s->m_location = address;
        s->m_type = type;
        s->m_isDataVariable = 1;
        Table()->AddSymbol(s);
        return s;
    }
    // The return kind sits in the base type of the function type. It is what separates a fragment
    // from a C function in the map's type column.
    Symbol* Function(const char* name, uint32_t returnKind) {
        Symbol* s = new Symbol(MapText(name), 1);
        s->m_type = Type(KIND_FUNCTION, 0, Type(returnKind, 0));
        Table()->AddSymbol(s);
        return s;
    }
    // Appends to the end of the chain, so the order of the calls is the order of the tags. The
    // address is set on the atom just added.
    void Tag(const std::string& text, int32_t type, int32_t address) {
        process->optimizer.AddTagAtomLinkTime(text.c_str(), type);
        process->optimizer.Last()->codeAddr = address;
    }
    void Label(const std::string& name, int32_t address) {
        process->optimizer.AddLabelAtomLinkTime(AT_CODE_LABEL, name.c_str(), "x.sta", 1);
        process->optimizer.Last()->codeAddr = address;
    }
    // Writes the whole map again at each call, so a test may add data after one map and compare
    // the next.
    std::string Map() {
        EXPECT_EQ(WriteMapFile(L(), process->optimizer, Path("t.map").c_str(), 0x1800), 0) << console;
        return Read("t.map");
    }
    static bool Has(const std::string& text, const std::string& line) {
        return text.find(line) != std::string::npos;
    }
    // The text from a section's title to the next blank line pair.
    static std::string Section(const std::string& text, const std::string& title) {
        // Takes the first occurrence of the title. The summary repeats short names such as
        // ".data", so callers pass the longer heading. A missing title gives an empty string, and
        // a section with no blank line pair after it runs to the end of the text.
        const size_t from = text.find(title);
        if (from == std::string::npos)
            return "";
        const size_t to = text.find("\n\n\n", from);
        return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
};

// Unit a.eao spans 0x800 to 0x824, that is 0x24 bytes or 9 words. A unit whose end is not above
// its start has no code lines at all, and a name that cannot be placed is left out without an
// error.
TEST_F(Map_Test, CodeMemoryShowsUnitsWithCodeTheirFunctionsByKindAndTheirLabels) {
    Function("cfunc", KIND_VOID);
    Function("_C_OV613E_frag_", KIND_ETPU_FRAGMENT);
    const int32_t a = L().AddTranslationUnit("a.eao");
    const int32_t empty = L().AddTranslationUnit("empty.eao");
    const int32_t reversed = L().AddTranslationUnit("reversed.eao");
    // "thread" and "halfway" have no symbol. The first is therefore shown as etpu_thread, while
    // the other kinds come from the two symbols made above.
    for (const char* f : {"cfunc", "_C_OV613E_frag_", "thread", "halfway"})
        L().AddUnitFunctionName(a, f);
    // Only the last part of this decorated name, "inner", appears in the label line.
    L().AddUnitLabelName(a, "_C_OV613E_fn_OV613E_inner_");
    L().AddUnitLabelName(a, "plain");
    // No label atom carries this name, so it leaves no line.
    L().AddUnitLabelName(a, "missing");
    L().AddUnitFunctionName(reversed, "hidden");
    L().AddUnitLabelName(reversed, "hiddenLabel");
    Tag("a.eao", AT_NEW_UNIT, 0x800);
    Tag("cfunc", AT_FUNCTION_START, 0x800);
    Label("_C_OV613E_fn_OV613E_inner_", 0x804);
    Tag("cfunc", AT_FUNCTION_END, 0x810);
    Tag("_C_OV613E_frag_", AT_FUNCTION_START, 0x810);
    Tag("_C_OV613E_frag_", AT_FUNCTION_END, 0x818);
    Tag("thread", AT_FUNCTION_START, 0x818);
    // Shares its address with the start of "thread"; both are listed.
    Label("plain", 0x818);
    Tag("thread", AT_FUNCTION_END, 0x820);
    Tag("halfway", AT_FUNCTION_START, 0x820); // no end tag
    Tag("a.eao", AT_END_UNIT, 0x824);
    Tag("empty.eao", AT_NEW_UNIT, 0x824);
    Tag("empty.eao", AT_END_UNIT, 0x824);
    // The unit starts at 0x900 and ends at 0x850. Its function and label have usable addresses of
    // their own, yet they stay hidden along with the unit.
    Tag("reversed.eao", AT_NEW_UNIT, 0x900);
    Tag("hidden", AT_FUNCTION_START, 0x900);
    Tag("hidden", AT_FUNCTION_END, 0x904);
    Label("hiddenLabel", 0x900);
    Tag("reversed.eao", AT_END_UNIT, 0x850);
    (void)empty;

    const std::string text = Section(Map(), ".text (SCM)");
    const std::vector<std::string> expected = {
        ".text (SCM)",
        "",
        "                    Origin    Length (byte,word)  Name",
        "                    0x0800    0x0024,    9        a.eao",
        "c_function          0x0800    0x0010,    4            cfunc",
        "etpu_fragment       0x0810    0x0008,    2            frag",
        "etpu_thread         0x0818    0x0008,    2            thread",
        "label               0x0804                                inner",
        "label               0x0818                                plain",
    };
    EXPECT_EQ(link_test::Lines(text), expected) << text;
    const std::string map = Read("t.map");
    EXPECT_TRUE(Has(map, ".text               0x0800    0x0024,    9\n")) << map;
    // The total equals the one unit shown; the reversed unit adds nothing and takes nothing away.
    EXPECT_TRUE(Has(map, "Total SCM Used = 0x0024 bytes\n")) << map;
    // Units without code still have their data and channel-frame lines.
    for (const char* unit : {"empty.eao", "reversed.eao"}) {
        EXPECT_TRUE(
            Has(Section(map, ".data (SDM)"), std::string("0x0000    0x0000                      ") + unit));
        EXPECT_TRUE(Has(Section(map, "Channel Frame"), std::string(58, ' ') + unit));
    }
}

// A unit's size is the sum of its counted variables, while the summary is the span from the lowest
// address to the highest end. For u.eao that is 3 + 12 = 0xf; for all data it is 0x21 - 0x10 =
// 0x11, which includes the unused byte at 0x13.
TEST_F(Map_Test, GlobalDataCountsAllocatedVariablesAndScratchpadHasItsOwnSection) {
    SymbolType* i24 = Type(KIND_SINT24, 3);
    SymbolType* i8 = Type(KIND_SINT8, 1);
    // The size belongs to the whole array, 12 bytes, and the typedef is looked through, giving
    // "array : sint24".
    SymbolType* array = Type(KIND_ARRAY, 12, Type(KIND_TYPEDEF, 3, i24));
    const int32_t u = L().AddTranslationUnit("u.eao");
    const int32_t v = L().AddTranslationUnit("v.eao");
    L().AddUnitData(u, "g", Variable("g", 0x10, i24));
    Symbol* notAllocated = Variable("na", 0x40, i8);
    // Still listed, with a remark, but left out of the sizes: its address 0x40 would otherwise
    // stretch the span.
    notAllocated->m_notAllocated = 1;
    L().AddUnitData(u, "na", notAllocated);
    Symbol* declared = Variable("decl", 0x80, i24);
    // A declaration is neither listed nor counted.
    declared->m_declarationOnly = 1;
    L().AddUnitData(u, "decl", declared);
    Variable("byName", 0x14, array);
    // Given by name alone, so the symbol is looked up in the table. "nowhere" finds none and
    // leaves no line.
    L().AddUnitDataName(u, "byName");
    L().AddUnitDataName(u, "nowhere");
    L().AddUnitData(v, "h", Variable("h", 0x20, i8));

    std::string map = Map();
    const std::vector<std::string> data = {
        ".data (SDM)",
        "",
        "                    Origin    Size      Scope             Name",
        "                    0x0010    0x000f                      u.eao",
        "sint24              0x0010    0x0003                          g",
        "sint8               0x0040    0x0001                          na (decl-only; not allocated)",
        "array : sint24      0x0014    0x000c                          byName",
        "                    0x0020    0x0001                      v.eao",
        "sint8               0x0020    0x0001                          h",
    };
    EXPECT_EQ(link_test::Lines(Section(map, ".data (SDM)")), data) << map;
    EXPECT_FALSE(Has(map, ".globalscratchpad")) << map;
    EXPECT_TRUE(Has(map, ".data               0x0010    0x0011\nTotal Global SDM Used = 0x0011 bytes\n"))
        << map;
    EXPECT_FALSE(Has(map, ".engine")) << map;

    // Scratchpad data of one unit: the other shows zeros, and the total runs to the scratchpad's end.
    Symbol* pad = Variable("pad", 0x100, i24);
    pad->m_isScratchpad = 1;
    pad->m_declarationOnly = 1; // not looked at for scratchpad
    L().AddUnitData(v, "pad", pad);
    Symbol* unallocatedPad = Variable("pad2", 0x200, i24);
    unallocatedPad->m_isScratchpad = 1;
    // Unlike "na" in the global data, an unallocated scratchpad variable gets no line at all.
    unallocatedPad->m_notAllocated = 1;
    L().AddUnitData(v, "pad2", unallocatedPad);
    map = Map();
    const std::vector<std::string> scratch = {
        ".globalscratchpad (SDM)",
        "",
        "                    Origin    Size      Scope             Name",
        "                    0x0000    0x0000                      u.eao",
        "                    0x0100    0x0003                      v.eao",
        "sint24              0x0100    0x0003                          pad",
    };
    EXPECT_EQ(link_test::Lines(Section(map, ".globalscratchpad (SDM)")), scratch) << map;
    // The total now runs from the first global variable to the end of the pad: 0x103 - 0x10 =
    // 0xf3.
    EXPECT_TRUE(Has(map, ".globalscratchpad   0x0100    0x0003\nTotal Global SDM Used = 0x00f3 bytes\n"))
        << map;
}

TEST_F(Map_Test, EngineDataCountsEverySymbolWithFiveBlanksAfterTheAddress) {
    SymbolType* i24 = Type(KIND_SINT24, 3);
    const int32_t u = L().AddTranslationUnit("u.eao");
    Symbol* e = Variable("e", 0x4, i24);
    e->m_isEngineRelative = 1;
    e->m_declarationOnly = 1; // engine data counts without the declaration test
    L().AddUnitEngineData(u, "e", e);
    Symbol* pad = Variable("epad", 0x30, i24);
    pad->m_isEngineRelative = 1;
    pad->m_isScratchpad = 1;
    // Added through the same call as "e"; the scratchpad flag on the symbol moves it to its own
    // segment.
    L().AddUnitEngineData(u, "epad", pad);
    const std::string map = Map();
    EXPECT_TRUE(Has(map, std::string("                    0x0004    0x0003                      u.eao\n"
                                     "sint24              0x0004     0x0003" +
                                     std::string(26, ' ') + "e\n")))
        << map;
    EXPECT_TRUE(Has(map, ".enginescratchpad (engine-relative address space segment)")) << map;
    // The total spans both segments, from 0x4 to 0x33, which is 0x2f bytes including the gap
    // between them.
    EXPECT_TRUE(Has(map, ".engine             0x0004    0x0003\n.enginescratchpad   0x0030    0x0003\n"
                         "Total Engine-Relative Address Space Used = 0x002f bytes\n"))
        << map;
}

// A group starts at 0 and its size is the highest end of its members, rounded up to a multiple of
// 8. Class A ends at 13 and gives 0x10; class B in v.eao ends at 1 and gives 8.
TEST_F(Map_Test, ChannelFrameGroupsRoundUpRestartPerUnitAndHaveNoBound) {
    SymbolType* i8 = Type(KIND_SINT8, 1);
    SymbolType* i24 = Type(KIND_SINT24, 3);
    const int32_t u = L().AddTranslationUnit("u.eao");
    const int32_t v = L().AddTranslationUnit("v.eao");
    L().AddUnitChanFrameData(u, "A", Variable("a1", 2, i24));
    L().AddUnitChanFrameData(u, "A", Variable("a2", 10, i24)); // ends at 13
    // With a negative location the variable gets no line and adds no size, but its group is still
    // shown, with size 0.
    L().AddUnitChanFrameData(u, "B", Variable("b1", -1, i8));
    L().AddUnitChanFrameData(v, "B", Variable("b2", 0, i8)); // same class, another unit: a group of its own
    // More groups than a table of 100 would hold, each with its own size.
    const int32_t many = L().AddTranslationUnit("many.eao");
    for (int32_t g = 0; g < 150; ++g) {
        const std::string cls = "K" + std::to_string(g);
        // Member g ends at 8 * g + 1, so the groups have the sizes 8, 16, 24 and so on, and a size
        // credited to the wrong group shows up.
        L().AddUnitChanFrameData(many, cls.c_str(), Variable(("k" + std::to_string(g)).c_str(), 8 * g, i8));
    }
    const std::string map = Map();
    const std::string frames = Section(map, "Channel Frame");
    EXPECT_TRUE(
        Has(frames, std::string(58, ' ') + "u.eao\n" +
                        "                    0x0000    0x0010                          A (.chanframe_A)\n"
                        "sint24              0x0002    0x0003" +
                        std::string(30, ' ') + "a1\n" + "sint24              0x000a    0x0003" +
                        std::string(30, ' ') + "a2\n" +
                        "                    0x0000    0x0000                          B (.chanframe_B)\n" +
                        std::string(58, ' ') + "v.eao\n" +
                        "                    0x0000    0x0008                          B (.chanframe_B)\n"))
        << frames;
    // First and last group, and the two on either side of index 100. The expected size repeats the
    // rounding: for g = 99, 793 becomes 800, or 0x320.
    for (int32_t g : {0, 99, 100, 149}) {
        char line[128];
        std::snprintf(line, sizeof line, "0x0000    0x%04x                          K%d (.chanframe_K%d)\n",
                      (8 * g + 1 + 7) / 8 * 8, g, g);
        EXPECT_TRUE(Has(frames, line)) << line;
    }
}

TEST_F(Map_Test, EntryTablesAtTheirFunctionNumbers) {
    // No entry tables: the entry part is empty and its summary 0.
    std::string map = Map();
    EXPECT_TRUE(Has(map, ".entry              0x0000    0x0000,    0\n")) << map;
    EXPECT_FALSE(Has(map, "etpu_func_")) << map;

    // A table at function 3 with a source line, one at 5 whose entry 0 has none, one at 7 without file.
    File_Name source;
    source.set("t.sta");
    const File_Name none;
    int32_t id = 0;
    const char* text = nullptr;
    EntryTableZelt& tables = L().target.entryTables;
    // The third argument is the function number and fixes the table's place: 3 * 0x40 = 0xc0, with
    // a length of 0x40 bytes or 16 words.
    ASSERT_EQ(tables.AddItem("standard", nullptr, 3, "T3", "go", 0, 1, 1, source, 4, id, text, "C3"), 0);
    ASSERT_EQ(
        tables.AddItem("standard", nullptr, 5, "T5", "go", 0, 1, 1, source, kLinkNoLine, id, text, "C5"), 0);
    ASSERT_EQ(tables.AddItem("standard", nullptr, 7, "T7", "go", 0, 1, 1, none, 9, id, text, "C7"), 0);
    uint32_t base = 0, end = 0;
    // Runs once all tables are added and before the map is written; the test ends here if it
    // fails.
    ASSERT_EQ(tables.AssignEntryTableCfsrs(base, end), 0) << console;
    map = Map();
    // The blank lines and ".text" are part of the match, which proves that functions 5 and 7 have
    // no line after function 3.
    EXPECT_TRUE(Has(map, "\netpu_func_03        0x00c0    0x0040,   16        T3 (t.sta)\n\n\n.text")) << map;
    // The summary covers the listed table alone, although two more tables exist.
    EXPECT_TRUE(Has(map, ".entry              0x00c0    0x0040,   16\n")) << map;
}

// When a symbol is given, the scope's address range comes first, or 18 blanks if no scope is
// found, so the names stay aligned. Without a symbol the column has no range and no blanks. The
// separator then precedes the name.
TEST_F(Map_Test, NameColumnFindsTheScopeOfTheSymbolOrOfTheSaveVariablesFunction) {
    SymbolType* i24 = Type(KIND_SINT24, 3);
    Symbol* fn = Function("myfunc", KIND_VOID);
    ScopeBlock* scope = Table()->AddFunctionScope(fn);
    // The four addresses differ so that the output shows which pair was used: 0x100 and 0x123,
    // entry and exit, for the save variables.
    scope->SetEntryAddr(0x100);
    scope->SetStartAddr(0x104);
    scope->SetEndAddr(0x11f);
    scope->SetExitAddr(0x123);
    // Has a start and an end but no entry or exit set here; a local of this block shows 0x108 and
    // 0x113.
    ScopeBlock* inner = new ScopeBlock();
    inner->SetStartAddr(0x108);
    inner->SetEndAddr(0x113);
    scope->AddChild(inner);
    Symbol* local = new Symbol(MapText("local"), 1);
    local->m_type = i24;
    local->m_location = 0;
    // The local is known to this block and not to the global table, so its range has to be found
    // by searching the nested scopes.
    inner->AddLocal(local);
    Symbol* plain = Variable("plain", 0, i24);

    // In a save variable the function's name stands between the third part and the closing number.
    // It must have a scope, so "other" gives blanks, as do a name that merely contains the marker
    // and one that stops after it. Undecorating strips the leading _C_OV613E_ and the final
    // underscore, keeps any inner marker, and leaves the name alone when OV_SP follows or the _C
    // is absent.
    struct Case {
        const char* name;
        const Symbol* symbol;
        const char* expected;
    } cases[] = {
        {"local", local, "0x0108, 0x0113    --local"},
        {"_OV_SP_NONVOL_aaaaa_myfunc_3", plain, "0x0100, 0x0123    --_OV_SP_NONVOL_aaaaa_myfunc_3"},
        {"_OV_SP_RAR_abc_myfunc_1", plain, "0x0100, 0x0123    --_OV_SP_RAR_abc_myfunc_1"},
        {"_OV_SP_RAR_abc_other_1", plain, "                  --_OV_SP_RAR_abc_other_1"},
        {"x_OV_SP_RAR", plain, "                  --x_OV_SP_RAR"},
        {"_OV_SP_NONVOL", plain, "                  --_OV_SP_NONVOL"},
        {"_C_OV613E_member_", plain, "                  --member"},
        {"_C_OV613E_fn_OV613E_x_", nullptr, "--fn_OV613E_x"},
        {"_C_OV613E_OV_SP_x_", nullptr, "--_C_OV613E_OV_SP_x_"},
        {nullptr, nullptr, "--<unknown>"},
        {"_OV613E_x_", nullptr, "--_OV613E_x_"},
    };
    for (const Case& c : cases) {
        std::string out;
        MapNameColumn(out, L(), c.name, c.symbol, "--");
        EXPECT_EQ(out, c.expected) << (c.name ? c.name : "(none)");
    }

    // The map's own index of scopes gives the same columns as the queries.
    const int32_t u = L().AddTranslationUnit("u.eao");
    L().AddUnitData(u, "local", local);
    // Here the symbol lives in the table and its unit at address 4, so the address column tells it
    // apart from the local at 0.
    Symbol* save = Variable("_OV_SP_RAR_abc_myfunc_1", 4, i24);
    L().AddUnitData(u, save->m_name, save);
    const std::string map = Map();
    EXPECT_NE(map.find("0x0000    0x0003    0x0108, 0x0113        local\n"), std::string::npos) << map;
    EXPECT_NE(map.find("0x0004    0x0003    0x0100, 0x0123        _OV_SP_RAR_abc_myfunc_1\n"),
              std::string::npos)
        << map;

    // Two array levels and a typedef come down to one "array" and the innermost type. The column
    // is padded to 20 characters, and a null type reads as void.
    SymbolType* nested = Type(KIND_ARRAY, 6, Type(KIND_ARRAY, 3, Type(KIND_TYPEDEF, 1, Type(KIND_UINT8, 1))));
    SymbolType* named = Type(KIND_TYPEDEF, 3, i24);
    struct Type_Case {
        const SymbolType* type;
        const char* expected;
    } types[] = {
        {nullptr, "void                "},
        {i24, "sint24              "},
        {named, "sint24              "},
        {nested, "array : uint8       "},
    };
    for (const Type_Case& c : types) {
        std::string out;
        MapTypeColumn(out, c.type);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(Map_Test, AMapThatCannotBeCreatedIsError59585) {
    // The folder does not exist, so the file cannot be created. Map is not used here because it
    // expects a result of 0 and then reads the file.
    EXPECT_EQ(WriteMapFile(L(), process->optimizer, Path("no/such/folder/t.map").c_str(), 0x1800), 1);
    // Compares the whole list, so a second message would fail the test as well as a missing one.
    EXPECT_EQ(MessageIds(console), std::vector<int32_t>{kLinkMsgMapNotOpened}) << console;
    EXPECT_NE(console.find("Unable to open the .map File, \"" + Path("no/such/folder/t.map") + "\""),
              std::string::npos)
        << console;
}

} // namespace
