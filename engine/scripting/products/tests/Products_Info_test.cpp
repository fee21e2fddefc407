/*
 * Checks lookups by registry word, menu entry names and the table check, mostly against a copy of
 * the shipped table with three stub rows filled in. Each test keeps its rows in a local vector
 * that outlives the Products_Info built on it, since that object only refers to them. Fatal errors
 * are tested in a child process, as they end the program.
 */
#include "engine/scripting/products/Products_Info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The shipped table with ids 15 and 17 and one more row named, each row kind present.
std::vector<Product_Row> NamedRows() {
    // The shipped table is constant, so the changes go into a copy. Each replaced row must keep
    // its position as its id, or the constructor would end the test.
    std::vector<Product_Row> rows(g_productTable, g_productTable + kProductCount);
    rows[2] = {2, "Beta Studio", "BetaProject", "", "", 0, {"BETA", "BetaStudio"}, 1};
    // The null first slot here and the empty second slot in row 17 check that blank slots neither
    // stop the search nor match.
    rows[15] = {15, "Engine Pack", "", "", "", 0, {nullptr, "ENGINE"}, 0};
    rows[17] = {17, "Compiler Kit", "", "", "", 0, {"CC", ""}, 0};
    return rows;
}

TEST(ProductsInfoTable, RegistryWordsIgnoreCaseAndStubRowsMatchNothing) {
    const std::vector<Product_Row> rows = NamedRows();
    const Products_Info products(rows);
    // "Vre" and "Vrex " show that the whole word must match, and "Beta Studio" that a display name
    // is no tag.
    const struct {
        const char* tag;
        int32_t result;
        int32_t id;
    } cases[] = {
        {"Vrex", 0, 0},         {"VREX", 0, 0}, {"vrexetpu", 0, 0}, {"betastudio", 0, 2}, {"engine", 0, 15},
        {"Cc", 0, 17},          {"", 1, -1},    {nullptr, 1, -1},   {"Vre", 1, -1},       {"Vrex ", 1, -1},
        {"Beta Studio", 1, -1},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a failed search leaves the id alone.
        int32_t id = -1;
        EXPECT_EQ(products.FindByRegistryWord(c.tag, id), c.result) << (c.tag ? c.tag : "null");
        EXPECT_EQ(id, c.id) << (c.tag ? c.tag : "null");
    }
    // The shipped table names only its own product.
    int32_t id = -1;
    EXPECT_EQ(TheProductsInfo().FindByRegistryWord("vrex", id), 0);
    EXPECT_EQ(id, 0);
    // This tag exists only in the changed copy.
    EXPECT_EQ(TheProductsInfo().FindByRegistryWord("BETA", id), 1);
}

TEST(ProductsInfoTable, MenuEntryNamesCarryTheVersionForTheToolChainAndVersionedProducts) {
    const std::vector<Product_Row> rows = NamedRows();
    const Products_Info products(rows);
    EXPECT_TRUE(products.IsVersioned(0));
    EXPECT_TRUE(products.IsVersioned(2));
    EXPECT_FALSE(products.IsVersioned(15));
    // Row 17 is not versioned, yet its menu name below carries the version because of its id.
    EXPECT_FALSE(products.IsVersioned(17));
    EXPECT_FALSE(products.IsVersioned(5));
    const struct {
        int32_t id;
        int32_t major;
        int32_t minor;
        char letter;
        std::string name;
    } cases[] = {
        {0, 3, 40, 'a', "Vrex V3_40a"},
        {2, 3, 5, 'b', "Beta Studio V3_05b"},
        {2, -1, -1, '\xFF', std::string("Beta Studio V-1_-1") + '\xFF'},
        {15, 3, 40, 'a', "Engine Pack"},
        {17, 3, 40, 'a', "Compiler Kit V3_40a"},
        {5, 3, 40, 'a', ""},
    };
    for (const auto& c : cases) {
        // The filler text proves that row 5, whose name is empty, really writes an empty string.
        char buffer[64] = "unchanged";
        EXPECT_EQ(products.MakeMenuEntryName(c.id, c.major, c.minor, c.letter, buffer, sizeof buffer), 0);
        EXPECT_EQ(std::string(buffer), c.name) << c.id;
    }
    char small[8];
    // The full name takes 18 characters and cannot fit in 8 bytes.
    EXPECT_EQ(products.MakeMenuEntryName(2, 3, 40, 'a', small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    // The death test matches its pattern against standard error only, so the child first sends
    // standard output there. Id 18 is the first one past the table.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            char buffer[64];
            products.MakeMenuEntryName(18, 3, 40, 'a', buffer, sizeof buffer);
        },
        testing::ExitedWithCode(1), "Bad type passed to Products_Info::GetEntry\\(\\)");
}

TEST(ProductsInfoTable, ATableOutOfOrderIsFatalWhenBuilt) {
    std::vector<Product_Row> rows = NamedRows();
    std::swap(rows[15], rows[17]);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            const Products_Info products(rows);
        },
        testing::ExitedWithCode(1), "Bad product table");
    // Leaves 17 rows, so the size check fails before any id is compared.
    rows.pop_back();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            const Products_Info products(rows);
        },
        testing::ExitedWithCode(1), "Bad product table");
}

} // namespace
