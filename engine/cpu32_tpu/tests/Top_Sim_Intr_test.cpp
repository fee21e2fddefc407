/*
 * Tests a list of pending interrupt requests kept in priority order: posting, reposting, removing,
 * reading the top one and printing the list as window text. Requests are mostly posted through
 * Add, which also captures what reaches the screen, and the resulting list is then compared with
 * the tuples that Order collects from the head. The collision and zero-IARB alerts are shared
 * settings that outlive a test, so the fixture saves them before each test and puts them back
 * afterwards. A test whose outcome depends on an alert sets it before posting.
 */
#include "engine/cpu32_tpu/Top_Sim_Intr.h"

#include "Cpu32_Test_Target.h"
#include "common/Flat_Static_File.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using cpu32_test::Cpu32_Fixture;

// Both texts are searched for as substrings. If the list's wording changes, the checks that expect
// npos would still pass, so keep these in step with it.
constexpr const char* kCollision = "An interrupt collision has occurred.";
constexpr const char* kZeroIarb =
    "An interrupt has been requested with an interrupt arbitration ID (IARB) equal to zero.";

class TopSimIntr : public testing::Test, public Cpu32_Fixture {
protected:
    void SetUp() override {
        zeroAlert = TheSettings().is(ALERT_ON_ZERO_IARB);
        duplicateAlert = TheSettings().is(ALERT_ON_DUPLICATE_IARB);
    }
    void TearDown() override {
        TheSettings().SetIs(ALERT_ON_ZERO_IARB, zeroAlert);
        TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, duplicateAlert);
    }
    // source, channel, level, iarb of each entry from the head.
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Order() const {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> order;
        for (const Intr_Data* e = list.GetHead(); e; e = e->next.get()) {
            order.emplace_back(e->source, e->channel, e->level, e->iarb);
        }
        return order;
    }
    // Returns AddIntr's own code, 0 for accepted and 1 for refused. The captured text replaces the
    // old content of shown, so a check sees only the latest post.
    int32_t Add(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
                std::string& shown, Time96 time = {}) {
        // Neither result code is -1, so a callback that never ran cannot pass for an accepted or
        // refused post.
        int32_t result = -1;
        shown =
            fakes::CaptureScreen([&] { result = list.AddIntr(source, channel, vector, level, iarb, time); });
        return result;
    }
    std::vector<std::string> Lines(int32_t first, int32_t last) {
        Flat_Static_File text;
        EXPECT_EQ(list.vtp_GetLines(Partner_View{}, text, first, last), 0);
        std::vector<std::string> lines;
        // Rows in the text count from 0 whatever first is: Lines(2, 3) reads rows 0 and 1.
        for (int32_t i = 0; i <= last - first; ++i) {
            lines.emplace_back(text.GetWriteableLine(i));
        }
        return lines;
    }

    // As a member it is built after the base fixtures and destroyed before them.
    Top_Sim_Intr list{manager, 0};
    int32_t zeroAlert = 0;
    int32_t duplicateAlert = 0;
};

TEST_F(TopSimIntr, RequestsComeOutByLevelThenIarbThenChannel) {
    std::string shown;
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 0);
    EXPECT_EQ(Add(0, 1, 0x40, 3, 2, shown), 0);
    EXPECT_EQ(Add(0, 2, 0x41, 5, 2, shown), 0);
    EXPECT_EQ(Add(0, 3, 0x42, 5, 9, shown), 0);
    EXPECT_EQ(Add(0, 7, 0x43, 5, 9, shown), 0);
    EXPECT_EQ(Add(1, 5, 0x44, 5, 9, shown), 0);
    EXPECT_EQ(Add(1, 0, 0x45, 1, 15, shown), 0);
    using T = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    // Level decides first, so IARB 15 at level 1 still comes last. Within level 5, IARB 9 precedes
    // 2, and the three requests tied at 5 and 9 go by channel 3, 5, 7 although 5 belongs to
    // another source and was posted last of them.
    const std::vector<T> expected = {T{0, 3, 5, 9}, T{1, 5, 5, 9}, T{0, 7, 5, 9},
                                     T{0, 2, 5, 2}, T{0, 1, 3, 2}, T{1, 0, 1, 15}};
    EXPECT_EQ(Order(), expected);
    int32_t vector = -1;
    int32_t level = -1;
    EXPECT_EQ(list.GetTopIntr(vector, level), 0);
    EXPECT_EQ(vector, 0x42);
    EXPECT_EQ(level, 5);
}

