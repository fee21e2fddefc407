// Code tags in source files on disk, found by the breakpoint manager's scan and performed at their
// hits, on a target with symbols over its memory.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/Code_Tags.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include "Eval_Target.h"
#include "Framework_Fakes.h"
#include "Script_Double.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using eval_target::Eval_Target;
using fakes::CaptureScreen;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Swaps one global setting for the length of a scope and puts the old value back in the
// destructor. A test that fails an ASSERT and returns early therefore doesn't leave its value
// behind for the tests after it.
class Setting_Guard {
public:
    // The member initializers run before the body, so m_old is read before SetIs overwrites the
    // setting.
    Setting_Guard(uint32_t id, int32_t value) : m_id(id), m_old(TheSettings().is(id)) {
        TheSettings().SetIs(id, value);
    }
    ~Setting_Guard() { TheSettings().SetIs(m_id, m_old); }

private:
    uint32_t m_id;
    int32_t m_old;
};

// Each line of a source opens with one opcode at Address(file, line); the data space holds the globals
// "count" (uint8 at 0x40) and "wide" (uint16 at 0x44).
class CodeTags : public testing::Test {
protected:
    // The factories for targets and scripts are installed before add_target, because t() casts the
    // target to Eval_Target& and a target of another class would make that cast throw. The screen
    // outlives a test, so its last code is cleared here as well as in TearDown.
    void SetUp() override {
        TheScreen().m_currentCode = 0;
        eval_target::UseEvalTargets(manager);
        fakes::UseScriptDoubles(manager);
        // The ASSERT on slot 0 matters because the helpers default to target 0 and the tests name
        // it directly.
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        manager.SetBkpntLink(&bkpnts);
        // The globals go into the target's global table, not into the table of one source, so tags
        // in whichever file is opened on this target can name them.
        SymbolTable* global = t().GetSymbolTables().GetGlobalTable();
        auto add = [&](const char* name, TypeKind kind, int32_t size, int32_t location) {
            auto* type = new SymbolType(kind);
            type->m_size = size;
            global->AddType(type);
            auto* s = new Symbol(name, 0);
            s->m_type = type;
            s->m_location = location;
            s->m_isAbsolute = 1;
            global->AddSymbol(s);
        };
        add("count", KIND_UINT8, 1, 0x40);
        add("wide", KIND_UINT16, 2, 0x44);
    }
    void TearDown() override {
        // The manager holds a link to bkpnts, which is declared after it and so is destroyed
        // first. Clearing the link keeps the manager from reaching a dead object while it is torn
        // down.
        manager.SetBkpntLink(nullptr);
        manager.DeleteAllSourcesAndIsrScripts();
        TheScreen().m_currentCode = 0;
    }
    // Casting to a reference instead of a pointer makes a wrong target class throw at once, so
    // callers needn't test for null.
    Eval_Target& t(int32_t slot = 0) { return dynamic_cast<Eval_Target&>(*manager.GetTarget(slot)); }
    static uint32_t Address(int32_t file, int32_t line) {
        return 0x1000 * static_cast<uint32_t>(file + 1) + 4 * line;
    }
    // Writes the source and gives it to the target with a line map; its partner slot.
    int32_t Open(const std::string& name, const std::string& text, int32_t target = 0) {
        const std::string path = folder.File(name);
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the manager is given the path.
        std::ofstream(path) << text;
        SymbolTable* table = t(target).GetSymbolTables().AddTable(path.c_str());
        // The file number follows the order of Open calls across targets and picks the address
        // block. It is not the partner slot that Open returns: Pass and Address take this number,
        // while ToggleSourceLineBkpnt takes the slot.
        const int32_t file = files++;
        int32_t lines = 0;
        for (char c : text) {
            // Newlines are counted, so a last line without one would get no address and could not
            // be passed.
            lines += c == '\n';
        }
        for (int32_t n = 0; n < lines; ++n) {
            table->AddLine(static_cast<uint32_t>(n + 1), Address(file, n), 0, false);
        }
        // A fatal ASSERT can't be used here because it returns without a value, and Open returns a
        // slot.
        EXPECT_EQ(manager.AddSourceFile(path.c_str(), target, table, 100), 0);
        int32_t slot = -1;
        int32_t found = -1;
        // The walk starts before the first slot and keeps the last source partner it yields, which
        // the callers take as the one just added. If the target has no source the result stays -1.
        while (manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, slot) == 0) {
            found = slot;
        }
        return found;
    }
    // The target passes the line: the break, and the step that leaves the address.
    void Pass(int32_t file, int32_t line, int32_t target = 0) {
        EXPECT_EQ(bkpnts.HandleBreak(target, static_cast<int32_t>(Address(file, line))), 0) << line;
        // Moving to an address that no opened line uses ends the hit. Without this, a second break
        // on the same line would go on past the tag already performed, and the tests that pass a
        // line twice in a row would see it act once.
        bkpnts.ReleaseHits(target, 0xFFF0);
    }
    // Sets the target's time to an absolute count of clocks rather than advancing it. The count is
    // cut to 32 bits before it is multiplied by the clock period, so it must stay below 2^32.
    void At(uint64_t clocks, int32_t target = 0) {
        Time96 time;
        Time96::AddProduct(time, static_cast<uint32_t>(clocks), t(target).GetClockPeriod());
        t(target).SetTime(time);
    }
    // Collects what NextTag reports for one command. The cursor must go through InitTagLoop first,
    // and the loop ends at the first nonzero result. With withPrefix a timer is named
    // "@OrvTimer.Loop", without it just "Loop".
    std::vector<CodeTagInfo> Tags(int32_t command, bool withPrefix) {
        std::vector<CodeTagInfo> out;
        GenericBkpnt* cursor = nullptr;
        BkpntMgr::InitTagLoop(cursor);
        CodeTagInfo info;
        while (bkpnts.NextTag(cursor, info, command, withPrefix) == 0) {
            // The same info is refilled on each turn, so a copy is stored.
            out.push_back(info);
        }
        return out;
    }
    // NO_TAG as the command serves as a wildcard, so that breakpoints of the kind are counted
    // whatever their tag command.
    int32_t CountKind(int32_t kind, int32_t command = GenericBkpnt::NO_TAG) const {
        int32_t n = 0;
        for (const GenericBkpnt* b = bkpnts.GetBkpntHead(); b; b = b->next.get()) {
            n += b->kind == kind && (command == GenericBkpnt::NO_TAG || b->tagCommand == command);
        }
        return n;
    }

    // Declaration order matters here. bkpnts is built on a reference to manager and so must follow
    // it, and the folder comes first so that it is destroyed last, after the objects that were
    // given paths in it.
    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    BkpntMgr bkpnts{manager};
    int32_t files = 0;
};

