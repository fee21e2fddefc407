// The linker's numbered messages in the test process: prefixes, ids, position modes, counting, strict
// mode, disabled warnings, suppression classes, analysis problems, verbosity and fatal messages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/link/ETpuLinker.h"

namespace {

// The callback holds this object's address and appends each piece of output to its console string,
// so a Captured must stay where it was built: a copied or moved one would keep writing to the
// first object's string.
struct Captured {
    ETpuLinker linker;
    std::string console;
    Captured() {
        linker.SetConsole([this](std::string_view text) { console.append(text); });
    }
};

TEST(ETpuLinker, DefaultsOfTheRunState) {
    ETpuLinker l;
    EXPECT_EQ(l.globalMnemonic, "_");
    EXPECT_EQ(l.instructionFamily, 178);
    EXPECT_EQ(l.targetVariant, 0);
    EXPECT_EQ(l.verbosity, 5);
    EXPECT_EQ(l.suppress, 0u);
    EXPECT_EQ(l.optimizationMode, 0);
    EXPECT_TRUE(l.analyses);
    EXPECT_FALSE(l.optimizationReport);
    EXPECT_TRUE(l.errorLib);
    EXPECT_FALSE(l.strict);
    // The same -3 comes back below as the line of a label that isn't found, and messages reported
    // with these defaults carry no position.
    EXPECT_EQ(l.currentObjectLine, -3);
    EXPECT_EQ(l.currentSourceLine, -3);
    EXPECT_FALSE(l.fillOpcodeGiven);
    EXPECT_EQ(l.fillOpcode, 0x12345678u);
    // The target keeps references to this linker and its symbol table, so the addresses are
    // compared rather than the contents.
    EXPECT_EQ(&l.target.linker, &l);
    EXPECT_EQ(&l.target.symbols, &l.symbols);
    EXPECT_EQ(l.target.entryTable.base, 0);
    // A sample, not a full scan: it reads marks 0, 4099, 8198 and so on. The odd step keeps the
    // samples from all falling on the same alignment.
    for (size_t a = 0; a < kLinkCodeAddressSpace; a += 4099)
        EXPECT_EQ(l.codeAddressMarks[a], 0) << a;
    // The entry-table registry's link: nothing quiet while the pass log is off, no label yet.
    EXPECT_TRUE(l.IsQuiet());
    l.passLog = true;
    EXPECT_FALSE(l.IsQuiet());
    l.entryTableBase = 0x800;
    EXPECT_EQ(l.EntryTableBase(), 0x800u);
    // Both outputs start at 0, a value the failed lookup doesn't return, so the checks prove that
    // FindLabelSrcPos overwrites them even when it returns 1 for an unknown label.
    int32_t line = 0;
    int32_t address = 0;
    File_Name file;
    EXPECT_EQ(l.FindLabelSrcPos(line, "Start", address, file), 1);
    EXPECT_EQ(line, -3);
    EXPECT_EQ(address, -1);
}

// Each row is one call with its settings, the exact console text and the counters afterwards. Ids
// are padded to five digits, so 7 prints as [00007], while -1 and 0 print no brackets.
TEST(ETpuLinker, MessageLinesAndWhatTheyCount) {
    struct Case {
        const char* name;
        int32_t id;
        int32_t severity;
        // Selects the position put before the text: 0 for none, 1 for the current source file and
        // line, 2 for the current object line and file.
        int32_t mode;
        // Strict mode turns a warning's returned severity from 2 into 1 and counts it as an error,
        // but the printed prefix stays "LINK Warning".
        bool strict;
        uint32_t suppress;
        // A listed id drops the warning before it is printed or counted, in strict mode too.
        // Suppression differs for errors: a suppressed error is hidden yet still raises
        // errorCount.
        std::vector<int32_t> disabled;
        int32_t applied; // the severity returned
        std::string console;
        int32_t errors;
        int32_t warnings;
        // Changes when a message with an id is counted. Info 345 leaves it at 0, and so does the
        // error without an id, although that one raises errorCount.
        int32_t lastId;
    };
    const Case cases[] = {
        {"error", 12345, 1, 0, false, 0, {}, 1, "   LINK ERROR [12345] text 7\n", 1, 0, 12345},
        {"warning", 23456, 2, 0, false, 0, {}, 2, "   LINK Warning [23456] text 7\n", 0, 1, 23456},
        {"small id", 7, 2, 0, false, 0, {}, 2, "   LINK Warning [00007] text 7\n", 0, 1, 7},
        {"info without id", -1, 3, 0, false, 0, {}, 3, "   text 7\n", 0, 0, 0},
        {"info with id", 345, 3, 0, false, 0, {}, 3, "   LINK Info [00345] text 7\n", 0, 0, 0},
        {"error without id", 0, 1, 0, false, 0, {}, 1, "   LINK ERROR text 7\n", 1, 0, 0},
        {"strict warning", 23456, 2, 0, true, 0, {}, 1, "   LINK Warning [23456] text 7\n", 1, 0, 23456},
        {"disabled warning", 23456, 2, 0, false, 0, {1, 23456}, 2, "", 0, 0, 0},
        {"disabled in strict mode", 23456, 2, 0, true, 0, {23456}, 2, "", 0, 0, 0},
        {"another id disabled",
         23456,
         2,
         0,
         false,
         0,
         {23457},
         2,
         "   LINK Warning [23456] text 7\n",
         0,
         1,
         23456},
        {"suppressed warning", 23456, 2, 0, false, LINK_SUPPRESS_WARNING, {}, 2, "", 0, 0, 0},
        // A strict warning counts with the errors: only the ERROR class hides it.
        {"strict warning, warnings hidden",
         23456,
         2,
         0,
         true,
         LINK_SUPPRESS_WARNING,
         {},
         1,
         "   LINK Warning [23456] text 7\n",
         1,
         0,
         23456},
        {"strict warning, errors hidden", 23456, 2, 0, true, LINK_SUPPRESS_ERROR, {}, 1, "", 1, 0, 23456},
        {"suppressed error still counts", 12345, 1, 0, false, LINK_SUPPRESS_ERROR, {}, 1, "", 1, 0, 12345},
        {"error, warnings hidden",
         12345,
         1,
         0,
         false,
         LINK_SUPPRESS_WARNING,
         {},
         1,
         "   LINK ERROR [12345] text 7\n",
         1,
         0,
         12345},
        {"source position",
         12345,
         1,
         1,
         false,
         0,
         {},
         1,
         "   LINK ERROR [12345] file \"src/pwm.c\" line 44: text 7\n",
         1,
         0,
         12345},
        {"info at a source position",
         -1,
         3,
         1,
         false,
         0,
         {},
         3,
         "   LINK Info file \"src/pwm.c\" line 44: text 7\n",
         0,
         0,
         0},
        {"object position",
         12345,
         1,
         2,
         false,
         0,
         {},
         1,
         "   LINK ERROR [12345]  line 9, file pwm.eao: text 7\n",
         1,
         0,
         12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh linker for each row keeps counters, disabled ids and console text from leaking
        // into the next one.
        Captured k;
        k.linker.strict = c.strict;
        k.linker.suppress = c.suppress;
        for (int32_t id : c.disabled)
            k.linker.AddDisabledWarning(id);
        // Both positions are filled in for every row, so the rows with mode 0 also prove that a
        // known position isn't printed unless the mode asks for it.
        k.linker.currentSourceFile.set("src/pwm.c");
        k.linker.currentSourceLine = 44;
        k.linker.currentObjectFile.set("pwm.eao");
        k.linker.currentObjectLine = 9;
        EXPECT_EQ(k.linker.ReportLinkMessage(c.id, c.severity, c.mode, "text %d", 7), c.applied);
        EXPECT_EQ(k.console, c.console);
        EXPECT_EQ(k.linker.errorCount, c.errors);
        EXPECT_EQ(k.linker.warningCount, c.warnings);
        EXPECT_EQ(k.linker.lastCountedId, c.lastId);
    }
}

// A position needs both a file and a line. The first two calls ask for one while the linker still
// has its defaults; the last two each lack one half, and the half that is known is dropped as
// well.
TEST(ETpuLinker, PositionsAreLeftOutWithoutAFileOrLine) {
    Captured k;
    EXPECT_EQ(k.linker.ReportLinkMessage(11111, 1, LINK_POS_SOURCE, "a"), 1);
    EXPECT_EQ(k.linker.ReportLinkMessage(11111, 1, LINK_POS_OBJECT, "b"), 1);
    File_Name file;
    file.set("x.c");
    k.linker.ReportLinkMessageAtFile(11111, 2, file, kLinkNoLine, "c");
    k.linker.ReportLinkMessageAtFile(11111, 2, File_Name(), 5, "d");
    EXPECT_EQ(k.console, "   LINK ERROR [11111] a\n   LINK ERROR [11111] b\n   LINK Warning [11111] c\n"
                         "   LINK Warning [11111] d\n");
}

// The path holds %s and %n. Were it pasted into the format string, %s would consume the caller's
// arguments and %n would write through one of them; the expected lines show it verbatim.
TEST(ETpuLinker, AFileInTheMessageIsNeverReadAsAFormat) {
    Captured k;
    File_Name file;
    file.set("100%s%n.c");
    // The expected text is built from path() rather than the literal, so it follows whatever form
    // File_Name stores.
    const std::string path = file.path();
    k.linker.ReportLinkMessageAtFile(22222, 1, file, 3, "Thread %s of %d", "x", 7);
    k.linker.ReportLinkMessageAtLine(22222, 2, file, 4, "Label %s", "L");
    // This variant takes no severity and reports an error. With the first call that makes two
    // errors; the AtLine call between them is a warning.
    k.linker.ReportLinkMessageAtFile2(22222, file, 5, "%s %s %s", "a", "b", "c");
    EXPECT_EQ(k.console, "   LINK ERROR [22222] file \"" + path +
                             "\" line 3:  Thread x of 7\n"
                             "   LINK Warning [22222] file \"" +
                             path +
                             "\" line 4:  Label L\n"
                             "   LINK ERROR [22222] file \"" +
                             path + "\" line 5:  a b c\n");
    EXPECT_EQ(k.linker.errorCount, 2);
}

// An opcode's own source position is used when it has one and left out otherwise.
// ReportAtomMessage takes no severity: it reports an analysis problem, so its outcome depends on
// the optimization and analysis settings.
TEST(ETpuLinker, MessagesAtAnOpcode) {
    Captured k;
    ETpuOpcode placed;
    placed.SetSourcePosition("src/pwm.c", 17, 0);
    const ETpuOpcode unplaced;
    EXPECT_EQ(k.linker.ReportOpcodeMessage(placed, 53678, LINK_WARNING, "Forced %s", "opcode"), 2);
    EXPECT_EQ(k.linker.ReportOpcodeMessage(unplaced, 53678, LINK_WARNING, "Forced %s", "opcode"), 2);
    EXPECT_EQ(k.linker.ReportAtomMessage(placed, 31327, "Code contains %s", "Hard-coded opcodes"), 1);
    // Both settings have to be off before the same kind of message turns into a plain, uncounted
    // line; that is why errorCount stays at 1 below.
    k.linker.optimizationMode = LINK_OPT_DISABLED;
    k.linker.analyses = false;
    EXPECT_EQ(k.linker.ReportAtomMessage(unplaced, 31327, "quiet"), LINK_ANALYSIS);
    EXPECT_EQ(k.console,
              "   LINK Warning [53678] file \"src/pwm.c\" line 17:  Forced opcode\n"
              "   LINK Warning [53678] Forced opcode\n"
              "   LINK ERROR [31327] file \"src/pwm.c\" line 17:  Code contains Hard-coded opcodes\n"
              "      (This problem makes it impossible to analyze and prevents optimization, try "
              "disabling?) \n"
              "   [31327] quiet\n");
    EXPECT_EQ(k.linker.errorCount, 1);
    EXPECT_EQ(k.linker.warningCount, 2);
}

// 20000 characters would overrun a modest fixed buffer. The closing "!" in the second call shows
// that the end of the text survives when a position is put in front.
TEST(ETpuLinker, LongMessagesStayWhole) {
    Captured k;
    const std::string text(20000, 'm');
    File_Name file;
    file.set("x.c");
    k.linker.ReportLinkMessage(1, 1, 0, "%s", text.c_str());
    k.linker.ReportLinkMessageAtFile(1, 1, file, 2, "%s!", text.c_str());
    EXPECT_EQ(k.console, "   LINK ERROR [00001] " + text +
                             "\n   LINK ERROR [00001] file \"x.c\" line 2:  " + text + "!\n");
}

// An analysis problem becomes an error with an extra note while either optimization or the
// analyses are on. With both off, the severity comes back unchanged as 4.
TEST(ETpuLinker, AnalysisProblemsBothWays) {
    struct Case {
        int32_t optimizationMode;
        bool analyses;
        int32_t applied;
        std::string console;
        int32_t errors;
    };
    const std::string note =
        "      (This problem makes it impossible to analyze and prevents optimization, try disabling?) \n";
    const Case cases[] = {
        {LINK_OPT_NORMAL, true, 1, "   LINK ERROR [31327] hard\n" + note, 1},
        {LINK_OPT_DISABLED, true, 1, "   LINK ERROR [31327] hard\n" + note, 1},
        {LINK_OPT_DEBUG, false, 1, "   LINK ERROR [31327] hard\n" + note, 1},
        // Nothing is analysed or optimised: a plain line, not counted.
        {LINK_OPT_DISABLED, false, 4, "   [31327] hard\n", 0},
    };
    for (const Case& c : cases) {
        Captured k;
        k.linker.optimizationMode = c.optimizationMode;
        k.linker.analyses = c.analyses;
        // The applied column serves twice: 1 means an analysis was running and the problem became
        // an error, 4 means none was.
        EXPECT_EQ(k.linker.IsAnalysisRunning(), c.applied == 1);
        EXPECT_EQ(k.linker.ReportLinkMessage(31327, LINK_ANALYSIS, 0, "hard"), c.applied);
        EXPECT_EQ(k.console, c.console);
        EXPECT_EQ(k.linker.errorCount, c.errors);
    }
}

// Verbosity gates the printing, not the counting. The linker's defaults leave the analyses on, so
// the third message counts as an error: 12345 and 31327 make two, 23456 is the one warning.
TEST(ETpuLinker, LowVerbosityPrintsNothingButStillCounts) {
    for (int32_t verbosity : {0, 1}) {
        Captured k;
        k.linker.verbosity = verbosity;
        k.linker.ReportLinkMessage(12345, 1, 0, "e");
        k.linker.ReportLinkMessage(23456, 2, 0, "w");
        k.linker.ReportLinkMessage(31327, LINK_ANALYSIS, 0, "a");
        EXPECT_EQ(k.console, "");
        EXPECT_EQ(k.linker.errorCount, 2);
        EXPECT_EQ(k.linker.warningCount, 1);
    }
    // The other side of the boundary: 2 is enough for an error to be printed.
    Captured two;
    two.linker.verbosity = 2;
    two.linker.ReportLinkMessage(12345, 1, 0, "e");
    EXPECT_EQ(two.console, "   LINK ERROR [12345] e\n");
}

// Calls made through Linker_Link take the severity before the id, the reverse of the linker's own
// ReportLinkMessage. They return 1 when the message counted as an error and 0 for a plain warning,
// not the severity.
TEST(ETpuLinker, TheEntryTableRegistrysMessagesCountAlike) {
    Captured k;
    k.linker.strict = true;
    // The reference type selects the overload. Severity and id are both integers, so the same
    // arguments passed to k.linker directly could compile with their meanings swapped.
    Linker_Link& link = k.linker;
    File_Name file;
    file.set("t.c");
    EXPECT_EQ(link.ReportLinkMessage(LINK_WARNING, 20422, "Thread %s", "x"), 1);
    EXPECT_EQ(link.ReportLinkMessageAtFile(file, 8, LINK_ERROR, 61323, "%s::%s", "A", "B"), 1);
    k.linker.strict = false;
    EXPECT_EQ(link.ReportLinkMessage(LINK_WARNING, 20423, "w"), 0);
    EXPECT_EQ(k.console,
              "   LINK Warning [20422] Thread x\n   LINK ERROR [61323] file \"t.c\" line 8:  A::B\n"
              "   LINK Warning [20423] w\n");
    // The strict warning 20422 and the error 61323 make two; 20423 came after strict was switched
    // off and is the single warning.
    EXPECT_EQ(k.linker.errorCount, 2);
    EXPECT_EQ(k.linker.warningCount, 1);
    EXPECT_EQ(k.linker.lastCountedId, 20423);
}

// The death test matches what the child writes to stderr, so dup2 first sends stdout there. If the
// call came back, the child would print "returned" and exit with 0, failing both the pattern and
// the exit code.
TEST(ETpuLinkerDeathTest, AFatalMessageEndsTheProcess) {
    // At verbosity 0 the output must be empty, yet the process still has to end with code 1.
    for (int32_t verbosity : {5, 0}) {
        EXPECT_EXIT(
            {
                dup2(2, 1);
                ETpuLinker l;
                l.verbosity = verbosity;
                l.ReportLinkMessage(45678, LINK_FATAL, 0, "out of %s", "luck");
                std::fprintf(stderr, "returned\n");
                std::exit(0);
            },
            testing::ExitedWithCode(1), verbosity ? "^   LINK FATAL \\[45678\\] out of luck\n$" : "^$")
            << verbosity;
    }
}

} // namespace
