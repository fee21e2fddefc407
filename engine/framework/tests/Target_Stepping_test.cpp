// Stepping that goes through the target's source files and the breakpoint manager, and the free-running
// hardware branch of the tick.

#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Clock.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <string>

namespace {

using fakes::Fake_Bkpnts;
using fakes::Log;
using test_target::Test_Target;

bool Has(const Log& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// A target whose calls return to a known address and whose hardware can run free for a given number
// of polls.
class Call_Target : public Test_Target {
public:
    Call_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Test_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "calls") {}
    int32_t vtt_GetReturnAddress() override { return returnAddress; }
    int32_t vtt_SetHwGoMode(int32_t mode) override {
        SetHwGoModeFlag(mode);
        return 0;
    }
    void vtt_Go() override { ++goes; }
    // The post-decrement answers true for the first pollsLeft calls and false from then on: with 2
    // the answers are true, true, false. At the default 0 the first poll already reports stopped
    // hardware.
    bool vtt_IsFreeRunning(bool) override { return pollsLeft-- > 0; }
    int32_t vtt_GetAngle(Target_Angle& angle, int32_t& teeth) override {
        angle = Target_Angle{3, 12, 5, 0};
        teeth = 36;
        return hasAngle ? 0 : 1;
    }

    int32_t returnAddress = Top_Target::NO_ADDRESS;
    int32_t goes = 0;
    int32_t pollsLeft = 0;
    bool hasAngle = false;
};

// Fixture with one Call_Target in slot 0, a symbol table for two functions and a matching source
// file on disk. A test scripts the target through pc, program, steps and stopAfter, then lets
// RunFrom run it to a stop, or calls vtp_Tick by hand when the state has to change between steps.
class Stepping : public testing::Test {
protected:
    // The creator has to be registered before add_target, which builds the target through it. The
    // table is filled before AddSourceFile receives it, and the log is cleared last so that
    // nothing from the setup can satisfy a later Has.
    void SetUp() override {
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_ETPU_SIM,
            [](Top_Obj_Mgr& m, const Target_Request& r) { return std::make_unique<Call_Target>(m, r.slot); });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        // main.c: function A (entry 0x10, code up to 0x2F) with lines 1, 1, 2; function B (entry 0x100)
        // with lines 9 and 10.
        for (auto [line, address] : {std::pair{1u, 0x10u}, {1u, 0x14u}, {2u, 0x18u}, {3u, 0x20u}}) {
            table.AddLine(line, address, 0, false);
        }
        table.AddLine(9, 0x100, 0, false);
        table.AddLine(10, 0x108, 0, false);
        AddFunction(0x10, 0x30);
        ScopeBlock* b = AddFunction(0x100, 0x110);
        auto* local = new Symbol("count", 0);
        local->m_location = 8;
        b->AddLocal(local);
        std::ofstream text(source);
        for (int n = 1; n <= 12; ++n) {
            text << "line " << n << "\n";
        }
        text.close();
        // Up to 100 rows of code under a line, as the ELF reader lists them.
        ASSERT_EQ(manager.AddSourceFile(source.c_str(), 0, &table, 100), 0);
        manager.SetBkpntLink(&bkpnts);
        manager.ResetAll();
        log.clear();
    }
    // Runs before the fixture's members are destroyed, so the manager lets go of bkpnts and of the
    // source that was added with table while both still exist.
    void TearDown() override {
        manager.SetBkpntLink(nullptr);
        manager.DeleteAllSourcesAndIsrScripts();
    }
    ScopeBlock* AddFunction(uint32_t entry, uint32_t exit) {
        ScopeBlock* scope = table.AddFunctionScope(nullptr);
        scope->SetEntryAddr(entry);
        scope->SetStartAddr(entry);
        scope->SetEndAddr(exit);
        scope->SetExitAddr(exit);
        return scope;
    }
    Call_Target& t() { return dynamic_cast<Call_Target&>(*manager.GetTarget(0)); }
    // Sets the whole script before StartRun, since values from an earlier run would otherwise
    // carry over. program holds the addresses that successive steps move to: from pc 0x10, {0x14,
    // 0x18} takes two steps. A stopAfter of 6 ends a run that has no end of its own with STOP_USER
    // after six steps.
    int32_t RunFrom(int32_t runType, int32_t pc, std::vector<int32_t> program, int64_t stopAfter = 0) {
        t().pc = pc;
        t().program = std::move(program);
        t().steps = 0;
        t().stopAfter = stopAfter;
        EXPECT_EQ(manager.StartRun(runType, 0, 1, 0), 0);
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        return manager.GetStopReason();
    }

