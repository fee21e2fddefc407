// The HTML analyses file: its head, its four sections as a reader gets them back, the statistics
// tables and the stack size of the call tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "platform/win/Clock.h"
#include "toolchain/link/Link_Sys_Config.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"
#include "toolchain/link/optimiser/tests/Html_Readback.h"

namespace {

using html_test::Expect;
using html_test::ReadTables;
using html_test::Table;

// Builds a small chain of atoms or a list of results by hand, has the optimiser write its analyses
// page, and compares what comes back with the expected cells. Tag, Opcode and Label append to the
// shared optimizer, so the order of calls in a test is the order of the chain. Analyses writes
// t_ana.html and parses its tables; tests that check headings, notes or row classes read the same
// file again as plain text. SetUp fixes the clock and the time zone, because the page prints its
// creation time, and TearDown undoes both.
class Html_Test : public atom_test::Chain_Test {
protected:
    void SetUp() override {
        Chain_Test::SetUp();
        // The old value has to be copied before setenv runs, since getenv returns a pointer into
        // the environment that setenv may overwrite.
        if (const char* tz = std::getenv("TZ"))
            m_tz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // 2026-03-05 07:08:09.045 UTC
        win::SetClockSource([] { return int64_t{1772694489045}; });
    }
    void TearDown() override {
        // An empty function drops the fixed clock, so that later tests in the same process do not
        // inherit it.
        win::SetClockSource({});
        // m_tz stays empty when SetUp found no TZ. In that case the variable is removed again,
        // because a TZ set to an empty string is not the same as no TZ.
        if (m_tz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_tz.c_str(), 1);
        ::tzset();
        Chain_Test::TearDown();
    }

    // Last() is the atom just added only because nothing is appended between the two calls.
    // Callers that only want the tag in the chain drop the result.
    Atom* Tag(int32_t type, const char* text) {
        optimizer->AddTagAtomLinkTime(text, type);
        return optimizer->Last();
    }
    // Tests choose the address freely, so a chain can hold gaps and addresses that go back down.
    // The file table expects 4 bytes per opcode whatever the addresses are.
    Atom* Opcode(int32_t address) {
        Atom* a = optimizer->Append();
        a->atomKind = ATOM_OPCODE;
        a->subInstrType = 4;
        a->codeAddr = address;
        return a;
    }
    // The flag decides whether the label starts a C function or a thread. The returned atom serves
    // as the target of a call path or as the start of a result, so tests keep it where they need
    // one.
    Atom* Label(const char* name, bool cFunction = false) {
        optimizer->AddLabelAtomLinkTime(0, name, "t.c", 1);
        Atom* a = optimizer->Last();
        if (cFunction)
            Atom::SetToCFuncStart(a);
        else
            Atom::SetToThreadStart(a);
        return a;
    }
    // The name must be spelled exactly like the label it belongs to, mangling included, as in
    // _Cls_OV613E_Thr_. A C thread without such a record makes GetStackSize fail with 54071.
    void StackUsage(const char* name, int32_t bytes) {
        linker.symbols.GetGlobalTable()->AddFunctionScope(new Symbol(name, 0))->m_stackUsage = bytes;
    }
    // The analyses file of the chain; its tables as read back.
    std::vector<Table> Analyses(const SystemConfig* config = nullptr) {
        // A failed write is reported together with the console text but does not stop the test, so
        // callers assert the number of tables before they index them. Each call writes to the same
        // path, so a later Read sees the page of the latest call.
        EXPECT_EQ(optimizer->WriteAnalysesHtml(Path("t_ana.html").c_str(), "t", config), 0) << console;
        return ReadTables(Path("t_ana.html"));
    }
    // The numbered HTML comment that ends a row's key and keeps equal names apart. The thread and
    // latency tables are expected to count from 0, the call tree from the current
    // Optimizer::commentCounter.
    static std::string N(int32_t n) { return " <!-- " + std::to_string(n) + " -->"; }

