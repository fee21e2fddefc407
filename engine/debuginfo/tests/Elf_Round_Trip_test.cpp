// Models written by the ELF and DWARF 2 writers and read back by the ELF and DWARF 2 readers.
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/ElfFileWriter.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Elf_Tools.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Fake_Save_Target.h"
#include "engine/debuginfo/tests/Model_Text.h"
#include "engine/debuginfo/tests/Tool_Listings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace s = setting_id;

// A test builds a model in out, calls RoundTrip and compares back with out. The helpers below make
// the model's nodes with the few fields the writers need, so that a test states just what is
// special about a symbol.
class Elf_Round_Trip : public testing::Test {
protected:
    Elf_Round_Trip() {
        // mkdtemp fills in the six X characters in this buffer, so it cannot be a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "elf_round_XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
    }
    ~Elf_Round_Trip() override { std::filesystem::remove_all(m_dir); }

    // Writes the model, checks the file with the tools and reads it back into a fresh target.
    void RoundTrip() {
        // The counter gives a second round trip in the same test a file of its own.
        path = m_dir + "/model" + std::to_string(m_count++) + ".elf";
        ElfFileWriterMgr manager(out, std::make_unique<Dwarf2FileWriter>(out, &out.symbols));
        ASSERT_EQ(manager.Write(path.c_str()), 0);
        // The tools' listing of the line rows is kept for DecodedRows, a check of the line program
        // that does not rest on the project's own reader.
        decodedLines = elf_tools::CheckWithTools(path);
        back = std::make_unique<fake_load::Fake_Load_Target>();
        // The type is the one thing copied over from out by hand; the symbols, blocks and
        // signature compared later have to come from the file.
        back->type = out.type;
        ElfFileParser reader(*back);
        int32_t rows = 0;
        // The same reader runs over the file twice, first with 0 and then with 1, and rows is
        // handed from the first call to the second. Both calls must return 0.
        ASSERT_EQ(reader.ParseFile(path.c_str(), 0, rows), 0);
        ASSERT_EQ(reader.ParseFile(path.c_str(), 1, rows), 0) << back->warning;
        // A model the writers made must read back without a single warning, even where the reader
        // could carry on after one.
        EXPECT_EQ(back->warning, "");
    }

    // Without a name the type stays anonymous, as the pointers and arrays in the tests are.
    SymbolType* Type(SymbolTable* table, uint32_t kind, int32_t size, const char* name = nullptr) {
        return fake_save::NewType(table, kind, size, name);
    }
    // Sets no storage flag. The tests use it for parameters and locals whose location is a small
    // signed number, such as -6 or 8.
    Symbol* Sym(const char* name, SymbolType* type, int32_t location) {
        auto* symbol = new Symbol(name, 0);
        symbol->m_type = type;
        symbol->m_location = location;
        return symbol;
    }
    // Also the start for channel-relative and engine-relative symbols: those tests set the further
    // flag on the result.
    Symbol* Absolute(const char* name, SymbolType* type, int32_t location) {
        Symbol* symbol = Sym(name, type, location);
        symbol->m_isAbsolute = 1;
        return symbol;
    }
    Symbol* Register(const char* name, SymbolType* type, int32_t id) {
        // The location of a register symbol is its row in the register table, not the register's
        // id, so the id is converted first.
        Symbol* symbol = Sym(name, type, GetRegisterRowFromId(id));
        symbol->m_isRegister = 1;
        return symbol;
    }
    // A function as the reader makes it: its symbol at its entry, typed by a function type of its own.
    ScopeBlock* Function(SymbolTable* table, const char* name, uint32_t entry, uint32_t start, uint32_t end,
                         SymbolType* returns, uint32_t mask = 0) {
        // The mask has one bit for each eTPU function number, so 1 << 2 stands for function 2. A
        // mask other than 0 also makes the type a thread instead of a plain function.
        SymbolType* fn = Type(table, mask != 0 ? KIND_ETPU_THREAD : KIND_FUNCTION, 0);
        fn->m_baseType = returns;
        Symbol* f = Absolute(name, fn, static_cast<int32_t>(entry));
        f->m_functionMask = mask;
        ScopeBlock* b = table->AddFunctionScope(f);
        // The entry is kept apart from the start because they can differ: Toggle is entered at
        // 0x400 while its range starts at 0x408.
        b->SetEntryAddr(entry);
        b->SetStartAddr(start);
        b->SetEndAddr(end);
        return b;
    }
    // Needs a RoundTrip before it. The rows go into a set, so neither their order in the listing
    // nor a repeated row matters to the comparison.
    std::set<std::tuple<std::string, uint32_t, uint32_t>> DecodedRows() const {
        std::set<std::tuple<std::string, uint32_t, uint32_t>> rows;
        for (const auto& [file, set] : tool_listings::ListedLineRowsFromText(decodedLines))
            for (const auto& [line, address] : set)
                rows.insert({file, line, address});
        return rows;
    }

