// The optimisation report: what each setting in the registry puts into it, the atom tables' columns
// and rows, the statistics of both stages, and the files it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/win/Clock.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Resource.h"
#include "toolchain/link/optimiser/tests/Html_Readback.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using html_test::Expect;
using html_test::ReadTables;
using html_test::Table;

constexpr const char* kEntireBuild = "<table width=100% height=40 cellpadding=5 >\n    <tr valign=middle>\n"
                                     "        <td \" bgcolor=\"D6D3Ce\" textcolor=\"00FF99\">\n"
                                     "            <p><strong> Entire Build</strong></p>\n        </td>\n"
                                     "    </tr>\n</table>\n";

class Report_Test : public atom_test::Pathing_Test {
protected:
    void SetUp() override {
        Pathing_Test::SetUp();
        // The atom numbers count the whole process, as in a linker run; the huge-build limit reads them,
        // so each case starts as a fresh link would.
        g_atomNumber = 0;
        std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), m_saved);
        linker.optimizationReport = true;
        win::SetClockSource([] { return int64_t{1772694489045}; });
    }
    void TearDown() override {
        win::SetClockSource({});
        std::copy(std::begin(m_saved), std::end(m_saved), g_resourceTable);
        Pathing_Test::TearDown();
    }
    // The settings as the registry holds them, and the columns they show.
    void Settings(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, word] : values)
            Setting(name, word);
        settings.ReadRegistry();
        ConfigureAnalysesSettings(settings, g_resourceTable);
    }
    // A thread of class C in its own function.
    std::vector<Atom*> Thread(const char* name, const std::string& source) {
        FnStart(name);
        std::vector<Atom*> ops = Code(source);
        FnEnd();
        int32_t id = 0;
        const char* text = nullptr;
        File_Name file;
        file.set("t.sta");
        EXPECT_EQ(linker.target.entryTables.AddItem("standard", "input", 3, "C", name, m_entry++, 0, 0, file,
                                                    1, id, text, "C"),
                  0);
        return ops;
    }
    void Analyse() {
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
            if (info.thread && *info.thread) {
                ASSERT_EQ(optimizer->AddPreloadAtom(info.thread, info.className, 2, false), 0);
            }
        ASSERT_EQ(Path(), 0) << console;
        ASSERT_EQ(optimizer->BuildResourceRdWrs(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
    }
    // Both stages collected and the report written; the report's text.
    std::string Report(const std::string& name = "t__or.html") {
        EXPECT_EQ(optimizer->CollectThreadStats(0), 0);
        EXPECT_EQ(optimizer->CollectThreadStats(1), 0);
        EXPECT_EQ(optimizer->WriteOptimizationReport(File(name).c_str(), "t"), 0) << console;
        return Read(name);
    }
    std::string File(const std::string& name) const { return Link_Folder_Test::Path(name); }
    static std::string Banner(const std::string& name) {
        std::string out;
        Optimizer::WriteHtmlTitleTable(name.c_str(), out);
        return out;
    }

    Resource m_saved[kResourceTypeCount];
    int32_t m_entry = 0;
};

const char* kThreadA = "_C_OV613E_A_:\n    alu a = b + p;;\n    seq end;;\n";
const char* kThreadB = "_C_OV613E_B_:\n    alu d = a;;\n    seq end;;\n";

TEST_F(Report_Test, TheDefaultSettingsWriteOnlyTheBanner) {
    Settings({});
    Thread("_C_OV613E_A_", kThreadA);
    Analyse();
    EXPECT_EQ(Report(), Optimizer::HtmlPageHead("t") + kEntireBuild + "</body>\n</html>\n");
    EXPECT_EQ(linker.errorCount, 0);
}

TEST_F(Report_Test, FullStatisticsHaveAnInitialAndAnOptimizedColumn) {
    Settings({{"HtmlStatistics", "Full"}});
    const std::vector<Atom*> ops =
        Thread("_C_OV613E_A_", "_C_OV613E_A_:\n    nop;;\n    alu a = b + p;;\n"
                               "    ram p = *((channel int24 *) 9);;\n    seq end;;\n");
    Analyse();
    ASSERT_EQ(optimizer->CollectThreadStats(0), 0);
    // The optimiser removes the nop between the stages.
    Atom::Eliminate(ops[0]);
    ASSERT_EQ(optimizer->CollectThreadStats(1), 0);
    ASSERT_EQ(optimizer->WriteOptimizationReport(File("t__or.html").c_str(), "t"), 0);
    const std::string page = Read("t__or.html");
    const std::vector<Table> tables = ReadTables(File("t__or.html"));
    // The thread's banner and statistics, then the whole build's banner and its two statistics tables.
    ASSERT_EQ(tables.size(), 5u) << page;
    EXPECT_NE(page.find(Banner("_C_OV613E_A_") + "<h3>Statistics for C::A</h3>"), std::string::npos) << page;
    EXPECT_EQ(
        tables[1],
        Expect({
            {"&nbsp;", "Initial", "Optimized"},
            {"Opcodes", "4", "3"},
            {"Sub Instructions - Total", "4", "3"},
            {"Sub Instructions - CHAN", "0", "0"},
            {"Sub Instructions - RAM", "1", "1"},
            {"Sub Instructions - AU", "1", "1"},
            {"Sub Instructions - SEQ", "1", "1"},
            {"Fields", tables[1][7][1], tables[1][7][2]},
            // The ALU and the RAM opcode score 50 each, the end and the nop nothing: 100 / 4, then 100 / 3.
            {"Average Slot Effeciency", "25.0", "33.3"},
            {"Busy Cells", tables[1][9][1], tables[1][9][2]},
            {"Wasted Writes", tables[1][10][1], tables[1][10][2]},
        }));
    // A nop sets no field; the other code is the same at both stages, with writes that nothing reads.
    EXPECT_EQ(tables[1][7][1], tables[1][7][2]);
    EXPECT_EQ(tables[1][10][1], tables[1][10][2]);
    EXPECT_GT(std::stoi(tables[1][10][1]), 0);
    EXPECT_NE(page.find("<h3>Statistics for Entire Build (Except Lib)</h3>"), std::string::npos);
    EXPECT_NE(page.find("<h3>Statistics for Entire Build (Including  Lib)</h3>"), std::string::npos);
    EXPECT_EQ(tables[3][0], (std::vector<std::string>{"&nbsp;", "Initial", "Optimized"}));
    EXPECT_EQ(tables[4][1], (std::vector<std::string>{"Opcodes", "4", "3"}));
}

TEST_F(Report_Test, ManySmallFilesOneForEachSourceFile) {
    Settings({{"OptimizationReportFile", "Many Small"}, {"HtmlStatistics", "ByThreadOnly"}});
    optimizer->AddTagAtomLinkTime("src/a.c", AT_SOURCE_FILE_BREAK);
    Thread("_C_OV613E_A_", kThreadA);
    optimizer->AddTagAtomLinkTime("b.c", AT_SOURCE_FILE_BREAK);
    Thread("_C_OV613E_B_", kThreadB);
    Analyse();
    Write("out/keep", "");
    EXPECT_EQ(optimizer->CollectThreadStats(0), 0);
    EXPECT_EQ(optimizer->WriteOptimizationReport(File("out/t__or.html").c_str(), "t"), 0) << console;
    EXPECT_FALSE(Exists("out/t__or.html"));
    ASSERT_TRUE(Exists("out/a__ro.html"));
    ASSERT_TRUE(Exists("out/b__ro.html"));
    const std::string a = Read("out/a__ro.html");
    const std::string b = Read("out/b__ro.html");
    EXPECT_EQ(a.substr(0, a.find("<meta")), "<html>\n<head>\n<title>a</title>\n");
    EXPECT_EQ(b.substr(0, b.find("<meta")), "<html>\n<head>\n<title>b</title>\n");
    EXPECT_NE(a.find(Banner("_C_OV613E_A_")), std::string::npos);
    EXPECT_EQ(a.find(Banner("_C_OV613E_B_")), std::string::npos);
    EXPECT_EQ(a.find("Entire Build"), std::string::npos);
    EXPECT_NE(b.find(Banner("_C_OV613E_B_")), std::string::npos);
    EXPECT_NE(b.find(kEntireBuild), std::string::npos);
    EXPECT_EQ(a.substr(a.size() - 16), "</body>\n</html>\n");
    EXPECT_EQ(b.substr(b.size() - 16), "</body>\n</html>\n");
}

// The register columns of a thread's table: only those its code uses; never the route.
TEST_F(Report_Test, UnusedRegisterColumnsAndTheRouteNeverShow) {
    Settings({{"HtmlAnalysesThreadTables", "PostOnly"},
              {"HtmlAnalysesRouting", "Full"},
              {"HtmlRegsPrimary", "Full"},
              {"HtmlRegsSecondary", "Full"}});
    Thread("_C_OV613E_A_", kThreadA);
    Analyse();
    const std::string page = Report();
    const std::vector<Table> tables = ReadTables(File("t__or.html"));
    // The banner, then the thread's table.
    ASSERT_GE(tables.size(), 2u) << page;
    std::set<std::string> heads;
    for (size_t r = 0; r < 4 && r < tables[1].size(); ++r)
        heads.insert(tables[1][r].begin(), tables[1][r].end());
    for (const char* used : {"P", "A", "B"})
        EXPECT_TRUE(heads.count(used)) << used << "\n" << page;
    for (const char* unused : {"Diob", "Sr", "C", "D", "Route"})
        EXPECT_FALSE(heads.count(unused)) << unused << "\n" << page;
    // The optimised stage's borders only; rows of the same width as the columns.
    EXPECT_NE(page.find("BORDERCOLORLIGHT=\"#33CCFF\""), std::string::npos);
    EXPECT_EQ(page.find("BORDERCOLORLIGHT=\"#FFBBEE\""), std::string::npos);
    size_t cols = 0;
    for (size_t at = 0; (at = page.find("\t<col width=", at)) != std::string::npos; ++at)
        ++cols;
    // The label column takes two columns where there is a label; every other row has one cell per column.
    for (size_t r = 4; r < tables[1].size(); ++r)
        EXPECT_TRUE(tables[1][r].size() == cols || tables[1][r].size() + 1 == cols) << r;
    // The write of a, which nothing reads, is wasted; the reads of b and p are busy.
    EXPECT_NE(page.find("<td   class=Unused>Wr</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td   class=Busy>Rd</td>"), std::string::npos) << page;
}

// Both stages' tables of a thread, the initial one first; the error handler's only with the library's.
TEST_F(Report_Test, BothStagesTablesAndTheErrorHandlersOnlyWhenAsked) {
    Settings({{"HtmlAnalysesThreadTables", "Both"}});
    Thread("_C_OV613E_A_", kThreadA);
    Thread("_Error_handler_entry", "_Error_handler_entry:\n    seq end;;\n");
    Analyse();
    const std::string page = Report();
    const size_t a = page.find(Banner("_C_OV613E_A_"));
    const size_t initial = page.find("<small><p>A</small><p>\n\n<table border=3 cellpadding=5 cellspacing=0 "
                                     "BORDERCOLORLIGHT=\"#FFBBEE\"");
    const size_t optimised =
        page.find("<small><p>A</small><p>\n\n<table border=3 cellpadding=5 cellspacing=0 "
                  "BORDERCOLORLIGHT=\"#33CCFF\"");
    const size_t handler = page.find(Banner("_Error_handler_entry"));
    ASSERT_NE(a, std::string::npos) << page;
    ASSERT_NE(handler, std::string::npos) << page;
    EXPECT_TRUE(a < initial && initial < optimised && optimised < handler) << page;
    // The handler's banner, with no table of its own before the whole build's banner.
    EXPECT_EQ(page.substr(handler + Banner("_Error_handler_entry").size(), std::string(kEntireBuild).size()),
              kEntireBuild);
    EXPECT_EQ(ReadTables(File("t__or.html")).size(), 5u);
}

TEST_F(Report_Test, PassLogLinesOnlyWithTimestamps) {
    optimizer->AddTagAtomLinkTime("a.c", AT_SOURCE_FILE_BREAK);
    Thread("_C_OV613E_A_", kThreadA);
    Analyse();
    for (const bool timestamps : {true, false}) {
        SCOPED_TRACE(timestamps);
        Settings({{"HtmlAnalysesTimestamps", timestamps ? "Full" : "Off"},
                  {"HtmlAnalysesThreadTables", "PostOnly"},
                  {"HtmlStatistics", "ByThreadOnly"}});
        linker.passLog = true;
        console.clear();
        EXPECT_EQ(optimizer->CollectThreadStats(1), 0);
        EXPECT_EQ(optimizer->WriteOptimizationReport(File("t__or.html").c_str(), "t"), 0);
        EXPECT_EQ(optimizer->WriteAnalysesHtml(File("t_ana.html").c_str(), "t", nullptr), 0);
        EXPECT_EQ(console, timestamps ? "HTML:     === Threads and Stats ===\nHTML:     Thread,A\n"
                                        "HTML:     Stats.get,A\nHTML:     Stats.buf,A\n"
                                        "HTML:     Print Optimization Report\nHTML:     Print Analyses\n"
                                      : "");
        linker.passLog = false;
    }
}

TEST_F(Report_Test, FilteredEliminatedSubInstructionsHaveNoRows) {
    const std::vector<Atom*> ops = Thread("_C_OV613E_A_", kThreadA);
    Analyse();
    Atom* gone = optimizer->InsertNewAtomAfter(ops[0]);
    gone->SetTag(AT_ELIMINATED, "alu c = a;");
    optimizer->InsertNewAtomAfter(gone)->SetTag(AT_SPACER, nullptr);
    size_t atoms = 0;
    for (Atom* a = optimizer->First(); a; a = a->next)
        ++atoms;
    for (const char* filter : {"Off", "Full"}) {
        SCOPED_TRACE(filter);
        const bool full = std::string(filter) == "Full";
        optimizer->htmlBuild = {};
        Settings({{"HtmlAnalysesAllAtomTables", "PostOnly"}, {"HtmlAnalysesFilterElOps", filter}});
        EXPECT_EQ(optimizer->CollectThreadStats(1), 0);
        EXPECT_EQ(optimizer->WriteOptimizationReport(File("t__or.html").c_str(), "t"), 0);
        const std::vector<Table> tables = ReadTables(File("t__or.html"));
        ASSERT_GE(tables.size(), 1u);
        // Four head rows, then a row per atom of the build, less the eliminated one and its spacer.
        EXPECT_EQ(tables[0].size(), 4 + atoms - (full ? 2 : 0));
        EXPECT_EQ(Read("t__or.html").find("class=LightRedLeft") == std::string::npos, full);
    }
}

TEST_F(Report_Test, AHugeBuildFailsOnlyWhenItsTablesAreAsked) {
    Thread("_C_OV613E_A_", kThreadA);
    Analyse();
    optimizer->Last()->atomNumber = 10001;
    // The default settings write no atom table: nothing is built, nothing fails.
    Settings({});
    EXPECT_EQ(optimizer->CollectThreadStats(0), 0);
    EXPECT_EQ(optimizer->CollectThreadStats(1), 0);
    EXPECT_EQ(linker.errorCount, 0) << console;
    // Asked for, at both stages: one error.
    Settings({{"HtmlAnalysesAllAtomTables", "Both"}});
    EXPECT_EQ(optimizer->CollectThreadStats(0), 0);
    EXPECT_EQ(optimizer->CollectThreadStats(1), 0);
    EXPECT_EQ(linker.errorCount, 1) << console;
    EXPECT_NE(console.find("66695"), std::string::npos);
    EXPECT_EQ(console.find("66695"), console.rfind("66695"));
    // Without the report nothing is asked.
    Setting("HtmlAnalysesAllAtomTables", "Both");
    linker.optimizationReport = false;
    std::string out;
    AtomGroup group(*optimizer, 0);
    EXPECT_EQ(optimizer->HtmlTable(out, "x", group, 0), 1);
    EXPECT_EQ(out, "");
}

TEST_F(Report_Test, AReportThatCannotBeOpenedFailsWith59585) {
    Settings({});
    EXPECT_EQ(optimizer->WriteOptimizationReport(File("no/such/t__or.html").c_str(), "t"), 1);
    EXPECT_NE(console.find("59585"), std::string::npos) << console;
    EXPECT_NE(
        console.find("Unable to open the Optimization Report File, \"" + File("no/such/t__or.html") + "\""),
        std::string::npos)
        << console;
    EXPECT_EQ(linker.errorCount, 1);
}

TEST_F(Report_Test, VariableHeaderTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"TCR_HI_WORD", "tcrHiWord"},
        {"Tcr_hi", "Tcr_hi"},
        {"PULSE_WIDTH", "pulseWidth"},
        {"FS_ETPU_UART_RX_DATA", "rxData"},
        {"PERIOD", "PERIOD"},
        {"A_B_", "aB"},
        {"_X9_Y", "X9Y"},
        {"0x10 8", "0x10 8"},
    };
    for (const auto& [in, expected] : cases) {
        std::string out;
        Optimizer::FormatVariableHeader(out, in);
        EXPECT_EQ(out, expected) << in;
    }
}