    std::string m_tz;
};

// Compared character for character, so spelling, padding and line breaks all count. The last line
// holds the time fixed in SetUp, with no leading zero on the hour: 7:08:09.045.
constexpr const char* kHead =
    "<html>\n<head>\n<title>Analyes File: t</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n</head>\n\n"
    "<style id=\"Resource Dependency Analyses_18854_Styles\">\n"
    ".Normal        { font-size: 11.0pt; text-align: center; }\n"
    ".NormalLeft    { font-size: 11.0pt; text-align: left; }\n"
    ".LightGrey     { background: #DDDDDD; font-size: 11.0pt; text-align: center; }\n"
    ".LightBlue     { background: #E0FFFF; font-size: 11.0pt; text-align: left; }\n"
    ".MediumBlue    { background: #C0E8F0; font-size: 11.0pt; text-align: center; }\n"
    ".LightGreen    { background: #00CC00; font-size: 11.0pt; text-align: center; }\n"
    ".Yellow        { background: #FFFF00; font-size: 12.0pt; text-align: center; }\n"
    ".LightRed      { background: #FFC0D0; font-size: 11.0pt; text-align: center; }\n"
    ".LightRedLeft  { background: #FFC0D0; font-size: 11.0pt; text-align: left; }\n"
    ".LightYellow   { background: #FFFF99; font-size: 11.0pt; text-align: center; }\n"
    ".VagueRed      { background: #FFF0E0; font-size: 11.0pt; text-align: center; }\n"
    ".Purple        { background: #FFC0F0; font-size: 11.0pt; text-align: center; }\n"
    ".Busy          { background: #FFFF99; font-size: 11.0pt; text-align: center; }\n"
    ".Arc           { background: #CCCCCC; font-size: 11.0pt; text-align: center; }\n"
    ".Node          { background: #33FF33; font-size: 11.0pt; text-align: center; }\n"
    ".Unused        { background: #FF7777; font-size: 11.0pt; text-align: center; }\n"
    ".ChangedCode   { background: #FFE8F4; font-size: 8.5pt; text-align: center; }\n"
    ".tiny          { font-size: 8.5pt; text-align: center; color: lime; }\n"
    ".TableTitle    { background: #FFFFFF; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableH1C1     { background: #FFFF00; font-size: 12.0pt; text-align: left; }\n"
    ".TableH1Cn     { background: #FFFF00; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableH2C1     { background: #F0F0F8; font-size: 11.0pt; text-align: left; }\n"
    ".TableH2Cn     { background: #F0F0F8; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableBodyC1   { font-size: 11.0pt; text-align: left; }\n"
    ".TableBodyCn   { font-size: 11.0pt; text-align: center; }\n"
    ".TableBodyWcC1 { font-size: 12.0pt; text-align: left; color: red; font-weight: bold; }\n"
    ".TableBodyWcCn { font-size: 12.0pt; text-align: center; color: red; font-weight: bold; }\n"
    "</style>\n\n"
    "<body bgcolor=\"#FFFFFF\">\n\n"
    "<small><p> Created on 2026-03-05, 7:08:09.045</p></small>\n\n";

TEST_F(Html_Test, TheHeadAndStyleSheetAndTheFourSectionsInOrder) {
    Analyses();
    const std::string page = Read("t_ana.html");
    // Stops here on a mismatch, since the page does not even start as expected. Only the prefix is
    // compared; the sections after it are looked up by their headings.
    ASSERT_EQ(page.substr(0, std::string(kHead).size()), kHead);
    const size_t a = page.find("<h3>Worst Case Thread Lengths</h3>");
    const size_t b = page.find("<h3>Worst Case Latency</h3>");
    const size_t c = page.find("<h3>Source Code File Information</h3>");
    const size_t d = page.find("<h3>Call Tree (max stack is 0 bytes)</h3>");
    // npos is the largest size_t, so the chain of comparisons also proves that the headings exist:
    // if b were missing, b < c would fail. Only d has nothing after it to be compared with and
    // needs its own check.
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c < d && d != std::string::npos) << page;
    // The closing text is 16 characters long: two tags of 7 and two line breaks.
    EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
    // The report's head is the same with its own title.
    const std::string head = Optimizer::HtmlPageHead("r");
    std::string expected = kHead;
    // 15 is the length of the title text "Analyes File: t". The creation line stays as it is,
    // because the fixed clock gives both heads the same time.
    expected.replace(expected.find("Analyes File: t"), 15, "r");
    EXPECT_EQ(head, expected);
}