TEST_F(TopSimIntr, EqualPrioritiesOfOtherSourcesCollideWhileTheAlertIsOn) {
    std::string shown;
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 1);
    EXPECT_EQ(Add(0, 4, 0x40, 4, 3, shown), 0);
    EXPECT_EQ(shown.find(kCollision), std::string::npos);
    // Same source, same priority: no collision.
    EXPECT_EQ(Add(0, 6, 0x41, 4, 3, shown), 0);
    EXPECT_EQ(shown.find(kCollision), std::string::npos) << shown;
    // Another source: one warning per colliding entry, and the request is kept behind the earlier ones
    // unless its channel is lower.
    EXPECT_EQ(Add(1, 5, 0x42, 4, 3, shown), 0);
    size_t warnings = 0;
    for (size_t at = shown.find(kCollision); at != std::string::npos; at = shown.find(kCollision, at + 1)) {
        ++warnings;
    }
    // Source 1 ties with both entries of source 0, channels 4 and 6, which makes two warnings from
    // one post.
    EXPECT_EQ(warnings, 2u) << shown;
    EXPECT_EQ(Add(2, 1, 0x43, 4, 3, shown), 0);
    using T = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    // Channel 1 was posted last but goes to the head; the others follow as channels 4, 5 and 6.
    EXPECT_EQ(Order(), (std::vector<T>{T{2, 1, 4, 3}, T{0, 4, 4, 3}, T{1, 5, 4, 3}, T{0, 6, 4, 3}}));
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 0);
    EXPECT_EQ(Add(3, 9, 0x44, 4, 3, shown), 0);
    EXPECT_EQ(shown.find(kCollision), std::string::npos) << shown;
}

TEST_F(TopSimIntr, AZeroIarbIsAcceptedWithAWarningOnlyWhileItsAlertIsOn) {
    std::string shown;
    TheSettings().SetIs(ALERT_ON_ZERO_IARB, 1);
    EXPECT_EQ(Add(0, 1, 0x40, 2, 0, shown), 0);
    EXPECT_NE(shown.find(kZeroIarb), std::string::npos) << shown;
    TheSettings().SetIs(ALERT_ON_ZERO_IARB, 0);
    // The vector repeats on purpose: only the source and channel pair identifies a request, so
    // this one is new.
    EXPECT_EQ(Add(0, 2, 0x40, 2, 0, shown), 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(Order().size(), 2u);
}

TEST_F(TopSimIntr, ADuplicateIsRefusedAndARepostKeepsTheFirstTime) {
    std::string shown;
    EXPECT_EQ(Add(0, 4, 0x40, 2, 5, shown, Time96{0, 0, 1000, 0}), 0);
    // The vector and level differ, but the pair 0, 4 is already pending, so the post is refused
    // and the first entry stays as it was.
    EXPECT_EQ(Add(0, 4, 0x41, 3, 5, shown, Time96{0, 0, 2000, 0}), 1);
    EXPECT_NE(shown.find("Duplicate, Top_Sim_Intr::AddIntr()"), std::string::npos) << shown;
    ASSERT_EQ(Order().size(), 1u);
    EXPECT_EQ(list.GetHead()->vector, 0x40);
    // IARB 6 beats 5 at level 2, so this entry takes the head and the repost below has to move
    // source 0 from second place back to first.
    EXPECT_EQ(Add(1, 4, 0x42, 2, 6, shown), 0);
    // The repost moves the request to its new priority and keeps the time it was first raised at.
    int32_t result = -1;
    fakes::CaptureScreen([&] { result = list.RepostIntr(0, 4, 0x43, 7, 1, Time96{0, 0, 3000, 0}); });
    EXPECT_EQ(result, 0);
    using T = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    EXPECT_EQ(Order(), (std::vector<T>{T{0, 4, 7, 1}, T{1, 4, 2, 6}}));
    EXPECT_EQ(list.GetHead()->time.low, 1000u);
    EXPECT_EQ(list.GetHead()->vector, 0x43);
    // A repost of a new pair is a plain post at its own time.
    fakes::CaptureScreen([&] { result = list.RepostIntr(2, 0, 0x44, 1, 1, Time96{0, 0, 4000, 0}); });
    EXPECT_EQ(result, 0);
    // Level 1 is the lowest pending, which puts the new request third.
    EXPECT_EQ(list.GetHead()->next->next->time.low, 4000u);
}

TEST_F(TopSimIntr, BadParametersAreRefused) {
    struct Case {
        int32_t source, vector, level, iarb;
        int32_t result;
    };
    // The first two rows sit on the accepted limits: vector 0 to 255, level 0 to 7, IARB up to 15.
    // Each later row breaks exactly one limit. Sources differ from row to row, so no refusal can
    // come from a duplicate pair.
    const Case cases[] = {
        {0, 255, 7, 15, 0}, {1, 0, 0, 1, 0},   {-5, 64, 3, 3, 1}, {2, 256, 3, 3, 1}, {3, -1, 3, 3, 1},
        {4, 64, 8, 3, 1},   {5, 64, -1, 3, 1}, {6, 64, 3, 16, 1}, {7, 64, 3, -1, 1},
    };
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 0);
    size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string shown;
        EXPECT_EQ(Add(c.source, 0, c.vector, c.level, c.iarb, shown), c.result);
        // The message must appear exactly when the code is 1, so a silent refusal fails as well as
        // a needless warning.
        EXPECT_EQ(shown.find("Bad parameter Top_Sim_Intr::AddIntr()") != std::string::npos, c.result == 1)
            << shown;
        kept += c.result == 0 ? 1 : 0;
    }
    EXPECT_EQ(Order().size(), kept);
}

