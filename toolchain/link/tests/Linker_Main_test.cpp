// The entry in the test process with passes that record their calls: the order of the passes and their
// guards, what a failing pass skips, the options that only the passes see, the summary in each form and
// verbosity, and the dual-eTPU check on symbol tables the test builds.

#include <unistd.h>

#include <functional>
#include <map>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::MessageIds;

// The script and the log of one test. Both maps are keyed by the full recorded text, arguments
// included, so "loadObject a.eao" can fail while "loadObject b.eao" succeeds.
struct Recorder {
    std::vector<std::string> calls;
    std::map<std::string, int32_t> results;
    std::map<std::string, std::function<void(Link_Run&)>> actions;
};
// The lambdas in kRecording capture nothing, so they reach the current test's recorder through
// this pointer. It is valid only between the fixture's SetUp and TearDown.
Recorder* g_recorder = nullptr;

// Logs the call first, then runs its action, then looks up its result. The action can thus change
// the run or report messages before the pass returns, and a pass without a scripted result returns
// 0, which counts as success.
int32_t Record(const std::string& name, Link_Run& run) {
    g_recorder->calls.push_back(name);
    if (auto action = g_recorder->actions.find(name); action != g_recorder->actions.end())
        action->second(run);
    auto result = g_recorder->results.find(name);
    return result == g_recorder->results.end() ? 0 : result->second;
}

// Works on a copy because strip_dir changes its object. Dropping the directory keeps the random
// temporary folder out of the expected call lists.
std::string Base(const File_Name& f) {
    File_Name name;
    name.copy(f);
    name.strip_dir();
    return name.path();
}

// The recorded name is the macro argument turned into text, so the expected lists must spell it
// exactly as it stands in kRecording.
#define PASS(n) [](Link_Run& r) { return Record(#n, r); }
// The stage number becomes part of the name: the two calls of one pass are told apart as
// "globalMemoryCheck 1" and "globalMemoryCheck 2".
#define STAGE(n) [](Link_Run& r, int32_t s) { return Record(#n " " + std::to_string(s), r); }
#define FILEPASS(n) [](Link_Run& r, const File_Name& f) { return Record(#n " " + Base(f), r); }

// The entries are matched to Link_Passes by position. Many share one signature, so two swapped
// entries would still compile and merely record each other's names; a new pass has to be inserted
// at the same place here as in the struct.
const Link_Passes kRecording = {
    PASS(importCod),
    FILEPASS(startObjectData),
    [](Link_Run& r, int32_t kind, const File_Name& f) {
        // The kind is 1 before an object is loaded and 2 after it, as the expected lists show.
        return Record("tag " + std::to_string(kind) + " " + Base(f), r);
    },
    FILEPASS(loadObject),
    STAGE(globalMemoryCheck),
    PASS(checkAndFix),
    PASS(resolveThreadsAndReferences),
    PASS(warnHardCodedOpcodes),
    PASS(checkCFunctionExits),
    STAGE(verifyOpcodeReduction),
    STAGE(collectThreadStats),
    PASS(checkStateSwitchEnums),
    PASS(runOptimizations),
    PASS(buildResourceRdWrs),
    PASS(buildResources),
    PASS(locateAndFixup),
    PASS(analyzeWctl),
    PASS(hasVerifyWctlPragma),
    PASS(checkStackArea),
    PASS(fillCodeImage),
    PASS(readSystemConfig),
    PASS(checkLatency),
    PASS(verifyPragmas),
    PASS(writeMapFile),
    PASS(writeListingFiles),
    PASS(writeElfDwarfFile),
    PASS(writeGxsFile),
    PASS(writeInitDataFiles),
    PASS(writeDefinesHeader),
    PASS(writeAutoStructHeader),
    PASS(writePragmaWriteFiles),
    PASS(writeScmFiles),
    PASS(writeAnalysesHtml),
    PASS(writeOptimizationReport),
    [](Link_Run& r, double& steps, double& ram) {
        // Fixed averages that TheCodeImageLine finds again in the console as "12.50 S 3.25 R".
        steps = 12.5;
        ram = 3.25;
        return Record("averageWctl", r);
    },
};