    // Declaration order matters: bkpnts refers to log, source needs folder, and table needs
    // source. The manager comes last and so is destroyed first, ahead of what it was given
    // pointers to.
    Log log;
    Fake_Bkpnts bkpnts{log};
    test_target::Temp_Folder folder;
    std::string source = folder.File("main.c");
    SymbolTable table{source.c_str()};
    Top_Obj_Mgr manager;
};

TEST_F(Stepping, AddressesMapToTheLinesAndFunctionsOfTheSourceFiles) {
    struct Case {
        int32_t address;
        int32_t result;
        int32_t line;
        int32_t entry;
    };
    const Case cases[] = {
        // Lines count from 0, as the source view shows them.
        {0x10, 0, 0, 0x10},
        {0x14, 0, 0, 0x10},
        {0x1C, 0, 1, 0x10}, // inside line 2's code
        {0x104, 0, 8, 0x100},
        {0x108, 0, 9, 0x100},
        {0x10C, 0, 9, 0x100}, // line 10's code runs on to the end of its function
        {0x0C, 1, -1, -1},    // below the file's code
        {0x200, 1, -1, -1},   // above its highest row
        {Top_Target::NO_ADDRESS, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // -9 is a value no case expects, so a failed lookup passes only if it really writes -1 to
        // the line and the entry.
        int32_t slot = -9;
        int32_t line = -9;
        EXPECT_EQ(t().AddressToSource(c.address, slot, line), c.result);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(slot >= 0, c.result == 0);
        int32_t entry = -9;
        int32_t start = -9;
        int32_t end = -9;
        EXPECT_EQ(t().AddressToSourceLine(c.address, slot, line, entry, start, end), c.result);
        EXPECT_EQ(entry, c.entry);
    }
    // Line 3 at 0x20 lies in no function: it has a line but no scope.
    int32_t slot = 0;
    int32_t line = 0;
    int32_t entry = 0;
    int32_t start = 0;
    int32_t end = 0;
    EXPECT_EQ(t().AddressToSource(0x20, slot, line), 0);
    EXPECT_EQ(t().AddressToSourceLine(0x40, slot, line, entry, start, end), 1);
}

TEST_F(Stepping, TheFrameRangesOfTheFunctionAtAnAddress) {
    int32_t slot = 0;
    int32_t line = 0;
    // Two pairs of bounds: the first two take the locals, the last two the parameters. -9999 marks
    // a pair with nothing in it.
    int32_t ranges[4] = {};
    EXPECT_EQ(t().AddressToFrameRanges(0x14, slot, line, ranges[0], ranges[1], ranges[2], ranges[3]), 0);
    for (int32_t end : ranges) {
        EXPECT_EQ(end, -9999) << "function A has neither locals nor parameters";
    }
    EXPECT_EQ(t().AddressToFrameRanges(0x104, slot, line, ranges[0], ranges[1], ranges[2], ranges[3]), 0);
    EXPECT_EQ(ranges[0], 8);
    EXPECT_EQ(ranges[2], -9999);
    EXPECT_EQ(t().AddressToFrameRanges(0x40, slot, line, ranges[0], ranges[1], ranges[2], ranges[3]), 1)
        << "a line outside every function";
    // The call before left 8 here, so the 0 shows that a failed lookup overwrites the bound.
    EXPECT_EQ(ranges[0], 0);
}

TEST_F(Stepping, AStepIntoEndsOnTheNextSourceLine) {
    EXPECT_EQ(RunFrom(RUN_STEP_INTO, 0x10, {0x14, 0x18}), STOP_SOURCE_STEP);
    EXPECT_EQ(t().steps, 2);
}

TEST_F(Stepping, AStepOverACallPlantsABreakpointAtTheReturnAddress) {
    struct Case {
        const char* what;
        int32_t returnAddress;
        const char* planted;
    };
    const Case cases[] = {
        {"returns to the next line: the hit ends the step", 0x18, "step over bkpnt 0 0x18 release 1"},
        {"returns into the start line: stepping goes on after the hit", 0x14,
         "step over bkpnt 0 0x14 release 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        t().returnAddress = c.returnAddress;
        // Line 1 calls B; B's lines 9 and 10 are stepped through without ending the step.
        EXPECT_EQ(RunFrom(RUN_STEP_OVER, 0x10, {0x100, 0x104, 0x108, 0x10C}, 6), STOP_USER);
        EXPECT_EQ(t().steps, 6);
        EXPECT_TRUE(Has(log, c.planted));
        EXPECT_TRUE(Has(log, "insert 0"));
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("step over", 0) == 0; }),
                  1)
            << "planted once, at the call";
    }
    // Once the breakpoint manager has taken the call back, lines count again.
    log.clear();
    t().returnAddress = 0x18;
    // Takes the place of the breakpoint manager's own handling of the hit: ClearStepOverCall ends
    // the wait for the return, after which a new source line can end the step again.
    bkpnts.onBreak = [this] { t().ClearStepOverCall(); };
    t().pc = 0x10;
    t().program = {0x100, 0x104, 0x18, 0x20};
    t().steps = 0;
    t().stopAfter = 0;
    ASSERT_EQ(manager.StartRun(RUN_STEP_OVER, 0, 1, 0), 0);
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t().vtp_Tick(stop, keep, cost); // the call
    t().vtp_Tick(stop, keep, cost); // inside B
    t().stepResult = 2;             // the return-address breakpoint
    t().vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(Has(log, "break 0 0x18"));
    t().stepResult = 0;
    t().vtp_Tick(stop, keep, cost); // from 0x18 on, a new line ends the step
    EXPECT_EQ(manager.GetStopReason(), STOP_SOURCE_STEP) << "released on line 3";
    manager.StopAll(STOP_USER);
}