// The linker writes both files by default; with the analyses off it writes neither and still succeeds.
class Report_Link_Test : public link_test::Link_Folder_Test {};

TEST_F(Report_Link_Test, TheDefaultLinkWritesTheAnalysesAndAnAnalysesOffLinkStillPasses) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    Write("e.sta", source.str());
    const link_test::Run_Result assembled =
        RunProgram(VREX_BIN_DIR "/ZELT_asm", {"e.sta", "-syntax=orv", "-verb=0", "-out=e.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;
    const link_test::Run_Result on = Link({"e.eao", "-out=on"});
    ASSERT_EQ(on.code, 0) << on.console;
    ASSERT_TRUE(Exists("on_ana.html"));
    const std::vector<Table> tables = ReadTables(Path("on_ana.html"));
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0][0], (std::vector<std::string>{"Thead/Function", "Steps", "Ram Accesses"}));
    EXPECT_EQ(tables[2].back()[0], "TOTAL");
    EXPECT_GT(tables[0].size(), 1u) << "the classes and threads of the object";

    // An analyses file that cannot be written fails the link.
    const link_test::Run_Result bad = Link({"e.eao", "-out=bad", "-ana=" + Path("no/such/bad.html")});
    EXPECT_NE(bad.code, 0) << bad.console;
    EXPECT_NE(bad.console.find("59585"), std::string::npos) << bad.console;

    const link_test::Run_Result off = Link({"e.eao", "-out=off", "-ana-"});
    ASSERT_EQ(off.code, 0) << off.console;
    EXPECT_FALSE(Exists("off_ana.html"));
    EXPECT_TRUE(Exists("off.elf"));
}

} // namespace