TEST_F(Html_Test, ThreadLengthCellsAndTheirNotes) {
    Atom* cStart = Label("_C_OV613E_f_", true);
    // Arguments run end steps, end RAM, return steps, return RAM. A result with a C function start
    // prints the return figure first and the end figure in parentheses, so 12, 4, 9, 2 becomes "9
    // (12)" and "2 (4)". With -17 as the return figures the row reads "na (12)", and with -17 as
    // the end figures the parentheses disappear.
    auto thread = [&](const std::string& name, int32_t e, int32_t er, int32_t r, int32_t rr, int32_t status,
                      bool cFunc = false) {
        Wctl_Result w;
        w.kind = WCTL_THREAD;
        w.className = "C";
        // The mangled form carries both class and thread, and the table shows it as C::W for the
        // name W.
        w.threadName = "_C_OV613E_" + name + "_";
        w.endSteps = e;
        w.endRams = er;
        w.returnSteps = r;
        w.returnRams = rr;
        w.status = status;
        // A non-null start is what marks the C functions among these threads; the atom itself is
        // the same for the three of them.
        w.start = cFunc ? cStart : nullptr;
        return w;
    };
    Wctl_Result cls;
    cls.kind = WCTL_CLASS;
    cls.className = "C";
    cls.endSteps = 20;
    cls.endRams = 3;
    // Copies the class with its 20 steps and 3 RAM accesses, so the table row is expected to show
    // the same figures one indent deeper.
    Wctl_Result table = cls;
    table.kind = WCTL_TABLE;
    table.tableName = "T";
    Wctl_Result worst = thread("W", 20, 3, -17, -17, 0);
    worst.worst = true;
    Wctl_Result excluded = thread("X", 30, 5, -17, -17, 0);
    excluded.excluded = true;
    excluded.worst = true; // an excluded thread is never the worst
    // The 20 and 3 copied from cls are still in it, so the expected "--" shows that they are
    // ignored for such a class.
    Wctl_Result cClass = cls;
    cClass.className = "D";
    cClass.cFunction = true; // a class of C functions has no figures of its own
    // Rows come out in this order and are numbered from 0 to 12. The status of 1 in "Odd" matches
    // none of the named ones used here and gives a bare "cna" without a reason under it.
    optimizer->wctl.results = {
        cls,
        table,
        worst,
        excluded,
        thread("Both", 12, 4, 9, 2, 0, true),
        thread("NoReturn", 12, 4, -17, -17, 0, true),
        thread("NoEnd", -17, -17, 7, 1, 0, true),
        thread("Loop", 0, 0, 0, 0, WCTL_UNBOUNDED_LOOP),
        thread("Mac", 0, 0, 0, 0, WCTL_UNMARKED_MDU),
        thread("Unused", 0, 0, 0, 0, WCTL_THREAD_UNUSED),
        thread("Off", 0, 0, 0, 0, WCTL_DISABLED),
        thread("Odd", 0, 0, 0, 0, 1),
        cClass,
    };
    // Indents in this table grow by six spaces a level: none for a class, 6 for a table, 12 for a
    // thread.
    auto nb = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "&nbsp;";
        return s;
    };
    const std::vector<Table> tables = Analyses();
    ASSERT_GE(tables.size(), 1u);
    EXPECT_EQ(tables[0], Expect({
                             {"Thead/Function", "Steps", "Ram Accesses"},
                             {" C" + N(0), "20", "3"},
                             {nb(6) + " C::T" + N(1), "20", "3"},
                             {nb(12) + " C::W" + N(2), "20", "3"},
                             {nb(12) + " C::X&nbsp;&nbsp;&nbsp;<b>[excluded]</b>" + N(3), "30", "5"},
                             {nb(12) + " C::Both" + N(4), "9 (12)", "2 (4)"},
                             {nb(12) + " C::NoReturn" + N(5), "na (12)", "na (4)"},
                             {nb(12) + " C::NoEnd" + N(6), "7", "1"},
                             {nb(12) + " C::Loop" + N(7), "cna<br />loop", "cna<br />loop"},
                             {nb(12) + " C::Mac" + N(8), "cna<br />MAC", "cna<br />MAC"},
                             {nb(12) + " C::Unused" + N(9), "cna<br />unused", "cna<br />unused"},
                             {nb(12) + " C::Off" + N(10), "cna<br />Disabled", "cna<br />Disabled"},
                             {nb(12) + " C::Odd" + N(11), "cna", "cna"},
                             {" D" + N(12), "--", "--"},
                         }));
    const std::string page = Read("t_ana.html");
    // Row classes: the class, the table, the worst thread, a plain one; an excluded one is not the worst.
    for (const char* cell :
         {"<td  class=TableH1C1> C", "<td  class=TableH2C1>", "<td  class=TableBodyWcC1>",
          "<td  class=TableBodyC1>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
          "&nbsp;&nbsp; C::X"})
        EXPECT_NE(page.find(cell), std::string::npos) << cell;
    // Cuts out the text between the end of the first table and the next heading, so a note printed
    // under another section cannot satisfy the search.
    const std::string notes =
        page.substr(page.find("</table>"), page.find("<h3>Worst Case Latency") - page.find("</table>"));
    const char* expectedNotes[] = {
        "'cna' could not be analyzed",  "the number in parentheses is the Worst Case 'end'",
        "MAC-busy guidelines",          "'na' is used to denote",
        "[excluded] is used to denote", "WCTL disabled on the command line"};
    size_t at = 0;
    for (const char* note : expectedNotes) {
        // Searching from the previous hit enforces the order of the notes. After a miss the
        // position stays put, so one absent note does not make the later ones fail too.
        const size_t found = notes.find(note, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << note;
        at = found == std::string::npos ? at : found;
    }
}

