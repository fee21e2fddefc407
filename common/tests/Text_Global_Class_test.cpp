/*
 * Checks how Text::MangleGlobalClass puts a name into the fixed global class, and that
 * Text::DemangleName gets class and name back.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextGlobalClass, PlainAndMangledNames) {
    struct Case {
        const char* name;
        size_t size;
        int32_t result;
        const char* expected;
    };
    const std::string longName(1100, 'x');
    // A name that is already mangled has its class replaced, so "_Pwm_OV613E_T_" and plain "T"
    // give the same result; an empty class or an empty name part fails.
    const Case cases[] = {
        {"T", 64, 0, "_OV6B2D_NAMELESS_CLASS_OV613E_T_"},
        {"_Pwm_OV613E_T_", 64, 0, "_OV6B2D_NAMELESS_CLASS_OV613E_T_"},
        {"_OV6B2D_NAMELESS_CLASS_OV613E_T_", 64, 0, "_OV6B2D_NAMELESS_CLASS_OV613E_T_"},
        // "T" needs 21 + 1 + 11 characters with the terminator.
        {"T", 33, 0, "_OV6B2D_NAMELESS_CLASS_OV613E_T_"},
        {"T", 32, 1, ""},
        {"_OV613E_T_", 64, 1, ""},
        {"_Pwm_OV613E__", 64, 1, ""},
        {"", 64, 1, ""},
        {nullptr, 64, 1, ""},
        {longName.c_str(), 1024, 1, ""},
    };
    for (const Case& c : cases) {
        // The junk shows that a failing call empties the buffer: the rows that expect 1 also
        // expect an empty text.
        char buffer[1024] = "junk";
        const char* label = c.name ? c.name : "(null)";
        EXPECT_EQ(Text::MangleGlobalClass(c.name, buffer, c.size), c.result) << label;
        EXPECT_STREQ(buffer, c.expected) << label;
    }
}

TEST(TextGlobalClass, SplitsBackIntoTheGlobalClass) {
    char buffer[128];
    ASSERT_EQ(Text::MangleGlobalClass("Thread_1", buffer, sizeof buffer), 0);
    char scope[64];
    char rest[64];
    ASSERT_EQ(Text::DemangleName(buffer, scope, rest, sizeof scope, false), 0);
    EXPECT_STREQ(scope, Text::kGlobalClassName);
    EXPECT_STREQ(rest, "Thread_1");
}

} // namespace
