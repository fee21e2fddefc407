/*
 * Checks that the screen size is 1280 by 1024 until a service is set, then the service's answer,
 * and that clearing the service brings the fixed size back.
 */
#include "platform/win/Screen_Metrics.h"

#include <gtest/gtest.h>

using namespace win;

TEST(ScreenMetricsTest, FixedScreenUntilTheWindowedProgramAnswers) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    SetScreenMetricsService([] { return ScreenSize{1366, 768}; });
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(7), 0);
    SetScreenMetricsService(nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}
