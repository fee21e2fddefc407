// The pass log's lines: a pass opens a line with the seconds since the start, the next pass or the
// close ends it with the milliseconds the pass took.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "toolchain/link/PassTimer.h"

namespace {

// The flush pushes out what the timer has written before the rewind, and reading on to end of file
// leaves the position there. The timer's next write therefore lands after the old text, and the
// stream may switch from reading back to writing without another seek.
std::string Contents(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(PassTimer, LinesOfThePassLog) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        // The inner scope destroys the timer before the log is read for the last time, which ends
        // the line "left open". The stream outlives the timer and is closed by the test.
        PassTimer timer;
        timer.Start();
        timer.SetStream(log);
        timer.LogElapsed(); // no open line: nothing
        EXPECT_EQ(Contents(log), "");
        timer.LogPassTime("LINK:     Load Obj ", "a.eao");
        EXPECT_TRUE(timer.IsLineOpen());
        timer.LogPassTime("LINK:     Load Obj ", "b.eao");
        timer.LogElapsed();
        EXPECT_FALSE(timer.IsLineOpen());
        timer.LogPassTime("OPT:      ", nullptr);
        timer.LogLine("===================================");
        timer.LogPassTime("left open", "");
    }
    // The capture is exactly 40 characters, the padded name: "LINK:     Load Obj " is 19, "a.eao"
    // adds 5, so 16 spaces follow.
    const std::string pass = R"(        ---->    (.{40}) *\d+\.\d{3} sec +\d+\.\d{3} ms)";
    const std::regex expected(pass + "\n" + pass + "\n" + pass + "\n===================================\n" +
                              pass + "\n");
    const std::string text = Contents(log);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, expected)) << text;
    EXPECT_EQ(m[1], "LINK:     Load Obj a.eao                ");
    EXPECT_EQ(m[2], "LINK:     Load Obj b.eao                ");
    EXPECT_EQ(m[3], std::string("OPT:      ") + std::string(30, ' '));
    std::fclose(log);
}

TEST(PassTimer, ElapsedInEachUnit) {
    PassTimer timer;
    timer.Start();
    const struct {
        int32_t unit;
        // Unit 7 lies outside 0 to 2 and is reported in seconds.
        const char* text;
    } cases[] = {{0, "us"}, {1, "ms"}, {2, "sec"}, {7, "sec"}};
    for (const auto& c : cases) {
        const char* unit = nullptr;
        EXPECT_GE(timer.Elapsed(c.unit, unit), 0.0);
        EXPECT_STREQ(unit, c.text);
    }
}

} // namespace
