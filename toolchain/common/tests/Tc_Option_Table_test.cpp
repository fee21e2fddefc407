#include "toolchain/common/Tc_Option_Table.h"

#include <gtest/gtest.h>

#include "common/OrvCmdLine.h"

namespace {

struct Found {
    bool flag = false;
    bool other = false;
    Tc_Value value;
    Tc_Value longer;
    std::vector<std::string> each;
};

Tc_Option_Table Table(Found& f, Tc_Usage_Layout layout = {"head\n", "tail\n", 2, 12}) {
    return Tc_Option_Table(layout, {
                                       {"-h", "", Tc_Arg::SHOWN, {}, "Help"},
                                       {"-lst", "", Tc_Arg::NONE, &f.flag, "List", 3},
                                       {"-lstDir=", "<DIR>", Tc_Arg::VALUE, &f.longer,
                                        "Lists into DIR\nthen stops", 1, false, true},
                                       {"-v=", "<N>", Tc_Arg::VALUE, &f.value, nullptr, 2},
                                       {"-d=", "<MACRO>", Tc_Arg::EACH, &f.each, "Macro", 4},
                                       {"-strict", "", Tc_Arg::NONE, &f.other, "Strict", 6, true},
                                       {"-warnError", "", Tc_Arg::NONE, &f.other, nullptr, 5},
                                   });
}

struct Line {
    std::vector<const char*> arguments;
    explicit Line(std::initializer_list<const char*> list) : arguments{"tool"} {
        arguments.insert(arguments.end(), list);
    }
};

// The first argument no search took; empty when every one was taken.
std::string FirstUnused(const OrvCmdLine& line) {
    char unused[64];
    int32_t position = 0;
    return line.next_unused(unused, sizeof unused, position) == 0 ? unused : "";
}

} // namespace

TEST(Tc_Option_Table, UsageComesFromTheRowsInTheirOrder) {
    Found f;
    // Names padded to the column behind the indent, a longer one followed by one blank; more lines
    // beneath at the column; a group starts with a blank line; hidden rows are not listed.
    EXPECT_EQ(Table(f).Usage(), "head\n"
                                "  -h          Help\n"
                                "  -lst        List\n"
                                "\n"
                                "  -lstDir=<DIR> Lists into DIR\n"
                                "              then stops\n"
                                "  -d=<MACRO>  Macro\n"
                                "  -strict     Strict\n"
                                "tail\n");
    EXPECT_EQ(Table(f, {"", "", 0, 4}).Usage(), "-h  Help\n"
                                                "-lst List\n"
                                                "\n"
                                                "-lstDir=<DIR> Lists into DIR\n"
                                                "    then stops\n"
                                                "-d=<MACRO> Macro\n"
                                                "-strict Strict\n");
}

TEST(Tc_Option_Table, SearchFollowsTheRanks) {
    // A search takes the first argument that begins with the option, taken before or not: the
    // ranks decide which rows see which arguments, as the tools' own order of finds did.
    struct Case {
        Line line;
        bool flag;
        std::string longer;
        int32_t found;
        const char* unused; // null: every argument taken
    } cases[] = {
        {Line{"-lstDir=x", "-lst"}, true, "x", 2, "-lst"},
        {Line{"-lst", "-lstDir=x"}, true, "x", 2, nullptr},
        {Line{"-LST"}, true, "", 1, nullptr},
        {Line{"a.c"}, false, "", 0, "a.c"},
    };
    for (const Case& c : cases) {
        Found f;
        OrvCmdLine line(static_cast<int32_t>(c.line.arguments.size()), c.line.arguments.data());
        EXPECT_EQ(Table(f).Search(line), c.found) << c.line.arguments[1];
        EXPECT_EQ(f.flag, c.flag) << c.line.arguments[1];
        EXPECT_EQ(f.longer.found, !c.longer.empty()) << c.line.arguments[1];
        EXPECT_EQ(f.longer.text, c.longer) << c.line.arguments[1];
        EXPECT_EQ(FirstUnused(line), c.unused ? c.unused : "") << c.line.arguments[1];
    }
}

TEST(Tc_Option_Table, ValuesTakeTheFirstArgumentAndListsTakeEvery) {
    Found f;
    Line l{"-v=1", "-d=A", "x.c", "-v=2", "-D=B=2", "-d="};
    OrvCmdLine line(static_cast<int32_t>(l.arguments.size()), l.arguments.data());
    EXPECT_EQ(Table(f).Search(line), 4);
    EXPECT_TRUE(f.value.found);
    EXPECT_EQ(f.value.text, "1");
    EXPECT_EQ(f.each, (std::vector<std::string>{"A", "B=2", ""}));
    // The second -v= and the file name are left for the tool to name.
    char unused[64];
    int32_t position = 0;
    ASSERT_EQ(line.next_unused(unused, sizeof unused, position), 0);
    EXPECT_STREQ(unused, "x.c");
    ASSERT_EQ(line.next_unused(unused, sizeof unused, position), 0);
    EXPECT_STREQ(unused, "-v=2");
    EXPECT_NE(line.next_unused(unused, sizeof unused, position), 0);
}

TEST(Tc_Option_Table, TheSecondSpellingIsSearchedOnlyWithoutTheFirst) {
    struct Case {
        Line line;
        bool set;
        const char* unused; // null: every argument taken
    } cases[] = {
        {Line{"-warnError", "-strict"}, true, "-strict"},
        {Line{"-strict"}, true, nullptr},
        {Line{"-warnError"}, true, nullptr},
        {Line{"x.c"}, false, "x.c"},
    };
    for (const Case& c : cases) {
        Found f;
        OrvCmdLine line(static_cast<int32_t>(c.line.arguments.size()), c.line.arguments.data());
        Table(f).Search(line);
        EXPECT_EQ(f.other, c.set) << c.line.arguments[1];
        EXPECT_EQ(FirstUnused(line), c.unused ? c.unused : "") << c.line.arguments[1];
    }
}
