/*
 * Checks how DWARF 2 line number programs become rows in the symbol tables. Each test shapes a
 * program through its header fields and opcode calls, and Parse then builds the bytes, attaches
 * them to a one-unit debug info section and runs the parser into a fake load target. Rows reads
 * the result back per source file as line, address and column. Changes to the program or to the
 * loaded code blocks must come before Parse to have an effect. Failing programs are judged by a
 * return of 0 and the words of the warning.
 */
#include "engine/debuginfo/Dwarf2LineProgram.h"

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/tests/Dwarf_Parse_Helper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace dwarf_build;

using Row = std::tuple<uint32_t, uint32_t, int16_t>; // line, address, column

// GoogleTest constructs a new fixture for each test, so the target and the program carry nothing
// over from one test to the next.
class LineProgramTest : public ::testing::Test {
protected:
    // File numbers count from 1, so a.c is file 1, where the state machine starts, and b.c is file
    // 2.
    LineProgramTest() { program.files = {"a.c", "b.c"}; }

    // One unit that names the program at offset 0 of the line section.
    static int32_t Parse(fake_load::Fake_Load_Target& into, const std::vector<uint8_t>& line) {
        Die unit(TAG_COMPILE_UNIT);
        unit.Str(AT_PRODUCER, "ZELT cc").Name("unit.c").Data4(AT_STMT_LIST, 0);
        Sections s = Builder().Build(unit);
        // The bytes go in exactly as given, which lets a test pass a truncated or empty section.
        s.line = line;
        return ParseSections(into, s);
    }
    int32_t Parse() { return Parse(target, program.Build()); }

    std::vector<Row> Rows(const char* file, bool entryList = false) {
        std::vector<Row> rows;
        SymbolTable* table = target.symbols.FindTable(file);
        // A missing table and an empty one both give an empty vector; tests that care about the
        // difference call FindTable themselves.
        if (table == nullptr)
            return rows;
        for (const LineRecord* r = table->GetLineListHead(entryList); r; r = r->m_next)
            rows.emplace_back(r->m_line, r->m_address, r->m_column);
        return rows;
    }

    fake_load::Fake_Load_Target target;
    LineProgram program;
};

TEST_F(LineProgramTest, OpcodesMoveAddressLineAndColumn) {
    program.minimumLength = 2;
    program.lineBase = -1;
    program.lineRange = 10;
    program.SetAddress(0x100).AdvanceLine(9).Copy(); // line 10 at 0x100
    // Special opcode 32 less an opcode base of 10 is 22. 22 / 10 = 2 address steps of 2 bytes, and
    // 22 % 10 = 2 plus the line base of -1 moves the line by 1.
    program.Op(0x20);                                // adjusted 22: +2*2 bytes, line +1
    program.FixedAdvancePc(6).SetColumn(7).Copy();   // +6 unscaled
    program.AdvancePc(3).AdvanceLine(-5).Copy();     // +3*2
    // Neither the statement toggle nor opcode 7, set_basic_block, keeps the following copy from
    // adding its row. The address moves by 48 bytes, from 0x110 to 0x140.
    program.ConstAddPc().NegateStmt().Op(7).Copy();  // (255-10)/10 = 24, *2
    program.Op(10);                                  // adjusted 0: line -1, address +0
    ASSERT_EQ(Parse(), 1) << target.warning;
    const std::vector<Row> expected = {
        {10, 0x100, 0}, {11, 0x104, 0}, {11, 0x10A, 7}, {6, 0x110, 7}, {5, 0x140, 7}, {6, 0x140, 7},
    };
    EXPECT_EQ(Rows("a.c"), expected) << "the map keeps rows by address, then line";
}

TEST_F(LineProgramTest, EndSequenceResetsTheStateWithoutARow) {
    program.SetFile(2).SetAddress(0x40).AdvanceLine(4).SetColumn(3).Copy().EndSequence().Copy();
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("b.c"), (std::vector<Row>{{5, 0x40, 3}}));
    EXPECT_EQ(Rows("a.c"), (std::vector<Row>{{1, 0, 0}})) << "address 0, line 1, column 0 and file 1";
}

