#include "common/Time_Stamp.h"

#include <gtest/gtest.h>

#include "platform/win/Clock.h"

namespace {

// The test sets the clock; minute boundaries fall on whole minutes of the epoch in every time zone
// that this test can run in.
class Time_Stamp_Clock : public ::testing::Test {
protected:
    void SetUp() override {
        win::SetClockSource([this] { return m_now; });
    }
    void TearDown() override { win::SetClockSource({}); }

    // 2023-11-14 22:13:00.000 UTC.
    static constexpr int64_t MINUTE = 1699999980000;
    int64_t m_now = MINUTE;
};

TEST_F(Time_Stamp_Clock, ElapsedAcrossOneMinuteBoundary) {
    Time_Stamp stamp;
    m_now = MINUTE + 59900; // hh:13:59.900
    EXPECT_EQ(stamp.now(), 0);
    m_now = MINUTE + 60100; // hh:14:00.100
    uint32_t us = 0;
    EXPECT_EQ(stamp.elapsed(us), 0);
    EXPECT_EQ(us, 200000u);
    // The stamp moved to the reading.
    m_now += 1234;
    EXPECT_EQ(stamp.elapsed(us), 0);
    EXPECT_EQ(us, 1234000u);
    EXPECT_EQ(stamp.elapsed(us), 0);
    EXPECT_EQ(us, 0u);
}

TEST_F(Time_Stamp_Clock, UntakenStamp) {
    Time_Stamp stamp;
    EXPECT_TRUE(stamp.expired(1000000));
    uint32_t us = 99;
    EXPECT_EQ(stamp.elapsed(us), 1);
    EXPECT_EQ(us, 0u);
    // elapsed took the stamp.
    m_now += 5;
    EXPECT_EQ(stamp.elapsed(us), 0);
    EXPECT_EQ(us, 5000u);
}

TEST_F(Time_Stamp_Clock, ExpiredKeepsTheStamp) {
    Time_Stamp stamp;
    m_now = MINUTE + 59900;
    stamp.now();
    m_now = MINUTE + 60100;
    EXPECT_TRUE(stamp.expired(199999));
    EXPECT_FALSE(stamp.expired(200000));
    m_now = MINUTE + 60101;
    EXPECT_TRUE(stamp.expired(200000));
    uint32_t us = 0;
    stamp.elapsed(us);
    EXPECT_EQ(us, 201000u);
}

} // namespace
