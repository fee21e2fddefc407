// The channel function in both of its forms and the pragma corpus through the built ZELT_cc: the
// messages, object text and intermediate trees against their expected files, the object read back by
// the object reader, and in-process the entry tables that both forms make.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/tests/Cc_Pragma_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

std::string Messages(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        if (l.find("CC ERROR [") != std::string::npos || l.find("CC WARNING [") != std::string::npos)
            out += l + "\n";
    return out;
}

// The object text without the line that names the folder it was compiled in.
std::string WithoutFolder(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.rfind(".compdir", 0) != 0)
            out += l + "\n";
    return out;
}

// The object without what verbosity 9 adds: the registers around each node and each line's source.
std::string WithoutRegisterTrace(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("//  PRE (", 0) == 0 || l.rfind("// POST (", 0) == 0)
            continue;
        const size_t source = l.find("\t\t//cs[");
        out += (source == std::string::npos ? l : l.substr(0, source)) + "\n";
    }
    return out;
}

struct Recorder : Eao_Handler {
    void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + " " + detail);
    }
    std::vector<Eao_Directive> directives;
    std::vector<std::string> stops;
};

class Entry_Pragma_Corpus : public Cc_Folder_Test {};

TEST_F(Entry_Pragma_Corpus, MessagesObjectTextAndTreesMatchTheirExpectedFiles) {
    for (const char* stem : {"entry_etpuc", "entry_class", "pragma_all"}) {
        SCOPED_TRACE(stem);
        const std::string source = std::string(stem) + ".c";
        Write(source, ReadData("corpus/" + source));
        const Cc_Run run = Run({"-verb=9", "-target=ETPU2", source});
        const std::string expected = std::string("corpus/expected/") + stem;
        EXPECT_EQ(Messages(run.lines), ReadData(expected + "_messages.txt")) << run.console;
        EXPECT_EQ(WithoutFolder(Read(std::string(stem) + ".eao")), ReadData(expected + "_eao.txt"));
        EXPECT_EQ(Read(std::string(stem) + "_ITree.txt"), ReadData(expected + "_ITree.txt"));
    }
}

// Below the verbosity of the dumps the parse gives each finished declaration's syntax nodes back:
// the messages are still those expected, and the exit code and a kept object those of a run that
// kept the whole tree.
TEST_F(Entry_Pragma_Corpus, WithoutTheDumpsTheSameMessagesExitCodeAndObject) {
    for (const char* stem : {"entry_etpuc", "entry_class", "pragma_all", "init_forms", "stmt_forms",
                             "init_refused", "stmt_refused"}) {
        SCOPED_TRACE(stem);
        const std::string source = std::string(stem) + ".c";
        Write(source, ReadData("corpus/" + source));
        const Cc_Run kept = Run({"-verb=9", "-target=ETPU2", source, "-out=kept.eao"});
        const Cc_Run dropped = Run({"-verb=8", "-target=ETPU2", source, "-out=dropped.eao"});
        EXPECT_EQ(Messages(dropped.lines), ReadData(std::string("corpus/expected/") + stem + "_messages.txt"))
            << dropped.console;
        EXPECT_EQ(dropped.code, kept.code);
        if (dropped.code == 0)
            EXPECT_EQ(WithoutRegisterTrace(Read("dropped.eao")), WithoutRegisterTrace(Read("kept.eao")));
        else
            EXPECT_FALSE(Exists("dropped.eao"));
    }
}

