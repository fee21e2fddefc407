/*
 * Checks how a screen size is matched to a table of standard video modes and turned into a suffix
 * for settings files. The mode for the suffix must fit in both width and height, whereas the size
 * comparisons go by the diagonal alone. Each test that needs a certain size installs it before it
 * builds the Check_Screen.
 */
#include "common/Check_Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/File_Name.h"
#include "platform/win/Screen_Metrics.h"

namespace {

class CheckScreenTest : public ::testing::Test {
protected:
    // Takes the test's size away again, since the first test expects the size used when no service
    // is set.
    void TearDown() override { win::SetScreenMetricsService(nullptr); }

    static void SetScreen(int32_t width, int32_t height) {
        win::SetScreenMetricsService([=] { return win::ScreenSize{width, height}; });
    }
    static std::string WithCurrentSuffix(const Check_Screen& screen) {
        // The suffix goes between the name and its extension, and the folder stays as it was.
        File_Name file;
        EXPECT_EQ(file.set("C:\\layouts\\Default.Settings"), 0);
        screen.AppendCurrentModeSuffix(file);
        return file.path();
    }
};

TEST_F(CheckScreenTest, ConsoleScreenAndMessage) {
    Check_Screen screen;
    EXPECT_STREQ(screen.GetMessage(), "The current video mode is 1280 by 1024.");
    EXPECT_TRUE(screen.IsStandardMode());
    EXPECT_EQ(WithCurrentSuffix(screen), "C:\\layouts\\Default1280x1024.Settings");
}

TEST_F(CheckScreenTest, CurrentModeSuffix) {
    struct Case {
        int32_t width, height;
        const char* path;
        bool standard;
    };
    // The largest mode that fits is chosen: 1366 by 768 gives 1024x768, and 600 by 400 holds none,
    // so the name is unchanged. A screen is standard only if it equals a mode exactly, so 1280 by
    // 800 is not, though it gets a suffix.
    const Case cases[] = {
        {1366, 768, "C:\\layouts\\Default1024x768.Settings", false},
        {1280, 1024, "C:\\layouts\\Default1280x1024.Settings", true},
        {600, 400, "C:\\layouts\\Default.Settings", false},
        {640, 480, "C:\\layouts\\Default640x480.Settings", true},
        {2560, 1440, "C:\\layouts\\Default1600x1200.Settings", false},
        {1280, 800, "C:\\layouts\\Default1024x768.Settings", false}, // 1152x864 is too tall
        {1600, 1200, "C:\\layouts\\Default1600x1200.Settings", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SetScreen(c.width, c.height);
        Check_Screen screen;
        EXPECT_EQ(WithCurrentSuffix(screen), c.path);
        EXPECT_EQ(screen.IsStandardMode(), c.standard);
    }
}

TEST_F(CheckScreenTest, SizeComparisons) {
    SetScreen(800, 600);
    Check_Screen small;
    // Row 1 is the screen's own size, so it is at least that big but not bigger.
    EXPECT_FALSE(small.IsBiggerThan(1));
    EXPECT_TRUE(small.IsAtLeast(1));
    EXPECT_TRUE(small.IsBiggerThan(0));
    EXPECT_FALSE(small.IsAtLeast(2));
    // Only the diagonal counts: 1000 by 500 is bigger than 800 by 600 though it is less tall.
    SetScreen(1000, 500);
    EXPECT_TRUE(Check_Screen().IsBiggerThan(1));
    SetScreen(1024, 768);
    Check_Screen medium;
    EXPECT_TRUE(medium.IsBiggerThan(1));
    EXPECT_FALSE(medium.IsBiggerThan(2));
    EXPECT_TRUE(medium.IsAtLeast(2));
    // Rows outside the table make both comparisons false, so one is not the opposite of the other
    // there.
    for (int32_t row : {-1, 8}) {
        EXPECT_FALSE(medium.IsBiggerThan(row));
        EXPECT_FALSE(medium.IsAtLeast(row));
    }
}

TEST_F(CheckScreenTest, ModeSuffixesAndIteration) {
    Check_Screen screen;
    // Rows below 0 count as row 0, while row 7 and those beyond it add no suffix.
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {-5, "a640x480.txt"},  {0, "a640x480.txt"}, {3, "a1152x864.txt"},
        {6, "a1600x1200.txt"}, {7, "a.txt"},        {99, "a.txt"},
    };
    for (const auto& [row, expected] : rows) {
        File_Name file;
        ASSERT_EQ(file.set("a.txt"), 0);
        screen.AppendModeSuffix(row, file);
        EXPECT_EQ(file.path(), expected) << row;
    }

    std::vector<int32_t> visited;
    int32_t position = -1;
    screen.FirstMode(position);
    visited.push_back(position);
    while (screen.NextMode(position) == 0)
        visited.push_back(position);
    // The walk starts at row 7, the one without a suffix, goes on with 1 to 6, and leaves out row
    // 0.
    EXPECT_EQ(visited, (std::vector<int32_t>{7, 1, 2, 3, 4, 5, 6}));
}

} // namespace
