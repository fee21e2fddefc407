// The COFF container and the standard dialect over files of the byte builder: every message from a file
// made to cause it, the sections' address spaces, each storage class, types resolved after the walk, the
// function ranges and the line numbers counted from ".bf", and files whose counts and links lie.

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

// Storage class numbers, which Entry() puts in byte 16 of an 18-byte entry. A few rows below pass
// a class as a bare number instead: 0, 5, 7, 14 and 77.
constexpr uint8_t C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_LABEL = 6, C_MOS = 8, C_ARG = 9,
                  C_STRTAG = 10, C_MOU = 11, C_UNTAG = 12, C_TPDEF = 13, C_ENTAG = 15, C_MOE = 16,
                  C_REGPARM = 17, C_FIELD = 18, C_BLOCK = 100, C_FCN = 101, C_EOS = 102;

// A type word: the fundamental type under derived levels, outermost first (1 pointer, 2 function, 3 array).
uint16_t Type(uint16_t fundamental, std::vector<uint16_t> derived = {}) {
    // The fundamental type takes the low four bits and each derived level two bits above them, so
    // Type(T_INT, {2}) is 4 | 2 << 4 = 0x24 and Type(T_SHORT, {3, 3}) is 0xF3. Six levels fill the
    // 16 bits; the shift for a seventh would be 16, and the cast would drop it.
    uint16_t t = fundamental;
    for (size_t k = 0; k < derived.size(); ++k)
        t = uint16_t(t | (derived[k] << (4 + 2 * k)));
    return t;
}
constexpr uint16_t T_INT = 4, T_SHORT = 3, T_STRUCT = 8, T_UNION = 9, T_ENUM = 10, T_UINT = 14;
const uint16_t kFunctionOfInt = Type(T_INT, {2});

// A file "main.c" whose function "_f" (entry 0x1000, 0x40 bytes) is open: its ".bf" is at 0x1000 with
// line 20. The caller adds what the function holds and then Close().
struct Program {
    // The File() call must come first, since the tests look up "_f" in the table of "main.c". The
    // entries made here have fixed places: ".file" 0 and its auxiliary entry 1, "_f" 2 and 3,
    // ".bf" 4 and 5.
    Coff coff;
    // Index of the "_f" entry. A section's line numbers name it in a pair whose line is 0, which
    // ties the pairs after it to this function.
    uint32_t function = 0;
    Program() {
        coff.File("main.c");
        function = coff.Entry("_f", 0x1000, 1, kFunctionOfInt, C_EXT);
        // Must directly follow the "_f" entry, because Raw() raises the auxiliary count of
        // whichever entry was added last. The word at 4 is the code size that m_codeSize is
        // checked against.
        coff.AuxWord(0, 0x40);
        coff.Entry(".bf", 0x1000, 1, 0, C_FCN);
        coff.Aux(0, 20, 0);
    }
    void Close() {
        // Entries added before this call lie inside "_f" and become its locals, parameters or
        // nested scopes; those added after it lie outside. The scope's end is expected at 0x1041,
        // one past the value given here.
        coff.Entry(".ef", 0x1040, 1, 0, C_FCN);
        coff.Aux(0, 5, 0);
    }
};

// A CPU32 target and what a load left on it.
struct Loaded {
    // The type is set before any load, and register numbers in the file are turned into this
    // processor's register names.
    Loaded() { target.type = 6; }
    SymbolTable* File() { return target.symbols.FindTable("main.c"); }
    // Gives null when the load made no "main.c" table, so a caller has to check the result before
    // it reads a scope.
    ScopeBlock* Function(const char* name = "_f") { return File() ? File()->FindScopeByName(name) : nullptr; }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }
    fake_load::Fake_Load_Target target;
};

// Holds the one target that Load() and LoadPath() fill for a whole test. Tests that need a clean
// target per row use Loaded with LoadInto() instead.
class StandardCoff : public coff_test::Coff_Files {
protected:
    StandardCoff() { target.type = 6; }
    SymbolTable* File() { return target.symbols.FindTable("main.c"); }
    ScopeBlock* Function(const char* name = "_f") { return File() ? File()->FindScopeByName(name) : nullptr; }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }
};

// ---- Container -------------------------------------------------------------------------------------