TEST_F(TopSimIntr, RemovalTakesOnePairOrEveryRequestOfASource) {
    std::string shown;
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 0);
    for (int32_t channel = 0; channel < 4; ++channel) {
        Add(0, channel, 0x40, 3, 3, shown);
        Add(1, channel, 0x50, 2, 3, shown);
    }
    EXPECT_EQ(list.RemoveIntr(0, 2), 0);
    // The pair went with the previous call, and removing what is not there returns 1.
    EXPECT_EQ(list.RemoveIntr(0, 2), 1);
    EXPECT_EQ(list.RemoveIntr(5, 0), 1);
    EXPECT_EQ(Order().size(), 7u);
    list.RemoveSourceIntrs(0);
    using T = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    EXPECT_EQ(Order(), (std::vector<T>{T{1, 0, 2, 3}, T{1, 1, 2, 3}, T{1, 2, 2, 3}, T{1, 3, 2, 3}}));
    list.RemoveSourceIntrs(1);
    int32_t vector = 0;
    int32_t level = 0;
    EXPECT_EQ(list.GetTopIntr(vector, level), 1);
}

TEST_F(TopSimIntr, TheWindowShowsTheHeaderThenTheRequestsInOrder) {
    EXPECT_EQ(list.GetPartnerId(), 71);
    // The list is still empty here, so the line count does not follow the number of requests.
    EXPECT_EQ(list.vtp_GetLineCount(Partner_View{}), 1024);
    const std::vector<std::string> empty = Lines(0, 3);
    EXPECT_EQ(empty[0], "    Source    Vec#  Lvl  IARB   Time      Clocks");
    for (size_t i = 1; i < empty.size(); ++i) {
        EXPECT_EQ(empty[i], "No more pending interrupts");
    }
    int32_t vector = 0;
    int32_t level = 0;
    EXPECT_EQ(list.GetTopIntr(vector, level), 1);

    std::string shown;
    TheSettings().SetIs(ALERT_ON_DUPLICATE_IARB, 0);
    // 1,234.5678 microseconds (shown rounded to three decimals), and a time of one clock period.
    const uint64_t fs = 1234567800000ull;
    Add(0, 0xA, 0x4C, 3, 0xB, shown,
        Time96{0, static_cast<uint32_t>(fs >> 32), static_cast<uint32_t>(fs), 0});
    Add(0, 2, 0xF0, 6, 1, shown, Time96{0, 0, cpu().GetClockPeriod(), 0});
    const std::vector<std::string> lines = Lines(0, 3);
    char clocks[32];
    // The quotient is about 20,576 for a 60 ns clock, well within 32 bits, so the leading digit
    // can be a literal 0. One digit plus eight gives the nine-digit column.
    std::snprintf(clocks, sizeof clocks, "%lX%08lX", 0ul,
                  static_cast<unsigned long>(fs / cpu().GetClockPeriod()));
    // Posted second but shown first, because level 6 outranks level 3.
    EXPECT_EQ(lines[1], "       Cpu[2]  F0    6    1   0.060  000000001");
    EXPECT_EQ(lines[2], std::string("       Cpu[A]  4C    3    B   1,234.568  ") + clocks);
    EXPECT_EQ(lines[3], "No more pending interrupts");
    // Line k shows the k-th request whatever the first line asked for.
    const std::vector<std::string> from2 = Lines(2, 3);
    EXPECT_EQ(from2[0], lines[2]);
    EXPECT_EQ(from2[1], lines[3]);
}

TEST_F(TopSimIntr, AnOwnerHandsOutItsList) {
    struct Owner : Sim_Intr_Owner {
        explicit Owner(Top_Sim_Intr* l) : list(l) {}
        int32_t vtt_GetSimIntr(Top_Sim_Intr*& out) override {
            out = list;
            return list ? 0 : 1;
        }
        Top_Sim_Intr* list;
    };
    Owner owner(&list);
    // Calling through the base reference checks that the override is reached by virtual dispatch,
    // as a user of the interface would reach it.
    Sim_Intr_Owner& seen = owner;
    Top_Sim_Intr* found = nullptr;
    EXPECT_EQ(seen.vtt_GetSimIntr(found), 0);
    // Compares addresses: the caller must get the owner's own list, not a copy.
    EXPECT_EQ(found, &list);
}

} // namespace