constexpr char kLoop[] = "void loop(void) {\n"                                // 0
                         "    // @ORV@timer_start(\"Loop\");\n"               // 1
                         "    x = 1; // @ORV@print(\"line %d\", __LINE__);\n" // 2
                         "    // @ORV@print_pass(\"pass %d\", count);\n"      // 3
                         "    // @ORV@print_to_trace(\"trace %d\", count);\n" // 4
                         "    // @ORV@timer_stop(\"Loop\");\n"                // 5
                         "}\n";

TEST_F(CodeTags, TheScanMakesOneActionTagPerTagAndARescanReplacesThem) {
    const int32_t slot = Open("loop.c", kLoop);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    EXPECT_EQ(CountKind(BKPNT_ACTION_TAG), 5);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    // The count would be 10 if the second scan added its tags to those of the first.
    EXPECT_EQ(CountKind(BKPNT_ACTION_TAG), 5) << "a rescan replaces the tags";
    for (const GenericBkpnt* b = bkpnts.GetBkpntHead(); b; b = b->next.get()) {
        EXPECT_EQ(b->partner, slot);
        EXPECT_GE(b->column, 4);
        EXPECT_TRUE(b->enabled);
    }
    const std::vector<CodeTagInfo> prints = Tags(ORV_PRINT, true);
    ASSERT_EQ(prints.size(), 1u);
    // Before a hit the name carries the raw format string; the formatted text appears in the
    // statistics once the tag has been performed.
    EXPECT_STREQ(prints[0].name, "@OrvPrintScreen.line %d");
    EXPECT_EQ(prints[0].line, 2);
    // Columns count from zero and point at the '@' of the tag: four spaces, "x = 1;", a space and
    // "// " take up columns 0 to 13.
    EXPECT_EQ(prints[0].column, 14);
    EXPECT_EQ(prints[0].partner, slot);
    EXPECT_STREQ(prints[0].statistics, "*** Not Traversed ***");
    const std::vector<CodeTagInfo> stops = Tags(ORV_TIMER_STOP, false);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_STREQ(stops[0].name, "Loop");
    EXPECT_STREQ(stops[0].statistics, "*** Not Yet Traversed ***");
    const std::vector<CodeTagInfo> starts = Tags(ORV_TIMER_START, true);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_STREQ(starts[0].name, "@OrvTimer.Loop");
    // The measurements of a timer are reported on its stop tag, so the start tag has no
    // statistics, not even the text for a timer not yet passed.
    EXPECT_STREQ(starts[0].statistics, "");
    EXPECT_STREQ(Tags(ORV_PRINT_PASS, false).at(0).statistics, "");
    EXPECT_TRUE(Tags(ORV_WRITE_VAL, false).empty());
}