    fake_save::Fake_Save_Target out;
    std::unique_ptr<fake_load::Fake_Load_Target> back;
    std::string path;
    std::string decodedLines;

private:
    std::string m_dir;
    int32_t m_count = 0;
};

TEST_F(Elf_Round_Trip, EtpuModelComesBackWhole) {
    out.type = target_type::ETPU_SIM;
    out.signature = 0x5EEDF00D;
    out.flags = 2; // code for the eTPU2
    // The entry type of a function decides whether its table reads back as standard: 0 for
    // function 2 gives true below, 1 for function 5 gives false.
    out.entryTypes[2] = 0;
    out.entryTypes[5] = 1;
    // The bytes vary with their position, so a block that came back shifted or cut would not
    // compare equal. The value wraps at 256: byte 37 is 259 - 256 = 3.
    std::vector<uint8_t> entries(0x200);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> code(0x100);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i ^ 0x5A);
    // Listed by rising address, the order in which the writer lays out segments, because the
    // blocks are compared index by index at the end.
    out.blocks.push_back({entries, 0x0000, LOAD_KIND_ENTRIES});
    out.blocks.push_back({code, 0x0400, LOAD_KIND_OPCODES});
    out.blocks.push_back({std::vector<uint8_t>(0x40, 0x11), 0x8000, LOAD_KIND_DATA});

    SymbolTable* global = out.symbols.GetGlobalTable();
    // Two files, so that types, functions and line rows have to return to the right one.
    SymbolTable* file = out.symbols.AddTable("src/toggle.c");
    SymbolTable* other = out.symbols.AddTable("src/other.c");
    SymbolType* u8 = Type(global, KIND_UCHAR, 1, "unsigned char");
    SymbolType* s24 = Type(global, KIND_SINT24, 3, "int");
    SymbolType* fract = Type(global, KIND_SFRACT24, 3, "fract24");
    SymbolType* accum = Type(global, KIND_UACCUM8_16, 3, "accum");
    SymbolType* flag = Type(global, KIND_BIT, 1, "_Bool");
    flag->m_offset = 6;
    // Twelve flags in two bytes: the length counts the flags and does not follow from the size.
    SymbolType* bits = Type(global, KIND_BOOL_BIT_ARRAY, 2, "flags");
    bits->m_length = 12;
    SymbolType* record = Type(file, KIND_STRUCT, 8, "rec");
    SymbolType* member = Type(file, KIND_MEMBER, 0, "count");
    member->m_baseType = s24;
    member->m_offset = 1;
    SymbolType* field = Type(file, KIND_BITFIELD, 3, "mode");
    field->m_baseType = u8;
    field->m_offset = 37;
    record->AddMember(member);
    record->AddMember(field);
    // Unnamed, and it points to a record of the same file, so the reference between the two types
    // has to survive as well.
    SymbolType* pointer = Type(file, KIND_POINTER, 3);
    pointer->m_baseType = record;
    SymbolType* array = Type(file, KIND_ARRAY, 6);
    array->m_baseType = u8;
    array->m_length = 6;
    SymbolType* colour = Type(file, KIND_ENUM, 1, "colour");
    SymbolType* red = Type(file, KIND_LITERAL, 0, "red");
    red->m_literalValue = 3;
    colour->AddMember(red);
    // The typedef has size 0 of its own; g_rec below uses it, so the reader must keep the alias
    // and not put the record in its place.
    SymbolType* alias = Type(file, KIND_TYPEDEF, 0, "rec_t");
    alias->m_baseType = record;
    SymbolType* voidType = Type(global, KIND_VOID, 0, "void");

    // The absolute variables lie in the data block at 0x8000 to 0x803F.
    global->AddSymbol(Absolute("g_count", s24, 0x8000));
    global->AddSymbol(Absolute("g_flag", flag, 0x8004));
    global->AddSymbol(Absolute("g_bits", bits, 0x8006));
    global->AddSymbol(Absolute("g_rec", alias, 0x8010));
    global->AddSymbol(Absolute("g_ptr", pointer, 0x8018));
    global->AddSymbol(Absolute("g_array", array, 0x8020));
    global->AddSymbol(Absolute("g_colour", colour, 0x8028));
    global->AddSymbol(Absolute("g_fract", fract, 0x802C));
    global->AddSymbol(Absolute("g_accum", accum, 0x8030));
    global->AddSymbol(Register("g_chan", u8, s::ETPU_CHAN));
    Symbol* engine = Absolute("g_engine", s24, 0x10);
    engine->m_isEngineRelative = 1;
    global->AddSymbol(engine);
    // An entry table is a symbol with a role and no type. Its address is that of the function's
    // own part of the table: 64 bytes for each function, so function 2 starts at 2 * 64 = 0x80 and
    // function 5 at 5 * 64 = 0x140.
    Symbol* table2 = Absolute("Toggle_Table", nullptr, 0x80);
    table2->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    table2->m_functionMask = 1u << 2;
    global->AddSymbol(table2);
    Symbol* table5 = Absolute("Pwm_Table", nullptr, 0x140);
    table5->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    table5->m_functionMask = 1u << 5;
    global->AddSymbol(table5);
    // The reader keeps no current file for top-level channel-frame variables and constants of a file's
    // unit: they go to the global table. They are written from there.
    Symbol* frame = Absolute("period", s24, 4);
    frame->m_isChannelRelative = 1;
    frame->m_functionMask = 1u << 2;
    global->AddSymbol(frame);
    // One constant of each form: integer, floating point and text. 0.625 is 5/8, which binary
    // holds exactly, so no rounding can upset the comparison.
    global->AddSymbol(new Symbol("limit", 0, new SymbolValue(-77)));
    global->AddSymbol(new Symbol("ratio", 0, new SymbolValue(0.625)));
    global->AddSymbol(new Symbol("banner", 0, new SymbolValue("toggle")));

    ScopeBlock* toggle = Function(file, "Toggle", 0x400, 0x408, 0x480, voidType, 1u << 2);
    toggle->AddParameter(Register("pin", u8, s::ETPU_P_7_0));
    toggle->AddLocal(Sym("scratch", s24, -6));
    toggle->AddLocal(Register("acc", s24, s::ETPU_A));
    // A static of the function that lives in the channel frame. It carries the mask of its
    // function, as period does in the global table.
    Symbol* cf = Absolute("edges", u8, 8);
    cf->m_isChannelRelative = 1;
    cf->m_functionMask = 1u << 2;
    toggle->AddStatic(cf);
    Symbol* er = Absolute("shared", u8, 0x20);
    er->m_isEngineRelative = 1;
    toggle->AddStatic(er);
    toggle->AddStatic(Absolute("once", u8, 0x8038));
    // The two functions cover two forms of frame base: a channel-relative location here and a
    // register in helper.
    auto* cfvar = new Symbol("__SF_CFVAR__", 0);
    cfvar->m_isChannelRelative = 1;
    cfvar->m_location = 0x30;
    toggle->m_frameBase = cfvar;
    auto* inner = new ScopeBlock();
    // A nested block is linked both ways by hand: its parent here and the parent's child list
    // below. Its range 0x420 to 0x440 lies inside that of Toggle.
    inner->m_parent = toggle;
    inner->SetStartAddr(0x420);
    inner->SetEndAddr(0x440);
    inner->AddLocal(Sym("deep", u8, -9));
    toggle->AddChild(inner);

    // No mask, so this is a plain function. Its range starts at 0x480, where Toggle ends, and both
    // files have a line row at that address.
    ScopeBlock* helper = Function(other, "helper", 0x480, 0x480, 0x4C0, s24);
    helper->AddParameter(Sym("x", s24, -3));
    auto* reg = new Symbol("__SF_REG__", 0);
    reg->m_isRegister = 1;
    reg->m_location = GetRegisterRowFromId(s::ETPU_B);
    helper->m_frameBase = reg;

    for (uint32_t n = 0; n < 8; ++n)
        file->AddLine(10 + n * 3, 0x400 + n * 4, -1, false);
    file->AddLine(200, 0x480, -1, false); // a long step
    other->AddLine(5, 0x480, -1, false);
    other->AddLine(6, 0x490, -1, false);
    // The last argument puts a row in the entry list instead of the code list. These addresses lie
    // in the entry tables of functions 2 and 5.
    file->AddLine(40, 0x80, -1, true);
    file->AddLine(41, 0x84, -1, true);
    other->AddLine(9, 0x140, -1, true);

    RoundTrip();
    // Compares the two models as text, so a mismatch shows which part differs.
    EXPECT_EQ(model_text::Describe(back->symbols), model_text::Describe(out.symbols));
    EXPECT_EQ(back->signature, 0x5EEDF00Du);
    EXPECT_EQ(back->compilerTarget, 2);
    ASSERT_EQ(back->entryTables.size(), 2u);
    // The base is where function 0 would have its entries: 0x80 - 128 and 0x140 - 320 both give 0,
    // the address of the entry block.
    EXPECT_EQ(back->entryTables[0].base, 0x80u - 2 * 64);
    EXPECT_EQ(back->entryTables[0].function, 2);
    EXPECT_TRUE(back->entryTables[0].isStandard);
    EXPECT_EQ(back->entryTables[1].base, 0x140u - 5 * 64);
    EXPECT_EQ(back->entryTables[1].function, 5);
    EXPECT_FALSE(back->entryTables[1].isStandard);
    // Must stop the test when it fails, since the loop indexes both lists by the same count.
    ASSERT_EQ(back->blocks.size(), out.blocks.size());
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        EXPECT_EQ(back->blocks[i].address, out.blocks[i].address);
        EXPECT_EQ(back->blocks[i].bytes, out.blocks[i].bytes);
        EXPECT_EQ(back->blocks[i].kind, out.blocks[i].kind);
    }
    // objdump decodes the rows of both lists.
    std::set<std::tuple<std::string, uint32_t, uint32_t>> expected;
    // Both lists of both files: 9 + 2 rows for the first and 2 + 1 for the second, 14 in all.
    for (const SymbolTable* t :
         {static_cast<const SymbolTable*>(file), static_cast<const SymbolTable*>(other)})
        for (bool entryList : {false, true})
            for (const LineRecord* r = t->GetLineListHead(entryList); r; r = r->m_next)
                expected.insert({t->GetFileName(), r->m_line, r->m_address});
    EXPECT_EQ(DecodedRows(), expected);
}