// Calls LinkerMain inside the test process. The real passes are replaced by recorders, so a test
// sees the entry's own decisions: which pass it calls, when, and what it makes of the result.
class Linker_Main_Run : public link_test::Link_Folder_Test {
protected:
    void SetUp() override {
        Link_Folder_Test::SetUp();
        // Empty files are enough, since the recording loadObject never reads them.
        Write("a.eao", "");
        Write("b.eao", "");
        g_recorder = &m_recorder;
        // The process is given this copy, so changes made through its resource pointer do not
        // reach the global table. It is filled once per test and shared by all runs of that test.
        std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), m_resources);
    }
    void TearDown() override {
        g_recorder = nullptr;
        Link_Folder_Test::TearDown();
    }
    // Runs the entry on fresh process state; the objects are named by their path in the folder.
    int32_t Run(std::vector<std::string> args, const Link_Passes& passes = kRecording) {
        // A new process for each run starts the counters and options afresh. It is a member so
        // that a test can still inspect the linker after Run has returned.
        m_process = std::make_unique<Link_Process>();
        m_process->resources = m_resources;
        m_process->linker.SetConsole([this](std::string_view text) { m_console.append(text); });
        // Only the log and the console are cleared. Results and actions stay in force for later
        // runs until the test replaces them.
        m_recorder.calls.clear();
        m_console.clear();
        // Only plain object names get the folder in front: "a.eao" becomes a full path, while an
        // option ending in ".eao" is left alone because of its dash. The length test comes first,
        // as size() - 4 would wrap around for shorter arguments.
        for (std::string& a : args)
            if (a.size() > 4 && a.compare(a.size() - 4, 4, ".eao") == 0 && a[0] != '-')
                a = Path(a);
        args.insert(args.begin(), "ZELT_link");
        // The pointers are collected only after the last change to args, since the insert above
        // can move the strings. They stay valid until LinkerMain returns.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return LinkerMain(static_cast<int32_t>(argv.size()), argv.data(), *m_process, passes);
    }

    Recorder m_recorder;
    std::unique_ptr<Link_Process> m_process;
    std::string m_console;
    Resource m_resources[kResourceTypeCount];
};

// The four calls made for each object file. The closing tag is expected even when loadObject
// itself fails.
const std::vector<std::string> kObjectA = {"startObjectData a.eao", "tag 1 a.eao", "loadObject a.eao",
                                           "tag 2 a.eao"};
