// The reader of generic executable texts: recognition by name and target, the ten line formats and
// their field minimums, the code blocks, the symbol model and the lines it skips.

#include "engine/debuginfo/GenericExeParser.h"

#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Text_Reader_Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fake_load::Block;
using fake_load::Fake_Load_Target;

// The reader shows this text once per load, however many lines it skipped, so the tests count its
// occurrences instead of just looking for it.
constexpr const char kProblem[] = "Problems encountered parsing GXS file";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches would count too;
    // the warning text cannot overlap itself, so its count is exact.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The lines as the linker's writer prints them.
std::string Opcode(uint32_t address, uint32_t opcode, int32_t line, const char* file) {
    char text[128];
    // The width of four is a minimum: 0x10000 prints as five digits, which the test of the image's
    // end relies on. Text beyond the buffer is cut off together with the newline, so file names
    // passed here have to stay short.
    std::snprintf(text, sizeof text, "OPCODE32 %04X %08X %d %s\n", address, opcode, line, file);
    return text;
}
std::string Entry(uint32_t address, uint32_t word, int32_t line, const char* file) {
    char text[128];
    // The fixed "fn 0" fills the two fields between the word and the line number; without them the
    // line and file would not be the fifth and sixth fields.
    std::snprintf(text, sizeof text, "ENTRY16 %04X %04X fn 0 %d %s\n", address, word, line, file);
    return text;
}

// Writes a text to the scratch folder, runs the reader on it and looks up the results. Most tests
// go through Load and the shared target; those that loop over rows call Run with a fresh target
// for each row.
class GxsReader : public text_reader::Reader_Test {
protected:
    // The fake's default type is one the reader refuses to load, so the fixture chooses an eTPU
    // type for all its tests.
    GxsReader() : Reader_Test("gxs_reader") { target.type = target_type::ETPU_SIM; }

    // The pair holds the probe's result and then the load's. 0 is success and 1 refusal or
    // failure; a load of -1 goes with a file the probe turned down.
    std::pair<int32_t, int32_t> Run(const std::string& path, Fake_Load_Target& on,
                                    std::string* shown = nullptr) {
        return ProbeAndLoad<GenericExeParser>(path, on, 100, shown);
    }
    int32_t Load(const std::string& text, std::string* shown = nullptr) {
        return Run(Write("prog.gxs", text), target, shown).second;
    }
    SymbolTable* Table(const char* name) { return target.symbols.FindTable(name); }
    // The scope is searched for across all file tables, so a local is found whichever source
    // file's table holds its function. Null means either that the function has no scope or that
    // the scope has no such local.
    Symbol* Local(int32_t function, const char* name) {
        ScopeBlock* scope = nullptr;
        if (!target.symbols.FindScopeByFunctionNum(function, scope))
            return nullptr;
        return scope->FindLocal(name);
    }

    Fake_Load_Target target;
};

TEST_F(GxsReader, TheNameAloneIsProbedAndTheTargetDecidesTheLoad) {
    struct Row {
        const char* name;
        int32_t type;
        int32_t probe;
        int32_t load;
    };
    // The extension is compared without regard to case and must be exactly ".gxs", so "a.gxsx" and
    // a bare "gxs" are turned down. The type plays no part in the probe: SIM32, BDM32 and SIM12
    // pass it and are refused only by the load, while the eTPU types and TPU_SIM load.
    const Row rows[] = {
        {"a.gxs", target_type::ETPU_SIM, 0, 0},   {"a.GXS", target_type::ETPU_DBG, 0, 0},
        {"a.Gxs", target_type::ETPU_TB, 0, 0},    {"a.gxs", target_type::TPU_SIM, 0, 0},
        {"a.GXS", target_type::SIM32, 0, 1},      {"a.gxs", target_type::BDM32, 0, 1},
        {"a.gxs", target_type::SIM12, 0, 1},      {"a.gx", target_type::ETPU_SIM, 1, -1},
        {"a.gxsx", target_type::ETPU_SIM, 1, -1}, {"a.elf", target_type::ETPU_SIM, 1, -1},
        {"gxs", target_type::ETPU_SIM, 1, -1},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = row.type;
        // Whatever the file holds: not a single line of it fits.
        const auto [probe, load] = Run(Write(row.name, "not a gxs line\x01\x02\n"), t);
        EXPECT_EQ(probe, row.probe) << row.name << " " << row.type;
        EXPECT_EQ(load, row.load) << row.name << " " << row.type;
        // The refusal has to come before the reader changes anything on the target. The rows that
        // load return 0 although their only line is unusable, because a skipped line is not a load
        // failure.
        if (row.load == 1) {
            EXPECT_TRUE(t.blocks.empty());
            EXPECT_EQ(t.newSymbolTables, 0) << "a refused target keeps its tables";
            EXPECT_EQ(t.fileType, "none");
        }
    }
}

