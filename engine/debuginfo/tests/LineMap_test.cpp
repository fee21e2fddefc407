/*
 * Exercises a line map through its two separate lists; the bool argument of the calls picks the
 * ordinary lines with false and the entry lines with true. Records are kept sorted by unsigned
 * address and then by line, and the lookups, index access and dump all show that order. The last
 * test bounds the processor time of a large sorted load.
 */
#include "engine/debuginfo/LineMap.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <vector>

namespace {

// Flattens one list into address and line pairs in link order, so a whole list is compared at
// once. The column is left out.
std::vector<std::pair<uint32_t, uint32_t>> Records(const LineMap& map, bool entryList) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const LineRecord* r = map.GetLineListHead(entryList); r != nullptr; r = r->m_next)
        out.emplace_back(r->m_address, r->m_line);
    return out;
}

TEST(LineMapInsert, KeepsOrderAndRefusesDuplicates) {
    LineMap map;
    EXPECT_EQ(map.AddLine(12, 0x40, 3, false), 1);
    // Address and line alone identify a record, so a different column does not make a new one. The
    // call still returns 1.
    EXPECT_EQ(map.AddLine(12, 0x40, 9, false), 1);
    EXPECT_EQ(map.CountLines(), 1);
    EXPECT_EQ(map.GetLineListHead(false)->m_column, 3) << "the stored column stays";
    EXPECT_EQ(map.AddLine(13, 0x40, -1, false), 1);
    EXPECT_EQ(map.AddLine(11, 0x40, -1, false), 1);
    // Goes in before 0x7FFFFFFF to show that addresses compare as unsigned; a signed comparison
    // would put 0x80000000 at the front.
    EXPECT_EQ(map.AddLine(5, 0x80000000u, -1, false), 1);
    EXPECT_EQ(map.AddLine(7, 0x10, -1, false), 1);
    EXPECT_EQ(map.AddLine(99, 0x7FFFFFFF, -1, false), 1);
    EXPECT_EQ(Records(map, false),
              (std::vector<std::pair<uint32_t, uint32_t>>{
                  {0x10, 7}, {0x40, 11}, {0x40, 12}, {0x40, 13}, {0x7FFFFFFF, 99}, {0x80000000u, 5}}));
    EXPECT_EQ(map.CountLines(), 6);
    EXPECT_EQ(map.LowestLineAddress(false), 0x10u);
    EXPECT_EQ(map.HighestLineAddress(false), 0x80000000u);
}

TEST(LineMapInsert, EntryListIsSeparate) {
    LineMap map;
    EXPECT_TRUE(map.HasNoLines());
    map.AddLine(4, 0x100, -1, true);
    EXPECT_FALSE(map.HasNoLines());
    EXPECT_EQ(map.CountLines(), 0);
    EXPECT_EQ(map.AddressToLine(0x100, false), 0u);
    EXPECT_EQ(map.AddressToLine(0x100, true), 4u);
    // With no ordinary line, the lowest address is the largest possible value and the highest is
    // 0, so the range is empty.
    EXPECT_EQ(map.LowestLineAddress(false), 0xFFFFFFFFu);
    EXPECT_EQ(map.HighestLineAddress(false), 0u);
    EXPECT_EQ(map.HighestLineAddress(true), 0x100u);
    map.ClearLines();
    EXPECT_TRUE(map.HasNoLines());
    EXPECT_EQ(map.HighestLineAddress(true), 0u);
    EXPECT_EQ(map.AddLine(1, 2, 0, true), 1);
}

TEST(LineMapLookup, AddressToLineAndNearestLine) {
    LineMap map;
    map.AddLine(10, 0x20, -1, false);
    map.AddLine(11, 0x20, -1, false);
    map.AddLine(12, 0x30, -1, false);
    EXPECT_EQ(map.AddressToLine(0x20, false), 10u);
    EXPECT_EQ(map.AddressToLine(0x28, false), 0u);
    EXPECT_EQ(map.AddressToLine(0x30, false), 12u);
    // An address between records takes the last record below it: 0x28 gives 11, the second line at
    // 0x20. An exact hit gives the first line there, 10. An address before all records, 0x10,
    // gives the first record's line.
    const struct {
        uint32_t address;
        uint32_t line;
    } nearest[] = {{0x28, 11}, {0x20, 10}, {0x30, 12}, {0x10, 10}, {0x40, 12}, {0x2F, 11}};
    for (const auto& n : nearest)
        EXPECT_EQ(map.AddressToNearestLine(n.address, false), n.line) << n.address;
    EXPECT_EQ(map.AddressToNearestLine(0x20, true), 0u);
}

