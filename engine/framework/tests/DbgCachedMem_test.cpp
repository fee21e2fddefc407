/*
 * Pins down when a byte cache may serve a big-endian 32-bit word. Load takes data, a parallel
 * array of per-byte errors, an offset and a length; RdU32 returns 0 when it delivers the word and
 * 1 when it refuses. A new cache is stale, so DropStale has to come before the loads whose bytes
 * are expected back. Reads past the end are also checked by the text they print, which Capture
 * collects.
 */
#include "engine/framework/memory/DbgCachedMem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(DbgCachedMem, ANewCacheIsStaleUntilDropped) {
    DbgCachedMem cache(16);
    EXPECT_TRUE(cache.IsStale());
    EXPECT_FALSE(cache.IsLoaded());
    const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t errors[4] = {0, 0, 0, 0};
    ASSERT_EQ(cache.Load(data, errors, 0, 4), 0);
    EXPECT_TRUE(cache.IsLoaded());
    uint32_t value = 0;
    int32_t error = 7;
    EXPECT_EQ(cache.RdU32(0, value, error), 1);
    // Dropping a stale cache invalidates what was loaded.
    cache.DropStale();
    EXPECT_FALSE(cache.IsStale());
    EXPECT_FALSE(cache.IsLoaded());
    EXPECT_EQ(cache.RdU32(0, value, error), 1);
    ASSERT_EQ(cache.Load(data, errors, 0, 4), 0);
    EXPECT_EQ(cache.RdU32(0, value, error), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(error, 0);
    // Nothing is stale any more, so this second call leaves the loaded bytes valid; it takes
    // Invalidate to make the same read fail.
    cache.DropStale();
    EXPECT_EQ(cache.RdU32(0, value, error), 0);
    cache.Invalidate();
    EXPECT_EQ(cache.RdU32(0, value, error), 1);
}

TEST(DbgCachedMem, WordsNeedFourValidBytesAndCarryTheirErrors) {
    DbgCachedMem cache(8);
    cache.DropStale();
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t errors[8] = {0, 0, 0, 0, 0, 0, 1, 0};
    // The source index starts at 0 whatever the offset: data[0] lands at cache byte 2, and bytes 0
    // and 1 stay invalid, which refuses the read at 0.
    ASSERT_EQ(cache.Load(data, errors, 2, 6), 0);
    uint32_t value = 0;
    int32_t error = 0;
    EXPECT_EQ(cache.RdU32(0, value, error), 1);
    EXPECT_EQ(cache.RdU32(2, value, error), 0);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(error, 0);
    // The last word: offset size - 4.
    EXPECT_EQ(cache.RdU32(4, value, error), 0);
    EXPECT_EQ(value, 0x03040506u);
    EXPECT_EQ(error, 0);
    // With offset 0 the marked errors[6] falls inside the word at 4 to 7, so the read succeeds but
    // reports error 1.
    ASSERT_EQ(cache.Load(data, errors, 0, 8), 0);
    EXPECT_EQ(cache.RdU32(4, value, error), 0);
    EXPECT_EQ(error, 1);
}

TEST(DbgCachedMem, ReadsAndLoadsBeyondTheEndAreRefused) {
    DbgCachedMem cache(8);
    cache.DropStale();
    const uint8_t bytes[8] = {};
    EXPECT_EQ(cache.Load(bytes, bytes, 4, 5), 1);
    EXPECT_EQ(cache.Load(bytes, bytes, 9, 0), 1);
    // In 32 bits 4 + 0xFFFFFFFF wraps to 3, which would pass a check on the plain sum.
    EXPECT_EQ(cache.Load(bytes, bytes, 4, 0xFFFFFFFF), 1);
    EXPECT_EQ(cache.Load(bytes, bytes, 8, 0), 0);
    uint32_t value = 0;
    int32_t error = 0;
    // 5 is the first offset too far for 8 bytes; 0xFFFFFFFD + 4 wraps to 1 and 0xFFFFFFFF + 4 to
    // 3.
    for (uint32_t offset : {5u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        std::string out = Capture([&] { EXPECT_EQ(cache.RdU32(offset, value, error), 1) << offset; });
        EXPECT_NE(out.find("Read beyond end of cache, DbgCachedMem::RdU32()"), std::string::npos) << offset;
    }
    // A cache shorter than one word: size - 4 would wrap to a huge unsigned limit and let offset 0
    // through.
    DbgCachedMem tiny(2);
    std::string out = Capture([&] { EXPECT_EQ(tiny.RdU32(0, value, error), 1); });
    EXPECT_NE(out.find("Read beyond end of cache"), std::string::npos);
}

} // namespace