TEST_F(GxsReader, AnUnreadableFileIsAnErrorNamingIt) {
    // The probe does not open the file: a missing one is taken and its load fails.
    std::string shown;
    const auto [probe, load] = Run(folder + "/none.gxs", target, &shown);
    EXPECT_EQ(probe, 0);
    EXPECT_EQ(load, 1);
    EXPECT_NE(shown.find("Unable to open Generic Executable Symbol file:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("none.gxs"), std::string::npos) << shown;
    // The file type still has its initial value, so the reader sets it only once the file could be
    // opened.
    EXPECT_EQ(target.fileType, "none");
}

TEST_F(GxsReader, AnOpcodeLineStoresItsWordLineAndFlag) {
    ASSERT_EQ(Load("OPCODE32 0x010 0x12345678 7 main.c\n"), 0);
    ASSERT_EQ(target.blocks.size(), 1u);
    const Block& b = target.blocks[0];
    EXPECT_EQ(b.address, 0x10u);
    // The word is stored with its most significant byte first, whatever the byte order of the
    // machine running the test.
    EXPECT_EQ(b.bytes, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(b.space, LOAD_SPACE_PROGRAM);
    EXPECT_EQ(b.kind, LOAD_KIND_OPCODES);
    SymbolTable* table = Table("main.c");
    ASSERT_NE(table, nullptr);
    // The second argument selects the list: false for lines of opcodes, true for lines of entry
    // words. The two are kept apart, so a line must be looked up in the list its word belongs to.
    EXPECT_EQ(table->AddressToLine(0x10, false), 7u);
    EXPECT_EQ(table->CountLines(), 1);
    // A 32-bit word gets one flag record, at its first address, not one for each byte or half.
    ASSERT_EQ(target.wordFlags.size(), 1u);
    EXPECT_EQ(target.wordFlags[0], (Fake_Load_Target::Word_Flags{0x10, true, false, false}));
    EXPECT_EQ(target.fileType, "Generic Symbolic Executable version 1.01");
}

TEST_F(GxsReader, AnEntryLineAddsItsLineOnlyWithAllSixFields) {
    // The first line is complete, the second lacks the file, and the third stops after the word.
    // All three store their two bytes, and as 0, 2 and 4 adjoin they form one block of six bytes.
    // The numbers are hexadecimal with or without the 0x prefix.
    ASSERT_EQ(Load("ENTRY16 0 0x4001 a b 3 ent.c\nENTRY16 2 C002 a b 4\nENTRY16 4 8003\n"), 0);
    ASSERT_EQ(target.blocks.size(), 1u);
    EXPECT_EQ(target.blocks[0].address, 0u);
    EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_ENTRIES);
    EXPECT_EQ(target.blocks[0].bytes, (std::vector<uint8_t>{0x40, 0x01, 0xC0, 0x02, 0x80, 0x03}));
    SymbolTable* table = Table("ent.c");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->AddressToLine(0, true), 3u);
    const LineRecord* head = table->GetLineListHead(true);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_column, 0);
    EXPECT_EQ(head->m_next, nullptr) << "only the complete line went into the entry list";
    // The incomplete lines must not create a table for a missing or empty file name.
    EXPECT_EQ(target.symbols.CountTables(), 1);
    const std::vector<Fake_Load_Target::Word_Flags> flags = {
        {0, false, false, true}, {2, false, false, true}, {4, false, false, true}};
    EXPECT_EQ(target.wordFlags, flags);
}

