/*
 * Checks how a source file is turned into rows of source text mixed with disassembly, and how
 * coverage marks on code addresses become line marks, statistics, saved files and pass or fail
 * results. The fixture writes a six-line source, fills a line table by hand and opens both through
 * the manager. Tests then flag addresses in the target's memory map, mark some as executed, taken
 * or entered, and query the source file or the target. Both work on the same memory map, so a mark
 * set through the fixture shows up in line marks, totals and saved files. The statistics class is
 * also tested alone, with counts fed in directly.
 */
#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Clock.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using fakes::CaptureScreen;
using load_fixtures::Load_Target;
using test_target::Temp_Folder;

// Binary mode keeps line endings as stored, so comparisons see the exact bytes. A file that can't
// be opened gives an empty string rather than an error, and the comparison that follows then
// fails.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// main.c: line 1 code at 0x10; line 2 none; line 3 at 0x20 and 0x24; line 4 none; line 5 an entry at 0x40;
// line 6 none. Every opcode shows in three lines.
class SourceFile : public testing::Test {
protected:
    // UseLoadTargets comes before add_target because t() casts target 0 to Load_Target, and a
    // reference dynamic_cast throws when the type is different. The table is filled here, before
    // Open hands it to the manager, so a test that wants other lines must change it and call Open
    // again.
    void SetUp() override {
        load_fixtures::UseLoadTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        path = folder.File("main.c");
        // The temporary stream closes at the end of this statement, so the text is fully on disk
        // before Open reads it.
        std::ofstream(path) << "one\ntwo\nthree\nfour\nfive\nsix\n";
        table.AddLine(1, 0x10, 0, false);
        table.AddLine(3, 0x20, 0, false);
        table.AddLine(3, 0x24, 0, false);
        // The last argument makes this an entry, unlike the three plain code lines above; its
        // address still appears in the rows and in GetCodeAddresses.
        table.AddLine(5, 0x40, 0, true);
    }
    void TearDown() override { manager.DeleteAllSourcesAndIsrScripts(); }
    // Sources from an earlier call are dropped first, so the search from -1 lands on the file just
    // added. Treat a reference from a previous Open as dead after calling this again. The limit is
    // the largest number of disassembly rows shown under one source line.
    SourceCodeFile& Open(int32_t limit) {
        manager.DeleteAllSourcesAndIsrScripts();
        EXPECT_EQ(manager.AddSourceFile(path.c_str(), 0, &table, limit), 0);
        int32_t it = -1;
        manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it);
        return *manager.GetSource(it);
    }
    // The reference cast throws std::bad_cast if target 0 is not a Load_Target, so a wrong setup
    // ends the test at once.
    Load_Target& t() { return dynamic_cast<Load_Target&>(*manager.GetTarget(0)); }
    Top_Mem_Map& map() { return t().GetMemMap(); }
    void Mark(uint32_t address, int32_t kind) {
        uint16_t word = 0;
        map().MarkWord(address, kind, word);
    }

    // Members are destroyed in reverse order: the manager goes first, then the table whose address
    // Open passed to it, and the folder holding the files last.
    Temp_Folder folder;
    std::string path;
    SymbolTable table{nullptr};
    Top_Obj_Mgr manager;
};