// One timer without exactly one start and one stop makes the scan return 1 and drop the timer
// tags, including those of a properly paired timer. Tags of other commands stay in place.
TEST_F(CodeTags, TimersThatDoNotPairAreAllRemoved) {
    struct Case {
        const char* tags;
        uint32_t code;
        int32_t starts, stops;
    };
    // Too many starts and a missing start share one code, while a second stop has a code of its
    // own.
    const Case cases[] = {
        {"// @ORV@timer_start(\"T\");\n// @ORV@timer_start(\"T\");\n// @ORV@timer_stop(\"T\");\n", 0xBD8CA194,
         2, 1},
        {"// @ORV@timer_stop(\"T\");\n", 0xBD8CA194, 0, 1},
        {"// @ORV@timer_start(\"T\");\n// @ORV@timer_stop(\"T\");\n// @ORV@timer_stop(\"T\");\n", 0x62082AA2,
         1, 2},
    };
    for (const Case& c : cases) {
        // Removes the sources of the previous case, whose tags would otherwise be scanned and
        // counted again.
        manager.DeleteAllSourcesAndIsrScripts();
        // A well-paired timer and a print beside the bad one.
        const std::string text = std::string("// @ORV@timer_start(\"Good\");\n// @ORV@print(\"kept\");\n") +
                                 c.tags + "// @ORV@timer_stop(\"Good\");\n";
        Open("timers.c", text);
        int32_t result = -1;
        const std::string shown = CaptureScreen([&] { result = bkpnts.ScanSourceTags(0); });
        EXPECT_EQ(result, 1) << c.tags;
        EXPECT_EQ(TheScreen().m_currentCode, c.code) << c.tags;
        EXPECT_TRUE(Has(
            shown, "Timer tags must appear in pairs where for every,\n\n    timer_start(\"TimerName\");\n"))
            << shown;
        EXPECT_TRUE(Has(shown, "    NAME:          \"T\"\n    TIMER_STARTS:  " + std::to_string(c.starts) +
                                   "\n    TIMER_STOPS:   " + std::to_string(c.stops) +
                                   "\n    FILE:          " + folder.File("timers.c") +
                                   "\n    LINE NUM:      "))
            << shown;
        // "Good" has one start and one stop, yet it goes too, so the sum is zero rather than two.
        EXPECT_EQ(CountKind(BKPNT_ACTION_TAG, ORV_TIMER_START) + CountKind(BKPNT_ACTION_TAG, ORV_TIMER_STOP),
                  0);
        EXPECT_EQ(CountKind(BKPNT_ACTION_TAG, ORV_PRINT), 1);
        // Clearing the code makes the next case prove that it set the code itself; the first two
        // cases expect the same value.
        TheScreen().m_currentCode = 0;
    }
}