TEST_F(Html_Test, AMacStatusAddsOnlyTheMacNote) {
    Wctl_Result mac;
    mac.kind = WCTL_THREAD;
    mac.className = "C";
    mac.threadName = "M";
    mac.status = WCTL_UNMARKED_MDU;
    optimizer->wctl.results = {mac};
    const std::vector<Table> tables = Analyses();
    ASSERT_GE(tables.size(), 1u);
    // Header plus one thread. The check must stop the test, because the lines below index row 1
    // directly.
    ASSERT_EQ(tables[0].size(), 2u);
    EXPECT_EQ(tables[0][1][1], "cna<br/>MAC");
    EXPECT_EQ(tables[0][1][2], "cna<br/>MAC");
    const std::string page = Read("t_ana.html");
    EXPECT_NE(page.find("MAC-busy guidelines"), std::string::npos);
    // The test above expects this note for its mix of results, so its absence here shows that the
    // notes follow from the results in the list and are not a fixed block.
    EXPECT_EQ(page.find("could not be analyzed"), std::string::npos);
    EXPECT_EQ(page.find("Note: for 'C' functions"), std::string::npos);
}

TEST_F(Html_Test, LatencyWithAndWithoutAConfiguration) {
    {
        const std::vector<Table> tables = Analyses();
        ASSERT_GE(tables.size(), 2u);
        // Without a configuration the table is still written, with its header row alone.
        EXPECT_EQ(tables[1], Expect({{"Channel/Function", "Priority", "WCTL*", "Max WCL", "Actual WCL"}}));
        const std::string page = Read("t_ana.html");
        // The long match ties the note to its place: straight after the table's page break and
        // directly before the source file section.
        EXPECT_NE(page.find("</table>\n\n</blockquote>\n<div style=\"page-break-after:always;\"> </div>\n\n"
                            "\n<small><p>Note: No System Configuration file was loaded (see "
                            "-sysConfig=&ltFileName&gt)</p></small>\n\n<h3>Source"),
                  std::string::npos)
            << page;
    }
    SystemConfig config;
    config.valid = true;
    config.clockMhz = 80;
    config.rate = 3;
    config.family = 0;
    auto channel = [&](int32_t engine, int32_t number, const char* name, int32_t priority) -> Sys_Channel& {
        // Channels of all engines share one array, indexed by engine times kChannels plus channel
        // number. The used list stores the same index, so both must be computed alike.
        Sys_Channel& c = config.channels[static_cast<size_t>(engine * SystemConfig::kChannels + number)];
        c.engine = engine;
        c.channel = number;
        c.used = true;
        c.name = name;
        c.priority = priority;
        config.used.push_back(engine * SystemConfig::kChannels + number);
        return c;
    };
    // Engine 1 is registered before engine 0 and is expected first, so rows follow the used list
    // and not the channel index. Engine numbers print as letters, 1 as B.
    Sys_Channel& pwm = channel(1, 3, "PWM", SYS_PRIORITY_HIGH);
    // Times are rounded to two decimals, 1.234 to "1.23 us", with steps and RAM accesses in small
    // print below. The channels that follow set no figures and show "-" in those columns.
    pwm.threadTime = 1.234;
    pwm.threadSteps = 40;
    pwm.threadRam = 3;
    pwm.maxLatency = 10;
    pwm.latency = 5.5;
    pwm.latencySteps = 120;
    pwm.latencyRam = 9;
    channel(0, 0, "GPIO", SYS_PRIORITY_MIDDLE);
    channel(0, 1, "A", SYS_PRIORITY_LOW);
    channel(0, 2, "B", SYS_PRIORITY_OFF);
    // 7 is none of the named priorities used above, and the row is expected to say INVALID instead
    // of failing.
    channel(0, 4, "C", 7);
    const std::vector<Table> tables = Analyses(&config);
    ASSERT_GE(tables.size(), 2u);
    const std::string k = "&nbsp;&nbsp;&nbsp;";
    EXPECT_EQ(tables[1],
              Expect({
                  {"Channel/Function", "Priority", "WCTL*", "Max WCL", "Actual WCL"},
                  {k + "Engine B,  Channel 3, PWM" + N(0), "High", "1.23 us<br><small>(40,3)</small>",
                   "10.00 us", "5.50 us<br><small>(120,9)</small>"},
                  {k + "Engine A,  Channel 0, GPIO" + N(1), "Middle", "-", "-", "-"},
                  {k + "Engine A,  Channel 1, A" + N(2), "Low", "-", "-", "-"},
                  {k + "Engine A,  Channel 2, B" + N(3), "Off", "-", "-", "-"},
                  {k + "Engine A,  Channel 4, C" + N(4), "INVALID", "-", "-", "-"},
              }));
    const std::string page = Read("t_ana.html");
    EXPECT_EQ(page.find("No System Configuration"), std::string::npos);
    EXPECT_NE(page.find("<li>System clock frequency: 80 MHz</li>\n\t<li>Ram Collision Rate (RCR): 3%</li>\n\t"
                        "<li>Processor family: 'Coldfire'</li>"),
              std::string::npos)
        << page;
}