// The same four calls for the error handler library, which follows the last object unless
// -ErrorLib- is given or an error came before it.
const std::vector<std::string> kLibrary = {
    "startObjectData _global_error_handler.lib", "tag 1 _global_error_handler.lib",
    "loadObject _global_error_handler.lib", "tag 2 _global_error_handler.lib"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Compares the complete call list of each case, so a superfluous pass fails the test just as a
// missing or misplaced one does.
TEST_F(Linker_Main_Run, PassesInOrderWithTheirGuards) {
    // The chain with optimiser and analyses both on. Stage 0 is recorded before runOptimizations
    // and stage 1 after it; with -ana- the two collectThreadStats calls drop out.
    const std::vector<std::string> optimiser = {
        "warnHardCodedOpcodes",  "checkCFunctionExits", "verifyOpcodeReduction 0", "collectThreadStats 0",
        "checkStateSwitchEnums", "runOptimizations",    "verifyOpcodeReduction 1", "buildResourceRdWrs",
        "buildResources",        "collectThreadStats 1"};
    // The outputs written by default. Map, listing and gxs files are not among them because they
    // need an option of their own.
    const std::vector<std::string> outputs = {
        "writeElfDwarfFile",     "writeInitDataFiles",      "writeDefinesHeader",
        "writeAutoStructHeader", "writePragmaWriteFiles",   "writeScmFiles",
        "writeAnalysesHtml",     "writeOptimizationReport", "averageWctl"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Scripted failures by recorded name; an empty map lets each pass succeed.
        std::map<std::string, int32_t> results;
        std::vector<std::string> calls;
        int32_t code;
    };
    // Most cases pass -ErrorLib- to leave out the library's four calls. Where a load fails or an
    // option is refused, the loads still run, but the library and globalMemoryCheck are skipped,
    // and only checkAndFix and checkStackArea remain. A failing checkAndFix likewise leaves
    // checkStackArea as the one later call.
    const Case cases[] = {
        {"a plain link",
         {"a.eao"},
         {},
         Join({kObjectA,
               kLibrary,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences"},
               optimiser,
               {"globalMemoryCheck 2", "locateAndFixup", "analyzeWctl", "checkStackArea", "fillCodeImage",
                "verifyPragmas"},
               outputs}),
         0},
        {"optimisation off",
         {"a.eao", "-opt-", "-ErrorLib-"},
         {},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences", "warnHardCodedOpcodes",
                "checkCFunctionExits", "verifyOpcodeReduction 0", "collectThreadStats 0",
                "collectThreadStats 1", "globalMemoryCheck 2", "locateAndFixup", "analyzeWctl",
                "checkStackArea", "fillCodeImage", "verifyPragmas"},
               outputs}),
         0},
        {"neither optimised nor analysed",
         {"a.eao", "-opt-", "-ana-", "-ErrorLib-", "-or-"},
         {},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences", "globalMemoryCheck 2",
                "locateAndFixup", "hasVerifyWctlPragma", "checkStackArea", "fillCodeImage", "verifyPragmas",
                "writeElfDwarfFile", "writeInitDataFiles", "writeDefinesHeader", "writeAutoStructHeader",
                "writePragmaWriteFiles", "writeScmFiles", "averageWctl"}}),
         0},
        {"the optional outputs",
         {"a.eao", "-ErrorLib-", "-map", "-lst", "-gxs", "-sysConfig=s.cfg", "-defines-", "-autostruct-",
          "-pw-", "-scm-", "-or-"},
         {},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences"},
               optimiser,
               {"globalMemoryCheck 2", "locateAndFixup", "analyzeWctl", "checkStackArea", "fillCodeImage",
                "readSystemConfig", "checkLatency", "verifyPragmas", "writeMapFile", "writeListingFiles",
                "writeElfDwarfFile", "writeGxsFile", "writeInitDataFiles", "writeAnalysesHtml",
                "averageWctl"}}),
         0},
        // Only the unguarded steps run after a failure.
        {"a failed check",
         {"a.eao", "-ErrorLib-"},
         {{"checkAndFix", 1}},
         Join({kObjectA, {"globalMemoryCheck 1", "checkAndFix", "checkStackArea"}}),
         1},
        {"a configuration that cannot be read skips the size pragmas",
         {"a.eao", "-ErrorLib-", "-sysConfig=s.cfg"},
         {{"readSystemConfig", 1}},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences"},
               optimiser,
               {"globalMemoryCheck 2", "locateAndFixup", "analyzeWctl", "checkStackArea", "fillCodeImage",
                "readSystemConfig"}}),
         1},
        // An exceeded latency fails the link through the error it reports.
        {"an exceeded latency still checks the size pragmas",
         {"a.eao", "-ErrorLib-", "-sysConfig=s.cfg"},
         {{"checkLatency", 1}},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences"},
               optimiser,
               {"globalMemoryCheck 2", "locateAndFixup", "analyzeWctl", "checkStackArea", "fillCodeImage",
                "readSystemConfig", "checkLatency", "verifyPragmas"},
               outputs}),
         0},
        {"a failed load goes on with the next file",
         {"a.eao", "b.eao", "-out=ab"},
         {{"loadObject a.eao", 1}},
         Join({kObjectA,
               {"startObjectData b.eao", "tag 1 b.eao", "loadObject b.eao", "tag 2 b.eao", "checkAndFix",
                "checkStackArea"}}),
         1},
        {"option errors skip the guarded steps, not the loads",
         {"a.eao", "-verb=12"},
         {},
         Join({kObjectA, {"checkAndFix", "checkStackArea"}}),
         1},
        {"the optimiser chain stops at its first failure",
         {"a.eao", "-ErrorLib-"},
         {{"verifyOpcodeReduction 0", 1}},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences", "warnHardCodedOpcodes",
                "checkCFunctionExits", "verifyOpcodeReduction 0", "checkStackArea"}}),
         1},
        {"a failed init-data file skips the headers",
         {"a.eao", "-ErrorLib-"},
         {{"writeInitDataFiles", 1}},
         Join({kObjectA,
               {"globalMemoryCheck 1", "checkAndFix", "resolveThreadsAndReferences"},
               optimiser,
               {"globalMemoryCheck 2", "locateAndFixup", "analyzeWctl", "checkStackArea", "fillCodeImage",
                "verifyPragmas", "writeElfDwarfFile", "writeInitDataFiles"}}),
         1},
        {"the pragma-write files do not decide",
         {"a.eao", "-ErrorLib-", "-ana-", "-or-"},
         {{"writePragmaWriteFiles", 1}},
         Join({kObjectA, {"globalMemoryCheck 1",   "checkAndFix",         "resolveThreadsAndReferences",
                          "warnHardCodedOpcodes",  "checkCFunctionExits", "verifyOpcodeReduction 0",
                          "checkStateSwitchEnums", "runOptimizations",    "verifyOpcodeReduction 1",
                          "buildResourceRdWrs",    "buildResources",      "globalMemoryCheck 2",
                          "locateAndFixup",        "analyzeWctl",         "checkStackArea",
                          "fillCodeImage",         "verifyPragmas",       "writeElfDwarfFile",
                          "writeInitDataFiles",    "writeDefinesHeader",  "writeAutoStructHeader",
                          "writePragmaWriteFiles", "writeScmFiles",       "averageWctl"}}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns the whole map, so a failure scripted for one case does not carry over into the
        // next.
        m_recorder.results = c.results;
        const int32_t code = Run(c.args);
        EXPECT_EQ(m_recorder.calls, c.calls) << m_console;
        EXPECT_EQ(code, c.code) << m_console;
    }
}