TEST_F(CodeTags, TimerEndsOnTwoTargetsAreNotCheckedForPairs) {
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Other"), 1);
    Open("a.c", "// @ORV@timer_start(\"Split\");\n", 0);
    Open("b.c", "// @ORV@timer_stop(\"Split\");\n", 1);
    EXPECT_EQ(bkpnts.ScanSourceTags(0), 0);
    EXPECT_EQ(bkpnts.ScanSourceTags(1), 0);
    GenericBkpnt* start = nullptr;
    GenericBkpnt* stop = nullptr;
    // The search is given target 0 but finds the stop on target 1, so it covers the whole system.
    // The name is passed with its quotes, as it stands in the tag's argument, unlike the bare name
    // that VerifyTimer takes.
    ASSERT_EQ(bkpnts.FindTimerPair(0, "\"Split\"", start, stop), 0) << "the system holds one of each";
    EXPECT_EQ(start->target, 0);
    EXPECT_EQ(stop->target, 1);
}

TEST_F(CodeTags, ATimerMeasuresFromItsStartToItsStop) {
    Open("loop.c", kLoop);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    int32_t clocks = -1;
    char message[512];
    // Even a range that starts at zero fails here, since a timer that has not been through both
    // its ends has no clock count to compare.
    EXPECT_EQ(bkpnts.VerifyTimer(0, "Loop", 0, 10, clocks, message, sizeof message), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0xD4C93647u);
    EXPECT_STREQ(
        message,
        "Timer \"Loop\" does not contain valid data\nbecause it has not been fully traversed yet.\n");

    // Two rounds: 1500 - 1000 = 500 clocks, then 2200 - 2000 = 200. VerifyTimer looks at the last
    // round, while the statistics also add up the total of 700.
    At(1000);
    Pass(0, 1);
    At(1500);
    Pass(0, 5);
    At(2000);
    Pass(0, 1);
    At(2200);
    Pass(0, 5);
    // Both limits are inclusive, so a range of 200 to 200 accepts exactly 200 clocks.
    EXPECT_EQ(bkpnts.VerifyTimer(0, "Loop", 200, 200, clocks, message, sizeof message), 0);
    EXPECT_EQ(clocks, 200);
    const std::vector<CodeTagInfo> stops = Tags(ORV_TIMER_STOP, true);
    ASSERT_EQ(stops.size(), 1u);
    // 200 and 700 clocks of 59.601859 ns.
    EXPECT_STREQ(stops[0].statistics, "Last=11.920 uS, Clks=200, Tot=41.721 uS, Hits=2");

    // 500 clocks: the watch finds the timer whatever the case of its name.
    At(3000);
    Pass(0, 1);
    At(3500);
    Pass(0, 5);
    EXPECT_EQ(bkpnts.VerifyTimer(0, "Loop", 500, 500, clocks, message, sizeof message), 0);
    EXPECT_EQ(clocks, 500);
    // The upper limit is one below the measured 500. The failure leaves its text in message and
    // its code on the screen.
    EXPECT_EQ(bkpnts.VerifyTimer(0, "Loop", 1, 499, clocks, message, sizeof message), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0xCC3F0081u);
    EXPECT_STREQ(
        message,
        "verify_timer_clks() for timer: \"Loop\"\nExpected between 1 and 499 clocks but found 500 clocks\n");
    // A name with no timer behind it fails with a third code, distinct from those for missing data
    // and for a count out of range.
    EXPECT_EQ(bkpnts.VerifyTimer(0, "Nothing", 1, 499, clocks, message, sizeof message), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0x96EAC334u);
    CodeTagInfo watch;
    // The name is both input and output: it goes in with the prefix and in the wrong case, and
    // comes back bare and spelled as in the source.
    std::snprintf(watch.name, sizeof watch.name, "@OrvTimer.lOOP");
    EXPECT_EQ(bkpnts.FindTagForWatch(watch), 0);
    EXPECT_STREQ(watch.name, "Loop");
    EXPECT_EQ(watch.line, 5);
    EXPECT_TRUE(Has(watch.statistics, ", Clks=500, ")) << watch.statistics;
    EXPECT_TRUE(Has(watch.statistics, ", Hits=3")) << watch.statistics;
    const std::vector<CodeTagInfo> tags = Tags(ORV_TIMER_STOP, false);
    EXPECT_STREQ(tags.at(0).statistics, watch.statistics);
}