TEST_F(GxsReader, EachFormatNeedsItsFieldMinimum) {
    struct Row {
        const char* line;
        bool taken;
    };
    // Counting the fields after the keyword, ENTRY16 is content with two, OPCODE32, ABS32, ABS8
    // and CODE_LABEL need four, and the REL32 and CF1 lines need six. Enough fields do not suffice
    // where a number is expected: "x", "zz" and the half-numeric "2g" all reject their line.
    // Keywords must match in full and in upper case, and an empty or blank line counts as a
    // skipped one.
    const Row rows[] = {
        {"ENTRY16 10 4001", true},
        {"ENTRY16 10", false},
        {"OPCODE32 20 1 5 f.c", true},
        {"OPCODE32 20 1 5", false},
        {"ABS32 100 g32 0 w", true},
        {"ABS32 100 g32 0", false},
        {"ABS24 100 g24 0 w", true},
        {"ABS24 100 g24", false},
        {"ABS8 100 g8 0 w", true},
        {"ABS8 100 g8 0", false},
        {"REL32 4 fn 1 v32 0 f.c", true},
        {"REL32 4 fn 1 v32 0", false},
        {"REL24 4 fn 1 v24 0 f.c", true},
        {"REL24 4 fn 1 v24 x f.c", false},
        {"REL8 4 fn 1 v8 0 f.c", true},
        {"REL8 4 fn zz v8 0 f.c", false},
        {"CODE_LABEL 30 fn 1 lab", true},
        {"CODE_LABEL 30 fn 1", false},
        {"CF1 2 fn 1 flag 0 f.c", true},
        {"CF1 2 fn 1 flag 0", false},
        {"OPCODE32 2g 1 5 f.c", false},
        {"opcode32 20 1 5 f.c", false},
        {"OPCODE32X 20 1 5 f.c", false},
        {"", false},
        {"   ", false},
    };
    for (const Row& row : rows) {
        // A fresh target keeps a symbol or block of an earlier row from passing as the result of
        // this one.
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        std::string shown;
        const auto [probe, load] = Run(Write("one.gxs", std::string(row.line) + "\n"), t, &shown);
        // The load succeeds for the rejected lines too; the warning is the only sign of them.
        EXPECT_EQ(load, 0) << row.line;
        EXPECT_EQ(Occurrences(shown, kProblem), row.taken ? 0u : 1u) << row.line << ": " << shown;
        // A skipped line leaves nothing behind.
        const bool left = !t.blocks.empty() || t.symbols.GetGlobalTable()->FindGlobal("g32") ||
                          t.symbols.GetGlobalTable()->FindGlobal("g24") ||
                          t.symbols.GetGlobalTable()->FindGlobal("g8") ||
                          t.symbols.GetGlobalTable()->FindGlobal("lab") || t.symbols.CountTables() != 0;
        // Each accepted format leaves at least one of these traces: ENTRY16 and OPCODE32 a block,
        // ABS and CODE_LABEL a global, REL and CF1 the table of their source file, since their
        // symbols are locals that FindGlobal would not return.
        EXPECT_EQ(left, row.taken) << row.line;
    }
}

TEST_F(GxsReader, LinesOfNoFormatGiveOneWarningAndAreSkipped) {
    // Four lines fit no format: the ENG24, ABS16 and REL16 lines and the empty one. They lie
    // before and between the two opcodes.
    const std::string text = "ENG24 10 x 0 w\n" + Opcode(0, 0xAABBCCDD, 1, "m.c") + "ABS16 200 a16 0 w\r\n" +
                             "REL16 4 fn 1 r16 0 m.c\n\n" + Opcode(4, 0x11223344, 2, "m.c");
    std::string shown;
    ASSERT_EQ(Load(text, &shown), 0);
    EXPECT_EQ(Occurrences(shown, kProblem), 1u) << shown;
    EXPECT_EQ(target.symbols.GetGlobalTable()->FindGlobal("a16"), nullptr);
    EXPECT_EQ(Local(1, "r16"), nullptr);
    // The opcodes at 0 and 4 still join into one block of eight bytes, so skipped lines do not
    // interrupt a run.
    ASSERT_EQ(target.blocks.size(), 1u);
    EXPECT_EQ(target.blocks[0].bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44}));
}

