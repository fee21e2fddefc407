/*
 * Checks that page blocks come back zeroed, aligned, writable and separate from each other, and
 * that an impossible size gives null. Each case takes four blocks before any is released, marks
 * them with different numbers and reads the marks back.
 */
#include "platform/win/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t kTwoMegabytes = 2u << 20;

TEST(ReserveAlignedPages, GivesZeroWritableMemoryAtTheAlignmentUntilReleased) {
    struct Case {
        size_t bytes;
        size_t alignment;
    };
    const Case cases[] = {
        {kTwoMegabytes, kTwoMegabytes},
        {3 * kTwoMegabytes, kTwoMegabytes},
        {4 * kTwoMegabytes, 4 * kTwoMegabytes},
        {static_cast<size_t>(::sysconf(_SC_PAGESIZE)), static_cast<size_t>(::sysconf(_SC_PAGESIZE))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t*> blocks;
        // Several at once, so that an alignment that only fell out right once shows.
        for (int n = 0; n < 4; ++n) {
            auto* block = static_cast<uint8_t*>(win::ReserveAlignedPages(c.bytes, c.alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
            // One byte in each 4096 is read before it is written, so the check for zero sees the
            // memory as it was handed out.
            for (size_t at = 0; at < c.bytes; at += 4096) {
                ASSERT_EQ(block[at], 0u) << at;
                block[at] = static_cast<uint8_t>(n + 1);
            }
            // The last byte does not lie at a multiple of 4096, so the loop has not touched it and
            // it must still be zero.
            EXPECT_EQ(block[c.bytes - 1], 0u);
            block[c.bytes - 1] = static_cast<uint8_t>(n + 1);
            blocks.push_back(block);
        }
        for (size_t n = 0; n < blocks.size(); ++n) {
            EXPECT_EQ(blocks[n][0], n + 1) << "each block is memory of its own";
            EXPECT_EQ(blocks[n][c.bytes - 1], n + 1);
            win::ReleasePages(blocks[n], c.bytes);
        }
    }
}

TEST(ReserveAlignedPages, NullWhenTheSystemRefuses) {
    EXPECT_EQ(win::ReserveAlignedPages(size_t{1} << 62, kTwoMegabytes), nullptr);
}

} // namespace