TEST_F(CodeTags, TimersHitOutOfOrderStayInvalid) {
    struct Case {
        std::vector<int32_t> lines;
        uint32_t code;
        const char* warning;
    };
    // The cases are a stop with no start before it, a second stop after a finished round, and a
    // second start before a stop. Each gives its warning at the hit that breaks the order.
    const Case cases[] = {
        {{5},
         0xC231BCF6,
         "The @ORV@timer_stop(\"TestName\") was hit,\nbut the previous hit of this timer was NOT the start"},
        {{1, 5, 5}, 0xC231BCF6, "The @ORV@timer_stop(\"TestName\") was hit,\nbut the previous hit"},
        {{1, 1}, 0x8D0D9CC3, "The @ORV@timer_start(\"TestName\") was hit twice in a row"},
    };
    for (const Case& c : cases) {
        manager.DeleteAllSourcesAndIsrScripts();
        // File numbering starts over so that Pass(0, ...) hits the source opened in this round.
        // Otherwise the second case would place its lines at 0x2000 while the passes still went to
        // 0x1000.
        files = 0;
        Open("loop.c", kLoop);
        ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
        TheScreen().m_currentCode = 0;
        const std::string shown = CaptureScreen([&] {
            for (int32_t line : c.lines) {
                Pass(0, line);
            }
        });
        EXPECT_TRUE(Has(shown, c.warning)) << shown;
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        // A good pair afterwards does not make the timer valid again.
        Pass(0, 1);
        Pass(0, 5);
        int32_t clocks = 0;
        char message[512];
        // The range is wide enough that the clock count can't be the cause of the failure. The
        // same message about the stop coming first is also given after two starts in a row.
        EXPECT_EQ(bkpnts.VerifyTimer(0, "Loop", 0, 100000, clocks, message, sizeof message), 1);
        EXPECT_TRUE(Has(message,
                        "Timer \"Loop\" does not contain valid data\nbecause the STOP was traversed prior to "
                        "the START\n"));
        EXPECT_STREQ(Tags(ORV_TIMER_STOP, false).at(0).statistics, "*** Invalid Traversal Encountered ***");
    }
}

