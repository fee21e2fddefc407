/*
 * Checks how a process is ended: through the exit handlers, at once without them, or by telling a
 * hook. Ends that are real run in a child made by EXPECT_EXIT, which compares the exit code and
 * matches the child's standard error against a pattern. The recording hook runs in the test
 * process itself, since there the call returns.
 */
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Printed by the exit handlers, which only the normal exit runs.
void SayExitHandlerRan() {
    std::fputs("exit handler ran\n", stderr);
}

void TellHookOnStderr(int32_t code, bool atOnce) {
    std::fprintf(stderr, "hook told %d %s\n", code, atOnce ? "at once" : "normally");
}

std::vector<std::pair<int32_t, bool>> g_told;

void RecordEnd(int32_t code, bool atOnce) {
    g_told.emplace_back(code, atOnce);
}

// Each end in a child of its own, which says "ending" first; what the child printed after that shows
// the path it took.
void End(void (*end)(int32_t, bool), int32_t code, bool atOnce, win::End_Process_Hook hook) {
    // This runs in the child, so neither the hook nor the handler reaches the test process.
    win::SetEndProcessHook(hook);
    std::atexit(SayExitHandlerRan);
    std::fputs("ending\n", stderr);
    end(code, atOnce);
}

TEST(EndProcess, TheNormalPathRunsTheExitHandlersAndTheImmediateOneDoesNot) {
    EXPECT_EXIT(End(win::EndProcess, 3, false, nullptr), testing::ExitedWithCode(3),
                "ending\nexit handler ran");
    // The $ demands that nothing follows the line, so a handler that ran would fail the match.
    EXPECT_EXIT(End(win::EndProcess, 4, true, nullptr), testing::ExitedWithCode(4), "ending\n$");
    EXPECT_EXIT(End(win::EndProcessNoReturn, 5, false, nullptr), testing::ExitedWithCode(5),
                "ending\nexit handler ran");
    EXPECT_EXIT(End(win::EndProcessNoReturn, 6, true, nullptr), testing::ExitedWithCode(6), "ending\n$");
}

TEST(EndProcess, AHookIsToldInsteadAndTheCallerGoesOn) {
    g_told.clear();
    win::SetEndProcessHook(RecordEnd);
    win::EndProcess(-1, false);
    win::EndProcess(0, true);
    // Cleared again, because this hook was set in the test process and would still catch later
    // ends.
    win::SetEndProcessHook(nullptr);
    EXPECT_EQ(g_told, (std::vector<std::pair<int32_t, bool>>{{-1, false}, {0, true}}));
}

TEST(EndProcess, TheEndThatCannotReturnTellsTheHookAndEndsAllTheSame) {
    EXPECT_EXIT(End(win::EndProcessNoReturn, 7, false, TellHookOnStderr), testing::ExitedWithCode(7),
                "ending\nhook told 7 normally\nexit handler ran");
    EXPECT_EXIT(End(win::EndProcessNoReturn, 8, true, TellHookOnStderr), testing::ExitedWithCode(8),
                "ending\nhook told 8 at once\n$");
}

} // namespace