namespace {

// The variable columns of a thread's table, from a class whose frame holds four words, then an 8-bit
// and a 24-bit member in one word.
TEST_F(Report_Link_Test, VariableColumnsAreKeyedByClassAddressAndSize) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    source.insert(source.find("_eTPU_class Tiny"), "int8 g_flags;\nint24 g_count;\n");
    source.replace(
        source.find("    int24 count;\n"), 17,
        "    int32 w0;\n    int32 w1;\n    int32 w2;\n    int32 w3;\n    int8 lo;\n    int24 TCR_HI_WORD;\n");
    source.replace(
        source.find("    nop;;\n"), 10,
        // First a 32-bit access of the word of lo and TCR_HI_WORD, which no 32-bit member covers:
        // it gives the columns of both halves.
        "    ram p31_0 = *((channel int32 *) 0x10);;\n"
        "    ram p31_0 = w1;;\n    ram p = TCR_HI_WORD;;\n    ram p31_24 = lo;;\n"
        "    ram p31_0 = w2;;\n    alu a = p + diob;;\n"
        // A byte of w3 is shown as the whole word.
        "    ram p31_24 = *((channel int8 *) 0xC);;\n"
        // Globals: each by itself, then the word of both in one access.
        "    ram p = g_count;;\n    ram p31_24 = g_flags;;\n    ram p31_0 = *((global int32 *) 0);;\n");
    Write("v.sta", source);
    const link_test::Run_Result assembled =
        RunProgram(VREX_BIN_DIR "/ZELT_asm", {"v.sta", "-syntax=orv", "-verb=0", "-out=v.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;
    Setting("HtmlAnalysesThreadTables", "PostOnly");
    Setting("HtmlVarsChannel", "Full");
    Setting("HtmlVarsGlobal", "Full");
    const link_test::Run_Result link = Link({"v.eao", "-out=v", "-opt-"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::string page = Read("v__or.html");
    const std::vector<Table> tables = ReadTables(Path("v__or.html"));
    ASSERT_GE(tables.size(), 2u) << page;
    std::vector<std::string> heads;
    for (size_t r = 0; r < 4; ++r)
        heads.insert(heads.end(), tables[1][r].begin(), tables[1][r].end());
    auto at = [&](const std::string& cell) {
        return std::find(heads.begin(), heads.end(), cell) - heads.begin();
    };
    for (const char* cell : {"Channel Variables", "w1", "Tiny 0x04 32", "tcrHiWord", "Tiny 0x11 24", "lo",
                             "Tiny 0x10 8", "w2", "Tiny 0x08 32", "w3", "Tiny 0x0C 32"})
        EXPECT_LT(at(cell), static_cast<long>(heads.size())) << cell << "\n" << page;
    // Each key once, in the order the code first uses it; only the first column has the group's title.
    EXPECT_LT(at("Tiny 0x10 8"), at("Tiny 0x11 24"));
    EXPECT_LT(at("Tiny 0x11 24"), at("Tiny 0x04 32"));
    EXPECT_LT(at("Tiny 0x04 32"), at("Tiny 0x08 32"));
    EXPECT_LT(at("Tiny 0x08 32"), at("Tiny 0x0C 32"));
    // The 32-bit access has no column of its own, nor the byte.
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Tiny 0x10 8"), 1);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Tiny 0x11 24"), 1);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Tiny 0x10 32"), 0);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Tiny 0x0C 8"), 0);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Channel Variables"), 1);
    EXPECT_EQ(page.find("TCR_HI_WORD</td>"), std::string::npos);
    for (const char* cell : {"Global Variables", "g_count", "0x1 24", "g_flags", "0x0 8"})
        EXPECT_LT(at(cell), static_cast<long>(heads.size())) << cell << "\n" << page;
    EXPECT_LT(at("0x1 24"), at("0x0 8"));
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "0x0 32"), 0);
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Global Variables"), 1);
}

} // namespace