TEST_F(Elf_Round_Trip, Cpu32ModelComesBackWhole) {
    out.type = target_type::SIM32;
    // The functions below fill this block without a gap: main up to 0x1040 and leaf up to 0x1060.
    // The variables lie in the data block after it.
    out.blocks.push_back({std::vector<uint8_t>(0x60, 0x4E), 0x1000, LOAD_KIND_OPCODES});
    out.blocks.push_back({std::vector<uint8_t>(0x20, 0), 0x2000, LOAD_KIND_DATA});
    SymbolTable* global = out.symbols.GetGlobalTable();
    SymbolTable* file = out.symbols.AddTable("/work/prog/main.c");
    SymbolType* i32 = Type(global, KIND_SINT32, 4, "int");
    SymbolType* i16 = Type(global, KIND_SINT16, 2, "short");
    SymbolType* dbl = Type(global, KIND_DOUBLE, 8, "double");
    SymbolType* word = Type(file, KIND_UNION, 4, "word");
    SymbolType* whole = Type(file, KIND_MEMBER, 0, "whole");
    whole->m_baseType = i32;
    SymbolType* half = Type(file, KIND_MEMBER, 0, "half");
    half->m_baseType = i16;
    // Both members share the union's four bytes, but half starts at byte 2, so the offset of a
    // union member cannot be taken as 0.
    half->m_offset = 2;
    word->AddMember(whole);
    word->AddMember(half);
    // A function type with a name and no code, reached through a pointer. It is separate from the
    // types that Function makes for main and leaf.
    SymbolType* fnType = Type(file, KIND_FUNCTION, 0, "handler");
    fnType->m_baseType = i32;
    SymbolType* fnPointer = Type(file, KIND_POINTER, 4);
    fnPointer->m_baseType = fnType;
    global->AddSymbol(Absolute("counter", i32, 0x2000));
    global->AddSymbol(Absolute("value", word, 0x2004));
    global->AddSymbol(Absolute("scale", dbl, 0x2008));
    global->AddSymbol(Absolute("hook", fnPointer, 0x2010));
    ScopeBlock* main = Function(file, "main", 0x1000, 0x1004, 0x1040, i32);
    // A positive location for the parameter and negative ones for the locals, so the sign has to
    // survive.
    main->AddParameter(Sym("argc", i32, 8));
    main->AddLocal(Sym("i", i32, -4));
    // One data register and one address register, which have different rows in the register table.
    main->AddLocal(Register("d3", i32, s::CPU32_D3));
    main->AddLocal(Register("a2", i32, s::CPU32_A2));
    main->AddStatic(Absolute("calls", i16, 0x2018));
    auto* block = new ScopeBlock();
    block->m_parent = main;
    block->SetStartAddr(0x1010);
    block->SetEndAddr(0x1020);
    block->AddLocal(Sym("inner", i16, -6));
    main->AddChild(block);
    ScopeBlock* leaf = Function(file, "leaf", 0x1040, 0x1040, 0x1060, i16);
    leaf->AddLocal(Sym("x", i16, -2));
    // Twelve rows, 8 bytes apart, from 0x1000 to 0x1058. The ninth falls on 0x1040, the first
    // address of leaf, so the rows run across the border between the functions.
    for (uint32_t n = 0; n < 12; ++n)
        file->AddLine(3 + n, 0x1000 + n * 8, -1, false);

    RoundTrip();
    EXPECT_EQ(model_text::Describe(back->symbols), model_text::Describe(out.symbols));
    // The target's flags are left alone in this test; the CPU32 file reads back as 1, the eTPU2
    // file above as 2.
    EXPECT_EQ(back->compilerTarget, 1);
    std::set<std::tuple<std::string, uint32_t, uint32_t>> expected;
    for (const LineRecord* r = file->GetLineListHead(false); r; r = r->m_next)
        expected.insert({file->GetFileName(), r->m_line, r->m_address});
    EXPECT_EQ(DecodedRows(), expected);
}