TEST_F(CodeTags, PrintTagsShowTheirTextAtEachPass) {
    Open("loop.c", kLoop);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    t().Map().Put(5, 0x40, 7, 1);
    // The screen is shared between tests, so its counters are compared by difference and not by
    // value.
    const int32_t notices = TheScreen().m_notices;
    std::string shown = CaptureScreen([&] {
        Pass(0, 2);
        Pass(0, 2);
    });
    EXPECT_EQ(TheScreen().m_notices - notices, 2);
    EXPECT_EQ(TheScreen().m_currentCode, 0x748009A9u) << "not the print command's 0x748009a8";
    EXPECT_EQ(shown, "Please Note:\n\tline 3 \n\r\nPlease Note:\n\tline 3 \n\r\n");
    // After a hit, the statistics of a print tag are the text it last formatted.
    EXPECT_STREQ(Tags(ORV_PRINT, false).at(0).statistics, "line 3");
    // A script's one-shot suppression of the code takes the count of the next print.
    TheScreen().m_currentCode = 0;
    TheScreen().OneShotSuppress(0x748009A9);
    const int32_t before = TheScreen().m_notices;
    CaptureScreen([&] {
        Pass(0, 2);
        Pass(0, 2);
    });
    // Of the two passes the first uses up the suppression, so only the second is counted.
    EXPECT_EQ(TheScreen().m_notices - before, 1);

    // print_pass is silent unless its alert is on or a log is open.
    {
        // With the alert off and no log open the pass shows nothing, which sets the baseline for
        // the log case below.
        Setting_Guard alert(ALERT_ON_PRINT_PASS_SCRIPT, 0);
        shown = CaptureScreen([&] { Pass(0, 3); });
        EXPECT_EQ(shown, "");
        // The body runs in a child process, so the log it opens and the 9 it writes to "count"
        // don't reach this one. That is why the pass after it still shows 7. A failed expectation
        // in the child would not be reported here, so the comparison is carried out through the
        // exit code.
        EXPECT_EXIT(
            {
                TheScreen().SetLogFile(folder.File("run.log").c_str());
                t().Map().Put(5, 0x40, 9, 1);
                const std::string out = CaptureScreen([&] { Pass(0, 3); });
                std::exit(out == "pass 9 \n\r\n" ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    {
        Setting_Guard alert(ALERT_ON_PRINT_PASS_SCRIPT, 1);
        shown = CaptureScreen([&] { Pass(0, 3); });
    }
    EXPECT_EQ(shown, "pass 7 \n\r\n");
}

TEST_F(CodeTags, PrintToTraceRecordsWhenPrintsAreTraced) {
    Open("loop.c", kLoop);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    Top_Trace& trace = t().GetTrace();
    // Turning the option off stops the record but not the formatting, so the tag's statistics
    // still change to "trace 4" while the trace stays empty.
    trace.SetKindOption(TRACE_PRINT, false);
    t().Map().Put(5, 0x40, 4, 1);
    Pass(0, 4);
    EXPECT_EQ(trace.GetTop(), 0);
    EXPECT_STREQ(Tags(ORV_PRINT_TO_TRACE, false).at(0).statistics, "trace 4") << "formatted all the same";
    trace.SetKindOption(TRACE_PRINT, true);
    // Moves the time off its starting value so that the comparison with the recorded time means
    // something.
    At(77);
    t().Map().Put(5, 0x40, 5, 1);
    Pass(0, 4);
    // This must be fatal, because the checks below read slot 0, which holds nothing if no entry
    // was recorded.
    ASSERT_EQ(trace.GetTop(), 1);
    EXPECT_EQ(trace.GetSlot(0).kind, TRACE_PRINT);
    // The entry carries the address of the line that was passed, here 0x1000 + 4 * 4 = 0x1010.
    EXPECT_EQ(trace.GetSlot(0).wordA, Address(0, 4));
    EXPECT_TRUE(trace.GetSlot(0).time == t().GetTime());
    EXPECT_STREQ(trace.GetSlotText(0), "trace 5");
}

TEST_F(CodeTags, WriteValTagsAssignAndCheckTheRange) {
    Open("writes.c", "// @ORV@write_val(\"count\", \"wide\");\n"  // 0
                     "// @ORV@write_val_int(\"count\", 0x1FF);\n" // 1
                     "// @ORV@write_val_int(\"wide\", 0x1FF);\n"  // 2
                     "// @ORV@write_val_fp(\"count\", 300.5);\n"  // 3
                     "// @ORV@write_val(\"count\");\n"            // 4
                     "// @ORV@write_val_int(\"missing\", 3);\n"); // 5
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    t().Map().Put(5, 0x40, 4, 1);
    t().Map().Put(5, 0x44, 5, 2);
    std::string shown = CaptureScreen([&] { Pass(0, 0); });
    EXPECT_EQ(t().Map().Get(5, 0x40, 1), 5u) << shown;
    EXPECT_EQ(shown, "");
    // 0x1FF does not fit the uint8: the value written stays, and the check warns.
    const int32_t warnings = TheScreen().m_warnings;
    shown = CaptureScreen([&] { Pass(0, 1); });
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_TRUE(Has(shown, "Constant out of range: ")) << shown;
    // The same 0x1FF, or 511, is above the 255 limit of a uint8 but well inside a uint16, so here
    // it is stored without a warning.
    shown = CaptureScreen([&] { Pass(0, 2); });
    EXPECT_EQ(t().Map().Get(5, 0x44, 2), 0x1FFu);
    EXPECT_EQ(shown, "") << "fits 16 bits";
    shown = CaptureScreen([&] { Pass(0, 3); });
    EXPECT_TRUE(Has(shown, "Constant out of range: ")) << "300 does not fit 8 bits: " << shown;
    // The tag has one argument where a target and a value are needed. The scan accepted it, and
    // the complaint comes when the line is passed.
    shown = CaptureScreen([&] { Pass(0, 4); });
    EXPECT_TRUE(Has(shown, "Malformed @ORV@write_val arguments detected : \"count\"")) << shown;
    // A failed assignment has no range check.
    shown = CaptureScreen([&] { Pass(0, 5); });
    EXPECT_FALSE(Has(shown, "Constant out of range")) << shown;
    EXPECT_TRUE(Has(shown, "write_val")) << shown;
}

TEST_F(CodeTags, APrintTagAndASourceBreakpointOnOneAddress) {
    const int32_t source = Open("loop.c", kLoop);
    ASSERT_EQ(bkpnts.ScanSourceTags(0), 0);
    // Takes the partner slot and a zero-based line, which puts the source breakpoint on the same
    // address as the print tag.
    ASSERT_EQ(bkpnts.ToggleSourceLineBkpnt(0, source, 2), 0);
    const int32_t address = static_cast<int32_t>(Address(0, 2));
    // HandleBreak is called directly instead of through Pass, because Pass would release the hit.
    // The unreleased hit is what lets the second call move on from the tag to the source
    // breakpoint and stop the run.
    std::string shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.HandleBreak(0, address), 0); });
    EXPECT_EQ(shown, "Please Note:\n\tline 3 \n\r\n") << "the tag sorts first and acts";
    EXPECT_NE(manager.GetStopReason(), STOP_SOURCE_BKPNT) << "the run goes on";
    shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.HandleBreak(0, address), 0); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(manager.GetStopReason(), STOP_SOURCE_BKPNT);
}