TEST_F(Entry_Pragma_Corpus, ThePragmaDirectivesReadBackThroughTheObjectReader) {
    Write("pragma_all.c", ReadData("corpus/pragma_all.c"));
    Run({"-verb=9", "-target=ETPU2", "pragma_all.c"});
    Recorder r;
    // The directives the pragmas wrote: from the first line directive to the next file directive.
    const std::string object = Read("pragma_all.eao");
    const size_t from = object.find(".line ");
    const size_t to = object.find(".file ", from);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(Eao_Reader::Read(object.substr(from, to - from), r), 0);
    EXPECT_EQ(r.stops, std::vector<std::string>{});
    std::map<int32_t, std::vector<std::vector<Eao_Value>>> byForm;
    for (const Eao_Directive& d : r.directives)
        byForm[d.form].push_back(d.arguments);
    using Args = std::vector<std::vector<Eao_Value>>;
    EXPECT_EQ(byForm[EAO_VERIFY_WCTL_THREAD],
              (Args{{Eao_Value("Uart"), Eao_Value("Receive"), Eao_Value(20), Eao_Value(3)}}));
    EXPECT_EQ(byForm[EAO_VERIFY_WCTL], (Args{{Eao_Value("Uart"), Eao_Value(40), Eao_Value(5)}}));
    EXPECT_EQ(byForm[EAO_FORCE_WCTL_THREAD],
              (Args{{Eao_Value("Uart"), Eao_Value("Send"), Eao_Value(12), Eao_Value(2)}}));
    EXPECT_EQ(byForm[EAO_EXCLUDE_WCTL], (Args{{Eao_Value("_Uart_OV613E_Idle_")}}));
    EXPECT_EQ(byForm[EAO_VERIFY_MEM_SIZE], (Args{{Eao_Value("DATA"), Eao_Value(40)}}));
    EXPECT_EQ(byForm[EAO_VERIFY_CODE_SIZE], (Args{{Eao_Value("_Uart_OV613E_Receive_"), Eao_Value(64)}}));
    EXPECT_EQ(byForm[EAO_OPT_DISABLE], (Args{{Eao_Value(0x8CDD)}}));
    EXPECT_EQ(byForm[EAO_PRAGMAWRITE], (Args{{Eao_Value("h, (uart defines; text;);", EAO_TEXT)}}));
    // The doubled quote of the name and the value's quotes and backslash stay escaped inside their
    // strings: neither string ends early.
    EXPECT_EQ(byForm[EAO_PRAGMAAUTODEFMACRO], (Args{{Eao_Value("UART_\\\"BAUD", EAO_STRING),
                                                     Eao_Value(" 9600 \\\"8N1\\\" \\\\ 2", EAO_STRING)}}));
    EXPECT_EQ(byForm[EAO_PRAGMAAUTODEFTEXT], (Args{{Eao_Value("#define UART_CHANNELS 2", EAO_STRING)}}));
}

// In-process: the source's tables, each entry as "thread m<matches> p<preload>" with the thread
// named by its place among the table's threads, so labels and class threads compare.
// The scanner reads preprocessed text: the corpus's comments go first.
std::string WithoutComments(std::string text) {
    for (size_t open = text.find("/*"); open != std::string::npos; open = text.find("/*", open)) {
        const size_t close = text.find("*/", open);
        if (close == std::string::npos)
            break;
        for (size_t i = open; i < close + 2; ++i)
            if (text[i] != '\n')
                text[i] = ' ';
    }
    return text;
}

std::vector<std::string> Entries(const std::string& source, std::string& console, int32_t& tables) {
    const Cc_Pragma_Run run =
        CompileWithPragmas(WithoutComments(source), [](ParseHelper& h) { h.settings.targetCode = 4; });
    console = run.console;
    tables = cc::EntryTableCount(*run.helper);
    std::vector<std::string> out;
    if (tables < 1)
        return out;
    const cc::Cc_Entry_Table_Record& table = run.helper->entryTables.tables[0];
    std::map<std::string, int> order;
    for (const cc::Cc_Entry& e : table.entries) {
        const int n = order.emplace(e.thread, static_cast<int>(order.size())).first->second;
        out.push_back("t" + std::to_string(n) + " m" + std::to_string(e.matchesEnabled) + " p" +
                      std::to_string(e.preload) + (e.defined ? "" : " undefined"));
    }
    out.push_back("type " + std::to_string(table.type) + " pin " + std::to_string(table.pinDirection) +
                  " cfsr " + std::to_string(table.cfsr));
    return out;
}

TEST(Entry_Pragma_Corpus_In_Process, BothFormsOfTheChannelFunctionGiveTheSame32Entries) {
    std::string etpucConsole;
    std::string classConsole;
    int32_t etpucTables = 0;
    int32_t classTables = 0;
    const std::vector<std::string> etpuc =
        Entries(ReadData("corpus/entry_etpuc.c"), etpucConsole, etpucTables);
    const std::vector<std::string> enhanced =
        Entries(ReadData("corpus/entry_class.c"), classConsole, classTables);
    EXPECT_EQ(etpucTables, 1) << etpucConsole;
    EXPECT_EQ(classTables, 1) << classConsole;
    ASSERT_EQ(etpuc.size(), 33u) << etpucConsole;
    EXPECT_EQ(etpuc, enhanced) << classConsole;
    // Init has matches disabled, MatchA preloads the high pair; CFSR 5 and an output pin in both.
    EXPECT_EQ(etpuc[0], "t0 m0 p0");
    EXPECT_EQ(etpuc[16], "t6 m1 p2");
    EXPECT_EQ(etpuc[32], "type 1 pin 2 cfsr 5");
}

} // namespace