TEST(LineMapLookup, AddressesOfALineAndBetweenLines) {
    LineMap map;
    map.AddLine(8, 0x30, -1, false);
    map.AddLine(9, 0x20, -1, false);
    map.AddLine(8, 0x10, -1, false);
    map.AddLine(20, 0x40, -1, false); // a line with code further on; line 15 has none
    uint32_t addresses[4] = {0, 0, 0, 0};
    EXPECT_EQ(map.LineToAddresses(8, addresses, 4, false), 2);
    EXPECT_EQ(addresses[0], 0x10u);
    EXPECT_EQ(addresses[1], 0x30u);
    EXPECT_EQ(map.LineToAddresses(8, addresses, 1, false), 1);
    EXPECT_EQ(addresses[0], 0x10u);
    EXPECT_EQ(map.LineToAddresses(15, addresses, 4, false), 0);
    EXPECT_EQ(map.LineToAddresses(8, addresses, 4, true), 0);

    EXPECT_EQ(map.NextLineAddress(0x10, false), 0x20u);
    // The search is for a strictly greater address and the start need not match a record. After
    // the last record the answer is 0xFFFFFFFF.
    EXPECT_EQ(map.NextLineAddress(0x25, false), 0x30u);
    EXPECT_EQ(map.NextLineAddress(0x40, false), 0xFFFFFFFFu);

    uint32_t line = 0;
    uint32_t address = 0;
    // The index counts from 0 in sorted order, not in order of insertion; 4 equals the count and
    // is refused.
    EXPECT_TRUE(map.GetLineByIndex(2, line, address));
    EXPECT_EQ(line, 8u);
    EXPECT_EQ(address, 0x30u);
    EXPECT_FALSE(map.GetLineByIndex(4, line, address));
    EXPECT_FALSE(map.GetLineByIndex(-1, line, address));
}

TEST(LineMapDump, HeadingsAndRecords) {
    LineMap map;
    std::ostringstream empty;
    map.DumpLines(empty);
    EXPECT_EQ(empty.str(), "Address\tLine Number\nEntry\tLine Number\n");
    map.AddLine(10, 0xAB, -1, false);
    map.AddLine(3, 0x1000, -1, false);
    map.AddLine(2, 0x8, -1, true);
    std::ostringstream os;
    map.DumpLines(os);
    // Shows that the dump leaves the stream in decimal; if it were still in hex, this would print
    // 10.
    os << 16;
    EXPECT_EQ(os.str(), "Address\tLine Number\n0xab\t10\n0x1000\t3\nEntry\tLine Number\n0x8\t2\n16");
}

TEST(LineMapScale, SortedInputLoadsInLinearTime) {
    // Quadratic insertion would need about 10^10 steps for the larger load; linear time keeps the
    // ratio of the two loads near 10. Measured in this thread's processor time, so that a loaded
    // machine (other tests running beside this one) does not count.
    auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    auto load = [&](uint32_t n) {
        const double start = cpuSeconds();
        LineMap map;
        for (uint32_t i = 0; i < n; ++i) {
            map.AddLine(i + 1, 4 * i, -1, false);
            // The repeat puts the duplicate check under the same load, and the count must stay at
            // n.
            map.AddLine(i + 1, 4 * i, -1, false);
        }
        EXPECT_EQ(map.CountLines(), static_cast<int32_t>(n));
        EXPECT_EQ(map.AddressToNearestLine(4 * n + 100, false), n);
        return cpuSeconds() - start;
    };
    const double small = load(10000);
    const double large = load(100000);
    EXPECT_LT(large, 2.0);
    // Ten times the records should cost about 10 times the time, and quadratic work about 100
    // times. The factor 40 lies between them, and the 0.05 s covers a small load too short to
    // measure well.
    EXPECT_LT(large, 40 * small + 0.05);
}

} // namespace