TEST_F(Elf_Round_Trip, GlobalTableFunctionsLandInTheFirstFile) {
    out.type = target_type::ETPU_SIM;
    SymbolTable* global = out.symbols.GetGlobalTable();
    SymbolTable* first = out.symbols.AddTable("first.c");
    out.symbols.AddTable("second.c");
    // A line row gives the first file some content of its own; the second file gets none.
    first->AddLine(1, 0x10, -1, false);
    SymbolType* u8 = Type(global, KIND_UCHAR, 1, "unsigned char");
    // This function sits in the global table and so has no file. The model read back differs from
    // the one written, which is why its parts are checked one by one instead of as text.
    ScopeBlock* lost = Function(global, "fileless", 0x100, 0x100, 0x140, u8);
    lost->AddLocal(Sym("t", u8, -1));
    RoundTrip();
    ASSERT_EQ(back->symbols.CountTables(), 1); // the empty second file is pruned
    const SymbolTable* firstBack = back->symbols.FileTable(0);
    EXPECT_STREQ(firstBack->GetFileName(), "first.c");
    ASSERT_NE(firstBack->m_functionBlocks, nullptr);
    EXPECT_STREQ(firstBack->m_functionBlocks->m_functionSymbol->m_name, "fileless");
    // The function has moved, not been copied.
    EXPECT_EQ(back->symbols.GetGlobalTable()->m_functionBlocks, nullptr);
}