TEST_F(Stepping, ARunFromABreakpointPassesItOnceAndStepsOffIt) {
    t().pc = 0x14;
    ASSERT_EQ(manager.StartRun(RUN_STEP_ASM, 0, 3, 0), 0);
    EXPECT_TRUE(Has(log, "mark hit 0 0x14")) << "the active target starts on a breakpoint";
    EXPECT_TRUE(Has(log, "insert 0"));
    manager.StopAll(STOP_USER);

    log.clear();
    t().program = {0x18, 0x20, 0x24};
    t().steps = 0;
    t().stepResult = 2;
    t().pc = 0x14;
    ASSERT_EQ(manager.StartRun(RUN_STEP_ASM, 0, 3, 0), 0);
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t().vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(Has(log, "break 0 0x18")) << "the stop goes to the breakpoint manager with the new address";
    t().stepResult = 0;
    // 0 keeps the target asking on the following tick; once the answer is 1 it stops. So 0x18 and
    // 0x20 are logged, and 0x24 is not.
    bkpnts.releaseAnswer = 0; // still a suppressed breakpoint there
    t().vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(Has(log, "release hits 0 0x18")) << "with the address before the step";
    bkpnts.releaseAnswer = 1;
    t().vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(Has(log, "release hits 0 0x20"));
    log.clear();
    t().vtp_Tick(stop, keep, cost);
    EXPECT_FALSE(Has(log, "release hits 0 0x24")) << "off the breakpoint, the manager is not asked again";
    manager.StopAll(STOP_USER);
}