namespace {

// Every part of the report asked for, on the example's compiled eTPU C: the link succeeds and every
// table of the report reads back with no row wider than its columns.
TEST_F(Report_Link_Test, EverySettingAtItsFullestOnCompiledC) {
    std::ifstream in(VREX_TEST_DATA_DIR "/../../../../examples/etpu_toggle/etpu_toggle.c", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_FALSE(source.str().empty());
    Write("x.c", source.str());
    const link_test::Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"x.c", "-verb=0", "-out=x.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;
    const std::pair<const char*, const char*> fullest[] = {
        {"HtmlAnalysesThreadTables", "Both"},
        {"HtmlAnalysesAllAtomTables", "Both"},
        {"HtmlAnalysesLibFuncTables", "Full"},
        {"HtmlStatistics", "Full"},
        {"HtmlAnalysesFormats", "Full"},
        {"HtmlAnalysesFields", "Full"},
        {"HtmlAnalysesPathingIndexes", "FullAndType"},
        {"HtmlAnalysesRouting", "Full"},
        {"HtmlRegsPrimary", "Full"},
        {"HtmlRegsSecondary", "Full"},
        {"HtmlRegsMultiPurpose", "Full"},
        {"HtmlRegsSpecialty", "Full"},
        {"HtmlRegsChan", "Full"},
        {"HtmlRegsP_31_16", "Full"},
        {"HtmlRegsP_15_0", "Full"},
        {"HtmlRegsP_31_24", "Full"},
        {"HtmlRegsP_23_16", "Full"},
        {"HtmlRegsP_15_8", "Full"},
        {"HtmlRegsP_7_0", "Full"},
        {"HtmlRegsContrived", "Full"},
        {"HtmlVarsChannel", "Full"},
        {"HtmlVarsGlobal", "Full"},
        {"HtmlVarsEngine", "Full"},
    };
    for (const auto& [name, word] : fullest)
        Setting(name, word);
    const link_test::Run_Result link = Link({"x.eao", "-out=x"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::string page = Read("x__or.html");
    const std::vector<Table> tables = ReadTables(Path("x__or.html"));
    // Per thread (four) a banner, two atom tables and statistics; then the whole build's table of each
    // stage, its banner and two statistics tables.
    EXPECT_EQ(tables.size(), 4u * 4 + 5) << page.size();
    size_t atomTables = 0;
    for (size_t at = 0; (at = page.find("<table border=3", at)) != std::string::npos; ++at) {
        const size_t end = page.find("</table>", at);
        const std::string table = page.substr(at, end - at);
        size_t cols = 0;
        for (size_t c = 0; (c = table.find("\t<col width=", c)) != std::string::npos; ++c)
            ++cols;
        ++atomTables;
        for (size_t row = table.find("<tr height=15>"); row != std::string::npos;
             row = table.find("<tr height=15>", row + 1)) {
            const std::string cells = table.substr(row, table.find("</tr>", row) - row);
            size_t n = 0;
            for (size_t c = 0; (c = cells.find("<td ", c)) != std::string::npos; ++c)
                n += cells.compare(c, 14, "<td colspan=2 ") == 0 ? 2 : 1;
            EXPECT_EQ(n, cols) << cells;
        }
    }
    EXPECT_EQ(atomTables, 2u * 4 + 2);
    EXPECT_NE(page.find("Channel Variables"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Report_Link_Test, EngineVariableColumnsOfAnEtpu2Link) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    source.insert(source.find("_eTPU_class Tiny"), "engine int24 e_a;\nengine int32 e_b;\n");
    source.replace(source.find("    nop;;\n"), 10, "    ram p = e_a;;\n    ram p31_0 = e_b;;\n");
    Write("e.sta", source);
    const link_test::Run_Result assembled = RunProgram(
        VREX_BIN_DIR "/ZELT_asm", {"e.sta", "-syntax=orv", "-target=eTPU2", "-verb=0", "-out=e.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;
    Setting("HtmlAnalysesThreadTables", "PostOnly");
    Setting("HtmlVarsEngine", "Full");
    const link_test::Run_Result link = Link({"e.eao", "-out=e", "-target=eTPU2", "-opt-"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::vector<Table> tables = ReadTables(Path("e__or.html"));
    ASSERT_GE(tables.size(), 2u);
    std::vector<std::string> heads;
    for (size_t r = 0; r < 4; ++r)
        heads.insert(heads.end(), tables[1][r].begin(), tables[1][r].end());
    const std::vector<std::string> expected = {"Engine Variables", "e_a", "0x1 24", "e_b", "0x4 32"};
    for (const std::string& cell : expected)
        EXPECT_EQ(std::count(heads.begin(), heads.end(), cell), 1) << cell;
    EXPECT_LT(std::find(heads.begin(), heads.end(), "0x1 24"),
              std::find(heads.begin(), heads.end(), "0x4 32"));
}

} // namespace