TEST_F(StandardCoff, EachMessageComesFromAFileMadeToCauseIt) {
    // The file is a function and not ready bytes, so that each case builds its own copy and
    // damages nothing another case uses.
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> file;
        int32_t result;
        std::string message;
    };
    // A file with one section and a closed "_f", which the cases then spoil in one place. It is
    // 284 bytes: 20 of file header, 40 of section header, 64 of data, 12 of line numbers, 144 for
    // eight entries and a 4-byte empty string table.
    auto valid = [] {
        Program p;
        p.Close();
        p.coff.sections.push_back(
            Section{0x1000, std::vector<uint8_t>(0x40, 0x4E), 0x20, {{1, 0}, {0x1000, 1}}});
        return p.coff;
    };
    // Overwrites a field in the finished bytes, most significant byte first, for lies that the
    // builder would not write itself. With v = 5000 and four bytes it stores 00 00 13 88. The
    // bytes come in by value, so the caller's vector stays as it was.
    auto patch = [](std::vector<uint8_t> b, size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            b[at + size_t(k)] = uint8_t(v >> (8 * (bytes - 1 - k)));
        return b;
    };
    const std::vector<Case> cases = {
        {"a short header", [] { return std::vector<uint8_t>(10, 0x01); }, 1,
         "COFF file header could not be read.\n"},
        {"another magic",
         [&] {
             // A foreign magic fails with result 1 but an empty message, unlike the other failures
             // in this table.
             Coff c = valid();
             c.magic[1] = 0x51;
             return c.Build();
         },
         1, ""},
        {"no executable flag",
         [&] {
             Coff c = valid();
             c.flags = 0;
             return c.Build();
         },
         1, "COFF file contains unresolved external references.\n"},
        {"no string table",
         [&] {
             // Build() then stops after the last entry, leaving out even the four length bytes.
             Coff c = valid();
             c.noStringTable = true;
             return c.Build();
         },
         1, "No string table found in COFF file\n"},
        {"an unknown class, which the load passes over",
         [&] {
             // The message is reported although the result is 0, so a message alone does not mean
             // that the load failed.
             Coff c = valid();
             c.Entry("odd", 0, 0, 0, 77);
             return c.Build();
         },
         0, "Unknown symbol class: 77\n"},
        {"a name offset past the string table",
         [&] {
             Coff c = valid();
             // Twenty characters are more than the eight an entry can hold, so the name goes to
             // the string table and the entry keeps its offset, here 4.
             c.Entry(std::string(20, 'n'), 0, 0, 0, C_EXT);
             std::vector<uint8_t> b = c.Build();
             // In an entry with a long name the first four bytes are 0 and the offset follows at
             // 4, hence the last + 4. The string table is 25 bytes long (4 of length, 20
             // characters, a terminator), so 5000 lies well past it.
             const size_t name = c.SymbolTableOffset() + 18 * (c.entries.size() - 1) + 4;
             return patch(b, name, 5000, 4);
         },
         1, "COFF file format error.\n"},
        {"a name running past the end of the table",
         [&] {
             Coff c = valid();
             c.Entry(std::string(20, 'n'), 0, 0, 0, C_EXT);
             std::vector<uint8_t> b = c.Build();
             // The table's length word still says 25 while 24 bytes remain, so a reader looking
             // for the terminator would run off the end of the file.
             b.pop_back(); // the name's terminator
             return b;
         },
         1, "COFF file format error.\n"},
        {"a tag index past the entries",
         [&] {
             Coff c = valid();
             c.Entry("_s", 0x2000, 2, T_STRUCT, C_EXT);
             // The file has ten entries once this one is added, so tag index 500 refers to
             // nothing.
             c.Aux(500, 0, 4);
             return c.Build();
         },
         1, "COFF file format error.\n"},
        {"auxiliary entries past the entries",
         [&] {
             Coff c = valid();
             c.Entry("_v", 0x2000, 2, T_INT, C_EXT);
             // Byte 17 is the count of auxiliary entries. "_v" is the last entry, and stepping
             // over the three claimed here would leave the table.
             c.entries.back()[17] = 3;
             return c.Build();
         },
         1, "COFF file format error.\n"},
        {"a section header cut by the end of the file",
         [&] {
             std::vector<uint8_t> b = valid().Build();
             // Offset 16 holds the size of the optional header, which moves the section headers.
             // With 284 bytes it becomes 234, the section header starts at 254, and 30 of its 40
             // bytes are left.
             return patch(b, 16, uint32_t(b.size() - 20 - 30), 2);
         },
         1, "COFF section header could not be read.\n"},
        {"a section header past the end of the file",
         [&] {
             std::vector<uint8_t> b = valid().Build();
             // Offset 2 is the section count. 65,535 headers of 40 bytes would need 2,621,400
             // bytes, far more than the file has.
             return patch(b, 2, 0xFFFF, 2);
         },
         1, "COFF file format error.\n"},
        {"raw data past the end of the file",
         [&] {
             std::vector<uint8_t> b = valid().Build();
             // Offset 16 of the section header is the data size. The data starts at 60, and 60 +
             // 0x7FFFFFF0 is 0x8000002C, which is negative as a signed 32-bit number, so a plain
             // signed comparison with the file size would let it through.
             return patch(b, 20 + 16, 0x7FFFFFF0, 4);
         },
         1, "COFF file format error.\n"},
        {"line numbers past the end of the file",
         [&] {
             std::vector<uint8_t> b = valid().Build();
             // Offset 34 of the section header is the number of line entries; 65,535 of them at
             // six bytes each would take 393,210 bytes.
             return patch(b, 20 + 34, 0xFFFF, 2);
         },
         1, "COFF file format error.\n"},
        {"a function's lines before any file entry",
         [&] {
             // Starts from an empty Coff because Program opens "main.c" first. Here "_f" is entry
             // 0, and the pair {0, 0} names it while there is no file whose table could take the
             // lines.
             Coff c;
             c.Entry("_f", 0x1000, 1, kFunctionOfInt, C_EXT);
             c.sections.push_back(Section{0x1000, std::vector<uint8_t>(4, 0), 0x20, {{0, 0}, {0x1000, 1}}});
             return c.Build();
         },
         1, "COFF file format error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one target, so what an earlier case left is cleared before the next
        // load.
        target.symbols.Prune();
        // EXPECT and not ASSERT, so a failing case does not hide those after it; the trace above
        // tells which one it was.
        EXPECT_EQ(Load(c.file()), c.result);
        EXPECT_EQ(errors, c.message);
    }
    EXPECT_EQ(LoadPath("/no/such/file.cof"), 1);
    EXPECT_EQ(errors, "File /no/such/file.cof could not be opened.\n");
}