TEST_F(Linker_Main_Run, VerifyWctlWithoutOptimiserOrAnalyses) {
    m_recorder.results = {{"hasVerifyWctlPragma", 1}};
    EXPECT_EQ(Run({"a.eao", "-opt-", "-ana-"}), 1);
    EXPECT_EQ(MessageIds(m_console), std::vector<int32_t>{50671}) << m_console;
    EXPECT_EQ(Run({"a.eao", "-opt-"}), 0) << m_console;
}

// Reads the option fields of Link_Run from within the passes, because the run object is created by
// the entry and is out of reach once Run returns.
TEST_F(Linker_Main_Run, OptionsThePassesSee) {
    struct Seen {
        bool listings;
        int32_t place;
        std::string dir;
        bool addresses;
        bool assemblable;
        bool map;
        std::string mapName;
        std::string autoStruct;
    } seen{};
    // Runs before the listing pass, so its two values are already in place when the next action
    // rebuilds the structure.
    m_recorder.actions["writeMapFile"] = [&](Link_Run& r) {
        seen.map = r.map;
        seen.mapName = Base(r.mapName);
    };
    // Replaces the whole structure and therefore carries the two map fields over. The auto-struct
    // name can be left empty, as its pass comes later and fills it in.
    m_recorder.actions["writeListingFiles"] = [&](Link_Run& r) {
        seen = {r.listings,           r.listingPlace, r.listingDir, r.listingAddresses,
                r.listingAssemblable, seen.map,       seen.mapName, ""};
    };
    m_recorder.actions["writeAutoStructHeader"] = [&](Link_Run& r) {
        seen.autoStruct = Base(r.autoStructName);
    };
    struct Case {
        std::vector<std::string> args;
        Seen expected;
    };
    // Each row has some form of -lst, since without listings their pass is skipped and most fields
    // stay unset. The place is 0 for plain listings, 1 with a folder and 2 for -lstInSrc. A folder
    // without a separator gets a backslash, so "lists" becomes "lists\", while "lists/" is kept as
    // given. Without a name of their own, map and header are named after the object: a.map and
    // a_struct.h.
    const Case cases[] = {
        // "-lst" matches "-lstAddr-": listings on, their addresses off.
        {{"-lstAddr-"}, {true, 0, "", false, false, false, "", "a_struct.h"}},
        {{"-lst=lists"}, {true, 1, "lists\\", true, false, false, "", "a_struct.h"}},
        {{"-lst=lists/", "-lstasmable"}, {true, 1, "lists/", true, true, false, "", "a_struct.h"}},
        {{"-lstInSrc"}, {true, 2, "", true, false, false, "", "a_struct.h"}},
        {{"-lst=", "-lstInSrc"}, {true, 2, "", true, false, false, "", "a_struct.h"}},
        {{"-map=m.map", "-lst"}, {true, 0, "", true, false, true, "m.map", "a_struct.h"}},
        {{"-map", "-lst", "-autostruct=s.h"}, {true, 0, "", true, false, true, "a.map", "s.h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Without this reset, a pass that was wrongly skipped would go unnoticed, because the
        // values of the previous row would still be there.
        seen = {};
        std::vector<std::string> args = {"a.eao", "-ErrorLib-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 0) << m_console;
        EXPECT_EQ(seen.listings, c.expected.listings);
        EXPECT_EQ(seen.place, c.expected.place);
        EXPECT_EQ(seen.dir, c.expected.dir);
        EXPECT_EQ(seen.addresses, c.expected.addresses);
        EXPECT_EQ(seen.assemblable, c.expected.assemblable);
        EXPECT_EQ(seen.map, c.expected.map);
        EXPECT_EQ(seen.mapName, c.expected.mapName);
        EXPECT_EQ(seen.autoStruct, c.expected.autoStruct);
    }
}

// Without -OptEn all the listed optimisations are on. A single -OptEn turns off those not named,
// and further ones add to the choice. "Coherency Fixup" stays on in each row.
TEST_F(Linker_Main_Run, OnlyTheChosenOptimisationsStayOn) {
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> on;
    };
    // The codes are accepted with and without the 0x prefix, as the row with F4D4 shows.
    const Case cases[] = {
        {{},
         {"Preload", "Dispatch Double Jump", "Goto ShortCut", "Stranded", "RAR Chunk", "Useless Write",
          "Redundant Load", "Reg-Reg Upstream", "Reg-Reg Downstream", "Immediate", "Fork", "Join",
          "Pattern Set 1", "Pattern Set 2", "Reg Tracking", "Flush", "Stranger Join", "Coherency Fixup"}},
        {{"-OptEn=0x3445"}, {"Goto ShortCut", "Stranded", "Coherency Fixup"}},
        {{"-OptEn=F4D4"}, {"Redundant Load", "Coherency Fixup"}},
        {{"-OptEn=0x8CDD", "-OptEn=0xABC1"}, {"Preload", "Join", "Coherency Fixup"}},
        // A refused code still leaves the others off.
        {{"-OptEn=0x1234"}, {"Coherency Fixup"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"a.eao", "-ErrorLib-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The exit code is not checked here; what counts is the state left in m_process.
        Run(args);
        std::vector<std::string> on;
        // Collects the names in table order, so the expected lists must follow the order of Rows()
        // and not that of the options.
        for (const Optimization_Row& row : m_process->linker.optimizations.Rows())
            if (row.enabled)
                on.emplace_back(row.optName);
        // Turns the expected names into strings so that the comparison is by text and not by
        // pointer.
        EXPECT_EQ(on, std::vector<std::string>(c.on.begin(), c.on.end()))
            << (c.args.empty() ? "" : c.args[0]);
    }
}

// Checks how the counts of warnings and errors, the verbosity and the filters together decide the
// summary line and the exit code, which need not agree: with -strict and -VerErr=12000 the summary
// says FAILURE while the code is 0.
TEST_F(Linker_Main_Run, SummaryInEachFormAndVerbosity) {
    struct Case {
        int32_t warnings;
        int32_t errors;
        std::vector<std::string> args;
        std::string summary; // "" for none
        int32_t code;
    };
    // In an expected summary, {a} stands for the object's path without its extension, which is
    // only known at run time. The three leading spaces belong to the default verbosity; with
    // -verb=1, 2 or 4 the line starts at the margin. Disabled warnings are not counted: of 12000
    // and 12001, -warnDis=12001 leaves one, and adding 0x2EE0, which is 12000, leaves none.
    const Case cases[] = {
        {0, 0, {}, "   Link Success : a --> {a}.elf\n", 0},
        {1, 0, {}, "   Link Success ( 1 Warning ) : a --> {a}.elf\n", 0},
        {2, 0, {}, "   Link Success ( 2 Warnings ) : a --> {a}.elf\n", 0},
        // Errors that a pass reports without failing still fail the link.
        {0, 1, {}, "   Link FAILURE ( 1 Error, 0 Warnings ) : a --> <nichts>\n", 1},
        {1, 2, {}, "   Link FAILURE ( 2 Errors, 1 Warning ) : a --> <nichts>\n", 1},
        {1, 0, {"-verb=4"}, "Link Success ( 1 Warning ) : a --> {a}.elf\n", 0},
        {0, 0, {"-verb=1", "-elf-"}, "Link Success : a --> <nichts>\n", 0},
        {0, 0, {"-verb=0"}, "", 0},
        {0, 0, {"-verb=9", "-verbSuppress=summary"}, "", 0},
        {2,
         1,
         {"-verb=2", "b.eao", "-out=ab"},
         "Link FAILURE ( 1 Error, 2 Warnings ) : a,b --> <nichts>\n",
         1},
        // A strict warning is printed as a warning and counted as an error.
        {1, 0, {"-strict"}, "   Link FAILURE ( 1 Error, 0 Warnings ) : a --> <nichts>\n", 1},
        {1, 0, {"-strict", "-VerErr=12000"}, "   Link FAILURE ( 1 Error, 0 Warnings ) : a --> <nichts>\n", 0},
        {2, 0, {"-warnDis=12001"}, "   Link Success ( 1 Warning ) : a --> {a}.elf\n", 0},
        {2, 0, {"-warnDis=12001", "-warnDis=0x2EE0"}, "   Link Success : a --> {a}.elf\n", 0},
        {2, 1, {"-verbSuppress=WARNING", "-verb=3"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.warnings) + " " + std::to_string(c.errors) + " " +
                     (c.args.empty() ? "" : c.args[0]));
        // Reports from checkAndFix because that pass runs even after an earlier failure. It
        // returns 0 itself, so a failing link can only come from the counted messages. The action
        // is replaced for each row before it runs.
        m_recorder.actions["checkAndFix"] = [&c](Link_Run& r) {
            // Consecutive numbers give each warning its own id, so that -warnDis can drop one and
            // keep the other.
            for (int32_t i = 0; i < c.warnings; ++i)
                r.process.linker.ReportLinkMessage(12000 + i, LINK_WARNING, 0, "w");
            for (int32_t i = 0; i < c.errors; ++i)
                r.process.linker.ReportLinkMessage(13000 + i, LINK_ERROR, 0, "e");
        };
        std::vector<std::string> args = {"a.eao", "-ErrorLib-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), c.code) << m_console;
        std::string summary = c.summary;
        if (const size_t at = summary.find("{a}"); at != std::string::npos)
            summary.replace(at, 3, Path("a"));
        // The search is case-sensitive: "Link " finds a summary but not the message lines, which
        // begin with "LINK".
        if (summary.empty()) {
            EXPECT_EQ(m_console.find("Link "), std::string::npos) << m_console;
        } else {
            EXPECT_NE(m_console.find(summary), std::string::npos) << m_console;
        }
        // Only the row with -strict alone is meant. The warning counted as an error there must
        // still be printed under the word Warning.
        if (c.args == std::vector<std::string>{"-strict"}) {
            EXPECT_NE(m_console.find("   LINK Warning [12000] w\n"), std::string::npos) << m_console;
        }
        // Suppressed warnings are neither printed nor counted: two are reported, yet warningCount
        // stays 0, while the one error still counts.
        if (c.args.size() == 2 && c.args[0] == "-verbSuppress=WARNING") {
            EXPECT_EQ(m_console.find("LINK Warning"), std::string::npos) << m_console;
            EXPECT_EQ(m_process->linker.warningCount, 0);
            EXPECT_EQ(m_process->linker.errorCount, 1);
        }
    }
}

// Follows the numbers of the line: 100 opcodes of 4 bytes are 400 bytes, or 0.4K of the 4.0K that
// 0x1000 allows. 400 of 4096 is 9.77 percent, which is printed as 9, so the percentage is cut off
// and not rounded.
TEST_F(Linker_Main_Run, TheCodeImageLine) {
    // Sets the count in a pass that runs before the line is printed, in place of the real
    // placement of code.
    m_recorder.actions["locateAndFixup"] = [](Link_Run& r) { r.opcodes = 100; };
    EXPECT_EQ(Run({"a.eao", "-ErrorLib-", "-CodeSize=0x1000"}), 0);
    EXPECT_NE(m_console.find(
                  "   SCM: 400 bytes, 100 opcodes, Avg WCTL=12.50 S 3.25 R, 0 CFSR's, 0.4K/4.0K, 9% used.\n"),
              std::string::npos)
        << m_console;
    // The action still sets 100 opcodes, so the line is missing because of the verbosity and not
    // for lack of code.
    Run({"a.eao", "-ErrorLib-", "-verb=4"});
    EXPECT_EQ(m_console.find("SCM:"), std::string::npos) << m_console;
}

// The target decides which library is loaded and which variant is set: 0 for ETPU1 and 2 for
// etpu2. The two spellings also show that upper and lower case are both taken.
TEST_F(Linker_Main_Run, TheErrorHandlerLibraryOfEachTarget) {
    for (const char* target : {"-target=ETPU1", "-target=etpu2"}) {
        Run({"a.eao", target});
        const bool two = std::string(target) == "-target=etpu2";
        const std::string lib = two ? "_global_error_handler_etpu2.lib" : "_global_error_handler.lib";
        EXPECT_NE(std::find(m_recorder.calls.begin(), m_recorder.calls.end(), "loadObject " + lib),
                  m_recorder.calls.end());
        EXPECT_EQ(m_process->linker.targetVariant, two ? 2 : 0);
        // The variant is held in two places, which must agree after the option has been read.
        EXPECT_EQ(m_process->linker.target.variant, m_process->linker.targetVariant);
    }
}

// A fatal message ends the process, so the link runs in the child of a death test and not through
// Run.
TEST_F(Linker_Main_Run, AFatalMessageEndsTheLinkWithoutSummary) {
    m_recorder.actions["checkAndFix"] = [](Link_Run& r) {
        r.process.linker.ReportLinkMessage(45678, LINK_FATAL, 0, "boom");
    };
    const std::string a = Path("a.eao");
    const auto link = [&] {
        // EXPECT_EXIT matches only what the child writes to stderr, so standard output is sent
        // there as well. No console function is set in this test, which leaves the linker its own
        // output.
        dup2(2, 1);
        Link_Process process;
        process.resources = m_resources;
        const char* argv[] = {"ZELT_link", a.c_str(), "-ErrorLib-", "-verbSuppress=BANNER"};
        LinkerMain(4, argv, process, kRecording);
        // Reached only if LinkerMain returns. The exit code 0 then differs from the expected 1 and
        // fails the test.
        std::exit(0);
    };
    // The closing $ proves that nothing follows the fatal line, hence no summary.
    EXPECT_EXIT(link(), testing::ExitedWithCode(1),
                "Reading object file:[^\n]*\n   LINK FATAL \\[45678\\] boom\n$");
}

// One function scope with its symbols; nested blocks take the symbols after the first.
struct Function_Case {
    const char* name;
    std::vector<std::function<void(Symbol&)>> symbols;
    bool nested;
};

// The mark sets the flags before the symbol is put into a scope.
Symbol* MakeSymbol(const char* name, const std::function<void(Symbol&)>& mark) {
    Symbol* s = new Symbol(name, 0);
    mark(*s);
    return s;
}

// Builds the symbol tables by hand and calls the check directly, without the entry. Scratchpad
// symbols count as global only if they are neither engine-relative nor channel-relative.
TEST_F(Linker_Main_Run, GlobalScratchpadWarnsOncePerFunction) {
    Link_Process process;
    std::string console;
    process.linker.SetConsole([&](std::string_view t) { console.append(t); });
    Link_Run run(process, kRecording);
    const auto global = [](Symbol& s) { s.m_isScratchpad = 1; };
    const auto engine = [](Symbol& s) {
        s.m_isScratchpad = 1;
        s.m_isEngineRelative = 1;
    };
    const auto channel = [](Symbol& s) {
        s.m_isScratchpad = 1;
        s.m_isChannelRelative = 1;
    };
    const auto plain = [](Symbol&) {};
    // The plain symbol comes first, so a check that looked only at the first symbol of a function
    // would miss this one.
    const std::vector<Function_Case> globalTable = {{"InGlobalTable", {plain, global}, false}};
    const std::vector<Function_Case> fileTable = {
        {"Nested", {plain, global}, true}, {"Engine", {engine}, false}, {"Twice", {global, global}, false},
        {"Channel", {channel}, false},     {"Plain", {plain}, false},
    };
    const auto fill = [](SymbolTable& table, const std::vector<Function_Case>& functions) {
        for (const Function_Case& f : functions) {
            ScopeBlock* block = table.AddFunctionScope(new Symbol(f.name, 0));
            ScopeBlock* inner = block;
            for (size_t i = 0; i < f.symbols.size(); ++i) {
                // The second symbol opens a child block, and inner stays there for any that
                // follow. In "Nested" the scratchpad symbol is thus found only by a check that
                // descends into child blocks.
                if (i == 1 && f.nested) {
                    inner = new ScopeBlock;
                    block->AddChild(inner);
                }
                inner->AddLocal(MakeSymbol("v", f.symbols[i]));
            }
        }
    };
    // The global table's function is expected ahead of those of src/pwm.c in the console.
    fill(*process.linker.symbols.GetGlobalTable(), globalTable);
    fill(*process.linker.symbols.AddTable("src/pwm.c"), fileTable);
    CheckDualEtpuScratchpad(run);
    const std::string text =
        " uses global scratchpad and if it runs simultaneously on both eTPUs of a dual-eTPU "
        "microcontroller data corruption may occur.\n";
    // Compares the whole console. "Twice" has two global scratchpad symbols but one warning, and
    // "Engine", "Channel" and "Plain" have to stay silent.
    EXPECT_EQ(console, "   LINK Warning [71026] The function 'InGlobalTable'" + text +
                           "   LINK Warning [71026] The function 'Nested'" + text +
                           "   LINK Warning [71026] The function 'Twice'" + text);
    EXPECT_EQ(process.linker.warningCount, 3);
}

// Calls BeginLibraryUnit by itself, after a block name has been left open as if by an earlier
// object. The call must empty that list, so that the name does not carry over into the library.
TEST_F(Linker_Main_Run, TheLibraryUnitStartsOverItsSeams) {
    Link_Process process;
    Link_Run run(process, kRecording);
    process.linker.openBlockNames.add_back("Open", 0);
    File_Name library;
    library.set("/x/Lib/_global_error_handler.lib");
    EXPECT_EQ(BeginLibraryUnit(run, library), 0);
    EXPECT_EQ(process.linker.openBlockNames.count(), 0);
    // Only the first two of a file's four calls belong to this step; loading and the closing tag
    // are not part of it. The log holds nothing else because Run was not used.
    EXPECT_EQ(m_recorder.calls, (std::vector<std::string>{"startObjectData _global_error_handler.lib",
                                                          "tag 1 _global_error_handler.lib"}));
}

} // namespace