TEST_F(Html_Test, SourceFilesByOpcodeCountThenTheTotal) {
    Tag(AT_SOURCE_FILE_BREAK, "a.c");
    for (int32_t i = 0; i < 10; ++i)
        Opcode(0x800 + 4 * i);
    Tag(AT_SOURCE_FILE_BREAK, "b.c");
    for (int32_t i = 0; i < 30; ++i)
        Opcode(0x900 + 4 * i);
    Tag(AT_NEW_UNIT, "/lib/folder/_global_error_handler.lib");
    // These are the lowest addresses but come last in the chain. They become the Start of the
    // TOTAL row, so the total takes the minimum and not the first file's address.
    Opcode(0x600);
    Opcode(0x604);
    // Back to a.c: one more opcode, above b.c's.
    Tag(AT_SOURCE_FILE_BREAK, "a.c");
    Opcode(0xA00);
    const std::vector<Table> tables = Analyses();
    ASSERT_GE(tables.size(), 3u);
    // Size follows the opcode count, not the address span: a.c has 10 + 1 opcodes, so 44 bytes,
    // although it reaches from 0x800 to 0xA00. b.c stops at 0x900 + 4 * 29 = 0x974. The library is
    // listed without its folder, and the total is 30 + 11 + 2 = 43 opcodes, or 172 bytes.
    EXPECT_EQ(tables[2], Expect({
                             {"File", "Opcodes", "Code Size (bytes)", "Start", "Stop"},
                             {"b.c", "30", "120", "0x900", "0x974"},
                             {"a.c", "11", "44", "0x800", "0xA00"},
                             {"_global_error_handler.lib", "2", "8", "0x600", "0x604"},
                             {"TOTAL", "43", "172", "0x600", "0xA00"},
                         }));
    EXPECT_NE(Read("t_ana.html")
                  .find("<small><p>Note:  The entry table is not included in the 'Code Size' "
                        "column.</p></small>"),
              std::string::npos);
}

