/*
 * Checks RotateLeft8 and RotateRight8 with one table of values and counts.
 */
#include "common/Rotate8.h"

#include <gtest/gtest.h>

namespace {

TEST(Rotate8, RotatesTheLowByteModuloEight) {
    struct Case {
        uint32_t value;
        int32_t n;
        uint8_t left;
        uint8_t right;
    };
    // 0x81 rotated left by 1 wraps its top bit to the bottom: 0x03. Counts 9 and -1 act as 1 and
    // 7, and 0xFF12 as 0x12.
    const Case cases[] = {
        {0x81, 0, 0x81, 0x81}, {0x81, 1, 0x03, 0xC0},  {0x81, 7, 0xC0, 0x03}, {0x81, 8, 0x81, 0x81},
        {0x81, 9, 0x03, 0xC0}, {0x81, -1, 0xC0, 0x03}, {0x12, 4, 0x21, 0x21}, {0xFF12, 4, 0x21, 0x21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotateLeft8(c.value, c.n), c.left) << c.value << " " << c.n;
        EXPECT_EQ(RotateRight8(c.value, c.n), c.right) << c.value << " " << c.n;
    }
}

} // namespace