TEST_F(LineProgramTest, AFileNumberPastTheListDropsRowsUntilTheNextFile) {
    // The address keeps advancing while rows are dropped, so the first row kept for b.c is at
    // 0x12.
    program.SetAddress(0x10).SetFile(3).Copy().AdvancePc(2).Copy().SetFile(2).Copy();
    // No SetFile follows file 9 here: the end of the sequence puts the file back to 1, and the
    // last row lands in a.c.
    program.SetFile(9).Copy().EndSequence().SetAddress(0x30).Copy();
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("b.c"), (std::vector<Row>{{1, 0x12, 0}}));
    EXPECT_EQ(Rows("a.c"), (std::vector<Row>{{1, 0x30, 0}}));
}

TEST_F(LineProgramTest, FileZeroAndDefinedFilesHaveTablesOfTheirOwn) {
    // The second copy has no SetFile before it but is expected in c.c, so defining a file also
    // makes it the current one.
    program.SetFile(0).Copy().DefineFile("c.c").AdvancePc(4).Copy().SetFile(2).AdvancePc(4).Copy();
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows(""), (std::vector<Row>{{1, 0, 0}}));
    EXPECT_EQ(Rows("c.c"), (std::vector<Row>{{1, 4, 0}}));
    EXPECT_EQ(Rows("b.c"), (std::vector<Row>{{1, 8, 0}}))
        << "define_file leaves the file numbers as they were";
}

TEST_F(LineProgramTest, RowsInLoadedEntriesGoToTheEntryList) {
    const uint8_t entries[0x40] = {};
    target.AddCodeBlock(entries, sizeof entries, LOAD_SPACE_PROGRAM, 0x800, LOAD_KIND_ENTRIES);
    target.AddCodeBlock(entries, sizeof entries, LOAD_SPACE_PROGRAM, 0x1000, LOAD_KIND_OPCODES);
    program.SetAddress(0x810).AdvanceLine(2).Copy().SetAddress(0x1010).Copy();
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("a.c", true), (std::vector<Row>{{3, 0x810, 0}}));
    EXPECT_EQ(Rows("a.c", false), (std::vector<Row>{{3, 0x1010, 0}}));
}

TEST_F(LineProgramTest, FoldersPlayNoPartInFindingAFile) {
    program.folders = {"/somewhere/else"};
    program.files = {"sub/x.c"};
    program.Copy();
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("sub/x.c").size(), 1u);
    EXPECT_EQ(target.symbols.FindTable("/somewhere/else/sub/x.c"), nullptr);
}

TEST_F(LineProgramTest, UnknownStandardOpcodesAreSkippedByTheirOperandCounts) {
    program.opcodeBase = 13;
    // One count per opcode from 1 to 12, so the list must have opcodeBase - 1 entries.
    program.operandCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 2, 1};
    // Opcode 11 takes two LEB128 operands (the second one long), 12 one, 10 none.
    program.SetAddress(0x20).Op(11).Raw({0x81, 0x01, 0xFF, 0x7F}).Op(12).Raw({0x05}).Op(10).Copy();
    // The line goes from 1 to -1, which wraps to 4294967295 in the unsigned line number and so
    // sorts last.
    program.Op(13 + 3); // special: line +(-5 + 3), address +0
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("a.c"), (std::vector<Row>{{1, 0x20, 0}, {4294967295u, 0x20, 0}}));
}

TEST_F(LineProgramTest, AnOpcodeBaseBelowTheStandardOpcodesMakesThemSpecial) {
    program.opcodeBase = 4;
    program.operandCounts = {0, 1, 1};
    program.lineBase = 0;
    program.lineRange = 4;
    // With the usual opcode base, 9 would be fixed_advance_pc and would read a two-byte operand.
    // Here 5 / 4 = 1 and 5 % 4 = 1, and the special opcode adds its row without a copy.
    program.Op(9); // adjusted 5: address +1, line +1
    ASSERT_EQ(Parse(), 1) << target.warning;
    EXPECT_EQ(Rows("a.c"), (std::vector<Row>{{2, 1, 0}}));
}