TEST_F(GxsReader, RunsOfOneSpaceBecomeCodeBlocks) {
    std::string text;
    // Each word carries its own address in its low digits, so a misplaced word would show in the
    // bytes. This loop writes four opcodes, 16 bytes from 0 to 0xF.
    for (uint32_t a = 0; a < 0x10; a += 4)
        text += Opcode(a, 0x01000000 + a, static_cast<int32_t>(a + 1), "c.c");
    // Eight entry words follow directly, 16 bytes from 0x10 to 0x1F, with no gap between them and
    // the opcodes.
    for (uint32_t a = 0x10; a < 0x20; a += 2)
        text += Entry(a, 0x4000 + a, 1, "c.c");
    // The word at 0x100 ends at 0x104, so four bytes are missing before 0x108.
    text += Opcode(0x100, 0xCAFEF00D, 9, "c.c") + Opcode(0x108, 0x0BADBEEF, 10, "c.c");
    ASSERT_EQ(Load(text), 0);
    struct Expected {
        uint32_t address;
        size_t length;
        int32_t kind;
    };
    // Two things end a block: a change of kind, as at 0x10 where the addresses run on, and a gap,
    // as between 0x100 and 0x108. The gap is not filled, so the last two words stay separate.
    const Expected expected[] = {{0, 16, LOAD_KIND_OPCODES},
                                 {0x10, 16, LOAD_KIND_ENTRIES},
                                 {0x100, 4, LOAD_KIND_OPCODES},
                                 {0x108, 4, LOAD_KIND_OPCODES}};
    ASSERT_EQ(target.blocks.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(target.blocks[i].address, expected[i].address) << i;
        EXPECT_EQ(target.blocks[i].bytes.size(), expected[i].length) << i;
        EXPECT_EQ(target.blocks[i].kind, expected[i].kind) << i;
        EXPECT_EQ(target.blocks[i].space, LOAD_SPACE_PROGRAM) << i;
    }
    // The last entry word was written for 0x1E as 0x401E, which puts 0x40 and 0x1E at the end of
    // the block.
    EXPECT_EQ(target.blocks[1].bytes[14], 0x40);
    EXPECT_EQ(target.blocks[1].bytes[15], 0x1E);
    EXPECT_EQ(target.blocks[3].bytes, (std::vector<uint8_t>{0x0B, 0xAD, 0xBE, 0xEF}));
}

TEST_F(GxsReader, VariablesFlagsAndLabelsFormTheSymbolModel) {
    const std::string text = "REL24 9 fn 3 x 0 main.c\n"
                             "REL32 0x10 fn 3 y 0 other.c\n"
                             "REL8 0x07 g 0x25 z 0 other.c\n"
                             "CF1 2 fn 3 f0 0 main.c\n"
                             "ABS24 0x102 a24 0 w\n"
                             "ABS32 0x200 a32 0 w\n"
                             "ABS8 0x203 a8 0 w\n"
                             "CODE_LABEL 0x40 fn 3 here 0 main.c\n";
    ASSERT_EQ(Load(text), 0);
    // Function 3 got its scope in main.c's table from the first line that named it.
    SymbolTable* main = Table("main.c");
    ASSERT_NE(main, nullptr);
    ScopeBlock* scope = main->FindScopeByFunctionNum(3);
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(scope->m_functionSymbol, nullptr);
    EXPECT_STREQ(scope->m_functionSymbol->m_name, "fn");
    // The mask holds one bit per function number: 1 << 3 is 0x8.
    EXPECT_EQ(scope->m_functionSymbol->m_functionMask, 0x8u);
    EXPECT_EQ(scope->m_functionSymbol->m_isAbsolute, 1);
    ASSERT_NE(scope->m_functionSymbol->m_type, nullptr);
    EXPECT_EQ(scope->m_functionSymbol->m_type->m_kind, static_cast<uint32_t>(KIND_FUNCTION));
    ASSERT_NE(scope->m_functionSymbol->m_type->m_baseType, nullptr);
    EXPECT_STREQ(scope->m_functionSymbol->m_type->m_baseType->m_name, "void");
    EXPECT_EQ(scope->m_entryAddr, 0u);
    EXPECT_EQ(scope->m_startAddr, 0u);
    // The text holds no code words, and the scope spans 0 to 4; the label at 0x40 does not widen
    // it.
    EXPECT_EQ(scope->m_endAddr, 4u);
    EXPECT_EQ(scope->m_exitAddr, 4u);
    SymbolTable* other = Table("other.c");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->FindScopeByFunctionNum(3), nullptr) << "y went into the scope main.c holds";
    // Only the low five bits of the number count: 0x25 is 37, and 37 - 32 leaves 5. The same
    // reduction gives z its mask of 1 << 5 below.
    ASSERT_NE(other->FindScopeByFunctionNum(5), nullptr) << "function 0x25 is number 5 of the mask";

    struct Local_Row {
        int32_t function;
        const char* name;
        int32_t location;
        const char* type;
        uint8_t channelRelative;
        uint32_t mask;
    };
    // The REL variables are channel relative and carry the mask of their function. The CF1 flag
    // has neither, although its line names function 3 as well, but it is still found as a local of
    // that function's scope.
    const Local_Row locals[] = {
        {3, "x", 9, "U24", 1, 0x8},
        {3, "y", 0x10, "U32", 1, 0x8},
        {5, "z", 7, "U8", 1, 1u << 5},
        {3, "f0", 2, "U1_CF", 0, 0},
    };
    for (const Local_Row& row : locals) {
        const Symbol* s = Local(row.function, row.name);
        ASSERT_NE(s, nullptr) << row.name;
        EXPECT_EQ(s->m_location, row.location) << row.name;
        ASSERT_NE(s->m_type, nullptr) << row.name;
        EXPECT_STREQ(s->m_type->m_name, row.type) << row.name;
        EXPECT_EQ(s->m_isChannelRelative, row.channelRelative) << row.name;
        EXPECT_EQ(s->m_functionMask, row.mask) << row.name;
    }

    struct Global_Row {
        const char* name;
        int32_t location;
        const char* type;
        uint8_t absolute;
    };
    // The 24-bit variable given at 0x102 ends up at 0x101, the second byte of the word at 0x100,
    // while the 32-bit and 8-bit ones keep their addresses. The relative x above stays at 9, which
    // is already the second byte of its word. The label is the only absolute symbol of the four.
    const Global_Row globals[] = {{"a24", 0x101, "U24", 0},
                                  {"a32", 0x200, "U32", 0},
                                  {"a8", 0x203, "U8", 0},
                                  {"here", 0x40, "label", 1}};
    for (const Global_Row& row : globals) {
        const Symbol* s = target.symbols.GetGlobalTable()->FindGlobal(row.name);
        ASSERT_NE(s, nullptr) << row.name;
        EXPECT_EQ(s->m_location, row.location) << row.name;
        ASSERT_NE(s->m_type, nullptr) << row.name;
        EXPECT_STREQ(s->m_type->m_name, row.type) << row.name;
        EXPECT_EQ(s->m_isAbsolute, row.absolute) << row.name;
    }
}

