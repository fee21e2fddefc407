// The Introl ICOFF dialect over files of the byte builder (least significant byte first): every class,
// the type graph linked by entry index, parameter lists, absolute line numbers, and links that lie.

#include "engine/debuginfo/CoffFileParser.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Coff_Test_Files.h"
#include "engine/debuginfo/tests/Tool_Listings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using coff_build::Coff;
using coff_build::Section;

// On classes 1 and 2 this bit makes the entry a function instead of a variable; on class 50 it
// makes the value a register number instead of a signed offset.
constexpr uint8_t kFunction = 0x10;

// Entry 0 the file "m.c", entry 1 a 32-bit int, entry 2 a function "f" at 0x400 with its start at 0x404.
struct Program {
    Coff coff{true};
    // Introl takes name, value, type reference, link, class and a last byte with the base-type
    // code or kFunction. References are entry indexes, and 0 means none, as entry 0 is the file.
    // These four entries put whatever a test adds next at index 4.
    Program() {
        coff.Introl("m.c", 0, 0, 0, 55);
        coff.Introl("int", 0, 0, 0, 20, 5);
        coff.Introl("f", 0x400, 1, 0, 2, kFunction);
        coff.Introl("", 0x404, 0, 0, 5);
    }
    // Ends f at 0x440. Entries added before this call lie inside f, those added after it outside.
    void Close() { coff.Introl("", 0x440, 0, 0, 4); }
};

// A target of its own for a table row, so names loaded by one row cannot satisfy the checks of the
// next.
struct Loaded {
    // Type 6 is one of the targets on which register numbers are mapped; with type 3 the register
    // row would find REGISTER_TERMINATOR instead of A1.
    Loaded() { target.type = 6; }
    SymbolTable* File() { return target.symbols.FindTable("m.c"); }
    ScopeBlock* Function() { return File() ? File()->FindScopeByName("f") : nullptr; }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }
    fake_load::Fake_Load_Target target;
};

class IntrolCoff : public coff_test::Coff_Files {
protected:
    IntrolCoff() { target.type = 6; }
    SymbolTable* File() { return target.symbols.FindTable("m.c"); }
};

