/*
 * Checks the replaceable services behind the clock, the message box and the system questions. A
 * test that installs a service hands over an empty one before it ends, which brings the default
 * back; otherwise the replacement would stay in force for the tests that run after it.
 */
#include "platform/win/Clock.h"
#include "platform/win/MessageBox.h"
#include "platform/win/System_Info.h"

#include <gtest/gtest.h>

TEST(Clock, ReplaceableSourceGivesUtcFields) {
    // 2024-02-29 23:59:59.987 UTC, a Thursday
    win::SetClockSource([] { return int64_t{1709251199987}; });
    win::SystemTime t = win::GetSystemTime();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    // Days count from Sunday as 0, so a Thursday is 4.
    EXPECT_EQ(t.dayOfWeek, 4);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.milliseconds, 987);
    win::SetClockSource({});
    EXPECT_GE(win::GetSystemTime().year, 2025);
}

TEST(Clock, CountersNeverGoBackwards) {
    int64_t a = win::QueryPerformanceCounter();
    uint32_t ta = win::GetTickCount();
    win::Sleep(2);
    // The fine counter must have moved after the sleep, while the tick count may still show the
    // same value, so there equality passes.
    EXPECT_GT(win::QueryPerformanceCounter(), a);
    EXPECT_GE(win::GetTickCount(), ta);
    EXPECT_EQ(win::QueryPerformanceFrequency(), 1000000000);
}

TEST(Clock, AReplacedTickSourceIsReadUntilRemoved) {
    // This is 16 below the point where 32 bits wrap to 0, a value the real source is unlikely to
    // give by chance.
    win::SetTickSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(win::GetTickCount(), 0xFFFFFFF0u);
    win::SetTickSource({});
    uint32_t a = win::GetTickCount();
    win::Sleep(2);
    EXPECT_NE(win::GetTickCount(), 0xFFFFFFF0u);
    EXPECT_GE(win::GetTickCount(), a);
}

TEST(MessageBox, DefaultServicePrintsToStandardErrorAndTakesTheDefault) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(win::MessageBox(nullptr, "text", "Caption", win::MB_OKCANCEL), win::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption\ntext\n");
    win::SetMessageBoxService([](void*, const char*, const char*, uint32_t) { return win::IDCANCEL; });
    EXPECT_EQ(win::MessageBox(nullptr, "text", "Caption", win::MB_OKCANCEL), win::IDCANCEL);
    win::SetMessageBoxService({});
}

// The start-up questions of the windowed program: this system is of the NT family and offers no
// data-execution-prevention policy unless a test installs one.
TEST(System_Info, DefaultsAreAnNtSystemWithoutDepAndServicesReplaceThem) {
    win::OsVersionInfo info;
    ASSERT_TRUE(win::GetVersionEx(info));
    EXPECT_EQ(info.platformId, win::VER_PLATFORM_WIN32_NT);
    EXPECT_FALSE(win::GetDepService().libraryLoads);
    win::SetVersionService([](win::OsVersionInfo&) { return false; });
    EXPECT_FALSE(win::GetVersionEx(info));
    win::SetVersionService({});
    win::Dep_Service dep;
    dep.libraryLoads = true;
    dep.getSystemPolicy = [] { return 3; };
    win::SetDepService(dep);
    EXPECT_EQ(win::GetDepService().getSystemPolicy(), 3);
    win::SetDepService({});
    // Only tests whether the function is empty; calling an empty std::function would throw.
    EXPECT_FALSE(win::GetDepService().getSystemPolicy);
}