TEST_F(GxsReader, TheSixTypesAreSharedAndAnEarlierLoadIsGone) {
    // This symbol stands for the remains of an earlier load; the reader must replace the tables
    // before it adds its own symbols, or the lookup below would still find it.
    target.symbols.GetGlobalTable()->AddSymbol(new Symbol("stale", 0));
    ASSERT_EQ(Load("ABS32 0 one 0 w\nABS32 4 two 0 w\n"), 0);
    EXPECT_EQ(target.newSymbolTables, 1);
    EXPECT_EQ(target.symbols.FindGlobalByName("stale"), nullptr);
    struct Row {
        const char* name;
        uint32_t kind;
        int32_t size;
    };
    // The text uses only U32, yet all six types must be there, so the reader creates them without
    // waiting for a line that needs them.
    const Row rows[] = {{"U32", KIND_UINT32, 4},    {"U24", KIND_UINT24, 3}, {"U8", KIND_UINT8, 1},
                        {"U1_CF", KIND_BOOLEAN, 1}, {"void", KIND_VOID, 0},  {"label", KIND_LABEL, 4}};
    for (const Row& row : rows) {
        const SymbolType* type = target.symbols.FindTypeByName(row.name);
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->m_kind, row.kind) << row.name;
        EXPECT_EQ(type->m_size, row.size) << row.name;
    }
    const SymbolTable* global = target.symbols.GetGlobalTable();
    // These compare pointers, not contents: both variables and the lookup by name must lead to the
    // same type object, not to equal copies.
    EXPECT_EQ(global->FindGlobal("one")->m_type, global->FindGlobal("two")->m_type);
    EXPECT_EQ(global->FindGlobal("one")->m_type, target.symbols.FindTypeByName("U32"));
}

TEST_F(GxsReader, SourceFilesAreMatchedWithoutRegardToCase) {
    // Three spellings of one name arrive through two opcode lines and a variable. Without the
    // folding of case they would spread over three tables, and the line count and the scope would
    // not meet in one.
    ASSERT_EQ(Load(Opcode(0, 1, 1, "Main.C") + Opcode(4, 2, 2, "main.c") + "REL32 0 fn 1 v 0 MAIN.c\n"), 0);
    ASSERT_EQ(target.symbols.CountTables(), 1);
    // The table is taken by its index, so the test does not depend on which spelling was kept as
    // its name.
    const SymbolTable* table = target.symbols.FileTable(0);
    EXPECT_EQ(table->CountLines(), 2);
    EXPECT_NE(table->FindScopeByFunctionNum(1), nullptr);
}