TEST_F(SourceFile, RowsInterleaveTheLinesWithTheirDisassembly) {
    SourceCodeFile& file = Open(100);
    struct Row {
        uint32_t address;
        int asmRow;
        int hasAddress;
        int sub;
    };
    const Row expected[] = {
        {0x10, 0, 1, 0}, {0x10, 1, 1, 0}, {0x10, 1, 1, 1}, {0x10, 1, 1, 2}, // line 1
        {0x20, 0, 0, 0},                                                    // line 2: the next code's address
        {0x20, 0, 1, 0}, {0x20, 1, 1, 0}, {0x20, 1, 1, 1}, {0x20, 1, 1, 2},
        {0x24, 1, 1, 0}, {0x24, 1, 1, 1}, {0x24, 1, 1, 2},                  // line 3
        {0x40, 0, 0, 0},                                                    // line 4
        {0x40, 0, 0, 0}, {0x40, 1, 1, 0}, {0x40, 1, 1, 1}, {0x40, 1, 1, 2}, // line 5, from the entry list
        {0x24, 0, 0, 0},                                                    // line 6: the last code looked at
    };
    // Asserted rather than expected, because the loop below indexes GetRows() up to the expected
    // size.
    ASSERT_EQ(file.GetRows().size(), std::size(expected));
    for (size_t r = 0; r < std::size(expected); ++r) {
        const SourceCodeFile::Row& row = file.GetRows()[r];
        EXPECT_EQ(row.address, expected[r].address) << r;
        EXPECT_EQ(row.isAssembly, expected[r].asmRow) << r;
        EXPECT_EQ(row.hasAddress, expected[r].hasAddress) << r;
        EXPECT_EQ(row.subLine, expected[r].sub) << r;
    }
    // A default view counts source lines, 6 here; with mixed set, the same calls count rows, 18
    // here. Line arguments are zero-based in both.
    Partner_View source;
    Partner_View mixed;
    mixed.mixed = 1;
    EXPECT_EQ(file.vtp_GetLineCount(source), 6);
    EXPECT_EQ(file.vtp_GetLineCount(mixed), 18);
    EXPECT_EQ(file.GetCodeAddresses(), (std::vector<uint32_t>{0x10, 0x20, 0x24, 0x40}));
    EXPECT_EQ(file.vtp_GetCodeAddress(source, 1), -1) << "a line without code";
    // With the extra true, a line without code yields the address of the next code, 0x20, where
    // the plain query gives -1.
    EXPECT_EQ(file.GetCodeAddress(source, 1, true), 0x20);
    EXPECT_FALSE(file.vtp_LineHasCode(mixed, 4));
    EXPECT_TRUE(file.vtp_LineHasCode(mixed, 6));
    // MapLine converts in place to the other numbering. Mixed row 9 is the first row of 0x24,
    // which belongs to source line index 2; mapping 2 back gives row 5, that line's source row, so
    // the round trip does not return to 9.
    int32_t n = 9;
    EXPECT_EQ(file.vtp_MapLine(mixed, n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(file.vtp_MapLine(source, n), 0);
    EXPECT_EQ(n, 5);

    Flat_Static_File text;
    ASSERT_EQ(file.vtp_GetLines(mixed, text, 4, 6), 0);
    EXPECT_STREQ(text.get_line(0), "two");
    EXPECT_STREQ(text.get_line(1), "three");
    EXPECT_STREQ(text.get_line(2), "0020: B0           op20.0               sym [4]\r\n");
    ASSERT_EQ(file.vtp_GetLines(source, text, 0, 1), 0);
    EXPECT_STREQ(text.get_line(1), "two");
    // The valid source indexes are 0 to 5, so a range ending at 6 returns 1 and reports on the
    // screen.
    std::string shown = CaptureScreen([&] { EXPECT_EQ(file.vtp_GetLines(source, text, 5, 6), 1); });
    EXPECT_TRUE(Has(shown, "Bad source code line encountered"));
}

TEST_F(SourceFile, TheRowLimitCutsALinesCode) {
    SourceCodeFile& file = Open(5);
    // Line 3 stops after five rows: the second opcode keeps two of its three lines.
    int32_t rows3 = 0;
    for (const SourceCodeFile::Row& row : file.GetRows()) {
        rows3 += row.isAssembly && (row.address == 0x20 || row.address == 0x24);
    }
    EXPECT_EQ(rows3, 5);
    EXPECT_EQ(Open(1).GetRows().size(), 6u + 3u) << "one row of code under each line with code";
}

TEST_F(SourceFile, AddressesFindTheirLines) {
    SourceCodeFile& file = Open(100);
    struct Case {
        uint32_t address;
        int32_t result;
        int32_t line;
        int32_t sourceRow;
        int32_t row;
    };
    const Case cases[] = {
        {0x10, 0, 0, 0, 3},    {0x24, 0, 2, 5, 11},   {0x40, 0, 4, 13, 16},
        {0x20, 0, 2, 5, 8},    {0x14, 1, -1, -1, -1}, // inside the range, no row starts there
        {0x0C, 1, -1, -1, -1}, {0x44, 1, -1, -1, -1}, {0xFFFFFFFF, 1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Starting at 7 proves that a failed search writes -1 to all three outputs instead of
        // leaving them alone.
        int32_t line = 7, sourceRow = 7, row = 7;
        EXPECT_EQ(file.FindLineOfAddress(c.address, line, sourceRow, row), c.result) << c.address;
        EXPECT_EQ(line, c.line) << c.address;
        EXPECT_EQ(sourceRow, c.sourceRow) << c.address;
        EXPECT_EQ(row, c.row) << c.address;
    }
    // The current line follows the program counter: 0x24 gives source index 2, or row 11 in the
    // mixed view, matching the table above. An address outside the file gives -3, not the -1 used
    // by the search.
    t().pc = 0x24;
    Partner_View mixed;
    mixed.mixed = 1;
    EXPECT_EQ(file.vtp_GetCurrentLine(Partner_View{}), 2);
    EXPECT_EQ(file.vtp_GetCurrentLine(mixed), 11);
    t().pc = 0x80;
    EXPECT_EQ(file.vtp_GetCurrentLine(Partner_View{}), -3);
}

TEST_F(SourceFile, LineMarksCombineTheMarksOfTheLinesCode) {
    SourceCodeFile& file = Open(100);
    for (uint32_t a : {0x10u, 0x20u, 0x24u}) {
        map().SetWordFlags(a, true, false, false);
    }
    Partner_View source;
    EXPECT_EQ(file.vtp_GetLineCoverage(source, 2), 1) << "neither executed";
    Mark(0x20, MARK_EXECUTED);
    // A line with several addresses combines their marks: none executed gives 1, some give 5, all
    // give 7. Line index 2 holds 0x20 and 0x24, so it steps through 1, 5 and 7 as each is marked.
    EXPECT_EQ(file.vtp_GetLineCoverage(source, 2), 5) << "one of two";
    Mark(0x24, MARK_EXECUTED);
    EXPECT_EQ(file.vtp_GetLineCoverage(source, 2), 7);
    EXPECT_EQ(file.vtp_GetLineCoverage(source, 0), 1) << "one address gives its own mark";
    EXPECT_EQ(file.vtp_GetLineCoverage(source, 1), 7) << "a line without code uses the next line's code";
    Partner_View mixed;
    mixed.mixed = 1;
    // A disassembly row reports its own opcode: row 1 is 0x10, still unexecuted, while row 9 is
    // 0x24, executed.
    EXPECT_EQ(file.vtp_GetLineCoverage(mixed, 1), 1);
    EXPECT_EQ(file.vtp_GetLineCoverage(mixed, 9), 7);
}

TEST_F(SourceFile, TheCumulativeFileRoundTrips) {
    SourceCodeFile& file = Open(100);
    // The three flags decide the record kind written below: the first alone gives instr, the first
    // two give branch, and the third alone gives entry.
    map().SetWordFlags(0x10, true, false, false);
    map().SetWordFlags(0x20, true, true, false);
    map().SetWordFlags(0x24, true, false, false);
    map().SetWordFlags(0x40, false, false, true);
    Mark(0x10, MARK_EXECUTED);
    Mark(0x20, MARK_EXECUTED);
    Mark(0x20, MARK_TAKEN);
    Mark(0x40, MARK_ENTRY_INFERRED);
    const std::string saved = folder.File("main.cov");
    std::string error;
    ASSERT_EQ(file.WriteCoverage(saved.c_str(), "main.c", error), 0) << error;
    // The whole file is compared, so record order, spacing and the missing newline after the end
    // record are all part of the format. For a branch, the second number is the taken mark and the
    // third the not-taken mark; for an entry, the second number holds the inferred mark.
    EXPECT_EQ(Slurp(saved), "module main.c\ninstr  0x10 1\nbranch 0x20 1 1 0\ninstr  0x24 0\nentry 0x40 0 1\n"
                            "end 0xED9575B8");

    // Clearing first means the states checked next can come only from the file. The module name is
    // given in other letter case to show that the comparison ignores case.
    map().ClearCoverage();
    ASSERT_EQ(file.ReadCoverage(saved.c_str(), "MAIN.C", error), 0) << error;
    EXPECT_EQ(map().GetCoverageState(0x20), 3) << "taken only";
    EXPECT_EQ(map().GetCoverageState(0x10), 7);
    EXPECT_EQ(map().GetCoverageState(0x40), 6);

    struct Bad {
        const char* what;
        std::string text;
        std::string message;
        uint32_t code;
    };
    const Bad cases[] = {
        {"other module", "module other.c\n", "Module name mismatch.", 0},
        {"blank in the name", "module main c\n", "Module name mismatch.", 0},
        {"third address", "module main.c\ninstr 0x10 1\nbranch 0x20 0 0 1\ninstr 0x28 1\n",
         "Simulator Address:  0024\n   File Line:          4\n", 0x87D00DAF},
        {"wrong kind", "module main.c\nbranch 0x10 1 1 1\n", "Simulator Address:  0010\n", 0x87D00DAF},
        {"no end", "module main.c\ninstr 0x10 1\nbranch 0x20 1 0 1\ninstr 0x24 1\nentry 0x40 1 0\n",
         "Unable to detect file end.", 0x1AE4341F},
    };
    for (const Bad& c : cases) {
        map().ClearCoverage();
        // Reset so that a code left by the previous case can't satisfy the check below.
        TheScreen().m_currentCode = 0;
        std::ofstream(saved) << c.text;
        error.clear();
        std::string shown =
            CaptureScreen([&] { EXPECT_EQ(file.ReadCoverage(saved.c_str(), "main.c", error), 1); });
        EXPECT_TRUE(Has(error, c.message)) << c.what << ": " << error;
        if (c.code) {
            EXPECT_EQ(TheScreen().m_currentCode, c.code) << c.what;
        }
    }
    // The third record stopped the read: the first two were merged.
    map().ClearCoverage();
    std::ofstream(saved) << cases[2].text;
    file.ReadCoverage(saved.c_str(), "main.c", error);
    // A failed read is not rolled back. 0x10 is 7 from its record, 0x20 is 4 from a record with
    // only the not-taken mark, and 0x24 stays at 1 because its record was never accepted.
    EXPECT_EQ(map().GetCoverageState(0x10), 7);
    EXPECT_EQ(map().GetCoverageState(0x20), 4);
    EXPECT_EQ(map().GetCoverageState(0x24), 1);

    error.clear();
    EXPECT_EQ(file.ReadCoverage(folder.File("none.cov").c_str(), "main.c", error), 1);
    EXPECT_EQ(error, "Unable to open the file for reading.\n");
    error.clear();
    EXPECT_EQ(file.WriteCoverage(folder.File("no/such/dir.cov").c_str(), "main.c", error), 1);
    EXPECT_EQ(error, "Unable to open the file for writing.\n");
}

TEST_F(SourceFile, ModuleCoverageCountsInstructionsBranchesAndDispatches) {
    SourceCodeFile& file = Open(100);
    map().SetWordFlags(0x10, true, false, false);
    map().SetWordFlags(0x20, true, true, false);
    map().SetWordFlags(0x24, true, false, false);
    // The destination list has to be in place before FinishLoad runs, since that is when 0x24
    // becomes a dispatch.
    t().dispatches[0x24] = {0x10, 0x20};
    map().FinishLoad(); // classifies 0x24 as a dispatch
    Mark(0x10, MARK_EXECUTED);
    Mark(0x20, MARK_NOT_TAKEN);
    ASSERT_EQ(file.ComputeCoverage(nullptr), 0);
    const Coverage_Stats& stats = file.GetCoverage();
    // 0x10, 0x20 and 0x24 count as instructions; 0x40 was never flagged. Only 0x10 is a hit, as a
    // not-taken mark alone does not make 0x20 an executed instruction.
    EXPECT_EQ(stats.Instructions(), 3);
    EXPECT_EQ(stats.InstructionHits(), 1);
    EXPECT_EQ(stats.Branches(), 2 + 2) << "two directions and two destinations";
    // One hit is the not-taken direction of 0x20, the other is destination 0x10, which was
    // executed; destination 0x20 was not.
    EXPECT_EQ(stats.BranchHits(), 1 + 1);
    EXPECT_FALSE(stats.IsIndeterminate());

    t().dispatches[0x24] = {0x10, 0x30}; // 0x30 is no instruction
    ASSERT_EQ(file.ComputeCoverage(nullptr), 0);
    EXPECT_TRUE(file.GetCoverage().IsIndeterminate());
    // When a destination can't be resolved, the dispatch counts as 256 branches instead of its
    // list size, next to the two directions of 0x20.
    EXPECT_EQ(file.GetCoverage().Branches(), 2 + 256);

    // The table is emptied before Open, so the new source has no code at all and ComputeCoverage
    // fails with a text instead of dividing by zero instructions.
    table.ClearLines();
    SourceCodeFile& empty = Open(100);
    std::string text;
    EXPECT_EQ(empty.ComputeCoverage(&text), 1);
    EXPECT_EQ(text, "There are no instructions in the module.\n");
}

TEST(CoverageStats, PercentagesAndChecks) {
    Coverage_Stats none(false);
    none.ComputePercentages();
    double i = -1, b = -1, e = -1;
    none.GetPercentages(i, b, e);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(b, 100) << "no branches count as covered";
    EXPECT_EQ(e, 0);
    char text[512] = "";
    // The required percentages are passed in the order instructions, branches, entries.
    // Constructing with false leaves entries out of the check, so 0 measured against 100 required
    // still passes.
    EXPECT_TRUE(none.IsPassed(0, 100, 100, text, sizeof text)) << "entries are not checked";

    struct Case {
        int32_t hits;
        int32_t total;
        double required;
        bool passes;
    };
    // 79.99999995 % against 80 lies within the tolerance; 79.9 does not.
    for (const Case& c : {Case{1599999999, 2000000000, 80.0, true}, Case{799, 1000, 80.0, false},
                          Case{800, 1000, 80.0, true}}) {
        Coverage_Stats s(false);
        for (int32_t n = 0; n < 1; ++n) {
            s.CountBranches(c.total, c.hits);
        }
        s.ComputePercentages();
        text[0] = '\0';
        TheScreen().m_currentCode = 0;
        EXPECT_EQ(s.IsPassed(0, c.required, 0, text, sizeof text), c.passes) << c.hits;
        if (!c.passes) {
            EXPECT_TRUE(
                Has(text, "Branch coverage percentages not met\n    Required = 80.00\n    Measured =79.90\n"))
                << text;
            EXPECT_EQ(TheScreen().m_currentCode, 0x22F1E3DAu);
        }
    }

    Coverage_Stats module(true);
    module.CountInstruction(true);
    module.CountEntry(false);
    module.SetIndeterminate();
    Coverage_Stats total(true);
    // Add carries over the indeterminate state along with the counts, so one such module makes the
    // total fail even with every requirement at 0.
    total.Add(module);
    total.ComputePercentages();
    text[0] = '\0';
    EXPECT_FALSE(total.IsPassed(0, 0, 0, text, sizeof text)) << "an indeterminate dispatch fails every check";
    EXPECT_TRUE(Has(text, "Therefore, all coverage tests fail"));
    EXPECT_EQ(TheScreen().m_currentCode, 0x9CC2E9F5u);
    text[0] = '\0';
    // The module has one executed instruction, 100 %, and one entry not reached, 0 %. Only the
    // entry text may therefore appear next to the indeterminate failure.
    EXPECT_FALSE(total.IsPassed(100, 0, 50, text, sizeof text));
    EXPECT_TRUE(Has(text, "Instruction coverage") == false) << "100 % of one executed instruction";
    EXPECT_TRUE(Has(text, "Entry coverage percentages not met\n    Required = 50.00\n    Measured =0.00\n"));

    // A text that does not fit is cut at the buffer and reported.
    char small[16] = "";
    std::string shown = CaptureScreen([&] { total.IsPassed(100, 100, 100, small, sizeof small); });
    // Fifteen characters plus the terminating null fill the 16 bytes.
    EXPECT_EQ(std::string(small).size(), 15u);
    EXPECT_TRUE(Has(shown, "Buffer overrun, Coverage_Stats::IsPassed(...)"));
}

TEST(CoverageStats, PrintedBlocks) {
    const std::string path = std::string(testing::TempDir()) + "/stats_print.txt";
    FILE* file = std::fopen(path.c_str(), "w");
    Coverage_Stats plain(false);
    plain.CountInstruction(true);
    plain.CountInstruction(false);
    plain.ComputePercentages();
    plain.Print(file, "Total");
    Coverage_Stats etpu(true);
    etpu.CountEntry(true);
    etpu.SetIndeterminate();
    etpu.ComputePercentages();
    etpu.Print(file, "x.c");
    // Closing flushes the buffered output; reading the path earlier could miss part of it.
    std::fclose(file);
    const std::string text = Slurp(path);
    // One hit in two instructions prints 50.00, and no branches prints 100.00. The second title
    // follows directly, which shows that an object constructed with false prints no entry lines.
    EXPECT_TRUE(Has(text,
                    "Total\n\tInstructions:          2\n\tInstruction Hits:      1\n\tInstruction Coverage "
                    "Percent:   50.00\n\tBranches:              0\n\tBranch Hits:           0\n\tBranch "
                    "Coverage Percent:        100.00\nx.c\n"))
        << text;
    EXPECT_TRUE(
        Has(text, "\tEntries:           1\n\tEntry Hits:        1\n\tEntry Coverage Percent:     100.00\n\n" +
                      std::string(56, '*') + "\nERROR:\n   A dispatch opcode with an indeterminate"));
    // The tail is 76 characters: 18 for the sentence end with its newline, 56 asterisks and two
    // newlines.
    EXPECT_EQ(text.substr(text.size() - 76), "is not available.\n" + std::string(56, '*') + "\n\n");
    std::remove(path.c_str());
}

TEST_F(SourceFile, TheTargetsCoverageFileAndChecks) {
    Open(100);
    map().SetWordFlags(0x10, true, false, false);
    map().SetWordFlags(0x20, true, false, false);
    Mark(0x10, MARK_EXECUTED);
    const int64_t when = 1765792800000; // a fixed moment
    // Pinning the clock makes the date in the file header predictable. The empty source set after
    // the write takes the lambda out again.
    win::SetClockSource([when] { return when; });
    const std::string stats = folder.File("coverage.txt");
    ASSERT_EQ(t().WriteCoverageFile(stats.c_str()), 0);
    win::SetClockSource({});
    // The clock counts milliseconds while time_t holds seconds, hence the division. The expected
    // date uses local time, so it follows the time zone of the machine running the test.
    const std::time_t seconds = static_cast<std::time_t>(when / 1000);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", std::localtime(&seconds));
    const std::string text = Slurp(stats);
    EXPECT_EQ(text.substr(0, text.find("Total")),
              "// Code coverage analysis file.\n// Orvanta\n// " + std::string(date) + "\n");
    EXPECT_TRUE(Has(text, "Total\n\tInstructions:          2\n\tInstruction Hits:      1\n"));
    EXPECT_TRUE(Has(text, path + "\n\tInstructions:          2\n"));
    EXPECT_TRUE(Has(text, "\tEntries:")) << "the eTPU simulator counts entries";
    EXPECT_STREQ(t().GetCoverageFileName(), stats.c_str());

    char message[9999] = "";
    // One of the two flagged instructions was executed, so 50 is met exactly and 60 is not. The
    // branch requirement of 100 holds because there are no branches.
    EXPECT_EQ(t().VerifyAllCoverage(50, 100, 0, message, sizeof message), 0);
    EXPECT_EQ(t().VerifyAllCoverage(60, 100, 0, message, sizeof message), 1);
    EXPECT_TRUE(Has(message, "Instruction coverage percentages not met"));

    message[0] = '\0';
    // The source is found by file name alone, ignoring folder and letter case. The FILE heading is
    // written to the message even when the check passes.
    EXPECT_EQ(t().VerifyFileCoverage("C:\\elsewhere\\MAIN.C", 40, 0, 0, message, sizeof message, "s.cmd", 3),
              0);
    EXPECT_STREQ(message, "\n\nFILE : C:\\elsewhere\\MAIN.C\n");
    std::string shown = CaptureScreen(
        [&] { EXPECT_EQ(t().VerifyFileCoverage("other.c", 0, 0, 0, message, sizeof message, "", 0), 1); });
    EXPECT_TRUE(Has(shown, "Unable to identify the following source file to check coverage:\n other.c"));

    // With a log in report mode 1 each check writes its line; run apart, since the log stays open.
    EXPECT_EXIT(
        {
            TheScreen().SetLogFile(folder.File("run.log").c_str());
            TheScreen().SetReportMode(1);
            char m[9999] = "";
            t().VerifyFileCoverage("main.c", 60, 0, 0, m, sizeof m, "s.cmd", 3);
            const std::string log = Slurp(folder.File("run.log"));
            std::exit(Has(log, "File \"s.cmd\", Line 3 : Expected >= (60.000000, 0.000000, 0.000000), Found "
                               "(50.000000, 100.000000, 0.000000) [FAIL]")
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(SourceFile, CumulativeCoverageOfAModule) {
    Open(100);
    map().SetWordFlags(0x10, true, false, false);
    map().SetWordFlags(0x20, true, false, false);
    map().SetWordFlags(0x24, true, false, false);
    map().SetWordFlags(0x40, true, false, false);
    Mark(0x24, MARK_EXECUTED);
    TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
    const std::string saved = folder.File("main.cum");
    // The last argument picks the direction: true saves the module's marks to the file, false
    // loads them. After ClearCoverage, state 7 at 0x24 can only come from the load.
    EXPECT_EQ(t().CumulativeFileCoverage("src\\MAIN.c", saved.c_str(), true), 0);
    map().ClearCoverage();
    EXPECT_EQ(t().CumulativeFileCoverage("main.c", saved.c_str(), false), 0);
    EXPECT_EQ(map().GetCoverageState(0x24), 7);

    TheScreen().m_currentCode = 0;
    std::string shown =
        CaptureScreen([&] { EXPECT_EQ(t().CumulativeFileCoverage("none.c", saved.c_str(), true), 1); });
    EXPECT_EQ(TheScreen().m_currentCode, 0x6934F96Eu);
    EXPECT_TRUE(Has(shown, "Unable to find the following module:\n\n none.c"));
    // A module line without any records or end is enough to make the load fail.
    std::ofstream(saved) << "module main.c\n";
    shown = CaptureScreen([&] { EXPECT_EQ(t().CumulativeFileCoverage("main.c", saved.c_str(), false), 1); });
    EXPECT_TRUE(Has(shown, "Error encountered while attempting to load a cummulative coverage file.\n"));
    // With the alert off, the failure still returns 1 but nothing reaches the screen. The setting
    // is put back to 1 because TheSettings is not part of the fixture and would carry the change
    // into later tests.
    TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 0);
    shown = CaptureScreen([&] { EXPECT_EQ(t().CumulativeFileCoverage("none.c", saved.c_str(), false), 1); });
    EXPECT_EQ(shown, "");
    TheSettings().SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
}

} // namespace