// The linker's model of an assembly member function: the block of its code stands in the file without a
// function symbol (the class member is the function's symbol), with the function's labels in it.
TEST_F(Elf_Round_Trip, ABlockOutsideAnyFunctionComesBack) {
    out.type = target_type::ETPU_SIM;
    out.blocks.push_back({std::vector<uint8_t>(0x40, 0), 0, LOAD_KIND_OPCODES});
    SymbolTable* file = out.symbols.AddTable("/work/prog/calls.sta");
    file->AddLine(3, 0x0, -1, false);
    SymbolType* u24 = Type(out.symbols.GetGlobalTable(), KIND_UINT24, 3, "unsigned int24");
    // The two named functions end and begin at the edges of the block, 0x20 and 0x30, so a range
    // that grew or was given to a neighbour would show.
    Function(file, "Pwm::Start", 0x0, 0x0, 0x20, u24);
    auto* member = new ScopeBlock();
    member->SetEntryAddr(0x20);
    member->SetStartAddr(0x20);
    member->SetEndAddr(0x30);
    member->AddLocal(Absolute("Pwm::Sub", Type(file, KIND_LABEL, 4, "label"), 0x20));
    // Added as a plain scope, since AddFunctionScope would need a function symbol.
    file->AddScope(member);
    Function(file, "Pwm::Last", 0x30, 0x30, 0x40, u24);

    RoundTrip();
    ASSERT_EQ(back->symbols.CountTables(), 1);
    const SymbolTable* table = back->symbols.FileTable(0);
    // 0x24 is inside the block but not at its start, so the lookup depends on the range that was
    // read back.
    ScopeBlock* block = table->FindTopScopeByRange(0x24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_functionSymbol, nullptr);
    EXPECT_EQ(block->m_startAddr, 0x20u);
    EXPECT_EQ(block->m_endAddr, 0x30u);
    Symbol* label = block->FindLocal("Pwm::Sub");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->m_location, 0x20);
    // The functions on either side must still be found by name, so the block without a symbol has
    // not displaced them.
    ASSERT_NE(table->FindScopeByName("Pwm::Start"), nullptr);
    ASSERT_NE(table->FindScopeByName("Pwm::Last"), nullptr);
}

} // namespace