TEST_F(Html_Test, AnOpcodeBeforeAnySourceFileIsFatal) {
    Opcode(0x800);
    std::string out;
    EXPECT_FATAL(optimizer->WriteSourceFileInfo(out), "Missing a source code file break!");
}

// A C thread of 4 bytes calls a function of 8 bytes, which calls one of 2 bytes.
TEST_F(Html_Test, TheCallTreeAddsEachCalleesStackToItsCallers) {
    Tag(AT_NEW_UNIT, "t.c");
    ASSERT_EQ(optimizer->SetUnitProducerId(1), 0);
    Tag(AT_SOURCE_FILE_BREAK, "t.c");
    Tag(AT_FUNCTION_START, "Cls");
    optimizer->Append()->atomKind = ATOM_PRELOAD;
    Label("_Cls_OV613E_Thr_");
    Atom* call1 = Opcode(0x800);
    Tag(AT_FUNCTION_END, "Cls");
    // Two unmangled threads inside one function: only the first is listed, with the function's name.
    Tag(AT_FUNCTION_START, "Plain");
    optimizer->Append()->atomKind = ATOM_PRELOAD;
    Label("P1");
    Opcode(0x804);
    Label("P2");
    Opcode(0x808);
    Tag(AT_FUNCTION_END, "Plain");
    Tag(AT_FUNCTION_START, "F1");
    Atom* f1 = Label("F1", true);
    Atom* call2 = Opcode(0x80C);
    Tag(AT_FUNCTION_END, "F1");
    Tag(AT_FUNCTION_START, "F2");
    Atom* f2 = Label("F2", true);
    Opcode(0x810);
    Tag(AT_FUNCTION_END, "F2");
    // Paths are added last because they need both ends, and the called functions stand later in
    // the chain than their callers.
    Atom::AddPath(EP_CALL, call1, f1, 0, nullptr);
    Atom::AddPath(EP_CALL, call2, f2, 0, nullptr);
    StackUsage("_Cls_OV613E_Thr_", 4);
    StackUsage("P1", 1);
    StackUsage("F1", 8);
    StackUsage("F2", 2);
    // Must be read before the page is written, since writing the rows advances the counter.
    const int32_t n = Optimizer::commentCounter;
    const std::vector<Table> tables = Analyses();
    ASSERT_GE(tables.size(), 4u);
    const std::string k = "&nbsp;&nbsp;&nbsp;";
    // Callee rows show the depth reached on the way down: 4 + 8 = 12 at F1 and 12 + 2 = 14 at F2.
    // The thread row shows the deepest total below it, 14. Its number is lower than its class's,
    // so the thread's key is made first even though the class row is printed above it.
    EXPECT_EQ(tables[3], Expect({
                             {"Thead/Function", "Stack for Locals and Calls", "Max. Stack Depth"},
                             {"Cls" + N(n + 1), "&nbsp;", "&nbsp;"},
                             {k + "Thr" + N(n), "4", "14"},
                             {k + k + "F1" + N(n + 2), "8", "12"},
                             {k + k + k + "F2" + N(n + 3), "2", "14"},
                             {"Plain" + N(n + 4), "1", "1"},
                         }));
    EXPECT_NE(Read("t_ana.html").find("<h3>Call Tree (max stack is 14 bytes)</h3>"), std::string::npos);
    // Starts at -1 so that a call which leaves the size untouched cannot pass. The result has to
    // agree with the maximum in the page's heading.
    int32_t size = -1;
    EXPECT_EQ(optimizer->GetStackSize(size), 0);
    EXPECT_EQ(size, 14);
}