TEST_F(CodeTags, AtCodeTagPlacesOneResumePointPerTarget) {
    Open("main.c", "void main(void) {\n    x = 1; /* Ready */\n    y = 2; /* Twice */\n}\n");
    Open("util.c", "int f(void) {\n    return 0; /* twice */\n}\n");
    Top_Partner* script = t().GetPrimaryScript();
    // A tag that isn't found places nothing, and the caller's own "NOTE" text is appended to the
    // message.
    std::string shown =
        CaptureScreen([&] { EXPECT_EQ(bkpnts.AtCodeTag(0, "Absent", script, "NOTE", 0), 1); });
    EXPECT_EQ(TheScreen().m_currentCode, 0x8C88C1FBu);
    EXPECT_TRUE(Has(shown,
                    "Unable to perform an at_code_tag(\"tag\"); script command\nbecause no \"Tag\" was found "
                    "in the source code.\nNOTE"))
        << shown;
    // The search ignores case, so "TWICE" matches both "Twice" in main.c and "twice" in util.c. An
    // ambiguous tag is refused, and both places are listed with zero-based lines.
    shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.AtCodeTag(0, "TWICE", script, "NOTE", 0), 1); });
    EXPECT_EQ(TheScreen().m_currentCode, 0x96EE68A5u);
    EXPECT_TRUE(Has(
        shown, "because multiple \"Tag\"'s were found in the source code.\nThe following text tag was found "
               "in the following two source code locations:\n    FILE: " +
                   folder.File("main.c") + ",   LINE 2\n    FILE: " + folder.File("util.c") +
                   ",   LINE 1\n    TAG TEXT: TWICE\n\nNOTE"))
        << shown;
    EXPECT_EQ(CountKind(BKPNT_SCRIPT_RESUME), 0);

    shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.AtCodeTag(0, "/* ready", script, "", 2), 0); });
    ASSERT_EQ(CountKind(BKPNT_SCRIPT_RESUME), 1) << shown;
    // No scan for @ORV@ tags was made in this test, so the resume point is the sole entry and must
    // be the head of the list.
    const GenericBkpnt* resume = bkpnts.GetBkpntHead();
    EXPECT_EQ(resume->line, 1);
    EXPECT_EQ(resume->mode, 2);
    EXPECT_STREQ(resume->TagText(), "/* ready");
    EXPECT_TRUE(bkpnts.IsEnabledBkpntAt(0, Address(0, 1)));

    const int32_t internals = TheScreen().m_internalErrors;
    // "Ready" would be found exactly once, so the refusal comes from the resume point already
    // waiting in this target. It is counted as an internal error.
    shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.AtCodeTag(0, "Ready", script, "", 0), 1); });
    EXPECT_EQ(TheScreen().m_internalErrors - internals, 1);
    EXPECT_TRUE(Has(shown, "Multiple at_code_tag() script commands in the _same_ target are not supported"))
        << shown;

    // Another target takes its own; only its primary script may ask.
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Other"), 1);
    Open("other.c", "void g(void) {\n    z = 3; /* Ready */\n}\n", 1);
    // The script belongs to target 0, so its request for target 1 is refused even though the tag
    // exists there.
    shown = CaptureScreen([&] { EXPECT_EQ(bkpnts.AtCodeTag(1, "Ready", script, "", 0), 1); });
    EXPECT_TRUE(Has(shown,
                    "The at_code_tag() script command is ONLY supported from within the primary script "
                    "commands file"))
        << shown;
    // "Ready" also occurs in main.c, yet it isn't ambiguous here: the search is confined to the
    // sources of the target asked for.
    EXPECT_EQ(bkpnts.AtCodeTag(1, "Ready", t(1).GetPrimaryScript(), "", 0), 0);
    EXPECT_EQ(CountKind(BKPNT_SCRIPT_RESUME), 2);
}