TEST_F(Stepping, HardwareRunsFreeAndIsPolledUntilItStops) {
    int64_t now = 1700000000000;
    win::SetClockSource([&now] { return now; });
    Setting_Access_Data mode(setting_id::HW_GO_MODE, 1);
    mode.SetBit1(1);
    ASSERT_EQ(t().vtt_SettingxAccess(mode), 0);
    ASSERT_EQ(t().GetHwGoMode(), 1);

    t().pc = 0x10;
    // The first tick starts the hardware without polling it. The next two ticks find it running
    // and the fourth finds it stopped.
    t().pollsLeft = 2;
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 1, 0), 0);
    Time96 start = t().GetTime();
    uint8_t keep = 0;
    int32_t cost = 0;
    int32_t stop = STOP_RUNNING;
    t().vtp_Tick(stop, keep, cost);
    EXPECT_EQ(t().goes, 1);
    EXPECT_EQ(t().steps, 0) << "the hardware runs; nothing is simulated";
    int32_t count = 0;
    EXPECT_EQ(t().GetStepCount(count), 1) << "a free run makes the step count invalid";

    now += 250; // 250 ms pass while the hardware runs
    t().vtp_Tick(stop, keep, cost);
    // One millisecond is 10^12 fs, so 250 ms is 2.5 * 10^14, or 0xE35FA931A000. Time96 takes it as
    // 0xE35F in the second word and 0xA931A000 in the third.
    EXPECT_EQ(t().GetTime(), Time96::Add(start, Time96{0, 0xE35F, 0xA931A000, 0}))
        << "250 ms, in femtoseconds";
    now += 250;
    t().vtp_Tick(stop, keep, cost);
    EXPECT_FALSE(Has(log, "break 0 0x10")) << "still running";

    t().pc = 0x18; // it stopped there
    now += 500;
    t().vtp_Tick(stop, keep, cost);
    EXPECT_TRUE(Has(log, "break 0 0x18"));
    // 250 + 250 + 500 ms make 10^15 fs, or 0x38D7EA4C68000: time counts up to the poll that finds
    // the stop, the last 500 ms included.
    EXPECT_EQ(t().GetTime(), Time96::Add(start, Time96{0, 0x38D7E, 0xA4C68000, 0}));
    EXPECT_EQ(t().goes, 1);
    EXPECT_EQ(t().steps, 0);
    // Drops the lambda before now, a local it refers to, goes out of scope.
    win::SetClockSource({});
    manager.StopAll(STOP_USER);
}

TEST_F(Stepping, TheAngleOrTicksText) {
    auto read = [this] {
        Setting_Access_Data data(setting_id::ANGLE_OR_TICKS, 0);
        EXPECT_EQ(t().vtt_SettingxAccess(data), 0);
        return std::string(data.text ? data.text : "");
    };
    Settings& settings = TheSettings();
    int32_t saved = settings.is(IDE_VIEW_ANGLE);
    settings.SetIs(IDE_VIEW_ANGLE, 1);
    // The view asks for an angle, but vtt_GetAngle returns 1 while hasAngle is false, so the text
    // falls back to ticks.
    EXPECT_EQ(read().rfind("Ticks: ", 0), 0u) << "no angle known";
    t().hasAngle = true;
    EXPECT_EQ(read(), "Angle: 3 + 12.05");
    settings.SetIs(IDE_VIEW_ANGLE, 0);
    EXPECT_EQ(read(), std::string("Ticks: ") + t().GetTicksText());
    settings.SetIs(IDE_VIEW_ANGLE, saved);
}

} // namespace
