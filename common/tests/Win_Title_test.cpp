/*
 * Pins down how Win_Title::make builds a window title from a prefix, a fixed text and a file.
 * Normally they join as prefix, text, path and second text, while the short form keeps just the
 * file name. The first call settles the fixed text, so trimming cases need a fresh Win_Title each.
 */
#include "common/Win_Title.h"

#include <gtest/gtest.h>

#include <string>

#include "common/File_Name.h"

namespace {

File_Name Named(const char* path, const char* second = nullptr) {
    File_Name file;
    file.set(path);
    if (second)
        file.set_text(second);
    return file;
}

TEST(WinTitle, PrefixFixedTextAndFile) {
    Win_Title title;
    File_Name file = Named("C:\\src\\main.c");
    EXPECT_STREQ(title.make("  Source |\r\n", file, "ETPU", false), "ETPU: Source: C:\\src\\main.c");
    // The fixed text stays what the first call made it.
    File_Name none;
    EXPECT_STREQ(title.make("Other", none, nullptr, false), "Source");
    File_Name withText = Named("C:\\src\\main.c", "line 12");
    EXPECT_STREQ(title.make(nullptr, withText, "", false), "Source: C:\\src\\main.c :: line 12");
}

TEST(WinTitle, FixedTextTrimming) {
    struct Case {
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {nullptr, ""},        {"", ""}, {"Trace", "Trace"}, {"   Trace  ||\n", "Trace"}, {"|", "|"},
        {"a b |c", "a b |c"},
    };
    for (const Case& c : cases) {
        Win_Title title;
        File_Name none;
        EXPECT_STREQ(title.make(c.text, none, nullptr, false), c.title) << (c.text ? c.text : "(null)");
    }
}

TEST(WinTitle, ShortFormNamesTheFileAlone) {
    Win_Title title;
    File_Name file = Named("C:\\src\\main.c", "more");
    EXPECT_STREQ(title.make("Source", file, "ETPU", true), "~~\\main.c");
    // The short form shortens the caller's File_Name too.
    EXPECT_STREQ(file.path(), "main.c");
    File_Name plain = Named("main.c");
    EXPECT_STREQ(title.make("Source", plain, "ETPU", true), "main.c");
    File_Name none;
    EXPECT_STREQ(title.make("Source", none, "ETPU", true), "ETPU: Source");
}

TEST(WinTitle, LongSecondTextIsCut) {
    Win_Title title;
    std::string second(2500, 's');
    File_Name file = Named("a.c", second.c_str());
    std::string made = title.make("T", file, nullptr, false);
    // Only the second text is cut: 10 characters before it plus 1998 make 2008.
    EXPECT_EQ(made, "T: a.c :: " + std::string(1998, 's'));
}

} // namespace