TEST_F(CodeTags, TheResumePointWakesThePrimaryScriptInEachMode) {
    Open("main.c", "void main(void) {\n    x = 1; /* Ready */\n}\n");
    Script_Partner& script = *t().GetPrimaryScript();
    fakes::Script_Double& waiting = fakes::DoubleOf(script);
    // The source stays open across the modes. This works because each hit removes its resume
    // point; one left over would make AtCodeTag refuse the next mode.
    for (int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        // What at_code_tag and at_code_tag_ex leave: the wait for the event, or a timeout in the cue.
        if (mode == 0) {
            // Mode 0 has no timeout, so the script is taken out of the tick cue and the hit must
            // put it back. In the other modes it stays in the cue for its timeout, and the hit
            // must clear codeTagMode.
            waiting.waiting = true;
            manager.RemoveFromTickCue(&script);
        } else {
            waiting.codeTagMode = mode;
            manager.AddToTickCue(&script);
        }
        ASSERT_EQ(bkpnts.AtCodeTag(0, "Ready", &script, "", mode), 0);
        const int32_t failures = TheScreen().m_scriptFailures;
        const std::string shown = CaptureScreen([&] { Pass(0, 1); });
        EXPECT_FALSE(waiting.waiting);
        EXPECT_EQ(waiting.codeTagMode, 0);
        EXPECT_TRUE(script.IsInTickCue());
        EXPECT_EQ(CountKind(BKPNT_SCRIPT_RESUME), 0) << "one-shot";
        // In this one mode, reaching the tag before the timeout is the error. The script is still
        // woken, but a script failure is counted and the message shown.
        const bool fails = mode == CODE_TAG_FAIL_ON_TAG;
        EXPECT_EQ(TheScreen().m_scriptFailures - failures, fails ? 1 : 0);
        EXPECT_EQ(Has(shown,
                      "An at_code_tag_ex(); script command specified that the timeout should\noccur BEFORE "
                      "the tagged code is traversed. But the tagged code was\ntraversed first and this is "
                      "therefore a validation error.\n"),
                  fails)
            << shown;
        // Takes the script out of the cue so that the next mode sets up its own starting state.
        manager.RemoveFromTickCue(&script);
    }
}

} // namespace
