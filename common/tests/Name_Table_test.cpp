#include "common/Name_Table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Names short and long (past what a slot holds), names that are prefixes of others, an empty name
// and one with a zero byte, entered past many growths and checked against a map, then cleared.
TEST(Name_Table, FindsWhatWasEnteredUnderEachNameAndNothingElse) {
    std::vector<std::string> names = {"",
                                      "a",
                                      "ab",
                                      "abc",
                                      std::string("a\0b", 3),
                                      std::string(24, 'x'),
                                      std::string(25, 'x'),
                                      std::string(200, 'y')};
    for (int32_t i = 0; i < 5000; ++i)
        names.push_back("name" + std::to_string(i) + (i % 7 == 0 ? std::string(30, 'z') : ""));
    Name_Table<int32_t> table;
    std::map<std::string, int32_t> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        bool made = false;
        int32_t& value = table.Insert(names[i], made);
        EXPECT_TRUE(made) << names[i];
        value = static_cast<int32_t>(i);
        expected[names[i]] = static_cast<int32_t>(i);
    }
    EXPECT_EQ(table.Size(), names.size());
    // Entering a name again gives its value back and makes nothing.
    bool made = true;
    EXPECT_EQ(table.Insert("abc", made), 3);
    EXPECT_FALSE(made);
    EXPECT_EQ(table.Size(), names.size());
    for (const auto& [name, value] : expected) {
        const int32_t* found = table.Find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, value) << name;
    }
    for (const std::string& miss : {std::string("abcd"), std::string("a\0c", 3), std::string(23, 'x'),
                                    std::string(26, 'x'), std::string("name5000"), std::string("nam")})
        EXPECT_EQ(table.Find(miss), nullptr) << miss;
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find("a"), nullptr);
    EXPECT_EQ(table.Insert("a", made), 0) << "a value made anew after a clear";
    EXPECT_TRUE(made);
}

} // namespace
