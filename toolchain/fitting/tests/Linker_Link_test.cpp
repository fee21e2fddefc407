/*
 * Checks how Linker_Link formats a message and hands it to ReportLinkText, with Link_Stand_In
 * keeping the text, id and severity for comparison. One test covers the position prefix, the plain
 * form and the return value passed back from the override; the other sends 20000 characters
 * through both forms.
 */
#include "toolchain/fitting/Linker_Link.h"

#include "common/File_Name.h"
#include "toolchain/fitting/tests/Link_Stand_In.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fit_test::Link_Stand_In;

TEST(LinkerLink, MessagesWithAndWithoutPosition) {
    Link_Stand_In link;
    File_Name file;
    file.set("src/pwm.c");
    const std::string path = file.path();
    File_Name percent;
    percent.set("100%s.c");
    const std::string percentPath = percent.path();

    struct Case {
        const File_Name* file;
        int32_t line;
        std::string expected;
    };
    const File_Name empty;
    // Of the lines tried with the first file, only kLinkNoLine removes the prefix; 0 and -1 are
    // printed like other numbers.
    const Case cases[] = {
        {&file, 12, "file \"" + path + "\" line 12:  Thread x of 7"},
        {&file, 0, "file \"" + path + "\" line 0:  Thread x of 7"},
        {&file, -1, "file \"" + path + "\" line -1:  Thread x of 7"},
        {&file, kLinkNoLine, "Thread x of 7"},
        {&empty, 12, "Thread x of 7"},
        // A path is never read as a format.
        {&percent, 3, "file \"" + percentPath + "\" line 3:  Thread x of 7"},
    };
    for (const Case& c : cases) {
        // Cleared so that messages[0] belongs to the current case.
        link.messages.clear();
        EXPECT_EQ(
            link.ReportLinkMessageAtFile(*c.file, c.line, LINK_WARNING, 20422, "Thread %s of %d", "x", 7), 0);
        ASSERT_EQ(link.messages.size(), 1u);
        EXPECT_EQ(link.messages[0].text, c.expected);
        EXPECT_EQ(link.messages[0].id, 20422);
        EXPECT_EQ(link.messages[0].severity, LINK_WARNING);
    }

    link.messages.clear();
    EXPECT_EQ(link.ReportLinkMessage(LINK_ERROR, 61323, "%s::%s", "A", "B"), 1);
    EXPECT_EQ(link.ReportLinkMessage(LINK_INFO, -1, "plain"), 0);
    // The same severity returned 0 in the loop above; with strict set it must return 1.
    link.strict = true;
    EXPECT_EQ(link.ReportLinkMessage(LINK_WARNING, 18790, "w"), 1);
    ASSERT_EQ(link.messages.size(), 3u);
    EXPECT_EQ(link.messages[0].text, "A::B");
    EXPECT_EQ(link.messages[1].severity, LINK_INFO);
    EXPECT_EQ(link.messages[1].text, "plain");
}

TEST(LinkerLink, LongMessagesStayWhole) {
    Link_Stand_In link;
    const std::string longText(20000, 'a');
    File_Name file;
    file.set("x.c");
    link.ReportLinkMessage(LINK_ERROR, 1, "%s", longText.c_str());
    link.ReportLinkMessageAtFile(file, 1, LINK_ERROR, 1, "%s", longText.c_str());
    ASSERT_EQ(link.messages.size(), 2u);
    EXPECT_EQ(link.messages[0].text, longText);
    // The prefix comes on top of the 20000 characters, so a buffer sized for the text alone would
    // fail here.
    EXPECT_EQ(link.messages[1].text, "file \"" + std::string(file.path()) + "\" line 1:  " + longText);
}

} // namespace