TEST_F(Html_Test, StackSizeWithoutTheAnalysesAndWhenItCannotBeWorkedOut) {
    // No stack use with the optimiser and the analyses off: 0 and no warning.
    linker.optimizationMode = LINK_OPT_DISABLED;
    linker.analyses = false;
    int32_t size = -1;
    EXPECT_EQ(optimizer->GetStackSize(size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(console.find("22053"), std::string::npos) << console;
    // A C thread whose stack usage nobody recorded: 54071 once, however often the size is asked.
    linker.analyses = true;
    Tag(AT_NEW_UNIT, "t.c");
    ASSERT_EQ(optimizer->SetUnitProducerId(1), 0);
    Label("Lost");
    // The failure is returned each time, while the message is expected once. The page written next
    // still succeeds with 0, just without its last section.
    EXPECT_EQ(optimizer->GetStackSize(size), 1);
    EXPECT_EQ(optimizer->GetStackSize(size), 1);
    EXPECT_EQ(optimizer->WriteAnalysesHtml(Path("t_ana.html").c_str(), "t", nullptr), 0);
    size_t count = 0;
    // Moving on by one character after a hit lets the next search find a later occurrence instead
    // of the same one again.
    for (size_t at = 0; (at = console.find("54071", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 1u) << console;
    EXPECT_NE(console.find("Unable to calculate the stack usage"), std::string::npos);
    // The page has no call tree then.
    EXPECT_EQ(Read("t_ana.html").find("Call Tree"), std::string::npos);
}

TEST_F(Html_Test, AnAnalysesFileThatCannotBeOpenedFailsWith59585) {
    // The parent folder does not exist, so opening the file for writing fails.
    EXPECT_EQ(optimizer->WriteAnalysesHtml(Path("missing/folder/t_ana.html").c_str(), "t", nullptr), 1);
    EXPECT_NE(console.find("59585"), std::string::npos) << console;
    EXPECT_NE(console.find("Unable to open the Analyses File, \"" + Path("missing/folder/t_ana.html") + "\""),
              std::string::npos)
        << console;
    EXPECT_EQ(linker.errorCount, 1);
    // A full device fails the write or the close.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        // Without this the 59585 from the first failure would satisfy the search below.
        console.clear();
        EXPECT_EQ(optimizer->WriteAnalysesHtml("/dev/full", "t", nullptr), 1);
        EXPECT_NE(console.find("59585"), std::string::npos) << console;
    }
}

TEST_F(Html_Test, AddStatRowsAndTheColumnCountOfTheFirstRow) {
    // Values land in a row chosen by type and key. "y" joins the first row as its fourth cell
    // although "other" was added in between, so the search covers earlier rows and not just the
    // last one.
    Optimizer::Stat_List list;
    for (const char* v : {"1", "2", "3"})
        Optimizer::HtmlAddStatStr(v, list, 12, "k");
    Optimizer::HtmlAddStatStr("x", list, 12, "other");
    Optimizer::HtmlAddStatStr("y", list, 12, "k");
    Optimizer::HtmlAddStatStr("z", list, 9, nullptr);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].size(), 4u);
    EXPECT_EQ(list[0][3].value, "y");
    EXPECT_EQ(list[1].size(), 1u);
    EXPECT_EQ(list[2][0].title, "Busy Cells");
    // A value is cut to 99 characters.
    EXPECT_EQ(Optimizer::HtmlAddStatStr(std::string(150, 'v').c_str(), list, 9, nullptr)->value.size(), 99u);

    // With no key the type alone separates the rows. The first row has two values, so two narrow
    // columns are declared, and the three values of the second row do not add another.
    Optimizer::Stat_List two;
    Optimizer::HtmlAddStatStr("a", two, 1, nullptr);
    Optimizer::HtmlAddStatStr("b", two, 1, nullptr);
    for (const char* v : {"c", "d", "e"})
        Optimizer::HtmlAddStatStr(v, two, 2, nullptr);
    std::string out;
    EXPECT_EQ(Optimizer::WriteStatTable(out, two, "_K_OV613E_m_", true), 0);
    EXPECT_EQ(out,
              "<h3>Statistics for K::m</h3>\n<blockquote>\n<table border=1 cellpadding=0 cellspacing=0>\n\n"
              "\t<col width=400 align=left>\n\t<col width=75 align=center>\n\t<col width=75 align=center>\n"
              "\t<tr>\n\t\t<td   class=Normal>Opcodes</td>\n\t\t<td   class=Normal>a</td>\n"
              "\t\t<td   class=Normal>b</td>\n\t</tr>\n\n"
              "\t<tr>\n\t\t<td   class=Normal>Sub Instructions - Total</td>\n\t\t<td   class=Normal>c</td>\n"
              "\t\t<td   class=Normal>d</td>\n\t\t<td   class=Normal>e</td>\n\t</tr>\n\n"
              "</table>\n\n</blockquote>\n<div style=\"page-break-after:always;\"> </div>\n\n");
    // A null value and a type of 24 are both refused with a fatal error that names the function
    // concerned.
    EXPECT_FATAL(Optimizer::HtmlAddStatStr(nullptr, two, 1, nullptr), "Optimizer::HtmlAddStatStr()");
    EXPECT_FATAL(Optimizer::AddStat(two, 24, nullptr), "Optimizer::AddStat()");
}

TEST_F(Html_Test, CellsAndIndentedKeys) {
    struct Case {
        const char* cls;
        const char* value;
        bool two, demangle, bold;
        const char* expected;
    };
    // The class text is pasted in as it stands, so a leading space in it shows up in the cell, and
    // an empty one falls back to Normal. Demangling keeps just the last part, Run, and leaves a
    // name that is not mangled unchanged.
    const Case cases[] = {
        {"", "v", false, false, false, "\t\t<td   class=Normal>v</td>\n"},
        {" class=Busy", "Rd", false, false, false, "\t\t<td   class=Busy>Rd</td>\n"},
        {"class=TableTitle", "T", true, false, true, "\t\t<td colspan=2 class=TableTitle><b>T</b></td>\n"},
        {"", "_Pwm_OV613E_Run_", false, true, false, "\t\t<td   class=Normal>Run</td>\n"},
        {"", "_Pwm_OV613E_Run_", false, false, false, "\t\t<td   class=Normal>_Pwm_OV613E_Run_</td>\n"},
        {"", "plain", false, true, false, "\t\t<td   class=Normal>plain</td>\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        Optimizer::WriteHtmlCell(c.cls, c.value, out, c.two, c.demangle, c.bold);
        EXPECT_EQ(out, c.expected) << c.value;
    }
    const int32_t n = Optimizer::commentCounter;
    std::string key;
    // Each level adds three spaces, so level 2 gives six. The second call passes the same string,
    // still filled, and expects only the new key, so the text is replaced and not appended, while
    // the counter moves on by one.
    Optimizer::FormatIndentedKey(key, 2, "f");
    EXPECT_EQ(key, "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;f" + N(n));
    Optimizer::FormatIndentedKey(key, 0, "f");
    EXPECT_EQ(key, "f" + N(n + 1));
}

} // namespace
