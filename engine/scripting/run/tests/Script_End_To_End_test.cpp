// Two targets built by a build script run their script files through the real run loop.

#include "Run_Fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace script_run;

std::string Data(const char* name) {
    return std::string(VREX_TEST_DATA_DIR) + "/" + name;
}

TEST(ScriptEndToEnd, TwoTargetsScriptsReachTheTargetsInOrderAtTheirTimes) {
    // The value is read before it is set to 0, so that the end of the test can put it back for
    // whatever runs next in this process.
    const int32_t gnuCpp = TheSettings().is(IDE_USE_GNU_CPP);
    TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    Temp_Folder folder;
    // The parse reports go beside the copies, not into the source tree.
    for (const char* name : {"Fast.VrexScript", "Slow.VrexScript", "Common.inc"}) {
        std::filesystem::copy_file(Data(name), folder.File(name));
    }
    std::vector<Done_Command> done;
    Top_Obj_Mgr manager;
    UseRunTargets(manager, done);
    ASSERT_EQ(
        manager.RunBuildScript(Data("Two_Clocks.VrexBuild").c_str(), folder.File("build.report").c_str()), 0);
    const int32_t fast = manager.FindTargetByName("Fast");
    const int32_t slow = manager.FindTargetByName("Slow");
    ASSERT_GE(fast, 0);
    ASSERT_GE(slow, 0);
    // Each target gets its idle callback and its own script here, before ResetAll. A load alone
    // does not enter the tick cue; the reset does that, so the order load, reset, StartRun
    // matters.
    for (int32_t slot : {fast, slow}) {
        auto& target = dynamic_cast<Run_Target&>(*manager.GetTarget(slot));
        target.idle = [&manager] { return ScriptsIdle(manager); };
        FileIoData request;
        request.fileId = SCRIPT_NAME;
        request.path.set(folder.File(slot == fast ? "Fast.VrexScript" : "Slow.VrexScript").c_str());
        ASSERT_EQ(target.DoFileIo(request, false), 0);
    }
    manager.ResetAll();
    ASSERT_EQ(manager.StartRun(RUN_GO, fast, 0, 0), 0);
    RunBursts(manager);
    TheSettings().SetIs(IDE_USE_GNU_CPP, gnuCpp);

    // Times are in femtoseconds, so 1.5 us is Fs(1500000000). The comparison is by position: the
    // two scripts must interleave exactly so, down to neighbours 1 fs apart, and the three
    // commands at time 0 and 1 fs must all come from Fast.
    const std::vector<Done_Command> expected = {
        {"Fast", "write", "included", Fs(0)},
        {"Fast", "write", "fast start", Fs(0)},
        {"Fast", "write", "fast at 1 fs", Fs(1)},
        {"Slow", "write", "slow at 1.5 us", Fs(1500000000)},
        {"Slow", "write", "from fast", Fs(1500000001)},
        {"Slow", "write", "slow at 1.5 us + 2 fs", Fs(1500000002)},
        {"Fast", "write", "fast end", Fs(1500000003)},
        {"Fast", "write", "from slow", Fs(2000000000)},
    };
    EXPECT_EQ(done, expected);
    // Both targets stepped at their own clocks up to the last command.
    const auto& a = dynamic_cast<Run_Target&>(*manager.GetTarget(fast));
    const auto& b = dynamic_cast<Run_Target&>(*manager.GetTarget(slow));
    // The last command falls at 2 us, so each target must have made at least as many steps as
    // whole periods fit in 2000000000 fs. The upper bound of two more steps shows that Fast did
    // not run on after its script ended.
    EXPECT_GE(a.steps, 2000000000 / kPeriodA);
    EXPECT_GE(b.steps, 2000000000 / kPeriodB);
    EXPECT_LE(a.steps, 2000000000 / kPeriodA + 2);
}

} // namespace