TEST_F(IntrolCoff, EachClassMakesItsObject) {
    struct Row {
        const char* what;
        std::function<void(Coff&)> entries;
        std::function<void(Loaded&)> check;
    };
    const std::vector<Row> rows = {
        {"1 and 2: absolute globals with a pending type and the link as second reference",
         [](Coff& c) {
             // Link 77 lies far past the last entry, yet the load has to succeed: for this class
             // the link is only kept in m_pendingRef2 and not followed.
             c.Introl("g", 0x2000, 1, 77, 1);
             c.Introl("h", 0x2004, 1, 0, 2);
         },
         [](Loaded& t) {
             Symbol* g = t.Global()->FindGlobal("g");
             ASSERT_TRUE(g && g->m_type);
             EXPECT_EQ(g->m_location, 0x2000);
             EXPECT_TRUE(g->m_isAbsolute);
             EXPECT_EQ(g->m_pendingRef2, 77u);
             EXPECT_STREQ(g->m_type->m_name, "int");
             EXPECT_NE(t.Global()->FindGlobal("h"), nullptr);
         }},
        {"a function: entry, start and end, a nested block and a nested function",
         [](Coff& c) {
             // Class 7 opens a block and class 8 closes it. The class 4 entry at 0x430 ends inner,
             // the function opened last, so the one from Close still ends f at 0x440. Classes 6
             // and 9 must leave these scopes as they are.
             c.Introl("", 0x410, 0, 0, 7);
             c.Introl("", 0x420, 0, 0, 8);
             c.Introl("inner", 0x428, 1, 0, 1, kFunction);
             c.Introl("", 0x430, 0, 0, 4);
             c.Introl("", 0, 0, 0, 6);
             c.Introl("", 0, 0, 0, 9);
         },
         [](Loaded& t) {
             ScopeBlock* f = t.Function();
             EXPECT_EQ(f->m_entryAddr, 0x400u);
             EXPECT_EQ(f->m_startAddr, 0x404u);
             EXPECT_EQ(f->m_endAddr, 0x440u);
             ASSERT_TRUE(f->m_firstChild && f->m_firstChild->m_nextSibling);
             EXPECT_EQ(f->m_firstChild->m_startAddr, 0x410u);
             EXPECT_EQ(f->m_firstChild->m_endAddr, 0x420u);
             ScopeBlock* inner = f->m_firstChild->m_nextSibling;
             ASSERT_NE(inner->m_functionSymbol, nullptr);
             EXPECT_STREQ(inner->m_functionSymbol->m_name, "inner");
             EXPECT_EQ(inner->m_endAddr, 0x430u);
         }},
        {"3: a label", [](Coff& c) { c.Introl("l", 0x408, 0, 5, 3); },
         [](Loaded& t) {
             Symbol* l = t.Global()->FindGlobal("l");
             ASSERT_TRUE(l && l->m_type);
             EXPECT_EQ(l->m_type->m_kind, uint32_t(KIND_LABEL));
             EXPECT_EQ(l->m_type->m_name, nullptr);
             EXPECT_EQ(l->m_pendingRef2, 5u);
         }},
        {"50 and 51: locals and parameters, register 12 is A1",
         [](Coff& c) {
             c.Introl("a", 8, 1, 0, 51);
             c.Introl("r", 12, 1, 0, 50, kFunction);
             // The value is read as signed, so 0xFFFFFFFC becomes location -4. Without kFunction
             // it is not a register.
             c.Introl("s", 0xFFFFFFFC, 1, 0, 50);
             // Register number 19 has no row to map to, so the location becomes
             // REGISTER_TERMINATOR.
             c.Introl("z", 19, 1, 0, 50, kFunction);
         },
         [](Loaded& t) {
             ScopeBlock* f = t.Function();
             Symbol* a = f->FindParameter("a");
             ASSERT_TRUE(a && a->m_type);
             EXPECT_EQ(a->m_location, 8);
             Symbol* r = f->FindLocal("r");
             ASSERT_NE(r, nullptr);
             EXPECT_TRUE(r->m_isRegister);
             EXPECT_STREQ(GetRegisterNameFromRow(r->m_location), "A1");
             // r has link 0, which is stored as 0xFFFFFFFF, so that no reference cannot be
             // mistaken for entry 0.
             EXPECT_EQ(r->m_pendingRef2, 0xFFFFFFFFu);
             EXPECT_EQ(f->FindLocal("s")->m_location, -4);
             EXPECT_EQ(f->FindLocal("z")->m_location, REGISTER_TERMINATOR);
         }},
        {"21, 24 to 27: subrange, pointer, tag, set and typedef over their bases",
         [](Coff& c) {
             // For a subrange the value is the low bound and the link the high one.
             c.Introl("range", 2, 1, 9, 21);
             c.Introl("ptr", 0, 1, 0, 24, 8);
             c.Introl("tag", 0, 1, 0, 25);
             c.Introl("set", 0, 1, 0, 26);
             c.Introl("td", 0, 5, 0, 27);
         },
         [](Loaded& t) {
             SymbolType* range = t.File()->FindTypeByNameAndKind("range", KIND_SUBRANGE);
             ASSERT_TRUE(range && range->m_baseType);
             EXPECT_EQ(range->m_lowBound, 2);
             EXPECT_EQ(range->m_highBound, 9);
             SymbolType* ptr = t.File()->FindTypeByNameAndKind("ptr", KIND_POINTER);
             ASSERT_TRUE(ptr && ptr->m_baseType);
             // The size follows the code in ptr's last byte: 8 is the 4-byte unsigned type. The
             // enumeration in the next row has code 4 and gets 2 bytes in the same way.
             EXPECT_EQ(ptr->m_size, 4);
             EXPECT_STREQ(ptr->m_baseType->m_name, "int");
             EXPECT_NE(t.File()->FindTypeByNameAndKind("tag", KIND_TAG), nullptr);
             EXPECT_NE(t.File()->FindTypeByNameAndKind("set", KIND_SET), nullptr);
             SymbolType* td = t.File()->FindTypeByNameAndKind("td", KIND_TYPEDEF);
             ASSERT_NE(td, nullptr);
             EXPECT_EQ(td->m_baseType, ptr) << "entry 5 is the pointer";
         }},
        {"29, 30, 52 to 54: aggregates, members, the 3-bit field at 5, an enumeration",
         [](Coff& c) {
             // An aggregate's value is its size and its link the first member; members go on
             // through their own links until 0. So st runs through 5 and 6, and en through 10 and
             // 11. An entry inserted here shifts the later indexes, and the links must follow.
             c.Introl("st", 8, 0, 5, 29);              // 4
             c.Introl("m", 0, 1, 6, 52);               // 5
             // The top byte is the width and the lower bits the offset: 0x03000005 is 3 bits at
             // offset 5.
             c.Introl("bf", (3u << 24) | 5, 1, 0, 53); // 6
             c.Introl("un", 4, 0, 8, 30);              // 7
             c.Introl("w", 0, 1, 0, 52);               // 8
             c.Introl("en", 0, 0, 10, 22, 4);          // 9
             c.Introl("A", 1, 0, 11, 54);              // 10
             c.Introl("B", 3, 0, 0, 54);               // 11
         },
         [](Loaded& t) {
             SymbolType* st = t.File()->FindTypeByNameAndKind("st", KIND_STRUCT);
             // The type itself heads the list, so the first m_nextMember is m and the second bf.
             ASSERT_TRUE(st && st->m_nextMember && st->m_nextMember->m_nextMember);
             EXPECT_EQ(st->m_size, 8);
             SymbolType* bf = st->m_nextMember->m_nextMember;
             EXPECT_EQ(bf->m_kind, uint32_t(KIND_BITFIELD));
             EXPECT_EQ(bf->m_size, 3);
             EXPECT_EQ(bf->m_offset, 5);
             EXPECT_STREQ(bf->m_baseType->m_name, "int");
             SymbolType* un = t.File()->FindTypeByNameAndKind("un", KIND_UNION);
             ASSERT_TRUE(un && un->m_nextMember);
             EXPECT_STREQ(un->m_nextMember->m_name, "w");
             SymbolType* en = t.File()->FindTypeByNameAndKind("en", KIND_ENUM);
             ASSERT_TRUE(en && en->m_nextMember && en->m_nextMember->m_nextMember);
             EXPECT_EQ(en->m_size, 2);
             EXPECT_EQ(en->m_nextMember->m_nextMember->m_literalValue, 3);
         }},
        {"31: arrays, of size and length -1 when either is 0",
         [](Coff& c) {
             // The value is the size in bytes and the link the length: 40 is ten 4-byte ints. The
             // entry open also has length 10, but its size 0 makes both come out as -1.
             c.Introl("arr", 40, 1, 10, 31);
             c.Introl("open", 0, 1, 10, 31);
         },
         [](Loaded& t) {
             SymbolType* arr = t.File()->FindTypeByNameAndKind("arr", KIND_ARRAY);
             ASSERT_TRUE(arr && arr->m_baseType);
             EXPECT_EQ(arr->m_size, 40);
             EXPECT_EQ(arr->m_length, 10);
             SymbolType* open = t.File()->FindTypeByNameAndKind("open", KIND_ARRAY);
             ASSERT_NE(open, nullptr);
             EXPECT_EQ(open->m_size, -1);
             EXPECT_EQ(open->m_length, -1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Loaded t;
        Program p;
        row.entries(p.coff);
        p.Close();
        // A failed load stops the whole test, whereas a fatal check inside a row's lambda leaves
        // only that lambda, and the next row still runs.
        ASSERT_EQ(LoadInto(t.target, p.coff.Build()), 0) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(t.target.fileType, "ICOFF (Introl)");
        // The row checks follow t.Function() without testing it, so it has to be known to exist
        // here.
        ASSERT_NE(t.Function(), nullptr);
        row.check(t);
    }
}

TEST_F(IntrolCoff, BaseTypeCodesGiveKindAndSize) {
    // Codes 1 to 10 have types of their own; 0 and 11 lie just outside and give void of size 0.
    // The names b0 to b11 keep the entries apart from Program's int.
    const std::vector<std::tuple<uint8_t, uint32_t, int32_t>> codes = {
        {1, KIND_SCHAR, 1},  {2, KIND_UCHAR, 1},   {3, KIND_SINT8, 1},  {4, KIND_SINT16, 2},
        {5, KIND_SINT32, 4}, {6, KIND_UINT8, 1},   {7, KIND_UINT16, 2}, {8, KIND_UINT32, 4},
        {9, KIND_FLOAT, 4},  {10, KIND_DOUBLE, 8}, {0, KIND_VOID, 0},   {11, KIND_VOID, 0}};
    Program p;
    for (const auto& [code, kind, size] : codes)
        p.coff.Introl("b" + std::to_string(code), 0, 0, 0, 20, code);
    p.Close();
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    for (const auto& [code, kind, size] : codes) {
        SymbolType* t = File()->FindTypeByName(("b" + std::to_string(code)).c_str());
        ASSERT_NE(t, nullptr) << int(code);
        EXPECT_EQ(t->m_kind, kind) << int(code);
        EXPECT_EQ(t->m_size, size) << int(code);
    }
}

TEST_F(IntrolCoff, AnArrayEntryIsNotedAndAnUnknownClassFails) {
    Program p;
    p.coff.Introl("x", 0, 0, 0, 23);
    p.Close();
    // The note goes to stdout and not to errors, so the capture must start before the load. The 4
    // in the text is the index of x, right after Program's four entries.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(p.coff.Build()), 0) << errors;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Type IC_ARRAY not handled: 4\n");
    // The known classes run from 1 to 9, 20 to 31 and 50 to 55; these values sit at the edges of
    // the gaps, with the largest byte added.
    for (uint8_t cls : {0, 10, 19, 32, 49, 56, 255}) {
        Program q;
        q.coff.Introl("x", 0, 0, 0, cls);
        EXPECT_EQ(Load(q.coff.Build()), 1) << int(cls);
        EXPECT_EQ(errors, "Unknown symbol class.\n") << int(cls);
    }
}

TEST_F(IntrolCoff, AFunctionTypeGetsCopiesOfItsParametersTypes) {
    Program p;
    // Filler entries up to index 40 let the links below be written as fixed numbers.
    while (p.coff.entries.size() < 40)
        p.coff.Introl("", 0, 0, 0, 6);
    // The type reference is the return type and the link the first parameter. The list goes from
    // 41 to 45, past the pointer type and two fillers, and ends at y's link 0.
    p.coff.Introl("fn", 0, 1, 41, 28);   // 40
    p.coff.Introl("x", 8, 1, 45, 51);    // 41
    p.coff.Introl("pc", 0, 1, 0, 24, 8); // 42
    p.coff.Introl("", 0, 0, 0, 6);       // 43
    p.coff.Introl("", 0, 0, 0, 6);       // 44
    p.coff.Introl("y", 12, 42, 0, 51);   // 45
    p.coff.Introl("loop", 0, 1, 47, 28); // 46
    p.coff.Introl("u", 8, 1, 48, 51);    // 47
    p.coff.Introl("v", 8, 0, 47, 51);    // 48: no type, and back to 47
    p.coff.Introl("odd", 0, 1, 50, 28);  // 49
    // Entry 2 exists, so the list just stops there; a link past the last entry fails the load
    // instead, as the broken-links test expects.
    p.coff.Introl("w", 8, 1, 2, 51);     // 50: links to the function entry
    p.Close();
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    SymbolType* fn = File()->FindTypeByNameAndKind("fn", KIND_FUNCTION);
    ASSERT_NE(fn, nullptr);
    EXPECT_STREQ(fn->m_baseType->m_name, "int");
    SymbolType* first = fn->m_nextParameter;
    ASSERT_TRUE(first && first->m_nextParameter);
    // The node takes the name of the type, int, not the parameter's name x, and is marked as not
    // owning it.
    EXPECT_STREQ(first->m_name, "int");
    EXPECT_EQ(first->m_ownsName, 0);
    EXPECT_EQ(first->m_kind, uint32_t(KIND_SINT32));
    EXPECT_EQ(first->m_nextParameter->m_kind, uint32_t(KIND_POINTER));
    EXPECT_EQ(first->m_nextParameter->m_nextParameter, nullptr);
    // The looping chain ends where it comes back; the parameter without a type gives no node.
    SymbolType* loop = File()->FindTypeByNameAndKind("loop", KIND_FUNCTION);
    ASSERT_TRUE(loop && loop->m_nextParameter);
    EXPECT_EQ(loop->m_nextParameter->m_nextParameter, nullptr);
    // A link to an entry that is no parameter ends the list.
    SymbolType* odd = File()->FindTypeByNameAndKind("odd", KIND_FUNCTION);
    ASSERT_TRUE(odd && odd->m_nextParameter);
    EXPECT_EQ(odd->m_nextParameter->m_nextParameter, nullptr);
}

TEST_F(IntrolCoff, LinesAreAbsoluteInTheFileThatALineZeroNames) {
    Program p;
    p.Close();
    p.coff.Introl("n.c", 0, 0, 0, 55); // 5
    // A pair holds an address and a line; when the line is 0, the first number is an entry index
    // that selects the file. So 0x400 and 0x404 go to m.c, {5, 0} switches to n.c, and 0x420 goes
    // there.
    p.coff.sections = {
        Section{0x400,
                std::vector<uint8_t>(0x40, 1),
                0x20,
                {{0, 0}, {0x400, 12}, {0x404, 13}, {5, 0}, {0x420, 3}}},
        Section{0x800, {2, 2}, 0x40, {{0, 0}, {0x800, 99}}},
        Section{0x900, {3}, 0x80, {}},
        Section{0xA00, {4}, 0x02, {}},
    };
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    EXPECT_EQ(tool_listings::LineRowsOf(*File()), (tool_listings::Line_Rows{{12, 0x400}, {13, 0x404}}));
    ASSERT_NE(target.symbols.FindTable("n.c"), nullptr);
    EXPECT_EQ(tool_listings::LineRowsOf(*target.symbols.FindTable("n.c")),
              (tool_listings::Line_Rows{{3, 0x420}}));
    ASSERT_EQ(target.blocks.size(), 4u);
    const std::vector<int32_t> kinds = {LOAD_KIND_OPCODES, LOAD_KIND_DATA, LOAD_KIND_DATA, LOAD_KIND_OPCODES};
    for (size_t k = 0; k < kinds.size(); ++k)
        EXPECT_EQ(target.blocks[k].kind, kinds[k]) << k << ": the no-load flag is not looked at";
}

TEST_F(IntrolCoff, BrokenLinksAndLinesFailWithTheFormatError) {
    struct Case {
        const char* what;
        std::function<void(Program&)> change;
    };
    // Each change is made after Close, so entries it adds start at index 5, and 900 is well past
    // the last one.
    const std::vector<Case> cases = {
        {"a line before any line 0",
         [](Program& p) {
             p.coff.sections = {Section{0x400, {1}, 0x20, {{0x400, 5}}}};
         }},
        {"a line 0 past the entries",
         [](Program& p) {
             p.coff.sections = {Section{0x400, {1}, 0x20, {{900, 0}}}};
         }},
        {"a line 0 naming no file",
         [](Program& p) {
             // Entry 1 exists but is the int type, so an index within range is not enough.
             p.coff.sections = {Section{0x400, {1}, 0x20, {{1, 0}}}};
         }},
        {"a type reference past the entries", [](Program& p) { p.coff.Introl("g", 0, 900, 0, 1); }},
        {"a base reference past the entries", [](Program& p) { p.coff.Introl("td", 0, 900, 0, 27); }},
        {"a member link past the entries", [](Program& p) { p.coff.Introl("st", 0, 0, 900, 29); }},
        {"a parameter link past the entries", [](Program& p) { p.coff.Introl("a", 0, 1, 900, 51); }},
        {"a name past the string table",
         [](Program& p) {
             p.coff.Introl("g", 0, 1, 0, 1);
             // Puts 5000 over the entry's first four bytes, where the name's place in the string
             // table is kept. The temporary builder gets the same true as Program's, so the byte
             // order agrees.
             coff_build::Coff(true).Put(p.coff.entries.back(), 0, 5000, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.Close();
        c.change(p);
        EXPECT_EQ(Load(p.coff.Build()), 1);
        EXPECT_EQ(errors, "COFF file format error.\n");
    }
}

TEST_F(IntrolCoff, RegistersMapOnlyOnCpu32Targets) {
    // The cast gives the third pair the same type as the others, which a braced list in a range
    // loop needs; a bare nullptr would make a different pair type.
    for (const auto& [type, name] :
         {std::pair{6, "A1"}, std::pair{8, "A1"}, std::pair{3, (const char*)nullptr}}) {
        Loaded t;
        // Replaces the 6 set by Loaded, and must come before the load: afterwards m_location
        // already holds the mapped row or the terminator.
        t.target.type = type;
        Program p;
        p.coff.Introl("r", 12, 1, 0, 50, kFunction);
        p.Close();
        ASSERT_EQ(LoadInto(t.target, p.coff.Build()), 0) << errors;
        const Symbol* r = t.Function()->FindLocal("r");
        ASSERT_NE(r, nullptr);
        if (name)
            EXPECT_STREQ(GetRegisterNameFromRow(r->m_location), name) << type;
        else
            EXPECT_EQ(r->m_location, REGISTER_TERMINATOR) << type;
    }
}

} // namespace