TEST_F(StandardCoff, SectionsLoadAsCodeOrDataAndANoLoadSectionGivesOnlyLines) {
    Program p;
    p.Close();
    // Five sections give three blocks. Flag 0x20 loads as code, 0x40 and 0x80 as data. The section
    // with the added 0x02 gives line numbers but no bytes, and the last one has a size but a data
    // offset of 0, so nothing is loaded from it.
    p.coff.sections = {
        Section{0x1000, {1, 2, 3, 4}, 0x20, {{p.function, 0}, {0x1000, 1}, {0x1002, 2}}},
        Section{0x2000, {5, 6}, 0x40, {}},
        Section{0x3000, {7}, 0x80, {}},
        Section{0x4000, {8, 9}, 0x20 | 0x02, {{p.function, 0}, {0x4000, 7}}},
        Section{0x5000, {10}, 0x40, {}, true},
    };
    p.coff.stamp = 0x12345678;
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(target.fileType, "Standard COFF");
    ASSERT_EQ(target.blocks.size(), 3u);
    const std::vector<std::tuple<uint32_t, std::vector<uint8_t>, int32_t>> expected = {
        {0x1000, {1, 2, 3, 4}, LOAD_KIND_OPCODES},
        {0x2000, {5, 6}, LOAD_KIND_DATA},
        {0x3000, {7}, LOAD_KIND_DATA}};
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(target.blocks[k].address, std::get<0>(expected[k])) << k;
        EXPECT_EQ(target.blocks[k].bytes, std::get<1>(expected[k])) << k;
        EXPECT_EQ(target.blocks[k].kind, std::get<2>(expected[k])) << k;
        EXPECT_EQ(target.blocks[k].space, LOAD_SPACE_PROGRAM) << k;
    }
    // Base 19: the no-load section's line 7 is 26.
    EXPECT_EQ(tool_listings::LineRowsOf(*File()),
              (tool_listings::Line_Rows{{20, 0x1000}, {21, 0x1002}, {20, 0x1000}, {26, 0x4000}}));
}

// ---- Storage classes -------------------------------------------------------------------------------