TEST_F(GxsReader, WordsOutsideTheImageAreSkippedWithTheWarning) {
    struct Row {
        // A std::string is needed because Opcode and Entry return temporaries, which a plain
        // pointer would outlive.
        std::string line;
        bool taken;
    };
    // The whole word has to fit below 0x10000. An opcode at FFFC ends exactly there, one at FFFE
    // would end at 0x10002; an entry word is two bytes, so FFFE is its last place. The long
    // addresses catch wrapped arithmetic: FFFFFFFF + 4 is 3 in 32 bits, and 100000000 cut to 32
    // bits is 0, and both would look valid.
    const Row rows[] = {
        {Opcode(0xFFFC, 0x01020304, 1, "m.c"), true},   {Opcode(0xFFFE, 0x01020304, 1, "m.c"), false},
        {Opcode(0x10000, 0x01020304, 1, "m.c"), false}, {"OPCODE32 FFFFFFFF 1 1 m.c\n", false},
        {"OPCODE32 100000000 1 1 m.c\n", false},        {Entry(0xFFFE, 0x4001, 1, "m.c"), true},
        {Entry(0xFFFF, 0x4001, 1, "m.c"), false},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        std::string shown;
        EXPECT_EQ(Run(Write("edge.gxs", row.line), t, &shown).second, 0) << row.line;
        EXPECT_EQ(Occurrences(shown, kProblem), row.taken ? 0u : 1u) << row.line;
        EXPECT_EQ(t.blocks.size(), row.taken ? 1u : 0u) << row.line;
        // The flags are checked as well, since a skipped word must not be marked as code or entry
        // without having bytes.
        EXPECT_EQ(t.wordFlags.size(), row.taken ? 1u : 0u) << row.line;
        for (const Block& b : t.blocks)
            EXPECT_LE(b.address + b.bytes.size(), 0x10000u) << row.line;
    }
}

TEST_F(GxsReader, AWordWithoutASourceLineKeepsItsBytesButAddsNoLine) {
    // A line number of zero or below marks a word that has no source position. Both word formats
    // are covered, and only the last line names a real source line.
    const std::string text = "OPCODE32 0000 0A0B0C0D -3 OV6B2D_INVALID_FILE_NAME\n"
                             "ENTRY16 0010 4001 fn 0 -3 OV6B2D_INVALID_FILE_NAME\n"
                             "OPCODE32 0004 01020304 0 OV6B2D_INVALID_FILE_NAME\n" +
                             Opcode(8, 0x05060708, 12, "real.c");
    std::string shown;
    ASSERT_EQ(Load(text, &shown), 0);
    // Such a line is valid input, so it must not raise the warning that a malformed one does.
    EXPECT_EQ(Occurrences(shown, kProblem), 0u) << shown;
    EXPECT_EQ(Table("OV6B2D_INVALID_FILE_NAME"), nullptr);
    ASSERT_EQ(target.symbols.CountTables(), 1);
    EXPECT_EQ(Table("real.c")->CountLines(), 1);
    ASSERT_EQ(target.blocks.size(), 2u);
    // The three opcodes at 0, 4 and 8 make one block of 12 bytes although the entry word stands
    // between them in the text, so the runs do not depend on the order of the lines there.
    EXPECT_EQ(target.blocks[0].bytes.size(), 12u);
    EXPECT_EQ(target.blocks[0].bytes[0], 0x0A);
    EXPECT_EQ(target.blocks[1].address, 0x10u);
}

TEST_F(GxsReader, LongLinesAndCrlfEndingsAreReadWhole) {
    // A name of 2000 characters shows that neither the line nor a field is cut to a fixed length,
    // since the lookup below uses the full name.
    const std::string longName(2000, 'n');
    // The last line begins with 5000 spaces and has no newline at its end. It must still be
    // recognised, so leading blanks are passed over and the end of the file closes a line.
    const std::string text = "ABS32 0x40 " + longName + " 0 w\r\n" + "OPCODE32 0 01020304 3 m.c\r\n" +
                             std::string(5000, ' ') + "ABS8 1 tail 0 w";
    std::string shown;
    ASSERT_EQ(Load(text, &shown), 0);
    EXPECT_EQ(Occurrences(shown, kProblem), 0u) << shown;
    EXPECT_NE(target.symbols.GetGlobalTable()->FindGlobal(longName.c_str()), nullptr);
    EXPECT_NE(target.symbols.GetGlobalTable()->FindGlobal("tail"), nullptr);
    ASSERT_NE(Table("m.c"), nullptr) << "the file field lost its carriage return";
}

} // namespace
