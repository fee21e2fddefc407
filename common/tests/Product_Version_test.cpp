/*
 * Checks the product version table, the functions that format a version, and the comparison with a
 * given version. The Make functions format the numbers they are passed, while most Get functions
 * first ask the screen's settings link which product is running and look that up. Running_Product
 * replaces this link for a scope, so a test can choose the product. The link and the internal
 * error counter are shared through TheScreen().
 */
#include "common/Product_Version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/File_Name.h"
#include "common/Screen.h"

namespace {

// Installs itself as the settings link and puts the previous one back when destroyed. Objects must
// therefore be destroyed in reverse order of creation. Only GetRunningProduct matters to these
// tests; the other overrides return fixed values to complete the interface.
class Running_Product : public Screen_Settings_Link {
public:
    explicit Running_Product(int32_t product) : m_product(product) {
        m_previous = TheScreen().GetSettingsLink();
        TheScreen().SetSettingsLink(this);
    }
    ~Running_Product() override { TheScreen().SetSettingsLink(m_previous); }
    int32_t is(uint32_t) override { return 1; }
    void SetIs(uint32_t, int32_t) override {}
    const char* GetDisplayName() override { return "Test"; }
    int32_t GetProjectFileName(File_Name&) override { return 1; }
    int32_t GetRunningProduct() override { return m_product; }

private:
    int32_t m_product;
    Screen_Settings_Link* m_previous;
};

TEST(ProductVersion, TableCoversEveryProductType) {
    for (int32_t type = 0; type < 18; ++type) {
        // Starts from values that no table row has, so an output left unset by the lookup fails
        // the checks below.
        int32_t major = -1, minor = -1;
        char build = 0;
        ASSERT_TRUE(LookupProductVersion(type, major, minor, build)) << type;
        if (type >= 1 && type <= 3) {
            EXPECT_EQ(major, 0);
            EXPECT_EQ(minor, 82);
            EXPECT_EQ(build, 'B');
        } else if (type == 16) {
            EXPECT_EQ(major, 2);
            EXPECT_EQ(minor, 10);
            EXPECT_EQ(build, 'A');
        } else if (type == 17) {
            EXPECT_EQ(major, 2);
            EXPECT_EQ(minor, 22);
            EXPECT_EQ(build, 'B');
        } else {
            EXPECT_EQ(major, 4) << type;
            EXPECT_EQ(minor, 82) << type;
            EXPECT_EQ(build, 'B') << type;
        }
    }
    int32_t major = 7, minor = 7;
    char build = 'x';
    // 18 is the first type past the table and -1 lies just before it; both are refused.
    EXPECT_FALSE(LookupProductVersion(18, major, minor, build));
    EXPECT_FALSE(LookupProductVersion(-1, major, minor, build));
}

TEST(ProductVersion, MadeTexts) {
    char buffer[64];
    MakeVersionStr(4, 82, 'B', buffer, sizeof buffer, false);
    EXPECT_STREQ(buffer, "Version 4.82");
    // The minor number is padded to two digits, so 5 becomes "05". The last argument adds the
    // build letter, which keeps its case here.
    MakeVersionStr(2, 5, 'b', buffer, sizeof buffer, true);
    EXPECT_STREQ(buffer, "Version 2.05b");
    MakeTightVersionStr(4, 82, 'B', buffer, sizeof buffer, false);
    EXPECT_STREQ(buffer, "V4.82");
    MakeTightVersionStr(0, 82, 'B', buffer, sizeof buffer, true);
    EXPECT_STREQ(buffer, "V0.82B");
    // This form has no switch for the build letter and includes it in the text.
    MakeUnderscoreVersionStr(4, 82, 'B', buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "V4_82B");
    // The full form turns the build letter into upper case, so 'a' is shown as "A".
    MakeFullVersionStr(2, 10, 'a', buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Version 2.10 Build A");
}

TEST(ProductVersion, RunningProductTexts) {
    char buffer[64];
    // Without the engine's settings the running product is row 0.
    ASSERT_EQ(TheScreen().GetSettingsLink(), nullptr);
    EXPECT_EQ(GetVersionStr(buffer, sizeof buffer, true), 0);
    EXPECT_STREQ(buffer, "Version 4.82B");
    GetFullVersionStr(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Version 4.82 Build B");
    {
        // Lives only to the end of this block, after which the link is null again.
        Running_Product product(16);
        GetVersionStr(buffer, sizeof buffer, false);
        EXPECT_STREQ(buffer, "Version 2.10");
        GetTightVersionStr(buffer, sizeof buffer, true);
        EXPECT_STREQ(buffer, "V2.10A");
        GetFullVersionStr(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "Version 2.10 Build A");
        // The underscore form names its product.
        GetUnderscoreVersionStr(2, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "V0_82B");
    }
}

// A product outside the table gives result 1, an empty text in place of the old one, and one more
// internal error, but does not end the program.
TEST(ProductVersion, ProductWithoutVersionIsAnInternalError) {
    char buffer[64] = "old";
    // The counter is shared by all tests in the process, so only the difference is checked.
    int32_t before = TheScreen().m_internalErrors;
    EXPECT_EQ(GetUnderscoreVersionStr(40, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    {
        Running_Product product(99);
        EXPECT_EQ(GetFullVersionStr(buffer, sizeof buffer), 1);
    }
    // The version given is higher than any in the table, so false here comes from the unknown
    // product and not from the comparison.
    EXPECT_FALSE(compare_version(99, 9, 99, 'Z'));
    EXPECT_EQ(TheScreen().m_internalErrors, before + 3);
}

// True means the given version is newer than the table's. Major decides first, then minor, then
// the build letter regardless of case. Against 4.82B, 4.81Z is older because 81 < 82 settles it
// before the letter, 5.0A is newer by its major number, and an equal version is not newer.
TEST(ProductVersion, CompareVersion) {
    struct Case {
        int32_t type, major, minor;
        char build;
        bool newer;
    };
    const Case cases[] = {
        {0, 4, 82, 'C', true},  {0, 4, 81, 'Z', false}, {0, 4, 82, 'B', false},  {0, 4, 82, 'b', false},
        {0, 4, 82, 'c', true},  {0, 4, 82, 'A', false}, {0, 4, 83, 'A', true},   {0, 5, 0, 'A', true},
        {0, 3, 99, 'Z', false}, {16, 2, 10, 'b', true}, {16, 2, 10, 'A', false}, {1, 0, 82, 'C', true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_version(c.type, c.major, c.minor, c.build), c.newer)
            << c.type << " " << c.major << "." << c.minor << c.build;
}

TEST(ProductVersionDeath, TextThatDoesNotFitIsUnrecoverable) {
    // "Version 4.82" has 12 characters, so 13 bytes are just enough with the terminator, and a
    // size of 12 ends the program.
    char buffer[13];
    MakeVersionStr(4, 82, 'B', buffer, sizeof buffer, false); // exactly fits
    EXPECT_STREQ(buffer, "Version 4.82");
    // stdout is sent to stderr because the death test matches its pattern against stderr only.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            MakeVersionStr(4, 82, 'B', buffer, 12, false);
        },
        testing::ExitedWithCode(1), "Buffer overrun, MakeVersionStr\\(\\)");
    // "Version 4.82 Build B" needs 21 bytes and the buffer has 13. The message names the Get
    // function that was called.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            GetFullVersionStr(buffer, sizeof buffer);
        },
        testing::ExitedWithCode(1), "Buffer overrun, GetFullVersionStr\\(\\)");
}

} // namespace