TEST_F(StandardCoff, EachStorageClassMakesItsObject) {
    // The entries function runs while "_f" is still open, so what it adds belongs to that function
    // unless its class makes it global or a type. The check function sees the target after a load
    // without errors.
    struct Row {
        const char* what;
        std::function<void(Program&)> entries;
        std::function<void(Loaded&)> check;
    };
    const std::vector<Row> rows = {
        {"0, 7 and 14 make nothing",
         [](Program& p) {
             p.coff.Entry("_n", 1, 0, T_INT, 0);
             p.coff.Entry("_u", 2, 0, T_INT, 7);
             p.coff.Entry("_s", 3, 0, T_INT, 14);
         },
         [](Loaded& t) {
             EXPECT_EQ(t.Global()->FindGlobal("_n"), nullptr);
             EXPECT_EQ(t.Global()->FindGlobal("_u"), nullptr);
             EXPECT_EQ(t.Global()->FindGlobal("_s"), nullptr);
             EXPECT_EQ(t.Function()->m_locals, nullptr);
         }},
        {"automatic: a local at its frame offset",
         [](Program& p) { p.coff.Entry("_a", 0xFFFFFFF8, 0, T_SHORT, C_AUTO); },
         [](Loaded& t) {
             Symbol* a = t.Function()->FindLocal("_a");
             ASSERT_NE(a, nullptr);
             // The value 0xFFFFFFF8 is read as signed, which puts the local eight bytes below the
             // frame base.
             EXPECT_EQ(a->m_location, -8);
             EXPECT_FALSE(a->m_isRegister);
             ASSERT_NE(a->m_type, nullptr);
             EXPECT_STREQ(a->m_type->m_name, "short");
         }},
        {"register 9: A1", [](Program& p) { p.coff.Entry("_r", 9, 0, T_INT, C_REG); },
         [](Loaded& t) {
             Symbol* r = t.Function()->FindLocal("_r");
             ASSERT_NE(r, nullptr);
             EXPECT_TRUE(r->m_isRegister);
             // For a register symbol m_location is a row of the register table and not an offset.
             // In the file 0 to 7 are the data registers and 8 to 15 the address registers, so 9
             // is A1.
             EXPECT_STREQ(GetRegisterNameFromRow(r->m_location), "A1");
         }},
        {"an automatic with a parameter's name replaces the parameter",
         [](Program& p) {
             p.coff.Entry("_x", 8, 0, T_INT, C_ARG);
             p.coff.Entry("_y", 12, 0, T_INT, C_ARG);
             // The second "_x" describes where the parameter really lives. It must not become a
             // local or a third parameter: the existing one changes from offset 8 to register D3
             // and keeps its place before "_y".
             p.coff.Entry("_x", 3, 0, T_INT, C_REG);
         },
         [](Loaded& t) {
             ScopeBlock* f = t.Function();
             ASSERT_EQ(f->CountParameters(), 2);
             EXPECT_EQ(f->m_locals, nullptr);
             EXPECT_TRUE(f->m_parameters->m_isRegister);
             EXPECT_STREQ(GetRegisterNameFromRow(f->m_parameters->m_location), "D3");
             EXPECT_STREQ(f->m_parameters->m_next->m_name, "_y");
         }},
        {"arguments and register arguments",
         [](Program& p) {
             p.coff.Entry("_p", 8, 0, Type(T_INT, {1}), C_ARG);
             p.coff.Entry("_q", 15, 0, T_INT, C_REGPARM);
             // 15 is the last address register, A7. 16 is one past the registers and has no row,
             // so the location is expected to be REGISTER_TERMINATOR while the parameter itself is
             // still made.
             p.coff.Entry("_z", 16, 0, T_INT, C_REGPARM);
         },
         [](Loaded& t) {
             Symbol* p = t.Function()->FindParameter("_p");
             ASSERT_TRUE(p && p->m_type);
             EXPECT_EQ(p->m_location, 8);
             EXPECT_EQ(p->m_type->m_kind, uint32_t(KIND_POINTER));
             EXPECT_EQ(p->m_type->m_size, 4);
             EXPECT_STREQ(GetRegisterNameFromRow(t.Function()->FindParameter("_q")->m_location), "A7");
             EXPECT_EQ(t.Function()->FindParameter("_z")->m_location, REGISTER_TERMINATOR);
         }},
        {"a nested function and a block",
         [](Program& p) {
             // Scopes nest by the order of the entries: this block opens and closes inside "_f",
             // and "_g" then opens inside it as well, because the outer ".ef" comes only with
             // Close().
             p.coff.Entry(".bb", 0x1004, 1, 0, C_BLOCK);
             p.coff.Entry("_b", 4, 0, T_INT, C_AUTO);
             p.coff.Entry(".eb", 0x1008, 1, 0, C_BLOCK);
             p.coff.Entry("_g", 0x1010, 1, kFunctionOfInt, C_STAT);
             p.coff.Entry(".bf", 0x1010, 1, 0, C_FCN);
             p.coff.Entry(".ef", 0x1020, 1, 0, C_FCN);
         },
         [](Loaded& t) {
             ScopeBlock* f = t.Function();
             ASSERT_TRUE(f->m_firstChild && f->m_firstChild->m_nextSibling);
             ScopeBlock* block = f->m_firstChild;
             EXPECT_EQ(block->m_functionSymbol, nullptr);
             EXPECT_EQ(block->m_startAddr, 0x1004u);
             // A block ends at the value of its ".eb" itself, while a function ends one past the
             // value of its ".ef": 0x1020 gives 0x1021 for "_g".
             EXPECT_EQ(block->m_endAddr, 0x1008u);
             EXPECT_NE(block->FindLocal("_b"), nullptr);
             ScopeBlock* g = f->m_firstChild->m_nextSibling;
             ASSERT_NE(g->m_functionSymbol, nullptr);
             EXPECT_STREQ(g->m_functionSymbol->m_name, "_g");
             EXPECT_EQ(g->m_entryAddr, 0x1010u);
             EXPECT_EQ(g->m_endAddr, 0x1021u);
             EXPECT_EQ(f->m_endAddr, 0x1041u) << "the outer .ef closes the outer function";
         }},
        {"externals and statics: absolute globals, void ones constants",
         [](Program& p) {
             p.coff.Entry("_e", 0x2000, 2, T_UINT, C_EXT);
             p.coff.Entry("_v", 0x2100, 2, 0, C_STAT);
             p.coff.Entry("_d", 0x2200, 2, T_INT, 5);
         },
         [](Loaded& t) {
             Symbol* e = t.Global()->FindGlobal("_e");
             ASSERT_TRUE(e && e->m_type);
             EXPECT_TRUE(e->m_isAbsolute);
             EXPECT_EQ(e->m_location, 0x2000);
             // The section number of the entry, 2 here, is kept with the symbol.
             EXPECT_EQ(e->m_pendingRef2, 2u);
             EXPECT_STREQ(e->m_type->m_name, "unsigned int");
             Symbol* v = t.Global()->FindGlobal("_v");
             ASSERT_NE(v, nullptr);
             // A type word of 0 gives no type, so the symbol becomes a constant whose unsigned
             // 32-bit value is the address. Code that reads m_type of a global has to allow for
             // null.
             EXPECT_EQ(v->m_type, nullptr);
             EXPECT_TRUE(v->m_isConstant);
             EXPECT_EQ(v->m_constantValue->m_kind, uint32_t(KIND_UINT32));
             EXPECT_EQ(v->m_constantValue->m_word, 0x2100u);
             EXPECT_NE(t.Global()->FindGlobal("_d"), nullptr);
         }},
        {"a label", [](Program& p) { p.coff.Entry("_l", 0x1010, 1, 0, C_LABEL); },
         [](Loaded& t) {
             Symbol* l = t.Global()->FindGlobal("_l");
             ASSERT_TRUE(l && l->m_type);
             EXPECT_EQ(l->m_type->m_kind, uint32_t(KIND_LABEL));
             EXPECT_STREQ(l->m_type->m_name, "label");
             EXPECT_EQ(l->m_type->m_size, 4);
         }},
        {"a structure with members and a bit field, a union after .eos",
         [](Program& p) {
             p.coff.Entry("_s", 0, -2, T_STRUCT, C_STRTAG);
             p.coff.Aux(0, 0, 6);
             p.coff.Entry("_a", 0, -2, T_SHORT, C_MOS);
             // For a bit field the value is a bit offset and the size in the auxiliary entry a
             // width in bits: three bits from bit 21, beyond the 16 bits that "_a" takes up.
             p.coff.Entry("_bits", 21, -2, T_UINT, C_FIELD);
             p.coff.Aux(0, 0, 3);
             p.coff.Entry(".eos", 6, -2, 0, C_EOS);
             p.coff.Aux(2, 0, 6);
             // Comes after ".eos", so no structure is open to take it and it is dropped without a
             // message.
             p.coff.Entry("_late", 0, -2, T_INT, C_MOS);
             p.coff.Entry("_u", 0, -2, T_UNION, C_UNTAG);
             p.coff.Aux(0, 0, 2);
             p.coff.Entry("_w", 0, -2, T_SHORT, C_MOU);
         },
         [](Loaded& t) {
             SymbolType* s = t.File()->FindTypeByNameAndKind("_s", KIND_STRUCT);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->m_size, 6);
             SymbolType* a = s->m_nextMember;
             ASSERT_TRUE(a && a->m_nextMember);
             EXPECT_EQ(a->m_kind, uint32_t(KIND_MEMBER));
             EXPECT_STREQ(a->m_baseType->m_name, "short");
             SymbolType* bits = a->m_nextMember;
             EXPECT_EQ(bits->m_kind, uint32_t(KIND_BITFIELD));
             EXPECT_EQ(bits->m_size, 3);
             EXPECT_EQ(bits->m_offset, 21);
             EXPECT_EQ(bits->m_nextMember, nullptr) << "no member after .eos";
             SymbolType* u = t.File()->FindTypeByNameAndKind("_u", KIND_UNION);
             ASSERT_TRUE(u && u->m_nextMember);
             EXPECT_EQ(u->m_size, 2);
             EXPECT_STREQ(u->m_nextMember->m_name, "_w");
         }},
        {"a typedef and an enumeration with its literals",
         [](Program& p) {
             p.coff.Entry("_t", 0, -2, Type(T_INT, {1}), C_TPDEF);
             p.coff.Entry("_e", 0, -2, T_ENUM, C_ENTAG);
             // The size of 2 given here is not the one the type gets; the check below expects 4.
             p.coff.Aux(0, 0, 2);
             p.coff.Entry("_A", 0, -2, T_ENUM, C_MOE);
             p.coff.Entry("_B", 7, -2, T_ENUM, C_MOE);
         },
         [](Loaded& t) {
             SymbolType* td = t.File()->FindTypeByNameAndKind("_t", KIND_TYPEDEF);
             ASSERT_TRUE(td && td->m_baseType && td->m_baseType->m_baseType);
             EXPECT_EQ(td->m_baseType->m_kind, uint32_t(KIND_POINTER));
             EXPECT_STREQ(td->m_baseType->m_baseType->m_name, "int");
             SymbolType* e = t.File()->FindTypeByNameAndKind("_e", KIND_ENUM);
             ASSERT_TRUE(e && e->m_nextMember && e->m_nextMember->m_nextMember);
             EXPECT_EQ(e->m_size, 4) << "the size of the enumeration's fundamental type";
             EXPECT_EQ(e->m_nextMember->m_literalValue, 0);
             EXPECT_EQ(e->m_nextMember->m_nextMember->m_literalValue, 7);
             EXPECT_STREQ(e->m_nextMember->m_nextMember->m_name, "_B");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new target and a new file for each row, since rows reuse names such as "_a" and "_s"
        // and a left-over symbol could make a lookup succeed wrongly.
        Loaded t;
        Program p;
        row.entries(p);
        p.Close();
        // A failed load ends the whole test here, whereas an ASSERT inside a row's check leaves
        // just that check and the next row still runs.
        ASSERT_EQ(LoadInto(t.target, p.coff.Build()), 0) << errors;
        EXPECT_EQ(errors, "");
        ASSERT_NE(t.Function(), nullptr);
        row.check(t);
    }
}

// ---- Types ------------------------------------------------------------------------------------------

TEST_F(StandardCoff, TagsAndArraySizesAreResolvedAfterTheWalk) {
    Program p;
    p.Close();
    // Uses of the tag before it is defined.
    p.coff.Entry("_ptr", 0x2000, 2, Type(T_STRUCT, {1}), C_EXT);
    // The tag index is not known yet, so 0 is written and the place of the auxiliary entry
    // remembered. Entries are only appended, so the index stays good until the tag is filled in
    // below.
    const uint32_t tagAux = p.coff.Aux(0, 0, 0);
    p.coff.Entry("_arr", 0x2010, 2, Type(T_STRUCT, {3}), C_EXT);
    const uint32_t arrAux = p.coff.Aux(0, 0, 0, {3});
    p.coff.Entry("_grid", 0x2100, 2, Type(T_SHORT, {3, 3}), C_EXT);
    p.coff.Aux(0, 0, 0, {2, 5});
    p.coff.Entry("_deep", 0x2200, 2, Type(T_INT, {3, 3, 3, 3, 3, 3}), C_EXT);
    // Dimensions start at byte 8 of an 18-byte entry, which leaves room for five of two bytes
    // each, one fewer than the six array levels of this type.
    p.coff.Aux(0, 0, 0, {1, 2, 3, 4, 5});
    const uint32_t tag = p.coff.Entry("_s", 0, -2, T_STRUCT, C_STRTAG);
    p.coff.Aux(0, 0, 6);
    p.coff.Entry("_m", 0, -2, T_SHORT, C_MOS);
    p.coff.Entry(".eos", 6, -2, 0, C_EOS);
    // Writes the tag index into bytes 0 to 3 of both auxiliary entries. The temporary Coff is
    // there just for its byte order.
    for (uint32_t at : {tagAux, arrAux})
        coff_build::Coff().Put(p.coff.entries[at], 0, tag, 4);
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    SymbolType* s = File()->FindTypeByNameAndKind("_s", KIND_STRUCT);
    ASSERT_NE(s, nullptr);
    Symbol* ptr = Global()->FindGlobal("_ptr");
    ASSERT_TRUE(ptr && ptr->m_type);
    // Compares pointers: the use must end up at the very type that the later definition made, not
    // at a copy or a placeholder.
    EXPECT_EQ(ptr->m_type->m_baseType, s);
    Symbol* arr = Global()->FindGlobal("_arr");
    ASSERT_TRUE(arr && arr->m_type);
    EXPECT_EQ(arr->m_type->m_baseType, s);
    EXPECT_EQ(arr->m_type->m_length, 3);
    // Three elements of 6 bytes. While the walk is at "_arr" the size of "_s" is unknown, so the
    // size cannot be worked out there.
    EXPECT_EQ(arr->m_type->m_size, 18) << "sized once the structure is known";
    // The outer array of two keeps its entry's size (0 here, so it is computed); the inner one is 5 shorts.
    Symbol* grid = Global()->FindGlobal("_grid");
    ASSERT_TRUE(grid && grid->m_type && grid->m_type->m_baseType);
    EXPECT_EQ(grid->m_type->m_baseType->m_size, 10);
    EXPECT_EQ(grid->m_type->m_size, 20);
    // Six levels: five dimensions in the auxiliary entry, the sixth read as 0.
    std::vector<int32_t> lengths;
    // Follows the element types from the outermost array inwards and stops at the int, collecting
    // one length for each level.
    for (SymbolType* t = Global()->FindGlobal("_deep")->m_type; t && t->m_kind == KIND_ARRAY;
         t = t->m_baseType)
        lengths.push_back(t->m_length);
    EXPECT_EQ(lengths, (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    // 1 * 2 * 3 * 4 * 5 = 120 elements of 4 bytes. The innermost length of 0 counts as one element
    // here, since otherwise the product would be 0.
    EXPECT_EQ(Global()->FindGlobal("_deep")->m_type->m_size, 480);
}

TEST_F(StandardCoff, OnlyTheFirstOfSeveralAuxiliaryEntriesIsReadAndNoneAsAnEntry) {
    Program p;
    p.Close();
    p.coff.Entry("_s", 0, -2, T_STRUCT, C_STRTAG);
    p.coff.Aux(0, 0, 12);
    // A separate builder makes the bytes of a well-formed external symbol, which Raw() then adds
    // as the second auxiliary entry of "_s". A walk that stepped over one entry instead of the
    // stated two would take it for a symbol and make the global "_ghost".
    Coff ghost;
    ghost.Entry("_ghost", 0x3000, 2, T_INT, C_EXT);
    p.coff.Raw(ghost.entries[0]);
    p.coff.Entry(".eos", 12, -2, 0, C_EOS);
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    EXPECT_EQ(Global()->FindGlobal("_ghost"), nullptr);
    ASSERT_NE(File()->FindTypeByNameAndKind("_s", KIND_STRUCT), nullptr);
    EXPECT_EQ(File()->FindTypeByNameAndKind("_s", KIND_STRUCT)->m_size, 12);
}

TEST_F(StandardCoff, CyclicTagChainsEndTheWalks) {
    Program p;
    p.Close();
    // The tags form two loops: "_a" refers to "_b", an array whose element refers back to "_a",
    // and "_self" refers to itself. Following base types to the end, or sizing "_b" from its
    // element, would not stop without a guard, and the failure would show as a hang.
    const uint32_t a = p.coff.Entry("_a", 0, -2, T_STRUCT, C_TPDEF);
    const uint32_t aAux = p.coff.Aux(0, 0, 0);
    const uint32_t b = p.coff.Entry("_b", 0, -2, Type(T_STRUCT, {3}), C_TPDEF);
    const uint32_t bAux = p.coff.Aux(0, 0, 0, {4});
    p.coff.Entry("_self", 0, -2, T_STRUCT, C_TPDEF);
    const uint32_t selfAux = p.coff.Aux(0, 0, 0);
    coff_build::Coff put;
    put.Put(p.coff.entries[aAux], 0, b, 4);
    put.Put(p.coff.entries[bAux], 0, a, 4);
    // An auxiliary entry stands right after its owner, so selfAux - 1 is the index of "_self"
    // itself.
    put.Put(p.coff.entries[selfAux], 0, selfAux - 1, 4);
    p.coff.Entry("_v", 0x2000, 2, Type(T_STRUCT, {3}), C_EXT);
    // Aux() appends before the entry is looked up, so the reference given to Put() is into the
    // vector as it is after growing. "_v" enters the loop from outside, through a global whose
    // size depends on it.
    put.Put(p.coff.entries[p.coff.Aux(0, 0, 0, {2})], 0, a, 4);
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    EXPECT_NE(Global()->FindGlobal("_v"), nullptr);
}

// ---- Functions and lines -------------------------------------------------------------------------

TEST_F(StandardCoff, FunctionRangesAndLinesCountFromTheBfLine) {
    Program p;
    p.Close();
    // A second function whose lines never reach its entry: its entry line goes in at the section's end.
    const uint32_t g = p.coff.Entry("_g", 0x1040, 1, kFunctionOfInt, C_EXT);
    p.coff.Entry(".bf", 0x1040, 1, 0, C_FCN);
    p.coff.Aux(0, 30, 0);
    p.coff.Entry(".ef", 0x1050, 1, 0, C_FCN);
    p.coff.sections.push_back(Section{0x1000,
                                      std::vector<uint8_t>(0x60, 0),
                                      0x20,
                                      {{p.function, 0}, {0x1000, 1}, {0x1010, 3}, {g, 0}, {0x1044, 2}}});
    ASSERT_EQ(Load(p.coff.Build()), 0) << errors;
    ScopeBlock* f = Function();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_entryAddr, 0x1000u);
    // The start is expected two bytes past the entry address, and the end one past the ".ef" value
    // of 0x1040. The code size comes from the auxiliary entry and not from the difference of these
    // two.
    EXPECT_EQ(f->m_startAddr, 0x1002u);
    EXPECT_EQ(f->m_endAddr, 0x1041u);
    EXPECT_EQ(f->m_codeSize, 0x40);
    ASSERT_NE(f->m_functionSymbol, nullptr);
    ASSERT_NE(f->m_functionSymbol->m_type, nullptr);
    EXPECT_EQ(f->m_functionSymbol->m_type->m_kind, uint32_t(KIND_FUNCTION));
    // The type word of "_f" is function of int, 0x24, yet the base type expected here is "void".
    EXPECT_STREQ(f->m_functionSymbol->m_type->m_baseType->m_name, "void");
    EXPECT_EQ(Function("_g")->m_codeSize, 0) << "no auxiliary entry";
    EXPECT_EQ(tool_listings::LineRowsOf(*File()),
              (tool_listings::Line_Rows{{20, 0x1000}, {22, 0x1010}, {31, 0x1044}, {30, 0x1040}}));
}

// Makes 1,002 files with 5,010 functions and two line pairs for each function, 10,020 in all,
// which still fits the 16-bit line count of a section header.
TEST_F(StandardCoff, TheFileListAndTheFunctionStartsGrowPastTheirOldBounds) {
    Coff c;
    std::vector<std::pair<uint32_t, uint16_t>> lines;
    constexpr uint32_t kFiles = 1002;
    constexpr uint32_t kFunctionsPerFile = 5;
    for (uint32_t file = 0; file < kFiles; ++file) {
        c.File("f" + std::to_string(file) + ".c");
        for (uint32_t k = 0; k < kFunctionsPerFile; ++k) {
            // Functions are 16 bytes apart across file borders, so the last one, number 5,009 from
            // 0, is at 0x1000 + 0x10 * 5009 = 0x14910.
            const uint32_t address = 0x1000 + 0x10 * (file * kFunctionsPerFile + k);
            const uint32_t index = c.Entry("_f", address, 1, kFunctionOfInt, C_EXT);
            c.Entry(".bf", address, 1, 0, C_FCN);
            c.Aux(0, uint16_t(100 + k), 0);
            c.Entry(".ef", address + 0x10, 1, 0, C_FCN);
            lines.push_back({index, 0});
            // Four bytes past the entry, so that the row at the entry itself has to come from the
            // ".bf" line.
            lines.push_back({address + 4, 2});
        }
    }
    // One byte of data is enough: the line addresses run far past it and the load accepts them.
    c.sections.push_back(Section{0x1000, {0}, 0x20, lines});
    ASSERT_EQ(Load(c.Build()), 0) << errors;
    SymbolTable* last = target.symbols.FindTable("f1001.c");
    ASSERT_NE(last, nullptr);
    const uint32_t address = 0x1000 + 0x10 * (1001 * kFunctionsPerFile + 4);
    EXPECT_EQ(last->AddressToLine(address + 4, false), 105u) << "line base 103 of the 5,010th .bf";
    EXPECT_EQ(last->AddressToLine(address, false), 104u);
}

TEST_F(StandardCoff, TheBaseTypesAreInTheGlobalTableOnlyOnceLoaded) {
    Program p;
    p.Close();
    const std::string path = Write(p.coff.Build());
    {
        // The parser is used directly here, without the load around it, and is destroyed at the
        // end of the block, so the check after it sees what a probe leaves once its parser is
        // gone.
        CoffFileParser reader(target);
        int32_t rows = 0;
        EXPECT_EQ(reader.ParseFile(path.c_str(), 0, rows), 0);
        EXPECT_EQ(rows, 50);
    }
    EXPECT_EQ(Global()->FindTypeByName("unsigned short"), nullptr) << "a probe leaves nothing";
    ASSERT_EQ(LoadPath(path), 0);
    // The program itself has no variable of these types, so finding the nine names shows that the
    // load adds them whether or not the file uses them.
    const std::vector<std::pair<const char*, uint32_t>> named = {
        {"void", KIND_VOID},           {"char", KIND_SCHAR},
        {"short", KIND_SINT16},        {"int", KIND_SINT32},
        {"float", KIND_FLOAT},         {"double", KIND_DOUBLE},
        {"unsigned char", KIND_UCHAR}, {"unsigned short", KIND_UINT16},
        {"unsigned int", KIND_UINT32}};
    for (const auto& [name, kind] : named) {
        SymbolType* t = Global()->FindTypeByName(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->m_kind, kind) << name;
    }
    EXPECT_EQ(Global()->FindTypeByName("double")->m_size, 8);
}

} // namespace