TEST_F(LineProgramTest, ProgramsThatCannotBeReadFailTheParseAndSayWhy) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* words;
    };
    LineProgram v3 = program;
    v3.version = 3;
    LineProgram v4 = program;
    v4.version = 4;
    LineProgram noRange = program;
    noRange.lineRange = 0;
    LineProgram noBase = program;
    noBase.opcodeBase = 0;
    noBase.operandCounts = {};
    LineProgram manyFiles = program;
    manyFiles.files.assign(100, "f.c");
    LineProgram manyFolders = program;
    manyFolders.folders.assign(100, "d");
    LineProgram shortAddress = program;
    // The extended length of 3 counts the opcode byte, leaving just two bytes for the address.
    shortAddress.Raw({0, 3, 2, 0x10, 0x00});
    LineProgram pastEnd = program;
    // Claims nine bytes when only one follows.
    pastEnd.Raw({0, 9, 1});
    LineProgram cutOperand = program;
    // Opcode 9 needs two operand bytes and finds one.
    cutOperand.Raw({9, 0x01});
    LineProgram cutLeb = program;
    // The high bit of 0x81 promises another byte that never comes.
    cutLeb.Raw({2, 0x81});
    std::vector<uint8_t> longer = program.Build();
    // The unit length is big-endian, so index 3 is its lowest byte; one more takes the unit a byte
    // past the section.
    longer[3] += 1;
    std::vector<uint8_t> cutHeader = program.Build();
    cutHeader.resize(12);
    // 12 bytes less the 4 of the length field is 8. The length agrees with the section again, so
    // the failure comes from the header itself.
    cutHeader[3] = 8;
    const Case cases[] = {
        {"version 3", v3.Build(), "version 3"},
        {"version 4", v4.Build(), "version 4"},
        {"line range 0", noRange.Build(), "line range or opcode base of 0"},
        {"opcode base 0", noBase.Build(), "line range or opcode base of 0"},
        {"100 files", manyFiles.Build(), "more than 99 files"},
        {"100 folders", manyFolders.Build(), "more than 99 folders"},
        {"short set_address", shortAddress.Build(), "short set_address"},
        {"extended opcode past the end", pastEnd.Build(), "extended line opcode"},
        {"cut fixed operand", cutOperand.Build(), "operand runs past"},
        {"cut LEB128", cutLeb.Build(), "operand runs past"},
        {"unit length past the section", longer, "runs past its section"},
        {"cut header", cutHeader, "ends inside its header"},
        {"no line section", {}, "beyond .debug_line"},
    };
    for (const Case& c : cases) {
        // A new target per case keeps an earlier warning from satisfying the checks below.
        fake_load::Fake_Load_Target fresh;
        EXPECT_EQ(Parse(fresh, c.bytes), 0) << c.what;
        EXPECT_NE(fresh.warning.find(c.words), std::string::npos) << c.what << ": " << fresh.warning;
        // A DWARF 2 unit header takes 4 + 2 + 4 + 1 = 11 bytes, so 0xB is where the compile unit's
        // own entry starts.
        EXPECT_NE(fresh.warning.find(".debug_info offset 0xB"), std::string::npos)
            << c.what << ": " << fresh.warning;
    }
}

TEST_F(LineProgramTest, RowsBeforeAFailureStay) {
    // The last extended opcode claims three bytes but has two, so the parse fails after the copy
    // has already added its row.
    program.SetAddress(0x10).Copy().Raw({0, 3, 2, 0});
    EXPECT_EQ(Parse(), 0);
    EXPECT_EQ(Rows("a.c"), (std::vector<Row>{{1, 0x10, 0}}));
}

TEST_F(LineProgramTest, AnOffsetInsideTheSectionFindsItsProgram) {
    LineProgram second;
    second.files = {"second.c"};
    second.AdvanceLine(41).Copy();
    std::vector<uint8_t> line = program.Build();
    // The second program starts right after the first, so the size of the first is its offset.
    const uint32_t offset = static_cast<uint32_t>(line.size());
    const std::vector<uint8_t> more = second.Build();
    line.insert(line.end(), more.begin(), more.end());
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "ZELT").Name("u.c").Data4(AT_STMT_LIST, offset);
    Sections s = Builder().Build(unit);
    s.line = line;
    ASSERT_EQ(ParseSections(target, s), 1) << target.warning;
    EXPECT_EQ(Rows("second.c"), (std::vector<Row>{{42, 0, 0}}));
    EXPECT_EQ(target.symbols.FindTable("a.c"), nullptr);
}

} // namespace
